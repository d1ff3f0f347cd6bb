// ScriptBacktrace: the snapshot taken from a language's debugger queries, with and without
// variables; the indexed accessors and their range reports; and the text form.

#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A language whose stack and variables the test sets.
class FakeLanguage : public StubScriptLanguage {
	ZCLASS(FakeLanguage, StubScriptLanguage);

public:
	Vector<StackInfo> stack;
	// Counts the three variable queries only; reading the name or the stack leaves it alone. A
	// snapshot with variables therefore costs one query for the globals plus two for each frame.
	int queries = 0;

	String get_name() const override { return "FakeScript"; }
	Vector<StackInfo> debug_get_current_stack_info() override { return stack; }
	void debug_get_globals(List<String> *r_names, List<Variant> *r_values, int p_max_subitems, int p_max_depth) override {
		queries++;
		// Both limits must arrive as -1 in the globals query. The two per-level queries leave
		// these parameters unnamed, so a change there would go unnoticed.
		EXPECT_EQ(p_max_subitems, -1);
		EXPECT_EQ(p_max_depth, -1);
		r_names->push_back("g_score");
		r_values->push_back(42);
	}
	// The level goes into both the name and the value, so a mix-up between frames shows: level 2
	// answers local_2 = 20.
	void debug_get_stack_level_locals(int p_level, List<String> *r_names, List<Variant> *r_values, int, int) override {
		queries++;
		r_names->push_back("local_" + itos(p_level));
		r_values->push_back(p_level * 10);
		// One name too many: dropped, as it has no value.
		r_names->push_back("unpaired");
	}
	void debug_get_stack_level_members(int p_level, List<String> *r_names, List<Variant> *r_values, int, int) override {
		queries++;
		r_names->push_back("member_" + itos(p_level));
		// Members are strings where locals are integers, so swapping the two groups changes the
		// type of the value as well as the name.
		r_values->push_back("m" + itos(p_level));
	}
};

