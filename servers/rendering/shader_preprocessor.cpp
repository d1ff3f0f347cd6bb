// ShaderPreprocessor: the comment stripper, the character tokenizer, the main loop and the public
// entry with its includes. Directives and macro expansion are in shader_preprocessor_directives.cpp.

#include "servers/rendering/shader_preprocessor.h"

#include "core/io/resource_loader.h"
#include "core/os/os.h"
#include "core/string/char_utils.h"
#include "core/string/translation_server.h"
#include "scene/resources/shader_include.h"

namespace {

// Turns one shader text into plain output and runs itself again for each newly included file.
// preprocess fills a State with the built-in macros and hands it to process_text, which strips
// comments, reads tokens and collects them in output. A '#' goes to a directive handler that reads
// on from the same Tokenizer, while ordinary text is macro-expanded a line at a time. An include
// gets its own ShaderPreprocessor and output but shares the State, so macros, the error and
// completion data carry across files. Failures travel through state->error, which is checked after
// each handled token.
String preprocessor_tr(const char *p_text) {
	return TranslationServer::translate_text(String(p_text));
}

// The range 0x09 to 0x0D takes in the newline, so read_identifier has to test for '\n' before it
// asks whether a character is blank.
bool is_preprocessor_whitespace(char32_t p_char) {
	return (p_char >= 0x09 && p_char <= 0x0D) || p_char == 0x20 || p_char == 0x85 || p_char == 0xA0 || p_char == 0x1680 || (p_char >= 0x2000 && p_char <= 0x200B) || p_char == 0x2028 || p_char == 0x2029 || p_char == 0x202F || p_char == 0x205F || p_char == 0x3000;
}

} // namespace

// ---- Comment stripper

ShaderPreprocessor::CommentStripper::CommentStripper(const String &p_code) :
		code(p_code) {
	// The pointer looks into the buffer held by code, so code must not be changed while the
	// stripper is in use.
	chars = code.get_data();
	size = code.length();
}

// Consumes up to and including p_what; false means the text ended first. Skipped newlines are
// still copied to stripped, so a comment over three lines leaves its two newlines and later line
// numbers hold.
bool ShaderPreprocessor::CommentStripper::skip_to(char32_t p_what) {
	while (index < size) {
		const char32_t c = chars[index++];
		if (c == '\n') {
			line++;
			stripped.push_back('\n');
		}
		if (c == p_what) {
			return true;
		}
	}
	return false;
}

String ShaderPreprocessor::CommentStripper::strip() {
	stripped.clear();
	index = 0;
	line = 0;
	comment_line_open = 0;
	comments_open = 0;
	in_string = 0;
	// The terminating NUL is not copied: the tokenizer reads 0 at the end of its text anyway.
	while (index < size) {
		const char32_t c = chars[index++];
		if (c == '"') {
			in_string ^= 1;
			stripped.push_back(c);
		} else if (c == '/' && !in_string && (peek() == '/' || peek() == '*')) {
			if (peek() == '/') {
				skip_to('\n');
			} else {
				index++;
				comment_line_open = line;
				comments_open++;
				while (skip_to('*')) {
					if (peek() == '/') {
						comments_open--;
						index++;
						break;
					}
				}
			}
		} else if (c == '*' && !in_string && peek() == '/') {
			// A close outside a comment takes the balance below zero, and process_text reports any
			// balance other than zero at this line.
			comment_line_open = line;
			comments_open--;
		} else {
			if (c == '\n') {
				line++;
			}
			stripped.push_back(c);
		}
	}
	return chars_to_string(stripped);
}

// ---- Tokenizer

ShaderPreprocessor::Tokenizer::Tokenizer(const String &p_code) :
		code(p_code) {
	chars = code.get_data();
	size = code.length() + 1;
}

char32_t ShaderPreprocessor::Tokenizer::next() {
	if (index >= size) {
		return 0;
	}
	return chars[index++];
}

