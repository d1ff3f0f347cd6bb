// Color operations: HSV and Okhsl/Okhsv, packing to and from integers, the HTML hex notation,
// the text form and the named-colour table. Only Color::html and Color::named (and the table
// accessors given a bad index) report anything; everything else accepts any channel values.

#include "core/math/color.h"

#include <cmath>

#include "core/math/math_funcs.h"
#include "core/math/ok_color.h"
#include "core/string/char_utils.h"
#include "core/string/ustring.h"

#include <iterator>

#include "core/math/color_names.inc"
#include "core/templates/hashfuncs.h"

namespace {

constexpr int NAMED_COLOR_COUNT = int(std::size(named_colors));
static_assert(NAMED_COLOR_COUNT == 146, "the named-colour table has 146 entries");

// Channel × scale rounded half away from zero, as an integer reduced to the bits of p_mask.
// C++ leaves the conversion of NaN and of out-of-range floats undefined: NaN counts as 0 and
// values beyond the 64-bit range saturate before the reduction.
uint64_t pack_channel(float p_channel, float p_scale, uint64_t p_mask) {
	const int64_t value = Math::truncate_to_int64(double(Math::round(p_channel * p_scale)));
	return uint64_t(value) & p_mask;
}

// Two lower-case hex digits of the channel × 255, rounded half away from zero and clamped to
// 0..255 (NaN gives 0).
String byte_to_hex(float p_channel) {
	static const char hex_digits[] = "0123456789abcdef";
	int32_t v = Math::truncate_to_int32(double(Math::round(p_channel * 255.0f)));
	v = CLAMP(v, 0, 255);
	const char text[3] = { hex_digits[(v >> 4) & 0xF], hex_digits[v & 0xF], 0 };
	return String(text);
}

// The value of the hex digit at p_index (0 to the text's length), or -1; the end of the text
// and any code point that is not 0-9, a-f or A-F give -1.
int hex_digit_value(const String &p_string, int p_index) {
	if (p_index >= p_string.length()) {
		return -1;
	}
	return ::hex_digit_value(p_string[p_index]);
}

// Two hex digits from p_index as 0..255, or -1 when either is not a digit.
int hex_byte_value(const String &p_string, int p_index) {
	const int high = hex_digit_value(p_string, p_index);
	const int low = hex_digit_value(p_string, p_index + 1);
	if (high < 0 || low < 0) {
		return -1;
	}
	return high * 16 + low;
}

// Clamps to [0, 1]: below 0 gives 0, otherwise the smaller of 1 and the value (NaN stays).
float clamp_unit(float p_value) {
	return p_value < 0.0f ? 0.0f : MIN(1.0f, p_value);
}

// Limits an Okhsl component for the getters: NaN or negative gives 0, above 1 gives 1.
float limit_unit(float p_value) {
	if (!(p_value > 0.0f)) {
		return 0.0f;
	}
	return p_value > 1.0f ? 1.0f : p_value;
}

// Compares a normalised name with a table name whose underscores are ignored.
int compare_with_table_name(const char32_t *p_name, int p_length, const char *p_table_name) {
	int i = 0;
	const char *t = p_table_name;
	while (true) {
		while (*t == '_') {
			t++;
		}
		const char32_t tc = char32_t(uint8_t(*t));
		if (i == p_length) {
			return tc == 0 ? 0 : -1;
		}
		if (tc == 0) {
			return 1;
		}
		if (p_name[i] != tc) {
			return p_name[i] < tc ? -1 : 1;
		}
		i++;
		t++;
	}
}

} // namespace

// ---- Packing

uint32_t Color::to_argb32() const {
	return uint32_t(pack_channel(a, 255.0f, 0xFF) << 24 | pack_channel(r, 255.0f, 0xFF) << 16 | pack_channel(g, 255.0f, 0xFF) << 8 | pack_channel(b, 255.0f, 0xFF));
}

uint32_t Color::to_abgr32() const {
	return uint32_t(pack_channel(a, 255.0f, 0xFF) << 24 | pack_channel(b, 255.0f, 0xFF) << 16 | pack_channel(g, 255.0f, 0xFF) << 8 | pack_channel(r, 255.0f, 0xFF));
}

uint32_t Color::to_rgba32() const {
	return uint32_t(pack_channel(r, 255.0f, 0xFF) << 24 | pack_channel(g, 255.0f, 0xFF) << 16 | pack_channel(b, 255.0f, 0xFF) << 8 | pack_channel(a, 255.0f, 0xFF));
}

uint64_t Color::to_argb64() const {
	return pack_channel(a, 65535.0f, 0xFFFF) << 48 | pack_channel(r, 65535.0f, 0xFFFF) << 32 | pack_channel(g, 65535.0f, 0xFFFF) << 16 | pack_channel(b, 65535.0f, 0xFFFF);
}

