#!/usr/bin/env python3
"""Reads the servers debugger's messages in the remote debugger's wire format, independently of
the engine, and checks their layouts against the servers debugger's test scenario.

The file holds frames as the debugger sends them: a 4-byte little-endian length, then an Array
[message name, thread id, payload Array]. Names of functions and servers travel as StringName
values (type 21, a string's payload), which the shared reader is taught here.

    servers_debugger_check.py FRAMES_FILE
Exit code 0 when every message is as expected; the first mismatch is printed.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debugger_wire as wire  # noqa: E402

STRING_NAME = 21
_plain_decode = wire.decode


def decode(data, pos=0):
    (header,) = struct.unpack_from("<I", data, pos)
    if header & 0xFF == STRING_NAME:
        (n,) = struct.unpack_from("<I", data, pos + 4)
        start = pos + 8
        return data[start:start + n].decode("utf-8"), start + n + (4 - n % 4) % 4
    return _plain_decode(data, pos)


wire.decode = decode  # Containers decode their elements through the module's name.


def read_messages(path):
    data = open(path, "rb").read()
    pos = 0
    out = []
    while pos < len(data):
        (size,) = struct.unpack_from("<I", data, pos)
        value, end = decode(data, pos + 4)
        if end != pos + 4 + size:
            raise ValueError("frame length %d, decoded %d" % (size, end - pos - 4))
        out.append((value[0], value[2]))
        pos += 4 + size
    return out


def close(a, b):
    return abs(a - b) <= 1e-12 * max(1.0, abs(a), abs(b))


def check(messages):
    names = [m[0] for m in messages]
    expected = ["servers:function_signature", "servers:profile_frame", "visual:hardware_info",
                "servers:profile_frame", "visual:profile_frame", "servers:memory_usage", "servers:drawn"]
    if names != expected:
        return "message names %r" % names

    signature = messages[0][1]
    if signature != ["res://main.qz::_process", 0]:
        return "signature %r" % signature

    # Servers frame: number, four times, script time, S, per server (name, 2F, pairs), 5N, records.
    frame = messages[1][1]
    number, frame_time, process_time, physics_time, physics_frame_time, script_time = frame[:6]
    if not (isinstance(number, int) and close(frame_time, 0.016) and close(process_time, 0.01)
            and close(physics_time, 0.004) and close(physics_frame_time, 1.0 / 60.0)):
        return "frame times %r" % frame[:6]
    if not close(script_time, 20 / 1e6):
        return "script time %r" % script_time
    pos = 6
    servers = frame[pos]
    pos += 1
    parsed = []
    for _ in range(servers):
        name, count = frame[pos], frame[pos + 1]
        pos += 2
        parsed.append((name, frame[pos:pos + count]))
        pos += count
    if parsed != [("physics_3d", ["step", 0.5])]:
        return "servers %r" % parsed
    count = frame[pos]
    pos += 1
    functions = [frame[pos + i:pos + i + 5] for i in range(0, count, 5)]
    if len(functions) != 1:
        return "functions %r" % functions
    sig_id, calls, self_time, total_time, internal_time = functions[0]
    if not (sig_id == 0 and calls == 2 and close(self_time, 20e-6) and close(total_time, 30e-6) and close(internal_time, 5e-6)):
        return "function record %r" % functions[0]
    if pos + count != len(frame):
        return "frame has %d values after its records" % (len(frame) - pos - count)

    hardware = messages[2][1]
    if len(hardware) != 2 or not all(isinstance(x, str) for x in hardware):
        return "hardware %r" % hardware

    # Visual frame: number, 3A, then name, CPU ms, GPU ms per area.
    visual = messages[4][1]
    if visual[0] != 7 or visual[1] != 3 or visual[2] != "Render Sky" or not close(visual[3], 0.25) or not close(visual[4], 0.5):
        return "visual frame %r" % visual

    # Memory: 4R, then path, format, type, vram; larger first, then the smaller id (the mesh, id 1).
    memory = messages[5][1]
    if memory[0] != 8 or len(memory) != 9:
        return "memory count %r" % memory
    entries = [memory[1 + i:5 + i] for i in range(0, 8, 4)]
    if entries != [["res://m.mesh", "10 Vertices", "Mesh", 4096], ["", "32x32 RGBA8", "Texture2D", 4096]]:
        return "memory entries %r" % entries

    if messages[6][1] != []:
        return "drawn payload %r" % messages[6][1]
    return None


def main():
    problem = check(read_messages(sys.argv[1]))
    if problem:
        print("mismatch:", problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
