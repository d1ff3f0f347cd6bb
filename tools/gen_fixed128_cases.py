#!/usr/bin/env python3
"""Writes tests/data/fixed128_cases.txt: reference results of the 64.64 fixed-point functions,
computed with exact rational arithmetic (fractions.Fraction) and Python's arbitrary-precision
integers, independently of the C++ code under test.

Each line: an operation name, its operands, the expected result. Fixed-point values are the
128-bit two's-complement bit patterns in hexadecimal (32 digits: integer word, then fraction
word); doubles are written with float.hex(). Run from the repository root:
    python3 tools/gen_fixed128_cases.py
"""
import math
import random
from fractions import Fraction

ONE = 1 << 64
MOD = 1 << 128
MIN = -(1 << 127)
MAX = (1 << 127) - 1


def wrap(v):
    """Reduces an integer modulo 2^128 into the signed range."""
    v %= MOD
    return v - MOD if v >= (1 << 127) else v


def hx(v):
    return "%032x" % (v % MOD)


def value(v):
    """The exact rational number a signed bit pattern stands for."""
    return Fraction(v, ONE)


def mul(a, b):
    negative = (a < 0) != (b < 0)
    exact = abs(value(a) * value(b)) * ONE
    p = math.floor(exact + Fraction(1, 2)) % MOD  # rounded half up, then wrapped
    return wrap(-p if negative else p)


def udiv(n, d):
    """n, d unsigned 128-bit; floor(n / d as 64.64) with the overflow test."""
    n1, d1, d0 = n >> 64, d >> 64, d & (ONE - 1)
    if d1 == 0 and n1.bit_length() >= d0.bit_length():
        return MAX
    return math.floor(Fraction(n, d) * ONE) % MOD


def div(a, b):
    if b == 0:
        return MIN if a < 0 else MAX
    negative = (a < 0) != (b < 0)
    q = udiv(abs(a), abs(b))
    return wrap(-q if negative else q)


def from_double(x):
    if x <= -2.0 ** 63:
        return MIN
    if x >= 2.0 ** 63:
        return MAX
    f = Fraction(x) * ONE
    t = math.floor(abs(f))
    return wrap(-t if x < 0 else t)


def to_double(v):
    m = abs(v)
    result = float(m >> 64) + float(m & (ONE - 1)) * 2.0 ** -64
    return -result if v < 0 else result


def from_text(text):
    """Returns (bits, number of characters used)."""
    i = 0
    while i < len(text) and text[i] in "\t\n\v\r ":
        i += 1
    negative = False
    if i < len(text) and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    base = 10
    if text[i:i + 2] in ("0x", "0X"):
        base = 16
        i += 2
    digits = "0123456789abcdefABCDEF" if base == 16 else "0123456789"
    whole = 0
    while i < len(text) and text[i] in digits:
        whole = (whole * base + int(text[i], 16)) % ONE
        i += 1
    frac = 0
    if i < len(text) and text[i] == ".":
        i += 1
        start = i
        while i < len(text) and text[i] in digits:
            i += 1
        fraction_digits = text[start:i]
        if fraction_digits:
            f = Fraction(int(fraction_digits, base), base ** len(fraction_digits))
            frac = math.floor(f * ONE)
    bits = (whole << 64) | frac
    return wrap(-bits if negative else bits), i


