// The byte-code generator's bookkeeping: stack positions of parameters and locals, the pools of
// temporaries, constants and names, control-flow patching, call targets and the choice between
// validated and general instructions.
#include "tests/modules/qzscript/qzscript_vm_test_support.h"

#include "modules/qzscript/qzscript_opcodes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
using namespace qzscript_vm_test;

// Drives the byte-code generator one instruction at a time and checks the positions it hands out,
// the words it writes and the listing of the finished function. The fixture starts a function
// named f before a test runs; the test emits into it and closes it with end(), for a verified
// function it must delete, or with finish(), for the listing alone. Temporaries are numbered after
// parameters and locals, so their slots are known only once the function is finished. The
// verifier's own test uses no fixture and feeds it hand-written code words.
class QZScriptVMGenerator : public QZScriptVMTest {
protected:
	// The generator goes before the script it writes into: an unfinished function it still holds
	// names that script as it is freed.
	std::unique_ptr<Gen> gen_owner = std::make_unique<Gen>();
	// Initialised from gen_owner, so it has to be declared after it. It dangles once TearDown has
	// reset the owner.
	Gen &gen = *gen_owner;
	void SetUp() override {
		QZScriptVMTest::SetUp();
		gen.write_start(script.ptr(), "f", false, Variant(), QZScriptDataType());
	}
	void TearDown() override {
		gen_owner.reset();
		QZScriptVMTest::TearDown();
	}
	// Finishes the function; the verifier must accept it.
	QZScriptFunction *end() {
		QZScriptFunction *function = gen.write_end();
		EXPECT_NE(function, nullptr);
		EXPECT_TRUE(QZScriptByteCodeVerifier::verify(function)) << disassembly(function);
		return function;
	}
	// Finishes the function and returns its listing (the function is deleted).
	std::string finish() {
		QZScriptFunction *function = end();
		const std::string listing = disassembly(function);
		memdelete(function);
		return listing;
	}
};

TEST_F(QZScriptVMGenerator, ParametersThenLocalsAndSiblingBlocksShareSlots) {
	// The first three slots are not given out, so parameters start at 3 and locals follow them.
	EXPECT_EQ(gen.add_parameter("a", false, QZScriptDataType()), 3u);
	EXPECT_EQ(gen.add_parameter("b", false, QZScriptDataType()), 4u);
	EXPECT_EQ(gen.add_local("x", QZScriptDataType()), 5u);
	gen.start_block();
	EXPECT_EQ(gen.add_local("first", QZScriptDataType()), 6u);
	gen.end_block();
	gen.start_block();
	// The ended block gave slot 6 back, so its sibling gets the same one. It may still hold the
	// value of first, and therefore counts as dirty until clear_address is called for it.
	EXPECT_EQ(gen.add_local("second", QZScriptDataType()), 6u);
	gen.end_block();
	EXPECT_TRUE(gen.is_local_dirty(local(6)));
	gen.clear_address(local(6));
	EXPECT_FALSE(gen.is_local_dirty(local(6)));
	ErrorCapture capture;
	// Only local variables can be asked about: the address of a parameter is reported and answered
	// with false.
	EXPECT_FALSE(gen.is_local_dirty(param(3)));
	EXPECT_EQ(capture.last_error(), "Condition \"p_address.mode != Address::LOCAL_VARIABLE\" is true. Returning: false");
	QZScriptFunction *function = end();
	// Slots 0 to 6: the three leading ones, a, b, x and the one shared by both blocks.
	EXPECT_EQ(function->stack_size, 7);
	memdelete(function);
}

TEST_F(QZScriptVMGenerator, TemporaryPoolsReuseFirstReleasedFirst) {
	const uint32_t first = gen.add_temporary(builtin(Variant::INT));
	const uint32_t second = gen.add_temporary(builtin(Variant::INT));
	gen.pop_temporary();
	gen.pop_temporary();
	// The first pop released second and the next one released first. The pool hands out the slot
	// released earliest, so second comes back.
	EXPECT_EQ(gen.add_temporary(builtin(Variant::INT)), second);
	gen.pop_temporary();
	(void)first;
	// An Array temporary and an untyped one share the untyped pool.
	const uint32_t array = gen.add_temporary(builtin(Variant::ARRAY));
	gen.pop_temporary();
	EXPECT_EQ(gen.add_temporary(QZScriptDataType()), array);
	gen.pop_temporary();
	// Only temporaries that may hold objects are cleared: one ASSIGN_NULL.
	gen.clear_temporaries();
	// With no parameters or locals, the two int temporaries get slots 3 and 4. The untyped one
	// gets slot 5 and is the only one cleared.
	EXPECT_EQ(finish(), "0 ASSIGN_NULL stack(5)\n2 END\n");
}

