#!/usr/bin/env python3
"""Reference tables for the 2D canvas tests, computed with numpy in single precision.

Writes tests/scene/2d/canvas_2d_reference_tables.inc (Node2D and CanvasLayer composition and
decomposition, Camera2D camera transforms over step sequences) and
tests/scene/main/canvas_draw_reference_tables.inc (the point lists of dashed lines, arcs and
unfilled ellipses). The models follow the written rules of the 2D nodes, independently of the
engine's code. Run from the repository root with the system Python and its numpy (python3-numpy):
/usr/bin/python3 tools/canvas_2d_reference.py
"""

import math
import os

import numpy as np

f32 = np.float32
TAU32 = f32(6.2831855)


def fmt(v):
    v = float(f32(v))
    if math.isnan(v):
        return "NAN"
    if math.isinf(v):
        return "INFINITY" if v > 0 else "-INFINITY"
    return repr(v) + "f"


def vec(v):
    return "Vector2(%s, %s)" % (fmt(v[0]), fmt(v[1]))


def xform(t):
    # t: (x, y, origin) columns
    return "Transform2D(%s, %s, %s)" % (vec(t[0]), vec(t[1]), vec(t[2]))


# ---- Transform2D helpers (single precision).

def compose(rotation, scale, skew, position):
    r, k = f32(rotation), f32(skew)
    sx, sy = f32(scale[0]), f32(scale[1])
    x = (np.cos(r) * sx, np.sin(r) * sx)
    y = (-np.sin(f32(r + k)) * sy, np.cos(f32(r + k)) * sy)
    return (x, y, (f32(position[0]), f32(position[1])))


def det(t):
    return f32(t[0][0] * t[1][1] - t[0][1] * t[1][0])


def sign(v):
    return f32(1) if v > 0 else (f32(-1) if v < 0 else f32(0))


def length(v):
    return f32(np.sqrt(f32(v[0] * v[0] + v[1] * v[1])))


def normalized(v):
    n = length(v)
    if n == 0 or not np.isfinite(n):
        return (f32(0), f32(0))
    return (f32(v[0] / n), f32(v[1] / n))


def get_rotation(t):
    return f32(np.arctan2(t[0][1], t[0][0]))


def get_scale(t):
    s = sign(det(t))
    return (length(t[0]), f32(s * length(t[1])))


def get_skew(t):
    s = sign(det(t))
    nx = normalized(t[0])
    ny = normalized(t[1])
    d = f32(nx[0] * s * ny[0] + nx[1] * s * ny[1])
    if d < -1:
        return f32(math.pi / 2)
    if d > 1:
        return f32(-math.pi / 2)
    return f32(f32(np.arccos(d)) - f32(math.pi / 2))


def matmul(a, b):
    # a * b: b applied first
    def bx(t, v):
        return (f32(t[0][0] * v[0] + t[1][0] * v[1]), f32(t[0][1] * v[0] + t[1][1] * v[1]))
    x = bx(a, b[0])
    y = bx(a, b[1])
    o = bx(a, b[2])
    return (x, y, (f32(o[0] + a[2][0]), f32(o[1] + a[2][1])))


def affine_inverse(t):
    d = det(t)
    idet = f32(1) / d
    x = (f32(t[1][1] * idet), f32(-t[0][1] * idet))
    y = (f32(-t[1][0] * idet), f32(t[0][0] * idet))
    inv = (x, y, (f32(0), f32(0)))
    o = matmul(inv, ((f32(1), f32(0)), (f32(0), f32(1)), t[2]))[2]
    return (x, y, (f32(-o[0]), f32(-o[1])))


def apply(t, p):
    return (f32(t[0][0] * p[0] + t[1][0] * p[1] + t[2][0]), f32(t[0][1] * p[0] + t[1][1] * p[1] + t[2][1]))


# ---- Node2D and CanvasLayer rows.

