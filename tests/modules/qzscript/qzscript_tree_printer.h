// Prints QZScript syntax trees as text for the tests: expressions fully parenthesised, in the
// form the precedence oracle (tools/make_qzscript_precedence_oracle.py) prints Python's trees.
#pragma once

#include "modules/qzscript/qzscript_parser.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qzscript_test {

// Declared ahead because the printers call each other in a circle: a lambda inside an expression
// prints through print_function, whose body goes through print_suite and print_statement back into
// print_expression.
inline std::string print_suite(const QZScriptParser::SuiteNode *p_suite);
inline std::string print_function(const QZScriptParser::FunctionNode *p_function);

inline std::string print_type(const QZScriptParser::TypeNode *p_type) {
	if (p_type == nullptr) {
		return "<none>";
	}
	if (p_type->type_chain.is_empty()) {
		return "void";
	}
	std::string text;
	for (int i = 0; i < p_type->type_chain.size(); i++) {
		text += (i ? "." : "") + utf8(String(p_type->type_chain[i]->name));
	}
	if (!p_type->container_types.is_empty()) {
		text += "[";
		for (int i = 0; i < p_type->container_types.size(); i++) {
			text += (i ? ", " : "") + print_type(p_type->container_types[i]);
		}
		text += "]";
	}
	return text;
}

