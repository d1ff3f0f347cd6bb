// RemoteDebugger over an in-process transport whose messages travel as wire frames: routing and
// the "core" and "profiler" captures, pending reloads, output and error forwarding with their
// per-second limits and loss notices, and the break loop on the main thread and on a worker.

#include "core/config/engine.h"
#include "core/debugger/remote_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/os/thread.h"
#include "core/variant/dictionary.h"

#include "tests/core/debugger/debugger_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

Array arr(std::initializer_list<Variant> p_items) {
	Array a;
	for (const Variant &v : p_items) {
		a.push_back(v);
	}
	return a;
}

// Runs a RemoteDebugger against an in-process peer. client_send plays the remote side and queues a
// message for the debugger; client_take hands over what the debugger has sent since the last take.
// Thread id 1 in these messages is the main thread, on which the tests run.
class RemoteDebuggerTest : public ObjectLeakCheckTest {
protected:
	// Evaluations run through Expression, which needs the value types' operator tables.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }

	ScriptedStdinOS *os = nullptr;
	Ref<LoopbackPeer> peer;
	RemoteDebugger *debugger = nullptr;
	StackLanguage *lang = nullptr;
	bool was_ready = false;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// exchange sets the flag and returns the old value in one step; TearDown puts that value
		// back so that the setting does not leak into other tests.
		was_ready = printing_ready.exchange(true);
		os = new ScriptedStdinOS;
		peer.instantiate();
		{
			ErrorCapture quiet; // no "Performance" singleton here: its absence is reported
			debugger = memnew(RemoteDebugger(peer));
		}
		lang = memnew(StackLanguage);
		lang->frames = { { "res://a.qz", 10, "inner" }, { "res://b.qz", 20, "outer" } };
	}
	void TearDown() override {
		EngineDebugger::deinitialize(); // deletes the debugger, empties the registries
		peer.unref();
		memdelete(lang);
		delete os;
		printing_ready = was_ready;
		ObjectLeakCheckTest::TearDown();
	}
	ScriptDebugger *sd() { return EngineDebugger::get_script_debugger(); }

	// The names of the messages sent since the last call (and the messages themselves).
	// p_skip_forwarded leaves out the forwarded "output" and "error" messages.
	std::vector<std::string> names(std::vector<Array> *r_messages = nullptr, bool p_skip_forwarded = false) {
		// A sent message is an array of name, thread id and data. r_messages receives the same
		// selection in the same order as the returned names, so an index found in one is valid in
		// the other.
		std::vector<Array> all = peer->client_take();
		std::vector<Array> sent;
		std::vector<std::string> out;
		for (const Array &m : all) {
			EXPECT_EQ(m.size(), 3);
			const std::string name = dbg_text(m[0]);
			if (p_skip_forwarded && (name == "output" || name == "error")) {
				continue;
			}
			sent.push_back(m);
			out.push_back(name);
		}
		if (r_messages) {
			*r_messages = sent;
		}
		return out;
	}
};

TEST_F(RemoteDebuggerTest, CapturesRegisteredAndNoPerformanceProfilerWithoutItsSingleton) {
	EXPECT_TRUE(EngineDebugger::has_capture("core"));
	EXPECT_TRUE(EngineDebugger::has_capture("profiler"));
	EXPECT_FALSE(EngineDebugger::has_profiler("performance"));
	EXPECT_TRUE(EngineDebugger::is_active());
}

TEST_F(RemoteDebuggerTest, CoreCaptureMessages) {
	const struct {
		const char *name;
		Array data;
		const char *error; // the report, or ""
	} cases[] = {
		{ "breakpoint", arr({ "res://a.qz", 12, true }), "" },
		{ "core:breakpoint", arr({ "res://b.qz", 3, true }), "" },
		{ "breakpoint", arr({ "res://a.qz", 12 }), "Condition \"p_data.size() < 3\" is true. Returning: ERR_INVALID_DATA" },
		{ "set_skip_breakpoints", arr({ true }), "" },
		{ "set_ignore_error_breaks", Array(), "Condition \"p_data.is_empty()\" is true. Returning: ERR_INVALID_DATA" },
		{ "set_ignore_error_breaks", arr({ true }), "" },
		{ "step", Array(), "" }, // not a capture message outside a break: dropped silently
		{ "nosuchcapture:thing", Array(), "" },
	};
	for (const auto &c : cases) {
		// The name may carry the "core:" prefix or leave it out; both kinds of breakpoint row must
		// take effect. Thread id 1 addresses the main thread, which polls here.
		peer->client_send(c.name, 1, c.data);
		ErrorCapture errors;
		debugger->poll_events(false);
		EXPECT_EQ(errors.last_error(), c.error) << c.name;
	}
	EXPECT_TRUE(sd()->is_breakpoint(12, "res://a.qz"));
	EXPECT_TRUE(sd()->is_breakpoint(3, "res://b.qz"));
	EXPECT_TRUE(sd()->is_skipping_breakpoints());
	EXPECT_TRUE(sd()->is_ignoring_error_breaks());
	peer->client_send("breakpoint", 1, arr({ "res://a.qz", 12, false }));
	debugger->poll_events(false);
	EXPECT_FALSE(sd()->is_breakpoint(12, "res://a.qz"));
}

