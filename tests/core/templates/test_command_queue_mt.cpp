// Tests of CommandQueueMT: order of execution, the three push kinds, commands queued during a run,
// nested runs of the same and of another queue, a second runner, argument lifetimes (run or
// dropped with the queue), the buffer's capacity, and eight producers against one runner.
// Queued references need objects: the object environment brings up the names and the main-thread
// mark before the first test and frees the class database (with its method binds) after the last.
#include "core/templates/command_queue_mt.h"

#include "core/object/ref_counted.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/thread.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"
#include "core/io/image.h"
#include "core/math/aabb.h"
#include "core/math/rect2i.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/object/property_info.h"
#include "core/variant/typed_array.h"
#include "servers/rendering/rendering_server_types.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace command_queue_test {

// Counts its live copies: shows when the queue makes and releases argument copies.
struct TrackedArgument {
	static inline std::atomic<int> live{ 0 };
	int value = 0;
	explicit TrackedArgument(int p_value) :
			value(p_value) { live++; }
	TrackedArgument(const TrackedArgument &p_other) :
			value(p_other.value) { live++; }
	~TrackedArgument() { live--; }
};

// A type that points into itself: moving its bytes would break it.
struct SelfPointing {
	int value = 0;
	int *self = &value;
	SelfPointing() = default;
	SelfPointing(const SelfPointing &p_other) :
			value(p_other.value) {}
};

struct Largest {
	char bytes[900] = {};
};
struct Oversized {
	char bytes[1100] = {};
};

// The target of the commands: records what ran, on which thread.
struct Recorder {
	std::mutex mutex;
	std::vector<int> order;
	std::vector<uint64_t> threads;
	CommandQueueMT *queue = nullptr;
	CommandQueueMT *other_queue = nullptr;

	void record(int p_value) {
		std::lock_guard<std::mutex> lock(mutex);
		order.push_back(p_value);
		threads.push_back(Thread::get_caller_id());
	}
	void record_tracked(const TrackedArgument &p_argument) { record(p_argument.value); }
	void record_object(const Ref<RefCounted> &p_object) { record(p_object.is_valid() ? p_object->get_reference_count() : -1); }
	void record_text(const String &p_text, Vector<int> p_numbers) { record(p_text.length() * 1000 + p_numbers.size()); }
	String make_text(const String &p_prefix, int p_value) { return p_prefix + itos(p_value); }
	int add(int p_a, int p_b) const { return p_a + p_b; }
	void fill(std::vector<int> *r_out, int p_count) {
		for (int i = 0; i < p_count; i++) {
			r_out->push_back(i);
		}
	}
	// Queues another command on its own queue while running.
	void queue_more(int p_value) {
		record(p_value);
		queue->enqueue_command(this, &Recorder::record, p_value + 1);
	}
	// Runs its own queue from inside a command: must return at once.
	void run_own_queue_inside(int p_value) {
		record(p_value);
		queue->execute_pending();
		queue->execute_if_pending();
		record(p_value + 1);
	}
	// Runs another queue from inside a command: that queue's commands run now.
	void run_other_queue_inside(int p_value) {
		record(p_value);
		other_queue->execute_pending();
		record(p_value + 1);
	}
	void sleep_then_record(int p_value) {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		record(p_value);
	}
};

// No thread waits, and the ticket counters are back at 0.
void expect_sync_counters_reset(const CommandQueueMT &p_queue) {
	uint64_t issued = 1;
	uint64_t done = 1;
	uint32_t waiters = 1;
	p_queue.get_sync_state(issued, done, waiters);
	EXPECT_EQ(issued, 0u);
	EXPECT_EQ(done, 0u);
	EXPECT_EQ(waiters, 0u);
}

} // namespace command_queue_test

template <>
struct ByteMovable<command_queue_test::TrackedArgument> : std::true_type {};

using namespace command_queue_test;

// Argument lifetimes: every test also ends with as many live objects as it started with.
class CommandQueueMTLifetime : public ObjectLeakCheckTest {};

