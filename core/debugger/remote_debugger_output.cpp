// RemoteDebugger's forwarding of printed text and reported errors: the two handlers append to
// queues under the per-second limits, and the flush turns the queues into "output" and "error"
// messages, announcing every loss.

#include "core/debugger/remote_debugger.h"

#include "core/debugger/script_debugger.h"
#include "core/os/os.h"

namespace {

int64_t forwarding_ticks_msec() {
	return OS::get_singleton() ? int64_t(OS::get_singleton()->get_ticks_msec()) : 0;
}

} // namespace

// Charges each print against the character budget. With a limit of 100 and 90 used, a 30-character
// print is cut to 10, gets "[...]" appended and is followed by the overflow notice. Further
// non-empty prints are then dropped until a flush resets the count.
void RemoteDebugger::_print_handler(void *p_this, const String &p_string, bool p_error, bool p_rich) {
	RemoteDebugger *rd = static_cast<RemoteDebugger *>(p_this);
	if (rd->flushing && Thread::get_caller_id() == rd->flush_thread) {
		return; // printed by the flush itself
	}
	MutexLock lock(rd->mutex);
	const int len = p_string.length();
	const int allowed = MIN(len, MAX(0, rd->max_chars_per_second - rd->char_count));
	if (allowed == 0 && len != 0) {
		return;
	}
	String text = allowed < len ? p_string.substr(0, allowed) : p_string;
	rd->char_count += allowed;
	if (!rd->peer->is_peer_connected()) {
		return;
	}
	const bool overflowed = rd->char_count >= rd->max_chars_per_second;
	if (overflowed) {
		text += "[...]";
	}
	OutputString output;
	output.message = text;
	output.type = p_error ? OUTPUT_ERROR : (p_rich ? OUTPUT_LOG_RICH : OUTPUT_LOG);
	rd->output_strings.push_back(output);
	if (overflowed) {
		// The notice is not charged to char_count.
		OutputString notice;
		notice.message = "[output overflow, print less text!]";
		notice.type = OUTPUT_ERROR;
		rd->output_strings.push_back(notice);
	}
}

void RemoteDebugger::_error_handler(void *p_this, const char *p_func, const char *p_file, int p_line, const char *p_err, const char *p_descr, bool p_editor_notify, ErrorType p_type) {
	RemoteDebugger *rd = static_cast<RemoteDebugger *>(p_this);
	if (rd->flushing && Thread::get_caller_id() == rd->flush_thread) {
		return; // reported by the flush itself
	}
	Vector<ScriptLanguage::StackInfo> backtrace;
	// The first language with a non-empty stack supplies the backtrace.
	for (int i = 0; i < ScriptServer::get_language_count(); i++) {
		backtrace = ScriptServer::get_language(i)->debug_get_current_stack_info();
		if (!backtrace.is_empty()) {
			break;
		}
	}
	ScriptDebugger *script_debugger = get_script_debugger();
	if (!script_debugger) {
		return;
	}
	// Null C strings become empty ones before conversion.
	script_debugger->send_error(String::parse_utf8(p_func ? p_func : ""), String::parse_utf8(p_file ? p_file : ""), p_line,
			String::parse_utf8(p_err ? p_err : ""), String::parse_utf8(p_descr ? p_descr : ""), p_editor_notify, p_type, backtrace);
}

// Splits the tick count into clock fields: 3723004 ms becomes 1 h, 2 min, 3 s and 4 ms. The empty
// source and line -1 suit the debugger's own notices; send_error() overwrites them.
DebuggerMarshalls::OutputError RemoteDebugger::_make_output_error(const String &p_error, const String &p_descr) {
	DebuggerMarshalls::OutputError oe;
	const int64_t time = forwarding_ticks_msec();
	oe.hour = int(time / 3600000);
	oe.minute = int((time / 60000) % 60);
	oe.second = int((time / 1000) % 60);
	oe.millisecond = int(time % 1000);
	oe.source_file = "";
	oe.source_function = "";
	oe.source_line = -1;
	oe.error = p_error;
	oe.error_description = p_descr;
	oe.is_warning = false;
	return oe;
}

