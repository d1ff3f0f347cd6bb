// The display server's vocabulary: its enumerations and plain constants in the scope
// DisplayServerEnums, which windows and controls use too. Each enumeration is one list of members
// and values; the declarations below and the class registration walk the same lists. The seven
// accessibility enumerations come from the lists the accessibility server declares its own from.
#pragma once

#include "core/variant/type_info.h"
#include "servers/display/accessibility_enum_lists.h"

#include <cstdint>

// ZN_DS_ENUM_<Name>(V) calls V(MEMBER, VALUE) for every member, in registration order.

#define ZN_DS_ENUM_Feature(V) \
	V(FEATURE_GLOBAL_MENU, 0) \
	V(FEATURE_SUBWINDOWS, 1) \
	V(FEATURE_TOUCHSCREEN, 2) \
	V(FEATURE_MOUSE, 3) \
	V(FEATURE_MOUSE_WARP, 4) \
	V(FEATURE_CLIPBOARD, 5) \
	V(FEATURE_VIRTUAL_KEYBOARD, 6) \
	V(FEATURE_CURSOR_SHAPE, 7) \
	V(FEATURE_CUSTOM_CURSOR_SHAPE, 8) \
	V(FEATURE_NATIVE_DIALOG, 9) \
	V(FEATURE_IME, 10) \
	V(FEATURE_WINDOW_TRANSPARENCY, 11) \
	V(FEATURE_HIDPI, 12) \
	V(FEATURE_ICON, 13) \
	V(FEATURE_NATIVE_ICON, 14) \
	V(FEATURE_ORIENTATION, 15) \
	V(FEATURE_SWAP_BUFFERS, 16) \
	V(FEATURE_CLIPBOARD_PRIMARY, 18) \
	V(FEATURE_TEXT_TO_SPEECH, 19) \
	V(FEATURE_EXTEND_TO_TITLE, 20) \
	V(FEATURE_SCREEN_CAPTURE, 21) \
	V(FEATURE_STATUS_INDICATOR, 22) \
	V(FEATURE_NATIVE_HELP, 23) \
	V(FEATURE_NATIVE_DIALOG_INPUT, 24) \
	V(FEATURE_NATIVE_DIALOG_FILE, 25) \
	V(FEATURE_NATIVE_DIALOG_FILE_EXTRA, 26) \
	V(FEATURE_WINDOW_DRAG, 27) \
	V(FEATURE_SCREEN_EXCLUDE_FROM_CAPTURE, 28) \
	V(FEATURE_WINDOW_EMBEDDING, 29) \
	V(FEATURE_NATIVE_DIALOG_FILE_MIME, 30) \
	V(FEATURE_EMOJI_AND_SYMBOL_PICKER, 31) \
	V(FEATURE_NATIVE_COLOR_PICKER, 32) \
	V(FEATURE_SELF_FITTING_WINDOWS, 33) \
	V(FEATURE_ACCESSIBILITY_SCREEN_READER, 34) \
	V(FEATURE_HDR_OUTPUT, 35) \
	V(FEATURE_PIP_MODE, 36)

// MOUSE_MODE_MAX is a listed member, so it becomes a real enumerator, one past the last usable
// mode: modes run from 0 to 4 and the bound is 5. A new mode takes the value 5 and pushes the
// bound to 6.
#define ZN_DS_ENUM_MouseMode(V) \
	V(MOUSE_MODE_VISIBLE, 0) \
	V(MOUSE_MODE_HIDDEN, 1) \
	V(MOUSE_MODE_CAPTURED, 2) \
	V(MOUSE_MODE_CONFINED, 3) \
	V(MOUSE_MODE_CONFINED_HIDDEN, 4) \
	V(MOUSE_MODE_MAX, 5)

// This list has no closing bound, so a range check has to name the last member, SCREEN_SENSOR, and
// must be changed when another orientation follows it.
#define ZN_DS_ENUM_ScreenOrientation(V) \
	V(SCREEN_LANDSCAPE, 0) \
	V(SCREEN_PORTRAIT, 1) \
	V(SCREEN_REVERSE_LANDSCAPE, 2) \
	V(SCREEN_REVERSE_PORTRAIT, 3) \
	V(SCREEN_SENSOR_LANDSCAPE, 4) \
	V(SCREEN_SENSOR_PORTRAIT, 5) \
	V(SCREEN_SENSOR, 6)

