// PhysicsServer3D: the abstract 3D physics server. Every operation on shapes, spaces, areas,
// bodies, soft bodies and joints is one of its pure virtual operations (physics_server_3d_api.inc
// lists them all, with their script bindings and their routing in the threaded wrapper). The class
// owns the server singleton, the 3D physics settings, the enumerations, the motion-test records
// and the creation of a shape by its type.
#pragma once

#include "core/math/aabb.h"
#include "core/math/transform_3d.h"
#include "core/math/vector3.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/required_object.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/rid.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"
#include "servers/physics_2d/physics_exclusion_sets.h"
#include "servers/rendering/rendering_server_api_macros.h"

class PhysicsDirectBodyState3D;
class PhysicsDirectSpaceState3D;
class PhysicsServer3DRenderingServerHandler;
class PhysicsTestMotionParameters3D;
class PhysicsTestMotionResult3D;

// ZN_PS3D_ENUM_<Name>(V) calls V(MEMBER, VALUE) for every member, in value order.
#define ZN_PS3D_ENUM_ShapeType(V) \
	V(SHAPE_WORLD_BOUNDARY, 0) \
	V(SHAPE_SEPARATION_RAY, 1) \
	V(SHAPE_SPHERE, 2) \
	V(SHAPE_BOX, 3) \
	V(SHAPE_CAPSULE, 4) \
	V(SHAPE_CYLINDER, 5) \
	V(SHAPE_CONVEX_POLYGON, 6) \
	V(SHAPE_CONCAVE_POLYGON, 7) \
	V(SHAPE_HEIGHTMAP, 8) \
	V(SHAPE_SOFT_BODY, 9) \
	V(SHAPE_CUSTOM, 10)
#define ZN_PS3D_ENUM_SpaceParameter(V) \
	V(SPACE_PARAM_CONTACT_RECYCLE_RADIUS, 0) \
	V(SPACE_PARAM_CONTACT_MAX_SEPARATION, 1) \
	V(SPACE_PARAM_CONTACT_MAX_ALLOWED_PENETRATION, 2) \
	V(SPACE_PARAM_CONTACT_DEFAULT_BIAS, 3) \
	V(SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD, 4) \
	V(SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD, 5) \
	V(SPACE_PARAM_BODY_TIME_TO_SLEEP, 6) \
	V(SPACE_PARAM_SOLVER_ITERATIONS, 7)
#define ZN_PS3D_ENUM_AreaParameter(V) \
	V(AREA_PARAM_GRAVITY_OVERRIDE_MODE, 0) \
	V(AREA_PARAM_GRAVITY, 1) \
	V(AREA_PARAM_GRAVITY_VECTOR, 2) \
	V(AREA_PARAM_GRAVITY_IS_POINT, 3) \
	V(AREA_PARAM_GRAVITY_POINT_UNIT_DISTANCE, 4) \
	V(AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE, 5) \
	V(AREA_PARAM_LINEAR_DAMP, 6) \
	V(AREA_PARAM_ANGULAR_DAMP_OVERRIDE_MODE, 7) \
	V(AREA_PARAM_ANGULAR_DAMP, 8) \
	V(AREA_PARAM_PRIORITY, 9) \
	V(AREA_PARAM_WIND_FORCE_MAGNITUDE, 10) \
	V(AREA_PARAM_WIND_SOURCE, 11) \
	V(AREA_PARAM_WIND_DIRECTION, 12) \
	V(AREA_PARAM_WIND_ATTENUATION_FACTOR, 13)
#define ZN_PS3D_ENUM_AreaSpaceOverrideMode(V) \
	V(AREA_SPACE_OVERRIDE_DISABLED, 0) \
	V(AREA_SPACE_OVERRIDE_COMBINE, 1) \
	V(AREA_SPACE_OVERRIDE_COMBINE_REPLACE, 2) \
	V(AREA_SPACE_OVERRIDE_REPLACE, 3) \
	V(AREA_SPACE_OVERRIDE_REPLACE_COMBINE, 4)
#define ZN_PS3D_ENUM_AreaBodyStatus(V) \
	V(AREA_BODY_ADDED, 0) \
	V(AREA_BODY_REMOVED, 1)
#define ZN_PS3D_ENUM_BodyMode(V) \
	V(BODY_MODE_STATIC, 0) \
	V(BODY_MODE_KINEMATIC, 1) \
	V(BODY_MODE_RIGID, 2) \
	V(BODY_MODE_RIGID_LINEAR, 3)
