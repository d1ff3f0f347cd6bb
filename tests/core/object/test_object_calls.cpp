// Object method calls, scripts and translation: callp/call_const with their error codes, the
// built-in "free", the vararg "call" entry, callv's report, method queries, attaching and
// replacing scripts, the text form, extension virtual look-ups and message translation.

#include "tests/core/object/object_member_test_classes.h"

#include "core/string/translation_server.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace objprops_test;

namespace {

class ObjectCallsTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		// The base fixture is set up first, so its own preparation is in place before anything is
		// registered here.
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		// This counter only grows as instances are made and is compared with absolute numbers, so
		// it restarts for each test. The count of live instances is not reset; tests compare it
		// with a value they read first.
		TestScriptInstance::created = 0;
	}
};

// Calls through callp with plain values.
struct Call {
	// Keeps the result and the error record of one call together, so a test can check both without
	// passing a record in.
	Variant ret;
	Callable::CallError error;
};

Call call_with(Object *p_object, const StringName &p_method, std::initializer_list<Variant> p_args, bool p_const = false) {
	std::vector<Variant> values(p_args);
	std::vector<const Variant *> pointers;
	// Addresses are taken once the vector is complete. Adding a value afterwards could move the
	// elements and leave these pointers dangling.
	for (const Variant &value : values) {
		pointers.push_back(&value);
	}
	Call result;
	// A call without arguments passes a null array with count 0, so both entries must look at the
	// count before they read the array.
	const Variant **args = pointers.empty() ? nullptr : pointers.data();
	result.ret = p_const ? p_object->call_const(p_method, args, int(pointers.size()), result.error)
						 : p_object->callp(p_method, args, int(pointers.size()), result.error);
	// The object may already be deleted when the method was "free", so nothing here touches
	// p_object after the call.
	return result;
}

// ---- callp and call_const.