// Warnings and errors have separate counts and limits. With a limit of 5, the sixth error in a
// window queues the "too many" notice in its place, and the seventh only raises the dropped count.
void RemoteDebugger::send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool, ErrorType p_type) {
	DebuggerMarshalls::OutputError oe = _make_output_error(p_err, p_descr);
	oe.source_file = p_file;
	oe.source_function = p_func;
	oe.source_line = p_line;
	oe.is_warning = p_type == ERROR_TYPE_WARNING;
	if (ScriptDebugger *script_debugger = get_script_debugger()) {
		oe.callstack = script_debugger->get_error_stack_info();
	}

	if (flushing && Thread::get_caller_id() == flush_thread) {
		return;
	}
	MutexLock lock(mutex);
	if (oe.is_warning) {
		warn_count++;
	} else {
		err_count++;
	}
	if (!peer->is_peer_connected()) {
		return;
	}
	const int limit = oe.is_warning ? max_warnings_per_second : max_errors_per_second;
	// A reference, so the increment below reaches the member that belongs to this kind.
	int &dropped = oe.is_warning ? n_warnings_dropped : n_errors_dropped;
	const int count = oe.is_warning ? warn_count : err_count;
	if (count > limit) {
		if (dropped == 0) {
			errors.push_back(oe.is_warning
							? _make_output_error("TOO_MANY_WARNINGS", "Too many warnings! Ignoring warnings for up to 1 second.")
							: _make_output_error("TOO_MANY_ERRORS", "Too many errors! Ignoring errors for up to 1 second."));
		}
		dropped++;
		return;
	}
	errors.push_back(oe);
}

// Holds the mutex for the whole flush, so the queues can't change while they are sent.
void RemoteDebugger::_flush_output() {
	ReportSafeLock lock(mutex);
	// Set before the flag, so a handler that sees flushing as true compares against this flush's
	// thread.
	flush_thread = Thread::get_caller_id();
	flushing = true;
	if (peer->is_peer_connected()) {
		if (n_messages_dropped > 0) {
			DebuggerMarshalls::OutputError oe = _make_output_error("TOO_MANY_MESSAGES", "Too many messages! " + String::num_int64(n_messages_dropped) + " messages were dropped. Profiling might misbheave, try raising 'network/limits/debugger/max_queued_messages' in project setting.");
			// The count is cleared only after a successful send; otherwise the next flush
			// announces it again.
			if (_send_to_peer("error", oe.serialize()) == OK) {
				n_messages_dropped = 0;
			}
		}

		if (!output_strings.is_empty()) {
			Vector<String> joined_log_strings;
			Vector<String> strings;
			Vector<int> types;
			for (const OutputString &output : output_strings) {
				// Runs of plain lines are joined into one entry, and an error or rich entry closes
				// the run first to keep the order. Plain "a", "b", error "c", plain "d" become
				// three entries: "a" and "b" joined by a newline, "c", then "d".
				if (output.type == OUTPUT_ERROR || output.type == OUTPUT_LOG_RICH) {
					if (!joined_log_strings.is_empty()) {
						strings.push_back(String("\n").join(joined_log_strings));
						types.push_back(OUTPUT_LOG);
						joined_log_strings.clear();
					}
					strings.push_back(output.message);
					types.push_back(output.type);
				} else {
					joined_log_strings.push_back(output.message);
				}
			}
			if (!joined_log_strings.is_empty()) {
				strings.push_back(String("\n").join(joined_log_strings));
				types.push_back(OUTPUT_LOG);
			}
			PackedStringArray texts;
			PackedInt32Array kinds;
			for (int i = 0; i < strings.size(); i++) {
				texts.push_back(strings[i]);
				kinds.push_back(types[i]);
			}
			Array arr;
			arr.push_back(texts);
			arr.push_back(kinds);
			_send_to_peer("output", arr);
			output_strings.clear();
		}

		while (!errors.is_empty()) {
			_send_to_peer("error", errors.front()->get().serialize());
			errors.pop_front();
		}

		const int64_t now = forwarding_ticks_msec();
		// The window ends at the first connected flush more than 1000 ms after the last reset, not
		// on a timer. Clearing the dropped counts lets the next overflow queue its notice again.
		if (now - last_reset > 1000) {
			last_reset = now;
			char_count = 0;
			err_count = 0;
			warn_count = 0;
			n_errors_dropped = 0;
			n_warnings_dropped = 0;
		}
	}
	// Cleared while the mutex is still held; later, it could wipe the flag another thread's flush
	// had just set.
	flushing = false;
}
