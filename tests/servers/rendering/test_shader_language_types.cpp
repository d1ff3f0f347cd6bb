// Tests of the shading-language type services: type names, sizes and component counts, the
// implicit constant conversion, the values of uniform defaults and the property descriptions
// under which materials expose uniforms.
#include "servers/rendering/shader_language.h"

#include "core/object/property_info.h"
#include "core/variant/variant.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace shader_language_types_test {

using SL = ShaderLanguage;
using Hint = SL::ShaderNode::Uniform::Hint;

// A constant value from plain values, each written through the Scalar view its type uses.
template <class T>
Vector<SL::Scalar> scalars(std::initializer_list<T> p_values, T SL::Scalar::*p_view) {
	Vector<SL::Scalar> out;
	for (T v : p_values) {
		SL::Scalar s;
		// The member pointer decides which member of the Scalar is written, so this one loop
		// serves the three helpers below it.
		s.*p_view = v;
		out.push_back(s);
	}
	return out;
}

// Whole numbers such as { 1, 2, 3 } are accepted in the braces because they are constants that a
// float holds exactly.
Vector<SL::Scalar> reals(std::initializer_list<float> p_values) {
	return scalars(p_values, &SL::Scalar::real);
}

// Also builds signed constants. A negative value must be passed as its 32-bit pattern,
// uint32_t(-3) for -3, since the braces reject a bare negative literal as a narrowing conversion.
Vector<SL::Scalar> words(std::initializer_list<uint32_t> p_values) {
	return scalars(p_values, &SL::Scalar::uint);
}

Vector<SL::Scalar> bools(std::initializer_list<bool> p_values) {
	return scalars(p_values, &SL::Scalar::boolean);
}

TEST(ShaderLanguageTypes, NamesSizesAndCardinality) {
	// An empty name is not the sign of TYPE_MAX, which answers "invalid"; the type numbered 34 is
	// one that gives an empty string.
	EXPECT_EQ(SL::get_datatype_name(SL::TYPE_MAX), "invalid");
	EXPECT_EQ(SL::get_datatype_name(SL::DataType(34)), "");
	EXPECT_EQ(SL::get_datatype_size(SL::TYPE_STRUCT), 0);
	// The 48 bytes are three columns of 16 bytes each, the padded std140 layout, and not the 36
	// bytes that nine packed floats would take.
	EXPECT_EQ(SL::get_datatype_size(SL::TYPE_MAT3), 48);
	// The loop relies on the sampler types being consecutive enumerators from TYPE_SAMPLER2D to
	// TYPE_SAMPLEREXT. A type of another kind inserted between them would be checked as a sampler
	// and fail. Samplers take up space in a buffer but have no components, hence size 16 with
	// cardinality 0.
	for (int t = SL::TYPE_SAMPLER2D; t <= SL::TYPE_SAMPLEREXT; t++) {
		EXPECT_EQ(SL::get_datatype_size(SL::DataType(t)), 16) << t;
		EXPECT_EQ(SL::get_cardinality(SL::DataType(t)), 0) << t;
	}
	{
		// The capture has to exist before the failing call, and the inner block keeps it to that
		// one call.
		ErrorCapture capture;
		EXPECT_EQ(SL::get_datatype_size(SL::TYPE_MAX), 0);
		// An ASSERT rather than an EXPECT, because the next lines read errors[0], which must not
		// be touched if nothing was reported.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "ShaderLanguage::get_datatype_size");
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: 0");
	}
	// Cardinality counts scalar components, so a 2x2 matrix gives 4, while void has none.
	EXPECT_EQ(SL::get_cardinality(SL::TYPE_MAT2), 4);
	EXPECT_EQ(SL::get_cardinality(SL::TYPE_VOID), 0);
	EXPECT_EQ(SL::scalar_type_of(SL::TYPE_USAMPLER3D), SL::TYPE_UINT);
	EXPECT_EQ(SL::scalar_type_of(SL::TYPE_BVEC3), SL::TYPE_BOOL);
	EXPECT_EQ(SL::get_precision_name(SL::PRECISION_MEDIUMP), "mediump");
	// A default or absent qualifier has an empty name, as the filter and hint checks below also
	// expect. Code that prints declarations can't rely on getting a keyword back.
	EXPECT_EQ(SL::get_precision_name(SL::PRECISION_DEFAULT), "");
	EXPECT_EQ(SL::get_texture_filter_name(SL::FILTER_LINEAR_MIPMAP_ANISOTROPIC), "filter_linear_mipmap_anisotropic");
	EXPECT_EQ(SL::get_texture_filter_name(SL::FILTER_DEFAULT), "");
	EXPECT_EQ(SL::get_texture_repeat_name(SL::REPEAT_ENABLE), "repeat_enable");
	EXPECT_EQ(SL::get_uniform_hint_name(Hint::HINT_DEPTH_TEXTURE), "hint_depth_texture");
	EXPECT_EQ(SL::get_uniform_hint_name(Hint::HINT_NONE), "");

	SL::ShaderToken token;
	token.kind = SL::TK_INT_CONSTANT;
	token.value = 3;
	// The value is printed as a real number even for an integer token, so 3 shows up as 3.0.
	EXPECT_EQ(SL::get_token_text(token), "INT_CONSTANT(3.0)");
	token.kind = SL::TK_IDENTIFIER;
	token.text = "foo";
	EXPECT_EQ(SL::get_token_text(token), "IDENTIFIER(foo)");
	// The token still carries the value 3 and the text "foo" from the earlier steps. The bare name
	// expected here shows that neither leaks into the text of a kind that has no payload.
	token.kind = SL::TK_SEMICOLON;
	EXPECT_EQ(SL::get_token_text(token), "SEMICOLON");
}

