// DisplayServer: the abstract interface through which the engine reaches windows, screens, the
// mouse and keyboard, the clipboard and the system's user-interface services. It owns the registry
// of display-server implementations (the "headless" record stays last), the current-server pointer,
// the input hooks it installs, global menus by name over the native menu, text-to-speech events,
// the forwarding of accessibility operations and the list of additional outputs.
#pragma once

#include "core/input/input_enums.h"
#include "core/io/image.h"
#include "core/math/color.h"
#include "core/math/math_defs.h"
#include "core/math/rect2.h"
#include "core/math/rect2i.h"
#include "core/math/transform_2d.h"
#include "core/math/vector3i.h"
#include "core/object/object.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"
#include "core/templates/rid.h"
#include "core/variant/callable.h"
#include "core/variant/typed_array.h"
#include "scene/resources/texture.h"
#include "servers/display/display_server_enums.h"
#include "servers/rendering/rendering_server_api_macros.h"

// Platform back ends describe themselves in a static table of records, a caller picks one by
// index, and create turns that record into the server that get_singleton then hands to the engine.
// Pure virtual methods are the part an implementation has to supply, while the other virtuals have
// base bodies it may leave alone. Much of the interface is generated: enumerations, constants,
// menu calls and accessibility calls come from lists expanded by macros, so they change in the
// lists and not here. Requests go in through the virtuals, and results that arrive later come back
// through the Callables handed over. Instances hold little state of their own: menu names, speech
// callbacks and the ids of additional outputs.
class NativeMenu;

// An Object, not a reference-counted class, so the pointer returned by create has to be freed
// explicitly. A method declared with "= 0" must be overridden before an implementation can be
// instantiated; leaving out one of the others compiles silently and keeps the base behaviour.
class DisplayServer : public Object {
	ZCLASS(DisplayServer, Object);

public:
	// Each enumeration of DisplayServerEnums is a member type of the class.
#define ZN_DS_MEMBER_ENUM(m_name) using m_name = DisplayServerEnums::m_name;
// Expands to nothing. The list macro takes a second macro for the place where the plain constants
// sit, and those have no type to alias, so the first pass passes this empty one.
#define ZN_DS_MEMBER_NO_PLAIN()
	// The list is expanded twice, first for types and then for values. The type pass has to come
	// before the declarations below, because a parameter type such as WindowMode is looked up at
	// the point where it is written. An entry WindowMode becomes "using WindowMode =
	// DisplayServerEnums::WindowMode;".
	ZN_DS_REGISTRATION_ORDER(ZN_DS_MEMBER_ENUM, ZN_DS_MEMBER_NO_PLAIN)
	// And each member and plain constant is a member of the class, as scripts see them.
#define ZN_DS_MEMBER_VALUE(m_name, m_value) static constexpr auto m_name = DisplayServerEnums::m_name;
#define ZN_DS_MEMBER_VALUES(m_name) ZN_DS_ENUM_##m_name(ZN_DS_MEMBER_VALUE)
#define ZN_DS_MEMBER_PLAIN() ZN_DS_PLAIN_CONSTANTS(ZN_DS_MEMBER_VALUE)
	ZN_DS_REGISTRATION_ORDER(ZN_DS_MEMBER_VALUES, ZN_DS_MEMBER_PLAIN)
#undef ZN_DS_MEMBER_ENUM
#undef ZN_DS_MEMBER_NO_PLAIN
#undef ZN_DS_MEMBER_VALUE
#undef ZN_DS_MEMBER_VALUES
#undef ZN_DS_MEMBER_PLAIN

	typedef DisplayServer *(*CreateFunction)(const String &p_rendering_driver, WindowMode p_mode, VSyncMode p_vsync_mode,
			uint32_t p_flags, const Vector2i *p_position, const Vector2i &p_resolution, int p_screen, int p_context,
			int64_t p_parent_window, Error &r_error);
	// Needs no server instance, so the rendering drivers of a back end can be listed before
	// anything is created.
	typedef Vector<String> (*GetRenderingDriversFunction)();

