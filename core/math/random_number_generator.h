// RandomNumberGenerator: the script-facing, reference-counted owner of one PCG32 generator. A new
// one starts from the clock; "seed" and "state" make a sequence reproducible.
#pragma once

#include "core/math/random_pcg.h"
#include "core/object/ref_counted.h"
#include "core/variant/variant.h"

class RandomNumberGenerator : public RefCounted {
	ZCLASS(RandomNumberGenerator, RefCounted);

	RandomPCG randbase;

protected:
	static void _bind_methods();

public:
	void set_seed(uint64_t p_seed) { randbase.seed(p_seed); }
	uint64_t get_seed() const { return randbase.get_seed(); }
	// Only the state: the stream selector stays, so a state read earlier repeats what followed it.
	void set_state(uint64_t p_state) { randbase.set_state(p_state); }
	uint64_t get_state() const { return randbase.get_state(); }

	void randomize() { randbase.randomize(); }
	uint32_t randi() { return randbase.rand(); }
	float randf() { return randbase.randf(); }
	float randf_range(float p_from, float p_to) { return randbase.random(p_from, p_to); }
	float randfn(float p_mean = 0.0f, float p_deviation = 1.0f) { return randbase.randfn(p_mean, p_deviation); }
	int randi_range(int p_from, int p_to) { return randbase.random(int32_t(p_from), int32_t(p_to)); }
	int64_t rand_weighted(const Vector<float> &p_weights) { return randbase.rand_weighted(p_weights); }

	RandomNumberGenerator() { randbase.randomize(); }
};
