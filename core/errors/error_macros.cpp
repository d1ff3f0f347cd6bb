// The report function behind every check, the error-handler list and the engine-wide lock.

#include "core/errors/error_macros.h"

#include "core/errors/error_list.h"
#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"
#include "core/os/mutex.h"
#include "core/os/os.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

std::atomic<bool> printing_ready(false);

static ErrorHandlerRecord *error_handler_list = nullptr;
// Set while this thread is inside the normal report path, so a report raised from a logger or
// a handler cannot recurse.
static thread_local bool error_guard = false;

static Mutex &global_mutex() {
	// Constructed on first use and never destroyed: reports may happen during static teardown.
	static Mutex *mutex = new Mutex;
	return *mutex;
}

void global_mutex_lock() {
	global_mutex().lock();
}

void global_mutex_unlock() {
	global_mutex().unlock();
}

const char *error_type_name(int p_type) {
	switch (p_type) {
		case ERROR_TYPE_ERROR:
			return "ERROR";
		case ERROR_TYPE_WARNING:
			return "WARNING";
		case ERROR_TYPE_SCRIPT:
			return "SCRIPT ERROR";
		case ERROR_TYPE_SHADER:
			return "SHADER ERROR";
		default:
			return "UNKNOWN ERROR";
	}
}

const char *error_name(int p_error) {
	static const char *const names[ERR_MAX] = {
		"OK", "Failed", "Unavailable", "Unconfigured", "Unauthorized", "Parameter out of range", "Out of memory",
		"File not found", "File: Bad drive", "File: Bad path", "File: Permission denied", "File already in use",
		"Can't open file", "Can't write file", "Can't read file", "File unrecognized", "File corrupt",
		"Missing dependencies for file", "End of file", "Can't open", "Can't create", "Query failed", "Already in use",
		"Locked", "Timeout", "Can't connect", "Can't resolve", "Connection error", "Can't acquire resource", "Can't fork",
		"Invalid data", "Invalid parameter", "Already exists", "Does not exist", "Can't read database",
		"Can't write database", "Compilation failed", "Method not found", "Link failed", "Script failed",
		"Cyclic link detected", "Invalid declaration", "Duplicate symbol", "Parse error", "Busy", "Skip", "Help", "Bug",
		"Printer on fire"
	};
	if (p_error < 0 || p_error >= ERR_MAX) {
		return "(invalid error code)";
	}
	return names[p_error];
}

void add_error_handler(ErrorHandlerRecord *p_handler) {
	// Adding twice leaves one entry.
	remove_error_handler(p_handler);
	global_mutex_lock();
	p_handler->next = error_handler_list;
	error_handler_list = p_handler;
	global_mutex_unlock();
}

void remove_error_handler(ErrorHandlerRecord *p_handler) {
	global_mutex_lock();
	ErrorHandlerRecord *prev = nullptr;
	for (ErrorHandlerRecord *l = error_handler_list; l; l = l->next) {
		if (l == p_handler) {
			if (prev) {
				prev->next = l->next;
			} else {
				error_handler_list = l->next;
			}
			break;
		}
		prev = l;
	}
	global_mutex_unlock();
}

static void print_error_to_stderr(const char *p_function, const char *p_file, int p_line, const char *p_shown, ErrorType p_type) {
	fprintf(stderr, "%s: %s\n", error_type_name(p_type), p_shown);
	if (p_function && p_file) {
		fprintf(stderr, "   at: %s (%s:%i)\n", p_function, p_file, p_line);
	}
}

// ---- Held reports.

