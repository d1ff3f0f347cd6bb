// glslangValidator checks the GLSL the compiler writes for every shader mode: the test shaders and
// every shader of the compiler's fuzz corpus that compiles are spliced into the per-mode
// templates and validated in the device dialect (4.50 to SPIR-V) and in the low-end dialects
// (3.30 and ESSL 3.00, with the compiler in its low-end form). Any refusal is a fault.
#include "servers/rendering/shader_compiler.h"

#include "servers/rendering/dummy/rasterizer_dummy.h"
#include "servers/rendering/shader_preprocessor.h"
#include "servers/rendering/shader_types.h"
#include "tests/servers/rendering/shader_glsl_templates.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace shader_compiler_glsl_test {

using namespace shader_glsl_templates;
namespace RSE = RenderingServerEnums;

// Reports an OpenGL renderer, which puts the compiler into its low-end form. Everything else comes
// from the dummy rasterizer.
class ShaderGlslLowEndCompositor : public RasterizerDummy {
public:
	bool is_opengl() override { return true; }
};

// One shader to check. mode must agree with the shader_type line in code, as it picks the entry
// points and the templates; name only labels failures.
struct GlslSource {
	RSE::ShaderMode mode;
	std::string name;
	std::string code;
};

// Each row holds a mode name known to glsl_mode_of and a shader of that mode. The spatial one
// packs in most language features, among them nested negations such as -(-x), which would turn
// into a decrement if the two signs were written side by side.
const char *const glsl_test_shaders[][2] = {
	{ "spatial", R"(shader_type spatial;
render_mode unshaded;
struct Light { vec3 color; float energy[2]; };
const int COUNT = 3;
const float WEIGHTS[3] = { 0.25, 0.5, 0.25 };
const vec3 TINT = vec3(1.0, 0.5, -0.25);
uniform float speed = 2.0;
uniform vec3 colors[2];
uniform bool enabled;
uniform ivec2 cells;
uniform mat3 basis;
uniform sampler2D albedo_tex : source_color, filter_linear_mipmap, repeat_enable;
uniform sampler2D plain_tex;
uniform sampler2DArray layers : filter_nearest;
uniform sampler3D volume;
uniform usampler2D ids;
uniform sampler2D screen : hint_screen_texture, filter_linear;
uniform sampler2D depth : hint_depth_texture;
global uniform vec4 shared_tint;
instance uniform float glow;
varying vec3 world_pos;
varying flat int tag;
varying mat3 frame;
varying float light_amount;
float sum_weights(float x) {
	float total = 0.0;
	for (int i = 0; i < COUNT; i++) {
		total += WEIGHTS[i] * x;
	}
	return -(-total);
}
void shade(inout vec3 c, Light l) {
	c *= l.color * l.energy[0] + TIME;
}
vec4 sample_any(sampler2D s, vec2 uv) { return texture(s, uv); }
void vertex() {
	world_pos = VERTEX * speed;
	tag = int(VERTEX_ID) % 4;
	frame = basis;
	VERTEX += NORMAL * sin(TIME) * sum_weights(1.0);
}
void fragment() {
	Light l = Light(vec3(1.0), float[2](1.0, 2.0));
	vec3 c = colors[0] + colors[1] * TINT;
	shade(c, l);
	int n = cells.x;
	switch (n) {
		case 0: c = vec3(0.0); break;
		case 1: { c.r = 1.0; } break;
		default: break;
	}
	int k = 0;
	while (k < 2) { k++; }
	do { k--; } while (k > 0);
	if (enabled && !(k > 1) || n != 2) {
		c = c.bgr;
	} else {
		c = vec3(uintBitsToFloat(texelFetch(ids, ivec2(0), 0).r));
	}
	vec4 a = texture(albedo_tex, UV) + texture(plain_tex, UV) + texture(layers, vec3(UV, 0.0)) + texture(volume, vec3(UV, 1.0));
	vec4 s = texture(screen, SCREEN_UV) + textureLod(depth, SCREEN_UV, 0.0) + sample_any(albedo_tex, UV);
	ivec2 size = textureSize(screen, 0);
	float f;
	float whole = modf(1.5, f);
	float neg = -(-whole) + -(-(-f));
	ALBEDO = c * a.rgb * s.rgb * shared_tint.rgb * glow * neg * float(size.x) * (world_pos + frame[0]);
	ALPHA = n > 1 ? 0.5 : 1.0;
	light_amount = float(tag);
	if (ALPHA < 0.1) { discard; }
}
void light() {
	DIFFUSE_LIGHT += ATTENUATION * LIGHT_COLOR * light_amount;
}
)" },
	{ "canvas_item", R"(shader_type canvas_item;
uniform vec4 modulate_color : source_color = vec4(1.0);
uniform sampler2D noise : repeat_enable;
varying vec2 local;
uint hash(uint x) { return (x ^ (x >> 16u)) * 0x45d9f3bu; }
void vertex() { local = VERTEX; VERTEX += vec2(float(hash(uint(INSTANCE_ID)) & 1u)); }
void fragment() {
	vec4 base = texture(TEXTURE, UV) * modulate_color;
	COLOR = base * texture(noise, local * 0.01).r;
	bvec2 b = bvec2(true, false);
	if (any(b)) { COLOR.a *= 0.5; }
}
void light() { LIGHT = vec4(LIGHT_COLOR.rgb * COLOR.rgb, LIGHT_COLOR.a); }
)" },
	{ "particles", R"(shader_type particles;
uniform float spread = 0.5;
float rand(uint seed) { return float(seed % 1000u) / 1000.0; }
void start() { VELOCITY = vec3(rand(NUMBER), spread, 0.0); COLOR = vec4(1.0); }
void process() { VELOCITY.y -= 9.8 * DELTA; TRANSFORM[3].xyz += VELOCITY * DELTA; if (CUSTOM.x > LIFETIME) { ACTIVE = false; } }
)" },
	{ "sky", R"(shader_type sky;
uniform vec3 horizon : source_color;
void sky() { COLOR = mix(horizon, EYEDIR * 0.5 + 0.5, clamp(EYEDIR.y, 0.0, 1.0)) + vec3(TIME * 0.0); }
)" },
	{ "fog", R"(shader_type fog;
uniform float thickness = 1.0;
void fog() { DENSITY = thickness * clamp(1.0 - length(UVW - 0.5), 0.0, 1.0); ALBEDO = vec3(1.0); }
)" },
	{ "texture_blit", R"(shader_type texture_blit;
uniform sampler2D src : hint_blit_source0;
uniform sampler2D src2 : hint_blit_source1;
void blit() { COLOR0 = MODULATE * texture(src, UV); COLOR1 = texture(src2, UV); }
)" },
};

