// Built-in methods only PackedByteArray has: the bytes as text, compressed and decompressed,
// numbers and encoded values read and written at byte offsets (little-endian), byte-order swaps
// and the bytes seen as another packed array. Every reader checks its offset in 64 bits before
// touching a byte, since offsets come straight from scripts and extensions.
#include "core/variant/variant_call.h"

#include "core/io/compression.h"
#include "core/io/marshalls.h"
#include "core/math/color.h"
#include "core/math/half_float.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"
#include "core/os/os.h"

#include <cmath>
#include <cstring>

namespace {

using Bytes = Vector<uint8_t>;

// The text decoders take 32-bit counts: longer arrays are read up to that count, never beyond.
int clamp_count(int64_t p_count) {
	return int(MIN(p_count, int64_t(INT32_MAX)));
}

// ---- Text.

// The bytes up to the first 0, each the code point of its own value (Latin-1).
String bytes_get_string_from_ascii(const Bytes *p_instance) {
	String text;
	const int64_t size = p_instance->size();
	if (size == 0) {
		return text;
	}
	const uint8_t *bytes = p_instance->ptr();
	const void *nul = memchr(bytes, 0, size_t(size));
	const int64_t length = nul ? int64_t(static_cast<const uint8_t *>(nul) - bytes) : size;
	text.append_latin1(reinterpret_cast<const char *>(bytes), length);
	return text;
}

String bytes_get_string_from_utf8(const Bytes *p_instance) {
	if (p_instance->is_empty()) {
		return String();
	}
	return String::parse_utf8(reinterpret_cast<const char *>(p_instance->ptr()), clamp_count(p_instance->size()));
}

// Wide characters are UTF-16 units here, so get_string_from_wchar is this method too.
String bytes_get_string_from_utf16(const Bytes *p_instance) {
	if (p_instance->is_empty()) {
		return String();
	}
	return String::parse_utf16(reinterpret_cast<const char16_t *>(p_instance->ptr()), clamp_count(p_instance->size() / 2), true);
}

String bytes_get_string_from_utf32(const Bytes *p_instance) {
	String text;
	if (p_instance->is_empty()) {
		return text;
	}
	text.append_utf32(reinterpret_cast<const char32_t *>(p_instance->ptr()), p_instance->size() / 4);
	return text;
}

String bytes_get_string_from_multibyte_char(const Bytes *p_instance, const String &p_encoding) {
	if (p_instance->is_empty()) {
		return String();
	}
	OS *os = OS::get_singleton();
	CHECK_NULL_V(os, String());
	return os->multibyte_to_string(p_encoding, *p_instance);
}

String bytes_hex_encode(const Bytes *p_instance) {
	if (p_instance->is_empty()) {
		return String();
	}
	return String::hex_encode_buffer(p_instance->ptr(), clamp_count(p_instance->size()));
}

// ---- Compression.

// A result that cannot be sized (no bound for the mode, or no memory) ends the call before the
// compressor runs, so nothing is ever written through a missing buffer.
Bytes bytes_compress(const Bytes *p_instance, int32_t p_mode) {
	Bytes compressed;
	const int64_t size = p_instance->size();
	if (size == 0) {
		return compressed;
	}
	const Compression::Mode mode = Compression::Mode(p_mode);
	const int64_t bound = Compression::get_max_compressed_buffer_size(size, mode);
	if (compressed.resize_no_init(bound) != OK) {
		return Bytes();
	}
	const int64_t written = Compression::compress(compressed.ptrw(), p_instance->ptr(), size, mode);
	compressed.resize(written < 0 ? 0 : written);
	return compressed;
}

Bytes bytes_decompress(const Bytes *p_instance, int64_t p_buffer_size, int32_t p_mode) {
	Bytes decompressed;
	if (p_buffer_size <= 0) {
		FAIL_V_MSG(decompressed, "Decompression buffer size must be greater than zero.");
	}
	if (p_instance->is_empty()) {
		FAIL_V_MSG(decompressed, "Compressed buffer size must be greater than zero.");
	}
	// Left uninitialised: the decompressor writes what it decodes, and the rest is cut off below.
	if (decompressed.resize_no_init(p_buffer_size) != OK) {
		return Bytes();
	}
	const int64_t length = Compression::decompress(decompressed.ptrw(), p_buffer_size, p_instance->ptr(), p_instance->size(), Compression::Mode(p_mode));
	decompressed.resize(length < 0 ? 0 : length);
	return decompressed;
}

// Output of unknown size, never more than p_max_output_size bytes when that is not negative.
Bytes bytes_decompress_dynamic(const Bytes *p_instance, int64_t p_max_output_size, int32_t p_mode) {
	Bytes decompressed;
	const int result = Compression::decompress_dynamic(&decompressed, p_max_output_size, p_instance->ptr(), p_instance->size(), Compression::Mode(p_mode));
	if (result != OK) {
		decompressed.clear();
		FAIL_V_MSG(decompressed, "Decompression failed.");
	}
	return decompressed;
}

// ---- Fixed-width numbers, little-endian, at any offset inside the array.

template <typename T>
T read_le(const uint8_t *p_src) {
	T value;
	memcpy(&value, p_src, sizeof(T));
	return value;
}

template <typename T>
void write_le(uint8_t *p_dst, T p_value) {
	memcpy(p_dst, &p_value, sizeof(T));
}

int64_t bytes_decode_u8(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > int64_t(size) - 1, 0);
	return p_instance->ptr()[p_offset];
}

