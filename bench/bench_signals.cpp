// Cost of emitting one signal with one integer argument to 1, 10 and 100 connections: each
// connection a method-pointer callable (a native member call) or a method callable (a call by
// name through the class database). The snapshot stays on the stack up to 5 connections and takes
// one pair of allocations above. Results: bench_signals.results.md.

#include "bench/bench_support.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class BenchEmitter : public Object {
	ZCLASS(BenchEmitter, Object);

protected:
	static void _bind_methods() {
		ClassDB::add_signal(get_class_static(), MethodInfo("fired", PropertyInfo(Variant::INT, "value")));
	}
};

class BenchListener : public Object {
	ZCLASS(BenchListener, Object);

public:
	int64_t total = 0;
	__attribute__((noinline)) void on_fired(int64_t p_value) { total += p_value; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("on_fired", &BenchListener::on_fired);
	}
};

struct Setup {
	StringName fired;
	void start() {
		start_object_runtime();
		ClassDB::register_class<Object>();
		ClassDB::register_class<BenchEmitter>();
		ClassDB::register_class<BenchListener>();
		Variant::register_builtin_tables();
		fired = StringName("fired");
	}
	void finish() {
		fired = StringName();
		finish_object_runtime();
	}
};

Setup &setup() {
	static Setup instance;
	return instance;
}

// One emitter with p_state.range(0) listeners, connected by method pointer or by method name.
void run_emission(benchmark::State &p_state, bool p_by_name) {
	const int count = int(p_state.range(0));
	BenchEmitter *emitter = memnew(BenchEmitter);
	std::vector<BenchListener *> listeners;
	for (int i = 0; i < count; i++) {
		BenchListener *listener = memnew(BenchListener);
		listeners.push_back(listener);
		const Callable target = p_by_name ? Callable(listener, "on_fired") : callable_mp(listener, &BenchListener::on_fired);
		emitter->connect(setup().fired, target);
	}
	Variant value(int64_t(1));
	const Variant *args[] = { &value };
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(emitter->emit_signalp(setup().fired, args, 1));
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * count);
	memdelete(emitter);
	for (BenchListener *listener : listeners) {
		memdelete(listener);
	}
}

void BM_EmitToMethodPointers(benchmark::State &p_state) {
	run_emission(p_state, false);
}
BENCHMARK(BM_EmitToMethodPointers)->Arg(1)->Arg(10)->Arg(100);

void BM_EmitToMethodNames(benchmark::State &p_state) {
	run_emission(p_state, true);
}
BENCHMARK(BM_EmitToMethodNames)->Arg(1)->Arg(10)->Arg(100);

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(p_argc, p_argv, [] { setup().start(); }, [] { setup().finish(); });
}
