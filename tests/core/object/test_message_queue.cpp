// CallQueue and MessageQueue: order of calls, sets and notifications; messages queued during a
// flush; nested flushes; the page limit with its out-of-memory report and statistics; freed
// targets; per-thread queues; and Object's and Callable's deferred entries.

#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/string/print_string.h"
#include "platform/linux/os_linux.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every line printed while it is alive (needs printing_ready, which ErrorCapture sets).
class PrintCapture {
	// Registered by address in the constructor, so it has to live as long as the registration
	// does; that is why it is a member and not a local.
	PrintHandlerRecord record;

	// The handler is a plain function pointer, so the capture it belongs to travels through
	// p_userdata. Error prints go to errors and the rest to lines, which lets a test check the
	// failure text apart from the statistics.
	static void handler(void *p_userdata, const String &p_string, bool p_error, bool) {
		PrintCapture *self = static_cast<PrintCapture *>(p_userdata);
		(p_error ? self->errors : self->lines).push_back(std_string(p_string));
	}

public:
	std::vector<std::string> lines;
	std::vector<std::string> errors;

	// Hands out the addresses of record and of this object, so a capture must stay where it was
	// built until its destructor unregisters it.
	PrintCapture() {
		record.callback = handler;
		record.userdata = this;
		add_print_handler(&record);
	}
	~PrintCapture() { remove_print_handler(&record); }
};

// Records what the queue does to it, in order.
class QueueTarget : public Object {
	ZCLASS(QueueTarget, Object);

public:
	// Shared by all targets because the queue calls them with no link back to the test. The
	// fixture points it at its own vector; while it is null, record() does nothing.
	static std::vector<std::string> *journal;
	int value = 0;
	CallQueue *queue = nullptr;
	int requeue_left = 0;
	// Overwritten by each requeue, so after a chain has ended it holds the result of the last
	// attempt, the one that was refused.
	Error last_push = OK;
	Error nested_flush = OK;

	void record(const String &p_what) {
		if (journal) {
			journal->push_back(std_string(p_what));
		}
	}
	void mark(const String &p_tag) { record("call " + p_tag); }
	void mark_sum(int p_a, int p_b) { record("sum " + itos(p_a + p_b)); }
	// Reached through the "value" property, so a queued or deferred set leaves a "set N" entry in
	// the journal as well as the new value.
	void set_value(int p_value) {
		value = p_value;
		record("set " + itos(p_value));
	}
	int get_value() const { return value; }
	// Defers another mark onto the same queue while being run by a flush.
	void defer_more(const String &p_tag) {
		record("defer " + p_tag);
		queue->push_call_with(get_instance_id(), "mark", Variant(p_tag));
	}
	// Stores the inner result first and journals afterwards, so anything the inner flush had run
	// would stand before "nested flush" in the journal.
	void flush_again() {
		nested_flush = queue->flush();
		record("nested flush");
	}
	// Each run queues one successor, so the chain has no end of its own and stops when a push is
	// refused.
	void requeue() {
		record("requeue");
		last_push = queue->push_call_with(get_instance_id(), "requeue");
	}
	// "cleared" is journalled whether or not the queue accepted the clear. The test tells the
	// difference by the captured error and by the next message still running.
	void clear_queue() {
		queue->clear();
		record("cleared");
	}

protected:
	// The queue finds methods by name, so a method left out here would fail when flushed, just
	// like the made-up "no_such_method" used below.
	static void _bind_methods() {
		ClassDB::bind_method("mark", &QueueTarget::mark);
		ClassDB::bind_method("mark_sum", &QueueTarget::mark_sum);
		ClassDB::bind_method("set_value", &QueueTarget::set_value);
		ClassDB::bind_method("get_value", &QueueTarget::get_value);
		ClassDB::bind_method("defer_more", &QueueTarget::defer_more);
		ClassDB::bind_method("flush_again", &QueueTarget::flush_again);
		ClassDB::bind_method("requeue", &QueueTarget::requeue);
		ClassDB::bind_method("clear_queue", &QueueTarget::clear_queue);
		// Ties the name "value" to the setter, which is what makes push_set and set_deferred end
		// up in set_value.
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
	void _notification(int p_what) {
		// Negative codes are let through because a pushed code above 32767 arrives negative: 65535
		// is received as -1 and has to show in the journal.
		if (p_what >= 1000 || p_what < 0) { // Engine-internal codes below 1000 are not recorded.
			record("notify " + itos(p_what));
		}
	}
};

std::vector<std::string> *QueueTarget::journal = nullptr;

// A callable without a target object, as a static method is.
class StaticCallable : public CallableCustom {
public:
	// Grows by one plus the argument count on each call, so a single run with one argument gives 2
	// and shows that the argument arrived too. It is atomic because the threaded test may flush
	// from several threads.
	static std::atomic<int> runs;
	static bool same(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }
	// A constant is enough: equality is by pointer, and equal callables must share a hash while
	// unequal ones may.
	uint32_t hash() const override { return 7; }
	String get_text() const override { return "static_callable"; }
	CompareEqualFunc get_equal_function() const override { return same; }
	CompareLessFunc get_less_function() const override { return less; }
	bool is_valid() const override { return true; }
	// The null ID tells the queue that there is no target whose deletion should cancel the call.
	ObjectID get_object_id() const override { return ObjectID(); }
	void call(const Variant **, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		runs += 1 + p_argcount;
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_OK;
	}
};
std::atomic<int> StaticCallable::runs{ 0 };

class MessageQueueTest : public ObjectLeakCheckTest {
protected:
	std::vector<std::string> journal;

