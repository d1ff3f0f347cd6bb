// The binary resource format ("RSRC", or "RSCC" when zstd-compressed): ResourceLoaderBinary reads
// one file (header, string/external/internal tables, property records), ResourceFormatLoaderBinary
// is its format loader, and ResourceFormatSaverBinary(Instance) writes the same layout.
#pragma once

#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/rb_map.h"

namespace ResourceBinaryFormat {
// Header flags.
enum : uint32_t {
	HEADER_NAMED_IDS = 1,
	HEADER_UIDS = 2,
	HEADER_REAL_DOUBLE = 4,
	HEADER_SCRIPT_CLASS = 8,
};
constexpr uint32_t ENGINE_MAJOR = 4;
constexpr uint32_t ENGINE_MINOR = 7;
constexpr uint32_t FORMAT_VERSION = 6;
constexpr int RESERVED_FIELDS = 11;
constexpr const char *ENGINE_VERSION_TEXT = "4.7";
} // namespace ResourceBinaryFormat

// Resources by identity to their index in a table.
typedef HashMap<Ref<Resource>, int> ResourceIndexMap;

class ResourceLoaderBinary {
public:
	struct ExtResource {
		String path;
		String type;
		ResourceUID::ID uid = ResourceUID::INVALID_ID;
		Ref<ResourceLoader::LoadToken> load_token;
	};
	struct IntResource {
		String path;
		uint64_t offset = 0;
	};

	String local_path;
	String naming_path;
	String resource_type;
	Ref<Resource> main_resource;
	uint32_t format_version = 0;
	Ref<FileAccess> file;
	uint64_t import_metadata_offset = 0;
	ResourceUID::ID file_uid = ResourceUID::INVALID_ID;
	Vector<char> scratch;
	List<Ref<Resource>> made_resources;
	Vector<StringName> string_table;
	bool named_ids = false;
	bool has_uids = false;
	String script_class_name;
	bool sub_task_loads = false;
	std::atomic<float> *progress_out = nullptr;
	Vector<ExtResource> external_table;
	Vector<IntResource> internal_resources;
	HashMap<String, Ref<Resource>> made_by_path;
	HashMap<String, String> path_replacements;
	Error error = OK;
	ResourceFormatLoader::CacheMode cache_mode = ResourceFormatLoader::CACHE_MODE_REUSE;
	ResourceFormatLoader::CacheMode dependency_cache_mode = ResourceFormatLoader::CACHE_MODE_REUSE;

private:
	// The length of `file`, read once: asking a plain file for its length on every check costs a
	// seek or a stat.
	uint64_t file_length = 0;
	// True when at least p_bytes bytes are left to read; counts and lengths are checked with it
	// before anything is allocated, so a short or hostile file cannot ask for more than it holds.
	bool _bytes_left(uint64_t p_bytes) const;
	Error _parse_variant(Variant &r_v, int p_depth);
	String _read_string_body(uint32_t p_len, bool &r_ok);
	bool _read_header(Ref<FileAccess> p_file, bool &r_unsupported);

public:
	// A length-prefixed string; r_ok (when given) is false when the file is too short.
	String read_string(bool *r_ok = nullptr);
	// A string reference: a table index, or inline text when bit 31 is set. r_ok false when the
	// index lies outside the table or the text runs past the end.
	StringName read_string_ref(bool *r_ok = nullptr);
	Error parse_variant(Variant &r_v) { return _parse_variant(r_v, 0); }

	void open(Ref<FileAccess> p_file, bool p_no_resources = false, bool p_keep_uuid_paths = false);
	Error load();
	void get_dependencies(Ref<FileAccess> p_file, List<String> *p_dependencies, bool p_add_types);
	void get_classes_used(Ref<FileAccess> p_file, HashSet<StringName> *p_classes);
	String read_type_only(Ref<FileAccess> p_file);
	String read_script_class_only(Ref<FileAccess> p_file);
};

class ResourceFormatLoaderBinary : public ResourceFormatLoader {
	ZCLASS(ResourceFormatLoaderBinary, ResourceFormatLoader);

public:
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
};

class ResourceFormatSaverBinaryInstance {
	String target_dir;
	String target_path;
	bool relative_paths = false;
	bool bundle_resources = false;
	bool omit_editor_properties = false;
	bool big_endian = false;
	bool replace_subresource_paths = false;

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

	HashSet<Ref<Resource>> traversed;
	RBMap<NonPersistentKey, Variant> non_persistent_values;
	HashMap<StringName, int> string_index;
	Vector<StringName> string_table;
	ResourceIndexMap external_index;
	List<Ref<Resource>> saved_list;

	struct Property {
		int name_idx = 0;
		Variant value;
		PropertyInfo pi;
	};
	struct ResourceData {
		String type;
		List<Property> properties;
	};

	void _find_resources(const Variant &p_variant, bool p_main = false, int p_depth = 0);
	int _get_string_index(const String &p_string);
	static void _pad_buffer(Ref<FileAccess> f, int p_bytes);

public:
	// A length-prefixed string (UTF-8 and a zero byte); with p_bit_on_len the inline-name form.
	static void save_unicode_string(Ref<FileAccess> f, const String &p_string, bool p_bit_on_len = false);
	// Writes one value (tags and payloads of the format); unknown values are reported and skipped.
	static void write_variant(Ref<FileAccess> f, const Variant &p_property, ResourceIndexMap &p_resource_map, ResourceIndexMap &p_external_resources, HashMap<StringName, int> &p_string_map, const PropertyInfo &p_hint = PropertyInfo());
	Error save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags = 0);
	Error set_uid(const String &p_path, ResourceUID::ID p_uid);
};

class ResourceFormatSaverBinary : public ResourceFormatSaver {
	ZCLASS(ResourceFormatSaverBinary, ResourceFormatSaver);

public:
	static ResourceFormatSaverBinary *singleton;
	Error save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags = 0) override;
	Error set_uid(const String &p_path, ResourceUID::ID p_uid) override;
	bool recognize(const Ref<Resource> &) const override { return true; }
	void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const override;

	ResourceFormatSaverBinary();
	~ResourceFormatSaverBinary() override;
};
