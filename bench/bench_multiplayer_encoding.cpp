// The remote-call value encoding against msgpack-cxx on the same 10^6 mixed values (booleans,
// integers of every width, floats, short strings): one run encoded into a buffer sized by a
// measuring pass, then decoded back into Variants; msgpack packs into a buffer reserved up front
// and unpacks each object in one zone, converted to the same Variants. Results: bench_multiplayer_encoding.results.md.

#include "bench/bench_support.h"
#include "core/variant/variant.h"
#include "scene/main/multiplayer_api.h"

#include <msgpack.hpp>

#include <random>
#include <vector>

namespace {

constexpr int VALUE_COUNT = 1000000;
std::vector<Variant> bench_values;
std::vector<const Variant *> bench_pointers;

void make_values() {
	std::mt19937_64 rng(63);
	bench_values.reserve(VALUE_COUNT);
	for (int i = 0; i < VALUE_COUNT; i++) {
		const uint64_t r = rng();
		switch (r % 10) {
			case 0:
			case 1:
			case 2:
				bench_values.push_back(bool(r & 0x100));
				break;
			case 3:
				bench_values.push_back(int64_t(int8_t(r >> 8)));
				break;
			case 4:
				bench_values.push_back(int64_t(int16_t(r >> 8)));
				break;
			case 5:
				bench_values.push_back(int64_t(int32_t(r >> 8)));
				break;
			case 6:
				bench_values.push_back(int64_t(r >> 20) - (int64_t(1) << 42));
				break;
			case 7:
			case 8:
				bench_values.push_back(double(r % 100000) / 7.0);
				break;
			default:
				bench_values.push_back(String("name_") + itos(int64_t(r % 1000)));
				break;
		}
	}
	for (const Variant &value : bench_values) {
		bench_pointers.push_back(&value);
	}
}

void BM_EncodeAndDecodeRun(benchmark::State &state) {
	Vector<Variant> decoded;
	for (auto _ : state) {
		int len = 0;
		MultiplayerAPI::encode_and_compress_variants(bench_pointers.data(), VALUE_COUNT, nullptr, 0, len, nullptr, false);
		std::vector<uint8_t> buffer(static_cast<size_t>(len));
		int written = 0;
		MultiplayerAPI::encode_and_compress_variants(bench_pointers.data(), VALUE_COUNT, buffer.data(), len, written, nullptr, false);
		decoded.resize(VALUE_COUNT);
		int consumed = 0;
		if (MultiplayerAPI::decode_and_decompress_variants(decoded, buffer.data(), written, consumed, false, false) != OK) {
			state.SkipWithError("decode failed");
			return;
		}
		benchmark::DoNotOptimize(decoded.ptr());
		state.counters["bytes"] = double(written);
	}
	state.SetItemsProcessed(state.iterations() * VALUE_COUNT);
}
BENCHMARK(BM_EncodeAndDecodeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void pack_value(msgpack::packer<msgpack::sbuffer> &p_packer, const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::BOOL:
			p_packer.pack(p_value.operator bool());
			break;
		case Variant::INT:
			p_packer.pack(p_value.operator int64_t());
			break;
		case Variant::FLOAT:
			p_packer.pack(p_value.operator double());
			break;
		default: {
			const CharString utf8 = p_value.operator String().utf8();
			p_packer.pack_str(uint32_t(utf8.length()));
			p_packer.pack_str_body(utf8.get_data(), uint32_t(utf8.length()));
		} break;
	}
}

Variant unpack_value(const msgpack::object &p_object) {
	switch (p_object.type) {
		case msgpack::type::BOOLEAN:
			return p_object.via.boolean;
		case msgpack::type::POSITIVE_INTEGER:
			return int64_t(p_object.via.u64);
		case msgpack::type::NEGATIVE_INTEGER:
			return p_object.via.i64;
		case msgpack::type::FLOAT64:
		case msgpack::type::FLOAT32:
			return p_object.via.f64;
		case msgpack::type::STR:
			return String::parse_utf8(p_object.via.str.ptr, int(p_object.via.str.size));
		default:
			return Variant();
	}
}

void BM_MsgpackPackAndUnpack(benchmark::State &state) {
	Vector<Variant> decoded;
	for (auto _ : state) {
		// Room for the whole run up front, as our side sizes its buffer by a measuring pass.
		msgpack::sbuffer buffer(8 * 1024 * 1024);
		msgpack::packer<msgpack::sbuffer> packer(buffer);
		for (const Variant &value : bench_values) {
			pack_value(packer, value);
		}
		decoded.resize(VALUE_COUNT);
		Variant *out = decoded.ptrw();
		// One zone for the whole run: no allocation per value beyond what the values need.
		msgpack::zone zone;
		std::size_t offset = 0;
		for (int i = 0; i < VALUE_COUNT; i++) {
			const msgpack::object object = msgpack::unpack(zone, buffer.data(), buffer.size(), offset);
			out[i] = unpack_value(object);
		}
		benchmark::DoNotOptimize(decoded.ptr());
		state.counters["bytes"] = double(buffer.size());
	}
	state.SetItemsProcessed(state.iterations() * VALUE_COUNT);
}
BENCHMARK(BM_MsgpackPackAndUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int p_argc, char **p_argv) {
	return run_benchmarks(
			p_argc, p_argv,
			[] {
				start_object_runtime();
				make_values();
			},
			[] {
				bench_pointers.clear();
				bench_values.clear();
				finish_object_runtime();
			});
}
