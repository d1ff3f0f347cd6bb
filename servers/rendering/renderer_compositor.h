// RendererCompositor: the one object through which the rendering server reaches a renderer (its
// storages, scene and canvas renderers, frames, screen blits and the boot image). One instance at
// a time; `create` makes it with the creation function a display server registered.
#pragma once

#include "core/io/image.h"
#include "core/math/color.h"
#include "servers/rendering/rendering_server_enums.h"

class RendererCanvasRender;
class RendererSceneRender;
class RendererFog;
class RendererGI;
class RendererLightStorage;
class RendererMaterialStorage;
class RendererMeshStorage;
class RendererParticlesStorage;
class RendererTextureStorage;
class RendererUtilities;
namespace RenderingServerTypes {
struct BlitToScreen;
}

class RendererCompositor {
public:
	typedef RendererCompositor *(*CreateFunction)();

private:
	static RendererCompositor *singleton;
	static CreateFunction create_func;

protected:
	// Shaders are built with XR support.
	bool xr_enabled = false;

public:
	// A new compositor from the registered creation function; null (reported) when none is.
	static RendererCompositor *create();
	static void set_create_function(CreateFunction p_function) { create_func = p_function; }
	static CreateFunction get_create_function() { return create_func; }
	static RendererCompositor *get_singleton() { return singleton; }

	virtual RendererCanvasRender *get_canvas() = 0;
	virtual RendererSceneRender *get_scene() = 0;
	virtual RendererFog *get_fog() = 0;
	virtual RendererGI *get_gi() = 0;
	virtual RendererLightStorage *get_light_storage() = 0;
	virtual RendererMaterialStorage *get_material_storage() = 0;
	virtual RendererMeshStorage *get_mesh_storage() = 0;
	virtual RendererParticlesStorage *get_particles_storage() = 0;
	virtual RendererTextureStorage *get_texture_storage() = 0;
	virtual RendererUtilities *get_utilities() = 0;

	virtual void set_boot_image(const Ref<Image> &p_image, const Color &p_color, RenderingServerEnums::SplashStretchMode p_stretch_mode, bool p_use_filter = true) = 0;
	virtual void initialize() = 0;
	virtual void begin_frame(double p_frame_step) = 0;
	virtual void blit_render_targets_to_screen(int p_screen, const RenderingServerTypes::BlitToScreen *p_render_targets, int p_amount) = 0;
	virtual bool is_opengl() = 0;
	virtual void gl_end_frame(bool p_swap_buffers) = 0;
	virtual void end_frame(bool p_present) = 0;
	virtual void finalize() = 0;
	virtual uint64_t get_frame_number() const = 0;
	virtual double get_frame_delta_time() const = 0;
	virtual double get_total_time() const = 0;
	virtual bool can_create_resources_async() const = 0;
	virtual bool is_xr_enabled() const { return xr_enabled; }

	RendererCompositor();
	RendererCompositor(const RendererCompositor &) = delete;
	RendererCompositor &operator=(const RendererCompositor &) = delete;
	virtual ~RendererCompositor();
};
