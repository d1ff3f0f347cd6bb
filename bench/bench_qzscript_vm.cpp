// The QZScript virtual machine on assembled kernels (recursive fib, a counting loop, indexing,
// native method calls through method binds, lambda calls), each in its typed form and with
// general instructions only, beside the same kernels in Lua 5.4. One iteration is one call of
// the kernel from C++ on both sides.

#include "bench/bench_support.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_byte_codegen.h"
#include "modules/qzscript/qzscript_language.h"

#include "core/object/method_bind.h"
#include "core/variant/array.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

using Address = QZScriptCodeGenerator::Address;
using Gen = QZScriptByteCodeGenerator;

// FIB_RESULT is a literal for n = 20 and must be changed along with this number. LOOP_RESULT is
// computed from LOOP_N and follows by itself.
constexpr int FIB_N = 20;
constexpr int LOOP_N = 1000;

QZScriptDataType int_type() {
	return QZScriptDataType::builtin(Variant::INT);
}

// The value is stored in the constant table of the generator passed in, and the address holds its
// position there. Such an address is therefore good only for the function that generator is
// building.
Address constant(Gen &p_gen, const Variant &p_value) {
	return Address(Address::CONSTANT, p_gen.add_constant(p_value), QZScriptDataType::builtin(p_value.get_type()));
}

// Each temporary taken here has to be given back with pop_temporary before the function is
// finished. Without a type argument the slot is untyped and can hold any value.
Address temp(Gen &p_gen, const QZScriptDataType &p_type = QZScriptDataType()) {
	return Address(Address::TEMPORARY, p_gen.add_temporary(p_type), p_type);
}

// Opens `for i in range(0, n)`; the caller writes the body and calls close_range.
Address open_range(Gen &p_gen, const Address &p_n) {
	// The calls have to come in this order: block, loop, range bounds, loop variable, first
	// iteration step. With start 0 and step 1 the variable runs from 0 to n - 1. The block and the
	// loop stay open on return, so each use needs its close_range.
	p_gen.start_block();
	p_gen.start_for(int_type(), QZScriptDataType(), true);
	p_gen.write_for_range_assignment(constant(p_gen, 0), p_n, constant(p_gen, 1));
	const Address i(Address::LOCAL_VARIABLE, p_gen.add_local("i", int_type()), int_type());
	p_gen.write_for_iteration(i, false, true);
	return i;
}

void close_range(Gen &p_gen) {
	// The loop is closed before the block that holds its variable, the reverse of the order in
	// open_range.
	p_gen.write_endfor(true);
	p_gen.end_block();
}

// fib(n: int): if n < 2: return n; return self.fib(n - 1) + self.fib(n - 2)
void fib_body(Gen &gen) {
	const Address n(Address::FUNCTION_PARAMETER, gen.add_parameter("n", false, int_type()), int_type());
	const Address less = temp(gen, QZScriptDataType::builtin(Variant::BOOL));
	gen.write_binary_operator(less, Variant::OP_LESS, n, constant(gen, 2));
	gen.write_if(less);
	gen.write_return(n, false);
	gen.write_endif();
	// One temporary serves both arguments. It can be overwritten with n - 2 because the first call
	// has finished by then and its result is in r1.
	const Address a = temp(gen, int_type());
	gen.write_binary_operator(a, Variant::OP_SUBTRACT, n, constant(gen, 1));
	// The call goes by name through self, so its result has no static type. r1, r2 and the sum are
	// therefore untyped, and the final addition cannot use integer operands known in advance, even
	// in the typed script.
	const Address r1 = temp(gen);
	gen.write_call_self(r1, "fib", { a });
	gen.write_binary_operator(a, Variant::OP_SUBTRACT, n, constant(gen, 2));
	const Address r2 = temp(gen);
	gen.write_call_self(r2, "fib", { a });
	const Address sum = temp(gen);
	gen.write_binary_operator(sum, Variant::OP_ADD, r1, r2);
	gen.write_return(sum, false);
	// Five temporaries are open at this point: less, a, r1, r2 and sum. The count has to be kept
	// in step when one is added or removed above.
	for (int i = 0; i < 5; i++) {
		gen.pop_temporary();
	}
}

