// The script interface of PhysicsServer3D as the class database holds it: every bound method in
// order (argument count, const flag, result), the defaults, the enumeration constants and their
// enumerations, the enumeration argument descriptions, the 12 settings (default, hint, basic
// mark), the singleton rule and the creation of a shape by type.

#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "servers/physics_3d/physics_server_3d.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"
#include "tests/servers/physics_3d/recording_physics_server_3d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Goes through UTF-8 so that names and hints from the engine can be compared with plain C++ text
// and printed by gtest. The temporary buffer from utf8() lives until the end of the full
// expression, so the std::string has copied the bytes before it is released. Later tests depend on
// this for non-ASCII text such as the superscript in the gravity hint.
std::string physics_3d_api_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// One expected binding. The position of a row is expected data as well, because the names are
// compared as an ordered list; a new binding needs its row at the matching place and a new total
// in the test.
struct Physics3DBoundMethod {
	// Used twice: as an entry in the ordered list, and as the key for looking up the bind.
	const char *name;
	// Counts arguments that have defaults too. area_add_shape is listed with 4, although a script
	// may pass only 2.
	int argument_count;
	// Does not follow from the name: space_get_direct_state, body_get_direct_state and
	// get_process_info are getters by name but are bound without const.
	bool is_const;
	// Tells only whether there is a result, not its type. Result types are checked elsewhere for a
	// few methods.
	bool returns;
};