inline std::string print_expression(const QZScriptParser::ExpressionNode *p_node) {
	using P = QZScriptParser;
	if (p_node == nullptr) {
		return "<none>";
	}
	switch (p_node->type) {
		case P::Node::IDENTIFIER:
			return utf8(String(static_cast<const P::IdentifierNode *>(p_node)->name));
		case P::Node::LITERAL: {
			const Variant &value = static_cast<const P::LiteralNode *>(p_node)->value;
			// The quotes tell the string 'a' from the identifier a. The content is copied without
			// escaping, so a quote inside the string appears as it is.
			if (value.get_type() == Variant::STRING) {
				return "'" + utf8(String(value)) + "'";
			}
			if (value.get_type() == Variant::NIL) {
				return "null";
			}
			return utf8(value.stringify());
		}
		case P::Node::SELF:
			return "self";
		case P::Node::BINARY_OPERATOR: {
			// Indexed directly by the operation's enum value, with no range check. The order and
			// number of the texts must therefore follow the parser's enum: the value 5 prints
			// "**", and an enumerator inserted before it would shift all the later texts.
			static const char *const texts[] = { "+", "-", "*", "/", "%", "**", "<<", ">>", "&", "|", "^", "and", "or", "in", "==", "!=", "<", "<=", ">", ">=" };
			const P::BinaryOpNode *op = static_cast<const P::BinaryOpNode *>(p_node);
			return "(" + print_expression(op->left_operand) + " " + texts[op->operation] + " " + print_expression(op->right_operand) + ")";
		}
		case P::Node::UNARY_OPERATOR: {
			// Follows the order of the unary operation enum in the same way. A space separates
			// operator and operand whatever the operator is, so -a prints as "(- a)" and not a as
			// "(not a)".
			static const char *const texts[] = { "+", "-", "~", "not" };
			const P::UnaryOpNode *op = static_cast<const P::UnaryOpNode *>(p_node);
			return std::string("(") + texts[op->operation] + " " + print_expression(op->operand) + ")";
		}
		case P::Node::TERNARY_OPERATOR: {
			const P::TernaryOpNode *op = static_cast<const P::TernaryOpNode *>(p_node);
			return "(" + print_expression(op->true_expr) + " if " + print_expression(op->condition) + " else " + print_expression(op->false_expr) + ")";
		}
		case P::Node::ASSIGNMENT: {
			// Entry 0 is the plain assignment and the compound forms follow in enum order. An
			// assignment is an expression node, so x += 1 prints with parentheses even as a whole
			// statement: "(x += 1)".
			static const char *const texts[] = { "=", "+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", "&=", "|=", "^=" };
			const P::AssignmentNode *op = static_cast<const P::AssignmentNode *>(p_node);
			return "(" + print_expression(op->assignee) + " " + texts[op->operation] + " " + print_expression(op->assigned_value) + ")";
		}
		case P::Node::CALL: {
			const P::CallNode *call = static_cast<const P::CallNode *>(p_node);
			std::string text;
			if (call->is_super) {
				text = call->callee ? "super." + print_expression(call->callee) : "super";
			} else {
				text = print_expression(call->callee);
			}
			text += "(";
			for (int i = 0; i < call->arguments.size(); i++) {
				text += (i ? ", " : "") + print_expression(call->arguments[i]);
			}
			return text + ")";
		}
		case P::Node::SUBSCRIPT: {
			const P::SubscriptNode *subscript = static_cast<const P::SubscriptNode *>(p_node);
			// The flag decides which child is read: the attribute for a.b, the index expression
			// for a[b].
			if (subscript->is_attribute) {
				return print_expression(subscript->base) + "." + print_expression(subscript->attribute);
			}
			return print_expression(subscript->base) + "[" + print_expression(subscript->index) + "]";
		}
		case P::Node::ARRAY: {
			const P::ArrayNode *array = static_cast<const P::ArrayNode *>(p_node);
			std::string text = "[";
			for (int i = 0; i < array->elements.size(); i++) {
				text += (i ? ", " : "") + print_expression(array->elements[i]);
			}
			return text + "]";
		}
		case P::Node::DICTIONARY: {
			const P::DictionaryNode *dictionary = static_cast<const P::DictionaryNode *>(p_node);
			std::string text = "{";
			// The separator keeps the two dictionary styles apart in the output: a Lua-style entry
			// reads "{k = 1}", the other style "{k: 1}". The keys go through print_expression, so
			// a string key is quoted and an identifier key is not.
			const char *separator = dictionary->style == P::DictionaryNode::STYLE_LUA ? " = " : ": ";
			for (int i = 0; i < dictionary->elements.size(); i++) {
				text += (i ? ", " : "") + print_expression(dictionary->elements[i].key) + separator + print_expression(dictionary->elements[i].value);
			}
			return text + "}";
		}
		case P::Node::CAST: {
			const P::CastNode *cast = static_cast<const P::CastNode *>(p_node);
			return "(" + print_expression(cast->operand) + " as " + print_type(cast->cast_type) + ")";
		}
		case P::Node::TYPE_TEST: {
			const P::TypeTestNode *test = static_cast<const P::TypeTestNode *>(p_node);
			return "(" + print_expression(test->operand) + " is " + print_type(test->test_type) + ")";
		}
		case P::Node::AWAIT:
			return "(await " + print_expression(static_cast<const P::AwaitNode *>(p_node)->to_await) + ")";
		case P::Node::GET_NODE: {
			const P::GetNodeNode *get_node = static_cast<const P::GetNodeNode *>(p_node);
			// The dollar sign is not taken from the path text but added from the flag, so both
			// ways of writing a node path stay distinguishable.
			return (get_node->use_dollar ? "$" : "") + utf8(get_node->full_path);
		}
		case P::Node::PRELOAD:
			return "preload(" + print_expression(static_cast<const P::PreloadNode *>(p_node)->path) + ")";
		case P::Node::LAMBDA:
			return print_function(static_cast<const P::LambdaNode *>(p_node)->function);
		default:
			// A kind without a case above prints its number, so it appears in the compared text
			// instead of vanishing silently.
			return "<kind " + std::to_string(int(p_node->type)) + ">";
	}
}