// loop(n: int): s = 0; for i in range(0, n): s = s + i; return s
void loop_body(Gen &gen) {
	const Address n(Address::FUNCTION_PARAMETER, gen.add_parameter("n", false, int_type()), int_type());
	const Address s(Address::LOCAL_VARIABLE, gen.add_local("s", int_type()), int_type());
	gen.write_assign(s, constant(gen, 0));
	const Address i = open_range(gen, n);
	// s is both the target and the left operand, so the loop needs no temporary. For n = 1000 it
	// ends at 1000 * 999 / 2 = 499500.
	gen.write_binary_operator(s, Variant::OP_ADD, s, i);
	close_range(gen);
	gen.write_return(s, false);
}

// index(a: PackedInt64Array, n: int): s = 0; for i in range(0, n): s = s + a[i]; return s
void index_body(Gen &gen) {
	const QZScriptDataType packed = QZScriptDataType::builtin(Variant::PACKED_INT64_ARRAY);
	const Address a(Address::FUNCTION_PARAMETER, gen.add_parameter("a", false, packed), packed);
	const Address n(Address::FUNCTION_PARAMETER, gen.add_parameter("n", false, int_type()), int_type());
	const Address s(Address::LOCAL_VARIABLE, gen.add_local("s", int_type()), int_type());
	gen.write_assign(s, constant(gen, 0));
	const Address i = open_range(gen, n);
	// The temporary is taken and released inside the loop body, so it is balanced before
	// close_range ends the block. write_get names the target first, then the index, then the
	// container: element = a[i].
	const Address element = temp(gen, int_type());
	gen.write_get(element, i, a);
	gen.write_binary_operator(s, Variant::OP_ADD, s, element);
	gen.pop_temporary();
	close_range(gen);
	gen.write_return(s, false);
}

// Set by build_scripts before it generates calls_body, which places the pointer in the instruction
// it writes.
MethodBind *get_id_method = nullptr;

// calls(o: Object, n: int): for i in range(0, n): r = o.get_instance_id(); return r
void calls_body(Gen &gen) {
	const Address o(Address::FUNCTION_PARAMETER, gen.add_parameter("o", false, QZScriptDataType()), QZScriptDataType());
	const Address n(Address::FUNCTION_PARAMETER, gen.add_parameter("n", false, int_type()), int_type());
	const Address r(Address::LOCAL_VARIABLE, gen.add_local("r", int_type()), int_type());
	// The start value is what the function returns when n is 0 and the loop body does not run.
	// Otherwise r holds the id from the last call.
	gen.write_assign(r, constant(gen, 0));
	open_range(gen, n);
	gen.write_call_method_bind_validated(r, o, get_id_method, {});
	close_range(gen);
	gen.write_return(r, false);
}

// Set anew for each of the two scripts just before its bodies are built, so the lambda is
// generated in the same instruction mode as the function that calls it. It is a global because the
// body functions receive nothing but the generator.
QZScriptFunction *lambda_function = nullptr;

// lambdas(n: int): f = func(x: int): return x + 1; s = 0; for i in range(0, n): s = f.call(s); return s
void lambdas_body(Gen &gen) {
	const Address n(Address::FUNCTION_PARAMETER, gen.add_parameter("n", false, int_type()), int_type());
	const Address f(Address::LOCAL_VARIABLE, gen.add_local("f", QZScriptDataType()), QZScriptDataType());
	const Address s(Address::LOCAL_VARIABLE, gen.add_local("s", QZScriptDataType()), QZScriptDataType());
	// The empty list means that the lambda captures nothing; x arrives as an ordinary argument.
	gen.write_lambda(f, lambda_function, {}, false);
	gen.write_assign(s, constant(gen, 0));
	open_range(gen, n);
	// s is the argument and also receives the result, so each round depends on the one before.
	// Starting from 0 and adding 1 per call, it ends at n, the value BM_LambdaCalls checks.
	gen.write_call(s, f, "call", { s });
	close_range(gen);
	gen.write_return(s, false);
}

