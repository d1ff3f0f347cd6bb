// The analyzer's expression rules: the entry point that reduces each expression once, operators
// with their folding and operation types, conditionals, type tests, casts, literals, preload,
// lambdas, assignments with the adaptation of literals and constants to the expected type, and
// what bare names and attribute or index accesses refer to.
#include "modules/qzscript/qzscript_analyzer.h"

#include "core/config/project_settings.h"
#include "core/core_constants.h"
#include "core/errors/error_macros.h"
#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_utility_callable.h"
#include "modules/qzscript/qzscript_utility_functions.h"

namespace {

using DataType = QZScriptParser::DataType;
using P = QZScriptParser;

// Keys of a dictionary literal: a String and a StringName of the same text are the same key.
struct LiteralKeyHasher {
	// HashMap needs equal keys to hash alike. A StringName is hashed through its String text
	// because LiteralKeyComparator calls "a" and &"a" equal; hashing the StringName directly could
	// place the two in different buckets, and the duplicate would go unnoticed.
	static uint32_t hash(const Variant &p_key) {
		if (p_key.get_type() == Variant::STRING_NAME) {
			return String(p_key).hash();
		}
		return p_key.hash();
	}
};
struct LiteralKeyComparator {
	// Two text values are compared as Strings whichever of the two text types each has; other
	// pairs go to Variant's hash_compare. So "a" matches &"a", while the key 1 does not match the
	// key "1". This must stay in step with LiteralKeyHasher: whatever compares equal here must
	// hash equal there.
	static bool compare(const Variant &p_a, const Variant &p_b) {
		const bool a_text = p_a.get_type() == Variant::STRING || p_a.get_type() == Variant::STRING_NAME;
		const bool b_text = p_b.get_type() == Variant::STRING || p_b.get_type() == Variant::STRING_NAME;
		if (a_text && b_text) {
			return String(p_a) == String(p_b);
		}
		return p_a.hash_compare(p_b);
	}
};

// Accepts null. An enum without an identifier has no name to show, so the placeholder takes its
// place.
String enum_display_name(const P::EnumNode *p_enum) {
	return p_enum && p_enum->identifier ? String(p_enum->identifier->name) : String("<anonymous enum>");
}

} // namespace

// ---- Entry point

void QZScriptAnalyzer::reduce_expression(ExpressionNode *p_node, bool p_is_root) {
	// The flag is set before the dispatch, so a node met again, even while its own reduction is
	// still running, returns at once. Callers may therefore reduce a node without asking whether
	// somebody did so before, and errors for it are not pushed twice. It also means that a later
	// call with another p_is_root has no effect.
	if (p_node == nullptr || p_node->reduced) {
		return;
	}
	p_node->reduced = true;
	switch (p_node->type) {
		case Node::ARRAY:
			reduce_array_node(static_cast<P::ArrayNode *>(p_node));
			break;
		case Node::ASSIGNMENT:
			reduce_assignment_node(static_cast<P::AssignmentNode *>(p_node));
			break;
		case Node::AWAIT:
			reduce_await_node(static_cast<P::AwaitNode *>(p_node));
			break;
		case Node::BINARY_OPERATOR:
			reduce_binary_op(static_cast<P::BinaryOpNode *>(p_node));
			break;
		case Node::CALL:
			// The second argument says whether the call is being awaited. It is false on this
			// path; reduce_await_node calls reduce_call_node itself in order to pass true.
			reduce_call_node(static_cast<P::CallNode *>(p_node), false, p_is_root);
			break;
		case Node::CAST:
			reduce_cast_node(static_cast<P::CastNode *>(p_node));
			break;
		case Node::DICTIONARY:
			reduce_dictionary_node(static_cast<P::DictionaryNode *>(p_node));
			break;
		case Node::GET_NODE:
			reduce_get_node_shorthand(static_cast<P::GetNodeNode *>(p_node));
			break;
		case Node::IDENTIFIER:
			reduce_identifier_node(static_cast<IdentifierNode *>(p_node));
			break;
		case Node::LAMBDA:
			reduce_lambda_node(static_cast<P::LambdaNode *>(p_node));
			break;
		case Node::LITERAL:
			reduce_literal_node(static_cast<P::LiteralNode *>(p_node));
			break;
		case Node::PRELOAD:
			reduce_preload_node(static_cast<P::PreloadNode *>(p_node));
			break;
		case Node::SELF:
			reduce_self_node(static_cast<P::SelfNode *>(p_node));
			break;
		case Node::SUBSCRIPT:
			reduce_subscript_node(static_cast<P::SubscriptNode *>(p_node));
			break;
		case Node::TERNARY_OPERATOR:
			reduce_ternary_op(static_cast<P::TernaryOpNode *>(p_node), p_is_root);
			break;
		case Node::TYPE_TEST:
			reduce_type_test_node(static_cast<P::TypeTestNode *>(p_node));
			break;
		case Node::UNARY_OPERATOR:
			reduce_unary_op(static_cast<P::UnaryOpNode *>(p_node));
			break;
		default:
			ERROR_MSG("Reaching unreachable case");
			return;
	}
	// Several reducers return early without setting a type, for example on a missing operand or
	// attribute. Turning UNRESOLVED into Variant here lets callers read the datatype of a reduced
	// node without handling that state. Code that skips reduce_expression and calls a reducer
	// directly has to repeat this step, as the await and subscript reducers do.
	if (p_node->get_datatype().kind == DataType::UNRESOLVED) {
		p_node->set_datatype(make_variant_type());
	}
}

// Walks from the innermost lambda outwards through parent_lambda. The outer lambdas need self as
// well, since an inner lambda is created while its parent runs and can take self from nowhere
// else. Outside of a lambda current_lambda is null and nothing happens.
void QZScriptAnalyzer::mark_lambda_use_self() {
	for (P::LambdaNode *lambda = current_lambda; lambda; lambda = lambda->parent_lambda) {
		lambda->use_self = true;
	}
}

// ---- Literals, self, lambdas, await

void QZScriptAnalyzer::reduce_literal_node(P::LiteralNode *p_literal) {
	// The value is copied to reduced_value and the node marked constant because those two fields
	// are what the operator, cast, index and assignment rules look at when they fold or convert.
	p_literal->reduced_value = p_literal->value;
	p_literal->is_constant = true;
	p_literal->set_datatype(type_from_variant(p_literal->value, p_literal));
}

// Elements are reduced, but the literal gets a plain Array type without an element type. An
// expected element type comes later, from a cast or an assignment, through
// update_array_literal_element_type. The constant flag is put on the type here, not on the node,
// so the literal itself does not count as a foldable constant.
void QZScriptAnalyzer::reduce_array_node(P::ArrayNode *p_array) {
	for (ExpressionNode *element : p_array->elements) {
		reduce_expression(element);
	}
	DataType type = make_builtin_type(Variant::ARRAY, DataType::DECLARED);
	type.is_constant = true;
	p_array->set_datatype(type);
}

void QZScriptAnalyzer::reduce_await_node(P::AwaitNode *p_await) {
	if (p_await->to_await == nullptr) {
		p_await->set_datatype(make_variant_type());
		return;
	}
	// An awaited call goes straight to reduce_call_node so that it learns it is being awaited.
	// Since this bypasses reduce_expression, the reduced flag and the fallback from UNRESOLVED to
	// Variant are handled by hand.
	if (p_await->to_await->type == Node::CALL) {
		if (!p_await->to_await->reduced) {
			p_await->to_await->reduced = true;
			reduce_call_node(static_cast<P::CallNode *>(p_await->to_await), true, false);
			if (p_await->to_await->get_datatype().kind == DataType::UNRESOLVED) {
				p_await->to_await->set_datatype(make_variant_type());
			}
		}
	} else {
		reduce_expression(p_await->to_await);
	}
	DataType type = p_await->to_await->get_datatype();
	// What a signal delivers when it fires is not known from its type, so awaiting one yields
	// Variant. For other operands await passes the value through: the type is kept, and a constant
	// operand makes the await constant with the same value.
	if (is_hard(type) && type.kind == DataType::BUILTIN && type.builtin_type == Variant::SIGNAL) {
		type = make_variant_type();
	} else if (p_await->to_await->is_constant) {
		p_await->is_constant = true;
		p_await->reduced_value = p_await->to_await->reduced_value;
	}
	// The awaited result is a plain value. Leaving the flag set would make the await expression
	// itself look like a coroutine that still has to be awaited.
	type.is_coroutine = false;
	p_await->set_datatype(type);
}

void QZScriptAnalyzer::reduce_lambda_node(P::LambdaNode *p_lambda) {
	p_lambda->set_datatype(make_builtin_type(Variant::CALLABLE, DataType::DECLARED_INFERRED));
	if (p_lambda->function == nullptr) {
		return;
	}
	// The signature, including what its default values refer to, must be resolved with this lambda
	// as the current one, or captures and uses of self would be booked on the enclosing lambda.
	// The old value is put back afterwards so that nested lambdas unwind correctly.
	P::LambdaNode *previous = current_lambda;
	current_lambda = p_lambda;
	resolve_function_signature(p_lambda->function, p_lambda, true);
	current_lambda = previous;
	// This function does not walk the body; it queues the lambda in pending_lambdas. The early
	// return above keeps a lambda without a function out of that queue.
	pending_lambdas.push_back(p_lambda);
}

void QZScriptAnalyzer::reduce_self_node(P::SelfNode *p_self) {
	p_self->is_constant = false;
	// The class node carries a metatype, meaning the class itself; type_from_metatype turns it
	// into the type of an instance. Without a current class no type is set here, and
	// reduce_expression falls back to Variant.
	if (parser->current_class) {
		p_self->set_datatype(type_from_metatype(parser->current_class->get_datatype()));
	}
	mark_lambda_use_self();
}

// ---- Operators

QZScriptAnalyzer::DataType QZScriptAnalyzer::get_operation_type(Variant::Operator p_operation, const DataType &p_a, bool &r_valid, const Node *p_source) {
	// A unary operator is looked up as a binary one whose right side is NIL, which is how Variant
	// registers unary operators. This overload builds that NIL operand and leaves the rest,
	// including the setting of r_valid, to the two-operand version.
	DataType nil;
	nil.builtin_type = Variant::NIL;
	nil.type_source = DataType::DECLARED_INFERRED;
	return get_operation_type(p_operation, p_a, nil, r_valid, p_source);
}

