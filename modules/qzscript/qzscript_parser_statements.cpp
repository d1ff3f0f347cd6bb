// QZScript statements: suites (indented or on one line) with their locals, the statement
// dispatcher, "if"/"elif"/"else", "for", "while", "break", "continue", "pass", "return",
// "assert", "breakpoint", and local "var" and "const" declarations. Suites count as nesting
// levels, so deeply indented input is bounded like deeply bracketed input.
#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"

using Token = QZScriptTokenizer::Token;

// A caller may pass a suite that already holds locals, such as a loop variable, pattern binds or a
// setter's parameter, so that the body sees them from its first statement. The suite is current
// while its body is read, and each exit puts its parent back.
QZScriptParser::SuiteNode *QZScriptParser::parse_suite(const String &p_context, SuiteNode *p_suite, bool p_for_lambda) {
	SuiteNode *suite = p_suite ? p_suite : alloc_node<SuiteNode>();
	suite->parent_block = current_suite;
	suite->parent_function = current_function;
	current_suite = suite;
	// A lambda's body does not take over the loop state of the code around it. The flag is only
	// ever raised here, so a value set by parse_for() or parse_while() is kept.
	if (!p_for_lambda && suite->parent_block && suite->parent_block->is_in_loop) {
		suite->is_in_loop = true;
	}

	bool multiline = false;
	// A newline right after the header means an indented block; otherwise the body is on the
	// header's line, and its statements are separated by semicolons.
	if (match(Token::TK_NEWLINE)) {
		multiline = true;
		if (!match(Token::TK_INDENT)) {
			push_error(vformat("Expected indented block after %s.", p_context));
			current_suite = suite->parent_block;
			complete_extents(suite);
			return suite;
		}
	}
	reset_extents(suite, current);

	// When the nesting limit refuses entry, no statements are read and leave_nesting() must not be
	// called. The end-of-block checks and the restoring of current_suite below still run.
	if (enter_nesting()) {
		int error_count = 0;
		do {
			// Ends a one-line body such as "if x: a();" at the newline after the last semicolon,
			// instead of trying to parse that newline as a statement.
			if (is_at_end() || (!multiline && previous.type == Token::TK_SEMICOLON && current.type == Token::TK_NEWLINE)) {
				break;
			}
			const int errors_before = errors.size();
			Node *statement = parse_statement_node();
			if (statement == nullptr) {
				// Only statements that reported an error count: annotation lines and lambda ends
				// yield no node either, and a body may hold any number of them.
				if (errors.size() > errors_before) {
					// The count is tested before it is raised, so the limit plus one failing
					// statements are accepted, and the next one ends the suite. With a limit of 2,
					// the fourth failure stops it.
					if (error_count > MAX_STATEMENT_ERRORS) {
						push_error("Too many statement errors.", suite);
						break;
					}
					error_count++;
				}
				continue;
			}
			suite->statements.push_back(statement);

			// A declaration becomes a local only after its whole statement is parsed, so its
			// initializer is read while the new name is not yet in scope. A duplicate name is
			// reported but still added.
			if (statement->type == Node::CONSTANT || statement->type == Node::VARIABLE) {
				AssignableNode *declaration = static_cast<AssignableNode *>(statement);
				const StringName name = declaration->identifier ? declaration->identifier->name : StringName();
				const SuiteNode::Local &existing = current_suite->get_local(name);
				if (existing.type != SuiteNode::Local::UNDEFINED) {
					String kind;
					if (statement->type == Node::CONSTANT) {
						// A constant's clash names only two kinds, so a clash with a loop variable
						// is reported as "variable". The variable case below uses the existing
						// local's own kind.
						kind = existing.type == SuiteNode::Local::CONSTANT ? "constant" : "variable";
					} else {
						kind = existing.get_name();
					}
					push_error(vformat("There is already a %s named \"%s\" declared in this scope.", kind, name), declaration->identifier);
				}
				SuiteNode::Local local;
				local.type = statement->type == Node::CONSTANT ? SuiteNode::Local::CONSTANT : SuiteNode::Local::VARIABLE;
				local.source = statement;
				local.name = name;
				local.source_function = current_function;
				local.start_line = statement->start_line;
				local.start_column = statement->start_column;
				local.end_line = statement->end_line;
				local.end_column = statement->end_column;
				current_suite->add_local(local);
			}
		} while ((multiline || previous.type == Token::TK_SEMICOLON) && current.type != Token::TK_DEDENT && !lambda_ended && !is_at_end());
		leave_nesting();
	}

	complete_extents(suite);

	if (multiline) {
		// A lambda can end at a token such as ")" before any unindent, so here the unindent is
		// optional. Other blocks must have one.
		if (lambda_ended) {
			match(Token::TK_DEDENT);
		} else {
			if (!match(Token::TK_DEDENT)) {
				push_error(vformat("Missing unindent at the end of %s.", p_context));
			}
		}
	} else if (previous.type == Token::TK_SEMICOLON) {
		if (!match(Token::TK_NEWLINE)) {
			push_error(vformat("Expected newline after \";\" at the end of %s.", p_context));
		}
	}

	if (p_for_lambda) {
		// Set only after the unindent test above, which needs the flag as the body left it. Loops
		// of enclosing suites also stop on this flag.
		lambda_ended = true;
	}
	current_suite = suite->parent_block;
	return suite;
}

