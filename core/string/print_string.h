// Printing: the functions all ordinary engine output goes through, the print-handler list that lets
// long-lived owners (the remote debugger) see that output, and the conversion of BBCode-style rich
// text into ANSI terminal escapes. Before start-up and on re-entry the text goes to the C streams.
#pragma once

#include <atomic>
#include <type_traits>

#include "core/string/ustring.h"

// Gate `print_line` and `print_rich_to_ansi` (stdout) and `print_error` (stderr); true at load.
// `Engine::set_print_to_stdout` / `set_print_error_messages` write them.
extern std::atomic<bool> print_line_enabled;
extern std::atomic<bool> print_error_enabled;
// The engine-wide verbose switch read by `print_verbose` ("-v"/"--verbose" or the project
// setting). Kept here until the OS singleton carries its own verbose flag.
extern std::atomic<bool> verbose_printing_enabled;

typedef void (*PrintHandlerFunc)(void *p_userdata, const String &p_string, bool p_error, bool p_rich);

// Owned by whoever registers it; must stay valid while linked.
struct PrintHandlerRecord {
	PrintHandlerFunc callback = nullptr;
	void *userdata = nullptr;
	PrintHandlerRecord *next = nullptr;
};

// Links the record at the head of the list (newest first). A record that is already linked is
// moved to the head instead of being linked a second time, which would close the list into a loop.
void add_print_handler(PrintHandlerRecord *p_handler);
// Unlinks the record; reports when it is not in the list.
void remove_print_handler(PrintHandlerRecord *p_handler);

// The fallback writer: "%s\n" of the UTF-8 text to stdout (or stderr), preceded by the
// re-entry line when p_reentered is set.
void print_to_std_stream(const String &p_string, bool p_to_stderr, bool p_reentered);

// Turns the BBCode-style tags of p_text into ANSI escape sequences (unknown tags stay as text)
// and always ends the result with a reset (ESC[0m).
String rich_text_to_ansi(const String &p_text);

void print_line(const String &p_string);
void print_error(const String &p_string);
// Converts p_string with `rich_text_to_ansi`; handlers receive the unconverted text.
void print_rich_to_ansi(const String &p_string);
// No line break added on the normal path; handlers are not called.
void print_raw(const String &p_string);

// The engine-wide verbose test.
inline bool is_print_verbose_enabled() {
	return verbose_printing_enabled.load(std::memory_order_relaxed);
}

// Prints a line only in verbose mode; the argument is not even evaluated otherwise.
#define print_verbose(m_text)               \
	do {                                    \
		if (is_print_verbose_enabled()) {   \
			print_line(m_text);             \
		}                                   \
	} while (false)

// The text form of one argument of the multi-argument `print_line`: strings as they are (C strings
// as Latin-1), integers in decimal, booleans as "true"/"false".
template <typename T>
String print_argument_text(const T &p_value) {
	if constexpr (std::is_same_v<T, bool>) {
		return p_value ? String("true") : String("false");
	} else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
		return itos(int64_t(p_value));
	} else if constexpr (std::is_integral_v<T>) {
		return uitos(uint64_t(p_value));
	} else {
		return String(p_value);
	}
}

// Prints the text forms of all arguments joined by one blank: print_line(1, "a") prints "1 a".
template <typename A, typename B, typename... Rest>
void print_line(const A &p_first, const B &p_second, const Rest &...p_rest) {
	String text = print_argument_text(p_first);
	text += " ";
	text += print_argument_text(p_second);
	((text += " ", text += print_argument_text(p_rest)), ...);
	print_line(text);
}
