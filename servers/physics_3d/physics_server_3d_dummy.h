// PhysicsServer3DDummy and its direct states: the 3D physics server that accepts every call and
// does nothing, so that a project runs with 3D physics switched off ("Dummy") or missing. Every
// operation gives the neutral value of its result type; the exceptions are written out.
#pragma once

#include "servers/physics_3d/physics_direct_body_state_3d.h"
#include "servers/physics_3d/physics_direct_space_state_3d.h"
#include "servers/physics_3d/physics_server_3d.h"

#include "servers/physics_2d/physics_neutral_result.h"

// Every server operation with its neutral answer (a base of the dummy, not a class of its own).
class PhysicsServer3DNeutral : public PhysicsServer3D {
public:
#define ZN_PS3D_NEUTRAL(m_result, m_name, m_constness, m_params) \
	m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override { return physics_neutral_result<m_result>(); }
#define ZN_PS3D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) ZN_PS3D_NEUTRAL(m_result, m_name, m_constness, m_params)
#define ZN_PS3D_OPERATION(m_route, m_result, m_name, m_constness, m_params) ZN_PS3D_NEUTRAL(m_result, m_name, m_constness, m_params)
#include "servers/physics_3d/physics_server_3d_api.inc"
#undef ZN_PS3D_NEUTRAL
};

class PhysicsDirectSpaceState3DDummy : public PhysicsDirectSpaceState3D {
	ZCLASS(PhysicsDirectSpaceState3DDummy, PhysicsDirectSpaceState3D);

public:
	// No query hits anything.
	bool intersect_ray(const RayParameters &, RayResult &) override { return false; }
	int intersect_point(const PointParameters &, ShapeResult *, int) override { return 0; }
	int intersect_shape(const ShapeParameters &, ShapeResult *, int) override { return 0; }
	bool cast_motion(const ShapeParameters &, real_t &, real_t &, ShapeRestInfo *) override { return false; }
	bool collide_shape(const ShapeParameters &, Vector3 *, int, int &) override { return false; }
	bool rest_info(const ShapeParameters &, ShapeRestInfo *) override { return false; }
	Vector3 get_closest_point_to_object_volume(RID, const Vector3) const override { return Vector3(); }
};

class PhysicsDirectBodyState3DDummy : public PhysicsDirectBodyState3D {
	ZCLASS(PhysicsDirectBodyState3DDummy, PhysicsDirectBodyState3D);

	PhysicsDirectSpaceState3D *space_state = nullptr; // The server's; not owned.

public:
#define ZN_PDBS3D_NEUTRAL(m_result, m_name, m_constness, m_params) \
	m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override { return physics_neutral_result<m_result>(); }
#define ZN_PDBS3D_NEUTRAL_PURE ZN_PDBS3D_NEUTRAL
#define ZN_PDBS3D_NEUTRAL_BODY ZN_PDBS3D_NEUTRAL
#define ZN_PDBS3D_NEUTRAL_SPACE(m_result, m_name, m_constness, m_params)
#define ZN_PDBS3D(m_kind, m_result, m_name, m_constness, m_params, ...) ZN_PDBS3D_NEUTRAL_##m_kind(m_result, m_name, m_constness, m_params)
#include "servers/physics_3d/physics_direct_body_state_3d_api.inc"
#undef ZN_PDBS3D_NEUTRAL
#undef ZN_PDBS3D_NEUTRAL_PURE
#undef ZN_PDBS3D_NEUTRAL_BODY
#undef ZN_PDBS3D_NEUTRAL_SPACE

	PhysicsDirectSpaceState3D *get_space_state() override { return space_state; }

	explicit PhysicsDirectBodyState3DDummy(PhysicsDirectSpaceState3D *p_space_state = nullptr) :
			space_state(p_space_state) {}
};

class PhysicsServer3DDummy : public PhysicsServer3DNeutral {
	ZCLASS(PhysicsServer3DDummy, PhysicsServer3D);

	// Made by init, deleted by finish; the same two for every space and body.
	PhysicsDirectSpaceState3DDummy *space_state = nullptr;
	PhysicsDirectBodyState3DDummy *body_state = nullptr;

public:
	// Allocates one, post-initialised: the creation callable of the "Dummy" engine.
	static PhysicsServer3D *create();

	ShapeType shape_get_type(RID) const override { return SHAPE_SPHERE; }
	PhysicsDirectSpaceState3D *space_get_direct_state(RID) override { return space_state; }
	PhysicsDirectBodyState3D *body_get_direct_state(RID) override { return body_state; }
	void init() override;
	void finish() override;

	~PhysicsServer3DDummy() override;
};
