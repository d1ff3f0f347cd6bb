#!/usr/bin/env python3
"""Writes tests/data/qzscript/utility_cases.txt: expected results of QZScript's range, ord, char,
len and Color8, computed with Python's own range(), ord(), chr(), len() and single-precision
division (struct's float32 rounding of the exact quotient; the double quotient has enough bits that
rounding it again to float32 gives the correctly rounded float32 quotient).

One case per line, fields separated by '|':
  range|<args, comma-separated>|<elements, comma-separated, or ERR>
  ord|<text as UTF-8 hex>|<code point>
  char|<code point>|<text as UTF-8 hex>
  len|<text as UTF-8 hex>|<length in code points>
  color8|r,g,b[,a]|<r,g,b,a as float32 bit patterns in hex>
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "qzscript", "utility_cases.txt")


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def main():
    lines = []
    range_args = [(3,), (0,), (-3,), (1,), (2, 5), (5, 2), (-4, 3), (0, 10, 3), (10, 0, -3), (5, 5, -1),
                  (1, 2, 7), (-10, 10, 4), (7, -8, -5), (0, 1, 1), (100, 90, -1), (3, 3), (-2, -9, -2)]
    for args in range_args:
        lines.append("range|%s|%s" % (",".join(map(str, args)), ",".join(map(str, range(*args)))))
    for text in ["A", "z", "\u00e9", "\u4e2d", "\U0001F600", "\t", "0"]:
        lines.append("ord|%s|%d" % (text.encode("utf-8").hex(), ord(text)))
    for code in [65, 0x20AC, 0x10FFFF, 0x1F600, 1, 0x7F]:
        lines.append("char|%d|%s" % (code, chr(code).encode("utf-8").hex()))
    for text in ["", "abc", "h\u00e9llo", "\U0001F600\U0001F601", "tab\there", "\u4e2d\u6587"]:
        lines.append("len|%s|%d" % (text.encode("utf-8").hex(), len(text)))
    for channels in [(255, 0, 0), (0, 0, 0, 0), (51, 102, 153, 204), (1, 2, 3, 4), (510, -255, 128),
                     (17, 34, 68, 136), (254, 253, 252, 251)]:
        full = list(channels) + ([255] if len(channels) == 3 else [])
        bits = [f32_bits(c / 255.0) for c in full]
        lines.append("color8|%s|%s" % (",".join(map(str, channels)), ",".join("%08x" % b for b in bits)))
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
