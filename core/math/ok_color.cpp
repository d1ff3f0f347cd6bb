// Oklab, its sRGB gamut approximation, and the Okhsl and Okhsv colour spaces, in single
// precision with the published constants (the matrices held as floats).

#include "core/math/ok_color.h"

#include <cfloat>
#include <cmath>

namespace {

constexpr float PI_F = 3.14159265358979323846f;

// Rows of the LMS -> linear sRGB matrix.
constexpr float RGB_FROM_LMS[3][3] = {
	{ 4.0767417f, -3.3077116f, 0.23096994f },
	{ -1.268438f, 2.6097574f, -0.34131938f },
	{ -0.0041960864f, -0.7034186f, 1.7076147f },
};

// Derivatives of l', m', s' along the chroma of the hue direction (a, b).
struct LmsDirection {
	float k_l;
	float k_m;
	float k_s;
};

LmsDirection lms_direction(float p_a, float p_b) {
	return {
		0.39633778f * p_a + 0.21580376f * p_b,
		-0.105561346f * p_a - 0.06385417f * p_b,
		-0.08948418f * p_a - 1.2914855f * p_b,
	};
}

// The toe curve that maps Oklab lightness to a lightness closer to CIELab's.
constexpr float TOE_K1 = 0.206f;
constexpr float TOE_K2 = 0.03f;
constexpr float TOE_K3 = (1.0f + TOE_K1) / (1.0f + TOE_K2);

float toe(float p_x) {
	return 0.5f * (TOE_K3 * p_x - TOE_K1 + std::sqrt((TOE_K3 * p_x - TOE_K1) * (TOE_K3 * p_x - TOE_K1) + 4 * TOE_K2 * TOE_K3 * p_x));
}

float toe_inv(float p_x) {
	return (p_x * p_x + TOE_K1 * p_x) / (TOE_K3 * (p_x + TOE_K2));
}

// Saturation and (1 - L)-relative chroma of the cusp: the two slopes of the gamut triangle.
struct SlopePair {
	float S;
	float T;
};

SlopePair cusp_slopes(OkCusp p_cusp) {
	return { p_cusp.C / p_cusp.L, p_cusp.C / (1.0f - p_cusp.L) };
}

// Smooth approximations of the slopes used for the mid-chroma of Okhsl.
SlopePair mid_slopes(float a, float b) {
	const float S = 0.11516993f + 1.0f / (7.4477897f + 4.1590123f * b + a * (-2.1955736f + 1.751984f * b + a * (-2.1370494f - 10.02301f * b + a * (-4.2489457f + 5.387708f * b + 4.69891f * a))));
	const float T = 0.11239642f + 1.0f / (1.6132032f - 0.6812438f * b + a * (0.40370613f + 0.9014812f * b + a * (-0.27087942f + 0.6122399f * b + a * (0.00299215f - 0.45399567f * b - 0.14661872f * a))));
	return { S, T };
}

constexpr float MID = 0.8f;
constexpr float MID_INV = 1.25f;

} // namespace

OkLab oklab_from_linear_srgb(float p_r, float p_g, float p_b) {
	const float l = 0.4122214708f * p_r + 0.5363325363f * p_g + 0.0514459929f * p_b;
	const float m = 0.2119034982f * p_r + 0.6806995451f * p_g + 0.1073969566f * p_b;
	const float s = 0.0883024619f * p_r + 0.2817188376f * p_g + 0.6299787005f * p_b;

	const float l_ = std::cbrt(l);
	const float m_ = std::cbrt(m);
	const float s_ = std::cbrt(s);

	return {
		0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
		1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
		0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_,
	};
}

OkRgb linear_srgb_from_oklab(float p_L, float p_a, float p_b) {
	const float l_ = p_L + 0.39633778f * p_a + 0.21580376f * p_b;
	const float m_ = p_L - 0.105561346f * p_a - 0.06385417f * p_b;
	const float s_ = p_L - 0.08948418f * p_a - 1.2914855f * p_b;

	const float l = l_ * l_ * l_;
	const float m = m_ * m_ * m_;
	const float s = s_ * s_ * s_;

	return {
		RGB_FROM_LMS[0][0] * l + RGB_FROM_LMS[0][1] * m + RGB_FROM_LMS[0][2] * s,
		RGB_FROM_LMS[1][0] * l + RGB_FROM_LMS[1][1] * m + RGB_FROM_LMS[1][2] * s,
		RGB_FROM_LMS[2][0] * l + RGB_FROM_LMS[2][1] * m + RGB_FROM_LMS[2][2] * s,
	};
}

