// Shader preprocessing and compiling of a large include- and macro-heavy material shader, against
// mcpp preprocessing the same text and glslangValidator compiling the generated GLSL to SPIR-V.
// The peers are programs: each of their runs is timed whole, and a run on a minimal input is
// measured too, so their start-up can be told apart from their work.
#include "bench/bench_support.h"
#include "tests/engine_runtime_support.h"

#include "core/io/resource_loader.h"
#include "scene/resources/shader_include.h"
#include "servers/rendering/shader_compiler.h"
#include "servers/rendering/shader_preprocessor.h"
#include "servers/rendering/shader_types.h"
#include "tests/servers/rendering/shader_glsl_templates.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// With 12 uses for each of the 24 includes, fragment() gets 24 * 12 = 288 accumulation lines, so
// these two numbers set the size of every larger input here.
constexpr int BENCH_INCLUDES = 24;
constexpr int BENCH_USES_PER_INCLUDE = 12;

// Include files in memory, under res://bench/.
class BenchIncludeLoader : public ResourceFormatLoader {
	ZCLASS(BenchIncludeLoader, ResourceFormatLoader);

public:
	std::map<std::string, std::string> files;

	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("inc"); }
	bool handles_type(const String &p_type) const override { return p_type == "ShaderInclude" || p_type == "Resource"; }
	String get_resource_type(const String &) const override { return "ShaderInclude"; }
	bool exists(const String &p_path) const override { return files.count(p_path.utf8().get_data()) > 0; }
	// Builds a new ShaderInclude from the stored text on each call, whatever the cache mode. An
	// unknown path gives a null reference, with ERR_FILE_NOT_FOUND where the caller passed an
	// error pointer.
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) override {
		const auto found = files.find(p_path.utf8().get_data());
		if (r_error) {
			*r_error = found == files.end() ? ERR_FILE_NOT_FOUND : OK;
		}
		if (found == files.end()) {
			return Ref<Resource>();
		}
		Ref<ShaderInclude> include;
		include.instantiate();
		include->set_code(String::parse_utf8(found->second.c_str()));
		return include;
	}
};

// The index is part of each macro and function name, so the includes can sit in one shader without
// clashing. For index 3, SCALE_3 is (1.0 + 3.0 * 0.01), or 1.03, and 3 % 2 == 0 fails, so EVEN_3
// is 0. TWICE_3 reaches SCALE_3 through MIX_3, which makes each use a nested expansion.
std::string bench_include_text(int p_index) {
	const std::string n = std::to_string(p_index);
	return "#ifndef INC_" + n + "\n#define INC_" + n + "\n" +
			"#define SCALE_" + n + " (1.0 + " + n + ".0 * 0.01)\n" +
			"#define MIX_" + n + "(a, b) mix((a), (b), SCALE_" + n + " * 0.5)\n" +
			"#define TWICE_" + n + "(x) (MIX_" + n + "(x, x) * 2.0)\n" +
			"#if " + n + " % 2 == 0\n#define EVEN_" + n + " 1\n#else\n#define EVEN_" + n + " 0\n#endif\n" +
			"// helper " + n + " with a comment /* that the preprocessor drops */\n" +
			"float helper_" + n + "(float x) {\n\treturn TWICE_" + n + "(x) + SCALE_" + n + " * float(EVEN_" + n + ");\n}\n#endif\n";
}

std::string bench_main_text() {
	std::string text = "shader_type spatial;\n";
	for (int i = 0; i < BENCH_INCLUDES; i++) {
		text += "#include \"inc_" + std::to_string(i) + ".inc\"\n";
	}
	text += "uniform float speed = 1.0;\nuniform sampler2D tex : filter_linear_mipmap, repeat_enable;\n";
	text += "void fragment() {\n\tfloat acc = texture(tex, UV).r * speed;\n";
	for (int i = 0; i < BENCH_INCLUDES; i++) {
		const std::string n = std::to_string(i);
		for (int j = 0; j < BENCH_USES_PER_INCLUDE; j++) {
			// For i = 3 and j = 2 this writes "acc += MIX_3(helper_3(acc), TWICE_3(SCALE_3)) -
			// 2.0;". Fully expanded, the line holds SCALE_3 four times: three from
			// TWICE_3(SCALE_3) and one as the weight of the outer MIX_3.
			text += "\tacc += MIX_" + n + "(helper_" + n + "(acc), TWICE_" + n + "(SCALE_" + n + ")) - " + std::to_string(j) + ".0;\n";
		}
	}
	// The parentheses in -(-acc) keep the two minus signs from being read as one -- token.
	text += "\tALBEDO = vec3(acc, -(-acc), acc * 0.5);\n}\n";
	return text;
}

// State shared by the benchmarks: bench_start() fills it, the timed functions only read it, and
// bench_finish() releases it.
EngineRuntime bench_runtime;
Ref<BenchIncludeLoader> bench_loader;
std::filesystem::path bench_dir;
String bench_source;
String bench_preprocessed;

void BM_Preprocess(benchmark::State &state) {
	for (auto _ : state) {
		// The preprocessor and the result are new in each iteration, so no run begins with the
		// macros or output of the one before.
		ShaderPreprocessor pp;
		String result;
		if (pp.preprocess(bench_source, "res://bench/main.shader", result) != OK) {
			state.SkipWithError("preprocessing failed");
			return;
		}
		benchmark::DoNotOptimize(result);
	}
}

