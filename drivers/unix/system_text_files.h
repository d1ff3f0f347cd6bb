// Readers of the small system text files the OS layer consults (/proc/meminfo, /proc/cpuinfo,
// /etc/os-release, /etc/machine-id): their contents come from outside the engine, so every
// reader accepts any text and gives an empty or zero result for what it cannot use.
#pragma once

#include "core/string/ustring.h"

#include <cstdint>

namespace system_text_files {

// The whole of a small text file, or false when it cannot be read.
bool read(const char *p_path, String &r_text);
// The value of a "key<separator>value" line of p_text, stripped; "" when the key is absent.
String find_keyed_line(const String &p_text, const String &p_key, const String &p_separator);
// A number of kibibytes from a /proc/meminfo line, in bytes; 0 when absent, negative or too
// large for 64 bits.
int64_t meminfo_bytes(const String &p_meminfo, const char *p_key);
// Removes one pair of surrounding double quotes.
String unquote(const String &p_text);

} // namespace system_text_files
