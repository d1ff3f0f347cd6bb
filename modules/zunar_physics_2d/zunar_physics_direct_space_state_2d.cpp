// ZunarPhysicsDirectSpaceState2D: every query culls the space's broad phase, keeps the shapes whose
// world bounds meet the query's and that pass its filter, and asks each shape or the narrow phase.

#include "modules/zunar_physics_2d/zunar_physics_direct_space_state_2d.h"

#include "core/object/object.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include <cmath>

namespace {

// Which kinds of object a query reports.
struct SpaceQueryFilter {
	// Layer bits a query looks for; one shared bit between this and an object's collision layer is
	// enough. The default of 0 matches nothing.
	uint32_t mask = 0;
	bool bodies = true;
	bool areas = false;
	// Borrowed, not copied: the query's parameters must outlive the filter. The candidate loop
	// dereferences it without a null check, so a filter has to be built by space_query_filter(),
	// which points it at the parameters' own set.
	const HashSet<RID> *exclude = nullptr;
};

// Calls p_visit(object, shape index, world transform of the shape) for every shape of the last
// cull (p_count entries) whose bounds meet p_bounds and that passes the filter (layer against
// mask, kind wanted, not excluded). p_visit returns false to stop.
template <typename F>
void space_query_candidates(ZunarSpace2D *p_space, int p_count, const Rect2 &p_bounds, const SpaceQueryFilter &p_filter, F &&p_visit) {
	// The culled entries stay in the space and are read back by index, so p_visit must not start
	// another cull on the same space while this loop runs.
	for (int c = 0; c < p_count; c++) {
		ZunarCollisionObject2D *object = p_space->get_query_result(c);
		const bool is_area = object->get_type() == ZunarCollisionObject2D::TYPE_AREA;
		if (!(object->get_collision_layer() & p_filter.mask) || !(is_area ? p_filter.areas : p_filter.bodies) || p_filter.exclude->has(object->get_self())) {
			continue;
		}
		const int i = p_space->get_query_shape_index(c);
		const ZunarCollisionObject2D::Shape *entry = object->get_shape_entry(i);
		// Cheap rejections come before the world transform is composed and the visitor's exact
		// test runs. The cached bounds are compared with p_bounds, so p_bounds must cover
		// everything the query can touch, motion and margin included.
		if (entry->disabled || !entry->shape->is_configured() || !entry->aabb_cache.intersects(p_bounds, true)) {
			continue;
		}
		if (!p_visit(object, i, object->get_transform() * entry->xform)) {
			return;
		}
	}
}

// The same over a box cull of the space.
template <typename F>
void space_query_candidates(ZunarSpace2D *p_space, const Rect2 &p_bounds, const SpaceQueryFilter &p_filter, F &&p_visit) {
	space_query_candidates(p_space, p_space->cull_aabb(p_bounds), p_bounds, p_filter, p_visit);
}

// Works for ray, point and shape parameters alike, since each of them carries the same four filter
// fields.
template <typename P>
SpaceQueryFilter space_query_filter(const P &p_parameters) {
	return SpaceQueryFilter{ p_parameters.collision_mask, p_parameters.collide_with_bodies, p_parameters.collide_with_areas, &p_parameters.exclude };
}

// The narrow phase for a query: convex shapes only (the others wait for their own routines).
bool space_query_collide(const ZunarShape2D *p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, const ZunarShape2D *p_shape_B, const Transform2D &p_xform_B,
		ZunarCollisionCallback2D p_callback, void *p_userdata, Vector2 *r_sep_axis, real_t p_margin) {
	// Shapes without a separating-axis routine answer "no collision" here, so the shape queries
	// skip them. Ray and point queries don't pass through this function and ask each shape
	// directly.
	if (!p_shape_A->is_separable() || !p_shape_B->is_separable()) {
		return false;
	}
	// Only the query shape moves: the zero vector is the motion of shape B. With a null callback
	// the call serves as a yes or no test.
	return sat_2d_calculate_penetration(p_shape_A, p_xform_A, p_motion_A, p_shape_B, p_xform_B, Vector2(), p_callback, p_userdata, false, r_sep_axis, p_margin, 0);
}

void space_query_write(PhysicsDirectSpaceState2D::ShapeResult &r_result, const ZunarCollisionObject2D *p_object, int p_shape) {
	r_result.rid = p_object->get_self();
	r_result.collider_id = p_object->get_instance_id();
	// The pointer is looked up afresh from the id for each result. An object with no valid
	// instance id is still reported, with a null collider and its RID.
	r_result.collider = r_result.collider_id.is_valid() ? ObjectDB::get_instance(r_result.collider_id) : nullptr;
	r_result.shape = p_shape;
}

const ZunarShape2D *space_query_shape(const RID &p_shape) {
	const ZunarPhysicsServer2D *server = ZunarPhysicsServer2D::get_singleton();
	return server ? server->get_shape(p_shape) : nullptr;
}

// The query shape's bounds over its whole motion, grown by the margin.
Rect2 space_query_shape_bounds(const ZunarShape2D *p_shape, const PhysicsDirectSpaceState2D::ShapeParameters &p_parameters, real_t p_margin) {
	Rect2 bounds = ZunarCollisionObject2D::xform_rect(p_parameters.transform, p_shape->get_aabb());
	// Merging the start and end boxes covers the whole path. A box at (0, 0) of size (2, 2) moved
	// by (5, 0) becomes size (7, 2), and a margin of 1 then gives (-1, -1) with size (9, 4). A
	// diagonal motion yields a box larger than the real sweep; the narrow phase drops the extra
	// candidates.
	bounds = bounds.merge(Rect2(bounds.position + p_parameters.motion, bounds.size));
	return bounds.grow(p_margin);
}

} // namespace

