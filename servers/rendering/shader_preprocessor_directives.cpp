// ShaderPreprocessor: the conditional directives with their branches and editor regions, #error,
// #undef, #pragma, #define, and macro expansion of text lines and conditions.

#include "servers/rendering/shader_preprocessor.h"

#include "core/string/translation_server.h"
#include "core/variant/variant.h"
#include "servers/rendering/shader_expression.h"

namespace {

String directive_tr(const char *p_text) {
	return TranslationServer::translate_text(String(p_text));
}

String directive_message(const char *p_template, const char *p_directive) {
	return vformat(directive_tr(p_template), String(p_directive));
}

} // namespace

// ---- Conditions

bool ShaderPreprocessor::evaluate_condition(Tokenizer *p_tokenizer, int p_line, bool &r_holds) {
	const String condition = tokens_to_string(p_tokenizer->read_until('\n')).strip_edges();
	if (condition.is_empty()) {
		set_error(directive_tr("Missing condition."), p_line);
		return false;
	}
	// 'defined' is resolved before macros are expanded, because expansion would replace the very
	// names it asks about. With FOO defined as 3, "defined(FOO) && FOO > 2" first becomes "true &&
	// FOO > 2", and only then does 3 take the place of FOO.
	String defined_expanded;
	if (expand_condition(condition, p_line, defined_expanded) != OK) {
		return false;
	}
	String expanded;
	if (expand_macros(defined_expanded, p_line, expanded) != OK) {
		return false;
	}
	Ref<ShaderExpression> expression;
	expression.instantiate();
	if (expression->parse(expanded) != OK) {
		set_error(expression->get_error_text(), p_line);
		return false;
	}
	const Variant value = expression->execute(Array(), nullptr, false, false);
	// NIL marks a failed evaluation. Other results go through booleanize, so a nonzero number
	// holds. r_holds is written on success alone, so callers must test the return value first.
	if (value.get_type() == Variant::NIL) {
		set_error(directive_tr("Condition evaluation error."), p_line);
		return false;
	}
	r_holds = value.booleanize();
	return true;
}

void ShaderPreprocessor::process_if(Tokenizer *p_tokenizer) {
	// Saved before the condition is read, since reading and skipping move the tokenizer on while
	// the region and the errors need the directive's own line.
	const int line = p_tokenizer->line;
	bool holds = false;
	if (!evaluate_condition(p_tokenizer, line, holds)) {
		return;
	}
	start_branch_condition(p_tokenizer, holds);
	if (state->save_regions) {
		add_region(line + 1, holds, state->current_region);
	}
}

void ShaderPreprocessor::process_elif(Tokenizer *p_tokenizer) {
	const int line = p_tokenizer->line;
	if (!state->current_branch || state->current_branch->else_defined) {
		set_error(directive_message("Unmatched '%s' directive.", "elif"), line);
		return;
	}
	// add_region replaces current_region further down, so the block that ends here must get its
	// last line first.
	if (state->current_region) {
		state->current_region->to_line = line - 1;
	}
	bool holds = false;
	if (!evaluate_condition(p_tokenizer, line, holds)) {
		return;
	}
	// A block is enabled only if its own condition holds and no earlier block of the chain was
	// enabled. For "#if 0", "#elif 1", "#elif 1" the recorded conditions become false, true,
	// false.
	bool enabled = holds;
	for (bool earlier : state->current_branch->conditions) {
		enabled = enabled && !earlier;
	}
	// The region is recorded before the block is skipped, so that the skip's lines are its own.
	if (state->save_regions) {
		// The new region is a sibling of the block just closed, so it takes that block's parent;
		// #endif can then leave the whole chain in one step.
		add_region(line + 1, enabled, state->current_region ? state->current_region->parent : nullptr);
	}
	start_branch_condition(p_tokenizer, enabled, true);
}

