#!/usr/bin/python3
"""Writes tests/data/qzscript/utility_cases.txt: expected results of QZScript's range, ord, char,
len and Color8, computed with Python's own range(), ord(), chr() and len(), and Color8's channels
as numpy float32 divisions (run with Debian's /usr/bin/python3 and python3-numpy).

One case per line, fields separated by '|':
  range|<args, comma-separated>|<elements, comma-separated>
  ord|<text as UTF-8 hex>|<code point>
  char|<code point>|<text as UTF-8 hex>
  len|<text as UTF-8 hex>|<length in code points>
  color8|r,g,b[,a]|<r,g,b,a as float32 bit patterns in hex>
"""
import os

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "qzscript", "utility_cases.txt")


def f32_quotient_bits(channel):
    return int(numpy.array([numpy.float32(channel) / numpy.float32(255)], dtype=numpy.float32).view(numpy.uint32)[0])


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
        bits = [f32_quotient_bits(c) for c in full]
        lines.append("color8|%s|%s" % (",".join(map(str, channels)), ",".join("%08x" % b for b in bits)))
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
