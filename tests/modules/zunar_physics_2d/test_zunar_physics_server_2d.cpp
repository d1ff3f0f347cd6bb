// The built-in 2D physics server: registration as the default engine, the shape data forms and
// their refusals, the pairwise shape test and its contact collector, space parameters, the life
// cycle (stepping outside init/finish is reported) and freeing.

#include "modules/zunar_physics_2d/register_types.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/config/project_settings.h"
#include "core/object/callable_method_pointer.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "servers/physics_2d/physics_server_2d_wrap_mt.h"

#include "tests/error_capture.h"
#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A server made the way the creation routine makes it, without the wrapper, deleted at scope end.
struct ZunarServerFixtureDeleter {
	// Shuts the server down before deleting it, the reverse of zunar_server_make, which allocates
	// with memnew and then calls init. A plain delete would not match memnew, so the holder needs
	// this deleter. unique_ptr does not run its deleter on a null pointer, so p_server needs no
	// check here.
	void operator()(ZunarPhysicsServer2D *p_server) const {
		p_server->finish();
		memdelete(p_server);
	}
};
using ZunarServerHolder = std::unique_ptr<ZunarPhysicsServer2D, ZunarServerFixtureDeleter>;

// Gives back a server that is already initialised, so a test can step it at once and the deleter's
// finish has a matching init. Shapes and spaces are still the test's own to free before the holder
// goes out of scope. With p_using_threads true the server restricts when a space's direct state
// may be read.
ZunarServerHolder zunar_server_make(bool p_using_threads = false) {
	ZunarServerHolder server(memnew(ZunarPhysicsServer2D(p_using_threads)));
	server->init();
	return server;
}

// Builds the two-element arrays that shape_set_data takes: (normal, distance) for a world boundary
// and [height, radius] for a capsule.
Array zunar_server_array(const Variant &p_first, const Variant &p_second) {
	Array arr;
	arr.push_back(p_first);
	arr.push_back(p_second);
	return arr;
}

} // namespace

// Walks the module through its initialisation levels, then follows the registered engine from the
// manager through the wrapper to the inner server. The order matters: the manager is a singleton,
// so the check that the engine is still absent has to come before the servers level registers it.
TEST(ZunarPhysicsServer2DTest, TheModuleRegistersTheDefaultEngineAtTheServersLevelOnly) {
	PhysicsServer2DManager *manager = PhysicsServer2DManager::get_singleton();
	ASSERT_NE(manager, nullptr);
	initialize_zunar_physics_2d_module(MODULE_INITIALIZATION_LEVEL_CORE);
	initialize_zunar_physics_2d_module(MODULE_INITIALIZATION_LEVEL_SCENE);
	// An id of -1 means no engine of that name. This needs a process in which nothing has
	// initialised the module at the servers level yet.
	EXPECT_EQ(manager->find_server_id("ZunarPhysics2D"), -1);

	initialize_zunar_physics_2d_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	ASSERT_NE(manager->find_server_id("ZunarPhysics2D"), -1);

	// "DEFAULT" names no engine; the default is this one, wrapped; "Dummy" still gives the dummy.
	EXPECT_EQ(manager->new_server("DEFAULT"), nullptr);
	// The caller owns the returned server and has to pair init with finish before memdelete, as
	// done below.
	PhysicsServer2D *server = manager->new_default_server();
	ASSERT_NE(server, nullptr);
	PhysicsServer2DWrapMT *wrapper = Object::down_cast<PhysicsServer2DWrapMT>(server);
	ASSERT_NE(wrapper, nullptr);
	// down_cast gives null for an object of another class, so this proves the type of the wrapped
	// engine and not just that one exists.
	EXPECT_NE(Object::down_cast<ZunarPhysicsServer2D>(wrapper->get_wrapped_server()), nullptr);
	// The singleton is the inner server, not the wrapper that the manager handed out.
	EXPECT_EQ(ZunarPhysicsServer2D::get_singleton(), wrapper->get_wrapped_server());

	// Through the wrapper, a shape made and read back.
	server->init();
	const RID circle = server->circle_shape_create();
	server->shape_set_data(circle, 2.5);
	EXPECT_EQ(server->shape_get_type(circle), PhysicsServer2D::SHAPE_CIRCLE);
	EXPECT_EQ(double(server->shape_get_data(circle)), 2.5);
	server->free_rid(circle);
	server->finish();
	memdelete(server);
	EXPECT_EQ(ZunarPhysicsServer2D::get_singleton(), nullptr) << "the destructor clears the singleton";

	// Made only after the first server is gone. It is never initialised, so it is deleted without
	// finish.
	PhysicsServer2D *dummy = manager->new_server("Dummy");
	ASSERT_NE(dummy, nullptr);
	EXPECT_EQ(Object::down_cast<ZunarPhysicsServer2D>(dummy), nullptr);
	memdelete(dummy);
}

