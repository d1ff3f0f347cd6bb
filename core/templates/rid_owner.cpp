// The out-of-line reports of the RID owners: kept here so that the owner header does not pull in
// the string and printing headers.
#include "core/templates/rid_owner.h"

#include "core/string/print_string.h"
#include "core/string/ustring.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

void rid_alloc_report_leaks(uint32_t p_count, const char *p_description, const std::type_info &p_type) {
	char type_name[512];
	if (p_description) {
		snprintf(type_name, sizeof(type_name), "%s", p_description);
	} else {
		int status = 0;
		// Given no output buffer, the demangler returns one from malloc, so it is released with
		// std::free; on failure it returns null, which std::free accepts.
		char *demangled = abi::__cxa_demangle(p_type.name(), nullptr, nullptr, &status);
		snprintf(type_name, sizeof(type_name), "%s", (status == 0 && demangled) ? demangled : p_type.name());
		std::free(demangled);
	}
	// A type name cut to 511 characters still fits: with a ten-digit count the line needs at most
	// 576 characters plus the terminator.
	char line[640];
	snprintf(line, sizeof(line), "ERROR: %u RID allocations of type '%s' were leaked at exit.", p_count, type_name);
	print_error(String::parse_utf8(line));
}

// The location is the caller's, so the error points at the owner code that hit the limit, not at
// this helper.
void rid_alloc_report_limit(const char *p_function, const char *p_file, int p_line, const char *p_description) {
	char message[512];
	if (p_description) {
		snprintf(message, sizeof(message), "Element limit for RID of type '%s' reached.", p_description);
	} else {
		snprintf(message, sizeof(message), "Element limit reached.");
	}
	err_print_error(p_function, p_file, p_line, "Method/function failed. Returning: RID()", message);
}
