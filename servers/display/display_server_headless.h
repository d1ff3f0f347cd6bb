// DisplayServerHeadless: the display server without windows, screens or native user interface,
// for dedicated servers and automated runs. Queries answer fixed neutral values, commands do
// nothing, nothing reports an error; the dummy renderer draws nothing. Input still flows: every
// process_events flushes the buffered events into the one input-event callable.
#pragma once

#include "servers/display/display_server.h"

// A declaration is enough here, since the header only names Ref<InputEvent> in a parameter taken
// by reference.
class InputEvent;

// Input has to exist before the server is built: the constructor installs the dispatch function
// only if it finds Input, and no later call makes up for it.
class DisplayServerHeadless : public DisplayServer {
	ZCLASS(DisplayServerHeadless, DisplayServer);

	// Owned by this object: created in the constructor and deleted in the destructor.
	NativeMenu *native_menu = nullptr;
	// One slot for all windows, so the last callable set wins. While it is not valid, dispatched
	// events are dropped.
	Callable input_event_callback;

	// Static because Input is handed a bare function with no object; it finds its server through
	// the singleton at each event. The event is wrapped in a Variant and passed as the single
	// argument, and the callable's result is not used.
	static void _dispatch_input_events(const Ref<InputEvent> &p_event);

public:
	// The record of the registry: one rendering driver, "dummy".
	static Vector<String> get_rendering_drivers_func();
	// Ignores the driver, mode, position and the rest of the request and sets r_error to OK. The
	// dummy renderer is made current before the server object is allocated.
	static DisplayServer *create_func(const String &p_rendering_driver, WindowMode p_mode, VSyncMode p_vsync_mode,
			uint32_t p_flags, const Vector2i *p_position, const Vector2i &p_resolution, int p_screen, int p_context,
			int64_t p_parent_window, Error &r_error);

	// ---- Operations with behaviour of their own.
	String get_name() const override { return "headless"; }
	// False for every feature, so code that asks before using a native service takes its other
	// path.
	bool has_feature(Feature) const override { return false; }
	// Must still be called regularly although there are no windows, as it is what flushes Input's
	// buffer. Without Input it does nothing.
	void process_events() override;
	// The window id is ignored: a callable set for any window replaces the previous one, and an
	// empty one stops delivery.
	void window_set_input_event_callback(const Callable &p_callable, int32_t p_window = MAIN_WINDOW_ID) override;
	// The callback is neither kept nor called, so a caller must read the returned error instead of
	// waiting for an answer.
	Error dialog_show(String, String, Vector<String>, const Callable &) override { return ERR_UNAVAILABLE; }
	Error dialog_input_text(String, String, String, const Callable &) override { return ERR_UNAVAILABLE; }
	Error file_dialog_show(const String &, const String &, const String &, bool, FileDialogMode, const Vector<String> &, const Callable &, int32_t = MAIN_WINDOW_ID) override { return ERR_UNAVAILABLE; }
	Error file_dialog_with_options_show(const String &, const String &, const String &, const String &, bool, FileDialogMode, const Vector<String> &, const TypedArray<Dictionary> &, const Callable &, int32_t = MAIN_WINDOW_ID) override { return ERR_UNAVAILABLE; }
	// No window is made: each call gives the main window's id, 0. Ids are therefore not unique,
	// and passing one to delete_sub_window changes nothing.
	int32_t create_sub_window(WindowMode, VSyncMode, uint32_t, const Rect2i & = Rect2i(), bool = false, int32_t = INVALID_WINDOW_ID) override { return MAIN_WINDOW_ID; }
	int32_t create_status_indicator(const Ref<Texture2D> &, const String &, const Callable &) override { return INVALID_INDICATOR_ID; }

