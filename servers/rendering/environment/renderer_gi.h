// RendererGI: the interface of the voxel global-illumination volumes every renderer implements.
#pragma once

#include "core/math/aabb.h"
#include "core/templates/rid.h"

// Declares how voxel volumes are created, given an energy and queried through RIDs, with
// allocation before initialization. sdfgi_reset stands apart: it takes no RID and so concerns no
// single volume.
class RendererGI {
public:
	virtual ~RendererGI() = default;

	virtual RID voxel_gi_allocate() = 0;
	virtual void voxel_gi_free(RID p_rid) = 0;
	virtual void voxel_gi_initialize(RID p_rid) = 0;
	virtual AABB voxel_gi_get_bounds(RID p_voxel_gi) const = 0;
	virtual void voxel_gi_set_energy(RID p_voxel_gi, float p_energy) = 0;
	virtual float voxel_gi_get_energy(RID p_voxel_gi) const = 0;
	virtual uint32_t voxel_gi_get_version(RID p_probe) const = 0;
	virtual void sdfgi_reset() = 0;
};