// Builds one fake language with three frames for each test. The base set-up runs first and the
// base tear-down last, so the language is already deleted when the base class finishes.
class ScriptBacktraceTest : public ObjectLeakCheckTest {
protected:
	FakeLanguage *language = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// Done before any test body runs, since the out-of-range test compares its results as
		// Variants.
		Variant::register_builtin_tables();
		language = memnew(FakeLanguage);
		// Each entry is file, function, line, with the most recent call at index 0. The middle
		// frame has no file to show, which gives the formatter a frame to print without a
		// location.
		language->stack.push_back({ "res://player.qz", "take_damage", 12 });
		language->stack.push_back({ "", "native_bridge", 0 });
		language->stack.push_back({ "res://main.qz", "_process", 40 });
	}
	void TearDown() override {
		memdelete(language);
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(ScriptBacktraceTest, SnapshotWithVariables) {
	Ref<ScriptBacktrace> backtrace;
	// The snapshot is taken here, on construction; the second argument decides whether variables
	// are queried.
	backtrace.instantiate(language, true);
	EXPECT_EQ(std_string(backtrace->get_language_name()), "FakeScript");
	EXPECT_FALSE(backtrace->is_empty());
	// An assertion rather than an expectation, because the indexed reads below need three frames
	// to be in range.
	ASSERT_EQ(backtrace->get_frame_count(), 3);
	EXPECT_EQ(std_string(backtrace->get_frame_function(0)), "take_damage");
	EXPECT_EQ(std_string(backtrace->get_frame_file(0)), "res://player.qz");
	EXPECT_EQ(backtrace->get_frame_line(2), 40);

	ASSERT_EQ(backtrace->get_global_variable_count(), 1);
	EXPECT_EQ(std_string(backtrace->get_global_variable_name(0)), "g_score");
	EXPECT_EQ(int(backtrace->get_global_variable_value(0)), 42);
	for (int frame = 0; frame < 3; frame++) {
		// The language offered two names but one value, so the count shows that the list is cut to
		// complete pairs.
		ASSERT_EQ(backtrace->get_local_variable_count(frame), 1);
		EXPECT_EQ(std_string(backtrace->get_local_variable_name(frame, 0)), "local_" + std::to_string(frame));
		EXPECT_EQ(int(backtrace->get_local_variable_value(frame, 0)), frame * 10);
		ASSERT_EQ(backtrace->get_member_variable_count(frame), 1);
		EXPECT_EQ(std_string(backtrace->get_member_variable_name(frame, 0)), "member_" + std::to_string(frame));
		EXPECT_EQ(std_string(backtrace->get_member_variable_value(frame, 0)), "m" + std::to_string(frame));
	}
	// One query for the globals, three for locals and three for members make 7. The accessors
	// above added none, as they read the stored snapshot and do not go back to the language.
	EXPECT_EQ(language->queries, 7);
}

TEST_F(ScriptBacktraceTest, SnapshotWithoutVariables) {
	Ref<ScriptBacktrace> backtrace;
	backtrace.instantiate(language, false);
	EXPECT_EQ(backtrace->get_frame_count(), 3);
	EXPECT_EQ(backtrace->get_global_variable_count(), 0);
	// With a valid frame index the count is simply 0; leaving out the variables does not make the
	// frame itself out of range.
	EXPECT_EQ(backtrace->get_local_variable_count(0), 0);
	EXPECT_EQ(backtrace->get_member_variable_count(2), 0);
	// Zero shows that the language was not asked at all, rather than asked and its answers
	// discarded.
	EXPECT_EQ(language->queries, 0);
}

TEST_F(ScriptBacktraceTest, FormatWithIndents) {
	Ref<ScriptBacktrace> backtrace;
	backtrace.instantiate(language, false);
	// The defaults put no indent before the header and four spaces before each frame. Lines are
	// joined by line breaks, with none after the last.
	EXPECT_EQ(std_string(backtrace->format()),
			"FakeScript backtrace (most recent call first):\n"
			"    [0] take_damage (res://player.qz:12)\n"
			"    [1] native_bridge\n"
			"    [2] _process (res://main.qz:40)");
	// The first argument indents every line and the second is added for frames only: 2 + 0 leaves
	// the frames level with the header.
	EXPECT_EQ(std_string(backtrace->format(2, 0)),
			"  FakeScript backtrace (most recent call first):\n"
			"  [0] take_damage (res://player.qz:12)\n"
			"  [1] native_bridge\n"
			"  [2] _process (res://main.qz:40)");
	EXPECT_EQ(std_string(backtrace->to_string()), std_string(backtrace->format(0, 4)));
}

TEST_F(ScriptBacktraceTest, EmptySnapshot) {
	// The stack must be cleared before the snapshot is taken, as the snapshot reads it on
	// construction.
	language->stack.clear();
	Ref<ScriptBacktrace> backtrace;
	backtrace.instantiate(language, true);
	EXPECT_TRUE(backtrace->is_empty());
	EXPECT_EQ(backtrace->get_frame_count(), 0);
	EXPECT_EQ(std_string(backtrace->format()), "");
	// Without frames there is no header either, and the indent of 3 must not leave stray spaces
	// behind.
	EXPECT_EQ(std_string(backtrace->format(3, 4)), "");
	EXPECT_EQ(backtrace->get_global_variable_count(), 1) << "Globals do not depend on the stack.";
}

TEST_F(ScriptBacktraceTest, OutOfRangeAccessReportsAndGivesNeutralResults) {
	Ref<ScriptBacktrace> backtrace;
	backtrace.instantiate(language, true);
	struct Case {
		const char *what;
		// A plain function pointer is enough because the lambdas capture nothing. Returning a
		// Variant lets integer and string accessors share one table.
		Variant (*run)(const ScriptBacktrace *);
		Variant expected;
		const char *error;
		const char *function;
	};
	// Index 3 is the first one past three frames. A bad line index yields -1 and a bad count
	// request 0. With (9, 9) both indexes are wrong, and the report names the frame index, which
	// fixes the order of the checks. The member accessors report from a shared helper, so their
	// function names differ from the local ones.
	const Case cases[] = {
		{ "line -1", [](const ScriptBacktrace *b) { return Variant(b->get_frame_line(-1)); }, -1, "Index p_index = -1 is out of bounds ((int)stack_frames.size() = 3).", "ScriptBacktrace::get_frame_line" },
		{ "line count", [](const ScriptBacktrace *b) { return Variant(b->get_frame_line(b->get_frame_count())); }, -1, "Index p_index = 3 is out of bounds ((int)stack_frames.size() = 3).", "ScriptBacktrace::get_frame_line" },
		{ "function", [](const ScriptBacktrace *b) { return Variant(b->get_frame_function(5)); }, String(), "Index p_index = 5 is out of bounds ((int)stack_frames.size() = 3).", "ScriptBacktrace::get_frame_function" },
		{ "file", [](const ScriptBacktrace *b) { return Variant(b->get_frame_file(-2)); }, String(), "Index p_index = -2 is out of bounds ((int)stack_frames.size() = 3).", "ScriptBacktrace::get_frame_file" },
		{ "global name", [](const ScriptBacktrace *b) { return Variant(b->get_global_variable_name(1)); }, String(), "Index p_variable_index = 1 is out of bounds ((int)global_variables.size() = 1).", "ScriptBacktrace::get_global_variable_name" },
		{ "global value", [](const ScriptBacktrace *b) { return b->get_global_variable_value(1); }, String(), "Index p_variable_index = 1 is out of bounds ((int)global_variables.size() = 1).", "ScriptBacktrace::get_global_variable_value" },
		{ "local count", [](const ScriptBacktrace *b) { return Variant(b->get_local_variable_count(3)); }, 0, "Index p_frame_index = 3 is out of bounds ((int)stack_frames.size() = 3).", "ScriptBacktrace::get_local_variable_count" },
		{ "local value", [](const ScriptBacktrace *b) { return b->get_local_variable_value(0, 1); }, String(), "Index p_variable_index = 1 is out of bounds ((int)local_variables.size() = 1).", "ScriptBacktrace::get_local_variable_value" },
		{ "local frame first", [](const ScriptBacktrace *b) { return Variant(b->get_local_variable_name(9, 9)); }, String(), "Index p_frame_index = 9 is out of bounds ((int)stack_frames.size() = 3).", "ScriptBacktrace::get_local_variable_name" },
		{ "member count", [](const ScriptBacktrace *b) { return Variant(b->get_member_variable_count(-1)); }, 0, "Index p_frame_index = -1 is out of bounds ((int)stack_frames.size() = 3).", "ScriptBacktrace::get_member_variable_count" },
		{ "member name", [](const ScriptBacktrace *b) { return Variant(b->get_member_variable_name(1, 4)); }, String(), "Index p_variable_index = 4 is out of bounds ((int)variables.size() = 1).", "ScriptBacktrace::_get_variable_name" },
		{ "member value", [](const ScriptBacktrace *b) { return b->get_member_variable_value(1, -1); }, String(), "Index p_variable_index = -1 is out of bounds ((int)variables.size() = 1).", "ScriptBacktrace::_get_variable_value" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A fresh capture for each case, so the count below covers this one call.
		ErrorCapture capture;
		const Variant result = c.run(backtrace.ptr());
		EXPECT_EQ(result.get_type(), c.expected.get_type()) << "An empty string value, not nil, where the result is a Variant.";
		EXPECT_TRUE(result == c.expected);
		// One mistake gives one report, with no follow-up from a nested accessor. It must stop the
		// test on failure, because errors[0] is read next.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].function, c.function);
	}
}

} // namespace
