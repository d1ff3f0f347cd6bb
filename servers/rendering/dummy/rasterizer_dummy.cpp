// RasterizerDummy: owns the dummy renderers and storages, in a fixed order, and counts frames.
#include "servers/rendering/dummy/rasterizer_dummy.h"

#include "servers/rendering/dummy/environment/fog.h"
#include "servers/rendering/dummy/environment/gi.h"
#include "servers/rendering/dummy/rasterizer_canvas_dummy.h"
#include "servers/rendering/dummy/rasterizer_scene_dummy.h"
#include "servers/rendering/dummy/storage/light_storage.h"
#include "servers/rendering/dummy/storage/material_storage.h"
#include "servers/rendering/dummy/storage/mesh_storage.h"
#include "servers/rendering/dummy/storage/particles_storage.h"
#include "servers/rendering/dummy/storage/texture_storage.h"
#include "servers/rendering/dummy/storage/utilities.h"

// Creates all the dummy renderers and storages up front and holds them until the destructor, so
// the getters can return them without a null check. The getters lend out base-class pointers, and
// ownership stays here. Between frames the only state that changes is the frame counter and the
// two time values, which begin_frame updates.
RasterizerDummy::RasterizerDummy() {
	canvas = memnew(RasterizerCanvasDummy);
	scene = memnew(RasterizerSceneDummy);
	fog = memnew(RendererDummy::Fog);
	gi = memnew(RendererDummy::GI);
	light_storage = memnew(RendererDummy::LightStorage);
	material_storage = memnew(RendererDummy::MaterialStorage);
	mesh_storage = memnew(RendererDummy::MeshStorage);
	particles_storage = memnew(RendererDummy::ParticlesStorage);
	texture_storage = memnew(RendererDummy::TextureStorage);
	utilities = memnew(RendererDummy::Utilities);
}

// Deletes in the order of creation, not in reverse. It is defined in this file because memdelete
// needs the complete types, which the header only forward-declares.
RasterizerDummy::~RasterizerDummy() {
	memdelete(canvas);
	memdelete(scene);
	memdelete(fog);
	memdelete(gi);
	memdelete(light_storage);
	memdelete(material_storage);
	memdelete(mesh_storage);
	memdelete(particles_storage);
	memdelete(texture_storage);
	memdelete(utilities);
}

// This pointer, like those from the getters below, is valid only as long as the compositor lives
// and must not be deleted by the caller.
RendererCanvasRender *RasterizerDummy::get_canvas() {
	return canvas;
}
RendererSceneRender *RasterizerDummy::get_scene() {
	return scene;
}
RendererFog *RasterizerDummy::get_fog() {
	return fog;
}
RendererGI *RasterizerDummy::get_gi() {
	return gi;
}
RendererLightStorage *RasterizerDummy::get_light_storage() {
	return light_storage;
}
RendererMaterialStorage *RasterizerDummy::get_material_storage() {
	return material_storage;
}
RendererMeshStorage *RasterizerDummy::get_mesh_storage() {
	return mesh_storage;
}
RendererParticlesStorage *RasterizerDummy::get_particles_storage() {
	return particles_storage;
}
RendererTextureStorage *RasterizerDummy::get_texture_storage() {
	return texture_storage;
}
RendererUtilities *RasterizerDummy::get_utilities() {
	return utilities;
}

// The counter starts at 1, so the first frame begun is number 2. After steps of 0.5 and 0.25 the
// frame number is 3, the delta is 0.25 and the total time is 0.75: the delta is replaced each
// time, while the time adds up.
void RasterizerDummy::begin_frame(double p_frame_step) {
	frame++;
	delta = p_frame_step;
	time += p_frame_step;
}

void RasterizerDummy::end_frame(bool p_present) {
	// Presenting goes through the display server's buffer swap, which the headless display
	// server answers with nothing; no display server exists in this build yet.
	(void)p_present;
}
