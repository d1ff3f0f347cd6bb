// The 2D dummy server and its direct states: the neutral answers and their exceptions, the direct
// states made by init and deleted by finish, the start-up sequence through the manager, and the
// script queries of the space state (which hit nothing here).

#include "core/object/class_db.h"
#include "servers/physics_2d/physics_query_parameters_2d.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_2d/physics_server_2d_manager.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Pins down the fixed answers of a physics server that simulates nothing, both through its C++
// interface and through the methods scripts call. The helper below packs its arguments into an
// Array and calls a method by name, which reaches the script versions of the queries instead of
// the C++ ones with result buffers. The tests share no server: each makes its own, calls init
// before using the direct states, and calls finish before deleting it.
Variant physics_2d_dummy_call(Object *p_object, const char *p_method, std::initializer_list<Variant> p_arguments) {
	Array arguments;
	for (const Variant &argument : p_arguments) {
		arguments.push_back(argument);
	}
	return p_object->callv(p_method, arguments);
}

} // namespace

TEST(PhysicsServer2DDummyTest, AnswersAreNeutralExceptTheListedOnes) {
	PhysicsServer2DDummy *server = memnew(PhysicsServer2DDummy);
	EXPECT_EQ(server->space_get_direct_state(RID()), nullptr) << "no direct state before init";
	EXPECT_EQ(server->body_get_direct_state(RID()), nullptr);
	server->init();

	// The invalid RID is kept and passed to the body calls below, so they also show that an
	// invalid body still gets an answer.
	const RID body = server->body_create();
	EXPECT_FALSE(body.is_valid());
	EXPECT_FALSE(server->space_create().is_valid());
	EXPECT_EQ(server->shape_get_type(RID()), PhysicsServer2D::SHAPE_CIRCLE);
	// An id the server has not handed out gives the same enumerator as the invalid RID: the answer
	// does not depend on the argument.
	EXPECT_EQ(server->shape_get_type(RID::from_uint64(99)), PhysicsServer2D::SHAPE_CIRCLE);
	// Spelled out as x axis (1, 0), y axis (0, 1) and origin (0, 0): the identity, where six zeros
	// would collapse every point to the origin.
	EXPECT_EQ(server->area_get_transform(RID()), Transform2D(1, 0, 0, 1, 0, 0));
	EXPECT_EQ(server->area_get_shape_transform(RID(), 0), Transform2D(1, 0, 0, 1, 0, 0));
	EXPECT_EQ(server->body_get_shape_transform(RID(), 0), Transform2D(1, 0, 0, 1, 0, 0));
	EXPECT_EQ(server->body_get_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM).get_type(), Variant::NIL);
	EXPECT_EQ(server->body_get_collision_layer(body), 0u);
	EXPECT_EQ(server->space_get_param(RID(), PhysicsServer2D::SPACE_PARAM_SOLVER_ITERATIONS), 0.0f);
	EXPECT_EQ(server->get_process_info(PhysicsServer2D::INFO_ACTIVE_OBJECTS), 0);
	EXPECT_FALSE(server->is_flushing_queries());
	EXPECT_TRUE(server->space_get_contacts(RID()).is_empty());
	int points = -1;
	EXPECT_FALSE(server->shape_collide(RID(), Transform2D(), Vector2(), RID(), Transform2D(), Vector2(), nullptr, 0, points));

	PhysicsDirectBodyState2D *body_state = server->body_get_direct_state(body);
	ASSERT_NE(body_state, nullptr);
	EXPECT_EQ(server->body_get_direct_state(RID::from_uint64(5)), body_state) << "one state for every body";
	EXPECT_TRUE(body_state->is_class("PhysicsDirectBodyState2DDummy"));
	EXPECT_EQ(body_state->get_transform(), Transform2D());
	PhysicsDirectSpaceState2D *space_state = server->space_get_direct_state(RID());
	ASSERT_NE(space_state, nullptr);
	EXPECT_EQ(body_state->get_space_state(), space_state);

	PhysicsDirectSpaceState2D::RayParameters ray;
	PhysicsDirectSpaceState2D::RayResult hit;
	EXPECT_FALSE(space_state->intersect_ray(ray, hit));
	PhysicsDirectSpaceState2D::ShapeResult results[4];
	EXPECT_EQ(space_state->intersect_point(PhysicsDirectSpaceState2D::PointParameters(), results, 4), 0);

	// The direct states go away here, so body_state and space_state must not be used from now on;
	// the server itself lives until memdelete and can still be asked.
	server->finish();
	EXPECT_EQ(server->body_get_direct_state(body), nullptr);
	memdelete(server);
}

