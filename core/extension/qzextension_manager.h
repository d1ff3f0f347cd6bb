// QZExtensionManager: the one owner of the native extensions of a running game. It loads the
// extensions the project's extension list names, keeps them in load order keyed by path, raises and
// lowers them through the initialization levels with the engine, runs their main-loop callbacks and
// offers scripts a small API to load, unload and query extensions.
#pragma once

#include "core/extension/qzextension.h"
#include "core/object/object.h"
#include "core/templates/hash_map.h"

class QZExtensionLoader;

class QZExtensionManager : public Object {
	ZCLASS(QZExtensionManager, Object);

	int32_t level = -1;
	HashMap<String, Ref<QZExtension>> extensions;
	bool startup_callbacks_called = false;
	bool shutdown_callbacks_called = false;

	static QZExtensionManager *singleton;

protected:
	static void _bind_methods();

public:
	enum LoadStatus {
		LOAD_STATUS_OK,
		LOAD_STATUS_FAILED,
		LOAD_STATUS_ALREADY_LOADED,
		LOAD_STATUS_NOT_LOADED,
		LOAD_STATUS_NEEDS_RESTART,
	};

	static QZExtensionManager *get_singleton() { return singleton; }

	// The common load step behind both load methods.
	LoadStatus load_extension_with_loader(const String &p_path, const Ref<QZExtensionLoader> &p_loader);
	LoadStatus load_extension(const String &p_path);
	// Native callers only: the entry function behind p_init_func is called. Scripts cannot reach
	// this (their integer would be called as code); see the bound method.
	LoadStatus load_extension_from_function(const String &p_path, const QZExtensionInitializationFunction *p_init_func);
	LoadStatus reload_extension(const String &p_path);
	LoadStatus unload_extension(const String &p_path);
	bool is_extension_loaded(const String &p_path) const;
	PackedStringArray get_loaded_extensions() const;
	Ref<QZExtension> get_extension(const String &p_path);
	int32_t get_level() const { return level; }

	// Start-up: everything the extension list names, then the platform's own extensions.
	void load_extensions();
	void initialize_extensions(QZExtension::InitializationLevel p_level);
	void deinitialize_extensions(QZExtension::InitializationLevel p_level);

	void startup();
	void frame();
	void shutdown();

	QZExtensionManager();
	~QZExtensionManager() override;
};

// The core-level steps of start-up and shutdown: the interface table filled, the extension list
// loaded and raised to the core level; lowered again and the table emptied.
void initialize_core_extensions();
void deinitialize_core_extensions();
