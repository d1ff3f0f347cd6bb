// ResourceLoader: the load entry, the registry of format loaders, load tasks and tokens (one run per
// task, waiting with cycle take-over among pool threads), placing results in the cache by cache
// mode, threaded requests with progress and the shutdown of all tasks.
//
// Locking: load_mutex guards the task and request tables and every task field; it is never held
// while a load runs, while a thread waits or sleeps, or while a token may be released (a token's
// release takes it). Lock order: load_mutex before the resource cache lock.
#include "core/io/resource_loader.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/variant/dictionary.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/object/message_queue.h"
#include "core/object/script_language.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/string/print_string.h"
#include "core/string/translation_server.h"
#include "core/variant/variant_parser.h"

#include <chrono>
#include <thread>

namespace {

thread_local int load_nesting = 0;
thread_local ResourceLoader::ThreadLoadTask *current_task = nullptr;
thread_local HashMap<int, HashMap<String, Ref<Resource>>> *resource_overrides = nullptr;

void sleep_usec(uint32_t p_usec) {
	if (OS::get_singleton()) {
		OS::get_singleton()->delay_usec(p_usec);
	} else {
		std::this_thread::sleep_for(std::chrono::microseconds(p_usec));
	}
}

WorkerThreadPool *pool() {
	return WorkerThreadPool::get_singleton();
}

int64_t caller_pool_task() {
	return pool() ? pool()->get_caller_task_id() : WorkerThreadPool::INVALID_TASK_ID;
}

// Drops one reference on a token, deleting it (and so unregistering its task) when it was the
// last. Never called with load_mutex held.
void release_token(ResourceLoader::LoadToken *p_token) {
	if (p_token->unreference()) {
		memdelete(p_token);
	}
}

// A new counted reference to an object that someone else already references.
template <typename T>
Ref<T> strong_ref(T *p_object) {
	return Ref<T>(Variant(static_cast<const Object *>(p_object)));
}

} // namespace

// ---- ResourceFormatLoader.

ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, load, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST | METHOD_FLAG_VIRTUAL_REQUIRED, Variant, String, String, bool, int)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, exists, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool, String)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, get_recognized_extensions, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedStringArray)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, recognize_path, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool, String, StringName)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, handles_type, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool, StringName)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, get_classes_used, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedStringArray, String)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, get_resource_type, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, String, String)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, get_resource_script_class, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, String, String)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, get_resource_uid, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, int64_t, String)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, get_dependencies, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedStringArray, String, bool)
ZN_OVERRIDABLE_DEFINE(ResourceFormatLoader, rename_dependencies, "core/io/resource_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, Error, String, Dictionary)

Ref<Resource> ResourceFormatLoader::load(const String &p_path, const String &p_original_path, Error *r_error, bool p_use_sub_threads, std::atomic<float> *, CacheMode p_cache_mode) {
	Variant ret;
	// Nothing answering is reported once per process as a missing required override.
	if (ZN_OVERRIDABLE_CALL(load, &ret, p_path, p_original_path, p_use_sub_threads, int(p_cache_mode))) {
		if (ret.get_type() == Variant::INT) {
			if (r_error) {
				*r_error = Error(int(ret));
			}
			return Ref<Resource>();
		}
		if (r_error) {
			*r_error = OK;
		}
		return Ref<Resource>(ret);
	}
	return Ref<Resource>();
}

bool ResourceFormatLoader::exists(const String &p_path) const {
	bool found = false;
	if (ZN_OVERRIDABLE_CALL(exists, &found, p_path)) {
		return found;
	}
	return FileAccess::exists(p_path);
}

void ResourceFormatLoader::get_recognized_extensions(List<String> *p_extensions) const {
	PackedStringArray exts;
	if (ZN_OVERRIDABLE_CALL(get_recognized_extensions, &exts)) {
		for (const String &E : exts) {
			p_extensions->push_back(E);
		}
	}
}

void ResourceFormatLoader::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	if (p_type.is_empty() || handles_type(p_type)) {
		get_recognized_extensions(p_extensions);
	}
}

bool ResourceFormatLoader::recognize_path(const String &p_path, const String &p_for_type) const {
	bool recognized = false;
	if (ZN_OVERRIDABLE_CALL(recognize_path, &recognized, p_path, StringName(p_for_type))) {
		return recognized;
	}
	List<String> extensions;
	if (p_for_type.is_empty()) {
		get_recognized_extensions(&extensions);
	} else {
		get_recognized_extensions_for_type(p_for_type, &extensions);
	}
	for (const String &E : extensions) {
		const String ext = E.begins_with(".") ? E : "." + E;
		if (p_path.right(ext.length()).nocasecmp_to(ext) == 0) {
			return true;
		}
	}
	return false;
}

bool ResourceFormatLoader::handles_type(const String &p_type) const {
	bool handled = false;
	ZN_OVERRIDABLE_CALL(handles_type, &handled, StringName(p_type));
	return handled;
}

void ResourceFormatLoader::get_classes_used(const String &p_path, HashSet<StringName> *r_classes) {
	PackedStringArray classes;
	if (ZN_OVERRIDABLE_CALL(get_classes_used, &classes, p_path)) {
		for (const String &E : classes) {
			r_classes->insert(StringName(E));
		}
		return;
	}
	const String type = get_resource_type(p_path);
	if (!type.is_empty()) {
		r_classes->insert(StringName(type));
	}
}

String ResourceFormatLoader::get_resource_type(const String &p_path) const {
	String type;
	ZN_OVERRIDABLE_CALL(get_resource_type, &type, p_path);
	return type;
}

String ResourceFormatLoader::get_resource_script_class(const String &p_path) const {
	String script_class;
	ZN_OVERRIDABLE_CALL(get_resource_script_class, &script_class, p_path);
	return script_class;
}

bool ResourceFormatLoader::has_custom_uid_support() const {
	ScriptInstance *si = get_script_instance();
	return si && si->has_method(StringName("_get_resource_uid"));
}

