#!/usr/bin/env python3
"""Writes the seed corpus of the dict_to_inst fuzz target (tests/fuzz/corpus/qzscript_dict_to_inst):
one control byte, then a value in the engine's binary value encoding (tools/debugger_wire.py).
Control bit 0 points "@path" at the target's fixture script, bit 1 "@subpath" at its inner class,
bit 2 passes the decoded value itself instead of a dictionary made of it.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import debugger_wire as wire  # noqa: E402

OUT = os.path.join(HERE, "..", "tests", "fuzz", "corpus", "qzscript_dict_to_inst")

SEEDS = {
    "fitting_values": (1, {"hp": 7, "speed": 2.5, "title": "knight", "ids": [1, 2, 3], "scores": {"a": 1}}),
    "converted_values": (1, {"hp": 7.9, "speed": 3, "title": 12, "anything": [1, "two"]}),
    "values_that_do_not_fit": (1, {"hp": "text", "ids": ["x", 2.5], "scores": {"a": "b", 3: 4}, "where": "nowhere", "child": 5}),
    "unknown_members": (1, {"nothing_here": 1, "@subpath": 3}),
    "inner_class": (3, {"flag": 0, "names": wire.PackedStrings(["a", "b"])}),
    "missing_path": (0, {"hp": 1}),
    "path_not_a_script": (0, {"@path": "/nonexistent/file.qz"}),
    "not_a_dictionary": (4, [1, 2, 3]),
    "nil": (5, None),
    "nested_containers": (1, {"ids": [[1], [2]], "scores": {"k": {"deep": [1]}}}),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (control, value) in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(bytes([control]) + wire.encode(value))


if __name__ == "__main__":
    main()
