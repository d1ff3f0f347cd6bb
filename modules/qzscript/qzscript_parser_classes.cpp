// The QZScript parser's outer structure: the whole-script parse (top annotations, "extends" and
// "class_name"), class bodies with their member dispatch, inner classes, annotation uses and
// their hand-over to the member that follows, and the two parse entries (source text and binary
// token stream).

#include "modules/qzscript/qzscript_parser.h"

#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"

// Turns QZScript source or a binary token stream into a tree of class nodes, using the token just
// consumed (previous) and one token of lookahead (current). Both entries install a tokenizer and
// call _run_parse, which runs parse_program and then frees the tokenizer. parse_program reads the
// header into head and leaves the rest to parse_class_member_declaration, which inner classes
// re-enter through parse_class. The methods share current_class, the class that receives members,
// and annotation_stack, the annotations read but not yet attached. Errors are collected while
// parsing goes on, so a tree can exist even when the result is ERR_PARSE_ERROR.
typedef QZScriptTokenizer::Token Token;

namespace {

// Annotation names compared by the class-body loop, interned once on first use.
struct ClassAnnotationNames {
	StringName tool = StringName("@tool");
	StringName icon = StringName("@icon");
	StringName static_unload = StringName("@static_unload");
	StringName abstract = StringName("@abstract");
	StringName export_category = StringName("@export_category");
	StringName export_group = StringName("@export_group");
	StringName export_subgroup = StringName("@export_subgroup");
	StringName warning_ignore_start = StringName("@warning_ignore_start");
	StringName warning_ignore_restore = StringName("@warning_ignore_restore");
};

const ClassAnnotationNames &class_annotation_names() {
	static const ClassAnnotationNames names;
	return names;
}

struct RemovedKeyword {
	const char *word;
	const char *message;
};

// Searched by exact match, and only when the class-body loop meets an identifier that starts no
// member. The words reach the parser as plain identifiers, so this table affects nothing but the
// wording of that error.
const RemovedKeyword REMOVED_KEYWORDS[] = {
	{ "export", "The \"export\" keyword was removed in Zunar 4. Use an export annotation (\"@export\", \"@export_range\", etc.) instead." },
	{ "tool", "The \"tool\" keyword was removed in Zunar 4. Use the \"@tool\" annotation instead." },
	{ "onready", "The \"onready\" keyword was removed in Zunar 4. Use the \"@onready\" annotation instead." },
	{ "remote", "The \"remote\" keyword was removed in Zunar 4. Use the \"@rpc\" annotation with \"any_peer\" instead." },
	{ "remotesync", "The \"remotesync\" keyword was removed in Zunar 4. Use the \"@rpc\" annotation with \"any_peer\" and \"call_local\" instead." },
	{ "puppet", "The \"puppet\" keyword was removed in Zunar 4. Use the \"@rpc\" annotation with \"authority\" instead." },
	{ "puppetsync", "The \"puppetsync\" keyword was removed in Zunar 4. Use the \"@rpc\" annotation with \"authority\" and \"call_local\" instead." },
	{ "master", "The \"master\" keyword was removed in Zunar 4. Use the \"@rpc\" annotation with \"any_peer\" and perform a check inside the function instead." },
	{ "mastersync", "The \"mastersync\" keyword was removed in Zunar 4. Use the \"@rpc\" annotation with \"any_peer\" and \"call_local\", and perform a check inside the function instead." },
};

// The Variant type must be tested too, because numbers are also TK_LITERAL: a bare "text" line
// counts as a comment string, a bare 5 does not.
bool is_string_literal(const Token &p_token) {
	return p_token.type == Token::TK_LITERAL && p_token.literal.get_type() == Variant::STRING;
}

} // namespace

// ---- Annotations

bool QZScriptParser::AnnotationNode::apply(QZScriptParser *p_this, Node *p_target, ClassNode *p_class) {
	if (is_applied) {
		return true;
	}
	is_applied = true;
	const AnnotationInfo *entry = QZScriptParser::valid_annotations.getptr(name);
	if (entry == nullptr || entry->apply == nullptr) {
		// Nothing is registered to act on this name: the use stays a plain marker.
		return true;
	}
	return (p_this->*(entry->apply))(this, p_target, p_class);
}

