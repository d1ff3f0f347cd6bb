// PhysicsServer2D: the abstract 2D physics server. Every operation on shapes, spaces, areas,
// bodies and joints is one of its pure virtual operations (physics_server_2d_api.inc lists them
// all, with their script bindings and their routing in the threaded wrapper). The class owns the
// server singleton, the 2D physics settings, the enumerations and the motion-test records.
#pragma once

#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/required_object.h"
#include "core/templates/hash_set.h"
#include "servers/physics_2d/physics_exclusion_sets.h"
#include "core/templates/list.h"
#include "core/templates/rid.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"
#include "servers/rendering/rendering_server_api_macros.h"

class PhysicsDirectBodyState2D;
class PhysicsDirectSpaceState2D;
class PhysicsTestMotionParameters2D;
class PhysicsTestMotionResult2D;

// ZN_PS2D_ENUM_<Name>(V) calls V(MEMBER, VALUE) for every member, in value order.
#define ZN_PS2D_ENUM_SpaceParameter(V)                      \
	V(SPACE_PARAM_CONTACT_RECYCLE_RADIUS, 0)                \
	V(SPACE_PARAM_CONTACT_MAX_SEPARATION, 1)                \
	V(SPACE_PARAM_CONTACT_MAX_ALLOWED_PENETRATION, 2)       \
	V(SPACE_PARAM_CONTACT_DEFAULT_BIAS, 3)                  \
	V(SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD, 4)  \
	V(SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD, 5) \
	V(SPACE_PARAM_BODY_TIME_TO_SLEEP, 6)                    \
	V(SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS, 7)               \
	V(SPACE_PARAM_SOLVER_ITERATIONS, 8)
#define ZN_PS2D_ENUM_ShapeType(V)   \
	V(SHAPE_WORLD_BOUNDARY, 0)      \
	V(SHAPE_SEPARATION_RAY, 1)      \
	V(SHAPE_SEGMENT, 2)             \
	V(SHAPE_CIRCLE, 3)              \
	V(SHAPE_RECTANGLE, 4)           \
	V(SHAPE_CAPSULE, 5)             \
	V(SHAPE_CONVEX_POLYGON, 6)      \
	V(SHAPE_CONCAVE_POLYGON, 7)     \
	V(SHAPE_CUSTOM, 8)
#define ZN_PS2D_ENUM_AreaParameter(V)             \
	V(AREA_PARAM_GRAVITY_OVERRIDE_MODE, 0)        \
	V(AREA_PARAM_GRAVITY, 1)                      \
	V(AREA_PARAM_GRAVITY_VECTOR, 2)               \
	V(AREA_PARAM_GRAVITY_IS_POINT, 3)             \
	V(AREA_PARAM_GRAVITY_POINT_UNIT_DISTANCE, 4)  \
	V(AREA_PARAM_LINEAR_DAMP_OVERRIDE_MODE, 5)    \
	V(AREA_PARAM_LINEAR_DAMP, 6)                  \
	V(AREA_PARAM_ANGULAR_DAMP_OVERRIDE_MODE, 7)   \
	V(AREA_PARAM_ANGULAR_DAMP, 8)                 \
	V(AREA_PARAM_PRIORITY, 9)
#define ZN_PS2D_ENUM_AreaSpaceOverrideMode(V)  \
	V(AREA_SPACE_OVERRIDE_DISABLED, 0)         \
	V(AREA_SPACE_OVERRIDE_COMBINE, 1)          \
	V(AREA_SPACE_OVERRIDE_COMBINE_REPLACE, 2)  \
	V(AREA_SPACE_OVERRIDE_REPLACE, 3)          \
	V(AREA_SPACE_OVERRIDE_REPLACE_COMBINE, 4)
#define ZN_PS2D_ENUM_BodyMode(V) \
	V(BODY_MODE_STATIC, 0)       \
	V(BODY_MODE_KINEMATIC, 1)    \
	V(BODY_MODE_RIGID, 2)        \
	V(BODY_MODE_RIGID_LINEAR, 3)
#define ZN_PS2D_ENUM_BodyParameter(V) \
	V(BODY_PARAM_BOUNCE, 0)           \
	V(BODY_PARAM_FRICTION, 1)         \
	V(BODY_PARAM_MASS, 2)             \
	V(BODY_PARAM_INERTIA, 3)          \
	V(BODY_PARAM_CENTER_OF_MASS, 4)   \
	V(BODY_PARAM_GRAVITY_SCALE, 5)    \
	V(BODY_PARAM_LINEAR_DAMP_MODE, 6) \
	V(BODY_PARAM_ANGULAR_DAMP_MODE, 7) \
	V(BODY_PARAM_LINEAR_DAMP, 8)      \
	V(BODY_PARAM_ANGULAR_DAMP, 9)     \
	V(BODY_PARAM_MAX, 10)
#define ZN_PS2D_ENUM_BodyDampMode(V) \
	V(BODY_DAMP_MODE_COMBINE, 0)     \
	V(BODY_DAMP_MODE_REPLACE, 1)
#define ZN_PS2D_ENUM_BodyState(V)     \
	V(BODY_STATE_TRANSFORM, 0)        \
	V(BODY_STATE_LINEAR_VELOCITY, 1)  \
	V(BODY_STATE_ANGULAR_VELOCITY, 2) \
	V(BODY_STATE_SLEEPING, 3)         \
	V(BODY_STATE_CAN_SLEEP, 4)