TEST_F(RemoteDebuggerTest, MalformedEnvelopesAndOtherThreads) {
	// The first four messages break the envelope rule one part at a time: two elements in place of
	// three, a name that is no string, an id given as text, and data that is no array.
	peer->client_send(arr({ "breakpoint", 1 }));
	peer->client_send(arr({ 5, 1, Array() }));
	peer->client_send(arr({ "breakpoint", "1", Array() }));
	peer->client_send(arr({ "breakpoint", 1, Dictionary() }));
	peer->client_send("breakpoint", 7, arr({ "res://t.qz", 1, true })); // thread 7 is not in a break
	peer->client_send("breakpoint", 1, arr({ "res://ok.qz", 2, true }));
	ErrorCapture errors;
	debugger->poll_events(false);
	std::vector<std::string> reported;
	for (const CapturedError &e : errors.errors) {
		reported.push_back(e.error);
	}
	// Four reports for six messages: one for each bad envelope, while the message for thread 7 is
	// dropped without a report.
	EXPECT_EQ(reported, (std::vector<std::string>{
								"Condition \"cmd.size() != 3\" is true. Continuing.",
								"Condition \"cmd[0].get_type() != Variant::STRING\" is true. Continuing.",
								"Condition \"cmd[1].get_type() != Variant::INT\" is true. Continuing.",
								"Condition \"cmd[2].get_type() != Variant::ARRAY\" is true. Continuing.",
						}));
	EXPECT_FALSE(sd()->is_breakpoint(1, "res://t.qz"));
	EXPECT_TRUE(sd()->is_breakpoint(2, "res://ok.qz")) << "Good messages after bad ones still arrive.";
}

// File-level storage, because perf_toggle is a plain function and the registration here gives it
// no state of its own; the test must clear it first.
std::vector<std::string> toggles;
void perf_toggle(void *, bool p_on, const Array &p_opts) {
	toggles.push_back(std::string(p_on ? "on " : "off ") + std::to_string(p_opts.size()));
}

TEST_F(RemoteDebuggerTest, ProfilerCapture) {
	toggles.clear();
	EngineDebugger::Profiler prof;
	prof.toggle = perf_toggle;
	EngineDebugger::register_profiler("perf", prof);
	const struct {
		Array data;
		const char *error;
	} cases[] = {
		{ arr({ true, arr({ 1, 2 }) }), "" },
		{ arr({ false }), "" },
		{ Array(), "Condition \"p_data.is_empty()\" is true. Returning: ERR_INVALID_DATA" },
		{ arr({ 1 }), "Condition \"p_data[0].get_type() != Variant::BOOL\" is true. Returning: ERR_INVALID_DATA" },
		{ arr({ true, 5 }), "Condition \"p_data[1].get_type() != Variant::ARRAY\" is true. Returning: ERR_INVALID_DATA" },
	};
	// The data is a bool and an optional array of options. The first row gives two options, "on
	// 2"; the second leaves them out and the callback sees an empty array, "off 0". The other
	// three are refused before the callback runs.
	for (const auto &c : cases) {
		peer->client_send("profiler:perf", 1, c.data);
		ErrorCapture errors;
		debugger->poll_events(false);
		EXPECT_EQ(errors.last_error(), c.error);
	}
	EXPECT_EQ(toggles, (std::vector<std::string>{ "on 2", "off 0" }));
	peer->client_send("profiler:performance", 1, arr({ true }));
	ErrorCapture errors;
	debugger->poll_events(false);
	EXPECT_EQ(errors.last_error(), "Condition \"!has_profiler(p_cmd)\" is true. Returning: ERR_UNAVAILABLE");
}

TEST_F(RemoteDebuggerTest, ReloadsWaitForTheIdlePoll) {
	ASSERT_EQ(ScriptServer::register_language(lang), OK);
	// A reload request is just noted by poll_events(false) and carried out by the next
	// poll_events(true), which then forgets it.
	peer->client_send("reload_all_scripts", 1, Array());
	debugger->poll_events(false);
	EXPECT_EQ(lang->reload_all, 0);
	debugger->poll_events(true);
	EXPECT_EQ(lang->reload_all, 1);
	debugger->poll_events(true);
	EXPECT_EQ(lang->reload_all, 1) << "The request is cleared.";

	peer->client_send("reload_scripts", 1, arr({ "res://one.qz" }));
	peer->client_send("reload_scripts", 1, arr({ "not a resource path" }));
	debugger->poll_events(false);
	EXPECT_TRUE(lang->reload_sizes.empty());
	ErrorCapture errors;
	debugger->poll_events(true);
	ASSERT_EQ(errors.errors.size(), 1u) << "The second list replaced the first.";
	EXPECT_EQ(errors.errors[0].error, "Condition \"script.is_null()\" is true. Continuing.");
	EXPECT_EQ(errors.errors[0].message, "Could not reload script 'not a resource path': Not a script!");
	EXPECT_EQ(lang->reload_sizes, (std::vector<int>{ 0 })) << "Languages are asked even with no scripts.";
	ScriptServer::unregister_language(lang);
}