QZScriptParser::Node *QZScriptParser::parse_statement_node() {
	// The pending annotations that may apply to a statement go to this one, in source order.
	List<AnnotationNode *> annotations;
	// Consecutive annotation lines pile up on the stack until a real statement arrives. For "@a",
	// "@b" and a statement, the stack is popped as b then a, and adding each at the front gives a,
	// b again.
	if (current.type != Token::TK_ANNOTATION) {
		while (!annotation_stack.is_empty()) {
			AnnotationNode *last = annotation_stack.back()->get();
			if (last->info && (last->info->target_kind & AnnotationInfo::STATEMENT)) {
				annotations.push_front(last);
				annotation_stack.pop_back();
			} else {
				push_error(vformat("Annotation \"%s\" cannot be applied to a statement.", last->name));
				// The loop ends only when the stack is empty, so this branch relies on the call to
				// empty it.
				clear_unused_annotations();
			}
		}
	}

	Node *result = nullptr;
	switch (current.type) {
		case Token::TK_ANNOTATION: {
			advance();
			AnnotationNode *annotation = parse_annotation(AnnotationInfo::STATEMENT | AnnotationInfo::STANDALONE);
			if (annotation == nullptr) {
				break;
			}
			// An annotation that needs a target yields no node; it waits on the stack for the next
			// call that starts at a statement.
			if (!(annotation->info->target_kind & AnnotationInfo::STANDALONE)) {
				annotation_stack.push_back(annotation);
				break;
			}
			if (previous.type != Token::TK_NEWLINE) {
				push_error("Expected newline after a standalone annotation.");
			}
			if (annotation->name == StringName("@warning_ignore_start") || annotation->name == StringName("@warning_ignore_restore")) {
				// Takes effect at this point in the source, with no target node, so it is applied
				// at once and never stacked.
				annotation->apply(this, nullptr, nullptr);
			} else {
				push_error("Unexpected standalone annotation.", annotation);
			}
		} break;
		case Token::TK_IF:
			advance();
			result = parse_if();
			break;
		case Token::TK_FOR:
			advance();
			result = parse_for();
			break;
		case Token::TK_WHILE:
			advance();
			result = parse_while();
			break;
		case Token::TK_BREAK:
			advance();
			result = parse_break();
			break;
		case Token::TK_CONTINUE:
			advance();
			result = parse_continue();
			break;
		case Token::TK_PASS: {
			advance();
			PassNode *pass = alloc_node<PassNode>();
			complete_extents(pass);
			end_statement("\"pass\"");
			result = pass;
		} break;
		case Token::TK_MATCH:
			advance();
			result = parse_match();
			break;
		case Token::TK_RETURN:
			advance();
			result = parse_return();
			break;
		case Token::TK_ASSERT:
			advance();
			result = parse_assert();
			break;
		case Token::TK_BREAKPOINT: {
			advance();
			BreakpointNode *breakpoint = alloc_node<BreakpointNode>();
			complete_extents(breakpoint);
			end_statement("\"breakpoint\"");
			result = breakpoint;
		} break;
		case Token::TK_CONST:
			advance();
			result = parse_constant(false);
			break;
		case Token::TK_VAR:
			advance();
			result = parse_variable(false, false);
			break;
		default: {
			// True is passed here, unlike the false used for conditions and initializers, because
			// this expression is a statement of its own.
			ExpressionNode *expression = parse_expression(true);
			if (expression) {
				end_statement("expression");
				result = expression;
			} else if (in_lambda) {
				// The token (a ")" or "," around the lambda, say) ends the lambda's body.
				lambda_ended = true;
			} else {
				// Consuming the token guarantees progress; otherwise the suite loop would meet the
				// same token again. The message therefore reads it from previous.
				advance();
				push_error(vformat("Expected statement, found \"%s\" instead.", previous.get_name()));
			}
		} break;
	}

	if (result != nullptr) {
		for (AnnotationNode *annotation : annotations) {
			result->annotations.push_back(annotation);
		}
	}

	// Runs after the node is built, so a statement with an error can still be returned while the
	// parser skips ahead to a point where it can resume.
	if (panic_mode) {
		synchronize();
	}
	return result;
}

