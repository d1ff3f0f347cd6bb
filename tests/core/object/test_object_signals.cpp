// Signals and connections of Object: connecting and its errors, emission order and flags
// (deferred, one-shot, reference-counted, persist, append-source), changes made during an
// emission, user signals, queries, blocking, teardown when either end dies, the Signal value's
// forwarding functions and Object's script-facing registration.

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/core/object/object_member_test_classes.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One call received by a receiver: its tag and the arguments.
struct Received {
	std::string tag;
	std::vector<Variant> args;
};

// One log is shared by all receiver classes, which makes the call order across different objects
// visible. It is a static and outlives a test, so the fixture has to empty it.
std::vector<Received> &received_log() {
	static std::vector<Received> log;
	return log;
}

// Tags of the log in order, joined by spaces.
std::string received_tags() {
	std::string out;
	for (const Received &r : received_log()) {
		// The separator goes in only after a first tag, so an empty log gives an empty string and
		// two entries give "a b".
		if (!out.empty()) {
			out += " ";
		}
		out += r.tag;
	}
	return out;
}

// Declares "fired" and "other" as class signals.
class SigEmitter : public Object {
	ZCLASS(SigEmitter, Object);

protected:
	static void _bind_methods() {
		// Declaring a signal on the class creates no entry in an emitter; tests below rely on
		// emission returning ERR_UNAVAILABLE until something connects.
		ClassDB::add_signal(get_class_static(), MethodInfo("fired"));
		ClassDB::add_signal(get_class_static(), MethodInfo("other"));
	}
};

class SigRefEmitter : public RefCounted {
	ZCLASS(SigRefEmitter, RefCounted);

public:
	// Lets the emitter be the target of its own signal, under the fixed tag "self".
	void ping() { received_log().push_back({ "self", {} }); }

protected:
	static void _bind_methods() {
		ClassDB::add_signal(get_class_static(), MethodInfo("fired"));
		ClassDB::bind_method("ping", &SigRefEmitter::ping);
	}
};

// Records every call of its vararg method "record" in the log, then runs its action (if any).
class SigReceiver : public Object {
	ZCLASS(SigReceiver, Object);

public:
	std::string tag;
	// Called with the emission's own argument pointers, which are valid only during the call.
	std::function<void(const Variant **, int)> action;

	Variant _record(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_OK;
		Received r;
		r.tag = tag;
		for (int i = 0; i < p_argcount; i++) {
			// Copies the values, so the log stays readable after the emission's argument array is
			// gone.
			r.args.push_back(*p_args[i]);
		}
		// Logged before the action runs. An action that emits again or deletes objects therefore
		// still finds its own call first in the log.
		received_log().push_back(r);
		if (action) {
			action(p_args, p_argcount);
		}
		return Variant();
	}
	// Needs one argument and writes nothing to the log. Connected to a signal emitted without
	// arguments, it serves as a slot whose call fails.
	int takes_one(int p_value) { return p_value; }

	// Builds a new Callable on each call. Those of one receiver compare equal, so tests can
	// connect with one and disconnect with another.
	Callable record() { return Callable(this, "record"); }

protected:
	static void _bind_methods() {
		// The vararg binding accepts any number of arguments, so one method can serve signals with
		// different argument lists.
		ClassDB::bind_vararg_method<SigReceiver>("record", &SigReceiver::_record, MethodInfo("record"));
		ClassDB::bind_method("takes_one", &SigReceiver::takes_one);
	}
};

class SigRefReceiver : public RefCounted {
	ZCLASS(SigRefReceiver, RefCounted);

public:
	void on_fired() { received_log().push_back({ "ref", {} }); }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("on_fired", &SigRefReceiver::on_fired);
	}
};

// A script that declares the signal "scripted".
class SigScript : public objprops_test::TestScript {
	ZCLASS(SigScript, objprops_test::TestScript);

public:
	// This answer and the list below must name the same signal, as the object consults the script
	// both for single queries and for the full list.
	bool has_script_signal(const StringName &p_signal) const override { return p_signal == StringName("scripted"); }
	void get_script_signal_list(List<MethodInfo> *r_signals) const override { r_signals->push_back(MethodInfo("scripted")); }
};

class ObjectSignalsTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		received_log().clear();
	}
	void TearDown() override {
		// Logged Variants can refer to objects, so they are dropped before the base class does its
		// own teardown.
		received_log().clear();
		ObjectLeakCheckTest::TearDown();
	}

	// The caller owns the returned object and must memdelete it; connecting it to a signal does
	// not transfer ownership.
	static SigReceiver *make_receiver(const char *p_tag) {
		SigReceiver *r = memnew(SigReceiver);
		r->tag = p_tag;
		return r;
	}
};

// ---- Connecting.

TEST_F(ObjectSignalsTest, ConnectRefusesBadRequestsWithTheirMessages) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	SigReceiver *gone = make_receiver("gone");
	// Taken while the object is alive and used after its deletion. It is not a null Callable, so
	// it passes the first check in connect and fails at the second, where the target is looked up.
	const Callable stale = gone->record();
	memdelete(gone);

	struct Case {
		const char *signal;
		Callable callable;
		std::string condition;
		std::string message;
	};
	const std::string receiver_text = std_string(String(receiver->record()));
	const std::vector<Case> cases = {
		{ "fired", Callable(), "Condition \"p_callable.is_null()\" is true. Returning: ERR_INVALID_PARAMETER", "Cannot connect to 'fired': the provided callable is null." },
		{ "fired", stale, "Parameter \"target_object\" is null.", "Cannot connect to 'fired' to callable '" + std_string(String(stale)) + "': the callable object is null." },
		{ "nowhere", receiver->record(), "Condition \"!signal_is_valid\" is true. Returning: ERR_INVALID_PARAMETER", "In Object of type 'SigEmitter': Attempt to connect nonexistent signal 'nowhere' to callable '" + receiver_text + "'." },
	};
	for (const Case &c : cases) {
		// A new capture for each case keeps the expected count at exactly one error.
		ErrorCapture capture;
		EXPECT_EQ(emitter->connect(c.signal, c.callable), ERR_INVALID_PARAMETER) << c.message;
		ASSERT_EQ(capture.errors.size(), 1u) << c.message;
		EXPECT_EQ(capture.errors[0].error, c.condition);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(capture.errors[0].function, "Object::connect");
	}

	// The refused requests left nothing behind, so the first proper connect succeeds.
	EXPECT_EQ(emitter->connect("fired", receiver->record()), OK);
	{
		ErrorCapture capture;
		// A second connect of the same callable is refused unless it asks for reference counting,
		// which a later test covers.
		EXPECT_EQ(emitter->connect("fired", receiver->record()), ERR_INVALID_PARAMETER);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: ERR_INVALID_PARAMETER");
		EXPECT_EQ(capture.errors[0].message, "Signal 'fired' is already connected to given callable '" + receiver_text + "' in that object.");
	}
	memdelete(emitter);
	memdelete(receiver);
}

