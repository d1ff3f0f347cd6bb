// Performance through the class database and script calls: the built-in monitors that need no
// server, the bounds of the monitor index, figures of servers that do not exist yet, and the
// custom monitors' order, errors and modification time.

#include "main/performance.h"

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/variant/typed_array.h"
#include "platform/linux/os_linux.h"
#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

// Drives Performance by method name, as a script would. The OS object encloses the base class's
// SetUp and TearDown, while the Performance object lives strictly between them, so it is already
// freed when the base TearDown runs.
class PerformanceTest : public ObjectLeakCheckTest {
protected:
	OS_Linux *os = nullptr;
	Performance *performance = nullptr;

	void SetUp() override {
		// SetUp runs before every test, but the class registrations last for the whole process, so
		// they are made once.
		static bool registered = false;
		if (!registered) {
			registered = true;
			free_class_db_at_exit();
			ClassDB::register_class<Object>();
			ClassDB::register_class<Performance>();
		}
		os = new OS_Linux;
		ObjectLeakCheckTest::SetUp();
		performance = memnew(Performance);
	}
	void TearDown() override {
		memdelete(performance);
		ObjectLeakCheckTest::TearDown();
		delete os;
	}

	// Calls a bound method through callp. The pointers refer to the elements of the initializer
	// list, which stay alive until the call returns, so no copies are needed. A failed call is
	// recorded as a test failure under the method's name, and the test then goes on with whatever
	// came back.
	Variant call(const char *p_method, std::initializer_list<Variant> p_args = {}) {
		std::vector<const Variant *> ptrs;
		for (const Variant &arg : p_args) {
			ptrs.push_back(&arg);
		}
		Callable::CallError error;
		const Variant result = performance->callp(StringName(p_method), ptrs.data(), int(ptrs.size()), error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
		return result;
	}
};

} // namespace

TEST_F(PerformanceTest, MonitorIndexBoundsAndFixedZeros) {
	ErrorCapture capture;
	// 59 is MONITOR_MAX, one past the last monitor (58); 1000 and -1 lie further outside. 10, 4
	// and 5 are valid indices that read 0 here too. The result must be a FLOAT in either case, not
	// NIL.
	for (int64_t index : { int64_t(59), int64_t(1000), int64_t(-1), int64_t(10), int64_t(4), int64_t(5) }) {
		const Variant value = call("get_monitor", { index });
		EXPECT_EQ(value.get_type(), Variant::FLOAT);
		EXPECT_EQ(double(value), 0.0) << index;
	}
	// An index out of bounds is answered with 0 silently; it must not raise an error.
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(ClassDB::get_integer_constant("Performance", "MONITOR_MAX"), 59);
	EXPECT_EQ(ClassDB::get_integer_constant("Performance", "NAVIGATION_3D_OBSTACLE_COUNT"), 58);
	EXPECT_EQ(ClassDB::get_integer_constant("Performance", "PIPELINE_COMPILATIONS_CANVAS"), 34);
	EXPECT_EQ(ClassDB::get_integer_constant("Performance", "MONITOR_TYPE_PERCENTAGE"), 3);
}

// Before the second start-up stage no server exists: every server figure reads 0, no crash.
TEST_F(PerformanceTest, ServerFiguresAreZeroWithoutServers) {
	// Covers 11 to 58, stopping before MONITOR_MAX.
	for (int index = 11; index < 59; index++) {
		EXPECT_EQ(double(call("get_monitor", { index })), 0.0) << index;
	}
	EXPECT_EQ(double(call("get_monitor", { 9 })), 0.0); // no main loop: no node count
	// The object database counts the live objects, the Performance object among them.
	EXPECT_EQ(double(call("get_monitor", { 7 })), double(ObjectDB::get_object_count()));
	// Guards the equality above against passing with 0 on both sides: the fixture's own
	// Performance object makes the count at least 1.
	EXPECT_GE(double(call("get_monitor", { 7 })), 1.0);
	// Pushed times read 0 until the main loop stores them.
	EXPECT_EQ(double(call("get_monitor", { 1 })), 0.0);
	// Three different values show up a mix-up between the setters. They are powers of two, so they
	// are stored exactly and can be compared with EXPECT_EQ.
	performance->set_process_time(0.25);
	performance->set_physics_process_time(0.5);
	performance->set_navigation_process_time(0.125);
	EXPECT_EQ(double(call("get_monitor", { 1 })), 0.25);
	EXPECT_EQ(double(call("get_monitor", { 2 })), 0.5);
	EXPECT_EQ(double(call("get_monitor", { 3 })), 0.125);
}

