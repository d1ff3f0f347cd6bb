#!/usr/bin/env python3
# Writes tests/data/ok_color_cases.csv: reference values of the Okhsl and Okhsv colour spaces,
# computed here in double precision, independently of the engine's single-precision C++ code.
#
# Source of the formulas: Björn Ottosson, "A perceptual color space for image processing"
# (2020, the Oklab matrices) and "Okhsv and Okhsl: two new color spaces for color picking"
# (2021, the sRGB gamut approximation: maximal saturation polynomial with one Halley step,
# cusp, gamut intersection, the S/T mid-point polynomials, the toe function and the Okhsl /
# Okhsv mappings), both published on his blog (bottosson.github.io/posts/oklab and
# bottosson.github.io/posts/colorpicker), with the standard sRGB transfer function (IEC 61966-2-1).
# The formulas below are written out from those articles; nothing is imported.
#
# Usage: python3 tools/gen_ok_color_cases.py [output path]
# Rows: kind,in0,in1,in2,out0,out1,out2 where kind is
#   srgb_to_okhsl  (r, g, b)  -> (h, s, l)
#   okhsl_to_srgb  (h, s, l)  -> (r, g, b)
#   okhsv_to_srgb  (h, s, v)  -> (r, g, b)

import math
import os
import sys


def cbrt(x):
    return math.copysign(abs(x) ** (1.0 / 3.0), x)


def srgb_decode(c):
    return ((c + 0.055) / 1.055) ** 2.4 if c > 0.04045 else c / 12.92


def srgb_encode(c):
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1.0 / 2.4) - 0.055


def linear_srgb_to_oklab(r, g, b):
    l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b
    m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b
    s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b
    l_, m_, s_ = cbrt(l), cbrt(m), cbrt(s)
    return (
        0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_,
        1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_,
        0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_,
    )


# Rows of the LMS -> linear sRGB matrix, used by the gamut functions as well.
RGB_ROWS = (
    (4.0767416621, -3.3077115913, 0.2309699292),
    (-1.2684380046, 2.6097574011, -0.3413193965),
    (-0.0041960863, -0.7034186147, 1.7076147010),
)


def lms_dirs(a, b):
    k_l = 0.3963377774 * a + 0.2158037573 * b
    k_m = -0.1055613458 * a - 0.0638541728 * b
    k_s = -0.0894841775 * a - 1.2914855480 * b
    return k_l, k_m, k_s


def oklab_to_linear_srgb(L, a, b):
    k_l, k_m, k_s = lms_dirs(a, b)
    l = (L + k_l) ** 3
    m = (L + k_m) ** 3
    s = (L + k_s) ** 3
    return tuple(row[0] * l + row[1] * m + row[2] * s for row in RGB_ROWS)


def max_saturation(a, b):
    if -1.88170328 * a - 0.80936493 * b > 1:
        k = (1.19086277, 1.76576728, 0.59662641, 0.75515197, 0.56771245)
        w = RGB_ROWS[0]
    elif 1.81444104 * a - 1.19445276 * b > 1:
        k = (0.73956515, -0.45954404, 0.08285427, 0.12541070, 0.14503204)
        w = RGB_ROWS[1]
    else:
        k = (1.35733652, -0.00915799, -1.15130210, -0.50559606, 0.00692167)
        w = RGB_ROWS[2]
    S = k[0] + k[1] * a + k[2] * b + k[3] * a * a + k[4] * a * b
    k_l, k_m, k_s = lms_dirs(a, b)
    l_, m_, s_ = 1 + S * k_l, 1 + S * k_m, 1 + S * k_s
    l, m, s = l_ ** 3, m_ ** 3, s_ ** 3
    l_ds, m_ds, s_ds = 3 * k_l * l_ * l_, 3 * k_m * m_ * m_, 3 * k_s * s_ * s_
    l_ds2, m_ds2, s_ds2 = 6 * k_l * k_l * l_, 6 * k_m * k_m * m_, 6 * k_s * k_s * s_
    f = w[0] * l + w[1] * m + w[2] * s
    f1 = w[0] * l_ds + w[1] * m_ds + w[2] * s_ds
    f2 = w[0] * l_ds2 + w[1] * m_ds2 + w[2] * s_ds2
    return S - f * f1 / (f1 * f1 - 0.5 * f * f2)