TEST_F(ObjectSignalsTest, BoundAndPlainFormsOfOneCallableShareTheirSlot) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	const Variant seven = 7;
	const Variant *bound[] = { &seven };
	// The slot is found by the callable underneath the binding. The plain form therefore counts as
	// already connected, and can later be used to query and remove this bound connection.
	ASSERT_EQ(emitter->connect("fired", receiver->record().bindp(bound, 1)), OK);
	{
		ErrorCapture capture;
		EXPECT_EQ(emitter->connect("fired", receiver->record()), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	EXPECT_TRUE(emitter->is_connected("fired", receiver->record()));
	// Bound values follow the emitted ones: emitting 1 with 7 bound delivers (1, 7).
	EXPECT_EQ(emitter->emit_signal("fired", 1), OK);
	ASSERT_EQ(received_log().size(), 1u);
	ASSERT_EQ(received_log()[0].args.size(), 2u);
	EXPECT_EQ(int(received_log()[0].args[0]), 1);
	EXPECT_EQ(int(received_log()[0].args[1]), 7);

	emitter->disconnect("fired", receiver->record());
	EXPECT_FALSE(emitter->is_connected("fired", receiver->record()));
	memdelete(emitter);
	memdelete(receiver);
}

// ---- Flags, as a table: how many connects, emissions and disconnects, and what remains.

TEST_F(ObjectSignalsTest, ConnectFlagsDecideCallsAndLifetime) {
	struct Case {
		const char *name;
		uint32_t flags;
		int connects;
		int emissions;
		int disconnects;
		int expected_calls; // Before any queue flush.
		// Differs from the count before the flush only for deferred connections, whose calls wait
		// in the queue.
		int expected_calls_after_flush;
		bool connected_at_end;
	};
	// With one-shot and reference-counted combined, two connects give a count of two and each
	// emission uses one up, so three emissions make two calls. A deferred one-shot connection is
	// removed when the signal is emitted, not when the queued call runs, so the second emission
	// finds nothing and the flush delivers one call.
	const Case cases[] = {
		{ "plain", 0, 1, 2, 0, 2, 2, true },
		{ "persist is only stored", Object::CONNECT_PERSIST, 1, 2, 0, 2, 2, true },
		{ "one-shot", Object::CONNECT_ONE_SHOT, 1, 3, 0, 1, 1, false },
		{ "reference-counted, one disconnect of two", Object::CONNECT_REFERENCE_COUNTED, 2, 1, 1, 1, 1, true },
		{ "reference-counted, two disconnects", Object::CONNECT_REFERENCE_COUNTED, 2, 1, 2, 0, 0, false },
		{ "one-shot and reference-counted twice", Object::CONNECT_ONE_SHOT | Object::CONNECT_REFERENCE_COUNTED, 2, 3, 0, 2, 2, false },
		{ "deferred", Object::CONNECT_DEFERRED, 1, 2, 0, 0, 2, true },
		{ "deferred one-shot", Object::CONNECT_DEFERRED | Object::CONNECT_ONE_SHOT, 1, 2, 0, 0, 1, false },
	};
	// Deferred emission needs a queue to exist. Each round flushes it before deleting its objects,
	// so no call is carried over to the next case.
	MessageQueue queue(1);
	for (const Case &c : cases) {
		received_log().clear();
		SigEmitter *emitter = memnew(SigEmitter);
		SigReceiver *receiver = make_receiver("r");
		for (int i = 0; i < c.connects; i++) {
			EXPECT_EQ(emitter->connect("fired", receiver->record(), c.flags), OK) << c.name;
		}
		// Disconnects come before any emission. That is why two connects followed by two
		// disconnects lead to zero calls.
		for (int i = 0; i < c.disconnects; i++) {
			emitter->disconnect("fired", receiver->record());
		}
		for (int i = 0; i < c.emissions; i++) {
			emitter->emit_signal("fired");
		}
		EXPECT_EQ(int(received_log().size()), c.expected_calls) << c.name;
		queue.flush();
		EXPECT_EQ(int(received_log().size()), c.expected_calls_after_flush) << c.name;
		EXPECT_EQ(emitter->is_connected("fired", receiver->record()), c.connected_at_end) << c.name;
		List<Object::Connection> connections;
		emitter->get_signal_connection_list("fired", &connections);
		if (c.connected_at_end) {
			// Repeated counted connects share one slot, so the list holds a single connection, and
			// its flags are the ones given to connect.
			ASSERT_EQ(connections.size(), 1) << c.name;
			EXPECT_EQ(connections.front()->get().flags, c.flags) << c.name;
		}
		memdelete(emitter);
		memdelete(receiver);
	}
}

TEST_F(ObjectSignalsTest, PlainConnectionReconnectedAsCountedGoesOnFirstDisconnect) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	ASSERT_EQ(emitter->connect("fired", receiver->record()), OK);
	// Accepted because this request carries the counting flag, although the existing slot was made
	// without it. That slot does not become counted: one disconnect removes it, whereas two
	// counted connects need two.
	ASSERT_EQ(emitter->connect("fired", receiver->record(), Object::CONNECT_REFERENCE_COUNTED), OK);
	emitter->disconnect("fired", receiver->record());
	EXPECT_FALSE(emitter->is_connected("fired", receiver->record()));
	memdelete(emitter);
	memdelete(receiver);
}

