#!/usr/bin/env python3
"""A loopback file server for the remote file-system client tests, written from the protocol.

Usage: loopback_server.py SCENARIO.json REPORT.json
Listens on 127.0.0.1 (port chosen by the system, printed on the first line of stdout), serves one
client and exits; every wait is bounded by a 10-second timeout. The report holds what the client
sent: magic, version, password (hex), tags and the decompressed file list (through the zstd
program). The scenario says what to answer:
  "close_after_header": true   close right after reading the client's header
  "entries": [[path, time, content-or-null, declared-size-or-null], ...]
  "cut_after": N               close after sending N content bytes of the last listed content
  "stall": true                with "cut_after": keep the connection open after those bytes
                               and send nothing more; "stall_before_reply": true does the same
                               before the file count. Either way the server waits until the
                               client hangs up (or the 10-second timeout) and then closes.
"""
import json
import socket
import struct
import subprocess
import sys

scenario = json.load(open(sys.argv[1]))
report_path = sys.argv[2]

srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.bind(("127.0.0.1", 0))
srv.listen(1)
srv.settimeout(10)
print(srv.getsockname()[1], flush=True)

conn, _ = srv.accept()
conn.settimeout(10)


def recv_exact(n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def u32():
    return struct.unpack("<I", recv_exact(4))[0]


report = {}
report["magic"] = recv_exact(4).decode("latin-1")
report["version"] = u32()
report["password"] = recv_exact(32).hex()
tags = []
for _ in range(u32()):
    tags.append(recv_exact(u32()).decode("utf-8"))
report["tags"] = tags
list_size = u32()
report["list_size"] = list_size
report["list"] = ""
if list_size:
    packed = recv_exact(u32())
    report["list"] = subprocess.run(["zstd", "-qdc"], input=packed, check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")
with open(report_path, "w") as f:
    json.dump(report, f)



def wait_for_hangup():
    try:
        while conn.recv(4096):
            pass
    except (socket.timeout, OSError):
        pass


if scenario.get("stall_before_reply"):
    wait_for_hangup()
elif not scenario.get("close_after_header"):
    entries = scenario.get("entries", [])
    out = struct.pack("<I", len(entries))
    for path, time, _content, _declared in entries:
        raw = path.encode("utf-8")
        out += struct.pack("<I", len(raw)) + raw + struct.pack("<Q", time)
    conn.sendall(out)
    cut = scenario.get("cut_after")
    for _path, time, content, declared in entries:
        if time == 0:
            continue
        data = content.encode("latin-1")
        size = declared if declared is not None else len(data)
        conn.sendall(struct.pack("<Q", size))
        if cut is not None and size > len(data):
            conn.sendall(data[:cut])
            if scenario.get("stall"):
                wait_for_hangup()
            break
        conn.sendall(data)
conn.close()
srv.close()
