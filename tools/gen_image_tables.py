#!/usr/bin/python3
"""Expected values for the Image tests: format sizes and offsets, and the per-pixel codec.

An independent Python model of the pixel formats: sizes and level offsets from the format table,
the codec's truncating encodings in double precision, halves through numpy.float16, and the
shared-exponent words in exact rational arithmetic. Writes
  tests/core/io/image_test_tables.inc   (sizes, offsets, codec cases)
  tests/data/image/half_to_float.bin    (all 65536 halves as little-endian float32, numpy)
Run from the repository root with the Debian interpreter: /usr/bin/python3 tools/gen_image_tables.py
"""
import math
import struct
from fractions import Fraction

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# name, bytes, block, shift
FORMATS = [
    ("L8", 1, 1, 0), ("LA8", 2, 1, 0), ("R8", 1, 1, 0), ("RG8", 2, 1, 0), ("RGB8", 3, 1, 0),
    ("RGBA8", 4, 1, 0), ("RGBA4444", 2, 1, 0), ("RGB565", 2, 1, 0), ("RF", 4, 1, 0),
    ("RGF", 8, 1, 0), ("RGBF", 12, 1, 0), ("RGBAF", 16, 1, 0), ("RH", 2, 1, 0), ("RGH", 4, 1, 0),
    ("RGBH", 6, 1, 0), ("RGBAH", 8, 1, 0), ("RGBE9995", 4, 1, 0), ("DXT1", 1, 4, 1),
    ("DXT3", 1, 4, 0), ("DXT5", 1, 4, 0), ("RGTC_R", 1, 4, 1), ("RGTC_RG", 1, 4, 0),
    ("BPTC_RGBA", 1, 4, 0), ("BPTC_RGBF", 1, 4, 0), ("BPTC_RGBFU", 1, 4, 0), ("ETC", 1, 4, 1),
    ("ETC2_R11", 1, 4, 1), ("ETC2_R11S", 1, 4, 1), ("ETC2_RG11", 1, 4, 0), ("ETC2_RG11S", 1, 4, 0),
    ("ETC2_RGB8", 1, 4, 1), ("ETC2_RGBA8", 1, 4, 0), ("ETC2_RGB8A1", 1, 4, 1),
    ("ETC2_RA_AS_RG", 1, 4, 0), ("DXT5_RA_AS_RG", 1, 4, 0), ("ASTC_4x4", 1, 4, 0),
    ("ASTC_4x4_HDR", 1, 4, 0), ("ASTC_8x8", 1, 8, 2), ("ASTC_8x8_HDR", 1, 8, 0), ("R16", 2, 1, 0),
    ("RG16", 4, 1, 0), ("RGB16", 6, 1, 0), ("RGBA16", 8, 1, 0), ("R16I", 2, 1, 0),
    ("RG16I", 4, 1, 0), ("RGB16I", 6, 1, 0), ("RGBA16I", 8, 1, 0),
]