// A run of spaces and tabs comes back as a single ' ' token. A newline token carries the line it
// ends, while the line counter has already moved to the next one.
ShaderPreprocessor::Token ShaderPreprocessor::Tokenizer::get_token() {
	if (index >= size) {
		return { 0, line };
	}
	const char32_t c = chars[index++];
	if (c == ' ' || c == '\t') {
		while (peek() == ' ' || peek() == '\t') {
			index++;
		}
		return { ' ', line };
	}
	if (c == '\n') {
		return { '\n', line++ };
	}
	return { c, line };
}

// Returns the tokens up to and including p_what, or up to and including the terminating NUL if
// p_what does not occur. The list is empty only when reading starts past the end. Line
// continuations are dropped from the tokens, but their newlines go to generated like the others.
LocalVector<ShaderPreprocessor::Token> ShaderPreprocessor::Tokenizer::read_until(char32_t p_what) {
	LocalVector<Token> tokens;
	while (index < size) {
		const char32_t c = chars[index++];
		// index is already past the backslash, hence the offset of -1 to look at it again.
		if (c == '\\' && skip_line_continuations(-1) > 0) {
			continue;
		}
		if (c == '\n') {
			generated.push_back({ '\n', line });
			line++;
		}
		tokens.push_back({ c, line });
		if (c == p_what || c == 0) {
			return tokens;
		}
	}
	return LocalVector<Token>();
}

// Skips a backslash directly followed by a newline, and further ones separated only by blanks, and
// returns how many were skipped. index moves only when a continuation is found, so blanks merely
// looked at remain unread.
int ShaderPreprocessor::Tokenizer::skip_line_continuations(int p_offset) {
	int skips = 0;
	int i = index + p_offset;
	while (i >= 0 && i < size) {
		const char32_t c = chars[i];
		if (is_preprocessor_whitespace(c)) {
			i++;
		} else if (c == '\\' && i + 1 < size && chars[i + 1] == '\n') {
			generated.push_back({ '\n', line });
			line++;
			skips++;
			i += 2;
			index = i;
		} else {
			break;
		}
	}
	return skips;
}

// Leading blanks are skipped unless p_started is true, in which case a blank ends the name at
// once. The delimiter is left unread for the caller. A cursor marker sets r_cursor and is left out
// of the name, and a name that is not a valid identifier, such as "2x", comes back empty.
String ShaderPreprocessor::Tokenizer::read_identifier(bool *r_cursor, bool p_started) {
	if (r_cursor) {
		*r_cursor = false;
	}
	LocalVector<char32_t> text;
	while (true) {
		const char32_t c = peek();
		if (c == '\\' && skip_line_continuations(0) > 0) {
			continue;
		}
		if (c == 0 || c == '\n' || c == '(' || c == ')' || c == ',' || c == ';') {
			break;
		}
		const bool blank = is_preprocessor_whitespace(c);
		if (blank && p_started) {
			break;
		}
		if (!blank) {
			p_started = true;
		}
		next();
		if (c == CURSOR) {
			if (r_cursor) {
				*r_cursor = true;
			}
		} else if (p_started) {
			text.push_back(c);
		}
	}
	const String id = chars_to_string(text);
	return id.is_valid_ascii_identifier() ? id : String();
}

// True when only blanks remain on the line. The line's newline is consumed as well and waits in
// generated until process_text writes it.
bool ShaderPreprocessor::Tokenizer::consume_rest_of_line() {
	return tokens_to_string(read_until('\n')).strip_edges().is_empty();
}

// ---- Text utilities

String ShaderPreprocessor::chars_to_string(const LocalVector<char32_t> &p_chars, int p_start, int p_end) {
	const int end = p_end < 0 ? int(p_chars.size()) : p_end;
	if (end <= p_start) {
		return String();
	}
	String s;
	// One element more than the text, for the terminating NUL written below.
	s.resize(end - p_start + 1);
	char32_t *w = s.ptrw();
	for (int i = p_start; i < end; i++) {
		w[i - p_start] = p_chars[i];
	}
	w[end - p_start] = 0;
	return s;
}

String ShaderPreprocessor::tokens_to_string(const LocalVector<Token> &p_tokens) {
	LocalVector<char32_t> chars;
	chars.reserve(p_tokens.size());
	for (const Token &t : p_tokens) {
		chars.push_back(t.text);
	}
	return chars_to_string(chars);
}