// "[1, var a, ..]", "{"k": _, "j", ..}", "_", "..", literals and expressions as expressions.
inline std::string print_pattern(const QZScriptParser::PatternNode *p_pattern) {
	using P = QZScriptParser;
	if (p_pattern == nullptr) {
		return "<none>";
	}
	switch (p_pattern->pattern_type) {
		case P::PatternNode::PT_LITERAL:
			return print_expression(p_pattern->literal);
		case P::PatternNode::PT_EXPRESSION:
			return print_expression(p_pattern->expression);
		case P::PatternNode::PT_BIND:
			return "var " + print_expression(p_pattern->bind);
		case P::PatternNode::PT_ARRAY: {
			std::string text = "[";
			for (int i = 0; i < p_pattern->array.size(); i++) {
				text += (i ? ", " : "") + print_pattern(p_pattern->array[i]);
			}
			return text + "]";
		}
		case P::PatternNode::PT_DICTIONARY: {
			std::string text = "{";
			for (int i = 0; i < p_pattern->dictionary.size(); i++) {
				const P::PatternNode::Pair &pair = p_pattern->dictionary[i];
				text += i ? ", " : "";
				// An entry without a key prints only its value pattern, which is how ".." appears
				// inside a dictionary. An entry with a key but no value pattern tests the key
				// alone and prints without a colon. Together they give "{'k': _, 'j', ..}".
				if (pair.key == nullptr) {
					text += print_pattern(pair.value_pattern);
				} else {
					text += print_expression(pair.key);
					if (pair.value_pattern) {
						text += ": " + print_pattern(pair.value_pattern);
					}
				}
			}
			return text + "}";
		}
		case P::PatternNode::PT_REST:
			return "..";
		case P::PatternNode::PT_WILDCARD:
			return "_";
	}
	// Reached only for a value that matches none of the cases. With no default in the switch, the
	// compiler can warn when a new pattern type is not handled.
	return "?";
}

inline std::string print_statement(const QZScriptParser::Node *p_node) {
	using P = QZScriptParser;
	if (p_node == nullptr) {
		return "<none>";
	}
	// Expressions must be taken out first: the switch below covers statement kinds only, so an
	// expression statement would otherwise end in the "<kind N>" fallback.
	if (p_node->is_expression()) {
		return print_expression(static_cast<const P::ExpressionNode *>(p_node));
	}
	switch (p_node->type) {
		case P::Node::PASS:
			return "pass";
		case P::Node::BREAK:
			return "break";
		case P::Node::CONTINUE:
			return "continue";
		case P::Node::BREAKPOINT:
			return "breakpoint";
		case P::Node::RETURN: {
			const P::ReturnNode *node = static_cast<const P::ReturnNode *>(p_node);
			return node->return_value ? "return " + print_expression(node->return_value) : "return";
		}
		case P::Node::ASSERT: {
			const P::AssertNode *node = static_cast<const P::AssertNode *>(p_node);
			return "assert(" + print_expression(node->condition) + (node->message ? ", " + print_expression(node->message) : "") + ")";
		}
		case P::Node::IF: {
			const P::IfNode *node = static_cast<const P::IfNode *>(p_node);
			// Both blocks print as suites, so an if statement nested in the false block shows up
			// as "else {if b {pass}}" and the nesting stays visible.
			std::string text = "if " + print_expression(node->condition) + " " + print_suite(node->true_block);
			if (node->false_block) {
				text += " else " + print_suite(node->false_block);
			}
			return text;
		}
		case P::Node::FOR: {
			const P::ForNode *node = static_cast<const P::ForNode *>(p_node);
			std::string text = "for " + print_expression(node->variable);
			if (node->datatype_specifier) {
				text += ": " + print_type(node->datatype_specifier);
			}
			return text + " in " + print_expression(node->list) + " " + print_suite(node->loop);
		}
		case P::Node::MATCH: {
			const P::MatchNode *node = static_cast<const P::MatchNode *>(p_node);
			// Branches are separated by "; " and the patterns of one branch by ", ". Two branches,
			// the second flagged as having a wildcard, print as "match x {1, 2 {pass}; _ *
			// {break}}".
			std::string text = "match " + print_expression(node->test) + " {";
			for (int i = 0; i < node->branches.size(); i++) {
				const P::MatchBranchNode *branch = node->branches[i];
				text += i ? "; " : "";
				for (int j = 0; j < branch->patterns.size(); j++) {
					text += (j ? ", " : "") + print_pattern(branch->patterns[j]);
				}
				if (branch->guard_body) {
					text += " when " + (branch->guard_body->statements.is_empty() ? std::string("<none>") : print_statement(branch->guard_body->statements[0]));
				}
				// The star comes from the branch's flag and not from its patterns, so a test can
				// check both separately. The std::string wrapper is needed because two C strings
				// cannot be added.
				text += std::string(branch->has_wildcard ? " *" : "") + " " + print_suite(branch->block);
			}
			return text + "}";
		}
		case P::Node::WHILE: {
			const P::WhileNode *node = static_cast<const P::WhileNode *>(p_node);
			return "while " + print_expression(node->condition) + " " + print_suite(node->loop);
		}
		case P::Node::VARIABLE:
		case P::Node::CONSTANT: {
			// Variables and constants share this base node, which holds the name, type and
			// initializer. The cast to VariableNode further down must stay behind the kind check,
			// as a constant is not one.
			const P::AssignableNode *node = static_cast<const P::AssignableNode *>(p_node);
			std::string text = (p_node->type == P::Node::VARIABLE ? "var " : "const ") + print_expression(node->identifier);
			if (node->datatype_specifier) {
				text += ": " + print_type(node->datatype_specifier);
			}
			if (node->initializer) {
				// An inferred type is visible only here, as ":=" in place of "=". Without an
				// initializer neither sign is printed.
				text += (node->infer_datatype ? " := " : " = ") + print_expression(node->initializer);
			}
			if (p_node->type == P::Node::VARIABLE) {
				const P::VariableNode *variable = static_cast<const P::VariableNode *>(p_node);
				// The word is put in front of the text built so far, before the accessors are
				// appended: "static var x = 1".
				if (variable->is_static) {
					text = "static " + text;
				}
				if (variable->property_style == P::VariableNode::PROPERTY_SETGET) {
					text += " [get=" + (variable->getter_pointer ? print_expression(variable->getter_pointer) : std::string("<none>"));
					text += ", set=" + (variable->setter_pointer ? print_expression(variable->setter_pointer) : std::string("<none>")) + "]";
				} else if (variable->property_style == P::VariableNode::PROPERTY_INLINE) {
					text += " [get=" + print_function(variable->getter) + ", set=" + print_function(variable->setter) + "]";
				}
			}
			return text;
		}
		default:
			return "<kind " + std::to_string(int(p_node->type)) + ">";
	}
}

