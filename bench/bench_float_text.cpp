// Shortest float text: first a comparison of our digits with double-conversion's on millions of
// random doubles and floats (every difference classified), then the speed of our digit generator
// and of String::num / String::num_scientific against double-conversion and std::to_chars.
// Usage: bench_float_text [--compare=N] [benchmark flags]; N random values of each type (default
// 5000000, 0 skips the comparison).
#include "core/string/float_to_shortest.h"
#include "core/string/ustring.h"

#include <benchmark/benchmark.h>
#include <double-conversion/double-to-string.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using double_conversion::DoubleToStringConverter;

// ---- Comparison

long double decimal_value(const char *p_digits, int p_count, int p_exponent) {
	char text[64];
	// The precision limits how many digits are read, so p_digits needs no terminator. Digits "125"
	// with count 3 and exponent -2 give "125e-2", which parses as 1.25.
	snprintf(text, sizeof(text), "%.*se%d", p_count, p_digits, p_exponent);
	return strtold(text, nullptr);
}

// Each checked value lands in exactly one of same, boundary, tie or unexplained, so these four add
// up to checked. Round-trip failures and longer results are counted on top of that.
struct CompareStats {
	long checked = 0;
	long same = 0;
	long boundary = 0; // Reference digits on (or within Grisu2's precision of) a midpoint.
	long tie = 0; // Same length, equally close within that precision.
	long unexplained = 0;
	long round_trip_failures = 0;
	long longer = 0; // Of the differences: ours has more digits.
	long max_extra_digits = 0;
};

template <typename T>
void compare_one(T p_value, CompareStats &r_stats) {
	// Zero, infinities and NaN are left out before counting, so checked can be lower than the
	// number of values drawn.
	if (!std::isfinite(p_value) || p_value == 0) {
		return;
	}
	// The sign does not change the digits, so only magnitudes are compared.
	p_value = std::fabs(p_value);
	r_stats.checked++;

	// One byte more than the writer needs: it returns the end of the text without terminating it,
	// and the parsers below need the zero.
	char text[SHORTEST_TEXT_BUFFER_SIZE + 1];
	*write_shortest_text(text, p_value) = '\0';
	// A float is parsed with strtof, since going through double and then narrowing could round
	// twice and give a different neighbour.
	const bool round_trip = std::is_same_v<T, float> ? strtof(text, nullptr) == float(p_value) : strtod(text, nullptr) == double(p_value);
	if (!round_trip) {
		r_stats.round_trip_failures++;
		if (r_stats.round_trip_failures <= 10) {
			printf("  round trip failed: %s\n", text);
		}
	}

	char ours[32];
	int exponent = 0;
	const int count = write_shortest_digits(ours, p_value, &exponent);
	char ref[32];
	bool sign = false;
	int ref_count = 0;
	int ref_point = 0;
	// The single-precision mode matters for floats: after widening, 0.1f would otherwise need the
	// digits that tell it from neighbouring doubles, 0.10000000149011612, instead of just 1.
	DoubleToStringConverter::DoubleToAscii(double(p_value), std::is_same_v<T, float> ? DoubleToStringConverter::SHORTEST_SINGLE : DoubleToStringConverter::SHORTEST,
			0, ref, sizeof(ref), &sign, &ref_count, &ref_point);
	// The two sides place the point differently: our exponent belongs to the last digit, while
	// ref_point counts the digits before the decimal point. For 1.25 we have 3 digits and exponent
	// -2, and the reference has point 1, so 3 - 2 = 1 matches.
	if (count == ref_count && memcmp(ours, ref, size_t(count)) == 0 && count + exponent == ref_point) {
		r_stats.same++;
		return;
	}
	if (count > ref_count) {
		r_stats.longer++;
		r_stats.max_extra_digits = std::max<long>(r_stats.max_extra_digits, count - ref_count);
	}
	// The tolerance grows with the value. For the double 1.0 it is 2^-59, which is 1/128 of the
	// gap of 2^-52 to the next double.
	const long double eps = std::ldexp((long double)p_value, std::is_same_v<T, float> ? -62 : -59);
	const long double v = p_value;
	// Numbers between these two midpoints round to p_value. They are computed separately because
	// the gaps can differ: above the double 1.0 the gap is 2^-52, below it 2^-53. For the largest
	// finite value the upper neighbour is infinite, so the upper test simply never matches.
	const long double above = (v + (long double)std::nextafter(p_value, std::numeric_limits<T>::infinity())) / 2;
	const long double below = (v + (long double)std::nextafter(p_value, T(0))) / 2;
	// Subtracting the digit count turns the point position into the exponent of the last digit,
	// the form decimal_value expects: 1 - 3 = -2 for 1.25.
	const long double theirs_value = decimal_value(ref, ref_count, ref_point - ref_count);
	const long double ours_value = decimal_value(ours, count, exponent);
	// Tested before the tie, so a difference that fits both is counted as a boundary case.
	if (std::fabs(theirs_value - above) <= eps || std::fabs(theirs_value - below) <= eps) {
		r_stats.boundary++;
	} else if (count == ref_count && std::fabs(std::fabs(ours_value - v) - std::fabs(theirs_value - v)) <= eps) {
		r_stats.tie++;
	} else {
		r_stats.unexplained++;
		// Only the first ten are printed for each set of statistics; counting goes on.
		if (r_stats.unexplained <= 10) {
			printf("  unexplained: ours %.*se%d, reference %.*se%d\n", count, ours, exponent, ref_count, ref, ref_point - ref_count);
		}
	}
}

