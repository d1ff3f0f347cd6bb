// The script interface of PhysicsServer2D as the class database holds it: every bound method in
// order (argument count, const flag, result), the defaults, the enumeration constants and their
// enumerations, the enumeration argument descriptions, the 13 settings (default, hint, basic
// mark), the singleton rule and the older one-way-collision form.

#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "servers/physics_2d/physics_server_2d.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"
#include "tests/servers/physics_2d/recording_physics_server_2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Converts engine strings so that the test framework can compare and print them. The temporary
// UTF-8 buffer lives until the end of the full expression, long enough for the copy, so the
// returned string owns its bytes.
std::string physics_2d_api_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// One expected binding. The table built from it drives three checks: the order of the names, the
// shape of each method, and the count of methods that have defaults.
struct Physics2DBoundMethod {
	const char *name;
	// Counts all parameters, including those with defaults: body_apply_impulse is 3 here although
	// a script may pass only 2.
	int argument_count;
	bool is_const;
	// Says only whether there is a result, not its type.
	bool returns;
};

// The bound methods in registration order, transcribed from the interface's written list.
const Physics2DBoundMethod physics_2d_bound_methods[] = {
	{ "world_boundary_shape_create", 0, false, true },
	{ "separation_ray_shape_create", 0, false, true },
	{ "segment_shape_create", 0, false, true },
	{ "circle_shape_create", 0, false, true },
	{ "rectangle_shape_create", 0, false, true },
	{ "capsule_shape_create", 0, false, true },
	{ "convex_polygon_shape_create", 0, false, true },
	{ "concave_polygon_shape_create", 0, false, true },
	{ "shape_set_data", 2, false, false },
	{ "shape_get_type", 1, true, true },
	{ "shape_get_data", 1, true, true },
	{ "space_create", 0, false, true },
	{ "space_set_active", 2, false, false },
	{ "space_is_active", 1, true, true },
	{ "space_set_param", 3, false, false },
	{ "space_get_param", 2, true, true },
	{ "space_get_direct_state", 1, false, true },
	{ "area_create", 0, false, true },
	{ "area_set_space", 2, false, false },
	{ "area_get_space", 1, true, true },
	{ "area_add_shape", 4, false, false },
	{ "area_set_shape", 3, false, false },
	{ "area_set_shape_transform", 3, false, false },
	{ "area_set_shape_disabled", 3, false, false },
	{ "area_get_shape_count", 1, true, true },
	{ "area_get_shape", 2, true, true },
	{ "area_get_shape_transform", 2, true, true },
	{ "area_remove_shape", 2, false, false },
	{ "area_clear_shapes", 1, false, false },
	{ "area_set_collision_layer", 2, false, false },
	{ "area_get_collision_layer", 1, true, true },
	{ "area_set_collision_mask", 2, false, false },
	{ "area_get_collision_mask", 1, true, true },
	{ "area_set_param", 3, false, false },
	{ "area_set_transform", 2, false, false },
	{ "area_get_param", 2, true, true },
	{ "area_get_transform", 1, true, true },
	{ "area_attach_object_instance_id", 2, false, false },
	{ "area_get_object_instance_id", 1, true, true },
	{ "area_attach_canvas_instance_id", 2, false, false },
	{ "area_get_canvas_instance_id", 1, true, true },
	{ "area_set_monitor_callback", 2, false, false },
	{ "area_set_area_monitor_callback", 2, false, false },
	{ "area_set_monitorable", 2, false, false },
	{ "body_create", 0, false, true },
	{ "body_set_space", 2, false, false },
	{ "body_get_space", 1, true, true },
	{ "body_set_mode", 2, false, false },
	{ "body_get_mode", 1, true, true },
	{ "body_add_shape", 4, false, false },
	{ "body_set_shape", 3, false, false },
	{ "body_set_shape_transform", 3, false, false },
	{ "body_get_shape_count", 1, true, true },
	{ "body_get_shape", 2, true, true },
	{ "body_get_shape_transform", 2, true, true },
	{ "body_remove_shape", 2, false, false },
	{ "body_clear_shapes", 1, false, false },
	{ "body_set_shape_disabled", 3, false, false },
	{ "body_set_shape_as_one_way_collision", 5, false, false },
	{ "body_attach_object_instance_id", 2, false, false },
	{ "body_get_object_instance_id", 1, true, true },
	{ "body_attach_canvas_instance_id", 2, false, false },
	{ "body_get_canvas_instance_id", 1, true, true },
	{ "body_set_continuous_collision_detection_mode", 2, false, false },
	{ "body_get_continuous_collision_detection_mode", 1, true, true },
	{ "body_set_collision_layer", 2, false, false },
	{ "body_get_collision_layer", 1, true, true },
	{ "body_set_collision_mask", 2, false, false },
	{ "body_get_collision_mask", 1, true, true },
	{ "body_set_collision_priority", 2, false, false },
	{ "body_get_collision_priority", 1, true, true },
	{ "body_set_param", 3, false, false },
	{ "body_get_param", 2, true, true },
	{ "body_reset_mass_properties", 1, false, false },
	{ "body_set_state", 3, false, false },
	{ "body_get_state", 2, true, true },
	{ "body_apply_central_impulse", 2, false, false },
	{ "body_apply_torque_impulse", 2, false, false },
	{ "body_apply_impulse", 3, false, false },
	{ "body_apply_central_force", 2, false, false },
	{ "body_apply_force", 3, false, false },
	{ "body_apply_torque", 2, false, false },
	{ "body_add_constant_central_force", 2, false, false },
	{ "body_add_constant_force", 3, false, false },
	{ "body_add_constant_torque", 2, false, false },
	{ "body_set_constant_force", 2, false, false },
	{ "body_get_constant_force", 1, true, true },
	{ "body_set_constant_torque", 2, false, false },
	{ "body_get_constant_torque", 1, true, true },
	{ "body_set_axis_velocity", 2, false, false },
	{ "body_add_collision_exception", 2, false, false },
	{ "body_remove_collision_exception", 2, false, false },
	{ "body_set_max_contacts_reported", 2, false, false },
	{ "body_get_max_contacts_reported", 1, true, true },
	{ "body_set_omit_force_integration", 2, false, false },
	{ "body_is_omitting_force_integration", 1, true, true },
	{ "body_set_state_sync_callback", 2, false, false },
	{ "body_set_force_integration_callback", 3, false, false },
	{ "body_test_motion", 3, false, true },
	{ "body_get_direct_state", 1, false, true },
	{ "joint_create", 0, false, true },
	{ "joint_clear", 1, false, false },
	{ "joint_set_param", 3, false, false },
	{ "joint_get_param", 2, true, true },
	{ "joint_disable_collisions_between_bodies", 2, false, false },
	{ "joint_is_disabled_collisions_between_bodies", 1, true, true },
	{ "joint_make_pin", 4, false, false },
	{ "joint_make_groove", 6, false, false },
	{ "joint_make_damped_spring", 5, false, false },
	{ "pin_joint_set_flag", 3, false, false },
	{ "pin_joint_get_flag", 2, true, true },
	{ "pin_joint_set_param", 3, false, false },
	{ "pin_joint_get_param", 2, true, true },
	{ "damped_spring_joint_set_param", 3, false, false },
	{ "damped_spring_joint_get_param", 2, true, true },
	{ "joint_get_type", 1, true, true },
	{ "free_rid", 1, false, false },
	{ "set_active", 1, false, false },
	{ "get_process_info", 1, false, true },
};

