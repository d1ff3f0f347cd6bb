// Tests of the PCG32 generator: bit-exact against the PCG reference implementation (pcg-cpp's
// pcg32 with the same seed and stream), then the ranges, floats, normal draws and weighted
// choice built on it.

#include "core/math/random_pcg.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>
#include <pcg_random.hpp>

#include <cmath>
#include <vector>

namespace {

// Runs a generator in step with a second one built from the same seed and stream, either the
// reference pcg32 or another RandomPCG. Both sides must make the same draws in the same order,
// because one extra draw on either side shifts the comparisons that follow. Where the number of
// draws matters, the tests compare get_state instead of values. The seed and stream pairs declared
// here feed the two comparisons with the reference.
struct SeedStream {
	uint64_t seed;
	uint64_t stream;
};

// The stream becomes the odd increment (stream << 1) | 1. The top bit of 0x8000000000000000 is
// therefore shifted out, leaving increment 1 as for stream 0, while UINT64_MAX gives an increment
// of all ones.
const SeedStream SEEDS[] = {
	{ RandomPCG::DEFAULT_SEED, RandomPCG::DEFAULT_INC },
	{ 0, 0 },
	{ 42, 54 },
	{ UINT64_MAX, UINT64_MAX },
	{ 0x0123456789ABCDEFULL, 0x8000000000000000ULL },
};

// Weights held the way the engine's vectors hold them.
struct Weights {
	std::vector<float> values;
	// The pointer is valid only while this object lives. A temporary Weights passed as an argument
	// lasts until the end of the full expression, so it outlives the call.
	const float *ptr() const { return values.data(); }
	size_t size() const { return values.size(); }
};

} // namespace

TEST(RandomPCG, MatchesReferenceGenerator) {
	for (const SeedStream &s : SEEDS) {
		SCOPED_TRACE(s.seed);
		RandomPCG ours(s.seed, s.stream);
		pcg32 reference(s.seed, s.stream);
		for (int i = 0; i < 2000; i++) {
			// ASSERT ends the whole test at the first mismatch, since later draws would add only
			// noise. The trace names the seed that failed.
			ASSERT_EQ(ours.rand(), reference()) << "draw " << i;
		}
	}
}

TEST(RandomPCG, BoundedDrawsMatchReference) {
	// Draws below (2^32 - bound) % bound are rejected and repeated. For 0x80000001 that limit is
	// 0x7FFFFFFF, so nearly half the draws are repeated; for 0xFFFFFFFF it is 1, so only a draw of
	// 0 is.
	const uint32_t bounds[] = { 1, 2, 3, 6, 1000, 0x80000001u, 0xFFFFFFFFu };
	for (const SeedStream &s : SEEDS) {
		RandomPCG ours(s.seed, s.stream);
		pcg32 reference(s.seed, s.stream);
		for (int i = 0; i < 500; i++) {
			const uint32_t bound = bounds[i % (sizeof(bounds) / sizeof(bounds[0]))];
			const uint32_t value = ours.rand(bound);
			ASSERT_EQ(value, reference(bound));
			ASSERT_LT(value, bound);
		}
	}
}

TEST(RandomPCG, KnownStartOfTheDefaultSequence) {
	RandomPCG generator;
	// Literal values pin the default seed and stream themselves. The comparison with the reference
	// takes both constants from RandomPCG, so it would still pass if they changed.
	EXPECT_EQ(generator.get_seed(), 12047754176567800795ULL);
	EXPECT_EQ(generator.rand(), 3161026589u);
	EXPECT_EQ(generator.rand(), 2668139190u);
	EXPECT_EQ(generator.rand(), 4134715227u);
}

TEST(RandomPCG, SeedingFormula) {
	// Seed 0 and stream 0: increment 1, state = multiplier + 1.
	RandomPCG zero(0, 0);
	// Seeding steps from state 0 to the increment 1, adds the seed 0, and steps again: 1 *
	// MULTIPLIER + 1.
	EXPECT_EQ(zero.get_state(), RandomPCG::MULTIPLIER + 1);
	const uint64_t old = RandomPCG::MULTIPLIER + 1;
	const uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
	const uint32_t rot = uint32_t(old >> 59u);
	// The output comes from the state before the step, rotated right by its top five bits. The
	// mask keeps the left shift below 32: with rot 0 it gives 0, where a plain 32 - rot would be
	// an undefined shift.
	EXPECT_EQ(zero.rand(), (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u)));

	// `seed` keeps the stream and records the seed.
	RandomPCG a(1, 77);
	a.seed(5);
	const RandomPCG b(5, 77);
	EXPECT_EQ(a.get_seed(), 5u);
	EXPECT_EQ(a.get_state(), b.get_state());
}

TEST(RandomPCG, StateRoundTripRepeatsDraws) {
	RandomPCG generator(99, 3);
	generator.rand();
	const uint64_t saved = generator.get_state();
	uint32_t first[10];
	for (uint32_t &v : first) {
		v = generator.rand();
	}
	generator.set_state(saved);
	for (uint32_t v : first) {
		EXPECT_EQ(generator.rand(), v);
	}
}

