// The print functions, the print-handler list and the rich-text (BBCode) to ANSI conversion.
// Every print either reaches the OS singleton and then the handlers, or, before start-up or when
// a thread prints from inside its own print, goes straight to the C standard streams.

#include "core/string/print_string.h"

#include "core/errors/error_macros.h"
#include "core/os/os.h"
#include "core/string/char_utils.h"

#include <cstdio>

std::atomic<bool> print_line_enabled(true);
std::atomic<bool> print_error_enabled(true);
std::atomic<bool> verbose_printing_enabled(false);

// Guarded by the engine-wide lock (global_mutex_lock/unlock).
static PrintHandlerRecord *print_handler_list = nullptr;
// Set while this thread is inside a print function's normal path: a logger or a handler that
// prints from there is sent to the C streams instead of recursing.
static thread_local bool print_guard = false;

// Same text as the error reporter's re-entry line.
static const char *const REENTRY_LINE = "While attempting to print an error, another error was printed:\n";

// ---- Handler list

// Unlinks the first entry that is p_handler; the caller holds the global lock. The unlinked
// record keeps its `next`, so a walk that is standing on it can still move on.
static bool unlink_print_handler(PrintHandlerRecord *p_handler) {
	PrintHandlerRecord *prev = nullptr;
	for (PrintHandlerRecord *l = print_handler_list; l; l = l->next) {
		if (l == p_handler) {
			if (prev) {
				prev->next = l->next;
			} else {
				print_handler_list = l->next;
			}
			return true;
		}
		prev = l;
	}
	return false;
}

void add_print_handler(PrintHandlerRecord *p_handler) {
	CHECK_NULL(p_handler);
	CHECK_NULL(p_handler->callback);
	global_mutex_lock();
	unlink_print_handler(p_handler);
	p_handler->next = print_handler_list;
	print_handler_list = p_handler;
	global_mutex_unlock();
}

void remove_print_handler(PrintHandlerRecord *p_handler) {
	PrintHandlerRecord *l = nullptr;
	global_mutex_lock();
	if (unlink_print_handler(p_handler)) {
		l = p_handler;
	}
	global_mutex_unlock();
	// Reported after the lock is released.
	CHECK_NULL(l);
}

static void call_print_handlers(const String &p_string, bool p_error, bool p_rich) {
	global_mutex_lock();
	for (PrintHandlerRecord *l = print_handler_list; l; l = l->next) {
		l->callback(l->userdata, p_string, p_error, p_rich);
	}
	global_mutex_unlock();
}

// ---- Output paths

void print_to_std_stream(const String &p_string, bool p_to_stderr, bool p_reentered) {
	FILE *stream = p_to_stderr ? stderr : stdout;
	if (p_reentered) {
		fputs(REENTRY_LINE, stream);
	}
	fprintf(stream, "%s\n", p_string.utf8().get_data());
}

// Which OS output a print function uses on its normal path.
enum class PrintTarget {
	STDOUT_LINE, // OS::print, "%s\n"
	STDERR_LINE, // OS::printerr, "%s\n"
	STDOUT_RAW, // OS::print, "%s"
};

static void print_through_os(const String &p_shown, const String &p_handed, PrintTarget p_target, bool p_reentry_to_stderr, bool p_call_handlers, bool p_error, bool p_rich);

namespace {

// A print kept back while its thread holds its output (see err_hold_output).
class HeldPrint final : public HeldOutput {
	String shown;
	String handed;
	PrintTarget target;
	bool reentry_to_stderr;
	bool call_handlers;
	bool error;
	bool rich;

public:
	HeldPrint(const String &p_shown, const String &p_handed, PrintTarget p_target, bool p_reentry_to_stderr, bool p_call_handlers, bool p_error, bool p_rich) :
			shown(p_shown), handed(p_handed), target(p_target), reentry_to_stderr(p_reentry_to_stderr), call_handlers(p_call_handlers), error(p_error), rich(p_rich) {}
	void emit(bool p_plain) override {
		if (p_plain) {
			fputs(shown.utf8().get_data(), target == PrintTarget::STDERR_LINE ? stderr : stdout);
			if (target != PrintTarget::STDOUT_RAW) {
				fputc('\n', target == PrintTarget::STDERR_LINE ? stderr : stdout);
			}
			return;
		}
		print_through_os(shown, handed, target, reentry_to_stderr, call_handlers, error, rich);
	}
};

} // namespace

