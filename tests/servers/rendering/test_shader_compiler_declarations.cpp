// Tests of the shader-level GLSL the compiler writes: render and stencil mode actions, texture
// uniforms with their records, and the material uniform block, whose member offsets and size are
// compared with glslangValidator's reflection of the same block declared std140, over random
// uniform lists. A block beyond 32-bit offsets is refused instead of wrapping around.
#include "servers/rendering/shader_compiler.h"

#include "servers/rendering/shader_types.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace shader_compiler_declarations_test {

namespace RSE = RenderingServerEnums;

// The bytes are copied into the returned string before the temporary UTF-8 buffer goes away, so
// the result can be kept. Text after an embedded NUL would be lost, because the copy is made from
// a C string.
std::string declarations_text(const String &p_text) {
	return p_text.utf8().get_data();
}

// Keeps everything one compile needs alive together. The order of the members matters: types is
// constructed before compiler and destroyed after it.
struct DeclarationsSetup {
	ShaderTypes types;
	ShaderCompiler compiler;
	HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> uniforms;
	ShaderCompiler::IdentifierActions actions;
	ShaderCompiler::GeneratedCode gen;

	// The default actions are handed over before any compile can run. actions points at this
	// object's own map, so a copy of the setup would still fill the map of the original.
	explicit DeclarationsSetup(ShaderCompiler::DefaultIdentifierActions p_defaults = ShaderCompiler::DefaultIdentifierActions()) {
		compiler.setup_actions(p_defaults);
		actions.uniforms = &uniforms;
	}
	// Returns the compiler's error; the generated code lands in gen and the uniform records in
	// uniforms. Neither is cleared here, which lets a test put a marker into gen beforehand and
	// look for it afterwards.
	Error compile(const std::string &p_code) {
		return compiler.compile(RSE::SHADER_SPATIAL, String::parse_utf8(p_code.c_str()), &actions, "", gen);
	}
};

TEST(ShaderCompilerDeclarations, ModesTexturesAndBlockExamples) {
	ShaderCompiler::DefaultIdentifierActions defaults;
	defaults.render_mode_defines[StringName("unshaded")] = "#define MODE_UNSHADED\n";
	defaults.texture_layout_set = 1;
	defaults.base_texture_binding_index = 3;
	DeclarationsSetup setup(defaults);
	bool unshaded = false;
	// The starting values differ from every expected result, so a mode action that never writes
	// its target is noticed.
	int blend = -1;
	int stencil_flags = 0;
	int reference = -5;
	// A flag entry sets its bool to true, while a value entry pairs a target with the number to
	// store there: blend_add writes 1 into blend.
	setup.actions.render_mode_flags[StringName("unshaded")] = &unshaded;
	setup.actions.render_mode_values[StringName("blend_add")] = Pair<int *, int>(&blend, 1);
	setup.actions.stencil_mode_values[StringName("read")] = Pair<int *, int>(&stencil_flags, 1);
	setup.actions.stencil_reference = &reference;
	// b is declared before a, so an alphabetical block would give other offsets. compare_less has
	// no entry in the actions and must still compile, and the bare 4 in stencil_mode is the
	// reference value.
	ASSERT_EQ(setup.compile("shader_type spatial;\n"
							"render_mode unshaded, blend_add;\n"
							"stencil_mode read, compare_less, 4;\n"
							"uniform float b;\n"
							"uniform vec3 a;\n"
							"uniform sampler2D tex;\n"
							"uniform sampler2D screen : hint_screen_texture;\n"
							"global uniform vec4 shared_tint;\n"
							"instance uniform float glow;\n"
							"void fragment() { ALBEDO = a * b + shared_tint.rgb + texture(tex, UV).rgb + texture(screen, SCREEN_UV).rgb * glow; }\n"),
			OK);
	EXPECT_TRUE(unshaded);
	EXPECT_EQ(blend, 1);
	EXPECT_EQ(stencil_flags, 1);
	EXPECT_EQ(reference, 4);
	// blend_add has no entry among the defines, so only unshaded contributes a line.
	ASSERT_EQ(setup.gen.defines.size(), 1);
	EXPECT_EQ(declarations_text(setup.gen.defines[0]), "#define MODE_UNSHADED\n");

	// Block members in their order; the global one holds its index only.
	EXPECT_EQ(declarations_text(setup.gen.uniforms), "highp float m_b;\nhighp vec3 m_a;\nuint m_shared_tint;\n");
	// The float fills bytes 0 to 4. The vec3 needs 16-byte alignment and takes 16 to 28, and the
	// global's uint index fits into the gap behind it at 28, which ends the block at exactly 32.
	ASSERT_EQ(setup.gen.uniform_offsets.size(), 3);
	EXPECT_EQ(setup.gen.uniform_offsets[0], 0u);
	EXPECT_EQ(setup.gen.uniform_offsets[1], 16u);
	EXPECT_EQ(setup.gen.uniform_offsets[2], 28u);
	EXPECT_EQ(setup.gen.uniform_total_size, 32u);

	// One texture record; the screen texture is the renderer's own.
	ASSERT_EQ(setup.gen.texture_uniforms.size(), 1);
	EXPECT_EQ(setup.gen.texture_uniforms[0].name, StringName("tex"));
	// The only global uniform here is a vec4, not a texture, so the flag must stay off.
	EXPECT_FALSE(setup.gen.uses_global_textures);
	// The texture is declared in the vertex stage too, although only fragment() samples it. The
	// search starts at the word "uniform", so whatever layout text stands before it is not
	// compared.
	EXPECT_NE(declarations_text(setup.gen.stage_globals[ShaderCompiler::STAGE_VERTEX]).find("uniform highp texture2D m_tex;\n"), std::string::npos);
	EXPECT_EQ(declarations_text(setup.gen.stage_globals[ShaderCompiler::STAGE_FRAGMENT]).find("m_screen"), std::string::npos);
	// The map records global and instance uniforms as well: glow is found here although it has no
	// member in the block checked above.
	for (const char *name : { "a", "b", "tex", "shared_tint", "glow" }) {
		EXPECT_TRUE(setup.uniforms.has(StringName(name))) << name;
	}
	EXPECT_FALSE(setup.uniforms.has(StringName("screen")));
}

