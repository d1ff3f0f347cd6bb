// The dummy renderer's mesh storage: meshes keep their surfaces, blend-shape settings and change
// notification so headless runs can read them back; multimeshes keep only the buffer last set;
// skeletons keep nothing.
#pragma once

#include "core/templates/rid_owner.h"
#include "servers/rendering/storage/mesh_storage.h"
#include "servers/rendering/storage/utilities.h"

namespace RendererDummy {

// Keeps mesh records and multimesh buffers behind RIDs, so that stored data can be read back
// without a GPU. A mesh or multimesh RID is first allocated, then initialized with an empty
// record, and later calls find the record through that RID until it is freed. Each mesh record
// carries its own Dependency, which mesh_update_dependency uses to link instances to the mesh. The
// inline overrides with empty bodies drop their arguments, and the matching getters answer with
// fixed neutral values. Skeletons have no record type at all, so their allocation yields a null
// RID.
struct DummyMesh {
	Vector<RenderingServerTypes::SurfaceData> surfaces;
	int blend_shape_count = 0;
	// Starts at the enumerator with value zero, so a mesh whose mode was never set still reads
	// back a defined value.
	RenderingServerEnums::BlendShapeMode blend_shape_mode = RenderingServerEnums::BlendShapeMode(0);
	Vector<float> blend_shape_values;
	Dependency dependency;
};

class MeshStorage : public RendererMeshStorage {
	// Can be null while no storage exists, which is why the dummy utilities test the pointer
	// before every use.
	static MeshStorage *singleton;

	// A flat run of floats with no instance count or format beside it, so nothing here can split
	// the buffer into transforms and colors.
	struct DummyMultiMesh {
		Vector<float> buffer;
	};

	// Thread-safe: the rendering server allocates RIDs on the calling thread, whatever it is.
	mutable RID_Owner<DummyMesh, true> mesh_owner;
	// Separate from mesh_owner, so that an ownership test also tells the kind of the RID: the
	// utilities ask each owner in turn. It is mutable so that const members can use lookups that
	// are not const.
	mutable RID_Owner<DummyMultiMesh, true> multimesh_owner;

public:
	static MeshStorage *get_singleton() { return singleton; }

	// Utilities::get_base_type and Utilities::free rely on this test to pick the mesh path before
	// they touch the record.
	bool owns_mesh(RID p_rid) const { return mesh_owner.owns(p_rid); }
	bool owns_multimesh(RID p_rid) const { return multimesh_owner.owns(p_rid); }
	// Links p_instance to the mesh's change notification.
	void mesh_update_dependency(RID p_mesh, DependencyTracker *p_instance);

	// ---- Meshes.
	RID mesh_allocate() override { return mesh_owner.allocate_rid(); }
	// Second half of creation: the RID from mesh_allocate has no record until this call puts an
	// empty one behind it, with no surfaces and a blend shape count of 0. Nothing should use the
	// mesh before that.
	void mesh_initialize(RID p_rid) override { mesh_owner.initialize_rid(p_rid, DummyMesh()); }
	// Utilities::free comes here only after owns_mesh has accepted the RID.
	void mesh_free(RID p_rid) override;
	void mesh_set_blend_shape_count(RID p_mesh, int p_blend_shape_count) override;
	void mesh_add_surface(RID p_mesh, const RenderingServerTypes::SurfaceData &p_surface) override;
	int mesh_get_blend_shape_count(RID p_mesh) const override;
	void mesh_set_blend_shape_mode(RID p_mesh, RenderingServerEnums::BlendShapeMode p_mode) override;
	RenderingServerEnums::BlendShapeMode mesh_get_blend_shape_mode(RID p_mesh) const override;
	// The four region updates are dropped, so the surface data read through mesh_get_surface does
	// not reflect partial writes made after the surface was added.
	void mesh_surface_update_vertex_region(RID, int, int, const Vector<uint8_t> &) override {}
	void mesh_surface_update_attribute_region(RID, int, int, const Vector<uint8_t> &) override {}
	void mesh_surface_update_skin_region(RID, int, int, const Vector<uint8_t> &) override {}
	void mesh_surface_update_index_region(RID, int, int, const Vector<uint8_t> &) override {}
	void mesh_surface_set_material(RID p_mesh, int p_surface, RID p_material) override;
	RID mesh_surface_get_material(RID p_mesh, int p_surface) const override;
	RenderingServerTypes::SurfaceData mesh_get_surface(RID p_mesh, int p_surface) const override;
	int mesh_get_surface_count(RID p_mesh) const override;
	// A custom box is not kept: setting one and reading it back gives an empty AABB.
	void mesh_set_custom_aabb(RID, const AABB &) override {}
	AABB mesh_get_custom_aabb(RID) const override { return AABB(); }
	// Empty whatever surfaces the mesh holds, so code that culls or measures by this box gets no
	// extent in headless runs.
	AABB mesh_get_aabb(RID, RID) override { return AABB(); }
	void mesh_set_path(RID, const String &) override {}
	String mesh_get_path(RID) const override { return String(); }
	void mesh_set_shadow_mesh(RID, RID) override {}
	void mesh_surface_remove(RID p_mesh, int p_surface) override;
	void mesh_clear(RID p_mesh) override;
	void mesh_debug_usage(List<RenderingServerTypes::MeshInfo> *) override {}
	// Answering false for every mesh matches mesh_instance_create below, which has only a null RID
	// to offer.
	bool mesh_needs_instance(RID, bool) override { return false; }