NODE_CASES = [
    # position, rotation, scale, skew
    ((0, 0), 0.0, (1, 1), 0.0),
    ((10, -5), 1.0, (1, 1), 0.0),
    ((10, -5), 1.0, (1, 1), 0.5),
    ((3.5, 7.25), -2.5, (2, 0.5), 0.3),
    ((-100, 40), 3.0, (-1, 1), 0.0),
    ((0, 0), 0.7, (1.5, -2), -0.4),
    ((1e4, -1e4), 7.0, (0.25, 4), 1.2),
]


def node_rows():
    rows = []
    for pos, rot, scale, skew in NODE_CASES:
        t = compose(rot, scale, skew, pos)
        rows.append("\t{ %s, %s, %s, %s, %s, %s, %s, %s },\n" % (
            vec(pos), fmt(rot), vec(scale), fmt(skew), xform(t),
            fmt(get_rotation(t)), vec(get_scale(t)), fmt(get_skew(t))))
    return rows


# Parent and child transforms, and the global values of the child.
GLOBAL_CASES = [
    (((100, 0), 0.0, (1, 1), 0.0), ((5, 5), 0.3, (1, 1), 0.0)),
    (((10, 20), 0.8, (2, 2), 0.0), ((5, -5), -0.3, (0.5, 3), 0.2)),
    (((-7, 3), -1.9, (1, -1), 0.1), ((1, 2), 2.5, (1.5, 1.5), -0.3)),
]


def global_rows():
    rows = []
    for parent, child in GLOBAL_CASES:
        tp = compose(parent[1], parent[2], parent[3], parent[0])
        tc = compose(child[1], child[2], child[3], child[0])
        g = matmul(tp, tc)
        rows.append("\t{ %s, %s, %s, %s, %s, %s, %s },\n" % (
            xform(tp), xform(tc), xform(g), vec(g[2]), fmt(get_rotation(g)), vec(get_scale(g)), fmt(get_skew(g))))
    return rows


# ---- Camera2D model.