ResourceUID::ID ResourceFormatLoader::get_resource_uid(const String &p_path) const {
	if (has_custom_uid_support()) {
		int64_t uid = ResourceUID::INVALID_ID;
		ZN_OVERRIDABLE_CALL(get_resource_uid, &uid, p_path);
		return uid;
	}
	Ref<FileAccess> f = FileAccess::open(p_path + ".uid", FileAccess::READ);
	if (f.is_null() || !ResourceUID::get_singleton()) {
		return ResourceUID::INVALID_ID;
	}
	return ResourceUID::get_singleton()->text_to_id(f->get_line());
}

void ResourceFormatLoader::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	PackedStringArray deps;
	if (ZN_OVERRIDABLE_CALL(get_dependencies, &deps, p_path, p_add_types)) {
		for (const String &E : deps) {
			p_dependencies->push_back(E);
		}
	}
}

Error ResourceFormatLoader::rename_dependencies(const String &p_path, const HashMap<String, String> &p_map) {
	Dictionary map;
	for (const KeyValue<String, String> &E : p_map) {
		map[E.key] = E.value;
	}
	Error err = OK;
	ZN_OVERRIDABLE_CALL(rename_dependencies, &err, p_path, map);
	return err;
}

void ResourceFormatLoader::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::add_virtual_method(cls, _qzvirtual__get_recognized_extensions_method_info());
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__recognize_path_method_info(), { "path", "type" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__handles_type_method_info(), { "type" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_resource_type_method_info(), { "path" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_resource_script_class_method_info(), { "path" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_resource_uid_method_info(), { "path" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_dependencies_method_info(), { "path", "add_types" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__rename_dependencies_method_info(), { "path", "renames" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__exists_method_info(), { "path" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_classes_used_method_info(), { "path" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__load_method_info(), { "path", "original_path", "use_sub_threads", "cache_mode" }));
	const StringName mode_enum("CacheMode");
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "CACHE_MODE_IGNORE", CACHE_MODE_IGNORE);
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "CACHE_MODE_REUSE", CACHE_MODE_REUSE);
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "CACHE_MODE_REPLACE", CACHE_MODE_REPLACE);
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "CACHE_MODE_IGNORE_DEEP", CACHE_MODE_IGNORE_DEEP);
	ClassDB::bind_integer_constant(get_class_static(), mode_enum, "CACHE_MODE_REPLACE_DEEP", CACHE_MODE_REPLACE_DEEP);
}

// ---- ResourceLoader state.

BinaryMutex ResourceLoader::registry_lock;
Vector<Ref<ResourceFormatLoader>> ResourceLoader::loaders;
BinaryMutex ResourceLoader::load_mutex;
HashMap<String, ResourceLoader::ThreadLoadTask *> ResourceLoader::thread_load_tasks;
HashMap<String, ResourceLoader::LoadToken *> ResourceLoader::request_tokens;
HashMap<int, String> ResourceLoader::runner_paths;
bool ResourceLoader::clearing_tasks = false;
LocalVector<int64_t> ResourceLoader::orphan_pool_tasks;
bool ResourceLoader::abort_on_missing_resources = true;
bool ResourceLoader::create_missing_resources = false;
void (*ResourceLoader::dependency_error_handler)(const String &, const String &, const String &) = nullptr;

// ---- Registry.

Vector<Ref<ResourceFormatLoader>> ResourceLoader::_get_loaders() {
	MutexLock guard(registry_lock);
	return loaders; // Shares the buffer; a later change copies it, so this snapshot stays intact.
}

void ResourceLoader::add_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader, bool p_at_front) {
	CHECK_FAIL(p_format_loader.is_null());
	MutexLock guard(registry_lock);
	const int loader_count = loaders.size();
	CHECK_FAIL(loader_count >= MAX_LOADERS);
	if (p_at_front) {
		loaders.insert(0, p_format_loader);
	} else {
		loaders.push_back(p_format_loader);
	}
}

void ResourceLoader::remove_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader) {
	CHECK_FAIL(p_format_loader.is_null());
	Ref<ResourceFormatLoader> removed;
	{
		MutexLock guard(registry_lock);
		const int loader_count = loaders.size();
		int i = 0;
		for (; i < loader_count; i++) {
			if (loaders[i] == p_format_loader) {
				break;
			}
		}
		CHECK_FAIL(i >= loader_count);
		removed = loaders[i]; // Released after the lock, in case this was the last reference.
		loaders.remove_at(i);
	}
}

int ResourceLoader::get_loader_count() {
	MutexLock guard(registry_lock);
	return loaders.size();
}

bool ResourceLoader::add_custom_resource_format_loader(const String &p_script_path) {
	for (const Ref<ResourceFormatLoader> &E : _get_loaders()) {
		Ref<Script> s = E->get_script();
		if (s.is_valid() && s->get_script_path() == p_script_path) {
			return false;
		}
	}
	Ref<Resource> res = load(p_script_path, String(), CACHE_MODE_REUSE);
	CHECK_FAIL_V(res.is_null(), false);
	CHECK_FAIL_V(!res->is_class("Script"), false);
	Ref<Script> s = res;
	const StringName ibt = s->get_instance_base_type();
	const bool valid_type = ClassDB::is_parent_class(ibt, StringName("ResourceFormatLoader"));
	CHECK_FAIL_V_MSG(!valid_type, false, vformat("Failed to add a custom resource loader, script '%s' does not inherit 'ResourceFormatLoader'.", p_script_path));
	Object *obj = ClassDB::instantiate(ibt);
	CHECK_NULL_V_MSG(obj, false, vformat("Failed to add a custom resource loader, cannot instantiate '%s'.", ibt));
	Ref<ResourceFormatLoader> crl(Object::down_cast<ResourceFormatLoader>(obj));
	crl->set_script(s);
	add_resource_format_loader(crl);
	return true;
}

void ResourceLoader::add_script_loaders() {
	LocalVector<StringName> classes;
	ScriptServer::get_global_class_list(classes);
	for (const StringName &class_name : classes) {
		if (ScriptServer::get_global_class_native_base(class_name) == StringName("ResourceFormatLoader")) {
			add_custom_resource_format_loader(ScriptServer::get_global_class_path(class_name));
		}
	}
}

