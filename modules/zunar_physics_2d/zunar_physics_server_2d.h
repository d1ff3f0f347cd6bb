// ZunarPhysicsServer2D: the built-in 2D physics engine behind the PhysicsServer2D interface. It
// owns every shape, space, area, body and joint through RID owners, steps the active spaces,
// flushes their callbacks and frees what it owns. The operations not declared here (picking,
// among others) still give the interface's neutral answers.
#pragma once

#include "core/templates/hash_set.h"
#include "core/templates/rid_owner.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"

#include <vector>

// Forward declarations are enough here because the header handles these types through pointers and
// template arguments. Code that dereferences a pointer returned by one of the getters must include
// the full definition of that type.
class ZunarArea2D;
class ZunarBody2D;
class ZunarCollisionObject2D;
class ZunarJoint2D;
class ZunarShape2D;
class ZunarSpace2D;
class ZunarStep2D;

class ZunarPhysicsServer2D : public PhysicsServer2DNeutral {
	ZCLASS(ZunarPhysicsServer2D, PhysicsServer2D);

	// Declared without inline, so exactly one source file must define it. get_singleton() returns
	// it without a check, so a caller sees null until an instance has been stored.
	static ZunarPhysicsServer2D *singleton;

	bool active = true;
	bool doing_sync = false;
	int island_count = 0;
	int active_object_count = 0;
	int collision_pair_count = 0;
	bool using_threads = false;
	// Reported by is_flushing_queries(). It matters to frees as well: one asked for by a callback
	// during the flush has to wait in pending_frees, because deleting an object at once could pull
	// it from under the walk.
	bool flushing_queries = false;
	// Null until a stepper is assigned, and get_island_stepper() hands it out as it stands.
	ZunarStep2D *island_stepper = nullptr;
	// Being a set, it holds a space once however often that space is activated, so a walk over it
	// meets the space a single time. The entries are raw pointers: a space must leave the set
	// before it is deleted, or the next walk would follow a dangling pointer.
	HashSet<ZunarSpace2D *> active_spaces;
	// Frees asked for by callbacks while the query flush walks the spaces: done at its end.
	std::vector<RID> pending_frees;

	// There is one owner per kind, so the kind of an RID is found by asking which owner knows it.
	// The owners store pointers, so releasing an RID does not delete the object behind it; that is
	// a separate step. They are mutable so that const getters can run lookups on them.
	mutable RID_PtrOwner<ZunarShape2D, true> shape_owner;
	mutable RID_PtrOwner<ZunarSpace2D, true> space_owner;
	mutable RID_PtrOwner<ZunarArea2D, true> area_owner;
	mutable RID_PtrOwner<ZunarBody2D, true> body_owner;
	mutable RID_PtrOwner<ZunarJoint2D, true> joint_owner;

	// S appears in no parameter, so it cannot be deduced and each call must spell it out, as in
	// _shape_create<SomeShape>(). The body must also be visible wherever it is instantiated.
	template <typename S>
	RID _shape_create();
	// Takes the same shape, transform and disabled flag as area_add_shape and body_add_shape. The
	// object arrives already resolved to a pointer while the shape is still an RID, so the shape
	// lookup is left to this helper.
	void _object_add_shape(ZunarCollisionObject2D *p_object, RID p_shape, const Transform2D &p_transform, bool p_disabled);
	// Puts p_joint under the RID of the joint it replaces, which it takes the settings of.
	void _replace_joint(RID p_joint, ZunarJoint2D *p_new);
	// The area, or the default area of the space when the RID names a space.
	ZunarArea2D *_area_or_default(RID p_area) const;

public:
	// Elements per owner chunk, and the chunk limits of the owners (8192 × 33 objects).
	static constexpr uint32_t OWNER_CHUNK_ELEMENTS = 8192;
	// Derived from the chunk size so that the limit stays a whole number of chunks: 8192 * 32 =
	// 262144 elements. Changing OWNER_CHUNK_ELEMENTS moves this limit with it.
	static constexpr uint32_t OWNER_ELEMENT_LIMIT = OWNER_CHUNK_ELEMENTS * 32;

