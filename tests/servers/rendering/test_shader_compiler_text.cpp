// Tests of the shader compiler's text routines: identifier names, precision and type words,
// constants, sampler names, global parameter reads and alignments. Float constants read back to
// the same float (checked with the C library's reader) and non-finite ones are written through
// their bits; glslangValidator accepts them in the device dialect (4.50) and the low-end ones
// (3.30, ESSL 3.00).
#include "servers/rendering/shader_compiler_text.h"

#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>

namespace shader_compiler_text_test {

using namespace shader_compiler_text;
using SL = ShaderLanguage;

// Copies the UTF-8 bytes into a string that gtest can compare and print.
std::string text_of(const String &p_text) {
	return p_text.utf8().get_data();
}

// p_kind picks the member of each scalar to set: 'f', 'i' and 'u' for the numbers, anything else
// for a bool. A double holds every 32-bit integer exactly, but negative values need 'i', since
// converting them to unsigned is undefined.
Vector<SL::Scalar> scalars(std::initializer_list<double> p_values, char p_kind) {
	Vector<SL::Scalar> values;
	for (double v : p_values) {
		SL::Scalar s;
		if (p_kind == 'f') {
			s.real = float(v);
		} else if (p_kind == 'i') {
			s.sint = int32_t(v);
		} else if (p_kind == 'u') {
			s.uint = uint32_t(v);
		} else {
			s.boolean = v != 0.0;
		}
		values.push_back(s);
	}
	return values;
}

TEST(ShaderCompilerText, IdentifiersIndentsPrecisionsAndTypes) {
	// GLSL reserves names with two underscores in a row. The results are what you get by putting
	// "m_" in front and replacing "__" with "_dus_" until none is left: "x___y" becomes "m_x___y",
	// then "m_x_dus__y", then "m_x_dus_dus_y". A name that already starts with "m_" still gets the
	// prefix.
	const char *names[][2] = { { "albedo", "m_albedo" }, { "a__b", "m_a_dus_b" }, { "_x", "m_dus_x" }, { "x___y", "m_x_dus_dus_y" }, { "m_x", "m_m_x" }, { "__", "m_dus_dus_" } };
	for (const auto &n : names) {
		EXPECT_EQ(text_of(make_identifier(n[0])), n[1]) << n[0];
	}
	EXPECT_EQ(text_of(make_indent(3)), "\t\t\t");
	EXPECT_EQ(text_of(make_indent(-1)), "");
	// The second argument asks for highp where the shader gave no precision; without it the
	// default writes nothing.
	EXPECT_EQ(text_of(precision_text(SL::PRECISION_DEFAULT, true)), "highp ");
	EXPECT_EQ(text_of(precision_text(SL::PRECISION_DEFAULT)), "");
	EXPECT_EQ(text_of(precision_text(SL::PRECISION_MEDIUMP)), "mediump ");
	// With false a sampler type is written as a separate texture, with true as a combined sampler.
	// The integer prefix is kept, and types that are not samplers keep their own name.
	EXPECT_EQ(text_of(type_text(SL::TYPE_SAMPLER2D, false)), "texture2D");
	EXPECT_EQ(text_of(type_text(SL::TYPE_SAMPLER2D, true)), "sampler2D");
	EXPECT_EQ(text_of(type_text(SL::TYPE_ISAMPLER2DARRAY, false)), "itexture2DArray");
	EXPECT_EQ(text_of(type_text(SL::TYPE_SAMPLERCUBE, false)), "textureCube");
	EXPECT_EQ(text_of(type_text(SL::TYPE_VEC3, false)), "vec3");
	EXPECT_EQ(text_of(const_text(true)), "const ");
}

TEST(ShaderCompilerText, ConstantsAndReads) {
	EXPECT_EQ(text_of(constant_text(SL::TYPE_IVEC3, scalars({ 1, -2, 3 }, 'i'))), "ivec3(1,-2,3)");
	EXPECT_EQ(text_of(constant_text(SL::TYPE_UVEC2, scalars({ 4, 5 }, 'u'))), "uvec2(4u,5u)");
	EXPECT_EQ(text_of(constant_text(SL::TYPE_VEC2, scalars({ 1, 0.5 }, 'f'))), "vec2(1.0,0.5)");
	EXPECT_EQ(text_of(constant_text(SL::TYPE_BVEC2, scalars({ 1, 0 }, 'b'))), "bvec2(true,false)");
	EXPECT_EQ(text_of(constant_text(SL::TYPE_UINT, scalars({ 7 }, 'u'))), "7u");
	EXPECT_EQ(text_of(constant_text(SL::TYPE_INT, scalars({ -7 }, 'i'))), "-7");
	EXPECT_EQ(text_of(constant_text(SL::TYPE_FLOAT, scalars({ 2 }, 'f'))), "2.0");
	EXPECT_EQ(text_of(constant_text(SL::TYPE_MAT2, scalars({ 1, 0, 0, 1 }, 'f'))), "mat2(1.0,0.0,0.0,1.0)");
	{
		// A sampler has no constant form, and a vec3 cannot be built from a single value. Both
		// give an empty text and report one error each, which makes the two counted below.
		ErrorCapture errors;
		EXPECT_EQ(text_of(constant_text(SL::TYPE_SAMPLER2D, scalars({ 0 }, 'i'))), "");
		EXPECT_EQ(text_of(constant_text(SL::TYPE_VEC3, scalars({ 1 }, 'f'))), "");
		EXPECT_EQ(errors.errors.size(), 2u);
	}

	// The first two arguments are the texture's own filter and repeat, the last two the fallback
	// for whatever it leaves at default. In the third case both are set, so the fallback is not
	// needed.
	EXPECT_EQ(text_of(sampler_name(SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT, SL::FILTER_LINEAR_MIPMAP, SL::REPEAT_ENABLE)), "SAMPLER_LINEAR_WITH_MIPMAPS_REPEAT");
	EXPECT_EQ(text_of(sampler_name(SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT, SL::FILTER_LINEAR_MIPMAP, SL::REPEAT_DISABLE)), "SAMPLER_LINEAR_WITH_MIPMAPS_CLAMP");
	EXPECT_EQ(text_of(sampler_name(SL::FILTER_NEAREST, SL::REPEAT_ENABLE, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT)), "SAMPLER_NEAREST_REPEAT");
	{
		ErrorCapture errors;
		// With no filter on either side there is nothing to build a name from, even though repeat
		// is known.
		EXPECT_EQ(text_of(sampler_name(SL::FILTER_DEFAULT, SL::REPEAT_ENABLE, SL::FILTER_DEFAULT, SL::REPEAT_ENABLE)), "");
		EXPECT_EQ(errors.errors.size(), 1u);
	}

	// Global parameters lie in an array of vec4, and the index is pasted in as text, so it may be
	// a number or an expression. A mat3 reads three entries in a row, one column from each: here
	// 5, 5 + 1 and 5 + 2.
	EXPECT_EQ(text_of(global_shader_uniform_read("g", "5", SL::TYPE_MAT3)), "mat3(g[5].xyz,g[5+1u].xyz,g[5+2u].xyz)");
	// Integers are stored as the bits of floats, so they are read back with a bit cast, not a
	// conversion. A bool goes through uint first, so any nonzero bits count as true.
	EXPECT_EQ(text_of(global_shader_uniform_read("g", "i", SL::TYPE_BOOL)), "bool(floatBitsToUint(g[i].x))");
	EXPECT_EQ(text_of(global_shader_uniform_read("g", "i", SL::TYPE_BVEC3)), "bvec3(floatBitsToUint(g[i].xyz))");
	EXPECT_EQ(text_of(global_shader_uniform_read("g", "i", SL::TYPE_IVEC2)), "floatBitsToInt(g[i].xy)");
	EXPECT_EQ(text_of(global_shader_uniform_read("g", "i", SL::TYPE_UINT)), "floatBitsToUint(g[i].x)");
	EXPECT_EQ(text_of(global_shader_uniform_read("g", "i", SL::TYPE_VEC4)), "(g[i].xyzw)");
	EXPECT_EQ(text_of(global_shader_uniform_read("g", "i", SL::TYPE_MAT2)), "mat2(g[i].xy,g[i+1u].xy)");

	// A vec3 aligns like a vec4, and a matrix like its columns. A struct has no alignment of its
	// own here and gives 0, so a caller must not divide by the result unchecked.
	EXPECT_EQ(datatype_alignment(SL::TYPE_VEC3), 16u);
	EXPECT_EQ(datatype_alignment(SL::TYPE_VEC2), 8u);
	EXPECT_EQ(datatype_alignment(SL::TYPE_UINT), 4u);
	EXPECT_EQ(datatype_alignment(SL::TYPE_MAT4), 16u);
	EXPECT_EQ(datatype_alignment(SL::TYPE_STRUCT), 0u);
}

// Every float written reads back to the same bits: tiny magnitudes are no longer written as 0.0,
// and infinities and NaNs are no longer written as words a GLSL reader refuses.
TEST(ShaderCompilerText, FloatsReadBackExactly) {
	// Includes the edges of the range: negative zero keeps its sign, 1e-45 is the smallest
	// subnormal and 3.4028235e38 the largest finite float. 1234.5678 comes out as 1234.5677,
	// because that is already enough to name the nearest float.
	const struct {
		float value;
		const char *text;
	} cases[] = {
		{ 1.0f, "1.0" },
		{ 0.5f, "0.5" },
		{ -0.25f, "-0.25" },
		{ 0.1f, "0.1" },
		{ 2.0f, "2.0" },
		{ -0.0f, "-0.0" },
		{ 1e-20f, "1e-20" },
		{ 1e-45f, "1e-45" },
		{ 3.4028235e38f, "3.4028235e+38" },
		{ 1234.5678f, "1234.5677" },
		{ std::numeric_limits<float>::infinity(), "uintBitsToFloat(0x7f800000u)" },
		{ -std::numeric_limits<float>::infinity(), "uintBitsToFloat(0xff800000u)" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(text_of(float_text(c.value)), c.text);
	}
	// Only the leading digits are compared, since the low bits of a NaN may differ between
	// platforms.
	EXPECT_EQ(text_of(float_text(std::numeric_limits<float>::quiet_NaN())).rfind("uintBitsToFloat(0x7fc", 0), 0u);

	std::mt19937 rng(7);
	for (int i = 0; i < 20000; i++) {
		// Random bits rather than random values spread the samples over all exponents, subnormals
		// and both signs included. About 1 in 128 would be too many to expect among the skipped
		// ones: infinities and NaNs share a single exponent out of 256.
		uint32_t bits = rng();
		float value;
		std::memcpy(&value, &bits, sizeof(value));
		if (!std::isfinite(value)) {
			continue;
		}
		const std::string text = text_of(float_text(value));
		const float back = std::strtof(text.c_str(), nullptr);
		uint32_t back_bits;
		std::memcpy(&back_bits, &back, sizeof(back));
		// Bits are compared instead of values, because 0.0 == -0.0 would hide a lost sign.
		ASSERT_EQ(back_bits, bits) << text;
		// Without a point or an exponent, GLSL would read the number as an integer literal.
		ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;
	}
}

// The stage comes from the extension of p_file, and the dialect from its version line together
// with p_arguments.
bool glslang_accepts(const std::string &p_file, const std::string &p_arguments) {
	const std::string command = "glslangValidator " + p_arguments + " " + p_file + " > /dev/null 2>&1";
	return std::system(command.c_str()) == 0;
}

TEST(ShaderCompilerText, ConstantsCompileInEveryDialect) {
	if (std::system("command -v glslangValidator > /dev/null 2>&1") != 0) {
		GTEST_SKIP() << "glslangValidator is not installed";
	}
	std::string body;
	int n = 0;
	// Declares a constant and adds its first component to sum, so that each one is also used.
	// "mat3" is read with [0][0], "bvec2" with [0] and "uint" directly; float() then turns ints
	// and bools into something that can be summed. The counter keeps the names unique within the
	// one main().
	auto add = [&](const char *p_type, const String &p_text) {
		body += std::string("\tconst ") + p_type + " c" + std::to_string(n) + " = " + text_of(p_text) + ";\n";
		const std::string type = p_type;
		const std::string first = type.find("mat") != std::string::npos ? "[0][0]" : (type.find("vec") != std::string::npos ? "[0]" : "");
		body += "\tsum += float(c" + std::to_string(n) + first + ");\n";
		n++;
	};
	// Floats go straight into the sum as expressions, including the infinities and the NaN; only
	// whether the text compiles matters, not the value it gives.
	for (float v : { 1.0f, 0.1f, -0.0f, 1e-20f, 1e-45f, 3.4028235e38f, 1234.5678f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() }) {
		body += "\tsum += " + text_of(float_text(v)) + ";\n";
	}
	add("ivec3", constant_text(SL::TYPE_IVEC3, scalars({ 1, -2, 3 }, 'i')));
	add("uvec2", constant_text(SL::TYPE_UVEC2, scalars({ 4, 5 }, 'u')));
	add("vec2", constant_text(SL::TYPE_VEC2, scalars({ 1, 1e-30 }, 'f')));
	add("bvec2", constant_text(SL::TYPE_BVEC2, scalars({ 1, 0 }, 'b')));
	add("mat3", constant_text(SL::TYPE_MAT3, scalars({ 1, 0, 0, 0, 1, 0, 0, 0, 1 }, 'f')));
	add("uint", constant_text(SL::TYPE_UINT, scalars({ 7 }, 'u')));
	TempFolder folder;
	// Only the first dialect is compiled to SPIR-V, which needs an explicit location on the
	// output. ESSL has no default float precision in fragment shaders, so its header has to set
	// one.
	const struct {
		const char *header;
		const char *arguments;
	} dialects[] = {
		{ "#version 450\nlayout(location = 0) out vec4 frag_color;\n", "-V -o /dev/null" },
		{ "#version 330\nout vec4 frag_color;\n", "" },
		{ "#version 300 es\nprecision highp float;\nout vec4 frag_color;\n", "" },
	};
	for (const auto &dialect : dialects) {
		// Each dialect overwrites the same file with an identical body, so a difference in the
		// outcome comes from the header and arguments alone.
		const std::string file = folder.join("constants.frag");
		{
			std::ofstream out(file);
			out << dialect.header << "void main() {\n\tfloat sum = 0.0;\n"
				<< body << "\tfrag_color = vec4(sum);\n}\n";
		}
		EXPECT_TRUE(glslang_accepts(file, dialect.arguments)) << dialect.header << body;
	}
}

} // namespace shader_compiler_text_test