#define ZN_DS_ENUM_VirtualKeyboardType(V) \
	V(KEYBOARD_TYPE_DEFAULT, 0) \
	V(KEYBOARD_TYPE_MULTILINE, 1) \
	V(KEYBOARD_TYPE_NUMBER, 2) \
	V(KEYBOARD_TYPE_NUMBER_DECIMAL, 3) \
	V(KEYBOARD_TYPE_PHONE, 4) \
	V(KEYBOARD_TYPE_EMAIL_ADDRESS, 5) \
	V(KEYBOARD_TYPE_PASSWORD, 6) \
	V(KEYBOARD_TYPE_URL, 7)

// The shapes run from 0 to 16 without a gap, so CURSOR_MAX, 17, is also their number: an array of
// CURSOR_MAX entries has one slot per shape, indexed by the value itself.
#define ZN_DS_ENUM_CursorShape(V) \
	V(CURSOR_ARROW, 0) \
	V(CURSOR_IBEAM, 1) \
	V(CURSOR_POINTING_HAND, 2) \
	V(CURSOR_CROSS, 3) \
	V(CURSOR_WAIT, 4) \
	V(CURSOR_BUSY, 5) \
	V(CURSOR_DRAG, 6) \
	V(CURSOR_CAN_DROP, 7) \
	V(CURSOR_FORBIDDEN, 8) \
	V(CURSOR_VSIZE, 9) \
	V(CURSOR_HSIZE, 10) \
	V(CURSOR_BDIAGSIZE, 11) \
	V(CURSOR_FDIAGSIZE, 12) \
	V(CURSOR_MOVE, 13) \
	V(CURSOR_VSPLIT, 14) \
	V(CURSOR_HSPLIT, 15) \
	V(CURSOR_HELP, 16) \
	V(CURSOR_MAX, 17)

// The bound of this enumeration stands outside the list, in FILE_DIALOG_MODE_SAVE_MAX, and does
// not follow it: a sixth mode with value 5 would be refused until that constant is raised to 6.
#define ZN_DS_ENUM_FileDialogMode(V) \
	V(FILE_DIALOG_MODE_OPEN_FILE, 0) \
	V(FILE_DIALOG_MODE_OPEN_FILES, 1) \
	V(FILE_DIALOG_MODE_OPEN_DIR, 2) \
	V(FILE_DIALOG_MODE_OPEN_ANY, 3) \
	V(FILE_DIALOG_MODE_SAVE_FILE, 4)

#define ZN_DS_ENUM_WindowMode(V) \
	V(WINDOW_MODE_WINDOWED, 0) \
	V(WINDOW_MODE_MINIMIZED, 1) \
	V(WINDOW_MODE_MAXIMIZED, 2) \
	V(WINDOW_MODE_FULLSCREEN, 3) \
	V(WINDOW_MODE_EXCLUSIVE_FULLSCREEN, 4)

#define ZN_DS_ENUM_ProgressState(V) \
	V(PROGRESS_STATE_NOPROGRESS, 0) \
	V(PROGRESS_STATE_INDETERMINATE, 1) \
	V(PROGRESS_STATE_NORMAL, 2) \
	V(PROGRESS_STATE_ERROR, 3) \
	V(PROGRESS_STATE_PAUSED, 4)

// The values are positions, not masks. WINDOW_FLAG_TRANSPARENT is 3, which as a mask would read as
// bits 0 and 1 together, so a combined word needs a shift for each flag: borderless with
// transparent is (1 << 1) | (1 << 3), that is 10. WINDOW_FLAG_MAX, 13, is a bound and no flag.
#define ZN_DS_ENUM_WindowFlags(V) \
	V(WINDOW_FLAG_RESIZE_DISABLED, 0) \
	V(WINDOW_FLAG_BORDERLESS, 1) \
	V(WINDOW_FLAG_ALWAYS_ON_TOP, 2) \
	V(WINDOW_FLAG_TRANSPARENT, 3) \
	V(WINDOW_FLAG_NO_FOCUS, 4) \
	V(WINDOW_FLAG_POPUP, 5) \
	V(WINDOW_FLAG_EXTEND_TO_TITLE, 6) \
	V(WINDOW_FLAG_MOUSE_PASSTHROUGH, 7) \
	V(WINDOW_FLAG_SHARP_CORNERS, 8) \
	V(WINDOW_FLAG_EXCLUDE_FROM_CAPTURE, 9) \
	V(WINDOW_FLAG_POPUP_WM_HINT, 10) \
	V(WINDOW_FLAG_MINIMIZE_DISABLED, 11) \
	V(WINDOW_FLAG_MAXIMIZE_DISABLED, 12) \
	V(WINDOW_FLAG_MAX, 13)

