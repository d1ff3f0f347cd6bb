// Calls of built-in methods and a member read, by name (callp / get_named), validated (function
// fetched once), pointer (raw values) and direct C++, beside Lua 5.4 doing the same kind of work:
// a method on a string (s:len()) and a field read on a table (t.x).

#include "bench/bench_support.h"

#include "core/variant/array.h"
#include "core/variant/variant.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {


// Sixteen elements, so both slice bounds, 2 and 10, lie inside the array.
Array make_array() {
	Array array;
	for (int i = 0; i < 16; i++) {
		array.push_back(i);
	}
	return array;
}

// ---- String.length
void BM_StringLength_ByName(benchmark::State &state) {
	Variant text = "benchmark text";
	// The StringName is built once outside the loop, so the timed part is the call by name and not
	// the making of the name.
	const StringName method("length");
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		text.callp(method, nullptr, 0, ret, error);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_StringLength_ByName);

void BM_StringLength_Validated(benchmark::State &state) {
	Variant text = "benchmark text";
	// The lookup by type and name is done here once; the loop then calls through the function
	// pointer alone.
	const Variant::ValidatedBuiltInMethod call = Variant::get_validated_builtin_method(Variant::STRING, StringName("length"));
	// Starts out holding an integer, the type of the result, unlike the empty Variant handed to
	// callp. The other validated benchmarks prepare ret the same way, with Vector3(), Array() and
	// 0.0.
	Variant ret = int64_t(0);
	for (auto _ : state) {
		call(&text, nullptr, 0, &ret);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_StringLength_Validated);

void BM_StringLength_Pointer(benchmark::State &state) {
	String text = "benchmark text";
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::STRING, StringName("length"));
	int64_t ret = 0;
	for (auto _ : state) {
		// Takes addresses of the raw String and int64_t with no Variant around them, so the
		// variable types must match what the method works on. The argument count comes last here,
		// while the validated form puts it before the result.
		call(&text, nullptr, &ret, 0);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_StringLength_Pointer);

void BM_StringLength_Direct(benchmark::State &state) {
	String text = "benchmark text";
	for (auto _ : state) {
		// Makes the compiler assume that text may have changed, so it can't compute the length
		// once and lift it out of the loop.
		benchmark::DoNotOptimize(text);
		int64_t ret = text.length();
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_StringLength_Direct);

void BM_StringLength_Lua(benchmark::State &state) {
	lua_State *L = luaL_newstate();
	// Needed for s:len(): the string library installs the metatable through which a string finds
	// its methods.
	luaL_openlibs(L);
	luaL_dostring(L, "s = 'benchmark text'; function f() return s:len() end");
	lua_getglobal(L, "f");
	// luaL_ref pops the function and stores it in the registry under an integer. The loop fetches
	// it by that key and so avoids looking up the global f by name on every pass.
	const int f = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, f);
		lua_call(L, 0, 1);
		benchmark::DoNotOptimize(lua_tointeger(L, -1));
		// Removes the result, leaving the stack as it was before the pass. Without it the stack
		// would grow by one value per iteration until it overflowed.
		lua_pop(L, 1);
	}
	lua_close(L);
}
BENCHMARK(BM_StringLength_Lua);

// ---- Vector3.normalized
void BM_Vector3Normalized_ByName(benchmark::State &state) {
	// The length is the square root of 14, about 3.742, so normalizing has real work to do and
	// gives roughly (0.267, 0.535, 0.802).
	Variant vector = Vector3(1, 2, 3);
	const StringName method("normalized");
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		vector.callp(method, nullptr, 0, ret, error);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Vector3Normalized_ByName);

