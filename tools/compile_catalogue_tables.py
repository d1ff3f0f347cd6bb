#!/usr/bin/env python3
# Compiles a catalogue for the translation benchmark with the fixture generator's builder: reads
# "source<TAB>translation" lines (UTF-8) and writes three lines of integers, the slot table, the
# bucket table (both as signed 32-bit words) and the text bytes.
#
#   python3 tools/compile_catalogue_tables.py MESSAGES.tsv TABLES.txt

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_optimized_translation_fixture import build, signed  # noqa: E402


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        messages = [tuple(line.rstrip("\n").split("\t", 1)) for line in f if line.strip()]
    hash_table, bucket_table, strings = build(messages, 2 * len(messages) + 1)
    with open(sys.argv[2], "w") as out:
        out.write(" ".join(map(str, signed(hash_table))) + "\n")
        out.write(" ".join(map(str, signed(bucket_table))) + "\n")
        out.write(" ".join(map(str, strings)) + "\n")


if __name__ == "__main__":
    main()