TEST(ShaderLanguageTypes, ConvertConstant) {
	SL parser;
	// Builds a constant node directly, without parsing any source. The nodes are created through
	// parser, which is declared first and so outlives every use of them in this test.
	auto constant = [&parser](SL::DataType p_type, const Vector<SL::Scalar> &p_values) {
		SL::ConstantNode *node = parser.new_node<SL::ConstantNode>();
		node->datatype = p_type;
		node->values = p_values;
		return node;
	};
	// Three entries are enough because the widest constant converted into this buffer is a vec3.
	SL::Scalar out[3];
	// Without a destination the call just answers whether the conversion is possible. Here -1 has
	// no unsigned value, although its bits would read as 4294967295.
	EXPECT_FALSE(SL::convert_constant(constant(SL::TYPE_INT, words({ uint32_t(-1) })), SL::TYPE_UINT));
	EXPECT_TRUE(SL::convert_constant(constant(SL::TYPE_INT, words({ 7 })), SL::TYPE_UINT, out));
	EXPECT_EQ(out[0].uint, 7u);
	// 2147483648 is 2^31, one more than the largest int, so it is refused, while 2147483647 on the
	// next line still fits.
	EXPECT_FALSE(SL::convert_constant(constant(SL::TYPE_UINT, words({ 2147483648u })), SL::TYPE_INT));
	EXPECT_TRUE(SL::convert_constant(constant(SL::TYPE_UINT, words({ 2147483647u })), SL::TYPE_INT, out));
	EXPECT_EQ(out[0].sint, 2147483647);
	// Losing precision is not a failure. 16777217 is 2^24 + 1, which a 32-bit float can't hold, so
	// it rounds to 16777216; in the same way 4294967295 rounds up to 2^32 below.
	EXPECT_TRUE(SL::convert_constant(constant(SL::TYPE_INT, words({ 16777217 })), SL::TYPE_FLOAT, out));
	EXPECT_EQ(out[0].real, 16777216.0f);
	EXPECT_TRUE(SL::convert_constant(constant(SL::TYPE_UINT, words({ 4294967295u })), SL::TYPE_FLOAT, out));
	EXPECT_EQ(out[0].real, 4294967296.0f);
	// Nothing converts implicitly from float or bool to int, not even a float with the whole value
	// 1.0.
	EXPECT_FALSE(SL::convert_constant(constant(SL::TYPE_FLOAT, reals({ 1.0f })), SL::TYPE_INT));
	EXPECT_FALSE(SL::convert_constant(constant(SL::TYPE_BOOL, bools({ true })), SL::TYPE_INT));
	// Vectors are not converted component by component, so ivec2 to vec2 fails. A constant that
	// already has the wanted type succeeds and all its components are copied, which the check of
	// the third one shows.
	EXPECT_FALSE(SL::convert_constant(constant(SL::TYPE_IVEC2, words({ 1, 2 })), SL::TYPE_VEC2));
	EXPECT_TRUE(SL::convert_constant(constant(SL::TYPE_VEC3, reals({ 1, 2, 3 })), SL::TYPE_VEC3, out));
	EXPECT_EQ(out[2].real, 3.0f);
	// A failed conversion leaves the destination alone.
	out[0].uint = 99;
	// The source bits would read as 4294967291, so a copy made before the range check would
	// overwrite the marker value 99.
	EXPECT_FALSE(SL::convert_constant(constant(SL::TYPE_INT, words({ uint32_t(-5) })), SL::TYPE_UINT, out));
	EXPECT_EQ(out[0].uint, 99u);
}

