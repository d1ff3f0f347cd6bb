// Assembled functions checked by result and by disassembly: the empty function, operators and
// their run-time cache, argument counts, defaults and rest arguments, typed parameters.
#include "tests/modules/qzscript/qzscript_vm_test_support.h"

#include "modules/qzscript/qzscript_opcodes.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_vm_test;

class QZScriptVMAssembly : public QZScriptVMTest {};

TEST_F(QZScriptVMAssembly, EmptyFunctionIsOneEndWordAndReturnsNil) {
	QZScriptFunction *function = add_function(script.ptr(), "empty", [](Gen &gen) {
		gen.add_parameter("a", false, QZScriptDataType());
		gen.add_parameter("b", false, QZScriptDataType());
	});
	ASSERT_NE(function, nullptr);
	EXPECT_EQ(function->code.size(), 1u);
	EXPECT_EQ(function->code[0], int32_t(OPCODE_END));
	EXPECT_EQ(function->stack_size, 5);
	EXPECT_EQ(function->instruction_args_size, 0);
	EXPECT_TRUE(function->constants.is_empty());
	EXPECT_TRUE(function->global_names.is_empty());
	EXPECT_TRUE(function->operator_evaluators.is_empty());
	EXPECT_EQ(function->default_argument_count, 0);
	EXPECT_EQ(disassembly(function), "0 END\n");
	Callable::CallError error;
	EXPECT_EQ(call(function, { 1, 2 }, &error), Variant());
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
}

TEST_F(QZScriptVMAssembly, UntypedAdditionCachesItsEvaluatorUnderKey514) {
	QZScriptFunction *function = add_function(script.ptr(), "add", [](Gen &gen) {
		const Address a = param(gen.add_parameter("a", false, QZScriptDataType()));
		const Address b = param(gen.add_parameter("b", false, QZScriptDataType()));
		const Address sum = temporary(gen);
		gen.write_binary_operator(sum, Variant::OP_ADD, a, b);
		gen.write_return(sum, false);
		gen.pop_temporary();
	});
	ASSERT_NE(function, nullptr);
	EXPECT_EQ(disassembly(function),
			"0 OPERATOR stack(3) stack(4) stack(5) op(+) cache(0) cache(0) cache(0) cache(0)\n"
			"9 RETURN stack(5)\n"
			"11 END\n");
	EXPECT_EQ(call(function, { 1, 2 }), Variant(3));
	EXPECT_EQ(function->code[5], (int32_t(Variant::INT) << 8) | int32_t(Variant::INT));
	EXPECT_EQ(function->code[5], 514);
	EXPECT_EQ(function->code[6], int32_t(Variant::INT));
	Variant::ValidatedOperatorEvaluator cached = nullptr;
	memcpy(&cached, &function->code[7], sizeof(cached));
	EXPECT_EQ(cached, Variant::get_validated_operator_evaluator(Variant::OP_ADD, Variant::INT, Variant::INT));
	// Cached path, then other types at the same site: evaluated in general, cache unchanged.
	EXPECT_EQ(call(function, { 40, 2 }), Variant(42));
	EXPECT_EQ(call(function, { 1.5, 2 }), Variant(3.5));
	EXPECT_EQ(function->code[5], 514);
	EXPECT_EQ(call(function, { String("a"), String("b") }), Variant(String("ab")));
}