// Expects the annotation token in previous. p_valid_targets is a bit mask of the kinds allowed at
// this place. A rejected annotation still has its argument list parsed, so the caller resumes
// after it, but the result is nullptr. A non-null result has info set, which is why callers read
// annotation->info without a check.
QZScriptParser::AnnotationNode *QZScriptParser::parse_annotation(uint32_t p_valid_targets) {
	AnnotationNode *annotation = alloc_node<AnnotationNode>();
	annotation->name = StringName(String(previous.literal));
	make_completion_context(COMPLETION_ANNOTATION, annotation, -1, true);

	bool valid = false;
	AnnotationInfo *info = valid_annotations.getptr(annotation->name);
	if (info != nullptr) {
		annotation->info = info;
		// One shared bit is enough to accept the annotation. A script-kind annotation met inside a
		// class body gets its own message, since moving it to the top would cure it.
		if (info->target_kind & p_valid_targets) {
			valid = true;
		} else if (info->target_kind & AnnotationInfo::SCRIPT) {
			push_error(vformat("Annotation \"%s\" must be at the top of the script, before \"extends\" and \"class_name\".", annotation->name));
		} else {
			push_error(vformat("Annotation \"%s\" is not allowed in this level.", annotation->name));
		}
	} else {
		const String name = annotation->name;
		if (name == "@deprecated") {
			push_error("\"@deprecated\" annotation does not exist. Use \"## @deprecated: Reason here.\" instead.");
		} else if (name == "@experimental") {
			push_error("\"@experimental\" annotation does not exist. Use \"## @experimental: Reason here.\" instead.");
		} else if (name == "@tutorial") {
			push_error("\"@tutorial\" annotation does not exist. Use \"## @tutorial(Title): https://example.com\" instead.");
		} else {
			push_error(vformat("Unrecognized annotation: \"%s\".", annotation->name));
		}
	}

	if (check(Token::TK_PARENTHESIS_OPEN)) {
		// Multiline mode goes on before the "(" is consumed, because advance() already scans the
		// token after it, and that may be a line break inside the list.
		push_multiline(true);
		advance();
		push_completion_call(annotation);
		if (enter_nesting()) {
			// The check for ")" sits at the top of each round, so an empty list and a trailing
			// comma both pass. With "(1, 2,)" rounds 0 and 1 store an argument and round 2 stops
			// at the ")", leaving two arguments. The completion context is made before that check
			// so that an empty slot has one as well.
			for (int i = 0;; i++) {
				make_completion_context(COMPLETION_ANNOTATION_ARGUMENTS, annotation, i, true);
				set_last_completion_call_arg(i);
				if (check(Token::TK_PARENTHESIS_CLOSE) || is_at_end()) {
					break;
				}
				ExpressionNode *argument = parse_expression(false);
				if (argument == nullptr) {
					push_error("Expected expression as the annotation argument.");
					valid = false;
				} else {
					annotation->arguments.push_back(argument);
					// parse_expression has run since the context for this slot was made, so a
					// literal argument puts the annotation context back for index i.
					if (argument->type == Node::LITERAL) {
						replace_completion_context(argument, COMPLETION_ANNOTATION_ARGUMENTS, annotation, i);
					}
				}
				if (!match(Token::TK_COMMA)) {
					break;
				}
			}
			leave_nesting();
		} else {
			// Past the shared depth limit the arguments are not read, and the annotation is
			// rejected.
			valid = false;
		}
		// Multiline mode ends before the ")" is consumed, so that a line break right after it is
		// scanned as a TK_NEWLINE token.
		pop_multiline();
		consume(Token::TK_PARENTHESIS_CLOSE, "Expected \")\" after annotation arguments.");
		pop_completion_call();
	}
	complete_extents(annotation);
	// The newline is optional, as an annotation may share a line with its member. When there is
	// one it becomes previous, and take_standalone_annotation relies on that to tell whether the
	// annotation stood alone.
	match(Token::TK_NEWLINE);
	if (valid) {
		valid = validate_annotation_arguments(annotation);
	}
	return valid ? annotation : nullptr;
}