// Handles "elif" too, by calling itself with p_token set to that word, which then appears in the
// messages. current_suite must be set, because the result flags are written to it.
QZScriptParser::IfNode *QZScriptParser::parse_if(const String &p_token) {
	IfNode *node = alloc_node<IfNode>();
	node->condition = parse_expression(false);
	if (node->condition == nullptr) {
		push_error(vformat("Expected conditional expression after \"%s\".", p_token));
	}
	if (!match(Token::TK_COLON)) {
		push_error(vformat("Expected \":\" after \"%s\" condition.", p_token));
	}

	// The block's name in messages; the two spellings are made once.
	static const String if_block = "\"if\" block";
	static const String elif_block = "\"elif\" block";
	node->true_block = parse_suite(p_token == "if" ? if_block : (p_token == "elif" ? elif_block : vformat("\"%s\" block", p_token)));
	node->true_block->parent_if = node;
	// One branch with "continue" is enough to flag the enclosing suite, whereas has_return below
	// needs both branches.
	if (node->true_block->has_continue) {
		current_suite->has_continue = true;
	}

	if (match(Token::TK_ELIF)) {
		// An "elif" becomes an else suite holding one nested "if". Making that suite current sends
		// the nested flags to it, where the tests below read them. With "if", "elif" and "else"
		// all returning, the inner call marks else_block, then the outer call marks the enclosing
		// suite. Without the final "else" neither is marked.
		SuiteNode *else_block = alloc_node<SuiteNode>();
		else_block->parent_function = current_function;
		else_block->parent_block = current_suite;
		SuiteNode *previous_suite = current_suite;
		current_suite = else_block;
		IfNode *elif = parse_if("elif");
		else_block->statements.push_back(elif);
		complete_extents(else_block);
		node->false_block = else_block;
		current_suite = previous_suite;
	} else if (match(Token::TK_ELSE)) {
		consume(Token::TK_COLON, "Expected \":\" after \"else\".");
		node->false_block = parse_suite("\"else\" block");
	}
	complete_extents(node);

	if (node->false_block && node->false_block->has_return && node->true_block->has_return) {
		current_suite->has_return = true;
	}
	if (node->false_block && node->false_block->has_continue) {
		current_suite->has_continue = true;
	}
	return node;
}

