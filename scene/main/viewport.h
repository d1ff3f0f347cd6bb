// Viewport, SubViewport and ViewportTexture: the node that owns a rendering-server viewport with its
// 2D and 3D worlds, current cameras and listeners, canvas layers, rendering settings and size, and
// routes input events through the input stages; its off-screen form; and the texture that shows a
// viewport's render target elsewhere through one proxy texture RID.
#pragma once

#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2i.h"
#include "core/templates/hash_set.h"
#include "scene/main/node.h"
#include "scene/resources/texture.h"
#include "scene/resources/world_2d.h"
#include "scene/resources/world_3d.h"

// Forward declarations are enough because this header just stores and passes pointers to these
// classes; source files that call into them include the full headers.
class Window;
class Control;

// Refuses an enumerated value outside 0 ... m_max - 1 (negative values too: the comparison is
// unsigned) with the index error that names the argument and the bound.
#define ZN_CHECK_ENUM_RANGE(m_value, m_max)                                                                               \
	if (ZN_ERR_UNLIKELY(uint64_t(int64_t(m_value)) >= uint64_t(m_max))) {                                                   \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, int64_t(m_value), int64_t(m_max), #m_value, #m_max);   \
		return;                                                                                                           \
	} else                                                                                                                \
		((void)0)
// The variant for functions that return a value. With m_max 4, the value 3 passes, while 4 and -1
// return m_retval. The trailing else needs the caller's semicolon and keeps an else that follows
// the macro bound to the caller's own if. m_value is evaluated again for the error message, so
// pass an expression without side effects.
#define ZN_CHECK_ENUM_RANGE_V(m_value, m_max, m_retval)                                                                   \
	if (ZN_ERR_UNLIKELY(uint64_t(int64_t(m_value)) >= uint64_t(m_max))) {                                                   \
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, int64_t(m_value), int64_t(m_max), #m_value, #m_max);   \
		return m_retval;                                                                                                  \
	} else                                                                                                                \
		((void)0)

// Calls a method by name on a node that this file knows only by its class name (the nodes of other
// subsystems reached through their bound methods); nil when the method is missing.
template <typename... A>
Variant viewport_call_by_name(Object *p_object, const char *p_method, const A &...p_args) {
	// The extra nil element keeps the array from having length zero when no arguments are given,
	// which C++ does not allow. The values are held here so that the pointers taken below stay
	// valid during the call.
	const Variant args[sizeof...(A) + 1] = { Variant(p_args)..., Variant() };
	const Variant *pointers[sizeof...(A) + 1];
	// Fills just the real arguments; the last pointer slot stays unset and is outside the count
	// handed to callp.
	for (size_t i = 0; i < sizeof...(A); i++) {
		pointers[i] = &args[i];
	}
	Callable::CallError error;
	// The call error is dropped, so a caller sees nil both for a failed call and for a method that
	// returns nothing. p_object is dereferenced without a test and must not be null.
	return p_object->callp(StringName(p_method), pointers, int(sizeof...(A)), error);
}
class CanvasLayer;
class Camera2D;
class AudioListener2D;
class InputEvent;
class ViewportTexture;