TEST_F(ObjectCallsTest, CallpReachesBoundMethods) {
	Gadget *gadget = memnew(Gadget);
	const Call sum = call_with(gadget, "add", { 2, 3 });
	EXPECT_EQ(sum.error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(sum.ret), 5);

	// Missing trailing arguments come from the defaults; extra arguments are ignored.
	EXPECT_EQ(int(call_with(gadget, "add_with_default", { 1 }).ret), 8);
	const Call extra = call_with(gadget, "add", { 1, 1, 99 });
	EXPECT_EQ(extra.error.error, Callable::CallError::CALL_OK);
	// Just the first two values are added: 1 + 1 = 2. The 99 has no parameter to go to and is not
	// an error.
	EXPECT_EQ(int(extra.ret), 2);
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, CallpReportsErrorsWithoutPrinting) {
	// Created before the first call so that it covers the whole test. Failures of callp belong in
	// the caller's record, and the list is expected to be empty at the end.
	ErrorCapture errors;
	Gadget *gadget = memnew(Gadget);

	const Call few = call_with(gadget, "add", { 1 });
	EXPECT_EQ(few.error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(few.error.expected, 2);
	// The missing argument is noticed before the method is entered, so it has no partial effect.
	EXPECT_EQ(gadget->calls, 0);

	const Call missing = call_with(gadget, "no_such_method", {});
	EXPECT_EQ(missing.error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(missing.ret.get_type(), Variant::NIL);

	EXPECT_TRUE(errors.errors.empty());
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, CallConstCallsOnlyConstMethods) {
	Gadget *gadget = memnew(Gadget);
	gadget->speed = 4;
	const Call peek = call_with(gadget, "peek", {}, true);
	EXPECT_EQ(peek.error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(peek.ret), 4);

	const Call poke = call_with(gadget, "poke", {}, true);
	EXPECT_EQ(poke.error.error, Callable::CallError::CALL_ERROR_METHOD_NOT_CONST);
	// The refusal comes before the call, so poke has not changed the gadget.
	EXPECT_EQ(gadget->calls, 0);

	// An unknown name is reported as invalid and not as non-const, so a caller can tell a method
	// that is missing from one that may not be called here.
	EXPECT_EQ(call_with(gadget, "nothing", {}, true).error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);

	// "free" is never const: the object stays.
	const ObjectID id = gadget->get_instance_id();
	EXPECT_EQ(call_with(gadget, "free", {}, true).error.error, Callable::CallError::CALL_ERROR_METHOD_NOT_CONST);
	// Looks the object up by id instead of using the pointer, which would dangle if "free" had
	// gone through.
	EXPECT_EQ(ObjectDB::get_instance(id), gadget);
	memdelete(gadget);
}

// Both entries set only the code of the caller's record: the argument index and the expected
// value the caller put there survive a call that does not fill them.
TEST_F(ObjectCallsTest, CallsSetOnlyTheErrorCode) {
	Gadget *gadget = memnew(Gadget);
	const Variant two = 2, three = 3;
	// Both values go to all the methods below, including peek, which ignores the surplus.
	const Variant *args[] = { &two, &three };
	const struct {
		const char *method;
		bool is_const;
		Callable::CallError::Error code;
	} cases[] = {
		{ "add", false, Callable::CallError::CALL_OK },
		{ "no_such_method", false, Callable::CallError::CALL_ERROR_INVALID_METHOD },
		{ "peek", true, Callable::CallError::CALL_OK },
		{ "poke", true, Callable::CallError::CALL_ERROR_METHOD_NOT_CONST },
		{ "no_such_method", true, Callable::CallError::CALL_ERROR_INVALID_METHOD },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.method);
		Callable::CallError error;
		// This starting code is not among the expected ones, so each row proves that the code was
		// written. The 5 and 7 are mere markers that have to come back unchanged.
		error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		error.argument = 5;
		error.expected = 7;
		if (c.is_const) {
			gadget->call_const(StringName(c.method), args, 2, error);
		} else {
			gadget->callp(StringName(c.method), args, 2, error);
		}
		EXPECT_EQ(error.error, c.code);
		EXPECT_EQ(error.argument, 5);
		EXPECT_EQ(error.expected, 7);
	}
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, FreeDeletesPlainObjects) {
	Gadget *gadget = memnew(Gadget);
	const ObjectID id = gadget->get_instance_id();
	// This call deletes the gadget, so no memdelete follows, and the id saved beforehand is the
	// one way left to ask about the object.
	const Call freed = call_with(gadget, "free", {});
	EXPECT_EQ(freed.error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(freed.ret.get_type(), Variant::NIL);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(ObjectCallsTest, FreeCancelledInPredeleteKeepsTheObject) {
	// Static, so it would otherwise carry over from earlier use; the checks below need it to start
	// at 0.
	Stubborn::destroyed = 0;
	Stubborn *stubborn = memnew(Stubborn);
	const ObjectID id = stubborn->get_instance_id();
	// The call reports success even though the deletion was cancelled. A caller that needs to know
	// whether the object is gone has to look up its id.
	EXPECT_EQ(call_with(stubborn, "free", {}).error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ObjectDB::get_instance(id), stubborn);
	EXPECT_EQ(Stubborn::destroyed, 0);

	// Lifts the object's refusal. The next "free" then really deletes it, which is why the test
	// has no memdelete.
	stubborn->keep = false;
	call_with(stubborn, "free", {});
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_EQ(Stubborn::destroyed, 1);
}

TEST_F(ObjectCallsTest, FreeIsRefusedForReferenceCountedObjects) {
	ErrorCapture errors;
	Ref<Shared> shared;
	shared.instantiate();
	const Call freed = call_with(shared.ptr(), "free", {});
	// The same code as for an unknown name, so for a reference-counted object "free" looks like a
	// method that does not exist. The count stays at 1, the reference held here.
	EXPECT_EQ(freed.error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(shared->get_reference_count(), 1);
	EXPECT_TRUE(errors.errors.empty());
}

TEST_F(ObjectCallsTest, ScriptInstanceAnswersFirstAndFallsBackOnlyWhenItLacksTheMethod) {
	Ref<TestScript> script;
	script.instantiate();
	Gadget *gadget = memnew(Gadget);
	gadget->set_script(script);

	struct Case {
		// What the script instance reports for "add"; class_runs says whether the class's own
		// method is then tried.
		Callable::CallError::Error script_error;
		bool class_runs;
	};
	const Case cases[] = {
		{ Callable::CallError::CALL_OK, false },
		{ Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, false },
		{ Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS, false },
		{ Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS, false },
		{ Callable::CallError::CALL_ERROR_METHOD_NOT_CONST, false },
		{ Callable::CallError::CALL_ERROR_INVALID_METHOD, true },
		{ Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.script_error));
		// The attached instance answers from the script's current table, so changing the entry
		// here steers the next call without attaching the script again.
		script->behaviour.methods["add"] = c.script_error;
		gadget->calls = 0;
		const Call result = call_with(gadget, "add", { 2, 2 });
		if (c.class_runs) {
			EXPECT_EQ(result.error.error, Callable::CallError::CALL_OK);
			EXPECT_EQ(int(result.ret), 4);
			// The class method ran exactly once, and its success replaced the script's error code:
			// a caller does not learn that the script was asked first.
			EXPECT_EQ(gadget->calls, 1);
		} else {
			// When the script's answer is final, its code and its result are both passed on, even
			// for a failing code. The text holds the method name and the number of arguments,
			// "add" and 2.
			EXPECT_EQ(result.error.error, c.script_error);
			EXPECT_EQ(String(result.ret), String("script:add/2"));
			EXPECT_EQ(gadget->calls, 0);
		}
	}

	// A method only the script has.
	script->behaviour.methods["greet"] = Callable::CallError::CALL_OK;
	EXPECT_EQ(String(call_with(gadget, "greet", { 1 }).ret), String("script:greet/1"));
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, CallConstLetsTheClassAnswerWhenTheScriptSaysNotConst) {
	Ref<TestScript> script;
	script.instantiate();
	// The same code ends a callp, as the table in the previous test shows. In call_const it lets
	// the search go on to the class, whose own peek is const.
	script->behaviour.methods["peek"] = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
	Gadget *gadget = memnew(Gadget);
	gadget->speed = 3;
	gadget->set_script(script);
	const Call peek = call_with(gadget, "peek", {}, true);
	EXPECT_EQ(peek.error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(peek.ret), 3);
	memdelete(gadget);
}

// ---- The vararg "call" entry and callv.

TEST_F(ObjectCallsTest, CallEntryChecksItsFirstArgument) {
	Gadget *gadget = memnew(Gadget);
	Callable::CallError error;

	// The first argument is the name of the method to call, so an empty call lacks one value. The
	// null array must not be read before the count is checked.
	EXPECT_EQ(gadget->_call_bind(nullptr, 0, error).get_type(), Variant::NIL);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 1);

	const Variant number = 5;
	const Variant *bad[] = { &number };
	gadget->_call_bind(bad, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	// The meaning of this field depends on the code: for an argument of the wrong type it holds
	// the wanted variant type, while for too few arguments, as above, it holds a count.
	EXPECT_EQ(error.expected, int(Variant::STRING_NAME));

	const Variant name = String("add");
	const Variant a = 4;
	const Variant b = 6;
	const Variant *good[] = { &name, &a, &b };
	// A plain String is accepted as the name. The name itself is not passed on, so add receives 3
	// - 1 = 2 values: 4 + 6 = 10.
	EXPECT_EQ(int(gadget->_call_bind(good, 3, error)), 10);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);

	const Variant interned = StringName("peek");
	const Variant *just_name[] = { &interned };
	gadget->speed = 2;
	// With nothing after the name, the method is called without arguments, and peek answers the
	// speed set above.
	EXPECT_EQ(int(gadget->_call_bind(just_name, 1, error)), 2);
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, CallvPassesTheArrayAndReportsFailures) {
	Gadget *gadget = memnew(Gadget);
	Array args;
	args.push_back(20);
	args.push_back(22);
	EXPECT_EQ(int(gadget->callv("add", args)), 42);

	ErrorCapture errors;
	// callv has no error record to fill, so a failure is printed and the result is nil, which
	// alone could not be told from a method that returns nil.
	EXPECT_EQ(gadget->callv("no_such_method", Array()).get_type(), Variant::NIL);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].function, "Object::callv");
	EXPECT_EQ(errors.errors[0].error, "Method/function failed. Returning: Variant()");
	Callable::CallError invalid;
	invalid.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	// The expected message is built with the same function that words call errors, so the test
	// fixes the frame around the text and not the wording inside. The empty array corresponds to
	// null arguments with count 0.
	const std::string expected = "Error calling method from 'callv': " + std_string(Variant::get_call_error_text(gadget, "no_such_method", nullptr, 0, invalid)) + ".";
	EXPECT_EQ(errors.errors[0].message, expected);
	memdelete(gadget);
}

