// Tests of the shading-language top level: the shader_type line, render and stencil mode lists,
// structs, uniform groups, varyings with the final varying checks, and the messages and lines of
// their errors. The stage tables are small ones written here.
#include "servers/rendering/shader_language.h"

#include <gtest/gtest.h>

namespace shader_language_top_level_test {

using SL = ShaderLanguage;

// A mode without options is written as its bare name, like "unshaded". With options it is written
// as name, underscore and option: "blend" with "add" is "blend_add", and "blend" alone is then
// refused.
SL::ModeInfo mode(const char *p_name, std::initializer_list<const char *> p_options = {}) {
	SL::ModeInfo info;
	info.name = p_name;
	for (const char *option : p_options) {
		info.options.push_back(option);
	}
	return info;
}

// Builds a small language description for the tests. Two entries are picked to be easily confused:
// "alpha_to_coverage" is the beginning of "alpha_to_coverage_and_one", and "less" the beginning of
// "less_or_equal", so a match on the beginning alone would choose the wrong mode.
SL::ShaderCompileInfo spatial_info() {
	SL::ShaderCompileInfo info;
	// The expected messages list the valid types in this same order, so changing it here breaks
	// them.
	for (const char *type : { "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" }) {
		info.shader_types.insert(type);
	}
	info.render_modes.push_back(mode("blend", { "mix", "add", "sub", "mul" }));
	info.render_modes.push_back(mode("unshaded"));
	info.render_modes.push_back(mode("alpha_to_coverage"));
	info.render_modes.push_back(mode("alpha_to_coverage_and_one"));
	info.stencil_modes.push_back(mode("read"));
	info.stencil_modes.push_back(mode("write"));
	info.stencil_modes.push_back(mode("compare", { "less", "equal", "less_or_equal" }));
	SL::FunctionInfo vertex;
	SL::BuiltInInfo vertex_builtin;
	vertex_builtin.type = SL::TYPE_VEC3;
	// This built-in is what makes "varying float VERTEX" a redefinition in the error cases.
	vertex.built_ins.insert("VERTEX", vertex_builtin);
	vertex.main_function = true;
	info.functions.insert("vertex", vertex);
	SL::FunctionInfo fragment;
	fragment.main_function = true;
	fragment.can_discard = true;
	info.functions.insert("fragment", fragment);
	return info;
}

struct ErrorCase {
	const char *code;
	const char *message;
	int line;
};

TEST(ShaderLanguageTopLevel, ErrorsWithTheirLines) {
	const String types = "'spatial', 'canvas_item', 'particles', 'sky', 'fog', 'texture_blit'";
	const ErrorCase cases[] = {
		{ "", "Expected 'shader_type' at the beginning of shader. Valid types are: 'spatial', 'canvas_item', 'particles', 'sky', 'fog', 'texture_blit'.", 1 },
		{ "shader_type;", "Expected an identifier after 'shader_type', indicating the type of shader. Valid types are: 'spatial', 'canvas_item', 'particles', 'sky', 'fog', 'texture_blit'.", 1 },
		{ "shader_type mesh;", "Invalid shader type. Valid types are: 'spatial', 'canvas_item', 'particles', 'sky', 'fog', 'texture_blit'", 1 },
		{ "shader_type spatial", "Expected a ';' after 'shader_type spatial'.", 1 },
		{ "shader_type spatial;\nshader_type spatial;", "Shader type is already defined.", 2 },
		{ "shader_type spatial;\nrender_mode unshaded\nblend_add;", "Unexpected token: 'IDENTIFIER(blend_add)'.", 3 },
		{ "shader_type spatial;\nrender_mode unshaded, unshaded;", "Duplicated render mode: 'unshaded'.", 2 },
		{ "shader_type spatial;\nrender_mode blend_mix, blend_add;", "Redefinition of render mode: 'blend_add'. The 'blend' mode has already been set to 'blend_mix'.", 2 },
		{ "shader_type spatial;\nrender_mode blend_mix;\nrender_mode blend_add;", "Redefinition of render mode: 'blend_add'. The 'blend' mode has already been set to 'blend_mix'.", 3 },
		{ "shader_type spatial;\nrender_mode blend;", "Invalid render mode: 'blend'.", 2 },
		{ "shader_type spatial;\nrender_mode blend_foo;", "Invalid render mode: 'blend_foo'.", 2 },
		// The whole name must match: a longer name, or another separator, is no mode.
		{ "shader_type spatial;\nrender_mode unshaded2;", "Invalid render mode: 'unshaded2'.", 2 },
		{ "shader_type spatial;\nrender_mode blendXadd;", "Invalid render mode: 'blendXadd'.", 2 },
		{ "shader_type spatial;\nrender_mode ;", "Expected an identifier for render mode.", 2 },
		{ "shader_type spatial;\nstencil_mode 256;", "Stencil mode reference value cannot be greater than 255: '256'.", 2 },
		// A literal past the 64-bit range is named by the nearest 64-bit value.
		{ "shader_type spatial;\nstencil_mode 99999999999999999999999;", "Stencil mode reference value cannot be greater than 255: '9223372036854775807'.", 2 },
		{ "shader_type spatial;\nstencil_mode 1, read, 2;", "Duplicated stencil mode reference value: '2'.", 2 },
		{ "shader_type spatial;\nstencil_mode 1.0;", "Expected an identifier for stencil mode.", 2 },
		{ "shader_type spatial;\nstencil_mode compare_less, compare_equal;", "Redefinition of stencil mode: 'compare_equal'. The 'compare' mode has already been set to 'compare_less'.", 2 },
		{ "shader_type spatial;\ngroup_uniforms;", "Group needs to be opened before.", 2 },
		{ "shader_type spatial;\ngroup_uniforms a.;", "Expected an uniform subgroup identifier.", 2 },
		{ "shader_type spatial;\ngroup_uniforms a b;", "Expected a ';' or '.'.", 2 },
		{ "shader_type spatial;\ngroup_uniforms 5;", "Expected an uniform group identifier.", 2 },
		{ "shader_type spatial;\ngroup_uniforms a;\ngroup_uniforms 5;", "Expected an uniform group identifier or `;`.", 3 },
		{ "shader_type spatial;\nstruct S { S a; };", "Expected data type.", 2 },
		{ "shader_type spatial;\nstruct S { float a, a; };", "Redefinition of 'a'.", 2 },
		{ "shader_type spatial;\nstruct S { };", "Empty structs are not allowed.", 2 },
		{ "shader_type spatial;\nstruct S { struct T; };", "Nested structs are not allowed.", 2 },
		{ "shader_type spatial;\nstruct S { sampler2D t; };", "A 'sampler2D' data type is not allowed here.", 2 },
		{ "shader_type spatial;\nstruct S { lowp bool b; };", "The precision modifier cannot be used on boolean types.", 2 },
		{ "shader_type spatial;\nstruct S { float a; }\nstruct T { float b; };", "Expected a ';'.", 3 },
		{ "shader_type spatial;\nstruct S { float a; };\nstruct S { float b; };", "Redefinition of 'S'.", 3 },
		{ "shader_type spatial;\nstruct S { float a[0]; };", "Expected a positive integer constant.", 2 },
		{ "shader_type spatial;\nvarying float[2] v[3];", "Array size is already defined.", 2 },
		{ "shader_type spatial;\nvarying float v[2]", "Expected a ';'.", 2 },
		{ "shader_type spatial;\nvarying float v", "Expected a ';' or '['.", 2 },
		{ "shader_type spatial;\nvarying flat bool b;", "Interpolation modifier 'flat' cannot be used with boolean types.", 2 },
		{ "shader_type spatial;\nvarying sampler2D s;", "Invalid data type for varying.", 2 },
		{ "shader_type spatial;\nvarying void v;", "The 'void' data type is not allowed here.", 2 },
		{ "shader_type spatial;\nvarying float VERTEX;", "Redefinition of 'VERTEX'.", 2 },
		{ "shader_type spatial;\nvarying float v;\nvarying vec2 v;", "Redefinition of 'v'.", 3 },
		{ "shader_type sky;\nvarying float v;", "Varyings cannot be used in 'sky' shaders.", 2 },
		{ "shader_type spatial;\nvarying int i;\nvarying float f;", "Varying with integer data type must be declared with `flat` interpolation qualifier.", 2 },
		{ "shader_type spatial;\nvarying mat4 m[8];\n", "Too many varyings used in shader (32 used, maximum supported is 31).", 2 },
		// A size as large as the language allows must not wrap the running count.
		{ "shader_type spatial;\nvarying mat4 m[2147483647];\n", "Too many varyings used in shader (8589934588 used, maximum supported is 31).", 2 },
	};
	(void)types;
	SL parser;
	for (const ErrorCase &c : cases) {
		// There is no clear() between the cases: compile() itself has to drop the previous error,
		// or the first message would stay for the whole table. Each case also gets a freshly built
		// description.
		EXPECT_EQ(parser.compile(c.code, spatial_info()), ERR_PARSE_ERROR) << c.code;
		EXPECT_EQ(parser.get_error_text(), String(c.message)) << c.code;
		EXPECT_EQ(parser.get_error_line(), c.line) << c.code;
	}
}

// One text with many accepted forms, followed by checks of the tree built from it. It includes 255
// as the highest stencil reference, a struct used as a member of a later one, and a bool varying,
// which is allowed as long as it has no "flat".
TEST(ShaderLanguageTopLevel, AcceptedDeclarations) {
	SL parser;
	const char *code = "// a spatial shader\n"
					   "shader_type spatial;\n"
					   "render_mode blend_add, unshaded, alpha_to_coverage_and_one;\n"
					   "stencil_mode read, compare_less, 255;\n"
					   "struct Light { highp vec3 color; float[2] range, falloff; int ids[3]; };\n"
					   "struct Pair { Light a; mat2 m; };\n"
					   "group_uniforms surface.detail;\n"
					   "varying float v[2];\n"
					   "varying flat int index;\n"
					   "varying smooth mediump vec3 normal_dir;\n"
					   "varying bool b;\n";
	// Prints the parser's message on failure, as the result code alone would not tell which
	// declaration was refused.
	ASSERT_EQ(parser.compile(code, spatial_info()), OK) << parser.get_error_text().utf8().get_data();
	const SL::ShaderNode *shader = parser.get_shader();
	ASSERT_NE(shader, nullptr);
	ASSERT_EQ(shader->render_modes.size(), 3);
	EXPECT_EQ(shader->render_modes[0], StringName("blend_add"));
	EXPECT_EQ(shader->render_modes[2], StringName("alpha_to_coverage_and_one"));
	// The stencil_mode line has three items but gives two modes, because the number goes to
	// stencil_reference.
	ASSERT_EQ(shader->stencil_modes.size(), 2);
	EXPECT_EQ(shader->stencil_modes[1], StringName("compare_less"));
	EXPECT_EQ(shader->stencil_reference, 255);

	ASSERT_EQ(shader->vstructs.size(), 2);
	// The structs can be reached in two ways: vstructs by index in the order of declaration, and
	// structs by name.
	EXPECT_EQ(shader->vstructs[0].name, StringName("Light"));
	const SL::StructNode *light = shader->structs["Light"].shader_struct;
	// Four members from three declarations: color, range, falloff and ids.
	ASSERT_EQ(light->members.size(), 4);
	const SL::MemberNode *color = light->members.front()->get();
	EXPECT_EQ(color->datatype, SL::TYPE_VEC3);
	EXPECT_EQ(color->precision, SL::PRECISION_HIGHP);
	EXPECT_EQ(light->members.get(2)->array_size, 2); // the size before the names applies to both
	EXPECT_EQ(light->members.get(2)->name, StringName("falloff"));
	// A size after the name belongs to that name alone.
	EXPECT_EQ(light->members.back()->get()->array_size, 3);
	const SL::MemberNode *pair_a = shader->structs["Pair"].shader_struct->members.front()->get();
	// A member of struct type has the general type TYPE_STRUCT; which struct it is can be told
	// only from struct_name.
	EXPECT_EQ(pair_a->datatype, SL::TYPE_STRUCT);
	EXPECT_EQ(pair_a->struct_name, StringName("Light"));

	ASSERT_EQ(shader->varyings.size(), 4);
	EXPECT_EQ(shader->varyings["v"].array_size, 2);
	EXPECT_EQ(shader->varyings["v"].interpolation, SL::INTERPOLATION_DEFAULT);
	EXPECT_EQ(shader->varyings["index"].interpolation, SL::INTERPOLATION_FLAT);
	EXPECT_EQ(shader->varyings["normal_dir"].precision, SL::PRECISION_MEDIUMP);
	// The text has no function that reads or writes the varying, so it has not been given a stage.
	EXPECT_EQ(shader->varyings["b"].stage, SL::ShaderNode::Varying::STAGE_UNASSIGNED);

	// A size before the name and one after it give the same varying.
	ASSERT_EQ(parser.compile("shader_type spatial; varying float[2] v;", spatial_info()), OK);
	// The tree is fetched again because the variable shader still points to the one from the first
	// compile.
	EXPECT_EQ(parser.get_shader()->varyings["v"].array_size, 2);

	// An include has no shader_type line and may be empty.
	SL::ShaderCompileInfo include = spatial_info();
	// The flag turns the rule for the first line around: an empty text is now accepted, and a
	// shader_type line, required otherwise, gets the same message as a second one would.
	include.is_include = true;
	EXPECT_EQ(parser.compile("", include), OK);
	EXPECT_TRUE(parser.get_shader()->varyings.is_empty());
	EXPECT_EQ(parser.compile("shader_type spatial;", include), ERR_PARSE_ERROR);
	EXPECT_EQ(parser.get_error_text(), "Shader type is already defined.");
}

// Tests both sides of the limit. Each float takes one slot, so v0 to v30 fill all 31 and one more
// makes 32.
TEST(ShaderLanguageTopLevel, VaryingLimitCountsFromTheBase) {
	SL parser;
	String code = "shader_type spatial;\n";
	for (int i = 0; i < 31; i++) {
		code += "varying float v" + itos(i) + ";\n";
	}
	EXPECT_EQ(parser.compile(code, spatial_info()), OK) << parser.get_error_text().utf8().get_data();
	EXPECT_EQ(parser.compile(code + "varying float extra;\n", spatial_info()), ERR_PARSE_ERROR);
	EXPECT_EQ(parser.get_error_text(), "Too many varyings used in shader (32 used, maximum supported is 31).");
	EXPECT_EQ(parser.get_error_line(), 33);

	SL::ShaderCompileInfo info = spatial_info();
	// The count starts at 30 instead of 0, so the first varying reaches 31, still allowed, and the
	// second makes 32.
	info.base_varying_index = 30;
	EXPECT_EQ(parser.compile("shader_type spatial; varying float a; varying float b;", info), ERR_PARSE_ERROR);
	EXPECT_EQ(parser.get_error_text(), "Too many varyings used in shader (32 used, maximum supported is 31).");
}

TEST(ShaderLanguageTopLevel, ClearReleasesTheTree) {
	SL parser;
	ASSERT_EQ(parser.compile("shader_type spatial; struct S { float a; };", spatial_info()), OK);
	// Makes sure there is a tree to release; otherwise the null check after clear() would prove
	// nothing.
	EXPECT_NE(parser.get_shader(), nullptr);
	parser.clear();
	EXPECT_EQ(parser.get_shader(), nullptr); // no pointer into the freed tree stays behind
	EXPECT_FALSE(parser.has_error());
}

TEST(ShaderLanguageTopLevel, ErrorInsideAnInclude) {
	SL parser;
	const char *code = "shader_type spatial;\n"
					   "@@>res://lib.inc\n"
					   "varying float a;\n"
					   "varying flat bool b;\n"
					   "@@<res://lib.inc\n";
	EXPECT_EQ(parser.compile(code, spatial_info()), ERR_PARSE_ERROR);
	EXPECT_EQ(parser.get_error_text(), "Interpolation modifier 'flat' cannot be used with boolean types.");
	EXPECT_EQ(parser.get_error_line(), 2);
	const Vector<SL::FilePosition> positions = parser.get_include_positions();
	// Parsing stops at the error, before the exit marker, so the include's entry is still on the
	// stack and both positions can be reported.
	ASSERT_EQ(positions.size(), 2);
	EXPECT_EQ(positions[0].line, 2);
	EXPECT_EQ(positions[1].file, "res://lib.inc");
	EXPECT_EQ(positions[1].line, 2);
}

} // namespace shader_language_top_level_test
