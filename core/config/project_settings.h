// ProjectSettings: the engine-wide store of project settings (slash-separated keys to values),
// the one place every subsystem defines the settings it reads, with feature-tag overrides,
// autoload and global-group registries, change announcements and cached per-site reads.
#pragma once

#include "core/object/object.h"
#include "core/os/mutex.h"
#include "core/os/spin_lock.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/local_vector.h"
#include "core/templates/pair.h"
#include "core/templates/list.h"
#include "core/templates/rb_map.h"
#include "core/templates/rb_set.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

class PackedData;

class ProjectSettings : public Object {
	ZCLASS(ProjectSettings, Object);

public:
	// Orders handed to settings created by a plain assignment start here; built-in settings are
	// numbered from 0, so they always list and save first.
	static constexpr int32_t CUSTOM_ORDER_BASE = 65536;

	// The save plan: category → key names, categories in code-point order (the empty one first).
	typedef RBMap<String, List<String>> SavePlan;
	// Values a save writes in place of the stored ones, by full setting name.
	typedef HashMap<String, Variant> CustomMap;

	// One setting.
	struct VariantContainer {
		int32_t order = 0;
		bool basic = false;
		// Stored and saved, never shown in the editor view.
		bool internal = false;
		Variant value;
		// The default given at definition (shallow copy); a value equal to it counts as unchanged.
		Variant initial_value;
		bool restart_if_changed = false;
	};

	// A scene or script the game instantiates at start-up and keeps for its whole run.
	struct AutoloadInfo {
		StringName name;
		String path;
		// The declared path began with "*": the instance is also published as a global name.
		bool singleton = false;
	};

	// One feature-override pair: the feature tag and the key that overrides the base key.
	typedef Pair<StringName, StringName> FeatureOverride;

	// The sort record of a setting for listing and saving: ascending order, then name by code point.
	struct _VCSort {
		String name;
		Variant::Type type = Variant::NIL;
		int32_t order = 0;
		uint32_t flags = 0;

		bool operator<(const _VCSort &p_other) const {
			return order == p_other.order ? name < p_other.name : order < p_other.order;
		}
	};

private:
	static ProjectSettings *singleton;

	// Guards the store for _set, _get, has_setting, the override look-ups and the property list.
	Mutex mutex;
	// A deferred settings_changed emission is queued.
	std::atomic<bool> change_signal_pending{ false };
	// Change counter compared by cached readers without the lock; starts at 1 so a fresh
	// cached read (version 0) always fetches.
	std::atomic<uint32_t> settings_version{ 1 };
	// Names changed since the last settings_changed emission (guarded by `mutex`).
	HashSet<StringName> changed_setting_names;
	int32_t next_custom_order = CUSTOM_ORDER_BASE;
	int32_t next_builtin_order = 0;
	uint64_t last_settings_save_time = 0;
	// Ordered by interned-name identity: stable within a run, but consumers that need an order
	// sort by `order`.
	RBMap<StringName, VariantContainer> props;
	// Absolute directory that "res://" maps to.
	String resource_root;
	HashMap<StringName, PropertyInfo> custom_property_info;
	bool pack_mounted = false;
	bool project_loaded = false;
	HashSet<String> custom_feature_tags;
	// Base key → (feature tag, overriding key) pairs, in assignment order.
	HashMap<StringName, LocalVector<FeatureOverride>> feature_override_map;
	LocalVector<String> hidden_prefixes;
	// Insertion-ordered: the order in which the game instantiates autoloads.
	HashMap<StringName, AutoloadInfo> autoloads;
	// Global group name → description, insertion-ordered.
	HashMap<StringName, String> global_groups;
	// Scene path → group names used in it.
	HashMap<StringName, HashSet<StringName>> scene_group_cache;
	Array global_class_cache;
	bool global_class_cache_loaded = false;
	bool global_class_cache_error_reported = false;
	// Name of the project data folder ("zunar" or ".zunar").
	String data_dir_name;
	// The pack registry, when the settings had to make it themselves (no start-up code did).
	PackedData *owned_pack_registry = nullptr;
	PackedData *_pack_registry();

	// Records the name as changed and arms one deferred settings_changed emission when the
	// calling thread's message queue can take it.
	void _queue_settings_changed(const StringName &p_name);
	// Registers the (tag, key) pairs of a key containing ".".
	void _register_feature_overrides(const StringName &p_name);
	// A setting looked up by name, or null (reports nothing).
	const VariantContainer *_find(const StringName &p_name) const;
	VariantContainer *_find(const StringName &p_name);

