#!/usr/bin/python3
"""Expected values of the Color methods lightened, darkened, blend, srgb_to_linear and
linear_to_srgb for tests/core/variant/test_variant_call_math.cpp, computed from their formulas in
single precision (numpy float32) where the engine uses it."""
import numpy as np

f = np.float32


def srgb_to_linear(c):
    c = f(c)
    if c < f(0.04045):
        return f(float(c) * (1.0 / 12.92))
    return np.power(f((float(c) + 0.055) * (1.0 / 1.055)), f(2.4))


def linear_to_srgb(c):
    c = f(c)
    if c < f(0.0031308):
        return f(float(c) * 12.92)
    return f(1.055 * float(np.power(c, f(1.0) / f(2.4))) - 0.055)


base = [f(0.2), f(0.4), f(0.6), f(0.8)]
print("srgb_to_linear", [repr(float(srgb_to_linear(c))) for c in base[:3]])
print("linear_to_srgb", [repr(float(linear_to_srgb(c))) for c in base[:3]])
print("srgb_to_linear small", repr(float(srgb_to_linear(0.01))))
amount = f(0.25)
print("lightened", [repr(float(f(c + (f(1) - c) * amount))) for c in base[:3]])
print("darkened", [repr(float(f(c * (f(1) - amount)))) for c in base[:3]])
over = [f(1.0), f(0.0), f(0.0), f(0.5)]
sa = f(1) - over[3]
alpha = f(base[3] * sa + over[3])
print("blend", [repr(float(f((f(base[i] * base[3] * sa) + over[i] * over[3]) / alpha))) for i in range(3)], repr(float(alpha)))
