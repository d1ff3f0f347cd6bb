// RemoteDebugger: the engine debugger that talks to a debugging client through a
// RemoteDebuggerPeer. It forwards prints and errors within per-second limits, routes the client's
// messages to per-thread queues and message captures, reloads scripts on request, reports the
// performance monitors, and runs the break loop the client drives.
#pragma once

#include "core/debugger/debugger_marshalls.h"
#include "core/debugger/engine_debugger.h"
#include "core/debugger/engine_profiler.h"
#include "core/debugger/remote_debugger_peer.h"
#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/string/print_string.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"

#include <atomic>

class RemoteDebugger : public EngineDebugger {
public:
	enum MessageType {
		OUTPUT_LOG = 0,
		OUTPUT_ERROR = 1,
		OUTPUT_LOG_RICH = 2,
	};

	// The "performance" profiler: once a second, the values of the "Performance" singleton's
	// monitors to the client.
	class PerformanceProfiler : public EngineProfiler {
		ZCLASS(PerformanceProfiler, EngineProfiler);

		Object *performance = nullptr;
		int64_t last_perf_time = 0;
		uint64_t last_monitor_modification_time = 0;

	public:
		void toggle(bool, const Array &) override {}
		void add_frame(const Array &) override {}
		void tick(double p_frame_time, double p_process_time, double p_physics_time, double p_physics_frame_time) override;

		explicit PerformanceProfiler(Object *p_performance = nullptr) :
				performance(p_performance) {}
	};

private:
	struct Message {
		String message;
		Array data;
	};
	struct OutputString {
		String message;
		int type = OUTPUT_LOG;
	};

	Ref<PerformanceProfiler> performance_profiler;
	Ref<RemoteDebuggerPeer> peer;

	// Forwarding state, under mutex.
	List<OutputString> output_strings;
	List<DebuggerMarshalls::OutputError> errors;
	int n_messages_dropped = 0;
	int max_errors_per_second = 0;
	int max_chars_per_second = 0;
	int max_warnings_per_second = 0;
	int n_errors_dropped = 0;
	int n_warnings_dropped = 0;
	int char_count = 0;
	int err_count = 0;
	int warn_count = 0;
	int64_t last_reset = 0;
	// Read by the handlers before they take the lock, so a print made inside a flush on the
	// flushing thread is dropped instead of re-entering it.
	std::atomic<bool> flushing{ false };
	std::atomic<Thread::ID> flush_thread{ 0 };

	PrintHandlerRecord phl;
	ErrorHandlerRecord eh;

	bool reload_all_scripts = false;
	Array script_paths_to_reload;

	Mutex mutex; // recursive; taken before the peer's queue lock, never after it
	// Takes mutex with this thread's error reports held until it is released again: a report
	// takes the engine-wide lock, which the print and error handlers hold when they take mutex.
	class ReportSafeLock {
		const Mutex &held;

	public:
		explicit ReportSafeLock(const Mutex &p_mutex) :
				held(p_mutex) {
			err_hold_reports_begin();
			held.lock();
		}
		~ReportSafeLock() {
			held.unlock();
			err_hold_reports_end();
		}
		ReportSafeLock(const ReportSafeLock &) = delete;
		ReportSafeLock &operator=(const ReportSafeLock &) = delete;
	};
	HashMap<Thread::ID, List<Message>> messages;
	// Threads in a break, with how deep (a "core:break" may nest a break in a break).
	HashMap<Thread::ID, int> debugging_threads;

	static void _print_handler(void *p_this, const String &p_string, bool p_error, bool p_rich);
	static void _error_handler(void *p_this, const char *p_func, const char *p_file, int p_line, const char *p_err, const char *p_descr, bool p_editor_notify, ErrorType p_type);
	static Error _core_capture(void *p_user, const String &p_cmd, const Array &p_data, bool &r_captured);
	static Error _profiler_capture(void *p_user, const String &p_cmd, const Array &p_data, bool &r_captured);

	DebuggerMarshalls::OutputError _make_output_error(const String &p_error, const String &p_descr);
	void _flush_output();
	Error _send_to_peer(const String &p_message, const Array &p_data);
	void _poll_messages();
	bool _has_messages();
	Array _get_message();
	// The answers of the break loop.
	void _send_stack_vars(List<String> &p_names, List<Variant> &p_vals, int p_type);
	void _send_evaluation(ScriptLanguage *p_lang, const String &p_expression, int p_level, bool &r_end);

public:
	void poll_events(bool p_is_idle) override;
	void send_message(const String &p_message, const Array &p_args) override;
	void send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool p_editor_notify, ErrorType p_type) override;
	void debug(bool p_can_continue = true, bool p_is_error_breakpoint = false) override;

	explicit RemoteDebugger(Ref<RemoteDebuggerPeer> p_peer);
	~RemoteDebugger() override;
};