// Parses one member with p_parse, gives it the pending annotations and registers it in
// current_class. On entry current is the member's keyword; it is consumed here, so each p_parse
// starts just after it. If p_parse returns nullptr, the annotations collected for it are dropped
// with it.
template <typename T>
void QZScriptParser::parse_annotated_member(T *(QZScriptParser::*p_parse)(bool), AnnotationInfo::TargetKind p_target, const String &p_member_kind, bool p_is_static) {
	advance();

	// Hand the pending annotations over, keeping their source order.
	List<AnnotationNode *> annotations;
	// Popping from the back and pushing to the front keeps the order: for "@a @b var x" the stack
	// is [a, b], b moves first, then a, and the list ends as [a, b]. The loop ends only when the
	// stack is empty, so the error branch has to empty it.
	while (!annotation_stack.is_empty()) {
		AnnotationNode *last = annotation_stack.back()->get();
		if (last->info && (last->info->target_kind & p_target)) {
			annotations.push_front(last);
			annotation_stack.pop_back();
		} else {
			push_error(vformat("Annotation \"%s\" cannot be applied to a %s.", last->name, p_member_kind));
			clear_unused_annotations();
		}
	}

	T *member = (this->*p_parse)(p_is_static);
	if (member == nullptr) {
		return;
	}
	for (AnnotationNode *annotation : annotations) {
		member->annotations.push_back(annotation);
	}
	// An unnamed enum ends here. It is not a member itself, because parse_enum_declaration has
	// already added its values to the class one by one.
	if (member->identifier == nullptr) {
		return;
	}
	const StringName &name = member->identifier->name;
	// An empty name skips the duplicate test, so nameless members do not clash with each other.
	// For a real duplicate the first declaration stays and the new one is not added.
	if (name == StringName()) {
		current_class->add_member(member);
	} else if (current_class->has_member(name)) {
		push_error(vformat("%s \"%s\" has the same name as a previously declared %s.", p_member_kind.capitalize(), name, current_class->get_member(name).get_type_name()), member->identifier);
	} else {
		current_class->add_member(member);
	}
}

// A standalone annotation read in a class body (or at the top of the script): groups are
// recorded as members, warning control is applied at once, any other is refused.
void QZScriptParser::take_standalone_annotation(AnnotationNode *p_annotation, ClassNode *p_class) {
	// Must be called straight after parse_annotation, while previous is still the last token that
	// call consumed.
	if (previous.type != Token::TK_NEWLINE) {
		push_error("Expected newline after a standalone annotation.");
	}
	const ClassAnnotationNames &names = class_annotation_names();
	if (p_annotation->name == names.export_category || p_annotation->name == names.export_group || p_annotation->name == names.export_subgroup) {
		p_class->add_member_group(p_annotation);
	} else if (p_annotation->name == names.warning_ignore_start || p_annotation->name == names.warning_ignore_restore) {
		p_annotation->apply(this, nullptr, nullptr);
	} else {
		push_error("Unexpected standalone annotation.", p_annotation);
	}
}

// Gives the pending annotations to the script's own class, in source order. Called once the header
// shows that they belong to the script and not to a member further down.
void QZScriptParser::flush_annotations_to_head() {
	for (AnnotationNode *annotation : annotation_stack) {
		head->annotations.push_back(annotation);
	}
	annotation_stack.clear();
}

// ---- Program and classes

