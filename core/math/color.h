// Color: four float channels r, g, b, a, usually in [0, 1] but never clamped unless asked.
// Holds the HSV and Okhsl/Okhsv conversions, packing to and from integers, the HTML hex text
// form, the named-colour table and the component-wise operators.
#pragma once

#include "core/math/math_defs.h"
#include "core/typedefs.h"

#include <cstdint>

class String;

struct Color {
	float r = 0;
	float g = 0;
	float b = 0;
	float a = 1;

	// Channels in storage order: 0 r, 1 g, 2 b, 3 a.
	ZN_INLINE float &operator[](int p_idx) { return p_idx == 0 ? r : (p_idx == 1 ? g : (p_idx == 2 ? b : a)); }
	ZN_INLINE const float &operator[](int p_idx) const { return p_idx == 0 ? r : (p_idx == 1 ? g : (p_idx == 2 ? b : a)); }

	// ---- Packing: channel × 255 (or 65535) rounded half away from zero, reduced to the low 8
	// (or 16) bits without clamping; the letters give the order from the most significant end.
	// r, g and b moved toward white (lightened) or black (darkened) by p_amount; alpha kept.
	Color lightened(float p_amount) const;
	Color darkened(float p_amount) const;
	// p_over composited on top of this colour (the over operator); a zero result alpha gives (0, 0, 0, 0).
	Color blend(const Color &p_over) const;
	// The sRGB transfer curve and its inverse on r, g and b; alpha kept.
	Color srgb_to_linear() const;
	Color linear_to_srgb() const;

	uint32_t to_rgba32() const;
	uint32_t to_argb32() const;
	uint32_t to_abgr32() const;
	uint64_t to_rgba64() const;
	uint64_t to_argb64() const;
	uint64_t to_abgr64() const;

	// Six (or eight, with alpha) lower-case hex digits, no '#'; channels clamped to 0..255.
	String to_html(bool p_alpha = true) const;

	// ---- HSV.
	float get_h() const;
	float get_s() const;
	float get_v() const;
	void set_hsv(float p_h, float p_s, float p_v, float p_alpha = 1.0f);

	// ---- Okhsl: each component limited to [0, 1].
	float get_ok_hsl_h() const;
	float get_ok_hsl_s() const;
	float get_ok_hsl_l() const;
	// Channels and alpha clamped to [0, 1].
	void set_ok_hsl(float p_h, float p_s, float p_l, float p_alpha = 1.0f);

	// ---- Other operations.
	// Per channel: min when min > c, else max when max < c, else c (NaN stays).
	Color clamp(const Color &p_min = Color(0, 0, 0, 0), const Color &p_max = Color(1, 1, 1, 1)) const;
	void invert();
	Color inverted() const;
	Color lerp(const Color &p_to, float p_weight) const;
	// Each channel pair exactly equal or within max(1e-5, |this channel| · 1e-5).
	bool is_equal_approx(const Color &p_color) const;
	// Each channel pair equal, or both NaN.
	bool is_same(const Color &p_color) const;

	// ---- Construction.
	// 0xRRGGBBAA, each byte / 255.
	static Color hex(uint32_t p_hex);
	// 0xRRRRGGGGBBBBAAAA, each 16-bit word / 65535.
	static Color hex64(uint64_t p_hex);
	// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the '#' optional); anything else reports
	// and gives Color(). An empty text gives Color() silently.
	static Color html(const String &p_rgba);
	static bool html_is_valid(const String &p_color);
	// By name ("Alice Blue", "alice_blue", ...); an unknown name reports and gives Color().
	static Color named(const String &p_name);
	// An HTML code, else a colour name, else p_default (silently).
	static Color from_string(const String &p_string, const Color &p_default);
	static Color from_hsv(float p_h, float p_s, float p_v, float p_alpha = 1.0f);
	static Color from_ok_hsl(float p_h, float p_s, float p_l, float p_alpha = 1.0f);
	static Color from_ok_hsv(float p_h, float p_s, float p_v, float p_alpha = 1.0f);
	// Each value / 255, no clamping.
	static Color from_rgba8(int64_t p_r8, int64_t p_g8, int64_t p_b8, int64_t p_a8 = 255);
	// Three 9-bit mantissas (r, g, b from the low bits) and a shared 5-bit exponent (bias 15).
	static Color from_rgbe9995(uint32_t p_rgbe);

	// ---- The named-colour table.
	static int get_named_color_count();
	static String get_named_color_name(int p_idx);
	static Color get_named_color(int p_idx);
	// Ignores ' ', '-', '_', '\'' and '.' and case; the table index, or -1.
	static int lookup_named_color(const String &p_name);

	// ---- Component-wise operators.
	constexpr Color operator+(const Color &p_color) const { return Color(r + p_color.r, g + p_color.g, b + p_color.b, a + p_color.a); }
	constexpr Color operator-(const Color &p_color) const { return Color(r - p_color.r, g - p_color.g, b - p_color.b, a - p_color.a); }
	constexpr Color operator*(const Color &p_color) const { return Color(r * p_color.r, g * p_color.g, b * p_color.b, a * p_color.a); }
	constexpr Color operator/(const Color &p_color) const { return Color(r / p_color.r, g / p_color.g, b / p_color.b, a / p_color.a); }
	constexpr Color operator*(float p_scalar) const { return Color(r * p_scalar, g * p_scalar, b * p_scalar, a * p_scalar); }
	constexpr Color operator/(float p_scalar) const { return Color(r / p_scalar, g / p_scalar, b / p_scalar, a / p_scalar); }
	constexpr Color operator-() const { return Color(1.0f - r, 1.0f - g, 1.0f - b, 1.0f - a); }
	Color &operator+=(const Color &p_color) { return *this = *this + p_color; }
	Color &operator-=(const Color &p_color) { return *this = *this - p_color; }
	Color &operator*=(const Color &p_color) { return *this = *this * p_color; }
	Color &operator/=(const Color &p_color) { return *this = *this / p_color; }
	Color &operator*=(float p_scalar) { return *this = *this * p_scalar; }
	Color &operator/=(float p_scalar) { return *this = *this / p_scalar; }

	// Exact four-float equality: NaN never equals, +0 equals -0.
	constexpr bool operator==(const Color &p_color) const { return r == p_color.r && g == p_color.g && b == p_color.b && a == p_color.a; }
	constexpr bool operator!=(const Color &p_color) const { return !(*this == p_color); }
	// Lexicographic over r, g, b, a.
	constexpr bool operator<(const Color &p_color) const {
		if (r != p_color.r) {
			return r < p_color.r;
		}
		if (g != p_color.g) {
			return g < p_color.g;
		}
		if (b != p_color.b) {
			return b < p_color.b;
		}
		return a < p_color.a;
	}

	// "(r, g, b, a)", each with up to four decimals.
	operator String() const;

	// Opaque black.
	constexpr Color() = default;
	constexpr Color(float p_r, float p_g, float p_b, float p_a = 1.0f) :
			r(p_r), g(p_g), b(p_b), a(p_a) {}
	// The colour with another alpha.
	constexpr Color(const Color &p_c, float p_a) :
			r(p_c.r), g(p_c.g), b(p_c.b), a(p_a) {}

	// Key hash of the hash containers: normalised Murmur3 steps over the components (both
	// zeros alike, every NaN alike), then the finaliser.
	uint32_t hash() const;
};

constexpr Color operator*(float p_scalar, const Color &p_color) {
	return p_color * p_scalar;
}
