// The computations behind the arithmetic operator cells, one function per operation, shared by
// the three calling forms of each cell so that they agree bit for bit. Integer arithmetic wraps
// (it is done on unsigned values), shift counts are masked, and the cases that would trap on the
// machine (a zero divisor, the smallest value divided by -1) have fixed results. Float formulas
// spell out their evaluation order: every sum is formed left to right as parenthesised, in single
// precision for the math types.
#pragma once

#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/projection.h"
#include "core/math/quaternion.h"
#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/math/vector3.h"
#include "core/math/vector3i.h"
#include "core/math/vector4.h"
#include "core/math/vector4i.h"

#include <cmath>
#include <cstdint>

namespace OperatorMath {

// ---- 64-bit integers.

constexpr int64_t int_add(int64_t p_a, int64_t p_b) { return int64_t(uint64_t(p_a) + uint64_t(p_b)); }
constexpr int64_t int_sub(int64_t p_a, int64_t p_b) { return int64_t(uint64_t(p_a) - uint64_t(p_b)); }
constexpr int64_t int_mul(int64_t p_a, int64_t p_b) { return int64_t(uint64_t(p_a) * uint64_t(p_b)); }
constexpr int64_t int_neg(int64_t p_a) { return int64_t(0u - uint64_t(p_a)); }

// Truncated quotient. A zero divisor gives 0 (only reachable through the forms that do not test
// it); the smallest value by -1 wraps back to the smallest value.
constexpr int64_t int_div(int64_t p_a, int64_t p_b) {
	if (p_b == 0) {
		return 0;
	}
	if (p_b == -1) {
		return int_neg(p_a);
	}
	return p_a / p_b;
}

// Remainder of the truncated quotient: 0 for a divisor of -1 (the smallest value included) and,
// as a fixed result, for a zero divisor.
constexpr int64_t int_mod(int64_t p_a, int64_t p_b) {
	if (p_b == 0 || p_b == -1) {
		return 0;
	}
	return p_a % p_b;
}

// The double power truncated toward zero; NaN and results outside the int range give the
// smallest int.
inline int64_t int_pow(int64_t p_a, int64_t p_b) {
	const double result = std::pow(double(p_a), double(p_b));
	if (!(result >= -9223372036854775808.0 && result < 9223372036854775808.0)) {
		return INT64_MIN;
	}
	return int64_t(result);
}

constexpr int64_t int_shift_left(int64_t p_a, int64_t p_b) { return int64_t(uint64_t(p_a) << (uint64_t(p_b) & 63u)); }
constexpr int64_t int_shift_right(int64_t p_a, int64_t p_b) { return p_a >> (uint64_t(p_b) & 63u); }

// The low 32 bits of an int, read as a signed 32-bit value.
constexpr int32_t narrow_int(int64_t p_value) { return int32_t(uint32_t(uint64_t(p_value))); }

// ---- Integer vectors, component by component (the vector types wrap and have fixed results for
// a zero divisor and for -1 already).

template <typename V>
constexpr V ivec_div(const V &p_a, const V &p_b) { return p_a / p_b; }
template <typename V>
constexpr V ivec_mod(const V &p_a, const V &p_b) { return p_a % p_b; }

constexpr bool has_zero_component(const Vector2i &p_v) { return p_v.x == 0 || p_v.y == 0; }
constexpr bool has_zero_component(const Vector3i &p_v) { return p_v.x == 0 || p_v.y == 0 || p_v.z == 0; }
constexpr bool has_zero_component(const Vector4i &p_v) { return p_v.x == 0 || p_v.y == 0 || p_v.z == 0 || p_v.w == 0; }

// The float vector of an integer vector's size, component by component.
constexpr Vector2 to_float_vector(const Vector2i &p_v) { return Vector2(float(p_v.x), float(p_v.y)); }
constexpr Vector3 to_float_vector(const Vector3i &p_v) { return Vector3(float(p_v.x), float(p_v.y), float(p_v.z)); }
constexpr Vector4 to_float_vector(const Vector4i &p_v) { return Vector4(float(p_v.x), float(p_v.y), float(p_v.z), float(p_v.w)); }

// ---- Scaling of the maps, every element (origins included).

inline Basis basis_scale(const Basis &p_b, float p_s) {
	Basis r;
	for (int i = 0; i < 3; i++) {
		r.rows[i] = Vector3(p_b.rows[i].x * p_s, p_b.rows[i].y * p_s, p_b.rows[i].z * p_s);
	}
	return r;
}
inline Basis basis_divide(const Basis &p_b, float p_s) {
	Basis r;
	for (int i = 0; i < 3; i++) {
		r.rows[i] = Vector3(p_b.rows[i].x / p_s, p_b.rows[i].y / p_s, p_b.rows[i].z / p_s);
	}
	return r;
}
inline Transform2D transform2d_scale(const Transform2D &p_t, float p_s) {
	Transform2D r;
	for (int i = 0; i < 3; i++) {
		r.columns[i] = Vector2(p_t.columns[i].x * p_s, p_t.columns[i].y * p_s);
	}
	return r;
}
inline Transform2D transform2d_divide(const Transform2D &p_t, float p_s) {
	Transform2D r;
	for (int i = 0; i < 3; i++) {
		r.columns[i] = Vector2(p_t.columns[i].x / p_s, p_t.columns[i].y / p_s);
	}
	return r;
}
inline Transform3D transform3d_scale(const Transform3D &p_t, float p_s) {
	return Transform3D(basis_scale(p_t.basis, p_s), Vector3(p_t.origin.x * p_s, p_t.origin.y * p_s, p_t.origin.z * p_s));
}
inline Transform3D transform3d_divide(const Transform3D &p_t, float p_s) {
	return Transform3D(basis_divide(p_t.basis, p_s), Vector3(p_t.origin.x / p_s, p_t.origin.y / p_s, p_t.origin.z / p_s));
}

// ---- Products of two maps.

// Element [i][j] = (L[i][0]·R[0][j] + L[i][1]·R[1][j]) + L[i][2]·R[2][j].
inline Basis basis_mul(const Basis &p_l, const Basis &p_r) {
	Basis r;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			r.rows[i][j] = (p_l.rows[i][0] * p_r.rows[0][j] + p_l.rows[i][1] * p_r.rows[1][j]) + p_l.rows[i][2] * p_r.rows[2][j];
		}
	}
	return r;
}

