// Every loop family, run on assembled for loops: ranges against Python's range (the expected
// lists below are what `list(range(...))` prints), containers, strings, packed arrays, objects
// with an iterator protocol, and the same loops through the general iteration instructions.
#include "tests/modules/qzscript/qzscript_vm_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {
using namespace qzscript_vm_test;

// Generates loop functions instruction by instruction, runs them and compares the values they
// visited with fixed lists. The bodies gather each loop variable in an Array named out, except the
// while loop, which returns a sum. A for loop is generated in a set order: start_for, the
// assignment of its container or range, the loop variable, write_for_iteration, the body and
// write_endfor. collect_body covers loops over one value and range_body covers loops over three
// bounds, while tests that need other control flow bring their own body. Tests of values mostly go
// through call_both_ways; those of instruction text or of a failure use add_function.
class QZScriptVMLoops : public QZScriptVMTest {};

// f(c): out = []; for v in c: out.push_back(v); return out — the container typed as given.
void collect_body(Gen &gen, const QZScriptDataType &p_container_type, bool p_untyped_parameter = false) {
	// The parameter's type and the type the loop is generated for can differ: an untyped parameter
	// lets a value of any kind reach a loop built for one type.
	const QZScriptDataType parameter_type = p_untyped_parameter ? QZScriptDataType() : p_container_type;
	const Address c = param(gen.add_parameter("c", false, parameter_type), parameter_type);
	const Address out = local(gen.add_local("out", QZScriptDataType()));
	// Created ahead of the loop, so that a loop without iterations returns an empty Array and not
	// null.
	gen.write_construct_array(out, {});
	gen.start_block();
	// The last argument says whether this is a range loop. write_for_iteration and write_endfor
	// are given the same answer, and the three must agree.
	gen.start_for(QZScriptDataType(), p_container_type, false);
	gen.write_for_container_assignment(c);
	const Address v = local(gen.add_local("v", QZScriptDataType()));
	gen.write_for_iteration(v, false, false);
	// The empty Address as target means that the result of push_back is not wanted.
	gen.write_call(Address(), out, "push_back", { v });
	gen.write_endfor(false);
	gen.end_block();
	gen.write_return(out, false);
}

// f(from, to, step): out = []; for v in range(from, to, step): out.push_back(v); return out.
void range_body(Gen &gen) {
	const QZScriptDataType int_type = builtin(Variant::INT);
	const Address from = param(gen.add_parameter("from", false, int_type), int_type);
	const Address to = param(gen.add_parameter("to", false, int_type), int_type);
	const Address step = param(gen.add_parameter("step", false, int_type), int_type);
	const Address out = local(gen.add_local("out", QZScriptDataType()));
	gen.write_construct_array(out, {});
	gen.start_block();
	gen.start_for(int_type, QZScriptDataType(), true);
	// Takes the place of the container assignment in collect_body: three bounds are stored for the
	// loop instead of one container.
	gen.write_for_range_assignment(from, to, step);
	const Address v = local(gen.add_local("v", int_type), int_type);
	gen.write_for_iteration(v, false, true);
	gen.write_call(Address(), out, "push_back", { v });
	gen.write_endfor(true);
	gen.end_block();
	gen.write_return(out, false);
}

// Takes int64_t so that values near the ends of the 64-bit range and 1 << 40 reach the Array
// without being narrowed.
Array ints(std::initializer_list<int64_t> p_values) {
	Array array;
	for (int64_t value : p_values) {
		array.push_back(value);
	}
	return array;
}