// The bound methods in registration order, transcribed from the interface's written list.
const Physics3DBoundMethod physics_3d_bound_methods[] = {
	{ "world_boundary_shape_create", 0, false, true },
	{ "separation_ray_shape_create", 0, false, true },
	{ "sphere_shape_create", 0, false, true },
	{ "box_shape_create", 0, false, true },
	{ "capsule_shape_create", 0, false, true },
	{ "cylinder_shape_create", 0, false, true },
	{ "convex_polygon_shape_create", 0, false, true },
	{ "concave_polygon_shape_create", 0, false, true },
	{ "heightmap_shape_create", 0, false, true },
	{ "custom_shape_create", 0, false, true },
	{ "shape_set_data", 2, false, false },
	{ "shape_set_margin", 2, false, false },
	{ "shape_get_type", 1, true, true },
	{ "shape_get_data", 1, true, true },
	{ "shape_get_margin", 1, true, true },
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
	{ "area_set_monitor_callback", 2, false, false },
	{ "area_set_area_monitor_callback", 2, false, false },
	{ "area_set_monitorable", 2, false, false },
	{ "area_set_ray_pickable", 2, false, false },
	{ "body_create", 0, false, true },
	{ "body_set_space", 2, false, false },
	{ "body_get_space", 1, true, true },
	{ "body_set_mode", 2, false, false },
	{ "body_get_mode", 1, true, true },
	{ "body_set_collision_layer", 2, false, false },
	{ "body_get_collision_layer", 1, true, true },
	{ "body_set_collision_mask", 2, false, false },
	{ "body_get_collision_mask", 1, true, true },
	{ "body_set_collision_priority", 2, false, false },
	{ "body_get_collision_priority", 1, true, true },
	{ "body_add_shape", 4, false, false },
	{ "body_set_shape", 3, false, false },
	{ "body_set_shape_transform", 3, false, false },
	{ "body_set_shape_disabled", 3, false, false },
	{ "body_get_shape_count", 1, true, true },
	{ "body_get_shape", 2, true, true },
	{ "body_get_shape_transform", 2, true, true },
	{ "body_remove_shape", 2, false, false },
	{ "body_clear_shapes", 1, false, false },
	{ "body_attach_object_instance_id", 2, false, false },
	{ "body_get_object_instance_id", 1, true, true },
	{ "body_set_enable_continuous_collision_detection", 2, false, false },
	{ "body_is_continuous_collision_detection_enabled", 1, true, true },
	{ "body_set_param", 3, false, false },
	{ "body_get_param", 2, true, true },
	{ "body_reset_mass_properties", 1, false, false },
	{ "body_set_state", 3, false, false },
	{ "body_get_state", 2, true, true },
	{ "body_apply_central_impulse", 2, false, false },
	{ "body_apply_impulse", 3, false, false },
	{ "body_apply_torque_impulse", 2, false, false },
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
	{ "body_set_axis_lock", 3, false, false },
	{ "body_is_axis_locked", 2, true, true },
	{ "body_add_collision_exception", 2, false, false },
	{ "body_remove_collision_exception", 2, false, false },
	{ "body_set_max_contacts_reported", 2, false, false },
	{ "body_get_max_contacts_reported", 1, true, true },
	{ "body_set_omit_force_integration", 2, false, false },
	{ "body_is_omitting_force_integration", 1, true, true },
	{ "body_set_state_sync_callback", 2, false, false },
	{ "body_set_force_integration_callback", 3, false, false },
	{ "body_set_ray_pickable", 2, false, false },
	{ "body_test_motion", 3, false, true },
	{ "body_get_direct_state", 1, false, true },
	{ "soft_body_create", 0, false, true },
	{ "soft_body_update_rendering_server", 2, false, false },
	{ "soft_body_set_space", 2, false, false },
	{ "soft_body_get_space", 1, true, true },
	{ "soft_body_set_mesh", 2, false, false },
	{ "soft_body_get_bounds", 1, true, true },
	{ "soft_body_set_collision_layer", 2, false, false },
	{ "soft_body_get_collision_layer", 1, true, true },
	{ "soft_body_set_collision_mask", 2, false, false },
	{ "soft_body_get_collision_mask", 1, true, true },
	{ "soft_body_add_collision_exception", 2, false, false },
	{ "soft_body_remove_collision_exception", 2, false, false },
	{ "soft_body_set_state", 3, false, false },
	{ "soft_body_get_state", 2, true, true },
	{ "soft_body_set_transform", 2, false, false },
	{ "soft_body_set_ray_pickable", 2, false, false },
	{ "soft_body_set_simulation_precision", 2, false, false },
	{ "soft_body_get_simulation_precision", 1, true, true },
	{ "soft_body_set_total_mass", 2, false, false },
	{ "soft_body_get_total_mass", 1, true, true },
	{ "soft_body_set_linear_stiffness", 2, false, false },
	{ "soft_body_get_linear_stiffness", 1, true, true },
	{ "soft_body_set_shrinking_factor", 2, false, false },
	{ "soft_body_get_shrinking_factor", 1, true, true },
	{ "soft_body_set_pressure_coefficient", 2, false, false },
	{ "soft_body_get_pressure_coefficient", 1, true, true },
	{ "soft_body_set_damping_coefficient", 2, false, false },
	{ "soft_body_get_damping_coefficient", 1, true, true },
	{ "soft_body_set_drag_coefficient", 2, false, false },
	{ "soft_body_get_drag_coefficient", 1, true, true },
	{ "soft_body_move_point", 3, false, false },
	{ "soft_body_get_point_global_position", 2, true, true },
	{ "soft_body_remove_all_pinned_points", 1, false, false },
	{ "soft_body_pin_point", 3, false, false },
	{ "soft_body_is_point_pinned", 2, true, true },
	{ "soft_body_apply_point_impulse", 3, false, false },
	{ "soft_body_apply_point_force", 3, false, false },
	{ "soft_body_apply_central_impulse", 2, false, false },
	{ "soft_body_apply_central_force", 2, false, false },
	{ "joint_create", 0, false, true },
	{ "joint_clear", 1, false, false },
	{ "joint_make_pin", 5, false, false },
	{ "pin_joint_set_param", 3, false, false },
	{ "pin_joint_get_param", 2, true, true },
	{ "pin_joint_set_local_a", 2, false, false },
	{ "pin_joint_get_local_a", 1, true, true },
	{ "pin_joint_set_local_b", 2, false, false },
	{ "pin_joint_get_local_b", 1, true, true },
	{ "joint_make_hinge", 5, false, false },
	{ "hinge_joint_set_param", 3, false, false },
	{ "hinge_joint_get_param", 2, true, true },
	{ "hinge_joint_set_flag", 3, false, false },
	{ "hinge_joint_get_flag", 2, true, true },
	{ "joint_make_slider", 5, false, false },
	{ "slider_joint_set_param", 3, false, false },
	{ "slider_joint_get_param", 2, true, true },
	{ "joint_make_cone_twist", 5, false, false },
	{ "cone_twist_joint_set_param", 3, false, false },
	{ "cone_twist_joint_get_param", 2, true, true },
	{ "joint_get_type", 1, true, true },
	{ "joint_set_solver_priority", 2, false, false },
	{ "joint_get_solver_priority", 1, true, true },
	{ "joint_disable_collisions_between_bodies", 2, false, false },
	{ "joint_is_disabled_collisions_between_bodies", 1, true, true },
	{ "joint_make_generic_6dof", 5, false, false },
	{ "generic_6dof_joint_set_param", 4, false, false },
	{ "generic_6dof_joint_get_param", 3, true, true },
	{ "generic_6dof_joint_set_flag", 4, false, false },
	{ "generic_6dof_joint_get_flag", 3, true, true },
	{ "free_rid", 1, false, false },
	{ "set_active", 1, false, false },
	{ "get_process_info", 1, false, true },
};

