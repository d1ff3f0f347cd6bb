// Cost of calling a bound method against calling the member function directly: a setter with
// two arguments and a getter with a result, called directly (not inlined), through the bind's
// plain call with Variant arguments, its validated call, its pointer call, and by name through
// Object::callp (class database look-up, then the plain call). Results: bench_method_bind.results.md.

#include "bench/bench_support.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/object/object.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"

#include <benchmark/benchmark.h>

namespace {

// Six benchmarks call the same two methods, add_scaled and then get_total, once per iteration, so
// their times differ only by the route of the call. They share one object, two binds and two names
// held in the static Setup, which main hands to run_benchmarks as a start and a finish step. Start
// must have run before a loop begins, since the loops read those pointers unchecked. The running
// total carries over from one benchmark to the next.
class BenchTarget : public Object {
	ZCLASS(BenchTarget, Object);

	int64_t total = 0;

public:
	__attribute__((noinline)) void add_scaled(int64_t p_value, double p_scale) { total += int64_t(double(p_value) * p_scale); }
	__attribute__((noinline)) int64_t get_total() const { return total; }

protected:
	static void _bind_methods() {
		// The trailing 1.0 is the default for p_scale; BM_BindCallWithDefault relies on it when it
		// passes one argument.
		ClassDB::bind_method("add_scaled", &BenchTarget::add_scaled, 1.0);
		ClassDB::bind_method("get_total", &BenchTarget::get_total);
	}
};

struct Setup {
	BenchTarget *target = nullptr;
	MethodBind *add_bind = nullptr;
	MethodBind *get_bind = nullptr;
	StringName add_name;
	StringName get_name;

	void start() {
		start_object_runtime();
		ClassDB::register_class<Object>();
		ClassDB::register_class<BenchTarget>();
		target = memnew(BenchTarget);
		add_name = StringName("add_scaled");
		get_name = StringName("get_total");
		// The look-up works only after BenchTarget is registered above, because registration is
		// what runs _bind_methods.
		add_bind = ClassDB::get_method(BenchTarget::get_class_static(), add_name);
		get_bind = ClassDB::get_method(BenchTarget::get_class_static(), get_name);
	}
	// Everything goes before the name table does.
	void finish() {
		memdelete(target);
		// Setup is a function static, destroyed after main returns, so the names are emptied by
		// hand while the runtime still exists.
		add_name = StringName();
		get_name = StringName();
		finish_object_runtime();
	}
};

Setup &setup() {
	static Setup instance;
	return instance;
}

void BM_DirectCall(benchmark::State &p_state) {
	BenchTarget *target = setup().target;
	int64_t i = 0;
	for (auto _ : p_state) {
		target->add_scaled(i++, 2.0);
		benchmark::DoNotOptimize(target->get_total());
	}
}
BENCHMARK(BM_DirectCall);

void BM_BindCall(benchmark::State &p_state) {
	Setup &s = setup();
	const Variant scale(2.0);
	Variant value(int64_t(0));
	// The array holds addresses, so assigning to value inside the loop changes the argument
	// without rebuilding the array.
	const Variant *args[] = { &value, &scale };
	Callable::CallError error;
	int64_t i = 0;
	for (auto _ : p_state) {
		value = Variant(i++);
		s.add_bind->call(s.target, args, 2, error);
		Variant total = s.get_bind->call(s.target, nullptr, 0, error);
		benchmark::DoNotOptimize(total);
	}
}
BENCHMARK(BM_BindCall);

void BM_BindCallWithDefault(benchmark::State &p_state) {
	Setup &s = setup();
	Variant value(int64_t(0));
	const Variant *args[] = { &value };
	Callable::CallError error;
	int64_t i = 0;
	for (auto _ : p_state) {
		value = Variant(i++);
		s.add_bind->call(s.target, args, 1, error);
		Variant total = s.get_bind->call(s.target, nullptr, 0, error);
		benchmark::DoNotOptimize(total);
	}
}
BENCHMARK(BM_BindCallWithDefault);

void BM_ValidatedCall(benchmark::State &p_state) {
	Setup &s = setup();
	const Variant scale(2.0);
	Variant value(int64_t(0));
	const Variant *args[] = { &value, &scale };
	// This path reports no CallError, so the Variants must already fit: an int and a float going
	// in, and a result that holds an int before the first call.
	Variant total(int64_t(0));
	int64_t i = 0;
	for (auto _ : p_state) {
		value = Variant(i++);
		s.add_bind->validated_call(s.target, args, nullptr);
		s.get_bind->validated_call(s.target, nullptr, &total);
		benchmark::DoNotOptimize(total);
	}
}
BENCHMARK(BM_ValidatedCall);

void BM_PointerCall(benchmark::State &p_state) {
	Setup &s = setup();
	const double scale = 2.0;
	int64_t value = 0;
	// The pointers lead to raw values whose types must match the C++ parameters exactly: int64_t
	// first, then double.
	const void *args[] = { &value, &scale };
	int64_t total = 0;
	for (auto _ : p_state) {
		value++;
		s.add_bind->ptrcall(s.target, args, nullptr);
		s.get_bind->ptrcall(s.target, nullptr, &total);
		benchmark::DoNotOptimize(total);
	}
}
BENCHMARK(BM_PointerCall);

void BM_ObjectCallByName(benchmark::State &p_state) {
	Setup &s = setup();
	const Variant scale(2.0);
	Variant value(int64_t(0));
	const Variant *args[] = { &value, &scale };
	Callable::CallError error;
	int64_t i = 0;
	for (auto _ : p_state) {
		value = Variant(i++);
		s.target->callp(s.add_name, args, 2, error);
		Variant total = s.target->callp(s.get_name, nullptr, 0, error);
		benchmark::DoNotOptimize(total);
	}
}
BENCHMARK(BM_ObjectCallByName);

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(p_argc, p_argv, [] { setup().start(); }, [] { setup().finish(); });
}
