// WorkerThreadPool: single and group tasks with every kind of body, ids, waits that run other
// work, ERR_BUSY, yields and their notifications, the low-priority budget, the unlock-allowance
// zones, the pool's dead ends (no thread, zero tasks, pump tasks past the thread count), the
// script interface and a many-thread stress run.

#include "tests/class_db_test_support.h"
#include "tests/deadlock_watchdog.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/worker_thread_pool.h"
#include "core/string/print_string.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Task and group ids are drawn from one counter, and the tests compare both kinds against
// INVALID_TASK_ID when they check for "no id".
typedef WorkerThreadPool::TaskID TaskID;
typedef WorkerThreadPool::GroupID GroupID;

// A gate test tasks block on until the test opens it.
class Gate {
	// The semaphore keeps its posts, so open() may come before the task reaches pass(): the post
	// waits there and the later pass() goes straight through.
	Semaphore semaphore;
	std::atomic<bool> open_flag{ false };

public:
	// p_waiters must cover each pass() still to come, as one post lets one caller through. The
	// gate does not stay open by itself: after open(1) a second pass() blocks. The flag is set
	// before the post, so whoever gets through already sees is_open() as true.
	void open(uint32_t p_waiters) {
		open_flag = true;
		semaphore.post(p_waiters);
	}
	void pass() { semaphore.wait(); }
	bool is_open() const { return open_flag; }
};

// Spins (with short sleeps) until p_condition holds; false after about five seconds.
template <typename F>
bool eventually(F p_condition) {
	// The five seconds are a lower bound: each of the 5000 sleeps lasts at least 1 ms, and longer
	// on a loaded machine.
	for (int i = 0; i < 5000; i++) {
		if (p_condition()) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	// One more check, so a condition that came true during the last sleep still counts.
	return p_condition();
}

// The callables used here take no user data, so their bodies report through globals. A test that
// reads this one sets it to 0 first, because the value carries over between tests.
std::atomic<int> callable_runs{ 0 };
void count_callable_run() {
	callable_runs++;
}

// Must point to a live vector, larger than the highest index, for as long as the group runs. The
// tests set it before adding the group and clear it after the group wait has returned.
std::vector<std::atomic<int>> *element_hits = nullptr;
void hit_element(int64_t p_index) {
	(*element_hits)[size_t(p_index)]++;
}

// The two totals are kept apart so a test can tell one call with 5 (runs 1, sum 5) from five calls
// with 1 (runs 5, sum 5). They are atomic because several pool threads may bump one counter at the
// same time.
struct Counter {
	std::atomic<int> runs{ 0 };
	std::atomic<int> sum{ 0 };
	void bump(int p_amount) {
		runs++;
		sum += p_amount;
	}
	void bump_element(uint32_t p_index, int p_amount) {
		runs++;
		sum += int(p_index) * p_amount;
	}
};

// The pointer is untyped, so the caller must pass a Counter that lives until the task has been
// waited for or the pool has been deleted.
void native_bump(void *p_counter) {
	static_cast<Counter *>(p_counter)->bump(1);
}

// Counts instead of setting a flag: an element that ran twice shows as 2 and one that was skipped
// as 0, so a comparison with 1 catches both.
void native_hit(void *p_hits, uint32_t p_index) {
	(*static_cast<std::vector<std::atomic<int>> *>(p_hits))[p_index]++;
}

class WorkerThreadPoolTest : public ObjectLeakCheckTest {
protected:
	WorkerThreadPool *pool = nullptr;

	// Overwrites the pool pointer without freeing what it held. A test that starts several pools
	// must delete the last one and set the pointer to null before each new start.
	void start(int p_threads, float p_ratio = 0.3f) {
		pool = memnew(WorkerThreadPool);
		pool->init(p_threads, p_ratio);
	}
	// Deletes the pool before the base class's tear-down runs, so the leak check does not meet a
	// live pool. A test that deletes the pool itself must null the pointer, or it would be deleted
	// a second time here.
	void TearDown() override {
		if (pool) {
			memdelete(pool);
			pool = nullptr;
		}
		ObjectLeakCheckTest::TearDown();
	}
};

// ---- Start-up.

TEST_F(WorkerThreadPoolTest, StartSetsThreadCountAndLowPriorityBudget) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// The expected budget is threads times ratio, rounded down, kept below the thread count and
	// raised to at least 1. 32 threads at 0.3 give 9.6, so 9; 4 threads at 1.0 give 4, capped to
	// 3; 2 threads at 0.3 give 0.6, raised to 1.
	struct Case {
		int threads;
		float ratio;
		uint32_t budget;
	} cases[] = {
		{ 1, 0.3f, 1 }, { 2, 0.3f, 1 }, { 4, 0.3f, 1 }, { 8, 0.3f, 2 }, { 10, 0.3f, 3 }, { 12, 0.3f, 3 },
		{ 16, 0.3f, 4 }, { 32, 0.3f, 9 }, { 8, 0.75f, 6 }, { 4, 1.0f, 3 }, { 0, 0.3f, 1 },
		// One thread with a ratio of 1 or more would give a budget of 0, under which low-priority
		// tasks never start; the budget is at least 1. Nonsense ratios give 1 too.
		{ 1, 1.0f, 1 }, { 1, 4.0f, 1 }, { 4, -2.0f, 1 }, { 4, nan, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.threads << " threads, ratio " << c.ratio);
		start(c.threads, c.ratio);
		EXPECT_EQ(pool->get_thread_count(), c.threads);
		EXPECT_EQ(pool->get_max_low_priority_threads(), c.budget);
		memdelete(pool);
		pool = nullptr;
	}
}

TEST_F(WorkerThreadPoolTest, DefaultThreadCountIsTheProcessorCount) {
	// The count depends on the machine the test runs on, so only a lower bound can be checked.
	start(-1);
	EXPECT_GE(pool->get_thread_count(), 1);
	EXPECT_EQ(WorkerThreadPool::get_singleton(), pool);
}

TEST_F(WorkerThreadPoolTest, SecondStartIsRefusedAndChangesNothing) {
	start(3);
	// The capture starts after the first init, so the single error expected below can only come
	// from the second one.
	ErrorCapture capture;
	pool->init(6, 0.3f);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"threads.size() > 0\" is true.");
	EXPECT_EQ(pool->get_thread_count(), 3);
}

// ---- Single tasks.

TEST_F(WorkerThreadPoolTest, IdsComeFromOneCounterStartingAtOne) {
	start(2);
	Counter counter;
	// Ids are given out when work is added, not when it runs, so the three values are certain
	// whatever order the two threads finish in.
	const TaskID first = pool->add_native_task(native_bump, &counter);
	std::vector<std::atomic<int>> hits(4);
	const GroupID group = pool->add_native_group_task(native_hit, &hits, 4);
	const TaskID second = pool->add_native_task(native_bump, &counter);
	EXPECT_EQ(first, 1);
	EXPECT_EQ(group, 2);
	EXPECT_EQ(second, 3);
	// The bodies write to counter and hits, which live on this stack frame, while the pool is
	// deleted only in TearDown. All the work must therefore be waited for before the test returns.
	EXPECT_EQ(pool->wait_for_task_completion(first), OK);
	pool->wait_for_group_task_completion(group);
	EXPECT_EQ(pool->wait_for_task_completion(second), OK);
	EXPECT_EQ(counter.runs, 2);
}

