// The analyzer's rules for functions and lambdas (signatures, bodies, captures), statements and
// blocks (the type a block gives a function without a written return type), declarations of
// variables, constants and parameters, and annotation arguments.
#include "modules/qzscript/qzscript_analyzer.h"

#include "core/errors/error_macros.h"

namespace {

using DataType = QZScriptParser::DataType;

// Void is represented as the builtin type NIL, which is also the type of the value null. That is
// why resolve_assignable can use is_void to recognise a null initializer.
DataType void_type() {
	DataType type;
	type.kind = DataType::BUILTIN;
	type.builtin_type = Variant::NIL;
	return type;
}

bool is_void(const DataType &p_type) {
	return p_type.kind == DataType::BUILTIN && p_type.builtin_type == Variant::NIL;
}

} // namespace

// ---- Functions

void QZScriptAnalyzer::resolve_function_signature(FunctionNode *p_function, const Node *p_source, bool p_is_lambda) {
	if (p_source == nullptr) {
		p_source = p_function;
	}
	const StringName name = p_function->identifier ? p_function->identifier->name : StringName();
	// This test must come before the one on resolved_signature. That flag is set as soon as work
	// starts, so a signature that reaches itself again, for example through a parameter's default
	// value, would otherwise return quietly with its type still marked RESOLVING.
	if (p_function->get_datatype().kind == DataType::RESOLVING) {
		push_error(vformat(R"~(Could not resolve function "%s": Cyclic reference.)~", name), p_source);
		return;
	}
	if (p_function->resolved_signature) {
		return;
	}
	p_function->resolved_signature = true;

	FunctionNode *previous_function = parser->current_function;
	parser->current_function = p_function;
	const bool previous_static = static_context;
	// A lambda takes over the static state of the code around it, while a named function imposes
	// its own. Either way static_context now matches the function, so parameter defaults are
	// resolved under the right rule; the old value is put back at the end.
	if (p_is_lambda) {
		p_function->is_static = static_context;
	} else {
		static_context = p_function->is_static;
	}

	MethodInfo info{ String(name) };
	if (p_function->is_static) {
		info.flags |= METHOD_FLAG_STATIC;
	}
	const DataType previous_type = p_function->get_datatype();
	DataType resolving;
	resolving.kind = DataType::RESOLVING;
	// The marker stays in place while the parameters are resolved, and each return type branch
	// below replaces it.
	p_function->set_datatype(resolving);

	for (QZScriptParser::ParameterNode *parameter : p_function->parameters) {
		resolve_assignable(parameter, "parameter");
		info.arguments.push_back(parameter->get_datatype().to_property_info(parameter->identifier->name));
		// Only parameters with a default add an entry, and a default that is not constant adds
		// null to keep the positions aligned: f(a, b = 1, c = g()) gives [1, null] if g() is not
		// constant. The list is appended to, so this loop must run once per function, which
		// resolved_signature ensures.
		if (parameter->initializer) {
			p_function->default_arg_values.push_back(parameter->initializer->is_constant ? parameter->initializer->reduced_value : Variant());
		}
	}

	if (p_function->rest_parameter) {
		QZScriptParser::ParameterNode *rest = p_function->rest_parameter;
		resolve_assignable(rest, "parameter");
		// A rest parameter without a written type becomes an untyped Array. A written type has to
		// be Array as well, and an element type is accepted only when it is Variant.
		if (rest->datatype_specifier == nullptr) {
			DataType array_type;
			array_type.kind = DataType::BUILTIN;
			array_type.builtin_type = Variant::ARRAY;
			array_type.type_source = DataType::INFERRED;
			rest->set_datatype(array_type);
		} else {
			const DataType rest_type = rest->get_datatype();
			if (rest_type.kind != DataType::BUILTIN || rest_type.builtin_type != Variant::ARRAY) {
				push_error(vformat(R"~(The rest parameter type must be "Array", but "%s" is specified.)~", rest_type.to_string()), rest->datatype_specifier);
			} else if (has_element_type(rest_type, 0) && !is_variant(rest_type.container_element_types[0])) {
				push_error("Typed arrays are currently not supported for the rest parameter.", rest->datatype_specifier);
			}
		}
	}

	// A constructor's type is an instance of the current class, so the meta flag copied from the
	// class type is cleared. A written "-> void" is tolerated and any other return type is an
	// error. Lambdas are excluded because one may carry the same name without being a constructor.
	if (!p_is_lambda && name == QZScriptParser::constructor_name()) {
		DataType class_type = parser->current_class->get_datatype();
		class_type.is_meta_type = false;
		p_function->set_datatype(class_type);
		if (p_function->return_type && !is_void(resolve_type_specifier(p_function->return_type))) {
			push_error("Constructor cannot have an explicit return type.", p_function->return_type);
		}
	} else if (!p_is_lambda && name == QZScriptParser::static_constructor_name()) {
		p_function->set_datatype(void_type());
		if (p_function->return_type && !is_void(resolve_type_specifier(p_function->return_type))) {
			push_error("Static constructor cannot have an explicit return type.", p_function->return_type);
		}
	} else if (p_function->return_type) {
		p_function->set_datatype(type_from_metatype(resolve_type_specifier(p_function->return_type)));
	} else {
		// With no written return type the function starts as an inferred Variant. Because that
		// type is not hard, resolve_function_body may later replace it with the type its body
		// yields.
		DataType inferred;
		inferred.kind = DataType::VARIANT;
		inferred.type_source = DataType::INFERRED;
		p_function->set_datatype(inferred);
	}

	for (const Variant &value : p_function->default_arg_values) {
		info.default_arguments.push_back(value);
	}
	// The return type is copied by value here, so it reflects the signature alone; a type that
	// resolve_function_body infers later does not reach info.
	info.return_val = p_function->get_datatype().to_property_info("");
	p_function->info = info;

	// The written return type can itself come back as still resolving. Restoring the earlier type
	// keeps the marker from outliving this call, where the next request would be reported as a
	// cyclic reference. The earlier type cannot be RESOLVING, since that case returned at the top.
	if (p_function->get_datatype().kind == DataType::RESOLVING) {
		p_function->set_datatype(previous_type);
	}
	parser->current_function = previous_function;
	static_context = previous_static;
}