def find_cusp(a, b):
    S = max_saturation(a, b)
    rgb = oklab_to_linear_srgb(1, S * a, S * b)
    L = cbrt(1 / max(rgb))
    return L, L * S


def gamut_intersection(a, b, L1, C1, L0, cusp):
    cL, cC = cusp
    if (L1 - L0) * cC - (cL - L0) * C1 <= 0:
        return cC * L0 / (C1 * cL + cC * (L0 - L1))
    t = cC * (L0 - 1) / (C1 * (cL - 1) + cC * (L0 - L1))
    dL, dC = L1 - L0, C1
    k_l, k_m, k_s = lms_dirs(a, b)
    l_dt, m_dt, s_dt = dL + dC * k_l, dL + dC * k_m, dL + dC * k_s
    L = L0 * (1 - t) + t * L1
    C = t * C1
    l_, m_, s_ = L + C * k_l, L + C * k_m, L + C * k_s
    lms = (l_ ** 3, m_ ** 3, s_ ** 3)
    d1 = (3 * l_dt * l_ * l_, 3 * m_dt * m_ * m_, 3 * s_dt * s_ * s_)
    d2 = (6 * l_dt * l_dt * l_, 6 * m_dt * m_dt * m_, 6 * s_dt * s_dt * s_)
    steps = []
    for row in RGB_ROWS:
        v = row[0] * lms[0] + row[1] * lms[1] + row[2] * lms[2] - 1
        v1 = row[0] * d1[0] + row[1] * d1[1] + row[2] * d1[2]
        v2 = row[0] * d2[0] + row[1] * d2[1] + row[2] * d2[2]
        u = v1 / (v1 * v1 - 0.5 * v * v2)
        steps.append(-v * u if u >= 0 else float("inf"))
    return t + min(steps)


def st_mid(a, b):
    S = 0.11516993 + 1 / (7.44778970 + 4.15901240 * b + a * (-2.19557347 + 1.75198401 * b + a * (-2.13704948 - 10.02301043 * b + a * (-4.24894561 + 5.38770819 * b + 4.69891013 * a))))
    T = 0.11239642 + 1 / (1.61320320 - 0.68124379 * b + a * (0.40370612 + 0.90148123 * b + a * (-0.27087943 + 0.61223990 * b + a * (0.00299215 - 0.45399568 * b - 0.14661872 * a))))
    return S, T


def chroma_limits(L, a, b):
    cusp = find_cusp(a, b)
    C_max = gamut_intersection(a, b, L, 1, L, cusp)
    S_max = cusp[1] / cusp[0]
    T_max = cusp[1] / (1 - cusp[0])
    k = C_max / min(L * S_max, (1 - L) * T_max)
    S_mid, T_mid = st_mid(a, b)
    C_a, C_b = L * S_mid, (1 - L) * T_mid
    C_mid = 0.9 * k * math.sqrt(math.sqrt(1 / (1 / C_a ** 4 + 1 / C_b ** 4)))
    C_a, C_b = L * 0.4, (1 - L) * 0.8
    C_0 = math.sqrt(1 / (1 / C_a ** 2 + 1 / C_b ** 2))
    return C_0, C_mid, C_max


K1 = 0.206
K2 = 0.03
K3 = (1 + K1) / (1 + K2)


def toe(x):
    return 0.5 * (K3 * x - K1 + math.sqrt((K3 * x - K1) ** 2 + 4 * K2 * K3 * x))


def toe_inv(x):
    return (x * x + K1 * x) / (K3 * (x + K2))


def srgb_to_okhsl(r, g, b):
    L, a, bb = linear_srgb_to_oklab(srgb_decode(r), srgb_decode(g), srgb_decode(b))
    C = math.hypot(a, bb)
    a_, b_ = a / C, bb / C
    h = 0.5 + 0.5 * math.atan2(-bb, -a) / math.pi
    C_0, C_mid, C_max = chroma_limits(L, a_, b_)
    if C < C_mid:
        k_1 = 0.8 * C_0
        k_2 = 1 - k_1 / C_mid
        s = 0.8 * C / (k_1 + k_2 * C)
    else:
        k_1 = 0.2 * C_mid * C_mid * 1.25 * 1.25 / C_0
        k_2 = 1 - k_1 / (C_max - C_mid)
        s = 0.8 + 0.2 * (C - C_mid) / (k_1 + k_2 * (C - C_mid))
    return h, s, toe(L)


