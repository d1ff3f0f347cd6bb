#!/usr/bin/env python3
"""An independent encoder of the engine's binary value encoding, written from its format tables
with Python's struct module, and the generator of the byte fixtures that the encode_variant and
decode_variant tests compare against (tests/data/core/io/marshalls_encoding.tsv), with the seed
corpora of the decode_variant and packed_data_container fuzz targets (tests/fuzz/corpus/).

Values are tuples (type name, payload...), see encode(). Other generators import this module
(tools/make_qzscript_stream_fixtures.py writes token-stream constants with it).

Run from the repository root: python3 tools/variant_encoder.py
"""
import math
import os
import struct

TYPE_CODES = {
    "nil": 0, "bool": 1, "int": 2, "float": 3, "string": 4, "vector2": 5, "vector2i": 6,
    "rect2": 7, "rect2i": 8, "vector3": 9, "vector3i": 10, "transform2d": 11, "vector4": 12,
    "vector4i": 13, "plane": 14, "quaternion": 15, "aabb": 16, "basis": 17, "transform3d": 18,
    "projection": 19, "color": 20, "string_name": 21, "node_path": 22, "rid": 23, "object": 24,
    "callable": 25, "signal": 26, "dictionary": 27, "array": 28, "packed_byte_array": 29,
    "packed_int32_array": 30, "packed_int64_array": 31, "packed_float32_array": 32,
    "packed_float64_array": 33, "packed_string_array": 34, "packed_vector2_array": 35,
    "packed_vector3_array": 36, "packed_color_array": 37, "packed_vector4_array": 38,
}
FLAG_64 = 1 << 16
FLAG_OBJECT_AS_ID = 1 << 16
KIND_NONE, KIND_BUILTIN, KIND_CLASS_NAME, KIND_SCRIPT = 0, 1, 2, 3

# Number of real components of the real-valued types (written as f32 by the engine).
REAL_COUNTS = {
    "vector2": 2, "rect2": 4, "vector3": 3, "transform2d": 6, "vector4": 4, "plane": 4,
    "quaternion": 4, "aabb": 6, "basis": 9, "transform3d": 12, "projection": 16,
}
INT_COUNTS = {"vector2i": 2, "rect2i": 4, "vector3i": 3, "vector4i": 4}


def fill(n):
    return b"\0" * ((4 - n % 4) % 4)


def enc_string(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data + fill(len(data))


def float_fits_32(x):
    if math.isnan(x):
        return False
    if math.isinf(x):
        return True
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0] == x
    except OverflowError:
        return False


def enc_container_type(desc):
    """desc: None (untyped), ("builtin", type name), ("class", name) or ("script", path)."""
    if desc is None:
        return KIND_NONE, b""
    kind, what = desc
    if kind == "builtin":
        return KIND_BUILTIN, struct.pack("<I", TYPE_CODES[what])
    if kind == "class":
        return KIND_CLASS_NAME, enc_string(what)
    return KIND_SCRIPT, enc_string(what)