bool ShaderPreprocessor::is_word_char(char32_t p_char) {
	return is_ascii_identifier_char(p_char);
}

// Finds the next whole-word occurrence from r_start and moves r_start past it, so repeated calls
// walk through the text. With "ab a" and the word "a", the hit at 0 is refused because 'b'
// follows, and the next search from 2 finds index 3. r_index is -1 when nothing is left.
bool ShaderPreprocessor::find_word(const String &p_text, const String &p_word, int &r_index, int &r_start) {
	const int text_len = p_text.length();
	const int word_len = p_word.length();
	r_index = p_text.find(p_word, r_start);
	while (r_index >= 0) {
		if (r_index > 0 && is_word_char(p_text[r_index - 1])) {
			r_start = r_index + 1;
		} else if (r_index + word_len < text_len && is_word_char(p_text[r_index + word_len])) {
			r_start = r_index + word_len + 1;
		} else {
			// The extra 1 passes over the character after the word, which was just found not to be
			// a word character and so cannot begin another match.
			r_start = r_index + word_len + 1;
			return true;
		}
		r_index = p_text.find(p_word, r_start);
	}
	return false;
}

void ShaderPreprocessor::append_output(const String &p_string) {
	const char32_t *chars = p_string.get_data();
	const int len = p_string.length();
	for (int i = 0; i < len; i++) {
		output.push_back(chars[i]);
	}
}

// Keeps only the first error, since later ones may just follow from it. p_line is 0-based and is
// stored 1-based. Positions already in the list belong to the includes being processed, so the
// failing line comes last.
void ShaderPreprocessor::set_error(const String &p_error, int p_line) {
	if (!state->error.is_empty()) {
		return;
	}
	state->error = p_error;
	state->file_positions.push_back({ state->current_filename, p_line + 1 });
}

// Replaces the output from p_start to the end with its expansion. p_line is one more than the
// 0-based line of the text, as it is right after a newline token. Nothing is returned, so callers
// check state->error.
void ShaderPreprocessor::expand_output_line(uint32_t p_start, int p_line) {
	if (p_start >= output.size()) {
		return;
	}
	String expanded;
	if (expand_macros(chars_to_string(output, int(p_start)), p_line - 1, expanded) != OK) {
		return;
	}
	output.resize(p_start);
	append_output(expanded);
}

// ---- Main loop

void ShaderPreprocessor::process_directive(Tokenizer *p_tokenizer) {
	bool cursor = false;
	// Passing true makes the name follow '#' directly: "# define" yields an empty name and ends as
	// an unknown directive.
	const String directive = p_tokenizer->read_identifier(&cursor, true);
	if (cursor) {
		state->completion_type = COMPLETION_TYPE_DIRECTIVE;
	}
	typedef void (ShaderPreprocessor::*Handler)(Tokenizer *);
	static const struct {
		const char *name;
		Handler handler;
	} handlers[] = {
		{ "if", &ShaderPreprocessor::process_if },
		{ "ifdef", &ShaderPreprocessor::process_ifdef },
		{ "ifndef", &ShaderPreprocessor::process_ifndef },
		{ "elif", &ShaderPreprocessor::process_elif },
		{ "else", &ShaderPreprocessor::process_else },
		{ "endif", &ShaderPreprocessor::process_endif },
		{ "error", &ShaderPreprocessor::process_error },
		{ "define", &ShaderPreprocessor::process_define },
		{ "undef", &ShaderPreprocessor::process_undef },
		{ "include", &ShaderPreprocessor::handle_include },
		{ "pragma", &ShaderPreprocessor::process_pragma },
	};
	for (const auto &entry : handlers) {
		if (directive == entry.name) {
			(this->*entry.handler)(p_tokenizer);
			return;
		}
	}
	set_error(preprocessor_tr("Unknown directive."), p_tokenizer->line);
}