void ResourceLoader::remove_script_loaders() {
	Vector<Ref<ResourceFormatLoader>> with_scripts;
	for (const Ref<ResourceFormatLoader> &E : _get_loaders()) {
		if (E->get_script_instance()) {
			with_scripts.push_back(E);
		}
	}
	for (const Ref<ResourceFormatLoader> &E : with_scripts) {
		remove_resource_format_loader(E);
	}
}

// ---- Paths.

String ResourceLoader::_to_local_path(const String &p_path) {
	if (p_path.begins_with("uid://") && ResourceUID::get_singleton()) {
		const ResourceUID::ID id = ResourceUID::get_singleton()->text_to_id(p_path);
		if (id != ResourceUID::INVALID_ID) {
			return ResourceUID::get_singleton()->get_id_path(id);
		}
	}
	if (p_path.is_relative_path()) {
		return ("res://" + p_path).simplify_path();
	}
	if (ProjectSettings::get_singleton()) {
		return ProjectSettings::get_singleton()->localize_path(p_path);
	}
	return p_path;
}

HashMap<String, Vector<String>> ResourceLoader::translation_remaps;

String ResourceLoader::_path_remap(const String &p_path, bool *r_translation_remapped) {
	String new_path = p_path;

	const Vector<String> *variants = translation_remaps.getptr(p_path);
	if (variants) {
		TranslationServer *ts = TranslationServer::get_singleton();
		const String locale = ts ? ts->get_locale() : String("en");
		CHECK_FAIL_V_MSG(locale.length() < 2, p_path, vformat("Could not remap path '%s' for translation as configured locale '%s' is invalid.", p_path, locale));
		int best_score = 0;
		for (const String &entry : *variants) {
			const int split = entry.rfind(":");
			if (split == -1) {
				continue;
			}
			const String variant_locale = entry.substr(split + 1).strip_edges();
			const int score = ts ? ts->compare_locales(variant_locale, locale) : (variant_locale == locale ? 10 : 0);
			if (score > 0 && score >= best_score) {
				new_path = entry.left(split);
				best_score = score;
				if (score == 10) {
					break;
				}
			}
		}
		if (r_translation_remapped) {
			*r_translation_remapped = true;
		}
		if (!FileAccess::exists(new_path + ".import") && !FileAccess::exists(new_path + ".remap") && !FileAccess::exists(new_path)) {
			WARN_MSG(vformat("Translation remap '%s' does not exist. Falling back to '%s'.", new_path, p_path));
			new_path = p_path;
		}
	}

	new_path = ResourceUID::ensure_path(new_path);

	// Without file access for the path (a bare start-up) there is no ".remap" file to look for.
	if (FileAccess::get_create_func(FileAccess::get_access_type_for_path(new_path)) && FileAccess::exists(new_path + ".remap")) {
		Error err;
		Ref<FileAccess> f = FileAccess::open(new_path + ".remap", FileAccess::READ, &err);
		if (f.is_valid()) {
			VariantParser::StreamFile stream;
			stream.file = f;
			int lines = 0;
			String error_text;
			while (true) {
				VariantParser::Tag next_tag;
				String assign;
				Variant value;
				// Values here never create objects or load files.
				err = VariantParser::read_tag_or_assignment(&stream, lines, error_text, next_tag, assign, value, nullptr, true, false);
				if (err == ERR_FILE_EOF) {
					break;
				}
				if (err != OK) {
					ERROR_MSG(vformat("Parse error: %s.remap:%d error: %s.", p_path, int64_t(lines), error_text));
					break;
				}
				if (assign == "path") {
					new_path = value;
					break;
				}
				if (!assign.is_empty() || next_tag.name != "remap") {
					break;
				}
			}
		}
	}
	return new_path;
}

String ResourceLoader::path_remap(const String &p_path, bool *r_translation_remapped) {
	if (r_translation_remapped) {
		*r_translation_remapped = false;
	}
	return _path_remap(p_path, r_translation_remapped);
}

void ResourceLoader::load_translation_remaps() {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting("internationalization/locale/translation_remaps")) {
		return;
	}
	const Dictionary remaps = settings->get_setting_with_override("internationalization/locale/translation_remaps");
	const Array keys = remaps.keys();
	for (int i = 0; i < keys.size(); i++) {
		const Array list = remaps[keys[i]];
		Vector<String> variants;
		for (int j = 0; j < list.size(); j++) {
			variants.push_back(list[j].stringify());
		}
		translation_remaps[keys[i].stringify()] = variants;
	}
}

void ResourceLoader::clear_translation_remaps() {
	translation_remaps.clear();
	for (const Ref<Resource> &r : ResourceCache::get_translation_remapped()) {
		r->mark_translation_remapped(false);
	}
}

void ResourceLoader::reload_translation_remaps() {
	// A copy taken under the cache lock; the reloads run without it.
	const Vector<Ref<Resource>> remapped = ResourceCache::get_translation_remapped();
	for (const Ref<Resource> &r : remapped) {
		r->reload_from_path();
	}
}

// ---- The load entry.

Ref<Resource> ResourceLoader::load(const String &p_path, const String &p_type_hint, CacheMode p_cache_mode, Error *r_error) {
	if (r_error) {
		*r_error = OK;
	}
	const bool in_pool = caller_pool_task() != WorkerThreadPool::INVALID_TASK_ID;
	Ref<LoadToken> token = _load_start(p_path, p_type_hint, in_pool ? THREAD_MODE_POOL_TASK : THREAD_MODE_CALLER, p_cache_mode);
	if (token.is_null()) {
		if (r_error) {
			*r_error = FAILED;
		}
		return Ref<Resource>();
	}
	load_mutex.lock();
	Ref<Resource> res = _load_complete_inner(*token.ptr(), r_error);
	load_mutex.unlock();
	return res;
}

