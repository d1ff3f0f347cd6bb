// The math value types as keys of the hash containers.

#include "core/math/color.h"
#include "core/math/vector2i.h"
#include "core/math/vector3.h"
#include "core/math/vector3i.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One MurmurHash3 block step and the finaliser, written out independently of the engine's.
uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
// The component comes first and the running hash second, so nested calls read inside out: the
// innermost call takes the seed and the first component.
uint32_t step(uint32_t k, uint32_t h) {
	k *= 0xCC9E2D51u;
	k = rotl(k, 15);
	k *= 0x1B873593u;
	h ^= k;
	h = rotl(h, 13);
	return h * 5 + 0xE6546B64u;
}
// Applied once, after the last component. It mixes in no length, so the hash depends on just the
// seed and the components.
uint32_t fmix(uint32_t h) {
	h ^= h >> 16;
	h *= 0x85EBCA6Bu;
	h ^= h >> 13;
	h *= 0xC2B2AE35u;
	return h ^ (h >> 16);
}
// Gives the bit pattern, not the converted number: 1.5f becomes 0x3FC00000, where a cast would
// give 1. Copying the bytes avoids the undefined behaviour of reading a float through an integer
// pointer.
uint32_t bits(float f) {
	uint32_t u;
	memcpy(&u, &f, 4);
	return u;
}

} // namespace

TEST(MathHash, ComponentsThroughMurmurSteps) {
	const uint32_t seed = 0x7F07C65;
	// A negative component enters as its two's complement bits: -2 becomes 0xFFFFFFFE.
	EXPECT_EQ(Vector2i(1, -2).hash(), fmix(step(uint32_t(-2), step(1, seed))));
	EXPECT_EQ(Vector3i(7, 0, -9).hash(), fmix(step(uint32_t(-9), step(0, step(7, seed)))));
	EXPECT_EQ(Vector3(1.5f, -2.0f, 0.25f).hash(), fmix(step(bits(0.25f), step(bits(-2.0f), step(bits(1.5f), seed)))));
	EXPECT_EQ(Color(0.1f, 0.2f, 0.3f, 1.0f).hash(), fmix(step(bits(1.0f), step(bits(0.3f), step(bits(0.2f), step(bits(0.1f), seed))))));
	EXPECT_EQ(HashMapHasherDefault::hash(Vector2i(3, 4)), Vector2i(3, 4).hash());

	// Both zeros hash alike, every NaN hashes alike.
	EXPECT_EQ(Vector3(-0.0f, 0, 0).hash(), Vector3(0, 0, 0).hash());
	const float nan_a = std::numeric_limits<float>::quiet_NaN();
	// Negated and given a payload string so that its bits differ from nan_a; equal hashes then
	// show that raw NaN bits are not what gets mixed.
	const float nan_b = -std::nanf("5");
	EXPECT_EQ(Vector3(nan_a, 1, 2).hash(), Vector3(nan_b, 1, 2).hash());
	EXPECT_EQ(Color(nan_a, 0, 0).hash(), Color(nan_b, 0, 0).hash());
}

TEST(MathHash, KeysInHashContainers) {
	HashMap<Vector2i, int> cells;
	// 40 by 40 cells on both sides of zero. The range of y is narrower than 100, so x * 100 + y
	// differs for each cell and a mixed-up key would show: (-7, 13) holds -700 + 13 = -687.
	for (int y = -20; y < 20; y++) {
		for (int x = -20; x < 20; x++) {
			cells[Vector2i(x, y)] = x * 100 + y;
		}
	}
	EXPECT_EQ(cells.size(), 1600u);
	EXPECT_EQ(cells[Vector2i(-7, 13)], -687);
	// x stops at 19, so this key is just outside. It is tested with has() because operator[]
	// inserts missing keys, as the filling loop relies on.
	EXPECT_FALSE(cells.has(Vector2i(20, 0)));

	HashSet<Vector3i> voxels;
	voxels.insert(Vector3i(1, 2, 3));
	EXPECT_TRUE(voxels.has(Vector3i(1, 2, 3)));
	EXPECT_FALSE(voxels.has(Vector3i(3, 2, 1)));

	// A Vector3 key holding NaN is found again: it compares with NaN equal to NaN.
	HashMap<Vector3, int> points;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	points[Vector3(nan, 1, 2)] = 5;
	points[Vector3(0.5f, 1, 2)] = 6;
	// Asserted before the lookup below, since operator[] would add an entry for a key it failed to
	// find.
	ASSERT_TRUE(points.has(Vector3(nan, 1, 2)));
	EXPECT_EQ(points[Vector3(nan, 1, 2)], 5);
	// Still two: reading through a second NaN key added no third entry.
	EXPECT_EQ(points.size(), 2u);

	HashMap<Color, int> palette;
	palette[Color(1, 0, 0)] = 1;
	palette[Color(0, 1, 0)] = 2;
	EXPECT_EQ(palette[Color(1, 0, 0)], 1);
	EXPECT_FALSE(palette.has(Color(0, 0, 1)));
}