	// ---- Settings files (project_settings_files.cpp)
	Variant _value_for_save(const String &p_name, const CustomMap &p_custom) const;
	Error _save_custom_bind(const String &p_file);
	bool _load_resource_pack_bind(const String &p_pack, bool p_replace_files, int p_offset);

	// ---- Built-in settings (project_settings_builtin.cpp)
	// Defines every core setting with its default; called once by the constructor.
	void define_builtin_settings();

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	bool _property_can_revert(const StringName &p_name) const;
	bool _property_get_revert(const StringName &p_name, Variant &r_property) const;

	static void _bind_methods();

public:
	static ProjectSettings *get_singleton() { return singleton; }
	// get_setting_with_override on the singleton; reports and gives null when there is none.
	static Variant get_global(const StringName &p_name);

	// Defines a setting where it is read: stores the default when the setting is missing, marks it
	// built-in with the given flags and returns its value with any applicable feature override.
	static Variant define_global(const String &p_name, const Variant &p_default, bool p_restart_if_changed, bool p_ignore_value_in_docs, bool p_basic, bool p_internal);
	// The same, then records the property description (type and hint) the setting reports.
	static Variant define_global_with_info(const PropertyInfo &p_info, const Variant &p_default, bool p_restart_if_changed, bool p_ignore_value_in_docs, bool p_basic, bool p_internal);

	// Changes to the store since start (compared by cached readers).
	uint32_t get_version() const { return settings_version.load(std::memory_order_acquire); }

	// ---- Reading
	bool has_setting(const String &p_name) const;
	// The raw stored value, or p_default when the setting does not exist.
	Variant get_setting(const String &p_name, const Variant &p_default = Variant()) const;
	// The value of the first applicable feature override (a tag the running platform has), else
	// the stored value; warns and returns null when neither exists.
	Variant get_setting_with_override(const StringName &p_name) const;
	// As above, with the tags taken from p_features instead of the platform.
	Variant get_setting_with_override_and_custom_features(const StringName &p_name, const Vector<String> &p_features) const;
	int get_order(const String &p_name) const;
	const RBMap<StringName, VariantContainer> &get_props() const { return props; }
	const HashMap<StringName, LocalVector<FeatureOverride>> &get_feature_overrides() const { return feature_override_map; }

	// ---- Writing and metadata (report "Request for nonexistent project setting" on a missing name)
	void set_setting(const String &p_name, const Variant &p_value);
	// Removes a setting without counting a version change.
	void clear(const String &p_name);
	void set_order(const String &p_name, int p_order);
	void set_builtin_order(const String &p_name);
	void set_initial_value(const String &p_name, const Variant &p_value);
	void set_as_basic(const String &p_name, bool p_basic);
	void set_as_internal(const String &p_name, bool p_internal);
	void set_restart_if_changed(const String &p_name, bool p_restart);
	void set_ignore_value_in_docs(const String &p_name, bool p_ignore);
	void set_custom_property_info(const PropertyInfo &p_info);
	const HashMap<StringName, PropertyInfo> &get_custom_property_info() const { return custom_property_info; }
	// Script form: a dictionary with "name", "type" and optional "hint" and "hint_string".
	void _add_property_info_bind(const Dictionary &p_info);
	void add_hidden_prefix(const String &p_prefix);

	// ---- Settings files (project_settings_files.cpp): both forms, applied through set()
	Error _load_settings_binary(const String &p_path);
	Error _load_settings_text(const String &p_path);
	// The binary file first, then the text file.
	Error _load_settings_text_or_binary(const String &p_text_path, const String &p_bin_path);
	Error _save_settings_binary(const String &p_file, const SavePlan &p_props, const CustomMap &p_custom, const String &p_custom_features);
	Error _save_settings_text(const String &p_file, const SavePlan &p_props, const CustomMap &p_custom, const String &p_custom_features);
	// Writes the settings that differ from their defaults plus p_custom, in the form the path's
	// ending names (".zunar" or "override.cfg": text; ".binary": binary).
	Error save_custom(const String &p_path, const CustomMap &p_custom = CustomMap(), const Vector<String> &p_custom_features = Vector<String>(), bool p_merge_with_current = true);
	// Saves "project.zunar" in the resource root.
	Error save();

