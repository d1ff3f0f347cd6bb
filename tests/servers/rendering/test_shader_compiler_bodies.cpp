// Tests of the GLSL the compiler writes for constants, function bodies, statements, expressions,
// calls and texture reads, and of how called functions are placed before the entry functions.
// Also: a negated negation keeps both minuses, time read in a called function raises the time
// flag of the stage that reaches it, a failing generator check refuses the compilation, and a sum
// of many thousand terms is written without exhausting the stack.
#include "servers/rendering/shader_compiler.h"

#include "servers/rendering/shader_types.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace shader_compiler_bodies_test {

namespace RSE = RenderingServerEnums;

// Returns a copy, so the text outlives the temporary UTF-8 buffer, and failures print as readable
// strings.
std::string bodies_text(const String &p_text) {
	return p_text.utf8().get_data();
}

// Holds everything one compilation reads and writes. The actions point at the uniform map of this
// same object, so it should be used in place and not copied.
struct BodiesSetup {
	ShaderTypes types;
	ShaderCompiler compiler;
	HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> uniforms;
	ShaderCompiler::IdentifierActions actions;
	ShaderCompiler::GeneratedCode gen;

	explicit BodiesSetup(ShaderCompiler::DefaultIdentifierActions p_defaults = default_actions()) {
		compiler.setup_actions(p_defaults);
		actions.uniforms = &uniforms;
		actions.entry_point_stages[StringName("vertex")] = ShaderCompiler::STAGE_VERTEX;
		actions.entry_point_stages[StringName("fragment")] = ShaderCompiler::STAGE_FRAGMENT;
		// Light shares the fragment stage, so the functions it calls and the time it reads are
		// counted there.
		actions.entry_point_stages[StringName("light")] = ShaderCompiler::STAGE_FRAGMENT;
	}
	static ShaderCompiler::DefaultIdentifierActions default_actions() {
		ShaderCompiler::DefaultIdentifierActions defaults;
		defaults.renames[StringName("ALBEDO")] = "albedo";
		defaults.renames[StringName("UV")] = "uv_interp";
		defaults.renames[StringName("VERTEX")] = "vertex";
		defaults.renames[StringName("TIME")] = "global_time";
		// Together with the repeat mode below, this is what a texture without hints falls back to:
		// the texture test sees it as SAMPLER_LINEAR_WITH_MIPMAPS_REPEAT.
		defaults.default_filter = ShaderLanguage::FILTER_LINEAR_MIPMAP;
		defaults.default_repeat = ShaderLanguage::REPEAT_ENABLE;
		defaults.base_uniform_string = "material.";
		return defaults;
	}
	// The result stays in gen, where code() and the tests read it, so the return value should be
	// checked first.
	Error compile(const std::string &p_code) {
		return compiler.compile(RSE::SHADER_SPATIAL, String::parse_utf8(p_code.c_str()), &actions, "", gen);
	}
	std::string code(const char *p_function) const {
		// The lookup does not add a missing key, and the placeholder makes an absent function show
		// up plainly in a failed comparison.
		const String *text = gen.code.getptr(String(p_function));
		return text ? bodies_text(*text) : std::string("<none>");
	}
};

// Statement and expression texts, each the whole body of a fragment function.
struct BodyCase {
	const char *source;
	// Compared as a whole, tabs and line ends included, so a change of layout in the writer breaks
	// a row even where the GLSL still means the same.
	const char *expected;
};