// One row for the two tests that follow. An array_size of 0 means a plain value, while 1 means an
// array with a single element, and the two give different Variant types. The default value test
// leaves the value field empty and doesn't read it.
struct VariantCase {
	const char *what;
	Vector<SL::Scalar> value;
	SL::DataType type;
	int array_size;
	Hint hint;
	Variant expected;
};

TEST(ShaderLanguageTypes, ConstantValueToVariant) {
	// In an array each component of a bvec gets an integer of its own, so (true, false) becomes 1,
	// 0 instead of one number with a bit for each component.
	PackedInt32Array bvec_array;
	bvec_array.push_back(1);
	bvec_array.push_back(0);
	PackedFloat32Array mat2_array;
	// A matrix array is flattened into floats in the order of the constant, unlike the single mat2
	// case, whose values are regrouped into vectors.
	for (float f : { 1.0f, 2.0f, 3.0f, 4.0f }) {
		mat2_array.push_back(f);
	}
	PackedInt32Array uint_array;
	// The packed array holds signed 32-bit integers, so the largest uint, 4294967295, appears as
	// -1.
	uint_array.push_back(-1);
	PackedVector2Array vec2_array;
	vec2_array.push_back(Vector2(1, 2));
	vec2_array.push_back(Vector2(3, 4));
	PackedColorArray color_array;
	// The source is a vec3, and the missing fourth component is filled with an alpha of 1.
	color_array.push_back(Color(0.25f, 0.5f, 0.75f, 1.0f));

	// A single bvec packs its components into bits, x as 1, y as 2 and z as 4, so (true, false,
	// true) gives 5. A plain uint keeps 4294967295 because Variant integers have 64 bits, but in a
	// uvec2 it becomes -1, as Vector2i is signed 32-bit. For mat2 the values 1, 2, 3, 4 are
	// regrouped as (1, 3) and (2, 4). Too few values give an empty Variant: a vec4 needs 4 and
	// gets 2, and three vec2 elements need 6 and get 4.
	const VariantCase cases[] = {
		{ "empty", {}, SL::TYPE_VEC3, 0, Hint::HINT_NONE, Variant() },
		{ "uint max", words({ 4294967295u }), SL::TYPE_UINT, 0, Hint::HINT_NONE, Variant(int64_t(4294967295)) },
		{ "uvec2", words({ 4294967295u, 1 }), SL::TYPE_UVEC2, 0, Hint::HINT_NONE, Variant(Vector2i(-1, 1)) },
		{ "bvec3", bools({ true, false, true }), SL::TYPE_BVEC3, 0, Hint::HINT_NONE, Variant(int64_t(5)) },
		{ "bvec2 array", bools({ true, false }), SL::TYPE_BVEC2, 1, Hint::HINT_NONE, Variant(bvec_array) },
		{ "int", words({ uint32_t(-3) }), SL::TYPE_INT, 0, Hint::HINT_NONE, Variant(int64_t(-3)) },
		{ "uint array", words({ 4294967295u }), SL::TYPE_UINT, 1, Hint::HINT_NONE, Variant(uint_array) },
		{ "mat2", reals({ 1, 2, 3, 4 }), SL::TYPE_MAT2, 0, Hint::HINT_NONE, Variant(Transform2D(Vector2(1, 3), Vector2(2, 4), Vector2())) },
		{ "mat2 array", reals({ 1, 2, 3, 4 }), SL::TYPE_MAT2, 1, Hint::HINT_NONE, Variant(mat2_array) },
		{ "mat3", reals({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }), SL::TYPE_MAT3, 0, Hint::HINT_NONE, Variant(Basis(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9))) },
		{ "vec3 no conversion", reals({ 0.5f, 0.5f, 0.5f }), SL::TYPE_VEC3, 0, Hint::HINT_COLOR_CONVERSION_DISABLED, Variant(Color(0.5f, 0.5f, 0.5f, 1.0f)) },
		{ "vec3", reals({ 0.5f, 0.5f, 0.5f }), SL::TYPE_VEC3, 0, Hint::HINT_NONE, Variant(Vector3(0.5f, 0.5f, 0.5f)) },
		{ "vec4 colour", reals({ 1, 2, 3, 4 }), SL::TYPE_VEC4, 0, Hint::HINT_SOURCE_COLOR, Variant(Color(1, 2, 3, 4)) },
		{ "vec2 array", reals({ 1, 2, 3, 4 }), SL::TYPE_VEC2, 2, Hint::HINT_NONE, Variant(vec2_array) },
		{ "vec3 colour array", reals({ 0.25f, 0.5f, 0.75f }), SL::TYPE_VEC3, 1, Hint::HINT_SOURCE_COLOR, Variant(color_array) },
		{ "float", reals({ 0.1f }), SL::TYPE_FLOAT, 0, Hint::HINT_NONE, Variant(double(0.1f)) },
		{ "sampler", reals({ 1 }), SL::TYPE_SAMPLER2D, 0, Hint::HINT_NONE, Variant() },
		{ "too short", reals({ 1, 2 }), SL::TYPE_VEC4, 0, Hint::HINT_NONE, Variant() },
		{ "too short array", reals({ 1, 2, 3, 4 }), SL::TYPE_VEC2, 3, Hint::HINT_NONE, Variant() },
	};
	for (const VariantCase &c : cases) {
		const Variant result = SL::constant_value_to_variant(c.value, c.type, c.array_size, c.hint);
		// The type is compared as well as the text, because values of different types can print
		// alike, such as a colour and a four-component vector.
		EXPECT_EQ(result.get_type(), c.expected.get_type()) << c.what;
		EXPECT_EQ(String(result), String(c.expected)) << c.what;
	}
	const Variant projection = SL::constant_value_to_variant(reals({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }), SL::TYPE_MAT4, 0);
	// Stops the test here if the type is wrong, so that the conversion to Projection below works
	// on a real one.
	ASSERT_EQ(projection.get_type(), Variant::PROJECTION);
	// The sixteen values fill the matrix column by column, so 5 to 8 land in the second column.
	EXPECT_EQ(Projection(projection).columns[1], Vector4(5, 6, 7, 8));
}

