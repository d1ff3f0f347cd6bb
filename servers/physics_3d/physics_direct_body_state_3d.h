// PhysicsDirectBodyState3D: one body of a 3D physics server, read and changed directly during or
// between steps. Engines implement it per body; the interface carries the default collider
// lookup and the plain integration of gravity and damping.
#pragma once

#include "core/math/basis.h"
#include "core/math/transform_3d.h"
#include "core/math/vector3.h"
#include "core/object/object.h"
#include "core/object/required_object.h"
#include "core/templates/rid.h"
#include "servers/rendering/rendering_server_api_macros.h"

class PhysicsDirectSpaceState3D;

class PhysicsDirectBodyState3D : public Object {
	ZCLASS(PhysicsDirectBodyState3D, Object);

protected:
	static void _bind_methods();
	// get_space_state as scripts see it: a result never null.
	RequiredResult<PhysicsDirectSpaceState3D> _get_space_state_required();

public:
#define ZN_PDBS3D_DECLARE_PURE(m_result, m_name, m_constness, m_params) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#define ZN_PDBS3D_DECLARE_BODY(m_result, m_name, m_constness, m_params) virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
#define ZN_PDBS3D_DECLARE_SPACE ZN_PDBS3D_DECLARE_PURE
#define ZN_PDBS3D(m_kind, m_result, m_name, m_constness, m_params, ...) ZN_PDBS3D_DECLARE_##m_kind(m_result, m_name, m_constness, m_params)
#include "servers/physics_3d/physics_direct_body_state_3d_api.inc"
#undef ZN_PDBS3D_DECLARE_PURE
#undef ZN_PDBS3D_DECLARE_BODY
#undef ZN_PDBS3D_DECLARE_SPACE

	PhysicsDirectBodyState3D() = default;
};