// Transform2D applied to a Vector2 without its origin, and with it.
inline Vector2 t2d_basis_xform(const Transform2D &p_t, const Vector2 &p_v) {
	return Vector2(p_t.columns[0].x * p_v.x + p_t.columns[1].x * p_v.y, p_t.columns[0].y * p_v.x + p_t.columns[1].y * p_v.y);
}
inline Vector2 t2d_xform(const Transform2D &p_t, const Vector2 &p_v) {
	return Vector2((p_t.columns[0].x * p_v.x + p_t.columns[1].x * p_v.y) + p_t.columns[2].x,
			(p_t.columns[0].y * p_v.x + p_t.columns[1].y * p_v.y) + p_t.columns[2].y);
}
// d = v - O; (X·d, Y·d).
inline Vector2 t2d_xform_inv(const Transform2D &p_t, const Vector2 &p_v) {
	const Vector2 d(p_v.x - p_t.columns[2].x, p_v.y - p_t.columns[2].y);
	return Vector2(p_t.columns[0].x * d.x + p_t.columns[0].y * d.y, p_t.columns[1].x * d.x + p_t.columns[1].y * d.y);
}

inline Transform2D transform2d_mul(const Transform2D &p_l, const Transform2D &p_r) {
	Transform2D r;
	r.columns[0] = t2d_basis_xform(p_l, p_r.columns[0]);
	r.columns[1] = t2d_basis_xform(p_l, p_r.columns[1]);
	r.columns[2] = t2d_xform(p_l, p_r.columns[2]);
	return r;
}

// Basis applied to a Vector3 (row i times v) and its transpose (column i times v).
inline Vector3 basis_xform(const Basis &p_b, const Vector3 &p_v) {
	Vector3 r;
	for (int i = 0; i < 3; i++) {
		r[i] = (p_b.rows[i][0] * p_v.x + p_b.rows[i][1] * p_v.y) + p_b.rows[i][2] * p_v.z;
	}
	return r;
}
inline Vector3 basis_xform_transposed(const Basis &p_b, const Vector3 &p_v) {
	Vector3 r;
	for (int i = 0; i < 3; i++) {
		r[i] = (p_b.rows[0][i] * p_v.x + p_b.rows[1][i] * p_v.y) + p_b.rows[2][i] * p_v.z;
	}
	return r;
}
inline Vector3 t3d_xform(const Transform3D &p_t, const Vector3 &p_v) {
	Vector3 r;
	for (int i = 0; i < 3; i++) {
		r[i] = ((p_t.basis.rows[i][0] * p_v.x + p_t.basis.rows[i][1] * p_v.y) + p_t.basis.rows[i][2] * p_v.z) + p_t.origin[i];
	}
	return r;
}
inline Vector3 t3d_xform_inv(const Transform3D &p_t, const Vector3 &p_v) {
	const Vector3 d(p_v.x - p_t.origin.x, p_v.y - p_t.origin.y, p_v.z - p_t.origin.z);
	return basis_xform_transposed(p_t.basis, d);
}

inline Transform3D transform3d_mul(const Transform3D &p_l, const Transform3D &p_r) {
	return Transform3D(basis_mul(p_l.basis, p_r.basis), t3d_xform(p_l, p_r.origin));
}