float srgb_encode(float p_linear) {
	return p_linear <= 0.0031308f ? 12.92f * p_linear : 1.055f * std::pow(p_linear, 1.0f / 2.4f) - 0.055f;
}

float srgb_decode(float p_encoded) {
	return p_encoded > 0.04045f ? std::pow((p_encoded + 0.055f) / 1.055f, 2.4f) : p_encoded / 12.92f;
}

float ok_max_saturation(float p_a, float p_b) {
	// The channel that leaves the gamut first picks the fit.
	float k0, k1, k2, k3, k4;
	const float *w;
	if (-1.8817033f * p_a - 0.8093649f * p_b > 1) {
		k0 = 1.1908628f;
		k1 = 1.7657673f;
		k2 = 0.5966264f;
		k3 = 0.755152f;
		k4 = 0.5677124f;
		w = RGB_FROM_LMS[0];
	} else if (1.8144411f * p_a - 1.1944528f * p_b > 1) {
		k0 = 0.73956513f;
		k1 = -0.45954403f;
		k2 = 0.08285427f;
		k3 = 0.1254107f;
		k4 = 0.14503203f;
		w = RGB_FROM_LMS[1];
	} else {
		k0 = 1.3573365f;
		k1 = -0.00915799f;
		k2 = -1.1513021f;
		k3 = -0.50559604f;
		k4 = 0.00692167f;
		w = RGB_FROM_LMS[2];
	}

	float S = k0 + k1 * p_a + k2 * p_b + k3 * p_a * p_a + k4 * p_a * p_b;

	// One Halley step on that channel reaching exactly 1.
	const LmsDirection k = lms_direction(p_a, p_b);
	const float l_ = 1.0f + S * k.k_l;
	const float m_ = 1.0f + S * k.k_m;
	const float s_ = 1.0f + S * k.k_s;

	const float l = l_ * l_ * l_;
	const float m = m_ * m_ * m_;
	const float s = s_ * s_ * s_;

	const float l_dS = 3.0f * k.k_l * l_ * l_;
	const float m_dS = 3.0f * k.k_m * m_ * m_;
	const float s_dS = 3.0f * k.k_s * s_ * s_;

	const float l_dS2 = 6.0f * k.k_l * k.k_l * l_;
	const float m_dS2 = 6.0f * k.k_m * k.k_m * m_;
	const float s_dS2 = 6.0f * k.k_s * k.k_s * s_;

	const float f = w[0] * l + w[1] * m + w[2] * s;
	const float f1 = w[0] * l_dS + w[1] * m_dS + w[2] * s_dS;
	const float f2 = w[0] * l_dS2 + w[1] * m_dS2 + w[2] * s_dS2;

	S = S - f * f1 / (f1 * f1 - 0.5f * f * f2);
	return S;
}

OkCusp ok_find_cusp(float p_a, float p_b) {
	const float S_cusp = ok_max_saturation(p_a, p_b);
	// Scale the most saturated colour at L = 1 back into the gamut.
	const OkRgb rgb_at_max = linear_srgb_from_oklab(1, S_cusp * p_a, S_cusp * p_b);
	const float L_cusp = std::cbrt(1.0f / std::fmax(std::fmax(rgb_at_max.r, rgb_at_max.g), rgb_at_max.b));
	return { L_cusp, L_cusp * S_cusp };
}