TEST(ShaderCompilerBodies, StatementAndExpressionTexts) {
	// Braced bodies of control flow are blocks inside the statement's block, written as a nested
	// block statement; return, break, continue and discard carry no indent and no line end.
	const BodyCase cases[] = {
		{ "float a; float b = 1.0; float c = 2.0; a = b + c;", "\t{\n\t\tfloat m_a;\n\t\tfloat m_b=1.0;\n\t\tfloat m_c=2.0;\n\t\tm_a=(m_b + m_c);\n\t}\n" },
		{ "int a = 1, b;", "\t{\n\t\tint m_a=1,m_b;\n\t}\n" },
		{ "bool x = true; float y = 1.0; float z = x ? y : 2.0;", "\t{\n\t\tbool m_x=true;\n\t\tfloat m_y=1.0;\n\t\tfloat m_z=(m_x?m_y:2.0);\n\t}\n" },
		{ "int k = 1; int a[3] = int[3](k, 2, 3);", "\t{\n\t\tint m_k=1;\n\t\tint m_a[3]=int[3](m_k,2,3);\n\t}\n" },
		{ "int a[3] = {1, 2, 3};", "\t{\n\t\tint m_a[3]=int[3](1,2,3);\n\t}\n" },
		{ "float k = 1.0; vec3 v = vec3(k, 2.0, 3.0); ALBEDO = v.xyz;", "\t{\n\t\tfloat m_k=1.0;\n\t\tvec3 m_v=vec3(m_k, 2.0, 3.0);\n\t\talbedo=m_v.xyz;\n\t}\n" },
		{ "vec3 v = vec3(1.0, 2.0, 3.0);", "\t{\n\t\tvec3 m_v=vec3(1.0,2.0,3.0);\n\t}\n" },
		{ "for (int i = 0, j = 0; i < 4; i++, j++) { ALBEDO.x = 1.0; }", "\t{\n\t\tfor (int m_i=0,m_j=0;(m_i < 4);m_i++,m_j++)\n\t\t{\n\t\t\t\t\t{\n\t\t\talbedo.x=1.0;\n\t\t}\n;\n\t\t}\n\t}\n" },
		{ "int i = 0; if (i > 1) { i = 2; } else { discard; }", "\t{\n\t\tint m_i=0;\n\t\tif ((m_i > 1))\n\t\t{\n\t\t\t\t\t{\n\t\t\tm_i=2;\n\t\t}\n;\n\t\t}\n\t\telse\n\t\t{\n\t\t\t\t\t{\ndiscard;\t\t}\n;\n\t\t}\n\t}\n" },
		{ "int i = 0; while (i < 3) { i += 1; }", "\t{\n\t\tint m_i=0;\n\t\twhile ((m_i < 3))\n\t\t{\n\t\t\t\t\t{\n\t\t\tm_i+=1;\n\t\t}\n;\n\t\t}\n\t}\n" },
		{ "int i = 2; switch (i) { case 1: break; default: break; }", "\t{\n\t\tint m_i=2;\n\t\tswitch (m_i)\n\t\t{\n\t\t\tcase 1:\n\t\t\t{\nbreak;\t\t\t}\n\t\t\tdefault:\n\t\t\t{\nbreak;\t\t\t}\n\t\t}\n\t}\n" },
		// A negated negation keeps its minus: "-(" before an operand text that starts with one.
		{ "float x = 1.0; float y = -(-x);", "\t{\n\t\tfloat m_x=1.0;\n\t\tfloat m_y=-(-m_x);\n\t}\n" },
		{ "int i = 1; int j = -(--i);", "\t{\n\t\tint m_i=1;\n\t\tint m_j=-(--m_i);\n\t}\n" },
		{ "int i = 1; int j = -i; j = ~j; bool b = !(j > 0);", "\t{\n\t\tint m_i=1;\n\t\tint m_j=-m_i;\n\t\tm_j=~m_j;\n\t\tbool m_b=!(m_j > 0);\n\t}\n" },
		{ "float a__b = 1.0;", "\t{\n\t\tfloat m_a_dus_b=1.0;\n\t}\n" },
	};
	// User names gain "m_", and a double underscore, which GLSL reserves, is replaced: a__b
	// becomes m_a_dus_b. A constructor with a variable in it is written with spaces, vec3(m_k,
	// 2.0, 3.0), while one of constants alone is written as a value without them,
	// vec3(1.0,2.0,3.0).
	for (const BodyCase &c : cases) {
		// A new set-up for each row, so that no name or flag carries over from the row before.
		BodiesSetup setup;
		ASSERT_EQ(setup.compile(std::string("shader_type spatial;\nvoid fragment() {") + c.source + "}\n"), OK) << c.source;
		EXPECT_EQ(setup.code("fragment"), c.expected) << c.source;
	}
}

