// The text form of values, shared by text scenes and resources, configuration files, project
// settings and the value-to-text utility functions: VariantParser reads it (character streams,
// tokenizer, values, tags and assignments), VariantWriter writes it. What the writer writes, the
// parser reads back equal (callables, signals, -0.0 and objects that are not resources excepted).
#pragma once

#include "core/io/file_access.h"
#include "core/io/resource.h"
#include "core/templates/hash_map.h"
#include "core/variant/variant.h"

class VariantParser {
public:
	// A character source with a read-ahead buffer. Read once, front to back; once the source is
	// empty, next_char() keeps returning 0 and at_end() stays true.
	struct Stream {
	private:
		static constexpr uint32_t READAHEAD_SIZE = 2048;
		char32_t buffer[READAHEAD_SIZE];
		uint32_t buffer_pos = 0;
		uint32_t buffer_len = 0;
		bool exhausted = false;

	protected:
		// Fills p_buffer with up to p_num_chars characters; 0 when the source has no more.
		virtual uint32_t _read_buffer(char32_t *p_buffer, uint32_t p_num_chars) = 0;

	public:
		// Read ahead READAHEAD_SIZE characters at a time (true) or one at a time.
		bool buffered = true;
		// One character given back by a reader; 0 means none.
		char32_t pushed_back = 0;

		// The source's own end test, for owners that read the source directly.
		virtual bool source_at_end() const = 0;
		// True when the characters are the bytes of UTF-8 text that readers still decode.
		virtual bool source_is_utf8() const = 0;
		virtual ~Stream() {}

		// The next character, or 0 at the end of the source (also for a 0 inside it).
		char32_t next_char();
		// True once a read came back empty (with or without read-ahead).
		bool at_end() const;
	};

	// The bytes of an open file, one character per byte (0-255); decoding happens in the readers.
	struct StreamFile : public Stream {
	protected:
		uint32_t _read_buffer(char32_t *p_buffer, uint32_t p_num_chars) override;

	public:
		Ref<FileAccess> file;

		bool source_at_end() const override;
		bool source_is_utf8() const override { return true; }
	};

	// The code points of a String; a 0 character marks the end when the text runs out.
	struct StreamString : public Stream {
	protected:
		uint32_t _read_buffer(char32_t *p_buffer, uint32_t p_num_chars) override;

	public:
		String text;
		int position = 0;

		bool source_at_end() const override;
		bool source_is_utf8() const override { return false; }
	};

	// Resolves a resource reference: p_stream is positioned right after "("; the hook reads its
	// arguments and the closing ")" itself, and fills r_res (null is allowed).
	typedef Error (*ResourceHookFunc)(void *p_context, Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str);

	// The caller's hooks for Resource(...), ExtResource(...) and SubResource(...); a null hook
	// leaves that name to the built-in form, which loads the path through the resource loader.
	struct ResourceHooks {
		void *context = nullptr;
		ResourceHookFunc parse_resource = nullptr;
		ResourceHookFunc parse_ext_resource = nullptr;
		ResourceHookFunc parse_sub_resource = nullptr;
	};

	enum TokenType {
		TK_CURLY_BRACKET_OPEN,
		TK_CURLY_BRACKET_CLOSE,
		TK_BRACKET_OPEN,
		TK_BRACKET_CLOSE,
		TK_PARENTHESIS_OPEN,
		TK_PARENTHESIS_CLOSE,
		TK_IDENTIFIER,
		TK_STRING,
		TK_STRING_NAME,
		TK_NUMBER,
		TK_COLOR,
		TK_COLON,
		TK_COMMA,
		TK_PERIOD,
		TK_EQUAL,
		TK_EOF,
		TK_ERROR,
		TK_MAX
	};

	// Punctuation, end and error tokens set only the type and leave the value as it was.
	struct Token {
		TokenType type = TK_EOF;
		Variant value;
	};

	// A bracketed tag: its name and, for a tag with fields, its key=value pairs in text order.
	struct Tag {
		String name;
		HashMap<String, Variant> fields;
	};

