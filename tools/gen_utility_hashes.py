#!/usr/bin/env python3
"""Adds the signature hash column to tests/data/core/variant/utility_signatures.tsv.

The hash feeds 32-bit words through the MurmurHash3 body step starting from the seed 0x07F07C65:
is_vararg, returns_value, return_type (only when a value is returned), argcount, then the type of
each argument; then the MurmurHash3 finaliser. Computed here independently of the engine, so the
test compares the engine's hashes with this reference.

Usage: tools/gen_utility_hashes.py  (rewrites the file in place; idempotent)
"""
import os
import sys

# The MurmurHash3 block step and finaliser, written once for the tools.
sys.path.insert(0, os.path.dirname(__file__))
from builtin_method_hash import fmix, step  # noqa: E402


def signature_hash(vararg, returns, return_type, argcount, arg_types):
    h = 0x07F07C65
    h = step(vararg, h)
    h = step(returns, h)
    if returns:
        h = step(return_type, h)
    h = step(argcount, h)
    for t in arg_types:
        h = step(t, h)
    return fmix(h)


def main():
    path = os.path.join(os.path.dirname(__file__), '..', 'tests', 'data', 'core', 'variant', 'utility_signatures.tsv')
    lines = open(path).read().splitlines()
    header = lines[0].split('\t')
    if header[-1] == 'hash':
        header = header[:-1]
        lines = [l.rsplit('\t', 1)[0] for l in lines]
    out = ['\t'.join(header + ['hash'])]
    for line in lines[1:]:
        f = line.split('\t')
        types = [int(t) for t in f[8].split(',')] if f[8] else []
        out.append(line + '\t' + str(signature_hash(int(f[3]), int(f[4]), int(f[5]), int(f[6]), types)))
    open(path, 'w').write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
