// The script-facing EngineDebugger: what it refuses without a debugger, the captures and profilers
// it registers for scripts (and only undoes its own), the callable capture's results, and the
// breakpoint forwarders.

#include "core/core_bind/core_bind_engine_debugger.h"
#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/object/callable_method_pointer.h"
#include "core/variant/array.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the script-facing EngineDebugger first with no debugger, then with a SilentDebugger,
// whose creation alone makes the debugger active. Captures registered through the wrapper are
// triggered with capture_parse on that debugger, and capture_true records what it received in this
// list. Profilers are followed through registration, toggling and the release of their last
// reference. Since this list and the ::EngineDebugger registrations are shared by the tests, SetUp
// clears the list and TearDown deinitializes the debugger.
std::vector<std::string> seen;

// Records the message and the number of data elements, so "hello" with a one-element array is
// stored as "hello 1". Returning true tells the caller that the message was captured.
Variant capture_true(const String &p_msg, const Array &p_data) {
	seen.push_back(std::string(p_msg.utf8().get_data()) + " " + std::to_string(p_data.size()));
	return true;
}
// Returns nil where a bool is required, to provoke the failure path of the callable capture.
Variant capture_nothing(const String &, const Array &) {
	return Variant();
}

// The overrides do nothing, so a test can have an active debugger without any sending or stopping.
class SilentDebugger : public ::EngineDebugger {
public:
	void send_message(const String &, const Array &) override {}
	void send_error(const String &, const String &, int, const String &, const String &, bool, ErrorType) override {}
	void debug(bool, bool) override {}
};

// Keeps the enable flag of each toggle in order, which lets a test see a switch-off it did not ask
// for directly.
class ToggleProfiler : public EngineProfiler {
	ZCLASS(ToggleProfiler, EngineProfiler);

public:
	std::vector<bool> toggles;
	void toggle(bool p_enable, const Array &) override { toggles.push_back(p_enable); }
};

class CoreBindEngineDebuggerTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		seen.clear();
	}
	// Runs before the base check and after the test body has deleted its debugger.
	// CapturesThroughCallables ends with its "engine" capture still registered.
	void TearDown() override {
		::EngineDebugger::deinitialize();
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(CoreBindEngineDebuggerTest, WithoutADebugger) {
	CoreBind::EngineDebugger *bind = memnew(CoreBind::EngineDebugger);
	ErrorCapture errors;
	EXPECT_FALSE(bind->is_active());
	bind->line_poll();
	bind->send_message("m", Array());
	EXPECT_EQ(bind->get_depth(), 0);
	EXPECT_FALSE(bind->is_breakpoint(1, "a"));
	bind->profiler_enable("nothing", true, Array()); // silent
	// The refusals in call order. Polling and sending depend on an active debugger, depth and
	// breakpoints on a script debugger, and the last two return a neutral 0 or false.
	const std::vector<std::pair<std::string, std::string>> expected = {
		{ "Condition \"!::EngineDebugger::is_active()\" is true.", "Can't poll. No active debugger" },
		{ "Condition \"!::EngineDebugger::is_active()\" is true.", "Can't send message. No active debugger" },
		{ "Condition \"!::EngineDebugger::get_script_debugger()\" is true. Returning: 0", "Can't get depth. No active debugger" },
		{ "Condition \"!::EngineDebugger::get_script_debugger()\" is true. Returning: false", "Can't check breakpoint. No active debugger" },
	};
	// Four errors from seven calls: is_active, which just answers false, and profiler_enable on an
	// unknown name add none.
	ASSERT_EQ(errors.errors.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(errors.errors[i].error, expected[i].first) << i;
		EXPECT_EQ(errors.errors[i].message, expected[i].second) << i;
	}
	memdelete(bind);
}

TEST_F(CoreBindEngineDebuggerTest, CapturesThroughCallables) {
	CoreBind::EngineDebugger *bind = memnew(CoreBind::EngineDebugger);
	SilentDebugger *debugger = memnew(SilentDebugger);
	bind->register_message_capture("mine", static_function_callable(&capture_true));
	bind->register_message_capture("void", static_function_callable(&capture_nothing));
	{
		ErrorCapture errors;
		bind->register_message_capture("mine", static_function_callable(&capture_nothing));
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Capture already registered: 'mine'.");
	}
	bool captured = false;
	Array data;
	data.push_back(1);
	// The name selects the capture, and the callable receives just the message and the data. The
	// bool it returns comes back through captured.
	EXPECT_EQ(debugger->capture_parse("mine", "hello", data, captured), OK);
	EXPECT_TRUE(captured);
	EXPECT_EQ(seen, (std::vector<std::string>{ "hello 1" })) << "The first callable stayed.";
	{
		ErrorCapture errors;
		// The callable did run, but its result is not a bool, so the outcome is FAILED with an
		// error and not an uncaptured message.
		EXPECT_EQ(debugger->capture_parse("void", "x", data, captured), FAILED);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"retval.get_type() != Variant::BOOL\" is true. Returning: FAILED");
	}
	// The engine's own capture of the same name cannot be undone here.
	::EngineDebugger::Capture engine_capture;
	engine_capture.capture = [](void *, const String &, const Array &, bool &) -> Error { return OK; };
	::EngineDebugger::register_message_capture("engine", engine_capture);
	{
		ErrorCapture errors;
		// The wrapper undoes only captures that it registered itself, so this name counts as not
		// registered here.
		bind->unregister_message_capture("engine");
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Capture not registered: 'engine'.");
		// Registering looks at the core's names as well, so a name can be taken for registering
		// and yet unknown for unregistering.
		bind->register_message_capture("engine", static_function_callable(&capture_true));
		EXPECT_EQ(errors.errors.back().message, "Capture already registered: 'engine'.");
	}
	bind->unregister_message_capture("mine");
	EXPECT_FALSE(bind->has_capture("mine"));
	memdelete(bind); // removes "void" from the core
	EXPECT_FALSE(::EngineDebugger::has_capture("void"));
	EXPECT_TRUE(::EngineDebugger::has_capture("engine"));
	memdelete(debugger);
}

