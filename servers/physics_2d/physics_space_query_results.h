// The script forms of the space-query results, shared by the 2D and 3D direct space states:
// dictionaries with fixed keys in a fixed order and arrays typed to their element type.
#pragma once

#include "core/variant/dictionary.h"
#include "core/variant/typed_array.h"

// The first p_count records of a ShapeResult buffer, each as {rid, collider_id, collider, shape}.
template <typename R>
TypedArray<Dictionary> physics_shape_results_to_array(const Vector<R> &p_results, int p_count) {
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

// A ShapeRestInfo as {point, normal, rid, collider_id, shape, linear_velocity}.
template <typename I>
Dictionary physics_rest_info_to_dictionary(const I &p_info) {
	Dictionary rest;
	rest["point"] = p_info.point;
	rest["normal"] = p_info.normal;
	rest["rid"] = p_info.rid;
	rest["collider_id"] = p_info.collider_id;
	rest["shape"] = p_info.shape;
	rest["linear_velocity"] = p_info.linear_velocity;
	return rest;
}

// The first 2 x p_count points of a contact buffer, in order.
template <typename V>
TypedArray<V> physics_contact_points_to_array(const Vector<V> &p_points, int p_count) {
	TypedArray<V> array;
	array.resize(p_count * 2);
	for (int i = 0; i < p_count * 2; i++) {
		array[i] = p_points[i];
	}
	return array;
}

// The two fractions of a shape cast.
inline Vector<real_t> physics_cast_fractions(real_t p_safe, real_t p_unsafe) {
	Vector<real_t> fractions;
	fractions.push_back(p_safe);
	fractions.push_back(p_unsafe);
	return fractions;
}