#define ZN_DS_ENUM_WindowEvent(V) \
	V(WINDOW_EVENT_MOUSE_ENTER, 0) \
	V(WINDOW_EVENT_MOUSE_EXIT, 1) \
	V(WINDOW_EVENT_FOCUS_IN, 2) \
	V(WINDOW_EVENT_FOCUS_OUT, 3) \
	V(WINDOW_EVENT_CLOSE_REQUEST, 4) \
	V(WINDOW_EVENT_GO_BACK_REQUEST, 5) \
	V(WINDOW_EVENT_DPI_CHANGE, 6) \
	V(WINDOW_EVENT_TITLEBAR_CHANGE, 7) \
	V(WINDOW_EVENT_FORCE_CLOSE, 8) \
	V(WINDOW_EVENT_OUTPUT_MAX_LINEAR_VALUE_CHANGED, 9)

// The edges are numbered row by row from the top left, skipping the centre, so an edge and its
// opposite add up to 7: top left 0 and bottom right 7, top 1 and bottom 6, left 3 and right 4.
// Inserting a member in the middle would break this symmetry.
#define ZN_DS_ENUM_WindowResizeEdge(V) \
	V(WINDOW_EDGE_TOP_LEFT, 0) \
	V(WINDOW_EDGE_TOP, 1) \
	V(WINDOW_EDGE_TOP_RIGHT, 2) \
	V(WINDOW_EDGE_LEFT, 3) \
	V(WINDOW_EDGE_RIGHT, 4) \
	V(WINDOW_EDGE_BOTTOM_LEFT, 5) \
	V(WINDOW_EDGE_BOTTOM, 6) \
	V(WINDOW_EDGE_BOTTOM_RIGHT, 7) \
	V(WINDOW_EDGE_MAX, 8)

#define ZN_DS_ENUM_VSyncMode(V) \
	V(VSYNC_DISABLED, 0) \
	V(VSYNC_ENABLED, 1) \
	V(VSYNC_ADAPTIVE, 2) \
	V(VSYNC_MAILBOX, 3)

// The enumerations are unscoped, so these members land directly in DisplayServerEnums beside those
// of the other lists. Names without a common prefix, as here, must therefore not be repeated in
// another list.
#define ZN_DS_ENUM_HandleType(V) \
	V(DISPLAY_HANDLE, 0) \
	V(WINDOW_HANDLE, 1) \
	V(WINDOW_VIEW, 2) \
	V(OPENGL_CONTEXT, 3) \
	V(EGL_DISPLAY, 4) \
	V(EGL_CONFIG, 5) \
	V(GLX_VISUALID, 6) \
	V(GLX_FBCONFIG, 7)

// The bound is kept apart, as TTS_UTTERANCE_MAX, and has to be raised by hand when an event is
// added here.
#define ZN_DS_ENUM_TTSUtteranceEvent(V) \
	V(TTS_UTTERANCE_STARTED, 0) \
	V(TTS_UTTERANCE_ENDED, 1) \
	V(TTS_UTTERANCE_CANCELED, 2) \
	V(TTS_UTTERANCE_BOUNDARY, 3)
// These aliases take no parameter on purpose. Pasting ZN_DS_ENUM_ and AccessibilityRole gives this
// name, which is replaced by the accessibility server's macro, and that one then picks up the
// argument list that follows. Without the alias the pasted name would stay unexpanded and the
// declaration would not compile.
#define ZN_DS_ENUM_AccessibilityRole ZN_ACCESSIBILITY_ENUM_AccessibilityRole
#define ZN_DS_ENUM_AccessibilityPopupType ZN_ACCESSIBILITY_ENUM_AccessibilityPopupType
#define ZN_DS_ENUM_AccessibilityFlags ZN_ACCESSIBILITY_ENUM_AccessibilityFlags
#define ZN_DS_ENUM_AccessibilityAction ZN_ACCESSIBILITY_ENUM_AccessibilityAction
#define ZN_DS_ENUM_AccessibilityLiveMode ZN_ACCESSIBILITY_ENUM_AccessibilityLiveMode
#define ZN_DS_ENUM_AccessibilityScrollUnit ZN_ACCESSIBILITY_ENUM_AccessibilityScrollUnit
#define ZN_DS_ENUM_AccessibilityScrollHint ZN_ACCESSIBILITY_ENUM_AccessibilityScrollHint

