// The out-of-line operations of the triangle: area, closest point, random inner point and the
// hit tests (through the shared triangle tests of Geometry3D).

#include "core/math/face3.h"

#include "core/math/geometry_3d.h"

real_t Face3::get_area() const {
	return 0.5f * (vertex[0] - vertex[1]).cross(vertex[0] - vertex[2]).length();
}

Vector3 Face3::get_closest_point_to(const Vector3 &p_point) const {
	// Minimises the squared distance over the parameters (s, t) of v0 + e0 * s + e1 * t, by the
	// region of the (s, t) plane the unconstrained minimum falls in.
	const Vector3 edge0 = vertex[1] - vertex[0];
	const Vector3 edge1 = vertex[2] - vertex[0];
	const Vector3 v0 = vertex[0] - p_point;

	const real_t a = edge0.dot(edge0);
	const real_t b = edge0.dot(edge1);
	const real_t c = edge1.dot(edge1);
	const real_t d = edge0.dot(v0);
	const real_t e = edge1.dot(v0);

	const real_t det = a * c - b * b;
	real_t s = b * e - c * d;
	real_t t = b * d - a * e;

	auto clamp01 = [](real_t p_value) { return CLAMP(p_value, real_t(0), real_t(1)); };

	if (s + t < det) {
		if (s < 0.0f) {
			if (t < 0.0f) {
				if (d < 0.0f) {
					s = clamp01(-d / a);
					t = 0.0f;
				} else {
					s = 0.0f;
					t = clamp01(-e / c);
				}
			} else {
				s = 0.0f;
				t = clamp01(-e / c);
			}
		} else if (t < 0.0f) {
			s = clamp01(-d / a);
			t = 0.0f;
		} else {
			const real_t inv_det = 1.0f / det;
			s *= inv_det;
			t *= inv_det;
		}
	} else {
		if (s < 0.0f) {
			const real_t tmp0 = b + d;
			const real_t tmp1 = c + e;
			if (tmp1 > tmp0) {
				const real_t numer = tmp1 - tmp0;
				const real_t denom = a - 2 * b + c;
				s = clamp01(numer / denom);
				t = 1 - s;
			} else {
				t = clamp01(-e / c);
				s = 0.0f;
			}
		} else if (t < 0.0f) {
			if (a + d > b + e) {
				const real_t numer = c + e - b - d;
				const real_t denom = a - 2 * b + c;
				s = clamp01(numer / denom);
				t = 1 - s;
			} else {
				s = clamp01(-d / a);
				t = 0.0f;
			}
		} else {
			const real_t numer = c + e - b - d;
			const real_t denom = a - 2 * b + c;
			s = clamp01(numer / denom);
			t = 1.0f - s;
		}
	}

	return vertex[0] + s * edge0 + t * edge1;
}

Vector3 Face3::get_random_point_inside() const {
	real_t a = real_t(Math::random(0.0, 1.0));
	real_t b = real_t(Math::random(0.0, 1.0));
	if (a > b) {
		const real_t swap = a;
		a = b;
		b = swap;
	}
	return vertex[0] * a + vertex[1] * (b - a) + vertex[2] * (1.0f - b);
}

bool Face3::intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_intersection) const {
	return Geometry3D::ray_intersects_triangle(p_from, p_dir, vertex[0], vertex[1], vertex[2], r_intersection);
}

bool Face3::intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_intersection) const {
	return Geometry3D::segment_intersects_triangle(p_from, p_to, vertex[0], vertex[1], vertex[2], r_intersection);
}
