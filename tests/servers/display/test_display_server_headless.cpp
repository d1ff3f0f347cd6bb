// The headless display server: its fixed answers and silent commands, what it still reports
// through the base class, its native menu, and input: events buffered by Input (from any thread)
// reach the main window's callable on process_events, once each and in order, and never after the
// server is gone or while another server is current.
#include "servers/display/display_server_headless.h"

#include "core/input/input.h"
#include "servers/camera/camera_server.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/native_menu.h"
#include "servers/rendering/renderer_compositor.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/servers/display/display_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Makes a headless server through its creation function. The caller owns the result and must
// memdelete it.
DisplayServer *headless_create() {
	// Starts as a failure, so the check for OK below passes only if the creation function wrote
	// the result.
	Error error = FAILED;
	DisplayServer *server = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED,
			0, nullptr, Vector2i(), 0, 0, 0, error);
	EXPECT_EQ(error, OK);
	// This setting is static and would outlast the server, so it is cleared before the next test.
	RendererCompositor::set_create_function(nullptr);
	return server;
}

// Makes a key event that carries a number in its unicode field, as a mark to recognise it by on
// arrival. headless_numbers reads the mark back.
Ref<InputEventKey> headless_key_event(int p_number) {
	Ref<InputEventKey> event;
	event.instantiate();
	event->set_unicode(char32_t(p_number));
	return event;
}

// Turns recorded callback calls into the numbers of their events, in order of arrival. An argument
// that is not a key event becomes -1, which no test here posts, so it shows up in the comparison.
std::vector<int> headless_numbers(const std::vector<Array> &p_calls) {
	std::vector<int> numbers;
	for (const Array &call : p_calls) {
		EXPECT_EQ(call.size(), 1);
		const Ref<InputEventKey> key = call[0];
		numbers.push_back(key.is_valid() ? int(key->get_unicode()) : -1);
	}
	return numbers;
}

// Input is made before the server and deleted after it, so it exists for as long as the server can
// process events.
class DisplayServerHeadlessTest : public ObjectLeakCheckTest {
protected:
	Input *input = nullptr;
	DisplayServer *ds = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		input = memnew(Input);
		ds = headless_create();
	}
	void TearDown() override {
		// Tests that delete the server themselves set the pointer to null.
		if (ds) {
			memdelete(ds);
		}
		memdelete(input);
		ObjectLeakCheckTest::TearDown();
	}
};