TEST(CommandQueueMTRules, RefusesOversizedAndNonByteMovableArguments) {
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Recorder::record)>());
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Recorder::record_text)>());
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Recorder::make_text)>());
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Recorder::add)>());
	EXPECT_TRUE(CommandQueueMT::accepts_method<void (Recorder::*)(const Largest &)>());
	EXPECT_FALSE(CommandQueueMT::accepts_method<void (Recorder::*)(const Oversized &)>());
	EXPECT_FALSE(CommandQueueMT::accepts_method<void (Recorder::*)(SelfPointing)>());
	EXPECT_FALSE(CommandQueueMT::accepts_method<void (Recorder::*)(std::vector<int>)>());
}

TEST(CommandQueueMTRun, EmptyQueueRunsNothing) {
	CommandQueueMT queue;
	queue.execute_pending();
	EXPECT_FALSE(queue.has_pending());
	expect_sync_counters_reset(queue);
	EXPECT_EQ(queue.get_buffer_capacity(), CommandQueueMT::INITIAL_COMMAND_BUFFER_SIZE);
}

TEST(CommandQueueMTRun, CommandsRunInQueueOrderWithTheirArguments) {
	CommandQueueMT queue;
	Recorder target;
	target.queue = &queue;
	queue.enqueue_command(&target, &Recorder::record, 1);
	const String text = "abc";
	Vector<int> numbers;
	numbers.push_back(4);
	numbers.push_back(5);
	queue.enqueue_command(&target, &Recorder::record_text, text, numbers);
	numbers.push_back(6); // The queued copy shares storage until written: it keeps two elements.
	queue.enqueue_command(&target, &Recorder::queue_more, 10);
	queue.enqueue_command(&target, &Recorder::record, 20);
	EXPECT_TRUE(queue.has_pending());
	EXPECT_TRUE(target.order.empty());
	queue.execute_if_pending();
	// The command queued by "10" runs in the same run, after everything queued before it.
	EXPECT_EQ(target.order, (std::vector<int>{ 1, 3002, 10, 20, 11 }));
	EXPECT_FALSE(queue.has_pending());
}

TEST(CommandQueueMTRun, NestedRunOfTheSameQueueReturnsAtOnce) {
	CommandQueueMT queue;
	Recorder target;
	target.queue = &queue;
	queue.enqueue_command(&target, &Recorder::run_own_queue_inside, 1);
	queue.enqueue_command(&target, &Recorder::record, 5);
	queue.execute_pending();
	EXPECT_EQ(target.order, (std::vector<int>{ 1, 2, 5 }));
}

TEST(CommandQueueMTRun, CommandOfOneQueueMayRunAnotherQueue) {
	// Each queue guards only against re-entering itself: a command of the physics queue that
	// runs the rendering queue lets the pending rendering commands run first.
	CommandQueueMT outer;
	CommandQueueMT inner;
	Recorder target;
	target.queue = &outer;
	target.other_queue = &inner;
	inner.enqueue_command(&target, &Recorder::record, 100);
	inner.enqueue_command(&target, &Recorder::record, 101);
	outer.enqueue_command(&target, &Recorder::run_other_queue_inside, 1);
	outer.execute_pending();
	EXPECT_EQ(target.order, (std::vector<int>{ 1, 100, 101, 2 }));
	EXPECT_FALSE(inner.has_pending());
}

TEST(CommandQueueMTSync, ResultsAndOutputsReachTheWaitingCaller) {
	CommandQueueMT queue;
	Recorder target;
	std::atomic<bool> stop{ false };
	std::thread runner([&]() {
		while (!stop.load()) {
			queue.execute_if_pending();
			std::this_thread::yield();
		}
	});
	String text;
	queue.enqueue_command_with_result(&target, &Recorder::make_text, &text, String("item"), 42);
	EXPECT_EQ(text, "item42");
	int sum = 0;
	queue.enqueue_command_with_result(&target, &Recorder::add, &sum, 40, 2);
	EXPECT_EQ(sum, 42);
	std::vector<int> filled;
	queue.enqueue_command_and_wait(&target, &Recorder::fill, &filled, 3);
	EXPECT_EQ(filled, (std::vector<int>{ 0, 1, 2 }));
	queue.enqueue_command(&target, &Recorder::record, 7);
	queue.wait_for_queued();
	EXPECT_EQ(target.order, (std::vector<int>{ 7 }));
	stop = true;
	runner.join();
	expect_sync_counters_reset(queue);
}

