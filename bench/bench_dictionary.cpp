// Dictionary insertion and look-up of 100 000 int keys and 100 000 String keys, against the
// standard library's unordered_map over std::variant keys and values, the nearest stock stand-in
// for a map of dynamically typed values. Build in Release with -DZUNAR_BENCH=ON; results are kept
// in bench_dictionary.results.md.

#include "core/string/ustring.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace {

constexpr int KEY_COUNT = 100000;

typedef std::variant<int64_t, std::string> StdValue;
typedef std::unordered_map<StdValue, StdValue> StdMap;

// Keys spread over the integer range like ids, and strings of a typical identifier length.
int64_t int_key(int p_index) {
	return int64_t(uint64_t(p_index) * 2654435761u % 1000000007u);
}

std::string string_key(int p_index) {
	return "entity_name_" + std::to_string(int_key(p_index));
}

const std::vector<Variant> &variant_keys(bool p_strings) {
	static const std::vector<Variant> ints = [] {
		std::vector<Variant> keys;
		for (int i = 0; i < KEY_COUNT; i++) {
			keys.emplace_back(int_key(i));
		}
		return keys;
	}();
	static const std::vector<Variant> strings = [] {
		std::vector<Variant> keys;
		for (int i = 0; i < KEY_COUNT; i++) {
			keys.emplace_back(String::parse_utf8(string_key(i).c_str()));
		}
		return keys;
	}();
	return p_strings ? strings : ints;
}

const std::vector<StdValue> &std_keys(bool p_strings) {
	static const std::vector<StdValue> ints = [] {
		std::vector<StdValue> keys;
		for (int i = 0; i < KEY_COUNT; i++) {
			keys.emplace_back(int_key(i));
		}
		return keys;
	}();
	static const std::vector<StdValue> strings = [] {
		std::vector<StdValue> keys;
		for (int i = 0; i < KEY_COUNT; i++) {
			keys.emplace_back(string_key(i));
		}
		return keys;
	}();
	return p_strings ? strings : ints;
}

const char *label(bool p_strings) {
	return p_strings ? "String keys" : "int keys";
}

// A new dictionary filled with every key (value: the index), then freed: per inserted entry.
void BM_Dictionary_Insert(benchmark::State &state) {
	const bool strings = state.range(0) != 0;
	const std::vector<Variant> &keys = variant_keys(strings);
	state.SetLabel(label(strings));
	for (auto _ : state) {
		Dictionary d;
		for (int i = 0; i < KEY_COUNT; i++) {
			d[keys[size_t(i)]] = int64_t(i);
		}
		benchmark::DoNotOptimize(d.size());
	}
	state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void BM_StdUnorderedMap_Insert(benchmark::State &state) {
	const bool strings = state.range(0) != 0;
	const std::vector<StdValue> &keys = std_keys(strings);
	state.SetLabel(label(strings));
	for (auto _ : state) {
		StdMap map;
		for (int i = 0; i < KEY_COUNT; i++) {
			map[keys[size_t(i)]] = int64_t(i);
		}
		benchmark::DoNotOptimize(map.size());
	}
	state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

// Every key looked up once in a filled map, through copies of the keys (as a script passes them),
// in an order unrelated to the insertion order: per look-up.
void BM_Dictionary_Lookup(benchmark::State &state) {
	const bool strings = state.range(0) != 0;
	const std::vector<Variant> &keys = variant_keys(strings);
	state.SetLabel(label(strings));
	Dictionary d;
	for (int i = 0; i < KEY_COUNT; i++) {
		d[keys[size_t(i)]] = int64_t(i);
	}
	std::vector<Variant> probes;
	for (int i = 0; i < KEY_COUNT; i++) {
		probes.push_back(keys[size_t((int64_t(i) * 7919) % KEY_COUNT)]);
	}
	for (auto _ : state) {
		int64_t found = 0;
		for (const Variant &probe : probes) {
			const Variant *value = d.getptr(probe);
			found += value != nullptr;
		}
		benchmark::DoNotOptimize(found);
	}
	state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

void BM_StdUnorderedMap_Lookup(benchmark::State &state) {
	const bool strings = state.range(0) != 0;
	const std::vector<StdValue> &keys = std_keys(strings);
	state.SetLabel(label(strings));
	StdMap map;
	for (int i = 0; i < KEY_COUNT; i++) {
		map[keys[size_t(i)]] = int64_t(i);
	}
	std::vector<StdValue> probes;
	for (int i = 0; i < KEY_COUNT; i++) {
		probes.push_back(keys[size_t((int64_t(i) * 7919) % KEY_COUNT)]);
	}
	for (auto _ : state) {
		int64_t found = 0;
		for (const StdValue &probe : probes) {
			found += map.find(probe) != map.end();
		}
		benchmark::DoNotOptimize(found);
	}
	state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}

} // namespace

BENCHMARK(BM_Dictionary_Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMap_Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dictionary_Lookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMap_Lookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
