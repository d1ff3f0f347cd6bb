// PhysicsServer2DDummy and its direct states: the 2D physics server that accepts every call and
// does nothing, so that a project runs with 2D physics switched off ("Dummy") or missing. Every
// operation gives the neutral value of its result type; the exceptions are written out.
#pragma once

#include "servers/physics_2d/physics_direct_body_state_2d.h"
#include "servers/physics_2d/physics_direct_space_state_2d.h"
#include "servers/physics_2d/physics_server_2d.h"

#include "servers/physics_2d/physics_neutral_result.h"

// Every server operation with its neutral answer (a base of the dummy, not a class of its own).
class PhysicsServer2DNeutral : public PhysicsServer2D {
public:
#define ZN_PS2D_NEUTRAL(m_result, m_name, m_constness, m_params) \
	m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override { return physics_neutral_result<m_result>(); }
#define ZN_PS2D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) ZN_PS2D_NEUTRAL(m_result, m_name, m_constness, m_params)
#define ZN_PS2D_OPERATION(m_route, m_result, m_name, m_constness, m_params) ZN_PS2D_NEUTRAL(m_result, m_name, m_constness, m_params)
#include "servers/physics_2d/physics_server_2d_api.inc"
#undef ZN_PS2D_NEUTRAL
};

class PhysicsDirectSpaceState2DDummy : public PhysicsDirectSpaceState2D {
	ZCLASS(PhysicsDirectSpaceState2DDummy, PhysicsDirectSpaceState2D);

public:
	// No query hits anything.
	bool intersect_ray(const RayParameters &, RayResult &) override { return false; }
	int intersect_point(const PointParameters &, ShapeResult *, int) override { return 0; }
	int intersect_shape(const ShapeParameters &, ShapeResult *, int) override { return 0; }
	bool cast_motion(const ShapeParameters &, real_t &, real_t &) override { return false; }
	bool collide_shape(const ShapeParameters &, Vector2 *, int, int &) override { return false; }
	bool rest_info(const ShapeParameters &, ShapeRestInfo *) override { return false; }
};

class PhysicsDirectBodyState2DDummy : public PhysicsDirectBodyState2D {
	ZCLASS(PhysicsDirectBodyState2DDummy, PhysicsDirectBodyState2D);

	PhysicsDirectSpaceState2D *space_state = nullptr; // The server's; not owned.

public:
#define ZN_PDBS2D_NEUTRAL(m_result, m_name, m_constness, m_params) \
	m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override { return physics_neutral_result<m_result>(); }
#define ZN_PDBS2D_NEUTRAL_PURE ZN_PDBS2D_NEUTRAL
#define ZN_PDBS2D_NEUTRAL_BODY ZN_PDBS2D_NEUTRAL
#define ZN_PDBS2D_NEUTRAL_SPACE(m_result, m_name, m_constness, m_params)
#define ZN_PDBS2D(m_kind, m_result, m_name, m_constness, m_params, ...) ZN_PDBS2D_NEUTRAL_##m_kind(m_result, m_name, m_constness, m_params)
#include "servers/physics_2d/physics_direct_body_state_2d_api.inc"
#undef ZN_PDBS2D_NEUTRAL
#undef ZN_PDBS2D_NEUTRAL_PURE
#undef ZN_PDBS2D_NEUTRAL_BODY
#undef ZN_PDBS2D_NEUTRAL_SPACE

	PhysicsDirectSpaceState2D *get_space_state() override { return space_state; }

	explicit PhysicsDirectBodyState2DDummy(PhysicsDirectSpaceState2D *p_space_state = nullptr) :
			space_state(p_space_state) {}
};

class PhysicsServer2DDummy : public PhysicsServer2DNeutral {
	ZCLASS(PhysicsServer2DDummy, PhysicsServer2D);

	// Made by init, deleted by finish; the same two for every space and body.
	PhysicsDirectSpaceState2DDummy *space_state = nullptr;
	PhysicsDirectBodyState2DDummy *body_state = nullptr;

public:
	// Allocates one, post-initialised: the creation callable of the "Dummy" engine.
	static PhysicsServer2D *create();

	ShapeType shape_get_type(RID) const override { return SHAPE_CIRCLE; }
	PhysicsDirectSpaceState2D *space_get_direct_state(RID) override { return space_state; }
	PhysicsDirectBodyState2D *body_get_direct_state(RID) override { return body_state; }
	void init() override;
	void finish() override;

	~PhysicsServer2DDummy() override;
};
