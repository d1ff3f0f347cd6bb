// The dummy renderer's light storage: keeps only lightmaps and lightmap instances; lights,
// probes and shadow atlases are never created, and their getters answer neutral values.
#pragma once

#include "core/templates/rid_owner.h"
#include "servers/rendering/storage/light_storage.h"

namespace RendererDummy {

// Answers the light storage interface while keeping just two kinds of record, lightmaps and
// lightmap instances, each in its own RID owner. Lightmap RIDs are allocated first and initialized
// later, whereas an instance is made in one step. Lights, reflection probes and shadow atlases get
// null RIDs, and their setters discard what they are given. Getters return fixed values that do
// not depend on the RID, so a value set earlier cannot be read back.
class LightStorage : public RendererLightStorage {
	static LightStorage *singleton;

	// Has no fields: a lightmap exists here only so that its RID can be told valid or invalid.
	struct Lightmap {};
	struct LightmapInstance {
		// A plain handle, not ownership; freeing the lightmap does not clear it, so it may name a
		// record that is gone.
		RID lightmap;
	};

	// The true argument makes the owner thread-safe. It is mutable so that const methods can look
	// records up in it.
	mutable RID_Owner<Lightmap, true> lightmap_owner;
	mutable RID_Owner<LightmapInstance, true> lightmap_instance_owner;

public:
	// Null before the storage is constructed and after it is destroyed.
	static LightStorage *get_singleton() { return singleton; }

	bool owns_lightmap(RID p_rid) const { return lightmap_owner.owns(p_rid); }
	bool owns_lightmap_instance(RID p_rid) const { return lightmap_instance_owner.owns(p_rid); }
	// The lightmap an instance was made for; null for an invalid instance.
	RID lightmap_instance_get_lightmap(RID p_instance) const;

	// A null RID means there is no record behind the light, so the matching initialize call has
	// nothing to fill and light_free nothing to release. The other light kinds work the same way.
	RID directional_light_allocate() override { return RID(); }
	void directional_light_initialize(RID) override {}
	RID omni_light_allocate() override { return RID(); }
	void omni_light_initialize(RID) override {}
	RID spot_light_allocate() override { return RID(); }
	void spot_light_initialize(RID) override {}
	RID area_light_allocate() override { return RID(); }
	void area_light_initialize(RID) override {}
	void light_free(RID) override {}

	void light_set_color(RID, const Color &) override {}
	void light_set_param(RID, RenderingServerEnums::LightParam, float) override {}
	void light_set_shadow(RID, bool) override {}
	void light_set_projector(RID, RID) override {}
	void light_set_negative(RID, bool) override {}
	void light_set_cull_mask(RID, uint32_t) override {}
	void light_set_distance_fade(RID, bool, float, float, float) override {}
	void light_set_reverse_cull_face_mode(RID, bool) override {}
	void light_set_shadow_caster_mask(RID, uint32_t) override {}
	void light_set_bake_mode(RID, RenderingServerEnums::LightBakeMode) override {}
	void light_set_max_sdfgi_cascade(RID, uint32_t) override {}
	void light_omni_set_shadow_mode(RID, RenderingServerEnums::LightOmniShadowMode) override {}
	void light_directional_set_shadow_mode(RID, RenderingServerEnums::LightDirectionalShadowMode) override {}
	void light_directional_set_blend_splits(RID, bool) override {}
	void light_directional_set_sky_mode(RID, RenderingServerEnums::LightDirectionalSkyMode) override {}
	void light_area_set_size(RID, const Vector2 &) override {}
	void light_area_set_normalize_energy(RID, bool) override {}
	void light_projectors_set_filter(RenderingServerEnums::LightProjectorFilter) override {}
	void lightmaps_set_bicubic_filter(bool) override {}

	// The same type for any RID, including lights allocated as directional, spot or area; do not
	// use it to tell lights apart.
	RenderingServerEnums::LightType light_get_type(RID) const override { return RenderingServerEnums::LIGHT_OMNI; }
	AABB light_get_aabb(RID) const override { return AABB(); }
	float light_get_param(RID, RenderingServerEnums::LightParam) override { return 0.0f; }
	// Opaque black, so a light read through this getter adds no color.
	Color light_get_color(RID) override { return Color(0, 0, 0, 1); }
	bool light_has_shadow(RID) const override { return false; }
	uint32_t light_get_cull_mask(RID) const override { return 0; }
	// All 32 bits are set, so a test against any nonzero caster mask succeeds, unlike
	// light_get_cull_mask, whose zero matches no layer.
	uint32_t light_get_shadow_caster_mask(RID) const override { return 0xFFFFFFFF; }
	bool light_area_get_normalize_energy(RID) const override { return true; }
	uint64_t light_get_version(RID) const override { return 0; }

	RID reflection_probe_allocate() override { return RID(); }
	void reflection_probe_initialize(RID) override {}
	void reflection_probe_free(RID) override {}
	void reflection_probe_set_intensity(RID, float) override {}
	void reflection_probe_set_size(RID, const Vector3 &) override {}
	AABB reflection_probe_get_aabb(RID) const override { return AABB(); }
	// Answers true on the first call, so a caller that repeats the step until it gets true makes a
	// single pass.
	bool reflection_probe_instance_postprocess_step(RID) override { return true; }

	// Only reserves the RID; lightmap_initialize must follow with the same RID to put a record
	// behind it.
	RID lightmap_allocate() override { return lightmap_owner.allocate_rid(); }
	void lightmap_initialize(RID p_rid) override { lightmap_owner.initialize_rid(p_rid, Lightmap()); }
	void lightmap_free(RID p_rid) override;
	void lightmap_set_textures(RID, RID, bool) override {}
	void lightmap_set_probe_bounds(RID, const AABB &) override {}
	void lightmap_set_probe_interior(RID, bool) override {}
	void lightmap_set_baked_exposure_normalization(RID, float) override {}
	AABB lightmap_get_aabb(RID) const override { return AABB(); }
	// Empty whatever textures or probe data were set, because lightmap_set_textures keeps nothing.
	Vector<Vector3> lightmap_get_probe_capture_points(RID) const override { return Vector<Vector3>(); }
	bool lightmap_is_interior(RID) const override { return false; }
	void lightmap_set_probe_capture_update_speed(float) override {}
	float lightmap_get_probe_capture_update_speed() const override { return 0.0f; }

	RID lightmap_instance_create(RID p_lightmap) override;
	void lightmap_instance_free(RID p_lightmap) override;
	void lightmap_instance_set_transform(RID, const Transform3D &) override {}

	RID shadow_atlas_create() override { return RID(); }
	void shadow_atlas_free(RID) override {}
	void shadow_atlas_set_size(RID, int, bool) override {}
	void shadow_atlas_set_quadrant_subdivision(RID, int, int) override {}
	void directional_shadow_atlas_set_size(int, bool) override {}

	bool free(RID p_rid) override;

	LightStorage();
	~LightStorage() override;
};

} // namespace RendererDummy