void QZScriptAnalyzer::resolve_function_body(FunctionNode *p_function, bool p_is_lambda) {
	if (p_function->resolved_body) {
		return;
	}
	// The flag is set before any work, so a body that leads back to its own function does not
	// start resolving it again, and the errors below are reported once.
	p_function->resolved_body = true;
	// A missing body and an empty one are treated alike. Only an abstract function may have
	// neither statements nor an error; a lambda gets its own message.
	if (p_function->body == nullptr || p_function->body->statements.is_empty()) {
		if (p_function->source_lambda) {
			push_error(R"~(A lambda function must have a ":" followed by a body.)~", p_function);
		} else if (!p_function->is_abstract) {
			push_error(R"~(A function must either have a ":" followed by a body, or be marked as "@abstract".)~", p_function);
		}
		return;
	}
	if (p_function->is_abstract) {
		push_error("An abstract function cannot have a body.", p_function->body);
		return;
	}
	// resolve_return reads the expected type from parser->current_function, so it must point to
	// this function before the suite is resolved. Bodies can nest through lambdas and inner
	// classes, hence the saved values are restored afterwards.
	FunctionNode *previous_function = parser->current_function;
	parser->current_function = p_function;
	const bool previous_static = static_context;
	static_context = p_function->is_static;

	resolve_suite(p_function->body);

	const DataType function_type = p_function->get_datatype();
	// Without a hard return type the function adopts the type its body settled on, if there is
	// one. With a hard type other than void, the body must return on all paths. The constructor is
	// exempt because its type is the class instance rather than something its body returns; a
	// lambda with the same name is not.
	if (!is_hard(function_type)) {
		if (is_set(p_function->body->get_datatype())) {
			p_function->set_datatype(p_function->body->get_datatype());
		}
	} else if (!is_void(function_type) && !p_function->body->has_return && (p_is_lambda || p_function->identifier == nullptr || p_function->identifier->name != QZScriptParser::constructor_name())) {
		push_error("Not all code paths return a value.", p_function);
	}
	parser->current_function = previous_function;
	static_context = previous_static;
}

void QZScriptAnalyzer::resolve_pending_lambda_bodies() {
	if (pending_lambdas.is_empty()) {
		return;
	}
	QZScriptParser::LambdaNode *previous_lambda = current_lambda;
	const bool previous_static = static_context;
	// Working on a copy and clearing the member first matters because this method is re-entered:
	// resolve_suite calls it after each statement of a lambda's body. If the outer lambdas were
	// still pending then, the inner call would process them too and their captures would be added
	// as parameters twice.
	List<QZScriptParser::LambdaNode *> lambdas = pending_lambdas;
	pending_lambdas.clear();
	for (QZScriptParser::LambdaNode *lambda : lambdas) {
		current_lambda = lambda;
		static_context = lambda->function->is_static;
		resolve_function_body(lambda->function, true);
		// Captures are counted after the body is resolved, so that any added on the way are
		// included.
		const int capture_count = lambda->captures.size();
		if (capture_count == 0) {
			continue;
		}
		// Captured values become the leading parameters; optional parameters stay last.
		FunctionNode *function = lambda->function;
		const int written = function->parameters.size();
		function->parameters.resize(written + capture_count);
		// The written parameters move from last to first, so none is overwritten before it has
		// moved. With (a, b) and one capture c, b goes from 1 to 2, then a from 0 to 1, and c
		// takes slot 0. The name-to-index map has to follow each move.
		for (int i = written - 1; i >= 0; i--) {
			QZScriptParser::ParameterNode *parameter = function->parameters[i];
			function->parameters.write[i + capture_count] = parameter;
			function->parameters_indices[parameter->identifier->name] = i + capture_count;
		}
		for (int i = 0; i < capture_count; i++) {
			IdentifierNode *capture = lambda->captures[i];
			// The parameter made for a capture reuses the capture's identifier node, so the two
			// share it. Position, usages and type are copied by hand, because resolve_assignable
			// does not run for it.
			QZScriptParser::ParameterNode *parameter = parser->alloc_bare_node<QZScriptParser::ParameterNode>();
			parameter->start_line = capture->start_line;
			parameter->start_column = capture->start_column;
			parameter->end_line = capture->end_line;
			parameter->end_column = capture->end_column;
			parameter->identifier = capture;
			parameter->usages = capture->usages;
			parameter->set_datatype(capture->get_datatype());
			function->parameters.write[i] = parameter;
			function->parameters_indices[capture->name] = i;
		}
	}
	current_lambda = previous_lambda;
	static_context = previous_static;
}