TEST_F(QZScriptVMAssembly, NilEqualityNeverFillsTheCache) {
	QZScriptFunction *function = add_function(script.ptr(), "eq", [](Gen &gen) {
		const Address a = param(gen.add_parameter("a", false, QZScriptDataType()));
		const Address b = param(gen.add_parameter("b", false, QZScriptDataType()));
		const Address result = temporary(gen);
		gen.write_binary_operator(result, Variant::OP_EQUAL, a, b);
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(call(function, { Variant(), Variant() }), Variant(true));
		EXPECT_EQ(function->code[5], 0);
	}
}

TEST_F(QZScriptVMAssembly, OperatorWithoutEvaluatorEndsTheCallWithAScriptError) {
	QZScriptFunction *function = add_function(script.ptr(), "bad_add", [](Gen &gen) {
		const Address a = param(gen.add_parameter("a", false, QZScriptDataType()));
		const Address b = param(gen.add_parameter("b", false, QZScriptDataType()));
		const Address result = temporary(gen);
		gen.write_binary_operator(result, Variant::OP_ADD, a, b);
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	ErrorCapture capture;
	Callable::CallError error;
	EXPECT_EQ(call(function, { Array(), 1 }, &error), Variant());
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
	EXPECT_EQ(capture.errors[0].function, "bad_add");
	EXPECT_EQ(capture.errors[0].error, "Invalid operands 'Array' and 'int' in operator '+'.");
}

TEST_F(QZScriptVMAssembly, ValidatedOperatorsAreChosenFromStaticTypes) {
	struct Case {
		Variant::Type left;
		Variant::Operator op;
		Variant::Type right;
		const char *opcode;
	};
	const Case cases[] = {
		{ Variant::INT, Variant::OP_DIVIDE, Variant::INT, "OPERATOR" },
		{ Variant::FLOAT, Variant::OP_DIVIDE, Variant::INT, "OPERATOR_VALIDATED" },
		{ Variant::INT, Variant::OP_MODULE, Variant::FLOAT, "OPERATOR" },
		{ Variant::VECTOR2I, Variant::OP_DIVIDE, Variant::INT, "OPERATOR" },
		{ Variant::VECTOR3I, Variant::OP_MODULE, Variant::VECTOR3I, "OPERATOR" },
		{ Variant::VECTOR2I, Variant::OP_DIVIDE, Variant::FLOAT, "OPERATOR_VALIDATED" },
		{ Variant::INT, Variant::OP_ADD, Variant::INT, "OPERATOR_VALIDATED" },
	};
	for (const Case &c : cases) {
		Gen gen;
		gen.write_start(script.ptr(), "f", false, Variant(), QZScriptDataType());
		const Address a = param(gen.add_parameter("a", false, builtin(c.left)), builtin(c.left));
		const Address b = param(gen.add_parameter("b", false, builtin(c.right)), builtin(c.right));
		const Address result = local(gen.add_local("r", QZScriptDataType()));
		gen.write_binary_operator(result, c.op, a, b);
		QZScriptFunction *function = gen.write_end();
		const std::string listing = disassembly(function);
		EXPECT_EQ(listing.substr(0, listing.find(' ', 2)), std::string("0 ") + c.opcode) << listing;
		memdelete(function);
	}
}

TEST_F(QZScriptVMAssembly, ValidatedOperatorIntoATemporaryOfAnotherTypeAdjustsItFirst) {
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address a = param(gen.add_parameter("a", false, builtin(Variant::FLOAT)), builtin(Variant::FLOAT));
		const Address into_temp = temporary(gen);
		gen.write_binary_operator(into_temp, Variant::OP_MULTIPLY, a, a);
		const Address into_local = local(gen.add_local("r", QZScriptDataType()));
		gen.write_binary_operator(into_local, Variant::OP_ADD, into_temp, into_temp);
		gen.write_return(into_temp, false);
		gen.pop_temporary();
	});
	EXPECT_EQ(disassembly(function),
			"0 TYPE_ADJUST_FLOAT stack(5)\n"
			"2 OPERATOR_VALIDATED stack(3) stack(3) stack(5) E#0\n"
			"7 OPERATOR stack(5) stack(5) stack(4) op(+) cache(0) cache(0) cache(0) cache(0)\n"
			"16 RETURN stack(5)\n"
			"18 END\n");
	EXPECT_EQ(call(function, { 1.5 }), Variant(2.25));
}

TEST_F(QZScriptVMAssembly, ArgumentCountsDefaultsAndRestArguments) {
	// f(a, b, c = 30): returns [a, b, c].
	auto body = [](Gen &gen) {
		const Address a = param(gen.add_parameter("a", false, QZScriptDataType()));
		const Address b = param(gen.add_parameter("b", false, QZScriptDataType()));
		const Address c = param(gen.add_parameter("c", true, QZScriptDataType()));
		gen.start_default_arguments();
		gen.write_assign_default_parameter(c, constant(gen, 30), false);
		gen.end_default_arguments();
		const Address list = temporary(gen);
		gen.write_construct_array(list, { a, b, c });
		gen.write_return(list, false);
		gen.pop_temporary();
	};
	QZScriptFunction *function = add_function(script.ptr(), "f", body);
	EXPECT_EQ(function->default_argument_count, 1);
	ASSERT_EQ(function->default_arguments.size(), 2u);
	EXPECT_EQ(function->default_arguments[1], 1);
	EXPECT_EQ(function->default_arguments[0], 4);
	EXPECT_EQ(disassembly(function),
			"0 JUMP_TO_DEFAULT_ARGUMENT\n"
			"1 ASSIGN stack(5) const(0)\n"
			"4 CONSTRUCT_ARRAY stack(3) stack(4) stack(5) stack(6) count(3)\n"
			"11 RETURN stack(6)\n"
			"13 END\n");

	Callable::CallError error;
	EXPECT_EQ(call(function, { 1 }, &error), Variant());
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 2);
	EXPECT_EQ(call(function, { 1, 2 }, &error), Variant(Array({ 1, 2, 30 })));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(call(function, { 1, 2, 3 }, &error), Variant(Array({ 1, 2, 3 })));
	EXPECT_EQ(call(function, { 1, 2, 3, 4 }, &error), Variant());
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS);
	EXPECT_EQ(error.expected, 3);

	// With a rest parameter the surplus arrives as an Array.
	QZScriptFunction *with_rest = add_function(script.ptr(), "g", [](Gen &gen) {
		gen.add_parameter("a", false, QZScriptDataType());
		gen.add_parameter("b", false, QZScriptDataType());
		gen.add_parameter("c", true, QZScriptDataType());
		const Address rest = local(gen.add_local("rest", QZScriptDataType()));
		gen.write_return(rest, false);
	});
	with_rest->rest_argument_slot = 6;
	EXPECT_EQ(call(with_rest, { 1, 2, 3, 4 }, &error), Variant(Array({ 4 })));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(call(with_rest, { 1, 2, 3 }, &error), Variant(Array()));
}

