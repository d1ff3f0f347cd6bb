#!/usr/bin/env python3
"""Reference signature hashes of built-in methods (MurmurHash3 x86 32-bit block steps with seed
0x7F07C65 over const, static, vararg, has-return, return type, argument count and argument types,
then the final mix), for the expected values in tests/core/variant/test_variant_call.cpp."""

M = 0xFFFFFFFF


def rotl(x, r):
    return ((x << r) | (x >> (32 - r))) & M


def step(k, h):
    k = (k * 0xCC9E2D51) & M
    k = rotl(k, 15)
    k = (k * 0x1B873593) & M
    h ^= k
    h = rotl(h, 13)
    return (h * 5 + 0xE6546B64) & M


def fmix(h):
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & M
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & M
    h ^= h >> 16
    return h


def signature_hash(is_const, is_static, is_vararg, return_type, arg_types):
    h = step(int(is_const), 0x7F07C65)
    h = step(int(is_static), h)
    h = step(int(is_vararg), h)
    h = step(int(return_type is not None), h)
    if return_type is not None:
        h = step(return_type, h)
    h = step(len(arg_types), h)
    for t in arg_types:
        h = step(t, h)
    return fmix(h)


NIL, INT, FLOAT, STRING, VECTOR3, ARRAY = 0, 2, 3, 4, 9, 28
CASES = {
    "String.length": (True, False, False, INT, []),
    "Vector3.dot": (True, False, False, FLOAT, [VECTOR3]),
    "Array.slice": (True, False, False, ARRAY, [INT, INT, INT, 1]),
    "Array.push_back": (False, False, False, None, [NIL]),
}

if __name__ == "__main__":
    for name, args in CASES.items():
        print(f"{name}: 0x{signature_hash(*args):08X}")
