// Lambda callables made by the create-lambda instructions: captures ahead of the arguments, call
// errors in the caller's view, text forms, identity, freed captures and freed selves, and calls
// from several threads at once.
#include "tests/modules/qzscript/qzscript_vm_test_support.h"

#include "modules/qzscript/qzscript_lambda_callable.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
using namespace qzscript_vm_test;

// Builds lambda functions and the functions that create them directly with the code generator,
// runs the resulting callables and checks the values, errors and texts they give. lambda_body
// echoes its parameters as an Array, so that Array shows in which order captures and arguments
// arrived. A maker function returns the callable when it is called with the values to capture, and
// call_callable then invokes it and hands back the CallError. The function must be assembled
// before its maker, because the maker's create-lambda instruction refers to it.
class QZScriptVMLambda : public QZScriptVMTest {
protected:
	// A lambda body named p_name with p_params parameters (typed int from p_typed_from on) that
	// returns all of them as an Array.
	QZScriptFunction *lambda_body(const char *p_name, int p_params, int p_typed_from = 1000) {
		return assemble(script.ptr(), p_name, [&](Gen &gen) {
			Vector<Address> all;
			for (int i = 0; i < p_params; i++) {
				// The default of 1000 leaves every parameter untyped for the small counts used
				// here. With 5 parameters and p_typed_from 3, p0 to p2 take anything and p3 and p4
				// are int.
				const QZScriptDataType type = i >= p_typed_from ? builtin(Variant::INT) : QZScriptDataType();
				all.push_back(param(gen.add_parameter(StringName("p" + itos(i)), false, type), type));
			}
			const Address list = temporary(gen);
			gen.write_construct_array(list, all);
			// The return is written while the temporary is still reserved; popping it first would
			// free the slot that the return reads.
			gen.write_return(list, false);
			gen.pop_temporary();
		});
	}

	// maker(x, y): returns a lambda over p_lambda capturing x and y.
	QZScriptFunction *maker(QZScriptFunction *p_lambda, bool p_use_self = false) {
		return add_function(script.ptr(), p_use_self ? "self_maker" : "maker", [&](Gen &gen) {
			const Address x = param(gen.add_parameter("x", false, QZScriptDataType()));
			const Address y = param(gen.add_parameter("y", false, QZScriptDataType()));
			const Address made = temporary(gen);
			// The order of this list is the order in which the captures fill the lambda's first
			// parameters: x becomes p0 and y becomes p1.
			gen.write_lambda(made, p_lambda, { x, y }, p_use_self);
			gen.write_return(made, false);
			gen.pop_temporary();
		});
	}
};

Variant call_callable(const Callable &p_callable, const std::vector<Variant> &p_args, Callable::CallError &r_error) {
	// callp takes an array of pointers, so these point into p_args, which stays unchanged until
	// the call is over.
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant result;
	p_callable.callp(pointers.data(), int(pointers.size()), result, r_error);
	return result;
}

TEST_F(QZScriptVMLambda, CapturesComeFirstAndErrorsAreTranslated) {
	QZScriptFunction *lambda = lambda_body("foo", 5, 3);
	QZScriptFunction *make = maker(lambda);
	// The parameters x and y are stack(3) and stack(4), and the new callable goes to the temporary
	// stack(5), which the next instruction returns.
	EXPECT_EQ(disassembly(make),
			"0 CREATE_LAMBDA stack(3) stack(4) stack(5) count(2) L#0\n"
			"7 RETURN stack(5)\n"
			"9 END\n");
	const Callable callable = call(make, { "x", "y" });
	Callable::CallError error;
	EXPECT_EQ(call_callable(callable, { 1, 2, 3 }, error), Variant(Array({ "x", "y", 1, 2, 3 })));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// Too few: the function's 5 minus the 2 captures.
	call_callable(callable, { 1 }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 3);
	// Parameter 3 of the function is the caller's argument 1.
	call_callable(callable, { 1, "not an int", 3 }, error);
	// With the captures in front, the string lands on p3, the first int parameter. The index 3
	// less 2 captures gives 1.
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 1);

	bool valid = false;
	EXPECT_EQ(callable.get_argument_count(&valid), 3);
	EXPECT_EQ(text(String(Variant(callable))), "foo(lambda)");
	// Two evaluations of one lambda expression are different callables.
	const Callable again = call(make, { "x", "y" });
	// Both were made from the same function with equal captures, so equality goes by the
	// callable's identity and not by its content.
	EXPECT_FALSE(callable == again);
	EXPECT_TRUE(callable == callable);
}

TEST_F(QZScriptVMLambda, FreedCaptureIsPassedAsNull) {
	QZScriptFunction *make = maker(lambda_body("", 2));
	// A plain Object is not reference counted, so being captured does not keep it alive after
	// memdelete.
	Object *captured = memnew(Object);
	const Callable callable = call(make, { captured, 2 });
	memdelete(captured);
	ErrorCapture capture;
	Callable::CallError error;
	// The two captures fill both parameters, so the call needs no arguments. Only the freed
	// capture turns into null; the 2 beside it still arrives.
	EXPECT_EQ(call_callable(callable, {}, error), Variant(Array({ Variant(), 2 })));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Lambda capture at index 0 was freed. Passed \"null\" instead.");
	EXPECT_EQ(capture.errors[0].function, "QZScriptLambdaCallable::call");
	EXPECT_EQ(text(String(Variant(callable))), "(anonymous lambda)");
}

