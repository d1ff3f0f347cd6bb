// Errors of running code end the call and are reported as script errors: the depth and frame-byte
// limits, freed and missing objects behind method calls and members, typed assignments and returns
// of the wrong type, a method that frees its own owner, and operand tables too large to encode.
#include "tests/modules/qzscript/qzscript_big_stack.h"
#include "tests/modules/qzscript/qzscript_vm_test_support.h"

#include "core/object/method_bind.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

namespace {
using namespace qzscript_vm_test;

// These tests write small byte-code functions through generator callbacks, run them and compare
// the returned value and the errors an ErrorCapture recorded. In the fault tests a stopped call
// yields a null Variant and one script error, while the CallError, where it is checked, stays
// CALL_OK. Functions from assemble or write_end are deleted by the test, those from add_function
// are not. The first parameter sits in slot 3, which the listings rely on.
class QZScriptVMFaults : public QZScriptVMTest {};

using qzscript_big_stack::run_on_big_stack;

// down(n): if n <= 0: return "bottom"; return self.down(n - 1) — with p_locals extra locals.
void recursion_body(Gen &gen, int p_locals) {
	const Address n = param(gen.add_parameter("n", false, QZScriptDataType()));
	// The pads are not read; they only widen the frame, one slot each. With 4000 of them the frame
	// has 3 leading slots, n, the pads and 3 temporaries, 4007 in all.
	for (int i = 0; i < p_locals; i++) {
		gen.add_local(StringName("pad" + itos(i)), QZScriptDataType());
	}
	const Address test = temporary(gen);
	gen.write_binary_operator(test, Variant::OP_LESS_EQUAL, n, constant(gen, 0));
	gen.write_if(test);
	gen.write_return(constant(gen, "bottom"), false);
	gen.write_endif();
	const Address next = temporary(gen);
	gen.write_binary_operator(next, Variant::OP_SUBTRACT, n, constant(gen, 1));
	const Address result = temporary(gen);
	// The call goes by name on self, so running this body past n = 0 needs an instance whose
	// script has a function called "down".
	gen.write_call_self(result, "down", { next });
	gen.write_return(result, false);
	// One pop for each of test, next and result, which are all held at once until here and so have
	// three different slots.
	gen.pop_temporary();
	gen.pop_temporary();
	gen.pop_temporary();
}

TEST_F(QZScriptVMFaults, CallDepthLimitReturnsTheDefaultAndReports) {
	QZScriptFunction *down = add_function(script.ptr(), "down", [](Gen &gen) { recursion_body(gen, 0); });
	Object *owner = memnew(Object);
	QZScriptInstance *instance = script->create_instance(owner);
	// The lambda borrows the test's locals by reference, so it must be finished when
	// run_on_big_stack returns; the owner is deleted right after.
	run_on_big_stack([&]() {
		Callable::CallError error;
		// 2048 nested activations run.
		EXPECT_EQ(call(down, { 2047 }, &error, instance), Variant("bottom"));
		ErrorCapture capture;
		// down(2048) needs 2049 activations, for n = 2048 to 0, one more than the limit. The
		// innermost is refused and yields null, and its callers pass that null up.
		EXPECT_EQ(call(down, { 2048 }, &error, instance), Variant());
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		// One error for the whole chain: the callers do not report again as they unwind.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
		EXPECT_EQ(capture.errors[0].function, "down");
		EXPECT_EQ(capture.errors[0].error, "Stack overflow (stack size: 2048). Check for infinite recursion in your script.");
	});
	// This runs even after a failed ASSERT above, since that leaves only the lambda.
	memdelete(owner);
}

TEST_F(QZScriptVMFaults, FrameBytesPerThreadAreBounded) {
	// Frames of 4000 slots: the byte bound stops the recursion long before the depth limit.
	QZScriptFunction *down = add_function(script.ptr(), "down", [](Gen &gen) { recursion_body(gen, 4000); });
	// The bytes of one activation: a Variant per stack slot plus a pointer per entry of the
	// argument area. If a Variant has 24 bytes, 4007 slots come to 96168 bytes and 1048576 bytes
	// hold about ten frames.
	const size_t frame = size_t(down->stack_size) * sizeof(Variant) + size_t(down->instruction_args_size) * sizeof(Variant *);
	const int fits = int(QZScriptFunction::MAX_FRAME_BYTES_PER_THREAD / frame);
	Object *owner = memnew(Object);
	QZScriptInstance *instance = script->create_instance(owner);
	run_on_big_stack([&]() {
		// down(k) needs k + 1 activations, so this uses fits - 1 frames and stays under the bound,
		// while fits + 5 below asks for fits + 6.
		EXPECT_EQ(call(down, { fits - 2 }, nullptr, instance), Variant("bottom"));
		ErrorCapture capture;
		Callable::CallError error;
		EXPECT_EQ(call(down, { fits + 5 }, &error, instance), Variant());
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Stack overflow (the frames of nested calls exceed 1048576 bytes). Check for infinite recursion in your script.");
	});
	memdelete(owner);
}

TEST_F(QZScriptVMFaults, MethodCallsOnFreedOrNullObjectsEndTheCall) {
	MethodBind *get_id = ClassDB::get_method("Object", "get_instance_id");
	ASSERT_NE(get_id, nullptr);
	QZScriptFunction *general = add_function(script.ptr(), "general", [&](Gen &gen) {
		const Address base = param(gen.add_parameter("o", false, QZScriptDataType()));
		const Address result = temporary(gen);
		gen.write_call_method_bind(result, base, get_id, {});
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	QZScriptFunction *validated = add_function(script.ptr(), "validated", [&](Gen &gen) {
		const Address base = param(gen.add_parameter("o", false, QZScriptDataType()));
		// The validated form writes into a temporary typed INT, the general one into an untyped
		// temporary. Both must make the same checks on the base object.
		const Address result = temporary(gen, builtin(Variant::INT));
		gen.write_call_method_bind_validated(result, base, get_id, {});
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	Object *object = memnew(Object);
	// A Variant does not keep a plain Object alive, as it is not reference counted. After the
	// memdelete, live still names the old object and serves as the freed case.
	const Variant live(object);
	EXPECT_EQ(call(general, { live }), Variant(uint64_t(object->get_instance_id())));
	EXPECT_EQ(call(validated, { live }), Variant(uint64_t(object->get_instance_id())));
	memdelete(object);
	for (QZScriptFunction *function : { general, validated }) {
		ErrorCapture capture;
		EXPECT_EQ(call(function, { live }), Variant());
		EXPECT_EQ(call(function, { Variant(static_cast<Object *>(nullptr)) }), Variant());
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "'get_instance_id': Trying to call a function on a previously freed instance.");
		EXPECT_EQ(capture.errors[1].error, "'get_instance_id': Trying to call a function on a null value.");
	}
}

TEST_F(QZScriptVMFaults, MembersWithoutAnInstanceEndTheCall) {
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address result = temporary(gen);
		gen.write_get_member(result, "name");
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	// Here the member address is itself the operand of RETURN, whereas f asks for a property by
	// name. The two paths have different error texts.
	QZScriptFunction *by_member_address = add_function(script.ptr(), "g", [](Gen &gen) {
		gen.write_return(member(0), false);
	});
	ErrorCapture capture;
	EXPECT_EQ(call(function, {}), Variant());
	EXPECT_EQ(call(by_member_address, {}), Variant());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Trying to access a property without an instance.");
	EXPECT_EQ(capture.errors[1].error, "Member access without an instance (or an invalid address).");
}

TEST_F(QZScriptVMFaults, MethodThatFreesItsOwnerStillReadsItsMembers) {
	// f(): self.free(); return member 0
	script->member_count = 1;
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		// The empty Address means that no result is wanted. The owner is destroyed while f is
		// still running on it, so the member read that follows happens after it is gone.
		gen.write_call_self(Address(), "free", {});
		gen.write_return(member(0), false);
	});
	Object *owner = memnew(Object);
	QZScriptInstance *instance = script->create_instance(owner);
	// The value has to come back from the instance's member storage, which must therefore last
	// until the call is over, longer than the owner.
	instance->members->values[0] = 42;
	// Taken before the call, because owner dangles afterwards. The lookup by id then shows that
	// the object is gone, and the test must not delete it again.
	const ObjectID id = owner->get_instance_id();
	EXPECT_EQ(call(function, {}, nullptr, instance), Variant(42));
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(QZScriptVMFaults, TypedAssignmentsCheckOrEndTheCall) {
	// f(v): var x: <type> = v (with conversion); return x
	auto assign = [&](const QZScriptDataType &p_type) {
		return assemble(script.ptr(), "assign", [&](Gen &gen) {
			const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
			const Address x = local(gen.add_local("x", p_type), p_type);
			gen.write_assign_with_conversion(x, v);
			gen.write_return(x, false);
		});
	};
	QZScriptFunction *to_int = assign(builtin(Variant::INT));
	QZScriptFunction *to_int_array = assign(typed_array(Variant::INT));
	QZScriptFunction *to_node = assign(native("Node"));
	EXPECT_EQ(disassembly(to_node), "0 ASSIGN_TYPED_NATIVE stack(4) stack(3) const(0)\n4 RETURN stack(4)\n6 END\n");
	Array ints;
	// The element type equals that of the target, so this array is accepted. The untyped Array()
	// in the table below is refused although it is empty.
	ints.set_typed(Variant::INT, StringName(), Variant());
	Object *node = memnew(qzscript_test::Node);
	// In spite of its name this is a plain Object: the case of a live object of the wrong class.
	Object *texture = memnew(Object);
	{
		ErrorCapture capture;
		// Numbers convert and lose their fraction, so 3.7 gives 3.
		EXPECT_EQ(call(to_int, { 3.7 }), Variant(3));
		EXPECT_EQ(call(to_int_array, { ints }), Variant(ints));
		EXPECT_EQ(call(to_node, { node }), Variant(node));
		// Null is accepted for an object type without an error.
		EXPECT_EQ(call(to_node, { Variant() }), Variant());
		EXPECT_TRUE(capture.errors.empty());
	}
	struct Case {
		QZScriptFunction *function;
		Variant value;
		const char *error;
	};
	// The values refer to node and texture without owning them, so both objects are deleted only
	// after the loop.
	const Case cases[] = {
		{ to_int, Array(), "Trying to assign value of type 'Array' to a variable of type 'int'." },
		{ to_int_array, Array(), "Trying to assign a value of type 'Array' to a typed Array variable of another element type." },
		{ to_node, "text", "Trying to assign value of type 'String' to a variable of type 'Node'." },
		{ to_node, texture, "Trying to assign value of type 'Object' to a variable of type 'Node'." },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		EXPECT_EQ(call(c.function, { c.value }), Variant());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
	}
	memdelete(node);
	memdelete(texture);
	for (QZScriptFunction *function : { to_int, to_int_array, to_node }) {
		memdelete(function);
	}
}

TEST_F(QZScriptVMFaults, TypedReturnsConvertOrReport) {
	auto returning = [&](const char *p_name, const QZScriptDataType &p_type) {
		return add_function(script.ptr(), p_name, [&](Gen &gen) {
			const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
			// The true asks for the value to be brought to the function's return type, which
			// add_function receives as its last argument.
			gen.write_return(v, true);
		}, p_type);
	};
	QZScriptFunction *as_int = returning("as_int", builtin(Variant::INT));
	EXPECT_EQ(disassembly(as_int), "0 RETURN_TYPED_BUILTIN stack(3) type(int)\n3 END\n");
	{
		ErrorCapture capture;
		// An assignment of an Array to an int variable is an error, but a return is lenient: a
		// Dictionary silently becomes 0, the default of int.
		EXPECT_EQ(call(as_int, { Dictionary() }), Variant(0));
		EXPECT_EQ(call(as_int, { 2.9 }), Variant(2));
		EXPECT_TRUE(capture.errors.empty());
	}
	QZScriptFunction *as_array = returning("as_array", typed_array(Variant::INT));
	QZScriptFunction *as_node = returning("as_node", native("Node"));
	ErrorCapture capture;
	// Typed arrays and native classes do report, and the caller gets null, not an empty typed
	// Array.
	EXPECT_EQ(call(as_array, { Array() }), Variant());
	EXPECT_EQ(call(as_node, { 5 }), Variant());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Trying to return a value of type 'Array' where a typed Array is required.");
	EXPECT_EQ(capture.errors[1].error, "Trying to return value of type 'int' from a function whose return type is 'Node'.");
}

TEST_F(QZScriptVMFaults, TypeAdjustmentKeepsOrReplaces) {
	// f(v): adjust v to Array; adjust v to PackedByteArray (p_second); return v
	auto adjust = [&](Variant::Type p_type) {
		return add_function(script.ptr(), text(Variant::get_type_name(p_type)).c_str(), [&](Gen &gen) {
			const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
			// v is adjusted in place in its parameter slot, so the returned value shows what the
			// instruction left there.
			gen.write_type_adjust(v, p_type);
			gen.write_return(v, false);
		});
	};
	Array array({ 1 });
	// A slot that already holds an Array is left alone: is_identical checks for the same array,
	// not an equal copy.
	EXPECT_TRUE(call(adjust(Variant::ARRAY), { array }).is_identical(array));
	// A packed array is replaced even though its type already fits, so { 1, 2 } comes back empty.
	// Adjusting does not convert either: 5 becomes a zero Vector4 below.
	EXPECT_EQ(call(adjust(Variant::PACKED_BYTE_ARRAY), { PackedByteArray({ 1, 2 }) }), Variant(PackedByteArray()));
	EXPECT_EQ(call(adjust(Variant::VECTOR4), { 5 }), Variant(Vector4()));
	EXPECT_EQ(call(adjust(Variant::VECTOR4I), { 5 }), Variant(Vector4i()));
	// Adjusting an int slot that held a float clears the payload.
	EXPECT_EQ(call(adjust(Variant::INT), { 2.5 }), Variant(0));
}

TEST_F(QZScriptVMFaults, DictionaryLiteralKeepsTheLastValueOfARepeatedKey) {
	const Variant result = call_both_ways(script.ptr(), [](Gen &gen) {
		const Address d = temporary(gen);
		// Keys and values alternate in one flat list, so these are two pairs with the same key.
		// The later value, 2, overwrites 1.
		gen.write_construct_dictionary(d, { constant(gen, "k"), constant(gen, 1), constant(gen, "k"), constant(gen, 2) });
		gen.write_return(d, false);
		gen.pop_temporary();
	}, {});
	Dictionary expected;
	expected["k"] = 2;
	EXPECT_EQ(result, Variant(expected));
}

TEST_F(QZScriptVMFaults, OperandIndicesBeyondTheirBitsAreRefused) {
	// The limit is static and applies to later generators too, until 0 brings back the normal one.
	Gen::set_operand_index_limit(4);
	ErrorCapture capture;
	{
		Gen gen;
		gen.write_start(script.ptr(), "too_many", false, Variant(), QZScriptDataType());
		const Address list = temporary(gen);
		// Five different constants get the indices 0 to 4. A limit of 4 allows only 0 to 3, so the
		// fifth makes write_end return null.
		gen.write_construct_array(list, { constant(gen, 0), constant(gen, 1), constant(gen, 2), constant(gen, 3), constant(gen, 4) });
		gen.pop_temporary();
		EXPECT_EQ(gen.write_end(), nullptr);
	}
	// Reset before the ASSERT, which on failure would leave the test at once and carry the small
	// limit into other tests.
	Gen::set_operand_index_limit(0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Function \"too_many\" has too many constants: an operand holds at most 4 of them.");
	// The real limit is the 24 bits of an operand word.
	Gen gen;
	gen.write_start(script.ptr(), "fine", false, Variant(), QZScriptDataType());
	gen.write_return(constant(gen, 4), false);
	QZScriptFunction *fine = gen.write_end();
	ASSERT_NE(fine, nullptr);
	memdelete(fine);
}

TEST_F(QZScriptVMFaults, OneOperatorCacheFilledByEightThreads) {
	QZScriptFunction *function = add_function(script.ptr(), "mul", [](Gen &gen) {
		const Address a = param(gen.add_parameter("a", false, QZScriptDataType()));
		const Address b = param(gen.add_parameter("b", false, QZScriptDataType()));
		const Address result = temporary(gen);
		gen.write_binary_operator(result, Variant::OP_MULTIPLY, a, b);
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	std::atomic<int> failures{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&, t]() {
			for (int i = 0; i < 2000; i++) {
				// Mixes float * int with int * int, shifted by the thread number: at i = 0 threads
				// 0, 3 and 6 use floats and the others ints. Both type pairs thus compete for the
				// one cache.
				const bool floats = (i + t) % 3 == 0;
				const Variant result = floats ? call(function, { 0.5, i }) : call(function, { t, i });
				// Halves are exact in binary floating point, so no tolerance is needed. Mismatches
				// are only counted here and checked after the joins.
				if (result != (floats ? Variant(0.5 * i) : Variant(int64_t(t) * i))) {
					failures++;
				}
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(failures.load(), 0);
	// Word 5 holds the operand types the instruction was cached for, the left one shifted up by 8
	// bits. With INT numbered 2 and FLOAT 3, int * int is 514 and float * int is 770; either may
	// win.
	const int32_t key = function->code[5];
	EXPECT_TRUE(key == 514 || key == ((int32_t(Variant::FLOAT) << 8) | int32_t(Variant::INT))) << key;
}

TEST_F(QZScriptVMFaults, JumpsIntoTheMiddleOfAnInstructionOrPastTheCodeNeverRun) {
	// A function whose conditional jump is made to land inside an instruction, past the code or
	// before it: the call ends with the error before anything runs.
	const auto make = [this](const char *p_name) {
		return assemble(script.ptr(), p_name, [](Gen &gen) {
			const Address a = param(gen.add_parameter("a", false, QZScriptDataType()));
			gen.write_if(a);
			gen.write_return(a, false);
			gen.write_endif();
			gen.write_return(Address(), false);
		});
	};
	QZScriptFunction *fine = make("fine");
	ASSERT_NE(fine, nullptr);
	// Pins the layout that the patching below needs: word 0 is the opcode, word 1 the condition
	// and word 2 the jump target.
	ASSERT_EQ(fine->code[0], int32_t(OPCODE_JUMP_IF_NOT));
	EXPECT_EQ(call(fine, { 5 }), Variant(5));
	EXPECT_EQ(call(fine, { 0 }), Variant());
	memdelete(fine);
	// Word 1 is the jump's own condition and word 4 the operand of the RETURN at 3. -1 lies before
	// the code, and 1000 is replaced below by code.size(), the first index past the end.
	const int32_t bad_targets[] = { 1, 4, -1, 1000 };
	for (int32_t target : bad_targets) {
		QZScriptFunction *function = make("bad");
		ASSERT_NE(function, nullptr);
		ASSERT_EQ(function->code[0], int32_t(OPCODE_JUMP_IF_NOT));
		function->code[2] = target == 1000 ? int32_t(function->code.size()) : target;
		ErrorCapture capture;
		EXPECT_EQ(call(function, { 0 }), Variant()) << target;
		// With 5 the jump would not be taken, yet the call fails too: the code is refused as a
		// whole, not when the jump is reached.
		EXPECT_EQ(call(function, { 5 }), Variant()) << target;
		ASSERT_EQ(capture.errors.size(), 2u) << target;
		EXPECT_EQ(capture.errors[0].error, "Member access without an instance (or an invalid address).");
		memdelete(function);
	}
}

} // namespace