inline std::string print_suite(const QZScriptParser::SuiteNode *p_suite) {
	if (p_suite == nullptr) {
		return "<none>";
	}
	std::string text = "{";
	for (int i = 0; i < p_suite->statements.size(); i++) {
		text += (i ? "; " : "") + print_statement(p_suite->statements[i]);
	}
	return text + "}";
}

// The parameter is read without a null test, so callers pass list elements or a rest parameter
// they have already tested. The results look like "a", "b: int = 1" or "c := 2".
inline std::string print_parameter(const QZScriptParser::ParameterNode *p_parameter) {
	std::string text = print_expression(p_parameter->identifier);
	if (p_parameter->datatype_specifier) {
		text += ": " + print_type(p_parameter->datatype_specifier);
	}
	if (p_parameter->initializer) {
		text += (p_parameter->infer_datatype ? " := " : " = ") + print_expression(p_parameter->initializer);
	}
	return text;
}

// Also used for lambdas and inline accessors. Without an identifier the parentheses follow the
// keyword directly, as in "func(x) {pass}".
inline std::string print_function(const QZScriptParser::FunctionNode *p_function) {
	if (p_function == nullptr) {
		return "<none>";
	}
	std::string text = p_function->is_static ? "static func" : "func";
	if (p_function->identifier) {
		text += " " + print_expression(p_function->identifier);
	}
	text += "(";
	for (int i = 0; i < p_function->parameters.size(); i++) {
		text += (i ? ", " : "") + print_parameter(p_function->parameters[i]);
	}
	if (p_function->rest_parameter) {
		// The rest parameter is stored apart from the list, so the comma depends on whether the
		// list printed anything: "(...rest)" alone, "(a, ...rest)" after another parameter.
		text += std::string(p_function->parameters.is_empty() ? "" : ", ") + "..." + print_parameter(p_function->rest_parameter);
	}
	text += ")";
	// A function without a return type has no arrow, which keeps it distinct from one declared "->
	// void", whose type node exists but has an empty chain.
	if (p_function->return_type) {
		text += " -> " + print_type(p_function->return_type);
	}
	return text + " " + print_suite(p_function->body);
}

