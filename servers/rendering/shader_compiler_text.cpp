// The shader compiler's text routines. Constants are written for GLSL readers: floats in their
// shortest round-trip form, non-finite values as uintBitsToFloat of their bits.

#include "servers/rendering/shader_compiler_text.h"

#include "core/errors/error_macros.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shader_compiler_text {

using SL = ShaderLanguage;

// Turns shader types, names and constant values into pieces of GLSL source. The routines keep no
// state between calls, so they can be called in any order and the caller joins the pieces. A
// constant takes two steps: constant_shape gives the constructor name, component count and scalar
// kind, then constant_text writes the components and hands floats to float_text. Input that has no
// GLSL form yields a fallback such as an empty string, "void" or an alignment of 0, which callers
// have to expect.
String make_identifier(const String &p_identifier) {
	// GLSL reserves names containing "__", and one pass can leave some: "a___b" first becomes
	// "a_dus__b", and the second pass makes it "m_a_dus_dus_b". The second pass also covers the
	// join with the prefix, so "_x" becomes "m_dus_x".
	return ("m_" + p_identifier.replace("__", "_dus_")).replace("__", "_dus_");
}

String make_indent(int p_level) {
	String indent;
	for (int i = 0; i < p_level; i++) {
		indent += "\t";
	}
	return indent;
}

// Each word ends in a space so that a type name can follow directly; an unforced default adds
// nothing at all.
String precision_text(SL::DataPrecision p_precision, bool p_force_highp) {
	switch (p_precision) {
		case SL::PRECISION_LOWP:
			return "lowp ";
		case SL::PRECISION_MEDIUMP:
			return "mediump ";
		case SL::PRECISION_HIGHP:
			return "highp ";
		case SL::PRECISION_DEFAULT:
			return p_force_highp ? "highp " : "";
	}
	return "";
}

String type_text(SL::DataType p_type, bool p_low_end) {
	const String name = SL::get_datatype_name(p_type);
	if (!p_low_end && SL::is_sampler_type(p_type)) {
		// Only the inner word changes, so the component prefix survives: "isampler2D" becomes
		// "itexture2D".
		return name.replace("sampler", "texture");
	}
	return name;
}

String const_text(bool p_is_const) {
	return p_is_const ? "const " : "";
}

String float_text(float p_value) {
	if (!std::isfinite(p_value)) {
		uint32_t bits = 0;
		// Copying the bytes keeps the exact bit pattern, so positive infinity gives
		// "uintBitsToFloat(0x7f800000u)".
		std::memcpy(&bits, &p_value, sizeof(bits));
		char text[48];
		std::snprintf(text, sizeof(text), "uintBitsToFloat(0x%08xu)", bits);
		return text;
	}
	// The fewest significant digits that read back to the same float; nine always do.
	char text[48] = {};
	for (int digits = 1; digits <= 9; digits++) {
		std::snprintf(text, sizeof(text), "%.*g", digits, double(p_value));
		// The sign needs its own test because -0.0 == 0.0 holds. 0.25 fails with one digit ("0.2")
		// and stops at two; 100.0 stops at one, as "1e+02".
		if (std::strtof(text, nullptr) == p_value && std::signbit(std::strtof(text, nullptr)) == std::signbit(p_value)) {
			break;
		}
	}
	String result = text;
	// GLSL takes bare digits for an integer, so "3" becomes "3.0"; "1e+02" is a float literal
	// already.
	if (!result.contains(".") && !result.contains("e")) {
		result += ".0";
	}
	return result;
}

