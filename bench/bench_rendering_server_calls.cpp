// Cost of calling the rendering server's script methods: Object::callp by name (missing trailing
// arguments filled from the defaults), the bind's validated call and its pointer call, against a
// direct virtual call, for methods of 0, 4 and 14 parameters (force_sync, canvas_item_add_rect
// with its last argument left to the default, environment_set_volumetric_fog). The peer is Lua 5.4
// calling C functions with the same arguments, which the C side reads as the engine's conversions
// do. Also the one-time initialisation of the RenderingServer class (535 methods, 497 constants,
// 9 older signatures). Results: bench_rendering_server_calls.results.md.

#include "bench/bench_support.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "servers/rendering/rendering_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// A rendering server whose every operation only counts the call.
class CountingRenderingServer : public RenderingServer {
public:
	mutable uint64_t calls = 0;

#define ZN_RS_COUNT_PURE(m_result, m_member, m_constness, m_params) \
	m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override { \
		calls++;                                                                      \
		return m_result();                                                            \
	}
#define ZN_RS_COUNT_BODY(m_result, m_member, m_constness, m_params)
#define ZN_RS_COUNT_PLAIN(m_result, m_member, m_constness, m_params)
#define ZN_RS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) ZN_RS_COUNT_##m_kind(m_result, m_member, m_constness, m_params)
#define ZN_RS_OPERATION(m_kind, m_result, m_member, m_constness, m_params) ZN_RS_COUNT_##m_kind(m_result, m_member, m_constness, m_params)
#include "servers/rendering/rendering_server_api.inc"
#undef ZN_RS_COUNT_PURE
#undef ZN_RS_COUNT_BODY
#undef ZN_RS_COUNT_PLAIN
};

double class_initialisation_msec = 0.0;

struct BenchSetup {
	CountingRenderingServer *server = nullptr;
	RenderingServer *base = nullptr; // The server through its interface, as callers hold it.

	void start() {
		start_object_runtime();
		ClassDB::register_class<Object>();
		// The class's one-time initialisation: its whole script API enters the class database.
		const auto begin = std::chrono::steady_clock::now();
		ClassDB::register_abstract_class<RenderingServer>();
		const auto end = std::chrono::steady_clock::now();
		class_initialisation_msec = std::chrono::duration<double, std::milli>(end - begin).count();
		server = memnew(CountingRenderingServer);
		base = server;
	}
	void finish() {
		memdelete(server);
		finish_object_runtime();
	}
};

BenchSetup &bench_setup() {
	static BenchSetup instance;
	return instance;
}

// The arguments of the three methods, as Variants and as the native values.
struct RectCall {
	const RID rid = RID::from_uint64(42);
	const Rect2 rect = Rect2(1, 2, 3, 4);
	const Color color = Color(0.5, 0.25, 1, 1);
	const bool clip = false;
	const Variant v_rid = rid;
	const Variant v_rect = rect;
	const Variant v_color = color;
	const Variant v_clip = clip;
};

struct FogCall {
	const RID rid = RID::from_uint64(7);
	const Variant values[14] = { RID::from_uint64(7), true, 0.05, Color(1, 1, 1), Color(0, 0, 0), 64.0, 0.2, 0.5, 1.0, 0.0, false, 0.1, 0.9, 0.0 };
};

// ---- Direct virtual calls through the interface.

void BM_Direct_0(benchmark::State &p_state) {
	RenderingServer *rs = bench_setup().base;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(rs);
		rs->sync();
	}
}
BENCHMARK(BM_Direct_0);

void BM_Direct_4(benchmark::State &p_state) {
	RenderingServer *rs = bench_setup().base;
	const RectCall c;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(rs);
		rs->canvas_item_add_rect(c.rid, c.rect, c.color, c.clip);
	}
}
BENCHMARK(BM_Direct_4);

void BM_Direct_14(benchmark::State &p_state) {
	RenderingServer *rs = bench_setup().base;
	const RID rid = RID::from_uint64(7);
	const Color albedo(1, 1, 1), emission(0, 0, 0);
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(rs);
		rs->environment_set_volumetric_fog(rid, true, 0.05f, albedo, emission, 64.0f, 0.2f, 0.5f, 1.0f, 0.0f, false, 0.1f, 0.9f, 0.0f);
	}
}
BENCHMARK(BM_Direct_14);

// ---- By name: Object::callp.