// One capture spans the whole test, so besides giving the right value every query must report no
// error.
TEST_F(DisplayServerHeadlessTest, QueriesAnswerFixedValuesForAnyWindowOrScreen) {
	ErrorCapture capture;
	EXPECT_EQ(ds->get_name(), "headless");
	// The bound is a plain number: a feature with a value above 36 would not be checked here.
	for (int feature = 0; feature <= 36; feature++) {
		EXPECT_FALSE(ds->has_feature(DisplayServerEnums::Feature(feature)));
	}
	// Ids with no window behind them, -1 included, must answer the same as 0, since the id is not
	// checked.
	for (int32_t window : { 0, 1, 7, -1 }) {
		SCOPED_TRACE(window);
		EXPECT_FALSE(ds->window_can_draw(window));
		// The answers are not those of one consistent window: it is focused, yet minimized and
		// unable to draw.
		EXPECT_TRUE(ds->window_is_focused(window));
		EXPECT_EQ(ds->window_get_mode(window), DisplayServerEnums::WINDOW_MODE_MINIMIZED);
		EXPECT_EQ(ds->window_get_vsync_mode(window), DisplayServerEnums::VSYNC_ENABLED);
		EXPECT_FALSE(ds->window_get_flag(DisplayServerEnums::WINDOW_FLAG_BORDERLESS, window));
		EXPECT_FALSE(ds->window_is_maximize_allowed(window));
		EXPECT_EQ(ds->window_get_position(window), Point2i());
		EXPECT_EQ(ds->window_get_position_with_decorations(window), Point2i());
		EXPECT_EQ(ds->window_get_size(window), Size2i());
		EXPECT_EQ(ds->window_get_size_with_decorations(window), Size2i());
		EXPECT_EQ(ds->window_get_min_size(window), Size2i());
		EXPECT_EQ(ds->window_get_max_size(window), Size2i());
		// No screen is given as -1, while the primary screen below is 0 although the screen count
		// is 0.
		EXPECT_EQ(ds->window_get_current_screen(window), -1);
		EXPECT_EQ(ds->window_get_native_handle(DisplayServerEnums::WINDOW_HANDLE, window), 0);
		EXPECT_EQ(ds->window_get_attached_instance_id(window), ObjectID());
	}
	EXPECT_FALSE(ds->can_any_window_draw());
	EXPECT_TRUE(ds->get_window_list().is_empty());
	EXPECT_EQ(ds->get_window_at_screen_position(Point2i(5, 5)), 0);
	EXPECT_EQ(ds->get_screen_count(), 0);
	EXPECT_EQ(ds->get_primary_screen(), 0);
	// Negative and large indices alike: with no screens there is no range to check, and no report
	// is made.
	for (int screen : { -4, -1, 0, 3, 100 }) {
		SCOPED_TRACE(screen);
		EXPECT_EQ(ds->screen_get_position(screen), Point2i());
		EXPECT_EQ(ds->screen_get_size(screen), Size2i());
		EXPECT_EQ(ds->screen_get_usable_rect(screen), Rect2i());
		EXPECT_EQ(ds->screen_get_dpi(screen), 96);
		EXPECT_EQ(ds->screen_get_scale(screen), 1.0f);
		EXPECT_EQ(ds->screen_get_refresh_rate(screen), -1.0f);
	}
	EXPECT_EQ(ds->screen_get_max_scale(), 1.0f);
	EXPECT_EQ(ds->mouse_get_position(), Point2i());
	EXPECT_FALSE(ds->tts_is_speaking());
	EXPECT_FALSE(ds->tts_is_paused());
	const TypedArray<Dictionary> voices = ds->tts_get_voices();
	EXPECT_TRUE(voices.is_empty());
	// Empty, but still typed as an array of dictionaries.
	EXPECT_EQ(voices.get_typed_builtin(), Variant::DICTIONARY);
	// Every request for a sub-window gets the main window's id; indicators get none.
	EXPECT_EQ(ds->create_sub_window(DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0), 0);
	EXPECT_EQ(ds->create_sub_window(DisplayServerEnums::WINDOW_MODE_FULLSCREEN, DisplayServerEnums::VSYNC_DISABLED, 3, Rect2i(1, 2, 3, 4), true, 0), 0);
	EXPECT_EQ(ds->create_status_indicator(Ref<Texture2D>(), "tip", Callable()), -1);
	const Vector<String> filters;
	// Dialogs refuse through their return value alone; the capture stays empty.
	EXPECT_EQ(ds->dialog_show("t", "d", filters, Callable()), ERR_UNAVAILABLE);
	EXPECT_EQ(ds->dialog_input_text("t", "d", "p", Callable()), ERR_UNAVAILABLE);
	EXPECT_EQ(ds->file_dialog_show("t", "/", "f", false, DisplayServerEnums::FILE_DIALOG_MODE_OPEN_FILE, filters, Callable()), ERR_UNAVAILABLE);
	EXPECT_EQ(ds->file_dialog_with_options_show("t", "/", "/", "f", false, DisplayServerEnums::FILE_DIALOG_MODE_SAVE_FILE, filters, TypedArray<Dictionary>(), Callable()), ERR_UNAVAILABLE);
	EXPECT_TRUE(capture.errors.empty());
}

