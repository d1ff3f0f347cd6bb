// Window events and input routing: shared handled marks, the unhandled-only route, the picking
// queue, handlers that remove nodes or turn input off mid-route, window events and their signals,
// the exclusive-child rule, and native sub-windows on a display server that makes them (transient
// children linked to the window that gets its native window).

#include "tests/scene/main/viewport_test_support.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"

namespace {

// The headless server with native sub-windows: fresh ids from 1, and a journal of the transient
// links it was asked to make.
class EventsSubWindowDisplay : public DisplayServerHeadless {
public:
	// Starts above 0, the main window's id, so a sub-window is not refused for carrying it.
	int32_t next_id = 1;
	std::vector<std::pair<int32_t, int32_t>> transient_links;
	std::vector<int32_t> deleted;
	std::vector<Size2i> sizes_set;
	std::vector<Size2i> min_sizes_set;

	bool has_feature(Feature p_feature) const override { return p_feature == FEATURE_SUBWINDOWS; }
	int32_t create_sub_window(WindowMode, VSyncMode, uint32_t, const Rect2i &, bool, int32_t) override { return next_id++; }
	void delete_sub_window(int32_t p_id) override { deleted.push_back(p_id); }
	void window_set_transient(int32_t p_window, int32_t p_parent) override { transient_links.push_back({ p_window, p_parent }); }
	bool window_is_focused(int32_t) const override { return false; }
	void window_set_size(const Size2i p_size, int32_t) override { sizes_set.push_back(p_size); }
	void window_set_min_size(const Size2i p_size, int32_t) override { min_sizes_set.push_back(p_size); }
};

// A node that logs which hook saw the event and can act on it: mark it handled, remove a node,
// free a viewport or turn the viewport's input off.
class EventsProbe : public Node {
	ZCLASS(EventsProbe, Node);

public:
	std::vector<std::string> *log = nullptr;
	// Run last in on_input(), because the action may delete this node: a use of its members after
	// the call would touch freed memory.
	std::function<void()> on_input_action;
	bool handle = false;
	Ref<InputEvent> last_event;

	void on_input(const Ref<InputEvent> &p_event) override {
		last_event = p_event;
		log->push_back(String(get_name()).utf8().get_data() + std::string(":input"));
		if (handle) {
			get_viewport()->set_input_as_handled();
		}
		if (on_input_action) {
			on_input_action();
		}
	}
	void on_unhandled_input(const Ref<InputEvent> &) override { log->push_back(String(get_name()).utf8().get_data() + std::string(":unhandled")); }
	void on_shortcut_input(const Ref<InputEvent> &) override { log->push_back(String(get_name()).utf8().get_data() + std::string(":shortcut")); }
};

// Records the signals of a window by name.
class EventsSignalLog : public Object {
	ZCLASS(EventsSignalLog, Object);

public:
	std::vector<std::string> names;
	void note(const String &p_name) { names.push_back(p_name.utf8().get_data()); }
	// Bound arguments come after the signal's own, so the event is the first parameter here and
	// the bound signal name the second.
	void note_with_argument(const Variant &, const String &p_name) { note(p_name); }
	void watch(Object *p_object, std::initializer_list<const char *> p_signals) {
		for (const char *signal : p_signals) {
			Array bound;
			bound.push_back(String(signal));
			// The input signals carry the event; the others carry nothing.
			const bool with_event = std::string(signal).find("input") != std::string::npos;
			// The handler must take as many arguments as the signal sends plus the bound name, so
			// the choice rests on the name holding "input": window_input gets the two-argument
			// form, close_requested the other. A signal that sends an argument under a different
			// kind of name would not fit note().
			p_object->connect(signal, (with_event ? callable_mp(this, &EventsSignalLog::note_with_argument) : callable_mp(this, &EventsSignalLog::note)).bindv(bound));
		}
	}
};

class ViewportEventsTest : public ViewportTestBase {
protected:
	std::vector<std::string> log;
	std::vector<EventsSignalLog *> signal_logs;

	void TearDown() override {
		for (EventsSignalLog *signal_log : signal_logs) {
			memdelete(signal_log);
		}
		ViewportTestBase::TearDown();
	}
	EventsSignalLog &watch(Object *p_object, std::initializer_list<const char *> p_signals) {
		EventsSignalLog *signal_log = memnew(EventsSignalLog);
		signal_logs.push_back(signal_log);
		signal_log->watch(p_object, p_signals);
		return *signal_log;
	}

