// The out-of-line draws of the PCG32 generator: bounded integers, ranges, floats with full
// exponent coverage, the normal draw, weighted choice and clock reseeding.

#include "core/math/random_pcg.h"

#include "core/os/os.h"
#include "core/typedefs.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// The OS clock: microseconds since engine start and whole Unix seconds. Before the OS layer exists
// (static initialisers, tests without one) the C++ clocks stand in.
uint64_t ticks_usec() {
	if (const OS *os = OS::get_singleton()) {
		return os->get_ticks_usec();
	}
	static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
	return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

uint64_t unix_seconds() {
	if (const OS *os = OS::get_singleton()) {
		const double seconds = os->get_unix_time();
		if (seconds > 0 && seconds < 18446744073709551616.0) {
			return uint64_t(seconds);
		}
		// An OS layer without a wall clock answers 0: the C++ clock stands in.
	}
	const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
	return uint64_t(seconds);
}

} // namespace

void RandomPCG::randomize() {
	const uint64_t seed = (unix_seconds() + ticks_usec()) * state + DEFAULT_INC;
	current_seed = seed;
	reseed(current_seed, current_inc);
}

uint32_t RandomPCG::rand(uint32_t p_bound) {
	CHECK_FAIL_V_MSG(p_bound == 0, 0, "The bound of a bounded draw must not be zero.");
	// Values below the threshold would make the low results more likely; draw again.
	const uint32_t threshold = (0u - p_bound) % p_bound;
	for (;;) {
		const uint32_t r = rand();
		if (r >= threshold) {
			return r % p_bound;
		}
	}
}

float RandomPCG::randf() {
	const uint32_t proto_exp_offset = rand();
	if (proto_exp_offset == 0) {
		return 0;
	}
	// Each leading zero bit of the first draw halves the result, so every binary exponent of
	// [0, 1] is reachable instead of a fixed grid.
	const uint32_t mantissa = rand() | 0x80000001u;
	return std::ldexp(float(mantissa), -32 - __builtin_clz(proto_exp_offset));
}

double RandomPCG::randd() {
	const uint32_t proto_exp_offset = rand();
	if (proto_exp_offset == 0) {
		return 0;
	}
	const uint64_t hi = rand();
	const uint64_t lo = rand();
	const uint64_t mantissa = ((hi << 32u) | lo) | 0x8000000000000001ULL;
	return std::ldexp(double(mantissa), -64 - __builtin_clz(proto_exp_offset));
}

float RandomPCG::randfn(float p_mean, float p_deviation) {
	float u1 = randf();
	if (double(u1) < 0.00001) {
		// Keeps the logarithm finite.
		u1 = float(double(u1) + 0.00001);
	}
	const float u2 = randf();
	const float c = std::cos(6.2831855f * u2);
	const float l = std::log(u1);
	return float(double(p_mean) + double(p_deviation) * (double(c) * std::sqrt(-2.0 * double(l))));
}

int32_t RandomPCG::random(int32_t p_from, int32_t p_to) {
	if (p_from == p_to) {
		return p_from;
	}
	const int32_t lo = p_from < p_to ? p_from : p_to;
	const int32_t hi = p_from < p_to ? p_to : p_from;
	const uint32_t span = uint32_t(hi) - uint32_t(lo);
	if (span == UINT32_MAX) {
		// The whole 32-bit range: one plain draw, added with wrap-around.
		return int32_t(uint32_t(lo) + rand());
	}
	return int32_t(uint32_t(lo) + rand(span + 1));
}

float RandomPCG::random(float p_from, float p_to) {
	return (p_to - p_from) * randf() + p_from;
}

double RandomPCG::random(double p_from, double p_to) {
	return (p_to - p_from) * randd() + p_from;
}

int64_t RandomPCG::rand_weighted(const float *p_weights, int64_t p_count) {
	if (ZN_UNLIKELY(p_count <= 0 || p_weights == nullptr)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_weights.is_empty()\" is true. Returning: -1", "Weights array is empty.");
		return -1;
	}
	float weights_sum = 0.0f;
	for (int64_t i = 0; i < p_count; i++) {
		const float weight = p_weights[i];
		if (ZN_UNLIKELY(weight < 0.0f)) {
			char message[192];
			snprintf(message, sizeof(message), "Weight array contains the negative value %f at index %lld.", double(weight), (long long)i);
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"weights[i] < 0.0\" is true. Returning: -1", message);
			return -1;
		}
		weights_sum += weight;
	}

	float remaining = randf() * weights_sum;
	for (int64_t i = 0; i < p_count; i++) {
		remaining -= p_weights[i];
		if (remaining < 0) {
			return i;
		}
	}
	// Rounding left a small remainder: take the last index that can be drawn at all.
	for (int64_t i = p_count - 1; i >= 0; i--) {
		if (p_weights[i] > 0) {
			return i;
		}
	}
	return -1;
}