TEST(PhysicsServer2DDummyTest, StartUpCreatesInitialisesTicksFinishesAndDeletesThroughTheManager) {
	PhysicsServer2DManager *manager = PhysicsServersTestEnvironment::manager_2d;
	PhysicsServer2D *server = manager->new_server("Dummy");
	ASSERT_NE(server, nullptr);
	EXPECT_TRUE(server->is_class("PhysicsServer2DDummy"));
	EXPECT_EQ(PhysicsServer2D::get_singleton(), server);
	server->init();
	for (int tick = 0; tick < 3; tick++) {
		server->sync();
		server->flush_queries();
		server->end_sync();
		server->step(1.0f / 60.0f);
	}
	server->finish();
	// The explicit Object argument deletes through the base class, so the clean-up that clears the
	// singleton has to be reached through the virtual destructor.
	memdelete<Object>(server);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), nullptr);
}

TEST(PhysicsServer2DDummyTest, ScriptQueriesOfTheSpaceStateReturnEmptyTypedValues) {
	PhysicsServer2DDummy *server = memnew(PhysicsServer2DDummy);
	server->init();
	Object *space_state = server->space_get_direct_state(RID());
	// All 32 mask bits are set and nothing is excluded, so the empty result cannot come from
	// filtering.
	Ref<PhysicsRayQueryParameters2D> ray = PhysicsRayQueryParameters2D::create(Vector2(), Vector2(10, 0), UINT32_MAX, TypedArray<RID>());
	Ref<PhysicsPointQueryParameters2D> point;
	point.instantiate();
	Ref<PhysicsShapeQueryParameters2D> shape;
	shape.instantiate();

	const Variant ray_value = physics_2d_dummy_call(space_state, "intersect_ray", { ray });
	// The type is checked on the Variant first, because a nil Variant would also convert to an
	// empty Dictionary and pass the next check.
	EXPECT_EQ(ray_value.get_type(), Variant::DICTIONARY);
	EXPECT_TRUE(ray_value.operator Dictionary().is_empty());

	const Array points = physics_2d_dummy_call(space_state, "intersect_point", { point });
	EXPECT_EQ(points.size(), 0);
	// An empty array still carries its element type; an untyped one would report NIL here.
	EXPECT_EQ(points.get_typed_builtin(), Variant::DICTIONARY);
	const Array contacts = physics_2d_dummy_call(space_state, "collide_shape", { shape });
	EXPECT_EQ(contacts.get_typed_builtin(), Variant::VECTOR2);
	const Variant fractions = physics_2d_dummy_call(space_state, "cast_motion", { shape });
	EXPECT_EQ(fractions.get_type(), Variant::PACKED_FLOAT32_ARRAY);

	// A null query object is reported by its name and gives the empty value.
	{
		// Each capture has its own block, so its count covers a single call and index 0 is that
		// call's report.
		ErrorCapture capture;
		const Array shapes = physics_2d_dummy_call(space_state, "intersect_shape", { Variant() });
		EXPECT_EQ(shapes.get_typed_builtin(), Variant::DICTIONARY);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Required object \"rp_shape_query\" is null.");
	}
	{
		ErrorCapture capture;
		physics_2d_dummy_call(space_state, "intersect_ray", { Variant() });
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Required object \"rp_ray_query\" is null.");
	}
	server->finish();
	memdelete(server);
}
