// The 2D direct body state's defaults (the collider lookup and the plain integration), the query
// objects (defaults, exclusion lists, shape by resource or RID, create) and the motion-test
// objects (defaults, exclusion lists, the script motion test through a server).

#include "core/object/class_db.h"
#include "servers/physics_2d/physics_query_parameters_2d.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_2d/physics_test_motion_2d.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"
#include "tests/servers/physics_2d/recording_physics_server_2d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A body state whose step, velocities, gravity and damping are plain fields, with the
// interface's own collider lookup and integration (the dummy replaces both with no-ops).
class FieldBodyState2D : public PhysicsDirectBodyState2DDummy {
public:
	// The qualified call skips virtual dispatch, so the base version runs, yet the values it reads
	// and writes still go through the overrides below and land in the plain fields.
	void integrate_forces() override { PhysicsDirectBodyState2D::integrate_forces(); }
	Object *get_contact_collider_object(int p_contact) const override { return PhysicsDirectBodyState2D::get_contact_collider_object(p_contact); }

	real_t step = 0;
	Vector2 linear_velocity;
	real_t angular_velocity = 0;
	Vector2 gravity;
	real_t linear_damp = 0;
	real_t angular_damp = 0;
	ObjectID collider;

	real_t get_step() const override { return step; }
	Vector2 get_linear_velocity() const override { return linear_velocity; }
	void set_linear_velocity(const Vector2 &p_velocity) override { linear_velocity = p_velocity; }
	real_t get_angular_velocity() const override { return angular_velocity; }
	void set_angular_velocity(real_t p_velocity) override { angular_velocity = p_velocity; }
	Vector2 get_total_gravity() const override { return gravity; }
	real_t get_total_linear_damp() const override { return linear_damp; }
	real_t get_total_angular_damp() const override { return angular_damp; }
	// The index is ignored: each contact reports the same id, so a test can ask for contact 0
	// without setting up any contacts.
	ObjectID get_contact_collider_id(int) const override { return collider; }
};

// A resource whose RID is fixed.
class FixedRidResource2D : public Resource {
public:
	// The number is made up and no server allocated it, so it can be compared but there is nothing
	// to free.
	RID rid = RID::from_uint64(1234);
	RID get_rid() const override { return rid; }
};

} // namespace

// Gravity is added before the damping factor is applied, and the last row depends on that order:
// (2 + 0.1 x 10) x 0.9 = 2.7, where damping first would give 2 x 0.9 + 1 = 2.8. In the second row
// the angular factor is 1 - 0.5 x 4 = -1, which has to be clamped to 0. In the third, the factors
// are 1.5 and 2, giving 2 x 1.5 = 3 and 1 x 2 = 2.
TEST(PhysicsDirectBodyState2DTest, IntegrateForcesAddsGravityAndScalesByTheClampedDamping) {
	const struct {
		real_t step, linear_damp, angular_damp;
		Vector2 velocity, gravity;
		real_t angular;
		Vector2 expected_velocity;
		real_t expected_angular;
	} cases[] = {
		// No damping: gravity only, angular velocity unchanged.
		{ 0.5f, 0, 0, Vector2(1, 2), Vector2(0, 10), 3, Vector2(1, 7), 3 },
		// step x damping >= 1: exactly zero, never reversed.
		{ 0.5f, 2, 4, Vector2(1, 2), Vector2(0, 0), 3, Vector2(0, 0), 0 },
		// Negative damping: the factor exceeds 1.
		{ 0.5f, -1, -2, Vector2(2, 0), Vector2(0, 0), 1, Vector2(3, 0), 2 },
		// An ordinary case: factor 1 - 0.1 x 1 = 0.9 on (1, 2 + 1).
		{ 0.1f, 1, 1, Vector2(1, 2), Vector2(0, 10), 1, Vector2(0.9f, 2.7f), 0.9f },
	};
	for (const auto &c : cases) {
		// Each row gets a fresh state, because integration overwrites the velocities and a reused
		// one would carry them into the next row.
		FieldBodyState2D *state = memnew(FieldBodyState2D);
		state->step = c.step;
		state->linear_damp = c.linear_damp;
		state->angular_damp = c.angular_damp;
		state->linear_velocity = c.velocity;
		state->gravity = c.gravity;
		state->angular_velocity = c.angular;
		state->integrate_forces();
		EXPECT_NEAR(state->linear_velocity.x, c.expected_velocity.x, 1e-5);
		EXPECT_NEAR(state->linear_velocity.y, c.expected_velocity.y, 1e-5);
		EXPECT_NEAR(state->angular_velocity, c.expected_angular, 1e-5);
		// Negative zero compares equal to zero, so the near checks cannot see it. This line
		// rejects it where a zero x is expected, which is the fully damped row.
		EXPECT_FALSE(std::signbit(state->linear_velocity.x) && c.expected_velocity.x == 0);
		memdelete(state);
	}
}

