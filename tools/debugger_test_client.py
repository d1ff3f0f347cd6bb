#!/usr/bin/env python3
"""A debugging client written apart from the engine, used by the remote debugger's TCP test.

It listens on a free localhost port (printed as the first line of standard output), accepts the
game's connection and drives it: "set_pid", batched output and its character limit, a breakpoint,
a break answered with "get_stack_dump", "get_stack_frame_vars" and "evaluate", malformed frames,
"continue", and finally an oversized frame, after which the game must close the connection.
Exit code 0 when everything the game sent was as expected; the first mismatch is printed.

    debugger_test_client.py EXPECTED_PID
"""
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debugger_wire as wire  # noqa: E402


class Mismatch(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Mismatch(what)


class Client:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read(self):
        (n,) = struct.unpack("<I", self._read(4))
        payload = self._read(n)
        value, used = wire.decode(payload)
        expect(used == n, "payload has trailing bytes")
        expect(isinstance(value, list) and len(value) == 3, "envelope %r" % (value,))
        expect(isinstance(value[0], str) and isinstance(value[1], int) and isinstance(value[2], list), "envelope types %r" % (value,))
        return value

    def read_named(self, name, skip=("output", "error")):
        while True:
            msg = self.read()
            if msg[0] == name:
                return msg
            expect(msg[0] in skip, "expected %s, got %s" % (name, msg[0]))

    def send(self, name, data, thread=1):
        self.sock.sendall(wire.message(name, thread, data))


def run(client, expected_pid):
    pid = client.read()
    expect(pid[0] == "set_pid" and pid[2] == [expected_pid], "set_pid %r" % (pid,))

    # Two plain lines arrive joined in one "output" message.
    out = client.read_named("output")
    expect(isinstance(out[2][0], wire.PackedStrings) and isinstance(out[2][1], wire.PackedInt32), "output types")
    expect(list(out[2][0]) == ["hello 1\nhello 2"] and list(out[2][1]) == [0], "output %r" % (out[2],))

    client.send("breakpoint", ["res://a.qz", 10, True])

    # A line past the character limit is cut, marked and followed by the overflow notice.
    out = client.read_named("output")
    texts, kinds = list(out[2][0]), list(out[2][1])
    expect(texts[0] == "x" * 32768 + "[...]", "cut line of %d characters" % len(texts[0]))
    expect(texts[1] == "[output overflow, print less text!]" and kinds == [0, 1], "overflow notice %r" % kinds)

    enter = client.read_named("debug_enter")
    expect(enter[2] == [True, "Breakpoint", True, 1], "debug_enter %r" % (enter[2],))

    client.send("get_stack_dump", [])
    dump = client.read_named("stack_dump")
    expect(dump[2] == [6, "res://a.qz", 10, "inner", "res://b.qz", 20, "outer"], "stack_dump %r" % (dump[2],))

    client.send("get_stack_frame_vars", [0])
    count = client.read_named("stack_frame_vars")
    expect(count[2] == [4], "stack_frame_vars %r" % (count[2],))
    variables = [client.read_named("stack_frame_var")[2] for _ in range(4)]
    expect(variables[0] == ["a", 0, wire.INT, 41, ""], "local %r" % (variables[0],))
    expect(variables[1] == ["s", 0, wire.STRING, "text", ""], "local %r" % (variables[1],))
    self_var = variables[2]
    expect(self_var[:3] == ["self", 1, wire.OBJECT] and isinstance(self_var[3], wire.ObjectId) and self_var[4] == "Object", "member %r" % (self_var,))
    expect(variables[3] == ["g", 2, wire.FLOAT, 0.5, ""], "global %r" % (variables[3],))

    client.send("evaluate", ["a + 1", 0])
    result = client.read_named("evaluation_return")
    expect(result[2] == ["a + 1", 3, wire.INT, 42, ""], "evaluation_return %r" % (result[2],))

    # Malformed frames are dropped; the break goes on.
    client.sock.sendall(wire.frame({"not": "an array"}))
    client.sock.sendall(struct.pack("<I", 4) + b"\xff\0\0\0")
    client.sock.sendall(wire.frame(["too", "short"]))
    client.send("get_stack_dump", [])
    dump = client.read_named("stack_dump")
    expect(dump[2][0] == 6, "stack_dump after malformed frames")

    client.send("continue", [])
    client.read_named("debug_exit")

    # An announced length above the reader's buffer closes the connection.
    client.sock.sendall(struct.pack("<I", 8388613))
    client.sock.settimeout(5.0)
    try:
        while True:
            client.read()
    except EOFError:
        return


def main():
    expected_pid = int(sys.argv[1])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(10.0)
    print(server.getsockname()[1], flush=True)
    sock, _ = server.accept()
    sock.settimeout(10.0)
    try:
        run(Client(sock), expected_pid)
    except (Mismatch, EOFError, socket.timeout, ValueError) as e:
        print("client: %s: %s" % (type(e).__name__, e), flush=True)
        return 1
    finally:
        sock.close()
        server.close()
    print("client: ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
