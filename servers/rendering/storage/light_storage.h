// RendererLightStorage: the interface of the storage of lights, reflection probes, lightmaps and
// shadow atlases that every renderer implements. Lights and probes are created in two steps
// (allocate on any thread, initialise on the server thread), like every storage record.
#pragma once

#include "core/math/aabb.h"
#include "core/math/color.h"
#include "core/math/transform_3d.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_enums.h"

// Declares the contract for light, probe, lightmap and shadow atlas records, with no state and no
// behaviour of its own. Records are named by RID: an allocate call hands out the RID, the matching
// initialize call takes that same RID, and later setters and getters use it until the matching
// free call. Lightmap instances and shadow atlases are made in one create call instead. A few
// setters take no RID and so apply to the storage as a whole, not to a single record.
class DependencyTracker;

// Apart from the destructor the operations are pure virtual, so a renderer must override them all,
// with matching constness, before its storage class can be instantiated.
class RendererLightStorage {
public:
	// Virtual, so that a renderer's storage can be destroyed through a pointer to this interface.
	virtual ~RendererLightStorage() = default;

	// ---- Lights.
	virtual RID directional_light_allocate() = 0;
	// Takes the RID from directional_light_allocate() and returns nothing, so the caller already
	// holds a usable handle before this step runs. The kind of light is chosen by which pair is
	// called, not by a parameter.
	virtual void directional_light_initialize(RID p_rid) = 0;
	virtual RID omni_light_allocate() = 0;
	virtual void omni_light_initialize(RID p_rid) = 0;
	virtual RID spot_light_allocate() = 0;
	virtual void spot_light_initialize(RID p_rid) = 0;
	virtual RID area_light_allocate() = 0;
	virtual void area_light_initialize(RID p_rid) = 0;
	// One call serves the four kinds of light, so a caller can free a light without knowing which
	// pair created it.
	virtual void light_free(RID p_rid) = 0;

	virtual void light_set_color(RID p_light, const Color &p_color) = 0;
	// The scalar settings share this one slot, selected by p_param; light_get_param() reads them
	// back with the same selector.
	virtual void light_set_param(RID p_light, RenderingServerEnums::LightParam p_param, float p_value) = 0;
	virtual void light_set_shadow(RID p_light, bool p_enabled) = 0;
	virtual void light_set_projector(RID p_light, RID p_texture) = 0;
	virtual void light_set_negative(RID p_light, bool p_enable) = 0;
	virtual void light_set_cull_mask(RID p_light, uint32_t p_mask) = 0;
	virtual void light_set_distance_fade(RID p_light, bool p_enabled, float p_begin, float p_shadow, float p_length) = 0;
	virtual void light_set_reverse_cull_face_mode(RID p_light, bool p_enabled) = 0;
	// Separate from the mask of light_set_cull_mask(): both are 32-bit masks of the same light,
	// but they are set and read independently.
	virtual void light_set_shadow_caster_mask(RID p_light, uint32_t p_caster_mask) = 0;
	virtual void light_set_bake_mode(RID p_light, RenderingServerEnums::LightBakeMode p_bake_mode) = 0;
	virtual void light_set_max_sdfgi_cascade(RID p_light, uint32_t p_cascade) = 0;
	// The setters for one kind of light still take a plain RID, so the signature does not stop a
	// caller from passing a light of another kind.
	virtual void light_omni_set_shadow_mode(RID p_light, RenderingServerEnums::LightOmniShadowMode p_mode) = 0;
	virtual void light_directional_set_shadow_mode(RID p_light, RenderingServerEnums::LightDirectionalShadowMode p_mode) = 0;
	virtual void light_directional_set_blend_splits(RID p_light, bool p_enable) = 0;
	virtual void light_directional_set_sky_mode(RID p_light, RenderingServerEnums::LightDirectionalSkyMode p_mode) = 0;
	virtual void light_area_set_size(RID p_light, const Vector2 &p_size) = 0;
	virtual void light_area_set_normalize_energy(RID p_light, bool p_enabled) = 0;
	// No light RID here: the filter is one setting for the projectors of the whole storage, as the
	// bicubic switch below is for lightmaps.
	virtual void light_projectors_set_filter(RenderingServerEnums::LightProjectorFilter p_filter) = 0;
	virtual void lightmaps_set_bicubic_filter(bool p_enable) = 0;

