// PhysicsServer3DRenderingServerHandler: the callback object through which a 3D physics server
// hands a soft body's simulated vertices, normals and bounds to whoever draws it. A native
// subclass overrides the three operations; otherwise they reach a script's or an extension's
// "_set_vertex", "_set_normal" and "_set_aabb", which a handler must then provide.
#pragma once

#include "core/math/aabb.h"
#include "core/math/vector3.h"
#include "core/object/object.h"
#include "core/object/overridable_slot.h"

class PhysicsServer3DRenderingServerHandler : public Object {
	ZCLASS(PhysicsServer3DRenderingServerHandler, Object);

protected:
	ZN_OVERRIDABLE(set_vertex)
	ZN_OVERRIDABLE(set_normal)
	ZN_OVERRIDABLE(set_aabb)

	static void _bind_methods();

public:
	virtual void set_vertex(int p_vertex_id, const Vector3 &p_vertex);
	virtual void set_normal(int p_vertex_id, const Vector3 &p_normal);
	virtual void set_aabb(const AABB &p_aabb);
};
