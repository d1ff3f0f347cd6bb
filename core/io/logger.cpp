// The loggers: the default error report shared by the simple sinks, the standard-stream logger,
// the composite that fans out to the loggers it owns, and the rotating log file.

#include "core/io/logger.h"

#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/os/time.h"
#include "core/string/char_utils.h"
#include "core/string/print_string.h"
#include "modules/regex/regex.h"

#include <cstdio>
#include <cstring>

bool Logger::flush_stdout_on_print = true;

void Logger::set_flush_stdout_on_print(bool p_enabled) {
	flush_stdout_on_print = p_enabled;
}

bool Logger::should_log(bool p_err) {
	return p_err ? print_error_enabled.load(std::memory_order_relaxed) : print_line_enabled.load(std::memory_order_relaxed);
}

void Logger::logf_error(const char *p_format, ...) {
	if (!print_error_enabled.load(std::memory_order_relaxed)) {
		return;
	}
	va_list list;
	va_start(list, p_format);
	logv(p_format, list, true);
	va_end(list);
}

void Logger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
		const char *p_rationale, bool p_editor_notify, int p_type, const Vector<Ref<ScriptBacktrace>> &p_script_backtraces) {
	(void)p_editor_notify;
	if (!print_error_enabled.load(std::memory_order_relaxed)) {
		return;
	}
	// Null texts print as empty ones rather than reaching printf as null pointers.
	const char *code = p_code ? p_code : "";
	const char *detail = (p_rationale && p_rationale[0]) ? p_rationale : code;
	logf_error("%s: %s\n", error_type_name(p_type), detail);
	logf_error("   at: %s (%s:%i)\n", p_function ? p_function : "", p_file ? p_file : "", p_line);
	for (const Ref<ScriptBacktrace> &backtrace : p_script_backtraces) {
		if (backtrace.is_null() || backtrace->is_empty()) {
			continue;
		}
		logf_error("%s\n", backtrace->format(3, 4).utf8().get_data());
	}
}

// ---- StdLogger

void StdLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (p_err) {
		if (print_error_enabled.load(std::memory_order_relaxed)) {
			vfprintf(stderr, p_format, p_list);
		}
		return;
	}
	if (print_line_enabled.load(std::memory_order_relaxed)) {
		vfprintf(stdout, p_format, p_list);
		if (flush_stdout_on_print) {
			fflush(stdout);
		}
	}
}

// ---- CompositeLogger

CompositeLogger::CompositeLogger(const Vector<Logger *> &p_loggers) :
		loggers(p_loggers) {
}

void CompositeLogger::add_logger(Logger *p_logger) {
	if (p_logger) {
		loggers.push_back(p_logger);
	}
}

void CompositeLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err)) {
		return;
	}
	for (Logger *logger : loggers) {
		// Each logger consumes its own copy of the argument list.
		va_list copy;
		va_copy(copy, p_list);
		logger->logv(p_format, copy, p_err);
		va_end(copy);
	}
}

void CompositeLogger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
		const char *p_rationale, bool p_editor_notify, int p_type, const Vector<Ref<ScriptBacktrace>> &p_script_backtraces) {
	if (!print_error_enabled.load(std::memory_order_relaxed)) {
		return;
	}
	for (Logger *logger : loggers) {
		logger->log_error(p_function, p_file, p_line, p_code, p_rationale, p_editor_notify, p_type, p_script_backtraces);
	}
}

CompositeLogger::~CompositeLogger() {
	for (Logger *logger : loggers) {
		memdelete(logger);
	}
}

// ---- RotatedFileLogger

// Messages up to this size are formatted on the stack; longer ones on the heap.
static constexpr int LOG_STACK_BUFFER_SIZE = 512;

// The local date and time as "YYYY-MM-DDTHH.MM.SS" (colons are not allowed in file names
// everywhere); empty before the Time singleton exists.
static String backup_timestamp() {
	const Time *time = Time::get_singleton();
	return time ? time->get_datetime_string_from_system(false, false).replace(":", ".") : String();
}

// True when p_name is p_prefix followed by a backup timestamp ("2024-05-17T13.45.09") and, when
// p_extension is not empty, "." and p_extension. Only such names are ever deleted as old backups,
// so unrelated files beside the log that merely share its prefix are left alone.
static bool is_backup_name(const String &p_name, const String &p_prefix, const String &p_extension) {
	static const char *const shape = "0000-00-00T00.00.00"; // '0' stands for any digit
	const int stamp_len = int(strlen(shape));
	const int tail_len = p_extension.is_empty() ? 0 : p_extension.length() + 1;
	if (!p_name.begins_with(p_prefix) || p_name.length() != p_prefix.length() + stamp_len + tail_len) {
		return false;
	}
	for (int i = 0; i < stamp_len; i++) {
		const char32_t c = p_name[p_prefix.length() + i];
		if (shape[i] == '0' ? !is_ascii_digit(c) : c != char32_t(shape[i])) {
			return false;
		}
	}
	return tail_len == 0 || p_name.substr(p_prefix.length() + stamp_len) == "." + p_extension;
}