QZScriptAnalyzer::DataType QZScriptAnalyzer::get_operation_type(Variant::Operator p_operation, const DataType &p_a, const DataType &p_b, bool &r_valid, const Node *p_source) {
	(void)p_source;
	// The logical operators work on the truth value of their operands, so no pair of types is
	// refused and the result is bool.
	if (p_operation == Variant::OP_AND || p_operation == Variant::OP_OR) {
		r_valid = true;
		return make_builtin_type(Variant::BOOL, DataType::DECLARED_INFERRED);
	}
	// Enums have no operators of their own. An enum value takes part as INT and the enum type
	// itself as DICTIONARY, so adding 1 to an enum value is looked up as INT + INT and gives INT,
	// not the enum.
	const auto operand = [](const DataType &p_type) {
		if (p_type.kind == DataType::ENUM) {
			return p_type.is_meta_type ? Variant::DICTIONARY : Variant::INT;
		}
		return p_type.builtin_type;
	};
	const Variant::Type a_type = operand(p_a);
	const Variant::Type b_type = operand(p_b);
	// Firm operand types give a firm result; if either side was merely inferred, the result is
	// marked INFERRED too. The same flag decides further down whether an unsupported pair counts
	// as an error.
	const bool hard_operation = is_hard(p_a) && is_hard(p_b);
	const DataType::TypeSource source = hard_operation ? DataType::DECLARED_INFERRED : DataType::INFERRED;
	// Adding two arrays with the same element type keeps that element type. This has to come
	// before the general lookup, which knows only the builtin types and would return a plain
	// Array.
	if (p_operation == Variant::OP_ADD && a_type == Variant::ARRAY && b_type == Variant::ARRAY && has_element_type(p_a, 0) && has_element_type(p_b, 0) && types_equal(p_a.container_element_types[0], p_b.container_element_types[0])) {
		r_valid = true;
		DataType result = p_a;
		result.type_source = source;
		return result;
	}
	// A non-null evaluator means that Variant supports this pair of types. For INT + FLOAT it
	// exists and the return type is FLOAT.
	if (Variant::get_validated_operator_evaluator(p_operation, a_type, b_type) != nullptr) {
		r_valid = true;
		return make_builtin_type(Variant::get_operator_return_type(p_operation, a_type, b_type), source);
	}
	// An unsupported pair is invalid only when both types are firm. With an inferred type the
	// guess may be wrong, so the operation is let through as Variant and the decision is left to
	// run time.
	r_valid = !hard_operation;
	return make_variant_type();
}

void QZScriptAnalyzer::reduce_binary_op(P::BinaryOpNode *p_op) {
	reduce_expression(p_op->left_operand);
	reduce_expression(p_op->right_operand);
	const DataType left = p_op->left_operand ? p_op->left_operand->get_datatype() : DataType();
	const DataType right = p_op->right_operand ? p_op->right_operand->get_datatype() : DataType();
	// A missing operand was given a default DataType above, which counts as not set, so this
	// return also covers null operands. The code below relies on that when it dereferences both.
	if (!is_set(left) || !is_set(right)) {
		return;
	}
	// Two constants are folded on the spot: 2 + 3 becomes the constant 5 of type INT. Values of
	// shared types such as arrays, dictionaries and objects are kept out, because a folded result
	// would be one single container handed to every evaluation, where the running operator builds
	// a new one.
	if (p_op->left_operand->is_constant && p_op->right_operand->is_constant && !Variant::is_type_shared(p_op->left_operand->reduced_value.get_type()) && !Variant::is_type_shared(p_op->right_operand->reduced_value.get_type())) {
		p_op->is_constant = true;
		if (p_op->variant_op >= Variant::OP_MAX) {
			ERROR_MSG("Parser bug: unknown binary operation.");
		} else {
			bool valid = false;
			Variant::evaluate(p_op->variant_op, p_op->left_operand->reduced_value, p_op->right_operand->reduced_value, p_op->reduced_value, valid);
			if (!valid) {
				// On failure some operators leave a message in the result as a String, as integer
				// division by zero does; it is then used as the error text. Otherwise the message
				// is built from the two operand types.
				if (p_op->reduced_value.get_type() == Variant::STRING) {
					push_error(vformat("%s in operator %s.", p_op->reduced_value, Variant::get_operator_name(p_op->variant_op)), p_op);
				} else {
					push_error(vformat("Invalid operands to operator %s, %s and %s.", Variant::get_operator_name(p_op->variant_op), Variant::get_type_name(p_op->left_operand->reduced_value.get_type()), Variant::get_type_name(p_op->right_operand->reduced_value.get_type())), p_op);
				}
			}
		}
		p_op->set_datatype(type_from_variant(p_op->reduced_value, p_op));
		return;
	}
	DataType result;
	const bool left_null = left.kind == DataType::BUILTIN && left.builtin_type == Variant::NIL;
	const bool right_null = right.kind == DataType::BUILTIN && right.builtin_type == Variant::NIL;
	// Comparing with null is allowed for every type, and the result is known to be bool. The test
	// stands before the Variant case so that comparing a Variant with null still gives a firm
	// bool, and before the operator lookup, which need not know the pair.
	if ((p_op->variant_op == Variant::OP_EQUAL || p_op->variant_op == Variant::OP_NOT_EQUAL) && (left_null || right_null)) {
		result = make_builtin_type(Variant::BOOL, DataType::DECLARED);
	} else if (p_op->variant_op == Variant::OP_MODULE && left.builtin_type == Variant::STRING) {
		result = make_builtin_type(Variant::STRING, left.type_source);
	} else if (is_variant(left) || is_variant(right)) {
		result = make_variant_type();
	} else if (p_op->variant_op >= Variant::OP_MAX) {
		ERROR_MSG("Parser bug: unknown binary operation.");
	} else {
		bool valid = false;
		result = get_operation_type(p_op->variant_op, left, right, valid, p_op);
		if (!valid) {
			push_error(vformat(R"~(Invalid operands "%s" and "%s" for "%s" operator.)~", left.to_string(), right.to_string(), Variant::get_operator_name(p_op->variant_op)), p_op);
		}
	}
	p_op->set_datatype(result);
}

void QZScriptAnalyzer::reduce_unary_op(P::UnaryOpNode *p_op) {
	reduce_expression(p_op->operand);
	if (p_op->operand == nullptr) {
		p_op->set_datatype(make_variant_type());
		return;
	}
	DataType result;
	if (p_op->operand->is_constant) {
		p_op->is_constant = true;
		bool valid = false;
		p_op->reduced_value = Variant();
		// An operator outside Variant's range leaves valid false and the value null. Failure is
		// not reported at this point: for an operand that is not a Variant, the type check below
		// pushes the error. A constant 5 under negation stores -5.
		if (p_op->variant_op < Variant::OP_MAX) {
			Variant::evaluate(p_op->variant_op, p_op->operand->reduced_value, Variant(), p_op->reduced_value, valid);
		}
		if (!valid) {
			p_op->reduced_value = Variant();
		}
		result = type_from_variant(p_op->reduced_value, p_op);
	}
	const DataType operand = p_op->operand->get_datatype();
	if (is_variant(operand)) {
		result.kind = DataType::VARIANT;
	} else {
		bool valid = false;
		result = get_operation_type(p_op->variant_op, operand, valid, p_op);
		if (!valid) {
			push_error(vformat(R"~(Invalid operand of type "%s" for unary operator "%s".)~", operand.to_string(), Variant::get_operator_name(p_op->variant_op)), p_op);
		}
	}
	p_op->set_datatype(result);
}

// p_is_root is handed to both branches, since either one may become the value of the whole
// expression, but not to the condition, whose value is used.
void QZScriptAnalyzer::reduce_ternary_op(P::TernaryOpNode *p_op, bool p_is_root) {
	reduce_expression(p_op->condition);
	reduce_expression(p_op->true_expr, p_is_root);
	reduce_expression(p_op->false_expr, p_is_root);
	// Folding needs the branch that is not taken to be constant too. With a true condition and the
	// branches 1 and 2, the node becomes the constant 1. The condition is judged by its truth
	// value, so it need not be a bool.
	if (p_op->condition && p_op->true_expr && p_op->false_expr && p_op->condition->is_constant && p_op->true_expr->is_constant && p_op->false_expr->is_constant) {
		p_op->is_constant = true;
		p_op->reduced_value = p_op->condition->reduced_value.booleanize() ? p_op->true_expr->reduced_value : p_op->false_expr->reduced_value;
	}
	const DataType true_type = p_op->true_expr ? p_op->true_expr->get_datatype() : make_variant_type();
	const DataType false_type = p_op->false_expr ? p_op->false_expr->get_datatype() : make_variant_type();
	DataType result;
	if (is_variant(true_type) || is_variant(false_type)) {
		result = make_variant_type();
	} else if (check_type_compatibility(true_type, false_type)) {
		result = true_type;
	} else if (check_type_compatibility(false_type, true_type)) {
		result = false_type;
	} else {
		result = make_variant_type();
	}
	// This overrides the source copied from the chosen branch: the result is firm only if both
	// branches are, even when the type came from the firm one.
	result.type_source = is_hard(true_type) && is_hard(false_type) ? DataType::DECLARED_INFERRED : DataType::INFERRED;
	p_op->set_datatype(result);
}

// ---- Type tests and casts

