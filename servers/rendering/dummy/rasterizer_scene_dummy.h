// The dummy renderer's scene renderer: geometry instances from a pool that ignore every call,
// nothing drawn, and the environment, compositor and camera-attribute records freed on request.
#pragma once

#include "core/templates/paged_allocator.h"
#include "servers/rendering/renderer_geometry_instance.h"
#include "servers/rendering/renderer_scene_render.h"

// Gives callers real instance objects to hold while drawing nothing. Creation takes a
// GeometryInstanceDummy from the pool and returns it as the base type; setters and pairing calls
// on it drop their arguments, so no state builds up between frames. Each instance has to return to
// the same renderer through geometry_instance_free, as the pool owns its memory. Time and update
// calls have no effect.
class RasterizerSceneDummy : public RendererSceneRender {
public:
	// A geometry record that ignores every call.
	class GeometryInstanceDummy : public RenderGeometryInstance {
	public:
		void mark_dirty() override {}
		void set_skeleton(RID) override {}
		void set_material_override(RID) override {}
		void set_material_overlay(RID) override {}
		void set_surface_materials(const Vector<RID> &) override {}
		void set_mesh_instance(RID) override {}
		void set_transform(const Transform3D &, const AABB &, const AABB &) override {}
		void set_pivot_data(float, bool) override {}
		void set_lod_bias(float) override {}
		void set_layer_mask(uint32_t) override {}
		void set_fade_range(bool, float, float, bool, float, float) override {}
		void set_parent_fade_alpha(float) override {}
		void set_transparency(float) override {}
		void set_use_baked_light(bool) override {}
		void set_use_dynamic_gi(bool) override {}
		void set_use_lightmap(RID, const Rect2 &, int) override {}
		void set_lightmap_capture(const Color *) override {}
		void set_instance_shader_uniforms_offset(int32_t) override {}
		void set_cast_double_sided_shadows(bool) override {}
		void reset_motion_vectors() override {}
		// The transform is the identity even after set_transform, so a caller cannot read back
		// what it set.
		Transform3D get_transform() override { return Transform3D(); }
		// An empty box at the origin, whatever mesh or bounds the instance was given.
		AABB get_aabb() override { return AABB(); }
		void clear_light_instances() override {}
		void pair_light_instance(const RID, RenderingServerEnums::LightType, uint32_t) override {}
		void pair_reflection_probe_instances(const RID *, uint32_t) override {}
		void pair_decal_instances(const RID *, uint32_t) override {}
		void pair_voxel_gi_instances(const RID *, uint32_t) override {}
		void set_softshadow_projector_pairing(bool, bool) override {}
	};

private:
	// Owns the memory of the instances; pointers handed out by geometry_instance_create must not
	// be deleted directly, and they are dangling once freed.
	PagedAllocator<GeometryInstanceDummy> geometry_instance_alloc;

public:
	RenderGeometryInstance *geometry_instance_create(RID p_base) override;
	void geometry_instance_free(RenderGeometryInstance *p_geometry_instance) override;
	bool free(RID p_rid) override;
	// Gives an empty array, so callers must not index the result by the number of images they
	// expect.
	TypedArray<Image> bake_render_uv2(RID p_base, const TypedArray<RID> &p_material_overrides, const Size2i &p_image_size) override;
	void set_time(double, double) override {}
	void update() override {}
};
