#!/usr/bin/env python3
"""Expected hashes of extension custom callables that carry no hash function.

The hash is the 32-bit MurmurHash3 (x86 variant) block step applied to four words: the low and
high halves of the call function's address, then of the user data address, starting from the
engine seed 0x7F07C65, without the length step and without the final mix. This script uses the
published MurmurHash3 block step as the tools share it (builtin_method_hash.py) and, as a
cross-check, confirms that finishing the same state with the published tail (length xor and
fmix32) gives the reference MurmurHash3 of the 16 little-endian bytes for the vectors listed in
the MurmurHash3 distribution.

Prints the C++ rows used by tests/core/extension/test_callable_custom_extension.cpp.
"""

import os
import sys

# The MurmurHash3 block step and finaliser, written once for the tools.
sys.path.insert(0, os.path.dirname(__file__))
from builtin_method_hash import fmix, rotl, step  # noqa: E402

MASK = 0xFFFFFFFF
SEED = 0x7F07C65


def murmur3_x86_32(data, seed):
    h = seed
    for i in range(0, len(data) // 4 * 4, 4):
        h = step(int.from_bytes(data[i:i + 4], "little"), h)
    tail = data[len(data) // 4 * 4:]
    if tail:
        k = int.from_bytes(tail, "little")
        k = (k * 0xCC9E2D51) & MASK
        k = rotl(k, 15)
        k = (k * 0x1B873593) & MASK
        h ^= k
    h ^= len(data)
    return fmix(h)


def callable_hash(call, userdata):
    h = SEED
    for word in (call & MASK, call >> 32, userdata & MASK, userdata >> 32):
        h = step(word, h)
    return h


# Published MurmurHash3_x86_32 check values (seed, text, hash).
for seed, text, expected in ((0, b"", 0), (1, b"", 0x514E28B7), (0, b"hello", 0x248BFA47),
                             (0, b"The quick brown fox jumps over the lazy dog", 0x2E4FF723)):
    assert murmur3_x86_32(text, seed) == expected, (seed, text)

VECTORS = ((0x0000000000000000, 0x0000000000000000), (0x00005555DEADBEEF, 0x00007FFF12345678),
           (0xFFFFFFFFFFFFFFFF, 0x0000000000000001))
for call, userdata in VECTORS:
    h = callable_hash(call, userdata)
    data = call.to_bytes(8, "little") + userdata.to_bytes(8, "little")
    # Finishing the state as the full algorithm would gives the reference hash of the 16 bytes.
    assert fmix(h ^ 16) == murmur3_x86_32(data, SEED)
    print("\t{ 0x%016XULL, 0x%016XULL, 0x%08Xu }," % (call, userdata, h))