// The message-buffer figure is the page storage of the calling thread's queue: none without a
// queue, one page once a message is queued, kept after the flush.
TEST_F(PerformanceTest, MessageBufferFigureFollowsTheThreadsQueue) {
	// The zeros expected below start from a state without a main queue, so the test stops here if
	// one exists.
	ASSERT_EQ(MessageQueue::get_main_singleton(), nullptr);
	EXPECT_EQ(double(call("get_monitor", { 6 })), 0.0);
	CallQueue queue;
	MessageQueue::set_thread_queue(&queue);
	// Attaching an empty queue costs nothing yet: the first page comes with the first message.
	EXPECT_EQ(double(call("get_monitor", { 6 })), 0.0);
	queue.push_notification(performance->get_instance_id(), 12345);
	EXPECT_EQ(double(call("get_monitor", { 6 })), double(CallQueue::PAGE_SIZE_BYTES));
	queue.flush();
	EXPECT_EQ(double(call("get_monitor", { 6 })), double(CallQueue::PAGE_SIZE_BYTES));
	// The queue is a local variable, so it is detached before it goes out of scope; otherwise the
	// thread would be left with a pointer to a destroyed queue.
	MessageQueue::set_thread_queue(nullptr);
	EXPECT_EQ(double(call("get_monitor", { 6 })), 0.0);
}

TEST_F(PerformanceTest, CustomMonitorsKeepInsertionOrder) {
	EXPECT_EQ(uint64_t(call("get_monitor_modification_time")), 0u);
	const Array names_empty = call("get_custom_monitor_names");
	EXPECT_EQ(names_empty.size(), 0);
	// The array is typed even when it holds no names, so a caller can rely on the element type.
	EXPECT_EQ(names_empty.get_typed_builtin(), int(Variant::STRING_NAME));
	EXPECT_EQ(PackedInt32Array(call("get_custom_monitor_types")).size(), 0);

	// The monitored callable is itself a Performance method: called with the stored argument "a"
	// it asks whether monitor "a" exists, so a correct read gives true.
	const Callable reader(performance, "has_custom_monitor");
	Array args;
	args.push_back(StringName("a"));
	call("add_custom_monitor", { StringName("a"), reader, args, 2 });
	call("add_custom_monitor", { StringName("b"), reader, args, 1 });
	call("add_custom_monitor", { StringName("c"), reader, args, 77 }); // stored unchanged
	const uint64_t after_add = call("get_monitor_modification_time");
	EXPECT_GT(after_add, 0u);
	// Removing "b" and adding it again moves it to the end instead of back to its old place: a, b,
	// c becomes a, c, b. The types follow the same order, and "b" now has the default 0 instead of
	// its earlier 1, giving 2, 77, 0.
	call("remove_custom_monitor", { StringName("b") });
	call("add_custom_monitor", { StringName("b"), reader }); // defaults: no arguments, quantity
	const Array names = call("get_custom_monitor_names");
	ASSERT_EQ(names.size(), 3);
	EXPECT_EQ(StringName(names[0]), StringName("a"));
	EXPECT_EQ(StringName(names[1]), StringName("c"));
	EXPECT_EQ(StringName(names[2]), StringName("b"));
	const PackedInt32Array types = call("get_custom_monitor_types");
	ASSERT_EQ(types.size(), 3);
	EXPECT_EQ(types[0], 2);
	EXPECT_EQ(types[1], 77);
	EXPECT_EQ(types[2], 0);
	// Equality is allowed, since both changes may get the same stamp when they follow closely; the
	// stamp just must not go back.
	EXPECT_GE(uint64_t(call("get_monitor_modification_time")), after_add);
	// The stored arguments reach the callable.
	const Variant read = call("get_custom_monitor", { StringName("a") });
	EXPECT_EQ(read.get_type(), Variant::BOOL);
	EXPECT_TRUE(bool(read));
	EXPECT_TRUE(bool(call("has_custom_monitor", { StringName("c") })));
}

