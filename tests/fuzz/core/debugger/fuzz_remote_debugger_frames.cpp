// Feeds arbitrary bytes to the remote debugger as if a client sent them: the frame reader takes
// them in chunks whose size the first byte picks, every message it rebuilds is routed by a
// remote debugger to its captures (breaks are refused: the transport cannot block), and each
// message's data is read back as the three debugger marshall layouts. Nothing may crash, read
// outside its buffer or grow without bound.
#include "core/debugger/debugger_marshalls.h"
#include "core/debugger/engine_debugger.h"
#include "core/debugger/remote_debugger.h"
#include "core/debugger/remote_debugger_frame.h"
#include "core/debugger/script_debugger.h"
#include "core/string/print_string.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

// Hands the rebuilt messages to the debugger and swallows what it sends.
class FuzzPeer : public RemoteDebuggerPeer {
	ZCLASS(FuzzPeer, RemoteDebuggerPeer);

public:
	std::deque<Array> incoming;
	bool is_peer_connected() override { return true; }
	int get_max_message_size() const override { return RemoteDebuggerFrame::OUT_BUFFER_SIZE; }
	bool has_message() override { return !incoming.empty(); }
	Error put_message(const Array &) override { return OK; }
	Array get_message() override {
		Array m = incoming.front();
		incoming.pop_front();
		return m;
	}
	void close() override {}
	void poll() override {}
	bool can_block() const override { return false; }
};

RemoteDebuggerFrameReader *reader = nullptr;
FuzzPeer *peer = nullptr;
RemoteDebugger *debugger = nullptr;

void teardown() {
	delete reader;
	EngineDebugger::deinitialize();
	Variant::unregister_builtin_tables();
}

bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	Variant::register_builtin_tables();
	reader = new RemoteDebuggerFrameReader(1 << 16);
	Ref<FuzzPeer> ref;
	ref.instantiate();
	peer = ref.ptr();
	debugger = memnew(RemoteDebugger(ref));
	std::atexit(teardown);
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size < 1) {
		return 0;
	}
	const int chunk = 1 + data[0] % 64;
	*reader = RemoteDebuggerFrameReader(1 << 16);
	size_t pos = 1;
	bool closed = false;
	while (pos < size && !closed) {
		const int n = int(std::min(size - pos, size_t(chunk)));
		int offset = 0;
		while (offset < n) {
			int used = 0;
			Array message;
			const RemoteDebuggerFrameReader::Result r = reader->push(data + pos + offset, n - offset, used, message);
			FUZZ_ASSERT(used >= 0 && used <= n - offset);
			offset += used;
			if (r == RemoteDebuggerFrameReader::READ_TOO_LARGE || r == RemoteDebuggerFrameReader::READ_EMPTY) {
				closed = true;
				break;
			}
			if (r == RemoteDebuggerFrameReader::READ_MESSAGE) {
				peer->incoming.push_back(message);
				if (message.size() == 3 && message[2].get_type() == Variant::ARRAY) {
					const Array payload = message[2];
					DebuggerMarshalls::ScriptStackDump dump;
					DebuggerMarshalls::ScriptStackVariable var;
					DebuggerMarshalls::OutputError err;
					if (dump.deserialize(payload)) {
						FUZZ_ASSERT(dump.serialize().size() == payload.size());
					}
					if (err.deserialize(payload)) {
						FUZZ_ASSERT(err.serialize().size() == payload.size());
					}
					var.deserialize(payload);
				}
			}
			if (used == 0) {
				break;
			}
		}
		pos += size_t(n);
	}
	debugger->poll_events(true);
	// Whatever was routed, nothing stays queued for the main thread.
	FUZZ_ASSERT(peer->incoming.empty());
	EngineDebugger::get_script_debugger()->clear_breakpoints();
	return 0;
}
