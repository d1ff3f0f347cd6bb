#!/usr/bin/env python3
"""A debugging client apart from the engine that drives two QZScript breaks over "tcp://".

It reuses the remote debugger test's client (tools/debugger_test_client.py, standard library
only). It listens on a free localhost port (printed first), accepts the game's connection, then:

1. a breakpoint in res://debugged.qz at line 8 of work(7): the stack dump (work, then run), the
   locals of level 0 (the parameter, the local constant with its value, the local variable), the
   members (self, health, title), the global g, and the evaluation of "total + LIMIT";
2. a parse-error break of res://broken_debug.qz: one level at the error's line with no function,
   the "Parser Error: " text, no locals or members;
3. a run-time error in fail() of res://debugged.qz: an error break that cannot continue, with the
   error's text and fail() on top of the stack.

Exit code 0 when everything matched ("client: ok"); the first mismatch is printed.
"""
import os
import socket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import debugger_wire as wire  # noqa: E402
from debugger_test_client import Client, Mismatch, expect  # noqa: E402


def frame_vars(client, level):
    client.send("get_stack_frame_vars", [level])
    count = client.read_named("stack_frame_vars")[2][0]
    variables = [client.read_named("stack_frame_var")[2] for _ in range(count)]
    scoped = {0: {}, 1: {}, 2: {}}
    order = {0: [], 1: [], 2: []}
    for name, scope, kind, value, _ in variables:
        scoped[scope][name] = (kind, value)
        order[scope].append(name)
    return scoped, order


def script_break(client):
    enter = client.read_named("debug_enter")
    expect(enter[2][:3] == [True, "Breakpoint", True], "debug_enter %r" % (enter[2],))

    client.send("get_stack_dump", [])
    dump = client.read_named("stack_dump")[2]
    expect(dump[:4] == [6, "res://debugged.qz", 8, "work"], "stack_dump top %r" % (dump,))
    expect(dump[4] == "res://debugged.qz" and dump[6] == "run", "stack_dump caller %r" % (dump,))

    scoped, order = frame_vars(client, 0)
    locals_, members, globals_ = scoped[0], scoped[1], scoped[2]
    expect(order[0] == ["amount", "LIMIT", "total"], "locals %r" % (order[0],))
    expect(locals_["amount"] == (wire.INT, 7), "amount %r" % (locals_["amount"],))
    expect(locals_["LIMIT"] == (wire.INT, 100), "constant %r" % (locals_["LIMIT"],))
    expect(locals_["total"] == (wire.INT, 14), "total %r" % (locals_["total"],))
    expect(order[1] == ["self", "health", "title"], "members %r" % (order[1],))
    expect(members["self"][0] == wire.OBJECT, "self %r" % (members["self"],))
    expect(members["health"] == (wire.INT, 7) and members["title"] == (wire.STRING, "hero"), "members %r" % (members,))
    expect(globals_.get("g") == (wire.FLOAT, 0.5), "globals %r" % (globals_,))
    expect("PI" not in globals_ and "Object" not in globals_, "hidden globals listed %r" % (sorted(globals_),))

    client.send("evaluate", ["total + LIMIT", 0])
    result = client.read_named("evaluation_return")[2]
    expect(result[:4] == ["total + LIMIT", 3, wire.INT, 114], "evaluation_return %r" % (result,))

    client.send("continue", [])
    client.read_named("debug_exit")


def parse_break(client):
    enter = client.read_named("debug_enter")
    expect(enter[2][0] is False and enter[2][1].startswith("Parser Error: ") and enter[2][2] is True, "parse debug_enter %r" % (enter[2],))
    client.send("get_stack_dump", [])
    dump = client.read_named("stack_dump")[2]
    expect(dump == [3, "res://broken_debug.qz", 2, ""], "parse stack_dump %r" % (dump,))
    scoped, order = frame_vars(client, 0)
    expect(order[0] == [] and order[1] == [], "parse break vars %r" % (order,))
    client.send("continue", [])
    client.read_named("debug_exit")


def error_break(client):
    enter = client.read_named("debug_enter")
    expect(enter[2][0] is False and enter[2][1] not in ("", "Breakpoint") and enter[2][2] is True, "error debug_enter %r" % (enter[2],))
    client.send("get_stack_dump", [])
    dump = client.read_named("stack_dump")[2]
    expect(dump[1:4] == ["res://debugged.qz", 16, "fail"], "error stack_dump %r" % (dump,))
    client.send("continue", [])
    client.read_named("debug_exit")


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(20.0)
    print(server.getsockname()[1], flush=True)
    sock, _ = server.accept()
    sock.settimeout(20.0)
    try:
        client = Client(sock)
        client.read_named("set_pid")
        script_break(client)
        parse_break(client)
        error_break(client)
    except (Mismatch, EOFError, socket.timeout, ValueError, KeyError, IndexError) as e:
        print("client: %s: %s" % (type(e).__name__, e), flush=True)
        return 1
    finally:
        sock.close()
        server.close()
    print("client: ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