Ref<Resource> ResourceLoader::_load(const String &p_path, const String &p_original_path, const String &p_type_hint, CacheMode p_cache_mode, Error *r_error, bool p_use_sub_threads, std::atomic<float> *r_progress) {
	const String original_path = p_original_path.is_empty() ? p_path : p_original_path;
	load_nesting++;
	print_verbose(vformat("Loading resource: %s remapped: %s", p_path, path_remap(p_path)));

	bool found = false;
	Ref<Resource> res;
	for (const Ref<ResourceFormatLoader> &loader : _get_loaders()) {
		if (!loader->recognize_path(p_path, p_type_hint)) {
			continue;
		}
		found = true;
		res = loader->load(p_path, original_path, r_error, p_use_sub_threads, r_progress, p_cache_mode);
		if (res.is_valid()) {
			break;
		}
	}

	if (resource_overrides) {
		resource_overrides->erase(load_nesting);
		if (resource_overrides->is_empty()) {
			memdelete(resource_overrides);
			resource_overrides = nullptr;
		}
	}
	load_nesting--;

	if (res.is_valid()) {
		return res;
	}
	print_verbose(vformat("Failed loading resource: %s", p_path));
	CHECK_FAIL_V_MSG(found, Ref<Resource>(), vformat("Failed loading resource: %s.", p_path));
	if (r_error) {
		*r_error = ERR_FILE_UNRECOGNIZED;
	}
	FAIL_V_MSG(Ref<Resource>(), vformat("No loader found for resource: %s (expected type: %s)", p_path, p_type_hint.is_empty() ? String("unknown") : p_type_hint));
}

// ---- Tasks.

void ResourceLoader::_delete_task(ThreadLoadTask *p_task) {
	// Tasks started from this one keep a pointer to it, and it keeps one to them: both forget.
	for (ThreadLoadTask *child : p_task->child_tasks) {
		child->parent_task = nullptr;
	}
	if (p_task->parent_task) {
		p_task->parent_task->child_tasks.erase(p_task);
	}
	if (p_task->done_condition) {
		memdelete(p_task->done_condition);
	}
	memdelete(p_task);
}

Ref<ResourceLoader::LoadToken> ResourceLoader::_load_start(const String &p_path, const String &p_type_hint, ThreadMode p_thread_mode, CacheMode p_cache_mode, bool p_for_user) {
	const String local_path = _to_local_path(p_path);
	CHECK_FAIL_V(local_path.is_empty(), Ref<LoadToken>());
	const bool ignoring_cache = p_cache_mode == CACHE_MODE_IGNORE || p_cache_mode == CACHE_MODE_IGNORE_DEEP;

	Ref<LoadToken> token;
	ThreadLoadTask *run_now = nullptr;
	{
		MutexLock guard(load_mutex);
		if (p_for_user) {
			LoadToken **existing = request_tokens.getptr(p_path);
			if (existing) {
				print_verbose("load_threaded_request(): Another threaded load for resource path '" + p_path + "' has been initiated. Not an error.");
				(*existing)->request_count++;
				return strong_ref(*existing);
			}
		}
		if (!ignoring_cache) {
			ThreadLoadTask **running = thread_load_tasks.getptr(local_path);
			if (running) {
				LoadToken *t = (*running)->token;
				if (t->reference()) {
					Ref<LoadToken> joined = strong_ref(t);
					t->unreference(); // strong_ref took its own reference.
					if (p_for_user) {
						joined->request_path = p_path;
						joined->request_count = 1;
						joined->reference();
						request_tokens[p_path] = joined.ptr();
					}
					return joined;
				}
				// The token is being destroyed on another thread: its task goes now.
				_delete_task(*running);
				thread_load_tasks.erase(local_path);
				t->local_path = String();
			}
		}

		token.instantiate();
		token->local_path = local_path;
		if (p_for_user) {
			token->request_path = p_path;
			token->request_count = 1;
			token->reference();
			request_tokens[p_path] = token.ptr();
		}

		ThreadLoadTask *task = memnew(ThreadLoadTask);
		task->token = token.ptr();
		task->local_path = local_path;
		task->type_hint = p_type_hint;
		task->cache_mode = p_cache_mode;
		task->use_sub_tasks = p_thread_mode == THREAD_MODE_POOL_SUB_TASKS;

		if (p_cache_mode == CACHE_MODE_REUSE) {
			Ref<Resource> cached = ResourceCache::lookup(local_path);
			if (cached.is_valid()) {
				task->resource = cached;
				task->status = THREAD_LOAD_LOADED;
				task->progress = 1.0f;
				task->needs_wake = false;
				thread_load_tasks[local_path] = task;
				return token;
			}
		}
		if (current_task) {
			task->parent_task = current_task;
			current_task->child_tasks.push_back(task);
			current_task->sub_tasks.push_back(local_path);
		}
		if (ignoring_cache && thread_load_tasks.has(local_path)) {
			token->detached_task = task;
		} else {
			thread_load_tasks[local_path] = task;
		}

		token->reference(); // The run's reference, dropped when the run ends.
		if (p_thread_mode == THREAD_MODE_CALLER || !pool()) {
			const int64_t tid = caller_pool_task();
			if (tid == WorkerThreadPool::INVALID_TASK_ID) {
				task->caller_thread_id = Thread::get_caller_id();
			} else {
				task->pool_task_id = tid;
			}
			run_now = task;
		} else {
			task->pool_task_id = pool()->add_native_task(&ResourceLoader::_run_load_task, task);
			task->owns_pool_task = true;
		}
	}
	if (run_now) {
		_run_load_task(run_now);
	}
	return token;
}

