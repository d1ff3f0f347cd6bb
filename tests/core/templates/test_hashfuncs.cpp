// The hash functions against published MurmurHash3 vectors and independently computed values,
// the capacity table and its fast remainder, and the default hasher's choice per key type.

#include "core/templates/hashfuncs.h"

#include "core/string/ustring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The test measures data with strlen(), so a case can't contain zero bytes; the input of four zero
// bytes is checked separately with an explicit length.
struct BufferCase {
	const char *data;
	uint32_t seed;
	uint32_t expected;
};

// The one-byte underlying type checks that an enum is hashed by its integer value: LIGHT gives the
// same result as the integer 3.
enum class Shade : uint8_t {
	LIGHT = 3,
};

// The default hasher returns the result of hash() as it is, without further mixing, so 77 comes
// back as 77.
struct WithHashMember {
	uint32_t h;
	uint32_t hash() const { return h; }
};

struct Hooked {
	int v;
};

} // namespace

// The specialisation stands outside the unnamed namespace, because it has to be declared in a
// scope enclosing the primary template. It also has to come before the first use that would
// instantiate it for Hooked. The factor 10 makes the hook's result easy to recognise: 4 gives 40.
template <>
struct HashMapHasherFor<Hooked> {
	static uint32_t hash(const Hooked &p_value) { return uint32_t(p_value.v) * 10; }
};