QZScriptParser::ForNode *QZScriptParser::parse_for() {
	ForNode *node = alloc_node<ForNode>();
	if (match(Token::TK_IDENTIFIER)) {
		node->variable = parse_identifier();
	} else {
		push_error("Expected loop variable name after \"for\".");
	}
	if (match(Token::TK_COLON)) {
		node->datatype_specifier = parse_type_specifier();
		if (node->datatype_specifier == nullptr) {
			push_error("Expected type specifier after \":\".");
		}
	}
	if (!match(Token::TK_IN)) {
		push_error(node->datatype_specifier ? "Expected \"in\" after \"for\" variable type specifier." : "Expected \"in\" or \":\" after \"for\" variable name.");
	}
	// The iterable is parsed before the loop variable is declared, so in "for i in i" the second
	// name cannot mean the new variable.
	node->list = parse_expression(false);
	if (node->list == nullptr) {
		push_error("Expected iterable after \"in\".");
	}
	consume(Token::TK_COLON, "Expected \":\" after \"for\" condition.");

	// Saved and restored so that after an inner loop the outer loop's state returns, and after the
	// outermost one "break" and "continue" are errors again.
	const bool could_break = can_break;
	const bool could_continue = can_continue;
	can_break = true;
	can_continue = true;

	// Created ahead of parse_suite() so that the loop variable is a local of the body, not of the
	// suite around the loop.
	SuiteNode *body = alloc_node<SuiteNode>();
	if (node->variable) {
		// With no enclosing suite, the body's own empty local takes the place of a lookup result,
		// so the test below finds no clash.
		const SuiteNode::Local &existing = current_suite ? current_suite->get_local(node->variable->name) : body->empty;
		if (existing.type != SuiteNode::Local::UNDEFINED) {
			push_error(vformat("There is already a %s named \"%s\" declared in this scope.", existing.get_name(), node->variable->name), node->variable);
		}
		SuiteNode::Local local;
		local.type = SuiteNode::Local::FOR_VARIABLE;
		local.source = node->variable;
		local.name = node->variable->name;
		local.source_function = current_function;
		local.start_line = node->variable->start_line;
		local.start_column = node->variable->start_column;
		local.end_line = node->variable->end_line;
		local.end_column = node->variable->end_column;
		body->add_local(local);
	}
	body->is_in_loop = true;
	// has_return is not passed on to the enclosing suite: the list may be empty, so a "return" in
	// the body does not prove that the code after the loop is unreachable.
	node->loop = parse_suite("\"for\" block", body);
	complete_extents(node);

	can_break = could_break;
	can_continue = could_continue;
	return node;
}

QZScriptParser::WhileNode *QZScriptParser::parse_while() {
	WhileNode *node = alloc_node<WhileNode>();
	node->condition = parse_expression(false);
	if (node->condition == nullptr) {
		push_error("Expected conditional expression after \"while\".");
	}
	consume(Token::TK_COLON, "Expected \":\" after \"while\" condition.");

	const bool could_break = can_break;
	const bool could_continue = can_continue;
	can_break = true;
	can_continue = true;

	SuiteNode *body = alloc_node<SuiteNode>();
	body->is_in_loop = true;
	// As in parse_for(), a "return" in the body leaves the enclosing suite unmarked, even for
	// "while true", because the condition's value is not examined here.
	node->loop = parse_suite("\"while\" block", body);
	complete_extents(node);

	can_break = could_break;
	can_continue = could_continue;
	return node;
}

// Outside a loop the error is reported but the node is still built, so the rest of the line is
// parsed normally. The suite flag travels up through parse_if(), but the loops do not pass it on.
QZScriptParser::ContinueNode *QZScriptParser::parse_continue() {
	if (!can_continue) {
		push_error("Cannot use \"continue\" outside of a loop.");
	}
	if (current_suite) {
		current_suite->has_continue = true;
	}
	ContinueNode *node = alloc_node<ContinueNode>();
	complete_extents(node);
	end_statement("\"continue\"");
	return node;
}

QZScriptParser::BreakNode *QZScriptParser::parse_break() {
	if (!can_break) {
		push_error("Cannot use \"break\" outside of a loop.");
	}
	BreakNode *node = alloc_node<BreakNode>();
	complete_extents(node);
	end_statement("\"break\"");
	return node;
}

