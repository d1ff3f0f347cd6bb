// Serialization of one generated ~5 MB document (serialization_document.h): JSON parsing against
// nlohmann/json, RapidJSON and simdjson (parse only), and JSON writing against nlohmann/json and
// RapidJSON. The engine reads and writes its own String (UTF-32); the peers UTF-8 bytes. The
// engine's reader is also timed with the UTF-8 decoding included, as a file reader would pay it.
#include "bench/bench_support.h"
#include "bench/serialization_document.h"

#include "core/io/json.h"

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <string>

namespace {

// Built once before the benchmarks run: the tree, its compact JSON text in both encodings.
Variant document;
String document_text;
std::string document_utf8;

void start() {
	start_object_runtime();
	Variant::register_builtin_tables();
	document = make_serialization_document();
	document_text = JSON::stringify(document, "", false, false);
	document_utf8 = document_text.utf8().get_data();
}

void finish() {
	document = Variant();
	document_text = String();
	Variant::unregister_builtin_tables();
	finish_object_runtime();
}

void set_bytes(benchmark::State &state) {
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document_utf8.size()));
	state.counters["doc_bytes"] = double(document_utf8.size());
}

// ---- Parsing

void BM_JSONParse_Engine(benchmark::State &state) {
	for (auto _ : state) {
		Variant value;
		String message;
		int line = 0;
		const Error err = JSON::_parse_text(document_text, value, message, line);
		if (err != OK) {
			state.SkipWithError("parse failed");
		}
		benchmark::DoNotOptimize(value);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONParse_Engine)->Unit(benchmark::kMillisecond);

void BM_JSONParse_EngineFromUtf8(benchmark::State &state) {
	for (auto _ : state) {
		const String text = String::parse_utf8(document_utf8.data(), int(document_utf8.size()));
		Variant value;
		String message;
		int line = 0;
		JSON::_parse_text(text, value, message, line);
		benchmark::DoNotOptimize(value);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONParse_EngineFromUtf8)->Unit(benchmark::kMillisecond);

void BM_JSONParse_Nlohmann(benchmark::State &state) {
	for (auto _ : state) {
		nlohmann::json value = nlohmann::json::parse(document_utf8);
		benchmark::DoNotOptimize(value);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONParse_Nlohmann)->Unit(benchmark::kMillisecond);

void BM_JSONParse_RapidJSON(benchmark::State &state) {
	for (auto _ : state) {
		rapidjson::Document value;
		value.Parse(document_utf8.c_str(), document_utf8.size());
		if (value.HasParseError()) {
			state.SkipWithError("parse failed");
		}
		benchmark::DoNotOptimize(value);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONParse_RapidJSON)->Unit(benchmark::kMillisecond);

void BM_JSONParse_Simdjson(benchmark::State &state) {
	simdjson::dom::parser parser;
	const simdjson::padded_string padded(document_utf8);
	for (auto _ : state) {
		simdjson::dom::element value;
		if (parser.parse(padded).get(value) != simdjson::SUCCESS) {
			state.SkipWithError("parse failed");
		}
		benchmark::DoNotOptimize(value);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONParse_Simdjson)->Unit(benchmark::kMillisecond);

// ---- Writing

// Sorted keys (the default) and insertion order.
void BM_JSONStringify_Engine(benchmark::State &state) {
	const bool sort_keys = state.range(0) != 0;
	for (auto _ : state) {
		const String text = JSON::stringify(document, "", sort_keys, false);
		benchmark::DoNotOptimize(text);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONStringify_Engine)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_JSONStringify_EngineFullPrecision(benchmark::State &state) {
	for (auto _ : state) {
		const String text = JSON::stringify(document, "", false, true);
		benchmark::DoNotOptimize(text);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONStringify_EngineFullPrecision)->Unit(benchmark::kMillisecond);

// nlohmann/json keeps objects in sorted maps, so its output is key-sorted like the engine's default.
void BM_JSONStringify_Nlohmann(benchmark::State &state) {
	const nlohmann::json value = nlohmann::json::parse(document_utf8);
	for (auto _ : state) {
		const std::string text = value.dump();
		benchmark::DoNotOptimize(text);
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONStringify_Nlohmann)->Unit(benchmark::kMillisecond);

// RapidJSON writes members in document order.
void BM_JSONStringify_RapidJSON(benchmark::State &state) {
	rapidjson::Document value;
	value.Parse(document_utf8.c_str(), document_utf8.size());
	for (auto _ : state) {
		rapidjson::StringBuffer buffer;
		rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
		value.Accept(writer);
		benchmark::DoNotOptimize(buffer.GetString());
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONStringify_RapidJSON)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
