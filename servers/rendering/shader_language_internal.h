// Helpers shared by the shading language's source files: the translated text of a message and
// the precision-qualifier test. One definition here keeps the files free to be compiled together.
#pragma once

#include "core/string/translation_server.h"
#include "servers/rendering/shader_language.h"

namespace shader_language_internal {

inline String tr_text(const char *p_text) {
	return TranslationServer::translate_text(String(p_text));
}

// The precision a precision token names.
inline ShaderLanguage::DataPrecision precision_of(ShaderLanguage::TokenKind p_kind) {
	return ShaderLanguage::DataPrecision(p_kind - ShaderLanguage::TK_PRECISION_LOW);
}

inline bool is_precision_token(ShaderLanguage::TokenKind p_kind) {
	return p_kind == ShaderLanguage::TK_PRECISION_LOW || p_kind == ShaderLanguage::TK_PRECISION_MID || p_kind == ShaderLanguage::TK_PRECISION_HIGH;
}

} // namespace shader_language_internal