// ---- Method queries.

TEST_F(ObjectCallsTest, HasMethodAsksEverySource) {
	Ref<TestScript> script;
	script.instantiate();
	script->behaviour.methods["greet"] = Callable::CallError::CALL_OK;
	script->static_methods["make"] = true;
	Object *plain = memnew(Object);
	Gadget *gadget = memnew(Gadget);

	// "free" is built in, so even a plain object without a script has it.
	EXPECT_TRUE(plain->has_method("free"));
	EXPECT_FALSE(plain->has_method("add"));
	EXPECT_TRUE(gadget->has_method("add"));
	EXPECT_FALSE(gadget->has_method("greet"));
	gadget->set_script(script);
	EXPECT_TRUE(gadget->has_method("greet"));
	// A script object answers for its static methods.
	EXPECT_TRUE(static_cast<const Object *>(script.ptr())->has_method("make"));
	// A static method belongs to the script object itself; an object that the script is attached
	// to does not gain it.
	EXPECT_FALSE(gadget->has_method("make"));
	memdelete(gadget);
	memdelete(plain);
}

TEST_F(ObjectCallsTest, MethodArgumentCounts) {
	Ref<TestScript> script;
	script.instantiate();
	script->behaviour.argument_counts["greet"] = 3;
	Gadget *gadget = memnew(Gadget);
	bool valid = false;

	// Zero is a real count here. It is also the answer for an unknown method, so the result means
	// something only together with the valid flag.
	EXPECT_EQ(gadget->get_method_argument_count("free", &valid), 0);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->get_method_argument_count("add", &valid), 2);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->get_method_argument_count("greet", &valid), 0);
	// The flag was true from the query before, so false shows that it is written on failure too.
	EXPECT_FALSE(valid);
	gadget->set_script(script);
	EXPECT_EQ(gadget->get_method_argument_count("greet", &valid), 3);
	EXPECT_TRUE(valid);
	// This form has no valid flag, so a 0 from it could mean either no arguments or no such
	// method.
	EXPECT_EQ(gadget->_get_method_argument_count_bind("add"), 2);
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, ScriptObjectsCountArgumentsUpTheirScriptChain) {
	Ref<TestScript> base;
	base.instantiate();
	base->own_methods["inherited"] = 4;
	Ref<TestScript> derived;
	derived.instantiate();
	derived->own_methods["own"] = 1;
	// Makes base the script that derived inherits from. The search starts with the script's own
	// methods and moves to the base when the name is not found, so "inherited" answers 4.
	derived->base = base;
	bool valid = false;

	EXPECT_EQ(derived->get_method_argument_count("own", &valid), 1);
	EXPECT_TRUE(valid);
	EXPECT_EQ(derived->get_method_argument_count("inherited", &valid), 4);
	EXPECT_TRUE(valid);
	EXPECT_EQ(derived->get_method_argument_count("nowhere", &valid), 0);
	EXPECT_FALSE(valid);
	derived->base.unref();
}

