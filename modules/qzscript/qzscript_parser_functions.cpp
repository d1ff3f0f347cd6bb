// QZScript functions, their signatures and parameters, signals, and lambdas. A lambda's body is
// read with its own line structure even inside brackets: multiline mode is switched off for it
// and the tokenizer's indentation stack is saved around it.
#include "modules/qzscript/qzscript_parser.h"

#include "modules/qzscript/qzscript_language.h"

#include "core/errors/error_macros.h"

using Token = QZScriptTokenizer::Token;

// Runs with "func" already consumed. A missing name returns nullptr before current_function is
// touched, so that path has nothing to restore. Otherwise the result has a body suite assigned
// even when the source gives none, and current_function is put back at the end.
QZScriptParser::FunctionNode *QZScriptParser::parse_function(bool p_is_static) {
	FunctionNode *function = alloc_node<FunctionNode>();
	function->is_static = p_is_static;
	make_completion_context(13, function, -1, true);
	if (!match(Token::TK_IDENTIFIER)) {
		push_error("Expected function name after \"func\".");
		complete_extents(function);
		return nullptr;
	}
	FunctionNode *previous_function = current_function;
	current_function = function;
	function->identifier = parse_identifier();

	// The suite exists before the signature is read because parameters are added to it as locals.
	// It is also the current suite while default values are parsed.
	SuiteNode *body = alloc_node<SuiteNode>();
	SuiteNode *previous_suite = current_suite;
	current_suite = body;

	// Must come before "(" is consumed: consuming it already scans the next token, which has to be
	// read in multiline mode.
	push_multiline(true);
	consume(Token::TK_PARENTHESIS_OPEN, "Expected opening \"(\" after function name.");
	const bool has_body = parse_function_signature(function, body, "function");
	current_suite = previous_suite;

	if (!has_body) {
		// A declaration without a body: whether that is allowed is decided later.
		end_statement("bodyless function declaration");
		// The suite was allocated before the signature, so its extents are moved to the current
		// token and closed there, with no statements inside.
		reset_extents(body, current);
		complete_extents(body);
		function->body = body;
	} else {
		function->body = parse_suite("function declaration", body);
	}
	current_function = previous_function;
	complete_extents(function);
	return function;
}

// Expects the caller to have pushed multiline mode and consumed "(", and pops that one level
// itself. Returns whether a ":" was consumed, that is, whether a body follows. p_type is both a
// word for messages and a switch: the text "lambda" makes the colon mandatory.
bool QZScriptParser::parse_function_signature(FunctionNode *p_function, SuiteNode *p_body, const String &p_type) {
	if (current.type != Token::TK_PARENTHESIS_CLOSE && !is_at_end()) {
		bool default_used = false;
		while (true) {
			if (current.type == Token::TK_PARENTHESIS_CLOSE) {
				break; // A trailing comma.
			}
			const bool is_rest = match(Token::TK_PERIOD_PERIOD_PERIOD);
			ParameterNode *parameter = parse_parameter();
			if (parameter == nullptr) {
				break;
			}
			const StringName name = parameter->identifier ? parameter->identifier->name : StringName();
			// A rejected parameter is reported and dropped, but the loop goes on at the next comma
			// so later mistakes are found too. With (a, b = 1, c), b sets default_used, c is
			// refused, and only a and b are stored, at indices 0 and 1.
			bool accepted = true;
			if (p_function->rest_parameter) {
				push_error("Cannot have parameters after the rest parameter.");
				accepted = false;
			} else if (parameter->initializer && is_rest) {
				push_error("The rest parameter cannot have a default value.");
				accepted = false;
			} else if (parameter->initializer) {
				default_used = true;
			} else if (default_used && !is_rest) {
				push_error("Cannot have mandatory parameters after optional parameters.");
				accepted = false;
			}
			if (accepted && p_function->parameters_indices.has(name)) {
				push_error(vformat("Parameter with name \"%s\" was already declared for this %s.", name, p_type));
				accepted = false;
			}
			if (accepted) {
				// The rest parameter stays out of the list and the index map. Its name is checked
				// against the earlier ones above, and nothing is accepted after it, so no later
				// lookup needs it.
				if (is_rest) {
					p_function->rest_parameter = parameter;
				} else {
					p_function->parameters_indices[name] = int(p_function->parameters.size());
					p_function->parameters.push_back(parameter);
				}
				p_body->add_local(parameter, current_function);
			}
			if (!match(Token::TK_COMMA)) {
				break;
			}
		}
	}
	// Popped before ")" is matched, because matching scans the token after it, and a newline there
	// must count again by the outer rules.
	pop_multiline();
	if (!match(Token::TK_PARENTHESIS_CLOSE)) {
		push_error(vformat("Expected closing \")\" after %s parameters.", p_type));
	}

	if (match(Token::TK_ARROW)) {
		make_completion_context(COMPLETION_TYPE_NAME_OR_VOID, p_function, -1, true);
		p_function->return_type = parse_type_specifier(true);
		if (p_function->return_type == nullptr) {
			push_error("Expected return type or \"void\" after \"->\".");
		}
	}

	// Lambdas are exempt, even one that carries this name. That relies on source_lambda being set
	// before the signature is parsed.
	if (p_function->source_lambda == nullptr && p_function->identifier && p_function->identifier->name == static_constructor_name()) {
		if (!p_function->is_static) {
			push_error("Static constructor must be declared static.");
		}
		if (!p_function->parameters.is_empty() || p_function->rest_parameter) {
			push_error("Static constructor cannot have parameters.");
		}
		if (current_class) {
			current_class->has_static_data = true;
		}
	}

	if (p_type == "lambda") {
		return consume(Token::TK_COLON, "Expected \":\" after lambda declaration.");
	}
	return match(Token::TK_COLON);
}

