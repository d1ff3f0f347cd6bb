// RendererComponents: the one process-wide set of renderer objects behind the default rendering
// server (the culling managers, the chosen renderer and the storages it hands out), the thread
// model flag the renderer objects read, and the change counter of the main loop's redraw hint.
// The server fills the pointers when it starts and clears them when it stops.
#pragma once

#include <atomic>
#include <cstdint>

class RendererCanvasCull;
class RendererViewport;
class RenderingMethod;
class RendererSceneCull;
class RendererCameraAttributes;
class RendererCompositor;
class RendererUtilities;
class RendererLightStorage;
class RendererMaterialStorage;
class RendererMeshStorage;
class RendererParticlesStorage;
class RendererTextureStorage;
class RendererGI;
class RendererFog;
class RendererCanvasRender;

struct RendererComponents {
	// True when the server runs its own render thread.
	static inline bool threaded = false;

	static inline RendererCanvasCull *canvas_cull = nullptr;
	static inline RendererViewport *viewport = nullptr;
	static inline RenderingMethod *scene = nullptr;
	// The same object as `scene`, as the culler class the server made.
	static inline RendererSceneCull *scene_cull = nullptr;
	static inline RendererCameraAttributes *camera_attributes = nullptr;
	static inline RendererCompositor *renderer = nullptr;
	static inline RendererUtilities *utilities = nullptr;
	static inline RendererLightStorage *light_storage = nullptr;
	static inline RendererMaterialStorage *material_storage = nullptr;
	static inline RendererMeshStorage *mesh_storage = nullptr;
	static inline RendererParticlesStorage *particles_storage = nullptr;
	static inline RendererTextureStorage *texture_storage = nullptr;
	static inline RendererGI *gi = nullptr;
	static inline RendererFog *fog = nullptr;
	static inline RendererCanvasRender *canvas_render = nullptr;

	// Raised by every changing call from any thread, reset by each frame draw. Only whether it is
	// zero is read, so its updates need no ordering with other memory.
	static inline std::atomic<int32_t> change_count{ 0 };

	// A plain load and store, not a locked read-modify-write: an increment lost to a concurrent one
	// or to the frame's reset still leaves the hint right about whether anything changed since.
	static void count_change() { change_count.store(change_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
	// Every pointer back to null (the managers are gone).
	static void clear();
};

inline void RendererComponents::clear() {
	canvas_cull = nullptr;
	viewport = nullptr;
	scene = nullptr;
	scene_cull = nullptr;
	camera_attributes = nullptr;
	renderer = nullptr;
	utilities = nullptr;
	light_storage = nullptr;
	material_storage = nullptr;
	mesh_storage = nullptr;
	particles_storage = nullptr;
	texture_storage = nullptr;
	gi = nullptr;
	fog = nullptr;
	canvas_render = nullptr;
}