TEST_F(ObjectSignalsTest, DeferredCallsCarryCopiesOfTheArguments) {
	MessageQueue queue(1);
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	ASSERT_EQ(emitter->connect("fired", receiver->record(), Object::CONNECT_DEFERRED), OK);
	{
		Variant value = String("first");
		const Variant *args[] = { &value };
		EXPECT_EQ(emitter->emit_signalp("fired", args, 1), OK);
		// Changes the original after the emission but before the flush, and then the variable goes
		// out of scope. Receiving "first" proves that the queue holds its own copy.
		value = String("changed");
	}
	// Nothing has run yet; the call happens in flush.
	EXPECT_TRUE(received_log().empty());
	queue.flush();
	ASSERT_EQ(received_log().size(), 1u);
	EXPECT_EQ(std_string(String(received_log()[0].args[0])), "first");
	memdelete(emitter);
	memdelete(receiver);
}

// ---- Emission order and changes made during an emission.

TEST_F(ObjectSignalsTest, EmissionFollowsConnectionOrderBeyondTheStackSnapshot) {
	SigEmitter *emitter = memnew(SigEmitter);
	std::vector<SigReceiver *> receivers;
	// Eight connections are more than the six that, as noted in the next test, already push the
	// snapshot off the stack.
	const char *tags[] = { "a", "b", "c", "d", "e", "f", "g", "h" };
	for (const char *tag : tags) {
		receivers.push_back(make_receiver(tag));
		ASSERT_EQ(emitter->connect("fired", receivers.back()->record()), OK);
	}
	EXPECT_EQ(emitter->emit_signal("fired"), OK);
	EXPECT_EQ(received_tags(), "a b c d e f g h");
	// The emitter goes first and takes its connections along, so the receivers can then be deleted
	// in any order.
	memdelete(emitter);
	for (SigReceiver *r : receivers) {
		memdelete(r);
	}
}

TEST_F(ObjectSignalsTest, ChangesDuringAnEmissionApplyFromTheNextOne) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *first = make_receiver("first");
	SigReceiver *second = make_receiver("second");
	SigReceiver *late = make_receiver("late");
	SigReceiver *freed = make_receiver("freed");
	// The first receiver is called by both emissions, but its changes must happen once: a repeat
	// would disconnect a missing connection and connect "late" twice.
	bool once = true;
	// Captures by reference, because it clears the once flag and resets the freed pointer in the
	// enclosing test.
	first->action = [&](const Variant **, int) {
		if (!once) {
			return;
		}
		once = false;
		// Disconnected but still valid: still called by this emission.
		emitter->disconnect("fired", second->record());
		// Made now: not called by this emission.
		emitter->connect("fired", late->record());
		// Freed now: skipped silently.
		memdelete(freed);
		freed = nullptr;
	};
	// The loop connects in this order, which puts the receiver that makes the changes ahead of the
	// two it affects.
	for (SigReceiver *r : { first, second, freed }) {
		ASSERT_EQ(emitter->connect("fired", r->record()), OK);
	}
	// Six connections: the snapshot leaves the stack.
	SigReceiver *extra[3];
	for (int i = 0; i < 3; i++) {
		extra[i] = make_receiver("x");
		ASSERT_EQ(emitter->connect("fired", extra[i]->record()), OK);
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(emitter->emit_signal("fired"), OK);
		EXPECT_TRUE(capture.errors.empty());
	}
	// The snapshot was first, second, freed, x, x, x. The disconnected one still runs and the
	// freed one drops out, leaving five calls.
	EXPECT_EQ(received_tags(), "first second x x x");
	received_log().clear();
	emitter->emit_signal("fired");
	// Now the live connections count: second and freed are gone, and late stands at the end
	// because it was connected last.
	EXPECT_EQ(received_tags(), "first x x x late");

	memdelete(emitter);
	// The freed receiver is left out, as the action has already deleted it.
	for (SigReceiver *r : { first, second, late, extra[0], extra[1], extra[2] }) {
		memdelete(r);
	}
}

TEST_F(ObjectSignalsTest, OneShotConnectionIsGoneBeforeItsTargetRuns) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	// Starts as true so that the final false can come only from the query made inside the call.
	bool connected_inside = true;
	receiver->action = [&](const Variant **, int) {
		// Asks from within the call whether the connection still exists. It must already be gone,
		// or a nested emission of the same signal would call the target again.
		connected_inside = emitter->is_connected("fired", receiver->record());
	};
	ASSERT_EQ(emitter->connect("fired", receiver->record(), Object::CONNECT_ONE_SHOT), OK);
	emitter->emit_signal("fired");
	EXPECT_EQ(received_log().size(), 1u);
	EXPECT_FALSE(connected_inside);
	// The class signal's entry went with its only connection.
	EXPECT_EQ(emitter->emit_signal("fired"), ERR_UNAVAILABLE);
	memdelete(emitter);
	memdelete(receiver);
}