// Shared by functions, lambdas and signals; each caller decides whether a default value is
// allowed. Accepts "a", "a: T", "a = 1", "a: T = 1" and "a := 1". Returns nullptr, with the error
// already pushed, if no identifier is found.
QZScriptParser::ParameterNode *QZScriptParser::parse_parameter() {
	if (!match(Token::TK_IDENTIFIER)) {
		push_error("Expected parameter name.");
		return nullptr;
	}
	ParameterNode *parameter = alloc_node<ParameterNode>();
	parameter->identifier = parse_identifier();
	if (match(Token::TK_COLON)) {
		// For ":=" the "=" is only looked at here and left for the initializer check below.
		if (current.type == Token::TK_EQUAL) {
			parameter->infer_datatype = true;
		} else {
			make_completion_context(COMPLETION_TYPE_NAME, parameter, -1, true);
			parameter->datatype_specifier = parse_type_specifier();
		}
	}
	if (match(Token::TK_EQUAL)) {
		parameter->initializer = parse_expression(false);
	}
	complete_extents(parameter);
	return parameter;
}

QZScriptParser::SignalNode *QZScriptParser::parse_signal(bool p_is_static) {
	(void)p_is_static;
	SignalNode *signal = alloc_node<SignalNode>();
	make_completion_context(8, signal, -1, true);
	if (!match(Token::TK_IDENTIFIER)) {
		push_error("Expected signal name after \"signal\".");
		complete_extents(signal);
		return nullptr;
	}
	signal->identifier = parse_identifier();
	// Parentheses are optional. "(" is only checked, not matched, so that multiline mode is on
	// before advance() scans past it.
	if (check(Token::TK_PARENTHESIS_OPEN)) {
		push_multiline(true);
		advance();
		while (current.type != Token::TK_PARENTHESIS_CLOSE && !is_at_end()) {
			ParameterNode *parameter = parse_parameter();
			if (parameter == nullptr) {
				push_error("Expected signal parameter name.");
				break;
			}
			// Unlike a duplicate name, a default value does not drop the parameter: it is reported
			// and still stored.
			if (parameter->initializer) {
				push_error("Signal parameters cannot have a default value.");
			}
			const StringName name = parameter->identifier ? parameter->identifier->name : StringName();
			if (signal->parameters_indices.has(name)) {
				push_error(vformat("Parameter with name \"%s\" was already declared for this signal.", name));
			} else {
				signal->parameters_indices[name] = int(signal->parameters.size());
				signal->parameters.push_back(parameter);
			}
			if (!match(Token::TK_COMMA) || is_at_end()) {
				break;
			}
		}
		pop_multiline();
		consume(Token::TK_PARENTHESIS_CLOSE, "Expected closing \")\" after signal parameters.");
	}
	complete_extents(signal);
	end_statement("signal declaration");
	return signal;
}

