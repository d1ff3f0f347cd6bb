#!/usr/bin/env python3
# Writes uri_cases.tsv: texts and what Python's urllib.parse gives for them, the reference for the
# String percent-encoding. "encode" rows use quote(text, safe="") (only A-Z a-z 0-9 - . _ ~ kept,
# the same set as String::uri_encode; Python's default would also keep '/'); "file_decode" rows use
# unquote (String::uri_file_decode); "decode" rows use unquote_plus (String::uri_decode, '+' is a
# space). Decodes that Python's strict UTF-8 decoder rejects, and %00, are left out.
# Each field is the text as space-separated hexadecimal code points ("" for the empty text).
# Run once; the output is committed as a fixture (fixed seed, so it is reproducible).
import random
from urllib.parse import quote, unquote, unquote_plus

rng = random.Random(20261217)


def cps(text):
    return " ".join("%x" % ord(c) for c in text)


def random_char():
    ranges = [(0x20, 0x7E), (0x20, 0x7E), (0x01, 0x1F), (0x80, 0xFF), (0x100, 0x7FF),
              (0x800, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF)]
    lo, hi = rng.choice(ranges)
    return chr(rng.randint(lo, hi))


def random_percent_token():
    hexes = "0123456789abcdefABCDEF"
    kind = rng.randrange(9)
    if kind == 0:
        return "%"  # A lone percent sign.
    if kind == 1:
        return "%" + rng.choice(hexes)  # One digit only.
    if kind == 2:
        return "%" + rng.choice(hexes) + rng.choice("gGzZ%+ /")  # Second one not a digit.
    if kind == 3:
        return "%" + rng.choice("gGzZ%+ /") + rng.choice(hexes)  # First one not a digit.
    if kind == 4:
        return "+"
    if kind == 5:
        # A whole character percent-encoded, with random digit case.
        data = random_char().encode("utf-8")
        return "".join("%" + rng.choice(["%02x", "%02X"]) % b for b in data)
    if kind == 6:
        return "%2" + rng.choice("bB")  # An encoded plus sign.
    return random_char()


rows = []

# Every printable and control ASCII character alone, then random texts.
for c in range(1, 128):
    rows.append(("encode", chr(c), quote(chr(c), safe="")))
rows.append(("encode", "", ""))
for _ in range(300):
    text = "".join(random_char() for _ in range(rng.randint(1, 12)))
    rows.append(("encode", text, quote(text, safe="")))

decode_inputs = ["", "%", "%4", "100%", "%zz", "%4z", "%2f", "%2F", "%C3%A7", "a%20b%2Fc+d", "%G1", "%1G", "+", "%2B", "%%41"]
for _ in range(600):
    decode_inputs.append("".join(random_percent_token() for _ in range(rng.randint(1, 8))))

for text in decode_inputs:
    for op, fn in (("file_decode", unquote), ("decode", unquote_plus)):
        try:
            out = fn(text, errors="strict")
        except UnicodeDecodeError:
            continue
        if "\0" in out:
            continue
        rows.append((op, text, out))

with open("uri_cases.tsv", "w", encoding="ascii") as f:
    f.write("# operation\ttext (hex code points)\tPython's result (hex code points)\n")
    for op, text, out in rows:
        f.write("%s\t%s\t%s\n" % (op, cps(text), cps(out)))
