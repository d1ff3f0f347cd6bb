// Terminal output for POSIX hosts. Colours are ANSI escape sequences; they are only written when
// standard output is a terminal, so redirected logs stay plain text.

#include "drivers/unix/terminal_logger.h"

#include "core/string/print_string.h"

#include <cstring>
#include <unistd.h>

namespace {

// The colours of one kind of error report: bright for its label, normal for the message.
struct ErrorColours {
	const char *label;
	const char *message;
};

ErrorColours error_colours(int p_type) {
	switch (p_type) {
		case ERROR_TYPE_WARNING:
			return { "\x1b[1;93m", "\x1b[0;33m" };
		case ERROR_TYPE_SCRIPT:
			return { "\x1b[1;95m", "\x1b[0;35m" };
		case ERROR_TYPE_SHADER:
			return { "\x1b[1;96m", "\x1b[0;36m" };
		default: // Errors and unknown kinds.
			return { "\x1b[1;91m", "\x1b[0;31m" };
	}
}

constexpr const char *LOCATION_COLOUR = "\x1b[0;90m";
constexpr const char *RESET_COLOUR = "\x1b[0m";

} // namespace

TerminalLogger::TerminalLogger() :
		out(stdout), err(stderr) {
}

TerminalLogger::TerminalLogger(FILE *p_out, FILE *p_err) :
		out(p_out), err(p_err) {
}

bool TerminalLogger::is_colour_terminal() const {
	return out && isatty(fileno(out));
}

void TerminalLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err)) {
		return;
	}
	FILE *stream = p_err ? err : out;
	if (!stream) {
		return;
	}
	vfprintf(stream, p_format, p_list);
	// Errors are flushed at once so they are not lost in a crash that may follow.
	if (p_err || flush_stdout_on_print) {
		fflush(stream);
	}
}

void TerminalLogger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
		const char *p_rationale, bool p_editor_notify, int p_type, const Vector<Ref<ScriptBacktrace>> &p_script_backtraces) {
	if (!should_log(true)) {
		return;
	}
	if (!is_colour_terminal()) {
		Logger::log_error(p_function, p_file, p_line, p_code, p_rationale, p_editor_notify, p_type, p_script_backtraces);
		return;
	}
	const ErrorColours colours = error_colours(p_type);
	const char *label = error_type_name(p_type);
	// The location line's "at:" ends where the label's colon does.
	const int indent_length = int(strlen(label)) - 2;
	const char *function = p_function ? p_function : "";
	const char *file = p_file ? p_file : "";
	logf_error("%s%s:%s", colours.label, label, colours.message);
	if (p_rationale && p_rationale[0]) {
		// The rationale says what went wrong; the location line then names only the file.
		logf_error(" %s\n", p_rationale);
		logf_error("%s%*sat: (%s:%i)\n", LOCATION_COLOUR, indent_length, "", file, p_line);
	} else {
		logf_error(" %s\n", p_code ? p_code : "");
		logf_error("%s%*sat: %s (%s:%i)\n", LOCATION_COLOUR, indent_length, "", function, file, p_line);
	}
	for (const Ref<ScriptBacktrace> &backtrace : p_script_backtraces) {
		if (backtrace.is_null() || backtrace->is_empty()) {
			continue;
		}
		logf_error("%s\n", backtrace->format(indent_length, 4).utf8().get_data());
	}
	logf_error("%s", RESET_COLOUR);
}