// Steps 3 to 5 shared by the four print functions: fallback, re-entry, normal path and handlers.
// p_shown is what the OS prints; p_handed is what the handlers see (they differ for rich text).
static void print_through_os(const String &p_shown, const String &p_handed, PrintTarget p_target, bool p_reentry_to_stderr, bool p_call_handlers, bool p_error, bool p_rich) {
	if (!printing_ready.load(std::memory_order_acquire)) {
		print_to_std_stream(p_shown, false, false);
		return;
	}
	if (print_guard) {
		print_to_std_stream(p_shown, p_reentry_to_stderr, true);
		return;
	}
	if (err_output_held()) {
		// This thread holds the class-database lock, which ranks below the engine-wide mutex
		// that the handlers need: the print is made, in order, once the lock is released.
		err_hold_output(new HeldPrint(p_shown, p_handed, p_target, p_reentry_to_stderr, p_call_handlers, p_error, p_rich));
		return;
	}

	print_guard = true;
	const CharString text = (p_target == PrintTarget::STDOUT_RAW ? p_shown : p_shown + "\n").utf8();
	OS *os = OS::get_singleton();
	if (p_target == PrintTarget::STDERR_LINE) {
		if (os) {
			os->printerr("%s", text.get_data());
		} else {
			fputs(text.get_data(), stderr);
		}
	} else {
		if (os) {
			os->print("%s", text.get_data());
		} else {
			fputs(text.get_data(), stdout);
		}
	}
	if (p_call_handlers) {
		call_print_handlers(p_handed, p_error, p_rich);
	}
	print_guard = false;
}

void print_line(const String &p_string) {
	if (!print_line_enabled.load(std::memory_order_relaxed)) {
		return;
	}
	print_through_os(p_string, p_string, PrintTarget::STDOUT_LINE, false, true, false, false);
}

void print_error(const String &p_string) {
	if (!print_error_enabled.load(std::memory_order_relaxed)) {
		return;
	}
	print_through_os(p_string, p_string, PrintTarget::STDERR_LINE, true, true, true, false);
}

void print_rich_to_ansi(const String &p_string) {
	if (!print_line_enabled.load(std::memory_order_relaxed)) {
		return;
	}
	print_through_os(rich_text_to_ansi(p_string), p_string, PrintTarget::STDOUT_LINE, false, true, false, true);
}

void print_raw(const String &p_string) {
	print_through_os(p_string, p_string, PrintTarget::STDOUT_RAW, true, false, false, false);
}

// ---- Rich text to ANSI

// True when the p_len code points at p_text are exactly the ASCII literal p_literal.
static bool span_equals(const char32_t *p_text, int p_len, const char *p_literal) {
	int i = 0;
	for (; i < p_len; i++) {
		if (p_literal[i] == '\0' || p_text[i] != char32_t((unsigned char)p_literal[i])) {
			return false;
		}
	}
	return p_literal[i] == '\0';
}

// True when the span starts with p_prefix; r_rest_* then describe what follows it.
static bool span_begins_with(const char32_t *p_text, int p_len, const char *p_prefix, const char32_t *&r_rest, int &r_rest_len) {
	int i = 0;
	for (; p_prefix[i] != '\0'; i++) {
		if (i >= p_len || p_text[i] != char32_t((unsigned char)p_prefix[i])) {
			return false;
		}
	}
	r_rest = p_text + i;
	r_rest_len = p_len - i;
	return true;
}

// The plain (tag without argument) entries of the tag table.
struct RichTag {
	const char *tag;
	const char *sequence;
};

static const RichTag plain_tags[] = {
	{ "b", "\033[1m" },
	{ "/b", "\033[22m" },
	{ "i", "\033[3m" },
	{ "/i", "\033[23m" },
	{ "u", "\033[4m" },
	{ "/u", "\033[24m" },
	{ "s", "\033[9m" },
	{ "/s", "\033[29m" },
	{ "code", "\033[2m" },
	{ "/code", "\033[22m" },
	{ "indent", "    " },
	{ "center", "\n\t\t\t" },
	{ "right", "\n\t\t\t\t\t\t" },
	{ "/indent", "" },
	{ "url", "" },
	{ "/url", "" },
	{ "/center", "" },
	{ "/right", "" },
	{ "/color", "\033[39m" },
	{ "/bgcolor", "\033[49m" },
	{ "/fgcolor", "\033[39;49m" },
};

// Named terminal colours, in lookup order, with their foreground, background and both-at-once
// sequences.
struct RichColor {
	const char *name;
	const char *foreground;
	const char *background;
	const char *both;
};

static const RichColor named_colors[] = {
	{ "black", "\033[30m", "\033[40m", "\033[30;40m" },
	{ "red", "\033[91m", "\033[101m", "\033[91;101m" },
	{ "green", "\033[92m", "\033[102m", "\033[92;102m" },
	{ "lime", "\033[92m", "\033[102m", "\033[92;102m" },
	{ "yellow", "\033[93m", "\033[103m", "\033[93;103m" },
	{ "blue", "\033[94m", "\033[104m", "\033[94;104m" },
	{ "magenta", "\033[95m", "\033[105m", "\033[95;105m" },
	{ "pink", "\033[38;5;218m", "\033[48;5;218m", "\033[38;5;218;48;5;218m" },
	{ "purple", "\033[38;5;98m", "\033[48;5;98m", "\033[38;5;98;48;5;98m" },
	{ "cyan", "\033[96m", "\033[106m", "\033[96;106m" },
	{ "white", "\033[97m", "\033[107m", "\033[97;107m" },
	{ "orange", "\033[38;5;208m", "\033[48;5;208m", "\033[38;5;208;48;5;208m" },
	{ "gray", "\033[90m", "\033[100m", "\033[90;100m" },
};