	// The journal is connected after the base set-up, and the builtin tables are registered before
	// any test makes a queued call by name.
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		QueueTarget::journal = &journal;
	}
	// Disconnects the static pointer while the vector still exists, since the vector dies with the
	// fixture and the pointer does not.
	void TearDown() override {
		QueueTarget::journal = nullptr;
		ObjectLeakCheckTest::TearDown();
	}
};

// The largest argument count whose message still fits on one page.
constexpr int MAX_FITTING_ARGS = int((CallQueue::PAGE_SIZE_BYTES - 24) / sizeof(Variant));

// Buffer usage counts pages obtained, so zero after both flush and clear shows that neither takes
// a page when there is nothing queued.
TEST_F(MessageQueueTest, UnusedQueueFlushesWithoutObtainingAPage) {
	CallQueue queue;
	EXPECT_FALSE(queue.has_messages());
	EXPECT_EQ(queue.flush(), OK);
	EXPECT_EQ(queue.get_max_buffer_usage(), 0);
	EXPECT_FALSE(queue.has_messages());
	queue.clear();
	EXPECT_EQ(queue.get_max_buffer_usage(), 0);
}

TEST_F(MessageQueueTest, CallsSetsAndNotificationsRunInQueueOrder) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	EXPECT_EQ(queue.push_call_with(target->get_instance_id(), "mark", Variant("a")), OK);
	EXPECT_EQ(queue.push_set(target, "value", 5), OK);
	EXPECT_EQ(queue.push_notification(target, 1234), OK);
	// push_call takes an array of pointers to Variants, so the values need names that live through
	// the push. They add up to the "sum 7" expected below.
	const Variant three = 3, four = 4;
	const Variant *args[] = { &three, &four };
	EXPECT_EQ(queue.push_call(target, "mark_sum", args, 2), OK);
	EXPECT_TRUE(queue.has_messages());
	EXPECT_TRUE(journal.empty()) << "Nothing runs before the flush.";

	EXPECT_EQ(queue.flush(), OK);
	EXPECT_EQ(journal, (std::vector<std::string>{ "call a", "set 5", "notify 1234", "sum 7" }));
	EXPECT_EQ(target->value, 5);
	EXPECT_FALSE(queue.has_messages());

	// A second flush has nothing left to run.
	journal.clear();
	EXPECT_EQ(queue.flush(), OK);
	EXPECT_TRUE(journal.empty());
	memdelete(target);
}

TEST_F(MessageQueueTest, ArgumentsAreCopiedAtPushTime) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	Variant tag = "before";
	const Variant *args[] = { &tag };
	queue.push_call(target, "mark", args, 1);
	// Changes the very Variant that args points at. Had the queue kept the pointer, the journal
	// would read "call after".
	tag = "after";
	queue.flush();
	EXPECT_EQ(journal, (std::vector<std::string>{ "call before" }));
	memdelete(target);
}

TEST_F(MessageQueueTest, CallQueuedDuringFlushRunsInSameFlushAfterPendingOnes) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	target->queue = &queue;
	// defer_more runs first and pushes "x" while "b" and "c" are still waiting. The new message
	// goes to the end, and the running flush goes on until it has reached that one as well.
	queue.push_call_with(target->get_instance_id(), "defer_more", Variant("x"));
	queue.push_call_with(target->get_instance_id(), "mark", Variant("b"));
	queue.push_call_with(target->get_instance_id(), "mark", Variant("c"));
	EXPECT_EQ(queue.flush(), OK);
	EXPECT_EQ(journal, (std::vector<std::string>{ "defer x", "call b", "call c", "call x" }));
	EXPECT_FALSE(queue.has_messages());
	memdelete(target);
}

TEST_F(MessageQueueTest, FlushFromInsideAFlushIsBusyAndOuterFlushGoesOn) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	target->queue = &queue;
	queue.push_call_with(target->get_instance_id(), "flush_again");
	queue.push_call_with(target->get_instance_id(), "mark", Variant("next"));
	EXPECT_EQ(queue.flush(), OK);
	// The inner flush returns at once with ERR_BUSY. If it had run the pending message, "call
	// next" would come before "nested flush" in the journal.
	EXPECT_EQ(target->nested_flush, ERR_BUSY);
	EXPECT_EQ(journal, (std::vector<std::string>{ "nested flush", "call next" }));
	memdelete(target);
}