TEST_F(RemoteDebuggerTest, CustomCaptureAndSendMessage) {
	// A static local needs no lambda capture, so the callback can stay captureless and still write
	// to it; clear() is needed because it keeps its content between runs.
	static std::vector<std::string> got;
	got.clear();
	EngineDebugger::Capture capture;
	capture.capture = [](void *, const String &p_msg, const Array &p_args, bool &r_captured) -> Error {
		got.push_back(dbg_text(p_msg) + " " + std::to_string(p_args.size()));
		r_captured = true;
		return OK;
	};
	EngineDebugger::register_message_capture("mine", capture);
	// The name is split at the first colon: "mine" picks the capture, and the rest, "hello:there",
	// is passed on with its own colon intact.
	peer->client_send("mine:hello:there", 1, arr({ 1, 2 }));
	debugger->poll_events(false);
	EXPECT_EQ(got, (std::vector<std::string>{ "hello:there 2" }));

	debugger->send_message("mine:reply", arr({ 42 }));
	std::vector<Array> sent;
	EXPECT_EQ(names(&sent), (std::vector<std::string>{ "mine:reply" }));
	EXPECT_EQ(int64_t(sent[0][1]), int64_t(Thread::get_caller_id()));
	EXPECT_EQ(dbg_describe(sent[0][2]), dbg_describe(arr({ 42 })));
	peer->connected = false;
	debugger->send_message("lost", Array());
	EXPECT_TRUE(names().empty());
}

// ---- Forwarding.

TEST_F(RemoteDebuggerTest, OutputIsBatchedAndPlainLinesJoined) {
	// Plain lines in a row are joined into one text with "\n" between them; an error or rich text
	// ends the run. Five prints thus give four texts, with "three" starting a new one.
	print_line("one");
	print_line("two");
	print_error("bad");
	print_line("three");
	print_rich_to_ansi("[b]rich[/b]");
	debugger->poll_events(false);
	std::vector<Array> sent;
	ASSERT_EQ(names(&sent), (std::vector<std::string>{ "output" }));
	const Array data = sent[0][2];
	ASSERT_EQ(data.size(), 2);
	EXPECT_EQ(data[0].get_type(), Variant::PACKED_STRING_ARRAY);
	EXPECT_EQ(data[1].get_type(), Variant::PACKED_INT32_ARRAY);
	const PackedStringArray texts = data[0];
	const PackedInt32Array types = data[1];
	ASSERT_EQ(texts.size(), 4);
	EXPECT_EQ(texts[0], "one\ntwo");
	EXPECT_EQ(texts[1], "bad");
	EXPECT_EQ(texts[2], "three");
	EXPECT_EQ(texts[3], "[b]rich[/b]");
	// One type per text, at the same index: 0 for a plain line, 1 for an error, 2 for rich text.
	EXPECT_EQ(types, (PackedInt32Array{ 0, 1, 0, 2 }));
	debugger->poll_events(false);
	EXPECT_TRUE(names().empty()) << "Nothing queued: nothing sent.";
}

TEST_F(RemoteDebuggerTest, CharacterLimitCutsMarksAndDrops) {
	// The budget is 32768 characters per window. The first print of 40000 is cut there, marked
	// "[...]" and followed by an overflow notice of the error type. Once it is used up, the
	// remaining two prints add one more pair whose text is the mark alone, so "dropped" shows up
	// nowhere.
	print_line(String("x").repeat(40000));
	print_line("dropped");
	print_line("");
	debugger->poll_events(false);
	std::vector<Array> sent;
	ASSERT_EQ(names(&sent), (std::vector<std::string>{ "output" }));
	const PackedStringArray texts = Array(sent[0][2])[0];
	const PackedInt32Array types = Array(sent[0][2])[1];
	ASSERT_EQ(texts.size(), 4);
	EXPECT_EQ(texts[0], String("x").repeat(32768) + "[...]");
	EXPECT_EQ(texts[1], "[output overflow, print less text!]");
	EXPECT_EQ(texts[2], "[...]");
	EXPECT_EQ(texts[3], "[output overflow, print less text!]");
	EXPECT_EQ(types, (PackedInt32Array{ 0, 1, 0, 1 }));
	// A new window after more than a second.
	os->clock_offset_usec += 1100000;
	// This poll comes after the clock jump and before the print, so the character count can
	// restart before "again" is measured against it.
	debugger->poll_events(false);
	print_line("again");
	debugger->poll_events(false);
	ASSERT_EQ(names(&sent), (std::vector<std::string>{ "output" }));
	EXPECT_EQ(PackedStringArray(Array(sent[0][2])[0]), (PackedStringArray{ "again" }));
}

TEST_F(RemoteDebuggerTest, ErrorLimitsAndNotices) {
	// Three past the limit of 400. The 401st error is replaced by a single notice and the rest
	// leave no trace; the three warnings still get through, since they have a count of their own.
	// That makes 400 + 1 + 3 messages, with the notice at index 400 and "w2" at index 403.
	for (int i = 0; i < 403; i++) {
		ERROR_MSG("e" + itos(i));
	}
	for (int i = 0; i < 3; i++) {
		WARN_MSG("w" + itos(i));
	}
	debugger->poll_events(false);
	std::vector<Array> sent;
	const std::vector<std::string> sent_names = names(&sent);
	ASSERT_EQ(sent_names.size(), 400u + 1u + 3u);
	DebuggerMarshalls::OutputError notice;
	ASSERT_TRUE(notice.deserialize(sent[400][2]));
	EXPECT_EQ(notice.error, "TOO_MANY_ERRORS");
	EXPECT_EQ(notice.error_description, "Too many errors! Ignoring errors for up to 1 second.");
	EXPECT_EQ(notice.source_line, -1);
	DebuggerMarshalls::OutputError first;
	ASSERT_TRUE(first.deserialize(sent[0][2]));
	EXPECT_EQ(first.error, "e0");
	EXPECT_FALSE(first.is_warning);
	DebuggerMarshalls::OutputError warning;
	ASSERT_TRUE(warning.deserialize(sent[403][2]));
	EXPECT_EQ(warning.error, "w2");
	EXPECT_TRUE(warning.is_warning) << "Warnings are counted apart from errors.";
}

