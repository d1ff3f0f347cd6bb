#!/usr/bin/env python3
"""Writes tests/data/net/half_to_float.bin: for every 16-bit pattern 0..65535, the IEEE 754
binary32 value numpy widens that binary16 pattern to, as 4 little-endian bytes (NaN payloads
included). The stream-peer tests read it back through get_half."""
import os
import numpy as np

out = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "net", "half_to_float.bin")
halves = np.arange(65536, dtype=np.uint16).view(np.float16)
with np.errstate(all="ignore"):
    singles = halves.astype(np.float32)
with open(out, "wb") as f:
    f.write(singles.astype("<f4").tobytes())