// The plain constants (no enumeration), in registration order: C(NAME, VALUE).
#define ZN_DS_PLAIN_CONSTANTS(C)       \
	C(INVALID_SCREEN, -1)              \
	C(SCREEN_WITH_MOUSE_FOCUS, -4)     \
	C(SCREEN_WITH_KEYBOARD_FOCUS, -3)  \
	C(SCREEN_PRIMARY, -2)              \
	C(SCREEN_OF_MAIN_WINDOW, -1)       \
	C(MAIN_WINDOW_ID, 0)               \
	C(INVALID_WINDOW_ID, -1)           \
	C(INVALID_INDICATOR_ID, -1)

// Everything the class registers, in registration order: E(Name) for an enumeration, P() for the
// block of plain constants.
#define ZN_DS_REGISTRATION_ORDER(E, P) \
	E(Feature)                         \
	ZN_ACCESSIBILITY_ENUMERATIONS(E)   \
	E(MouseMode)                       \
	P()                                \
	E(ScreenOrientation)               \
	E(VirtualKeyboardType)             \
	E(CursorShape)                     \
	E(FileDialogMode)                  \
	E(WindowMode)                      \
	E(ProgressState)                   \
	E(WindowFlags)                     \
	E(WindowEvent)                     \
	E(WindowResizeEdge)                \
	E(VSyncMode)                       \
	E(HandleType)                      \
	E(TTSUtteranceEvent)

namespace DisplayServerEnums {

// Turns one pair into an enumerator: V(CURSOR_WAIT, 4) becomes "CURSOR_WAIT = 4,". The value is
// written out rather than counted, so a list can leave a gap, as Feature does between 16 and 18,
// without shifting later members.
#define ZN_DS_ENUMERATOR(m_name, m_value) m_name = m_value,
// The fixed int32_t type makes every int32_t value legal to hold, listed or not.
#define ZN_DS_DECLARE_ENUM(m_name)          \
	enum m_name : int32_t {                 \
		ZN_DS_ENUM_##m_name(ZN_DS_ENUMERATOR) \
	};
// Fills the P() position with nothing where only enumerations are wanted. It stays defined past
// the namespace because the type information below walks the same order again.
#define ZN_DS_NO_PLAIN()
// E(VSyncMode) becomes enum VSyncMode : int32_t with VSYNC_DISABLED = 0 up to VSYNC_MAILBOX = 3. A
// name added to the registration order needs its own ZN_DS_ENUM_ list as well, or this line fails
// to compile.
ZN_DS_REGISTRATION_ORDER(ZN_DS_DECLARE_ENUM, ZN_DS_NO_PLAIN)
#undef ZN_DS_DECLARE_ENUM
#undef ZN_DS_ENUMERATOR

#define ZN_DS_DECLARE_CONSTANT(m_name, m_value) inline constexpr int32_t m_name = m_value;
ZN_DS_PLAIN_CONSTANTS(ZN_DS_DECLARE_CONSTANT)
#undef ZN_DS_DECLARE_CONSTANT

// Bounds of range checks, not registered for scripts: the native file dialog refuses a mode
// outside 0 to 4, the utterance callbacks an event outside 0 to 3.
inline constexpr FileDialogMode FILE_DIALOG_MODE_SAVE_MAX = FileDialogMode(5);
// An exclusive bound: 3 passes a "less than" check and 4 does not. It carries the enumeration's
// type but is not one of its members, so walking the list does not meet it.
inline constexpr TTSUtteranceEvent TTS_UTTERANCE_MAX = TTSUtteranceEvent(4);

} // namespace DisplayServerEnums

// Scripts see each enumeration as a member of DisplayServer ("DisplayServer.CursorShape").
namespace display_server_enums_detail {
// Receives the bare name, such as "CursorShape", without any scope.
PropertyInfo enum_info(const char *p_name);
} // namespace display_server_enums_detail

// Enumerations travel as plain integers in a Variant; the name from get_class_info is what tells
// one from another.
#define ZN_DS_ENUM_TYPE_INFO(m_name)                                                                     \
	template <>                                                                                          \
	struct GetTypeInfo<DisplayServerEnums::m_name> {                                                     \
		static constexpr Variant::Type VARIANT_TYPE = Variant::INT;                                      \
		static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;                                     \
		static PropertyInfo get_class_info() { return display_server_enums_detail::enum_info(#m_name); } \
	};
// This walk stands outside DisplayServerEnums because a specialisation must be declared in a scope
// enclosing its template, and after it because the enumerations must already exist.
ZN_DS_REGISTRATION_ORDER(ZN_DS_ENUM_TYPE_INFO, ZN_DS_NO_PLAIN)
#undef ZN_DS_ENUM_TYPE_INFO