def interesting_values(rng):
    fixed = [0, 1, -1, ONE, -ONE, ONE // 2, -(ONE // 2), ONE // 4, 3 * ONE, -3 * ONE,
             -(3 * ONE // 2), MIN, MAX, MIN + 1, MAX - 1, 1 << 126, -(1 << 126), 1 << 62 << 64,
             ONE // 3, 7 * ONE + 12345]
    values = list(fixed)
    for _ in range(60):
        bits = rng.randint(1, 127)
        v = rng.getrandbits(bits)
        values.append(-v if rng.random() < 0.5 else v)
    return values


def main():
    rng = random.Random(20240611)
    lines = [
        "# Reference results of the 64.64 fixed-point functions, from tools/gen_fixed128_cases.py.",
        "# add/sub/mul/div/cmp A B RESULT; neg/floor A RESULT; to_double A DOUBLE;",
        "# from_double DOUBLE RESULT; from_text TEXT RESULT USED (in TEXT '_' is a space, '~' a tab).",
        "# Values: 128-bit hex patterns.",
    ]
    values = interesting_values(rng)
    pairs = [(a, b) for a in values[:16] for b in values[:16]]
    pairs += [(rng.choice(values), rng.choice(values)) for _ in range(150)]
    for a, b in pairs:
        lines.append("add %s %s %s" % (hx(a), hx(b), hx(wrap(a + b))))
        lines.append("sub %s %s %s" % (hx(a), hx(b), hx(wrap(a - b))))
        lines.append("mul %s %s %s" % (hx(a), hx(b), hx(mul(a, b))))
        lines.append("div %s %s %s" % (hx(a), hx(b), hx(div(a, b))))
        lines.append("cmp %s %s %d" % (hx(a), hx(b), (a > b) - (a < b)))
    # Divisions whose quotient is exactly representable or sits right at the overflow test.
    for _ in range(100):
        b = rng.getrandbits(rng.randint(1, 64)) or 1
        q = rng.getrandbits(rng.randint(1, 120))
        a = wrap(q * b // ONE)
        lines.append("div %s %s %s" % (hx(a), hx(b), hx(div(a, b))))
    # Words near 0, 2^63 and 2^64 make the long division's quotient estimates too large, so
    # these exercise its correction steps.
    words = [0, 1, 2, ONE - 1, ONE - 2, ONE // 2, ONE // 2 - 1, ONE // 2 + 1, ONE // 4, 3 * ONE // 4]
    def word():
        return rng.choice(words) if rng.random() < 0.8 else rng.getrandbits(64)
    for _ in range(120):
        a = ((word() << 64) | word()) & MAX
        b = ((word() << 64) | word()) & MAX
        if rng.random() < 0.3:
            a = -a
        if rng.random() < 0.3:
            b = -b
        lines.append("div %s %s %s" % (hx(a), hx(b), hx(div(a, b))))
    for a in values:
        lines.append("neg %s %s" % (hx(a), hx(wrap(-a))))
        lines.append("floor %s %s" % (hx(a), hx(wrap((a >> 64) << 64))))
        lines.append("to_double %s %s" % (hx(a), to_double(a).hex()))
    doubles = [0.0, -0.0, 0.1, -0.1, 1.5, -1.5, 2.0 ** -64, -(2.0 ** -64), 2.0 ** -70, 2.0 ** 62,
               2.0 ** 63, -(2.0 ** 63), 1e300, -1e300, math.inf, -math.inf, 9223372036854774784.0]
    for _ in range(80):
        doubles.append(rng.uniform(-1, 1) * 2.0 ** rng.randint(-70, 64))
    for x in doubles:
        lines.append("from_double %s %s" % (x.hex(), hx(from_double(x))))
    texts = ["0", "1", "-1", "12.5", "-12.5", "0.1", "-0.1", "0x1A.8", "+0X.C", ".5", "5.", "1e5", "-",
             "0x", "0xg", "12345678901234567890", "  \t-3.25", "0.99999999999999999999999999999",
             "0x.00000000000000008", "18446744073709551616.5"]
    for _ in range(100):
        if rng.random() < 0.3:
            digits = "0123456789abcdef"
            text = "0x" + "".join(rng.choice(digits) for _ in range(rng.randint(0, 16)))
            text += "." + "".join(rng.choice(digits) for _ in range(rng.randint(0, 30)))
        else:
            text = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 20)))
            text += "." + "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 40)))
        if rng.random() < 0.5:
            text = "-" + text
        texts.append(text)
    for text in texts:
        bits, used = from_text(text)
        lines.append("from_text %s %s %d" % (text.replace(" ", "_").replace("\t", "~"), hx(bits), used))
    with open("tests/data/fixed128_cases.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
