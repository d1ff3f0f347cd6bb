// PhysicsDirectSpaceState2D: the six script queries, which run the virtual queries on a query
// object's record and turn the result records into dictionaries and typed arrays.
#include "servers/physics_2d/physics_direct_space_state_2d.h"

#include "core/object/class_db.h"
#include "core/variant/dictionary.h"
#include "servers/physics_2d/physics_query_parameters_2d.h"

namespace {

// Adapts the engine's virtual space queries to scripts. Each underscored method rejects a null
// query object, passes the object's parameter record to the matching virtual query together with
// local result storage, and copies what was found into script values. Point and shape overlaps
// share this helper, which reads only the first p_count records, so p_count must not exceed the
// size of p_results. A query that finds nothing gives an empty dictionary or array.
TypedArray<Dictionary> shape_results_to_array_2d(const Vector<PhysicsDirectSpaceState2D::ShapeResult> &p_results, int p_count) {
	TypedArray<Dictionary> array;
	array.resize(p_count);
	for (int i = 0; i < p_count; i++) {
		Dictionary entry;
		entry["rid"] = p_results[i].rid;
		entry["collider_id"] = p_results[i].collider_id;
		entry["collider"] = p_results[i].collider;
		entry["shape"] = p_results[i].shape;
		array[i] = entry;
	}
	return array;
}

} // namespace

Dictionary PhysicsDirectSpaceState2D::_intersect_ray(RequiredParam<PhysicsRayQueryParameters2D> rp_ray_query) {
	CHECK_REQUIRED_V(rp_ray_query, Dictionary());
	RayResult result;
	// The record is read only after a hit; a miss returns an empty dictionary, which scripts can
	// test for.
	if (!intersect_ray(rp_ray_query->get_parameters(), result)) {
		return Dictionary();
	}
	Dictionary hit;
	hit["position"] = result.position;
	hit["normal"] = result.normal;
	hit["collider_id"] = result.collider_id;
	hit["collider"] = result.collider;
	hit["shape"] = result.shape;
	hit["rid"] = result.rid;
	return hit;
}

TypedArray<Dictionary> PhysicsDirectSpaceState2D::_intersect_point(RequiredParam<PhysicsPointQueryParameters2D> rp_point_query, int p_max_results) {
	CHECK_REQUIRED_V(rp_point_query, TypedArray<Dictionary>());
	Vector<ShapeResult> results;
	// The vector is sized beforehand because the query writes through a raw pointer, and its size
	// is passed along as the limit. The returned count may be smaller, and the records past it are
	// left out of the array.
	results.resize(p_max_results);
	const int count = intersect_point(rp_point_query->get_parameters(), results.ptrw(), results.size());
	return shape_results_to_array_2d(results, count);
}

TypedArray<Dictionary> PhysicsDirectSpaceState2D::_intersect_shape(RequiredParam<PhysicsShapeQueryParameters2D> rp_shape_query, int p_max_results) {
	CHECK_REQUIRED_V(rp_shape_query, TypedArray<Dictionary>());
	Vector<ShapeResult> results;
	results.resize(p_max_results);
	const int count = intersect_shape(rp_shape_query->get_parameters(), results.ptrw(), results.size());
	return shape_results_to_array_2d(results, count);
}

// Gives two fractions of the motion in a fixed order, the safe one first and then the unsafe one.
// A failed query gives an empty array, which differs from a successful result of two zeros.
Vector<real_t> PhysicsDirectSpaceState2D::_cast_motion(RequiredParam<PhysicsShapeQueryParameters2D> rp_shape_query) {
	CHECK_REQUIRED_V(rp_shape_query, Vector<real_t>());
	real_t closest_safe = 0;
	real_t closest_unsafe = 0;
	if (!cast_motion(rp_shape_query->get_parameters(), closest_safe, closest_unsafe)) {
		return Vector<real_t>();
	}
	Vector<real_t> fractions;
	fractions.push_back(closest_safe);
	fractions.push_back(closest_unsafe);
	return fractions;
}

TypedArray<Vector2> PhysicsDirectSpaceState2D::_collide_shape(RequiredParam<PhysicsShapeQueryParameters2D> rp_shape_query, int p_max_results) {
	CHECK_REQUIRED_V(rp_shape_query, TypedArray<Vector2>());
	Vector<Vector2> points;
	// Each contact takes two points, so the buffer needs twice the limit: 32 contacts need room
	// for 64 vectors. The query itself is given the limit in contacts, not in points.
	points.resize(p_max_results * 2);
	int count = 0;
	if (!collide_shape(rp_shape_query->get_parameters(), points.ptrw(), p_max_results, count)) {
		return TypedArray<Vector2>();
	}
	TypedArray<Vector2> array;
	// count is in contacts as well: 3 contacts give 6 vectors, with the two points of contact i at
	// indices 2 * i and 2 * i + 1.
	array.resize(count * 2);
	for (int i = 0; i < count * 2; i++) {
		array[i] = points[i];
	}
	return array;
}

Dictionary PhysicsDirectSpaceState2D::_get_rest_info(RequiredParam<PhysicsShapeQueryParameters2D> rp_shape_query) {
	CHECK_REQUIRED_V(rp_shape_query, Dictionary());
	ShapeRestInfo info;
	// As with the ray, info is used only on success. Its record has no collider pointer, so
	// scripts get just collider_id and rid to identify the other object.
	if (!rest_info(rp_shape_query->get_parameters(), &info)) {
		return Dictionary();
	}
	Dictionary rest;
	rest["point"] = info.point;
	rest["normal"] = info.normal;
	rest["rid"] = info.rid;
	rest["collider_id"] = info.collider_id;
	rest["shape"] = info.shape;
	rest["linear_velocity"] = info.linear_velocity;
	return rest;
}

void PhysicsDirectSpaceState2D::_bind_methods() {
	using T = PhysicsDirectSpaceState2D;
	// The trailing 32 is the default for p_max_results when a script leaves it out. The public
	// names drop the underscore and lead to the wrappers, not to the virtual queries of the same
	// name.
	ClassDB::bind_method("intersect_point", &T::_intersect_point, 32);
	ClassDB::bind_method("intersect_ray", &T::_intersect_ray);
	ClassDB::bind_method("intersect_shape", &T::_intersect_shape, 32);
	ClassDB::bind_method("cast_motion", &T::_cast_motion);
	ClassDB::bind_method("collide_shape", &T::_collide_shape, 32);
	ClassDB::bind_method("get_rest_info", &T::_get_rest_info);
}
