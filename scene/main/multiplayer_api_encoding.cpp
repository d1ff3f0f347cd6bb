// The wire form of remote-call values: booleans and integers in a compact form behind a one-byte
// header, every other value in its general encoding (whose first byte doubles as that header), and
// a lone byte array optionally sent raw. Every write is bounded by the buffer's capacity.
#include "scene/main/multiplayer_api.h"

#include "core/io/marshalls.h"

namespace {
// Header byte: the type code in bits 0-5, a type-dependent modifier in bits 6-7.
constexpr uint8_t VARIANT_TYPE_MASK = 0x3F;
constexpr int VARIANT_MODIFIER_SHIFT = 6;
constexpr uint8_t BOOL_TRUE_BIT = 1 << 7;

// Integer widths by modifier: 1, 2, 4 or 8 payload bytes.
constexpr int integer_widths[4] = { 1, 2, 4, 8 };

int integer_width_modifier(int64_t p_value) {
	if (p_value >= INT8_MIN && p_value <= INT8_MAX) {
		return 0;
	}
	if (p_value >= INT16_MIN && p_value <= INT16_MAX) {
		return 1;
	}
	if (p_value >= INT32_MIN && p_value <= INT32_MAX) {
		return 2;
	}
	return 3;
}
} // namespace

Error MultiplayerAPI::encode_and_compress_variant(const Variant &p_variant, uint8_t *r_buffer, int p_buffer_size, int &r_len, bool p_allow_object_decoding) {
	r_len = 0;
	switch (p_variant.get_type()) {
		case Variant::BOOL: {
			if (r_buffer) {
				CHECK_FAIL_V_MSG(p_buffer_size < 1, ERR_OUT_OF_MEMORY, "The value does not fit the packet.");
				r_buffer[0] = uint8_t(Variant::BOOL) | (p_variant.operator bool() ? BOOL_TRUE_BIT : 0);
			}
			r_len = 1;
		} break;
		case Variant::INT: {
			const int64_t value = p_variant.operator int64_t();
			const int modifier = integer_width_modifier(value);
			const int width = integer_widths[modifier];
			if (r_buffer) {
				CHECK_FAIL_V_MSG(p_buffer_size < 1 + width, ERR_OUT_OF_MEMORY, "The value does not fit the packet.");
				const uint64_t bits = uint64_t(value);
				for (int i = 0; i < width; i++) {
					r_buffer[1 + i] = uint8_t(bits >> (8 * i));
				}
				r_buffer[0] = uint8_t(Variant::INT) | uint8_t(modifier << VARIANT_MODIFIER_SHIFT);
			}
			r_len = 1 + width;
		} break;
		default: {
			// The general encoding's first byte is the low byte of its header: the type code with
			// the modifier bits clear, so it serves as this header unchanged.
			const Error err = encode_variant(p_variant, r_buffer, r_buffer ? p_buffer_size : 0, r_len, p_allow_object_decoding);
			if (err != OK) {
				return err;
			}
			if (r_buffer) {
				r_buffer[0] = uint8_t(p_variant.get_type());
			}
		} break;
	}
	return OK;
}

Error MultiplayerAPI::decode_and_decompress_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len, bool p_allow_object_decoding) {
	const uint8_t *buffer = p_buffer;
	int len = p_len;
	CHECK_FAIL_V(len < 1, ERR_INVALID_DATA);
	const uint8_t type = buffer[0] & VARIANT_TYPE_MASK;
	const int modifier = buffer[0] >> VARIANT_MODIFIER_SHIFT;
	CHECK_FAIL_V(type >= Variant::VARIANT_MAX, ERR_INVALID_DATA);

	switch (type) {
		case Variant::BOOL: {
			r_variant = (buffer[0] & BOOL_TRUE_BIT) != 0;
			if (r_len) {
				*r_len = 1;
			}
		} break;
		case Variant::INT: {
			buffer += 1;
			len -= 1;
			const int width = integer_widths[modifier];
			switch (width) {
				case 1:
					CHECK_FAIL_V(len < 1, ERR_INVALID_DATA);
					break;
				case 2:
					CHECK_FAIL_V(len < 2, ERR_INVALID_DATA);
					break;
				case 4:
					CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
					break;
				default:
					CHECK_FAIL_V(len < 8, ERR_INVALID_DATA);
					break;
			}
			uint64_t bits = 0;
			for (int i = 0; i < width; i++) {
				bits |= uint64_t(buffer[i]) << (8 * i);
			}
			// Sign-extend the narrower forms.
			if (width < 8 && (bits >> (8 * width - 1)) & 1) {
				bits |= ~uint64_t(0) << (8 * width);
			}
			r_variant = int64_t(bits);
			if (r_len) {
				*r_len = 1 + width;
			}
		} break;
		default: {
			// A modifier on another type makes its type byte 64 or more, which the general
			// decoder refuses.
			return decode_variant(r_variant, p_buffer, p_len, r_len, p_allow_object_decoding);
		}
	}
	return OK;
}

