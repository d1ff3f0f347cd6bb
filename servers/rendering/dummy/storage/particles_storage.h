// The dummy renderer's particle storage: particle systems and colliders are never created.
#pragma once

#include "servers/rendering/storage/particles_storage.h"

namespace RendererDummy {

// Answers the particle interface without creating anything: allocation gives null RIDs, setters
// discard their arguments, and getters return false or an empty box. With no state kept, the calls
// may come in any order.
class ParticlesStorage : public RendererParticlesStorage {
public:
	RID particles_allocate() override { return RID(); }
	void particles_initialize(RID) override {}
	void particles_free(RID) override {}
	void particles_set_emitting(RID, bool) override {}
	bool particles_get_emitting(RID) override { return false; }
	void particles_set_amount(RID, int) override {}
	void particles_set_custom_aabb(RID, const AABB &) override {}
	AABB particles_get_aabb(RID) const override { return AABB(); }
	AABB particles_get_current_aabb(RID) override { return AABB(); }
	void particles_request_process(RID) override {}
	bool particles_is_inactive(RID) const override { return false; }
	void particles_update_dependency(RID, DependencyTracker *) override {}
	// False for every RID, so an ownership test never leads a caller to free something through
	// this storage.
	bool owns_particles(RID) override { return false; }

	RID particles_collision_allocate() override { return RID(); }
	void particles_collision_initialize(RID) override {}
	void particles_collision_free(RID) override {}
	bool owns_particles_collision(RID) override { return false; }

	// Nothing to advance, as no particle system exists.
	void update_particles() override {}
};

} // namespace RendererDummy