// First come the commands, which must do nothing without a report, then the calls that the base
// class answers with a neutral value and one error each.
TEST_F(DisplayServerHeadlessTest, CommandsAreSilentWhileSomeBaseQueriesStillReport) {
	{
		// Lives in its own block, so it is gone before the second capture starts counting.
		ErrorCapture capture;
		ds->set_native_icon("icon.ico");
		ds->set_icon(Ref<Image>());
		ds->release_rendering_thread();
		ds->swap_buffers();
		ds->help_set_search_callbacks();
		ds->tts_speak("text", "voice");
		ds->tts_pause();
		ds->tts_resume();
		ds->tts_stop();
		ds->mouse_set_mode(DisplayServerEnums::MOUSE_MODE_CAPTURED);
		ds->mouse_set_mode_override(DisplayServerEnums::MOUSE_MODE_HIDDEN);
		ds->mouse_set_mode_override_enabled(true);
		ds->cursor_set_shape(DisplayServerEnums::CURSOR_HELP);
		ds->cursor_set_custom_image(Ref<Resource>());
		ds->virtual_keyboard_show("x");
		ds->virtual_keyboard_hide();
		ds->clipboard_set("x");
		ds->clipboard_set_primary("x");
		ds->screen_set_orientation(DisplayServerEnums::SCREEN_PORTRAIT);
		ds->screen_set_keep_on(true);
		ds->show_window(0);
		ds->delete_sub_window(0);
		ds->window_attach_instance_id(ObjectID());
		ds->window_set_rect_changed_callback(Callable());
		ds->window_set_window_event_callback(Callable());
		ds->window_set_input_text_callback(Callable());
		ds->window_set_drop_files_callback(Callable());
		ds->window_set_title("title");
		ds->window_set_mouse_passthrough(Vector<Vector2>());
		ds->window_set_current_screen(1);
		ds->window_set_position(Point2i(1, 1));
		ds->window_set_transient(1, 0);
		ds->window_set_max_size(Size2i(9, 9));
		ds->window_set_min_size(Size2i(1, 1));
		ds->window_set_size(Size2i(5, 5));
		ds->window_set_mode(DisplayServerEnums::WINDOW_MODE_MAXIMIZED);
		ds->window_set_vsync_mode(DisplayServerEnums::VSYNC_MAILBOX);
		ds->window_set_flag(DisplayServerEnums::WINDOW_FLAG_POPUP, true);
		ds->window_request_attention();
		ds->window_move_to_foreground();
		ds->window_set_ime_active(true);
		ds->window_set_ime_position(Point2i(3, 3));
		ds->status_indicator_set_icon(1, Ref<Texture2D>());
		ds->status_indicator_set_tooltip(1, "t");
		ds->status_indicator_set_callback(1, Callable());
		ds->delete_status_indicator(1);
		// The message after the check is evaluated only on failure, so errors[0] is not read from
		// an empty list.
		EXPECT_TRUE(capture.errors.empty()) << capture.errors[0].error;
	}
	// Setters changed nothing.
	EXPECT_EQ(ds->window_get_size(), Size2i());
	// Still minimized although WINDOW_MODE_MAXIMIZED was set above, and the size is still zero
	// after Size2i(5, 5).
	EXPECT_EQ(ds->window_get_mode(), DisplayServerEnums::WINDOW_MODE_MINIMIZED);

	ErrorCapture capture;
	EXPECT_EQ(ds->clipboard_get(), "");
	// The first report is checked word for word; the others are covered by the total at the end.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: String()");
	EXPECT_EQ(capture.errors[0].message, "Clipboard is not supported by this display server.");
	EXPECT_TRUE(ds->clipboard_get_image().is_null());
	EXPECT_EQ(ds->clipboard_get_primary(), "");
	EXPECT_EQ(ds->ime_get_selection(), Point2i());
	EXPECT_EQ(ds->ime_get_text(), "");
	EXPECT_EQ(int64_t(ds->mouse_get_button_state()), 0);
	EXPECT_EQ(ds->virtual_keyboard_get_height(), 0);
	ds->window_request_hdr_output(true);
	ds->window_set_hdr_output_reference_luminance(100.0f);
	ds->window_set_hdr_output_max_luminance(100.0f);
	EXPECT_EQ(ds->embed_process(0, 1, Rect2i(), true, true), ERR_UNAVAILABLE);
	EXPECT_EQ(ds->request_close_embedded_process(1), ERR_UNAVAILABLE);
	EXPECT_EQ(ds->remove_embedded_process(1), ERR_UNAVAILABLE);
	EXPECT_EQ(ds->get_focused_process_id(), 0);
	ds->status_indicator_set_menu(1, RID());
	EXPECT_EQ(ds->status_indicator_get_rect(1), Rect2());
	// Sixteen calls since this capture began, the first clipboard_get included, and one report for
	// each. A call that turned silent, or reported twice, would change the total.
	EXPECT_EQ(capture.errors.size(), 16u);
}