	// Capacity of the record table. Positions run from 0 to 63, but only those below
	// server_create_count hold a registered back end.
	static constexpr int MAX_SERVERS = 64;

private:
	// One registered back end. The name is a bare pointer with no destructor behind it, so the
	// text it points to must outlive the record; a string literal does.
	struct DisplayServerCreateRecord {
		const char *name;
		CreateFunction create_function;
		GetRenderingDriversFunction get_rendering_drivers_function;
	};

	// Shared by the whole process and returned by get_singleton without a check, so code that can
	// run before a server is constructed or after it is destroyed has to test for null.
	static DisplayServer *singleton;
	// Because the headless record keeps the last place, positions are not stable while
	// registration goes on. With two records headless is at index 1; after one more registration
	// it is at index 2. Look an index up by name once registration is done, and do not keep it
	// across a registration.
	static DisplayServerCreateRecord server_create_functions[MAX_SERVERS];
	// Number of leading entries in use, from 0 to MAX_SERVERS. It bounds the index taken by the
	// get_create_function_ methods and by create.
	static int server_create_count;
	// Kept apart from the colour because every colour, transparent black included, is a legitimate
	// override; no colour value could stand for "none". Both are static, so they can be set before
	// a server exists.
	static bool early_window_clear_color_override_enabled;
	// Has a meaning only while the flag above is true.
	static Color early_window_clear_color_override_color;

	// Global menus by name: creating a menu on first use happens in const queries too.
	mutable HashMap<String, RID> menu_names;
	// Indexed by TTSUtteranceEvent. Speech drivers post events from their own threads while the
	// main thread may replace a callback: the table is read and written under its lock.
	Callable utterance_callback[DisplayServerEnums::TTS_UTTERANCE_MAX];
	// Mutable so that const methods can take it too. A BinaryMutex is not recursive: a thread that
	// holds it must not lock it again, so user code must not run under it, since a callback that
	// replaced itself would then block forever.
	mutable BinaryMutex utterance_callback_lock;
	// Ids rather than pointers, so a freed object leaves no dangling pointer here. Its id does
	// stay in the list until it is unregistered, and has_additional_outputs counts ids without
	// looking at the objects, so an output must unregister before it goes away.
	LocalVector<ObjectID> additional_outputs;

	// Turns a menu name into the RID the native menu works with, keeping it in menu_names so that
	// a later call with the same name reaches the same menu. The caller passes the native menu in,
	// having already obtained it. A misspelt name is not an error here; it simply becomes another
	// menu.
	RID _get_rid_from_name(NativeMenu *p_nmenu, const String &p_menu_root) const;

protected:
	// Returned by implementations when a screen's refresh rate cannot be determined.
	float refresh_rate_fallback = -1.0f;

	static void _bind_methods();
	static void _bind_compatibility_methods();

	// Older argument lists, bound for scripts as compatibility variants.
	Error _file_dialog_show_bind_compat(const String &p_title, const String &p_current_directory, const String &p_filename, bool p_show_hidden, FileDialogMode p_mode, const Vector<String> &p_filters, const Callable &p_callback);
	// Differs from the current method only in lacking the trailing window id, so a script bound to
	// this form cannot choose a window.
	Error _file_dialog_with_options_show_bind_compat(const String &p_title, const String &p_current_directory, const String &p_root, const String &p_filename, bool p_show_hidden, FileDialogMode p_mode, const Vector<String> &p_filters, const TypedArray<Dictionary> &p_options, const Callable &p_callback);
	RID _accessibility_create_sub_text_edit_elements_bind_compat(const RID &p_parent_id, const RID &p_shaped_text, float p_min_height, int p_insert_pos);

