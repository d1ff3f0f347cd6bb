// Variant copy, assignment and destruction for the three payload kinds: an inline int, a shared
// String (one atomic count change per copy) and an Array-sized payload (a pooled Transform3D
// block, 48 bytes, and a shared Array body). Build in Release with -DZUNAR_BENCH=ON; results are
// kept in bench_variant.results.md.

#include "core/variant/array.h"
#include "core/variant/variant.h"

#include <benchmark/benchmark.h>

namespace {

Variant make_sample(int p_kind) {
	switch (p_kind) {
		case 0:
			return Variant(int64_t(42));
		case 1:
			return Variant(String("a string long enough to live on the heap"));
		case 2:
			return Variant(Transform3D(Basis(), Vector3(1, 2, 3)));
		default: {
			Array arr;
			arr.resize(16);
			return Variant(arr);
		}
	}
}

const char *const kind_names[] = { "int", "String", "Transform3D", "Array" };

// A copy made and destroyed: the copy constructor and the destructor.
void BM_Variant_CopyDestroy(benchmark::State &state) {
	const Variant source = make_sample(int(state.range(0)));
	state.SetLabel(kind_names[state.range(0)]);
	for (auto _ : state) {
		Variant copy(source);
		benchmark::DoNotOptimize(&copy);
	}
}

// Assignment onto a Variant of the same type (the same-type fast path: in place for ints,
// re-sharing for strings and arrays, the destination's own block for pooled values).
void BM_Variant_AssignSameType(benchmark::State &state) {
	const Variant a = make_sample(int(state.range(0)));
	const Variant b = make_sample(int(state.range(0)));
	Variant target = a;
	state.SetLabel(kind_names[state.range(0)]);
	for (auto _ : state) {
		target = b;
		benchmark::DoNotOptimize(&target);
		target = a;
		benchmark::DoNotOptimize(&target);
	}
	state.SetItemsProcessed(state.iterations() * 2);
}

// Assignment across types: release the old payload, copy the new one.
void BM_Variant_AssignOtherType(benchmark::State &state) {
	const Variant value = make_sample(int(state.range(0)));
	const Variant nil;
	Variant target;
	state.SetLabel(kind_names[state.range(0)]);
	for (auto _ : state) {
		target = value;
		benchmark::DoNotOptimize(&target);
		target = nil;
		benchmark::DoNotOptimize(&target);
	}
	state.SetItemsProcessed(state.iterations() * 2);
}

// Move assignment: words taken over, nothing counted.
void BM_Variant_Move(benchmark::State &state) {
	Variant a = make_sample(int(state.range(0)));
	Variant b;
	state.SetLabel(kind_names[state.range(0)]);
	for (auto _ : state) {
		b = std::move(a);
		a = std::move(b);
		benchmark::DoNotOptimize(&a);
	}
	state.SetItemsProcessed(state.iterations() * 2);
}

} // namespace

BENCHMARK(BM_Variant_CopyDestroy)->DenseRange(0, 3);
BENCHMARK(BM_Variant_AssignSameType)->DenseRange(0, 3);
BENCHMARK(BM_Variant_AssignOtherType)->DenseRange(0, 3);
BENCHMARK(BM_Variant_Move)->DenseRange(0, 3);

BENCHMARK_MAIN();