TEST_F(RemoteDebuggerTest, WarningNoticeGoesAsAnError) {
	// Two past the limit: 400 warnings and one notice make 401. The notice is itself sent as an
	// error, not as a warning.
	for (int i = 0; i < 402; i++) {
		WARN_MSG("w");
	}
	debugger->poll_events(false);
	std::vector<Array> sent;
	ASSERT_EQ(names(&sent).size(), 401u);
	DebuggerMarshalls::OutputError notice;
	ASSERT_TRUE(notice.deserialize(sent[400][2]));
	EXPECT_EQ(notice.error, "TOO_MANY_WARNINGS");
	EXPECT_FALSE(notice.is_warning);
}

TEST_F(RemoteDebuggerTest, ErrorsCarryTheFirstNonEmptyBacktrace) {
	StackLanguage *empty = memnew(StackLanguage);
	empty->name = "Empty";
	ASSERT_EQ(ScriptServer::register_language(empty), OK);
	ASSERT_EQ(ScriptServer::register_language(lang), OK);
	ScriptLanguage::StackInfo info;
	info.file = "res://s.qz";
	info.func = "f";
	info.line = 4;
	lang->current_stack.push_back(info);
	ERROR_MSG("in script");
	debugger->poll_events(false);
	std::vector<Array> sent;
	ASSERT_EQ(names(&sent), (std::vector<std::string>{ "error" }));
	DebuggerMarshalls::OutputError err;
	ASSERT_TRUE(err.deserialize(sent[0][2]));
	ASSERT_EQ(err.callstack.size(), 1);
	EXPECT_EQ(err.callstack[0].file, "res://s.qz");
	EXPECT_EQ(err.callstack[0].line, 4);
	EXPECT_EQ(err.error, "in script");
	ScriptServer::unregister_language(lang);
	ScriptServer::unregister_language(empty);
	memdelete(empty);
}

TEST_F(RemoteDebuggerTest, RefusedMessagesAreCountedAndAnnounced) {
	// A limit of zero makes the peer refuse all messages. Three are lost: the direct one, the
	// "output" built from the printed line, and the notice about the loss. That is the figure the
	// later notice must give.
	peer->queue_limit = 0;
	print_line("lost");
	debugger->send_message("lost too", Array());
	debugger->poll_events(false); // the "output" and the notice are refused as well
	EXPECT_TRUE(names().empty());
	peer->queue_limit = 1 << 30;
	debugger->poll_events(false);
	std::vector<Array> sent;
	ASSERT_EQ(names(&sent), (std::vector<std::string>{ "error" }));
	DebuggerMarshalls::OutputError notice;
	ASSERT_TRUE(notice.deserialize(sent[0][2]));
	EXPECT_EQ(notice.error, "TOO_MANY_MESSAGES");
	EXPECT_EQ(notice.error_description, "Too many messages! 3 messages were dropped. Profiling might misbheave, try raising 'network/limits/debugger/max_queued_messages' in project setting.");
	debugger->poll_events(false);
	EXPECT_TRUE(names().empty()) << "The count restarts once the notice went out.";
}

TEST_F(RemoteDebuggerTest, DisconnectedPeerQueuesNothing) {
	peer->connected = false;
	print_line("x");
	ERROR_MSG("y");
	debugger->poll_events(false);
	peer->connected = true;
	debugger->poll_events(false);
	EXPECT_TRUE(names().empty());
}

// ---- The break loop.