TEST_F(QZScriptVMLoops, RangeLoopsMatchPythonRange) {
	constexpr int64_t max = std::numeric_limits<int64_t>::max();
	constexpr int64_t min = std::numeric_limits<int64_t>::min();
	struct Case {
		int64_t from, to, step;
		Array expected;
	};
	// The end is left out in both directions: 0 to 10 by 3 stops after 9 because 12 is past the
	// end, and 5 to 0 by -2 stops after 1 because -1 is. A step that points away from the end
	// gives no iteration.
	const Case cases[] = {
		{ 5, 0, -2, ints({ 5, 3, 1 }) }, // range(5, 0, -2)
		{ 0, 5, -1, ints({}) },
		{ 2, 2, 1, ints({}) },
		{ 5, 0, 1, ints({}) },
		{ 1, 4, 1, ints({ 1, 2, 3 }) },
		{ 0, 10, 3, ints({ 0, 3, 6, 9 }) },
		{ 0, 3, 0, ints({}) }, // a step of 0 never starts a loop
		// range(2**63 - 4, 2**63 - 1, 2): the next step would pass the int64 range; the loop ends.
		{ max - 3, max, 2, ints({ max - 3, max - 1 }) },
		{ min + 3, min, -2, ints({ min + 3, min + 1 }) },
	};
	for (const Case &c : cases) {
		const Variant result = call_both_ways(script.ptr(), range_body, { c.from, c.to, c.step });
		// The bounds are printed on failure because the cases share this one check.
		EXPECT_EQ(result, Variant(c.expected)) << c.from << " " << c.to << " " << c.step << " gave " << text(result.stringify());
	}
}

TEST_F(QZScriptVMLoops, RangeBoundsOfOtherTypesCountAsInts) {
	// The same loop over untyped bounds: the begin converts them (int(3.9) is 3), and the steps
	// count with the converted values. Expected lists as Python prints list(range(...)).
	auto untyped_range_body = [](Gen &gen) {
		const Address from = param(gen.add_parameter("from", false, QZScriptDataType()));
		const Address to = param(gen.add_parameter("to", false, QZScriptDataType()));
		const Address step = param(gen.add_parameter("step", false, QZScriptDataType()));
		const Address out = local(gen.add_local("out", QZScriptDataType()));
		gen.write_construct_array(out, {});
		gen.start_block();
		// The loop is still generated as an int range although its bounds are untyped, so the
		// conversion is left to the running loop.
		gen.start_for(builtin(Variant::INT), QZScriptDataType(), true);
		gen.write_for_range_assignment(from, to, step);
		const Address v = local(gen.add_local("v", builtin(Variant::INT)), builtin(Variant::INT));
		gen.write_for_iteration(v, false, true);
		gen.write_call(Address(), out, "push_back", { v });
		gen.write_endfor(true);
		gen.end_block();
		gen.write_return(out, false);
	};
	// With 3.9 counted as 3, the value 3 is the end and is left out; comparing with 3.9 itself
	// would have added it.
	EXPECT_EQ(call_both_ways(script.ptr(), untyped_range_body, { 0, 3.9, 1 }), Variant(ints({ 0, 1, 2 })));
	EXPECT_EQ(call_both_ways(script.ptr(), untyped_range_body, { 1, 8, 2.0 }), Variant(ints({ 1, 3, 5, 7 })));
	// true counts as 1, and -2.5 is cut toward zero to -2, which gives 6, 4, 2. Rounding down to
	// -3 would give 6, 3.
	EXPECT_EQ(call_both_ways(script.ptr(), untyped_range_body, { 6, true, -2.5 }), Variant(ints({ 6, 4, 2 })));
}

TEST_F(QZScriptVMLoops, RangeLoopDisassembly) {
	QZScriptFunction *function = add_function(script.ptr(), "f", range_body);
	// The three ASSIGN lines copy the bounds into slots of the loop's own, so it no longer reads
	// the parameters. The begin at 13 leaves for 41 when the range is empty; otherwise the jump at
	// 20 passes over the step at 22 and enters the body at 28. The instruction at 35 steps and
	// jumps straight back to 28, or falls through to the return at 41.
	EXPECT_EQ(disassembly(function),
			"0 CONSTRUCT_ARRAY stack(6) count(0)\n"
			"4 ASSIGN stack(8) stack(3)\n"
			"7 ASSIGN stack(9) stack(4)\n"
			"10 ASSIGN stack(10) stack(5)\n"
			"13 ITERATE_BEGIN_RANGE stack(7) stack(8) stack(9) stack(10) stack(11) jump(41)\n"
			"20 JUMP jump(28)\n"
			"22 ITERATE_RANGE stack(7) stack(9) stack(10) stack(11) jump(41)\n"
			"28 CALL stack(11) stack(6) stack(12) count(1) name(push_back)\n"
			"35 ITERATE_RANGE_LOOP stack(7) stack(9) stack(10) stack(11) jump(28)\n"
			"41 RETURN stack(6)\n"
			"43 END\n");
}