// Finds the hit nearest to the start by testing the segment in each candidate's local space and
// ranking hits along the ray. CHECK_FAIL_V returns when its condition is true, so a locked space
// gives false with r_result untouched.
bool ZunarPhysicsDirectSpaceState2D::intersect_ray(const RayParameters &p_parameters, RayResult &r_result) {
	CHECK_FAIL_V(space->is_locked(), false);
	const Vector2 dir = (p_parameters.to - p_parameters.from).normalized();
	Rect2 bounds(p_parameters.from, Vector2());
	bounds.expand_to(p_parameters.to);
	real_t best = 1e10f;
	bool found = false;
	bool inside = false;
	const int culled = space->cull_segment(p_parameters.from, p_parameters.to);
	space_query_candidates(space, culled, bounds, space_query_filter(p_parameters), [&](ZunarCollisionObject2D *p_object, int p_shape, const Transform2D &p_xform) {
		const Transform2D inv = p_xform.affine_inverse();
		const Vector2 local_from = inv.xform(p_parameters.from);
		const Vector2 local_to = inv.xform(p_parameters.to);
		const ZunarShape2D *shape = p_object->get_shape_entry(p_shape)->shape;
		// A start point inside a shape is either ignored for that shape or, with hit_from_inside,
		// ends the search at once. That result has a zero normal and overwrites any hit stored
		// earlier, since nothing can be nearer than the start itself.
		if (shape->contains_point(local_from)) {
			if (!p_parameters.hit_from_inside) {
				return true;
			}
			r_result.position = p_parameters.from;
			r_result.normal = Vector2();
			r_result.rid = p_object->get_self();
			r_result.collider_id = p_object->get_instance_id();
			r_result.shape = p_shape;
			inside = true;
			return false;
		}
		Vector2 point, normal;
		if (!shape->intersect_segment(local_from, local_to, point, normal)) {
			return true;
		}
		const Vector2 world_point = p_xform.xform(point);
		// The projection is not measured from the start point, but that offset is the same for
		// every hit, so the order holds. For a ray from (10, 0) toward (0, 0), hits at x = 7 and x
		// = 4 give -7 and -4, and the smaller value is the nearer hit. Values can be negative,
		// hence the large starting value of best.
		const real_t dist = dir.dot(world_point);
		if (dist < best) {
			best = dist;
			r_result.position = world_point;
			r_result.normal = inv.basis_xform_inv(normal).normalized();
			r_result.rid = p_object->get_self();
			r_result.collider_id = p_object->get_instance_id();
			r_result.shape = p_shape;
			found = true;
		}
		return true;
	});
	if (!found && !inside) {
		return false;
	}
	r_result.collider = r_result.collider_id.is_valid() ? ObjectDB::get_instance(r_result.collider_id) : nullptr;
	return true;
}

