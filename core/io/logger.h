// Loggers: the sinks every printed line and every error report ends in. The OS singleton owns one
// CompositeLogger that forwards to the loggers it holds (standard streams, terminal, log file);
// the print switches silence ordinary or error output for all of them at once.
#pragma once

#include "core/errors/error_macros.h"
#include "core/typedefs.h"
#include "core/object/script_backtrace.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"

#include <cstdarg>

class FileAccess;
class RegEx;

class Logger {
public:
	// Whether ordinary output is flushed after every message; true at program start, set by
	// start-up from the project settings. A plain flag, written before other threads print.
	static bool flush_stdout_on_print;
	static void set_flush_stdout_on_print(bool p_enabled);

	// Writes one printf-style message; p_err marks error output (standard error, always flushed
	// to a log file) as opposed to ordinary output.
	virtual void logv(const char *p_format, va_list p_list, bool p_err) ZN_PRINTF_LIKE(2, 0) = 0;

	// A structured error report: "<KIND>: <rationale or code>", then "   at: function (file:line)",
	// then every script backtrace that has frames. p_type is an ErrorType value; other values
	// print as "UNKNOWN ERROR".
	virtual void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
			const char *p_rationale, bool p_editor_notify = false, int p_type = ERROR_TYPE_ERROR,
			const Vector<Ref<ScriptBacktrace>> &p_script_backtraces = {});

	// Error output through logv, unless error printing is switched off.
	void logf_error(const char *p_format, ...) ZN_PRINTF_LIKE(2, 3);

	// Whether output of that class is switched on (print_error_enabled / print_line_enabled).
	static bool should_log(bool p_err);

	virtual ~Logger() {}
};

// Writes to the process's standard output and standard error.
class StdLogger : public Logger {
public:
	void logv(const char *p_format, va_list p_list, bool p_err) override ZN_PRINTF_LIKE(2, 0);
};

// Forwards everything to the loggers it holds, in order. Owns them: deleting the composite
// deletes every logger in it.
class CompositeLogger : public Logger {
	Vector<Logger *> loggers;

public:
	void logv(const char *p_format, va_list p_list, bool p_err) override ZN_PRINTF_LIKE(2, 0);
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
			const char *p_rationale, bool p_editor_notify = false, int p_type = ERROR_TYPE_ERROR,
			const Vector<Ref<ScriptBacktrace>> &p_script_backtraces = {}) override;

	// Takes ownership of p_logger (a null pointer is ignored).
	void add_logger(Logger *p_logger);
	int get_logger_count() const { return loggers.size(); }

	// Takes ownership of every logger in the list.
	explicit CompositeLogger(const Vector<Logger *> &p_loggers);
	~CompositeLogger() override;
};

// Writes to a log file that is rotated once, when the logger is made: the previous log is copied
// to a time-stamped backup beside it and the oldest backups are removed so that at most
// max_files - 1 remain. Terminal colour sequences are stripped from what is written.
class RotatedFileLogger : public Logger {
	String base_path;
	int max_files = 1;
	Ref<FileAccess> file;
	Ref<RegEx> strip_ansi_regex;

	void clear_old_backups();
	void rotate_file();

public:
	void logv(const char *p_format, va_list p_list, bool p_err) override ZN_PRINTF_LIKE(2, 0);

	String get_base_path() const { return base_path; }
	int get_max_files() const { return max_files; }
	// False when the log file could not be opened; every message is then dropped.
	bool is_file_open() const { return file.is_valid(); }

	// A p_max_files below 1 counts as 1 (no backups are kept).
	RotatedFileLogger(const String &p_base_path, int p_max_files);
	~RotatedFileLogger() override;
};