	// A special screen value resolved to a screen index; any other value unchanged.
	int resolve_screen_index(int p_screen) const;
	// The image of a custom cursor: the resource as an Image (or a 2D texture's image), checked
	// against the cursor limits before anything is copied; a compressed image yields a decompressed
	// copy. Null after a reported error. The caller's image is never changed.
	Ref<Image> _get_cursor_image_from_resource(const Ref<Resource> &p_cursor, const Vector2 &p_hotspot);

public:
	// ---- Registry and lifecycle.
	static void register_create_function(const char *p_name, CreateFunction p_function, GetRenderingDriversFunction p_get_drivers);
	static int get_create_function_count();
	static const char *get_create_function_name(int p_index);
	// Answers through the record's own function, without constructing the server.
	static Vector<String> get_create_function_rendering_drivers(int p_index);
	// After the index, the parameters are those of CreateFunction, so they can be handed straight
	// to the chosen record. p_position is a pointer so that null can mean no requested position,
	// while a resolution is always needed. Failure is reported through r_error, which should be
	// read before the returned pointer is used.
	static DisplayServer *create(int p_index, const String &p_rendering_driver, WindowMode p_mode, VSyncMode p_vsync_mode,
			uint32_t p_flags, const Vector2i *p_position, const Vector2i &p_resolution, int p_screen, int p_context,
			int64_t p_parent_window, Error &r_error);
	static DisplayServer *get_singleton() { return singleton; }

	// The colour has a default so that switching the override off needs only the flag. A window
	// created earlier has already had its first clear, so call this before create.
	static void set_early_window_clear_color_override(bool p_enabled, Color p_color = Color(0, 0, 0, 0));
	// The result says whether an override is in force; r_color should be used only when it is
	// true.
	static bool get_early_window_clear_color_override(Color &r_color);

	// ---- Core.
	virtual String get_name() const = 0;
	virtual void set_native_icon(const String &p_filename);
	virtual void set_icon(const Ref<Image> &p_icon);
	// Optional services have base bodies, so calling one on a platform without it still compiles
	// and runs. This query is how a caller learns whether the call can have an effect.
	virtual bool has_feature(Feature p_feature) const = 0;
	virtual void process_events() = 0;
	virtual void force_process_and_drop_events();
	virtual void release_rendering_thread();
	virtual void swap_buffers();
	virtual void beep() const;
	// Called without arguments, it passes two empty Callables.
	virtual void help_set_search_callbacks(const Callable &p_search_callback = Callable(), const Callable &p_action_callback = Callable());

	// ---- Global menus by name.
	virtual void global_menu_set_popup_callbacks(const String &p_menu_root, const Callable &p_open_callback = Callable(), const Callable &p_close_callback = Callable());
	// The submenu is given by name as well, so both names go through the same name table. An index
	// of -1 names no position and means the end of the menu.
	virtual int global_menu_add_submenu_item(const String &p_menu_root, const String &p_label, const String &p_submenu, int p_index = -1);
// (A, B) gives ", A, B"; () nothing: the parameters after the menu name.
#define ZN_DS_MENU_PARAMS_OPT(...) __VA_OPT__(, ) __VA_ARGS__
// Each list entry becomes one declaration. The parameters arrive in parentheses and so serve as
// the argument list of the macro above: (int p_idx) yields "(const String &p_menu_root , int
// p_idx)", while () yields "(const String &p_menu_root )" with no stray comma. The native call and
// the neutral result are not needed for a declaration and are ignored here.
#define ZN_DS_MENU(m_result, m_name, m_constness, m_params, m_native, m_neutral) \
	virtual m_result m_name(const String &p_menu_root ZN_DS_MENU_PARAMS_OPT m_params) ZN_RS_QUALIFIER(m_constness);
#include "servers/display/display_server_global_menus.inc"
	// menu_names maps only from name to RID, so turning an item's submenu back into a name needs a
	// search by value.
	virtual String global_menu_get_item_submenu(const String &p_menu_root, int p_idx) const;
	virtual void global_menu_set_item_submenu(const String &p_menu_root, int p_idx, const String &p_submenu);
	virtual void global_menu_clear(const String &p_menu_root);
	virtual Dictionary global_menu_get_system_menu_roots() const;

