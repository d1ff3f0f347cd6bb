// LocalDebugger: the terminal commands (lines typed in, lines printed out), the stepping state
// each resume command leaves, "finish", quitting at the end of input, and the "scripts"
// profiler's printout.

#include "core/debugger/local_debugger.h"
#include "core/debugger/script_debugger.h"

#include "tests/core/debugger/debugger_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// What a break prints before any command output: the reason, the current frame as "fr" shows it,
// and the help hint. The frame line matches the first entry of the fixture's stack, so it holds as
// long as lang->frames is unchanged.
const Lines HEADER = { "\nDebugger Break, Reason: 'Breakpoint'", "*Frame 0 - res://a.qz:10 in function 'inner'", "Enter \"help\" for assistance." };

class LocalDebuggerTest : public ObjectLeakCheckTest {
protected:
	ScriptedStdinOS *os = nullptr;
	LocalDebugger *debugger = nullptr;
	StackLanguage *lang = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = new ScriptedStdinOS;
		debugger = memnew(LocalDebugger);
		lang = memnew(StackLanguage);
		lang->frames = { { "res://a.qz", 10, "inner" }, { "res://b.qz", 20, "outer" } };
	}
	void TearDown() override {
		memdelete(debugger);
		memdelete(lang);
		delete os;
		ObjectLeakCheckTest::TearDown();
	}
	ScriptDebugger *sd() { return EngineDebugger::get_script_debugger(); }

	// Breaks with the given input lines and returns what was printed.
	Lines run(const Lines &p_input, bool p_error = false) {
		// Overwrites what an earlier run left unread, and ended is cleared because an earlier run
		// may have reached the end of input. Lines the break does not read stay in os->input,
		// where tests count them.
		os->input.assign(p_input.begin(), p_input.end());
		os->ended = false;
		PrintedLines printed;
		sd()->debug(lang, true, p_error);
		return printed.lines;
	}
};

Lines with_header(const Lines &p_rest) {
	Lines out = HEADER;
	out.insert(out.end(), p_rest.begin(), p_rest.end());
	return out;
}