TEST_F(ObjectSignalsTest, AppendSourceObjectPlacesTheEmitterBeforeUnboundArguments) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *plain = make_receiver("plain");
	SigReceiver *unbinding = make_receiver("unbinding");
	ASSERT_EQ(emitter->connect("fired", plain->record(), Object::CONNECT_APPEND_SOURCE_OBJECT), OK);
	ASSERT_EQ(emitter->connect("fired", unbinding->record().unbind(1), Object::CONNECT_APPEND_SOURCE_OBJECT), OK);

	emitter->emit_signal("fired", 1, 2);
	ASSERT_EQ(received_log().size(), 2u);
	// (a, b) + emitter.
	ASSERT_EQ(received_log()[0].args.size(), 3u);
	EXPECT_EQ(int(received_log()[0].args[1]), 2);
	// Resolves the Variant to a live object, so this checks both that the emitter was passed and
	// that it still exists.
	EXPECT_EQ(received_log()[0].args[2].get_validated_object(), emitter);
	// (a, emitter, b) with b dropped by the unbind.
	ASSERT_EQ(received_log()[1].args.size(), 2u);
	EXPECT_EQ(int(received_log()[1].args[0]), 1);
	EXPECT_EQ(received_log()[1].args[1].get_validated_object(), emitter);

	// Without arguments the unbinding callable gets none either (the emitter is not appended), so
	// its unbind has nothing to drop and the call fails.
	received_log().clear();
	{
		ErrorCapture capture;
		// One failing slot decides the result of the whole emission, even though the plain
		// receiver before it ran normally.
		EXPECT_EQ(emitter->emit_signal("fired"), ERR_METHOD_NOT_FOUND);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	ASSERT_EQ(received_log().size(), 1u);
	EXPECT_EQ(received_log()[0].tag, "plain");
	EXPECT_EQ(received_log()[0].args.size(), 1u); // Only the emitter.
	memdelete(emitter);
	memdelete(plain);
	memdelete(unbinding);
}

// ---- Results of emission.

TEST_F(ObjectSignalsTest, EmissionResults) {
	MessageQueue queue(1);
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");

	// The class declares the signal, but without a connection the emitter has no entry for it. A
	// user signal gets its entry when added, so emitting it below succeeds with nobody connected.
	EXPECT_EQ(emitter->emit_signal("fired"), ERR_UNAVAILABLE);
	emitter->add_user_signal(MethodInfo("custom"));
	EXPECT_EQ(emitter->emit_signal("custom"), OK);

	ASSERT_EQ(emitter->connect("fired", receiver->record()), OK);
	// Connected as deferred so that the blocked emission below is tested for both direct and
	// queued calls.
	ASSERT_EQ(emitter->connect("other", receiver->record(), Object::CONNECT_DEFERRED), OK);
	emitter->set_block_signals(true);
	EXPECT_TRUE(emitter->is_blocking_signals());
	EXPECT_EQ(emitter->emit_signal("fired"), ERR_CANT_ACQUIRE_RESOURCE);
	EXPECT_EQ(emitter->emit_signal("other"), ERR_CANT_ACQUIRE_RESOURCE);
	// The flush shows that the blocked emission queued nothing, and did not merely postpone the
	// call.
	queue.flush();
	EXPECT_TRUE(received_log().empty());
	emitter->set_block_signals(false);

	// A call that fails is reported and makes the result ERR_METHOD_NOT_FOUND; later slots still run.
	ASSERT_EQ(emitter->connect("fired", Callable(receiver, "takes_one")), OK);
	SigReceiver *after = make_receiver("after");
	ASSERT_EQ(emitter->connect("fired", after->record()), OK);
	{
		ErrorCapture capture;
		EXPECT_EQ(emitter->emit_signal("fired"), ERR_METHOD_NOT_FOUND);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Object::emit_signalp");
		// rfind with position 0 tests for a prefix, so the rest of the message, which names the
		// callable, is left open.
		EXPECT_EQ(capture.errors[0].error.rfind("Error calling from signal 'fired' to callable: ", 0), 0u) << capture.errors[0].error;
	}
	// The failing slot leaves no tag because takes_one never writes to the log.
	EXPECT_EQ(received_tags(), "r after");
	memdelete(emitter);
	memdelete(receiver);
	memdelete(after);
}

// ---- Disconnect errors and queries.

TEST_F(ObjectSignalsTest, DisconnectAndQueryErrors) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	const std::string emitter_text = std_string(emitter->to_string());
	const std::string callable_text = std_string(String(receiver->record()));
	{
		ErrorCapture capture;
		// The signal is declared by the class but has no entry yet, and is reported as a missing
		// connection. An undeclared name, tried next, is reported as a missing signal.
		emitter->disconnect("fired", receiver->record());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"signal_is_valid\" is true. Returning: false");
		EXPECT_EQ(capture.errors[0].message, "Attempt to disconnect a nonexistent connection from '" + emitter_text + "'. Signal: 'fired', callable: '" + callable_text + "'.");
		EXPECT_EQ(capture.errors[0].function, "Object::_disconnect");
	}
	{
		ErrorCapture capture;
		emitter->disconnect("nowhere", receiver->record());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Parameter \"s\" is null.");
		EXPECT_EQ(capture.errors[0].message, "Disconnecting nonexistent signal 'nowhere' in '" + emitter_text + "'.");
	}
	SigReceiver *other = make_receiver("o");
	// Gives the signal an entry through a different receiver, so the next disconnect gets as far
	// as the slot lookup and fails there.
	ASSERT_EQ(emitter->connect("fired", other->record()), OK);
	{
		ErrorCapture capture;
		// Calls the underlying function directly because its boolean result shows the failure,
		// which disconnect does not return.
		EXPECT_FALSE(emitter->_disconnect("fired", receiver->record()));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"!s->slot_map.has(*p_callable.get_base_comparator())\" is true. Returning: false");
	}
	{
		ErrorCapture capture;
		EXPECT_FALSE(emitter->is_connected("fired", Callable()));
		EXPECT_FALSE(emitter->is_connected("nowhere", receiver->record()));
		EXPECT_FALSE(emitter->has_connections("nowhere"));
		// One error for the null callable and two for the unknown signal, in the order of the
		// three queries.
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].message, "Cannot determine if connected to 'fired': the provided callable is null.");
		EXPECT_EQ(capture.errors[1].message, "Nonexistent signal: 'nowhere'.");
		EXPECT_EQ(capture.errors[1].function, "Object::is_connected");
		EXPECT_EQ(capture.errors[2].function, "Object::has_connections");
	}
	{
		// A class signal without connections answers silently.
		ErrorCapture capture;
		EXPECT_FALSE(emitter->is_connected("other", receiver->record()));
		EXPECT_FALSE(emitter->has_connections("other"));
		EXPECT_TRUE(emitter->has_connections("fired"));
		EXPECT_TRUE(capture.errors.empty());
	}
	memdelete(emitter);
	memdelete(receiver);
	memdelete(other);
}

