// String methods called by name (callp), validated, through the pointer call and directly in C++,
// beside Lua 5.4 doing the same work with its string library: string.find (plain), a gmatch
// split, string.upper, and a prefix test with string.find anchored at 1.

#include "bench/bench_support.h"

#include "core/variant/variant.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <vector>

namespace {

// Times four String operations, each picked by a case index from 0 to 3 that means the same work
// in the by-name, validated, direct and Lua benchmarks, so their rows can be compared. A shared
// case table supplies the text, method name, arguments and label, while the pointer-call
// benchmarks spell out their typed arguments by hand. Lookups, argument arrays and Lua compilation
// happen before the timed loops, which leaves mainly the call and its result to be measured.
const char *const SENTENCE = "The quick brown fox jumps over the lazy dog, then naps in the sun";
const char *const FIELDS = "alpha,beta,gamma,delta,epsilon,zeta,eta,theta";

struct MethodCase {
	const char *label;
	const char *text;
	const char *name;
	// Holds only the arguments a caller would write; trailing defaults are left out, so split
	// carries one value here.
	std::vector<Variant> args;
};

// The index order must match the switch in BM_Direct and the scripts in BM_Lua, since both take
// their labels from here.
MethodCase method_case(int p_index) {
	switch (p_index) {
		case 0:
			return { "find(\"lazy\")", SENTENCE, "find", { "lazy" } };
		case 1:
			return { "split(\",\")", FIELDS, "split", { "," } };
		case 2:
			return { "to_upper()", SENTENCE, "to_upper", {} };
		default:
			return { "begins_with(\"The quick\")", SENTENCE, "begins_with", { "The quick" } };
	}
}

void BM_ByName(benchmark::State &state) {
	const MethodCase c = method_case(int(state.range(0)));
	Variant base = String(c.text);
	const StringName name(c.name);
	// These point into c.args, so c must stay alive and its vector unchanged while the loop runs.
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : c.args) {
		ptrs.push_back(&arg);
	}
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		base.callp(name, ptrs.data(), int(ptrs.size()), ret, error);
		benchmark::DoNotOptimize(ret);
	}
	state.SetLabel(c.label);
}
BENCHMARK(BM_ByName)->DenseRange(0, 3);

// The validated form receives every argument, defaults included (split: "," true 0).
void BM_Validated(benchmark::State &state) {
	const MethodCase c = method_case(int(state.range(0)));
	Variant base = String(c.text);
	std::vector<Variant> args = c.args;
	const Vector<Variant> defaults = Variant::get_builtin_method_default_arguments(Variant::STRING, StringName(c.name));
	const int count = Variant::get_builtin_method_argument_count(Variant::STRING, StringName(c.name));
	for (int i = int(args.size()); i < count; i++) {
		// Defaults belong to the last parameters, so they are indexed from the end. With 3
		// parameters and 2 defaults, i = 1 reads index 0 and i = 2 reads index 1.
		args.push_back(defaults[defaults.size() - count + i]);
	}
	// Pointers are taken only once args is complete, because a push_back may reallocate and leave
	// earlier ones dangling.
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : args) {
		ptrs.push_back(&arg);
	}
	const Variant::ValidatedBuiltInMethod call = Variant::get_validated_builtin_method(Variant::STRING, StringName(c.name));
	Variant ret;
	Callable::CallError error;
	base.callp(StringName(c.name), ptrs.data(), int(ptrs.size()), ret, error); // The result's type.
	for (auto _ : state) {
		call(&base, ptrs.data(), int(ptrs.size()), &ret);
		benchmark::DoNotOptimize(ret);
	}
	state.SetLabel(c.label);
}
BENCHMARK(BM_Validated)->DenseRange(0, 3);