RotatedFileLogger::RotatedFileLogger(const String &p_base_path, int p_max_files) :
		base_path(p_base_path.simplify_path()),
		max_files(p_max_files > 0 ? p_max_files : 1) {
	rotate_file();
	// ESC "[", digits and semicolons, one letter: a terminal colour or control sequence.
	strip_ansi_regex.instantiate();
	strip_ansi_regex->compile("\033\\[((?:\\d|;)*)([a-zA-Z])");
}

RotatedFileLogger::~RotatedFileLogger() {
	strip_ansi_regex.unref();
	file.unref();
}

void RotatedFileLogger::clear_old_backups() {
	const int max_backups = max_files - 1;
	const String prefix = base_path.get_file().get_basename();
	const String extension = base_path.get_extension();
	const String current = base_path.get_file();

	Ref<DirAccess> da = DirAccess::open(base_path.get_base_dir());
	if (da.is_null()) {
		return;
	}
	Vector<String> backups;
	da->list_dir_begin();
	for (String name = da->get_next(); !name.is_empty(); name = da->get_next()) {
		if (!da->current_is_dir() && name != current && is_backup_name(name, prefix, extension)) {
			backups.push_back(name);
		}
	}
	da->list_dir_end();

	// The timestamps sort by name in time order: the front holds the oldest.
	backups.sort();
	for (int i = 0; i < backups.size() - max_backups; i++) {
		da->remove(backups[i]);
	}
}

void RotatedFileLogger::rotate_file() {
	file.unref();

	if (!FileAccess::exists(base_path)) {
		Ref<DirAccess> da = DirAccess::create(DirAccess::ACCESS_USERDATA);
		if (da.is_valid()) {
			da->make_dir_recursive(base_path.get_base_dir());
		}
	} else if (max_files > 1) {
		const String timestamp = backup_timestamp();
		// Without a clock the backup would carry the log's own name and be copied onto itself:
		// the previous log is then simply overwritten.
		if (!timestamp.is_empty()) {
			String backup_name = base_path.get_basename() + timestamp;
			const String extension = base_path.get_extension();
			if (!extension.is_empty()) {
				backup_name += "." + extension;
			}
			Ref<DirAccess> da = DirAccess::open(base_path.get_base_dir());
			if (da.is_valid()) {
				da->copy(base_path, backup_name);
			}
			clear_old_backups();
		}
	}

	file = FileAccess::open(base_path, FileAccess::WRITE);
	CHECK_FAIL_MSG(file.is_null(), "Failed to open log file for writing: " + base_path);
}

void RotatedFileLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err) || file.is_null()) {
		return;
	}

	char stack_buffer[LOG_STACK_BUFFER_SIZE];
	char *buffer = stack_buffer;
	va_list retry;
	va_copy(retry, p_list);
	int len = vsnprintf(stack_buffer, LOG_STACK_BUFFER_SIZE, p_format, p_list);
	if (len >= LOG_STACK_BUFFER_SIZE) {
		char *heap_buffer = static_cast<char *>(Memory::alloc_static(size_t(len) + 1));
		if (heap_buffer) {
			const int heap_len = vsnprintf(heap_buffer, size_t(len) + 1, p_format, retry);
			if (heap_len >= 0) {
				buffer = heap_buffer;
				len = heap_len;
			} else {
				Memory::free_static(heap_buffer);
			}
		}
		if (buffer == stack_buffer) {
			// No room for the whole message: keep what the stack buffer holds.
			len = LOG_STACK_BUFFER_SIZE - 1;
		}
	}
	va_end(retry);

	// A format that fails leaves nothing trustworthy in the buffer: the message is dropped.
	if (len >= 0) {
		String text = String::parse_utf8(buffer, len);
		if (strip_ansi_regex.is_valid()) {
			text = strip_ansi_regex->sub(text, "", true);
		}
		file->store_string(text);
	}

	if (buffer != stack_buffer) {
		Memory::free_static(buffer);
	}

	// Errors always reach the disk at once; ordinary output only when asked, so that frequent
	// prints do not force a write per line.
	if (p_err || flush_stdout_on_print) {
		file->flush();
	}
}
