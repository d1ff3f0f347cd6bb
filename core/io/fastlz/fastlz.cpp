// FastLZ levels 1 and 2: a greedy hash-chain-free matcher (one candidate per 3-byte hash) and a
// fully bounds-checked decoder.
//
// Stream format, per instruction byte `ctrl`:
// - ctrl < 32: a literal run of ctrl + 1 bytes follows.
// - otherwise a match: kind = ctrl >> 5 (1..7), high distance bits = ctrl & 31.
//   Level 1: kind 7 adds one length byte; then the low distance byte. Length = kind + 2 (+ extra),
//   distance = (high << 8 | low) + 1, at most 8,192.
//   Level 2: kind 7 adds length bytes while they read 255; then the low distance byte. If that byte
//   is 255 and the high bits are 31, two more bytes (big-endian) give a far distance
//   of value + 8,191 + 1.
// The first instruction is always a literal run; its byte also holds the level in its top bits.
#include "core/io/fastlz/fastlz.h"

#include <cstring>

namespace fastlz {

namespace {

constexpr int HASH_LOG = 13;
constexpr int HASH_SIZE = 1 << HASH_LOG;
constexpr uint32_t L1_MAX_DISTANCE = 8192;
constexpr uint32_t L2_NEAR_DISTANCE = 8191; // distances - 1 below this use the short form
constexpr uint32_t L2_MAX_DISTANCE = 65535 + 8191 + 1;
constexpr uint32_t L1_MAX_MATCH = 264;
constexpr int MAX_LITERAL_RUN = 32;

inline uint32_t read3(const uint8_t *p) {
	return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

inline uint32_t hash3(uint32_t v) {
	return (v * 2654435769u) >> (32 - HASH_LOG);
}

uint8_t *emit_literals(const uint8_t *p_src, uint32_t p_count, uint8_t *op) {
	while (p_count > 0) {
		uint32_t run = p_count < uint32_t(MAX_LITERAL_RUN) ? p_count : uint32_t(MAX_LITERAL_RUN);
		*op++ = uint8_t(run - 1);
		memcpy(op, p_src, run);
		op += run;
		p_src += run;
		p_count -= run;
	}
	return op;
}

uint8_t *emit_match_l1(uint32_t p_length, uint32_t p_distance, uint8_t *op) {
	const uint32_t d = p_distance - 1;
	const uint32_t len = p_length - 2;
	if (len < 7) {
		*op++ = uint8_t((len << 5) + (d >> 8));
	} else {
		*op++ = uint8_t((7 << 5) + (d >> 8));
		*op++ = uint8_t(len - 7);
	}
	*op++ = uint8_t(d & 255);
	return op;
}

uint8_t *emit_match_l2(uint32_t p_length, uint32_t p_distance, uint8_t *op) {
	uint32_t d = p_distance - 1;
	const uint32_t len = p_length - 2;
	const bool near = d < L2_NEAR_DISTANCE;
	const uint32_t high = near ? (d >> 8) : 31;
	if (len < 7) {
		*op++ = uint8_t((len << 5) + high);
	} else {
		*op++ = uint8_t((7 << 5) + high);
		uint32_t rest = len - 7;
		while (rest >= 255) {
			*op++ = 255;
			rest -= 255;
		}
		*op++ = uint8_t(rest);
	}
	if (near) {
		*op++ = uint8_t(d & 255);
	} else {
		d -= L2_NEAR_DISTANCE;
		*op++ = 255;
		*op++ = uint8_t(d >> 8);
		*op++ = uint8_t(d & 255);
	}
	return op;
}

} // namespace

int compress_level(int p_level, const void *p_input, int p_length, void *p_output) {
	if ((p_level != 1 && p_level != 2) || p_length < 0) {
		return 0;
	}
	const uint8_t *src = static_cast<const uint8_t *>(p_input);
	uint8_t *const out = static_cast<uint8_t *>(p_output);
	uint8_t *op = out;
	const uint32_t n = uint32_t(p_length);
	if (n == 0) {
		return 0;
	}
	const uint32_t max_distance = p_level == 1 ? L1_MAX_DISTANCE : L2_MAX_DISTANCE;

	// Positions + 1 of the last occurrence of each hash; 0 means none.
	static thread_local uint32_t table[HASH_SIZE];
	memset(table, 0, sizeof(table));

	// The first byte is always a literal so that the first instruction is a literal run.
	uint32_t anchor = 0; // first byte not yet emitted
	uint32_t ip = 1;
	while (n >= 4 && ip + 3 <= n) {
		const uint32_t h = hash3(read3(src + ip));
		const uint32_t candidate = table[h];
		table[h] = ip + 1;
		if (candidate == 0) {
			ip++;
			continue;
		}
		const uint32_t ref = candidate - 1;
		const uint32_t distance = ip - ref;
		if (distance > max_distance || read3(src + ref) != read3(src + ip)) {
			ip++;
			continue;
		}
		uint32_t length = 3;
		const uint32_t limit = p_level == 1 ? L1_MAX_MATCH : n - ip;
		while (ip + length < n && length < limit && src[ref + length] == src[ip + length]) {
			length++;
		}
		if (p_level == 2 && distance - 1 >= L2_NEAR_DISTANCE && length < 5) {
			// A far match costs four bytes: shorter ones would grow the output.
			ip++;
			continue;
		}
		op = emit_literals(src + anchor, ip - anchor, op);
		op = p_level == 1 ? emit_match_l1(length, distance, op) : emit_match_l2(length, distance, op);
		// Index a couple of positions inside the match so later data can refer to it.
		const uint32_t end = ip + length;
		for (uint32_t k = ip + 1; k < end && k + 3 <= n && k < ip + 3; k++) {
			table[hash3(read3(src + k))] = k + 1;
		}
		ip = end;
		anchor = end;
	}
	op = emit_literals(src + anchor, n - anchor, op);
	if (p_level == 2) {
		out[0] |= (1 << 5);
	}
	return int(op - out);
}

int compress(const void *p_input, int p_length, void *p_output) {
	return compress_level(p_length < 65536 ? 1 : 2, p_input, p_length, p_output);
}

int decompress(const void *p_input, int p_length, void *p_output, int p_maxout) {
	if (p_length <= 0 || p_maxout < 0 || !p_input || (!p_output && p_maxout > 0)) {
		return 0;
	}
	const uint8_t *ip = static_cast<const uint8_t *>(p_input);
	const uint8_t *const ip_end = ip + p_length;
	uint8_t *const out = static_cast<uint8_t *>(p_output);
	const uint64_t out_max = uint64_t(p_maxout);
	uint64_t op = 0;

	const int level = (ip[0] >> 5) + 1;
	if (level != 1 && level != 2) {
		return 0;
	}
	uint32_t ctrl = *ip++ & 31;
	while (true) {
		if (ctrl < 32) {
			const uint32_t run = ctrl + 1;
			if (uint64_t(ip_end - ip) < run || op + run > out_max) {
				return 0;
			}
			memcpy(out + op, ip, run);
			ip += run;
			op += run;
		} else {
			uint64_t length = (ctrl >> 5) + 2;
			uint64_t distance = uint64_t(ctrl & 31) << 8;
			if (level == 1) {
				if ((ctrl >> 5) == 7) {
					if (ip >= ip_end) {
						return 0;
					}
					length += *ip++;
				}
				if (ip >= ip_end) {
					return 0;
				}
				distance += *ip++;
			} else {
				if ((ctrl >> 5) == 7) {
					uint8_t code;
					do {
						if (ip >= ip_end) {
							return 0;
						}
						code = *ip++;
						length += code;
						if (length > out_max) {
							return 0;
						}
					} while (code == 255);
				}
				if (ip >= ip_end) {
					return 0;
				}
				const uint8_t code = *ip++;
				distance += code;
				if (code == 255 && (ctrl & 31) == 31) {
					if (ip_end - ip < 2) {
						return 0;
					}
					distance = ((uint64_t(ip[0]) << 8) | ip[1]) + L2_NEAR_DISTANCE;
					ip += 2;
				}
			}
			distance += 1;
			if (distance > op || op + length > out_max) {
				return 0;
			}
			uint8_t *dst = out + op;
			const uint8_t *ref = dst - distance;
			if (distance >= length) {
				memcpy(dst, ref, length);
			} else {
				// The source overlaps the bytes being written (a run): byte by byte.
				for (uint64_t k = 0; k < length; k++) {
					dst[k] = ref[k];
				}
			}
			op += length;
		}
		if (ip >= ip_end) {
			break;
		}
		ctrl = *ip++;
	}
	return int(op);
}

} // namespace fastlz