TEST_F(QZScriptVMLoops, CountingAndContainerLoops) {
	Dictionary ordered;
	// The keys are inserted out of sorted order and mostly differ from their values, so the
	// expected list shows that the loop yields keys in insertion order.
	ordered["z"] = 1;
	ordered["a"] = 2;
	ordered[3] = 3;
	struct Case {
		Variant::Type type;
		Variant container;
		Array expected;
	};
	// A float counts up from 0.0 while below it, so 2.5 gives three values. Two-part vectors hold
	// begin and end, and three-part vectors add the step: Vector3(0, 1, 0.25) gives 0.0, 0.25,
	// 0.5, 0.75. The 32-bit float entries are exactly representable, so they compare equal after
	// widening. Strings are walked by character, so the accented letter is one element.
	const Case cases[] = {
		{ Variant::INT, 3, ints({ 0, 1, 2 }) }, // range(3)
		{ Variant::INT, 0, ints({}) },
		{ Variant::INT, -5, ints({}) },
		{ Variant::FLOAT, 2.5, Array({ 0.0, 1.0, 2.0 }) },
		{ Variant::VECTOR2, Vector2(0.5, 3), Array({ 0.5, 1.5, 2.5 }) },
		{ Variant::VECTOR2I, Vector2i(1, 4), ints({ 1, 2, 3 }) },
		{ Variant::VECTOR3, Vector3(0, 1, 0.25), Array({ 0.0, 0.25, 0.5, 0.75 }) },
		{ Variant::VECTOR3I, Vector3i(5, 0, -2), ints({ 5, 3, 1 }) },
		{ Variant::VECTOR3I, Vector3i(0, 5, -1), ints({}) },
		{ Variant::STRING, String(U"h\u00e9llo"), Array({ "h", String(U"\u00e9"), "l", "l", "o" }) },
		{ Variant::STRING, String(), Array() },
		{ Variant::DICTIONARY, ordered, Array({ "z", "a", 3 }) },
		{ Variant::DICTIONARY, Dictionary(), Array() },
		{ Variant::ARRAY, Array({ 1, "two", 3.0 }), Array({ 1, "two", 3.0 }) },
		{ Variant::ARRAY, Array(), Array() },
		{ Variant::PACKED_BYTE_ARRAY, PackedByteArray({ 1, 255 }), ints({ 1, 255 }) },
		{ Variant::PACKED_INT32_ARRAY, PackedInt32Array({ -7, 8 }), ints({ -7, 8 }) },
		{ Variant::PACKED_INT64_ARRAY, PackedInt64Array({ int64_t(1) << 40 }), ints({ int64_t(1) << 40 }) },
		{ Variant::PACKED_FLOAT32_ARRAY, PackedFloat32Array({ 0.5f, -2.0f }), Array({ 0.5, -2.0 }) },
		{ Variant::PACKED_FLOAT64_ARRAY, PackedFloat64Array({ 0.1 }), Array({ 0.1 }) },
		{ Variant::PACKED_STRING_ARRAY, PackedStringArray({ "a", "b" }), Array({ "a", "b" }) },
		{ Variant::PACKED_VECTOR2_ARRAY, PackedVector2Array({ Vector2(1, 2) }), Array({ Vector2(1, 2) }) },
		{ Variant::PACKED_VECTOR3_ARRAY, PackedVector3Array({ Vector3(1, 2, 3) }), Array({ Vector3(1, 2, 3) }) },
		{ Variant::PACKED_COLOR_ARRAY, PackedColorArray({ Color(1, 0, 0) }), Array({ Color(1, 0, 0) }) },
		{ Variant::PACKED_VECTOR4_ARRAY, PackedVector4Array({ Vector4(1, 2, 3, 4) }), Array({ Vector4(1, 2, 3, 4) }) },
		{ Variant::PACKED_BYTE_ARRAY, PackedByteArray(), Array() },
	};
	for (const Case &c : cases) {
		// The parameter and the loop both get the type of the case, and a fresh body is generated
		// for each case.
		const Variant result = call_both_ways(script.ptr(), [&](Gen &gen) { collect_body(gen, builtin(c.type)); }, { c.container });
		EXPECT_EQ(result, Variant(c.expected)) << Variant::get_type_name(c.type).utf8().get_data() << " gave " << text(result.stringify());
	}
}

