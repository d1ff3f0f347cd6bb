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
		EXPECT_TRUE(QZScriptByteCodeVerifier::verify(function));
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

namespace {
using namespace qzscript_vm_test;

class QZScriptVMCalls : public QZScriptVMTest {};

TEST_F(QZScriptVMCalls, SuperCallsWalkTheBaseChain) {
	// base.greet(x) = "base " + x; derived.greet(x) = super.greet(x); derived.missing() = super.missing()
	Ref<QZScript> base;
	base.instantiate();
	add_function(base.ptr(), "greet", [](Gen &gen) {
		const Address x = param(gen.add_parameter("x", false, QZScriptDataType()));
		const Address result = temporary(gen);
		gen.write_binary_operator(result, Variant::OP_ADD, constant(gen, "base "), x);
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	script->base = base;
	// Every class of a chain names the same engine class.
	script->native = Ref<QZScriptNativeClass>(memnew(QZScriptNativeClass("Object")));
	base->native = script->native;
	auto super_call = [&](const char *p_name, const char *p_method, bool p_with_argument) {
		return add_function(script.ptr(), p_name, [&](Gen &gen) {
			const Address x = param(gen.add_parameter("x", false, QZScriptDataType()));
			const Address result = temporary(gen);
			Vector<Address> args;
			if (p_with_argument) {
				args.push_back(x);
			}
			gen.write_super_call(result, p_method, args);
			gen.write_return(result, false);
			gen.pop_temporary();
		});
	};
	QZScriptFunction *greet = super_call("greet", "greet", true);
	QZScriptFunction *missing = super_call("missing", "missing", false);
	QZScriptFunction *init = super_call("_init", "_init", false);
	QZScriptFunction *native_method = super_call("get_instance_id", "get_instance_id", false);
	EXPECT_EQ(disassembly(greet), "0 CALL_SUPER stack(3) stack(4) count(1) name(greet)\n6 RETURN stack(4)\n8 END\n");
	Object *owner = memnew(Object);
	QZScriptInstance *instance = script->create_instance(owner);
	ErrorCapture capture;
	EXPECT_EQ(call(greet, { "you" }, nullptr, instance), Variant("base you"));
	EXPECT_EQ(call(init, { 0 }, nullptr, instance), Variant());
	EXPECT_EQ(call(native_method, { 0 }, nullptr, instance), Variant(uint64_t(owner->get_instance_id())));
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(call(missing, { 0 }, nullptr, instance), Variant());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
	EXPECT_EQ(capture.errors[0].function, "missing");
	memdelete(owner);
	script->base.unref();
}

TEST_F(QZScriptVMCalls, TypeTestsAndCasts) {
	auto test_and_cast = [&](const char *p_name, const QZScriptDataType &p_type) {
		return add_function(script.ptr(), p_name, [&](Gen &gen) {
			const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
			const Address is = temporary(gen);
			const Address as = temporary(gen);
			gen.write_type_test(is, v, p_type);
			gen.write_cast(as, v, p_type);
			const Address list = temporary(gen);
			gen.write_construct_array(list, { is, as });
			gen.write_return(list, false);
			gen.pop_temporary();
			gen.pop_temporary();
			gen.pop_temporary();
		});
	};
	QZScriptFunction *as_int = test_and_cast("as_int", builtin(Variant::INT));
	QZScriptFunction *as_node = test_and_cast("as_node", native("Node"));
	Object *node = memnew(qzscript_test::Node2D);
	Object *plain = memnew(Object);
	EXPECT_EQ(call(as_int, { 2.5 }), Variant(Array({ false, 2 })));
	EXPECT_EQ(call(as_int, { 7 }), Variant(Array({ true, 7 })));
	EXPECT_EQ(call(as_node, { node }), Variant(Array({ true, node })));
	EXPECT_EQ(call(as_node, { plain }), Variant(Array({ false, Variant() })));
	EXPECT_EQ(call(as_node, { 3 }), Variant(Array({ false, Variant() })));
	memdelete(plain);
	const Variant stale(node);
	memdelete(node);
	ErrorCapture capture;
	EXPECT_EQ(call(as_node, { stale }), Variant());
	EXPECT_EQ(capture.last_error(), "Left operand of 'is' is a previously freed instance.");
}

TEST_F(QZScriptVMCalls, ValidatedAndGeneralCallsAgree) {
	// f(s: String, v: Vector2, a: Array): [s.length(), v.x, a[1], absi(-3), String.num_int64(5)]
	auto body = [](Gen &gen) {
		const QZScriptDataType string_type = builtin(Variant::STRING);
		const QZScriptDataType vector_type = builtin(Variant::VECTOR2);
		const QZScriptDataType array_type = builtin(Variant::ARRAY);
		const Address s = param(gen.add_parameter("s", false, string_type), string_type);
		const Address v = param(gen.add_parameter("v", false, vector_type), vector_type);
		const Address a = param(gen.add_parameter("a", false, array_type), array_type);
		const Address length = temporary(gen, builtin(Variant::INT));
		gen.write_call_builtin_type(length, s, Variant::STRING, "length", {});
		const Address x = temporary(gen, builtin(Variant::FLOAT));
		gen.write_get_named(x, "x", v);
		const Address element = temporary(gen);
		gen.write_get(element, constant(gen, 1), a);
		const Address absolute = temporary(gen, builtin(Variant::INT));
		gen.write_call_utility(absolute, "absi", { constant(gen, -3) });
		const Address number = temporary(gen);
		gen.write_call_builtin_type_static(number, Variant::STRING, "num_int64", { constant(gen, 5) });
		gen.write_set(a, constant(gen, 0), constant(gen, "set"));
		gen.write_set_named(v, "y", constant(gen, 9.0));
		const Address list = temporary(gen);
		gen.write_construct_array(list, { length, x, element, absolute, number, a, v });
		gen.write_return(list, false);
		for (int i = 0; i < 6; i++) {
			gen.pop_temporary();
		}
	};
	const Variant result = call_both_ways(script.ptr(), body, { "four", Vector2(1.5, 2), Array({ 1, "two" }) });
	EXPECT_EQ(result, Variant(Array({ 4, 1.5, "two", 3, "5", Array({ "set", "two" }), Vector2(1.5, 9) })));
	QZScriptFunction *typed = assemble(script.ptr(), "typed", body);
	const std::string listing = disassembly(typed);
	EXPECT_NE(listing.find("CALL_BUILTIN_TYPE_VALIDATED"), std::string::npos) << listing;
	EXPECT_NE(listing.find("GET_NAMED_VALIDATED"), std::string::npos) << listing;
	EXPECT_NE(listing.find("GET_INDEXED_VALIDATED"), std::string::npos) << listing;
	EXPECT_NE(listing.find("CALL_UTILITY_VALIDATED"), std::string::npos) << listing;
	EXPECT_NE(listing.find("SET_NAMED_VALIDATED"), std::string::npos) << listing;
	memdelete(typed);
}

} // namespace
