// Test helpers for code that prints through loggers: a logger that records every formatted
// message with its kind, and a guard that restores the print switches and the flush flag.
#pragma once

#include "core/io/logger.h"
#include "core/string/print_string.h"

#include <cstdio>
#include <string>
#include <vector>

struct LoggedMessage {
	std::string text;
	bool error = false;
};

// Formats every message it receives into a shared journal, each prefixed with its tag; error
// reports take Logger's default path, so they arrive here as formatted lines too.
class RecordingLogger : public Logger {
public:
	std::vector<LoggedMessage> *journal;
	std::string tag;

	explicit RecordingLogger(std::vector<LoggedMessage> *p_journal, const std::string &p_tag = "") :
			journal(p_journal), tag(p_tag) {}

	void logv(const char *p_format, va_list p_list, bool p_err) override {
		char buffer[4096];
		vsnprintf(buffer, sizeof(buffer), p_format, p_list);
		journal->push_back({ tag + buffer, p_err });
	}
};

// Restores both print switches and the flush flag when it goes out of scope.
class PrintSwitchGuard {
	bool line = print_line_enabled.load();
	bool error = print_error_enabled.load();
	bool flush = Logger::flush_stdout_on_print;

public:
	~PrintSwitchGuard() {
		print_line_enabled = line;
		print_error_enabled = error;
		Logger::flush_stdout_on_print = flush;
	}
};
