#!/usr/bin/env python3
"""Expected results of the PackedByteArray byte methods, computed by outside references: Python's
struct (little-endian fixed-width numbers, 'e' for half floats), codecs (UTF-8, UTF-16, UTF-32),
zlib, and the gzip, zstd and brotli programs. Writes tests/data/packed_byte_cases.txt, read by
tests/core/variant/test_variant_call_packed_bytes.cpp. Rows are '|'-separated; bytes in hex.

  decode|method|bytes|offset|expected     (expected: an integer, or a float as repr/hex-bits)
  encode|method|size|offset|value|bytes   (the array of `size` zero bytes after the write)
  half|value|bytes                        (encode_half: truncation toward zero, see below)
  text|method|bytes|code points           (code points in hex, '.'-separated; '-' for none)
  packed|mode|original|compressed         (compressed by the outside tool, decompressed by us)
  sort|type|elements|sorted               (Python's sorted(): unsigned bytes, signed ints, code points)
  bsearch|type|sorted elements|value|before|index   (Python's bisect_left / bisect_right)
Elements are ','-separated: integers and floats in decimal, strings as the hex of their UTF-8
("_" for the empty string).
"""

import bisect
import gzip as gzip_module
import os
import random
import struct
import subprocess
import zlib

ROOT = os.path.join(os.path.dirname(__file__), "..")
rng = random.Random(23)
rows = []

FORMATS = {
    "decode_u8": ("<B", 1), "decode_s8": ("<b", 1), "decode_u16": ("<H", 2), "decode_s16": ("<h", 2),
    "decode_u32": ("<I", 4), "decode_s32": ("<i", 4), "decode_u64": ("<Q", 8), "decode_s64": ("<q", 8),
    "decode_half": ("<e", 2), "decode_float": ("<f", 4), "decode_double": ("<d", 8),
}


def number_text(value):
    if isinstance(value, float):
        # The exact bits of the 64-bit float: NaN payloads and signed zeros compare exactly.
        return "f" + struct.pack("<d", value).hex()
    return str(value)


# Fixed-width readers over random arrays at every in-range offset and the first ones past it.
for _ in range(6):
    size = rng.randint(1, 12)
    data = bytes(rng.randrange(256) for _ in range(size))
    for method, (fmt, width) in FORMATS.items():
        for offset in range(0, size - width + 1):
            value = struct.unpack_from(fmt, data, offset)[0]
            if method == "decode_u64" and value >= 1 << 63:
                value -= 1 << 64  # the script integer is signed: the 64 bits read
            rows.append(f"decode|{method}|{data.hex()}|{offset}|{number_text(value)}")

# Every half: the whole binary16 range, read through struct's exact conversion.
for half in list(range(0, 0x10000, 401)) + [0x0001, 0x03FF, 0x0400, 0x3C00, 0x7BFF, 0x7C00, 0x7E00, 0x8000, 0xFC00, 0xFFFF]:
    data = struct.pack("<H", half)
    rows.append(f"decode|decode_half|{data.hex()}|0|{number_text(struct.unpack('<e', data)[0])}")

# Writers: the low bytes of the value, signed and unsigned alike.
INT_WRITERS = {"encode_u8": 1, "encode_s8": 1, "encode_u16": 2, "encode_s16": 2,
               "encode_u32": 4, "encode_s32": 4, "encode_u64": 8, "encode_s64": 8}
