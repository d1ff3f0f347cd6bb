#!/usr/bin/env python3
"""An independent reader of the engine's binary resource files ("RSRC", or "RSCC" compressed),
written from the format's layout tables. The tests run it on files the engine saved and compare
what it prints; compressed blocks are decompressed by the `zstd` command.

Usage: binary_resource_reader.py FILE   -> one line per property: "<resource index> <name> <text>"
       binary_resource_reader.py --seed OUT  -> writes a small valid file (a fuzz seed)
"""
import struct
import subprocess
import sys

TAGS = {
    1: "NIL", 2: "BOOL", 3: "INT", 4: "FLOAT", 5: "STRING", 10: "VECTOR2", 11: "RECT2", 12: "VECTOR3",
    13: "PLANE", 14: "QUATERNION", 15: "AABB", 16: "BASIS", 17: "TRANSFORM3D", 18: "TRANSFORM2D",
    20: "COLOR", 22: "NODE_PATH", 23: "RID", 24: "OBJECT", 26: "DICTIONARY", 30: "ARRAY",
    31: "PACKED_BYTE_ARRAY", 32: "PACKED_INT32_ARRAY", 33: "PACKED_FLOAT32_ARRAY",
    34: "PACKED_STRING_ARRAY", 35: "PACKED_VECTOR3_ARRAY", 36: "PACKED_COLOR_ARRAY",
    37: "PACKED_VECTOR2_ARRAY", 40: "INT64", 41: "FLOAT64", 42: "CALLABLE", 43: "SIGNAL",
    44: "STRING_NAME", 45: "VECTOR2I", 46: "RECT2I", 47: "VECTOR3I", 48: "PACKED_INT64_ARRAY",
    49: "PACKED_FLOAT64_ARRAY", 50: "VECTOR4", 51: "VECTOR4I", 52: "PROJECTION",
    53: "PACKED_VECTOR4_ARRAY",
}
REALS = {10: 2, 11: 4, 12: 3, 13: 4, 14: 4, 15: 6, 16: 9, 17: 12, 18: 6, 50: 4, 52: 16}
INTS = {45: 2, 46: 4, 47: 3, 51: 4}


def decompress_rscc(data):
    """The compressed container after the magic: mode, block size, total, block sizes, blocks."""
    mode, block_size, total = struct.unpack_from("<III", data, 4)
    if mode != 2:
        raise ValueError("not zstd")
    count = total // block_size + 1
    sizes = struct.unpack_from("<%dI" % count, data, 16)
    pos = 16 + 4 * count
    out = b""
    for size in sizes:
        block = data[pos:pos + size]
        pos += size
        out += subprocess.run(["zstd", "-d", "-q", "-c"], input=block, stdout=subprocess.PIPE, check=True).stdout
    return out[:total]


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0
        self.e = "<"
        self.real = "f"
        self.strings = []

    def take(self, fmt):
        fmt = self.e + fmt
        v = struct.unpack_from(fmt, self.d, self.p)
        self.p += struct.calcsize(fmt)
        return v if len(v) > 1 else v[0]

    def string(self):
        n = self.take("I")
        raw = self.d[self.p:self.p + n]
        self.p += n
        return raw.split(b"\0")[0].decode("utf-8")

    def string_ref(self):
        v = self.take("I")
        if v & 0x80000000:
            n = v & 0x7FFFFFFF
            raw = self.d[self.p:self.p + n]
            self.p += n
            return raw.split(b"\0")[0].decode("utf-8")
        return self.strings[v]

    def value(self):
        tag = self.take("I")
        name = TAGS[tag]
        if tag == 1:
            return name, "null"
        if tag == 2:
            return name, "true" if self.take("I") else "false"
        if tag == 3:
            return name, str(self.take("i"))
        if tag == 40:
            return name, str(self.take("q"))
        if tag == 4:
            return name, repr(float(self.take(self.real)))
        if tag == 41:
            return name, repr(self.take("d"))
        if tag in (5, 44):
            return name, repr(self.string())
        if tag in REALS:
            return name, " ".join(repr(float(x)) for x in [self.take(self.real) for _ in range(REALS[tag])])
        if tag in INTS:
            return name, " ".join(str(self.take("i")) for _ in range(INTS[tag]))
        if tag == 20:
            return name, " ".join(repr(self.take("f")) for _ in range(4))
        if tag == 22:
            names, sub = self.take("H"), self.take("H")
            parts = [self.string_ref() for _ in range(names)]
            subs = [self.string_ref() for _ in range(sub & 0x7FFF)]
            return name, ("/" if sub & 0x8000 else "") + "/".join(parts) + "".join(":" + s for s in subs)
        if tag == 23:
            return name, str(self.take("I"))
        if tag == 24:
            kind = self.take("I")
            if kind == 0:
                return name, "none"
            if kind == 1:
                return name, "path %s %s" % (self.string(), self.string())
            return name, ("internal %d" if kind == 2 else "external %d") % self.take("I")
        if tag in (42, 43):
            return name, ""
        if tag == 26:
            n = self.take("I") & 0x7FFFFFFF
            items = []
            for _ in range(n):
                k = self.value()
                v = self.value()
                items.append("%s: %s" % (k[1], v[1]))
            return name, "{" + ", ".join(items) + "}"
        if tag == 30:
            n = self.take("I") & 0x7FFFFFFF
            return name, "[" + ", ".join(self.value()[1] for _ in range(n)) + "]"
        if tag == 31:
            n = self.take("I")
            raw = self.d[self.p:self.p + n]
            self.p += (n + 3) & ~3
            return name, raw.hex()
        if tag == 34:
            n = self.take("I")
            return name, repr([self.string() for _ in range(n)])
        per = {32: ("i", 1), 33: ("f", 1), 48: ("q", 1), 49: ("d", 1), 35: (self.real, 3),
               36: ("f", 4), 37: (self.real, 2), 53: (self.real, 4)}[tag]
        n = self.take("I")
        return name, " ".join(repr(self.take(per[0])) for _ in range(n * per[1]))