	// ---- Text to speech.
	virtual bool tts_is_speaking() const;
	virtual bool tts_is_paused() const;
	virtual TypedArray<Dictionary> tts_get_voices() const;
	virtual PackedStringArray tts_get_voices_for_language(const String &p_language) const;
	// The utterance id is the value that comes back with the events as p_id. Callers that leave it
	// at 0 cannot tell their utterances apart in the callback.
	virtual void tts_speak(const String &p_text, const String &p_voice, int p_volume = 50, float p_pitch = 1.0f, float p_rate = 1.0f, int64_t p_utterance_id = 0, bool p_interrupt = false);
	virtual void tts_pause();
	virtual void tts_resume();
	virtual void tts_stop();
	// The event is the position in utterance_callback, so it must lie from 0 up to, but not
	// including, TTS_UTTERANCE_MAX. This may run while a driver thread is posting, which is why
	// the replacement has to happen under the lock.
	virtual void tts_set_utterance_callback(TTSUtteranceEvent p_event, const Callable &p_callable);
	// Called from the speech drivers' threads: queues a deferred call of the event's callback.
	virtual void tts_post_utterance_event(TTSUtteranceEvent p_event, int64_t p_id, int p_pos = 0);

	// ---- System appearance and keyboard connection.
	virtual bool is_dark_mode_supported() const;
	virtual bool is_dark_mode() const;
	virtual Color get_accent_color() const;
	virtual Color get_base_color() const;
	virtual void set_system_theme_change_callback(const Callable &p_callable);
	virtual void set_hardware_keyboard_connection_change_callback(const Callable &p_callable);

	// ---- Mouse and cursor.
	virtual void mouse_set_mode(MouseMode p_mode);
	virtual MouseMode mouse_get_mode() const;
	virtual void mouse_set_mode_override(MouseMode p_mode);
	virtual MouseMode mouse_get_mode_override() const;
	// The override is a second mode with its own switch. Enabling it puts that mode in force
	// without losing the one given to mouse_set_mode, which applies again once the override is
	// disabled.
	virtual void mouse_set_mode_override_enabled(bool p_override_enabled);
	virtual bool mouse_is_mode_override_enabled() const;
	virtual void warp_mouse(const Vector2i &p_position);
	virtual Point2i mouse_get_position() const;
	virtual BitField<MouseButtonMask> mouse_get_button_state() const;
	virtual void cursor_set_shape(CursorShape p_shape);
	virtual CursorShape cursor_get_shape() const;
	// Takes a Resource because both an Image and a 2D texture are accepted;
	// _get_cursor_image_from_resource reduces them to an image and returns null for one that
	// cannot be used, which an implementation has to handle.
	virtual void cursor_set_custom_image(const Ref<Resource> &p_cursor, CursorShape p_shape = CURSOR_ARROW, const Vector2 &p_hotspot = Vector2());

	// ---- Text input, keyboard and tablet.
	virtual Point2i ime_get_selection() const;
	virtual String ime_get_text() const;
	// For the last three parameters -1 means not given: no length limit and no chosen cursor
	// position.
	virtual void virtual_keyboard_show(const String &p_existing_text, const Rect2 &p_screen_rect = Rect2(), VirtualKeyboardType p_type = KEYBOARD_TYPE_DEFAULT, int p_max_length = -1, int p_cursor_start = -1, int p_cursor_end = -1);
	virtual void virtual_keyboard_hide();
	virtual int virtual_keyboard_get_height() const;
	virtual bool has_hardware_keyboard() const;
	virtual int keyboard_get_layout_count() const;
	virtual int keyboard_get_current_layout() const;
	// Layout indexes run from 0 to keyboard_get_layout_count() - 1, here and in the two name
	// queries below.
	virtual void keyboard_set_current_layout(int p_index);
	virtual String keyboard_get_layout_language(int p_index) const;
	virtual String keyboard_get_layout_name(int p_index) const;
	// A physical key is named by its place on a US keyboard, and the active layout decides the
	// result. With a French AZERTY layout, the key in the Q position gives A.
	virtual Key keyboard_get_keycode_from_physical(Key p_keycode) const;
	virtual Key keyboard_get_label_from_physical(Key p_keycode) const;
	virtual int tablet_get_driver_count() const;
	virtual String tablet_get_driver_name(int p_driver) const;
	virtual String tablet_get_current_driver() const;
	virtual void tablet_set_current_driver(const String &p_driver);