TEST_F(QZScriptVMAssembly, TwoDefaultsListEntriesInReverseOrder) {
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address a = param(gen.add_parameter("a", true, QZScriptDataType()));
		const Address b = param(gen.add_parameter("b", true, QZScriptDataType()));
		gen.start_default_arguments();
		gen.write_assign_default_parameter(a, constant(gen, 1), false);
		gen.write_assign_default_parameter(b, constant(gen, 2), false);
		gen.end_default_arguments();
		const Address list = temporary(gen);
		gen.write_construct_array(list, { a, b });
		gen.write_return(list, false);
		gen.pop_temporary();
	});
	// [after the second default, after the first, the first default]
	ASSERT_EQ(function->default_arguments.size(), 3u);
	EXPECT_EQ(function->default_arguments[0], 7);
	EXPECT_EQ(function->default_arguments[1], 4);
	EXPECT_EQ(function->default_arguments[2], 1);
	EXPECT_EQ(call(function, {}), Variant(Array({ 1, 2 })));
	EXPECT_EQ(call(function, { 5 }), Variant(Array({ 5, 2 })));
	EXPECT_EQ(call(function, { 5, 6 }), Variant(Array({ 5, 6 })));
}

TEST_F(QZScriptVMAssembly, TypedParametersConvertOrRefuse) {
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address x = param(gen.add_parameter("x", false, builtin(Variant::FLOAT)), builtin(Variant::FLOAT));
		gen.add_parameter("node", false, native("Node"));
		gen.write_return(x, false);
	});
	Callable::CallError error;
	const Variant converted = call(function, { 3, Variant() }, &error);
	EXPECT_EQ(converted.get_type(), Variant::FLOAT);
	EXPECT_EQ(converted, Variant(3.0));
	EXPECT_EQ(call(function, { 1.0, String("not a node") }, &error), Variant());
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 1);
	EXPECT_EQ(error.expected, Variant::OBJECT);
	// A freed object is refused by a native-class parameter; null is accepted.
	Object *node = memnew(qzscript_test::Node);
	const Variant stale(node);
	memdelete(node);
	call(function, { 1.0, stale }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	call(function, { 1.0, Variant(static_cast<Object *>(nullptr)) }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
}

TEST_F(QZScriptVMAssembly, TypedArrayParameterRefusesOtherElementTypes) {
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		gen.add_parameter("list", false, typed_array(Variant::INT));
	});
	Array ints;
	ints.set_typed(Variant::INT, StringName(), Variant());
	Array floats;
	floats.set_typed(Variant::FLOAT, StringName(), Variant());
	Callable::CallError error;
	call(function, { ints }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	call(function, { floats }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(QZScriptDataType().get_container_element_type_or_variant(1).kind, QZScriptDataType::VARIANT);
	EXPECT_EQ(typed_array(Variant::INT).get_container_element_type_or_variant(1).kind, QZScriptDataType::VARIANT);
}

TEST_F(QZScriptVMAssembly, TypedTemporariesStartAtTheirTypesDefault) {
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address transform = temporary(gen, builtin(Variant::TRANSFORM2D));
		const Address number = temporary(gen, builtin(Variant::INT));
		const Address list = temporary(gen);
		gen.write_construct_array(list, { transform, number });
		gen.write_return(list, false);
		gen.pop_temporary();
		gen.pop_temporary();
		gen.pop_temporary();
	});
	ASSERT_EQ(function->temporaries.size(), 2u);
	EXPECT_EQ(function->temporaries[0].first, 3);
	EXPECT_EQ(function->temporaries[0].second, Variant::TRANSFORM2D);
	EXPECT_EQ(call(function, {}), Variant(Array({ Transform2D(), int64_t(0) })));
}

} // namespace
