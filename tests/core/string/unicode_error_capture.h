// Test helper: collects the lines printed through print_error while it is alive, so the
// encoding tests can assert the exact "Unicode parsing error" messages of the converters.
#pragma once

#include "core/errors/error_macros.h"
#include "core/string/print_string.h"
#include "core/string/ustring.h"

#include <string>
#include <vector>

class PrintedErrorCapture {
	PrintHandlerRecord record;
	bool was_ready;

	static void handler(void *p_userdata, const String &p_string, bool p_error, bool p_rich) {
		if (p_error && !p_rich) {
			static_cast<PrintedErrorCapture *>(p_userdata)->lines.push_back(std::string(p_string.utf8().get_data()));
		}
	}

public:
	std::vector<std::string> lines;

	PrintedErrorCapture() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_print_handler(&record);
	}
	~PrintedErrorCapture() {
		remove_print_handler(&record);
		printing_ready = was_ready;
	}
	PrintedErrorCapture(const PrintedErrorCapture &) = delete;
	PrintedErrorCapture &operator=(const PrintedErrorCapture &) = delete;

	void clear() { lines.clear(); }
};

// The two shapes of a converter message.
inline std::string unicode_error(const std::string &p_message) {
	return "Unicode parsing error: " + p_message;
}
inline std::string unicode_error_critical(const std::string &p_message) {
	return "Unicode parsing error, some characters were replaced with \xEF\xBF\xBD (U+FFFD): " + p_message;
}