// One expected constant. Values repeat across enumerations (JOINT_TYPE_PIN and PIN_JOINT_BIAS are
// both 0), so a value means something only together with its name and enumeration.
struct Physics3DConstant {
	// The bare enumeration name, without the class in front. Argument descriptions use the
	// qualified form instead, such as PhysicsServer3D.BodyMode.
	const char *enumeration;
	const char *name;
	// Mostly counted up from 0 within an enumeration. BodyAxis is different: its values are single
	// bits from 1 to 32, so that axes can be combined in one number.
	int64_t value;
};

// The constants in registration order: enumeration by enumeration, each in value order.
const Physics3DConstant physics_3d_constants[] = {
	{ "JointType", "JOINT_TYPE_PIN", 0 },
	{ "JointType", "JOINT_TYPE_HINGE", 1 },
	{ "JointType", "JOINT_TYPE_SLIDER", 2 },
	{ "JointType", "JOINT_TYPE_CONE_TWIST", 3 },
	{ "JointType", "JOINT_TYPE_6DOF", 4 },
	{ "JointType", "JOINT_TYPE_MAX", 5 },
	{ "PinJointParam", "PIN_JOINT_BIAS", 0 },
	{ "PinJointParam", "PIN_JOINT_DAMPING", 1 },
	{ "PinJointParam", "PIN_JOINT_IMPULSE_CLAMP", 2 },
	{ "HingeJointParam", "HINGE_JOINT_BIAS", 0 },
	{ "HingeJointParam", "HINGE_JOINT_LIMIT_UPPER", 1 },
	{ "HingeJointParam", "HINGE_JOINT_LIMIT_LOWER", 2 },
	{ "HingeJointParam", "HINGE_JOINT_LIMIT_BIAS", 3 },
	{ "HingeJointParam", "HINGE_JOINT_LIMIT_SOFTNESS", 4 },
	{ "HingeJointParam", "HINGE_JOINT_LIMIT_RELAXATION", 5 },
	{ "HingeJointParam", "HINGE_JOINT_MOTOR_TARGET_VELOCITY", 6 },
	{ "HingeJointParam", "HINGE_JOINT_MOTOR_MAX_IMPULSE", 7 },
	{ "HingeJointFlag", "HINGE_JOINT_FLAG_USE_LIMIT", 0 },
	{ "HingeJointFlag", "HINGE_JOINT_FLAG_ENABLE_MOTOR", 1 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_LIMIT_UPPER", 0 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_LIMIT_LOWER", 1 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_LIMIT_SOFTNESS", 2 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_LIMIT_RESTITUTION", 3 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_LIMIT_DAMPING", 4 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_MOTION_SOFTNESS", 5 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_MOTION_RESTITUTION", 6 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_MOTION_DAMPING", 7 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_ORTHOGONAL_SOFTNESS", 8 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_ORTHOGONAL_RESTITUTION", 9 },
	{ "SliderJointParam", "SLIDER_JOINT_LINEAR_ORTHOGONAL_DAMPING", 10 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_LIMIT_UPPER", 11 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_LIMIT_LOWER", 12 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_LIMIT_SOFTNESS", 13 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_LIMIT_RESTITUTION", 14 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_LIMIT_DAMPING", 15 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_MOTION_SOFTNESS", 16 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_MOTION_RESTITUTION", 17 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_MOTION_DAMPING", 18 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_ORTHOGONAL_SOFTNESS", 19 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_ORTHOGONAL_RESTITUTION", 20 },
	{ "SliderJointParam", "SLIDER_JOINT_ANGULAR_ORTHOGONAL_DAMPING", 21 },
	{ "SliderJointParam", "SLIDER_JOINT_MAX", 22 },
	{ "ConeTwistJointParam", "CONE_TWIST_JOINT_SWING_SPAN", 0 },
	{ "ConeTwistJointParam", "CONE_TWIST_JOINT_TWIST_SPAN", 1 },
	{ "ConeTwistJointParam", "CONE_TWIST_JOINT_BIAS", 2 },
	{ "ConeTwistJointParam", "CONE_TWIST_JOINT_SOFTNESS", 3 },
	{ "ConeTwistJointParam", "CONE_TWIST_JOINT_RELAXATION", 4 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_LOWER_LIMIT", 0 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_UPPER_LIMIT", 1 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_LIMIT_SOFTNESS", 2 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_RESTITUTION", 3 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_DAMPING", 4 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_MOTOR_TARGET_VELOCITY", 5 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_MOTOR_FORCE_LIMIT", 6 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_SPRING_STIFFNESS", 7 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_SPRING_DAMPING", 8 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_LINEAR_SPRING_EQUILIBRIUM_POINT", 9 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_LOWER_LIMIT", 10 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_UPPER_LIMIT", 11 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_LIMIT_SOFTNESS", 12 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_DAMPING", 13 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_RESTITUTION", 14 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_FORCE_LIMIT", 15 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_ERP", 16 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_MOTOR_TARGET_VELOCITY", 17 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_MOTOR_FORCE_LIMIT", 18 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_SPRING_STIFFNESS", 19 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_SPRING_DAMPING", 20 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_ANGULAR_SPRING_EQUILIBRIUM_POINT", 21 },
	{ "G6DOFJointAxisParam", "G6DOF_JOINT_MAX", 22 },
	{ "G6DOFJointAxisFlag", "G6DOF_JOINT_FLAG_ENABLE_LINEAR_LIMIT", 0 },
	{ "G6DOFJointAxisFlag", "G6DOF_JOINT_FLAG_ENABLE_ANGULAR_LIMIT", 1 },
	{ "G6DOFJointAxisFlag", "G6DOF_JOINT_FLAG_ENABLE_ANGULAR_SPRING", 2 },
	{ "G6DOFJointAxisFlag", "G6DOF_JOINT_FLAG_ENABLE_LINEAR_SPRING", 3 },
	{ "G6DOFJointAxisFlag", "G6DOF_JOINT_FLAG_ENABLE_MOTOR", 4 },
	{ "G6DOFJointAxisFlag", "G6DOF_JOINT_FLAG_ENABLE_LINEAR_MOTOR", 5 },
	{ "G6DOFJointAxisFlag", "G6DOF_JOINT_FLAG_MAX", 6 },
	{ "ShapeType", "SHAPE_WORLD_BOUNDARY", 0 },
	{ "ShapeType", "SHAPE_SEPARATION_RAY", 1 },
	{ "ShapeType", "SHAPE_SPHERE", 2 },
	{ "ShapeType", "SHAPE_BOX", 3 },
	{ "ShapeType", "SHAPE_CAPSULE", 4 },
	{ "ShapeType", "SHAPE_CYLINDER", 5 },
	{ "ShapeType", "SHAPE_CONVEX_POLYGON", 6 },
	{ "ShapeType", "SHAPE_CONCAVE_POLYGON", 7 },
	{ "ShapeType", "SHAPE_HEIGHTMAP", 8 },
	{ "ShapeType", "SHAPE_SOFT_BODY", 9 },
	{ "ShapeType", "SHAPE_CUSTOM", 10 },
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
	{ "AreaParameter", "AREA_PARAM_WIND_FORCE_MAGNITUDE", 10 },
	{ "AreaParameter", "AREA_PARAM_WIND_SOURCE", 11 },
	{ "AreaParameter", "AREA_PARAM_WIND_DIRECTION", 12 },
	{ "AreaParameter", "AREA_PARAM_WIND_ATTENUATION_FACTOR", 13 },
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
	{ "AreaBodyStatus", "AREA_BODY_ADDED", 0 },
	{ "AreaBodyStatus", "AREA_BODY_REMOVED", 1 },
	{ "ProcessInfo", "INFO_ACTIVE_OBJECTS", 0 },
	{ "ProcessInfo", "INFO_COLLISION_PAIRS", 1 },
	{ "ProcessInfo", "INFO_ISLAND_COUNT", 2 },
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_RECYCLE_RADIUS", 0 },
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_MAX_SEPARATION", 1 },
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_MAX_ALLOWED_PENETRATION", 2 },
	{ "SpaceParameter", "SPACE_PARAM_CONTACT_DEFAULT_BIAS", 3 },
	{ "SpaceParameter", "SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD", 4 },
	{ "SpaceParameter", "SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD", 5 },
	{ "SpaceParameter", "SPACE_PARAM_BODY_TIME_TO_SLEEP", 6 },
	{ "SpaceParameter", "SPACE_PARAM_SOLVER_ITERATIONS", 7 },
	{ "BodyAxis", "BODY_AXIS_LINEAR_X", 1 },
	{ "BodyAxis", "BODY_AXIS_LINEAR_Y", 2 },
	{ "BodyAxis", "BODY_AXIS_LINEAR_Z", 4 },
	{ "BodyAxis", "BODY_AXIS_ANGULAR_X", 8 },
	{ "BodyAxis", "BODY_AXIS_ANGULAR_Y", 16 },
	{ "BodyAxis", "BODY_AXIS_ANGULAR_Z", 32 },
};

