#!/usr/bin/python3
"""Writes tests/core/variant/variant_op_expected.inc: expected results of the arithmetic operator
cells, computed outside the engine.

Integers are Python integers wrapped to 64 or 32 bits; float is the Python double; the math types
are numpy float32 with every operation rounded to single precision, each formula evaluated step by
step in the order the operators use (sums left to right as parenthesised).

Run from the repository root with the Debian interpreter (it has python3-numpy):
    /usr/bin/python3 tools/gen_variant_op_cases.py
"""

import math
import os

import numpy as np

F = np.float32
INT64_MIN = -(1 << 63)
INT32_MIN = -(1 << 31)


def wrap64(v):
    return ((v + (1 << 63)) % (1 << 64)) - (1 << 63)


def wrap32(v):
    return ((v + (1 << 31)) % (1 << 32)) - (1 << 31)


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def trunc_mod(a, b):
    return a - b * trunc_div(a, b)


# ---- C++ spelling of values.

def c_double(v):
    v = float(v)
    if math.isnan(v):
        return "-NAN" if math.copysign(1, v) < 0 else "NAN"
    if math.isinf(v):
        return "-INFINITY" if v < 0 else "INFINITY"
    return v.hex()


def c_float(v):
    v = float(F(v))
    if math.isnan(v) or math.isinf(v):
        return "float(" + c_double(v) + ")"
    return v.hex() + "f"


def c_int64(v):
    return "INT64_MIN" if v == INT64_MIN else "int64_t(%dLL)" % v


def c_int32(v):
    return "INT32_MIN" if v == INT32_MIN else "%d" % v


class Val:
    def __init__(self, text):
        self.text = text


def I(v):
    return Val("Variant(%s)" % c_int64(wrap64(v)))


def D(v):
    return Val("Variant(double(%s))" % c_double(v))


def fl(args):
    return ", ".join(c_float(a) for a in args)


def V2(x, y):
    return Val("Variant(Vector2(%s))" % fl([x, y]))


def V3(x, y, z):
    return Val("Variant(Vector3(%s))" % fl([x, y, z]))


def V4(x, y, z, w):
    return Val("Variant(Vector4(%s))" % fl([x, y, z, w]))


def VI(*c):
    name = "Vector%di" % len(c)
    return Val("Variant(%s(%s))" % (name, ", ".join(c_int32(wrap32(v)) for v in c)))


def COL(r, g, b, a):
    return Val("Variant(Color(%s))" % fl([r, g, b, a]))


def QUAT(x, y, z, w):
    return Val("Variant(Quaternion(%s))" % fl([x, y, z, w]))


def RECT(px, py, sx, sy):
    return Val("Variant(Rect2(%s))" % fl([px, py, sx, sy]))


def T2D(c):  # six floats: X.x X.y Y.x Y.y O.x O.y
    return Val("Variant(make_transform2d(%s))" % fl(c))


def BAS(r):  # nine floats, row-major
    return Val("Variant(make_basis(%s))" % fl(r))


def T3D(r, o):
    return Val("Variant(make_transform3d(%s))" % fl(list(r) + list(o)))


def PROJ(cols):  # sixteen floats, column-major
    return Val("Variant(make_projection(%s))" % fl(cols))


def PLANE(nx, ny, nz, d):
    return Val("Variant(make_plane(%s))" % fl([nx, ny, nz, d]))


def BOX(p, s):
    return Val("Variant(make_aabb(%s))" % fl(list(p) + list(s)))


rows = []


def case(op, a, b, expected):
    rows.append("\t{ Variant::%s, %s, %s, %s }," % (op, a.text, b.text, expected.text))


# ---- Numbers.