TEST_F(WorkerThreadPoolTest, EveryKindOfBodyRunsOnceOnThreadsOrOnTheAddingThread) {
	// With 0 threads the add call runs the body itself, so those results can be checked before any
	// wait. With 1 or 4 threads they are certain only after the waits.
	for (int threads : { 0, 1, 4 }) {
		SCOPED_TRACE(testing::Message() << threads << " threads");
		start(threads);
		callable_runs = 0;
		Counter native_counter;
		Counter template_counter;
		std::atomic<Thread::ID> ran_on{ Thread::UNASSIGNED_ID };
		struct Probe {
			std::atomic<Thread::ID> *ran_on;
			// The unused int is there because a template task calls its method with the user data
			// given to add_template_task, here 0.
			void record(int) { *ran_on = Thread::get_caller_id(); }
		} probe{ &ran_on };

		const TaskID native_id = pool->add_native_task(native_bump, &native_counter, true, "native");
		const TaskID callable_id = pool->add_task(static_function_callable(&count_callable_run), false, "callable");
		const TaskID template_id = pool->add_template_task(&template_counter, &Counter::bump, 5);
		const TaskID probe_id = pool->add_template_task(&probe, &Probe::record, 0);
		if (threads == 0) {
			// No threads: the work is done before the add returns, on the adding thread.
			EXPECT_EQ(native_counter.runs, 1);
			EXPECT_EQ(callable_runs, 1);
			EXPECT_EQ(template_counter.sum, 5);
			EXPECT_EQ(ran_on, Thread::get_caller_id());
			EXPECT_TRUE(pool->is_task_completed(native_id));
		}
		// Work done inside the add call still leaves a record behind: its id stays valid and the
		// wait returns OK, just as with threads.
		for (TaskID id : { native_id, callable_id, template_id, probe_id }) {
			EXPECT_EQ(pool->wait_for_task_completion(id), OK);
		}
		EXPECT_EQ(native_counter.runs, 1);
		EXPECT_EQ(callable_runs, 1);
		EXPECT_EQ(template_counter.runs, 1);
		EXPECT_EQ(template_counter.sum, 5);
		if (threads > 0) {
			// The test thread is not a pool thread, so its wait only blocks and does not take over
			// the task's body.
			EXPECT_NE(ran_on, Thread::get_caller_id());
		}
		memdelete(pool);
		pool = nullptr;
	}
}

TEST_F(WorkerThreadPoolTest, WaitReclaimsTheTaskSoLaterUsesOfItsIdAreInvalid) {
	start(2);
	Counter counter;
	const TaskID id = pool->add_native_task(native_bump, &counter);
	EXPECT_EQ(pool->wait_for_task_completion(id), OK);

	// Each of the next four calls raises exactly one error, in call order, so the indices below
	// match the calls. 9999 was never handed out, yet it is refused in the same way as an id
	// already reclaimed.
	ErrorCapture capture;
	EXPECT_EQ(pool->wait_for_task_completion(id), ERR_INVALID_PARAMETER);
	EXPECT_FALSE(pool->is_task_completed(id));
	pool->notify_yield_over(id);
	EXPECT_EQ(pool->wait_for_task_completion(9999), ERR_INVALID_PARAMETER);
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[0].message, "Invalid Task ID");
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: ERR_INVALID_PARAMETER");
	EXPECT_EQ(capture.errors[1].message, "Invalid Task ID");
	EXPECT_EQ(capture.errors[1].error, "Method/function failed. Returning: false");
	// notify_yield_over returns nothing, so only its message is checked. It ends in a full stop,
	// unlike the other three, and the comparison is exact.
	EXPECT_EQ(capture.errors[2].message, "Invalid Task ID.");
	EXPECT_EQ(capture.errors[3].message, "Invalid Task ID");
	EXPECT_EQ(counter.runs, 1);
}

TEST_F(WorkerThreadPoolTest, TaskCompletionIsVisibleBeforeTheWait) {
	start(2);
	Gate gate;
	struct Blocked {
		Gate *gate;
		void run(int) { gate->pass(); }
	} blocked{ &gate };
	const TaskID id = pool->add_template_task(&blocked, &Blocked::run, 0);
	// No race here: the body cannot get past the gate before open() below, so the task is surely
	// unfinished, whether or not it has started.
	EXPECT_FALSE(pool->is_task_completed(id));
	gate.open(1);
	EXPECT_TRUE(eventually([&]() { return pool->is_task_completed(id); }));
	// Asking whether a task is completed does not reclaim it, so the wait after a true answer
	// still finds the task and returns OK.
	EXPECT_EQ(pool->wait_for_task_completion(id), OK);
}

TEST_F(WorkerThreadPoolTest, SeveralOutsideThreadsMayWaitForOneTask) {
	start(2);
	Gate gate;
	struct Blocked {
		Gate *gate;
		void run(int) { gate->pass(); }
	} blocked{ &gate };
	const TaskID id = pool->add_template_task(&blocked, &Blocked::run, 0);
	std::atomic<int> results_ok{ 0 };
	// Counts the waiters whose wait found the id already gone. That is a permitted outcome, since
	// nothing forces all three threads into the wait before the task ends.
	std::atomic<int> results_late{ 0 };
	std::vector<std::thread> waiters;
	for (int i = 0; i < 3; i++) {
		waiters.emplace_back([&]() {
			const Error result = pool->wait_for_task_completion(id);
			if (result == OK) {
				results_ok++;
			} else if (result == ERR_INVALID_PARAMETER) {
				results_late++; // Came after the others had reclaimed the task.
			}
		});
	}
	// Gives the three threads time to enter their waits. It makes three OK results likely but is
	// not needed for the test to pass, as a late waiter is counted apart.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	gate.open(1);
	for (std::thread &t : waiters) {
		t.join();
	}
	// Every waiter that came in time got OK (normally all three); the task was reclaimed once,
	// by the last of them.
	EXPECT_GE(results_ok, 1);
	// Any other result, such as ERR_BUSY, is counted in neither total and would leave the sum
	// below 3.
	EXPECT_EQ(results_ok + results_late, 3);
	ErrorCapture capture;
	EXPECT_EQ(pool->wait_for_task_completion(id), ERR_INVALID_PARAMETER);
}

// ---- Waits inside tasks.

struct NestedWaits {
	WorkerThreadPool *pool;
	TaskID older = 0;
	// Each result starts as the opposite of what the test expects: OK here where ERR_BUSY is
	// wanted, ERR_BUG below where OK is wanted. A wait that never ran cannot pass for a right one.
	Error older_result = OK;
	Error own_result = ERR_BUG;
	// The two start values differ from each other and from -1, the index of a thread outside the
	// pool, so the comparisons in the test cannot hold by accident.
	int outer_thread = -2;
	int inner_thread = -3;
	TaskID inner_caller_task = 0;
	TaskID outer_caller_task = 0;

