// RendererViewport: the rendering server's viewport manager. A viewport is a render target plus
// what fills it every frame: attached canvases with their stacking and transforms, 2D lights and
// shadows, an optional 3D camera and scenario, window attachment and per-frame statistics.
#pragma once

#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2i.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/pair.h"
#include "core/templates/local_vector.h"
#include "core/templates/rid_owner.h"
#include "servers/rendering/render_scene_buffers.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_scene_render.h"
#include "servers/rendering/rendering_server_enums.h"

class RenderingMethod;

class RendererViewport {
public:
	struct Viewport {
		struct CanvasKey {
			int64_t stacking = 0;
			RID canvas;
			bool operator<(const CanvasKey &p_other) const {
				if (stacking == p_other.stacking) {
					return canvas.get_id() < p_other.canvas.get_id();
				}
				return stacking < p_other.stacking;
			}
			int get_layer() const { return int(stacking >> 32); }
			CanvasKey() = default;
			CanvasKey(RID p_canvas, int p_layer, int p_sublayer) :
					stacking((int64_t(p_layer) << 32) + int64_t(p_sublayer)), canvas(p_canvas) {}
		};

		struct CanvasData {
			RendererCanvasCull::Canvas *canvas = nullptr;
			Transform2D transform;
			int layer = 0;
			int sublayer = 0;
		};

		RID self;
		RID parent;
		bool use_xr = false;
		Size2i internal_size;
		Size2i size;
		uint32_t view_count = 1;
		RID camera;
		RID scenario;
		RenderingServerEnums::ViewportScaling3DMode scaling_3d_mode = RenderingServerEnums::VIEWPORT_SCALING_3D_MODE_BILINEAR;
		float scaling_3d_scale = 1.0f;
		float fsr_sharpness = 0.2f;
		float texture_mipmap_bias = 0.0f;
		RenderingServerEnums::ViewportAnisotropicFiltering anisotropic_filtering_level = RenderingServerEnums::VIEWPORT_ANISOTROPY_4X;
		bool upscaling_available = true;
		uint32_t jitter_phase_count = 0;
		RenderingServerEnums::ViewportUpdateMode update_mode = RenderingServerEnums::VIEWPORT_UPDATE_WHEN_VISIBLE;
		RID render_target;
		// The 3D render buffers: made on first 3D use, told their set-up by
		// _configure_3d_render_buffers.
		Ref<RenderSceneBuffers> render_buffers;
		RenderingServerEnums::ViewportMSAA msaa_2d = RenderingServerEnums::VIEWPORT_MSAA_DISABLED;
		RenderingServerEnums::ViewportMSAA msaa_3d = RenderingServerEnums::VIEWPORT_MSAA_DISABLED;
		RenderingServerEnums::ViewportScreenSpaceAA screen_space_aa = RenderingServerEnums::VIEWPORT_SCREEN_SPACE_AA_DISABLED;
		bool use_taa = false;
		bool use_debanding = false;
		bool force_motion_vectors = false;
		RendererSceneRender::CameraData prev_camera_data;
		uint64_t prev_camera_data_frame = 0;
		bool use_occlusion_culling = false;
		bool occlusion_buffer_dirty = true;
		int32_t screen = -1;
		Rect2 screen_rect;
		bool direct_to_screen = false;
		bool disable_2d = false;
		RenderingServerEnums::ViewportEnvironmentMode environment_mode = RenderingServerEnums::VIEWPORT_ENVIRONMENT_INHERIT;
		bool disable_3d = false;
		bool measure_render_time = false;
		bool snap_2d_transforms_to_pixel = false;
		bool snap_2d_vertices_to_pixel = false;
		uint64_t time_cpu_begin = 0;
		uint64_t time_cpu_end = 0;
		uint64_t time_gpu_begin = 0;
		uint64_t time_gpu_end = 0;
		RID shadow_atlas;
		int shadow_atlas_size = 0;
		bool shadow_atlas_16_bits = true;
		bool sdf_active = false;
		float mesh_lod_threshold = 1.0f;
		uint64_t last_pass = 0;
		RenderingServerEnums::ViewportDebugDraw debug_draw = RenderingServerEnums::VIEWPORT_DEBUG_DRAW_DISABLED;
		RenderingServerEnums::ViewportClearMode clear_mode = RenderingServerEnums::VIEWPORT_CLEAR_ALWAYS;
		RenderingServerEnums::CanvasItemTextureFilter texture_filter = RenderingServerEnums::CANVAS_ITEM_TEXTURE_FILTER_LINEAR;
		RenderingServerEnums::CanvasItemTextureRepeat texture_repeat = RenderingServerEnums::CANVAS_ITEM_TEXTURE_REPEAT_DISABLED;
		bool transparent_bg = false;
		bool use_hdr_2d = false;
		float output_max_linear_value = 1.0f;
		uint32_t canvas_cull_mask = 0xFFFFFFFF;
		Transform2D global_transform;
		HashMap<RID, CanvasData, RendererRIDHasher> canvas_map;
		RendererCanvasRender::RenderInfo render_info;
	};