TEST_F(DisplayServerHeadlessTest, KeepsAPlainNativeMenuForItsLifetime) {
	NativeMenu *menu = NativeMenu::get_singleton();
	ASSERT_NE(menu, nullptr);
	// The exact class name shows that it is the base class itself and not a platform's subclass.
	EXPECT_EQ(menu->get_class(), "NativeMenu");
	// Global menus reach the plain menu, which supports none.
	ErrorCapture capture;
	EXPECT_EQ(ds->global_menu_add_item("File", "Open", Callable(), Callable(), Variant(), Key::NONE, -1), -1);
	ASSERT_FALSE(capture.errors.empty());
	// Looks at the last report because the first use of a name asks for a new menu before the item
	// is added, and that step may report too.
	EXPECT_EQ(capture.errors.back().error, "Global menus are not supported on this platform.");
	// The server takes its native menu with it, so both singletons must be null afterwards.
	memdelete(ds);
	ds = nullptr;
	EXPECT_EQ(NativeMenu::get_singleton(), nullptr);
	EXPECT_EQ(DisplayServer::get_singleton(), nullptr);
}

// Two threads post while the main thread processes. The numbers tell which thread an event came
// from and its place there, so loss, duplication and reordering all show.
TEST_F(DisplayServerHeadlessTest, EventsFromTwoThreadsArriveOnceEachInOrder) {
	auto journal = std::make_shared<CallJournal>();
	// Flushed before a callable is set: dropped silently.
	input->parse_input_event(headless_key_event(1));
	ds->process_events();
	EXPECT_TRUE(journal->snapshot().empty());

	// The window id 5 makes no difference: the events still arrive at this callable.
	ds->window_set_input_event_callback(RecordingCallable::make(journal), 5);
	constexpr int PER_THREAD = 500;
	// Each thread posts 500 consecutive numbers, 10000 to 10499 and 20000 to 20499. The ranges do
	// not overlap, so 20000 separates them.
	auto post = [this](int p_base) {
		for (int i = 0; i < PER_THREAD; i++) {
			input->parse_input_event(headless_key_event(p_base + i));
		}
	};
	std::thread first(post, 10000);
	std::thread second(post, 20000);
	// The main thread processes while the others post.
	for (int i = 0; i < 50; i++) {
		ds->process_events();
	}
	first.join();
	second.join();
	// Events posted after the last of the 50 rounds are still buffered; with both threads joined,
	// this call collects the rest.
	ds->process_events();

	const std::vector<int> numbers = headless_numbers(journal->snapshot());
	ASSERT_EQ(numbers.size(), size_t(2 * PER_THREAD));
	// Order is fixed within a thread but not between the two, so each has its own counter. 10000,
	// 20000, 10001 passes; 10001 before 10000 fails.
	int next_first = 10000;
	int next_second = 20000;
	for (int number : numbers) {
		if (number < 20000) {
			EXPECT_EQ(number, next_first++);
		} else {
			EXPECT_EQ(number, next_second++);
		}
	}
	// Both counters must end at their full range, so neither thread's events can make up for the
	// other's.
	EXPECT_EQ(next_first, 10000 + PER_THREAD);
	EXPECT_EQ(next_second, 20000 + PER_THREAD);
}

