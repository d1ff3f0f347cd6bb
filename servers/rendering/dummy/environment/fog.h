// The dummy renderer's fog volumes: never created.
#pragma once

#include "servers/rendering/environment/renderer_fog.h"

namespace RendererDummy {

// Answers every fog volume call with an empty default and keeps no state, so values that are set
// cannot be read back.
class Fog : public RendererFog {
public:
	// An invalid RID tells the caller that nothing was allocated, which leaves fog_volume_free
	// nothing to release.
	RID fog_volume_allocate() override { return RID(); }
	void fog_volume_initialize(RID) override {}
	void fog_volume_free(RID) override {}
	void fog_volume_set_shape(RID, RenderingServerEnums::FogVolumeShape) override {}
	void fog_volume_set_size(RID, const Vector3 &) override {}
	void fog_volume_set_material(RID, RID) override {}
	AABB fog_volume_get_aabb(RID) const override { return AABB(); }
	RenderingServerEnums::FogVolumeShape fog_volume_get_shape(RID) const override { return RenderingServerEnums::FogVolumeShape(0); }
};

} // namespace RendererDummy
