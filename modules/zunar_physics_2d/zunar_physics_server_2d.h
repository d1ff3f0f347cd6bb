// ZunarPhysicsServer2D: the built-in 2D physics engine behind the PhysicsServer2D interface. It
// owns every shape and space through RID owners, steps the active spaces and frees what it owns.
// Operations on areas, bodies and joints still give the neutral answers of the interface.
#pragma once

#include "core/templates/hash_set.h"
#include "core/templates/rid_owner.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"

class ZunarShape2D;
class ZunarSpace2D;
class ZunarStep2D;

class ZunarPhysicsServer2D : public PhysicsServer2DNeutral {
	ZCLASS(ZunarPhysicsServer2D, PhysicsServer2D);

	static ZunarPhysicsServer2D *singleton;

	bool active = true;
	bool doing_sync = false;
	int island_count = 0;
	int active_object_count = 0;
	int collision_pair_count = 0;
	bool using_threads = false;
	bool flushing_queries = false;
	ZunarStep2D *island_stepper = nullptr;
	HashSet<ZunarSpace2D *> active_spaces;

	mutable RID_PtrOwner<ZunarShape2D, true> shape_owner;
	mutable RID_PtrOwner<ZunarSpace2D, true> space_owner;

	template <typename S>
	RID _shape_create();

public:
	// Elements per owner chunk, and the chunk limits of the owners (8192 × 33 objects).
	static constexpr uint32_t OWNER_CHUNK_ELEMENTS = 8192;
	static constexpr uint32_t OWNER_ELEMENT_LIMIT = OWNER_CHUNK_ELEMENTS * 32;

	// The record the contact-pair collector fills: pair i is results[2i] (on the first shape)
	// and results[2i + 1] (on the second).
	struct ContactCollection {
		Vector2 valid_direction;
		real_t valid_depth = 0;
		int capacity = 0;
		int count = 0;
		int accepted = 0;
		int rejected_by_direction = 0;
		Vector2 *results = nullptr;
	};
	// The narrow phase's result callback over a ContactCollection: keeps the deepest pairs.
	static void collect_contact_pair(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata);

	static ZunarPhysicsServer2D *get_singleton() { return singleton; }
	ZunarShape2D *get_shape(const RID &p_shape) const { return shape_owner.get_or_null(p_shape); }
	ZunarSpace2D *get_space(const RID &p_space) const { return space_owner.get_or_null(p_space); }
	ZunarStep2D *get_island_stepper() const { return island_stepper; }

	RID world_boundary_shape_create() override;
	RID separation_ray_shape_create() override;
	RID segment_shape_create() override;
	RID circle_shape_create() override;
	RID rectangle_shape_create() override;
	RID capsule_shape_create() override;
	RID convex_polygon_shape_create() override;
	RID concave_polygon_shape_create() override;
	void shape_set_data(RID p_shape, const Variant &p_data) override;
	void shape_set_custom_solver_bias(RID p_shape, real_t p_bias) override;
	ShapeType shape_get_type(RID p_shape) const override;
	Variant shape_get_data(RID p_shape) const override;
	real_t shape_get_custom_solver_bias(RID p_shape) const override;
	bool shape_collide(RID p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, RID p_shape_B, const Transform2D &p_xform_B, const Vector2 &p_motion_B, Vector2 *r_results, int p_result_max, int &r_result_count) override;

	RID space_create() override;
	void space_set_active(RID p_space, bool p_active) override;
	bool space_is_active(RID p_space) const override;
	void space_set_param(RID p_space, SpaceParameter p_param, real_t p_value) override;
	real_t space_get_param(RID p_space, SpaceParameter p_param) const override;
	PhysicsDirectSpaceState2D *space_get_direct_state(RID p_space) override;
	void space_set_debug_contacts(RID p_space, int p_max_contacts) override;
	Vector<Vector2> space_get_contacts(RID p_space) const override;
	int space_get_contact_count(RID p_space) const override;

	void free_rid(RID p_rid) override;
	void set_active(bool p_active) override;
	void init() override;
	void step(real_t p_step) override;
	void sync() override;
	void flush_queries() override;
	void end_sync() override;
	void finish() override;
	bool is_flushing_queries() const override { return flushing_queries; }
	int get_process_info(ProcessInfo p_info) override;

	explicit ZunarPhysicsServer2D(bool p_using_threads = false);
	~ZunarPhysicsServer2D() override;
};
