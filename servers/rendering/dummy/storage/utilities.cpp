// The dummy utilities: kind and freeing of RIDs across the dummy storages.
#include "servers/rendering/dummy/storage/utilities.h"

#include "servers/rendering/dummy/storage/light_storage.h"
#include "servers/rendering/dummy/storage/material_storage.h"
#include "servers/rendering/dummy/storage/mesh_storage.h"
#include "servers/rendering/dummy/storage/texture_storage.h"

namespace RSE = RenderingServerEnums;

namespace RendererDummy {

// Finds which dummy storage owns an RID and acts on it there. The storages are asked one after
// another through their singletons, and the first that recognizes the RID decides the result. Each
// singleton is tested for null, so a storage that does not exist is simply passed over.
Utilities *Utilities::singleton = nullptr;

Utilities::Utilities() {
	singleton = this;
}

Utilities::~Utilities() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

RSE::InstanceType Utilities::get_base_type(RID p_rid) const {
	MeshStorage *meshes = MeshStorage::get_singleton();
	if (meshes && meshes->owns_mesh(p_rid)) {
		return RSE::INSTANCE_MESH;
	}
	if (meshes && meshes->owns_multimesh(p_rid)) {
		return RSE::INSTANCE_MULTIMESH;
	}
	LightStorage *lights = LightStorage::get_singleton();
	if (lights && lights->owns_lightmap(p_rid)) {
		return RSE::INSTANCE_LIGHTMAP;
	}
	// Textures, shaders and materials also end here, because they are not instance bases.
	return RSE::INSTANCE_NONE;
}

bool Utilities::free(RID p_rid) {
	LightStorage *lights = LightStorage::get_singleton();
	// The light storage tests and frees in one call, so its true result ends the search; the
	// others are asked for ownership first.
	if (lights && lights->free(p_rid)) {
		return true;
	}
	TextureStorage *textures = TextureStorage::get_singleton();
	if (textures && textures->owns_texture(p_rid)) {
		textures->texture_free(p_rid);
		return true;
	}
	MeshStorage *meshes = MeshStorage::get_singleton();
	if (meshes && meshes->owns_mesh(p_rid)) {
		meshes->mesh_free(p_rid);
		return true;
	}
	if (meshes && meshes->owns_multimesh(p_rid)) {
		meshes->multimesh_free(p_rid);
		return true;
	}
	MaterialStorage *materials = MaterialStorage::get_singleton();
	if (materials && materials->owns_shader(p_rid)) {
		materials->shader_free(p_rid);
		return true;
	}
	if (materials && materials->owns_material(p_rid)) {
		materials->material_free(p_rid);
		return true;
	}
	// False tells the caller that no storage here knew the RID and nothing was freed.
	return false;
}

// Only meshes are linked; for any other base the call returns without touching p_instance.
void Utilities::base_update_dependency(RID p_base, DependencyTracker *p_instance) {
	MeshStorage *meshes = MeshStorage::get_singleton();
	if (meshes && meshes->owns_mesh(p_base)) {
		meshes->mesh_update_dependency(p_base, p_instance);
	}
}

bool Utilities::has_os_feature(const String &p_feature) const {
	// An exact, case-sensitive match: "s3tc" is accepted, "S3TC" is not.
	return p_feature == "rgtc" || p_feature == "bptc" || p_feature == "s3tc" || p_feature == "etc2";
}

} // namespace RendererDummy
