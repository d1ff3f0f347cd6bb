// The library loader: the configuration file's sections and keys, the version window, library choice
// by feature tags (keys of [libraries], then files found by automatic detection), dependencies,
// icons, and the open, entry-call and close steps through the OS.
#include "core/extension/qzextension_library_loader.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/extension/qzextension.h"
#include "core/io/config_file.h"
#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/os/os.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

namespace {

// True when every tag holds; empty tags are asked like any other. Tags are stripped first.
bool tags_hold(const Vector<String> &p_tags, QZExtensionLibraryLoader::FeatureTest p_has_feature, Vector<String> &r_stripped) {
	// Cleared first because callers keep the vector only when the result is true. After a false
	// result it can hold the tags that passed before the failing one, so it must not be read then.
	r_stripped.clear();
	for (const String &tag : p_tags) {
		const String stripped = tag.strip_edges();
		if (!p_has_feature(stripped)) {
			return false;
		}
		r_stripped.push_back(stripped);
	}
	return true;
}

String join_if_relative(const String &p_config_path, const String &p_path) {
	if (p_path.is_relative_path()) {
		return p_config_path.get_base_dir().path_join(p_path);
	}
	return p_path;
}

// The three parts of a version text; fields that are missing or negative take p_missing.
void read_version(const String &p_text, int p_missing, int r_parts[3]) {
	const Vector<int> fields = p_text.split_ints(".");
	for (int i = 0; i < 3; i++) {
		// The filler decides what a short version means: "4.2" reads as 4.2.0 with filler 0, and
		// as 4.2.9999 with filler 9999. Fields after the third are ignored.
		r_parts[i] = (i < fields.size() && fields[i] >= 0) ? fields[i] : p_missing;
	}
}

// Returns -1, 0 or 1, and the first differing part decides. The parts compare as numbers, so
// 4.10.0 comes after 4.9.3, which a text comparison would get wrong.
int compare_versions(const int p_a[3], const int p_b[3]) {
	for (int i = 0; i < 3; i++) {
		if (p_a[i] != p_b[i]) {
			return p_a[i] < p_b[i] ? -1 : 1;
		}
	}
	return 0;
}

} // namespace

// The feature test behind parse_qzextension_file. Without an OS singleton no tag holds, so no
// tagged key or file can match.
bool QZExtensionLibraryLoader::os_has_feature(const String &p_tag) {
	OS *os = OS::get_singleton();
	return os && os->has_feature(p_tag);
}

// Returns an empty string when nothing fits. r_tags may be null; otherwise the winning tags are
// appended to what it already holds, and it stays untouched when no library is found.
String QZExtensionLibraryLoader::find_extension_library(const String &p_path, const Ref<ConfigFile> &p_config, FeatureTest p_has_feature, Vector<String> *r_tags) {
	CHECK_FAIL_V(p_config.is_null() || !p_has_feature, String());
	if (p_config->has_section("libraries")) {
		String best_path;
		Vector<String> best_tags;
		bool found = false;
		// All keys are looked at, so their order matters only in a tie. If "linux" and
		// "linux.x86_64" both hold, the second wins with two tags against one, wherever it stands.
		const PackedStringArray keys = p_config->get_section_keys("libraries");
		for (const String &key : keys) {
			Vector<String> tags;
			if (!tags_hold(key.split(".", true), p_has_feature, tags)) {
				continue;
			}
			// Strictly more tags wins: among equally specific keys the first one stays.
			if (!found || tags.size() > best_tags.size()) {
				found = true;
				best_path = String(p_config->get_value("libraries", key));
				best_tags = tags;
			}
		}
		// Tested before the path is joined to the folder. When the winning key has an empty value,
		// the search goes on to automatic detection and does not fall back to a less specific key.
		if (!best_path.is_empty()) {
			if (r_tags) {
				r_tags->append_array(best_tags);
			}
			return join_if_relative(p_path, best_path);
		}
	}

	// Automatic detection: files named prefix + "." + tags + "." + extension.
	if (!p_config->has_section_key("configuration", "autodetect_library_prefix")) {
		return String();
	}
	const String written_prefix = p_config->get_value("configuration", "autodetect_library_prefix");
	if (written_prefix.is_empty()) {
		return String();
	}
	const String prefix = join_if_relative(p_path, written_prefix);
	String folder;
	String file_prefix;
	// The prefix may name a folder or the start of a file name. An existing folder leaves
	// file_prefix empty, so every file in it is a candidate. Otherwise "bin/libfoo" means files in
	// "bin" whose names begin with "libfoo".
	if (DirAccess::dir_exists_absolute(prefix)) {
		folder = prefix;
	} else if (DirAccess::dir_exists_absolute(prefix.get_base_dir())) {
		folder = prefix.get_base_dir();
		file_prefix = prefix.get_file();
	} else {
		FAIL_V_MSG(String(), vformat("Error in extension: %s. Could not find folder for automatic detection of libraries files. autodetect_library_prefix=\"%s\"", p_path, written_prefix));
	}
	Ref<DirAccess> dir = DirAccess::open(folder);
	CHECK_FAIL_V_MSG(dir.is_null(), String(), vformat("Error in extension: %s. Could not open folder for automatic detection of libraries files. autodetect_library_prefix=\"%s\"", p_path, written_prefix));

	String best_file;
	Vector<String> best_tags;
	dir->list_dir_begin();
	// An empty name marks the end of the listing. Subfolders are skipped, not searched.
	for (String name = dir->get_next(); !name.is_empty(); name = dir->get_next()) {
		if (dir->current_is_dir() || !name.begins_with(file_prefix)) {
			continue;
		}
		String rest = name.trim_prefix(file_prefix);
		// Leaves only the tags between dots: with prefix "libfoo", "libfoo.linux.x86_64.so"
		// becomes ".linux.x86_64.so", then ".linux.x86_64.". The split below drops the empty ends,
		// giving "linux" and "x86_64".
		rest = rest.trim_suffix(rest.get_extension());
		Vector<String> tags;
		if (!tags_hold(rest.split(".", false), p_has_feature, tags)) {
			continue;
		}
		// best_tags starts empty, so a file without tags, such as "libfoo.so", is never chosen
		// here. In a tie the file listed first stays.
		if (tags.size() > best_tags.size()) {
			best_file = name;
			best_tags = tags;
		}
	}
	dir->list_dir_end();
	if (best_file.is_empty()) {
		return String();
	}
	if (r_tags) {
		r_tags->append_array(best_tags);
	}
	return folder.path_join(best_file);
}

