// The script data forms of the built-in 2D shapes: what set_data accepts and get_data returns, the
// bounds each accepted form gives, and the two shapes the narrow phase never sees (the world
// boundary and the concave polygon) with their ranges and supports.

#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/errors/error_macros.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <cmath>

namespace {

bool shape_data_is_finite(real_t p_value) {
	return std::isfinite(p_value);
}

bool shape_data_is_finite(const Vector2 &p_value) {
	return std::isfinite(p_value.x) && std::isfinite(p_value.y);
}

bool shape_data_is_number(const Variant &p_value) {
	return p_value.get_type() == Variant::INT || p_value.get_type() == Variant::FLOAT;
}

} // namespace

void ZunarShape2D::configure(const Rect2 &p_aabb) {
	aabb = p_aabb;
	configured = true;
}

// Segment: a Rect2 whose position is the first end and whose size is the second end.

void ZunarSegmentShape2D::set_data(const Variant &p_data) {
	CHECK_FAIL(p_data.get_type() != Variant::RECT2);
	const Rect2 r = p_data;
	CHECK_FAIL_MSG(!shape_data_is_finite(r.position) || !shape_data_is_finite(r.size), "Segment end points must be finite.");
	set_points(r.position, r.size);
	Rect2 bounds(a, Vector2());
	bounds.expand_to(b);
	if (bounds.size.x == 0) {
		bounds.size.x = 0.001f;
	}
	if (bounds.size.y == 0) {
		bounds.size.y = 0.001f;
	}
	configure(bounds);
}

Variant ZunarSegmentShape2D::get_data() const {
	return Rect2(a, b);
}

// Circle: the radius as a number.

void ZunarCircleShape2D::set_data(const Variant &p_data) {
	CHECK_FAIL(!shape_data_is_number(p_data));
	const real_t r = p_data;
	CHECK_FAIL_MSG(!shape_data_is_finite(r) || r < 0, "A circle radius must be finite and not negative.");
	radius = r;
	configure(Rect2(-radius, -radius, radius * 2, radius * 2));
}

Variant ZunarCircleShape2D::get_data() const {
	return double(radius);
}

// Rectangle: the half extents.

void ZunarRectangleShape2D::set_data(const Variant &p_data) {
	CHECK_FAIL(p_data.get_type() != Variant::VECTOR2);
	const Vector2 h = p_data;
	CHECK_FAIL_MSG(!shape_data_is_finite(h) || h.x < 0 || h.y < 0, "Rectangle half extents must be finite and not negative.");
	half_extents = h;
	configure(Rect2(-half_extents, half_extents * 2));
}

Variant ZunarRectangleShape2D::get_data() const {
	return half_extents;
}

// Capsule: [height, radius] or Vector2(radius, height); given back as Vector2(height, radius).

void ZunarCapsuleShape2D::set_data(const Variant &p_data) {
	CHECK_FAIL(p_data.get_type() != Variant::ARRAY && p_data.get_type() != Variant::VECTOR2);
	real_t r, h;
	if (p_data.get_type() == Variant::ARRAY) {
		const Array arr = p_data;
		CHECK_FAIL(arr.size() != 2);
		h = arr[0];
		r = arr[1];
	} else {
		const Vector2 v = p_data;
		r = v.x;
		h = v.y;
	}
	CHECK_FAIL_MSG(!shape_data_is_finite(r) || !shape_data_is_finite(h) || r < 0 || h < 0, "Capsule radius and height must be finite and not negative.");
	set_size(r, h);
	configure(Rect2(-radius, -height * 0.5f, radius * 2, height));
}

Variant ZunarCapsuleShape2D::get_data() const {
	return Vector2(height, radius);
}

// Convex polygon: vertices, or four floats per vertex (position, then edge normal). A refused
// form keeps the previous polygon, so a live polygon never loses its vertices.

