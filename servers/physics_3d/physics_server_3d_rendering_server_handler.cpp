// PhysicsServer3DRenderingServerHandler: the script bindings and the default forwarding of the
// three operations to their required overridable virtuals.
#include "servers/physics_3d/physics_server_3d_rendering_server_handler.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"

// Passes vertices, normals and the bounding box one at a time to the override of the same name.
// Nothing is stored, converted or returned on the way, so a caller learns nothing of what the
// override did with the data.
ZN_OVERRIDABLE_DEFINE(PhysicsServer3DRenderingServerHandler, set_vertex, "servers/physics_3d/physics_server_3d", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, void, int, Vector3)
ZN_OVERRIDABLE_DEFINE(PhysicsServer3DRenderingServerHandler, set_normal, "servers/physics_3d/physics_server_3d", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, void, int, Vector3)
ZN_OVERRIDABLE_DEFINE(PhysicsServer3DRenderingServerHandler, set_aabb, "servers/physics_3d/physics_server_3d", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, void, AABB)

void PhysicsServer3DRenderingServerHandler::set_vertex(int p_vertex_id, const Vector3 &p_vertex) {
	ZN_OVERRIDABLE_CALL_VOID(set_vertex, p_vertex_id, p_vertex);
}

// The index is forwarded without a range check; the override has to know how many vertices it
// holds.
void PhysicsServer3DRenderingServerHandler::set_normal(int p_vertex_id, const Vector3 &p_normal) {
	ZN_OVERRIDABLE_CALL_VOID(set_normal, p_vertex_id, p_normal);
}

void PhysicsServer3DRenderingServerHandler::set_aabb(const AABB &p_aabb) {
	ZN_OVERRIDABLE_CALL_VOID(set_aabb, p_aabb);
}

// Binding the forwarding methods lets scripts call them too, and such a call takes the same path
// to the override.
void PhysicsServer3DRenderingServerHandler::_bind_methods() {
	ClassDB::bind_method("set_vertex", &PhysicsServer3DRenderingServerHandler::set_vertex);
	ClassDB::bind_method("set_normal", &PhysicsServer3DRenderingServerHandler::set_normal);
	ClassDB::bind_method("set_aabb", &PhysicsServer3DRenderingServerHandler::set_aabb);
}
