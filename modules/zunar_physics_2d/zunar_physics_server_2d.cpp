// ZunarPhysicsServer2D: construction, the shape and space operations, stepping, query flushing
// with its profiler frame, and freeing.

#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "core/debugger/engine_debugger.h"
#include "core/os/os.h"
#include "core/variant/array.h"
#include "modules/zunar_physics_2d/zunar_area_2d.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_broad_phase_2d_bvh.h"
#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_joints_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_direct_body_state_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_direct_space_state_2d.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"
#include "modules/zunar_physics_2d/zunar_space_2d.h"
#include "modules/zunar_physics_2d/zunar_step_2d.h"

#include <cmath>

// Set by the constructor and cleared by the destructor of the same instance; the space queries
// resolve their shape RIDs through it.
ZunarPhysicsServer2D *ZunarPhysicsServer2D::singleton = nullptr;

namespace {

// Why a change of the pairs an object takes part in is refused during the query flush.
constexpr const char *zunar_flushing_refusal = "Can't change this state while flushing queries. Use call_deferred() or set_deferred() to change monitoring state instead.";

// Checks all six numbers of the matrix. Callers refuse a transform before storing it, since one
// NaN or infinity would spread into every bound and position computed from it.
bool zunar_transform_is_finite(const Transform2D &p_transform) {
	for (int i = 0; i < 3; i++) {
		if (!std::isfinite(p_transform.columns[i].x) || !std::isfinite(p_transform.columns[i].y)) {
			return false;
		}
	}
	return true;
}

} // namespace

// Each owner gets its chunk size in bytes, as elements times pointer size, and an element limit;
// bodies have a limit of their own. The constructor also makes this instance the singleton and
// installs the broad phase factory. The threading flag matters later, when direct states are
// requested.
ZunarPhysicsServer2D::ZunarPhysicsServer2D(bool p_using_threads) :
		shape_owner(OWNER_CHUNK_ELEMENTS * sizeof(ZunarShape2D *), OWNER_ELEMENT_LIMIT),
		space_owner(OWNER_CHUNK_ELEMENTS * sizeof(ZunarSpace2D *), OWNER_ELEMENT_LIMIT),
		area_owner(OWNER_CHUNK_ELEMENTS * sizeof(ZunarArea2D *), OWNER_ELEMENT_LIMIT),
		body_owner(OWNER_CHUNK_ELEMENTS * sizeof(ZunarBody2D *), OWNER_CHUNK_ELEMENTS * 128),
		joint_owner(OWNER_CHUNK_ELEMENTS * sizeof(ZunarJoint2D *), OWNER_ELEMENT_LIMIT) {
	singleton = this;
	ZunarBroadPhase2D::factory = &ZunarBroadPhase2DBVH::create_broad_phase_bvh;
	using_threads = p_using_threads;
}

// Objects never freed stay behind (their owners report them); the stepper of a server deleted
// without finish does not.
ZunarPhysicsServer2D::~ZunarPhysicsServer2D() {
	if (island_stepper) {
		memdelete(island_stepper);
		island_stepper = nullptr;
	}
	// If another server has taken over as singleton, its registration and the factory must survive
	// the deletion of this one.
	if (singleton == this) {
		singleton = nullptr;
		ZunarBroadPhase2D::factory = nullptr;
	}
}

// ---- Shapes.

template <typename S>
RID ZunarPhysicsServer2D::_shape_create() {
	// Memory and handle are two steps: the object is made first, registered for a RID, and told
	// its own RID last. The spaces, bodies, areas and joints below are created in the same way.
	ZunarShape2D *shape = memnew(S);
	const RID rid = shape_owner.make_rid(shape);
	if (!rid.is_valid()) {
		// The owner is full and reported it: the shape would be unreachable.
		memdelete(shape);
		return RID();
	}
	shape->set_self(rid);
	return rid;
}

RID ZunarPhysicsServer2D::world_boundary_shape_create() {
	return _shape_create<ZunarWorldBoundaryShape2D>();
}

RID ZunarPhysicsServer2D::separation_ray_shape_create() {
	return _shape_create<ZunarSeparationRayShape2D>();
}

RID ZunarPhysicsServer2D::segment_shape_create() {
	return _shape_create<ZunarSegmentShape2D>();
}

RID ZunarPhysicsServer2D::circle_shape_create() {
	return _shape_create<ZunarCircleShape2D>();
}

RID ZunarPhysicsServer2D::rectangle_shape_create() {
	return _shape_create<ZunarRectangleShape2D>();
}

RID ZunarPhysicsServer2D::capsule_shape_create() {
	return _shape_create<ZunarCapsuleShape2D>();
}

RID ZunarPhysicsServer2D::convex_polygon_shape_create() {
	return _shape_create<ZunarConvexPolygonShape2D>();
}

RID ZunarPhysicsServer2D::concave_polygon_shape_create() {
	return _shape_create<ZunarConcavePolygonShape2D>();
}

void ZunarPhysicsServer2D::shape_set_data(RID p_shape, const Variant &p_data) {
	ZunarShape2D *shape = shape_owner.get_or_null(p_shape);
	CHECK_NULL(shape);
	// The data's layout depends on the kind of shape, so the shape itself interprets it. Until it
	// counts as configured, its data can't be read back and queries pass over it.
	shape->set_data(p_data);
}

void ZunarPhysicsServer2D::shape_set_custom_solver_bias(RID p_shape, real_t p_bias) {
	ZunarShape2D *shape = shape_owner.get_or_null(p_shape);
	CHECK_NULL(shape);
	shape->set_custom_solver_bias(p_bias);
}

PhysicsServer2D::ShapeType ZunarPhysicsServer2D::shape_get_type(RID p_shape) const {
	const ZunarShape2D *shape = shape_owner.get_or_null(p_shape);
	// An unknown RID answers SHAPE_CUSTOM, which none of the create functions here makes on
	// purpose.
	CHECK_NULL_V(shape, SHAPE_CUSTOM);
	return shape->get_type();
}

Variant ZunarPhysicsServer2D::shape_get_data(RID p_shape) const {
	const ZunarShape2D *shape = shape_owner.get_or_null(p_shape);
	CHECK_NULL_V(shape, Variant());
	// A shape that has not been given usable data yet has nothing to report, so the caller gets an
	// empty Variant.
	CHECK_FAIL_V(!shape->is_configured(), Variant());
	return shape->get_data();
}

real_t ZunarPhysicsServer2D::shape_get_custom_solver_bias(RID p_shape) const {
	const ZunarShape2D *shape = shape_owner.get_or_null(p_shape);
	CHECK_NULL_V(shape, 0);
	return shape->get_custom_solver_bias();
}