TEST_F(MessageQueueTest, ClearFromInsideAFlushIsRefused) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	target->queue = &queue;
	queue.push_call_with(target->get_instance_id(), "clear_queue");
	queue.push_call_with(target->get_instance_id(), "mark", Variant("still runs"));
	{
		ErrorCapture capture;
		// The refused clear is reported but does not make the flush itself fail, and the second
		// message stays in the queue and runs.
		EXPECT_EQ(queue.flush(), OK);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"flushing\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Cannot clear a call queue while it is being flushed.");
		EXPECT_EQ(capture.errors[0].function, "CallQueue::clear");
	}
	EXPECT_EQ(journal, (std::vector<std::string>{ "cleared", "call still runs" }));
	memdelete(target);
}

TEST_F(MessageQueueTest, SelfRequeuingChainStopsAtThePageLimit) {
	// The limit is two pages, and the last argument is the text that ends the out-of-memory
	// message checked below.
	CallQueue queue(nullptr, 2, "Extra text.");
	QueueTarget *target = memnew(QueueTarget);
	target->queue = &queue;
	queue.push_call_with(target->get_instance_id(), "requeue");
	{
		// Its errors are not read here. It has to be created before prints all the same, because
		// it turns on the printing that PrintCapture listens to.
		ErrorCapture capture;
		PrintCapture prints;
		// Pages already worked through are not reused during the flush, so the chain fills both
		// and then its next push is refused. The flush still returns OK, as the failure belongs to
		// the push made inside it.
		EXPECT_EQ(queue.flush(), OK);
		EXPECT_EQ(target->last_push, ERR_OUT_OF_MEMORY);
		ASSERT_FALSE(prints.errors.empty());
		EXPECT_EQ(prints.errors[0], "Failed method: QueueTarget::requeue. Message queue out of memory. Extra text.");
		ASSERT_FALSE(prints.lines.empty());
		EXPECT_EQ(prints.lines[0], "TOTAL PAGES: 2 (8192 bytes).");
	}
	// Two pages of 24-byte messages: the chain ran once per message the pages could hold.
	const size_t per_page = CallQueue::PAGE_SIZE_BYTES / 24;
	// 4096 / 24 gives 170 messages per page, so 340 runs. The first message was pushed from
	// outside, each run but the last added one, and the 340th run made the push that was refused.
	EXPECT_EQ(journal.size(), 2 * per_page);
	EXPECT_EQ(queue.get_max_buffer_usage(), 2 * int64_t(CallQueue::PAGE_SIZE_BYTES));
	EXPECT_FALSE(queue.has_messages());
	memdelete(target);
}

TEST_F(MessageQueueTest, MessagesToFreedTargetsAreDroppedSilently) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	const ObjectID id = target->get_instance_id();
	// The last argument asks for failures to be reported. Even so, neither this call nor the one
	// to a missing method may report anything, because the target is gone by the time of the
	// flush.
	queue.push_call(id, "mark", nullptr, 0, true);
	queue.push_call(id, "no_such_method", nullptr, 0, true);
	queue.push_set(id, "value", 9);
	queue.push_notification(id, 2000);
	memdelete(target);

	StaticCallable::runs = 0;
	const Variant one = 1;
	const Variant *args[] = { &one };
	queue.push_callablep(Callable(memnew(StaticCallable)), args, 1, true);

	ErrorCapture capture;
	EXPECT_EQ(queue.flush(), OK);
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_TRUE(journal.empty());
	// One run with one argument: 1 + 1 = 2.
	EXPECT_EQ(StaticCallable::runs, 2) << "A callable without a target object still runs.";
}

TEST_F(MessageQueueTest, FailedCallIsReportedOnlyWhenAsked) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	// The same failing call is pushed twice, differing in the last argument, which asks for a
	// report. One error in total therefore means that the first call failed quietly, and "call
	// after" shows that a failure does not stop the flush.
	queue.push_call(target->get_instance_id(), "no_such_method", nullptr, 0, false);
	queue.push_call(target->get_instance_id(), "no_such_method", nullptr, 0, true);
	queue.push_call_with(target->get_instance_id(), "mark", Variant("after"));
	{
		ErrorCapture capture;
		queue.flush();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "CallQueue::_call_function");
		// rfind with position 0 can match at the start only, so this is a starts-with check. The
		// middle of the text is left open apart from the method name.
		EXPECT_EQ(capture.errors[0].error.rfind("Error calling deferred method: ", 0), 0u) << capture.errors[0].error;
		EXPECT_NE(capture.errors[0].error.find("no_such_method"), std::string::npos);
		EXPECT_EQ(capture.errors[0].error.back(), '.');
	}
	EXPECT_EQ(journal, (std::vector<std::string>{ "call after" }));
	memdelete(target);
}

