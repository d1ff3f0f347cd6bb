// The QZScript runtime beside Lua 5.4: loading 100 scripts that depend on each other (cold: parse,
// analyse and compile every file; cached: the loader's answer for a script already loaded), a
// suspended call resumed by a signal against lua_resume of a coroutine, and a script method called
// from C++ by name (Object::callp) against a Lua method called through lua_pcall.

#include "bench/bench_support.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/io/resource_loader.h"
#include "core/object/script_language.h"
#include "drivers/register_core_driver_types.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/register_types.h"
#include "platform/linux/os_linux.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Both write_files and remove_files count up to this, so a file pair written for an index is also
// unlinked for it. Indices run from 0 to 99, which makes the names s0 to s99.
constexpr int SCRIPT_COUNT = 100;

// These four are filled by the setup function in main and used by the benchmarks. They are plain
// pointers, so the teardown function frees them by hand, in an order that matters.
OS_Linux *os = nullptr;
Engine *engine = nullptr;
ProjectSettings *settings = nullptr;
std::string folder;

std::string script_name(int p_index) {
	// Formatted rather than concatenated: g++ 12 warns falsely about inlined string concatenation.
	char name[16];
	// The longest name for 100 scripts is "s99", four bytes with its terminator, well inside the
	// 16 bytes. snprintf would cut a longer name short rather than overrun the buffer.
	snprintf(name, sizeof(name), "s%d", p_index);
	return name;
}

// Script i preloads its neighbours i - 1 and i + 1 (a chain of cycles), extends script i - 1 from
// the tenth on (inheritance across files) and adds a function of its own.
void write_files() {
	// mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
	// a pointer to a literal.
	char name[] = "/tmp/zunar-bench-runtime-XXXXXX";
	if (!mkdtemp(name)) {
		std::abort();
	}
	folder = name;
	for (int i = 0; i < SCRIPT_COUNT; i++) {
		std::ofstream qz(folder + "/" + script_name(i) + ".qz");
		// Scripts s0 to s9 extend RefCounted directly. From there each one extends its
		// predecessor, so s99 sits on a chain of 90 script parents that ends in s9 and then
		// RefCounted.
		qz << (i >= 10 ? "extends \"" + script_name(i - 1) + ".qz\"\n" : "extends RefCounted\n");
		if (i > 0) {
			// The index in the member names keeps them distinct along the inheritance chain: s12
			// declares Previous_12 while it inherits Previous_11 from s11.
			qz << "const Previous_" << i << " = preload(\"" << script_name(i - 1) << ".qz\")\n";
		}
		if (i + 1 < SCRIPT_COUNT) {
			qz << "const Next_" << i << " = preload(\"" << script_name(i + 1) << ".qz\")\n";
		}
		qz << "var value_" << i << ": int = " << i << "\n";
		qz << "static func f_" << i << "(x: int) -> int:\n\treturn x + " << i << "\n";
		std::ofstream lua(folder + "/" + script_name(i) + ".lua");
		lua << "local M = {}\n";
		// The module registers its table before it requires anything, because the neighbours
		// require each other. When s0 requires s1, the require('s0') inside s1 finds this
		// unfinished table and returns it; without the early entry the two would load each other
		// without end.
		lua << "package.loaded['" << script_name(i) << "'] = M\n";
		if (i >= 10) {
			// When this runs during the load of s0, the base is still in the middle of requiring
			// this module and its value and function are not set yet. That does no harm, since
			// __index holds the table itself and looks fields up at the time of access.
			lua << "local Base = require('" << script_name(i - 1) << "')\nsetmetatable(M, { __index = Base })\n";
		}
		if (i > 0) {
			lua << "M.Previous_" << i << " = require('" << script_name(i - 1) << "')\n";
		}
		if (i + 1 < SCRIPT_COUNT) {
			lua << "M.Next_" << i << " = require('" << script_name(i + 1) << "')\n";
		}
		lua << "M.value_" << i << " = " << i << "\n";
		lua << "function M.f_" << i << "(x) return x + " << i << " end\n";
		lua << "return M\n";
	}
}

// rmdir removes only an empty directory, so both files of all indices have to go first. The names
// are rebuilt with script_name, as in write_files.
void remove_files() {
	for (int i = 0; i < SCRIPT_COUNT; i++) {
		unlink((folder + "/" + script_name(i) + ".qz").c_str());
		unlink((folder + "/" + script_name(i) + ".lua").c_str());
	}
	rmdir(folder.c_str());
}

// The core level comes up before the servers level, and the languages are started last.
// stop_module undoes this in exactly the reverse order; the load benchmarks call the two as a pair
// to forget loaded scripts.
void start_module() {
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_CORE);
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	ScriptServer::init_languages();
}