void QZScriptParser::parse_program() {
	head = alloc_node<ClassNode>();
	head->start_line = 1;
	head->end_line = 1;
	// The path serves as the script's full name until parse_class_name replaces it with the
	// declared one. Inner classes build their own names on whichever is in place.
	head->fqcn = QZScriptCache::canonical_script_path(script_path);
	current_class = head;
	const ClassAnnotationNames &names = class_annotation_names();

	// The top: annotations for the whole script and comment strings.
	bool read_header = true;
	while (!is_at_end()) {
		if (check(Token::TK_ANNOTATION)) {
			advance();
			AnnotationNode *annotation = parse_annotation(AnnotationInfo::SCRIPT | AnnotationInfo::CLASS_LEVEL | AnnotationInfo::STANDALONE);
			if (annotation == nullptr) {
				continue;
			}
			const uint32_t kinds = annotation->info->target_kind;
			// target_kind is a mask, so the order of these tests decides. A class-level annotation
			// could belong to the script or to an inner class, so it waits on the stack:
			// "class_name" or "extends" next sends it to head, while "class Inner" leaves it for
			// that member.
			if (kinds & AnnotationInfo::CLASS) {
				annotation_stack.push_back(annotation);
			} else if (kinds & AnnotationInfo::SCRIPT) {
				flush_annotations_to_head();
				if (annotation->name == names.tool || annotation->name == names.icon || annotation->name == names.static_unload) {
					annotation->apply(this, head, nullptr);
				} else {
					head->annotations.push_back(annotation);
				}
			} else if (kinds & AnnotationInfo::STANDALONE) {
				take_standalone_annotation(annotation, head);
				// A group is recorded as a member, so it closes the header. An "extends" after it
				// reaches the class-body loop and is reported as unexpected there.
				if (annotation->name == names.export_category || annotation->name == names.export_group || annotation->name == names.export_subgroup) {
					read_header = false;
					break;
				}
			} else {
				// This annotation belongs to a member such as a variable. It stays on the stack,
				// and the body loop hands it to the next declaration.
				annotation_stack.push_back(annotation);
				read_header = false;
				break;
			}
		} else if (is_string_literal(current)) {
			advance();
			if (!match(Token::TK_NEWLINE)) {
				push_error("Expected newline after comment string.");
			}
		} else {
			break;
		}
	}

	if (read_header && (check(Token::TK_CLASS_NAME) || check(Token::TK_EXTENDS))) {
		reset_extents(head, current);
	}

	// "extends" and "class_name", in either order, each once.
	while (read_header) {
		bool done = false;
		if (is_string_literal(current)) {
			advance();
			if (check(Token::TK_NEWLINE)) {
				advance();
			} else {
				push_error("Expected newline after comment string.");
			}
		} else if (check(Token::TK_CLASS_NAME)) {
			flush_annotations_to_head();
			advance();
			if (head->identifier == nullptr) {
				parse_class_name();
			} else {
				push_error("\"class_name\" can only be used once.");
			}
		} else if (check(Token::TK_EXTENDS)) {
			flush_annotations_to_head();
			advance();
			if (!head->extends_used) {
				parse_extends();
				end_statement("superclass");
			} else {
				push_error("\"extends\" can only be used once.");
			}
		} else if (is_at_end()) {
			// With nothing after the header, no member can claim the pending annotations, so they
			// go to the script.
			flush_annotations_to_head();
			done = true;
		} else {
			done = true;
		}
		if (panic_mode) {
			synchronize();
		}
		if (done) {
			break;
		}
	}

	// Delayed until the header is finished, because annotations can still be moved to head while
	// "class_name" and "extends" are being read.
	for (AnnotationNode *annotation : head->annotations) {
		if (annotation->name == names.abstract) {
			annotation->apply(this, head, nullptr);
		}
	}

	// A header-only parse stops here, with name, base and script annotations known but no members
	// read from the body.
	if (!parse_body) {
		return;
	}

	parse_class_member_declaration(true);

	head->end_line = current.end_line;
	head->end_column = current.end_column;
	complete_extents(head);

	// The body loop also stops at a dedent, so tokens may be left over at this point.
	if (!is_at_end()) {
		push_error("Expected end of file.");
	}
	clear_unused_annotations();
}