TEST_F(RemoteDebuggerTest, BreakAnswersInspectionAndSteps) {
	Object *self = memnew(Object);
	OwnerInstance instance;
	instance.owner = self;
	lang->instance = &instance;
	lang->locals = { { "a", 1 }, { "b", 2 } };
	lang->members = { { "m", "member" } };
	lang->globals = { { "g", 3.5 } };
	// Requests are queued before the break because debug does not return until one of them resumes
	// it. "next" does so, and the "continue" after it stays unread.
	peer->client_send("get_stack_dump", 1, Array());
	peer->client_send("get_stack_frame_vars", 1, arr({ 0 }));
	peer->client_send("evaluate", 1, arr({ "a + b * 10", 0 }));
	peer->client_send("breakpoint", 1, arr({ "res://c.qz", 5, true }));
	peer->client_send("next", 1, Array());
	peer->client_send("continue", 1, Array()); // left for after the break
	sd()->debug(lang, true, false);
	EXPECT_EQ(sd()->get_depth(), 0);
	EXPECT_EQ(sd()->get_lines_left(), 1);
	EXPECT_TRUE(sd()->is_breakpoint(5, "res://c.qz"));

	std::vector<Array> sent;
	EXPECT_EQ(names(&sent, true), (std::vector<std::string>{ "debug_enter", "stack_dump", "stack_frame_vars", "stack_frame_var", "stack_frame_var", "stack_frame_var",
									"stack_frame_var", "stack_frame_var", "evaluation_return", "debug_exit" }));
	EXPECT_EQ(dbg_describe(sent[0][2]), dbg_describe(arr({ true, "Breakpoint", true, 1 })));
	// The leading number counts the elements that follow: two frames of file, line and function
	// make 6.
	EXPECT_EQ(dbg_describe(sent[1][2]), dbg_describe(arr({ 6, "res://a.qz", 10, "inner", "res://b.qz", 20, "outer" })));
	// Two locals, "self", one member and one global make 5, and exactly that many variable
	// messages follow, at indexes 3 to 7.
	EXPECT_EQ(dbg_describe(sent[2][2]), dbg_describe(arr({ 5 })));
	std::vector<std::string> vars;
	for (int i = 3; i < 8; i++) {
		DebuggerMarshalls::ScriptStackVariable var;
		ASSERT_TRUE(var.deserialize(sent[i][2]));
		// Scope 0 is a local, 1 a member or "self", 2 a global, and 3 an evaluation result. The
		// type name is filled in for the object alone.
		vars.push_back(dbg_text(var.name) + "/" + std::to_string(var.scope) + "/" + dbg_text(var.type_name));
	}
	EXPECT_EQ(vars, (std::vector<std::string>{ "a/0/", "b/0/", "self/1/Object", "m/1/", "g/2/" }));
	DebuggerMarshalls::ScriptStackVariable result;
	ASSERT_TRUE(result.deserialize(sent[8][2]));
	EXPECT_EQ(result.name, "a + b * 10");
	EXPECT_EQ(result.scope, 3);
	// The locals of frame 0 are visible to the expression: 1 + 2 * 10 is 21. Its text comes back
	// as the variable's name.
	EXPECT_EQ(int64_t(result.value), 21);
	EXPECT_TRUE(Array(sent[9][2]).is_empty());
	// instance is a local of this test, so the language must let go of its address before the
	// function ends.
	lang->instance = nullptr;
	memdelete(self);
}

TEST_F(RemoteDebuggerTest, ResumeRequestsSetStepping) {
	const struct {
		const char *request;
		int depth;
		int lines_left;
	} cases[] = { { "step", -1, 1 }, { "next", 0, 1 }, { "out", 1, 1 }, { "continue", -1, -1 }, { "break", 7, 8 } };
	for (const auto &c : cases) {
		// 7 and 8 are marks: the "break" row expects them unchanged, so a break request inside a
		// break is reported and ends it without touching the stepping state. "continue" differs
		// from the terminal command of that name: here it sets both values to -1.
		sd()->set_depth(7);
		sd()->set_lines_left(8);
		peer->client_send(c.request, 1, Array());
		ErrorCapture errors;
		sd()->debug(lang, false, false);
		EXPECT_EQ(sd()->get_depth(), c.depth) << c.request;
		EXPECT_EQ(sd()->get_lines_left(), c.lines_left) << c.request;
		EXPECT_EQ(names(nullptr, true), (std::vector<std::string>{ "debug_enter", "debug_exit" })) << c.request;
		EXPECT_EQ(errors.last_error(), std::string(c.request) == "break" ? "Got break when already broke!" : "") << c.request;
	}
}

TEST_F(RemoteDebuggerTest, BreakEntryConditions) {
	// Skipping breakpoints: a breakpoint break returns at once, an error break still stops.
	sd()->set_skip_breakpoints(true);
	// Nothing is queued for this call, which must return without announcing a break. The next one
	// passes true as its third argument, an error break, and so needs a "continue" to end.
	sd()->debug(lang, true, false);
	EXPECT_TRUE(names(nullptr, true).empty());
	peer->client_send("continue", 1, Array());
	sd()->debug(lang, true, true);
	EXPECT_EQ(names(nullptr, true), (std::vector<std::string>{ "debug_enter", "debug_exit" }));
	sd()->set_skip_breakpoints(false);
	sd()->set_ignore_error_breaks(true);
	sd()->debug(lang, true, true);
	EXPECT_TRUE(names(nullptr, true).empty());
	sd()->set_ignore_error_breaks(false);

	// With a peer that cannot block, the break is passed over silently; the missing connection
	// further down is reported instead.
	peer->blocking = false;
	sd()->debug(lang, true, false);
	EXPECT_TRUE(names(nullptr, true).empty());
	peer->blocking = true;

	peer->connected = false;
	ErrorCapture errors;
	sd()->debug(lang, true, false);
	EXPECT_EQ(errors.last_error(), "Condition \"!is_peer_connected()\" is true.");
	ASSERT_FALSE(errors.errors.empty());
	EXPECT_EQ(errors.errors.back().message, "Script Debugger failed to connect, but being used anyway.");
}

TEST_F(RemoteDebuggerTest, RejectedRequestsEndTheBreak) {
	const struct {
		const char *request;
		Array data;
		const char *error;
	} cases[] = {
		{ "get_stack_frame_vars", Array(), "Condition \"data.size() != 1\" is true." },
		{ "breakpoint", arr({ "a", 1 }), "Condition \"data.size() < 3\" is true." },
		{ "set_skip_breakpoints", Array(), "Condition \"data.is_empty()\" is true." },
		{ "set_ignore_error_breaks", Array(), "Condition \"data.is_empty()\" is true." },
		{ "evaluate", arr({ "1", 0 }), "" }, // no instance at that level
	};
	// No "continue" is queued in these rows: the rejected request itself must end the break, and
	// debug_exit is still sent.
	for (const auto &c : cases) {
		peer->client_send(c.request, 1, c.data);
		ErrorCapture errors;
		sd()->debug(lang, true, false);
		EXPECT_EQ(names(nullptr, true), (std::vector<std::string>{ "debug_enter", "debug_exit" })) << c.request;
		EXPECT_EQ(errors.last_error(), c.error) << c.request;
	}
}

