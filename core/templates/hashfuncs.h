// The 32-bit hash functions the hashed containers and value hashes are built from, the table of
// prime capacities shared by `HashMap` and `HashSet`, and the default hasher and comparator
// that pick a hash and an equality test for each key type.
#pragma once

#include "core/typedefs.h"

#include <concepts>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class String;
template <typename T>
class CharStringT;

// ---- MurmurHash3 (x86, 32-bit) steps and finaliser, Thomas Wang's 64-to-32-bit hash.

inline constexpr uint32_t HASH_MURMUR3_SEED = 0x7F07C65;
// The same seed under the name the value hashes use.
inline constexpr uint32_t MURMUR3_DEFAULT_SEED = HASH_MURMUR3_SEED;

constexpr uint32_t hash_rotl32(uint32_t p_value, int p_shift) {
	return (p_value << p_shift) | (p_value >> (32 - p_shift));
}

// MurmurHash3's finaliser: spreads every input bit over the whole result.
constexpr uint32_t hash_fmix32(uint32_t p_hash) {
	p_hash ^= p_hash >> 16;
	p_hash *= 0x85EBCA6B;
	p_hash ^= p_hash >> 13;
	p_hash *= 0xC2B2AE35;
	p_hash ^= p_hash >> 16;
	return p_hash;
}

// One MurmurHash3 block step. Returns the running state, not finalised: chain the steps (each
// result seeds the next) and finish with hash_fmix32 when a spread result is needed.
constexpr uint32_t hash_murmur3_one_32(uint32_t p_in, uint32_t p_seed = HASH_MURMUR3_SEED) {
	p_in *= 0xCC9E2D51;
	p_in = hash_rotl32(p_in, 15);
	p_in *= 0x1B873593;
	p_seed ^= p_in;
	p_seed = hash_rotl32(p_seed, 13);
	p_seed = p_seed * 5 + 0xE6546B64;
	return p_seed;
}

// Low 32 bits first, then the high 32 bits.
constexpr uint32_t hash_murmur3_one_64(uint64_t p_in, uint32_t p_seed = HASH_MURMUR3_SEED) {
	p_seed = hash_murmur3_one_32(uint32_t(p_in & 0xFFFFFFFF), p_seed);
	return hash_murmur3_one_32(uint32_t(p_in >> 32), p_seed);
}

// Both zeros hash as +0 and every NaN as the one quiet NaN, so values that compare as the same
// key hash alike.
inline uint32_t hash_murmur3_one_float(float p_in, uint32_t p_seed = HASH_MURMUR3_SEED) {
	uint32_t bits;
	if (p_in == 0.0f) {
		bits = 0;
	} else if (p_in != p_in) {
		bits = 0x7FC00000;
	} else {
		std::memcpy(&bits, &p_in, sizeof(bits));
	}
	return hash_murmur3_one_32(bits, p_seed);
}

inline uint32_t hash_murmur3_one_double(double p_in, uint32_t p_seed = HASH_MURMUR3_SEED) {
	uint64_t bits;
	if (p_in == 0.0) {
		bits = 0;
	} else if (p_in != p_in) {
		bits = 0x7FF8000000000000ULL;
	} else {
		std::memcpy(&bits, &p_in, sizeof(bits));
	}
	return hash_murmur3_one_64(bits, p_seed);
}

// MurmurHash3_x86_32 of a byte buffer, finalised. A negative length hashes as an empty buffer.
uint32_t hash_murmur3_buffer(const void *p_data, int p_length, uint32_t p_seed = HASH_MURMUR3_SEED);

// Thomas Wang's 64-to-32-bit integer hash. On x86-64 its three multiplications are taken as
// single multiply instructions: compilers otherwise spell them as shift-and-add sequences, a
// little shorter in latency but twice the instructions, and the hashed lookups that start with
// this hash are bound by instruction throughput.
constexpr uint32_t hash_uint64_to_32(uint64_t p_value) {
#if defined(__x86_64__) && defined(__GNUC__)
	if (!std::is_constant_evaluated()) {
		__asm__("imulq $0x3FFFF, %0, %0" : "+r"(p_value) : : "cc");
		p_value -= 1;
		p_value ^= p_value >> 31;
		__asm__("imulq $21, %0, %0" : "+r"(p_value) : : "cc");
		p_value ^= p_value >> 11;
		__asm__("imulq $65, %0, %0" : "+r"(p_value) : : "cc");
		p_value ^= p_value >> 22;
		return uint32_t(p_value);
	}
#endif
	p_value = (~p_value) + (p_value << 18); // The same as p_value * 0x3FFFF - 1.
	p_value ^= p_value >> 31;
	p_value *= 21;
	p_value ^= p_value >> 11;
	p_value *= 65;
	p_value ^= p_value >> 22;
	return uint32_t(p_value);
}