// A shader without uniforms must give a size of 0, not a minimum block. Arrays then show the
// std140 stride, where each element takes at least 16 bytes.
TEST(ShaderCompilerDeclarations, NoUniformsAndArrays) {
	DeclarationsSetup empty;
	ASSERT_EQ(empty.compile("shader_type spatial;\n"), OK);
	EXPECT_TRUE(empty.gen.uniforms.is_empty());
	EXPECT_TRUE(empty.gen.uniform_offsets.is_empty());
	EXPECT_EQ(empty.gen.uniform_total_size, 0u);

	DeclarationsSetup arrays;
	ASSERT_EQ(arrays.compile("shader_type spatial;\nuniform float f[3];\nuniform vec4 v[2];\nuniform float last;\n"), OK);
	ASSERT_EQ(arrays.gen.uniform_offsets.size(), 3);
	// f[3] takes 3 * 16 = 48 bytes, not 12. v[2] adds 32, which puts last at 80; it ends at 84 and
	// the total is rounded up to the next multiple of 16, 96.
	EXPECT_EQ(arrays.gen.uniform_offsets[1], 48u);
	EXPECT_EQ(arrays.gen.uniform_offsets[2], 80u);
	EXPECT_EQ(arrays.gen.uniform_total_size, 96u);
}

// A mat4 takes 64 bytes, so the array needs 2147483647 * 64 = 137438953408 bytes. Cut to 32 bits
// that is 4294967232, a plausible offset for the next member, so only an explicit range check can
// catch it.
TEST(ShaderCompilerDeclarations, BlockBeyondThirtyTwoBitsIsRefused) {
	DeclarationsSetup setup;
	// The marker shows that a refused compile leaves the caller's block text as it was.
	setup.gen.uniforms = "untouched";
	ErrorCapture errors;
	EXPECT_NE(setup.compile("shader_type spatial;\nuniform mat4 huge[2147483647];\nuniform float after;\n"), OK);
	EXPECT_EQ(declarations_text(setup.gen.uniforms), "untouched");
	ASSERT_FALSE(errors.errors.empty());
	EXPECT_EQ(errors.errors.back().type, ERROR_TYPE_SHADER);
}