	void inner(int) {
		inner_thread = pool->get_caller_thread_index();
		inner_caller_task = pool->get_caller_task_id();
	}
	void outer(int) {
		outer_thread = pool->get_caller_thread_index();
		outer_caller_task = pool->get_caller_task_id();
		// Must come back at once. The test opens the older task's gate only after this task has
		// completed, so a wait that blocked here would never end.
		older_result = pool->wait_for_task_completion(older);
		// Added from inside the running task, so its id is higher than the caller's, which is what
		// makes the wait below permitted.
		const TaskID own = pool->add_template_task(this, &NestedWaits::inner, 0);
		own_result = pool->wait_for_task_completion(own);
	}
};

TEST_F(WorkerThreadPoolTest, APoolTaskMayWaitOnlyForNewerTasksAndRunsThemItself) {
	// Two threads: the older task holds one of them until the end, so the task the outer task
	// adds can only run on the outer task's own thread, while it waits.
	start(2);
	NestedWaits nested{ pool };
	Gate gate;
	struct Blocked {
		Gate *gate;
		// Holds -2 until the body starts; the test waits for a value of 0 or more to know that the
		// task occupies a thread.
		std::atomic<int> thread{ -2 };
		WorkerThreadPool *pool;
		void run(int) {
			thread = pool->get_caller_thread_index();
			gate->pass();
		}
	} blocked{ &gate, -2, pool };
	// The older task has a lower id than the outer one; waiting for it is ERR_BUSY.
	nested.older = pool->add_template_task(&blocked, &Blocked::run, 0, true);
	// The older task must already hold its thread before the outer one is added, as the thread
	// indices compared below rely on each having one of its own.
	ASSERT_TRUE(eventually([&]() { return blocked.thread >= 0; }));
	const TaskID outer = pool->add_template_task(&nested, &NestedWaits::outer, 0, true);
	EXPECT_EQ(pool->wait_for_task_completion(outer), OK);
	EXPECT_EQ(nested.older_result, ERR_BUSY);
	EXPECT_EQ(nested.own_result, OK);
	// With two threads the indices are 0 and 1, so 1 minus one of them is the other: if the gate
	// holds thread 0, the outer task must have run on thread 1.
	EXPECT_EQ(nested.outer_thread, 1 - blocked.thread);
	EXPECT_EQ(nested.inner_thread, nested.outer_thread);
	EXPECT_EQ(nested.outer_caller_task, outer);
	EXPECT_GT(nested.inner_caller_task, outer);
	// ERR_BUSY changed nothing: the older task is still there to wait for.
	gate.open(1);
	EXPECT_EQ(pool->wait_for_task_completion(nested.older), OK);
	EXPECT_EQ(pool->get_caller_task_id(), WorkerThreadPool::INVALID_TASK_ID);
	EXPECT_EQ(pool->get_caller_thread_index(), -1);
}

struct GroupWaitsForOlderTask {
	WorkerThreadPool *pool;
	TaskID older = 0;
	std::atomic<int> ok{ 0 };
	std::atomic<int> group_ids_seen{ 0 };
	GroupID group = 0;
	// Only element 0 waits, since the first successful wait reclaims the task and a later one
	// would fail. That is why ok ends at 1 while group_ids_seen counts all four elements.
	void element(uint32_t p_index, int) {
		if (p_index == 0 && pool->wait_for_task_completion(older) == OK) {
			ok++;
		}
		// Inside a group element the caller has a group id but no task id, the reverse of what a
		// single task sees.
		if (pool->get_caller_group_id() != WorkerThreadPool::INVALID_TASK_ID && pool->get_caller_task_id() == WorkerThreadPool::INVALID_TASK_ID) {
			group_ids_seen++;
		}
	}
};

TEST_F(WorkerThreadPoolTest, AGroupTaskMayWaitForAnyTask) {
	start(2);
	Counter counter;
	GroupWaitsForOlderTask waits{ pool };
	// Added first, so its id is lower than the group's. A single pool task would get ERR_BUSY for
	// such a wait; a group element gets OK.
	waits.older = pool->add_native_task(native_bump, &counter);
	const GroupID group = pool->add_template_group_task(&waits, &GroupWaitsForOlderTask::element, 0, 4, 2);
	pool->wait_for_group_task_completion(group);
	EXPECT_EQ(waits.ok, 1);
	EXPECT_EQ(waits.group_ids_seen, 4);
	EXPECT_EQ(counter.runs, 1);
}

// ---- Groups.

TEST_F(WorkerThreadPoolTest, GroupsRunEveryElementExactlyOnce) {
	// A task count of -1 leaves the split to the pool. The cases also cover more tasks than
	// elements (20 for 5), one task for 1000 elements, and 0 threads, where the adding thread does
	// the work.
	struct Case {
		int threads;
		int elements;
		int tasks;
	} cases[] = {
		{ 0, 10, -1 }, { 0, 5, 3 }, { 1, 1, -1 }, { 3, 10, 3 }, { 3, 5, 20 }, { 4, 1000, -1 }, { 4, 1000, 1 },
		// A task count of 0 would leave the elements with nobody to run them: they still run.
		{ 2, 7, 0 }, { 0, 7, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.elements << " elements, " << c.tasks << " tasks");
		start(c.threads);
		std::vector<std::atomic<int>> hits(size_t(c.elements));
		const GroupID group = pool->add_native_group_task(native_hit, &hits, c.elements, c.tasks, false, "group");
		ASSERT_GT(group, 0);
		pool->wait_for_group_task_completion(group);
		for (int i = 0; i < c.elements; i++) {
			// A failed assertion leaves the test at once. By then the group has been waited for,
			// so nothing writes to hits any more, and TearDown deletes the pool.
			ASSERT_EQ(hits[size_t(i)], 1) << "element " << i;
		}
		memdelete(pool);
		pool = nullptr;
	}
}

TEST_F(WorkerThreadPoolTest, GroupProgressIsVisibleUntilTheWait) {
	start(2);
	Gate gate;
	struct Blocked {
		Gate *gate;
		std::atomic<int> passed{ 0 };
		void element(uint32_t p_index, int) {
			// Element 2 holds one of the two threads, which leaves the other to finish elements 0
			// and 1. The processed count therefore stops at 2 until the gate opens.
			if (p_index == 2) {
				gate->pass();
			}
			passed++;
		}
	} blocked{ &gate };
	const GroupID group = pool->add_template_group_task(&blocked, &Blocked::element, 0, 3, 3);
	EXPECT_TRUE(eventually([&]() { return pool->get_group_processed_element_count(group) == 2; }));
	EXPECT_FALSE(pool->is_group_task_completed(group));
	gate.open(1);
	EXPECT_TRUE(eventually([&]() { return pool->is_group_task_completed(group); }));
	// Completion does not reclaim the group: the count can still be read, and now includes the
	// element that was held.
	EXPECT_EQ(pool->get_group_processed_element_count(group), 3u);
	pool->wait_for_group_task_completion(group);

	// The wait has reclaimed the group, so these three calls each raise one error, and the two
	// queries fall back to false and 0.
	ErrorCapture capture;
	EXPECT_FALSE(pool->is_group_task_completed(group));
	EXPECT_EQ(pool->get_group_processed_element_count(group), 0u);
	pool->wait_for_group_task_completion(group);
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].message, "Invalid Group ID");
	EXPECT_EQ(capture.errors[1].message, "Invalid Group ID");
	EXPECT_EQ(capture.errors[2].message, "Invalid Group ID.");
}