TEST_F(MessageQueueTest, NotificationCodesTravelInSixteenBits) {
	struct Case {
		int pushed;
		int received;
	};
	// The code is kept as a signed 16-bit number, so values wrap by 65536: 32768 - 65536 = -32768,
	// 65535 - 65536 = -1 and 70000 - 65536 = 4464. Up to 32767 a code arrives unchanged.
	const Case cases[] = { { 1000, 1000 }, { 32767, 32767 }, { 32768, -32768 }, { 65535, -1 }, { 70000, 4464 } };
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	for (const Case &c : cases) {
		EXPECT_EQ(queue.push_notification(target, c.pushed), OK);
	}
	queue.flush();
	std::vector<std::string> expected;
	for (const Case &c : cases) {
		expected.push_back("notify " + std::to_string(c.received));
	}
	EXPECT_EQ(journal, expected);

	ErrorCapture capture;
	// The sign is checked on the full int before it is narrowed. So -1 is refused here, although
	// 65535 was accepted above and arrives as -1.
	EXPECT_EQ(queue.push_notification(target, -1), ERR_INVALID_PARAMETER);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_notification < 0\" is true. Returning: ERR_INVALID_PARAMETER");
	EXPECT_EQ(capture.errors[0].function, "CallQueue::push_notification");
	EXPECT_FALSE(queue.has_messages());
	memdelete(target);
}

TEST_F(MessageQueueTest, MessageTooLargeForAPageIsRefused) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	// One argument more than fits: the 24-byte message plus its Variants then exceeds 4096 bytes.
	// The pointers in args refer into values, which must not be resized after they are taken.
	std::vector<Variant> values(size_t(MAX_FITTING_ARGS + 1), Variant(1));
	std::vector<const Variant *> args;
	for (const Variant &v : values) {
		args.push_back(&v);
	}
	ErrorCapture capture;
	EXPECT_EQ(queue.push_call(target, "mark", args.data(), MAX_FITTING_ARGS + 1), ERR_INVALID_PARAMETER);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"room_needed > uint32_t(PAGE_SIZE_BYTES)\" is true. Returning: ERR_INVALID_PARAMETER");
	EXPECT_EQ(capture.errors[0].message, "Message is too large to fit on a page (4096 bytes), consider passing less arguments.");
	// The check sits in push_callablep although push_call was used, which shows that calls by name
	// pass through the same path as callables.
	EXPECT_EQ(capture.errors[0].function, "CallQueue::push_callablep");
	EXPECT_FALSE(queue.has_messages());
	// The size is checked before a page is obtained, so a refused message leaves the usage at
	// zero.
	EXPECT_EQ(queue.get_max_buffer_usage(), 0);

	// The largest message that fits is accepted (its call fails when run, unreported).
	EXPECT_EQ(queue.push_call(target, "mark", args.data(), MAX_FITTING_ARGS), OK);
	queue.flush();
	memdelete(target);
}

TEST_F(MessageQueueTest, MessageThatFitsStaysOnThePageAndTheNextStartsANewOne) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	std::vector<Variant> values(size_t(MAX_FITTING_ARGS), Variant(1));
	std::vector<const Variant *> args;
	for (const Variant &v : values) {
		args.push_back(&v);
	}
	const uint32_t big = uint32_t(24 + MAX_FITTING_ARGS * sizeof(Variant));
	// Less than one Variant is left over, as otherwise another argument would have fitted. If a
	// Variant took 24 bytes, 169 arguments would fit, big would be 4096 - 16 = 4080 and left would
	// be 16.
	const uint32_t left = CallQueue::PAGE_SIZE_BYTES - big;
	// Small messages fill the space the big one leaves; then one more needs a new page.
	queue.push_call(target, "mark", args.data(), MAX_FITTING_ARGS);
	// Adds a notification for each whole 24 bytes left, and none if less remains. Usage must stay
	// at one page, which shows that a message ending right at the edge does not open a new one.
	for (uint32_t used = 0; used + 24 <= left; used += 24) {
		queue.push_notification(target, 1000);
	}
	EXPECT_EQ(queue.get_max_buffer_usage(), int64_t(CallQueue::PAGE_SIZE_BYTES));
	queue.push_notification(target, 1001);
	// Usage grows by whole pages: one more 24-byte message takes it from 4096 to 8192.
	EXPECT_EQ(queue.get_max_buffer_usage(), 2 * int64_t(CallQueue::PAGE_SIZE_BYTES));
	queue.flush();
	ASSERT_FALSE(journal.empty());
	EXPECT_EQ(journal.back(), "notify 1001");
	// After the flush the pages are kept and reused.
	EXPECT_FALSE(queue.has_messages());
	EXPECT_EQ(queue.get_max_buffer_usage(), 2 * int64_t(CallQueue::PAGE_SIZE_BYTES));
	queue.push_notification(target, 1002);
	// Still two pages, since the new message went onto a page kept from before the flush. Had the
	// flush given pages up and counted afresh, this would show one page.
	EXPECT_EQ(queue.get_max_buffer_usage(), 2 * int64_t(CallQueue::PAGE_SIZE_BYTES));
	queue.flush();
	memdelete(target);
}