TEST(HashFuncs, MurmurBufferMatchesPublishedVectors) {
	// The runs of "a" cover one, two and three leftover bytes and then one full four-byte block.
	// The longest text, 43 bytes, combines ten blocks with a three-byte tail.
	const BufferCase cases[] = {
		{ "", 0, 0 },
		{ "", 1, 0x514E28B7 },
		{ "", 0xFFFFFFFF, 0x81F16F39 },
		{ "abc", 0, 0xB3DD93FA },
		{ "a", 0x9747B28C, 0x7FA09EA6 },
		{ "aa", 0x9747B28C, 0x5D211726 },
		{ "aaa", 0x9747B28C, 0x283E0130 },
		{ "aaaa", 0x9747B28C, 0x5A97808A },
		{ "Hello, world!", 0x9747B28C, 0x24884CBA },
		{ "The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD },
	};
	for (const BufferCase &c : cases) {
		EXPECT_EQ(hash_murmur3_buffer(c.data, int(strlen(c.data)), c.seed), c.expected) << '"' << c.data << '"';
	}
	const uint8_t zeros[4] = {};
	EXPECT_EQ(hash_murmur3_buffer(zeros, 4, 0), 0x2362F9DEu);
	// A negative length hashes as the empty buffer instead of reading outside it.
	EXPECT_EQ(hash_murmur3_buffer("abc", -3, 1), 0x514E28B7u);
}

TEST(HashFuncs, StepsAndFinalisers) {
	EXPECT_EQ(hash_fmix32(0), 0u);
	// The same number as the zero-length case with seed 1: with no data to mix in, the hash is
	// just the finaliser applied to the seed.
	EXPECT_EQ(hash_fmix32(1), 0x514E28B7u);
	EXPECT_EQ(hash_fmix32(42), 0x087FCD5Cu);
	EXPECT_EQ(hash_murmur3_one_32(0), 0x3413905Au); // Default seed 0x7F07C65.
	EXPECT_EQ(hash_murmur3_one_32(1, HASH_MURMUR3_SEED), 0x5637E648u);
	EXPECT_EQ(hash_murmur3_one_32(0xDEADBEEF, 0), 0x23101998u);
	EXPECT_EQ(MURMUR3_DEFAULT_SEED, 0x7F07C65u);

	const uint64_t v = 0x0123456789ABCDEFULL;
	// A 64-bit value is hashed as two 32-bit steps, low word first; the result of the low word is
	// the seed for the high word. Swapping the halves would change the hash.
	EXPECT_EQ(hash_murmur3_one_64(v, 9), hash_murmur3_one_32(0x01234567, hash_murmur3_one_32(0x89ABCDEF, 9)));

	EXPECT_EQ(hash_uint64_to_32(0), 0x2AEAA2ABu);
	EXPECT_EQ(hash_uint64_to_32(1), 0x15515FBCu);
	EXPECT_EQ(hash_uint64_to_32(0x123456789ABCDEF0ULL), 0x025E6125u);
	EXPECT_EQ(hash_uint64_to_32(UINT64_MAX), 0x1FBBF8EAu);
	EXPECT_EQ(hash_one_uint64(0x123456789ABCDEF0ULL), hash_uint64_to_32(0x123456789ABCDEF0ULL));
}

TEST(HashFuncs, FloatingPointNormalisation) {
	EXPECT_EQ(hash_murmur3_one_float(1.5f), 0x0EB01B47u);
	// The two zeros compare equal but differ in the sign bit, so hashing their raw bits would
	// split one key into two.
	EXPECT_EQ(hash_murmur3_one_float(0.0f), hash_murmur3_one_float(-0.0f));
	const float nan_a = std::numeric_limits<float>::quiet_NaN();
	float nan_b;
	// A NaN with the sign bit set and a non-default payload. memcpy() sets the bits directly, and
	// both NaNs have to give the same hash.
	const uint32_t nan_b_bits = 0xFFC12345;
	memcpy(&nan_b, &nan_b_bits, sizeof(nan_b));
	EXPECT_EQ(hash_murmur3_one_float(nan_a), 0x22AFA5CCu);
	EXPECT_EQ(hash_murmur3_one_float(nan_b), 0x22AFA5CCu);
	// Only zeros lose their sign; other values keep it.
	EXPECT_NE(hash_murmur3_one_float(1.0f), hash_murmur3_one_float(-1.0f));

	EXPECT_EQ(hash_murmur3_one_double(1.5), 0xEDE13005u);
	EXPECT_EQ(hash_murmur3_one_double(0.0), hash_murmur3_one_double(-0.0));
	double nan_c;
	const uint64_t nan_c_bits = 0xFFF0000000000001ULL;
	memcpy(&nan_c, &nan_c_bits, sizeof(nan_c));
	EXPECT_EQ(hash_murmur3_one_double(std::nan("")), hash_murmur3_one_double(nan_c));
	// Every NaN tested here is replaced by this one bit pattern before hashing, which is then
	// hashed as a 64-bit integer.
	EXPECT_EQ(hash_murmur3_one_double(std::nan("")), hash_murmur3_one_64(0x7FF8000000000000ULL));
}

TEST(HashFuncs, CapacityTableAndFastRemainder) {
	EXPECT_EQ(HASH_TABLE_SIZE_MAX, 29);
	EXPECT_EQ(HASH_TABLE_SIZES[0], 5u);
	EXPECT_EQ(HASH_TABLE_SIZES[2], 23u);
	EXPECT_EQ(HASH_TABLE_SIZES[28], 1610612741u);
	// The reciprocal is 2^64 divided by the capacity, rounded up. For 5 that is
	// 3689348814741910323.2, which rounds up to this value. It lets a remainder be computed by
	// multiplication: for h = 7 the fractional part of 7 / 5 is 0.4, and 0.4 times 5 is the
	// remainder 2.
	EXPECT_EQ(HASH_TABLE_SIZE_RECIPROCALS[0], 0x3333333333333334ULL);
	EXPECT_EQ(HASH_TABLE_SIZE_RECIPROCALS[1], 0x13B13B13B13B13B2ULL);

	std::mt19937 rng(1234);
	for (int idx = 0; idx < HASH_TABLE_SIZE_MAX; idx++) {
		const uint32_t p = HASH_TABLE_SIZES[idx];
		if (idx > 0) {
			// Capacities have to rise strictly, so that stepping to the next index always gives a
			// larger table.
			EXPECT_GT(p, HASH_TABLE_SIZES[idx - 1]);
		}
		// p - 1, p and p + 1 straddle the point where the remainder wraps; for p = 5 they give 4,
		// 0 and 1. The largest p is 1610612741, so p + 1 can't overflow.
		const uint32_t edge_values[] = { 0, 1, p - 1, p, p + 1, UINT32_MAX, UINT32_MAX - 1, 0x80000000u };
		for (uint32_t h : edge_values) {
			EXPECT_EQ(hash_table_fastmod(h, HASH_TABLE_SIZE_RECIPROCALS[idx], p), h % p) << "h=" << h << " p=" << p;
		}
		for (int i = 0; i < 2000; i++) {
			const uint32_t h = rng();
			// ASSERT stops at the first mismatch, where EXPECT could print up to 2000 failures for
			// each capacity.
			ASSERT_EQ(hash_table_fastmod(h, HASH_TABLE_SIZE_RECIPROCALS[idx], p), h % p) << "h=" << h << " p=" << p;
		}
	}
}

TEST(HashFuncs, DefaultHasherByKeyType) {
	EXPECT_EQ(HashMapHasherDefault::hash(42), hash_fmix32(42));
	// Signed values are hashed by their unsigned bit pattern, and narrower types are widened to 32
	// bits first.
	EXPECT_EQ(HashMapHasherDefault::hash(-1), hash_fmix32(0xFFFFFFFF));
	EXPECT_EQ(HashMapHasherDefault::hash((unsigned short)7), hash_fmix32(7));
	EXPECT_EQ(HashMapHasherDefault::hash(char32_t(0x1F600)), hash_fmix32(0x1F600));
	EXPECT_EQ(HashMapHasherDefault::hash(Shade::LIGHT), hash_fmix32(3));
	EXPECT_EQ(HashMapHasherDefault::hash(uint64_t(0x123456789ABCDEF0ULL)), hash_uint64_to_32(0x123456789ABCDEF0ULL));
	// The same number gives a different hash as a 64-bit key: int64_t -1 goes through the 64-bit
	// function, int -1 through the 32-bit finaliser.
	EXPECT_EQ(HashMapHasherDefault::hash(int64_t(-1)), hash_uint64_to_32(UINT64_MAX));
	int object = 0;
	int *pointer = &object;
	// A pointer is hashed by its address, not by the value it points to.
	EXPECT_EQ(HashMapHasherDefault::hash(pointer), hash_uint64_to_32(uint64_t(reinterpret_cast<uintptr_t>(pointer))));
	EXPECT_EQ(HashMapHasherDefault::hash(1.5), hash_murmur3_one_double(1.5, HASH_MURMUR3_SEED));
	EXPECT_EQ(HashMapHasherDefault::hash(1.5f), hash_murmur3_one_float(1.5f, HASH_MURMUR3_SEED));
	EXPECT_EQ(HashMapHasherDefault::hash(WithHashMember{ 77 }), 77u);
	EXPECT_EQ(HashMapHasherDefault::hash(Hooked{ 4 }), 40u);
}

TEST(HashFuncs, DefaultComparatorTreatsNaNAsOneKey) {
	const double nan = std::nan("");
	// With plain ==, a NaN key would not match itself and could not be found again. This
	// comparison goes with the NaN hashing above: equal keys need equal hashes.
	EXPECT_TRUE(HashMapComparatorDefault<double>::compare(nan, nan));
	EXPECT_TRUE(HashMapComparatorDefault<double>::compare(0.0, -0.0));
	EXPECT_FALSE(HashMapComparatorDefault<double>::compare(nan, 1.0));
	EXPECT_TRUE(HashMapComparatorDefault<float>::compare(std::nanf(""), std::nanf("")));
	EXPECT_TRUE(HashMapComparatorDefault<int>::compare(3, 3));
	EXPECT_FALSE(HashMapComparatorDefault<int>::compare(3, 4));
}

TEST(HashFuncs, TextKeys) {
	EXPECT_EQ(HashMapHasherDefault::hash(String()), 5381u);
	// The hash starts at 5381 and multiplies by 33 for each character: 5381 * 33 + 97 = 177670.
	EXPECT_EQ(HashMapHasherDefault::hash(String("a")), 177670u);
	EXPECT_EQ(HashMapHasherDefault::hash(String("some text")), String("some text").hash());
	// 8-bit text combines with XOR instead of addition, bytes read unsigned.
	EXPECT_EQ(HashMapHasherDefault::hash(CharString()), 5381u);
	// 5381 * 33 = 177573, and XOR with 97 gives 177604. The next line goes on from there: 177604 *
	// 33 = 5860932, XOR 98 gives 5860902.
	EXPECT_EQ(HashMapHasherDefault::hash(CharString("a")), 177604u);
	EXPECT_EQ(HashMapHasherDefault::hash(CharString("ab")), 5860902u);
	// Read as a signed char, this byte would extend to 0xFFFFFFFF and flip the upper 24 bits as
	// well.
	EXPECT_EQ(HashMapHasherDefault::hash(CharString("\xff")), (5381u * 33u) ^ 0xFFu);
}