void stop_module() {
	ScriptServer::finish_languages();
	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_CORE);
}

String first_script() {
	return "res://" + String(script_name(0).c_str()) + ".qz";
}

// ---- Loading

void BM_LoadCold(benchmark::State &state) {
	for (auto _ : state) {
		Ref<QZScript> script = ResourceLoader::load(first_script());
		if (script.is_null() || !script->is_valid()) {
			state.SkipWithError("the scripts did not load");
			return;
		}
		// Taking the module down and bringing it up again is kept off the clock, so the measured
		// time is the load and the validity test only. The local reference is dropped before the
		// module stops, so that it does not keep the script alive across the restart.
		state.PauseTiming();
		// Every script goes again: the next load parses, analyses and compiles all of them.
		script = Ref<QZScript>();
		stop_module();
		start_module();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_LoadCold)->Unit(benchmark::kMillisecond);

void BM_LoadCached(benchmark::State &state) {
	// This reference is taken before timing starts, so the first, full load is not measured. It
	// also keeps the script alive between iterations and gives the loop an object to compare with.
	Ref<QZScript> held = ResourceLoader::load(first_script());
	for (auto _ : state) {
		Ref<QZScript> script = ResourceLoader::load(first_script());
		benchmark::DoNotOptimize(script.ptr());
		if (script != held) {
			state.SkipWithError("not the cached script");
		}
	}
	// The held reference goes before the module stops. The restart then leaves no loaded script
	// behind for a benchmark that runs later.
	held = Ref<QZScript>();
	stop_module();
	start_module();
}
BENCHMARK(BM_LoadCached);

lua_State *new_lua_with_path() {
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	// This replaces the search path instead of extending it, so require('s0') looks for s0.lua in
	// the temporary folder alone among Lua files.
	const std::string path = "package.path = '" + folder + "/?.lua'";
	luaL_dostring(L, path.c_str());
	return L;
}

void BM_LoadCold_Lua(benchmark::State &state) {
	for (auto _ : state) {
		state.PauseTiming();
		// A new state has none of the generated modules in package.loaded, so each iteration reads
		// and compiles the files again. Creating and closing the state happen while the timer is
		// paused.
		lua_State *L = new_lua_with_path();
		state.ResumeTiming();
		if (luaL_dostring(L, "return require('s0')") != LUA_OK) {
			state.SkipWithError("the modules did not load");
		}
		state.PauseTiming();
		lua_close(L);
		state.ResumeTiming();
	}
}
BENCHMARK(BM_LoadCold_Lua)->Unit(benchmark::kMillisecond);

void BM_LoadCached_Lua(benchmark::State &state) {
	lua_State *L = new_lua_with_path();
	luaL_dostring(L, "require('s0')");
	lua_getglobal(L, "require");
	// luaL_ref pops the function and stores it in the registry, so the loop fetches it by integer
	// and does not pay for a global look-up by name.
	const int require = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, require);
		lua_pushstring(L, "s0");
		lua_call(L, 1, 1);
		benchmark::DoNotOptimize(lua_topointer(L, -1));
		// Popping the result brings the stack back to its level before the iteration; otherwise it
		// would grow by one value per call.
		lua_pop(L, 1);
	}
	lua_close(L);
}
BENCHMARK(BM_LoadCached_Lua);

// ---- Await and resume

const char *const waiter_source = "extends Object\n"
								  "signal tick\n"
								  "var count := 0\n"
								  "func wait_forever() -> void:\n"
								  "\twhile true:\n"
								  "\t\tawait tick\n"
								  "\t\tcount += 1\n";

// The text is compiled by reload, so the source and the path have to be set before it. The path
// only labels the script: no file of that name is written to the folder.
Ref<QZScript> script_from_text(const char *p_text, const char *p_path) {
	Ref<QZScript> script;
	script.instantiate();
	script->set_source_code(p_text);
	script->set_path_cache(p_path);
	script->reload();
	return script;
}

void BM_AwaitResume(benchmark::State &state) {
	Ref<QZScript> script = script_from_text(waiter_source, "res://waiter.qz");
	Object *object = memnew(Object);
	object->set_script(script);
	Callable::CallError error;
	// The first call enters the loop and suspends at the await before it touches count. From then
	// on one emission resumes the call, adds one to count and suspends it again, which is why
	// count must equal the number of emissions at the end.
	object->callp("wait_forever", nullptr, 0, error);
	const StringName tick("tick");
	int64_t resumed = 0;
	for (auto _ : state) {
		object->emit_signal(tick);
		resumed++;
	}
	if (int64_t(object->get("count")) != resumed) {
		state.SkipWithError("the call did not resume every time");
	}
	memdelete(object);
}
BENCHMARK(BM_AwaitResume);

