// RendererSceneRender: the abstract 3D scene renderer that every renderer implements. Its common
// base embeds the environment and compositor storages and forwards their operations unchanged,
// so every renderer keeps environments, compositors and effects the same way. CameraData is the
// per-render camera record: one view, or two eyes with one frustum enclosing both.
#pragma once

#include "core/math/projection.h"
#include "core/math/transform_3d.h"
#include "core/math/vector2.h"
#include "core/variant/array.h"
#include "core/variant/typed_array.h"
#include "servers/rendering/storage/compositor_storage.h"
#include "servers/rendering/storage/environment_storage.h"

class Image;
class RenderGeometryInstance;
class RenderSceneBuffers;

class RendererSceneRender {
public:
	static constexpr uint32_t MAX_RENDER_VIEWS = 2;

	struct CameraData {
		uint32_t view_count = 0;
		bool is_orthogonal = false;
		uint32_t visible_layers = 0xFFFFFFFF;
		bool vaspect = false;

		Transform3D main_transform;
		Projection main_projection;
		// Per view: its transform relative to main_transform, and the projection from
		// main_transform space to the view's clip space.
		Transform3D view_offset[MAX_RENDER_VIEWS];
		Projection view_projection[MAX_RENDER_VIEWS];
		Vector2 taa_jitter;
		float taa_frame_count = 0.0f;

		void set_camera(const Transform3D &p_transform, const Projection &p_projection, bool p_is_orthogonal, bool p_vaspect, const Vector2 &p_taa_jitter = Vector2(), float p_taa_frame_count = 0.0f, uint32_t p_visible_layers = 0xFFFFFFFF);
		// Two eyes (left, right): one camera whose frustum holds both, and each eye relative to it.
		void set_multiview_camera(uint32_t p_view_count, const Transform3D *p_transforms, const Projection *p_projections, bool p_is_orthogonal, bool p_vaspect, uint32_t p_visible_layers = 0xFFFFFFFF);
	};

protected:
	RendererEnvironmentStorage environment_storage;
	RendererCompositorStorage compositor_storage;

public:
	// ---- The renderer's own operations (each renderer implements them).
	virtual RenderGeometryInstance *geometry_instance_create(RID p_base) = 0;
	virtual void geometry_instance_free(RenderGeometryInstance *p_geometry_instance) = 0;
	// Frees p_rid when it is one of this renderer's; false otherwise.
	virtual bool free(RID p_rid) = 0;
	virtual TypedArray<Image> bake_render_uv2(RID p_base, const TypedArray<RID> &p_material_overrides, const Size2i &p_image_size) = 0;
	virtual void set_time(double p_time, double p_step) = 0;
	virtual void update() = 0;
	// The 3D render buffers of one viewport; a renderer that draws nothing keeps none (null).
	virtual Ref<RenderSceneBuffers> render_buffers_create();

	// ---- Compositors and compositor effects.
	RID compositor_effect_allocate() { return compositor_storage.compositor_effect_allocate(); }
	void compositor_effect_initialize(RID p_rid) { compositor_storage.compositor_effect_initialize(p_rid); }
	void compositor_effect_free(RID p_rid) { compositor_storage.compositor_effect_free(p_rid); }
	bool is_compositor_effect(RID p_rid) const { return compositor_storage.is_compositor_effect(p_rid); }
	void compositor_effect_set_callback(RID p_effect, RenderingServerEnums::CompositorEffectCallbackType p_callback_type, const Callable &p_callback) { compositor_storage.compositor_effect_set_callback(p_effect, p_callback_type, p_callback); }
	void compositor_effect_set_enabled(RID p_effect, bool p_enabled) { compositor_storage.compositor_effect_set_enabled(p_effect, p_enabled); }
	void compositor_effect_set_flag(RID p_effect, RenderingServerEnums::CompositorEffectFlags p_flag, bool p_set) { compositor_storage.compositor_effect_set_flag(p_effect, p_flag, p_set); }

	RID compositor_allocate() { return compositor_storage.compositor_allocate(); }
	void compositor_initialize(RID p_rid) { compositor_storage.compositor_initialize(p_rid); }
	void compositor_free(RID p_rid) { compositor_storage.compositor_free(p_rid); }
	bool is_compositor(RID p_rid) const { return compositor_storage.is_compositor(p_rid); }
	// The array's elements, each as a RID, in order.
	void compositor_set_compositor_effects(RID p_compositor, const Array &p_effects);

	// ---- Environments.
	RID environment_allocate() { return environment_storage.environment_allocate(); }
	void environment_initialize(RID p_rid) { environment_storage.environment_initialize(p_rid); }
	void environment_free(RID p_rid) { environment_storage.environment_free(p_rid); }
	bool is_environment(RID p_rid) const { return environment_storage.is_environment(p_rid); }

#define ZN_SCENE_FORWARD_SETTER(m_name, m_params, m_args) \
	void m_name m_params { environment_storage.m_name m_args; }
	ZN_ENVIRONMENT_SETTERS(ZN_SCENE_FORWARD_SETTER)
#undef ZN_SCENE_FORWARD_SETTER

#define ZN_SCENE_FORWARD_GETTER(m_type, m_name, m_default, m_invalid) \
	m_type environment_get_##m_name(RID p_env) const { return environment_storage.environment_get_##m_name(p_env); }
#define ZN_SCENE_NO_GETTER(m_type, m_name, m_default)
	ZN_ENVIRONMENT_FIELDS(ZN_SCENE_FORWARD_GETTER, ZN_SCENE_NO_GETTER)
#undef ZN_SCENE_FORWARD_GETTER
#undef ZN_SCENE_NO_GETTER

	float environment_get_white(RID p_env, bool p_limit_agx_white, float p_output_max_value) const { return environment_storage.environment_get_white(p_env, p_limit_agx_white, p_output_max_value); }
	RendererEnvironmentStorage::TonemapParameters environment_get_tonemap_parameters(RID p_env, bool p_limit_agx_white, float p_output_max_value) const { return environment_storage.environment_get_tonemap_parameters(p_env, p_limit_agx_white, p_output_max_value); }

	virtual ~RendererSceneRender() = default;
};
