// Global utility functions in their three forms: the call by name (table look-up, argument-count
// check, conversions), the validated form (fetched once, Variants of the declared types) and the
// pointer form (fetched once, bare values). Peers: the same function called directly in C++, and
// Lua 5.4 calling math.sin / math.random / its own lerp and clamp from a loop in Lua.

#include "core/math/math_funcs.h"
#include "core/variant/variant.h"

#include "bench/bench_support.h"

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <cmath>

namespace {

// Times sin, lerp, clamp and randi through drivers that take a function name and its arguments,
// with plain C++ loops beside them. The drivers prepare arguments, function pointers or Lua code
// ahead of the timed loop, so only call_by_name leaves the look-up inside it. The BENCHMARK lines
// enrol the wrappers before main starts, but the look-ups happen when they run, after main's first
// callback has registered the tables.
void call_by_name(benchmark::State &p_state, const char *p_name, std::initializer_list<Variant> p_args) {
	const StringName name(p_name);
	std::vector<Variant> args(p_args);
	std::vector<const Variant *> pointers;
	for (const Variant &arg : args) {
		pointers.push_back(&arg);
	}
	Variant result;
	Callable::CallError error;
	for (auto _ : p_state) {
		Variant::call_utility_function(name, &result, pointers.data(), int(pointers.size()), error);
		benchmark::DoNotOptimize(result);
	}
}

void call_validated(benchmark::State &p_state, const char *p_name, std::initializer_list<Variant> p_args) {
	Variant::UtilityValidatedCallFunction f = Variant::get_validated_utility_function(StringName(p_name));
	std::vector<Variant> args(p_args);
	std::vector<const Variant *> pointers;
	// Pointers are taken once args is complete; growing it later could move its elements and leave
	// them dangling.
	for (const Variant &arg : args) {
		pointers.push_back(&arg);
	}
	Variant result;
	for (auto _ : p_state) {
		f(&result, pointers.data(), int(pointers.size()));
		benchmark::DoNotOptimize(result);
	}
}

// R must be the type the function writes, since the call sees bare void pointers and can't check
// it. The arguments are held by value, so their addresses last for the whole run.
template <typename R, typename... A>
void call_pointer(benchmark::State &p_state, const char *p_name, A... p_args) {
	Variant::UtilityPtrCallFunction f = Variant::get_ptr_utility_function(StringName(p_name));
	// The closing nullptr keeps the array from being empty when A is, and isn't counted: sin gives
	// two entries and a count of 1, randi one entry and a count of 0.
	const void *pointers[] = { &p_args..., nullptr };
	R result{};
	for (auto _ : p_state) {
		f(&result, pointers, int(sizeof...(A)));
		benchmark::DoNotOptimize(result);
	}
}

// Runs a Lua loop of p_count calls; the time per call is the loop time divided by the count.
void lua_loop(benchmark::State &p_state, const char *p_body) {
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	// The loop reaches lerp and clamp as upvalues, but math.sin through the global table. p_body
	// must be a numeric expression, as it is pasted after the plus sign.
	const std::string code = std::string("local lerp = function(a, b, t) return a + (b - a) * t end\n"
										 "local clamp = function(v, lo, hi) if v < lo then return lo elseif v > hi then return hi else return v end end\n"
										 "return function(n) local s = 0 for i = 1, n do s = s + ") +
			p_body + " end return s end";
	luaL_loadstring(L, code.c_str());
	// Running the chunk only returns the inner function, which luaL_ref then pops and keeps in the
	// registry.
	lua_call(L, 0, 1);
	const int function = luaL_ref(L, LUA_REGISTRYINDEX);
	constexpr int COUNT = 1000;
	for (auto _ : p_state) {
		// lua_call consumes the function and its argument, so both are pushed anew each time;
		// popping the one result keeps the stack level.
		lua_rawgeti(L, LUA_REGISTRYINDEX, function);
		lua_pushinteger(L, COUNT);
		lua_call(L, 1, 1);
		lua_pop(L, 1);
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * COUNT);
	lua_close(L);
}

void BM_SinByName(benchmark::State &s) { call_by_name(s, "sin", { 0.5 }); }
void BM_SinValidated(benchmark::State &s) { call_validated(s, "sin", { 0.5 }); }
void BM_SinPointer(benchmark::State &s) { call_pointer<double>(s, "sin", 0.5); }
void BM_SinDirect(benchmark::State &s) {
	double x = 0.5;
	for (auto _ : s) {
		// Makes the compiler treat x as changed, so it can't fold the sine or move it out of the
		// loop.
		benchmark::DoNotOptimize(x);
		double r = Math::sin(x);
		benchmark::DoNotOptimize(r);
	}
}
void BM_SinLua(benchmark::State &s) { lua_loop(s, "math.sin(0.5)"); }

void BM_LerpByName(benchmark::State &s) { call_by_name(s, "lerp", { 1.0, 3.0, 0.25 }); }
void BM_LerpValidated(benchmark::State &s) { call_validated(s, "lerp", { 1.0, 3.0, 0.25 }); }
void BM_LerpPointer(benchmark::State &s) {
	// These are Variants, not doubles, so that A deduces to Variant and the function is handed
	// Variant pointers.
	Variant a = 1.0, b = 3.0, w = 0.25;
	call_pointer<Variant>(s, "lerp", a, b, w);
}
void BM_LerpDirect(benchmark::State &s) {
	double a = 1.0, b = 3.0, w = 0.25;
	for (auto _ : s) {
		benchmark::DoNotOptimize(a);
		double r = Math::lerp(a, b, w);
		benchmark::DoNotOptimize(r);
	}
}
void BM_LerpLua(benchmark::State &s) { lua_loop(s, "lerp(1.0, 3.0, 0.25)"); }

void BM_ClampByName(benchmark::State &s) { call_by_name(s, "clamp", { 5, 0, 3 }); }
void BM_ClampValidated(benchmark::State &s) { call_validated(s, "clamp", { 5, 0, 3 }); }
void BM_ClampPointer(benchmark::State &s) {
	Variant v = 5, lo = 0, hi = 3;
	call_pointer<Variant>(s, "clamp", v, lo, hi);
}
void BM_ClampDirect(benchmark::State &s) {
	int64_t v = 5, lo = 0, hi = 3;
	for (auto _ : s) {
		benchmark::DoNotOptimize(v);
		// 5 is not below 0 but is above 3, so r is 3.
		int64_t r = v < lo ? lo : (v > hi ? hi : v);
		benchmark::DoNotOptimize(r);
	}
}
void BM_ClampLua(benchmark::State &s) { lua_loop(s, "clamp(5, 0, 3)"); }

void BM_RandiByName(benchmark::State &s) { call_by_name(s, "randi", {}); }
void BM_RandiValidated(benchmark::State &s) { call_validated(s, "randi", {}); }
void BM_RandiPointer(benchmark::State &s) { call_pointer<int64_t>(s, "randi"); }
void BM_RandiDirect(benchmark::State &s) {
	for (auto _ : s) {
		int64_t r = int64_t(Math::rand());
		benchmark::DoNotOptimize(r);
	}
}
void BM_RandiLua(benchmark::State &s) { lua_loop(s, "math.random(0, 4294967295)"); }

} // namespace

BENCHMARK(BM_SinByName);
BENCHMARK(BM_SinValidated);
BENCHMARK(BM_SinPointer);
BENCHMARK(BM_SinDirect);
BENCHMARK(BM_SinLua);
BENCHMARK(BM_LerpByName);
BENCHMARK(BM_LerpValidated);
BENCHMARK(BM_LerpPointer);
BENCHMARK(BM_LerpDirect);
BENCHMARK(BM_LerpLua);
BENCHMARK(BM_ClampByName);
BENCHMARK(BM_ClampValidated);
BENCHMARK(BM_ClampPointer);
BENCHMARK(BM_ClampDirect);
BENCHMARK(BM_ClampLua);
BENCHMARK(BM_RandiByName);
BENCHMARK(BM_RandiValidated);
BENCHMARK(BM_RandiPointer);
BENCHMARK(BM_RandiDirect);
BENCHMARK(BM_RandiLua);

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[]() {
				start_object_runtime();
				Variant::register_builtin_tables();
			},
			[]() {
				// Undoes the start callback in reverse order, dropping the tables while the object
				// runtime is still up.
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
