// RendererParticlesStorage: the interface of the storage of particle systems and particle
// colliders that every renderer implements.
#pragma once

#include "core/math/aabb.h"
#include "core/templates/rid.h"
#include "servers/rendering/rendering_server_enums.h"

class DependencyTracker;

class RendererParticlesStorage {
public:
	virtual ~RendererParticlesStorage() = default;

	virtual RID particles_allocate() = 0;
	virtual void particles_initialize(RID p_rid) = 0;
	virtual void particles_free(RID p_rid) = 0;
	virtual void particles_set_emitting(RID p_particles, bool p_emitting) = 0;
	virtual bool particles_get_emitting(RID p_particles) = 0;
	virtual void particles_set_amount(RID p_particles, int p_amount) = 0;
	virtual void particles_set_custom_aabb(RID p_particles, const AABB &p_aabb) = 0;
	virtual AABB particles_get_aabb(RID p_particles) const = 0;
	// The bounds of the particles as last simulated (the canvas items' bounds read them).
	virtual AABB particles_get_current_aabb(RID p_particles) = 0;
	// Queues the particles for processing in the storage's next update.
	virtual void particles_request_process(RID p_particles) = 0;
	virtual bool particles_is_inactive(RID p_particles) const = 0;
	virtual void particles_update_dependency(RID p_particles, DependencyTracker *p_instance) = 0;
	virtual bool owns_particles(RID p_rid) = 0;

	virtual RID particles_collision_allocate() = 0;
	virtual void particles_collision_initialize(RID p_rid) = 0;
	virtual void particles_collision_free(RID p_rid) = 0;
	virtual bool owns_particles_collision(RID p_rid) = 0;

	virtual void update_particles() = 0;
};
