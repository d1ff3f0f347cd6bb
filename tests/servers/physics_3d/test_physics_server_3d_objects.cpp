// The 3D side beyond the script interface: the dummy server and its direct states, the manager's
// hint, start-up through both managers, the query and motion-test objects, the refusal of a
// collision limit the result record cannot hold, the soft-body handler's missing overrides, and
// the record layouts that extensions write through (offsets of the native structs' members).

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "servers/physics_2d/physics_direct_space_state_2d.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_3d/physics_query_parameters_3d.h"
#include "servers/physics_3d/physics_server_3d_dummy.h"
#include "servers/physics_3d/physics_server_3d_manager.h"
#include "servers/physics_3d/physics_server_3d_rendering_server_handler.h"
#include "servers/physics_3d/physics_test_motion_3d.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"
#include "tests/servers/physics_3d/recording_physics_server_3d.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Copies the UTF-8 bytes while the temporary buffer still exists, so the result does not depend on
// the engine string.
std::string physics_3d_objects_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// Factory handed to the manager as a callable. Each call makes a new server, which the receiver
// must delete.
PhysicsServer3D *make_physics_3d_dummy_for_test() {
	return memnew(PhysicsServer3DDummy);
}

} // namespace

// Most answers are zero or identity values. The exceptions matter to callers: a shape type that is
// not 0, and direct states that exist even for an invalid body.
TEST(PhysicsServer3DObjects, TheDummyAnswersNeutrallyWithItsExceptions) {
	PhysicsServer3DDummy *server = memnew(PhysicsServer3DDummy);
	server->init();
	// Nothing is created, so the RID is invalid. It is still passed on below, and the dummy
	// returns a state for it.
	const RID body = server->body_create();
	EXPECT_FALSE(body.is_valid());
	// SHAPE_SPHERE is 2, so this is a chosen answer and not a zeroed one.
	EXPECT_EQ(server->shape_get_type(RID()), PhysicsServer3D::SHAPE_SPHERE);
	EXPECT_EQ(server->area_get_transform(RID()), Transform3D());
	EXPECT_EQ(server->soft_body_get_bounds(RID()), AABB());
	PhysicsDirectBodyState3D *state = server->body_get_direct_state(body);
	ASSERT_NE(state, nullptr);
	EXPECT_EQ(state->get_transform(), Transform3D());
	EXPECT_EQ(state->get_principal_inertia_axes(), Basis());
	EXPECT_EQ(state->get_inverse_inertia_tensor(), Basis());
	PhysicsDirectSpaceState3D *space = state->get_space_state();
	ASSERT_NE(space, nullptr);
	// The body state and the server hand out the same space state object, not one each.
	EXPECT_EQ(space, server->space_get_direct_state(RID()));
	PhysicsDirectSpaceState3D::RayResult hit;
	EXPECT_FALSE(space->intersect_ray(PhysicsDirectSpaceState3D::RayParameters(), hit));
	// The answer is the origin and not the point passed in, so a caller cannot take it for a
	// distance of zero.
	EXPECT_EQ(space->get_closest_point_to_object_volume(RID(), Vector3(1, 2, 3)), Vector3());
	server->finish();
	// After finish there is no space state any more; pointers fetched earlier must not be used
	// from here on.
	EXPECT_EQ(server->space_get_direct_state(RID()), nullptr);
	memdelete(server);
}

