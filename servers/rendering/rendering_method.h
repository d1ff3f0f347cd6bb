// RenderingMethod: what the default rendering server and the viewport drawer ask of a 3D scene
// manager each frame (its update, probe rendering, visibility notifiers, freeing its RIDs, the
// scene renderer it draws through, and the queries and draws of a viewport's 3D pass). The scene
// culler is its one implementation.
#pragma once

#include "core/math/vector2.h"
#include "core/object/ref_counted.h"
#include "core/templates/rid.h"
#include "servers/rendering/renderer_canvas_render.h"
#include "servers/rendering/rendering_server_enums.h"

class RendererSceneRender;
class RenderSceneBuffers;

class RenderingMethod {
public:
	// A viewport's counters of one draw, shared with its canvas pass.
	using RenderInfo = RendererCanvasRender::RenderInfo;

	// Once per frame, before the viewports are drawn: index upkeep, the scene renderer's update
	// and every pending instance update.
	virtual void update() = 0;
	// Once per frame, after the particles: reflection probes and voxel GI that need drawing.
	virtual void render_probes() = 0;
	// Once per frame, after the frame has ended: the enter and exit calls of 3D notifiers.
	virtual void update_visibility_notifiers() = 0;
	// The last resort of the server's free chain: frees p_rid when it is one of the culler's
	// kinds, reports it otherwise.
	virtual bool free(RID p_rid) = 0;
	// Binds the renderer's scene renderer (once, while the server starts).
	virtual void set_scene_render(RendererSceneRender *p_scene_render) = 0;

	// ---- What a viewport's draw asks (render thread).
	virtual bool is_scenario(RID p_scenario) const = 0;
	virtual RID scenario_get_environment(RID p_scenario) = 0;
	// Stops drawing the viewport's visibility ranges in the scenario it leaves.
	virtual void scenario_remove_viewport_visibility_mask(RID p_scenario, RID p_viewport) = 0;
	virtual bool is_environment(RID p_environment) const = 0;
	virtual RenderingServerEnums::EnvironmentBG environment_get_background(RID p_environment) const = 0;
	virtual int32_t environment_get_canvas_max_layer(RID p_environment) const = 0;
	virtual bool is_camera(RID p_camera) const = 0;
	// New 3D render buffers from the scene renderer; null when it keeps none (the dummy).
	virtual Ref<RenderSceneBuffers> render_buffers_create() = 0;
	// The debug view of the viewport being drawn, kept until changed.
	virtual void set_debug_draw_mode(RenderingServerEnums::ViewportDebugDraw p_debug_draw) = 0;
	// Draws the scenario through the camera into the viewport's buffers and adds to its counters.
	virtual void render_camera(const Ref<RenderSceneBuffers> &p_render_buffers, RID p_camera, RID p_scenario, RID p_viewport, Size2 p_internal_size, uint32_t p_jitter_phase_count, float p_screen_mesh_lod_threshold, RID p_shadow_atlas, float p_output_max_linear_value, RenderInfo *r_render_info) = 0;
	// Draws the scenario's environment alone (the background of a canvas without a camera).
	virtual void render_empty_scene(const Ref<RenderSceneBuffers> &p_render_buffers, RID p_scenario, RID p_shadow_atlas, float p_output_max_linear_value) = 0;

	virtual ~RenderingMethod() = default;
};
