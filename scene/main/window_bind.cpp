// Window: its script interface (methods, properties, signals and enumerations), registered once
// from the class initialiser after Viewport's.

#include "scene/main/window.h"

#include "core/input/input_event.h"

#include "core/object/class_db.h"

namespace {

// Publishes Window to the scripting layer by expanding lists. Methods and properties each sit in
// one macro table, and _bind_methods() expands each table with a small macro that turns a row into
// a ClassDB call, so a new entry normally needs just one row. Enumerations go through
// ZN_BIND_ENUM, which passes the same enumerators to this helper twice, once as text and once as
// values, and the helper pairs them by position. Properties refer to their accessors by script
// name, so the two tables have to agree on spelling.
void window_bind_enum(const StringName &p_class, const char *p_enum, const char *p_names, std::initializer_list<int64_t> p_values) {
	// The text is the macro's argument list as the preprocessor writes it, for example
	// "MODE_WINDOWED, MODE_MINIMIZED". Splitting at commas works because each argument is a bare
	// enumerator; an expression containing a comma of its own would shift all the names after it.
	const Vector<String> names = String(p_names).split(",");
	// Walks through the names in step with the values. Nothing here checks that the counts match:
	// a list of values longer than the names would index past the end. ZN_BIND_ENUM keeps them
	// equal by producing both from one argument list.
	int i = 0;
	for (const int64_t value : p_values) {
		// Each name after the first still carries the space that followed its comma, so it is
		// stripped before it becomes a constant. Without that, scripts would have to look up "
		// MODE_MINIMIZED" with a leading blank.
		ClassDB::bind_integer_constant(p_class, StringName(p_enum), StringName(names[i++].strip_edges()), value);
	}
}

} // namespace

// Needs a variable named cls at the place of use, and a scope in which the bare enumerators
// resolve, as they do inside a Window member. The # operator takes the arguments as written, which
// yields their names, while the braces yield their values. The closing semicolon is part of the
// macro, so the uses below have none.
#define ZN_BIND_ENUM(m_enum, ...) window_bind_enum(cls, #m_enum, #__VA_ARGS__, { __VA_ARGS__ });

