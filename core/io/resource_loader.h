// ResourceFormatLoader, the reader of one family of resource files (overridable by scripts), and
// ResourceLoader, the process-wide service that turns a path into a loaded Resource: the ordered
// registry of format loaders, cache modes, load tasks keyed by local path (run on the calling
// thread or the worker pool), threaded requests with progress, and the shutdown of load tasks.
#pragma once

#include "core/io/resource.h"
#include "core/io/resource_uid.h"
#include "core/os/condition_variable.h"
#include "core/os/mutex.h"
#include "core/templates/hash_set.h"
#include "core/templates/local_vector.h"

#include <atomic>

class ResourceFormatLoader : public RefCounted {
	ZCLASS(ResourceFormatLoader, RefCounted);

public:
	enum CacheMode {
		CACHE_MODE_IGNORE,
		CACHE_MODE_REUSE,
		CACHE_MODE_REPLACE,
		CACHE_MODE_IGNORE_DEEP,
		CACHE_MODE_REPLACE_DEEP,
	};

protected:
	static void _bind_methods();
	// Operations a script or a native extension may override; each falls back to the default below.
	ZN_OVERRIDABLE(load)
	ZN_OVERRIDABLE(exists)
	ZN_OVERRIDABLE(get_recognized_extensions)
	ZN_OVERRIDABLE(recognize_path)
	ZN_OVERRIDABLE(handles_type)
	ZN_OVERRIDABLE(get_classes_used)
	ZN_OVERRIDABLE(get_resource_type)
	ZN_OVERRIDABLE(get_resource_script_class)
	ZN_OVERRIDABLE(get_resource_uid)
	ZN_OVERRIDABLE(get_dependencies)
	ZN_OVERRIDABLE(rename_dependencies)

public:
	virtual Ref<Resource> load(const String &p_path, const String &p_original_path = String(), Error *r_error = nullptr, bool p_use_sub_threads = false, std::atomic<float> *r_progress = nullptr, CacheMode p_cache_mode = CACHE_MODE_REUSE);
	virtual bool exists(const String &p_path) const;
	virtual void get_recognized_extensions(List<String> *p_extensions) const;
	virtual void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const;
	virtual bool recognize_path(const String &p_path, const String &p_for_type = String()) const;
	virtual bool handles_type(const String &p_type) const;
	virtual void get_classes_used(const String &p_path, HashSet<StringName> *r_classes);
	virtual String get_resource_type(const String &p_path) const;
	virtual String get_resource_script_class(const String &p_path) const;
	virtual ResourceUID::ID get_resource_uid(const String &p_path) const;
	virtual bool has_custom_uid_support() const;
	virtual void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false);
	virtual Error rename_dependencies(const String &p_path, const HashMap<String, String> &p_map);
	virtual bool is_import_valid(const String &) const { return true; }
	virtual bool is_imported(const String &) const { return false; }
	virtual int get_import_order(const String &) const { return 0; }
	virtual String get_import_group_file(const String &) const { return String(); }

	ResourceFormatLoader() = default;
};

class ResourceLoader {
public:
	typedef ResourceFormatLoader::CacheMode CacheMode;
	static constexpr CacheMode CACHE_MODE_IGNORE = ResourceFormatLoader::CACHE_MODE_IGNORE;
	static constexpr CacheMode CACHE_MODE_REUSE = ResourceFormatLoader::CACHE_MODE_REUSE;
	static constexpr CacheMode CACHE_MODE_REPLACE = ResourceFormatLoader::CACHE_MODE_REPLACE;
	static constexpr CacheMode CACHE_MODE_IGNORE_DEEP = ResourceFormatLoader::CACHE_MODE_IGNORE_DEEP;
	static constexpr CacheMode CACHE_MODE_REPLACE_DEEP = ResourceFormatLoader::CACHE_MODE_REPLACE_DEEP;

	enum ThreadLoadStatus {
		THREAD_LOAD_INVALID_RESOURCE,
		THREAD_LOAD_IN_PROGRESS,
		THREAD_LOAD_FAILED,
		THREAD_LOAD_LOADED,
	};

	enum ThreadMode {
		THREAD_MODE_CALLER,
		THREAD_MODE_POOL_TASK,
		THREAD_MODE_POOL_SUB_TASKS,
	};

	static constexpr int MAX_LOADERS = 64;

	struct ThreadLoadTask;

	// Names one load task; when the last reference goes the task leaves the table.
	class LoadToken : public RefCounted {
		ZCLASS(LoadToken, RefCounted);

	public:
		String local_path;
		String request_path;
		uint32_t request_count = 0;
		ThreadLoadTask *detached_task = nullptr;

		void clear();
		~LoadToken() override;
	};

	struct ThreadLoadTask {
		struct ResourceChangedConnection {
			Resource *source = nullptr;
			Callable callable;
			uint32_t flags = 0;
		};

