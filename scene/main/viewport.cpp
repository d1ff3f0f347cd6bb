// Viewport: the record's construction and destruction, the notification handler, the lookups of
// the parent viewport and base window, the embedded-window list and the script registration.

#include "scene/main/viewport.h"
#include "core/object/callable_method_pointer.h"

#include "core/config/project_settings.h"
#include "core/input/input_event.h"
#include "core/object/class_db.h"
#include "scene/gui/control.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "servers/rendering/rendering_server.h"

namespace {

// A construction-time project setting with the running platform's overrides, or its default.
Variant viewport_setting(const char *p_key, const Variant &p_default) {
	// A missing settings singleton and a missing key end the same way, so a viewport can be built
	// before the project settings exist and still gets usable values.
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting(p_key)) {
		return p_default;
	}
	return settings->get_setting_with_override(StringName(p_key));
}

} // namespace

Viewport::Viewport() {
	for (PositionalShadowAtlasQuadrantSubdiv &subdiv : positional_shadow_atlas_quadrant_subdiv) {
		subdiv = SHADOW_ATLAS_QUADRANT_SUBDIV_MAX; // Differs from every valid value: the setters below send.
	}
	world_2d.instantiate();
	// The world stores this raw pointer, so the destructor has to take it out again through
	// remove_viewport.
	world_2d->register_viewport(this);

	// Without a rendering server (tools and tests of the tree alone) the viewport has no server
	// side: every setter then only stores.
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs) {
		viewport = rs->viewport_create();
		texture_rid = rs->viewport_get_texture(viewport);
	}

	default_texture.instantiate();
	// The texture and the viewport point at each other with raw pointers: vp here, and the entry
	// in viewport_textures that the destructor walks to clear vp.
	default_texture->vp = this;
	viewport_textures.insert(default_texture.ptr());
	if (rs) {
		default_texture->proxy = rs->texture_proxy_create(texture_rid);
	}

	// The set starts with a null entry, so code that walks _get_canvas_layers() must test a
	// pointer before using it.
	canvas_layers.insert(nullptr);

	if (rs) {
		rs->viewport_set_positional_shadow_atlas_size(viewport, positional_shadow_atlas_size, positional_shadow_atlas_16_bits);
	}
	static const PositionalShadowAtlasQuadrantSubdiv initial_subdivs[4] = { SHADOW_ATLAS_QUADRANT_SUBDIV_4, SHADOW_ATLAS_QUADRANT_SUBDIV_4, SHADOW_ATLAS_QUADRANT_SUBDIV_16, SHADOW_ATLAS_QUADRANT_SUBDIV_64 };
	for (int i = 0; i < 4; i++) {
		set_positional_shadow_atlas_quadrant_subdiv(i, initial_subdivs[i]);
	}

	// The instance id makes the four group names unique to this viewport: id 42 gives
	// "_vp_input42", "_vp_shortcut_input42" and so on, and events sent to one group do not reach
	// the nodes of another viewport.
	const String id = itos(int64_t(uint64_t(get_instance_id())));
	input_group = StringName("_vp_input" + id);
	shortcut_input_group = StringName("_vp_shortcut_input" + id);
	unhandled_input_group = StringName("_vp_unhandled_input" + id);
	unhandled_key_input_group = StringName("_vp_unhandled_key_input" + id);

	gui.tooltip_delay = double(viewport_setting("gui/timers/tooltip_delay_sec", 0.5));

	// The 3D scaling and default-filter settings, read once: later changes of the settings do not
	// reach existing viewports.
	const int scaling_mode = int(viewport_setting("rendering/scaling_3d/mode", 0));
	if (scaling_mode != SCALING_3D_MODE_BILINEAR) {
		set_scaling_3d_mode(Scaling3DMode(scaling_mode));
	}
	// Unlike the settings around it, the scale goes through its setter even when it equals the
	// member's default of 1.0.
	set_scaling_3d_scale(float(viewport_setting("rendering/scaling_3d/scale", 1.0)));
	const float sharpness = float(viewport_setting("rendering/scaling_3d/fsr_sharpness", 0.2));
	// Narrowing the double 0.2 to float gives exactly the member's 0.2f, so an untouched setting
	// compares equal and the setter is skipped.
	if (sharpness != fsr_sharpness) {
		set_fsr_sharpness(sharpness);
	}
	const float mipmap_bias = float(viewport_setting("rendering/textures/default_filters/texture_mipmap_bias", 0.0));
	if (mipmap_bias != texture_mipmap_bias) {
		set_texture_mipmap_bias(mipmap_bias);
	}
	// The fallback 2 is ANISOTROPY_4X, the member's own default, so without the setting no call is
	// made.
	const int anisotropy = int(viewport_setting("rendering/textures/default_filters/anisotropic_filtering_level", 2));
	if (anisotropy != anisotropic_filtering_level) {
		set_anisotropic_filtering_level(AnisotropicFiltering(anisotropy));
	}
	set_sdf_oversize(sdf_oversize);
	set_physics_interpolation_mode(PHYSICS_INTERPOLATION_MODE_ON);
}

