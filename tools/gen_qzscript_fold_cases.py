#!/usr/bin/env python3
"""Writes tests/data/qzscript/analyzer/folded_math.txt: engine math functions called with literal
arguments, as a QZScript constant expression, and the value Python's math module gives for the
same call. The analyzer folds such calls while analysing; the test compares its values with these.

Each line: the QZScript expression, a tab, the expected value as a Python float repr."""
import math
import os

CASES = [
    ("sin(1.0)", math.sin(1.0)),
    ("cos(0.5)", math.cos(0.5)),
    ("tan(0.25)", math.tan(0.25)),
    ("asin(0.5)", math.asin(0.5)),
    ("acos(0.5)", math.acos(0.5)),
    ("atan(2.0)", math.atan(2.0)),
    ("atan2(1.0, 2.0)", math.atan2(1.0, 2.0)),
    ("sinh(1.0)", math.sinh(1.0)),
    ("cosh(1.0)", math.cosh(1.0)),
    ("tanh(0.5)", math.tanh(0.5)),
    ("sqrt(2.0)", math.sqrt(2.0)),
    ("fmod(7.5, 2.0)", math.fmod(7.5, 2.0)),
    ("floor(2.5)", float(math.floor(2.5))),
    ("ceil(2.1)", float(math.ceil(2.1))),
    ("pow(2.0, 10.0)", math.pow(2.0, 10.0)),
    ("pow(2.0, 0.5)", math.pow(2.0, 0.5)),
    ("log(10.0)", math.log(10.0)),
    ("exp(1.0)", math.exp(1.0)),
    ("abs(-3.25)", abs(-3.25)),
    ("deg_to_rad(180.0)", math.radians(180.0)),
    ("rad_to_deg(1.0)", math.degrees(1.0)),
]

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "tests", "data", "qzscript", "analyzer", "folded_math.txt")
    with open(out, "w") as f:
        for expression, value in CASES:
            f.write("%s\t%r\n" % (expression, value))

if __name__ == "__main__":
    main()