def encode(value):
    """The bytes of one value. value[0] is the type name; the payload follows:
    ("nil",) ("bool", b) ("int", n) ("float", x) ("string", s) ("string_name", s)
    (real-valued type, [components]) (integer vector type, [components]) ("color", [r, g, b, a])
    ("node_path", names, subnames, absolute) ("rid", id) ("object_id", id) ("callable",)
    ("signal", name, object id) ("array", element descriptor, [values])
    ("dictionary", key descriptor, value descriptor, [(key, value)])
    ("packed_*", [elements])."""
    kind = value[0]
    if kind == "object_id":
        return struct.pack("<IQ", TYPE_CODES["object"] | FLAG_OBJECT_AS_ID, value[1])
    code = TYPE_CODES[kind]
    if kind in ("nil", "callable"):
        return struct.pack("<I", code)
    if kind == "bool":
        return struct.pack("<II", code, 1 if value[1] else 0)
    if kind == "int":
        n = value[1]
        if -2**31 <= n < 2**31:
            return struct.pack("<Ii", code, n)
        return struct.pack("<Iq", code | FLAG_64, n)
    if kind == "float":
        x = value[1]
        if float_fits_32(x):
            return struct.pack("<If", code, x)
        return struct.pack("<Id", code | FLAG_64, x)
    if kind in ("string", "string_name"):
        return struct.pack("<I", code) + enc_string(value[1])
    if kind in REAL_COUNTS:
        comps = value[1]
        assert len(comps) == REAL_COUNTS[kind]
        return struct.pack("<I", code) + struct.pack("<%df" % len(comps), *comps)
    if kind in INT_COUNTS:
        comps = value[1]
        assert len(comps) == INT_COUNTS[kind]
        return struct.pack("<I", code) + struct.pack("<%di" % len(comps), *comps)
    if kind == "color":
        return struct.pack("<I4f", code, *value[1])
    if kind == "node_path":
        names, subnames, absolute = value[1], value[2], value[3]
        out = struct.pack("<IIII", code, len(names) | 0x80000000, len(subnames), 1 if absolute else 0)
        return out + b"".join(enc_string(s) for s in names + subnames)
    if kind == "rid":
        return struct.pack("<IQ", code, value[1])
    if kind == "signal":
        return struct.pack("<I", code) + enc_string(value[1]) + struct.pack("<Q", value[2])
    if kind == "array":
        k, desc = enc_container_type(value[1])
        out = struct.pack("<I", code | (k << 16)) + desc + struct.pack("<I", len(value[2]))
        return out + b"".join(encode(v) for v in value[2])
    if kind == "dictionary":
        kk, kdesc = enc_container_type(value[1])
        vk, vdesc = enc_container_type(value[2])
        out = struct.pack("<I", code | (kk << 16) | (vk << 18)) + kdesc + vdesc + struct.pack("<I", len(value[3]))
        return out + b"".join(encode(k) + encode(v) for k, v in value[3])
    elements = value[1]
    out = struct.pack("<II", code, len(elements))
    if kind == "packed_byte_array":
        return out + bytes(elements) + fill(len(elements))
    if kind == "packed_int32_array":
        return out + struct.pack("<%di" % len(elements), *elements)
    if kind == "packed_int64_array":
        return out + struct.pack("<%dq" % len(elements), *elements)
    if kind == "packed_float32_array":
        return out + struct.pack("<%df" % len(elements), *elements)
    if kind == "packed_float64_array":
        return out + struct.pack("<%dd" % len(elements), *elements)
    if kind == "packed_string_array":
        for s in elements:
            data = s.encode("utf-8") + b"\0"
            out += struct.pack("<I", len(data)) + data + fill(len(data))
        return out
    per = {"packed_vector2_array": 2, "packed_vector3_array": 3, "packed_color_array": 4, "packed_vector4_array": 4}[kind]
    flat = [c for e in elements for c in e]
    assert len(flat) == per * len(elements)
    return out + struct.pack("<%df" % len(flat), *flat)


# Values whose encoding the engine must produce exactly, and read back to the same value. The C++
# test builds the same value for each name (tests/core/io/test_marshalls.cpp).
ROUND_TRIP = [
    ("nil", ("nil",)),
    ("bool_true", ("bool", True)),
    ("bool_false", ("bool", False)),
    ("int_1", ("int", 1)),
    ("int_min32", ("int", -2**31)),
    ("int_2p31", ("int", 2**31)),
    ("int_minus_2p40", ("int", -2**40)),
    ("float_half", ("float", 0.5)),
    ("float_tenth", ("float", 0.1)),
    ("float_inf", ("float", math.inf)),
    ("float_nan", ("float", math.nan)),
    ("float_1e300", ("float", 1e300)),
    ("string_abc", ("string", "abc")),
    ("string_empty", ("string", "")),
    ("string_four", ("string", "four")),
    ("string_utf8", ("string", "h\u00e9llo \u20ac \U0001F600")),
    ("vector2", ("vector2", [1.5, -2.25])),
    ("vector2i", ("vector2i", [1, -2])),
    ("rect2", ("rect2", [1.0, 2.0, 3.5, 4.5])),
    ("rect2i", ("rect2i", [-1, 2, 30, 40])),
    ("vector3", ("vector3", [0.25, -8.0, 1024.5])),
    ("vector3i", ("vector3i", [7, -8, 2147483647])),
    ("transform2d", ("transform2d", [1.0, 0.5, -0.5, 1.0, 10.0, -20.0])),
    ("vector4", ("vector4", [1.0, 2.0, 3.0, 4.0])),
    ("vector4i", ("vector4i", [1, 2, 3, -2147483648])),
    ("plane", ("plane", [0.0, 1.0, 0.0, 5.5])),
    ("quaternion", ("quaternion", [0.5, 0.5, 0.5, 0.5])),
    ("aabb", ("aabb", [-1.0, -2.0, -3.0, 2.0, 4.0, 6.0])),
    ("basis", ("basis", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0])),
    ("transform3d", ("transform3d", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0])),
    ("projection", ("projection", [float(i) for i in range(1, 17)])),
    ("color", ("color", [0.25, 0.5, 0.75, 1.0])),
    ("string_name", ("string_name", "node_name")),
    ("node_path_absolute", ("node_path", ["root", "Player"], ["position", "x"], True)),
    ("node_path_relative", ("node_path", ["a", "b"], [], False)),
    ("rid", ("rid", 0x123456789A)),
    ("callable", ("callable",)),
    ("signal", ("signal", "changed", 0)),
    ("dictionary", ("dictionary", None, None, [(("string", "a"), ("int", 1)), (("int", 2), ("string", "b"))])),
    ("dictionary_typed", ("dictionary", ("builtin", "string"), ("builtin", "int"), [(("string", "x"), ("int", 10)), (("string", "y"), ("int", 20))])),
    ("dictionary_empty", ("dictionary", None, None, [])),
    ("array", ("array", None, [("int", 1), ("string", "x"), ("nil",), ("float", 0.1)])),
    ("array_typed_int", ("array", ("builtin", "int"), [("int", 1), ("int", 2)])),
    ("array_nested", ("array", None, [("array", None, [("array", None, [])]), ("dictionary", None, None, [(("nil",), ("bool", True))])])),
    ("array_typed_object_as_id", ("array", ("class", "EncodedObjectAsID"), [])),
    ("packed_byte_array", ("packed_byte_array", [1, 2, 3, 4, 5])),
    ("packed_byte_array_empty", ("packed_byte_array", [])),
    ("packed_int32_array", ("packed_int32_array", [1, -1, 2147483647])),
    ("packed_int64_array", ("packed_int64_array", [1, -1, 2**62])),
    ("packed_float32_array", ("packed_float32_array", [0.5, -1.25])),
    ("packed_float64_array", ("packed_float64_array", [0.1, -1e300])),
    ("packed_string_array", ("packed_string_array", ["abc", "", "four", "\u00e9t\u00e9"])),
    ("packed_vector2_array", ("packed_vector2_array", [(1.0, 2.0), (-0.5, 0.25)])),
    ("packed_vector3_array", ("packed_vector3_array", [(1.0, 2.0, 3.0)])),
    ("packed_color_array", ("packed_color_array", [(1.0, 0.0, 0.0, 1.0), (0.0, 0.5, 1.0, 0.25)])),
    ("packed_vector4_array", ("packed_vector4_array", [(1.0, 2.0, 3.0, 4.0)])),
]