TEST_F(LocalDebuggerTest, CommandTable) {
	lang->locals = { { "a", 1 }, { "b", "two" } };
	lang->members = { { "m", 2.5 } };
	lang->globals = { { "g", true } };
	const struct {
		Lines in;
		Lines out;
	} cases[] = {
		{ { "bt", "breakpoint", "c" }, { "*Frame 0 - res://a.qz:10 in function 'inner'", " Frame 1 - res://b.qz:20 in function 'outer'",
											   "*Frame 0 - res://a.qz:10 in function 'inner'", " Frame 1 - res://b.qz:20 in function 'outer'" } },
		{ { "fr 1", "bt", "fr", "c" }, { "*Frame 1 - res://b.qz:20 in function 'outer'", " Frame 0 - res://a.qz:10 in function 'inner'",
											   "*Frame 1 - res://b.qz:20 in function 'outer'", "*Frame 1 - res://b.qz:20 in function 'outer'" } },
		{ { "fr 99", "fr -1", "free", "c" }, { "Error: Invalid frame.", "Error: Invalid frame.", "*Frame 0 - res://a.qz:10 in function 'inner'" } },
		{ { "set", "set variable_prefix=\\t", "set", "set x=1", "set x", "set variable_prefix=", "c" },
				{ "\tvariable_prefix=", "\tvariable_prefix=\t", "Error: Unknown option x", "Error: Invalid set format. Use: set key=value" } },
		{ { "lv", "locals", "mv", "gv", "globals", "members", "c" }, { "a: 1", "b: two", "a: 1", "b: two", "m: 2.5", "g: true", "g: true", "m: 2.5" } },
		{ { "print", "print a + b", "p x", "pause", "c" }, { "Usage: print <expression>", "eval@0:a + b", "eval@0:x", "Usage: print <expression>" } },
		{ { "fr 1", "p x  y", "c" }, { "*Frame 1 - res://b.qz:20 in function 'outer'", "eval@1:x  y" } },
		{ { "br", "br res://a.qz:10", "br nocolon", "br :5", "breakpoints", "delete", "br", "c" },
				{ "No Breakpoints.", "Added breakpoint at res://a.qz:10", "Error: Invalid breakpoint format. Expected [source:line]",
						"Breakpoint(s): 1", "\t" "res://a.qz:10", "No Breakpoints." } },
		{ { "br a.qz\t:\t7", "br  a.qz:8", "delete a.qz:7", "delete z.qz:3", "delete nocolon", "c" },
				{ "Added breakpoint at a.qz:7", "Error: Invalid breakpoint format. Expected [source:line]", "Removed breakpoint at a.qz:7",
						"Removed breakpoint at z.qz:3", "Error: Invalid breakpoint format. Expected [source:line]" } },
		{ { "backtrace", "xyz", "C", "c" }, { "Error: Invalid command, enter \"help\" for assistance.", "Error: Invalid command, enter \"help\" for assistance.", "Error: Invalid command, enter \"help\" for assistance." } },
		{ { "", "  ", "c" }, { HEADER[0], HEADER[1], HEADER[2], HEADER[0], HEADER[1], HEADER[2] } },
		{ { "fr 1", "", "c" }, { "*Frame 1 - res://b.qz:20 in function 'outer'", HEADER[0], "*Frame 1 - res://b.qz:20 in function 'outer'", HEADER[2] } },
		{ { "h", "c" }, { "Built-In Debugger command list:\n", "\tc,continue\t\t Continue execution.", "\tbt,backtrace\t\t Show stack trace (frames).",
								"\tfr,frame <frame>:\t Change current frame.", "\tlv,locals\t\t Show local variables for current frame.",
								"\tmv,members\t\t Show member variables for \"this\" in frame.", "\tgv,globals\t\t Show global variables.",
								"\tp,print <expr>\t\t Execute and print variable in expression.", "\ts,step\t\t\t Step to next line.",
								"\tn,next\t\t\t Next line.", "\tfin,finish\t\t Step out of current frame.",
								"\tbr,break [source:line]\t List all breakpoints or place a breakpoint.", "\tdelete [source:line]:\t Delete one/all breakpoints.",
								"\tset [key=value]:\t List all options, or set one.", "\tq,quit\t\t\t Quit application." } },
	};
	// Rows start from a clean breakpoint list, because "br" prints its content and the breakpoint
	// row expects "No Breakpoints." at first. The chosen frame needs no reset: the row after "fr
	// 1" shows frame 0 in its header again.
	for (const auto &c : cases) {
		sd()->clear_breakpoints();
		EXPECT_EQ(run(c.in), with_header(c.out)) << c.in[0];
		EXPECT_TRUE(os->input.empty()) << c.in[0] << ": every line was read";
	}
	EXPECT_NE(os->os_output.find("debug> "), std::string::npos) << "The prompt goes through the OS without a line end.";
}

TEST_F(LocalDebuggerTest, PrefixedMultilineValues) {
	// The prefix moves the value to lines of its own. "x\ny\n" splits at the line ends into "x",
	// "y" and an empty last piece, which gives ">>x", ">>y" and a bare ">>".
	lang->locals = { { "s", "x\ny\n" } };
	EXPECT_EQ(run({ "set variable_prefix=>>", "lv", "c" }), with_header({ "s:", ">>x", ">>y", ">>" }));
}

TEST_F(LocalDebuggerTest, NamesAndValuesOfDifferentLengthsStopAtTheShorter) {
	lang->locals = { { "a", 1 } };
	lang->extra_local_names = 2;
	EXPECT_EQ(run({ "lv", "c" }), with_header({ "a: 1" }));
}

TEST_F(LocalDebuggerTest, ResumeCommandsSetStepping) {
	const struct {
		const char *line;
		int depth;
		int lines_left;
	} cases[] = { { "s", -1, 1 }, { "step", -1, 1 }, { "n", 0, 1 }, { "next", 0, 1 }, { "o", 1, 1 }, { "out", 1, 1 }, { "c", 7, 8 }, { "continue", 7, 8 } };
	for (const auto &c : cases) {
		// 7 and 8 are marks that no stepping command sets: the rows for "c" and "continue" expect
		// them back, which shows that continuing leaves both values alone. "s" gives depth -1, "n"
		// 0 and "o" 1, each with one line left.
		sd()->set_depth(7);
		sd()->set_lines_left(8);
		run({ c.line, "c" });
		EXPECT_EQ(sd()->get_depth(), c.depth) << c.line;
		EXPECT_EQ(sd()->get_lines_left(), c.lines_left) << c.line;
		EXPECT_EQ(os->input.size(), 1u) << c.line << " returns at once";
	}
}