		int64_t pool_task_id = -1; // -1: not a pool task.
		uint64_t caller_thread_id = 0;
		uint64_t runner_thread_id = 0; // The thread running the load; 0 before a run starts.
		int runner_index = -1;
		ConditionVariable *done_condition = nullptr;
		int waiter_count = 0;
		LoadToken *token = nullptr;
		String local_path;
		String type_hint;
		// Written by the format loader while it runs, read by progress queries on other threads.
		std::atomic<float> progress{ 0.0f };
		float reported_progress = 0.0f;
		uint64_t last_poll_frame = UINT64_MAX;
		ThreadLoadStatus status = THREAD_LOAD_IN_PROGRESS;
		CacheMode cache_mode = CACHE_MODE_REUSE;
		Error error = OK;
		Ref<Resource> resource;
		Vector<Ref<Resource>> connection_sources;
		ThreadLoadTask *parent_task = nullptr;
		// Tasks whose parent_task is this one, so either side can forget the other when it goes.
		LocalVector<ThreadLoadTask *> child_tasks;
		LocalVector<String> sub_tasks;
		bool awaited = false;
		bool needs_wake = true;
		bool progress_visiting = false;
		bool use_sub_tasks = false;
		bool started = false;
		bool owns_pool_task = false; // pool_task_id names a pool task queued for this load.
		bool pool_task_entered = false; // that pool task has begun (it holds a token reference until it ends)
		bool connections_handed_up = false;
		LocalVector<ResourceChangedConnection> changed_connections;
	};

private:
	// ---- Registry: copy-on-write, so loading threads read a stable list while it changes.
	static BinaryMutex registry_lock;
	static Vector<Ref<ResourceFormatLoader>> loaders;
	static Vector<Ref<ResourceFormatLoader>> _get_loaders();

	// ---- Load tasks.
	static BinaryMutex load_mutex;
	static HashMap<String, ThreadLoadTask *> thread_load_tasks;
	static HashMap<String, LoadToken *> request_tokens;
	static HashMap<int, String> runner_paths;
	static bool clearing_tasks;
	// Pool tasks whose records still need reclaiming (their last token reference went inside them).
	static LocalVector<int64_t> orphan_pool_tasks;
	static Ref<Resource> _load_complete_inner(LoadToken &p_token, Error *r_error);
	static void _reclaim_orphan_pool_tasks();

	static void (*dependency_error_handler)(const String &, const String &, const String &);

	static void _run_load_task(void *p_task);
	static float _task_progress(const String &p_local_path);
	static void _delete_task(ThreadLoadTask *p_task);

public:
	static bool abort_on_missing_resources;
	static bool create_missing_resources;

	static Ref<Resource> load(const String &p_path, const String &p_type_hint = String(), CacheMode p_cache_mode = CACHE_MODE_REUSE, Error *r_error = nullptr);
	static Ref<Resource> _load(const String &p_path, const String &p_original_path, const String &p_type_hint, CacheMode p_cache_mode, Error *r_error, bool p_use_sub_threads, std::atomic<float> *r_progress);
	static String _to_local_path(const String &p_path);
	// The file a local path really loads: its translation variant for the current locale, then
	// the path of a "uid://" text, then the target of a ".remap" file beside it.
	static String _path_remap(const String &p_path, bool *r_translation_remapped = nullptr);
	static String path_remap(const String &p_path, bool *r_translation_remapped = nullptr);
	// Source path -> its variants as "path:locale", from the project setting.
	static HashMap<String, Vector<String>> translation_remaps;
	static void load_translation_remaps();
	static void clear_translation_remaps();
	// Loads every translation-remapped resource again for the current locale.
	static void reload_translation_remaps();

	static Ref<LoadToken> _load_start(const String &p_path, const String &p_type_hint, ThreadMode p_thread_mode, CacheMode p_cache_mode, bool p_for_user = false);
	static Ref<Resource> _load_complete(LoadToken &p_token, Error *r_error);

	// ---- Threaded requests.
	static Error load_threaded_request(const String &p_path, const String &p_type_hint = String(), bool p_use_sub_threads = false, CacheMode p_cache_mode = CACHE_MODE_REUSE);
	static ThreadLoadStatus load_threaded_get_status(const String &p_path, float *r_progress = nullptr);
	static Ref<Resource> load_threaded_get(const String &p_path, Error *r_error = nullptr);
	static void clear_load_tasks();
	static bool is_clearing_tasks();

	// ---- Registry.
	static void add_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader, bool p_at_front = false);
	static void remove_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader);
	static int get_loader_count();
	static bool add_custom_resource_format_loader(const String &p_script_path);
	static void add_script_loaders();
	static void remove_script_loaders();

	// ---- Queries over the registry.
	static bool exists(const String &p_path, const String &p_type_hint = String());
	static void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions);
	static String get_resource_type(const String &p_path);
	static String get_resource_script_class(const String &p_path);
	static ResourceUID::ID get_resource_uid(const String &p_path);
	static void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false);
	static void get_classes_used(const String &p_path, HashSet<StringName> *r_classes);
	static PackedStringArray list_directory(const String &p_directory);

	// ---- Nested loads.
	static bool is_within_load();
	static Ref<Resource> ensure_resource_ref_override_for_outer_load(const String &p_path, const String &p_res_type);
	static Ref<Resource> get_resource_ref_override(const String &p_path);

	static void set_abort_on_missing_resources(bool p_abort) { abort_on_missing_resources = p_abort; }
	static bool get_abort_on_missing_resources() { return abort_on_missing_resources; }
	static void set_dependency_error_handler(void (*p_handler)(const String &, const String &, const String &)) { dependency_error_handler = p_handler; }
	static void notify_dependency_error(const String &p_path, const String &p_dependency, const String &p_type);

	// ---- Changed-signal connections made while a load runs off the main thread.
	static void record_changed_connection(Resource *p_source, const Callable &p_callable, uint32_t p_flags);
	static void drop_changed_connection(Resource *p_source, const Callable &p_callable);
	static void emit_recorded_changed(Resource *p_source);
};