// ---- Statements

void QZScriptAnalyzer::resolve_node(Node *p_node, bool p_is_root) {
	CHECK_NULL_MSG(p_node, "Trying to resolve type of a null node.");
	switch (p_node->type) {
		case Node::NONE:
			break;
		case Node::ANNOTATION:
			resolve_annotation(static_cast<QZScriptParser::AnnotationNode *>(p_node));
			break;
		case Node::ASSERT: {
			QZScriptParser::AssertNode *assert_node = static_cast<QZScriptParser::AssertNode *>(p_node);
			reduce_expression(assert_node->condition);
			// A message whose type is unknown passes; one with a known type other than String is
			// an error.
			if (assert_node->message) {
				reduce_expression(assert_node->message);
				const DataType message_type = assert_node->message->get_datatype();
				if (!has_no_type(message_type) && (message_type.kind != DataType::BUILTIN || message_type.builtin_type != Variant::STRING)) {
					push_error("Expected string for assert error message.", assert_node->message);
				}
			}
			if (assert_node->condition) {
				assert_node->set_datatype(assert_node->condition->get_datatype());
			}
		} break;
		case Node::BREAK:
		case Node::BREAKPOINT:
		case Node::CONTINUE:
		case Node::ENUM:
		case Node::FUNCTION:
		case Node::PASS:
		case Node::SIGNAL:
			break;
		// The interface and body passes rely on the base class being settled, so they run in this
		// order and are skipped when inheritance fails.
		case Node::CLASS: {
			ClassNode *class_node = static_cast<ClassNode *>(p_node);
			if (resolve_class_inheritance(class_node, true) == OK) {
				resolve_class_interface_tree(class_node, true);
				resolve_class_body_tree(class_node, true);
			}
		} break;
		case Node::CONSTANT:
			resolve_assignable(static_cast<QZScriptParser::AssignableNode *>(p_node), "constant");
			break;
		case Node::VARIABLE:
			resolve_assignable(static_cast<QZScriptParser::AssignableNode *>(p_node), "variable");
			break;
		case Node::PARAMETER:
			resolve_assignable(static_cast<QZScriptParser::AssignableNode *>(p_node), "parameter");
			break;
		case Node::FOR:
			resolve_for(static_cast<QZScriptParser::ForNode *>(p_node));
			break;
		case Node::IF: {
			QZScriptParser::IfNode *if_node = static_cast<QZScriptParser::IfNode *>(p_node);
			reduce_expression(if_node->condition);
			if (if_node->true_block) {
				resolve_suite(if_node->true_block);
				if_node->set_datatype(if_node->true_block->get_datatype());
			}
			if (if_node->false_block) {
				resolve_suite(if_node->false_block);
			}
		} break;
		// The loop's type is handed to the while node so that a return inside it reaches the
		// enclosing block through decide_suite_type.
		case Node::WHILE: {
			QZScriptParser::WhileNode *while_node = static_cast<QZScriptParser::WhileNode *>(p_node);
			reduce_expression(while_node->condition);
			if (while_node->loop) {
				resolve_suite(while_node->loop);
				while_node->set_datatype(while_node->loop->get_datatype());
			}
		} break;
		case Node::MATCH: {
			QZScriptParser::MatchNode *match = static_cast<QZScriptParser::MatchNode *>(p_node);
			// The test is reduced before the branches because a binding pattern takes its type
			// from it.
			reduce_expression(match->test);
			for (QZScriptParser::MatchBranchNode *branch : match->branches) {
				resolve_match_branch(branch, match->test);
			}
		} break;
		// A branch reached on its own has no tested value, so its bindings become Variant.
		case Node::MATCH_BRANCH:
			resolve_match_branch(static_cast<QZScriptParser::MatchBranchNode *>(p_node), nullptr);
			break;
		case Node::PATTERN:
			resolve_match_pattern(static_cast<QZScriptParser::PatternNode *>(p_node), nullptr);
			break;
		case Node::RETURN:
			resolve_return(static_cast<QZScriptParser::ReturnNode *>(p_node));
			break;
		case Node::SUITE:
			resolve_suite(static_cast<SuiteNode *>(p_node));
			break;
		case Node::TYPE:
			resolve_type_specifier(static_cast<TypeNode *>(p_node));
			break;
		default:
			// p_is_root matters to expressions alone; it tells reduce_expression whether the
			// expression stands as a statement of its own. Kinds that are neither listed above nor
			// expressions are ignored.
			if (p_node->is_expression()) {
				reduce_expression(static_cast<ExpressionNode *>(p_node), p_is_root);
			}
			break;
	}
}