def u32(*words):
    return struct.pack("<%dI" % len(words), *words)


# Inputs that the engine's writer never produces but its reader accepts: (name, bytes, the
# canonical encoding of the value read, bytes the reader reports as used).
def decode_only():
    cases = []
    # Real-valued types with the 64-bit flag: doubles narrowed to f32.
    wide = u32(5 | FLAG_64) + struct.pack("<dd", 1.5, -2.25)
    cases.append(("vector2_wide", wide, encode(("vector2", [1.5, -2.25])), len(wide)))
    wide = u32(36 | FLAG_64, 1) + struct.pack("<ddd", 1.0, 2.0, 3.0)
    cases.append(("packed_vector3_array_wide", wide, encode(("packed_vector3_array", [(1.0, 2.0, 3.0)])), len(wide)))
    # Any non-zero word is true.
    cases.append(("bool_seven", u32(1, 7), encode(("bool", True)), 8))
    # Header bits above the type code mean nothing for other types.
    data = u32(4 | FLAG_64) + enc_string("abc")
    cases.append(("string_flag_ignored", data, encode(("string", "abc")), len(data)))
    # A node path whose flags announce one extra subname.
    data = u32(22, 1 | 0x80000000, 0, 2) + enc_string("a") + enc_string("extra")
    cases.append(("node_path_extra_subname", data, encode(("node_path", ["a"], ["extra"], False)), len(data)))
    # Negative string-array count: empty, 8 bytes used.
    cases.append(("packed_string_array_negative", u32(34, 0xFFFFFFFF), encode(("packed_string_array", [])), 8))
    # A key repeated in the stream: the later value wins, fewer entries than the count.
    data = u32(27, 2) + encode(("int", 1)) + encode(("string", "first")) + encode(("int", 1)) + encode(("string", "second"))
    cases.append(("dictionary_repeated_key", data, encode(("dictionary", None, None, [(("int", 1), ("string", "second"))])), len(data)))
    # Container counts are read with bit 31 cleared.
    data = u32(28, 0x80000001) + encode(("int", 9))
    cases.append(("array_count_bit31", data, encode(("array", None, [("int", 9)])), len(data)))
    # A byte array whose fill is missing from the input: 16 bytes reported from 13 given.
    data = u32(29, 5) + bytes([1, 2, 3, 4, 5])
    cases.append(("packed_byte_array_no_fill", data, encode(("packed_byte_array", [1, 2, 3, 4, 5])), 16))
    # A leading byte-order mark is dropped from a string.
    data = u32(4, 6) + b"\xef\xbb\xbfabc" + fill(6)
    cases.append(("string_bom", data, encode(("string", "abc")), len(data)))
    # A zero byte inside the counted bytes ends the text.
    data = u32(4, 4) + b"ab\0c"
    cases.append(("string_inner_zero", data, encode(("string", "ab")), len(data)))
    # An object id of 0 reads as a null object, which goes out again as nil.
    data = encode(("object_id", 0))
    cases.append(("object_id_zero", data, encode(("nil",)), 12))
    # Bytes after the value are not read.
    data = encode(("int", 5)) + b"\xff\xff\xff\xff"
    cases.append(("trailing_bytes_ignored", data, encode(("int", 5)), 8))
    # A wide float that a f32 holds exactly is re-encoded narrow.
    data = u32(3 | FLAG_64) + struct.pack("<d", 0.5)
    cases.append(("float_wide_exact", data, encode(("float", 0.5)), 12))
    # A narrow int with the flag set is read as i64.
    data = u32(2 | FLAG_64) + struct.pack("<q", 7)
    cases.append(("int_wide_small", data, encode(("int", 7)), 12))
    return cases