	RID mesh_instance_create(RID) override { return RID(); }
	void mesh_instance_free(RID) override {}
	void mesh_instance_set_skeleton(RID, RID) override {}
	void mesh_instance_set_blend_shape_weight(RID, int, float) override {}
	void mesh_instance_check_for_update(RID) override {}
	void mesh_instance_set_canvas_item_transform(RID, const Transform2D &) override {}
	void update_mesh_instances() override {}

	// ---- Multimeshes (never interpolated here: every call reaches these).
	RID _multimesh_allocate() override { return multimesh_owner.allocate_rid(); }
	// As with meshes, the allocated RID becomes usable only once this has stored an empty record,
	// whose buffer has size 0.
	void _multimesh_initialize(RID p_rid) override { multimesh_owner.initialize_rid(p_rid, DummyMultiMesh()); }
	void _multimesh_free(RID p_rid) override;
	// The instance count and format are discarded, so they cannot be used to check the size of a
	// buffer set later.
	void _multimesh_allocate_data(RID, int, RenderingServerEnums::MultimeshTransformFormat, bool, bool, bool) override {}
	// Stays 0 even when a buffer is held: after allocating data for 10 instances and setting their
	// buffer, the count still reads 0.
	int _multimesh_get_instance_count(RID) const override { return 0; }
	void _multimesh_set_mesh(RID, RID) override {}
	void _multimesh_instance_set_transform(RID, int, const Transform3D &) override {}
	void _multimesh_instance_set_transform_2d(RID, int, const Transform2D &) override {}
	void _multimesh_instance_set_color(RID, int, const Color &) override {}
	void _multimesh_instance_set_custom_data(RID, int, const Color &) override {}
	void _multimesh_set_custom_aabb(RID, const AABB &) override {}
	AABB _multimesh_get_custom_aabb(RID) const override { return AABB(); }
	RID _multimesh_get_mesh(RID) const override { return RID(); }
	Transform3D _multimesh_instance_get_transform(RID, int) const override { return Transform3D(); }
	Transform2D _multimesh_instance_get_transform_2d(RID, int) const override { return Transform2D(); }
	// Opaque black for any index, without a range check; a color set on an instance is not
	// remembered.
	Color _multimesh_instance_get_color(RID, int) const override { return Color(0, 0, 0, 1); }
	Color _multimesh_instance_get_custom_data(RID, int) const override { return Color(0, 0, 0, 1); }
	// The one multimesh setter here that is not a no-op; _multimesh_get_buffer is its counterpart
	// for reading back.
	void _multimesh_set_buffer(RID p_multimesh, const Vector<float> &p_buffer) override;
	RID _multimesh_get_command_buffer_rd_rid(RID) const override { return RID(); }
	RID _multimesh_get_buffer_rd_rid(RID) const override { return RID(); }
	Vector<float> _multimesh_get_buffer(RID p_multimesh) const override;
	void _multimesh_set_visible_instances(RID, int) override {}
	int _multimesh_get_visible_instances(RID) const override { return 0; }
	AABB _multimesh_get_aabb(RID) override { return AABB(); }
	// Null because no interpolation state exists for any multimesh, so a caller has to test the
	// result before using it.
	MultimeshInterpolator *_multimesh_get_interpolator(RID) const override { return nullptr; }

	// ---- Skeletons: none are kept.
	RID skeleton_allocate() override { return RID(); }
	// Has nothing to fill, since skeleton_allocate returned a null RID.
	void skeleton_initialize(RID) override {}
	void skeleton_free(RID) override {}
	void skeleton_allocate_data(RID, int, bool) override {}
	int skeleton_get_bone_count(RID) const override { return 0; }
	void skeleton_bone_set_transform(RID, int, const Transform3D &) override {}
	Transform3D skeleton_bone_get_transform(RID, int) const override { return Transform3D(); }
	void skeleton_bone_set_transform_2d(RID, int, const Transform2D &) override {}
	Transform2D skeleton_bone_get_transform_2d(RID, int) const override { return Transform2D(); }
	void skeleton_set_base_transform_2d(RID, const Transform2D &) override {}
	void skeleton_update_dependency(RID, DependencyTracker *) override {}

	MeshStorage();
	~MeshStorage() override;
};

} // namespace RendererDummy
