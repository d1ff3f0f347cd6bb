// Constant folding on demand: the value an already typed expression would have, computed without
// running the script, for constant initializers and annotation arguments. Folding never reports
// why it gave up; containers it builds are read-only and typed like the expression.
#include "modules/qzscript/qzscript_analyzer.h"

#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace {

using DataType = QZScriptParser::DataType;
using P = QZScriptParser;

} // namespace

// Success is reported through r_is_reduced, which the folding methods set to true and never clear,
// so the caller must start it at false. A null result alone does not mean failure, since null is
// itself a foldable value. The method for each node kind calls back here for its operands with a
// fresh flag; a kind with no case below stays unfolded.
Variant QZScriptAnalyzer::make_expression_reduced_value(ExpressionNode *p_expression, bool &r_is_reduced) {
	if (p_expression == nullptr) {
		return Variant();
	}
	// This also covers an initializer that resolve_assignable folded earlier and marked constant,
	// so its value is not built twice.
	if (p_expression->is_constant) {
		r_is_reduced = true;
		return p_expression->reduced_value;
	}
	switch (p_expression->type) {
		case Node::ARRAY:
			return make_array_reduced_value(static_cast<P::ArrayNode *>(p_expression), r_is_reduced);
		case Node::DICTIONARY:
			return make_dictionary_reduced_value(static_cast<P::DictionaryNode *>(p_expression), r_is_reduced);
		case Node::BINARY_OPERATOR:
			return make_binary_op_reduced_value(static_cast<P::BinaryOpNode *>(p_expression), r_is_reduced);
		case Node::CALL:
			return make_call_reduced_value(static_cast<P::CallNode *>(p_expression), r_is_reduced);
		case Node::CAST:
			return make_cast_reduced_value(static_cast<P::CastNode *>(p_expression), r_is_reduced);
		case Node::SUBSCRIPT:
			return make_subscript_reduced_value(static_cast<P::SubscriptNode *>(p_expression), r_is_reduced);
		case Node::TERNARY_OPERATOR:
			return make_ternary_reduced_value(static_cast<P::TernaryOpNode *>(p_expression), r_is_reduced);
		case Node::TYPE_TEST:
			return make_type_test_reduced_value(static_cast<P::TypeTestNode *>(p_expression), r_is_reduced);
		default:
			return Variant();
	}
}

Variant QZScriptAnalyzer::make_array_reduced_value(P::ArrayNode *p_array, bool &r_is_reduced) {
	const DataType type = p_array->get_datatype();
	// The element type has to be set while the array is still empty, so typing comes before
	// resize().
	Array array = has_element_type(type, 0) ? make_array_from_element_datatype(type.container_element_types[0]) : Array();
	array.resize(p_array->elements.size());
	for (int i = 0; i < p_array->elements.size(); i++) {
		bool folded = false;
		const Variant value = make_expression_reduced_value(p_array->elements[i], folded);
		// One element that does not fold drops the whole literal: the half-filled array is
		// discarded and r_is_reduced stays as the caller set it.
		if (!folded) {
			return Variant();
		}
		array[i] = value;
	}
	// Locking comes last because a read-only array refuses the writes above. Array is a shared
	// handle, so without the lock a change made through one use of the constant would show in the
	// others.
	array.make_read_only();
	r_is_reduced = true;
	return array;
}

Variant QZScriptAnalyzer::make_dictionary_reduced_value(P::DictionaryNode *p_dictionary, bool &r_is_reduced) {
	const DataType type = p_dictionary->get_datatype();
	Dictionary dictionary = has_element_type(type, 0) ? make_dictionary_from_element_datatype(type.container_element_types[0], has_element_type(type, 1) ? type.container_element_types[1] : DataType::variant_element_type()) : Dictionary();
	for (const P::DictionaryNode::Pair &pair : p_dictionary->elements) {
		bool key_folded = false;
		const Variant key = make_expression_reduced_value(pair.key, key_folded);
		if (!key_folded) {
			return Variant();
		}
		bool value_folded = false;
		const Variant value = make_expression_reduced_value(pair.value, value_folded);
		if (!value_folded) {
			return Variant();
		}
		// A repeated key overwrites the earlier entry: {1: "a", 1: "b"} folds to a single entry
		// holding "b".
		dictionary[key] = value;
	}
	dictionary.make_read_only();
	r_is_reduced = true;
	return dictionary;
}

