// The scalar math functions with bodies of their own: integer modulo with its report, easing,
// step decimals, and the random draws through the one global generator.

#include "core/math/math_funcs.h"

#include "core/math/random_pcg.h"
#include "core/os/spin_lock.h"

namespace {

// Serialises every use of the global generator: a draw is a read-modify-write of its state, and
// two threads drawing at once would otherwise lose or repeat steps.
constinit SpinLock default_rand_lock;

struct DefaultRandLock {
	DefaultRandLock() { default_rand_lock.lock(); }
	~DefaultRandLock() { default_rand_lock.unlock(); }
};

} // namespace

namespace Math {

constinit RandomPCG default_rand(RandomPCG::DEFAULT_SEED, RandomPCG::DEFAULT_INC);

int64_t posmod(int64_t p_x, int64_t p_y) {
	CHECK_FAIL_V_MSG(p_y == 0, 0, "Division by zero in posmod is undefined. Returning 0 as fallback.");
	if (p_y == -1) {
		// Every remainder by -1 is 0; computing INT64_MIN % -1 would trap.
		return 0;
	}
	int64_t value = p_x % p_y;
	if ((value < 0 && p_y > 0) || (value > 0 && p_y < 0)) {
		value += p_y;
	}
	return value;
}

double ease(double p_x, double p_curve) {
	if (p_x < 0) {
		p_x = 0;
	} else if (p_x > 1.0) {
		p_x = 1.0;
	}
	if (p_curve > 0) {
		if (p_curve < 1.0) {
			return 1.0 - std::pow(1.0 - p_x, 1.0 / p_curve);
		}
		return std::pow(p_x, p_curve);
	} else if (p_curve < 0) {
		if (p_x < 0.5) {
			return std::pow(p_x * 2.0, -p_curve) * 0.5;
		}
		return (1.0 - std::pow(1.0 - (p_x - 0.5) * 2.0, -p_curve)) * 0.5 + 0.5;
	}
	return 0; // Zero or NaN curve.
}

int step_decimals(double p_step) {
	static constexpr double thresholds[10] = {
		0.9999, // 0
		0.09999, // 1
		0.009999, // 2
		0.0009999, // 3
		0.00009999, // 4
		0.000009999, // 5
		0.0000009999, // 6
		0.00000009999, // 7
		0.000000009999, // 8
		0.0000000009999, // 9
	};
	const double magnitude = std::fabs(p_step);
	if (!(magnitude < 2147483648.0)) {
		// Too large for a 32-bit integer part, or NaN.
		return 0;
	}
	const double fraction = magnitude - int32_t(magnitude);
	for (int i = 0; i < 10; i++) {
		if (fraction >= thresholds[i]) {
			return i;
		}
	}
	return 0;
}

int range_step_decimals(double p_step) {
	if (p_step < 0.0000000000001) {
		return 16; // Zero and negative steps: as many decimals as a double holds.
	}
	return step_decimals(p_step);
}

uint32_t rand() {
	DefaultRandLock guard;
	return default_rand.rand();
}

uint32_t rand_from_seed(uint64_t *r_seed) {
	RandomPCG generator(*r_seed, RandomPCG::DEFAULT_INC);
	const uint32_t result = generator.rand();
	*r_seed = generator.get_seed();
	return result;
}

double randd() {
	DefaultRandLock guard;
	return default_rand.randd();
}

float randf() {
	DefaultRandLock guard;
	return default_rand.randf();
}

int random(int p_from, int p_to) {
	DefaultRandLock guard;
	return default_rand.random(int32_t(p_from), int32_t(p_to));
}

float random(float p_from, float p_to) {
	DefaultRandLock guard;
	return default_rand.random(p_from, p_to);
}

double random(double p_from, double p_to) {
	DefaultRandLock guard;
	return default_rand.random(p_from, p_to);
}

double randfn(double p_mean, double p_deviation) {
	DefaultRandLock guard;
	double u1 = default_rand.randd();
	if (u1 < 0.00001) {
		u1 += 0.00001; // Keeps the logarithm finite.
	}
	const double u2 = default_rand.randd();
	return p_mean + (std::sqrt(-2.0 * std::log(u1)) * std::cos(TAU * u2)) * p_deviation;
}

void randomize() {
	DefaultRandLock guard;
	default_rand.randomize();
}

void seed(uint64_t p_seed) {
	DefaultRandLock guard;
	default_rand.seed(p_seed);
}

} // namespace Math
