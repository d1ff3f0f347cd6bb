// Collision shapes of the built-in 2D physics engine: the convex primitives and the convex polygon.
// Each answers projection ranges on world axes (also swept along a cast) and support points, the two
// questions the separating-axis narrow phase asks.
#pragma once

#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/templates/rid.h"
#include "servers/physics_2d/physics_server_2d.h"

#include <utility>
#include <vector>

class ZunarCollisionObject2D;

class ZunarShape2D {
	RID self;
	Rect2 aabb;
	bool configured = false;
	real_t custom_solver_bias = 0;
	// Every collision object using the shape, with its number of entries, in first-use order.
	std::vector<std::pair<ZunarCollisionObject2D *, int>> owners;

protected:
	// Takes the new local bounds; the shape counts as configured from then on.
	void configure(const Rect2 &p_aabb);

public:
	// A direction whose cosine with a face normal exceeds this yields the whole face.
	static constexpr double parallel_support_threshold = 0.99998;
	// A cast whose cosine with the support direction is below this runs along the feature.
	static const double parallel_support_threshold_low;

	virtual ~ZunarShape2D() = default;
	virtual PhysicsServer2D::ShapeType get_type() const = 0;
	// Replaces the geometry from script data (reported and ignored when malformed) and the reverse.
	virtual void set_data(const Variant &p_data) = 0;
	virtual Variant get_data() const = 0;

	// Whether the separating-axis narrow phase meets this shape: the configured segments,
	// circles, rectangles, capsules and convex polygons. The other kinds wait for their own routines.
	bool is_separable() const {
		return configured && get_type() >= PhysicsServer2D::SHAPE_SEGMENT && get_type() <= PhysicsServer2D::SHAPE_CONVEX_POLYGON;
	}

	// Every shape but the separation ray can be stopped by a one-way shape.
	bool allows_one_way_collision() const { return get_type() != PhysicsServer2D::SHAPE_SEPARATION_RAY; }

	void set_self(const RID &p_self) { self = p_self; }
	const RID &get_self() const { return self; }
	const Rect2 &get_aabb() const { return aabb; }
	bool is_configured() const { return configured; }
	void set_custom_solver_bias(real_t p_bias) { custom_solver_bias = p_bias; }
	real_t get_custom_solver_bias() const { return custom_solver_bias; }
	// A local point strictly inside (the polygon's edges count as inside).
	virtual bool contains_point(const Vector2 &p_point) const = 0;
	// The first crossing of the local segment with the shape's outline, with its outward normal.
	virtual bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const = 0;
	// The moment of inertia about the local origin for a mass, under a per-axis scale.
	virtual real_t get_moment_of_inertia(real_t p_mass, const Vector2 &p_scale) const;

	void add_owner(ZunarCollisionObject2D *p_owner);
	void remove_owner(ZunarCollisionObject2D *p_owner);
	const std::vector<std::pair<ZunarCollisionObject2D *, int>> &get_owners() const { return owners; }