// Dispatches on the current token and adds members to current_class. It stops in front of a
// TK_DEDENT without consuming it, since closing the block is up to parse_class.
void QZScriptParser::parse_class_member_declaration(bool p_multiline) {
	bool is_static = false;
	bool class_end = false;
	while (!class_end && !is_at_end()) {
		// Kept as a copy because current has moved on by the time the end of the loop tests it.
		const Token::Type token_type = current.type;
		switch (token_type) {
			case Token::TK_VAR:
				parse_annotated_member(&QZScriptParser::parse_member_variable, AnnotationInfo::VARIABLE, "variable", is_static);
				// Set for static variables only; static functions hold no data. current_class is
				// the same class as before the call, as nested parsing restores it.
				if (is_static) {
					current_class->has_static_data = true;
				}
				break;
			case Token::TK_CONST:
				parse_annotated_member(&QZScriptParser::parse_constant, AnnotationInfo::CONSTANT, "constant", false);
				break;
			case Token::TK_SIGNAL:
				parse_annotated_member(&QZScriptParser::parse_signal, AnnotationInfo::SIGNAL, "signal", false);
				break;
			case Token::TK_FUNC:
				parse_annotated_member(&QZScriptParser::parse_function, AnnotationInfo::FUNCTION, "function", is_static);
				break;
			case Token::TK_CLASS:
				parse_annotated_member(&QZScriptParser::parse_class, AnnotationInfo::CLASS, "class", false);
				break;
			case Token::TK_ENUM:
				parse_annotated_member(&QZScriptParser::parse_enum_declaration, AnnotationInfo::NONE, "enum", false);
				break;
			// "static" takes a round of its own: it sets the flag, the next round reads "var" or
			// "func" with it, and the reset below clears it again. Any other token in between also
			// drops the flag, so it cannot leak to a later member.
			case Token::TK_STATIC:
				advance();
				is_static = true;
				if (!check(Token::TK_FUNC) && !check(Token::TK_VAR)) {
					push_error("Expected \"func\" or \"var\" after \"static\".");
				}
				break;
			case Token::TK_ANNOTATION: {
				advance();
				AnnotationNode *annotation = parse_annotation(AnnotationInfo::CLASS_LEVEL | AnnotationInfo::STANDALONE);
				if (annotation != nullptr) {
					if (annotation->info->target_kind & AnnotationInfo::STANDALONE) {
						take_standalone_annotation(annotation, current_class);
					} else {
						annotation_stack.push_back(annotation);
					}
				}
				break;
			}
			case Token::TK_PASS:
				advance();
				end_statement("\"pass\"");
				break;
			case Token::TK_DEDENT:
				class_end = true;
				break;
			default:
				if (is_string_literal(current)) {
					advance();
					if (!match(Token::TK_NEWLINE)) {
						push_error("Expected newline after comment string.");
					}
					break;
				}
				make_completion_context(COMPLETION_IDENTIFIER, nullptr, -1, true);
				// Consuming the unknown token guarantees progress; without it the loop would see
				// the same token again.
				advance();
				bool removed = false;
				if (previous.type == Token::TK_IDENTIFIER) {
					const String word = String(StringName(previous.literal));
					for (const RemovedKeyword &keyword : REMOVED_KEYWORDS) {
						if (word == keyword.word) {
							push_error(keyword.message);
							removed = true;
							break;
						}
					}
				}
				if (!removed) {
					push_error(vformat("Unexpected %s in class body.", previous.get_display_name()));
				}
				break;
		}
		if (token_type != Token::TK_STATIC) {
			is_static = false;
		}
		if (panic_mode) {
			synchronize();
		}
		if (!p_multiline) {
			break;
		}
	}
}

// Parses an inner class after its "class" keyword. current_class points to the new class while its
// body is read and must be put back on every exit, because parse_annotated_member then adds the
// result to the outer class.
QZScriptParser::ClassNode *QZScriptParser::parse_class(bool p_is_static) {
	(void)p_is_static;
	ClassNode *n_class = alloc_node<ClassNode>();
	make_completion_context(8, n_class, -1, true);

	ClassNode *previous_class = current_class;
	current_class = n_class;
	n_class->outer = previous_class;

	if (match(Token::TK_IDENTIFIER)) {
		n_class->identifier = parse_identifier();
		if (n_class->identifier) {
			if (n_class->outer) {
				String outer_name = n_class->outer->fqcn;
				// An outer class whose name failed to parse has an empty fqcn, so the script path
				// stands in. Normally names chain: Baz inside Bar inside a script named Foo
				// becomes "Foo::Bar::Baz".
				if (outer_name.is_empty()) {
					outer_name = QZScriptCache::canonical_script_path(script_path);
				}
				n_class->fqcn = outer_name + "::" + String(n_class->identifier->name);
			} else {
				n_class->fqcn = String(n_class->identifier->name);
			}
		}
	} else {
		push_error("Expected identifier for the class name after \"class\".");
	}

	if (match(Token::TK_EXTENDS)) {
		parse_extends();
	}

	consume(Token::TK_COLON, "Expected \":\" after class declaration.");

	const bool multiline = match(Token::TK_NEWLINE);
	// Without an indented block there is no body to read. The class is still returned, so its name
	// is registered and a later duplicate is noticed.
	if (multiline && !consume(Token::TK_INDENT, "Expected indented block after class declaration.")) {
		current_class = previous_class;
		complete_extents(n_class);
		return n_class;
	}

	if (match(Token::TK_EXTENDS)) {
		if (n_class->extends_used) {
			push_error("Cannot use \"extends\" more than once in the same class.");
		}
		parse_extends();
		end_statement("superclass");
	}

	// Inner classes nest through recursion: each one is a level of the shared depth limit.
	if (enter_nesting()) {
		parse_class_member_declaration(multiline);
		leave_nesting();
	}

	complete_extents(n_class);

	if (multiline) {
		consume(Token::TK_DEDENT, "Missing unindent at the end of the class body.");
	}

	current_class = previous_class;
	return n_class;
}

