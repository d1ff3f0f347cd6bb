// Prints QZScript syntax trees as text for the tests: expressions fully parenthesised, in the
// form the precedence oracle (tools/make_qzscript_precedence_oracle.py) prints Python's trees.
#pragma once

#include "modules/qzscript/qzscript_parser.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"

#include <string>

namespace qzscript_test {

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
			static const char *const texts[] = { "+", "-", "*", "/", "%", "**", "<<", ">>", "&", "|", "^", "and", "or", "in", "==", "!=", "<", "<=", ">", ">=" };
			const P::BinaryOpNode *op = static_cast<const P::BinaryOpNode *>(p_node);
			return "(" + print_expression(op->left_operand) + " " + texts[op->operation] + " " + print_expression(op->right_operand) + ")";
		}
		case P::Node::UNARY_OPERATOR: {
			static const char *const texts[] = { "+", "-", "~", "not" };
			const P::UnaryOpNode *op = static_cast<const P::UnaryOpNode *>(p_node);
			return std::string("(") + texts[op->operation] + " " + print_expression(op->operand) + ")";
		}
		case P::Node::TERNARY_OPERATOR: {
			const P::TernaryOpNode *op = static_cast<const P::TernaryOpNode *>(p_node);
			return "(" + print_expression(op->true_expr) + " if " + print_expression(op->condition) + " else " + print_expression(op->false_expr) + ")";
		}
		case P::Node::ASSIGNMENT: {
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
			return (get_node->use_dollar ? "$" : "") + utf8(get_node->full_path);
		}
		case P::Node::PRELOAD:
			return "preload(" + print_expression(static_cast<const P::PreloadNode *>(p_node)->path) + ")";
		default:
			return "<kind " + std::to_string(int(p_node->type)) + ">";
	}
}

} // namespace qzscript_test
