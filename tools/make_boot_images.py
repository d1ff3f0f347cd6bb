#!/usr/bin/env python3
"""Draws the engine's built-in boot splash (800x600) and application icon (128x128) and writes
them as 8-bit RGBA PNG files into main/images/, from where the build embeds them.

The picture: a rounded badge with a bold "Z" cut from it, over a transparent background (the
splash shows over the boot background colour). Only Python's standard library is used:
    python3 tools/make_boot_images.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "main", "images")

BADGE = (64, 140, 220)
LETTER = (245, 245, 245)


def inside_badge(x, y, size):
    # A square with rounded corners filling the central 60% of the shorter side.
    half = size * 0.30
    radius = size * 0.08
    dx = max(abs(x) - (half - radius), 0.0)
    dy = max(abs(y) - (half - radius), 0.0)
    return dx * dx + dy * dy <= radius * radius


def inside_letter(x, y, size):
    # A "Z": top bar, bottom bar and the diagonal between their opposite ends.
    half = size * 0.18
    bar = size * 0.06
    if abs(x) > half or abs(y) > half:
        return False
    if y < -half + bar or y > half - bar:
        return True
    # Diagonal from top right to bottom left, of the bar's thickness.
    distance = abs(x + y) / 1.41421356
    return distance < bar * 0.75


def draw(width, height, samples=3):
    size = min(width, height)
    rows = []
    for py in range(height):
        row = bytearray([0])  # filter type: none
        for px in range(width):
            badge = letter = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples - width / 2
                    y = py + (sy + 0.5) / samples - height / 2
                    if inside_badge(x, y, size):
                        badge += 1
                        if inside_letter(x, y, size):
                            letter += 1
            total = samples * samples
            if badge == 0:
                row += bytes((0, 0, 0, 0))
                continue
            mix = letter / badge
            colour = [round(BADGE[i] * (1 - mix) + LETTER[i] * mix) for i in range(3)]
            row += bytes(colour + [round(255 * badge / total)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, pixels):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, width, height in (("boot_splash.png", 800, 600), ("app_icon.png", 128, 128)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png(width, height, draw(width, height)))


if __name__ == "__main__":
    main()
