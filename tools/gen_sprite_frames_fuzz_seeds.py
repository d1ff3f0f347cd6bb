#!/usr/bin/env python3
"""Seed corpus of the SpriteFrames stored-form fuzz target (tests/fuzz/corpus/sprite_frames_animations/):
binary-encoded "animations" arrays, well formed and with the malformed entries the reader skips,
written with the independent encoder of tools/variant_encoder.py.

Run from the repository root: python3 tools/gen_sprite_frames_fuzz_seeds.py
"""
import os

from variant_encoder import encode


def d(*pairs):
    return ("dictionary", None, None, list(pairs))


def s(text):
    return ("string", text)


def frame(duration, texture=("nil",)):
    return d((s("texture"), texture), (s("duration"), ("float", duration)))


def anim(name, speed, loop, frames):
    return d((s("name"), ("string_name", name)), (s("speed"), ("float", speed)), (s("loop"), loop), (s("frames"), ("array", None, frames)))


SEEDS = {
    "default": ("array", None, [anim("default", 5.0, ("int", 1), [])]),
    "two_animations": ("array", None, [anim("walk", 12.0, ("int", 2), [frame(1.0), frame(0.25)]), anim("idle", 3.0, ("int", 0), [frame(0.0)])]),
    "older_loop_flag": ("array", None, [anim("run", 8.0, ("bool", True), [frame(2.0)])]),
    "missing_keys": ("array", None, [d((s("name"), s("a")), (s("speed"), ("float", 1.0))), ("int", 7), d()]),
    "bad_frames": ("array", None, [anim("x", 1.0, ("int", 1), [d((s("texture"), ("nil",))), ("int", 3), frame(-5.0)])]),
    "duplicate_names": ("array", None, [anim("same", 1.0, ("int", 1), []), anim("other", 2.0, ("int", 1), []), anim("same", 9.0, ("int", 5), [frame(1.0)])]),
    "odd_values": ("array", None, [d((s("name"), ("int", 4)), (s("speed"), s("fast")), (s("loop"), ("float", 1.5)), (s("frames"), ("packed_int32_array", [1, 2, 3])))]),
    "empty": ("array", None, []),
    "not_an_array": d((s("name"), s("lonely"))),
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "tests/fuzz/corpus/sprite_frames_animations")
    os.makedirs(out, exist_ok=True)
    for name, value in SEEDS.items():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(encode(value))


if __name__ == "__main__":
    main()
