// The text rules of starting a Windows child process, kept free of Win32 calls so that every
// host can test them: how a command line is quoted so that the child's CommandLineToArgvW gives
// back exactly the arguments we passed, and how a child's output is cut into whole lines.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/list.h"

#include <cstdint>
#include <vector>

// One argument in the form CommandLineToArgvW reads back unchanged. Unchanged when it is not
// empty and holds no space or tab, no double quote and none of the command interpreter's
// special characters ! & ' ( ) + , ; = [ ] ^ ` { } ~. A double quote is escaped with a backslash
// and the backslashes in front of it doubled; an empty argument or one with a space, a tab or a special
// characters is wrapped in double quotes (backslashes before the closing quote doubled).
String quote_process_argument(const String &p_text);

// The program (already in native form) and each argument, quoted, joined by single spaces.
String build_process_command_line(const String &p_program, const List<String> &p_arguments);

// Collects a child's output as it arrives in blocks and hands it on in whole lines: each block's
// bytes up to and including its last line feed go out together, the rest waits for the next block
// (or for finish()). A line is therefore never split between two hand-overs, except a last line
// without a line feed.
class PipeLineSplitter {
	std::vector<uint8_t> pending;

public:
	typedef void (*Sink)(const uint8_t *p_bytes, size_t p_count, void *p_userdata);

	void push(const uint8_t *p_bytes, size_t p_count, Sink p_sink, void *p_userdata);
	// Hands on whatever waits (the last line without a line feed) and empties the buffer.
	void finish(Sink p_sink, void *p_userdata);
	size_t pending_size() const { return pending.size(); }
};

// Decodes a block of child output: with the system's code-page converter when it gives text,
// otherwise as UTF-8 (invalid bytes become replacement characters, never a failure). p_convert
// turns the bytes into UTF-16 and answers the number of units; null or 0 falls back to UTF-8.
typedef int (*CodePageDecoder)(const uint8_t *p_bytes, int p_count, std::vector<char16_t> &r_text);
String decode_pipe_text(const uint8_t *p_bytes, size_t p_count, CodePageDecoder p_convert);