namespace {

// One report kept while its thread holds a lock. The texts are copied: the function name lives
// in a small per-thread ring that later reports overwrite, and messages are often temporaries.
struct HeldReport {
	std::string function;
	std::string file;
	int line = 0;
	std::string error;
	std::string message;
	bool editor_notify = false;
	ErrorType type = ERROR_TYPE_ERROR;
	bool has_site = false; // Function and file were given.
	// Set for held output other than a report (a print); the fields above are then unused.
	std::unique_ptr<HeldOutput> output;
};

thread_local uint32_t report_hold_depth = 0;
thread_local std::vector<HeldReport> held_reports;

bool is_fatal_report(const char *p_error) {
	// Every fatal check reports a text that starts so, and stops the program right after.
	return strncmp(p_error, "FATAL: ", 7) == 0;
}

void write_held_reports_to_stderr() {
	for (const HeldReport &report : held_reports) {
		if (report.output) {
			report.output->emit(true);
			continue;
		}
		const char *shown = report.message.empty() ? report.error.c_str() : report.message.c_str();
		print_error_to_stderr(report.has_site ? report.function.c_str() : nullptr, report.has_site ? report.file.c_str() : nullptr, report.line, shown, report.type);
	}
	held_reports.clear();
}

// True when the report was kept for later (or, being fatal, written out at once).
bool hold_report(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message, bool p_editor_notify, ErrorType p_type, const char *p_shown) {
	if (report_hold_depth == 0) {
		return false;
	}
	if (is_fatal_report(p_error)) {
		write_held_reports_to_stderr();
		print_error_to_stderr(p_function, p_file, p_line, p_shown, p_type);
		return true;
	}
	try {
		HeldReport report;
		report.has_site = p_function && p_file;
		report.function = p_function ? p_function : "";
		report.file = p_file ? p_file : "";
		report.line = p_line;
		report.error = p_error;
		report.message = p_message ? p_message : "";
		report.editor_notify = p_editor_notify;
		report.type = p_type;
		held_reports.push_back(std::move(report));
	} catch (...) {
		// No memory to keep it: the standard error stream still gets it, without waiting on a lock.
		print_error_to_stderr(p_function, p_file, p_line, p_shown, p_type);
	}
	return true;
}

} // namespace

void err_hold_reports_begin() {
	report_hold_depth++;
}

void err_hold_reports_end() {
	if (report_hold_depth == 0) {
		return;
	}
	report_hold_depth--;
	if (report_hold_depth > 0 || held_reports.empty()) {
		return;
	}
	// Taken out first: a handler called from here may report again, and may open a hold again.
	std::vector<HeldReport> reports;
	reports.swap(held_reports);
	for (const HeldReport &report : reports) {
		if (report.output) {
			report.output->emit(false);
			continue;
		}
		err_print_error(report.has_site ? report.function.c_str() : nullptr, report.has_site ? report.file.c_str() : nullptr, report.line,
				report.error.c_str(), report.message.c_str(), report.editor_notify, report.type);
	}
}

uint32_t err_held_report_count() {
	return uint32_t(held_reports.size());
}

bool err_output_held() {
	return report_hold_depth > 0;
}

void err_hold_output(HeldOutput *p_output) {
	std::unique_ptr<HeldOutput> output(p_output);
	if (!output) {
		return;
	}
	if (report_hold_depth == 0) {
		output->emit(false);
		return;
	}
	try {
		held_reports.emplace_back();
	} catch (...) {
		// No memory to keep it: made now on the plain path, which waits on no lock.
		output->emit(true);
		return;
	}
	held_reports.back().output = std::move(output);
}

void err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message, bool p_editor_notify, ErrorType p_type) {
	if (!p_error) {
		p_error = "";
	}
	const char *shown = (p_message && p_message[0]) ? p_message : p_error;

	if (!printing_ready.load(std::memory_order_acquire)) {
		print_error_to_stderr(p_function, p_file, p_line, shown, p_type);
		return;
	}

	if (error_guard) {
		fputs("While attempting to print an error, another error was printed:\n", stderr);
		print_error_to_stderr(p_function, p_file, p_line, shown, p_type);
		return;
	}

	if (hold_report(p_function, p_file, p_line, p_error, p_message, p_editor_notify, p_type, shown)) {
		return;
	}

	error_guard = true;
	if (OS *os = OS::get_singleton()) {
		// Taken under the report flag: an error raised while capturing goes to the standard
		// error stream instead of back here.
		const Vector<Ref<ScriptBacktrace>> backtraces = ScriptServer::capture_script_backtraces(false);
		os->print_error(p_function, p_file, p_line, p_error, p_message ? p_message : "", p_editor_notify, p_type, backtraces);
	} else {
		print_error_to_stderr(p_function, p_file, p_line, shown, p_type);
	}

	global_mutex_lock();
	for (ErrorHandlerRecord *l = error_handler_list; l; l = l->next) {
		l->callback(l->userdata, p_function, p_file, p_line, p_error, p_message ? p_message : "", p_editor_notify, p_type);
	}
	global_mutex_unlock();
	error_guard = false;
}

