// EngineDebugger: the three registries and their reports, start-up from a debugger URI with its
// breakpoint list, the shutdown that switches profilers off and empties the registries, the
// per-frame iteration and the line poll's rhythm.

#include "core/debugger/engine_debugger.h"
#include "core/debugger/local_debugger.h"
#include "core/debugger/remote_debugger.h"
#include "core/debugger/script_debugger.h"

#include "tests/core/debugger/debugger_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the static registries for profilers, message captures and URI schemes, together with
// the debugger object that initialize() creates from a URI. The rec_ callbacks and the two peer
// factories append a line of text to this shared list, so a test can compare the exact order of
// calls as a whole. CountingDebugger stands in where only polling and dispatch matter. Because the
// registries outlive a single test, the fixture clears the list before each test and calls
// deinitialize() after it.
std::vector<std::string> calls;

// The data pointer is a C string used as a label, which tells apart several profilers sharing
// these callbacks. An enable with one option is logged as "a on 1".
void rec_toggle(void *p_data, bool p_enable, const Array &p_opts) {
	calls.push_back(std::string(static_cast<const char *>(p_data)) + (p_enable ? " on " : " off ") + std::to_string(p_opts.size()));
}
void rec_add(void *p_data, const Array &p_arr) {
	calls.push_back(std::string(static_cast<const char *>(p_data)) + " add " + std::to_string(p_arr.size()));
}
// std::to_string prints six decimals, so 0.25 is logged as 0.250000 and the expected strings must
// be written that way.
void rec_tick(void *p_data, double p_a, double p_b, double p_c, double p_d) {
	calls.push_back(std::string(static_cast<const char *>(p_data)) + " tick " + std::to_string(p_a) + " " + std::to_string(p_b) + " " + std::to_string(p_c) + " " + std::to_string(p_d));
}
// Covers three outcomes by message name: "mine" is captured, "fail" returns an error uncaptured,
// and anything else returns OK uncaptured.
Error rec_capture(void *p_data, const String &p_msg, const Array &p_args, bool &r_captured) {
	calls.push_back(std::string(static_cast<const char *>(p_data)) + " capture " + dbg_text(p_msg) + " " + std::to_string(p_args.size()));
	r_captured = p_msg == "mine";
	return p_msg == "fail" ? ERR_INVALID_DATA : OK;
}

// A front end that counts its polls.
class CountingDebugger : public EngineDebugger {
public:
	std::vector<bool> polls;
	void poll_events(bool p_is_idle) override { polls.push_back(p_is_idle); }
	void send_message(const String &, const Array &) override {}
	void send_error(const String &, const String &, int, const String &, const String &, bool, ErrorType) override {}
	void debug(bool, bool) override {}
};

Ref<LoopbackPeer> last_peer;
// The global keeps its own reference to the peer handed out, so a test can read what the debugger
// sent through it. Each call instantiates a fresh peer in its place.
Ref<RemoteDebuggerPeer> make_loopback(const String &p_uri) {
	calls.push_back("create " + dbg_text(p_uri));
	last_peer.instantiate();
	return last_peer;
}
// Plays a handler that cannot connect: the null reference has to leave the engine without an
// active debugger.
Ref<RemoteDebuggerPeer> make_nothing(const String &p_uri) {
	calls.push_back("refuse " + dbg_text(p_uri));
	return Ref<RemoteDebuggerPeer>();
}

class EngineDebuggerTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		calls.clear();
	}
	// The order matters: the debugger goes first, then the test's own peer reference, and only
	// then does the base class run its check, which would otherwise still find the peer alive.
	void TearDown() override {
		EngineDebugger::deinitialize();
		last_peer.unref();
		ObjectLeakCheckTest::TearDown();
	}
};

// The const_cast only satisfies the void pointer type, as the callbacks just read the label. Names
// are kept by pointer, so pass string literals. Without p_with_toggle the toggle callback is null.
EngineDebugger::Profiler profiler(const char *p_name, bool p_with_toggle = true) {
	EngineDebugger::Profiler p;
	p.toggle = p_with_toggle ? rec_toggle : nullptr;
	p.add = rec_add;
	p.tick = rec_tick;
	p.data = const_cast<char *>(p_name);
	return p;
}