void QZScriptAnalyzer::reduce_type_test_node(P::TypeTestNode *p_test) {
	// Set first so that the early returns below still leave a test typed as bool.
	p_test->set_datatype(make_builtin_type(Variant::BOOL, DataType::DECLARED));
	if (p_test->operand == nullptr || p_test->test_type == nullptr) {
		return;
	}
	reduce_expression(p_test->operand);
	const DataType operand = p_test->operand->get_datatype();
	const DataType test = type_from_metatype(resolve_type_specifier(p_test->test_type));
	p_test->test_datatype = test;
	if (!is_set(operand) || !is_set(test)) {
		return;
	}
	// True when the test asks for a container with an element type and the value is the same
	// container without one. An untyped array is not an Array[int], even if its elements happen to
	// be integers, so such a test cannot succeed. Only the first element type is looked at, which
	// for dictionaries is the key.
	const auto untyped_container = [](const DataType &p_test_type, const DataType &p_value_type) {
		if (p_test_type.builtin_type == Variant::ARRAY && p_value_type.builtin_type == Variant::ARRAY) {
			return has_element_type(p_test_type, 0) && !has_element_type(p_value_type, 0);
		}
		if (p_test_type.builtin_type == Variant::DICTIONARY && p_value_type.builtin_type == Variant::DICTIONARY) {
			return has_element_type(p_test_type, 0) && !has_element_type(p_value_type, 0);
		}
		return false;
	};
	const String message = vformat(R"~(Expression is of type "%s" so it can't be of type "%s".)~", operand.to_string(), test.to_string());
	// For a constant operand the answer is known now, so the test is folded, starting from false.
	// A mismatch visible in the static type is an error; one that shows only in the actual value
	// simply leaves the result false.
	if (p_test->operand->is_constant) {
		p_test->is_constant = true;
		p_test->reduced_value = false;
		if (untyped_container(test, operand) || !check_type_compatibility(test, operand)) {
			push_error(message, p_test->operand);
			return;
		}
		// The declared type of a constant may be wider than its value, for instance Variant, so
		// the test is repeated with the type of the value itself.
		const DataType value_type = type_from_variant(p_test->operand->reduced_value, p_test->operand);
		if (untyped_container(test, value_type)) {
			return;
		}
		if (is_set(value_type) && check_type_compatibility(test, value_type)) {
			// A null is not an instance of an object type, so the test is false for it although
			// the types are compatible.
			p_test->reduced_value = !(test.builtin_type == Variant::OBJECT && p_test->operand->reduced_value.is_null());
		}
		return;
	}
	// One direction is enough: a value typed as a base class may hold an instance of the tested
	// subclass. If neither direction fits, a firm operand makes the test impossible and is an
	// error, whereas an inferred operand type is taken to be wrong and its declaration is set back
	// to Variant.
	if (!check_type_compatibility(test, operand) && !check_type_compatibility(operand, test)) {
		if (is_hard(operand)) {
			push_error(message, p_test->operand);
		} else {
			downgrade_node_type_source(p_test->operand);
		}
	}
}

void QZScriptAnalyzer::reduce_cast_node(P::CastNode *p_cast) {
	reduce_expression(p_cast->operand);
	const DataType cast_type = type_from_metatype(resolve_type_specifier(p_cast->cast_type));
	if (!is_set(cast_type)) {
		return;
	}
	// The cast's own type is set before the operand is examined, so the expression keeps the
	// requested type even if an error follows.
	p_cast->set_datatype(cast_type);
	if (p_cast->operand == nullptr) {
		return;
	}
	if (p_cast->operand->is_constant) {
		// The constant is converted in place, and the last argument allows an integer to become an
		// enum value, which is refused outside casts. The cast folds only if the operand ended up
		// with exactly the target type, or if the target is Variant; after a failed conversion the
		// types still differ and the cast stays unfolded.
		update_const_expression_builtin_type(p_cast->operand, cast_type, "cast", true);
		if (is_variant(cast_type) || types_equal(p_cast->operand->get_datatype(), cast_type)) {
			p_cast->is_constant = true;
			p_cast->reduced_value = p_cast->operand->reduced_value;
		}
	}
	// A literal below a cast to a typed container takes on the element types of the cast, which
	// also converts its constant elements. This must happen before the operand's type is read for
	// the validity check further down.
	if (p_cast->operand->type == Node::ARRAY && has_element_type(cast_type, 0)) {
		update_array_literal_element_type(static_cast<P::ArrayNode *>(p_cast->operand), cast_type.container_element_types[0]);
	}
	if (p_cast->operand->type == Node::DICTIONARY && has_element_type(cast_type, 0)) {
		update_dictionary_literal_element_type(static_cast<P::DictionaryNode *>(p_cast->operand), cast_type.container_element_types[0], has_element_type(cast_type, 1) ? cast_type.container_element_types[1] : DataType::variant_element_type());
	}
	if (is_variant(cast_type)) {
		return;
	}
	const DataType operand = p_cast->operand->get_datatype();
	// Casts from Variant or from a merely inferred type cannot be judged here and pass without an
	// error; the checks below are for firm operand types.
	if (is_variant(operand) || !is_hard(operand)) {
		return;
	}
	// Integers and enums convert both ways. Two builtin types follow Variant::can_convert, and two
	// types that are not builtin need to be compatible in one direction, so casts both up and down
	// a class hierarchy pass. Other mixed pairs, such as a builtin value and a class, leave valid
	// false.
	bool valid = false;
	if (operand.builtin_type == Variant::INT && cast_type.kind == DataType::ENUM) {
		valid = true;
	} else if (operand.kind == DataType::ENUM && cast_type.builtin_type == Variant::INT) {
		valid = true;
	} else if (operand.kind == DataType::BUILTIN && cast_type.kind == DataType::BUILTIN) {
		valid = Variant::can_convert(operand.builtin_type, cast_type.builtin_type);
	} else if (operand.kind != DataType::BUILTIN && cast_type.kind != DataType::BUILTIN) {
		valid = check_type_compatibility(cast_type, operand) || check_type_compatibility(operand, cast_type);
	}
	if (!valid) {
		push_error(vformat(R"~(Invalid cast. Cannot convert from "%s" to "%s".)~", operand.to_string(), cast_type.to_string()), p_cast->cast_type);
	}
}

// ---- Dictionary literals, preload, node paths

void QZScriptAnalyzer::reduce_dictionary_node(P::DictionaryNode *p_dictionary) {
	// Maps each constant key to the value expression of the pair that used it first; the start
	// line of that expression is what the duplicate error quotes. The custom hasher and comparator
	// make "a" and &"a" collide.
	HashMap<Variant, ExpressionNode *, LiteralKeyHasher, LiteralKeyComparator> keys;
	for (const P::DictionaryNode::Pair &pair : p_dictionary->elements) {
		// Keys are reduced as expressions only in the colon style. In the other style a key is not
		// reduced here, yet it still takes part in the duplicate check if it is already marked
		// constant.
		if (p_dictionary->style == P::DictionaryNode::STYLE_COLON) {
			reduce_expression(pair.key);
		}
		reduce_expression(pair.value);
		if (pair.key && pair.key->is_constant) {
			if (ExpressionNode *const *first = keys.getptr(pair.key->reduced_value)) {
				push_error(vformat(R"~(Key "%s" was already used in this dictionary (at line %d).)~", pair.key->reduced_value, (*first)->start_line), pair.key);
			} else {
				keys.insert(pair.key->reduced_value, pair.value);
			}
		}
	}
	// As with array literals, element types are added later by
	// update_dictionary_literal_element_type, and the constant flag goes on the type while the
	// node's own flag is left alone.
	DataType type = make_builtin_type(Variant::DICTIONARY, DataType::DECLARED);
	type.is_constant = true;
	p_dictionary->set_datatype(type);
}

void QZScriptAnalyzer::reduce_preload_node(P::PreloadNode *p_preload) {
	if (p_preload->path == nullptr) {
		return;
	}
	reduce_expression(p_preload->path);
	// The resource is fetched during analysis, so the path has to be known now.
	if (!p_preload->path->is_constant) {
		push_error("Preloaded path must be a constant string.", p_preload->path);
		return;
	}
	// A StringName constant is refused as well; the test accepts exactly the String type.
	if (p_preload->path->reduced_value.get_type() != Variant::STRING) {
		push_error("Preloaded path must be a constant string.", p_preload->path);
	} else {
		p_preload->resolved_path = p_preload->path->reduced_value;
		if (p_preload->resolved_path.is_relative_path()) {
			p_preload->resolved_path = parser->script_path.get_base_dir().path_join(p_preload->resolved_path);
		}
		p_preload->resolved_path = p_preload->resolved_path.simplify_path();
		// The second lookup only picks the better message: either the file is there but no loader
		// recognizes it, or there is no such file.
		if (!ResourceLoader::exists(p_preload->resolved_path)) {
			if (FileAccess::exists(p_preload->resolved_path)) {
				push_error(vformat(R"~(Preload file "%s" has no resource loaders (unrecognized file extension).)~", p_preload->resolved_path), p_preload->path);
			} else {
				push_error(vformat(R"~(Preload file "%s" does not exist.)~", p_preload->resolved_path), p_preload->path);
			}
		} else {
			const String type = ResourceLoader::get_resource_type(p_preload->resolved_path);
			// Scripts of this language come as shallow scripts through the dependency lookup, not
			// through ResourceLoader::load, so the script object can be referred to without
			// loading and compiling it fully at this point. Other resources are loaded outright.
			if (type == "QZScript") {
				Error err = OK;
				p_preload->resource = get_depended_shallow_script(p_preload->resolved_path, err);
				if (err != OK) {
					push_error(vformat(R"~(Could not preload resource script "%s".)~", p_preload->resolved_path), p_preload->path);
				}
			} else {
				p_preload->resource = ResourceLoader::load(p_preload->resolved_path, type);
				if (p_preload->resource.is_null()) {
					push_error(vformat(R"~(Could not preload resource file "%s".)~", p_preload->resolved_path), p_preload->path);
				}
			}
		}
	}
	// The node becomes constant even when loading failed or the path was not a String. Its value
	// is then null, and the analysis goes on with the error already reported.
	p_preload->is_constant = true;
	p_preload->reduced_value = Variant(p_preload->resource.ptr());
	p_preload->set_datatype(type_from_variant(p_preload->reduced_value, p_preload));
	// If the resource is a script class, its external parser has to be at hand, because later
	// accesses through the preloaded constant resolve members on that class.
	ensure_cached_external_parser_for_class(p_preload->get_datatype().class_type, nullptr, "Trying to resolve preload", p_preload);
}

void QZScriptAnalyzer::reduce_get_node_shorthand(P::GetNodeNode *p_get_node) {
	const char32_t character = p_get_node->use_dollar ? U'$' : U'%';
	// The check uses the native class at the root of the current class's base type, so a script
	// extending another script qualifies when the native class underneath is a Node. Without a
	// current class the name is empty and the error is given.
	const StringName native = parser->current_class ? parser->current_class->base_type.native_type : StringName();
	if (!ClassDB::is_parent_class(native, "Node")) {
		push_error(vformat(R"~(Cannot use shorthand "get_node()" notation ("%c") on a class that isn't a node.)~", character), p_get_node);
		p_get_node->set_datatype(make_variant_type());
		return;
	}
	// The shorthand calls get_node() on self, which a static function does not have. For the same
	// reason the enclosing lambdas are marked below as using self.
	if (static_context) {
		push_error(vformat(R"~(Cannot use shorthand "get_node()" notation ("%c") in a static function.)~", character), p_get_node);
		p_get_node->set_datatype(make_variant_type());
		return;
	}
	mark_lambda_use_self();
	// The class of the node at that path is unknown during analysis, so the expression gets the
	// common base Node as a firm type.
	DataType type;
	type.kind = DataType::NATIVE;
	type.type_source = DataType::DECLARED;
	type.builtin_type = Variant::OBJECT;
	type.native_type = "Node";
	p_get_node->set_datatype(type);
}

// ---- Assignments and adaptation to an expected type