TEST_F(ObjectCallsTest, MethodListHasClassThenScriptMethods) {
	Ref<TestScript> script;
	script.instantiate();
	script->behaviour.methods["greet"] = Callable::CallError::CALL_OK;
	Gadget *gadget = memnew(Gadget);
	gadget->set_script(script);
	List<MethodInfo> methods;
	gadget->get_method_list(&methods);
	std::vector<std::string> names;
	for (const MethodInfo &method : methods) {
		names.push_back(std_string(method.name));
	}
	ASSERT_FALSE(names.empty());
	// The script contributes a single method, so finding it at the very end shows that the class's
	// methods were listed before it.
	EXPECT_EQ(names.back(), "greet");
	EXPECT_NE(std::find(names.begin(), names.end(), "add"), names.end());
	// The bindable form returns an array with one entry for each method of the list.
	EXPECT_EQ(gadget->_get_method_list_bind().size(), int(names.size()));
	memdelete(gadget);
}

// ---- Scripts.

TEST_F(ObjectCallsTest, SetScriptCreatesAndReplacesTheInstance) {
	Ref<TestScript> first;
	first.instantiate();
	Ref<TestScript> second;
	second.instantiate();
	Gadget *gadget = memnew(Gadget);
	// Live instances are compared with this starting value, so the test does not depend on the
	// count being zero.
	const int alive_before = TestScriptInstance::alive;

	gadget->set_script(first);
	ScriptInstance *instance = gadget->get_script_instance();
	ASSERT_NE(instance, nullptr);
	EXPECT_EQ(static_cast<Object *>(gadget->get_script()), first.ptr());
	EXPECT_EQ(static_cast<TestScriptInstance *>(instance)->owner, gadget);

	// The same script again changes nothing.
	gadget->set_script(first);
	// The identical pointer, together with a creation count still at 1, shows that the instance
	// was neither rebuilt nor replaced by an equal one.
	EXPECT_EQ(gadget->get_script_instance(), instance);
	EXPECT_EQ(TestScriptInstance::created, 1);

	gadget->set_script(second);
	// The old instance is destroyed when the new one takes its place: two were created, but just
	// one more than at the start is alive. The pointer saved above is dangling from here on.
	EXPECT_EQ(TestScriptInstance::alive, alive_before + 1);
	EXPECT_EQ(TestScriptInstance::created, 2);
	EXPECT_EQ(static_cast<Object *>(gadget->get_script()), second.ptr());

	// Nil, or any value that is not an object, removes the script.
	gadget->set_script(Variant());
	EXPECT_EQ(gadget->get_script_instance(), nullptr);
	EXPECT_EQ(gadget->get_script().get_type(), Variant::NIL);
	// Attaches a script again so that the 7 on the next line has something to remove.
	gadget->set_script(second);
	gadget->set_script(7);
	EXPECT_EQ(gadget->get_script_instance(), nullptr);
	EXPECT_EQ(TestScriptInstance::alive, alive_before);
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, SetScriptRefusesNonScriptsAndAbstractScripts) {
	Ref<TestScript> kept;
	kept.instantiate();
	Ref<TestScript> abstract;
	abstract.instantiate();
	abstract->abstract = true;
	Gadget *gadget = memnew(Gadget);
	Object *not_a_script = memnew(Object);
	// A working script is attached first, so the refusals below can be shown to leave it in place.
	gadget->set_script(kept);
	ScriptInstance *instance = gadget->get_script_instance();

	{
		// Each case has its own block and capture, so the expected count of one error is not mixed
		// with the reports of the other cases.
		ErrorCapture errors;
		gadget->set_script(not_a_script);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].function, "Object::set_script");
		EXPECT_EQ(errors.errors[0].error, "Condition \"s.is_null()\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Cannot set object script. Parameter should be null or a reference to a valid script.");
	}
	{
		ErrorCapture errors;
		gadget->set_script(abstract);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"s->is_abstract()\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Cannot set object script. Script 'res://test_script.qz' should not be abstract.");
	}
	{
		// A freed object is no script either.
		Object *gone = memnew(Object);
		const Variant stale = gone;
		// The variant still counts as an object after this delete. It is therefore refused with an
		// error, whereas nil or a number would remove the script without one.
		memdelete(gone);
		ErrorCapture errors;
		gadget->set_script(stale);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"s.is_null()\" is true.");
	}
	// The same pointer as before the three refusals: the arguments are checked before the old
	// instance is given up.
	EXPECT_EQ(gadget->get_script_instance(), instance);
	memdelete(not_a_script);
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, ScriptThatCannotInstantiateLeavesNoInstance) {
	Ref<TestScript> first;
	first.instantiate();
	Ref<TestScript> idle;
	idle.instantiate();
	idle->instantiable = false;
	Gadget *gadget = memnew(Gadget);
	gadget->set_script(first);
	// Unlike an abstract script, this one is accepted: the old instance is removed first and no
	// new one takes its place. With no instance left, get_script answers nil.
	gadget->set_script(idle);
	EXPECT_EQ(gadget->get_script_instance(), nullptr);
	EXPECT_EQ(gadget->get_script().get_type(), Variant::NIL);
	memdelete(gadget);
}

