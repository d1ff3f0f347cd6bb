// RenderGeometryInstanceBase: the setters every renderer shares, and which of them queue a rebuild.
#include "servers/rendering/renderer_geometry_instance.h"

#include <algorithm>

// Setters put each value where its reader looks for it: what a draw reads goes into the record
// itself, and what a rebuild reads goes into `data`, which must exist before a setter that touches
// it is called. Swapping a skeleton or a material asks for a rebuild that also declares the
// dependencies again. The mesh instance, the light and shadow switches and the uniforms offset ask
// for a plain rebuild, and the remaining setters ask for none.
void RenderGeometryInstanceBase::set_skeleton(RID p_skeleton) {
	data->skeleton = p_skeleton;
	_mark_dependencies_dirty();
}

void RenderGeometryInstanceBase::set_material_override(RID p_override) {
	data->material_override = p_override;
	_mark_dependencies_dirty();
}

void RenderGeometryInstanceBase::set_material_overlay(RID p_overlay) {
	data->material_overlay = p_overlay;
	_mark_dependencies_dirty();
}

void RenderGeometryInstanceBase::set_surface_materials(const Vector<RID> &p_materials) {
	data->surface_materials = p_materials;
	_mark_dependencies_dirty();
}

void RenderGeometryInstanceBase::set_mesh_instance(RID p_mesh_instance) {
	mesh_instance = p_mesh_instance;
	mark_dirty();
}

void RenderGeometryInstanceBase::set_transform(const Transform3D &p_transform, const AABB &p_aabb, const AABB &p_transformed_aabb) {
	transform = p_transform;
	// A negative determinant means the basis flips handedness: scale (-1, 1, 1) gives -1 and is
	// mirrored, while (-1, -1, 1) gives 1 and is not.
	mirror = p_transform.basis.determinant() < 0;
	data->aabb = p_aabb;
	transformed_aabb = p_transformed_aabb;

	// Column lengths are the scale along each axis. Scale (2, 2, 1) keeps 2 as lod_model_scale,
	// and 1 / 2 = 0.5 is below 0.999, so it is non-uniform; (1, 1, 0.9995) still counts as
	// uniform.
	const Vector3 scale = p_transform.basis.get_column_lengths();
	const float max_scale = std::max({ float(scale.x), float(scale.y), float(scale.z) });
	const float min_scale = std::min({ float(scale.x), float(scale.y), float(scale.z) });
	lod_model_scale = max_scale;
	// A zero basis gives 0 / 0, which compares false: not non-uniform.
	non_uniform_scale = double(max_scale) >= 0.0 && double(min_scale) / double(max_scale) < 0.999;
}

void RenderGeometryInstanceBase::set_pivot_data(float p_sorting_offset, bool p_use_aabb_center) {
	sorting_offset = p_sorting_offset;
	use_aabb_center = p_use_aabb_center;
}

void RenderGeometryInstanceBase::set_lod_bias(float p_lod_bias) {
	lod_bias = p_lod_bias;
}

void RenderGeometryInstanceBase::set_layer_mask(uint32_t p_layer_mask) {
	layer_mask = p_layer_mask;
}

void RenderGeometryInstanceBase::set_fade_range(bool p_enable_near, float p_near_begin, float p_near_end, bool p_enable_far, float p_far_begin, float p_far_end) {
	fade_near = p_enable_near;
	fade_near_begin = p_near_begin;
	fade_near_end = p_near_end;
	fade_far = p_enable_far;
	fade_far_begin = p_far_begin;
	fade_far_end = p_far_end;
}

void RenderGeometryInstanceBase::set_parent_fade_alpha(float p_alpha) {
	parent_fade_alpha = p_alpha;
}

void RenderGeometryInstanceBase::set_transparency(float p_transparency) {
	// Opacity is the complement of transparency: 0.25 gives 0.75. Input out of range is clamped,
	// so 1.5 gives 0 and -1 gives 1.
	force_alpha = float(std::clamp(1.0 - double(p_transparency), 0.0, 1.0));
}

void RenderGeometryInstanceBase::set_use_baked_light(bool p_enable) {
	data->use_baked_light = p_enable;
	mark_dirty();
}

void RenderGeometryInstanceBase::set_use_dynamic_gi(bool p_enable) {
	data->use_dynamic_gi = p_enable;
	mark_dirty();
}

void RenderGeometryInstanceBase::set_instance_shader_uniforms_offset(int32_t p_offset) {
	shader_uniforms_offset = p_offset;
	mark_dirty();
}

void RenderGeometryInstanceBase::set_cast_double_sided_shadows(bool p_enable) {
	data->cast_double_sided_shadows = p_enable;
	mark_dirty();
}
