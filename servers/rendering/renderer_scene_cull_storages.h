// The renderer objects the scene culler reads: the storages of the current renderer (null when no
// renderer exists) and the render-thread flag. Shared by the culler's source files only.
#pragma once

#include "servers/rendering/environment/renderer_fog.h"
#include "servers/rendering/environment/renderer_gi.h"
#include "servers/rendering/renderer_components.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/storage/light_storage.h"
#include "servers/rendering/storage/material_storage.h"
#include "servers/rendering/storage/mesh_storage.h"
#include "servers/rendering/storage/particles_storage.h"
#include "servers/rendering/storage/utilities.h"

// Fetches renderer objects for the culler through free functions. All but the last ask the current
// compositor on every call and pass on the pointer it gives. Nothing is cached here, so a result
// follows a change of compositor, and a caller has to test the pointer before it uses it. The
// pointers are borrowed: no function here creates or frees what it returns.
inline RendererUtilities *scene_cull_utilities() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_utilities() : nullptr;
}
inline RendererLightStorage *scene_cull_light_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_light_storage() : nullptr;
}
inline RendererMeshStorage *scene_cull_mesh_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_mesh_storage() : nullptr;
}
inline RendererMaterialStorage *scene_cull_material_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_material_storage() : nullptr;
}
inline RendererParticlesStorage *scene_cull_particles_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_particles_storage() : nullptr;
}
inline RendererGI *scene_cull_gi() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_gi() : nullptr;
}
inline RendererFog *scene_cull_fog() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_fog() : nullptr;
}
// Reads the static flag directly, without going through the compositor, so it gives an answer even
// while no compositor exists and needs no null test.
inline bool scene_cull_threaded() {
	return RendererComponents::threaded;
}
