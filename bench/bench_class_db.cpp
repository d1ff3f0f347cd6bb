// Method look-up in the class database from 1 and 8 threads: a method bound by the class itself,
// one bound three levels up the chain, a name bound nowhere (the whole chain walked), the
// unlocked-looking presence test, and the signature-hash match that extensions use.
// Results: bench_class_db.results.md.

#include "bench/bench_support.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"

#include <benchmark/benchmark.h>

namespace {

class BenchRoot : public Object {
	ZCLASS(BenchRoot, Object);

public:
	int value() const { return 1; }
};

class BenchMiddle : public BenchRoot {
	ZCLASS(BenchMiddle, BenchRoot);
};

class BenchLower : public BenchMiddle {
	ZCLASS(BenchLower, BenchMiddle);
};

class BenchLeaf : public BenchLower {
	ZCLASS(BenchLeaf, BenchLower);
};

// Each class of the chain binds this many methods, named "<class>_method_<n>", as engine classes
// bind a few dozen each.
constexpr int METHODS_PER_CLASS = 32;

StringName leaf_class;
StringName own_method;
StringName inherited_method;
StringName missing_method;
uint64_t inherited_hash = 0;

void register_classes() {
	ClassDB::register_class<Object>();
	ClassDB::register_class<BenchRoot>();
	ClassDB::register_class<BenchMiddle>();
	ClassDB::register_class<BenchLower>();
	ClassDB::register_class<BenchLeaf>();
	const char *const classes[] = { "BenchRoot", "BenchMiddle", "BenchLower", "BenchLeaf" };
	for (const char *cls : classes) {
		for (int i = 0; i < METHODS_PER_CLASS; i++) {
			MethodBind *bind = make_method_bind(&BenchRoot::value);
			bind->set_name(StringName(String(cls) + "_method_" + itos(i)));
			ClassDB::bind_method_custom(cls, bind);
		}
	}
	leaf_class = StringName("BenchLeaf");
	own_method = StringName("BenchLeaf_method_17");
	inherited_method = StringName("BenchRoot_method_17");
	missing_method = StringName("no_such_method");
	inherited_hash = ClassDB::get_method("BenchRoot", inherited_method)->get_hash();
}

void BM_GetMethodOwn(benchmark::State &state) {
	for (auto _ : state) {
		benchmark::DoNotOptimize(ClassDB::get_method(leaf_class, own_method));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetMethodOwn)->Threads(1)->Threads(8)->UseRealTime();

void BM_GetMethodInherited(benchmark::State &state) {
	for (auto _ : state) {
		benchmark::DoNotOptimize(ClassDB::get_method(leaf_class, inherited_method));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetMethodInherited)->Threads(1)->Threads(8)->UseRealTime();

void BM_GetMethodMissing(benchmark::State &state) {
	for (auto _ : state) {
		benchmark::DoNotOptimize(ClassDB::get_method(leaf_class, missing_method));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetMethodMissing)->Threads(1)->Threads(8)->UseRealTime();

void BM_HasMethodInherited(benchmark::State &state) {
	for (auto _ : state) {
		benchmark::DoNotOptimize(ClassDB::has_method(leaf_class, inherited_method));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HasMethodInherited)->Threads(1)->Threads(8)->UseRealTime();

void BM_FindMethodByHashInherited(benchmark::State &state) {
	for (auto _ : state) {
		benchmark::DoNotOptimize(ClassDB::find_method_by_hash(leaf_class, inherited_method, inherited_hash));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMethodByHashInherited)->Threads(1)->Threads(8)->UseRealTime();

// The same look-up with the lock already held by the thread: what a nested query costs.
void BM_GetMethodInheritedUnderHold(benchmark::State &state) {
	ClassDB::Locker::Lock hold(ClassDB::STATE_READ);
	for (auto _ : state) {
		benchmark::DoNotOptimize(ClassDB::get_method(leaf_class, inherited_method));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetMethodInheritedUnderHold)->Threads(1)->UseRealTime();

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(
			p_argc, p_argv,
			[] {
				start_object_runtime();
				register_classes();
			},
			[] {});
}