TEST_F(QZScriptVMLoops, TypedContainerPicksItsOwnInstructions) {
	QZScriptFunction *array_loop = add_function(script.ptr(), "a", [](Gen &gen) { collect_body(gen, typed_array(Variant::INT)); });
	EXPECT_NE(disassembly(array_loop).find("ITERATE_BEGIN_ARRAY"), std::string::npos);
	QZScriptFunction *untyped = add_function(script.ptr(), "u", [](Gen &gen) { collect_body(gen, QZScriptDataType()); });
	// The text includes the following " stack" because "ITERATE_BEGIN" alone would also match
	// ITERATE_BEGIN_ARRAY and ITERATE_BEGIN_OBJECT.
	EXPECT_NE(disassembly(untyped).find("ITERATE_BEGIN stack"), std::string::npos);
	// A known built-in type is not enough to get an instruction of its own: Color ends up with the
	// general one, as the untyped container does.
	QZScriptFunction *color = add_function(script.ptr(), "c", [](Gen &gen) { collect_body(gen, builtin(Variant::COLOR)); });
	EXPECT_NE(disassembly(color).find("ITERATE_BEGIN stack"), std::string::npos);
	QZScriptFunction *node = add_function(script.ptr(), "n", [](Gen &gen) { collect_body(gen, native("Node")); });
	EXPECT_NE(disassembly(node).find("ITERATE_BEGIN_OBJECT"), std::string::npos);
	// The general loop over an untyped value iterates what it holds.
	EXPECT_EQ(call(untyped, { Array({ 4, 5 }) }), Variant(ints({ 4, 5 })));
}

TEST_F(QZScriptVMLoops, ArrayChangedInsideItsLoopIsSeenByLaterSteps) {
	// for v in c: out.push_back(v); if v < 3: c.push_back(v + 1)
	auto body = [](Gen &gen) {
		const QZScriptDataType array_type = builtin(Variant::ARRAY);
		const Address c = param(gen.add_parameter("c", false, array_type), array_type);
		const Address out = local(gen.add_local("out", QZScriptDataType()));
		gen.write_construct_array(out, {});
		gen.start_block();
		gen.start_for(QZScriptDataType(), array_type, false);
		gen.write_for_container_assignment(c);
		const Address v = local(gen.add_local("v", QZScriptDataType()));
		gen.write_for_iteration(v, false, false);
		gen.write_call(Address(), out, "push_back", { v });
		const Address less = temporary(gen);
		gen.write_binary_operator(less, Variant::OP_LESS, v, constant(gen, 3));
		// The condition stops the growth: 0, 1 and 2 each append their successor, and 3 appends
		// nothing, so the loop ends.
		gen.write_if(less);
		const Address next = temporary(gen);
		gen.write_binary_operator(next, Variant::OP_ADD, v, constant(gen, 1));
		// Arrays are shared by reference, so appending through the parameter also lengthens the
		// Array that the loop is walking.
		gen.write_call(Address(), c, "push_back", { next });
		// Temporaries are popped in the reverse of the order they were taken: next inside the
		// branch, less after it.
		gen.pop_temporary();
		gen.write_endif();
		gen.pop_temporary();
		gen.write_endfor(false);
		gen.end_block();
		gen.write_return(out, false);
	};
	// Starting from one element, the loop visits four. Had the size been fixed at the start, the
	// result would be just 0.
	EXPECT_EQ(call_both_ways(script.ptr(), body, { Array({ 0 }) }), Variant(ints({ 0, 1, 2, 3 })));
}