// Creates each kind of shape from a table, checks that its data cannot be read before it is set,
// then sets the data and compares what comes back. A new data form only needs another row.
TEST(ZunarPhysicsServer2DTest, ShapeDataFormsRoundTrip) {
	ZunarServerHolder server = zunar_server_make();
	PackedVector2Array square;
	square.push_back(Vector2(0, 0));
	square.push_back(Vector2(1, 0));
	square.push_back(Vector2(1, 1));
	square.push_back(Vector2(0, 1));
	PackedVector2Array segments;
	segments.push_back(Vector2(0, 0));
	segments.push_back(Vector2(1, 0));
	segments.push_back(Vector2(1, 0));
	segments.push_back(Vector2(1, 1));
	Dictionary ray;
	ray["length"] = 3.0;
	ray["slide_on_slope"] = true;

	struct Row {
		// A pointer to the creating member function, so one loop can drive all the shape kinds.
		RID (ZunarPhysicsServer2D::*create)();
		PhysicsServer2D::ShapeType type;
		Variant data;
		// Kept apart from data because the form read back may differ: a circle set with the
		// integer 3 answers 3.0, and a capsule set with Vector2(10, 40) answers Vector2(40, 10).
		Variant expected;
	};
	const Row rows[] = {
		{ &ZunarPhysicsServer2D::world_boundary_shape_create, PhysicsServer2D::SHAPE_WORLD_BOUNDARY, zunar_server_array(Vector2(0, -1), 4.0), zunar_server_array(Vector2(0, -1), 4.0) },
		{ &ZunarPhysicsServer2D::separation_ray_shape_create, PhysicsServer2D::SHAPE_SEPARATION_RAY, ray, ray },
		{ &ZunarPhysicsServer2D::segment_shape_create, PhysicsServer2D::SHAPE_SEGMENT, Rect2(1, 2, 1, 5), Rect2(1, 2, 1, 5) },
		{ &ZunarPhysicsServer2D::circle_shape_create, PhysicsServer2D::SHAPE_CIRCLE, 3, 3.0 },
		{ &ZunarPhysicsServer2D::rectangle_shape_create, PhysicsServer2D::SHAPE_RECTANGLE, Vector2(2, 3), Vector2(2, 3) },
		// Set as (radius, height), given back as (height, radius); the array form is [height, radius].
		{ &ZunarPhysicsServer2D::capsule_shape_create, PhysicsServer2D::SHAPE_CAPSULE, Vector2(10, 40), Vector2(40, 10) },
		{ &ZunarPhysicsServer2D::capsule_shape_create, PhysicsServer2D::SHAPE_CAPSULE, zunar_server_array(40, 10), Vector2(40, 10) },
		{ &ZunarPhysicsServer2D::convex_polygon_shape_create, PhysicsServer2D::SHAPE_CONVEX_POLYGON, square, square },
		{ &ZunarPhysicsServer2D::concave_polygon_shape_create, PhysicsServer2D::SHAPE_CONCAVE_POLYGON, segments, segments },
	};
	for (const Row &row : rows) {
		// unique_ptr has no ->* operator, so the raw pointer is taken first.
		const RID shape = (server.get()->*row.create)();
		ASSERT_TRUE(shape.is_valid());
		EXPECT_EQ(server->shape_get_type(shape), row.type);
		{
			ErrorCapture capture;
			EXPECT_EQ(server->shape_get_data(shape).get_type(), Variant::NIL) << "not configured yet";
			// Fatal on purpose: the next line indexes the first error, which must exist.
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].error, "Condition \"!shape->is_configured()\" is true. Returning: Variant()");
		}
		server->shape_set_data(shape, row.data);
		EXPECT_EQ(server->shape_get_data(shape), row.expected) << "shape type " << int(row.type);
		// The server's shape object knows the RID it was created under.
		EXPECT_EQ(server->get_shape(shape)->get_self(), shape);
		server->free_rid(shape);
	}
}

