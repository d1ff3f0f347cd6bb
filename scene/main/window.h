// Window: a viewport shown as a native window of the display server or embedded in an ancestor
// viewport. It keeps its mode, flags, size, position and content scale in step with the display
// server, turns window events into notifications and signals, routes the window's input into its
// viewport, and takes part in the accessibility tree. The root of every scene tree is a Window on
// the display server's main window.
#pragma once

#include "core/math/vector2i.h"
#include "scene/main/viewport.h"

// Holds a window's requested state in private fields, which simple inline getters return directly,
// while most setters are defined out of line because they do more than store. One object serves
// both forms of window: window_id identifies a native one, and embedder points to the viewport
// that hosts an embedded one. Events and input enter through _handle_window_event() and the
// _window_* methods. Windows are linked to each other by raw pointers (transient parent and
// children, exclusive child), and the static focused_window is shared by all instances, so a
// change to one window can affect others.
class Window : public Viewport {
	ZCLASS(Window, Viewport);

public:
	// The enumerators number themselves from 0 to 4, and the mode property exposes them to scripts
	// as plain integers. Reordering them would change the meaning of numbers already stored or
	// used elsewhere.
	enum Mode : int {
		MODE_WINDOWED,
		MODE_MINIMIZED,
		MODE_MAXIMIZED,
		MODE_FULLSCREEN,
		MODE_EXCLUSIVE_FULLSCREEN,
	};
	// Each value is also an index into flags[] and into the table of property names in
	// _bind_methods(). A new flag therefore goes just before FLAG_MAX, with its property name
	// added at the same place in that table.
	enum Flags : int {
		FLAG_RESIZE_DISABLED,
		FLAG_BORDERLESS,
		FLAG_ALWAYS_ON_TOP,
		FLAG_TRANSPARENT,
		FLAG_NO_FOCUS,
		FLAG_POPUP,
		FLAG_EXTEND_TO_TITLE,
		FLAG_MOUSE_PASSTHROUGH,
		FLAG_SHARP_CORNERS,
		FLAG_EXCLUDE_FROM_CAPTURE,
		FLAG_POPUP_WM_HINT,
		FLAG_MINIMIZE_DISABLED,
		FLAG_MAXIMIZE_DISABLED,
		// Not a flag but their count, 13 at present. It sizes flags[], so passing it as an index
		// would read one past the end.
		FLAG_MAX,
	};
	enum WindowInitialPosition : int {
		WINDOW_INITIAL_POSITION_ABSOLUTE,
		WINDOW_INITIAL_POSITION_CENTER_PRIMARY_SCREEN,
		WINDOW_INITIAL_POSITION_CENTER_MAIN_WINDOW_SCREEN,
		WINDOW_INITIAL_POSITION_CENTER_OTHER_SCREEN,
		WINDOW_INITIAL_POSITION_CENTER_SCREEN_WITH_MOUSE_FOCUS,
		WINDOW_INITIAL_POSITION_CENTER_SCREEN_WITH_KEYBOARD_FOCUS,
	};
	enum ContentScaleMode : int {
		CONTENT_SCALE_MODE_DISABLED,
		CONTENT_SCALE_MODE_CANVAS_ITEMS,
		CONTENT_SCALE_MODE_VIEWPORT,
	};
	enum ContentScaleAspect : int {
		CONTENT_SCALE_ASPECT_IGNORE,
		CONTENT_SCALE_ASPECT_KEEP,
		CONTENT_SCALE_ASPECT_KEEP_WIDTH,
		CONTENT_SCALE_ASPECT_KEEP_HEIGHT,
		CONTENT_SCALE_ASPECT_EXPAND,
	};
	enum ContentScaleStretch : int {
		CONTENT_SCALE_STRETCH_FRACTIONAL,
		CONTENT_SCALE_STRETCH_INTEGER,
	};
	enum LayoutDirection : int {
		LAYOUT_DIRECTION_INHERITED,
		LAYOUT_DIRECTION_APPLICATION_LOCALE,
		LAYOUT_DIRECTION_LTR,
		LAYOUT_DIRECTION_RTL,
		LAYOUT_DIRECTION_SYSTEM_LOCALE,
		// Evaluates to 5, the number of distinct directions before it. It has to stay ahead of the
		// alias below, because an enumerator placed after the alias would continue counting from
		// the alias's value.
		LAYOUT_DIRECTION_MAX,
		// A second name for value 1, so a switch cannot have a case for both names. An enumerator
		// added after it without a value would get 2 and collide with LAYOUT_DIRECTION_LTR.
		LAYOUT_DIRECTION_LOCALE = LAYOUT_DIRECTION_APPLICATION_LOCALE,
	};
	enum {
		// These numbers are explicit because they travel as a plain int through
		// _notification(int), where they share one number space with the notifications of the base
		// classes. A new one must not reuse a number taken there.
		NOTIFICATION_VISIBILITY_CHANGED = 30,
		NOTIFICATION_THEME_CHANGED = 32,
		NOTIFICATION_LAYOUT_DIRECTION_CHANGED = 49,
	};