	// The manager's state.
	HashMap<String, RID> timestamp_viewports;
	uint64_t draw_pass = 0;
	mutable RID_Owner<Viewport, true> viewport_owner;
	LocalVector<Viewport *> active_viewports;
	LocalVector<Viewport *> sorted_active_viewports;
	bool sorted_dirty = false;
	int total_objects = 0;
	int total_primitives = 0;
	int total_draw_calls = 0;
	int motion_vector_viewports = 0;
	int occlusion_rays_per_thread = 512;

	// The scene culler the viewports render 3D through; null draws no 3D.
	RenderingMethod *scene_method = nullptr;

	static RendererViewport *get_singleton() { return singleton; }

	// ---- Records.
	RID viewport_allocate_rid();
	void viewport_initialize_rid(RID p_rid);
	bool free(RID p_rid);

	void viewport_set_use_xr(RID p_viewport, bool p_use_xr);
	void viewport_set_size(RID p_viewport, int p_width, int p_height, int p_view_count = 1);
	void viewport_attach_camera(RID p_viewport, RID p_camera);
	void viewport_set_scenario(RID p_viewport, RID p_scenario);
	void viewport_attach_to_screen(RID p_viewport, const Rect2 &p_rect, int p_screen);
	void viewport_set_render_direct_to_screen(RID p_viewport, bool p_enable);
	void viewport_set_active(RID p_viewport, bool p_active);
	void viewport_set_parent_viewport(RID p_viewport, RID p_parent_viewport);
	void viewport_set_update_mode(RID p_viewport, RenderingServerEnums::ViewportUpdateMode p_mode);
	RenderingServerEnums::ViewportUpdateMode viewport_get_update_mode(RID p_viewport) const;
	void viewport_set_clear_mode(RID p_viewport, RenderingServerEnums::ViewportClearMode p_clear_mode);
	RID viewport_get_render_target(RID p_viewport) const;
	RID viewport_get_texture(RID p_viewport) const;
	void viewport_set_disable_2d(RID p_viewport, bool p_disable);
	void viewport_set_disable_3d(RID p_viewport, bool p_disable);
	void viewport_set_environment_mode(RID p_viewport, RenderingServerEnums::ViewportEnvironmentMode p_mode);
	bool viewport_is_environment_disabled(Viewport *p_viewport);

