// The remaining instruction families, each run on an assembled function: static variables,
// globals, owner properties, static native calls (general and validated), the language's own
// utility functions, typed containers, and the instructions this runtime passes over.
#include "tests/modules/qzscript/qzscript_vm_test_support.h"

#include "core/object/method_bind.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_vm_test;

// An engine class with a static method and a property, for the static-call and member opcodes.
class VMStaticHost : public Object {
	ZCLASS(VMStaticHost, Object);

	// Backs the bound property. The owner-property test reads it through get_level() as well, so a
	// value that only came back through the script would not be enough.
	int64_t level = 0;

protected:
	// The property finds its accessors by name, so the two strings given to add_property must
	// match the names bound just before it.
	static void _bind_methods() {
		ClassDB::bind_static_method("VMStaticHost", "twice", &VMStaticHost::twice);
		ClassDB::bind_static_method("VMStaticHost", "touch", &VMStaticHost::touch);
		ClassDB::bind_method("set_level", &VMStaticHost::set_level);
		ClassDB::bind_method("get_level", &VMStaticHost::get_level);
		ClassDB::add_property("VMStaticHost", PropertyInfo(Variant::INT, "level"), "set_level", "get_level");
	}

public:
	// Makes a call without a result observable. It is shared by the whole process, so a test that
	// counts calls has to reset it first.
	static inline int touched = 0;
	static int64_t twice(int64_t p_value) { return p_value * 2; }
	static void touch() { touched++; }
	void set_level(int64_t p_level) { level = p_level; }
	int64_t get_level() const { return level; }
};

// A language utility function: the sum of its arguments.
void utility_sum(Variant *r_ret, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	// Each argument is converted to an integer before it is added, and with no arguments the
	// result is 0.
	int64_t sum = 0;
	for (int i = 0; i < p_argcount; i++) {
		sum += int64_t(*p_args[i]);
	}
	*r_ret = sum;
	r_error.error = Callable::CallError::CALL_OK;
}

// A language utility function that reports the caller's call level: [function name, line, depth].
void utility_probe(Variant *r_ret, const Variant **, int, Callable::CallError &r_error) {
	const QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	// Level 0 is the innermost script call. The utility has no level of its own, so this is the
	// function that called it; with no level recorded the result is nil. The line is read through
	// a pointer, which gives the line the caller is at when the probe runs.
	const QZScriptLanguage::CallLevel *top = language->_get_stack_level(0);
	*r_ret = top ? Variant(Array({ String(top->function->name), *top->line, int64_t(language->get_call_stack_size()) })) : Variant();
	r_error.error = Callable::CallError::CALL_OK;
}

// Installed in the generator while a function is assembled. A name it does not know gives nullptr.
QZScriptFunction::ScriptUtilityFunction find_utility(const StringName &p_name) {
	if (p_name == StringName("probe")) {
		return &utility_probe;
	}
	return p_name == StringName("sum") ? &utility_sum : nullptr;
}

class QZScriptVMOpcodes : public QZScriptVMTest {
protected:
	static void SetUpTestSuite() {
		QZScriptVMTest::SetUpTestSuite();
		// Registering only when the class is absent lets the suite be set up more than once in one
		// process.
		if (!ClassDB::class_exists("VMStaticHost")) {
			ClassDB::register_class<VMStaticHost>();
		}
	}
};

TEST_F(QZScriptVMOpcodes, StaticVariablesOfTheClassOperand) {
	// f(v): Class.static[1] = v; return Class.static[1]
	script->static_variables.resize(2);
	// The class operand and the index 1 are fixed in the code. The table itself is reached when
	// the instruction runs, which is why the test can resize it between calls.
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
		gen.write_set_static_variable(v, Address(Address::CLASS), 1);
		const Address read = temporary(gen);
		gen.write_get_static_variable(read, Address(Address::CLASS), 1);
		gen.write_return(read, false);
		gen.pop_temporary();
	});
	// Each static access takes four words (opcode, value, class, index), so the second starts at 4
	// and the return at 8. The parameter has slot 3 and the first temporary slot 4.
	EXPECT_EQ(disassembly(function), "0 SET_STATIC_VARIABLE stack(3) class static(1)\n4 GET_STATIC_VARIABLE stack(4) class static(1)\n8 RETURN stack(4)\n10 END\n");
	EXPECT_EQ(call(function, { "kept" }), Variant("kept"));
	EXPECT_EQ(script->static_variables[1], Variant("kept"));
	// An index past the table ends the call.
	script->static_variables.resize(1);
	// The same assembled function runs again: index 1 was valid with two entries and is refused
	// with one, so the bound is checked on each access. The refused write ends the call with nil.
	ErrorCapture capture;
	EXPECT_EQ(call(function, { 1 }), Variant());
	EXPECT_EQ(capture.last_error(), "Invalid static variable access.");
}

