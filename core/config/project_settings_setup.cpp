// Finding and loading the project at start-up: a pack named by the caller, embedded in or lying
// beside the executable, or a project folder; then its settings and override files. Also the
// mounting of further packs, the scene-group cache and the re-registration of global classes.
#include "core/config/project_settings.h"

#include "core/io/compression.h"
#include "core/io/config_file.h"
#include "core/io/dir_access.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/resource_uid.h"
#include "core/object/script_language.h"
#include "core/variant/dictionary.h"
#include "core/os/os.h"

namespace {

// p_ignore_override wins outright, an absent key allows overrides, and a stored true gives false
// because the value is inverted. The answer depends on the settings already loaded, so callers ask
// only after the project's settings were read without error.
bool overrides_allowed(const ProjectSettings *p_settings, bool p_ignore_override) {
	if (p_ignore_override) {
		return false;
	}
	const StringName key("application/config/disable_project_settings_override");
	if (!p_settings->has_setting(key)) {
		return true;
	}
	return !p_settings->get_setting_with_override(key).booleanize();
}

// Empty means either no OS object or no resource folder named by it; callers test for empty only.
String os_resource_dir() {
	const OS *os = OS::get_singleton();
	return os ? os->get_resource_dir() : String();
}

} // namespace

PackedData *ProjectSettings::_pack_registry() {
	PackedData *packs = PackedData::get_singleton();
	if (!packs) {
		// Start-up normally creates the registry; when it has not, the settings make (and own) it.
		owned_pack_registry = memnew(PackedData);
		// Without this step a registry made here would have no zip source.
		owned_pack_registry->add_source(ZipArchive::get_singleton());
		packs = owned_pack_registry;
	}
	return packs;
}

bool ProjectSettings::load_resource_pack(const String &p_pack, bool p_replace_files, int p_offset, bool p_main_pack) {
	PackedData *packs = _pack_registry();
	if (packs->is_disabled()) {
		return false;
	}
	// This is the name under which the project folder itself is mounted below, so it is not
	// accepted as a pack.
	if (p_pack == "res://") {
		return false;
	}
	// Runs at most once, for an extra pack on a project that has a resource folder: a main pack or
	// an earlier mount has already set pack_mounted.
	if (!p_main_pack && !pack_mounted && !os_resource_dir().is_empty()) {
		// The project folder joins the registry first, so its files stay visible beside the pack.
		packs->add_source(memnew(PackedSourceDirectory));
		packs->mount_pack("res://", false, 0);
		DirAccess::make_default<DirAccessPack>(DirAccess::ACCESS_RESOURCES);
		pack_mounted = true;
	}
	// A negative offset is raised to 0 before the cast; -1 would otherwise wrap to
	// 18446744073709551615.
	if (packs->mount_pack(p_pack, p_replace_files, uint64_t(p_offset < 0 ? 0 : p_offset)) != OK) {
		return false;
	}
	// False while _setup() mounts its packs, since setup() sets the flag last. A later pack may
	// bring its own class list and UID cache, so both are read again.
	if (project_loaded) {
		reload_global_classes();
		ResourceUID *uids = ResourceUID::get_singleton();
		if (uids) {
			uids->load_from_cache(false);
		}
	}
	// Still needed when the folder step above was skipped, as it is for the main pack.
	if (!pack_mounted) {
		DirAccess::make_default<DirAccessPack>(DirAccess::ACCESS_RESOURCES);
		pack_mounted = true;
	}
	return true;
}

bool ProjectSettings::_load_resource_pack_bind(const String &p_pack, bool p_replace_files, int p_offset) {
	return load_resource_pack(p_pack, p_replace_files, p_offset, false);
}

