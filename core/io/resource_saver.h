// ResourceFormatSaver, the writer of one family of resource files (overridable by scripts), and
// ResourceSaver, which picks the first registered saver that accepts a resource and a path.
#pragma once

#include "core/io/resource.h"
#include "core/io/resource_uid.h"
#include "core/object/overridable_slot.h"
#include "core/os/mutex.h"

class ResourceFormatSaver : public RefCounted {
	ZCLASS(ResourceFormatSaver, RefCounted);

protected:
	static void _bind_methods();
	// Operations a script or a native extension may override; each falls back to the default below.
	ZN_OVERRIDABLE(save)
	ZN_OVERRIDABLE(set_uid)
	ZN_OVERRIDABLE(recognize)
	ZN_OVERRIDABLE(get_recognized_extensions)
	ZN_OVERRIDABLE(recognize_path)

public:
	virtual Error save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags = 0);
	virtual Error set_uid(const String &p_path, ResourceUID::ID p_uid);
	virtual bool recognize(const Ref<Resource> &p_resource) const;
	virtual void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const;
	virtual bool recognize_path(const Ref<Resource> &p_resource, const String &p_path) const;

	ResourceFormatSaver() = default;
};

class ResourceSaver {
public:
	enum SaverFlags {
		FLAG_NONE = 0,
		FLAG_RELATIVE_PATHS = 1,
		FLAG_BUNDLE_RESOURCES = 2,
		FLAG_CHANGE_PATH = 4,
		FLAG_OMIT_EDITOR_PROPERTIES = 8,
		FLAG_SAVE_BIG_ENDIAN = 16,
		FLAG_COMPRESS = 32,
		FLAG_REPLACE_SUBRESOURCE_PATHS = 64,
	};
	static constexpr int MAX_SAVERS = 64;

	typedef void (*ResourceSavedCallback)(const Ref<Resource> &p_resource, const String &p_path);
	typedef ResourceUID::ID (*ResourceSaverGetResourceIDForPath)(const String &p_path, bool p_generate);

private:
	// Copy-on-write list: savers running on other threads keep a stable snapshot.
	static BinaryMutex registry_lock;
	static Vector<Ref<ResourceFormatSaver>> savers;
	static ResourceSavedCallback save_callback;
	static ResourceSaverGetResourceIDForPath save_get_id_for_path;

	static Vector<Ref<ResourceFormatSaver>> _get_savers();

public:
	static Error save(const Ref<Resource> &p_resource, const String &p_path = String(), uint32_t p_flags = FLAG_NONE);
	static Error set_uid(const String &p_path, ResourceUID::ID p_uid);
	static void get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions);
	static void add_resource_format_saver(const Ref<ResourceFormatSaver> &p_format_saver, bool p_at_front = false);
	static void remove_resource_format_saver(const Ref<ResourceFormatSaver> &p_format_saver);
	static int get_saver_count();
	static ResourceUID::ID get_resource_id_for_path(const String &p_path, bool p_generate = false);
	static bool add_custom_resource_format_saver(const String &p_script_path);
	static void add_custom_savers();
	static void remove_custom_savers();

	static void set_save_callback(ResourceSavedCallback p_callback) { save_callback = p_callback; }
	static void set_get_resource_id_for_path(ResourceSaverGetResourceIDForPath p_callback) { save_get_id_for_path = p_callback; }
};
