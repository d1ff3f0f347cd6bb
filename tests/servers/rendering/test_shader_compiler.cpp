// Tests of the shader compiler's driver: the defaults' set-up, the uniforms it records for the
// renderer, a reused generated-code record starting over, and the listing printed for a refused
// source (lines around the error in every open file, then the shader error).
#include "servers/rendering/shader_compiler.h"

#include "core/string/print_string.h"
#include "servers/rendering/shader_types.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shader_compiler_test {

namespace RSE = RenderingServerEnums;

// Collects the printed lines while it lives.
class PrintedLines {
	// Registration passes this record's address, so the object must stay where it was built until
	// its destructor has run.
	PrintHandlerRecord record;

	// Static, because the callback is a plain function pointer; the object comes back through the
	// user data. The two flags are ignored, so lines land in one list in printing order, whatever
	// their flags.
	static void handler(void *p_userdata, const String &p_string, bool, bool) {
		static_cast<PrintedLines *>(p_userdata)->lines.push_back(p_string.utf8().get_data());
	}

public:
	std::vector<std::string> lines;

	PrintedLines() {
		record.callback = handler;
		record.userdata = this;
		// Registered last, once the callback and user data are set, since a line may be printed at
		// any moment after this.
		add_print_handler(&record);
	}
	// Without this, the next printed line would be written into a destroyed object.
	~PrintedLines() { remove_print_handler(&record); }
};

// Members are built in order and destroyed in reverse, so the type tables exist before the
// compiler and outlive it. The actions point at this object's own uniform map, so a copy would
// still record into the original's map.
struct CompilerSetup {
	ShaderTypes types;
	ShaderCompiler compiler;
	HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> uniforms;
	ShaderCompiler::IdentifierActions actions;

	CompilerSetup() {
		compiler.setup_actions(ShaderCompiler::DefaultIdentifierActions());
		actions.uniforms = &uniforms;
	}
};

TEST(ShaderCompilerDriver, SetupKeepsTheTextureFunctions) {
	ShaderCompiler compiler;
	ShaderCompiler::DefaultIdentifierActions defaults;
	defaults.renames[StringName("TIME")] = "scene_time";
	defaults.base_uniform_string = "material.";
	compiler.setup_actions(defaults);
	// The compiler must hold its own copy of the defaults: a change made to the caller's struct
	// after set-up may not reach it.
	defaults.renames[StringName("TIME")] = "changed later";
	EXPECT_EQ(compiler.get_actions().renames[StringName("TIME")], "scene_time");
	EXPECT_EQ(compiler.get_actions().base_uniform_string, "material.");
	for (const char *name : { "texture", "textureProj", "textureLod", "textureProjLod", "textureGrad", "textureProjGrad", "textureGather", "textureSize", "textureQueryLod", "textureQueryLevels", "texelFetch" }) {
		EXPECT_TRUE(compiler.is_texture_function(name)) << name;
	}
	// These two resemble listed names but are not in the set, so a match by prefix would fail
	// here.
	EXPECT_FALSE(compiler.is_texture_function("textureGatherOffsets"));
	EXPECT_FALSE(compiler.is_texture_function("texelFetchOffset"));
	// Texture functions count as internal functions too, so the list mixes both kinds.
	for (const char *name : { "sin", "texture", "mix", "texelFetch" }) {
		EXPECT_TRUE(compiler.is_internal_function(name)) << name;
	}
	EXPECT_FALSE(compiler.is_internal_function("my_function"));
}

TEST(ShaderCompilerDriver, RecordsTheMaterialUniforms) {
	CompilerSetup setup;
	const char *code = "shader_type spatial;\n"
					   "uniform float speed = 2.0;\n"
					   "group_uniforms surface;\n"
					   "uniform vec4 tint : source_color;\n"
					   "uniform sampler2D albedo_texture;\n"
					   "group_uniforms;\n"
					   "uniform sampler2D screen : hint_screen_texture;\n"
					   "instance uniform float glow;\n"
					   "void fragment() { ALBEDO = tint.rgb * speed * glow + texture(albedo_texture, UV).rgb + texture(screen, SCREEN_UV).rgb; }\n";
	ShaderCompiler::GeneratedCode gen;
	ASSERT_EQ(setup.compiler.compile(RSE::SHADER_SPATIAL, code, &setup.actions, "", gen), OK);
	// Five uniforms are declared and four recorded.
	EXPECT_EQ(setup.uniforms.size(), 4u);
	for (const char *name : { "speed", "tint", "albedo_texture", "glow" }) {
		EXPECT_TRUE(setup.uniforms.has(StringName(name))) << name;
	}
	// The renderer's own screen texture is not a material uniform.
	EXPECT_FALSE(setup.uniforms.has(StringName("screen")));
	// The group opened by "group_uniforms surface;" lasts until the bare "group_uniforms;", and
	// tint is declared between the two.
	EXPECT_EQ(setup.uniforms[StringName("tint")].group, "surface");
	// Instance uniforms go into the same map as the others, and their scope is what tells them
	// apart.
	EXPECT_EQ(setup.uniforms[StringName("glow")].scope, ShaderLanguage::ShaderNode::Uniform::SCOPE_INSTANCE);
}