// Unlike the library search, this one doesn't weigh how specific a key is. If "linux" stands
// before "linux.x86_64" and both hold, the entries of "linux" are used, so specific keys belong
// first.
Vector<QZExtensionLibraryLoader::SharedObject> QZExtensionLibraryLoader::find_dependency_libraries(const String &p_path, const Ref<ConfigFile> &p_config, FeatureTest p_has_feature) {
	Vector<SharedObject> result;
	CHECK_FAIL_V(p_config.is_null() || !p_has_feature, result);
	if (!p_config->has_section("dependencies")) {
		return result;
	}
	const PackedStringArray keys = p_config->get_section_keys("dependencies");
	for (const String &key : keys) {
		Vector<String> tags;
		if (!tags_hold(key.split(".", true), p_has_feature, tags)) {
			continue;
		}
		// Only the first matching key counts.
		const Variant value = p_config->get_value("dependencies", key);
		// A value that is not a dictionary gives no dependencies, yet its key still ends the
		// search.
		const Dictionary entries = value.get_type() == Variant::DICTIONARY ? Dictionary(value) : Dictionary();
		for (const Variant *k = entries.next(); k; k = entries.next(k)) {
			SharedObject dependency;
			// The entry's key is the dependency's path and is joined to the configuration folder;
			// its value, the target, is kept as written.
			dependency.path = join_if_relative(p_path, String(*k));
			dependency.tags = tags;
			dependency.target = String(entries[*k]);
			result.push_back(dependency);
		}
		break;
	}
	return result;
}

Error QZExtensionLibraryLoader::parse_qzextension_file(const String &p_path) {
	return parse_qzextension_file_with(p_path, &QZExtensionLibraryLoader::os_has_feature);
}

Error QZExtensionLibraryLoader::parse_qzextension_file_with(const String &p_path, FeatureTest p_has_feature) {
	// Set before loading, so library_exists asks about this file even when parsing fails.
	resource_path = p_path;
	Ref<ConfigFile> config;
	config.instantiate();
	const Error err = config->load(p_path);
	if (err != OK) {
		ERROR_MSG(vformat("Error loading QZExtension configuration file: '%s'.", p_path));
		return err;
	}

	if (!config->has_section_key("configuration", "entry_symbol")) {
		ERROR_MSG(vformat("QZExtension configuration file must contain a \"configuration/entry_symbol\" key: '%s'.", p_path));
		return ERR_INVALID_DATA;
	}
	entry_symbol = config->get_value("configuration", "entry_symbol");

	if (!config->has_section_key("configuration", "compatibility_minimum")) {
		ERROR_MSG(vformat("QZExtension configuration file must contain a \"configuration/compatibility_minimum\" key: '%s'.", p_path));
		return ERR_INVALID_DATA;
	}

	// The version window: the engine must be at or after the minimum and at or before the maximum.
	const int engine_version[3] = { VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH };
	int minimum[3];
	read_version(config->get_value("configuration", "compatibility_minimum"), 0, minimum);
	// Checked apart from the engine's own version: "4" and "4.0.5" are refused here on any engine,
	// while "4.1" reads as 4.1.0 and passes.
	if (minimum[0] < 4 || (minimum[0] == 4 && minimum[1] == 0)) {
		ERROR_MSG(vformat("QZExtension's compatibility_minimum (%d.%d.%d) must be at least 4.1.0: %s", minimum[0], minimum[1], minimum[2], p_path));
		return ERR_INVALID_DATA;
	}
	if (compare_versions(minimum, engine_version) > 0) {
		ERROR_MSG(vformat("QZExtension only compatible with Zunar version %d.%d.%d or later: %s, but your Zunar version is %d.%d.%d", minimum[0], minimum[1], minimum[2], p_path, VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH));
		return ERR_INVALID_DATA;
	}
	if (config->has_section_key("configuration", "compatibility_maximum")) {
		const String written = config->get_value("configuration", "compatibility_maximum");
		int maximum[3];
		// Missing parts are filled high so that a short maximum covers its whole series: "4.3"
		// becomes 4.3.9999 and admits 4.3.2. Filled with 0, it would refuse that engine.
		read_version(written, 9999, maximum);
		if (compare_versions(engine_version, maximum) > 0) {
			ERROR_MSG(vformat("QZExtension only compatible with Zunar version %s or earlier: %s, but your Zunar version is %d.%d.%d", written, p_path, VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH));
			return ERR_INVALID_DATA;
		}
	}

	library_path = find_extension_library(p_path, config, p_has_feature);
	if (library_path.is_empty()) {
		const String os_name = OS::get_singleton() ? OS::get_singleton()->get_name().to_lower() : String();
		const String arch_name = Engine::get_singleton() ? Engine::get_singleton()->get_architecture_name() : String();
		ERROR_MSG(vformat("No QZExtension library found for current OS and architecture (%s) in configuration file: %s", os_name + "." + arch_name, p_path));
		return ERR_FILE_NOT_FOUND;
	}
	if (!library_path.is_resource_file() && !library_path.is_absolute_path()) {
		library_path = p_path.get_base_dir().path_join(library_path);
	}

	// Uses the same feature test as the library search, so both choices are made for the same set
	// of features.
	dependencies = find_dependency_libraries(p_path, config, p_has_feature);

	if (config->has_section("icons")) {
		const PackedStringArray keys = config->get_section_keys("icons");
		for (const String &key : keys) {
			icon_paths[key] = join_if_relative(p_path, String(config->get_value("icons", key)));
		}
	}
	return OK;
}

