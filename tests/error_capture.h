// Test helper: records every error report made while it is alive, through the handler list.
#pragma once

#include "core/errors/error_macros.h"

#include <string>
#include <vector>

struct CapturedError {
	std::string function;
	std::string error;
	std::string message;
	bool editor_notify = false;
	ErrorType type = ERROR_TYPE_ERROR;
	std::string file;
	int line = 0;
};

class ErrorCapture {
	ErrorHandlerRecord record;
	bool was_ready;

	static void handler(void *p_userdata, const char *p_function, const char *p_file, int p_line, const char *p_error,
			const char *p_message, bool p_editor_notify, ErrorType p_type) {
		static_cast<ErrorCapture *>(p_userdata)->errors.push_back({ p_function ? p_function : "", p_error ? p_error : "", p_message ? p_message : "", p_editor_notify, p_type, p_file ? p_file : "", p_line });
	}

public:
	std::vector<CapturedError> errors;

	ErrorCapture() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_error_handler(&record);
	}
	~ErrorCapture() {
		remove_error_handler(&record);
		printing_ready = was_ready;
	}
	ErrorCapture(const ErrorCapture &) = delete;
	ErrorCapture &operator=(const ErrorCapture &) = delete;

	// The error text of the last report, or "" if none.
	std::string last_error() const { return errors.empty() ? std::string() : errors.back().error; }
};