// One expected constant. Values start again at 0 in each enumeration, so a value alone does not
// identify a constant, while the name must be unique within the class.
struct Physics2DConstant {
	// The bare enumeration name, as the class database files it. Argument and return descriptions
	// use the form qualified by the class instead, such as PhysicsServer2D.BodyMode.
	const char *enumeration;
	const char *name;
	int64_t value;
};

// The constants in registration order: enumeration by enumeration, each in value order.
const Physics2DConstant physics_2d_constants[] = {
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_RECYCLE_RADIUS", 0 },
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_MAX_SEPARATION", 1 },
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_MAX_ALLOWED_PENETRATION", 2 },
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_DEFAULT_BIAS", 3 },
	{ "SpaceParameter", "SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD", 4 },
	{ "SpaceParameter", "SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD", 5 },
	{ "SpaceParameter", "SPACE_PARAM_BODY_TIME_TO_SLEEP", 6 },
	{ "SpaceParameter", "SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS", 7 },
	{ "SpaceParameter", "SPACE_PARAM_SOLVER_ITERATIONS", 8 },
	{ "ShapeType", "SHAPE_WORLD_BOUNDARY", 0 },
	{ "ShapeType", "SHAPE_SEPARATION_RAY", 1 },
	{ "ShapeType", "SHAPE_SEGMENT", 2 },
	{ "ShapeType", "SHAPE_CIRCLE", 3 },
	{ "ShapeType", "SHAPE_RECTANGLE", 4 },
	{ "ShapeType", "SHAPE_CAPSULE", 5 },
	{ "ShapeType", "SHAPE_CONVEX_POLYGON", 6 },
	{ "ShapeType", "SHAPE_CONCAVE_POLYGON", 7 },
	{ "ShapeType", "SHAPE_CUSTOM", 8 },
	{ "AreaParameter", "AREA_PARAM_GRAVITY_OVERRIDE_MODE", 0 },
	{ "AreaParameter", "AREA_PARAM_GRAVITY", 1 },
	{ "AreaParameter", "AREA_PARAM_GRAVITY_VECTOR", 2 },
	{ "AreaParameter", "AREA_PARAM_GRAVITY_IS_POINT", 3 },
	{ "AreaParameter", "AREA_PARAM_GRAVITY_POINT_UNIT_DISTANCE", 4 },
	{ "AreaParameter", "AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE", 5 },
	{ "AreaParameter", "AREA_PARAM_LINEAR_DAMP", 6 },
	{ "AreaParameter", "AREA_PARAM_ANGULAR_DAMP_OVERRIDE_MODE", 7 },
	{ "AreaParameter", "AREA_PARAM_ANGULAR_DAMP", 8 },
	{ "AreaParameter", "AREA_PARAM_PRIORITY", 9 },
	{ "AreaSpaceOverrideMode", "AREA_SPACE_OVERRIDE_DISABLED", 0 },
	{ "AreaSpaceOverrideMode", "AREA_SPACE_OVERRIDE_COMBINE", 1 },
	{ "AreaSpaceOverrideMode", "AREA_SPACE_OVERRIDE_COMBINE_REPLACE", 2 },
	{ "AreaSpaceOverrideMode", "AREA_SPACE_OVERRIDE_REPLACE", 3 },
	{ "AreaSpaceOverrideMode", "AREA_SPACE_OVERRIDE_REPLACE_COMBINE", 4 },
	{ "BodyMode", "BODY_MODE_STATIC", 0 },
	{ "BodyMode", "BODY_MODE_KINEMATIC", 1 },
	{ "BodyMode", "BODY_MODE_RIGID", 2 },
	{ "BodyMode", "BODY_MODE_RIGID_LINEAR", 3 },
	{ "BodyParameter", "BODY_PARAM_BOUNCE", 0 },
	{ "BodyParameter", "BODY_PARAM_FRICTION", 1 },
	{ "BodyParameter", "BODY_PARAM_MASS", 2 },
	{ "BodyParameter", "BODY_PARAM_INERTIA", 3 },
	{ "BodyParameter", "BODY_PARAM_CENTER_OF_MASS", 4 },
	{ "BodyParameter", "BODY_PARAM_GRAVITY_SCALE", 5 },
	{ "BodyParameter", "BODY_PARAM_LINEAR_DAMP_MODE", 6 },
	{ "BodyParameter", "BODY_PARAM_ANGULAR_DAMP_MODE", 7 },
	{ "BodyParameter", "BODY_PARAM_LINEAR_DAMP", 8 },
	{ "BodyParameter", "BODY_PARAM_ANGULAR_DAMP", 9 },
	{ "BodyParameter", "BODY_PARAM_MAX", 10 },
	{ "BodyDampMode", "BODY_DAMP_MODE_COMBINE", 0 },
	{ "BodyDampMode", "BODY_DAMP_MODE_REPLACE", 1 },
	{ "BodyState", "BODY_STATE_TRANSFORM", 0 },
	{ "BodyState", "BODY_STATE_LINEAR_VELOCITY", 1 },
	{ "BodyState", "BODY_STATE_ANGULAR_VELOCITY", 2 },
	{ "BodyState", "BODY_STATE_SLEEPING", 3 },
	{ "BodyState", "BODY_STATE_CAN_SLEEP", 4 },
	{ "JointType", "JOINT_TYPE_PIN", 0 },
	{ "JointType", "JOINT_TYPE_GROOVE", 1 },
	{ "JointType", "JOINT_TYPE_DAMPED_SPRING", 2 },
	{ "JointType", "JOINT_TYPE_MAX", 3 },
	{ "JointParam", "JOINT_PARAM_BIAS", 0 },
	{ "JointParam", "JOINT_PARAM_MAX_BIAS", 1 },
	{ "JointParam", "JOINT_PARAM_MAX_FORCE", 2 },
	{ "PinJointParam", "PIN_JOINT_SOFTNESS", 0 },
	{ "PinJointParam", "PIN_JOINT_LIMIT_UPPER", 1 },
	{ "PinJointParam", "PIN_JOINT_LIMIT_LOWER", 2 },
	{ "PinJointParam", "PIN_JOINT_MOTOR_TARGET_VELOCITY", 3 },
	{ "PinJointFlag", "PIN_JOINT_FLAG_ANGULAR_LIMIT_ENABLED", 0 },
	{ "PinJointFlag", "PIN_JOINT_FLAG_MOTOR_ENABLED", 1 },
	{ "DampedSpringParam", "DAMPED_SPRING_REST_LENGTH", 0 },
	{ "DampedSpringParam", "DAMPED_SPRING_STIFFNESS", 1 },
	{ "DampedSpringParam", "DAMPED_SPRING_DAMPING", 2 },
	{ "CCDMode", "CCD_MODE_DISABLED", 0 },
	{ "CCDMode", "CCD_MODE_CAST_RAY", 1 },
	{ "CCDMode", "CCD_MODE_CAST_SHAPE", 2 },
	{ "AreaBodyStatus", "AREA_BODY_ADDED", 0 },
	{ "AreaBodyStatus", "AREA_BODY_REMOVED", 1 },
	{ "ProcessInfo", "INFO_ACTIVE_OBJECTS", 0 },
	{ "ProcessInfo", "INFO_COLLISION_PAIRS", 1 },
	{ "ProcessInfo", "INFO_ISLAND_COUNT", 2 },
};