int64_t bytes_decode_s8(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > int64_t(size) - 1, 0);
	return int8_t(p_instance->ptr()[p_offset]);
}

int64_t bytes_decode_u16(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 2), 0);
	return read_le<uint16_t>(p_instance->ptr() + p_offset);
}

int64_t bytes_decode_s16(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 2), 0);
	return read_le<int16_t>(p_instance->ptr() + p_offset);
}

int64_t bytes_decode_u32(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 4), 0);
	return read_le<uint32_t>(p_instance->ptr() + p_offset);
}

int64_t bytes_decode_s32(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 4), 0);
	return read_le<int32_t>(p_instance->ptr() + p_offset);
}

// Both 64-bit readers give the 64 bits read: an unsigned value of 2^63 or more shows negative.
int64_t bytes_decode_u64(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 8), 0);
	return int64_t(read_le<uint64_t>(p_instance->ptr() + p_offset));
}

int64_t bytes_decode_s64(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 8), 0);
	return read_le<int64_t>(p_instance->ptr() + p_offset);
}

double bytes_decode_half(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 2), 0);
	return HalfFloat::half_to_float(read_le<uint16_t>(p_instance->ptr() + p_offset));
}

double bytes_decode_float(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 4), 0);
	return read_le<float>(p_instance->ptr() + p_offset);
}

double bytes_decode_double(const Bytes *p_instance, int64_t p_offset) {
	const int64_t size = p_instance->size();
	CHECK_FAIL_V(p_offset < 0 || p_offset > (int64_t(size) - 8), 0);
	return read_le<double>(p_instance->ptr() + p_offset);
}

// Writers store the low bytes of the value: the signed and unsigned writer of a width agree.
void bytes_encode_u8(Bytes *p_instance, int64_t p_offset, int64_t p_value) {
	const int64_t size = p_instance->size();
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(size) - 1);
	p_instance->ptrw()[p_offset] = uint8_t(p_value);
}

void bytes_encode_u16(Bytes *p_instance, int64_t p_offset, int64_t p_value) {
	const int64_t size = p_instance->size();
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(size) - 2);
	write_le<uint16_t>(p_instance->ptrw() + p_offset, uint16_t(p_value));
}

void bytes_encode_u32(Bytes *p_instance, int64_t p_offset, int64_t p_value) {
	const int64_t size = p_instance->size();
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(size) - 4);
	write_le<uint32_t>(p_instance->ptrw() + p_offset, uint32_t(p_value));
}

void bytes_encode_u64(Bytes *p_instance, int64_t p_offset, int64_t p_value) {
	const int64_t size = p_instance->size();
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(size) - 8);
	write_le<uint64_t>(p_instance->ptrw() + p_offset, uint64_t(p_value));
}

