#!/usr/bin/python3
"""Writes tests/data/core/variant/color_hsv_cases.tsv: HSV conversions computed by Python's
colorsys, the reference for the Color HSV methods and properties reached by name
(tests/core/variant/test_variant_math_method_oracles.cpp).

Rows:
  to_hsv  r g b a      h s v       (colorsys.rgb_to_hsv; read back as the h, s, v members)
  from_hsv h s v a     r g b       (colorsys.hsv_to_rgb; Color.from_hsv, alpha passed through)
Hues stay in [0, 1.5): colorsys wraps hues past 1 the same way, but not negative ones.
"""
import colorsys
import os
import random

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "core", "variant", "color_hsv_cases.tsv")

rng = random.Random(20261217)


def f32(x):
    # Values the test parses as float; nine significant digits round-trip a float exactly.
    return "%.9g" % x


rows = []
# Edge cases: black, white, greys, primaries and secondaries, ties between channels.
rgb_edges = [
    (0, 0, 0), (1, 1, 1), (0.5, 0.5, 0.5), (1, 0, 0), (0, 1, 0), (0, 0, 1),
    (1, 1, 0), (0, 1, 1), (1, 0, 1), (1, 0, 0.5), (0.25, 0.25, 0.75), (0.75, 0.25, 0.25),
    (1e-6, 0, 0),
]
alphas = [0.0, 1.0, 0.5]
for i, (r, g, b) in enumerate(rgb_edges):
    rows.append(("to_hsv", r, g, b, alphas[i % 3]) + colorsys.rgb_to_hsv(r, g, b))
for _ in range(40):
    r, g, b = (rng.random() for _ in range(3))
    # Round to float first so both sides start from the same inputs.
    r, g, b = (float("%.9g" % c) for c in (r, g, b))
    rows.append(("to_hsv", r, g, b, 1.0) + colorsys.rgb_to_hsv(r, g, b))

hsv_edges = [
    (0, 0, 0), (0, 0, 1), (0.5, 0, 0.3), (0, 1, 1), (1.0 / 6, 1, 1), (2.0 / 6, 1, 1),
    (0.5, 1, 1), (4.0 / 6, 1, 1), (5.0 / 6, 1, 1), (1.0, 1, 1), (1.25, 0.5, 0.8), (0.999, 1, 1),
    (0.3, 1, 0), (0.7, 0.0001, 1),
]
for i, (h, s, v) in enumerate(hsv_edges):
    rows.append(("from_hsv", h, s, v, alphas[i % 3]) + colorsys.hsv_to_rgb(h, s, v))
for _ in range(40):
    h, s, v = (float("%.9g" % rng.random()) for _ in range(3))
    rows.append(("from_hsv", h, s, v, 1.0) + colorsys.hsv_to_rgb(h, s, v))

with open(OUT, "w") as out:
    out.write("# kind\tin0\tin1\tin2\talpha\tout0\tout1\tout2  (written by tools/gen_color_hsv_cases.py)\n")
    for row in rows:
        out.write("\t".join([row[0]] + [f32(x) for x in row[1:]]) + "\n")