void ResourceLoader::_run_load_task(void *p_task) {
	ThreadLoadTask &task = *static_cast<ThreadLoadTask *>(p_task);
	LoadToken *token = task.token;
	const int my_index = pool() ? pool()->get_caller_thread_index() : -1;
	const uint64_t me = Thread::get_caller_id();

	load_mutex.lock();
	if (task.owns_pool_task && task.pool_task_id == caller_pool_task()) {
		task.pool_task_entered = true;
	}
	if (clearing_tasks || task.status != THREAD_LOAD_IN_PROGRESS) {
		// Shutting down, or another run already finished this task: one run per task.
		if (clearing_tasks) {
			task.status = THREAD_LOAD_FAILED;
		}
		load_mutex.unlock();
		release_token(token);
		return;
	}

	if (task.started && task.runner_thread_id != me) {
		// Another thread runs it: wait for the end, taking it over only to break a wait cycle
		// among pool threads.
		const String *had = runner_paths.getptr(my_index);
		const bool had_entry = had != nullptr;
		const String previous = had ? *had : String();
		runner_paths[my_index] = task.local_path;
		bool take_over = false;
		while (!clearing_tasks && task.status == THREAD_LOAD_IN_PROGRESS) {
			if (my_index != -1) {
				LocalVector<int> chain;
				bool cycle = false;
				int owner = task.runner_index;
				while (true) {
					const String *path = runner_paths.getptr(owner);
					if (!path || owner == -1) {
						break;
					}
					ThreadLoadTask **waited = thread_load_tasks.getptr(*path);
					if (!waited) {
						break;
					}
					chain.push_back(owner);
					const int next = (*waited)->runner_index;
					if (next == my_index || chain.has(next)) {
						cycle = true;
						break;
					}
					if (chain.size() > thread_load_tasks.size()) {
						ERROR_MSG(vformat("chain.size() > thread_load_tasks.size() for '%s' on thread %d", task.local_path, my_index));
						cycle = true;
						break;
					}
					owner = next;
				}
				bool smallest = true;
				for (int idx : chain) {
					smallest = smallest && my_index <= idx;
				}
				if (cycle && smallest) {
					print_verbose(vformat("CYCLE: Stealing on thread %d for resource '%s' originally on thread %d", my_index, task.local_path, task.runner_index));
					task.runner_index = my_index;
					task.runner_thread_id = me;
					take_over = true;
					break;
				}
			}
			load_mutex.unlock();
			sleep_usec(1000);
			load_mutex.lock();
		}
		if (had_entry) {
			runner_paths[my_index] = previous;
		} else {
			runner_paths.erase(my_index);
		}
		if (!take_over) {
			if (clearing_tasks) {
				task.status = THREAD_LOAD_FAILED;
			}
			load_mutex.unlock();
			release_token(token);
			return;
		}
	} else {
		task.started = true;
		task.runner_thread_id = me;
		task.runner_index = my_index;
	}
	load_mutex.unlock();

	ThreadLoadTask *saved_task = current_task;
	current_task = &task;

	// Deferred calls made by a load off the main thread run on this thread's own queue.
	CallQueue *own_queue = nullptr;
	bool marked_safe_for_nodes = false;
	if (load_nesting == 0 && !Thread::is_main_thread()) {
		if (MessageQueue::get_singleton() == MessageQueue::get_main_singleton()) {
			own_queue = memnew(CallQueue(nullptr, CallQueue::DEFAULT_MAX_PAGES, String()));
			MessageQueue::set_thread_queue(own_queue);
		}
		marked_safe_for_nodes = !is_thread_safe_for_nodes();
		set_thread_safe_for_nodes(true);
	}

	bool translation_remapped = false;
	const String remapped = path_remap(task.local_path, &translation_remapped);
	Error err = OK;
	Ref<Resource> res = _load(remapped, remapped != task.local_path ? task.local_path : String(), task.type_hint, task.cache_mode, &err, task.use_sub_tasks, &task.progress);

	CallQueue *queue = MessageQueue::get_singleton();
	if (queue && queue != MessageQueue::get_main_singleton()) {
		queue->flush();
	}

	const bool ignoring_cache = task.cache_mode == CACHE_MODE_IGNORE || task.cache_mode == CACHE_MODE_IGNORE_DEEP;
	if (res.is_valid()) {
		if (ignoring_cache) {
			res->set_path_cache(task.local_path);
		} else {
			Mutex &cache_lock = ResourceCache::get_lock();
			cache_lock.lock();
			Ref<Resource> cached = ResourceCache::lookup(task.local_path);
			if (cached.is_valid() && cached != res) {
				cache_lock.unlock();
				if (task.cache_mode == CACHE_MODE_REPLACE || task.cache_mode == CACHE_MODE_REPLACE_DEEP) {
					cached->copy_from(res);
				}
				res = cached;
			} else {
				if (cached.is_null()) {
					res->set_path(task.local_path);
				}
				cache_lock.unlock();
			}
		}
		if (translation_remapped) {
			res->mark_translation_remapped(true);
		}
	} else if (!ignoring_cache) {
		// Someone else may have loaded the path meanwhile.
		res = ResourceCache::lookup(task.local_path);
	}

	load_mutex.lock();
	if (task.status == THREAD_LOAD_IN_PROGRESS) {
		task.resource = res;
		task.error = err;
		task.progress = 1.0f;
		task.status = clearing_tasks ? THREAD_LOAD_FAILED : (err != OK ? THREAD_LOAD_FAILED : THREAD_LOAD_LOADED);
		if (task.done_condition && task.needs_wake) {
			task.done_condition->notify_all();
		}
		task.needs_wake = false;
	}
	// Otherwise a run that took the task over finished first; its result stands.
	load_mutex.unlock();
	res.unref();

	current_task = saved_task;
	if (own_queue) {
		MessageQueue::set_thread_queue(nullptr);
		memdelete(own_queue);
	}
	if (marked_safe_for_nodes) {
		set_thread_safe_for_nodes(false);
	}
	print_verbose(vformat("Completed load for: '%s' remapped '%s' at thread %d", task.local_path, remapped, my_index));
	// The last touch of the task: once the run's reference is gone the task may be deleted.
	release_token(token);
}

Ref<Resource> ResourceLoader::_load_complete(LoadToken &p_token, Error *r_error) {
	MutexLock guard(load_mutex);
	return _load_complete_inner(p_token, r_error);
}