// The usage flags the settings' property list gives the key (0 when it is absent).
uint32_t physics_3d_setting_usage(const char *p_key) {
	// The whole property list is built and scanned on each call. That is acceptable for the dozen
	// lookups made here, but costly for anything frequent.
	List<PropertyInfo> properties;
	ProjectSettings::get_singleton()->get_property_list(&properties);
	for (const PropertyInfo &info : properties) {
		// The left side is a std::string, so this compares the characters and not the two
		// addresses.
		if (physics_3d_api_text(info.name) == p_key) {
			return info.usage;
		}
	}
	// An absent key therefore looks like a setting without any flag. The caller first asserts that
	// the setting exists, so the two cases are not confused there.
	return 0;
}

} // namespace

// Checks the bindings in two passes: first the complete list of names in order, then each bind on
// its own. The first pass finds missing, extra or swapped methods; the second finds a method bound
// with the wrong shape.
TEST(PhysicsServer3DApi, MethodsAreBoundInOrderWithTheirShapes) {
	List<MethodInfo> methods;
	// The last argument restricts the list to the class itself. With inherited methods included,
	// those of Object would be in the list and the exact comparison below would fail.
	ClassDB::get_method_list(PhysicsServer3D::get_class_static(), &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &info : methods) {
		names.push_back(physics_3d_api_text(info.name));
	}
	std::vector<std::string> expected;
	for (const Physics3DBoundMethod &method : physics_3d_bound_methods) {
		expected.push_back(method.name);
	}
	// Comparing whole vectors covers order, omissions and additions at once. It is an EXPECT, so
	// the checks per method still run and give more detail when the lists differ.
	EXPECT_EQ(names, expected);
	// Pins the length of the table itself. Removing a method from both the interface and the table
	// would otherwise leave the two lists equal and go unnoticed.
	ASSERT_EQ(std::size(physics_3d_bound_methods), 175u);

	for (const Physics3DBoundMethod &method : physics_3d_bound_methods) {
		// Adds the method name to each failure in this round; without it a wrong count would not
		// say which row it belongs to.
		SCOPED_TRACE(method.name);
		MethodBind *bind = ClassDB::get_method(PhysicsServer3D::get_class_static(), method.name);
		// An ASSERT, because the following lines dereference the bind.
		ASSERT_NE(bind, nullptr);
		// The full count, defaults included: body_apply_impulse must give 3 here, although two
		// arguments are enough to call it.
		EXPECT_EQ(bind->get_argument_count(), method.argument_count);
		EXPECT_EQ(bind->is_const(), method.is_const);
		EXPECT_EQ(bind->has_return(), method.returns);
	}
}