void err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size, const char *p_index_text, const char *p_size_text, const char *p_message, bool p_editor_notify, bool p_fatal) {
	// Built only on the failure path. Index and size texts are source expressions, so short;
	// a longer text is truncated rather than overflowing the buffer.
	char text[512];
	snprintf(text, sizeof(text), "%sIndex %s = %" PRId64 " is out of bounds (%s = %" PRId64 ").",
			p_fatal ? "FATAL: " : "", p_index_text, p_index, p_size_text, p_size);
	err_print_error(p_function, p_file, p_line, text, p_message, p_editor_notify, ERROR_TYPE_ERROR);
}

void flush_stdout() {
	fflush(stdout);
}

const char *err_function_name(const char *p_pretty_function) {
	static constexpr int RING = 4;
	static constexpr size_t LEN = 256;
	static thread_local char ring[RING][LEN];
	static thread_local int next = 0;
	char *out = ring[next];
	next = (next + 1) % RING;

	const char *s = p_pretty_function;
	const size_t n = strlen(s);
	// Find the parenthesis that opens the parameter list: the first '(' outside angle brackets,
	// skipping the one in "operator()".
	size_t open = n;
	int depth = 0;
	for (size_t i = 0; i < n; i++) {
		const char c = s[i];
		if (c == '<') {
			if (i >= 8 && strncmp(s + i - 8, "operator", 8) == 0) {
				continue;
			}
			depth++;
		} else if (c == '>') {
			if (i >= 8 && strncmp(s + i - 8, "operator", 8) == 0) {
				continue;
			}
			if (i > 0 && s[i - 1] == '-') {
				continue; // "operator->" or a trailing return arrow.
			}
			depth--;
		} else if (c == '(' && depth == 0) {
			if (i >= 8 && strncmp(s + i - 8, "operator", 8) == 0) {
				continue; // "operator()": the parameter list is the next parenthesis.
			}
			size_t after = i + 1;
			while (after < n && s[after] == ' ') {
				after++;
			}
			if (after < n && (s[after] == '*' || s[after] == '&')) {
				continue; // "R (*name(args))(...)": a function returning a function pointer.
			}
			open = i;
			break;
		}
	}
	// Walk back over the qualified name: identifiers, "::" and balanced template arguments.
	size_t start = open;
	// An operator's symbols ("operator<", "operator()") are part of the name, not brackets.
	size_t sym = open;
	while (sym > 0 && strchr("<>=!+-*/%&|^~[](),", s[sym - 1])) {
		sym--;
	}
	if (sym < open && sym >= 8 && strncmp(s + sym - 8, "operator", 8) == 0) {
		start = sym - 8;
	}
	depth = 0;
	while (start > 0) {
		const char c = s[start - 1];
		if (c == '>') {
			depth++;
		} else if (c == '<') {
			depth--;
		} else if (depth == 0 && (c == ' ' || c == '*' || c == '&')) {
			// "operator new" and friends keep their space.
			if (c == ' ' && start >= 9 && strncmp(s + start - 9, "operator", 8) == 0) {
				start--;
				continue;
			}
			break;
		}
		start--;
	}
	size_t len = open - start;
	if (len >= LEN) {
		len = LEN - 1;
	}
	memcpy(out, s + start, len);
	out[len] = '\0';
	return out;
}
