// Test helpers for the debuggers: an OS whose standard input is a list of lines, a print
// recorder, a script language with a scripted stack, and an in-process transport whose messages
// travel as frames of the wire format.
#pragma once

#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include "core/debugger/remote_debugger_frame.h"
#include "core/debugger/remote_debugger_peer.h"
#include "core/io/logger.h"
#include "core/object/script_language.h"
#include "core/os/mutex.h"
#include "core/string/print_string.h"
#include "platform/linux/os_linux.h"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

inline std::string dbg_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// Each element of an Array as "type:text", for readable comparisons in failures.
inline std::vector<std::string> dbg_describe(const Array &p_arr) {
	std::vector<std::string> out;
	for (int i = 0; i < p_arr.size(); i++) {
		out.push_back(dbg_text(Variant::get_type_name(p_arr[i].get_type())) + ":" + dbg_text(String(p_arr[i])));
	}
	return out;
}

// The platform OS with a scripted standard input; its own output (the prompt) is kept apart.
class ScriptedStdinOS : public OS_Linux {
	class Silent : public CompositeLogger {
		ScriptedStdinOS *owner;

	public:
		explicit Silent(ScriptedStdinOS *p_owner) :
				CompositeLogger(Vector<Logger *>()), owner(p_owner) {}
		void logv(const char *p_format, va_list p_list, bool) override {
			char buffer[256];
			vsnprintf(buffer, sizeof(buffer), p_format, p_list);
			MutexLock lock(owner->output_mutex); // threads print at once in some tests
			owner->os_output += buffer;
		}
	};

public:
	std::deque<std::string> input;
	std::string os_output;
	Mutex output_mutex;
	bool ended = false;

	String get_stdin_string(int64_t) override {
		if (input.empty()) {
			ended = true;
			return String();
		}
		const std::string line = input.front();
		input.pop_front();
		return String::parse_utf8(line.c_str());
	}
	bool is_stdin_at_end() const override { return ended; }
	// Added to the clock, so a test can let seconds pass at once (the transport's thread reads it).
	std::atomic<uint64_t> clock_offset_usec{ 0 };
	uint64_t get_ticks_usec() const override { return OS_Linux::get_ticks_usec() + clock_offset_usec; }

	ScriptedStdinOS() { set_logger(memnew(Silent(this))); }
};

// Records every printed line (through the handler list) while alive.
class PrintedLines {
	PrintHandlerRecord record;
	Mutex mutex;
	bool was_ready;

	static void handler(void *p_userdata, const String &p_string, bool, bool) {
		PrintedLines *self = static_cast<PrintedLines *>(p_userdata);
		MutexLock lock(self->mutex);
		self->lines.push_back(dbg_text(p_string));
	}

public:
	std::vector<std::string> lines;

	PrintedLines() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_print_handler(&record);
	}
	~PrintedLines() {
		remove_print_handler(&record);
		printing_ready = was_ready;
	}
	PrintedLines(const PrintedLines &) = delete;
	PrintedLines &operator=(const PrintedLines &) = delete;
};

// A language stopped at a scripted stack: level 0 is the innermost frame.
class StackLanguage : public StubScriptLanguage {
	ZCLASS(StackLanguage, StubScriptLanguage);

public:
	struct Frame {
		String source;
		int line = 0;
		String function;
	};
	String name = "StackLanguage";
	String error = "Breakpoint";
	std::vector<Frame> frames;
	std::vector<std::pair<String, Variant>> locals, members, globals;
	int extra_local_names = 0; // names without a value: the two lists differ in length
	ScriptInstance *instance = nullptr;
	Vector<StackInfo> current_stack;
	std::vector<ProfilingInfo> profile;
	int profile_claim_extra = 0; // claims more records than it wrote
	int started = 0, stopped = 0;
	int reload_all = 0;
	std::vector<int> reload_sizes;
	void reload_all_scripts() override { reload_all++; }
	void reload_scripts(const Array &p_scripts, bool) override { reload_sizes.push_back(p_scripts.size()); }