TEST(ZunarPhysicsServer2DTest, ShapeBoundsFollowTheData) {
	ZunarServerHolder server = zunar_server_make();
	const RID segment = server->segment_shape_create();
	// The Rect2 is only a carrier for two endpoints: position is the first, (1, 2), and size is
	// the second, (1, 5), not an extent. The bounds below are therefore 5 - 2 = 3 high and 1 - 1 =
	// 0 wide before the minimum applies.
	server->shape_set_data(segment, Rect2(1, 2, 1, 5));
	// A vertical segment: its zero width becomes 0.001.
	EXPECT_EQ(server->get_shape(segment)->get_aabb(), Rect2(1, 2, 0.001f, 3));
	const RID capsule = server->capsule_shape_create();
	// Radius 10 and total height 40 with the round ends included, centred on the origin: x runs
	// from -10 to 10 and y from -20 to 20.
	server->shape_set_data(capsule, Vector2(10, 40));
	EXPECT_EQ(server->get_shape(capsule)->get_aabb(), Rect2(-10, -20, 20, 40));
	server->free_rid(segment);
	server->free_rid(capsule);
}

// Sets good data, then bad data, and checks that a refusal reports an error and leaves both the
// data and the bounds as they were. A setter that wrote a field before validating all of its input
// would fail here.
TEST(ZunarPhysicsServer2DTest, MalformedShapeDataIsRefusedAndTheGeometryKept) {
	ZunarServerHolder server = zunar_server_make();
	struct Row {
		RID (ZunarPhysicsServer2D::*create)();
		Variant good;
		Variant bad;
		const char *error; // empty: any report will do
	};
	// Three points cannot be split into segments of two: 3 % 2 is 1.
	PackedVector2Array odd;
	odd.push_back(Vector2());
	odd.push_back(Vector2(1, 0));
	odd.push_back(Vector2(1, 1));
	PackedFloat32Array floats;
	floats.push_back(0);
	floats.push_back(0);
	floats.push_back(1);
	floats.push_back(1);
	PackedVector2Array square;
	square.push_back(Vector2(0, 0));
	square.push_back(Vector2(1, 0));
	square.push_back(Vector2(1, 1));
	const Row rows[] = {
		{ &ZunarPhysicsServer2D::circle_shape_create, 1.0, Vector2(1, 1), "Condition \"!shape_data_is_number(p_data)\" is true." },
		{ &ZunarPhysicsServer2D::circle_shape_create, 1.0, -2.0, "" },
		{ &ZunarPhysicsServer2D::circle_shape_create, 1.0, double(NAN), "" },
		{ &ZunarPhysicsServer2D::rectangle_shape_create, Vector2(1, 1), 3.0, "Condition \"p_data.get_type() != Variant::VECTOR2\" is true." },
		{ &ZunarPhysicsServer2D::rectangle_shape_create, Vector2(1, 1), Vector2(-1, 1), "" },
		{ &ZunarPhysicsServer2D::segment_shape_create, Rect2(0, 0, 1, 1), Vector2(), "Condition \"p_data.get_type() != Variant::RECT2\" is true." },
		{ &ZunarPhysicsServer2D::capsule_shape_create, Vector2(1, 4), zunar_server_array(1, 2).duplicate(), "" },
		{ &ZunarPhysicsServer2D::world_boundary_shape_create, zunar_server_array(Vector2(0, 1), 0), Array(), "Condition \"arr.size() != 2\" is true." },
		{ &ZunarPhysicsServer2D::convex_polygon_shape_create, square, PackedVector2Array(), "Condition \"arr.is_empty()\" is true." },
		{ &ZunarPhysicsServer2D::concave_polygon_shape_create, PackedVector2Array(), odd, "Condition \"len % 2\" is true." },
		// Four-float concave data would hide its segments from the broad phase.
		{ &ZunarPhysicsServer2D::concave_polygon_shape_create, PackedVector2Array(), floats, "" },
	};
	for (const Row &row : rows) {
		const RID shape = (server.get()->*row.create)();
		server->shape_set_data(shape, row.good);
		// Data and bounds are compared separately, since a refused call could leave one of them
		// changed and the other not. For the concave rows the good data is an empty array, which
		// that shape accepts while the convex polygon refuses it.
		const Variant before = server->shape_get_data(shape);
		const Rect2 aabb_before = server->get_shape(shape)->get_aabb();
		{
			ErrorCapture capture;
			server->shape_set_data(shape, row.bad);
			// Only the capsule row matches: the world boundary's bad value is also an array, but
			// an empty one. The match skips the comparisons after this block, so the shape has to
			// be freed here.
			if (row.bad.get_type() == Variant::ARRAY && Array(row.bad).size() == 2) {
				// A capsule array of two numbers is a valid form: the row only checks it is taken.
				EXPECT_TRUE(capture.errors.empty());
				server->free_rid(shape);
				continue;
			}
			// Stops the test if nothing was reported, because the exact text is then read from the
			// first error.
			ASSERT_FALSE(capture.errors.empty()) << "refused: " << int(server->shape_get_type(shape));
			if (row.error[0]) {
				EXPECT_EQ(capture.errors[0].error, row.error);
			}
		}
		EXPECT_EQ(server->shape_get_data(shape), before);
		EXPECT_EQ(server->get_shape(shape)->get_aabb(), aabb_before);
		server->free_rid(shape);
	}
}