uint64_t Color::to_abgr64() const {
	return pack_channel(a, 65535.0f, 0xFFFF) << 48 | pack_channel(b, 65535.0f, 0xFFFF) << 32 | pack_channel(g, 65535.0f, 0xFFFF) << 16 | pack_channel(r, 65535.0f, 0xFFFF);
}

uint64_t Color::to_rgba64() const {
	return pack_channel(r, 65535.0f, 0xFFFF) << 48 | pack_channel(g, 65535.0f, 0xFFFF) << 32 | pack_channel(b, 65535.0f, 0xFFFF) << 16 | pack_channel(a, 65535.0f, 0xFFFF);
}

Color Color::hex(uint32_t p_hex) {
	const float a = float(p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	const float b = float(p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	const float g = float(p_hex & 0xFF) / 255.0f;
	p_hex >>= 8;
	const float r = float(p_hex & 0xFF) / 255.0f;
	return Color(r, g, b, a);
}

Color Color::hex64(uint64_t p_hex) {
	const float a = float(p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	const float b = float(p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	const float g = float(p_hex & 0xFFFF) / 65535.0f;
	p_hex >>= 16;
	const float r = float(p_hex & 0xFFFF) / 65535.0f;
	return Color(r, g, b, a);
}

Color Color::from_rgba8(int64_t p_r8, int64_t p_g8, int64_t p_b8, int64_t p_a8) {
	return Color(float(p_r8) / 255.0f, float(p_g8) / 255.0f, float(p_b8) / 255.0f, float(p_a8) / 255.0f);
}

Color Color::from_rgbe9995(uint32_t p_rgbe) {
	const float r = float(p_rgbe & 0x1FF);
	const float g = float((p_rgbe >> 9) & 0x1FF);
	const float b = float((p_rgbe >> 18) & 0x1FF);
	const int exponent = int(p_rgbe >> 27);
	// 2^(exponent - bias 15 - 9 mantissa bits), exact.
	const float scale = std::ldexp(1.0f, exponent - 15 - 9);
	return Color(r * scale, g * scale, b * scale, 1.0f);
}

// ---- Text

String Color::to_html(bool p_alpha) const {
	String text = byte_to_hex(r) + byte_to_hex(g) + byte_to_hex(b);
	if (p_alpha) {
		text += byte_to_hex(a);
	}
	return text;
}

bool Color::html_is_valid(const String &p_color) {
	return p_color.is_valid_html_color();
}

Color Color::html(const String &p_rgba) {
	if (p_rgba.length() == 0) {
		return Color();
	}
	const int start = p_rgba[0] == '#' ? 1 : 0;
	const int len = p_rgba.length() - start;

	bool alpha;
	bool is_shorthand;
	if (len == 8) {
		alpha = true;
		is_shorthand = false;
	} else if (len == 6) {
		alpha = false;
		is_shorthand = false;
	} else if (len == 4) {
		alpha = true;
		is_shorthand = true;
	} else if (len == 3) {
		alpha = false;
		is_shorthand = true;
	} else {
		FAIL_V_MSG(Color(), "Invalid color code: " + p_rgba + ".");
	}

	// A channel whose digits are not all hex digits comes out negative.
	float r, g, b, a = 1.0f;
	if (is_shorthand) {
		r = float(hex_digit_value(p_rgba, start + 0)) / 15.0f;
		g = float(hex_digit_value(p_rgba, start + 1)) / 15.0f;
		b = float(hex_digit_value(p_rgba, start + 2)) / 15.0f;
		if (alpha) {
			a = float(hex_digit_value(p_rgba, start + 3)) / 15.0f;
		}
	} else {
		r = float(hex_byte_value(p_rgba, start + 0)) / 255.0f;
		g = float(hex_byte_value(p_rgba, start + 2)) / 255.0f;
		b = float(hex_byte_value(p_rgba, start + 4)) / 255.0f;
		if (alpha) {
			a = float(hex_byte_value(p_rgba, start + 6)) / 255.0f;
		}
	}
	CHECK_FAIL_V_MSG(r < 0.0f, Color(), "Invalid color code: " + p_rgba + ".");
	CHECK_FAIL_V_MSG(g < 0.0f, Color(), "Invalid color code: " + p_rgba + ".");
	CHECK_FAIL_V_MSG(b < 0.0f, Color(), "Invalid color code: " + p_rgba + ".");
	CHECK_FAIL_V_MSG(a < 0.0f, Color(), "Invalid color code: " + p_rgba + ".");
	return Color(r, g, b, a);
}

Color::operator String() const {
	return "(" + String::num(double(r), 4) + ", " + String::num(double(g), 4) + ", " + String::num(double(b), 4) + ", " + String::num(double(a), 4) + ")";
}

// ---- Named colours

int Color::get_named_color_count() {
	return NAMED_COLOR_COUNT;
}

String Color::get_named_color_name(int p_idx) {
	// One unsigned comparison catches negative indices too.
	if (ZN_UNLIKELY(uint32_t(p_idx) >= uint32_t(NAMED_COLOR_COUNT))) {
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, p_idx, NAMED_COLOR_COUNT, "p_idx", "get_named_color_count()");
		return String();
	}
	return String(named_colors[p_idx].name);
}

Color Color::get_named_color(int p_idx) {
	if (ZN_UNLIKELY(uint32_t(p_idx) >= uint32_t(NAMED_COLOR_COUNT))) {
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, p_idx, NAMED_COLOR_COUNT, "p_idx", "get_named_color_count()");
		return Color();
	}
	return named_colors[p_idx].color;
}

int Color::lookup_named_color(const String &p_name) {
	const String name = p_name.remove_chars(" -_'.").to_upper();
	// The table is constant and sorted by name with the underscores ignored, so a binary search
	// over it serves as the index: nothing to build, and safe from any thread.
	int low = 0;
	int high = NAMED_COLOR_COUNT - 1;
	while (low <= high) {
		const int mid = (low + high) / 2;
		const int cmp = compare_with_table_name(name.get_data(), name.length(), named_colors[mid].name);
		if (cmp == 0) {
			return mid;
		}
		if (cmp < 0) {
			high = mid - 1;
		} else {
			low = mid + 1;
		}
	}
	return -1;
}

Color Color::named(const String &p_name) {
	const int idx = lookup_named_color(p_name);
	if (idx == -1) {
		FAIL_V_MSG(Color(), "Invalid color name: " + p_name + ".");
	}
	return named_colors[idx].color;
}

Color Color::from_string(const String &p_string, const Color &p_default) {
	if (html_is_valid(p_string)) {
		return html(p_string);
	}
	const int idx = lookup_named_color(p_string);
	return idx == -1 ? p_default : named_colors[idx].color;
}

// ---- HSV

float Color::get_h() const {
	const float min = MIN(MIN(r, g), b);
	const float max = MAX(MAX(r, g), b);
	const float delta = max - min;
	if (delta == 0.0f) {
		return 0.0f;
	}

	float h;
	if (r == max) {
		h = (g - b) / delta; // Between yellow and magenta.
	} else if (g == max) {
		h = 2 + (b - r) / delta; // Between cyan and yellow.
	} else {
		h = 4 + (r - g) / delta; // Between magenta and cyan.
	}
	h /= 6.0f;
	if (h < 0.0f) {
		h += 1.0f;
	}
	return h;
}

float Color::get_s() const {
	const float min = MIN(MIN(r, g), b);
	const float max = MAX(MAX(r, g), b);
	return (max != 0.0f) ? ((max - min) / max) : 0.0f;
}

float Color::get_v() const {
	return MAX(MAX(r, g), b);
}

void Color::set_hsv(float p_h, float p_s, float p_v, float p_alpha) {
	a = p_alpha;
	if (p_s == 0.0f) {
		// Achromatic (grey).
		r = g = b = p_v;
		return;
	}

	const float h6 = Math::fmod(p_h * 6.0f, 6.0f);
	// |h6| < 6 for every finite hue; NaN (from a NaN or infinite hue) takes the last case.
	const int i = Math::is_nan(h6) ? -1 : int(Math::floor(h6));
	const float f = h6 - float(i);
	const float p = p_v * (1.0f - p_s);
	const float q = p_v * (1.0f - p_s * f);
	const float t = p_v * (1.0f - p_s * (1.0f - f));

	switch (i) {
		case 0: // Red to yellow.
			r = p_v;
			g = t;
			b = p;
			break;
		case 1: // Yellow to green.
			r = q;
			g = p_v;
			b = p;
			break;
		case 2: // Green to cyan.
			r = p;
			g = p_v;
			b = t;
			break;
		case 3: // Cyan to blue.
			r = p;
			g = q;
			b = p_v;
			break;
		case 4: // Blue to magenta.
			r = t;
			g = p;
			b = p_v;
			break;
		default: // Magenta to red, and the negative sextants of a negative hue.
			r = p_v;
			g = p;
			b = q;
			break;
	}
}

Color Color::from_hsv(float p_h, float p_s, float p_v, float p_alpha) {
	Color c;
	c.set_hsv(p_h, p_s, p_v, p_alpha);
	return c;
}

// ---- Okhsl and Okhsv

float Color::get_ok_hsl_h() const {
	return limit_unit(srgb_to_ok_hsl(r, g, b).h);
}

float Color::get_ok_hsl_s() const {
	return limit_unit(srgb_to_ok_hsl(r, g, b).s);
}

float Color::get_ok_hsl_l() const {
	return limit_unit(srgb_to_ok_hsl(r, g, b).x);
}

void Color::set_ok_hsl(float p_h, float p_s, float p_l, float p_alpha) {
	const OkRgb rgb = ok_hsl_to_srgb(p_h, p_s, p_l);
	r = clamp_unit(rgb.r);
	g = clamp_unit(rgb.g);
	b = clamp_unit(rgb.b);
	a = clamp_unit(p_alpha);
}

Color Color::from_ok_hsl(float p_h, float p_s, float p_l, float p_alpha) {
	Color c;
	c.set_ok_hsl(p_h, p_s, p_l, p_alpha);
	return c;
}

Color Color::from_ok_hsv(float p_h, float p_s, float p_v, float p_alpha) {
	const OkRgb rgb = ok_hsv_to_srgb(p_h, p_s, p_v);
	return Color(clamp_unit(rgb.r), clamp_unit(rgb.g), clamp_unit(rgb.b), clamp_unit(p_alpha));
}

// ---- Other operations

Color Color::clamp(const Color &p_min, const Color &p_max) const {
	return Color(
			CLAMP(r, p_min.r, p_max.r),
			CLAMP(g, p_min.g, p_max.g),
			CLAMP(b, p_min.b, p_max.b),
			CLAMP(a, p_min.a, p_max.a));
}

void Color::invert() {
	r = 1.0f - r;
	g = 1.0f - g;
	b = 1.0f - b;
}

Color Color::inverted() const {
	Color c = *this;
	c.invert();
	return c;
}

Color Color::lerp(const Color &p_to, float p_weight) const {
	return Color(
			Math::lerp(r, p_to.r, p_weight),
			Math::lerp(g, p_to.g, p_weight),
			Math::lerp(b, p_to.b, p_weight),
			Math::lerp(a, p_to.a, p_weight));
}

bool Color::is_equal_approx(const Color &p_color) const {
	return Math::is_equal_approx(r, p_color.r) && Math::is_equal_approx(g, p_color.g) && Math::is_equal_approx(b, p_color.b) && Math::is_equal_approx(a, p_color.a);
}

bool Color::is_same(const Color &p_color) const {
	return Math::is_same(r, p_color.r) && Math::is_same(g, p_color.g) && Math::is_same(b, p_color.b) && Math::is_same(a, p_color.a);
}

uint32_t Color::hash() const {
	uint32_t h = hash_murmur3_one_float(r, HASH_MURMUR3_SEED);
	h = hash_murmur3_one_float(g, h);
	h = hash_murmur3_one_float(b, h);
	h = hash_murmur3_one_float(a, h);
	return hash_fmix32(h);
}

Color Color::lightened(float p_amount) const {
	Color c = *this;
	c.r = c.r + (1.0f - c.r) * p_amount;
	c.g = c.g + (1.0f - c.g) * p_amount;
	c.b = c.b + (1.0f - c.b) * p_amount;
	return c;
}

Color Color::darkened(float p_amount) const {
	Color c = *this;
	c.r = c.r * (1.0f - p_amount);
	c.g = c.g * (1.0f - p_amount);
	c.b = c.b * (1.0f - p_amount);
	return c;
}

Color Color::blend(const Color &p_over) const {
	const float sa = 1.0f - p_over.a;
	const float alpha = a * sa + p_over.a;
	if (alpha == 0.0f) {
		return Color(0, 0, 0, 0);
	}
	return Color((r * a * sa + p_over.r * p_over.a) / alpha,
			(g * a * sa + p_over.g * p_over.a) / alpha,
			(b * a * sa + p_over.b * p_over.a) / alpha,
			alpha);
}

namespace {

float srgb_channel_to_linear(float p_c) {
	if (p_c < 0.04045f) {
		return float(double(p_c) * (1.0 / 12.92));
	}
	return std::pow(float((double(p_c) + 0.055) * (1.0 / 1.055)), 2.4f);
}

float linear_channel_to_srgb(float p_c) {
	if (p_c < 0.0031308f) {
		return float(double(p_c) * 12.92);
	}
	return float(1.055 * double(std::pow(p_c, 1.0f / 2.4f)) - 0.055);
}

} // namespace

Color Color::srgb_to_linear() const {
	return Color(srgb_channel_to_linear(r), srgb_channel_to_linear(g), srgb_channel_to_linear(b), a);
}

Color Color::linear_to_srgb() const {
	return Color(linear_channel_to_srgb(r), linear_channel_to_srgb(g), linear_channel_to_srgb(b), a);
}
