// CoreBind::ResourceLoader and CoreBind::ResourceSaver: forwarding to the core loader, cache and
// saver; the progress array test by identity; the method and constant registrations in order.

#include "core/core_bind/core_bind_resource.h"

#include "core/object/class_db.h"
#include "core/variant/array.h"

namespace CoreBind {

namespace {

// Sizes the array once from the list's length and then copies in list order, so two entries fill
// slots 0 and 1, and an empty list gives an empty array. The core queries below fill a List, while
// scripts receive packed arrays; each list-based query here ends with this conversion.
PackedStringArray list_to_packed(const List<String> &p_list) {
	PackedStringArray ret;
	ret.resize(p_list.size());
	// Taken only after the resize, which may move the storage; a pointer fetched earlier could
	// dangle.
	String *w = ret.ptrw();
	int64_t i = 0;
	for (const String &E : p_list) {
		w[i++] = E;
	}
	return ret;
}

// The function, file and line macros expand here, so each report carries this helper's position,
// whoever called it. The text alone tells the callers apart and must name the parameter. It only
// reports: the caller still has to return by itself.
void report_required(const char *p_what) {
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, p_what);
}

} // namespace

// ---- ResourceLoader.

ResourceLoader *ResourceLoader::singleton = nullptr;

// Inside CoreBind the plain name means this wrapper, so the leading :: is what reaches the core
// loader; without it the call would come back to this method. The cache mode can be cast because
// the header defines each enumerator from its core counterpart.
Error ResourceLoader::load_threaded_request(const String &p_path, const String &p_type_hint, bool p_use_sub_threads, CacheMode p_cache_mode) {
	return ::ResourceLoader::load_threaded_request(p_path, p_type_hint, p_use_sub_threads, ::ResourceLoader::CacheMode(p_cache_mode));
}

// The progress travels back through the array argument and the status through the return value.
// The array is written whatever the status is: a caller's array of three elements comes back with
// one, and a progress of 0.5 leaves it as [0.5].
ResourceLoader::ThreadLoadStatus ResourceLoader::load_threaded_get_status(const String &p_path, Array r_progress) {
	// Told apart by identity: an empty array the caller made is its own and gets the progress.
	const bool wants_progress = !::ClassDB::is_default_array_value(r_progress);
	// Starts at 0 so that the array gets a defined number even if the core call leaves the
	// variable alone.
	float progress = 0;
	const ::ResourceLoader::ThreadLoadStatus status = ::ResourceLoader::load_threaded_get_status(p_path, wants_progress ? &progress : nullptr);
	// The default array is shared by the calls that omit the argument, so it must stay unwritten;
	// a value stored in it would show up in unrelated calls.
	if (wants_progress) {
		r_progress.resize(1);
		r_progress[0] = progress;
	}
	return ThreadLoadStatus(status);
}

// The error code lands in a local and goes no further, so the caller has only the returned
// reference to judge by. Unlike load, this method adds no report of its own.
Ref<Resource> ResourceLoader::load_threaded_get(const String &p_path) {
	Error error = OK;
	return ::ResourceLoader::load_threaded_get(p_path, &error);
}

Ref<Resource> ResourceLoader::load(const String &p_path, const String &p_type_hint, CacheMode p_cache_mode) {
	Error err = OK;
	Ref<Resource> ret = ::ResourceLoader::load(p_path, p_type_hint, ::ResourceLoader::CacheMode(p_cache_mode), &err);
	// A failure is reported with the path, but the result is still whatever the core loader handed
	// back, not a null reference put in its place.
	CHECK_FAIL_V_MSG(err != OK, ret, "Error loading resource: '" + p_path + "'.");
	return ret;
}

PackedStringArray ResourceLoader::get_recognized_extensions_for_type(const String &p_type) {
	List<String> exts;
	::ResourceLoader::get_recognized_extensions_for_type(p_type, &exts);
	return list_to_packed(exts);
}

// The null test comes before forwarding, so a null loader is reported and the core list of loaders
// stays as it was.
void ResourceLoader::add_resource_format_loader(const Ref<ResourceFormatLoader> &rp_format_loader, bool p_at_front) {
	if (rp_format_loader.is_null()) {
		report_required("Required object \"rp_format_loader\" is null.");
		return;
	}
	::ResourceLoader::add_resource_format_loader(rp_format_loader, p_at_front);
}

void ResourceLoader::remove_resource_format_loader(const Ref<ResourceFormatLoader> &rp_format_loader) {
	if (rp_format_loader.is_null()) {
		report_required("Required object \"rp_format_loader\" is null.");
		return;
	}
	::ResourceLoader::remove_resource_format_loader(rp_format_loader);
}