// Needed because an inner class is itself a member: print_member calls print_class, which calls
// print_member again for the inner members.
inline std::string print_class(const QZScriptParser::ClassNode *p_class);

// One class member: variables and constants as statements, functions, signals, enums (with
// their keys and values), inner classes, unnamed enum keys and groups.
inline std::string print_member(const QZScriptParser::ClassNode::Member &p_member) {
	using P = QZScriptParser;
	switch (p_member.type) {
		case P::ClassNode::Member::CLASS:
			return print_class(static_cast<const P::ClassNode *>(p_member.node));
		case P::ClassNode::Member::FUNCTION:
			return print_function(static_cast<const P::FunctionNode *>(p_member.node));
		case P::ClassNode::Member::SIGNAL: {
			const P::SignalNode *signal = static_cast<const P::SignalNode *>(p_member.node);
			// The parentheses are printed even when there are no parameters, so a bare signal
			// reads "signal s()".
			std::string text = "signal " + print_expression(signal->identifier) + "(";
			for (int i = 0; i < signal->parameters.size(); i++) {
				text += (i ? ", " : "") + print_parameter(signal->parameters[i]);
			}
			return text + ")";
		}
		case P::ClassNode::Member::ENUM: {
			const P::EnumNode *node = static_cast<const P::EnumNode *>(p_member.node);
			std::string text = "enum " + print_expression(node->identifier) + " {";
			for (int i = 0; i < node->values.size(); i++) {
				const P::EnumNode::Value &value = node->values[i];
				// Only values written out in the source are shown, not the numbers implied for the
				// others: "enum E {A, B = 5}".
				text += (i ? ", " : "") + print_expression(value.identifier);
				if (value.custom_value) {
					text += " = " + print_expression(value.custom_value);
				}
			}
			return text + "}";
		}
		case P::ClassNode::Member::ENUM_VALUE: {
			// The key of an unnamed enum is stored in the member itself, not behind its node
			// pointer. The number after "#" is its index within the enum, not its value:
			// "enum_value B#1 = 5".
			const P::EnumNode::Value &value = p_member.enum_value;
			std::string text = "enum_value " + print_expression(value.identifier) + "#" + std::to_string(value.index);
			if (value.custom_value) {
				text += " = " + print_expression(value.custom_value);
			}
			return text;
		}
		case P::ClassNode::Member::GROUP:
			// Only the annotation's name is printed; its arguments are left out.
			return "group " + utf8(String(static_cast<const P::AnnotationNode *>(p_member.node)->name));
		default:
			return print_statement(p_member.node);
	}
}

// "class Name extends path.A.B {member; member}"; the head class prints as "class".
inline std::string print_class(const QZScriptParser::ClassNode *p_class) {
	if (p_class == nullptr) {
		return "<none>";
	}
	std::string text = "class";
	if (p_class->identifier) {
		text += " " + print_expression(p_class->identifier);
	}
	if (p_class->extends_used) {
		text += " extends ";
		std::string chain;
		if (!p_class->extends_path.is_empty()) {
			chain = "\"" + utf8(p_class->extends_path) + "\"";
		}
		// The separator depends on whether the chain already has text, not on the loop index,
		// because a quoted path may come first. A path "base" followed by A and B gives "base" in
		// quotes and then ".A.B"; without a path the result is "A.B".
		for (int i = 0; i < p_class->extends.size(); i++) {
			chain += (chain.empty() ? "" : ".") + print_expression(p_class->extends[i]);
		}
		text += chain;
	}
	text += " {";
	for (int i = 0; i < p_class->members.size(); i++) {
		text += (i ? "; " : "") + print_member(p_class->members[i]);
	}
	return text + "}";
}

