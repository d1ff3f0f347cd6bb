// The axis-aligned box: a position and a size of 32-bit floats, covering position to
// position + size. Sizes are expected non-negative; negative ones are accepted without a report
// and `abs` turns them into the same box with a non-negative size.
#pragma once

#include "core/math/plane.h"
#include "core/math/vector3.h"

class String;

struct AABB {
	Vector3 position;
	Vector3 size;

	constexpr AABB() = default;
	constexpr AABB(const Vector3 &p_position, const Vector3 &p_size) :
			position(p_position), size(p_size) {}

	real_t get_volume() const { return size.x * size.y * size.z; }
	bool has_volume() const { return size.x > 0.0f && size.y > 0.0f && size.z > 0.0f; }
	bool has_surface() const { return size.x > 0.0f || size.y > 0.0f || size.z > 0.0f; }

	const Vector3 &get_position() const { return position; }
	void set_position(const Vector3 &p_position) { position = p_position; }
	const Vector3 &get_size() const { return size; }
	void set_size(const Vector3 &p_size) { size = p_size; }
	Vector3 get_end() const { return position + size; }
	void set_end(const Vector3 &p_end) { size = p_end - position; }
	Vector3 get_center() const { return size * real_t(0.5) + position; }

	bool is_equal_approx(const AABB &p_aabb) const { return position.is_equal_approx(p_aabb.position) && size.is_equal_approx(p_aabb.size); }
	bool is_finite() const { return position.is_finite() && size.is_finite(); }
	bool is_same(const AABB &p_aabb) const { return position.is_same(p_aabb.position) && size.is_same(p_aabb.size); }

	// Overlap without borders: boxes that only touch do not intersect.
	bool intersects(const AABB &p_aabb) const;
	// Overlap with borders: boxes that touch intersect.
	bool intersects_inclusive(const AABB &p_aabb) const;
	// The other box lies inside this one (faces may coincide); any NaN makes it false.
	bool encloses(const AABB &p_aabb) const;
	// Points on the faces are inside.
	bool has_point(const Vector3 &p_point) const;

	// Grows this box to the smallest one holding both (no box is treated as empty).
	void merge_with(const AABB &p_aabb);
	AABB merge(const AABB &p_aabb) const;
	// The overlap; the all-zero box when they are apart (touching boxes give zero thickness).
	AABB intersection(const AABB &p_aabb) const;

	// First entry of the ray: r_inside tells whether the ray starts inside the box (the entry
	// then lies behind the origin). The normal is that of the entered face.
	bool find_intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, bool &r_inside, Vector3 *r_intersection_point = nullptr, Vector3 *r_normal = nullptr) const;
	bool find_ray_entry(const Vector3 &p_from, const Vector3 &p_dir, bool &r_inside, Vector3 *r_intersection_point = nullptr, Vector3 *r_normal = nullptr) const {
		return find_intersects_ray(p_from, p_dir, r_inside, r_intersection_point, r_normal);
	}
	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_intersection_point = nullptr, Vector3 *r_normal = nullptr) const {
		bool inside = false;
		return find_intersects_ray(p_from, p_dir, inside, r_intersection_point, r_normal);
	}
	// First entry of the segment; a segment starting inside gets its start and the zero normal.
	bool intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *r_intersection_point = nullptr, Vector3 *r_normal = nullptr) const;
	// Some corner lies strictly over the plane and some corner not over it.
	bool intersects_plane(const Plane &p_plane) const;

	// The unit vector, index and size of the longest side; ties keep the earlier axis.
	Vector3 get_longest_axis() const;
	int get_longest_axis_index() const;
	real_t get_longest_axis_size() const;
	// The same for the shortest side.
	Vector3 get_shortest_axis() const;
	int get_shortest_axis_index() const;
	real_t get_shortest_axis_size() const;

	// Position - amount and size + 2 * amount; a negative amount shrinks (sizes may go negative).
	AABB grow(real_t p_by) const;
	void grow_by(real_t p_amount);

	// Edge 0 to 11 of the box; another number reports and leaves the outputs untouched.
	void get_edge(int p_edge, Vector3 &r_from, Vector3 &r_to) const;
	// Corner 0 to 7: bit 2 picks the end's x, bit 1 its y, bit 0 its z.
	Vector3 get_endpoint(int p_point) const;
	// The corner furthest along the direction.
	Vector3 get_support(const Vector3 &p_direction) const;

	AABB expand(const Vector3 &p_vector) const;
	void expand_to(const Vector3 &p_vector);
	AABB abs() const;

	// "[P: (x, y, z), S: (x, y, z)]", the vectors in their text form.
	operator String() const;

	// Exact float equality: any NaN makes the values unequal, +0 equals -0.
	constexpr bool operator==(const AABB &p_aabb) const { return position == p_aabb.position && size == p_aabb.size; }
	constexpr bool operator!=(const AABB &p_aabb) const { return !(*this == p_aabb); }
};
