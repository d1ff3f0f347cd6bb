// Utility functions and remote-callable methods as callable values: which table a name comes from,
// their text, calls with right and wrong argument counts, and equality that does not rest on the
// 32-bit hash alone ("Aa" and "B@" have the same string hash).
#include "tests/modules/qzscript/qzscript_runtime_test_support.h"

#include "modules/qzscript/qzscript_rpc_callable.h"
#include "modules/qzscript/qzscript_utility_callable.h"

#include "tests/error_capture.h"

namespace {

using QZScriptCallableValues = qzscript_runtime_test::RuntimeFilesTest;
using CallError = Callable::CallError;

Variant call_callable(const Callable &p_callable, const std::vector<Variant> &p_args, CallError &r_error) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant result;
	r_error = CallError();
	p_callable.callp(pointers.data(), int(pointers.size()), result, r_error);
	return result;
}

TEST_F(QZScriptCallableValues, UtilityFunctionsAsValues) {
	const Callable range(memnew(QZScriptUtilityCallable("range")));
	const Callable absolute(memnew(QZScriptUtilityCallable("absi")));
	EXPECT_EQ(String(Variant(range)), "@QZScript::range");
	EXPECT_EQ(String(Variant(absolute)), "@GlobalScope::absi");
	EXPECT_TRUE(range.is_valid());
	EXPECT_EQ(range.get_object_id(), ObjectID());
	EXPECT_EQ(range.get_method(), StringName("range"));
	CallError error;
	EXPECT_EQ(Array(call_callable(range, { 2, 5 }, error)), Array({ 2, 3, 4 }));
	EXPECT_EQ(error.error, CallError::CALL_OK);
	EXPECT_EQ(int(call_callable(absolute, { -4 }, error)), 4);
	// Counts outside the function's declared arguments are refused before it reads one.
	const Callable ord(memnew(QZScriptUtilityCallable("ord")));
	call_callable(ord, {}, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	call_callable(ord, { "a", "b" }, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_TOO_MANY_ARGUMENTS);
	bool valid = false;
	EXPECT_EQ(range.get_argument_count(&valid), 0);
	EXPECT_TRUE(valid);
	EXPECT_EQ(Callable(memnew(QZScriptUtilityCallable("Color8"))).get_argument_count(&valid), 4);
	// The same name makes equal callables.
	EXPECT_TRUE(range == Callable(memnew(QZScriptUtilityCallable("range"))));
	EXPECT_FALSE(range == ord);
}

TEST_F(QZScriptCallableValues, UnknownUtilityFunction) {
	ErrorCapture capture;
	QZScriptUtilityCallable *custom = memnew(QZScriptUtilityCallable("no_such_function"));
	const Callable unknown(custom);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.last_error(), "Unknown utility function \"no_such_function\".");
	EXPECT_FALSE(unknown.is_valid());
	EXPECT_EQ(String(Variant(unknown)), "<invalid scope>::no_such_function");
	bool valid = true;
	EXPECT_EQ(unknown.get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
	// Called directly, the callable answers with the message and the invalid-method code.
	Variant result;
	CallError error;
	custom->call(nullptr, 0, result, error);
	EXPECT_EQ(String(result), "Trying to call invalid utility function \"no_such_function\".");
	EXPECT_EQ(error.error, CallError::CALL_ERROR_INVALID_METHOD);
}

TEST_F(QZScriptCallableValues, EqualityIsNotTheHashAlone) {
	ASSERT_EQ(String("Aa").hash(), String("B@").hash());
	ErrorCapture capture;
	const Callable first(memnew(QZScriptUtilityCallable("Aa")));
	const Callable second(memnew(QZScriptUtilityCallable("B@")));
	EXPECT_EQ(first.hash(), second.hash());
	EXPECT_FALSE(first == second);
	EXPECT_TRUE(first < second || second < first);

	Object *object = memnew(Object);
	const Callable rpc_a(memnew(QZScriptRPCCallable(object, "Aa")));
	const Callable rpc_b(memnew(QZScriptRPCCallable(object, "B@")));
	EXPECT_EQ(rpc_a.hash(), rpc_b.hash());
	EXPECT_FALSE(rpc_a == rpc_b);
	EXPECT_TRUE(rpc_a == Callable(memnew(QZScriptRPCCallable(object, "Aa"))));
	Object *other = memnew(Object);
	EXPECT_FALSE(rpc_a == Callable(memnew(QZScriptRPCCallable(other, "Aa"))));
	memdelete(other);
	memdelete(object);
}

TEST_F(QZScriptCallableValues, RemoteCallableMethods) {
	const String path = res_file("remote.qz", "extends Object\n"
											  "@rpc func jump(height: int) -> int:\n\treturn height * 2\n"
											  "func walk() -> int:\n\treturn 1\n");
	Ref<QZScript> script = load_script(path);
	ASSERT_TRUE(script->is_valid());
	Object *object = memnew(Object);
	object->set_script(script);
	// A method the remote-call configuration names reads as a remote callable; another as a plain one.
	const Callable jump = object->get("jump");
	const Callable walk = object->get("walk");
	EXPECT_EQ(String(Variant(jump)), "Object(remote.qz)::jump (rpc)");
	EXPECT_TRUE(jump.is_custom());
	EXPECT_FALSE(walk.is_custom());
	CallError error;
	EXPECT_EQ(int(call_callable(jump, { 5 }, error)), 10);
	EXPECT_EQ(error.error, CallError::CALL_OK);
	bool valid = false;
	EXPECT_EQ(jump.get_argument_count(&valid), 1);
	EXPECT_TRUE(valid);
	// The object is not a node: nothing can be sent.
	error = CallError();
	jump.rpcp(0, nullptr, 0, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_INSTANCE_IS_NULL);
	memdelete(object);
	// A freed object makes the callable invalid instead of being read.
	EXPECT_FALSE(jump.is_valid());
	call_callable(jump, { 5 }, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_INSTANCE_IS_NULL);
}

TEST_F(QZScriptCallableValues, ScriptsHoldUtilityFunctionsAsValues) {
	const String path = res_file("values.qz", "static func pick(use_own: bool) -> Callable:\n"
											  "\treturn len if use_own else absi\n"
											  "static func apply() -> int:\n"
											  "\treturn pick(true).call(\"four\") + pick(false).call(-3)\n");
	Ref<QZScript> script = load_script(path);
	ASSERT_TRUE(script->is_valid());
	CallError error;
	EXPECT_EQ(int(script->callp("apply", nullptr, 0, error)), 7);
	EXPECT_EQ(error.error, CallError::CALL_OK);
}

} // namespace
