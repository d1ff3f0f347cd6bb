#!/usr/bin/python3
# Reference table of the device sample formats, built with Python's struct module: the bytes a
# device buffer holds for a left-aligned 32-bit mix sample (W lines) and the mix sample read back
# from device bytes (R lines). 8-bit PCM is unsigned with 128 as silence, as wave formats store it.
#   /usr/bin/python3 tools/gen_audio_sample_table.py > tests/data/servers/audio/sample_conversion_table.txt
import math
import random
import struct

FORMATS = ['pcm8', 'pcm16', 'pcm24', 'pcm32', 'float']


def device_bytes(fmt, s):
    if fmt == 'pcm8':
        return struct.pack('<B', (s >> 24) + 128)
    if fmt == 'pcm16':
        return struct.pack('<h', s >> 16)
    if fmt == 'pcm24':
        return struct.pack('<i', s)[1:4]
    if fmt == 'pcm32':
        return struct.pack('<i', s)
    return struct.pack('<f', (s >> 16) / 32768.0)


def mix_sample(fmt, b):
    if fmt == 'pcm8':
        return (struct.unpack('<B', b)[0] - 128) << 24
    if fmt == 'pcm16':
        return struct.unpack('<h', b)[0] << 16
    if fmt == 'pcm24':
        return struct.unpack('<i', b'\0' + b)[0]
    if fmt == 'pcm32':
        return struct.unpack('<i', b)[0]
    x = struct.unpack('<f', b)[0]
    # Truncated toward zero and held inside the 16-bit range, so full scale stays a 32-bit value.
    v = max(-32768, min(32767, math.trunc(x * 32768.0)))
    return v << 16


def main():
    rng = random.Random(20261218)
    samples = [0, 1, -1, 0x12345678, -0x12345678, 0x7FFFFFFF, -0x80000000, 0x00800000,
               0x7F000000, -0x7F000000, 32767 << 16, -32768 << 16, 0x00FFFFFF, -0x01000000]
    samples += [rng.randint(-2**31, 2**31 - 1) for _ in range(24)]
    print('# W <format> <mix sample> <device bytes in hex>')
    for s in samples:
        for fmt in FORMATS:
            print('W', fmt, s, device_bytes(fmt, s).hex())
    print('# R <format> <device bytes in hex> <mix sample>')
    for b in range(256):
        print('R', 'pcm8', bytes([b]).hex(), mix_sample('pcm8', bytes([b])))
    for fmt, size in (('pcm16', 2), ('pcm24', 3), ('pcm32', 4)):
        cases = [b'\0' * size, b'\xff' * size, b'\xff' * (size - 1) + b'\x7f', b'\0' * (size - 1) + b'\x80']
        cases += [bytes(rng.randrange(256) for _ in range(size)) for _ in range(16)]
        for b in cases:
            print('R', fmt, b.hex(), mix_sample(fmt, b))
    floats = [0.0, 0.5, -0.5, 1.0 / 32768, 0.999, -1.0, 1.0, 1.5, -1.5, 1e-9, -0.99999, 32767.0 / 32768, 3.0e38, -3.0e38]
    floats += [rng.uniform(-1.2, 1.2) for _ in range(16)]
    for x in floats:
        b = struct.pack('<f', x)
        print('R', 'float', b.hex(), mix_sample('float', b))


main()
