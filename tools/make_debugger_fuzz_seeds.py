#!/usr/bin/env python3
"""Writes the seed corpus of the remote debugger frame fuzz target
(tests/fuzz/corpus/remote_debugger_frames/). The first byte of each seed picks the chunk size
the target feeds the reader with; the rest is a stream of frames as a client would send it."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debugger_wire as w  # noqa: E402

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus", "remote_debugger_frames")
os.makedirs(root, exist_ok=True)

seeds = {
    "breakpoints": b"\x07" + w.message("breakpoint", 1, ["res://a.qz", 12, True]) + w.message("core:breakpoint", 1, ["res://a.qz", 12, False]),
    "options": b"\x03" + w.message("set_skip_breakpoints", 1, [True]) + w.message("set_ignore_error_breaks", 1, []),
    "profiler": b"\x40" + w.message("profiler:performance", 1, [True, 5]) + w.message("profiler:x", 1, []),
    "break_refused": b"\x01" + w.message("break", 1, []) + w.message("step", 1, []),
    "other_thread": b"\x10" + w.message("get_stack_dump", 7, []),
    "stack_dump_layout": b"\x05" + w.message("x", 1, [6, "res://a.qz", 10, "f", "res://b.qz", 20, "g"]),
    "output_error_layout": b"\x09" + w.message("x", 1, [1, 2, 3, 4, "f.cpp", "fn", 7, "E", "D", False, 3, "res://a.qz", "f", 1]),
    "stack_var_layout": b"\x02" + w.message("x", 1, ["v", 0, 2, 5, ""]),
    "bad_envelopes": b"\x08" + w.frame(["a", 1]) + w.frame([1, 1, []]) + w.frame(["a", "1", []]) + w.frame(["a", 1, {}]),
    "not_array": b"\x04" + w.frame({"a": 1}) + w.message("reload_all_scripts", 1, []),
    "garbage_payload": b"\x06" + struct.pack("<I", 4) + b"\xff\0\0\0" + w.message("reload_scripts", 1, ["nowhere"]),
    "too_large": b"\x04" + struct.pack("<I", 8388613),
    "empty_frame": b"\x04" + struct.pack("<I", 0) + w.message("break", 1, []),
    "output_strings": b"\x11" + w.message("output", 1, [w.PackedStrings(["a", "b"]), w.PackedInt32([0, 1])]),
}
for name, data in seeds.items():
    with open(os.path.join(root, name + ".bin"), "wb") as f:
        f.write(data)
print("wrote %d seeds to %s" % (len(seeds), os.path.normpath(root)))
