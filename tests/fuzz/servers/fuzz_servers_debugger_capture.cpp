// Drives the servers debugger with input-chosen "servers:" commands and payloads, frame data for
// the "servers" profiler, profiler switches with options and ticks. Only the three commands may
// act; nothing may crash, and what goes out is always well-formed.
#include "core/config/engine.h"
#include "core/debugger/engine_debugger.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "servers/debugger/servers_debugger.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Counts what the servers debugger sends and checks each payload's count fields.
class CheckingDebugger : public EngineDebugger {
public:
	// The first element of a memory_usage payload announces how many follow: a leading 8 requires
	// nine elements in all. A drawn message must carry nothing, and other messages pass unchecked.
	void send_message(const String &p_msg, const Array &p_data) override {
		if (p_msg == "servers:memory_usage") {
			FUZZ_ASSERT(p_data.size() == 1 + int(p_data[0].operator int64_t()));
		} else if (p_msg == "servers:drawn") {
			FUZZ_ASSERT(p_data.is_empty());
		}
	}
	void send_error(const String &, const String &, int, const String &, const String &, bool, ErrorType) override {}
	void debug(bool, bool) override {}
};

// Yields zeros once the input is used up, so a payload that is cut short still decodes.
struct CaptureReader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

CheckingDebugger *debugger = nullptr;
RecordingRenderingServer *server = nullptr;
Engine *engine = nullptr;

// Integers come out as a signed byte times 1 to 256, so between -32768 and 32512, and RIDs include
// the null one. Arrays nest only while p_depth is below 2, which bounds the recursion.
Variant make_value(CaptureReader &r, int p_depth = 0) {
	switch (r.byte() % 8) {
		case 0:
			return Variant();
		case 1:
			return bool(r.byte() & 1);
		case 2:
			return int64_t(int8_t(r.byte())) * int64_t(1 + r.byte());
		case 3:
			return double(int8_t(r.byte())) / 8.0;
		case 4:
			// Only "f0" to "f7" exist, so names can easily repeat within a payload.
			return String("f") + itos(r.byte() % 8);
		case 5:
			return StringName("server");
		case 6: {
			Array array;
			const int count = p_depth < 2 ? r.byte() % 6 : 0;
			for (int i = 0; i < count; i++) {
				array.push_back(make_value(r, p_depth + 1));
			}
			return array;
		}
		default:
			return RID::from_uint64(r.byte());
	}
}

// Builds a whole payload of 0 to 7 values. Its elements start at depth 0, so the payload array
// does not count towards the nesting limit.
Array make_array(CaptureReader &r) {
	Array array;
	const int count = r.byte() % 8;
	for (int i = 0; i < count; i++) {
		array.push_back(make_value(r));
	}
	return array;
}

// Undoes setup() in reverse: the servers debugger goes first, while the debugger, server and
// engine it was set up with still exist.
void teardown() {
	ServersDebugger::deinitialize();
	memdelete(server);
	memdelete(debugger);
	memdelete(engine);
	Variant::unregister_builtin_tables();
}

// Runs once, for the first input. The engine, debugger and server are in place before
// ServersDebugger::initialize(), and teardown is registered only when everything it frees exists.
bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	Variant::register_builtin_tables();
	ClassDB::register_abstract_class<RenderingServer>();
	engine = memnew(Engine);
	debugger = memnew(CheckingDebugger);
	server = memnew(RecordingRenderingServer);
	ServersDebugger::initialize();
	std::atexit(teardown);
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	CaptureReader r{ data, size };
	// Set anew for each input. The texture list and the profilers' on or off state, in contrast,
	// carry over, so a failure can depend on earlier inputs.
	server->replies["has_changed"] = bool(r.byte() & 1);
	while (r.pos < r.size) {
		switch (r.byte() % 6) {
			case 0: {
				static const char *const commands[] = { "memory", "draw", "foreground", "", "memoryx", "servers:draw" };
				bool captured = false;
				const Error err = debugger->capture_parse("servers", commands[r.byte() % 6], make_array(r), captured);
				// Commands that are not recognised must return OK too. The captured flag is not
				// checked.
				FUZZ_ASSERT(err == OK);
			} break;
			case 1:
				// Frame data can arrive with the profiler on or off, since the input decides the
				// order of the switches.
				EngineDebugger::profiler_add_frame_data("servers", make_array(r));
				break;
			case 2:
				debugger->profiler_enable("servers", bool(r.byte() & 1), make_array(r));
				break;
			case 3:
				debugger->profiler_enable("visual", bool(r.byte() & 1), make_array(r));
				break;
			case 4: {
				RenderingServerTypes::TextureInfo texture;
				texture.texture = RID::from_uint64(r.byte());
				texture.width = r.byte();
				texture.height = r.byte();
				texture.depth = r.byte() % 3;
				texture.format = int8_t(r.byte());
				// At most 255 << 39, about 1.4e14, which fits in 64 bits. The format and type
				// around it may be negative or outside their enums.
				texture.bytes = int64_t(r.byte()) << (r.byte() % 40);
				texture.type = RSE::TextureType(int8_t(r.byte()));
				server->texture_usage.push_back(texture);
				// The list lives across inputs, so the oldest entry is dropped at 17 to keep it
				// from growing without end.
				if (server->texture_usage.size() > 16) {
					server->texture_usage.pop_front();
				}
			} break;
			default:
				debugger->iteration(r.byte(), r.byte(), r.byte(), 0.0);
				break;
		}
	}
	server->calls.clear();
	return 0;
}