// The same hash under the name the value hashes use.
constexpr uint32_t hash_one_uint64(uint64_t p_value) {
	return hash_uint64_to_32(p_value);
}

// ---- Prime capacities of the open-addressing tables.

// Each capacity roughly doubles the one before; a table never goes below index 2 (23 slots).
inline constexpr int HASH_TABLE_SIZE_MAX = 29;

inline constexpr uint32_t HASH_TABLE_SIZES[HASH_TABLE_SIZE_MAX] = {
	5,
	13,
	23,
	47,
	97,
	193,
	389,
	769,
	1543,
	3079,
	6151,
	12289,
	24593,
	49157,
	98317,
	196613,
	393241,
	786433,
	1572869,
	3145739,
	6291469,
	12582917,
	25165843,
	50331653,
	100663319,
	201326611,
	402653189,
	805306457,
	1610612741,
};

// For each capacity p: floor((2^64 - 1) / p) + 1, so that a remainder by p is two multiplications.
inline constexpr uint64_t HASH_TABLE_SIZE_RECIPROCALS[HASH_TABLE_SIZE_MAX] = {
	UINT64_MAX / 5 + 1,
	UINT64_MAX / 13 + 1,
	UINT64_MAX / 23 + 1,
	UINT64_MAX / 47 + 1,
	UINT64_MAX / 97 + 1,
	UINT64_MAX / 193 + 1,
	UINT64_MAX / 389 + 1,
	UINT64_MAX / 769 + 1,
	UINT64_MAX / 1543 + 1,
	UINT64_MAX / 3079 + 1,
	UINT64_MAX / 6151 + 1,
	UINT64_MAX / 12289 + 1,
	UINT64_MAX / 24593 + 1,
	UINT64_MAX / 49157 + 1,
	UINT64_MAX / 98317 + 1,
	UINT64_MAX / 196613 + 1,
	UINT64_MAX / 393241 + 1,
	UINT64_MAX / 786433 + 1,
	UINT64_MAX / 1572869 + 1,
	UINT64_MAX / 3145739 + 1,
	UINT64_MAX / 6291469 + 1,
	UINT64_MAX / 12582917 + 1,
	UINT64_MAX / 25165843 + 1,
	UINT64_MAX / 50331653 + 1,
	UINT64_MAX / 100663319 + 1,
	UINT64_MAX / 201326611 + 1,
	UINT64_MAX / 402653189 + 1,
	UINT64_MAX / 805306457 + 1,
	UINT64_MAX / 1610612741 + 1,
};

static_assert(HASH_TABLE_SIZE_RECIPROCALS[0] == 0x3333333333333334ULL);
static_assert(HASH_TABLE_SIZE_RECIPROCALS[1] == 0x13B13B13B13B13B2ULL);

// p_value mod p_capacity for any 32-bit value, given the capacity's reciprocal (Lemire's
// direct remainder): the low 64 bits of value × reciprocal, times the capacity, high 64 bits.
ZN_INLINE uint32_t hash_table_fastmod(uint32_t p_value, uint64_t p_reciprocal, uint32_t p_capacity) {
	const uint64_t low_bits = p_reciprocal * p_value;
	return uint32_t((static_cast<unsigned __int128>(low_bits) * p_capacity) >> 64);
}

// Slot arithmetic shared by the prime-capacity tables (HashMap, HashSet).

// The hash a table stores for a key: the hasher's, with 0 (the mark of an empty slot) moved to 1.
template <typename Hasher, typename K>
ZN_INLINE uint32_t hash_table_key_hash(const K &p_key) {
	const uint32_t hash = Hasher::hash(p_key);
	return hash + (hash == 0);
}

ZN_INLINE uint32_t hash_table_home_slot(uint32_t p_hash, uint32_t p_capacity_idx) {
	return hash_table_fastmod(p_hash, HASH_TABLE_SIZE_RECIPROCALS[p_capacity_idx], HASH_TABLE_SIZES[p_capacity_idx]);
}

// How far the entry with this hash lying in slot p_pos is from its home slot.
ZN_INLINE uint32_t hash_table_probe_length(uint32_t p_pos, uint32_t p_hash, uint32_t p_capacity_idx) {
	const uint32_t capacity = HASH_TABLE_SIZES[p_capacity_idx];
	uint32_t distance = p_pos + capacity - hash_table_home_slot(p_hash, p_capacity_idx);
	if (distance >= capacity) {
		distance -= capacity;
	}
	return distance;
}

ZN_INLINE uint32_t hash_table_next_slot(uint32_t p_pos, uint32_t p_capacity) {
	p_pos++;
	return p_pos == p_capacity ? 0 : p_pos;
}

