// The Windows layer's fixed tables and text rules, free of Win32 calls so that every host can test
// them: code-page names, the user-interface locale table, the marketing name of a system version,
// the text of a system error, and the small parsers of registry and standard-input text.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/hash_map.h"

#include <cstdint>

// Fills p_table with the encoding names (upper case) and their code-page numbers; the empty
// name is the system's ANSI code page (0).
void fill_code_page_table(HashMap<String, int32_t> &p_table);

// The locale of a user-interface language identifier (primary language in the low 10 bits, the
// sublanguage in the high 6): the row of both numbers, else the language's neutral row, else "en".
String locale_for_language_id(uint16_t p_language_id);

// "11 (build 22631)", "Server 2019 (build 17763)", "Unknown (build 9600)" ...
String windows_version_alias(uint32_t p_major, uint32_t p_build, bool p_server);

// "Error <code>: <message>" with every carriage return and line feed of the message removed.
String compose_system_error_text(uint32_t p_code, const String &p_message);

// A registry string value read as p_size bytes of UTF-16: decoded up to its first zero unit, or
// all of it when the value lacks its terminating zero; an odd last byte is ignored.
String decode_registry_string(const uint8_t *p_bytes, size_t p_size);

// The computer model from the BIOS product and board names: the first one that is not empty and
// not the firmware's placeholder, else "GenericDevice".
String choose_model_name(const String &p_product, const String &p_board);

// True when the per-application graphics preference value holds the setting "GpuPreference=1".
bool gpu_preference_is_power_saving(const String &p_value);

// p_text as a double-quoted WMI query literal, backslashes and double quotes escaped.
String wql_string_literal(const String &p_text);

// Bytes read from standard input as text: UTF-8, "\r\n" made "\n", trailing line feeds removed.
String stdin_bytes_to_text(const uint8_t *p_bytes, size_t p_count);

// System fonts: the concrete Windows family of a generic CSS family name ("sans-serif" in any
// letter case is "Arial"); any other name unchanged.
String resolve_generic_font_family(const String &p_name);
// The engine's font weight (100 to 999) and stretch (a percentage) on DirectWrite's scales.
int to_directwrite_weight(int p_weight);
int to_directwrite_stretch(int p_stretch);
