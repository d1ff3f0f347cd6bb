#!/usr/bin/python3
"""The two 8-bit sRGB transfer tables of Image, from exact decimal arithmetic (60 digits).

entry i of linear->sRGB = floor(255 * s(i / 255)), s(c) = 12.92 c below 0.0031308, else 1.055 c^(1/2.4) - 0.055
entry i of sRGB->linear = floor(255 * l(i / 255)), l(c) = c / 12.92 below 0.04045, else ((c + 0.055) / 1.055)^2.4
Prints the C++ arrays pasted into core/io/image.cpp and tests/core/io/image_test_tables.inc.
"""
from decimal import Decimal, getcontext, ROUND_FLOOR

getcontext().prec = 60
D = Decimal


def to_srgb(c):
    if c < D("0.0031308"):
        return D("12.92") * c
    return D("1.055") * (c ** (D(1) / D("2.4"))) - D("0.055")


def to_linear(c):
    if c < D("0.04045"):
        return c / D("12.92")
    return ((c + D("0.055")) / D("1.055")) ** D("2.4")


def table(f):
    out = []
    for i in range(256):
        v = D(255) * f(D(i) / D(255))
        out.append(int(v.to_integral_value(rounding=ROUND_FLOOR)))
    return out


def emit(name, values):
    lines = ["const uint8_t %s[256] = {" % name]
    for i in range(0, 256, 16):
        lines.append("\t" + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


if __name__ == "__main__":
    print(emit("linear_to_srgb_table", table(to_srgb)))
    print(emit("srgb_to_linear_table", table(to_linear)))