// Handles the statements strictly in order, since a later one may use a variable whose type an
// earlier one sets. After each, the block's own type is updated from it, and that is how a
// function without a written return type gets one.
void QZScriptAnalyzer::resolve_suite(SuiteNode *p_suite, bool p_is_root) {
	if (p_suite == nullptr) {
		return;
	}
	for (Node *statement : p_suite->statements) {
		if (statement == nullptr) {
			continue;
		}
		// Annotations are applied before the statement is resolved, so that what they change is
		// already in effect while it is checked.
		for (QZScriptParser::AnnotationNode *annotation : statement->annotations) {
			resolve_annotation(annotation);
			annotation->apply(parser, statement, nullptr);
		}
		resolve_node(statement, p_is_root);
		// Lambda bodies wait until their statement is finished. By then a variable it declares has
		// its type, so a lambda that refers to the variable it is stored in can be checked.
		resolve_pending_lambda_bodies();
		decide_suite_type(p_suite, statement);
	}
}

// Merges the type of one statement into its container. Types travel upward in steps: a return
// gives its type to its block, the block to the loop around it, and the loop to the next block.
// Nested match patterns are merged by the same rule.
void QZScriptAnalyzer::decide_suite_type(Node *p_suite, Node *p_statement) {
	if (p_statement == nullptr) {
		return;
	}
	switch (p_statement->type) {
		case Node::IF:
		case Node::FOR:
		case Node::MATCH:
		case Node::PATTERN:
		case Node::RETURN:
		case Node::WHILE:
			break;
		default:
			return;
	}
	const DataType suite_type = p_suite->get_datatype();
	const DataType statement_type = p_statement->get_datatype();
	// The first type is adopted and an equal one keeps it; a different one turns the container
	// into Variant. Two int returns leave int, while an int and a String return give Variant. Once
	// Variant, a later int differs again, so the result does not narrow.
	if (is_set(suite_type) && !types_equal(suite_type, statement_type)) {
		DataType variant;
		variant.kind = DataType::VARIANT;
		p_suite->set_datatype(variant);
	} else {
		DataType inferred = statement_type;
		inferred.type_source = DataType::INFERRED;
		p_suite->set_datatype(inferred);
	}
}