// Tries a named pack, a pack in or near the executable, the OS resource folder, then p_path. The
// first source that applies decides the result: a named pack that cannot be mounted returns
// ERR_CANT_OPEN, and no later source is tried.
Error ProjectSettings::_setup(const String &p_path, const String &p_main_pack, bool, bool p_ignore_override) {
	const String known_root = os_resource_dir();
	if (!known_root.is_empty()) {
		resource_root = known_root.replace_char('\\', '/').trim_suffix("/");
	}

	if (!p_main_pack.is_empty()) {
		const bool ok = load_resource_pack(p_main_pack, false, 0, true);
		CHECK_FAIL_V_MSG(!ok, ERR_CANT_OPEN, vformat("Cannot open resource pack '%s'.", p_main_pack));
		const Error err = _load_settings_text_or_binary("res://project.zunar", "res://project.binary");
		if (err == OK && overrides_allowed(this, p_ignore_override)) {
			// Read after the settings so that its values can replace them. The result is ignored,
			// so a missing file is no error. It is looked for beside the pack, not inside it.
			_load_settings_text(p_main_pack.get_base_dir().path_join("override.cfg"));
		}
		return err;
	}

	const OS *os = OS::get_singleton();
	const String exec_path = os ? os->get_executable_path() : String();
	if (!exec_path.is_empty()) {
		const String exec_dir = exec_path.get_base_dir();
		const String exec_filename = exec_path.get_file();
		const String exec_basename = exec_filename.get_basename();
		// The executable itself comes first, for an embedded pack. For "/opt/game/demo.x86_64" the
		// next tries are "/opt/game/demo.pck", "/opt/game/demo.x86_64.pck", then the bare names
		// "demo.pck" and "demo.x86_64.pck".
		bool found = load_resource_pack(exec_path, false, 0, true);
		if (!found) {
			found = load_resource_pack(exec_dir.path_join(exec_basename + ".pck"), false, 0, true) ||
					load_resource_pack(exec_dir.path_join(exec_filename + ".pck"), false, 0, true);
		}
		if (!found) {
			found = load_resource_pack(exec_basename + ".pck", false, 0, true) ||
					load_resource_pack(exec_filename + ".pck", false, 0, true);
		}
		if (found) {
			const Error err = _load_settings_text_or_binary("res://project.zunar", "res://project.binary");
			if (err == OK && overrides_allowed(this, p_ignore_override)) {
				_load_settings_text("res://override.cfg");
				// Loaded after the pack's own override file, so the one beside the executable has
				// the last word.
				_load_settings_text(exec_dir.path_join("override.cfg"));
			}
			return err;
		}
	}

	if (!os_resource_dir().is_empty()) {
		const Error err = _load_settings_text_or_binary("res://project.zunar", "res://project.binary");
		if (err == OK && overrides_allowed(this, p_ignore_override)) {
			_load_settings_text("res://override.cfg");
		}
		return err;
	}

	Ref<DirAccess> d = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	CHECK_FAIL_V_MSG(d.is_null(), ERR_CANT_CREATE, vformat("Cannot create DirAccess for path '%s'.", p_path));
	d->change_dir(p_path);
	const String current_dir = d->get_current_dir();
	resource_root = current_dir.replace_char('\\', '/');
	const Error err = _load_settings_text_or_binary(current_dir.path_join("project.zunar"), current_dir.path_join("project.binary"));
	if (err == OK) {
		if (overrides_allowed(this, p_ignore_override)) {
			_load_settings_text(current_dir.path_join("override.cfg"));
		}
		resource_root = resource_root.trim_suffix("/");
	}
	return err;
}

Error ProjectSettings::setup(const String &p_path, const String &p_main_pack, bool p_upwards, bool p_ignore_override) {
	const Error err = _setup(p_path, p_main_pack, p_upwards, p_ignore_override);
	if (err == OK && overrides_allowed(this, p_ignore_override)) {
		const StringName key("application/config/project_settings_override");
		const String custom_settings = has_setting(key) ? String(get_setting_with_override(key)) : String();
		if (!custom_settings.is_empty()) {
			_load_settings_text(custom_settings);
		}
	}

	// Reads a setting with its overrides applied, or hands back the given default when the key is
	// absent. The compression lines pass the current value as default, so an absent key leaves it
	// as it was.
	const auto read = [this](const char *p_name, const Variant &p_default) {
		const StringName key(p_name);
		return has_setting(key) ? get_setting_with_override(key) : p_default;
	};
	data_dir_name = read("application/config/use_hidden_project_data_directory", true).booleanize() ? ".zunar" : "zunar";
	Compression::zstd_long_distance_matching = read("compression/formats/zstd/long_distance_matching", Compression::zstd_long_distance_matching).booleanize();
	Compression::zstd_level = int(read("compression/formats/zstd/compression_level", Compression::zstd_level));
	Compression::zstd_window_log_size = int(read("compression/formats/zstd/window_log_size", Compression::zstd_window_log_size));
	Compression::zlib_level = int(read("compression/formats/zlib/compression_level", Compression::zlib_level));
	Compression::gzip_level = int(read("compression/formats/gzip/compression_level", Compression::gzip_level));

	load_scene_groups_cache();
	project_loaded = err == OK;
	return err;
}

void ProjectSettings::load_scene_groups_cache() {
	Ref<ConfigFile> cf;
	cf.instantiate();
	if (cf->load(get_scene_groups_cache_file()) != OK) {
		return;
	}
	const PackedStringArray scene_paths = cf->get_sections();
	for (int i = 0; i < scene_paths.size(); i++) {
		const Array scene_groups = cf->get_value(scene_paths[i], "groups", Array());
		// A set, so a group listed twice for a scene counts once. It replaces that scene's earlier
		// entry; scenes not in the file keep theirs.
		HashSet<StringName> cache;
		for (int j = 0; j < scene_groups.size(); j++) {
			cache.insert(StringName(String(scene_groups[j])));
		}
		scene_group_cache[StringName(scene_paths[i])] = cache;
	}
}

void ProjectSettings::reload_global_classes() {
	// Clearing the flag makes get_global_class_list() read the file again; otherwise it would
	// return the cached list and miss a newly mounted one.
	global_class_cache_loaded = false;
	const Array classes = get_global_class_list();
	for (int i = 0; i < classes.size(); i++) {
		const Dictionary c = classes[i];
		// An entry lacking one of the six keys is skipped alone, and the rest are still
		// registered.
		if (!c.has("class") || !c.has("language") || !c.has("path") || !c.has("base") || !c.has("is_abstract") || !c.has("is_tool")) {
			continue;
		}
		ScriptServer::add_global_class(StringName(String(c["class"])), StringName(String(c["base"])), StringName(String(c["language"])), String(c["path"]), c["is_abstract"].booleanize(), c["is_tool"].booleanize());
	}
}

void ProjectSettings::resolve_autoload_uids() {
	// Entries are taken by reference so that the resolved path is written into the map, not into a
	// copy.
	for (KeyValue<StringName, AutoloadInfo> &E : autoloads) {
		E.value.path = ResourceUID::ensure_path(E.value.path);
	}
}