void ShaderPreprocessor::process_else(Tokenizer *p_tokenizer) {
	const int line = p_tokenizer->line;
	if (!state->current_branch || state->current_branch->else_defined) {
		set_error(directive_message("Unmatched '%s' directive.", "else"), line);
		return;
	}
	if (state->current_region) {
		state->current_region->to_line = line - 1;
	}
	if (!p_tokenizer->consume_rest_of_line()) {
		set_error(directive_message("Invalid '%s' directive.", "else"), line);
	}
	bool enabled = true;
	for (bool earlier : state->current_branch->conditions) {
		enabled = enabled && !earlier;
	}
	state->current_branch->else_defined = true;
	if (state->save_regions) {
		add_region(line + 1, enabled, state->current_region ? state->current_region->parent : nullptr);
	}
	if (!enabled) {
		next_directive(p_tokenizer, { "endif" });
	}
}

void ShaderPreprocessor::process_endif(Tokenizer *p_tokenizer) {
	const int line = p_tokenizer->line;
	// condition_depth counts the open conditionals and is raised by start_branch_condition; below
	// zero there was no opening directive.
	state->condition_depth--;
	if (state->condition_depth < 0) {
		set_error(directive_message("Unmatched '%s' directive.", "endif"), line);
		return;
	}
	if (state->current_region) {
		state->current_region->to_line = line - 1;
		state->current_region = state->current_region->parent;
	}
	if (!p_tokenizer->consume_rest_of_line()) {
		set_error(directive_message("Invalid '%s' directive.", "endif"), line);
	}
	// Branches close in the reverse order of opening, so current_branch is the last list element.
	// Its parent must be read before pop_back frees it.
	if (state->current_branch) {
		state->current_branch = state->current_branch->parent;
		state->branches.pop_back();
	}
}

void ShaderPreprocessor::process_ifdef_common(Tokenizer *p_tokenizer, bool p_defined, const char *p_name) {
	const int line = p_tokenizer->line;
	bool cursor = false;
	const String name = p_tokenizer->read_identifier(&cursor);
	if (name.is_empty()) {
		set_error(directive_tr("Invalid macro name."), line);
		return;
	}
	if (p_defined && cursor) {
		state->completion_show_defines = true;
	}
	if (!p_tokenizer->consume_rest_of_line()) {
		set_error(directive_message("Invalid '%s' directive.", p_name), line);
		return;
	}
	// p_defined is the answer the directive wants from the lookup. For an unknown name #ifdef
	// compares false with true and skips, while #ifndef compares false with false and goes on.
	const bool holds = state->defines.has(name) == p_defined;
	if (state->save_regions) {
		add_region(line + 1, holds, state->current_region);
	}
	start_branch_condition(p_tokenizer, holds);
}

void ShaderPreprocessor::process_ifdef(Tokenizer *p_tokenizer) {
	process_ifdef_common(p_tokenizer, true, "ifdef");
}

void ShaderPreprocessor::process_ifndef(Tokenizer *p_tokenizer) {
	process_ifdef_common(p_tokenizer, false, "ifndef");
}

// Records the outcome of a block and skips the block if it failed. With p_continue the current
// branch is extended and must not be null, which process_elif checks; otherwise a nested branch is
// opened.
void ShaderPreprocessor::start_branch_condition(Tokenizer *p_tokenizer, bool p_success, bool p_continue) {
	if (p_continue) {
		state->current_branch->conditions.push_back(p_success);
	} else {
		state->condition_depth++;
		Branch branch;
		branch.conditions.push_back(p_success);
		branch.parent = state->current_branch;
		// The pointer goes to the list element, not to the local copy. List elements keep their
		// address while others are added, so the parent pointers of nested branches stay valid.
		state->current_branch = &state->branches.push_back(branch)->get();
	}
	if (!p_success) {
		next_directive(p_tokenizer, { "elif", "else", "endif" });
	}
}