enum class ColorSlot {
	FOREGROUND,
	BACKGROUND,
	BOTH,
};

// Reads an HTML colour code (optional '#', then 3, 4, 6 or 8 hexadecimal digits: RGB, RGBA,
// RRGGBB, RRGGBBAA) into 8-bit channels; alpha is not needed by a terminal. Anything else is
// opaque black. Channels are kept as integers so that 0x80 prints as 128 exactly, where a round
// trip through a float channel could truncate it to 127.
static void parse_terminal_color(const char32_t *p_text, int p_len, int r_rgb[3]) {
	r_rgb[0] = r_rgb[1] = r_rgb[2] = 0;
	if (p_len > 0 && p_text[0] == '#') {
		p_text++;
		p_len--;
	}
	if (p_len != 3 && p_len != 4 && p_len != 6 && p_len != 8) {
		return;
	}
	int values[8];
	for (int i = 0; i < p_len; i++) {
		values[i] = hex_digit_value(p_text[i]);
		if (values[i] < 0) {
			return;
		}
	}
	for (int c = 0; c < 3; c++) {
		if (p_len <= 4) {
			r_rgb[c] = values[c] * 17; // One digit per channel: 0xA stands for 0xAA.
		} else {
			r_rgb[c] = values[c * 2] * 16 + values[c * 2 + 1];
		}
	}
}

static void append_color(String &r_output, const char32_t *p_value, int p_len, ColorSlot p_slot) {
	for (const RichColor &color : named_colors) {
		if (span_equals(p_value, p_len, color.name)) {
			switch (p_slot) {
				case ColorSlot::FOREGROUND:
					r_output += color.foreground;
					break;
				case ColorSlot::BACKGROUND:
					r_output += color.background;
					break;
				case ColorSlot::BOTH:
					r_output += color.both;
					break;
			}
			return;
		}
	}

	int rgb[3];
	parse_terminal_color(p_value, p_len, rgb);
	char buffer[64];
	switch (p_slot) {
		case ColorSlot::FOREGROUND:
			snprintf(buffer, sizeof(buffer), "\033[38;2;%d;%d;%dm", rgb[0], rgb[1], rgb[2]);
			break;
		case ColorSlot::BACKGROUND:
			snprintf(buffer, sizeof(buffer), "\033[48;2;%d;%d;%dm", rgb[0], rgb[1], rgb[2]);
			break;
		case ColorSlot::BOTH:
			snprintf(buffer, sizeof(buffer), "\033[38;2;%d;%d;%d;48;2;%d;%d;%dm", rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2]);
			break;
	}
	r_output += buffer;
}

// Appends the sequence of the tag [p_tag] and returns true, or returns false for a tag not in the
// table (the caller then prints it as text).
static bool append_tag_sequence(String &r_output, const char32_t *p_tag, int p_len) {
	for (const RichTag &tag : plain_tags) {
		if (span_equals(p_tag, p_len, tag.tag)) {
			r_output += tag.sequence;
			return true;
		}
	}
	const char32_t *value = nullptr;
	int value_len = 0;
	if (span_begins_with(p_tag, p_len, "color=", value, value_len)) {
		append_color(r_output, value, value_len, ColorSlot::FOREGROUND);
		return true;
	}
	if (span_begins_with(p_tag, p_len, "bgcolor=", value, value_len)) {
		append_color(r_output, value, value_len, ColorSlot::BACKGROUND);
		return true;
	}
	if (span_begins_with(p_tag, p_len, "fgcolor=", value, value_len)) {
		append_color(r_output, value, value_len, ColorSlot::BOTH);
		return true;
	}
	return false;
}

// Position of the first p_char at or after p_from, or -1.
static int find_code_point(const char32_t *p_text, int p_len, char32_t p_char, int p_from) {
	for (int i = p_from; i < p_len; i++) {
		if (p_text[i] == p_char) {
			return i;
		}
	}
	return -1;
}

String rich_text_to_ansi(const String &p_text) {
	const char32_t *text = p_text.get_data();
	const int len = p_text.length();
	String output;

	// One left-to-right pass: plain text runs are copied, tags replaced by their sequences.
	int pos = 0;
	while (pos <= len) {
		int open = find_code_point(text, len, '[', pos);
		if (open < 0) {
			open = len;
		}
		String txt = open > pos ? p_text.substr(pos, open - pos) : String();
		if (open == len) {
			output += txt;
			break;
		}
		const int close = find_code_point(text, len, ']', open + 1);
		if (close < 0) {
			// Unterminated "[": the rest is plain text.
			txt += p_text.substr(open);
			output += txt;
			break;
		}
		pos = close + 1;
		output += txt;
		if (!append_tag_sequence(output, text + open + 1, close - open - 1)) {
			// Not a known tag: print its "[" and carry on right after it, so the tag's own
			// characters come out as text (and a "[" inside it can still open a real tag).
			output += "[";
			pos = open + 1;
		}
	}
	output += "\033[0m";
	return output;
}