	// Static, so the base version has to be called by hand. It runs again for
	// ViewportSubWindowTest, which inherits it, and the check keeps that run from registering the
	// classes twice; the two are registered together, so testing for one is enough.
	static void SetUpTestSuite() {
		ViewportTestBase::SetUpTestSuite();
		if (!ClassDB::class_exists("EventsProbe")) {
			ClassDB::register_class<EventsProbe>();
			ClassDB::register_class<EventsSignalLog>();
		}
	}
	// Adds a node with three input stages switched on and the shared log set first. Events reach
	// later siblings before earlier ones, so the order of the probe() calls decides which node
	// sees an event first.
	EventsProbe *probe(const char *p_name, Node *p_parent) {
		EventsProbe *node = memnew(EventsProbe);
		node->set_name(p_name);
		node->log = &log;
		p_parent->add_child(node);
		node->set_process_input(true);
		node->set_process_unhandled_input(true);
		node->set_process_shortcut_input(true);
		return node;
	}
	static Ref<InputEventKey> key() {
		Ref<InputEventKey> event;
		event.instantiate();
		return event;
	}
	static Ref<InputEventMouseButton> click(const Vector2 &p_position) {
		Ref<InputEventMouseButton> event;
		event.instantiate();
		event->set_button_index(MouseButton::LEFT);
		event->set_pressed(true);
		event->set_position(p_position);
		return event;
	}
};

} // namespace

// With local handling off, a viewport uses the mark of the window above it. The event goes into a
// alone, yet b, a sibling that did not receive it, reports it handled too because both read the
// root's mark.
TEST_F(ViewportEventsTest, ViewportsWithoutLocalHandlingShareTheWindowsMark) {
	Window *root = tree->get_root();
	SubViewport *a = memnew(SubViewport);
	SubViewport *b = memnew(SubViewport);
	a->set_handle_input_locally(false);
	b->set_handle_input_locally(false);
	root->add_child(a);
	root->add_child(b);
	EventsProbe *in_a = probe("A", a);
	in_a->handle = true;
	a->push_input(key(), true);
	EXPECT_TRUE(b->is_input_handled());
	EXPECT_TRUE(root->is_input_handled());
	EXPECT_EQ(log, (std::vector<std::string>{ "A:input" }));
	memdelete(a);
	memdelete(b);
}

// Two pushes are needed to see that the warning does not repeat. The log starts at the shortcut
// stage both times, though the probe has the input stage on as well.
TEST_F(ViewportEventsTest, UnhandledPushSkipsTheInputStageAndWarnsOnce) {
	Window *root = tree->get_root();
	probe("P", root);
	ErrorCapture capture;
	root->push_unhandled_input(key(), true);
	root->push_unhandled_input(key(), true);
	EXPECT_EQ(log, (std::vector<std::string>{ "P:shortcut", "P:unhandled", "P:shortcut", "P:unhandled" }));
	int warnings = 0;
	for (const CapturedError &error : capture.errors) {
		warnings += error.error == "The \"push_unhandled_input()\" method is deprecated, use \"push_input()\" instead." ? 1 : 0;
	}
	EXPECT_LE(warnings, 1); // Once per process: an earlier test may have printed it already.
}

TEST_F(ViewportEventsTest, UnhandledMouseEventsQueueForPickingUnlessCaptured) {
	Window *root = tree->get_root();
	root->set_physics_object_picking(true);
	// No node handles the click, so it ends in the picking queue, and the event counts as handled
	// from then on. The key that follows leaves the count at 1, as keys are not picked.
	root->push_input(click(Vector2(3, 4)), true);
	EXPECT_EQ(root->_get_physics_picking_events().size(), 1);
	EXPECT_TRUE(root->is_input_handled());
	root->push_input(key(), true);
	EXPECT_EQ(root->_get_physics_picking_events().size(), 1);
	root->set_physics_object_picking(false);
}

