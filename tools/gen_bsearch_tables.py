#!/usr/bin/env python3
# Writes the reference table for the Array sort and binary-search tests: generated arrays with
# their order under Python's sorted(), and insertion indices from bisect_left / bisect_right.
# Run from the repository root: python3 tools/gen_bsearch_tables.py > tests/data/variant/array_sort_search_cases.tsv
#
# One case per line, tab-separated:
#   sort     <kind> <elements> <sorted elements>
#   bsearch  <kind> <sorted elements> <value> <left index> <right index>
# <kind> is "int", "num" (ints and floats mixed; a token with a '.' is a float) or "str"
# (lowercase ASCII strings); elements are comma-separated, "-" for an empty array.

import bisect
import random

rng = random.Random(20261217)


def fmt(values):
    if not values:
        return "-"
    return ",".join(str(v) if not isinstance(v, float) else repr(v) for v in values)


def ints(n, lo, hi):
    return [rng.randint(lo, hi) for _ in range(n)]


def nums(n):
    # Floats are never whole, so no int and float of equal value appear (the sort is not stable,
    # and an int and a float of one value would be indistinguishable to the order).
    out = []
    for _ in range(n):
        if rng.random() < 0.5:
            out.append(rng.randint(-50, 50))
        else:
            out.append(rng.randint(-100, 100) + 0.5)
    return out


def strs(n):
    alphabet = "abcde"
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 4))) for _ in range(n)]


def main():
    lines = []
    sizes = [0, 1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 64, 100, 257, 1000]
    for n in sizes:
        lines.append(("sort", "int", ints(n, -1000, 1000)))
        lines.append(("sort", "int", ints(n, 0, 3)))  # many duplicates
        lines.append(("sort", "num", nums(n)))
        lines.append(("sort", "str", strs(n)))
    # Shapes that push quicksort towards its worst case.
    for n in [17, 100, 1000]:
        lines.append(("sort", "int", list(range(n))))
        lines.append(("sort", "int", list(range(n, 0, -1))))
        lines.append(("sort", "int", [7] * n))
        organ = list(range(n // 2)) + list(range(n // 2, 0, -1))
        lines.append(("sort", "int", organ))

    out = []
    for kind, typ, values in lines:
        out.append("\t".join([kind, typ, fmt(values), fmt(sorted(values))]))

    for n in [0, 1, 2, 5, 16, 17, 40]:
        for typ in ["int", "num", "str"]:
            if typ == "int":
                values = sorted(ints(n, 0, n // 2 + 1))
                queries = sorted(set(values + [-1, n + 5] + ints(3, -1, n + 2)))
            elif typ == "num":
                values = sorted(nums(n))
                queries = sorted(set(values + [-1000, 1000, 0.25, 3]))
            else:
                values = sorted(strs(n))
                queries = sorted(set(values + ["", "a", "zz", "c"]))
            for q in queries:
                out.append("\t".join(["bsearch", typ, fmt(values), fmt([q]),
                                      str(bisect.bisect_left(values, q)), str(bisect.bisect_right(values, q))]))
    print("\n".join(out))


if __name__ == "__main__":
    main()