TEST_F(ObjectCallsTest, SetScriptInstanceTakesOwnership) {
	Ref<TestScript> script;
	script.instantiate();
	Gadget *gadget = memnew(Gadget);
	const int alive_before = TestScriptInstance::alive;
	ScriptInstance *first = script->instance_create(gadget);
	gadget->set_script_instance(first);
	// Passing the instance the object already has must not delete it; otherwise the object would
	// keep a dangling pointer.
	gadget->set_script_instance(first);
	EXPECT_EQ(TestScriptInstance::alive, alive_before + 1);
	// The first instance is destroyed on replacement, so the number alive stays one above the
	// start.
	gadget->set_script_instance(script->instance_create(gadget));
	EXPECT_EQ(TestScriptInstance::alive, alive_before + 1);
	// The object owns its instance and takes it along, so the test does not delete one itself.
	memdelete(gadget);
	EXPECT_EQ(TestScriptInstance::alive, alive_before);
}

// ---- Text form.

TEST_F(ObjectCallsTest, TextFormAsksScriptThenClass) {
	Ref<TestScript> script;
	script.instantiate();
	Gadget *gadget = memnew(Gadget);
	// The number in the text is the id read as a signed 64-bit integer, hence the two casts.
	const std::string expected = "<Gadget#" + std::to_string(int64_t(uint64_t(gadget->get_instance_id()))) + ">";
	EXPECT_EQ(std_string(gadget->to_string()), expected);

	gadget->set_script(script);
	EXPECT_EQ(std_string(gadget->to_string()), expected) << "the instance reports no text form";
	script->behaviour.has_text_form = true;
	EXPECT_EQ(std_string(gadget->to_string()), "scripted gadget");
	memdelete(gadget);

	// Reference-counted objects carry bit 63: the number is negative.
	Ref<Shared> shared;
	shared.instantiate();
	// A search backwards from position 0 can match just at the start, so this tests for a prefix.
	// The minus sign comes from bit 63, the sign bit of the signed number.
	EXPECT_EQ(std_string(shared->to_string()).rfind("<Shared#-", 0), 0u);
}