TEST_F(RemoteDebuggerTest, MismatchedVariableListsEndTheBreak) {
	lang->locals = { { "a", 1 } };
	// Two names against one value. The sizes are compared before anything is sent, so the client
	// gets no stack_frame_vars and no part of the list.
	lang->extra_local_names = 1;
	peer->client_send("get_stack_frame_vars", 1, arr({ 0 }));
	ErrorCapture errors;
	sd()->debug(lang, true, false);
	EXPECT_EQ(names(nullptr, true), (std::vector<std::string>{ "debug_enter", "debug_exit" }));
	EXPECT_EQ(errors.last_error(), "Condition \"locals.size() != local_vals.size()\" is true.");
}

TEST_F(RemoteDebuggerTest, UnknownRequestsKeepTheBreakGoing) {
	// A name without a colon that the loop does not know gives a warning; one with a colon goes to
	// the captures and gives an error when none takes it. Neither ends the break, so "continue" is
	// needed.
	peer->client_send("frobnicate", 1, Array());
	peer->client_send("nocap:thing", 1, Array());
	peer->client_send(arr({ "bad envelope" })); // dropped when routed
	peer->client_send("continue", 1, Array());
	ErrorCapture errors;
	sd()->debug(lang, true, false);
	EXPECT_EQ(names(nullptr, true), (std::vector<std::string>{ "debug_enter", "debug_exit" }));
	std::vector<std::string> reported;
	for (const CapturedError &e : errors.errors) {
		reported.push_back(e.error);
	}
	// The envelope report comes first although the bad envelope was sent third: waiting messages
	// are checked and sorted into queues before the first is answered.
	EXPECT_EQ(reported, (std::vector<std::string>{ "Condition \"cmd.size() != 3\" is true. Continuing.", "Unknown message received from debugger: frobnicate.",
								"Condition \"_try_capture(command, data, captured) != OK\" is true. Continuing." }));
	EXPECT_EQ(errors.errors[1].type, ERROR_TYPE_WARNING);
}

TEST_F(RemoteDebuggerTest, BreakOutsideAnyScript) {
	// The client's "break" while no script runs: no language, an empty dump, no variables.
	peer->client_send("break", 1, Array());
	peer->client_send("get_stack_dump", 1, Array());
	peer->client_send("get_stack_frame_vars", 1, arr({ 0 }));
	peer->client_send("evaluate", 1, arr({ "2 + 3", 0 }));
	peer->client_send("continue", 1, Array());
	debugger->poll_events(true);
	std::vector<Array> sent;
	EXPECT_EQ(names(&sent, true), (std::vector<std::string>{ "debug_enter", "stack_dump", "stack_frame_vars", "evaluation_return", "debug_exit" }));
	// No reason text, no stack, and counts of 0 for both dump and variables: with no language
	// there is nothing to list, yet each request still gets its answer.
	EXPECT_EQ(dbg_describe(sent[0][2]), dbg_describe(arr({ true, "", false, 1 })));
	EXPECT_EQ(dbg_describe(sent[1][2]), dbg_describe(arr({ 0 })));
	EXPECT_EQ(dbg_describe(sent[2][2]), dbg_describe(arr({ 0 })));
	DebuggerMarshalls::ScriptStackVariable result;
	ASSERT_TRUE(result.deserialize(sent[3][2]));
	EXPECT_EQ(int64_t(result.value), 5) << "Evaluated without a base object.";
}

TEST_F(RemoteDebuggerTest, NestedBreakLeavesTheOuterIntact) {
	// The "core:" prefix matters: it sends the request to the core capture, which opens a second
	// break, while a plain "break" inside the loop is reported and opens none.
	peer->client_send("core:break", 1, Array()); // a break inside the break
	peer->client_send("continue", 1, Array()); // ends the inner one
	peer->client_send("get_stack_dump", 1, Array()); // still answered by the outer one
	peer->client_send("continue", 1, Array());
	sd()->debug(lang, true, false);
	EXPECT_EQ(names(nullptr, true), (std::vector<std::string>{ "debug_enter", "debug_enter", "debug_exit", "stack_dump", "debug_exit" }));
	// After both, the main thread's messages are handled by the idle poll again.
	peer->client_send("breakpoint", 1, arr({ "res://n.qz", 1, true }));
	debugger->poll_events(false);
	EXPECT_TRUE(sd()->is_breakpoint(1, "res://n.qz"));
}

