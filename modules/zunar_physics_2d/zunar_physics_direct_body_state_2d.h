// ZunarPhysicsDirectBodyState2D: one body of the built-in 2D physics engine, read and changed
// directly by its callbacks and by scene code. Owned by its body, made on first request.
#pragma once

#include "servers/physics_2d/physics_direct_body_state_2d.h"

class ZunarBody2D;

class ZunarPhysicsDirectBodyState2D : public PhysicsDirectBodyState2D {
	ZCLASS(ZunarPhysicsDirectBodyState2D, PhysicsDirectBodyState2D);

	ZunarBody2D *body;

public:
#define ZN_ZDBS2D_DECLARE_PURE(m_result, m_name, m_constness, m_params) m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override;
#define ZN_ZDBS2D_DECLARE_BODY(m_result, m_name, m_constness, m_params)
#define ZN_ZDBS2D_DECLARE_SPACE ZN_ZDBS2D_DECLARE_PURE
#define ZN_PDBS2D(m_kind, m_result, m_name, m_constness, m_params, ...) ZN_ZDBS2D_DECLARE_##m_kind(m_result, m_name, m_constness, m_params)
#include "servers/physics_2d/physics_direct_body_state_2d_api.inc"
#undef ZN_ZDBS2D_DECLARE_PURE
#undef ZN_ZDBS2D_DECLARE_BODY
#undef ZN_ZDBS2D_DECLARE_SPACE

	explicit ZunarPhysicsDirectBodyState2D(ZunarBody2D *p_body) :
			body(p_body) {}
};
