// The operating-system interface every platform layer implements.
// For now only what error reporting and printing need; it grows with the platform layers.
#pragma once

#include "core/errors/error_macros.h"

class OS {
	static OS *singleton;

public:
	static OS *get_singleton() { return singleton; }

	// Normal output (standard output) and error output (standard error).
	virtual void print(const char *p_text);
	virtual void printerr(const char *p_text);
	// Rich text: BBCode already turned into the terminal's escape sequences by the caller.
	virtual void print_rich(const char *p_text);

	// A failed check, handed to the loggers: the report line and its "   at:" location line.
	virtual void print_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
			const char *p_rationale, bool p_editor_notify = false, ErrorType p_type = ERROR_TYPE_ERROR);

	OS();
	virtual ~OS();
};
