#!/usr/bin/env python3
# Writes simplify_path_cases.tsv: random POSIX-style paths made of names, ".", ".." and doubled
# slashes, with what Python's posixpath.normpath gives for them, the reference for
# String::simplify_path. Where the two conventions differ the expected text is adapted:
# normpath writes "." for an empty result where simplify_path gives an empty string. Paths that
# begin with two slashes are left out (simplify_path keeps them as a network-share root).
# "res://" rows take the same rest as a relative path: "res://" paths keep a leading "..".
# Run once; the output is committed as a fixture (fixed seed, so it is reproducible).
import posixpath
import random

rng = random.Random(20261218)
TOKENS = ["a", "b", "cd", ".", "..", "..", ".", ""]


def random_path():
    pieces = [rng.choice(TOKENS) for _ in range(rng.randint(1, 7))]
    path = "/".join(pieces)
    if rng.random() < 0.4:
        path = "/" + path
    if rng.random() < 0.2:
        path += "/"
    return path


def simplified(path):
    out = posixpath.normpath(path)
    return "" if out == "." else out


seen = set()
rows = []
while len(rows) < 600:
    path = random_path()
    if path.startswith("//") or path in seen:
        continue
    seen.add(path)
    rows.append((path, simplified(path)))
    if not path.startswith("/"):
        rows.append(("res://" + path, "res://" + simplified(path)))

with open("simplify_path_cases.tsv", "w", encoding="ascii") as f:
    f.write("# path\tposixpath.normpath (\".\" written as an empty text)\n")
    for path, out in rows:
        f.write("%s\t%s\n" % (path, out))
