// RendererSceneCull: construction, the frame hooks and the freeing of the culler's RIDs.
#include "servers/rendering/renderer_scene_cull.h"

#include "core/errors/error_macros.h"
#include "servers/rendering/renderer_scene_render.h"

RendererSceneCull *RendererSceneCull::singleton = nullptr;

void RendererSceneCull::update() {
	if (scene_render) {
		scene_render->update();
	}
}

void RendererSceneCull::render_probes() {
}

void RendererSceneCull::update_visibility_notifiers() {
}

bool RendererSceneCull::free(RID p_rid) {
	if (p_rid.is_null()) {
		return true;
	}
	if (scene_render && scene_render->free(p_rid)) {
		return true;
	}
	FAIL_V_MSG(false, "Invalid ID.");
}

void RendererSceneCull::set_scene_render(RendererSceneRender *p_scene_render) {
	scene_render = p_scene_render;
}

RendererSceneCull::RendererSceneCull() {
	singleton = this;
}

RendererSceneCull::~RendererSceneCull() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
