#!/usr/bin/env python3
"""Writes the compression fixtures in tests/data/compression/ with outside references.

plain.bin: a deterministic mix of text and pseudo-random bytes (about 70 KB, so several 16 KB
growth steps of dynamic decompression). Its compressed forms come from Python's zlib and gzip,
the zstd program and the brotli program (Debian packages zstd and brotli).
Run from the repository root: python3 tools/gen_compression_fixtures.py
"""
import gzip
import os
import random
import subprocess
import zlib

out = os.path.join("tests", "data", "compression")
os.makedirs(out, exist_ok=True)

rng = random.Random(19)
parts = []
for i in range(600):
    parts.append(("line %d: the quick brown fox jumps over the lazy dog\n" % i).encode())
    if i % 50 == 0:
        parts.append(bytes(rng.getrandbits(8) for _ in range(1000)))
plain = b"".join(parts)

def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

write("plain.bin", plain)
write("plain.zlib", zlib.compress(plain, 6))
write("plain.gz", gzip.compress(plain, 6, mtime=0))
write("plain.zst", subprocess.run(["zstd", "-q", "-c", "-19"], input=plain, check=True, stdout=subprocess.PIPE).stdout)
write("plain.br", subprocess.run(["brotli", "-c", "-q", "9"], input=plain, check=True, stdout=subprocess.PIPE).stdout)
