// RendererSceneCull: the scene culler, the rendering server's manager of the 3D world. It keeps
// cameras, scenarios (one 3D world each) and instances (a placed base resource), indexes every
// instance of a scenario by its bounds, pairs instances that affect each other, and answers the
// bounds queries. Changes to instances wait in one update queue that the frame drains.
#pragma once

#include "servers/rendering/rendering_method.h"

class RendererSceneCull : public RenderingMethod {
	static RendererSceneCull *singleton;

	RendererSceneRender *scene_render = nullptr;

public:
	static RendererSceneCull *get_singleton() { return singleton; }

	RendererSceneRender *get_scene_render() const { return scene_render; }

	void update() override;
	void render_probes() override;
	void update_visibility_notifiers() override;
	bool free(RID p_rid) override;
	void set_scene_render(RendererSceneRender *p_scene_render) override;

	RendererSceneCull();
	RendererSceneCull(const RendererSceneCull &) = delete;
	RendererSceneCull &operator=(const RendererSceneCull &) = delete;
	~RendererSceneCull() override;
};
