// Fuzzes the PackedByteArray methods that read bytes a script hands over: the fixed-width and
// encoded-value decoders at any offset, the reinterpretations, the byte swaps, decompression in
// every mode (bounded output) and the text decoders, all called by name.
// Input: one byte choosing the method, one byte of mode and flags, eight bytes of offset (or
// size), eight of count; the rest is the array. Objects are never allowed: nothing is instantiated.

#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char *const METHODS[] = {
	"decode_u8", "decode_s8", "decode_u16", "decode_s16", "decode_u32", "decode_s32", "decode_u64", "decode_s64",
	"decode_half", "decode_float", "decode_double", "has_encoded_var", "decode_var", "decode_var_size",
	"to_int32_array", "to_int64_array", "to_float32_array", "to_float64_array", "to_vector2_array",
	"to_vector3_array", "to_vector4_array", "to_color_array", "bswap16", "bswap32", "bswap64",
	"decompress", "decompress_dynamic", "get_string_from_ascii", "get_string_from_utf8", "get_string_from_utf16",
	"get_string_from_utf32", "get_string_from_wchar", "hex_encode",
};

// Decompressed output is capped so a small input cannot ask for gigabytes.
constexpr int64_t OUTPUT_CAP = 1 << 20;

bool setup() {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	return true;
}

int64_t read_i64(const uint8_t *p_data) {
	int64_t value;
	memcpy(&value, p_data, 8);
	return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size < 18) {
		return 0;
	}
	const String method(METHODS[data[0] % (sizeof(METHODS) / sizeof(METHODS[0]))]);
	const int64_t mode = data[1] % 6; // five modes and one unknown
	int64_t offset = read_i64(data + 2);
	const int64_t count = read_i64(data + 10);
	// Offsets near the array are the interesting ones most of the time; far ones stay possible.
	if (data[1] & 0x80) {
		offset %= int64_t(size) + 16;
	}
	PackedByteArray bytes;
	bytes.resize(int64_t(size) - 18);
	if (size > 18) {
		memcpy(bytes.ptrw(), data + 18, size - 18);
	}
	const PackedByteArray original = bytes;

	Variant args[2];
	int argcount = 0;
	if (method.begins_with("decode_") || method == "has_encoded_var") {
		args[0] = offset;
		args[1] = false;
		argcount = method.ends_with("var") || method.ends_with("var_size") ? 2 : 1;
	} else if (method.begins_with("bswap")) {
		args[0] = offset;
		args[1] = count;
		argcount = 2;
	} else if (method == "decompress") {
		args[0] = int64_t(uint64_t(offset) % uint64_t(OUTPUT_CAP)) - 8;
		args[1] = mode;
		argcount = 2;
	} else if (method == "decompress_dynamic") {
		args[0] = int64_t(uint64_t(offset) % uint64_t(OUTPUT_CAP));
		args[1] = mode;
		argcount = 2;
	}
	const Variant *argptrs[2] = { &args[0], &args[1] };

	Variant base = bytes;
	Variant result;
	Callable::CallError error;
	base.callp(StringName(method), argptrs, argcount, result, error);
	FUZZ_ASSERT(error.error == Callable::CallError::CALL_OK);
	FUZZ_ASSERT(int64_t(base.call("size")) == original.size());
	if (!method.begins_with("bswap")) {
		FUZZ_ASSERT(base == Variant(original));
	}
	if (method.begins_with("decompress")) {
		FUZZ_ASSERT(int64_t(result.call("size")) <= OUTPUT_CAP);
	}
	// The reinterpretation keeps every byte.
	if (method.begins_with("to_") && int64_t(result.call("size")) > 0) {
		FUZZ_ASSERT(result.call("to_byte_array") == Variant(original));
	}
	return 0;
}