TEST_F(QZScriptVMOpcodes, GlobalsByIndexAndByName) {
	const int index = language->add_global("ANSWER", 42);
	language->named_globals[StringName("Game")] = "autoload";
	QZScriptFunction *function = add_function(script.ptr(), "f", [&](Gen &gen) {
		const Address a = temporary(gen);
		const Address b = temporary(gen);
		// One global is loaded by the number add_global returned, the other by its name.
		gen.write_load_global(a, index);
		gen.write_load_named_global(b, "Game");
		const Address list = temporary(gen);
		gen.write_construct_array(list, { a, b });
		gen.write_return(list, false);
		// Three temporaries were taken, so three are given back.
		gen.pop_temporary();
		gen.pop_temporary();
		gen.pop_temporary();
	});
	EXPECT_EQ(call(function, {}), Variant(Array({ 42, "autoload" })));
	// Erased after assembly and after a call that worked: the second call fails, so the name is
	// looked up whenever the instruction runs.
	language->named_globals.erase("Game");
	ErrorCapture capture;
	EXPECT_EQ(call(function, {}), Variant());
	EXPECT_EQ(capture.last_error(), "Trying to access non-existent autoload singleton \"Game\".");
	// Emptied together, so that neither keeps an entry of the global added above.
	language->globals.clear();
	language->global_array.clear();
}

TEST_F(QZScriptVMOpcodes, OwnerPropertiesThroughTheClassDatabase) {
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
		// The access names only the member; the value ends up in the native object behind the
		// instance.
		gen.write_set_member(v, "level");
		const Address read = temporary(gen);
		gen.write_get_member(read, "level");
		gen.write_return(read, false);
		gen.pop_temporary();
	});
	VMStaticHost *owner = memnew(VMStaticHost);
	QZScriptInstance *instance = script->create_instance(owner);
	EXPECT_EQ(call(function, { 7 }, nullptr, instance), Variant(7));
	// Read from the C++ object directly, which shows that the setter ran on the owner itself.
	EXPECT_EQ(owner->get_level(), 7);
	memdelete(owner);
}

TEST_F(QZScriptVMOpcodes, StaticNativeCallsGeneralAndValidated) {
	MethodBind *twice = ClassDB::get_method("VMStaticHost", "twice");
	MethodBind *touch = ClassDB::get_method("VMStaticHost", "touch");
	ASSERT_NE(twice, nullptr);
	ASSERT_NE(touch, nullptr);
	// Kept as one lambda because it is assembled more than once: by call_both_ways and again for
	// the disassembly.
	auto body = [&](Gen &gen) {
		const QZScriptDataType int_type = builtin(Variant::INT);
		const Address v = param(gen.add_parameter("v", false, int_type), int_type);
		const Address result = temporary(gen, int_type);
		gen.write_call_native_static_validated(result, twice, { v });
		// With no target given, the instruction still names a slot for the result: stack(5) in the
		// text below, one past the temporary in slot 4.
		gen.write_call_native_static_validated(Address(), touch, {});
		gen.write_return(result, false);
		gen.pop_temporary();
	};
	VMStaticHost::touched = 0;
	EXPECT_EQ(call_both_ways(script.ptr(), body, { 21 }), Variant(42));
	// call_both_ways runs the body twice, and each run calls touch once.
	EXPECT_EQ(VMStaticHost::touched, 2);
	QZScriptFunction *validated = assemble(script.ptr(), "validated", body);
	// The first call takes six words and the second five: the difference is the word for its one
	// argument.
	EXPECT_EQ(disassembly(validated),
			"0 CALL_NATIVE_STATIC_VALIDATED_RETURN stack(3) stack(4) count(1) M#0\n"
			"6 CALL_NATIVE_STATIC_VALIDATED_NO_RETURN stack(5) count(0) M#1\n"
			"11 RETURN stack(4)\n"
			"13 END\n");
	// The function came from assemble, which leaves it to the test to delete.
	memdelete(validated);
	// A static call that fails (here: too few arguments) ends the call.
	QZScriptFunction *general = add_function(script.ptr(), "general", [&](Gen &gen) {
		const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
		const Address result = temporary(gen);
		(void)v;
		// The empty argument list is accepted during assembly although twice takes one value; the
		// mismatch is found when the call runs.
		gen.write_call_native_static(result, "VMStaticHost", "twice", {});
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	EXPECT_EQ(disassembly(general), "0 CALL_NATIVE_STATIC stack(4) M#0 count(0)\n5 RETURN stack(4)\n7 END\n");
	ErrorCapture capture;
	EXPECT_EQ(call(general, { 1 }), Variant());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
	// The error is reported against the script function that made the call, not against the native
	// method.
	EXPECT_EQ(capture.errors[0].function, "general");
}

TEST_F(QZScriptVMOpcodes, LanguageUtilityFunctions) {
	// The lookup is needed only while the function is assembled. It is removed before the call
	// below, which still works because the function already holds the utility it found.
	Gen::set_script_utility_lookup(&find_utility);
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address result = temporary(gen);
		gen.write_call_qzscript_utility(result, "sum", { constant(gen, 2), constant(gen, 40) });
		gen.write_return(result, false);
		gen.pop_temporary();
	});
	Gen::set_script_utility_lookup(nullptr);
	EXPECT_EQ(disassembly(function), "0 CALL_QZSCRIPT_UTILITY const(0) const(1) stack(3) count(2) Q#0\n7 RETURN stack(3)\n9 END\n");
	EXPECT_EQ(call(function, {}), Variant(42));
}

