// String core against the standard library: decoding 1 MB of UTF-8 (and encoding it back),
// building a text by concatenation, hashing it and searching it; std::u32string holds the same
// code points, std::string the same UTF-8 bytes. Results: bench_string.results.md.

#include "core/string/ustring.h"

#include <benchmark/benchmark.h>

#include <codecvt>
#include <cstdint>
#include <functional>
#include <locale>
#include <string>

namespace {

// 1 MiB of UTF-8: mostly ASCII words with accented Latin, CJK and emoji mixed in, the same
// every run.
const std::string &utf8_input() {
	// Built once, on the first call, and kept until the program ends, so callers can hold the
	// reference. The benchmarks call this before their loops, which keeps the generation out of
	// the measured time.
	static const std::string text = [] {
		static const char *const pieces[] = {
			"engine ", "caf\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC ", "node_path ", "\xF0\x9F\x8E\xAE ",
			"r\xC3\xA9sum\xC3\xA9 ", "signal ", "\xD0\xBC\xD0\xB8\xD1\x80 ", "texture2d ", "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5 ",
		};
		std::string out;
		// A fixed seed gives the same sequence of pieces in each run. The arithmetic wraps modulo
		// 2^32, which is well defined for unsigned values.
		uint32_t state = 12345;
		while (out.size() < (1u << 20)) {
			state = state * 1664525u + 1013904223u;
			// The index comes from the upper 16 bits because the low bits of such a generator
			// repeat quickly; the lowest one simply alternates. The modulus must equal the number
			// of pieces, now 10.
			out += pieces[(state >> 16) % 10];
		}
		// The loop stops at or just past 1048576 bytes, and this cut to the exact size can split a
		// character.
		out.resize(1u << 20);
		// Do not end inside a multi-byte sequence.
		while (!out.empty() && (uint8_t(out.back()) & 0xc0) == 0x80) {
			out.pop_back();
		}
		// The loop above removed the trailing continuation bytes, so a lead byte may now stand
		// alone and has to go too. An ending of E6 97 loses 97 first and then E6. A complete
		// multi-byte character at the end is removed in the same way, so the text is at most 4
		// bytes short of 1 MiB.
		if (!out.empty() && uint8_t(out.back()) >= 0xc0) {
			out.pop_back();
		}
		return out;
	}();
	return text;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::u32string std_decode(const std::string &p_utf8) {
	std::wstring_convert<std::codecvt_utf8<char32_t>, char32_t> converter;
	return converter.from_bytes(p_utf8);
}

std::string std_encode(const std::u32string &p_text) {
	std::wstring_convert<std::codecvt_utf8<char32_t>, char32_t> converter;
	return converter.to_bytes(p_text);
}
#pragma GCC diagnostic pop

void BM_DecodeUtf8_String(benchmark::State &state) {
	const std::string &input = utf8_input();
	for (auto _ : state) {
		// The string is created and destroyed inside the loop, so allocating and freeing its
		// buffer are measured along with the decoding.
		String s = String::parse_utf8(input.data(), int(input.size()));
		benchmark::DoNotOptimize(s.ptr());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_DecodeUtf8_String);

void BM_DecodeUtf8_StdCodecvt(benchmark::State &state) {
	const std::string &input = utf8_input();
	for (auto _ : state) {
		std::u32string s = std_decode(input);
		benchmark::DoNotOptimize(s.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_DecodeUtf8_StdCodecvt);

void BM_EncodeUtf8_String(benchmark::State &state) {
	const std::string &input = utf8_input();
	const String text = String::parse_utf8(input.data(), int(input.size()));
	for (auto _ : state) {
		CharString bytes = text.utf8();
		benchmark::DoNotOptimize(bytes.ptr());
	}
	// Encoding gives back the bytes the text was decoded from, so the input size is also the
	// output size and the rates compare directly with those for decoding.
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_EncodeUtf8_String);

void BM_EncodeUtf8_StdCodecvt(benchmark::State &state) {
	const std::string &input = utf8_input();
	const std::u32string text = std_decode(input);
	for (auto _ : state) {
		std::string bytes = std_encode(text);
		benchmark::DoNotOptimize(bytes.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_EncodeUtf8_StdCodecvt);

// Appending 16384 pieces of 64 code points, one at a time, to an initially empty text.
constexpr int CONCAT_PIECES = 16384;

void BM_Concatenate_String(benchmark::State &state) {
	// The length counts UTF-8 bytes, as in the two benchmarks below, so a multi-byte character in
	// the piece makes it shorter than 64 code points.
	const String piece = String::parse_utf8(utf8_input().data(), 64);
	for (auto _ : state) {
		// Starts empty without reserving space, so the cost of growing the buffer is part of the
		// result.
		String s;
		for (int i = 0; i < CONCAT_PIECES; i++) {
			s += piece;
		}
		benchmark::DoNotOptimize(s.ptr());
	}
	// One item is one append, not one character.
	state.SetItemsProcessed(int64_t(state.iterations()) * CONCAT_PIECES);
}
BENCHMARK(BM_Concatenate_String);

void BM_Concatenate_StdU32String(benchmark::State &state) {
	const std::u32string piece = std_decode(utf8_input().substr(0, 64));
	for (auto _ : state) {
		std::u32string s;
		for (int i = 0; i < CONCAT_PIECES; i++) {
			s += piece;
		}
		benchmark::DoNotOptimize(s.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * CONCAT_PIECES);
}
BENCHMARK(BM_Concatenate_StdU32String);

// The elements are single bytes here, against four bytes each in std::u32string: 16384 pieces of
// 64 bytes end as a 1 MiB text.
void BM_Concatenate_StdString(benchmark::State &state) {
	const std::string piece = utf8_input().substr(0, 64);
	for (auto _ : state) {
		std::string s;
		for (int i = 0; i < CONCAT_PIECES; i++) {
			s += piece;
		}
		benchmark::DoNotOptimize(s.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * CONCAT_PIECES);
}
BENCHMARK(BM_Concatenate_StdString);

void BM_Hash_String(benchmark::State &state) {
	const String text = String::parse_utf8(utf8_input().data(), int(utf8_input().size()));
	for (auto _ : state) {
		benchmark::DoNotOptimize(text.hash());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * text.length());
}
BENCHMARK(BM_Hash_String);

void BM_Hash_StdU32String(benchmark::State &state) {
	const std::u32string text = std_decode(utf8_input());
	const std::hash<std::u32string> hasher;
	for (auto _ : state) {
		benchmark::DoNotOptimize(hasher(text));
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Hash_StdU32String);

void BM_Hash_StdString(benchmark::State &state) {
	const std::string &text = utf8_input();
	const std::hash<std::string> hasher;
	for (auto _ : state) {
		benchmark::DoNotOptimize(hasher(text));
	}
	// Items are bytes here but code points in the two hash benchmarks above, so equal item rates
	// do not mean equal amounts of text.
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Hash_StdString);

// Substring search over the decoded text. "node_path" occurs about once in every 10 words: all
// of its occurrences are found by repeated searches. "texture3d" never occurs, but its first
// eight characters often do ("texture2d"), so one search compares a lot before it gives up.
int count_with_find(const String &p_text, const String &p_key) {
	int found = 0;
	// Each search resumes behind the previous match, so matches never overlap: after a hit at 7, a
	// key of 9 characters continues at 16. A negative result ends the loop.
	for (int at = p_text.find(p_key); at >= 0; at = p_text.find(p_key, at + p_key.length())) {
		found++;
	}
	return found;
}

size_t count_with_find(const std::u32string &p_text, const std::u32string &p_key) {
	size_t found = 0;
	// Positions are unsigned, so the end is tested against npos; a check for >= 0 would always
	// hold. The key must not be empty, since the position would then never advance.
	for (size_t at = p_text.find(p_key); at != std::u32string::npos; at = p_text.find(p_key, at + p_key.size())) {
		found++;
	}
	return found;
}

void BM_FindAll_String(benchmark::State &state) {
	const String text = String::parse_utf8(utf8_input().data(), int(utf8_input().size()));
	const String key = U"node_path";
	for (auto _ : state) {
		benchmark::DoNotOptimize(count_with_find(text, key));
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * text.length());
}
BENCHMARK(BM_FindAll_String);

void BM_FindAll_StdU32String(benchmark::State &state) {
	const std::u32string text = std_decode(utf8_input());
	const std::u32string key = U"node_path";
	for (auto _ : state) {
		benchmark::DoNotOptimize(count_with_find(text, key));
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FindAll_StdU32String);

void BM_FindMissing_String(benchmark::State &state) {
	const String text = String::parse_utf8(utf8_input().data(), int(utf8_input().size()));
	const String key = U"texture3d";
	for (auto _ : state) {
		benchmark::DoNotOptimize(text.find(key));
	}
	// A key that does not occur makes the search cover the whole text, so the full length counts
	// as processed.
	state.SetItemsProcessed(int64_t(state.iterations()) * text.length());
}
BENCHMARK(BM_FindMissing_String);

void BM_FindMissing_StdU32String(benchmark::State &state) {
	const std::u32string text = std_decode(utf8_input());
	const std::u32string key = U"texture3d";
	for (auto _ : state) {
		benchmark::DoNotOptimize(text.find(key));
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FindMissing_StdU32String);

} // namespace

// The library's own main is enough, as these benchmarks use strings alone and start no object
// runtime.
BENCHMARK_MAIN();