QZScriptLanguage *language = nullptr;
Ref<QZScript> typed_script;
Ref<QZScript> general_script;
Object *typed_owner = nullptr;
Object *general_owner = nullptr;

// Runs one body between write_start and write_end, then adds the finished function to the script,
// which is how run finds it by name later. The body is a plain function pointer and cannot
// capture, so other inputs reach it through globals.
QZScriptFunction *build(QZScript *p_script, const char *p_name, void (*p_body)(Gen &)) {
	Gen gen;
	gen.write_start(p_script, p_name, false, Variant(), QZScriptDataType());
	p_body(gen);
	QZScriptFunction *function = gen.write_end();
	p_script->add_member_function(function);
	return function;
}

void build_scripts() {
	// The language object is created before the first script and, in free_scripts, deleted after
	// the last one.
	language = memnew(QZScriptLanguage);
	get_id_method = ClassDB::get_method("Object", "get_instance_id");
	for (int general = 0; general < 2; general++) {
		// The switch belongs to the generator class and not to one generator, so it has to be set
		// before the functions of this pass are generated. Pass 0 builds the typed script, pass 1
		// the one with general instructions only.
		Gen::set_general_instructions_only(general == 1);
		Ref<QZScript> script;
		script.instantiate();
		{
			Gen gen;
			gen.write_start(script.ptr(), "plus_one", false, Variant(), QZScriptDataType());
			const Address x(Address::FUNCTION_PARAMETER, gen.add_parameter("x", false, int_type()), int_type());
			const Address result = temp(gen, int_type());
			gen.write_binary_operator(result, Variant::OP_ADD, x, constant(gen, 1));
			gen.write_return(result, false);
			gen.pop_temporary();
			// This function is not added to the script as a member. It is reached only through the
			// pointer, which lambdas_body embeds.
			lambda_function = gen.write_end();
		}
		build(script.ptr(), "fib", fib_body);
		build(script.ptr(), "loop", loop_body);
		build(script.ptr(), "index", index_body);
		build(script.ptr(), "calls", calls_body);
		build(script.ptr(), "lambdas", lambdas_body);
		Object *owner = memnew(Object);
		// The owner is a bare Object; this gives it the script instance that run later fetches
		// from it.
		script->create_instance(owner);
		(general ? general_script : typed_script) = script;
		(general ? general_owner : typed_owner) = owner;
	}
	// The switch is put back, so a generator used after this point writes typed instructions
	// again.
	Gen::set_general_instructions_only(false);
}

void free_scripts() {
	// The owners go first, since their instances refer to the scripts; then the script references
	// are dropped, and the language goes last.
	memdelete(typed_owner);
	memdelete(general_owner);
	typed_script.unref();
	general_script.unref();
	memdelete(language);
}

Variant run(Object *p_owner, const char *p_name, const Variant &p_a, const Variant &p_b = Variant(), int p_argc = 1) {
	// The cast is unchecked: the owner must carry an instance of a QZScript, as the two built by
	// build_scripts do.
	QZScriptInstance *instance = static_cast<QZScriptInstance *>(p_owner->get_script_instance());
	// This look-up is part of the measured call, including the StringName made from the text. The
	// Lua side pays a comparable price with lua_getglobal in its loop.
	QZScriptFunction *function = instance->script->member_functions[StringName(p_name)];
	// Both pointers are filled in every case, and p_argc says how many count: 1 for fib, loop and
	// lambdas, 2 for index and calls.
	const Variant *args[2] = { &p_a, &p_b };
	Callable::CallError error;
	return function->call(instance, args, p_argc, error);
}

PackedInt64Array make_numbers() {
	PackedInt64Array numbers;
	for (int i = 0; i < LOOP_N; i++) {
		// The elements are 0, 3, 6 up to 2997, so their sum is three times LOOP_RESULT, 1498500.
		// BM_Index and its Lua twin both check against that.
		numbers.push_back(i * 3);
	}
	return numbers;
}