// The usage flags the settings' property list gives the key (0 when it is absent).
uint32_t physics_2d_setting_usage(const char *p_key) {
	// The list is rebuilt and searched from the start on each call, which is acceptable for the
	// few keys asked about here.
	List<PropertyInfo> properties;
	ProjectSettings::get_singleton()->get_property_list(&properties);
	for (const PropertyInfo &info : properties) {
		// The left side is a std::string, so this compares characters; two raw character pointers
		// would compare addresses.
		if (physics_2d_api_text(info.name) == p_key) {
			return info.usage;
		}
	}
	// A missing key looks the same as one without flags, so the caller first asserts that the
	// setting exists.
	return 0;
}

} // namespace

TEST(PhysicsServer2DApi, MethodsAreBoundInOrderWithTheirShapes) {
	List<MethodInfo> methods;
	// The last argument excludes inherited methods. Without it the methods of Object would join
	// the list and the comparison would fail.
	ClassDB::get_method_list(PhysicsServer2D::get_class_static(), &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &info : methods) {
		names.push_back(physics_2d_api_text(info.name));
	}
	std::vector<std::string> expected;
	for (const Physics2DBoundMethod &method : physics_2d_bound_methods) {
		expected.push_back(method.name);
	}
	// One comparison catches a missing, an extra, a renamed and a moved binding, because both
	// vectors are in registration order.
	EXPECT_EQ(names, expected);
	// The list comparison would still pass if a method disappeared from both the interface and the
	// table. The fixed count catches that, and has to be changed together with the table when a
	// method is added.
	ASSERT_EQ(std::size(physics_2d_bound_methods), 119u);

	for (const Physics2DBoundMethod &method : physics_2d_bound_methods) {
		// Adds the method name to a failure message, since the checks in the loop would otherwise
		// not tell which row failed.
		SCOPED_TRACE(method.name);
		MethodBind *bind = ClassDB::get_method(PhysicsServer2D::get_class_static(), method.name);
		// A fatal check, because the lines below dereference the pointer.
		ASSERT_NE(bind, nullptr);
		EXPECT_EQ(bind->get_argument_count(), method.argument_count);
		// Constness follows the bound function and not its name: space_get_direct_state,
		// body_get_direct_state and get_process_info read like plain getters but are listed as not
		// const.
		EXPECT_EQ(bind->is_const(), method.is_const);
		EXPECT_EQ(bind->has_return(), method.returns);
	}
}

