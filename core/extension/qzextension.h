// QZExtension: one loaded native extension library, and the process-wide table of interface functions
// that every library looks its engine services up in by name. The extension owns its loader, the
// record its entry function filled, the level it was raised to, the classes it registered and its
// main-loop callbacks.
#pragma once

#include "core/extension/qzextension_class_interface.h"
#include "core/extension/qzextension_interface.h"
#include "core/extension/qzextension_loader.h"
#include "core/io/resource.h"
#include "core/object/object.h"
#include "core/templates/hash_map.h"

class QZExtension : public Resource {
	ZCLASS(QZExtension, Resource);

public:
	enum InitializationLevel : int {
		INITIALIZATION_LEVEL_CORE = 0,
		INITIALIZATION_LEVEL_SERVERS = 1,
		INITIALIZATION_LEVEL_SCENE = 2,
		INITIALIZATION_LEVEL_EDITOR = 3,
	};

	// One class this extension registered. Map elements are separate allocations, so the record's
	// address stays fixed while the class is registered (the class database and objects keep it).
	struct Extension {
		ObjectQZExtension qzextension;
	};

	// The older callbacks of creation records 1 to 5, which the version-6 layout lacks.
	struct LegacyCallbacks {
		bool legacy_unexposed_class = false;
		QZExtensionClassNotification notification = nullptr;
		QZExtensionClassFreePropertyList free_property_list = nullptr;
		QZExtensionClassCreateInstance create_instance = nullptr;
		QZExtensionClassCreateInstance2 create_instance2 = nullptr;
		QZExtensionClassGetRID get_rid = nullptr;
		QZExtensionClassGetVirtual get_virtual = nullptr;
		QZExtensionClassGetVirtualCallData get_virtual_call_data = nullptr;
	};

private:
	Ref<QZExtensionLoader> loader;
	HashMap<StringName, Extension> extension_classes;
	QZExtensionInitialization initialization = {};
	int32_t level_initialized = -1;

	// The script-facing compatibility bindings of the old library API: they do nothing.
	Error _open_library_bind_compat(const String &p_path, const String &p_entry_symbol);
	void _close_library_bind_compat() {}
	void _initialize_library_bind_compat(InitializationLevel p_level) { (void)p_level; }

	static void _register_extension_class_internal(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo6 *p_info, const LegacyCallbacks *p_legacy);

	// The interface functions of class registration and of the library itself.
	static void _register_extension_class(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo1 *p_info);
	static void _register_extension_class2(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo2 *p_info);
	static void _register_extension_class3(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo3 *p_info);
	static void _register_extension_class4(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo4 *p_info);
	static void _register_extension_class5(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo5 *p_info);
	static void _register_extension_class6(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo6 *p_info);
	static void _register_extension_class_method(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionClassMethodInfo *p_method_info);
	static void _register_extension_class_virtual_method(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionClassVirtualMethodInfo *p_method_info);
	static void _register_extension_class_integer_constant(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_enum_name, QZExtensionConstStringNamePtr p_constant_name, QZExtensionInt p_constant_value, QZExtensionBool p_is_bitfield);
	static void _register_extension_class_property(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionPropertyInfo *p_info, QZExtensionConstStringNamePtr p_setter, QZExtensionConstStringNamePtr p_getter);
	static void _register_extension_class_property_indexed(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionPropertyInfo *p_info, QZExtensionConstStringNamePtr p_setter, QZExtensionConstStringNamePtr p_getter, QZExtensionInt p_index);
	static void _register_extension_class_property_group(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringPtr p_group_name, QZExtensionConstStringPtr p_prefix);
	static void _register_extension_class_property_subgroup(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringPtr p_subgroup_name, QZExtensionConstStringPtr p_prefix);
	static void _register_extension_class_signal(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_signal_name, const QZExtensionPropertyInfo *p_argument_info, QZExtensionInt p_argument_count);
	static void _unregister_extension_class(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name);
	static void _get_library_path(QZExtensionClassLibraryPtr p_library, QZExtensionUninitializedStringPtr r_path);
	static void _register_get_classes_used_callback(QZExtensionClassLibraryPtr p_library, void *p_callback);
	static void _register_main_loop_callbacks(QZExtensionClassLibraryPtr p_library, const QZExtensionMainLoopCallbacks *p_callbacks);

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

public:
	// Set by "register_main_loop_callbacks"; the manager calls and clears them.
	QZExtensionMainLoopCallback startup_callback = nullptr;
	QZExtensionMainLoopCallback shutdown_callback = nullptr;
	QZExtensionMainLoopCallback frame_callback = nullptr;
	// Class name to icon path, copied from the configuration file at initialization.
	HashMap<String, String> class_icon_paths;

	// Opens the library through p_loader and runs its entry function.
	Error open_library(const String &p_path, const Ref<QZExtensionLoader> &p_loader);
	void close_library();
	bool is_library_open() const;
	const Ref<QZExtensionLoader> &get_loader() const { return loader; }

	void initialize_library(InitializationLevel p_level);
	void deinitialize_library(InitializationLevel p_level);
	InitializationLevel get_minimum_library_initialization_level() const;
	int32_t get_level_initialized() const { return level_initialized; }
	const QZExtensionInitialization &get_initialization() const { return initialization; }
	// The record of a class this extension registered, or null.
	const ObjectQZExtension *get_extension_class(const StringName &p_class) const;
	int64_t get_extension_class_count() const { return extension_classes.size(); }

	bool editor_can_reload_from_file() override { return false; }

	// The interface table: filled once at start-up on the main thread, read-only afterwards.
	static void register_interface_function(const StringName &p_function_name, QZExtensionInterfaceFunctionPtr p_function_pointer);
	static QZExtensionInterfaceFunctionPtr get_interface_function(const StringName &p_function_name);
	// Asks without reporting a missing name.
	static bool has_interface_function(const StringName &p_function_name);
	// Empties the table (shutdown).
	static void clear_interface_functions();
	static int64_t get_interface_function_count();
	// The core interface functions, then the eighteen of class registration and the library.
	static void initialize_qzextensions();
	static void finalize_qzextensions();
	// "<project data path>/extension_list.cfg".
	static String get_extension_list_config_file();

	QZExtension() = default;
	~QZExtension() override;
};
