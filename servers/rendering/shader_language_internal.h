// Helpers shared by the shading language's source files: the translated text of a message and
// the precision-qualifier test and the precision it names. One definition here keeps the files free to be compiled together.
#pragma once

#include "core/string/translation_server.h"
#include "servers/rendering/shader_language.h"

#include <cmath>
#include <cstdint>

namespace shader_language_internal {

inline String tr_text(const char *p_text) {
	return TranslationServer::translate_text(String(p_text));
}

inline bool is_precision_token(ShaderLanguage::TokenKind p_kind) {
	return p_kind == ShaderLanguage::TK_PRECISION_LOW || p_kind == ShaderLanguage::TK_PRECISION_MID || p_kind == ShaderLanguage::TK_PRECISION_HIGH;
}

// The precision a precision keyword names (lowp, mediump, highp in token order).
inline ShaderLanguage::DataPrecision precision_of(ShaderLanguage::TokenKind p_kind) {
	return ShaderLanguage::DataPrecision(p_kind - ShaderLanguage::TK_PRECISION_LOW);
}

// The low 32 bits of an integer literal's value (the value truncated toward zero, modulo 2^32).
// Literals may have any number of digits, so the value can lie far outside the 64-bit range,
// where a plain conversion is undefined; the reduction here is exact at every magnitude.
inline uint32_t literal_low_32_bits(double p_value) {
	if (!std::isfinite(p_value)) {
		return 0;
	}
	double low = std::fmod(std::trunc(p_value), 4294967296.0);
	if (low < 0) {
		low += 4294967296.0;
	}
	return uint32_t(low);
}

// An integer literal's value for messages, clamped to the 64-bit range.
inline int64_t literal_as_int64(double p_value) {
	if (!(p_value > -9223372036854775808.0)) {
		return p_value != p_value ? 0 : INT64_MIN;
	}
	return p_value >= 9223372036854775808.0 ? INT64_MAX : int64_t(p_value);
}

} // namespace shader_language_internal