TEST_F(CoreBindEngineDebuggerTest, ProfilersKeptAndReleased) {
	CoreBind::EngineDebugger *bind = memnew(CoreBind::EngineDebugger);
	SilentDebugger *debugger = memnew(SilentDebugger);
	Ref<ToggleProfiler> profiler;
	profiler.instantiate();
	bind->register_profiler("p", profiler);
	EXPECT_TRUE(bind->has_profiler("p"));
	{
		ErrorCapture errors;
		// The profiler is already bound as "p", and one profiler object cannot serve two names at
		// once.
		bind->register_profiler("q", profiler);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Profiler already registered.");
		Ref<ToggleProfiler> other;
		other.instantiate();
		// The reverse case: a fresh profiler, but a name that is in use.
		bind->register_profiler("p", other);
		EXPECT_EQ(errors.errors.back().message, "Profiler name already in use: 'p'.");
		bind->register_profiler("n", Ref<EngineProfiler>());
		EXPECT_EQ(errors.errors.back().error, "Condition \"p_profiler.is_null()\" is true.");
	}
	bind->profiler_enable("p", true, Array());
	EXPECT_TRUE(bind->is_profiling("p"));
	bind->unregister_profiler("p");
	// The false comes from unregister_profiler, which switches a running profiler off before
	// letting it go.
	EXPECT_EQ(profiler->toggles, (std::vector<bool>{ true, false }));
	EXPECT_FALSE(profiler->is_bound());
	// Works because unregistering left the profiler unbound; while bound it was refused above.
	bind->register_profiler("again", profiler);
	EXPECT_TRUE(::EngineDebugger::has_profiler("again"));
	memdelete(bind);
	EXPECT_TRUE(::EngineDebugger::has_profiler("again")) << "Still referenced here, so still bound.";
	// Drops the last reference. The profiler's destruction removes its name from the core, with no
	// unregister call and the wrapper already gone.
	profiler.unref();
	EXPECT_FALSE(::EngineDebugger::has_profiler("again"));
	memdelete(debugger);
}

TEST_F(CoreBindEngineDebuggerTest, BreakpointsAndStepping) {
	CoreBind::EngineDebugger *bind = memnew(CoreBind::EngineDebugger);
	SilentDebugger *debugger = memnew(SilentDebugger);
	bind->insert_breakpoint(5, "a");
	// The same line in two sources makes two separate breakpoints, so removing the one in "a" must
	// leave the one in "b".
	bind->insert_breakpoint(5, "b");
	bind->remove_breakpoint(5, "a");
	EXPECT_FALSE(bind->is_breakpoint(5, "a"));
	EXPECT_TRUE(bind->is_breakpoint(5, "b"));
	bind->remove_breakpoint(5, "b");
	EXPECT_TRUE(::EngineDebugger::get_script_debugger()->get_breakpoints().is_empty());
	bind->set_depth(3);
	bind->set_lines_left(4);
	EXPECT_EQ(bind->get_depth(), 3);
	EXPECT_EQ(bind->get_lines_left(), 4);
	EXPECT_FALSE(bind->is_skipping_breakpoints());
	bind->insert_breakpoint(1, "x");
	bind->clear_breakpoints();
	EXPECT_FALSE(bind->is_breakpoint(1, "x"));
	EXPECT_TRUE(bind->is_active());
	// The debugger goes first here, unlike in the tests above; the wrapper has registered no
	// capture or profiler in this test.
	memdelete(debugger);
	memdelete(bind);
}

} // namespace