	// ---- Queries with fixed answers.
	bool window_can_draw(int32_t = MAIN_WINDOW_ID) const override { return false; }
	bool can_any_window_draw() const override { return false; }
	// Focus is reported even though the window counts as minimized and cannot draw, so code that
	// waits for focus goes on running.
	bool window_is_focused(int32_t = MAIN_WINDOW_ID) const override { return true; }
	WindowMode window_get_mode(int32_t = MAIN_WINDOW_ID) const override { return WINDOW_MODE_MINIMIZED; }
	VSyncMode window_get_vsync_mode(int32_t = MAIN_WINDOW_ID) const override { return VSYNC_ENABLED; }
	bool window_get_flag(WindowFlags, int32_t = MAIN_WINDOW_ID) const override { return false; }
	bool window_is_maximize_allowed(int32_t = MAIN_WINDOW_ID) const override { return false; }
	Point2i window_get_position(int32_t = MAIN_WINDOW_ID) const override { return Point2i(); }
	Point2i window_get_position_with_decorations(int32_t = MAIN_WINDOW_ID) const override { return Point2i(); }
	Size2i window_get_size(int32_t = MAIN_WINDOW_ID) const override { return Size2i(); }
	Size2i window_get_size_with_decorations(int32_t = MAIN_WINDOW_ID) const override { return Size2i(); }
	Size2i window_get_min_size(int32_t = MAIN_WINDOW_ID) const override { return Size2i(); }
	Size2i window_get_max_size(int32_t = MAIN_WINDOW_ID) const override { return Size2i(); }
	// INVALID_SCREEN and SCREEN_OF_MAIN_WINDOW are both -1, so handing this result to a screen
	// query asks for the main window's screen, which here gives the same neutral answer.
	int window_get_current_screen(int32_t = MAIN_WINDOW_ID) const override { return INVALID_SCREEN; }
	int64_t window_get_native_handle(HandleType, int32_t = MAIN_WINDOW_ID) const override { return 0; }
	ObjectID window_get_attached_instance_id(int32_t = MAIN_WINDOW_ID) const override { return ObjectID(); }
	// Empty, although the other queries accept MAIN_WINDOW_ID: a loop over the list does no work.
	Vector<int32_t> get_window_list() const override { return Vector<int32_t>(); }
	int32_t get_window_at_screen_position(const Point2i &) const override { return MAIN_WINDOW_ID; }
	// With a count of 0, the primary screen index 0 is not a valid index below the count; a loop
	// over screens runs zero times.
	int get_screen_count() const override { return 0; }
	int get_primary_screen() const override { return 0; }
	Point2i screen_get_position(int = SCREEN_OF_MAIN_WINDOW) const override { return Point2i(); }
	// The size is zero in both directions, so a caller that divides by it, for an aspect ratio
	// say, has to check first.
	Size2i screen_get_size(int = SCREEN_OF_MAIN_WINDOW) const override { return Size2i(); }
	Rect2i screen_get_usable_rect(int = SCREEN_OF_MAIN_WINDOW) const override { return Rect2i(); }
	// Unlike the sizes, density and scale are not zero, so factors worked out from them do not
	// collapse to zero.
	int screen_get_dpi(int = SCREEN_OF_MAIN_WINDOW) const override { return 96; }
	float screen_get_max_scale() const override { return 1.0f; }
	// Gives the inherited fallback whatever the screen index.
	float screen_get_refresh_rate(int = SCREEN_OF_MAIN_WINDOW) const override { return refresh_rate_fallback; }
	Point2i mouse_get_position() const override { return Point2i(); }
	bool tts_is_speaking() const override { return false; }
	bool tts_is_paused() const override { return false; }
	TypedArray<Dictionary> tts_get_voices() const override { return TypedArray<Dictionary>(); }

	// ---- Commands that do nothing and print nothing.
	void set_native_icon(const String &) override {}
	void set_icon(const Ref<Image> &) override {}
	void release_rendering_thread() override {}
	void swap_buffers() override {}
	void help_set_search_callbacks(const Callable & = Callable(), const Callable & = Callable()) override {}
	// Nothing is queued, so tts_is_speaking is still false right after this call.
	void tts_speak(const String &, const String &, int = 50, float = 1.0f, float = 1.0f, int64_t = 0, bool = false) override {}
	void tts_pause() override {}
	void tts_resume() override {}
	void tts_stop() override {}
	void mouse_set_mode(MouseMode) override {}
	void mouse_set_mode_override(MouseMode) override {}
	void mouse_set_mode_override_enabled(bool) override {}
	void cursor_set_shape(CursorShape) override {}
	void cursor_set_custom_image(const Ref<Resource> &, CursorShape = CURSOR_ARROW, const Vector2 & = Vector2()) override {}
	void virtual_keyboard_show(const String &, const Rect2 & = Rect2(), VirtualKeyboardType = KEYBOARD_TYPE_DEFAULT, int = -1, int = -1, int = -1) override {}
	void virtual_keyboard_hide() override {}
	void clipboard_set(const String &) override {}
	void clipboard_set_primary(const String &) override {}
	void screen_set_orientation(ScreenOrientation, int = SCREEN_OF_MAIN_WINDOW) override {}
	void screen_set_keep_on(bool) override {}
	void show_window(int32_t) override {}
	void delete_sub_window(int32_t) override {}
	// The id is not stored: window_get_attached_instance_id goes on returning an empty ObjectID.
	void window_attach_instance_id(ObjectID, int32_t = MAIN_WINDOW_ID) override {}
	// Here and in the three setters below the callable is dropped, unlike the input-event one, so
	// this class never calls it.
	void window_set_rect_changed_callback(const Callable &, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_window_event_callback(const Callable &, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_input_text_callback(const Callable &, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_drop_files_callback(const Callable &, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_title(const String &, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_mouse_passthrough(const Vector<Vector2> &, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_current_screen(int, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_position(const Point2i &, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_transient(int32_t, int32_t) override {}
	void window_set_max_size(const Size2i, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_min_size(const Size2i, int32_t = MAIN_WINDOW_ID) override {}
	// Setters do not feed the getters: after a size of 640 by 480, window_get_size still returns
	// Size2i(). The same holds for mode, position and flags.
	void window_set_size(const Size2i, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_mode(WindowMode, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_vsync_mode(VSyncMode, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_flag(WindowFlags, bool, int32_t = MAIN_WINDOW_ID) override {}
	void window_request_attention(int32_t = MAIN_WINDOW_ID) override {}
	void window_move_to_foreground(int32_t = MAIN_WINDOW_ID) override {}
	void window_set_ime_active(const bool, int32_t = MAIN_WINDOW_ID) override {}
	void window_set_ime_position(const Point2i &, int32_t = MAIN_WINDOW_ID) override {}
	void status_indicator_set_icon(int32_t, const Ref<Texture2D> &) override {}
	void status_indicator_set_tooltip(int32_t, const String &) override {}
	void status_indicator_set_callback(int32_t, const Callable &) override {}
	void delete_status_indicator(int32_t) override {}

	DisplayServerHeadless();
	// Clears Input's dispatch function without checking whose it is, so an old server must be
	// destroyed before a new one is created, or the new one loses its events.
	~DisplayServerHeadless() override;
};
