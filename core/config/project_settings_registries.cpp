// ProjectSettings: the registries that some keys declare (autoloads, global groups), the cached
// list of global script classes, the project data folder's paths, and the mapping between
// engine paths ("res://", "user://") and file-system paths.
#include "core/config/project_settings.h"

#include "core/io/config_file.h"
#include "core/io/dir_access.h"
#include "core/io/resource_uid.h"
#include "core/os/os.h"
#include "core/string/char_utils.h"

// ---- Autoloads

void ProjectSettings::add_autoload(const AutoloadInfo &p_autoload, bool p_front) {
	CHECK_FAIL_MSG(p_autoload.name == StringName(), "Trying to add autoload with no name.");
	if (p_front) {
		// Moved (or inserted) before every other entry.
		autoloads.erase(p_autoload.name);
		autoloads.insert(p_autoload.name, p_autoload, true);
		return;
	}
	// An existing entry is updated where it stands; a new one goes last.
	AutoloadInfo &entry = autoloads[p_autoload.name];
	entry.name = p_autoload.name;
	entry.path = p_autoload.path;
	entry.singleton = p_autoload.singleton;
}

void ProjectSettings::remove_autoload(const StringName &p_name) {
	autoloads.erase(p_name);
}

bool ProjectSettings::has_autoload_name(const StringName &p_name) const {
	return autoloads.has(p_name);
}

ProjectSettings::AutoloadInfo ProjectSettings::get_autoload(const StringName &p_name) const {
	const HashMap<StringName, AutoloadInfo>::ConstIterator entry = autoloads.find(p_name);
	CHECK_FAIL_V_MSG(entry == autoloads.end(), AutoloadInfo(), "Trying to get non-existent autoload.");
	return entry->value;
}

// ---- Global groups

void ProjectSettings::add_global_group(const StringName &p_name, const String &p_description) {
	CHECK_FAIL_MSG(p_name == StringName(), "Trying to add global group with no name.");
	global_groups[p_name] = p_description;
}

void ProjectSettings::remove_global_group(const StringName &p_name) {
	global_groups.erase(p_name);
}

bool ProjectSettings::has_global_group(const StringName &p_name) const {
	return global_groups.has(p_name);
}

// ---- Global script classes

Array ProjectSettings::get_global_class_list() {
	if (!global_class_cache_loaded) {
		// The list is read from get_global_class_cache_path(), a configuration file whose
		// top-level "list" holds one dictionary per class; anything else there counts as no list.
		Ref<ConfigFile> cf;
		cf.instantiate();
		Array list;
		if (cf->load(get_global_class_cache_path()) == OK) {
			const Variant value = cf->get_value("", "list", Array());
			if (value.get_type() == Variant::ARRAY) {
				const Array read = value;
				for (int i = 0; i < read.size(); i++) {
					if (read[i].get_type() == Variant::DICTIONARY) {
						list.push_back(read[i]);
					}
				}
			}
			global_class_cache = Array(list, Variant::DICTIONARY, StringName(), Variant());
		} else {
			global_class_cache = Array(Array(), Variant::DICTIONARY, StringName(), Variant());
			if (!global_class_cache_error_reported) {
				ERROR_MSG("Could not load global script cache.");
				global_class_cache_error_reported = true;
			}
		}
		global_class_cache_loaded = true;
	}

	if (global_class_cache.get_typed_builtin() == Variant::DICTIONARY && global_class_cache.get_typed_class_name() == StringName()) {
		return global_class_cache; // Already of the element type: shared.
	}
	return Array(global_class_cache, Variant::DICTIONARY, StringName(), Variant());
}

void ProjectSettings::store_global_class_list(const Array &p_classes) {
	global_class_cache = Array(p_classes, Variant::DICTIONARY, StringName(), Variant());
	global_class_cache_loaded = true;
}

// ---- Paths

String ProjectSettings::get_project_data_dir_path() const {
	return "res://" + data_dir_name;
}

String ProjectSettings::get_global_class_cache_path() const {
	return get_project_data_dir_path().path_join("global_script_class_cache.cfg");
}

String ProjectSettings::get_scene_groups_cache_file() const {
	return get_project_data_dir_path().path_join("scene_groups_cache.cfg");
}

String ProjectSettings::globalize_path(const String &p_path) const {
	if (p_path.begins_with("res://")) {
		// Every occurrence is replaced, not only the leading one.
		if (!resource_root.is_empty()) {
			return p_path.replace("res:/", resource_root);
		}
		return p_path.replace("res://", "");
	}
	if (p_path.begins_with("uid://")) {
		const String path = ResourceUID::uid_to_path(p_path);
		if (!resource_root.is_empty()) {
			return path.replace("res:/", resource_root);
		}
		return path.replace("res://", "");
	}
	if (p_path.begins_with("user://")) {
		const OS *os = OS::get_singleton();
		const String data_dir = os ? os->get_user_data_dir() : String();
		if (!data_dir.is_empty()) {
			return p_path.replace("user:/", data_dir);
		}
		return p_path.replace("user://", "");
	}
	return p_path;
}

String ProjectSettings::localize_path(const String &p_path) const {
	const String path = p_path.simplify_path();
	if (resource_root.is_empty() || (path.is_absolute_path() && !path.begins_with(resource_root))) {
		return path;
	}

	// A path that already names a scheme ("res://", "user://") stays as it is.
	const int scheme_end = path.find("://");
	if (scheme_end > 0) {
		bool is_scheme = true;
		for (int i = 0; i < scheme_end && is_scheme; i++) {
			is_scheme = is_ascii_alphanumeric_char(path[i]);
		}
		if (is_scheme) {
			return path;
		}
	}

	// An existing directory: compare with the resource root, both ending in "/", so that a
	// sibling folder whose name merely starts with the project's is not taken for it.
	const Ref<DirAccess> dir = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	if (dir.is_valid() && dir->change_dir(path) == OK) {
		const String current = dir->get_current_dir().replace("\\", "/").path_join("");
		const String root = resource_root.path_join("");
		if (current.begins_with(root)) {
			return current.replace_first(root, "res://");
		}
		return path;
	}

	// A file or a path that does not exist: localise its folder and put the name back.
	const int separator = path.rfind("/");
	if (separator == -1) {
		return "res://" + path;
	}
	const String parent = localize_path(path.substr(0, separator));
	if (parent.is_empty()) {
		return String();
	}
	return parent.ends_with("/") ? parent + path.substr(separator + 1) : parent + path.substr(separator);
}