// Skips to the next directive with a wanted name at the same nesting level and leaves the
// tokenizer on its '#', so that it can be read again as a directive. A nested "#if" raises depth
// to 1, its "#else" is ignored there, and its "#endif" brings depth back to 0.
String ShaderPreprocessor::next_directive(Tokenizer *p_tokenizer, const Vector<String> &p_directives) {
	const int line = p_tokenizer->line;
	int depth = 0;
	while (true) {
		const LocalVector<Token> skipped = p_tokenizer->read_until('#');
		// The end of the text ends the search; a '#' that names no directive (the "##" of a
		// skipped macro body) is passed over.
		if (skipped.is_empty() || skipped[skipped.size() - 1].text != '#') {
			set_error(directive_tr("Can't find matching branch directive."), line);
			return String();
		}
		// The name is only looked at: index, line and the length of generated are put back, so the
		// look leaves no trace and the scan resumes right after the '#'.
		const int index = p_tokenizer->index;
		const int name_line = p_tokenizer->line;
		const uint32_t generated = p_tokenizer->generated.size();
		const String name = p_tokenizer->read_identifier();
		p_tokenizer->index = index;
		p_tokenizer->line = name_line;
		p_tokenizer->generated.resize(generated);
		if (name.is_empty()) {
			continue;
		}
		if (depth == 0 && p_directives.has(name)) {
			p_tokenizer->index = index - 1;
			return name;
		}
		if (name == "ifdef" || name == "ifndef" || name == "if") {
			depth++;
		} else if (name == "endif") {
			depth--;
		}
	}
}

// Appends a region for the current file and makes it current. Its end isn't known yet; the #elif,
// #else or #endif that closes the block sets to_line.
void ShaderPreprocessor::add_region(int p_line, bool p_enabled, Region *p_parent) {
	Region region;
	region.file = state->current_filename;
	region.from_line = p_line;
	region.enabled = p_enabled;
	region.parent = p_parent;
	state->current_region = &state->regions[state->current_filename].push_back(region)->get();
}

// ---- #undef, #pragma, #error

void ShaderPreprocessor::process_undef(Tokenizer *p_tokenizer) {
	const int line = p_tokenizer->line;
	const String name = p_tokenizer->read_identifier();
	if (name.is_empty() || !p_tokenizer->consume_rest_of_line()) {
		set_error(directive_message("Invalid '%s' directive.", "undef"), line);
		return;
	}
	Define **define = state->defines.getptr(name);
	if (!define) {
		return;
	}
	if ((*define)->is_builtin) {
		set_error(directive_message("Cannot use '%s' on built-in define.", "undef"), line);
		return;
	}
	// The map entry owns the Define made by process_define, so the object is deleted while the
	// entry still holds its pointer. An unknown name has already returned without an error.
	memdelete(*define);
	state->defines.erase(name);
}

void ShaderPreprocessor::process_pragma(Tokenizer *p_tokenizer) {
	const int line = p_tokenizer->line;
	bool cursor = false;
	const String name = p_tokenizer->read_identifier(&cursor);
	if (cursor) {
		state->completion_type = COMPLETION_TYPE_PRAGMA;
	}
	if (name == "disable_preprocessor") {
		state->disabled = true;
		if (!p_tokenizer->consume_rest_of_line()) {
			set_error(directive_message("Invalid '%s' directive.", "pragma"), line);
		}
		return;
	}
	set_error(directive_message("Invalid '%s' directive.", "pragma"), line);
}

void ShaderPreprocessor::process_error(Tokenizer *p_tokenizer) {
	const int line = p_tokenizer->line;
	const String text = tokens_to_string(p_tokenizer->read_until('\n')).strip_edges();
	// A bare #error passes a blank, because an empty state->error is read as "no error", as in
	// expand_macros.
	set_error(text.is_empty() ? String(" ") : text, line);
}

// ---- #define

