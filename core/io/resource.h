// Resource, the base of every savable data object: a reference-counted object with a path, a name,
// a scene unique id and a local-to-scene flag, registered by path in ResourceCache so that one path
// yields one shared object. Also the duplication of resources (shallow, deep, per scene instance).
#pragma once

#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/rid.h"

class Node;
class Resource;

// Resource references hash by the identity of the object they hold.
template <>
struct HashMapHasherFor<Ref<Resource>> {
	static uint32_t hash(const Ref<Resource> &p_ref) { return hash_uint64_to_32(uint64_t(uintptr_t(p_ref.ptr()))); }
};

// Process-wide registry of live resources by path. Holds plain pointers: it never keeps a
// resource alive, and an entry whose resource is dying counts as absent.
class ResourceCache {
	friend class Resource;
	friend class ResourceLoader;

	static Mutex lock;
	static HashMap<String, Resource *> by_path;
	// Resources loaded through a translation remap; new members go to the front.
	static Resource *translation_remapped_first;

public:
	static Ref<Resource> lookup(const String &p_path);
	static bool contains(const String &p_path);
	static uint32_t size();
	// Shutdown: reports the resources still alive, then forgets every entry.
	static void clear();
	// The resources loaded through a translation remap, front first (copied under the lock).
	static Vector<Ref<Resource>> get_translation_remapped();
	static Mutex &get_lock() { return lock; }
};

class Resource : public RefCounted {
	ZCLASS(Resource, RefCounted);

public:
	enum DeepDuplicateMode {
		DEEP_DUPLICATE_NONE,
		DEEP_DUPLICATE_INTERNAL,
		DEEP_DUPLICATE_ALL,
	};
	static constexpr int RESOURCE_DEEP_DUPLICATE_MAX = 3;

	struct DuplicateOptions {
		bool deep = false;
		int subres_mode = DEEP_DUPLICATE_INTERNAL;
		Node *local_scene = nullptr;
	};

	// Source resource -> its copy during one duplication run (keyed by identity).
	typedef HashMap<Ref<Resource>, Ref<Resource>> DuplicateRemap;

private:
	friend class ResourceCache;

	String name;
	String path_cache;
	// The path under which set_path registered this resource; kept apart from path_cache so a
	// later set_path_cache cannot strand the entry.
	String registered_path;
	String scene_unique_id;
	int32_t changed_state = 0; // 0 free, 1 blocked, 2 blocked with an emission pending.
	bool local_to_scene = false;
	Node *local_scene = nullptr;

	// Membership in ResourceCache's translation-remapped list (guarded by the cache lock).
	bool translation_remap_linked = false;
	Resource *translation_remap_next = nullptr;
	Resource *translation_remap_prev = nullptr;

	// Operations a script or a native extension may override.
	ZN_OVERRIDABLE(set_path_cache)
	ZN_OVERRIDABLE(reset_state)
	ZN_OVERRIDABLE(setup_local_to_scene)
	ZN_OVERRIDABLE(get_rid)

	Variant _duplicate_value(const Variant &p_value, const DuplicateOptions &p_options, uint32_t p_usage) const;
	Ref<Resource> _duplicate_with_table(const DuplicateOptions &p_options) const;
	void _adopt_local_scene(Node *p_scene, DuplicateRemap &p_remap, HashSet<const Resource *> &r_visiting);

protected:
	static void _bind_methods();
	String _to_string() override;

public:
	// ---- Overridable operations.
	virtual String default_file_extension() const { return "res"; }
	virtual void path_changed() {}
	virtual void clear_local_scene_state() {}
	virtual Ref<Resource> _duplicate(const DuplicateOptions &p_options) const;
	virtual bool editor_can_reload_from_file() { return true; }
	virtual void reset_state();
	virtual Error copy_from(const Ref<Resource> &p_resource);
	virtual void reload_from_path();
	virtual void set_path(const String &p_path, bool p_take_over = false);
	virtual void set_path_cache(const String &p_path);
	virtual void setup_local_to_scene();
	virtual RID get_rid() const;
	// The class name savers write for this resource; a placeholder answers the class it stands for.
	virtual String get_class_for_saving() const { return get_class(); }

	String get_path() const { return path_cache; }
	void take_over_path(const String &p_path) { set_path(p_path, true); }
	bool is_built_in() const;

	void set_name(const String &p_name);
	String get_name() const { return name; }

	static String generate_scene_unique_id();
	static void seed_scene_unique_id(uint32_t p_seed);
	void set_scene_unique_id(const String &p_id);
	String get_scene_unique_id() const { return scene_unique_id; }

	void set_local_to_scene(bool p_enable) { local_to_scene = p_enable; }
	bool is_local_to_scene() const { return local_to_scene; }
	Node *get_local_scene() const { return local_scene; }

	void emit_changed();
	void connect_changed(const Callable &p_callable, uint32_t p_flags = 0);
	void disconnect_changed(const Callable &p_callable);

	void set_id_for_path(const String &, const String &) {}
	String get_id_for_path(const String &) const { return String(); }

	void mark_translation_remapped(bool p_remapped);
	bool is_translation_remapped() const { return translation_remap_linked; }

	// ---- Duplication.
	Ref<Resource> duplicate(bool p_deep = false) const;
	Ref<Resource> duplicate_deep(DeepDuplicateMode p_deep_subresources_mode = DEEP_DUPLICATE_INTERNAL) const;
	Ref<Resource> _duplicate_deep_bind(int p_mode) const { return duplicate_deep(DeepDuplicateMode(p_mode)); }
	Ref<Resource> duplicate_local_to_scene(Node *p_scene, DuplicateRemap &p_remap) const;
	void adopt_local_scene(Node *p_scene, DuplicateRemap &p_remap);
	static void collect_sub_resources(const Variant &p_value, HashSet<Ref<Resource>> &r_found, Vector<Ref<Resource>> *r_order = nullptr);
	Ref<Resource> duplicate_from_container(bool p_deep, int p_mode, int p_recursion_count) const;
	static void end_container_duplication();

	// Runs when a Resource-derived class without its own extension is registered.
	static void register_res_extension();
	// The registration hook: a resource class that declares a base file extension of its own
	// hides this with one that records it; the others inherit their nearest ancestor's.
	static void _register_extra_class_data() { register_res_extension(); }

	Error _copy_from_bind(const Ref<Resource> &p_resource) { return copy_from(p_resource); }
	void _set_path_bind(const String &p_path) { set_path(p_path, false); }

	Resource();
	~Resource() override;
};