// Projection applied to a Vector4 (columns weighted by v) and its transpose (column i times v).
inline Vector4 projection_xform(const Projection &p_p, const Vector4 &p_v) {
	Vector4 r;
	for (int i = 0; i < 4; i++) {
		r[i] = ((p_p.columns[0][i] * p_v.x + p_p.columns[1][i] * p_v.y) + p_p.columns[2][i] * p_v.z) + p_p.columns[3][i] * p_v.w;
	}
	return r;
}
inline Vector4 projection_xform_inv(const Projection &p_p, const Vector4 &p_v) {
	Vector4 r;
	for (int i = 0; i < 4; i++) {
		r[i] = ((p_p.columns[i][0] * p_v.x + p_p.columns[i][1] * p_v.y) + p_p.columns[i][2] * p_v.z) + p_p.columns[i][3] * p_v.w;
	}
	return r;
}
inline Projection projection_mul(const Projection &p_l, const Projection &p_r) {
	Projection r;
	for (int i = 0; i < 4; i++) {
		r.columns[i] = projection_xform(p_l, p_r.columns[i]);
	}
	return r;
}

// Hamilton product.
inline Quaternion quaternion_mul(const Quaternion &p_l, const Quaternion &p_r) {
	return Quaternion(
			((p_l.w * p_r.x + p_l.x * p_r.w) + p_l.y * p_r.z) - p_l.z * p_r.y,
			((p_l.w * p_r.y + p_l.y * p_r.w) + p_l.z * p_r.x) - p_l.x * p_r.z,
			((p_l.w * p_r.z + p_l.z * p_r.w) + p_l.x * p_r.y) - p_l.y * p_r.x,
			((p_l.w * p_r.w - p_l.x * p_r.x) - p_l.y * p_r.y) - p_l.z * p_r.z);
}

// u = q.xyz × v; c = q.xyz × u; component i = ((c_i + w·u_i)·2) + v_i. Not normalised.
inline Vector3 quaternion_xform(float p_x, float p_y, float p_z, float p_w, const Vector3 &p_v) {
	const Vector3 u(p_y * p_v.z - p_z * p_v.y, p_z * p_v.x - p_x * p_v.z, p_x * p_v.y - p_y * p_v.x);
	const Vector3 c(p_y * u.z - p_z * u.y, p_z * u.x - p_x * u.z, p_x * u.y - p_y * u.x);
	return Vector3(((c.x + p_w * u.x) * 2.0f) + p_v.x, ((c.y + p_w * u.y) * 2.0f) + p_v.y, ((c.z + p_w * u.z) * 2.0f) + p_v.z);
}
inline Vector3 quaternion_xform(const Quaternion &p_q, const Vector3 &p_v) { return quaternion_xform(p_q.x, p_q.y, p_q.z, p_q.w, p_v); }
inline Vector3 quaternion_xform_inv(const Quaternion &p_q, const Vector3 &p_v) { return quaternion_xform(-p_q.x, -p_q.y, -p_q.z, p_q.w, p_v); }

// ---- Rectangles and boxes: the smallest one holding every point added.

inline void rect_expand(Rect2 &r_rect, const Vector2 &p_point) {
	Vector2 begin = r_rect.position;
	Vector2 end(r_rect.position.x + r_rect.size.x, r_rect.position.y + r_rect.size.y);
	if (p_point.x < begin.x) {
		begin.x = p_point.x;
	}
	if (p_point.y < begin.y) {
		begin.y = p_point.y;
	}
	if (p_point.x > end.x) {
		end.x = p_point.x;
	}
	if (p_point.y > end.y) {
		end.y = p_point.y;
	}
	r_rect.position = begin;
	r_rect.size = Vector2(end.x - begin.x, end.y - begin.y);
}

inline void aabb_expand(AABB &r_box, const Vector3 &p_point) {
	Vector3 begin = r_box.position;
	Vector3 end(r_box.position.x + r_box.size.x, r_box.position.y + r_box.size.y, r_box.position.z + r_box.size.z);
	for (int i = 0; i < 3; i++) {
		if (p_point[i] < begin[i]) {
			begin[i] = p_point[i];
		}
		if (p_point[i] > end[i]) {
			end[i] = p_point[i];
		}
	}
	r_box.position = begin;
	r_box.size = Vector3(end.x - begin.x, end.y - begin.y, end.z - begin.z);
}

// a = X·s.x, b = Y·s.y, q = transform of the position; expand to q + a, q + b, (q + a) + b.
inline Rect2 t2d_xform_rect(const Transform2D &p_t, const Rect2 &p_r) {
	const Vector2 a(p_t.columns[0].x * p_r.size.x, p_t.columns[0].y * p_r.size.x);
	const Vector2 b(p_t.columns[1].x * p_r.size.y, p_t.columns[1].y * p_r.size.y);
	const Vector2 q = t2d_xform(p_t, p_r.position);
	Rect2 r(q, Vector2());
	const Vector2 qa(q.x + a.x, q.y + a.y);
	rect_expand(r, qa);
	rect_expand(r, Vector2(q.x + b.x, q.y + b.y));
	rect_expand(r, Vector2(qa.x + b.x, qa.y + b.y));
	return r;
}