	// The record the contact-pair collector fills: pair i is results[2i] (on the first shape)
	// and results[2i + 1] (on the second).
	struct ContactCollection {
		Vector2 valid_direction;
		real_t valid_depth = 0;
		int capacity = 0;
		// The zero initializers run only when the record is built. A record used for a second
		// query carries its old counts along unless they are cleared first.
		int count = 0;
		int accepted = 0;
		int rejected_by_direction = 0;
		// A borrowed buffer: the struct has no destructor to release it. It must be given room for
		// two vectors per pair before pairs are stored; three pairs fill results[0] to results[5],
		// the last one at indices 4 and 5.
		Vector2 *results = nullptr;
	};
	// The narrow phase's result callback over a ContactCollection: keeps the deepest pairs.
	static void collect_contact_pair(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata);

	static ZunarPhysicsServer2D *get_singleton() { return singleton; }
	// As with the other RID getters here, an RID this owner does not know gives null, so check the
	// result. The pointer is borrowed and must not be kept past the free of its RID.
	ZunarShape2D *get_shape(const RID &p_shape) const { return shape_owner.get_or_null(p_shape); }
	ZunarSpace2D *get_space(const RID &p_space) const { return space_owner.get_or_null(p_space); }
	ZunarStep2D *get_island_stepper() const { return island_stepper; }
	ZunarBody2D *get_body(const RID &p_body) const { return body_owner.get_or_null(p_body); }
	ZunarArea2D *get_area(const RID &p_area) const { return area_owner.get_or_null(p_area); }

	// The creators take no arguments: the choice of creator fixes the shape type, and the geometry
	// follows through shape_set_data.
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
	// Works from two shapes with explicit transforms and motions, so neither has to belong to a
	// body, area or space. The caller supplies the r_results array, and r_result_count reports how
	// much was written.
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

	RID area_create() override;
	void area_set_space(RID p_area, RID p_space) override;
	RID area_get_space(RID p_area) const override;
	void area_add_shape(RID p_area, RID p_shape, const Transform2D &p_transform, bool p_disabled) override;
	// p_shape_idx is a position in the area's own shape list, not an RID, and runs from 0 to
	// area_get_shape_count() - 1. Do not carry an index across a removal or a clear. The body
	// methods address shapes the same way.
	void area_set_shape(RID p_area, int p_shape_idx, RID p_shape) override;
	void area_set_shape_transform(RID p_area, int p_shape_idx, const Transform2D &p_transform) override;
	void area_set_shape_disabled(RID p_area, int p_shape_idx, bool p_disabled) override;
	int area_get_shape_count(RID p_area) const override;
	RID area_get_shape(RID p_area, int p_shape_idx) const override;
	Transform2D area_get_shape_transform(RID p_area, int p_shape_idx) const override;
	void area_remove_shape(RID p_area, int p_shape_idx) override;
	void area_clear_shapes(RID p_area) override;
	// One bit per layer, so up to 32 layers: bits 0 and 2 together give 0b101, which is 5.
	void area_set_collision_layer(RID p_area, uint32_t p_layer) override;
	uint32_t area_get_collision_layer(RID p_area) const override;
	void area_set_collision_mask(RID p_area, uint32_t p_mask) override;
	uint32_t area_get_collision_mask(RID p_area) const override;
	void area_set_param(RID p_area, AreaParameter p_param, const Variant &p_value) override;
	void area_set_transform(RID p_area, const Transform2D &p_transform) override;
	Variant area_get_param(RID p_area, AreaParameter p_param) const override;
	Transform2D area_get_transform(RID p_area) const override;
	// Stores an ObjectID rather than a pointer, so an owner object that has since been freed can
	// be detected by lookup.
	void area_attach_object_instance_id(RID p_area, ObjectID p_id) override;
	ObjectID area_get_object_instance_id(RID p_area) const override;
	void area_attach_canvas_instance_id(RID p_area, ObjectID p_id) override;
	ObjectID area_get_canvas_instance_id(RID p_area) const override;
	void area_set_monitor_callback(RID p_area, const Callable &p_callback) override;
	void area_set_area_monitor_callback(RID p_area, const Callable &p_callback) override;
	void area_set_monitorable(RID p_area, bool p_monitorable) override;