// Runs the validator on one stage and tells whether it exited with 0. p_stage becomes the file
// extension, from which glslangValidator learns the stage, so it must be one it knows, such as
// "vert" or "frag".
bool glslang_accepts_stage(const std::string &p_source, const char *p_stage) {
	TempFolder folder;
	const std::string file = folder.join(std::string("stage.") + p_stage);
	{
		// The inner scope closes the stream, so the whole text is on disk before the validator
		// opens the file.
		std::ofstream out(file);
		out << p_source;
	}
	return std::system(("glslangValidator -V -o /dev/null " + file + " > /dev/null 2>&1").c_str()) == 0;
}

// Checks how structs and varyings are written per stage. frag_only is set in fragment() and read
// in light(), so it never crosses from the vertex stage: it gets no location and moves into the
// frag_to_light struct.
TEST(ShaderCompilerDeclarations, StructsAndVaryings) {
	DeclarationsSetup setup;
	ASSERT_EQ(setup.compile("shader_type spatial;\n"
							"struct Light { vec3 color; float energy[2]; };\n"
							"varying vec3 world_pos;\n"
							"varying flat int id;\n"
							"varying mat3 basis;\n"
							"varying vec2 b_uv;\n"
							"varying float frag_only;\n"
							"void vertex() { world_pos = VERTEX; id = 1; basis = mat3(1.0); b_uv = UV; }\n"
							"void fragment() { frag_only = 1.0; ALBEDO = world_pos; }\n"
							"void light() { DIFFUSE_LIGHT = vec3(frag_only); }\n"),
			OK);
	const std::string structs = "struct m_Light {\nvec3 m_color;\nfloat m_energy[2];\n};\n";
	// Locations do not follow the declaration order. A mat3 takes one location per column, so
	// m_basis at 1 covers 1 to 3 and m_id comes at 4. The fragment stage must repeat the same
	// numbers, since the stages are matched by location.
	EXPECT_EQ(declarations_text(setup.gen.stage_globals[ShaderCompiler::STAGE_VERTEX]), structs +
					"layout(location=0) out highp vec2 m_b_uv;\n"
					"layout(location=1) out highp mat3 m_basis;\n"
					"layout(location=4) flat out int m_id;\n"
					"layout(location=5) out highp vec3 m_world_pos;\n");
	EXPECT_EQ(declarations_text(setup.gen.stage_globals[ShaderCompiler::STAGE_FRAGMENT]), structs +
					"layout(location=0) in highp vec2 m_b_uv;\n"
					"layout(location=1) in highp mat3 m_basis;\n"
					"layout(location=4) flat in int m_id;\n"
					"layout(location=5) in highp vec3 m_world_pos;\n"
					"\n\nstruct {\n\tfloat m_frag_only;\n} frag_to_light;\n");
	// Compute has no varyings to pass on, so only the struct remains.
	EXPECT_EQ(declarations_text(setup.gen.stage_globals[ShaderCompiler::STAGE_COMPUTE]), structs);

	// The text comparisons above run everywhere; this part needs the installed tool. The generated
	// globals lack a version line and a main(), which are added here to make complete shaders.
	if (std::system("command -v glslangValidator > /dev/null 2>&1") == 0) {
		const std::string vertex = "#version 450\n" + declarations_text(setup.gen.stage_globals[ShaderCompiler::STAGE_VERTEX]) + "void main() { gl_Position = vec4(0.0); }\n";
		EXPECT_TRUE(glslang_accepts_stage(vertex, "vert")) << vertex;
		const std::string fragment = "#version 450\n" + declarations_text(setup.gen.stage_globals[ShaderCompiler::STAGE_FRAGMENT]) + "layout(location = 0) out vec4 frag_color;\nvoid main() { frag_color = vec4(m_world_pos, 1.0); }\n";
		EXPECT_TRUE(glslang_accepts_stage(fragment, "frag")) << fragment;
	}
}

