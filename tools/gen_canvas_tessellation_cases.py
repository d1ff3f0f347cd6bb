#!/usr/bin/env python3
"""Reference geometry of the canvas culler's recorded shapes, computed with numpy in single precision.

Writes tests/servers/rendering/canvas_tessellation_cases.inc: for lines, polylines, multilines,
antialiased rectangles and ellipses, the points and colours of every record a recording call
appends (primitives, polygons and rectangles, in append order), and for canvases attached to a
viewport, the composed canvas transform with and without pixel snapping. The models follow the
written rules of the canvas culler (band widths for antialiasing, fringes, mitred joins with the
limit of 3, caps, the 64-segment ellipse) independently of the engine's code. Run from the
repository root with the system Python and its numpy (python3-numpy):
/usr/bin/python3 tools/gen_canvas_tessellation_cases.py
"""

import math
import os

import numpy as np

f32 = np.float32
FEATHER = f32(1.25)
CMP_EPSILON = f32(0.00001)


def fmt(v):
    return repr(float(f32(v))) + "f"


def v2(x, y):
    return np.array([f32(x), f32(y)], dtype=np.float32)


def normalized(v):
    if not (np.isfinite(v[0]) and np.isfinite(v[1])):
        return v2(0, 0)
    l2 = v[0] * v[0] + v[1] * v[1]
    if l2 == 0:
        return v2(0, 0)
    l = np.sqrt(f32(l2))
    return np.array([v[0] / l, v[1] / l], dtype=np.float32)


def length(v):
    return np.sqrt(f32(v[0] * v[0] + v[1] * v[1]))


def is_zero_approx(v):
    return abs(v[0]) < CMP_EPSILON and abs(v[1]) < CMP_EPSILON


def is_equal_approx_f(a, b):
    if a == b:
        return True
    tol = max(float(CMP_EPSILON), float(CMP_EPSILON) * abs(float(a)))
    return abs(float(a) - float(b)) < tol


def is_equal_approx(a, b):
    return is_equal_approx_f(a[0], b[0]) and is_equal_approx_f(a[1], b[1])


def transparent(c):
    return (c[0], c[1], c[2], 0.0)


def line_width_for_antialiasing(w):
    w = float(f32(w))
    f = 1.25
    if not (w > 0.0):
        return f32(w)
    if w <= 2.0 * f + 0.00001:
        return f32(w * 0.5)
    if w <= 4.0 * f + 0.00001:
        return f32(((w - f * 0.5) - w * 0.5) * ((w - 2.0 * f) / (4.0 * f - 2.0 * f)) + w * 0.5)
    return f32(w - f * 0.5)


# A shape is (points, colours): one record's vertices in order.


def add_line(frm, to, c, width, aa):
    frm = v2(*frm)
    to = v2(*to)
    width = f32(width)
    shapes = []
    t = normalized(v2(frm[1] - to[1], to[0] - frm[0]))
    if aa:
        width = line_width_for_antialiasing(width)
    h = (t * width) * f32(0.5)
    if width >= 0:
        p = [frm + h, frm - h, to - h, to + h]
        shapes.append((p, [c] * 4))
    else:
        shapes.append(([frm, to], [c] * 2))
        p = [frm, frm, to, to]
    if not aa:
        return shapes
    F = FEATHER * width if 0 <= width < 1 else FEATHER
    u = normalized(frm - to)
    tF = t * f32(F)
    uF = u * f32(F)
    c0 = transparent(c)
    P0, P1, P2, P3 = p
    edge = [c, c0, c0, c]
    corner = [c, c0, c0, c0]
    shapes.append(([P0, P0 + tF, P3 + tF, P3], edge))
    shapes.append(([P1, P1 - tF, P2 - tF, P2], edge))
    shapes.append(([P0, P0 + uF, P1 + uF, P1], edge))
    shapes.append(([P3, P3 - uF, P2 - uF, P2], edge))
    shapes.append(([P0, P0 + uF, P0 + tF + uF, P0 + tF], corner))
    shapes.append(([P1, P1 + uF, P1 - tF + uF, P1 - tF], corner))
    shapes.append(([P3, P3 - uF, P3 + tF - uF, P3 + tF], corner))
    shapes.append(([P2, P2 - uF, P2 - tF - uF, P2 - tF], corner))
    return shapes