def int_cases():
    MAX = (1 << 63) - 1
    for a, b in [(MAX, 1), (INT64_MIN, -1), (-5, 3), (1 << 62, 1 << 62)]:
        case("OP_ADD", I(a), I(b), I(wrap64(a + b)))
        case("OP_SUBTRACT", I(a), I(b), I(wrap64(a - b)))
        case("OP_MULTIPLY", I(a), I(b), I(wrap64(a * b)))
    case("OP_SUBTRACT", I(INT64_MIN), I(1), I(MAX))
    case("OP_MULTIPLY", I(4294967296), I(4294967296), I(0))
    for a, b in [(7, 2), (-7, 2), (7, -2), (-7, -2), (MAX, 3), (INT64_MIN, 7), (0, 5)]:
        case("OP_DIVIDE", I(a), I(b), I(trunc_div(a, b)))
        case("OP_MODULE", I(a), I(b), I(trunc_mod(a, b)))
    # The smallest int by -1: the quotient wraps back to itself, the remainder is 0.
    case("OP_DIVIDE", I(INT64_MIN), I(-1), I(INT64_MIN))
    case("OP_MODULE", I(INT64_MIN), I(-1), I(0))
    for a in [0, 5, MAX, INT64_MIN]:
        case("OP_NEGATE", I(a), Val("Variant()"), I(wrap64(-a)))
        case("OP_POSITIVE", I(a), Val("Variant()"), I(a))
        case("OP_BIT_NEGATE", I(a), Val("Variant()"), I(~a))
    for a, b in [(1, 64), (1, 63), (1, -1), (5, 65), (-8, 1), (-1, 37), (0x0123456789ABCDEF, 12), (-0x0123456789ABCDEF, 200)]:
        case("OP_SHIFT_LEFT", I(a), I(b), I(wrap64(a << (b & 63))))
        case("OP_SHIFT_RIGHT", I(a), I(b), I(a >> (b & 63)))
    for a, b in [(-1, 5), (0x0F0F, 0x00FF), (INT64_MIN, MAX)]:
        case("OP_BIT_AND", I(a), I(b), I(a & b))
        case("OP_BIT_OR", I(a), I(b), I(a | b))
        case("OP_BIT_XOR", I(a), I(b), I(a ^ b))

    def int_pow(a, b):
        try:
            r = math.pow(float(a), float(b))
        except (OverflowError, ValueError):
            return INT64_MIN
        if math.isnan(r) or not (-9223372036854775808.0 <= r < 9223372036854775808.0):
            return INT64_MIN
        return int(r)

    for a, b in [(2, 10), (2, -1), (1, -5), (-1, -3), (0, 0), (2, 63), (-2, 63), (3, 40), (7, 21), (-3, 3)]:
        case("OP_POWER", I(a), I(b), I(int_pow(a, b)))
    case("OP_POWER", I(0), I(-1), I(INT64_MIN))


def fdiv(a, b):
    with np.errstate(all="ignore"):
        return float(np.float64(a) / np.float64(b))


def float_cases():
    for a, b in [(9007199254740993, 0.0), (7, 2.0), (-3, 0.1), (1, 3.0)]:
        case("OP_ADD", I(a), D(b), D(float(a) + b))
        case("OP_SUBTRACT", I(a), D(b), D(float(a) - b))
        case("OP_MULTIPLY", I(a), D(b), D(float(a) * b))
        case("OP_DIVIDE", I(a), D(b), D(fdiv(float(a), b)))
        case("OP_ADD", D(b), I(a), D(b + float(a)))
        case("OP_SUBTRACT", D(b), I(a), D(b - float(a)))
        case("OP_DIVIDE", D(b), I(a), D(fdiv(b, float(a))))
    for a, b in [(0.1, 0.2), (1e308, 10.0), (-2.5, 4.0)]:
        case("OP_ADD", D(a), D(b), D(a + b))
        case("OP_SUBTRACT", D(a), D(b), D(a - b))
        case("OP_MULTIPLY", D(a), D(b), D(a * b))
        case("OP_DIVIDE", D(a), D(b), D(fdiv(a, b)))
    case("OP_DIVIDE", D(1.0), D(0.0), D(math.inf))
    case("OP_DIVIDE", D(-1.0), D(0.0), D(-math.inf))
    case("OP_DIVIDE", I(5), D(0.0), D(math.inf))
    case("OP_DIVIDE", D(5.0), I(0), D(math.inf))
    case("OP_NEGATE", D(0.0), Val("Variant()"), D(-0.0))
    case("OP_NEGATE", D(-0.0), Val("Variant()"), D(0.0))
    case("OP_POSITIVE", D(-0.0), Val("Variant()"), D(-0.0))
    for a, b in [(2.0, -1), (2, 0.5), (2.0, 0.5), (1.5, 2.5), (10, -2.0)]:
        expected = math.pow(float(a), float(b))
        left = I(a) if isinstance(a, int) else D(a)
        right = I(b) if isinstance(b, int) else D(b)
        case("OP_POWER", left, right, D(expected))


