// Await and function states: values that pass through, signals with 0, 1 and 2+ arguments,
// chained states, a function that awaits twice, an instance freed while its call is suspended,
// and the state's bound methods.
#include "tests/modules/qzscript/qzscript_vm_test_support.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_vm_test;

// Each test starts a call that suspends on sig(), hangs watch() on the state it returned, emits
// through emitter and then reads completions. Emission runs the waiting call before it returns, so
// results can be checked on the next line.
class QZScriptVMAwait : public QZScriptVMTest {
protected:
	// A plain Object is not reference counted, so the fixture creates and frees it by hand for
	// each test.
	Object *emitter = nullptr;
	// One entry per "completed" emission, holding that emission's arguments, so the size counts
	// completions across all watched states. The recording callables keep a pointer to this
	// vector.
	std::vector<std::vector<Variant>> completions;

	void SetUp() override {
		QZScriptVMTest::SetUp();
		emitter = memnew(Object);
		// Declared without arguments, though tests emit it with up to three: what reaches the
		// script depends on the emission, not on this declaration.
		emitter->add_user_signal(MethodInfo("sig"));
	}
	void TearDown() override {
		memdelete(emitter);
		QZScriptVMTest::TearDown();
	}

	// Built afresh on each use, yet every copy names the same object and signal, so
	// has_connections() on a new one sees connections made through an earlier one.
	Signal sig() const { return Signal(emitter, "sig"); }

	// Records what the state's "completed" signal delivers.
	void watch(const Variant &p_state) {
		Object *state = p_state;
		// A call that did not suspend gives no state and fails here. The assertion leaves only
		// watch(), and the calling test goes on.
		ASSERT_NE(Object::down_cast<QZScriptFunctionState>(state), nullptr);
		state->connect("completed", Callable(memnew(RecordingCallable(&completions))));
	}

	// A call of p_function on a new instance carried by r_owner, suspended on sig(); its state is
	// watched.
	Variant suspend_on_new_instance(QZScriptFunction *p_function, Object *&r_owner) {
		// Handed back through r_owner because the test must memdelete it, at the moment it wants
		// the instance to die.
		r_owner = memnew(Object);
		QZScriptInstance *instance = script->create_instance(r_owner);
		Variant state = call(p_function, { sig() }, nullptr, instance);
		watch(state);
		return state;
	}
};

// waiter(s): r = await s; return r
void waiter_body(Gen &gen) {
	const Address s = param(gen.add_parameter("s", false, QZScriptDataType()));
	const Address r = local(gen.add_local("r", QZScriptDataType()));
	gen.write_await(r, s);
	gen.write_return(r, false);
}

TEST_F(QZScriptVMAwait, AwaitingAPlainValueContinuesAtOnce) {
	QZScriptFunction *waiter = add_function(script.ptr(), "waiter", waiter_body);
	// The result slot belongs to AWAIT_RESUME, not to AWAIT: s is stack(3) and r is stack(4), and
	// r is filled by the instruction at which a suspended call comes back in.
	EXPECT_EQ(disassembly(waiter),
			"0 AWAIT stack(3)\n"
			"2 AWAIT_RESUME stack(4)\n"
			"4 RETURN stack(4)\n"
			"6 END\n");
	EXPECT_EQ(call(waiter, { 7 }), Variant(7));
}

TEST_F(QZScriptVMAwait, SignalArgumentsBecomeTheAwaitedValue) {
	QZScriptFunction *waiter = add_function(script.ptr(), "waiter", waiter_body);
	struct Case {
		std::vector<Variant> emitted;
		Variant expected;
	};
	// No argument gives nil, one gives the argument itself, and two or more are packed into an
	// array, so (7, "x") arrives as [7, "x"].
	const Case cases[] = {
		{ {}, Variant() },
		{ { 7 }, Variant(7) },
		{ { 7, "x" }, Variant(Array({ 7, "x" })) },
		{ { 1, 2, 3 }, Variant(Array({ 1, 2, 3 })) },
	};
	for (const Case &c : cases) {
		completions.clear();
		Variant state = call(waiter, { sig() });
		watch(state);
		EXPECT_TRUE(state.call("is_valid", false).booleanize());
		// These point into c.emitted, which outlives the emission below.
		std::vector<const Variant *> pointers;
		for (const Variant &value : c.emitted) {
			pointers.push_back(&value);
		}
		emitter->emit_signalp("sig", pointers.data(), int(pointers.size()));
		ASSERT_EQ(completions.size(), 1u);
		EXPECT_EQ(completions[0], std::vector<Variant>({ c.expected }));
		// Resumed and finished: the state is no longer valid, and nothing is left pending.
		EXPECT_FALSE(state.call("is_valid", false).booleanize());
		EXPECT_TRUE(script->pending_states.is_empty());
	}
}