#define ZN_PS2D_ENUM_JointType(V) \
	V(JOINT_TYPE_PIN, 0)          \
	V(JOINT_TYPE_GROOVE, 1)       \
	V(JOINT_TYPE_DAMPED_SPRING, 2) \
	V(JOINT_TYPE_MAX, 3)
#define ZN_PS2D_ENUM_JointParam(V) \
	V(JOINT_PARAM_BIAS, 0)         \
	V(JOINT_PARAM_MAX_BIAS, 1)     \
	V(JOINT_PARAM_MAX_FORCE, 2)
#define ZN_PS2D_ENUM_PinJointParam(V) \
	V(PIN_JOINT_SOFTNESS, 0)          \
	V(PIN_JOINT_LIMIT_UPPER, 1)       \
	V(PIN_JOINT_LIMIT_LOWER, 2)       \
	V(PIN_JOINT_MOTOR_TARGET_VELOCITY, 3)
#define ZN_PS2D_ENUM_PinJointFlag(V)          \
	V(PIN_JOINT_FLAG_ANGULAR_LIMIT_ENABLED, 0) \
	V(PIN_JOINT_FLAG_MOTOR_ENABLED, 1)
#define ZN_PS2D_ENUM_DampedSpringParam(V) \
	V(DAMPED_SPRING_REST_LENGTH, 0)       \
	V(DAMPED_SPRING_STIFFNESS, 1)         \
	V(DAMPED_SPRING_DAMPING, 2)
#define ZN_PS2D_ENUM_CCDMode(V) \
	V(CCD_MODE_DISABLED, 0)     \
	V(CCD_MODE_CAST_RAY, 1)     \
	V(CCD_MODE_CAST_SHAPE, 2)
#define ZN_PS2D_ENUM_AreaBodyStatus(V) \
	V(AREA_BODY_ADDED, 0)              \
	V(AREA_BODY_REMOVED, 1)
#define ZN_PS2D_ENUM_ProcessInfo(V) \
	V(INFO_ACTIVE_OBJECTS, 0)       \
	V(INFO_COLLISION_PAIRS, 1)      \
	V(INFO_ISLAND_COUNT, 2)

// Every enumeration, in the order scripts receive their constants.
#define ZN_PS2D_ENUMERATIONS(E) \
	E(SpaceParameter)           \
	E(ShapeType)                \
	E(AreaParameter)            \
	E(AreaSpaceOverrideMode)    \
	E(BodyMode)                 \
	E(BodyParameter)            \
	E(BodyDampMode)             \
	E(BodyState)                \
	E(JointType)                \
	E(JointParam)               \
	E(PinJointParam)            \
	E(PinJointFlag)             \
	E(DampedSpringParam)        \
	E(CCDMode)                  \
	E(AreaBodyStatus)           \
	E(ProcessInfo)

class PhysicsServer2D : public Object {
	ZCLASS(PhysicsServer2D, Object);

	static PhysicsServer2D *singleton;

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

	// The older four-argument form of body_set_shape_as_one_way_collision: direction (0, 1).
	void _body_set_shape_as_one_way_collision_bind_compat(RID p_body, int p_shape, bool p_enable, real_t p_margin);

public:
#define ZN_PS2D_ENUMERATOR(m_name, m_value) m_name = m_value,
// A fixed underlying type: scripts and callers may pass any integer, which the server then
// refuses with its message instead of holding a value outside the enumeration's range.
#define ZN_PS2D_DECLARE_ENUM(m_name) \
	enum m_name : int32_t {          \
		ZN_PS2D_ENUM_##m_name(ZN_PS2D_ENUMERATOR) \
	};
	ZN_PS2D_ENUMERATIONS(ZN_PS2D_DECLARE_ENUM)
#undef ZN_PS2D_DECLARE_ENUM
#undef ZN_PS2D_ENUMERATOR

	// The question and the answer of a motion test.
	struct MotionParameters {
		Transform2D from;
		Vector2 motion;
		real_t margin = 0.08f;
		bool collide_separation_ray = false;
		HashSet<RID> exclude_bodies;
		HashSet<ObjectID> exclude_objects;
		bool recovery_as_collision = false;

		MotionParameters() = default;
		MotionParameters(const Transform2D &p_from, const Vector2 &p_motion, real_t p_margin = 0.08f) :
				from(p_from), motion(p_motion), margin(p_margin) {}
	};

	// Extensions write this record in place: its layout is the native struct
	// "PhysicsServer2DExtensionMotionResult" (80 bytes).
	struct MotionResult {
		Vector2 travel;
		Vector2 remainder;
		Vector2 collision_point;
		Vector2 collision_normal;
		Vector2 collider_velocity;
		real_t collision_depth = 0;
		real_t collision_safe_fraction = 0;
		real_t collision_unsafe_fraction = 0;
		int collision_local_shape = 0;
		ObjectID collider_id;
		RID collider;
		int collider_shape = 0;
	};

	// The server of the system: set by every constructor, cleared by every destructor.
	static PhysicsServer2D *get_singleton() { return singleton; }

	// The script form of the motion test: unwraps the two objects into the records of the
	// record form. A null parameters object is refused; a null result runs the test without one.
	virtual bool _body_test_motion(RID p_body, RequiredParam<PhysicsTestMotionParameters2D> rp_parameters, const Ref<PhysicsTestMotionResult2D> &p_result);

	// ---- The operations, in interface order.
#define ZN_PS2D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#define ZN_PS2D_OPERATION(m_route, m_result, m_name, m_constness, m_params) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#include "servers/physics_2d/physics_server_2d_api.inc"

	PhysicsServer2D();
	~PhysicsServer2D() override;
};