	RID body_create() override;
	void body_set_space(RID p_body, RID p_space) override;
	RID body_get_space(RID p_body) const override;
	void body_set_mode(RID p_body, BodyMode p_mode) override;
	BodyMode body_get_mode(RID p_body) const override;
	void body_add_shape(RID p_body, RID p_shape, const Transform2D &p_transform, bool p_disabled) override;
	void body_set_shape(RID p_body, int p_shape_idx, RID p_shape) override;
	void body_set_shape_transform(RID p_body, int p_shape_idx, const Transform2D &p_transform) override;
	int body_get_shape_count(RID p_body) const override;
	RID body_get_shape(RID p_body, int p_shape_idx) const override;
	Transform2D body_get_shape_transform(RID p_body, int p_shape_idx) const override;
	void body_remove_shape(RID p_body, int p_shape_idx) override;
	void body_clear_shapes(RID p_body) override;
	void body_set_shape_disabled(RID p_body, int p_shape_idx, bool p_disabled) override;
	void body_attach_object_instance_id(RID p_body, ObjectID p_id) override;
	ObjectID body_get_object_instance_id(RID p_body) const override;
	void body_attach_canvas_instance_id(RID p_body, ObjectID p_id) override;
	ObjectID body_get_canvas_instance_id(RID p_body) const override;
	void body_set_collision_layer(RID p_body, uint32_t p_layer) override;
	uint32_t body_get_collision_layer(RID p_body) const override;
	void body_set_collision_mask(RID p_body, uint32_t p_mask) override;
	uint32_t body_get_collision_mask(RID p_body) const override;
	void body_set_collision_priority(RID p_body, real_t p_priority) override;
	real_t body_get_collision_priority(RID p_body) const override;
	void body_set_param(RID p_body, BodyParameter p_param, const Variant &p_value) override;
	Variant body_get_param(RID p_body, BodyParameter p_param) const override;
	// The type expected in p_value depends on p_state, for example a Transform2D for the transform
	// and a bool for sleeping.
	void body_set_state(RID p_body, BodyState p_state, const Variant &p_value) override;
	Variant body_get_state(RID p_body, BodyState p_state) const override;
	// An impulse changes velocity at once, whatever the step length: (10, 0) on a mass of 2 adds
	// (5, 0).
	void body_apply_central_impulse(RID p_body, const Vector2 &p_impulse) override;
	void body_apply_torque_impulse(RID p_body, real_t p_torque) override;
	void body_apply_impulse(RID p_body, const Vector2 &p_impulse, const Vector2 &p_position) override;
	// A force acts over the step, so it has to be applied again for each step in which it should
	// push. Use the constant variants for a lasting push.
	void body_apply_central_force(RID p_body, const Vector2 &p_force) override;
	void body_apply_force(RID p_body, const Vector2 &p_force, const Vector2 &p_position) override;
	void body_apply_torque(RID p_body, real_t p_torque) override;
	void body_add_constant_central_force(RID p_body, const Vector2 &p_force) override;
	void body_add_constant_force(RID p_body, const Vector2 &p_force, const Vector2 &p_position) override;
	void body_add_constant_torque(RID p_body, real_t p_torque) override;
	// Replaces the accumulated total, whereas the add variant sums: adding (5, 0) and (3, 0) gives
	// (8, 0), and setting (2, 0) then leaves (2, 0).
	void body_set_constant_force(RID p_body, const Vector2 &p_force) override;
	Vector2 body_get_constant_force(RID p_body) const override;
	void body_set_constant_torque(RID p_body, real_t p_torque) override;
	real_t body_get_constant_torque(RID p_body) const override;
	void body_set_axis_velocity(RID p_body, const Vector2 &p_axis_velocity) override;
	void body_set_max_contacts_reported(RID p_body, int p_contacts) override;
	int body_get_max_contacts_reported(RID p_body) const override;
	void body_set_state_sync_callback(RID p_body, const Callable &p_callable) override;
	void body_set_force_integration_callback(RID p_body, const Callable &p_callable, const Variant &p_udata) override;
	PhysicsDirectBodyState2D *body_get_direct_state(RID p_body) override;
	// A query: it reports whether the motion would collide and leaves the body where it is.
	bool body_test_motion(RID p_body, const MotionParameters &p_parameters, MotionResult *r_result) override;
	void body_set_shape_as_one_way_collision(RID p_body, int p_shape_idx, bool p_enable, real_t p_margin, const Vector2 &p_direction) override;
	void body_set_continuous_collision_detection_mode(RID p_body, CCDMode p_mode) override;
	CCDMode body_get_continuous_collision_detection_mode(RID p_body) const override;
	void body_add_collision_exception(RID p_body, RID p_body_b) override;
	void body_remove_collision_exception(RID p_body, RID p_body_b) override;
	void body_get_collision_exceptions(RID p_body, List<RID> *p_exceptions) override;
	void body_set_omit_force_integration(RID p_body, bool p_enable) override;
	bool body_is_omitting_force_integration(RID p_body) const override;