// Runs one text, either the main one or an include, against a State that the caller owns. r_result
// is written only on success.
Error ShaderPreprocessor::process_text(State *p_state, const String &p_text, String &r_result) {
	output.clear();
	state = p_state;
	line_start = 0;

	CommentStripper stripper(p_text);
	const String stripped = stripper.strip();
	if (stripper.comments_open != 0) {
		set_error("Block comment mismatch", stripper.comment_line_open);
		return FAILED;
	}

	const uint64_t hash = p_text.hash64();
	// Marks this text as being processed, which lets handle_include detect a cycle. Each exit from
	// here on must go through leave, or a later include of the same text would be taken for one.
	state->active_hashes.push_back(hash);
	auto leave = [&](Error p_result) {
		state->active_hashes.erase_value(hash);
		return p_result;
	};

	Tokenizer tokenizer(stripped);
	bool symbols = false;
	while (true) {
		const Token t = tokenizer.get_token();
		if (t.text == 0) {
			break;
		}
		// Newlines that a directive consumed are written before the token that follows it, which
		// keeps the output in step with the source lines.
		for (const Token &g : tokenizer.generated) {
			output.push_back(g.text);
		}
		tokenizer.generated.clear();

		// Directives and macros are no longer acted on from here; the tokens are copied as they
		// are.
		if (state->disabled) {
			output.push_back(t.text);
			continue;
		}
		if (t.text == '#') {
			if (symbols) {
				set_error(preprocessor_tr("Invalid symbols placed before directive."), tokenizer.line);
				return leave(FAILED);
			}
			process_directive(&tokenizer);
		} else if (t.text == '\n') {
			// The line is expanded as soon as it ends, so a #define or #undef further down does
			// not affect it.
			expand_output_line(line_start, tokenizer.line);
			// Taken before the newline is written, so the next stretch begins with that newline:
			// "a\nb" is expanded as "a" and then "\nb".
			line_start = output.size();
			symbols = false;
			output.push_back('\n');
		} else if (t.text == ' ') {
			output.push_back(' ');
		} else {
			symbols = true;
			output.push_back(t.text);
		}
		if (!state->error.is_empty()) {
			return leave(FAILED);
		}
	}
	// Newlines a directive on the last line consumed.
	for (const Token &g : tokenizer.generated) {
		output.push_back(g.text);
	}
	tokenizer.generated.clear();

	if (!state->disabled) {
		if (state->condition_depth != 0) {
			set_error(preprocessor_tr("Unmatched conditional statement."), tokenizer.line);
			return leave(FAILED);
		}
		// No newline token has advanced the counter for the last line, so 1 is added to give
		// expand_output_line the value it expects.
		expand_output_line(line_start, tokenizer.line + 1);
		if (!state->error.is_empty()) {
			return leave(FAILED);
		}
	}
	r_result = chars_to_string(output);
	return leave(OK);
}

// ---- Includes