TEST(ShaderCompilerBodies, ConstantsAndFunctionPlacement) {
	// In the source below, fragment calls a, b and mix3, and b calls c. Light calls c as well,
	// which gives c two ways into the fragment stage.
	BodiesSetup setup;
	ASSERT_EQ(setup.compile("shader_type spatial;\n"
							"const int COUNT = 4;\n"
							"float c() { return 1.0; }\n"
							"float b() { return c(); }\n"
							"float a() { return 2.0; }\n"
							"float unused() { return 3.0; }\n"
							"float mix3(inout vec3 v, const float t) { v *= t; return t; }\n"
							"void fragment() { vec3 v = vec3(1.0); ALBEDO = vec3(b() + a() + mix3(v, float(COUNT))); }\n"
							"void light() { float x = c(); }\n"),
			OK);
	const std::string fragment_globals = bodies_text(setup.gen.stage_globals[ShaderCompiler::STAGE_FRAGMENT]);
	EXPECT_NE(fragment_globals.find("const int m_COUNT=4;\n"), std::string::npos);
	// Constants go to both stages, even though this shader has no vertex function.
	EXPECT_NE(bodies_text(setup.gen.stage_globals[ShaderCompiler::STAGE_VERTEX]).find("const int m_COUNT=4;\n"), std::string::npos);
	// Callees before callers, siblings by name, each once per stage; the unused one nowhere.
	const size_t a = fragment_globals.find("float m_a()");
	const size_t c = fragment_globals.find("float m_c()");
	const size_t b = fragment_globals.find("float m_b()");
	// The leading line break ties the match to the start of a line, and the text checks that the
	// inout and const qualifiers are kept.
	const size_t mix3 = fragment_globals.find("\nfloat m_mix3(inout vec3 m_v, const float m_t)\n");
	ASSERT_NE(a, std::string::npos);
	ASSERT_NE(b, std::string::npos);
	ASSERT_NE(c, std::string::npos);
	ASSERT_NE(mix3, std::string::npos);
	// By name, a comes first; b follows but needs c ahead of it, which gives a, c, b, mix3.
	EXPECT_LT(a, c);
	EXPECT_LT(c, b);
	EXPECT_LT(b, mix3);
	// The search starts one character past the first match, so it can only find a second copy,
	// such as one written again for light.
	EXPECT_EQ(fragment_globals.find("float m_c()", c + 1), std::string::npos);
	EXPECT_EQ(fragment_globals.find("m_unused"), std::string::npos);
	// The vertex stage reaches no function. The constant m_COUNT does not disturb this search,
	// because matching is case sensitive.
	EXPECT_EQ(bodies_text(setup.gen.stage_globals[ShaderCompiler::STAGE_VERTEX]).find("m_c"), std::string::npos);
	EXPECT_NE(fragment_globals.find("\nfloat m_b()\n\t{\nreturn m_c();\t}\n"), std::string::npos) << fragment_globals;
	EXPECT_TRUE(setup.gen.code.has("fragment"));
	EXPECT_TRUE(setup.gen.code.has("light"));
	// The code map is for entry functions; a helper such as b goes into the stage globals.
	EXPECT_FALSE(setup.gen.code.has("b"));
}

TEST(ShaderCompilerBodies, TimeFlagsFollowTheStagesThatReachTheReader) {
	struct TimeCase {
		const char *source;
		bool vertex;
		bool fragment;
	};
	const TimeCase cases[] = {
		{ "void vertex() { float t = TIME; }\n", true, false },
		{ "void fragment() { float t = TIME; }\n", false, true },
		{ "void light() { float t = TIME; }\n", false, true },
		// Read in a called function: the stage of the entry function that reaches it.
		{ "float now() { return TIME; }\nfloat later() { return now(); }\nvoid vertex() { float t = later(); }\n", true, false },
		{ "float now() { return TIME; }\nvoid fragment() { float t = now(); }\n", false, true },
		{ "float now() { return TIME; }\nvoid fragment() { }\n", false, false },
	};
	// The fourth row puts two calls between the entry function and the read. In the last row
	// nothing calls the reader, so neither flag may rise.
	for (const TimeCase &c : cases) {
		BodiesSetup setup;
		ASSERT_EQ(setup.compile(std::string("shader_type spatial;\n") + c.source), OK) << c.source;
		EXPECT_EQ(setup.gen.uses_vertex_time, c.vertex) << c.source;
		EXPECT_EQ(setup.gen.uses_fragment_time, c.fragment) << c.source;
	}
}