def pack_container(value, out):
    """A packed data container buffer for nested ("array", [..]) and ("dictionary", [(k, v)])
    values (other values are value records). Dictionary hashes are not the engine's: seeds only."""
    pos = len(out)
    if value[0] == "array":
        out += struct.pack("<II", 0xFFFFFFFE, len(value[1])) + b"\0" * (4 * len(value[1]))
        for i, element in enumerate(value[1]):
            out[pos + 8 + 4 * i:pos + 12 + 4 * i] = struct.pack("<I", pack_container(element, out))
    elif value[0] == "dictionary":
        out += struct.pack("<II", 0xFFFFFFFF, len(value[1])) + b"\0" * (12 * len(value[1]))
        for i, (k, v) in enumerate(value[1]):
            koff = pack_container(k, out)
            voff = pack_container(v, out)
            out[pos + 8 + 12 * i:pos + 20 + 12 * i] = struct.pack("<III", i * 1000, koff, voff)
    else:
        out += encode(value)
    return pos


def write_corpora():
    corpus = os.path.join("tests", "fuzz", "corpus", "decode_variant")
    os.makedirs(corpus, exist_ok=True)
    for name, value in ROUND_TRIP:
        with open(os.path.join(corpus, name + ".bin"), "wb") as f:
            f.write(encode(value))
    for name, data, _canonical, _used in decode_only():
        with open(os.path.join(corpus, name + ".bin"), "wb") as f:
            f.write(data)
    # Full objects: a placeholder with its id property, and a resource with its name.
    full = [
        ("full_placeholder", u32(24) + enc_string("EncodedObjectAsID") + u32(1) + enc_string("object_id") + encode(("int", 5))),
        ("full_resource", u32(24) + enc_string("Resource") + u32(1) + enc_string("resource_name") + encode(("string", "r"))),
        ("full_bad_script", u32(24) + enc_string("RefCounted") + u32(1) + enc_string("script") + encode(("string", "res://x.qz"))),
        ("object_id", encode(("object_id", 1234))),
    ]
    for name, data in full:
        with open(os.path.join(corpus, name + ".bin"), "wb") as f:
            f.write(data)

    corpus = os.path.join("tests", "fuzz", "corpus", "packed_data_container")
    os.makedirs(corpus, exist_ok=True)
    seeds = [
        ("empty_array", ("array", [])),
        ("empty_dictionary", ("dictionary", [])),
        ("array_mixed", ("array", [("int", 1), ("string", "a"), ("array", [("float", 2.5), ("nil",)]), ("dictionary", [(("string", "key"), ("int", 3))])])),
        ("dictionary_nested", ("dictionary", [(("string", "a"), ("array", [("int", 1), ("int", 2)])), (("int", 1), ("packed_byte_array", [1, 2, 3]))])),
    ]
    for name, value in seeds:
        out = bytearray()
        pack_container(value, out)
        with open(os.path.join(corpus, name + ".bin"), "wb") as f:
            f.write(bytes(out))


def main():
    write_corpora()
    out_dir = os.path.join("tests", "data", "core", "io")
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "marshalls_encoding.tsv")
    with open(path, "w") as f:
        f.write("# Generated by tools/variant_encoder.py. name<TAB>bytes<TAB>canonical re-encoding "
                "('=' when the same)<TAB>bytes reported used\n")
        for name, value in ROUND_TRIP:
            data = encode(value)
            f.write("%s\t%s\t=\t%d\n" % (name, data.hex(), len(data)))
        for name, data, canonical, used in decode_only():
            f.write("%s\t%s\t%s\t%d\n" % (name, data.hex(), "=" if canonical == data else canonical.hex(), used))
    print("wrote", path)


if __name__ == "__main__":
    main()
