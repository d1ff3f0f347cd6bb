// The out-of-line operations of the plane: construction through three points, normalisation,
// and the intersections with planes, rays and segments.

#include "core/math/plane.h"
#include "core/string/ustring.h"

Plane::Plane(const Vector3 &p_point1, const Vector3 &p_point2, const Vector3 &p_point3, ClockDirection p_dir) {
	if (p_dir == CLOCKWISE) {
		normal = (p_point1 - p_point3).cross(p_point1 - p_point2);
	} else {
		normal = (p_point1 - p_point2).cross(p_point1 - p_point3);
	}
	normal.normalize();
	d = normal.dot(p_point1);
}

void Plane::normalize() {
	const real_t l = normal.length();
	if (l == 0) {
		*this = Plane(0, 0, 0, 0);
		return;
	}
	normal /= l;
	d /= l;
}

Plane Plane::normalized() const {
	Plane p = *this;
	p.normalize();
	return p;
}

Vector3 Plane::get_any_perpendicular_normal() const {
	constexpr Vector3 p1(1, 0, 0);
	constexpr Vector3 p2(0, 1, 0);
	// Starts from the world axis least aligned with the normal.
	Vector3 p = std::fabs(normal.x) > 0.99f ? p2 : p1;
	p -= normal * normal.dot(p);
	p.normalize();
	return p;
}

bool Plane::intersect_3(const Plane &p_plane1, const Plane &p_plane2, Vector3 *r_result) const {
	const Vector3 &normal0 = normal;
	const Vector3 &normal1 = p_plane1.normal;
	const Vector3 &normal2 = p_plane2.normal;

	const real_t denom = normal0.cross(normal1).dot(normal2);
	if (Math::is_zero_approx(denom)) {
		return false; // Two of the planes are parallel: no single common point.
	}
	if (r_result) {
		*r_result = ((normal1.cross(normal2) * d) + (normal2.cross(normal0) * p_plane1.d) + (normal0.cross(normal1) * p_plane2.d)) / denom;
	}
	return true;
}

bool Plane::intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *r_intersection) const {
	const real_t den = normal.dot(p_dir);
	if (Math::is_zero_approx(den)) {
		return false; // Parallel to the plane.
	}
	const real_t dist = (normal.dot(p_from) - d) / den;
	if (dist > APPROX_EPSILON) {
		return false; // The plane lies behind the start of the ray.
	}
	if (r_intersection) {
		*r_intersection = p_from + p_dir * -dist;
	}
	return true;
}

bool Plane::intersects_segment(const Vector3 &p_begin, const Vector3 &p_end, Vector3 *r_intersection) const {
	const Vector3 segment = p_begin - p_end;
	const real_t den = normal.dot(segment);
	if (Math::is_zero_approx(den)) {
		return false; // Parallel to the plane.
	}
	const real_t dist = (normal.dot(p_begin) - d) / den;
	if (dist < -APPROX_EPSILON || dist > (1.0f + APPROX_EPSILON)) {
		return false;
	}
	if (r_intersection) {
		*r_intersection = p_begin + segment * -dist;
	}
	return true;
}

Plane::operator String() const {
	return "[N: " + String(normal) + ", D: " + String::num_real_value(d, false) + "]";
}
