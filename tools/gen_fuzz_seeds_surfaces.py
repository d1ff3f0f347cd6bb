#!/usr/bin/python3
"""Writes the seed corpora of the mesh surface fuzz targets (tests/fuzz/corpus/surface_dictionary
and tests/fuzz/corpus/surface_arrays): a few structured inputs that reach the interesting paths
(every key present, current and older versions, compressed and 2D formats, blend shapes and levels
of detail) and some pseudo-random ones. The byte layouts are those the targets read.
"""
import os
import random
import struct

ROOT = os.path.join(os.path.dirname(__file__), "..", "tests", "fuzz", "corpus")


def write(name, index, payload):
    folder = os.path.join(ROOT, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed_%02d" % index), "wb") as out:
        out.write(payload)


def buffer(length, fill):
    return struct.pack("<H", length) + bytes((fill + i) % 256 for i in range(length))


def dictionary_seed(present, array_bits, flags, version, vertex_count, vertex_bytes, extra):
    out = struct.pack("<HHB", present, array_bits, flags)
    out += struct.pack("<I", 0) + struct.pack("<B", version)
    out += struct.pack("<b", 3)  # primitive
    out += buffer(vertex_bytes, 7)
    out += struct.pack("<B", 3) + struct.pack("<B", vertex_count)  # a small count
    out += struct.pack("<bbbBBB", -1, -1, -1, 2, 2, 2)
    return out + extra


def main():
    rng = random.Random(20204)
    seeds = [
        dictionary_seed(0x1F, 0x1, 0, 1, 4, 48, b""),
        dictionary_seed(0x1F, 0x7, 0, 1, 4, 80, b""),
        dictionary_seed(0x1F, 0x7, 0, 0, 4, 80, b""),  # older interleaved layout
        dictionary_seed(0x1F, 0x3, 4, 1, 4, 48, b""),  # compressed with normals
        dictionary_seed(0x1F, 0x1, 1, 1, 4, 32, b""),  # 2D
        dictionary_seed(0xFFF, 0x1FFF, 0xF, 1, 6, 200, bytes(rng.randrange(256) for _ in range(300))),
        dictionary_seed(0x1F | 0x800, 0x7, 0, 0, 4, 80, buffer(160, 3)),
    ]
    seeds += [bytes(rng.randrange(256) for _ in range(rng.randrange(16, 400))) for _ in range(5)]
    for i, seed in enumerate(seeds):
        write("surface_dictionary", i, seed)

    array_seeds = []
    # Positions only; positions and normals compressed; everything with 8 bones; 2D with UVs.
    array_seeds.append(bytes([4, 3, 1]) + bytes([1, 0x12]) + bytes(range(48)) + bytes(12 * 2) + bytes([0, 0, 0, 0, 0]))
    array_seeds.append(bytes([6, 3, 1]) + bytes([1, 0x12]) + bytes(range(72)) + bytes([1, 0x12]) + bytes(range(72)) + bytes(11 * 2) + bytes([1, 1, 0, 4, 0, 0]))
    array_seeds.append(bytes([3, 3, 1]) + bytes([1, 0x11]) + bytes(range(24)) + bytes(9 * 2) + bytes([1, 0x13]) + bytes(range(24)) + bytes([0, 0, 0, 1, 0, 0]))
    array_seeds += [bytes(rng.randrange(256) for _ in range(rng.randrange(8, 600))) for _ in range(6)]
    for i, seed in enumerate(array_seeds):
        write("surface_arrays", i, seed)


if __name__ == "__main__":
    main()
