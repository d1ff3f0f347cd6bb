// The variadic built-in methods (call, call_deferred, rpc, rpc_id and bind of Callable, emit of
// Signal) in their three forms: what reaches the target, what the caller gets back, which form
// reports refusals, and that the pointer form hands the target copies of its arguments.

#include "core/object/message_queue.h"
#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends arguments through the variadic methods and checks what arrives at a recording target.
// RecordingCallable appends one Received entry per call or rpc to a log owned by the test, and run
// invokes a method in one of the three forms and gathers the result and error in an Outcome. The
// tests then compare the log with the arguments sent and the Outcome with what the target
// answered. The log has to outlive the callable that writes to it, and it is cleared before each
// run whose entries are counted.
class VarargTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

const testing::Environment *const vararg_tables = testing::AddGlobalTestEnvironment(new VarargTables);

// What a target received: one entry per call or send.
struct Received {
	bool is_rpc = false;
	int peer = 0;
	std::vector<Variant> args;
	// These are only compared as addresses and not read through, because the storage behind them
	// may be gone once the call has returned.
	std::vector<const Variant *> addresses;
};

// A custom callable that logs its calls and sends and answers a call with its argument count.
class RecordingCallable : public CallableCustom {
	// Not owned. The tests declare the log before the callable, so the callable is destroyed
	// first.
	std::vector<Received> *log;

	// Equality is identity: two recorders that write to the same log are still different
	// callables, and less orders them by address to agree with that.
	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }
	void record(bool p_rpc, int p_peer, const Variant **p_args, int p_count) const {
		Received entry;
		entry.is_rpc = p_rpc;
		entry.peer = p_peer;
		for (int i = 0; i < p_count; i++) {
			// The value is copied so that it can be checked after the call, while the pointer is
			// kept to tell whether the caller's own storage was passed on.
			entry.args.push_back(*p_args[i]);
			entry.addresses.push_back(p_args[i]);
		}
		log->push_back(entry);
	}

public:
	explicit RecordingCallable(std::vector<Received> *p_log) :
			log(p_log) {}
	// A constant satisfies the rule that equal callables have equal hashes; it only gives up
	// spreading them.
	uint32_t hash() const override { return 7; }
	String get_text() const override { return "recording"; }
	CompareEqualFunc get_equal_function() const override { return &equal; }
	CompareLessFunc get_less_function() const override { return &less; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// There is no object behind this callable, as get_object_id returns an empty id, so validity
	// is stated here directly.
	bool is_valid() const override { return true; }
	void call(const Variant **p_args, int p_count, Variant &r_ret, Callable::CallError &r_error) const override {
		record(false, 0, p_args, p_count);
		// Answering with the count lets a test see that the result came from this target and how
		// many arguments arrived, such as 3 for one passed and two bound arguments.
		r_ret = p_count;
		r_error.error = Callable::CallError::CALL_OK;
	}
	Error rpc(int p_peer, const Variant **p_args, int p_count, Callable::CallError &r_error) const override {
		record(true, p_peer, p_args, p_count);
		r_error.error = Callable::CallError::CALL_OK;
		return OK;
	}
};

enum Form {
	BY_NAME,
	VALIDATED,
	POINTER,
};

const char *form_name(Form p_form) {
	return p_form == BY_NAME ? "by name" : p_form == VALIDATED ? "validated" : "pointer";
}

struct Outcome {
	Variant result;
	// Only the form by name receives this; for the other two forms it keeps its initial state.
	Callable::CallError error;
};