namespace {

// Components of each constant type: the scalar kind and the count.
struct ConstantShape {
	const char *prefix; // "" for a scalar
	// Matrices count their single components, not columns: 9 for mat3.
	int count;
	char kind; // 'b', 'i', 'u', 'f'
};

// Returns false for types without a constant form, such as samplers and structs, and then leaves
// r_shape unset, so test the result before reading the shape.
bool constant_shape(SL::DataType p_type, ConstantShape &r_shape) {
	switch (p_type) {
		case SL::TYPE_BOOL:
			r_shape = { "", 1, 'b' };
			return true;
		case SL::TYPE_BVEC2:
			r_shape = { "bvec2", 2, 'b' };
			return true;
		case SL::TYPE_BVEC3:
			r_shape = { "bvec3", 3, 'b' };
			return true;
		case SL::TYPE_BVEC4:
			r_shape = { "bvec4", 4, 'b' };
			return true;
		case SL::TYPE_INT:
			r_shape = { "", 1, 'i' };
			return true;
		case SL::TYPE_IVEC2:
			r_shape = { "ivec2", 2, 'i' };
			return true;
		case SL::TYPE_IVEC3:
			r_shape = { "ivec3", 3, 'i' };
			return true;
		case SL::TYPE_IVEC4:
			r_shape = { "ivec4", 4, 'i' };
			return true;
		case SL::TYPE_UINT:
			r_shape = { "", 1, 'u' };
			return true;
		case SL::TYPE_UVEC2:
			r_shape = { "uvec2", 2, 'u' };
			return true;
		case SL::TYPE_UVEC3:
			r_shape = { "uvec3", 3, 'u' };
			return true;
		case SL::TYPE_UVEC4:
			r_shape = { "uvec4", 4, 'u' };
			return true;
		case SL::TYPE_FLOAT:
			r_shape = { "", 1, 'f' };
			return true;
		case SL::TYPE_VEC2:
			r_shape = { "vec2", 2, 'f' };
			return true;
		case SL::TYPE_VEC3:
			r_shape = { "vec3", 3, 'f' };
			return true;
		case SL::TYPE_VEC4:
			r_shape = { "vec4", 4, 'f' };
			return true;
		case SL::TYPE_MAT2:
			r_shape = { "mat2", 4, 'f' };
			return true;
		case SL::TYPE_MAT3:
			r_shape = { "mat3", 9, 'f' };
			return true;
		case SL::TYPE_MAT4:
			r_shape = { "mat4", 16, 'f' };
			return true;
		default:
			return false;
	}
}

} // namespace

String constant_text(SL::DataType p_type, const Vector<SL::Scalar> &p_values) {
	ConstantShape shape;
	CHECK_FAIL_V(!constant_shape(p_type, shape), String());
	// Checked before the loop indexes p_values; surplus values are simply ignored.
	CHECK_FAIL_V_MSG(p_values.size() < shape.count, String(), "The constant holds fewer components than its type.");
	String text = shape.prefix;
	// A scalar stands bare, while vectors and matrices become constructor calls: a vec2 of 1 and
	// 0.5 gives "vec2(1.0,0.5)".
	if (shape.count > 1) {
		text += "(";
	}
	for (int i = 0; i < shape.count; i++) {
		if (i > 0) {
			text += ",";
		}
		const SL::Scalar &value = p_values[i];
		switch (shape.kind) {
			case 'b':
				text += value.boolean ? "true" : "false";
				break;
			case 'i':
				text += itos(value.sint);
				break;
			case 'u':
				text += itos(value.uint) + "u";
				break;
			default:
				text += float_text(value.real);
				break;
		}
	}
	if (shape.count > 1) {
		text += ")";
	}
	return text;
}

String sampler_name(SL::TextureFilter p_filter, SL::TextureRepeat p_repeat, SL::TextureFilter p_default_filter, SL::TextureRepeat p_default_repeat) {
	// Filter and repeat are resolved separately, so a missing default matters only for the setting
	// that needs it.
	if (p_filter == SL::FILTER_DEFAULT) {
		CHECK_FAIL_V(p_default_filter == SL::FILTER_DEFAULT, String());
		p_filter = p_default_filter;
	}
	if (p_repeat == SL::REPEAT_DEFAULT) {
		CHECK_FAIL_V(p_default_repeat == SL::REPEAT_DEFAULT, String());
		p_repeat = p_default_repeat;
	}
	static const char *const names[SL::FILTER_DEFAULT][2] = {
		{ "SAMPLER_NEAREST_CLAMP", "SAMPLER_NEAREST_REPEAT" },
		{ "SAMPLER_LINEAR_CLAMP", "SAMPLER_LINEAR_REPEAT" },
		{ "SAMPLER_NEAREST_WITH_MIPMAPS_CLAMP", "SAMPLER_NEAREST_WITH_MIPMAPS_REPEAT" },
		{ "SAMPLER_LINEAR_WITH_MIPMAPS_CLAMP", "SAMPLER_LINEAR_WITH_MIPMAPS_REPEAT" },
		{ "SAMPLER_NEAREST_WITH_MIPMAPS_ANISOTROPIC_CLAMP", "SAMPLER_NEAREST_WITH_MIPMAPS_ANISOTROPIC_REPEAT" },
		{ "SAMPLER_LINEAR_WITH_MIPMAPS_ANISOTROPIC_CLAMP", "SAMPLER_LINEAR_WITH_MIPMAPS_ANISOTROPIC_REPEAT" },
	};
	// Rows are indexed by the filter's enum value, and FILTER_DEFAULT is the first value past the
	// table.
	CHECK_INDEX_V(int(p_filter), int(SL::FILTER_DEFAULT), String());
	return names[p_filter][p_repeat == SL::REPEAT_ENABLE ? 1 : 0];
}

