// Whole-script compile speed of QZScript on the generated program of the front-end benchmarks
// (bench/gen_qzscript_program.py, fixed seed, "full" mode): parse, analyse and compile from the
// source text, the tree and the compiled script freed inside the loop; and the compiler alone on
// an analysed tree. Peers: `luac5.4 -p` on the Lua form (process start included; an empty
// file's run is measured too, to subtract), and python3's `py_compile.compile` on the Python form
// (read, compile, write the .pyc; timed inside the interpreter).
#include "bench/bench_support.h"
#include "core/core_constants.h"
#include "core/io/resource.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_byte_codegen.h"
#include "modules/qzscript/qzscript_compiler.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_utility_functions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string compile_program_dir = "/tmp/zunar_bench_qzscript_compile_program";
String compile_program_text;
int64_t compile_program_lines = 0;
QZScriptLanguage *compile_bench_language = nullptr;

std::string read_program_file(const std::string &p_path) {
	std::ifstream file(p_path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void prepare_compile_program() {
	const std::string command = "python3 " ZUNAR_BENCH_SOURCE_DIR "/gen_qzscript_program.py " + compile_program_dir + " 3000 full";
	if (std::system(command.c_str()) != 0) {
		fprintf(stderr, "The program generator failed.\n");
		std::exit(1);
	}
	const std::string generated = read_program_file(compile_program_dir + "/program.qz");
	// The generated inner classes extend RefCounted, which refuses "@onready": those annotations are
	// dropped so that the program analyses without errors and compiles (the peers have no
	// annotations at all).
	const std::string annotation = "@onready ";
	std::string text;
	text.reserve(generated.size());
	size_t from = 0;
	for (size_t at = generated.find(annotation); at != std::string::npos; at = generated.find(annotation, from)) {
		text.append(generated, from, at - from);
		from = at + annotation.size();
	}
	text.append(generated, from, std::string::npos);
	compile_program_text = String::parse_utf8(text.c_str(), int(text.size()));
	for (char c : text) {
		compile_program_lines += c == '\n';
	}
	std::ofstream(compile_program_dir + "/empty.lua").close();
}

void prepare_compile_engine() {
	Variant::register_builtin_tables();
	register_global_constants();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<QZScript>();
	ClassDB::register_internal_class<QZScriptNativeClass>();
	QZScriptUtilityFunctions::register_functions();
	QZScriptByteCodeGenerator::set_script_utility_lookup(&QZScriptUtilityFunctions::get_function);
	compile_bench_language = memnew(QZScriptLanguage);
	QZScriptCompiler::native_class_of("RefCounted");
}

void finish_compile_engine() {
	memdelete(compile_bench_language);
	compile_bench_language = nullptr;
	QZScriptUtilityFunctions::unregister_functions();
	QZScriptParser::release_static_tables();
	unregister_global_constants();
	Variant::unregister_builtin_tables();
}

void report_compile_lines(benchmark::State &state) {
	state.counters["lines/s"] = benchmark::Counter(double(compile_program_lines * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}

// Compiles an analysed tree into a new script; false when any stage fails.
bool compile_tree(QZScriptParser &p_parser) {
	Ref<QZScript> script;
	script.instantiate();
	script->source_path = "res://program.qz";
	QZScriptCompiler compiler;
	const bool ok = compiler.compile(&p_parser, script.ptr()) == OK;
	script->clear();
	return ok;
}

void BM_ParseAnalyzeCompile(benchmark::State &state) {
	for (auto _ : state) {
		QZScriptParser parser;
		if (parser.parse(compile_program_text, "res://program.qz", false) != OK) {
			state.SkipWithError("the program did not parse");
			return;
		}
		QZScriptAnalyzer analyzer(&parser);
		if (analyzer.analyze() != OK) {
			state.SkipWithError("the program did not analyse");
			return;
		}
		if (!compile_tree(parser)) {
			state.SkipWithError("the program did not compile");
			return;
		}
	}
	report_compile_lines(state);
}
BENCHMARK(BM_ParseAnalyzeCompile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compiler alone: each iteration parses and analyses a fresh tree untimed.
void BM_CompileOnly(benchmark::State &state) {
	for (auto _ : state) {
		state.PauseTiming();
		QZScriptParser *parser = memnew(QZScriptParser);
		const bool ready = parser->parse(compile_program_text, "res://program.qz", false) == OK && QZScriptAnalyzer(parser).analyze() == OK;
		state.ResumeTiming();
		if (!ready || !compile_tree(*parser)) {
			memdelete(parser);
			state.SkipWithError("the program did not compile");
			return;
		}
		state.PauseTiming();
		memdelete(parser);
		state.ResumeTiming();
	}
	report_compile_lines(state);
}
BENCHMARK(BM_CompileOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LuacParseAndGenerate(benchmark::State &state) {
	run_peer_command(state, "luac5.4 -p " + compile_program_dir + "/program.lua");
}
BENCHMARK(BM_LuacParseAndGenerate)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LuacEmpty(benchmark::State &state) {
	run_peer_command(state, "luac5.4 -p " + compile_program_dir + "/empty.lua");
}
BENCHMARK(BM_LuacEmpty)->Unit(benchmark::kMillisecond)->UseManualTime();

// python3's own timing of py_compile.compile, read back from its output.
void BM_PythonPyCompile(benchmark::State &state) {
	const std::string command = "python3 -c \"import py_compile, time; t = time.perf_counter(); py_compile.compile('" + compile_program_dir +
			"/program.py', cfile='" + compile_program_dir + "/program.pyc', doraise=True); print(time.perf_counter() - t)\"";
	run_self_timed_peer(state, command);
}
BENCHMARK(BM_PythonPyCompile)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				prepare_compile_program();
				prepare_compile_engine();
			},
			[] {
				finish_compile_engine();
				compile_program_text = String();
				finish_object_runtime();
			});
}