def segment_direction(points, i, fallback):
    if i == len(points) - 1:
        return fallback
    d = normalized(points[i + 1] - points[i])
    return fallback if is_zero_approx(d) else d


def join_vector(a, b):
    m = normalized(length(a) * b - length(b) * a)
    cross = f32(m[0] * b[1] - m[1] * b[0])
    dot = f32(m[0] * b[0] + m[1] * b[1])
    s = np.sin(np.arctan2(cross, dot, dtype=np.float32), dtype=np.float32)
    if abs(s) < CMP_EPSILON or is_equal_approx(a, b):
        m = v2(a[1], -a[0])
        k = f32(1.0)
    else:
        k = f32(min(3.0, max(-3.0, float(f32(1.0) / s))))
    if is_zero_approx(m):
        m = v2(a[1], -a[0])
    return m * k


def add_polyline(points, colors, width, aa):
    pts = [v2(*p) for p in points]
    n = len(pts)
    width = f32(width)
    if aa:
        width = line_width_for_antialiasing(width)
    if width < 0:
        if len(colors) in (1, n):
            cols = list(colors)
        elif not colors:
            cols = [(1.0, 1.0, 1.0, 1.0)]
        else:
            cols = [colors[min(i, len(colors) - 1)] for i in range(n)]
        # One colour stands for every point.
        return [(pts, cols * n if len(cols) == 1 else cols)]
    closed = is_equal_approx(pts[0], pts[n - 1])
    d = v2(0, 0)
    for i in range(1, n):
        d = normalized(pts[i] - pts[i - 1])
        if not is_zero_approx(d):
            break
    df = d
    d = v2(0, 0)
    for i in range(n - 1, 0, -1):
        d = normalized(pts[i] - pts[i - 1])
        if not is_zero_approx(d):
            break
    dl = d
    is_open = not closed
    size = 2 * n + (4 if aa and is_open else 0)
    o = 2 if aa and is_open else 0
    strip = [None] * size
    strip_c = [None] * size
    fsize = 2 * n + (5 if is_open else 0)
    left = [None] * fsize
    left_c = [None] * fsize
    right = [None] * fsize
    right_c = [None] * fsize
    F = f32(FEATHER * width) if width < 1 else FEATHER
    hw = f32(width * f32(0.5))
    c = (1.0, 1.0, 1.0, 1.0)
    c0 = (1.0, 1.0, 1.0, 0.0)
    prev = v2(0, 0)
    for i in range(n):
        p = pts[i]
        nxt = segment_direction(pts, i, prev)
        if closed:
            if i == 0:
                prev = dl
            elif i == n - 1:
                prev = df
        if is_open and i == 0:
            J = v2(df[1], -df[0])
        elif is_open and i == n - 1:
            J = v2(dl[1], -dl[0])
        else:
            J = join_vector(nxt, prev)
        if i < len(colors):
            c = colors[i]
            c0 = transparent(c)
        jh = J * hw
        jf = J * F
        strip[o + 2 * i] = p + jh
        strip[o + 2 * i + 1] = p - jh
        strip_c[o + 2 * i] = c
        strip_c[o + 2 * i + 1] = c
        if aa:
            left[o + 2 * i] = p + jh
            left_c[o + 2 * i] = c
            left[o + 2 * i + 1] = p + jh + jf
            left_c[o + 2 * i + 1] = c0
            right[o + 2 * i] = p - jh
            right_c[o + 2 * i] = c
            right[o + 2 * i + 1] = p - jh - jf
            right_c[o + 2 * i + 1] = c0
        if aa and is_open and i == 0:
            C = -nxt * F
            strip[0], strip[1] = p + jh + C, p - jh + C
            strip_c[0] = strip_c[1] = c0
            left[0], left[1] = p + jh + C, p + jh + jf + C
            left_c[0] = left_c[1] = c0
            right[0], right[1] = p - jh + C, p - jh - jf + C
            right_c[0] = right_c[1] = c0
        if aa and is_open and i == n - 1:
            E = nxt * F
            strip[2 * n + 2], strip[2 * n + 3] = p + jh + E, p - jh + E
            strip_c[2 * n + 2] = strip_c[2 * n + 3] = c0
            left[2 * n + 2], left[2 * n + 3], left[2 * n + 4] = p + jh, p + jh + jf + E, p + jh + E
            left_c[2 * n + 2], left_c[2 * n + 3], left_c[2 * n + 4] = c, c0, c0
            right[2 * n + 2], right[2 * n + 3], right[2 * n + 4] = p - jh, p - jh - jf + E, p - jh + E
            right_c[2 * n + 2], right_c[2 * n + 3], right_c[2 * n + 4] = c, c0, c0
        prev = nxt
    shapes = [(strip, strip_c)]
    if aa:
        shapes.append((left, left_c))
        shapes.append((right, right_c))
    return shapes