// Works out what the loop variable holds from the list's type, reconciles that with a written
// type, and resolves the body last, because the body needs the variable's final type.
void QZScriptAnalyzer::resolve_for(QZScriptParser::ForNode *p_for) {
	DataType variable_type;
	DataType list_type;
	if (p_for->list) {
		reduce_expression(p_for->list);
		// A call to a plain identifier named range makes the variable an int whatever the call's
		// own type says. A wrong argument count is reported, yet the int type is still set so that
		// the body can be checked.
		bool is_range = false;
		if (p_for->list->type == Node::CALL) {
			QZScriptParser::CallNode *call = static_cast<QZScriptParser::CallNode *>(p_for->list);
			if (call->callee && call->callee->type == Node::IDENTIFIER && static_cast<IdentifierNode *>(call->callee)->name == StringName("range")) {
				if (call->arguments.is_empty()) {
					push_error(R"~(Invalid call for "range()" function. Expected at least 1 argument, none given.)~", call);
				} else if (call->arguments.size() > 3) {
					push_error(vformat(R"~(Invalid call for "range()" function. Expected at most 3 arguments, %d given.)~", call->arguments.size()), call);
				}
				variable_type.kind = DataType::BUILTIN;
				variable_type.builtin_type = Variant::INT;
				variable_type.type_source = DataType::DECLARED_INFERRED;
				is_range = true;
			}
		}
		list_type = p_for->list->get_datatype();
		if (!is_range) {
			// The variable is made exactly as certain as the list: copying type_source means that
			// a list whose type is a mere inference does not yield a hard variable type.
			const auto from_list = [&](Variant::Type p_type) {
				variable_type = DataType();
				variable_type.kind = DataType::BUILTIN;
				variable_type.builtin_type = p_type;
				variable_type.type_source = list_type.type_source;
			};
			if (is_variant(list_type)) {
				variable_type.kind = DataType::VARIANT;
			} else if (has_element_type(list_type, 0)) {
				// This has to precede the plain Array and Dictionary branch further down, which
				// would lose the element type. Index 0 is the element of an array and the key of a
				// dictionary, and iterating a dictionary yields keys: Dictionary[String, int]
				// gives String.
				variable_type = list_type.container_element_types[0];
				variable_type.type_source = list_type.type_source;
			} else if (list_type.kind == DataType::BUILTIN && DataType::packed_array_element_type(list_type.builtin_type) != Variant::NIL) {
				from_list(DataType::packed_array_element_type(list_type.builtin_type));
			} else if (list_type.builtin_type == Variant::INT || list_type.builtin_type == Variant::FLOAT || list_type.builtin_type == Variant::STRING) {
				// Iterating a number yields the same kind of number, and iterating a String yields
				// Strings.
				from_list(list_type.builtin_type);
			} else if (list_type.builtin_type == Variant::VECTOR2I || list_type.builtin_type == Variant::VECTOR3I) {
				// For vectors the variable takes the component type: int for the integer vectors
				// here, float for the others below.
				from_list(Variant::INT);
			} else if (list_type.builtin_type == Variant::VECTOR2 || list_type.builtin_type == Variant::VECTOR3) {
				from_list(Variant::FLOAT);
			} else if (list_type.builtin_type == Variant::OBJECT) {
				// An object is iterable if it has _iter_get, whose return type becomes the
				// variable's type. The meta flag is cleared so that the lookup is made on an
				// instance. If the method is missing, a hard type is an error, while an uncertain
				// one falls back to Variant.
				DataType instance = list_type;
				instance.is_meta_type = false;
				DataType return_type;
				List<DataType> parameters;
				int defaults = 0;
				BitField<MethodFlags> flags;
				if (get_function_signature(p_for->list, false, instance, "_iter_get", return_type, parameters, defaults, flags)) {
					variable_type = return_type;
					variable_type.type_source = list_type.type_source;
				} else if (is_hard(list_type)) {
					push_error(vformat(R"~(Unable to iterate on object of type "%s".)~", list_type.to_string()), p_for->list);
				} else {
					variable_type.kind = DataType::VARIANT;
				}
			} else if (list_type.builtin_type == Variant::ARRAY || list_type.builtin_type == Variant::DICTIONARY || !is_hard(list_type)) {
				variable_type.kind = DataType::VARIANT;
			} else {
				push_error(vformat(R"~(Unable to iterate on value of type "%s".)~", list_type.to_string()), p_for->list);
			}
		}
	}
	if (p_for->variable) {
		if (p_for->datatype_specifier) {
			const DataType specified = type_from_metatype(resolve_type_specifier(p_for->datatype_specifier));
			if (!is_variant(specified)) {
				// An element type that is unknown or not hard cannot be checked now, so the value
				// is converted on assignment. For a hard type the lenient check runs first;
				// passing that but failing the strict one, as int elements with a float variable
				// do, also asks for conversion. The reverse check admits a variable type narrower
				// than the element type. Anything else is an error.
				if (is_variant(variable_type) || !is_hard(variable_type)) {
					p_for->use_conversion_assign = true;
				} else if (check_type_compatibility(specified, variable_type, true, p_for->variable)) {
					if (!check_type_compatibility(specified, variable_type, false, p_for->variable)) {
						p_for->use_conversion_assign = true;
					}
				} else if (check_type_compatibility(variable_type, specified, false, p_for->variable)) {
					p_for->use_conversion_assign = true;
				} else {
					push_error(vformat(R"~(Unable to iterate on value of type "%s" with variable of type "%s".)~", list_type.to_string(), specified.to_string()), p_for->datatype_specifier);
				}
				// A literal in the loop header can still be retyped to fit, so "for x: int in [1,
				// 2]" iterates over an array of int. For a dictionary the written type applies to
				// the keys, as those are what the loop yields, and the values stay Variant.
				if (p_for->list && p_for->list->type == Node::ARRAY) {
					update_array_literal_element_type(static_cast<QZScriptParser::ArrayNode *>(p_for->list), specified);
				} else if (p_for->list && p_for->list->type == Node::DICTIONARY) {
					update_dictionary_literal_element_type(static_cast<QZScriptParser::DictionaryNode *>(p_for->list), specified, DataType::variant_element_type());
				}
			}
			p_for->variable->set_datatype(specified);
		} else {
			p_for->variable->set_datatype(variable_type);
		}
	}
	if (p_for->loop) {
		resolve_suite(p_for->loop);
		p_for->set_datatype(p_for->loop->get_datatype());
	}
}

void QZScriptAnalyzer::resolve_match_branch(QZScriptParser::MatchBranchNode *p_branch, ExpressionNode *p_test) {
	if (p_branch == nullptr) {
		return;
	}
	for (QZScriptParser::AnnotationNode *annotation : p_branch->annotations) {
		resolve_annotation(annotation);
		annotation->apply(parser, p_branch, nullptr);
	}
	// Patterns come before the guard and the block, because a binding pattern sets the type of a
	// name that both may use.
	for (QZScriptParser::PatternNode *pattern : p_branch->patterns) {
		resolve_match_pattern(pattern, p_test);
	}
	// The guard is resolved with p_is_root false because the value of its expression is used,
	// unlike that of an expression statement in the block.
	if (p_branch->guard_body) {
		resolve_suite(p_branch->guard_body, false);
	}
	resolve_suite(p_branch->block);
	decide_suite_type(p_branch, p_branch->block);
}