// Runs p_method of p_base's type with p_args in p_form. The pointer form gets pointers to the
// caller's Variants (the raw form of vararg arguments); its result is read back per return type.
Outcome run(Form p_form, const Variant &p_base, const char *p_method, const std::vector<Variant> &p_args, std::vector<const Variant *> *r_passed = nullptr) {
	Outcome outcome;
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	// The addresses point at the elements of p_args, so the caller must keep that vector alive
	// while it uses them.
	if (r_passed) {
		*r_passed = pointers;
	}
	// The base is copied because the calls take it as mutable while p_base is const.
	Variant base = p_base;
	const StringName name(p_method);
	const Variant::Type type = base.get_type();
	switch (p_form) {
		case BY_NAME:
			base.callp(name, pointers.data(), int(pointers.size()), outcome.result, outcome.error);
			break;
		case VALIDATED:
			Variant::get_validated_builtin_method(type, name)(&base, pointers.data(), int(pointers.size()), &outcome.result);
			break;
		case POINTER: {
			// The base is either a Callable or a Signal; any type other than CALLABLE is unwrapped
			// as a Signal.
			void *raw_base = type == Variant::CALLABLE ? static_cast<void *>(VariantPayload<Callable>::ptrw(&base)) : static_cast<void *>(VariantPayload<Signal>::ptrw(&base));
			const Variant::Type return_type = Variant::get_builtin_method_return_type(type, name);
			const bool has_return = Variant::has_builtin_method_return_value(type, name);
			Callable returned;
			// The raw result depends on the record: null for a method that returns nothing, a
			// plain Callable for bind, and the Variant itself for call, whose result may be of any
			// type.
			void *raw_result = !has_return ? nullptr : return_type == Variant::CALLABLE ? static_cast<void *>(&returned) : static_cast<void *>(&outcome.result);
			Variant::get_ptr_builtin_method(type, name)(raw_base, reinterpret_cast<const void **>(pointers.data()), raw_result, int(pointers.size()));
			// bind wrote into the local Callable, so it is wrapped here to let callers read the
			// result the same way for every form.
			if (has_return && return_type == Variant::CALLABLE) {
				outcome.result = returned;
			}
			break;
		}
	}
	return outcome;
}

class VariantCallVarargMethods : public ObjectLeakCheckTest {};

} // namespace

// call, rpc, rpc_id and bind in each form: the target sees the arguments (after the peer id for
// rpc_id), the caller sees the target's result, and only the form by name reports refusals.
TEST_F(VariantCallVarargMethods, CallableMethodsInThreeForms) {
	std::vector<Received> log;
	const Callable target(memnew(RecordingCallable(&log)));
	// Two to the power of 32. Passing wrap + 5 as the peer must arrive as 5, since the 64-bit
	// argument is narrowed to a 32-bit int on the way to rpc.
	const int64_t wrap = int64_t(1) << 32;
	const struct {
		const char *method;
		std::vector<Variant> args;
		// False for calls that are refused, where the target must see nothing and the fields about
		// the received entry are not read.
		bool sends;
		bool is_rpc;
		int peer;
		std::vector<Variant> received;
		Variant result; // Expected from every form; a Callable result is checked below.
		Callable::CallError::Error error; // Of the form by name.
	} cases[] = {
		{ "call", {}, true, false, 0, {}, 0, Callable::CallError::CALL_OK },
		{ "call", { 1, "two", 3.5 }, true, false, 0, { 1, "two", 3.5 }, 3, Callable::CallError::CALL_OK },
		{ "rpc", { "x" }, true, true, 0, { "x" }, Variant(), Callable::CallError::CALL_OK },
		{ "rpc_id", { 7, "x", 2 }, true, true, 7, { "x", 2 }, Variant(), Callable::CallError::CALL_OK },
		{ "rpc_id", { wrap + 5 }, true, true, 5, {}, Variant(), Callable::CallError::CALL_OK },
		{ "rpc_id", {}, false, false, 0, {}, Variant(), Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS },
		{ "rpc_id", { 1.0, "x" }, false, false, 0, {}, Variant(), Callable::CallError::CALL_ERROR_INVALID_ARGUMENT },
		{ "rpc_id", { "1" }, false, false, 0, {}, Variant(), Callable::CallError::CALL_ERROR_INVALID_ARGUMENT },
	};
	for (const auto &c : cases) {
		for (Form form : { BY_NAME, VALIDATED, POINTER }) {
			SCOPED_TRACE(std::string(c.method) + " " + form_name(form) + " with " + std::to_string(c.args.size()) + " arguments");
			log.clear();
			const Outcome outcome = run(form, target, c.method, c.args);
			// Refused calls must not reach the target in any form, including the two that have no
			// way to report the refusal. A float peer such as 1.0 counts as refused, not as a peer
			// to convert.
			ASSERT_EQ(log.size(), c.sends ? 1u : 0u);
			if (c.sends) {
				EXPECT_EQ(log[0].is_rpc, c.is_rpc);
				EXPECT_EQ(log[0].peer, c.peer);
				EXPECT_EQ(log[0].args, c.received);
			}
			EXPECT_EQ(outcome.result, c.result);
			if (form == BY_NAME) {
				EXPECT_EQ(outcome.error.error, c.error);
				// For too few arguments, expected carries the number required, which is the single
				// peer id.
				if (c.error == Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS) {
					EXPECT_EQ(outcome.error.expected, 1);
				}
				// For a wrong type, argument is the index of the peer id and expected is the type
				// it should have had.
				if (c.error == Callable::CallError::CALL_ERROR_INVALID_ARGUMENT) {
					EXPECT_EQ(outcome.error.argument, 0);
					EXPECT_EQ(outcome.error.expected, int(Variant::INT));
				}
			}
		}
	}
}

