// Viewport: the node that encloses a part of the scene tree for drawing and input. Here is the
// part the scene tree relies on (the enclosing window, the handled-input mark); the drawing and
// input routing come with the viewport work.
#pragma once

#include "scene/main/node.h"
#include "scene/resources/texture.h"
#include "scene/resources/world_3d.h"

class Window;
class Control;

// The viewport's plain rendering settings, each with a setter and a getter of its name: type,
// name, default. The scene tree applies them to its root from the project settings.
#define ZN_VIEWPORT_PLAIN_SETTINGS(S)                \
	S(int, msaa_2d, 0)                               \
	S(int, msaa_3d, 0)                               \
	S(bool, transparent_background, false)           \
	S(bool, use_hdr_2d, false)                       \
	S(int, screen_space_aa, 0)                       \
	S(bool, use_taa, false)                          \
	S(bool, use_debanding, false)                    \
	S(bool, use_occlusion_culling, false)            \
	S(float, mesh_lod_threshold, 1.0f)               \
	S(bool, snap_2d_transforms_to_pixel, false)      \
	S(bool, snap_2d_vertices_to_pixel, false)        \
	S(int, vrs_mode, 0)                              \
	S(int, positional_shadow_atlas_size, 2048)       \
	S(bool, positional_shadow_atlas_16_bits, true)   \
	S(int, sdf_oversize, 1)                          \
	S(int, sdf_scale, 1)                             \
	S(bool, physics_object_picking, false)           \
	S(bool, as_audio_listener_2d, false)             \
	S(bool, as_audio_listener_3d, false)

class Viewport : public Node {
	ZCLASS(Viewport, Node);

	bool input_handled = false;
	ObjectID gui_focus_owner;
	Ref<Texture2D> vrs_texture;
	Ref<World3D> world_3d;
	int positional_shadow_atlas_quadrant_subdiv[4] = { 2, 2, 3, 4 };

#define ZN_VIEWPORT_SETTING_FIELD(m_type, m_name, m_default) m_type m_name = m_default;
	ZN_VIEWPORT_PLAIN_SETTINGS(ZN_VIEWPORT_SETTING_FIELD)
#undef ZN_VIEWPORT_SETTING_FIELD

protected:
	static void _bind_methods();

public:
#define ZN_VIEWPORT_SETTING_ACCESSORS(m_type, m_name, m_default)     \
	void set_##m_name(m_type p_value) { m_name = p_value; } \
	m_type get_##m_name() const { return m_name; }
	ZN_VIEWPORT_PLAIN_SETTINGS(ZN_VIEWPORT_SETTING_ACCESSORS)
#undef ZN_VIEWPORT_SETTING_ACCESSORS

	void set_vrs_texture(const Ref<Texture2D> &p_texture) { vrs_texture = p_texture; }
	Ref<Texture2D> get_vrs_texture() const { return vrs_texture; }
	void set_world_3d(const Ref<World3D> &p_world) { world_3d = p_world; }
	Ref<World3D> get_world_3d() const { return world_3d; }
	void set_positional_shadow_atlas_quadrant_subdiv(int p_quadrant, int p_subdiv);
	int get_positional_shadow_atlas_quadrant_subdiv(int p_quadrant) const;

	// The window that shows this viewport: the viewport itself when it is a window, else the
	// window of the enclosing viewport.
	Window *get_base_window();
	bool is_input_handled() const { return input_handled; }
	void set_input_as_handled() { input_handled = true; }
	void _clear_input_handled() { input_handled = false; }
	// The control that holds the GUI focus in this viewport, or null.
	Control *gui_get_focus_owner() const;
	void _set_gui_focus_owner(Control *p_control);

	Viewport() {}
};