# ---- Vectors, colours, quaternions (single precision).

def f32(*v):
    return [F(x) for x in v]


def vec_cases():
    a2, b2 = f32(1.5, -2.25), f32(0.1, 3.0)
    case("OP_ADD", V2(*a2), V2(*b2), V2(*[x + y for x, y in zip(a2, b2)]))
    case("OP_SUBTRACT", V2(*a2), V2(*b2), V2(*[x - y for x, y in zip(a2, b2)]))
    case("OP_MULTIPLY", V2(*a2), V2(*b2), V2(*[x * y for x, y in zip(a2, b2)]))
    case("OP_DIVIDE", V2(*a2), V2(*b2), V2(*[x / y for x, y in zip(a2, b2)]))
    a3, b3 = f32(1.1, 2.2, 3.3), f32(-0.7, 0.3, 9.0)
    case("OP_ADD", V3(*a3), V3(*b3), V3(*[x + y for x, y in zip(a3, b3)]))
    case("OP_MULTIPLY", V3(*a3), V3(*b3), V3(*[x * y for x, y in zip(a3, b3)]))
    a4, b4 = f32(0.5, 0.25, -8.0, 1e-3), f32(3.0, 7.0, 0.1, 0.3)
    case("OP_SUBTRACT", V4(*a4), V4(*b4), V4(*[x - y for x, y in zip(a4, b4)]))
    case("OP_DIVIDE", V4(*a4), V4(*b4), V4(*[x / y for x, y in zip(a4, b4)]))
    # Scalars are rounded to single precision first.
    case("OP_MULTIPLY", V2(100, 0), D(0.3), V2(F(100) * F(0.3), F(0)))
    case("OP_MULTIPLY", D(0.3), V3(*a3), V3(*[x * F(0.3) for x in a3]))
    case("OP_MULTIPLY", I(16777217), V2(1, 1), V2(F(16777217), F(16777217)))
    case("OP_DIVIDE", V3(*a3), D(3.0), V3(*[x / F(3.0) for x in a3]))
    case("OP_DIVIDE", V2(1, 1), I(0), V2(math.inf, math.inf))
    case("OP_DIVIDE", V2(1, 1), V2(0, 1), V2(math.inf, 1))
    with np.errstate(all="ignore"):
        case("OP_DIVIDE", V4(*a4), D(1e-300), V4(*[x / F(1e-300) for x in a4]))
    case("OP_NEGATE", V3(0, -1, 2), Val("Variant()"), V3(-0.0, 1, -2))
    case("OP_NEGATE", PLANE(0, 1, 0, 5), Val("Variant()"), PLANE(-0.0, -1, -0.0, -5))

    # Colours: every channel, alpha included, no clamping; negation inverts.
    c1, c2 = f32(0.2, 0.4, 0.6, 1.0), f32(0.3, 0.1, 0.9, 0.5)
    case("OP_MULTIPLY", COL(*c1), I(2), COL(*[x * F(2) for x in c1]))
    case("OP_ADD", COL(*c1), COL(*c2), COL(*[x + y for x, y in zip(c1, c2)]))
    case("OP_SUBTRACT", COL(*c1), COL(*c2), COL(*[x - y for x, y in zip(c1, c2)]))
    case("OP_DIVIDE", COL(*c1), COL(*c2), COL(*[x / y for x, y in zip(c1, c2)]))
    case("OP_NEGATE", COL(0.25, 0.5, 0.75, 1), Val("Variant()"), COL(*[F(1) - x for x in f32(0.25, 0.5, 0.75, 1)]))

    # Quaternions: component-wise + and -, scaling, division by the reciprocal.
    q1, q2 = f32(0.1, 0.2, 0.3, 0.9), f32(-0.5, 0.5, 0.25, 0.75)
    case("OP_ADD", QUAT(*q1), QUAT(*q2), QUAT(*[x + y for x, y in zip(q1, q2)]))
    case("OP_SUBTRACT", QUAT(*q1), QUAT(*q2), QUAT(*[x - y for x, y in zip(q1, q2)]))
    case("OP_MULTIPLY", QUAT(*q1), D(1.7), QUAT(*[x * F(1.7) for x in q1]))
    case("OP_MULTIPLY", I(3), QUAT(*q1), QUAT(*[x * F(3) for x in q1]))
    case("OP_DIVIDE", QUAT(*q1), I(3), QUAT(*[x * (F(1) / F(3)) for x in q1]))
    case("OP_DIVIDE", QUAT(0, 0, 0, 2), I(2), QUAT(0, 0, 0, 1))

    # Integer vectors: 32-bit wrap, narrowed int scalars, float scalars into float vectors.
    case("OP_ADD", VI(2147483647, 0), VI(1, 0), VI(INT32_MIN, 0))
    case("OP_SUBTRACT", VI(INT32_MIN, 5, 0), VI(1, 7, 0), VI(2147483647, -2, 0))
    case("OP_MULTIPLY", VI(65536, 3, -2, 7), VI(65536, 3, 5, -1), VI(0, 9, -10, -7))
    case("OP_MULTIPLY", VI(3, 4), I(4294967298), VI(6, 8))
    case("OP_MULTIPLY", I(-1), VI(INT32_MIN, 1, 2), VI(INT32_MIN, -1, -2))
    case("OP_MULTIPLY", VI(16777217, 0), D(1.0), V2(F(16777217), 0))
    case("OP_MULTIPLY", D(0.5), VI(3, 5, 7), V3(1.5, 2.5, 3.5))
    case("OP_DIVIDE", VI(7, -7), VI(2, 2), VI(3, -3))
    case("OP_DIVIDE", VI(7, 8), D(2.0), V2(3.5, 4))
    case("OP_DIVIDE", VI(7, 8), I(2), VI(3, 4))
    case("OP_DIVIDE", VI(5, 7), I(4294967299), VI(1, 2))
    case("OP_DIVIDE", VI(7, 8, 9, 10), D(3.0), V4(*[F(x) / F(3.0) for x in (7, 8, 9, 10)]))
    case("OP_DIVIDE", VI(1, 1), D(1e-300), V2(math.inf, math.inf))
    case("OP_DIVIDE", VI(INT32_MIN, 6), VI(-1, -1), VI(INT32_MIN, -6))
    case("OP_MODULE", VI(7, -7), VI(3, 3), VI(1, -1))
    case("OP_MODULE", VI(5, 6, 7), I(4), VI(1, 2, 3))
    case("OP_MODULE", VI(5, 5), I(-3), VI(2, 2))
    case("OP_MODULE", VI(5, 7), I(4294967299), VI(2, 1))
    case("OP_MODULE", VI(INT32_MIN, 9, 10, 11), VI(-1, 4, -4, 5), VI(0, 1, 2, 1))
    case("OP_NEGATE", VI(INT32_MIN, 1), Val("Variant()"), VI(INT32_MIN, -1))