#define ZN_PS3D_ENUM_BodyParameter(V) \
	V(BODY_PARAM_BOUNCE, 0) \
	V(BODY_PARAM_FRICTION, 1) \
	V(BODY_PARAM_MASS, 2) \
	V(BODY_PARAM_INERTIA, 3) \
	V(BODY_PARAM_CENTER_OF_MASS, 4) \
	V(BODY_PARAM_GRAVITY_SCALE, 5) \
	V(BODY_PARAM_LINEAR_DAMP_MODE, 6) \
	V(BODY_PARAM_ANGULAR_DAMP_MODE, 7) \
	V(BODY_PARAM_LINEAR_DAMP, 8) \
	V(BODY_PARAM_ANGULAR_DAMP, 9) \
	V(BODY_PARAM_MAX, 10)
#define ZN_PS3D_ENUM_BodyDampMode(V) \
	V(BODY_DAMP_MODE_COMBINE, 0) \
	V(BODY_DAMP_MODE_REPLACE, 1)
#define ZN_PS3D_ENUM_BodyState(V) \
	V(BODY_STATE_TRANSFORM, 0) \
	V(BODY_STATE_LINEAR_VELOCITY, 1) \
	V(BODY_STATE_ANGULAR_VELOCITY, 2) \
	V(BODY_STATE_SLEEPING, 3) \
	V(BODY_STATE_CAN_SLEEP, 4)
#define ZN_PS3D_ENUM_BodyAxis(V) \
	V(BODY_AXIS_LINEAR_X, 1) \
	V(BODY_AXIS_LINEAR_Y, 2) \
	V(BODY_AXIS_LINEAR_Z, 4) \
	V(BODY_AXIS_ANGULAR_X, 8) \
	V(BODY_AXIS_ANGULAR_Y, 16) \
	V(BODY_AXIS_ANGULAR_Z, 32)
#define ZN_PS3D_ENUM_JointType(V) \
	V(JOINT_TYPE_PIN, 0) \
	V(JOINT_TYPE_HINGE, 1) \
	V(JOINT_TYPE_SLIDER, 2) \
	V(JOINT_TYPE_CONE_TWIST, 3) \
	V(JOINT_TYPE_6DOF, 4) \
	V(JOINT_TYPE_MAX, 5)
#define ZN_PS3D_ENUM_PinJointParam(V) \
	V(PIN_JOINT_BIAS, 0) \
	V(PIN_JOINT_DAMPING, 1) \
	V(PIN_JOINT_IMPULSE_CLAMP, 2)
#define ZN_PS3D_ENUM_HingeJointParam(V) \
	V(HINGE_JOINT_BIAS, 0) \
	V(HINGE_JOINT_LIMIT_UPPER, 1) \
	V(HINGE_JOINT_LIMIT_LOWER, 2) \
	V(HINGE_JOINT_LIMIT_BIAS, 3) \
	V(HINGE_JOINT_LIMIT_SOFTNESS, 4) \
	V(HINGE_JOINT_LIMIT_RELAXATION, 5) \
	V(HINGE_JOINT_MOTOR_TARGET_VELOCITY, 6) \
	V(HINGE_JOINT_MOTOR_MAX_IMPULSE, 7)
#define ZN_PS3D_ENUM_HingeJointFlag(V) \
	V(HINGE_JOINT_FLAG_USE_LIMIT, 0) \
	V(HINGE_JOINT_FLAG_ENABLE_MOTOR, 1)