// Checks the defaults from both sides: how many methods have some, and what the listed ones hold.
// Defaults fill arguments from the end, so the two of area_add_shape belong to its third and
// fourth arguments and leave the first two required.
TEST(PhysicsServer3DApi, DefaultsFillTheTrailingArguments) {
	const struct {
		const char *method;
		// In argument order, left to right. An empty Variant is itself a default, so a method with
		// { Variant() } has one default and not none.
		std::vector<Variant> defaults;
	} cases[] = {
		{ "area_add_shape", { Transform3D(), false } },
		{ "body_add_shape", { Transform3D(), false } },
		{ "body_apply_impulse", { Vector3(0, 0, 0) } },
		{ "body_apply_force", { Vector3(0, 0, 0) } },
		{ "body_add_constant_force", { Vector3(0, 0, 0) } },
		{ "body_set_force_integration_callback", { Variant() } },
		{ "body_test_motion", { Variant() } },
	};
	size_t with_defaults = 0;
	for (const Physics3DBoundMethod &method : physics_3d_bound_methods) {
		// The comparison yields 0 or 1, so this counts methods and not default values:
		// area_add_shape adds 1 although it has two defaults. The result of the lookup is used
		// directly, which requires each name in the table to be bound.
		with_defaults += ClassDB::get_method(PhysicsServer3D::get_class_static(), method.name)->get_default_arguments().size() > 0;
	}
	// The loop below requires a non-empty default list from each of the seven distinct methods. A
	// total of seven then leaves no room for an eighth method with defaults.
	EXPECT_EQ(with_defaults, std::size(cases)) << "no other method has defaults";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.method);
		const Vector<Variant> &defaults = ClassDB::get_method(PhysicsServer3D::get_class_static(), c.method)->get_default_arguments();
		// Must stop the test on a mismatch, since the loop indexes both lists up to the expected
		// size.
		ASSERT_EQ(size_t(defaults.size()), c.defaults.size());
		for (size_t i = 0; i < c.defaults.size(); i++) {
			// Checked apart from the value so that a wrong type is reported as such. The value
			// check below can only say that the comparison was false.
			EXPECT_EQ(defaults[int(i)].get_type(), c.defaults[i].get_type());
			EXPECT_TRUE(defaults[int(i)] == c.defaults[i]);
		}
	}
}