// Rounded to the nearest single first, then truncated to a half (no subnormal half is written).
void bytes_encode_half(Bytes *p_instance, int64_t p_offset, double p_value) {
	const int64_t size = p_instance->size();
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(size) - 2);
	write_le<uint16_t>(p_instance->ptrw() + p_offset, HalfFloat::float_to_half(float(p_value)));
}

void bytes_encode_float(Bytes *p_instance, int64_t p_offset, double p_value) {
	const int64_t size = p_instance->size();
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(size) - 4);
	write_le<float>(p_instance->ptrw() + p_offset, float(p_value));
}

void bytes_encode_double(Bytes *p_instance, int64_t p_offset, double p_value) {
	const int64_t size = p_instance->size();
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(size) - 8);
	write_le<double>(p_instance->ptrw() + p_offset, p_value);
}

// ---- Encoded values.

// The bytes from p_offset to the end as the decoder's 32-bit length: negative for any offset past
// the end (which the decoder refuses before reading), capped at 2^31 - 1 for huge arrays.
int decoder_length(const Bytes *p_instance, int64_t p_offset) {
	const int64_t remaining = p_instance->size() - p_offset;
	if (remaining < 0) {
		return -1;
	}
	return clamp_count(remaining);
}

// The decoder's pointer for an offset that may lie past the end; never read when it does, since the
// length is then negative.
const uint8_t *decoder_start(const Bytes *p_instance, int64_t p_offset) {
	return p_offset <= p_instance->size() ? p_instance->ptr() + p_offset : p_instance->ptr();
}

bool bytes_has_encoded_var(const Bytes *p_instance, int64_t p_offset, bool p_allow_objects) {
	CHECK_FAIL_V(p_offset < 0, false);
	Variant value;
	return decode_variant(value, decoder_start(p_instance, p_offset), decoder_length(p_instance, p_offset), nullptr, p_allow_objects) == OK;
}

Variant bytes_decode_var(const Bytes *p_instance, int64_t p_offset, bool p_allow_objects) {
	CHECK_FAIL_V(p_offset < 0, Variant());
	Variant value;
	if (decode_variant(value, decoder_start(p_instance, p_offset), decoder_length(p_instance, p_offset), nullptr, p_allow_objects) != OK) {
		return Variant();
	}
	return value;
}

int64_t bytes_decode_var_size(const Bytes *p_instance, int64_t p_offset, bool p_allow_objects) {
	CHECK_FAIL_V(p_offset < 0, 0);
	Variant value;
	int length = 0;
	if (decode_variant(value, decoder_start(p_instance, p_offset), decoder_length(p_instance, p_offset), &length, p_allow_objects) != OK) {
		return 0;
	}
	return length;
}

// The encoded length, or -1 when the value cannot be encoded or does not fit from p_offset on.
// The fit is tested as offset > size - length, which cannot overflow for offsets near 2^63.
int64_t bytes_encode_var(Bytes *p_instance, int64_t p_offset, const Variant &p_value, bool p_allow_objects) {
	CHECK_FAIL_V(p_offset < 0, -1);
	int length = 0;
	if (encode_variant(p_value, nullptr, 0, length, p_allow_objects, 0) != OK) {
		return -1;
	}
	const int64_t size = p_instance->size();
	if (p_offset > size - int64_t(length)) {
		return -1;
	}
	int written = 0;
	if (encode_variant(p_value, p_instance->ptrw() + p_offset, length, written, p_allow_objects, 0) != OK) {
		return -1;
	}
	return length;
}

// ---- Byte-order swaps of whole units from p_offset on; a negative count means all that fit.

template <typename U>
void swap_units(Bytes *p_instance, int64_t p_offset, int64_t p_count) {
	uint8_t *bytes = p_instance->ptrw() + p_offset;
	for (int64_t i = 0; i < p_count; i++) {
		uint8_t *unit = bytes + i * int64_t(sizeof(U));
		for (size_t a = 0, b = sizeof(U) - 1; a < b; a++, b--) {
			const uint8_t t = unit[a];
			unit[a] = unit[b];
			unit[b] = t;
		}
	}
}