// Uses a RID whose shape has been freed. Each getter has to report and still return a harmless
// value: SHAPE_CUSTOM for the type and 0 for the bias.
TEST(ZunarPhysicsServer2DTest, UnknownShapesAreReportedWithNeutralAnswers) {
	ZunarServerHolder server = zunar_server_make();
	const RID shape = server->circle_shape_create();
	server->free_rid(shape);
	ErrorCapture capture;
	EXPECT_EQ(server->shape_get_type(shape), PhysicsServer2D::SHAPE_CUSTOM);
	EXPECT_EQ(server->shape_get_custom_solver_bias(shape), 0);
	server->shape_set_data(shape, 1.0);
	ASSERT_EQ(capture.errors.size(), 3u);
	for (const CapturedError &error : capture.errors) {
		EXPECT_EQ(error.error, "Parameter \"shape\" is null.");
	}
	// Drops the three errors above so that the count and indexes below start again from zero.
	capture.errors.clear();
	// A second free of the same RID and a free of the empty RID give the same report.
	server->free_rid(shape);
	server->free_rid(RID());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Invalid ID.");
	EXPECT_EQ(capture.errors[1].message, "Invalid ID.");
}

TEST(ZunarPhysicsServer2DTest, CustomSolverBiasIsStored) {
	ZunarServerHolder server = zunar_server_make();
	const RID shape = server->rectangle_shape_create();
	// 0.25 is exact in binary, so the comparison below can ask for equality.
	server->shape_set_custom_solver_bias(shape, 0.25f);
	EXPECT_EQ(server->shape_get_custom_solver_bias(shape), 0.25f);
	server->free_rid(shape);
}

