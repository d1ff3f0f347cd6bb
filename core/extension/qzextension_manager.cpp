// The extension manager: load and unload by path, the extension list read at start-up, the level
// steps in load order, the main-loop callbacks and the script-facing API. Loading from an entry
// function is open to native callers only: a script's integer is never called as code.
#include "core/extension/qzextension_manager.h"

#include "core/extension/qzextension_function_loader.h"
#include "core/extension/qzextension_library_loader.h"
#include "core/extension/qzextension_special_compat_hashes.h"
#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/variant/type_info.h"

// Keeps the loaded extensions in a map keyed by path and moves them through the initialization
// levels together with the engine. The current level starts at -1 and changes by one step at a
// time, which lets a late load or an early unload work out which levels it still has to run. Both
// load methods differ only in the loader they hand to load_extension_with_loader, which opens the
// library, catches up on levels and callbacks, and then records the extension. The two free
// functions at the end drive the core level and need the manager object to exist first.
QZExtensionManager *QZExtensionManager::singleton = nullptr;

namespace {

// The bound form of load_extension_from_function. Native extensions reach it by pointer call, with
// the address of a variable holding the entry function; that path loads. A call with Variant
// arguments comes from a script (or another dynamic caller) whose integer could be any address:
// it is refused and answers LOAD_STATUS_FAILED without calling anything.
class LoadFromFunctionMethodBind : public MethodBind {
protected:
	// The address argument and the return value are both integers, so only the path needs a case
	// of its own.
	Variant::Type _compute_argument_type(int32_t p_arg) const override {
		if (p_arg == 0) {
			return Variant::STRING;
		}
		return Variant::INT;
	}
	PropertyInfo _compute_argument_info(int32_t p_arg) const override {
		if (p_arg == 0) {
			return PropertyInfo(Variant::STRING, String());
		}
		if (p_arg == 1) {
			// The hint marks this integer as a pointer to the named type, so it is not described
			// as an ordinary number.
			return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_INT_IS_POINTER, "const QZExtensionInitializationFunction");
		}
		return make_property_info<QZExtensionManager::LoadStatus>();
	}

public:
	Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const override {
		(void)p_object;
		(void)p_args;
		(void)p_arg_count;
		// The call itself counts as valid, so the caller sees no call error; the refusal shows
		// only in the logged message and the returned status.
		r_error.error = Callable::CallError::CALL_OK;
		ERROR_MSG("QZExtensionManager.load_extension_from_function() takes a native function address and cannot be called with script values.");
		return int64_t(QZExtensionManager::LOAD_STATUS_FAILED);
	}
	// Validated calls carry Variants as well, so they share the refusal in call(), which ignores
	// the arguments and the count passed here.
	void validated_call(Object *p_object, const Variant **p_args, Variant *r_ret) const override {
		Callable::CallError error;
		const Variant ret = call(p_object, p_args, 2, error);
		if (r_ret) {
			*r_ret = ret;
		}
	}
	void ptrcall(Object *p_object, const void **p_args, void *r_ret) const override {
		QZExtensionManager *manager = static_cast<QZExtensionManager *>(p_object);
		CHECK_NULL(manager);
		CHECK_NULL(p_args);
		const String *path = static_cast<const String *>(p_args[0]);
		// Two dereferences lie between p_args[1] and the entry function: this one reads the
		// argument's slot, and load_extension_from_function follows the pointer found there. A
		// null slot is passed on as a null pointer.
		const QZExtensionInitializationFunction *function = p_args[1] ? *static_cast<const QZExtensionInitializationFunction *const *>(p_args[1]) : nullptr;
		CHECK_NULL(path);
		const QZExtensionManager::LoadStatus status = manager->load_extension_from_function(*path, function);
		// The return slot of a pointer call holds an enum as a 64-bit integer, so the status is
		// widened before it is stored.
		if (r_ret) {
			*static_cast<int64_t *>(r_ret) = int64_t(status);
		}
	}

	LoadFromFunctionMethodBind() {
		set_name("load_extension_from_function");
		set_instance_class(QZExtensionManager::get_class_static());
		_set_returns(true);
		_generate_argument_types(2);
	}
};

} // namespace

QZExtensionManager::QZExtensionManager() {
	// Only the first manager becomes the singleton; a further one stops here and leaves the
	// pointer and the compatibility table as they are.
	if (singleton != nullptr) {
		CHECK_FAIL(singleton != nullptr);
		return;
	}
	singleton = this;
	QZExtensionSpecialCompatHashes::initialize();
}

QZExtensionManager::~QZExtensionManager() {
	// The test keeps a manager that never became the singleton from clearing the pointer to the
	// one that did.
	if (singleton == this) {
		singleton = nullptr;
	}
	QZExtensionSpecialCompatHashes::finalize();
	extensions.clear();
}

