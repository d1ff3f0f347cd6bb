// Resource: path registration in the cache, scene unique ids, the changed signal (handed to the
// loader while a load runs off the main thread), copying, reloading and the script bindings;
// ResourceCache, the registry of live resources by path.
#include "core/io/resource.h"

#include "core/io/resource_loader.h"
#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/object/script_language.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "core/string/print_string.h"
#include "core/templates/hashfuncs.h"

// ---- ResourceCache.

Mutex ResourceCache::lock;
// set_path writes an entry and the holder's registered_path together, so a resource can find its
// own entry again and check that it still holds it.
HashMap<String, Resource *> ResourceCache::by_path;
Resource *ResourceCache::translation_remapped_first = nullptr;

// The destructor needs this lock before it can remove its entry, so a pointer found here still
// leads to readable memory, even if its count has already dropped to zero. reference() fails for
// such a resource, and the path is then reported as free.
Ref<Resource> ResourceCache::lookup(const String &p_path) {
	MutexLock guard(lock);
	Resource **found = by_path.getptr(p_path);
	if (!found) {
		return Ref<Resource>();
	}
	Resource *res = *found;
	Ref<Resource> ref;
	if (res->reference()) {
		// Adopt the reference just taken without taking a second one.
		ref = Ref<Resource>(res);
		res->unreference();
		return ref;
	}
	// Dying on another thread: it no longer owns the path.
	res->path_cache = String();
	// With registered_path empty, the destructor waiting for the lock skips its cache step and
	// leaves any successor on this path alone.
	res->registered_path = String();
	by_path.erase(p_path);
	return Ref<Resource>();
}

// The answer may be outdated as soon as the lock is released. A caller that wants to use the
// resource should call lookup, which returns a reference that keeps it alive.
bool ResourceCache::contains(const String &p_path) {
	MutexLock guard(lock);
	Resource **found = by_path.getptr(p_path);
	if (!found) {
		return false;
	}
	if ((*found)->get_reference_count() == 0) {
		(*found)->path_cache = String();
		(*found)->registered_path = String();
		by_path.erase(p_path);
		return false;
	}
	return true;
}

uint32_t ResourceCache::size() {
	MutexLock guard(lock);
	return by_path.size();
}

// Without an OS singleton the short message is used.
void ResourceCache::clear() {
	if (!by_path.is_empty()) {
		if (OS::get_singleton() && OS::get_singleton()->is_stdout_verbose()) {
			ERROR_MSG(vformat("%d resources still in use at exit.", int(by_path.size())));
			for (const KeyValue<String, Resource *> &E : by_path) {
				print_line(vformat("Resource still in use: %s (%s)", E.key, E.value->get_class()));
			}
		} else {
			ERROR_MSG(vformat("%d resources still in use at exit (run with --verbose for details).", int(by_path.size())));
		}
	}
	// Only the pointers go. A resource destroyed later finds no entry under its registered_path
	// and skips the erase.
	by_path.clear();
}

// The returned references keep the resources alive after the lock is released, so the caller can
// walk them while the list changes. Dying members are left out but not unlinked, since their
// destructor does that.
Vector<Ref<Resource>> ResourceCache::get_translation_remapped() {
	MutexLock guard(lock);
	Vector<Ref<Resource>> result;
	for (Resource *r = translation_remapped_first; r; r = r->translation_remap_next) {
		Ref<Resource> ref;
		if (r->reference()) {
			ref = Ref<Resource>(r);
			r->unreference();
			result.push_back(ref);
		}
	}
	return result;
}

// ---- Resource.

namespace {

// Each thread draws scene unique ids from its own generator; seed 0 marks it as not seeded yet.
thread_local RandomPCG scene_id_generator(0, RandomPCG::DEFAULT_INC);

} // namespace

Resource::Resource() {
	_set_ancestor_flag(ANCESTOR_RESOURCE);
}

// The lock is held to the end, and mark_translation_remapped takes it again on the same thread, so
// the mutex has to be recursive. set_path relies on this too when it calls lookup.
Resource::~Resource() {
	MutexLock guard(ResourceCache::lock);
	if (!registered_path.is_empty()) {
		// Only our own entry goes: another resource may have taken the path over meanwhile.
		Resource **found = ResourceCache::by_path.getptr(registered_path);
		if (found && *found == this) {
			ResourceCache::by_path.erase(registered_path);
		}
	}
	if (translation_remap_linked) {
		mark_translation_remapped(false);
	}
}