	// What the content-scale step hands on for one window size (not stored in the window).
	struct ContentScale {
		Size2i final_size;
		Size2 size_2d_override;
		Rect2i attach_rect;
		Transform2D stretch_transform;
		// The factor in force: integer stretch floors it (at least 1).
		float factor = 1.0f;
	};

private:
	// Holds -1 until an id is assigned. _get_native_window_id() returns the field unfiltered, so
	// its callers must be ready for -1.
	int32_t window_id = -1;
	bool initialized = false;
	String title;
	// Kept apart from title so that get_title() returns exactly what was set, whatever text is
	// shown. The accessibility name falls back to this one, not to title.
	String displayed_title;
	int current_screen = 0;
	Point2i position;
	Size2i size = Size2i(100, 100);
	Size2i min_size;
	Size2i max_size;
	Vector<Vector2> mouse_passthrough_polygon;
	Mode mode = MODE_WINDOWED;
	// The empty braces set every element to false, so a new window starts with all flags off.
	bool flags[FLAG_MAX] = {};
	// Starts true, so a window counts as visible from construction unless it is hidden.
	// is_visible() reports just this field; whether the window can be drawn is a separate
	// question, answered by can_draw().
	bool visible = true;
	bool focused = false;
	WindowInitialPosition initial_position = WINDOW_INITIAL_POSITION_ABSOLUTE;
	bool force_native = false;
	bool hdr_output_requested = false;
	bool transient = false;
	bool transient_to_focused = false;
	bool exclusive = false;
	bool wrap_controls = false;
	bool child_controls_update_pending = false;
	bool embedded_update_pending = false;
	bool keep_in_embedder = false;
	bool unparent_when_invisible = false;
	bool keep_title_visible = false;
	LayoutDirection layout_direction = LAYOUT_DIRECTION_INHERITED;
	Size2i content_scale_size;
	ContentScaleMode content_scale_mode = CONTENT_SCALE_MODE_DISABLED;
	ContentScaleAspect content_scale_aspect = CONTENT_SCALE_ASPECT_IGNORE;
	ContentScaleStretch content_scale_stretch = CONTENT_SCALE_STRETCH_FRACTIONAL;
	float content_scale_factor = 1.0f;
	RID accessibility_title_element;
	RID accessibility_announcement_element;
	String accessibility_announcement;
	String accessibility_name;
	String accessibility_description;
	// Kept beside max_size so that the requested limit survives unchanged: get_max_size() returns
	// the request, _get_effective_max_size() this value. Code that changes what the limit depends
	// on has to refresh it.
	Size2i effective_max_size;
	Rect2i nonclient_area;
	// This pointer, exclusive_child and the entries of transient_children do not own their
	// windows, and they do not turn null when a window is freed. Both ends of a link must be
	// undone before either window goes away, or the other keeps a dangling pointer.
	Window *transient_parent = nullptr;
	Window *exclusive_child = nullptr;
	HashSet<Window *> transient_children;
	// A stored pointer, returned by _get_embedder(). is_embedded() does not read it but searches
	// again through _find_embedder(), so the two answers come from different sources.
	Viewport *embedder = nullptr;
	Transform2D content_stretch_transform;
	bool mouse_inside = false;
	// The embedded window that has the focus inside this one (kept by the embedding GUI).
	ObjectID focused_embedded_window;

	// One pointer for the whole process, not one per window. It does not own the window, so it
	// must not outlive the window it points to.
	static Window *focused_window;

	// ---- Native window lifecycle (window.cpp).
	void _make_window();
	void _clear_window();
	void _update_from_window();
	void _install_window_callbacks();
	void _attach_transient_parent();
	void _detach_transient_parent();
	void _set_transient_exclusive_child(bool p_clear);
	void _refresh_displayed_title();
	void _apply_hdr_to_viewport();
	void _update_theme_item_cache();
	void _deferred_embedded_update();
	void _enter_tree();
	void _exit_tree();

	// ---- Sizing (window_size.cpp).
	Size2i _get_size_limit() const;
	void _refresh_effective_max_size();
	void _deferred_child_controls_update();