TEST_F(WorkerThreadPoolTest, GroupWithNoElementsIsCompletedAtOnceAndRunsNothing) {
	for (int threads : { 0, 2 }) {
		start(threads);
		// One slot although the group has no elements: should element 0 run after all, the hit
		// lands inside the vector and shows up in the check below.
		std::vector<std::atomic<int>> hits(1);
		Counter counter;
		const GroupID native_group = pool->add_native_group_task(native_hit, &hits, 0);
		const GroupID template_group = pool->add_template_group_task(&counter, &Counter::bump_element, 1, 0, 4);
		EXPECT_TRUE(pool->is_group_task_completed(native_group));
		EXPECT_TRUE(pool->is_group_task_completed(template_group));
		EXPECT_EQ(pool->get_group_processed_element_count(native_group), 0u);
		// An empty group still has an id and a record, so it is waited for like any other.
		pool->wait_for_group_task_completion(native_group);
		pool->wait_for_group_task_completion(template_group);
		EXPECT_EQ(hits[0], 0);
		EXPECT_EQ(counter.runs, 0);
		memdelete(pool);
		pool = nullptr;
	}
}

TEST_F(WorkerThreadPoolTest, NegativeElementCountIsRefusedWithoutUsingAnId) {
	start(2);
	std::vector<std::atomic<int>> hits(1);
	ErrorCapture capture;
	EXPECT_EQ(pool->add_native_group_task(native_hit, &hits, -3), WorkerThreadPool::INVALID_TASK_ID);
	Counter counter;
	EXPECT_EQ(pool->add_template_group_task(&counter, &Counter::bump_element, 1, -1), WorkerThreadPool::INVALID_TASK_ID);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_elements < 0\" is true. Returning: INVALID_TASK_ID");
	const TaskID next = pool->add_native_task(native_bump, &counter);
	// The first id is still free, which shows that neither refused call drew one from the counter.
	EXPECT_EQ(next, 1);
	EXPECT_EQ(pool->wait_for_task_completion(next), OK);
}

TEST_F(WorkerThreadPoolTest, GroupBodiesReceiveTheirElementIndex) {
	start(3);
	std::vector<std::atomic<int>> hits(50);
	element_hits = &hits;
	const GroupID callable_group = pool->add_group_task(static_function_callable(&hit_element), 50);
	pool->wait_for_group_task_completion(callable_group);
	element_hits = nullptr;
	Counter counter;
	const GroupID template_group = pool->add_template_group_task(&counter, &Counter::bump_element, 2, 50, 4);
	pool->wait_for_group_task_completion(template_group);
	for (const std::atomic<int> &hit : hits) {
		EXPECT_EQ(hit, 1);
	}
	EXPECT_EQ(counter.runs, 50);
	// The indices 0 to 49 add up to 1225 and each is multiplied by 2, so the sum is 2450. Together
	// with the 50 runs this catches a wrong index that a plain count would miss.
	EXPECT_EQ(counter.sum, 2 * (49 * 50 / 2));
}

struct GroupInsideTask {
	WorkerThreadPool *pool;
	// The size is given at construction because a vector of atomics cannot be resized later: its
	// elements can be neither copied nor moved.
	std::vector<std::atomic<int>> hits = std::vector<std::atomic<int>>(64);
	void run(int) {
		// Low priority on purpose, so the group's own tasks fall under the budget while the
		// high-priority callers occupy the threads.
		const GroupID group = pool->add_native_group_task(native_hit, &hits, 64, -1, false);
		pool->wait_for_group_task_completion(group);
	}
};

TEST_F(WorkerThreadPoolTest, APoolTaskWaitingForAGroupNeverDeadlocks) {
	// Every thread runs a task that waits for a group whose tasks are queued behind it, and the
	// low-priority budget holds the group's tasks back: the waiters run the elements themselves.
	start(2, 0.3f);
	// Held through pointers so that each body keeps its address while the vector grows; the pool
	// stores that address when the task is added.
	std::vector<std::unique_ptr<GroupInsideTask>> bodies;
	std::vector<TaskID> ids;
	for (int i = 0; i < 4; i++) {
		bodies.push_back(std::make_unique<GroupInsideTask>());
		bodies.back()->pool = pool;
		ids.push_back(pool->add_template_task(bodies.back().get(), &GroupInsideTask::run, 0, true));
	}
	for (TaskID id : ids) {
		EXPECT_EQ(pool->wait_for_task_completion(id), OK);
	}
	for (const std::unique_ptr<GroupInsideTask> &body : bodies) {
		for (const std::atomic<int> &hit : body->hits) {
			ASSERT_EQ(hit, 1);
		}
	}
}

TEST_F(WorkerThreadPoolTest, ASecondWaiterForOneGroupIsRefusedInsteadOfHanging) {
	start(2);
	Gate gate;
	struct Blocked {
		Gate *gate;
		void element(uint32_t, int) { gate->pass(); }
	} blocked{ &gate };
	const GroupID group = pool->add_template_group_task(&blocked, &Blocked::element, 0, 1, 1);
	std::thread first([&]() { pool->wait_for_group_task_completion(group); });
	// Gives the first thread time to become the group's waiter. The order is likely rather than
	// certain, which is why the checks below allow for the other case without hanging.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	// Should the second call come first after all, the gate still opens and nothing hangs; the
	// expectation below then fails.
	std::atomic<bool> second_returned{ false };
	// Opens the gate as soon as the second wait has returned, or after about two seconds if it has
	// not. This is the only place where the gate is opened, so both waits depend on this thread.
	std::thread watchdog([&]() {
		for (int i = 0; i < 2000 && !second_returned; i++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		gate.open(1);
	});
	std::vector<CapturedError> errors;
	{
		ErrorCapture capture;
		pool->wait_for_group_task_completion(group);
		second_returned = true;
		// Copied out so that the check can come after the joins. A failing ASSERT returns from the
		// test, and destroying a std::thread that has not been joined ends the process.
		errors = capture.errors;
	}
	watchdog.join();
	first.join();
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0].message, "Invalid Group ID.");
}

// ---- Yields.

struct Yielder {
	WorkerThreadPool *pool = nullptr;
	Gate started;
	std::atomic<int> yields_done{ 0 };
	std::atomic<bool> stop{ false };
	void run(int) {
		started.pass();
		while (!stop) {
			pool->yield();
			yields_done++;
		}
	}
};

TEST_F(WorkerThreadPoolTest, NotifyBeforeTheFirstYieldEndsItAtOnceAndIsThenForgotten) {
	start(2);
	Yielder yielder;
	yielder.pool = pool;
	const TaskID id = pool->add_template_task(&yielder, &Yielder::run, 0, true);
	// The task is still held at its gate, so this notification surely comes before its first yield
	// and has to be remembered until then.
	pool->notify_yield_over(id);
	yielder.started.open(1);
	EXPECT_TRUE(eventually([&]() { return yielder.yields_done == 1; }));
	// The notification was used up: the second yield sleeps until the next one.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(yielder.yields_done, 1);
	// Set before the notification: the woken task reads stop next, and if it were still false the
	// task would go back to sleep and the wait below would hang.
	yielder.stop = true;
	pool->notify_yield_over(id);
	EXPECT_EQ(pool->wait_for_task_completion(id), OK);
	// One yield ended by the early notification and one by the last; the loop then saw stop and
	// left.
	EXPECT_EQ(yielder.yields_done, 2);
}