// ---- User signals.

TEST_F(ObjectSignalsTest, UserSignalsAreAddedQueriedAndRemoved) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");

	// The script-facing form describes arguments as an array of dictionaries, with the type given
	// as the integer value of Variant::Type.
	Dictionary argument;
	argument["name"] = "amount";
	argument["type"] = int64_t(Variant::INT);
	Array arguments;
	arguments.push_back(argument);
	emitter->_add_user_signal("paid", arguments);
	EXPECT_TRUE(emitter->has_user_signal("paid"));
	EXPECT_TRUE(emitter->has_signal("paid"));
	EXPECT_TRUE(emitter->has_signal("fired"));
	EXPECT_FALSE(emitter->has_signal("nowhere"));

	List<MethodInfo> signals;
	emitter->get_signal_list(&signals);
	// A lower bound, since the list may hold more than "fired", "other" and "paid".
	ASSERT_GE(signals.size(), 3);
	// Refers to an element inside the list, so the list must stay unchanged while this is in use.
	// The user signal is expected at the end.
	const MethodInfo &last = signals.back()->get();
	EXPECT_EQ(std_string(String(last.name)), "paid");
	ASSERT_EQ(last.arguments.size(), 1);
	EXPECT_EQ(std_string(String(last.arguments[0].name)), "amount");
	EXPECT_EQ(last.arguments[0].type, Variant::INT);

	ASSERT_EQ(emitter->connect("paid", receiver->record()), OK);
	emitter->emit_signal("paid", 5);
	EXPECT_EQ(received_log().size(), 1u);

	// A connected class signal has an entry, but not a user one.
	ASSERT_EQ(emitter->connect("fired", receiver->record()), OK);
	EXPECT_FALSE(emitter->has_user_signal("fired"));

	struct Case {
		// A stored function lets one table hold calls to different methods. The lambdas capture
		// the emitter by reference, so they must run before it is deleted.
		std::function<void()> act;
		std::string condition;
		std::string message;
		const char *function;
	};
	// The cases depend on the state built above: "paid" must still be present to be a duplicate,
	// and "fired" needs its connection to have an entry that can be refused as not removable.
	const std::vector<Case> cases = {
		{ [&] { emitter->add_user_signal(MethodInfo("")); }, "Condition \"p_signal.name.is_empty()\" is true.", "Signal name cannot be empty.", "Object::add_user_signal" },
		{ [&] { emitter->add_user_signal(MethodInfo("other")); }, "Condition \"get_qztype().get_signal_map(false).has(p_signal.name)\" is true.", "User signal's name conflicts with a built-in signal of 'SigEmitter'.", "Object::add_user_signal" },
		{ [&] { emitter->add_user_signal(MethodInfo("paid")); }, "Condition \"signal_map.has(p_signal.name)\" is true.", "Trying to add already existing signal 'paid'.", "Object::add_user_signal" },
		{ [&] { emitter->_remove_user_signal("nowhere"); }, "Parameter \"s\" is null.", "Provided signal does not exist.", "Object::_remove_user_signal" },
		{ [&] { emitter->_remove_user_signal("fired"); }, "Condition \"!s->removable\" is true.", "Signal is not removable (not added with add_user_signal).", "Object::_remove_user_signal" },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		c.act();
		ASSERT_EQ(capture.errors.size(), 1u) << c.message;
		EXPECT_EQ(capture.errors[0].error, c.condition);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(capture.errors[0].function, c.function);
	}

	// Removing drops the connection's mirror in the target.
	List<Object::Connection> incoming;
	receiver->get_incoming_connections(&incoming);
	// The receiver knows of two connections, "paid" and "fired".
	EXPECT_EQ(incoming.size(), 2);
	// Allowed because "paid" was added through the script-facing form. The signal still has a
	// connection at this point, and that connection must be cleared on both sides.
	emitter->_remove_user_signal("paid");
	EXPECT_FALSE(emitter->has_user_signal("paid"));
	// Emptied so that the second query is counted on its own.
	incoming.clear();
	receiver->get_incoming_connections(&incoming);
	ASSERT_EQ(incoming.size(), 1);
	EXPECT_EQ(std_string(String(incoming.front()->get().signal.get_name())), "fired");

	// A native user signal is not removable.
	emitter->add_user_signal(MethodInfo("native"));
	{
		ErrorCapture capture;
		emitter->_remove_user_signal("native");
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	// The refused removal leaves the signal in place.
	EXPECT_TRUE(emitter->has_user_signal("native"));
	memdelete(emitter);
	memdelete(receiver);
}

// ---- Script signals.

TEST_F(ObjectSignalsTest, ScriptSignalsKeepTheirEntryAndAnnounceScriptChanges) {
	SigEmitter *emitter = memnew(SigEmitter);
	// These two receivers are tagged with the names of the signals they listen to, so the log
	// reads as the order of the announcements.
	SigReceiver *properties = make_receiver("property_list_changed");
	SigReceiver *script_changes = make_receiver("script_changed");
	SigReceiver *receiver = make_receiver("r");
	ASSERT_EQ(emitter->connect("property_list_changed", properties->record()), OK);
	ASSERT_EQ(emitter->connect("script_changed", script_changes->record()), OK);
	{
		// The local reference ends with this block; from then on the emitter keeps the script
		// alive.
		Ref<SigScript> script;
		script.instantiate();
		emitter->set_script(script);
	}
	EXPECT_EQ(received_tags(), "property_list_changed script_changed");
	received_log().clear();
	emitter->set_script(emitter->get_script()); // The same script again: nothing happens.
	EXPECT_TRUE(received_log().empty());

	// The class does not declare this signal, so the answer comes from the attached script.
	EXPECT_TRUE(emitter->has_signal("scripted"));
	List<MethodInfo> signals;
	emitter->get_signal_list(&signals);
	EXPECT_EQ(std_string(String(signals.front()->get().name)), "scripted"); // Script signals come first.

	// Connecting creates the emitter's entry for the script's signal, and the disconnect that
	// follows leaves it empty.
	ASSERT_EQ(emitter->connect("scripted", receiver->record()), OK);
	emitter->disconnect("scripted", receiver->record());
	{
		// The entry stays: emitting finds it (OK, not ERR_UNAVAILABLE), queries stay silent.
		ErrorCapture capture;
		EXPECT_EQ(emitter->emit_signal("scripted"), OK);
		EXPECT_FALSE(emitter->has_connections("scripted"));
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		// The script-facing add refuses the existing name, yet marks the entry removable.
		ErrorCapture capture;
		emitter->_add_user_signal("scripted", Array());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Trying to add already existing signal 'scripted'.");
	}
	{
		ErrorCapture capture;
		// Succeeds without an error only because the refused add above had already marked the
		// entry as removable.
		emitter->_remove_user_signal("scripted");
		EXPECT_TRUE(capture.errors.empty());
	}

	received_log().clear();
	// A NIL value detaches the script and is announced in the same way and order as attaching one.
	emitter->set_script(Variant());
	EXPECT_EQ(received_tags(), "property_list_changed script_changed");
	memdelete(emitter);
	memdelete(properties);
	memdelete(script_changes);
	memdelete(receiver);
}