TEST_F(QZScriptVMAwait, AwaitingAStateWaitsForItsCompletion) {
	// inner(s): r = await s; return r
	// outer(s): x = self.inner(s); y = await x; return y
	add_function(script.ptr(), "inner", waiter_body);
	add_function(script.ptr(), "outer", [](Gen &gen) {
		const Address s = param(gen.add_parameter("s", false, QZScriptDataType()));
		const Address x = local(gen.add_local("x", QZScriptDataType()));
		const Address y = local(gen.add_local("y", QZScriptDataType()));
		// The inner call suspends, so x receives its state rather than a result, and awaiting x
		// waits for that state to complete. Emitting 5 makes inner return 5, which resumes outer
		// with y = 5.
		gen.write_call_self(x, "inner", { s });
		gen.write_await(y, x);
		gen.write_return(y, false);
	});
	Object *owner = memnew(Object);
	QZScriptInstance *instance = script->create_instance(owner);
	Variant state = call(script->member_functions["outer"], { sig() }, nullptr, instance);
	watch(state);
	emitter->emit_signal("sig", 5);
	// Only outer's state is watched, so inner's own completion adds no entry.
	ASSERT_EQ(completions.size(), 1u);
	EXPECT_EQ(completions[0], std::vector<Variant>({ Variant(5) }));
	memdelete(owner);
}

TEST_F(QZScriptVMAwait, TwoAwaitsCompleteTheFirstStateOnce) {
	// f(s): a = await s; b = await s; return [a, b]
	QZScriptFunction *function = add_function(script.ptr(), "f", [](Gen &gen) {
		const Address s = param(gen.add_parameter("s", false, QZScriptDataType()));
		const Address a = local(gen.add_local("a", QZScriptDataType()));
		const Address b = local(gen.add_local("b", QZScriptDataType()));
		gen.write_await(a, s);
		gen.write_await(b, s);
		const Address list = temporary(gen);
		// The temporary stays reserved until the return that reads it has been written, and is
		// popped after that.
		gen.write_construct_array(list, { a, b });
		gen.write_return(list, false);
		gen.pop_temporary();
	});
	Variant first = call(function, { sig() });
	watch(first);
	// This only carries the call from its first await to its second: a is 1, and the call is
	// pending again without having completed.
	emitter->emit_signal("sig", 1);
	EXPECT_TRUE(completions.empty());
	EXPECT_FALSE(script->pending_states.is_empty());
	emitter->emit_signal("sig", 2);
	ASSERT_EQ(completions.size(), 1u);
	// The state returned by the first suspension delivers the final result, although the call
	// ended after a later one.
	EXPECT_EQ(completions[0], std::vector<Variant>({ Variant(Array({ 1, 2 })) }));
	emitter->emit_signal("sig", 3);
	EXPECT_EQ(completions.size(), 1u);
}

TEST_F(QZScriptVMAwait, InstanceFreedWhileSuspendedAbandonsTheCall) {
	QZScriptFunction *waiter = add_function(script.ptr(), "waiter", waiter_body);
	Object *owner = nullptr;
	Variant state = suspend_on_new_instance(waiter, owner);
	EXPECT_TRUE(state.call("is_valid", true).booleanize());
	memdelete(owner);
	// Freeing the instance also drops the state's connection, so the next emission cannot reach
	// the abandoned call.
	EXPECT_FALSE(sig().has_connections());
	emitter->emit_signal("sig", 1);
	EXPECT_TRUE(completions.empty());
	// With false the state still counts as valid after its instance is gone; passing true also
	// takes the instance into account, and that check fails.
	EXPECT_TRUE(state.call("is_valid", false).booleanize());
	EXPECT_FALSE(state.call("is_valid", true).booleanize());
	EXPECT_EQ(state.call("resume", 1), Variant());
	// The script still lists the state until the state itself goes away.
	EXPECT_FALSE(script->pending_states.is_empty());
	// This was the last reference to the state, and releasing it takes the state off the script's
	// list.
	state = Variant();
	EXPECT_TRUE(script->pending_states.is_empty());
}