TEST_F(ViewportEventsTest, LocalisedEventsAreCopiesWithMatchingGlobalPosition) {
	Window *root = tree->get_root();
	root->set_global_canvas_transform(Transform2D(0, Vector2(10, 20)));
	EventsProbe *p = probe("P", root);
	Ref<InputEventMouseButton> sent = click(Vector2(15, 25));
	// False means the position is not yet local: the canvas offset (10, 20) is taken off a copy,
	// giving (15 - 10, 25 - 20) = (5, 5). The sent event keeps (15, 25), so a caller can use it
	// again.
	root->push_input(sent, false);
	const Ref<InputEventMouseButton> seen = p->last_event;
	ASSERT_TRUE(seen.is_valid());
	EXPECT_NE(seen.ptr(), sent.ptr());
	EXPECT_EQ(seen->get_position(), Vector2(5, 5));
	EXPECT_EQ(seen->get_global_position(), Vector2(5, 5));
	EXPECT_EQ(sent->get_position(), Vector2(15, 25));
	// In local coordinates the caller's own event goes through unchanged.
	root->push_input(sent, true);
	EXPECT_EQ(p->last_event.ptr(), sent.ptr());
	EXPECT_EQ(sent->get_position(), Vector2(15, 25));
	p->last_event.unref();
}

TEST_F(ViewportEventsTest, HandlersThatRemoveNodesOrTurnInputOffEndTheRouteCleanly) {
	Window *root = tree->get_root();
	SubViewport *vp = memnew(SubViewport);
	root->add_child(vp);
	EventsProbe *later = probe("Later", vp);
	EventsProbe *remover = probe("Remover", vp);
	// Takes the viewport out of the tree while its own push_input() is still running. Remover was
	// added last and so runs first; the route must notice the change and stop before Later.
	remover->on_input_action = [&]() { vp->get_parent()->remove_child(vp); };
	{
		ErrorCapture capture;
		vp->push_input(key(), true);
		EXPECT_FALSE(vp->is_inside_tree());
	}
	EXPECT_EQ(log, (std::vector<std::string>{ "Remover:input" }));
	root->add_child(vp);
	log.clear();
	// Second case: the viewport is back in the tree, and the action turns its input off mid-route.
	// The log of that push is not compared; the push after it must leave the log empty.
	remover->on_input_action = [&]() { vp->set_disable_input(true); };
	vp->push_input(key(), true);
	EXPECT_TRUE(vp->is_input_disabled());
	log.clear();
	vp->push_input(key(), true);
	EXPECT_TRUE(log.empty());
	(void)later;
	memdelete(vp);
}

TEST_F(ViewportEventsTest, MouseEnterAndExitAreNotifiedOnce) {
	SubViewport *vp = memnew(SubViewport);
	tree->get_root()->add_child(vp);
	ErrorCapture capture;
	vp->notify_mouse_entered();
	EXPECT_TRUE(vp->_is_mouse_in_viewport());
	vp->notify_mouse_entered();
	EXPECT_EQ(capture.last_error(), "The Viewport was previously notified that the mouse is in its area. There is no need to notify it at this time.");
	// With input disabled leaving changes nothing.
	vp->set_disable_input(false);
	vp->notify_mouse_exited();
	EXPECT_FALSE(vp->_is_mouse_in_viewport());
	vp->notify_mouse_exited();
	EXPECT_EQ(capture.last_error(), "The Viewport was previously notified that the mouse has left its area. There is no need to notify it at this time.");
	memdelete(vp);
}

TEST_F(ViewportEventsTest, WindowEventsBecomeNotificationsAndSignals) {
	Window *root = tree->get_root();
	EventsSignalLog &signals = watch(root, { "close_requested", "go_back_requested", "focus_entered", "focus_exited", "dpi_changed", "titlebar_changed", "mouse_entered" });
	root->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_FOCUS_OUT);
	EXPECT_EQ(Window::get_focused_native_window(), nullptr);
	root->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_FOCUS_IN);
	EXPECT_EQ(Window::get_focused_native_window(), root);
	root->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_CLOSE_REQUEST);
	root->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_GO_BACK_REQUEST);
	root->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_DPI_CHANGE);
	root->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_TITLEBAR_CHANGE);
	root->_handle_window_event(99); // Beyond the known events: ignored.
	// The list is in the order of the events sent. mouse_entered was watched too, and its absence
	// shows that none of these events raises it.
	EXPECT_EQ(signals.names, (std::vector<std::string>{ "focus_exited", "focus_entered", "close_requested", "go_back_requested", "dpi_changed", "titlebar_changed" }));
	EXPECT_TRUE(root->is_visible());
}

