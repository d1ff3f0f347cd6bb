// The engine's own reader of decimal floating-point text, independent of the C library's locale.
// It uses at most 18 mantissa digits and scales by a product of table powers of ten, so its
// result is what those double operations give, not always the double nearest to the text.
#pragma once

// Reads a number such as "  -12.5e-3" from p_string. Only space, tab and line feed are skipped in
// front; a sign, digits with at most one full stop, then an optional exponent (E or e, a sign,
// digits). Text without a digit reads as 0 (-0 after a minus sign) and ends at p_string itself.
// When r_end is given it receives the position just after the characters that were read.
// Instantiated for char, char16_t, char32_t and wchar_t; only ASCII digits count.
template <typename C>
double built_in_strtod(const C *p_string, const C **r_end = nullptr);