Viewport::~Viewport() {
	// Textures are reference counted and can outlive the viewport; clearing vp leaves them with
	// null instead of a dangling pointer.
	for (ViewportTexture *texture : viewport_textures) {
		texture->vp = nullptr;
	}
	viewport_textures.clear();
	// World2D may be shared with other holders and live on, so it must forget this viewport before
	// the memory goes.
	if (world_2d.is_valid()) {
		world_2d->remove_viewport(this);
	}
	// The RID is invalid when the viewport was built without a rendering server, and then there is
	// nothing to free.
	if (viewport.is_valid()) {
		RenderingServer *rs = RenderingServer::get_singleton();
		if (rs) {
			rs->free_rid(viewport);
		} else {
			ERROR_MSG("Parameter \"RenderingServer::get_singleton()\" is null.");
		}
	}
}

// ---- Lookups.

Viewport *Viewport::get_parent_viewport() const {
	CHECK_FAIL_V(!is_inside_tree(), nullptr);
	Node *parent_node = get_parent();
	// Asking the parent, not this node, is what makes the result the viewport above; a parentless
	// root gets null.
	return parent_node ? parent_node->get_viewport() : nullptr;
}

Window *Viewport::get_base_window() {
	CHECK_FAIL_V(!is_inside_tree(), nullptr);
	// The climb starts at this viewport, so a Window returns itself. For a sub-viewport C inside
	// sub-viewport B inside window A, it visits C, B, then A.
	Viewport *current = this;
	while (current) {
		if (Window *window = Object::down_cast<Window>(current)) {
			return window;
		}
		Node *parent_node = current->get_parent();
		current = parent_node ? parent_node->get_viewport() : nullptr;
	}
	return nullptr;
}

Ref<ViewportTexture> Viewport::get_texture() const {
	return default_texture;
}

Control *Viewport::gui_get_focus_owner() const {
	// Focus is kept as an instance id and looked up on each call, so a control freed in the
	// meantime gives null.
	return ObjectDB::get_instance<Control>(gui.key_focus);
}

void Viewport::_set_gui_focus_owner(Control *p_control) {
	gui.key_focus = p_control ? p_control->get_instance_id() : ObjectID();
}

StringName Viewport::_get_input_group(int p_which) const {
	switch (p_which) {
		case 0:
			return input_group;
		case 1:
			return shortcut_input_group;
		case 2:
			return unhandled_input_group;
		default:
			return unhandled_key_input_group;
	}
}

void Viewport::update_mouse_cursor_state() {
	// For a Window the base window is the object itself, so this body relies on Window overriding
	// the method; otherwise it would call itself without end.
	if (Window *window = get_base_window()) {
		window->update_mouse_cursor_state();
	}
}

void Viewport::_update_viewport_textures_path() {
	for (ViewportTexture *texture : viewport_textures) {
		Node *scene = texture->get_local_scene();
		// Textures whose local scene is unset or outside the tree keep their old path, because a
		// relative path needs both nodes in the same tree.
		if (scene && scene->is_inside_tree()) {
			texture->path = scene->get_path_to(this);
		}
	}
}

// ---- Embedded sub-windows.

void Viewport::_sub_window_register(Window *p_window) {
	for (Window *window : gui.sub_windows) {
		// Registering a window twice changes nothing: it keeps its place in the stacking order. A
		// new window goes on top, at the end.
		if (window == p_window) {
			return;
		}
	}
	gui.sub_windows.push_back(p_window);
}

