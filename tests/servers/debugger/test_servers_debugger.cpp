// The servers debugger under an active engine debugger that records what it sends: the "servers"
// profiler's frames and totals with server and script functions, the "visual" profiler, and the
// "servers:" requests (memory report, forced draw, foreground). The messages are also written in
// the wire format and read back by an independent Python reader (tools/servers_debugger_check.py).

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/debugger/engine_debugger.h"
#include "core/io/marshalls.h"
#include "platform/linux/os_linux.h"
#include "servers/debugger/servers_debugger.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The tests run ServersDebugger between replaceable ends: a debugger that keeps what it is sent, a
// script language with preset records, a clock moved by hand and a rendering server that records
// calls. Data goes in through a profiler or a request, tick() ends a frame, and the answers are
// read back from the kept messages, mostly as text. ServersDebugger reads its settings in
// initialize(), so a test that changes them takes it down first. Each test that does so brings it
// up again before TearDown.
std::string debugger_text(const Variant &p_value) {
	return std::string(p_value.stringify().utf8().get_data());
}

// An engine debugger that keeps every message it is asked to send.
class MessageRecordingDebugger : public EngineDebugger {
public:
	struct Message {
		String name;
		Array data;
	};
	std::vector<Message> messages;

	// The deep copy freezes the data as it was when sent, so a sender that reuses or clears its
	// arrays can't change what a test reads later.
	void send_message(const String &p_msg, const Array &p_data) override { messages.push_back({ p_msg, p_data.duplicate(true) }); }
	void send_error(const String &, const String &, int, const String &, const String &, bool, ErrorType) override {}
	void debug(bool, bool) override {}

	std::vector<std::string> names() const {
		std::vector<std::string> out;
		for (const Message &m : messages) {
			out.push_back(std::string(m.name.utf8().get_data()));
		}
		return out;
	}
	// Searches from the newest message backwards and gives nullptr if none has the name. The
	// pointer goes into the messages vector, so it must not be used after another message is sent
	// or the vector is cleared.
	const Message *last(const char *p_name) const {
		for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
			if (it->name == p_name) {
				return &*it;
			}
		}
		return nullptr;
	}
};

// A script language whose profiling answers with the records a test sets.
class ProfiledLanguage : public StubScriptLanguage {
public:
	// Reading does not use these up: the same records are reported on every tick until a test
	// replaces them.
	std::vector<ProfilingInfo> frame_records;
	std::vector<ProfilingInfo> accumulated_records;
	int starts = 0;
	int stops = 0;
	// Keeps one entry per call rather than the latest value, so a test can also see that no call
	// was made.
	std::vector<bool> native_calls;

	String get_name() const override { return "Profiled"; }
	void profiling_start() override { starts++; }
	void profiling_stop() override { stops++; }
	void profiling_set_save_native_calls(bool p_enable) override { native_calls.push_back(p_enable); }
	int profiling_get_frame_data(ProfilingInfo *p_info, int p_max) override { return copy(frame_records, p_info, p_max); }
	int profiling_get_accumulated_data(ProfilingInfo *p_info, int p_max) override { return copy(accumulated_records, p_info, p_max); }

	// The times are in microseconds and come in the order total, self, internal. The frame message
	// puts self before total, so the two orders must not be mixed up.
	static ProfilingInfo record(const char *p_signature, uint64_t p_calls, uint64_t p_total, uint64_t p_self, uint64_t p_internal) {
		ProfilingInfo info;
		info.signature = p_signature;
		info.call_count = p_calls;
		info.total_time = p_total;
		info.self_time = p_self;
		info.internal_time = p_internal;
		return info;
	}

private:
	static int copy(const std::vector<ProfilingInfo> &p_from, ProfilingInfo *p_to, int p_max) {
		int n = 0;
		for (const ProfilingInfo &info : p_from) {
			// The check comes before the write, so at most p_max records are copied, and with a
			// p_max of 0 the target is never touched.
			if (n == p_max) {
				break;
			}
			p_to[n++] = info;
		}
		return n;
	}
};