TEST(ZunarPhysicsServer2DTest, ShapeCollideAnswersAndCollectsPairs) {
	ZunarServerHolder server = zunar_server_make();
	const RID a = server->circle_shape_create();
	const RID b = server->circle_shape_create();
	server->shape_set_data(a, 1.0);
	server->shape_set_data(b, 1.0);
	// Room for two pairs: each contact takes two entries, the point on A followed by the point on
	// B.
	Vector2 results[4];
	// A marker that no real count can equal, so an untouched count can be told from one set to 0.
	int count = -7;
	// Centres 1.5 apart: overlapping by 0.5.
	EXPECT_TRUE(server->shape_collide(a, Transform2D(), Vector2(), b, Transform2D(0, Vector2(1.5f, 0)), Vector2(), results, 0, count));
	EXPECT_EQ(count, -7) << "capacity 0 leaves the count alone";
	EXPECT_TRUE(server->shape_collide(a, Transform2D(), Vector2(), b, Transform2D(0, Vector2(1.5f, 0)), Vector2(), results, 1, count));
	EXPECT_EQ(count, 1);
	// The deepest points: A's rightmost (1, 0), B's leftmost (0.5, 0).
	EXPECT_NEAR(results[0].x, 1.0, 1e-5);
	// The two stored points are 1.0 - 0.5 = 0.5 apart, which is the overlap 1 + 1 - 1.5.
	EXPECT_NEAR(results[1].x, 0.5, 1e-5);
	// The centres are 2.5 apart and the radii add up to 2, so 0.5 of clear space remains. The
	// motion of 1 in the next call brings the centres within 1.5 and closes it.
	EXPECT_FALSE(server->shape_collide(a, Transform2D(), Vector2(), b, Transform2D(0, Vector2(2.5f, 0)), Vector2(), results, 1, count));
	// A motion carries A into B.
	EXPECT_TRUE(server->shape_collide(a, Transform2D(), Vector2(1, 0), b, Transform2D(0, Vector2(2.5f, 0)), Vector2(), results, 0, count));
	{
		ErrorCapture capture;
		EXPECT_FALSE(server->shape_collide(a, Transform2D(), Vector2(), b, Transform2D(), Vector2(), results, -1, count));
		EXPECT_EQ(capture.errors.size(), 1u) << "a negative capacity is refused";
	}
	server->free_rid(a);
	server->free_rid(b);
}

// Calls the collector directly with hand-made pairs, without shapes, so each depth is known. The
// depth is the distance between the two points, compared as a square. Pair i is stored at
// results[2 * i] and results[2 * i + 1].
TEST(ZunarPhysicsServer2DTest, TheCollectorKeepsTheDeepestPairsAndHonoursTheDirection) {
	Vector2 results[4];
	ZunarPhysicsServer2D::ContactCollection cc;
	// With two slots, the third and fourth pairs have to compete with those already stored.
	cc.capacity = 2;
	cc.results = results;
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(0, 2), Vector2(0, 0), &cc); // depth² 4
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(0, 1), Vector2(0, 0), &cc); // depth² 1
	EXPECT_EQ(cc.count, 2);
	// Shallower than every stored pair: dropped.
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(0, 0.5f), Vector2(0, 0), &cc);
	// accepted counts pairs that were stored, including replacements, so it can exceed count. The
	// dropped pair, of squared depth 0.25, leaves it at 2.
	EXPECT_EQ(cc.accepted, 2);
	EXPECT_EQ(results[2], Vector2(0, 1));
	// Deeper than the shallowest stored pair: replaces it.
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(0, 3), Vector2(0, 0), &cc);
	EXPECT_EQ(cc.accepted, 3);
	// Squared depth 9 beats the shallowest stored value, 1, in the second slot. The pair of
	// squared depth 4 in the first slot is left alone.
	EXPECT_EQ(results[2], Vector2(0, 3));
	EXPECT_EQ(results[0], Vector2(0, 2));

	// Shares the results buffer with cc. Its own count starts at 0, so the old contents are
	// overwritten and not read as pairs.
	ZunarPhysicsServer2D::ContactCollection dir;
	dir.capacity = 2;
	dir.results = results;
	dir.valid_direction = Vector2(0, 1);
	// A depth this large stands for no limit, and a pair dropped for its direction is then not
	// counted as rejected.
	dir.valid_depth = 1e21f;
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(1, 0), Vector2(0, 0), &dir); // sideways
	EXPECT_EQ(dir.count, 0);
	EXPECT_EQ(dir.rejected_by_direction, 0) << "no limit: dropped without counting";
	// With a real limit both kinds of refusal are counted: the sideways pair, and the pair that
	// points the right way but is 3 deep against a limit of 2. The last pair, 1 deep, passes both
	// tests.
	dir.valid_depth = 2;
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(1, 0), Vector2(0, 0), &dir);
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(0, 3), Vector2(0, 0), &dir); // too far
	EXPECT_EQ(dir.rejected_by_direction, 2);
	ZunarPhysicsServer2D::collect_contact_pair(Vector2(0, 1), Vector2(0, 0), &dir);
	EXPECT_EQ(dir.count, 1);
}

