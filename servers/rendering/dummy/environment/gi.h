// The dummy renderer's global illumination: no volumes are created.
#pragma once

#include "servers/rendering/environment/renderer_gi.h"

namespace RendererDummy {

// Ignores every change to global illumination and answers each query with an empty or zero value.
class GI : public RendererGI {
public:
	// Gives an invalid RID, so the other calls have no volume to look up and ignore their
	// argument.
	RID voxel_gi_allocate() override { return RID(); }
	void voxel_gi_free(RID) override {}
	void voxel_gi_initialize(RID) override {}
	AABB voxel_gi_get_bounds(RID) const override { return AABB(); }
	void voxel_gi_set_energy(RID, float) override {}
	float voxel_gi_get_energy(RID) const override { return 0.0f; }
	uint32_t voxel_gi_get_version(RID) const override { return 0; }
	void sdfgi_reset() override {}
};

} // namespace RendererDummy