// The platform OS with a clock a test can move forward.
class SteppedClockOS : public OS_Linux {
public:
	// In microseconds, starting at one second. Time stands still unless a test adds to it, which
	// makes elapsed times exact.
	uint64_t now = 1000000;
	uint64_t get_ticks_usec() const override { return now; }
	String get_processor_name() const override { return "Test Processor"; }
};

class ServersDebuggerTest : public ObjectLeakCheckTest {
protected:
	SteppedClockOS *os = nullptr;
	Engine *engine = nullptr;
	MessageRecordingDebugger *debugger = nullptr;
	RecordingRenderingServer *rs = nullptr;
	ProfiledLanguage *language = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<RenderingServer>();
	}
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = new SteppedClockOS;
		engine = memnew(Engine);
		debugger = memnew(MessageRecordingDebugger);
		rs = memnew(RecordingRenderingServer);
		language = memnew(ProfiledLanguage);
		ScriptServer::register_language(language);
		// Comes after the debugger, the rendering server and the language, which the profilers and
		// requests work with. TearDown goes the other way and takes ServersDebugger down first.
		ServersDebugger::initialize();
		// A failure here skips the test body, but TearDown still runs.
		ASSERT_NE(ServersDebugger::get_singleton(), nullptr);
	}
	void TearDown() override {
		ServersDebugger::deinitialize();
		ScriptServer::unregister_language(language);
		memdelete(language);
		memdelete(rs);
		memdelete(debugger);
		memdelete(engine);
		delete os;
		ObjectLeakCheckTest::TearDown();
	}

	// The first three values are microseconds and show up in the frame message as seconds, 16000
	// as 0.016. The last is in seconds already and is passed on unchanged.
	void tick() { debugger->iteration(16000, 10000, 4000, 1.0 / 60.0); }
	Error request(const char *p_command, bool &r_captured) {
		// Reset on each request, so a true left from an earlier command can't be taken for an
		// answer to this one.
		r_captured = false;
		return debugger->capture_parse("servers", p_command, Array(), r_captured);
	}
	static Array array_of(std::initializer_list<Variant> p_values) {
		Array out;
		for (const Variant &v : p_values) {
			out.push_back(v);
		}
		return out;
	}
};

TEST_F(ServersDebuggerTest, ItRegistersTwoProfilersAndACaptureWhileItExists) {
	EXPECT_TRUE(EngineDebugger::has_profiler("servers"));
	EXPECT_TRUE(EngineDebugger::has_profiler("visual"));
	EXPECT_TRUE(EngineDebugger::has_capture("servers"));
	ServersDebugger::deinitialize();
	EXPECT_EQ(ServersDebugger::get_singleton(), nullptr);
	EXPECT_FALSE(EngineDebugger::has_profiler("servers"));
	EXPECT_FALSE(EngineDebugger::has_profiler("visual"));
	EXPECT_FALSE(EngineDebugger::has_capture("servers"));
	// TearDown expects a ServersDebugger to take down, so the test restores it.
	ServersDebugger::initialize();
}

TEST_F(ServersDebuggerTest, ServerFunctionsArePairedAndClearedEachFrame) {
	debugger->profiler_enable("servers", true, Array());
	// A trailing name without its time is ignored; a second array for the server appends.
	EngineDebugger::profiler_add_frame_data("servers", array_of({ "physics_2d", "step", 0.5, "sync", 0.25, "dangling" }));
	EngineDebugger::profiler_add_frame_data("servers", array_of({ "physics_2d", "flush", 0.125 }));
	tick();
	const MessageRecordingDebugger::Message *frame = debugger->last("servers:profile_frame");
	ASSERT_NE(frame, nullptr);
	// After the times come the script time and the number of servers, 1. The 6 counts values, not
	// functions: three functions with a name and a time each. The closing 0 is the count of script
	// values.
	EXPECT_EQ(debugger_text(frame->data), "[0, 0.016, 0.01, 0.004, 0.01666666666667, 0.0, 1, &\"physics_2d\", 6, &\"step\", 0.5, &\"sync\", 0.25, &\"flush\", 0.125, 0]");
	// The entry stays, without functions, in the next frame.
	tick();
	EXPECT_EQ(debugger_text(debugger->last("servers:profile_frame")->data), "[0, 0.016, 0.01, 0.004, 0.01666666666667, 0.0, 1, &\"physics_2d\", 0, 0]");
}