TEST_F(MessageQueueTest, MainQueueLimitInMegabytesAndStatisticsKeepMessages) {
	// The argument is in megabytes, unlike CallQueue's limit in pages: 1048576 / 4096 = 256 pages.
	MessageQueue main_queue(1);
	EXPECT_EQ(MessageQueue::get_main_singleton(), &main_queue);
	EXPECT_EQ(main_queue.get_max_pages(), 256u);
	QueueTarget *target = memnew(QueueTarget);
	// One argument fewer than the maximum leaves room on each page for a notification but not for
	// a second big message, nor for a set, which also carries its value. The later expectations
	// depend on that gap.
	std::vector<Variant> values(size_t(MAX_FITTING_ARGS - 1), Variant(1));
	std::vector<const Variant *> args;
	for (const Variant &v : values) {
		args.push_back(&v);
	}
	const std::string id = std::to_string(uint64_t(target->get_instance_id()));
	const std::string oom = "Message queue out of memory. Try increasing 'memory/limits/message_queue/max_size_mb' in project settings.";
	main_queue.push_set(target, "value", 4);
	main_queue.push_set(target, "value", 6);
	// Then one big message per page (its call of a missing method fails quietly when run; it only
	// takes room): the sets share page 0, the big ones take pages 1 to 255.
	for (int i = 0; i < 255; i++) {
		ASSERT_EQ(main_queue.push_call(target, "absent", args.data(), MAX_FITTING_ARGS - 1), OK) << i;
	}
	{
		ErrorCapture capture;
		PrintCapture prints;
		// All 256 pages are in use and this message would need another one. The refusal prints the
		// error line and the statistics, but leaves the queue as it was.
		EXPECT_EQ(main_queue.push_call(target, "absent", args.data(), MAX_FITTING_ARGS - 1), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(main_queue.push_notification(target, 1000), OK) << "A message that fits on the last page is still accepted.";
		EXPECT_EQ(main_queue.push_set(target, "value", 1), ERR_OUT_OF_MEMORY);
		ASSERT_EQ(prints.errors.size(), 2u);
		EXPECT_EQ(prints.errors[0], "Failed method: QueueTarget::absent. Message queue out of memory. " + oom);
		EXPECT_EQ(prints.errors[1], "Failed set: QueueTarget: value target ID: " + id + ". Message queue out of memory. " + oom);
		// Both refused pushes print a full report. The second differs by its NOTIFY line, because
		// the notification accepted between them is now queued; neither refused message is
		// counted.
		EXPECT_EQ(prints.lines, (std::vector<std::string>{
										"TOTAL PAGES: 256 (1048576 bytes).",
										"NULL count: 0.",
										"SET value: 2.",
										"CALL QueueTarget::absent: 255.",
										"TOTAL PAGES: 256 (1048576 bytes).",
										"NULL count: 0.",
										"SET value: 2.",
										"CALL QueueTarget::absent: 255.",
										"NOTIFY 1000: 1.",
								}));
	}
	{
		// A separate one-page queue filled with the largest call, so that fewer than 24 bytes
		// remain and even a notification is refused. It has no extra text, which is why the
		// expected message ends in a space.
		CallQueue full(nullptr, 1);
		std::vector<Variant> more(size_t(MAX_FITTING_ARGS), Variant(1));
		std::vector<const Variant *> more_args;
		for (const Variant &v : more) {
			more_args.push_back(&v);
		}
		full.push_call(target, "mark", more_args.data(), MAX_FITTING_ARGS);
		ErrorCapture capture;
		PrintCapture prints;
		EXPECT_EQ(full.push_notification(target, 1000), ERR_OUT_OF_MEMORY);
		ASSERT_EQ(prints.errors.size(), 1u);
		EXPECT_EQ(prints.errors[0], "Failed notification: 1000 target ID: " + id + ". Message queue out of memory. ");
	}
	// The reports left every message queued: the flush runs them all in order.
	EXPECT_EQ(main_queue.flush(), OK);
	// The 255 calls to "absent" fail without a report or a journal entry, so what remains is the
	// two sets and the one notification that was accepted.
	EXPECT_EQ(journal, (std::vector<std::string>{ "set 4", "set 6", "notify 1000" }));
	memdelete(target);
}

TEST_F(MessageQueueTest, SetIsRefusedWhenFullWithItsOwnLine) {
	CallQueue queue(nullptr, 1);
	QueueTarget *target = memnew(QueueTarget);
	std::vector<Variant> values(size_t(MAX_FITTING_ARGS), Variant(1));
	std::vector<const Variant *> args;
	for (const Variant &v : values) {
		args.push_back(&v);
	}
	queue.push_call(target, "mark", args.data(), MAX_FITTING_ARGS);
	// Taken while the target lives, because the second half of the test pushes to this ID after
	// the object has been deleted.
	const ObjectID id = target->get_instance_id();
	{
		ErrorCapture capture;
		PrintCapture prints;
		EXPECT_EQ(queue.push_set(id, "value", 1), ERR_OUT_OF_MEMORY);
		ASSERT_EQ(prints.errors.size(), 1u);
		EXPECT_EQ(prints.errors[0], "Failed set: QueueTarget: value target ID: " + std::to_string(uint64_t(id)) + ". Message queue out of memory. ");
	}
	memdelete(target);
	{
		// The target is gone: the class name is empty and its call counts as a null message.
		ErrorCapture capture;
		PrintCapture prints;
		// The push does not look for a living target before it checks the room, so the result is
		// the same as before. The report can still name the ID and the property, just not the
		// class.
		EXPECT_EQ(queue.push_set(id, "value", 1), ERR_OUT_OF_MEMORY);
		ASSERT_EQ(prints.errors.size(), 1u);
		EXPECT_EQ(prints.errors[0], "Failed set: : value target ID: " + std::to_string(uint64_t(id)) + ". Message queue out of memory. ");
		ASSERT_GE(prints.lines.size(), 3u);
		EXPECT_EQ(prints.lines[0], "Object was deleted while awaiting a callback.");
		EXPECT_EQ(prints.lines[1], "TOTAL PAGES: 1 (4096 bytes).");
		EXPECT_EQ(prints.lines[2], "NULL count: 1.");
	}
	// The one queued call belongs to the deleted target, so it is dropped and the journal stays
	// empty.
	queue.flush();
	EXPECT_TRUE(journal.empty());
}

TEST_F(MessageQueueTest, StatisticsListEachKindInFirstSeenOrder) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	QueueTarget *gone = memnew(QueueTarget);
	queue.push_call_with(target->get_instance_id(), "mark", Variant("1"));
	queue.push_notification(target, 1002);
	queue.push_set(target, "value", 1);
	queue.push_call_with(gone->get_instance_id(), "mark", Variant("2"));
	queue.push_call_with(target->get_instance_id(), "mark_sum", Variant(1), Variant(2));
	queue.push_call_with(target->get_instance_id(), "mark", Variant("3"));
	queue.push_notification(target, 1001);
	queue.push_notification(target, 1002);
	// Deleted after its message was queued, so the statistics meet a message whose target can no
	// longer be found.
	memdelete(gone);
	{
		ErrorCapture capture;
		PrintCapture prints;
		queue.print_statistics();
		// The line about the deleted object comes first, as it is printed while the messages are
		// being counted. The counts are then grouped as null, set, call and notify. Within a group
		// the order is that of first appearance, so 1002 comes before 1001.
		EXPECT_EQ(prints.lines, (std::vector<std::string>{
										"Object was deleted while awaiting a callback.",
										"TOTAL PAGES: 1 (4096 bytes).",
										"NULL count: 1.",
										"SET value: 1.",
										"CALL QueueTarget::mark: 2.",
										"CALL QueueTarget::mark_sum: 1.",
										"NOTIFY 1002: 2.",
										"NOTIFY 1001: 1.",
								}));
	}
	EXPECT_TRUE(queue.has_messages());
	queue.flush();
	// Eight messages were pushed and the one to the deleted target is dropped, which leaves seven.
	// Printing the statistics used none of them up.
	EXPECT_EQ(journal.size(), 7u);
	memdelete(target);
}