TEST_F(QZScriptVMAwait, InstanceFreedAfterItsCallsResumedOrWhileOneWaits) {
	QZScriptFunction *waiter = add_function(script.ptr(), "waiter", waiter_body);
	// An instance whose only suspended call has completed goes quietly.
	Object *finished_owner = nullptr;
	Variant done = suspend_on_new_instance(waiter, finished_owner);
	emitter->emit_signal("sig", 1);
	ASSERT_EQ(completions.size(), 1u);
	memdelete(finished_owner);
	// The variable done still holds its state here, so the list is empty because the call
	// finished, not because the state was destroyed.
	EXPECT_TRUE(script->pending_states.is_empty());

	// An instance that suspended, resumed and suspended again abandons the second call when freed.
	completions.clear();
	Object *owner = nullptr;
	Variant first = suspend_on_new_instance(waiter, owner);
	// Fetched from the owner so that the second call suspends on the same instance as the first.
	QZScriptInstance *instance = static_cast<QZScriptInstance *>(owner->get_script_instance());
	emitter->emit_signal("sig", 2);
	ASSERT_EQ(completions.size(), 1u);
	Variant second = call(waiter, { sig() }, nullptr, instance);
	watch(second);
	EXPECT_TRUE(second.call("is_valid", true).booleanize());
	memdelete(owner);
	EXPECT_FALSE(second.call("is_valid", true).booleanize());
	EXPECT_FALSE(sig().has_connections());
	emitter->emit_signal("sig", 3);
	// The one entry is from emitting 2; the abandoned second call adds nothing for 3.
	EXPECT_EQ(completions.size(), 1u);
}

TEST_F(QZScriptVMAwait, SignalCallbackChecksItsArguments) {
	QZScriptFunction *waiter = add_function(script.ptr(), "waiter", waiter_body);
	Variant state = call(waiter, { sig() });
	Object *object = state;
	Callable::CallError error;
	// The callback is called directly with bad arguments. Both rejections leave the suspended call
	// untouched, which is why it can still be resumed by hand further down.
	object->callp("_signal_callback", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 1);
	const Variant not_a_state = 5;
	const Variant *args[1] = { &not_a_state };
	object->callp("_signal_callback", args, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, Variant::OBJECT);
	// Resuming by hand runs the call to its end; a second resume reports the missing function.
	EXPECT_EQ(state.call("resume", 9), Variant(9));
	// Started after the successful resume, so it captures only what the second one reports.
	ErrorCapture capture;
	EXPECT_EQ(state.call("resume", 9), Variant());
	EXPECT_EQ(capture.last_error(), "Parameter \"function\" is null.");
}

TEST_F(QZScriptVMAwait, AwaitingAFreedObjectEndsTheCall) {
	QZScriptFunction *waiter = add_function(script.ptr(), "waiter", waiter_body);
	Object *object = memnew(Object);
	// Must be made while the object is alive: the variant then keeps the identity of an object
	// that no longer exists, which is how the await can tell it is freed.
	const Variant stale(object);
	memdelete(object);
	ErrorCapture capture;
	EXPECT_EQ(call(waiter, { stale }), Variant());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Trying to await on a freed object.");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_SCRIPT);
}

TEST_F(QZScriptVMAwait, StackMemberStateListsLiveLocals) {
	// No script is compiled here; the debug records are written by hand to control their lines and
	// slots exactly.
	QZScriptFunction function;
	auto record = [&](int p_line, int p_slot, bool p_enters, const char *p_name) {
		QZScriptFunction::StackDebug entry;
		entry.line = p_line;
		entry.slot = p_slot;
		entry.enters = p_enters;
		entry.identifier = StringName(p_name);
		function.stack_debug.push_back(entry);
	};
	// This name leaves scope without ever entering it, so the listing reports it and carries on
	// with the next record.
	record(4, 9, false, "ghost");
	record(5, 3, true, "a");
	record(6, 4, true, "b");
	record(7, 5, true, "a");
	record(8, 5, false, "a");
	auto listed = [&](int p_line) {
		List<Pair<StringName, int>> vars;
		function.debug_get_stack_member_state(p_line, &vars);
		std::string out;
		for (const Pair<StringName, int> &var : vars) {
			out += text(String(var.first)) + "@" + std::to_string(var.second) + " ";
		}
		return out;
	};
	{
		ErrorCapture capture;
		EXPECT_EQ(listed(5), "");
		EXPECT_EQ(capture.last_error(), "Condition \"!sdmap.has(sd.identifier)\" is true. Continuing.");
	}
	EXPECT_EQ(listed(6), "a@3 ");
	EXPECT_EQ(listed(8), "a@5 b@4 ");
	EXPECT_EQ(listed(9), "a@3 b@4 ");
}

} // namespace