TEST_F(WorkerThreadPoolTest, AYieldingTaskRunsQueuedWorkOnItsThread) {
	// With one thread, held by the yielding task, the five tasks below can only run from inside
	// its yield().
	start(1);
	Yielder yielder;
	yielder.pool = pool;
	yielder.started.open(1);
	const TaskID yielding = pool->add_template_task(&yielder, &Yielder::run, 0, true);
	struct Where {
		std::atomic<int> thread{ -2 };
		WorkerThreadPool *pool;
		void run(int) { thread = pool->get_caller_thread_index(); }
	};
	std::vector<std::unique_ptr<Where>> work;
	std::vector<TaskID> ids;
	for (int i = 0; i < 5; i++) {
		work.push_back(std::make_unique<Where>());
		work.back()->pool = pool;
		ids.push_back(pool->add_template_task(work.back().get(), &Where::run, 0, true));
	}
	for (TaskID id : ids) {
		EXPECT_EQ(pool->wait_for_task_completion(id), OK);
	}
	for (const std::unique_ptr<Where> &w : work) {
		EXPECT_EQ(w->thread, 0);
	}
	yielder.stop = true;
	pool->notify_yield_over(yielding);
	EXPECT_EQ(pool->wait_for_task_completion(yielding), OK);
}

TEST_F(WorkerThreadPoolTest, YieldOutsideThePoolAndLateNotificationsAreHarmless) {
	start(2);
	Counter counter;
	const TaskID id = pool->add_native_task(native_bump, &counter);
	// Polls instead of waiting, because a wait would reclaim the task and the notification below
	// would then be an error.
	EXPECT_TRUE(eventually([&]() { return pool->is_task_completed(id); }));
	ErrorCapture capture;
	pool->notify_yield_over(id); // Completed, not yet reclaimed: nothing happens.
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(pool->wait_for_task_completion(id), OK);

	// Called from the test's own thread, whose index in the pool is -1, so the call is refused
	// instead of putting the test to sleep.
	pool->yield();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"th_index == -1\" is true.");
	EXPECT_EQ(capture.errors[0].message, "This function can only be called from a worker thread.");
}

// Pump task bodies are callables without arguments: each call takes the next yielder.
Yielder *pump_slots[7] = {};
// Set back to 0 for each pool. There are seven slots, so no more than seven pump tasks may run
// between two resets.
std::atomic<int> next_pump{ 0 };
// The atomic increment gives each pump task a slot of its own even when several start together.
// The slot must be filled before the task is added, since the task may start at once.
void run_next_pump() {
	pump_slots[next_pump++]->run(0);
}

TEST_F(WorkerThreadPoolTest, PumpTasksBeyondTheThreadCountGetThreadsOfTheirOwn) {
	// Each pump task keeps its thread; the pool grows so one thread is always left over, also
	// past the five records the pool reserves at start.
	for (int threads : { 0, 2 }) {
		SCOPED_TRACE(testing::Message() << threads << " threads");
		start(threads);
		next_pump = 0;
		std::vector<std::unique_ptr<Yielder>> pumps;
		std::vector<TaskID> ids;
		for (int i = 0; i < 7; i++) {
			pumps.push_back(std::make_unique<Yielder>());
			pumps.back()->pool = pool;
			pumps.back()->started.open(1);
			pump_slots[i] = pumps.back().get();
			ids.push_back(pool->add_task(static_function_callable(&run_next_pump), true, "pump", true));
		}
		// Seven pump tasks each keep a thread and one more stays free for other work, which makes
		// 8 whether the pool began with 0 or 2 threads.
		EXPECT_EQ(pool->get_thread_count(), 8);
		// Other work still gets done while every pump task yields.
		Counter counter;
		std::vector<std::atomic<int>> hits(100);
		const GroupID group = pool->add_native_group_task(native_hit, &hits, 100);
		const TaskID task = pool->add_native_task(native_bump, &counter);
		pool->wait_for_group_task_completion(group);
		EXPECT_EQ(pool->wait_for_task_completion(task), OK);
		// Which yielder a pump task runs depends on the order the tasks started: stop them all.
		for (size_t i = 0; i < pumps.size(); i++) {
			pumps[i]->stop = true;
		}
		for (TaskID id : ids) {
			// Every stop flag is already set at this point, so whichever yielder this task runs,
			// it ends after one notification and the wait returns.
			pool->notify_yield_over(id);
			EXPECT_EQ(pool->wait_for_task_completion(id), OK);
		}
		memdelete(pool);
		pool = nullptr;
	}
}

// ---- Low-priority budget.

struct LowPriorityProbe {
	Gate *gate;
	std::atomic<int> running{ 0 };
	std::atomic<int> max_running{ 0 };
	std::atomic<int> finished{ 0 };
	void run(int) {
		// The value after the increment includes this task, so it is the number of tasks inside
		// the body at this moment.
		const int now = ++running;
		int seen = max_running;
		// Raises the maximum without losing a higher value from another thread. A failed exchange
		// reloads seen: with now at 2, it retries while the maximum is 1 and stops once another
		// thread has stored 2 or more.
		while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
		}
		gate->pass();
		// Goes down before the body returns. The pool may start the next low-priority task as soon
		// as this one ends, and a later decrement could show 3 running under a budget of 2.
		running--;
		finished++;
	}
};

TEST_F(WorkerThreadPoolTest, LowPriorityTasksStayWithinTheBudgetWhileHighPriorityOnesRun) {
	start(8, 0.3f); // Budget 2.
	Gate gate;
	LowPriorityProbe probe{ &gate };
	std::vector<TaskID> low;
	for (int i = 0; i < 5; i++) {
		low.push_back(pool->add_template_task(&probe, &LowPriorityProbe::run, 0, false));
	}
	// Two of the five tasks enter the body and stop at the gate; the other three wait in the pool
	// for a place.
	ASSERT_TRUE(eventually([&]() { return probe.running == 2; }));
	// High-priority work is never held back.
	Counter counter;
	std::vector<TaskID> high;
	for (int i = 0; i < 4; i++) {
		high.push_back(pool->add_native_task(native_bump, &counter, true));
	}
	for (TaskID id : high) {
		EXPECT_EQ(pool->wait_for_task_completion(id), OK);
	}
	// The two low-priority tasks are still at the gate, so the four high-priority ones were
	// finished by the remaining threads.
	EXPECT_EQ(probe.running, 2);
	EXPECT_EQ(probe.finished, 0);
	// One post for each task, including the three that have not started yet: they find their post
	// waiting when they arrive.
	gate.open(5);
	for (TaskID id : low) {
		EXPECT_EQ(pool->wait_for_task_completion(id), OK);
	}
	EXPECT_EQ(probe.max_running, 2);
	EXPECT_EQ(probe.finished, 5);
}