void run_callp(benchmark::State &p_state, const StringName &p_method, const Variant **p_args, int p_count) {
	Object *object = bench_setup().server;
	Callable::CallError error;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(object->callp(p_method, p_args, p_count, error));
	}
	if (error.error != Callable::CallError::CALL_OK) {
		p_state.SkipWithError("the call failed");
	}
}

void BM_Callp_0(benchmark::State &p_state) {
	run_callp(p_state, StringName("force_sync"), nullptr, 0);
}
BENCHMARK(BM_Callp_0);

void BM_Callp_4_DefaultFilled(benchmark::State &p_state) {
	const RectCall c;
	const Variant *args[] = { &c.v_rid, &c.v_rect, &c.v_color };
	run_callp(p_state, StringName("canvas_item_add_rect"), args, 3);
}
BENCHMARK(BM_Callp_4_DefaultFilled);

void BM_Callp_14(benchmark::State &p_state) {
	const FogCall c;
	const Variant *args[14];
	for (int i = 0; i < 14; i++) {
		args[i] = &c.values[i];
	}
	run_callp(p_state, StringName("environment_set_volumetric_fog"), args, 14);
}
BENCHMARK(BM_Callp_14);

// ---- Validated calls: the arguments already hold the declared types.

void run_validated(benchmark::State &p_state, const char *p_method, const Variant **p_args) {
	MethodBind *bind = ClassDB::get_method("RenderingServer", p_method);
	Object *object = bench_setup().server;
	for (auto _ : p_state) {
		bind->validated_call(object, p_args, nullptr);
	}
}

void BM_Validated_0(benchmark::State &p_state) {
	run_validated(p_state, "force_sync", nullptr);
}
BENCHMARK(BM_Validated_0);

void BM_Validated_4(benchmark::State &p_state) {
	const RectCall c;
	const Variant *args[] = { &c.v_rid, &c.v_rect, &c.v_color, &c.v_clip };
	run_validated(p_state, "canvas_item_add_rect", args);
}
BENCHMARK(BM_Validated_4);

void BM_Validated_14(benchmark::State &p_state) {
	// Validated arguments carry the declared Variant types: the floats as FLOAT, the bools as BOOL.
	const FogCall c;
	const Variant *args[14];
	for (int i = 0; i < 14; i++) {
		args[i] = &c.values[i];
	}
	run_validated(p_state, "environment_set_volumetric_fog", args);
}
BENCHMARK(BM_Validated_14);

// ---- Pointer calls: raw native values.

void run_ptrcall(benchmark::State &p_state, const char *p_method, const void **p_args) {
	MethodBind *bind = ClassDB::get_method("RenderingServer", p_method);
	Object *object = bench_setup().server;
	for (auto _ : p_state) {
		bind->ptrcall(object, p_args, nullptr);
	}
}

void BM_Ptrcall_0(benchmark::State &p_state) {
	run_ptrcall(p_state, "force_sync", nullptr);
}
BENCHMARK(BM_Ptrcall_0);

void BM_Ptrcall_4(benchmark::State &p_state) {
	const RectCall c;
	const void *args[] = { &c.rid, &c.rect, &c.color, &c.clip };
	run_ptrcall(p_state, "canvas_item_add_rect", args);
}
BENCHMARK(BM_Ptrcall_4);

void BM_Ptrcall_14(benchmark::State &p_state) {
	const RID rid = RID::from_uint64(7);
	const bool enable = true, temporal = false;
	const double density = 0.05, length = 64.0, detail = 0.2, gi = 0.5, anisotropy = 1.0, ambient = 0.0, reprojection = 0.1, sky = 0.9, blend = 0.0;
	const Color albedo(1, 1, 1), emission(0, 0, 0);
	// Floats travel as doubles in pointer calls; bools as bools.
	const void *args[] = { &rid, &enable, &density, &albedo, &emission, &length, &detail, &gi, &anisotropy, &ambient, &temporal, &reprojection, &sky, &blend };
	run_ptrcall(p_state, "environment_set_volumetric_fog", args);
}
BENCHMARK(BM_Ptrcall_14);

// ---- The peer: Lua 5.4 calling C functions with the same arguments. The C side reads every
// argument with the conversion a script value needs (tables for the rectangle and colours), and
// fills the missing boolean of the 4-parameter call itself.

uint64_t lua_calls = 0;

double lua_field(lua_State *L, int p_index, const char *p_key) {
	lua_getfield(L, p_index, p_key);
	const double v = lua_tonumber(L, -1);
	lua_pop(L, 1);
	return v;
}

int lua_force_sync(lua_State *) {
	lua_calls++;
	return 0;
}

