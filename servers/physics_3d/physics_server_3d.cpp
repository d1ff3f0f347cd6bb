// PhysicsServer3D: the singleton, the 3D physics settings, the script bindings expanded from the
// operation list, the creation of a shape by type and the script form of the motion test.
#include "servers/physics_3d/physics_server_3d.h"

#include "core/config/project_settings.h"
#include "core/math/math_funcs.h"
#include "core/object/class_db.h"
#include "servers/physics_3d/physics_direct_body_state_3d.h"
#include "servers/physics_3d/physics_direct_space_state_3d.h"
#include "servers/physics_3d/physics_server_3d_rendering_server_handler.h"
#include "servers/physics_3d/physics_test_motion_3d.h"

// Supplies what all engines share and leaves the physics to the derived class. Constructing an
// engine publishes it through this pointer and then defines the settings from the table below.
// shape_create and _body_test_motion only choose or check, and then end in a virtual operation of
// the engine. The bindings are expanded from the same lists that declare the operations and
// enumerations, so declaration and binding cannot drift apart.
PhysicsServer3D *PhysicsServer3D::singleton = nullptr;

namespace {

// One row becomes one define call in the constructor; the type decides how the default is read.
struct PhysicsSetting3D {
	const char *key;
	Variant::Type type;
	// A double serves every scalar row; the vector row's value is ignored. Angles are in radians:
	// the angular sleep threshold of 8 degrees is PI / 180 * 8, about 0.1396, while its hint range
	// is written in degrees.
	double default_value;
	// Minimum, maximum and step, followed by optional flags such as or_greater.
	const char *hint;
	bool basic;
};

// The 3D physics settings, in definition order. The gravity vector is the one non-scalar.
const PhysicsSetting3D physics_settings_3d[] = {
	{ "physics/3d/default_gravity", Variant::FLOAT, 9.8, "-32,32,0.001,or_less,or_greater,suffix:m/s\u00b2", true },
	{ "physics/3d/default_gravity_vector", Variant::VECTOR3, 0.0, "-10,10,0.001,or_less,or_greater", true },
	{ "physics/3d/default_linear_damp", Variant::FLOAT, 0.1, "0,100,0.001,or_greater", false },
	{ "physics/3d/default_angular_damp", Variant::FLOAT, 0.1, "0,100,0.001,or_greater", false },
	{ "physics/3d/sleep_threshold_linear", Variant::FLOAT, 0.1, "0,1,0.001,or_greater", false },
	{ "physics/3d/sleep_threshold_angular", Variant::FLOAT, Math::PI / 180.0 * 8.0, "0,90,0.1,radians_as_degrees", false },
	{ "physics/3d/time_before_sleep", Variant::FLOAT, 0.5, "0,5,0.01,or_greater", false },
	{ "physics/3d/solver/solver_iterations", Variant::INT, 16, "1,32,1,or_greater", false },
	{ "physics/3d/solver/contact_recycle_radius", Variant::FLOAT, 0.01, "0,0.1,0.001,or_greater", false },
	{ "physics/3d/solver/contact_max_separation", Variant::FLOAT, 0.05, "0,0.1,0.001,or_greater", false },
	{ "physics/3d/solver/contact_max_allowed_penetration", Variant::FLOAT, 0.01, "0.001,0.1,0.001,or_greater", false },
	{ "physics/3d/solver/default_contact_bias", Variant::FLOAT, 0.8, "0,1,0.01", false },
};

// Builds a default whose Variant type matches the type declared for the setting. Any VECTOR3 row
// gets the same downward unit vector, because a row has no room for three components.
Variant physics_setting_3d_default(const PhysicsSetting3D &p_setting) {
	switch (p_setting.type) {
		case Variant::VECTOR3:
			return Vector3(0, -1, 0);
		case Variant::INT:
			// Without the cast the Variant would be a FLOAT under an INT setting; 16.0 becomes the
			// integer 16.
			return int64_t(p_setting.default_value);
		default:
			return p_setting.default_value;
	}
}

} // namespace

