#!/usr/bin/env python3
"""Prints the expected values of the two angle forms of cubic interpolation, for the table in
tests/core/math/test_math_funcs.cpp. Python floats are IEEE-754 doubles and math.fmod is C's fmod,
so each step below rounds exactly as the documented order of operations does:
each neighbour is unwrapped as (fmod(2*d, tau) + base) - d with d = fmod(angle - base, tau).

Run: tools/gen_cubic_angle_cases.py
"""
import math

TAU = 2.0 * math.pi


def next_to(base, angle):
    d = math.fmod(angle - base, TAU)
    return (math.fmod(2.0 * d, TAU) + base) - d


def unwrap(frm, to, pre, post):
    frm = math.fmod(frm, TAU)
    pre = next_to(frm, pre)
    to = next_to(frm, to)
    post = next_to(to, post)
    return frm, to, pre, post


def cubic(frm, to, pre, post, w):
    w2 = w * w
    w3 = w2 * w
    c2 = (((2.0 * pre - 5.0 * frm) + 4.0 * to) - post) * w2
    c1 = (to - pre) * w + 2.0 * frm
    c3 = (((3.0 * frm - pre) - 3.0 * to) + post) * w3
    return ((c2 + c1) + c3) * 0.5


def lerp(a, b, s):
    return (b - a) * s + a


def cubic_in_time(frm, to, pre, post, w, to_t, pre_t, post_t):
    t = lerp(0.0, to_t, w)
    a1 = lerp(pre, frm, 0.0 if pre_t == 0 else (t - pre_t) / -pre_t)
    a2 = lerp(frm, to, 0.5 if to_t == 0 else t / to_t)
    a3 = lerp(to, post, 1.0 if post_t - to_t == 0 else (t - to_t) / (post_t - to_t))
    b1 = lerp(a1, a2, 0.0 if to_t - pre_t == 0 else (t - pre_t) / (to_t - pre_t))
    b2 = lerp(a2, a3, 1.0 if post_t == 0 else t / post_t)
    return b1 + (b2 - b1) * (0.5 if to_t == 0 else t / to_t)


ANGLE_CASES = [
    (0.1, 6.2, 0.1, 6.2, 0.5),
    (0.0, 4.71238898038469, 0.0, 4.71238898038469, 0.5),
    (7.0, 1.0, 2.0, 3.0, 0.0),
    (7.0, 1.0, 2.0, 3.0, 0.3),
    (-2.5, 3.0, 1.0, -6.0, 0.75),
    (3.0, -3.0, 2.9, -2.9, 0.25),
]
TIMES = [(1.0, -1.0, 2.0), (2.0, -0.5, 3.0)]


def main():
    print('\t// cubic_interpolate_angle: from, to, pre, post, weight, expected')
    for c in ANGLE_CASES:
        value = cubic(*unwrap(*c[:4]), c[4])
        print('\t{ %s, %s },' % (', '.join(repr(x) for x in c), float(value).hex()))
    print('\t// cubic_interpolate_angle_in_time: ..., to_t, pre_t, post_t, expected')
    for c in ANGLE_CASES:
        for times in TIMES:
            value = cubic_in_time(*unwrap(*c[:4]), c[4], *times)
            print('\t{ %s, %s },' % (', '.join(repr(x) for x in c + times), float(value).hex()))


if __name__ == '__main__':
    main()
