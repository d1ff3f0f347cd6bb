// Tests of the Oklab helpers and the Okhsl/Okhsv conversions: every case of the committed
// reference table (double-precision values computed independently from the published formulas
// by tools/gen_ok_color_cases.py), plus the properties of the gamut functions and the
// black, white and grey special cases.

#include "core/math/ok_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ReferenceCase {
	std::string kind;
	float in[3];
	double out[3];
	int line;
};

std::vector<ReferenceCase> load_reference_cases() {
	std::vector<ReferenceCase> cases;
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/ok_color_cases.csv");
	std::string line;
	int line_number = 0;
	while (std::getline(file, line)) {
		line_number++;
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream fields(line);
		ReferenceCase c;
		c.line = line_number;
		std::getline(fields, c.kind, ',');
		std::string value;
		for (int i = 0; i < 3; i++) {
			std::getline(fields, value, ',');
			c.in[i] = std::stof(value);
		}
		for (int i = 0; i < 3; i++) {
			std::getline(fields, value, ',');
			c.out[i] = std::stod(value);
		}
		cases.push_back(c);
	}
	return cases;
}

// Hue distance on the unit circle of turns.
double hue_distance(double p_a, double p_b) {
	const double d = std::fabs(p_a - p_b);
	return std::fmin(d, 1 - d);
}

} // namespace

TEST(OkColor, MatchesTheReferenceTable) {
	const std::vector<ReferenceCase> cases = load_reference_cases();
	ASSERT_GT(cases.size(), 700u) << "fixture missing or truncated";
	int checked[3] = {};
	for (const ReferenceCase &c : cases) {
		if (c.kind == "srgb_to_okhsl") {
			const OkHsx hsl = srgb_to_ok_hsl(c.in[0], c.in[1], c.in[2]);
			EXPECT_LT(hue_distance(hsl.h, c.out[0]), 1e-4) << "line " << c.line;
			EXPECT_NEAR(hsl.s, c.out[1], 2e-4) << "line " << c.line;
			EXPECT_NEAR(hsl.x, c.out[2], 1e-5) << "line " << c.line;
			checked[0]++;
		} else {
			const OkRgb rgb = c.kind == "okhsl_to_srgb" ? ok_hsl_to_srgb(c.in[0], c.in[1], c.in[2]) : ok_hsv_to_srgb(c.in[0], c.in[1], c.in[2]);
			EXPECT_NEAR(rgb.r, c.out[0], 1e-4) << c.kind << " line " << c.line;
			EXPECT_NEAR(rgb.g, c.out[1], 1e-4) << c.kind << " line " << c.line;
			EXPECT_NEAR(rgb.b, c.out[2], 1e-4) << c.kind << " line " << c.line;
			checked[c.kind == "okhsl_to_srgb" ? 1 : 2]++;
		}
	}
	EXPECT_GT(checked[0], 100);
	EXPECT_GT(checked[1], 100);
	EXPECT_GT(checked[2], 100);
}

TEST(OkColor, OklabRoundTripAndWhitePoint) {
	const OkLab white = oklab_from_linear_srgb(1, 1, 1);
	EXPECT_NEAR(white.L, 1.0f, 1e-4f);
	EXPECT_NEAR(white.a, 0.0f, 1e-4f);
	EXPECT_NEAR(white.b, 0.0f, 1e-4f);
	for (float r : { 0.0f, 0.3f, 1.0f }) {
		for (float g : { 0.1f, 0.6f }) {
			for (float b : { 0.0f, 0.9f }) {
				const OkLab lab = oklab_from_linear_srgb(r, g, b);
				const OkRgb back = linear_srgb_from_oklab(lab.L, lab.a, lab.b);
				EXPECT_NEAR(back.r, r, 1e-4f);
				EXPECT_NEAR(back.g, g, 1e-4f);
				EXPECT_NEAR(back.b, b, 1e-4f);
			}
		}
	}
	for (float c = 0; c <= 1; c += 0.01f) {
		EXPECT_NEAR(srgb_decode(srgb_encode(c)), c, 1e-6f);
	}
	EXPECT_EQ(srgb_encode(0.001f), 12.92f * 0.001f);
}

