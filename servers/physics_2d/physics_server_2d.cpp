// PhysicsServer2D: the singleton, the 2D physics settings, the script bindings expanded from the
// operation list, and the script form of the motion test.
#include "servers/physics_2d/physics_server_2d.h"

#include "core/config/project_settings.h"
#include "core/math/math_funcs.h"
#include "core/object/class_db.h"
#include "servers/physics_2d/physics_direct_body_state_2d.h"
#include "servers/physics_2d/physics_direct_space_state_2d.h"
#include "servers/physics_2d/physics_test_motion_2d.h"

// Supplies what every 2D server shares: construction publishes the object as the singleton and
// defines the settings from one table, and destruction clears the pointer. The script bindings
// come from macro expansion of the operation and enumeration lists, so a new entry in a list needs
// no edit here. The script-facing wrappers adapt their arguments and then call the virtual
// operations, so they reach whichever engine is running.
PhysicsServer2D *PhysicsServer2D::singleton = nullptr;

namespace {

// The default is a double whatever the setting's type; physics_setting_2d_default converts it. The
// hint is a range string in UTF-8.
struct PhysicsSetting2D {
	const char *key;
	Variant::Type type;
	double default_value;
	const char *hint;
	bool basic;
};

// The 2D physics settings, in definition order. The gravity vector is the one non-scalar.
const PhysicsSetting2D physics_settings_2d[] = {
	{ "physics/2d/default_gravity", Variant::FLOAT, 980.0, "-4096,4096,0.001,or_less,or_greater,suffix:px/s\u00b2", true },
	{ "physics/2d/default_gravity_vector", Variant::VECTOR2, 0.0, "-10,10,0.001,or_less,or_greater", true },
	{ "physics/2d/default_linear_damp", Variant::FLOAT, 0.1, "-1,100,0.001,or_greater", false },
	{ "physics/2d/default_angular_damp", Variant::FLOAT, 1.0, "-1,100,0.001,or_greater", false },
	{ "physics/2d/sleep_threshold_linear", Variant::FLOAT, 2.0, "0,10,0.001,or_greater", false },
	{ "physics/2d/sleep_threshold_angular", Variant::FLOAT, Math::PI / 180.0 * 8.0, "0,90,0.1,radians_as_degrees", false },
	{ "physics/2d/time_before_sleep", Variant::FLOAT, 0.5, "0,5,0.01,or_greater,suffix:s", false },
	{ "physics/2d/solver/solver_iterations", Variant::INT, 16, "1,32,1,or_greater", false },
	{ "physics/2d/solver/contact_recycle_radius", Variant::FLOAT, 1.0, "0,10,0.01,or_greater", false },
	{ "physics/2d/solver/contact_max_separation", Variant::FLOAT, 1.5, "0,10,0.01,or_greater", false },
	{ "physics/2d/solver/contact_max_allowed_penetration", Variant::FLOAT, 0.3, "0.01,10,0.01,or_greater", false },
	{ "physics/2d/solver/default_contact_bias", Variant::FLOAT, 0.8, "0,1,0.01", false },
	{ "physics/2d/solver/default_constraint_bias", Variant::FLOAT, 0.2, "0,1,0.01", false },
};

// The table's number is ignored for a vector: its default is (0, 1), down the screen in 2D. An INT
// is cast so that the Variant holds an integer, as 16.0 becomes 16 for solver_iterations. All
// other types get a double, so a row of a new non-float type needs its own case.
Variant physics_setting_2d_default(const PhysicsSetting2D &p_setting) {
	switch (p_setting.type) {
		case Variant::VECTOR2:
			return Vector2(0, 1);
		case Variant::INT:
			return int64_t(p_setting.default_value);
		default:
			return p_setting.default_value;
	}
}

} // namespace

void PhysicsServer2D::_bind_methods() {
// __VA_OPT__ adds the comma only when an entry has trailing binding arguments, so entries without
// them still compile.
#define ZN_PS2D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) \
	ClassDB::bind_method(#m_name, &PhysicsServer2D::m_name __VA_OPT__(, ) __VA_ARGS__);
// For members whose C++ name differs from the name scripts call.
#define ZN_PS2D_SCRIPT_METHOD(m_script_name, m_member, ...) \
	ClassDB::bind_method(#m_script_name, &PhysicsServer2D::m_member __VA_OPT__(, ) __VA_ARGS__);
#include "servers/physics_2d/physics_server_2d_api.inc"

	const StringName cls = get_class_static();
// enum_name is not a parameter: it is the local that ZN_PS2D_BIND_ENUM declares around the
// expansion.
#define ZN_PS2D_BIND_ENUMERATOR(m_name, m_value) ClassDB::bind_integer_constant(cls, enum_name, #m_name, m_value);
// The braces let every enumeration declare its own enum_name. E(CCDMode), for instance, sets it to
// "CCDMode" and binds CCD_MODE_DISABLED as 0, CCD_MODE_CAST_RAY as 1 and CCD_MODE_CAST_SHAPE as 2.
#define ZN_PS2D_BIND_ENUM(m_name)                           \
	{                                                       \
		const StringName enum_name = #m_name;               \
		ZN_PS2D_ENUM_##m_name(ZN_PS2D_BIND_ENUMERATOR)      \
	}
	ZN_PS2D_ENUMERATIONS(ZN_PS2D_BIND_ENUM)
#undef ZN_PS2D_BIND_ENUM
#undef ZN_PS2D_BIND_ENUMERATOR
}

void PhysicsServer2D::_bind_compatibility_methods() {
	// Registered under the current operation's name and told apart by its signature, so the four
	// arguments must stay as they are.
	ClassDB::bind_compatibility_method("body_set_shape_as_one_way_collision", &PhysicsServer2D::_body_set_shape_as_one_way_collision_bind_compat);
}

void PhysicsServer2D::_body_set_shape_as_one_way_collision_bind_compat(RID p_body, int p_shape, bool p_enable, real_t p_margin) {
	body_set_shape_as_one_way_collision(p_body, p_shape, p_enable, p_margin, Vector2(0, 1));
}

bool PhysicsServer2D::_body_test_motion(RID p_body, RequiredParam<PhysicsTestMotionParameters2D> rp_parameters, const Ref<PhysicsTestMotionResult2D> &p_result) {
	// Refusal also gives false, so that answer alone does not prove that a test ran.
	CHECK_REQUIRED_V(rp_parameters, false);
	// The engine writes through the pointer taken from the caller's object, so nothing is copied
	// back after the test.
	MotionResult *result = p_result.is_valid() ? p_result->get_result_ptr() : nullptr;
	return body_test_motion(p_body, rp_parameters->get_parameters(), result);
}

PhysicsServer2D::PhysicsServer2D() {
	// The last server built wins. The threaded wrapper takes an engine that already exists, so its
	// own constructor runs later and the singleton ends as the wrapper.
	singleton = this;
	for (const PhysicsSetting2D &setting : physics_settings_2d) {
		// The hint needs UTF-8 parsing because the gravity row contains a superscript two.
		ProjectSettings::define_global_with_info(PropertyInfo(setting.type, setting.key, PROPERTY_HINT_RANGE, String::parse_utf8(setting.hint)),
				physics_setting_2d_default(setting), false, false, setting.basic, false);
	}
}

PhysicsServer2D::~PhysicsServer2D() {
	// Cleared without checking whose pointer it is, so delete an old server before building its
	// replacement, or the singleton ends null.
	singleton = nullptr;
}