TEST(CommandQueueMTSync, SecondRunnerWaitsAndRunsNothing) {
	CommandQueueMT queue;
	Recorder target;
	queue.enqueue_command(&target, &Recorder::sleep_then_record, 1);
	queue.enqueue_command(&target, &Recorder::sleep_then_record, 2);
	std::atomic<bool> first_started{ false };
	uint64_t first_id = 0;
	std::thread first([&]() {
		first_id = Thread::get_caller_id();
		first_started = true;
		queue.execute_pending();
	});
	while (!first_started.load()) {
		std::this_thread::yield();
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(20)); // First is inside command 1.
	queue.execute_pending();
	// Both commands queued before the second call have run, by the first thread only.
	EXPECT_EQ(target.order, (std::vector<int>{ 1, 2 }));
	first.join();
	for (uint64_t id : target.threads) {
		EXPECT_EQ(id, first_id);
	}
}

TEST_F(CommandQueueMTLifetime, ArgumentCopiesAreReleasedAfterRunning) {
	TrackedArgument::live = 0;
	CommandQueueMT queue;
	Recorder target;
	{
		TrackedArgument argument(9);
		queue.enqueue_command(&target, &Recorder::record_tracked, argument);
		EXPECT_EQ(TrackedArgument::live, 2); // The caller's and the queue's copy.
	}
	EXPECT_EQ(TrackedArgument::live, 1);
	queue.execute_pending();
	EXPECT_EQ(TrackedArgument::live, 0);
	EXPECT_EQ(target.order, (std::vector<int>{ 9 }));
}

TEST_F(CommandQueueMTLifetime, QueueDestroyedWithCommandsReleasesTheirArguments) {
	TrackedArgument::live = 0;
	Recorder target;
	Ref<RefCounted> object;
	object.instantiate();
	{
		CommandQueueMT queue;
		queue.enqueue_command(&target, &Recorder::record_tracked, TrackedArgument(1));
		queue.enqueue_command(&target, &Recorder::record_object, object);
		queue.enqueue_command(&target, &Recorder::record_tracked, TrackedArgument(2));
		EXPECT_EQ(TrackedArgument::live, 2);
		EXPECT_EQ(object->get_reference_count(), 2);
	}
	// Destroyed unrun: the copies are gone and the object has its one reference back.
	EXPECT_EQ(TrackedArgument::live, 0);
	EXPECT_EQ(object->get_reference_count(), 1);
	EXPECT_TRUE(target.order.empty());
}

TEST(CommandQueueMTBuffer, CapacityKeepsItsPeak) {
	CommandQueueMT queue;
	Recorder target;
	for (int i = 0; i < 5000; i++) {
		queue.enqueue_command(&target, &Recorder::record, i);
	}
	const uint32_t peak = queue.get_buffer_capacity();
	EXPECT_GT(peak, CommandQueueMT::INITIAL_COMMAND_BUFFER_SIZE);
	queue.execute_pending();
	EXPECT_EQ(queue.get_buffer_capacity(), peak);
	EXPECT_EQ(target.order.size(), 5000u);
	for (int i = 0; i < 5000; i++) {
		ASSERT_EQ(target.order[i], i);
	}
}