// The base of the windows and sub-viewports, and abstract because get_window_id() has no body
// here. It owns the server viewport named by its RID and frees it in the destructor. Entering the
// tree links it to the viewport above and attaches its canvas; leaving the tree undoes the server
// links but keeps the RID, so the node can be added again. Without a rendering server the RID
// stays invalid and the node works as plain state.
class Viewport : public Node {
	ZCLASS(Viewport, Node);

public:
	// The entry ending in MAX is the count and not a setting: MSAA_MAX is 4, so 0 to 3 are valid.
	// The enumerations below that end in MAX follow the same pattern, which suits the bound of the
	// range macros above.
	enum MSAA : int {
		MSAA_DISABLED,
		MSAA_2X,
		MSAA_4X,
		MSAA_8X,
		MSAA_MAX,
	};
	enum ScreenSpaceAA : int {
		SCREEN_SPACE_AA_DISABLED,
		SCREEN_SPACE_AA_FXAA,
		SCREEN_SPACE_AA_SMAA,
		SCREEN_SPACE_AA_MAX,
	};
	// The project setting "rendering/scaling_3d/mode" stores these numbers and the constructor
	// casts them straight to this type, so inserting or reordering entries would change what saved
	// projects mean.
	enum Scaling3DMode : int {
		SCALING_3D_MODE_BILINEAR,
		SCALING_3D_MODE_FSR,
		SCALING_3D_MODE_FSR2,
		SCALING_3D_MODE_METALFX_SPATIAL,
		SCALING_3D_MODE_METALFX_TEMPORAL,
		SCALING_3D_MODE_NEAREST,
		SCALING_3D_MODE_MAX,
	};
	// The number is the power of two of the level: 2 is 4X and 4 is 16X. The project setting for
	// anisotropic filtering stores this number, so the order must not change.
	enum AnisotropicFiltering : int {
		ANISOTROPY_DISABLED,
		ANISOTROPY_2X,
		ANISOTROPY_4X,
		ANISOTROPY_8X,
		ANISOTROPY_16X,
		ANISOTROPY_MAX,
	};
	// For values above zero the subdivision count is 4 to the power of the value less one:
	// SHADOW_ATLAS_QUADRANT_SUBDIV_64 is 4, and 4 to the power of 3 is 64, a grid of 8 by 8. The
	// constructor also uses the MAX entry as a marker for "nothing set yet".
	enum PositionalShadowAtlasQuadrantSubdiv : int {
		SHADOW_ATLAS_QUADRANT_SUBDIV_DISABLED,
		SHADOW_ATLAS_QUADRANT_SUBDIV_1,
		SHADOW_ATLAS_QUADRANT_SUBDIV_4,
		SHADOW_ATLAS_QUADRANT_SUBDIV_16,
		SHADOW_ATLAS_QUADRANT_SUBDIV_64,
		SHADOW_ATLAS_QUADRANT_SUBDIV_256,
		SHADOW_ATLAS_QUADRANT_SUBDIV_1024,
		SHADOW_ATLAS_QUADRANT_SUBDIV_MAX,
	};
	enum RenderInfo : int {
		RENDER_INFO_OBJECTS_IN_FRAME,
		RENDER_INFO_PRIMITIVES_IN_FRAME,
		RENDER_INFO_DRAW_CALLS_IN_FRAME,
		RENDER_INFO_MAX,
	};
	// Combined with RenderInfo to choose one counter: the type says which pass is counted, the
	// info says what is counted in it.
	enum RenderInfoType : int {
		RENDER_INFO_TYPE_VISIBLE,
		RENDER_INFO_TYPE_SHADOW,
		RENDER_INFO_TYPE_CANVAS,
		RENDER_INFO_TYPE_MAX,
	};
	// There is no MAX entry here, so code that needs the upper bound has to name the last mode,
	// and a mode added at the end moves that bound.
	enum DebugDraw : int {
		DEBUG_DRAW_DISABLED,
		DEBUG_DRAW_UNSHADED,
		DEBUG_DRAW_LIGHTING,
		DEBUG_DRAW_OVERDRAW,
		DEBUG_DRAW_WIREFRAME,
		DEBUG_DRAW_NORMAL_BUFFER,
		DEBUG_DRAW_VOXEL_GI_ALBEDO,
		DEBUG_DRAW_VOXEL_GI_LIGHTING,
		DEBUG_DRAW_VOXEL_GI_EMISSION,
		DEBUG_DRAW_SHADOW_ATLAS,
		DEBUG_DRAW_DIRECTIONAL_SHADOW_ATLAS,
		DEBUG_DRAW_SCENE_LUMINANCE,
		DEBUG_DRAW_SSAO,
		DEBUG_DRAW_SSIL,
		DEBUG_DRAW_PSSM_SPLITS,
		DEBUG_DRAW_DECAL_ATLAS,
		DEBUG_DRAW_SDFGI,
		DEBUG_DRAW_SDFGI_PROBES,
		DEBUG_DRAW_GI_BUFFER,
		DEBUG_DRAW_DISABLE_LOD,
		DEBUG_DRAW_CLUSTER_OMNI_LIGHTS,
		DEBUG_DRAW_CLUSTER_SPOT_LIGHTS,
		DEBUG_DRAW_CLUSTER_DECALS,
		DEBUG_DRAW_CLUSTER_REFLECTION_PROBES,
		DEBUG_DRAW_OCCLUDERS,
		DEBUG_DRAW_MOTION_VECTORS,
		DEBUG_DRAW_INTERNAL_BUFFER,
		DEBUG_DRAW_CLUSTER_AREA_LIGHTS,
		DEBUG_DRAW_AREA_LIGHT_ATLAS,
	};
	// These numbers are not the server's: LINEAR is 1 here and 2 in resolved_texture_filter.
	// PARENT_NODE is a request to inherit and has to be resolved before anything is sent, so never
	// cast this type directly to the server's.
	enum DefaultCanvasItemTextureFilter : int {
		DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_NEAREST,
		DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR,
		DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR_WITH_MIPMAPS,
		DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_NEAREST_WITH_MIPMAPS,
		DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_PARENT_NODE,
		DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_MAX,
	};
	// Shifted against the server's numbering like the filter: DISABLED is 0 here and 1 in
	// resolved_texture_repeat. PARENT_NODE likewise asks for the inherited value.
	enum DefaultCanvasItemTextureRepeat : int {
		DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_DISABLED,
		DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_ENABLED,
		DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_MIRROR,
		DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_PARENT_NODE,
		DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_MAX,
	};
	// The values are indices and not percentages: 120 percent is 1. The same holds for SDFScale,
	// where 50 percent is 1.
	enum SDFOversize : int {
		SDF_OVERSIZE_100_PERCENT,
		SDF_OVERSIZE_120_PERCENT,
		SDF_OVERSIZE_150_PERCENT,
		SDF_OVERSIZE_200_PERCENT,
		SDF_OVERSIZE_MAX,
	};
	enum SDFScale : int {
		SDF_SCALE_100_PERCENT,
		SDF_SCALE_50_PERCENT,
		SDF_SCALE_25_PERCENT,
		SDF_SCALE_MAX,
	};
	// The members and accessors for both VRS enumerations use plain int, so the type system does
	// not keep other numbers out as it does for the enumerations above.
	enum VRSMode {
		VRS_DISABLED,
		VRS_TEXTURE,
		VRS_XR,
		VRS_MAX,
	};
	enum VRSUpdateMode {
		VRS_UPDATE_DISABLED,
		VRS_UPDATE_ONCE,
		VRS_UPDATE_ALWAYS,
		VRS_UPDATE_MAX,
	};