#define ZN_PS3D_ENUM_SliderJointParam(V) \
	V(SLIDER_JOINT_LINEAR_LIMIT_UPPER, 0) \
	V(SLIDER_JOINT_LINEAR_LIMIT_LOWER, 1) \
	V(SLIDER_JOINT_LINEAR_LIMIT_SOFTNESS, 2) \
	V(SLIDER_JOINT_LINEAR_LIMIT_RESTITUTION, 3) \
	V(SLIDER_JOINT_LINEAR_LIMIT_DAMPING, 4) \
	V(SLIDER_JOINT_LINEAR_MOTION_SOFTNESS, 5) \
	V(SLIDER_JOINT_LINEAR_MOTION_RESTITUTION, 6) \
	V(SLIDER_JOINT_LINEAR_MOTION_DAMPING, 7) \
	V(SLIDER_JOINT_LINEAR_ORTHOGONAL_SOFTNESS, 8) \
	V(SLIDER_JOINT_LINEAR_ORTHOGONAL_RESTITUTION, 9) \
	V(SLIDER_JOINT_LINEAR_ORTHOGONAL_DAMPING, 10) \
	V(SLIDER_JOINT_ANGULAR_LIMIT_UPPER, 11) \
	V(SLIDER_JOINT_ANGULAR_LIMIT_LOWER, 12) \
	V(SLIDER_JOINT_ANGULAR_LIMIT_SOFTNESS, 13) \
	V(SLIDER_JOINT_ANGULAR_LIMIT_RESTITUTION, 14) \
	V(SLIDER_JOINT_ANGULAR_LIMIT_DAMPING, 15) \
	V(SLIDER_JOINT_ANGULAR_MOTION_SOFTNESS, 16) \
	V(SLIDER_JOINT_ANGULAR_MOTION_RESTITUTION, 17) \
	V(SLIDER_JOINT_ANGULAR_MOTION_DAMPING, 18) \
	V(SLIDER_JOINT_ANGULAR_ORTHOGONAL_SOFTNESS, 19) \
	V(SLIDER_JOINT_ANGULAR_ORTHOGONAL_RESTITUTION, 20) \
	V(SLIDER_JOINT_ANGULAR_ORTHOGONAL_DAMPING, 21) \
	V(SLIDER_JOINT_MAX, 22)
#define ZN_PS3D_ENUM_ConeTwistJointParam(V) \
	V(CONE_TWIST_JOINT_SWING_SPAN, 0) \
	V(CONE_TWIST_JOINT_TWIST_SPAN, 1) \
	V(CONE_TWIST_JOINT_BIAS, 2) \
	V(CONE_TWIST_JOINT_SOFTNESS, 3) \
	V(CONE_TWIST_JOINT_RELAXATION, 4)
#define ZN_PS3D_ENUM_G6DOFJointAxisParam(V) \
	V(G6DOF_JOINT_LINEAR_LOWER_LIMIT, 0) \
	V(G6DOF_JOINT_LINEAR_UPPER_LIMIT, 1) \
	V(G6DOF_JOINT_LINEAR_LIMIT_SOFTNESS, 2) \
	V(G6DOF_JOINT_LINEAR_RESTITUTION, 3) \
	V(G6DOF_JOINT_LINEAR_DAMPING, 4) \
	V(G6DOF_JOINT_LINEAR_MOTOR_TARGET_VELOCITY, 5) \
	V(G6DOF_JOINT_LINEAR_MOTOR_FORCE_LIMIT, 6) \
	V(G6DOF_JOINT_LINEAR_SPRING_STIFFNESS, 7) \
	V(G6DOF_JOINT_LINEAR_SPRING_DAMPING, 8) \
	V(G6DOF_JOINT_LINEAR_SPRING_EQUILIBRIUM_POINT, 9) \
	V(G6DOF_JOINT_ANGULAR_LOWER_LIMIT, 10) \
	V(G6DOF_JOINT_ANGULAR_UPPER_LIMIT, 11) \
	V(G6DOF_JOINT_ANGULAR_LIMIT_SOFTNESS, 12) \
	V(G6DOF_JOINT_ANGULAR_DAMPING, 13) \
	V(G6DOF_JOINT_ANGULAR_RESTITUTION, 14) \
	V(G6DOF_JOINT_ANGULAR_FORCE_LIMIT, 15) \
	V(G6DOF_JOINT_ANGULAR_ERP, 16) \
	V(G6DOF_JOINT_ANGULAR_MOTOR_TARGET_VELOCITY, 17) \
	V(G6DOF_JOINT_ANGULAR_MOTOR_FORCE_LIMIT, 18) \
	V(G6DOF_JOINT_ANGULAR_SPRING_STIFFNESS, 19) \
	V(G6DOF_JOINT_ANGULAR_SPRING_DAMPING, 20) \
	V(G6DOF_JOINT_ANGULAR_SPRING_EQUILIBRIUM_POINT, 21) \
	V(G6DOF_JOINT_MAX, 22)
#define ZN_PS3D_ENUM_G6DOFJointAxisFlag(V) \
	V(G6DOF_JOINT_FLAG_ENABLE_LINEAR_LIMIT, 0) \
	V(G6DOF_JOINT_FLAG_ENABLE_ANGULAR_LIMIT, 1) \
	V(G6DOF_JOINT_FLAG_ENABLE_ANGULAR_SPRING, 2) \
	V(G6DOF_JOINT_FLAG_ENABLE_LINEAR_SPRING, 3) \
	V(G6DOF_JOINT_FLAG_ENABLE_MOTOR, 4) \
	V(G6DOF_JOINT_FLAG_ENABLE_LINEAR_MOTOR, 5) \
	V(G6DOF_JOINT_FLAG_MAX, 6)
