// The logger the OS layer installs on POSIX hosts: ordinary output to standard output, errors to
// standard error, and error reports in colour when standard output is a terminal.
#pragma once

#include "core/io/logger.h"

#include <cstdio>

class TerminalLogger : public StdLogger {
	FILE *out = nullptr;
	FILE *err = nullptr;

	// Whether error reports get colour: standard output (where the user looks) is a terminal.
	bool is_colour_terminal() const;

public:
	void logv(const char *p_format, va_list p_list, bool p_err) override ZN_PRINTF_LIKE(2, 0);
	// Coloured label, message and grey location line on a terminal; the plain layout of Logger
	// otherwise (output redirected to a file or a pipe).
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
			const char *p_rationale, bool p_editor_notify = false, int p_type = ERROR_TYPE_ERROR,
			const Vector<Ref<ScriptBacktrace>> &p_script_backtraces = {}) override;

	// The process's standard streams.
	TerminalLogger();
	// Other streams, owned by the caller and kept open while the logger lives.
	TerminalLogger(FILE *p_out, FILE *p_err);
};