// The table names the methods that have defaults, and the test works in two directions: a count
// over all bound methods, then the exact values for each listed one. Together they show that the
// listed methods have these defaults and that no other bound method has any.
TEST(PhysicsServer2DApi, DefaultsFillTheTrailingArguments) {
	const struct {
		const char *method;
		// The defaults in parameter order, covering the end of the parameter list.
		// joint_make_groove has 6 parameters and 2 defaults, so a script must pass the first 4.
		std::vector<Variant> defaults;
	} cases[] = {
		{ "area_add_shape", { Transform2D(), false } },
		{ "body_add_shape", { Transform2D(), false } },
		{ "body_set_shape_as_one_way_collision", { Vector2(0, 1) } },
		{ "body_apply_impulse", { Vector2(0, 0) } },
		{ "body_apply_force", { Vector2(0, 0) } },
		{ "body_add_constant_force", { Vector2(0, 0) } },
		{ "body_set_force_integration_callback", { Variant() } },
		{ "body_test_motion", { Variant() } },
		{ "joint_make_pin", { RID() } },
		{ "joint_make_damped_spring", { RID() } },
		{ "joint_make_groove", { RID(), RID() } },
	};
	size_t with_defaults = 0;
	for (const Physics2DBoundMethod &method : physics_2d_bound_methods) {
		// The comparison adds 1 or 0, so this counts methods and not defaults; joint_make_groove
		// adds 1 although it has two.
		with_defaults += ClassDB::get_method(PhysicsServer2D::get_class_static(), method.name)->get_default_arguments().size() > 0;
	}
	EXPECT_EQ(with_defaults, std::size(cases)) << "no other method has defaults";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.method);
		const Vector<Variant> &defaults = ClassDB::get_method(PhysicsServer2D::get_class_static(), c.method)->get_default_arguments();
		// The sizes must agree before the loop indexes both lists with the same counter.
		ASSERT_EQ(size_t(defaults.size()), c.defaults.size());
		for (size_t i = 0; i < c.defaults.size(); i++) {
			// Equality between variants accepts an integer and a float of the same value, so the
			// type is checked on its own. For the optional callback data and motion result, the
			// expected default is an untyped null.
			EXPECT_EQ(defaults[int(i)].get_type(), c.defaults[i].get_type());
			EXPECT_TRUE(defaults[int(i)] == c.defaults[i]);
		}
	}
}

