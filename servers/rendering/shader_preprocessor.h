// ShaderPreprocessor: turns shader or include text into what the shading-language parser reads.
// Strips comments, carries out the directives (define, undef, conditions, error, include, pragma)
// and expands macros line by line, keeping the line count of the source.
#pragma once

#include "core/errors/error_list.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/string/ustring.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/rb_map.h"
#include "core/templates/rb_set.h"
#include "core/templates/vector.h"
#include "scene/resources/shader_include.h"

#include <cstdint>

class ShaderPreprocessor {
public:
	// The cursor marker an editor places in the text to ask what may be typed there.
	static constexpr char32_t CURSOR = 0xFFFF;
	// Passes of macro expansion over one text that may expand something before it is refused.
	static constexpr int MAX_EXPANSION_PASSES = 50;
	// Longest text one expansion may produce, in characters: macros that double their text on
	// every pass stop here instead of exhausting memory.
	static constexpr int MAX_EXPANSION_LENGTH = 1 << 20;
	static constexpr int MAX_INCLUDE_DEPTH = 25;

	enum CompletionType {
		COMPLETION_TYPE_NONE = 0,
		COMPLETION_TYPE_DIRECTIVE = 1,
		COMPLETION_TYPE_PRAGMA = 3,
		COMPLETION_TYPE_CONDITION = 4,
		COMPLETION_TYPE_INCLUDE_PATH = 5,
	};

	struct FilePosition {
		String file;
		int line = 0; // 1-based
	};

	struct Region {
		String file;
		int from_line = -1;
		int to_line = -1;
		bool enabled = false;
		Region *parent = nullptr;
	};

	typedef void (*IncludeCompletionFunction)(List<ScriptLanguage::CodeCompletionOption> *);

	struct Token {
		char32_t text = 0; // 0 marks the end of the text.
		int line = 0; // 0-based
	};

	struct Define {
		Vector<String> arguments;
		String body;
		bool is_builtin = false;
	};

	struct Branch {
		Vector<bool> conditions;
		Branch *parent = nullptr;
		bool else_defined = false;
	};

	struct State {
		RBMap<String, Define *> defines; // Owns the Define objects.
		List<Branch> branches;
		Branch *current_branch = nullptr;
		int condition_depth = 0;
		RBSet<String> included_paths;
		List<uint64_t> active_hashes;
		int include_depth = 0;
		String current_filename;
		String error;
		List<FilePosition> file_positions;
		bool save_regions = false;
		RBMap<String, List<Region>> regions;
		Region *current_region = nullptr;
		bool disabled = false;
		CompletionType completion_type = COMPLETION_TYPE_NONE;
		HashSet<Ref<ShaderInclude>> shader_includes;
		bool completion_show_defines = false;
	};

	// Reader over comment-stripped text. Reads at or past size give 0; size counts the
	// terminating NUL, so the NUL itself is read once as a character.
	class Tokenizer {
		const char32_t *chars = nullptr;

	public:
		String code;
		int line = 0;
		int index = 0;
		int size = 0;
		LocalVector<Token> generated; // Newlines consumed by a directive, not yet written out.

		char32_t peek() const { return index < size ? chars[index] : char32_t(0); }
		char32_t next();
		Token get_token();
		LocalVector<Token> read_until(char32_t p_what);
		String read_identifier(bool *r_cursor = nullptr, bool p_started = false);
		int skip_line_continuations(int p_offset);
		bool consume_rest_of_line();

		explicit Tokenizer(const String &p_code);
	};

	class CommentStripper {
		const char32_t *chars = nullptr;
		int size = 0;

		char32_t peek() const { return index < size ? chars[index] : char32_t(0); }
		bool skip_to(char32_t p_what);

	public:
		String code;
		LocalVector<char32_t> stripped;
		int index = 0;
		int line = 0;
		int comment_line_open = 0;
		int comments_open = 0;
		int in_string = 0;