// Lookups test four slots at a time (a window). The hash arrays end in this many always-empty
// entries past the last slot, so that a window never reads past the array; a lookup never takes
// them for slots.
inline constexpr uint32_t HASH_TABLE_WINDOW = 4;
inline constexpr uint32_t HASH_TABLE_HASH_PADDING = HASH_TABLE_WINDOW - 1;

// Bytes of the hash array of a table at this capacity index, the padding included.
constexpr size_t hash_table_hashes_bytes(uint32_t p_capacity_idx) {
	return sizeof(uint32_t) * (size_t(HASH_TABLE_SIZES[p_capacity_idx]) + HASH_TABLE_HASH_PADDING);
}

// The onward search answers with this when the key is absent (no capacity reaches it).
inline constexpr uint32_t HASH_TABLE_NO_SLOT = UINT32_MAX;

// How a key travels into the out-of-line rest of a lookup: by value when it fits in two
// registers, so that a caller's key need not be stored to memory for the call.
template <typename K>
using HashTableKeyArg = std::conditional_t<std::is_trivially_copyable_v<K> && sizeof(K) <= 2 * sizeof(void *), K, const K &>;

// Bit i set where p_window[i] equals p_value, for the four hashes from p_window.
ZN_INLINE uint32_t hash_table_window_mask(const uint32_t *p_window, uint32_t p_value) {
#if defined(__SSE2__)
	const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p_window));
	return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(window, _mm_set1_epi32(int(p_value))))));
#else
	uint32_t mask = 0;
	for (uint32_t i = 0; i < HASH_TABLE_WINDOW; i++) {
		mask |= uint32_t(p_window[i] == p_value) << i;
	}
	return mask;
#endif
}

// Why a window decides as the slot-by-slot search does (tests in the order empty slot, Robin Hood
// early stop, hash, key): in a Robin Hood table the probe lengths along a run of occupied slots
// grow by at most one from slot to slot, so (probe length - search distance) never grows along
// the search, and an early stop, once due, stays due. An entry of hash p_hash has the key's home
// slot, so every slot from home to that entry is occupied and not due for the stop: every equal
// hash in a window is one the slot-by-slot search reaches, in the same order. A window without
// the key ends a failed search when it holds an empty slot or when its last slot is due for the
// early stop; otherwise the search goes on at the next window.

// The lookup from slot p_pos, lying p_distance past the home slot, a window at a time and across
// the end of the array. p_is_key(slot) compares the key lying in a slot whose stored hash equals
// p_hash. The slot of the key, or HASH_TABLE_NO_SLOT.
template <typename IsKey>
ZN_INLINE uint32_t hash_table_find_slot_onward(const uint32_t *p_hashes, uint32_t p_capacity_idx, uint32_t p_hash,
		uint32_t p_pos, uint32_t p_distance, IsKey &&p_is_key) {
	const uint32_t capacity = HASH_TABLE_SIZES[p_capacity_idx];
	uint32_t pos = p_pos;
	uint32_t distance = p_distance;
	while (true) {
		// Slots of the window that lie in the table; the rest is padding, which holds no hash.
		const uint32_t in_table = capacity - pos < HASH_TABLE_WINDOW ? capacity - pos : HASH_TABLE_WINDOW;
		uint32_t matches = hash_table_window_mask(p_hashes + pos, p_hash);
		while (matches != 0) {
			const uint32_t slot = pos + uint32_t(__builtin_ctz(matches));
			if (p_is_key(slot)) {
				return slot;
			}
			matches &= matches - 1;
		}
		const uint32_t last = pos + in_table - 1;
		if ((hash_table_window_mask(p_hashes + pos, 0) & ((1u << in_table) - 1)) != 0 ||
				hash_table_probe_length(last, p_hashes[last], p_capacity_idx) < distance + in_table - 1) {
			return HASH_TABLE_NO_SLOT;
		}
		pos = last + 1 == capacity ? 0 : last + 1;
		distance += in_table;
	}
}

