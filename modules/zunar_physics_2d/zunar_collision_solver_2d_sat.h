// The separating-axis narrow phase of the built-in 2D physics engine: whether two convex shapes,
// each optionally swept along a motion and widened by a margin, overlap, and their contact pairs.
#pragma once

#include "core/math/vector2.h"

class ZunarShape2D;
struct Transform2D;

// Receives one contact as (point on the caller's first shape, point on its second shape).
using ZunarCollisionCallback2D = void (*)(const Vector2 &p_point_a, const Vector2 &p_point_b, void *p_user_data);

struct ContactCollector2D {
	ZunarCollisionCallback2D callback = nullptr;
	void *user_data = nullptr;
	bool swapped = false;
	bool collided = false;
	Vector2 normal; // from B toward A, set just before contacts are generated
	Vector2 *axis_cache = nullptr;
};

// Reports one or two contact pairs from the support points of both shapes (world space).
void _generate_contacts_from_supports(const Vector2 *p_points_a, int p_point_count_a, const Vector2 *p_points_b, int p_point_count_b, ContactCollector2D *p_collector);

bool sat_2d_calculate_penetration(const ZunarShape2D *p_shape_A, const Transform2D &p_transform_A, const Vector2 &p_motion_A,
		const ZunarShape2D *p_shape_B, const Transform2D &p_transform_B, const Vector2 &p_motion_B,
		ZunarCollisionCallback2D p_result_callback, void *p_userdata, bool p_swap = false, Vector2 *r_sep_axis = nullptr,
		real_t p_margin_A = 0, real_t p_margin_B = 0);
