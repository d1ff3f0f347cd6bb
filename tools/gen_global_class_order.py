#!/usr/bin/env python3
# Writes tests/data/global_class_order.txt: a fixed set of class names in insertion order (first
# line) and sorted by code point with Python's sorted() (second line), the order in which the
# script server lists global script classes.
import os

NAMES = ["zeta", "Alpha", "alpha", "Zed", "_private", "\u00c9mile", "beta2", "Beta10", "node_2d", "Node2D", "a", "A", "~tilde", "0digit"]

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "data", "global_class_order.txt")
with open(out, "w", encoding="utf-8") as f:
    f.write(" ".join(NAMES) + "\n")
    f.write(" ".join(sorted(NAMES)) + "\n")
