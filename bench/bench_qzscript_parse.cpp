// Whole-script parse speed of QZScript on the generated program of the tokenizer benchmark
// (bench/gen_qzscript_program.py, fixed seed): `parse` from source text and `parse_binary` from
// the token stream the tests' writer makes of it, with the tree's memory (heap bytes still held
// once the parse has returned, glibc's count). Peers: `luac5.4 -p` on the Lua form (process
// start included; an empty file's run is measured too, to subtract), and Debian python3's
// `ast.parse` and `compile` on the Python form (timed inside the interpreter). The analysis of
// the parsed program (every class, member, body and expression typed and checked) is measured on
// its own and with the parse, against the same peers: `luac5.4 -p` only parses, python3's
// `compile` also builds code objects.
#include "bench/bench_support.h"
#include "core/core_constants.h"
#include "core/io/resource.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_utility_functions.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>

namespace {

const std::string program_dir = "/tmp/zunar_bench_qzscript_parse_program";
String program_text;
Vector<uint8_t> plain_stream;
int64_t program_lines = 0;

std::string read_file(const std::string &p_path) {
	std::ifstream file(p_path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void prepare_program() {
	const std::string command = "python3 " ZUNAR_BENCH_SOURCE_DIR "/gen_qzscript_program.py " + program_dir + " 3000 full";
	if (std::system(command.c_str()) != 0) {
		fprintf(stderr, "The program generator failed.\n");
		std::exit(1);
	}
	const std::string text = read_file(program_dir + "/program.qz");
	program_text = String::parse_utf8(text.c_str(), int(text.size()));
	for (char c : text) {
		program_lines += c == '\n';
	}
	QZScriptStreamServices services;
	services.decode_value = qzscript_test::decode_test_constant;
	QZScriptTokenizerBuffer::set_stream_services(services);
	plain_stream = qzscript_test::to_vector(qzscript_test::write_stream(program_text));
	std::ofstream(program_dir + "/empty.lua").close();
}

// Bytes the C heap has handed out and not taken back (glibc's count).
uint64_t heap_in_use() {
	return uint64_t(mallinfo2().uordblks);
}

void report_lines(benchmark::State &state) {
	state.counters["lines/s"] = benchmark::Counter(double(program_lines * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}

void report(benchmark::State &state, uint64_t p_tree_bytes) {
	report_lines(state);
	state.counters["tree_MB"] = double(p_tree_bytes) / (1024.0 * 1024.0);
}

void BM_ParseText(benchmark::State &state) {
	uint64_t tree_bytes = 0;
	for (auto _ : state) {
		const uint64_t before = heap_in_use();
		QZScriptParser parser;
		if (parser.parse(program_text, "res://program.qz", false) != OK) {
			state.SkipWithError("the program did not parse");
			return;
		}
		tree_bytes = heap_in_use() - before;
	}
	report(state, tree_bytes);
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseBinary(benchmark::State &state) {
	uint64_t tree_bytes = 0;
	for (auto _ : state) {
		const uint64_t before = heap_in_use();
		QZScriptParser parser;
		if (parser.parse_binary(plain_stream, "res://program.qzc") != OK) {
			state.SkipWithError("the stream did not parse");
			return;
		}
		tree_bytes = heap_in_use() - before;
	}
	report(state, tree_bytes);
}
BENCHMARK(BM_ParseBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the analysis reads of the engine: the value tables, the global constants, the language's
// built-in functions and globals, and the classes scripts extend.
QZScriptLanguage *bench_language = nullptr;

void prepare_analysis() {
	Variant::register_builtin_tables();
	register_global_constants();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	QZScriptUtilityFunctions::register_functions();
	bench_language = memnew(QZScriptLanguage);
}

void finish_analysis() {
	memdelete(bench_language);
	bench_language = nullptr;
	QZScriptUtilityFunctions::unregister_functions();
	QZScriptParser::release_static_tables();
	unregister_global_constants();
	Variant::unregister_builtin_tables();
}

// The analysis alone: each iteration parses a fresh tree untimed, then analyses it.
void BM_Analyze(benchmark::State &state) {
	int errors = 0;
	for (auto _ : state) {
		state.PauseTiming();
		QZScriptParser *parser = memnew(QZScriptParser);
		if (parser->parse(program_text, "res://program.qz", false) != OK) {
			memdelete(parser);
			state.SkipWithError("the program did not parse");
			return;
		}
		state.ResumeTiming();
		QZScriptAnalyzer analyzer(parser);
		analyzer.analyze();
		errors = parser->get_errors().size();
		state.PauseTiming();
		memdelete(parser);
		state.ResumeTiming();
	}
	report_lines(state);
	// The generated inner classes extend RefCounted and use "@onready", which its handler refuses:
	// the analysis runs through all the same.
	state.counters["errors"] = errors;
}
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parse and analysis of the text, the tree freed inside the loop.
void BM_ParseAndAnalyze(benchmark::State &state) {
	for (auto _ : state) {
		QZScriptParser parser;
		if (parser.parse(program_text, "res://program.qz", false) != OK) {
			state.SkipWithError("the program did not parse");
			return;
		}
		QZScriptAnalyzer analyzer(&parser);
		analyzer.analyze();
	}
	report_lines(state);
}
BENCHMARK(BM_ParseAndAnalyze)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LuacParse(benchmark::State &state) {
	run_peer_command(state, "luac5.4 -p " + program_dir + "/program.lua");
}
BENCHMARK(BM_LuacParse)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LuacEmptyFile(benchmark::State &state) {
	run_peer_command(state, "luac5.4 -p " + program_dir + "/empty.lua");
}
BENCHMARK(BM_LuacEmptyFile)->Unit(benchmark::kMillisecond)->UseManualTime();

// Python's own timing of one call, read back from its output.
void run_python(benchmark::State &state, const char *p_call) {
	const std::string command = "python3 -c \"import ast, time, sys; s = open('" + program_dir +
			"/program.py').read(); t = time.perf_counter(); " + p_call + "; print(time.perf_counter() - t)\"";
	run_self_timed_peer(state, command);
}

void BM_PythonAstParse(benchmark::State &state) {
	run_python(state, "ast.parse(s)");
}
BENCHMARK(BM_PythonAstParse)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PythonCompile(benchmark::State &state) {
	run_python(state, "compile(s, 'program.py', 'exec')");
}
BENCHMARK(BM_PythonCompile)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				prepare_program();
				prepare_analysis();
			},
			[] {
				finish_analysis();
				program_text = String();
				plain_stream = Vector<uint8_t>();
				finish_object_runtime();
			});
}