TEST(PhysicsDirectBodyState2DTest, TheColliderObjectIsLookedUpAndAFreedOneIsNull) {
	FieldBodyState2D *state = memnew(FieldBodyState2D);
	Object *collider = memnew(Object);
	state->collider = collider->get_instance_id();
	EXPECT_EQ(state->get_contact_collider_object(0), collider);
	// The state keeps the old id after this. The lookup goes through the id and not a stored
	// pointer, so it yields null instead of a dangling object.
	memdelete(collider);
	EXPECT_EQ(state->get_contact_collider_object(0), nullptr);
	memdelete(state);
}

TEST(PhysicsDirectBodyState2DTest, ScriptDefaultsAndProperties) {
	const StringName cls = PhysicsDirectBodyState2D::get_class_static();
	EXPECT_EQ(ClassDB::get_method(cls, "apply_central_impulse")->get_default_arguments().size(), 0);
	// The index counts within the stored defaults, not within the method's parameters.
	EXPECT_TRUE(ClassDB::get_method(cls, "apply_central_force")->get_default_arguments()[0] == Variant(Vector2()));
	EXPECT_TRUE(ClassDB::get_method(cls, "apply_force")->get_default_arguments()[0] == Variant(Vector2()));
	List<MethodInfo> methods;
	// The last argument leaves out inherited methods, so the count below covers this class alone
	// and changes when a method is bound or removed here.
	ClassDB::get_method_list(cls, &methods, true);
	EXPECT_EQ(methods.size(), 48);
	List<PropertyInfo> properties;
	ClassDB::get_property_list(cls, &properties, true);
	std::vector<std::string> names;
	for (const PropertyInfo &info : properties) {
		// Category entries are headings placed in the list, not properties, and would upset the
		// comparison of names.
		if (info.usage & PROPERTY_USAGE_CATEGORY) {
			continue;
		}
		names.push_back(std::string(String(info.name).utf8().get_data()));
	}
	// Comparing whole vectors checks the order too, so moving a property registration fails here
	// just as a missing one does.
	EXPECT_EQ(names, (std::vector<std::string>{ "step", "inverse_mass", "inverse_inertia", "total_angular_damp", "total_linear_damp",
							 "total_gravity", "center_of_mass", "center_of_mass_local", "angular_velocity", "linear_velocity", "sleeping",
							 "collision_layer", "collision_mask", "transform" }));
}

