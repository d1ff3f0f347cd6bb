// ZunarPhysicsDirectSpaceState2D: the ray, point and shape queries of one space of the built-in
// 2D physics engine, run over the shapes of its bodies and, when asked, its areas. Owned by its space.
#pragma once

#include "servers/physics_2d/physics_direct_space_state_2d.h"

class ZunarSpace2D;

class ZunarPhysicsDirectSpaceState2D : public PhysicsDirectSpaceState2D {
	ZCLASS(ZunarPhysicsDirectSpaceState2D, PhysicsDirectSpaceState2D);

	ZunarSpace2D *space;

public:
	bool intersect_ray(const RayParameters &p_parameters, RayResult &r_result) override;
	int intersect_point(const PointParameters &p_parameters, ShapeResult *r_results, int p_result_max) override;
	int intersect_shape(const ShapeParameters &p_parameters, ShapeResult *r_results, int p_result_max) override;
	bool cast_motion(const ShapeParameters &p_parameters, real_t &r_closest_safe, real_t &r_closest_unsafe) override;
	bool collide_shape(const ShapeParameters &p_parameters, Vector2 *r_results, int p_result_max, int &r_result_count) override;
	bool rest_info(const ShapeParameters &p_parameters, ShapeRestInfo *r_info) override;

	explicit ZunarPhysicsDirectSpaceState2D(ZunarSpace2D *p_space) :
			space(p_space) {}
};