	// ---- Start-up (project_settings_setup.cpp)
	// Finds the project (a pack given, in or beside the executable, or a folder) and loads its
	// settings and override files.
	Error _setup(const String &p_path, const String &p_main_pack, bool p_upwards = false, bool p_ignore_override = false);
	// _setup, then the extra override file, the data folder name, compression defaults and the
	// scene-group cache. Called once by the start-up code.
	Error setup(const String &p_path, const String &p_main_pack, bool p_upwards = false, bool p_ignore_override = false);
	// Mounts one pack (a pack file or a zip archive) over "res://".
	bool load_resource_pack(const String &p_pack, bool p_replace_files, int p_offset, bool p_main_pack);
	void load_scene_groups_cache();
	// Reads the global class cache again and registers every complete entry with the script server.
	void reload_global_classes();
	// Turns "uid://" autoload paths into resource paths.
	void resolve_autoload_uids();

	// Converts settings just read from a settings file of an older format version.
	void _upgrade_from_version(int p_from_version);

	// ---- Feature tags
	bool has_custom_feature_tag(const String &p_tag) const;
	const HashSet<String> &get_custom_feature_tags() const { return custom_feature_tags; }

	// ---- Change announcements
	// The deferred target of a change: emits settings_changed once, then forgets the names.
	void _emit_settings_changed();
	// Names changed since the last settings_changed (meant for its handlers).
	PackedStringArray get_changed_settings() const;
	bool check_changed_settings_in_group(const String &p_prefix) const;

	// ---- Autoloads and global groups
	void add_autoload(const AutoloadInfo &p_autoload, bool p_front = false);
	void remove_autoload(const StringName &p_name);
	bool has_autoload_name(const StringName &p_name) const;
	AutoloadInfo get_autoload(const StringName &p_name) const;
	const HashMap<StringName, AutoloadInfo> &get_autoloads() const { return autoloads; }
	void add_global_group(const StringName &p_name, const String &p_description);
	void remove_global_group(const StringName &p_name);
	bool has_global_group(const StringName &p_name) const;
	const HashMap<StringName, String> &get_global_groups_list() const { return global_groups; }
	HashMap<StringName, HashSet<StringName>> &get_scene_groups_cache() { return scene_group_cache; }

	// ---- Global script classes
	// The cached list of global script classes (dictionaries), read on first demand.
	Array get_global_class_list();
	// Replaces the cached list (by whoever refreshed the script classes) and marks it loaded.
	void store_global_class_list(const Array &p_classes);
	// Forgets the cached list so the next get_global_class_list reads it again.
	void invalidate_global_class_list() { global_class_cache_loaded = false; }

	// ---- Paths
	void set_resource_path(const String &p_path) { resource_root = p_path; }
	const String &get_resource_path() const { return resource_root; }
	void set_project_data_dir_name(const String &p_name) { data_dir_name = p_name; }
	const String &get_project_data_dir_name() const { return data_dir_name; }
	String get_project_data_dir_path() const;
	String get_global_class_cache_path() const;
	String get_scene_groups_cache_file() const;
	// Engine path ("res://", "user://") → file-system path; other paths unchanged.
	String globalize_path(const String &p_path) const;
	// File-system path under the resource root → "res://" path; other paths simplified.
	String localize_path(const String &p_path) const;

	bool is_using_pack() const { return pack_mounted; }
	void set_pack_mounted(bool p_mounted) { pack_mounted = p_mounted; }
	bool is_project_loaded() const { return project_loaded; }
	uint64_t get_last_saved_time() const { return last_settings_save_time; }

	ProjectSettings();
	~ProjectSettings() override;
};

// The setting's value with the running platform's feature override (null, reported, before the
// store exists).
#define GLOBAL_GET(m_name) (ProjectSettings::get_global(m_name))

// Per-call-site cache of one setting converted to a type that needs no destruction; refreshed
// when the store's version moves, otherwise one comparison and a spin-lock acquire.
template <typename T>
class ProjectSettingCachedRead {
	static_assert(std::is_trivially_destructible_v<T>, "A cached setting read must hold a type that needs no destruction.");

	T value{};
	uint32_t version = 0;
	SpinLock lock;

public:
	T read(const char *p_name) {
		const ProjectSettings *settings = ProjectSettings::get_singleton();
		lock.lock();
		// Without a store the last value read (or the type's zero) stands.
		const uint32_t current = settings ? settings->get_version() : version;
		if (version != current) {
			version = current;
			value = T(settings->get_setting_with_override(StringName(p_name)));
		}
		const T result = value;
		lock.unlock();
		return result;
	}
};

// The setting converted to m_type, cached at this call site (see ProjectSettingCachedRead).
#define GLOBAL_GET_CACHED(m_type, m_name)                          \
	([]() -> m_type {                                              \
		static ProjectSettingCachedRead<m_type> cached_setting_read; \
		return cached_setting_read.read(m_name);                   \
	}())