QZExtensionManager::LoadStatus QZExtensionManager::load_extension_with_loader(const String &p_path, const Ref<QZExtensionLoader> &p_loader) {
	// The path string is compared exactly as given, and a repeated one returns before its loader
	// is asked to open anything.
	if (extensions.has(p_path)) {
		return LOAD_STATUS_ALREADY_LOADED;
	}
	Ref<QZExtension> extension;
	extension.instantiate();
	// Nothing has been recorded at this point, so a failed path can be tried again later.
	if (extension->open_library(p_path, p_loader) != OK) {
		return LOAD_STATUS_FAILED;
	}
	// A late load catches up with every level the engine has passed.
	for (int32_t i = 0; i <= level; i++) {
		// With level at 1 this runs levels 0 and 1. With level at -1, as when the extension list
		// is read at start-up, it runs none and initialize_extensions does the work later.
		extension->initialize_library(QZExtension::InitializationLevel(i));
	}
	// startup() reaches only the extensions in the map when it runs, so one that arrives
	// afterwards gets its callback here.
	if (startup_callbacks_called && extension->startup_callback) {
		extension->startup_callback();
	}
	extension->set_path(p_path);
	// The entry is made last, so look-ups by path and frame() do not see the extension while its
	// own initialization and startup callback run.
	extensions.insert(p_path, extension);
	return LOAD_STATUS_OK;
}

QZExtensionManager::LoadStatus QZExtensionManager::load_extension(const String &p_path) {
	Ref<QZExtensionLibraryLoader> loader;
	loader.instantiate();
	return load_extension_with_loader(p_path, loader);
}

// The path is the key here too, so each entry function needs one of its own; a path already in use
// answers LOAD_STATUS_ALREADY_LOADED.
QZExtensionManager::LoadStatus QZExtensionManager::load_extension_from_function(const String &p_path, const QZExtensionInitializationFunction *p_init_func) {
	Ref<QZExtensionFunctionLoader> loader;
	loader.instantiate();
	loader->set_initialization_function(p_init_func ? *p_init_func : nullptr);
	return load_extension_with_loader(p_path, loader);
}

QZExtensionManager::LoadStatus QZExtensionManager::reload_extension(const String &p_path) {
	(void)p_path;
	FAIL_V_MSG(LOAD_STATUS_FAILED, "QZExtensions can only be reloaded in an editor build.");
}

QZExtensionManager::LoadStatus QZExtensionManager::unload_extension(const String &p_path) {
	Ref<QZExtension> *found = extensions.getptr(p_path);
	if (!found) {
		return LOAD_STATUS_NOT_LOADED;
	}
	// This copy holds a reference of its own, so the extension stays alive when the erase below
	// drops the one in the map.
	Ref<QZExtension> extension = *found;
	// shutdown() has already called this for the extensions in the map, so once it has run the
	// callback is not repeated.
	if (!shutdown_callbacks_called && extension->shutdown_callback) {
		extension->shutdown_callback();
	}
	// Levels are left in the reverse of the order they were entered: with level at 2 this runs 2,
	// 1 and 0.
	for (int32_t i = level; i >= 0; i--) {
		extension->deinitialize_library(QZExtension::InitializationLevel(i));
	}
	// References held elsewhere, such as one from get_extension, can keep the object alive after
	// the unload, so it is left with no callbacks into the extension's code.
	extension->startup_callback = nullptr;
	extension->shutdown_callback = nullptr;
	extension->frame_callback = nullptr;
	extensions.erase(p_path);
	return LOAD_STATUS_OK;
}

bool QZExtensionManager::is_extension_loaded(const String &p_path) const {
	return extensions.has(p_path);
}

PackedStringArray QZExtensionManager::get_loaded_extensions() const {
	PackedStringArray paths;
	for (const KeyValue<String, Ref<QZExtension>> &E : extensions) {
		paths.push_back(E.key);
	}
	return paths;
}

Ref<QZExtension> QZExtensionManager::get_extension(const String &p_path) {
	const Ref<QZExtension> *E = extensions.getptr(p_path);
	// An unknown path is reported as an error and answers a null reference; is_extension_loaded
	// asks the same question quietly.
	CHECK_FAIL_V(!E, Ref<QZExtension>());
	return *E;
}

void QZExtensionManager::load_extensions() {
	Ref<FileAccess> f = FileAccess::open(QZExtension::get_extension_list_config_file(), FileAccess::READ);
	// If the list file cannot be opened the reference is invalid, and the loop is skipped without
	// an error.
	while (f.is_valid() && !f->eof_reached()) {
		const String s = f->get_line().strip_edges();
		if (s.is_empty()) {
			continue;
		}
		// A failure is reported and the next line is still tried. A path listed twice answers
		// LOAD_STATUS_ALREADY_LOADED and passes without a message.
		if (load_extension(s) == LOAD_STATUS_FAILED) {
			ERROR_MSG(vformat("Error loading extension: '%s'.", s));
		}
	}
	if (OS::get_singleton()) {
		OS::get_singleton()->load_platform_extensions();
	}
	f.unref();
}

