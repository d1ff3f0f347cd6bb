// The resource loader and saver of QZScript files: ".qz" source text and ".qzc" token streams load
// into compiled scripts; a script's source text saves back to a ".qz" file.
#pragma once

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"

class ScriptLanguage;

class ResourceFormatLoaderQZScript : public ResourceFormatLoader {
	ZCLASS(ResourceFormatLoaderQZScript, ResourceFormatLoader);

public:
	// A script that fails to parse, analyse or compile is still returned (invalid, with the error
	// out OK); a file that cannot be read gives null and its error.
	Ref<Resource> load(const String &p_path, const String &p_original_path = String(), Error *r_error = nullptr, bool p_use_sub_threads = false, std::atomic<float> *r_progress = nullptr, CacheMode p_cache_mode = CACHE_MODE_REUSE) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;
	// The engine classes the script at the path names, as its language's symbol lookup resolves
	// each identifier of its text.
	void get_classes_used(const String &p_path, HashSet<StringName> *r_classes) override;
	// The scan behind get_classes_used: every identifier of p_source is looked up by p_language
	// with the cursor mark at the identifier; the known engine classes the lookups name are added.
	static void collect_classes_used(const String &p_source, const String &p_path, ScriptLanguage *p_language, HashSet<StringName> *r_classes);
	// A script reports no dependencies to the resource system.
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
};

class ResourceFormatSaverQZScript : public ResourceFormatSaver {
	ZCLASS(ResourceFormatSaverQZScript, ResourceFormatSaver);

public:
	// Writes the script's source text as UTF-8. A script read from a token stream has no text and
	// is refused, so that no file is overwritten with nothing.
	Error save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags = 0) override;
	bool recognize(const Ref<Resource> &p_resource) const override;
	void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const override;
};