TEST(CommandQueueMTThreads, EightProducersOfAllKindsAndOneRunner) {
	constexpr int PRODUCERS = 8;
	constexpr int PER_PRODUCER = 1500;
	CommandQueueMT queue;
	Recorder target;
	TrackedArgument::live = 0;
	std::atomic<int> finished{ 0 };
	std::atomic<int> wrong_results{ 0 };
	std::thread runner([&]() {
		while (finished.load() < PRODUCERS) {
			queue.execute_pending();
		}
		queue.execute_pending();
	});
	std::vector<std::thread> producers;
	for (int p = 0; p < PRODUCERS; p++) {
		producers.emplace_back([&, p]() {
			for (int i = 0; i < PER_PRODUCER; i++) {
				const int tag = p * 100000 + i;
				switch (i % 4) {
					case 0:
						queue.enqueue_command(&target, &Recorder::record, tag);
						break;
					case 1:
						queue.enqueue_command(&target, &Recorder::record_tracked, TrackedArgument(tag));
						break;
					case 2:
						queue.enqueue_command_and_wait(&target, &Recorder::record, tag);
						break;
					case 3: {
						int result = 0;
						queue.enqueue_command_with_result(&target, &Recorder::add, &result, tag, 0);
						if (result != tag) {
							wrong_results++;
						}
						target.record(tag); // Recorded by the producer after its result came back.
					} break;
				}
			}
			finished++;
		});
	}
	for (std::thread &producer : producers) {
		producer.join();
	}
	runner.join();
	EXPECT_EQ(wrong_results.load(), 0);
	EXPECT_EQ(TrackedArgument::live, 0);
	// Each producer's commands ran in the order it queued them.
	std::vector<int> next(PRODUCERS, 0);
	for (int tag : target.order) {
		const int p = tag / 100000;
		ASSERT_EQ(tag % 100000, next[p]);
		next[p]++;
	}
	for (int p = 0; p < PRODUCERS; p++) {
		EXPECT_EQ(next[p], PER_PRODUCER);
	}
	expect_sync_counters_reset(queue);
	EXPECT_FALSE(queue.has_pending());
}

namespace command_queue_test {

// The owner's side of a pump task: yields until a push wakes it, then runs the queue.
struct PumpOwner {
	WorkerThreadPool *pool = nullptr;
	CommandQueueMT *queue = nullptr;
	bool exit = false; // Written only by a queued command, on the pump's thread.

	void run(int) {
		while (!exit) {
			pool->yield();
			queue->execute_pending();
		}
	}
	void request_exit() { exit = true; }
};

} // namespace command_queue_test

TEST(CommandQueueMTPump, EveryPushWakesTheAttachedTask) {
	WorkerThreadPool *pool = memnew(WorkerThreadPool);
	pool->init(2);
	CommandQueueMT queue;
	Recorder target;
	PumpOwner pump;
	pump.pool = pool;
	pump.queue = &queue;
	const WorkerThreadPool::TaskID id = pool->add_template_task(&pump, &PumpOwner::run, 0, true, "Command queue pump task");
	queue.attach_pump_task(id);
	for (int i = 0; i < 100; i++) {
		queue.enqueue_command(&target, &Recorder::record, i);
		if (i % 10 == 0) {
			queue.wait_for_queued(); // Only the pump runs the queue: it must have been woken.
		}
	}
	int result = 0;
	queue.enqueue_command_with_result(&target, &Recorder::add, &result, 20, 22);
	EXPECT_EQ(result, 42);
	queue.enqueue_command(&pump, &PumpOwner::request_exit);
	EXPECT_EQ(pool->wait_for_task_completion(id), OK);
	ASSERT_EQ(target.order.size(), 100u);
	for (int i = 0; i < 100; i++) {
		ASSERT_EQ(target.order[i], i);
	}
	const uint64_t main_thread = Thread::get_caller_id();
	for (uint64_t thread : target.threads) {
		EXPECT_NE(thread, main_thread);
	}
	memdelete(pool);
}

// The value types the rendering server's commands hold, each accepted as a queued argument.
TEST(CommandQueueMTRules, EngineValueTypesAreAccepted) {
	struct Holder {
		void all(RID, ObjectID, int64_t, double, Vector2, Vector2i, Vector3, Vector3i, Color, Rect2, Rect2i, Plane, Basis, Transform2D, Transform3D, AABB) {}
		void shared(const String &, const StringName &, const Vector<int> &, const TypedArray<RID> &, const Ref<Image> &, const Vector<Ref<Image>> &, const Variant &, const Callable &) {}
		void surface(RID, const RenderingServerTypes::SurfaceData &) {}
		void pointers(List<PropertyInfo> *, void (*)(void *), void *) {}
	};
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Holder::all)>());
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Holder::shared)>());
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Holder::surface)>());
	EXPECT_TRUE(CommandQueueMT::accepts_method<decltype(&Holder::pointers)>());
}