// Forwards to a static function of the core loader; this object keeps no copy of the setting.
void ResourceLoader::set_abort_on_missing_resources(bool p_abort) {
	::ResourceLoader::set_abort_on_missing_resources(p_abort);
}

PackedStringArray ResourceLoader::get_dependencies(const String &p_path) {
	List<String> deps;
	::ResourceLoader::get_dependencies(p_path, &deps);
	return list_to_packed(deps);
}

// The path is turned into its local form before the cache is asked. get_cached_ref converts in the
// same way, and the two must stay alike or they could disagree about one path.
bool ResourceLoader::has_cached(const String &p_path) {
	return ResourceCache::contains(::ResourceLoader::_to_local_path(p_path));
}

// Fetches in a single lookup. Calling has_cached first proves little when other threads use the
// cache, as the entry may change between the two calls.
Ref<Resource> ResourceLoader::get_cached_ref(const String &p_path) {
	return ResourceCache::lookup(::ResourceLoader::_to_local_path(p_path));
}

bool ResourceLoader::exists(const String &p_path, const String &p_type_hint) {
	return ::ResourceLoader::exists(p_path, p_type_hint);
}

int64_t ResourceLoader::get_resource_uid(const String &p_path) {
	return ::ResourceLoader::get_resource_uid(p_path);
}

// The core already answers with a packed array here, so no list conversion is needed.
PackedStringArray ResourceLoader::list_directory(const String &p_directory) {
	return ::ResourceLoader::list_directory(p_directory);
}

// Bound defaults fill the last parameters: load_threaded_request takes four and binds three, so
// only the path is required. They repeat the defaults in the header and must be changed together
// with them. The progress default has to be the shared default array, since
// load_threaded_get_status recognises an omitted argument by that identity.
void ResourceLoader::_bind_methods() {
	::ClassDB::bind_method("load_threaded_request", &ResourceLoader::load_threaded_request, String(), false, CACHE_MODE_REUSE);
	::ClassDB::bind_method("load_threaded_get_status", &ResourceLoader::load_threaded_get_status, ::ClassDB::get_default_array_value());
	::ClassDB::bind_method("load_threaded_get", &ResourceLoader::load_threaded_get);
	::ClassDB::bind_method("load", &ResourceLoader::load, String(), CACHE_MODE_REUSE);
	::ClassDB::bind_method("get_recognized_extensions_for_type", &ResourceLoader::get_recognized_extensions_for_type);
	::ClassDB::bind_method("add_resource_format_loader", &ResourceLoader::add_resource_format_loader, false);
	::ClassDB::bind_method("remove_resource_format_loader", &ResourceLoader::remove_resource_format_loader);
	::ClassDB::bind_method("set_abort_on_missing_resources", &ResourceLoader::set_abort_on_missing_resources);
	::ClassDB::bind_method("get_dependencies", &ResourceLoader::get_dependencies);
	::ClassDB::bind_method("has_cached", &ResourceLoader::has_cached);
	::ClassDB::bind_method("get_cached_ref", &ResourceLoader::get_cached_ref);
	::ClassDB::bind_method("exists", &ResourceLoader::exists, String());
	::ClassDB::bind_method("get_resource_uid", &ResourceLoader::get_resource_uid);
	::ClassDB::bind_method("list_directory", &ResourceLoader::list_directory);

	const StringName cls = get_class_static();
	::ClassDB::bind_integer_constant(cls, "ThreadLoadStatus", "THREAD_LOAD_INVALID_RESOURCE", THREAD_LOAD_INVALID_RESOURCE);
	::ClassDB::bind_integer_constant(cls, "ThreadLoadStatus", "THREAD_LOAD_IN_PROGRESS", THREAD_LOAD_IN_PROGRESS);
	::ClassDB::bind_integer_constant(cls, "ThreadLoadStatus", "THREAD_LOAD_FAILED", THREAD_LOAD_FAILED);
	::ClassDB::bind_integer_constant(cls, "ThreadLoadStatus", "THREAD_LOAD_LOADED", THREAD_LOAD_LOADED);
	::ClassDB::bind_integer_constant(cls, "CacheMode", "CACHE_MODE_IGNORE", CACHE_MODE_IGNORE);
	::ClassDB::bind_integer_constant(cls, "CacheMode", "CACHE_MODE_REUSE", CACHE_MODE_REUSE);
	::ClassDB::bind_integer_constant(cls, "CacheMode", "CACHE_MODE_REPLACE", CACHE_MODE_REPLACE);
	::ClassDB::bind_integer_constant(cls, "CacheMode", "CACHE_MODE_IGNORE_DEEP", CACHE_MODE_IGNORE_DEEP);
	::ClassDB::bind_integer_constant(cls, "CacheMode", "CACHE_MODE_REPLACE_DEEP", CACHE_MODE_REPLACE_DEEP);
}