// Looks up a key of nonzero hash p_hash in a Robin Hood table; p_is_key(slot) compares the key
// lying in a slot whose stored hash equals p_hash. p_slot_payload (the per-slot array the key is
// reached through) is fetched ahead while the hashes load. Only the window at the home slot is
// tested here, which decides nearly every lookup; p_onward(slot, distance) goes on from the next
// window (hash_table_find_slot_onward, best kept out of line) and answers as it does.
template <typename Payload, typename IsKey, typename Onward>
ZN_INLINE bool hash_table_find_slot(const uint32_t *p_hashes, const Payload *p_slot_payload, uint32_t p_capacity_idx,
		uint32_t p_hash, IsKey &&p_is_key, Onward &&p_onward, uint32_t &r_pos) {
	const uint32_t capacity = HASH_TABLE_SIZES[p_capacity_idx];
	const uint32_t pos = hash_table_home_slot(p_hash, p_capacity_idx);
	__builtin_prefetch(p_slot_payload + pos);
	// Padding past the end of the array never matches (p_hash is not 0).
	uint32_t matches = hash_table_window_mask(p_hashes + pos, p_hash);
	while (matches != 0) {
		const uint32_t slot = pos + uint32_t(__builtin_ctz(matches));
		if (ZN_LIKELY(p_is_key(slot))) {
			r_pos = slot;
			return true;
		}
		matches &= matches - 1;
	}
	uint32_t slot;
	if (ZN_LIKELY(pos + HASH_TABLE_WINDOW <= capacity)) {
		// The last slot is due for the early stop when its resident's home lies past the key's,
		// within the window (which does not wrap here).
		const uint32_t last = pos + HASH_TABLE_WINDOW - 1;
		if (ZN_LIKELY(hash_table_window_mask(p_hashes + pos, 0) != 0) ||
				hash_table_home_slot(p_hashes[last], p_capacity_idx) - (pos + 1) < HASH_TABLE_WINDOW - 1) {
			return false;
		}
		slot = p_onward(last + 1 == capacity ? 0 : last + 1, HASH_TABLE_WINDOW);
	} else {
		// Near the end of the array the onward search takes the home window again, wrapping.
		slot = p_onward(pos, 0);
	}
	r_pos = slot;
	return slot != HASH_TABLE_NO_SLOT;
}

// ---- Default hasher.

// Key types defined in other headers hook into the default hasher by specialising this template
// with a `static uint32_t hash(const T &)`; nothing that uses the hasher has to change.
template <typename T>
struct HashMapHasherFor;

template <typename T>
concept HashMapHasherHooked = requires(const T &p_value) {
	{ HashMapHasherFor<T>::hash(p_value) } -> std::convertible_to<uint32_t>;
};

template <typename T>
concept HashMapHashMember = requires(const T &p_value) {
	{ p_value.hash() } -> std::convertible_to<uint32_t>;
};

struct HashMapHasherDefault {
	// The text hash of the string: h = h × 33 + code point from 5381.
	static uint32_t hash(const String &p_string);
	// 8-bit text: h = (h × 33) XOR byte from 5381, over the bytes up to the terminating NUL.
	static uint32_t hash(const CharStringT<char> &p_string);

	// Integers of 32 bits or fewer and enumerations go through the Murmur3 finaliser, 64-bit
	// integers and pointers through the 64-to-32-bit hash, floating-point values through one
	// normalised Murmur3 step; a type with a specialised `HashMapHasherFor` or a `hash()` member
	// uses that.
	template <typename T>
	static uint32_t hash(const T &p_value) {
		if constexpr (HashMapHasherHooked<T>) {
			return HashMapHasherFor<T>::hash(p_value);
		} else if constexpr (std::is_enum_v<T>) {
			return hash(static_cast<std::underlying_type_t<T>>(p_value));
		} else if constexpr (std::is_integral_v<T>) {
			static_assert(sizeof(T) <= sizeof(uint64_t), "Integer keys are at most 64 bits wide.");
			if constexpr (sizeof(T) <= sizeof(uint32_t)) {
				return hash_fmix32(static_cast<uint32_t>(p_value));
			} else {
				return hash_uint64_to_32(static_cast<uint64_t>(p_value));
			}
		} else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
			return hash_uint64_to_32(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p_value)));
		} else if constexpr (std::is_same_v<T, float>) {
			return hash_murmur3_one_float(p_value, HASH_MURMUR3_SEED);
		} else if constexpr (std::is_same_v<T, double>) {
			return hash_murmur3_one_double(p_value, HASH_MURMUR3_SEED);
		} else if constexpr (HashMapHashMember<T>) {
			return p_value.hash();
		} else {
			static_assert(sizeof(T) == 0, "No default hash for this key type: give it a hash() member, specialise HashMapHasherFor, or pass a hasher.");
			return 0;
		}
	}
};

// ---- Default comparator: the key type's equality.

template <typename T>
struct HashMapComparatorDefault {
	static bool compare(const T &p_lhs, const T &p_rhs) {
		return p_lhs == p_rhs;
	}
};

// Floating-point keys: NaN is the same key as NaN (they hash alike), and -0 the same as +0.
template <typename T>
	requires std::is_floating_point_v<T>
struct HashMapComparatorDefault<T> {
	static bool compare(const T &p_lhs, const T &p_rhs) {
		return p_lhs == p_rhs || (p_lhs != p_lhs && p_rhs != p_rhs);
	}
};