	// The RID comes before the kind of joint is chosen. A later joint_make_* call puts a new
	// object under the same RID, so keep the RID and not a ZunarJoint2D pointer.
	RID joint_create() override;
	void joint_clear(RID p_joint) override;
	void joint_set_param(RID p_joint, JointParam p_param, real_t p_value) override;
	real_t joint_get_param(RID p_joint, JointParam p_param) const override;
	void joint_disable_collisions_between_bodies(RID p_joint, bool p_disable) override;
	bool joint_is_disabled_collisions_between_bodies(RID p_joint) const override;
	void joint_make_pin(RID p_joint, const Vector2 &p_anchor, RID p_body_a, RID p_body_b) override;
	void joint_make_groove(RID p_joint, const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, RID p_body_a, RID p_body_b) override;
	void joint_make_damped_spring(RID p_joint, const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, RID p_body_a, RID p_body_b) override;
	void pin_joint_set_flag(RID p_joint, PinJointFlag p_flag, bool p_enabled) override;
	bool pin_joint_get_flag(RID p_joint, PinJointFlag p_flag) const override;
	void pin_joint_set_param(RID p_joint, PinJointParam p_param, real_t p_value) override;
	real_t pin_joint_get_param(RID p_joint, PinJointParam p_param) const override;
	void damped_spring_joint_set_param(RID p_joint, DampedSpringParam p_param, real_t p_value) override;
	real_t damped_spring_joint_get_param(RID p_joint, DampedSpringParam p_param) const override;
	JointType joint_get_type(RID p_joint) const override;

	// Serves all five kinds, so the owners must be searched for the RID. During a query flush the
	// free is put off, and the RID stays resolvable until the flush ends.
	void free_rid(RID p_rid) override;
	void set_active(bool p_active) override;
	void init() override;
	void step(real_t p_step) override;
	void sync() override;
	// Runs user callbacks, which may call back into this server; the deferral of frees exists for
	// that case.
	void flush_queries() override;
	void end_sync() override;
	void finish() override;
	bool is_flushing_queries() const override { return flushing_queries; }
	int get_process_info(ProcessInfo p_info) override;

	// The constructor is explicit so that a bare bool does not convert into a server.
	explicit ZunarPhysicsServer2D(bool p_using_threads = false);
	~ZunarPhysicsServer2D() override;
};
