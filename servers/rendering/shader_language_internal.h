// Helpers shared by the shading language's source files: the translated text of a message and
// the precision-qualifier test and the precision it names. One definition here keeps the files free to be compiled together.
#pragma once

#include "core/string/translation_server.h"
#include "servers/rendering/shader_language.h"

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

} // namespace shader_language_internal