// Parsing comes first because it fills library_path and dependencies. A parse error is returned
// before the OS is asked to open anything.
Error QZExtensionLibraryLoader::open_library(const String &p_path) {
	const Error err = parse_qzextension_file(p_path);
	if (err != OK) {
		return err;
	}
	ProjectSettings *settings = ProjectSettings::get_singleton();
	const String absolute_library_path = settings ? settings->globalize_path(library_path) : library_path;
	Vector<String> dependency_paths;
	for (const SharedObject &dependency : dependencies) {
		dependency_paths.push_back(settings ? settings->globalize_path(dependency.path) : dependency.path);
	}
	CHECK_NULL_V(OS::get_singleton(), ERR_UNAVAILABLE);
	OS::DynamicLibraryOptions options;
	options.add_library_directory = true;
	// This points at the member itself, so the OS call can write to library_path. The dependency
	// list is a local, valid only until this method returns.
	options.resolved_path = &library_path;
	options.use_temporary_copy = false;
	options.dependency_paths = &dependency_paths;
	return OS::get_singleton()->open_dynamic_library(absolute_library_path, library, &options);
}

// Needs a successful open_library first; otherwise it returns ERR_UNCONFIGURED. A failure further
// down leaves the library open, so closing it is up to the caller.
Error QZExtensionLibraryLoader::initialize(QZExtensionInterfaceGetProcAddress p_get_proc_address, const Ref<QZExtension> &p_extension, QZExtensionInitialization *r_initialization) {
	CHECK_FAIL_V(p_extension.is_null() || !library, ERR_UNCONFIGURED);
	// Icons are handed over before the entry function runs, so they are already on the extension
	// when its code starts.
	for (const KeyValue<String, String> &E : icon_paths) {
		p_extension->class_icon_paths[E.key] = E.value;
	}
	void *entry = nullptr;
	const Error err = OS::get_singleton()->get_dynamic_library_symbol_handle(library, entry_symbol, entry, false);
	if (err != OK) {
		ERROR_MSG(vformat("QZExtension entry point '%s' not found in library %s.", entry_symbol, library_path));
		return err;
	}
	// The symbol lookup yields a bare address, and nothing here can check its signature. The
	// exported function must match this type exactly.
	QZExtensionInitializationFunction initialization_function = reinterpret_cast<QZExtensionInitializationFunction>(entry);
	if (initialization_function(p_get_proc_address, p_extension.ptr(), r_initialization)) {
		return OK;
	}
	ERROR_MSG(vformat("QZExtension initialization function '%s' returned an error.", entry_symbol));
	return FAILED;
}

// Can be called again or without an open library: the handle is reset to null each time, which is
// what is_library_open and initialize test.
void QZExtensionLibraryLoader::close_library() {
	if (library && OS::get_singleton()) {
		OS::get_singleton()->close_dynamic_library(library);
	}
	library = nullptr;
}

bool QZExtensionLibraryLoader::is_library_open() const {
	return library != nullptr;
}

// Changes are not tracked: the answer is false even if the file on disk was replaced.
bool QZExtensionLibraryLoader::has_library_changed() const {
	return false;
}

// Looks for the configuration file given to the last parse, not for the library it names.
bool QZExtensionLibraryLoader::library_exists() const {
	return FileAccess::exists(resource_path);
}