TEST_F(MessageQueueTest, DestroyingAQueueRunsNothingAndReleasesArguments) {
	QueueTarget *target = memnew(QueueTarget);
	Ref<RefCounted> held;
	held.instantiate();
	const ObjectID held_id = held->get_instance_id();
	{
		CallQueue queue;
		queue.push_call_with(target->get_instance_id(), "mark", Variant(held));
		queue.push_set(target, "value", Variant(held.ptr()));
		// One reference from held and one from each queued Variant. The second Variant was made
		// from a raw pointer and counts as well.
		EXPECT_EQ(held->get_reference_count(), 3);
	}
	EXPECT_TRUE(journal.empty());
	// Back to one, so the queue's destructor released both arguments although their messages never
	// ran.
	EXPECT_EQ(held->get_reference_count(), 1);
	held.unref();
	// Dropping the last reference must free the object. A reference still held for a queued
	// message would keep the ID findable.
	EXPECT_EQ(ObjectDB::get_instance(held_id), nullptr);
	memdelete(target);
}

TEST_F(MessageQueueTest, ClearDropsPendingMessages) {
	CallQueue queue;
	QueueTarget *target = memnew(QueueTarget);
	queue.push_call_with(target->get_instance_id(), "mark", Variant("x"));
	queue.push_notification(target, 1000);
	queue.clear();
	EXPECT_FALSE(queue.has_messages());
	// Pushed after the clear to show that the queue remains usable and that nothing from before
	// comes back.
	queue.push_call_with(target->get_instance_id(), "mark", Variant("y"));
	queue.flush();
	EXPECT_EQ(journal, (std::vector<std::string>{ "call y" }));
	memdelete(target);
}