# ---- Transform products, step by step.

def t2d_xform(t, v):
    X, Y, O = (t[0], t[1]), (t[2], t[3]), (t[4], t[5])
    return [(X[0] * v[0] + Y[0] * v[1]) + O[0], (X[1] * v[0] + Y[1] * v[1]) + O[1]]


def t2d_basis_xform(t, v):
    return [t[0] * v[0] + t[2] * v[1], t[1] * v[0] + t[3] * v[1]]


def t2d_xform_inv(t, v):
    d = [v[0] - t[4], v[1] - t[5]]
    return [t[0] * d[0] + t[1] * d[1], t[2] * d[0] + t[3] * d[1]]


def rect_expand(pos, size, p):
    begin = list(pos)
    end = [pos[0] + size[0], pos[1] + size[1]]
    for i in range(2):
        if p[i] < begin[i]:
            begin[i] = p[i]
        if p[i] > end[i]:
            end[i] = p[i]
    return begin, [end[0] - begin[0], end[1] - begin[1]]


def t2d_xform_rect(t, r):
    p, s = r[0:2], r[2:4]
    a = [t[0] * s[0], t[1] * s[0]]
    b = [t[2] * s[1], t[3] * s[1]]
    q = t2d_xform(t, p)
    pos, size = q, [F(0), F(0)]
    qa = [q[0] + a[0], q[1] + a[1]]
    for point in (qa, [q[0] + b[0], q[1] + b[1]], [qa[0] + b[0], qa[1] + b[1]]):
        pos, size = rect_expand(pos, size, point)
    return pos + size