// Callback of the narrow phase: it receives one contact as a point on each shape and stores it in
// the ContactCollection passed as user data. Depth is the distance between the two points and is
// compared squared. The function filters by direction first, then stores, and once full keeps the
// deepest contacts.
void ZunarPhysicsServer2D::collect_contact_pair(const Vector2 &p_point_A, const Vector2 &p_point_B, void *p_userdata) {
	ContactCollection &cc = *static_cast<ContactCollection *>(p_userdata);
	if (cc.capacity == 0) {
		return;
	}
	const Vector2 rel = p_point_A - p_point_B;
	const real_t d2 = rel.length_squared();
	// Filtering applies only with a direction set. With direction (0, 1) and depth 3, an offset of
	// (0, 2) passes: 4 is within 9 and it points along the direction. An offset of (0, 4) fails on
	// depth, as 16 exceeds 9, and (2, 0) fails on direction, its dot product being 0.
	if (cc.valid_direction != Vector2()) {
		const double along = double(cc.valid_direction.dot(rel.normalized()));
		// A depth of 1e21 or more stands for no depth limit. Only the direction is tested then,
		// and pairs dropped on that path are not added to rejected_by_direction.
		if (double(cc.valid_depth) < 1e21) {
			if (d2 > cc.valid_depth * cc.valid_depth || (double(d2) > 1e-5 && along < 1e-5)) {
				cc.rejected_by_direction++;
				return;
			}
		} else if (d2 > 0 && along < 1e-5) {
			return;
		}
	}
	if (cc.count != cc.capacity) {
		// Contacts lie flat in the buffer: contact n occupies slots 2n and 2n + 1, point A first.
		cc.results[cc.count * 2 + 0] = p_point_A;
		cc.results[cc.count * 2 + 1] = p_point_B;
		cc.count++;
		cc.accepted++;
		return;
	}
	// Full: the new pair replaces the shallowest stored pair unless it is shallower still.
	real_t min_depth = 1e20f;
	int min_depth_idx = 0;
	for (int i = 0; i < cc.count; i++) {
		const real_t d = cc.results[i * 2 + 0].distance_squared_to(cc.results[i * 2 + 1]);
		if (d < min_depth) {
			min_depth = d;
			min_depth_idx = i;
		}
	}
	// With a capacity of 2 and stored squared depths of 4 and 9, a new pair of 1 is dropped, while
	// one of 6.25 takes the place of the 4. Equal depth replaces.
	if (d2 < min_depth) {
		return;
	}
	cc.results[min_depth_idx * 2 + 0] = p_point_A;
	cc.results[min_depth_idx * 2 + 1] = p_point_B;
	// Counts replacements too, so accepted can exceed count, which never passes the capacity.
	cc.accepted++;
}

// Tests two shapes directly, without any space. Each has its own motion. All checks come before
// the test, so a failing call leaves r_results and r_result_count as they were.
bool ZunarPhysicsServer2D::shape_collide(RID p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, RID p_shape_B, const Transform2D &p_xform_B, const Vector2 &p_motion_B, Vector2 *r_results, int p_result_max, int &r_result_count) {
	const ZunarShape2D *shape_A = shape_owner.get_or_null(p_shape_A);
	CHECK_NULL_V(shape_A, false);
	const ZunarShape2D *shape_B = shape_owner.get_or_null(p_shape_B);
	CHECK_NULL_V(shape_B, false);
	CHECK_FAIL_V_MSG(p_result_max < 0, false, "The result capacity cannot be negative.");
	CHECK_FAIL_V_MSG(p_result_max > 0 && !r_results, false, "A result capacity needs a result buffer.");
	// The separating-axis test covers the convex shapes; the world boundary, the separation ray
	// and the concave polygon have no pair routines yet.
	CHECK_FAIL_V_MSG(!shape_A->is_separable() || !shape_B->is_separable(), false, "Only configured segments, circles, rectangles, capsules and convex polygons can be collided here.");
	// With no room for contacts the call is a plain yes or no test: no callback is given and
	// r_result_count is not written.
	if (p_result_max == 0) {
		return sat_2d_calculate_penetration(shape_A, p_xform_A, p_motion_A, shape_B, p_xform_B, p_motion_B, nullptr, nullptr);
	}
	// The collection starts with its own defaults and only the buffer and capacity are filled in.
	// The solver reaches it through the user data pointer, so it has to live until the call
	// returns.
	ContactCollection cc;
	cc.capacity = p_result_max;
	cc.results = r_results;
	const bool collided = sat_2d_calculate_penetration(shape_A, p_xform_A, p_motion_A, shape_B, p_xform_B, p_motion_B, collect_contact_pair, &cc);
	r_result_count = cc.count;
	return collided;
}

// ---- Spaces.

RID ZunarPhysicsServer2D::space_create() {
	ZunarSpace2D *space = memnew(ZunarSpace2D);
	const RID rid = space_owner.make_rid(space);
	if (!rid.is_valid()) {
		memdelete(space);
		return RID();
	}
	space->set_self(rid);
	// The default area carries the space's gravity and damping; areas of the space outrank it.
	ZunarArea2D *area = area_owner.get_or_null(area_create());
	CHECK_NULL_V(area, RID());
	space->set_default_area(area);
	// Calls the area directly, because area_set_space() refuses to move a default area in or out
	// of a space.
	area->set_space(space);
	area->set_priority(-1);
	return rid;
}

// A space takes part in step() and flush_queries() only while it is in this set. It starts
// outside, so a new space stands still until it is activated.
void ZunarPhysicsServer2D::space_set_active(RID p_space, bool p_active) {
	ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL(space);
	if (p_active) {
		active_spaces.insert(space);
	} else {
		active_spaces.erase(space);
	}
}

bool ZunarPhysicsServer2D::space_is_active(RID p_space) const {
	ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL_V(space, false);
	return active_spaces.has(space);
}

void ZunarPhysicsServer2D::space_set_param(RID p_space, SpaceParameter p_param, real_t p_value) {
	ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL(space);
	space->set_param(p_param, p_value);
}

real_t ZunarPhysicsServer2D::space_get_param(RID p_space, SpaceParameter p_param) const {
	const ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL_V(space, 0);
	return space->get_param(p_param);
}

// Hands out the query object the space owns. With threads in use, it is available just between
// sync() and end_sync(); without them, whenever the space is not locked. The test is made on
// request only, which is why the queries check the lock again on each call.
PhysicsDirectSpaceState2D *ZunarPhysicsServer2D::space_get_direct_state(RID p_space) {
	ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL_V(space, nullptr);
	CHECK_FAIL_V_MSG((using_threads && !doing_sync) || space->is_locked(), nullptr, "Space state is inaccessible right now, wait for iteration or physics process notification.");
	return space->get_direct_state();
}

void ZunarPhysicsServer2D::space_set_debug_contacts(RID p_space, int p_max_contacts) {
	ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL(space);
	space->set_debug_contacts(p_max_contacts);
}

Vector<Vector2> ZunarPhysicsServer2D::space_get_contacts(RID p_space) const {
	const ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL_V(space, Vector<Vector2>());
	return space->get_debug_contacts();
}

int ZunarPhysicsServer2D::space_get_contact_count(RID p_space) const {
	const ZunarSpace2D *space = space_owner.get_or_null(p_space);
	CHECK_NULL_V(space, 0);
	return space->get_debug_contact_count();
}