// Offsets and size of "MaterialBlock" members as glslangValidator reflects them.
bool reflect_block(const std::string &p_members, std::map<std::string, uint32_t> &r_offsets, uint32_t &r_size) {
	// Returns false if the tool cannot run, fails, or reports no block size. p_members must
	// declare m_u0, which the generated main() reads; comparing it with itself gives a single bool
	// for a scalar, vector, matrix or array alike.
	TempFolder folder;
	const std::string file = folder.join("block.frag");
	{
		std::ofstream out(file);
		out << "#version 450\nlayout(set = 0, binding = 0, std140) uniform MaterialBlock {\n"
			<< p_members << "} material;\nlayout(location = 0) out vec4 frag_color;\n"
			<< "void main() { frag_color = vec4(material.m_u0 == material.m_u0 ? 1.0 : 0.0); }\n"; // keeps the block alive
	}
	const std::string command = "glslangValidator -V -q --reflect-all-block-variables -o /dev/null " + file + " 2>/dev/null";
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe) {
		return false;
	}
	char line[512];
	bool found_size = false;
	while (std::fgets(line, sizeof(line), pipe)) {
		char name[128];
		unsigned value = 0;
		// A member line has a dot after the block name and the block's own line a colon, so each
		// line fits at most one pattern. The width 127 leaves room for the terminator in name, and
		// the starred fields are skipped without being counted, hence the expected 1.
		if (std::sscanf(line, "MaterialBlock.%127[^:]: offset %u", name, &value) == 2) {
			r_offsets[name] = value;
		} else if (std::sscanf(line, "MaterialBlock: offset %*d, type %*s size %u", &value) == 1) {
			r_size = value;
			found_size = true;
		}
	}
	// pclose stands first so that the pipe is closed even when no size was found.
	return pclose(pipe) == 0 && found_size;
}

TEST(ShaderCompilerDeclarations, BlockLayoutMatchesStd140Reflection) {
	if (std::system("command -v glslangValidator > /dev/null 2>&1") != 0) {
		GTEST_SKIP() << "glslangValidator is not installed";
	}
	static const char *const types[] = { "float", "vec2", "vec3", "vec4", "int", "ivec2", "ivec3", "ivec4", "uint", "uvec2", "uvec3", "uvec4", "bool", "bvec2", "bvec3", "bvec4", "mat2", "mat3", "mat4" };
	// The fixed seed makes every run test the same 40 lists, so a failure can be repeated.
	std::mt19937 rng(140);
	for (int round = 0; round < 40; round++) {
		DeclarationsSetup setup;
		std::string code = "shader_type spatial;\n";
		// Each list has 1 to 12 uniforms, and about one in four becomes an array of 1 to 5
		// elements. Length 1 matters, since such an array still has the 16-byte stride that a
		// plain scalar lacks.
		const int count = 1 + int(rng() % 12);
		for (int i = 0; i < count; i++) {
			code += std::string("uniform ") + types[rng() % std::size(types)] + " u" + std::to_string(i);
			if (rng() % 4 == 0) {
				code += "[" + std::to_string(1 + rng() % 5) + "]";
			}
			code += ";\n";
		}
		ASSERT_EQ(setup.compile(code), OK) << code;
		std::map<std::string, uint32_t> offsets;
		uint32_t size = 0;
		const std::string members = declarations_text(setup.gen.uniforms);
		ASSERT_TRUE(reflect_block(members, offsets, size)) << members;
		ASSERT_EQ(setup.gen.uniform_offsets.size(), count);
		for (int i = 0; i < count; i++) {
			const std::string name = "m_u" + std::to_string(i);
			ASSERT_TRUE(offsets.count(name)) << name;
			// The record's order is the index into uniform_offsets, so this also checks that the
			// records and the offset list agree.
			EXPECT_EQ(setup.gen.uniform_offsets[setup.uniforms[StringName(("u" + std::to_string(i)).c_str())].order], offsets[name]) << name << " in\n" << members;
		}
		// The reflected size can end right after the last member, while the compiler's total is a
		// multiple of 16: a reflected 84 gives (84 + 15) / 16 * 16 = 96.
		EXPECT_EQ(setup.gen.uniform_total_size, (size + 15u) / 16u * 16u) << members;
	}
}

} // namespace shader_compiler_declarations_test