def t2d_xform_inv_rect(t, r):
    p, s = r[0:2], r[2:4]
    end = [p[0] + s[0], p[1] + s[1]]
    pos, size = t2d_xform_inv(t, p), [F(0), F(0)]
    for point in ([p[0], end[1]], end, [end[0], p[1]]):
        pos, size = rect_expand(pos, size, t2d_xform_inv(t, point))
    return pos + size


def basis_xform(b, v):
    return [(b[3 * i] * v[0] + b[3 * i + 1] * v[1]) + b[3 * i + 2] * v[2] for i in range(3)]


def basis_xform_t(b, v):
    return [(b[i] * v[0] + b[3 + i] * v[1]) + b[6 + i] * v[2] for i in range(3)]


def basis_mul(l, r):
    out = []
    for i in range(3):
        for j in range(3):
            out.append((l[3 * i] * r[j] + l[3 * i + 1] * r[3 + j]) + l[3 * i + 2] * r[6 + j])
    return out


def basis_inverse(b):
    r = [[b[0], b[1], b[2]], [b[3], b[4], b[5]], [b[6], b[7], b[8]]]
    co0 = r[1][1] * r[2][2] - r[1][2] * r[2][1]
    co1 = r[1][2] * r[2][0] - r[1][0] * r[2][2]
    co2 = r[1][0] * r[2][1] - r[1][1] * r[2][0]
    det = r[0][0] * co0 + r[0][1] * co1 + r[0][2] * co2
    s = F(1) / det
    return [co0 * s, (r[0][2] * r[2][1] - r[0][1] * r[2][2]) * s, (r[0][1] * r[1][2] - r[0][2] * r[1][1]) * s,
            co1 * s, (r[0][0] * r[2][2] - r[0][2] * r[2][0]) * s, (r[0][2] * r[1][0] - r[0][0] * r[1][2]) * s,
            co2 * s, (r[0][1] * r[2][0] - r[0][0] * r[2][1]) * s, (r[0][0] * r[1][1] - r[0][1] * r[1][0]) * s]