void QZScriptAnalyzer::resolve_match_pattern(QZScriptParser::PatternNode *p_pattern, ExpressionNode *p_test) {
	if (p_pattern == nullptr) {
		return;
	}
	DataType result;
	switch (p_pattern->pattern_type) {
		case QZScriptParser::PatternNode::PT_LITERAL:
			if (p_pattern->literal) {
				reduce_literal_node(p_pattern->literal);
				result = p_pattern->literal->get_datatype();
			}
			break;
		case QZScriptParser::PatternNode::PT_EXPRESSION:
			if (p_pattern->expression) {
				ExpressionNode *expression = p_pattern->expression;
				reduce_expression(expression);
				result = expression->get_datatype();
				if (!expression->is_constant) {
					// The walk goes from the outermost attribute down to its base: A.B.C ends at
					// A, an identifier, and is accepted. A[0].B stops at the index access A[0] and
					// is refused, as is any other base that is not a plain name.
					Node *look = expression;
					while (look->type == Node::SUBSCRIPT && static_cast<QZScriptParser::SubscriptNode *>(look)->is_attribute && static_cast<QZScriptParser::SubscriptNode *>(look)->base) {
						look = static_cast<QZScriptParser::SubscriptNode *>(look)->base;
					}
					if (look->type != Node::IDENTIFIER) {
						const bool is_index = look->type == Node::SUBSCRIPT;
						push_error(R"~(Expression in match pattern must be a constant expression, an identifier, or an attribute access ("A.B").)~", is_index ? nullptr : look);
					}
				}
			}
			break;
		case QZScriptParser::PatternNode::PT_BIND:
			// A top-level binding holds the whole tested value and takes its type. Nested patterns
			// are resolved with no test, so a binding inside an array or dictionary pattern is
			// Variant.
			if (p_test) {
				result = p_test->get_datatype();
			} else {
				result.kind = DataType::VARIANT;
			}
			if (p_pattern->bind) {
				p_pattern->bind->set_datatype(result);
			}
			break;
		case QZScriptParser::PatternNode::PT_ARRAY:
			for (QZScriptParser::PatternNode *sub : p_pattern->array) {
				resolve_match_pattern(sub, nullptr);
				decide_suite_type(p_pattern, sub);
			}
			// decide_suite_type has merged the types of the sub-patterns into the pattern node
			// itself. The result must be read back here, or the assignment after the switch would
			// overwrite it with an unset type.
			result = p_pattern->get_datatype();
			break;
		case QZScriptParser::PatternNode::PT_DICTIONARY:
			for (const QZScriptParser::PatternNode::Pair &pair : p_pattern->dictionary) {
				if (pair.key) {
					reduce_expression(pair.key);
					// Being an identifier is not enough for a key, unlike for an expression
					// pattern: it has to be constant.
					if (!pair.key->is_constant) {
						push_error("Expression in dictionary pattern key must be a constant.", pair.key);
					}
				}
				// A pair may carry a key without a value pattern, in which case there is nothing
				// to merge.
				if (pair.value_pattern) {
					resolve_match_pattern(pair.value_pattern, nullptr);
					decide_suite_type(p_pattern, pair.value_pattern);
				}
			}
			result = p_pattern->get_datatype();
			break;
		case QZScriptParser::PatternNode::PT_REST:
		case QZScriptParser::PatternNode::PT_WILDCARD:
			result.kind = DataType::VARIANT;
			break;
	}
	p_pattern->set_datatype(result);
}

