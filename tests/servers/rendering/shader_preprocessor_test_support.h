// Test support of the shader preprocessor: an in-memory loader of include files (path → text), the
// engine state the loader and the condition evaluator stand on, and one call that runs a text.
#pragma once

#include "core/io/resource_loader.h"
#include "servers/rendering/shader_preprocessor.h"
#include "tests/engine_runtime_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace shader_preprocessor_test_support {

class MemoryIncludeLoader : public ResourceFormatLoader {
	ZCLASS(MemoryIncludeLoader, ResourceFormatLoader);

public:
	// Path → include text; paths ending in ".other" load as a plain resource.
	std::map<std::string, std::string> files;

	void get_recognized_extensions(List<String> *p_extensions) const override {
		p_extensions->push_back("inc");
		p_extensions->push_back("other");
	}
	bool handles_type(const String &p_type) const override { return p_type == "ShaderInclude" || p_type == "Resource"; }
	String get_resource_type(const String &p_path) const override { return p_path.ends_with(".inc") ? "ShaderInclude" : "Resource"; }
	bool exists(const String &p_path) const override { return files.count(p_path.utf8().get_data()) > 0; }
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) override {
		const auto found = files.find(p_path.utf8().get_data());
		if (found == files.end()) {
			if (r_error) {
				*r_error = ERR_FILE_NOT_FOUND;
			}
			return Ref<Resource>();
		}
		if (r_error) {
			*r_error = OK;
		}
		if (p_path.ends_with(".other")) {
			Ref<Resource> plain;
			plain.instantiate();
			return plain;
		}
		Ref<ShaderInclude> include;
		include.instantiate();
		include->set_code(String::parse_utf8(found->second.c_str()));
		return include;
	}
};

struct PreprocessorRun {
	Error err = FAILED;
	std::string result;
	std::string error;
	List<ShaderPreprocessor::FilePosition> positions;
	List<ShaderPreprocessor::Region> regions;
	HashSet<Ref<ShaderInclude>> includes;
};

inline std::string to_std(const String &p_text) {
	return p_text.utf8().get_data();
}

// The engine, the class database and the loader, once for a test suite.
class PreprocessorFixture : public testing::Test {
protected:
	static inline EngineRuntime *runtime = nullptr;
	static inline Ref<MemoryIncludeLoader> loader;

	static void SetUpTestSuite() {
		runtime = new EngineRuntime;
		runtime->start(1, 1, false);
		loader.instantiate();
		ResourceLoader::add_resource_format_loader(loader, true);
	}
	static void TearDownTestSuite() {
		ResourceLoader::remove_resource_format_loader(loader);
		loader.unref();
		runtime->finish();
		delete runtime;
		runtime = nullptr;
	}
	void SetUp() override { loader->files.clear(); }

	static PreprocessorRun run(const std::string &p_code, const std::string &p_filename = "", bool p_regions = false) {
		PreprocessorRun r;
		String result;
		String error;
		ShaderPreprocessor pp;
		r.err = pp.preprocess(String::parse_utf8(p_code.c_str()), String::parse_utf8(p_filename.c_str()), result, &error, &r.positions, p_regions ? &r.regions : nullptr, &r.includes);
		r.result = to_std(result);
		r.error = to_std(error);
		return r;
	}
};

} // namespace shader_preprocessor_test_support