// ---- Life cycle.

void ZunarPhysicsServer2D::set_active(bool p_active) {
	active = p_active;
}

// Can be called again after finish(). A stepper that already exists is kept, so repeated calls
// don't leak one.
void ZunarPhysicsServer2D::init() {
	doing_sync = false;
	if (!island_stepper) {
		island_stepper = memnew(ZunarStep2D);
	}
}

// Advances each active space by p_step seconds and sums up its statistics for get_process_info().
// While the server is inactive nothing is touched, so the totals of the last step remain readable.
void ZunarPhysicsServer2D::step(real_t p_step) {
	if (!active) {
		return;
	}
	CHECK_NULL_MSG(island_stepper, "The 2D physics server steps only between init and finish.");
	// Reset once per step, not per space: two active spaces with 3 and 2 islands report 5.
	island_count = 0;
	active_object_count = 0;
	collision_pair_count = 0;
	for (ZunarSpace2D *space : active_spaces) {
		island_stepper->step(space, p_step);
		island_count += space->get_island_count();
		active_object_count += space->get_active_objects();
		collision_pair_count += space->get_collision_pairs();
	}
}

// Opens the window in which direct states may be fetched when threads are in use; end_sync()
// closes it. The flag alone does no waiting.
void ZunarPhysicsServer2D::sync() {
	doing_sync = true;
}

// Runs the callbacks collected by the spaces, then carries out the frees those callbacks asked
// for, and finally reports timings if the profiler is on. This order lets a callback free its own
// body without destroying an object still in use.
void ZunarPhysicsServer2D::flush_queries() {
	if (!active) {
		return;
	}
	// While this is set, free_rid() only queues, and changes such as body mode, disabled shapes
	// and area monitorability are refused for objects inside a space.
	flushing_queries = true;
	const uint64_t time_beg = OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
	// A copy: a callback may free a space, which leaves the set only once the flush is done.
	std::vector<ZunarSpace2D *> spaces;
	for (ZunarSpace2D *space : active_spaces) {
		spaces.push_back(space);
	}
	for (ZunarSpace2D *space : spaces) {
		space->call_queries();
	}
	// Must be cleared before the loop below; otherwise free_rid() would put every RID back in the
	// queue and free nothing.
	flushing_queries = false;
	std::vector<RID> frees;
	// Swapping empties the member list first, so the loop walks a local vector that no call to
	// free_rid() can alter.
	frees.swap(pending_frees);
	for (const RID &rid : frees) {
		free_rid(rid);
	}

	if (!EngineDebugger::is_profiling("servers")) {
		return;
	}
	// Indexed by ElapsedTime, so the names must stay in the order of that enum. A new phase there
	// needs its name here.
	static const char *const phase_names[ZunarSpace2D::ELAPSED_TIME_MAX] = {
		"integrate_forces",
		"generate_islands",
		"setup_constraints",
		"solve_constraints",
		"integrate_velocities",
	};
	uint64_t total_time[ZunarSpace2D::ELAPSED_TIME_MAX] = {};
	// Runs after the pending frees and reads the set afresh, so a space freed during this flush is
	// neither touched nor counted.
	for (const ZunarSpace2D *space : active_spaces) {
		for (int i = 0; i < ZunarSpace2D::ELAPSED_TIME_MAX; i++) {
			total_time[i] += space->get_elapsed_time(ZunarSpace2D::ElapsedTime(i));
		}
	}
	// The frame is flat: the category name first, then name and duration in turn, with the flush's
	// own time last. Microseconds become seconds, so 2500 is sent as 0.0025.
	Array values;
	values.push_back("physics_2d");
	for (int i = 0; i < ZunarSpace2D::ELAPSED_TIME_MAX; i++) {
		values.push_back(phase_names[i]);
		values.push_back(double(total_time[i]) / 1000000.0);
	}
	values.push_back("flush_queries");
	// The interval covers the callbacks, the deferred frees and the summing above, not the
	// callbacks alone.
	const uint64_t time_end = OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0;
	values.push_back(double(time_end - time_beg) / 1000000.0);
	EngineDebugger::profiler_add_frame_data("servers", values);
}

void ZunarPhysicsServer2D::end_sync() {
	doing_sync = false;
}

// The stepper is nulled, so a later step reports instead of reaching a freed object.
void ZunarPhysicsServer2D::finish() {
	if (island_stepper) {
		memdelete(island_stepper);
		island_stepper = nullptr;
	}
}

// Returns what the last step() stored; it computes nothing. An unknown request gives 0.
int ZunarPhysicsServer2D::get_process_info(ProcessInfo p_info) {
	switch (p_info) {
		case INFO_ACTIVE_OBJECTS:
			return active_object_count;
		case INFO_COLLISION_PAIRS:
			return collision_pair_count;
		case INFO_ISLAND_COUNT:
			return island_count;
	}
	return 0;
}

// Frees an object of whichever kind owns the RID. During a flush the RID is only queued. In each
// branch the object is first detached from what refers to it, then its RID is released, and its
// memory goes last.
void ZunarPhysicsServer2D::free_rid(RID p_rid) {
	if (flushing_queries) {
		pending_frees.push_back(p_rid);
		return;
	}
	if (shape_owner.owns(p_rid)) {
		// Every collision object using the shape lets go of it first.
		ZunarShape2D *shape = shape_owner.get_or_null(p_rid);
		// Relies on remove_shape() dropping the object from the shape's owner list. The list
		// shrinks while it is walked, so the front is taken anew each time instead of iterating.
		while (!shape->get_owners().empty()) {
			shape->get_owners().front().first->remove_shape(shape);
		}
		shape_owner.free(p_rid);
		memdelete(shape);
	} else if (body_owner.owns(p_rid)) {
		ZunarBody2D *body = body_owner.get_or_null(p_rid);
		// Leaving the space comes before deletion, so the space keeps no pointer to a dead body.
		body->set_space(nullptr);
		body_owner.free(p_rid);
		memdelete(body);
	} else if (joint_owner.owns(p_rid)) {
		ZunarJoint2D *joint = joint_owner.get_or_null(p_rid);
		joint_owner.free(p_rid);
		memdelete(joint);
	} else if (area_owner.owns(p_rid)) {
		ZunarArea2D *area = area_owner.get_or_null(p_rid);
		// Goes straight to the area, past the refusal in area_set_space(), so that a default area
		// can be removed along with its space.
		area->set_space(nullptr);
		area_owner.free(p_rid);
		memdelete(area);
	} else if (space_owner.owns(p_rid)) {
		// Its bodies and areas stay, outside any space; its default area goes with it.
		ZunarSpace2D *space = space_owner.get_or_null(p_rid);
		// Taken out of the active set first, as step() and flush_queries() would otherwise follow
		// a dangling pointer.
		active_spaces.erase(space);
		if (ZunarArea2D *default_area = space->get_default_area()) {
			// The recursive call runs at once instead of being queued, because this branch is
			// reached only when no flush is under way.
			free_rid(default_area->get_self());
		}
		space_owner.free(p_rid);
		memdelete(space);
	} else {
		FAIL_MSG("Invalid ID.");
	}
}

