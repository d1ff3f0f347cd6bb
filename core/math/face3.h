// The triangle: three corners, as triangle meshes and physics shapes store them. Answers its
// area, plane, closest point, a random inner point and the ray and segment hit tests.
#pragma once

#include "core/math/aabb.h"
#include "core/math/plane.h"
#include "core/math/vector3.h"

class String;

struct Face3 {
	Vector3 vertex[3];

	constexpr Face3() = default;
	constexpr Face3(const Vector3 &p_v1, const Vector3 &p_v2, const Vector3 &p_v3) :
			vertex{ p_v1, p_v2, p_v3 } {}

	Vector3 &operator[](int p_index) { return vertex[p_index]; }
	const Vector3 &operator[](int p_index) const { return vertex[p_index]; }

	// 0.5 * |(v0 - v1) x (v0 - v2)|.
	real_t get_area() const;
	// The plane through the corners in the given winding (triangle meshes pass CLOCKWISE).
	Plane get_plane(ClockDirection p_dir = CLOCKWISE) const { return Plane(vertex[0], vertex[1], vertex[2], p_dir); }
	Vector3 get_median_point() const { return (vertex[0] + vertex[1] + vertex[2]) / 3.0f; }
	AABB get_aabb() const {
		AABB aabb(vertex[0], Vector3());
		aabb.expand_to(vertex[1]);
		aabb.expand_to(vertex[2]);
		return aabb;
	}
	bool is_degenerate() const { return (vertex[0] - vertex[1]).cross(vertex[0] - vertex[2]).length_squared() < APPROX_EPSILON_SQUARED; }

	// The point of the triangle (inside, on an edge or a corner) nearest to p_point.
	Vector3 get_closest_point_to(const Vector3 &p_point) const;
	Vector3 closest_point_to(const Vector3 &p_point) const { return get_closest_point_to(p_point); }
	// Uniform over the triangle, drawn from the global generator.
	Vector3 get_random_point_inside() const;

	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_intersection = nullptr) const;
	bool intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_intersection = nullptr) const;

	constexpr bool operator==(const Face3 &p_face) const {
		return vertex[0] == p_face.vertex[0] && vertex[1] == p_face.vertex[1] && vertex[2] == p_face.vertex[2];
	}
	constexpr bool operator!=(const Face3 &p_face) const { return !(*this == p_face); }
};