// The percentage is of the values checked, not of the values requested.
void print_stats(const char *p_title, const CompareStats &p_stats) {
	printf("%s: %ld values, %ld same digits (%.4f%%), %ld boundary, %ld tie, %ld unexplained, %ld round-trip failures; "
		   "%ld of the differences longer (at most %ld extra digits)\n",
			p_title, p_stats.checked, p_stats.same, 100.0 * double(p_stats.same) / double(p_stats.checked), p_stats.boundary, p_stats.tie,
			p_stats.unexplained, p_stats.round_trip_failures, p_stats.longer, p_stats.max_extra_digits);
}

// One generator with a fixed seed feeds all three passes, so a run repeats exactly for the same
// p_count. A different p_count also changes the values of the second and third passes, which
// continue where the previous one stopped.
void run_comparison(long p_count) {
	std::mt19937_64 rng(0x5EED);
	CompareStats doubles;
	for (long i = 0; i < p_count; i++) {
		// Random bits spread the values evenly over the exponents rather than over the number
		// line. About 1 in 2048 is infinite or NaN and is dropped by compare_one.
		const uint64_t bits = rng();
		double v;
		memcpy(&v, &bits, sizeof(v));
		compare_one(v, doubles);
	}
	print_stats("random double bit patterns", doubles);

	CompareStats short_doubles;
	std::uniform_int_distribution<int> exp_dist(-60, 60);
	for (long i = 0; i < p_count; i++) {
		// Few significant bits: values that have short decimal texts.
		compare_one(std::ldexp(double(rng() >> 40), exp_dist(rng)), short_doubles);
	}
	print_stats("doubles with 24 significant bits", short_doubles);

	CompareStats floats;
	for (long i = 0; i < p_count; i++) {
		// For floats about 1 in 256 patterns is not finite, so this pass checks somewhat fewer
		// values than the first.
		const uint32_t bits = uint32_t(rng());
		float v;
		memcpy(&v, &bits, sizeof(v));
		compare_one(v, floats);
	}
	print_stats("random float bit patterns", floats);
	// Pushes the comparison out before the benchmark library starts printing its own report.
	fflush(stdout);
}

// ---- Benchmarks

constexpr size_t SAMPLE_COUNT = 4096;

// Built on first use and then shared. The benchmarks fetch it before their loops, so generating it
// is not timed. Non-finite patterns are drawn again until there are SAMPLE_COUNT values.
const std::vector<double> &random_doubles() {
	static const std::vector<double> values = [] {
		std::vector<double> v;
		std::mt19937_64 rng(1);
		while (v.size() < SAMPLE_COUNT) {
			const uint64_t bits = rng();
			double d;
			memcpy(&d, &bits, sizeof(d));
			if (std::isfinite(d)) {
				v.push_back(d);
			}
		}
		return v;
	}();
	return values;
}

// Game-like values: magnitudes 0.001 … 10000 with a few decimals.
const std::vector<double> &everyday_doubles() {
	static const std::vector<double> values = [] {
		std::vector<double> v;
		std::mt19937_64 rng(2);
		std::uniform_real_distribution<double> dist(-10000.0, 10000.0);
		for (size_t i = 0; i < SAMPLE_COUNT; i++) {
			// Rounds to three decimals: 12.34567 becomes 12345.67, then 12346, then 12.346.
			v.push_back(std::round(dist(rng) * 1000.0) / 1000.0);
		}
		return v;
	}();
	return values;
}

const std::vector<float> &random_floats() {
	static const std::vector<float> values = [] {
		std::vector<float> v;
		std::mt19937_64 rng(3);
		while (v.size() < SAMPLE_COUNT) {
			const uint32_t bits = uint32_t(rng());
			float f;
			memcpy(&f, &bits, sizeof(f));
			if (std::isfinite(f)) {
				v.push_back(f);
			}
		}
		return v;
	}();
	return values;
}

template <typename T>
const std::vector<T> &sample(int p_kind) {
	if constexpr (std::is_same_v<T, float>) {
		(void)p_kind;
		// Floats have a single sample set, so the kind is ignored and the float benchmarks are
		// registered with argument 0 alone.
		return random_floats();
	} else {
		return p_kind == 0 ? random_doubles() : everyday_doubles();
	}
}

