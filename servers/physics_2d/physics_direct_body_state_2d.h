// PhysicsDirectBodyState2D: one body of a 2D physics server, read and changed directly during or
// between steps. Engines implement it per body; the interface carries the default collider
// lookup and the plain integration of gravity and damping.
#pragma once

#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/object/object.h"
#include "core/object/required_object.h"
#include "core/templates/rid.h"
#include "servers/rendering/rendering_server_api_macros.h"

class PhysicsDirectSpaceState2D;

class PhysicsDirectBodyState2D : public Object {
	ZCLASS(PhysicsDirectBodyState2D, Object);

protected:
	static void _bind_methods();
	// get_space_state as scripts see it: a result never null.
	RequiredResult<PhysicsDirectSpaceState2D> _get_space_state_required();

public:
#define ZN_PDBS2D_DECLARE_PURE(m_result, m_name, m_constness, m_params) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#define ZN_PDBS2D_DECLARE_BODY(m_result, m_name, m_constness, m_params) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
#define ZN_PDBS2D_DECLARE_SPACE ZN_PDBS2D_DECLARE_PURE
#define ZN_PDBS2D(m_kind, m_result, m_name, m_constness, m_params, ...) ZN_PDBS2D_DECLARE_##m_kind(m_result, m_name, m_constness, m_params)
#include "servers/physics_2d/physics_direct_body_state_2d_api.inc"
#undef ZN_PDBS2D_DECLARE_PURE
#undef ZN_PDBS2D_DECLARE_BODY
#undef ZN_PDBS2D_DECLARE_SPACE

	PhysicsDirectBodyState2D() = default;
};
