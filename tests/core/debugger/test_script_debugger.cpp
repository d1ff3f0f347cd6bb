// ScriptDebugger: breakpoint bookkeeping, the per-thread stepping and break state, the saved and
// restored language of nested breaks, and the error stack handed to the engine debugger.

#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/object/script_language.h"

#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a real ScriptDebugger against a fake front end and compares what reaches that front end as
// plain strings. The fixture creates the RecordingDebugger first, since the script debugger is
// fetched through EngineDebugger and is gone once the front end is deleted. Breaks go from
// ScriptDebugger::debug into RecordingDebugger::debug, which logs the current language and can run
// a test's callback while the break is still open. Errors take the same route through send_error.
// The languages only supply a name to tell the breaks apart.
class NamedLanguage : public StubScriptLanguage {
	ZCLASS(NamedLanguage, StubScriptLanguage);

public:
	String name;
	String get_name() const override { return name; }
};

// A front end that records what reaches it and lets a test act inside the break loop.
class RecordingDebugger : public EngineDebugger {
public:
	std::vector<std::string> breaks;
	std::vector<std::string> errors;
	std::function<void()> on_break;
	size_t stack_seen = 0;

	// The entry is logged before the callback runs, so an outer break comes before the ones nested
	// in it. The language is read here because it is set only while a break is open.
	void debug(bool p_can_continue, bool p_is_error_breakpoint) override {
		ScriptLanguage *language = EngineDebugger::get_script_debugger()->get_break_language();
		breaks.push_back(std_string(language ? language->get_name() : String("none")) + (p_can_continue ? " continue" : " stop") + (p_is_error_breakpoint ? " error" : ""));
		if (on_break) {
			// The callback is moved to a local and the member cleared before the call. A break
			// opened by the callback comes back into this method, and would otherwise run it again
			// without end.
			std::function<void()> inner = std::move(on_break);
			on_break = nullptr;
			inner();
		}
	}
	void send_message(const String &, const Array &) override {}
	void send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool, ErrorType) override {
		errors.push_back(std_string(p_func + "|" + p_file + "|" + itos(p_line) + "|" + p_err + "|" + p_descr));
		// The stack is measured during the call, since it is empty again once
		// ScriptDebugger::send_error has returned.
		stack_seen = size_t(EngineDebugger::get_script_debugger()->get_error_stack_info().size());
	}
};