// ---- Extension virtuals.

struct VirtualProbe {
	static inline int by_name_calls = 0;
	static inline int by_hash_calls = 0;
	static inline uint32_t last_hash = 0;
	// The four look-up callbacks return different made-up addresses, 0x100 to 0x400, so the slot's
	// value tells which of them answered. They are compared and must not be called.
	static void *by_name(void *, const StringName *p_name) {
		by_name_calls++;
		return *p_name == "_known" ? reinterpret_cast<void *>(uintptr_t(0x100)) : nullptr;
	}
	static void *data_by_name(void *, const StringName *) { return reinterpret_cast<void *>(uintptr_t(0x200)); }
	static void *by_hash(void *, const StringName *, uint32_t p_hash) {
		by_hash_calls++;
		last_hash = p_hash;
		return reinterpret_cast<void *>(uintptr_t(0x300));
	}
	static void *data_by_hash(void *, const StringName *, uint32_t) { return reinterpret_cast<void *>(uintptr_t(0x400)); }
	// Does nothing, as the look-up merely needs to find this callback set before it uses the data
	// forms.
	static void call_with_data(void *, const StringName *, void *, const void **, void *) {}
};

TEST_F(ObjectCallsTest, ExtensionVirtualLookUpPrefersHashAndMarksMisses) {
	ObjectQZExtension record;
	record.class_name = "ExtGadget";
	ExtendedGadget *gadget = memnew(ExtendedGadget);
	// All bits set, which differs from null: null stands for a slot not looked up yet, this value
	// for one looked up without success.
	void *const not_implemented = reinterpret_cast<void *>(~uintptr_t(0));
	void *slot = nullptr;

	// No extension at all: marked as not implemented.
	gadget->_get_extension_virtual(7, slot, "_known", false);
	EXPECT_EQ(slot, not_implemented);

	// The object refers to the record and does not copy it, so callbacks set afterwards take
	// effect in the next look-up.
	gadget->attach(&record);
	record.virtual_by_name = VirtualProbe::by_name;
	gadget->_get_extension_virtual(7, slot, "_known", false);
	EXPECT_EQ(slot, reinterpret_cast<void *>(uintptr_t(0x100)));
	gadget->_get_extension_virtual(7, slot, "_unknown", false);
	// by_name answers null for this name, and the look-up turns that into the marker. The slot's
	// earlier 0x100 is overwritten, so a miss leaves no stale address.
	EXPECT_EQ(slot, not_implemented);

	// The data forms need the call-with-data callback.
	record.virtual_data_by_name = VirtualProbe::data_by_name;
	gadget->_get_extension_virtual(7, slot, "_known", false);
	// The data look-up is set but not the callback that would use its result, so the plain form
	// still answers.
	EXPECT_EQ(slot, reinterpret_cast<void *>(uintptr_t(0x100)));
	record.call_virtual_with_data_callback = VirtualProbe::call_with_data;
	gadget->_get_extension_virtual(7, slot, "_known", false);
	EXPECT_EQ(slot, reinterpret_cast<void *>(uintptr_t(0x200)));

	// Look-up by hash wins over names.
	record.virtual_by_hash = VirtualProbe::by_hash;
	// Taken away again so that the plain hash form is seen first. It wins although by_name also
	// knows "_known", and the hash passed in arrives unchanged.
	record.call_virtual_with_data_callback = nullptr;
	gadget->_get_extension_virtual(1234, slot, "_known", false);
	EXPECT_EQ(slot, reinterpret_cast<void *>(uintptr_t(0x300)));
	EXPECT_EQ(VirtualProbe::last_hash, 1234u);
	record.virtual_data_by_hash = VirtualProbe::data_by_hash;
	record.call_virtual_with_data_callback = VirtualProbe::call_with_data;
	gadget->_get_extension_virtual(1234, slot, "_known", false);
	EXPECT_EQ(slot, reinterpret_cast<void *>(uintptr_t(0x400)));

	// The record is a local variable, so the object is detached from it before it is deleted.
	gadget->detach();
	memdelete(gadget);
}