void QZExtensionManager::initialize_extensions(QZExtension::InitializationLevel p_level) {
	// With level at 0 only the step to 1 is accepted; a repeated or skipped level is refused
	// before any extension is touched.
	CHECK_FAIL(int32_t(p_level) - 1 != level);
	for (KeyValue<String, Ref<QZExtension>> &E : extensions) {
		E.value->initialize_library(p_level);
	}
	level = int32_t(p_level);
}

void QZExtensionManager::deinitialize_extensions(QZExtension::InitializationLevel p_level) {
	// Only the current level can be left. Leaving level 0 sets level to -1, where an unload has no
	// levels left to lower.
	CHECK_FAIL(int32_t(p_level) != level);
	for (KeyValue<String, Ref<QZExtension>> &E : extensions) {
		E.value->deinitialize_library(p_level);
	}
	level = int32_t(p_level) - 1;
}

void QZExtensionManager::startup() {
	// From here on load_extension_with_loader calls the startup callback of new extensions itself.
	startup_callbacks_called = true;
	for (KeyValue<String, Ref<QZExtension>> &E : extensions) {
		if (E.value->startup_callback) {
			E.value->startup_callback();
		}
	}
}

void QZExtensionManager::frame() {
	for (KeyValue<String, Ref<QZExtension>> &E : extensions) {
		if (E.value->frame_callback) {
			E.value->frame_callback();
		}
	}
}

void QZExtensionManager::shutdown() {
	shutdown_callbacks_called = true;
	for (KeyValue<String, Ref<QZExtension>> &E : extensions) {
		if (E.value->shutdown_callback) {
			E.value->shutdown_callback();
		}
	}
}

void QZExtensionManager::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("load_extension", &QZExtensionManager::load_extension);
	ClassDB::bind_method_custom(cls, memnew(LoadFromFunctionMethodBind));
	ClassDB::bind_method("reload_extension", &QZExtensionManager::reload_extension);
	ClassDB::bind_method("unload_extension", &QZExtensionManager::unload_extension);
	ClassDB::bind_method("is_extension_loaded", &QZExtensionManager::is_extension_loaded);
	ClassDB::bind_method("get_loaded_extensions", &QZExtensionManager::get_loaded_extensions);
	ClassDB::bind_method("get_extension", &QZExtensionManager::get_extension);

	ClassDB::bind_integer_constant(cls, "LoadStatus", "LOAD_STATUS_OK", LOAD_STATUS_OK);
	ClassDB::bind_integer_constant(cls, "LoadStatus", "LOAD_STATUS_FAILED", LOAD_STATUS_FAILED);
	ClassDB::bind_integer_constant(cls, "LoadStatus", "LOAD_STATUS_ALREADY_LOADED", LOAD_STATUS_ALREADY_LOADED);
	ClassDB::bind_integer_constant(cls, "LoadStatus", "LOAD_STATUS_NOT_LOADED", LOAD_STATUS_NOT_LOADED);
	ClassDB::bind_integer_constant(cls, "LoadStatus", "LOAD_STATUS_NEEDS_RESTART", LOAD_STATUS_NEEDS_RESTART);

	ClassDB::add_signal(cls, MethodInfo("extensions_reloaded"));
	MethodInfo loaded("extension_loaded");
	loaded.arguments.push_back(PropertyInfo(Variant::OBJECT, "extension", PROPERTY_HINT_RESOURCE_TYPE, "QZExtension"));
	ClassDB::add_signal(cls, loaded);
	MethodInfo unloading("extension_unloading");
	unloading.arguments.push_back(PropertyInfo(Variant::OBJECT, "extension", PROPERTY_HINT_RESOURCE_TYPE, "QZExtension"));
	ClassDB::add_signal(cls, unloading);
}

// ---- The core-level steps of start-up and shutdown.

namespace {
// True while the core level is raised, so that shutdown lowers it only if start-up got that far,
// and only once.
bool core_extensions_registered = false;
}

void initialize_core_extensions() {
	// The interface table has to be filled before any extension is loaded, because entry functions
	// look up engine functions through it.
	QZExtension::initialize_qzextensions();
	QZExtensionManager *manager = QZExtensionManager::get_singleton();
	CHECK_NULL(manager);
	manager->load_extensions();
	manager->initialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
	core_extensions_registered = true;
}

void deinitialize_core_extensions() {
	QZExtensionManager *manager = QZExtensionManager::get_singleton();
	if (core_extensions_registered && manager) {
		manager->deinitialize_extensions(QZExtension::INITIALIZATION_LEVEL_CORE);
		core_extensions_registered = false;
	}
	QZExtension::finalize_qzextensions();
}