TEST(PhysicsServer3DObjects, StartUpRunsBothServersThroughTheManagers) {
	// As start-up: 3D first, then 2D; the configured "DEFAULT" names no engine and no default is
	// declared, so each falls back to its dummy.
	PhysicsServer3D *server_3d = PhysicsServersTestEnvironment::manager_3d->new_server("DEFAULT");
	// The fallback is tried only when the configured name gives nothing. Both attempts must yield
	// null before the dummy is requested by name.
	if (!server_3d) {
		server_3d = PhysicsServersTestEnvironment::manager_3d->new_default_server();
	}
	EXPECT_EQ(server_3d, nullptr);
	server_3d = PhysicsServersTestEnvironment::manager_3d->new_server("Dummy");
	PhysicsServer2D *server_2d = PhysicsServersTestEnvironment::manager_2d->new_server("Dummy");
	ASSERT_NE(server_3d, nullptr);
	ASSERT_NE(server_2d, nullptr);
	EXPECT_EQ(PhysicsServer3D::get_singleton(), server_3d);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), server_2d);
	// Both servers are constructed before either is initialised, and both singletons are already
	// set by then.
	server_3d->init();
	server_2d->init();
	// Within a tick each server goes through sync, flush_queries, end_sync and step in that order,
	// with 3D ahead of 2D. Four rounds show that the cycle can be repeated.
	for (int tick = 0; tick < 4; tick++) {
		server_3d->sync();
		server_3d->flush_queries();
		server_2d->sync();
		server_2d->flush_queries();
		server_3d->end_sync();
		server_3d->step(1.0f / 60.0f);
		server_2d->end_sync();
		server_2d->step(1.0f / 60.0f);
	}
	server_3d->finish();
	// Deleted as an Object, after finish. The explicit template argument converts the pointer to
	// the base class first.
	memdelete<Object>(server_3d);
	server_2d->finish();
	memdelete<Object>(server_2d);
	EXPECT_EQ(PhysicsServer3D::get_singleton(), nullptr);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), nullptr);
}

TEST(PhysicsServer3DObjects, TheManagerHintListsTheNewestNameFirst) {
	// A manager of its own, so these registrations do not enter the shared one of the test
	// environment. The hint it writes is in the shared project settings all the same.
	PhysicsServer3DManager *manager = memnew(PhysicsServer3DManager);
	manager->register_server("Dummy", static_function_callable(&make_physics_3d_dummy_for_test));
	manager->register_server("ZunarPhysics3D", static_function_callable(&make_physics_3d_dummy_for_test));
	manager->register_server("Jolt Physics", static_function_callable(&make_physics_3d_dummy_for_test));
	const PropertyInfo *info = ProjectSettings::get_singleton()->get_custom_property_info().getptr("physics/3d/physics_engine");
	ASSERT_NE(info, nullptr);
	// DEFAULT stays in front and the names follow in reverse order of registration. The expected
	// order is not alphabetical in either direction, so sorting would not pass.
	EXPECT_EQ(physics_3d_objects_text(info->hint_string), "DEFAULT,Jolt Physics,ZunarPhysics3D,Dummy");
	// Priority 0 is already enough to establish a default on a new manager.
	manager->set_default_server("ZunarPhysics3D", 0);
	PhysicsServer3D *server = manager->new_default_server();
	ASSERT_NE(server, nullptr);
	memdelete(server);
	memdelete(manager);
}

TEST(PhysicsServer3DObjects, QueryObjectsCarryTheThreeDimensionalDefaults) {
	Ref<PhysicsRayQueryParameters3D> ray;
	ray.instantiate();
	EXPECT_TRUE(ray->is_hit_back_faces_enabled());
	EXPECT_FALSE(ray->get_parameters().picking);
	// This is 2^32 - 1, a mask with all 32 bits set, so a new query includes each layer.
	EXPECT_EQ(ray->get_collision_mask(), 4294967295u);
	// A null bind shows that the canvas filter is not offered to scripts in 3D.
	EXPECT_EQ(ClassDB::get_method(PhysicsPointQueryParameters3D::get_class_static(), "set_canvas_instance_id"), nullptr);
	Ref<PhysicsShapeQueryParameters3D> shape;
	shape.instantiate();
	EXPECT_EQ(shape->get_transform(), Transform3D());
}