	void viewport_attach_canvas(RID p_viewport, RID p_canvas);
	void viewport_remove_canvas(RID p_viewport, RID p_canvas);
	void viewport_set_canvas_transform(RID p_viewport, RID p_canvas, const Transform2D &p_offset);
	void viewport_set_canvas_stacking(RID p_viewport, RID p_canvas, int p_layer, int p_sublayer);
	void viewport_set_global_canvas_transform(RID p_viewport, const Transform2D &p_transform);
	void viewport_set_canvas_cull_mask(RID p_viewport, uint32_t p_canvas_cull_mask);
	void viewport_set_transparent_background(RID p_viewport, bool p_enabled);
	void viewport_set_use_hdr_2d(RID p_viewport, bool p_use_hdr);
	bool viewport_is_using_hdr_2d(RID p_viewport) const;
	void viewport_set_msaa_2d(RID p_viewport, RenderingServerEnums::ViewportMSAA p_msaa);
	void viewport_set_snap_2d_transforms_to_pixel(RID p_viewport, bool p_enabled);
	void viewport_set_snap_2d_vertices_to_pixel(RID p_viewport, bool p_enabled);
	void viewport_set_default_canvas_item_texture_filter(RID p_viewport, RenderingServerEnums::CanvasItemTextureFilter p_filter);
	void viewport_set_default_canvas_item_texture_repeat(RID p_viewport, RenderingServerEnums::CanvasItemTextureRepeat p_repeat);
	void viewport_set_sdf_oversize_and_scale(RID p_viewport, RenderingServerEnums::ViewportSDFOversize p_size, RenderingServerEnums::ViewportSDFScale p_scale);
	void viewport_set_positional_shadow_atlas_size(RID p_viewport, int p_size, bool p_16_bits = true);
	// Handed to the light storage; the viewport keeps nothing of it.
	void viewport_set_positional_shadow_atlas_quadrant_subdivision(RID p_viewport, int p_quadrant, int p_subdivision);
	void viewport_set_mesh_lod_threshold(RID p_viewport, float p_pixels);
	void viewport_set_measure_render_time(RID p_viewport, bool p_enable);
	double viewport_get_measured_render_time_cpu(RID p_viewport) const;
	double viewport_get_measured_render_time_gpu(RID p_viewport) const;
	void viewport_set_scaling_3d_scale(RID p_viewport, float p_scaling_3d_scale);
	void viewport_set_scaling_3d_mode(RID p_viewport, RenderingServerEnums::ViewportScaling3DMode p_mode);
	void viewport_set_fsr_sharpness(RID p_viewport, float p_sharpness);
	void viewport_set_texture_mipmap_bias(RID p_viewport, float p_bias);
	void viewport_set_anisotropic_filtering_level(RID p_viewport, RenderingServerEnums::ViewportAnisotropicFiltering p_level);
	void viewport_set_msaa_3d(RID p_viewport, RenderingServerEnums::ViewportMSAA p_msaa);
	void viewport_set_screen_space_aa(RID p_viewport, RenderingServerEnums::ViewportScreenSpaceAA p_mode);
	void viewport_set_use_taa(RID p_viewport, bool p_use_taa);
	void viewport_set_use_debanding(RID p_viewport, bool p_use_debanding);
	void viewport_set_force_motion_vectors(RID p_viewport, bool p_force);
	void viewport_set_vrs_mode(RID p_viewport, RenderingServerEnums::ViewportVRSMode p_mode);
	void viewport_set_vrs_texture(RID p_viewport, RID p_texture);
	void viewport_set_vrs_update_mode(RID p_viewport, RenderingServerEnums::ViewportVRSUpdateMode p_mode);
	virtual int viewport_get_render_info(RID p_viewport, RenderingServerEnums::ViewportRenderInfoType p_type, RenderingServerEnums::ViewportRenderInfo p_info);
	virtual void viewport_set_debug_draw(RID p_viewport, RenderingServerEnums::ViewportDebugDraw p_draw);
	virtual RID viewport_find_by_screen(int p_screen);
	void viewport_set_use_occlusion_culling(RID p_viewport, bool p_use);
	void viewport_set_occlusion_rays_per_thread(int p_rays_per_thread);
	void viewport_set_occlusion_culling_build_quality(RenderingServerEnums::ViewportOcclusionCullingBuildQuality p_quality);
	RID viewport_get_occluder_debug_texture(RID p_viewport) const;
	void viewport_set_prev_camera_data(RID p_viewport, const RendererSceneRender::CameraData *p_camera_data);
	const RendererSceneRender::CameraData *viewport_get_prev_camera_data(RID p_viewport);
	void handle_captured_timestamp(const String &p_name, uint64_t p_cpu_time, uint64_t p_gpu_time);