	String get_name() const override { return name; }
	String debug_get_error() const override { return error; }
	int debug_get_stack_level_count() const override { return int(frames.size()); }
	int debug_get_stack_level_line(int p_level) const override { return frames[p_level].line; }
	String debug_get_stack_level_function(int p_level) const override { return frames[p_level].function; }
	String debug_get_stack_level_source(int p_level) const override { return frames[p_level].source; }
	ScriptInstance *debug_get_stack_level_instance(int) override { return instance; }
	String debug_parse_stack_level_expression(int p_level, const String &p_expression, int, int) override {
		return "eval@" + itos(p_level) + ":" + p_expression;
	}
	static void fill(const std::vector<std::pair<String, Variant>> &p_from, List<String> *p_names, List<Variant> *p_values) {
		for (const std::pair<String, Variant> &E : p_from) {
			p_names->push_back(E.first);
			p_values->push_back(E.second);
		}
	}
	void debug_get_globals(List<String> *p_names, List<Variant> *p_values, int, int) override { fill(globals, p_names, p_values); }
	void debug_get_stack_level_locals(int, List<String> *p_names, List<Variant> *p_values, int, int) override {
		fill(locals, p_names, p_values);
		for (int i = 0; i < extra_local_names; i++) {
			p_names->push_back("extra" + itos(i));
		}
	}
	void debug_get_stack_level_members(int, List<String> *p_names, List<Variant> *p_values, int, int) override { fill(members, p_names, p_values); }
	Vector<StackInfo> debug_get_current_stack_info() override { return current_stack; }

	void profiling_start() override { started++; }
	void profiling_stop() override { stopped++; }
	int give_profile(ProfilingInfo *p_info, int p_max) {
		int n = 0;
		for (const ProfilingInfo &info : profile) {
			if (n >= p_max) {
				break;
			}
			p_info[n++] = info;
		}
		return n + profile_claim_extra;
	}
	int profiling_get_accumulated_data(ProfilingInfo *p_info, int p_max) override { return give_profile(p_info, p_max); }
	int profiling_get_frame_data(ProfilingInfo *p_info, int p_max) override { return give_profile(p_info, p_max); }
};

// An in-process transport. What the debugger sends is framed with the wire format and read back
// with the frame reader, so the client side of a test sees exactly what a socket would carry.
class LoopbackPeer : public RemoteDebuggerPeer {
	ZCLASS(LoopbackPeer, RemoteDebuggerPeer);

	Mutex mutex;
	std::deque<Array> to_game;
	std::vector<uint8_t> wire; // frames sent by the game, not yet read by the client
	RemoteDebuggerFrameReader reader{ 1 << 22 };
	Vector<uint8_t> frame_buf;

public:
	std::atomic<bool> connected{ true };
	int queue_limit = 1 << 30; // messages the game may queue before put_message refuses
	int queued_since_take = 0;
	bool blocking = true;

	bool is_peer_connected() override { return connected; }
	int get_max_message_size() const override { return RemoteDebuggerFrame::OUT_BUFFER_SIZE; }
	bool has_message() override {
		MutexLock lock(mutex);
		return !to_game.empty();
	}
	Error put_message(const Array &p_arr) override {
		MutexLock lock(mutex);
		if (queued_since_take >= queue_limit) {
			return ERR_OUT_OF_MEMORY;
		}
		int size = 0;
		const Error err = RemoteDebuggerFrame::encode(p_arr, frame_buf.ptrw(), frame_buf.size(), size);
		if (err != OK) {
			return err;
		}
		wire.insert(wire.end(), frame_buf.ptr(), frame_buf.ptr() + size);
		queued_since_take++;
		return OK;
	}
	Array get_message() override {
		MutexLock lock(mutex);
		if (to_game.empty()) {
			return Array();
		}
		Array msg = to_game.front();
		to_game.pop_front();
		return msg;
	}
	void close() override { connected = false; }
	void poll() override {}
	bool can_block() const override { return blocking; }

	// ---- The client's side.
	void client_send(const Array &p_message) {
		MutexLock lock(mutex);
		to_game.push_back(p_message);
	}
	void client_send(const String &p_name, int64_t p_thread, const Array &p_data) {
		Array msg;
		msg.push_back(p_name);
		msg.push_back(p_thread);
		msg.push_back(p_data);
		client_send(msg);
	}
	// Every message sent since the last call, decoded from the framed bytes.
	std::vector<Array> client_take() {
		MutexLock lock(mutex);
		std::vector<Array> out;
		int pos = 0;
		while (pos < int(wire.size())) {
			int used = 0;
			Array msg;
			const RemoteDebuggerFrameReader::Result r = reader.push(wire.data() + pos, int(wire.size()) - pos, used, msg);
			pos += used;
			if (r == RemoteDebuggerFrameReader::READ_MESSAGE) {
				out.push_back(msg);
			} else if (r != RemoteDebuggerFrameReader::READ_DROPPED) {
				break;
			}
		}
		wire.erase(wire.begin(), wire.begin() + pos);
		queued_since_take = 0;
		return out;
	}

	LoopbackPeer() { frame_buf.resize(RemoteDebuggerFrame::OUT_BUFFER_SIZE); }
};

// A script instance whose owner is set by the test: the object an evaluation runs on.
class OwnerInstance : public InertScriptInstance {
public:
	Object *owner = nullptr;
	Object *get_owner() override { return owner; }
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};