// Each exit after push_multiline() must pop it exactly once, including the two failures that
// return null; otherwise later statements would be read in multiline mode.
QZScriptParser::AssertNode *QZScriptParser::parse_assert() {
	AssertNode *node = alloc_node<AssertNode>();
	push_multiline(true);
	consume(Token::TK_PARENTHESIS_OPEN, "Expected \"(\" after \"assert\".");
	node->condition = parse_expression(false);
	if (node->condition == nullptr) {
		push_error("Expected expression to assert.");
		pop_multiline();
		complete_extents(node);
		return nullptr;
	}
	// The second test allows "assert(x,)", where the comma is followed by the closing parenthesis
	// and there is no message. A comma after the message is accepted as well.
	if (match(Token::TK_COMMA) && current.type != Token::TK_PARENTHESIS_CLOSE) {
		node->message = parse_expression(false);
		if (node->message == nullptr) {
			push_error("Expected error message for assert after \",\".");
			pop_multiline();
			complete_extents(node);
			return nullptr;
		}
		match(Token::TK_COMMA);
	}
	// Popped before the closing parenthesis is consumed, because consuming it reads the next
	// token, and end_statement() needs a newline there to be seen.
	pop_multiline();
	consume(Token::TK_PARENTHESIS_CLOSE, "Expected \")\" after assert expression.");
	complete_extents(node);
	end_statement("\"assert\"");
	return node;
}

QZScriptParser::ReturnNode *QZScriptParser::parse_return() {
	ReturnNode *node = alloc_node<ReturnNode>();
	if (current.type != Token::TK_SEMICOLON && current.type != Token::TK_NEWLINE && !is_at_end()) {
		// A lambda written inside a constructor may return a value, so the check is skipped there.
		// After the error the value is still parsed, which keeps the parser in step with the
		// source.
		if (!in_lambda && current_function && current_function->identifier) {
			const StringName name = current_function->identifier->name;
			if (name == constructor_name() || name == static_constructor_name()) {
				push_error("Constructor cannot return a value.");
			}
		}
		// A null result is not an error here: a "return" that ends a lambda just before ")" simply
		// has no value.
		node->return_value = parse_expression(false);
	}
	complete_extents(node);
	if (current_suite) {
		current_suite->has_return = true;
	}
	end_statement("return statement");
	return node;
}

// Serves locals and class members; only members pass p_allow_property. The paths into
// parse_property() skip end_statement() here, since that method finishes the declaration itself. A
// null result keeps parse_suite() from declaring a local.
QZScriptParser::VariableNode *QZScriptParser::parse_variable(bool p_is_static, bool p_allow_property) {
	VariableNode *variable = alloc_node<VariableNode>();
	make_completion_context(8, variable, -1, true);
	if (!match(Token::TK_IDENTIFIER)) {
		push_error("Expected variable name after \"var\".");
		complete_extents(variable);
		return nullptr;
	}
	variable->identifier = parse_identifier();
	variable->export_info.name = variable->identifier ? String(variable->identifier->name) : String();
	variable->is_static = p_is_static;

	if (match(Token::TK_COLON)) {
		if (current.type == Token::TK_NEWLINE) {
			if (p_allow_property) {
				advance();
				return parse_property(variable, true);
			}
			push_error("Expected type after \":\"");
			complete_extents(variable);
			return nullptr;
		} else if (current.type == Token::TK_EQUAL) {
			// The "=" is only looked at, not consumed, so "var a := 1" goes on to the initializer
			// code below like "var a = 1".
			variable->infer_datatype = true;
		} else {
			if (p_allow_property) {
				make_completion_context(15, variable, -1, true);
				if (current.is_identifier_like()) {
					const String word = String(current.literal);
					// "get" and "set" are recognized by spelling, so for a member they begin a
					// property here and are not taken as type names.
					if (word == "get" || word == "set") {
						return parse_property(variable, false);
					}
				}
			}
			variable->datatype_specifier = parse_type_specifier();
		}
	}
	if (match(Token::TK_EQUAL)) {
		variable->initializer = parse_expression(false);
		if (variable->initializer == nullptr) {
			push_error("Expected expression for variable initial value after \"=\".");
		}
		variable->assignments++;
	}
	if (p_allow_property && match(Token::TK_COLON)) {
		// Handles a property after a type or initial value, as in "var a: int = 1:". Whether a
		// newline follows decides whether parse_property() expects an indented block.
		return parse_property(variable, match(Token::TK_NEWLINE));
	}
	complete_extents(variable);
	end_statement("variable declaration");
	return variable;
}

