// Line and CSV reading through FileAccess against std::getline on the same file: a 16 MB text of
// short and long lines, and a CSV file of the same size with quoted fields.
#include "bench/bench_support.h"

#include "core/io/file_access.h"
#include "drivers/unix/file_access_unix.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

std::string text_path;
std::string csv_path;

void write_files() {
	const std::string stem = "/tmp/zunar_bench_file_access_" + std::to_string(getpid());
	text_path = stem + ".txt";
	csv_path = stem + ".csv";
	std::mt19937 rng(3);
	std::uniform_int_distribution<int> length(0, 120);
	std::string text;
	while (text.size() < 16'000'000) {
		const int n = length(rng);
		for (int i = 0; i < n; i++) {
			text += char('a' + (i * 7 + n) % 26);
		}
		text += '\n';
	}
	std::ofstream(text_path, std::ios::binary) << text;
	std::string csv;
	for (int row = 0; csv.size() < 16'000'000; row++) {
		csv += std::to_string(row) + ",name " + std::to_string(row) + ",\"quoted, with comma\",\"a \"\"quote\"\"\"," + std::to_string(row * 31 % 977) + "\n";
	}
	std::ofstream(csv_path, std::ios::binary) << csv;
}

void start() {
	start_object_runtime();
	register_unix_file_access();
	write_files();
}

void finish() {
	std::remove(text_path.c_str());
	std::remove(csv_path.c_str());
	finish_object_runtime();
}

void BM_FileAccessGetLine(benchmark::State &state) {
	for (auto _ : state) {
		Ref<FileAccess> f = FileAccess::open(String::parse_utf8(text_path.c_str()), FileAccess::READ);
		int64_t total = 0;
		while (!f->eof_reached()) {
			total += f->get_line().length();
		}
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 16'000'000);
}
BENCHMARK(BM_FileAccessGetLine)->Unit(benchmark::kMillisecond);

void BM_StdGetline(benchmark::State &state) {
	for (auto _ : state) {
		std::ifstream in(text_path, std::ios::binary);
		std::string line;
		int64_t total = 0;
		while (std::getline(in, line)) {
			total += int64_t(line.size());
		}
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 16'000'000);
}
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);

void BM_FileAccessGetCsvLine(benchmark::State &state) {
	for (auto _ : state) {
		Ref<FileAccess> f = FileAccess::open(String::parse_utf8(csv_path.c_str()), FileAccess::READ);
		int64_t fields = 0;
		while (!f->eof_reached()) {
			fields += f->get_csv_line().size();
		}
		benchmark::DoNotOptimize(fields);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 16'000'000);
}
BENCHMARK(BM_FileAccessGetCsvLine)->Unit(benchmark::kMillisecond);

// The peer: std::getline, then the line split at commas outside quotes with doubled quotes
// unescaped (enough for this file, which has no newline inside a field).
void BM_StdGetlineCsv(benchmark::State &state) {
	for (auto _ : state) {
		std::ifstream in(csv_path, std::ios::binary);
		std::string line;
		int64_t fields = 0;
		std::string field;
		while (std::getline(in, line)) {
			bool quoted = false;
			field.clear();
			for (size_t i = 0; i < line.size(); i++) {
				const char c = line[i];
				if (c == '"') {
					if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
						field += '"';
						i++;
					} else {
						quoted = !quoted;
					}
				} else if (c == ',' && !quoted) {
					fields++;
					field.clear();
				} else {
					field += c;
				}
			}
			fields++;
		}
		benchmark::DoNotOptimize(fields);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 16'000'000);
}
BENCHMARK(BM_StdGetlineCsv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