TEST(RandomPCG, RandomizeRecordsTheSeedItUsed) {
	RandomPCG generator(7, 11);
	generator.randomize();
	// The chosen seed cannot be predicted, so the test rebuilds a generator from the recorded one.
	// The states agree only if the stream is still 11.
	const RandomPCG rebuilt(generator.get_seed(), 11);
	EXPECT_EQ(rebuilt.get_state(), generator.get_state());
	EXPECT_EQ(generator.get_stream(), 11u);
}

TEST(RandomPCG, IntegerRanges) {
	RandomPCG generator(1234, 5);
	// Equal ends: no draw.
	const uint64_t before = generator.get_state();
	EXPECT_EQ(generator.random(5, 5), 5);
	EXPECT_EQ(generator.get_state(), before);

	// The order of the ends does not matter.
	RandomPCG a(1234, 5), b(1234, 5);
	for (int i = 0; i < 200; i++) {
		// Both generators make the same draw, so equal values show that the ends are swapped
		// first. Mirroring the result instead would turn 3 into 8.
		const int32_t va = a.random(10, 1);
		EXPECT_EQ(va, b.random(1, 10));
		EXPECT_GE(va, 1);
		EXPECT_LE(va, 10);
	}

	// Both ends occur.
	bool seen_low = false, seen_high = false;
	for (int i = 0; i < 1000; i++) {
		const int32_t v = generator.random(-2, 2);
		seen_low = seen_low || v == -2;
		seen_high = seen_high || v == 2;
	}
	EXPECT_TRUE(seen_low);
	EXPECT_TRUE(seen_high);

	// The whole 32-bit range: one plain draw added to the minimum, with wrap-around.
	RandomPCG c(77, 1), d(77, 1);
	for (int i = 0; i < 50; i++) {
		// The range holds 2^32 values, a count that wraps to 0 in 32 bits and would be refused as
		// a bound. With the plain draw, 0 gives INT32_MIN and 0x80000000 wraps round to 0.
		EXPECT_EQ(c.random(INT32_MIN, INT32_MAX), int32_t(uint32_t(INT32_MIN) + d.rand()));
	}
	// Almost the whole range goes through the bounded draw.
	RandomPCG e(77, 1), f(77, 1);
	EXPECT_EQ(e.random(INT32_MIN + 1, INT32_MAX), int32_t(uint32_t(INT32_MIN + 1) + f.rand(0xFFFFFFFFu)));
}

TEST(RandomPCG, UniformFloatsFromTheReferenceStream) {
	RandomPCG ours(2024, 9);
	pcg32 reference(2024, 9);
	for (int i = 0; i < 500; i++) {
		const uint32_t p = reference();
		float expected = 0;
		if (p != 0) {
			// The leading zeros of the first draw choose the power of two: none gives about 0.5 to
			// 1, one gives 0.25 to 0.5. The second draw fills the digits, with its top bit forced
			// so the value stays in that band. The count is undefined for 0, hence the separate
			// case. Rounding 0xFFFFFFFF to float gives 2^32, so exactly 1 can occur.
			expected = std::ldexp(float(reference() | 0x80000001u), -32 - __builtin_clz(p));
		}
		const float value = ours.randf();
		ASSERT_EQ(value, expected);
		ASSERT_GE(value, 0.0f);
		ASSERT_LE(value, 1.0f);
	}
	for (int i = 0; i < 500; i++) {
		const uint32_t p = reference();
		double expected = 0;
		if (p != 0) {
			// The high word is drawn before the low one, in separate statements, because C++ does
			// not fix the order of two calls within one expression.
			const uint64_t hi = reference();
			const uint64_t lo = reference();
			expected = std::ldexp(double((hi << 32) | lo | 0x8000000000000001ULL), -64 - __builtin_clz(p));
		}
		const double value = ours.randd();
		ASSERT_EQ(value, expected);
		ASSERT_GE(value, 0.0);
		ASSERT_LE(value, 1.0);
	}
}

TEST(RandomPCG, ZeroFloatOnlyFromAZeroFirstDraw) {
	// State 0 makes the next output 0: randf returns 0 after a single draw.
	RandomPCG generator(1, 1), twin(1, 1);
	generator.set_state(0);
	twin.set_state(0);
	EXPECT_EQ(generator.randf(), 0.0f);
	twin.rand();
	EXPECT_EQ(generator.get_state(), twin.get_state());

	// The single step moved both states from 0 to the increment, 3 for stream 1, so they must be
	// zeroed again.
	generator.set_state(0);
	twin.set_state(0);
	EXPECT_EQ(generator.randd(), 0.0);
	twin.rand();
	EXPECT_EQ(generator.get_state(), twin.get_state());

	// Any other first draw gives a non-zero result.
	RandomPCG other(2, 2);
	for (int i = 0; i < 1000; i++) {
		ASSERT_GT(other.randf(), 0.0f);
	}
}