QZScriptParser::ConstantNode *QZScriptParser::parse_constant(bool p_is_static) {
	(void)p_is_static;
	ConstantNode *constant = alloc_node<ConstantNode>();
	make_completion_context(8, constant, -1, true);
	if (!consume(Token::TK_IDENTIFIER, "Expected constant name after \"const\".")) {
		complete_extents(constant);
		return nullptr;
	}
	constant->identifier = parse_identifier();
	if (match(Token::TK_COLON)) {
		if (current.type == Token::TK_EQUAL) {
			constant->infer_datatype = true;
		} else {
			constant->datatype_specifier = parse_type_specifier();
		}
	}
	// The initializer is mandatory, also after ":=", whose "=" is still unread at this point.
	// Returning null means parse_suite() declares no local for the failed constant.
	if (!consume(Token::TK_EQUAL, "Expected initializer after constant name.")) {
		complete_extents(constant);
		return nullptr;
	}
	constant->initializer = parse_expression(false);
	if (constant->initializer == nullptr) {
		push_error("Expected initializer expression for constant.");
		complete_extents(constant);
		return nullptr;
	}
	complete_extents(constant);
	end_statement("constant declaration");
	return constant;
}

// ---- Properties

QZScriptParser::VariableNode *QZScriptParser::parse_member_variable(bool p_is_static) {
	return parse_variable(p_is_static, true);
}

// Starts after the colon, and after the newline if p_need_indent is set. The token after the first
// word decides the style for both accessors: "=" means they name existing functions, anything else
// means they have inline bodies.
QZScriptParser::VariableNode *QZScriptParser::parse_property(VariableNode *p_variable, bool p_need_indent) {
	if (p_need_indent && !consume(Token::TK_INDENT, "Expected indented block for property after \":\".")) {
		complete_extents(p_variable);
		return nullptr;
	}
	make_completion_context(14, p_variable, -1, true);
	if (!match(Token::TK_IDENTIFIER)) {
		push_error("Expected \"get\" or \"set\" for property declaration.");
		complete_extents(p_variable);
		return nullptr;
	}
	IdentifierNode *word = parse_identifier();

	if (check(Token::TK_EQUAL)) {
		p_variable->property_style = VariableNode::PROPERTY_SETGET;
	} else {
		p_variable->property_style = VariableNode::PROPERTY_INLINE;
		if (!p_need_indent) {
			push_error("Property with inline code must go to an indented block.");
		}
	}

	bool getter_seen = false;
	bool setter_seen = false;
	// One round for each accessor, in either order. A repeated or unknown word is reported and
	// uses up its round.
	for (int i = 0; i < 2 && word != nullptr; i++) {
		const String text = String(word->name);
		if (text == "set") {
			if (setter_seen) {
				push_error("Properties can only have one setter.");
			} else {
				parse_property_setter(p_variable);
				setter_seen = true;
			}
		} else if (text == "get") {
			if (getter_seen) {
				push_error("Properties can only have one getter.");
			} else {
				parse_property_getter(p_variable);
				getter_seen = true;
			}
		} else {
			push_error("Expected \"get\" or \"set\" for property declaration.");
		}

		// Only the "=" style separates its accessors with a comma, and without one the property
		// ends. Inline bodies have already consumed their own line ends in parse_suite().
		if (i == 0 && p_variable->property_style == VariableNode::PROPERTY_SETGET) {
			if (!match(Token::TK_COMMA)) {
				break;
			}
			if (match(Token::TK_NEWLINE) && !p_need_indent) {
				push_error("Inline setter/getter setting cannot span across multiple lines (use \"\\\\\" if needed).");
			}
		}
		if (!match(Token::TK_IDENTIFIER)) {
			break;
		}
		word = parse_identifier();
	}

	complete_extents(p_variable);
	// The line end must be consumed before the unindent test below. Inline accessors skip this
	// because their suites have already done it.
	if (p_variable->property_style == VariableNode::PROPERTY_SETGET) {
		end_statement("property declaration");
	}
	if (p_need_indent && !match(Token::TK_DEDENT)) {
		push_error("Expected end of indented block for property.");
	}
	return p_variable;
}