TEST(ShaderCompilerDriver, ReusedGeneratedCodeStartsOver) {
	CompilerSetup setup;
	ShaderCompiler::GeneratedCode gen;
	// Leftovers are planted in lists, texts, sizes and flags alike. The shader compiled below has
	// no uniforms and reads neither time nor the screen, so whatever survives can only come from
	// here.
	gen.defines.push_back("#define OLD\n");
	gen.uniforms = "float m_old;\n";
	gen.uniform_offsets.push_back(16);
	gen.uniform_total_size = 32;
	gen.texture_uniforms.resize(2);
	gen.stage_globals[ShaderCompiler::STAGE_FRAGMENT] = "int old;\n";
	gen.code["fragment"] = "old";
	gen.uses_fragment_time = true;
	gen.uses_screen_texture = true;
	ASSERT_EQ(setup.compiler.compile(RSE::SHADER_CANVAS_ITEM, "shader_type canvas_item;\nvoid fragment() {}\n", &setup.actions, "", gen), OK);
	EXPECT_TRUE(gen.defines.is_empty());
	EXPECT_TRUE(gen.uniforms.is_empty());
	EXPECT_TRUE(gen.uniform_offsets.is_empty());
	EXPECT_EQ(gen.uniform_total_size, 0u);
	EXPECT_TRUE(gen.texture_uniforms.is_empty());
	EXPECT_TRUE(gen.stage_globals[ShaderCompiler::STAGE_FRAGMENT].is_empty());
	// An empty fragment function may still have an entry, so only the old text is ruled out.
	// Testing has() first keeps the index operator from adding a missing key.
	EXPECT_FALSE(gen.code.has("fragment") && gen.code["fragment"] == "old");
	EXPECT_FALSE(gen.uses_fragment_time);
	EXPECT_FALSE(gen.uses_screen_texture);
}

TEST(ShaderCompilerDriver, RefusedSourceIsListedAroundItsError) {
	CompilerSetup setup;
	const char *code = "shader_type spatial;\n"
					   "uniform float a;\n"
					   "uniform float b;\n"
					   "void fragment() {\n"
					   "\tALBEDO = vec3(undefined_name);\n"
					   "}\n"
					   "// end\n"
					   "// after\n";
	// An empty path and a named one differ in the header line only; the listing below it is the
	// same.
	for (const char *path : { "", "res://materials/glow.shader" }) {
		ShaderCompiler::GeneratedCode gen;
		// A marker to show that a refused source leaves the caller's record as it was.
		gen.uniforms = "untouched";
		// Built anew on each pass, so the lines of the first path do not mix with those of the
		// second.
		PrintedLines printed;
		ErrorCapture errors;
		EXPECT_EQ(setup.compiler.compile(RSE::SHADER_SPATIAL, code, &setup.actions, path, gen), ERR_PARSE_ERROR);
		EXPECT_EQ(gen.uniforms, "untouched");
		const std::string header = std::string(path).empty() ? "--Main Shader--" : std::string("--") + path + "--";
		const std::vector<std::string> expected = { header, "    3 | uniform float b;", "    4 | void fragment() {", "E   5-> \tALBEDO = vec3(undefined_name);", "    6 | }", "    7 | // end" };
		EXPECT_EQ(printed.lines, expected);
		ASSERT_EQ(errors.errors.size(), 1u);
		// The shader error is reported once through the error handlers, apart from the printed
		// listing.
		EXPECT_EQ(errors.errors[0].type, ERROR_TYPE_SHADER);
		EXPECT_FALSE(errors.errors[0].error.empty());
	}
}

TEST(ShaderCompilerDriver, ErrorInsideAnIncludeListsBothFiles) {
	CompilerSetup setup;
	// The "@@>" and "@@<" lines mark where an included file begins and ends. The test writes them
	// by hand, so no include file has to exist.
	const char *code = "shader_type spatial;\n"
					   "@@>res://lib.inc\n"
					   "float helper() {\n"
					   "\treturn missing;\n"
					   "}\n"
					   "\n@@<res://lib.inc\n"
					   "\n"
					   "void fragment() {}\n";
	ShaderCompiler::GeneratedCode gen;
	PrintedLines printed;
	ErrorCapture errors;
	EXPECT_EQ(setup.compiler.compile(RSE::SHADER_SPATIAL, code, &setup.actions, "", gen), ERR_PARSE_ERROR);
	ASSERT_FALSE(printed.lines.empty());
	EXPECT_EQ(printed.lines[0], "--Main Shader--");
	const auto lib = std::find(printed.lines.begin(), printed.lines.end(), "--res://lib.inc--");
	// Fatal, because the two searches below use this position as the border between the listings.
	ASSERT_NE(lib, printed.lines.end());
	EXPECT_NE(std::find(printed.lines.begin(), lib, "E   2-> #include \"res://lib.inc\""), lib);
	EXPECT_NE(std::find(lib, printed.lines.end(), "E   2-> \treturn missing;"), printed.lines.end());
}

} // namespace shader_compiler_test