	// The device id of the events that the engine makes itself (synthetic motions and releases).
	static constexpr int DEVICE_ID_ENGINE = -2;

	// Notifications that the 3D and 2D nodes register; a viewport sends them down its tree.
	enum {
		// The numbers repeat constants of classes that this header does not include. They must
		// stay equal to the ones those classes register, or the nodes would not recognise what a
		// viewport sends them.
		NOTIFICATION_CAMERA_BECAME_CURRENT = 50,
		NOTIFICATION_CAMERA_LOST_CURRENT = 51,
		NOTIFICATION_WORLD_ENTERED = 41,
		NOTIFICATION_WORLD_EXITED = 42,
		NOTIFICATION_CANVAS_WORLD_2D_CHANGED = 36,
	};

private:
	// The state below is private, not protected, so even the derived SubViewport and Window need
	// friendship to reach it directly.
	friend class ViewportTexture;
	friend class SubViewport;
	friend class Window;

	// The part of the GUI state that this viewport keeps for its input routing, hover and embedded
	// windows; the GUI dispatch itself fills the rest.
	struct GUI {
		// Follows the two viewport mouse notifications, enter and exit; it starts false, so a
		// pointer already inside is not known until an enter arrives.
		bool mouse_in_viewport = false;
		// Mouse buttons held since a control took the mouse focus. Zero means no focus is held,
		// and losing the window focus resets it.
		uint64_t mouse_focus_mask = 0;
		// An id and not a pointer, because the control can be freed while it has the focus.
		ObjectID key_focus;
		Vector2 last_mouse_pos;
		Window *native_window_over = nullptr;
		// A raw pointer to one of the embedded windows; _sub_window_remove() clears it when that
		// window goes.
		Window *subwindow_over = nullptr;
		// Ids let a parent freed between marking and processing be noticed by a failed lookup, and
		// marking the same parent twice keeps one entry.
		HashSet<uint64_t> dirty_canvas_parents; // Instance ids, in marking order.
		// The GUI roots must be re-sorted before the next hit test (layers or siblings moved).
		bool roots_order_dirty = false;
		// Running draw index of the root canvas items drawn straight on this viewport's canvas.
		int canvas_sort_index = 0;
		bool embed_subwindows_hint = false;
		int drag_threshold = 10;
		double tooltip_delay = 0.5;
		// Embedded sub-windows in stacking order, bottom first.
		LocalVector<Window *> sub_windows;
	};