class Camera:
    def __init__(self, cfg):
        self.cfg = cfg
        self.T = None
        self.S = None
        self.snap = True
        self.h_pending = cfg.get("drag_h_offset", 0.0) != 0.0
        self.v_pending = cfg.get("drag_v_offset", 0.0) != 0.0
        self.screen_rotation = f32(0)
        self.screen_center = (f32(0), f32(0))

    def compute(self, P, rot, delta):
        c = self.cfg
        w, h = f32(c["screen"][0]), f32(c["screen"][1])
        zoom = c.get("zoom", (1, 1))
        zx, zy = f32(1) / f32(zoom[0]), f32(1) / f32(zoom[1])
        P = (f32(P[0]), f32(P[1]))
        drag_center = c.get("anchor", 1) == 1
        m = [f32(v) for v in c.get("margins", (0.2, 0.2, 0.2, 0.2))]  # left, top, right, bottom
        lim = [f32(v) for v in c.get("limits", (-10000000, -10000000, 10000000, 10000000))]
        limit_enabled = c.get("limit_enabled", True)
        limit_smooth = c.get("limit_smoothing", False)
        pos_smooth = c.get("position_smoothing", False)
        ignore_rotation = c.get("ignore_rotation", True)
        dho, dvo = f32(c.get("drag_h_offset", 0.0)), f32(c.get("drag_v_offset", 0.0))
        if self.snap:
            self.T = P
            self.S = P
            R = P
            self.snap = False
        else:
            T = list(self.T)
            O = (f32(0), f32(0))
            if drag_center:
                if not c.get("drag_h", False) or self.h_pending:
                    mm = m[2] if dho < 0 else m[0]
                    T[0] = f32(float(P[0]) + float(w) * 0.5 * float(mm) * float(dho))
                    self.h_pending = False
                else:
                    low = f32(float(P[0]) + float(w) * 0.5 * float(zx) * float(m[0]))
                    high = f32(float(P[0]) - float(w) * 0.5 * float(zx) * float(m[2]))
                    T[0] = max(min(T[0], low), high)
                if not c.get("drag_v", False) or self.v_pending:
                    mm = m[3] if dvo < 0 else m[1]
                    T[1] = f32(float(P[1]) + float(h) * 0.5 * float(mm) * float(dvo))
                    self.v_pending = False
                else:
                    low = f32(float(P[1]) + float(h) * 0.5 * float(zy) * float(m[1]))
                    high = f32(float(P[1]) - float(h) * 0.5 * float(zy) * float(m[3]))
                    T[1] = max(min(T[1], low), high)
                O = (f32(w * f32(0.5) * zx), f32(h * f32(0.5) * zy))
            else:
                T = list(P)
            if limit_enabled and limit_smooth:
                x0 = f32(T[0] - O[0])
                width = f32(w * zx)
                if lim[0] > f32(lim[2] - width):
                    T[0] = f32(T[0] - f32(f32(f32(f32(width - lim[2]) - lim[0]) / 2) + x0))
                elif x0 < lim[0]:
                    T[0] = f32(T[0] - f32(x0 - lim[0]))
                elif f32(x0 + width) > lim[2]:
                    T[0] = f32(T[0] - f32(f32(x0 + width) - lim[2]))
                y0 = f32(T[1] - O[1])
                height = f32(h * zy)
                if lim[1] > f32(lim[3] - height):
                    T[1] = f32(T[1] - f32(f32(f32(f32(height - lim[3]) - lim[1]) / 2) + y0))
                elif y0 < lim[1]:
                    T[1] = f32(T[1] - f32(y0 - lim[1]))
                elif f32(y0 + height) > lim[3]:
                    T[1] = f32(T[1] - f32(f32(y0 + height) - lim[3]))
            self.T = (T[0], T[1])
            if pos_smooth:
                cf = f32(f32(delta) * f32(c.get("speed", 5.0)))
                R = (f32(f32((self.T[0] - self.S[0]) * cf) + self.S[0]), f32(f32((self.T[1] - self.S[1]) * cf) + self.S[1]))
            else:
                R = self.T
            self.S = R
        O = (f32(w * f32(0.5) * zx), f32(h * f32(0.5) * zy)) if drag_center else (f32(0), f32(0))
        if not ignore_rotation:
            if c.get("rotation_smoothing", False):
                weight = f32(f32(c.get("rotation_speed", 5.0)) * f32(delta))
                d = f32(math.fmod(f32(rot) - self.screen_rotation, TAU32))
                self.screen_rotation = f32(self.screen_rotation + f32(f32(f32(math.fmod(f32(2 * d), TAU32)) - d) * weight))
            else:
                self.screen_rotation = f32(rot)
            cs, sn = np.cos(self.screen_rotation), np.sin(self.screen_rotation)
            O = (f32(O[0] * cs - O[1] * sn), f32(O[0] * sn + O[1] * cs))
        Q = [f32(R[0] - O[0]), f32(R[1] - O[1])]
        if limit_enabled and (not pos_smooth or not limit_smooth):
            E = (f32(Q[0] + 2 * f32(R[0] - Q[0])), f32(Q[1] + 2 * f32(R[1] - Q[1])))
            ex, ey = f32(E[0] - Q[0]), f32(E[1] - Q[1])
            if lim[0] > f32(lim[2] - ex):
                Q[0] = f32(f32(lim[0] + lim[2] - ex) / 2)
            elif lim[0] > Q[0]:
                Q[0] = lim[0]
            elif E[0] > lim[2]:
                Q[0] = f32(lim[2] - ex)
            if lim[1] > f32(lim[3] - ey):
                Q[1] = f32(f32(lim[1] + lim[3] - ey) / 2)
            elif lim[1] > Q[1]:
                Q[1] = lim[1]
            elif E[1] > lim[3]:
                Q[1] = f32(lim[3] - ey)
        off = c.get("offset", (0, 0))
        Q = (f32(Q[0] + f32(off[0])), f32(Q[1] + f32(off[1])))
        basis = ((zx, f32(0)), (f32(0), zy))
        if not ignore_rotation:
            t0 = (basis[0], basis[1], (f32(0), f32(0)))
            s = get_scale(t0)
            cs, sn = np.cos(self.screen_rotation), np.sin(self.screen_rotation)
            basis = ((f32(cs * s[0]), f32(sn * s[0])), (f32(-sn * s[1]), f32(cs * s[1])))
        t = (basis[0], basis[1], Q)
        self.screen_center = apply(t, (f32(w * f32(0.5)), f32(h * f32(0.5))))
        return affine_inverse(t)