TEST(ShaderCompilerBodies, UsageAndWriteFlags) {
	ShaderCompiler::DefaultIdentifierActions defaults = BodiesSetup::default_actions();
	defaults.usage_defines[StringName("SCREEN_UV")] = "#define SCREEN_UV_USED\n";
	// A leading "@" refers to the entry of another name, so FRAGCOORD yields the define text of
	// SCREEN_UV.
	defaults.usage_defines[StringName("FRAGCOORD")] = "@SCREEN_UV";
	BodiesSetup setup(defaults);
	bool albedo_written = false;
	bool discard_used = false;
	bool normal_written = false;
	// The compiler writes through these pointers, so the flags must live until compile() has
	// returned. They start as false, so a true value can only come from the compilation.
	setup.actions.write_flag_pointers[StringName("ALBEDO")] = &albedo_written;
	setup.actions.write_flag_pointers[StringName("NORMAL")] = &normal_written;
	// DISCARD stands for the discard statement here; the shader has no variable of that name.
	setup.actions.usage_flag_pointers[StringName("DISCARD")] = &discard_used;
	ASSERT_EQ(setup.compile("shader_type spatial;\n"
							"void set_albedo(inout vec3 target) { target = vec3(1.0); }\n"
							"void fragment() { vec4 f = FRAGCOORD; vec2 s = SCREEN_UV; f = FRAGCOORD; float w = modf(1.5, NORMAL.y); set_albedo(ALBEDO); if (w > 0.0) { discard; } }\n"),
			OK);
	EXPECT_TRUE(albedo_written); // passed to an inout parameter
	EXPECT_TRUE(normal_written); // an out argument of a built-in, through a swizzle
	EXPECT_TRUE(discard_used);
	// FRAGCOORD is read twice but adds its define once. SCREEN_UV still adds the same text again,
	// so repeats are dropped by name and not by text.
	ASSERT_EQ(setup.gen.defines.size(), 2);
	EXPECT_EQ(bodies_text(setup.gen.defines[0]), "#define SCREEN_UV_USED\n");
	EXPECT_EQ(bodies_text(setup.gen.defines[1]), "#define SCREEN_UV_USED\n");
}

TEST(ShaderCompilerBodies, TextureReadsPairTexturesWithSamplers) {
	ShaderCompiler::DefaultIdentifierActions defaults = BodiesSetup::default_actions();
	// This option wraps reads of the screen texture in a multiplication, and the next one swaps in
	// the multiview sampler and coordinates. The two material textures below are untouched by
	// both.
	defaults.apply_luminance_multiplier = true;
	defaults.check_multiview_samplers = true;
	BodiesSetup setup(defaults);
	ASSERT_EQ(setup.compile("shader_type spatial;\n"
							"uniform sampler2D albedo_tex : filter_nearest, repeat_disable;\n"
							"uniform sampler2D plain_tex;\n"
							"uniform sampler2D screen : hint_screen_texture;\n"
							"vec4 take(sampler2D s, vec2 uv) { return texture(s, uv); }\n"
							"void fragment() {\n"
							"\tvec4 a = texture(albedo_tex, UV);\n"
							"\tvec4 b = texture(plain_tex, UV);\n"
							"\tvec4 c = texture(screen, UV);\n"
							"\tivec2 d = textureSize(screen, 0);\n"
							"\tvec4 f = take(albedo_tex, UV);\n"
							"}\n"),
			OK);
	const std::string fragment = setup.code("fragment");
	// The uniform's own hints win over the defaults: filter_nearest with repeat_disable becomes
	// SAMPLER_NEAREST_CLAMP.
	EXPECT_NE(fragment.find("vec4 m_a=texture(sampler2D(m_albedo_tex, SAMPLER_NEAREST_CLAMP), uv_interp);"), std::string::npos) << fragment;
	EXPECT_NE(fragment.find("vec4 m_b=texture(sampler2D(m_plain_tex, SAMPLER_LINEAR_WITH_MIPMAPS_REPEAT), uv_interp);"), std::string::npos) << fragment;
	// The screen texture is read from color_buffer and not under its uniform name. The
	// multiplier's last component is 1.0, so alpha is left unscaled.
	EXPECT_NE(fragment.find("vec4 m_c=(texture(multiviewSampler(color_buffer, SAMPLER_LINEAR_WITH_MIPMAPS_REPEAT), multiview_uv(uv_interp.xy)) * vec4(vec3(sc_luminance_multiplier()), 1.0));"), std::string::npos) << fragment;
	// A size query returns no colour and takes no coordinates, so it gets the multiview sampler
	// but neither the multiplier nor the coordinate wrapper.
	EXPECT_NE(fragment.find("ivec2 m_d=textureSize(multiviewSampler(color_buffer, SAMPLER_LINEAR_WITH_MIPMAPS_REPEAT), 0);"), std::string::npos) << fragment;
	// A sampler parameter takes the sampler its caller's uniform was bound with.
	const std::string globals = bodies_text(setup.gen.stage_globals[ShaderCompiler::STAGE_FRAGMENT]);
	EXPECT_NE(globals.find("return texture(sampler2D(m_s, SAMPLER_NEAREST_CLAMP), m_uv);"), std::string::npos) << globals;
}