// ---- Teardown.

TEST_F(ObjectSignalsTest, DestroyingEitherEndRemovesTheConnection) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *target = make_receiver("t");
	SigReceiver *other = make_receiver("o");
	// The target listens to three signals: one shared with another receiver, one class signal of
	// its own, and one user signal. Its deletion thus shows all three outcomes for an entry.
	ASSERT_EQ(emitter->connect("fired", target->record()), OK);
	ASSERT_EQ(emitter->connect("other", target->record()), OK);
	ASSERT_EQ(emitter->connect("fired", other->record()), OK);
	emitter->add_user_signal(MethodInfo("custom"));
	ASSERT_EQ(emitter->connect("custom", target->record()), OK);

	memdelete(target);
	// The other receiver's connection is untouched by the deletion.
	EXPECT_TRUE(emitter->has_connections("fired"));
	EXPECT_FALSE(emitter->has_connections("other"));
	EXPECT_EQ(emitter->emit_signal("other"), ERR_UNAVAILABLE); // Class entry gone.
	EXPECT_FALSE(emitter->has_connections("custom"));
	EXPECT_TRUE(emitter->has_user_signal("custom")); // User entry stays.

	memdelete(emitter);
	List<Object::Connection> incoming;
	other->get_incoming_connections(&incoming);
	// Deleting the emitter also clears the record kept by the surviving receiver.
	EXPECT_EQ(incoming.size(), 0);
	memdelete(other);
}

TEST_F(ObjectSignalsTest, RefCountedObjectsConnectedToThemselvesAndOthersTearDown) {
	SigReceiver *plain = make_receiver("plain");
	SigEmitter *emitter = memnew(SigEmitter);
	{
		// The Ref takes ownership of the new object. The callables below are made from raw
		// pointers and hold no reference, so both objects are freed at the end of this block
		// despite their connections.
		Ref<SigRefEmitter> ref_emitter = memnew(SigRefEmitter);
		Ref<SigRefReceiver> ref_receiver = memnew(SigRefReceiver);
		// To itself, to a plain object, and both directions with a RefCounted.
		ASSERT_EQ(ref_emitter->connect("fired", Callable(ref_emitter.ptr(), "ping")), OK);
		ASSERT_EQ(ref_emitter->connect("fired", plain->record()), OK);
		ASSERT_EQ(ref_emitter->connect("fired", Callable(ref_receiver.ptr(), "on_fired")), OK);
		ASSERT_EQ(emitter->connect("fired", Callable(ref_receiver.ptr(), "on_fired")), OK);
		ref_emitter->emit_signal("fired");
		// Calls follow the order of connecting; the second emitter's connection to the same
		// receiver plays no part here.
		EXPECT_EQ(received_tags(), "self plain ref");
	}
	List<Object::Connection> incoming;
	plain->get_incoming_connections(&incoming);
	// The emitter has been freed, so the plain receiver has no incoming connection left.
	EXPECT_EQ(incoming.size(), 0);
	// Here the target was freed instead, and the surviving emitter has dropped its one connection
	// to it.
	EXPECT_FALSE(emitter->has_connections("fired"));
	memdelete(emitter);
	memdelete(plain);
}

TEST_F(ObjectSignalsTest, EmitterFreedByItsOwnCalleeIsNotTouchedAgain) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *killer = make_receiver("killer");
	SigReceiver *after = make_receiver("after");
	// Read in advance, because the expected message contains the id and the emitter no longer
	// exists when it is checked.
	const std::string id = std::to_string(int64_t(emitter->get_instance_id()));
	killer->action = [&](const Variant **, int) {
		memdelete(emitter);
		// Clears the test's own pointer through the reference capture, which also proves later
		// that the action ran.
		emitter = nullptr;
	};
	ASSERT_EQ(emitter->connect("fired", killer->record()), OK);
	// Appending the source makes the emission pass on an emitter that has just been freed, the
	// hardest case for the remaining slot.
	ASSERT_EQ(emitter->connect("fired", after->record(), Object::CONNECT_APPEND_SOURCE_OBJECT), OK);
	ErrorCapture capture;
	// Losing the emitter is reported as an error but does not change the result, since both calls
	// went through.
	EXPECT_EQ(emitter->emit_signal("fired"), OK);
	EXPECT_EQ(emitter, nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Object '<Object#" + id + ">' was freed or unreferenced while a signal is being emitted from it. Try connecting to the signal using 'CONNECT_DEFERRED' flag, or use queue_free() to free the object (if this object is a Node) to avoid this error and potential crashes.");
	// The remaining snapshot entry was still called; its source argument names a freed object.
	EXPECT_EQ(received_tags(), "killer after");
	ASSERT_EQ(received_log()[1].args.size(), 1u);
	// The argument still names the old object, but resolving it gives null, not a dangling
	// pointer.
	EXPECT_EQ(received_log()[1].args[0].get_validated_object(), nullptr);
	received_log().clear();
	memdelete(killer);
	memdelete(after);
}

