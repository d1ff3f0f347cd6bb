#!/usr/bin/env python3
"""Writes tests/modules/zunar_physics_2d/sat_2d_cases.inc: random placed pairs of convex 2D shapes,
the first one optionally swept along a motion, with whether they overlap and, where it is defined,
the penetration depth. Each shape is modelled as a convex core (points, their hull) widened by a
radius; overlap is the distance between the cores against the sum of the radii."""
import math
import random
import struct

SEGMENT, CIRCLE, RECTANGLE, CAPSULE, CONVEX = 2, 3, 4, 5, 6


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def hull(pts):
    pts = sorted(set(pts))
    if len(pts) <= 2:
        return pts

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def edges(h):
    if len(h) == 1:
        return [(h[0], h[0])]
    return [(h[i], h[(i + 1) % len(h)]) for i in range(len(h))]


def point_segment_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def segments_cross(a, b, c, d):
    def orient(p, q, r):
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
    return orient(a, b, c) * orient(a, b, d) < 0 and orient(c, d, a) * orient(c, d, b) < 0


def inside(p, h):
    if len(h) < 3:
        return False
    return all((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]) >= 0 for a, b in edges(h))


def hull_distance(h1, h2):
    if any(inside(p, h2) for p in h1) or any(inside(p, h1) for p in h2):
        return 0.0
    best = math.inf
    for a, b in edges(h1):
        for c, d in edges(h2):
            if segments_cross(a, b, c, d):
                return 0.0
            best = min(best, point_segment_distance(a, c, d), point_segment_distance(b, c, d),
                       point_segment_distance(c, a, b), point_segment_distance(d, a, b))
    return best


def sat_depth(h1, h2):
    best = math.inf
    for h in (h1, h2):
        for a, b in edges(h):
            nx, ny = b[1] - a[1], a[0] - b[0]
            length = math.hypot(nx, ny)
            if length == 0:
                continue
            nx, ny = nx / length, ny / length
            p1 = [nx * p[0] + ny * p[1] for p in h1]
            p2 = [nx * p[0] + ny * p[1] for p in h2]
            best = min(best, min(max(p1) - min(p2), max(p2) - min(p1)))
    return best


def random_shape(rng):
    kind = rng.choice([SEGMENT, CIRCLE, RECTANGLE, CAPSULE, CONVEX])
    params = [0.0] * 12
    if kind == SEGMENT:
        params[:4] = [f32(rng.uniform(-2, 2)) for _ in range(4)]
    elif kind == CIRCLE:
        params[0] = f32(rng.uniform(0.3, 1.5))
    elif kind == RECTANGLE:
        params[:2] = [f32(rng.uniform(0.3, 1.5)), f32(rng.uniform(0.3, 1.5))]
    elif kind == CAPSULE:
        r = f32(rng.uniform(0.2, 0.8))
        params[:2] = [r, f32(2 * r + rng.uniform(0.0, 2.0))]
    else:
        n = rng.randint(3, 5)
        radius = rng.uniform(0.5, 1.5)
        # Keep the polygon proper: every gap between neighbouring angles below pi.
        angles = [2 * math.pi * i / n + rng.uniform(-0.3, 0.3) for i in range(n)]
        params[0] = n
        for i, a in enumerate(angles):
            params[1 + 2 * i] = f32(radius * math.cos(a))
            params[2 + 2 * i] = f32(radius * math.sin(a))
    return kind, params


def core(kind, params):
    """Local core points and radius."""
    if kind == SEGMENT:
        return [(params[0], params[1]), (params[2], params[3])], 0.0
    if kind == CIRCLE:
        return [(0.0, 0.0)], params[0]
    if kind == RECTANGLE:
        hx, hy = params[0], params[1]
        return [(-hx, -hy), (hx, -hy), (hx, hy), (-hx, hy)], 0.0
    if kind == CAPSULE:
        e = f32(params[1] * 0.5 - params[0])
        return [(0.0, e), (0.0, -e)], params[0]
    n = int(params[0])
    return [(params[1 + 2 * i], params[2 + 2 * i]) for i in range(n)], 0.0


def place(points, xf, motion=(0.0, 0.0)):
    c, s, ox, oy = xf
    world = [(c * x - s * y + ox, s * x + c * y + oy) for x, y in points]
    if motion != (0.0, 0.0):
        world += [(x + motion[0], y + motion[1]) for x, y in world]
    return hull(world)


def main():
    rng = random.Random(20261217)
    rows = []
    while len(rows) < 400:
        ka, pa = random_shape(rng)
        kb, pb = random_shape(rng)
        ta, tb = rng.uniform(0, 2 * math.pi), rng.uniform(0, 2 * math.pi)
        xa = (f32(math.cos(ta)), f32(math.sin(ta)), f32(rng.uniform(-1.5, 1.5)), f32(rng.uniform(-1.5, 1.5)))
        xb = (f32(math.cos(tb)), f32(math.sin(tb)), f32(rng.uniform(-1.5, 1.5)), f32(rng.uniform(-1.5, 1.5)))
        cast = rng.random() < 0.3
        motion = (f32(rng.uniform(-2, 2)), f32(rng.uniform(-2, 2))) if cast else (0.0, 0.0)
        ca, ra = core(ka, pa)
        cb, rb = core(kb, pb)
        ha, hb = place(ca, xa, motion), place(cb, xb)
        d = hull_distance(ha, hb)
        gap = d - (ra + rb)
        depth = -1.0
        if d > 0:
            if abs(gap) < 0.05:
                continue
            collide = gap < 0
            if collide and not cast:
                depth = -gap
        else:
            collide = True
            if ra == 0 and rb == 0:
                depth = sat_depth(ha, hb)
                if depth < 0.05:
                    continue
                if cast:
                    depth = -1.0
        rows.append((ka, pa, xa, motion, kb, pb, xb, int(collide), depth))
    with open('tests/modules/zunar_physics_2d/sat_2d_cases.inc', 'w') as out:
        out.write('// Written by tools/gen_sat_2d_cases.py; do not edit.\n')
        out.write('// type A, data A, transform A (cos, sin, x, y), motion A, type B, data B, transform B, collide, depth (-1: not checked)\n')

        def num(v):
            text = '%.9g' % v
            return (text if ('.' in text or 'e' in text) else text + '.0') + 'f'

        def fl(vs):
            return ', '.join(num(v) for v in vs)
        for ka, pa, xa, m, kb, pb, xb, col, dep in rows:
            out.write('{ %d, { %s }, { %s }, { %s }, %d, { %s }, { %s }, %d, %s },\n'
                      % (ka, fl(pa), fl(xa), fl(m), kb, fl(pb), fl(xb), col, num(dep)))


if __name__ == '__main__':
    main()