void Viewport::_sub_window_remove(Window *p_window) {
	for (uint32_t i = 0; i < gui.sub_windows.size(); i++) {
		if (gui.sub_windows[i] == p_window) {
			gui.sub_windows.remove_at(i);
			break;
		}
	}
	// This runs even if the window was not in the list, so the hover pointer cannot outlive a
	// removed window.
	if (gui.subwindow_over == p_window) {
		gui.subwindow_over = nullptr;
	}
}

// ---- Notifications.

void Viewport::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE: {
			_update_viewport_textures_path();
			RenderingServer *rs = RenderingServer::get_singleton();
			Node *parent_node = get_parent();
			// The parent is looked up anew on each entry, since the node may have been moved below
			// another viewport while outside the tree.
			parent = parent_node ? parent_node->get_viewport() : nullptr;
			if (rs && viewport.is_valid()) {
				rs->viewport_set_parent_viewport(viewport, parent ? parent->viewport : RID());
			}
			const Ref<World2D> world = find_world_2d();
			// The canvas is remembered because leaving the tree must detach the same one that was
			// attached here.
			current_canvas = world.is_valid() ? world->get_canvas() : RID();
			if (rs && viewport.is_valid()) {
				rs->viewport_attach_canvas(viewport, current_canvas);
				rs->viewport_set_canvas_transform(viewport, current_canvas, canvas_transform);
				rs->viewport_set_canvas_cull_mask(viewport, canvas_cull_mask);
			}
			_listeners_changed();
			_refresh_world_3d_scenario();
			_listeners_changed();
			add_to_group(StringName("_viewports"));
			_update_default_texture_filter();
			if (rs && viewport.is_valid()) {
				// The update before this line resolves the inherited value first; sending earlier
				// would pass on the result from the previous place in the tree.
				rs->viewport_set_default_canvas_item_texture_filter(viewport, RSE::CanvasItemTextureFilter(resolved_texture_filter));
			}
			_update_default_texture_repeat();
			if (rs && viewport.is_valid()) {
				rs->viewport_set_default_canvas_item_texture_repeat(viewport, RSE::CanvasItemTextureRepeat(resolved_texture_repeat));
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			RenderingServer *rs = RenderingServer::get_singleton();
			if (rs && viewport.is_valid()) {
				rs->viewport_set_scenario(viewport, RID());
				rs->viewport_remove_canvas(viewport, current_canvas);
			}
			remove_from_group(StringName("_viewports"));
			set_physics_process_internal(false);
			if (rs && viewport.is_valid()) {
				rs->viewport_set_active(viewport, false);
				rs->viewport_set_parent_viewport(viewport, RID());
			}
		} break;
		case NOTIFICATION_READY: {
			// The member of a set that comes first in tree order, found in one pass.
			auto first_in_tree = [](const HashSet<Node *> &p_set) {
				Node *first = nullptr;
				for (Node *node : p_set) {
					// is_greater_than is true when first comes later in the tree than node, so the
					// earliest node wins whatever order the hash set yields.
					if (!first || first->is_greater_than(node)) {
						first = node;
					}
				}
				return first;
			};
			// Children become ready before their parent, so listeners and cameras below have had
			// their chance to register. One is picked just when none is current, and the non-empty
			// test keeps first_in_tree from returning null.
			if (!audio_listener_3d_set.is_empty() && !audio_listener_3d) {
				viewport_call_by_name(first_in_tree(audio_listener_3d_set), "make_current");
			}
			if (!camera_3d_set.is_empty() && !camera_3d) {
				viewport_call_by_name(first_in_tree(camera_3d_set), "make_current");
			}
		} break;
		case NOTIFICATION_PATH_RENAMED: {
			_update_viewport_textures_path();
		} break;
		case NOTIFICATION_INTERNAL_PROCESS: {
			if (use_xr) {
				_update_xr_size();
			}
		} break;
		case NOTIFICATION_WM_WINDOW_FOCUS_OUT: {
			// The GUI's mouse focus is dropped: the buttons held since it was taken are released.
			gui.mouse_focus_mask = 0;
		} break;
		case NOTIFICATION_VP_MOUSE_ENTER: {
			gui.mouse_in_viewport = true;
		} break;
		case NOTIFICATION_VP_MOUSE_EXIT: {
			gui.mouse_in_viewport = false;
		} break;
		default:
			break;
	}
}
