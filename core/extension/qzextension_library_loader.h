// QZExtensionLibraryLoader: reads an extension configuration file (".qzextension"), checks the engine
// version window, picks the library and its dependencies for the running build by feature tags, opens
// it through the OS and calls its entry function. The file is outside input: no library is opened
// unless every check of the file passed.
#pragma once

#include "core/extension/qzextension_loader.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"

class ConfigFile;

class QZExtensionLibraryLoader : public QZExtensionLoader {
	ZCLASS(QZExtensionLibraryLoader, QZExtensionLoader);

public:
	// One dependency library chosen for this build.
	struct SharedObject {
		String path;
		Vector<String> tags;
		String target;
	};
	// Answers whether the running build has a feature tag.
	typedef bool (*FeatureTest)(const String &p_tag);

	// The engine version configuration files are compared against.
	static constexpr int VERSION_MAJOR = 4;
	static constexpr int VERSION_MINOR = 7;
	static constexpr int VERSION_PATCH = 2;

private:
	String resource_path;
	void *library = nullptr;
	String library_path;
	String entry_symbol;
	Vector<SharedObject> dependencies;
	HashMap<String, String> icon_paths;

	static bool os_has_feature(const String &p_tag);

public:
	Error open_library(const String &p_path) override;
	Error initialize(QZExtensionInterfaceGetProcAddress p_get_proc_address, const Ref<QZExtension> &p_extension, QZExtensionInitialization *r_initialization) override;
	void close_library() override;
	bool is_library_open() const override;
	bool has_library_changed() const override;
	// Tests the configuration file, not the library.
	bool library_exists() const override;

	// Fills every field but the library handle, asking the OS about feature tags.
	Error parse_qzextension_file(const String &p_path);
	// The same with another feature test (tests and the fuzz target never touch the OS's tags).
	Error parse_qzextension_file_with(const String &p_path, FeatureTest p_has_feature);

	// The library for this build: the most specific key of [libraries], else automatic detection;
	// "" when none. The winning tags are appended to r_tags when given.
	static String find_extension_library(const String &p_path, const Ref<ConfigFile> &p_config, FeatureTest p_has_feature, Vector<String> *r_tags = nullptr);
	// The dependencies of the first key of [dependencies] whose tags all hold.
	static Vector<SharedObject> find_dependency_libraries(const String &p_path, const Ref<ConfigFile> &p_config, FeatureTest p_has_feature);

	const String &get_library_path() const { return library_path; }
	const String &get_entry_symbol() const { return entry_symbol; }
	const Vector<SharedObject> &get_dependencies() const { return dependencies; }
	const HashMap<String, String> &get_icon_paths() const { return icon_paths; }
};