TEST_F(ObjectSignalsTest, NestedEmissionKeepsTheEmittingMarkForTheOuterCall) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *nested = make_receiver("nested");
	// Has no action in this test; it gives the inner emission a slot to call.
	SigReceiver *killer = make_receiver("killer");
	int depth = 0;
	nested->action = [&](const Variant **, int) {
		if (depth++ == 0) {
			// The inner emission ends before the delete below. If its end cleared the emitting
			// mark, the delete would go unnoticed although the outer emission is still running.
			emitter->emit_signal("other"); // Inner emission on the same emitter.
			memdelete(emitter); // Still inside the outer call: must be reported.
			emitter = nullptr;
		}
	};
	ASSERT_EQ(emitter->connect("fired", nested->record()), OK);
	ASSERT_EQ(emitter->connect("other", killer->record()), OK);
	ErrorCapture capture;
	emitter->emit_signal("fired");
	// Exactly one report, for the outer emission.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_NE(capture.errors[0].error.find("was freed or unreferenced while a signal is being emitted"), std::string::npos);
	memdelete(nested);
	memdelete(killer);
}

TEST_F(ObjectSignalsTest, ReferenceCountedEmitterOutlivesItsEmission) {
	SigReceiver *receiver = make_receiver("r");
	Ref<SigRefEmitter> emitter = memnew(SigRefEmitter);
	// A plain pointer without a reference. It is needed because the action empties the Ref while
	// the emission started through this pointer is still running.
	SigRefEmitter *raw = emitter.ptr();
	// The id can be looked up after the object is gone, which the raw pointer cannot.
	const ObjectID id = raw->get_instance_id();
	bool alive_after_drop = false;
	receiver->action = [&](const Variant **, int) {
		emitter.unref(); // The last outside reference goes inside the emission.
		// Looked up right after the test's reference is dropped. The object is still there because
		// the emission holds a reference of its own.
		alive_after_drop = ObjectDB::get_instance(id) != nullptr;
	};
	ASSERT_EQ(raw->connect("fired", receiver->record()), OK);
	ErrorCapture capture;
	EXPECT_EQ(raw->emit_signal("fired"), OK);
	EXPECT_TRUE(alive_after_drop);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr); // Freed when the emission let go.
	EXPECT_TRUE(capture.errors.empty());
	memdelete(receiver);
}

// ---- The Signal value.

TEST_F(ObjectSignalsTest, SignalValueForwardsToItsEmitter) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	// Pairs the emitter with a signal name. The calls on this value act on the emitter's own
	// connections and do not create separate ones.
	Signal fired(emitter, "fired");
	EXPECT_EQ(fired.connect(receiver->record(), Object::CONNECT_PERSIST), OK);
	EXPECT_TRUE(fired.is_connected(receiver->record()));
	EXPECT_TRUE(fired.has_connections());
	const Variant arg = 3;
	const Variant *args[] = { &arg };
	EXPECT_EQ(fired.emit(args, 1), OK);
	EXPECT_EQ(received_log().size(), 1u);

	const Array connections = fired.get_connections();
	ASSERT_EQ(connections.size(), 1);
	const Dictionary d = connections[0];
	// The dictionary holds exactly the three keys read below: signal, callable and flags.
	EXPECT_EQ(d.size(), 3);
	EXPECT_TRUE(Signal(d["signal"]) == fired);
	EXPECT_TRUE(Callable(d["callable"]) == receiver->record());
	EXPECT_EQ(int64_t(d["flags"]), int64_t(Object::CONNECT_PERSIST));

	fired.disconnect(receiver->record());
	EXPECT_FALSE(fired.is_connected(receiver->record()));
	EXPECT_EQ(fired.get_connections().size(), 0);

	memdelete(emitter);
	// Emitter gone: soft failures.
	ErrorCapture capture;
	// Emitting and listing connections fail quietly once the emitter is gone, whereas the four
	// calls after them each log an error.
	EXPECT_EQ(fired.emit(args, 1), ERR_INVALID_DATA);
	EXPECT_EQ(fired.get_connections().size(), 0);
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(fired.connect(receiver->record()), ERR_UNCONFIGURED);
	fired.disconnect(receiver->record());
	EXPECT_FALSE(fired.is_connected(receiver->record()));
	EXPECT_FALSE(fired.has_connections());
	ASSERT_EQ(capture.errors.size(), 4u);
	// Listed in the order of the calls above, since errors are compared by position.
	const char *functions[] = { "Signal::connect", "Signal::disconnect", "Signal::is_connected", "Signal::has_connections" };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(capture.errors[i].error, "Parameter \"obj\" is null.");
		EXPECT_EQ(capture.errors[i].function, functions[i]);
	}
	memdelete(receiver);
}

// ---- Script-facing forms and registration.

