// Serialization of one generated ~5 MB document (serialization_document.h): JSON parsing against
// nlohmann/json, RapidJSON and simdjson (parse only), JSON writing against nlohmann/json and
// RapidJSON, the binary value encoding against MessagePack (msgpack-cxx) both ways, and the
// engine's text form of values written and read. The engine reads and writes its own String (UTF-32); the peers UTF-8 bytes. The
// engine's reader is also timed with the UTF-8 decoding included, as a file reader would pay it.
#include "bench/bench_support.h"
#include "bench/serialization_document.h"

#include "core/io/json.h"
#include "core/io/marshalls.h"
#include "core/variant/variant_parser.h"

#include <msgpack.hpp>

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
// The document in the engine's text form of values, written once for the reading benchmark.
String value_text;

void start() {
	start_object_runtime();
	Variant::register_builtin_tables();
	document = make_serialization_document();
	document_text = JSON::stringify(document, "", false, false);
	document_utf8 = document_text.utf8().get_data();
	VariantWriter::write_to_string(document, value_text);
}

void finish() {
	document = Variant();
	document_text = String();
	value_text = String();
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

// Ending in UTF-8 bytes, as the peers do: the text is encoded once written (insertion order).
void BM_JSONStringify_EngineToUtf8(benchmark::State &state) {
	for (auto _ : state) {
		const CharString bytes = JSON::stringify(document, "", false, false).utf8();
		benchmark::DoNotOptimize(bytes.get_data());
	}
	set_bytes(state);
}
BENCHMARK(BM_JSONStringify_EngineToUtf8)->Unit(benchmark::kMillisecond);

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

// ---- Binary encoding: the engine's value encoding against MessagePack

// Measuring pass and writing pass, into an exactly sized buffer.
void BM_Encode_Engine(benchmark::State &state) {
	size_t size = 0;
	for (auto _ : state) {
		Vector<uint8_t> bytes;
		if (encode_variant_to_bytes(document, bytes) != OK) {
			state.SkipWithError("encode failed");
		}
		size = size_t(bytes.size());
		benchmark::DoNotOptimize(bytes.ptr());
	}
	set_bytes(state);
	state.counters["encoded_bytes"] = double(size);
}
BENCHMARK(BM_Encode_Engine)->Unit(benchmark::kMillisecond);

void BM_Decode_Engine(benchmark::State &state) {
	Vector<uint8_t> bytes;
	encode_variant_to_bytes(document, bytes);
	for (auto _ : state) {
		Variant value;
		if (decode_variant(value, bytes.ptr(), int(bytes.size())) != OK) {
			state.SkipWithError("decode failed");
		}
		benchmark::DoNotOptimize(value);
	}
	set_bytes(state);
}
BENCHMARK(BM_Decode_Engine)->Unit(benchmark::kMillisecond);

// Writes a JSON tree as MessagePack: the peer's encoding of the same document.
void pack_json(msgpack::packer<msgpack::sbuffer> &packer, const nlohmann::json &value) {
	switch (value.type()) {
		case nlohmann::json::value_t::null:
			packer.pack_nil();
			break;
		case nlohmann::json::value_t::boolean:
			value.get<bool>() ? packer.pack_true() : packer.pack_false();
			break;
		case nlohmann::json::value_t::number_integer:
			packer.pack_int64(value.get<int64_t>());
			break;
		case nlohmann::json::value_t::number_unsigned:
			packer.pack_uint64(value.get<uint64_t>());
			break;
		case nlohmann::json::value_t::number_float:
			packer.pack_double(value.get<double>());
			break;
		case nlohmann::json::value_t::string: {
			const std::string &text = value.get_ref<const std::string &>();
			packer.pack_str(uint32_t(text.size()));
			packer.pack_str_body(text.data(), uint32_t(text.size()));
		} break;
		case nlohmann::json::value_t::array:
			packer.pack_array(uint32_t(value.size()));
			for (const nlohmann::json &element : value) {
				pack_json(packer, element);
			}
			break;
		case nlohmann::json::value_t::object:
			packer.pack_map(uint32_t(value.size()));
			for (const auto &[key, element] : value.items()) {
				packer.pack_str(uint32_t(key.size()));
				packer.pack_str_body(key.data(), uint32_t(key.size()));
				pack_json(packer, element);
			}
			break;
		default:
			packer.pack_nil();
			break;
	}
}

// The document as MessagePack bytes, made once from its JSON text.
msgpack::sbuffer document_msgpack() {
	msgpack::sbuffer buffer;
	msgpack::packer<msgpack::sbuffer> packer(buffer);
	pack_json(packer, nlohmann::json::parse(document_utf8));
	return buffer;
}

// Packing msgpack's own tree (its zone-allocated objects), the counterpart of encoding a Variant.
void BM_Encode_Msgpack(benchmark::State &state) {
	const msgpack::sbuffer source = document_msgpack();
	const msgpack::object_handle tree = msgpack::unpack(source.data(), source.size());
	size_t size = 0;
	for (auto _ : state) {
		msgpack::sbuffer buffer;
		msgpack::pack(buffer, tree.get());
		size = buffer.size();
		benchmark::DoNotOptimize(buffer.data());
	}
	set_bytes(state);
	state.counters["encoded_bytes"] = double(size);
}
BENCHMARK(BM_Encode_Msgpack)->Unit(benchmark::kMillisecond);

void BM_Decode_Msgpack(benchmark::State &state) {
	const msgpack::sbuffer source = document_msgpack();
	for (auto _ : state) {
		msgpack::object_handle tree = msgpack::unpack(source.data(), source.size());
		benchmark::DoNotOptimize(tree.get());
	}
	set_bytes(state);
}
BENCHMARK(BM_Decode_Msgpack)->Unit(benchmark::kMillisecond);

// ---- The engine's text form of values

void BM_TextForm_Write(benchmark::State &state) {
	for (auto _ : state) {
		String text;
		if (VariantWriter::write_to_string(document, text) != OK) {
			state.SkipWithError("write failed");
		}
		benchmark::DoNotOptimize(text.ptr());
	}
	set_bytes(state);
	state.counters["text_chars"] = double(value_text.length());
}
BENCHMARK(BM_TextForm_Write)->Unit(benchmark::kMillisecond);

void BM_TextForm_Read(benchmark::State &state) {
	for (auto _ : state) {
		VariantParser::StreamString stream;
		stream.text = value_text;
		Variant value;
		String message;
		int line = 0;
		if (VariantParser::read_variant(&stream, value, message, line) != OK) {
			state.SkipWithError("read failed");
		}
		benchmark::DoNotOptimize(value);
	}
	set_bytes(state);
}
BENCHMARK(BM_TextForm_Read)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