void ShaderPreprocessor::process_define(Tokenizer *p_tokenizer) {
	const int line = p_tokenizer->line;
	const String name = p_tokenizer->read_identifier();
	if (name.is_empty()) {
		set_error(directive_tr("Invalid macro name."), line);
		return;
	}
	// Even an identical definition is refused; #undef must come first. The insert at the end
	// therefore never replaces a Define whose pointer would then be lost.
	if (state->defines.has(name)) {
		set_error(directive_tr("Macro redefinition."), line);
		return;
	}
	Vector<String> arguments;
	// Only a '(' right after the name opens a parameter list: "#define F(x) x" has a parameter,
	// "#define F (x)" has the body "(x)".
	if (p_tokenizer->peek() == '(') {
		p_tokenizer->get_token();
		while (true) {
			const String argument = p_tokenizer->read_identifier();
			// "F()" fails here, so an empty arguments vector means a macro without a list;
			// expand_macros_once relies on that to tell the two kinds apart.
			if (argument.is_empty()) {
				set_error(directive_tr("Invalid argument name."), line);
				return;
			}
			arguments.push_back(argument);
			while (p_tokenizer->peek() == ' ' || p_tokenizer->peek() == '\t') {
				p_tokenizer->next();
			}
			const Token t = p_tokenizer->get_token();
			if (t.text == ')') {
				break;
			}
			if (t.text != ',') {
				set_error(directive_tr("Expected a comma in the macro argument list."), line);
				return;
			}
		}
	}
	const String body = tokens_to_string(p_tokenizer->read_until('\n')).strip_edges();
	if (body.begins_with("##")) {
		set_error(directive_tr("'##' must not appear at beginning of macro expansion."), line);
		return;
	}
	if (body.ends_with("##")) {
		set_error(directive_tr("'##' must not appear at end of macro expansion."), line);
		return;
	}
	Define *define = memnew(Define);
	define->arguments = arguments;
	define->body = body;
	state->defines.insert(name, define);
}

// ---- Expansion

void ShaderPreprocessor::set_expected_error(const String &p_what, int p_line) {
	set_error(vformat(directive_tr("Expected a '%s'."), p_what), p_line);
}

void ShaderPreprocessor::set_unexpected_token_error(const String &p_what, int p_line) {
	set_error(vformat(directive_tr("Unexpected token: '%s'."), p_what), p_line);
}

// Removes each "##" with the blanks around it. In "foo ## bar" left is 3 and right is 7, which
// gives "foobar"; the search resumes at left, so "a ## b ## c" ends as "abc".
void ShaderPreprocessor::concatenate_macro_body(String &r_body) {
	int index = r_body.find("##");
	while (index >= 0) {
		int run_end = index + 2;
		if (run_end < r_body.length() && r_body[run_end] == '#') {
			while (run_end < r_body.length() && r_body[run_end] == '#') {
				run_end++;
			}
			index = r_body.find("##", run_end);
			continue;
		}
		int left = index;
		while (left > 0 && (r_body[left - 1] == ' ' || r_body[left - 1] == '\t')) {
			left--;
		}
		int right = index + 2;
		while (right < r_body.length() && (r_body[right] == ' ' || r_body[right] == '\t')) {
			right++;
		}
		r_body = r_body.substr(0, left) + r_body.substr(right);
		index = r_body.find("##", left);
	}
}

// Whole words are replaced in one pass over the body, so inserted text isn't searched again: "a+b"
// with a = "b" and b = "1" gives "b+1". p_arguments must be as long as p_parameters;
// expand_macros_once checks this.
String ShaderPreprocessor::substitute_macro_arguments(const String &p_body, const Vector<String> &p_parameters, const Vector<String> &p_arguments) {
	String result;
	const int len = p_body.length();
	int i = 0;
	while (i < len) {
		if (!is_word_char(p_body[i])) {
			const int from = i;
			while (i < len && !is_word_char(p_body[i])) {
				i++;
			}
			result += p_body.substr(from, i - from);
			continue;
		}
		const int from = i;
		while (i < len && is_word_char(p_body[i])) {
			i++;
		}
		const String word = p_body.substr(from, i - from);
		const int parameter = p_parameters.find(word);
		result += parameter >= 0 ? p_arguments[parameter] : word;
	}
	return result;
}