void check(benchmark::State &p_state, const Variant &p_got, int64_t p_expected) {
	if (int64_t(p_got) != p_expected) {
		p_state.SkipWithError("wrong result");
	}
}

constexpr int64_t FIB_RESULT = 6765; // fib(20)
constexpr int64_t LOOP_RESULT = int64_t(LOOP_N) * (LOOP_N - 1) / 2;

void BM_Fib(benchmark::State &state) {
	// The benchmark argument picks the script: 0 the typed one, 1 the general one. The same line
	// opens the other script benchmarks below.
	Object *owner = state.range(0) ? general_owner : typed_owner;
	for (auto _ : state) {
		const Variant result = run(owner, "fib", FIB_N);
		benchmark::DoNotOptimize(result);
		check(state, result, FIB_RESULT);
	}
}
BENCHMARK(BM_Fib)->ArgName("general")->Arg(0)->Arg(1);

void BM_Loop(benchmark::State &state) {
	Object *owner = state.range(0) ? general_owner : typed_owner;
	for (auto _ : state) {
		const Variant result = run(owner, "loop", LOOP_N);
		check(state, result, LOOP_RESULT);
	}
}
BENCHMARK(BM_Loop)->ArgName("general")->Arg(0)->Arg(1);

void BM_Index(benchmark::State &state) {
	Object *owner = state.range(0) ? general_owner : typed_owner;
	// The array is built and wrapped once, before the loop, so filling it is not measured.
	const Variant numbers = make_numbers();
	for (auto _ : state) {
		const Variant result = run(owner, "index", numbers, LOOP_N, 2);
		check(state, result, 3 * LOOP_RESULT);
	}
}
BENCHMARK(BM_Index)->ArgName("general")->Arg(0)->Arg(1);

void BM_MethodBindCalls(benchmark::State &state) {
	Object *owner = state.range(0) ? general_owner : typed_owner;
	Object *target = memnew(Object);
	const Variant target_value(target);
	for (auto _ : state) {
		const Variant result = run(owner, "calls", target_value, LOOP_N, 2);
		// The kernel returns the id from its last native call, which has to be that of this
		// target.
		check(state, result, int64_t(uint64_t(target->get_instance_id())));
	}
	memdelete(target);
}
BENCHMARK(BM_MethodBindCalls)->ArgName("general")->Arg(0)->Arg(1);

void BM_LambdaCalls(benchmark::State &state) {
	Object *owner = state.range(0) ? general_owner : typed_owner;
	for (auto _ : state) {
		const Variant result = run(owner, "lambdas", LOOP_N);
		check(state, result, LOOP_N);
	}
}
BENCHMARK(BM_LambdaCalls)->ArgName("general")->Arg(0)->Arg(1);

// ---- The same kernels in Lua 5.4, each a global function called from C once per iteration.

const char *lua_kernels = R"lua(
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function loop(n) local s = 0 for i = 0, n - 1 do s = s + i end return s end
function index(a, n) local s = 0 for i = 1, n do s = s + a[i] end return s end
function calls(o, n) local r = 0 for i = 0, n - 1 do r = o:get_instance_id() end return r end
function lambdas(n) local f = function(x) return x + 1 end local s = 0 for i = 0, n - 1 do s = f(s) end return s end
)lua";

// The native method of the Lua side: a C function reading an id stored in the object's table,
// as a method bind reads it from the object.
int lua_get_instance_id(lua_State *L) {
	// Stack slot 1 is the receiver, which o:get_instance_id() passes as the first argument. The
	// return value 1 tells Lua how many results lie on the stack.
	lua_getfield(L, 1, "id");
	return 1;
}

lua_State *new_lua() {
	lua_State *L = luaL_newstate();
	luaL_openlibs(L);
	luaL_dostring(L, lua_kernels);
	return L;
}