// The position in names is cast to the mode, so the list must keep the order of RSE::ShaderMode
// and have an entry for each value below SHADER_MAX. The match is exact, and r_mode is left alone
// when nothing matches.
bool glsl_mode_of(const std::string &p_name, RSE::ShaderMode &r_mode) {
	const char *const names[] = { "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" };
	for (int i = 0; i < RSE::SHADER_MAX; i++) {
		if (p_name == names[i]) {
			r_mode = RSE::ShaderMode(i);
			return true;
		}
	}
	return false;
}

// Split from glsl_validate so that BrokenCodeIsRefused can pass in generated code written by hand,
// without running the compiler.
std::string glsl_validate_generated(RSE::ShaderMode p_mode, const ShaderCompiler::GeneratedCode &p_gen, Dialect p_dialect, TempFolder &p_folder);

// Validates one compiled source in one dialect; returns glslang's complaints, or "".
std::string glsl_validate(const GlslSource &p_source, Dialect p_dialect, TempFolder &p_folder) {
	// The compositor is not passed to the compiler; it only has to exist while the compile runs.
	// It is therefore created first and held until the function returns, and the device dialect
	// goes without it.
	std::unique_ptr<ShaderGlslLowEndCompositor> compositor;
	if (glsl_is_low_end(p_dialect)) {
		compositor = std::make_unique<ShaderGlslLowEndCompositor>();
	}
	ShaderCompiler compiler;
	compiler.setup_actions(glsl_default_actions(p_source.mode));
	// The compiler fills this map through the pointer in actions, so it has to outlive the compile
	// call.
	HashMap<StringName, SL::ShaderNode::Uniform> uniforms;
	ShaderCompiler::IdentifierActions actions;
	actions.uniforms = &uniforms;
	glsl_entry_points(actions, p_source.mode);
	ShaderCompiler::GeneratedCode gen;
	const Error err = compiler.compile(p_source.mode, String::parse_utf8(p_source.code.c_str()), &actions, "", gen);
	if (err != OK) {
		// glsl_check_all recognizes a failed compile by the words "compile error" at the start, so
		// the two texts must change together.
		return "compile error " + std::to_string(int(err));
	}
	return glsl_validate_generated(p_source.mode, gen, p_dialect, p_folder);
}