// register_core_types creates the instance, and register_core_singletons later publishes it
// through this pointer, so construction must come first. Constructing another would redirect
// get_singleton to it.
ResourceLoader::ResourceLoader() {
	singleton = this;
}

// ---- ResourceSaver.

ResourceSaver *ResourceSaver::singleton = nullptr;

// The flags are narrowed to 32 bits on the way to the core, so a flag above bit 31 would be lost.
// No null test is made here; the core saver's Error is the answer.
Error ResourceSaver::save(const Ref<Resource> &p_resource, const String &p_path, BitField<SaverFlags> p_flags) {
	return ::ResourceSaver::save(p_resource, p_path, uint32_t(int64_t(p_flags)));
}

Error ResourceSaver::set_uid(const String &p_path, int64_t p_uid) {
	return ::ResourceSaver::set_uid(p_path, ResourceUID::ID(p_uid));
}

// A null resource gives a report and an empty array, so an empty result alone does not tell a
// refused call from a resource without extensions.
PackedStringArray ResourceSaver::get_recognized_extensions(const Ref<Resource> &rp_resource) {
	if (rp_resource.is_null()) {
		report_required("Required object \"rp_resource\" is null.");
		return PackedStringArray();
	}
	List<String> exts;
	::ResourceSaver::get_recognized_extensions(rp_resource, &exts);
	return list_to_packed(exts);
}

void ResourceSaver::add_resource_format_saver(const Ref<ResourceFormatSaver> &rp_format_saver, bool p_at_front) {
	if (rp_format_saver.is_null()) {
		report_required("Required object \"rp_format_saver\" is null.");
		return;
	}
	::ResourceSaver::add_resource_format_saver(rp_format_saver, p_at_front);
}

// Applies the same null test as add_resource_format_saver, so a null saver never reaches the core
// list.
void ResourceSaver::remove_resource_format_saver(const Ref<ResourceFormatSaver> &rp_format_saver) {
	if (rp_format_saver.is_null()) {
		report_required("Required object \"rp_format_saver\" is null.");
		return;
	}
	::ResourceSaver::remove_resource_format_saver(rp_format_saver);
}

int64_t ResourceSaver::get_resource_id_for_path(const String &p_path, bool p_generate) {
	return ::ResourceSaver::get_resource_id_for_path(p_path, p_generate);
}

// As in the loader, the bound defaults mirror the header: save requires only the resource, with
// the path and the flags optional.
void ResourceSaver::_bind_methods() {
	::ClassDB::bind_method("save", &ResourceSaver::save, String(), BitField<SaverFlags>(FLAG_NONE));
	::ClassDB::bind_method("set_uid", &ResourceSaver::set_uid);
	::ClassDB::bind_method("get_recognized_extensions", &ResourceSaver::get_recognized_extensions);
	::ClassDB::bind_method("add_resource_format_saver", &ResourceSaver::add_resource_format_saver, false);
	::ClassDB::bind_method("remove_resource_format_saver", &ResourceSaver::remove_resource_format_saver);
	::ClassDB::bind_method("get_resource_id_for_path", &ResourceSaver::get_resource_id_for_path, false);

	// The constants are filed under this class and grouped by enumeration name. The closing true,
	// which the loader's enumerations do not pass, marks SaverFlags as a bit field whose values
	// can be combined, matching the BitField parameter of save.
	const StringName cls = get_class_static();
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_NONE", FLAG_NONE, true);
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_RELATIVE_PATHS", FLAG_RELATIVE_PATHS, true);
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_BUNDLE_RESOURCES", FLAG_BUNDLE_RESOURCES, true);
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_CHANGE_PATH", FLAG_CHANGE_PATH, true);
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_OMIT_EDITOR_PROPERTIES", FLAG_OMIT_EDITOR_PROPERTIES, true);
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_SAVE_BIG_ENDIAN", FLAG_SAVE_BIG_ENDIAN, true);
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_COMPRESS", FLAG_COMPRESS, true);
	::ClassDB::bind_integer_constant(cls, "SaverFlags", "FLAG_REPLACE_SUBRESOURCE_PATHS", FLAG_REPLACE_SUBRESOURCE_PATHS, true);
}

ResourceSaver::ResourceSaver() {
	singleton = this;
}

} // namespace CoreBind