TEST_F(ObjectSignalsTest, ScriptEmitSignalChecksItsFirstArgument) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	ASSERT_EQ(emitter->connect("fired", receiver->record()), OK);

	Callable::CallError ce;
	{
		ErrorCapture capture;
		// The argument count is checked before anything is read, so a null argument array is
		// acceptable with a count of zero.
		EXPECT_EQ(emitter->_emit_signal(nullptr, 0, ce), ERR_INVALID_PARAMETER);
		EXPECT_EQ(ce.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
		EXPECT_EQ(ce.expected, 1);
		// An integer cannot name a signal. The error reports position 0 and the wanted type,
		// STRING_NAME.
		const Variant number = 4;
		const Variant *bad[] = { &number };
		EXPECT_EQ(emitter->_emit_signal(bad, 1, ce), ERR_INVALID_PARAMETER);
		EXPECT_EQ(ce.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
		EXPECT_EQ(ce.argument, 0);
		EXPECT_EQ(ce.expected, int(Variant::STRING_NAME));
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: Error::ERR_INVALID_PARAMETER");
		EXPECT_EQ(capture.errors[0].function, "Object::_emit_signal");
	}
	// Through the bound vararg method, with a String name.
	const Variant name = String("fired");
	const Variant value = 9;
	const Variant *args[] = { &name, &value };
	// The first argument is used up as the signal name and the rest are emitted, so the receiver
	// gets just the 9.
	const Variant ret = emitter->callp("emit_signal", args, 2, ce);
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	// The Error result comes back to script callers as an integer Variant.
	EXPECT_EQ(int64_t(ret), int64_t(OK));
	ASSERT_EQ(received_log().size(), 1u);
	EXPECT_EQ(int(received_log()[0].args[0]), 9);
	memdelete(emitter);
	memdelete(receiver);
}

TEST_F(ObjectSignalsTest, ScriptFormsReturnDictionaries) {
	SigEmitter *emitter = memnew(SigEmitter);
	SigReceiver *receiver = make_receiver("r");
	ASSERT_EQ(emitter->connect("fired", receiver->record(), Object::CONNECT_DEFERRED), OK);
	ASSERT_EQ(emitter->connect("other", receiver->record()), OK);

	const Array fired = emitter->_get_signal_connection_list("fired");
	ASSERT_EQ(fired.size(), 1);
	const Dictionary d = fired[0];
	EXPECT_EQ(int64_t(d["flags"]), int64_t(Object::CONNECT_DEFERRED));
	EXPECT_EQ(std_string(String(Signal(d["signal"]).get_name())), "fired");

	// Seen from the receiver, both connections are listed, whatever their signal or flags.
	EXPECT_EQ(receiver->_get_incoming_connections().size(), 2);
	const Array signals = emitter->_get_signal_list();
	bool found_fired = false;
	for (int i = 0; i < signals.size(); i++) {
		const Dictionary info = signals[i];
		// Accumulates over the whole list, because the position of "fired" among the signals is
		// not part of the test.
		found_fired = found_fired || std_string(String(info["name"])) == "fired";
	}
	EXPECT_TRUE(found_fired);
	memdelete(emitter);
	memdelete(receiver);
}

TEST_F(ObjectSignalsTest, ObjectRegistersItsScriptInterface) {
	Object *object = memnew(Object); // Makes sure Object's class set-up ran.
	const char *methods[] = { "get_class", "is_class", "set", "get", "set_indexed", "get_indexed", "get_property_list",
		"get_method_list", "property_can_revert", "property_get_revert", "notification", "to_string", "get_instance_id",
		"set_script", "get_script", "set_meta", "remove_meta", "get_meta", "has_meta", "get_meta_list", "add_user_signal",
		"has_user_signal", "remove_user_signal", "emit_signal", "call", "call_deferred", "set_deferred", "callv",
		"has_method", "get_method_argument_count", "has_signal", "get_signal_list", "get_signal_connection_list",
		"get_incoming_connections", "connect", "disconnect", "is_connected", "has_connections", "set_block_signals",
		"is_blocking_signals", "notify_property_list_changed", "set_message_translation", "can_translate_messages", "tr",
		"tr_n", "get_translation_domain", "set_translation_domain", "is_queued_for_deletion", "cancel_free" };
	// Guards the table itself: adding or dropping a name by accident changes the count from 49.
	EXPECT_EQ(std::size(methods), 49u);
	for (const char *method : methods) {
		EXPECT_TRUE(ClassDB::has_method("Object", method, true)) << method;
	}
	EXPECT_TRUE(ClassDB::has_signal("Object", "script_changed", true));
	EXPECT_TRUE(ClassDB::has_signal("Object", "property_list_changed", true));

	struct Constant {
		const char *name;
		int64_t value;
		const char *enum_name;
	};
	// The connect flags are distinct powers of two and can be combined, for example one-shot 4
	// with reference-counted 8 gives 12. The notifications belong to no enum, which shows as an
	// empty enum name.
	const Constant constants[] = {
		{ "NOTIFICATION_POSTINITIALIZE", 0, "" },
		{ "NOTIFICATION_PREDELETE", 1, "" },
		{ "NOTIFICATION_EXTENSION_RELOADED", 2, "" },
		{ "CONNECT_DEFERRED", 1, "ConnectFlags" },
		{ "CONNECT_PERSIST", 2, "ConnectFlags" },
		{ "CONNECT_ONE_SHOT", 4, "ConnectFlags" },
		{ "CONNECT_REFERENCE_COUNTED", 8, "ConnectFlags" },
		{ "CONNECT_APPEND_SOURCE_OBJECT", 16, "ConnectFlags" },
	};
	for (const Constant &c : constants) {
		// Tells a missing constant from one whose value is 0, such as NOTIFICATION_POSTINITIALIZE.
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant("Object", c.name, &found), c.value) << c.name;
		EXPECT_TRUE(found) << c.name;
		EXPECT_EQ(std_string(String(ClassDB::get_integer_constant_enum("Object", c.name, true))), c.enum_name) << c.name;
	}
	EXPECT_TRUE(ClassDB::is_enum_bitfield("Object", "ConnectFlags", true));

	// Defaults: connect with two arguments connects with no flags.
	SigReceiver *receiver = make_receiver("r");
	Callable::CallError ce;
	const Variant signal_name = StringName("property_list_changed");
	const Variant target = receiver->record();
	// Leaves out the flags argument. The same pair is used again below for is_connected, which
	// takes the signal and the callable as well.
	const Variant *args[] = { &signal_name, &target };
	EXPECT_EQ(int64_t(object->callp("connect", args, 2, ce)), int64_t(OK));
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	// A new metadata name announces a property-list change.
	object->set_meta("fresh", 1);
	// The single tag shows that the connection made with default flags is direct: the call arrives
	// without any queue flush.
	EXPECT_EQ(received_tags(), "r");
	EXPECT_TRUE(bool(object->callp("is_connected", args, 2, ce)));
	memdelete(object);
	memdelete(receiver);
}

} // namespace