TEST_F(VariantCallVarargMethods, BindMakesANewCustomCallableInEachForm) {
	std::vector<Received> log;
	const Callable target(memnew(RecordingCallable(&log)));
	for (Form form : { BY_NAME, VALIDATED, POINTER }) {
		SCOPED_TRACE(form_name(form));
		const Outcome none = run(form, target, "bind", {});
		ASSERT_EQ(none.result.get_type(), Variant::CALLABLE);
		const Callable bound_none = none.result;
		EXPECT_TRUE(bound_none.is_custom());
		EXPECT_EQ(bound_none.get_bound_arguments_count(), 0);
		// Binding nothing still wraps the target in a new callable, so the result differs from the
		// target although it has zero bound arguments.
		EXPECT_NE(bound_none, target);

		const Outcome two = run(form, target, "bind", { "b1", 2 });
		const Callable bound = two.result;
		EXPECT_EQ(bound.get_bound_arguments_count(), 2);
		log.clear();
		const Variant first = "first";
		const Variant *first_pointer[] = { &first };
		Variant returned;
		Callable::CallError error;
		bound.callp(first_pointer, 1, returned, error);
		// One passed argument plus two bound ones make 3, and the log shows that bound arguments
		// come after the passed ones.
		EXPECT_EQ(int64_t(returned), 3);
		ASSERT_EQ(log.size(), 1u);
		EXPECT_EQ(log[0].args, (std::vector<Variant>{ "first", "b1", 2 }));
	}
}

// The form by name and the validated form pass the caller's argument pointers on; the pointer
// form passes copies, so the target never holds storage of the native caller.
TEST_F(VariantCallVarargMethods, PointerFormPassesCopiesOfItsArguments) {
	std::vector<Received> log;
	const Callable target(memnew(RecordingCallable(&log)));
	for (const char *method : { "call", "rpc" }) {
		for (Form form : { BY_NAME, VALIDATED, POINTER }) {
			SCOPED_TRACE(std::string(method) + " " + form_name(form));
			log.clear();
			std::vector<const Variant *> passed;
			// This vector has to stay alive through the comparison, because passed holds the
			// addresses of its elements.
			const std::vector<Variant> args = { "held", 2 };
			run(form, target, method, args, &passed);
			ASSERT_EQ(log.size(), 1u);
			ASSERT_EQ(log[0].addresses.size(), 2u);
			EXPECT_EQ(log[0].args, args);
			for (size_t i = 0; i < 2; i++) {
				if (form == POINTER) {
					EXPECT_NE(log[0].addresses[i], passed[i]);
				} else {
					EXPECT_EQ(log[0].addresses[i], passed[i]);
				}
			}
		}
	}
}

// call_deferred queues the call in every form and touches neither result nor error.
TEST_F(VariantCallVarargMethods, CallDeferredQueuesInEveryForm) {
	std::vector<Received> log;
	const Callable target(memnew(RecordingCallable(&log)));
	// Deferred calls land in this queue, so the target hears nothing until flush runs.
	MessageQueue queue(1);
	for (Form form : { BY_NAME, VALIDATED, POINTER }) {
		SCOPED_TRACE(form_name(form));
		log.clear();
		Variant base = target;
		const Variant arg = "later";
		const Variant *pointers[] = { &arg };
		// The value 42 is a marker: a form that wrote even Nil into the result would be noticed.
		Variant result = 42;
		if (form == BY_NAME) {
			Callable::CallError error;
			base.callp(StringName("call_deferred"), pointers, 1, result, error);
			EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		} else if (form == VALIDATED) {
			Variant::get_validated_builtin_method(Variant::CALLABLE, StringName("call_deferred"))(&base, pointers, 1, &result);
		} else {
			// call_deferred returns nothing, so the pointer form gets a null result pointer.
			Variant::get_ptr_builtin_method(Variant::CALLABLE, StringName("call_deferred"))(VariantPayload<Callable>::ptrw(&base), reinterpret_cast<const void **>(pointers), nullptr, 1);
		}
		EXPECT_EQ(result, Variant(42));
		EXPECT_TRUE(log.empty());
		queue.flush();
		ASSERT_EQ(log.size(), 1u);
		EXPECT_EQ(log[0].args, std::vector<Variant>{ arg });
	}
}