struct LendingTask {
	WorkerThreadPool *pool;
	Gate *start_gate;
	Gate *inner_gate;
	void inner(int) { inner_gate->pass(); }
	void outer(int) {
		start_gate->pass();
		// High priority, so the budget does not hold it back although its low-priority caller has
		// the only place.
		const TaskID id = pool->add_template_task(this, &LendingTask::inner, 0, true);
		pool->wait_for_task_completion(id);
	}
};

TEST_F(WorkerThreadPoolTest, ABlockedLowPriorityTaskLendsItsPlace) {
	start(3, 0.3f); // Budget 1.
	Gate start_gate;
	Gate inner_gate;
	LendingTask lending{ pool, &start_gate, &inner_gate };
	const TaskID outer = pool->add_template_task(&lending, &LendingTask::outer, 0, false);
	Counter counter;
	// Held back by the budget until the outer task blocks in its wait, then promoted.
	const TaskID held = pool->add_native_task(native_bump, &counter, false);
	std::this_thread::sleep_for(std::chrono::milliseconds(10));
	// The outer task is still at its start gate. It occupies the one low-priority place without
	// being in a pool wait, so it cannot lend it yet.
	EXPECT_EQ(counter.runs, 0);
	start_gate.open(1);
	// The inner task is still held at its own gate, so the outer one cannot have finished; the
	// held task must have run in the place it lent.
	EXPECT_TRUE(eventually([&]() { return counter.runs == 1; }));
	inner_gate.open(1);
	EXPECT_EQ(pool->wait_for_task_completion(outer), OK);
	EXPECT_EQ(pool->wait_for_task_completion(held), OK);
}

// A low-priority task waits for a high-priority one, which waits for a low-priority one: the
// outer task holds the only low-priority place while it is blocked below the middle one, on the
// same thread or not.
struct PriorityChain {
	WorkerThreadPool *pool;
	std::atomic<int> inner_runs{ 0 };
	std::atomic<int> waits_ok{ 0 };
	void outer(int) {
		const TaskID id = pool->add_template_task(this, &PriorityChain::middle, 0, true);
		if (pool->wait_for_task_completion(id) == OK) {
			waits_ok++;
		}
	}
	void middle(int) {
		const TaskID id = pool->add_template_task(this, &PriorityChain::inner, 0, false);
		if (pool->wait_for_task_completion(id) == OK) {
			waits_ok++;
		}
	}
	void inner(int) { inner_runs++; }
};

TEST_F(WorkerThreadPoolTest, ALowPriorityTaskBlockedBelowAnotherStillLendsItsPlace) {
	// With one thread the three bodies are nested on a single stack, outer under middle under
	// inner; with more threads they may be spread out. The chain must finish either way.
	for (int threads : { 1, 2, 3 }) {
		SCOPED_TRACE(threads);
		start(threads, 0.3f); // Budget 1.
		PriorityChain chain;
		chain.pool = pool;
		{
			DeadlockWatchdog watchdog(std::chrono::seconds(20), "a chain of low-, high- and low-priority waits");
			const TaskID outer = pool->add_template_task(&chain, &PriorityChain::outer, 0, false);
			EXPECT_EQ(pool->wait_for_task_completion(outer), OK);
		}
		EXPECT_EQ(chain.inner_runs, 1);
		// One successful wait in outer and one in middle; inner waits for nothing.
		EXPECT_EQ(chain.waits_ok, 2);
		memdelete(pool);
		pool = nullptr;
	}
}

TEST_F(WorkerThreadPoolTest, OneThreadWithAHighRatioStillRunsLowPriorityWork) {
	start(1, 1.0f);
	Counter counter;
	std::vector<TaskID> ids;
	for (int i = 0; i < 3; i++) {
		ids.push_back(pool->add_native_task(native_bump, &counter, false));
	}
	for (TaskID id : ids) {
		EXPECT_EQ(pool->wait_for_task_completion(id), OK);
	}
	EXPECT_EQ(counter.runs, 3);
}

// Collects printed error texts while it lives, and can open a gate on the first of them. The print
// handler list is given the address of record, so the object must stay where it is until its
// destructor has removed it.
struct ErrorPrintCapture {
	PrintHandlerRecord record;
	bool was_ready = false;
	std::vector<std::string> errors;
	Gate *gate = nullptr;
	static void handler(void *p_user, const String &p_text, bool p_error, bool) {
		ErrorPrintCapture *self = static_cast<ErrorPrintCapture *>(p_user);
		if (p_error) {
			self->errors.push_back(p_text.utf8().get_data());
			// Opens the gate once at most: one task is waiting there, and further errors must not
			// add posts.
			if (self->gate && !self->gate->is_open()) {
				self->gate->open(1);
			}
		}
	}
	ErrorPrintCapture() {
		record.callback = handler;
		record.userdata = this;
		// Keeps the earlier state so the destructor can put it back, leaving later tests as they
		// were.
		was_ready = printing_ready.exchange(true);
		add_print_handler(&record);
	}
	~ErrorPrintCapture() {
		remove_print_handler(&record);
		printing_ready = was_ready;
	}
};

TEST_F(WorkerThreadPoolTest, FinishReportsHeldBackTasksAndNeverRunsThem) {
	start(2, 0.3f); // Budget 1.
	Gate gate;
	LowPriorityProbe probe{ &gate };
	pool->add_template_task(&probe, &LowPriorityProbe::run, 0, false, "running");
	// The first task must hold the only low-priority place before the second is added, so that the
	// second is certain to be held back.
	ASSERT_TRUE(eventually([&]() { return probe.running == 1; }));
	Counter counter;
	pool->add_native_task(native_bump, &counter, false, "held back");
	{
		// The running task is let go only once the report has been printed, so the held-back
		// task is still held back when the pool stops.
		ErrorPrintCapture capture;
		capture.gate = &gate;
		// Deletion does not return before the running task has ended, and that task stands at the
		// gate. Only the handler opens it, when the report is printed.
		memdelete(pool);
		pool = nullptr;
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0], "Task waiting was never re-claimed: held back");
	}
	EXPECT_EQ(counter.runs, 0);
	// The task that was already running was allowed to finish, while the held-back one never
	// started.
	EXPECT_EQ(probe.finished, 1);
}

// ---- Shut-down.

struct LanguageProbe : public StubScriptLanguage {
	ZCLASS(LanguageProbe, StubScriptLanguage);

public:
	std::atomic<int> exits{ 0 };
	String get_name() const override { return "Probe"; }
	// Called on the pool's own threads, possibly at the same time, hence the atomic count.
	void thread_exit() override { exits++; }
};