TEST_F(QZScriptVMLambda, ConstructorsRefuseMissingParts) {
	QZScriptFunction *lambda = lambda_body("baz", 1);
	ErrorCapture capture;
	// The Callable takes ownership of the new object, so even one built from missing parts is
	// released at the end of the test.
	const Callable no_script(memnew(QZScriptLambdaCallable(Ref<QZScript>(), lambda, Vector<Variant>())));
	EXPECT_EQ(capture.last_error(), "Condition \"p_script.is_null()\" is true.");
	const Callable no_function(memnew(QZScriptLambdaCallable(script, nullptr, Vector<Variant>())));
	EXPECT_EQ(capture.last_error(), "Parameter \"p_function\" is null.");
	EXPECT_FALSE(no_function.is_valid());
	// The cast states that the constructor taking an Object pointer is meant, not the one taking a
	// Ref.
	const Callable no_self(memnew(QZScriptLambdaSelfCallable(static_cast<Object *>(nullptr), lambda, Vector<Variant>())));
	EXPECT_EQ(capture.last_error(), "Parameter \"p_self\" is null.");
	const Callable no_reference(memnew(QZScriptLambdaSelfCallable(Ref<RefCounted>(), lambda, Vector<Variant>())));
	EXPECT_EQ(capture.last_error(), "Condition \"p_self.is_null()\" is true.");
	// A callable whose function is gone answers a direct call with "instance is null".
	QZScriptLambdaCallable *gone = memnew(QZScriptLambdaCallable(script, nullptr, Vector<Variant>()));
	const Callable holder(gone);
	// Starts as 1 so that the null found after the call proves that the call itself cleared the
	// result.
	Variant result = 1;
	Callable::CallError error;
	gone->call(nullptr, 0, result, error);
	EXPECT_EQ(result, Variant());
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	EXPECT_EQ(text(gone->get_text()), "<invalid lambda>");
	// No maker was built over this function, so the test has to delete it.
	memdelete(lambda);
}

TEST_F(QZScriptVMLambda, SelfLambdaFollowsItsObjectAndScript) {
	// A script of its own, not the fixture's, so that the test can give up its reference and let
	// the script go together with the object.
	Ref<QZScript> owned;
	owned.instantiate();
	QZScriptFunction *lambda = assemble(owned.ptr(), "bar", [](Gen &gen) {
		gen.add_parameter("x", false, QZScriptDataType());
		gen.add_parameter("y", false, QZScriptDataType());
		gen.write_return(Address(Address::SELF), false);
	});
	QZScriptFunction *make = add_function(owned.ptr(), "self_maker", [&](Gen &gen) {
		const Address x = param(gen.add_parameter("x", false, QZScriptDataType()));
		const Address made = temporary(gen);
		// The single parameter is captured twice to fill both x and y of the lambda, which then
		// returns self and ignores them.
		gen.write_lambda(made, lambda, { x, x }, true);
		gen.write_return(made, false);
		gen.pop_temporary();
	});
	Object *owner = memnew(Object);
	QZScriptInstance *instance = owned->create_instance(owner);
	const Callable callable = call(make, { 1 }, nullptr, instance);
	EXPECT_EQ(text(String(Variant(callable))), "bar(self lambda)");
	Callable::CallError error;
	EXPECT_EQ(call_callable(callable, {}, error), Variant(owner));
	// Read while the object is alive, to compare later with the id that the callable still
	// reports.
	const ObjectID id = owner->get_instance_id();

	// Without an instance there is no self to bind: the call ends in error.
	ErrorCapture capture;
	EXPECT_EQ(call(make, { 1 }), Variant());
	EXPECT_EQ(capture.last_error(), "Trying to create a self lambda without an instance.");

	// Freeing the object drops the last reference to the script: the function goes with it.
	owned.unref();
	memdelete(owner);
	EXPECT_FALSE(callable.is_valid());
	EXPECT_EQ(callable.get_object_id(), id);
	EXPECT_EQ(text(String(Variant(callable))), "<invalid self lambda>");
	// Starts as true so that the false checked below must have been written by get_argument_count.
	bool valid = true;
	EXPECT_EQ(callable.get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
}

TEST_F(QZScriptVMLambda, CalledFromSeveralThreads) {
	QZScriptFunction *make = maker(lambda_body("sum", 3));
	const Callable callable = call(make, { 1, 2 });
	std::vector<std::thread> threads;
	std::atomic<int> failures{ 0 };
	for (int t = 0; t < 8; t++) {
		// t is copied because the loop goes on changing it; the rest is captured by reference and
		// outlives the threads, which are joined below.
		threads.emplace_back([&, t]() {
			for (int i = 0; i < 500; i++) {
				Callable::CallError error;
				// The argument differs for each thread and round, for example 3007 for t 3 and i
				// 7, so arguments mixed up between threads would show in the result.
				const Variant result = call_callable(callable, { t * 1000 + i }, error);
				if (result != Variant(Array({ 1, 2, t * 1000 + i }))) {
					failures++;
				}
			}
		});
	}
	// Joining comes before the counter is read and before the callable and the counter go out of
	// scope.
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(failures.load(), 0);
}

} // namespace