	// The nearest viewport above, set on entering the tree; null for a viewport with none above
	// it.
	Viewport *parent = nullptr;
	Viewport *gui_parent = nullptr;
	HashSet<CanvasLayer *> canvas_layers;
	bool use_oversampling = true;
	float oversampling = 1.0f;
	float oversampling_override = 0.0f;
	// Owned by this node. It is invalid when no rendering server existed at construction, so
	// server calls have to test it as well as the server pointer.
	RID viewport;
	// The canvas attached on entering the tree. Whoever changes it while inside the tree must
	// detach the old one first, since leaving the tree removes just the one named here.
	RID current_canvas;
	Transform2D canvas_transform;
	Transform2D global_canvas_transform;
	Transform2D stretch_transform;
	Size2i size = Size2i(512, 512);
	int view_count = 1;
	Size2 size_2d_override;
	bool size_allocated = false;
	bool transparent_bg = false;
	bool use_hdr_2d = false;
	bool gui_snap_controls_to_pixels = true;
	bool snap_2d_transforms_to_pixel = false;
	bool snap_2d_vertices_to_pixel = false;
	bool physics_object_picking = false;
	bool physics_object_picking_sort = false;
	bool physics_object_picking_first_only = false;
	List<Ref<InputEvent>> physics_picking_events;
	bool handle_input_locally = true;
	bool local_input_handled = false;
	// Created by the constructor, so a viewport starts with a 2D world of its own, in which it is
	// registered by raw pointer.
	Ref<World2D> world_2d;
	StringName input_group;
	StringName shortcut_input_group;
	StringName unhandled_input_group;
	StringName unhandled_key_input_group;
	bool disable_3d = false;
	// Belongs to the server viewport and is obtained from it, so it is not freed separately; the
	// default texture's proxy is created on top of it.
	RID texture_rid;
	DebugDraw debug_draw = DEBUG_DRAW_DISABLED;
	// The constructor sends this default and the 16-bit flag below directly, so a changed default
	// here reaches the server without further edits.
	int positional_shadow_atlas_size = 2048;
	bool positional_shadow_atlas_16_bits = true;
	// Has no initializer because the constructor fills it with the MAX marker before the first
	// setter runs; without that fill the setters would compare against indeterminate values.
	PositionalShadowAtlasQuadrantSubdiv positional_shadow_atlas_quadrant_subdiv[4];
	MSAA msaa_2d = MSAA_DISABLED;
	MSAA msaa_3d = MSAA_DISABLED;
	ScreenSpaceAA screen_space_aa = SCREEN_SPACE_AA_DISABLED;
	bool use_taa = false;
	// The constructor compares the project setting with the BILINEAR constant and not with this
	// member, so another default here would remain in place when the setting asks for bilinear.
	Scaling3DMode scaling_3d_mode = SCALING_3D_MODE_BILINEAR;
	float scaling_3d_scale = 1.0f;
	// The constructor skips the setter when the project setting equals this default, and does the
	// same for the mipmap bias and the anisotropy below. Nothing is sent in that case, so these
	// defaults must match what a new server viewport starts with.
	float fsr_sharpness = 0.2f;
	float texture_mipmap_bias = 0.0f;
	AnisotropicFiltering anisotropic_filtering_level = ANISOTROPY_4X;
	bool use_debanding = false;
	float mesh_lod_threshold = 1.0f;
	bool use_occlusion_culling = false;
	// Holds a reference, so this texture exists as long as the viewport does, and get_texture()
	// hands out the same object on each call.
	Ref<ViewportTexture> default_texture;
	// Raw pointers that do not keep the textures alive. A texture that dies before the viewport
	// must be out of this set by then, because the destructor and the path update dereference what
	// they find here.
	HashSet<ViewportTexture *> viewport_textures;
	SDFOversize sdf_oversize = SDF_OVERSIZE_120_PERCENT;
	SDFScale sdf_scale = SDF_SCALE_50_PERCENT;
	// One bit for each of 32 canvas layers; the default has them all set, so no layer is culled.
	uint32_t canvas_cull_mask = 0xffffffff;
	int vrs_mode = VRS_DISABLED;
	int vrs_update_mode = VRS_UPDATE_ONCE;
	Ref<Texture2D> vrs_texture;
	GUI gui;
	DefaultCanvasItemTextureFilter default_canvas_item_texture_filter = DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR;
	// The server-side counterpart of the default filter above, where LINEAR is 2. The two initial
	// values belong together; if one default changes, the other must follow.
	int resolved_texture_filter = 2;
	DefaultCanvasItemTextureRepeat default_canvas_item_texture_repeat = DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_DISABLED;
	// In the server's numbering 1 is the disabled repeat, matching the default above.
	int resolved_texture_repeat = 1;
	bool disable_input = false;
	AudioListener2D *audio_listener_2d = nullptr;
	bool audio_listener_enable_2d = false;
	Camera2D *camera_2d = nullptr;
	bool use_xr = false;
	// The 3D cameras and listeners are plain nodes here: the viewport reaches them through their
	// bound methods ("get_camera_rid", "make_current") and the notifications they register.
	Node *audio_listener_3d = nullptr;
	// The listeners that can become current, while audio_listener_3d is the one that is. On ready,
	// an empty current pointer with a non-empty set makes the first listener in tree order
	// current; the camera pair below works the same way.
	HashSet<Node *> audio_listener_3d_set;
	bool audio_listener_enable_3d = false;
	Node *camera_3d = nullptr;
	HashSet<Node *> camera_3d_set;
	Ref<World3D> world_3d;
	// Its validity is also the on/off flag reported by is_using_own_world_3d(), so clearing this
	// reference switches the option off.
	Ref<World3D> own_world_3d;

	// ---- Worlds (viewport_worlds.cpp).
	void _propagate_world_2d_changed(Node *p_node);
	void _propagate_exit_world_3d(Node *p_node);
	void _propagate_enter_world_3d(Node *p_node);
	void _own_world_3d_changed();
	void _refresh_world_3d_scenario();
	static void _listeners_changed();
	void _process_dirty_canvas_parent_orders();

	// ---- Settings (viewport_settings.cpp).
	void _update_global_transform();
	// Works out resolved_texture_filter; on entering the tree the notification handler calls this
	// first and then sends the result itself.
	void _update_default_texture_filter();
	void _update_default_texture_repeat();
	// Called in each internal process frame while use_xr is on, so it should stay cheap when
	// nothing has changed.
	void _update_xr_size();