void ZunarConvexPolygonShape2D::set_data(const Variant &p_data) {
	CHECK_FAIL(p_data.get_type() != Variant::PACKED_VECTOR2_ARRAY && p_data.get_type() != Variant::PACKED_FLOAT32_ARRAY);
	if (p_data.get_type() == Variant::PACKED_VECTOR2_ARRAY) {
		const PackedVector2Array arr = p_data;
		CHECK_FAIL(arr.is_empty());
		if (!set_points(std::vector<Vector2>(arr.ptr(), arr.ptr() + arr.size()))) {
			return;
		}
	} else {
		const PackedFloat32Array arr = p_data;
		const int point_count = arr.size() / 4;
		CHECK_FAIL(point_count == 0);
		std::vector<Vector2> positions(point_count), normals(point_count);
		for (int i = 0; i < point_count; i++) {
			positions[i] = Vector2(arr[i * 4 + 0], arr[i * 4 + 1]);
			normals[i] = Vector2(arr[i * 4 + 2], arr[i * 4 + 3]);
		}
		if (!set_points_and_normals(positions, normals)) {
			return;
		}
	}
	Rect2 bounds(get_point(0), Vector2());
	for (int i = 1; i < get_point_count(); i++) {
		bounds.expand_to(get_point(i));
	}
	configure(bounds);
}

Variant ZunarConvexPolygonShape2D::get_data() const {
	PackedVector2Array arr;
	arr.resize(get_point_count());
	for (int i = 0; i < get_point_count(); i++) {
		arr.write[i] = get_point(i);
	}
	return arr;
}

// World boundary: [normal, d]. Its range covers every axis and it offers no support point.

void ZunarWorldBoundaryShape2D::set_data(const Variant &p_data) {
	CHECK_FAIL(p_data.get_type() != Variant::ARRAY);
	const Array arr = p_data;
	CHECK_FAIL(arr.size() != 2);
	const Vector2 n = arr[0];
	const real_t dist = arr[1];
	CHECK_FAIL_MSG(!shape_data_is_finite(n) || !shape_data_is_finite(dist), "A world boundary must be finite.");
	normal = n;
	d = dist;
	configure(Rect2(Vector2(-1e15f, -1e15f), Vector2(2e15f, 2e15f)));
}

Variant ZunarWorldBoundaryShape2D::get_data() const {
	Array arr;
	arr.push_back(normal);
	arr.push_back(double(d));
	return arr;
}

void ZunarWorldBoundaryShape2D::project_rangev(const Vector2 &, const Transform2D &, real_t &r_min, real_t &r_max) const {
	r_min = -1e10f;
	r_max = 1e10f;
}

void ZunarWorldBoundaryShape2D::get_supports(const Vector2 &, Vector2 *, int &r_amount) const {
	r_amount = 0;
}

// Separation ray: {"length", "slide_on_slope"}; a missing key reads as 0 or false.

void ZunarSeparationRayShape2D::set_data(const Variant &p_data) {
	const Dictionary dict = p_data;
	const real_t len = dict.get("length", 0);
	CHECK_FAIL_MSG(!shape_data_is_finite(len) || len < 0, "A separation ray length must be finite and not negative.");
	length = len;
	slide_on_slope = dict.get("slide_on_slope", false);
	configure(Rect2(0, 0, 0.001f, length));
}

Variant ZunarSeparationRayShape2D::get_data() const {
	Dictionary dict;
	dict["length"] = double(length);
	dict["slide_on_slope"] = slide_on_slope;
	return dict;
}

void ZunarSeparationRayShape2D::project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	r_max = p_normal.dot(p_transform.get_origin());
	r_min = p_normal.dot(p_transform.xform(Vector2(0, length)));
	if (r_max < r_min) {
		std::swap(r_min, r_max);
	}
}

void ZunarSeparationRayShape2D::get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const {
	r_amount = 1;
	r_supports[0] = p_normal.y > 0 ? Vector2(0, length) : Vector2();
}

// Concave polygon: an even number of points, two per segment. Four-float data would keep the
// segments but zero the bounds, hiding them from the broad phase, so it is refused.