TEST(PhysicsServer2DApi, ConstantsAreFiledUnderTheirEnumerations) {
	List<String> constants;
	// Leaves out constants inherited from Object, for the same reason as in the method list.
	ClassDB::get_integer_constant_list(PhysicsServer2D::get_class_static(), &constants, true);
	std::vector<std::string> names;
	for (const String &name : constants) {
		names.push_back(physics_2d_api_text(name));
	}
	std::vector<std::string> expected;
	for (const Physics2DConstant &constant : physics_2d_constants) {
		expected.push_back(constant.name);
		SCOPED_TRACE(constant.name);
		// A failed lookup also returns 0, which is the right value for the first constant of each
		// enumeration. Only this flag tells a real 0, such as SHAPE_WORLD_BOUNDARY, from a missing
		// constant.
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant(PhysicsServer2D::get_class_static(), constant.name, &found), constant.value);
		EXPECT_TRUE(found);
		// Checks the grouping: a constant bound with the right name and value but under another
		// enumeration fails only here.
		EXPECT_EQ(physics_2d_api_text(ClassDB::get_integer_constant_enum(PhysicsServer2D::get_class_static(), constant.name, true)), constant.enumeration);
	}
	// Compared after the loop, once the expected names are complete; it also finds constants that
	// are bound but absent from the table.
	EXPECT_EQ(names, expected);
}

TEST(PhysicsServer2DApi, EnumerationArgumentsAreDescribedAsQualifiedEnums) {
	MethodBind *set_mode = ClassDB::get_method(PhysicsServer2D::get_class_static(), "body_set_mode");
	// Index 1 is the mode, as index 0 is the body.
	const PropertyInfo mode = set_mode->get_argument_info(1);
	// An enumeration value travels as a plain integer. Only the class name and the usage flags
	// mark it as an enumeration, so both are checked as well.
	EXPECT_EQ(mode.type, Variant::INT);
	EXPECT_EQ(physics_2d_api_text(mode.class_name), "PhysicsServer2D.BodyMode");
	EXPECT_EQ(mode.usage, 65542u);
	// The same description has to be present on a returned value, not just on arguments.
	const PropertyInfo type = ClassDB::get_method(PhysicsServer2D::get_class_static(), "shape_get_type")->get_return_info();
	EXPECT_EQ(physics_2d_api_text(type.class_name), "PhysicsServer2D.ShapeType");
	const PropertyInfo info = ClassDB::get_method(PhysicsServer2D::get_class_static(), "get_process_info")->get_argument_info(0);
	EXPECT_EQ(physics_2d_api_text(info.class_name), "PhysicsServer2D.ProcessInfo");
}