bool ShaderPreprocessor::read_macro_arguments(const String &p_text, int p_from, int p_line, Vector<String> &r_arguments, int &r_end) {
	const int len = p_text.length();
	int i = p_from;
	while (i < len && (p_text[i] == ' ' || p_text[i] == '\t')) {
		i++;
	}
	if (i >= len || p_text[i] != '(') {
		// The name of a function-like macro without its own argument list.
		set_error(directive_tr("Invalid macro argument count."), p_line);
		return false;
	}
	int depth = 0;
	int start = -1;
	// Only commas at depth 1 split, so "(f(1, 2), 3)" yields "f(1, 2)" and "3". The ')' that
	// returns depth to 0 ends both the last argument and the list, and r_end is one past it.
	for (; i < len; i++) {
		const char32_t c = p_text[i];
		bool ends_argument = false;
		bool ends_list = false;
		if (c == '(') {
			if (depth == 0) {
				start = i + 1;
			}
			depth++;
		} else if (c == ')') {
			depth--;
			ends_argument = ends_list = depth == 0;
		} else if (c == ',' && depth == 1) {
			ends_argument = true;
		}
		if (!ends_argument) {
			continue;
		}
		if (start < 0) {
			set_error(directive_tr("Invalid macro argument list."), p_line);
			return false;
		}
		const String argument = p_text.substr(start, i - start).strip_edges();
		if (argument.is_empty()) {
			set_error(directive_tr("Invalid macro argument."), p_line);
			return false;
		}
		r_arguments.push_back(argument);
		start = i + 1;
		if (ends_list) {
			r_end = i + 1;
			return true;
		}
	}
	// The text ended inside the list.
	set_error(directive_tr("Invalid macro argument list."), p_line);
	return false;
}

// Returns false both when the name doesn't occur and on an error; the caller tells them apart by
// state->error. In both cases r_expanded is left untouched.
bool ShaderPreprocessor::expand_macros_once(const String &p_string, int p_line, const String &p_name, const Define *p_define, String &r_expanded) {
	int index = -1;
	int search = 0;
	if (!find_word(p_string, p_name, index, search)) {
		return false;
	}
	String result;
	int copied = 0;
	while (index >= 0) {
		String body = p_define->body;
		int end = index + p_name.length();
		if (!p_define->arguments.is_empty()) {
			Vector<String> arguments;
			// end goes in by value as the start and comes back by reference as the position after
			// the call's ')', where copying resumes.
			if (!read_macro_arguments(p_string, end, p_line, arguments, end)) {
				return false;
			}
			if (arguments.size() != p_define->arguments.size()) {
				set_error(directive_tr("Invalid macro argument count."), p_line);
				return false;
			}
			body = substitute_macro_arguments(body, p_define->arguments, arguments);
		}
		// Runs after substitution so that "##" joins the argument texts, not the parameter names.
		concatenate_macro_body(body);
		result += p_string.substr(copied, index - copied);
		// The blanks keep neighbouring operators apart: with N defined as "-1", "X-N" becomes "X-
		// -1 " and not "X--1".
		result += " ";
		result += body;
		result += " ";
		copied = end;
		if (result.length() > MAX_EXPANSION_LENGTH) {
			set_error(directive_tr("Macro expansion limit exceeded."), p_line);
			return false;
		}
		search = end;
		if (!find_word(p_string, p_name, index, search)) {
			break;
		}
	}
	result += p_string.substr(copied);
	r_expanded = result;
	return true;
}