void BM_AwaitResume_Lua(benchmark::State &state) {
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	luaL_dostring(L, "count = 0\nfunction wait_forever() while true do coroutine.yield() count = count + 1 end end");
	lua_State *co = lua_newthread(L);
	// The registry reference keeps the coroutine from being collected, since luaL_ref also pops it
	// off the main stack, where lua_newthread had left it.
	const int thread = luaL_ref(L, LUA_REGISTRYINDEX);
	lua_getglobal(co, "wait_forever");
	int results = 0;
	// This untimed resume starts the function and runs it to its first yield, with count still 0.
	// The timed ones each go round the loop once, as the emissions do on the script side.
	lua_resume(co, L, 0, &results);
	int64_t resumed = 0;
	for (auto _ : state) {
		lua_resume(co, L, 0, &results);
		resumed++;
	}
	// The coroutine shares its globals with the main state, so the count it raised can be read
	// here.
	lua_getglobal(L, "count");
	if (lua_tointeger(L, -1) != resumed) {
		state.SkipWithError("the coroutine did not resume every time");
	}
	luaL_unref(L, LUA_REGISTRYINDEX, thread);
	lua_close(L);
}
BENCHMARK(BM_AwaitResume_Lua);

// ---- A script method called from C++ by name

void BM_MethodCall(benchmark::State &state) {
	Ref<QZScript> script = script_from_text("extends Object\nvar total := 0\nfunc add(x: int) -> int:\n\ttotal += x\n\treturn total\n", "res://adder.qz");
	Object *object = memnew(Object);
	object->set_script(script);
	const StringName add("add");
	// Adding 1 per call makes the final total equal to the number of calls, which the test after
	// the loop relies on. The name and the argument are built once, outside the timed part.
	const Variant one = 1;
	const Variant *arguments[1] = { &one };
	int64_t calls = 0;
	for (auto _ : state) {
		Callable::CallError error;
		const Variant result = object->callp(add, arguments, 1, error);
		benchmark::DoNotOptimize(result);
		calls++;
	}
	if (int64_t(object->get("total")) != calls) {
		state.SkipWithError("wrong total");
	}
	memdelete(object);
}
BENCHMARK(BM_MethodCall);

void BM_MethodCall_Lua(benchmark::State &state) {
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	luaL_dostring(L, "adder = { total = 0 }\nfunction adder:add(x) self.total = self.total + x return self.total end");
	lua_getglobal(L, "adder");
	const int object = luaL_ref(L, LUA_REGISTRYINDEX);
	int64_t calls = 0;
	for (auto _ : state) {
		// By name, as callp finds the method by name: the field look-up, then the call.
		lua_rawgeti(L, LUA_REGISTRYINDEX, object);
		// The stack goes from [adder] to [adder, add], and lua_insert turns it into [add, adder].
		// With the 1 pushed on top, the call takes two arguments, because a function defined with
		// a colon receives the table as its hidden first parameter.
		lua_getfield(L, -1, "add");
		lua_insert(L, -2);
		lua_pushinteger(L, 1);
		lua_pcall(L, 2, 1, 0);
		benchmark::DoNotOptimize(lua_tointeger(L, -1));
		lua_pop(L, 1);
		calls++;
	}
	lua_rawgeti(L, LUA_REGISTRYINDEX, object);
	lua_getfield(L, -1, "total");
	if (lua_tointeger(L, -1) != calls) {
		state.SkipWithError("wrong total");
	}
	lua_close(L);
}
BENCHMARK(BM_MethodCall_Lua);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, []() {
				os = new OS_Linux;
				Thread::make_main_thread();
				os->initialize();
				engine = memnew(Engine);
				register_core_types();
				register_core_driver_types();
				settings = memnew(ProjectSettings);
				register_core_settings();
				// write_files has to run before the resource path is set, since it creates the
				// folder and stores its name. The module starts last, once core types, drivers and
				// settings are in place.
				write_files();
				settings->set_resource_path(String::parse_utf8(folder.c_str()));
				start_module(); },
			[]() {
				// The module stops first, while the settings, the engine and the core types it was
				// started on still exist. The os object goes last, after finalize_core has been
				// called on it.
				stop_module();
				remove_files();
				memdelete(settings);
				unregister_core_driver_types();
				memdelete(engine);
				unregister_core_types();
				os->finalize_core();
				delete os;
			});
}