void QZScriptAnalyzer::reduce_assignment_node(P::AssignmentNode *p_assignment) {
	reduce_expression(p_assignment->assigned_value);
	reduce_expression(p_assignment->assignee);
	if (p_assignment->assigned_value == nullptr || p_assignment->assignee == nullptr) {
		return;
	}
	ExpressionNode *assignee = p_assignment->assignee;
	ExpressionNode *value = p_assignment->assigned_value;
	const DataType assignee_type = assignee->get_datatype();
	// Constness is read from the type, not from the node's flag. Pattern binds and autoload
	// singletons set it on their type in reduce_identifier_node, which makes this check refuse
	// assignments to them.
	if (assignee_type.is_constant) {
		push_error("Cannot assign a new value to a constant.", assignee);
		return;
	}
	bool static_through_class = false;
	// Writing into a constant is refused with one exception: when the base is a script or a class,
	// the constant merely names the class and the target is reached through it, as with a static
	// variable. Such targets skip the read-only checks below.
	if (assignee->type == Node::SUBSCRIPT && static_cast<P::SubscriptNode *>(assignee)->base && static_cast<P::SubscriptNode *>(assignee)->base->is_constant) {
		const DataType base_type = static_cast<P::SubscriptNode *>(assignee)->base->get_datatype();
		if (base_type.kind != DataType::SCRIPT && base_type.kind != DataType::CLASS) {
			push_error("Cannot assign a new value to a constant.", assignee);
			return;
		}
		static_through_class = true;
	}
	if (!static_through_class) {
		if (assignee_type.is_read_only) {
			push_error("Cannot assign a new value to a read-only property.", assignee);
			return;
		}
		if (assignee->type == Node::SUBSCRIPT) {
			// Changing part of a value type means writing the whole value back into the property
			// it came from. So with a read-only Vector2 property, assigning to its x is refused.
			// The walk moves outwards through the bases; a read-only base of a shared type does
			// not cause the error, as its content is changed through the reference, and a base
			// that is writable or not firmly typed ends the walk.
			for (ExpressionNode *base = static_cast<P::SubscriptNode *>(assignee)->base; base;) {
				const DataType base_type = base->get_datatype();
				if (!is_hard(base_type) || !base_type.is_read_only) {
					break;
				}
				if (base_type.kind == DataType::BUILTIN && !Variant::is_type_shared(base_type.builtin_type)) {
					push_error("Cannot assign a new value to a read-only property.", assignee);
					return;
				}
				base = base->type == Node::SUBSCRIPT ? static_cast<P::SubscriptNode *>(base)->base : nullptr;
			}
		}
	}
	// The literal takes the element types of the target before its own type is read below;
	// otherwise an untyped array would be compared with a typed variable.
	if (value->type == Node::ARRAY && is_hard(assignee_type) && has_element_type(assignee_type, 0)) {
		update_array_literal_element_type(static_cast<P::ArrayNode *>(value), assignee_type.container_element_types[0]);
	} else if (value->type == Node::DICTIONARY && is_hard(assignee_type) && has_element_type(assignee_type, 0)) {
		update_dictionary_literal_element_type(static_cast<P::DictionaryNode *>(value), assignee_type.container_element_types[0], has_element_type(assignee_type, 1) ? assignee_type.container_element_types[1] : DataType::variant_element_type());
	}
	// Only a plain assignment converts the constant to the target's type. In a compound one the
	// right side is an operand with a type of its own: when a vector is multiplied by 2, the 2
	// must stay a number.
	if (p_assignment->operation == P::AssignmentNode::OP_NONE && value->is_constant && is_hard(assignee_type)) {
		update_const_expression_builtin_type(value, assignee_type, "assign");
	}
	const DataType assigned_type = value->get_datatype();
	const bool assignee_variant = is_variant(assignee_type);
	const bool assignee_hard = is_hard(assignee_type);
	const bool assigned_variant = is_variant(assigned_type);
	const bool assigned_hard = is_hard(assigned_type);
	bool compatible = true;
	bool downgrade_assignee = false;
	bool downgrade_assigned = false;
	// For a plain assignment the stored type is that of the value; for a compound one it becomes
	// the result type of the operation. A Variant value skips the lookup, so op_type stays Variant
	// and is dealt with below as a store of unknown type.
	DataType op_type = assigned_type;
	if (p_assignment->operation != P::AssignmentNode::OP_NONE && !assigned_variant) {
		op_type = get_operation_type(p_assignment->variant_op, assignee_type, assigned_type, compatible, value);
		if (assignee_variant) {
			// Nothing to test: the store converts at run time.
		} else if (!compatible) {
			push_error(vformat(R"~(Invalid operands "%s" and "%s" for assignment operator.)~", assignee_type.to_string(), assigned_type.to_string()), p_assignment);
		} else if (has_no_type(op_type)) {
			downgrade_assignee = !assignee_hard;
			downgrade_assigned = !assigned_hard;
		}
	}
	p_assignment->set_datatype(op_type);
	if (assignee_variant) {
		return;
	}
	// A firm target with an uncertain value is converted and checked when the store runs. If the
	// value's inferred type is known and does not fit, that inference is dropped from the
	// declaration of the value.
	if (assignee_hard && !assigned_hard) {
		p_assignment->use_conversion_assign = true;
		downgrade_assigned = downgrade_assigned || (!assigned_variant && !check_type_compatibility(assignee_type, op_type, true, value));
	} else if (compatible && is_variant(op_type)) {
		if (assignee_hard) {
			p_assignment->use_conversion_assign = true;
		} else {
			downgrade_assignee = true;
		}
	} else if (compatible && !check_type_compatibility(assignee_type, op_type, assignee_hard, value)) {
		if (assignee_hard) {
			if (check_type_compatibility(op_type, assignee_type, false, value)) {
				p_assignment->use_conversion_assign = true;
			} else {
				push_error(vformat(R"~(Value of type "%s" cannot be assigned to a variable of type "%s".)~", assigned_type.to_string(), assignee_type.to_string()), value);
			}
		} else {
			downgrade_assignee = true;
		}
	}
	if (downgrade_assignee) {
		downgrade_node_type_source(assignee);
	}
	if (downgrade_assigned) {
		downgrade_node_type_source(value);
	}
}

void QZScriptAnalyzer::update_array_literal_element_type(P::ArrayNode *p_array, const DataType &p_element) {
	// The expected type is cut to one level: an element type that is itself a container loses its
	// own element types.
	DataType expected = p_element;
	expected.container_element_types.clear();
	for (ExpressionNode *element : p_array->elements) {
		if (element == nullptr) {
			continue;
		}
		// Constant elements are converted in place and report their own errors. With float as the
		// expected type, an element 1 can so become 1.0 in the literal itself.
		if (element->is_constant) {
			update_const_expression_builtin_type(element, expected, "include");
		}
		const DataType actual = element->get_datatype();
		// Elements that are untyped, Variant or only inferred cannot be judged now and are
		// accepted.
		if (has_no_type(actual) || is_variant(actual) || !is_hard(actual)) {
			continue;
		}
		// The reverse direction is accepted too: an element typed as a base class may turn out to
		// hold the expected subclass.
		if (check_type_compatibility(expected, actual, true, p_array) || check_type_compatibility(actual, expected, false, p_array)) {
			continue;
		}
		push_error(vformat(R"~(Cannot have an element of type "%s" in an array of type "Array[%s]".)~", actual.to_string(), expected.to_string()), element);
		// Stops at the first bad element and before the type is written, so a literal that fails
		// keeps its untyped Array type.
		return;
	}
	DataType array_type = p_array->get_datatype();
	array_type.container_element_types.resize(1);
	array_type.container_element_types.write[0] = expected;
	p_array->set_datatype(array_type);
}

void QZScriptAnalyzer::update_dictionary_literal_element_type(P::DictionaryNode *p_dictionary, const DataType &p_key, const DataType &p_value) {
	DataType expected_key = p_key;
	expected_key.container_element_types.clear();
	DataType expected_value = p_value;
	expected_value.container_element_types.clear();
	// Applies the same rules as the array version to one key or value: constants are converted in
	// place, uncertain types pass, and known types must fit in one direction or the other.
	const auto fits = [&](ExpressionNode *p_node, const DataType &p_expected) {
		if (p_node->is_constant) {
			update_const_expression_builtin_type(p_node, p_expected, "include");
		}
		const DataType actual = p_node->get_datatype();
		if (has_no_type(actual) || is_variant(actual) || !is_hard(actual)) {
			return true;
		}
		return check_type_compatibility(p_expected, actual, true, p_dictionary) || check_type_compatibility(actual, p_expected, false, p_dictionary);
	};
	for (const P::DictionaryNode::Pair &pair : p_dictionary->elements) {
		if (pair.key && !fits(pair.key, expected_key)) {
			push_error(vformat(R"~(Cannot have a key of type "%s" in a dictionary of type "Dictionary[%s, %s]".)~", pair.key->get_datatype().to_string(), expected_key.to_string(), expected_value.to_string()), pair.key);
			return;
		}
		if (pair.value && !fits(pair.value, expected_value)) {
			push_error(vformat(R"~(Cannot have a value of type "%s" in a dictionary of type "Dictionary[%s, %s]".)~", pair.value->get_datatype().to_string(), expected_key.to_string(), expected_value.to_string()), pair.value);
			return;
		}
	}
	// Both slots are filled together, after the pairs have passed. When only the key type is
	// declared, the callers pass the Variant element type as the value type, so the second slot
	// has a valid entry in that case too.
	DataType dictionary_type = p_dictionary->get_datatype();
	dictionary_type.container_element_types.resize(2);
	dictionary_type.container_element_types.write[0] = expected_key;
	dictionary_type.container_element_types.write[1] = expected_value;
	p_dictionary->set_datatype(dictionary_type);
}

