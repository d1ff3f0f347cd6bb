// The dummy mesh storage: surfaces and their materials, change notification of meshes, and the
// float buffers of multimeshes.
#include "servers/rendering/dummy/storage/mesh_storage.h"

#include "core/errors/error_macros.h"

namespace RSE = RenderingServerEnums;

namespace RendererDummy {

// Keeps mesh surfaces and multimesh buffers in memory and tells dependents when a mesh changes.
// Methods look the record up by RID first and, for an invalid one, return early with an empty or
// zero value. Trackers join a mesh through mesh_update_dependency; from then on, adding a surface,
// changing a material or freeing the mesh notifies them. The constructor publishes the singleton,
// and the destructor clears it only if it still points to this object.
MeshStorage *MeshStorage::singleton = nullptr;

MeshStorage::MeshStorage() {
	singleton = this;
}

MeshStorage::~MeshStorage() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void MeshStorage::mesh_update_dependency(RID p_mesh, DependencyTracker *p_instance) {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL(m);
	// Ties the tracker to the dependency inside the mesh record. The tracker pointer is used
	// without a check and must not be null.
	p_instance->update_dependency(&m->dependency);
}

void MeshStorage::mesh_free(RID p_rid) {
	DummyMesh *mesh = mesh_owner.get_or_null(p_rid);
	CHECK_NULL(mesh);
	// Must come before the free: the dependency is part of the record, so afterwards there would
	// be nothing left to notify through.
	mesh->dependency.notify_deleted(p_rid);
	mesh_owner.free(p_rid);
}

void MeshStorage::mesh_set_blend_shape_count(RID p_mesh, int p_blend_shape_count) {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL(m);
	m->blend_shape_count = p_blend_shape_count;
}

void MeshStorage::mesh_add_surface(RID p_mesh, const RenderingServerTypes::SurfaceData &p_surface) {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL(m);
	m->surfaces.push_back(p_surface);
	// Sent after the surface is stored, so a dependent that reads the mesh in response finds the
	// new count.
	m->dependency.notify_changed(Dependency::DEPENDENCY_CHANGED_MESH);
}

int MeshStorage::mesh_get_blend_shape_count(RID p_mesh) const {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL_V(m, 0);
	return m->blend_shape_count;
}

void MeshStorage::mesh_set_blend_shape_mode(RID p_mesh, RSE::BlendShapeMode p_mode) {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL(m);
	m->blend_shape_mode = p_mode;
}

RSE::BlendShapeMode MeshStorage::mesh_get_blend_shape_mode(RID p_mesh) const {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL_V(m, RSE::BlendShapeMode(0));
	return m->blend_shape_mode;
}

void MeshStorage::mesh_surface_set_material(RID p_mesh, int p_surface, RID p_material) {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL(m);
	// The cast turns a negative index into a large one, -1 into 4294967295, so a single upper
	// bound rejects both ends.
	CHECK_UNSIGNED_INDEX((uint32_t)p_surface, m->surfaces.size());
	// Writing goes through write, which first detaches the array if its data is shared with
	// another copy.
	m->surfaces.write[p_surface].material = p_material;
	m->dependency.notify_changed(Dependency::DEPENDENCY_CHANGED_MATERIAL);
}

RID MeshStorage::mesh_surface_get_material(RID p_mesh, int p_surface) const {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL_V(m, RID());
	CHECK_UNSIGNED_INDEX_V((uint32_t)p_surface, m->surfaces.size(), RID());
	return m->surfaces[p_surface].material;
}

// Returns the surface by value, so changing the result does not change the mesh.
RenderingServerTypes::SurfaceData MeshStorage::mesh_get_surface(RID p_mesh, int p_surface) const {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL_V(m, RenderingServerTypes::SurfaceData());
	CHECK_INDEX_V(p_surface, m->surfaces.size(), RenderingServerTypes::SurfaceData());
	return m->surfaces[p_surface];
}

int MeshStorage::mesh_get_surface_count(RID p_mesh) const {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL_V(m, 0);
	return int(m->surfaces.size());
}

void MeshStorage::mesh_surface_remove(RID p_mesh, int p_surface) {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL(m);
	m->dependency.notify_changed(Dependency::DEPENDENCY_CHANGED_MESH);
	CHECK_INDEX(p_surface, m->surfaces.size());
	m->surfaces.remove_at(p_surface);
}

void MeshStorage::mesh_clear(RID p_mesh) {
	DummyMesh *m = mesh_owner.get_or_null(p_mesh);
	CHECK_NULL(m);
	m->surfaces.clear();
}

void MeshStorage::_multimesh_free(RID p_rid) {
	DummyMultiMesh *multimesh = multimesh_owner.get_or_null(p_rid);
	CHECK_NULL(multimesh);
	multimesh_owner.free(p_rid);
}

void MeshStorage::_multimesh_set_buffer(RID p_multimesh, const Vector<float> &p_buffer) {
	DummyMultiMesh *multimesh = multimesh_owner.get_or_null(p_multimesh);
	CHECK_NULL(multimesh);
	// Resized to match, so a shorter buffer drops the old tail and an empty one clears the record.
	multimesh->buffer.resize(p_buffer.size());
	// An empty vector may have a null data pointer, which must not reach memcpy.
	if (!p_buffer.is_empty()) {
		memcpy(multimesh->buffer.ptrw(), p_buffer.ptr(), p_buffer.size() * sizeof(float));
	}
}

Vector<float> MeshStorage::_multimesh_get_buffer(RID p_multimesh) const {
	DummyMultiMesh *multimesh = multimesh_owner.get_or_null(p_multimesh);
	CHECK_NULL_V(multimesh, Vector<float>());
	// Gives back exactly the floats last set; before any were set the vector is empty, as it is
	// for an invalid RID.
	return multimesh->buffer;
}

} // namespace RendererDummy