TEST_F(QZScriptVMLoops, ObjectIteratorProtocol) {
	// _iter_init(state): state[0] = 10; return true
	// _iter_next(state): state[0] = state[0] + 10; return state[0] <= 30
	// _iter_get(counter): return counter * 2
	Ref<QZScript> iterable;
	iterable.instantiate();
	add_function(iterable.ptr(), "_iter_init", [](Gen &gen) {
		const Address state = param(gen.add_parameter("state", false, QZScriptDataType()));
		// The state is a container whose element 0 holds the counter. Writing into it is how the
		// method hands its start value back to the loop.
		gen.write_set(state, constant(gen, 0), constant(gen, 10));
		gen.write_return(constant(gen, true), false);
	});
	add_function(iterable.ptr(), "_iter_next", [](Gen &gen) {
		const Address state = param(gen.add_parameter("state", false, QZScriptDataType()));
		const Address current = temporary(gen);
		// write_get takes the target, the index and then the source, whereas write_set starts with
		// the container that is written to.
		gen.write_get(current, constant(gen, 0), state);
		gen.write_binary_operator(current, Variant::OP_ADD, current, constant(gen, 10));
		// The advanced counter is stored before the comparison, since the answer returned below
		// only tells whether to go on.
		gen.write_set(state, constant(gen, 0), current);
		const Address more = temporary(gen);
		gen.write_binary_operator(more, Variant::OP_LESS_EQUAL, current, constant(gen, 30));
		gen.write_return(more, false);
		gen.pop_temporary();
		gen.pop_temporary();
	});
	add_function(iterable.ptr(), "_iter_get", [](Gen &gen) {
		// Here the parameter is the counter itself and not the container around it, so it can be
		// multiplied directly.
		const Address counter = param(gen.add_parameter("counter", false, QZScriptDataType()));
		const Address doubled = temporary(gen);
		gen.write_binary_operator(doubled, Variant::OP_MULTIPLY, counter, constant(gen, 2));
		gen.write_return(doubled, false);
		gen.pop_temporary();
	});
	Object *object = memnew(Object);
	// Attaches the script to the object, which is what lets the loop find the three methods on it.
	iterable->create_instance(object);
	const Variant result = call_both_ways(script.ptr(), [](Gen &gen) { collect_body(gen, native("Object")); }, { object });
	// The counter runs through 10, 20 and 30, and _iter_get doubles each. The next step makes it
	// 40, which fails the test against 30 and ends the loop.
	EXPECT_EQ(result, Variant(ints({ 20, 40, 60 })));

	// _iter_init answering false runs no iteration.
	Ref<QZScript> empty;
	empty.instantiate();
	add_function(empty.ptr(), "_iter_init", [](Gen &gen) {
		// Declared although the body does not use it, because the loop passes the state to
		// _iter_init.
		gen.add_parameter("state", false, QZScriptDataType());
		gen.write_return(constant(gen, false), false);
	});
	Object *nothing = memnew(Object);
	empty->create_instance(nothing);
	// This script has neither _iter_next nor _iter_get, so the loop has to finish on the answer of
	// _iter_init alone.
	EXPECT_EQ(call_both_ways(script.ptr(), [](Gen &gen) { collect_body(gen, native("Object")); }, { nothing }), Variant(Array()));
	memdelete(object);
	memdelete(nothing);
}