TEST(ShaderLanguageTypes, DefaultDatatypeValue) {
	// Elements of a vec4 colour array start fully transparent, whereas a single vec4 colour and
	// the elements of a vec3 colour array start as opaque black. The expected arrays here keep
	// these cases apart.
	PackedColorArray transparent;
	transparent.push_back(Color(0, 0, 0, 0));
	transparent.push_back(Color(0, 0, 0, 0));
	PackedColorArray opaque;
	opaque.push_back(Color(0, 0, 0, 1));
	// A single mat3 starts as the identity, but an array of them starts as plain zeros, nine for
	// each matrix. The zeros are written one by one so that the expected value doesn't depend on
	// what resize leaves in new elements.
	PackedFloat32Array mat_zeros;
	mat_zeros.resize(9);
	for (int i = 0; i < 9; i++) {
		mat_zeros.write[i] = 0;
	}
	// The hint changes the type and not just the value: a vec3 without a hint gives a Vector3,
	// with a colour hint a Color. Samplers and structs have no default and give an empty Variant.
	const VariantCase cases[] = {
		{ "vec4 colour array", {}, SL::TYPE_VEC4, 2, Hint::HINT_SOURCE_COLOR, Variant(transparent) },
		{ "vec4 colour", {}, SL::TYPE_VEC4, 0, Hint::HINT_SOURCE_COLOR, Variant(Color(0, 0, 0, 1)) },
		{ "vec3 colour array", {}, SL::TYPE_VEC3, 1, Hint::HINT_SOURCE_COLOR, Variant(opaque) },
		// Like the property description, the unconverted colour hint starts as a colour.
		{ "vec3 no conversion", {}, SL::TYPE_VEC3, 0, Hint::HINT_COLOR_CONVERSION_DISABLED, Variant(Color(0, 0, 0, 1)) },
		{ "vec3", {}, SL::TYPE_VEC3, 0, Hint::HINT_NONE, Variant(Vector3()) },
		{ "vec4", {}, SL::TYPE_VEC4, 0, Hint::HINT_NONE, Variant(Vector4()) },
		{ "bool", {}, SL::TYPE_BOOL, 0, Hint::HINT_NONE, Variant(false) },
		{ "uvec3", {}, SL::TYPE_UVEC3, 0, Hint::HINT_NONE, Variant(Vector3i()) },
		{ "float", {}, SL::TYPE_FLOAT, 0, Hint::HINT_NONE, Variant(0.0) },
		{ "mat2", {}, SL::TYPE_MAT2, 0, Hint::HINT_NONE, Variant(Transform2D()) },
		{ "mat3", {}, SL::TYPE_MAT3, 0, Hint::HINT_NONE, Variant(Basis()) },
		{ "mat3 array", {}, SL::TYPE_MAT3, 1, Hint::HINT_NONE, Variant(mat_zeros) },
		{ "sampler", {}, SL::TYPE_SAMPLERCUBE, 0, Hint::HINT_NONE, Variant() },
		{ "struct", {}, SL::TYPE_STRUCT, 0, Hint::HINT_NONE, Variant() },
	};
	for (const VariantCase &c : cases) {
		const Variant result = SL::get_default_datatype_value(c.type, c.array_size, c.hint);
		EXPECT_EQ(result.get_type(), c.expected.get_type()) << c.what;
		EXPECT_EQ(String(result), String(c.expected)) << c.what;
	}
	EXPECT_TRUE(Projection(SL::get_default_datatype_value(SL::TYPE_MAT4, 0, Hint::HINT_NONE)) == Projection());
	// Anchors the comparison above: Projection() has 1 on its diagonal, so a mat4 starts as the
	// identity and not as zeros.
	EXPECT_EQ(Projection().columns[0], Vector4(1, 0, 0, 0));
}

