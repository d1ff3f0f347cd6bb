// JSON: reading JSON text into values, writing values as JSON text, and the typed native form
// that carries every engine value through JSON without losing its type. An instance is a
// resource holding the result of one parse; the reading, writing and conversion routines are
// static and keep all their state in their arguments, so they run on any thread.
#pragma once

#include "core/io/resource.h"
#include "core/variant/variant.h"

struct ContainerElementType;

class JSON : public Resource {
	ZCLASS(JSON, Resource);

public:
	// Token kinds of the reader; the numbering is fixed (error messages name them).
	enum TokenType {
		TOKEN_BRACE_OPEN,
		TOKEN_BRACE_CLOSE,
		TOKEN_BRACKET_OPEN,
		TOKEN_BRACKET_CLOSE,
		TOKEN_IDENTIFIER,
		TOKEN_STRING,
		TOKEN_NUMBER,
		TOKEN_COLON,
		TOKEN_COMMA,
		TOKEN_EOF,
		TOKEN_MAX
	};

	// One token: a string or identifier carries its text, a number its 64-bit float.
	struct JSONToken {
		TokenType kind = TOKEN_EOF;
		Variant value;
	};

	// The containers being written at the moment, outermost first: a container met again while it
	// is still open contains itself. Kept as handles, compared by shared storage.
	struct OpenContainers;

private:
	String parsed_text;
	Variant data;
	String error_message;
	int error_line = 0;

	static void _stringify(String &r_out, const Variant &p_var, const String &p_indent, int p_cur_indent, bool p_sort_keys, OpenContainers &r_open, bool p_full_precision);

	static bool _encode_container_type(Dictionary &r_dict, const String &p_key, const ContainerElementType &p_type, bool p_full_objects);
	static bool _decode_container_type(const Dictionary &p_dict, const String &p_key, ContainerElementType &r_type, bool p_allow_objects);

protected:
	static void _bind_methods();

public:
	// ---- Reading (all positions index the text's code points; line counts newlines read).
	// One whole text into r_value; on failure r_value is left as it was (set to null only when
	// content follows a complete value) and r_err_str / r_err_line describe the failure.
	static Error _parse_text(const String &p_text, Variant &r_value, String &r_err_str, int &r_err_line);
	static Error _read_token(const char32_t *p_str, int &r_index, int p_len, JSONToken &r_token, int &r_line, String &r_err_str);
	static Error _read_value(Variant &r_value, const JSONToken &p_token, const char32_t *p_str, int &r_index, int p_len, int &r_line, int p_depth, String &r_err_str);
	static Error _read_array(Array &r_array, const char32_t *p_str, int &r_index, int p_len, int &r_line, int p_depth, String &r_err_str);
	static Error _read_object(Dictionary &r_object, const char32_t *p_str, int &r_index, int p_len, int &r_line, int p_depth, String &r_err_str);

	// ---- Writing. Never fails: values it cannot represent are reported and replaced.
	static String stringify(const Variant &p_var, const String &p_indent = "", bool p_sort_keys = true, bool p_full_precision = false);

	// ---- The native form.
	static Variant from_native(const Variant &p_variant, bool p_full_objects = false);
	static Variant to_native(const Variant &p_json, bool p_allow_objects = false);
	static Variant _from_native(const Variant &p_variant, bool p_full_objects, int p_depth);
	static Variant _to_native(const Variant &p_json, bool p_allow_objects, int p_depth);

	// ---- The parse-result object.
	static Variant parse_string(const String &p_json_string);
	Error parse(const String &p_json_string, bool p_keep_text = false);
	String get_parsed_text() const { return parsed_text; }
	Variant get_data() const { return data; }
	void set_data(const Variant &p_data);
	int get_error_line() const { return error_line; }
	String get_error_message() const { return error_message; }

	JSON() = default;
};