# Each case: settings, the node's (position, rotation) at entry, then the steps
# (position, rotation, delta). Positions are global; the camera has no parent item.
CAMERA_CASES = [
    ("centred on the node", dict(screen=(1000, 600)), ((100, 50), 0.0), [((300, 80), 0.0, 0.1), ((300, 80), 0.0, 0.1)]),
    ("horizontal drag margins", dict(screen=(1000, 600), drag_h=True), ((0, 0), 0.0),
     [((50, 0), 0.0, 0.1), ((150, 0), 0.0, 0.1), ((-200, 0), 0.0, 0.1), ((-150, 30), 0.0, 0.1)]),
    ("drag margins under zoom", dict(screen=(1000, 600), drag_h=True, drag_v=True, zoom=(2, 2)), ((0, 0), 0.0),
     [((40, 20), 0.0, 0.1), ((80, -60), 0.0, 0.1)]),
    ("drag offset", dict(screen=(1000, 600), drag_h=True, drag_h_offset=1.0), ((0, 0), 0.0), [((0, 0), 0.0, 0.1), ((50, 0), 0.0, 0.1)]),
    ("negative vertical drag offset", dict(screen=(1000, 600), drag_v=True, drag_v_offset=-1.0, margins=(0.2, 0.1, 0.2, 0.3)), ((0, 0), 0.0),
     [((0, 0), 0.0, 0.1)]),
    ("limits narrower than the view", dict(screen=(1000, 600), limits=(0, -10000000, 500, 10000000)), ((100, 0), 0.0), [((100, 0), 0.0, 0.1)]),
    ("left limit", dict(screen=(1000, 600), limits=(0, 0, 10000, 10000)), ((100, 50), 0.0), [((100, 50), 0.0, 0.1), ((9900, 9990), 0.0, 0.1)]),
    ("offset after limits", dict(screen=(1000, 600), limits=(0, 0, 10000, 10000), offset=(-50, 0)), ((100, 400), 0.0), [((100, 400), 0.0, 0.1)]),
    ("position smoothing halfway", dict(screen=(1000, 600), position_smoothing=True, speed=5.0), ((0, 0), 0.0),
     [((100, 0), 0.0, 0.1), ((100, 0), 0.0, 0.1), ((100, 40), 0.0, 0.1)]),
    ("position smoothing overshoots", dict(screen=(1000, 600), position_smoothing=True, speed=30.0), ((0, 0), 0.0),
     [((100, 0), 0.0, 0.1), ((100, 0), 0.0, 0.1)]),
    ("limit and position smoothing", dict(screen=(1000, 600), position_smoothing=True, limit_smoothing=True, speed=5.0, limits=(0, 0, 2000, 2000)), ((600, 400), 0.0),
     [((100, 100), 0.0, 0.1), ((100, 100), 0.0, 0.1), ((100, 100), 0.0, 0.1)]),
    ("rotating view", dict(screen=(1000, 600), ignore_rotation=False), ((10, 20), 0.5), [((10, 20), 0.5, 0.1), ((30, 20), -1.0, 0.1)]),
    ("rotation smoothing the short way", dict(screen=(1000, 600), ignore_rotation=False, rotation_smoothing=True, rotation_speed=2.0, position_smoothing=True), ((0, 0), 4.712389),
     [((0, 0), 4.712389, 0.1), ((0, 0), 4.712389, 0.1)]),
    ("mirrored zoom", dict(screen=(1000, 600), ignore_rotation=False, zoom=(-1, 1)), ((5, 5), 0.25), [((5, 5), 0.25, 0.1)]),
    ("fixed top left", dict(screen=(1000, 600), anchor=0, drag_h=True), ((30, 40), 0.0), [((60, 40), 0.0, 0.1)]),
]