void PhysicsServer3D::_bind_methods() {
// The method name serves as both script name and member. __VA_OPT__ adds the comma only when an
// entry has trailing arguments, so entries without them still compile.
#define ZN_PS3D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) \
	ClassDB::bind_method(#m_name, &PhysicsServer3D::m_name __VA_OPT__(, ) __VA_ARGS__);
// For members whose script name differs from their C++ name.
#define ZN_PS3D_SCRIPT_METHOD(m_script_name, m_member, ...) \
	ClassDB::bind_method(#m_script_name, &PhysicsServer3D::m_member __VA_OPT__(, ) __VA_ARGS__);
#include "servers/physics_3d/physics_server_3d_api.inc"

	const StringName cls = get_class_static();
// Relies on cls and enum_name being in scope where it expands.
#define ZN_PS3D_BIND_ENUMERATOR(m_name, m_value) ClassDB::bind_integer_constant(cls, enum_name, #m_name, m_value);
// The braces give each enumeration its own enum_name; without them the expansions would redeclare
// it. BodyDampMode, for example, binds BODY_DAMP_MODE_COMBINE as 0 and BODY_DAMP_MODE_REPLACE as
// 1.
#define ZN_PS3D_BIND_ENUM(m_name)                       \
	{                                                   \
		const StringName enum_name = #m_name;           \
		ZN_PS3D_ENUM_##m_name(ZN_PS3D_BIND_ENUMERATOR)  \
	}
	ZN_PS3D_ENUMERATIONS(ZN_PS3D_BIND_ENUM)
#undef ZN_PS3D_BIND_ENUM
#undef ZN_PS3D_BIND_ENUMERATOR
}

RID PhysicsServer3D::shape_create(ShapeType p_shape) {
	// Scripts can pass any integer. As unsigned, -1 becomes 4294967295, which matches no case and
	// falls to the default, as does 9, the soft-body type.
	switch (uint32_t(p_shape)) {
		case SHAPE_WORLD_BOUNDARY:
			return world_boundary_shape_create();
		case SHAPE_SEPARATION_RAY:
			return separation_ray_shape_create();
		case SHAPE_SPHERE:
			return sphere_shape_create();
		case SHAPE_BOX:
			return box_shape_create();
		case SHAPE_CAPSULE:
			return capsule_shape_create();
		case SHAPE_CYLINDER:
			return cylinder_shape_create();
		case SHAPE_CONVEX_POLYGON:
			return convex_polygon_shape_create();
		case SHAPE_CONCAVE_POLYGON:
			return concave_polygon_shape_create();
		case SHAPE_HEIGHTMAP:
			return heightmap_shape_create();
		case SHAPE_CUSTOM:
			return custom_shape_create();
		default:
			return RID();
	}
}

bool PhysicsServer3D::_body_test_motion(RID p_body, RequiredParam<PhysicsTestMotionParameters3D> rp_parameters, const Ref<PhysicsTestMotionResult3D> &p_result) {
	CHECK_REQUIRED_V(rp_parameters, false);
	// Engines fill at most this many collisions of the fixed-size result record.
	const int max_collisions = rp_parameters->get_parameters().max_collisions;
	// Both ends are allowed: 0 and 32 pass, -1 and 33 are refused. A refusal comes before the
	// result is looked at, so p_result keeps its old contents.
	CHECK_FAIL_V_MSG(max_collisions < 0 || max_collisions > MAX_COLLISIONS, false, vformat("The collision limit %d is outside 0 to %d.", max_collisions, MAX_COLLISIONS));
	// The engine gets this pointer directly, so nothing has to be copied back after the test.
	MotionResult *result = p_result.is_valid() ? p_result->get_result_ptr() : nullptr;
	return body_test_motion(p_body, rp_parameters->get_parameters(), result);
}

// Runs before the derived constructor, so get_singleton already returns this server while the
// engine's own part is not yet built.
PhysicsServer3D::PhysicsServer3D() {
	singleton = this;
	for (const PhysicsSetting3D &setting : physics_settings_3d) {
		// The hint is decoded as UTF-8 because the gravity row contains a superscript two.
		ProjectSettings::define_global_with_info(PropertyInfo(setting.type, setting.key, PROPERTY_HINT_RANGE, String::parse_utf8(setting.hint)),
				physics_setting_3d_default(setting), false, false, setting.basic, false);
	}
}

// Runs after the derived destructor, so the singleton still points here during the engine's own
// cleanup.
PhysicsServer3D::~PhysicsServer3D() {
	singleton = nullptr;
}