void bytes_bswap16(Bytes *p_instance, int64_t p_offset, int64_t p_count) {
	const int64_t sz = p_instance->size();
	if (sz == 0 || p_count == 0) {
		return;
	}
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(sz) - 2);
	if (p_count < 0) {
		p_count = (sz - p_offset) / 2;
	}
	CHECK_FAIL(p_count > floor((sz - p_offset) / 2));
	swap_units<uint16_t>(p_instance, p_offset, p_count);
}

void bytes_bswap32(Bytes *p_instance, int64_t p_offset, int64_t p_count) {
	const int64_t sz = p_instance->size();
	if (sz == 0 || p_count == 0) {
		return;
	}
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(sz) - 4);
	if (p_count < 0) {
		p_count = (sz - p_offset) / 4;
	}
	CHECK_FAIL(p_count > floor((sz - p_offset) / 4));
	swap_units<uint32_t>(p_instance, p_offset, p_count);
}

void bytes_bswap64(Bytes *p_instance, int64_t p_offset, int64_t p_count) {
	const int64_t sz = p_instance->size();
	if (sz == 0 || p_count == 0) {
		return;
	}
	CHECK_FAIL(p_offset < 0 || p_offset > int64_t(sz) - 8);
	if (p_count < 0) {
		p_count = (sz - p_offset) / 8;
	}
	CHECK_FAIL(p_count > floor((sz - p_offset) / 8));
	swap_units<uint64_t>(p_instance, p_offset, p_count);
}

// ---- The bytes as another packed array: the size must be a whole number of elements.

template <typename T>
Vector<T> reinterpret_bytes(const Bytes *p_instance) {
	Vector<T> dest;
	const int64_t size = p_instance->size();
	if (dest.resize_no_init(size / int64_t(sizeof(T))) != OK) {
		return Vector<T>();
	}
	CHECK_FAIL_V(dest.is_empty(), dest);
	memcpy((void *)dest.ptrw(), p_instance->ptr(), size_t(size));
	return dest;
}

// One function per target type; the macro keeps the type's name in the reported condition.
#define BYTES_DECODE_ARRAY(m_function, m_type, m_message)                  \
	Vector<m_type> m_function(const Bytes *p_instance) {                   \
		Vector<m_type> dest;                                               \
		const int64_t size = p_instance->size();                           \
		if (size == 0) {                                                   \
			return dest;                                                   \
		}                                                                  \
		CHECK_FAIL_V_MSG(size % sizeof(m_type), dest, m_message);          \
		return reinterpret_bytes<m_type>(p_instance);                      \
	}

BYTES_DECODE_ARRAY(bytes_decode_s32_array, int32_t, "PackedByteArray size must be a multiple of 4 (size of 32-bit integer) to convert to PackedInt32Array.")
BYTES_DECODE_ARRAY(bytes_decode_s64_array, int64_t, "PackedByteArray size must be a multiple of 8 (size of 64-bit integer) to convert to PackedInt64Array.")
BYTES_DECODE_ARRAY(bytes_decode_float_array, float, "PackedByteArray size must be a multiple of 4 (size of 32-bit float) to convert to PackedFloat32Array.")
BYTES_DECODE_ARRAY(bytes_decode_double_array, double, "PackedByteArray size must be a multiple of 8 (size of 64-bit double) to convert to PackedFloat64Array.")
BYTES_DECODE_ARRAY(bytes_decode_vector2_array, Vector2, "PackedByteArray size must be a multiple of " + itos(sizeof(Vector2)) + " (size of Vector2) to convert to PackedVector2Array.")
BYTES_DECODE_ARRAY(bytes_decode_vector3_array, Vector3, "PackedByteArray size must be a multiple of " + itos(sizeof(Vector3)) + " (size of Vector3) to convert to PackedVector3Array.")
BYTES_DECODE_ARRAY(bytes_decode_vector4_array, Vector4, "PackedByteArray size must be a multiple of " + itos(sizeof(Vector4)) + " (size of Vector4) to convert to PackedVector4Array.")
BYTES_DECODE_ARRAY(bytes_decode_color_array, Color, "PackedByteArray size must be a multiple of " + itos(sizeof(Color)) + " (size of Color variant) to convert to PackedColorArray.")

#undef BYTES_DECODE_ARRAY

} // namespace