// One uniform declaration and the editor property it should turn into.
struct PropertyCase {
	const char *what;
	SL::DataType type;
	int array_size;
	Hint hint;
	Variant::Type property_type;
	PropertyHint property_hint;
	const char *hint_string;
};

TEST(ShaderLanguageTypes, UniformToPropertyInfo) {
	// Plain integers get a range hint covering their full 32 bits, 0 to 4294967295 for uint, but
	// the hint is dropped for an int array. Bool and bvec arrays both become integer arrays, told
	// apart by the flag names at the end of the hint string. A vec3 colour hides its alpha, since
	// the shader has no component to receive it, while a vec4 colour shows it.
	const PropertyCase cases[] = {
		{ "uint", SL::TYPE_UINT, 0, Hint::HINT_NONE, Variant::INT, PROPERTY_HINT_RANGE, "0,4294967295" },
		{ "int", SL::TYPE_INT, 0, Hint::HINT_NONE, Variant::INT, PROPERTY_HINT_RANGE, "-2147483648,2147483647" },
		{ "int array", SL::TYPE_INT, 2, Hint::HINT_NONE, Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_NONE, "" },
		{ "bool", SL::TYPE_BOOL, 0, Hint::HINT_NONE, Variant::BOOL, PROPERTY_HINT_NONE, "" },
		{ "bool array", SL::TYPE_BOOL, 3, Hint::HINT_NONE, Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_TYPE_STRING, "2/6:On" },
		{ "bvec3", SL::TYPE_BVEC3, 0, Hint::HINT_NONE, Variant::INT, PROPERTY_HINT_FLAGS, "x,y,z" },
		{ "bvec2 array", SL::TYPE_BVEC2, 2, Hint::HINT_NONE, Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_TYPE_STRING, "2/6:x,y" },
		{ "vec3 colour", SL::TYPE_VEC3, 0, Hint::HINT_COLOR_CONVERSION_DISABLED, Variant::COLOR, PROPERTY_HINT_COLOR_NO_ALPHA, "" },
		{ "vec4 colour", SL::TYPE_VEC4, 0, Hint::HINT_SOURCE_COLOR, Variant::COLOR, PROPERTY_HINT_NONE, "" },
		{ "vec3 colour array", SL::TYPE_VEC3, 2, Hint::HINT_SOURCE_COLOR, Variant::PACKED_COLOR_ARRAY, PROPERTY_HINT_COLOR_NO_ALPHA, "" },
		{ "vec4 array", SL::TYPE_VEC4, 2, Hint::HINT_NONE, Variant::PACKED_VECTOR4_ARRAY, PROPERTY_HINT_NONE, "" },
		{ "mat4", SL::TYPE_MAT4, 0, Hint::HINT_NONE, Variant::PROJECTION, PROPERTY_HINT_NONE, "" },
		{ "sampler2D array", SL::TYPE_SAMPLER2D, 4, Hint::HINT_NONE, Variant::ARRAY, PROPERTY_HINT_ARRAY_TYPE, "24/17:Texture2D" },
		{ "samplerCube", SL::TYPE_SAMPLERCUBE, 0, Hint::HINT_NONE, Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "TextureLayered" },
		{ "usampler3D", SL::TYPE_USAMPLER3D, 0, Hint::HINT_NONE, Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Texture3D" },
		{ "external", SL::TYPE_SAMPLEREXT, 0, Hint::HINT_NONE, Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "ExternalTexture" },
		{ "struct", SL::TYPE_STRUCT, 0, Hint::HINT_NONE, Variant::NIL, PROPERTY_HINT_NONE, "" },
	};
	for (const PropertyCase &c : cases) {
		// A fresh uniform for each row keeps the hint fields of one case from reaching the next.
		SL::ShaderNode::Uniform uniform;
		uniform.type = c.type;
		uniform.array_size = c.array_size;
		uniform.hint = c.hint;
		const PropertyInfo info = SL::uniform_to_property_info(uniform);
		EXPECT_EQ(info.type, c.property_type) << c.what;
		EXPECT_EQ(info.hint, c.property_hint) << c.what;
		EXPECT_EQ(info.hint_string, String(c.hint_string)) << c.what;
		EXPECT_EQ(info.usage, uint32_t(PROPERTY_USAGE_DEFAULT)) << c.what;
		// The name is left empty by the conversion, so a caller that lists uniforms has to fill it
		// in.
		EXPECT_TRUE(info.name.is_empty()) << c.what;
	}

	SL::ShaderNode::Uniform ranged;
	ranged.type = SL::TYPE_FLOAT;
	ranged.hint = Hint::HINT_RANGE;
	ranged.hint_range[0] = 0.0f;
	ranged.hint_range[1] = 10.0f;
	ranged.hint_range[2] = 0.5f;
	// The three numbers are minimum, maximum and step in that order. Each of them is exact in
	// binary, so they print short.
	EXPECT_EQ(SL::uniform_to_property_info(ranged).hint_string, "0.0,10.0,0.5");
	ranged.hint_range[2] = 0.1f; // widened from 32 bits before printing
	// The float nearest to 0.1 is about 0.100000001490116, which prints to fourteen decimals as
	// 0.10000000149012.
	EXPECT_EQ(SL::uniform_to_property_info(ranged).hint_string, "0.0,10.0,0.10000000149012");

	SL::ShaderNode::Uniform enumerated;
	enumerated.type = SL::TYPE_INT;
	enumerated.hint = Hint::HINT_ENUM;
	// The names are joined with commas in the order they are added, and the enum hint takes the
	// place of the full range that a plain int would get.
	enumerated.hint_enum_names.push_back("Off");
	enumerated.hint_enum_names.push_back("On");
	const PropertyInfo info = SL::uniform_to_property_info(enumerated);
	EXPECT_EQ(info.hint, PROPERTY_HINT_ENUM);
	EXPECT_EQ(info.hint_string, "Off,On");
}

} // namespace shader_language_types_test