TEST(ZunarPhysicsServer2DTest, SpaceParametersStartFromTheSettingsDefaults) {
	ZunarServerHolder server = zunar_server_make();
	const RID space = server->space_create();
	struct Row {
		PhysicsServer2D::SpaceParameter param;
		float value;
	};
	const Row defaults[] = {
		{ PhysicsServer2D::SPACE_PARAM_CONTACT_RECYCLE_RADIUS, 1.0f },
		{ PhysicsServer2D::SPACE_PARAM_CONTACT_MAX_SEPARATION, 1.5f },
		{ PhysicsServer2D::SPACE_PARAM_CONTACT_MAX_ALLOWED_PENETRATION, 0.3f },
		{ PhysicsServer2D::SPACE_PARAM_CONTACT_DEFAULT_BIAS, 0.8f },
		{ PhysicsServer2D::SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD, 2.0f },
		{ PhysicsServer2D::SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD, float(8 * 3.14159265358979 / 180) },
		{ PhysicsServer2D::SPACE_PARAM_BODY_TIME_TO_SLEEP, 0.5f },
		{ PhysicsServer2D::SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS, 0.2f },
		{ PhysicsServer2D::SPACE_PARAM_SOLVER_ITERATIONS, 16.0f },
	};
	// Each default is read just before its own parameter is overwritten, so a write that spilled
	// into a later parameter would show up as a wrong default there.
	for (const Row &row : defaults) {
		EXPECT_FLOAT_EQ(server->space_get_param(space, row.param), row.value) << int(row.param);
		server->space_set_param(space, row.param, 7.9f);
	}
	// The iteration count is kept as a whole number, so 7.9 reads back as 7, while the time to
	// sleep keeps its fraction.
	EXPECT_EQ(server->space_get_param(space, PhysicsServer2D::SPACE_PARAM_SOLVER_ITERATIONS), 7.0f) << "truncated";
	EXPECT_FLOAT_EQ(server->space_get_param(space, PhysicsServer2D::SPACE_PARAM_BODY_TIME_TO_SLEEP), 7.9f);
	server->space_set_param(space, PhysicsServer2D::SpaceParameter(9), 3);
	// The value passed for an unknown parameter is not kept: reading it gives 0, not 3.
	EXPECT_EQ(server->space_get_param(space, PhysicsServer2D::SpaceParameter(9)), 0);

	EXPECT_FALSE(server->space_is_active(space)) << "a new space waits for space_set_active";
	server->space_set_active(space, true);
	EXPECT_TRUE(server->space_is_active(space));
	server->space_set_active(space, false);
	EXPECT_FALSE(server->space_is_active(space));

	// The argument sizes the contact buffer at once, so ten entries exist while the count of
	// contacts in use is still 0.
	server->space_set_debug_contacts(space, 10);
	EXPECT_EQ(server->space_get_contacts(space).size(), 10);
	EXPECT_EQ(server->space_get_contact_count(space), 0);
	server->free_rid(space);
	ErrorCapture capture;
	EXPECT_FALSE(server->space_is_active(space));
	EXPECT_EQ(capture.last_error(), "Parameter \"space\" is null.");
}

TEST(ZunarPhysicsServer2DTest, SteppingOutsideInitAndFinishIsReported) {
	// Not made through the holder, because that would call init straight away and this test has to
	// step before it. The test therefore calls finish and memdelete itself.
	ZunarPhysicsServer2D *server = memnew(ZunarPhysicsServer2D(false));
	const RID space = server->space_create();
	server->space_set_active(space, true);
	{
		ErrorCapture capture;
		server->step(0.016f);
		EXPECT_EQ(capture.errors.size(), 1u) << "before init";
	}
	server->init();
	server->step(0.016f);
	EXPECT_EQ(server->get_process_info(PhysicsServer2D::INFO_ISLAND_COUNT), 0);
	// An unknown kind of information answers 0, the same as a server with nothing to simulate.
	EXPECT_EQ(server->get_process_info(PhysicsServer2D::ProcessInfo(7)), 0);
	server->finish();
	{
		ErrorCapture capture;
		server->step(0.016f);
		EXPECT_EQ(capture.errors.size(), 1u) << "after finish";
	}
	{
		// Switched off, the server does not step at all.
		ErrorCapture capture;
		// The active switch is tested before the initialised state: the server is still finished
		// here, yet the step reports nothing.
		server->set_active(false);
		server->step(0.016f);
		EXPECT_TRUE(capture.errors.empty());
	}
	// Freeing still works after finish, and it has to come before the server itself is deleted.
	server->free_rid(space);
	memdelete(server);
}