TEST_F(ServersDebuggerTest, FrameDataWithoutAServerNameIsRefused) {
	debugger->profiler_enable("servers", true, Array());
	{
		ErrorCapture capture;
		EngineDebugger::profiler_add_frame_data("servers", Array());
		ASSERT_EQ(capture.errors.size(), 1u);
	}
	tick();
	// The refused array leaves no entry behind: both the server count and the script value count
	// are 0.
	EXPECT_EQ(debugger_text(debugger->last("servers:profile_frame")->data), "[0, 0.016, 0.01, 0.004, 0.01666666666667, 0.0, 0, 0]");
}

TEST_F(ServersDebuggerTest, TheHeaviestScriptFunctionsAreSentAfterTheirSignatures) {
	// The lighter record is listed first on purpose, so the order of the messages shows that the
	// profiler sorts.
	language->frame_records = { ProfiledLanguage::record("res://a.qz::light", 3, 5, 2, 1), ProfiledLanguage::record("res://b.qz::heavy", 7, 9, 4, 3) };
	debugger->profiler_enable("servers", true, Array());
	EXPECT_EQ(language->starts, 1);
	tick();
	// Both signatures go out before the frame that refers to them, the heavier first.
	EXPECT_EQ(debugger->names(), (std::vector<std::string>{ "servers:function_signature", "servers:function_signature", "servers:profile_frame" }));
	// Ids are given out in the order of announcement, so the heavier function gets 0 although the
	// language reported it second.
	EXPECT_EQ(debugger_text(debugger->messages[0].data), "[&\"res://b.qz::heavy\", 0]");
	EXPECT_EQ(debugger_text(debugger->messages[1].data), "[&\"res://a.qz::light\", 1]");
	// script_time: 6 microseconds of self time; then 5 values per function, times in seconds.
	EXPECT_EQ(debugger_text(debugger->messages[2].data), "[0, 0.016, 0.01, 0.004, 0.01666666666667, 0.000006, 0, 10, 0, 7, 0.000004, 0.000009, 0.000003, 1, 3, 0.000002, 0.000005, 0.000001]");
	// A later frame with the same functions announces nothing new.
	debugger->messages.clear();
	tick();
	EXPECT_EQ(debugger->names(), (std::vector<std::string>{ "servers:profile_frame" }));

	// Switched off: the total with the accumulated data and no servers; ids restart when on again.
	language->accumulated_records = { ProfiledLanguage::record("res://c.qz::total", 1, 100, 50, 0) };
	debugger->messages.clear();
	debugger->profiler_enable("servers", false, Array());
	EXPECT_EQ(debugger->names(), (std::vector<std::string>{ "servers:function_signature", "servers:profile_total" }));
	// Ids 0 and 1 are taken within this run, so the function first seen in the total gets 2.
	EXPECT_EQ(debugger_text(debugger->messages[0].data), "[&\"res://c.qz::total\", 2]");
	EXPECT_EQ(language->stops, 1);
	debugger->messages.clear();
	debugger->profiler_enable("servers", true, Array());
	tick();
	// Functions already announced in the last run are announced again, because switching on
	// forgets the old ids.
	EXPECT_EQ(debugger_text(debugger->messages[0].data), "[&\"res://b.qz::heavy\", 0]");
}

