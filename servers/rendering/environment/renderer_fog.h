// RendererFog: the interface of the fog volumes every renderer implements.
#pragma once

#include "core/math/aabb.h"
#include "core/math/vector3.h"
#include "core/templates/rid.h"
#include "servers/rendering/rendering_server_enums.h"

// Declares how fog volumes are created, shaped and queried through RIDs. Allocation and
// initialization are separate steps, so a volume must be initialized before its setters and
// getters are used, and fog_volume_free ends its life.
class RendererFog {
public:
	virtual ~RendererFog() = default;

	virtual RID fog_volume_allocate() = 0;
	virtual void fog_volume_initialize(RID p_rid) = 0;
	virtual void fog_volume_free(RID p_rid) = 0;
	virtual void fog_volume_set_shape(RID p_fog_volume, RenderingServerEnums::FogVolumeShape p_shape) = 0;
	virtual void fog_volume_set_size(RID p_fog_volume, const Vector3 &p_size) = 0;
	virtual void fog_volume_set_material(RID p_fog_volume, RID p_material) = 0;
	virtual AABB fog_volume_get_aabb(RID p_fog_volume) const = 0;
	virtual RenderingServerEnums::FogVolumeShape fog_volume_get_shape(RID p_fog_volume) const = 0;
};