TEST(PhysicsServer3DObjects, MotionTestObjectsAndTheCollisionLimit) {
	Ref<PhysicsTestMotionParameters3D> parameters;
	parameters.instantiate();
	EXPECT_FLOAT_EQ(parameters->get_margin(), 0.001f);
	EXPECT_EQ(parameters->get_max_collisions(), 1);
	parameters->set_max_collisions(100);
	EXPECT_EQ(parameters->get_max_collisions(), 100) << "stored unchecked";

	Ref<PhysicsTestMotionResult3D> result;
	result.instantiate();
	EXPECT_EQ(result->get_collision_count(), 0);
	{
		// Each capture has its own block, so that the errors of one check are not counted in the
		// next.
		ErrorCapture capture;
		// The index defaults to 0, which is already out of range when the count is 0. The getter
		// reports one error and returns a zero vector.
		EXPECT_EQ(result->get_collision_point(), Vector3());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Index p_collision_index = 0 is out of bounds (result.collision_count = 0).");
	}
	// Fills the record directly, as an engine would. The getters trust this count as their upper
	// bound.
	result->get_result_ptr()->collision_count = 2;
	result->get_result_ptr()->collisions[1].normal = Vector3(0, 1, 0);
	EXPECT_EQ(result->get_collision_normal(1), Vector3(0, 1, 0));
	{
		ErrorCapture capture;
		// Index 2 is the first invalid one for a count of 2; valid indices are 0 and 1.
		EXPECT_EQ(result->get_collider_rid(2), RID());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Index p_collision_index = 2 is out of bounds (result.collision_count = 2).");
	}

	// A limit the 32-entry result cannot hold never reaches the engine.
	RecordingPhysicsServer3D *server = memnew(RecordingPhysicsServer3D);
	// One below the lower end, one above the upper end, and the value stored unchecked earlier.
	// The check takes place at the call, not in the setter.
	for (int limit : { -1, 33, 100 }) {
		SCOPED_TRACE(limit);
		parameters->set_max_collisions(limit);
		ErrorCapture capture;
		EXPECT_FALSE(server->_body_test_motion(RID::from_uint64(4), parameters.ptr(), result));
		EXPECT_EQ(capture.errors.size(), 1u);
		EXPECT_TRUE(server->take_calls().empty());
	}
	// Both ends of the range are accepted: 0 asks for no collisions and 32 fills the record. Only
	// the arrival of the call is checked, not its result.
	for (int limit : { 0, 32 }) {
		parameters->set_max_collisions(limit);
		server->_body_test_motion(RID::from_uint64(4), parameters.ptr(), result);
		EXPECT_EQ(server->take_call_names(), std::vector<std::string>{ "body_test_motion" });
	}
	memdelete(server);
}

TEST(PhysicsServer3DObjects, AHandlerWithoutOverridesReportsEachVirtualOnce) {
	PhysicsServer3DRenderingServerHandler *handler = memnew(PhysicsServer3DRenderingServerHandler);
	{
		ErrorCapture capture;
		handler->set_vertex(0, Vector3(1, 2, 3));
		handler->set_normal(0, Vector3(0, 1, 0));
		handler->set_aabb(AABB());
		// The fourth call repeats a virtual that was already reported, so it adds nothing and the
		// total stays at three.
		handler->set_vertex(1, Vector3());
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].error, "Required virtual method PhysicsServer3DRenderingServerHandler::_set_vertex must be overridden before calling.");
		EXPECT_EQ(capture.errors[1].error, "Required virtual method PhysicsServer3DRenderingServerHandler::_set_normal must be overridden before calling.");
		EXPECT_EQ(capture.errors[2].error, "Required virtual method PhysicsServer3DRenderingServerHandler::_set_aabb must be overridden before calling.");
	}
	EXPECT_NE(ClassDB::get_method(PhysicsServer3DRenderingServerHandler::get_class_static(), "set_aabb"), nullptr);
	memdelete(handler);
}