// Runs the validator once per stage and joins the output of the stages it refuses, so one call can
// report several. An empty result means that no stage was refused.
std::string glsl_validate_generated(RSE::ShaderMode p_mode, const ShaderCompiler::GeneratedCode &p_gen, Dialect p_dialect, TempFolder &p_folder) {
	std::string complaints;
	for (ShaderCompiler::Stage stage : { ShaderCompiler::STAGE_VERTEX, ShaderCompiler::STAGE_FRAGMENT, ShaderCompiler::STAGE_COMPUTE }) {
		const std::string text = glsl_stage_file(p_mode, p_gen, stage, p_dialect);
		// An empty text means there is nothing to check for this stage in this mode and dialect.
		if (text.empty()) {
			continue;
		}
		// The extension tells glslangValidator the stage. Later stages and shaders may overwrite
		// the file, which does no harm because each check ends before the next write.
		const std::string file = p_folder.join("shader" + std::string(glsl_stage_extension(stage, p_dialect)));
		{
			// Closing the stream at the end of this scope flushes the text before the validator
			// reads it.
			std::ofstream out(file);
			out << text;
		}
		// Error output is merged into standard output, because popen reads only the latter.
		const std::string command = "glslangValidator " + std::string(glsl_validator_arguments(p_dialect)) + " " + file + " 2>&1";
		FILE *pipe = popen(command.c_str(), "r");
		if (!pipe) {
			return "cannot run glslangValidator";
		}
		std::string output;
		char buffer[4096];
		size_t n;
		// Output is read to its end before pclose, so a long list of messages can neither fill the
		// pipe and stall the validator nor be cut off.
		while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
			output.append(buffer, n);
		}
		// The exit status decides, so messages from a run that succeeds are dropped. On a refusal
		// the whole shader text is added, since the file is overwritten or removed later.
		if (pclose(pipe) != 0) {
			complaints += output + "\n---- " + file + "\n" + text + "\n";
		}
	}
	return complaints;
}

// The shell's "command -v" fails when the tool is not on the path; the tests then skip instead of
// failing.
bool glsl_have_validator() {
	return std::system("command -v glslangValidator > /dev/null 2>&1") == 0;
}

std::vector<GlslSource> glsl_test_sources() {
	std::vector<GlslSource> sources;
	for (const auto &shader : glsl_test_shaders) {
		RSE::ShaderMode mode;
		EXPECT_TRUE(glsl_mode_of(shader[0], mode));
		sources.push_back({ mode, shader[0], shader[1] });
	}
	return sources;
}

