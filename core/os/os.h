// The operating-system interface every platform layer implements.
// For now only what error reporting and printing need; it grows with the platform layers.
#pragma once

#include "core/errors/error_macros.h"

#include <cstdint>

class String;
template <typename T>
class Vector;

class OS {
	static OS *singleton;

public:
	static OS *get_singleton() { return singleton; }

	// Normal output (standard output) and error output (standard error).
	virtual void print(const char *p_text);
	virtual void printerr(const char *p_text);

	// A failed check, handed to the loggers: the report line and its "   at:" location line.
	virtual void print_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
			const char *p_rationale, bool p_editor_notify = false, ErrorType p_type = ERROR_TYPE_ERROR);

	// Text in a named code page ("UTF-8", "WINDOWS-1252", …; the name is matched in upper case, the
	// empty name is the system's code page). The encoded form ends with the code page's NUL;
	// decoding stops at the first NUL. Unknown names and failed conversions report and return empty.
	virtual String multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const;
	virtual Vector<uint8_t> string_to_multibyte(const String &p_encoding, const String &p_string) const;

	OS();
	virtual ~OS();
};
