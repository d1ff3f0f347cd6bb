// The text scene and resource format (".zscn", ".zres"): ResourceLoaderText reads one file (header,
// external resources, sub-resources, main resource), ResourceFormatLoaderText is its format
// loader with the header and dependency queries, and ResourceFormatSaverText(Instance) writes it.
// A scene file holds a packed scene: its nodes, connections and editable instances are written as
// sections of their own instead of a "[resource]" section.
#pragma once

#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/templates/hash_set.h"
#include "core/templates/rb_map.h"
#include "core/variant/variant_parser.h"

class PackedScene;

class ResourceLoaderText {
public:
	struct ExtResource {
		Ref<ResourceLoader::LoadToken> load_token;
		String path;
		String type;
	};

	String local_path;
	String error_text;
	Ref<FileAccess> f;
	VariantParser::StreamFile stream;
	bool is_scene_file = false;
	int format_version = 4;
	String res_type;
	bool skip_references = false;
	HashMap<String, ExtResource> ext_resources;
	HashMap<String, Ref<Resource>> int_resources;
	int progress_total = 0;
	int progress_done = 0;
	String script_class;
	VariantParser::Tag current_tag;
	ResourceFormatLoader::CacheMode cache_mode = ResourceFormatLoader::CACHE_MODE_REUSE;
	ResourceFormatLoader::CacheMode external_cache_mode = ResourceFormatLoader::CACHE_MODE_REUSE;
	bool load_externals_threaded = false;
	std::atomic<float> *progress = nullptr;
	int lines = 0;
	ResourceUID::ID file_uid = ResourceUID::INVALID_ID;
	VariantParser::ResourceHooks hooks;
	Error error = OK;
	Ref<Resource> resource;

private:
	static Error _parse_sub_resource(void *p_self, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str);
	static Error _parse_ext_resource(void *p_self, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str);
	static Error _parse_sub_resource_dummy(void *p_self, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str);
	static Error _parse_ext_resource_dummy(void *p_self, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str);
	Error _parse_sub_resource_impl(VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str);
	Error _parse_ext_resource_impl(VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str);
	void _printerr();
	// Reads the node, connection and editable sections of a scene file into a packed scene.
	Error _load_scene_body();
	void _count_resources();
	// Converts an untyped array or dictionary read from the file to the typing of the property
	// it is set on.
	static void _apply_container_typing(Object *p_target, const StringName &p_name, Variant &r_value);
	// Writes the rewritten header (the keys the reader knows, in the writer's order).
	String _header_text(ResourceUID::ID p_uid, bool p_always_uid) const;

public:
	void open(Ref<FileAccess> p_f, bool p_skip_first_tag = false);
	Error load();
	void get_dependencies(Ref<FileAccess> p_f, List<String> *p_dependencies, bool p_add_types);
	Error get_classes_used(HashSet<StringName> *r_classes);
	String read_header_type(Ref<FileAccess> p_f);
	String read_header_script_class(Ref<FileAccess> p_f);
	ResourceUID::ID read_header_uid(Ref<FileAccess> p_f);
	// Both write the new text to p_written_path; the caller moves it over the file.
	Error rename_dependencies(Ref<FileAccess> p_f, const String &p_path, const HashMap<String, String> &p_map, const String &p_written_path, bool &r_written);
	Error set_uid(Ref<FileAccess> p_f, ResourceUID::ID p_uid, const String &p_written_path);

	ResourceLoaderText();
};

class ResourceFormatLoaderText : public ResourceFormatLoader {
	ZCLASS(ResourceFormatLoaderText, ResourceFormatLoader);

public:
	static ResourceFormatLoaderText *singleton;

	Ref<Resource> load(const String &p_path, const String &p_original_path = String(), Error *r_error = nullptr, bool p_use_sub_threads = false, std::atomic<float> *r_progress = nullptr, CacheMode p_cache_mode = CACHE_MODE_REUSE) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const override;
	bool handles_type(const String &) const override { return true; }
	void get_classes_used(const String &p_path, HashSet<StringName> *r_classes) override;
	String get_resource_type(const String &p_path) const override;
	String get_resource_script_class(const String &p_path) const override;
	ResourceUID::ID get_resource_uid(const String &p_path) const override;
	bool has_custom_uid_support() const override { return true; }
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
	Error rename_dependencies(const String &p_path, const HashMap<String, String> &p_map) override;

	ResourceFormatLoaderText() { singleton = this; }
	~ResourceFormatLoaderText() override;
};

class ResourceFormatSaverTextInstance {
	String local_path;
	bool takeover_paths = false;
	bool relative_paths = false;
	bool bundle_resources = false;
	bool skip_editor = false;

	struct NonPersistentKey {
		Ref<Resource> base;
		StringName property;
		bool operator<(const NonPersistentKey &p_other) const {
			if (base == p_other.base) {
				return property < p_other.property;
			}
			return base.ptr() < p_other.base.ptr();
		}
	};
	RBMap<NonPersistentKey, Variant> non_persistent_values;

	HashSet<Ref<Resource>> resource_set;
	List<Ref<Resource>> saved_resources;
	HashMap<Ref<Resource>, String> external_resources;
	Vector<Ref<Resource>> external_order; // insertion order of external_resources
	HashMap<Ref<Resource>, String> internal_resources;
	bool compatible_format = true;
	// Set when the file is a scene (".zscn"): its nodes are written as node sections.
	Ref<PackedScene> scene_to_save;

	void _find_resources(const Variant &p_variant, bool p_main = false, int p_depth = 0);
	static String _write_resources(void *ud, const Ref<Resource> &p_resource);
	String _write_resource(const Ref<Resource> &p_resource);
	// Writes the node, connection and editable sections of scene_to_save.
	void _write_scene_body(const Ref<FileAccess> &p_file);

public:
	Error save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags = 0);
};

class ResourceFormatSaverText : public ResourceFormatSaver {
	ZCLASS(ResourceFormatSaverText, ResourceFormatSaver);

public:
	static ResourceFormatSaverText *singleton;
	Error save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags = 0) override;
	Error set_uid(const String &p_path, ResourceUID::ID p_uid) override;
	bool recognize(const Ref<Resource> &) const override { return true; }
	void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const override;

	ResourceFormatSaverText() { singleton = this; }
	~ResourceFormatSaverText() override;
};
