// The per-geometry record a scene renderer keeps for each mesh, multimesh or particle instance
// of a scenario. The scene culler sees only the abstract `RenderGeometryInstance`;
// `RenderGeometryInstanceBase` stores what every renderer reads when it builds draw lists and
// asks the concrete renderer, through `mark_dirty`, to rebuild the record when needed.
#pragma once

#include "core/math/aabb.h"
#include "core/math/color.h"
#include "core/math/rect2.h"
#include "core/math/transform_3d.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_enums.h"
#include "servers/rendering/storage/utilities.h"

// State flows one way here: the culler calls the setters and the pairing methods, the record keeps
// the values, and the renderer reads them when it rebuilds or draws. Splitting the stored state in
// two keeps what each draw needs apart from what only a rebuild needs. A setter therefore has to
// know which side its value is on, and whether the change also alters the set of resources the
// record depends on.
class RenderGeometryInstance {
public:
	virtual ~RenderGeometryInstance() = default;

	// Asks for a rebuild of this record. Setters call it freely, several times in a row when a
	// base is attached, so an implementation has to accept a record that is already marked.
	virtual void mark_dirty() = 0;

	virtual void set_skeleton(RID p_skeleton) = 0;
	virtual void set_material_override(RID p_override) = 0;
	virtual void set_material_overlay(RID p_overlay) = 0;
	virtual void set_surface_materials(const Vector<RID> &p_materials) = 0;
	virtual void set_mesh_instance(RID p_mesh_instance) = 0;
	virtual void set_transform(const Transform3D &p_transform, const AABB &p_aabb, const AABB &p_transformed_aabb) = 0;
	virtual void set_pivot_data(float p_sorting_offset, bool p_use_aabb_center) = 0;
	virtual void set_lod_bias(float p_lod_bias) = 0;
	virtual void set_layer_mask(uint32_t p_layer_mask) = 0;
	virtual void set_fade_range(bool p_enable_near, float p_near_begin, float p_near_end, bool p_enable_far, float p_far_begin, float p_far_end) = 0;
	virtual void set_parent_fade_alpha(float p_alpha) = 0;
	virtual void set_transparency(float p_transparency) = 0;
	virtual void set_use_baked_light(bool p_enable) = 0;
	virtual void set_use_dynamic_gi(bool p_enable) = 0;
	// A null instance RID means that no lightmap is used; the culler passes one when a lightmap is
	// taken away.
	virtual void set_use_lightmap(RID p_lightmap_instance, const Rect2 &p_lightmap_uv_scale, int p_lightmap_slice_index) = 0;
	// Points at nine colors: the culler's instance_set_base passes its stored array only when it
	// holds exactly nine.
	virtual void set_lightmap_capture(const Color *p_sh9) = 0;
	virtual void set_instance_shader_uniforms_offset(int32_t p_offset) = 0;
	virtual void set_cast_double_sided_shadows(bool p_enable) = 0;
	virtual void reset_motion_vectors() = 0;

	virtual Transform3D get_transform() = 0;
	virtual AABB get_aabb() = 0;

	virtual void clear_light_instances() = 0;
	virtual void pair_light_instance(const RID p_light_instance, RenderingServerEnums::LightType p_type, uint32_t p_placement_idx) = 0;
	virtual void pair_reflection_probe_instances(const RID *p_reflection_probe_instances, uint32_t p_reflection_probe_instance_count) = 0;
	virtual void pair_decal_instances(const RID *p_decal_instances, uint32_t p_decal_instance_count) = 0;
	virtual void pair_voxel_gi_instances(const RID *p_voxel_gi_instances, uint32_t p_voxel_gi_instance_count) = 0;
	virtual void set_softshadow_projector_pairing(bool p_softshadow, bool p_projector) = 0;
};

// Leaves mark_dirty, the lightmap setters, reset_motion_vectors and the light, probe, decal and
// voxel GI pairing abstract, so a concrete renderer still has to supply them.
class RenderGeometryInstanceBase : public RenderGeometryInstance {
public:
	// Read for every draw of every frame.
	RID mesh_instance;
	Transform3D transform;
	// Derived from the basis in set_transform, like non_uniform_scale and lod_model_scale below;
	// writing `transform` directly would leave all three stale.
	bool mirror = false;
	AABB transformed_aabb;
	bool non_uniform_scale = false;
	float lod_model_scale = 1.0f;
	float lod_bias = 0.0f;
	float sorting_offset = 0.0f;
	bool use_aabb_center = true;
	uint32_t layer_mask = 1;
	bool fade_near = false;
	float fade_near_begin = 0.0f;
	float fade_near_end = 0.0f;
	bool fade_far = false;
	float fade_far_begin = 0.0f;
	float fade_far_end = 0.0f;
	float parent_fade_alpha = 1.0f;
	// Opacity from 0 to 1, stored by set_transparency as 1 minus the transparency it is given.
	float force_alpha = 1.0f;
	// Stays at -1 until set_instance_shader_uniforms_offset stores another value.
	int32_t shader_uniforms_offset = -1;

	// Read only when the record is rebuilt.
	struct Data {
		RID base;
		RenderingServerEnums::InstanceType base_type = RenderingServerEnums::INSTANCE_NONE;
		RID skeleton;
		Vector<RID> surface_materials;
		RID material_override;
		RID material_overlay;
		AABB aabb;
		bool use_baked_light = false;
		bool use_dynamic_gi = false;
		bool cast_double_sided_shadows = false;
		// Raised through _mark_dependencies_dirty when a skeleton or material changes; a change of
		// use_baked_light, for one, asks for a rebuild without it.
		bool dirty_dependencies = false;
		DependencyTracker dependency_tracker;
	};
	// Made by the renderer's create operation, destroyed by its free operation.
	Data *data = nullptr;

	void set_skeleton(RID p_skeleton) override;
	void set_material_override(RID p_override) override;
	void set_material_overlay(RID p_overlay) override;
	void set_surface_materials(const Vector<RID> &p_materials) override;
	void set_mesh_instance(RID p_mesh_instance) override;
	void set_transform(const Transform3D &p_transform, const AABB &p_aabb, const AABB &p_transformed_aabb) override;
	void set_pivot_data(float p_sorting_offset, bool p_use_aabb_center) override;
	void set_lod_bias(float p_lod_bias) override;
	void set_layer_mask(uint32_t p_layer_mask) override;
	void set_fade_range(bool p_enable_near, float p_near_begin, float p_near_end, bool p_enable_far, float p_far_begin, float p_far_end) override;
	void set_parent_fade_alpha(float p_alpha) override;
	void set_transparency(float p_transparency) override;
	void set_use_baked_light(bool p_enable) override;
	void set_use_dynamic_gi(bool p_enable) override;
	void set_instance_shader_uniforms_offset(int32_t p_offset) override;
	void set_cast_double_sided_shadows(bool p_enable) override;

	Transform3D get_transform() override { return transform; }
	// The box before the transform is applied, unlike transformed_aabb. It is read through `data`,
	// so it can be asked for only between the renderer's create and free operations.
	AABB get_aabb() override { return data->aabb; }

private:
	// mark_dirty, then the dependencies are declared again at the rebuild.
	void _mark_dependencies_dirty() {
		mark_dirty();
		data->dirty_dependencies = true;
	}
};