// ---- Translation.

TEST_F(ObjectCallsTest, TranslationWithoutServerReturnsTheMessage) {
	// The rest of the test needs a program without a server, so it stops here if one exists.
	ASSERT_EQ(TranslationServer::get_singleton(), nullptr);
	Object *object = memnew(Object);
	EXPECT_EQ(std_string(object->tr("Hello")), "Hello");
	EXPECT_EQ(std_string(object->tr_n("apple", "apples", 1)), "apple");
	// Without a server the choice is simply between 1 and the rest: 1 takes the singular, while 0
	// and 2 take the plural.
	EXPECT_EQ(std_string(object->tr_n("apple", "apples", 0)), "apples");
	EXPECT_EQ(std_string(object->tr_n("apple", "apples", 2)), "apples");
	EXPECT_EQ(std_string(object->get_effective_locale()), "");
	memdelete(object);
}

TEST_F(ObjectCallsTest, TranslationGoesThroughTheObjectsDomain) {
	// Constructing the server is enough for objects to find it. As a local variable it ends with
	// the test, after the object has been deleted.
	TranslationServer server;
	server.set_locale("de");
	Object *object = memnew(Object);

	// No translations are loaded, so the messages come back unchanged, with or without a context.
	EXPECT_EQ(std_string(object->tr("Hello", "greeting")), "Hello");
	EXPECT_EQ(std_string(object->tr_n("apple", "apples", 1)), "apple");
	EXPECT_EQ(std_string(object->tr_n("apple", "apples", 3)), "apples");
	EXPECT_EQ(std_string(object->get_effective_locale()), "de");

	object->set_translation_domain("menus");
	EXPECT_EQ(std_string(object->get_effective_locale()), "de") << "a domain that does not exist is not created by the locale query";
	EXPECT_FALSE(server.has_domain("menus"));
	// Translating a message, unlike asking for the locale, creates the object's domain when it is
	// missing. The result does not matter here.
	object->tr("Open");
	EXPECT_TRUE(server.has_domain("menus"));
	server.get_or_add_domain("menus")->set_locale_override("fr");
	// The domain's override takes precedence over the server's "de", but just for objects that use
	// this domain.
	EXPECT_EQ(std_string(object->get_effective_locale()), "fr");

	object->set_message_translation(false);
	EXPECT_FALSE(object->can_translate_messages());
	// Switching translation off does not switch off the choice of form: 2 still gives the plural.
	EXPECT_EQ(std_string(object->tr_n("apple", "apples", 2)), "apples");
	memdelete(object);
}

} // namespace