inline Rect2 t2d_xform_inv_rect(const Transform2D &p_t, const Rect2 &p_r) {
	const Vector2 p = p_r.position;
	const Vector2 end(p.x + p_r.size.x, p.y + p_r.size.y);
	Rect2 r(t2d_xform_inv(p_t, p), Vector2());
	rect_expand(r, t2d_xform_inv(p_t, Vector2(p.x, end.y)));
	rect_expand(r, t2d_xform_inv(p_t, end));
	rect_expand(r, t2d_xform_inv(p_t, Vector2(end.x, p.y)));
	return r;
}

// Per row: lo = hi = O_i, then e = B[i][j]·p_j, f = B[i][j]·m_j added to the matching bound.
inline AABB t3d_xform_aabb(const Transform3D &p_t, const AABB &p_box) {
	const Vector3 m(p_box.size.x + p_box.position.x, p_box.size.y + p_box.position.y, p_box.size.z + p_box.position.z);
	Vector3 lo, hi;
	for (int i = 0; i < 3; i++) {
		lo[i] = p_t.origin[i];
		hi[i] = p_t.origin[i];
		for (int j = 0; j < 3; j++) {
			const float e = p_t.basis.rows[i][j] * p_box.position[j];
			const float f = p_t.basis.rows[i][j] * m[j];
			if (f > e) {
				lo[i] = lo[i] + e;
				hi[i] = hi[i] + f;
			} else {
				lo[i] = lo[i] + f;
				hi[i] = hi[i] + e;
			}
		}
	}
	return AABB(lo, Vector3(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z));
}

inline AABB t3d_xform_inv_aabb(const Transform3D &p_t, const AABB &p_box) {
	const Vector3 p = p_box.position;
	const Vector3 m(p.x + p_box.size.x, p.y + p_box.size.y, p.z + p_box.size.z);
	const Vector3 corners[8] = {
		Vector3(m.x, m.y, m.z),
		Vector3(m.x, m.y, p.z),
		Vector3(m.x, p.y, m.z),
		Vector3(m.x, p.y, p.z),
		Vector3(p.x, m.y, m.z),
		Vector3(p.x, m.y, p.z),
		Vector3(p.x, p.y, m.z),
		Vector3(p.x, p.y, p.z),
	};
	AABB r(t3d_xform_inv(p_t, corners[0]), Vector3());
	for (int i = 1; i < 8; i++) {
		aabb_expand(r, t3d_xform_inv(p_t, corners[i]));
	}
	return r;
}

// ---- Planes.

// A normal that is not finite or has zero length becomes (0, 0, 0); otherwise it is divided by
// its length; d' = (n'.x·q.x + n'.y·q.y) + n'.z·q.z.
inline Plane plane_from_normal_and_point(const Vector3 &p_normal, const Vector3 &p_point) {
	Vector3 n = p_normal;
	if (!(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z))) {
		n = Vector3();
	} else {
		const float l2 = (n.y * n.y + n.x * n.x) + n.z * n.z;
		if (l2 == 0.0f) {
			n = Vector3();
		} else {
			const float l = std::sqrt(l2);
			n = Vector3(n.x / l, n.y / l, n.z / l);
		}
	}
	Plane r;
	r.normal = n;
	r.d = (n.x * p_point.x + n.y * p_point.y) + n.z * p_point.z;
	return r;
}

inline Plane t3d_xform_plane(const Transform3D &p_t, const Plane &p_plane) {
	const Vector3 q(p_plane.normal.x * p_plane.d, p_plane.normal.y * p_plane.d, p_plane.normal.z * p_plane.d);
	const Vector3 point = t3d_xform(p_t, q);
	// The transpose of the inverse applied as rows is the inverse applied transposed.
	const Basis inverse = p_t.basis.inverse();
	const Vector3 normal = basis_xform_transposed(inverse, p_plane.normal);
	return plane_from_normal_and_point(normal, point);
}

inline Plane t3d_xform_inv_plane(const Transform3D &p_t, const Plane &p_plane) {
	const Vector3 q(p_plane.normal.x * p_plane.d, p_plane.normal.y * p_plane.d, p_plane.normal.z * p_plane.d);
	const Vector3 point = t3d_xform(p_t.affine_inverse(), q);
	const Vector3 normal = basis_xform_transposed(p_t.basis, p_plane.normal);
	return plane_from_normal_and_point(normal, point);
}

} // namespace OperatorMath