#define ZN_PS3D_ENUM_ProcessInfo(V) \
	V(INFO_ACTIVE_OBJECTS, 0) \
	V(INFO_COLLISION_PAIRS, 1) \
	V(INFO_ISLAND_COUNT, 2)

// Every enumeration, in the order scripts receive their constants.
#define ZN_PS3D_ENUMERATIONS(E) \
	E(JointType) \
	E(PinJointParam) \
	E(HingeJointParam) \
	E(HingeJointFlag) \
	E(SliderJointParam) \
	E(ConeTwistJointParam) \
	E(G6DOFJointAxisParam) \
	E(G6DOFJointAxisFlag) \
	E(ShapeType) \
	E(AreaParameter) \
	E(AreaSpaceOverrideMode) \
	E(BodyMode) \
	E(BodyParameter) \
	E(BodyDampMode) \
	E(BodyState) \
	E(AreaBodyStatus) \
	E(ProcessInfo) \
	E(SpaceParameter) \
	E(BodyAxis)

class PhysicsServer3D : public Object {
	ZCLASS(PhysicsServer3D, Object);

	static PhysicsServer3D *singleton;

protected:
	static void _bind_methods();

public:
#define ZN_PS3D_ENUMERATOR(m_name, m_value) m_name = m_value,
#define ZN_PS3D_DECLARE_ENUM(m_name) \
	enum m_name : int {               \
		ZN_PS3D_ENUM_##m_name(ZN_PS3D_ENUMERATOR) \
	};
	ZN_PS3D_ENUMERATIONS(ZN_PS3D_DECLARE_ENUM)
#undef ZN_PS3D_DECLARE_ENUM
#undef ZN_PS3D_ENUMERATOR

	// The most contacts a motion test reports.
	static constexpr int MAX_COLLISIONS = 32;

	// The question of a motion test.
	struct MotionParameters {
		Transform3D from;
		Vector3 motion;
		real_t margin = 0.001f;
		int max_collisions = 1;
		bool collide_separation_ray = false;
		HashSet<RID> exclude_bodies;
		HashSet<ObjectID> exclude_objects;
		bool recovery_as_collision = false;

		MotionParameters() = default;
		MotionParameters(const Transform3D &p_from, const Vector3 &p_motion, real_t p_margin = 0.001f) :
				from(p_from), motion(p_motion), margin(p_margin) {}
	};

	// One contact of a motion test. Extensions write it in place: its layout is the native struct
	// "PhysicsServer3DExtensionMotionCollision" (80 bytes).
	struct MotionCollision {
		Vector3 position;
		Vector3 normal;
		Vector3 collider_velocity;
		Vector3 collider_angular_velocity;
		real_t depth = 0;
		int local_shape = 0;
		ObjectID collider_id;
		RID collider;
		int collider_shape = 0;
	};

	// The answer of a motion test: the native struct "PhysicsServer3DExtensionMotionResult"
	// (2608 bytes). Only the first collision_count collisions are valid.
	struct MotionResult {
		Vector3 travel;
		Vector3 remainder;
		real_t collision_depth = 0;
		real_t collision_safe_fraction = 0;
		real_t collision_unsafe_fraction = 0;
		MotionCollision collisions[MAX_COLLISIONS];
		int collision_count = 0;
	};

	// The server of the system: set by every constructor, cleared by every destructor.
	static PhysicsServer3D *get_singleton() { return singleton; }

	// The script form of the motion test: unwraps the two objects into the records of the
	// record form. A null parameters object, and a collision limit outside 0 to MAX_COLLISIONS,
	// are refused; a null result runs the test without one.
	virtual bool _body_test_motion(RID p_body, RequiredParam<PhysicsTestMotionParameters3D> rp_parameters, const Ref<PhysicsTestMotionResult3D> &p_result);

	// A new shape of the given type, made by its creation operation; the null RID for a soft-body
	// shape or a value outside the enumeration.
	RID shape_create(ShapeType p_shape);

	// ---- The operations.
#define ZN_PS3D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#define ZN_PS3D_OPERATION(m_route, m_result, m_name, m_constness, m_params) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#include "servers/physics_3d/physics_server_3d_api.inc"

	PhysicsServer3D();
	~PhysicsServer3D() override;
};
