#!/usr/bin/env python3
"""Writes the seed corpora of the file and codec fuzz targets in tests/fuzz/corpus/.

Streams come from Python's zlib/gzip and the zstd, brotli and openssl programs; the container
layouts (block-compressed files, encrypted files, remote file-system replies) are packed here
from their documented formats. Run from the repository root.
"""
import gzip
import hashlib
import os
import struct
import subprocess
import zlib

root = os.path.join("tests", "fuzz", "corpus")
text = b"".join(b"seed line %d of the fuzz corpus, repeated words words words\n" % i for i in range(40))


def write(name, seed, data):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, seed), "wb") as f:
        f.write(data)


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, check=True, stdout=subprocess.PIPE).stdout


def brotli(data):
    return subprocess.run(["brotli", "-c"], input=data, check=True, stdout=subprocess.PIPE).stdout


# A hand-made FastLZ level-1 stream: literal "abc", a 5-byte match at distance 3, literal "Z".
fastlz = bytes([0x02, ord("a"), ord("b"), ord("c"), 3 << 5, 0x02, 0x00, ord("Z")])

# Compression modes: mode byte, 16-bit capacity, stream.
cap = struct.pack("<H", len(text))
write("compression_decompress", "fastlz", bytes([0]) + struct.pack("<H", 9) + fastlz)
write("compression_decompress", "deflate", bytes([1]) + cap + zlib.compress(text))
write("compression_decompress", "zstd", bytes([2]) + cap + zstd(text))
write("compression_decompress", "gzip", bytes([3]) + cap + gzip.compress(text, mtime=0))
write("compression_decompress", "brotli", bytes([4]) + cap + brotli(text))

# Gzip stream peer: wrapper byte (0 gzip, 1 zlib), then the stream.
write("stream_peer_gzip", "gzip", bytes([0]) + gzip.compress(text, mtime=0))
write("stream_peer_gzip", "zlib", bytes([1]) + zlib.compress(text))


def compressed_file(mode, block, data, compress):
    blocks = [compress(data[i:i + block]) for i in range(0, len(data) // block * block, block)]
    blocks.append(compress(data[len(data) // block * block:]))
    header = b"ZCPF" + struct.pack("<III", mode, block, len(data)) + b"".join(struct.pack("<I", len(b)) for b in blocks)
    return header + b"".join(blocks) + b"ZCPF"


write("file_access_compressed", "deflate", compressed_file(1, 256, text[:1000], zlib.compress))
write("file_access_compressed", "gzip", compressed_file(3, 512, text[:1200], lambda d: gzip.compress(d, mtime=0)))
write("file_access_compressed", "zstd", compressed_file(2, 1024, text, zstd))
write("file_access_compressed", "empty", compressed_file(1, 4096, b"", zlib.compress))

key = bytes(range(32))
iv = bytes(range(16))
for name, plain in (("short", text[:100]), ("empty", b"")):
    padded = plain + b"\0" * ((16 - len(plain) % 16) % 16)
    cipher = subprocess.run(["openssl", "enc", "-aes-256-cfb", "-nopad", "-K", key.hex(), "-iv", iv.hex()], input=padded, check=True, stdout=subprocess.PIPE).stdout if padded else b""
    body = hashlib.md5(plain).digest() + struct.pack("<Q", len(plain)) + iv + cipher
    write("file_access_encrypted", name + "_magic", struct.pack("<I", 0x43455A51) + body)
    write("file_access_encrypted", name + "_plain", body)


def reply(entries):
    out = struct.pack("<I", len(entries))
    for path, time, _content in entries:
        raw = path.encode()
        out += struct.pack("<I", len(raw)) + raw + struct.pack("<Q", time)
    for _path, time, content in entries:
        if time:
            out += struct.pack("<Q", len(content)) + content
    return out


write("remote_filesystem_reply", "files", reply([("a.txt", 5, b"hello"), ("dir/b.bin", 9, bytes(300)), ("old.txt", 0, b"")]))
write("remote_filesystem_reply", "bad_path", reply([("../x", 1, b"x")]))
write("remote_filesystem_reply", "cut", reply([("a.txt", 5, b"hello world")])[:-4])