TEST_F(MessageQueueTest, SecondMainQueueIsRefused) {
	MessageQueue first(1);
	{
		// Created before the second queue, because the expected error is raised in that queue's
		// constructor.
		ErrorCapture capture;
		MessageQueue second(1);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"main_singleton != nullptr\" is true.");
		EXPECT_EQ(capture.errors[0].message, "A MessageQueue singleton already exists.");
		EXPECT_EQ(MessageQueue::get_main_singleton(), &first);
	}
	// The destructor may reset the singleton only when it points to the queue being destroyed;
	// otherwise this inner scope would have left the program without its main queue.
	EXPECT_EQ(MessageQueue::get_main_singleton(), &first) << "Destroying the refused queue leaves the main one.";
}

TEST_F(MessageQueueTest, MainSingletonClearsWhenDestroyed) {
	{
		MessageQueue main_queue;
		// No size is given and no settings store exists in this test, so the built-in default
		// applies.
		EXPECT_EQ(main_queue.get_max_pages(), CallQueue::DEFAULT_MAX_PAGES);
		EXPECT_EQ(MessageQueue::get_singleton(), &main_queue);
	}
	EXPECT_EQ(MessageQueue::get_main_singleton(), nullptr);
	EXPECT_EQ(MessageQueue::get_singleton(), nullptr);
}

TEST_F(MessageQueueTest, ThreadOwnQueueTakesThatThreadsDeferredWork) {
	MessageQueue main_queue;
	QueueTarget *target = memnew(QueueTarget);
	Callable mark(target, "mark");
	std::vector<std::string> seen_in_thread;
	std::thread worker([&]() {
		CallQueue own;
		// The setting is per thread: from here on get_singleton gives this thread its own queue,
		// while get_main_singleton keeps giving the shared one.
		MessageQueue::set_thread_queue(&own);
		EXPECT_EQ(MessageQueue::get_singleton(), &own);
		EXPECT_EQ(MessageQueue::get_main_singleton(), &main_queue);
		const Variant tag = "thread";
		const Variant *args[] = { &tag };
		// Goes to whatever get_singleton returns on the calling thread, so the message must land
		// in own and leave the main queue empty.
		mark.call_deferredp(args, 1);
		EXPECT_TRUE(own.has_messages());
		EXPECT_FALSE(main_queue.has_messages());
		own.flush();
		// Must happen before own goes out of scope, or the thread would keep a pointer to a
		// destroyed queue. With null set, get_singleton falls back to the main queue.
		MessageQueue::set_thread_queue(nullptr);
		EXPECT_EQ(MessageQueue::get_singleton(), &main_queue);
	});
	// The join also makes the journal entry written by the worker visible here, so the vector
	// needs no lock.
	worker.join();
	EXPECT_EQ(journal, (std::vector<std::string>{ "call thread" }));
	EXPECT_EQ(MessageQueue::get_singleton(), &main_queue) << "Other threads keep the main queue.";
	memdelete(target);
}

TEST_F(MessageQueueTest, PushesFromManyThreadsAllRun) {
	CallQueue queue;
	QueueTarget::journal = nullptr; // The journal is not thread-safe; count through the value.
	StaticCallable::runs = 0;
	Callable counter(memnew(StaticCallable));
	constexpr int THREADS = 4;
	constexpr int PUSHES = 2000;
	std::atomic<bool> go{ false };
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; t++) {
		threads.emplace_back([&]() {
			// Holds each thread until all have been started, so that the pushes really overlap.
			while (!go.load()) {
			}
			for (int i = 0; i < PUSHES; i++) {
				// The result is not checked here; a lost push would show as a total below 8000.
				// Without any flush, 8000 messages of 24 bytes need 48 pages, so the queue's limit
				// must not be lower than that.
				queue.push_callablep(counter, nullptr, 0);
				if (i % 500 == 0) {
					queue.flush(); // Flushes race with pushes from the other threads.
				}
			}
		});
	}
	go = true;
	for (std::thread &t : threads) {
		t.join();
	}
	// Runs whatever is left after the last flush made by a thread. With no arguments each call
	// adds one, so the total must be 4 * 2000 = 8000.
	queue.flush();
	EXPECT_EQ(StaticCallable::runs, THREADS * PUSHES);
}