// Checks each constant by name for its value and enumeration, and the whole list for order and
// completeness.
TEST(PhysicsServer3DApi, ConstantsAreFiledUnderTheirEnumerations) {
	List<String> constants;
	// Again limited to the class itself, which keeps the constants inherited from Object out of
	// the exact list.
	ClassDB::get_integer_constant_list(PhysicsServer3D::get_class_static(), &constants, true);
	std::vector<std::string> names;
	for (const String &name : constants) {
		names.push_back(physics_3d_api_text(name));
	}
	std::vector<std::string> expected;
	for (const Physics3DConstant &constant : physics_3d_constants) {
		expected.push_back(constant.name);
		SCOPED_TRACE(constant.name);
		// Reset for each constant, so a success from an earlier round cannot hide a failed lookup.
		bool found = false;
		// The value alone is weak evidence for the many constants that are 0, as a lookup that
		// finds nothing may also give 0. The flag checked next separates the two.
		EXPECT_EQ(ClassDB::get_integer_constant(PhysicsServer3D::get_class_static(), constant.name, &found), constant.value);
		EXPECT_TRUE(found);
		// A constant bound with the right value but under another enumeration passes the value
		// check and fails here.
		EXPECT_EQ(physics_3d_api_text(ClassDB::get_integer_constant_enum(PhysicsServer3D::get_class_static(), constant.name, true)), constant.enumeration);
	}
	// Comes after the loop because the expected names are collected in it. It is the only check
	// here that notices a constant that is registered but missing from the table.
	EXPECT_EQ(names, expected);
}

// Scripts see an enumeration argument as an integer with a class name and usage flags attached.
// The test samples an argument, a result, and an argument whose enumeration belongs to another
// class.
TEST(PhysicsServer3DApi, EnumerationArgumentsAreDescribedAsQualifiedEnums) {
	MethodBind *set_mode = ClassDB::get_method(PhysicsServer3D::get_class_static(), "body_set_mode");
	// Arguments are counted from 0 and the instance is not among them: index 0 is the body and
	// index 1 the mode.
	const PropertyInfo mode = set_mode->get_argument_info(1);
	EXPECT_EQ(mode.type, Variant::INT);
	// The owner and the enumeration are joined by a dot, not by the C++ double colon.
	EXPECT_EQ(physics_3d_api_text(mode.class_name), "PhysicsServer3D.BodyMode");
	EXPECT_EQ(mode.usage, 65542u);
	// A result is described by the same kind of record as an argument, so its class name has the
	// same form.
	const PropertyInfo type = ClassDB::get_method(PhysicsServer3D::get_class_static(), "shape_get_type")->get_return_info();
	EXPECT_EQ(physics_3d_api_text(type.class_name), "PhysicsServer3D.ShapeType");
	const PropertyInfo axis = ClassDB::get_method(PhysicsServer3D::get_class_static(), "generic_6dof_joint_set_param")->get_argument_info(1);
	// The prefix is the class that owns the enumeration, not the one that has the method: the axis
	// comes from Vector3 although PhysicsServer3D takes it.
	EXPECT_EQ(physics_3d_api_text(axis.class_name), "Vector3.Axis");
	// Equal to the usage of the body mode above, so an enumeration from another class is marked in
	// the same way as one of the server's own.
	EXPECT_EQ(axis.usage, 65542u);
}