Ref<Resource> ResourceLoader::_load_complete_inner(LoadToken &p_token, Error *r_error) {
	if (r_error) {
		*r_error = OK;
	}
	ThreadLoadTask *task = p_token.detached_task;
	if (!task) {
		ThreadLoadTask **found = thread_load_tasks.getptr(p_token.local_path);
		task = found ? *found : nullptr;
	}
	if (!task) {
		if (r_error) {
			*r_error = ERR_BUG;
		}
		FAIL_V_MSG(Ref<Resource>(), "Bug in ResourceLoader logic, please report.");
	}

	if (task->status == THREAD_LOAD_IN_PROGRESS) {
		const uint64_t me = Thread::get_caller_id();
		const int64_t my_pool_task = caller_pool_task();
		const bool self_wait = (task->pool_task_id != WorkerThreadPool::INVALID_TASK_ID && task->pool_task_id == my_pool_task) ||
				(task->caller_thread_id != 0 && task->caller_thread_id == me) ||
				(task->started && task->runner_thread_id == me);
		if (self_wait) {
			if (r_error) {
				*r_error = ERR_BUSY;
			}
			return Ref<Resource>();
		}
		if (task->owns_pool_task) {
			// Run it here if no thread has started it yet, else wait for the thread that has.
			p_token.reference();
			const int saved_nesting = load_nesting;
			load_mutex.unlock();
			_run_load_task(task);
			load_mutex.lock();
			load_nesting = saved_nesting;
			task->awaited = true;
		} else if (task->needs_wake) {
			if (!task->done_condition) {
				task->done_condition = memnew(ConditionVariable);
			}
			task->waiter_count++;
			while (task->needs_wake) {
				task->done_condition->wait(load_mutex);
			}
			task->waiter_count--;
			if (task->waiter_count == 0) {
				memdelete(task->done_condition);
				task->done_condition = nullptr;
			}
		} else {
			// Started by a pool thread on behalf of another load: poll until it ends.
			while (task->status == THREAD_LOAD_IN_PROGRESS && !clearing_tasks) {
				load_mutex.unlock();
				sleep_usec(1000);
				load_mutex.lock();
			}
		}
	}

	if (clearing_tasks) {
		task->resource.unref();
		task->error = FAILED;
	}
	Ref<Resource> res = task->resource;
	if (r_error) {
		*r_error = task->error;
	}
	if (res.is_valid()) {
		if (!task->parent_task) {
			const LocalVector<ThreadLoadTask::ResourceChangedConnection> connections = task->changed_connections;
			const Vector<Ref<Resource>> keep_alive = task->connection_sources;
			load_mutex.unlock();
			CallQueue *main_queue = MessageQueue::get_main_singleton();
			if (Thread::is_main_thread() || !main_queue) {
				for (const ThreadLoadTask::ResourceChangedConnection &C : connections) {
					if (C.callable.is_valid()) {
						C.source->connect_changed(C.callable, C.flags);
					}
				}
			} else if (!connections.is_empty()) {
				for (const ThreadLoadTask::ResourceChangedConnection &C : connections) {
					if (C.callable.is_valid()) {
						main_queue->push_callable(callable_mp(C.source, &Resource::connect_changed), C.callable, C.flags);
					}
				}
			}
			load_mutex.lock();
		} else if (!task->connections_handed_up) {
			for (const ThreadLoadTask::ResourceChangedConnection &C : task->changed_connections) {
				task->parent_task->changed_connections.push_back(C);
			}
			for (const Ref<Resource> &R : task->connection_sources) {
				task->parent_task->connection_sources.push_back(R);
			}
			task->connections_handed_up = true;
		}
	}
	return res;
}

void ResourceLoader::_reclaim_orphan_pool_tasks() {
	LocalVector<int64_t> orphans;
	{
		MutexLock guard(load_mutex);
		if (caller_pool_task() != WorkerThreadPool::INVALID_TASK_ID) {
			return; // A pool task may not wait for older pool work.
		}
		orphans = orphan_pool_tasks;
		orphan_pool_tasks.clear();
	}
	if (!pool()) {
		return;
	}
	const int saved_nesting = load_nesting;
	load_nesting = 0;
	for (int64_t id : orphans) {
		pool()->wait_for_task_completion(id);
	}
	load_nesting = saved_nesting;
}

void ResourceLoader::LoadToken::clear() {
	int64_t await_id = WorkerThreadPool::INVALID_TASK_ID;
	{
		MutexLock guard(load_mutex);
		if (!local_path.is_empty()) {
			if (detached_task) {
				if (detached_task->owns_pool_task) {
					await_id = detached_task->pool_task_id;
				}
				_delete_task(detached_task);
				detached_task = nullptr;
			} else {
				ThreadLoadTask **found = thread_load_tasks.getptr(local_path);
				if (found && (*found)->token == this) {
					if ((*found)->owns_pool_task) {
						await_id = (*found)->pool_task_id;
					}
					_delete_task(*found);
					thread_load_tasks.erase(local_path);
				}
			}
			local_path = String();
		}
		if (await_id != WorkerThreadPool::INVALID_TASK_ID && await_id == caller_pool_task()) {
			// Released inside its own pool task: that record is reclaimed by a later clear.
			orphan_pool_tasks.push_back(await_id);
			await_id = WorkerThreadPool::INVALID_TASK_ID;
		}
	}
	if (await_id != WorkerThreadPool::INVALID_TASK_ID && pool()) {
		const int saved_nesting = load_nesting;
		load_nesting = 0;
		pool()->wait_for_task_completion(await_id);
		load_nesting = saved_nesting;
	}
	_reclaim_orphan_pool_tasks();
}

ResourceLoader::LoadToken::~LoadToken() {
	clear();
}

// ---- Threaded requests.

Error ResourceLoader::load_threaded_request(const String &p_path, const String &p_type_hint, bool p_use_sub_threads, CacheMode p_cache_mode) {
	Ref<LoadToken> token = _load_start(p_path, p_type_hint, p_use_sub_threads ? THREAD_MODE_POOL_SUB_TASKS : THREAD_MODE_POOL_TASK, p_cache_mode, true);
	return token.is_valid() ? OK : FAILED;
}

float ResourceLoader::_task_progress(const String &p_local_path) {
	ThreadLoadTask **found = thread_load_tasks.getptr(p_local_path);
	if (!found) {
		return 1.0f;
	}
	ThreadLoadTask &task = **found;
	if (task.progress_visiting) {
		return task.reported_progress;
	}
	task.progress_visiting = true;
	float value;
	const uint32_t n = task.sub_tasks.size();
	if (n == 0) {
		value = task.progress;
	} else {
		float sum = 0.0f;
		for (const String &sub : task.sub_tasks) {
			sum += _task_progress(sub);
		}
		value = float(double(task.progress) * 0.5 + double(sum / float(n)) * 0.5);
	}
	task.progress_visiting = false;
	task.reported_progress = MAX(task.reported_progress, value);
	return task.reported_progress;
}