QZScriptParser::ExpressionNode *QZScriptParser::parse_lambda_expression(ExpressionNode *p_previous_operand, bool p_can_assign) {
	(void)p_previous_operand;
	(void)p_can_assign;
	LambdaNode *lambda = alloc_node<LambdaNode>();
	// Both parents are taken before current_function and current_lambda are replaced further down,
	// so they refer to the enclosing scopes.
	lambda->parent_function = current_function;
	lambda->parent_lambda = current_lambda;

	FunctionNode *function = alloc_node<FunctionNode>();
	function->source_lambda = lambda;
	function->is_static = current_function ? current_function->is_static : false;
	if (match(Token::TK_IDENTIFIER)) {
		function->identifier = parse_identifier();
	}

	// Read before the pushes below, which would hide the surrounding mode. The same flag guards
	// saving and restoring the indentation stack, keeping the two balanced.
	const bool multiline_context = multiline_stack.is_empty() ? false : multiline_stack.back()->get();
	if (for_completion) {
		// While the body is parsed, this entry lies on top of the one for any call around the
		// lambda. It is popped after the body.
		CompletionCall call;
		call.argument = 0;
		completion_call_stack.push_back(call);
	}

	// The body keeps its own line structure, even inside brackets.
	push_multiline(false);
	if (multiline_context) {
		tokenizer->push_expression_indented_block();
	}
	// Inside a call's brackets the stack goes from [true] to [true, false, true]. The signature
	// pops the last entry, leaving false on top for the body, and the pop after the body returns
	// it to [true].
	push_multiline(true); // For the parameters; the signature pops it at ")".
	consume(Token::TK_PARENTHESIS_OPEN, function->identifier ? "Expected opening \"(\" after lambda name." : "Expected opening \"(\" after \"func\".");

	FunctionNode *previous_function = current_function;
	LambdaNode *previous_lambda = current_lambda;
	current_function = function;
	current_lambda = lambda;

	SuiteNode *body = alloc_node<SuiteNode>();
	body->parent_function = function;
	body->parent_block = current_suite;
	SuiteNode *previous_suite = current_suite;
	current_suite = body;
	// The result is ignored: a missing ":" has been reported by then, and the body is parsed
	// regardless.
	parse_function_signature(function, body, "lambda");
	current_suite = previous_suite;

	// A break or continue in the body cannot act on a loop outside the lambda, so both permissions
	// are cleared and later restored.
	const bool previous_in_lambda = in_lambda;
	const bool could_break = can_break;
	const bool could_continue = can_continue;
	in_lambda = true;
	can_break = false;
	can_continue = false;

	function->body = parse_suite("lambda declaration", body, true);

	complete_extents(function);
	complete_extents(lambda);
	pop_multiline();
	if (for_completion && !completion_call_stack.is_empty()) {
		completion_call_stack.pop_back();
	}

	if (multiline_context) {
		// Line structure after the body does not count inside the surrounding brackets.
		while (current.type == Token::TK_NEWLINE || current.type == Token::TK_INDENT || current.type == Token::TK_DEDENT) {
			current = tokenizer->scan();
		}
		tokenizer->pop_expression_indented_block();
	}

	current_function = previous_function;
	current_lambda = previous_lambda;
	in_lambda = previous_in_lambda;
	can_break = could_break;
	can_continue = could_continue;
	lambda->function = function;
	return lambda;
}

// Falls back to the literal name when no language singleton exists, so the parser can be used
// without one.
StringName QZScriptParser::constructor_name() {
	const QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	return language ? language->strings._init : StringName("_init");
}

// Same fallback as constructor_name(). parse_function_signature() compares against this to apply
// the static constructor rules.
StringName QZScriptParser::static_constructor_name() {
	const QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	return language ? language->strings._static_init : StringName("_static_init");
}