TEST_F(ViewportEventsTest, WindowInputIsPushedAndSignalledExceptEngineEvents) {
	Window *root = tree->get_root();
	EventsSignalLog &signals = watch(root, { "window_input" });
	probe("P", root);
	root->_window_input(key());
	EXPECT_EQ(signals.names.size(), 1u);
	Ref<InputEventKey> internal = key();
	// The device id marks the event as made by the engine. It still takes the full route through
	// the nodes, hence six log entries, but window_input is not emitted a second time.
	internal->set_device(Viewport::DEVICE_ID_ENGINE);
	root->_window_input(internal);
	EXPECT_EQ(signals.names.size(), 1u);
	EXPECT_EQ(log, (std::vector<std::string>{ "P:input", "P:shortcut", "P:unhandled", "P:input", "P:shortcut", "P:unhandled" }));
}

class ViewportSubWindowTest : public ViewportEventsTest {
protected:
	EventsSubWindowDisplay *display = nullptr;

	// Replaces the base set-up without calling it, since a different display server has to be in
	// place before the SceneTree and its root window are made. ds and display point to the same
	// object; display gives tests its journals.
	void SetUp() override {
		rs = memnew(RecordingRenderingServer);
		input = memnew(Input);
		display = memnew(EventsSubWindowDisplay);
		ds = display;
		tree = memnew(SceneTree);
		tree->initialize();
	}
};

TEST_F(ViewportSubWindowTest, NativeSubWindowsAreMadeAndCleared) {
	Window *child = memnew(Window);
	tree->get_root()->add_child(child);
	EXPECT_EQ(child->get_window_id(), 1);
	EXPECT_EQ(Window::get_from_id(1), nullptr); // The headless server attaches no instance ids.
	child->hide();
	// Hiding a native sub-window gives its id back to the server; showing it again gets a new one,
	// which the next test relies on.
	EXPECT_EQ(child->get_window_id(), DisplayServerEnums::INVALID_WINDOW_ID);
	EXPECT_EQ(display->deleted, (std::vector<int32_t>{ 1 }));
	memdelete(child);
}

TEST_F(ViewportSubWindowTest, TransientChildrenAreLinkedToTheWindowThatGetsItsNativeWindow) {
	Window *root = tree->get_root();
	Window *dialog = memnew(Window);
	dialog->set_transient(true);
	root->add_child(dialog); // Native window 1, transient to the root.
	Window *inner = memnew(Window);
	inner->set_transient(true);
	dialog->add_child(inner); // Native window 2, transient to the dialog.
	ASSERT_EQ(inner->get_transient_parent(), dialog);
	dialog->hide();
	// Drops the links of the first round. The old one from inner to window 1 would otherwise fail
	// the check for parent 3 below.
	display->transient_links.clear();
	dialog->show(); // Native window 3: its transient child is linked to it.
	EXPECT_EQ(dialog->get_window_id(), 3);
	bool linked_to_dialog = false;
	for (const std::pair<int32_t, int32_t> &link : display->transient_links) {
		if (link.first == inner->get_window_id()) {
			EXPECT_EQ(link.second, 3);
			linked_to_dialog = true;
		}
	}
	// Without the flag the loop would pass when no link was made at all.
	EXPECT_TRUE(linked_to_dialog);
	memdelete(dialog);
}

TEST_F(ViewportSubWindowTest, ExclusiveChildBlocksCloseRequestsAndInput) {
	Window *root = tree->get_root();
	EventsSignalLog &signals = watch(root, { "close_requested", "window_input", "nonclient_window_input" });
	Window *modal = memnew(Window);
	modal->set_transient(true);
	modal->set_exclusive(true);
	root->add_child(modal);
	EXPECT_EQ(root->get_exclusive_child(), modal);
	root->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_CLOSE_REQUEST);
	root->set_nonclient_area(Rect2i(0, 0, 10, 10));
	// (5, 5) lies inside the 10 x 10 non-client area and is signalled even with an exclusive
	// child; (50, 50) lies outside it, and as ordinary window input it is held back.
	root->_window_input(click(Vector2(5, 5)));
	root->_window_input(click(Vector2(50, 50)));
	EXPECT_EQ(signals.names, (std::vector<std::string>{ "nonclient_window_input" }));

	ErrorCapture capture;
	Window *second = memnew(Window);
	second->set_transient(true);
	second->set_exclusive(true);
	// A second exclusive child is reported as an error but still takes the first one's place.
	root->add_child(second);
	EXPECT_EQ(root->get_exclusive_child(), second);
	EXPECT_NE(capture.last_error().find("already has another exclusive child"), std::string::npos);
	memdelete(second);
	memdelete(modal);
	EXPECT_EQ(root->get_exclusive_child(), nullptr);
}

