// RendererCanvasRender: the process-wide instance of the canvas renderer.
#include "servers/rendering/renderer_canvas_render.h"

#include "core/errors/error_macros.h"

RendererCanvasRender *RendererCanvasRender::singleton = nullptr;

RendererCanvasRender::RendererCanvasRender() {
	CHECK_FAIL_MSG(singleton != nullptr, "A RendererCanvasRender singleton already exists.");
	singleton = this;
}

RendererCanvasRender::~RendererCanvasRender() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
