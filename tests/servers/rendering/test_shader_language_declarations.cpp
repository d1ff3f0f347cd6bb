// Tests of the shading-language declarations at the top level: uniforms with their hints and
// places, global constants with their initializers, functions with overloads and the stage
// functions' rules, and the array size clauses and array values they share.
#include "servers/rendering/shader_language.h"
#include "tests/servers/rendering/shader_language_test_stages.h"

#include <gtest/gtest.h>

namespace shader_language_declarations_test {

using namespace shader_language_test_stages;
using Uniform = SL::ShaderNode::Uniform;

// One refused source and the exact message it must give.
struct MessageCase {
	const char *code; // appended to "shader_type spatial;\n"
	const char *message;
};

// Compiles each case and compares the whole message, so a change of wording fails too. One parser
// serves all the cases, which means that nothing declared by one source may survive into the next:
// many cases reuse names such as "x", "f" or "a" and would otherwise report a redefinition. A
// mismatch prints the snippet without the shader type line.
void expect_messages(const MessageCase *p_cases, int p_count, const SL::ShaderCompileInfo &p_info = stage_info()) {
	SL parser;
	for (int i = 0; i < p_count; i++) {
		const String code = String("shader_type spatial;\n") + p_cases[i].code;
		EXPECT_EQ(compile_error(parser, code, p_info), std::string(p_cases[i].message)) << p_cases[i].code;
	}
}

// Each source breaks one rule, and the parser must name that rule. Some neighbours differ only
// slightly: repeating the same filter, repeat or texture hint is a duplicate, while a second,
// different one of the same kind is a redefinition that names both. Index 16 fails the upper bound
// and -1 has a message of its own. Stage built-ins such as TIME are unknown in a default value,
// yet a uniform may not take the name of one, as VERTEX shows.
TEST(ShaderLanguageUniforms, Refusals) {
	const MessageCase cases[] = {
		{ "global float x;", "Expected a 'uniform' after 'global'." },
		{ "instance float x;", "Expected a 'uniform' after 'instance'." },
		{ "uniform flat float x;", "Interpolation qualifiers are not supported for uniforms." },
		{ "struct S { float a; };\nuniform S s;", "The 'struct' data type is not supported for uniforms." },
		{ "uniform void v;", "The 'void' data type is not allowed here." },
		{ "uniform lowp bool b;", "The precision modifier cannot be used on boolean types." },
		{ "uniform float x;\nuniform vec2 x;", "Redefinition of 'x'." },
		{ "uniform float VERTEX;", "Redefinition of 'VERTEX'." },
		{ "uniform float[2] a[3];", "Array size is already defined." },
		{ "instance uniform mat3 m;", "The 'SCOPE_INSTANCE' qualifier is not supported for matrix types." },
		{ "instance uniform sampler2D s;", "The 'SCOPE_INSTANCE' qualifier is not supported for sampler types." },
		{ "global uniform float a[2];", "The 'SCOPE_GLOBAL' qualifier is not supported for uniform arrays." },
		{ "instance uniform float a[2];", "The 'SCOPE_INSTANCE' qualifier is not supported for uniform arrays." },
		{ "uniform float a[2] : hint_range(0, 1);", "This hint is not supported for uniform arrays." },
		{ "uniform float a[2] = 1.0;", "Setting default values to uniform arrays is not supported." },
		{ "uniform float f : ;", "Expected valid type hint after ':'." },
		{ "uniform float f : filter_linear;", "This hint is only for sampler types." },
		{ "uniform vec4 c : color_conversion_disabled;", "Hint 'color_conversion_disabled' should be preceded by 'source_color'." },
		{ "uniform vec4 c : source_color, source_color;", "Duplicated hint: 'source_color'." },
		{ "uniform sampler2D t : source_color, source_color;", "Duplicated hint: 'source_color'." },
		{ "uniform float c : source_color;", "Source color hint is for 'vec3', 'vec4' or sampler types only." },
		{ "uniform vec2 c : color_conversion_disabled;", "Source color conversion disabled hint is for 'vec3', 'vec4'." },
		{ "uniform vec2 v : hint_range(0, 1);", "Range hint is for 'float' and 'int' only." },
		{ "uniform float f : hint_range 0, 1;", "Expected a '(' after 'hint_range'." },
		{ "uniform float f : hint_range(0);", "Expected a ','." },
		{ "uniform float f : hint_range(x, 1);", "Unknown identifier in expression: 'x'." },
		{ "uniform float f : hint_range(0, 1, 0.1;", "Expected a ')'." },
		{ "uniform float e : hint_enum(\"A\");", "Enum hint is for 'int' only." },
		{ "uniform int e : hint_enum();", "Expected a string constant." },
		{ "uniform int e : hint_enum(\"A\" \"B\");", "Expected ',' or ')' after string constant." },
		{ "uniform sampler2D a : filter_linear, filter_nearest;", "Redefinition of filter mode: 'filter_nearest'. The filter mode has already been set to 'filter_linear'." },
		{ "uniform sampler2D a : filter_linear, filter_linear;", "Duplicated filter mode: 'filter_linear'." },
		{ "uniform sampler2D a : repeat_enable, repeat_disable;", "Redefinition of repeat mode: 'repeat_disable'. The repeat mode has already been set to 'repeat_enable'." },
		{ "uniform sampler2D a : hint_normal, hint_default_black;", "Redefinition of hint: 'hint_default_black'. The hint has already been set to 'hint_normal'." },
		{ "uniform sampler2D a : hint_normal, hint_normal;", "Duplicated hint: 'hint_normal'." },
		{ "instance uniform float x : instance_index(16);", "Allowed instance uniform indices must be within [0..15] range." },
		{ "instance uniform float x : instance_index(-1);", "The instance index can't be negative." },
		{ "instance uniform float x : instance_index(a);", "Expected an integer constant." },
		{ "instance uniform float x : instance_index(1), instance_index(2);", "Can only specify 'instance_index' once." },
		{ "uniform sampler2D b : hint_blit_source0;", "'hint_blit_source' is not supported in 'spatial' shaders." },
		{ "uniform float f = f2;", "Unknown identifier in expression: 'f2'." },
		{ "uniform float f = TIME;", "Unknown identifier in expression: 'TIME'." },
		{ "uniform vec3 v = vec3(1.0) * TIME;", "Unknown identifier in expression: 'TIME'." },
		{ "uniform int i = 1.5;", "Can't convert constant to 'int'." },
		{ "uniform float f = 1.0", "Expected a ';'." },
	};
	// The count comes from the table itself, so a case can be added without changing a number.
	expect_messages(cases, std::size(cases));
}

// The same declaration can be right in one shader type and wrong in another, so these sources
// carry their own shader type instead of going through expect_messages. The texture_blit line is
// the accepted counterpart of the 'hint_blit_source' refusal for 'spatial' above.
TEST(ShaderLanguageUniforms, ShaderTypeRules) {
	SL parser;
	EXPECT_EQ(compile_error(parser, "shader_type canvas_item;\nuniform sampler2D d : hint_depth_texture;"), "'hint_depth_texture' is not supported in 'canvas_item' shaders.");
	EXPECT_EQ(compile_error(parser, "shader_type sky;\nuniform sampler2D s : hint_screen_texture;"), "'hint_screen_texture' is not supported in 'sky' shaders.");
	EXPECT_EQ(compile_error(parser, "shader_type fog;\ninstance uniform float x;"), "Uniform instances are not yet implemented for 'fog' shaders.");
	EXPECT_EQ(compile_error(parser, "shader_type texture_blit;\nuniform sampler2D b : hint_blit_source2;"), "");
	// Without the Forward+ rendering method the renderer has no normal-roughness texture.
	EXPECT_EQ(compile_error(parser, "shader_type canvas_item;\nuniform sampler2D n : hint_normal_roughness_texture;"), "'hint_normal_roughness_texture' is only available when using the Forward+ renderer.");
	// An include does not know its type: instance uniforms are allowed there.
	SL::ShaderCompileInfo include = stage_info();
	// The flag also lets the source go without a shader_type line, which is why the text starts
	// directly with the uniform.
	include.is_include = true;
	EXPECT_EQ(compile_error(parser, "instance uniform float x;", include), "");
}

// Compiles one shader with many uniforms and reads the parsed result back from the tree: where
// each hint is stored, what is filled in when a part is left out, and in which scalar member a
// default value ends up.
TEST(ShaderLanguageUniforms, HintsAndDefaults) {
	SL parser;
	const char *code = "shader_type spatial;\n"
					   "group_uniforms surface.detail;\n"
					   "uniform sampler2D t : source_color, filter_linear, repeat_enable;\n"
					   "uniform vec4 c : source_color, color_conversion_disabled = vec4(1.0, 0.5, 0.25, 1.0);\n"
					   "uniform float f : hint_range(0, 1);\n"
					   "uniform int i : hint_range(-1, 10) = 3;\n"
					   "uniform float s : hint_range(-1, 1, 0.5) = 1;\n"
					   "uniform int e : hint_enum(\"A\", \"B\");\n"
					   "uniform float r : hint_range(0, PI);\n"
					   "uniform uint u = 7;\n";
	// A failed compile has to stop the test here, because everything below reads the tree it
	// produces.
	ASSERT_EQ(compile_error(parser, code), "");
	// The tree is reached through the parser, so the parser must outlive this pointer, and the
	// pointer has to be fetched again after another compile.
	const SL::ShaderNode *shader = parser.get_shader();
	const Uniform &t = shader->uniforms["t"];
	EXPECT_TRUE(t.use_color);
	// source_color is kept as the use_color flag and does not take the hint field. Filter and
	// repeat have their own fields as well, so three hints are set here and hint is still
	// HINT_NONE.
	EXPECT_EQ(t.hint, Uniform::HINT_NONE);
	EXPECT_EQ(t.filter, SL::FILTER_LINEAR);
	EXPECT_EQ(t.repeat, SL::REPEAT_ENABLE);
	// The dot between group and subgroup in the source becomes a slash in the stored path.
	EXPECT_EQ(t.group, "surface/detail");
	const Uniform &c = shader->uniforms["c"];
	// Here both hints are visible at once: source_color goes to the flag, which leaves the hint
	// field free for color_conversion_disabled.
	EXPECT_EQ(c.hint, Uniform::HINT_COLOR_CONVERSION_DISABLED);
	// The default is stored as one scalar for each component, so the 0.5 of vec4(1.0, 0.5, 0.25,
	// 1.0) is element 1. The size is asserted first to keep that index in range.
	ASSERT_EQ(c.default_value.size(), 4);
	EXPECT_EQ(c.default_value[1].real, 0.5f);
	const Uniform &f = shader->uniforms["f"];
	EXPECT_EQ(f.hint, Uniform::HINT_RANGE);
	EXPECT_EQ(f.hint_range[0], 0.0f);
	EXPECT_EQ(f.hint_range[1], 1.0f);
	// hint_range(0, 1) gives no step, so a float gets 0.001. The bounds are written as ints and
	// stored as floats.
	EXPECT_EQ(f.hint_range[2], 0.001f);
	const Uniform &i = shader->uniforms["i"];
	EXPECT_EQ(i.hint_range[0], -1.0f);
	EXPECT_EQ(i.hint_range[2], 1.0f); // an int range steps by 1
	ASSERT_EQ(i.default_value.size(), 1);
	// A scalar is read through the member that matches the type of the uniform: sint for int, uint
	// for uint and real for float.
	EXPECT_EQ(i.default_value[0].sint, 3);
	const Uniform &s = shader->uniforms["s"];
	EXPECT_EQ(s.hint_range[2], 0.5f);
	ASSERT_EQ(s.default_value.size(), 1);
	EXPECT_EQ(s.default_value[0].real, 1.0f); // the int constant took the uniform's type
	const Uniform &e = shader->uniforms["e"];
	EXPECT_EQ(e.hint, Uniform::HINT_ENUM);
	ASSERT_EQ(e.hint_enum_names.size(), 2);
	EXPECT_EQ(e.hint_enum_names[1], "B");
	EXPECT_EQ(shader->uniforms["r"].hint_range[1], 3.14159265f); // a built-in constant's value
	// The source writes 7 without a suffix; the int constant is converted, so the value is read as
	// unsigned.
	EXPECT_EQ(shader->uniforms["u"].default_value[0].uint, 7u);
}

// Follows the separate counts that place a uniform. order counts the plain uniforms, texture_order
// the samplers, prop_order both kinds together, and texture_binding the single textures, so that
// an array takes as many bindings as it has elements. For a, b[3], x and c the bindings are 0 for
// a, 1 to 3 for b and 4 for c, while texture_order runs 0, 1, 2.
TEST(ShaderLanguageUniforms, PlacesInTheirOrders) {
	SL parser;
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nuniform sampler2D a;\nuniform sampler2D b[3];\nuniform float x;\nuniform sampler2D c;\n"), "");
	const SL::ShaderNode *shader = parser.get_shader();
	EXPECT_EQ(shader->uniforms["a"].texture_order, 0);
	EXPECT_EQ(shader->uniforms["a"].texture_binding, 0);
	// -1 marks a count the uniform takes no part in: order for a sampler, texture_order for a
	// plain uniform.
	EXPECT_EQ(shader->uniforms["a"].order, -1);
	EXPECT_EQ(shader->uniforms["b"].texture_order, 1);
	EXPECT_EQ(shader->uniforms["b"].texture_binding, 1);
	EXPECT_EQ(shader->uniforms["x"].order, 0);
	EXPECT_EQ(shader->uniforms["x"].texture_order, -1);
	// The samplers a and b hold 0 and 1 in this shared count, so x gets 2 here although it is the
	// first plain uniform.
	EXPECT_EQ(shader->uniforms["x"].prop_order, 2);
	EXPECT_EQ(shader->uniforms["c"].texture_order, 2);
	EXPECT_EQ(shader->uniforms["c"].texture_binding, 4); // after the array of three
	EXPECT_EQ(shader->uniforms["c"].prop_order, 3);

	// Bindings are counted in 64 bits: a huge array before does not wrap the next binding.
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nuniform sampler2D a[2147483647];\nuniform sampler2D b[2];\nuniform sampler2D c;\n"), "");
	// The first array fills bindings 0 to 2147483646, so b starts at 2147483647, the largest
	// 32-bit int. The sum for c is 2147483649, which no longer fits, and the stored value stays at
	// that maximum instead of turning negative.
	EXPECT_EQ(parser.get_shader()->uniforms["b"].texture_binding, 2147483647);
	EXPECT_EQ(parser.get_shader()->uniforms["c"].texture_binding, 2147483647);

	// A screen texture gives its slot back to the next texture uniform.
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nuniform sampler2D a;\nuniform sampler2D s : hint_screen_texture;\nuniform sampler2D c;\n"), "");
	// The compile above built a new tree, so the earlier pointer must not be used any more.
	shader = parser.get_shader();
	EXPECT_EQ(shader->uniforms["s"].texture_order, 1);
	EXPECT_EQ(shader->uniforms["s"].texture_binding, 1);
	// s was placed at 1 and c gets 1 too, in both counts; without the slot given back c would be
	// at 2.
	EXPECT_EQ(shader->uniforms["c"].texture_order, 1);
	EXPECT_EQ(shader->uniforms["c"].texture_binding, 1);
}

// Covers how instance uniforms get their index: counted from 0 when none is written, taken from
// instance_index when one is, with 16 places in all and no index used twice.
TEST(ShaderLanguageUniforms, InstanceIndices) {
	SL parser;
	String code = "shader_type spatial;\n";
	for (int i = 0; i < 16; i++) {
		code += "instance uniform float u" + itos(i) + ";\n";
	}
	ASSERT_EQ(compile_error(parser, code), "");
	EXPECT_EQ(parser.get_shader()->uniforms["u15"].instance_index, 15);
	EXPECT_EQ(parser.get_shader()->uniforms["u15"].order, 0); // instance uniforms take no plain place
	// The text already declares 16 uniforms with the indices 0 to 15, so one more has no index
	// left.
	EXPECT_EQ(compile_error(parser, code + "instance uniform float extra;\n"), "Too many 'instance' uniforms in shader, maximum supported is 16.");

	ASSERT_EQ(compile_error(parser, "shader_type spatial;\ninstance uniform vec4 a : instance_index(5);\ninstance uniform float b;\n"), "");
	EXPECT_EQ(parser.get_shader()->uniforms["a"].instance_index, 5);
	// A written index does not move the automatic count: after a at 5, b still gets 0 and not 6.
	EXPECT_EQ(parser.get_shader()->uniforms["b"].instance_index, 0);
	// A custom index equal to an automatic one would make two uniforms share a slot.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\ninstance uniform float a;\ninstance uniform float b : instance_index(0);\n"), "Instance uniforms 'a' and 'b' cannot share the instance index 0.");
}

// Refusals for global constants and for the start of a declaration, where the parser can't yet
// tell a constant from a function. Constants are stricter than uniform defaults: an int is taken
// as the default of a float uniform, but the 2 in {1.0, 2} is refused as an element of a float
// array. A precision modifier is part of the type, so highp float[2] does not fit float[2].
// Uniforms and calls of the shader's own functions are not constant expressions, whatever they
// would return.
TEST(ShaderLanguageConstants, Refusals) {
	const MessageCase cases[] = {
		{ "float x = 1.0;", "Global non-constant variables are not supported. Expected 'const' keyword before constant definition." },
		{ "const float x;", "Expected initialization of constant." },
		{ "const float a[2];", "Expected array initialization." },
		{ "const sampler2D s = 1;", "Invalid constant type (samplers are not allowed)." },
		{ "sampler2D f() {}", "Invalid function type (samplers are not allowed)." },
		{ "foo bar;", "Expected constant, function, uniform or varying." },
		{ "const float = 1.0;", "Expected an identifier or '[' after type." },
		{ "float (x) {}", "Expected a function name after type." },
		{ "const float a[] = float[](1.0);", "Expected a '{'." },
		{ "const float a[2] = float[3](1.0, 2.0, 3.0);", "Cannot convert from 'float[3]' to 'float[2]'." },
		{ "const float a[2] = highp float[2](1.0, 2.0);", "Cannot convert from 'highp float[2]' to 'float[2]'." },
		{ "const float a[2] = {1.0};", "Array size mismatch. Expected 2 elements (found 1)." },
		{ "const float a[2] = {1.0, 2};", "Invalid assignment of 'int' to 'float'." },
		{ "const float a[2] = {1.0, 2.0;", "Expected a '}' or ','." },
		{ "const float a[2] = float[2](1.0, 2.0;", "Expected a ')' or ','." },
		{ "const float a[2] = float[2]{1.0, 2.0};", "Expected a '('." },
		{ "const float a[2] = lowp void[2](1.0, 2.0);", "Expected data type after precision modifier." },
		{ "const float a[2] = sampler2D[2](1.0, 2.0);", "Invalid data type for the array." },
		{ "const float a = 1.0, 2;", "Expected an identifier after type." },
		{ "const float a = 1.0;\nconst float a = 2.0;", "Redefinition of 'a'." },
		{ "const float a = 1.0, a = 2.0;", "Redefinition of 'a'." },
		{ "const float a = 1.0 b;", "Expected a ',' or ';'." },
		{ "const int i = 1.0;", "Invalid assignment of 'float' to 'int'." },
		{ "uniform float u;\nconst float c = u;", "Expected constant expression." },
		{ "float f() { return 1.0; }\nconst float c = f();", "Expected constant expression." },
		{ "const float c = max(1.0, TIME);", "Unknown identifier in expression: 'TIME'." },
		{ "const float PI = 3.0;", "Redefinition of 'PI'." },
		{ "const void v = 1;", "Expected '(' after function identifier." },
		{ "struct S { float a; };\nconst float S = 1.0;", "Redefinition of 'S'." },
	};
	expect_messages(cases, std::size(cases));
}

// Accepted forms of global constants. Brace lists and constructor calls both initialize arrays,
// one statement can declare several names, and built-in functions and operators are allowed in the
// value. The constant named "length" shows that the name of a built-in function can be given to a
// constant, although a function may not take such a name.
TEST(ShaderLanguageConstants, Values) {
	SL parser;
	const char *code = "shader_type spatial;\n"
					   "const float HALF = 0.5;\n"
					   "const float a[2] = {1.0, 2.0}, b[2] = float[2](3.0, 4.0);\n"
					   "const float c[] = {1.0, 2.0, 3.0};\n"
					   "const float[] d = {5.0}, e = {6.0};\n"
					   "const float s = sin(1.0);\n"
					   "const vec2 v = vec2(0.5, 2.0) * 2.0;\n"
					   "const float x = 1.0, y = 2.0;\n"
					   "const float length = 2.0;\n";
	ASSERT_EQ(compile_error(parser, code), "");
	const SL::ShaderNode *shader = parser.get_shader();
	// Each name counts, not each statement: HALF, a, b, c, d, e, s, v, x, y and length make 11.
	ASSERT_EQ(shader->vconstants.size(), 11);
	// vconstants keeps the constants by position, with the first one declared at 0, while the
	// constants map finds them by name.
	EXPECT_EQ(shader->vconstants[0].name, StringName("HALF"));
	EXPECT_EQ(shader->constants["a"].array_size, 2);
	EXPECT_EQ(shader->constants["c"].array_size, 3); // the empty size takes the element count
	EXPECT_EQ(shader->constants["d"].array_size, 1);
	EXPECT_EQ(shader->constants["e"].array_size, 1); // a size before the first name carries on
	// The cast is not checked. It holds because an array initializer of a constant is stored as a
	// ConstantNode, with its elements in array_declarations.
	const SL::ConstantNode *b = static_cast<const SL::ConstantNode *>(shader->constants["b"].initializer);
	ASSERT_EQ(b->array_declarations.size(), 1);
	// b was written as a constructor call, float[2](3.0, 4.0), and its two elements are kept as a
	// list.
	EXPECT_EQ(b->array_declarations[0].initializer.size(), 2);
	const Vector<SL::Scalar> v = shader->constants["v"].initializer->get_values();
	ASSERT_EQ(v.size(), 2);
	// get_values gives the computed result and not the operands: (0.5, 2.0) times 2.0 is (1.0,
	// 4.0).
	EXPECT_EQ(v[0].real, 1.0f);
	EXPECT_EQ(v[1].real, 4.0f);
	// Only the type is pinned for sin(1.0), which leaves the test free of any rounding in the
	// sine.
	EXPECT_EQ(shader->constants["s"].initializer->get_datatype(), SL::TYPE_FLOAT);
	EXPECT_EQ(shader->constants["y"].initializer->get_values()[0].real, 2.0f);
}

// Refusals for function headers, bodies and calls. Overloads differ by parameter types, so a
// second f(float) is a redefinition even with another parameter name. For calls the message
// depends on the number of candidates: a single function reports the count or the argument that
// does not fit, while an overloaded one lists each candidate in the order of declaration with its
// own reason. Stage functions take no arguments, return void and can't be called, and a function
// can't call itself.
TEST(ShaderLanguageFunctions, Refusals) {
	const MessageCase cases[] = {
		{ "float f(float a) { return a; }\nfloat f(float b) { return b; }", "Redefinition of 'f'." },
		{ "void fragment() {}\nvoid fragment() {}", "Redefinition of 'fragment'." },
		{ "void fragment(float x) {}", "Function 'fragment' expects no arguments." },
		{ "float fragment() { return 1.0; }", "Function 'fragment' must be of 'void' return type." },
		{ "float g() { }", "Expected at least one 'return' statement in a non-void function." },
		{ "void f(const out float x) {}", "The 'out' qualifier cannot be used within a function parameter declared with 'const'." },
		{ "void f(const inout float x) {}", "The 'inout' qualifier cannot be used within a function parameter declared with 'const'." },
		{ "void f(out sampler2D s) {}", "Opaque types cannot be output parameters." },
		{ "void f(void v) {}", "Void type not allowed as argument." },
		{ "void f(foo v) {}", "Expected a valid data type for argument." },
		{ "void f(float) {}", "Expected an identifier for argument name." },
		{ "void f(float a, float a) {}", "Redefinition of 'a'." },
		{ "void f(float VERTEX) {}", "Redefinition of 'VERTEX'." },
		{ "void f(float[2] a[3]) {}", "Array size is already defined." },
		{ "void f(float a[]) {}", "Unknown array size is forbidden in that context." },
		{ "void f(float a; {}", "Expected a ',' or ')'." },
		{ "void f() return;", "Expected a '{' to begin function." },
		{ "const void f() {}", "'const' qualifier cannot be used with a function return type." },
		{ "float sin(float x) { return x; }", "Redefinition of 'sin'." },
		{ "float f(float x) { return x; }\nfloat f(vec2 x) { return x.x; }\nvoid g() { f(1); }", "No matching function for \"f\" call:\n\tcandidate function \"f(float)\" not viable, argument 1 should be float but is int.\n\tcandidate function \"f(vec2)\" not viable, argument 1 should be vec2 but is int." },
		{ "float f(float a, float b) { return a; }\nvoid g() { f(1.0); }", "Too few arguments for \"f(float, float)\" call. Expected at least 2 but received 1." },
		{ "float f(float a) { return a; }\nvoid g() { f(1.0, 2.0); }", "Too many arguments for \"f(float)\" call. Expected at most 1 but received 2." },
		{ "float f(float a) { return a; }\nvoid g() { f(vec2(1.0)); }", "No matching function for \"f(float)\" call: argument 1 should be float but is vec2." },
		{ "void f() { f(); }", "Recursion is not allowed." },
		{ "void fragment() {}\nvoid g() { fragment(); }", "Function 'fragment' can't be called from source code." },
	};
	expect_messages(cases, std::size(cases));
}

// Checks how overloads are stored and chosen, and then how the arguments of a call are converted.
// Both parts depend on one rule: an int constant is converted to the parameter's type only while
// the function has a single declaration. With several, the types have to match exactly.
TEST(ShaderLanguageFunctions, OverloadsAndSignatures) {
	SL parser;
	// Two accepted forms are easy to miss here: the parameter list of h ends with a comma, and the
	// only return of g sits inside an if. A non-void function needs a return somewhere in its
	// body; the check does not ask that every path reaches one.
	const char *code = "shader_type spatial;\n"
					   "float f(float a) { return a; }\n"
					   "float f(int a) { return float(a); }\n"
					   "void h(in sampler2D s, const float k, inout vec3 v, float t,) {}\n"
					   "float g() { if (true) { return 1.0; } }\n"
					   "void fragment() { float x = f(1); float y = f(1.0); }\n";
	ASSERT_EQ(compile_error(parser, code), "");
	const SL::ShaderNode *shader = parser.get_shader();
	// Positions follow the source: f(float) at 0, f(int) at 1, h at 2, g at 3 and fragment at 4.
	// The checks below use these numbers.
	ASSERT_EQ(shader->vfunctions.size(), 5);
	EXPECT_EQ(shader->vfunctions[0].name, StringName("f"));
	// The first overload keeps its plain name and the second gets "@2" added, so both fit in a map
	// keyed by name. Code that shows a name to the user needs written_name, which stays "f".
	EXPECT_EQ(shader->vfunctions[1].name, StringName("f@2"));
	EXPECT_EQ(shader->vfunctions[1].written_name, StringName("f"));
	EXPECT_EQ(shader->vfunctions[1].function->name, StringName("f@2"));
	EXPECT_TRUE(shader->vfunctions[0].callable);
	// Entry 4 is the stage function fragment. This flag goes with the refusal "can't be called
	// from source code", and can_discard below is set on the function node, not on this entry.
	EXPECT_FALSE(shader->vfunctions[4].callable);
	EXPECT_TRUE(shader->vfunctions[4].function->can_discard);
	const SL::FunctionNode *h = shader->functions["h"].function;
	ASSERT_EQ(h->arguments.size(), 4); // the trailing comma adds nothing
	EXPECT_EQ(h->arguments[1].is_const, true);
	EXPECT_EQ(h->arguments[2].qualifier, SL::ARGUMENT_QUALIFIER_INOUT);
	// The int constant matches the int overload exactly; the float the float overload.
	EXPECT_TRUE(shader->vfunctions[4].uses_function.has("f@2"));
	// fragment calls f twice in the source, and the two calls are recorded under the stored names,
	// so each overload counts as a function of its own.
	EXPECT_TRUE(shader->vfunctions[4].uses_function.has("f"));

	// Declared once, f(1) converts the constant to the parameter's type.
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nfloat f(float x) { return x; }\nvoid fragment() { ALPHA = f(1); }"), "");
	// Walks from the body to the call: the first statement is the assignment to ALPHA, whose
	// argument 1 is the right side, the call of f.
	const SL::BlockNode *body = parser.get_shader()->functions["fragment"].function->body;
	const SL::OperatorNode *assign = static_cast<const SL::OperatorNode *>(body->statements.front()->get());
	const SL::OperatorNode *call = static_cast<const SL::OperatorNode *>(assign->arguments[1]);
	ASSERT_EQ(call->op, SL::OP_CALL);
	// In a call node the passed arguments start at index 1, so this is the 1 written in f(1). It
	// has to be a constant still, not a conversion wrapped around one.
	ASSERT_EQ(call->arguments[1]->type, SL::Node::NODE_TYPE_CONSTANT);
	// The constant itself was changed from int 1 to float 1.0, which is why its value is read
	// through real.
	EXPECT_EQ(call->arguments[1]->get_datatype(), SL::TYPE_FLOAT);
	EXPECT_EQ(call->arguments[1]->get_values()[0].real, 1.0f);
	// Once overloaded, no conversion: f(true) matches nothing.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nfloat f(float x) { return x; }\nfloat f(int x) { return 1.0; }\nvoid fragment() { ALPHA = f(true); }"),
			"No matching function for \"f\" call:\n\tcandidate function \"f(float)\" not viable, argument 1 should be float but is bool.\n\tcandidate function \"f(int)\" not viable, argument 1 should be int but is bool.");
}