void QZScriptAnalyzer::update_const_expression_builtin_type(ExpressionNode *p_expression, const DataType &p_target, const char *p_usage, bool p_is_cast) {
	const DataType expression_type = p_expression->get_datatype();
	// Conversion concerns builtin and enum targets. For other targets, such as classes, the
	// constant is left untouched and the compatibility checks of the caller decide.
	if (types_equal(expression_type, p_target) || (p_target.kind != DataType::BUILTIN && p_target.kind != DataType::ENUM)) {
		return;
	}
	// An integer becomes an enum value only through an explicit cast, and only when the target is
	// the enum's value type and not the enum itself. This case skips both compatibility checks
	// below.
	const bool enum_cast = p_is_cast && p_target.kind == DataType::ENUM && !p_target.is_meta_type && expression_type.builtin_type == Variant::INT;
	if (!enum_cast && !check_type_compatibility(p_target, expression_type, true, p_expression)) {
		push_error(vformat(R"~(Cannot %s a value of type "%s" as "%s".)~", p_usage, expression_type.to_string(), p_target.to_string()), p_expression);
		return;
	}
	const DataType value_type = type_from_variant(p_expression->reduced_value, p_expression);
	// A constant can be typed Variant, in which case the check above says little. The type of the
	// actual value is then tested as well, and the message names that type.
	if (is_variant(expression_type) && !enum_cast && is_set(value_type) && !check_type_compatibility(p_target, value_type, true, p_expression)) {
		push_error(vformat(R"~(Cannot %s a value of type "%s" as "%s".)~", p_usage, value_type.to_string(), p_target.to_string()), p_expression);
		return;
	}
	// The value already has the right representation, so only the type on the node changes.
	if (p_target.builtin_type == value_type.builtin_type) {
		p_expression->set_datatype(p_target);
		return;
	}
	Variant converted;
	// The result is built in a separate Variant because the argument points at the old value. If
	// an integer constant 1 has passed the checks for a float target, construct yields 1.0, and
	// value and type are then replaced together. On failure both keep their old state.
	const Variant *args[] = { &p_expression->reduced_value };
	Callable::CallError error;
	Variant::construct(p_target.builtin_type, converted, args, 1, error);
	if (error.error != Callable::CallError::CALL_OK) {
		push_error(vformat(R"~(Failed to convert a value of type "%s" to "%s".)~", value_type.to_string(), p_target.to_string()), p_expression);
		return;
	}
	p_expression->reduced_value = converted;
	p_expression->set_datatype(p_target);
}

// Withdraws an inferred type that turned out to be wrong. The change is made on the declaration,
// from which reduce_identifier_node takes the type of a name, so uses reduced afterwards see
// Variant. For an attribute access the attribute's declaration is meant; other expressions have no
// declaration, and nothing happens.
void QZScriptAnalyzer::downgrade_node_type_source(Node *p_node) {
	IdentifierNode *identifier = nullptr;
	if (p_node == nullptr) {
		return;
	}
	if (p_node->type == Node::IDENTIFIER) {
		identifier = static_cast<IdentifierNode *>(p_node);
	} else if (p_node->type == Node::SUBSCRIPT && static_cast<P::SubscriptNode *>(p_node)->is_attribute) {
		identifier = static_cast<P::SubscriptNode *>(p_node)->attribute;
	}
	if (identifier == nullptr || identifier->declaration == nullptr) {
		return;
	}
	// Limited to things whose value can change: variables, parameters and iterators. Constants,
	// binds and functions keep their type.
	switch (identifier->source) {
		case IdentifierNode::MEMBER_VARIABLE:
		case IdentifierNode::FUNCTION_PARAMETER:
		case IdentifierNode::LOCAL_VARIABLE:
		case IdentifierNode::LOCAL_ITERATOR:
			identifier->declaration->set_datatype(make_variant_type());
			break;
		default:
			break;
	}
}

// ---- Identifiers

void QZScriptAnalyzer::reduce_identifier_node(IdentifierNode *p_identifier, bool p_can_be_builtin) {
	const StringName &name = p_identifier->name;
	// While the values of an enum are being resolved, its own elements take precedence over every
	// other meaning of the name. With A = 1 and B = A + 1, the name A is already resolved and
	// constant, so B can fold to 2. An element that is not resolved yet gets an error but still
	// the enum's type.
	if (current_enum) {
		for (const P::EnumNode::Value &value : current_enum->values) {
			if (value.identifier == nullptr || value.identifier->name != name) {
				continue;
			}
			DataType type = make_enum_type(enum_display_name(current_enum), parser->current_class ? parser->current_class->fqcn : String(), false);
			type.class_type = parser->current_class;
			type.script_path = parser->script_path;
			if (value.parent_enum && value.parent_enum->identifier) {
				type.enum_type = value.parent_enum->identifier->name;
			}
			p_identifier->set_datatype(type);
			if (value.resolved) {
				p_identifier->is_constant = true;
				p_identifier->reduced_value = value.value;
			} else {
				push_error("Cannot use another enum element before it was declared.", p_identifier);
			}
			return;
		}
	}

	bool found = true;
	// The source says what kind of thing the name stands for. Locals, constants and member
	// variables take their type from the declaration; signals, inherited members and other sources
	// leave found false, so the lookup in the current class below supplies the type.
	switch (p_identifier->source) {
		case IdentifierNode::FUNCTION_PARAMETER:
		case IdentifierNode::LOCAL_VARIABLE:
		case IdentifierNode::LOCAL_ITERATOR:
		case IdentifierNode::STATIC_VARIABLE:
			if (p_identifier->declaration) {
				p_identifier->set_datatype(p_identifier->declaration->get_datatype());
			}
			break;
		case IdentifierNode::LOCAL_CONSTANT:
		case IdentifierNode::MEMBER_CONSTANT:
			if (p_identifier->declaration) {
				p_identifier->set_datatype(p_identifier->declaration->get_datatype());
				const P::ConstantNode *constant = static_cast<const P::ConstantNode *>(p_identifier->declaration);
				// The node type is checked before the initializer is used. With the initializer's
				// reduced value the name becomes constant itself, and expressions that use it can
				// be folded.
				if (constant->type == Node::CONSTANT && constant->initializer) {
					p_identifier->is_constant = true;
					p_identifier->reduced_value = constant->initializer->reduced_value;
				}
			}
			break;
		case IdentifierNode::LOCAL_BIND:
			if (p_identifier->declaration) {
				DataType type = p_identifier->declaration->get_datatype();
				// The constant flag on the type is what makes reduce_assignment_node refuse to
				// assign to a bind.
				type.is_constant = true;
				p_identifier->set_datatype(type);
			}
			break;
		case IdentifierNode::MEMBER_VARIABLE:
			mark_lambda_use_self();
			if (p_identifier->declaration) {
				static_cast<P::VariableNode *>(p_identifier->declaration)->usages++;
				p_identifier->set_datatype(p_identifier->declaration->get_datatype());
			}
			break;
		case IdentifierNode::MEMBER_SIGNAL:
			if (p_identifier->declaration) {
				static_cast<P::SignalNode *>(p_identifier->declaration)->usages++;
			}
			mark_lambda_use_self();
			found = false;
			break;
		case IdentifierNode::INHERITED_VARIABLE:
			mark_lambda_use_self();
			found = false;
			break;
		default:
			found = false;
			break;
	}
	if (!found) {
		reduce_identifier_from_base(p_identifier);
		// The lookup may set a source, a type or both; either one is enough to count as found.
		// Only names with neither go on to the global lookups.
		found = p_identifier->source != IdentifierNode::UNDEFINED_SOURCE || is_set(p_identifier->get_datatype());
	}
	if (found) {
		const bool instance_variable = p_identifier->source == IdentifierNode::MEMBER_VARIABLE || p_identifier->source == IdentifierNode::INHERITED_VARIABLE;
		const bool instance_function = p_identifier->source == IdentifierNode::MEMBER_FUNCTION && !p_identifier->function_is_static;
		const bool signal = p_identifier->source == IdentifierNode::MEMBER_SIGNAL;
		// Instance members need self, which a static context lacks. The error does not stop the
		// reduction, so the identifier keeps its type.
		if (static_context && (instance_variable || instance_function || signal)) {
			FunctionNode *function = parser->current_function;
			// Lambdas are functions too, so this climbs to the function that contains them in
			// order to name it in the message. Ending with null means there is no such function
			// and the code is the initializer of a static variable.
			while (function && function->source_lambda) {
				function = function->source_lambda->parent_function;
			}
			const char *word = instance_variable ? "non-static variable" : instance_function ? "non-static function" : "signal";
			if (function) {
				push_error(vformat(R"~(Cannot access %s "%s" from the static function "%s()".)~", word, name, function->identifier ? String(function->identifier->name) : String()), p_identifier);
			} else {
				push_error(vformat(R"~(Cannot access %s "%s" from a static variable initializer.)~", word, name), p_identifier);
			}
		}
		if (current_lambda) {
			// Members are reached through self at run time, so they are not captured; the lambdas
			// are told to keep self instead.
			if (instance_variable || instance_function || signal) {
				mark_lambda_use_self();
				return;
			}
			switch (p_identifier->source) {
				case IdentifierNode::FUNCTION_PARAMETER:
				case IdentifierNode::LOCAL_VARIABLE:
				case IdentifierNode::LOCAL_ITERATOR:
				case IdentifierNode::LOCAL_BIND: {
					FunctionNode *function = current_lambda->function;
					// Climbs from the innermost lambda to the function that declares the variable
					// and records a capture at each level passed. If f declares n and a lambda B
					// inside a lambda A uses it, B captures n and then A does, because A must own
					// n to hand it to B. The index is the number of captures before the new one,
					// so the first gets 0. A lambda that already has the name ends the climb,
					// since its outer levels were served when it was recorded.
					while (function && function != p_identifier->source_function && function->source_lambda && !function->source_lambda->captures_indices.has(name)) {
						P::LambdaNode *lambda = function->source_lambda;
						lambda->captures_indices[name] = lambda->captures.size();
						lambda->captures.push_back(p_identifier);
						function = lambda->parent_function;
					}
				} break;
				default:
					break;
			}
		}
		return;
	}

	// From here on the name is looked up globally and the first match wins: builtin types, native
	// classes, global script classes, autoloads, core constants, language globals, global enums,
	// built-in functions and finally Variant. Reordering these blocks changes what a name means
	// when two of them know it.
	p_identifier->source = IdentifierNode::UNDEFINED_SOURCE;
	const Variant::Type builtin_type = QZScriptParser::get_builtin_type(name);
	if (builtin_type < Variant::VARIANT_MAX) {
		// A builtin type name is accepted as the base of an attribute access, as in Vector2.ZERO;
		// reduce_subscript_node passes true for that purpose.
		if (p_can_be_builtin) {
			p_identifier->set_datatype(make_builtin_meta_type(builtin_type));
			return;
		}
		push_error("Builtin type cannot be used as a name on its own.", p_identifier);
	}
	if (class_exists(name)) {
		p_identifier->source = IdentifierNode::NATIVE_CLASS;
		p_identifier->set_datatype(make_native_meta_type(name));
		return;
	}
	if (ScriptServer::is_global_class(name)) {
		p_identifier->set_datatype(make_global_class_meta_type(name, p_identifier));
		return;
	}
	if (ProjectSettings::get_singleton() && ProjectSettings::get_singleton()->has_autoload_name(name) && ProjectSettings::get_singleton()->get_autoload(name).singleton) {
		// A singleton is at least a Node; a script of this language (or a scene whose root carries
		// one) types it by that script's class.
		DataType type;
		type.kind = DataType::NATIVE;
		type.type_source = DataType::DECLARED;
		type.builtin_type = Variant::OBJECT;
		type.native_type = "Node";
		const String autoload_path = ProjectSettings::get_singleton()->get_autoload(name).path;
		const String resource_type = ResourceLoader::get_resource_type(autoload_path);
		String script_path;
		if (resource_type == "QZScript") {
			script_path = autoload_path;
		} else if (resource_type == "PackedScene") {
			// For a scene the script is found on the live node registered under the autoload's
			// name, not by opening the scene. If there is no such node, or its script is not of
			// this language, the singleton stays typed as Node.
			QZScriptLanguage *language = QZScriptLanguage::get_singleton();
			Object *node = language && language->has_any_global_constant(name) ? language->get_any_global_constant(name).get_validated_object() : nullptr;
			const Ref<QZScript> node_script = node ? Ref<QZScript>(node->get_script()) : Ref<QZScript>();
			if (node && ClassDB::is_parent_class(node->get_type_name(), "Node") && node_script.is_valid()) {
				script_path = node_script->get_script_path();
			}
		}
		if (!script_path.is_empty()) {
			const Ref<QZScriptParserRef> owner = Ref<QZScriptParserRef>(parser->get_depended_parser_for(script_path));
			// The other script's parser must have solved its inheritance before the type of its
			// root class is read, or the base of that class would be missing. If this fails, the
			// plain Node type remains.
			if (owner.is_valid() && owner->raise_status(QZScriptParserRef::INHERITANCE_SOLVED) == OK && owner->get_parser()->get_tree()) {
				type = type_from_metatype(owner->get_parser()->get_tree()->get_datatype());
			}
		}
		// Marks the singleton as not assignable, while the identifier node itself is not constant
		// because its value is not known here.
		type.is_constant = true;
		p_identifier->set_datatype(type);
		return;
	}
	if (CoreConstants::is_global_constant(name)) {
		const int index = CoreConstants::get_global_constant_index(name);
		const Variant value = CoreConstants::get_global_constant_value(index);
		const StringName enum_name = CoreConstants::get_global_constant_enum(index);
		// A constant that belongs to a global enum is typed as a value of that enum; one without
		// an enum takes the type of its value.
		p_identifier->set_datatype(enum_name != StringName() ? make_global_enum_type(enum_name, StringName(), false) : type_from_variant(value, p_identifier));
		p_identifier->is_constant = true;
		p_identifier->reduced_value = value;
		return;
	}
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	// Names that class_exists accepted have returned above, so a name still known to ClassDB at
	// this point is a class that helper turned down. Skipping it here keeps it from slipping in as
	// a global constant.
	if (language && language->has_any_global_constant(name) && !ClassDB::class_exists(name)) {
		const Variant value = language->get_any_global_constant(name);
		p_identifier->set_datatype(type_from_variant(value, p_identifier));
		p_identifier->is_constant = true;
		p_identifier->reduced_value = value;
		return;
	}
	if (CoreConstants::is_global_enum(name)) {
		p_identifier->set_datatype(make_global_enum_type(name, StringName(), true));
		// The type is set in either case, but the enum's name is accepted only as the base of an
		// access to one of its values.
		if (!p_can_be_builtin) {
			push_error(vformat(R"~(Global enum "%s" cannot be used on its own.)~", name), p_identifier);
		}
		return;
	}
	const bool language_function = QZScriptUtilityFunctions::function_exists(name);
	if (Variant::has_utility_function(name) || language_function) {
		// The value of a built-in function's name is a constant callable of it.
		p_identifier->is_constant = true;
		p_identifier->reduced_value = Callable(memnew(QZScriptUtilityCallable(name)));
		p_identifier->set_datatype(make_callable_type(language_function ? QZScriptUtilityFunctions::get_function_info(name) : Variant::get_utility_function_info(name)));
		return;
	}
	// Variant is not a value and has no metatype of a class behind it, so it is marked as a pseudo
	// type. It is accepted only as a base, which lets reduce_subscript_node resolve names such as
	// Variant.Type.
	if (p_can_be_builtin && name == StringName("Variant")) {
		DataType type;
		type.kind = DataType::VARIANT;
		type.type_source = DataType::DECLARED;
		type.is_meta_type = true;
		type.is_pseudo_type = true;
		p_identifier->set_datatype(type);
		return;
	}
	push_error(vformat(R"~(Identifier "%s" not declared in the current scope.)~", name), p_identifier);
	// Variant keeps this one error from causing a chain of type errors in the expressions around
	// it.
	p_identifier->set_datatype(make_variant_type());
}

