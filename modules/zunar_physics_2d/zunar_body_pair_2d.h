// ZunarBodyPair2D: the contact constraint between one shape of one body and one shape of another.
// Up to two contact points, kept between steps while the shapes stay in contact (recycled within a
// radius, so impulses warm-start the next step), solved by sequential impulses with a separate
// bias pass for penetration.
#pragma once

#include "core/math/transform_2d.h"
#include "core/math/vector2.h"

class ZunarBody2D;
class ZunarSpace2D;

class ZunarBodyPair2D {
	static constexpr int MAX_CONTACTS = 2;

	struct Contact {
		Vector2 position;
		Vector2 normal;
		Vector2 local_A, local_B;
		real_t acc_normal_impulse = 0;
		real_t acc_tangent_impulse = 0;
		real_t acc_bias_impulse = 0;
		real_t acc_bias_impulse_center_of_mass = 0;
		real_t mass_normal = 0, mass_tangent = 0;
		real_t bias = 0;
		real_t depth = 0;
		bool active = false;
		bool refreshed = false;
		Vector2 rA, rB;
		real_t bounce = 0;
	};

	ZunarBody2D *A;
	ZunarBody2D *B;
	int shape_A;
	int shape_B;
	ZunarSpace2D *space;
	Vector2 offset_B; // B's origin relative to A's: contacts are kept in A's origin frame
	Contact contacts[MAX_CONTACTS];
	int contact_count = 0;
	bool collided = false;
	bool affects_A = false;
	bool affects_B = false;
	// No overlap, but a fast body with ray casting must be checked against tunnelling.
	bool ccd_pending = false;
	// A one-way shape let the other through; stays set until the shapes separate.
	bool one_way_blocked = false;
	// Neither body takes impulses: the points only reach the bodies' contact reports.
	bool report_only = false;

	static void _add_contact(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata);
	void _contact_added_callback(const Vector2 &p_point_A, const Vector2 &p_point_B);
	void _prune_contacts();
	Transform2D _shape_xform(const ZunarBody2D *p_body, int p_shape) const;
	static Vector2 _cast_motion(const ZunarBody2D *p_body);
	// Shortens the mover's velocity so that it does not pass through the target in one step.
	void _cast_ray_ccd(real_t p_step, ZunarBody2D *p_mover, int p_mover_shape, const Transform2D &p_mover_xform, ZunarBody2D *p_target, int p_target_shape, const Transform2D &p_target_xform);
	// Hands the point to both bodies' contact reports (each keeps it only if it reports).
	void _report_contact(const Contact &p_contact, const Vector2 &p_global_A, const Vector2 &p_global_B, const Vector2 &p_impulse);

public:
	ZunarBody2D *get_body_A() const { return A; }
	ZunarBody2D *get_body_B() const { return B; }
	int get_shape_A() const { return shape_A; }
	int get_shape_B() const { return shape_B; }
	bool is_colliding() const { return collided; }
	int get_contact_count() const { return contact_count; }

	// Runs the narrow phase; false when the pair needs no solving this step.
	bool setup(real_t p_step);
	// Effective masses, bias and warm start; false when no point is active.
	bool pre_solve(real_t p_step);
	void solve(real_t p_step);

	ZunarBodyPair2D(ZunarBody2D *p_A, int p_shape_A, ZunarBody2D *p_B, int p_shape_B, ZunarSpace2D *p_space) :
			A(p_A), B(p_B), shape_A(p_shape_A), shape_B(p_shape_B), space(p_space) {}
};