// Reads the name after "class_name", plus an "extends" on the same line, and consumes the end of
// the statement itself, so parse_program does not.
void QZScriptParser::parse_class_name() {
	if (match(Token::TK_IDENTIFIER)) {
		current_class->identifier = parse_identifier();
		if (current_class->identifier) {
			current_class->fqcn = String(current_class->identifier->name);
		}
	} else {
		push_error("Expected identifier for the global class name after \"class_name\".");
	}

	if (script_path.begins_with("res://") && script_path.contains("::")) {
		push_error("\"class_name\" isn't allowed in built-in scripts.");
	}

	make_completion_context(8, current_class, -1, true);

	if (match(Token::TK_EXTENDS)) {
		// A second "extends" here would append to the chain of the first: it is refused as at
		// the top of the script.
		if (current_class->extends_used) {
			push_error("\"extends\" can only be used once.");
			// Skip the names so that the line still ends cleanly.
			while (!is_at_end() && !check(Token::TK_NEWLINE) && !check(Token::TK_SEMICOLON)) {
				advance();
			}
		} else {
			parse_extends();
		}
		end_statement("superclass");
	} else {
		end_statement("class_name statement");
	}
}

// Accepts a path, a path followed by names, or names alone: "a.qz", "a.qz".B.C or B.C. The path
// goes to extends_path and the names, in order, to extends. The end of the statement is left to
// the caller, because an inner class expects a ":" there.
void QZScriptParser::parse_extends() {
	// Set before anything is read, so a failed "extends" still counts as the one allowed.
	current_class->extends_used = true;

	if (match(Token::TK_LITERAL)) {
		if (previous.literal.get_type() != Variant::STRING) {
			push_error(vformat("Only strings or identifiers can be used after \"extends\", found \"%s\" instead.", Variant::get_type_name(previous.literal.get_type())));
		}
		current_class->extends_path = String(previous.literal);
		if (!match(Token::TK_PERIOD)) {
			return;
		}
	}

	make_completion_context(11, current_class, 0, true);
	if (!match(Token::TK_IDENTIFIER)) {
		push_error("Expected superclass name after \"extends\".");
		return;
	}
	current_class->extends.push_back(parse_identifier());

	// The first name used index 0, so for A.B.C the completion contexts carry 0, 1 and 2, matching
	// the positions in extends.
	int chain_index = 1;
	while (check(Token::TK_PERIOD)) {
		advance();
		make_completion_context(11, current_class, chain_index, true);
		if (!match(Token::TK_IDENTIFIER)) {
			push_error("Expected superclass name after \".\".");
			return;
		}
		current_class->extends.push_back(parse_identifier());
		chain_index++;
	}
}

// ---- Entries

Error QZScriptParser::parse(const String &p_source_code, const String &p_script_path, bool p_for_completion, bool p_parse_body) {
	reset();

	String source = p_source_code;
	for_completion = p_for_completion;
	parse_body = p_parse_body;

	int cursor_line = -1;
	int cursor_column = -1;
	if (for_completion) {
		// The caller marks the completion cursor with U+FFFF; only the first marker counts.
		const int length = source.length();
		int line = 1;
		int column = 1;
		int marker = -1;
		for (int i = 0; i < length; i++) {
			const char32_t c = source[i];
			if (c == 0xFFFF) {
				marker = i;
				break;
			}
			if (c == '\n') {
				line++;
				column = 1;
			} else {
				column++;
			}
		}
		if (marker >= 0) {
			cursor_line = line;
			cursor_column = column;
			source = source.substr(0, marker) + source.substr(marker + 1);
		} else {
			// With no marker, the cursor is placed on the line after the last one, beyond all the
			// text.
			cursor_line = line + 1;
			cursor_column = 1;
		}
	}

	QZScriptTokenizerText *text_tokenizer = memnew(QZScriptTokenizerText);
	text_tokenizer->set_source_code(source);
	text_tokenizer->set_cursor_position(cursor_line, cursor_column);
	// The tree keeps no token text: copying every token's text out of the source is only worth
	// it when a completion caller may look at the tokens.
	text_tokenizer->set_keep_token_source(p_for_completion);
	// The parser owns the tokenizer from here on; _run_parse deletes it.
	tokenizer = text_tokenizer;
	script_path = p_script_path.simplify_path();

	return _run_parse();
}