TEST_F(QZScriptVMOpcodes, CallLevelsFollowTheLineAndStopAtTheirLimit) {
	language->track_call_stacks = true;
	// A limit this low lets a few recursive calls pass it.
	language->max_call_stack = 3;
	Gen::set_script_utility_lookup(&find_utility);
	// down(n): line 12; if n <= 0: return probe(); return self.down(n - 1)
	QZScriptFunction *down = add_function(script.ptr(), "down", [](Gen &gen) {
		const Address n = param(gen.add_parameter("n", false, QZScriptDataType()));
		gen.write_newline(12);
		// One temporary serves as condition, probe result, argument and call result in turn. That
		// works because each value is used before the next one replaces it.
		const Address test = temporary(gen);
		gen.write_binary_operator(test, Variant::OP_LESS_EQUAL, n, constant(gen, 0));
		gen.write_if(test);
		gen.write_call_qzscript_utility(test, "probe", {});
		gen.write_return(test, false);
		gen.write_endif();
		gen.write_binary_operator(test, Variant::OP_SUBTRACT, n, constant(gen, 1));
		gen.write_call_self(test, "down", { test });
		gen.write_return(test, false);
		gen.pop_temporary();
	});
	Gen::set_script_utility_lookup(nullptr);
	Object *owner = memnew(Object);
	QZScriptInstance *instance = script->create_instance(owner);
	ErrorCapture capture;
	// down(1) calls down(0), which probes: two levels.
	EXPECT_EQ(call(down, { 1 }, nullptr, instance), Variant(Array({ "down", 12, 2 })));
	EXPECT_EQ(language->get_call_stack_size(), 0u);
	// Deeper than the limit: the levels stop at 3 (the innermost calls run without one), the
	// overflow text is kept, and the returns pop only what was pushed.
	EXPECT_EQ(call(down, { 5 }, nullptr, instance), Variant(Array({ "down", 12, 3 })));
	EXPECT_EQ(text(language->get_debug_error()), "Stack overflow (stack size: 3). Check for infinite recursion in your script.");
	EXPECT_EQ(language->get_call_stack_size(), 0u);
	// The overflow is only kept as the debug text; it is not reported as an error, and the calls
	// go on to give a result.
	EXPECT_TRUE(capture.errors.empty());
	// Put back so that the low limit and the tracking do not outlast this test.
	language->track_call_stacks = false;
	language->max_call_stack = 1024;
	memdelete(owner);
}