	// ---- Input (viewport_input.cpp).
	Ref<InputEvent> _localize_input_event(const Ref<InputEvent> &p_event);
	void _route_mouse_hover(const Ref<InputEvent> &p_event);
	void _gui_cleanup_internal_state(const Ref<InputEvent> &p_event);
	void _push_shortcut_input_internal(const Ref<InputEvent> &p_event);
	bool _push_unhandled_input_internal(const Ref<InputEvent> &p_event);
	void _push_picking_queue(const Ref<InputEvent> &p_event);
	// The viewport that holds the handled mark of the event being routed: this one when it handles
	// input locally, else the nearest window at or above it.
	Viewport *_handled_state_holder();
	// The const twin, for callers that just read the handled mark.
	const Viewport *_handled_state_holder() const;

	void _project_settings_changed();
	void _update_viewport_textures_path();

protected:
	void _notification(int p_what);
	static void _bind_methods();

	// Where an input event goes after the input groups: the GUI of the controls below. The GUI
	// dispatch is built with the controls; until then no control takes part.
	virtual void _gui_input_event(const Ref<InputEvent> &) {}
	// The embedded sub-windows' share of an event; true when one of them took it.
	virtual bool _sub_windows_forward_input(const Ref<InputEvent> &) { return false; }

public:
	// ---- Virtual operations that SubViewport and Window override.
	virtual void _refresh_mouse_over(const Vector2 &p_position);
	virtual void _mouse_left_viewport();
	virtual bool _accepts_input_events() const { return true; }
	virtual Transform2D get_final_transform() const;
	virtual void update_mouse_cursor_state();
	// Left without a body so that a concrete viewport must state its window; SubViewport answers
	// -1 because it has no native window.
	virtual int32_t get_window_id() const = 0;
	// True is the answer for viewports without a switch of their own; SubViewport replaces it with
	// a flag that starts false.
	virtual bool is_size_2d_override_stretch_enabled() const { return true; }
	virtual Transform2D get_screen_transform_internal(bool p_absolute = false) const;
	virtual Transform2D get_native_popup_transform() const { return Transform2D(); }
	virtual Transform2D get_popup_base_transform() const { return Transform2D(); }
	// This answer and the two below describe a viewport that is not a SubViewport; SubViewport
	// overrides all three, so callers need no cast to tell them apart.
	virtual Viewport *get_section_root_viewport() const { return nullptr; }
	virtual bool is_attached_in_viewport() const { return false; }
	virtual bool is_sub_viewport() const { return false; }

	// ---- Lookups.
	Viewport *get_parent_viewport() const;
	Window *get_base_window();
	// The result can be an invalid RID when there is no rendering server.
	RID get_viewport_rid() const { return viewport; }
	Ref<ViewportTexture> get_texture() const;

	// ---- Worlds, cameras, listeners and canvas layers.
	void set_world_2d(const Ref<World2D> &p_world);
	Ref<World2D> get_world_2d() const { return world_2d; }
	// Entering the tree takes the canvas from this lookup and not from world_2d, and copes with an
	// invalid result by using an empty canvas RID. Prefer it to get_world_2d() when the world in
	// effect is needed.
	Ref<World2D> find_world_2d() const;
	void set_world_3d(const Ref<World3D> &p_world);
	Ref<World3D> get_world_3d() const { return world_3d; }
	Ref<World3D> find_world_3d() const;
	void set_use_own_world_3d(bool p_enable);
	bool is_using_own_world_3d() const { return own_world_3d.is_valid(); }
	void set_canvas_transform(const Transform2D &p_xform);
	Transform2D get_canvas_transform() const { return canvas_transform; }
	void set_global_canvas_transform(const Transform2D &p_xform);
	Transform2D get_global_canvas_transform() const { return global_canvas_transform; }
	// Null while no camera is current, so test the result before use; the same goes for the 3D
	// camera below.
	Camera2D *get_camera_2d() const { return camera_2d; }
	Node *get_camera_3d() const { return camera_3d; }
	void set_as_audio_listener_2d(bool p_enable);
	bool is_audio_listener_2d() const { return audio_listener_enable_2d; }
	AudioListener2D *get_audio_listener_2d() const { return audio_listener_2d; }
	void set_as_audio_listener_3d(bool p_enable);
	bool is_audio_listener_3d() const { return audio_listener_enable_3d; }
	Node *get_audio_listener_3d() const { return audio_listener_3d; }