// ---- Typed trees, after analysis

inline const char *type_source_name(QZScriptParser::DataType::TypeSource p_source) {
	// describe_type appends these words to each type it describes, so changing one alters every
	// typed line that the tests compare.
	switch (p_source) {
		case QZScriptParser::DataType::UNDETECTED:
			return "undetected";
		case QZScriptParser::DataType::INFERRED:
			return "weak";
		case QZScriptParser::DataType::DECLARED:
			return "hard";
		case QZScriptParser::DataType::DECLARED_INFERRED:
			return "hard-inferred";
	}
	return "?";
}

// "int hard", "Variant weak", "Array[int] hard-inferred"; "meta" marks a type named as a value.
inline std::string describe_type(const QZScriptParser::DataType &p_type) {
	std::string text = utf8(p_type.to_string()) + " " + type_source_name(p_type.type_source);
	if (p_type.is_meta_type) {
		text += " meta";
	}
	return text;
}

// One line per expression and declaration of the tree (the parser's node chain, newest first),
// in source order: "line:column text : type source", then " = value" for a folded constant.
inline std::string print_typed_nodes(const QZScriptParser::Node *p_newest) {
	using P = QZScriptParser;
	// The text is collected together with its sort key, because the chain's order is not the order
	// wanted in the output.
	struct Line {
		int line;
		int column;
		int order;
		std::string text;
	};
	std::vector<Line> lines;
	int order = 0;
	// The counter falls as the walk goes back in time: a chain of C, B, A gets 0, -1, -2, so
	// sorting upwards restores creation order A, B, C. It is stepped in the loop header, so
	// skipped nodes leave gaps, which do no harm.
	for (const P::Node *node = p_newest; node; node = node->next, order--) {
		std::string text;
		if (node->is_expression()) {
			const P::ExpressionNode *expression = static_cast<const P::ExpressionNode *>(node);
			// Expressions that the analyzer has not reduced are left out, as they have no analysed
			// type to show.
			if (!expression->reduced) {
				continue;
			}
			text = print_expression(expression) + " : " + describe_type(node->get_datatype());
			if (expression->is_constant) {
				const Variant &value = expression->reduced_value;
				text += " = " + (value.get_type() == Variant::STRING ? "'" + utf8(String(value)) + "'" : utf8(value.stringify()));
			}
		} else if (node->type == P::Node::VARIABLE || node->type == P::Node::CONSTANT || node->type == P::Node::PARAMETER) {
			const P::AssignableNode *assignable = static_cast<const P::AssignableNode *>(node);
			static const char *const words[] = { "var ", "const ", "param " };
			// The index picks from the words above; a node that is neither variable nor constant
			// can only be a parameter here.
			const int word = node->type == P::Node::VARIABLE ? 0 : node->type == P::Node::CONSTANT ? 1 : 2;
			text = words[word] + utf8(String(assignable->identifier->name)) + " : " + describe_type(node->get_datatype());
			if (assignable->use_conversion_assign) {
				text += " converting";
			}
		} else if (node->type == P::Node::FUNCTION) {
			const P::FunctionNode *function = static_cast<const P::FunctionNode *>(node);
			text = "func " + (function->identifier ? utf8(String(function->identifier->name)) : std::string("<lambda>")) + " : " + describe_type(node->get_datatype());
		} else {
			continue;
		}
		lines.push_back({ node->start_line, node->start_column, order, text });
	}
	// Sorts by line, then column, then creation order for nodes that start at the same place. No
	// two entries share an order value, so the result is fully determined.
	std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
		if (a.line != b.line) {
			return a.line < b.line;
		}
		if (a.column != b.column) {
			return a.column < b.column;
		}
		return a.order < b.order;
	});
	std::string result;
	for (const Line &line : lines) {
		// Each entry ends with a newline, the last one included, for example "3:5 a : int hard". A
		// tree with nothing to report gives an empty string.
		result += std::to_string(line.line) + ":" + std::to_string(line.column) + " " + line.text + "\n";
	}
	return result;
}

} // namespace qzscript_test