ResourceLoader::ThreadLoadStatus ResourceLoader::load_threaded_get_status(const String &p_path, float *r_progress) {
	MutexLock guard(load_mutex);
	LoadToken **token = request_tokens.getptr(p_path);
	if (!token) {
		print_verbose("load_threaded_get_status(): No threaded load for resource path '" + p_path + "' has been initiated or its result has already been collected.");
		return THREAD_LOAD_INVALID_RESOURCE;
	}
	ThreadLoadTask *task = (*token)->detached_task;
	if (!task) {
		ThreadLoadTask **found = thread_load_tasks.getptr((*token)->local_path);
		task = found ? *found : nullptr;
	}
	CHECK_FAIL_V_MSG(!task, THREAD_LOAD_INVALID_RESOURCE, "Bug in ResourceLoader logic, please report.");
	if (r_progress) {
		*r_progress = task->token->detached_task ? task->progress.load() : _task_progress(task->local_path);
	}
	// No rendering server runs in this core yet, so a poll has nothing to synchronise.
	return task->status;
}

Ref<Resource> ResourceLoader::load_threaded_get(const String &p_path, Error *r_error) {
	if (r_error) {
		*r_error = OK;
	}
	LoadToken *to_release = nullptr;
	Ref<Resource> res;
	{
		MutexLock guard(load_mutex);
		LoadToken **found = request_tokens.getptr(p_path);
		if (!found) {
			print_verbose("load_threaded_get(): No threaded load for resource path '" + p_path + "' has been initiated or its result has already been collected.");
			if (r_error) {
				*r_error = ERR_INVALID_PARAMETER;
			}
			return Ref<Resource>();
		}
		LoadToken *token = *found;
		if (Thread::is_main_thread() && !token->local_path.is_empty()) {
			// The main thread keeps its own queue moving while the load may need it.
			while (true) {
				ThreadLoadTask *task = token->detached_task;
				if (!task) {
					ThreadLoadTask **t = thread_load_tasks.getptr(token->local_path);
					task = t ? *t : nullptr;
				}
				if (!task) {
					ERROR_MSG("Bug in ResourceLoader logic, please report.");
					if (r_error) {
						*r_error = ERR_BUG;
					}
					return Ref<Resource>();
				}
				if (task->status != THREAD_LOAD_IN_PROGRESS) {
					break;
				}
				load_mutex.unlock();
				sleep_usec(1000);
				if (MessageQueue::get_singleton()) {
					MessageQueue::get_singleton()->flush();
				}
				load_mutex.lock();
			}
		}
		res = _load_complete_inner(*token, r_error);
		token->request_count--;
		if (token->request_count == 0) {
			token->request_path = String();
			request_tokens.erase(p_path);
			to_release = token;
		}
	}
	if (to_release) {
		release_token(to_release);
	}
	return res;
}

bool ResourceLoader::is_clearing_tasks() {
	MutexLock guard(load_mutex);
	return clearing_tasks;
}

void ResourceLoader::clear_load_tasks() {
	LocalVector<LoadToken *> tokens;
	load_mutex.lock();
	clearing_tasks = true;
	while (true) {
		bool any_running = false;
		for (KeyValue<String, ThreadLoadTask *> &E : thread_load_tasks) {
			ThreadLoadTask *task = E.value;
			// A queued pool task holds a token reference until it has run, even when another
			// thread finished its load: a pool torn down before it runs would drop it, and with
			// it the token and the resource. Wait until it has begun.
			if (task->owns_pool_task && !task->pool_task_entered && pool()) {
				any_running = true;
			}
			if (task->status == THREAD_LOAD_IN_PROGRESS) {
				any_running = any_running || task->started || task->owns_pool_task;
				if (task->done_condition && task->needs_wake) {
					task->done_condition->notify_all();
				}
				task->needs_wake = false;
			}
		}
		if (!any_running) {
			break;
		}
		load_mutex.unlock();
		if (MessageQueue::get_singleton()) {
			MessageQueue::get_singleton()->flush();
		}
		sleep_usec(1000);
		load_mutex.lock();
	}
	for (KeyValue<String, LoadToken *> &E : request_tokens) {
		E.value->request_path = String();
		E.value->request_count = 0;
		tokens.push_back(E.value);
	}
	request_tokens.clear();
	runner_paths.clear();
	clearing_tasks = false;
	load_mutex.unlock();
	// Released without the lock held: each token's own clean-up unregisters its task.
	for (LoadToken *token : tokens) {
		release_token(token);
	}
	_reclaim_orphan_pool_tasks();
}

// ---- Queries.

bool ResourceLoader::exists(const String &p_path, const String &p_type_hint) {
	const String local_path = _to_local_path(p_path);
	if (ResourceCache::contains(local_path)) {
		return true;
	}
	const String remapped = path_remap(local_path);
	for (const Ref<ResourceFormatLoader> &loader : _get_loaders()) {
		if (loader->recognize_path(remapped, p_type_hint) && loader->exists(remapped)) {
			return true;
		}
	}
	return false;
}

void ResourceLoader::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) {
	for (const Ref<ResourceFormatLoader> &loader : _get_loaders()) {
		loader->get_recognized_extensions_for_type(p_type, p_extensions);
	}
}

String ResourceLoader::get_resource_type(const String &p_path) {
	const String local_path = _to_local_path(p_path);
	for (const Ref<ResourceFormatLoader> &loader : _get_loaders()) {
		const String type = loader->get_resource_type(local_path);
		if (!type.is_empty()) {
			return type;
		}
	}
	return String();
}

String ResourceLoader::get_resource_script_class(const String &p_path) {
	const String local_path = _to_local_path(p_path);
	for (const Ref<ResourceFormatLoader> &loader : _get_loaders()) {
		const String cls = loader->get_resource_script_class(local_path);
		if (!cls.is_empty()) {
			return cls;
		}
	}
	return String();
}

