// Tests of Color: the HTML hex notation (parsing, validation, writing and its reports), the
// integer packings with their wrap-around, HSV in both directions, the 8-bit and RGBE9995
// constructors, the named-colour table and lookup, the Okhsl accessors, clamping, inversion,
// comparison and the text form.

#include "core/math/color.h"
#include "core/string/ustring.h"

#include "tests/core/math/math_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using math_test::text;

const float NaN = std::numeric_limits<float>::quiet_NaN();

::testing::AssertionResult colors_close(const Color &p_a, const Color &p_b, float p_tolerance) {
	for (int i = 0; i < 4; i++) {
		// Written as a negated <= so that a NaN channel, for which the comparison is false, counts
		// as a mismatch.
		if (!(std::fabs(p_a[i] - p_b[i]) <= p_tolerance)) {
			return ::testing::AssertionFailure() << "(" << p_a.r << ", " << p_a.g << ", " << p_a.b << ", " << p_a.a << ") vs (" << p_b.r << ", " << p_b.g << ", " << p_b.b << ", " << p_b.a << ")";
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace

TEST(Color, DefaultIsOpaqueBlack) {
	const Color c;
	EXPECT_EQ(c, Color(0, 0, 0, 1));
	EXPECT_EQ(Color(0.2f, 0.4f, 0.6f), Color(0.2f, 0.4f, 0.6f, 1));
	// The second argument replaces the alpha of the given colour; it does not multiply it.
	EXPECT_EQ(Color(Color(0.2f, 0.4f, 0.6f), 0.5f), Color(0.2f, 0.4f, 0.6f, 0.5f));
}

TEST(Color, HtmlParsing) {
	ErrorCapture capture;
	// A single digit stands for itself doubled: 8 becomes 0x88 = 136, and 136 / 255 = 8 / 15.
	const Color expected(1, 8.0f / 15.0f, 0, 1);
	EXPECT_EQ(Color::html("#F80"), expected);
	EXPECT_EQ(Color::html("ff8800ff"), expected);
	EXPECT_EQ(Color::html("FF8800"), expected);
	EXPECT_EQ(Color::html("#f808"), Color(1, 8.0f / 15.0f, 0, 8.0f / 15.0f));
	// Four different bytes fix the order as red, green, blue, alpha, with alpha last.
	EXPECT_EQ(Color::html("#12345678"), Color(0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0x78 / 255.0f));
	// An empty text is no colour code and no error either.
	EXPECT_EQ(Color::html(""), Color());
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Color, HtmlRefusals) {
	struct Case {
		const char *code;
		const char *error;
	};
	// The first three codes have 0, 5 and 9 digits and fail on length. The others have a valid
	// length and fail on the first bad channel, which the error text names: the x in "12x" is the
	// blue digit.
	const Case cases[] = {
		{ "#", "Method/function failed. Returning: Color()" },
		{ "#12345", "Method/function failed. Returning: Color()" },
		{ "abcdefabc", "Method/function failed. Returning: Color()" },
		{ "#1g0000", "Condition \"r < 0.0f\" is true. Returning: Color()" },
		{ "#00g000", "Condition \"g < 0.0f\" is true. Returning: Color()" },
		{ "#00000g", "Condition \"b < 0.0f\" is true. Returning: Color()" },
		{ "#000000g0", "Condition \"a < 0.0f\" is true. Returning: Color()" },
		{ "12x", "Condition \"b < 0.0f\" is true. Returning: Color()" },
	};
	for (const Case &c : cases) {
		// Created anew for each case, so the count of one report does not include those of earlier
		// cases.
		ErrorCapture capture;
		EXPECT_EQ(Color::html(c.code), Color()) << c.code;
		ASSERT_EQ(capture.errors.size(), 1u) << c.code;
		EXPECT_EQ(capture.errors[0].error, c.error) << c.code;
		// The message quotes the code as it was passed in, including a leading "#".
		EXPECT_EQ(capture.errors[0].message, std::string("Invalid color code: ") + c.code + ".");
		EXPECT_EQ(capture.errors[0].function, "Color::html");
		EXPECT_FALSE(Color::html_is_valid(c.code)) << c.code;
	}
	// Characters beyond Latin-1 are no digits either.
	ErrorCapture capture;
	// U+0663 is an Arabic-Indic digit. The length of three is valid, so the refusal has to come
	// from the digit check.
	EXPECT_EQ(Color::html(String(U"#12\u0663")), Color());
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(Color, HtmlValidation) {
	// One optional "#" may precede 3, 4, 6 or 8 digits in either case.
	for (const char *valid : { "abc", "#ABCD", "a0b1c2", "#a0b1c2d3", "000" }) {
		EXPECT_TRUE(Color::html_is_valid(valid)) << valid;
	}
	// The empty text is not valid although html() accepts it silently. Only one "#" is stripped,
	// so "##abc" still contains a bad digit, and leading spaces are not trimmed.
	for (const char *invalid : { "", "#", "ab", "abcde", "#abcdefab1", "##abc", "abg", " abc" }) {
		EXPECT_FALSE(Color::html_is_valid(invalid)) << invalid;
	}
}

TEST(Color, HtmlWriting) {
	// 0.5 · 255 = 127.5 rounds up to 128 = 0x80.
	EXPECT_EQ(text(Color(1, 0.5f, 0, 1).to_html()), "ff8000ff");
	EXPECT_EQ(text(Color(1, 0.5f, 0, 1).to_html(false)), "ff8000");
	// Rounded half away from zero, then clamped; NaN gives 00.
	EXPECT_EQ(text(Color(NaN, -0.1f, 1.5f, 0.5f).to_html()), "0000ff80");
	// The infinities and 1e30 must be limited before they become integers, as they do not fit one.
	EXPECT_EQ(text(Color(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 1e30f, 0).to_html()), "00ffff00");
	// Round trip of every byte.
	for (int v = 0; v < 256; v++) {
		// The channels take different values, so an exchange of two would show. The exact
		// comparison works because writing v / 255 rounds back to v.
		const Color c = Color::from_rgba8(v, 255 - v, v / 2, 255);
		EXPECT_EQ(Color::html(c.to_html()), c) << v;
	}
}

TEST(Color, Packing) {
	const Color orange(1, 0.5f, 0, 1);
	EXPECT_EQ(orange.to_argb32(), 0xFFFF8000u);
	EXPECT_EQ(orange.to_rgba32(), 0xFF8000FFu);
	EXPECT_EQ(orange.to_abgr32(), 0xFF0080FFu);
	// In 16 bits per channel, 0.5 · 65535 = 32767.5 rounds to 32768 = 0x8000.
	EXPECT_EQ(orange.to_argb64(), 0xFFFFFFFF80000000ull);
	EXPECT_EQ(orange.to_rgba64(), 0xFFFF80000000FFFFull);
	EXPECT_EQ(orange.to_abgr64(), 0xFFFF00008000FFFFull);

	// No clamping: 1.2 × 255 = 306 wraps to 0x32, -0.1 × 255 = -25.5 rounds to -26 = 0xE6.
	EXPECT_EQ(Color(1.2f, -0.1f, 0, 1).to_rgba32(), 0x32E600FFu);
	// The same wrap-around with 16 bits: 1.2 · 65535 = 78642 keeps its low bits, 13106, and -0.1 ·
	// 65535 = -6553.5 rounds to -6554.
	EXPECT_EQ(Color(1.2f, -0.1f, 0, 1).to_rgba64(), (uint64_t(uint16_t(78642)) << 48) | (uint64_t(uint16_t(-6554)) << 32) | 0xFFFFull);
	// NaN packs as 0 (the conversion is defined here, not left to the hardware).
	EXPECT_EQ(Color(NaN, 0, 0, 1).to_rgba32(), 0x000000FFu);

	EXPECT_EQ(Color::hex(0xFF8000FF), Color(1, 128 / 255.0f, 0, 1));
	EXPECT_EQ(Color::hex64(0xFFFF000000000000ull), Color(1, 0, 0, 0));
	// The packed values are compared rather than the colours, since 0.5 comes back as 128 / 255.
	// Packing once loses precision; packing again must not lose more.
	EXPECT_EQ(Color::hex(orange.to_rgba32()).to_rgba32(), orange.to_rgba32());
	EXPECT_EQ(Color::hex64(orange.to_rgba64()).to_rgba64(), orange.to_rgba64());
}

TEST(Color, HueSaturationValue) {
	// Grey has no hue and black has no saturation either, as the range or the maximum is zero. The
	// results are 0 rather than a division by zero.
	EXPECT_EQ(Color(0.3f, 0.3f, 0.3f).get_h(), 0.0f);
	EXPECT_EQ(Color(0.3f, 0.3f, 0.3f).get_s(), 0.0f);
	EXPECT_EQ(Color(0, 0, 0).get_s(), 0.0f);
	EXPECT_EQ(Color(0, 0, 0).get_v(), 0.0f);
	EXPECT_EQ(Color(1, 0, 0).get_h(), 0.0f);
	EXPECT_NEAR(Color(0, 1, 0).get_h(), 1.0f / 3, 1e-6f);
	EXPECT_NEAR(Color(0, 0, 1).get_h(), 2.0f / 3, 1e-6f);
	// Blue exceeds green, so the raw hue is (0 - 0.5) / 6 = -1/12, which wraps round to 11/12.
	EXPECT_NEAR(Color(1, 0, 0.5f).get_h(), 1 - 1.0f / 12, 1e-6f);
	// Saturation is the range over the maximum: (0.5 - 0.25) / 0.5 = 0.5.
	EXPECT_NEAR(Color(0.5f, 0.25f, 0.25f).get_s(), 0.5f, 1e-6f);
	EXPECT_EQ(Color(0.5f, 0.25f, 0.75f).get_v(), 0.75f);

	EXPECT_EQ(Color::from_hsv(0, 0, 0.7f, 1), Color(0.7f, 0.7f, 0.7f, 1));
	// A hue of 1 is the same as 0, a full turn, and must not fall outside the six sectors.
	EXPECT_EQ(Color::from_hsv(1, 1, 1, 1), Color(1, 0, 0, 1));
	EXPECT_EQ(Color::from_hsv(1, 0.6f, 0.8f, 0.5f), Color::from_hsv(0, 0.6f, 0.8f, 0.5f));
	// A negative hue lands in the last case (v, p, q): h6 = -0.6, i = -1, f = 0.4.
	const Color negative = Color::from_hsv(-0.1f, 1, 1, 1);
	EXPECT_EQ(negative.r, 1.0f);
	EXPECT_EQ(negative.g, 0.0f);
	// Blue is q = v · (1 - s · f) = 1 - 0.4 = 0.6.
	EXPECT_NEAR(negative.b, 0.6f, 1e-6f);
	// A NaN hue is accepted too.
	EXPECT_FALSE(Color::from_hsv(NaN, 1, 1, 1).is_same(Color::from_hsv(0, 1, 1, 1)));

	Color c;
	c.set_hsv(0.25f, 0.5f, 0.8f, 0.3f);
	EXPECT_EQ(c.a, 0.3f);
	for (float h = 0; h < 1; h += 0.05f) {
		// Saturation starts above 0 because a grey would lose its hue and could not make the round
		// trip.
		for (float s : { 0.2f, 0.7f, 1.0f }) {
			const Color x = Color::from_hsv(h, s, 0.9f);
			EXPECT_NEAR(x.get_h(), h, 1e-5f) << h;
			EXPECT_NEAR(x.get_s(), s, 1e-5f);
			EXPECT_NEAR(x.get_v(), 0.9f, 1e-6f);
		}
	}
}

TEST(Color, IntegerAndPackedConstructors) {
	// Bytes are divided by 255 without a limit, so 510 gives 2.
	EXPECT_EQ(Color::from_rgba8(255, 0, 510, 51), Color(1, 0, 2, 0.2f));
	EXPECT_EQ(Color::from_rgba8(128, 128, 128), Color(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1));
	// Each channel is mantissa · 2^(exponent - 24). With mantissa 1 and exponent 24 that is
	// exactly 1.
	EXPECT_EQ(Color::from_rgbe9995(1u | (24u << 27)), Color(1, 0, 0, 1));
	// 9-bit mantissas of each channel and exponent 15: values / 512.
	EXPECT_EQ(Color::from_rgbe9995(256u | (128u << 9) | (511u << 18) | (15u << 27)), Color(0.5f, 0.25f, 511 / 512.0f, 1));
	// The largest exponent, 31, gives a factor of 2^7 = 128 on the full mantissa of 511.
	EXPECT_EQ(Color::from_rgbe9995(0xFFFFFFFFu), Color(511 * 128.0f, 511 * 128.0f, 511 * 128.0f, 1));
}

TEST(Color, NamedColourTable) {
	EXPECT_EQ(Color::get_named_color_count(), 146);
	EXPECT_EQ(Color::get_named_color(0), Color(240 / 255.0f, 248 / 255.0f, 1, 1));
	EXPECT_EQ(text(Color::get_named_color_name(0)), "ALICE_BLUE");
	EXPECT_EQ(text(Color::get_named_color_name(145)), "YELLOW_GREEN");

	// Goes through the index, so the lookup and the table are tested together. A name that is not
	// found yields index -1, which get_named_color reports and answers with Color().
	auto by_name = [](const char *p_name) {
		return Color::get_named_color(Color::lookup_named_color(p_name));
	};
	EXPECT_EQ(by_name("AQUA"), by_name("CYAN"));
	EXPECT_EQ(by_name("FUCHSIA"), by_name("MAGENTA"));
	// GRAY, GREEN, MAROON and PURPLE differ from their WEB_ counterparts, so the pairs must not be
	// merged as aliases the way AQUA and CYAN are.
	EXPECT_EQ(by_name("GRAY"), Color::from_rgba8(190, 190, 190));
	EXPECT_EQ(by_name("WEB_GRAY"), Color::from_rgba8(128, 128, 128));
	EXPECT_EQ(by_name("GREEN"), Color::from_rgba8(0, 255, 0));
	EXPECT_EQ(by_name("WEB_GREEN"), Color::from_rgba8(0, 128, 0));
	EXPECT_EQ(by_name("MAROON"), Color::from_rgba8(176, 48, 96));
	EXPECT_EQ(by_name("WEB_MAROON"), Color::from_rgba8(128, 0, 0));
	EXPECT_EQ(by_name("PURPLE"), Color::from_rgba8(160, 32, 240));
	EXPECT_EQ(by_name("WEB_PURPLE"), Color::from_rgba8(128, 0, 128));
	EXPECT_EQ(by_name("TRANSPARENT"), Color(1, 1, 1, 0));
	EXPECT_EQ(by_name("REBECCA_PURPLE"), Color::hex(0x663399FF));

	// Every entry finds itself, opaque except TRANSPARENT, and SEA_GREEN sorts before SEASHELL.
	for (int i = 0; i < Color::get_named_color_count(); i++) {
		// Getting its own index back also shows that no two names become equal once separators and
		// case are ignored.
		EXPECT_EQ(Color::lookup_named_color(Color::get_named_color_name(i)), i) << i;
		if (text(Color::get_named_color_name(i)) != "TRANSPARENT") {
			EXPECT_EQ(Color::get_named_color(i).a, 1.0f) << i;
		}
	}
	// The order has to be that of the names without separators. In plain ASCII "_" comes after
	// "S", which would put SEA_GREEN behind SEASHELL.
	EXPECT_LT(Color::lookup_named_color("SEA_GREEN"), Color::lookup_named_color("SEASHELL"));
}

TEST(Color, NamedColourIndexOutOfRange) {
	ErrorCapture capture;
	// With 146 entries the last valid index is 145. A negative index does not count from the end.
	EXPECT_EQ(Color::get_named_color(146), Color());
	EXPECT_EQ(Color::get_named_color(-1), Color());
	EXPECT_TRUE(Color::get_named_color_name(146).is_empty());
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Index p_idx = 146 is out of bounds (get_named_color_count() = 146).");
	EXPECT_EQ(capture.errors[0].function, "Color::get_named_color");
	EXPECT_EQ(capture.errors[1].error, "Index p_idx = -1 is out of bounds (get_named_color_count() = 146).");
	EXPECT_EQ(capture.errors[2].function, "Color::get_named_color_name");
}

TEST(Color, NamedLookupIgnoresSeparatorsAndCase) {
	ErrorCapture capture;
	// Space, hyphen, underscore, apostrophe and full stop are skipped wherever they stand, even in
	// front.
	for (const char *name : { "alice blue", "Alice-Blue", "ALICE_BLUE", "aliceblue", "alice.blue", "al'ice blue", " -_'.alice blue" }) {
		EXPECT_EQ(Color::lookup_named_color(name), 0) << name;
		EXPECT_EQ(Color::named(name), Color::get_named_color(0)) << name;
	}
	EXPECT_EQ(Color::lookup_named_color("yellow green"), 145);
	EXPECT_EQ(Color::lookup_named_color(""), -1);
	// The whole name has to match: neither a prefix of an entry nor an entry with something added
	// is found.
	EXPECT_EQ(Color::lookup_named_color("alice"), -1);
	EXPECT_EQ(Color::lookup_named_color("alice blues"), -1);
	EXPECT_EQ(Color::lookup_named_color(String(U"alic\u00e9 blue")), -1);
	EXPECT_TRUE(capture.errors.empty());

	// Unlike lookup_named_color, which quietly returns -1, named() reports an unknown name.
	EXPECT_EQ(Color::named("no such colour"), Color());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: Color()");
	EXPECT_EQ(capture.errors[0].message, "Invalid color name: no such colour.");
	EXPECT_EQ(capture.errors[0].function, "Color::named");
}

TEST(Color, FromString) {
	ErrorCapture capture;
	const Color fallback(0.1f, 0.2f, 0.3f, 0.4f);
	EXPECT_EQ(Color::from_string("Alice-Blue", fallback), Color::get_named_color(0));
	EXPECT_EQ(Color::from_string("#ff0000", fallback), Color(1, 0, 0, 1));
	EXPECT_EQ(Color::from_string("0f0", fallback), Color(0, 1, 0, 1));
	// Text that is neither a name nor a valid hex code gives the fallback without a report, so
	// from_string suits input that may well be wrong.
	EXPECT_EQ(Color::from_string("not a colour", fallback), fallback);
	EXPECT_EQ(Color::from_string("#12", fallback), fallback);
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Color, OkHslAccessors) {
	const Color black(0, 0, 0);
	EXPECT_EQ(black.get_ok_hsl_h(), 0.0f);
	EXPECT_EQ(black.get_ok_hsl_s(), 0.0f);
	EXPECT_EQ(black.get_ok_hsl_l(), 0.0f);
	EXPECT_NEAR(Color(1, 1, 1).get_ok_hsl_l(), 1.0f, 1e-4f);
	EXPECT_NEAR(Color(0.5f, 0.5f, 0.5f).get_ok_hsl_s(), 0.0f, 1e-4f);

	Color c;
	// Full lightness gives exact white whatever the hue and saturation, and zero lightness exact
	// black. Alpha is limited as well: 2 becomes 1 and -1 becomes 0.
	c.set_ok_hsl(0.3f, 0.8f, 1.0f, 0.5f);
	EXPECT_EQ(c, Color(1, 1, 1, 0.5f));
	c.set_ok_hsl(0.7f, 1.0f, 0.0f, 2.0f);
	EXPECT_EQ(c, Color(0, 0, 0, 1));
	EXPECT_EQ(Color::from_ok_hsl(0.5f, 0.5f, 0.5f, -1).a, 0.0f);

	// Round trip, and never outside 0..1, even where the gamut approximation overshoots.
	for (float h = 0; h < 1; h += 0.0625f) {
		for (float s = 0.05f; s <= 1; s += 0.15f) {
			for (float l = 0.05f; l < 1; l += 0.15f) {
				const Color x = Color::from_ok_hsl(h, s, l);
				for (int i = 0; i < 4; i++) {
					EXPECT_GE(x[i], 0.0f);
					EXPECT_LE(x[i], 1.0f);
				}
				EXPECT_LE(x.get_ok_hsl_s(), 1.0f);
				EXPECT_NEAR(x.get_ok_hsl_l(), l, 2e-3f);
				// Close to full saturation the result may be clamped into the gamut, which shifts
				// hue and saturation, so there the limits and the lightness alone are checked.
				if (s < 0.95f) {
					EXPECT_NEAR(x.get_ok_hsl_s(), s, 2e-3f) << h << " " << s << " " << l;
					const float dh = std::fabs(x.get_ok_hsl_h() - h);
					// Hue is circular: 0.999 and 0 are 0.001 apart, so the shorter way round is
					// measured.
					EXPECT_LT(std::fmin(dh, 1 - dh), 2e-3f) << h << " " << s << " " << l;
				}
			}
		}
	}
	// Fully saturated primaries report a saturation of at most 1.
	for (const Color &p : { Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1), Color(1, 1, 0), Color(0, 1, 1), Color(1, 0, 1) }) {
		EXPECT_LE(p.get_ok_hsl_s(), 1.0f);
		EXPECT_GT(p.get_ok_hsl_s(), 0.95f);
	}
}

TEST(Color, OkHsvConstructorClamps) {
	EXPECT_EQ(Color::from_ok_hsv(0.4f, 0.7f, 0.0f, 1), Color(0, 0, 0, 1));
	// White comes out of floating-point conversion here and needs a tolerance, while a value of 0
	// gives exact black.
	EXPECT_TRUE(colors_close(Color::from_ok_hsv(0.4f, 0.0f, 1.0f, 1), Color(1, 1, 1, 1), 1e-4f));
	for (float h = 0; h < 1; h += 0.05f) {
		for (float s : { 0.0f, 0.5f, 1.0f }) {
			for (float v : { 0.25f, 0.75f, 1.0f }) {
				// Alpha 3 is out of range on purpose and has to come back as 1.
				const Color x = Color::from_ok_hsv(h, s, v, 3);
				EXPECT_EQ(x.a, 1.0f);
				for (int i = 0; i < 3; i++) {
					EXPECT_GE(x[i], 0.0f);
					EXPECT_LE(x[i], 1.0f);
				}
			}
		}
	}
}

TEST(Color, ClampInvertAndOperators) {
	EXPECT_EQ(Color(-1, 0.5f, 2, 1).clamp(Color(0, 0, 0, 0), Color(1, 1, 1, 1)), Color(0, 0.5f, 1, 1));
	EXPECT_EQ(Color(-1, 0.5f, 2, 7).clamp(), Color(0, 0.5f, 1, 1));
	// Clamping does not remove a NaN: the comparisons with both limits are false and the value
	// passes through.
	EXPECT_TRUE(std::isnan(Color(NaN, 0, 0, 1).clamp().r));

	EXPECT_EQ(Color(0.25f, 0.5f, 0.75f, 0.3f).inverted(), Color(0.75f, 0.5f, 0.25f, 0.3f));
	// Unary minus inverts alpha too, so an opaque colour becomes fully transparent, whereas
	// inverted() keeps alpha.
	EXPECT_EQ(-Color(0.25f, 0.5f, 0.75f, 1), Color(0.75f, 0.5f, 0.25f, 0));
	EXPECT_EQ(Color(1, 2, 3, 4) + Color(1, 1, 1, 1), Color(2, 3, 4, 5));
	EXPECT_EQ(Color(1, 2, 3, 4) - Color(1, 1, 1, 1), Color(0, 1, 2, 3));
	EXPECT_EQ(Color(1, 2, 3, 4) * Color(2, 2, 2, 2), Color(2, 4, 6, 8));
	EXPECT_EQ(Color(1, 2, 3, 4) * 0.5f, Color(0.5f, 1, 1.5f, 2));
	EXPECT_EQ(0.5f * Color(1, 2, 3, 4), Color(0.5f, 1, 1.5f, 2));
	EXPECT_EQ(Color(1, 2, 3, 4) / 2.0f, Color(0.5f, 1, 1.5f, 2));
	EXPECT_EQ(Color(0, 0, 0, 0).lerp(Color(1, 2, 3, 4), 0.5f), Color(0.5f, 1, 1.5f, 2));
	// Red and green are equal, so blue decides.
	EXPECT_TRUE(Color(0.1f, 0.2f, 0.3f) < Color(0.1f, 0.2f, 0.4f));
}

TEST(Color, ComparisonFamilies) {
	EXPECT_FALSE(Color(NaN, 0, 0, 1) == Color(NaN, 0, 0, 1));
	EXPECT_TRUE(Color(NaN, 0, 0, 1).is_same(Color(NaN, 0, 0, 1)));
	EXPECT_FALSE(Color(NaN, 0, 0, 1).is_same(Color(0, 0, 0, 1)));
	EXPECT_TRUE(Color(-0.0f, 0, 0, 1) == Color(0.0f, 0, 0, 1));
	EXPECT_TRUE(Color(0, 0, 0, 1).is_equal_approx(Color(0.000009f, 0, 0, 1)));
	// The limit itself is excluded: a difference of 0.000009 passes, 0.00001 does not.
	EXPECT_FALSE(Color(0, 0, 0, 1).is_equal_approx(Color(0.00001f, 0, 0, 1)));
	// The tolerance scales with this colour's channel only.
	EXPECT_TRUE(Color(100000, 0, 0, 1).is_equal_approx(Color(100000.9f, 0, 0, 1)));
	EXPECT_FALSE(Color(0, 0, 0, 1).is_equal_approx(Color(NaN, 0, 0, 1)));
}

TEST(Color, TextForm) {
	EXPECT_EQ(text(String(Color(1, 0.5f, 0, 1))), "(1.0, 0.5, 0.0, 1.0)");
	// Channels are written with at most four decimals and at least one, so 0.12345 becomes 0.1235
	// and 1 becomes 1.0.
	EXPECT_EQ(text(String(Color(0.12345f, 1, 0, 0.5f))), "(0.1235, 1.0, 0.0, 0.5)");
	EXPECT_EQ(text(String(Color(NaN, -std::numeric_limits<float>::infinity(), -2.5f, 1))), "(nan, -inf, -2.5, 1.0)");
}
