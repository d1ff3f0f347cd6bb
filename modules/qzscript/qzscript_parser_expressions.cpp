// QZScript expressions: precedence climbing over one constant rule table indexed by token kind,
// the operator handlers, the operands (names, literals, "self", groupings, arrays, dictionaries,
// node paths, "preload", calls through "super"), and type specifiers. Every recursive entry
// passes through one nesting counter, so deeply nested input gets an error, not a deep stack.
#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"
#include "core/string/print_string.h"

using TokenType = QZScriptTokenizer::Token::Type;

// ---- Nesting

bool QZScriptParser::enter_nesting() {
	// Each true result must be undone once, by leave_nesting() or by the subtraction at the end of
	// _parse_with_precedence(). A false result has not raised the counter and must not be undone.
	if (nesting_depth < MAX_NESTING_DEPTH) {
		nesting_depth++;
		return true;
	}
	if (!nesting_error_reported) {
		// Reported once, at the token that would open the next level. The rest of the script is
		// skipped: the levels below unwind at the end of the input, and the errors they would
		// report there (missing brackets, blocks and statements) say nothing more.
		nesting_error_reported = true;
		panic_mode = true;
		ParserError error;
		error.message = vformat("Nesting is too deep: at most %d levels of expressions, brackets, blocks and types are allowed.", MAX_NESTING_DEPTH);
		// The error covers the current token, the one that was refused, and not the token consumed
		// before it.
		error.start_line = current.start_line;
		error.start_column = current.start_column;
		error.end_line = current.end_line;
		error.end_column = current.end_column;
		errors.push_back(error);
		// Only current moves here; previous keeps the last token that was really consumed. With
		// current at the end of input, the loops in the callers find no separator or operator to
		// continue on and return.
		while (current.type != QZScriptTokenizer::Token::TK_EOF) {
			current = tokenizer->scan();
		}
	}
	// Later attempts at the limit also land here, but the flag keeps them from adding a second
	// message.
	return false;
}

// ---- The rule table

const QZScriptParser::ParseRule *QZScriptParser::get_rule(TokenType p_token_type) {
	struct Table {
		// Indexed directly by token type. A type with no set() call below has neither a prefix nor
		// an infix function assigned, so it cannot start an operand.
		ParseRule rules[QZScriptTokenizer::Token::TK_MAX];
		Table() {
			// The prefix function runs when the token starts an operand, the infix one when it
			// follows an operand. An entry with a precedence above PREC_NONE must name an infix
			// function, because the climbing loop calls it without a null check.
			auto set = [&](TokenType p_type, ParseFunction p_prefix, ParseFunction p_infix, Precedence p_precedence) {
				rules[p_type] = { p_prefix, p_infix, p_precedence };
			};
			using T = QZScriptTokenizer::Token;
			using Q = QZScriptParser;
			set(T::TK_IDENTIFIER, &Q::parse_identifier, nullptr, PREC_NONE);
			set(T::TK_LITERAL, &Q::parse_literal, nullptr, PREC_NONE);
			// All six comparisons share one level and group to the left, so "a < b < c" is read as
			// "(a < b) < c".
			for (TokenType comparison : { T::TK_LESS, T::TK_LESS_EQUAL, T::TK_GREATER, T::TK_GREATER_EQUAL, T::TK_EQUAL_EQUAL, T::TK_BANG_EQUAL }) {
				set(comparison, nullptr, &Q::parse_binary_expression, PREC_COMPARISON);
			}
			set(T::TK_AND, nullptr, &Q::parse_binary_expression, PREC_LOGIC_AND);
			set(T::TK_AMPERSAND_AMPERSAND, nullptr, &Q::parse_binary_expression, PREC_LOGIC_AND);
			set(T::TK_OR, nullptr, &Q::parse_binary_expression, PREC_LOGIC_OR);
			set(T::TK_PIPE_PIPE, nullptr, &Q::parse_binary_expression, PREC_LOGIC_OR);
			set(T::TK_NOT, &Q::parse_unary_expression, &Q::parse_not_in_operator, PREC_CONTENT_TEST);
			set(T::TK_BANG, &Q::parse_unary_expression, nullptr, PREC_NONE);
			set(T::TK_TILDE, &Q::parse_unary_expression, nullptr, PREC_NONE);
			set(T::TK_AMPERSAND, nullptr, &Q::parse_binary_expression, PREC_BIT_AND);
			set(T::TK_PIPE, nullptr, &Q::parse_binary_expression, PREC_BIT_OR);
			set(T::TK_CARET, nullptr, &Q::parse_binary_expression, PREC_BIT_XOR);
			set(T::TK_LESS_LESS, nullptr, &Q::parse_binary_expression, PREC_BIT_SHIFT);
			set(T::TK_GREATER_GREATER, nullptr, &Q::parse_binary_expression, PREC_BIT_SHIFT);
			set(T::TK_PLUS, &Q::parse_unary_expression, &Q::parse_binary_expression, PREC_ADDITION_SUBTRACTION);
			set(T::TK_MINUS, &Q::parse_unary_expression, &Q::parse_binary_expression, PREC_ADDITION_SUBTRACTION);
			set(T::TK_STAR, nullptr, &Q::parse_binary_expression, PREC_FACTOR);
			set(T::TK_SLASH, nullptr, &Q::parse_binary_expression, PREC_FACTOR);
			set(T::TK_STAR_STAR, nullptr, &Q::parse_binary_expression, PREC_POWER);
			set(T::TK_PERCENT, &Q::parse_get_node_path, &Q::parse_binary_expression, PREC_FACTOR);
			// Assignments sit at the level where parse_expression() starts. They are thus found in
			// any full expression, even where they are not allowed, and
			// parse_assignment_expression() can report them by name.
			for (TokenType assignment : { T::TK_EQUAL, T::TK_PLUS_EQUAL, T::TK_MINUS_EQUAL, T::TK_STAR_EQUAL, T::TK_STAR_STAR_EQUAL, T::TK_SLASH_EQUAL, T::TK_PERCENT_EQUAL, T::TK_LESS_LESS_EQUAL, T::TK_GREATER_GREATER_EQUAL, T::TK_AMPERSAND_EQUAL, T::TK_PIPE_EQUAL, T::TK_CARET_EQUAL }) {
				set(assignment, nullptr, &Q::parse_assignment_expression, PREC_ASSIGNMENT);
			}
			set(T::TK_IF, nullptr, &Q::parse_ternary_expression, PREC_TERNARY);
			set(T::TK_AS, nullptr, &Q::parse_cast_expression, PREC_CAST);
			set(T::TK_AWAIT, &Q::parse_await_expression, nullptr, PREC_NONE);
			set(T::TK_IN, nullptr, &Q::parse_binary_expression, PREC_CONTENT_TEST);
			set(T::TK_IS, nullptr, &Q::parse_type_test_expression, PREC_TYPE_TEST);
			set(T::TK_PRELOAD, &Q::parse_preload_expression, nullptr, PREC_NONE);
			set(T::TK_SELF, &Q::parse_self_expression, nullptr, PREC_NONE);
			set(T::TK_SUPER, &Q::parse_call_expression, nullptr, PREC_NONE);
			set(T::TK_YIELD, &Q::report_removed_yield, nullptr, PREC_NONE);
			set(T::TK_BRACKET_OPEN, &Q::parse_array_literal, &Q::parse_subscript_expression, PREC_SUBSCRIPT);
			set(T::TK_BRACE_OPEN, &Q::parse_dictionary_literal, nullptr, PREC_NONE);
			set(T::TK_PARENTHESIS_OPEN, &Q::parse_grouping_expression, &Q::parse_call_expression, PREC_CALL);
			set(T::TK_PERIOD, nullptr, &Q::parse_attribute_access, PREC_ATTRIBUTE);
			set(T::TK_DOLLAR, &Q::parse_get_node_path, nullptr, PREC_NONE);
			set(T::TK_FUNC, &Q::parse_lambda_expression, nullptr, PREC_NONE);
			set(T::TK_QUESTION_MARK, nullptr, &Q::report_question_mark, PREC_CAST);
		}
	};
	// Built on the first call and constant afterwards, so the returned pointers stay valid for the
	// life of the program.
	static const Table table;
	// An out-of-range type must not index the array. It gets the entry of TK_EMPTY, for which no
	// handler is set.
	if (p_token_type < 0 || p_token_type >= QZScriptTokenizer::Token::TK_MAX) {
		return &table.rules[QZScriptTokenizer::Token::TK_EMPTY];
	}
	return &table.rules[p_token_type];
}

