// The text routines the shader compiler writes GLSL with: identifier names, indentation,
// precision and type words, constants (floats written so that they read back to the same value),
// sampler names, reads of global shader parameters and uniform-block alignments.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/vector.h"
#include "servers/rendering/shader_language.h"

#include <cstdint>

namespace shader_compiler_text {

// "m_" + the identifier, every "__" written as "_dus_".
String make_identifier(const String &p_identifier);
String make_indent(int p_level);
String precision_text(ShaderLanguage::DataPrecision p_precision, bool p_force_highp = false);
// Sampler types are textures, read with a separate sampler, unless p_low_end.
String type_text(ShaderLanguage::DataType p_type, bool p_low_end);
String const_text(bool p_is_const);
// The shortest decimal text that reads back to the same float, with ".0" added where the text
// would read as an integer; infinities and NaNs (which have no literal) through their bits.
String float_text(float p_value);
// "" (reported) for a type that has no constant text.
String constant_text(ShaderLanguage::DataType p_type, const Vector<ShaderLanguage::Scalar> &p_values);
// "" (reported) when a default is still needed and the given default is a default too.
String sampler_name(ShaderLanguage::TextureFilter p_filter, ShaderLanguage::TextureRepeat p_repeat, ShaderLanguage::TextureFilter p_default_filter, ShaderLanguage::TextureRepeat p_default_repeat);
// "void" (reported) for a type that cannot be a global parameter.
String global_shader_uniform_read(const String &p_buffer, const String &p_index, ShaderLanguage::DataType p_type);
// Float scalars, vectors, matrices and float samplers: their default precision is written highp.
bool is_float_type(ShaderLanguage::DataType p_type);
uint32_t datatype_alignment(ShaderLanguage::DataType p_type);

} // namespace shader_compiler_text