	void _camera_2d_set(Camera2D *p_camera);
	void _camera_2d_pick_from_group(const StringName &p_group);
	bool _camera_3d_add(Node *p_camera);
	void _camera_3d_remove(Node *p_camera);
	void _camera_3d_set(Node *p_camera);
	void _camera_3d_make_next_current(Node *p_exclude);
	void _audio_listener_2d_set(AudioListener2D *p_listener);
	void _audio_listener_2d_remove(AudioListener2D *p_listener);
	bool _audio_listener_3d_add(Node *p_listener);
	void _audio_listener_3d_remove(Node *p_listener);
	void _audio_listener_3d_set(Node *p_listener);
	void _audio_listener_3d_make_next_current(Node *p_exclude);
	void _canvas_layer_add(CanvasLayer *p_layer);
	void _canvas_layer_remove(CanvasLayer *p_layer);
	// Returns the live set, including its null entry. Adding or removing a layer while walking it
	// would disturb the iteration, so copy the set first if that can happen.
	const HashSet<CanvasLayer *> &_get_canvas_layers() const { return canvas_layers; }
	void canvas_parent_mark_dirty(Node *p_node);
	// The order of the GUI roots may have changed (a canvas layer's number, or the children of a
	// 2D parent reordered); the hit test sorts them again before it next walks them.
	void _gui_mark_roots_dirty() { gui.roots_order_dirty = true; }
	bool _gui_is_roots_order_dirty() const { return gui.roots_order_dirty; }
	// The draw index for the next root canvas item renumbered on this viewport's canvas, and its
	// reset when a root item attaches to that canvas.
	int _gui_next_canvas_sort_index() { return gui.canvas_sort_index++; }
	// The counter hands out its value and then advances, so after this reset the next three items
	// receive 0, 1 and 2.
	void _gui_reset_canvas_sort_index() { gui.canvas_sort_index = 0; }
	Vector2 to_camera_coords(const Vector2 &p_point) const;
	// The pixel size, regardless of any 2D size override: a new viewport reports 512 by 512. Use
	// get_visible_rect() for the visible area instead.
	Vector2 get_camera_view_size() const { return Vector2(size); }

	// ---- Rendering settings (each stored on the node, then sent to the server viewport).
	void set_msaa_2d(MSAA p_msaa);
	MSAA get_msaa_2d() const { return msaa_2d; }
	void set_msaa_3d(MSAA p_msaa);
	MSAA get_msaa_3d() const { return msaa_3d; }
	void set_screen_space_aa(ScreenSpaceAA p_screen_space_aa);
	ScreenSpaceAA get_screen_space_aa() const { return screen_space_aa; }
	void set_use_taa(bool p_use);
	bool is_using_taa() const { return use_taa; }
	void set_use_debanding(bool p_use);
	bool is_using_debanding() const { return use_debanding; }
	void set_use_occlusion_culling(bool p_use);
	bool is_using_occlusion_culling() const { return use_occlusion_culling; }
	void set_mesh_lod_threshold(float p_threshold);
	float get_mesh_lod_threshold() const { return mesh_lod_threshold; }
	void set_debug_draw(DebugDraw p_debug_draw);
	DebugDraw get_debug_draw() const { return debug_draw; }
	void set_use_hdr_2d(bool p_enable);
	bool is_using_hdr_2d() const { return use_hdr_2d; }
	void set_transparent_background(bool p_enable);
	bool has_transparent_background() const { return transparent_bg; }
	void set_snap_2d_transforms_to_pixel(bool p_enable);
	bool is_snap_2d_transforms_to_pixel_enabled() const { return snap_2d_transforms_to_pixel; }
	void set_snap_2d_vertices_to_pixel(bool p_enable);
	bool is_snap_2d_vertices_to_pixel_enabled() const { return snap_2d_vertices_to_pixel; }
	// Stored on the node alone, with no server call, unlike the neighbouring setters, because it
	// concerns the layout of controls.
	void set_snap_controls_to_pixels(bool p_enable) { gui_snap_controls_to_pixels = p_enable; }
	bool is_snap_controls_to_pixels_enabled() const { return gui_snap_controls_to_pixels; }
	void set_scaling_3d_mode(Scaling3DMode p_mode);
	Scaling3DMode get_scaling_3d_mode() const { return scaling_3d_mode; }
	void set_scaling_3d_scale(float p_scale);
	float get_scaling_3d_scale() const { return scaling_3d_scale; }
	void set_fsr_sharpness(float p_sharpness);
	float get_fsr_sharpness() const { return fsr_sharpness; }
	void set_texture_mipmap_bias(float p_bias);
	float get_texture_mipmap_bias() const { return texture_mipmap_bias; }
	void set_anisotropic_filtering_level(AnisotropicFiltering p_level);
	AnisotropicFiltering get_anisotropic_filtering_level() const { return anisotropic_filtering_level; }
	void set_vrs_mode(int p_mode);
	int get_vrs_mode() const { return vrs_mode; }
	void set_vrs_update_mode(int p_mode);
	int get_vrs_update_mode() const { return vrs_update_mode; }
	void set_vrs_texture(const Ref<Texture2D> &p_texture);
	Ref<Texture2D> get_vrs_texture() const { return vrs_texture; }
	void set_positional_shadow_atlas_size(int p_size);
	int get_positional_shadow_atlas_size() const { return positional_shadow_atlas_size; }
	void set_positional_shadow_atlas_16_bits(bool p_16_bits);
	bool get_positional_shadow_atlas_16_bits() const { return positional_shadow_atlas_16_bits; }
	void set_positional_shadow_atlas_quadrant_subdiv(int p_quadrant, PositionalShadowAtlasQuadrantSubdiv p_subdiv);
	// The quadrant indexes an array of four, so 0 to 3 are the meaningful values.
	PositionalShadowAtlasQuadrantSubdiv get_positional_shadow_atlas_quadrant_subdiv(int p_quadrant) const;
	void set_sdf_oversize(SDFOversize p_sdf_oversize);
	SDFOversize get_sdf_oversize() const { return sdf_oversize; }
	void set_sdf_scale(SDFScale p_sdf_scale);
	SDFScale get_sdf_scale() const { return sdf_scale; }
	void set_canvas_cull_mask(uint32_t p_mask);
	uint32_t get_canvas_cull_mask() const { return canvas_cull_mask; }
	void set_canvas_cull_mask_bit(uint32_t p_layer, bool p_enable);
	bool get_canvas_cull_mask_bit(uint32_t p_layer) const;
	void set_default_canvas_item_texture_filter(DefaultCanvasItemTextureFilter p_filter);
	DefaultCanvasItemTextureFilter get_default_canvas_item_texture_filter() const { return default_canvas_item_texture_filter; }
	void set_default_canvas_item_texture_repeat(DefaultCanvasItemTextureRepeat p_repeat);
	DefaultCanvasItemTextureRepeat get_default_canvas_item_texture_repeat() const { return default_canvas_item_texture_repeat; }
	// The filter and repeat in the server's numbering, resolved through PARENT_NODE.
	int _get_resolved_texture_filter() const { return resolved_texture_filter; }
	int _get_resolved_texture_repeat() const { return resolved_texture_repeat; }
	void _propagate_default_texture_filter(bool p_propagate);
	void _propagate_default_texture_repeat(bool p_propagate);
	void set_disable_3d(bool p_disable);
	bool is_3d_disabled() const { return disable_3d; }
	void set_use_xr(bool p_use);
	bool is_using_xr() const { return use_xr; }
	void set_use_oversampling(bool p_use);
	bool is_using_oversampling() const { return use_oversampling; }
	void set_oversampling_override(float p_override);
	float get_oversampling_override() const { return oversampling_override; }
	float get_oversampling() const { return oversampling; }
	void set_physics_object_picking(bool p_enable);
	bool get_physics_object_picking() const { return physics_object_picking; }
	// Records the wish and nothing more: windows already in the embedded list stay there.
	void set_embedding_subwindows(bool p_embed) { gui.embed_subwindows_hint = p_embed; }
	bool is_embedding_subwindows() const { return gui.embed_subwindows_hint; }
	void set_drag_threshold(int p_threshold) { gui.drag_threshold = p_threshold; }
	int get_drag_threshold() const { return gui.drag_threshold; }

