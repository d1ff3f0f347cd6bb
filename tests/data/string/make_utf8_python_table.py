#!/usr/bin/env python3
# Writes utf8_python_table.tsv: random valid UTF-8 byte strings and the code points Python 3's
# own decoder gives for them (the String decoder must produce exactly the same code points), then
# random byte soup with Python's verdict ("invalid" when its strict decoder rejects the bytes).
# Run once; the output is committed as a fixture (fixed seed, so it is reproducible).
import random

rng = random.Random(20261216)

# Ranges weighted towards the boundaries of each encoded length. No NUL (it ends the text for
# the String decoder) and no surrogates (not encodable).
RANGES = [
    (0x01, 0x7F), (0x80, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFF), (0x10000, 0x10FFFF),
    (0x7E, 0x81), (0x7FE, 0x801), (0xD7FE, 0xD7FF), (0xE000, 0xE001), (0xFFFC, 0x10001),
    (0x10FFFE, 0x10FFFF), (0x1F300, 0x1FAFF), (0x0400, 0x04FF), (0x4E00, 0x9FFF),
]


def random_code_point():
    lo, hi = rng.choice(RANGES)
    return rng.randint(lo, hi)


with open("utf8_python_table.tsv", "w", encoding="ascii") as out:
    out.write("# UTF-8 bytes (hex)\tcode points decoded by Python 3 (hex)\n")
    for _ in range(600):
        cps = [random_code_point() for _ in range(rng.randint(1, 40))]
        if cps[0] == 0xFEFF:
            cps[0] = 0xFEFE  # A leading byte-order mark is skipped by design; keep it out.
        data = "".join(chr(c) for c in cps).encode("utf-8")
        decoded = data.decode("utf-8", errors="strict")
        out.write(data.hex(" ") + "\t" + " ".join("%x" % ord(ch) for ch in decoded) + "\n")

    # Byte soup: lead and continuation bytes mixed at random, so that valid and invalid
    # sequences both occur. Python's strict verdict is recorded.
    BYTE_POOL = list(range(0x01, 0x80, 7)) + list(range(0x80, 0xC0)) + list(range(0xC0, 0x100))
    for _ in range(600):
        data = bytes(rng.choice(BYTE_POOL) for _ in range(rng.randint(1, 8)))
        if data.startswith(b"\xef\xbb\xbf"):
            continue
        try:
            decoded = data.decode("utf-8", errors="strict")
            out.write(data.hex(" ") + "\t" + " ".join("%x" % ord(ch) for ch in decoded) + "\n")
        except UnicodeDecodeError:
            out.write(data.hex(" ") + "\tinvalid\n")
