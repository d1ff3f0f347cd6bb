// RenderingMethod: what the default rendering server and the viewport drawer ask of a 3D scene
// manager each frame (its update, probe rendering, visibility notifiers, freeing its RIDs, the
// scene renderer it draws through). The scene culler is its one implementation.
#pragma once

#include "core/templates/rid.h"

class RendererSceneRender;

class RenderingMethod {
public:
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

	virtual ~RenderingMethod() = default;
};