	// ---- Size and placement.
	bool _set_size(const Size2i &p_size, int p_view_count, const Size2 &p_size_2d_override, bool p_allocated);
	Size2i _get_size() const { return size; }
	int _get_view_count() const { return view_count; }
	Size2 _get_size_2d_override() const { return size_2d_override; }
	bool _is_size_allocated() const { return size_allocated; }
	Transform2D get_stretch_transform() const { return stretch_transform; }
	// A fixed entry point for the relative form. The call is virtual, so a SubViewport answers
	// with its own override even through a Viewport pointer.
	Transform2D get_screen_transform() const { return get_screen_transform_internal(false); }
	Rect2 get_visible_rect() const;
	int get_render_info(RenderInfoType p_type, RenderInfo p_info);
	PackedStringArray get_configuration_warnings() const;

	// ---- Input.
	void push_input(const Ref<InputEvent> &p_event, bool p_local_coords = false);
	void push_unhandled_input(const Ref<InputEvent> &p_event, bool p_local_coords = false);
	void push_text_input(const String &p_text);
	void _route_text_input(const String &p_text, bool p_flag);
	// Also decides where the handled mark is kept, so switching it while an event is being routed
	// would make later reads look at a different viewport.
	void set_handle_input_locally(bool p_enable) { handle_input_locally = p_enable; }
	bool is_handling_input_locally() const { return handle_input_locally; }
	void set_input_as_handled();
	bool is_input_handled() const;
	// Clears this viewport's own mark; when input is not handled locally, the mark that counts is
	// on the holding window and stays as it was.
	void _clear_input_handled() { local_input_handled = false; }
	void set_disable_input(bool p_disable);
	bool is_input_disabled() const { return disable_input; }
	void notify_mouse_entered();
	void notify_mouse_exited();
	Vector2 get_mouse_position() const;
	void warp_mouse(const Vector2 &p_position);
	Vector2 wrap_mouse_motion(const Vector2 &p_relative, const Rect2 &p_rect);
	bool _is_mouse_in_viewport() const { return gui.mouse_in_viewport; }
	uint64_t _get_mouse_focus_mask() const { return gui.mouse_focus_mask; }
	// Replaces the whole mask. To add or drop one button, read the mask, change its bit and write
	// it back.
	void _set_mouse_focus_mask(uint64_t p_mask) { gui.mouse_focus_mask = p_mask; }
	// A reference to the live queue, so its contents change as events arrive or are consumed; do
	// not keep iterators across input routing.
	const List<Ref<InputEvent>> &_get_physics_picking_events() const { return physics_picking_events; }
	StringName _get_input_group(int p_which) const;