		String strip();

		explicit CommentStripper(const String &p_code);
	};

private:
	LocalVector<char32_t> output;
	State *state = nullptr;
	// Start in output of the text not yet macro-expanded: the current line, or what follows an
	// included block (which its own run expanded already).
	uint32_t line_start = 0;

	void process_directive(Tokenizer *p_tokenizer);

	void process_if(Tokenizer *p_tokenizer);
	void process_ifdef(Tokenizer *p_tokenizer);
	void process_ifndef(Tokenizer *p_tokenizer);
	void process_ifdef_common(Tokenizer *p_tokenizer, bool p_defined, const char *p_name);
	void process_elif(Tokenizer *p_tokenizer);
	void process_else(Tokenizer *p_tokenizer);
	void process_endif(Tokenizer *p_tokenizer);
	void process_error(Tokenizer *p_tokenizer);
	void process_undef(Tokenizer *p_tokenizer);
	void process_pragma(Tokenizer *p_tokenizer);
	void process_define(Tokenizer *p_tokenizer);
	void handle_include(Tokenizer *p_tokenizer);

	// Reads, expands and evaluates the condition of #if or #elif; false after a recorded error.
	bool evaluate_condition(Tokenizer *p_tokenizer, int p_line, bool &r_holds);
	void start_branch_condition(Tokenizer *p_tokenizer, bool p_success, bool p_continue = false);
	String next_directive(Tokenizer *p_tokenizer, const Vector<String> &p_directives);
	void add_region(int p_line, bool p_enabled, Region *p_parent);

	Error expand_condition(const String &p_string, int p_line, String &r_expanded);
	Error expand_macros(const String &p_string, int p_line, String &r_expanded);
	// Expands every occurrence of one macro in one left-to-right scan; the replacement text is
	// not searched again by this scan. True when something was expanded.
	bool expand_macros_once(const String &p_string, int p_line, const String &p_name, const Define *p_define, String &r_expanded);
	// Reads the argument list that must follow a function-like macro's name (blanks allowed
	// between). r_end is the position after the closing parenthesis. False after an error.
	bool read_macro_arguments(const String &p_text, int p_from, int p_line, Vector<String> &r_arguments, int &r_end);
	void set_expected_error(const String &p_what, int p_line);
	void set_unexpected_token_error(const String &p_what, int p_line);

	void expand_output_line(uint32_t p_start, int p_line);
	void register_builtin_defines();

public:
	static void concatenate_macro_body(String &r_body);
	// The body with every whole-word parameter name replaced by its argument, in one scan, so that
	// an argument's own text is never substituted again.
	static String substitute_macro_arguments(const String &p_body, const Vector<String> &p_parameters, const Vector<String> &p_arguments);

	Error process_text(State *p_state, const String &p_text, String &r_result);
	void set_error(const String &p_error, int p_line);
	void append_output(const String &p_string);

	static String chars_to_string(const LocalVector<char32_t> &p_chars, int p_start = 0, int p_end = -1);
	static String tokens_to_string(const LocalVector<Token> &p_tokens);
	static bool find_word(const String &p_text, const String &p_word, int &r_index, int &r_start);
	static bool is_word_char(char32_t p_char);
	static void get_directive_keywords(List<String> *r_keywords, bool p_include_shader_keywords, bool p_ignore_context_keywords);

	Error preprocess(const String &p_code, const String &p_filename, String &r_result, String *r_error_text = nullptr, List<FilePosition> *r_error_positions = nullptr, List<Region> *r_regions = nullptr, HashSet<Ref<ShaderInclude>> *r_includes = nullptr, List<ScriptLanguage::CodeCompletionOption> *r_completion_options = nullptr, List<ScriptLanguage::CodeCompletionOption> *r_completion_defines = nullptr, IncludeCompletionFunction p_include_completion = nullptr);

	ShaderPreprocessor() = default;
	~ShaderPreprocessor() = default;
};