	// ---- Events and accessibility (window_events.cpp).
	void _notify_window_tree(Node *p_node, int p_what);
	void _accessibility_activate();
	void _accessibility_deactivate();
	void _accessibility_walk(Node *p_node, bool p_activate);
	void _accessibility_update();
	// The popup flag alone is not enough: FLAG_POPUP without FLAG_NO_FOCUS gives false, both
	// together give true, and FLAG_MOUSE_PASSTHROUGH gives true by itself. It reads the stored
	// flags directly, so the result is as current as that array.
	bool _is_overlay() const { return (flags[FLAG_POPUP] && flags[FLAG_NO_FOCUS]) || flags[FLAG_MOUSE_PASSTHROUGH]; }

protected:
	void _notification(int p_what);
	static void _bind_methods();
	void _child_added(Node *p_child) override;
	void _child_removed(Node *p_child) override;
	// A hook for subclasses that does nothing here, so a plain Window needs no override. The
	// parameter is unnamed because the body ignores it.
	virtual void _input_from_window(const Ref<InputEvent> &) {}
	// The overridable half of the size query. The public get_contents_minimum_size() is not
	// virtual, so a subclass that measures its contents differently overrides this one.
	virtual Size2 _get_contents_minimum_size() const;

public:
	// The content-scale computation for a window of p_window_size: the final render size, the 2D
	// size override, the attachment rectangle and the content stretch transform. Every value
	// stays finite and not negative, whatever the size.
	static ContentScale compute_content_scale(const Size2i &p_window_size, const Size2i &p_content_scale_size, ContentScaleMode p_mode,
			ContentScaleAspect p_aspect, ContentScaleStretch p_stretch, float p_factor);

	void set_title(const String &p_title);
	String get_title() const { return title; }
	String get_displayed_title() const { return displayed_title; }
	void set_mode(Mode p_mode);
	Mode get_mode() const;
	void set_flag(Flags p_flag, bool p_enabled);
	bool get_flag(Flags p_flag) const;
	virtual void set_visible(bool p_visible);
	bool is_visible() const { return visible; }
	// Both show() and hide() go through the virtual set_visible(), so a subclass that overrides
	// that one method also catches these two.
	void show() { set_visible(true); }
	void hide() { set_visible(false); }
	void set_force_native(bool p_force);
	bool get_force_native() const { return force_native; }
	void set_transient(bool p_transient);
	bool is_transient() const { return transient; }
	void set_transient_to_focused(bool p_enable);
	bool is_transient_to_focused() const { return transient_to_focused; }
	void set_exclusive(bool p_exclusive);
	bool is_exclusive() const { return exclusive; }
	// Just stores the choice, without acting on the window's current state. Calling it on a window
	// that is already hidden does nothing at that moment.
	void set_unparent_when_invisible(bool p_enable) { unparent_when_invisible = p_enable; }
	void set_mouse_passthrough_polygon(const Vector<Vector2> &p_polygon);
	Vector<Vector2> get_mouse_passthrough_polygon() const { return mouse_passthrough_polygon; }
	// Records the rectangle without checking it or announcing the change. An empty or negative
	// rectangle is stored as given, so code that reads it has to cope with one.
	void set_nonclient_area(const Rect2i &p_rect) { nonclient_area = p_rect; }
	Rect2i get_nonclient_area() const { return nonclient_area; }
	void set_keep_title_visible(bool p_enable);
	bool get_keep_title_visible() const { return keep_title_visible; }
	void set_hdr_output_requested(bool p_enable);
	bool is_hdr_output_requested() const;
	float get_output_max_linear_value() const;
	bool is_maximize_allowed() const;
	void request_attention();
	void set_taskbar_progress_value(float p_value);
	void set_taskbar_progress_state(int p_state);
	bool can_draw() const;
	// Runs the search on each call instead of using a cached answer. It therefore follows changes
	// to whatever the search depends on, at the cost of repeating the work.
	bool is_embedded() const { return _find_embedder() != nullptr; }
	void set_initial_position(WindowInitialPosition p_position);
	WindowInitialPosition get_initial_position() const { return initial_position; }
	void set_keep_in_embedder(bool p_enable) { keep_in_embedder = p_enable; }
	bool is_keep_in_embedder() const { return keep_in_embedder; }
	static Window *get_from_id(int32_t p_window_id);
	Viewport *_find_embedder() const;
	Viewport *_get_embedder() const { return embedder; }