	// The control that holds the GUI focus in this viewport, or null.
	Control *gui_get_focus_owner() const;
	// Just records the owner, or none for null. It does not tell the old or the new control, so
	// the caller has to send whatever notifications the change needs.
	void _set_gui_focus_owner(Control *p_control);

	// ---- Embedded sub-windows: the list the embedder keeps (drawing and stacking come with the GUI).
	void _sub_window_register(Window *p_window);
	// Must be called before a registered window is freed, because the list holds raw pointers. The
	// remaining windows keep their stacking order.
	void _sub_window_remove(Window *p_window);
	void _sub_window_redraw(Window *) {}
	int _get_sub_window_count() const { return int(gui.sub_windows.size()); }

	Viewport();
	~Viewport() override;
};

// The off-screen viewport: it adds its own size, 2D override, update and clear controls to the
// base, and answers the virtual questions about windows and placement as a viewport that has no
// native window.
class SubViewport : public Viewport {
	ZCLASS(SubViewport, Viewport);

public:
	enum UpdateMode : int {
		UPDATE_DISABLED,
		UPDATE_ONCE,
		UPDATE_WHEN_VISIBLE,
		UPDATE_WHEN_PARENT_VISIBLE,
		UPDATE_ALWAYS,
	};
	enum ClearMode : int {
		CLEAR_MODE_ALWAYS,
		CLEAR_MODE_NEVER,
		CLEAR_MODE_ONCE,
	};

private:
	// An enumeration without a MAX entry; the valid numbers run from UPDATE_DISABLED, 0, to
	// UPDATE_ALWAYS, 4.
	UpdateMode update_mode = UPDATE_WHEN_VISIBLE;
	ClearMode clear_mode = CLEAR_MODE_ALWAYS;
	// Off by default, in contrast to the base class answer of true, so a 2D override on a new
	// sub-viewport does not stretch until this is set.
	bool size_2d_override_stretch = false;

	void _internal_set_size(const Size2i &p_size, int p_view_count, bool p_force);

protected:
	void _notification(int p_what);
	static void _bind_methods();

public:
	void set_size(const Size2i &p_size);
	Size2i get_size() const { return _get_size(); }
	void set_size_force(const Size2i &p_size);
	void set_view_count(int p_count);
	int get_view_count() const { return _get_view_count(); }
	void set_size_2d_override(const Size2i &p_size);
	// The base keeps the override as a floating-point Size2, while the setter and this getter use
	// whole pixels.
	Size2i get_size_2d_override() const;
	void set_size_2d_override_stretch(bool p_enable);
	bool is_size_2d_override_stretch_enabled() const override { return size_2d_override_stretch; }
	void set_update_mode(UpdateMode p_mode);
	UpdateMode get_update_mode() const { return update_mode; }
	void set_clear_mode(ClearMode p_mode);
	ClearMode get_clear_mode() const { return clear_mode; }

	int32_t get_window_id() const override { return -1; }
	Transform2D get_screen_transform_internal(bool p_absolute = false) const override;
	Transform2D get_popup_base_transform() const override;
	Viewport *get_section_root_viewport() const override;
	bool is_attached_in_viewport() const override;
	bool is_sub_viewport() const override { return true; }

	SubViewport();
};

// Shows a viewport through a stable proxy RID, so users of the texture can keep the RID they were
// given. It knows its target twice: by path, which survives saving in a scene, and by the pointer
// vp, which is valid just while that viewport lives. The link is two-way, as the viewport lists
// its textures in order to update paths and clear vp.
class ViewportTexture : public Texture2D {
	ZCLASS(ViewportTexture, Texture2D);

	// Viewport writes vp, path and proxy directly when it is built, moved or destroyed.
	friend class Viewport;

	// Relative to the root of the local scene. The viewport rewrites it on entering the tree and
	// when its path changes, so a rename does not break the link.
	NodePath path;
	// Not owned. The viewport's destructor sets it to null, so test it before each use.
	Viewport *vp = nullptr;
	bool vp_pending = false;
	bool vp_changed = false;
	RID proxy_ph;
	// Mutable so that const methods such as get_rid() may assign it; for a viewport's default
	// texture the constructor of Viewport creates it.
	mutable RID proxy;

	void _setup_local_to_scene(Node *p_scene_root);
	void _err_print_viewport_not_set() const;

protected:
	static void _bind_methods();

public:
	void set_viewport_path_in_scene(const NodePath &p_path);
	NodePath get_viewport_path_in_scene() const { return path; }
	void reset_local_to_scene();
	void setup_local_to_scene() override;

	int get_width() const override;
	int get_height() const override;
	Size2 get_size() const override;
	// Always false, even when the viewport shown has a transparent background, so do not use it to
	// detect transparency.
	bool has_alpha() const override { return false; }
	Ref<Image> get_image() const override;
	RID get_rid() const override;

	// The viewport the texture shows, or null.
	Viewport *_get_viewport() const { return vp; }
	bool _is_pending() const { return vp_pending; }
	bool _is_changed() const { return vp_changed; }

	ViewportTexture();
	~ViewportTexture() override;
};
