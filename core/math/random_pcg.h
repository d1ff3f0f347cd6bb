// The engine's pseudo-random generator: PCG32 (XSH-RR output over a 64-bit LCG state) with
// bounded integers, integer and real ranges, uniform floats spread over every binary exponent,
// normal draws, weighted choice and reseeding from the clock. Not for cryptography.
#pragma once

#include <cstdint>

class RandomPCG {
	uint64_t state = 0;
	uint64_t inc = 0;
	uint64_t current_seed = 0; // The seed last given (or computed by `randomize`).
	uint64_t current_inc = 0; // The stream selector used when seeding.

	constexpr void advance() { state = state * MULTIPLIER + (inc | 1); }

public:
	static constexpr uint64_t MULTIPLIER = 6364136223846793005ULL;
	static constexpr uint64_t DEFAULT_INC = 1442695040888963407ULL;
	static constexpr uint64_t DEFAULT_SEED = 12047754176567800795ULL;

	// The increment is always odd once seeded: inc = 2q + 1, state = (inc + s) * multiplier + inc.
	constexpr void reseed(uint64_t p_seed, uint64_t p_stream) {
		inc = (p_stream << 1u) | 1u;
		state = 0;
		advance();
		state += p_seed;
		advance();
	}

	// Constexpr so that the global instance is ready before any static initialiser draws from it.
	constexpr RandomPCG(uint64_t p_seed = DEFAULT_SEED, uint64_t p_inc = DEFAULT_INC) :
			current_seed(p_seed), current_inc(p_inc) {
		reseed(p_seed, p_inc);
	}

	void seed(uint64_t p_seed) {
		current_seed = p_seed;
		reseed(current_seed, current_inc);
	}
	uint64_t get_seed() const { return current_seed; }
	uint64_t get_stream() const { return current_inc; }

	// The raw state; writing back a value read earlier repeats the draws made since (same stream).
	void set_state(uint64_t p_state) { state = p_state; }
	uint64_t get_state() const { return state; }

	// Reseeds from the clock: (unix seconds + microsecond ticks) * state + default increment.
	void randomize();

	uint32_t rand() {
		const uint64_t old = state;
		advance();
		const uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
		const uint32_t rot = uint32_t(old >> 59u);
		return (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u));
	}
	// Uniform in [0, bound) without modulo bias. A bound of 0 reports and gives 0.
	uint32_t rand(uint32_t p_bound);

	// Uniform in [0, 1]; exactly 0 only when the first draw is 0.
	float randf();
	double randd();
	// Normal distribution (Box-Muller).
	float randfn(float p_mean, float p_deviation);

	// Both ends included; the order of the two ends does not matter.
	int32_t random(int32_t p_from, int32_t p_to);
	// (to - from) * uniform + from.
	float random(float p_from, float p_to);
	double random(double p_from, double p_to);

	// Index drawn with probability proportional to its weight; -1 (with a report) for an empty
	// list or a negative weight, -1 without a report when every weight is 0.
	int64_t rand_weighted(const float *p_weights, int64_t p_count);
	template <typename T>
	int64_t rand_weighted(const T &p_weights) {
		return rand_weighted(p_weights.ptr(), int64_t(p_weights.size()));
	}
};
