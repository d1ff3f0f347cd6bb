// The plane: a normal and a distance d; the points p with normal . p = d. The signed distance of
// p is normal . p - d, positive on the side the normal points to ("over" the plane), so a set of
// planes bounds the volume where every signed distance is at most 0.
#pragma once

#include "core/math/vector3.h"

class String;

struct Plane {
	Vector3 normal;
	real_t d = 0;

	constexpr Plane() = default;
	constexpr Plane(real_t p_a, real_t p_b, real_t p_c, real_t p_d) :
			normal(p_a, p_b, p_c), d(p_d) {}
	// Explicit with one argument so that a vector never turns into a plane by accident.
	constexpr explicit Plane(const Vector3 &p_normal, real_t p_d = 0.0) :
			normal(p_normal), d(p_d) {}
	// The plane with this normal through the point.
	Plane(const Vector3 &p_normal, const Vector3 &p_point) :
			normal(p_normal), d(p_normal.dot(p_point)) {}
	// The plane through three points: CLOCKWISE uses the normal (p1 - p3) x (p1 - p2),
	// COUNTERCLOCKWISE the opposite one; the normal is normalised.
	Plane(const Vector3 &p_point1, const Vector3 &p_point2, const Vector3 &p_point3, ClockDirection p_dir = CLOCKWISE);

	void set_normal(const Vector3 &p_normal) { normal = p_normal; }
	const Vector3 &get_normal() const { return normal; }

	// Divides all four fields by the normal's length; a zero normal makes the plane all zero.
	void normalize();
	Plane normalized() const;

	Vector3 get_center() const { return normal * d; }
	// A unit vector perpendicular to the normal (the zero vector when none can be formed).
	Vector3 get_any_perpendicular_normal() const;
	Vector3 get_tangent_axis() const { return get_any_perpendicular_normal(); }

	bool is_point_over(const Vector3 &p_point) const { return normal.dot(p_point) > d; }
	real_t distance_to(const Vector3 &p_point) const { return normal.dot(p_point) - d; }
	bool has_point(const Vector3 &p_point, real_t p_tolerance = APPROX_EPSILON) const {
		return std::fabs(normal.dot(p_point) - d) <= p_tolerance;
	}
	// The foot of the perpendicular from the point.
	Vector3 project(const Vector3 &p_point) const { return p_point - normal * distance_to(p_point); }

	// The common point of three planes; false when there is no single one.
	bool intersect_3(const Plane &p_plane1, const Plane &p_plane2, Vector3 *r_result = nullptr) const;
	// A ray hits when the plane does not lie behind its start.
	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_intersection) const;
	// Hits up to 1e-5 of the segment's length beyond either end count.
	bool intersects_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 *r_intersection) const;

	bool is_equal_approx(const Plane &p_plane) const { return normal.is_equal_approx(p_plane.normal) && Math::is_equal_approx(d, p_plane.d); }
	// Also equal when the other plane is this one with the opposite orientation.
	bool is_equal_approx_any_side(const Plane &p_plane) const {
		return (normal.is_equal_approx(p_plane.normal) && Math::is_equal_approx(d, p_plane.d)) ||
				(normal.is_equal_approx(-p_plane.normal) && Math::is_equal_approx(d, -p_plane.d));
	}
	bool is_finite() const { return normal.is_finite() && Math::is_finite(d); }
	bool is_same(const Plane &p_plane) const { return normal.is_same(p_plane.normal) && Math::is_same(d, p_plane.d); }

	// "[N: (x, y, z), D: d]"; d is written without ".0" when integral.
	operator String() const;

	constexpr Plane operator-() const { return Plane(-normal, -d); }
	// Exact float equality in storage order: any NaN makes the values unequal, +0 equals -0.
	constexpr bool operator==(const Plane &p_plane) const { return normal == p_plane.normal && d == p_plane.d; }
	constexpr bool operator!=(const Plane &p_plane) const { return !(*this == p_plane); }
};
