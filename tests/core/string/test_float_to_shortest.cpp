// Shortest decimal text of doubles and floats: the documented examples, the layout rules, and a
// comparison with the double-conversion library on random and hand-picked values.
#include "core/string/float_to_shortest.h"

#include <double-conversion/double-to-string.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using double_conversion::DoubleToStringConverter;

std::string text_of(double p_value) {
	char buf[SHORTEST_TEXT_BUFFER_SIZE + 8];
	memset(buf, '#', sizeof(buf));
	const char *end = write_shortest_text(buf, p_value);
	EXPECT_LE(end - buf, SHORTEST_TEXT_BUFFER_SIZE);
	return std::string(static_cast<const char *>(buf), end);
}

std::string text_of(float p_value) {
	char buf[SHORTEST_TEXT_BUFFER_SIZE + 8];
	memset(buf, '#', sizeof(buf));
	const char *end = write_shortest_text(buf, p_value);
	EXPECT_LE(end - buf, SHORTEST_TEXT_BUFFER_SIZE);
	return std::string(static_cast<const char *>(buf), end);
}

struct DoubleCase {
	double value;
	const char *text;
};

TEST(FloatToShortest, DocumentedDoubleTexts) {
	const DoubleCase cases[] = {
		{ 1.0, "1" },
		{ 0.1, "0.1" },
		{ 100.0, "100" },
		{ 1e14, "100000000000000" },
		{ 1e15, "1e+15" },
		{ 1e16, "1e+16" },
		{ 0.0001, "0.0001" },
		{ 0.00001, "1e-05" },
		{ -2.25, "-2.25" },
		{ 123456.789, "123456.789" },
		{ 1e100, "1e+100" },
		{ std::numeric_limits<double>::denorm_min(), "5e-324" },
		{ std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
		{ 12345678901234567.0, "1.2345678901234568e+16" },
		{ -0.0, "-0" },
		{ 0.0, "0" },
		// Around the limits of plain notation.
		{ 123456789012345.0, "123456789012345" },
		{ 1234567890123456.0, "1.234567890123456e+15" },
		{ 0.00012345, "0.00012345" },
		{ 1.2345e-05, "1.2345e-05" },
		{ 12.5, "12.5" },
		{ 1.5e-7, "1.5e-07" },
		{ 2.5e-100, "2.5e-100" },
		{ DBL_MIN, "2.2250738585072014e-308" },
		{ -2.2250738585072009e-308, "-2.225073858507201e-308" },
		{ 5e-310, "5e-310" },
		{ 9007199254740992.0, "9.007199254740992e+15" },
	};
	for (const DoubleCase &c : cases) {
		EXPECT_EQ(text_of(c.value), c.text) << "value " << c.value;
	}
}

TEST(FloatToShortest, DocumentedFloatTexts) {
	struct FloatCase {
		float value;
		const char *text;
	};
	const FloatCase cases[] = {
		{ 0.1f, "0.1" },
		{ 16777216.0f, "16777216" },
		{ std::numeric_limits<float>::max(), "3.4028235e+38" },
		{ std::numeric_limits<float>::denorm_min(), "1e-45" },
		{ 1e10f, "10000000000" },
		{ -0.0f, "-0" },
		{ 0.0f, "0" },
		{ 1.0f / 3.0f, "0.33333334" },
		{ FLT_MIN, "1.1754944e-38" },
		{ -2.5f, "-2.5" },
	};
	for (const FloatCase &c : cases) {
		EXPECT_EQ(text_of(c.value), c.text) << "value " << c.value;
	}
	// The widened double needs 17 digits; the float form uses the float's own neighbours.
	EXPECT_EQ(text_of(double(0.1f)), "0.10000000149011612");
}

TEST(FloatToShortest, LayoutRules) {
	struct LayoutCase {
		const char *digits;
		int exponent;
		const char *text;
	};
	const LayoutCase cases[] = {
		{ "1", 0, "1" },
		{ "15", 13, "150000000000000" }, // n = 15: still plain
		{ "15", 14, "1.5e+15" }, // n = 16
		{ "125", -1, "12.5" },
		{ "125", -3, "0.125" }, // n = 0
		{ "125", -6, "0.000125" }, // n = -3: three zeros after "0."
		{ "125", -7, "1.25e-05" }, // n = -4
		{ "5", -324, "5e-324" },
		{ "17976931348623157", 292, "1.7976931348623157e+308" },
		{ "1", 99, "1e+99" },
		{ "1", 100, "1e+100" },
		{ "3", -101, "3e-101" },
		{ "12345678901234567", -2, "123456789012345.67" },
	};
	for (const LayoutCase &c : cases) {
		char buf[SHORTEST_TEXT_BUFFER_SIZE];
		const int count = int(strlen(c.digits));
		memcpy(buf, c.digits, size_t(count));
		const char *end = layout_decimal_digits(buf, count, c.exponent, -4, 15);
		EXPECT_EQ(std::string(static_cast<const char *>(buf), end), c.text) << c.digits << "e" << c.exponent;
	}
}

TEST(FloatToShortest, NonFiniteValuesDoNotReadOutsideTheTable) {
	EXPECT_EQ(text_of(std::numeric_limits<double>::infinity()), "inf");
	EXPECT_EQ(text_of(-std::numeric_limits<double>::infinity()), "-inf");
	EXPECT_EQ(text_of(std::numeric_limits<double>::quiet_NaN()), "nan");
	EXPECT_EQ(text_of(-std::numeric_limits<float>::infinity()), "-inf");
	EXPECT_EQ(text_of(std::numeric_limits<float>::quiet_NaN()), "nan");
}

// ---- Comparison with double-conversion's shortest digits.
//
// The generator is Grisu2: its digits always read back to the same value, but in a small share of
// cases they are not the ones double-conversion picks. Each difference must have one of two
// documented causes, checked here with 64-bit long double arithmetic:
// - boundary: the reference digits lie on (or, for doubles, within Grisu2's 64-bit working
//   precision of) the midpoint to a neighbouring value. Such text reads back to the value only by
//   round-half-even; Grisu2 keeps strictly inside the interval shrunk by one unit on each side, so
//   it writes more digits or another last digit;
// - tie: the same number of digits, and both texts are equally close to the value within that
//   precision (an exact tie, or a near-tie Grisu2's rounding cannot tell apart).
// For doubles the precision is 2^-59 of the value (the cached power and the products carry a few
// units of 2^-64); for floats the causes hold to 2^-62, i.e. they are exact.

static_assert(std::numeric_limits<long double>::digits >= 64, "the check needs 64-bit long double");

struct Reference {
	char digits[32];
	int count;
	int point; // digits × 10^(point - count)
};

Reference reference_digits(double p_value, bool p_single) {
	Reference r;
	bool sign = false;
	DoubleToStringConverter::DoubleToAscii(p_value, p_single ? DoubleToStringConverter::SHORTEST_SINGLE : DoubleToStringConverter::SHORTEST,
			0, r.digits, sizeof(r.digits), &sign, &r.count, &r.point);
	return r;
}

long double decimal_value(const char *p_digits, int p_count, int p_exponent) {
	char text[64];
	snprintf(text, sizeof(text), "%.*se%d", p_count, p_digits, p_exponent);
	return strtold(text, nullptr);
}

enum class Agreement {
	SAME,
	BOUNDARY,
	TIE,
	UNEXPLAINED,
};

template <typename T>
Agreement compare_with_reference(T p_value) {
	char ours[32];
	int exponent = 0;
	const int count = write_shortest_digits(ours, p_value, &exponent);
	const int max_digits = std::is_same_v<T, float> ? 9 : SHORTEST_DIGITS_MAX;
	EXPECT_LE(count, max_digits);
	const Reference ref = reference_digits(double(p_value), std::is_same_v<T, float>);
	if (count == ref.count && memcmp(ours, ref.digits, size_t(count)) == 0 && count + exponent == ref.point) {
		return Agreement::SAME;
	}
	const long double eps = std::ldexp((long double)p_value, std::is_same_v<T, float> ? -62 : -59);
	const long double v = p_value;
	const long double above = (v + (long double)std::nextafter(p_value, std::numeric_limits<T>::infinity())) / 2;
	const long double below = (v + (long double)std::nextafter(p_value, T(0))) / 2;
	const long double theirs_value = decimal_value(ref.digits, ref.count, ref.point - ref.count);
	const long double ours_value = decimal_value(ours, count, exponent);
	if (std::fabs(theirs_value - above) <= eps || std::fabs(theirs_value - below) <= eps) {
		return Agreement::BOUNDARY;
	}
	if (count == ref.count && std::fabs(std::fabs(ours_value - v) - std::fabs(theirs_value - v)) <= eps) {
		return Agreement::TIE;
	}
	return Agreement::UNEXPLAINED;
}

// Round trip through the C library's correctly rounded readers, and the notation the layout picks.
void check_text(double p_value) {
	const std::string t = text_of(p_value);
	EXPECT_EQ(strtod(t.c_str(), nullptr), p_value) << t;
}

void check_text(float p_value) {
	const std::string t = text_of(p_value);
	EXPECT_EQ(strtof(t.c_str(), nullptr), p_value) << t;
}

template <typename T>
struct Tally {
	long same = 0;
	long boundary = 0;
	long tie = 0;
	long unexplained = 0;

	void add(T p_value) {
		if (!std::isfinite(p_value) || p_value == 0) {
			return;
		}
		const T magnitude = std::fabs(p_value);
		check_text(p_value);
		switch (compare_with_reference(magnitude)) {
			case Agreement::SAME:
				same++;
				break;
			case Agreement::BOUNDARY:
				boundary++;
				break;
			case Agreement::TIE:
				tie++;
				break;
			case Agreement::UNEXPLAINED:
				unexplained++;
				ADD_FAILURE() << "unexplained difference for " << text_of(magnitude);
				break;
		}
	}
	long total() const { return same + boundary + tie + unexplained; }
};

TEST(FloatToShortest, RandomDoublesMatchReference) {
	std::mt19937_64 rng(20240611);
	Tally<double> tally;
	for (int i = 0; i < 100000; i++) {
		const uint64_t bits = rng();
		double v;
		memcpy(&v, &bits, sizeof(v));
		tally.add(v);
	}
	// Values with few significant bits, where short decimal texts are common.
	std::uniform_int_distribution<int> exp_dist(-1074, 1023);
	for (int i = 0; i < 20000; i++) {
		tally.add(std::ldexp(double(rng() >> 44), exp_dist(rng) / 2));
	}
	EXPECT_EQ(tally.unexplained, 0);
	// Grisu2 finds the reference digits in nearly all cases.
	EXPECT_LT(tally.boundary + tally.tie, tally.total() / 100);
}

TEST(FloatToShortest, RandomFloatsMatchReference) {
	std::mt19937_64 rng(977);
	Tally<float> tally;
	for (int i = 0; i < 100000; i++) {
		const uint32_t bits = uint32_t(rng());
		float v;
		memcpy(&v, &bits, sizeof(v));
		tally.add(v);
	}
	EXPECT_EQ(tally.unexplained, 0);
	EXPECT_LT(tally.boundary + tally.tie, tally.total() / 100);
}

TEST(FloatToShortest, EdgeValuesMatchReference) {
	Tally<double> doubles;
	Tally<float> floats;
	// Every power of two (the lower neighbour is nearer above the smallest normal exponent), and
	// its neighbours.
	for (int e = -1074; e <= 1023; e++) {
		const double p = std::ldexp(1.0, e);
		doubles.add(p);
		doubles.add(std::nextafter(p, 0.0));
		doubles.add(std::nextafter(p, HUGE_VAL));
	}
	for (int e = -149; e <= 127; e++) {
		const float p = std::ldexp(1.0f, e);
		floats.add(p);
		floats.add(std::nextafter(p, 0.0f));
		floats.add(std::nextafter(p, HUGE_VALF));
	}
	// Powers of ten and their neighbours: values right at decimal rounding boundaries.
	for (int k = -323; k <= 308; k++) {
		const double p = strtod(("1e" + std::to_string(k)).c_str(), nullptr);
		doubles.add(p);
		doubles.add(std::nextafter(p, 0.0));
		doubles.add(std::nextafter(p, HUGE_VAL));
	}
	for (int k = -45; k <= 38; k++) {
		const float p = strtof(("1e" + std::to_string(k)).c_str(), nullptr);
		floats.add(p);
		floats.add(std::nextafter(p, 0.0f));
		floats.add(std::nextafter(p, HUGE_VALF));
	}
	// Subnormals and the extremes.
	const uint64_t subnormal_bits[] = { 1, 2, 3, 0xFFFFF, 0x8000000000000ull, 0xFFFFFFFFFFFFFull };
	for (uint64_t b : subnormal_bits) {
		double v;
		memcpy(&v, &b, sizeof(v));
		doubles.add(v);
	}
	for (uint32_t b = 1; b < 5000; b++) {
		float v;
		memcpy(&v, &b, sizeof(v));
		floats.add(v);
	}
	doubles.add(DBL_MAX);
	doubles.add(DBL_MIN);
	floats.add(FLT_MAX);
	floats.add(FLT_MIN);
	// Every integer float up to 2^17 and the decimals 0.001 … 9.999 (short texts, exact ties).
	for (int i = 1; i <= (1 << 17); i++) {
		floats.add(float(i));
	}
	for (int i = 1; i < 10000; i++) {
		doubles.add(i / 1000.0);
		floats.add(float(i) / 1000.0f);
	}
	EXPECT_EQ(doubles.unexplained, 0);
	EXPECT_EQ(floats.unexplained, 0);
}

} // namespace
