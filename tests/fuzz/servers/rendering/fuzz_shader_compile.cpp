// Fuzzes the shader preprocessor and compiler over arbitrary text and include files: the input is
// split at NUL bytes into include files "res://f0.inc", "res://f1.inc", ... and the main text (what
// follows the last NUL). Preprocessing ends in bounded time and size with OK or a positioned error,
// and a run that loaded no include keeps the line count of its text; its result is then compiled
// in every shader mode with one reused compiler, which accepts it or refuses it with a message.
#include "core/io/resource_loader.h"
#include "core/string/print_string.h"
#include "servers/rendering/shader_compiler.h"
#include "servers/rendering/shader_preprocessor.h"
#include "servers/rendering/shader_types.h"
#include "tests/engine_runtime_support.h"
#include "tests/fuzz/fuzz_support.h"

#include <vector>

namespace {

class FuzzIncludeLoader : public ResourceFormatLoader {
	ZCLASS(FuzzIncludeLoader, ResourceFormatLoader);

public:
	std::vector<String> files;

	int index_of(const String &p_path) const {
		if (!p_path.begins_with("res://f") || !p_path.ends_with(".inc")) {
			return -1;
		}
		const String number = p_path.substr(7, p_path.length() - 11);
		if (!number.is_valid_int()) {
			return -1;
		}
		const int64_t index = number.to_int();
		return index >= 0 && index < int64_t(files.size()) ? int(index) : -1;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("inc"); }
	bool handles_type(const String &p_type) const override { return p_type == "ShaderInclude" || p_type == "Resource"; }
	String get_resource_type(const String &) const override { return "ShaderInclude"; }
	bool exists(const String &p_path) const override { return index_of(p_path) >= 0; }
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) override {
		const int index = index_of(p_path);
		if (r_error) {
			*r_error = index < 0 ? ERR_FILE_NOT_FOUND : OK;
		}
		if (index < 0) {
			return Ref<Resource>();
		}
		Ref<ShaderInclude> include;
		include.instantiate();
		include->set_code(files[index]);
		return include;
	}
};

EngineRuntime *preprocess_runtime = nullptr;
Ref<FuzzIncludeLoader> preprocess_loader;

void preprocess_teardown() {
	if (!preprocess_runtime) {
		return;
	}
	ResourceLoader::remove_resource_format_loader(preprocess_loader);
	preprocess_loader.unref();
	preprocess_runtime->finish();
	delete preprocess_runtime;
	preprocess_runtime = nullptr;
}

int count_newlines(const String &p_text) {
	int count = 0;
	for (int i = 0; i < p_text.length(); i++) {
		count += p_text[i] == '\n';
	}
	return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	preprocess_runtime = new EngineRuntime;
	preprocess_runtime->start(1, 1, false);
	preprocess_loader.instantiate();
	ResourceLoader::add_resource_format_loader(preprocess_loader, true);
	std::atexit(preprocess_teardown);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!preprocess_runtime) {
		LLVMFuzzerInitialize(nullptr, nullptr);
	}
	preprocess_loader->files.clear();
	size_t start = 0;
	String main_text;
	for (size_t i = 0; i <= size; i++) {
		if (i == size || data[i] == 0) {
			const String text = fuzz_text(data + start, i - start);
			if (i == size) {
				main_text = text;
			} else if (preprocess_loader->files.size() < 8) {
				preprocess_loader->files.push_back(text);
			}
			start = i + 1;
		}
	}

	String result;
	String error;
	List<ShaderPreprocessor::FilePosition> positions;
	List<ShaderPreprocessor::Region> regions;
	HashSet<Ref<ShaderInclude>> includes;
	List<ScriptLanguage::CodeCompletionOption> options;
	List<ScriptLanguage::CodeCompletionOption> defines;
	{
		ShaderPreprocessor pp;
		const Error err = pp.preprocess(main_text, "res://main.shader", result, &error, &positions, &regions, &includes, &options, &defines);
		FUZZ_ASSERT(err == OK || err == FAILED);
		if (err == OK) {
			FUZZ_ASSERT(error.is_empty());
			FUZZ_ASSERT(result.length() <= ShaderPreprocessor::MAX_EXPANSION_LENGTH * (count_newlines(main_text) + 2) + main_text.length());
			if (includes.is_empty()) {
				FUZZ_ASSERT(count_newlines(result) == count_newlines(main_text));
			}
		} else {
			FUZZ_ASSERT(!error.is_empty());
			FUZZ_ASSERT(!positions.is_empty());
			FUZZ_ASSERT(positions.back()->get().line >= 1);
		}
		for (const ShaderPreprocessor::Region &region : regions) {
			FUZZ_ASSERT(region.file == "res://main.shader");
			FUZZ_ASSERT(region.from_line >= 1);
		}
		FUZZ_ASSERT(defines.size() >= 4);
		if (err != OK) {
			return 0;
		}
	}

	// Made for each input: the names they hold go before the engine's name table at exit.
	ShaderTypes types;
	ShaderCompiler compiler;
	compiler.setup_actions(ShaderCompiler::DefaultIdentifierActions());
	// The listing of refused sources is not wanted here.
	const bool printing = print_line_enabled.exchange(false);
	for (int mode = 0; mode < RenderingServerEnums::SHADER_MAX; mode++) {
		HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> uniforms;
		ShaderCompiler::IdentifierActions actions;
		actions.uniforms = &uniforms;
		ShaderCompiler::GeneratedCode gen;
		gen.uniforms = "kept";
		const Error err = compiler.compile(RenderingServerEnums::ShaderMode(mode), result, &actions, "res://main.shader", gen);
		FUZZ_ASSERT(err == OK || err == ERR_PARSE_ERROR || err == ERR_BUG);
		if (err == OK) {
			// The record was written anew: the block laid out in 16-byte steps, offsets rising.
			FUZZ_ASSERT(gen.uniforms != "kept");
			FUZZ_ASSERT(gen.uniform_total_size % 16 == 0);
			for (int i = 0; i < gen.uniform_offsets.size(); i++) {
				FUZZ_ASSERT(gen.uniform_offsets[i] < gen.uniform_total_size);
				FUZZ_ASSERT(i == 0 || gen.uniform_offsets[i] > gen.uniform_offsets[i - 1]);
			}
		} else {
			FUZZ_ASSERT(gen.uniforms == "kept");
			FUZZ_ASSERT(uniforms.is_empty());
		}
	}
	print_line_enabled = printing;
	return 0;
}