// Window's bound methods, in registration order: script name, member.
#define ZN_WINDOW_METHODS(M)                                          \
	M(set_title, set_title)                                           \
	M(get_title, get_title)                                           \
	M(set_initial_position, set_initial_position)                     \
	M(get_initial_position, get_initial_position)                     \
	M(set_current_screen, set_current_screen)                         \
	M(get_current_screen, get_current_screen)                         \
	M(set_position, set_position)                                     \
	M(get_position, get_position)                                     \
	M(start_drag, start_drag)                                         \
	M(set_size, set_size)                                             \
	M(get_size, get_size)                                             \
	M(reset_size, reset_size)                                         \
	M(get_position_with_decorations, get_position_with_decorations)   \
	M(get_size_with_decorations, get_size_with_decorations)           \
	M(set_max_size, set_max_size)                                     \
	M(get_max_size, get_max_size)                                     \
	M(set_min_size, set_min_size)                                     \
	M(get_min_size, get_min_size)                                     \
	M(set_mode, set_mode)                                             \
	M(get_mode, get_mode)                                             \
	M(set_flag, set_flag)                                             \
	M(get_flag, get_flag)                                             \
	M(is_maximize_allowed, is_maximize_allowed)                       \
	M(request_attention, request_attention)                           \
	M(set_visible, set_visible)                                       \
	M(is_visible, is_visible)                                         \
	M(hide, hide)                                                     \
	M(show, show)                                                     \
	M(set_transient, set_transient)                                   \
	M(is_transient, is_transient)                                     \
	M(set_transient_to_focused, set_transient_to_focused)             \
	M(is_transient_to_focused, is_transient_to_focused)               \
	M(set_exclusive, set_exclusive)                                   \
	M(is_exclusive, is_exclusive)                                     \
	M(set_unparent_when_invisible, set_unparent_when_invisible)       \
	M(can_draw, can_draw)                                             \
	M(has_focus, has_focus)                                           \
	M(grab_focus, grab_focus)                                         \
	M(start_resize, start_resize)                                     \
	M(set_ime_active, set_ime_active)                                 \
	M(set_ime_position, set_ime_position)                             \
	M(is_embedded, is_embedded)                                       \
	M(get_contents_minimum_size, get_contents_minimum_size)           \
	M(set_force_native, set_force_native)                             \
	M(get_force_native, get_force_native)                             \
	M(set_content_scale_size, set_content_scale_size)                 \
	M(get_content_scale_size, get_content_scale_size)                 \
	M(set_content_scale_mode, set_content_scale_mode)                 \
	M(get_content_scale_mode, get_content_scale_mode)                 \
	M(set_content_scale_aspect, set_content_scale_aspect)             \
	M(get_content_scale_aspect, get_content_scale_aspect)             \
	M(set_content_scale_stretch, set_content_scale_stretch)           \
	M(get_content_scale_stretch, get_content_scale_stretch)           \
	M(set_keep_title_visible, set_keep_title_visible)                 \
	M(get_keep_title_visible, get_keep_title_visible)                 \
	M(set_content_scale_factor, set_content_scale_factor)             \
	M(get_content_scale_factor, get_content_scale_factor)             \
	M(set_use_font_oversampling, set_use_font_oversampling)           \
	M(is_using_font_oversampling, is_using_font_oversampling)         \
	M(set_mouse_passthrough_polygon, set_mouse_passthrough_polygon)   \
	M(get_mouse_passthrough_polygon, get_mouse_passthrough_polygon)   \
	M(set_wrap_controls, set_wrap_controls)                           \
	M(is_wrapping_controls, is_wrapping_controls)                     \
	M(child_controls_changed, child_controls_changed)                 \
	M(set_accessibility_name, set_accessibility_name)                 \
	M(get_accessibility_name, get_accessibility_name)                 \
	M(set_accessibility_description, set_accessibility_description)   \
	M(get_accessibility_description, get_accessibility_description)   \
	M(set_layout_direction, set_layout_direction)                     \
	M(get_layout_direction, get_layout_direction)                     \
	M(is_layout_rtl, is_layout_rtl)                                   \
	M(set_auto_translate, set_auto_translate)                         \
	M(is_auto_translating, is_auto_translating)                       \
	M(set_hdr_output_requested, set_hdr_output_requested)             \
	M(is_hdr_output_requested, is_hdr_output_requested)               \
	M(get_output_max_linear_value, get_output_max_linear_value)       \
	M(set_nonclient_area, set_nonclient_area)                         \
	M(get_nonclient_area, get_nonclient_area)

// Window's stored properties: type, name, setter, getter.
#define ZN_WINDOW_PROPERTIES(P)                                                       \
	P(INT, mode, set_mode, get_mode)                                                  \
	P(STRING, title, set_title, get_title)                                            \
	P(INT, initial_position, set_initial_position, get_initial_position)              \
	P(VECTOR2I, position, set_position, get_position)                                 \
	P(VECTOR2I, size, set_size, get_size)                                             \
	P(INT, current_screen, set_current_screen, get_current_screen)                    \
	P(BOOL, visible, set_visible, is_visible)                                         \
	P(BOOL, wrap_controls, set_wrap_controls, is_wrapping_controls)                   \
	P(BOOL, transient, set_transient, is_transient)                                   \
	P(BOOL, transient_to_focused, set_transient_to_focused, is_transient_to_focused)  \
	P(BOOL, exclusive, set_exclusive, is_exclusive)                                   \
	P(BOOL, force_native, set_force_native, get_force_native)                         \
	P(VECTOR2I, min_size, set_min_size, get_min_size)                                 \
	P(VECTOR2I, max_size, set_max_size, get_max_size)                                 \
	P(BOOL, keep_title_visible, set_keep_title_visible, get_keep_title_visible)       \
	P(VECTOR2I, content_scale_size, set_content_scale_size, get_content_scale_size)   \
	P(INT, content_scale_mode, set_content_scale_mode, get_content_scale_mode)        \
	P(INT, content_scale_aspect, set_content_scale_aspect, get_content_scale_aspect)  \
	P(INT, content_scale_stretch, set_content_scale_stretch, get_content_scale_stretch) \
	P(FLOAT, content_scale_factor, set_content_scale_factor, get_content_scale_factor) \
	P(BOOL, hdr_output_requested, set_hdr_output_requested, is_hdr_output_requested) \
	P(STRING, accessibility_name, set_accessibility_name, get_accessibility_name)     \
	P(STRING, accessibility_description, set_accessibility_description, get_accessibility_description)