// A server made for threads hands out a space's direct state only between sync and end_sync.
// Outside that window the call reports an error and returns null.
TEST(ZunarPhysicsServer2DTest, TheSpaceStateIsRefusedOutsideTheSyncWhenThreaded) {
	ZunarServerHolder server = zunar_server_make(true);
	const RID space = server->space_create();
	{
		ErrorCapture capture;
		EXPECT_EQ(server->space_get_direct_state(space), nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Space state is inaccessible right now, wait for iteration or physics process notification.");
	}
	server->sync();
	{
		ErrorCapture capture;
		server->space_get_direct_state(space);
		EXPECT_TRUE(capture.errors.empty()) << "allowed between sync and end_sync";
	}
	server->end_sync();
	server->free_rid(space);
}

TEST(ZunarPhysicsServer2DTest, FlushingRunsOnlyWhileActive) {
	ZunarServerHolder server = zunar_server_make();
	// Read before and after a whole sync, flush and end_sync round: the flushing flag must not
	// stay set once the flush has returned.
	EXPECT_FALSE(server->is_flushing_queries());
	server->sync();
	server->flush_queries();
	server->end_sync();
	EXPECT_FALSE(server->is_flushing_queries());
}

namespace {

// Monitor events of the column areas (the flush may run on the pump task).
std::atomic<int> zunar_server_column_entered(0);
// Atomic for the same reason as the counter above, and shared by both pile tests, so each run has
// to reset them.
std::atomic<int> zunar_server_column_left(0);

// Any status other than AREA_BODY_ADDED counts as leaving. The conditional yields a reference to
// one of the two counters, and the increment applies to that one.
void zunar_server_column_monitor(int p_status, RID, ObjectID, int, int) {
	(p_status == PhysicsServer2D::AREA_BODY_ADDED ? zunar_server_column_entered : zunar_server_column_left)++;
}

// The server as start-up makes it (wrapped, on the calling thread or on its own pump task): three
// columns of five boxes, each dropped from one unit above its resting place, settle and sleep. An
// area around each column sees its five boxes enter and none leave.
void zunar_server_pile_behind_the_wrapper(bool p_separate_thread) {
	// Must be set before the server is created, since that is where the choice of thread is made.
	// It is put back right after, so that servers made later in the process do not inherit it.
	ProjectSettings::get_singleton()->set_setting("physics/2d/run_on_separate_thread", p_separate_thread);
	PhysicsServer2D *server = create_zunar_physics_2d_server();
	ProjectSettings::get_singleton()->set_setting("physics/2d/run_on_separate_thread", false);
	ASSERT_NE(Object::down_cast<PhysicsServer2DWrapMT>(server), nullptr);
	server->init();
	const RID space = server->space_create();
	server->space_set_active(space, true);
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, 980.0);
	server->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
	const RID floor_shape = server->rectangle_shape_create();
	server->shape_set_data(floor_shape, Vector2(500, 10));
	const RID floor = server->body_create();
	server->body_set_mode(floor, PhysicsServer2D::BODY_MODE_STATIC);
	server->body_add_shape(floor, floor_shape, Transform2D(), false);
	// Half height 10 around y = 10 puts the floor's top at y = 0, so box heights can be read as
	// distances from it.
	server->body_set_state(floor, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(0, 10)));
	server->body_set_space(floor, space);
	const RID box_shape = server->rectangle_shape_create();
	server->shape_set_data(box_shape, Vector2(8, 8));
	std::vector<RID> boxes;
	for (int column = 0; column < 3; column++) {
		for (int row = 0; row < 5; row++) {
			const RID box = server->body_create();
			server->body_add_shape(box, box_shape, Transform2D(), false);
			// A box is 16 high and the rows are 17 apart, which leaves a gap of 1 between boxes
			// and 0.5 under the lowest. Row r therefore starts 0.5 + r above its resting centre:
			// row 4 at -76.5 comes to rest near -72.
			server->body_set_state(box, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(column * 40.0f, -8.5f - row * 17.0f)));
			server->body_set_space(box, space);
			boxes.push_back(box);
		}
	}
	// Cleared before the areas join the space, so that no event of this run is lost and none of an
	// earlier run is counted.
	zunar_server_column_entered = 0;
	zunar_server_column_left = 0;
	const RID column_shape = server->rectangle_shape_create();
	// Centred at y = -45, each area spans -89 to -1. That covers the boxes from the start (top at
	// -84.5) to rest and stays clear of the floor at 0, which would otherwise count as a sixth
	// body. Its half width of 15 does not reach the next column, whose boxes begin 32 away.
	server->shape_set_data(column_shape, Vector2(15, 44));
	std::vector<RID> columns;
	for (int column = 0; column < 3; column++) {
		const RID area = server->area_create();
		server->area_add_shape(area, column_shape, Transform2D(), false);
		server->area_set_transform(area, Transform2D(0, Vector2(column * 40.0f, -45.0f)));
		server->area_set_monitor_callback(area, static_function_callable(&zunar_server_column_monitor));
		server->area_set_space(area, space);
		columns.push_back(area);
	}
	// 900 ticks of 1/60 second are 15 seconds, ample for the piles to settle and pass the time to
	// sleep. Queries are flushed between sync and end_sync, before the tick's step.
	for (int tick = 0; tick < 900; tick++) {
		server->sync();
		server->flush_queries();
		server->end_sync();
		server->step(1.0f / 60.0f);
	}
	for (size_t i = 0; i < boxes.size(); i++) {
		const Transform2D xform = server->body_get_state(boxes[i], PhysicsServer2D::BODY_STATE_TRANSFORM);
		// Resting on each other: row r's centre at -8 - 16 r, within the allowed penetration.
		EXPECT_NEAR(xform.get_origin().y, -8.0f - 16.0f * float(i % 5), 2.0f) << i;
		// Boxes were added column by column, so i / 5 in whole numbers is the column and i % 5 the
		// row: box 7 is row 2 of column 1, at x = 40.
		EXPECT_NEAR(xform.get_origin().x, 40.0f * float(i / 5), 2.0f) << i;
		EXPECT_TRUE(bool(server->body_get_state(boxes[i], PhysicsServer2D::BODY_STATE_SLEEPING))) << i;
	}
	// Agrees with the per-box sleeping state: once all fifteen sleep, no body is left active.
	EXPECT_EQ(server->get_process_info(PhysicsServer2D::INFO_ACTIVE_OBJECTS), 0);
	// Three columns of five boxes, each entering its own area once. A box that bounced out and
	// back would raise both counters.
	EXPECT_EQ(zunar_server_column_entered.load(), 15);
	EXPECT_EQ(zunar_server_column_left.load(), 0);
	// The areas go first, while the boxes and the space they watch still exist. Each shape is
	// freed after the bodies or areas that use it, and the space last.
	for (const RID &area : columns) {
		server->free_rid(area);
	}
	server->free_rid(column_shape);
	for (const RID &box : boxes) {
		server->free_rid(box);
	}
	server->free_rid(floor);
	server->free_rid(box_shape);
	server->free_rid(floor_shape);
	server->free_rid(space);
	server->finish();
	memdelete(server);
}

} // namespace

TEST(ZunarPhysicsServer2DTest, APileSettlesAndSleepsBehindTheWrapper) {
	zunar_server_pile_behind_the_wrapper(false);
}

// The same scene and the same expectations with the server on its own pump task, so a result that
// depended on the calling thread would differ here.
TEST(ZunarPhysicsServer2DTest, APileSettlesAndSleepsOnThePumpTask) {
	zunar_server_pile_behind_the_wrapper(true);
}