TEST_F(ViewportSubWindowTest, ForceCloseHidesTheWindow) {
	Window *child = memnew(Window);
	tree->get_root()->add_child(child);
	EventsSignalLog &signals = watch(child, { "close_requested", "visibility_changed" });
	// Unlike a close request, a forced close hides the window itself and does not emit
	// close_requested, so handlers of that signal get no say.
	child->_handle_window_event(DisplayServerEnums::WINDOW_EVENT_FORCE_CLOSE);
	EXPECT_FALSE(child->is_visible());
	EXPECT_EQ(signals.names, (std::vector<std::string>{ "visibility_changed" }));
	memdelete(child);
}

TEST_F(ViewportEventsTest, WindowsEmbeddedInTheRootRegisterWithIt) {
	Window *root = tree->get_root();
	root->set_embedding_subwindows(true);
	Window *child = memnew(Window);
	// 40 x 30 in a root of 64 x 64 gives the centred position checked below: ((64 - 40) / 2, (64 -
	// 30) / 2) = (12, 17).
	child->set_size(Size2i(40, 30));
	child->set_initial_position(Window::WINDOW_INITIAL_POSITION_CENTER_MAIN_WINDOW_SCREEN);
	root->add_child(child);
	EXPECT_TRUE(child->is_embedded());
	EXPECT_EQ(child->_get_embedder(), root);
	// An embedded window has no native one of its own: get_window_id() answers with the id of the
	// window it is drawn in, while _get_native_window_id() stays invalid.
	EXPECT_EQ(child->get_window_id(), DisplayServerEnums::MAIN_WINDOW_ID);
	EXPECT_EQ(child->_get_native_window_id(), DisplayServerEnums::INVALID_WINDOW_ID);
	EXPECT_EQ(root->_get_sub_window_count(), 1);
	// Centred in the root's visible rectangle (64 x 64 on the headless server).
	EXPECT_EQ(child->get_position(), Point2i(12, 17));
	EXPECT_EQ(child->get_section_root_viewport(), root);
	// Hiding takes the window off the root's list, and deleting it while shown must do so too, or
	// the root would go on counting a window that is gone.
	child->hide();
	EXPECT_EQ(root->_get_sub_window_count(), 0);
	EXPECT_EQ(child->_get_embedder(), nullptr);
	child->show();
	EXPECT_EQ(root->_get_sub_window_count(), 1);
	memdelete(child);
	EXPECT_EQ(root->_get_sub_window_count(), 0);
	root->set_embedding_subwindows(false);
}

TEST_F(ViewportEventsTest, AccessibilityNameWarningsAndLayoutDirection) {
	Window *window = memnew(Window);
	window->set_accessibility_name("   ");
	PackedStringArray warnings = window->get_accessibility_configuration_warnings();
	ASSERT_EQ(warnings.size(), 1);
	EXPECT_EQ(warnings[0], "Accessibility Name must not be empty, or contain only spaces.");
	// Breaks two rules at once: it holds the class name Window and the control character 1. The
	// space after \x01 also ends the escape, as a hex escape takes in every hex digit that
	// follows.
	window->set_accessibility_name("My\x01 Window");
	warnings = window->get_accessibility_configuration_warnings();
	ASSERT_EQ(warnings.size(), 2);
	EXPECT_EQ(warnings[0], "Accessibility Name must not include Node class name.");
	EXPECT_EQ(warnings[1], "Accessibility Name must not include control character.");

	ErrorCapture capture;
	window->set_layout_direction(Window::LayoutDirection(5));
	EXPECT_EQ(capture.last_error(), "Index p_direction = 5 is out of bounds (LAYOUT_DIRECTION_MAX = 5).");
	EXPECT_EQ(window->get_layout_direction(), Window::LAYOUT_DIRECTION_INHERITED);
	window->set_layout_direction(Window::LAYOUT_DIRECTION_RTL);
	EXPECT_TRUE(window->is_layout_rtl());
	window->set_layout_direction(Window::LAYOUT_DIRECTION_LTR);
	EXPECT_FALSE(window->is_layout_rtl());
	memdelete(window);
}

