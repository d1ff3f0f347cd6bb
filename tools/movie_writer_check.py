#!/usr/bin/python3
"""Checks a PNG-and-WAV movie recording with outside readers: Python's wave module for the sound
track and Pillow (python3-pil) for the frames.

    movie_writer_check.py BASE FRAMES WIDTH HEIGHT RATE CHANNELS SAMPLE_FRAMES [COLOUR]

BASE is the output path without ".png": the frames are BASE00000000.png ... and the sound BASE.wav.
The check asks for exactly FRAMES frame files of WIDTH x HEIGHT (and none after them), and a WAV of
RATE Hz, CHANNELS channels, 32-bit samples and exactly SAMPLE_FRAMES sample frames whose header sizes
agree with the file's length. With COLOUR ("r,g,b"), every pixel of every frame must have it.
Exit code 0 when all holds; the first mismatch is printed.
"""
import os
import sys
import wave

from PIL import Image


def fail(message):
    print(message)
    sys.exit(1)


def main():
    base = sys.argv[1]
    frames, width, height, rate, channels, sample_frames = (int(a) for a in sys.argv[2:8])
    colour = tuple(int(c) for c in sys.argv[8].split(",")) if len(sys.argv) > 8 else None

    for n in range(frames):
        path = "%s%08d.png" % (base, n)
        if not os.path.exists(path):
            fail("missing frame %s" % path)
        with Image.open(path) as image:
            image.load()
            if image.size != (width, height):
                fail("frame %d is %dx%d" % (n, image.size[0], image.size[1]))
            if colour is not None:
                extrema = image.convert("RGB").getextrema()
                if any(low != c or high != c for (low, high), c in zip(extrema, colour)):
                    fail("frame %d is not all %s: %s" % (n, colour, extrema))
    if os.path.exists("%s%08d.png" % (base, frames)):
        fail("a frame beyond %d exists" % frames)

    with wave.open(base + ".wav", "rb") as sound:
        if sound.getframerate() != rate or sound.getnchannels() != channels or sound.getsampwidth() != 4:
            fail("wav is %d Hz, %d channels, %d bytes" % (sound.getframerate(), sound.getnchannels(), sound.getsampwidth()))
        if sound.getnframes() != sample_frames:
            fail("wav holds %d sample frames, expected %d" % (sound.getnframes(), sample_frames))
    size = os.path.getsize(base + ".wav")
    if size != 44 + sample_frames * channels * 4:
        fail("wav file is %d bytes" % size)
    with open(base + ".wav", "rb") as raw:
        header = raw.read(44)
    riff = int.from_bytes(header[4:8], "little")
    data = int.from_bytes(header[40:44], "little")
    if riff != size - 8 or data != size - 44:
        fail("wav sizes %d and %d for a file of %d bytes" % (riff, data, size))
    print("ok")


if __name__ == "__main__":
    main()
