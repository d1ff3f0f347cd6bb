#!/usr/bin/env python3
"""Loopback HTTP server for the HTTP request node's tests and benchmark, built on http.server.

Listens on two ports of 127.0.0.1 (the second one is "another origin" for redirects), prints
"<port> <other port>" on its first line, and serves until GET /quit or until it has been idle for
its time limit. Routes (query arguments in brackets):

  /echo              200, JSON of the request: method, path, header lines, body (latin-1)
  /bytes[n]          200, n bytes of a fixed pattern with a Content-Length
  /gzip[n,case]      the pattern compressed with gzip, "Content-Encoding: gzip" (case=upper: GZIP)
  /deflate[n]        the pattern compressed with zlib, "Content-Encoding: deflate"
  /zeros_gzip[n]     n zero bytes, gzip-compressed (a small body that expands a lot)
  /chunked[n]        the pattern in chunks of 1000 bytes, Transfer-Encoding: chunked
  /close[n]          the pattern without a length; the connection closes after it
  /announce[length,n]  announces Content-Length "length", sends n bytes, closes
  /empty             200 with Content-Length: 0
  /redirect[code,to,times,raw]  "code" with "Location: <to>" (raw=1: "Location:<to>", no space);
                     times=k redirects k more times to itself before going to "to"
  /slow[seconds]     waits, then 200
  /quit              200, then the server stops
"""
import gzip
import http.server
import json
import socketserver
import sys
import threading
import time
import urllib.parse
import zlib

IDLE_LIMIT = 120.0
last_activity = [time.monotonic()]
servers = []


_bodies = {}


def cached(key, make):
    # Large bodies (the benchmark asks for 256 MiB) are made once per server.
    if key not in _bodies:
        _bodies[key] = make()
    return _bodies[key]


def pattern(n):
    def make():
        unit = bytes((i * 31) % 251 for i in range(251))
        return (unit * (n // 251 + 1))[:n]
    return cached(("pattern", n), make)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _handle(self):
        last_activity[0] = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        n = int(q.get("n", "1000"))
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        route = url.path

        if route == "/echo":
            info = {"method": self.command, "path": self.path, "headers": ["%s: %s" % kv for kv in self.headers.items()], "body": body.decode("latin-1")}
            self._send(200, json.dumps(info).encode(), [("Content-Type", "application/json")])
        elif route == "/bytes":
            self._send(200, pattern(n))
        elif route == "/gzip":
            coding = "GZIP" if q.get("case") == "upper" else "gzip"
            self._send(200, cached(("gzip", n), lambda: gzip.compress(pattern(n), 6)), [("Content-Encoding", coding)])
        elif route == "/deflate":
            self._send(200, zlib.compress(pattern(n)), [("Content-Encoding", "deflate")])
        elif route == "/zeros_gzip":
            self._send(200, gzip.compress(bytes(n)), [("Content-Encoding", "gzip")])
        elif route == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = pattern(n)
            for i in range(0, len(data), 1000):
                piece = data[i:i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif route == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(n))
            self.close_connection = True
        elif route == "/announce":
            self.send_response(200)
            self.send_header("Content-Length", q.get("length", "0"))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(n))
            self.wfile.flush()
            self.close_connection = True
        elif route == "/empty":
            self._send(200, b"")
        elif route == "/redirect":
            code = int(q.get("code", "302"))
            times = int(q.get("times", "0"))
            to = q.get("to", "/echo")
            if times > 0:
                rest = dict(q)
                rest["times"] = str(times - 1)
                to = "/redirect?" + urllib.parse.urlencode(rest)
            self.send_response(code)
            if q.get("raw") == "1":
                # A Location line without a space after its colon.
                self._headers_buffer.append(("Location:%s\r\n" % to).encode("latin-1"))
            else:
                self.send_header("Location", to)
            self.send_header("Content-Length", "3")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(b"3xx")
        elif route == "/slow":
            time.sleep(float(q.get("seconds", "2")))
            self._send(200, b"late")
        elif route == "/quit":
            self._send(200, b"bye")
            threading.Thread(target=lambda: [s.shutdown() for s in servers], daemon=True).start()
        else:
            self._send(404, b"no such route")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = do_TRACE = do_CONNECT = _handle


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that cancel or time out reset their connections; that is expected here.
        pass


def main():
    for _ in range(2):
        servers.append(Server(("127.0.0.1", 0), Handler))
    print("%d %d" % (servers[0].server_address[1], servers[1].server_address[1]), flush=True)
    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True) for s in servers]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        if time.monotonic() - last_activity[0] > IDLE_LIMIT:
            for s in servers:
                s.shutdown()
        time.sleep(0.1)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