float ok_gamut_intersection(float p_a, float p_b, float p_L1, float p_C1, float p_L0, OkCusp p_cusp) {
	float t;
	if (((p_L1 - p_L0) * p_cusp.C - (p_cusp.L - p_L0) * p_C1) <= 0.0f) {
		// Lower half: the gamut edge is the straight line from black to the cusp.
		t = p_cusp.C * p_L0 / (p_C1 * p_cusp.L + p_cusp.C * (p_L0 - p_L1));
		return t;
	}

	// Upper half: start from the triangle approximation, then one Halley step per channel.
	t = p_cusp.C * (p_L0 - 1.0f) / (p_C1 * (p_cusp.L - 1.0f) + p_cusp.C * (p_L0 - p_L1));

	const float dL = p_L1 - p_L0;
	const float dC = p_C1;
	const LmsDirection k = lms_direction(p_a, p_b);

	const float l_dt = dL + dC * k.k_l;
	const float m_dt = dL + dC * k.k_m;
	const float s_dt = dL + dC * k.k_s;

	const float L = p_L0 * (1.0f - t) + t * p_L1;
	const float C = t * p_C1;

	const float l_ = L + C * k.k_l;
	const float m_ = L + C * k.k_m;
	const float s_ = L + C * k.k_s;

	const float l = l_ * l_ * l_;
	const float m = m_ * m_ * m_;
	const float s = s_ * s_ * s_;

	const float ldt = 3 * l_dt * l_ * l_;
	const float mdt = 3 * m_dt * m_ * m_;
	const float sdt = 3 * s_dt * s_ * s_;

	const float ldt2 = 6 * l_dt * l_dt * l_;
	const float mdt2 = 6 * m_dt * m_dt * m_;
	const float sdt2 = 6 * s_dt * s_dt * s_;

	float smallest_step = FLT_MAX;
	for (int channel = 0; channel < 3; channel++) {
		const float *row = RGB_FROM_LMS[channel];
		const float value = row[0] * l + row[1] * m + row[2] * s - 1;
		const float first = row[0] * ldt + row[1] * mdt + row[2] * sdt;
		const float second = row[0] * ldt2 + row[1] * mdt2 + row[2] * sdt2;
		const float u = first / (first * first - 0.5f * value * second);
		const float step = u >= 0.0f ? -value * u : FLT_MAX;
		smallest_step = std::fmin(smallest_step, step);
	}
	return t + smallest_step;
}

OkChromaBounds ok_chroma_bounds(float p_L, float p_a, float p_b) {
	const OkCusp cusp = ok_find_cusp(p_a, p_b);
	const float C_max = ok_gamut_intersection(p_a, p_b, p_L, 1, p_L, cusp);
	const SlopePair st_max = cusp_slopes(cusp);

	// Scale factor compensating for the curved part of the gamut.
	const float k = C_max / std::fmin(p_L * st_max.S, (1 - p_L) * st_max.T);

	float C_mid;
	{
		const SlopePair st_mid = mid_slopes(p_a, p_b);
		// A soft minimum of the two slopes' chromas.
		const float C_a = p_L * st_mid.S;
		const float C_b = (1.0f - p_L) * st_mid.T;
		C_mid = 0.9f * k * std::sqrt(std::sqrt(1.0f / (1.0f / (C_a * C_a * C_a * C_a) + 1.0f / (C_b * C_b * C_b * C_b))));
	}

	float C_0;
	{
		// Fixed slopes for a roughly constant saturation near the greys.
		const float C_a = p_L * 0.4f;
		const float C_b = (1.0f - p_L) * 0.8f;
		C_0 = std::sqrt(1.0f / (1.0f / (C_a * C_a) + 1.0f / (C_b * C_b)));
	}

	return { C_0, C_mid, C_max };
}