TEST_F(PerformanceTest, CustomMonitorErrors) {
	const Callable reader(performance, "get_monitor_modification_time");
	call("add_custom_monitor", { StringName("a"), reader });
	// Taken before the refused call, to show that a refusal does not count as a modification.
	const uint64_t stamp = call("get_monitor_modification_time");
	ErrorCapture capture;
	// The duplicate differs from the first registration in callable and type (3 instead of 0), so
	// a silent overwrite would show in the type checked below.
	call("add_custom_monitor", { StringName("a"), Callable(performance, "has_custom_monitor"), Array(), 3 });
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"has_custom_monitor(p_id)\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Custom monitor with id 'a' already exists.");
	EXPECT_EQ(uint64_t(call("get_monitor_modification_time")), stamp);
	EXPECT_EQ(PackedInt32Array(call("get_custom_monitor_types"))[0], 0); // the first registration stays

	call("remove_custom_monitor", { StringName("zz") });
	EXPECT_EQ(capture.errors.back().error, "Condition \"!has_custom_monitor(p_id)\" is true.");
	EXPECT_EQ(capture.errors.back().message, "Custom monitor with id 'zz' doesn't exist.");
	EXPECT_EQ(call("get_custom_monitor", { StringName("zz") }).get_type(), Variant::NIL);
	// Same condition as for the removal, but this method returns a value, so the report also names
	// the NIL it falls back to.
	EXPECT_EQ(capture.errors.back().error, "Condition \"!has_custom_monitor(p_id)\" is true. Returning: Variant()");

	// A callable that needs an argument it was not given, and one whose object is gone.
	call("add_custom_monitor", { StringName("short"), Callable(performance, "get_monitor") });
	// Registration does not check the argument count. The missing index of get_monitor is noticed
	// when the monitor is read, which gives NIL and an error.
	EXPECT_EQ(call("get_custom_monitor", { StringName("short") }).get_type(), Variant::NIL);
	EXPECT_EQ(capture.errors.back().error, "Condition \"error\" is true. Returning: return_value");
	// rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
	// the message is left open.
	EXPECT_EQ(capture.errors.back().message.rfind("Error calling from custom monitor 'short' to callable: ", 0), 0u) << capture.errors.back().message;
	Object *gone = memnew(Object);
	const Callable dangling(gone, "get_class");
	// Freed before the monitor is added: the callable outlives its object, adding it still
	// succeeds, and the failure comes with the read.
	memdelete(gone);
	call("add_custom_monitor", { StringName("gone"), dangling });
	EXPECT_EQ(call("get_custom_monitor", { StringName("gone") }).get_type(), Variant::NIL);
	EXPECT_EQ(capture.errors.back().message.rfind("Error calling from custom monitor 'gone' to callable: ", 0), 0u);
}

// Looks up the three-argument form by its hash and calls it on the same object, next to the
// current form with four arguments.
TEST_F(PerformanceTest, OlderThreeArgumentFormStoresQuantity) {
	EXPECT_EQ(ClassDB::get_method("Performance", "add_custom_monitor")->get_argument_count(), 4);
	// A throwaway bind of the compatibility method supplies the hash, so no number has to be kept
	// up to date here. It gets the empty Array default before the hash is read.
	MethodBind *probe = make_method_bind(&Performance::_add_custom_monitor_bind_compat);
	Vector<Variant> defaults;
	defaults.push_back(Array());
	probe->set_default_arguments(defaults);
	const uint32_t hash = probe->get_hash();
	// The test owns the probe and frees it once the hash is known; the bind found below belongs to
	// the class database and is not freed.
	memdelete(probe);
	MethodBind *older = ClassDB::find_method_by_hash("Performance", "add_custom_monitor", hash);
	ASSERT_NE(older, nullptr);
	EXPECT_EQ(older->get_argument_count(), 3);
	const Variant id = StringName("x");
	const Variant callable = Callable(performance, "get_monitor_modification_time");
	// Two of three arguments are passed, so the call also depends on the default for the third.
	// `id` and `callable` are named variables because the array holds their addresses.
	const Variant *args[] = { &id, &callable };
	Callable::CallError error;
	older->call(performance, args, 2, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	const PackedInt32Array types = call("get_custom_monitor_types");
	ASSERT_EQ(types.size(), 1);
	EXPECT_EQ(types[0], 0);
}