	// ---- Clipboard.
	virtual void clipboard_set(const String &p_text);
	virtual String clipboard_get() const;
	virtual Ref<Image> clipboard_get_image() const;
	virtual bool clipboard_has() const;
	virtual bool clipboard_has_image() const;
	// The primary selection is a second buffer, known from X11 and Wayland, where selecting text
	// fills it and a middle click pastes it. It is independent of clipboard_set, so writing one
	// must not disturb the other.
	virtual void clipboard_set_primary(const String &p_text);
	virtual String clipboard_get_primary() const;

	// ---- Screens.
	virtual TypedArray<Rect2> get_display_cutouts() const;
	virtual Rect2i get_display_safe_area() const;
	virtual int get_screen_count() const = 0;
	virtual int get_primary_screen() const = 0;
	virtual int get_keyboard_focus_screen() const;
	virtual int get_screen_from_rect(const Rect2 &p_rect) const;
	// The default is a special value and not an index. An implementation has to pass it through
	// resolve_screen_index before using it to look up a screen; the same holds for the other
	// methods with this default.
	virtual Point2i screen_get_position(int p_screen = SCREEN_OF_MAIN_WINDOW) const = 0;
	virtual Size2i screen_get_size(int p_screen = SCREEN_OF_MAIN_WINDOW) const = 0;
	virtual Rect2i screen_get_usable_rect(int p_screen = SCREEN_OF_MAIN_WINDOW) const = 0;
	virtual int screen_get_dpi(int p_screen = SCREEN_OF_MAIN_WINDOW) const = 0;
	virtual float screen_get_scale(int p_screen = SCREEN_OF_MAIN_WINDOW) const;
	virtual float screen_get_max_scale() const;
	// May be negative: refresh_rate_fallback is -1 when the rate is unknown. Check the sign before
	// deriving a frame time, since 1 / -1 would give a duration of minus one second.
	virtual float screen_get_refresh_rate(int p_screen = SCREEN_OF_MAIN_WINDOW) const = 0;
	virtual Color screen_get_pixel(const Point2i &p_position) const;
	virtual Ref<Image> screen_get_image(int p_screen = SCREEN_OF_MAIN_WINDOW) const;
	virtual Ref<Image> screen_get_image_rect(const Rect2i &p_rect) const;
	virtual bool is_touchscreen_available() const;
	virtual void screen_set_orientation(ScreenOrientation p_orientation, int p_screen = SCREEN_OF_MAIN_WINDOW);
	virtual ScreenOrientation screen_get_orientation(int p_screen = SCREEN_OF_MAIN_WINDOW) const;
	virtual void screen_set_keep_on(bool p_enable);
	virtual bool screen_is_kept_on() const;

