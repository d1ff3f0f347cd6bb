#!/usr/bin/env python3
"""Expected values for the FileAccess checks, from Python's own modules.

- tests/data/core/io/csv_cases.txt: random records and the CSV line Python's csv.writer makes of
  them (QUOTE_MINIMAL, "\\n" line ends, "," or ";" delimiter). Each case is three lines: "D" and the
  delimiter, "F" and the fields as hexadecimal UTF-8 separated by spaces, "T" and the line's
  UTF-8 bytes in hexadecimal. Fields hold no carriage return, and no record is one empty field:
  there Python quotes and the engine does not.
(The half-float table the get_half check reads is tests/data/image/half_to_float.bin, made by
tools/gen_image_tables.py.)
"""
import csv
import io
import os
import random

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "core", "io")


def csv_cases():
    rng = random.Random(20261217)
    pieces = ["a", "bc", ",", ";", '"', "\n", " ", "caf\u00e9", "\u20ac", "x y", "''", ""]
    out = []
    for _ in range(400):
        delim = rng.choice([",", ";"])
        count = rng.randint(1, 5)
        fields = ["".join(rng.choice(pieces) for _ in range(rng.randint(0, 4))) for _ in range(count)]
        if fields == [""]:
            fields = ["empty"]
        buffer = io.StringIO()
        csv.writer(buffer, delimiter=delim, lineterminator="\n", quoting=csv.QUOTE_MINIMAL).writerow(fields)
        text = buffer.getvalue()
        out.append("D " + delim)
        out.append("F " + " ".join(f.encode("utf-8").hex() or "-" for f in fields))
        out.append("T " + text.encode("utf-8").hex())
    return "\n".join(out) + "\n"


def main():
    os.makedirs(ROOT, exist_ok=True)
    with open(os.path.join(ROOT, "csv_cases.txt"), "w", encoding="ascii") as f:
        f.write(csv_cases())


if __name__ == "__main__":
    main()
