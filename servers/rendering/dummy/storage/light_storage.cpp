// The dummy light storage: lightmap and lightmap-instance records.
#include "servers/rendering/dummy/storage/light_storage.h"

#include "core/errors/error_macros.h"

namespace RendererDummy {

// Keeps the lightmap and lightmap-instance records and frees either kind by RID. An instance
// stores just the RID of its lightmap, so the two records have separate lifetimes. The constructor
// publishes the object as the singleton, and the destructor withdraws it only if no later object
// has taken its place.
LightStorage *LightStorage::singleton = nullptr;

LightStorage::LightStorage() {
	singleton = this;
}

LightStorage::~LightStorage() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

RID LightStorage::lightmap_instance_get_lightmap(RID p_instance) const {
	const LightmapInstance *instance = lightmap_instance_owner.get_or_null(p_instance);
	CHECK_NULL_V(instance, RID());
	return instance->lightmap;
}

void LightStorage::lightmap_free(RID p_rid) {
	lightmap_set_textures(p_rid, RID(), false);
	lightmap_owner.free(p_rid);
}

RID LightStorage::lightmap_instance_create(RID p_lightmap) {
	LightmapInstance instance;
	// Stored without a check: a null or already freed lightmap RID is kept and handed back as it
	// is.
	instance.lightmap = p_lightmap;
	return lightmap_instance_owner.make_rid(instance);
}

// The argument is the RID of the instance, not of its lightmap, which stays alive.
void LightStorage::lightmap_instance_free(RID p_lightmap) {
	lightmap_instance_owner.free(p_lightmap);
}

// Each owner is asked before its free is called, so a RID of another kind falls through and gives
// false.
bool LightStorage::free(RID p_rid) {
	if (lightmap_owner.owns(p_rid)) {
		lightmap_free(p_rid);
		return true;
	}
	if (lightmap_instance_owner.owns(p_rid)) {
		lightmap_instance_free(p_rid);
		return true;
	}
	return false;
}

} // namespace RendererDummy
