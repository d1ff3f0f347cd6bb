// RendererSceneCull: what a viewport's 3D pass asks of the scene culler: the scenario and
// environment queries that place the 3D scene among the canvases, the render buffers, the debug
// view, and the camera of one draw (projection, temporal jitter, occlusion buffer refresh).
#include "servers/rendering/renderer_scene_cull.h"

#include "core/errors/error_macros.h"
#include "core/math/projection.h"
#include "servers/rendering/render_scene_buffers.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_scene_occlusion_cull.h"

namespace {

// The radical inverse of p_index in p_base: its digits mirrored behind the point (single
// precision, as the jitter table is kept).
float scene_cull_radical_inverse(uint32_t p_index, uint32_t p_base) {
	float fraction = 1.0f;
	float result = 0.0f;
	const float base = float(p_base);
	while (p_index > 0) {
		fraction = fraction / base;
		result = result + fraction * float(p_index % p_base);
		p_index /= p_base;
	}
	return result;
}

} // namespace

bool RendererSceneCull::is_environment(RID p_environment) const {
	return scene_render && scene_render->is_environment(p_environment);
}

RenderingServerEnums::EnvironmentBG RendererSceneCull::environment_get_background(RID p_environment) const {
	CHECK_NULL_V(scene_render, RenderingServerEnums::ENV_BG_CLEAR_COLOR);
	return scene_render->environment_get_background(p_environment);
}

int32_t RendererSceneCull::environment_get_canvas_max_layer(RID p_environment) const {
	CHECK_NULL_V(scene_render, 0);
	return scene_render->environment_get_canvas_max_layer(p_environment);
}

Ref<RenderSceneBuffers> RendererSceneCull::render_buffers_create() {
	return scene_render ? scene_render->render_buffers_create() : Ref<RenderSceneBuffers>();
}

void RendererSceneCull::render_camera(const Ref<RenderSceneBuffers> &, RID p_camera, RID, RID p_viewport, Size2 p_internal_size, uint32_t p_jitter_phase_count, float, RID, float, RenderInfo *) {
	const Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	// A size without area gives no aspect and no jitter step (the buffers were never sized).
	if (!(p_internal_size.x > 0 && p_internal_size.y > 0)) {
		return;
	}

	Vector2 jitter;
	float jitter_frame = 0.0f;
	if (p_jitter_phase_count > 0) {
		// The sequence does not depend on the count: growing it only appends, shrinking drops
		// the tail, and kept entries never change.
		const uint32_t old_size = camera_jitter_array.size();
		if (old_size != p_jitter_phase_count) {
			camera_jitter_array.resize(p_jitter_phase_count);
			for (uint32_t i = old_size; i < p_jitter_phase_count; i++) {
				camera_jitter_array[i] = Vector2(2.0f * scene_cull_radical_inverse(i, 2) - 1.0f, 2.0f * scene_cull_radical_inverse(i, 3) - 1.0f);
			}
		}
		RendererCompositor *compositor = RendererCompositor::get_singleton();
		const uint64_t frame = compositor ? compositor->get_frame_number() : 0;
		const uint32_t phase = uint32_t(frame % uint64_t(p_jitter_phase_count));
		jitter = camera_jitter_array[phase] / p_internal_size;
		jitter_frame = float(phase);
	}

	const real_t aspect = p_internal_size.x / p_internal_size.y;
	Projection projection;
	bool is_orthogonal = false;
	switch (camera->type) {
		case CAMERA_PERSPECTIVE:
			projection.set_perspective(camera->fov, aspect, camera->z_near, camera->z_far, camera->vertical_aspect);
			break;
		case CAMERA_ORTHOGONAL:
			projection.set_orthogonal(camera->size, aspect, camera->z_near, camera->z_far, camera->vertical_aspect);
			is_orthogonal = true;
			break;
		case CAMERA_FRUSTUM:
			projection.set_frustum(camera->size, aspect, camera->offset, camera->z_near, camera->z_far, camera->vertical_aspect);
			break;
	}
	RendererSceneRender::CameraData camera_data;
	camera_data.set_camera(camera->transform, projection, is_orthogonal, camera->vertical_aspect, jitter, jitter_frame, camera->cull_mask);

	if (RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton()) {
		occlusion->buffer_update(p_viewport, camera_data.main_transform, camera_data.main_projection, camera_data.is_orthogonal);
	}
	// The scene pass (culling the scenario for this camera and handing the lists to the scene
	// renderer) is not built into this culler yet: the camera is kept for it and nothing is drawn.
	last_camera_data = camera_data;
}

void RendererSceneCull::render_empty_scene(const Ref<RenderSceneBuffers> &, RID p_scenario, RID, float) {
	// Without the scene pass there is nothing to draw; the scenario is still checked.
	const Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
}