TEST_F(WorkerThreadPoolTest, ReleasingLanguagesDrainsTheQueuesAndLeavesOnEveryThread) {
	LanguageProbe *language = memnew(LanguageProbe);
	ASSERT_EQ(ScriptServer::register_language(language), OK);
	ScriptServer::init_languages(); // Threads enter only initialised languages.
	start(3);
	std::vector<std::atomic<int>> hits(200);
	const GroupID group = pool->add_native_group_task(native_hit, &hits, 200, 8);
	// The hits are checked right after this call, with no group wait in between, so the call must
	// not return before the queued work is done.
	pool->release_script_languages();
	// Drained: every element ran before the threads left the languages.
	for (const std::atomic<int> &hit : hits) {
		EXPECT_EQ(hit, 1);
	}
	// One exit for each of the three pool threads, however many of the eight group tasks each of
	// them ran.
	EXPECT_EQ(language->exits, 3);
	pool->release_script_languages(); // Once is all it does; a second call returns.
	EXPECT_EQ(language->exits, 3);
	// Releasing the languages does not reclaim the group: its id is still valid and is waited for
	// as usual.
	pool->wait_for_group_task_completion(group);
	// The pool and its threads go first, then the language is finished and unregistered, and its
	// object is freed last, so nothing still refers to it.
	memdelete(pool);
	pool = nullptr;
	ScriptServer::finish_languages();
	ScriptServer::unregister_language(language);
	memdelete(language);
}

TEST_F(WorkerThreadPoolTest, UnwaitedWorkIsFreedAtShutDown) {
	start(2);
	Counter counter;
	pool->add_native_task(native_bump, &counter);
	std::vector<std::atomic<int>> hits(10);
	pool->add_native_group_task(native_hit, &hits, 10);
	pool->add_template_task(&counter, &Counter::bump, 1);
	// Destruction frees the records nobody reclaimed; leak reports would fail the run. The pool
	// goes before the counters it may still be writing to.
	memdelete(pool);
	pool = nullptr;
}

// ---- Unlock-allowance zones.

TEST(WorkerThreadPoolZones, SlotsAreSharedPerLockAndLimitedToTwo) {
	BinaryMutex a;
	BinaryMutex b;
	Mutex c;
	ErrorCapture capture;
	EXPECT_EQ(WorkerThreadPool::thread_enter_unlock_allowance_zone(a), 0u);
	// Entering with the same lock again returns its slot and counts one more entry, so slot 0 now
	// needs two exits before it is free.
	EXPECT_EQ(WorkerThreadPool::thread_enter_unlock_allowance_zone(a), 0u);
	EXPECT_EQ(WorkerThreadPool::thread_enter_unlock_allowance_zone(b), 1u);
	// Both slots are taken, so a third lock gets UINT32_MAX and one error. Callers may pass that
	// value on to the exit call without checking it.
	EXPECT_EQ(WorkerThreadPool::thread_enter_unlock_allowance_zone(c), UINT32_MAX);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "No more unlockable lock slots available. Engine bug.");
	WorkerThreadPool::_thread_exit_unlock_allowance_zone(UINT32_MAX); // Ignored.
	WorkerThreadPool::_thread_exit_unlock_allowance_zone(0);
	WorkerThreadPool::_thread_exit_unlock_allowance_zone(0); // Slot 0 is free again.
	// A lock already in slot 1 stays there rather than taking the free slot 0 as well, where it
	// would be released twice.
	EXPECT_EQ(WorkerThreadPool::thread_enter_unlock_allowance_zone(b), 1u);
	EXPECT_EQ(WorkerThreadPool::thread_enter_unlock_allowance_zone(c), 0u);
	WorkerThreadPool::_thread_exit_unlock_allowance_zone(0);
	// Slot 1 was entered twice with b, so it takes two exits; slot 0 was entered once with c and
	// needed one.
	WorkerThreadPool::_thread_exit_unlock_allowance_zone(1);
	WorkerThreadPool::_thread_exit_unlock_allowance_zone(1);
	// Still only the error from the third lock: the exits, including the one with UINT32_MAX,
	// raised none.
	EXPECT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(WorkerThreadPool::thread_enter_unlock_allowance_zone(a), 0u);
	WorkerThreadPool::_thread_exit_unlock_allowance_zone(0);
}

// The outer task holds the mutex while it waits for inner work that takes the same mutex. Without
// the zone neither could go on: the inner work would wait for the lock and the outer task for the
// inner work.
struct LockedWork {
	WorkerThreadPool *pool;
	BinaryMutex mutex;
	std::atomic<int> inner_runs{ 0 };
	bool use_group = false;
	void inner(int) {
		MutexLock lock(mutex);
		inner_runs++;
	}
	void inner_element(uint32_t, int) {
		MutexLock lock(mutex);
		inner_runs++;
	}
	void outer(int) {
		MutexLock lock(mutex);
		// Entered after the lock is taken and left before it is released at the end of the scope,
		// so the zone lies wholly inside the time the mutex is held.
		const uint32_t zone = WorkerThreadPool::thread_enter_unlock_allowance_zone(mutex);
		if (use_group) {
			const GroupID group = pool->add_template_group_task(this, &LockedWork::inner_element, 0, 6, 3, true);
			pool->wait_for_group_task_completion(group);
		} else {
			const TaskID id = pool->add_template_task(this, &LockedWork::inner, 0, true);
			pool->wait_for_task_completion(id);
		}
		WorkerThreadPool::_thread_exit_unlock_allowance_zone(zone);
	}
};

TEST_F(WorkerThreadPoolTest, WorkWaitedForInsideAZoneMayTakeTheZoneLock) {
	for (bool use_group : { false, true }) {
		// With one thread the inner work runs on the stack of the waiting task, so the mutex must
		// be given up even towards the same thread; with three, another thread may take it.
		for (int threads : { 1, 3 }) {
			SCOPED_TRACE(testing::Message() << (use_group ? "group, " : "task, ") << threads << " threads");
			start(threads);
			LockedWork work;
			work.pool = pool;
			work.use_group = use_group;
			const TaskID outer = pool->add_template_task(&work, &LockedWork::outer, 0, true);
			EXPECT_EQ(pool->wait_for_task_completion(outer), OK);
			EXPECT_EQ(work.inner_runs, use_group ? 6 : 1);
			memdelete(pool);
			pool = nullptr;
		}
	}
}

// ---- Script interface.

