// Parse-and-check speed of the shading-language front end on a large generated fragment shader
// (tools/gen_shader_language_bench.py, fixed seed): `compile` builds and checks the whole tree
// (lookup, operator typing, folding, call validation, the assignment and restricted-call checks)
// from the text read from its file, the tree freed inside the loop. Peer: glslangValidator checking
// the equivalent GLSL 4.50 fragment shader the same generator writes (process start included; an
// empty shader's run is measured too, to subtract its start-up and built-in tables).
#include "bench/bench_support.h"
#include "servers/rendering/shader_language.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string shader_dir = "/tmp/zunar_bench_shader_language";
int64_t shader_lines = 0;

std::string read_file(const std::string &p_path) {
	std::ifstream file(p_path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void prepare_shader() {
	const std::string command = "python3 " ZUNAR_SOURCE_DIR "/tools/gen_shader_language_bench.py " + shader_dir + " 1000";
	if (std::system(command.c_str()) != 0) {
		fprintf(stderr, "The shader generator failed.\n");
		std::exit(1);
	}
	for (char c : read_file(shader_dir + "/shader.zs")) {
		shader_lines += c == '\n';
	}
}

ShaderLanguage::BuiltInInfo builtin(ShaderLanguage::DataType p_type, bool p_constant) {
	ShaderLanguage::BuiltInInfo info;
	info.type = p_type;
	info.constant = p_constant;
	return info;
}

// The spatial mode's entries the generated shader reaches: its fragment function's built-ins.
ShaderLanguage::ShaderCompileInfo spatial_info() {
	ShaderLanguage::ShaderCompileInfo info;
	for (const char *type : { "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" }) {
		info.shader_types.insert(type);
	}
	ShaderLanguage::FunctionInfo vertex;
	vertex.main_function = true;
	vertex.built_ins.insert("VERTEX", builtin(ShaderLanguage::TYPE_VEC3, false));
	info.functions.insert("vertex", vertex);
	ShaderLanguage::FunctionInfo fragment;
	fragment.main_function = true;
	fragment.can_discard = true;
	fragment.built_ins.insert("UV", builtin(ShaderLanguage::TYPE_VEC2, true));
	fragment.built_ins.insert("ALBEDO", builtin(ShaderLanguage::TYPE_VEC3, false));
	fragment.built_ins.insert("ALPHA", builtin(ShaderLanguage::TYPE_FLOAT, false));
	info.functions.insert("fragment", fragment);
	ShaderLanguage::FunctionInfo global;
	global.built_ins.insert("TIME", builtin(ShaderLanguage::TYPE_FLOAT, true));
	info.functions.insert("global", global);
	return info;
}

void BM_Compile(benchmark::State &state) {
	const ShaderLanguage::ShaderCompileInfo info = spatial_info();
	for (auto _ : state) {
		// Bytes from the file in, as the validator has them.
		const std::string bytes = read_file(shader_dir + "/shader.zs");
		const String text = String::parse_utf8(bytes.c_str(), int(bytes.size()));
		ShaderLanguage parser;
		if (parser.compile(text, info) != OK) {
			state.SkipWithError(parser.get_error_text().utf8().get_data());
			return;
		}
	}
	state.counters["lines/s"] = benchmark::Counter(double(shader_lines * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlslangValidator(benchmark::State &state) {
	run_peer_command(state, "glslangValidator -S frag " + shader_dir + "/shader.frag > /dev/null");
	state.counters["lines/s"] = benchmark::Counter(double(shader_lines * int64_t(state.iterations())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlslangValidator)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GlslangValidatorEmpty(benchmark::State &state) {
	run_peer_command(state, "glslangValidator -S frag " + shader_dir + "/empty.frag > /dev/null");
}
BENCHMARK(BM_GlslangValidatorEmpty)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				prepare_shader();
			},
			[] { finish_object_runtime(); });
}