OkHsx srgb_to_ok_hsl(float p_r, float p_g, float p_b) {
	if (p_r == 0.0f && p_g == 0.0f && p_b == 0.0f) {
		return { 0.0f, 0.0f, 0.0f };
	}
	const OkLab lab = oklab_from_linear_srgb(srgb_decode(p_r), srgb_decode(p_g), srgb_decode(p_b));

	const float C = std::sqrt(lab.a * lab.a + lab.b * lab.b);
	if (!(C > 0.0f) || !(lab.L < 1.0f)) {
		// Exact greys have no hue direction, and at white (or beyond) the chroma bounds collapse
		// to zero: the formulas below would give NaN where the saturation is plainly 0.
		return { 0.0f, 0.0f, toe(lab.L) };
	}
	const float a_ = lab.a / C;
	const float b_ = lab.b / C;

	const float L = lab.L;
	const float h = 0.5f + 0.5f * std::atan2(-lab.b, -lab.a) / PI_F;

	const OkChromaBounds cs = ok_chroma_bounds(L, a_, b_);

	float s;
	if (C < cs.C_mid) {
		const float k_1 = MID * cs.C_0;
		const float k_2 = (1.0f - k_1 / cs.C_mid);
		const float t = C / (k_1 + k_2 * C);
		s = t * MID;
	} else {
		const float k_0 = cs.C_mid;
		const float k_1 = (1.0f - MID) * cs.C_mid * cs.C_mid * MID_INV * MID_INV / cs.C_0;
		const float k_2 = (1.0f - (k_1) / (cs.C_max - cs.C_mid));
		const float t = (C - k_0) / (k_1 + k_2 * (C - k_0));
		s = MID + (1.0f - MID) * t;
	}

	return { h, s, toe(L) };
}

OkRgb ok_hsl_to_srgb(float p_h, float p_s, float p_l) {
	if (p_l == 1.0f) {
		return { 1.0f, 1.0f, 1.0f };
	} else if (p_l == 0.0f) {
		return { 0.0f, 0.0f, 0.0f };
	}

	const float a_ = std::cos(2.0f * PI_F * p_h);
	const float b_ = std::sin(2.0f * PI_F * p_h);
	const float L = toe_inv(p_l);

	const OkChromaBounds cs = ok_chroma_bounds(L, a_, b_);

	float C;
	if (p_s < MID) {
		const float t = MID_INV * p_s;
		const float k_1 = MID * cs.C_0;
		const float k_2 = (1.0f - k_1 / cs.C_mid);
		C = t * k_1 / (1.0f - k_2 * t);
	} else {
		const float t = (p_s - MID) / (1.0f - MID);
		const float k_0 = cs.C_mid;
		const float k_1 = (1.0f - MID) * cs.C_mid * cs.C_mid * MID_INV * MID_INV / cs.C_0;
		const float k_2 = (1.0f - (k_1) / (cs.C_max - cs.C_mid));
		C = k_0 + t * k_1 / (1.0f - k_2 * t);
	}

	const OkRgb rgb = linear_srgb_from_oklab(L, C * a_, C * b_);
	return { srgb_encode(rgb.r), srgb_encode(rgb.g), srgb_encode(rgb.b) };
}

OkRgb ok_hsv_to_srgb(float p_h, float p_s, float p_v) {
	const float a_ = std::cos(2.0f * PI_F * p_h);
	const float b_ = std::sin(2.0f * PI_F * p_h);

	const OkCusp cusp = ok_find_cusp(a_, b_);
	const SlopePair st_max = cusp_slopes(cusp);
	const float S_max = st_max.S;
	const float T_max = st_max.T;
	const float S_0 = 0.5f;
	const float k = 1 - S_0 / S_max;

	// Lightness and chroma on the value = 1 edge of the gamut triangle.
	const float L_v = 1 - p_s * S_0 / (S_0 + T_max - T_max * k * p_s);
	const float C_v = p_s * T_max * S_0 / (S_0 + T_max - T_max * k * p_s);

	float L = p_v * L_v;
	float C = p_v * C_v;
	if (L == 0.0f) {
		// Value 0 is black; the toe compensation below would divide zero by zero.
		return { 0.0f, 0.0f, 0.0f };
	}

	// Compensate for the toe and the curved top of the gamut.
	const float L_vt = toe_inv(L_v);
	const float C_vt = C_v * L_vt / L_v;

	const float L_new = toe_inv(L);
	C = C * L_new / L;
	L = L_new;

	const OkRgb rgb_scale = linear_srgb_from_oklab(L_vt, a_ * C_vt, b_ * C_vt);
	const float scale_L = std::cbrt(1.0f / std::fmax(std::fmax(rgb_scale.r, rgb_scale.g), std::fmax(rgb_scale.b, 0.0f)));

	L = L * scale_L;
	C = C * scale_L;

	const OkRgb rgb = linear_srgb_from_oklab(L, C * a_, C * b_);
	return { srgb_encode(rgb.r), srgb_encode(rgb.g), srgb_encode(rgb.b) };
}