template <typename T>
void BM_OursShortestText(benchmark::State &state) {
	const std::vector<T> &values = sample<T>(int(state.range(0)));
	char buf[SHORTEST_TEXT_BUFFER_SIZE];
	size_t i = 0;
	for (auto _ : state) {
		// The mask wraps the index without a division and works because SAMPLE_COUNT is a power of
		// two: 4095 is the last index, and 4096 gives 0 again.
		char *end = write_shortest_text(buf, values[i++ & (SAMPLE_COUNT - 1)]);
		benchmark::DoNotOptimize(end);
		// Makes the compiler assume the buffer is read, so the characters really have to be
		// written.
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

template <typename T>
void BM_DoubleConversionShortest(benchmark::State &state) {
	const std::vector<T> &values = sample<T>(int(state.range(0)));
	const DoubleToStringConverter &converter = DoubleToStringConverter::EcmaScriptConverter();
	char buf[64];
	size_t i = 0;
	for (auto _ : state) {
		// A new builder for each value starts again at the beginning of the buffer; one kept
		// across iterations would append until it was full.
		double_conversion::StringBuilder builder(buf, sizeof(buf));
		if constexpr (std::is_same_v<T, float>) {
			converter.ToShortestSingle(values[i++ & (SAMPLE_COUNT - 1)], &builder);
		} else {
			converter.ToShortest(values[i++ & (SAMPLE_COUNT - 1)], &builder);
		}
		benchmark::DoNotOptimize(builder.position());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

template <typename T>
void BM_ToCharsShortest(benchmark::State &state) {
	const std::vector<T> &values = sample<T>(int(state.range(0)));
	char buf[64];
	size_t i = 0;
	for (auto _ : state) {
		// With no format or precision given, to_chars produces the shortest text that reads back
		// as the same value.
		std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), values[i++ & (SAMPLE_COUNT - 1)]);
		benchmark::DoNotOptimize(r.ptr);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

template <typename T>
void BM_StringNumScientific(benchmark::State &state) {
	const std::vector<T> &values = sample<T>(int(state.range(0)));
	size_t i = 0;
	for (auto _ : state) {
		// The string is made and destroyed in each iteration, so its memory handling is included,
		// unlike in the benchmarks that write to a local buffer.
		String s = String::num_scientific(values[i++ & (SAMPLE_COUNT - 1)]);
		benchmark::DoNotOptimize(s.ptr());
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_StringNum(benchmark::State &state) {
	const std::vector<double> &values = sample<double>(int(state.range(0)));
	size_t i = 0;
	for (auto _ : state) {
		String s = String::num(values[i++ & (SAMPLE_COUNT - 1)]);
		benchmark::DoNotOptimize(s.ptr());
	}
	state.SetItemsProcessed(state.iterations());
}

// The fixed-point formatter String::num sits on, alone.
void BM_ToCharsFixed14(benchmark::State &state) {
	const std::vector<double> &values = sample<double>(int(state.range(0)));
	// Large enough for any double in this format: at most 309 digits before the point, plus a
	// sign, the point and 14 decimals, 325 characters in all.
	char buf[352];
	size_t i = 0;
	for (auto _ : state) {
		std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), values[i++ & (SAMPLE_COUNT - 1)], std::chars_format::fixed, 14);
		benchmark::DoNotOptimize(r.ptr);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}

// Argument 0: random bit patterns; 1: everyday values (doubles only).
BENCHMARK(BM_OursShortestText<double>)->Arg(0)->Arg(1);
BENCHMARK(BM_DoubleConversionShortest<double>)->Arg(0)->Arg(1);
BENCHMARK(BM_ToCharsShortest<double>)->Arg(0)->Arg(1);
BENCHMARK(BM_StringNumScientific<double>)->Arg(0)->Arg(1);
BENCHMARK(BM_OursShortestText<float>)->Arg(0);
BENCHMARK(BM_DoubleConversionShortest<float>)->Arg(0);
BENCHMARK(BM_ToCharsShortest<float>)->Arg(0);
BENCHMARK(BM_StringNumScientific<float>)->Arg(0);
BENCHMARK(BM_StringNum)->Arg(1);
BENCHMARK(BM_ToCharsFixed14)->Arg(1);

} // namespace

int main(int argc, char **argv) {
	long compare_count = 5000000;
	std::vector<char *> rest;
	for (int i = 0; i < argc; i++) {
		// The option is kept from the benchmark library, which would reject it as unknown. Its
		// prefix is 10 characters long, so the number starts at offset 10; text that is not a
		// number reads as 0 and skips the comparison.
		if (strncmp(argv[i], "--compare=", 10) == 0) {
			compare_count = atol(argv[i] + 10);
		} else {
			// The program name at index 0 passes through here too, as Initialize expects it first.
			rest.push_back(argv[i]);
		}
	}
	if (compare_count > 0) {
		run_comparison(compare_count);
	}
	int rest_count = int(rest.size());
	// Removes the flags it recognises and lowers rest_count, so whatever remains is an unknown
	// argument and ends the program with 1. The comparison has already run by then.
	benchmark::Initialize(&rest_count, rest.data());
	if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) {
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