TEST_F(LocalDebuggerTest, QuitAndEndOfInput) {
	// The empty list stands for input that ends at once, and it must have the same effect as a
	// typed quit: breakpoints gone, depth and lines left both -1.
	for (const Lines &input : { Lines{ "q" }, Lines{ "quit" }, Lines{} }) {
		sd()->insert_breakpoint(3, "res://a.qz");
		sd()->set_depth(2);
		const Lines out = run(input);
		EXPECT_EQ(out, HEADER);
		EXPECT_TRUE(sd()->get_breakpoints().is_empty());
		EXPECT_EQ(sd()->get_depth(), -1);
		EXPECT_EQ(sd()->get_lines_left(), -1);
	}
}

TEST_F(LocalDebuggerTest, FinishStepsSilentlyToTheCallerFunction) {
	EXPECT_EQ(run({ "fin" }), HEADER);
	EXPECT_EQ(sd()->get_depth(), 0);
	EXPECT_EQ(sd()->get_lines_left(), 1);
	// Breaks in other functions step on without a word, breakpoints included.
	sd()->set_depth(5);
	// The stack still shows "inner", so the break prints nothing, reads no input and sets the
	// stepping state again, replacing the depth of 5 with 0.
	EXPECT_EQ(run({ "c" }), Lines{});
	EXPECT_EQ(sd()->get_depth(), 0);
	EXPECT_EQ(sd()->get_lines_left(), 1);
	EXPECT_EQ(os->input.size(), 1u);
	// The break that lands in "outer" stops and clears the target.
	lang->frames = { { "res://b.qz", 21, "outer" } };
	EXPECT_EQ(run({ "c" }), (Lines{ HEADER[0], "*Frame 0 - res://b.qz:21 in function 'outer'", HEADER[2] }));
	EXPECT_EQ(run({ "c" }), (Lines{ HEADER[0], "*Frame 0 - res://b.qz:21 in function 'outer'", HEADER[2] }));
}

TEST_F(LocalDebuggerTest, FinishInTheLastFrame) {
	// Both frames are the same function in the same file, as in a recursion, so there is no
	// different caller to step to. The error does not end the break; "c" is needed for that.
	lang->frames = { { "res://a.qz", 10, "inner" }, { "res://a.qz", 4, "inner" } };
	EXPECT_EQ(run({ "finish", "c" }), with_header({ "Error: Reached last frame." }));
	EXPECT_EQ(run({ "c" }), HEADER) << "No target is left behind.";
}

TEST_F(LocalDebuggerTest, ErrorBreaksCanBeIgnored) {
	sd()->set_ignore_error_breaks(true);
	// The second argument of run marks an error break. Ignored, it returns before the header and
	// before reading "c"; the breakpoint break after it stops as usual.
	EXPECT_EQ(run({ "c" }, true), Lines{});
	EXPECT_EQ(os->input.size(), 1u);
	EXPECT_EQ(run({ "c" }, false), HEADER);
}

TEST_F(LocalDebuggerTest, TwoSourcesOnOneLineListOneRow) {
	// Breakpoints are kept by line number, each line with its set of sources. Three header lines,
	// two "Added" lines, the count and one row make 7, which puts the count at index 5 and the row
	// at 6.
	const Lines out = run({ "br a.qz:5", "br b.qz:5", "br", "c" });
	ASSERT_EQ(out.size(), HEADER.size() + 4);
	EXPECT_EQ(out[5], "Breakpoint(s): 1");
	EXPECT_TRUE(out[6] == "\ta.qz:5" || out[6] == "\tb.qz:5") << out[6];
	EXPECT_EQ(sd()->get_breakpoints()[5].size(), 2u);
}

TEST_F(LocalDebuggerTest, SendErrorPrintsAsAnEngineError) {
	ErrorCapture errors;
	debugger->send_error("fn", "file.cpp", 12, "bad", "worse", false, ERROR_TYPE_WARNING);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].function, "fn");
	EXPECT_EQ(errors.errors[0].error, "bad");
	EXPECT_EQ(errors.errors[0].message, "worse");
	EXPECT_EQ(errors.errors[0].type, ERROR_TYPE_WARNING);
}

// ---- The "scripts" profiler.

ScriptLanguage::ProfilingInfo record(const char *p_signature, uint64_t p_calls, uint64_t p_total, uint64_t p_self) {
	// Times are in microseconds; the printout shows them as seconds, 339000 as 0.339.
	ScriptLanguage::ProfilingInfo info;
	info.signature = p_signature;
	info.call_count = p_calls;
	info.total_time = p_total;
	info.self_time = p_self;
	return info;
}