	// ---- Position, size and content scale.
	void set_position(const Point2i &p_position);
	Point2i get_position() const { return position; }
	void set_size(const Size2i &p_size);
	Size2i get_size() const { return size; }
	void reset_size();
	void set_min_size(const Size2i &p_size);
	Size2i get_min_size() const { return min_size; }
	void set_max_size(const Size2i &p_size);
	Size2i get_max_size() const { return max_size; }
	Size2i _get_effective_max_size() const { return effective_max_size; }
	void set_current_screen(int p_screen);
	int get_current_screen() const;
	void set_wrap_controls(bool p_enable);
	bool is_wrapping_controls() const { return wrap_controls; }
	void child_controls_changed();
	Size2 get_contents_minimum_size() const;
	void set_content_scale_size(const Size2i &p_size);
	Size2i get_content_scale_size() const { return content_scale_size; }
	void set_content_scale_mode(ContentScaleMode p_mode);
	ContentScaleMode get_content_scale_mode() const { return content_scale_mode; }
	void set_content_scale_aspect(ContentScaleAspect p_aspect);
	ContentScaleAspect get_content_scale_aspect() const { return content_scale_aspect; }
	void set_content_scale_stretch(ContentScaleStretch p_stretch);
	ContentScaleStretch get_content_scale_stretch() const { return content_scale_stretch; }
	void set_content_scale_factor(float p_factor);
	float get_content_scale_factor() const { return content_scale_factor; }
	Transform2D _get_content_stretch_transform() const { return content_stretch_transform; }
	Point2i get_position_with_decorations() const;
	Size2i get_size_with_decorations() const;
	void _refresh_window_size();
	void _refresh_viewport_size();
	void _handle_rect_changed(const Rect2i &p_rect);
	Rect2i _clamp_rect_to_embedder(const Rect2i &p_rect, const Rect2i &p_parent_rect) const;

	Transform2D get_final_transform() const override;
	// C++ takes a default argument from the static type of the call, not from the override that
	// runs. The default here should therefore equal the base method's, or the same call would
	// behave differently through a Viewport pointer.
	Transform2D get_screen_transform_internal(bool p_absolute = false) const override;
	Transform2D get_native_popup_transform() const override;
	Transform2D get_popup_base_transform() const override;
	int32_t get_window_id() const override;
	Viewport *get_section_root_viewport() const override;
	bool is_attached_in_viewport() const override { return is_embedded(); }
	// While exclusive_child is set, this window turns input events away, which is what makes the
	// child exclusive. The pointer must be cleared when the child closes, or this window stays
	// unresponsive.
	bool _accepts_input_events() const override { return exclusive_child == nullptr; }

	// ---- Events, input and focus.
	void _handle_window_event(int p_event);
	void _window_input(const Ref<InputEvent> &p_event);
	void _window_text_input(const String &p_text, bool p_flag);
	void _window_files_dropped(const Vector<String> &p_files);
	void _refresh_mouse_over(const Vector2 &p_position) override;
	void _mouse_left_viewport() override;
	void update_mouse_cursor_state() override;
	void grab_focus();
	bool has_focus() const;
	bool has_focus_or_active_popup() const;
	void start_drag();
	void start_resize(int p_edge);
	void set_ime_active(bool p_active);
	void set_ime_position(const Point2i &p_position);
	void set_layout_direction(LayoutDirection p_direction);
	LayoutDirection get_layout_direction() const { return layout_direction; }
	bool is_layout_rtl() const;
	void set_auto_translate(bool p_enable);
	bool is_auto_translating() const { return can_auto_translate(); }
	// A second name for the viewport's own oversampling switch. No separate font setting is
	// stored, so changing one changes the other.
	void set_use_font_oversampling(bool p_enable) { set_use_oversampling(p_enable); }
	bool is_using_font_oversampling() const { return is_using_oversampling(); }
	bool _is_mouse_inside() const { return mouse_inside; }
	bool _is_focused_flag() const { return focused; }

	// ---- Accessibility.
	void set_accessibility_name(const String &p_name);
	String get_accessibility_name() const;
	void set_accessibility_description(const String &p_description);
	String get_accessibility_description() const;
	void _set_accessibility_announcement(const String &p_text);
	// An explicit accessibility name wins; an empty one counts as unset. With no name and a
	// displayed title of "Settings" the result is "Settings", and with both empty it is an empty
	// string.
	String _get_accessibility_display_name() const { return accessibility_name.is_empty() ? displayed_title : accessibility_name; }
	RID get_accessibility_element() const override;
	PackedStringArray get_accessibility_configuration_warnings() const;
	Transform2D _get_accessibility_transform() const;

	// ---- Relations between windows.
	void _set_window_id(int32_t p_id) { window_id = p_id; }
	// Returns the raw field, whereas get_window_id() is a virtual override with its own logic. The
	// two are not interchangeable.
	int32_t _get_native_window_id() const { return window_id; }
	// A focusless popup, or a window the mouse passes through.
	bool is_popup() const { return _is_overlay(); }
	Window *get_exclusive_child() const { return exclusive_child; }
	Window *get_transient_parent() const { return transient_parent; }
	Window *get_focused_window() const;
	void _set_focused_window(Window *p_window);
	// Returns the process-wide pointer, which is null when no window is recorded. Scripts reach
	// this method under the name get_focused_window, not the member function of that name above.
	static Window *get_focused_native_window() { return focused_window; }
	// The first visible window enclosing this one through the parents' viewports; when none is
	// visible, the outermost one, or null.
	Window *get_parent_visible_window() const;

	Window();
	~Window() override;
};