Variant QZScriptAnalyzer::make_binary_op_reduced_value(P::BinaryOpNode *p_op, bool &r_is_reduced) {
	if (p_op->variant_op >= Variant::OP_MAX) {
		return Variant();
	}
	bool left_folded = false;
	const Variant left = make_expression_reduced_value(p_op->left_operand, left_folded);
	if (!left_folded) {
		return Variant();
	}
	// The right operand must fold even when the left one would settle the answer, so "false and
	// f()" stays unfolded when f() does.
	bool right_folded = false;
	const Variant right = make_expression_reduced_value(p_op->right_operand, right_folded);
	if (!right_folded) {
		return Variant();
	}
	Variant result;
	bool valid = false;
	Variant::evaluate(p_op->variant_op, left, right, result, valid);
	if (!valid) {
		return Variant();
	}
	// An operator can build a new container, as [1] + [2] does, and that one starts out writable.
	// The local handle shares its storage with result, so locking it locks the returned value too.
	if (result.get_type() == Variant::ARRAY) {
		Array array = result;
		array.make_read_only();
	} else if (result.get_type() == Variant::DICTIONARY) {
		Dictionary dictionary = result;
		dictionary.make_read_only();
	}
	r_is_reduced = true;
	return result;
}

Variant QZScriptAnalyzer::make_call_reduced_value(P::CallNode *p_call, bool &r_is_reduced) {
	// Only a call through a bare name can be one of the two constructors below; a method named
	// Array called on some object must not match.
	if (p_call->callee == nullptr || p_call->callee->type != Node::IDENTIFIER) {
		return Variant();
	}
	const StringName name = p_call->function_name;
	Variant::Type type;
	if (name == StringName("Array")) {
		type = Variant::ARRAY;
	} else if (name == StringName("Dictionary")) {
		type = Variant::DICTIONARY;
	} else {
		return Variant();
	}
	Vector<Variant> values;
	for (ExpressionNode *argument : p_call->arguments) {
		bool folded = false;
		const Variant value = make_expression_reduced_value(argument, folded);
		if (!folded) {
			return Variant();
		}
		values.push_back(value);
	}
	// Pointers are taken in a second pass, once values has stopped growing, because push_back()
	// may move its storage and leave earlier pointers dangling.
	Vector<const Variant *> pointers;
	for (const Variant &value : values) {
		pointers.push_back(&value);
	}
	Variant result;
	Callable::CallError error;
	Variant::construct(type, result, pointers.ptrw(), pointers.size(), error);
	if (error.error != Callable::CallError::CALL_OK) {
		return Variant();
	}
	if (type == Variant::ARRAY) {
		Array array = result;
		array.make_read_only();
	} else {
		Dictionary dictionary = result;
		dictionary.make_read_only();
	}
	r_is_reduced = true;
	return result;
}

Variant QZScriptAnalyzer::make_cast_reduced_value(P::CastNode *p_cast, bool &r_is_reduced) {
	bool folded = false;
	const Variant operand = make_expression_reduced_value(p_cast->operand, folded);
	if (!folded) {
		return Variant();
	}
	const DataType target = type_from_metatype(resolve_type_specifier(p_cast->cast_type));
	if (!is_set(target)) {
		return Variant();
	}
	if (target.kind == DataType::VARIANT) {
		r_is_reduced = true;
		return operand;
	}
	// The conversion below needs a builtin type to construct, which an enum supplies through its
	// builtin_type; a target of another kind is left unfolded.
	if (target.kind != DataType::BUILTIN && target.kind != DataType::ENUM) {
		return Variant();
	}
	Variant result;
	const Variant *args[] = { &operand };
	Callable::CallError error;
	// The cast follows Variant's own constructors, so 2.7 cast to int folds to 2.
	Variant::construct(target.builtin_type, result, args, 1, error);
	if (error.error != Callable::CallError::CALL_OK) {
		return Variant();
	}
	// Variant::construct() is given just the base type and knows nothing of element types. The
	// contents are therefore assigned into a container typed like the target, which is locked and
	// returned in place of the constructed one.
	if (result.get_type() == Variant::ARRAY) {
		Array typed = has_element_type(target, 0) ? make_array_from_element_datatype(target.container_element_types[0]) : Array();
		typed.assign(result);
		typed.make_read_only();
		result = typed;
	} else if (result.get_type() == Variant::DICTIONARY) {
		Dictionary typed = has_element_type(target, 0) ? make_dictionary_from_element_datatype(target.container_element_types[0], has_element_type(target, 1) ? target.container_element_types[1] : DataType::variant_element_type()) : Dictionary();
		typed.assign(result);
		typed.make_read_only();
		result = typed;
	}
	r_is_reduced = true;
	return result;
}