// Passes repeat until one changes nothing, so macros may use others in any map order. A macro
// whose body names itself matches in each pass and ends in one of the two limit errors.
Error ShaderPreprocessor::expand_macros(const String &p_string, int p_line, String &r_expanded) {
	String text = p_string;
	int passes = 0;
	while (true) {
		bool expanded = false;
		for (const KeyValue<String, Define *> &e : state->defines) {
			String result;
			if (expand_macros_once(text, p_line, e.key, e.value, result)) {
				text = result;
				expanded = true;
			}
			if (!state->error.is_empty()) {
				break;
			}
		}
		if (!state->error.is_empty()) {
			break;
		}
		passes++;
		if (passes > MAX_EXPANSION_PASSES) {
			set_error(directive_tr("Macro expansion limit exceeded."), p_line);
			break;
		}
		if (!expanded) {
			break;
		}
	}
	r_expanded = text;
	return state->error.is_empty() ? OK : FAILED;
}

// Turns each "defined X" or "defined(X)" into "true" or "false" and leaves the rest for
// expand_macros. The parentheses are first compared by their totals over the whole text.
Error ShaderPreprocessor::expand_condition(const String &p_string, int p_line, String &r_expanded) {
	int open = 0;
	int close = 0;
	for (int i = 0; i < p_string.length(); i++) {
		const char32_t c = p_string[i];
		if (c == '(') {
			open++;
		} else if (c == ')') {
			close++;
		} else if (c == CURSOR) {
			state->completion_type = COMPLETION_TYPE_CONDITION;
			state->completion_show_defines = true;
		}
	}
	if (open > close) {
		set_expected_error(")", p_line);
		return FAILED;
	}
	if (close > open) {
		set_expected_error("(", p_line);
		return FAILED;
	}

	String text = p_string;
	int search = 0;
	while (true) {
		int index = -1;
		if (!find_word(text, "defined", index, search)) {
			r_expanded = text;
			return OK;
		}
		const int len = text.length();
		bool parenthesis = false;
		bool started = false;
		bool finished = false;
		String name;
		int tail = len;
		int i = index + 7;
		// In "defined A && B" the scan stops at the blank after A, and tail 9 keeps " && B". In
		// "defined(A) && B" the ')' sets tail to 10, and the scan goes on only to check what
		// follows.
		for (; i < len; i++) {
			const char32_t c = text[i];
			const bool blank = c == ' ' || c == '\t';
			// Closing parentheses passed here stay in the text, since tail no longer moves: with A
			// defined, "(defined(A))" becomes "(true)".
			if (finished) {
				if (c == ')' || blank) {
					continue;
				}
				if (c == '|' || c == '&') {
					break; // The tail, from after the ')', keeps the operator.
				}
				set_unexpected_token_error(String::chr(c), p_line);
				return FAILED;
			}
			if (blank) {
				if (started && !parenthesis) {
					tail = i;
					break;
				}
			} else if (c == '(') {
				if (parenthesis) {
					set_unexpected_token_error("(", p_line);
					return FAILED;
				}
				parenthesis = true;
			} else if (c == ')') {
				if (parenthesis) {
					if (!started) {
						set_unexpected_token_error(")", p_line);
						return FAILED;
					}
					finished = true;
					tail = i + 1;
				} else {
					tail = i;
					break;
				}
			} else if (is_word_char(c)) {
				started = true;
				name += c;
			} else {
				set_unexpected_token_error(String::chr(c), p_line);
				return FAILED;
			}
		}
		if (i >= len && !finished) {
			if (!started) {
				set_error(directive_tr("Invalid macro name."), p_line);
				return FAILED;
			}
			if (parenthesis) {
				set_expected_error(")", p_line);
				return FAILED;
			}
		}
		const String head = text.substr(0, index) + (state->defines.has(name) ? "true" : "false");
		// The search goes on behind the inserted word, so the loop ends once no "defined" is left.
		search = head.length();
		text = head + (tail < len ? text.substr(tail) : String());
	}
}
