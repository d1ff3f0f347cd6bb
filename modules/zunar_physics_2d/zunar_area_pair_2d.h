// The overlap pairs of areas: ZunarAreaPair2D for an area shape and a body shape, ZunarArea2Pair2D
// for two area shapes. The space's broad phase makes one when the shapes' boxes meet and deletes it
// when they part. Neither pushes anything: each step that sets one up tests the two shapes, and a
// change of overlap reaches the body's list of acting areas and the areas' monitor events.
#pragma once

#include "modules/zunar_physics_2d/zunar_constraint_2d.h"

class ZunarArea2D;
class ZunarBody2D;

class ZunarAreaPair2D : public ZunarConstraint2D {
	ZunarBody2D *body;
	ZunarArea2D *area;
	int body_shape;
	int area_shape;
	bool colliding = false;
	bool has_space_override = false; // for the change being processed
	bool process_collision = false;
	bool body_has_attached_area = false;
	bool fresh = true; // not set up yet

public:
	bool wants_setup(uint64_t p_step) const override;
	bool setup(real_t p_step) override;
	bool pre_solve(real_t p_step) override;
	bool is_colliding() const { return colliding; }

	// A kinematic body is woken, so that its new pair is set up in the coming steps.
	ZunarAreaPair2D(ZunarBody2D *p_body, int p_body_shape, ZunarArea2D *p_area, int p_area_shape);
	// A pair ended while its shapes overlapped reports the exit and lets go of the body.
	~ZunarAreaPair2D() override;
};

class ZunarArea2Pair2D : public ZunarConstraint2D {
	ZunarArea2D *area_a;
	ZunarArea2D *area_b;
	int shape_a;
	int shape_b;
	// Each side notices the other while their shapes overlap, its mask meets the other's layer
	// and the other is monitorable (read at every setup, so that switching it off is noticed).
	bool colliding_a = false;
	bool colliding_b = false;
	bool process_collision_a = false;
	bool process_collision_b = false;
	bool fresh = true;

public:
	bool wants_setup(uint64_t p_step) const override;
	bool setup(real_t p_step) override;
	bool pre_solve(real_t p_step) override;

	ZunarArea2Pair2D(ZunarArea2D *p_area_a, int p_shape_a, ZunarArea2D *p_area_b, int p_shape_b);
	~ZunarArea2Pair2D() override;
};