class ScriptsProfilerTest : public LocalDebuggerTest {
protected:
	void SetUp() override {
		LocalDebuggerTest::SetUp();
		ASSERT_EQ(ScriptServer::register_language(lang), OK);
	}
	void TearDown() override {
		// Unregistered before the base tear-down deletes lang, or the server would be left with a
		// pointer to a freed language.
		ScriptServer::unregister_language(lang);
		LocalDebuggerTest::TearDown();
	}
};

TEST_F(ScriptsProfilerTest, FramePrintoutOncePerSecondAndSummary) {
	// The script time is the sum of the self times: 50000 + 200000 microseconds is 0.25 s, 25 % of
	// the 1.0 s frame. Percentages are cut, not rounded, so 33.9 prints as 33. "big" is printed
	// first although it is listed second.
	lang->profile = { record("small", 3, 100000, 50000), record("big", 1, 339000, 200000) };
	PrintedLines printed;
	debugger->profiler_enable("scripts", true, Array());
	EXPECT_EQ(lang->started, 1);
	debugger->iteration(1000000, 0, 0, 0.0); // within the first second: nothing
	// Moving the clock by 1.5 s passes the one-second spacing between printouts without a real
	// wait.
	os->clock_offset_usec += 1500000;
	debugger->iteration(1000000, 0, 0, 0.0);
	os->clock_offset_usec += 1500000;
	lang->profile = { record("half", 2, 250000, 250000) };
	debugger->iteration(500000, 0, 0, 0.0);
	// Switching off prints the summary, whose percentages are taken of the summed self time and
	// not of a frame: 0.25 of 0.25 is 100 %.
	debugger->profiler_enable("scripts", false, Array());
	EXPECT_EQ(lang->stopped, 1);
	EXPECT_EQ(printed.lines, (Lines{
									 "BEGIN PROFILING",
									 "FRAME: total: 1.0 script: 0.25/25 %",
									 "0:big",
									 "\ttotal: 0.339/33 % \tself: 0.2/20 % tcalls: 1",
									 "1:small",
									 "\ttotal: 0.1/10 % \tself: 0.05/5 % tcalls: 3",
									 "FRAME: total: 0.5 script: 0.25/50 %",
									 "0:half",
									 "\ttotal: 0.25/50 % \tself: 0.25/50 % tcalls: 2",
									 "ACCUMULATED: total: 0.25",
									 "0:half",
									 "\ttotal: 0.25/100 % \tself: 0.25/100 % tcalls: 2",
							 }));
}

TEST_F(ScriptsProfilerTest, ZeroBasesAndAFullBuffer) {
	PrintedLines printed;
	// Switched off without ever being on: nothing gathered, nothing indexed.
	debugger->profiler_enable("scripts", false, Array());
	lang->profile = { record("idle", 1, 0, 0) };
	debugger->profiler_enable("scripts", true, Array());
	os->clock_offset_usec += 1500000;
	debugger->iteration(0, 0, 0, 0.0); // zero frame time: a defined 0 %
	// A language that claims more records than there is room for is held to the room.
	lang->profile.assign(40000, record("many", 1, 1, 1));
	// 40000 records and 100 more claimed exceed the room for 32768. One microsecond of self time
	// each then adds up to 0.032768 s, 3 % of the frame.
	lang->profile_claim_extra = 100;
	os->clock_offset_usec += 1500000;
	debugger->iteration(1000000, 0, 0, 0.0);
	// The first six lines are the empty summary from the early switch-off, the start line, three
	// lines for "idle" and the second frame's total. After them, each of the 32768 kept records
	// prints two lines.
	const Lines first(printed.lines.begin(), printed.lines.begin() + 6);
	EXPECT_EQ(first, (Lines{ "ACCUMULATED: total: 0.0", "BEGIN PROFILING", "FRAME: total: 0.0 script: 0.0/0 %", "0:idle", "\ttotal: 0.0/0 % \tself: 0.0/0 % tcalls: 1", "FRAME: total: 1.0 script: 0.032768/3 %" }));
	EXPECT_EQ(printed.lines.size(), 6u + 2u * 32768u);
	lang->profile.clear();
	lang->profile_claim_extra = 0;
}

} // namespace