def okhsl_to_srgb(h, s, l):
    if l == 1:
        return 1.0, 1.0, 1.0
    if l == 0:
        return 0.0, 0.0, 0.0
    a_, b_ = math.cos(2 * math.pi * h), math.sin(2 * math.pi * h)
    L = toe_inv(l)
    C_0, C_mid, C_max = chroma_limits(L, a_, b_)
    if s < 0.8:
        t = 1.25 * s
        k_1 = 0.8 * C_0
        k_2 = 1 - k_1 / C_mid
        C = t * k_1 / (1 - k_2 * t)
    else:
        t = (s - 0.8) / 0.2
        k_1 = 0.2 * C_mid * C_mid * 1.25 * 1.25 / C_0
        k_2 = 1 - k_1 / (C_max - C_mid)
        C = C_mid + t * k_1 / (1 - k_2 * t)
    return tuple(srgb_encode(c) for c in oklab_to_linear_srgb(L, C * a_, C * b_))


def okhsv_to_srgb(h, s, v):
    a_, b_ = math.cos(2 * math.pi * h), math.sin(2 * math.pi * h)
    cL, cC = find_cusp(a_, b_)
    S_max = cC / cL
    T_max = cC / (1 - cL)
    S_0 = 0.5
    k = 1 - S_0 / S_max
    L_v = 1 - s * S_0 / (S_0 + T_max - T_max * k * s)
    C_v = s * T_max * S_0 / (S_0 + T_max - T_max * k * s)
    L = v * L_v
    C = v * C_v
    L_vt = toe_inv(L_v)
    C_vt = C_v * L_vt / L_v
    L_new = toe_inv(L)
    C = C * L_new / L
    L = L_new
    rgb_scale = oklab_to_linear_srgb(L_vt, a_ * C_vt, b_ * C_vt)
    scale_L = cbrt(1 / max(rgb_scale[0], rgb_scale[1], rgb_scale[2], 0))
    L *= scale_L
    C *= scale_L
    return tuple(srgb_encode(c) for c in oklab_to_linear_srgb(L, C * a_, C * b_))


def near_branch_boundary(r, g, b):
    # Hues where the maximal-saturation fit switches channel (the primaries and secondaries lie
    # on these lines). There the branch taken depends on the last bits of the hue, so a
    # single-precision implementation may legitimately take the other branch: left out.
    L, a, bb = linear_srgb_to_oklab(srgb_decode(r), srgb_decode(g), srgb_decode(b))
    C = math.hypot(a, bb)
    a_, b_ = a / C, bb / C
    return abs(-1.88170328 * a_ - 0.80936493 * b_ - 1) < 2e-3 or abs(1.81444104 * a_ - 1.19445276 * b_ - 1) < 2e-3


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "data", "ok_color_cases.csv")
    rows = []
    # sRGB grid without greys (their hue is undefined: the chroma is only rounding noise) and
    # without the hues on the fit's branch boundaries.
    steps = (0.0, 0.2, 0.45, 0.7, 1.0)
    for r in steps:
        for g in steps:
            for b in steps:
                if r == g == b or near_branch_boundary(r, g, b):
                    continue
                rows.append(("srgb_to_okhsl", (r, g, b), srgb_to_okhsl(r, g, b)))
    hues = [i / 12 for i in range(12)] + [0.03, 0.37, 0.71]
    for h in hues:
        for s in (0.1, 0.5, 0.79, 0.8, 0.95, 1.0):
            for l in (0.05, 0.3, 0.5, 0.75, 0.97):
                rows.append(("okhsl_to_srgb", (h, s, l), okhsl_to_srgb(h, s, l)))
    for h in hues:
        for s in (0.0, 0.25, 0.6, 1.0):
            for v in (0.1, 0.5, 0.85, 1.0):
                rows.append(("okhsv_to_srgb", (h, s, v), okhsv_to_srgb(h, s, v)))
    with open(out, "w", newline="\n") as f:
        f.write("# Generated by tools/gen_ok_color_cases.py; do not edit.\n")
        f.write("# kind,in0,in1,in2,out0,out1,out2 (double-precision reference values)\n")
        for kind, inp, res in rows:
            f.write("%s,%s,%s\n" % (kind, ",".join(repr(float(x)) for x in inp), ",".join("%.9g" % x for x in res)))
    print("wrote %d cases to %s" % (len(rows), out))


if __name__ == "__main__":
    main()