def level_size(w, h, f):
    _, s, b, r = FORMATS[f]
    wr = -(-w // b) * b
    hr = -(-h // b) * b
    return (s * wr * hr) >> r


def levels(w, h):
    out = [(w, h)]
    while (w, h) != (1, 1):
        w, h = max(1, w // 2), max(1, h // 2)
        out.append((w, h))
    return out


def size_rows():
    rows = []
    for f in range(len(FORMATS)):
        for (w, h) in [(1, 1), (3, 5), (7, 13), (17, 9), (33, 2), (64, 1)]:
            lv = levels(w, h)
            offsets = [0]
            for (lw, lh) in lv:
                offsets.append(offsets[-1] + level_size(lw, lh, f))
            full = offsets[len(lv)]
            mid = min(2, len(lv) - 1)
            rows.append((f, w, h, level_size(w, h, f), full, len(lv) - 1, mid, offsets[mid], lv[mid][0], lv[mid][1]))
    return rows


# ---- codec model
f32 = np.float32


def trunc_clamp(c, m):
    x = float(f32(c)) * m  # double-precision product
    if not x > 0:
        return 0
    return int(min(x, m))


def half_trunc_bits(c):
    c = float(f32(c))
    if math.isnan(c):
        return 0x7FFF | (0x8000 if math.copysign(1, c) < 0 else 0)
    sign = 0x8000 if math.copysign(1, c) < 0 else 0
    a = abs(c)
    if a >= 65536:
        return sign | 0x7C00
    if a < 2.0 ** -14:
        return 0
    e = math.frexp(a)[1] - 1  # a in [2^e, 2^(e+1))
    q = 2.0 ** (e - 10)
    t = math.floor(a / q) * q
    return sign | int(np.array([t], dtype=np.float16).view(np.uint16)[0])


def rgbe_encode(r, g, b):
    def cl(c):
        c = Fraction(float(f32(c))) if not math.isnan(c) else Fraction(0)
        return min(max(c, Fraction(0)), Fraction(65408))
    r, g, b = cl(r), cl(g), cl(b)
    m = max(r, g, b, Fraction(1, 65536))
    e = math.floor(math.log2(m))
    while Fraction(2) ** e > m:
        e -= 1
    while Fraction(2) ** (e + 1) <= m:
        e += 1
    if m >= (2 - Fraction(1, 512)) * Fraction(2) ** e:
        e += 1

    def mant(c):
        q = c / Fraction(2) ** (e - 8)
        return round(q)  # Python rounds ties to even
    return mant(r) | mant(g) << 9 | mant(b) << 18 | (e + 16) << 27


def encode(f, c):
    name = FORMATS[f][0]
    r, g, b, a = c
    if name in ("L8", "LA8"):
        v = max(f32(r), f32(g), f32(b))
        out = [trunc_clamp(v, 255)]
        if name == "LA8":
            out.append(trunc_clamp(a, 255))
        return bytes(out)
    if name in ("R8", "RG8", "RGB8", "RGBA8"):
        n = {"R8": 1, "RG8": 2, "RGB8": 3, "RGBA8": 4}[name]
        return bytes(trunc_clamp(x, 255) for x in c[:n])
    if name == "RGBA4444":
        v = trunc_clamp(r, 15) << 12 | trunc_clamp(g, 15) << 8 | trunc_clamp(b, 15) << 4 | trunc_clamp(a, 15)
        return struct.pack("<H", v)
    if name == "RGB565":
        return struct.pack("<H", trunc_clamp(r, 31) << 11 | trunc_clamp(g, 63) << 5 | trunc_clamp(b, 31))
    if name in ("RF", "RGF", "RGBF", "RGBAF"):
        n = ["RF", "RGF", "RGBF", "RGBAF"].index(name) + 1
        return struct.pack("<%df" % n, *c[:n])
    if name in ("RH", "RGH", "RGBH", "RGBAH"):
        n = ["RH", "RGH", "RGBH", "RGBAH"].index(name) + 1
        return struct.pack("<%dH" % n, *[half_trunc_bits(x) for x in c[:n]])
    if name == "RGBE9995":
        return struct.pack("<I", rgbe_encode(r, g, b))
    if name in ("R16", "RG16", "RGB16", "RGBA16"):
        n = ["R16", "RG16", "RGB16", "RGBA16"].index(name) + 1
        return struct.pack("<%dH" % n, *[trunc_clamp(x, 65535) for x in c[:n]])
    if name in ("R16I", "RG16I", "RGB16I", "RGBA16I"):
        n = ["R16I", "RG16I", "RGB16I", "RGBA16I"].index(name) + 1

        def ic(x):
            x = f32(x)
            if not x > 0:
                return 0
            return int(min(x, f32(65535)))
        return struct.pack("<%dH" % n, *[ic(x) for x in c[:n]])
    raise ValueError(name)


def decode(f, data):
    name = FORMATS[f][0]
    if name == "L8":
        l = f32(data[0] / 255.0)
        return [l, l, l, f32(1)]
    if name == "LA8":
        l = f32(data[0] / 255.0)
        return [l, l, l, f32(data[1] / 255.0)]
    if name in ("R8", "RG8", "RGB8", "RGBA8"):
        out = [f32(x / 255.0) for x in data]
    elif name == "RGBA4444":
        v = struct.unpack("<H", data)[0]
        return [f32(((v >> s) & 15) / 15.0) for s in (12, 8, 4, 0)]
    elif name == "RGB565":
        v = struct.unpack("<H", data)[0]
        return [f32(((v >> 11) & 31) / 31.0), f32(((v >> 5) & 63) / 63.0), f32((v & 31) / 31.0), f32(1)]
    elif name in ("RF", "RGF", "RGBF", "RGBAF"):
        out = [f32(x) for x in struct.unpack("<%df" % (len(data) // 4), data)]
    elif name in ("RH", "RGH", "RGBH", "RGBAH"):
        out = [f32(x) for x in np.frombuffer(data, dtype="<f2")]
    elif name == "RGBE9995":
        v = struct.unpack("<I", data)[0]
        scale = f32(2.0 ** ((v >> 27) - 24))
        return [f32(v & 511) * scale, f32((v >> 9) & 511) * scale, f32((v >> 18) & 511) * scale, f32(1)]
    elif name in ("R16", "RG16", "RGB16", "RGBA16"):
        out = [f32(x) / f32(65535) for x in struct.unpack("<%dH" % (len(data) // 2), data)]
    else:
        out = [f32(x) for x in struct.unpack("<%dH" % (len(data) // 2), data)]
    while len(out) < 3:
        out.append(f32(0))
    if len(out) < 4:
        out.append(f32(1))
    return out


COLORS = [
    (0.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0, 1.0), (0.999, 0.5, 0.25, 0.75), (1.5, -0.2, 0.2, 2.0),
    (0.2, 0.9, 0.4, 0.7), (0.1, 0.3333333, 0.6666667, 0.01), (100000.0, 70000.0, 1e-6, 0.5),
    (-1e-6, 1.0 + 2.0 ** -11, 65504.0, 3.14159), (12.5, 0.0078125, 300.75, 1.0),
    (65535.7, 1234.5, 0.49, 65536.0), (1.0 / 255.0, 1.0 / 15.0, 1.0 / 63.0, 1.0 / 65535.0), (0.5, 0.5, 2.0 ** -15, 0.0),
]


FAMILIES = [[0, 1, 2, 3, 4, 5], [8, 9, 10, 11], [12, 13, 14, 15], [39, 40, 41, 42], [43, 44, 45, 46]]


def family_of(f):
    for fam in FAMILIES:
        if f in fam:
            return fam
    return None


def lum(r, g, b):
    return (13938 * r + 46869 * g + 4729 * b + 32768) >> 16


def convert_pixel(src, dst, data):
    """One texel of src (bytes) converted to dst (bytes), by the road the pair takes."""
    fam = family_of(src)
    if fam is None or fam is not family_of(dst):
        return encode(dst, decode(src, data))
    if fam is FAMILIES[0]:
        d = list(data)
        rgba = {0: lambda: (d[0], d[0], d[0], 255), 1: lambda: (d[0], d[0], d[0], d[1]),
                2: lambda: (d[0], 0, 0, 255), 3: lambda: (d[0], d[1], 0, 255),
                4: lambda: (d[0], d[1], d[2], 255), 5: lambda: tuple(d)}[src]()
        r, g, b, a = rgba
        return bytes({0: [lum(r, g, b)], 1: [lum(r, g, b), a], 2: [r], 3: [r, g], 4: [r, g, b],
                      5: [r, g, b, a]}[dst])
    comp = 4 if fam is FAMILIES[1] else 2
    one = {1: struct.pack("<f", 1.0), 2: struct.pack("<H", 0x3C00), 3: struct.pack("<H", 65535),
           4: struct.pack("<H", 1)}[FAMILIES.index(fam)]
    sc = src - fam[0] + 1
    dc = dst - fam[0] + 1
    out = b""
    for ch in range(dc):
        if ch < sc:
            out += data[ch * comp:(ch + 1) * comp]
        elif ch == 3:
            out += one
        else:
            out += bytes(comp)
    return out


CONVERT_COLORS = [(1.0, 0.0, 0.0, 1.0), (0.2, 0.9, 0.4, 0.7), (0.5019608, 0.5019608, 0.5019608, 0.1),
                  (3.5, 0.001, 0.75, 0.25)]


def conversion_rows():
    rows = []
    uncompressed = [f for f in range(len(FORMATS)) if FORMATS[f][2] == 1]
    for src in uncompressed:
        src_bytes = b"".join(encode(src, c) for c in CONVERT_COLORS)
        s = FORMATS[src][1]
        for dst in uncompressed:
            if dst == src:
                continue
            dst_bytes = b"".join(convert_pixel(src, dst, src_bytes[i * s:(i + 1) * s]) for i in range(len(CONVERT_COLORS)))
            rows.append((src, dst, src_bytes, dst_bytes))
    return rows


# ---- resampling references: a 13x9 RGB8 pattern, Pillow for cubic and Lanczos, a model for the rest
RS_W, RS_H = 13, 9


def resample_source():
    out = []
    for y in range(RS_H):
        for x in range(RS_W):
            # Smooth enough that no kernel overshoots 0..255: Pillow rounds and clips between its passes.
            out += [int(128 + 60 * math.sin(x * 0.7) + 40 * math.cos(y * 0.9)), int(100 + 6 * x + 5 * y),
                    int(128 + 90 * math.sin((x + y) * 0.45))]
    return bytes(out)


def pillow_resize(dw, dh, method):
    from PIL import Image as PILImage
    img = PILImage.frombytes("RGB", (RS_W, RS_H), resample_source())
    return img.resize((dw, dh), method).tobytes()


def model_nearest(dw, dh):
    src = resample_source()
    out = []
    for i in range(dh):
        sy = int(((i + 0.5) * RS_H) / dh)
        for j in range(dw):
            sx = int(((j + 0.5) * RS_W) / dw)
            out += src[(sy * RS_W + sx) * 3:(sy * RS_W + sx) * 3 + 3]
    return bytes(out)


def model_bilinear(dw, dh):
    src = resample_source()

    def pos(i, s, d):
        f = int((((i + 0.5) * s) * 256) / d)
        lo = 0 if f < 128 else (f - 128) >> 8
        hi = min((f + 128) >> 8, s - 1)
        return lo, hi, (f + 128) & 255
    out = []
    for i in range(dh):
        y0, y1, wy = pos(i, RS_H, dh)
        for j in range(dw):
            x0, x1, wx = pos(j, RS_W, dw)
            for c in range(3):
                a = src[(y0 * RS_W + x0) * 3 + c]
                b = src[(y0 * RS_W + x1) * 3 + c]
                cc = src[(y1 * RS_W + x0) * 3 + c]
                d = src[(y1 * RS_W + x1) * 3 + c]
                top = a * 256 + (b - a) * wx
                bottom = cc * 256 + (d - cc) * wx
                out.append((top + (((bottom - top) * wy) >> 8)) >> 8)
    return bytes(out)


def lanczos_weight(d):
    d = f32(d)
    if abs(d) >= 3:
        return f32(0)
    pi = f32(3.1415927)

    def sinc(t):
        return f32(1) if t == 0 else f32(np.sin(t) / t)
    return sinc(pi * d) * sinc((d / f32(3)) * pi)


def lanczos_taps(sl, dl, j):
    scale = f32(sl) / f32(dl)
    s = max(scale, f32(1))
    half = int(f32(3) * s)
    center = (f32(j) + f32(0.5)) * scale
    first = max(0, int(center) - half + 1)
    last = min(sl - 1, int(center) + half)
    return [(k, lanczos_weight((f32(k) + f32(0.5) - center) / s)) for k in range(first, last + 1)]


def model_lanczos(dw, dh):
    """The engine's Lanczos in single precision: its tap window is trunc(center) - half + 1 ..
    trunc(center) + half, which differs from Pillow's when enlarging."""
    src = np.frombuffer(resample_source(), np.uint8).reshape(RS_H, RS_W, 3).astype(np.float32)
    mid = np.zeros((RS_H, dw, 3), np.float32)
    for j in range(dw):
        t = lanczos_taps(RS_W, dw, j)
        for y in range(RS_H):
            for c in range(3):
                acc, ws = f32(0), f32(0)
                for k, w in t:
                    acc = f32(acc + src[y, k, c] * w)
                    ws = f32(ws + w)
                mid[y, j, c] = acc / ws
    out = []
    for i in range(dh):
        t = lanczos_taps(RS_H, dh, i)
        for x in range(dw):
            for c in range(3):
                acc, ws = f32(0), f32(0)
                for k, w in t:
                    acc = f32(acc + mid[k, x, c] * w)
                    ws = f32(ws + w)
                out.append(int(min(255, max(0, np.rint(acc / ws)))))
    return bytes(out)


def resample_rows():
    from PIL import Image as PILImage
    rows = []
    rows.append(("lanczos_down", 6, 4, pillow_resize(6, 4, PILImage.LANCZOS)))
    rows.append(("lanczos_up_model", 31, 23, model_lanczos(31, 23)))
    rows.append(("cubic_up", 31, 23, pillow_resize(31, 23, PILImage.BICUBIC)))
    for dw, dh in [(6, 4), (31, 23), (13, 9)]:
        rows.append(("nearest_%dx%d" % (dw, dh), dw, dh, model_nearest(dw, dh)))
        rows.append(("bilinear_%dx%d" % (dw, dh), dw, dh, model_bilinear(dw, dh)))
    return rows


def fmt_float(x):
    x = float(x)
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "-INFINITY" if x < 0 else "INFINITY"
    return float(f32(x)).hex() + "f"


def main():
    lines = ["// Generated by tools/gen_image_tables.py; do not edit.", ""]
    lines.append("// format, width, height, level-0 size, full-chain size, levels below 0, level m, its offset, its width, its height")
    lines.append("const ImageSizeCase image_size_cases[] = {")
    for row in size_rows():
        lines.append("\t{ %s }," % ", ".join(str(x) for x in row))
    lines.append("};")
    lines.append("")
    lines.append("// format, colour written, bytes stored, colour read back from those bytes")
    lines.append("const ImageCodecCase image_codec_cases[] = {")
    for f, (name, s, b, r) in enumerate(FORMATS):
        if b != 1:
            continue
        for c in COLORS:
            data = encode(f, c)
            assert len(data) == s
            out = decode(f, data)
            lines.append("\t{ %d, { %s }, { %s }, { %s } }," % (
                f, ", ".join(fmt_float(x) for x in c), ", ".join("0x%02x" % x for x in data),
                ", ".join(fmt_float(x) for x in out)))
    lines.append("};")
    lines.append("")
    lines.append("// source format, target format, four source texels, the same texels converted")
    lines.append("const ImageConvertCase image_convert_cases[] = {")
    for src, dst, sb, db in conversion_rows():
        lines.append("\t{ %d, %d, { %s }, { %s } }," % (src, dst, ", ".join("0x%02x" % x for x in sb), ", ".join("0x%02x" % x for x in db)))
    lines.append("};")
    lines.append("")
    lines.append("// Resampling of a %dx%d RGB8 pattern (Pillow for cubic and Lanczos, a model for nearest and bilinear)" % (RS_W, RS_H))
    lines.append("const uint8_t resample_source[] = { %s };" % ", ".join(str(x) for x in resample_source()))
    for name, dw, dh, data in resample_rows():
        lines.append("const uint8_t resample_%s[] = { %s };" % (name, ", ".join(str(x) for x in data)))
    import gen_srgb_tables
    lines.append("")
    lines.append("// The sRGB transfer tables, from exact decimal arithmetic (tools/gen_srgb_tables.py)")
    lines.append(gen_srgb_tables.emit("expected_linear_to_srgb", gen_srgb_tables.table(gen_srgb_tables.to_srgb)))
    lines.append(gen_srgb_tables.emit("expected_srgb_to_linear", gen_srgb_tables.table(gen_srgb_tables.to_linear)))
    open("tests/core/io/image_test_tables.inc", "w").write("\n".join(lines) + "\n")

    halves = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16).astype("<f4")
    open("tests/data/image/half_to_float.bin", "wb").write(halves.tobytes())


if __name__ == "__main__":
    main()