// Settings are defined as a side effect of constructing a server, so one is created before
// anything is read. The test then checks value, range hint and basic mark for each key, and last
// that constructing another server does not reset a changed value.
TEST(PhysicsServer3DApi, TheConstructorDefinesTheTwelveSettings) {
	RecordingPhysicsServer3D *server = memnew(RecordingPhysicsServer3D);
	ProjectSettings *settings = ProjectSettings::get_singleton();
	const struct {
		const char *key;
		// The literal fixes the expected type too: 9.8 makes a floating-point Variant, 16 an
		// integer one. The angular sleep threshold is held in radians: 8 degrees times pi / 180
		// gives 0.13962634015954636. Its hint has radians_as_degrees, so the limits 0 and 90 are
		// in degrees.
		Variant value;
		// Compared character by character, so the order of the parts counts. It starts with
		// minimum, maximum and step, followed by options: solver_iterations runs from 1 to 32 in
		// steps of 1, and or_greater permits more.
		const char *hint;
		// True for the two gravity settings only.
		bool basic;
	} cases[] = {
		{ "physics/3d/default_gravity", 9.8, "-32,32,0.001,or_less,or_greater,suffix:m/s\u00b2", true },
		{ "physics/3d/default_gravity_vector", Vector3(0, -1, 0), "-10,10,0.001,or_less,or_greater", true },
		{ "physics/3d/default_linear_damp", 0.1, "0,100,0.001,or_greater", false },
		{ "physics/3d/default_angular_damp", 0.1, "0,100,0.001,or_greater", false },
		{ "physics/3d/sleep_threshold_linear", 0.1, "0,1,0.001,or_greater", false },
		{ "physics/3d/sleep_threshold_angular", 0.13962634015954636, "0,90,0.1,radians_as_degrees", false },
		{ "physics/3d/time_before_sleep", 0.5, "0,5,0.01,or_greater", false },
		{ "physics/3d/solver/solver_iterations", 16, "1,32,1,or_greater", false },
		{ "physics/3d/solver/contact_recycle_radius", 0.01, "0,0.1,0.001,or_greater", false },
		{ "physics/3d/solver/contact_max_separation", 0.05, "0,0.1,0.001,or_greater", false },
		{ "physics/3d/solver/contact_max_allowed_penetration", 0.01, "0.001,0.1,0.001,or_greater", false },
		{ "physics/3d/solver/default_contact_bias", 0.8, "0,1,0.01", false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		// Ends the test for an absent key, which would otherwise show up as several misleading
		// mismatches below.
		ASSERT_TRUE(settings->has_setting(c.key));
		const Variant value = settings->get_setting_with_override(c.key);
		// Separates an integer from a floating-point setting, for example solver_iterations from
		// the damping values.
		EXPECT_EQ(value.get_type(), c.value.get_type());
		EXPECT_TRUE(value == c.value);
		// Gives a pointer into the map, or null when the key has no custom information; hence the
		// ASSERT before it is used.
		const PropertyInfo *info = settings->get_custom_property_info().getptr(c.key);
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(info->hint, PROPERTY_HINT_RANGE);
		EXPECT_EQ(physics_3d_api_text(info->hint_string), std::string(c.hint));
		// The mask picks out one flag and the comparison turns it into a bool, so other usage
		// flags do not affect the result. The flags are read from the property list, not from the
		// custom information used for the hint.
		EXPECT_EQ((physics_3d_setting_usage(c.key) & PROPERTY_USAGE_EDITOR_BASIC_SETTING) != 0, c.basic);
	}
	// A second server leaves a changed value as it is.
	settings->set_setting("physics/3d/default_gravity", 10.0);
	// Its constructor defines the same settings again while gravity is 10.0. If defining overwrote
	// existing values, the next line would read 9.8.
	RecordingPhysicsServer3D *second = memnew(RecordingPhysicsServer3D);
	EXPECT_TRUE(settings->get_setting_with_override("physics/3d/default_gravity") == Variant(10.0));
	// The settings object is shared and outlives this test, so the default is put back for
	// whatever runs next.
	settings->set_setting("physics/3d/default_gravity", 9.8);
	memdelete(second);
	memdelete(server);
}

// Construction and destruction both write the singleton without looking at what it holds. Code
// that has two servers alive must therefore expect the pointer to become null as soon as either
// one is destroyed.
TEST(PhysicsServer3DApi, EveryServerBecomesTheSingletonAndAnyDestructionClearsIt) {
	RecordingPhysicsServer3D *first = memnew(RecordingPhysicsServer3D);
	EXPECT_EQ(PhysicsServer3D::get_singleton(), first);
	RecordingPhysicsServer3D *second = memnew(RecordingPhysicsServer3D);
	// The newest server replaces the earlier one, which stays alive and must still be deleted by
	// its owner.
	EXPECT_EQ(PhysicsServer3D::get_singleton(), second);
	memdelete(first);
	// The deleted server was not the current one, yet the pointer is null and does not stay on the
	// second, which still exists.
	EXPECT_EQ(PhysicsServer3D::get_singleton(), nullptr);
	memdelete(second);
}

// Calls methods by name, as a script does, and compares what the caller passed with what the
// server implementation received. This covers the path through the binder, including defaults and
// the conversion of integers to enumerations.
TEST(PhysicsServer3DApi, ScriptCallsFillDefaultsAndReachTheImplementation) {
	RecordingPhysicsServer3D *server = memnew(RecordingPhysicsServer3D);
	// Made from plain numbers and not by a create call. The values only have to arrive unchanged,
	// which is why the same two also stand in for an area and a shape below.
	const RID body = RID::from_uint64(7);
	const RID joint = RID::from_uint64(9);
	const struct {
		const char *method;
		// What the caller passes, with defaulted arguments left out.
		std::vector<Variant> arguments;
		const char *operation;
		// What must arrive, defaults included. For body_apply_impulse two values go in and three
		// come out, the last being a zero vector. For generic_6dof_joint_set_flag the integers 1
		// and 4 arrive as the Y axis and the motor flag.
		std::vector<Variant> received;
	} cases[] = {
		{ "body_apply_impulse", { body, Vector3(1, 2, 3) }, "body_apply_impulse", { body, Vector3(1, 2, 3), Vector3(0, 0, 0) } },
		{ "body_apply_force", { body, Vector3(3, 4, 5) }, "body_apply_force", { body, Vector3(3, 4, 5), Vector3(0, 0, 0) } },
		{ "body_add_constant_force", { body, Vector3(5, 6, 7) }, "body_add_constant_force", { body, Vector3(5, 6, 7), Vector3(0, 0, 0) } },
		{ "area_add_shape", { body, joint }, "area_add_shape", { body, joint, Transform3D(), false } },
		{ "body_add_shape", { body, joint }, "body_add_shape", { body, joint, Transform3D(), false } },
		{ "generic_6dof_joint_set_flag", { joint, 1, 4, true }, "generic_6dof_joint_set_flag", { joint, int64_t(Vector3::AXIS_Y), int64_t(PhysicsServer3D::G6DOF_JOINT_FLAG_ENABLE_MOTOR), true } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.method);
		// The call takes an array of pointers to Variants. They point into the case table, which
		// outlives the call, so no argument is copied here.
		std::vector<const Variant *> pointers;
		for (const Variant &argument : c.arguments) {
			pointers.push_back(&argument);
		}
		Callable::CallError error;
		// The count is that of the passed arguments. It tells the binder how many trailing ones to
		// fill from the defaults.
		server->callp(c.method, pointers.data(), int(pointers.size()), error);
		// Binding errors such as too few arguments are reported through this record and not by an
		// exception.
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		const std::vector<RecordedPhysicsCall3D> calls = server->take_calls();
		// Exactly one call per case. This also requires take_calls to empty the record, or the
		// second case would see two. It guards the access to the first entry as well.
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(calls[0].name, c.operation);
		// Stops before the loop, which indexes the received arguments up to the expected count.
		ASSERT_EQ(calls[0].arguments.size(), c.received.size());
		for (size_t i = 0; i < c.received.size(); i++) {
			EXPECT_TRUE(calls[0].arguments[i] == c.received[i]) << "argument " << i;
		}
	}
	memdelete(server);
}

// Goes through the valid type numbers 0 to 10 and one number beyond each end. The recorded calls
// show which creation function was chosen.
TEST(PhysicsServer3DApi, ShapeCreateCallsTheCreationOfItsType) {
	RecordingPhysicsServer3D *server = memnew(RecordingPhysicsServer3D);
	const struct {
		// A plain integer, so the table can hold -1 and 11, which name no shape type.
		int type;
		// Null means that no creation function may be called. This applies to type 9, the soft
		// body, which has a number but no creation function of its own, and to the two numbers out
		// of range.
		const char *operation;
	} cases[] = {
		{ 0, "world_boundary_shape_create" },
		{ 1, "separation_ray_shape_create" },
		{ 2, "sphere_shape_create" },
		{ 3, "box_shape_create" },
		{ 4, "capsule_shape_create" },
		{ 5, "cylinder_shape_create" },
		{ 6, "convex_polygon_shape_create" },
		{ 7, "concave_polygon_shape_create" },
		{ 8, "heightmap_shape_create" },
		{ 9, nullptr },
		{ 10, "custom_shape_create" },
		{ 11, nullptr },
		{ -1, nullptr },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type);
		// The result is invalid in each case, even where a creation function runs, so it cannot
		// tell success from refusal. Only the recorded names can.
		EXPECT_FALSE(server->shape_create(PhysicsServer3D::ShapeType(c.type)).is_valid());
		const std::vector<std::string> calls = server->take_call_names();
		if (c.operation) {
			// Compares with a list of one name, so a second creation call would fail as well as a
			// wrong one.
			EXPECT_EQ(calls, std::vector<std::string>{ c.operation });
		} else {
			EXPECT_TRUE(calls.empty());
		}
	}
	memdelete(server);
}