TEST_F(QZScriptVMGenerator, PopWithoutTemporaryIsReported) {
	ErrorCapture capture;
	gen.pop_temporary();
	EXPECT_EQ(capture.last_error(), "Condition \"used_temporaries.is_empty()\" is true.");
}

TEST_F(QZScriptVMGenerator, ConstantsAndNamesAreStoredOncePerValue) {
	EXPECT_EQ(gen.add_constant(1), 0u);
	// 1.0 equals 1 as a number but needs its own entry, as sharing one would change the type of
	// the value.
	EXPECT_EQ(gen.add_constant(1.0), 1u);
	EXPECT_EQ(gen.add_constant(1), 0u);
	// Names are numbered apart from constants, again from 0.
	EXPECT_EQ(gen.add_global_name("x"), 0u);
	EXPECT_EQ(gen.add_global_name("y"), 1u);
	EXPECT_EQ(gen.add_global_name("x"), 0u);
	// A named constant uses the same pool: ONE is 1 and gets index 0, so the pool stays at two
	// entries.
	EXPECT_EQ(gen.add_local_constant("ONE", 1), 0u);
	QZScriptFunction *function = end();
	ASSERT_EQ(function->constants.size(), 2u);
	EXPECT_EQ(function->constants[1].get_type(), Variant::FLOAT);
	EXPECT_EQ(function->named_constants["ONE"], Variant(1));
	memdelete(function);
}

TEST_F(QZScriptVMGenerator, TemporaryOperandsArePlaceholdersUntilTheEnd) {
	gen.add_local("a", QZScriptDataType());
	gen.add_local("b", QZScriptDataType());
	gen.start_default_arguments();
	const Address first = temporary(gen);
	const Address second = temporary(gen);
	gen.write_assign(first, second);
	// Words 1 and 2 are the target and the source. Temporaries lie behind the locals, whose number
	// is not final yet, so -1 stays here until write_end fills in the slots.
	EXPECT_EQ(gen.get_code()[1], -1);
	EXPECT_EQ(gen.get_code()[2], -1);
	gen.pop_temporary();
	gen.pop_temporary();
	// The locals a and b hold slots 3 and 4, so the temporaries come out as 5 and 6.
	EXPECT_EQ(finish(), "0 ASSIGN stack(5) stack(6)\n3 END\n");
}

TEST_F(QZScriptVMGenerator, ShortCircuitAndTernaryPatchTheirOwnJumps) {
	const Address x = param(gen.add_parameter("x", false, QZScriptDataType()));
	const Address y = param(gen.add_parameter("y", false, QZScriptDataType()));
	const Address result = local(gen.add_local("r", QZScriptDataType()));
	// Both operands jump to the same place when false, the ASSIGN_FALSE at 10, and a false x skips
	// the test of y.
	gen.write_and_left_operand(x);
	gen.write_and_right_operand(y);
	gen.write_end_and(result);
	// The ternary has its own pending jumps: the one at 12 goes to the false expression at 20, the
	// one at 18 past it to 23. Mixing them with those of the and would give wrong targets.
	gen.write_start_ternary(result);
	gen.write_ternary_condition(x);
	gen.write_ternary_true_expr(y);
	gen.write_ternary_false_expr(x);
	gen.write_end_ternary();
	gen.write_return(result, false);
	EXPECT_EQ(finish(),
			"0 JUMP_IF_NOT stack(3) jump(10)\n"
			"3 JUMP_IF_NOT stack(4) jump(10)\n"
			"6 ASSIGN_TRUE stack(5)\n"
			"8 JUMP jump(12)\n"
			"10 ASSIGN_FALSE stack(5)\n"
			"12 JUMP_IF_NOT stack(3) jump(20)\n"
			"15 ASSIGN stack(5) stack(4)\n"
			"18 JUMP jump(23)\n"
			"20 ASSIGN stack(5) stack(3)\n"
			"23 RETURN stack(5)\n"
			"25 END\n");
}