int lua_add_rect(lua_State *L) {
	const RID rid = RID::from_uint64(uint64_t(lua_tointeger(L, 1)));
	const Rect2 rect(real_t(lua_field(L, 2, "x")), real_t(lua_field(L, 2, "y")), real_t(lua_field(L, 2, "w")), real_t(lua_field(L, 2, "h")));
	const Color color(float(lua_field(L, 3, "r")), float(lua_field(L, 3, "g")), float(lua_field(L, 3, "b")), float(lua_field(L, 3, "a")));
	const bool clip = lua_gettop(L) >= 4 ? lua_toboolean(L, 4) : false;
	benchmark::DoNotOptimize(rid);
	benchmark::DoNotOptimize(rect);
	benchmark::DoNotOptimize(color);
	benchmark::DoNotOptimize(clip);
	lua_calls++;
	return 0;
}

int lua_volumetric_fog(lua_State *L) {
	const RID rid = RID::from_uint64(uint64_t(lua_tointeger(L, 1)));
	const bool enable = lua_toboolean(L, 2);
	const float density = float(lua_tonumber(L, 3));
	const Color albedo(float(lua_field(L, 4, "r")), float(lua_field(L, 4, "g")), float(lua_field(L, 4, "b")), float(lua_field(L, 4, "a")));
	const Color emission(float(lua_field(L, 5, "r")), float(lua_field(L, 5, "g")), float(lua_field(L, 5, "b")), float(lua_field(L, 5, "a")));
	float numbers[5];
	for (int i = 0; i < 5; i++) {
		numbers[i] = float(lua_tonumber(L, 6 + i));
	}
	const bool temporal = lua_toboolean(L, 11);
	float rest[3];
	for (int i = 0; i < 3; i++) {
		rest[i] = float(lua_tonumber(L, 12 + i));
	}
	benchmark::DoNotOptimize(rid);
	benchmark::DoNotOptimize(enable);
	benchmark::DoNotOptimize(density);
	benchmark::DoNotOptimize(albedo);
	benchmark::DoNotOptimize(emission);
	benchmark::DoNotOptimize(numbers);
	benchmark::DoNotOptimize(temporal);
	benchmark::DoNotOptimize(rest);
	lua_calls++;
	return 0;
}

// Runs `calls` (a Lua function calling the C function `n` times) in batches of 1000 calls, so
// each benchmark iteration is one call from Lua into C.
void run_lua(benchmark::State &p_state, const char *p_script) {
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	lua_register(L, "force_sync", lua_force_sync);
	lua_register(L, "canvas_item_add_rect", lua_add_rect);
	lua_register(L, "environment_set_volumetric_fog", lua_volumetric_fog);
	if (luaL_dostring(L, p_script) != LUA_OK) {
		p_state.SkipWithError(lua_tostring(L, -1));
		lua_close(L);
		return;
	}
	lua_getglobal(L, "calls");
	const int calls = luaL_ref(L, LUA_REGISTRYINDEX);
	while (p_state.KeepRunningBatch(1000)) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, calls);
		lua_pushinteger(L, 1000);
		lua_call(L, 1, 0);
	}
	lua_close(L);
}

void BM_Lua_0(benchmark::State &p_state) {
	run_lua(p_state, "function calls(n) for i = 1, n do force_sync() end end");
}
BENCHMARK(BM_Lua_0);

void BM_Lua_4_DefaultFilled(benchmark::State &p_state) {
	run_lua(p_state,
			"local rect = { x = 1, y = 2, w = 3, h = 4 } local color = { r = 0.5, g = 0.25, b = 1, a = 1 } "
			"function calls(n) for i = 1, n do canvas_item_add_rect(42, rect, color) end end");
}
BENCHMARK(BM_Lua_4_DefaultFilled);

void BM_Lua_14(benchmark::State &p_state) {
	run_lua(p_state,
			"local albedo = { r = 1, g = 1, b = 1, a = 1 } local emission = { r = 0, g = 0, b = 0, a = 1 } "
			"function calls(n) for i = 1, n do environment_set_volumetric_fog(7, true, 0.05, albedo, emission, 64.0, 0.2, 0.5, 1.0, 0.0, false, 0.1, 0.9, 0.0) end end");
}
BENCHMARK(BM_Lua_14);

} // namespace

int main(int argc, char **argv) {
	const int result = run_benchmarks(argc, argv, [] { bench_setup().start(); }, [] { bench_setup().finish(); });
	std::printf("RenderingServer class initialisation: %.3f ms\n", class_initialisation_msec);
	return result;
}