void ZunarConcavePolygonShape2D::set_data(const Variant &p_data) {
	CHECK_FAIL(p_data.get_type() != Variant::PACKED_VECTOR2_ARRAY && p_data.get_type() != Variant::PACKED_FLOAT32_ARRAY);
	CHECK_FAIL_MSG(p_data.get_type() == Variant::PACKED_FLOAT32_ARRAY, "Concave polygon data must be a PackedVector2Array of segment end points.");
	const PackedVector2Array arr = p_data;
	const int len = arr.size();
	CHECK_FAIL(len % 2);
	for (int i = 0; i < len; i++) {
		CHECK_FAIL_MSG(!shape_data_is_finite(arr[i]), "Concave polygon points must be finite.");
	}
	segment_points.assign(arr.ptr(), arr.ptr() + len);
	if (len == 0) {
		configure(Rect2());
		return;
	}
	Rect2 bounds(segment_points[0], Vector2());
	for (const Vector2 &p : segment_points) {
		bounds.expand_to(p);
	}
	configure(bounds);
}

Variant ZunarConcavePolygonShape2D::get_data() const {
	PackedVector2Array arr;
	arr.resize(int(segment_points.size()));
	for (size_t i = 0; i < segment_points.size(); i++) {
		arr.write[int(i)] = segment_points[i];
	}
	return arr;
}

void ZunarConcavePolygonShape2D::project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const {
	r_min = r_max = 0;
	for (size_t i = 0; i < segment_points.size(); i++) {
		const real_t d = p_normal.dot(p_transform.xform(segment_points[i]));
		if (i == 0 || d < r_min) {
			r_min = d;
		}
		if (i == 0 || d > r_max) {
			r_max = d;
		}
	}
}

// Concave shapes are met segment by segment, never through their own supports.
void ZunarConcavePolygonShape2D::get_supports(const Vector2 &, Vector2 *, int &r_amount) const {
	r_amount = 0;
}

// Owners and mass distribution.

void ZunarShape2D::add_owner(ZunarCollisionObject2D *p_owner) {
	for (std::pair<ZunarCollisionObject2D *, int> &entry : owners) {
		if (entry.first == p_owner) {
			entry.second++;
			return;
		}
	}
	owners.emplace_back(p_owner, 1);
}

void ZunarShape2D::remove_owner(ZunarCollisionObject2D *p_owner) {
	for (size_t i = 0; i < owners.size(); i++) {
		if (owners[i].first == p_owner) {
			if (--owners[i].second == 0) {
				owners.erase(owners.begin() + i);
			}
			return;
		}
	}
	FAIL_MSG("The collision object does not use this shape.");
}

// A solid of the shape's bounds: segments and circles have their own formulas below; the
// rectangle, the capsule and the convex polygon take the rectangle of their bounds.
real_t ZunarShape2D::get_moment_of_inertia(real_t p_mass, const Vector2 &p_scale) const {
	switch (get_type()) {
		case PhysicsServer2D::SHAPE_SEGMENT: {
			const ZunarSegmentShape2D *seg = static_cast<const ZunarSegmentShape2D *>(this);
			return p_mass * (seg->get_a() * p_scale - seg->get_b() * p_scale).length_squared() / 12;
		}
		case PhysicsServer2D::SHAPE_CIRCLE: {
			const real_t r = static_cast<const ZunarCircleShape2D *>(this)->get_radius();
			return p_mass * ((r * p_scale.x) * (r * p_scale.x) + (r * p_scale.y) * (r * p_scale.y)) / 4;
		}
		case PhysicsServer2D::SHAPE_RECTANGLE:
		case PhysicsServer2D::SHAPE_CAPSULE:
		case PhysicsServer2D::SHAPE_CONVEX_POLYGON: {
			const Vector2 size = aabb.size * p_scale;
			return real_t(double(p_mass) * double(size.length_squared()) / 12.0);
		}
		default:
			return 0;
	}
}