void ShaderPreprocessor::handle_include(Tokenizer *p_tokenizer) {
	// Saved first because the reads below can move the tokenizer to a later line, and errors
	// should name the line of the directive.
	const int line = p_tokenizer->line;

	p_tokenizer->read_until('"');
	String path = tokens_to_string(p_tokenizer->read_until('"'));
	const int cursor = path.find(String::chr(CURSOR));
	if (cursor >= 0) {
		// Without a closing quote the path runs on into later lines, so a cursor counts only if it
		// stands before the first newline.
		const int newline = path.find("\n");
		if (newline < 0 || cursor < newline) {
			state->completion_type = COMPLETION_TYPE_INCLUDE_PATH;
		}
	}
	// Drops the closing quote, which read_until included.
	path = path.substr(0, path.length() - 1);
	if (path.is_empty() || !p_tokenizer->consume_rest_of_line()) {
		set_error(preprocessor_tr("Invalid path."), line);
		return;
	}
	path = path.simplify_path();
	if (path.is_relative_path()) {
		path = state->current_filename.get_base_dir().path_join(path);
	}
	if (!ResourceLoader::exists(path)) {
		set_error(preprocessor_tr("Shader include file does not exist:") + " " + path, line);
		return;
	}
	const Ref<Resource> resource = ResourceLoader::load(path, String(), ResourceLoader::CACHE_MODE_REUSE);
	if (resource.is_null()) {
		set_error(preprocessor_tr("Shader include load failed. Does the shader include exist? Is there a cyclic dependency?"), line);
		return;
	}
	const Ref<ShaderInclude> include = resource;
	if (include.is_null()) {
		set_error(preprocessor_tr("Shader include resource type is wrong."), line);
		return;
	}
	const String code = include->get_code();
	// This has to come before the included_paths test. If A includes B and B includes A, the path
	// test could quietly skip the repeat instead of reporting the cycle. An empty text includes
	// nothing and cannot form one.
	if (!code.is_empty() && state->active_hashes.find(code.hash64())) {
		set_error(preprocessor_tr("Cyclic include found") + ": " + path, line);
		return;
	}
	state->shader_includes.insert(include);

	const String include_path = include->get_path();
	// A file contributes its text once per run; a repeated include adds nothing to the output and
	// is no error.
	if (state->included_paths.has(include_path)) {
		return;
	}
	state->included_paths.insert(include_path);
	state->include_depth++;
	// The depth was raised just above, so 25 nested includes pass and the 26th fails.
	if (state->include_depth > MAX_INCLUDE_DEPTH) {
		set_error(preprocessor_tr("Shader max include depth exceeded."), line);
		return;
	}

	const String saved_filename = state->current_filename;
	const int saved_depth = state->condition_depth;
	state->current_filename = include_path;
	// The included file must balance its own conditions, because process_text checks for depth 0
	// at its end. The includer's depth is put back afterwards.
	state->condition_depth = 0;
	state->file_positions.push_back({ include_path, line + 1 });

	String result;
	{
		ShaderPreprocessor included;
		// The return value is not needed, as a failure is recorded in the shared state and tested
		// below.
		included.process_text(state, code, result);
	}

	// What precedes the block on this line is expanded now; the block itself was expanded line by
	// line by its own run, with the macros of each of its lines, and is not expanded again.
	expand_output_line(line_start, line + 1);
	// The markers enclose the text with its path: a result "x" from file p is written as "@@>p",
	// "x" and "@@<p" on separate lines.
	append_output("@@>" + include_path + "\n");
	append_output(result);
	append_output("\n@@<" + include_path + "\n");
	line_start = output.size();

	// On failure the file position stays in the list, so the caller can see the chain of includes
	// that led to the error.
	if (!state->error.is_empty()) {
		return;
	}
	state->current_filename = saved_filename;
	state->file_positions.pop_back();
	state->include_depth--;
	state->condition_depth = saved_depth;
}

// ---- Entry

void ShaderPreprocessor::get_directive_keywords(List<String> *r_keywords, bool p_include_shader_keywords, bool p_ignore_context_keywords) {
	r_keywords->push_back("define");
	if (!p_ignore_context_keywords) {
		r_keywords->push_back("defined");
	}
	r_keywords->push_back("elif");
	if (p_include_shader_keywords) {
		r_keywords->push_back("else");
	}
	r_keywords->push_back("endif");
	r_keywords->push_back("error");
	if (p_include_shader_keywords) {
		r_keywords->push_back("if");
	}
	r_keywords->push_back("ifdef");
	r_keywords->push_back("ifndef");
	r_keywords->push_back("include");
	r_keywords->push_back("pragma");
	r_keywords->push_back("undef");
}

void ShaderPreprocessor::register_builtin_defines() {
	const String method = OS::get_singleton() ? OS::get_singleton()->get_current_rendering_method() : String();
	// Uses the same numbers as the RENDERER_ macros below, so a condition can compare
	// CURRENT_RENDERER with them. With "mobile" both sides are 1; an unrecognised or empty method
	// gives 0.
	const char *current = method == "forward_plus" ? "2" : (method == "mobile" ? "1" : "0");
	const char *const builtins[][2] = {
		{ "CURRENT_RENDERER", current },
		{ "RENDERER_COMPATIBILITY", "0" },
		{ "RENDERER_MOBILE", "1" },
		{ "RENDERER_FORWARD_PLUS", "2" },
	};
	for (const auto &builtin : builtins) {
		Define *define = memnew(Define);
		define->body = builtin[1];
		define->is_builtin = true;
		Define **existing = state->defines.getptr(builtin[0]);
		if (existing) {
			// The map holds raw pointers that it owns, so the old object must be freed before its
			// slot is overwritten.
			memdelete(*existing);
			*existing = define;
		} else {
			state->defines.insert(builtin[0], define);
		}
	}
}