// emit hands every argument to the connected callables, unconverted, in each form; on a freed
// emitter it does nothing and reports nothing.
TEST_F(VariantCallVarargMethods, EmitInThreeForms) {
	std::vector<Received> log;
	Object *emitter = memnew(Object);
	// The signal has to be added before connect can find it on the emitter.
	emitter->add_user_signal(MethodInfo("fired"));
	ASSERT_EQ(emitter->connect(StringName("fired"), Callable(memnew(RecordingCallable(&log)))), OK);
	const Signal fired(emitter, StringName("fired"));
	// The mixed types would show a conversion on the way: the int, the float and the string with a
	// digit must arrive as they were.
	const std::vector<Variant> five = { 1, "2", 3.0, Vector2(4, 4), Array() };
	for (const std::vector<Variant> &args : { std::vector<Variant>{}, five }) {
		for (Form form : { BY_NAME, VALIDATED, POINTER }) {
			SCOPED_TRACE(std::string(form_name(form)) + " with " + std::to_string(args.size()) + " arguments");
			log.clear();
			const Outcome outcome = run(form, fired, "emit", args);
			ASSERT_EQ(log.size(), 1u);
			EXPECT_EQ(log[0].args, args);
			EXPECT_EQ(outcome.result.get_type(), Variant::NIL);
			EXPECT_EQ(outcome.error.error, Callable::CallError::CALL_OK);
		}
	}
	// The Signal value outlives its emitter here, so the later calls have to cope with an object
	// that no longer exists.
	memdelete(emitter);
	ErrorCapture quiet;
	for (Form form : { BY_NAME, VALIDATED, POINTER }) {
		log.clear();
		const Outcome outcome = run(form, fired, "emit", five);
		EXPECT_TRUE(log.empty());
		EXPECT_EQ(outcome.error.error, Callable::CallError::CALL_OK);
	}
}

TEST_F(VariantCallVarargMethods, RecordsOfTheVariadicMethods) {
	const struct {
		Variant::Type type;
		const char *name;
		// Counts only the leading declared arguments; whatever follows them is variadic.
		int fixed;
		// Needed beside the return type because Nil is ambiguous: call declares Nil and returns a
		// value of any type, while rpc declares Nil and returns nothing.
		bool has_return;
		Variant::Type return_type;
	} records[] = {
		{ Variant::CALLABLE, "call", 0, true, Variant::NIL },
		{ Variant::CALLABLE, "call_deferred", 0, false, Variant::NIL },
		{ Variant::CALLABLE, "rpc", 0, false, Variant::NIL },
		{ Variant::CALLABLE, "rpc_id", 1, false, Variant::NIL },
		{ Variant::CALLABLE, "bind", 0, true, Variant::CALLABLE },
		{ Variant::SIGNAL, "emit", 0, false, Variant::NIL },
	};
	for (const auto &r : records) {
		const StringName name(r.name);
		SCOPED_TRACE(r.name);
		EXPECT_TRUE(Variant::is_builtin_method_vararg(r.type, name));
		EXPECT_TRUE(Variant::is_builtin_method_const(r.type, name));
		EXPECT_EQ(Variant::get_builtin_method_argument_count(r.type, name), r.fixed);
		EXPECT_EQ(Variant::has_builtin_method_return_value(r.type, name), r.has_return);
		EXPECT_EQ(Variant::get_builtin_method_return_type(r.type, name), r.return_type);
	}
	EXPECT_EQ(Variant::get_builtin_method_argument_type(Variant::CALLABLE, StringName("rpc_id"), 0), Variant::INT);
	// The one record with an argument name.
	const MethodInfo info = Variant::get_builtin_method_info(Variant::CALLABLE, StringName("rpc_id"));
	// Only the declared peer id is listed among the arguments; the flag tells a reader of the
	// record that more may follow.
	EXPECT_EQ(info.arguments.size(), 1);
	EXPECT_TRUE(info.flags & METHOD_FLAG_VARARG);
}
