// Test helpers for the display-side servers: a callable that records its calls (thread-safe, no
// target object) and a display server that implements only what every implementation must, so
// that the base class's own behaviours can be observed.
#pragma once

#include "core/os/mutex.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "servers/display/display_server.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Variant comparisons and conversions need the built-in tables: set up once per program.
class DisplayTestTablesEnvironment : public testing::Environment {
public:
	// Global environments are set up before the first test runs and torn down after the last, so a
	// test body can rely on the tables, while a static initializer that needs them would run too
	// early.
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

namespace display_test_support_detail {
// An inline variable has one definition across the program, so the environment is registered once
// however many test files include this header. The test framework takes ownership of the pointer,
// so nothing here deletes it.
inline testing::Environment *const tables_environment = testing::AddGlobalTestEnvironment(new DisplayTestTablesEnvironment);
} // namespace display_test_support_detail

struct CallJournal {
	BinaryMutex lock;
	std::vector<Array> calls;

	// The copy is made while the guard is held, so a call arriving from another thread cannot
	// change the vector halfway through.
	std::vector<Array> snapshot() {
		MutexLock guard(lock);
		return calls;
	}
};

// Records each call's arguments as an Array into a shared journal.
class RecordingCallable : public CallableCustom {
	// Shared with the test, so the recorded calls stay readable after the callable itself is gone.
	std::shared_ptr<CallJournal> journal;

	// Equality is identity: two callables made from one journal are unequal even though they
	// record into the same place.
	static bool same(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

public:
	explicit RecordingCallable(std::shared_ptr<CallJournal> p_journal) :
			journal(std::move(p_journal)) {}
	// Derived from the address, which agrees with the identity comparison above: equal callables
	// have equal hashes. Cutting to 32 bits may make two different ones collide, which a hash
	// allows.
	uint32_t hash() const override { return uint32_t(uintptr_t(this)); }
	String get_text() const override { return "recording_callable"; }
	CompareEqualFunc get_equal_function() const override { return same; }
	CompareLessFunc get_less_function() const override { return less; }
	bool is_valid() const override { return true; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// A call without arguments still appends an empty Array, so the size of the journal is the
	// number of calls. The arguments are gathered before the lock is taken, which keeps the locked
	// part down to the append.
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		Array arguments;
		for (int i = 0; i < p_argcount; i++) {
			arguments.push_back(*p_arguments[i]);
		}
		{
			MutexLock guard(journal->lock);
			journal->calls.push_back(arguments);
		}
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_OK;
	}

	static Callable make(const std::shared_ptr<CallJournal> &p_journal) { return Callable(memnew(RecordingCallable(p_journal))); }
};

// The pure operations only, with fixed answers; a screen table for the screen queries.
class BareDisplayServer : public DisplayServer {
public:
	struct Screen {
		Rect2i rect;
		float scale = 1.0f;
	};
	// Starts empty, so a test has to fill it before any query that indexes it. The count is then 0
	// while the primary screen is still reported as 0.
	std::vector<Screen> screens;
	int current_screen = 0;
	// Goes up by one for each position query and each size query; asking both of one screen adds
	// 2. Scale and usable rectangle queries leave it alone.
	int rect_queries = 0;

	String get_name() const override { return "bare"; }
	bool has_feature(Feature) const override { return false; }
	void process_events() override {}
	int get_screen_count() const override { return int(screens.size()); }
	int get_primary_screen() const override { return 0; }
	// The index goes straight into the table, so it must already be resolved to 0 up to the screen
	// count minus 1; a symbolic value such as -1 has no handling here. The cast lets a const query
	// count itself, which requires that the server object is not itself declared const.
	Point2i screen_get_position(int p_screen) const override {
		const_cast<BareDisplayServer *>(this)->rect_queries++;
		return screens[p_screen].rect.position;
	}
	Size2i screen_get_size(int p_screen) const override {
		const_cast<BareDisplayServer *>(this)->rect_queries++;
		return screens[p_screen].rect.size;
	}
	// The same rectangle whatever the screen, and independent of the table, so a test can
	// recognize an answer that came from here.
	Rect2i screen_get_usable_rect(int) const override { return Rect2i(1, 2, 3, 4); }
	int screen_get_dpi(int) const override { return 72; }
	float screen_get_scale(int p_screen) const override { return screens[p_screen].scale; }
	float screen_get_refresh_rate(int) const override { return 60.0f; }
	Vector<int32_t> get_window_list() const override { return Vector<int32_t>(); }
	int32_t get_window_at_screen_position(const Point2i &) const override { return 0; }
	void window_attach_instance_id(ObjectID, int32_t) override {}
	ObjectID window_get_attached_instance_id(int32_t) const override { return ObjectID(); }
	void window_set_rect_changed_callback(const Callable &, int32_t) override {}
	void window_set_window_event_callback(const Callable &, int32_t) override {}
	void window_set_input_event_callback(const Callable &, int32_t) override {}
	void window_set_input_text_callback(const Callable &, int32_t) override {}
	void window_set_drop_files_callback(const Callable &, int32_t) override {}
	void window_set_title(const String &, int32_t) override {}
	// Lets a test choose the screen that each window reports, whatever the window id.
	int window_get_current_screen(int32_t) const override { return current_screen; }
	void window_set_current_screen(int, int32_t) override {}
	Point2i window_get_position(int32_t) const override { return Point2i(); }
	Point2i window_get_position_with_decorations(int32_t) const override { return Point2i(); }
	void window_set_position(const Point2i &, int32_t) override {}
	void window_set_transient(int32_t, int32_t) override {}
	void window_set_max_size(const Size2i, int32_t) override {}
	Size2i window_get_max_size(int32_t) const override { return Size2i(); }
	void window_set_min_size(const Size2i, int32_t) override {}
	Size2i window_get_min_size(int32_t) const override { return Size2i(); }
	void window_set_size(const Size2i, int32_t) override {}
	Size2i window_get_size(int32_t) const override { return Size2i(); }
	Size2i window_get_size_with_decorations(int32_t) const override { return Size2i(); }
	void window_set_mode(WindowMode, int32_t) override {}
	WindowMode window_get_mode(int32_t) const override { return WINDOW_MODE_WINDOWED; }
	bool window_is_maximize_allowed(int32_t) const override { return true; }
	void window_set_flag(WindowFlags, bool, int32_t) override {}
	bool window_get_flag(WindowFlags, int32_t) const override { return false; }
	void window_request_attention(int32_t) override {}
	void window_move_to_foreground(int32_t) override {}
	bool window_is_focused(int32_t) const override { return true; }
	bool window_can_draw(int32_t) const override { return true; }
	bool can_any_window_draw() const override { return true; }

	using DisplayServer::_get_cursor_image_from_resource;
	using DisplayServer::resolve_screen_index;
};

// A fixture with a bare display server as the current one.
class BareDisplayServerTest : public ObjectLeakCheckTest {
protected:
	BareDisplayServer *ds = nullptr;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// Created after the base fixture is set up and deleted before it is torn down, so the
		// server's whole life lies inside the base fixture's.
		ds = memnew(BareDisplayServer);
	}
	void TearDown() override {
		memdelete(ds);
		ObjectLeakCheckTest::TearDown();
	}
};