TEST(PhysicsServer2DApi, TheConstructorDefinesTheThirteenSettings) {
	// Constructing a server is what defines the settings, so one must exist before they are read.
	RecordingPhysicsServer2D *server = memnew(RecordingPhysicsServer2D);
	ProjectSettings *settings = ProjectSettings::get_singleton();
	const struct {
		const char *key;
		// The type counts as well as the value: the iteration count is the integer 16, while the
		// other plain numbers are floats.
		Variant value;
		const char *hint;
		bool basic;
	} cases[] = {
		{ "physics/2d/default_gravity", 980.0, "-4096,4096,0.001,or_less,or_greater,suffix:px/s\u00b2", true },
		{ "physics/2d/default_gravity_vector", Vector2(0, 1), "-10,10,0.001,or_less,or_greater", true },
		{ "physics/2d/default_linear_damp", 0.1, "-1,100,0.001,or_greater", false },
		{ "physics/2d/default_angular_damp", 1.0, "-1,100,0.001,or_greater", false },
		{ "physics/2d/sleep_threshold_linear", 2.0, "0,10,0.001,or_greater", false },
		{ "physics/2d/sleep_threshold_angular", 0.13962634015954636, "0,90,0.1,radians_as_degrees", false },
		{ "physics/2d/time_before_sleep", 0.5, "0,5,0.01,or_greater,suffix:s", false },
		{ "physics/2d/solver/solver_iterations", 16, "1,32,1,or_greater", false },
		{ "physics/2d/solver/contact_recycle_radius", 1.0, "0,10,0.01,or_greater", false },
		{ "physics/2d/solver/contact_max_separation", 1.5, "0,10,0.01,or_greater", false },
		{ "physics/2d/solver/contact_max_allowed_penetration", 0.3, "0.01,10,0.01,or_greater", false },
		{ "physics/2d/solver/default_contact_bias", 0.8, "0,1,0.01", false },
		{ "physics/2d/solver/default_constraint_bias", 0.2, "0,1,0.01", false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		ASSERT_TRUE(settings->has_setting(c.key));
		// Reads the value in effect, after any feature override, and not just the stored entry.
		const Variant value = settings->get_setting_with_override(c.key);
		// Needed beside the equality below, which would also accept 16.0 for the integer 16.
		EXPECT_EQ(value.get_type(), c.value.get_type());
		EXPECT_TRUE(value == c.value);
		// The hint comes from the custom property info, while the basic mark further down is read
		// from the general property list, so a setting has to be right in both places.
		const PropertyInfo *info = settings->get_custom_property_info().getptr(c.key);
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(info->hint, PROPERTY_HINT_RANGE);
		// The gravity hint ends in a superscript two, which is not ASCII. Both sides are compared
		// as UTF-8 bytes, so the literal above relies on a UTF-8 execution character set.
		EXPECT_EQ(physics_2d_api_text(info->hint_string), std::string(c.hint));
		// The mask result is reduced to true or false before it is compared, because the flag is a
		// high bit and not 1. Only the two default gravity settings are expected to carry it.
		EXPECT_EQ((physics_2d_setting_usage(c.key) & PROPERTY_USAGE_EDITOR_BASIC_SETTING) != 0, c.basic);
	}
	// A second server leaves a changed value as it is.
	settings->set_setting("physics/2d/default_gravity", 10.0);
	RecordingPhysicsServer2D *second = memnew(RecordingPhysicsServer2D);
	EXPECT_TRUE(settings->get_setting_with_override("physics/2d/default_gravity") == Variant(10.0));
	// The project settings are shared by the whole test program, so the default is put back for
	// tests that run later.
	settings->set_setting("physics/2d/default_gravity", 980.0);
	memdelete(second);
	memdelete(server);
}

TEST(PhysicsServer2DApi, EveryServerBecomesTheSingletonAndAnyDestructionClearsIt) {
	RecordingPhysicsServer2D *first = memnew(RecordingPhysicsServer2D);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), first);
	RecordingPhysicsServer2D *second = memnew(RecordingPhysicsServer2D);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), second);
	// The first server is no longer the singleton at this point, yet deleting it still clears the
	// pointer. The second server stays alive but can no longer be reached through get_singleton,
	// so code that swaps servers must delete the old one before it creates the new one.
	memdelete(first);
	EXPECT_EQ(PhysicsServer2D::get_singleton(), nullptr);
	// Deleting a server while the singleton is already null must work too.
	memdelete(second);
}