void BM_Vector3Normalized_Validated(benchmark::State &state) {
	Variant vector = Vector3(1, 2, 3);
	const Variant::ValidatedBuiltInMethod call = Variant::get_validated_builtin_method(Variant::VECTOR3, StringName("normalized"));
	Variant ret = Vector3();
	for (auto _ : state) {
		call(&vector, nullptr, 0, &ret);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Vector3Normalized_Validated);

void BM_Vector3Normalized_Pointer(benchmark::State &state) {
	Vector3 vector(1, 2, 3);
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::VECTOR3, StringName("normalized"));
	Vector3 ret;
	for (auto _ : state) {
		call(&vector, nullptr, &ret, 0);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Vector3Normalized_Pointer);

void BM_Vector3Normalized_Direct(benchmark::State &state) {
	Vector3 vector(1, 2, 3);
	for (auto _ : state) {
		// Keeps the constant input opaque; otherwise the whole result could be worked out at
		// compile time.
		benchmark::DoNotOptimize(vector);
		Vector3 ret = vector.normalized();
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Vector3Normalized_Direct);

// ---- Array.slice(2, 10)
void BM_ArraySlice_ByName(benchmark::State &state) {
	Variant array = make_array();
	const StringName method("slice");
	const Variant from = 2, to = 10;
	// Arguments are passed as an array of pointers to Variants. Only the two bounds are given, so
	// the call by name also covers supplying the method's remaining arguments.
	const Variant *args[2] = { &from, &to };
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		array.callp(method, args, 2, ret, error);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_ArraySlice_ByName);

void BM_ArraySlice_Validated(benchmark::State &state) {
	Variant array = make_array();
	const Variant::ValidatedBuiltInMethod call = Variant::get_validated_builtin_method(Variant::ARRAY, StringName("slice"));
	// All four arguments are spelled out, step and deep included, where the named and direct calls
	// give only the bounds.
	const Variant from = 2, to = 10, step = 1, deep = false;
	const Variant *args[4] = { &from, &to, &step, &deep };
	Variant ret = Array();
	for (auto _ : state) {
		call(&array, args, 4, &ret);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_ArraySlice_Validated);

void BM_ArraySlice_Pointer(benchmark::State &state) {
	Array array = make_array();
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::ARRAY, StringName("slice"));
	const int64_t from = 2, to = 10, step = 1;
	const bool deep = false;
	// These pointers lead to plain int64_t and bool values, not to Variants as in the validated
	// call. The array is untyped, so the compiler won't notice a wrong type or order.
	const void *args[4] = { &from, &to, &step, &deep };
	Array ret;
	for (auto _ : state) {
		call(&array, args, &ret, 4);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_ArraySlice_Pointer);

void BM_ArraySlice_Direct(benchmark::State &state) {
	Array array = make_array();
	for (auto _ : state) {
		// A new Array is made and released in each pass, while the pointer version writes into one
		// ret that lives across passes.
		Array ret = array.slice(2, 10);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_ArraySlice_Direct);

// ---- Member x of a Vector2
void BM_MemberX_ByName(benchmark::State &state) {
	Variant vector = Vector2(1, 2);
	const StringName member("x");
	bool valid = false;
	for (auto _ : state) {
		// get_named returns a Variant by value and reports through valid whether the member was
		// found, so each pass includes building that result.
		Variant ret = vector.get_named(member, valid);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_MemberX_ByName);

void BM_MemberX_Validated(benchmark::State &state) {
	Variant vector = Vector2(1, 2);
	const Variant::ValidatedGetter getter = Variant::get_member_validated_getter(Variant::VECTOR2, StringName("x"));
	Variant ret = 0.0;
	for (auto _ : state) {
		getter(&vector, &ret);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_MemberX_Validated);

void BM_MemberX_Pointer(benchmark::State &state) {
	Vector2 vector(1, 2);
	const Variant::PTRGetter getter = Variant::get_member_ptr_getter(Variant::VECTOR2, StringName("x"));
	// The getter receives only an address, so ret has to be a double to match what it writes. The
	// direct version below also stores x in a double.
	double ret = 0;
	for (auto _ : state) {
		getter(&vector, &ret);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_MemberX_Pointer);

void BM_MemberX_Direct(benchmark::State &state) {
	Vector2 vector(1, 2);
	for (auto _ : state) {
		benchmark::DoNotOptimize(vector);
		double ret = vector.x;
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_MemberX_Direct);

void BM_MemberX_Lua(benchmark::State &state) {
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	// x is written as 1.0 so that Lua holds it as a float, which lua_tonumber then reads without
	// conversion. Because t is a global, f looks up t before it reads the field.
	luaL_dostring(L, "t = { x = 1.0, y = 2.0 }; function f() return t.x end");
	lua_getglobal(L, "f");
	const int f = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, f);
		lua_call(L, 0, 1);
		benchmark::DoNotOptimize(lua_tonumber(L, -1));
		lua_pop(L, 1);
	}
	lua_close(L);
}
BENCHMARK(BM_MemberX_Lua);

// The Lua rows include one call of a Lua function from C around the operation; this row is that
// call alone (a function returning a constant), so the operation's own share can be read off.
void BM_LuaCallOverhead(benchmark::State &state) {
	// No libraries are opened, since the function only returns a constant. The loop has the same
	// fetch, call, read and pop as the other Lua rows, so the difference between the rows is the
	// work inside the Lua function.
	lua_State *L = luaL_newstate();
	luaL_dostring(L, "function f() return 1 end");
	lua_getglobal(L, "f");
	const int f = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, f);
		lua_call(L, 0, 1);
		benchmark::DoNotOptimize(lua_tointeger(L, -1));
		lua_pop(L, 1);
	}
	lua_close(L);
}
BENCHMARK(BM_LuaCallOverhead);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, []() {
				start_object_runtime();
				// The benchmarks fetch their methods and getters by name, so the tables must be
				// registered before any of them runs. Teardown goes the other way round: the
				// tables are removed while the object runtime still exists.
				Variant::register_builtin_tables(); },
			[]() {
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