ZN_OVERRIDABLE_DEFINE(Resource, set_path_cache, "core/io/resource.h", METHOD_FLAG_VIRTUAL, void, String)
ZN_OVERRIDABLE_DEFINE(Resource, reset_state, "core/io/resource.h", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(Resource, setup_local_to_scene, "core/io/resource.h", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(Resource, get_rid, "core/io/resource.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, RID)

void Resource::set_path(const String &p_path, bool p_take_over) {
	// Setting the same path again does nothing, so path_changed does not run either.
	if (path_cache == p_path) {
		return;
	}
	// An empty path only unregisters the resource, so there is no owner to displace.
	if (p_path.is_empty()) {
		p_take_over = false;
	}
	{
		// Giving up the old path, checking the new one and claiming it happen under one lock, so
		// two threads cannot both register the same path.
		MutexLock guard(ResourceCache::lock);
		if (!registered_path.is_empty()) {
			Resource **found = ResourceCache::by_path.getptr(registered_path);
			if (found && *found == this) {
				ResourceCache::by_path.erase(registered_path);
			}
			registered_path = String();
		}
		// The old path is gone before the new one is checked. If the new one is refused below, the
		// resource ends up with no path and path_changed is not called.
		path_cache = String();

		Ref<Resource> existing = ResourceCache::lookup(p_path);
		if (existing.is_valid()) {
			if (p_take_over) {
				// The displaced resource stays alive without a path. Clearing both of its strings
				// keeps it from claiming this entry when it is destroyed or given another path.
				existing->path_cache = String();
				existing->registered_path = String();
				ResourceCache::by_path.erase(p_path);
			} else {
				FAIL_MSG(vformat("Another resource is loaded from path '%s' (possible cyclic resource inclusion).", p_path));
			}
		}
		path_cache = p_path;
		if (!p_path.is_empty()) {
			ResourceCache::by_path[p_path] = this;
			registered_path = p_path;
		}
	}
	path_changed();
}

// Changes only what get_path answers; the cache entry stays under registered_path. A script
// override is told afterwards.
void Resource::set_path_cache(const String &p_path) {
	path_cache = p_path;
	ZN_OVERRIDABLE_CALL_VOID(set_path_cache, p_path);
}

bool Resource::is_built_in() const {
	return path_cache.is_empty() || path_cache.contains("::") || path_cache.begins_with("local://");
}

// The signal goes out even if the name is the same as before.
void Resource::set_name(const String &p_name) {
	name = p_name;
	emit_changed();
}

String Resource::generate_scene_unique_id() {
	// First use on this thread. Each step feeds the previous hash into the next, so ticks, date,
	// time and a random number all shape the seed, and threads that start in the same second still
	// differ.
	if (scene_id_generator.get_seed() == 0) {
		uint32_t hash = hash_murmur3_one_32(uint32_t(OS::get_singleton() ? OS::get_singleton()->get_ticks_usec() : 0), 0x7F07C65);
		OS::SystemDateTime dt;
		if (OS::get_singleton()) {
			dt = OS::get_singleton()->get_system_datetime();
		}
		hash = hash_murmur3_one_32(uint32_t(dt.year), hash);
		hash = hash_murmur3_one_32(dt.month, hash);
		hash = hash_murmur3_one_32(dt.day, hash);
		hash = hash_murmur3_one_32(dt.hour, hash);
		hash = hash_murmur3_one_32(dt.minute, hash);
		hash = hash_murmur3_one_32(dt.second, hash);
		hash = hash_murmur3_one_32(Math::rand(), hash);
		scene_id_generator.seed(hash);
	}
	uint32_t r = scene_id_generator.rand();
	static constexpr int characters = 5;
	// The bounds are differences, so char_count is 25 and base is 34: values 0 to 24 give 'a' to
	// 'y' and 25 to 33 give '0' to '8'. The lowest digit comes first: r = 60 gives 26, which is
	// '1', then 1, which is 'b', then three zeros, so the id is "1baaa".
	static constexpr int char_count = 'z' - 'a';
	static constexpr int base = char_count + ('9' - '0');
	String id;
	for (int i = 0; i < characters; i++) {
		const uint32_t c = r % base;
		id += c < char_count ? char32_t('a' + c) : char32_t('0' + (c - char_count));
		r /= base;
	}
	return id;
}

// Affects only the calling thread. A fixed seed makes its following ids repeatable, while seed 0
// makes the next call seed itself from the clock again.
void Resource::seed_scene_unique_id(uint32_t p_seed) {
	scene_id_generator.seed(p_seed);
}

// An empty id passes the check and clears the current one.
void Resource::set_scene_unique_id(const String &p_id) {
	bool is_valid = true;
	for (int i = 0; i < p_id.length(); i++) {
		const char32_t c = p_id[i];
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
			is_valid = false;
			break;
		}
	}
	if (!is_valid) {
		// The check below reports the error and returns, so a rejected id leaves a fresh generated
		// one in place, not the old id.
		scene_unique_id = generate_scene_unique_id();
	}
	CHECK_FAIL_MSG(!is_valid, "The scene unique ID must contain only letters, numbers, and underscores.");
	scene_unique_id = p_id;
}

// While copy_from blocks the signal, any number of calls collapse into one pending emission. In a
// load off the main thread the loader takes the emission over; otherwise the signal goes out at
// once.
void Resource::emit_changed() {
	if (changed_state != 0) {
		changed_state = 2;
		return;
	}
	if (ResourceLoader::is_within_load() && !Thread::is_main_thread()) {
		ResourceLoader::emit_recorded_changed(this);
		return;
	}
	emit_signal(StringName("changed"));
}

void Resource::connect_changed(const Callable &p_callable, uint32_t p_flags) {
	if (ResourceLoader::is_within_load() && !Thread::is_main_thread()) {
		ResourceLoader::record_changed_connection(this, p_callable, p_flags);
		return;
	}
	// A second ordinary connection of the same callable is skipped, but a reference-counted one
	// must reach connect each time so that its count rises.
	if (!is_connected(StringName("changed"), p_callable) || (p_flags & CONNECT_REFERENCE_COUNTED)) {
		connect(StringName("changed"), p_callable, p_flags);
	}
}

// The thread test must match the one in connect_changed, or a connection recorded with the loader
// would be looked for on the signal itself.
void Resource::disconnect_changed(const Callable &p_callable) {
	if (ResourceLoader::is_within_load() && !Thread::is_main_thread()) {
		ResourceLoader::drop_changed_connection(this, p_callable);
		return;
	}
	if (is_connected(StringName("changed"), p_callable)) {
		disconnect(StringName("changed"), p_callable);
	}
}

void Resource::reset_state() {
	ZN_OVERRIDABLE_CALL_VOID(reset_state);
}

// Both resources must have the same class. Stored properties are set one by one with the changed
// signal held back, so listeners see one emission after the last property instead of one for each
// setter.
Error Resource::copy_from(const Ref<Resource> &p_resource) {
	CHECK_FAIL_V(p_resource.is_null(), ERR_INVALID_PARAMETER);
	if (get_class() != p_resource->get_class()) {
		return ERR_INVALID_PARAMETER;
	}
	if (changed_state == 0) {
		changed_state = 1;
	}
	reset_state();
	List<PropertyInfo> props;
	p_resource->get_property_list(&props);
	for (const PropertyInfo &E : props) {
		// The path identifies this object in the cache and must not be taken from the source.
		if (!(E.usage & PROPERTY_USAGE_STORAGE) || E.name == "resource_path") {
			continue;
		}
		set(E.name, p_resource->get(E.name));
	}
	const bool pending = changed_state == 2;
	// The block is lifted before emitting, since emit_changed would otherwise only mark the
	// emission as pending again.
	changed_state = 0;
	if (pending) {
		emit_changed();
	}
	return OK;
}

void Resource::reload_from_path() {
	if (!path_cache.begins_with("res://") || path_cache.contains("::")) {
		return;
	}
	Ref<Resource> fresh = ResourceLoader::load(ResourceLoader::path_remap(path_cache), get_class(), ResourceLoader::CACHE_MODE_IGNORE);
	if (fresh.is_valid()) {
		copy_from(fresh);
	}
}

void Resource::setup_local_to_scene() {
	emit_signal(StringName("setup_local_to_scene_requested"));
	ZN_OVERRIDABLE_CALL_VOID(setup_local_to_scene);
}

// Without an override that fills it in, the default RID is returned.
RID Resource::get_rid() const {
	RID rid;
	ZN_OVERRIDABLE_CALL(get_rid, &rid);
	return rid;
}

void Resource::mark_translation_remapped(bool p_remapped) {
	MutexLock guard(ResourceCache::lock);
	// Repeated calls with the same value stop here, so a resource is never linked twice.
	if (translation_remap_linked == p_remapped) {
		return;
	}
	if (p_remapped) {
		translation_remap_prev = nullptr;
		translation_remap_next = ResourceCache::translation_remapped_first;
		if (translation_remap_next) {
			translation_remap_next->translation_remap_prev = this;
		}
		ResourceCache::translation_remapped_first = this;
	} else {
		// Without a predecessor this resource is the front, so the list head moves on to its
		// successor.
		if (translation_remap_prev) {
			translation_remap_prev->translation_remap_next = translation_remap_next;
		} else {
			ResourceCache::translation_remapped_first = translation_remap_next;
		}
		if (translation_remap_next) {
			translation_remap_next->translation_remap_prev = translation_remap_prev;
		}
		translation_remap_prev = nullptr;
		translation_remap_next = nullptr;
	}
	translation_remap_linked = p_remapped;
}

String Resource::_to_string() {
	return (name.is_empty() ? String() : name + " ") + "(" + path_cache + "):" + RefCounted::_to_string();
}

void Resource::register_res_extension() {
	ClassDB::add_resource_base_extension(StringName("res"), StringName("Resource"));
}

void Resource::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__set_path_cache_method_info(), { "path" }));
	ClassDB::add_virtual_method(cls, _qzvirtual__reset_state_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__setup_local_to_scene_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_rid_method_info());
	ClassDB::bind_method("set_path", &Resource::_set_path_bind);
	ClassDB::bind_method("take_over_path", &Resource::take_over_path);
	ClassDB::bind_method("get_path", &Resource::get_path);
	ClassDB::bind_method("set_path_cache", &Resource::set_path_cache);
	ClassDB::bind_method("set_name", &Resource::set_name);
	ClassDB::bind_method("get_name", &Resource::get_name);
	ClassDB::bind_method("get_rid", &Resource::get_rid);
	ClassDB::bind_method("set_local_to_scene", &Resource::set_local_to_scene);
	ClassDB::bind_method("is_local_to_scene", &Resource::is_local_to_scene);
	ClassDB::bind_method("setup_local_to_scene", &Resource::setup_local_to_scene);
	ClassDB::bind_method("reset_state", &Resource::reset_state);
	ClassDB::bind_method("set_id_for_path", &Resource::set_id_for_path);
	ClassDB::bind_method("get_id_for_path", &Resource::get_id_for_path);
	ClassDB::bind_method("is_built_in", &Resource::is_built_in);
	ClassDB::bind_static_method(get_class_static(), "generate_scene_unique_id", &Resource::generate_scene_unique_id);
	ClassDB::bind_method("set_scene_unique_id", &Resource::set_scene_unique_id);
	ClassDB::bind_method("get_scene_unique_id", &Resource::get_scene_unique_id);
	ClassDB::bind_method("emit_changed", &Resource::emit_changed);
	ClassDB::bind_method("copy_from_resource", &Resource::_copy_from_bind);
	// The trailing argument is the default for scripts and matches the default in the C++
	// declaration.
	ClassDB::bind_method("duplicate", &Resource::duplicate, false);
	ClassDB::bind_method("duplicate_deep", &Resource::_duplicate_deep_bind, int(DEEP_DUPLICATE_INTERNAL));

	ClassDB::add_signal(get_class_static(), MethodInfo("changed"));
	ClassDB::add_signal(get_class_static(), MethodInfo("setup_local_to_scene_requested"));

	ClassDB::add_property_group(get_class_static(), "Resource", "resource_");
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::BOOL, "resource_local_to_scene"), "set_local_to_scene", "is_local_to_scene");
	// Without the storage flag the path is left out by the loops that copy stored properties, so a
	// duplicate does not try to claim its source's path.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "resource_path", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR), "set_path", "get_path");
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "resource_name"), "set_name", "get_name");
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "resource_scene_unique_id", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_scene_unique_id", "get_scene_unique_id");

	const StringName mode_enum("DeepDuplicateMode");
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "DEEP_DUPLICATE_NONE", DEEP_DUPLICATE_NONE);
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "DEEP_DUPLICATE_INTERNAL", DEEP_DUPLICATE_INTERNAL);
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "DEEP_DUPLICATE_ALL", DEEP_DUPLICATE_ALL);
}