TEST(PhysicsQueryParameters2DTest, NewObjectsCarryTheRecordDefaults) {
	Ref<PhysicsRayQueryParameters2D> ray;
	ray.instantiate();
	// This is 2^32 - 1, all 32 mask bits set, so a new query filters out no layer.
	EXPECT_EQ(ray->get_collision_mask(), 4294967295u);
	EXPECT_TRUE(ray->is_collide_with_bodies_enabled());
	EXPECT_FALSE(ray->is_collide_with_areas_enabled());
	EXPECT_FALSE(ray->is_hit_from_inside_enabled());
	EXPECT_EQ(ray->get_exclude().size(), 0);
	// The list must carry its element type even when it is empty.
	EXPECT_EQ(ray->get_exclude().get_typed_builtin(), Variant::RID);

	Ref<PhysicsPointQueryParameters2D> point;
	point.instantiate();
	EXPECT_EQ(point->get_canvas_instance_id(), ObjectID());
	EXPECT_EQ(point->get_collision_mask(), 4294967295u);
	EXPECT_FALSE(point->get_parameters().picking);

	Ref<PhysicsShapeQueryParameters2D> shape;
	shape.instantiate();
	EXPECT_EQ(shape->get_margin(), 0.0f);
	EXPECT_EQ(shape->get_transform(), Transform2D());
	EXPECT_TRUE(shape->get_shape().is_null());
	shape->set_margin(250.0f);
	EXPECT_EQ(shape->get_margin(), 250.0f) << "values outside the hint range are kept";

	Ref<PhysicsRayQueryParameters2D> created = PhysicsRayQueryParameters2D::create(Vector2(1, 2), Vector2(3, 4), UINT32_MAX, TypedArray<RID>());
	EXPECT_EQ(created->get_from(), Vector2(1, 2));
	EXPECT_EQ(created->get_to(), Vector2(3, 4));
	EXPECT_EQ(created->get_collision_mask(), 4294967295u);
	EXPECT_EQ(created->get_exclude().size(), 0);
}

TEST(PhysicsQueryParameters2DTest, ExclusionListsKeepFirstOrderAndDropDuplicates) {
	Ref<PhysicsShapeQueryParameters2D> shape;
	shape.instantiate();
	const RID a = RID::from_uint64(10);
	const RID b = RID::from_uint64(20);
	TypedArray<RID> list;
	list.push_back(a);
	list.push_back(b);
	list.push_back(a);
	shape->set_exclude(list);
	TypedArray<RID> read = shape->get_exclude();
	ASSERT_EQ(read.size(), 2);
	// The leading colons are needed because inside Variant the bare name RID is the type
	// enumerator, not the class.
	EXPECT_EQ(read[0].operator ::RID(), a);
	EXPECT_EQ(read[1].operator ::RID(), b);
	TypedArray<RID> other;
	other.push_back(b);
	shape->set_exclude(other);
	ASSERT_EQ(shape->get_exclude().size(), 1) << "a second list replaces the first";
}

TEST(PhysicsQueryParameters2DTest, TheShapeIsGivenByResourceOrByRid) {
	Ref<PhysicsShapeQueryParameters2D> query;
	query.instantiate();
	Ref<FixedRidResource2D> resource;
	resource.instantiate();
	query->set_shape(resource);
	EXPECT_EQ(query->get_shape_rid(), resource->rid);
	// Setting the RID the query already holds must not drop the resource reference. Only a
	// different RID does that, as the end of this test shows.
	query->set_shape_rid(resource->rid);
	EXPECT_EQ(query->get_shape(), Ref<Resource>(resource)) << "the same RID keeps the resource";
	{
		ErrorCapture capture;
		query->set_shape(Ref<Resource>());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_shape_ref.is_null()\" is true.");
	}
	// The rejected null left the earlier shape in place: the call fails without clearing anything.
	EXPECT_EQ(query->get_shape_rid(), resource->rid);
	// With a RID that does not belong to the held resource, the resource is released, so the two
	// getters cannot describe different shapes.
	query->set_shape_rid(RID::from_uint64(77));
	EXPECT_TRUE(query->get_shape().is_null());
	EXPECT_EQ(query->get_shape_rid(), RID::from_uint64(77));
}