	virtual bool is_concave() const { return false; }
	virtual void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const = 0;
	void project_range_castv(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const;
	// Support points in local space for a local unit direction: 0, 1 or 2 points.
	virtual void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const = 0;
	Vector2 get_support(const Vector2 &p_normal) const;
	// Support points in world space of the shape swept along p_cast, for a world direction.
	void cast_supports(const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, Vector2 *r_supports, int &r_amount) const;
};

// The range of a shape swept along p_cast: the union of its ranges at both ends. The concrete
// shape classes are final, so given one of them the projections are direct calls.
template <typename S>
inline void zunar_shape_cast_range(const S &p_shape, const Vector2 &p_cast, const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) {
	p_shape.project_rangev(p_normal, p_transform, r_min, r_max);
	Transform2D moved = p_transform;
	moved.columns[2] += p_cast;
	real_t mina, maxa;
	p_shape.project_rangev(p_normal, moved, mina, maxa);
	r_min = MIN(r_min, mina);
	r_max = MAX(r_max, maxa);
}

class ZunarSegmentShape2D final : public ZunarShape2D {
	Vector2 a, b, normal;

public:
	ZunarSegmentShape2D(const Vector2 &p_a = Vector2(), const Vector2 &p_b = Vector2()) { set_points(p_a, p_b); }
	void set_points(const Vector2 &p_a, const Vector2 &p_b);
	const Vector2 &get_a() const { return a; }
	const Vector2 &get_b() const { return b; }
	const Vector2 &get_normal() const { return normal; }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_SEGMENT; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};

class ZunarCircleShape2D final : public ZunarShape2D {
	real_t radius = 0;

public:
	explicit ZunarCircleShape2D(real_t p_radius = 0) :
			radius(p_radius) {}
	void set_radius(real_t p_radius) { radius = p_radius; }
	real_t get_radius() const { return radius; }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_CIRCLE; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};

class ZunarRectangleShape2D final : public ZunarShape2D {
	Vector2 half_extents;

public:
	explicit ZunarRectangleShape2D(const Vector2 &p_half_extents = Vector2()) :
			half_extents(p_half_extents) {}
	void set_half_extents(const Vector2 &p_half_extents) { half_extents = p_half_extents; }
	const Vector2 &get_half_extents() const { return half_extents; }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_RECTANGLE; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};

// A capsule along its local y axis; `height` is the full length including both round ends.
class ZunarCapsuleShape2D final : public ZunarShape2D {
	real_t radius = 0;
	real_t height = 0;

public:
	ZunarCapsuleShape2D(real_t p_radius = 0, real_t p_height = 0) :
			radius(p_radius), height(p_height) {}
	void set_size(real_t p_radius, real_t p_height) {
		radius = p_radius;
		height = p_height;
	}
	real_t get_radius() const { return radius; }
	real_t get_height() const { return height; }
	// Distance from the centre to each end circle's centre (not clamped).
	real_t get_half_length() const { return real_t(double(height) * 0.5 - double(radius)); }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_CAPSULE; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};

// A convex polygon; vertices run so that the signed area is positive, which makes the computed
// edge normals point outward. The vertices are validated before they replace the old ones.
class ZunarConvexPolygonShape2D final : public ZunarShape2D {
	struct Point {
		Vector2 position;
		Vector2 normal; // of the edge from this vertex to the next
	};
	std::vector<Point> points;

public:
	// Refuses an empty list or non-finite vertices, keeping the previous polygon.
	bool set_points(const std::vector<Vector2> &p_points);
	// Vertices with their edge normals given, as the packed-float data form carries them.
	bool set_points_and_normals(const std::vector<Vector2> &p_points, const std::vector<Vector2> &p_normals);
	int get_point_count() const { return int(points.size()); }
	const Vector2 &get_point(int p_idx) const { return points[p_idx].position; }
	const Vector2 &get_edge_normal(int p_idx) const { return points[p_idx].normal; }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_CONVEX_POLYGON; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};

// A half-plane: the points p with normal·p < d are solid. The normal is used as given.
class ZunarWorldBoundaryShape2D final : public ZunarShape2D {
	Vector2 normal;
	real_t d = 0;

public:
	const Vector2 &get_normal() const { return normal; }
	real_t get_d() const { return d; }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_WORLD_BOUNDARY; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};

// The segment from the local origin to (0, length), used to keep characters off the ground.
class ZunarSeparationRayShape2D final : public ZunarShape2D {
	real_t length = 0;
	bool slide_on_slope = false;

public:
	real_t get_length() const { return length; }
	bool get_slide_on_slope() const { return slide_on_slope; }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_SEPARATION_RAY; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};

// A set of segments, each a pair of consecutive points of its data; only static geometry.
class ZunarConcavePolygonShape2D final : public ZunarShape2D {
	std::vector<Vector2> segment_points; // two per segment

public:
	int get_segment_count() const { return int(segment_points.size() / 2); }
	PhysicsServer2D::ShapeType get_type() const override { return PhysicsServer2D::SHAPE_CONCAVE_POLYGON; }
	bool is_concave() const override { return true; }
	void set_data(const Variant &p_data) override;
	Variant get_data() const override;
	bool contains_point(const Vector2 &p_point) const override;
	bool intersect_segment(const Vector2 &p_begin, const Vector2 &p_end, Vector2 &r_point, Vector2 &r_normal) const override;
	void project_rangev(const Vector2 &p_normal, const Transform2D &p_transform, real_t &r_min, real_t &r_max) const override;
	void get_supports(const Vector2 &p_normal, Vector2 *r_supports, int &r_amount) const override;
};