Variant QZScriptAnalyzer::make_subscript_reduced_value(P::SubscriptNode *p_subscript, bool &r_is_reduced) {
	if (p_subscript->base == nullptr || p_subscript->index == nullptr) {
		return Variant();
	}
	bool base_folded = false;
	const Variant base = make_expression_reduced_value(p_subscript->base, base_folded);
	if (!base_folded) {
		return Variant();
	}
	bool valid = false;
	Variant value;
	// An attribute is looked up by name, as in Vector2(3, 4).x giving 3, while an index is an
	// expression and must fold first. Either way valid decides: an index past the end, such as
	// [10, 20][5], leaves the expression unfolded.
	if (p_subscript->is_attribute) {
		value = base.get_named(p_subscript->attribute->name, valid);
	} else {
		bool index_folded = false;
		const Variant index = make_expression_reduced_value(p_subscript->index, index_folded);
		if (!index_folded) {
			return Variant();
		}
		value = base.get(index, &valid);
	}
	if (!valid) {
		return Variant();
	}
	r_is_reduced = true;
	return value;
}

Variant QZScriptAnalyzer::make_ternary_reduced_value(P::TernaryOpNode *p_ternary, bool &r_is_reduced) {
	bool condition_folded = false;
	const Variant condition = make_expression_reduced_value(p_ternary->condition, condition_folded);
	if (!condition_folded) {
		return Variant();
	}
	bool true_folded = false;
	const Variant true_value = make_expression_reduced_value(p_ternary->true_expr, true_folded);
	if (!true_folded) {
		return Variant();
	}
	// Both branches have to fold, including the one the condition rejects: "1 if true else f()"
	// stays unfolded when f() does.
	bool false_folded = false;
	const Variant false_value = make_expression_reduced_value(p_ternary->false_expr, false_folded);
	if (!false_folded) {
		return Variant();
	}
	r_is_reduced = true;
	return condition.booleanize() ? true_value : false_value;
}

Variant QZScriptAnalyzer::make_type_test_reduced_value(P::TypeTestNode *p_type_test, bool &r_is_reduced) {
	bool folded = false;
	const Variant value = make_expression_reduced_value(p_type_test->operand, folded);
	if (!folded || p_type_test->test_type == nullptr) {
		return Variant();
	}
	const DataType test = type_from_metatype(p_type_test->test_type->get_datatype());
	if (!is_set(test)) {
		return Variant();
	}
	const DataType value_type = type_from_variant(value, p_type_test->operand);
	if (!is_set(value_type)) {
		return Variant();
	}
	bool answer;
	// A container without an element type fails a test for a typed one whatever it holds: an
	// untyped [1, 2] is not an Array[int]. The answer is fixed here, without asking the general
	// compatibility check.
	if ((test.builtin_type == Variant::ARRAY && value_type.builtin_type == Variant::ARRAY && has_element_type(test, 0) && !has_element_type(value_type, 0)) ||
			(test.builtin_type == Variant::DICTIONARY && value_type.builtin_type == Variant::DICTIONARY && has_element_type(test, 0) && !has_element_type(value_type, 0))) {
		answer = false;
	} else {
		answer = check_type_compatibility(test, value_type);
		// For an object type a compatible type is not enough: the value must be an existing
		// object, so null fails the test.
		if (test.builtin_type == Variant::OBJECT) {
			answer = answer && value.get_type() == Variant::OBJECT && !value.is_null();
		}
	}
	r_is_reduced = true;
	return answer;
}

Array QZScriptAnalyzer::make_array_from_element_datatype(const DataType &p_element, const Node *p_source) {
	(void)p_source;
	Array array;
	if (p_element.builtin_type != Variant::OBJECT) {
		array.set_typed(p_element.builtin_type, StringName(), Variant());
		return array;
	}
	// A class of a script still being analysed has no script object yet: the array is typed by its
	// engine class.
	array.set_typed(Variant::OBJECT, p_element.native_type, p_element.script_type.is_valid() ? Variant(p_element.script_type.ptr()) : Variant());
	return array;
}

Dictionary QZScriptAnalyzer::make_dictionary_from_element_datatype(const DataType &p_key, const DataType &p_value, const Node *p_source) {
	(void)p_source;
	Dictionary dictionary;
	// set_typed() takes a class name and a script for key and value alike; these helpers leave
	// both empty for types other than objects, where they would be rejected.
	const auto class_name = [](const DataType &p_type) { return p_type.builtin_type == Variant::OBJECT ? p_type.native_type : StringName(); };
	const auto script = [](const DataType &p_type) { return p_type.builtin_type == Variant::OBJECT && p_type.script_type.is_valid() ? Variant(p_type.script_type.ptr()) : Variant(); };
	dictionary.set_typed(p_key.builtin_type, class_name(p_key), script(p_key), p_value.builtin_type, class_name(p_value), script(p_value));
	return dictionary;
}
