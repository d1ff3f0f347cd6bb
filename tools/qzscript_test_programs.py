#!/usr/bin/env python3
"""Makes the QZScript compiler's program fixtures from the script-VM benchmark programs.

Each program is copied (typed and untyped) with its size constants made small enough for a test,
its Python twin is run with the same sizes, and the printed checksum line goes into
tests/data/qzscript/programs/checksums.txt ("name<TAB>line"). The Python run is the outside
reference the compiled scripts must agree with.

    tools/qzscript_test_programs.py /work/shared/perf/vm/programs
"""
import os
import re
import subprocess
import sys

SIZES = {
    "fib": {"N": 20},
    "loop_int": {"N": 100000},
    "method_calls": {"N": 20000},
    "lambdas": {"N": 2000, "ROUNDS": 3},
    "binary_trees": {"MIN_DEPTH": 4, "MAX_DEPTH": 8},
    "nbody": {"STEPS": 1000},
    "word_freq": {"N_WORDS": 5000},
}


def resize(text, sizes, python):
    for name, value in sizes.items():
        if python:
            text = re.sub(r"^%s = .*$" % name, "%s = %d" % (name, value), text, flags=re.M)
        else:
            text = re.sub(r"^const %s(: int)? = .*$" % name, lambda m: "const %s%s = %d" % (name, m.group(1) or "", value), text, flags=re.M)
    return text


def main():
    source = sys.argv[1]
    out = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "qzscript", "programs")
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, sizes in sorted(SIZES.items()):
        folder = os.path.join(source, name)
        py = open(os.path.join(folder, name + ".py")).read()
        py = resize(py, sizes, True)
        if name == "fib":
            py = py.replace("fib(32)", "fib(%d)" % sizes["N"])
        result = subprocess.run([sys.executable, "-c", py], capture_output=True, text=True, check=True)
        lines.append("%s\t%s" % (name, result.stdout.strip().splitlines()[-1]))
        for kind in ("typed", "untyped"):
            qz = open(os.path.join(folder, "%s.%s.qz" % (name, kind))).read()
            with open(os.path.join(out, "%s.%s.qz" % (name, kind)), "w") as f:
                f.write("# Shrunk for the tests by tools/qzscript_test_programs.py: the sizes and checksums\n")
                f.write("# named below are the full program's; tests/data/qzscript/programs/checksums.txt\n")
                f.write("# holds this one's.\n")
                f.write(resize(qz, sizes, False))
    with open(os.path.join(out, "checksums.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
