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

# A block-compressed file ("ZCPF", deflate, 4,096-byte blocks) built by hand with Python's zlib:
# magic, mode, block size, total, N block sizes, the blocks, the magic again.
import struct
block = 4096
blocks = [zlib.compress(plain[i:i + block], 6) for i in range(0, len(plain) // block * block, block)]
blocks.append(zlib.compress(plain[len(plain) // block * block:], 6))
header = b"ZCPF" + struct.pack("<III", 1, block, len(plain)) + b"".join(struct.pack("<I", len(b)) for b in blocks)
write("plain.zcpf", header + b"".join(blocks) + b"ZCPF")

# An encrypted file ("QZEC") made with the openssl program: AES-256-CFB over the zero-padded
# plain data, key and IV fixed here, MD5 of the plain data in front.
import hashlib
key = bytes(range(32))
iv = bytes(range(100, 116))
short = plain[:1000]
padded = short + b"\0" * ((16 - len(short) % 16) % 16)
cipher = subprocess.run(["openssl", "enc", "-aes-256-cfb", "-nopad", "-K", key.hex(), "-iv", iv.hex()], input=padded, check=True, stdout=subprocess.PIPE).stdout
write("short.qzec", struct.pack("<I", 0x43455A51) + hashlib.md5(short).digest() + struct.pack("<Q", len(short)) + iv + cipher)