void QZScriptParser::parse_property_getter(VariableNode *p_variable) {
	switch (p_variable->property_style) {
		case VariableNode::PROPERTY_INLINE: {
			FunctionNode *function = alloc_node<FunctionNode>();
			if (match(Token::TK_PARENTHESIS_OPEN)) {
				consume(Token::TK_PARENTHESIS_CLOSE, "Expected \")\" after \"get(\".");
				consume(Token::TK_COLON, "Expected \":\" after \"get()\".");
			} else {
				consume(Token::TK_COLON, "Expected \":\" or \"(\" after \"get\".");
			}
			IdentifierNode *identifier = alloc_node<IdentifierNode>();
			complete_extents(identifier);
			// For a variable "hp" the function is named "@hp_getter". The "@" keeps it apart from
			// names written in the script, where that character begins an annotation.
			identifier->name = StringName("@" + String(p_variable->identifier->name) + "_getter");
			function->identifier = identifier;
			function->is_static = p_variable->is_static;

			FunctionNode *previous_function = current_function;
			// While the body is parsed, its locals are recorded under the accessor, and
			// parse_return() checks the accessor's name, not that of a surrounding function.
			current_function = function;
			SuiteNode *body = alloc_node<SuiteNode>();
			function->body = parse_suite("getter declaration", body);
			p_variable->getter = function;
			current_function = previous_function;
			complete_extents(function);
			break;
		}
		case VariableNode::PROPERTY_SETGET:
			consume(Token::TK_EQUAL, "Expected \"=\" after \"get\"");
			make_completion_context(16, p_variable, -1, true);
			if (consume(Token::TK_IDENTIFIER, "Expected getter function name after \"=\".")) {
				// This style keeps only the function's name; no function node is created, so
				// getter stays unset.
				p_variable->getter_pointer = parse_identifier();
			}
			break;
		case VariableNode::PROPERTY_NONE:
			break;
	}
}

void QZScriptParser::parse_property_setter(VariableNode *p_variable) {
	switch (p_variable->property_style) {
		case VariableNode::PROPERTY_INLINE: {
			FunctionNode *function = alloc_node<FunctionNode>();
			IdentifierNode *identifier = alloc_node<IdentifierNode>();
			complete_extents(identifier);
			identifier->name = StringName("@" + String(p_variable->identifier->name) + "_setter");
			function->identifier = identifier;
			function->is_static = p_variable->is_static;

			consume(Token::TK_PARENTHESIS_OPEN, "Expected \"(\" after \"set\".");
			ParameterNode *parameter = alloc_node<ParameterNode>();
			if (consume(Token::TK_IDENTIFIER, "Expected parameter name after \"(\".")) {
				// The parameter's range begins at its name, which has just been consumed and is
				// therefore in previous.
				reset_extents(parameter, previous);
				p_variable->setter_parameter = parse_identifier();
				parameter->identifier = p_variable->setter_parameter;
				if (parameter->identifier) {
					function->parameters_indices[parameter->identifier->name] = 0;
				}
				function->parameters.push_back(parameter);
			}
			complete_extents(parameter);
			consume(Token::TK_PARENTHESIS_CLOSE, "Expected \")\" after parameter name.");
			consume(Token::TK_COLON, "Expected \":\" after \")\".");

			FunctionNode *previous_function = current_function;
			current_function = function;
			// Without a parameter name the error is already reported, and neither the body is
			// parsed nor the setter assigned.
			if (p_variable->setter_parameter != nullptr) {
				SuiteNode *body = alloc_node<SuiteNode>();
				// Declared before parse_suite() runs so that the body can refer to the incoming
				// value by name.
				body->add_local(parameter, function);
				function->body = parse_suite("setter declaration", body);
				p_variable->setter = function;
			}
			current_function = previous_function;
			complete_extents(function);
			break;
		}
		case VariableNode::PROPERTY_SETGET:
			consume(Token::TK_EQUAL, "Expected \"=\" after \"set\"");
			make_completion_context(16, p_variable, -1, true);
			if (consume(Token::TK_IDENTIFIER, "Expected setter function name after \"=\".")) {
				p_variable->setter_pointer = parse_identifier();
			}
			break;
		case VariableNode::PROPERTY_NONE:
			break;
	}
}