// ---- Bodies.

RID ZunarPhysicsServer2D::body_create() {
	ZunarBody2D *body = memnew(ZunarBody2D);
	const RID rid = body_owner.make_rid(body);
	if (!rid.is_valid()) {
		memdelete(body);
		return RID();
	}
	body->set_self(rid);
	return rid;
}

// Shared opening of the body functions: it looks up the parameter that must be named p_body,
// declares the local body, and returns m_ret when the RID is unknown. The second macro does the
// same for functions without a result. Both are undefined after the last body function.
#define ZN_ZP2D_BODY(m_ret)                                   \
	ZunarBody2D *body = body_owner.get_or_null(p_body); \
	CHECK_NULL_V(body, m_ret)
#define ZN_ZP2D_BODY_VOID                                    \
	ZunarBody2D *body = body_owner.get_or_null(p_body); \
	CHECK_NULL(body)

// An empty RID takes the body out of its space. A non-empty RID that names no space is an error
// instead, and the body stays where it was.
void ZunarPhysicsServer2D::body_set_space(RID p_body, RID p_space) {
	ZN_ZP2D_BODY_VOID;
	ZunarSpace2D *space = nullptr;
	if (p_space.is_valid()) {
		space = space_owner.get_or_null(p_space);
		CHECK_NULL(space);
	}
	body->set_space(space);
}

RID ZunarPhysicsServer2D::body_get_space(RID p_body) const {
	ZN_ZP2D_BODY(RID());
	// An empty RID has two meanings here: the body is unknown, or it is in no space.
	return body->get_space() ? body->get_space()->get_self() : RID();
}

void ZunarPhysicsServer2D::body_set_mode(RID p_body, BodyMode p_mode) {
	ZN_ZP2D_BODY_VOID;
	// Refused only when both conditions hold; a body outside any space has no pairs, so its mode
	// may change even during a flush.
	CHECK_FAIL_MSG(body->get_space() && flushing_queries, zunar_flushing_refusal);
	body->set_mode(p_mode);
}

PhysicsServer2D::BodyMode ZunarPhysicsServer2D::body_get_mode(RID p_body) const {
	ZN_ZP2D_BODY(BODY_MODE_STATIC);
	return body->get_mode();
}

// The shape-entry operations of bodies and areas: one routine each over either kind of owner.
#define ZN_ZP2D_SHAPE_ENTRY_OPERATIONS(m_kind, m_owner)                                                                   \
	void ZunarPhysicsServer2D::m_kind##_add_shape(RID p_object, RID p_shape, const Transform2D &p_transform, bool p_disabled) { \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		_object_add_shape(m_kind, p_shape, p_transform, p_disabled);                                                     \
	}                                                                                                                     \
	void ZunarPhysicsServer2D::m_kind##_set_shape(RID p_object, int p_shape_idx, RID p_shape) {                           \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		ZunarShape2D *shape = shape_owner.get_or_null(p_shape);                                                          \
		CHECK_NULL(shape);                                                                                                \
		CHECK_FAIL(!shape->is_configured());                                                                              \
		m_kind->set_shape(p_shape_idx, shape);                                                                            \
	}                                                                                                                     \
	void ZunarPhysicsServer2D::m_kind##_set_shape_transform(RID p_object, int p_shape_idx, const Transform2D &p_transform) { \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		CHECK_FAIL_MSG(!zunar_transform_is_finite(p_transform), "A shape transform must be finite.");                    \
		m_kind->set_shape_transform(p_shape_idx, p_transform);                                                            \
	}                                                                                                                     \
	int ZunarPhysicsServer2D::m_kind##_get_shape_count(RID p_object) const {                                              \
		const ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                            \
		CHECK_NULL_V(m_kind, -1);                                                                                         \
		return m_kind->get_shape_count();                                                                                 \
	}                                                                                                                     \
	RID ZunarPhysicsServer2D::m_kind##_get_shape(RID p_object, int p_shape_idx) const {                                   \
		const ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                            \
		CHECK_NULL_V(m_kind, RID());                                                                                      \
		const ZunarCollisionObject2D::Shape *entry = m_kind->get_shape_entry(p_shape_idx);                               \
		CHECK_NULL_V(entry, RID());                                                                                       \
		return entry->shape->get_self();                                                                                  \
	}                                                                                                                     \
	Transform2D ZunarPhysicsServer2D::m_kind##_get_shape_transform(RID p_object, int p_shape_idx) const {                 \
		const ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                            \
		CHECK_NULL_V(m_kind, Transform2D());                                                                              \
		const ZunarCollisionObject2D::Shape *entry = m_kind->get_shape_entry(p_shape_idx);                               \
		CHECK_NULL_V(entry, Transform2D());                                                                               \
		return entry->xform;                                                                                              \
	}                                                                                                                     \
	void ZunarPhysicsServer2D::m_kind##_remove_shape(RID p_object, int p_shape_idx) {                                     \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		m_kind->remove_shape(p_shape_idx);                                                                                \
	}                                                                                                                     \
	void ZunarPhysicsServer2D::m_kind##_clear_shapes(RID p_object) {                                                      \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		while (m_kind->get_shape_count()) {                                                                               \
			m_kind->remove_shape(0);                                                                                      \
		}                                                                                                                 \
	}                                                                                                                     \
	void ZunarPhysicsServer2D::m_kind##_set_shape_disabled(RID p_object, int p_shape_idx, bool p_disabled) {              \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		CHECK_FAIL_MSG(m_kind->get_space() && flushing_queries, zunar_flushing_refusal);                                  \
		m_kind->set_shape_disabled(p_shape_idx, p_disabled);                                                              \
	}                                                                                                                     \
	void ZunarPhysicsServer2D::m_kind##_set_collision_layer(RID p_object, uint32_t p_layer) {                             \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		m_kind->set_collision_layer(p_layer);                                                                             \
	}                                                                                                                     \
	uint32_t ZunarPhysicsServer2D::m_kind##_get_collision_layer(RID p_object) const {                                     \
		const ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                            \
		CHECK_NULL_V(m_kind, 0);                                                                                          \
		return m_kind->get_collision_layer();                                                                             \
	}                                                                                                                     \
	void ZunarPhysicsServer2D::m_kind##_set_collision_mask(RID p_object, uint32_t p_mask) {                               \
		ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                                  \
		CHECK_NULL(m_kind);                                                                                               \
		m_kind->set_collision_mask(p_mask);                                                                               \
	}                                                                                                                     \
	uint32_t ZunarPhysicsServer2D::m_kind##_get_collision_mask(RID p_object) const {                                      \
		const ZunarCollisionObject2D *m_kind = m_owner.get_or_null(p_object);                                            \
		CHECK_NULL_V(m_kind, 0);                                                                                          \
		return m_kind->get_collision_mask();                                                                              \
	}