TEST(ShaderCompilerBodies, GeneratorFaultRefusesTheCompilation) {
	// No default filter: a texture read with no filter of its own has no sampler to name.
	ShaderCompiler::DefaultIdentifierActions defaults = BodiesSetup::default_actions();
	defaults.default_filter = ShaderLanguage::FILTER_DEFAULT;
	BodiesSetup setup(defaults);
	setup.gen.defines.push_back("kept");
	ErrorCapture capture;
	// The parser accepts this source, so the refusal comes while the code is written, and the
	// result is ERR_BUG where a faulty source gives ERR_PARSE_ERROR.
	EXPECT_EQ(setup.compile("shader_type spatial;\nuniform sampler2D tex;\nvoid fragment() { ALBEDO = texture(tex, UV).rgb; }\n"), ERR_BUG);
	EXPECT_FALSE(capture.errors.empty());
	ASSERT_EQ(setup.gen.defines.size(), 1); // the caller's record is left untouched
	EXPECT_EQ(bodies_text(setup.gen.defines[0]), "kept");
	// The uniform is declared correctly, yet it may not reach the caller's map, since a refused
	// compilation must leave no partial results.
	EXPECT_TRUE(setup.uniforms.is_empty());

	// The same shader with a filter of its own compiles.
	BodiesSetup filtered(defaults);
	EXPECT_EQ(filtered.compile("shader_type spatial;\nuniform sampler2D tex : filter_linear;\nvoid fragment() { ALBEDO = texture(tex, UV).rgb; }\n"), OK);
	EXPECT_TRUE(filtered.uniforms.has(StringName("tex")));
}

TEST(ShaderCompilerBodies, LongSumIsWrittenWithoutDeepRecursion) {
	// Addition groups to the left, so 20000 terms make a tree 19999 levels deep. A writer that
	// called itself once for each level would need as many stack frames.
	const int terms = 20000;
	std::string sum = "x";
	for (int i = 1; i < terms; i++) {
		sum += " + x";
	}
	BodiesSetup setup;
	ASSERT_EQ(setup.compile("shader_type spatial;\nvoid fragment() { float x = 1.0; float y = " + sum + "; }\n"), OK);
	const std::string fragment = setup.code("fragment");
	// One opening bracket for each addition comes first, then each further term closes one: three
	// terms would read ((m_x + m_x) + m_x).
	std::string expected = "float m_y=" + std::string(terms - 1, '(') + "m_x";
	for (int i = 1; i < terms; i++) {
		expected += " + m_x)";
	}
	EXPECT_NE(fragment.find(expected + ";\n"), std::string::npos);
}

// The deepest nesting the parser accepts is written in full.
TEST(ShaderCompilerBodies, DeepestAcceptedNestingIsWritten) {
	// The largest number of nested blocks compiled so far.
	int depth = 0;
	for (int levels = 40; levels <= 400; levels += 40) {
		std::string body;
		for (int i = 0; i < levels; i++) {
			// Each level compares with a different number, so no two conditions in the nest are
			// alike.
			body += "if (x > " + std::to_string(i) + ".0) { ";
		}
		body += "x = -(-(x + 1.0));";
		for (int i = 0; i < levels; i++) {
			body += " }";
		}
		BodiesSetup setup;
		ErrorCapture capture;
		const Error err = setup.compile("shader_type spatial;\nvoid fragment() { float x = 1.0; " + body + " }\n");
		if (err != OK) {
			EXPECT_EQ(err, ERR_PARSE_ERROR); // refused by the parser, never by the writer
			// Nesting deeper than a refused level has nothing more to show, so the first refusal
			// ends the search.
			break;
		}
		// The innermost statement lies below every opened block, so finding it whole shows that
		// the writer got to the bottom, with both minuses kept.
		EXPECT_NE(setup.code("fragment").find("m_x=-(-(m_x + 1.0));"), std::string::npos);
		depth = levels;
	}
	// Without this, a parser that refused even the first 40 levels would let the test pass with no
	// output checked.
	EXPECT_GE(depth, 40);
}

} // namespace shader_compiler_bodies_test