// Methods are registered before the properties that name them as accessors. One method is bound
// outside the table because it is static and its script name differs: scripts calling
// get_focused_window get get_focused_native_window(), while the C++ member get_focused_window() is
// not exposed.
void Window::_bind_methods() {
	// The macros below refer to this variable by name, so renaming it means changing them too.
	const StringName cls = get_class_static();
// Takes the script name and the C++ member separately, so a row can expose a member under a
// different name. A pointer to a virtual member still dispatches on the object: a script call to
// set_visible reaches a subclass's override.
#define ZN_BIND_WINDOW_METHOD(m_name, m_member) ClassDB::bind_method(#m_name, &Window::m_member);
	// Each row becomes one complete statement, for example ClassDB::bind_method("set_title",
	// &Window::set_title);. A member that does not exist, or an overloaded one, fails to compile
	// here.
	ZN_WINDOW_METHODS(ZN_BIND_WINDOW_METHOD)
#undef ZN_BIND_WINDOW_METHOD
	ClassDB::bind_static_method(cls, "get_focused_window", &Window::get_focused_native_window);
// The row P(INT, mode, set_mode, get_mode) becomes a property "mode" of type Variant::INT with the
// accessors "set_mode" and "get_mode". These are strings, so unlike in the method table the
// compiler does not notice a misspelt accessor or a type that does not fit it.
#define ZN_ADD_WINDOW_PROPERTY(m_type, m_name, m_setter, m_getter) \
	ClassDB::add_property(cls, PropertyInfo(Variant::m_type, #m_name), #m_setter, #m_getter);
	// Enumerated properties such as mode and content_scale_aspect are registered as plain INT
	// without a hint, so the property entry itself does not list the allowed values.
	ZN_WINDOW_PROPERTIES(ZN_ADD_WINDOW_PROPERTY)
#undef ZN_ADD_WINDOW_PROPERTY
	static const char *const flag_properties[FLAG_MAX] = { "unresizable", "borderless", "always_on_top", "transparent", "unfocusable", "popup_window",
		"extend_to_title", "mouse_passthrough", "sharp_corners", "exclude_from_capture", "popup_wm_hint", "minimize_disabled", "maximize_disabled" };
	// All flag properties share one setter and getter, and the position in flag_properties selects
	// the flag. The array is sized by FLAG_MAX, so an extra name fails to compile, but a missing
	// one leaves a null pointer that this loop would pass on.
	for (int i = 0; i < FLAG_MAX; i++) {
		// The last argument is the index given to the accessors ahead of the value. For i = 1 the
		// property is "borderless", so assigning true to it amounts to set_flag(FLAG_BORDERLESS,
		// true), and reading it to get_flag(FLAG_BORDERLESS).
		ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, flag_properties[i]), "set_flag", "get_flag", i);
	}

	// The argument is declared as an object, with a hint narrowing it to InputEvent. The nonclient
	// signal below has the same shape, so one handler can serve both.
	ClassDB::add_signal(cls, MethodInfo("window_input", PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEvent")));
	ClassDB::add_signal(cls, MethodInfo("nonclient_window_input", PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEvent")));
	ClassDB::add_signal(cls, MethodInfo("files_dropped", PropertyInfo(Variant::PACKED_STRING_ARRAY, "files")));
	// Signals without arguments, which need nothing but a name. Code that emits them has to use
	// exactly these spellings, since the compiler does not compare the strings.
	for (const char *name : { "mouse_entered", "mouse_exited", "focus_entered", "focus_exited", "close_requested", "go_back_requested",
				 "visibility_changed", "about_to_popup", "theme_changed", "dpi_changed", "titlebar_changed", "title_changed" }) {
		ClassDB::add_signal(cls, MethodInfo(name));
	}
	// Registered apart from the loop because it carries the new value, so a listener need not
	// query the window again.
	ClassDB::add_signal(cls, MethodInfo("output_max_linear_value_changed", PropertyInfo(Variant::FLOAT, "max_linear_value")));

	// These constants come from an unnamed C++ enumeration, so a default StringName stands where
	// the calls below pass an enumeration's name. Scripts see the numbers 30 and 32, the same ones
	// _notification() receives.
	ClassDB::bind_integer_constant(cls, StringName(), "NOTIFICATION_VISIBILITY_CHANGED", NOTIFICATION_VISIBILITY_CHANGED);
	ClassDB::bind_integer_constant(cls, StringName(), "NOTIFICATION_THEME_CHANGED", NOTIFICATION_THEME_CHANGED);
	// Here the helper pairs "MODE_WINDOWED" with 0 and so on up to "MODE_EXCLUSIVE_FULLSCREEN"
	// with 4. The lists are written out by hand, so a new enumerator in the header stays unknown
	// to scripts until it is added here too.
	ZN_BIND_ENUM(Mode, MODE_WINDOWED, MODE_MINIMIZED, MODE_MAXIMIZED, MODE_FULLSCREEN, MODE_EXCLUSIVE_FULLSCREEN)
	ZN_BIND_ENUM(Flags, FLAG_RESIZE_DISABLED, FLAG_BORDERLESS, FLAG_ALWAYS_ON_TOP, FLAG_TRANSPARENT, FLAG_NO_FOCUS, FLAG_POPUP, FLAG_EXTEND_TO_TITLE,
			FLAG_MOUSE_PASSTHROUGH, FLAG_SHARP_CORNERS, FLAG_EXCLUDE_FROM_CAPTURE, FLAG_POPUP_WM_HINT, FLAG_MINIMIZE_DISABLED, FLAG_MAXIMIZE_DISABLED, FLAG_MAX)
	ZN_BIND_ENUM(ContentScaleMode, CONTENT_SCALE_MODE_DISABLED, CONTENT_SCALE_MODE_CANVAS_ITEMS, CONTENT_SCALE_MODE_VIEWPORT)
	ZN_BIND_ENUM(ContentScaleAspect, CONTENT_SCALE_ASPECT_IGNORE, CONTENT_SCALE_ASPECT_KEEP, CONTENT_SCALE_ASPECT_KEEP_WIDTH, CONTENT_SCALE_ASPECT_KEEP_HEIGHT,
			CONTENT_SCALE_ASPECT_EXPAND)
	ZN_BIND_ENUM(ContentScaleStretch, CONTENT_SCALE_STRETCH_FRACTIONAL, CONTENT_SCALE_STRETCH_INTEGER)
	ZN_BIND_ENUM(LayoutDirection, LAYOUT_DIRECTION_INHERITED, LAYOUT_DIRECTION_APPLICATION_LOCALE, LAYOUT_DIRECTION_LTR, LAYOUT_DIRECTION_RTL,
			LAYOUT_DIRECTION_SYSTEM_LOCALE, LAYOUT_DIRECTION_MAX)
	ClassDB::bind_integer_constant(cls, StringName("LayoutDirection"), "LAYOUT_DIRECTION_LOCALE", LAYOUT_DIRECTION_LOCALE);
	// The list spans several lines, but the preprocessor turns each break and its indentation into
	// a single space, which the helper strips. The values run from 0 for the absolute position to
	// 5 for the screen with keyboard focus.
	ZN_BIND_ENUM(WindowInitialPosition, WINDOW_INITIAL_POSITION_ABSOLUTE, WINDOW_INITIAL_POSITION_CENTER_PRIMARY_SCREEN,
			WINDOW_INITIAL_POSITION_CENTER_MAIN_WINDOW_SCREEN, WINDOW_INITIAL_POSITION_CENTER_OTHER_SCREEN,
			WINDOW_INITIAL_POSITION_CENTER_SCREEN_WITH_MOUSE_FOCUS, WINDOW_INITIAL_POSITION_CENTER_SCREEN_WITH_KEYBOARD_FOCUS)
}

#undef ZN_BIND_ENUM