// Defines the body versions, and the next line the area versions, of the same functions. An
// unknown object gives a count of -1, which differs from 0 for no shapes. Setting a shape demands
// a configured one, whereas adding does not. Clearing removes index 0 until none is left, so it
// never depends on shifted indices. Disabling a shape is refused during a flush if the object is
// in a space.
ZN_ZP2D_SHAPE_ENTRY_OPERATIONS(body, body_owner)
ZN_ZP2D_SHAPE_ENTRY_OPERATIONS(area, area_owner)
#undef ZN_ZP2D_SHAPE_ENTRY_OPERATIONS

void ZunarPhysicsServer2D::_object_add_shape(ZunarCollisionObject2D *p_object, RID p_shape, const Transform2D &p_transform, bool p_disabled) {
	ZunarShape2D *shape = shape_owner.get_or_null(p_shape);
	CHECK_NULL(shape);
	CHECK_FAIL_MSG(!zunar_transform_is_finite(p_transform), "A shape transform must be finite.");
	p_object->add_shape(shape, p_transform, p_disabled);
}

// Ties the body to a scene object by id, not by pointer. The space queries later turn this id into
// the collider of their results.
void ZunarPhysicsServer2D::body_attach_object_instance_id(RID p_body, ObjectID p_id) {
	ZN_ZP2D_BODY_VOID;
	body->set_instance_id(p_id);
}

ObjectID ZunarPhysicsServer2D::body_get_object_instance_id(RID p_body) const {
	ZN_ZP2D_BODY(ObjectID());
	return body->get_instance_id();
}

// This id is what intersect_point() compares with the canvas of its query, so it decides which
// point queries can find the body.
void ZunarPhysicsServer2D::body_attach_canvas_instance_id(RID p_body, ObjectID p_id) {
	ZN_ZP2D_BODY_VOID;
	body->set_canvas_instance_id(p_id);
}

ObjectID ZunarPhysicsServer2D::body_get_canvas_instance_id(RID p_body) const {
	ZN_ZP2D_BODY(ObjectID());
	return body->get_canvas_instance_id();
}





void ZunarPhysicsServer2D::body_set_collision_priority(RID p_body, real_t p_priority) {
	ZN_ZP2D_BODY_VOID;
	body->set_collision_priority(p_priority);
}

real_t ZunarPhysicsServer2D::body_get_collision_priority(RID p_body) const {
	ZN_ZP2D_BODY(0);
	return body->get_collision_priority();
}

// The value is a Variant because its type depends on the parameter; the body does the conversion.
void ZunarPhysicsServer2D::body_set_param(RID p_body, BodyParameter p_param, const Variant &p_value) {
	ZN_ZP2D_BODY_VOID;
	body->set_param(p_param, p_value);
}

Variant ZunarPhysicsServer2D::body_get_param(RID p_body, BodyParameter p_param) const {
	// An unknown body answers the number 0 here, unlike body_get_state(), which answers an empty
	// Variant.
	ZN_ZP2D_BODY(0);
	return body->get_param(p_param);
}

void ZunarPhysicsServer2D::body_set_state(RID p_body, BodyState p_state, const Variant &p_value) {
	ZN_ZP2D_BODY_VOID;
	body->set_state(p_state, p_value);
}

Variant ZunarPhysicsServer2D::body_get_state(RID p_body, BodyState p_state) const {
	ZN_ZP2D_BODY(Variant());
	return body->get_state(p_state);
}

