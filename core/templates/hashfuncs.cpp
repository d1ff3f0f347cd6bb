// The out-of-line hash functions: MurmurHash3 over a byte buffer, and the default hasher's
// overloads for the text types that hashfuncs.h only declares.

#include "core/templates/hashfuncs.h"

#include "core/string/ustring.h"

uint32_t HashMapHasherDefault::hash(const String &p_string) {
	return p_string.hash();
}

uint32_t HashMapHasherDefault::hash(const CharStringT<char> &p_string) {
	uint32_t h = 5381;
	for (const char *c = p_string.get_data(); *c; c++) {
		h = (h * 33) ^ uint32_t(uint8_t(*c));
	}
	return h;
}

uint32_t hash_murmur3_buffer(const void *p_data, int p_length, uint32_t p_seed) {
	// A negative length would make the tail step read before or past the buffer.
	if (p_length < 0 || p_data == nullptr) {
		p_length = 0;
	}
	const uint8_t *bytes = static_cast<const uint8_t *>(p_data);
	const int block_count = p_length / 4;
	uint32_t h = p_seed;

	for (int i = 0; i < block_count; i++) {
		const uint8_t *block = bytes + i * 4;
		const uint32_t k = uint32_t(block[0]) | (uint32_t(block[1]) << 8) | (uint32_t(block[2]) << 16) | (uint32_t(block[3]) << 24);
		h = hash_murmur3_one_32(k, h);
	}

	const uint8_t *tail = bytes + block_count * 4;
	uint32_t k = 0;
	switch (p_length & 3) {
		case 3:
			k ^= uint32_t(tail[2]) << 16;
			[[fallthrough]];
		case 2:
			k ^= uint32_t(tail[1]) << 8;
			[[fallthrough]];
		case 1:
			k ^= tail[0];
			k *= 0xCC9E2D51;
			k = hash_rotl32(k, 15);
			k *= 0x1B873593;
			h ^= k;
			break;
		default:
			break;
	}

	h ^= uint32_t(p_length);
	return hash_fmix32(h);
}