TEST_F(EngineDebuggerTest, RegistryReports) {
	ErrorCapture errors;
	EngineDebugger::register_profiler("p", profiler("first"));
	// The same key with another label, so the last check of this test can tell which registration
	// survived.
	EngineDebugger::register_profiler("p", profiler("second"));
	EngineDebugger::unregister_profiler("nope");
	EngineDebugger::Capture capture;
	capture.capture = rec_capture;
	capture.data = const_cast<char *>("c");
	EngineDebugger::register_message_capture("c", capture);
	EngineDebugger::register_message_capture("c", capture);
	EngineDebugger::unregister_message_capture("nope");
	EngineDebugger::register_uri_handler("x://", make_nothing);
	EngineDebugger::register_uri_handler("x://", make_loopback);
	EngineDebugger::profiler_add_frame_data("nope", Array());
	CountingDebugger debugger;
	debugger.profiler_enable("nope", true, Array());
	// Starts as true so that the check below proves the failed lookup reset it.
	bool captured = true;
	EXPECT_EQ(debugger.capture_parse("nope", "m", Array(), captured), ERR_UNCONFIGURED);
	EXPECT_FALSE(captured);

	// Listed in the order of the calls above. Only the last text names a return value, because
	// capture_parse() returns an Error.
	const std::vector<std::pair<std::string, std::string>> expected = {
		{ "Condition \"profilers.has(p_name)\" is true.", "Profiler already registered: 'p'." },
		{ "Condition \"!profilers.has(p_name)\" is true.", "Profiler not registered: 'nope'." },
		{ "Condition \"captures.has(p_name)\" is true.", "Capture already registered: 'c'." },
		{ "Condition \"!captures.has(p_name)\" is true.", "Capture not registered: 'nope'." },
		{ "Condition \"protocols.has(p_protocol)\" is true.", "Protocol handler already registered: 'x://'." },
		{ "Condition \"!profilers.has(p_name)\" is true.", "Can't add frame data, no profiler: 'nope'." },
		{ "Condition \"!profilers.has(p_name)\" is true.", "Can't change profiler state, no profiler: 'nope'." },
		{ "Condition \"!captures.has(p_name)\" is true. Returning: ERR_UNCONFIGURED", "Capture not registered: 'nope'." },
	};
	// Stops the test on a wrong count, since the loop indexes both lists together.
	ASSERT_EQ(errors.errors.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(errors.errors[i].error, expected[i].first) << i;
		EXPECT_EQ(errors.errors[i].message, expected[i].second) << i;
	}
	// The first registrations stayed.
	EngineDebugger::profiler_add_frame_data("p", Array());
	EXPECT_EQ(calls, (std::vector<std::string>{ "first add 0" }));
}

TEST_F(EngineDebuggerTest, ProfilersToggleTickAndAdd) {
	EngineDebugger::register_profiler("a", profiler("a"));
	EngineDebugger::register_profiler("b", profiler("b", false));
	CountingDebugger debugger;
	Array opts;
	opts.push_back(1);
	debugger.profiler_enable("a", true, opts);
	// This profiler has no toggle, so enabling it logs nothing, yet it is ticked from now on.
	debugger.profiler_enable("b", true, Array());
	EXPECT_TRUE(EngineDebugger::is_profiling("b")) << "A profiler without toggle still changes state.";
	// The first three times are given in microseconds and reach the callbacks as seconds, 16000
	// becoming 0.016. The fourth is passed on as it is.
	debugger.iteration(16000, 2000, 500, 0.25);
	EngineDebugger::profiler_add_frame_data("a", opts);
	debugger.profiler_enable("a", false, Array());
	EngineDebugger::profiler_add_frame_data("a", opts); // inactive: data still arrives
	// Only "b" is ticked now, because "a" was disabled above.
	debugger.iteration(1, 1, 1, 1.0);
	debugger.profiler_enable("a", true, Array());
	EngineDebugger::unregister_profiler("a"); // active: switched off once first
	EXPECT_EQ(calls, (std::vector<std::string>{
							 "a on 1",
							 "a tick 0.016000 0.002000 0.000500 0.250000",
							 "b tick 0.016000 0.002000 0.000500 0.250000",
							 "a add 1",
							 "a off 0",
							 "a add 1",
							 "b tick 0.000001 0.000001 0.000001 1.000000",
							 "a on 0",
							 "a off 0",
					 }));
	EXPECT_EQ(debugger.polls, (std::vector<bool>{ true, true })) << "Each iteration polls as idle.";
}

