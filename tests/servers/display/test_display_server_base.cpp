// What the DisplayServer base class does for an implementation that lacks a feature (the warning
// or error and the neutral answer), the screen choice by overlap, the largest scale, special
// screens, the input hooks, the early clear colour, speech events and voices, cursor images and
// additional outputs.
#include "servers/display/display_server.h"

#include "core/input/input.h"
#include "core/object/message_queue.h"
#include "servers/rendering/rendering_server.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/servers/display/display_test_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// A report the base class makes: a warning with its text, or an error whose first text begins
// "Method/function failed." and whose second is the message.
struct BaseReportCase {
	// Has two uses: it labels the failure trace, and it is the expected reporting function when
	// reporter is null, so it must be spelled exactly like the method.
	const char *name;
	// Makes the call on the server it is given. Where the method returns a value, the lambda also
	// checks the neutral answer, so answer and report are tested by the same single call.
	std::function<void(DisplayServer *)> call;
	ErrorType type;
	// Compared in full, not as a prefix. An error row must therefore repeat the returned
	// expression as it stands in the source, such as "Point2i()" or "p_keycode".
	const char *error;
	// Empty for the warning rows, whose whole text is in the error field.
	const char *message;
	// The operation that reports, when another than the one called.
	const char *reporter = nullptr;
};

// Used in both text columns: as the error of the mouse warnings, and as the message of the getters
// that fail with an error.
constexpr const char *NOT_SUPPORTED_MOUSE = "Mouse is not supported by this display server.";
constexpr const char *NOT_SUPPORTED_IME = "IME or NOTIFICATION_WM_IME_UPDATE not supported by this display server.";
constexpr const char *NOT_SUPPORTED_CLIPBOARD = "Clipboard is not supported by this display server.";

// Adds nothing to the fixture. It gives the suite its name and is the base that the speech fixture
// extends with a message queue.
class DisplayServerBase : public BareDisplayServerTest {};