// One compilation of the preprocessed shader, as a renderer would run it.
Error bench_compile(ShaderCompiler &p_compiler, ShaderCompiler::GeneratedCode &r_gen) {
	// The actions hold a pointer to this map, so it has to live until compile() returns; what is
	// collected in it is then dropped.
	HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> uniforms;
	ShaderCompiler::IdentifierActions actions;
	actions.uniforms = &uniforms;
	shader_glsl_templates::glsl_entry_points(actions, RenderingServerEnums::SHADER_SPATIAL);
	return p_compiler.compile(RenderingServerEnums::SHADER_SPATIAL, bench_preprocessed, &actions, "", r_gen);
}

void BM_Compile(benchmark::State &state) {
	// Declared ahead of the compiler, so it is also destroyed after it. Both are set up outside
	// the loop and stay out of the measured time; only the compilation repeats.
	ShaderTypes types;
	ShaderCompiler compiler;
	compiler.setup_actions(shader_glsl_templates::glsl_default_actions(RenderingServerEnums::SHADER_SPATIAL));
	for (auto _ : state) {
		ShaderCompiler::GeneratedCode gen;
		if (bench_compile(compiler, gen) != OK) {
			state.SkipWithError("compiling failed");
			return;
		}
		benchmark::DoNotOptimize(gen.code);
	}
}

void BM_McppPreprocess(benchmark::State &state) {
	// -P leaves line markers out of the output, and -I lets mcpp find the include files that
	// bench_start() wrote to disk.
	run_peer_command(state, "mcpp -P -I " + bench_dir.string() + " " + (bench_dir / "main.shader").string() + " > /dev/null 2>&1");
}

void BM_McppEmpty(benchmark::State &state) {
	run_peer_command(state, "mcpp -P " + (bench_dir / "empty.shader").string() + " > /dev/null 2>&1");
}

void BM_GlslangCompile(benchmark::State &state) {
	// -V asks for SPIR-V, and glslangValidator takes the shader stage from the .frag suffix, so
	// the file name matters.
	run_peer_command(state, "glslangValidator -V -o /dev/null " + (bench_dir / "generated.frag").string() + " > /dev/null 2>&1");
}

void BM_GlslangMinimal(benchmark::State &state) {
	run_peer_command(state, "glslangValidator -V -o /dev/null " + (bench_dir / "minimal.frag").string() + " > /dev/null 2>&1");
}

// The peers run as separate processes, so their rows use manual time, the duration reported for
// each iteration, instead of the library's own timer.
BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McppPreprocess)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McppEmpty)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlslangCompile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlslangMinimal)->UseManualTime()->Unit(benchmark::kMillisecond);

void bench_write(const std::filesystem::path &p_path, const std::string &p_text) {
	// The stream is flushed and closed when the function returns, so a peer process started later
	// reads the whole file.
	std::ofstream out(p_path);
	out << p_text;
}

// The steps depend on each other: the runtime comes before the loader, the include texts before
// preprocessing, and the preprocessed text before bench_compile(), which reads it. Its GLSL then
// becomes the input for glslangValidator.
void bench_start() {
	bench_runtime.start(1, 1, false);
	bench_loader.instantiate();
	ResourceLoader::add_resource_format_loader(bench_loader, true);
	// The process id keeps runs at the same time in separate folders, which matters because
	// bench_finish() deletes the whole folder.
	bench_dir = std::filesystem::temp_directory_path() / ("zunar-bench-shader-compile-" + std::to_string(getpid()));
	std::filesystem::create_directories(bench_dir);
	for (int i = 0; i < BENCH_INCLUDES; i++) {
		const std::string name = "inc_" + std::to_string(i) + ".inc";
		// The same text is stored twice: under its resource path for the engine and as a file for
		// mcpp.
		bench_loader->files["res://bench/" + name] = bench_include_text(i);
		bench_write(bench_dir / name, bench_include_text(i));
	}
	const std::string main_text = bench_main_text();
	bench_write(bench_dir / "main.shader", main_text);
	bench_write(bench_dir / "empty.shader", "\n");
	bench_source = String::parse_utf8(main_text.c_str());
	ShaderPreprocessor pp;
	if (pp.preprocess(bench_source, "res://bench/main.shader", bench_preprocessed) != OK) {
		std::fprintf(stderr, "the benchmark shader does not preprocess\n");
		std::exit(1);
	}
	// The GLSL of the fragment stage, for glslang.
	ShaderTypes types;
	ShaderCompiler compiler;
	compiler.setup_actions(shader_glsl_templates::glsl_default_actions(RenderingServerEnums::SHADER_SPATIAL));
	ShaderCompiler::GeneratedCode gen;
	if (bench_compile(compiler, gen) != OK) {
		std::fprintf(stderr, "the benchmark shader does not compile\n");
		std::exit(1);
	}
	bench_write(bench_dir / "generated.frag", shader_glsl_templates::glsl_stage_file(RenderingServerEnums::SHADER_SPATIAL, gen, ShaderCompiler::STAGE_FRAGMENT, shader_glsl_templates::DIALECT_DEVICE));
	bench_write(bench_dir / "minimal.frag", "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
}

// The strings and the loader are globals, whose destructors would run only at program exit, after
// the runtime has ended. They are therefore emptied here first, and the loader is unregistered
// before its reference is dropped.
void bench_finish() {
	std::filesystem::remove_all(bench_dir);
	bench_source = String();
	bench_preprocessed = String();
	ResourceLoader::remove_resource_format_loader(bench_loader);
	bench_loader.unref();
	bench_runtime.finish();
}

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, bench_start, bench_finish);
}