	// How deep arrays, dictionaries, typed containers and Object(...) values may nest: text nested
	// deeper is refused with NESTING_ERROR_TEXT, so that hostile input cannot exhaust the stack.
	// Far above what the writer produces (it stops at 100).
	static constexpr int MAX_NESTING_DEPTH = 1024;
	static const char *const NESTING_ERROR_TEXT;

	// The display names of the token types, as error messages print them.
	static const char *tk_name[TK_MAX];

	// Reads one token; ERR_PARSE_ERROR with the message in r_err_str for TK_ERROR, else OK.
	static Error read_token(Stream *p_stream, Token &r_token, int &r_line, String &r_err_str);

	// Reads one value from the stream. TK_EOF first gives ERR_FILE_EOF with r_ret untouched. With
	// p_allow_objects false, Object(...) and the built-in Resource(...) form are refused (text from
	// outside the program must not create objects or load files); hooks are still called.
	static Error read_variant(Stream *p_stream, Variant &r_ret, String &r_err_str, int &r_err_line, ResourceHooks *p_hooks = nullptr, bool p_allow_objects = true);
	// Reads the value that r_token starts; on an error r_value is untouched.
	static Error read_value(Token &r_token, Variant &r_value, Stream *p_stream, int &r_line, String &r_err_str, ResourceHooks *p_hooks = nullptr, bool p_allow_objects = true);

	static Error read_tag(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, ResourceHooks *p_hooks = nullptr, bool p_simple_tag = false, bool p_allow_objects = true);
	static Error read_tag_body(Token &r_token, Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, ResourceHooks *p_hooks = nullptr, bool p_simple_tag = false, bool p_allow_objects = true);
	// The next "key = value" (r_assign the key) or tag (r_assign empty); ERR_FILE_EOF at the end.
	static Error read_tag_or_assignment(Stream *p_stream, int &r_line, String &r_err_str, Tag &r_tag, String &r_assign, Variant &r_value, ResourceHooks *p_hooks = nullptr, bool p_simple_tag = false, bool p_allow_objects = true);

private:
	struct ValueReader;
};

class VariantWriter {
public:
	// Receives the next piece of text; the writer ignores the result.
	typedef Error (*StoreFunc)(void *p_context, const String &p_text);
	// The text standing for a resource, or empty when the caller has none.
	typedef String (*ResourceEncodeFunc)(void *p_context, const Ref<Resource> &p_resource);

	// Containers and objects deeper than this are written empty ("Max recursion reached").
	static constexpr int MAX_DEPTH = 100;

	// Writes p_variant through p_store. p_encode may be null. In compatible mode negative infinity
	// is "inf_neg" and byte arrays are lists of numbers. ERR_BUG for a value of no known type.
	static Error write(const Variant &p_variant, StoreFunc p_store, void *p_store_context, ResourceEncodeFunc p_encode, void *p_encode_context, int p_depth = 0, bool p_compatible = false);
	// Empties r_string and writes the value into it.
	static Error write_to_string(const Variant &p_variant, String &r_string, ResourceEncodeFunc p_encode = nullptr, void *p_encode_context = nullptr, bool p_compatible = true);

	// The store function whose context is a String: appends and returns OK.
	static Error append_to_string(void *p_context, const String &p_text);
	// The shortest text that reads back to the same float (32-bit when it fits exactly, else
	// 64-bit), "0" for zero, "inf_neg" for negative infinity in compatible mode.
	static String format_real(double p_value, bool p_compatible);
	// The same for 64-bit values (floats and 64-bit float arrays): always the double's own
	// shortest digits, since a double that a float happens to hold exactly (0.100000001490116...)
	// would otherwise be written with the float's digits ("0.1") and read back changed.
	static String format_double(double p_value, bool p_compatible);
	// Resource("path") or Resource("uid://...", "path") when the path has a registered UID.
	static String resource_reference_text(const String &p_path);
};
