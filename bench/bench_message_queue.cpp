// Deferred calls per second through the message queue: batches of calls (with none and with two
// arguments), property sets and notifications pushed and then flushed, against calling the same
// Callable at once. Also the calling thread's own queue, which is used without the lock.
// Results: bench_message_queue.results.md.

#include "bench/bench_support.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/object.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"

#include <benchmark/benchmark.h>

namespace {

// Times the ways a message can reach one shared target object: most benchmarks queue BATCH
// messages and flush them, so the figure covers both push and delivery, while
// BM_ImmediateCallableCall uses no queue and BM_PushOnlyNoArgs leaves delivery out. The target,
// the main queue and the names live in the single Setup, whose start must run before the
// benchmarks and finish after them. Methods and the property are reached through the names bound
// in _bind_methods, and their bodies do little but change total, so the dispatch is what gets
// measured.
class QueueBenchTarget : public Object {
	ZCLASS(QueueBenchTarget, Object);

public:
	int64_t total = 0;

	// Kept out of line so that a real call remains to be measured.
	__attribute__((noinline)) void touch() { total++; }
	__attribute__((noinline)) void add(int64_t p_a, int64_t p_b) { total += p_a + p_b; }
	void set_total(int64_t p_total) { total = p_total; }
	int64_t get_total() const { return total; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("touch", &QueueBenchTarget::touch);
		ClassDB::bind_method("add", &QueueBenchTarget::add);
		ClassDB::bind_method("set_total", &QueueBenchTarget::set_total);
		ClassDB::bind_method("get_total", &QueueBenchTarget::get_total);
		// Ties the property to its accessors by their bound names, so a queued set of "total" ends
		// in set_total.
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "total"), "set_total", "get_total");
	}
	void _notification(int p_what) {
		// The same number BM_DeferredNotification pushes; other notifications leave total alone.
		if (p_what == 5000) {
			total++;
		}
	}
};

// Messages per benchmark iteration: pushed, then flushed once.
constexpr int BATCH = 1000;

// The pointers are null and the names empty until start runs, because the instance is constructed
// before the object runtime is up.
struct Setup {
	QueueBenchTarget *target = nullptr;
	MessageQueue *main_queue = nullptr;
	StringName touch_name;
	StringName add_name;
	StringName total_name;

	void start() {
		start_object_runtime();
		Variant::register_builtin_tables();
		ClassDB::register_class<Object>();
		// Registered after its parent class Object and before the target is created.
		ClassDB::register_class<QueueBenchTarget>();
		main_queue = memnew(MessageQueue);
		target = memnew(QueueBenchTarget);
		touch_name = StringName("touch");
		add_name = StringName("add");
		total_name = StringName("total");
	}
	// Everything goes before the name table does.
	void finish() {
		memdelete(target);
		memdelete(main_queue);
		// The instance is a static that is destroyed only after main returns, so its names are
		// emptied here, while the runtime they depend on still exists.
		touch_name = StringName();
		add_name = StringName();
		total_name = StringName();
		finish_object_runtime();
	}
};

Setup &setup() {
	static Setup instance;
	return instance;
}

void BM_ImmediateCallableCall(benchmark::State &p_state) {
	Setup &s = setup();
	// Bound to the object and a method name, as in BM_CallableCallDeferred, so the two differ in
	// the deferral alone.
	const Callable callable(s.target, s.touch_name);
	Variant result;
	Callable::CallError error;
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			callable.callp(nullptr, 0, result, error);
		}
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_ImmediateCallableCall);

void BM_DeferredCallNoArgs(benchmark::State &p_state) {
	Setup &s = setup();
	CallQueue *queue = s.main_queue;
	// Queued messages name their target by instance id and not by pointer.
	const ObjectID id = s.target->get_instance_id();
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			queue->push_call(id, s.touch_name, nullptr, 0);
		}
		queue->flush();
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_DeferredCallNoArgs);

void BM_DeferredCallTwoArgs(benchmark::State &p_state) {
	Setup &s = setup();
	CallQueue *queue = s.main_queue;
	const ObjectID id = s.target->get_instance_id();
	const Variant a = int64_t(3), b = int64_t(4);
	// With 3 and 4 each delivered call adds 7 to total, so a batch of 1000 adds 7000.
	const Variant *args[] = { &a, &b };
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			queue->push_call(id, s.add_name, args, 2);
		}
		queue->flush();
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_DeferredCallTwoArgs);

void BM_CallableCallDeferred(benchmark::State &p_state) {
	Setup &s = setup();
	const Callable callable(s.target, s.touch_name);
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			callable.call_deferredp(nullptr, 0);
		}
		// The callable is not told which queue to use, so the flush goes through the singleton.
		MessageQueue::get_singleton()->flush();
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_CallableCallDeferred);

void BM_DeferredSet(benchmark::State &p_state) {
	Setup &s = setup();
	CallQueue *queue = s.main_queue;
	const ObjectID id = s.target->get_instance_id();
	const Variant value = int64_t(9);
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			// Each set writes 9 over whatever total held; no benchmark relies on its value, which
			// is why they can share the target.
			queue->push_set(id, s.total_name, value);
		}
		queue->flush();
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_DeferredSet);

void BM_DeferredNotification(benchmark::State &p_state) {
	Setup &s = setup();
	CallQueue *queue = s.main_queue;
	const ObjectID id = s.target->get_instance_id();
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			queue->push_notification(id, 5000);
		}
		queue->flush();
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_DeferredNotification);

// The calling thread's own queue: pushes and the flush skip the mutex.
void BM_ThreadOwnQueueCallNoArgs(benchmark::State &p_state) {
	Setup &s = setup();
	CallQueue own;
	// Installs a queue that lives on this function's stack, so it has to be uninstalled before the
	// function returns.
	MessageQueue::set_thread_queue(&own);
	const ObjectID id = s.target->get_instance_id();
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			own.push_call(id, s.touch_name, nullptr, 0);
		}
		own.flush();
	}
	// Clears the thread's pointer while own still exists; left in place, it would dangle.
	MessageQueue::set_thread_queue(nullptr);
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_ThreadOwnQueueCallNoArgs);

// Push cost alone, with the flush outside the timed region.
void BM_PushOnlyNoArgs(benchmark::State &p_state) {
	Setup &s = setup();
	CallQueue *queue = s.main_queue;
	const ObjectID id = s.target->get_instance_id();
	for (auto _ : p_state) {
		for (int i = 0; i < BATCH; i++) {
			queue->push_call(id, s.touch_name, nullptr, 0);
		}
		p_state.PauseTiming();
		// Discards the 1000 pending calls without making them, so the next iteration starts from
		// an empty queue and memory use stays bounded.
		queue->clear();
		p_state.ResumeTiming();
	}
	p_state.SetItemsProcessed(p_state.iterations() * BATCH);
}
BENCHMARK(BM_PushOnlyNoArgs);

} // namespace

int main(int p_argc, char **p_argv) {
	// The lambdas capture nothing and reach the shared state through setup(), whose first call, in
	// the start hook, constructs it.
	return run_benchmarks(p_argc, p_argv, [] { setup().start(); }, [] { setup().finish(); });
}