// Writes at most p_result_max entries in cull order, not sorted by distance. An object with
// several shapes under the point yields one entry per shape.
int ZunarPhysicsDirectSpaceState2D::intersect_point(const PointParameters &p_parameters, ShapeResult *r_results, int p_result_max) {
	if (p_result_max <= 0) {
		return 0;
	}
	CHECK_FAIL_V(space->is_locked(), 0);
	int count = 0;
	// A tiny box centred on the point, because the cull and the bounds test work on rectangles.
	// The exact decision is left to contains_point() in shape space.
	const Rect2 bounds(p_parameters.position - Vector2(0.00001f, 0.00001f), Vector2(0.00002f, 0.00002f));
	space_query_candidates(space, bounds, space_query_filter(p_parameters), [&](ZunarCollisionObject2D *p_object, int p_shape, const Transform2D &p_xform) {
		// The canvas id must match exactly, so a query with an empty id finds just the objects
		// that have no canvas id either.
		if (p_object->get_canvas_instance_id() != p_parameters.canvas_instance_id) {
			return true;
		}
		if (!p_object->get_shape_entry(p_shape)->shape->contains_point(p_xform.affine_inverse().xform(p_parameters.position))) {
			return true;
		}
		space_query_write(r_results[count++], p_object, p_shape);
		return count < p_result_max;
	});
	return count;
}

int ZunarPhysicsDirectSpaceState2D::intersect_shape(const ShapeParameters &p_parameters, ShapeResult *r_results, int p_result_max) {
	if (p_result_max <= 0) {
		return 0;
	}
	const ZunarShape2D *shape = space_query_shape(p_parameters.shape_rid);
	CHECK_NULL_V(shape, 0);
	CHECK_FAIL_V(space->is_locked(), 0);
	int count = 0;
	space_query_candidates(space, space_query_shape_bounds(shape, p_parameters, p_parameters.margin), space_query_filter(p_parameters), [&](ZunarCollisionObject2D *p_object, int p_shape, const Transform2D &p_xform) {
		if (!space_query_collide(shape, p_parameters.transform, p_parameters.motion, p_object->get_shape_entry(p_shape)->shape, p_xform, nullptr, nullptr, nullptr, p_parameters.margin)) {
			return true;
		}
		space_query_write(r_results[count++], p_object, p_shape);
		// Returning false once the array is full stops the walk, which keeps the write index below
		// p_result_max.
		return count < p_result_max;
	});
	return count;
}

// Reports how far along the motion the shape may go, as fractions from 0 to 1. The closest
// obstacle decides both values; when nothing limits the motion, both stay 1 and the function still
// returns true. False means the shape was unknown or the space locked.
bool ZunarPhysicsDirectSpaceState2D::cast_motion(const ShapeParameters &p_parameters, real_t &r_closest_safe, real_t &r_closest_unsafe) {
	const ZunarShape2D *shape = space_query_shape(p_parameters.shape_rid);
	CHECK_NULL_V(shape, false);
	CHECK_FAIL_V(space->is_locked(), false);
	real_t best_safe = 1;
	real_t best_unsafe = 1;
	space_query_candidates(space, space_query_shape_bounds(shape, p_parameters, p_parameters.margin), space_query_filter(p_parameters), [&](ZunarCollisionObject2D *p_object, int p_shape, const Transform2D &p_xform) {
		const ZunarShape2D *other = p_object->get_shape_entry(p_shape)->shape;
		// The sweep over the full motion runs first: a miss there needs no bisection, and a hit
		// guarantees that the far end, hi = 1, collides.
		if (!space_query_collide(shape, p_parameters.transform, p_parameters.motion, other, p_xform, nullptr, nullptr, nullptr, p_parameters.margin)) {
			return true;
		}
		// Shapes overlapping at the start never limit the cast.
		if (space_query_collide(shape, p_parameters.transform, Vector2(), other, p_xform, nullptr, nullptr, nullptr, p_parameters.margin)) {
			return true;
		}
		// Bisection over the fraction of the motion, leaning toward the end already narrowed.
		real_t low = 0;
		real_t hi = 1;
		real_t fraction_coeff = 0.5f;
		// Low is kept free of collision and hi colliding. If each step collides, the fractions
		// tried are 0.5, 0.25, 0.0625 and so on; if none does, they are 0.5, 0.75, 0.9375. Once
		// both ends have moved, it halves the interval. Eight rounds bound the cost, so the answer
		// is an approximation.
		for (int i = 0; i < 8; i++) {
			const real_t fraction = low + (hi - low) * fraction_coeff;
			Vector2 sep = p_parameters.motion.normalized();
			if (space_query_collide(shape, p_parameters.transform, p_parameters.motion * fraction, other, p_xform, nullptr, nullptr, &sep, p_parameters.margin)) {
				hi = fraction;
				fraction_coeff = (i == 0 || low > 0) ? 0.5f : 0.25f;
			} else {
				low = fraction;
				fraction_coeff = (i == 0 || hi < 1) ? 0.5f : 0.75f;
			}
		}
		// Safe and unsafe are taken together from the same shape, so they stay the two ends of one
		// bisection interval.
		if (low < best_safe) {
			best_safe = low;
			best_unsafe = hi;
		}
		return true;
	});
	r_closest_safe = best_safe;
	r_closest_unsafe = best_unsafe;
	return true;
}