void QZScriptAnalyzer::resolve_return(QZScriptParser::ReturnNode *p_return) {
	FunctionNode *function = parser->current_function;
	const DataType expected = function ? function->get_datatype() : DataType();
	DataType result;
	DataType void_result = void_type();
	void_result.type_source = DataType::DECLARED;
	void_result.is_constant = true;
	// Only a hard void type forbids a value. A function with no written return type may return
	// anything, and that is how its type gets inferred.
	const bool void_function = function && is_hard(expected) && is_void(expected);

	if (p_return->return_value && !void_function) {
		ExpressionNode *value = p_return->return_value;
		reduce_expression(value);
		if (function) {
			// The literal takes the expected element types before any constant conversion, and the
			// result type is read after both, since either step may change the type of the value.
			if (value->type == Node::ARRAY && has_element_type(expected, 0)) {
				update_array_literal_element_type(static_cast<QZScriptParser::ArrayNode *>(value), expected.container_element_types[0]);
			} else if (value->type == Node::DICTIONARY && has_element_type(expected, 0)) {
				update_dictionary_literal_element_type(static_cast<QZScriptParser::DictionaryNode *>(value), expected.container_element_types[0], has_element_type(expected, 1) ? expected.container_element_types[1] : DataType::variant_element_type());
			}
			if (is_hard(expected) && value->is_constant) {
				update_const_expression_builtin_type(value, expected, "return");
			}
		}
		result = value->get_datatype();
	} else if (p_return->return_value) {
		ExpressionNode *value = p_return->return_value;
		// A void function may still write "return f()", which runs the call and returns nothing.
		// This path goes around reduce_expression, so the reduced flag is set by hand, and a call
		// left unresolved is given Variant to keep the node typed.
		if (value->type == Node::CALL) {
			if (!value->reduced) {
				value->reduced = true;
				reduce_call_node(static_cast<QZScriptParser::CallNode *>(value), false, true);
				if (value->get_datatype().kind == DataType::UNRESOLVED) {
					DataType variant;
					variant.kind = DataType::VARIANT;
					value->set_datatype(variant);
				}
			}
			p_return->void_return = true;
		} else {
			reduce_expression(value);
			p_return->void_return = true;
			push_error("A void function cannot return a value.", p_return);
		}
		result = void_result;
	} else {
		result = void_result;
	}

	if (function && is_hard(expected) && !is_variant(expected)) {
		// The rules match those for a typed loop variable: uncertain values and narrowing are
		// converted on return, and a hard mismatch is an error. A bare return takes part as a void
		// result. When the function has no hard type, or returns Variant, nothing is checked.
		if (is_variant(result) || !is_hard(result)) {
			p_return->use_conversion_assign = true;
		} else if (check_type_compatibility(expected, result, true, p_return)) {
			if (!check_type_compatibility(expected, result, false, p_return)) {
				p_return->use_conversion_assign = true;
			}
		} else if (check_type_compatibility(result, expected, false, p_return)) {
			p_return->use_conversion_assign = true;
		} else {
			push_error(vformat(R"~(Cannot return value of type "%s" because the function return type is "%s".)~", result.to_string(), expected.to_string()), p_return);
		}
	}
	// The type recorded is that of the value, not the expected one; decide_suite_type picks it up
	// for the enclosing block.
	p_return->set_datatype(result);
}

// ---- Declarations

void QZScriptAnalyzer::resolve_assignable(QZScriptParser::AssignableNode *p_assignable, const char *p_kind) {
	// Variant is the fallback for a declaration with neither a written type nor an initializer. A
	// written type replaces it at once, and an initializer decides the type only when none was
	// written.
	DataType type;
	type.kind = DataType::VARIANT;
	const bool is_constant = p_assignable->type == Node::CONSTANT;
	const String name = p_assignable->identifier ? String(p_assignable->identifier->name) : String();
	DataType specified;
	if (p_assignable->datatype_specifier) {
		specified = type_from_metatype(resolve_type_specifier(p_assignable->datatype_specifier));
		type = specified;
	}
	ExpressionNode *initializer = p_assignable->initializer;
	if (initializer) {
		reduce_expression(initializer);
		if (p_assignable->datatype_specifier) {
			if (initializer->type == Node::ARRAY && has_element_type(specified, 0)) {
				update_array_literal_element_type(static_cast<QZScriptParser::ArrayNode *>(initializer), specified.container_element_types[0]);
			} else if (initializer->type == Node::DICTIONARY && has_element_type(specified, 0)) {
				update_dictionary_literal_element_type(static_cast<QZScriptParser::DictionaryNode *>(initializer), specified.container_element_types[0], has_element_type(specified, 1) ? specified.container_element_types[1] : DataType::variant_element_type());
			}
		}
		if (is_constant && !initializer->is_constant) {
			// Reduction leaves some constant values unmarked, so a constant's initializer gets a
			// second chance through folding, as for an array literal of constants. Storing the
			// value and the flag on the node lets later folding return it directly.
			bool folded = false;
			const Variant value = make_expression_reduced_value(initializer, folded);
			if (folded) {
				initializer->is_constant = true;
				initializer->reduced_value = value;
			} else {
				push_error(vformat(R"~(Assigned value for %s "%s" isn't a constant expression.)~", p_kind, name), initializer);
			}
		}
		// This needs a constant value to work on, so it follows the folding step, and the
		// initializer's type is read only afterwards because it may change here.
		if (p_assignable->datatype_specifier && initializer->is_constant) {
			update_const_expression_builtin_type(initializer, specified, "assign");
		}
		const DataType initializer_type = initializer->get_datatype();
		// Inferring a declared type needs a hard one, so an uncertain value is refused. Null is
		// refused for variables and parameters, which could then hold nothing else, but a constant
		// may be null.
		if (p_assignable->infer_datatype) {
			if (!is_set(initializer_type) || !is_hard(initializer_type)) {
				push_error(vformat(R"~(Cannot infer the type of "%s" %s because the value doesn't have a set type.)~", name, p_kind), initializer);
			} else if (is_void(initializer_type) && !is_constant) {
				push_error(vformat(R"~(Cannot infer the type of "%s" %s because the value is "null".)~", name, p_kind), initializer);
			}
		} else if (!is_set(initializer_type)) {
			push_error(vformat(R"~(Could not resolve type for %s "%s".)~", p_kind, name), initializer);
		}
		if (p_assignable->datatype_specifier == nullptr) {
			type = initializer_type;
			// A variable that starts as null becomes Variant, so it can take other values later; a
			// constant keeps the null type.
			if (!is_set(type) || (is_hard(type) && is_void(type) && !is_constant)) {
				type.kind = DataType::VARIANT;
			}
			// A constant, or a declaration that asks for inference, gets a type that counts as
			// declared. A plain "var x = 1" gets an inferred one, which records the initial value
			// without committing the variable to it.
			type.type_source = (p_assignable->infer_datatype || is_constant) ? DataType::DECLARED_INFERRED : DataType::INFERRED;
		} else if (!is_variant(specified)) {
			if (is_variant(initializer_type) || !is_hard(initializer_type)) {
				p_assignable->use_conversion_assign = true;
				// The value may still fit at run time, so no error is raised. When its inferred
				// type does not fit even under the lenient check, the initializer's type is marked
				// as less certain.
				if (!is_variant(initializer_type) && !check_type_compatibility(specified, initializer_type, true, initializer)) {
					downgrade_node_type_source(initializer);
				}
			} else if (!check_type_compatibility(specified, initializer_type, true, initializer)) {
				// A variable may be given a value of a wider type, because the assignment converts
				// or rejects it at run time. A constant has no such assignment and must fit now.
				if (!is_constant && check_type_compatibility(initializer_type, specified, false, initializer)) {
					p_assignable->use_conversion_assign = true;
				} else {
					push_error(vformat(R"~(Cannot assign a value of type %s to %s "%s" with specified type %s.)~", initializer_type.to_string(), p_kind, name, specified.to_string()), initializer);
				}
			}
		}
	}
	// The type may be a copy of the initializer's, whose flags describe that value. Without this
	// reset, a variable initialised from a constant would be taken for a constant itself.
	type.is_constant = is_constant;
	type.is_read_only = false;
	p_assignable->set_datatype(type);
}

