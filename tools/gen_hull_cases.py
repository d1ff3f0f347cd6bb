#!/usr/bin/env python3
# Writes tests/data/math/hull_cases.txt: point clouds with their convex hull as qhull's qconvex
# computes it (vertices, and each facet as the set of its vertices, coplanar facets merged).
# The points are snapped so that the hull's integer grid holds them exactly: every axis spans
# exactly 10216 * f (f one of 0.5, 1, 2) from 0, with coordinates multiples of f.
# Needs qconvex (Debian package qhull-bin). Run from anywhere; deterministic.

import os
import random
import subprocess

GRID = 10216
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "math", "hull_cases.txt")


def qconvex(points, option):
    text = "3\n%d\n" % len(points) + "".join("%r %r %r\n" % p for p in points)
    out = subprocess.run(["qconvex", option], input=text, capture_output=True, text=True, check=True).stdout
    lines = out.split("\n")
    count = int(lines[0])
    return [list(map(int, l.split())) for l in lines[1:1 + count]]


def make_case(rng, count, lattice, scales):
    """count grid points whose coordinates are multiples of GRID / lattice (lattice 0 = any
    integer), stretched per axis by scales; each axis is forced to reach 0 and GRID."""
    pts = []
    for _ in range(count):
        p = []
        for _axis in range(3):
            if lattice:
                p.append(rng.randint(0, lattice) * (GRID // lattice))
            else:
                p.append(rng.randint(0, GRID))
        pts.append(p)
    for axis in range(3):
        lo, hi = rng.sample(range(count), 2)
        pts[lo][axis] = 0
        pts[hi][axis] = GRID
    return [tuple(float(c * s) for c, s in zip(p, scales)) for p in pts]


def full_dimensional(points):
    base = points[0]
    vecs = [tuple(b - a for a, b in zip(base, p)) for p in points[1:]]
    for i in range(len(vecs)):
        for j in range(i + 1, len(vecs)):
            u, v = vecs[i], vecs[j]
            c = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
            if c == (0, 0, 0):
                continue
            for w in vecs:
                if c[0] * w[0] + c[1] * w[1] + c[2] * w[2] != 0:
                    return True
    return False


def main():
    rng = random.Random(20240611)
    scale_sets = [(1, 1, 1), (2, 1, 0.5), (0.5, 2, 1), (1, 0.5, 2), (2, 0.5, 1), (0.5, 1, 2), (1, 2, 0.5)]
    shapes = []
    for i, scales in enumerate(scale_sets):
        shapes.append(("coarse-%d" % i, 40, 8, scales))
        shapes.append(("fine-%d" % i, 30, 0, scales))
    shapes += [
        ("tiny-lattice", 60, 2, (1, 1, 1)),
        ("small-lattice", 120, 4, (1, 1, 1)),
        ("many-fine", 400, 0, (1, 1, 1)),
        ("few-fine", 5, 0, (1, 1, 1)),
        ("dense-coarse", 300, 8, (2, 1, 0.5)),
    ]
    cases = []
    for name, count, lattice, scales in shapes:
        while True:
            pts = make_case(rng, count, lattice, scales)
            if full_dimensional(pts):
                break
        cases.append((name, pts))
    # Every lattice point of the 3 x 3 x 3 cube (corners, edge and face middles, centre).
    cube = [(float(x * GRID // 2), float(y * GRID // 2), float(z * GRID // 2)) for x in range(3) for y in range(3) for z in range(3)]
    cases.append(("cube-lattice", cube))

    with open(OUT, "w") as f:
        f.write("# Convex hull reference cases, written by tools/gen_hull_cases.py with qconvex.\n")
        f.write("# case NAME / points N, N lines x y z / vertices M, M lines x y z (sorted) /\n")
        f.write("# faces F, F lines 'k i1 .. ik' (indices into the vertices, ascending) / end\n")
        for name, pts in cases:
            vert_ids = [row[0] for row in qconvex(pts, "Fx")]
            verts = sorted(set(pts[i] for i in vert_ids))
            where = {v: k for k, v in enumerate(verts)}
            faces = []
            for row in qconvex(pts, "Fv"):
                faces.append(sorted(set(where[pts[i]] for i in row[1:])))
            faces.sort()
            f.write("case %s\npoints %d\n" % (name, len(pts)))
            for p in pts:
                f.write("%r %r %r\n" % p)
            f.write("vertices %d\n" % len(verts))
            for v in verts:
                f.write("%r %r %r\n" % v)
            f.write("faces %d\n" % len(faces))
            for face in faces:
                f.write("%d %s\n" % (len(face), " ".join(map(str, face))))
            f.write("end\n")


if __name__ == "__main__":
    main()