TEST_F(EngineDebuggerTest, CaptureParseDispatches) {
	EngineDebugger::Capture capture;
	capture.capture = rec_capture;
	capture.data = const_cast<char *>("cap");
	EngineDebugger::register_message_capture("cap", capture);
	EXPECT_TRUE(EngineDebugger::has_capture("cap"));
	CountingDebugger debugger;
	const struct {
		const char *msg;
		Error result;
		bool captured;
	} cases[] = { { "mine", OK, true }, { "other", OK, false }, { "fail", ERR_INVALID_DATA, false } };
	for (const auto &c : cases) {
		// Starts as the opposite of the expected value, so a call that leaves the flag untouched
		// fails the check.
		bool captured = !c.captured;
		EXPECT_EQ(debugger.capture_parse("cap", c.msg, Array(), captured), c.result) << c.msg;
		EXPECT_EQ(captured, c.captured) << c.msg;
	}
	EngineDebugger::unregister_message_capture("cap");
	EXPECT_FALSE(EngineDebugger::has_capture("cap"));
}

TEST_F(EngineDebuggerTest, LinePollPollsFirstThenEvery2048th) {
	CountingDebugger debugger;
	// 4097 calls poll at the 1st, 2049th and 4097th, which makes three entries. Each is false
	// because a line poll is not idle.
	for (int i = 0; i < 2048 * 2 + 1; i++) {
		debugger.line_poll();
	}
	EXPECT_EQ(debugger.polls, (std::vector<bool>{ false, false, false }));
}

TEST_F(EngineDebuggerTest, InitializeFromUri) {
	const struct {
		const char *uri;
		bool active;
		const char *error; // the failed check reported, or ""
		const char *message;
	} cases[] = {
		{ "", false, "", "" },
		{ "nothing", false, "", "" },
		{ "local://x", false, "Parameter \"create_fn\" is null.", "Invalid protocol: local://." },
		{ "loop://host:1", true, "", "" },
		{ "refuse://a://b", false, "", "" },
	};
	for (const auto &c : cases) {
		calls.clear();
		// Registered anew for each row, because deinitialize() at the end of the loop body empties
		// the schemes.
		EngineDebugger::register_uri_handler("loop://", make_loopback);
		EngineDebugger::register_uri_handler("refuse://", make_nothing);
		Vector<String> breakpoints;
		breakpoints.push_back("res://a.qz:12");
		{
			ErrorCapture errors;
			// The two flags are skip breakpoints and ignore error breaks, in that order; the next
			// test passes them the other way round.
			EngineDebugger::initialize(c.uri, true, false, breakpoints, nullptr);
			EXPECT_EQ(EngineDebugger::is_active(), c.active) << c.uri;
			EXPECT_EQ(errors.last_error(), c.error) << c.uri;
			// back() on an empty vector is undefined, and several rows expect no report.
			if (!errors.errors.empty()) {
				EXPECT_EQ(errors.errors.back().message, c.message) << c.uri;
			}
		}
		if (std::string(c.uri) == "loop://host:1") {
			EXPECT_EQ(calls, (std::vector<std::string>{ "create loop://host:1" }));
			EXPECT_NE(dynamic_cast<RemoteDebugger *>(EngineDebugger::get_singleton()), nullptr);
			const std::vector<Array> sent = last_peer->client_take();
			ASSERT_EQ(sent.size(), 1u);
			EXPECT_EQ(String(sent[0][0]), "set_pid");
			// A message is name, thread and data, so index 2 holds the data array, here with one
			// entry.
			EXPECT_EQ(Array(sent[0][2]).size(), 1);
			EXPECT_TRUE(EngineDebugger::get_script_debugger()->is_skipping_breakpoints());
			EXPECT_TRUE(EngineDebugger::get_script_debugger()->is_breakpoint(12, "res://a.qz"));
		}
		if (std::string(c.uri) == "refuse://a://b") {
			EXPECT_EQ(calls, (std::vector<std::string>{ "refuse refuse://a://b" })) << "The whole URI goes to the handler.";
		}
		EXPECT_TRUE(EngineDebugger::has_capture("core") == c.active);
		EngineDebugger::deinitialize();
		EXPECT_FALSE(EngineDebugger::is_active());
		EXPECT_FALSE(EngineDebugger::has_capture("core"));
	}
}

