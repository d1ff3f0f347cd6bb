#!/usr/bin/env python3
"""An independent reader and writer of the remote debugger's wire format, for tests and seeds.

A frame is a 4-byte little-endian payload length, then one value in the engine's binary value
encoding (here: nil, bool, int, float, String, Array, Dictionary, PackedByteArray,
PackedInt32Array, PackedStringArray). Only the Python standard library is used.
"""
import struct

NIL, BOOL, INT, FLOAT, STRING = 0, 1, 2, 3, 4
OBJECT, DICTIONARY, ARRAY = 24, 27, 28
PACKED_BYTE_ARRAY, PACKED_INT32_ARRAY, PACKED_STRING_ARRAY = 29, 30, 34
FLAG_64 = 1 << 16


class ObjectId(int):
    """An object sent as its instance id."""


class PackedStrings(list):
    """A list of str sent as a PackedStringArray."""


class PackedInt32(list):
    """A list of int sent as a PackedInt32Array."""


def _pad(data):
    return data + b"\0" * ((4 - len(data) % 4) % 4)


def encode(value):
    if value is None:
        return struct.pack("<I", NIL)
    if isinstance(value, bool):
        return struct.pack("<II", BOOL, 1 if value else 0)
    if isinstance(value, int):
        if -(2 ** 31) <= value < 2 ** 31:
            return struct.pack("<Ii", INT, value)
        return struct.pack("<Iq", INT | FLAG_64, value)
    if isinstance(value, float):
        if struct.unpack("<f", struct.pack("<f", value))[0] == value:
            return struct.pack("<If", FLOAT, value)
        return struct.pack("<Id", FLOAT | FLAG_64, value)
    if isinstance(value, str):
        raw = value.encode("utf-8")
        return struct.pack("<II", STRING, len(raw)) + _pad(raw)
    if isinstance(value, PackedStrings):
        out = struct.pack("<II", PACKED_STRING_ARRAY, len(value))
        for s in value:
            raw = s.encode("utf-8") + b"\0"
            out += struct.pack("<I", len(raw)) + _pad(raw)
        return out
    if isinstance(value, PackedInt32):
        return struct.pack("<II", PACKED_INT32_ARRAY, len(value)) + b"".join(struct.pack("<i", v) for v in value)
    if isinstance(value, (bytes, bytearray)):
        return struct.pack("<II", PACKED_BYTE_ARRAY, len(value)) + _pad(bytes(value))
    if isinstance(value, list):
        return struct.pack("<II", ARRAY, len(value)) + b"".join(encode(v) for v in value)
    if isinstance(value, dict):
        out = struct.pack("<II", DICTIONARY, len(value))
        for k, v in value.items():
            out += encode(k) + encode(v)
        return out
    raise TypeError("cannot encode %r" % (value,))


def decode(data, pos=0):
    """Returns (value, next position); raises ValueError on data it does not know."""
    (header,) = struct.unpack_from("<I", data, pos)
    pos += 4
    kind = header & 0xFF
    wide = bool(header & FLAG_64)
    if kind == NIL:
        return None, pos
    if kind == BOOL:
        return struct.unpack_from("<I", data, pos)[0] != 0, pos + 4
    if kind == INT:
        if wide:
            return struct.unpack_from("<q", data, pos)[0], pos + 8
        return struct.unpack_from("<i", data, pos)[0], pos + 4
    if kind == FLOAT:
        if wide:
            return struct.unpack_from("<d", data, pos)[0], pos + 8
        return struct.unpack_from("<f", data, pos)[0], pos + 4
    if kind == OBJECT:
        if not wide:
            raise ValueError("objects in full are not read here")
        return ObjectId(struct.unpack_from("<Q", data, pos)[0]), pos + 8
    if kind == STRING:
        (n,) = struct.unpack_from("<I", data, pos)
        pos += 4
        s = data[pos:pos + n].decode("utf-8")
        return s, pos + n + (4 - n % 4) % 4
    if kind == PACKED_STRING_ARRAY:
        (count,) = struct.unpack_from("<I", data, pos)
        pos += 4
        out = PackedStrings()
        for _ in range(count):
            (n,) = struct.unpack_from("<I", data, pos)
            pos += 4
            out.append(data[pos:pos + n].rstrip(b"\0").decode("utf-8"))
            pos += n + (4 - n % 4) % 4
        return out, pos
    if kind == PACKED_INT32_ARRAY:
        (count,) = struct.unpack_from("<I", data, pos)
        pos += 4
        return PackedInt32(struct.unpack_from("<%di" % count, data, pos)), pos + 4 * count
    if kind == PACKED_BYTE_ARRAY:
        (n,) = struct.unpack_from("<I", data, pos)
        pos += 4
        return bytes(data[pos:pos + n]), pos + n + (4 - n % 4) % 4
    if kind in (ARRAY, DICTIONARY):
        if header >> 16:
            raise ValueError("typed containers are not read here")
        (count,) = struct.unpack_from("<I", data, pos)
        count &= 0x7FFFFFFF
        pos += 4
        if kind == ARRAY:
            out = []
            for _ in range(count):
                v, pos = decode(data, pos)
                out.append(v)
            return out, pos
        out = {}
        for _ in range(count):
            k, pos = decode(data, pos)
            v, pos = decode(data, pos)
            out[k] = v
        return out, pos
    raise ValueError("unknown type %d" % kind)


def frame(value):
    payload = encode(value)
    return struct.pack("<I", len(payload)) + payload


def message(name, thread, data):
    return frame([name, thread, data])