void QZScriptAnalyzer::reduce_identifier_from_base_set_class(IdentifierNode *p_identifier, const DataType &p_class_type) {
	CHECK_NULL(p_identifier);
	// The type is set first, so the identifier is typed as the class even if its script object
	// cannot be fetched below; in that case it is just not constant.
	p_identifier->set_datatype(p_class_type);
	// The class's script object is the cache's shallow script of its file (compiled later).
	const String path = ResourceUID::ensure_path(p_class_type.script_path);
	parser->get_depended_parser_for(path);
	if (!QZScriptCache::get_singleton()) {
		return;
	}
	Error err = OK;
	const Ref<QZScript> script = QZScriptCache::get_shallow_script(path, err, parser->script_path);
	if (err != OK || script.is_null()) {
		push_error(vformat(R"~(Error while getting cache for script "%s".)~", p_class_type.script_path), p_identifier);
		return;
	}
	// An inner class shares the file of its outer class, so it is looked up in the script by its
	// full name. Without a class node the script of the file itself is meant.
	QZScript *found = p_class_type.class_type ? script->find_class(p_class_type.class_type->fqcn) : script.ptr();
	if (found) {
		p_identifier->is_constant = true;
		p_identifier->reduced_value = Variant(found);
	}
}

void QZScriptAnalyzer::reduce_identifier_from_base(IdentifierNode *p_identifier, const DataType *p_base) {
	// An identifier that already has a type is left as it is. A caller that wants a second lookup
	// with another base must clear the type first, as reduce_subscript_node does.
	if (!has_no_type(p_identifier->get_datatype())) {
		return;
	}
	DataType base;
	// A given base means an attribute access; null means a bare name, which is looked up on an
	// instance of the current class. Only bare names may also match the name of a surrounding
	// class or reach members of outer classes.
	if (p_base) {
		base = *p_base;
	} else if (parser->current_class) {
		base = type_from_metatype(parser->current_class->get_datatype());
	}
	const StringName &name = p_identifier->name;

	// An enum value has no members, but the enum type does: each element is a constant typed as a
	// value of that enum. An unknown element leaves the identifier without a type, and the caller
	// reports it.
	if (base.kind == DataType::ENUM) {
		if (!base.is_meta_type) {
			push_error("Cannot get property from enum value.", p_identifier);
			return;
		}
		if (const int64_t *value = base.enum_values.getptr(name)) {
			p_identifier->set_datatype(type_from_metatype(base));
			p_identifier->is_constant = true;
			p_identifier->reduced_value = *value;
		}
		return;
	}
	if (base.kind == DataType::BUILTIN) {
		// On the builtin type itself the name can be a constant, an element of one of its enums,
		// or one of those enums, tried in that order. Properties belong to values and are not
		// looked for here.
		if (base.is_meta_type) {
			bool valid = false;
			if (Variant::has_constant(base.builtin_type, name)) {
				const Variant value = Variant::get_constant_value(base.builtin_type, name, &valid);
				p_identifier->is_constant = true;
				p_identifier->reduced_value = value;
				p_identifier->set_datatype(type_from_variant(value, p_identifier));
			} else if (Variant::get_enum_for_enumeration(base.builtin_type, name) != StringName()) {
				const StringName enum_name = Variant::get_enum_for_enumeration(base.builtin_type, name);
				p_identifier->is_constant = true;
				p_identifier->reduced_value = int64_t(Variant::get_enum_value(base.builtin_type, enum_name, name));
				p_identifier->set_datatype(make_builtin_enum_type(enum_name, base.builtin_type, false));
			} else if (Variant::has_enum(base.builtin_type, name)) {
				p_identifier->set_datatype(make_builtin_enum_type(name, base.builtin_type, true));
			} else if (is_hard(base)) {
				push_error(vformat(R"~(Cannot find member "%s" in base "%s".)~", name, base.to_string()), p_identifier);
			}
			return;
		}
		if (base.builtin_type == Variant::NIL) {
			if (is_hard(base)) {
				push_error(vformat(R"~(Cannot get property "%s" on a null object.)~", name), p_identifier);
			}
			return;
		}
		// Attribute access on a dictionary reads a key, so any name is possible. If the dictionary
		// has a value type, reduce_subscript_node replaces this Variant with it.
		if (base.builtin_type == Variant::DICTIONARY) {
			p_identifier->set_datatype(make_variant_type());
			return;
		}
		// The properties are read from a default-constructed value, since Variant lists them per
		// value: a Vector2 lists x and y. The value itself is irrelevant.
		Variant dummy;
		Callable::CallError error;
		Variant::construct(base.builtin_type, dummy, nullptr, 0, error);
		List<PropertyInfo> properties;
		dummy.get_property_list(&properties);
		for (const PropertyInfo &property : properties) {
			if (property.name == String(name)) {
				p_identifier->set_datatype(type_from_property(property));
				return;
			}
		}
		// A method named without a call gives a callable with the method's signature. Unknown
		// names are an error only on a firm base, because an inferred one may be wrong.
		if (Variant::has_builtin_method(base.builtin_type, name)) {
			p_identifier->set_datatype(make_callable_type(Variant::get_builtin_method_info(base.builtin_type, name)));
		} else if (is_hard(base)) {
			push_error(vformat(R"~(Cannot find member "%s" in base "%s".)~", name, base.to_string()), p_identifier);
		}
		return;
	}

	// Calling new on a class stands for its constructor, which is declared under another name. The
	// lookups below swap the name for this case, both in scripts and in native classes.
	const bool is_constructor = base.is_meta_type && name == StringName("new");
	if (base.class_type) {
		List<ClassNode *> scope;
		get_class_node_current_scope_classes(base.class_type, &scope, p_identifier);
		// The scope list holds the class with its script ancestors first and the surrounding
		// classes after them. This flag is true for the first part, where instance members can be
		// reached, and false for the rest, which offers constants, enums and classes.
		bool is_base = true;
		for (ClassNode *look : scope) {
			if (p_base == nullptr && look->identifier && look->identifier->name == name) {
				reduce_identifier_from_base_set_class(p_identifier, look->get_datatype());
				if (look->outer) {
					p_identifier->source = IdentifierNode::MEMBER_CLASS;
				}
				return;
			}
			const StringName member_name = is_constructor ? QZScriptParser::constructor_name() : name;
			if (look->has_member(member_name)) {
				// The member has to be resolved before its type and value are copied, as it may be
				// declared further down or in another class that has not been visited yet.
				resolve_class_member(look, member_name, p_identifier);
				const ClassNode::Member member = look->get_member(member_name);
				const DataType member_type = member.get_datatype();
				switch (member.type) {
					case ClassNode::Member::CONSTANT: {
						P::ConstantNode *constant = static_cast<P::ConstantNode *>(member.node);
						p_identifier->set_datatype(member_type);
						if (constant->initializer) {
							p_identifier->is_constant = true;
							p_identifier->reduced_value = constant->initializer->reduced_value;
						}
						p_identifier->source = IdentifierNode::MEMBER_CONSTANT;
						p_identifier->declaration = constant;
						return;
					}
					case ClassNode::Member::ENUM_VALUE:
						p_identifier->set_datatype(member_type);
						p_identifier->is_constant = true;
						p_identifier->reduced_value = look->get_member(member_name).enum_value.value;
						p_identifier->source = IdentifierNode::MEMBER_CONSTANT;
						return;
					case ClassNode::Member::ENUM:
						p_identifier->set_datatype(member_type);
						p_identifier->is_constant = true;
						p_identifier->reduced_value = static_cast<P::EnumNode *>(member.node)->dictionary;
						p_identifier->source = IdentifierNode::MEMBER_CONSTANT;
						return;
					case ClassNode::Member::CLASS:
						reduce_identifier_from_base_set_class(p_identifier, member_type);
						p_identifier->source = IdentifierNode::MEMBER_CLASS;
						return;
					case ClassNode::Member::VARIABLE: {
						P::VariableNode *variable = static_cast<P::VariableNode *>(member.node);
						// An instance variable needs an instance, so through the class itself only
						// static ones are found. A member that fails this test is not an error
						// here: the search goes on with the next class in the list.
						if (is_base && (!base.is_meta_type || variable->is_static)) {
							p_identifier->set_datatype(member_type);
							p_identifier->source = variable->is_static ? IdentifierNode::STATIC_VARIABLE : IdentifierNode::MEMBER_VARIABLE;
							p_identifier->declaration = variable;
							variable->usages++;
							return;
						}
					} break;
					case ClassNode::Member::SIGNAL:
						if (is_base && !base.is_meta_type) {
							P::SignalNode *signal = static_cast<P::SignalNode *>(member.node);
							p_identifier->set_datatype(member_type);
							p_identifier->source = IdentifierNode::MEMBER_SIGNAL;
							p_identifier->declaration = signal;
							signal->usages++;
							return;
						}
						break;
					case ClassNode::Member::FUNCTION: {
						FunctionNode *function = static_cast<FunctionNode *>(member.node);
						// Through the class itself a function must be static, with the constructor
						// as the exception, since new is called on the class.
						if (is_base && (!base.is_meta_type || function->is_static || is_constructor)) {
							p_identifier->set_datatype(make_callable_type(function->info));
							p_identifier->source = IdentifierNode::MEMBER_FUNCTION;
							p_identifier->declaration = function;
							p_identifier->function_is_static = function->is_static;
							return;
						}
					} break;
					default:
						break;
				}
			}
			if (is_base) {
				// Take C extending B, with B extending a native class, inside an outer class O.
				// After C the flag stays true because B is a script class; after B it turns false.
				// An attribute access then stops, while a bare name goes on to O, where instance
				// members are skipped.
				is_base = look->base_type.class_type != nullptr;
				if (!is_base && p_base) {
					break;
				}
			}
		}
	}

	// A base that has a script object but no class node, for instance a script in another
	// language, is asked through the Script interface. Properties, methods, signals and constants
	// are tried in that order.
	if (base.class_type == nullptr && base.script_type.is_valid()) {
		const Ref<Script> script = base.script_type;
		List<PropertyInfo> properties;
		script->get_script_property_list(&properties);
		for (const PropertyInfo &property : properties) {
			if (property.name == String(name)) {
				p_identifier->set_datatype(type_from_property(property));
				p_identifier->source = IdentifierNode::MEMBER_VARIABLE;
				return;
			}
		}
		const MethodInfo method = script->get_method_info(name);
		// An unknown method comes back as an empty MethodInfo, so the name is compared to tell
		// whether it was found.
		if (method.name == String(name)) {
			p_identifier->set_datatype(make_callable_type(method));
			p_identifier->source = IdentifierNode::MEMBER_FUNCTION;
			p_identifier->function_is_static = (method.flags & METHOD_FLAG_STATIC) != 0;
			return;
		}
		List<MethodInfo> signals;
		script->get_script_signal_list(&signals);
		for (const MethodInfo &signal : signals) {
			if (signal.name == String(name)) {
				p_identifier->set_datatype(make_signal_type(signal));
				p_identifier->source = IdentifierNode::MEMBER_SIGNAL;
				return;
			}
		}
		HashMap<StringName, Variant> constants;
		Ref<Script>(script)->get_constants(&constants);
		if (const Variant *constant = constants.getptr(name)) {
			p_identifier->set_datatype(make_builtin_meta_type(constant->get_type()));
			p_identifier->source = IdentifierNode::MEMBER_CONSTANT;
			return;
		}
	}

	const StringName native = base.native_type;
	if (native != StringName() && class_exists(native)) {
		const StringName look_name = is_constructor ? QZScriptParser::constructor_name() : name;
		if (ClassDB::has_property(native, look_name)) {
			if (MethodBind *getter = ClassDB::get_method(native, ClassDB::get_property_getter(native, look_name))) {
				// The type comes from the return value of the getter. The last argument is true
				// when the property has no setter, which marks the type as read-only so that
				// assignments to it are refused.
				p_identifier->set_datatype(type_from_property(getter->get_return_info(), false, ClassDB::get_property_setter(native, look_name) == StringName()));
				p_identifier->source = IdentifierNode::INHERITED_VARIABLE;
			}
			return;
		}
		MethodInfo method;
		if (ClassDB::get_method_info(native, look_name, &method)) {
			p_identifier->set_datatype(make_callable_type(method));
			// Native methods and signals get the source used for inherited variables. For
			// reduce_identifier_node this means they need an instance: enclosing lambdas keep
			// self, and use from a static context is an error.
			p_identifier->source = IdentifierNode::INHERITED_VARIABLE;
			return;
		}
		MethodInfo signal;
		if (ClassDB::get_signal(native, look_name, &signal)) {
			p_identifier->set_datatype(make_signal_type(signal));
			p_identifier->source = IdentifierNode::INHERITED_VARIABLE;
			return;
		}
		if (ClassDB::has_enum(native, look_name)) {
			p_identifier->set_datatype(make_native_enum_type(look_name, native, true));
			p_identifier->source = IdentifierNode::MEMBER_CONSTANT;
			return;
		}
		bool found = false;
		// The separate flag is needed because 0 is a valid constant value and cannot stand for not
		// found.
		const int64_t value = ClassDB::get_integer_constant(native, look_name, &found);
		if (found) {
			p_identifier->is_constant = true;
			p_identifier->reduced_value = value;
			p_identifier->source = IdentifierNode::MEMBER_CONSTANT;
			const StringName enum_name = ClassDB::get_integer_constant_enum(native, look_name);
			p_identifier->set_datatype(enum_name != StringName() ? make_native_enum_type(enum_name, native, false) : type_from_variant(value, p_identifier));
		}
	}
}

