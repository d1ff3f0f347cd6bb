// The OS base class: the default output goes to the C standard streams.

#include "core/os/os.h"

#include "core/string/ustring.h"
#include "core/templates/vector.h"

#include <cstdio>

OS *OS::singleton = nullptr;

void OS::print(const char *p_text) {
	fputs(p_text, stdout);
}

void OS::printerr(const char *p_text) {
	fputs(p_text, stderr);
}

void OS::print_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
		const char *p_rationale, bool p_editor_notify, ErrorType p_type) {
	(void)p_editor_notify;
	const char *shown = (p_rationale && p_rationale[0]) ? p_rationale : p_code;
	fprintf(stderr, "%s: %s\n", error_type_name(p_type), shown);
	if (p_function && p_file) {
		fprintf(stderr, "   at: %s (%s:%i)\n", p_function, p_file, p_line);
	}
}

// Without a platform converter no code page is known.
String OS::multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const {
	(void)p_encoding;
	(void)p_array;
	FAIL_V_MSG(String(), "Conversion failed: Unknown encoding");
}

Vector<uint8_t> OS::string_to_multibyte(const String &p_encoding, const String &p_string) const {
	(void)p_encoding;
	(void)p_string;
	FAIL_V_MSG(Vector<uint8_t>(), "Conversion failed: Unknown encoding");
}

OS::OS() {
	singleton = this;
}

OS::~OS() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