TEST(PhysicsServer3DObjects, RecordLayoutsMatchTheNativeStructs) {
	// Offsets of the members in declaration order at natural alignment (the native structs'
	// member lists): RID, ObjectID and pointers 8 bytes, int and real_t 4, vectors of 4-byte reals.
	using R2 = PhysicsDirectSpaceState2D;
	EXPECT_EQ(offsetof(R2::RayResult, position), 0u);
	EXPECT_EQ(offsetof(R2::RayResult, normal), 8u);
	EXPECT_EQ(offsetof(R2::RayResult, rid), 16u);
	EXPECT_EQ(offsetof(R2::RayResult, collider_id), 24u);
	EXPECT_EQ(offsetof(R2::RayResult, collider), 32u);
	EXPECT_EQ(offsetof(R2::RayResult, shape), 40u);
	// The last member ends at 40 + 4 = 44. The record is padded to 48 because its 8-byte members
	// require that alignment.
	EXPECT_EQ(sizeof(R2::RayResult), 48u);
	EXPECT_EQ(offsetof(R2::ShapeResult, shape), 24u);
	EXPECT_EQ(sizeof(R2::ShapeResult), 32u);
	EXPECT_EQ(offsetof(R2::ShapeRestInfo, rid), 16u);
	EXPECT_EQ(offsetof(R2::ShapeRestInfo, shape), 32u);
	EXPECT_EQ(offsetof(R2::ShapeRestInfo, linear_velocity), 36u);
	EXPECT_EQ(sizeof(R2::ShapeRestInfo), 48u);

	using M2 = PhysicsServer2D::MotionResult;
	EXPECT_EQ(offsetof(M2, collider_velocity), 32u);
	EXPECT_EQ(offsetof(M2, collision_depth), 40u);
	EXPECT_EQ(offsetof(M2, collision_local_shape), 52u);
	EXPECT_EQ(offsetof(M2, collider_id), 56u);
	EXPECT_EQ(offsetof(M2, collider), 64u);
	EXPECT_EQ(offsetof(M2, collider_shape), 72u);
	EXPECT_EQ(sizeof(M2), 80u);

	using R3 = PhysicsDirectSpaceState3D;
	EXPECT_EQ(offsetof(R3::RayResult, rid), 24u);
	EXPECT_EQ(offsetof(R3::RayResult, collider), 40u);
	EXPECT_EQ(offsetof(R3::RayResult, shape), 48u);
	// Uses the four bytes that would otherwise be padding after shape, so the record ends at 52 +
	// 4 = 56 without any.
	EXPECT_EQ(offsetof(R3::RayResult, face_index), 52u);
	EXPECT_EQ(sizeof(R3::RayResult), 56u);
	EXPECT_EQ(offsetof(R3::ShapeRestInfo, shape), 40u);
	EXPECT_EQ(offsetof(R3::ShapeRestInfo, linear_velocity), 44u);
	EXPECT_EQ(sizeof(R3::ShapeRestInfo), 56u);

	using C3 = PhysicsServer3D::MotionCollision;
	EXPECT_EQ(offsetof(C3, depth), 48u);
	EXPECT_EQ(offsetof(C3, local_shape), 52u);
	EXPECT_EQ(offsetof(C3, collider_id), 56u);
	EXPECT_EQ(offsetof(C3, collider), 64u);
	EXPECT_EQ(offsetof(C3, collider_shape), 72u);
	EXPECT_EQ(sizeof(C3), 80u);
	using M3 = PhysicsServer3D::MotionResult;
	EXPECT_EQ(offsetof(M3, collision_depth), 24u);
	EXPECT_EQ(offsetof(M3, collisions), 40u);
	// 32 collisions of 80 bytes take 2560, which puts the count at 2600. With its 4 bytes the
	// record ends at 2604 and is padded to 2608.
	EXPECT_EQ(offsetof(M3, collision_count), 40u + 32u * 80u);
	EXPECT_EQ(sizeof(M3), 2608u);
	// The size registered for extensions must equal the compiled one, since both sides use the
	// same memory.
	EXPECT_EQ(ClassDB::get_native_struct_size("PhysicsServer3DExtensionMotionResult"), sizeof(M3));
	EXPECT_EQ(ClassDB::get_native_struct_size("PhysicsServer2DExtensionMotionResult"), sizeof(M2));
}