TEST_F(EngineDebuggerTest, LocalUriAndBreakpointList) {
	Vector<String> breakpoints;
	breakpoints.push_back("res://a.qz:12");
	breakpoints.push_back("a:b:7");
	// Reported and skipped. The entry after it must still be read, which shows that one bad item
	// does not end the list.
	breakpoints.push_back("nocolon");
	breakpoints.push_back("res://c.qz:x9");
	ErrorCapture errors;
	EngineDebugger::initialize("local://", false, true, breakpoints, nullptr);
	ASSERT_TRUE(EngineDebugger::is_active());
	EXPECT_NE(dynamic_cast<LocalDebugger *>(EngineDebugger::get_singleton()), nullptr);
	ScriptDebugger *sd = EngineDebugger::get_script_debugger();
	EXPECT_TRUE(sd->is_breakpoint(12, "res://a.qz"));
	EXPECT_TRUE(sd->is_breakpoint(7, "a:b"));
	EXPECT_TRUE(sd->is_breakpoint(9, "res://c.qz")) << "The lenient integer conversion skips non-digits.";
	EXPECT_TRUE(sd->is_ignoring_error_breaks());
	EXPECT_FALSE(sd->is_skipping_breakpoints());
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"sp == -1\" is true. Continuing.");
	EXPECT_EQ(errors.errors[0].message, "Invalid breakpoint: 'nocolon', expected file:line format.");
	EXPECT_TRUE(EngineDebugger::has_profiler("scripts"));
}

TEST_F(EngineDebuggerTest, DeinitializeSwitchesOffPollsAndEmpties) {
	EngineDebugger::register_profiler("a", profiler("a"));
	EngineDebugger::register_profiler("b", profiler("b"));
	// The test never deletes this debugger; it is left to deinitialize(), after which the
	// singleton must read as null.
	CountingDebugger *debugger = memnew(CountingDebugger);
	debugger->profiler_enable("b", true, Array());
	// Drops the "b on 0" entry so that only calls made during shutdown are compared.
	calls.clear();
	EngineDebugger::initialize("", false, false, Vector<String>(), nullptr); // registers "tcp://"
	{
		ErrorCapture errors;
		// A duplicate registration serves as the probe: one report means the scheme was already
		// taken, and none, as further down, means it is free.
		EngineDebugger::register_uri_handler("tcp://", make_nothing);
		EXPECT_EQ(errors.errors.size(), 1u) << "\"tcp://\" is registered by initialize.";
	}
	EngineDebugger::deinitialize();
	// "a" was never enabled, so shutdown sends it no off call.
	EXPECT_EQ(calls, (std::vector<std::string>{ "b off 0" }));
	EXPECT_EQ(EngineDebugger::get_singleton(), nullptr);
	EXPECT_FALSE(EngineDebugger::has_profiler("a"));
	{
		ErrorCapture errors;
		EngineDebugger::register_uri_handler("tcp://", make_nothing);
		EXPECT_TRUE(errors.errors.empty()) << "The schemes were emptied too.";
	}
	// Without a debugger the registries are still emptied.
	EngineDebugger::register_profiler("a", profiler("a"));
	EngineDebugger::deinitialize();
	EXPECT_FALSE(EngineDebugger::has_profiler("a"));
}

} // namespace
