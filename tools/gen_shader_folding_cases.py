#!/usr/bin/env python3
"""Writes tests/data/shader_language/folding_cases.txt: random constant-folding cases of the
shading language with their results from an independent model (wrapping 32-bit integers in
Python, 32-bit floats in numpy). Edge values (INT_MIN, -1, shift counts of 32 and more or
negative, -0.0, NaN, infinities) are drawn often.

Line format: op type_a count_a words_a... type_b count_b words_b... result_type, then the result
words (hex) or "error" for a division or modulo by zero. Booleans are written as 0 or 1.
"""
import os
import random
import struct

import numpy as np

# Operator and data type codes of the language.
OP = dict(EQ=0, NE=1, LT=2, LE=3, GT=4, GE=5, ADD=10, SUB=11, MUL=12, DIV=13, MOD=14, SHL=15, SHR=16,
          AND=28, OR=29, XOR=30)
BOOL, INT, UINT, FLOAT = 1, 5, 9, 13
INT_EDGES = [0, 1, -1, 2, -2, 31, 32, 33, 64, -31, -32, -33, 2147483647, -2147483648, 7, -7, 255]
FLOAT_EDGES = [0.0, -0.0, 1.0, -1.0, 0.5, 3.0, float("inf"), float("-inf"), float("nan"), 1e30, -1e-30, 16777217.0]


def vector_type(scalar, count):
    return scalar if count == 1 else scalar + count - 1


def f32_word(value):
    return struct.unpack("<I", np.float32(value).tobytes())[0]


def word_f32(word):
    return np.frombuffer(struct.pack("<I", word), dtype=np.float32)[0]


def s32(word):
    return word - (1 << 32) if word & 0x80000000 else word


def random_word(scalar):
    if scalar == FLOAT:
        value = random.choice(FLOAT_EDGES) if random.random() < 0.4 else random.uniform(-1000, 1000)
        return f32_word(value)
    if random.random() < 0.5:
        return random.choice(INT_EDGES) & 0xFFFFFFFF
    return random.getrandbits(32) if random.random() < 0.5 else random.randint(-100, 100) & 0xFFFFFFFF


def scalar_op(op, a, b, scalar):
    """One component; returns a word, or None for a division or modulo by zero."""
    if scalar == FLOAT:
        x, y = word_f32(a), word_f32(b)
        with np.errstate(all="ignore"):
            if op in (OP["LT"], OP["LE"], OP["GT"], OP["GE"]):
                return int({OP["LT"]: x < y, OP["LE"]: x <= y, OP["GT"]: x > y, OP["GE"]: x >= y}[op])
            result = {OP["ADD"]: x + y, OP["SUB"]: x - y, OP["MUL"]: x * y, OP["DIV"]: x / y}[op]
        return f32_word(result)
    signed = scalar == INT
    x, y = (s32(a), s32(b)) if signed else (a, b)
    if op in (OP["LT"], OP["LE"], OP["GT"], OP["GE"]):
        return int({OP["LT"]: x < y, OP["LE"]: x <= y, OP["GT"]: x > y, OP["GE"]: x >= y}[op])
    if op == OP["ADD"]:
        return (a + b) & 0xFFFFFFFF
    if op == OP["SUB"]:
        return (a - b) & 0xFFFFFFFF
    if op == OP["MUL"]:
        return (a * b) & 0xFFFFFFFF
    if op in (OP["DIV"], OP["MOD"]):
        if y == 0:
            return None
        if signed:
            quotient = abs(x) // abs(y) * (1 if (x < 0) == (y < 0) else -1)  # toward zero
            result = quotient if op == OP["DIV"] else x - quotient * y
        else:
            result = x // y if op == OP["DIV"] else x % y
        return result & 0xFFFFFFFF
    count = b & 31
    if op == OP["SHL"]:
        return (a << count) & 0xFFFFFFFF
    if op == OP["SHR"]:
        return ((x >> count) if signed else (a >> count)) & 0xFFFFFFFF
    return {OP["AND"]: a & b, OP["OR"]: a | b, OP["XOR"]: a ^ b}[op]


def make_case():
    scalar = random.choice([INT, UINT, FLOAT])
    float_ops = ["ADD", "SUB", "MUL", "DIV", "LT", "LE", "GT", "GE", "EQ", "NE"]
    int_ops = float_ops + ["MOD", "SHL", "SHR", "AND", "OR", "XOR"]
    name = random.choice(float_ops if scalar == FLOAT else int_ops)
    op = OP[name]
    if name in ("LT", "LE", "GT", "GE"):
        count_a = count_b = 1
    elif name in ("EQ", "NE"):
        count_a = count_b = random.randint(1, 4)
    else:
        count = random.randint(1, 4)
        count_a, count_b = random.choice([(count, count), (count, 1), (1, count)])
    a = [random_word(scalar) for _ in range(count_a)]
    b = [random_word(scalar) for _ in range(count_b)]
    type_a, type_b = vector_type(scalar, count_a), vector_type(scalar, count_b)
    if name in ("EQ", "NE"):
        if scalar == FLOAT:
            equal = all(word_f32(x) == word_f32(y) for x, y in zip(a, b))
        else:
            equal = a == b
        results = [int(equal == (name == "EQ"))]
        result_type = BOOL
    else:
        count = max(count_a, count_b)
        result_type = BOOL if name in ("LT", "LE", "GT", "GE") else vector_type(scalar, count)
        results = []
        for i in range(count):
            word = scalar_op(op, a[min(i, count_a - 1)], b[min(i, count_b - 1)], scalar)
            if word is None:
                results = None
                break
            results.append(word)
    words = lambda values: " ".join("%x" % w for w in values)
    expected = "error" if results is None else words(results)
    return "%d %d %d %s %d %d %s %d %s" % (op, type_a, count_a, words(a), type_b, count_b, words(b), result_type, expected)


def main():
    random.seed(20261217)
    out = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "shader_language", "folding_cases.txt")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write("# Written by tools/gen_shader_folding_cases.py; do not edit.\n")
        for _ in range(3000):
            f.write(make_case().replace("  ", " ") + "\n")


if __name__ == "__main__":
    main()