// ---- Attribute and index access

void QZScriptAnalyzer::reduce_subscript_node(P::SubscriptNode *p_subscript, bool p_can_be_pseudo_type) {
	ExpressionNode *base_node = p_subscript->base;
	if (base_node == nullptr) {
		return;
	}
	// A name or a nested subscript used as a base may be a type, such as Vector2 or a global enum,
	// which is refused when it stands alone. So these two are reduced directly with the permissive
	// argument, and the reduced flag and the Variant fallback of reduce_expression are repeated
	// here.
	if (base_node->type == Node::IDENTIFIER) {
		if (!base_node->reduced) {
			base_node->reduced = true;
			reduce_identifier_node(static_cast<IdentifierNode *>(base_node), true);
			if (base_node->get_datatype().kind == DataType::UNRESOLVED) {
				base_node->set_datatype(make_variant_type());
			}
		}
	} else if (base_node->type == Node::SUBSCRIPT) {
		if (!base_node->reduced) {
			base_node->reduced = true;
			reduce_subscript_node(static_cast<P::SubscriptNode *>(base_node), true);
			if (base_node->get_datatype().kind == DataType::UNRESOLVED) {
				base_node->set_datatype(make_variant_type());
			}
		}
	} else {
		reduce_expression(base_node);
	}
	DataType result;
	if (p_subscript->is_attribute) {
		IdentifierNode *attribute = p_subscript->attribute;
		if (attribute == nullptr) {
			return;
		}
		const DataType base_type = base_node->get_datatype();
		bool valid = false;
		// A constant base can be evaluated now. If it holds a script, the attribute is looked up
		// on that class, which gives declared types for its members. Other values are asked
		// directly: on the constant Vector2(3, 4) the attribute x folds to 3.0.
		if (base_node->is_constant && !base_type.is_meta_type) {
			const Variant &base_value = base_node->reduced_value;
			if (base_value.get_type() == Variant::OBJECT && Object::down_cast<Script>(base_value.get_validated_object())) {
				const DataType base_meta = type_from_variant(base_value, p_subscript);
				reduce_identifier_from_base(attribute, &base_meta);
				const DataType attribute_type = attribute->get_datatype();
				if (is_set(attribute_type)) {
					valid = !attribute_type.is_pseudo_type || p_can_be_pseudo_type;
					result = attribute_type;
					p_subscript->is_constant = attribute->is_constant;
					p_subscript->reduced_value = attribute->reduced_value;
				}
				if (!valid) {
					// reduce_identifier_from_base skips identifiers that have a type, so a
					// rejected result must be cleared before the lookup below can run.
					attribute->set_datatype(DataType());
				}
			} else {
				const Variant value = base_value.get_named(attribute->name, valid);
				if (valid) {
					p_subscript->is_constant = true;
					p_subscript->reduced_value = value;
					result = type_from_variant(value, p_subscript);
				}
			}
		}
		if (!valid) {
			if (!is_variant(base_type) && is_hard(base_type)) {
				reduce_identifier_from_base(attribute, &base_type);
				const DataType attribute_type = attribute->get_datatype();
				if (is_set(attribute_type)) {
					// An attribute on a typed dictionary is a text key, so the key type must be
					// String, StringName or left open, and the result is the declared value type,
					// as firm as the base.
					if (base_type.builtin_type == Variant::DICTIONARY && has_element_type(base_type, 0)) {
						const DataType key = base_type.container_element_types[0];
						valid = key.builtin_type == Variant::NIL || key.builtin_type == Variant::STRING || key.builtin_type == Variant::STRING_NAME;
						if (has_element_type(base_type, 1)) {
							result = base_type.container_element_types[1];
							result.type_source = base_type.type_source;
						} else {
							result = make_variant_type();
						}
					} else {
						valid = !attribute_type.is_pseudo_type || p_can_be_pseudo_type;
						result = attribute_type;
						p_subscript->is_constant = attribute->is_constant;
						p_subscript->reduced_value = attribute->reduced_value;
					}
				} else if (!base_type.is_meta_type || !base_type.is_constant) {
					result = make_variant_type();
					valid = base_type.kind != DataType::BUILTIN;
				}
			} else {
				valid = !base_type.is_pseudo_type || p_can_be_pseudo_type;
				result = make_variant_type();
				// The base is the bare name Variant. Its enums are registered globally under
				// dotted names, so the two parts are joined, for example to Variant.Type, and
				// looked up as a global enum. Anything else on Variant is invalid.
				if (base_type.kind == DataType::VARIANT && is_hard(base_type) && base_type.is_meta_type && base_type.is_pseudo_type) {
					const String enum_name = base_node->type == Node::IDENTIFIER ? String(static_cast<IdentifierNode *>(base_node)->name) + "." + String(attribute->name) : String();
					if (CoreConstants::is_global_enum(enum_name)) {
						result = make_global_enum_type(enum_name, StringName(), true);
					} else {
						valid = false;
					}
				}
			}
		}
		if (!valid) {
			const DataType attribute_type = attribute->get_datatype();
			const String base_text = type_from_metatype(base_type).to_string();
			if (!p_can_be_pseudo_type && (attribute_type.is_pseudo_type || base_type.is_pseudo_type)) {
				push_error(vformat(R"~(Type "%s" in base "%s" cannot be used on its own.)~", attribute->name, base_text), attribute);
			} else {
				push_error(vformat(R"~(Cannot find member "%s" in base "%s".)~", attribute->name, base_text), attribute);
			}
			result = make_variant_type();
		}
	} else {
		ExpressionNode *index = p_subscript->index;
		if (index == nullptr) {
			return;
		}
		reduce_expression(index);
		// With both parts constant the lookup is done now: index 1 of the constant "abc" folds to
		// "b". A failing lookup is an error here, since it would fail in the same way at run time.
		if (base_node->is_constant && index->is_constant) {
			bool valid = false;
			const Variant value = base_node->reduced_value.get(index->reduced_value, &valid);
			if (valid) {
				p_subscript->is_constant = true;
				p_subscript->reduced_value = value;
				result = type_from_variant(value, p_subscript);
			} else {
				push_error(vformat(R"~(Cannot get index "%s" from "%s".)~", index->reduced_value, base_node->reduced_value), index);
				result = make_variant_type();
			}
		} else {
			const DataType base_type = base_node->get_datatype();
			const DataType index_type = index->get_datatype();
			if (is_variant(base_type)) {
				result = make_variant_type();
			} else {
				// Tests whether the index type suits the base. A Variant index is left to run
				// time, and an index that is not builtin is checked only for dictionaries, whose
				// keys may be objects. Base types missing from the switch keep accepted true and
				// are reported by the second switch instead.
				if (base_type.kind == DataType::BUILTIN && !is_variant(index_type)) {
					if (index_type.kind == DataType::BUILTIN || base_type.builtin_type == Variant::DICTIONARY) {
						bool accepted = true;
						const Variant::Type i = index_type.builtin_type;
						const bool number = i == Variant::INT || i == Variant::FLOAT;
						const bool text = i == Variant::STRING || i == Variant::STRING_NAME;
						switch (base_type.builtin_type) {
							case Variant::STRING:
							case Variant::ARRAY:
							case Variant::PACKED_BYTE_ARRAY:
							case Variant::PACKED_INT32_ARRAY:
							case Variant::PACKED_INT64_ARRAY:
							case Variant::PACKED_FLOAT32_ARRAY:
							case Variant::PACKED_FLOAT64_ARRAY:
							case Variant::PACKED_STRING_ARRAY:
							case Variant::PACKED_VECTOR2_ARRAY:
							case Variant::PACKED_VECTOR3_ARRAY:
							case Variant::PACKED_COLOR_ARRAY:
							case Variant::PACKED_VECTOR4_ARRAY:
								accepted = number;
								break;
							case Variant::RECT2:
							case Variant::RECT2I:
							case Variant::PLANE:
							case Variant::QUATERNION:
							case Variant::AABB:
							case Variant::OBJECT:
								accepted = text;
								break;
							case Variant::VECTOR2:
							case Variant::VECTOR2I:
							case Variant::VECTOR3:
							case Variant::VECTOR3I:
							case Variant::VECTOR4:
							case Variant::VECTOR4I:
							case Variant::TRANSFORM2D:
							case Variant::BASIS:
							case Variant::TRANSFORM3D:
							case Variant::PROJECTION:
								accepted = number || text;
								break;
							case Variant::COLOR:
								accepted = i == Variant::INT || text;
								break;
							case Variant::DICTIONARY:
								// Without a declared key type any index passes. With one, an
								// integer index also suits float keys, the two text types replace
								// each other, and null suits object keys. Remaining index types
								// must match the key type exactly.
								if (has_element_type(base_type, 0)) {
									const DataType key = base_type.container_element_types[0];
									switch (i) {
										case Variant::NIL:
											accepted = key.builtin_type == Variant::OBJECT;
											break;
										case Variant::INT:
											accepted = key.builtin_type == Variant::INT || key.builtin_type == Variant::FLOAT;
											break;
										case Variant::STRING:
										case Variant::STRING_NAME:
											accepted = key.builtin_type == Variant::STRING || key.builtin_type == Variant::STRING_NAME;
											break;
										case Variant::OBJECT:
											accepted = (key.builtin_type == Variant::OBJECT && key.can_reference(index_type)) || key.builtin_type == Variant::NIL;
											break;
										default:
											accepted = i == key.builtin_type;
											break;
									}
								}
								break;
							default:
								break;
						}
						if (!accepted) {
							push_error(vformat(R"~(Invalid index type "%s" for a base of type "%s".)~", index_type.to_string(), base_type.to_string()), index);
						}
					}
				} else if (base_type.kind != DataType::BUILTIN && !is_variant(index_type)) {
					// On an object an index names a property, so it has to be text.
					if (index_type.builtin_type != Variant::STRING && index_type.builtin_type != Variant::STRING_NAME) {
						push_error(vformat(R"~(Only "String" or "StringName" can be used as index for type "%s", but received "%s".)~", base_type.to_string(), index_type.to_string()), index);
					}
				}
				// The builtin type NIL is a placeholder that the switch below fills in; whether
				// the result is firm follows the base. Types that are not builtin are handled as
				// OBJECT.
				result = make_builtin_type(Variant::NIL, is_hard(base_type) ? DataType::DECLARED_INFERRED : DataType::INFERRED);
				const Variant::Type base_builtin = base_type.kind == DataType::BUILTIN ? base_type.builtin_type : Variant::OBJECT;
				switch (base_builtin) {
					case Variant::STRING:
					case Variant::PACKED_STRING_ARRAY:
						result.builtin_type = Variant::STRING;
						break;
					case Variant::VECTOR2:
					case Variant::VECTOR3:
					case Variant::VECTOR4:
					case Variant::QUATERNION:
					case Variant::PACKED_FLOAT32_ARRAY:
					case Variant::PACKED_FLOAT64_ARRAY:
						result.builtin_type = Variant::FLOAT;
						break;
					case Variant::VECTOR2I:
					case Variant::VECTOR3I:
					case Variant::VECTOR4I:
					case Variant::PACKED_BYTE_ARRAY:
					case Variant::PACKED_INT32_ARRAY:
					case Variant::PACKED_INT64_ARRAY:
						result.builtin_type = Variant::INT;
						break;
					case Variant::RECT2:
					case Variant::TRANSFORM2D:
					case Variant::PACKED_VECTOR2_ARRAY:
						result.builtin_type = Variant::VECTOR2;
						break;
					case Variant::RECT2I:
						result.builtin_type = Variant::VECTOR2I;
						break;
					case Variant::AABB:
					case Variant::BASIS:
					case Variant::PACKED_VECTOR3_ARRAY:
						result.builtin_type = Variant::VECTOR3;
						break;
					case Variant::PACKED_COLOR_ARRAY:
						result.builtin_type = Variant::COLOR;
						break;
					case Variant::PACKED_VECTOR4_ARRAY:
						result.builtin_type = Variant::VECTOR4;
						break;
					case Variant::ARRAY:
						// The element type is copied whole, so its class or enum details survive,
						// but its source is taken from the container: an element is no more
						// certain than the array it comes from.
						if (has_element_type(base_type, 0)) {
							result = base_type.container_element_types[0];
							result.type_source = base_type.type_source;
						} else {
							result = make_variant_type();
						}
						break;
					case Variant::DICTIONARY:
						if (has_element_type(base_type, 1)) {
							result = base_type.container_element_types[1];
							result.type_source = base_type.type_source;
						} else {
							result = make_variant_type();
						}
						break;
					// What an index yields here depends on which one it is: on a Plane "normal"
					// gives a Vector3 and "d" a float. Without the index value the result is
					// Variant.
					case Variant::PLANE:
					case Variant::TRANSFORM3D:
					case Variant::PROJECTION:
					case Variant::COLOR:
					case Variant::OBJECT:
						result = make_variant_type();
						break;
					// Types with nothing to index, such as INT or BOOL, end up here. The error is
					// placed on the base, and Variant keeps the surrounding expression from
					// failing as well.
					default:
						push_error(vformat(R"~(Cannot use subscript operator on a base of type "%s".)~", base_type.to_string()), base_node);
						result = make_variant_type();
						break;
				}
			}
		}
	}
	p_subscript->set_datatype(result);
}