// ---- Annotations

void QZScriptAnalyzer::resolve_and_apply_annotations(Node *p_target, ClassNode *p_class, bool p_skip_warning_ignore) {
	for (QZScriptParser::AnnotationNode *annotation : p_target->annotations) {
		if (p_skip_warning_ignore && annotation->name == StringName("@warning_ignore")) {
			continue;
		}
		// Resolving has to come first, as it fills resolved_arguments before the annotation is
		// applied.
		resolve_annotation(annotation);
		annotation->apply(parser, p_target, p_class);
	}
}

void QZScriptAnalyzer::resolve_annotation(QZScriptParser::AnnotationNode *p_annotation) {
	const QZScriptParser::AnnotationInfo *registered = QZScriptParser::valid_annotations.getptr(p_annotation->name);
	CHECK_NULL_MSG(registered, vformat(R"~(Annotation "%s" not found to validate.)~", p_annotation->name));
	// The guard keeps a second call from appending the same arguments again. It also covers a
	// failed attempt: the flag stays set, so an error is reported once, and resolved_arguments
	// then holds just the arguments before the bad one.
	if (p_annotation->is_resolved) {
		return;
	}
	p_annotation->is_resolved = true;
	const MethodInfo &info = registered->info;
	int declared = 0;
	for (int i = 0; i < p_annotation->arguments.size(); i++) {
		ExpressionNode *argument = p_annotation->arguments[i];
		if (info.arguments.is_empty()) {
			break; // The parser refuses arguments an annotation does not declare.
		}
		const PropertyInfo &argument_info = info.arguments[declared];
		// The index stops at the last declared argument, so extra ones are checked against that.
		// With two declared, four written arguments are matched to 0, 1, 1 and 1.
		if (declared + 1 < info.arguments.size()) {
			declared++;
		}
		// Folding expects a typed expression, so the argument is reduced first.
		reduce_expression(argument);
		bool folded = false;
		Variant value = make_expression_reduced_value(argument, folded);
		if (!folded) {
			push_error(vformat(R"~(Argument %d of annotation "%s" isn't a constant expression.)~", i + 1, p_annotation->name), argument);
			return;
		}
		if (value.get_type() != argument_info.type) {
			// The strict test rules out unrelated types before a conversion is tried; an int given
			// for a float argument passes, and 1 is stored as 1.0.
			if (!Variant::can_convert_strict(value.get_type(), argument_info.type)) {
				push_error(vformat(R"~(Invalid argument for annotation "%s": argument %d should be "%s" but is "%s".)~", p_annotation->name, i + 1, Variant::get_type_name(argument_info.type), argument->get_datatype().to_string()), argument);
				return;
			}
			Variant converted;
			const Variant *args[] = { &value };
			Callable::CallError error;
			Variant::construct(argument_info.type, converted, args, 1, error);
			if (error.error != Callable::CallError::CALL_OK) {
				push_error(vformat(R"~(Cannot convert argument %d of annotation "%s" from "%s" to "%s".)~", i + 1, p_annotation->name, Variant::get_type_name(value.get_type()), Variant::get_type_name(argument_info.type)), argument);
				return;
			}
			value = converted;
		}
		p_annotation->resolved_arguments.push_back(value);
	}
}