class ScriptDebuggerTest : public ObjectLeakCheckTest {
protected:
	RecordingDebugger *engine = nullptr;
	ScriptDebugger *debugger = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		engine = memnew(RecordingDebugger);
		debugger = EngineDebugger::get_script_debugger();
	}
	void TearDown() override {
		// Deleting the front end must also take the script debugger down, which the next line
		// checks. The base class finishes last, when both are gone.
		memdelete(engine);
		EXPECT_EQ(EngineDebugger::get_script_debugger(), nullptr);
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(ScriptDebuggerTest, BreakpointsPerLineAndSource) {
	ASSERT_NE(debugger, nullptr);
	debugger->insert_breakpoint(10, "res://a.qz");
	debugger->insert_breakpoint(10, "res://a.qz");
	debugger->insert_breakpoint(10, "res://b.qz");
	debugger->insert_breakpoint(20, "res://a.qz");
	// Four inserts leave two lines: 10 with the sources a and b, and 20 with a alone. The outer
	// size counts lines, not breakpoints.
	EXPECT_EQ(debugger->get_breakpoints().size(), 2u);
	EXPECT_EQ(debugger->get_breakpoints()[10].size(), 2u) << "The same source twice is one entry.";
	EXPECT_TRUE(debugger->is_breakpoint(10, "res://b.qz"));
	EXPECT_FALSE(debugger->is_breakpoint(20, "res://b.qz"));

	debugger->remove_breakpoint(20, "res://a.qz");
	EXPECT_FALSE(debugger->is_breakpoint_line(20)) << "A line with no source left is dropped.";
	debugger->remove_breakpoint(10, "res://a.qz");
	EXPECT_TRUE(debugger->is_breakpoint_line(10));
	debugger->remove_breakpoint(99, "res://a.qz"); // No set on that line: nothing happens.
	// The line exists but the source does not, so the entry for b.qz must survive.
	debugger->remove_breakpoint(10, "res://zzz.qz");
	EXPECT_TRUE(debugger->is_breakpoint(10, "res://b.qz"));

	debugger->insert_breakpoint(30, "res://c.qz");
	debugger->clear_breakpoints();
	EXPECT_EQ(debugger->get_breakpoints().size(), 0u);
	EXPECT_FALSE(debugger->is_breakpoint_line(10));
	EXPECT_FALSE(debugger->is_breakpoint_line(30));
}

TEST_F(ScriptDebuggerTest, FlagsAndPerThreadStepping) {
	debugger->set_skip_breakpoints(true);
	debugger->set_ignore_error_breaks(true);
	EXPECT_TRUE(debugger->is_skipping_breakpoints());
	EXPECT_TRUE(debugger->is_ignoring_error_breaks());

	debugger->set_lines_left(3);
	debugger->set_depth(2);
	int other_lines = 0, other_depth = 0;
	// A non-null marker that is never dereferenced. Like the zeros above, it differs from the
	// expected result, so the checks prove that the worker really read the values.
	ScriptLanguage *other_lang = reinterpret_cast<ScriptLanguage *>(1);
	std::thread worker([&]() {
		other_lines = debugger->get_lines_left();
		other_depth = debugger->get_depth();
		other_lang = debugger->get_break_language();
		debugger->set_lines_left(7);
	});
	// Joining first makes the worker's results safe to read and guarantees that its 7 was set
	// before this thread looks for its own 3.
	worker.join();
	EXPECT_EQ(other_lines, -1);
	EXPECT_EQ(other_depth, -1);
	EXPECT_EQ(other_lang, nullptr);
	EXPECT_EQ(debugger->get_lines_left(), 3) << "Another thread's setting does not reach this one.";
	EXPECT_EQ(debugger->get_depth(), 2);
	// Back to -1, the value a fresh thread reads, so the stepping state set here is not left
	// behind on this thread.
	debugger->set_lines_left(-1);
	debugger->set_depth(-1);
}

TEST_F(ScriptDebuggerTest, NestedBreaksSeeTheInnermostLanguage) {
	NamedLanguage *outer = memnew(NamedLanguage);
	outer->name = "Outer";
	NamedLanguage *inner = memnew(NamedLanguage);
	inner->name = "Inner";
	// Runs inside the outer break and opens a second one, whose return must restore the outer
	// language. The third entry is written after that return but before the outer break ends, so
	// it has to name Outer.
	engine->on_break = [&]() {
		debugger->debug(inner, false, true);
		engine->breaks.push_back("after inner: " + std_string(debugger->get_break_language()->get_name()));
	};
	debugger->debug(outer);
	EXPECT_EQ(engine->breaks, (std::vector<std::string>{ "Outer continue", "Inner stop error", "after inner: Outer" }));
	// With the outermost break closed, there is no language to go back to.
	EXPECT_EQ(debugger->get_break_language(), nullptr);
	memdelete(inner);
	memdelete(outer);
}

// The two frames are visible while the front end handles the report, and the stack is empty both
// before and after it. Code that needs the stack must therefore read it from within send_error.
TEST_F(ScriptDebuggerTest, ErrorStackTravelsWithTheReportOnly) {
	EXPECT_TRUE(debugger->get_error_stack_info().is_empty());
	Vector<ScriptLanguage::StackInfo> stack;
	stack.push_back({ "res://a.qz", "f", 3 });
	stack.push_back({ "res://a.qz", "g", 9 });
	debugger->send_error("fn", "res://a.qz", 3, "Bad thing", "Details", false, ERROR_TYPE_ERROR, stack);
	EXPECT_EQ(engine->errors, (std::vector<std::string>{ "fn|res://a.qz|3|Bad thing|Details" }));
	EXPECT_EQ(engine->stack_seen, 2u);
	EXPECT_TRUE(debugger->get_error_stack_info().is_empty());
}

} // namespace