TEST_F(ViewportEventsTest, CursorRefreshMotionReachesTheViewportButNotWindowInput) {
	Window *root = tree->get_root();
	EventsSignalLog &signals = watch(root, { "window_input" });
	EventsProbe *p = probe("P", root);
	// The refresh makes a motion event of its own, marked with the engine's device id. Nodes see
	// it, but it is not a platform event, so window_input must stay silent.
	root->update_mouse_cursor_state();
	const Ref<InputEventMouseMotion> motion = p->last_event;
	ASSERT_TRUE(motion.is_valid());
	EXPECT_EQ(motion->get_device(), Viewport::DEVICE_ID_ENGINE);
	EXPECT_TRUE(signals.names.empty());
	p->last_event.unref();

	// A sub-viewport outside a container heads its own section: its mouse position is the last one
	// its hover update saw.
	SubViewport *vp = memnew(SubViewport);
	root->add_child(vp);
	EXPECT_EQ(vp->get_section_root_viewport(), vp);
	vp->push_input(click(Vector2(7, 9)), true);
	EXPECT_EQ(vp->get_mouse_position(), Vector2(7, 9));
	memdelete(vp);
}

TEST_F(ViewportSubWindowTest, ChildControlChangesCoalesceIntoOneDeferredResize) {
	Window *child = memnew(Window);
	child->set_wrap_controls(true);
	tree->get_root()->add_child(child);
	// Runs what adding the child may have left in the queue, so the sizes counted below come from
	// the loop alone.
	MessageQueue::get_singleton()->flush();
	display->sizes_set.clear();
	for (int i = 0; i < 3; i++) {
		child->child_controls_changed();
	}
	// Three changes have sent nothing yet, as they share one queued resize. Resizing straight away
	// would already show entries here.
	EXPECT_TRUE(display->sizes_set.empty());
	MessageQueue::get_singleton()->flush();
	EXPECT_EQ(display->sizes_set.size(), 1u);
	memdelete(child);
}

TEST_F(ViewportSubWindowTest, LimitsGoToTheDisplayServerAndAMaximumBelowTheMinimumIsIgnored) {
	Window *child = memnew(Window);
	tree->get_root()->add_child(child);
	child->set_min_size(Size2i(100, 100));
	EXPECT_EQ(display->min_sizes_set.back(), Size2i(100, 100));
	EXPECT_EQ(child->get_size(), Size2i(100, 100));
	child->set_max_size(Size2i(50, 50));
	// A maximum of 50 below the minimum of 100 cannot be met, so the effective one becomes a zero
	// size, which stands for no limit, and the window stays at 100 x 100.
	EXPECT_EQ(child->_get_effective_max_size(), Size2i());
	EXPECT_EQ(child->get_size(), Size2i(100, 100));
	child->set_min_size(Size2i(-5, 10));
	EXPECT_EQ(child->get_min_size(), Size2i(0, 10));
	memdelete(child);
}

TEST_F(ViewportEventsTest, AHandlerThatFreesItsViewportEndsTheRoute) {
	Window *root = tree->get_root();
	SubViewport *vp = memnew(SubViewport);
	root->add_child(vp);
	EventsProbe *first = probe("First", vp);
	EventsProbe *freer = probe("Freer", vp);
	(void)first;
	// Frees the viewport while its push_input() is still on the stack. After this action the route
	// may not touch the viewport or its nodes again, and the test itself must not delete vp a
	// second time.
	freer->on_input_action = [vp]() { memdelete(vp); };
	vp->push_input(key(), true);
	// The later node in tree order ran, freed the viewport (and both nodes); nothing else ran.
	EXPECT_EQ(log, (std::vector<std::string>{ "Freer:input" }));
	EXPECT_EQ(root->get_child_count(), 0);
}