TEST_F(ServersDebuggerTest, TheOptionsLimitTheFunctionsAndSwitchNativeCalls) {
	language->frame_records = { ProfiledLanguage::record("f5", 1, 5, 5, 0), ProfiledLanguage::record("f9", 1, 9, 7, 0) };
	struct Case {
		Array options;
		int functions;
		const char *script_time;
	};
	// The first option caps the number of functions and the second switches native calls. A cap of
	// 1 keeps f9 with 7 microseconds of self time, a cap of 3 takes both for 7 + 5 = 12, and 0 or
	// a negative cap takes none.
	const Case cases[] = {
		{ array_of({ 1 }), 1, "0.000007" }, // Only the heaviest; its self time alone.
		{ array_of({ 0 }), 0, "0.0" },
		{ array_of({ -5 }), 0, "0.0" },
		{ array_of({ 3, true }), 2, "0.000012" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(debugger_text(c.options));
		debugger->profiler_enable("servers", true, c.options);
		debugger->messages.clear();
		tick();
		const Array data = debugger->last("servers:profile_frame")->data;
		EXPECT_EQ(debugger_text(data[5]), c.script_time);
		EXPECT_EQ(data[7].operator int64_t(), 5 * c.functions);
		// Options arrive with the enable call, so each case ends switched off and the next starts
		// a new run.
		debugger->profiler_enable("servers", false, Array());
	}
	// Only the last case passes the second option. The others make no call at all, not even one
	// with false.
	EXPECT_EQ(language->native_calls, std::vector<bool>{ true });
}

TEST_F(ServersDebuggerTest, TheFunctionBufferHasTheSettingsLength) {
	EXPECT_EQ(ServersDebugger::get_singleton()->get_servers_profiler()->get_scripts_profiler()->get_buffer_size(), 16384);
	// The buffer length is read during initialize(), so a changed setting counts only after the
	// debugger is taken down and set up again.
	ServersDebugger::deinitialize();
	ProjectSettings *settings = memnew(ProjectSettings);
	settings->set_setting("debug/settings/profiler/max_functions", 128);
	ServersDebugger::initialize();
	EXPECT_EQ(ServersDebugger::get_singleton()->get_servers_profiler()->get_scripts_profiler()->get_buffer_size(), 128);
	ServersDebugger::deinitialize();

	// A negative length is refused by the buffer itself: no script function is ever reported.
	settings->set_setting("debug/settings/profiler/max_functions", -1);
	{
		ErrorCapture capture;
		ServersDebugger::initialize();
		EXPECT_FALSE(capture.errors.empty());
	}
	EXPECT_EQ(ServersDebugger::get_singleton()->get_servers_profiler()->get_scripts_profiler()->get_buffer_size(), 0);
	language->frame_records = { ProfiledLanguage::record("f", 1, 5, 5, 0) };
	debugger->profiler_enable("servers", true, Array());
	tick();
	const Array frame = debugger->last("servers:profile_frame")->data;
	// The last element is the count of script values only when no function follows it, as here.
	// The language does have a record, but a buffer of length 0 leaves no room for it.
	EXPECT_EQ(frame[frame.size() - 1].operator int64_t(), 0);
	EXPECT_EQ(debugger->last("servers:function_signature"), nullptr);
	ServersDebugger::deinitialize();
	memdelete(settings);
	// Set up once more after the settings object is deleted, so TearDown finds a debugger that was
	// made without it.
	ServersDebugger::initialize();
}

TEST_F(ServersDebuggerTest, AForegroundRequestWithholdsOneFrame) {
	debugger->profiler_enable("servers", true, Array());
	bool captured = false;
	EXPECT_EQ(request("foreground", captured), OK);
	EXPECT_TRUE(captured);
	debugger->messages.clear();
	tick();
	EXPECT_EQ(debugger->last("servers:profile_frame"), nullptr);
	tick();
	// The request is used up by a single frame; the second tick reports as usual.
	EXPECT_NE(debugger->last("servers:profile_frame"), nullptr);

	// Switching off right after a foreground request still sends the total.
	request("foreground", captured);
	debugger->messages.clear();
	debugger->profiler_enable("servers", false, Array());
	// The request holds back frames only, and the total goes out in spite of it.
	EXPECT_NE(debugger->last("servers:profile_total"), nullptr);
}

TEST_F(ServersDebuggerTest, ForcedDrawsUseTheTimeSinceThePreviousOne) {
	bool captured = false;
	rs->replies["has_changed"] = true;
	EXPECT_EQ(request("draw", captured), OK);
	EXPECT_TRUE(captured);
	// The second argument is the time step in seconds. The first draw has no earlier one to
	// measure from, so it is 0.
	EXPECT_EQ(debugger_text(rs->last_call_of("draw")->args), "[true, 0.0]");
	os->now += 2000000;
	request("draw", captured);
	// The clock moved 2000000 microseconds, so the step is 2.0 seconds.
	EXPECT_EQ(debugger_text(rs->last_call_of("draw")->args), "[true, 2.0]");
	EXPECT_EQ(rs->count_calls("sync"), 2);

	// Nothing changed: no draw, but the answer still goes out.
	rs->replies["has_changed"] = false;
	rs->calls.clear();
	debugger->messages.clear();
	request("draw", captured);
	// The sync happens before it is known whether anything changed, so it is made even when the
	// draw is left out.
	EXPECT_EQ(rs->count_calls("sync"), 1);
	EXPECT_EQ(rs->count_calls("draw"), 0);
	EXPECT_EQ(debugger->names(), std::vector<std::string>{ "servers:drawn" });
	EXPECT_TRUE(debugger->messages[0].data.is_empty());

	// After a foreground request the next draw starts from 0 again.
	rs->replies["has_changed"] = true;
	request("foreground", captured);
	os->now += 5000000;
	request("draw", captured);
	// Without the foreground request the step would be 5.0, the time the clock has moved since the
	// last draw.
	EXPECT_EQ(debugger_text(rs->last_call_of("draw")->args), "[true, 0.0]");

	// Another command is not taken.
	EXPECT_EQ(request("unknown", captured), OK);
	// An unknown command is no error: the result is OK and only the flag says that nobody took it.
	EXPECT_FALSE(captured);
}

TEST_F(ServersDebuggerTest, TheMemoryReportListsTheLargestFirst) {
	RenderingServerTypes::TextureInfo small;
	small.texture = RID::from_uint64(5);
	small.width = 16;
	small.height = 16;
	small.format = Image::FORMAT_RGBA8;
	small.bytes = 1024;
	small.path = "res://small.png";
	RenderingServerTypes::TextureInfo volume;
	volume.texture = RID::from_uint64(9);
	volume.width = 8;
	volume.height = 8;
	volume.depth = 16;
	volume.format = Image::FORMAT_RGBA8;
	volume.bytes = 4096;
	volume.type = RSE::TEXTURE_TYPE_3D;
	rs->texture_usage.push_back(small);
	rs->texture_usage.push_back(volume);
	RenderingServerTypes::MeshInfo mesh;
	mesh.mesh = RID::from_uint64(3);
	mesh.path = "res://rock.mesh";
	mesh.vertex_buffer_size = 3000;
	// The two buffers add up to 3000 + 1096 = 4096 bytes, the same as the volume texture, so the
	// report also shows how a tie comes out: the mesh stands first.
	mesh.index_buffer_size = 1096;
	mesh.vertex_count = 250;
	RenderingServerTypes::MeshInfo empty; // No buffers and no path: left out.
	empty.mesh = RID::from_uint64(4);
	rs->mesh_usage.push_back(mesh);
	rs->mesh_usage.push_back(empty);

	bool captured = false;
	EXPECT_EQ(request("memory", captured), OK);
	const MessageRecordingDebugger::Message *report = debugger->last("servers:memory_usage");
	ASSERT_NE(report, nullptr);
	// The 12 counts values: three resources with path, format, type and bytes each. The depth is
	// part of the size text for the 3D texture alone, and the small texture comes last although it
	// was added first.
	EXPECT_EQ(debugger_text(report->data), "[12, \"res://rock.mesh\", \"250 Vertices\", \"Mesh\", 4096, \"\", \"8x8x16 RGBA8\", \"Texture3D\", 4096, \"res://small.png\", \"16x16 RGBA8\", \"Texture2D\", 1024]");
}

TEST_F(ServersDebuggerTest, TheVisualProfilerSendsHardwareAndFramesWithAreas) {
	debugger->profiler_enable("visual", true, Array());
	EXPECT_EQ(debugger_text(rs->last_call_of("set_timestamp_capture_enabled")->args), "[true]");
	rs->replies["get_video_adapter_name"] = "Test Adapter";
	debugger->profiler_enable("visual", false, Array());
	debugger->profiler_enable("visual", true, Array());
	// Three messages for on, off and on: switching off sends the hardware info too. The last one
	// carries the adapter name that was set after the first.
	EXPECT_EQ(debugger->names(), (std::vector<std::string>{ "visual:hardware_info", "visual:hardware_info", "visual:hardware_info" }));
	EXPECT_EQ(debugger_text(debugger->messages[2].data), "[\"Test Processor\", \"Test Adapter\"]");

	debugger->messages.clear();
	tick();
	EXPECT_TRUE(debugger->messages.empty()) << "no areas, no frame";

	// The recorded area holds the GPU time before the CPU time, while the message sends CPU first,
	// so 0.5, 0.25 comes out as 0.25, 0.5.
	rs->frame_profile.push_back({ "Render Sky", 0.5, 0.25 });
	rs->frame_profile.push_back({ "Render 2D", 1.5, 0.75 });
	rs->frame_profile_frame = 41;
	tick();
	ASSERT_EQ(debugger->names(), std::vector<std::string>{ "visual:profile_frame" });
	// Each area: name, CPU time, GPU time.
	EXPECT_EQ(debugger_text(debugger->messages[0].data), "[41, 6, \"Render Sky\", 0.25, 0.5, \"Render 2D\", 0.75, 1.5]");
}

TEST_F(ServersDebuggerTest, TheCaptureWithoutADebuggerIsABug) {
	ServersDebugger::deinitialize();
	bool captured = false;
	{
		ErrorCapture capture;
		// Called directly because taking the debugger down has also removed its capture, so a
		// normal request would not get this far.
		EXPECT_EQ(ServersDebugger::_capture(nullptr, "memory", Array(), captured), ERR_BUG);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Parameter \"singleton\" is null.");
	}
	EXPECT_FALSE(captured);
	EXPECT_TRUE(debugger->messages.empty());
	ServersDebugger::initialize();
}

