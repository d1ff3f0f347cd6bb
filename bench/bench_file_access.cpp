// Line and CSV reading through FileAccess against std::getline on the same file: a 100 MB text of
// short lines, and a CSV file of the same size with quoted fields. The text is also read through the
// block-compressed and the encrypted accesses, each both ways: read ahead a block at a time, and
// byte by byte through a forwarding access that does not read ahead (the reader before read-ahead).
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
std::string compressed_path;
std::string encrypted_path;

Vector<uint8_t> encryption_key() {
	Vector<uint8_t> key;
	for (int i = 0; i < 32; i++) {
		key.push_back(uint8_t(i * 11 + 3));
	}
	return key;
}

Vector<uint8_t> encryption_iv() {
	Vector<uint8_t> iv;
	for (int i = 0; i < 16; i++) {
		iv.push_back(uint8_t(i * 5 + 1));
	}
	return iv;
}

// Passes every call to the access below, but leaves get_line to the byte-by-byte reader: the
// three calls per byte that reading ahead replaces.
class ByteReaderAccess : public FileAccess {
	ZCLASS(ByteReaderAccess, FileAccess);

	Ref<FileAccess> f;

protected:
	Error open_internal(const String &, int) override { return ERR_UNAVAILABLE; }
	uint64_t _get_modified_time(const String &) override { return 0; }
	uint64_t _get_access_time(const String &) override { return 0; }
	int64_t _get_size(const String &) override { return -1; }
	uint32_t _get_unix_permissions(const String &) override { return 0; }
	Error _set_unix_permissions(const String &, uint32_t) override { return FAILED; }
	bool _get_hidden_attribute(const String &) override { return false; }
	Error _set_hidden_attribute(const String &, bool) override { return FAILED; }
	bool _get_read_only_attribute(const String &) override { return false; }
	Error _set_read_only_attribute(const String &, bool) override { return FAILED; }

public:
	explicit ByteReaderAccess(const Ref<FileAccess> &p_access) :
			f(p_access) {}
	bool is_open() const override { return f->is_open(); }
	void seek(uint64_t p_position) override { f->seek(p_position); }
	void seek_end(int64_t p_position) override { f->seek_end(p_position); }
	uint64_t get_position() const override { return f->get_position(); }
	uint64_t get_length() const override { return f->get_length(); }
	bool eof_reached() const override { return f->eof_reached(); }
	uint8_t get_8() const override { return f->get_8(); }
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override { return f->get_buffer(p_dst, p_length); }
	Error get_error() const override { return f->get_error(); }
	Error resize(int64_t) override { return FAILED; }
	void flush() override {}
	bool store_buffer(const uint8_t *, uint64_t) override { return false; }
	void close() override { f->close(); }
	bool file_exists(const String &) override { return false; }
};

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
	compressed_path = stem + ".zcpf";
	encrypted_path = stem + ".enc";
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text.data());
	Ref<FileAccess> compressed = FileAccess::open_compressed(String::parse_utf8(compressed_path.c_str()), FileAccess::WRITE, FileAccess::COMPRESSION_FASTLZ);
	compressed->store_buffer(bytes, text.size());
	compressed->close();
	Ref<FileAccess> encrypted = FileAccess::open_encrypted(String::parse_utf8(encrypted_path.c_str()), FileAccess::WRITE, encryption_key(), encryption_iv());
	encrypted->store_buffer(bytes, text.size());
	encrypted->close();
}

void start() {
	start_object_runtime();
	register_unix_file_access();
	write_files();
}

void finish() {
	std::remove(text_path.c_str());
	std::remove(csv_path.c_str());
	std::remove(compressed_path.c_str());
	std::remove(encrypted_path.c_str());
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

// Every line of an access opened by p_open (not timed for the encrypted access, which decrypts the
// whole file when it opens), directly or through the byte reader.
template <typename Open>
void read_lines(benchmark::State &state, Open p_open, bool p_time_open, bool p_by_bytes) {
	for (auto _ : state) {
		if (!p_time_open) {
			state.PauseTiming();
		}
		Ref<FileAccess> f = p_open();
		if (p_by_bytes) {
			f = Ref<FileAccess>(memnew(ByteReaderAccess(f)));
		}
		if (!p_time_open) {
			state.ResumeTiming();
		}
		int64_t total = 0;
		while (!f->eof_reached()) {
			total += f->get_line().length();
		}
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
}

Ref<FileAccess> open_compressed_text() {
	return FileAccess::open_compressed(String::parse_utf8(compressed_path.c_str()), FileAccess::READ);
}

Ref<FileAccess> open_encrypted_text() {
	return FileAccess::open_encrypted(String::parse_utf8(encrypted_path.c_str()), FileAccess::READ, encryption_key());
}

void BM_CompressedGetLine(benchmark::State &state) {
	read_lines(state, open_compressed_text, true, false);
}
BENCHMARK(BM_CompressedGetLine)->Unit(benchmark::kMillisecond);

void BM_CompressedGetLineByBytes(benchmark::State &state) {
	read_lines(state, open_compressed_text, true, true);
}
BENCHMARK(BM_CompressedGetLineByBytes)->Unit(benchmark::kMillisecond);

// The floor under the compressed rows: the whole text decompressed in 64 KB reads, no lines.
void BM_CompressedReadAll(benchmark::State &state) {
	std::vector<uint8_t> block(65536);
	for (auto _ : state) {
		Ref<FileAccess> f = open_compressed_text();
		uint64_t total = 0;
		while (true) {
			const uint64_t n = f->get_buffer(block.data(), block.size());
			if (n == 0 || n > block.size()) {
				break;
			}
			total += n;
		}
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * FILE_BYTES);
}
BENCHMARK(BM_CompressedReadAll)->Unit(benchmark::kMillisecond);

void BM_EncryptedGetLine(benchmark::State &state) {
	read_lines(state, open_encrypted_text, false, false);
}
BENCHMARK(BM_EncryptedGetLine)->Unit(benchmark::kMillisecond);

void BM_EncryptedGetLineByBytes(benchmark::State &state) {
	read_lines(state, open_encrypted_text, false, true);
}
BENCHMARK(BM_EncryptedGetLineByBytes)->Unit(benchmark::kMillisecond);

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