// ---- Precedence climbing

QZScriptParser::ExpressionNode *QZScriptParser::parse_expression(bool p_can_assign, bool p_stop_on_assign) {
	// Starts at the assignment level, so every infix operator in the table may join.
	// p_stop_on_assign leaves a plain "=" unread for the caller, as dictionary keys need.
	return parse_with_precedence(PREC_ASSIGNMENT, p_can_assign, p_stop_on_assign);
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_with_precedence(Precedence p_precedence, bool p_can_assign, bool p_stop_on_assign) {
	// Nearly all recursion between the operand and operator functions comes through here, so this
	// one pair of calls bounds it. On refusal the result is null, which callers treat like a
	// missing expression.
	if (!enter_nesting()) {
		return nullptr;
	}
	ExpressionNode *result = _parse_with_precedence(p_precedence, p_can_assign, p_stop_on_assign);
	leave_nesting();
	return result;
}

QZScriptParser::ExpressionNode *QZScriptParser::_parse_with_precedence(Precedence p_precedence, bool p_can_assign, bool p_stop_on_assign) {
	// An opening bracket switches the multiline state before advance() below reads the token after
	// it; one step later that token would have been scanned under the old state. The handler of
	// the bracket does the matching pop.
	const TokenType opening = current.type;
	if (opening == QZScriptTokenizer::Token::TK_PARENTHESIS_OPEN || opening == QZScriptTokenizer::Token::TK_BRACKET_OPEN || opening == QZScriptTokenizer::Token::TK_BRACE_OPEN) {
		push_multiline(true);
	}
	make_completion_context(COMPLETION_IDENTIFIER, nullptr, -1, false);

	// Some tokens other than plain identifiers may serve as names. They borrow the identifier rule
	// here, and parse_identifier() accepts the same set through is_identifier_like().
	const TokenType prefix_type = current.is_identifier_like() ? QZScriptTokenizer::Token::TK_IDENTIFIER : current.type;
	const ParseFunction prefix = get_rule(prefix_type)->prefix;
	if (prefix == nullptr) {
		// Nothing here starts an operand (every opening bracket does, so no multiline was pushed).
		return nullptr;
	}
	// Handlers run after their token is consumed: they find it in previous, and current is already
	// the token after it.
	advance();
	ExpressionNode *result = (this->*prefix)(nullptr, p_can_assign);

	// Each operator applied in this loop puts the result one level deeper in the tree (as its
	// left operand), so it counts as a nesting level too: chains are bounded like brackets.
	int chained = 0;
	// An operator joins only if it binds at least as tightly as p_precedence. A looser one is left
	// in current for a caller further up, which then takes this whole result as its left operand.
	while (p_precedence <= get_rule(current.type)->precedence) {
		// An infix function needs a left operand, so a null result ends the chain. After a lambda
		// has ended, the next token is likewise not taken as an operator on it.
		if (result == nullptr || (p_stop_on_assign && current.type == QZScriptTokenizer::Token::TK_EQUAL) || lambda_ended) {
			break;
		}
		// At the limit the chain stops with what it has built so far. No level was taken for this
		// operator, so it is not counted in chained either.
		if (!enter_nesting()) {
			break;
		}
		chained++;
		// The call and subscript handlers pop this state again. As with a prefix bracket, the push
		// has to come before advance().
		if (current.type == QZScriptTokenizer::Token::TK_PARENTHESIS_OPEN || current.type == QZScriptTokenizer::Token::TK_BRACKET_OPEN) {
			push_multiline(true);
		}
		const ParseFunction infix = get_rule(current.type)->infix;
		advance();
		result = (this->*infix)(result, p_can_assign);
	}
	// Gives back all levels of the chain at once. "a + b + c" took two, one for each "+", and they
	// were held until here because the tree keeps that depth.
	nesting_depth -= chained;
	return result;
}

// ---- Operands

QZScriptParser::IdentifierNode *QZScriptParser::parse_identifier() {
	// The cast holds because the general form returns either an identifier node or null. Callers
	// must consume the name first, since it is read from previous.
	return static_cast<IdentifierNode *>(parse_identifier(nullptr, false));
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_identifier(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	if (!previous.is_identifier_like()) {
		ERROR_MSG("Parser bug: parsing identifier node without identifier token.");
		return nullptr;
	}
	IdentifierNode *identifier = alloc_node<IdentifierNode>();
	complete_extents(identifier);
	identifier->name = StringName(previous.literal);
	if (identifier->name == StringName()) {
		print_line("Empty identifier found.");
	}
	// The scope is stored even when the name is not one of its locals. Such a name returns here
	// with its source not set, and nothing is reported about it.
	identifier->suite = current_suite;
	if (current_suite == nullptr || !current_suite->has_local(identifier->name)) {
		return identifier;
	}

	// For a local, the identifier is linked to its declaration and the declaration's usage count
	// goes up, so the counts are kept while parsing.
	const SuiteNode::Local &declaration = current_suite->get_local(identifier->name);
	identifier->source_function = declaration.source_function;
	switch (declaration.type) {
		case SuiteNode::Local::CONSTANT:
			// The cast has to match the kind of local: constants, variables and parameters are
			// declared by assignable nodes, while loop variables and pattern binds are declared by
			// identifier nodes.
			identifier->source = IdentifierNode::LOCAL_CONSTANT;
			static_cast<AssignableNode *>(declaration.source)->usages++;
			break;
		case SuiteNode::Local::VARIABLE:
			identifier->source = IdentifierNode::LOCAL_VARIABLE;
			static_cast<AssignableNode *>(declaration.source)->usages++;
			break;
		case SuiteNode::Local::PARAMETER:
			identifier->source = IdentifierNode::FUNCTION_PARAMETER;
			static_cast<AssignableNode *>(declaration.source)->usages++;
			break;
		case SuiteNode::Local::FOR_VARIABLE:
			identifier->source = IdentifierNode::LOCAL_ITERATOR;
			static_cast<IdentifierNode *>(declaration.source)->usages++;
			break;
		case SuiteNode::Local::PATTERN_BIND:
			identifier->source = IdentifierNode::LOCAL_BIND;
			static_cast<IdentifierNode *>(declaration.source)->usages++;
			break;
		case SuiteNode::Local::UNDEFINED:
			// A local in the table without a kind is an internal inconsistency, so it goes to the
			// error log and not to the script's own errors.
			ERROR_MSG("Undefined local found.");
			return nullptr;
	}
	identifier->declaration = declaration.source;
	return identifier;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_literal(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	if (previous.type != QZScriptTokenizer::Token::TK_LITERAL) {
		push_error("Parser bug: parsing literal node without literal token.");
		ERROR_MSG("Parser bug: parsing literal node without literal token.");
		return nullptr;
	}
	LiteralNode *literal = alloc_node<LiteralNode>();
	literal->value = previous.literal;
	// Turns completion off inside a literal. Calls and "preload" put their own context back
	// afterwards when the literal is one of their arguments.
	make_completion_context(COMPLETION_NONE, literal, -1, true);
	complete_extents(literal);
	return literal;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_self_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	// The error does not stop the parse: the node is still made, so the surrounding expression
	// stays whole. Outside any function there is no static check to make.
	if (current_function && current_function->is_static) {
		push_error("Cannot use \"self\" inside a static function.");
	}
	SelfNode *self = alloc_node<SelfNode>();
	complete_extents(self);
	self->current_class = current_class;
	return self;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_grouping_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	// Parentheses leave no node of their own; they only restart parsing at the lowest level. In
	// "(1 + 2) * 3" the addition comes back as one operand and becomes the left side of the
	// product, giving 9.
	ExpressionNode *grouped = parse_expression(false);
	// Popped ahead of both exits, so the null return is balanced too, and ahead of consume(), so
	// that the token after ")" is read in the outer state. The other bracket handlers keep the
	// same order.
	pop_multiline();
	if (grouped == nullptr) {
		push_error("Expected grouping expression.");
		return nullptr;
	}
	consume(QZScriptTokenizer::Token::TK_PARENTHESIS_CLOSE, "Expected closing \")\" after grouping expression.");
	return grouped;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_array_literal(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	ArrayNode *array = alloc_node<ArrayNode>();
	// The check lets "[]" through as an empty array without asking for an element.
	if (current.type != QZScriptTokenizer::Token::TK_BRACKET_CLOSE) {
		while (true) {
			ExpressionNode *element = parse_expression(false);
			if (element == nullptr) {
				// A missing element is reported but not stored, and the loop goes on at the next
				// comma. "[1, , 2]" gives one error and the elements 1 and 2.
				push_error("Expected expression as array element.");
			} else {
				array->elements.push_back(element);
			}
			if (!match(QZScriptTokenizer::Token::TK_COMMA)) {
				break;
			}
			if (is_at_end() || current.type == QZScriptTokenizer::Token::TK_BRACKET_CLOSE) {
				break; // A trailing comma.
			}
		}
	}
	pop_multiline();
	consume(QZScriptTokenizer::Token::TK_BRACKET_CLOSE, "Expected closing \"]\" after array elements.");
	complete_extents(array);
	return array;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_dictionary_literal(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	DictionaryNode *dictionary = alloc_node<DictionaryNode>();
	bool decided_style = false;
	// Testing for the brace at the top covers both "{}" and a trailing comma. The end-of-input
	// test stops the loop when the brace is missing.
	while (current.type != QZScriptTokenizer::Token::TK_BRACE_CLOSE && !is_at_end()) {
		// The second argument keeps "=" out of the key. Without it "{ a = 1 }" would be read as an
		// assignment inside an expression and rejected.
		ExpressionNode *key = parse_expression(false, true);
		if (key == nullptr) {
			push_error("Expected expression as dictionary key.");
		}
		// The first pair fixes the style for the whole literal, and later pairs are checked
		// against it. In "{ a = 1, b: 2 }" the second pair is reported as mixing styles.
		if (!decided_style) {
			if (current.type == QZScriptTokenizer::Token::TK_EQUAL) {
				dictionary->style = DictionaryNode::STYLE_LUA;
			} else if (current.type == QZScriptTokenizer::Token::TK_COLON) {
				dictionary->style = DictionaryNode::STYLE_COLON;
			} else {
				push_error("Expected \":\" or \"=\" after dictionary key.");
			}
			decided_style = true;
		}

		if (dictionary->style == DictionaryNode::STYLE_COLON) {
			// The wrong separator is consumed as well as reported, so the value after it still
			// parses and one slip does not set off further errors.
			if (match(QZScriptTokenizer::Token::TK_EQUAL)) {
				push_error("Expected \":\" after dictionary key. Mixing dictionary styles is not allowed.");
			} else if (!match(QZScriptTokenizer::Token::TK_COLON)) {
				push_error("Expected \":\" after dictionary key.");
			}
		} else {
			if (key) {
				// Names and strings are the only keys that can serve as an entry name in this
				// style. The check reports other keys but does not drop the pair.
				const bool is_name = key->type == Node::IDENTIFIER;
				const bool is_string = key->type == Node::LITERAL && static_cast<LiteralNode *>(key)->value.get_type() == Variant::STRING;
				if (!is_name && !is_string) {
					push_error("Expected identifier or string as Lua-style dictionary key (e.g \"{ key = value }\").");
				}
			}
			if (match(QZScriptTokenizer::Token::TK_COLON)) {
				push_error("Expected \"=\" after dictionary key. Mixing dictionary styles is not allowed.");
			} else if (!match(QZScriptTokenizer::Token::TK_EQUAL)) {
				push_error("Expected \"=\" after dictionary key.");
			}
			if (key) {
				// A key of an "=" dictionary names the entry; it is not read as a variable.
				if (key->type == Node::IDENTIFIER) {
					key->is_constant = true;
					key->reduced_value = static_cast<IdentifierNode *>(key)->name;
				} else if (key->type == Node::LITERAL) {
					// The quoted form ends up as the same kind of key as the bare one: { "hp" = 3
					// } and { hp = 3 } both get the StringName hp.
					key->is_constant = true;
					key->reduced_value = StringName(static_cast<LiteralNode *>(key)->value.stringify());
				}
			}
		}

		ExpressionNode *value = parse_expression(false);
		if (value == nullptr) {
			push_error("Expected expression as dictionary value.");
		}
		// A pair with one half missing is kept, with an empty literal in the gap, so code walking
		// the pairs never meets a null key or value. With both halves missing there is nothing to
		// keep.
		if (key || value) {
			DictionaryNode::Pair pair;
			pair.key = key ? key : alloc_bare_node<LiteralNode>();
			pair.value = value ? value : alloc_bare_node<LiteralNode>();
			dictionary->elements.push_back(pair);
		}
		if (!match(QZScriptTokenizer::Token::TK_COMMA)) {
			break;
		}
		if (is_at_end()) {
			break;
		}
	}
	pop_multiline();
	consume(QZScriptTokenizer::Token::TK_BRACE_CLOSE, "Expected closing \"}\" after dictionary elements.");
	complete_extents(dictionary);
	return dictionary;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_get_node_path(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	// Serves both "$" and a leading "%". The latter comes here only where an operand is expected;
	// after an operand the same token is the modulo operator.
	make_completion_context(COMPLETION_GET_NODE, nullptr, -1, true);
	const bool string_literal = current.type == QZScriptTokenizer::Token::TK_LITERAL && current.literal.get_type() == Variant::STRING;
	if (!current.is_word() && !string_literal && current.type != QZScriptTokenizer::Token::TK_SLASH && current.type != QZScriptTokenizer::Token::TK_PERCENT) {
		push_error(vformat("Expected node path as string or identifier after \"%s\".", previous.get_name()));
		return nullptr;
	}

	GetNodeNode *get_node = alloc_node<GetNodeNode>();
	// "$" itself is not part of the path. A slash directly after it is consumed here so that the
	// loop finds it in previous and adds it; for a leading "%" previous already holds the sign.
	if (previous.type == QZScriptTokenizer::Token::TK_DOLLAR) {
		match(QZScriptTokenizer::Token::TK_SLASH);
	} else {
		get_node->use_dollar = false;
	}

	// Records what was added last, which decides whether a separator may follow. "/" is allowed at
	// the start or after a name, "%" at the start or after "/".
	enum PathState {
		PATH_STATE_START,
		PATH_STATE_SLASH,
		PATH_STATE_PERCENT,
		PATH_STATE_NODE_NAME,
	} state = PATH_STATE_START;
	int context_argument = 0;

	while (true) {
		// Each round first adds the separator consumed at the end of the round before, then the
		// name after it. For "$A/%B" the path grows as "A", "A/", "A/%" and "A/%B".
		if (previous.type == QZScriptTokenizer::Token::TK_PERCENT) {
			if (state != PATH_STATE_START && state != PATH_STATE_SLASH) {
				push_error("\"%\" is only valid in the beginning of a node name (either after \"$\" or after \"/\")");
				complete_extents(get_node);
				return nullptr;
			}
			get_node->full_path += "%";
			state = PATH_STATE_PERCENT;
		} else if (previous.type == QZScriptTokenizer::Token::TK_SLASH) {
			if (state != PATH_STATE_START && state != PATH_STATE_NODE_NAME) {
				push_error("\"/\" is only valid at the beginning of the path or after a node name.");
				complete_extents(get_node);
				return nullptr;
			}
			get_node->full_path += "/";
			state = PATH_STATE_SLASH;
		}

		// The counter numbers the parts of the path, so completion can tell which one holds the
		// cursor.
		make_completion_context(COMPLETION_GET_NODE, get_node, context_argument++, true);

		if (match(QZScriptTokenizer::Token::TK_LITERAL)) {
			if (previous.literal.get_type() != Variant::STRING) {
				const char *after = state == PATH_STATE_START ? "$" : (state == PATH_STATE_SLASH ? "/" : "%");
				push_error(vformat("Expected node path as string or identifier after \"%s\".", after));
				complete_extents(get_node);
				return nullptr;
			}
			get_node->full_path += String(previous.literal);
			state = PATH_STATE_NODE_NAME;
		} else if (current.is_word()) {
			// Any word is accepted, keywords included, because nodes may carry such names.
			advance();
			get_node->full_path += String(previous.literal);
			state = PATH_STATE_NODE_NAME;
		} else if (current.type != QZScriptTokenizer::Token::TK_SLASH && current.type != QZScriptTokenizer::Token::TK_PERCENT) {
			// A separator directly after another is let through at this point and judged at the
			// top of the next round, where the state tells whether it is legal. Any other token
			// ends the path with an error.
			push_error(vformat("Unexpected \"%s\" in node path.", current.get_name()));
			complete_extents(get_node);
			return nullptr;
		}

		// After a name, a "%" is always taken as part of the path, and the next round then reports
		// it. It is not read as modulo here, so "$A % 2" is an error.
		if (!match(QZScriptTokenizer::Token::TK_SLASH) && !match(QZScriptTokenizer::Token::TK_PERCENT)) {
			break;
		}
	}
	complete_extents(get_node);
	return get_node;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_preload_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	PreloadNode *preload = alloc_node<PreloadNode>();
	preload->resolved_path = "<missing path>";

	// The operand started with the word "preload" and not with a bracket, so the general code has
	// pushed nothing. This function pushes and pops for itself.
	push_multiline(true);
	consume(QZScriptTokenizer::Token::TK_PARENTHESIS_OPEN, "Expected \"(\" after \"preload\".");

	make_completion_context(COMPLETION_RESOURCE_PATH, preload, -1, true);
	// While the path is parsed this node counts as the enclosing call for completion. The pop
	// below is reached whether or not a path was found.
	push_completion_call(preload);

	preload->path = parse_expression(false);
	if (preload->path == nullptr) {
		push_error("Expected resource path after \"(\".");
	} else if (preload->path->type == Node::LITERAL) {
		// A string holding the cursor completes as the path of this preload.
		replace_completion_context(preload->path, COMPLETION_RESOURCE_PATH, preload, -1);
	}

	pop_completion_call();
	// One trailing comma is allowed and ignored, so the result of the match is not needed.
	match(QZScriptTokenizer::Token::TK_COMMA);
	pop_multiline();
	consume(QZScriptTokenizer::Token::TK_PARENTHESIS_CLOSE, "Expected \")\" after preload path.");
	complete_extents(preload);
	return preload;
}

QZScriptParser::ExpressionNode *QZScriptParser::report_removed_yield(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	// The null result also ends the operator loop, so whatever follows "yield" is not parsed as
	// part of this expression.
	push_error("\"yield\" was removed in Zunar 4. Use \"await\" instead.");
	return nullptr;
}

// ---- Operators

QZScriptParser::ExpressionNode *QZScriptParser::parse_unary_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	// Saved first, because parsing the operand moves previous on and the message for "not" and "!"
	// still needs it.
	const QZScriptTokenizer::Token::Type operator_type = previous.type;
	UnaryOpNode *operation = alloc_node<UnaryOpNode>();
	switch (operator_type) {
		case QZScriptTokenizer::Token::TK_MINUS:
			operation->operation = UnaryOpNode::UNARY_MINUS;
			operation->variant_op = Variant::OP_NEGATE;
			// Only operators at this level or tighter join the operand. Looser ones are left to
			// the calling loop, which then applies them to the whole negated value.
			operation->operand = parse_with_precedence(PREC_SIGN, false);
			// The node is returned even without an operand, so code that walks the tree can meet a
			// null operand here once an error has been reported. The other operators behave the
			// same way.
			if (operation->operand == nullptr) {
				push_error("Expected expression after \"-\" operator.");
			}
			break;
		case QZScriptTokenizer::Token::TK_PLUS:
			operation->operation = UnaryOpNode::UNARY_PLUS;
			operation->variant_op = Variant::OP_POSITIVE;
			operation->operand = parse_with_precedence(PREC_SIGN, false);
			if (operation->operand == nullptr) {
				push_error("Expected expression after \"+\" operator.");
			}
			break;
		case QZScriptTokenizer::Token::TK_TILDE:
			operation->operation = UnaryOpNode::UNARY_BIT_NOT;
			operation->variant_op = Variant::OP_BIT_NEGATE;
			operation->operand = parse_with_precedence(PREC_BIT_NOT, false);
			if (operation->operand == nullptr) {
				push_error("Expected expression after \"~\" operator.");
			}
			break;
		default: // "not" and "!".
			operation->operation = UnaryOpNode::UNARY_NOT;
			operation->variant_op = Variant::OP_NOT;
			// Both spellings use the level of "not", so "!a" takes in exactly as much of the
			// expression as "not a" does.
			operation->operand = parse_with_precedence(PREC_LOGIC_NOT, false);
			if (operation->operand == nullptr) {
				push_error(vformat("Expected expression after \"%s\" operator.", operator_type == QZScriptTokenizer::Token::TK_NOT ? "not" : "!"));
			}
			break;
	}
	complete_extents(operation);
	return operation;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_binary_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	// A copy, since parsing the right operand replaces previous, and both the message and the
	// switch below need the operator.
	const QZScriptTokenizer::Token op = previous;
	BinaryOpNode *operation = alloc_node<BinaryOpNode>();
	// The node has to cover its left operand, which was parsed before the node existed, so its
	// start is moved back there. complete_extents() then closes it after the right operand.
	reset_extents(operation, p_previous_operand);
	update_extents(operation);

	// One level tighter than the operator itself, so an equal operator is left to the loop and
	// chains group to the left. "1 - 2 - 3" is (1 - 2) - 3, which is -4. Powers follow the same
	// rule: "2 ** 3 ** 2" is 8 ** 2, which is 64.
	const Precedence precedence = Precedence(get_rule(op.type)->precedence + 1);
	operation->left_operand = p_previous_operand;
	operation->right_operand = parse_with_precedence(precedence, false);
	complete_extents(operation);

	if (operation->right_operand == nullptr) {
		push_error(vformat("Expected expression after \"%s\" operator.", op.get_name()));
	}

	// Sets two codes for each operator: one for the syntax tree and the matching Variant operator.
	// They have to be kept in step when an operator is added, along with its entry in the rule
	// table.
	switch (op.type) {
		case QZScriptTokenizer::Token::TK_PLUS:
			operation->operation = BinaryOpNode::OP_ADDITION;
			operation->variant_op = Variant::OP_ADD;
			break;
		case QZScriptTokenizer::Token::TK_MINUS:
			operation->operation = BinaryOpNode::OP_SUBTRACTION;
			operation->variant_op = Variant::OP_SUBTRACT;
			break;
		case QZScriptTokenizer::Token::TK_STAR:
			operation->operation = BinaryOpNode::OP_MULTIPLICATION;
			operation->variant_op = Variant::OP_MULTIPLY;
			break;
		case QZScriptTokenizer::Token::TK_SLASH:
			operation->operation = BinaryOpNode::OP_DIVISION;
			operation->variant_op = Variant::OP_DIVIDE;
			break;
		case QZScriptTokenizer::Token::TK_PERCENT:
			operation->operation = BinaryOpNode::OP_MODULO;
			operation->variant_op = Variant::OP_MODULE;
			break;
		case QZScriptTokenizer::Token::TK_STAR_STAR:
			operation->operation = BinaryOpNode::OP_POWER;
			operation->variant_op = Variant::OP_POWER;
			break;
		case QZScriptTokenizer::Token::TK_LESS_LESS:
			operation->operation = BinaryOpNode::OP_BIT_SHIFT_LEFT;
			operation->variant_op = Variant::OP_SHIFT_LEFT;
			break;
		case QZScriptTokenizer::Token::TK_GREATER_GREATER:
			operation->operation = BinaryOpNode::OP_BIT_SHIFT_RIGHT;
			operation->variant_op = Variant::OP_SHIFT_RIGHT;
			break;
		case QZScriptTokenizer::Token::TK_AMPERSAND:
			operation->operation = BinaryOpNode::OP_BIT_AND;
			operation->variant_op = Variant::OP_BIT_AND;
			break;
		case QZScriptTokenizer::Token::TK_PIPE:
			operation->operation = BinaryOpNode::OP_BIT_OR;
			operation->variant_op = Variant::OP_BIT_OR;
			break;
		case QZScriptTokenizer::Token::TK_CARET:
			operation->operation = BinaryOpNode::OP_BIT_XOR;
			operation->variant_op = Variant::OP_BIT_XOR;
			break;
		case QZScriptTokenizer::Token::TK_AND:
		case QZScriptTokenizer::Token::TK_AMPERSAND_AMPERSAND:
			operation->operation = BinaryOpNode::OP_LOGIC_AND;
			operation->variant_op = Variant::OP_AND;
			break;
		case QZScriptTokenizer::Token::TK_OR:
		case QZScriptTokenizer::Token::TK_PIPE_PIPE:
			operation->operation = BinaryOpNode::OP_LOGIC_OR;
			operation->variant_op = Variant::OP_OR;
			break;
		case QZScriptTokenizer::Token::TK_IN:
			operation->operation = BinaryOpNode::OP_CONTENT_TEST;
			operation->variant_op = Variant::OP_IN;
			break;
		case QZScriptTokenizer::Token::TK_EQUAL_EQUAL:
			operation->operation = BinaryOpNode::OP_COMP_EQUAL;
			operation->variant_op = Variant::OP_EQUAL;
			break;
		case QZScriptTokenizer::Token::TK_BANG_EQUAL:
			operation->operation = BinaryOpNode::OP_COMP_NOT_EQUAL;
			operation->variant_op = Variant::OP_NOT_EQUAL;
			break;
		case QZScriptTokenizer::Token::TK_LESS:
			operation->operation = BinaryOpNode::OP_COMP_LESS;
			operation->variant_op = Variant::OP_LESS;
			break;
		case QZScriptTokenizer::Token::TK_LESS_EQUAL:
			operation->operation = BinaryOpNode::OP_COMP_LESS_EQUAL;
			operation->variant_op = Variant::OP_LESS_EQUAL;
			break;
		case QZScriptTokenizer::Token::TK_GREATER:
			operation->operation = BinaryOpNode::OP_COMP_GREATER;
			operation->variant_op = Variant::OP_GREATER;
			break;
		case QZScriptTokenizer::Token::TK_GREATER_EQUAL:
			operation->operation = BinaryOpNode::OP_COMP_GREATER_EQUAL;
			operation->variant_op = Variant::OP_GREATER_EQUAL;
			break;
		default:
			// Not a two-operand operator ("not" without "in"): the node stays in the chain unused.
			return nullptr;
	}
	return operation;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_not_in_operator(ExpressionNode *p_previous_operand, bool p_can_assign) {
	// "a not in b" becomes a negation around the plain test "a in b", so no separate operator is
	// needed for it.
	UnaryOpNode *negation = alloc_node<UnaryOpNode>();
	reset_extents(negation, p_previous_operand);
	update_extents(negation);
	consume(QZScriptTokenizer::Token::TK_IN, "Expected \"in\" after \"not\" in content-test operator.");
	// Works because consume() has just made "in" the previous token, from which
	// parse_binary_expression() takes its operator. If "in" was missing, previous is still "not",
	// the call gives null, and the negation is left without an operand.
	ExpressionNode *content_test = parse_binary_expression(p_previous_operand, p_can_assign);
	negation->operation = UnaryOpNode::UNARY_NOT;
	negation->variant_op = Variant::OP_NOT;
	negation->operand = content_test;
	complete_extents(negation);
	return negation;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_ternary_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	TernaryOpNode *operation = alloc_node<TernaryOpNode>();
	reset_extents(operation, p_previous_operand);
	update_extents(operation);
	// The value for the true case stands before the "if", so it is already parsed when this
	// function is reached.
	operation->true_expr = p_previous_operand;
	operation->condition = parse_with_precedence(PREC_TERNARY, false);
	if (operation->condition == nullptr) {
		push_error("Expected expression as ternary condition after \"if\".");
	}
	// A missing "else" is reported, but the parse still tries to read the other value from the
	// current token.
	if (!match(QZScriptTokenizer::Token::TK_ELSE)) {
		push_error("Expected \"else\" after ternary operator condition.");
	}
	// The same level as the operator, not one tighter, so chains group to the right. "a if b else
	// c if d else e" is read as "a if b else (c if d else e)".
	operation->false_expr = parse_with_precedence(PREC_TERNARY, false);
	if (operation->false_expr == nullptr) {
		push_error("Expected expression after \"else\".");
	}
	complete_extents(operation);
	return operation;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_assignment_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	// Each of the three refusals parses the right side and returns it in place of the assignment.
	// The operator and its value are thus consumed, and the rest of the line does not cause
	// further errors.
	if (!p_can_assign) {
		push_error("Assignment is not allowed inside an expression.");
		return parse_expression(false);
	}
	if (p_previous_operand == nullptr) {
		return parse_expression(false);
	}
	// Subscript nodes stand for both "a[i]" and "a.b", so this one test admits both forms. A
	// target such as "a + b" is refused here.
	if (p_previous_operand->type != Node::IDENTIFIER && p_previous_operand->type != Node::SUBSCRIPT) {
		push_error("Only identifier, attribute access, and subscription access can be used as assignment target.");
		return parse_expression(false);
	}

	AssignmentNode *assignment = alloc_node<AssignmentNode>();
	reset_extents(assignment, p_previous_operand);
	update_extents(assignment);
	make_completion_context(COMPLETION_ASSIGN, assignment, -1, true);
	// Must be read before the value is parsed, as that moves previous past the operator.
	switch (previous.type) {
		case QZScriptTokenizer::Token::TK_PLUS_EQUAL:
			assignment->operation = AssignmentNode::OP_ADDITION;
			assignment->variant_op = Variant::OP_ADD;
			break;
		case QZScriptTokenizer::Token::TK_MINUS_EQUAL:
			assignment->operation = AssignmentNode::OP_SUBTRACTION;
			assignment->variant_op = Variant::OP_SUBTRACT;
			break;
		case QZScriptTokenizer::Token::TK_STAR_EQUAL:
			assignment->operation = AssignmentNode::OP_MULTIPLICATION;
			assignment->variant_op = Variant::OP_MULTIPLY;
			break;
		case QZScriptTokenizer::Token::TK_STAR_STAR_EQUAL:
			assignment->operation = AssignmentNode::OP_POWER;
			assignment->variant_op = Variant::OP_POWER;
			break;
		case QZScriptTokenizer::Token::TK_SLASH_EQUAL:
			assignment->operation = AssignmentNode::OP_DIVISION;
			assignment->variant_op = Variant::OP_DIVIDE;
			break;
		case QZScriptTokenizer::Token::TK_PERCENT_EQUAL:
			assignment->operation = AssignmentNode::OP_MODULO;
			assignment->variant_op = Variant::OP_MODULE;
			break;
		case QZScriptTokenizer::Token::TK_LESS_LESS_EQUAL:
			assignment->operation = AssignmentNode::OP_BIT_SHIFT_LEFT;
			assignment->variant_op = Variant::OP_SHIFT_LEFT;
			break;
		case QZScriptTokenizer::Token::TK_GREATER_GREATER_EQUAL:
			assignment->operation = AssignmentNode::OP_BIT_SHIFT_RIGHT;
			assignment->variant_op = Variant::OP_SHIFT_RIGHT;
			break;
		case QZScriptTokenizer::Token::TK_AMPERSAND_EQUAL:
			assignment->operation = AssignmentNode::OP_BIT_AND;
			assignment->variant_op = Variant::OP_BIT_AND;
			break;
		case QZScriptTokenizer::Token::TK_PIPE_EQUAL:
			assignment->operation = AssignmentNode::OP_BIT_OR;
			assignment->variant_op = Variant::OP_BIT_OR;
			break;
		case QZScriptTokenizer::Token::TK_CARET_EQUAL:
			assignment->operation = AssignmentNode::OP_BIT_XOR;
			assignment->variant_op = Variant::OP_BIT_XOR;
			break;
		default:
			break; // "=" keeps OP_NONE and OP_MAX.
	}
	assignment->assignee = p_previous_operand;
	// Passing false forbids assignment on the right side, so the second "=" in "a = b = c" is
	// reported.
	assignment->assigned_value = parse_expression(false);
	if (assignment->assigned_value == nullptr) {
		push_error("Expected an expression after \"=\".");
	}
	complete_extents(assignment);
	return assignment;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_await_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	AwaitNode *await = alloc_node<AwaitNode>();
	await->to_await = parse_with_precedence(PREC_AWAIT, false);
	if (await->to_await == nullptr) {
		push_error("Expected signal or coroutine after \"await\".");
	}
	complete_extents(await);
	// A single "await" anywhere in the body marks the function as a coroutine, and nothing here
	// clears the mark. Outside a function, as in a member's initial value, there is nothing to
	// mark.
	if (current_function) {
		current_function->is_coroutine = true;
	}
	return await;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_cast_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	CastNode *cast = alloc_node<CastNode>();
	reset_extents(cast, p_previous_operand);
	update_extents(cast);
	cast->operand = p_previous_operand;
	cast->cast_type = parse_type_specifier();
	complete_extents(cast);
	// Without a type the cast is dropped and the bare operand takes its place, so a cast node in
	// the tree has a type.
	if (cast->cast_type == nullptr) {
		push_error("Expected type specifier after \"as\".");
		return p_previous_operand; // The cast node stays in the chain without a parent.
	}
	return cast;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_type_test_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	UnaryOpNode *negation = nullptr;
	// "is not" is consumed here as a pair, so this "not" never reaches the rule for "not in". "a
	// is not B" becomes a negation around "a is B".
	if (match(QZScriptTokenizer::Token::TK_NOT)) {
		negation = alloc_node<UnaryOpNode>();
		reset_extents(negation, p_previous_operand);
		update_extents(negation);
		negation->operation = UnaryOpNode::UNARY_NOT;
		negation->variant_op = Variant::OP_NOT;
	}
	TypeTestNode *type_test = alloc_node<TypeTestNode>();
	reset_extents(type_test, p_previous_operand);
	update_extents(type_test);
	type_test->operand = p_previous_operand;
	type_test->test_type = parse_type_specifier();
	complete_extents(type_test);
	// The negation is closed only now, because it has to cover the type name as well.
	if (negation) {
		negation->operand = type_test;
		complete_extents(negation);
	}
	// Unlike a cast, the test stays in the tree without its type, so test_type can be null after
	// this error.
	if (type_test->test_type == nullptr) {
		push_error(negation ? "Expected type specifier after \"is not\"." : "Expected type specifier after \"is\".");
	}
	if (negation) {
		return negation;
	}
	return type_test;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_subscript_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	SubscriptNode *subscript = alloc_node<SubscriptNode>();
	reset_extents(subscript, p_previous_operand);
	update_extents(subscript);
	make_completion_context(COMPLETION_SUBSCRIPT, subscript, -1, true);
	subscript->base = p_previous_operand;
	// One expression only: a comma after the index is not accepted and shows up as a missing "]".
	// The multiline state popped below was pushed by the operator loop.
	subscript->index = parse_expression(false);
	if (subscript->index == nullptr) {
		push_error("Expected expression after \"[\".");
	}
	pop_multiline();
	consume(QZScriptTokenizer::Token::TK_BRACKET_CLOSE, "Expected \"]\" after subscription index.");
	complete_extents(subscript);
	return subscript;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_attribute_access(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	SubscriptNode *attribute = alloc_node<SubscriptNode>();
	reset_extents(attribute, p_previous_operand);
	update_extents(attribute);
	if (for_completion) {
		// VARIANT_MAX is the answer for a name that is not a builtin type. On a builtin type name
		// completion offers its constants and static methods, on any other base its attributes.
		const bool builtin_base = p_previous_operand && p_previous_operand->type == Node::IDENTIFIER &&
				get_builtin_type(static_cast<IdentifierNode *>(p_previous_operand)->name) < Variant::VARIANT_MAX;
		if (builtin_base) {
			make_completion_context(COMPLETION_BUILT_IN_TYPE_CONSTANT_OR_STATIC_METHOD, get_builtin_type(static_cast<IdentifierNode *>(p_previous_operand)->name), true);
		} else {
			make_completion_context(COMPLETION_ATTRIBUTE, attribute, -1, true);
		}
	}
	attribute->base = p_previous_operand;
	if (current.is_word()) {
		// Keywords may name attributes.
		current.type = QZScriptTokenizer::Token::TK_IDENTIFIER;
	}
	// After a missing name the node keeps its base but is not marked as an attribute.
	// parse_call_expression() looks at that mark before it reads the attribute's name.
	if (!consume(QZScriptTokenizer::Token::TK_IDENTIFIER, "Expected identifier after \".\" for attribute access.")) {
		complete_extents(attribute);
		return attribute;
	}
	attribute->is_attribute = true;
	attribute->attribute = parse_identifier();
	complete_extents(attribute);
	return attribute;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_call_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	// Reached in two ways: as the prefix of "super", with no operand before it, and as the infix
	// of "(" with the callee as operand. Both continue with the opening bracket consumed and one
	// multiline state pushed, which the shared end of the function pops.
	CallNode *call = alloc_node<CallNode>();
	reset_extents(call, p_previous_operand);

	if (previous.type == QZScriptTokenizer::Token::TK_SUPER) {
		call->is_super = true;
		if (current.type != QZScriptTokenizer::Token::TK_PERIOD) {
			make_completion_context(COMPLETION_SUPER, call, -1, true);
		}
		if (current.type == QZScriptTokenizer::Token::TK_PARENTHESIS_OPEN) {
			// The parent's method of the same name.
			push_multiline(true);
			advance();
			// The implicit form borrows its name from the enclosing function, so it has no meaning
			// outside one. This exit has to pop the state pushed just above, as it skips the
			// shared end.
			if (current_function == nullptr) {
				push_error("Cannot use implicit \"super\" call outside of a function.");
				pop_multiline();
				complete_extents(call);
				return nullptr;
			}
			call->function_name = current_function->identifier ? current_function->identifier->name : StringName("<anonymous>");
		} else {
			consume(QZScriptTokenizer::Token::TK_PERIOD, "Expected \".\" or \"(\" after \"super\".");
			make_completion_context(COMPLETION_SUPER_METHOD, call, -1, true);
			// This exit and the next leave before push_multiline(), so they have nothing to pop.
			if (!consume(QZScriptTokenizer::Token::TK_IDENTIFIER, "Expected function name after \".\".")) {
				complete_extents(call);
				return nullptr;
			}
			IdentifierNode *identifier = parse_identifier();
			call->callee = identifier;
			call->function_name = identifier ? identifier->name : StringName();
			if (current.type != QZScriptTokenizer::Token::TK_PARENTHESIS_OPEN) {
				push_error("Expected \"(\" after function name.");
				complete_extents(call);
				return nullptr;
			}
			push_multiline(true);
			advance();
		}
	} else {
		// The callee keeps the whole operand while function_name holds only the last name. For
		// "a.b(1)" the callee is the node of "a.b" and the name is "b".
		call->callee = p_previous_operand;
		if (p_previous_operand == nullptr) {
			push_error("Cannot call on an expression. Use \".call()\" if it's a Callable.");
		} else if (p_previous_operand->type == Node::IDENTIFIER) {
			call->function_name = static_cast<IdentifierNode *>(p_previous_operand)->name;
			make_completion_context(COMPLETION_METHOD, p_previous_operand, -1, true);
		} else if (p_previous_operand->type == Node::SUBSCRIPT && static_cast<SubscriptNode *>(p_previous_operand)->is_attribute) {
			const SubscriptNode *attribute = static_cast<SubscriptNode *>(p_previous_operand);
			if (attribute->attribute) {
				call->function_name = attribute->attribute->name;
			}
			make_completion_context(COMPLETION_ATTRIBUTE_METHOD, p_previous_operand, -1, true);
		} else {
			// A callee such as "a[0]" or the result of another call has no name to call by. The
			// arguments are still parsed after the error, so the brackets stay matched.
			push_error("Cannot call on an expression. Use \".call()\" if it's a Callable.");
		}
	}

	// Only the first argument of "load" completes as a resource path.
	int32_t argument_kind = call->function_name == StringName("load") ? COMPLETION_RESOURCE_PATH : COMPLETION_CALL_ARGUMENTS;
	push_completion_call(call);
	// Testing for ")" at the top of each round covers both "f()" and a trailing comma. In "f(1,)"
	// the second round sees the bracket and stops with one argument.
	for (int argument = 0;; argument++) {
		make_completion_context(argument_kind, call, argument, true);
		set_last_completion_call_arg(argument);
		if (current.type == QZScriptTokenizer::Token::TK_PARENTHESIS_CLOSE) {
			break;
		}
		ExpressionNode *value = parse_expression(false);
		if (value == nullptr) {
			push_error("Expected expression as the function argument.");
		} else {
			call->arguments.push_back(value);
			// parse_literal() has turned completion off for this token. The argument's own context
			// is put back, so a string holding the cursor still completes as an argument of this
			// call.
			if (value->type == Node::LITERAL) {
				replace_completion_context(value, argument_kind, call, argument);
			}
		}
		if (!match(QZScriptTokenizer::Token::TK_COMMA)) {
			break;
		}
		argument_kind = COMPLETION_CALL_ARGUMENTS;
	}
	pop_completion_call();
	pop_multiline();
	consume(QZScriptTokenizer::Token::TK_PARENTHESIS_CLOSE, "Expected closing \")\" after call arguments.");
	complete_extents(call);
	return call;
}

QZScriptParser::ExpressionNode *QZScriptParser::report_question_mark(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_can_assign;
	push_error("Unexpected \"?\" in source. If you want a ternary operator, use \"truthy_value if true_condition else falsy_value\".");
	// Returning the operand lets the parse go on as if the "?" were not there.
	return p_previous_operand;
}

// ---- Type specifiers

QZScriptParser::TypeNode *QZScriptParser::parse_type_specifier(bool p_allow_void) {
	// Types recurse through their element types, so they draw on the same counter as expressions.
	if (!enter_nesting()) {
		return nullptr;
	}
	TypeNode *type = alloc_node<TypeNode>();
	make_completion_context(p_allow_void ? COMPLETION_TYPE_NAME_OR_VOID : COMPLETION_TYPE_NAME, type, -1, true);
	// Kept apart from type so that every failure below can clear the result and still leave by the
	// single exit that gives the nesting level back.
	TypeNode *result = type;

	if (match(QZScriptTokenizer::Token::TK_IDENTIFIER)) {
		type->type_chain.push_back(parse_identifier());
		if (match(QZScriptTokenizer::Token::TK_BRACKET_OPEN)) {
			bool first = true;
			while (true) {
				// Elements never allow "void". A comma must be followed by another type, so a
				// trailing comma is an error here, unlike in arrays and calls.
				TypeNode *element = parse_type_specifier(false);
				if (element == nullptr) {
					push_error(vformat("Expected type for collection after \"%s\".", first ? "[" : ","));
					complete_extents(type);
					result = nullptr;
					break;
				}
				// An element may not have elements of its own: in "Array[Array[int]]" the inner
				// type is reported and not stored. A plain "Array" as element is accepted.
				if (!element->container_types.is_empty()) {
					push_error("Nested typed collections are not supported.");
				} else {
					type->container_types.push_back(element);
				}
				first = false;
				if (!match(QZScriptTokenizer::Token::TK_COMMA)) {
					break;
				}
			}
			// Runs after a failed element too, so that a closing bracket still present is consumed
			// and not left for the caller.
			consume(QZScriptTokenizer::Token::TK_BRACKET_CLOSE, "Expected closing \"]\" after collection type.");
			if (result) {
				complete_extents(type);
			}
		} else {
			int chain_index = 1;
			// A dotted name is stored part by part, so "A.B.C" gives a chain of three. Brackets
			// are looked for only directly after the first name, so a dotted type takes no element
			// types.
			while (match(QZScriptTokenizer::Token::TK_PERIOD)) {
				make_completion_context(COMPLETION_TYPE_ATTRIBUTE, type, chain_index++, true);
				if (match(QZScriptTokenizer::Token::TK_IDENTIFIER)) {
					type->type_chain.push_back(parse_identifier());
				} else {
					push_error("Expected inner type name after \".\".");
				}
			}
			complete_extents(type);
		}
	} else if (match(QZScriptTokenizer::Token::TK_VOID)) {
		// An accepted "void" is returned as a type with an empty chain, and that is how it differs
		// from a named type.
		if (!p_allow_void) {
			push_error("\"void\" is only allowed for a function return type.");
			result = nullptr;
		}
		complete_extents(type);
	} else {
		// Nothing is consumed and nothing reported when no type starts here. Null tells the
		// caller, which knows the context and words the error.
		complete_extents(type);
		result = nullptr;
	}
	leave_nesting();
	return result;
}