CAMERA_FIELDS = ["screen", "zoom", "anchor", "drag_h", "drag_v", "drag_h_offset", "drag_v_offset", "margins", "limits",
                 "limit_enabled", "limit_smoothing", "position_smoothing", "speed", "ignore_rotation", "rotation_smoothing",
                 "rotation_speed", "offset"]


def camera_rows():
    cases = []
    steps = []
    for label, cfg, entry, seq in CAMERA_CASES:
        cam = Camera(cfg)
        pos_smooth = cfg.get("position_smoothing", False)
        # Entering the tree: two snapped computations before any frame (delta 0).
        cam.compute(entry[0], entry[1], 0.0)
        cam.snap = True
        cam.compute(entry[0], entry[1], 0.0)
        first = len(steps)
        moved = True  # the entry lists the camera for a transform notification
        prev = entry
        for pos, rot, delta in seq:
            moved = moved or (pos, rot) != prev
            # A transform notice first (when the camera moved and does not smooth its position),
            # then the frame's own update.
            if moved and not pos_smooth:
                cam.compute(pos, rot, delta)
            result = cam.compute(pos, rot, delta)
            steps.append("\t{ %s, %s, %s, %s, %s },\n" % (vec(pos), fmt(rot), repr(float(delta)), xform(result), vec(cam.screen_center)))
            prev = (pos, rot)
            moved = False
        m = cfg.get("margins", (0.2, 0.2, 0.2, 0.2))
        lim = cfg.get("limits", (-10000000, -10000000, 10000000, 10000000))
        zoom = cfg.get("zoom", (1, 1))
        off = cfg.get("offset", (0, 0))
        cases.append(
            "\t{ \"%s\", Vector2(%d, %d), Vector2(%s, %s), %d, %s, %s, %s, %s, { %s, %s, %s, %s }, { %d, %d, %d, %d }, %s, %s, %s, %s, %s, %s, %s, Vector2(%s, %s), %s, %s, %d, %d },\n" % (
                label, cfg["screen"][0], cfg["screen"][1], fmt(zoom[0]), fmt(zoom[1]), cfg.get("anchor", 1),
                "true" if cfg.get("drag_h", False) else "false", "true" if cfg.get("drag_v", False) else "false",
                fmt(cfg.get("drag_h_offset", 0.0)), fmt(cfg.get("drag_v_offset", 0.0)),
                fmt(m[0]), fmt(m[1]), fmt(m[2]), fmt(m[3]), lim[0], lim[1], lim[2], lim[3],
                "true" if cfg.get("limit_enabled", True) else "false", "true" if cfg.get("limit_smoothing", False) else "false",
                "true" if pos_smooth else "false", fmt(cfg.get("speed", 5.0)),
                "true" if cfg.get("ignore_rotation", True) else "false", "true" if cfg.get("rotation_smoothing", False) else "false",
                fmt(cfg.get("rotation_speed", 5.0)), fmt(off[0]), fmt(off[1]), vec(entry[0]), fmt(entry[1]), first, len(steps) - first))
    return cases, steps


# ---- Drawing point lists.

def dashed(frm, to, dash, aligned):
    frm = np.array(frm, dtype=f32)
    to = np.array(to, dtype=f32)
    d = (to - frm).astype(f32)
    length = f32(np.sqrt(f32(d[0] * d[0] + d[1] * d[1])))
    n = (d / length).astype(f32)
    step = (n * f32(dash)).astype(f32)
    q = f32(length / f32(dash))
    k = int(math.ceil(q)) if aligned else int(math.floor(q))
    if k % 2 == 0:
        k -= 1
    off = (frm + n * f32(f32(length - f32(k * f32(dash))) / f32(2.0))).astype(f32) if aligned else frm.copy()
    pts = [None] * (k + 1)
    for i in range(0, k, 2):
        pts[i] = frm if i == 0 else off
        pts[i + 1] = to if (aligned and i == k - 1) else (off + step).astype(f32)
        off = (off + step * f32(2)).astype(f32)
    return pts


