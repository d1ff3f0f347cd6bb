// Command-line quoting and the line-wise collection of a child's output (see the header).

#include "platform/windows/process_command_line.h"

#include "core/typedefs.h"

#include <cstring>

namespace {

// Turns a program and its arguments into one command-line string, and a child's raw output into
// text. Quoting works per argument: a first pass decides whether wrapping or escaping is needed, a
// second rewrites the text, and the builder joins the results. Output gathers in a buffer that
// push fills and releases at line feeds; finish has to follow the last push, or a final line
// without a line feed is never handed on.
bool is_one_of(char32_t p_char, const char32_t *p_set) {
	for (const char32_t *s = p_set; *s; s++) {
		if (p_char == *s) {
			return true;
		}
	}
	return false;
}

// White space separates arguments; the others are special to the command interpreter.
const char32_t separating_characters[] = U" \t!&'()+,;=[]^`{}~";

} // namespace

String quote_process_argument(const String &p_text) {
	bool wrap = p_text.is_empty();
	bool has_quote = false;
	for (int i = 0; i < p_text.length(); i++) {
		wrap = wrap || is_one_of(p_text[i], separating_characters);
		has_quote = has_quote || p_text[i] == '"';
	}
	if (!wrap && !has_quote) {
		return p_text;
	}
	String quoted = wrap ? "\"" : "";
	int backslashes = 0;
	// Backslashes are held back until the next character shows whether they need escaping: a\b
	// comes out as it was, while a\"b becomes a\\\"b.
	for (int i = 0; i < p_text.length(); i++) {
		const char32_t c = p_text[i];
		if (c == '\\') {
			backslashes++;
			continue;
		}
		if (c == '"') {
			// 2n + 1 backslashes before a quote read back as n backslashes and a literal quote.
			backslashes = backslashes * 2 + 1;
		}
		for (; backslashes > 0; backslashes--) {
			quoted += "\\";
		}
		quoted += String::chr(c);
	}
	// Backslashes before the closing quote are doubled so that it still closes.
	for (backslashes *= wrap ? 2 : 1; backslashes > 0; backslashes--) {
		quoted += "\\";
	}
	if (wrap) {
		quoted += "\"";
	}
	return quoted;
}

String build_process_command_line(const String &p_program, const List<String> &p_arguments) {
	String command_line = quote_process_argument(p_program);
	for (const String &argument : p_arguments) {
		command_line += " " + quote_process_argument(argument);
	}
	return command_line;
}

void PipeLineSplitter::push(const uint8_t *p_bytes, size_t p_count, Sink p_sink, void *p_userdata) {
	if (p_count == 0) {
		return;
	}
	size_t last_line_feed = p_count;
	for (size_t i = p_count; i > 0; i--) {
		if (p_bytes[i - 1] == '\n') {
			last_line_feed = i - 1;
			break;
		}
	}
	if (last_line_feed == p_count) {
		pending.insert(pending.end(), p_bytes, p_bytes + p_count);
		return;
	}
	// With ab waiting, the block c\nd hands on abc\n in one call and leaves d. The sink gets the
	// buffer's own memory, which the next statement overwrites, so the pointer holds only during
	// the call.
	pending.insert(pending.end(), p_bytes, p_bytes + last_line_feed + 1);
	p_sink(pending.data(), pending.size(), p_userdata);
	pending.assign(p_bytes + last_line_feed + 1, p_bytes + p_count);
}

void PipeLineSplitter::finish(Sink p_sink, void *p_userdata) {
	if (!pending.empty()) {
		p_sink(pending.data(), pending.size(), p_userdata);
	}
	pending.clear();
}

String decode_pipe_text(const uint8_t *p_bytes, size_t p_count, CodePageDecoder p_convert) {
	if (p_count == 0) {
		return String();
	}
	// The converter takes an int count, so a larger block goes to UTF-8. A unit count above the
	// vector's size is refused too, as reading it would run past the end.
	if (p_convert && p_count <= size_t(INT32_MAX)) {
		std::vector<char16_t> wide;
		const int units = p_convert(p_bytes, int(p_count), wide);
		if (units > 0 && size_t(units) <= wide.size()) {
			String text;
			text.append_utf16(wide.data(), units);
			return text;
		}
	}
	String text;
	text.append_utf8((const char *)p_bytes, int(MIN(p_count, size_t(INT32_MAX))));
	return text;
}