def add_multiline(points, colors, width, aa):
    m = len(points)
    if width >= 0:
        shapes = []
        for k in range(m // 2):
            col = colors[0] if len(colors) == 1 else colors[k]
            shapes += add_line(points[2 * k], points[2 * k + 1], col, width, aa)
        return shapes
    cols = list(colors) * m if len(colors) == 1 else [colors[i // 2] for i in range(m)]
    return [([v2(*p) for p in points], cols)]


def add_rect_aa(rect, c):
    x, y, w, h = [f32(v) for v in rect]
    x2 = x + f32(0.3125)
    y2 = y + f32(0.3125)
    w2 = w - f32(0.625)
    h2 = h - f32(0.625)
    shapes = [([v2(x2, y2), v2(w2, h2)], [c, c])]
    m = min(w2, h2)
    F = f32(FEATHER * m) if 0 <= m < 1 else FEATHER
    L, T, R, B = x2, y2, x2 + w2, y2 + h2
    c0 = transparent(c)
    edge = [c, c0, c0, c]
    corner = [c, c0, c0, c0]
    shapes.append(([v2(L, T), v2(L, T - F), v2(R, T - F), v2(R, T)], edge))
    shapes.append(([v2(L, B), v2(L, B + F), v2(R, B + F), v2(R, B)], edge))
    shapes.append(([v2(L, T), v2(L - F, T), v2(L - F, B), v2(L, B)], edge))
    shapes.append(([v2(R, T), v2(R + F, T), v2(R + F, B), v2(R, B)], edge))
    shapes.append(([v2(L, T), v2(L - F, T), v2(L - F, T - F), v2(L, T - F)], corner))
    shapes.append(([v2(L, B), v2(L - F, B), v2(L - F, B + F), v2(L, B + F)], corner))
    shapes.append(([v2(R, T), v2(R + F, T), v2(R + F, T - F), v2(R, T - F)], corner))
    shapes.append(([v2(R, B), v2(R + F, B), v2(R + F, B + F), v2(R, B + F)], corner))
    return shapes


def add_ellipse(center, rx, ry, c, aa):
    cx, cy = f32(center[0]), f32(center[1])
    rx, ry = f32(rx), f32(ry)
    if aa:
        rx = max(f32(0), rx - f32(0.3125))
        ry = max(f32(0), ry - f32(0.3125))
    step = f32(2.0 * math.pi / 64.0)
    pts = []
    for k in range(65):
        a = f32(f32(k) * step)
        pts.append(v2(np.cos(a, dtype=np.float32) * rx + cx, np.sin(a, dtype=np.float32) * ry + cy))
    pts.append(v2(cx, cy))
    shapes = [(pts, [c] * 66)]
    if not aa:
        return shapes
    d = f32(2) * max(rx, ry)
    F = f32(FEATHER * (d * f32(0.5))) if 0 <= d < 1 else FEATHER
    ring = []
    ring_c = []
    c0 = transparent(c)
    for k in range(65):
        a = f32(f32(k) * step)
        ca, sa = np.cos(a, dtype=np.float32), np.sin(a, dtype=np.float32)
        ring.append(v2(ca * rx + cx, sa * ry + cy))
        ring_c.append(c)
        ring.append(v2(ca * (rx + F) + cx, sa * (ry + F) + cy))
        ring_c.append(c0)
    shapes.append((ring, ring_c))
    return shapes


RED = (1.0, 0.0, 0.0, 1.0)
GREEN = (0.0, 1.0, 0.0, 1.0)
BLUE = (0.0, 0.0, 1.0, 1.0)
TEAL = (0.25, 0.5, 0.75, 0.5)

# (name, kind, points, colours, width or rectangle or radii, antialiased)
CASES = []


def case(name, kind, points, colors, params, aa, shapes):
    CASES.append((name, kind, points, colors, params, aa, shapes))


# Lines: the examples of the rules and widths around each band-width threshold.
for (frm, to) in [((0, 0), (10, 0)), ((3, -2), (-7, 15.5)), ((5, 5), (5, 5))]:
    for width in [2, -1, 0.5, 2.5, 2.50001, 4, 5.00001, 10, 0]:
        for aa in [False, True]:
            case("line %s-%s w%s%s" % (frm, to, width, " aa" if aa else ""), "LINE", [frm, to], [TEAL], [width], aa,
                 add_line(frm, to, TEAL, width, aa))

# Polylines: the right-angle example, a closed square, a hairpin at the miter limit, a degenerate
# first segment, colour lists shorter than the points, thin lines.
POLYLINES = [
    ("right angle", [(0, 0), (10, 0), (10, 10)], [RED, GREEN]),
    ("closed square", [(0, 0), (20, 0), (20, 20), (0, 20), (0, 0)], [BLUE]),
    ("hairpin", [(0, 0), (50, 0), (0, 1)], [RED, GREEN, BLUE]),
    ("degenerate start", [(4, 4), (4, 4), (30, 10), (60, -5)], []),
    ("zigzag", [(0, 0), (10, 10), (20, 0), (30, 10), (40, 0), (50, 10)], [RED, GREEN, BLUE, TEAL]),
    ("two points", [(-3, 7), (12.5, -1.25)], [TEAL]),
]
for (name, pts, cols) in POLYLINES:
    for width in [2, 0.5, -1]:
        for aa in [False, True]:
            case("polyline %s w%s%s" % (name, width, " aa" if aa else ""), "POLYLINE", pts, cols, [width], aa,
                 add_polyline(pts, cols, width, aa))

# Multilines: wide (one line per pair), thin (one polygon of line pairs).
for width in [3, -1]:
    for aa in [False, True]:
        pts = [(0, 0), (10, 0), (5, -5), (5, 20)]
        for cols in ([RED], [RED, BLUE]):
            if width < 0 and aa:
                continue
            case("multiline w%s colours %d%s" % (width, len(cols), " aa" if aa else ""), "MULTILINE", pts, cols, [width], aa,
                 add_multiline(pts, cols, width, aa))

# Antialiased rectangles: the example, thin and negative inner sizes.
for rect in [(0, 0, 10, 20), (5, -3, 1, 4), (0, 0, 0.5, 8), (-10.5, 2.25, 33, 0.9)]:
    case("rect %s aa" % (rect,), "RECT", [], [GREEN], list(rect), True, add_rect_aa(rect, GREEN))

# Ellipses and circles, plain and antialiased.
for (center, rx, ry) in [((0, 0), 10, 10), ((3, -4), 20, 5), ((0, 0), 0.5, 0.5), ((1, 1), 0.2, 0.2)]:
    for aa in [False, True]:
        case("ellipse %s %s %s%s" % (center, rx, ry, " aa" if aa else ""), "ELLIPSE", [center], [BLUE], [rx, ry], aa,
             add_ellipse(center, rx, ry, BLUE, aa))


# ---- Canvas transforms within a viewport.

def xf_mul(a, b):
    # a, b: 3 columns (x, y, origin) of float32 pairs.
    def basis_xform(m, v):
        return np.array([m[0][0] * v[0] + m[1][0] * v[1], m[0][1] * v[0] + m[1][1] * v[1]], dtype=np.float32)
    x = basis_xform(a, b[0])
    y = basis_xform(a, b[1])
    o = basis_xform(a, b[2]) + a[2]
    return [x, y, o]


def xf(rot, scale, origin):
    c, s = f32(math.cos(rot)), f32(math.sin(rot))
    return [np.array([c * f32(scale[0]), s * f32(scale[0])], dtype=np.float32),
            np.array([-s * f32(scale[1]), c * f32(scale[1])], dtype=np.float32),
            v2(*origin)]


def compose(global_xf, parent_xf, parent_scale, own_xf, size, snap):
    result = global_xf
    offset = v2(0, 0)
    if snap:
        offset = v2(-0.5 if size[0] % 2 == 0 else 0.0, -0.5 if size[1] % 2 == 0 else 0.0)
    scale = f32(1.0)
    if parent_xf is not None:
        p = [parent_xf[0], parent_xf[1], parent_xf[2].copy()]
        if snap:
            ps = f32(parent_scale)
            p[2] = np.array([np.ceil(p[2][0] * ps + offset[0]) / ps, np.ceil(p[2][1] * ps + offset[1]) / ps], dtype=np.float32)
        result = xf_mul(result, p)
        scale = f32(parent_scale)
    own = [own_xf[0], own_xf[1], own_xf[2].copy()]
    if snap:
        own[2] = np.array([np.ceil(own[2][0] + offset[0]), np.ceil(own[2][1] + offset[1])], dtype=np.float32)
    result = xf_mul(result, own)
    if scale != f32(1.0):
        c = v2(size[0], size[1]) * f32(0.5)
        to_origin = [v2(1, 0), v2(0, 1), -c]
        result = xf_mul(to_origin, result)
        result = xf_mul([v2(scale, 0), v2(0, scale), v2(0, 0)], result)
        result = xf_mul([v2(1, 0), v2(0, 1), c], result)
    return result


TRANSFORMS = []
for size in [(100, 50), (101, 51), (640, 361)]:
    for snap in [False, True]:
        for parent in [None, (0.0, (1, 1), (10.3, -4.6), 2.0), (0.3, (1.5, 1.5), (-7.75, 3.2), 0.5)]:
            g = xf(0.0, (1, 1), (3.4, 0.6))
            own = xf(0.5, (2, 0.75), (12.25, -8.5))
            parent_xf = xf(parent[0], parent[1], parent[2]) if parent else None
            parent_scale = parent[3] if parent else 1.0
            out = compose(g, parent_xf, parent_scale, own, size, snap)
            TRANSFORMS.append((size, snap, g, parent_xf, parent_scale, own, out))


def xform_text(t):
    return "Transform2D(Vector2(%s, %s), Vector2(%s, %s), Vector2(%s, %s))" % (
        fmt(t[0][0]), fmt(t[0][1]), fmt(t[1][0]), fmt(t[1][1]), fmt(t[2][0]), fmt(t[2][1]))


def color_text(c):
    return "Color(%s, %s, %s, %s)" % tuple(fmt(v) for v in c)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "tests", "servers", "rendering", "canvas_tessellation_cases.inc")
    lines = ["// Generated by tools/gen_canvas_tessellation_cases.py (numpy, single precision). Do not edit.", ""]
    lines.append("const TessellationCase tessellation_cases[] = {")
    for (name, kind, pts, cols, params, aa, shapes) in CASES:
        lines.append("\t{ \"%s\", TessellationKind::%s, %s," % (name, kind, "true" if aa else "false"))
        lines.append("\t\t{ %s }," % ", ".join("Vector2(%s, %s)" % (fmt(p[0]), fmt(p[1])) for p in pts))
        lines.append("\t\t{ %s }," % ", ".join(color_text(c) for c in cols))
        lines.append("\t\t{ %s }," % ", ".join(fmt(p) for p in params))
        lines.append("\t\t{")
        for (points, colors) in shapes:
            lines.append("\t\t\t{ { %s }, { %s } }," % (
                ", ".join("Vector2(%s, %s)" % (fmt(p[0]), fmt(p[1])) for p in points),
                ", ".join(color_text(c) for c in colors)))
        lines.append("\t\t} },")
    lines.append("};")
    lines.append("")
    lines.append("const CanvasTransformCase canvas_transform_cases[] = {")
    for (size, snap, g, parent_xf, parent_scale, own, result) in TRANSFORMS:
        lines.append("\t{ Size2i(%d, %d), %s, %s, %s, %s, %s, %s }," % (
            size[0], size[1], "true" if snap else "false", xform_text(g),
            "true" if parent_xf is not None else "false", xform_text(parent_xf if parent_xf is not None else xf(0, (1, 1), (0, 0))),
            fmt(parent_scale), xform_text(own) + ", " + xform_text(result)))
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %s: %d shape cases, %d transform cases" % (out, len(CASES), len(TRANSFORMS)))


if __name__ == "__main__":
    main()