// Passes no position, leaving it to the body's default. As in the other impulse and force
// functions, the body is woken after the change, so that a sleeping one responds to it.
void ZunarPhysicsServer2D::body_apply_central_impulse(RID p_body, const Vector2 &p_impulse) {
	ZN_ZP2D_BODY_VOID;
	body->apply_impulse(p_impulse);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_apply_torque_impulse(RID p_body, real_t p_torque) {
	ZN_ZP2D_BODY_VOID;
	body->apply_torque_impulse(p_torque);
	body->wake_up();
}

// The position says where the impulse acts, so besides the linear velocity it can change the spin.
void ZunarPhysicsServer2D::body_apply_impulse(RID p_body, const Vector2 &p_impulse, const Vector2 &p_position) {
	ZN_ZP2D_BODY_VOID;
	body->apply_impulse(p_impulse, p_position);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_apply_central_force(RID p_body, const Vector2 &p_force) {
	ZN_ZP2D_BODY_VOID;
	body->apply_force(p_force);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_apply_force(RID p_body, const Vector2 &p_force, const Vector2 &p_position) {
	ZN_ZP2D_BODY_VOID;
	body->apply_force(p_force, p_position);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_apply_torque(RID p_body, real_t p_torque) {
	ZN_ZP2D_BODY_VOID;
	// Refused before the body is touched, as a NaN added to the torque could not be taken out
	// again.
	CHECK_FAIL_MSG(!std::isfinite(p_torque), "A torque must be finite.");
	body->apply_torque(p_torque);
	body->wake_up();
}

// The add functions build on the constant force already set, while body_set_constant_force()
// replaces it.
void ZunarPhysicsServer2D::body_add_constant_central_force(RID p_body, const Vector2 &p_force) {
	ZN_ZP2D_BODY_VOID;
	body->add_constant_force(p_force);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_add_constant_force(RID p_body, const Vector2 &p_force, const Vector2 &p_position) {
	ZN_ZP2D_BODY_VOID;
	body->add_constant_force(p_force, p_position);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_add_constant_torque(RID p_body, real_t p_torque) {
	ZN_ZP2D_BODY_VOID;
	CHECK_FAIL_MSG(!std::isfinite(p_torque), "A torque must be finite.");
	body->add_constant_torque(p_torque);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_set_constant_force(RID p_body, const Vector2 &p_force) {
	ZN_ZP2D_BODY_VOID;
	CHECK_FAIL_MSG(!std::isfinite(p_force.x) || !std::isfinite(p_force.y), "A force must be finite.");
	body->set_constant_force(p_force);
	// Clearing the force does not wake the body: a body at rest has no reason to move because a
	// force went away. A non-zero force does wake it.
	if (p_force != Vector2()) {
		body->wake_up();
	}
}

Vector2 ZunarPhysicsServer2D::body_get_constant_force(RID p_body) const {
	ZN_ZP2D_BODY(Vector2());
	return body->get_constant_force();
}

void ZunarPhysicsServer2D::body_set_constant_torque(RID p_body, real_t p_torque) {
	ZN_ZP2D_BODY_VOID;
	CHECK_FAIL_MSG(!std::isfinite(p_torque), "A torque must be finite.");
	body->set_constant_torque(p_torque);
	// The same rule as for the constant force: only a torque that can move the body wakes it.
	if (p_torque != 0) {
		body->wake_up();
	}
}

real_t ZunarPhysicsServer2D::body_get_constant_torque(RID p_body) const {
	ZN_ZP2D_BODY(0);
	return body->get_constant_torque();
}

// Replaces the velocity's component along the axis with the axis velocity itself.
void ZunarPhysicsServer2D::body_set_axis_velocity(RID p_body, const Vector2 &p_axis_velocity) {
	ZN_ZP2D_BODY_VOID;
	CHECK_FAIL_MSG(!std::isfinite(p_axis_velocity.x) || !std::isfinite(p_axis_velocity.y), "A velocity must be finite.");
	Vector2 v = body->get_linear_velocity();
	const Vector2 axis = p_axis_velocity.normalized();
	// With a velocity of (3, 4) and an axis velocity of (0, 10), the axis is (0, 1), the part
	// along it is (0, 4), and (3, 0) remains. Adding the axis velocity gives (3, 10), so movement
	// across the axis is kept.
	v -= axis * axis.dot(v);
	v += p_axis_velocity;
	body->set_linear_velocity(v);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_set_shape_as_one_way_collision(RID p_body, int p_shape_idx, bool p_enable, real_t p_margin, const Vector2 &p_direction) {
	ZN_ZP2D_BODY_VOID;
	// The index is checked first, so a bad index is reported as such even during a flush. Only
	// after all checks pass is the shape entry changed.
	CHECK_INDEX(p_shape_idx, body->get_shape_count());
	CHECK_FAIL_MSG(body->get_space() && flushing_queries, zunar_flushing_refusal);
	CHECK_FAIL_MSG(!std::isfinite(p_margin) || !std::isfinite(p_direction.x) || !std::isfinite(p_direction.y), "A one-way margin and direction must be finite.");
	body->set_shape_as_one_way_collision(p_shape_idx, p_enable, p_margin, p_direction);
}

void ZunarPhysicsServer2D::body_set_continuous_collision_detection_mode(RID p_body, CCDMode p_mode) {
	ZN_ZP2D_BODY_VOID;
	// An enum can carry any integer cast into it, so the range is checked here. This relies on
	// CCD_MODE_DISABLED being the lowest mode and CCD_MODE_CAST_SHAPE the highest.
	CHECK_FAIL_MSG(p_mode < CCD_MODE_DISABLED || p_mode > CCD_MODE_CAST_SHAPE, "Unknown continuous collision detection mode.");
	body->set_continuous_collision_detection_mode(p_mode);
}

PhysicsServer2D::CCDMode ZunarPhysicsServer2D::body_get_continuous_collision_detection_mode(RID p_body) const {
	ZN_ZP2D_BODY(CCD_MODE_DISABLED);
	return body->get_continuous_collision_detection_mode();
}

// Records the exception on p_body alone; the other body's list is not changed, nor is p_body_b
// looked up. Waking the body lets the new rule take effect on contacts it is resting on.
void ZunarPhysicsServer2D::body_add_collision_exception(RID p_body, RID p_body_b) {
	ZN_ZP2D_BODY_VOID;
	body->add_exception(p_body_b);
	body->wake_up();
}

void ZunarPhysicsServer2D::body_remove_collision_exception(RID p_body, RID p_body_b) {
	ZN_ZP2D_BODY_VOID;
	body->remove_exception(p_body_b);
	body->wake_up();
}

// Appends to the caller's list without clearing it, so entries already there remain in front.
void ZunarPhysicsServer2D::body_get_collision_exceptions(RID p_body, List<RID> *p_exceptions) {
	ZN_ZP2D_BODY_VOID;
	CHECK_NULL(p_exceptions);
	for (const RID &exception : body->get_exceptions()) {
		p_exceptions->push_back(exception);
	}
}

void ZunarPhysicsServer2D::body_set_omit_force_integration(RID p_body, bool p_enable) {
	ZN_ZP2D_BODY_VOID;
	body->set_omit_force_integration(p_enable);
}

bool ZunarPhysicsServer2D::body_is_omitting_force_integration(RID p_body) const {
	ZN_ZP2D_BODY(false);
	return body->is_omitting_force_integration();
}

void ZunarPhysicsServer2D::body_set_max_contacts_reported(RID p_body, int p_contacts) {
	ZN_ZP2D_BODY_VOID;
	body->set_max_contacts_reported(p_contacts);
}

int ZunarPhysicsServer2D::body_get_max_contacts_reported(RID p_body) const {
	// -1 marks an unknown body, since 0 is a sensible setting meaning that no contacts are
	// reported.
	ZN_ZP2D_BODY(-1);
	return body->get_max_contacts_reported();
}

void ZunarPhysicsServer2D::body_set_state_sync_callback(RID p_body, const Callable &p_callable) {
	ZN_ZP2D_BODY_VOID;
	body->set_state_sync_callback(p_callable);
}

void ZunarPhysicsServer2D::body_set_force_integration_callback(RID p_body, const Callable &p_callable, const Variant &p_udata) {
	ZN_ZP2D_BODY_VOID;
	body->set_force_integration_callback(p_callable, p_udata);
}

// Stricter than the plain getters: with threads, the state is handed out only between sync() and
// end_sync(), and never while the body's space is locked. A body without a space has no lock to
// respect, so only the first rule applies to it.
PhysicsDirectBodyState2D *ZunarPhysicsServer2D::body_get_direct_state(RID p_body) {
	ZN_ZP2D_BODY(nullptr);
	CHECK_FAIL_V_MSG(using_threads && !doing_sync, nullptr, "Body state is inaccessible right now, wait for iteration or physics process notification.");
	CHECK_FAIL_V_MSG(body->get_space() && body->get_space()->is_locked(), nullptr, "Body state is inaccessible right now, wait for iteration or physics process notification.");
	return body->get_direct_state();
}

// Asks the body's space whether the motion would collide, starting from p_parameters.from and not
// from the body's current place. The body must be in a space and that space unlocked; any refusal
// returns false, the same answer as for a free path.
bool ZunarPhysicsServer2D::body_test_motion(RID p_body, const MotionParameters &p_parameters, MotionResult *r_result) {
	ZN_ZP2D_BODY(false);
	CHECK_NULL_V(body->get_space(), false);
	CHECK_FAIL_V(body->get_space()->is_locked(), false);
	CHECK_FAIL_V_MSG(!zunar_transform_is_finite(p_parameters.from) || !std::isfinite(p_parameters.motion.x) || !std::isfinite(p_parameters.motion.y) || !std::isfinite(p_parameters.margin), false, "A motion test needs finite values.");
	return body->get_space()->test_body_motion(body, p_parameters, r_result);
}

#undef ZN_ZP2D_BODY
#undef ZN_ZP2D_BODY_VOID

// ---- Areas.

RID ZunarPhysicsServer2D::area_create() {
	ZunarArea2D *area = memnew(ZunarArea2D);
	const RID rid = area_owner.make_rid(area);
	if (!rid.is_valid()) {
		memdelete(area);
		return RID();
	}
	area->set_self(rid);
	return rid;
}

// Lets a caller address a space's default area by the space's own RID, which is how gravity and
// damping of a whole space are set. The parameter and instance id functions go through here.
// Space, transform and monitoring functions don't, so for them a space RID is an unknown area.
ZunarArea2D *ZunarPhysicsServer2D::_area_or_default(RID p_area) const {
	if (space_owner.owns(p_area)) {
		const ZunarSpace2D *space = space_owner.get_or_null(p_area);
		return space ? space->get_default_area() : nullptr;
	}
	return area_owner.get_or_null(p_area);
}

// As with the body macros, the parameter must be named p_area and the local is called area. These
// look in area_owner alone.
#define ZN_ZP2D_AREA(m_ret)                                  \
	ZunarArea2D *area = area_owner.get_or_null(p_area); \
	CHECK_NULL_V(area, m_ret)
#define ZN_ZP2D_AREA_VOID                                   \
	ZunarArea2D *area = area_owner.get_or_null(p_area); \
	CHECK_NULL(area)

void ZunarPhysicsServer2D::area_set_space(RID p_area, RID p_space) {
	ZN_ZP2D_AREA_VOID;
	ZunarSpace2D *space = nullptr;
	if (p_space.is_valid()) {
		space = space_owner.get_or_null(p_space);
		CHECK_NULL(space);
	}
	// Two checks guard the link made by space_create(): the first covers putting a default area
	// into its own space again, the second covers moving it to another space or out of one.
	// Without the second, a space could hold a default area that lives elsewhere.
	CHECK_FAIL_MSG(space && space->get_default_area() == area, "A space's default area stays in its space.");
	CHECK_FAIL_MSG(area->get_space() && area->get_space()->get_default_area() == area, "A space's default area stays in its space.");
	area->set_space(space);
}

RID ZunarPhysicsServer2D::area_get_space(RID p_area) const {
	ZN_ZP2D_AREA(RID());
	return area->get_space() ? area->get_space()->get_self() : RID();
}

void ZunarPhysicsServer2D::area_set_param(RID p_area, AreaParameter p_param, const Variant &p_value) {
	ZunarArea2D *area = _area_or_default(p_area);
	CHECK_NULL(area);
	area->set_param(p_param, p_value);
}

Variant ZunarPhysicsServer2D::area_get_param(RID p_area, AreaParameter p_param) const {
	const ZunarArea2D *area = _area_or_default(p_area);
	CHECK_NULL_V(area, Variant());
	return area->get_param(p_param);
}

void ZunarPhysicsServer2D::area_set_transform(RID p_area, const Transform2D &p_transform) {
	ZN_ZP2D_AREA_VOID;
	// A refused transform leaves the area where it was, with its old bounds still valid.
	CHECK_FAIL_MSG(!zunar_transform_is_finite(p_transform), "An area transform must be finite.");
	area->set_transform(p_transform);
}

Transform2D ZunarPhysicsServer2D::area_get_transform(RID p_area) const {
	ZN_ZP2D_AREA(Transform2D());
	return area->get_transform();
}

void ZunarPhysicsServer2D::area_attach_object_instance_id(RID p_area, ObjectID p_id) {
	ZunarArea2D *area = _area_or_default(p_area);
	CHECK_NULL(area);
	area->set_instance_id(p_id);
}

ObjectID ZunarPhysicsServer2D::area_get_object_instance_id(RID p_area) const {
	const ZunarArea2D *area = _area_or_default(p_area);
	CHECK_NULL_V(area, ObjectID());
	return area->get_instance_id();
}

void ZunarPhysicsServer2D::area_attach_canvas_instance_id(RID p_area, ObjectID p_id) {
	ZunarArea2D *area = _area_or_default(p_area);
	CHECK_NULL(area);
	area->set_canvas_instance_id(p_id);
}

ObjectID ZunarPhysicsServer2D::area_get_canvas_instance_id(RID p_area) const {
	const ZunarArea2D *area = _area_or_default(p_area);
	CHECK_NULL_V(area, ObjectID());
	return area->get_canvas_instance_id();
}

void ZunarPhysicsServer2D::area_set_monitor_callback(RID p_area, const Callable &p_callback) {
	ZN_ZP2D_AREA_VOID;
	// A callable that isn't valid is stored as an empty one, so passing an empty or stale callable
	// turns the reporting off. The area monitor callback below follows the same rule.
	area->set_monitor_callback(p_callback.is_valid() ? p_callback : Callable());
}

void ZunarPhysicsServer2D::area_set_area_monitor_callback(RID p_area, const Callable &p_callback) {
	ZN_ZP2D_AREA_VOID;
	area->set_area_monitor_callback(p_callback.is_valid() ? p_callback : Callable());
}

void ZunarPhysicsServer2D::area_set_monitorable(RID p_area, bool p_monitorable) {
	ZN_ZP2D_AREA_VOID;
	// Whether others can detect the area affects its pairs, so it may not change during a flush
	// while the area is in a space. Code in a callback has to defer the call.
	CHECK_FAIL_MSG(area->get_space() && flushing_queries, zunar_flushing_refusal);
	area->set_monitorable(p_monitorable);
}

#undef ZN_ZP2D_AREA
#undef ZN_ZP2D_AREA_VOID

// ---- Joints.

RID ZunarPhysicsServer2D::joint_create() {
	ZunarJoint2D *joint = memnew(ZunarJoint2D);
	const RID rid = joint_owner.make_rid(joint);
	if (!rid.is_valid()) {
		memdelete(joint);
		return RID();
	}
	joint->set_self(rid);
	return rid;
}

// Swaps the object behind a RID, so handles held by callers stay valid while the joint changes its
// kind. The caller must have checked p_joint, as old is used unchecked. The settings are copied
// before the old joint is deleted, and p_new then belongs to joint_owner.
void ZunarPhysicsServer2D::_replace_joint(RID p_joint, ZunarJoint2D *p_new) {
	ZunarJoint2D *old = joint_owner.get_or_null(p_joint);
	p_new->copy_settings_from(old);
	joint_owner.replace(p_joint, p_new);
	memdelete(old);
}

#define ZN_ZP2D_JOINT(m_ret)                                    \
	ZunarJoint2D *joint = joint_owner.get_or_null(p_joint); \
	CHECK_NULL_V(joint, m_ret)
#define ZN_ZP2D_JOINT_VOID                                     \
	ZunarJoint2D *joint = joint_owner.get_or_null(p_joint); \
	CHECK_NULL(joint)

void ZunarPhysicsServer2D::joint_clear(RID p_joint) {
	ZN_ZP2D_JOINT_VOID;
	// JOINT_TYPE_MAX marks a joint without a kind. Such a joint is already clear, so nothing is
	// swapped.
	if (joint->get_type() != JOINT_TYPE_MAX) {
		_replace_joint(p_joint, memnew(ZunarJoint2D));
	}
}

void ZunarPhysicsServer2D::joint_set_param(RID p_joint, JointParam p_param, real_t p_value) {
	ZN_ZP2D_JOINT_VOID;
	joint->set_param(p_param, p_value);
}

real_t ZunarPhysicsServer2D::joint_get_param(RID p_joint, JointParam p_param) const {
	ZN_ZP2D_JOINT(0);
	return joint->get_param(p_param);
}

void ZunarPhysicsServer2D::joint_disable_collisions_between_bodies(RID p_joint, bool p_disable) {
	ZN_ZP2D_JOINT_VOID;
	joint->set_disabled_collisions_between_bodies(p_disable);
}

bool ZunarPhysicsServer2D::joint_is_disabled_collisions_between_bodies(RID p_joint) const {
	// An unknown joint answers true, unlike the other boolean getters here, which answer false.
	ZN_ZP2D_JOINT(true);
	return joint->is_disabled_collisions_between_bodies();
}

// The second body is optional: with an empty RID, B stays null and the pin holds A alone. Since A
// is never null by then, the comparison of A and B passes in that case. The new joint is made only
// after every check, so a refused call keeps the old joint as it was.
void ZunarPhysicsServer2D::joint_make_pin(RID p_joint, const Vector2 &p_anchor, RID p_body_a, RID p_body_b) {
	ZN_ZP2D_JOINT_VOID;
	ZunarBody2D *A = body_owner.get_or_null(p_body_a);
	CHECK_NULL(A);
	ZunarBody2D *B = nullptr;
	if (p_body_b.is_valid()) {
		B = body_owner.get_or_null(p_body_b);
		CHECK_NULL(B);
	}
	CHECK_FAIL_MSG(A == B, "A joint needs two different bodies.");
	CHECK_FAIL_MSG(!std::isfinite(p_anchor.x) || !std::isfinite(p_anchor.y), "Joint anchors must be finite.");
	_replace_joint(p_joint, memnew(ZunarPinJoint2D(p_anchor, A, B)));
}

void ZunarPhysicsServer2D::joint_make_groove(RID p_joint, const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, RID p_body_a, RID p_body_b) {
	ZN_ZP2D_JOINT_VOID;
	ZunarBody2D *A = body_owner.get_or_null(p_body_a);
	CHECK_NULL(A);
	// Unlike for the pin, both bodies are required: an empty RID for B fails the lookup.
	ZunarBody2D *B = body_owner.get_or_null(p_body_b);
	CHECK_NULL(B);
	CHECK_FAIL_MSG(A == B, "A joint needs two different bodies.");
	CHECK_FAIL_MSG(!std::isfinite(p_a_groove1.x) || !std::isfinite(p_a_groove1.y) || !std::isfinite(p_a_groove2.x) || !std::isfinite(p_a_groove2.y) || !std::isfinite(p_b_anchor.x) || !std::isfinite(p_b_anchor.y), "Joint anchors must be finite.");
	// A groove without length has no direction to slide along.
	CHECK_FAIL_MSG(p_a_groove1 == p_a_groove2, "A groove needs two different ends.");
	_replace_joint(p_joint, memnew(ZunarGrooveJoint2D(p_a_groove1, p_a_groove2, p_b_anchor, A, B)));
}

void ZunarPhysicsServer2D::joint_make_damped_spring(RID p_joint, const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, RID p_body_a, RID p_body_b) {
	ZN_ZP2D_JOINT_VOID;
	ZunarBody2D *A = body_owner.get_or_null(p_body_a);
	CHECK_NULL(A);
	ZunarBody2D *B = body_owner.get_or_null(p_body_b);
	CHECK_NULL(B);
	CHECK_FAIL_MSG(A == B, "A joint needs two different bodies.");
	CHECK_FAIL_MSG(!std::isfinite(p_anchor_a.x) || !std::isfinite(p_anchor_a.y) || !std::isfinite(p_anchor_b.x) || !std::isfinite(p_anchor_b.y), "Joint anchors must be finite.");
	// The spring starts from the two anchors. Settings common to all joints come over from the old
	// joint, while the spring's own are set through damped_spring_joint_set_param().
	_replace_joint(p_joint, memnew(ZunarDampedSpringJoint2D(p_anchor_a, p_anchor_b, A, B)));
}

void ZunarPhysicsServer2D::pin_joint_set_flag(RID p_joint, PinJointFlag p_flag, bool p_enabled) {
	ZN_ZP2D_JOINT_VOID;
	// The type check is what makes the cast valid: an object of another joint class treated as a
	// pin would be undefined behaviour. The other pin and spring functions below depend on the
	// same check, so it must stay ahead of the cast.
	CHECK_FAIL(joint->get_type() != JOINT_TYPE_PIN);
	static_cast<ZunarPinJoint2D *>(joint)->set_flag(p_flag, p_enabled);
}

bool ZunarPhysicsServer2D::pin_joint_get_flag(RID p_joint, PinJointFlag p_flag) const {
	ZN_ZP2D_JOINT(false);
	// False can mean that the flag is off, that the joint is unknown, or that it is not a pin.
	CHECK_FAIL_V(joint->get_type() != JOINT_TYPE_PIN, false);
	return static_cast<const ZunarPinJoint2D *>(joint)->get_flag(p_flag);
}

void ZunarPhysicsServer2D::pin_joint_set_param(RID p_joint, PinJointParam p_param, real_t p_value) {
	ZN_ZP2D_JOINT_VOID;
	CHECK_FAIL(joint->get_type() != JOINT_TYPE_PIN);
	static_cast<ZunarPinJoint2D *>(joint)->set_pin_param(p_param, p_value);
}

real_t ZunarPhysicsServer2D::pin_joint_get_param(RID p_joint, PinJointParam p_param) const {
	ZN_ZP2D_JOINT(0);
	CHECK_FAIL_V(joint->get_type() != JOINT_TYPE_PIN, 0);
	return static_cast<const ZunarPinJoint2D *>(joint)->get_pin_param(p_param);
}

void ZunarPhysicsServer2D::damped_spring_joint_set_param(RID p_joint, DampedSpringParam p_param, real_t p_value) {
	ZN_ZP2D_JOINT_VOID;
	// Spring parameters can be set only once joint_make_damped_spring() has run on this RID;
	// before that the call is refused and the value is not remembered.
	CHECK_FAIL(joint->get_type() != JOINT_TYPE_DAMPED_SPRING);
	static_cast<ZunarDampedSpringJoint2D *>(joint)->set_spring_param(p_param, p_value);
}

real_t ZunarPhysicsServer2D::damped_spring_joint_get_param(RID p_joint, DampedSpringParam p_param) const {
	ZN_ZP2D_JOINT(0);
	CHECK_FAIL_V(joint->get_type() != JOINT_TYPE_DAMPED_SPRING, 0);
	return static_cast<const ZunarDampedSpringJoint2D *>(joint)->get_spring_param(p_param);
}

PhysicsServer2D::JointType ZunarPhysicsServer2D::joint_get_type(RID p_joint) const {
	// JOINT_TYPE_MAX answers both for an unknown RID and for a joint that has no kind yet, so this
	// result alone does not prove that the joint is missing.
	ZN_ZP2D_JOINT(JOINT_TYPE_MAX);
	return joint->get_type();
}

#undef ZN_ZP2D_JOINT
#undef ZN_ZP2D_JOINT_VOID