// Error outputs are filled only on failure, while regions, includes and completion data are filled
// either way, since text that is still being typed often fails.
Error ShaderPreprocessor::preprocess(const String &p_code, const String &p_filename, String &r_result, String *r_error_text, List<FilePosition> *r_error_positions, List<Region> *r_regions, HashSet<Ref<ShaderInclude>> *r_includes, List<ScriptLanguage::CodeCompletionOption> *r_completion_options, List<ScriptLanguage::CodeCompletionOption> *r_completion_defines, IncludeCompletionFunction p_include_completion) {
	State pp_state;
	if (!p_filename.is_empty()) {
		pp_state.current_filename = p_filename;
		pp_state.save_regions = r_regions != nullptr;
	}
	// Must be set before register_builtin_defines, which writes into state->defines.
	state = &pp_state;
	register_builtin_defines();

	const Error err = process_text(&pp_state, p_code, r_result);
	if (err != OK) {
		if (r_error_text) {
			*r_error_text = pp_state.error;
		}
		if (r_error_positions) {
			*r_error_positions = pp_state.file_positions;
		}
	}

	if (r_regions) {
		// The copies' parents point into the copy, not into the run's own list, which goes with it.
		r_regions->clear();
		// Only the regions stored under the main file's name are returned, not those of its
		// includes.
		const List<Region> &source = pp_state.regions[p_filename];
		RBMap<const Region *, Region *> copies;
		for (const Region &region : source) {
			Region *copy = &r_regions->push_back(region)->get();
			copies.insert(&region, copy);
		}
		// A second pass is used so that every copy exists before the parents are translated to it.
		for (Region &region : *r_regions) {
			region.parent = region.parent ? copies[region.parent] : nullptr;
		}
	}
	if (r_includes) {
		*r_includes = pp_state.shader_includes;
	}
	// Offers the macros still defined when the run ended, built-in ones included.
	auto add_defines = [&](List<ScriptLanguage::CodeCompletionOption> *r_options) {
		for (const KeyValue<String, Define *> &e : pp_state.defines) {
			r_options->push_back(ScriptLanguage::CodeCompletionOption(e.key, ScriptLanguage::CODE_COMPLETION_KIND_CONSTANT));
		}
	};
	if (r_completion_defines) {
		add_defines(r_completion_defines);
	}
	if (r_completion_options) {
		switch (pp_state.completion_type) {
			case COMPLETION_TYPE_DIRECTIVE: {
				List<String> keywords;
				get_directive_keywords(&keywords, true, true);
				for (const String &keyword : keywords) {
					r_completion_options->push_back(ScriptLanguage::CodeCompletionOption(keyword, ScriptLanguage::CODE_COMPLETION_KIND_PLAIN_TEXT));
				}
			} break;
			case COMPLETION_TYPE_PRAGMA:
				r_completion_options->push_back(ScriptLanguage::CodeCompletionOption("disable_preprocessor", ScriptLanguage::CODE_COMPLETION_KIND_PLAIN_TEXT));
				break;
			case COMPLETION_TYPE_CONDITION:
				r_completion_options->push_back(ScriptLanguage::CodeCompletionOption("defined", ScriptLanguage::CODE_COMPLETION_KIND_PLAIN_TEXT));
				break;
			case COMPLETION_TYPE_INCLUDE_PATH:
				if (p_include_completion) {
					p_include_completion(r_completion_options);
				}
				break;
			case COMPLETION_TYPE_NONE:
				break;
		}
		if (pp_state.completion_show_defines) {
			add_defines(r_completion_options);
		}
	}

	// State does not free its Define objects itself, so this loop must run before pp_state goes
	// out of scope, and no earlier return may bypass it.
	for (KeyValue<String, Define *> &e : pp_state.defines) {
		memdelete(e.value);
	}
	pp_state.defines.clear();
	// pp_state lives on this stack frame, so the pointer must not outlast the call.
	state = nullptr;
	return err;
}
