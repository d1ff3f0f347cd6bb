#!/usr/bin/env python3
"""Writes the expected values of the resource UID tests into tests/data/resource_uid/:
UID texts for random 63-bit ids, path-derived UID candidates (PCG32 seeded from text hashes and
an MD5 digest), scene unique ids after a seed, and "uid_cache.bin" fixtures.
Run from the repository root: python3 tools/gen_resource_uid_tables.py"""
import hashlib
import os
import random
import struct

OUT = os.path.join("tests", "data", "resource_uid")
DIGITS = "abcdefghijklmnopqrstuvwxy012345678"
MASK64 = (1 << 64) - 1
DEFAULT_INC = 1442695040888963407


class PCG32:
    """PCG32 (XSH-RR) with pcg32_srandom_r seeding: inc = (initseq << 1) | 1."""

    def __init__(self, seed, initseq):
        self.inc = ((initseq << 1) | 1) & MASK64
        self.state = 0
        self.next()
        self.state = (self.state + seed) & MASK64
        self.next()

    def next(self):
        old = self.state
        self.state = (old * 6364136223846793005 + self.inc) & MASK64
        xorshifted = (((old >> 18) ^ old) >> 27) & 0xFFFFFFFF
        rot = old >> 59
        return ((xorshifted >> rot) | (xorshifted << ((-rot) & 31))) & 0xFFFFFFFF


def id_to_text(v):
    if v < 0:
        return "uid://<invalid>"
    out = ""
    while True:
        out = DIGITS[v % 34] + out
        v //= 34
        if v == 0:
            break
    return "uid://" + out


def hash64(text):
    h = 5381
    for ch in text:
        h = (h * 33 + ord(ch)) & MASK64
    return h


def path_candidates(path, content, project, count):
    digest = hashlib.md5(content).hexdigest() if content is not None else ""
    seed = (hash64(path.lower()) * hash64(digest) * hash64(project)) & MASK64
    rng = PCG32(seed, DEFAULT_INC)
    result = []
    for _ in range(count):
        a = rng.next()
        b = rng.next()
        result.append(((b << 32) | a) & ((1 << 63) - 1))
    return result


def scene_ids(seed, count):
    rng = PCG32(seed, DEFAULT_INC)
    ids = []
    for _ in range(count):
        r = rng.next()
        s = ""
        for _ in range(5):
            c = r % 34
            s += chr(ord("a") + c) if c < 25 else chr(ord("0") + c - 25)
            r //= 34
        ids.append(s)
    return ids


def main():
    os.makedirs(OUT, exist_ok=True)
    rnd = random.Random(20)
    ids = [0, 1, 33, 34, 35, 34 * 34, (1 << 63) - 1] + [rnd.getrandbits(63) for _ in range(60)]
    with open(os.path.join(OUT, "id_text.txt"), "w") as f:
        for v in ids:
            f.write("%d %s\n" % (v, id_to_text(v)))

    sample = "data/resource_uid/sample.txt"
    content = open(os.path.join("tests", sample), "rb").read()
    with open(os.path.join(OUT, "path_ids.txt"), "w") as f:
        # path, then three successive candidates (project name empty).
        for path, data in [(sample, content), ("data/resource_uid/Missing_File.res", None), ("res://Scenes/Main.zscn", None)]:
            f.write("%s %s\n" % (path, " ".join(str(c) for c in path_candidates(path, data, "", 3))))

    with open(os.path.join(OUT, "scene_ids.txt"), "w") as f:
        for seed in [1, 42, 0xFFFFFFFF]:
            f.write("%d %s\n" % (seed, " ".join(scene_ids(seed, 6))))

    def entry(uid, path):
        raw = path.encode("utf-8")
        return struct.pack("<qI", uid, len(raw)) + raw

    entries = [(34, "res://a.png"), (123456789012345, "res://dir/b.zscn"), ((1 << 63) - 1, "res://ünïcødé/ç.zres")]
    valid = struct.pack("<I", len(entries)) + b"".join(entry(u, p) for u, p in entries)
    files = {
        "valid.bin": valid + b"trailing bytes are ignored",
        "empty.bin": struct.pack("<I", 0),
        "cut_short.bin": valid[:-3],
        "absurd_count.bin": struct.pack("<I", 0xFFFFFFFF),
        "absurd_count_after_one.bin": struct.pack("<I", 0xFFFFFFFF) + entry(7, "res://only.res"),
        "absurd_length.bin": struct.pack("<I", 2) + entry(7, "res://only.res") + struct.pack("<qI", 8, 0xFFFFFFFF) + b"xy",
        "no_count.bin": b"\x01\x00",
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