String global_shader_uniform_read(const String &p_buffer, const String &p_index, SL::DataType p_type) {
	static const char *const swizzles[] = { ".x", ".xy", ".xyz", ".xyzw" };
	// The bracket stays open so that the matrix branch can add a column offset to the index.
	const String slot = p_buffer + "[" + p_index;
	// These range tests and subtractions need each family's enum values to be consecutive, scalar
	// first, as the difference picks the swizzle.
	if (p_type >= SL::TYPE_BOOL && p_type <= SL::TYPE_BVEC4) {
		const int n = p_type - SL::TYPE_BOOL;
		// The stored bits are tested as unsigned integers, so any set bit means true. TYPE_BVEC3
		// gives n = 2 and "bvec3(floatBitsToUint(buf[i].xyz))".
		return String(n == 0 ? "bool" : "bvec" + itos(n + 1)) + "(floatBitsToUint(" + slot + "]" + swizzles[n] + "))";
	}
	if (p_type >= SL::TYPE_INT && p_type <= SL::TYPE_IVEC4) {
		return "floatBitsToInt(" + slot + "]" + swizzles[p_type - SL::TYPE_INT] + ")";
	}
	if (p_type >= SL::TYPE_UINT && p_type <= SL::TYPE_UVEC4) {
		return "floatBitsToUint(" + slot + "]" + swizzles[p_type - SL::TYPE_UINT] + ")";
	}
	if (p_type >= SL::TYPE_FLOAT && p_type <= SL::TYPE_VEC4) {
		return "(" + slot + "]" + swizzles[p_type - SL::TYPE_FLOAT] + ")";
	}
	if (p_type >= SL::TYPE_MAT2 && p_type <= SL::TYPE_MAT4) {
		const int n = 2 + (p_type - SL::TYPE_MAT2);
		String text = "mat" + itos(n) + "(";
		for (int column = 0; column < n; column++) {
			// Each column is read from its own buffer element, so a mat2 becomes
			// "mat2(buf[i].xy,buf[i+1u].xy)".
			text += (column > 0 ? "," : "") + slot + (column > 0 ? "+" + itos(column) + "u" : String()) + "]" + swizzles[n - 1];
		}
		return text + ")";
	}
	FAIL_V_MSG("void", "No global shader parameter has this type.");
}

// Types whose default precision is written as highp: float scalars, vectors, matrices and the
// float samplers (the external sampler not among them).
bool is_float_type(SL::DataType p_type) {
	switch (p_type) {
		case SL::TYPE_FLOAT:
		case SL::TYPE_VEC2:
		case SL::TYPE_VEC3:
		case SL::TYPE_VEC4:
		case SL::TYPE_MAT2:
		case SL::TYPE_MAT3:
		case SL::TYPE_MAT4:
		case SL::TYPE_SAMPLER2D:
		case SL::TYPE_SAMPLER2DARRAY:
		case SL::TYPE_SAMPLER3D:
		case SL::TYPE_SAMPLERCUBE:
		case SL::TYPE_SAMPLERCUBEARRAY:
			return true;
		default:
			return false;
	}
}

// Alignment in bytes. Void and struct give 0: a struct's alignment depends on its members, which
// the type value alone does not tell.
uint32_t datatype_alignment(SL::DataType p_type) {
	switch (p_type) {
		case SL::TYPE_VOID:
		case SL::TYPE_STRUCT:
			return 0;
		case SL::TYPE_BOOL:
		case SL::TYPE_INT:
		case SL::TYPE_UINT:
		case SL::TYPE_FLOAT:
			return 4;
		case SL::TYPE_BVEC2:
		case SL::TYPE_IVEC2:
		case SL::TYPE_UVEC2:
		case SL::TYPE_VEC2:
			return 8;
		default:
			break;
	}
	// Vectors of three or four components, matrices and samplers reach this point and get 16;
	// values outside the range are reported and give 0.
	CHECK_FAIL_V(int(p_type) < 0 || int(p_type) > int(SL::TYPE_SAMPLEREXT), 0);
	return 16;
}

} // namespace shader_compiler_text
