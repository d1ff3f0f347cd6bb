#!/usr/bin/env python3
"""Writes tests/data/core/variant/utility_math_cases.tsv: expected values of the scalar utility
functions computed with Python's math module (libm underneath), ctypes' libm round (halves away
from zero) and struct for the single-precision rounding of the float vector components.

Columns: function, arguments (float.hex, comma separated), expected (float.hex, or a decimal
integer for the integer results, or components for a vector). Run: tools/gen_utility_math_cases.py
"""
import ctypes
import ctypes.util
import math
import os
import struct

libm = ctypes.CDLL(ctypes.util.find_library('m'))
libm.round.restype = ctypes.c_double
libm.round.argtypes = [ctypes.c_double]
libm.roundf.restype = ctypes.c_float
libm.roundf.argtypes = [ctypes.c_float]

PI = math.pi


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def clamp_asin(x):
    return -PI / 2 if x < -1 else (PI / 2 if x > 1 else math.asin(x))


def clamp_acos(x):
    return PI if x < -1 else (0.0 if x > 1 else math.acos(x))


def clamp_acosh(x):
    return 0.0 if x < 1 else math.acosh(x)


def clamp_atanh(x):
    if x <= -1:
        return -math.inf
    if x >= 1:
        return math.inf
    return math.atanh(x)


def fposmod(x, y):
    v = math.fmod(x, y)
    if (v < 0 and y > 0) or (v > 0 and y < 0):
        v += y
    return v + 0.0


def safe(f, overflow=None):
    """Python raises where IEEE 754 (and libm) answers: a domain error is NaN, an overflow the
    infinity that overflow(args) gives."""
    def g(*a):
        try:
            return f(*a)
        except OverflowError:
            return overflow(*a) if overflow else math.nan
        except ValueError:
            return math.nan
    return g


def to_int64(d):
    if not (-9223372036854775808.0 <= d < 9223372036854775808.0):
        return -9223372036854775808
    return int(d)


SCALARS = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -2.5, 2.5, 3.7, -7.25, 0.49999999999999994, 1e-300, 123456.789, -1e10, 1e19, math.inf, -math.inf, math.nan]
PAIRS = [(7.0, 3.0), (-7.0, 3.0), (7.0, -3.0), (-7.0, -3.0), (5.5, 0.0), (2.0, 10.0), (0.5, -1.5), (-8.0, 1.0 / 3.0), (1e300, 1e10), (math.inf, 2.0), (3.0, math.inf), (-0.0, 3.0)]

UNARY = {
    'sin': math.sin, 'cos': math.cos, 'tan': math.tan, 'sinh': safe(math.sinh, lambda x: math.copysign(math.inf, x)), 'cosh': safe(math.cosh, lambda x: math.inf), 'tanh': math.tanh,
    'asin': clamp_asin, 'acos': clamp_acos, 'atan': math.atan, 'asinh': math.asinh, 'acosh': clamp_acosh, 'atanh': clamp_atanh,
    'sqrt': safe(math.sqrt), 'log': safe(lambda x: -math.inf if x == 0 else math.log(x)), 'exp': safe(math.exp, lambda x: math.inf),
    'floorf': lambda x: x if not math.isfinite(x) else float(math.floor(x)) if x != 0 else x,
    'ceilf': lambda x: x if not math.isfinite(x) else math.copysign(float(math.ceil(x)), x),
    'roundf': lambda x: libm.round(x),
}
BINARY = {
    'atan2': math.atan2, 'fmod': safe(math.fmod), 'fposmod': safe(fposmod), 'pow': safe(math.pow, lambda x, y: math.inf),
}
INT_RESULT = {
    'floori': lambda x: to_int64(math.floor(x) if math.isfinite(x) else x),
    'ceili': lambda x: to_int64(math.ceil(x) if math.isfinite(x) else x),
    'roundi': lambda x: to_int64(libm.round(x)),
}
VECTORS = [(1.5, -1.5, 0.5), (-0.5, 2.5, -2.5), (0.1, -0.1, 3.0000001)]


def main():
    rows = ['# function\targuments\texpected']
    for name, f in UNARY.items():
        for x in SCALARS:
            rows.append('%s\t%s\t%s' % (name, x.hex(), float(safe(f)(x)).hex()))
    for name, f in BINARY.items():
        for x, y in PAIRS:
            rows.append('%s\t%s,%s\t%s' % (name, x.hex(), y.hex(), float(f(x, y)).hex()))
    for name, f in INT_RESULT.items():
        for x in SCALARS:
            rows.append('%s\t%s\t%d' % (name, x.hex(), f(x)))
    # Generic rounding of a Vector3: each component rounded in single precision.
    for name, f in (('floor', lambda c: f32(math.floor(c))), ('ceil', lambda c: f32(math.copysign(math.ceil(c), c))), ('round', lambda c: float(libm.roundf(c)))):
        for v in VECTORS:
            comps = [f32(c) for c in v]
            rows.append('%s\tv3:%s\tv3:%s' % (name, ','.join(c.hex() for c in comps), ','.join(float(f(c)).hex() for c in comps)))
    path = os.path.join(os.path.dirname(__file__), '..', 'tests', 'data', 'core', 'variant', 'utility_math_cases.tsv')
    open(path, 'w').write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
