// Token throughput of the two QZScript readers on one generated program of about 10^5 lines
// (bench/gen_qzscript_program.py, fixed seed): the source text tokenizer, and the binary token
// stream reader on a plain and on a Zstandard-compressed stream (decoding included). The peer is
// `luac5.4 -p` on the Lua form of the same program: a whole parse, so an upper bound for the
// tokenizing part of it.
#include "bench/bench_support.h"
#include "modules/qzscript/qzscript_tokenizer.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "tests/modules/qzscript/qzscript_stream_writer.h"

#include <zstd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string program_dir = "/tmp/zunar_bench_qzscript_program";
String program_text;
Vector<uint8_t> plain_stream;
Vector<uint8_t> zstd_stream;
int64_t program_lines = 0;

// The adapter gives the stream reader one signed result: the number of bytes produced, or -1 for
// any libzstd error. p_dst_max is the capacity of the destination, so content that does not fit is
// reported as an error too.
int64_t decompress_with_libzstd(uint8_t *p_dst, int64_t p_dst_max, const uint8_t *p_src, int64_t p_src_size) {
	const size_t result = ZSTD_decompress(p_dst, size_t(p_dst_max), p_src, size_t(p_src_size));
	return ZSTD_isError(result) ? -1 : int64_t(result);
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string &p_path) {
	std::ifstream file(p_path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void prepare_program() {
	const std::string command = "python3 " ZUNAR_BENCH_SOURCE_DIR "/gen_qzscript_program.py " + program_dir;
	if (std::system(command.c_str()) != 0) {
		fprintf(stderr, "The program generator failed.\n");
		std::exit(1);
	}
	const std::string text = read_file(program_dir + "/program.qz");
	program_text = String::parse_utf8(text.c_str(), int(text.size()));
	for (char c : text) {
		// The comparison yields 0 or 1, so this counts newline characters; a last line without one
		// is not counted.
		program_lines += c == '\n';
	}

	// The reader takes its value decoder and its decompressor from this shared setting, so it is
	// installed here, before a benchmark hands a stream to set_code_buffer.
	QZScriptStreamServices services;
	services.decode_value = qzscript_test::decode_test_constant;
	services.decompress_zstd = decompress_with_libzstd;
	QZScriptTokenizerBuffer::set_stream_services(services);

	// Both streams carry the same content bytes behind a header. The plain one passes 0 to the
	// header, the packed one passes the size of the content before compression.
	const std::vector<uint8_t> content = qzscript_test::write_stream_content(program_text);
	std::vector<uint8_t> plain = qzscript_test::stream_header(0);
	plain.insert(plain.end(), content.begin(), content.end());
	plain_stream = qzscript_test::to_vector(plain);

	// ZSTD_compressBound gives the largest size the compressed data can need. The buffer starts at
	// that size, and resize then cuts it to the length ZSTD_compress returned, so no unused tail
	// follows the data in the stream.
	std::vector<uint8_t> packed(ZSTD_compressBound(content.size()));
	packed.resize(ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), 3));
	std::vector<uint8_t> compressed = qzscript_test::stream_header(uint32_t(content.size()));
	compressed.insert(compressed.end(), packed.begin(), packed.end());
	zstd_stream = qzscript_test::to_vector(compressed);
}

void BM_TextTokenizer(benchmark::State &state) {
	// The count runs on over all iterations and leaves out the end token. That is why it goes into
	// the rate as it is, while program_lines, the figure for a single pass, is multiplied by the
	// iterations.
	int64_t tokens = 0;
	for (auto _ : state) {
		QZScriptTokenizerText tokenizer;
		tokenizer.set_source_code(program_text);
		while (tokenizer.scan().type != QZScriptTokenizer::Token::TK_EOF) {
			tokens++;
		}
	}
	state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
	state.counters["lines/s"] = benchmark::Counter(double(program_lines * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextTokenizer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration decodes the stream again before it scans, so the result covers both steps. Set
// against BM_StreamDecodePlain, the plain run shows what handing the tokens out costs.
void scan_stream(benchmark::State &state, const Vector<uint8_t> &p_stream) {
	int64_t tokens = 0;
	for (auto _ : state) {
		QZScriptTokenizerBuffer reader;
		if (reader.set_code_buffer(p_stream) != OK) {
			state.SkipWithError("stream refused");
			return;
		}
		while (reader.scan().type != QZScriptTokenizer::Token::TK_EOF) {
			tokens++;
		}
	}
	state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
	state.counters["lines/s"] = benchmark::Counter(double(program_lines * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}

// Decoding alone (tables and token list), without handing the tokens out.
void BM_StreamDecodePlain(benchmark::State &state) {
	for (auto _ : state) {
		QZScriptTokenizerBuffer reader;
		if (reader.set_code_buffer(plain_stream) != OK) {
			state.SkipWithError("stream refused");
			return;
		}
	}
	state.counters["lines/s"] = benchmark::Counter(double(program_lines * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamDecodePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamReaderPlain(benchmark::State &state) {
	scan_stream(state, plain_stream);
}
BENCHMARK(BM_StreamReaderPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

// This differs from BM_StreamReaderPlain only in the stream, so the gap between the two is the
// cost of decompressing.
void BM_StreamReaderZstd(benchmark::State &state) {
	scan_stream(state, zstd_stream);
}
BENCHMARK(BM_StreamReaderZstd)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the Lua compiler parsing the same program (process start included, about 1 ms).
void BM_LuacParse(benchmark::State &state) {
	const std::string command = "luac5.4 -p " + program_dir + "/program.lua";
	for (auto _ : state) {
		const auto start = std::chrono::steady_clock::now();
		if (std::system(command.c_str()) != 0) {
			state.SkipWithError("luac5.4 failed");
			return;
		}
		// The time is given in seconds, and UseManualTime makes it the one that counts.
		// std::system waits for the command to end, so the span also holds the start of the shell
		// that runs it.
		state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
}
BENCHMARK(BM_LuacParse)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				prepare_program();
			},
			[] {
				// These are globals, whose destructors would run only after main returns. Emptying
				// them here releases their memory while the object runtime is still up.
				program_text = String();
				plain_stream = Vector<uint8_t>();
				zstd_stream = Vector<uint8_t>();
				finish_object_runtime();
			});
}