def dot3(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def t3d_xform(b, o, v):
    return [((b[3 * i] * v[0] + b[3 * i + 1] * v[1]) + b[3 * i + 2] * v[2]) + o[i] for i in range(3)]


def t3d_xform_inv(b, o, v):
    return basis_xform_t(b, [v[0] - o[0], v[1] - o[1], v[2] - o[2]])


def affine_inverse(b, o):
    inv = basis_inverse(b)
    neg = [-o[0], -o[1], -o[2]]
    # Basis::xform: the dot product of each row with the vector.
    return inv, [dot3(inv[0:3], neg), dot3(inv[3:6], neg), dot3(inv[6:9], neg)]


def plane_from(n, q):
    if not all(np.isfinite(x) for x in n):
        n = [F(0)] * 3
    else:
        l2 = (n[1] * n[1] + n[0] * n[0]) + n[2] * n[2]
        if l2 == 0:
            n = [F(0)] * 3
        else:
            l = np.sqrt(l2)
            n = [x / l for x in n]
    return n + [(n[0] * q[0] + n[1] * q[1]) + n[2] * q[2]]


def t3d_xform_plane(b, o, p):
    q = [p[0] * p[3], p[1] * p[3], p[2] * p[3]]
    point = t3d_xform(b, o, q)
    with np.errstate(all="ignore"):
        normal = basis_xform_t(basis_inverse(b), p[0:3])
    return plane_from(normal, point)


def t3d_xform_inv_plane(b, o, p):
    q = [p[0] * p[3], p[1] * p[3], p[2] * p[3]]
    ib, io = affine_inverse(b, o)
    point = t3d_xform(ib, io, q)
    normal = basis_xform_t(b, p[0:3])
    return plane_from(normal, point)


def aabb_expand(pos, size, p):
    begin = list(pos)
    end = [pos[i] + size[i] for i in range(3)]
    for i in range(3):
        if p[i] < begin[i]:
            begin[i] = p[i]
        if p[i] > end[i]:
            end[i] = p[i]
    return begin, [end[i] - begin[i] for i in range(3)]


def t3d_xform_aabb(b, o, p, s):
    m = [s[i] + p[i] for i in range(3)]
    lo, hi = list(o), list(o)
    for i in range(3):
        for j in range(3):
            e = b[3 * i + j] * p[j]
            f = b[3 * i + j] * m[j]
            if f > e:
                lo[i] = lo[i] + e
                hi[i] = hi[i] + f
            else:
                lo[i] = lo[i] + f
                hi[i] = hi[i] + e
    return lo, [hi[i] - lo[i] for i in range(3)]


def t3d_xform_inv_aabb(b, o, p, s):
    m = [p[i] + s[i] for i in range(3)]
    corners = [(m[0], m[1], m[2]), (m[0], m[1], p[2]), (m[0], p[1], m[2]), (m[0], p[1], p[2]),
               (p[0], m[1], m[2]), (p[0], m[1], p[2]), (p[0], p[1], m[2]), (p[0], p[1], p[2])]
    pos, size = t3d_xform_inv(b, o, corners[0]), [F(0)] * 3
    for c in corners[1:]:
        pos, size = aabb_expand(pos, size, t3d_xform_inv(b, o, c))
    return pos, size


def quat_xform(q, v):
    x, y, z, w = q
    u = [y * v[2] - z * v[1], z * v[0] - x * v[2], x * v[1] - y * v[0]]
    c = [y * u[2] - z * u[1], z * u[0] - x * u[2], x * u[1] - y * u[0]]
    return [((c[i] + w * u[i]) * F(2)) + v[i] for i in range(3)]


def quat_mul(l, r):
    x1, y1, z1, w1 = l
    x2, y2, z2, w2 = r
    return [((w1 * x2 + x1 * w2) + y1 * z2) - z1 * y2,
            ((w1 * y2 + y1 * w2) + z1 * x2) - x1 * z2,
            ((w1 * z2 + z1 * w2) + x1 * y2) - y1 * x2,
            ((w1 * w2 - x1 * x2) - y1 * y2) - z1 * z2]


def proj_xform(p, v):
    return [((p[i] * v[0] + p[4 + i] * v[1]) + p[8 + i] * v[2]) + p[12 + i] * v[3] for i in range(4)]


def proj_xform_inv(p, v):
    return [((p[4 * i] * v[0] + p[4 * i + 1] * v[1]) + p[4 * i + 2] * v[2]) + p[4 * i + 3] * v[3] for i in range(4)]


def transform_cases():
    t2 = f32(0.8, 0.6, -1.2, 1.6, 10.5, -3.25)
    v2 = f32(1.3, -0.7)
    r2 = f32(-1.5, 2.0, 3.0, 0.5)
    case("OP_MULTIPLY", T2D(t2), V2(*v2), V2(*t2d_xform(t2, v2)))
    case("OP_MULTIPLY", V2(*v2), T2D(t2), V2(*t2d_xform_inv(t2, v2)))
    case("OP_MULTIPLY", T2D(t2), RECT(*r2), RECT(*t2d_xform_rect(t2, r2)))
    case("OP_MULTIPLY", RECT(*r2), T2D(t2), RECT(*t2d_xform_inv_rect(t2, r2)))
    neg = f32(-2, 0.5, 0.25, -3, 1, 1)
    case("OP_MULTIPLY", T2D(neg), RECT(*r2), RECT(*t2d_xform_rect(neg, r2)))
    case("OP_MULTIPLY", T2D(f32(0, 1, -1, 0, 10, 0)), V2(1, 0), V2(10, 1))
    case("OP_MULTIPLY", V2(10, 1), T2D(f32(0, 1, -1, 0, 10, 0)), V2(1, 0))
    t2b = f32(0.3, -0.9, 1.1, 0.2, -4.0, 7.5)
    product = t2d_basis_xform(t2, t2b[0:2]) + t2d_basis_xform(t2, t2b[2:4]) + t2d_xform(t2, t2b[4:6])
    case("OP_MULTIPLY", T2D(t2), T2D(t2b), T2D(product))
    case("OP_MULTIPLY", T2D(t2), D(2.5), T2D([x * F(2.5) for x in t2]))
    case("OP_DIVIDE", T2D(t2), I(3), T2D([x / F(3) for x in t2]))

    b = f32(0.36, 0.48, -0.8, -0.8, 0.6, 0.0, 0.48, 0.64, 0.6)
    b2 = f32(1.5, 0.1, -0.2, 0.3, 2.0, 0.7, -0.4, 0.05, 0.9)
    v3 = f32(1.25, -2.5, 0.3)
    case("OP_MULTIPLY", BAS(b2), V3(*v3), V3(*basis_xform(b2, v3)))
    case("OP_MULTIPLY", V3(*v3), BAS(b2), V3(*basis_xform_t(b2, v3)))
    case("OP_MULTIPLY", BAS(f32(1, 2, 0, 0, 1, 0, 0, 0, 1)), V3(1, 1, 0), V3(3, 1, 0))
    case("OP_MULTIPLY", V3(1, 1, 0), BAS(f32(1, 2, 0, 0, 1, 0, 0, 0, 1)), V3(1, 3, 0))
    case("OP_MULTIPLY", BAS(b), BAS(b2), BAS(basis_mul(b, b2)))
    case("OP_MULTIPLY", BAS(b2), I(-2), BAS([x * F(-2) for x in b2]))
    case("OP_DIVIDE", BAS(b2), D(0.7), BAS([x / F(0.7) for x in b2]))

    o = f32(1.5, -2.0, 0.25)
    o2 = f32(-0.5, 4.0, 3.0)
    case("OP_MULTIPLY", T3D(b2, o), V3(*v3), V3(*t3d_xform(b2, o, v3)))
    case("OP_MULTIPLY", V3(*v3), T3D(b2, o), V3(*t3d_xform_inv(b2, o, v3)))
    case("OP_MULTIPLY", T3D(b, o), T3D(b2, o2), T3D(basis_mul(b, b2), t3d_xform(b, o, o2)))
    case("OP_MULTIPLY", T3D(b2, o), D(0.5), T3D([x * F(0.5) for x in b2], [x * F(0.5) for x in o]))
    case("OP_DIVIDE", T3D(b2, o), I(4), T3D([x / F(4) for x in b2], [x / F(4) for x in o]))
    with np.errstate(all="ignore"):
        case("OP_DIVIDE", T3D(b2, o), I(0), T3D([x / F(0) for x in b2], [x / F(0) for x in o]))
    two = f32(2, 0, 0, 0, 2, 0, 0, 0, 2)
    case("OP_MULTIPLY", V3(2, 0, 0), T3D(two, f32(0, 0, 0)), V3(4, 0, 0))

    pos, size = f32(-1.0, 0.5, 2.0), f32(2.0, 1.5, -0.75)
    case("OP_MULTIPLY", T3D(b2, o), BOX(pos, size), BOX(*t3d_xform_aabb(b2, o, pos, size)))
    case("OP_MULTIPLY", BOX(pos, size), T3D(b2, o), BOX(*t3d_xform_inv_aabb(b2, o, pos, size)))
    quarter = f32(0, -1, 0, 1, 0, 0, 0, 0, 1)
    case("OP_MULTIPLY", T3D(quarter, f32(0, 0, 0)), BOX(f32(0, 0, 0), f32(2, 1, 1)), BOX(f32(-1, 0, 0), f32(1, 2, 1)))

    pl = f32(0.6, 0.0, 0.8, 2.5)
    case("OP_MULTIPLY", T3D(b2, o), PLANE(*pl), PLANE(*t3d_xform_plane(b2, o, pl)))
    case("OP_MULTIPLY", PLANE(*pl), T3D(b2, o), PLANE(*t3d_xform_inv_plane(b2, o, pl)))
    identity = f32(1, 0, 0, 0, 1, 0, 0, 0, 1)
    case("OP_MULTIPLY", T3D(identity, f32(0, 5, 0)), PLANE(0, 1, 0, 1), PLANE(0, 1, 0, 6))
    case("OP_MULTIPLY", T3D(f32(1, 0, 0, 0, 2, 0, 0, 0, 1), f32(0, 0, 0)), PLANE(0, 1, 0, 1), PLANE(0, 1, 0, 2))
    case("OP_MULTIPLY", T3D(f32(0, 0, 0, 0, 0, 0, 0, 0, 0), f32(0, 0, 0)), PLANE(0, 1, 0, 1), PLANE(0, 0, 0, 0))
    case("OP_MULTIPLY", PLANE(0, 0, 0, 3), T3D(b2, o), PLANE(*t3d_xform_inv_plane(b2, o, f32(0, 0, 0, 3))))

    q = f32(0.1, -0.4, 0.3, 0.85)
    q2 = f32(0.5, 0.5, -0.5, 0.5)
    case("OP_MULTIPLY", QUAT(*q), V3(*v3), V3(*quat_xform(q, v3)))
    case("OP_MULTIPLY", V3(*v3), QUAT(*q), V3(*quat_xform([-q[0], -q[1], -q[2], q[3]], v3)))
    case("OP_MULTIPLY", QUAT(*q), QUAT(*q2), QUAT(*quat_mul(q, q2)))
    case("OP_MULTIPLY", QUAT(0, 0, 0, 1), V3(1, 2, 3), V3(1, 2, 3))

    p = f32(1.2, 0.1, -0.3, 0.0, 0.2, 0.9, 0.4, 0.0, 0.0, -0.5, 1.1, 1.0, 2.0, 3.0, -1.0, 0.5)
    p2 = f32(0.5, 0.0, 0.25, 0.1, -1.0, 2.0, 0.0, 0.3, 0.7, 0.7, 0.1, -0.2, 0.0, 1.0, 2.0, 1.0)
    v4 = f32(0.75, -1.5, 2.25, 1.0)
    case("OP_MULTIPLY", PROJ(p), V4(*v4), V4(*proj_xform(p, v4)))
    case("OP_MULTIPLY", V4(*v4), PROJ(p), V4(*proj_xform_inv(p, v4)))
    product = []
    for i in range(4):
        product += proj_xform(p, p2[4 * i:4 * i + 4])
    case("OP_MULTIPLY", PROJ(p), PROJ(p2), PROJ(product))


def main():
    int_cases()
    float_cases()
    vec_cases()
    transform_cases()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "tests", "core", "variant", "variant_op_expected.inc")
    with open(out, "w") as f:
        f.write("// Generated by tools/gen_variant_op_cases.py; do not edit.\n")
        f.write("// Rows: operator, left operand, right operand, expected result (bit for bit).\n")
        f.write("\n".join(rows))
        f.write("\n")
    print("%d rows written to %s" % (len(rows), out))


if __name__ == "__main__":
    main()