def read(path):
    data = open(path, "rb").read()
    # Record offsets count from the file's start in the plain form and from the start of the
    # decompressed content (the big-endian flag) in the compressed one.
    base = 0
    if data[:4] == b"RSCC":
        data = b"RSCC" + decompress_rscc(data)
        base = 4
    elif data[:4] != b"RSRC":
        raise ValueError("unknown magic")
    r = Reader(data)
    r.p = 4
    if struct.unpack_from("<I", data, 4)[0]:
        r.e = ">"
    r.p = 8
    r.take("I")
    major, minor, fmt = r.take("I"), r.take("I"), r.take("I")
    out = ["header %d %d %d" % (major, minor, fmt)]
    out.append("type %s" % r.string())
    r.take("Q")
    flags = r.take("I")
    if flags & 4:
        r.real = "d"
    uid = r.take("q")
    out.append("flags %d uid %d" % (flags, uid))
    if flags & 8:
        out.append("script_class %s" % r.string())
    r.p += 44
    r.strings = [r.string() for _ in range(r.take("I"))]
    externals = []
    for _ in range(r.take("I")):
        t, p = r.string(), r.string()
        u = r.take("q") if flags & 2 else -1
        externals.append((t, p, u))
        out.append("external %s %s %d" % (t, p, u))
    internals = [(r.string(), r.take("Q")) for _ in range(r.take("I"))]
    for index, (ipath, offset) in enumerate(internals):
        r.p = offset + base
        rtype = r.string()
        out.append("resource %d %s %s" % (index, rtype, ipath))
        for _ in range(r.take("I")):
            pname = r.string_ref()
            tname, text = r.value()
            out.append("%d %s %s %s" % (index, pname, tname, text))
    return out


def write_seed(path):
    def s(text):
        b = text.encode() + b"\0"
        return struct.pack("<I", len(b)) + b
    head = b"RSRC" + struct.pack("<IIIII", 0, 0, 4, 7, 6) + s("Resource") + struct.pack("<QIq", 0, 3, -1) + b"\0" * 44
    head += struct.pack("<I", 2) + s("resource_name") + s("metadata/v")
    head += struct.pack("<I", 0) + struct.pack("<I", 1)
    entry = s("res://seed.res")
    offset = len(head) + len(entry) + 8
    body = s("Resource") + struct.pack("<I", 2)
    body += struct.pack("<I", 0) + struct.pack("<I", 5) + s("seed")
    body += struct.pack("<I", 1) + struct.pack("<II", 30, 3) + struct.pack("<Ii", 3, -4) + struct.pack("<Iff", 10, 1.5, 2) + struct.pack("<II", 31, 5) + b"abcde\0\0\0"
    open(path, "wb").write(head + entry + struct.pack("<Q", offset) + body + b"RSRC")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--seed":
        write_seed(sys.argv[2])
    else:
        print("\n".join(read(sys.argv[1])))
