// Methods of the math types and Color called by name (callp), validated, through the pointer call
// and directly in C++, beside Lua 5.4 calling the same C++ operations bound as C functions.

#include "bench/bench_support.h"

#include "core/variant/variant.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <vector>

namespace {

// Times four operations, numbered 0 to 3, through several call routes on the same inputs, so that
// the differences come from the route. method_case supplies the two Variant routes; the pointer,
// direct and Lua benchmarks repeat the inputs in their own types, so a changed case has to be
// changed in each. The numbering is shared by method_case, case_label, the switch in BM_Direct and
// the Lua script table. main registers the built-in tables before the benchmarks look methods up.
const Basis FROM(0, -1, 0, 1, 0, 0, 0, 0, 1);
// FROM is a quarter turn about Z and this one a quarter turn about X: both are pure rotations
// without scale, which slerp needs.
const Basis TO(1, 0, 0, 0, 0, -1, 0, 1, 0);
// The basis is FROM scaled by 2 (determinant 8), so its inverse is not just its transpose.
const Transform3D TRANSFORM(Basis(0, -2, 0, 2, 0, 0, 0, 0, 2), Vector3(1, 2, 3));
const Color COLOR(0.2f, 0.4f, 0.6f, 0.8f);

// One method: its base, arguments and what the Lua binding runs.
struct MethodCase {
	Variant base;
	const char *name;
	std::vector<Variant> args;
};

// The default branch stands for index 3. case_label has exactly four entries, so a new case needs
// a label and a wider DenseRange too.
MethodCase method_case(int p_index) {
	switch (p_index) {
		case 0:
			return { Vector3(1, 2, 3), "normalized", {} };
		case 1:
			return { FROM, "slerp", { TO, 0.3 } };
		case 2:
			return { TRANSFORM, "affine_inverse", {} };
		default:
			return { COLOR, "to_html", { true } };
	}
}

const char *case_label(int p_index) {
	static const char *labels[] = { "Vector3.normalized", "Basis.slerp", "Transform3D.affine_inverse", "Color.to_html" };
	return labels[p_index];
}

void BM_ByName(benchmark::State &state) {
	MethodCase c = method_case(int(state.range(0)));
	// Built once, outside the loop, so that making the name is not timed; finding the method from
	// it is still part of every callp.
	const StringName name(c.name);
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : c.args) {
		// Points into c.args, which must stay unchanged while the loop runs. With no arguments the
		// list is empty and the count passed is 0.
		ptrs.push_back(&arg);
	}
	Variant ret;
	Callable::CallError error;
	for (auto _ : state) {
		c.base.callp(name, ptrs.data(), int(ptrs.size()), ret, error);
		benchmark::DoNotOptimize(ret);
	}
	state.SetLabel(case_label(int(state.range(0))));
}
BENCHMARK(BM_ByName)->DenseRange(0, 3);

void BM_Validated(benchmark::State &state) {
	MethodCase c = method_case(int(state.range(0)));
	// The lookup by type and name happens once here, so the loop pays for the call alone, unlike
	// BM_ByName.
	const Variant::ValidatedBuiltInMethod call = Variant::get_validated_builtin_method(c.base.get_type(), StringName(c.name));
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : c.args) {
		ptrs.push_back(&arg);
	}
	Variant ret;
	for (auto _ : state) {
		call(&c.base, ptrs.data(), int(ptrs.size()), &ret);
		benchmark::DoNotOptimize(ret);
	}
	state.SetLabel(case_label(int(state.range(0))));
}
BENCHMARK(BM_Validated)->DenseRange(0, 3);

void BM_Pointer_Vector3Normalized(benchmark::State &state) {
	Vector3 base(1, 2, 3), ret;
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::VECTOR3, StringName("normalized"));
	for (auto _ : state) {
		call(&base, nullptr, &ret, 0);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_Vector3Normalized);

void BM_Pointer_BasisSlerp(benchmark::State &state) {
	Basis base = FROM, to = TO, ret;
	const double weight = 0.3;
	// The arguments travel as untyped addresses, so each variable must have the exact type the
	// call reads: the weight is a double here, though BM_Direct passes 0.3f.
	const void *args[2] = { &to, &weight };
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::BASIS, StringName("slerp"));
	for (auto _ : state) {
		call(&base, args, &ret, 2);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_BasisSlerp);

void BM_Pointer_Transform3DAffineInverse(benchmark::State &state) {
	Transform3D base = TRANSFORM, ret;
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::TRANSFORM3D, StringName("affine_inverse"));
	for (auto _ : state) {
		call(&base, nullptr, &ret, 0);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_Transform3DAffineInverse);