TEST_F(RemoteDebuggerTest, LargeVariableGoesAsNil) {
	PackedByteArray big;
	// One byte over 1048576. The value is replaced by nil, while the name and the original type
	// still arrive, so the client can tell an omitted value from a true nil.
	big.resize(1048577);
	lang->locals = { { "big", big } };
	peer->client_send("get_stack_frame_vars", 1, arr({ 0 }));
	peer->client_send("continue", 1, Array());
	sd()->debug(lang, true, false);
	std::vector<Array> sent;
	ASSERT_EQ(names(&sent, true), (std::vector<std::string>{ "debug_enter", "stack_frame_vars", "stack_frame_var", "debug_exit" }));
	DebuggerMarshalls::ScriptStackVariable var;
	ASSERT_TRUE(var.deserialize(sent[2][2]));
	EXPECT_EQ(var.name, "big");
	EXPECT_EQ(var.received_type, int(Variant::PACKED_BYTE_ARRAY));
	EXPECT_EQ(var.value.get_type(), Variant::NIL);
}

// Shared between a test and its worker thread. depth can be a plain int because it is written
// before done is set and read after wait_to_finish; done is atomic because the main thread polls
// it while the worker runs.
struct WorkerBreak {
	ScriptDebugger *sd = nullptr;
	StackLanguage *lang = nullptr;
	std::atomic<bool> done{ false };
	int depth = 0;
};

