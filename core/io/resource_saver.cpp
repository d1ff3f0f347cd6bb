// ResourceSaver: the saver registry and the save entry; ResourceFormatSaver: script-overridable
// defaults. A saver that offers no save operation reports it instead of claiming success, and a
// failed save with FLAG_CHANGE_PATH gives the resource its old path back.
#include "core/io/resource_saver.h"

#include "core/config/project_settings.h"
#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/object/script_language.h"

// ---- ResourceFormatSaver.

ZN_OVERRIDABLE_DEFINE(ResourceFormatSaver, save, "core/io/resource_saver.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, Error, Ref<Resource>, String, uint32_t)
ZN_OVERRIDABLE_DEFINE(ResourceFormatSaver, set_uid, "core/io/resource_saver.h", METHOD_FLAG_VIRTUAL, Error, String, int64_t)
ZN_OVERRIDABLE_DEFINE(ResourceFormatSaver, recognize, "core/io/resource_saver.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool, Ref<Resource>)
ZN_OVERRIDABLE_DEFINE(ResourceFormatSaver, get_recognized_extensions, "core/io/resource_saver.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedStringArray, Ref<Resource>)
ZN_OVERRIDABLE_DEFINE(ResourceFormatSaver, recognize_path, "core/io/resource_saver.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool, Ref<Resource>, String)

Error ResourceFormatSaver::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags) {
	// Nothing written must not read as a success: without an implementation the answer stays
	// ERR_UNAVAILABLE (the missing override is reported once per process).
	Error err = ERR_UNAVAILABLE;
	// ResourceSaver::save treats anything but OK as a reason to try the next saver, so a saver
	// without an override doesn't end the search.
	ZN_OVERRIDABLE_CALL(save, &err, p_resource, p_path, p_flags);
	return err;
}

// Without an override the result stays ERR_FILE_UNRECOGNIZED, which makes ResourceSaver::set_uid
// move on to the next saver.
Error ResourceFormatSaver::set_uid(const String &p_path, ResourceUID::ID p_uid) {
	Error err = ERR_FILE_UNRECOGNIZED;
	ZN_OVERRIDABLE_CALL(set_uid, &err, p_path, int64_t(p_uid));
	return err;
}

// A saver that doesn't override this recognizes nothing, so ResourceSaver::save skips it.
bool ResourceFormatSaver::recognize(const Ref<Resource> &p_resource) const {
	bool recognized = false;
	ZN_OVERRIDABLE_CALL(recognize, &recognized, p_resource);
	return recognized;
}

// Appends to the caller's list without clearing it, which lets
// ResourceSaver::get_recognized_extensions gather the answers of several savers in one list.
void ResourceFormatSaver::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	PackedStringArray exts;
	if (ZN_OVERRIDABLE_CALL(get_recognized_extensions, &exts, p_resource)) {
		for (const String &E : exts) {
			p_extensions->push_back(E);
		}
	}
}

bool ResourceFormatSaver::recognize_path(const Ref<Resource> &p_resource, const String &p_path) const {
	bool recognized = false;
	// An override's answer is final, even when it is false. The extension comparison below runs
	// only when there is no override.
	if (ZN_OVERRIDABLE_CALL(recognize_path, &recognized, p_resource, p_path)) {
		return recognized;
	}
	const String extension = p_path.get_extension();
	List<String> extensions;
	get_recognized_extensions(p_resource, &extensions);
	for (const String &E : extensions) {
		// Case is ignored, so a path ending in "TRES" matches a listed "tres". An empty list
		// matches no path.
		if (E.nocasecmp_to(extension) == 0) {
			return true;
		}
	}
	return false;
}

void ResourceFormatSaver::_bind_methods() {
	const StringName cls = get_class_static();
	// The names in each list stand for the arguments in the order given to ZN_OVERRIDABLE_DEFINE
	// above, leaving out the return type; change both together.
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__save_method_info(), { "resource", "path", "flags" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__set_uid_method_info(), { "path", "uid" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__recognize_method_info(), { "resource" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_recognized_extensions_method_info(), { "resource" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__recognize_path_method_info(), { "resource", "path" }));
}

// ---- ResourceSaver.

BinaryMutex ResourceSaver::registry_lock;
// Guarded by registry_lock. The order matters: savers are asked from front to back.
Vector<Ref<ResourceFormatSaver>> ResourceSaver::savers;
ResourceSaver::ResourceSavedCallback ResourceSaver::save_callback = nullptr;
ResourceSaver::ResourceSaverGetResourceIDForPath ResourceSaver::save_get_id_for_path = nullptr;

// Returns a copy taken under the lock. Callers walk it unlocked, so a saver's code can itself add
// or remove savers without waiting on a lock its own thread holds, and the references in the copy
// keep a removed saver alive until the walk ends.
Vector<Ref<ResourceFormatSaver>> ResourceSaver::_get_savers() {
	MutexLock guard(registry_lock);
	return savers;
}

// Tries each saver that recognizes both the resource and the path until one returns OK. If none
// matches, the result is ERR_FILE_UNRECOGNIZED; if several match and fail, it is the error of the
// last one, so ERR_CANT_OPEN followed by ERR_UNAVAILABLE gives ERR_UNAVAILABLE.
Error ResourceSaver::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags) {
	CHECK_FAIL_V_MSG(p_resource.is_null(), ERR_INVALID_PARAMETER, vformat("Can't save empty resource to path '%s'.", p_path));
	String path = p_path;
	if (path.is_empty()) {
		path = p_resource->get_path();
	}
	CHECK_FAIL_V_MSG(path.is_empty(), ERR_INVALID_PARAMETER, "Can't save resource to empty path. Provide non-empty path or a Resource with non-empty resource_path.");

	Error err = ERR_FILE_UNRECOGNIZED;
	for (const Ref<ResourceFormatSaver> &saver : _get_savers()) {
		if (!saver->recognize(p_resource) || !saver->recognize_path(p_resource, path)) {
			continue;
		}
		const String old_path = p_resource->get_path();
		// Only set_path gets the localized form; the saver and the callback receive the path as it
		// was passed in or taken from the resource.
		const String local_path = ProjectSettings::get_singleton() ? ProjectSettings::get_singleton()->localize_path(path) : path;
		if (p_flags & FLAG_CHANGE_PATH) {
			p_resource->set_path(local_path);
		}
		err = saver->save(p_resource, path, p_flags);
		if (p_flags & FLAG_CHANGE_PATH) {
			// Back to the old path whether or not the save worked: a failed save must not leave
			// the resource claiming a file that was never written.
			p_resource->set_path(old_path);
		}
		if (err == OK) {
			// The old path is already back on the resource here, so the callback must take the
			// saved location from its second argument. The prefix is tested on path, not on
			// local_path.
			if (save_callback && path.begins_with("res://")) {
				save_callback(p_resource, path);
			}
			return OK;
		}
	}
	return err;
}

// No recognize check comes first: savers are asked in order until one returns OK, and otherwise
// the last error is returned.
Error ResourceSaver::set_uid(const String &p_path, ResourceUID::ID p_uid) {
	CHECK_FAIL_V_MSG(p_path.is_empty(), ERR_INVALID_PARAMETER, "Can't update UID to empty path. Provide non-empty path.");
	Error err = ERR_FILE_UNRECOGNIZED;
	for (const Ref<ResourceFormatSaver> &saver : _get_savers()) {
		err = saver->set_uid(p_path, p_uid);
		if (err == OK) {
			return OK;
		}
	}
	return err;
}

void ResourceSaver::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) {
	CHECK_FAIL_MSG(p_resource.is_null(), "It's not a reference to a valid Resource object.");
	// Extensions come in registry order, and one that several savers offer appears several times.
	for (const Ref<ResourceFormatSaver> &saver : _get_savers()) {
		saver->get_recognized_extensions(p_resource, p_extensions);
	}
}

void ResourceSaver::add_resource_format_saver(const Ref<ResourceFormatSaver> &p_format_saver, bool p_at_front) {
	CHECK_FAIL_MSG(p_format_saver.is_null(), "It's not a reference to a valid ResourceFormatSaver object.");
	MutexLock guard(registry_lock);
	const int saver_count = savers.size();
	CHECK_FAIL(saver_count >= MAX_SAVERS);
	// A saver at the front is asked before the existing ones, so it takes precedence for resources
	// that both recognize.
	if (p_at_front) {
		savers.insert(0, p_format_saver);
	} else {
		savers.push_back(p_format_saver);
	}
}

void ResourceSaver::remove_resource_format_saver(const Ref<ResourceFormatSaver> &p_format_saver) {
	CHECK_FAIL_MSG(p_format_saver.is_null(), "It's not a reference to a valid ResourceFormatSaver object.");
	// Declared before the guard so that it is destroyed after it: if this is the last reference,
	// the saver is freed with registry_lock already released, and its cleanup can use the
	// registry.
	Ref<ResourceFormatSaver> removed;
	MutexLock guard(registry_lock);
	const int saver_count = savers.size();
	int i = 0;
	for (; i < saver_count; i++) {
		if (savers[i] == p_format_saver) {
			break;
		}
	}
	// Reaching the end of the list means the saver was never registered, which is reported as an
	// error.
	CHECK_FAIL(i >= saver_count);
	removed = savers[i];
	savers.remove_at(i);
}

int ResourceSaver::get_saver_count() {
	MutexLock guard(registry_lock);
	return savers.size();
}

ResourceUID::ID ResourceSaver::get_resource_id_for_path(const String &p_path, bool p_generate) {
	if (save_get_id_for_path) {
		return save_get_id_for_path(p_path, p_generate);
	}
	return ResourceUID::INVALID_ID;
}

// Registers a saver backed by a script. False means either a failure or that a saver with this
// script path is already registered; the latter is not reported as an error.
bool ResourceSaver::add_custom_resource_format_saver(const String &p_script_path) {
	for (const Ref<ResourceFormatSaver> &E : _get_savers()) {
		Ref<Script> s = E->get_script();
		if (s.is_valid() && s->get_script_path() == p_script_path) {
			return false;
		}
	}
	Ref<Resource> res = ResourceLoader::load(p_script_path, String(), ResourceLoader::CACHE_MODE_REUSE);
	CHECK_FAIL_V(res.is_null(), false);
	CHECK_FAIL_V(!res->is_class("Script"), false);
	Ref<Script> s = res;
	const StringName ibt = s->get_instance_base_type();
	CHECK_FAIL_V_MSG(!ClassDB::is_parent_class(ibt, StringName("ResourceFormatSaver")), false, vformat("Failed to add a custom resource saver, script '%s' does not inherit 'ResourceFormatSaver'.", p_script_path));
	Object *obj = ClassDB::instantiate(ibt);
	CHECK_NULL_V_MSG(obj, false, vformat("Failed to add a custom resource saver, cannot instantiate '%s'.", ibt));
	Ref<ResourceFormatSaver> crs(Object::down_cast<ResourceFormatSaver>(obj));
	// The script is attached before registration, so other threads never find this saver in the
	// registry without its overrides.
	crs->set_script(s);
	add_resource_format_saver(crs);
	return true;
}

// Can be called repeatedly, since scripts already registered are turned down by their path.
void ResourceSaver::add_custom_savers() {
	LocalVector<StringName> classes;
	ScriptServer::get_global_class_list(classes);
	for (const StringName &class_name : classes) {
		if (ScriptServer::get_global_class_native_base(class_name) == StringName("ResourceFormatSaver")) {
			add_custom_resource_format_saver(ScriptServer::get_global_class_path(class_name));
		}
	}
}

void ResourceSaver::remove_custom_savers() {
	Vector<Ref<ResourceFormatSaver>> with_scripts;
	for (const Ref<ResourceFormatSaver> &E : _get_savers()) {
		// Selects by script instance, so scripted savers registered directly through
		// add_resource_format_saver are removed as well.
		if (E->get_script_instance()) {
			with_scripts.push_back(E);
		}
	}
	for (const Ref<ResourceFormatSaver> &E : with_scripts) {
		// Takes registry_lock itself, so this loop must run without holding it.
		remove_resource_format_saver(E);
	}
}