TEST_F(DisplayServerHeadlessTest, NoEventReachesAServerThatIsGoneOrNotCurrent) {
	auto journal = std::make_shared<CallJournal>();
	ds->window_set_input_event_callback(RecordingCallable::make(journal));
	input->parse_input_event(headless_key_event(7));
	ds->process_events();
	// Shows that the callable works, so that an unchanged count further down means an event was
	// held back.
	ASSERT_EQ(journal->snapshot().size(), 1u);

	// Another server made current: the headless dispatch must not read it as its own.
	BareDisplayServer *other = memnew(BareDisplayServer);
	input->parse_input_event(headless_key_event(8));
	// Flushes Input directly, because process_events would go through the server that is no longer
	// current. Event 8 must not reach the journal.
	input->flush_buffered_events();
	EXPECT_EQ(journal->snapshot().size(), 1u);
	memdelete(other);

	// The server deleted: events flushed afterwards go nowhere.
	memdelete(ds);
	// Input lives on without the server until TearDown, so the next flush has to cope with there
	// being no display server.
	ds = nullptr;
	input->parse_input_event(headless_key_event(9));
	input->flush_buffered_events();
	EXPECT_EQ(journal->snapshot().size(), 1u);
}

// What start-up does on this platform: the display driver looked up by name in the registry,
// created, events processed each frame, the accessibility and camera servers beside it, and
// everything deleted again with no object left behind.
class DisplayServerHeadlessStartUp : public ObjectLeakCheckTest {};

// Uses no fixture members: the test makes and deletes every object itself, in the order of a
// start-up and shutdown.
TEST_F(DisplayServerHeadlessStartUp, LookupCreateProcessDelete) {
	Input *input = memnew(Input);
	int index = -1;
	for (int i = 0; i < DisplayServer::get_create_function_count(); i++) {
		// Compared as String, by content and not by pointer.
		if (String(DisplayServer::get_create_function_name(i)) == "headless") {
			index = i;
		}
	}
	// The headless driver must stand last in the registry: with three entries, at index 2.
	ASSERT_EQ(index, DisplayServer::get_create_function_count() - 1);
	Error error = FAILED;
	// Goes through the registry by index, unlike headless_create, which calls the creation
	// function directly.
	DisplayServer *ds = DisplayServer::create(index, "dummy", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0,
			nullptr, Vector2i(1152, 648), DisplayServerEnums::SCREEN_PRIMARY, 0, 0, error);
	ASSERT_NE(ds, nullptr);
	ASSERT_EQ(error, OK);
	RendererCompositor::set_create_function(nullptr);
	// Takes the last registered accessibility driver, the dummy that the check further down relies
	// on.
	AccessibilityServer *accessibility = AccessibilityServer::create(AccessibilityServer::get_create_function_count() - 1, error);
	ASSERT_NE(accessibility, nullptr);
	CameraServer *camera = CameraServer::create();
	EXPECT_EQ(DisplayServer::get_singleton(), ds);
	EXPECT_NE(NativeMenu::get_singleton(), nullptr);
	EXPECT_EQ(AccessibilityServer::get_singleton(), accessibility);
	EXPECT_EQ(CameraServer::get_singleton(), camera);

	auto journal = std::make_shared<CallJournal>();
	ds->window_set_input_event_callback(RecordingCallable::make(journal));
	// One event per frame, each processed before the next is posted, so the numbers must arrive as
	// 0, 1, 2.
	for (int frame = 0; frame < 3; frame++) {
		input->parse_input_event(headless_key_event(frame));
		ds->process_events();
	}
	EXPECT_EQ(headless_numbers(journal->snapshot()), (std::vector<int>{ 0, 1, 2 }));
	// Frames are drawn only for additional outputs: no window can draw.
	EXPECT_FALSE(ds->can_any_window_draw() || ds->has_additional_outputs());
	// Accessibility calls reach the dummy and answer neutrally.
	EXPECT_FALSE(ds->accessibility_create_element(0, DisplayServerEnums::ROLE_WINDOW).is_valid());

	// Deleted in reverse order of creation. Input goes last, after the server that processes its
	// events.
	memdelete(camera);
	memdelete(accessibility);
	memdelete(ds);
	memdelete(input);
	// Each deletion must also have cleared its singleton, or later code would find a pointer to a
	// deleted object.
	EXPECT_EQ(DisplayServer::get_singleton(), nullptr);
	EXPECT_EQ(NativeMenu::get_singleton(), nullptr);
	EXPECT_EQ(AccessibilityServer::get_singleton(), nullptr);
	EXPECT_EQ(CameraServer::get_singleton(), nullptr);
}

} // namespace