TEST_F(RemoteDebuggerTest, WorkerThreadBreakGetsItsOwnMessages) {
	WorkerBreak ctx;
	ctx.sd = sd();
	ctx.lang = lang;
	Thread worker;
	worker.start([](void *p_ud) {
		WorkerBreak *c = static_cast<WorkerBreak *>(p_ud);
		c->sd->debug(c->lang, true, false);
		c->depth = c->sd->get_depth();
		c->done = true;
	},
			&ctx);
	// Wait for the announcement to learn the worker's id.
	int64_t worker_id = 0;
	std::vector<Array> seen;
	// Waits at most 2000 rounds of a millisecond's sleep. What is taken is kept in seen, because
	// client_take empties the queue and the final check still needs this "debug_enter".
	for (int i = 0; i < 2000 && worker_id == 0; i++) {
		for (const Array &m : peer->client_take()) {
			seen.push_back(m);
			if (String(m[0]) == "debug_enter") {
				worker_id = int64_t(Array(m[2])[3]);
			}
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_NE(worker_id, 0);
	EXPECT_NE(worker_id, 1);
	// The main thread keeps running its frames meanwhile; messages for the worker go to it.
	peer->client_send("breakpoint", 1, arr({ "res://main.qz", 1, true }));
	// The id decides who handles a message: the breakpoint goes to the main thread's poll, the
	// dump and "out" to the worker's loop. "out" ends the break with depth 1.
	peer->client_send("get_stack_dump", worker_id, Array());
	peer->client_send("out", worker_id, Array());
	for (int i = 0; i < 2000 && !ctx.done; i++) {
		debugger->poll_events(true);
		print_line("main frame");
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	worker.wait_to_finish();
	EXPECT_TRUE(ctx.done);
	EXPECT_EQ(ctx.depth, 1);
	EXPECT_TRUE(sd()->is_breakpoint(1, "res://main.qz"));
	for (const Array &m : peer->client_take()) {
		seen.push_back(m);
	}
	std::vector<std::string> worker_messages;
	for (const Array &m : seen) {
		// The worker's loop flushes output too; those carry its id but are not answers.
		if (int64_t(m[1]) == worker_id && String(m[0]) != "output" && String(m[0]) != "error") {
			worker_messages.push_back(dbg_text(m[0]));
		}
	}
	EXPECT_EQ(worker_messages, (std::vector<std::string>{ "debug_enter", "stack_dump", "debug_exit" }));
	// Once out of its break the worker has no queue: a late message for it is dropped.
	peer->client_send("get_stack_dump", worker_id, Array());
	debugger->poll_events(false);
	EXPECT_TRUE(names(nullptr, true).empty());
}

// Mixes eight printing threads, a worker inside a break and the main thread's polls. It checks
// that the break ends and that some output arrives; how the lines are grouped depends on timing,
// so no exact number is expected.
TEST_F(RemoteDebuggerTest, PrintsAndErrorsFromManyThreadsWhileFlushingAndInABreak) {
	WorkerBreak ctx;
	ctx.sd = sd();
	ctx.lang = lang;
	Thread worker;
	worker.start([](void *p_ud) {
		WorkerBreak *c = static_cast<WorkerBreak *>(p_ud);
		c->sd->debug(c->lang, true, false);
		c->done = true;
	},
			&ctx);
	std::atomic<bool> stop{ false };
	std::vector<std::thread> printers;
	for (int t = 0; t < 8; t++) {
		// t is captured by value since the loop changes it; stop is shared by reference and must
		// outlive the threads, which the joins below see to.
		printers.emplace_back([t, &stop]() {
			for (int i = 0; !stop && i < 200; i++) {
				if (i % 4 == 0) {
					ERROR_MSG("thread error " + itos(t));
				} else {
					print_line("thread " + itos(t) + " line " + itos(i));
				}
			}
		});
	}
	int64_t worker_id = 0;
	size_t outputs = 0;
	for (int i = 0; i < 3000 && (worker_id == 0 || !ctx.done); i++) {
		debugger->poll_events(true);
		for (const Array &m : peer->client_take()) {
			if (String(m[0]) == "debug_enter") {
				worker_id = int64_t(Array(m[2])[3]);
				// The worker stays in its break until this answer, so it is sent as soon as the id
				// is known.
				peer->client_send("continue", worker_id, Array());
			}
			outputs += String(m[0]) == "output" ? 1 : 0;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	stop = true;
	for (std::thread &t : printers) {
		t.join();
	}
	worker.wait_to_finish();
	EXPECT_TRUE(ctx.done);
	debugger->poll_events(true);
	for (const Array &m : peer->client_take()) {
		outputs += String(m[0]) == "output" ? 1 : 0;
	}
	EXPECT_GT(outputs, 0u);
}

} // namespace

// ---- The performance profiler, over a stand-in "Performance" singleton.

namespace {

// Offers by name the calls and the one constant that the profiler reads. The values make the
// report predictable: three built-in monitors and two custom ones, the second of which yields text
// and not a number. The modification time stays at 5, so the names are reported once.
class PerformanceStandIn : public Object {
	ZCLASS(PerformanceStandIn, Object);

public:
	uint64_t modification_time = 5;

	Array get_custom_monitor_names() { return arr({ "custom/a", "custom/b" }); }
	Array get_custom_monitor_types() { return arr({ 0, 1 }); }
	uint64_t get_monitor_modification_time() { return modification_time; }
	double get_monitor(int p_monitor) { return p_monitor * 1.5; }
	Variant get_custom_monitor(const StringName &p_name) { return p_name == StringName("custom/a") ? Variant(7) : Variant("not a number"); }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("get_custom_monitor_names", &PerformanceStandIn::get_custom_monitor_names);
		ClassDB::bind_method("get_custom_monitor_types", &PerformanceStandIn::get_custom_monitor_types);
		ClassDB::bind_method("get_monitor_modification_time", &PerformanceStandIn::get_monitor_modification_time);
		ClassDB::bind_method("get_monitor", &PerformanceStandIn::get_monitor);
		ClassDB::bind_method("get_custom_monitor", &PerformanceStandIn::get_custom_monitor);
	}
	bool _get(const StringName &p_name, Variant &r_ret) const {
		// Answers the property read for MONITOR_MAX with 3, so monitors 0 to 2 are asked and give
		// 0.0, 1.5 and 3.0. For other names it returns false and leaves r_ret alone.
		if (p_name == StringName("MONITOR_MAX")) {
			r_ret = 3;
			return true;
		}
		return false;
	}
};

class PerformanceProfilerTest : public ObjectLeakCheckTest {};

TEST_F(PerformanceProfilerTest, ReportsOncePerSecond) {
	ScriptedStdinOS os;
	bool was_ready = printing_ready.exchange(true);
	Engine engine;
	PerformanceStandIn *performance = memnew(PerformanceStandIn);
	Engine::Singleton entry;
	entry.name = "Performance";
	entry.ptr = performance;
	// The singleton must be registered before the debugger is constructed, since the constructor
	// is where the performance profiler is bound if the singleton exists.
	engine.add_singleton(entry);
	Ref<LoopbackPeer> peer;
	peer.instantiate();
	RemoteDebugger *debugger = memnew(RemoteDebugger(peer));
	EXPECT_TRUE(EngineDebugger::is_profiling("performance")) << "Bound and switched on at construction.";

	auto take = [&]() {
		std::vector<Array> out;
		for (const Array &m : peer->client_take()) {
			const String name = m[0];
			if (name.begins_with("performance:")) {
				out.push_back(m);
			}
		}
		return out;
	};
	os.clock_offset_usec += 1500000;
	ErrorCapture errors;
	debugger->iteration(16000, 1000, 1000, 0.016);
	std::vector<Array> sent = take();
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(String(sent[0][0]), "performance:profile_names");
	EXPECT_EQ(dbg_describe(sent[0][2]), dbg_describe(arr({ arr({ "custom/a", "custom/b" }), arr({ 0, 1 }) })));
	EXPECT_EQ(String(sent[1][0]), "performance:profile_frame");
	// Built-in monitors come first, then the custom ones in the order of the names sent before.
	// The text of custom/b is replaced by nil and not left out, so positions still match the
	// names.
	EXPECT_EQ(dbg_describe(sent[1][2]), dbg_describe(arr({ 0.0, 1.5, 3.0, 7, Variant() })));
	ASSERT_FALSE(errors.errors.empty());
	EXPECT_EQ(errors.errors.back().error, "Value of custom monitor 'custom/b' is not a number.");

	debugger->iteration(16000, 1000, 1000, 0.016);
	EXPECT_TRUE(take().empty()) << "At most one report a second.";
	os.clock_offset_usec += 1500000;
	debugger->iteration(16000, 1000, 1000, 0.016);
	sent = take();
	ASSERT_EQ(sent.size(), 1u) << "Names again only when the monitors changed.";
	EXPECT_EQ(String(sent[0][0]), "performance:profile_frame");

	peer->client_send("profiler:performance", 1, arr({ false }));
	// No separate poll is made: iteration itself handles the client's message. The clock moves
	// afterwards, so silence in the last round is due to the switch and not to the one-second
	// spacing.
	debugger->iteration(16000, 1000, 1000, 0.016);
	os.clock_offset_usec += 1500000;
	debugger->iteration(16000, 1000, 1000, 0.016);
	EXPECT_TRUE(take().empty()) << "Switched off by the client.";

	// The debugger goes first, while peer, singleton and engine still exist; the singleton is
	// taken out of the engine before its object is deleted.
	EngineDebugger::deinitialize();
	peer.unref();
	engine.remove_singleton("Performance");
	memdelete(performance);
	printing_ready = was_ready;
}

} // namespace