// The refusals come first, then one shader with the accepted forms. A size must be a positive
// integer constant: 0, -1, 2.0 and a local variable fail, and so does 2147483648u, one more than a
// 32-bit int can hold. A written size must equal the number of elements, and an array passed to a
// struct constructor must have the size of the member.
TEST(ShaderLanguageArrays, SizeClausesAndLiterals) {
	const MessageCase cases[] = {
		{ "void f() { float a[0]; }", "Expected a positive integer constant." },
		{ "void f() { float a[-1]; }", "Expected a positive integer constant." },
		{ "void f() { float a[2.0]; }", "Expected a positive integer constant." },
		{ "void f() { int n = 2; float a[n]; }", "Expected a positive integer constant." },
		{ "void f() { float a[2147483648u]; }", "Expected a positive integer constant." },
		{ "void f() { float a[2; }", "Expected a ']'." },
		{ "void f() { float[2] a[3]; }", "Array size is already defined." },
		{ "void f() { float a[3] = float[3](1.0, 2.0); }", "Array size mismatch. Expected 3 elements (found 2)." },
		{ "void f() { float x = float[3](1.0, 2.0)[0]; }", "Array size mismatch. Expected 3 elements (found 2)." },
		{ "void f() { int x = {1, 2.0}[0]; }", "Invalid assignment of 'float' to 'int'." },
		{ "void f() { float x = float[2]()[0]; }", "Expected expression, found: 'PARENTHESIS_CLOSE'." },
		{ "void f() { float x = float[2] 1.0; }", "Expected array initialization." },
		{ "struct S { vec2 p[2]; };\nvoid f() { S s = S(vec2[3](vec2(0.0), vec2(1.0), vec2(2.0))); }", "Cannot convert from 'vec2[3]' to 'vec2[2]'." },
		{ "struct S { vec2 p[2]; };\nvoid f() { vec2 a = vec2(0.0); S s = S({a, a, a}); }", "Array size mismatch. Expected 2 elements (found 3)." },
		{ "struct S { float p[2]; };\nvoid f() { float q[3]; S s = S(q); }", "Invalid assignment of 'float[3]' to 'float[2]'." },
	};
	expect_messages(cases, std::size(cases));

	SL parser;
	// Sizes come here from a global constant, from an unsigned literal and, for float[] and
	// vec2[], from the number of elements. The literals can also be indexed directly, with or
	// without a type in front.
	const char *code = "shader_type spatial;\n"
					   "const int N = 2;\n"
					   "struct S { vec2 p[2]; };\n"
					   "void f() {\n"
					   "  float a[N] = float[](1.0, 2.0);\n"
					   "  float b[2u] = {3.0, 4.0};\n"
					   "  vec2 q[2];\n"
					   "  S s = S(q);\n"
					   "  S t = S(vec2[](vec2(0.0), vec2(1.0)));\n"
					   "  float x = float[](1.0, 2.0)[1] + {5.0, 6.0}[0];\n"
					   "}\n";
	ASSERT_EQ(compile_error(parser, code), "");
	const SL::BlockNode *body = parser.get_shader()->functions["f"].function->body;
	// The variable is declared as a[N] with N = 2, so the tree holds the computed size and not the
	// name.
	EXPECT_EQ(body->variables["a"].array_size, 2);
	EXPECT_EQ(body->variables["b"].array_size, 2);
	// Statement 3 is S s = S(q), after the declarations of a, b and q. A statement added before it
	// in the source changes this index, and the unchecked cast would then read another node.
	const SL::VariableDeclarationNode *s = static_cast<const SL::VariableDeclarationNode *>(body->statements.get(3));
	// s is not an array, so its declaration holds a single initializer, the constructor.
	const SL::OperatorNode *construct = static_cast<const SL::OperatorNode *>(s->declarations[0].initializer[0]);
	// A struct constructor has an operator of its own, but its arguments start at index 1 as in a
	// call, so q is found there.
	EXPECT_EQ(construct->op, SL::OP_STRUCT);
	// An array variable given whole is the value itself, not a copy in a constructor.
	EXPECT_EQ(construct->arguments[1]->type, SL::Node::NODE_TYPE_ARRAY);
}

} // namespace shader_language_declarations_test