	int get_total_objects_drawn() const { return total_objects; }
	int get_total_primitives_drawn() const { return total_primitives; }
	int get_total_draw_calls_used() const { return total_draw_calls; }
	int get_num_viewports_with_motion_vectors() const { return motion_vector_viewports; }

	// ---- Drawing.
	// The clip rectangle dragged p_reach along the unit direction p_direction: a convex polygon of
	// 4 to 6 points in winding order, written to r_polygon; returns the point count.
	static int directional_shadow_polygon(const Rect2 &p_clip_rect, const Vector2 &p_direction, float p_reach, Vector2 r_polygon[8]);
	// Whether the convex polygon, taken into a rectangle's space by p_to_local, meets the rectangle.
	static bool polygon_touches_local_rect(const Vector2 *p_polygon, int p_point_count, const Transform2D &p_to_local, const Rect2 &p_rect);
	void draw_all_viewports(bool p_swap_buffers);
	LocalVector<Viewport *> _order_active_viewports();
	void _draw_viewport(Viewport *p_viewport);
	// The viewport's 3D scene through its camera; sizes the occlusion buffer first when due.
	void _render_3d_view(Viewport *p_viewport);
	Transform2D _compose_canvas_transform(Viewport *p_viewport, RendererCanvasCull::Canvas *p_canvas, Viewport::CanvasData *p_canvas_data, const Vector2 &p_vp_size) const;
	int _get_viewport_screen(Viewport *p_viewport);
	// Turns the requested 3D settings into the effective configuration of the render buffers,
	// falling back (with a warning) to what the renderer and device can do.
	void _configure_3d_render_buffers(Viewport *p_viewport);

	// What the graphics device offers the 3D scaling methods; scales are plain factors.
	struct ScalingDeviceSupport {
		bool metalfx_spatial = false;
		bool metalfx_temporal = false;
		double metalfx_temporal_min_scale = 0.0;
		double metalfx_temporal_max_scale = 0.0;
	};
	// The device's scaling support; without a device (or one that reports none) nothing.
	virtual ScalingDeviceSupport _get_scaling_device_support() const { return ScalingDeviceSupport(); }

	RendererViewport();
	virtual ~RendererViewport();

private:
	static RendererViewport *singleton;

	// Whether the viewport produces motion vectors, for the count the scene renderers read.
	static bool _needs_motion_vectors(const Viewport *p_viewport);
	// Runs p_change (which sets one of the fields the motion-vector rule reads) and keeps the
	// count of viewports that need motion vectors in step.
	template <typename F>
	void _change_motion_vector_field(Viewport *p_viewport, F &&p_change) {
		const bool before = _needs_motion_vectors(p_viewport);
		p_change();
		motion_vector_viewports += int(_needs_motion_vectors(p_viewport)) - int(before);
	}
	// The 3D scene (or, without a camera, the environment alone) beneath or among the canvases,
	// after the pending clear.
	void _draw_background_scene(Viewport *p_viewport, bool p_can_draw_3d);
	// Parent of p_viewport when it is a live viewport, else null.
	Viewport *_parent_of(const Viewport *p_viewport) const;
	// The 2D light, shadow and signed-distance-field pass of one viewport; fills the canvas order.
	void _prepare_2d_lights(Viewport *p_viewport, const Rect2 &p_clip_rect, RendererCanvasRender::Light *&r_lights, RendererCanvasRender::Light *&r_directional_lights, LocalVector<Pair<Viewport::CanvasKey, Viewport::CanvasData *>> &r_canvas_order);
};