void BM_Pointer_Find(benchmark::State &state) {
	const String base = SENTENCE, what = "lazy";
	const int64_t from = 0;
	// The array is untyped, so each entry must point to the exact type the method expects: a
	// String, then a 64-bit integer.
	const void *args[] = { &what, &from };
	int64_t ret = 0;
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::STRING, StringName("find"));
	for (auto _ : state) {
		call(const_cast<String *>(&base), args, &ret, 2);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_Find);

void BM_Pointer_Split(benchmark::State &state) {
	const String base = FIELDS, delimiter = ",";
	const bool allow_empty = true;
	const int64_t maxsplit = 0;
	// All three parameters are spelled out, as this call passes a bare count and no defaults.
	const void *args[] = { &delimiter, &allow_empty, &maxsplit };
	Vector<String> ret;
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::STRING, StringName("split"));
	for (auto _ : state) {
		call(const_cast<String *>(&base), args, &ret, 3);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_Split);

void BM_Pointer_ToUpper(benchmark::State &state) {
	const String base = SENTENCE;
	String ret;
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::STRING, StringName("to_upper"));
	for (auto _ : state) {
		call(const_cast<String *>(&base), nullptr, &ret, 0);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_ToUpper);

void BM_Pointer_BeginsWith(benchmark::State &state) {
	const String base = SENTENCE, prefix = "The quick";
	const void *args[] = { &prefix };
	bool ret = false;
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::STRING, StringName("begins_with"));
	for (auto _ : state) {
		call(const_cast<String *>(&base), args, &ret, 1);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_BeginsWith);

void BM_Direct(benchmark::State &state) {
	const int which = int(state.range(0));
	const String sentence = SENTENCE, fields = FIELDS, what = "lazy", comma = ",", prefix = "The quick";
	for (auto _ : state) {
		// The switch sits inside the timed loop, so its branch is part of each measurement.
		switch (which) {
			case 0:
				benchmark::DoNotOptimize(sentence.find(what));
				break;
			case 1:
				benchmark::DoNotOptimize(fields.split(comma));
				break;
			case 2:
				benchmark::DoNotOptimize(sentence.to_upper());
				break;
			default:
				benchmark::DoNotOptimize(sentence.begins_with(prefix));
				break;
		}
	}
	state.SetLabel(method_case(which).label);
}
BENCHMARK(BM_Direct)->DenseRange(0, 3);

// ---- Lua: the same work in Lua 5.4's string library, one Lua function call per iteration.
void BM_Lua(benchmark::State &state) {
	// Each chunk receives the text as its argument and keeps it in a local that f captures, so the
	// timed call passes nothing. The gmatch pattern skips empty fields, which gives the same 8
	// pieces as split because FIELDS has none.
	static const char *scripts[] = {
		"local s = ... function f() return string.find(s, 'lazy', 1, true) end",
		"local s = ... function f() local t = {} for w in string.gmatch(s, '[^,]+') do t[#t + 1] = w end return t end",
		"local s = ... function f() return string.upper(s) end",
		"local s = ... function f() return string.find(s, 'The quick', 1, true) == 1 end",
	};
	const int which = int(state.range(0));
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	luaL_loadstring(L, scripts[which]);
	lua_pushstring(L, which == 1 ? FIELDS : SENTENCE);
	lua_call(L, 1, 0);
	lua_getglobal(L, "f");
	// luaL_ref pops f and stores it under an integer key, which spares the loop a global lookup by
	// name.
	const int f = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, f);
		lua_call(L, 0, LUA_MULTRET);
		// Drops whatever f returned, so the stack doesn't grow between iterations; the find
		// script, for example, leaves two values, 36 and 39.
		lua_settop(L, 0);
	}
	lua_close(L);
	state.SetLabel(method_case(which).label);
}
BENCHMARK(BM_Lua)->DenseRange(0, 3);

} // namespace

int main(int argc, char **argv) {
	// Teardown mirrors set-up: the built-in tables go first, while the name table still exists.
	return run_benchmarks(
			argc, argv, []() {
				start_object_runtime();
				Variant::register_builtin_tables(); },
			[]() {
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