TEST_F(WorkerThreadPoolTest, ScriptInterfaceIsRegisteredWithItsDefaults) {
	free_class_db_at_exit();
	ClassDB::register_class<WorkerThreadPool>();
	const char *methods[] = { "add_task", "is_task_completed", "wait_for_task_completion", "get_caller_task_id", "add_group_task", "is_group_task_completed", "get_group_processed_element_count", "wait_for_group_task_completion", "get_caller_group_id" };
	for (const char *name : methods) {
		EXPECT_TRUE(ClassDB::has_method("WorkerThreadPool", name, true)) << name;
	}
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("WorkerThreadPool", "add_task", &info, true));
	ASSERT_EQ(info.arguments.size(), 3);
	// Defaults belong to the last arguments: with 3 arguments and 2 defaults the action is
	// required, then come the priority (false) and the description (empty).
	ASSERT_EQ(info.default_arguments.size(), 2);
	EXPECT_EQ(info.default_arguments[0].get_type(), Variant::BOOL);
	EXPECT_FALSE(bool(info.default_arguments[0]));
	EXPECT_EQ(info.default_arguments[1].get_type(), Variant::STRING);
	EXPECT_TRUE(String(info.default_arguments[1]).is_empty());
	ASSERT_TRUE(ClassDB::get_method_info("WorkerThreadPool", "add_group_task", &info, true));
	ASSERT_EQ(info.arguments.size(), 5);
	// Five arguments with three defaults: the action and the element count are required, and the
	// task count, priority and description may be left out.
	ASSERT_EQ(info.default_arguments.size(), 3);
	EXPECT_EQ(int(info.default_arguments[0]), -1);
	EXPECT_FALSE(bool(info.default_arguments[1]));
	EXPECT_TRUE(String(info.default_arguments[2]).is_empty());
	MethodBind *bind = ClassDB::get_method("WorkerThreadPool", "get_caller_group_id");
	ASSERT_NE(bind, nullptr);
	EXPECT_TRUE(bind->is_const());

	// Calls through the bound methods: the script's group callable gets the element index.
	start(3);
	callable_runs = 0;
	const Variant action = static_function_callable(&count_callable_run);
	// The arguments are passed as pointers to Variants, so each Variant is a named local that
	// outlives the call.
	const Variant *task_args[1] = { &action };
	Callable::CallError error;
	const Variant task_id = pool->callp("add_task", task_args, 1, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	const Variant *wait_args[1] = { &task_id };
	EXPECT_EQ(int(pool->callp("wait_for_task_completion", wait_args, 1, error)), int(OK));
	EXPECT_EQ(callable_runs, 1);

	std::vector<std::atomic<int>> hits(12);
	element_hits = &hits;
	const Variant group_action = static_function_callable(&hit_element);
	const Variant elements = 12;
	const Variant *group_args[2] = { &group_action, &elements };
	// Only the two required arguments are passed; the bound defaults fill in the other three.
	const Variant group_id = pool->callp("add_group_task", group_args, 2, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	const Variant *group_wait_args[1] = { &group_id };
	pool->callp("wait_for_group_task_completion", group_wait_args, 1, error);
	element_hits = nullptr;
	for (const std::atomic<int> &hit : hits) {
		EXPECT_EQ(hit, 1);
	}
}

// ---- Stress.

struct StressWork {
	WorkerThreadPool *pool;
	std::atomic<int64_t> units{ 0 };
	void unit(int) { units++; }
	void element(uint32_t, int) { units++; }
	// Adds a task and waits for it from inside the pool.
	void nested(int) {
		const TaskID id = pool->add_template_task(this, &StressWork::unit, 0);
		if (pool->wait_for_task_completion(id) == OK) {
			units++;
		}
	}
	// Adds a high-priority nested task and waits for it: with a low-priority caller, a task of
	// each priority sits on the waiting thread's stack.
	void chained(int) {
		const TaskID id = pool->add_template_task(this, &StressWork::nested, 0, true);
		if (pool->wait_for_task_completion(id) == OK) {
			units++;
		}
	}
	// Tells itself its yield is over, then yields: runs other queued work, then returns.
	void yielding(int) {
		// Nothing else notifies this task, so without this call the yield below would not end. The
		// notification is remembered because it comes before the yield.
		pool->notify_yield_over(pool->get_caller_task_id());
		pool->yield();
		units++;
	}
};

// One round: several outside threads add every kind of work in batches and wait for each batch.
// Returns the number of units the round should have counted.
int64_t run_stress_round(WorkerThreadPool *p_pool, StressWork &r_work, std::atomic<int> &r_failures) {
	constexpr int SUBMITTERS = 4;
	constexpr int ITEMS_PER_SUBMITTER = 5000;
	constexpr int BATCH = 500;
	constexpr int GROUP_ELEMENTS = 16;
	std::atomic<int64_t> expected{ 0 };
	std::vector<std::thread> submitters;
	for (int s = 0; s < SUBMITTERS; s++) {
		// s is captured by value because the loop changes it while the threads run. The other
		// captures are references, which stay valid because the threads are joined before the
		// function returns.
		submitters.emplace_back([&, s]() {
			std::vector<TaskID> batch_tasks;
			std::vector<GroupID> batch_groups;
			int64_t local_expected = 0;
			auto wait_for_batch = [&]() {
				for (TaskID id : batch_tasks) {
					if (p_pool->wait_for_task_completion(id) != OK) {
						r_failures++;
					}
				}
				for (GroupID id : batch_groups) {
					// This wait returns no result, so a group that lost elements shows up only as
					// missing units in the final comparison.
					p_pool->wait_for_group_task_completion(id);
				}
				batch_tasks.clear();
				batch_groups.clear();
			};
			for (int i = 0; i < ITEMS_PER_SUBMITTER; i++) {
				// Two of every three items are high priority. As 3 and 50 share no factor, each
				// kind of work below turns up with both priorities.
				const bool high = (i % 3) != 0;
				// Adding s shifts the pattern per thread: item 0 is a group for thread 0 and a
				// nested task for thread 1. Over 5000 items each special case comes 100 times, so
				// a thread expects 100 * (16 + 2 + 1 + 3) + 4600 = 6800 units and a round 27200.
				switch ((i + s) % 50) {
					case 0:
						batch_groups.push_back(p_pool->add_template_group_task(&r_work, &StressWork::element, 0, GROUP_ELEMENTS, -1, high));
						local_expected += GROUP_ELEMENTS;
						break;
					case 1:
						batch_tasks.push_back(p_pool->add_template_task(&r_work, &StressWork::nested, 0, high));
						local_expected += 2;
						break;
					case 2:
						batch_tasks.push_back(p_pool->add_template_task(&r_work, &StressWork::yielding, 0, high));
						local_expected += 1;
						break;
					case 3:
						batch_tasks.push_back(p_pool->add_template_task(&r_work, &StressWork::chained, 0, high));
						local_expected += 3;
						break;
					default:
						batch_tasks.push_back(p_pool->add_template_task(&r_work, &StressWork::unit, 0, high));
						local_expected += 1;
						break;
				}
				// Every item adds one id, so a batch is full after 500 items. Waiting here bounds
				// the number of records that are alive at once.
				if (batch_tasks.size() + batch_groups.size() >= BATCH) {
					wait_for_batch();
				}
			}
			// Waits for any items left after the last full batch; with 5000 items in batches of
			// 500 the lists are already empty.
			wait_for_batch();
			expected += local_expected;
		});
	}
	for (std::thread &t : submitters) {
		t.join();
	}
	// Read after the joins, when every thread has added its share and waited for all its work.
	return expected;
}

TEST_F(WorkerThreadPoolTest, ManyThreadsAddAndWaitForMuchWork) {
	// Rounds are repeated for a fixed time rather than a fixed count: a rare interleaving gets
	// many chances on a fast machine, and a slow (sanitizer) build still ends in time. The
	// watchdog turns a hang into a failure.
	start(4);
	StressWork work;
	work.pool = pool;
	std::atomic<int> failures{ 0 };
	int64_t expected = 0;
	int rounds = 0;
	const auto began = std::chrono::steady_clock::now();
	{
		DeadlockWatchdog watchdog(std::chrono::seconds(120), "the stress rounds");
		// The time is checked only after a round, so at least one runs however slow the build, and
		// a round in progress is always completed.
		do {
			expected += run_stress_round(pool, work, failures);
			rounds++;
		} while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(1500));
	}
	EXPECT_GE(rounds, 1);
	EXPECT_EQ(failures, 0);
	// Each round waited for everything it had added, so the count is final here. A lost task would
	// make it too small, a repeated one too large.
	EXPECT_EQ(work.units, expected);
}

} // namespace