TEST(RandomPCG, RealRanges) {
	RandomPCG a(5, 6), b(5, 6);
	for (int i = 0; i < 100; i++) {
		const float f = b.randf();
		// The comparison is exact, so the expected value must use the same float operations in the
		// same order.
		EXPECT_EQ(a.random(2.0f, 4.0f), (4.0f - 2.0f) * f + 2.0f);
	}
	for (int i = 0; i < 100; i++) {
		const double d = b.randd();
		EXPECT_EQ(a.random(-1.0, 3.0), (3.0 - -1.0) * d + -1.0);
	}
	// The ends are not reordered.
	RandomPCG c(8, 8), e(8, 8);
	const float f = e.randf();
	EXPECT_EQ(c.random(4.0f, 2.0f), (2.0f - 4.0f) * f + 4.0f);
}

TEST(RandomPCG, NormalDraws) {
	// A zero deviation gives the mean but still consumes two uniform floats.
	RandomPCG generator(31, 4), twin(31, 4);
	EXPECT_EQ(generator.randfn(0.0f, 0.0f), 0.0f);
	twin.randf();
	twin.randf();
	EXPECT_EQ(generator.get_state(), twin.get_state());

	// Box-Muller on the two uniform draws.
	RandomPCG a(77, 2), b(77, 2);
	for (int i = 0; i < 50; i++) {
		float u1 = b.randf();
		// The logarithm of 0 is infinite, so tiny values are lifted to at least 0.00001. That
		// limits a result to about sqrt(-2 * ln(0.00001)) = 4.8 deviations from the mean.
		if (double(u1) < 0.00001) {
			u1 = float(double(u1) + 0.00001);
		}
		const float u2 = b.randf();
		// The cosine and logarithm are taken in float, the root and products in double. Changing
		// either precision can alter the last bits and break the exact comparison.
		const double expected = 3.0 + 2.0 * (double(std::cos(6.2831855f * u2)) * std::sqrt(-2.0 * double(std::log(u1))));
		EXPECT_EQ(a.randfn(3.0f, 2.0f), float(expected));
	}

	// Mean and deviation of many draws.
	RandomPCG c(1, 1);
	double sum = 0, sum_sq = 0;
	const int n = 20000;
	for (int i = 0; i < n; i++) {
		const double v = c.randfn(10.0f, 2.0f);
		ASSERT_TRUE(std::isfinite(v));
		sum += v;
		sum_sq += v * v;
	}
	const double mean = sum / n;
	const double deviation = std::sqrt(sum_sq / n - mean * mean);
	// The standard error of the mean is 2 / sqrt(20000), about 0.014, so the tolerance leaves
	// roughly seven of them.
	EXPECT_NEAR(mean, 10.0, 0.1);
	EXPECT_NEAR(deviation, 2.0, 0.1);
}

TEST(RandomPCG, WeightedChoice) {
	RandomPCG generator(3, 3);
	for (int i = 0; i < 50; i++) {
		EXPECT_EQ(generator.rand_weighted(Weights{ { 0, 0, 3 } }), 2);
	}
	EXPECT_EQ(generator.rand_weighted(Weights{ { 0, 0 } }), -1);

	// Proportional frequencies.
	int counts[3] = {};
	for (int i = 0; i < 30000; i++) {
		const int64_t index = generator.rand_weighted(Weights{ { 1, 2, 3 } });
		// These two checks must stop the test before the count, since an index of -1 would write
		// outside the array.
		ASSERT_GE(index, 0);
		ASSERT_LT(index, 3);
		counts[index]++;
	}
	EXPECT_NEAR(counts[0] / 30000.0, 1.0 / 6, 0.02);
	EXPECT_NEAR(counts[1] / 30000.0, 2.0 / 6, 0.02);
	EXPECT_NEAR(counts[2] / 30000.0, 3.0 / 6, 0.02);
}

TEST(RandomPCG, WeightedChoiceRefusesBadWeights) {
	RandomPCG generator(3, 3);
	const uint64_t before = generator.get_state();
	{
		ErrorCapture capture;
		EXPECT_EQ(generator.rand_weighted(Weights{ {} }), -1);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_weights.is_empty()\" is true. Returning: -1");
		EXPECT_EQ(capture.errors[0].message, "Weights array is empty.");
		EXPECT_EQ(capture.errors[0].function, "RandomPCG::rand_weighted");
	}
	{
		ErrorCapture capture;
		// The valid weight comes first, so the negative one is found only by scanning on. The
		// unchanged state checked below shows that the scan ends before anything is drawn.
		EXPECT_EQ(generator.rand_weighted(Weights{ { 1, -1 } }), -1);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"weights[i] < 0.0\" is true. Returning: -1");
		EXPECT_EQ(capture.errors[0].message, "Weight array contains the negative value -1.000000 at index 1.");
	}
	// Refusals draw nothing.
	EXPECT_EQ(generator.get_state(), before);
}

TEST(RandomPCG, ZeroBoundIsRefused) {
	RandomPCG generator(3, 3);
	const uint64_t before = generator.get_state();
	ErrorCapture capture;
	// 0 is also an ordinary result of a bounded draw, so the error and the unchanged state are
	// what mark the refusal. The unsigned suffix matches the type of the bound.
	EXPECT_EQ(generator.rand(0u), 0u);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_bound == 0\" is true. Returning: 0");
	EXPECT_EQ(generator.get_state(), before);
}