void register_builtin_methods_packed_bytes() {
	register_builtin_helper_method<&bytes_get_string_from_ascii>("get_string_from_ascii");
	register_builtin_helper_method<&bytes_get_string_from_utf8>("get_string_from_utf8");
	register_builtin_helper_method<&bytes_get_string_from_utf16>("get_string_from_utf16");
	register_builtin_helper_method<&bytes_get_string_from_utf32>("get_string_from_utf32");
	register_builtin_helper_method<&bytes_get_string_from_utf16>("get_string_from_wchar");
	register_builtin_helper_method<&bytes_get_string_from_multibyte_char>("get_string_from_multibyte_char", builtin_defaults(String()));
	register_builtin_helper_method<&bytes_hex_encode>("hex_encode");
	register_builtin_helper_method<&bytes_compress>("compress", builtin_defaults(0));
	register_builtin_helper_method<&bytes_decompress>("decompress", builtin_defaults(0));
	register_builtin_helper_method<&bytes_decompress_dynamic>("decompress_dynamic", builtin_defaults(0));
	register_builtin_helper_method<&bytes_decode_u8>("decode_u8");
	register_builtin_helper_method<&bytes_decode_s8>("decode_s8");
	register_builtin_helper_method<&bytes_decode_u16>("decode_u16");
	register_builtin_helper_method<&bytes_decode_s16>("decode_s16");
	register_builtin_helper_method<&bytes_decode_u32>("decode_u32");
	register_builtin_helper_method<&bytes_decode_s32>("decode_s32");
	register_builtin_helper_method<&bytes_decode_u64>("decode_u64");
	register_builtin_helper_method<&bytes_decode_s64>("decode_s64");
	register_builtin_helper_method<&bytes_decode_half>("decode_half");
	register_builtin_helper_method<&bytes_decode_float>("decode_float");
	register_builtin_helper_method<&bytes_decode_double>("decode_double");
	register_builtin_helper_method<&bytes_has_encoded_var>("has_encoded_var", builtin_defaults(false));
	register_builtin_helper_method<&bytes_decode_var>("decode_var", builtin_defaults(false));
	register_builtin_helper_method<&bytes_decode_var_size>("decode_var_size", builtin_defaults(false));
	register_builtin_helper_method<&bytes_decode_s32_array>("to_int32_array");
	register_builtin_helper_method<&bytes_decode_s64_array>("to_int64_array");
	register_builtin_helper_method<&bytes_decode_float_array>("to_float32_array");
	register_builtin_helper_method<&bytes_decode_double_array>("to_float64_array");
	register_builtin_helper_method<&bytes_decode_vector2_array>("to_vector2_array");
	register_builtin_helper_method<&bytes_decode_vector3_array>("to_vector3_array");
	register_builtin_helper_method<&bytes_decode_vector4_array>("to_vector4_array");
	register_builtin_helper_method<&bytes_decode_color_array>("to_color_array");
	register_builtin_helper_method<&bytes_bswap16>("bswap16", builtin_defaults(0, -1));
	register_builtin_helper_method<&bytes_bswap32>("bswap32", builtin_defaults(0, -1));
	register_builtin_helper_method<&bytes_bswap64>("bswap64", builtin_defaults(0, -1));
	// One writer per width: the value's low bytes are the same for both signs.
	register_builtin_helper_method<&bytes_encode_u8>("encode_u8");
	register_builtin_helper_method<&bytes_encode_u8>("encode_s8");
	register_builtin_helper_method<&bytes_encode_u16>("encode_u16");
	register_builtin_helper_method<&bytes_encode_u16>("encode_s16");
	register_builtin_helper_method<&bytes_encode_u32>("encode_u32");
	register_builtin_helper_method<&bytes_encode_u32>("encode_s32");
	register_builtin_helper_method<&bytes_encode_u64>("encode_u64");
	register_builtin_helper_method<&bytes_encode_u64>("encode_s64");
	register_builtin_helper_method<&bytes_encode_half>("encode_half");
	register_builtin_helper_method<&bytes_encode_float>("encode_float");
	register_builtin_helper_method<&bytes_encode_double>("encode_double");
	register_builtin_helper_method<&bytes_encode_var>("encode_var", builtin_defaults(false));
}