TEST(PhysicsTestMotion2DTest, ParametersDefaultsAndExclusions) {
	Ref<PhysicsTestMotionParameters2D> parameters;
	parameters.instantiate();
	EXPECT_EQ(parameters->get_from(), Transform2D());
	EXPECT_EQ(parameters->get_motion(), Vector2());
	EXPECT_FLOAT_EQ(parameters->get_margin(), 0.08f);
	EXPECT_FALSE(parameters->is_collide_separation_ray_enabled());
	EXPECT_FALSE(parameters->is_recovery_as_collision_enabled());
	EXPECT_EQ(parameters->get_exclude_bodies().size(), 0);

	TypedArray<uint64_t> objects;
	// Of the three entries only one survives: 0 is a null id and is skipped with an error, the
	// first 17 is stored, and the second 17 is dropped silently. That is why exactly one error is
	// expected.
	objects.push_back(0);
	objects.push_back(17);
	objects.push_back(17);
	{
		ErrorCapture capture;
		parameters->set_exclude_objects(objects);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"object_id.is_null()\" is true. Continuing.");
	}
	const TypedArray<uint64_t> read = parameters->get_exclude_objects();
	ASSERT_EQ(read.size(), 1);
	EXPECT_EQ(read[0].operator int64_t(), 17);
	EXPECT_EQ(read.get_typed_builtin(), Variant::INT);
	// Negative margins are stored as given, with no clamping in the setter.
	parameters->set_margin(-1.0f);
	EXPECT_EQ(parameters->get_margin(), -1.0f);
}

TEST(PhysicsTestMotion2DTest, TheScriptMotionTestUnwrapsTheObjects) {
	RecordingPhysicsServer2D *server = memnew(RecordingPhysicsServer2D);
	Ref<PhysicsTestMotionParameters2D> parameters;
	parameters.instantiate();
	parameters->set_motion(Vector2(5, 0));
	Ref<PhysicsTestMotionResult2D> result;
	result.instantiate();
	const RID body = RID::from_uint64(3);
	// False is what the recording server answers here, so the result alone does not prove that the
	// call arrived. The recorded call below does.
	EXPECT_FALSE(server->_body_test_motion(body, parameters.ptr(), result));
	std::vector<RecordedPhysicsCall2D> calls = server->take_calls();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].name, "body_test_motion");
	// Argument 1 is the plain motion vector taken out of the parameters object, which shows that
	// the server operation receives values and not the script wrapper.
	EXPECT_TRUE(calls[0].arguments[1] == Variant(Vector2(5, 0)));
	{
		ErrorCapture capture;
		EXPECT_FALSE(server->_body_test_motion(body, nullptr, result));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Required object \"rp_parameters\" is null.");
		// Taking the calls earlier emptied the record, so an empty list here means the null
		// parameters were refused before the server operation was reached.
		EXPECT_TRUE(server->take_calls().empty());
	}
	// The script form without a result runs the test all the same.
	Array arguments;
	// Only two of the three parameters are supplied; the result falls back to its bound null
	// default.
	arguments.push_back(body);
	arguments.push_back(parameters);
	server->callv("body_test_motion", arguments);
	EXPECT_EQ(server->take_call_names(), std::vector<std::string>{ "body_test_motion" });
	memdelete(server);
}

TEST(PhysicsTestMotion2DTest, TheResultReadsZeroAndAFreedColliderIsNull) {
	Ref<PhysicsTestMotionResult2D> result;
	result.instantiate();
	EXPECT_EQ(result->get_travel(), Vector2());
	EXPECT_EQ(result->get_collider(), nullptr);
	Object *collider = memnew(Object);
	// The pointer gives write access to the record inside the result object, so the test can fill
	// it in without running a motion.
	result->get_result_ptr()->collider_id = collider->get_instance_id();
	EXPECT_EQ(result->get_collider(), collider);
	memdelete(collider);
	EXPECT_EQ(result->get_collider(), nullptr);
	// Freeing the collider affects only the object lookup; the stored id stays readable.
	EXPECT_EQ(result->get_collider_id(), result->get_result_ptr()->collider_id);
}