samples = [0, 1, -1, 255, 256, 300, -129, 65535, 65537, -2, 1 << 31, (1 << 32) + 5, -(1 << 63), (1 << 63) - 1]
for method, width in INT_WRITERS.items():
    for value in samples + [rng.randrange(-(1 << 63), 1 << 63) for _ in range(4)]:
        size = width + 2
        offset = rng.randint(0, size - width)
        out = bytearray(size)
        out[offset:offset + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
        rows.append(f"encode|{method}|{size}|{offset}|{value}|{out.hex()}")
for method, fmt in (("encode_float", "<f"), ("encode_double", "<d")):
    for value in [0.0, -0.0, 1.0, 0.1, -2.5, 3.4028234663852886e38, 1e-45, 1e300, float("inf")] + [rng.uniform(-1e6, 1e6) for _ in range(4)]:
        width = struct.calcsize(fmt)
        if fmt == "<f" and abs(value) > 3.4028235677973366e38 and value != float("inf"):
            continue
        out = bytearray(width + 1)
        struct.pack_into(fmt, out, 1, value)
        rows.append(f"encode|{method}|{width + 1}|1|{number_text(value)}|{out.hex()}")

# encode_half rounds to the nearest single, then truncates toward zero: the result is the half of
# largest magnitude not above the single's magnitude, with the single's sign; magnitudes below the
# smallest normal half give +0 and 65536 or more infinity. Computed by search over all halves.
finite_halves = sorted({struct.unpack("<e", struct.pack("<H", h))[0] for h in range(0x0400, 0x7C00)})


def truncated_half(value):
    single = struct.unpack("<f", struct.pack("<f", value))[0]
    magnitude = abs(single)
    if magnitude >= 65536.0:
        return struct.pack("<e", float("inf") if single > 0 else float("-inf"))
    if magnitude < 2.0 ** -14:
        return b"\x00\x00"
    best = max(h for h in finite_halves if h <= magnitude)
    return struct.pack("<e", best if single > 0 else -best)


for value in [1.0, -2.0, 70000.0, -70000.0, 65519.0, 65535.0, 65504.0, 1e-5, -1e-5, 1e-6, 2.0 ** -14, 0.1, 1.0 / 3.0] + \
        [rng.uniform(-70000, 70000) for _ in range(12)] + [rng.uniform(-1, 1) for _ in range(8)]:
    rows.append(f"half|{number_text(value)}|{truncated_half(value).hex()}")


# Text decoders, from Python's codecs. Texts hold no NUL (where the decoders stop) and no lone
# surrogates; they mix ASCII, Latin-1, the BMP beyond it and astral characters.
def random_text():
    pools = [(0x20, 0x7E), (0xA0, 0xFF), (0x100, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF)]
    chars = []
    for _ in range(rng.randint(1, 12)):
        lo, hi = rng.choice(pools)
        chars.append(chr(rng.randint(lo, hi)))
    return "".join(chars)


def points(text):
    return ".".join(f"{ord(c):x}" for c in text) or "-"


for _ in range(10):
    text = random_text()
    rows.append(f"text|get_string_from_utf8|{text.encode('utf-8').hex()}|{points(text)}")
    rows.append(f"text|get_string_from_utf8|efbbbf{text.encode('utf-8').hex()}|{points(text)}")
    rows.append(f"text|get_string_from_utf16|{text.encode('utf-16-le').hex()}|{points(text)}")
    rows.append(f"text|get_string_from_utf16|feff{text.encode('utf-16-be').hex()}|{points(text)}")
    rows.append(f"text|get_string_from_utf16|fffe{text.encode('utf-16-le').hex()}|{points(text)}")
    rows.append(f"text|get_string_from_wchar|{text.encode('utf-16-le').hex()}|{points(text)}")
    rows.append(f"text|get_string_from_utf32|{text.encode('utf-32-le').hex()}|{points(text)}")
    latin = bytes(rng.randrange(1, 256) for _ in range(rng.randint(1, 10)))
    rows.append(f"text|get_string_from_ascii|{latin.hex()}|{points(latin.decode('latin-1'))}")
    rows.append(f"text|hex_encode|{latin.hex()}|{points(latin.hex())}")


# Compressed by the outside tools; our decompression must give the original back.
def run(tool, data):
    return subprocess.run(tool, input=data, stdout=subprocess.PIPE, check=True).stdout


originals = [b"a", b"hello, world\n" * 7, bytes(rng.randrange(256) for _ in range(120)),
             bytes(rng.choice(b"abc") for _ in range(1200))]
for original in originals:
    rows.append(f"packed|1|{original.hex()}|{zlib.compress(original, 6).hex()}")
    rows.append(f"packed|3|{original.hex()}|{gzip_module.compress(original, 9, mtime=0).hex()}")
    rows.append(f"packed|3|{original.hex()}|{run(['gzip', '-c', '-n'], original).hex()}")
    rows.append(f"packed|2|{original.hex()}|{run(['zstd', '-q', '-c', '-19'], original).hex()}")
    rows.append(f"packed|4|{original.hex()}|{run(['brotli', '-c', '-q', '9'], original).hex()}")


# Sort and binary search of the packed arrays, by the element order of each type.
def element_text(type_name, value):
    if type_name == "PackedStringArray":
        return value.encode("utf-8").hex() or "_"
    return repr(value)


def joined(type_name, values):
    return ",".join(element_text(type_name, v) for v in values)


def random_elements(type_name, count):
    if type_name == "PackedByteArray":
        return [rng.randrange(256) for _ in range(count)]
    if type_name == "PackedInt32Array":
        return [rng.randrange(-(1 << 31), 1 << 31) if rng.random() < 0.5 else rng.randrange(-4, 5) for _ in range(count)]
    if type_name == "PackedInt64Array":
        return [rng.randrange(-(1 << 63), 1 << 63) if rng.random() < 0.5 else rng.randrange(-4, 5) for _ in range(count)]
    if type_name == "PackedFloat64Array":
        return [rng.choice([rng.uniform(-100, 100), float(rng.randrange(-3, 4)), 1e300, -1e-300]) for _ in range(count)]
    return [rng.choice(["", "a", "B", "ab", "b", "\u00e9", "\U0001F600", "a\u00e9", random_text()]) for _ in range(count)]


for type_name in ["PackedByteArray", "PackedInt32Array", "PackedInt64Array", "PackedFloat64Array", "PackedStringArray"]:
    for count in [0, 1, 2, 5, 16, 17, 40, 120]:
        values = random_elements(type_name, count)
        rows.append(f"sort|{type_name}|{joined(type_name, values)}|{joined(type_name, sorted(values))}")
        ordered = sorted(values)
        probes = (random_elements(type_name, 4) + ordered[:2] + ordered[-2:]) if count <= 17 else []
        if type_name == "PackedByteArray" and probes:
            probes += [300, -1, 256]  # the search narrows the value to its low 8 bits first
        for probe in probes:
            key = probe & 0xFF if type_name == "PackedByteArray" else probe
            rows.append(f"bsearch|{type_name}|{joined(type_name, ordered)}|{element_text(type_name, probe) if type_name == 'PackedStringArray' else repr(probe)}|1|{bisect.bisect_left(ordered, key)}")
            rows.append(f"bsearch|{type_name}|{joined(type_name, ordered)}|{element_text(type_name, probe) if type_name == 'PackedStringArray' else repr(probe)}|0|{bisect.bisect_right(ordered, key)}")

with open(os.path.join(ROOT, "tests", "data", "packed_byte_cases.txt"), "w", encoding="utf-8") as f:
    f.write("# Generated by tools/gen_packed_byte_cases.py (outside references: struct, codecs, zlib, gzip, zstd, brotli).\n")
    f.write("\n".join(rows) + "\n")
print(f"{len(rows)} rows")