// Runs one table row per feature. Each row must cause exactly one report, with the right type,
// both texts and the right function name.
TEST_F(DisplayServerBase, UnsupportedFeaturesReportAndAnswerNeutrally) {
	// The columns are name, call, report type, first text, second text and, in three rows, the
	// reporter. Those three (clipboard_has, clipboard_has_image and tts_get_voices_for_language)
	// work by calling another method, and that inner method is the one that reports. The keyboard
	// rows expect the key that was passed in to come back unchanged, so their neutral answer is
	// not a fixed value.
	const BaseReportCase cases[] = {
		{ "set_native_icon", [](DisplayServer *s) { s->set_native_icon("a.ico"); }, ERROR_TYPE_WARNING, "Native icon not supported by this display server.", "" },
		{ "set_icon", [](DisplayServer *s) { s->set_icon(Ref<Image>()); }, ERROR_TYPE_WARNING, "Icon not supported by this display server.", "" },
		{ "release_rendering_thread", [](DisplayServer *s) { s->release_rendering_thread(); }, ERROR_TYPE_WARNING, "Rendering thread not supported by this display server.", "" },
		{ "swap_buffers", [](DisplayServer *s) { s->swap_buffers(); }, ERROR_TYPE_WARNING, "Swap buffers not supported by this display server.", "" },
		{ "help_set_search_callbacks", [](DisplayServer *s) { s->help_set_search_callbacks(); }, ERROR_TYPE_WARNING, "Native help is not supported by this display server.", "" },
		{ "mouse_set_mode", [](DisplayServer *s) { s->mouse_set_mode(DisplayServerEnums::MOUSE_MODE_HIDDEN); }, ERROR_TYPE_WARNING, NOT_SUPPORTED_MOUSE, "" },
		{ "mouse_set_mode_override", [](DisplayServer *s) { s->mouse_set_mode_override(DisplayServerEnums::MOUSE_MODE_HIDDEN); }, ERROR_TYPE_WARNING, NOT_SUPPORTED_MOUSE, "" },
		{ "mouse_set_mode_override_enabled", [](DisplayServer *s) { s->mouse_set_mode_override_enabled(true); }, ERROR_TYPE_WARNING, NOT_SUPPORTED_MOUSE, "" },
		{ "mouse_get_position", [](DisplayServer *s) { EXPECT_EQ(s->mouse_get_position(), Point2i()); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: Point2i()", NOT_SUPPORTED_MOUSE },
		{ "mouse_get_button_state", [](DisplayServer *s) { EXPECT_EQ(int64_t(s->mouse_get_button_state()), 0); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: MouseButtonMask::NONE", NOT_SUPPORTED_MOUSE },
		{ "cursor_set_shape", [](DisplayServer *s) { s->cursor_set_shape(DisplayServerEnums::CURSOR_HELP); }, ERROR_TYPE_WARNING, "Cursor shape not supported by this display server.", "" },
		{ "cursor_set_custom_image", [](DisplayServer *s) { s->cursor_set_custom_image(Ref<Resource>()); }, ERROR_TYPE_WARNING, "Custom cursor shape not supported by this display server.", "" },
		{ "ime_get_selection", [](DisplayServer *s) { EXPECT_EQ(s->ime_get_selection(), Point2i()); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: Point2i()", NOT_SUPPORTED_IME },
		{ "ime_get_text", [](DisplayServer *s) { EXPECT_EQ(s->ime_get_text(), ""); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: String()", NOT_SUPPORTED_IME },
		{ "virtual_keyboard_show", [](DisplayServer *s) { s->virtual_keyboard_show("x"); }, ERROR_TYPE_WARNING, "Virtual keyboard not supported by this display server.", "" },
		{ "virtual_keyboard_hide", [](DisplayServer *s) { s->virtual_keyboard_hide(); }, ERROR_TYPE_WARNING, "Virtual keyboard not supported by this display server.", "" },
		{ "virtual_keyboard_get_height", [](DisplayServer *s) { EXPECT_EQ(s->virtual_keyboard_get_height(), 0); }, ERROR_TYPE_WARNING, "Virtual keyboard not supported by this display server.", "" },
		{ "keyboard_get_keycode_from_physical", [](DisplayServer *s) { EXPECT_EQ(s->keyboard_get_keycode_from_physical(Key::A), Key::A); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: p_keycode", "Not supported by this display server." },
		{ "keyboard_get_label_from_physical", [](DisplayServer *s) { EXPECT_EQ(s->keyboard_get_label_from_physical(Key::Q), Key::Q); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: p_keycode", "Not supported by this display server." },
		{ "clipboard_set", [](DisplayServer *s) { s->clipboard_set("x"); }, ERROR_TYPE_WARNING, NOT_SUPPORTED_CLIPBOARD, "" },
		{ "clipboard_get", [](DisplayServer *s) { EXPECT_EQ(s->clipboard_get(), ""); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: String()", NOT_SUPPORTED_CLIPBOARD },
		{ "clipboard_get_image", [](DisplayServer *s) { EXPECT_TRUE(s->clipboard_get_image().is_null()); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: Ref<Image>()", NOT_SUPPORTED_CLIPBOARD },
		{ "clipboard_has", [](DisplayServer *s) { EXPECT_FALSE(s->clipboard_has()); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: String()", NOT_SUPPORTED_CLIPBOARD, "clipboard_get" },
		{ "clipboard_has_image", [](DisplayServer *s) { EXPECT_FALSE(s->clipboard_has_image()); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: Ref<Image>()", NOT_SUPPORTED_CLIPBOARD, "clipboard_get_image" },
		{ "clipboard_set_primary", [](DisplayServer *s) { s->clipboard_set_primary("x"); }, ERROR_TYPE_WARNING, "Primary clipboard is not supported by this display server.", "" },
		{ "clipboard_get_primary", [](DisplayServer *s) { EXPECT_EQ(s->clipboard_get_primary(), ""); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: String()", "Primary clipboard is not supported by this display server." },
		{ "screen_set_orientation", [](DisplayServer *s) { s->screen_set_orientation(DisplayServerEnums::SCREEN_PORTRAIT); }, ERROR_TYPE_WARNING, "Orientation not supported by this display server.", "" },
		{ "screen_set_keep_on", [](DisplayServer *s) { s->screen_set_keep_on(true); }, ERROR_TYPE_WARNING, "Keeping screen on not supported by this display server.", "" },
		{ "create_sub_window", [](DisplayServer *s) { EXPECT_EQ(s->create_sub_window(DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0), -1); }, ERROR_TYPE_ERROR, "Method/function failed. Returning: DisplayServerEnums::INVALID_WINDOW_ID", "Sub-windows not supported by this display server." },
		{ "show_window", [](DisplayServer *s) { s->show_window(1); }, ERROR_TYPE_ERROR, "Method/function failed.", "Sub-windows not supported by this display server." },
		{ "delete_sub_window", [](DisplayServer *s) { s->delete_sub_window(1); }, ERROR_TYPE_ERROR, "Method/function failed.", "Sub-windows not supported by this display server." },
		{ "window_get_native_handle", [](DisplayServer *s) { EXPECT_EQ(s->window_get_native_handle(DisplayServerEnums::WINDOW_HANDLE), 0); }, ERROR_TYPE_WARNING, "Native handle not supported by this display server.", "" },
		{ "window_set_mouse_passthrough", [](DisplayServer *s) { s->window_set_mouse_passthrough(Vector<Vector2>()); }, ERROR_TYPE_ERROR, "Method/function failed.", "Mouse passthrough not supported by this display server." },
		{ "window_set_vsync_mode", [](DisplayServer *s) { s->window_set_vsync_mode(DisplayServerEnums::VSYNC_ADAPTIVE); }, ERROR_TYPE_WARNING, "Changing the V-Sync mode is not supported by this display server.", "" },
		{ "window_get_vsync_mode", [](DisplayServer *s) { EXPECT_EQ(s->window_get_vsync_mode(), DisplayServerEnums::VSYNC_ENABLED); }, ERROR_TYPE_WARNING, "Changing the V-Sync mode is not supported by this display server.", "" },
		{ "window_request_hdr_output", [](DisplayServer *s) { s->window_request_hdr_output(true); }, ERROR_TYPE_WARNING, "HDR output requested, but it is not supported by this display server.", "" },
		{ "window_set_hdr_output_reference_luminance", [](DisplayServer *s) { s->window_set_hdr_output_reference_luminance(80.0f); }, ERROR_TYPE_WARNING, "Attempting to set reference luminance, but HDR output is not supported by this display server.", "" },
		{ "window_set_hdr_output_max_luminance", [](DisplayServer *s) { s->window_set_hdr_output_max_luminance(800.0f); }, ERROR_TYPE_WARNING, "Attempting to set max luminance, but HDR output is not supported by this display server.", "" },
		{ "window_set_ime_active", [](DisplayServer *s) { s->window_set_ime_active(true); }, ERROR_TYPE_WARNING, "IME not supported by this display server.", "" },
		{ "window_set_ime_position", [](DisplayServer *s) { s->window_set_ime_position(Point2i(1, 1)); }, ERROR_TYPE_WARNING, "IME not supported by this display server.", "" },
		{ "embed_process", [](DisplayServer *s) { EXPECT_EQ(s->embed_process(0, 1, Rect2i(), true, true), ERR_UNAVAILABLE); }, ERROR_TYPE_WARNING, "Embedded process not supported by this display server.", "" },
		{ "request_close_embedded_process", [](DisplayServer *s) { EXPECT_EQ(s->request_close_embedded_process(1), ERR_UNAVAILABLE); }, ERROR_TYPE_WARNING, "Embedded process not supported by this display server.", "" },
		{ "remove_embedded_process", [](DisplayServer *s) { EXPECT_EQ(s->remove_embedded_process(1), ERR_UNAVAILABLE); }, ERROR_TYPE_WARNING, "Embedded process not supported by this display server.", "" },
		{ "get_focused_process_id", [](DisplayServer *s) { EXPECT_EQ(s->get_focused_process_id(), 0); }, ERROR_TYPE_WARNING, "Embedded process not supported by this display server.", "" },
		{ "dialog_show", [](DisplayServer *s) { EXPECT_EQ(s->dialog_show("t", "d", Vector<String>(), Callable()), ERR_UNAVAILABLE); }, ERROR_TYPE_WARNING, "Native dialogs not supported by this display server.", "" },
		{ "dialog_input_text", [](DisplayServer *s) { EXPECT_EQ(s->dialog_input_text("t", "d", "p", Callable()), ERR_UNAVAILABLE); }, ERROR_TYPE_WARNING, "Native dialogs not supported by this display server.", "" },
		{ "file_dialog_show", [](DisplayServer *s) { EXPECT_EQ(s->file_dialog_show("t", "/", "f", false, DisplayServerEnums::FILE_DIALOG_MODE_OPEN_ANY, Vector<String>(), Callable()), ERR_UNAVAILABLE); }, ERROR_TYPE_WARNING, "Native dialogs not supported by this display server.", "" },
		{ "create_status_indicator", [](DisplayServer *s) { EXPECT_EQ(s->create_status_indicator(Ref<Texture2D>(), "t", Callable()), -1); }, ERROR_TYPE_WARNING, "Status indicator not supported by this display server.", "" },
		{ "status_indicator_get_rect", [](DisplayServer *s) { EXPECT_EQ(s->status_indicator_get_rect(1), Rect2()); }, ERROR_TYPE_WARNING, "Status indicator not supported by this display server.", "" },
		{ "delete_status_indicator", [](DisplayServer *s) { s->delete_status_indicator(1); }, ERROR_TYPE_WARNING, "Status indicator not supported by this display server.", "" },
		{ "tts_is_speaking", [](DisplayServer *s) { EXPECT_FALSE(s->tts_is_speaking()); }, ERROR_TYPE_WARNING, "TTS is not supported by this display server.", "" },
		{ "tts_get_voices_for_language", [](DisplayServer *s) { EXPECT_TRUE(s->tts_get_voices_for_language("en").is_empty()); }, ERROR_TYPE_WARNING, "TTS is not supported by this display server.", "", "tts_get_voices" },
		{ "tts_speak", [](DisplayServer *s) { s->tts_speak("t", "v"); }, ERROR_TYPE_WARNING, "TTS is not supported by this display server.", "" },
		{ "tts_stop", [](DisplayServer *s) { s->tts_stop(); }, ERROR_TYPE_WARNING, "TTS is not supported by this display server.", "" },
	};
	for (const BaseReportCase &c : cases) {
		SCOPED_TRACE(c.name);
		// A new capture for each row, in place before the call, so the count below covers this row
		// alone.
		ErrorCapture capture;
		c.call(ds);
		// Has to be ASSERT, because the lines below read errors[0]. A row with no report, or with
		// two, ends the whole test, and the later rows are not run.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].type, c.type);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, c.message);
		// For clipboard_has this gives "DisplayServer::clipboard_get"; for swap_buffers, which has
		// no reporter, it gives "DisplayServer::swap_buffers".
		EXPECT_EQ(capture.errors[0].function, std::string("DisplayServer::") + (c.reporter ? c.reporter : c.name));
	}
}

// The counterpart of the table above: these methods also give neutral answers, but must do so
// without any report.
TEST_F(DisplayServerBase, SilentDefaults) {
	// One capture spans the whole test and is checked only at its end, so a report from any call
	// in between fails the last expectation.
	ErrorCapture capture;
	EXPECT_FALSE(ds->is_dark_mode_supported());
	EXPECT_FALSE(ds->is_dark_mode());
	EXPECT_EQ(ds->get_accent_color(), Color(0, 0, 0, 0));
	EXPECT_EQ(ds->get_base_color(), Color(0, 0, 0, 0));
	EXPECT_EQ(ds->mouse_get_mode(), DisplayServerEnums::MOUSE_MODE_VISIBLE);
	EXPECT_EQ(ds->mouse_get_mode_override(), DisplayServerEnums::MOUSE_MODE_VISIBLE);
	EXPECT_FALSE(ds->mouse_is_mode_override_enabled());
	EXPECT_EQ(ds->cursor_get_shape(), DisplayServerEnums::CURSOR_ARROW);
	EXPECT_TRUE(ds->has_hardware_keyboard());
	EXPECT_EQ(ds->keyboard_get_layout_count(), 0);
	EXPECT_EQ(ds->keyboard_get_current_layout(), -1);
	EXPECT_EQ(ds->keyboard_get_layout_language(0), "");
	// Here the words are the returned name itself, not a report.
	EXPECT_EQ(ds->keyboard_get_layout_name(0), "Not supported");
	EXPECT_EQ(ds->tablet_get_driver_count(), 1);
	// The index 7 lies beyond the single driver counted above, yet the name is still "default" and
	// no error is raised.
	EXPECT_EQ(ds->tablet_get_driver_name(7), "default");
	EXPECT_EQ(ds->tablet_get_current_driver(), "default");
	const TypedArray<Rect2> cutouts = ds->get_display_cutouts();
	EXPECT_TRUE(cutouts.is_empty());
	// Even an empty array must carry its element type, since callers can ask a typed array what it
	// holds.
	EXPECT_EQ(cutouts.get_typed_builtin(), Variant::RECT2);
	// A rectangle with four different nonzero numbers, so an empty default or swapped fields would
	// show here.
	EXPECT_EQ(ds->get_display_safe_area(), Rect2i(1, 2, 3, 4));
	EXPECT_EQ(ds->get_keyboard_focus_screen(), 0);
	// Opaque black: alpha is 1 here, while the accent and base colours above are fully
	// transparent.
	EXPECT_EQ(ds->screen_get_pixel(Point2i()), Color(0, 0, 0, 1));
	EXPECT_TRUE(ds->screen_get_image().is_null());
	EXPECT_TRUE(ds->screen_get_image_rect(Rect2i()).is_null());
	EXPECT_EQ(ds->screen_get_orientation(), DisplayServerEnums::SCREEN_LANDSCAPE);
	EXPECT_FALSE(ds->screen_is_kept_on());
	EXPECT_EQ(ds->window_get_active_popup(), -1);
	EXPECT_EQ(ds->window_get_popup_safe_rect(0), Rect2i());
	EXPECT_EQ(ds->window_get_title_size("t"), Size2i());
	EXPECT_FALSE(ds->window_is_hdr_output_supported());
	// Only asking for HDR output warns, as the table shows for true. Turning it off on a server
	// that lacks it is silent.
	ds->window_request_hdr_output(false);
	EXPECT_FALSE(ds->window_is_hdr_output_requested());
	EXPECT_FALSE(ds->window_is_hdr_output_enabled());
	// The two luminance settings answer -1 while their "current" counterparts answer 0, so the two
	// kinds must not be merged.
	EXPECT_EQ(ds->window_get_hdr_output_reference_luminance(), -1.0f);
	EXPECT_EQ(ds->window_get_hdr_output_current_reference_luminance(), 0.0f);
	EXPECT_EQ(ds->window_get_hdr_output_max_luminance(), -1.0f);
	EXPECT_EQ(ds->window_get_hdr_output_current_max_luminance(), 0.0f);
	EXPECT_EQ(ds->window_get_output_max_linear_value(), 1.0f);
	EXPECT_EQ(ds->get_focused_window(), 0);
	EXPECT_EQ(ds->window_get_safe_title_margins(), Vector3i());
	EXPECT_FALSE(ds->window_maximize_on_title_dbl_click());
	EXPECT_FALSE(ds->window_minimize_on_title_dbl_click());
	EXPECT_FALSE(ds->is_window_transparency_available());
	EXPECT_FALSE(ds->get_swap_cancel_ok());
	EXPECT_FALSE(ds->color_picker(Callable()));
	EXPECT_FALSE(ds->is_in_pip_mode());
	// The four accessibility queries answer -1, which a caller can tell apart from a plain 0 or 1.
	// Code that treats the result as a bool would read it as true.
	EXPECT_EQ(ds->accessibility_should_increase_contrast(), -1);
	EXPECT_EQ(ds->accessibility_should_reduce_animation(), -1);
	EXPECT_EQ(ds->accessibility_should_reduce_transparency(), -1);
	EXPECT_EQ(ds->accessibility_screen_reader_active(), -1);
	EXPECT_FALSE(ds->is_touchscreen_available());
	// This call and beep return nothing, so the empty capture below is the only check on them.
	ds->force_process_and_drop_events();
	ds->beep();
	EXPECT_TRUE(capture.errors.empty());
}

// The screens are plain data on the test server, so each case sets a layout and asks which index
// has the largest shared area, or -1 when no screen shares any.
TEST_F(DisplayServerBase, ScreenFromRectKeepsTheLargestOverlap) {
	EXPECT_EQ(ds->get_screen_from_rect(Rect2(0, 0, 10, 10)), -1);
	EXPECT_EQ(ds->rect_queries, 0) << "No screen: no rectangle is asked for.";
	// Two screens side by side: the first covers x from 0 to 1920, the second from 1920 to 3200.
	// The rectangles below are placed around those two edges.
	ds->screens = { { Rect2i(0, 0, 1920, 1080) }, { Rect2i(1920, 0, 1280, 1024) } };
	// The rectangle spans x 1900 to 2000: 20 × 100 = 2000 pixels on the first screen against 80 ×
	// 100 = 8000 on the second.
	EXPECT_EQ(ds->get_screen_from_rect(Rect2(1900, 10, 100, 100)), 1);
	// Spans x 1870 to 1970, so both screens get 50 × 100 = 5000 pixels. On a tie the lower index
	// stays, which means a later screen must be strictly better to replace it.
	EXPECT_EQ(ds->get_screen_from_rect(Rect2(1870, 10, 100, 100)), 0);
	// Starts beyond the right edge at 3200, so there is no overlap at all and no fallback to a
	// nearest screen.
	EXPECT_EQ(ds->get_screen_from_rect(Rect2(4000, 0, 10, 10)), -1);
	// Touching only: never chosen.
	EXPECT_EQ(ds->get_screen_from_rect(Rect2(3200, 0, 10, 10)), -1);
	// Coordinates truncated toward zero: 1919.9 wide reaches 1919 pixels of the first screen.
	EXPECT_EQ(ds->get_screen_from_rect(Rect2(0.9f, 0, 1919.9f, 10)), 0);
	// Areas beyond 32 bits: 10000 × 50000 on the first against 60000 × 60000 on the second.
	ds->screens = { { Rect2i(0, 0, 50000, 50000) }, { Rect2i(50000, 0, 60000, 60000) } };
	// The second area is 3,600,000,000, above the signed 32-bit limit of 2,147,483,647. Cut to 32
	// bits it would turn negative and lose to the 500,000,000 of the first screen, so the areas
	// must be computed in a wider type.
	EXPECT_EQ(ds->get_screen_from_rect(Rect2(40000, 0, 70000, 60000)), 1);
}

TEST_F(DisplayServerBase, LargestScaleAndSpecialScreens) {
	// Both scales are below 1 on purpose, to show the lower bound of the result.
	ds->screens = { { Rect2i(0, 0, 100, 100), 0.75f }, { Rect2i(100, 0, 100, 100), 0.5f } };
	// The maximum starts from 1, so 0.75 and 0.5 give 1 and not 0.75.
	EXPECT_EQ(ds->screen_get_max_scale(), 1.0f);
	ds->screens[1].scale = 2.0f;
	EXPECT_EQ(ds->screen_get_max_scale(), 2.0f);
	// Moves the window to the second screen. The window scale and SCREEN_OF_MAIN_WINDOW below both
	// follow this value.
	ds->current_screen = 1;
	EXPECT_EQ(ds->window_get_scale(), 2.0f);
	EXPECT_EQ(ds->resolve_screen_index(DisplayServerEnums::SCREEN_OF_MAIN_WINDOW), 1);
	EXPECT_EQ(ds->resolve_screen_index(DisplayServerEnums::SCREEN_PRIMARY), 0);
	// Agrees with the silent default of get_keyboard_focus_screen, which is 0.
	EXPECT_EQ(ds->resolve_screen_index(DisplayServerEnums::SCREEN_WITH_KEYBOARD_FOCUS), 0);
	// An ordinary index passes through unchanged and is not checked against the number of screens:
	// only two exist here.
	EXPECT_EQ(ds->resolve_screen_index(5), 5);
	// Installed only now, so it counts the report of the mouse query alone.
	ErrorCapture capture;
	// The mouse position of the base (reported) is (0, 0): the first screen.
	EXPECT_EQ(ds->resolve_screen_index(DisplayServerEnums::SCREEN_WITH_MOUSE_FOCUS), 0);
	// The one error comes from the mouse position getter, which the base does not support. The
	// lookup still goes on with the neutral position it returned.
	EXPECT_EQ(capture.errors.size(), 1u);
}

// Input reaches the display server through static function pointers. The test calls them directly
// and looks at what arrives in, or comes back from, a server that overrides some of the methods.
TEST_F(DisplayServerBase, InputHooksReachTheCurrentServer) {
	// A server that records what the hooks hand it.
	struct HookedServer : public BareDisplayServer {
		Vector2i warped;
		// Written by mouse_set_mode and read by mouse_get_mode, so a mode sent through one hook
		// can be read back through the other.
		DisplayServerEnums::MouseMode mode = DisplayServerEnums::MOUSE_MODE_VISIBLE;
		void warp_mouse(const Vector2i &p_position) override { warped = p_position; }
		void mouse_set_mode(MouseMode p_mode) override { mode = p_mode; }
		MouseMode mouse_get_mode() const override { return mode; }
		// A fixed answer other than the base's CURSOR_ARROW, so the value seen through the hook
		// can only have come from this override.
		CursorShape cursor_get_shape() const override { return CURSOR_MOVE; }
	};
	// The fixture's server is freed before the new one is made, so the two never exist together.
	// The hooks are given no server and must find the current one themselves.
	memdelete(ds);
	HookedServer *hooked = memnew(HookedServer);
	// Keeps ds from dangling: from here on, whatever uses the fixture's pointer finds the live
	// server.
	ds = hooked;
	// ASSERT, because the next line calls through this pointer.
	ASSERT_NE(Input::warp_mouse_hook, nullptr);
	Input::warp_mouse_hook(Vector2(3.9f, -2.7f));
	// The float position is truncated toward zero, not floored or rounded: 3.9 becomes 3 and -2.7
	// becomes -2, where flooring would give -3.
	EXPECT_EQ(hooked->warped, Vector2i(3, -2));
	Input::set_mouse_mode_hook(Input::MOUSE_MODE_CONFINED);
	// The mode crosses from Input's enum to the display server's and back on the next line, so the
	// values of the two enums must correspond.
	EXPECT_EQ(hooked->mode, DisplayServerEnums::MOUSE_MODE_CONFINED);
	EXPECT_EQ(Input::get_mouse_mode_hook(), Input::MOUSE_MODE_CONFINED);
	EXPECT_EQ(Input::get_current_cursor_shape_hook(), Input::CURSOR_MOVE);
	ErrorCapture capture;
	// HookedServer does not override cursor_set_custom_image, so this call ends in the base class
	// and its warning proves that the hook arrived there.
	Input::set_custom_mouse_cursor_hook(Ref<Resource>(), Input::CURSOR_HELP, Vector2());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Custom cursor shape not supported by this display server.");
}

// The override is set and read through static functions, so it does not belong to one server and
// outlives a test unless it is cleared. The expected order is: the override first, then the
// rendering server's default colour, then no colour at all.
TEST_F(DisplayServerBase, EarlyClearColourOverride) {
	// A recognisable start value, to show that a false answer leaves the caller's colour
	// untouched.
	Color color(0.1f, 0.2f, 0.3f, 0.4f);
	DisplayServer::set_early_window_clear_color_override(false);
	// This needs no rendering server to exist yet; with one, the answer would be true, as the end
	// of the test shows.
	EXPECT_FALSE(DisplayServer::get_early_window_clear_color_override(color));
	EXPECT_EQ(color, Color(0.1f, 0.2f, 0.3f, 0.4f));
	DisplayServer::set_early_window_clear_color_override(true, Color(1, 0, 0, 1));
	EXPECT_TRUE(DisplayServer::get_early_window_clear_color_override(color));
	EXPECT_EQ(color, Color(1, 0, 0, 1));
	// Clears the override, so the colour read next can only come from the rendering server. It
	// also leaves the shared state cleared for later tests.
	DisplayServer::set_early_window_clear_color_override(false);
	RecordingRenderingServer *rs = memnew(RecordingRenderingServer);
	rs->replies["get_default_clear_color"] = Color(0, 1, 0, 1);
	EXPECT_TRUE(DisplayServer::get_early_window_clear_color_override(color));
	EXPECT_EQ(color, Color(0, 1, 0, 1));
	// Freed here so that later tests again start without a rendering server.
	memdelete(rs);
}

// ---- Speech events.

class DisplayServerSpeech : public DisplayServerBase {
protected:
	MessageQueue *queue = nullptr;
	// The base fixture comes first and the queue after it; TearDown undoes them in the opposite
	// order.
	void SetUp() override {
		DisplayServerBase::SetUp();
		queue = new MessageQueue(4);
	}
	void TearDown() override {
		// Calls still pending are run while both the queue and the display server are alive,
		// before either is torn down.
		queue->flush();
		delete queue;
		DisplayServerBase::TearDown();
	}
};

TEST_F(DisplayServerSpeech, EventsAreDeliveredDeferredWithTheirArguments) {
	// The journal is shared between the callable and the test, so the test can still read it after
	// the call has been delivered.
	auto ended = std::make_shared<CallJournal>();
	auto boundary = std::make_shared<CallJournal>();
	ds->tts_set_utterance_callback(DisplayServerEnums::TTS_UTTERANCE_ENDED, RecordingCallable::make(ended));
	ds->tts_set_utterance_callback(DisplayServerEnums::TTS_UTTERANCE_BOUNDARY, RecordingCallable::make(boundary));
	// The arguments are event, utterance id and position: here id 7 at position 12.
	ds->tts_post_utterance_event(DisplayServerEnums::TTS_UTTERANCE_BOUNDARY, 7, 12);
	// The position 99 must not reach the callback, because only the boundary event passes one on.
	ds->tts_post_utterance_event(DisplayServerEnums::TTS_UTTERANCE_ENDED, 7, 99);
	// No callback for started: skipped silently.
	ds->tts_post_utterance_event(DisplayServerEnums::TTS_UTTERANCE_STARTED, 7, 0);
	EXPECT_TRUE(ended->snapshot().empty()) << "Delivered later, through the message queue.";
	queue->flush();
	ASSERT_EQ(boundary->snapshot().size(), 1u);
	ASSERT_EQ(boundary->snapshot()[0].size(), 2);
	// A boundary callback gets the position first and the id second, the reverse of the order in
	// which they were posted.
	EXPECT_EQ(int64_t(boundary->snapshot()[0][0]), 12);
	EXPECT_EQ(int64_t(boundary->snapshot()[0][1]), 7);
	ASSERT_EQ(ended->snapshot().size(), 1u);
	EXPECT_EQ(int64_t(ended->snapshot()[0][0]), 7);
	EXPECT_EQ(ended->snapshot()[0].size(), 1);

	// Bad events: index errors, nothing stored or queued.
	ErrorCapture capture;
	// The valid indices are 0 to 3: 4 is the first one past the end and -1 the first below the
	// start, so both bounds are tested.
	for (int event : { 4, -1 }) {
		ds->tts_set_utterance_callback(DisplayServerEnums::TTSUtteranceEvent(event), RecordingCallable::make(ended));
		ds->tts_post_utterance_event(DisplayServerEnums::TTSUtteranceEvent(event), 1, 0);
	}
	// Two bad events times two calls: setting the callback and posting the event each report.
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_NE(capture.errors[0].error.find("Index p_event = 4 is out of bounds (DisplayServerEnums::TTS_UTTERANCE_MAX = 4)."), std::string::npos);
	// The queue was emptied by the flush above, so a message found here could only come from the
	// bad events.
	EXPECT_FALSE(queue->has_messages());
}

// Four threads post events while the main thread keeps replacing and clearing the callbacks they
// look up. The point is that this neither crashes nor mixes up arguments; how many calls are
// delivered depends on timing.
TEST_F(DisplayServerSpeech, EventsFromFourThreadsWhileCallbacksAreReplaced) {
	auto journal = std::make_shared<CallJournal>();
	std::atomic<bool> go{ false };
	constexpr int PER_THREAD = 200;
	std::vector<std::thread> speakers;
	for (int t = 0; t < 4; t++) {
		speakers.emplace_back([this, &go, t]() {
			// The threads spin here until all four have been started, so that their posts overlap
			// with the replacements below and not with thread creation.
			while (!go.load()) {
			}
			for (int i = 0; i < PER_THREAD; i++) {
				// Each thread goes through all four events in turn. The ids of different threads
				// do not collide, because i stays below 200 and the threads are 1000 apart.
				ds->tts_post_utterance_event(DisplayServerEnums::TTSUtteranceEvent(i % 4), t * 1000 + i, i);
			}
		});
	}
	go = true;
	for (int i = 0; i < 400; i++) {
		// Every third step clears a callback instead of setting one. Since 3 and 4 share no
		// factor, each of the four events is both set and cleared within 12 steps.
		ds->tts_set_utterance_callback(DisplayServerEnums::TTSUtteranceEvent(i % 4), (i % 3) ? RecordingCallable::make(journal) : Callable());
	}
	for (std::thread &speaker : speakers) {
		// The threads capture this and go by reference, so they must finish before the flush and
		// before the test's locals go away.
		speaker.join();
	}
	queue->flush();
	// Every delivered call carries the arguments its event takes.
	for (const Array &call : journal->snapshot()) {
		// One argument for the events that carry only an id, two for the boundary event.
		EXPECT_TRUE(call.size() == 1 || call.size() == 2);
	}
	// Only an upper limit of 4 × 200 = 800 can be checked, because an event posted while its
	// callback is unset is dropped.
	EXPECT_LE(journal->snapshot().size(), size_t(4 * PER_THREAD));
}

TEST_F(DisplayServerSpeech, VoicesForALanguageFilterTheVoiceList) {
	struct VoicedServer : public BareDisplayServer {
		// Overrides only the list. The base's tts_get_voices_for_language then filters it, and the
		// unsupported warning from the table does not arise.
		TypedArray<Dictionary> tts_get_voices() const override {
			TypedArray<Dictionary> voices;
			const char *const entries[][2] = { { "a", "en_US" }, { "b", "en_GB" }, { "c", "fr_FR" } };
			for (const auto &entry : entries) {
				Dictionary voice;
				voice["id"] = entry[0];
				voice["language"] = entry[1];
				voices.push_back(voice);
			}
			// A voice without a language entry. It is left out even for the empty language, which
			// matches all three others.
			Dictionary no_language;
			no_language["id"] = "d";
			voices.push_back(no_language);
			return voices;
		}
	};
	VoicedServer *voiced = memnew(VoicedServer);
	// "en" matches both en_US and en_GB though it equals neither, so the language is compared as a
	// prefix. The ids come back in list order.
	EXPECT_EQ(voiced->tts_get_voices_for_language("en"), PackedStringArray({ "a", "b" }));
	EXPECT_EQ(voiced->tts_get_voices_for_language(""), PackedStringArray({ "a", "b", "c" }));
	EXPECT_TRUE(voiced->tts_get_voices_for_language("de").is_empty());
	memdelete(voiced);
}

// ---- Cursor images and additional outputs.

// A texture whose image a test sets.
class CursorTestTexture : public Texture2D {
public:
	Ref<Image> image;
	// Hands out the same reference each time, so the tests can tell by identity whether the server
	// returned this image or a copy.
	Ref<Image> get_image() const override { return image; }
};

// Decompressor put in place by the compressed-cursor test. It changes the image it is given in
// place, so a caller that must keep the original has to pass a duplicate.
void cursor_test_decompress(Image *p_image) {
	Vector<uint8_t> pixels;
	// RGBA8 takes 4 bytes per pixel: an 8 × 8 image needs 256.
	pixels.resize(p_image->get_width() * p_image->get_height() * 4);
	memset(pixels.ptrw(), 0x7f, pixels.size());
	p_image->set_data(p_image->get_width(), p_image->get_height(), false, Image::FORMAT_RGBA8, pixels);
}

TEST_F(DisplayServerBase, CursorImagesAreCheckedBeforeAnyCopy) {
	struct CursorCase {
		int width;
		int height;
		// Has float components, which is what allows the case at 16.5 below.
		Vector2 hotspot;
		const char *error;
		const char *message;
	};
	// Each row breaks one rule by a small step, on one axis. The 16.5 row shows that the hotspot
	// is compared before any truncation: cut to 16 it would equal the height and be accepted.
	const CursorCase refused[] = {
		{ 257, 10, Vector2(), "Condition \"image_size.width > 256 || image_size.height > 256\" is true. Returning: image", "Cursor image too big. Max supported size is 256x256." },
		{ 10, 257, Vector2(), "Condition \"image_size.width > 256 || image_size.height > 256\" is true. Returning: image", "Cursor image too big. Max supported size is 256x256." },
		{ 16, 16, Vector2(-1, 0), "Condition \"p_hotspot.x < 0 || p_hotspot.y < 0\" is true. Returning: image", "Hotspot outside cursor image." },
		{ 16, 16, Vector2(17, 0), "Condition \"p_hotspot.x > image_size.width || p_hotspot.y > image_size.height\" is true. Returning: image", "Hotspot outside cursor image." },
		{ 16, 16, Vector2(0, 16.5f), "Condition \"p_hotspot.x > image_size.width || p_hotspot.y > image_size.height\" is true. Returning: image", "Hotspot outside cursor image." },
	};
	for (const CursorCase &c : refused) {
		SCOPED_TRACE(c.error);
		const Ref<Image> image = Image::create_empty(c.width, c.height, false, Image::FORMAT_RGBA8);
		ErrorCapture capture;
		EXPECT_TRUE(ds->_get_cursor_image_from_resource(image, c.hotspot).is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
	{
		ErrorCapture capture;
		// A null resource yields no image and is reported as such, before size or hotspot are
		// looked at.
		EXPECT_TRUE(ds->_get_cursor_image_from_resource(Ref<Resource>(), Vector2()).is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"image.is_null()\" is true. Returning: image");
	}
	// The largest image with its hotspot at the far corner: the same image back.
	const Ref<Image> largest = Image::create_empty(256, 256, false, Image::FORMAT_RGBA8);
	// Both limits are inclusive: 256 is allowed as a size and as a hotspot coordinate, one past
	// the last pixel at 255. Equality of references means that no copy was made.
	EXPECT_EQ(ds->_get_cursor_image_from_resource(largest, Vector2(256, 256)), largest);
	// Through a texture's image.
	Ref<CursorTestTexture> texture = memnew(CursorTestTexture);
	texture->image = Image::create_empty(8, 8, false, Image::FORMAT_RGBA8);
	EXPECT_EQ(ds->_get_cursor_image_from_resource(texture, Vector2(4, 4)), texture->image);
}

TEST_F(DisplayServerBase, CompressedCursorsYieldADecompressedCopy) {
	// The decompressor is a global function pointer, so the previous one is kept here and put back
	// later.
	void (*saved)(Image *) = Image::_image_decompress_bc_func;
	Ref<CursorTestTexture> texture = memnew(CursorTestTexture);
	// DXT1 is a BC format, so decompressing it goes through the BC function pointer replaced
	// below.
	texture->image = Image::create_empty(8, 8, false, Image::FORMAT_DXT1);
	{
		// No decompressor: the error, null, and the texture's image untouched.
		Image::_image_decompress_bc_func = nullptr;
		ErrorCapture capture;
		EXPECT_TRUE(ds->_get_cursor_image_from_resource(texture, Vector2()).is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"err != OK\" is true. Returning: Ref<Image>()");
		EXPECT_EQ(capture.errors[0].message, "Couldn't decompress VRAM-compressed custom mouse cursor image. Switch to a lossless compression mode in the Import dock.");
	}
	Image::_image_decompress_bc_func = cursor_test_decompress;
	const Ref<Image> result = ds->_get_cursor_image_from_resource(texture, Vector2(1, 1));
	// Put back before the ASSERT that follows, which would otherwise leave the test early with the
	// replacement still installed.
	Image::_image_decompress_bc_func = saved;
	ASSERT_TRUE(result.is_valid());
	EXPECT_NE(result, texture->image);
	EXPECT_EQ(result->get_format(), Image::FORMAT_RGBA8);
	// The replacement decompressor works in place, so a texture still in DXT1 proves that it was
	// given a copy.
	EXPECT_EQ(texture->image->get_format(), Image::FORMAT_DXT1);
}

// Registration keeps a list of objects, and has_additional_outputs tells whether it is empty. The
// objects stay owned by the test.
TEST_F(DisplayServerBase, AdditionalOutputsAreListedOnce) {
	Object *first = memnew(Object);
	Object *second = memnew(Object);
	EXPECT_FALSE(ds->has_additional_outputs());
	ds->register_additional_output(first);
	ds->register_additional_output(first);
	ds->register_additional_output(second);
	EXPECT_TRUE(ds->has_additional_outputs());
	ds->unregister_additional_output(first);
	// The second output is still registered, so removing the first must not empty the list.
	EXPECT_TRUE(ds->has_additional_outputs());
	ds->unregister_additional_output(first);
	ds->unregister_additional_output(second);
	EXPECT_FALSE(ds->has_additional_outputs());
	// A null object (possible from scripts) is refused and changes nothing.
	ds->register_additional_output(first);
	// Installed after the valid registration, so it counts only the two refusals of null, one for
	// each method.
	ErrorCapture capture;
	ds->register_additional_output(nullptr);
	ds->unregister_additional_output(nullptr);
	EXPECT_EQ(capture.errors.size(), 2u);
	EXPECT_TRUE(ds->has_additional_outputs());
	ds->unregister_additional_output(first);
	// Would stay true if the null object had been stored, so this also shows that the refusal left
	// no entry behind.
	EXPECT_FALSE(ds->has_additional_outputs());
	// The objects are freed only after both have been unregistered, so the server holds no pointer
	// to them by then.
	memdelete(first);
	memdelete(second);
}

} // namespace