Error MultiplayerAPI::encode_and_compress_variants(const Variant **p_variants, int p_count, uint8_t *p_buffer, int p_buffer_size, int &r_len, bool *r_raw, bool p_allow_object_decoding) {
	r_len = 0;
	if (p_count == 0) {
		if (r_raw) {
			*r_raw = true;
		}
		return OK;
	}
	if (p_count == 1 && r_raw) {
		*r_raw = false;
		const Variant &value = *p_variants[0];
		if (value.get_type() == Variant::PACKED_BYTE_ARRAY) {
			*r_raw = true;
			const PackedByteArray bytes = value.operator PackedByteArray();
			if (p_buffer) {
				CHECK_FAIL_V_MSG(bytes.size() > int64_t(p_buffer_size), ERR_OUT_OF_MEMORY, "The value does not fit the packet.");
				if (!bytes.is_empty()) {
					memcpy(p_buffer, bytes.ptr(), size_t(bytes.size()));
				}
			}
			CHECK_FAIL_V(bytes.size() > INT32_MAX, ERR_OUT_OF_MEMORY);
			r_len = int(bytes.size());
			return OK;
		}
		return encode_and_compress_variant(value, p_buffer, p_buffer_size, r_len, p_allow_object_decoding);
	}
	// Each value goes right after the previous one, within what is left of the buffer.
	int64_t total = 0;
	for (int i = 0; i < p_count; i++) {
		int len = 0;
		uint8_t *at = p_buffer ? p_buffer + total : nullptr;
		const int left = p_buffer ? p_buffer_size - int(total) : 0;
		const Error err = encode_and_compress_variant(*p_variants[i], at, left, len, p_allow_object_decoding);
		if (err != OK) {
			return err;
		}
		total += len;
		CHECK_FAIL_V(total > INT32_MAX, ERR_OUT_OF_MEMORY);
	}
	r_len = int(total);
	return OK;
}

Error MultiplayerAPI::decode_and_decompress_variants(Vector<Variant> &r_variants, const uint8_t *p_buffer, int p_len, int &r_len, bool p_raw, bool p_allow_object_decoding) {
	r_len = 0;
	const int argc = int(r_variants.size());
	if (argc == 0) {
		return OK;
	}
	if (p_raw) {
		CHECK_FAIL_V(p_raw && argc != 1, ERR_INVALID_DATA);
		PackedByteArray bytes;
		CHECK_FAIL_V(p_len < 0 || bytes.resize(p_len) != OK, ERR_INVALID_DATA);
		if (p_len > 0) {
			memcpy(bytes.ptrw(), p_buffer, size_t(p_len));
		}
		r_variants.write[0] = bytes;
		r_len = p_len;
		return OK;
	}
	for (int i = 0; i < argc; i++) {
		CHECK_FAIL_V_MSG(r_len >= p_len, ERR_INVALID_DATA, "Invalid packet received. Size too small.");
		int consumed = 0;
		const Error err = decode_and_decompress_variant(r_variants.write[i], p_buffer + r_len, p_len - r_len, &consumed, p_allow_object_decoding);
		CHECK_FAIL_V_MSG(err != OK, err, "Invalid packet received. Unable to decode state variable.");
		r_len += consumed;
	}
	return OK;
}
