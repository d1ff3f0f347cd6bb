// CoreBind::ResourceLoader and CoreBind::ResourceSaver: the resource loader and saver as scripts
// see them. Thin: they refuse null objects, turn lists into packed string arrays, fill the
// caller's progress array and report a failed load; every rule lives in the core services.
#pragma once

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/variant/type_info.h"

namespace CoreBind {

class ResourceLoader : public Object {
	ZCLASS(ResourceLoader, Object);

	static ResourceLoader *singleton;

protected:
	static void _bind_methods();

public:
	enum ThreadLoadStatus {
		THREAD_LOAD_INVALID_RESOURCE = ::ResourceLoader::THREAD_LOAD_INVALID_RESOURCE,
		THREAD_LOAD_IN_PROGRESS = ::ResourceLoader::THREAD_LOAD_IN_PROGRESS,
		THREAD_LOAD_FAILED = ::ResourceLoader::THREAD_LOAD_FAILED,
		THREAD_LOAD_LOADED = ::ResourceLoader::THREAD_LOAD_LOADED,
	};

	enum CacheMode : int {
		CACHE_MODE_IGNORE = ::ResourceLoader::CACHE_MODE_IGNORE,
		CACHE_MODE_REUSE = ::ResourceLoader::CACHE_MODE_REUSE,
		CACHE_MODE_REPLACE = ::ResourceLoader::CACHE_MODE_REPLACE,
		CACHE_MODE_IGNORE_DEEP = ::ResourceLoader::CACHE_MODE_IGNORE_DEEP,
		CACHE_MODE_REPLACE_DEEP = ::ResourceLoader::CACHE_MODE_REPLACE_DEEP,
	};

	// The last instance constructed; nothing clears it.
	static ResourceLoader *get_singleton() { return singleton; }

	Error load_threaded_request(const String &p_path, const String &p_type_hint = "", bool p_use_sub_threads = false, CacheMode p_cache_mode = CACHE_MODE_REUSE);
	// With an array of the caller's own (not the shared default one), it is resized to one
	// element holding the progress.
	ThreadLoadStatus load_threaded_get_status(const String &p_path, Array r_progress = ::ClassDB::get_default_array_value());
	Ref<Resource> load_threaded_get(const String &p_path);

	Ref<Resource> load(const String &p_path, const String &p_type_hint = "", CacheMode p_cache_mode = CACHE_MODE_REUSE);
	PackedStringArray get_recognized_extensions_for_type(const String &p_type);
	void add_resource_format_loader(const Ref<ResourceFormatLoader> &rp_format_loader, bool p_at_front = false);
	void remove_resource_format_loader(const Ref<ResourceFormatLoader> &rp_format_loader);
	void set_abort_on_missing_resources(bool p_abort);
	PackedStringArray get_dependencies(const String &p_path);
	bool has_cached(const String &p_path);
	Ref<Resource> get_cached_ref(const String &p_path);
	bool exists(const String &p_path, const String &p_type_hint = "");
	int64_t get_resource_uid(const String &p_path);
	PackedStringArray list_directory(const String &p_directory);

	ResourceLoader();
};

class ResourceSaver : public Object {
	ZCLASS(ResourceSaver, Object);

	static ResourceSaver *singleton;

protected:
	static void _bind_methods();

public:
	enum SaverFlags {
		FLAG_NONE = ::ResourceSaver::FLAG_NONE,
		FLAG_RELATIVE_PATHS = ::ResourceSaver::FLAG_RELATIVE_PATHS,
		FLAG_BUNDLE_RESOURCES = ::ResourceSaver::FLAG_BUNDLE_RESOURCES,
		FLAG_CHANGE_PATH = ::ResourceSaver::FLAG_CHANGE_PATH,
		FLAG_OMIT_EDITOR_PROPERTIES = ::ResourceSaver::FLAG_OMIT_EDITOR_PROPERTIES,
		FLAG_SAVE_BIG_ENDIAN = ::ResourceSaver::FLAG_SAVE_BIG_ENDIAN,
		FLAG_COMPRESS = ::ResourceSaver::FLAG_COMPRESS,
		FLAG_REPLACE_SUBRESOURCE_PATHS = ::ResourceSaver::FLAG_REPLACE_SUBRESOURCE_PATHS,
	};

	// The last instance constructed; nothing clears it.
	static ResourceSaver *get_singleton() { return singleton; }

	Error save(const Ref<Resource> &p_resource, const String &p_path = "", BitField<SaverFlags> p_flags = FLAG_NONE);
	Error set_uid(const String &p_path, int64_t p_uid);
	PackedStringArray get_recognized_extensions(const Ref<Resource> &rp_resource);
	void add_resource_format_saver(const Ref<ResourceFormatSaver> &rp_format_saver, bool p_at_front = false);
	void remove_resource_format_saver(const Ref<ResourceFormatSaver> &rp_format_saver);
	int64_t get_resource_id_for_path(const String &p_path, bool p_generate = false);

	ResourceSaver();
};

} // namespace CoreBind