TEST_F(ServersDebuggerTest, TheWireFormatReadsBackInPython) {
	language->frame_records = { ProfiledLanguage::record("res://main.qz::_process", 2, 30, 20, 5) };
	debugger->profiler_enable("servers", true, Array());
	EngineDebugger::profiler_add_frame_data("servers", array_of({ "physics_3d", "step", 0.5 }));
	tick();
	debugger->profiler_enable("visual", true, Array());
	rs->frame_profile.push_back({ "Render Sky", 0.5, 0.25 });
	rs->frame_profile_frame = 7;
	// Both profilers are on by now, so this tick adds a servers frame and a visual frame to the
	// stream.
	tick();
	RenderingServerTypes::TextureInfo big;
	big.texture = RID::from_uint64(2);
	big.width = 32;
	big.height = 32;
	big.format = Image::FORMAT_RGBA8;
	big.bytes = 4096;
	rs->texture_usage.push_back(big);
	RenderingServerTypes::MeshInfo mesh;
	mesh.mesh = RID::from_uint64(1);
	mesh.path = "res://m.mesh";
	mesh.vertex_buffer_size = 4096;
	mesh.vertex_count = 10;
	rs->mesh_usage.push_back(mesh);
	bool captured = false;
	request("memory", captured);
	request("draw", captured);

	TempFolder folder;
	const std::string path = folder.join("messages.bin");
	std::ofstream out(path, std::ios::binary);
	for (const MessageRecordingDebugger::Message &m : debugger->messages) {
		// Each message is packed as an array of name, a 0 and the data, and encoded as a whole.
		Array msg;
		msg.push_back(m.name);
		msg.push_back(0);
		msg.push_back(m.data);
		Vector<uint8_t> bytes;
		ASSERT_EQ(encode_variant_to_bytes(msg, bytes), OK);
		const uint32_t size = uint32_t(bytes.size());
		// The length goes in front of each message, lowest byte first, so the reader knows where
		// the next one starts. A size of 300 is written as 44, 1, 0, 0.
		const uint8_t header[4] = { uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24) };
		out.write(reinterpret_cast<const char *>(header), 4);
		out.write(reinterpret_cast<const char *>(bytes.ptr()), bytes.size());
	}
	// Closing writes out what is still buffered; the reader is a separate process and would
	// otherwise see a file cut short.
	out.close();
	const std::string command = "python3 " ZUNAR_TEST_DATA_DIR "/../../tools/servers_debugger_check.py " + path;
	EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace
