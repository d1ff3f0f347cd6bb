// The Oklab colour space and its sRGB gamut approximation (maximal saturation, cusp, gamut
// intersection, chroma bounds), and the Okhsl and Okhsv colour spaces built on it, as published
// by their author; used by the colour picker and the Okhsl/Okhsv constructors of Color.
// Everything is single precision.
#pragma once

struct OkLab {
	float L = 0;
	float a = 0;
	float b = 0;
};

struct OkRgb {
	float r = 0;
	float g = 0;
	float b = 0;
};

// Lightness and chroma of the most saturated colour of a hue.
struct OkCusp {
	float L = 0;
	float C = 0;
};

// The chroma limits of the Okhsl mapping for one lightness and hue.
struct OkChromaBounds {
	float C_0 = 0;
	float C_mid = 0;
	float C_max = 0;
};

// Okhsl (h, s, l) or Okhsv (h, s, v): hue in [0, 1), the rest nominally in [0, 1].
struct OkHsx {
	float h = 0;
	float s = 0;
	float x = 0;
};

// Linear sRGB <-> Oklab with the published matrices.
OkLab oklab_from_linear_srgb(float p_r, float p_g, float p_b);
OkRgb linear_srgb_from_oklab(float p_L, float p_a, float p_b);

// The sRGB transfer function and its inverse.
float srgb_encode(float p_linear);
float srgb_decode(float p_encoded);

// The largest saturation C / L that stays inside the sRGB gamut for the hue direction (a, b)
// (a, b normalised): a polynomial fit refined by one Halley step.
float ok_max_saturation(float p_a, float p_b);
OkCusp ok_find_cusp(float p_a, float p_b);
// Where the line from (L0, 0) towards (L1, C1) leaves the gamut of the hue (a, b), as the
// parameter t along it.
float ok_gamut_intersection(float p_a, float p_b, float p_L1, float p_C1, float p_L0, OkCusp p_cusp);
OkChromaBounds ok_chroma_bounds(float p_L, float p_a, float p_b);

// Okhsl and Okhsv conversions from and to (non-linear) sRGB. Black, exact greys and white give
// hue and saturation 0; lightness or value 0 gives black, Okhsl lightness 1 white.
OkHsx srgb_to_ok_hsl(float p_r, float p_g, float p_b);
OkRgb ok_hsl_to_srgb(float p_h, float p_s, float p_l);
OkRgb ok_hsv_to_srgb(float p_h, float p_s, float p_v);