TEST_F(QZScriptVMLoops, ObjectLoopOverAFreedObjectEndsTheCall) {
	// The parameter is left untyped while the loop is built for Object, so the freed value is met
	// by the loop's own instruction and not by a typed parameter.
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) { collect_body(gen, native("Object"), true); });
	Object *object = memnew(Object);
	// Made while the object is alive; after memdelete the Variant still names it, and that is the
	// value under test.
	const Variant stale(object);
	memdelete(object);
	ErrorCapture capture;
	// Null and not an empty Array: the call stops at the loop and never reaches the return of out.
	EXPECT_EQ(call(function, { stale }), Variant());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Trying to iterate a previously freed instance.");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
}

TEST_F(QZScriptVMLoops, BreakAndContinue) {
	// for v in 10: if v == 2: continue; if v == 5: break; out.push_back(v)
	auto body = [](Gen &gen) {
		const QZScriptDataType int_type = builtin(Variant::INT);
		const Address n = param(gen.add_parameter("n", false, int_type), int_type);
		const Address out = local(gen.add_local("out", QZScriptDataType()));
		gen.write_construct_array(out, {});
		gen.start_block();
		// An int as the container makes the loop count from 0 up to it, so both the element and
		// the container are int.
		gen.start_for(int_type, int_type, false);
		gen.write_for_container_assignment(n);
		const Address v = local(gen.add_local("v", int_type), int_type);
		gen.write_for_iteration(v, false, false);
		const Address test = temporary(gen);
		gen.write_binary_operator(test, Variant::OP_EQUAL, v, constant(gen, 2, true));
		gen.write_if(test);
		// Must still advance the counter: if it went back to the body without a step, the loop
		// would stay at 2.
		gen.write_continue();
		gen.write_endif();
		// The same temporary serves both tests, as the first result is no longer needed once its
		// branch is closed.
		gen.write_binary_operator(test, Variant::OP_EQUAL, v, constant(gen, 5, true));
		gen.write_if(test);
		gen.write_break();
		gen.write_endif();
		gen.pop_temporary();
		gen.write_call(Address(), out, "push_back", { v });
		gen.write_endfor(false);
		gen.end_block();
		gen.write_return(out, false);
	};
	// 2 is skipped before the push and 5 leaves the loop before it, so 5 to 9 are missing as well.
	EXPECT_EQ(call_both_ways(script.ptr(), body, { 10 }), Variant(ints({ 0, 1, 3, 4 })));
}

TEST_F(QZScriptVMLoops, WhileLoopSumsToAHundred) {
	// i = 0; s = 0; while i < 100: i += 1; s += i
	auto body = [](Gen &gen) {
		const QZScriptDataType int_type = builtin(Variant::INT);
		const Address i = local(gen.add_local("i", int_type), int_type);
		const Address s = local(gen.add_local("s", int_type), int_type);
		gen.write_assign(i, constant(gen, 0));
		gen.write_assign(s, constant(gen, 0));
		// Comes before the comparison is written, so that each round returns to this point and
		// tests i again.
		gen.start_while_condition();
		const Address test = temporary(gen, builtin(Variant::BOOL));
		gen.write_binary_operator(test, Variant::OP_LESS, i, constant(gen, 100));
		gen.write_while(test);
		// i grows before it is added, so the sum covers 1 to 100: at 99 the test still passes, i
		// becomes 100 and is added, and the next test fails.
		gen.write_binary_operator(i, Variant::OP_ADD, i, constant(gen, 1));
		gen.write_binary_operator(s, Variant::OP_ADD, s, i);
		gen.write_endwhile();
		// Released only after the loop is closed, because each round writes the condition into
		// this slot again.
		gen.pop_temporary();
		gen.write_return(s, false);
	};
	EXPECT_EQ(call_both_ways(script.ptr(), body, {}), Variant(5050)); // sum(range(101))
}

} // namespace