// The caller pushes the function and then its arguments. lua_call removes them and leaves one
// result, which is popped here, so the stack is level again after each iteration. The call is not
// protected: an error in a kernel would end the process instead of failing the benchmark.
int64_t lua_run(lua_State *L, int p_function, int p_args) {
	lua_call(L, p_args, 1);
	const int64_t result = lua_tointeger(L, -1);
	lua_pop(L, 1);
	(void)p_function;
	return result;
}

void BM_Fib_Lua(benchmark::State &state) {
	lua_State *L = new_lua();
	for (auto _ : state) {
		lua_getglobal(L, "fib");
		lua_pushinteger(L, FIB_N);
		if (lua_run(L, 0, 1) != FIB_RESULT) {
			state.SkipWithError("wrong result");
		}
	}
	lua_close(L);
}
BENCHMARK(BM_Fib_Lua);

void BM_Loop_Lua(benchmark::State &state) {
	lua_State *L = new_lua();
	for (auto _ : state) {
		lua_getglobal(L, "loop");
		lua_pushinteger(L, LOOP_N);
		if (lua_run(L, 0, 1) != LOOP_RESULT) {
			state.SkipWithError("wrong result");
		}
	}
	lua_close(L);
}
BENCHMARK(BM_Loop_Lua);

void BM_Index_Lua(benchmark::State &state) {
	lua_State *L = new_lua();
	// The array part is sized in advance for all the elements. Lua counts from 1, so value i * 3
	// goes to slot i + 1: a[1] is 0 and a[1000] is 2997, the same numbers as on the script side.
	lua_createtable(L, LOOP_N, 0);
	for (int i = 0; i < LOOP_N; i++) {
		lua_pushinteger(L, int64_t(i) * 3);
		lua_rawseti(L, -2, i + 1);
	}
	// The reference takes the table off the stack and keeps it alive in the registry, from where
	// each iteration pushes it again.
	const int table = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_getglobal(L, "index");
		lua_rawgeti(L, LUA_REGISTRYINDEX, table);
		lua_pushinteger(L, LOOP_N);
		if (lua_run(L, 0, 2) != 3 * LOOP_RESULT) {
			state.SkipWithError("wrong result");
		}
	}
	lua_close(L);
}
BENCHMARK(BM_Index_Lua);

void BM_MethodBindCalls_Lua(benchmark::State &state) {
	lua_State *L = new_lua();
	lua_newtable(L);
	// The number only has to match the one tested in the loop below; it stands in for the id of a
	// real object.
	lua_pushinteger(L, 12345);
	lua_setfield(L, -2, "id");
	// Each lua_setfield pops the value it stores, so the table is back on top here and at index -2
	// once the function is pushed.
	lua_pushcfunction(L, lua_get_instance_id);
	lua_setfield(L, -2, "get_instance_id");
	const int object = luaL_ref(L, LUA_REGISTRYINDEX);
	for (auto _ : state) {
		lua_getglobal(L, "calls");
		lua_rawgeti(L, LUA_REGISTRYINDEX, object);
		lua_pushinteger(L, LOOP_N);
		if (lua_run(L, 0, 2) != 12345) {
			state.SkipWithError("wrong result");
		}
	}
	lua_close(L);
}
BENCHMARK(BM_MethodBindCalls_Lua);

void BM_LambdaCalls_Lua(benchmark::State &state) {
	lua_State *L = new_lua();
	for (auto _ : state) {
		lua_getglobal(L, "lambdas");
		lua_pushinteger(L, LOOP_N);
		if (lua_run(L, 0, 1) != LOOP_N) {
			state.SkipWithError("wrong result");
		}
	}
	lua_close(L);
}
BENCHMARK(BM_LambdaCalls_Lua);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, []() {
				start_object_runtime();
				// The tables and the Object class have to be registered before build_scripts runs,
				// because it creates variants and looks up get_instance_id on Object.
				Variant::register_builtin_tables();
				ClassDB::register_class<Object>();
				build_scripts(); },
			[]() {
				// The scripts and their owners are freed while the variant tables are still
				// registered, and the object runtime ends last.
				free_scripts();
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