TEST_F(QZScriptVMGenerator, LogicAndConditionalsGiveTheirResults) {
	// (a and (b or c)) ? "yes" : "no"
	auto body = [](Gen &g) {
		const Address a = param(g.add_parameter("a", false, QZScriptDataType()));
		const Address b = param(g.add_parameter("b", false, QZScriptDataType()));
		const Address c = param(g.add_parameter("c", false, QZScriptDataType()));
		const Address inner = temporary(g);
		const Address outer = temporary(g);
		g.write_and_left_operand(a);
		// The or is written between the two operands of the and, so its jumps open and close while
		// the and still has one pending.
		g.write_or_left_operand(b);
		g.write_or_right_operand(c);
		g.write_end_or(inner);
		g.write_and_right_operand(inner);
		g.write_end_and(outer);
		const Address result = temporary(g);
		g.write_start_ternary(result);
		g.write_ternary_condition(outer);
		g.write_ternary_true_expr(constant(g, "yes"));
		g.write_ternary_false_expr(constant(g, "no"));
		g.write_end_ternary();
		g.write_return(result, false);
		g.pop_temporary();
		g.pop_temporary();
		g.pop_temporary();
	};
	QZScriptFunction *function = assemble(script.ptr(), "logic", body);
	// In the second case b fails but c makes inner true, so outer is true and the result "yes". In
	// the fourth a alone decides, and the or is not evaluated.
	const std::pair<std::vector<Variant>, const char *> cases[] = {
		{ { true, true, false }, "yes" },
		{ { true, false, true }, "yes" },
		{ { true, false, false }, "no" },
		{ { false, true, true }, "no" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(call(function, c.first), Variant(c.second));
	}
	memdelete(function);
}

TEST_F(QZScriptVMGenerator, IfElseAndJumpIfShared) {
	const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
	const Address result = local(gen.add_local("r", QZScriptDataType()));
	gen.write_if(v);
	gen.write_assign(result, constant(gen, 1));
	gen.write_else();
	gen.write_assign(result, constant(gen, 2));
	gen.write_endif();
	// Jumps over the next assignment when v holds a value of a shared type such as an Array.
	gen.write_jump_if_shared(v);
	gen.write_assign(result, constant(gen, 3));
	gen.write_end_jump_if_shared();
	gen.write_return(result, false);
	QZScriptFunction *function = end();
	EXPECT_EQ(disassembly(function),
			"0 JUMP_IF_NOT stack(3) jump(8)\n"
			"3 ASSIGN stack(4) const(0)\n"
			"6 JUMP jump(11)\n"
			"8 ASSIGN stack(4) const(1)\n"
			"11 JUMP_IF_SHARED stack(3) jump(17)\n"
			"14 ASSIGN stack(4) const(2)\n"
			"17 RETURN stack(4)\n"
			"19 END\n");
	// A bool is not shared, so true gives 1 and then 3. Array({ 1 }) counts as true and keeps 1;
	// an empty Array counts as false and keeps 2.
	EXPECT_EQ(call(function, { true }), Variant(3));
	EXPECT_EQ(call(function, { 0 }), Variant(3));
	EXPECT_EQ(call(function, { Array({ 1 }) }), Variant(1));
	EXPECT_EQ(call(function, { Array() }), Variant(2));
	memdelete(function);
}

TEST_F(QZScriptVMGenerator, CallsWithoutATargetUseAScratchTemporary) {
	const Address base = param(gen.add_parameter("o", false, QZScriptDataType()));
	Vector<Address> five;
	for (int i = 0; i < 5; i++) {
		five.push_back(base);
	}
	// The result needs a slot even when it is not wanted. The scratch temporary is released after
	// the call, so the async call below gets slot 5 again.
	gen.write_call(Address(), base, "m", five);
	gen.write_call_async(Address(), base, "m", {});
	// r is declared after two calls were written and still gets slot 4, ahead of the scratch
	// temporary at 5. Having a target selects CALL_RETURN in place of CALL.
	gen.write_call_self(local(gen.add_local("r", QZScriptDataType())), "m", {});
	// CALL takes 11 words: the opcode, the operand count, seven operands, the argument count and
	// the name. The other two have two operands each and take 6.
	EXPECT_EQ(finish(),
			"0 CALL stack(3) stack(3) stack(3) stack(3) stack(3) stack(3) stack(5) count(5) name(m)\n"
			"11 CALL_ASYNC stack(3) stack(5) count(0) name(m)\n"
			"17 CALL_RETURN self stack(4) count(0) name(m)\n"
			"23 END\n");
}

TEST_F(QZScriptVMGenerator, CountedInstructionsSizeTheArgumentArea) {
	const Address base = param(gen.add_parameter("o", false, QZScriptDataType()));
	gen.write_call(Address(), base, "m", { base, base, base, base, base });
	QZScriptFunction *function = end();
	// Five arguments, the base and the scratch target make 7 entries.
	EXPECT_EQ(function->instruction_args_size, 7);
	memdelete(function);
}

TEST_F(QZScriptVMGenerator, ConstructorsAndBuiltinMethodsAreValidatedByArgumentTypes) {
	const QZScriptDataType float_type = builtin(Variant::FLOAT);
	const Address x = param(gen.add_parameter("x", false, float_type), float_type);
	const Address n = param(gen.add_parameter("n", false, QZScriptDataType()));
	const Address v = local(gen.add_local("v", builtin(Variant::VECTOR2)), builtin(Variant::VECTOR2));
	// Both arguments are declared float, so the constructor can be picked now and is referred to
	// by its table index, C#0.
	gen.write_construct(v, Variant::VECTOR2, { x, x });
	// n has no declared type, so the choice is left to run time and the instruction names only the
	// type Vector2.
	gen.write_construct(v, Variant::VECTOR2, { x, n });
	// Without arguments nothing is unknown, so this is validated too and gets the next table
	// entry, C#1.
	gen.write_construct(v, Variant::VECTOR2, {});
	// The four operands are two key and value pairs, hence count(2) in the listing.
	gen.write_construct_dictionary(local(gen.add_local("d", QZScriptDataType())), { x, n, n, x });
	const std::string listing = finish();
	EXPECT_NE(listing.find("0 CONSTRUCT_VALIDATED stack(3) stack(3) stack(5) count(2) C#0"), std::string::npos) << listing;
	EXPECT_NE(listing.find("CONSTRUCT stack(3) stack(4) stack(5) count(2) type(Vector2)"), std::string::npos) << listing;
	EXPECT_NE(listing.find("CONSTRUCT_VALIDATED stack(5) count(0) C#1"), std::string::npos) << listing;
	EXPECT_NE(listing.find("CONSTRUCT_DICTIONARY stack(3) stack(4) stack(4) stack(3) stack(6) count(2)"), std::string::npos) << listing;
}

TEST_F(QZScriptVMGenerator, TypeAdjustOpcodesFollowTheTypeNumbering) {
	// NIL writes no code, so the four words checked below belong to the two adjustments that
	// follow.
	gen.write_type_adjust(local(gen.add_local("v", QZScriptDataType())), Variant::NIL);
	gen.write_type_adjust(local(3), Variant::VECTOR4);
	gen.write_type_adjust(local(3), Variant::VECTOR4I);
	const LocalVector<int32_t> &code = gen.get_code();
	ASSERT_EQ(code.size(), 4u);
	EXPECT_EQ(code[0], 127);
	EXPECT_EQ(code[2], 128);
	QZScriptFunction *function = end();
	// The function has no return and runs into END, which gives null and not the adjusted local.
	EXPECT_EQ(call(function, {}), Variant());
	memdelete(function);
}

TEST_F(QZScriptVMGenerator, UnresolvedTypesAreReportedAndGiveSafeCode) {
	ErrorCapture capture;
	const Address v = local(gen.add_local("v", QZScriptDataType()));
	// Each of the three writers reports the missing type and still emits an instruction: the test
	// becomes false, the assignment and the return untyped.
	gen.write_type_test(v, v, QZScriptDataType());
	EXPECT_EQ(capture.last_error(), "Compiler bug: unresolved type in type test.");
	gen.write_assign_with_conversion(v, v);
	EXPECT_EQ(capture.last_error(), "Compiler bug: unresolved assign.");
	gen.write_return(v, true);
	EXPECT_EQ(capture.last_error(), "Compiler bug: Unresolved return.");
	EXPECT_EQ(finish(), "0 ASSIGN_FALSE stack(3)\n2 ASSIGN stack(3) stack(3)\n5 RETURN stack(3)\n7 END\n");
}

TEST_F(QZScriptVMGenerator, LocalTrackingWritesScopeRecords) {
	// The flags sit on the language, not on the generator, and stay on until the function is
	// closed.
	language->track_local_variables = true;
	language->track_call_stacks = true;
	gen.write_newline(4);
	gen.add_local("a", QZScriptDataType());
	gen.start_block();
	gen.write_newline(5);
	gen.add_local("b", QZScriptDataType());
	gen.write_newline(6);
	gen.end_block();
	QZScriptFunction *function = end();
	// Switched off before the ASSERT, which on failure would leave the test with tracking still
	// on.
	language->track_local_variables = false;
	language->track_call_stacks = false;
	ASSERT_EQ(function->stack_debug.size(), 3);
	EXPECT_EQ(function->stack_debug[2].identifier, StringName("b"));
	EXPECT_FALSE(function->stack_debug[2].enters);
	EXPECT_EQ(function->stack_debug[2].line, 6);
	List<Pair<StringName, int>> vars;
	function->debug_get_stack_member_state(6, &vars);
	ASSERT_EQ(vars.size(), 2);
	EXPECT_EQ(disassembly(function), "0 LINE line(4)\n2 LINE line(5)\n4 LINE line(6)\n6 END\n");
	memdelete(function);
}

TEST(QZScriptVMVerifier, RefusesMalformedCode) {
	struct Case {
		std::vector<int32_t> code;
		const char *problem;
	};
	// Each entry breaks one rule. JUMP 1 points at its own operand; CONSTRUCT_ARRAY has two
	// operands, but a count of 5 needs six with the target; CALL 9 announces more operands than
	// there are words.
	const Case cases[] = {
		{ { OPCODE_ASSIGN, 3, 4 }, "The code does not end with OPCODE_END." },
		{ { OPCODE_ASSIGN, 3, 9, OPCODE_END }, "OPCODE_ASSIGN at 0: stack slot 9 is outside the frame of 5 slots." },
		{ { OPCODE_ASSIGN, 3, ADDR_CONSTANT_BIT, OPCODE_END }, "OPCODE_ASSIGN at 0: constant 0 does not exist." },
		{ { OPCODE_JUMP, 1, OPCODE_END }, "OPCODE_JUMP at 0: jump target 1 is not an instruction." },
		{ { OPCODE_AWAIT, 3, OPCODE_END }, "OPCODE_AWAIT at 0: not followed by OPCODE_AWAIT_RESUME." },
		{ { OPCODE_OPERATOR_VALIDATED, 3, 3, 3, 0, OPCODE_END }, "OPCODE_OPERATOR_VALIDATED at 0: table index 0 is outside its table of 0." },
		{ { OPCODE_CONSTRUCT_ARRAY, 2, 3, 4, 5, OPCODE_END }, "OPCODE_CONSTRUCT_ARRAY at 0: 2 operands do not match the count 5." },
		{ { OPCODE_CALL, 9, OPCODE_END }, "Instruction at 0 is cut short or has an unknown opcode (39)." },
		{ { 400, OPCODE_END }, "Instruction at 0 is cut short or has an unknown opcode (400)." },
		{ { OPCODE_TYPE_TEST_BUILTIN, 3, 4, 77, OPCODE_END }, "OPCODE_TYPE_TEST_BUILTIN at 0: type 77 does not exist." },
	};
	for (const Case &c : cases) {
		QZScriptFunction function;
		// Slots 0 to 4 exist, so 3 and 4 are valid in the table above and 9 is not. No constants
		// or table entries are added, which makes even index 0 wrong.
		function.stack_size = 5;
		function.instruction_args_size = 4;
		for (int32_t word : c.code) {
			function.code.push_back(word);
		}
		Vector<String> problems;
		EXPECT_FALSE(QZScriptByteCodeVerifier::verify(&function, &problems));
		ASSERT_FALSE(problems.is_empty());
		// Only the first problem is compared; further ones may follow it.
		EXPECT_EQ(text(problems[0]), c.problem);
	}
}

} // namespace