	// ---- Windows: list, sub-windows, popups, handles, callbacks.
	virtual Vector<int32_t> get_window_list() const = 0;
	// Returns the id by which the later window calls address the new window. INVALID_WINDOW_ID as
	// the parent means that it is transient for no other window.
	virtual int32_t create_sub_window(WindowMode p_mode, VSyncMode p_vsync_mode, uint32_t p_flags, const Rect2i &p_rect = Rect2i(), bool p_exclusive = false, int32_t p_transient_parent = INVALID_WINDOW_ID);
	// A step separate from creation, which leaves room to attach the instance id and the callbacks
	// first, so that early events find a receiver.
	virtual void show_window(int32_t p_id);
	virtual void delete_sub_window(int32_t p_id);
	virtual int32_t window_get_active_popup() const;
	virtual void window_set_popup_safe_rect(int32_t p_window, const Rect2i &p_rect);
	virtual Rect2i window_get_popup_safe_rect(int32_t p_window) const;
	// A 64-bit integer is wide enough for a pointer and can be passed to scripts. What it has to
	// be cast back to depends on p_handle_type.
	virtual int64_t window_get_native_handle(HandleType p_handle_type, int32_t p_window = MAIN_WINDOW_ID) const;
	virtual int32_t get_window_at_screen_position(const Point2i &p_position) const = 0;
	// The owner is recorded by id and not by pointer, so a lookup after the owner has been freed
	// can fail cleanly.
	virtual void window_attach_instance_id(ObjectID p_instance, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual ObjectID window_get_attached_instance_id(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual void window_set_rect_changed_callback(const Callable &p_callable, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual void window_set_window_event_callback(const Callable &p_callable, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual void window_set_input_event_callback(const Callable &p_callable, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual void window_set_input_text_callback(const Callable &p_callable, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual void window_set_drop_files_callback(const Callable &p_callable, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual void window_set_title(const String &p_title, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual Size2i window_get_title_size(const String &p_title, int32_t p_window = MAIN_WINDOW_ID) const;
	virtual void window_set_mouse_passthrough(const Vector<Vector2> &p_region, int32_t p_window = MAIN_WINDOW_ID);

	// ---- Windows: placement, size, mode.
	virtual int window_get_current_screen(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual void window_set_current_screen(int p_screen, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual Point2i window_get_position(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	// Measures from the outer frame, whereas window_get_position leaves the frame out. For
	// example, with a border 8 pixels wide and a title bar 30 high, a window at (108, 130) has its
	// decorated position at (100, 100).
	virtual Point2i window_get_position_with_decorations(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual void window_set_position(const Point2i &p_position, int32_t p_window = MAIN_WINDOW_ID) = 0;
	// Both ids are required here, since a default of the main window would make it easy to link
	// the wrong pair.
	virtual void window_set_transient(int32_t p_window, int32_t p_parent) = 0;
	virtual void window_set_exclusive(int32_t p_window, bool p_exclusive);
	virtual void window_set_max_size(const Size2i p_size, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual Size2i window_get_max_size(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual void window_set_min_size(const Size2i p_size, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual Size2i window_get_min_size(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual void window_set_size(const Size2i p_size, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual Size2i window_get_size(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual Size2i window_get_size_with_decorations(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual float window_get_scale(int32_t p_window = MAIN_WINDOW_ID) const;
	virtual void window_set_mode(WindowMode p_mode, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual WindowMode window_get_mode(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual void window_set_vsync_mode(VSyncMode p_vsync_mode, int32_t p_window = MAIN_WINDOW_ID);
	virtual VSyncMode window_get_vsync_mode(int32_t p_window = MAIN_WINDOW_ID) const;

	// ---- Windows: high dynamic range output and icon.
	virtual bool window_is_hdr_output_supported(int32_t p_window = MAIN_WINDOW_ID) const;
	// A request, not a switch. Supported, requested and enabled are three separate answers, and a
	// window may have requested the output without having it enabled, so rendering should follow
	// window_is_hdr_output_enabled.
	virtual void window_request_hdr_output(const bool p_enable, int32_t p_window = MAIN_WINDOW_ID);
	virtual bool window_is_hdr_output_requested(int32_t p_window = MAIN_WINDOW_ID) const;
	virtual bool window_is_hdr_output_enabled(int32_t p_window = MAIN_WINDOW_ID) const;
	virtual void window_set_hdr_output_reference_luminance(const float p_reference_luminance, int32_t p_window = MAIN_WINDOW_ID);
	virtual float window_get_hdr_output_reference_luminance(int32_t p_window = MAIN_WINDOW_ID) const;
	// The value in effect, which can differ from the one that was set; the maximum luminance below
	// has the same pair of getters.
	virtual float window_get_hdr_output_current_reference_luminance(int32_t p_window = MAIN_WINDOW_ID) const;
	virtual void window_set_hdr_output_max_luminance(const float p_max_luminance, int32_t p_window = MAIN_WINDOW_ID);
	virtual float window_get_hdr_output_max_luminance(int32_t p_window = MAIN_WINDOW_ID) const;
	virtual float window_get_hdr_output_current_max_luminance(int32_t p_window = MAIN_WINDOW_ID) const;
	virtual void window_set_icon(const Ref<Image> &p_icon, int32_t p_window = MAIN_WINDOW_ID);
	virtual float window_get_output_max_linear_value(int32_t p_window = MAIN_WINDOW_ID) const;

	// ---- Windows: flags, focus, decorations, drawing, text input, dragging.
	virtual bool window_is_maximize_allowed(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	// Takes a single flag, while create and create_sub_window take several combined in one
	// integer, so the two kinds of value are not interchangeable.
	virtual void window_set_flag(WindowFlags p_flag, bool p_enabled, int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual bool window_get_flag(WindowFlags p_flag, int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual void window_request_attention(int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual void window_set_taskbar_progress_value(float p_value, int32_t p_window = MAIN_WINDOW_ID);
	virtual void window_set_taskbar_progress_state(ProgressState p_state, int32_t p_window = MAIN_WINDOW_ID);
	virtual void window_move_to_foreground(int32_t p_window = MAIN_WINDOW_ID) = 0;
	virtual bool window_is_focused(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	virtual int32_t get_focused_window() const;
	virtual void window_set_window_buttons_offset(const Vector2i &p_offset, int32_t p_window = MAIN_WINDOW_ID);
	virtual Vector3i window_get_safe_title_margins(int32_t p_window = MAIN_WINDOW_ID) const;
	virtual bool window_can_draw(int32_t p_window = MAIN_WINDOW_ID) const = 0;
	// Lets the caller skip a frame nobody would see. Additional outputs have no window and are not
	// covered by this answer, so has_additional_outputs has to be asked as well.
	virtual bool can_any_window_draw() const = 0;
	virtual void window_set_ime_active(const bool p_active, int32_t p_window = MAIN_WINDOW_ID);
	virtual void window_set_ime_position(const Point2i &p_pos, int32_t p_window = MAIN_WINDOW_ID);
	virtual bool window_maximize_on_title_dbl_click() const;
	virtual bool window_minimize_on_title_dbl_click() const;
	virtual void window_start_drag(int32_t p_window = MAIN_WINDOW_ID);
	// Unlike its neighbours it takes no window id, so a colour cannot be chosen for one window
	// through it.
	virtual void window_set_color(const Color &p_color);
	virtual void window_start_resize(WindowResizeEdge p_edge, int32_t p_window = MAIN_WINDOW_ID);
	virtual void gl_window_make_current(int32_t p_window_id);
	virtual bool is_window_transparency_available() const;
	virtual void enable_for_stealing_focus(int64_t p_pid);

	// ---- Embedded processes, dialogs, pickers, status indicators, picture-in-picture.
	virtual Error embed_process(int32_t p_window, int64_t p_pid, const Rect2i &p_rect, bool p_visible, bool p_grab_focus);
	// Only asks: the process may still be running when this returns. Ending the embedding itself
	// is the separate call below.
	virtual Error request_close_embedded_process(int64_t p_pid);
	virtual Error remove_embedded_process(int64_t p_pid);
	virtual int64_t get_focused_process_id();
	virtual bool get_swap_cancel_ok();
	// The returned Error concerns showing the dialog; the user's choice arrives through the
	// callback. The text and file dialogs below work in the same way.
	virtual Error dialog_show(String p_title, String p_description, Vector<String> p_buttons, const Callable &p_callback);
	virtual Error dialog_input_text(String p_title, String p_description, String p_partial, const Callable &p_callback);
	virtual Error file_dialog_show(const String &p_title, const String &p_current_directory, const String &p_filename, bool p_show_hidden, FileDialogMode p_mode, const Vector<String> &p_filters, const Callable &p_callback, int32_t p_window_id = MAIN_WINDOW_ID);
	virtual Error file_dialog_with_options_show(const String &p_title, const String &p_current_directory, const String &p_root, const String &p_filename, bool p_show_hidden, FileDialogMode p_mode, const Vector<String> &p_filters, const TypedArray<Dictionary> &p_options, const Callable &p_callback, int32_t p_window_id = MAIN_WINDOW_ID);
	virtual void show_emoji_and_symbol_picker() const;
	// The result tells whether a picker could be opened, not which colour was chosen; that comes
	// through the callback.
	virtual bool color_picker(const Callable &p_callback);
	// The returned id is what the status_indicator_ methods expect, until delete_status_indicator
	// is called with it.
	virtual int32_t create_status_indicator(const Ref<Texture2D> &p_icon, const String &p_tooltip, const Callable &p_callback);
	virtual void status_indicator_set_icon(int32_t p_id, const Ref<Texture2D> &p_icon);
	virtual void status_indicator_set_tooltip(int32_t p_id, const String &p_tooltip);
	// Takes a menu RID directly, unlike the global menu methods, which take names.
	virtual void status_indicator_set_menu(int32_t p_id, const RID &p_menu_rid);
	virtual void status_indicator_set_callback(int32_t p_id, const Callable &p_callback);
	virtual Rect2 status_indicator_get_rect(int32_t p_id) const;
	virtual void delete_status_indicator(int32_t p_id);
	virtual bool is_in_pip_mode(int32_t p_window = MAIN_WINDOW_ID);
	virtual void pip_mode_enter(int32_t p_window = MAIN_WINDOW_ID);
	// Two integers keep the ratio exact, as with 16 and 9. The denominator must not be zero.
	virtual void pip_mode_set_aspect_ratio(int p_numerator, int p_denominator, int32_t p_window = MAIN_WINDOW_ID);
	virtual void pip_mode_set_auto_enter_on_background(bool p_auto_enter_on_background, int32_t p_window = MAIN_WINDOW_ID);

	// ---- Accessibility: preference queries (-1 unknown, 0 no, 1 yes), then the operations that
	// reach the accessibility server, or answer neutrally when none exists.
	virtual int accessibility_should_increase_contrast() const;
	// The results are int because of the unknown state. Since -1 converts to true, a bare
	// condition would treat unknown as yes; compare with 1 instead.
	virtual int accessibility_should_reduce_animation() const;
	virtual int accessibility_should_reduce_transparency() const;
	virtual int accessibility_screen_reader_active() const;
// Declares one forwarded operation with the accessibility_ prefix, taking the parameters out of
// their parentheses. An entry named foo with (const RID &p_id) becomes accessibility_foo(const RID
// &p_id).
#define ZN_AS_FORWARD_YES(m_result, m_name, m_constness, m_params) \
	virtual m_result accessibility_##m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
// Entries with this tag produce no declaration here; one that is still wanted in this class has to
// be written by hand.
#define ZN_AS_FORWARD_NO(m_result, m_name, m_constness, m_params)
// Also declares nothing, but it must exist because the tag is pasted into a macro name.
#define ZN_AS_FORWARD_BASE(m_result, m_name, m_constness, m_params)
// Picks the macro by pasting the entry's first field onto ZN_AS_FORWARD_, so YES selects
// ZN_AS_FORWARD_YES. A new tag in the list needs a macro of its own here, or the class no longer
// compiles. The neutral result matters only to definitions and is dropped.
#define ZN_AS_OP(m_forward, m_result, m_name, m_constness, m_params, m_neutral) ZN_AS_FORWARD_##m_forward(m_result, m_name, m_constness, m_params)
#include "servers/display/accessibility_operations.inc"
#undef ZN_AS_FORWARD_YES
#undef ZN_AS_FORWARD_NO
#undef ZN_AS_FORWARD_BASE
	// The update is handed over as a Callable so that the work of building it can be skipped when
	// accessibility is not active.
	virtual void _accessibility_update_if_active(const Callable &p_callable);
	// The accessibility server's operation takes the decoration colour too: opaque black.
	virtual void accessibility_update_set_text_decorations(const RID &p_id, bool p_underline, bool p_strikethrough, bool p_overline);

	// ---- Additional outputs: objects that render without a window and keep frames coming.
	void register_additional_output(Object *p_output);
	void unregister_additional_output(Object *p_output);
	bool has_additional_outputs() const { return !additional_outputs.is_empty(); }

	// Runs as the base part of an implementation, before the derived constructor. Virtual calls
	// made from here reach the versions of this class, so platform setup belongs in the derived
	// constructor.
	DisplayServer();
	// Runs after the derived destructor, when the platform's own members are already gone, so
	// nothing here may depend on an overridden method.
	~DisplayServer() override;
};