// The buffer is decoded before reset(), so a bad buffer returns its error and leaves the parser's
// earlier result untouched. Until that succeeds, the tokenizer belongs to this function and is
// freed here.
Error QZScriptParser::parse_binary(const Vector<uint8_t> &p_binary, const String &p_script_path) {
	QZScriptTokenizerBuffer *buffer_tokenizer = memnew(QZScriptTokenizerBuffer);
	const Error err = buffer_tokenizer->set_code_buffer(p_binary);
	if (err != OK) {
		memdelete(buffer_tokenizer);
		return err;
	}
	// A parser used before starts over, as with a text parse; on a fresh parser this changes
	// nothing.
	reset();
	tokenizer = buffer_tokenizer;
	script_path = p_script_path.simplify_path();
	return _run_parse();
}

// Needs tokenizer and script_path to be set. The tokenizer is used up: it is deleted at the end,
// so each parse must install a new one.
Error QZScriptParser::_run_parse() {
	current = tokenizer->scan();
	// Brings current to the first real token, since the header tests would take a leading newline
	// for the end of the header. Error tokens carry their message in the literal and are recorded
	// with their own position.
	while (current.type == Token::TK_ERROR || current.type == Token::TK_NEWLINE) {
		if (current.type == Token::TK_ERROR) {
			panic_mode = true;
			ParserError error;
			error.message = String(current.literal);
			error.start_line = current.start_line;
			error.start_column = current.start_column;
			error.end_line = current.end_line;
			error.end_column = current.end_column;
			errors.push_back(error);
		}
		current = tokenizer->scan();
	}

	push_multiline(false);
	parse_program();
	pop_multiline();

	memdelete(tokenizer);
	tokenizer = nullptr;
	nodes_in_progress.clear();

	return errors.is_empty() ? OK : ERR_PARSE_ERROR;
}

// ---- Enums

QZScriptParser::EnumNode *QZScriptParser::parse_enum_declaration(bool p_is_static) {
	(void)p_is_static;
	EnumNode *enum_node = alloc_node<EnumNode>();
	make_completion_context(8, enum_node, -1, true);
	const bool named = match(Token::TK_IDENTIFIER);
	if (named) {
		enum_node->identifier = parse_identifier();
	}

	push_multiline(true);
	if (!match(Token::TK_BRACE_OPEN)) {
		push_error(vformat("Expected \"{\" after %s.", named ? "enum name" : "\"enum\""));
	}

	HashMap<StringName, int> key_lines;
	do {
		// Allows both an empty enum and a comma after the last key.
		if (check(Token::TK_BRACE_CLOSE)) {
			break;
		}
		if (!consume(Token::TK_IDENTIFIER, "Expected identifier for enum key.")) {
			// In a do-while, continue jumps to the condition, so after a bad key the list goes on
			// only if a comma comes next.
			continue;
		}
		// Copied because previous changes as the value is parsed; the position and the fallback
		// name below both come from this token.
		const Token name_token = previous;
		EnumNode::Value item;
		item.identifier = parse_identifier();
		item.parent_enum = enum_node;
		item.line = name_token.start_line;
		item.start_column = name_token.start_column;
		item.end_column = name_token.end_column;
		const StringName name = item.identifier ? item.identifier->name : StringName(String(name_token.literal));

		// Tested first because earlier keys of an unnamed enum are already class members, and this
		// message can also give the line of the clash.
		if (key_lines.has(name)) {
			push_error(vformat("Name \"%s\" was already in this enum (at line %d).", name, key_lines[name]), item.identifier);
		} else if (!named && current_class->has_member(name)) {
			push_error(vformat("Name \"%s\" is already used as a class %s.", name, current_class->get_member(name).get_type_name()));
		}
		key_lines[name] = item.line;

		if (match(Token::TK_EQUAL)) {
			item.custom_value = parse_expression(false);
			if (item.custom_value == nullptr) {
				push_error("Expected expression value after \"=\".");
			}
		}
		// Taken before the push, so the first key gets 0. It is the key's position in the list,
		// whatever custom value it has.
		item.index = enum_node->values.size();
		enum_node->values.push_back(item);
		if (!named) {
			current_class->add_member(item);
		}
	} while (match(Token::TK_COMMA));

	// As with annotation arguments, multiline mode ends before the closing brace is consumed, so
	// that end_statement can see the newline after it.
	pop_multiline();
	consume(Token::TK_BRACE_CLOSE, "Expected closing \"}\" for enum.");
	complete_extents(enum_node);
	end_statement("enum");
	return enum_node;
}
