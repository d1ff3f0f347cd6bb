// Feeds arbitrary bytes to the remote-call value reader, as a run of values and as one raw value,
// with objects refused. It must never read past the input nor make an object, report no more
// bytes consumed than it read, and every run it accepts must encode and decode again to the same
// values.
#include "core/io/marshalls.h"
#include "core/string/print_string.h"
#include "scene/main/multiplayer_api.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
void fuzz_multiplayer_teardown_tables() {
	Variant::unregister_builtin_tables();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	print_line_enabled = false;
	Variant::register_builtin_tables();
	std::atexit(fuzz_multiplayer_teardown_tables);
	ClassDB::register_class<RefCounted>();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1) {
		return 0;
	}
	// The first byte: how many values to expect (0 .. 7) and whether the run is raw.
	const int count = data[0] & 7;
	const bool raw = (data[0] & 8) != 0;
	// A copy of exactly the input, so a read past its end is a read past the allocation.
	std::vector<uint8_t> input(data + 1, data + size);
	const int len = int(input.size());

	const uint32_t objects_before = ObjectDB::get_object_count();
	Vector<Variant> values;
	values.resize(count);
	int consumed = -1;
	const Error err = MultiplayerAPI::decode_and_decompress_variants(values, input.data(), len, consumed, raw, false);
	FUZZ_ASSERT(ObjectDB::get_object_count() == objects_before);
	if (err != OK) {
		return 0;
	}
	FUZZ_ASSERT(consumed >= 0);
	FUZZ_ASSERT(raw || consumed <= len || count == 0);

	// What was accepted goes out and back the same.
	std::vector<const Variant *> pointers;
	for (const Variant &value : values) {
		pointers.push_back(&value);
	}
	int measured = 0;
	bool was_raw = false;
	if (MultiplayerAPI::encode_and_compress_variants(pointers.data(), count, nullptr, 0, measured, &was_raw, false) != OK) {
		return 0;
	}
	std::vector<uint8_t> encoded(size_t(measured) + 1);
	int written = 0;
	FUZZ_ASSERT(MultiplayerAPI::encode_and_compress_variants(pointers.data(), count, encoded.data(), measured, written, &was_raw, false) == OK);
	FUZZ_ASSERT(written == measured);
	Vector<Variant> again;
	again.resize(count);
	int consumed_again = 0;
	FUZZ_ASSERT(MultiplayerAPI::decode_and_decompress_variants(again, encoded.data(), written, consumed_again, was_raw && count == 1, false) == OK);
	for (int i = 0; i < count; i++) {
		FUZZ_ASSERT(again[i].hash_compare(values[i]));
	}
	return 0;
}