TEST(OkColor, CuspLiesOnTheGamutBoundary) {
	for (int i = 0; i < 36; i++) {
		const float angle = float(i) * 2 * 3.14159265f / 36;
		const float a = std::cos(angle);
		const float b = std::sin(angle);
		const OkCusp cusp = ok_find_cusp(a, b);
		EXPECT_GT(cusp.L, 0.3f);
		EXPECT_LT(cusp.L, 1.0f);
		// The cusp colour has its largest channel at 1 and its smallest at about 0.
		const OkRgb rgb = linear_srgb_from_oklab(cusp.L, cusp.C * a, cusp.C * b);
		EXPECT_NEAR(std::fmax(rgb.r, std::fmax(rgb.g, rgb.b)), 1.0f, 1e-4f) << i;
		EXPECT_NEAR(std::fmin(rgb.r, std::fmin(rgb.g, rgb.b)), 0.0f, 2e-3f) << i;

		// The maximal saturation makes the chroma-limiting channel reach 0 at L = 1.
		const float S = ok_max_saturation(a, b);
		EXPECT_NEAR(S, cusp.C / cusp.L, 1e-5f);

		// The chroma bounds are positive and the mid point lies below the maximum.
		const OkChromaBounds bounds = ok_chroma_bounds(0.6f, a, b);
		EXPECT_LT(bounds.C_mid, bounds.C_max);
		EXPECT_GT(bounds.C_0, 0.0f);

		// Going from mid grey straight out in chroma leaves the gamut at t ≈ C_max.
		const float t = ok_gamut_intersection(a, b, 0.6f, 1, 0.6f, cusp);
		EXPECT_NEAR(t, bounds.C_max, 1e-6f);
		const OkRgb edge = linear_srgb_from_oklab(0.6f, t * a, t * b);
		const float lowest = std::fmin(edge.r, std::fmin(edge.g, edge.b));
		const float highest = std::fmax(edge.r, std::fmax(edge.g, edge.b));
		EXPECT_TRUE(std::fabs(lowest) < 2e-3f || std::fabs(highest - 1) < 2e-3f) << i << ": " << lowest << " " << highest;
	}
}

TEST(OkColor, SpecialColours) {
	const OkHsx black = srgb_to_ok_hsl(0, 0, 0);
	EXPECT_EQ(black.h, 0.0f);
	EXPECT_EQ(black.s, 0.0f);
	EXPECT_EQ(black.x, 0.0f);

	// Greys have no defined hue; nothing comes out NaN.
	for (float v : { 0.001f, 0.2f, 0.5f, 1.0f }) {
		const OkHsx grey = srgb_to_ok_hsl(v, v, v);
		EXPECT_FALSE(std::isnan(grey.h));
		EXPECT_NEAR(grey.s, 0.0f, 1e-3f) << v;
		EXPECT_FALSE(std::isnan(grey.x));
	}

	const OkRgb white = ok_hsl_to_srgb(0.3f, 0.9f, 1.0f);
	EXPECT_EQ(white.r, 1.0f);
	EXPECT_EQ(white.g, 1.0f);
	EXPECT_EQ(white.b, 1.0f);
	const OkRgb none = ok_hsl_to_srgb(0.3f, 0.9f, 0.0f);
	EXPECT_EQ(none.r, 0.0f);
	EXPECT_EQ(none.g, 0.0f);
	EXPECT_EQ(none.b, 0.0f);

	// Okhsv value 0 is black (the published formula would divide zero by zero).
	const OkRgb hsv_black = ok_hsv_to_srgb(0.7f, 0.5f, 0.0f);
	EXPECT_EQ(hsv_black.r, 0.0f);
	EXPECT_EQ(hsv_black.g, 0.0f);
	EXPECT_EQ(hsv_black.b, 0.0f);
	const OkRgb hsv_white = ok_hsv_to_srgb(0.7f, 0.0f, 1.0f);
	EXPECT_NEAR(hsv_white.r, 1.0f, 1e-4f);
	EXPECT_NEAR(hsv_white.g, 1.0f, 1e-4f);
	EXPECT_NEAR(hsv_white.b, 1.0f, 1e-4f);
}

TEST(OkColor, OkhslRoundTrip) {
	for (float h = 0.01f; h < 1; h += 0.07f) {
		for (float s = 0.05f; s < 1; s += 0.1f) {
			for (float l = 0.1f; l < 1; l += 0.1f) {
				const OkRgb rgb = ok_hsl_to_srgb(h, s, l);
				const OkHsx back = srgb_to_ok_hsl(rgb.r, rgb.g, rgb.b);
				EXPECT_LT(hue_distance(back.h, h), 1e-3) << h << " " << s << " " << l;
				EXPECT_NEAR(back.s, s, 1e-3f) << h << " " << s << " " << l;
				EXPECT_NEAR(back.x, l, 1e-4f) << h << " " << s << " " << l;
			}
		}
	}
}