TEST_F(QZScriptVMOpcodes, TypedContainersAreBuiltTestedAndChecked) {
	QZScriptDataType int_to_string = builtin(Variant::DICTIONARY);
	// Element type 0 is the key's and 1 the value's.
	int_to_string.set_container_element_type(0, builtin(Variant::INT));
	int_to_string.set_container_element_type(1, builtin(Variant::STRING));
	// f(): d = {1: "one"} typed; a = [2.5] as Array[int]; return [d is Dictionary[int, String], a, d]
	auto body = [&](Gen &gen) {
		const Address d = local(gen.add_local("d", int_to_string), int_to_string);
		const Address a = local(gen.add_local("a", typed_array(Variant::INT)), typed_array(Variant::INT));
		gen.write_construct_typed_dictionary(d, builtin(Variant::INT), builtin(Variant::STRING), { constant(gen, 1), constant(gen, "one") });
		// The float is converted to the element type on construction: 2.5 is stored as 2.
		gen.write_construct_typed_array(a, builtin(Variant::INT), { constant(gen, 2.5) });
		const Address is = temporary(gen);
		gen.write_type_test(is, d, int_to_string);
		const Address list = temporary(gen);
		gen.write_construct_array(list, { is, a, d });
		gen.write_return(list, false);
		gen.pop_temporary();
		gen.pop_temporary();
	};
	const Array result = call_both_ways(script.ptr(), body, {});
	ASSERT_EQ(result.size(), 3);
	EXPECT_EQ(result[0], Variant(true));
	const Array ints = result[1];
	EXPECT_EQ(ints.get_typed_builtin(), uint32_t(Variant::INT));
	EXPECT_EQ(ints, Array({ 2 }));
	const Dictionary dictionary = result[2];
	EXPECT_EQ(dictionary.get_typed_key_builtin(), uint32_t(Variant::INT));
	EXPECT_EQ(dictionary.get_typed_value_builtin(), uint32_t(Variant::STRING));

	// A Dictionary typed otherwise is refused by the typed assignment and the typed return.
	QZScriptFunction *assign = add_function(script.ptr(), "assign", [&](Gen &gen) {
		// Left untyped so that any Dictionary gets in, and the check falls to the assignment.
		const Address v = param(gen.add_parameter("v", false, QZScriptDataType()));
		const Address d = local(gen.add_local("d", int_to_string), int_to_string);
		gen.write_assign(d, v);
		gen.write_return(d, true);
	}, int_to_string);
	// Typed String to String and left empty: it is refused for its declared types, not for
	// anything it contains.
	Dictionary other;
	other.set_typed(Variant::STRING, StringName(), Variant(), Variant::STRING, StringName(), Variant());
	ErrorCapture capture;
	EXPECT_EQ(call(assign, { dictionary }), Variant(dictionary));
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(call(assign, { other }), Variant());
	EXPECT_EQ(capture.last_error(), "Trying to assign a value of type 'Dictionary' to a typed Dictionary variable of other key or value types.");
}

TEST_F(QZScriptVMOpcodes, PassedOverInstructionsAndTheEnd) {
	// assert(false, "no"); breakpoint; a call into a named target of OPCODE_CALL writes nothing;
	// the end of the code returns nil.
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address list = param(gen.add_parameter("list", false, QZScriptDataType()));
		// A false condition would stop the function if the assertion were carried out; the
		// push_back after it shows that it is not.
		const Address test = constant(gen, false);
		const Address message = constant(gen, "no");
		gen.write_assert(test, message);
		gen.write_breakpoint();
		gen.write_call(Address(), list, "push_back", { constant(gen, 1) });
	});
	// An Array shares its elements with its copies, so the element pushed by the script is visible
	// here after the call.
	Array list;
	EXPECT_EQ(disassembly(function),
			"0 ASSERT const(0) const(1)\n"
			"3 BREAKPOINT\n"
			"4 CALL const(2) stack(3) stack(4) count(1) name(push_back)\n"
			"11 END\n");
	EXPECT_EQ(call(function, { list }), Variant());
	EXPECT_EQ(list, Array({ 1 }));

	// OPCODE_CALL leaves its target word alone even when it names a real slot.
	QZScriptFunction *untouched = add_function(script.ptr(), "g", [](Gen &gen) {
		const Address text = param(gen.add_parameter("text", false, QZScriptDataType()));
		const Address result = local(gen.add_local("r", QZScriptDataType()));
		// The marker is a string while length gives an integer, so a stored result could not be
		// mistaken for it.
		gen.write_assign(result, constant(gen, "unchanged"));
		gen.write_call(Address(), text, "length", {});
		LocalVector<int32_t> &code = const_cast<LocalVector<int32_t> &>(gen.get_code());
		code[code.size() - 4] = int32_t(result.address); // the CALL's target word
		gen.write_return(result, false);
	});
	EXPECT_EQ(call(untouched, { "abc" }), Variant("unchanged"));
}

} // namespace