// Gathers contact point pairs from every candidate into one shared collection. r_results needs
// room for twice p_result_max vectors, as each contact takes two.
bool ZunarPhysicsDirectSpaceState2D::collide_shape(const ShapeParameters &p_parameters, Vector2 *r_results, int p_result_max, int &r_result_count) {
	if (p_result_max <= 0) {
		return false;
	}
	const ZunarShape2D *shape = space_query_shape(p_parameters.shape_rid);
	CHECK_NULL_V(shape, false);
	CHECK_FAIL_V(space->is_locked(), false);
	ZunarPhysicsServer2D::ContactCollection cc;
	cc.capacity = p_result_max;
	cc.results = r_results;
	bool collided = false;
	space_query_candidates(space, space_query_shape_bounds(shape, p_parameters, p_parameters.margin), space_query_filter(p_parameters), [&](ZunarCollisionObject2D *p_object, int p_shape, const Transform2D &p_xform) {
		// A zero direction switches off the one-way filtering in collect_contact_pair(), so here
		// contacts are limited by capacity alone.
		cc.valid_direction = Vector2();
		cc.valid_depth = 0;
		if (space_query_collide(shape, p_parameters.transform, p_parameters.motion, p_object->get_shape_entry(p_shape)->shape, p_xform, &ZunarPhysicsServer2D::collect_contact_pair, &cc, nullptr, p_parameters.margin)) {
			collided = collided || cc.count > 0;
		}
		return true;
	});
	r_result_count = cc.count;
	return collided;
}

bool ZunarPhysicsDirectSpaceState2D::rest_info(const ShapeParameters &p_parameters, ShapeRestInfo *r_info) {
	const ZunarShape2D *shape = space_query_shape(p_parameters.shape_rid);
	CHECK_NULL_V(shape, false);
	CHECK_NULL_V(r_info, false);
	CHECK_FAIL_V(space->is_locked(), false);
	const real_t margin = MAX(p_parameters.margin, real_t(0.0001f));
	ZunarSpace2D::RestContactData rd;
	// The threshold is 5% of the margin, or the motion's length if that is shorter: a margin of
	// 0.08 with a motion of 10 gives 0.004, and no motion gives 0.
	rd.min_allowed_depth = MIN(p_parameters.motion.length(), real_t(double(margin) * 0.05));
	space_query_candidates(space, space_query_shape_bounds(shape, p_parameters, margin), space_query_filter(p_parameters), [&](ZunarCollisionObject2D *p_object, int p_shape, const Transform2D &p_xform) {
		// Set before each test so that the callback can tell which object and shape a contact
		// belongs to. The record itself is shared by all candidates and carries the best contact
		// from one to the next.
		rd.object = p_object;
		rd.shape = p_shape;
		space_query_collide(shape, p_parameters.transform, p_parameters.motion, p_object->get_shape_entry(p_shape)->shape, p_xform, ZunarSpace2D::rest_contact_callback, &rd, nullptr, margin);
		return true;
	});
	if (rd.best_len == 0 || !rd.best_object) {
		return false;
	}
	r_info->collider_id = rd.best_object->get_instance_id();
	r_info->shape = rd.best_shape;
	r_info->normal = rd.best_normal;
	r_info->point = rd.best_contact;
	r_info->rid = rd.best_object->get_self();
	r_info->linear_velocity = ZunarSpace2D::velocity_at(rd.best_object, rd.best_contact);
	return true;
}