// The corpus shaders without include files, preprocessed; those naming no mode are left out.
std::vector<GlslSource> glsl_corpus_sources() {
	std::vector<GlslSource> sources;
	// The path is built from the test data folder, not the working directory. directory_iterator
	// throws if the folder does not exist.
	const std::filesystem::path folder = std::filesystem::path(ZUNAR_TEST_DATA_DIR) / "../fuzz/corpus/shader_compile";
	for (const auto &entry : std::filesystem::directory_iterator(folder)) {
		std::ifstream in(entry.path(), std::ios::binary);
		std::stringstream content;
		content << in.rdbuf();
		const std::string bytes = content.str();
		// The text is passed on as a C string below, which would end at the first NUL, so such
		// files are left out rather than checked in part.
		if (bytes.find('\0') != std::string::npos) {
			continue;
		}
		ShaderPreprocessor pp;
		String result;
		if (pp.preprocess(String::parse_utf8(bytes.c_str()), String(), result) != OK) {
			continue;
		}
		const std::string text = glsl_utf8(result);
		// The mode is read from the preprocessed text, so a shader_type line that comes out of a
		// macro or condition is seen as the compiler will see it.
		const size_t at = text.find("shader_type ");
		if (at == std::string::npos) {
			continue;
		}
		const size_t end = text.find(';', at);
		RSE::ShaderMode mode;
		// "shader_type " is 12 characters long: in "shader_type sky;" the semicolon is at 15, so
		// 15 - 0 - 12 = 3 characters from position 12 give "sky". The test for a missing semicolon
		// comes first, as the length would be meaningless without one.
		if (end == std::string::npos || !glsl_mode_of(text.substr(at + 12, end - at - 12), mode)) {
			continue;
		}
		sources.push_back({ mode, entry.path().filename().string(), text });
	}
	return sources;
}

// Checks every source in all three dialects. One ShaderTypes serves all compiles and must exist
// before the first. With p_must_compile false, a shader the compiler rejects is passed over, but
// one it accepts must still validate.
void glsl_check_all(const std::vector<GlslSource> &p_sources, bool p_must_compile) {
	ShaderTypes types;
	TempFolder folder;
	for (const GlslSource &source : p_sources) {
		for (Dialect dialect : { DIALECT_DEVICE, DIALECT_GL33, DIALECT_ES30 }) {
			const std::string complaints = glsl_validate(source, dialect, folder);
			// rfind with position 0 tests only the start of the text, so the same words inside a
			// validator message do not count.
			if (!p_must_compile && complaints.rfind("compile error", 0) == 0) {
				continue;
			}
			EXPECT_EQ(complaints, "") << source.name << " in dialect " << int(dialect);
		}
	}
}

TEST(ShaderCompilerGlsl, TestShadersValidateInEveryDialect) {
	if (!glsl_have_validator()) {
		GTEST_SKIP() << "glslangValidator is not installed";
	}
	glsl_check_all(glsl_test_sources(), true);
}

// The check itself: a template with a broken body is refused in every dialect, an empty one not.
TEST(ShaderCompilerGlsl, BrokenCodeIsRefused) {
	if (!glsl_have_validator()) {
		GTEST_SKIP() << "glslangValidator is not installed";
	}
	ShaderTypes types;
	TempFolder folder;
	ShaderCompiler::GeneratedCode gen;
	// A valid body goes first: it shows that the bare template is accepted, so the refusal in the
	// second half can only come from the undeclared name.
	gen.code[String("fragment")] = "\t{\n\t\tzt_ALBEDO=vec3(1.0);\n\t}\n";
	for (Dialect dialect : { DIALECT_DEVICE, DIALECT_GL33, DIALECT_ES30 }) {
		EXPECT_EQ(glsl_validate_generated(RSE::SHADER_SPATIAL, gen, dialect, folder), "") << int(dialect);
	}
	// Only this entry is replaced; the rest of gen stays as it was in the accepted run.
	gen.code[String("fragment")] = "\t{\n\t\tm_undeclared=vec3(1.0);\n\t}\n";
	for (Dialect dialect : { DIALECT_DEVICE, DIALECT_GL33, DIALECT_ES30 }) {
		EXPECT_NE(glsl_validate_generated(RSE::SHADER_SPATIAL, gen, dialect, folder), "") << int(dialect);
	}
}

TEST(ShaderCompilerGlsl, CorpusShadersValidateInEveryDialect) {
	if (!glsl_have_validator()) {
		GTEST_SKIP() << "glslangValidator is not installed";
	}
	const std::vector<GlslSource> sources = glsl_corpus_sources();
	// Without this, a corpus folder that yields no usable shader would let the test pass with
	// nothing checked.
	EXPECT_FALSE(sources.empty());
	glsl_check_all(sources, false);
}

} // namespace shader_compiler_glsl_test