	virtual RenderingServerEnums::LightType light_get_type(RID p_light) const = 0;
	virtual AABB light_get_aabb(RID p_light) const = 0;
	// Not const, unlike light_get_type() and light_get_aabb(), so it cannot be called through a
	// const storage; light_get_color() is the same.
	virtual float light_get_param(RID p_light, RenderingServerEnums::LightParam p_param) = 0;
	virtual Color light_get_color(RID p_light) = 0;
	virtual bool light_has_shadow(RID p_light) const = 0;
	virtual uint32_t light_get_cull_mask(RID p_light) const = 0;
	virtual uint32_t light_get_shadow_caster_mask(RID p_light) const = 0;
	virtual bool light_area_get_normalize_energy(RID p_light) const = 0;
	virtual uint64_t light_get_version(RID p_light) const = 0;

	// ---- Reflection probes.
	virtual RID reflection_probe_allocate() = 0;
	virtual void reflection_probe_initialize(RID p_rid) = 0;
	virtual void reflection_probe_free(RID p_rid) = 0;
	virtual void reflection_probe_set_intensity(RID p_probe, float p_intensity) = 0;
	virtual void reflection_probe_set_size(RID p_probe, const Vector3 &p_size) = 0;
	virtual AABB reflection_probe_get_aabb(RID p_probe) const = 0;
	// Takes the RID of a probe instance, whereas the setters above take the RID of the probe
	// itself.
	virtual bool reflection_probe_instance_postprocess_step(RID p_instance) = 0;

	// ---- Lightmaps.
	virtual RID lightmap_allocate() = 0;
	virtual void lightmap_initialize(RID p_rid) = 0;
	virtual void lightmap_free(RID p_rid) = 0;
	virtual void lightmap_set_textures(RID p_lightmap, RID p_light, bool p_uses_spherical_haromics) = 0;
	virtual void lightmap_set_probe_bounds(RID p_lightmap, const AABB &p_bounds) = 0;
	virtual void lightmap_set_probe_interior(RID p_lightmap, bool p_interior) = 0;
	virtual void lightmap_set_baked_exposure_normalization(RID p_lightmap, float p_exposure) = 0;
	virtual AABB lightmap_get_aabb(RID p_lightmap) const = 0;
	virtual Vector<Vector3> lightmap_get_probe_capture_points(RID p_lightmap) const = 0;
	virtual bool lightmap_is_interior(RID p_lightmap) const = 0;
	// Storage-wide, with no lightmap RID: one speed is shared by the lightmaps, and the getter
	// below reads it back.
	virtual void lightmap_set_probe_capture_update_speed(float p_speed) = 0;
	virtual float lightmap_get_probe_capture_update_speed() const = 0;

	// Goes from the RID of a lightmap to the RID of a new instance of it, in a single step without
	// a separate initialize call.
	virtual RID lightmap_instance_create(RID p_lightmap) = 0;
	virtual void lightmap_instance_free(RID p_lightmap) = 0;
	virtual void lightmap_instance_set_transform(RID p_lightmap, const Transform3D &p_transform) = 0;

	// ---- Shadow atlases.
	virtual RID shadow_atlas_create() = 0;
	virtual void shadow_atlas_free(RID p_atlas) = 0;
	// The default for p_16_bits is taken from the static type of the caller's pointer, so an
	// override that declares another default would behave differently when called directly.
	virtual void shadow_atlas_set_size(RID p_atlas, int p_size, bool p_16_bits = true) = 0;
	virtual void shadow_atlas_set_quadrant_subdivision(RID p_atlas, int p_quadrant, int p_subdivision) = 0;
	// Has no atlas RID, unlike shadow_atlas_set_size(): directional shadows use one atlas per
	// storage, which is sized here and not created by a caller.
	virtual void directional_shadow_atlas_set_size(int p_size, bool p_16_bits = true) = 0;

	// Frees p_rid when this storage owns it; false otherwise.
	virtual bool free(RID p_rid) = 0;
};