TEST(PhysicsServer2DApi, ScriptCallsFillDefaultsAndReachTheImplementation) {
	RecordingPhysicsServer2D *server = memnew(RecordingPhysicsServer2D);
	// Both RIDs are made-up numbers, which is enough because the recording server only notes what
	// it is given. In the add_shape rows the same two values take the places of the owner and the
	// shape.
	const RID body = RID::from_uint64(7);
	const RID joint = RID::from_uint64(9);
	const struct {
		const char *method;
		// What the script passes, with the trailing arguments left out in the rows that test
		// defaults.
		std::vector<Variant> arguments;
		const char *operation;
		// The full list the implementation must see. For joint_make_groove, 4 arguments go in and
		// 6 arrive, the last two being empty RIDs. The body_set_mode row has no defaults and
		// instead checks that the integer 2 arrives as BODY_MODE_RIGID.
		std::vector<Variant> received;
	} cases[] = {
		{ "body_apply_impulse", { body, Vector2(1, 2) }, "body_apply_impulse", { body, Vector2(1, 2), Vector2(0, 0) } },
		{ "body_apply_force", { body, Vector2(3, 4) }, "body_apply_force", { body, Vector2(3, 4), Vector2(0, 0) } },
		{ "body_add_constant_force", { body, Vector2(5, 6) }, "body_add_constant_force", { body, Vector2(5, 6), Vector2(0, 0) } },
		{ "body_set_shape_as_one_way_collision", { body, 1, true, 2.5 }, "body_set_shape_as_one_way_collision", { body, 1, true, real_t(2.5), Vector2(0, 1) } },
		{ "joint_make_pin", { joint, Vector2(1, 1), body }, "joint_make_pin", { joint, Vector2(1, 1), body, RID() } },
		{ "joint_make_damped_spring", { joint, Vector2(1, 1), Vector2(2, 2), body }, "joint_make_damped_spring", { joint, Vector2(1, 1), Vector2(2, 2), body, RID() } },
		{ "joint_make_groove", { joint, Vector2(1, 1), Vector2(2, 2), Vector2(3, 3) }, "joint_make_groove", { joint, Vector2(1, 1), Vector2(2, 2), Vector2(3, 3), RID(), RID() } },
		{ "area_add_shape", { body, joint }, "area_add_shape", { body, joint, Transform2D(), false } },
		{ "body_add_shape", { body, joint }, "body_add_shape", { body, joint, Transform2D(), false } },
		{ "body_set_mode", { body, 2 }, "body_set_mode", { body, int64_t(PhysicsServer2D::BODY_MODE_RIGID) } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.method);
		std::vector<const Variant *> pointers;
		// The reference matters: the pointers stored below must refer to the elements of the row,
		// which outlive the call. A loop copy would be gone after each step and leave them
		// dangling.
		for (const Variant &argument : c.arguments) {
			pointers.push_back(&argument);
		}
		Callable::CallError error;
		// Goes through the method binding by name, as a script would. A direct C++ call would not
		// test the bound defaults or the argument conversion.
		server->callp(c.method, pointers.data(), int(pointers.size()), error);
		// The returned value is ignored, so this status is what shows that the binding accepted
		// the argument count and types.
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		// Taking the calls also empties the record, so each row sees only its own call.
		const std::vector<RecordedPhysicsCall2D> calls = server->take_calls();
		// Exactly one entry: the call must reach the implementation, and must not be forwarded
		// twice.
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(calls[0].name, c.operation);
		// Fatal, because the loop below indexes the recorded arguments by the expected count.
		ASSERT_EQ(calls[0].arguments.size(), c.received.size());
		for (size_t i = 0; i < c.received.size(); i++) {
			EXPECT_TRUE(calls[0].arguments[i] == c.received[i]) << "argument " << i;
		}
	}
	memdelete(server);
}