ResourceUID::ID ResourceLoader::get_resource_uid(const String &p_path) {
	if (!ResourceUID::get_singleton()) {
		return ResourceUID::INVALID_ID;
	}
	return ResourceUID::get_singleton()->get_path_id(_to_local_path(p_path));
}

void ResourceLoader::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	const String remapped = path_remap(_to_local_path(p_path));
	for (const Ref<ResourceFormatLoader> &loader : _get_loaders()) {
		if (loader->recognize_path(remapped)) {
			loader->get_dependencies(remapped, p_dependencies, p_add_types);
		}
	}
}

void ResourceLoader::get_classes_used(const String &p_path, HashSet<StringName> *r_classes) {
	const String local_path = _to_local_path(p_path);
	for (const Ref<ResourceFormatLoader> &loader : _get_loaders()) {
		if (loader->recognize_path(local_path)) {
			loader->get_classes_used(p_path, r_classes);
			return;
		}
	}
}

PackedStringArray ResourceLoader::list_directory(const String &p_directory) {
	PackedStringArray result;
	Ref<DirAccess> dir = DirAccess::open(p_directory);
	if (dir.is_null() || dir->list_dir_begin() != OK) {
		return result;
	}
	HashSet<String> kept;
	const Vector<Ref<ResourceFormatLoader>> snapshot = _get_loaders();
	for (String name = dir->get_next(); !name.is_empty(); name = dir->get_next()) {
		if (dir->current_is_dir()) {
			if (name != "." && name != "..") {
				kept.insert(name + "/");
			}
			continue;
		}
		if (name.ends_with(".import") || name.ends_with(".remap") || name.ends_with(".uid")) {
			name = name.get_basename();
		}
		if (name.ends_with(".qzc")) {
			name = name.get_basename() + ".qz";
		}
		for (const Ref<ResourceFormatLoader> &loader : snapshot) {
			if (loader->recognize_path(p_directory.path_join(name))) {
				kept.insert(name);
				break;
			}
		}
	}
	dir->list_dir_end();
	for (const String &E : kept) {
		result.push_back(E);
	}
	result.sort();
	return result;
}

// ---- Nested loads.

bool ResourceLoader::is_within_load() {
	return load_nesting > 0;
}

Ref<Resource> ResourceLoader::ensure_resource_ref_override_for_outer_load(const String &p_path, const String &p_res_type) {
	CHECK_FAIL_V(load_nesting == 0, Ref<Resource>());
	const String local_path = _to_local_path(p_path);
	if (!resource_overrides) {
		resource_overrides = memnew((HashMap<int, HashMap<String, Ref<Resource>>>));
	}
	HashMap<String, Ref<Resource>> &level = (*resource_overrides)[load_nesting - 1];
	if (Ref<Resource> *existing = level.getptr(local_path)) {
		return *existing;
	}
	Object *obj = ClassDB::instantiate(StringName(p_res_type));
	CHECK_NULL_V(obj, Ref<Resource>());
	Resource *res = Object::down_cast<Resource>(obj);
	if (!res) {
		memdelete(obj);
		FAIL_V(Ref<Resource>());
	}
	Ref<Resource> ref(res);
	level[local_path] = ref;
	return ref;
}

Ref<Resource> ResourceLoader::get_resource_ref_override(const String &p_path) {
	if (!resource_overrides) {
		return Ref<Resource>();
	}
	HashMap<String, Ref<Resource>> *level = resource_overrides->getptr(load_nesting);
	if (!level) {
		return Ref<Resource>();
	}
	Ref<Resource> *found = level->getptr(p_path);
	return found ? *found : Ref<Resource>();
}

void ResourceLoader::notify_dependency_error(const String &p_path, const String &p_dependency, const String &p_type) {
	if (!dependency_error_handler) {
		return;
	}
	if (Thread::is_main_thread() || !MessageQueue::get_main_singleton()) {
		dependency_error_handler(p_path, p_dependency, p_type);
		return;
	}
	MessageQueue::get_main_singleton()->push_callable(static_function_callable(dependency_error_handler), p_path, p_dependency, p_type);
}

// ---- Changed-signal connections recorded by loads off the main thread.

void ResourceLoader::record_changed_connection(Resource *p_source, const Callable &p_callable, uint32_t p_flags) {
	MutexLock guard(load_mutex);
	if (!current_task) {
		return;
	}
	for (const ThreadLoadTask::ResourceChangedConnection &C : current_task->changed_connections) {
		if (C.source == p_source && C.callable == p_callable) {
			return;
		}
	}
	current_task->changed_connections.push_back({ p_source, p_callable, p_flags });
	current_task->connection_sources.push_back(strong_ref(p_source));
}

void ResourceLoader::drop_changed_connection(Resource *p_source, const Callable &p_callable) {
	Ref<Resource> dropped; // Released after the lock.
	MutexLock guard(load_mutex);
	if (!current_task) {
		return;
	}
	LocalVector<ThreadLoadTask::ResourceChangedConnection> &conns = current_task->changed_connections;
	for (uint32_t i = 0; i < conns.size(); i++) {
		if (conns[i].source == p_source && conns[i].callable == p_callable) {
			for (int j = 0; j < current_task->connection_sources.size(); j++) {
				if (current_task->connection_sources[j].ptr() == p_source) {
					dropped = current_task->connection_sources[j];
					current_task->connection_sources.remove_at(j);
					break;
				}
			}
			conns[i] = conns[conns.size() - 1];
			conns.resize(conns.size() - 1);
			return;
		}
	}
}

void ResourceLoader::emit_recorded_changed(Resource *p_source) {
	LocalVector<Callable> to_call;
	{
		MutexLock guard(load_mutex);
		if (!current_task) {
			return;
		}
		for (const ThreadLoadTask::ResourceChangedConnection &C : current_task->changed_connections) {
			if (C.source == p_source) {
				to_call.push_back(C.callable);
			}
		}
	}
	for (const Callable &C : to_call) {
		C.call();
	}
}