TEST_F(MessageQueueTest, ObjectAndCallableDeferredEntries) {
	MessageQueue main_queue;
	QueueTarget *target = memnew(QueueTarget);

	EXPECT_EQ(target->call_deferred("mark", "plain"), OK);
	target->set_deferred("value", 11);
	Callable(target, "mark").call_deferredp(nullptr, 0); // Wrong count: reported when run.

	// The bound form takes the method name as its first argument and passes on the rest, so this
	// queues mark_sum(1, 2) and gives "sum 3".
	const Variant name = StringName("mark_sum");
	const Variant one = 1, two = 2;
	const Variant *bind_args[] = { &name, &one, &two };
	Callable::CallError error;
	// Starts from a failure value, so the CALL_OK expected below must have been written by the
	// call itself.
	error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	EXPECT_EQ(target->_call_deferred_bind(bind_args, 3, error).get_type(), Variant::NIL);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(journal.empty());

	// A missing or non-name first argument queues nothing.
	struct BadCase {
		int count;
		Callable::CallError::Error error;
		int argument;
		int expected;
	};
	const Variant number = 5;
	const Variant *bad_args[] = { &number };
	// With a count of 0 the name is missing, so one argument is expected. With a count of 1 the
	// number 5 stands at index 0, where a StringName is expected.
	for (const BadCase &c : { BadCase{ 0, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS, 0, 1 }, BadCase{ 1, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING_NAME } }) {
		Callable::CallError bad;
		target->_call_deferred_bind(bad_args, c.count, bad);
		EXPECT_EQ(bad.error, c.error);
		EXPECT_EQ(bad.argument, c.argument);
		EXPECT_EQ(bad.expected, c.expected);
	}

	{
		ErrorCapture capture;
		EXPECT_EQ(main_queue.flush(), OK);
		ASSERT_EQ(capture.errors.size(), 1u) << "Only the callable's call reports its failure.";
		EXPECT_EQ(capture.errors[0].function, "CallQueue::_call_function");
	}
	// Entries made through the object and through the callable share one queue and keep their
	// order. The failed callable call left no entry between "set 11" and "sum 3".
	EXPECT_EQ(journal, (std::vector<std::string>{ "call plain", "set 11", "sum 3" }));
	memdelete(target);
}

TEST_F(MessageQueueTest, DeferredEntriesWithoutAnyQueueReport) {
	// The rest depends on no queue being alive, so any queue made by an earlier test must have
	// reset the singleton when it was destroyed.
	ASSERT_EQ(MessageQueue::get_singleton(), nullptr);
	QueueTarget *target = memnew(QueueTarget);
	ErrorCapture capture;
	EXPECT_EQ(target->call_deferred("mark", "x"), ERR_UNCONFIGURED);
	target->set_deferred("value", 1);
	Callable(target, "mark").call_deferred();
	// Each of the three entries reports once, in the order made. Without a queue the work is
	// dropped and not run at once.
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].message, "No message queue exists to defer the call to.");
	EXPECT_EQ(capture.errors[1].message, "No message queue exists to defer the property write to.");
	EXPECT_EQ(capture.errors[2].function, "Callable::call_deferredp");
	memdelete(target);
}

} // namespace

namespace {

// The main queue's size comes from the project setting when a settings store exists: the
// setting is defined with its default and range, a project's value is honoured, and values
// below one megabyte still leave one megabyte.
TEST_F(MessageQueueTest, MainQueueSizeFollowsTheProjectSetting) {
	Variant::register_builtin_tables();
	OS_Linux os;
	ProjectSettings *settings = memnew(ProjectSettings);
	const StringName key("memory/limits/message_queue/max_size_mb");

	struct Case {
		// Nil has to come first in the table: the store is shared by all cases, and once a value
		// has been set the default would no longer be seen.
		Variant project_value; // nil: the project leaves the setting alone
		uint32_t expected_pages;
	};
	const Case cases[] = {
		{ Variant(), 32 * 256 },
		{ 2, 2 * 256 },
		{ 0, 256 },
		{ -7, 256 },
	};
	for (const Case &c : cases) {
		if (c.project_value.get_type() != Variant::NIL) {
			// Set before the queue is built, because the size is read in the queue's constructor.
			settings->set(key, c.project_value);
		}
		{
			// The inner scope destroys the queue before the next case, as a second main queue
			// would be refused while this one lives.
			MessageQueue queue;
			EXPECT_EQ(queue.get_max_pages(), c.expected_pages);
		}
		// Holds in the nil case too, where the test set nothing, so it is the queue that defines
		// the setting. The revert value stays 32 even when the project has chosen 2, 0 or -7.
		EXPECT_TRUE(settings->has_setting(key));
		EXPECT_EQ(int64_t(settings->property_get_revert(key)), 32);
	}
	memdelete(settings);
}

} // namespace
