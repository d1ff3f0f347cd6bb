// Line and CSV reading through FileAccess against std::getline on the same file: a 100 MB text of
// short lines, and a CSV file of the same size with quoted fields.
#include "bench/bench_support.h"

#include "core/io/file_access.h"
#include "drivers/unix/file_access_unix.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The size of each file.
constexpr int64_t FILE_BYTES = 100'000'000;

std::string text_path;
std::string csv_path;

void write_files() {
	const std::string stem = "/tmp/zunar_bench_file_access_" + std::to_string(getpid());
	text_path = stem + ".txt";
	csv_path = stem + ".csv";
	std::mt19937 rng(3);
	std::uniform_int_distribution<int> length(0, 80);
	std::string text;
	while (int64_t(text.size()) < FILE_BYTES) {
		const int n = length(rng);
		for (int i = 0; i < n; i++) {
			text += char('a' + (i * 7 + n) % 26);
		}
		text += '\n';
	}
	std::ofstream(text_path, std::ios::binary) << text;
	std::string csv;
	for (int row = 0; int64_t(csv.size()) < FILE_BYTES; row++) {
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
	state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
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
	state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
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
	state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
}
BENCHMARK(BM_FileAccessGetCsvLine)->Unit(benchmark::kMillisecond);

// The peer: std::getline, then the line split at commas outside quotes with doubled quotes
// unescaped into a row of field strings, as get_csv_line returns them (enough for this file, which
// has no newline inside a field). The row and its strings are reused from line to line.
void BM_StdGetlineCsv(benchmark::State &state) {
	for (auto _ : state) {
		std::ifstream in(csv_path, std::ios::binary);
		std::string line;
		int64_t fields = 0;
		std::vector<std::string> row;
		while (std::getline(in, line)) {
			bool quoted = false;
			size_t count = 0;
			const auto next_field = [&]() -> std::string & {
				if (row.size() <= count) {
					row.emplace_back();
				}
				std::string &field = row[count++];
				field.clear();
				return field;
			};
			std::string *field = &next_field();
			for (size_t i = 0; i < line.size(); i++) {
				const char c = line[i];
				if (c == '"') {
					if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
						*field += '"';
						i++;
					} else {
						quoted = !quoted;
					}
				} else if (c == ',' && !quoted) {
					field = &next_field();
				} else {
					*field += c;
				}
			}
			fields += int64_t(count);
		}
		benchmark::DoNotOptimize(fields);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
}
BENCHMARK(BM_StdGetlineCsv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