def arc(center, major, minor, start, end, count):
    sweep = f32(max(-6.283185307179586, min(6.283185307179586, float(f32(f32(end) - f32(start))))))
    pts = []
    for i in range(count):
        theta = f32(f32(f32(i) / f32(f32(count) - f32(1.0))) * sweep + f32(start))
        pts.append((f32(center[0] + np.cos(theta) * f32(major)), f32(center[1] + np.sin(theta) * f32(minor))))
    return pts


def ellipse_outline(pos, major, minor):
    step = f32(6.283185307179586 / 64.0)
    pts = []
    for i in range(64):
        a = f32(f32(i) * step)
        pts.append((f32(pos[0] + np.cos(a) * f32(major)), f32(pos[1] + np.sin(a) * f32(minor))))
    pts.append(pts[0])
    return pts


DASH_CASES = [((0, 0), (10, 0), 3, True), ((0, 0), (10, 0), 3, False), ((0, 0), (8, 0), 3, True), ((0, 0), (9, 0), 3, True),
              ((1, 2), (31, 42), 4.5, True), ((1, 2), (31, 42), 4.5, False), ((-5, 5), (5, -5), 0.7, False)]
ARC_CASES = [((0, 0), 10, 10, 0, 10, 3), ((5, 5), 20, 20, 0.5, 2.0, 8), ((0, 0), 30, 10, -1.0, 4.0, 17), ((1, -1), 7, 7, 3.0, 1.0, 2),
             ((0, 0), 5, 5, 0, 100, 9)]
ELLIPSE_CASES = [((0, 0), 10, 10), ((3, -4), 12.5, 4)]


def point_list(pts):
    return ", ".join(vec(p) for p in pts)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cases, steps = camera_rows()
    with open(os.path.join(root, "tests/scene/2d/canvas_2d_reference_tables.inc"), "w") as out:
        out.write("// Generated by tools/canvas_2d_reference.py (numpy, single precision); do not edit.\n\n")
        out.write("// position, rotation, scale, skew -> transform, then its decomposition.\n")
        out.write("inline const Node2DTransformRow node_2d_transform_rows[] = {\n")
        out.writelines(node_rows())
        out.write("};\n\n// parent, child local -> child global, and its global position, rotation, scale, skew.\n")
        out.write("inline const Node2DGlobalRow node_2d_global_rows[] = {\n")
        out.writelines(global_rows())
        out.write("};\n\n// Camera settings, entry, and the range of its steps in camera_2d_steps.\n")
        out.write("inline const Camera2DCase camera_2d_cases[] = {\n")
        out.writelines(cases)
        out.write("};\n\n// position, rotation, delta -> the viewport's canvas transform and the screen centre.\n")
        out.write("inline const Camera2DStep camera_2d_steps[] = {\n")
        out.writelines(steps)
        out.write("};\n")
    with open(os.path.join(root, "tests/scene/main/canvas_draw_reference_tables.inc"), "w") as out:
        out.write("// Generated by tools/canvas_2d_reference.py (numpy, single precision); do not edit.\n\n")
        out.write("inline const CanvasDashCase canvas_dash_cases[] = {\n")
        for frm, to, dash, aligned in DASH_CASES:
            out.write("\t{ %s, %s, %s, %s, { %s } },\n" % (vec(frm), vec(to), fmt(dash), "true" if aligned else "false", point_list(dashed(frm, to, dash, aligned))))
        out.write("};\n\ninline const CanvasArcCase canvas_arc_cases[] = {\n")
        for center, major, minor, start, end, count in ARC_CASES:
            out.write("\t{ %s, %s, %s, %s, %s, %d, { %s } },\n" % (vec(center), fmt(major), fmt(minor), fmt(start), fmt(end), count, point_list(arc(center, major, minor, start, end, count))))
        out.write("};\n\ninline const CanvasEllipseCase canvas_ellipse_cases[] = {\n")
        for pos, major, minor in ELLIPSE_CASES:
            out.write("\t{ %s, %s, %s, { %s } },\n" % (vec(pos), fmt(major), fmt(minor), point_list(ellipse_outline(pos, major, minor))))
        out.write("};\n")


if __name__ == "__main__":
    main()
