#!/usr/bin/env python3
# Writes identifier_python_table.tsv: for every code point of the Basic Multilingual Plane,
# whether Python's Unicode database has it assigned, and Python's verdict on str.isidentifier
# for the character alone (may it start an identifier?) and after an "a" (may it continue one?).
# Runs of code points with the same three answers are written as one range.
# The String identifier tables come from a newer Unicode version than Python's database, so the
# test only compares code points assigned here; the header names the version.
# Run once; the output is committed as a fixture.
import unicodedata


def verdict(cp):
    ch = chr(cp)
    assigned = unicodedata.category(ch) != "Cn"
    return (int(assigned), int(ch.isidentifier()), int(("a" + ch).isidentifier()))


with open("identifier_python_table.tsv", "w", encoding="ascii") as f:
    f.write("# Unicode %s\n" % unicodedata.unidata_version)
    f.write("# first (hex)\tlast (hex)\tassigned\tstarts an identifier\tcontinues an identifier\n")
    first = 0
    current = verdict(0)
    for cp in range(1, 0x10000 + 1):
        v = verdict(cp) if cp < 0x10000 else None
        if v != current:
            f.write("%x\t%x\t%d\t%d\t%d\n" % ((first, cp - 1) + current))
            first = cp
            current = v