void BM_Pointer_ColorToHtml(benchmark::State &state) {
	Color base = COLOR;
	String ret;
	const bool alpha = true;
	const void *args[1] = { &alpha };
	const Variant::PTRBuiltInMethod call = Variant::get_ptr_builtin_method(Variant::COLOR, StringName("to_html"));
	for (auto _ : state) {
		call(&base, args, &ret, 1);
		benchmark::DoNotOptimize(ret);
	}
}
BENCHMARK(BM_Pointer_ColorToHtml);

void BM_Direct(benchmark::State &state) {
	const int which = int(state.range(0));
	Vector3 vector(1, 2, 3);
	Basis from = FROM;
	Transform3D transform = TRANSFORM;
	Color color = COLOR;
	for (auto _ : state) {
		// Makes the compiler assume the inputs may have changed, so it can't compute the result
		// once and reuse it. The four inputs get this whichever case runs, which keeps the loop's
		// overhead alike across cases.
		benchmark::DoNotOptimize(vector);
		benchmark::DoNotOptimize(from);
		benchmark::DoNotOptimize(transform);
		benchmark::DoNotOptimize(color);
		switch (which) {
			case 0:
				benchmark::DoNotOptimize(vector.normalized());
				break;
			case 1:
				benchmark::DoNotOptimize(from.slerp(TO, 0.3f));
				break;
			case 2:
				benchmark::DoNotOptimize(transform.affine_inverse());
				break;
			default:
				benchmark::DoNotOptimize(color.to_html(true));
				break;
		}
	}
	state.SetLabel(case_label(which));
}
BENCHMARK(BM_Direct)->DenseRange(0, 3);

// ---- Lua: each operation is a C function over values kept on the C++ side; Lua calls it with
// the arguments a script would pass (numbers for the vector, the weight for slerp).
Vector3 lua_vector;
Basis lua_from = FROM;
Transform3D lua_transform = TRANSFORM;
Color lua_color = COLOR;

// Reads the vector from stack slots 1 to 3 and pushes three numbers; the returned 3 tells Lua how
// many of the top values are results.
int lua_normalized(lua_State *L) {
	const Vector3 v(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)));
	lua_vector = v.normalized();
	lua_pushnumber(L, lua_vector.x);
	lua_pushnumber(L, lua_vector.y);
	lua_pushnumber(L, lua_vector.z);
	return 3;
}

int lua_slerp(lua_State *L) {
	const Basis result = lua_from.slerp(TO, float(lua_tonumber(L, 1)));
	// Hands back one number as a token result, so the Lua side pays for a single push and not for
	// nine.
	lua_pushnumber(L, result.rows[0].x);
	return 1;
}

int lua_affine_inverse(lua_State *L) {
	const Transform3D result = lua_transform.affine_inverse();
	lua_pushnumber(L, result.origin.x);
	return 1;
}

int lua_to_html(lua_State *L) {
	// Keeps the UTF-8 buffer in a named variable so it outlives the push; Lua makes its own copy
	// of the string.
	const CharString text = lua_color.to_html(lua_toboolean(L, 1)).utf8();
	lua_pushstring(L, text.get_data());
	return 1;
}

void BM_Lua(benchmark::State &state) {
	static const char *scripts[] = {
		"function f() return normalized(1, 2, 3) end",
		"function f() return slerp(0.3) end",
		"function f() return affine_inverse() end",
		"function f() return to_html(true) end",
	};
	const int which = int(state.range(0));
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	lua_register(L, "normalized", lua_normalized);
	lua_register(L, "slerp", lua_slerp);
	lua_register(L, "affine_inverse", lua_affine_inverse);
	lua_register(L, "to_html", lua_to_html);
	luaL_dostring(L, scripts[which]);
	lua_getglobal(L, "f");
	// Pops f and keeps it in the registry under an integer, so the loop fetches it without a
	// global lookup. The lookup of the C function's name inside f is still timed.
	const int f = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, f);
		lua_call(L, 0, LUA_MULTRET);
		// Drops the results, three for normalized and one for the others; otherwise the stack
		// would grow with every iteration.
		lua_settop(L, 0);
	}
	lua_close(L);
	state.SetLabel(case_label(which));
}
BENCHMARK(BM_Lua)->DenseRange(0, 3);

} // namespace

// The tables go up after the object runtime and come down before it.
int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, []() {
				start_object_runtime();
				Variant::register_builtin_tables(); },
			[]() {
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
