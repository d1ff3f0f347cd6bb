// QZExtension: the interface-function table (one map from interned name to address), the per-library
// object with its open/initialize/deinitialize steps, and the interface functions through which a
// library registers its classes, methods, properties, signals and main-loop callbacks.
#include "core/extension/qzextension.h"

#include "core/config/project_settings.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/extension/qzextension_library_loader.h"
#include "core/extension/qzextension_loader.h"
#include "core/extension/qzextension_method_bind.h"
#include "core/object/class_db.h"
#include "core/templates/hash_map.h"

// Libraries are compiled separately and exchange these records as raw memory, so sizes and offsets
// are part of the binary contract. Here three 8-byte pointers sit at 8, 16 and 24 and end at 32,
// with the level in the bytes before them. A target with 4-byte pointers fails to compile instead
// of misreading records.
static_assert(sizeof(QZExtensionInitialization) == 32 && offsetof(QZExtensionInitialization, userdata) == 8 && offsetof(QZExtensionInitialization, initialize) == 16 && offsetof(QZExtensionInitialization, deinitialize) == 24, "Initialization record layout.");
// Three callback pointers of 8 bytes each give 24.
static_assert(sizeof(QZExtensionMainLoopCallbacks) == 24, "Main-loop callbacks record layout.");
// Six property callbacks fill bytes 8 to 55, which puts notification_func at 56; class_userdata is
// the last pointer, 120 + 8 = 128.
static_assert(sizeof(QZExtensionClassCreationInfo1) == 128 && offsetof(QZExtensionClassCreationInfo1, set_func) == 8 && offsetof(QZExtensionClassCreationInfo1, notification_func) == 56 && offsetof(QZExtensionClassCreationInfo1, create_instance_func) == 88 && offsetof(QZExtensionClassCreationInfo1, get_rid_func) == 112 && offsetof(QZExtensionClassCreationInfo1, class_userdata) == 120, "Creation record 1 layout.");
// Four pointers more than record 1 (validate, recreate, virtual call data, call virtual with data)
// give 128 + 32 = 160. validate_property_func takes offset 56, so what follows moves up by 8 and
// create_instance_func goes from 88 to 96.
static_assert(sizeof(QZExtensionClassCreationInfo2) == 160 && offsetof(QZExtensionClassCreationInfo2, validate_property_func) == 56 && offsetof(QZExtensionClassCreationInfo2, create_instance_func) == 96 && offsetof(QZExtensionClassCreationInfo2, get_virtual_call_data_func) == 128 && offsetof(QZExtensionClassCreationInfo2, get_rid_func) == 144 && offsetof(QZExtensionClassCreationInfo2, class_userdata) == 152, "Creation record 2 layout.");
// The runtime flag occupies byte 3, in front of the first pointer at 8, so the record stays at 160
// bytes and its pointers keep the offsets of record 2.
static_assert(sizeof(QZExtensionClassCreationInfo3) == 160 && offsetof(QZExtensionClassCreationInfo3, is_runtime) == 3 && offsetof(QZExtensionClassCreationInfo3, free_property_list_func) == 32 && offsetof(QZExtensionClassCreationInfo3, class_userdata) == 152, "Creation record 3 layout.");
// icon_path at 8 shifts the callbacks by 8, so create_instance_func moves from 96 to 104. The
// total is still 160 because get_rid_func is gone: call_virtual_with_data_func ends at 152,
// exactly where class_userdata begins.
static_assert(sizeof(QZExtensionClassCreationInfo4) == 160 && offsetof(QZExtensionClassCreationInfo4, icon_path) == 8 && offsetof(QZExtensionClassCreationInfo4, set_func) == 16 && offsetof(QZExtensionClassCreationInfo4, create_instance_func) == 104 && offsetof(QZExtensionClassCreationInfo4, get_virtual_func) == 128 && offsetof(QZExtensionClassCreationInfo4, call_virtual_with_data_func) == 144 && offsetof(QZExtensionClassCreationInfo4, class_userdata) == 152, "Creation record 4 layout.");
// Signal arguments arrive as a plain array of these records, so the size is also the stride: the
// argument at index 2 is read from byte 96.
static_assert(sizeof(QZExtensionPropertyInfo) == 48, "Property record layout.");

namespace {
// The table is a function-local static, built on first use, so it does not depend on the
// initialisation order of globals in other source files.
HashMap<StringName, QZExtensionInterfaceFunctionPtr> &interface_functions() {
	static HashMap<StringName, QZExtensionInterfaceFunctionPtr> table;
	return table;
}

// A null name becomes a shared empty name, so callers need no null check of their own. For a
// non-null pointer the result refers to the library's own StringName; copy it if it must outlast
// the call.
const StringName &as_name(QZExtensionConstStringNamePtr p_name) {
	static const StringName empty;
	return p_name ? *static_cast<const StringName *>(p_name) : empty;
}

// Returns by value, so the result stays valid whatever the library does with its string
// afterwards. Null gives an empty string.
String as_string(QZExtensionConstStringPtr p_string) {
	return p_string ? *static_cast<const String *>(p_string) : String();
}

// Erases the signature so that functions of different types fit in one table. The receiver has to
// cast the address back to the exact type belonging to that name before calling it; nothing in the
// table records the type.
template <typename F>
QZExtensionInterfaceFunctionPtr as_interface_function(F p_function) {
	return reinterpret_cast<QZExtensionInterfaceFunctionPtr>(p_function);
}

// Objects call these through the record's engine-typed fields; the extension's one-byte booleans
// and untyped pointers are the same at the machine level.
template <typename To, typename From>
To cast_callback(From p_function) {
	// Changes the pointer's type and nothing else, so argument order, count and sizes must already
	// agree between From and To. A null callback stays null, which lets an absent function be
	// recognised after the cast.
	return reinterpret_cast<To>(reinterpret_cast<void (*)()>(p_function));
}
} // namespace

// ---- The interface table.

void QZExtension::register_interface_function(const StringName &p_function_name, QZExtensionInterfaceFunctionPtr p_function_pointer) {
	HashMap<StringName, QZExtensionInterfaceFunctionPtr> &qzextension_interface_functions = interface_functions();
	// A name can be registered once. A second attempt is reported and the first address stays in
	// force, so functions cannot be replaced this way.
	CHECK_FAIL_MSG(qzextension_interface_functions.has(p_function_name), vformat("Attempt to register interface function '%s', which appears to be already registered.", p_function_name));
	qzextension_interface_functions.insert(p_function_name, p_function_pointer);
}

QZExtensionInterfaceFunctionPtr QZExtension::get_interface_function(const StringName &p_function_name) {
	// getptr looks the name up without inserting it, so asking for an unknown name leaves the
	// table as it was.
	QZExtensionInterfaceFunctionPtr *function = interface_functions().getptr(p_function_name);
	CHECK_NULL_V_MSG(function, nullptr, vformat("Attempt to get non-existent interface function: '%s'.", String(p_function_name)));
	return *function;
}

// The quiet way to probe for a function: unlike get_interface_function, a missing name is reported
// as false without an error message.
bool QZExtension::has_interface_function(const StringName &p_function_name) {
	return interface_functions().has(p_function_name);
}

void QZExtension::clear_interface_functions() {
	interface_functions().clear();
}

int64_t QZExtension::get_interface_function_count() {
	return interface_functions().size();
}

void QZExtension::initialize_qzextensions() {
	// This has to run before a library asks for one of the names below. Running it again without
	// finalize_qzextensions in between makes the registrations below fail as duplicates, since the
	// table still holds their names.
	qzextension_register_core_interface();
	// The strings are the keys libraries look up, so they are part of the interface and must keep
	// their exact spelling. The targets are static members, hence plain function addresses; they
	// get their QZExtension through the p_library argument instead of `this`. Older versions stay
	// registered beside newer ones because each name promises its own record layout.
	register_interface_function("classdb_register_extension_class", as_interface_function(&QZExtension::_register_extension_class));
	register_interface_function("classdb_register_extension_class2", as_interface_function(&QZExtension::_register_extension_class2));
	register_interface_function("classdb_register_extension_class3", as_interface_function(&QZExtension::_register_extension_class3));
	register_interface_function("classdb_register_extension_class4", as_interface_function(&QZExtension::_register_extension_class4));
	register_interface_function("classdb_register_extension_class5", as_interface_function(&QZExtension::_register_extension_class5));
	register_interface_function("classdb_register_extension_class6", as_interface_function(&QZExtension::_register_extension_class6));
	register_interface_function("classdb_register_extension_class_method", as_interface_function(&QZExtension::_register_extension_class_method));
	register_interface_function("classdb_register_extension_class_virtual_method", as_interface_function(&QZExtension::_register_extension_class_virtual_method));
	register_interface_function("classdb_register_extension_class_integer_constant", as_interface_function(&QZExtension::_register_extension_class_integer_constant));
	register_interface_function("classdb_register_extension_class_property", as_interface_function(&QZExtension::_register_extension_class_property));
	register_interface_function("classdb_register_extension_class_property_indexed", as_interface_function(&QZExtension::_register_extension_class_property_indexed));
	register_interface_function("classdb_register_extension_class_property_group", as_interface_function(&QZExtension::_register_extension_class_property_group));
	register_interface_function("classdb_register_extension_class_property_subgroup", as_interface_function(&QZExtension::_register_extension_class_property_subgroup));
	register_interface_function("classdb_register_extension_class_signal", as_interface_function(&QZExtension::_register_extension_class_signal));
	register_interface_function("classdb_unregister_extension_class", as_interface_function(&QZExtension::_unregister_extension_class));
	register_interface_function("get_library_path", as_interface_function(&QZExtension::_get_library_path));
	register_interface_function("editor_register_get_classes_used_callback", as_interface_function(&QZExtension::_register_get_classes_used_callback));
	register_interface_function("register_main_loop_callbacks", as_interface_function(&QZExtension::_register_main_loop_callbacks));
}

void QZExtension::finalize_qzextensions() {
	// Empties the table, after which initialize_qzextensions can fill it again without duplicate
	// errors.
	clear_interface_functions();
}

String QZExtension::get_extension_list_config_file() {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	const String data_path = settings ? settings->get_project_data_dir_path() : String("res://.zunar");
	return data_path.path_join("extension_list.cfg");
}

// ---- The library.

QZExtension::~QZExtension() {
	// close_library reports an error when nothing is open, so an object that never opened a
	// library, or has already closed it, must skip the call.
	if (is_library_open()) {
		close_library();
	}
	extension_classes.clear();
	loader.unref();
}

Error QZExtension::open_library(const String &p_path, const Ref<QZExtensionLoader> &p_loader) {
	// Checked before the member is assigned, so a null argument leaves an earlier loader in place.
	CHECK_FAIL_V_MSG(p_loader.is_null(), FAILED, "Can't open QZExtension without a loader.");
	loader = p_loader;
	// Opening has two stages: the loader first opens the file, then initialize passes it the
	// lookup function and this object and has it fill the `initialization` record, on which the
	// level methods depend.
	Error err = loader->open_library(p_path);
	// A missing file gets its own message, which separates a wrong path from a library that exists
	// but could not be opened. Both cases return the loader's error code unchanged.
	if (err == ERR_FILE_NOT_FOUND) {
		FAIL_V_MSG(err, vformat("QZExtension dynamic library not found: '%s'.", p_path));
	}
	if (err != OK) {
		FAIL_V_MSG(err, vformat("Can't open QZExtension dynamic library: '%s'.", p_path));
	}
	err = loader->initialize(&qzextension_lookup_interface_function, Ref<QZExtension>(this), &initialization);
	if (err != OK) {
		// The loader has reported why.
		loader->close_library();
		// The library was closed again just above, so a failed start does not leave it open behind
		// an error code.
		return err;
	}
	// Minus one means that no level has run yet. It is below level 0, so initialize_library
	// accepts that level as the first one.
	level_initialized = -1;
	return OK;
}

void QZExtension::close_library() {
	CHECK_FAIL(!is_library_open());
	loader->close_library();
}

bool QZExtension::is_library_open() const {
	// The loader is unset until open_library stores one, so its validity is tested before it is
	// asked.
	return loader.is_valid() && loader->is_library_open();
}

void QZExtension::initialize_library(InitializationLevel p_level) {
	CHECK_FAIL(!is_library_open());
	// Levels must strictly rise, though gaps are allowed. After level 0, a second request for 0 is
	// refused and 2 is accepted; level 1 is then refused, because 1 <= 2.
	CHECK_FAIL_MSG(p_level <= int32_t(level_initialized), vformat("Level '%d' must be higher than the current level '%d'", int32_t(p_level), int32_t(level_initialized)));
	// Recorded before the callback runs, because the library registers classes from inside it and
	// registration reads this value to set editor_class. Updating it afterwards would leave
	// classes registered at the editor level unmarked.
	level_initialized = int32_t(p_level);
	// A record without an initialize function is reported here, but the level set above remains,
	// so a later deinitialize_library for it still passes the level check.
	CHECK_NULL(initialization.initialize);
	initialization.initialize(initialization.userdata, int32_t(p_level));
}

void QZExtension::deinitialize_library(InitializationLevel p_level) {
	CHECK_FAIL(!is_library_open());
	// A level above the current one was not initialised or has already been taken down, so it is
	// refused. From level 2, taking down 2 leaves 1; asking for 2 again then fails, as 2 > 1.
	CHECK_FAIL(p_level > int32_t(level_initialized));
	// Drops to just below the given level, whatever the current one was: taking down level 0 while
	// at 2 gives -1 with a single callback, for level 0. To have the callback run for each level,
	// call this from the highest downwards.
	level_initialized = int32_t(p_level) - 1;
	CHECK_NULL(initialization.deinitialize);
	initialization.deinitialize(initialization.userdata, int32_t(p_level));
}

QZExtension::InitializationLevel QZExtension::get_minimum_library_initialization_level() const {
	// The answer comes from the record the library fills while opening, so it has no meaning
	// before that; a closed library reports an error and yields the core level.
	CHECK_FAIL_V(!is_library_open(), INITIALIZATION_LEVEL_CORE);
	return InitializationLevel(initialization.minimum_initialization_level);
}

// Looks among this library's own classes and returns null for others. The pointer leads into the
// map entry, so it must not be kept beyond the unregistration of the class or the life of this
// object.
const ObjectQZExtension *QZExtension::get_extension_class(const StringName &p_class) const {
	const Extension *ext = extension_classes.getptr(p_class);
	return ext ? &ext->qzextension : nullptr;
}

Error QZExtension::_open_library_bind_compat(const String &p_path, const String &p_entry_symbol) {
	(void)p_path;
	(void)p_entry_symbol;
	// The older two-argument form remains callable but opens nothing: it answers with an error
	// code and leaves the loader and the level untouched.
	return ERR_UNAVAILABLE;
}

void QZExtension::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("is_library_open", &QZExtension::is_library_open);
	ClassDB::bind_method("get_minimum_library_initialization_level", &QZExtension::get_minimum_library_initialization_level);
	// These constants are bound under the enum name, so the number returned by
	// get_minimum_library_initialization_level can be compared with a named level.
	ClassDB::bind_integer_constant(cls, "InitializationLevel", "INITIALIZATION_LEVEL_CORE", INITIALIZATION_LEVEL_CORE);
	ClassDB::bind_integer_constant(cls, "InitializationLevel", "INITIALIZATION_LEVEL_SERVERS", INITIALIZATION_LEVEL_SERVERS);
	ClassDB::bind_integer_constant(cls, "InitializationLevel", "INITIALIZATION_LEVEL_SCENE", INITIALIZATION_LEVEL_SCENE);
	ClassDB::bind_integer_constant(cls, "InitializationLevel", "INITIALIZATION_LEVEL_EDITOR", INITIALIZATION_LEVEL_EDITOR);
}

void QZExtension::_bind_compatibility_methods() {
	// Bound under the old method name but as a compatibility entry, apart from the regular methods
	// in _bind_methods.
	ClassDB::bind_compatibility_method("open_library", &QZExtension::_open_library_bind_compat);
	ClassDB::bind_compatibility_method("close_library", &QZExtension::_close_library_bind_compat);
	ClassDB::bind_compatibility_method("initialize_library", &QZExtension::_initialize_library_bind_compat);
}

// ---- Class registration.

void QZExtension::_register_extension_class(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo1 *p_info) {
	CHECK_NULL(p_info);
	// Zeroed first, so callbacks that record 1 lacks, such as validation, stay null and count as
	// absent after conversion to the newest form.
	QZExtensionClassCreationInfo6 info = {};
	info.is_virtual = p_info->is_virtual;
	info.is_abstract = p_info->is_abstract;
	// Record 1 has no exposed flag, so its classes are registered as exposed.
	info.is_exposed = true;
	info.set_func = p_info->set_func;
	info.get_func = p_info->get_func;
	info.get_property_list_func = p_info->get_property_list_func;
	info.property_can_revert_func = p_info->property_can_revert_func;
	info.property_get_revert_func = p_info->property_get_revert_func;
	info.to_string_func = p_info->to_string_func;
	info.reference_func = p_info->reference_func;
	info.unreference_func = p_info->unreference_func;
	info.free_instance_func = p_info->free_instance_func;
	info.class_userdata = p_info->class_userdata;
	// Callbacks whose signature changed in later versions travel separately. Put into `info`, they
	// would be called with the newer argument list; the notification callback, for instance, later
	// gained a reversed flag.
	LegacyCallbacks legacy;
	legacy.notification = p_info->notification_func;
	legacy.free_property_list = p_info->free_property_list_func;
	legacy.create_instance = p_info->create_instance_func;
	legacy.get_rid = p_info->get_rid_func;
	legacy.get_virtual = p_info->get_virtual_func;
	_register_extension_class_internal(p_library, p_class_name, p_parent_class_name, &info, &legacy);
}

// Versions 2 and 3 differ only in the runtime flag and the form of free_property_list.
template <typename Info>
static void convert_record_2_3(const Info *p_info, QZExtensionClassCreationInfo6 &r_info, QZExtension::LegacyCallbacks &r_legacy) {
	r_info.is_virtual = p_info->is_virtual;
	r_info.is_abstract = p_info->is_abstract;
	r_info.is_exposed = p_info->is_exposed;
	r_info.set_func = p_info->set_func;
	r_info.get_func = p_info->get_func;
	r_info.get_property_list_func = p_info->get_property_list_func;
	r_info.property_can_revert_func = p_info->property_can_revert_func;
	r_info.property_get_revert_func = p_info->property_get_revert_func;
	r_info.validate_property_func = p_info->validate_property_func;
	r_info.notification_func = p_info->notification_func;
	r_info.to_string_func = p_info->to_string_func;
	r_info.reference_func = p_info->reference_func;
	r_info.unreference_func = p_info->unreference_func;
	r_info.free_instance_func = p_info->free_instance_func;
	r_info.recreate_instance_func = p_info->recreate_instance_func;
	r_info.call_virtual_with_data_func = p_info->call_virtual_with_data_func;
	r_info.class_userdata = p_info->class_userdata;
	// In these versions an unexposed class carries the legacy mark as well: is_exposed 0 sets it,
	// 1 leaves it clear.
	r_legacy.legacy_unexposed_class = !p_info->is_exposed;
	r_legacy.create_instance = p_info->create_instance_func;
	r_legacy.get_rid = p_info->get_rid_func;
	// The two virtual lookups here take a name alone, while the newer ones also take a hash. The
	// matching fields of r_info therefore stay null, as the caller zeroed them.
	r_legacy.get_virtual = p_info->get_virtual_func;
	r_legacy.get_virtual_call_data = p_info->get_virtual_call_data_func;
}

void QZExtension::_register_extension_class2(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo2 *p_info) {
	CHECK_NULL(p_info);
	QZExtensionClassCreationInfo6 info = {};
	LegacyCallbacks legacy;
	convert_record_2_3(p_info, info, legacy);
	// Version 2 releases a property list without being told its length, so the callback goes to
	// the legacy set. Version 3 receives the count and can use the current field.
	legacy.free_property_list = p_info->free_property_list_func;
	_register_extension_class_internal(p_library, p_class_name, p_parent_class_name, &info, &legacy);
}

void QZExtension::_register_extension_class3(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo3 *p_info) {
	CHECK_NULL(p_info);
	QZExtensionClassCreationInfo6 info = {};
	LegacyCallbacks legacy;
	convert_record_2_3(p_info, info, legacy);
	info.is_runtime = p_info->is_runtime;
	// This form also takes the number of properties, which matches the newest record, so it needs
	// no legacy slot.
	info.free_property_list_func = p_info->free_property_list_func;
	_register_extension_class_internal(p_library, p_class_name, p_parent_class_name, &info, &legacy);
}

// Versions 4 and 5 share a record; offset 104 holds the older creation callback, and only version
// 4 derives legacy_unexposed_class from the exposed flag.
static void register_record_4_5(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo4 *p_info, bool p_version_4, void (*p_register)(QZExtensionClassLibraryPtr, QZExtensionConstStringNamePtr, QZExtensionConstStringNamePtr, const QZExtensionClassCreationInfo6 *, const QZExtension::LegacyCallbacks *)) {
	CHECK_NULL(p_info);
	// Works on a copy, because the next line clears a field and the library's record is const.
	QZExtensionClassCreationInfo6 info = *p_info;
	// The pointer goes into legacy.create_instance2 instead; cleared here, it cannot be mistaken
	// for the newest creation callback.
	info.create_instance_func = nullptr;
	QZExtension::LegacyCallbacks legacy;
	// For a class with is_exposed 0, version 4 gives true and version 5 gives false; an exposed
	// class gives false in both.
	legacy.legacy_unexposed_class = p_version_4 && !p_info->is_exposed;
	legacy.create_instance2 = p_info->create_instance_func;
	p_register(p_library, p_class_name, p_parent_class_name, &info, &legacy);
}

void QZExtension::_register_extension_class4(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo4 *p_info) {
	register_record_4_5(p_library, p_class_name, p_parent_class_name, p_info, true, &QZExtension::_register_extension_class_internal);
}

void QZExtension::_register_extension_class5(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo5 *p_info) {
	register_record_4_5(p_library, p_class_name, p_parent_class_name, p_info, false, &QZExtension::_register_extension_class_internal);
}

void QZExtension::_register_extension_class6(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo6 *p_info) {
	CHECK_NULL(p_info);
	// This is already the newest layout, so nothing is converted. The null legacy argument is what
	// tells the shared routine to take create_instance_func from the record itself.
	_register_extension_class_internal(p_library, p_class_name, p_parent_class_name, p_info, nullptr);
}

void QZExtension::_register_extension_class_internal(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_parent_class_name, const QZExtensionClassCreationInfo6 *p_info, const LegacyCallbacks *p_legacy) {
	// The opaque library handle is the QZExtension object itself; the other registration functions
	// that use it cast it in the same way.
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	const StringName class_name = as_name(p_class_name);
	const StringName parent_class_name = as_name(p_parent_class_name);
	CHECK_FAIL_MSG(!String(class_name).is_valid_unicode_identifier(), vformat("Attempt to register extension class '%s', which is not a valid class identifier.", class_name));
	// Asks the whole class database, not just this library's map, so a name used by the engine or
	// by another extension is refused too.
	CHECK_FAIL_MSG(ClassDB::class_exists(class_name), vformat("Attempt to register extension class '%s', which appears to be already registered.", class_name));

	Extension *parent_extension = nullptr;
	// A parent from this same library is looked up first, as it is the case that yields a record
	// to link to. With an engine class as parent, parent_extension stays null and the new record
	// gets no parent link.
	if (self->extension_classes.has(parent_class_name)) {
		parent_extension = self->extension_classes.getptr(parent_class_name);
	} else if (ClassDB::class_exists(parent_class_name)) {
		const ClassDB::APIType api = ClassDB::get_api_type(parent_class_name);
		if (api == ClassDB::API_EXTENSION || api == ClassDB::API_EDITOR_EXTENSION) {
			// A parent from another extension: registered without a link between the two records.
			ERROR_MSG("Unimplemented yet");
		}
	} else {
		// Parents must therefore be registered before the classes derived from them. The map has
		// not been touched yet, so a refusal leaves no half-made entry.
		FAIL_MSG(vformat("Attempt to register an extension class '%s' using non-existing parent class '%s'.", class_name, parent_class_name));
	}

	// The entry is inserted empty and then filled in place, because its address is stored in the
	// parent's child list and handed to ClassDB. parent_extension was fetched before this
	// insertion and is used after it, so the code relies on map entries keeping their address as
	// the map grows.
	self->extension_classes.insert(class_name, Extension());
	Extension *extension = self->extension_classes.getptr(class_name);
	ObjectQZExtension &record = extension->qzextension;
	if (parent_extension) {
		// The link is made in both directions: children blocks the unregistration of a class that
		// still has heirs, and parent lets a departing class remove itself from that list.
		record.parent = &parent_extension->qzextension;
		parent_extension->qzextension.children.push_back(&record);
	}

	record.library = self;
	record.parent_class_name = parent_class_name;
	record.class_name = class_name;
	// True when the class is registered from within the editor-level initialisation callback,
	// since initialize_library sets the level before calling it.
	record.editor_class = self->level_initialized == INITIALIZATION_LEVEL_EDITOR;
	record.reloadable = false;
	record.is_virtual = p_info->is_virtual;
	record.is_abstract = p_info->is_abstract;
	record.is_exposed = p_info->is_exposed;
	// Older signatures get slots of their own in the record, so the engine can tell from which
	// slot is set how a callback must be called.
	if (p_legacy) {
		record.legacy_unexposed_creatable = p_legacy->legacy_unexposed_class;
		record.notification_callback = p_legacy->notification;
		record.create_instance = cast_callback<Object *(*)(void *)>(p_legacy->create_instance);
		record.create_instance2 = cast_callback<Object *(*)(void *, bool)>(p_legacy->create_instance2);
		record.virtual_by_name = cast_callback<void *(*)(void *, const StringName *)>(p_legacy->get_virtual);
		record.virtual_data_by_name = cast_callback<void *(*)(void *, const StringName *)>(p_legacy->get_virtual_call_data);
		// This form takes no count; the one that does goes to property_list_release below. Version
		// 1 and 2 records fill this slot, later versions the other.
		record.property_list_release_alt = cast_callback<void (*)(void *, const QZExtensionPropertyInfo *)>(p_legacy->free_property_list);
		// The get_rid callback has no slot in the engine's record.
	}
	record.set_callback = cast_callback<bool (*)(void *, const StringName *, const Variant *)>(p_info->set_func);
	record.get_callback = cast_callback<bool (*)(void *, const StringName *, Variant *)>(p_info->get_func);
	record.property_list_callback = cast_callback<const QZExtensionPropertyInfo *(*)(void *, uint32_t *)>(p_info->get_property_list_func);
	record.property_list_release = cast_callback<void (*)(void *, const QZExtensionPropertyInfo *, uint32_t)>(p_info->free_property_list_func);
	record.validate_callback = cast_callback<uint8_t (*)(void *, QZExtensionPropertyInfo *)>(p_info->validate_property_func);
	record.can_revert_callback = cast_callback<bool (*)(void *, const StringName *)>(p_info->property_can_revert_func);
	record.get_revert_callback = cast_callback<bool (*)(void *, const StringName *, Variant *)>(p_info->property_get_revert_func);
	record.notification_reversible_callback = cast_callback<void (*)(void *, int32_t, bool)>(p_info->notification_func);
	record.to_string_callback = cast_callback<void (*)(void *, bool *, String *)>(p_info->to_string_func);
	record.reference_hook = p_info->reference_func;
	record.unreference_hook = p_info->unreference_func;
	record.class_userdata = p_info->class_userdata;
	// With legacy callbacks present, creation goes through create_instance or create_instance2, so
	// this slot is filled for version 6 records alone.
	if (!p_legacy) {
		record.create_instance3 = cast_callback<Object *(*)(void *, bool)>(p_info->create_instance_func);
	}
	record.free_instance_callback = p_info->free_instance_func;
	// Null for versions 1 to 3, whose lookup by name alone was stored in virtual_by_name above.
	record.virtual_by_hash = cast_callback<void *(*)(void *, const StringName *, uint32_t)>(p_info->get_virtual_func);
	record.virtual_data_by_hash = p_info->get_virtual_call_data_func ? cast_callback<void *(*)(void *, const StringName *, uint32_t)>(p_info->get_virtual_call_data_func) : nullptr;
	record.call_virtual_with_data_callback = cast_callback<void (*)(void *, const StringName *, void *, const void **, void *)>(p_info->call_virtual_with_data_func);

	record.create_qztype();
	// Comes last, once the record is filled and its type created, because from here on ClassDB has
	// the record's address. The map entry must stay alive until the class is unregistered.
	ClassDB::register_extension_class(&record);
}

void QZExtension::_register_extension_class_method(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionClassMethodInfo *p_method_info) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	CHECK_NULL(p_method_info);
	const StringName class_name = as_name(p_class_name);
	const StringName method_name = as_name(p_method_info->name);
	// The class must come from this same library, so a library cannot add methods to engine
	// classes or to those of another extension. The check precedes the allocation below, so a
	// refused method allocates nothing.
	CHECK_FAIL_MSG(!self->extension_classes.has(class_name), vformat("Attempt to register extension method '%s' for unexisting class '%s'.", method_name, class_name));
	QZExtensionMethodBind *bind = memnew(QZExtensionMethodBind(p_method_info));
	// The bind object is told its class before ClassDB receives it.
	bind->set_instance_class(class_name);
	ClassDB::bind_method_custom(class_name, bind);
}

void QZExtension::_register_extension_class_virtual_method(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionClassVirtualMethodInfo *p_method_info) {
	(void)p_library;
	CHECK_NULL(p_method_info);
	// This run-time hands the record on without reading its layout: only its name is kept.
	MethodInfo info;
	info.name = String(as_name(p_method_info->name));
	ClassDB::add_extension_class_virtual_method(as_name(p_class_name), info);
}

void QZExtension::_register_extension_class_integer_constant(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_enum_name, QZExtensionConstStringNamePtr p_constant_name, QZExtensionInt p_constant_value, QZExtensionBool p_is_bitfield) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	const StringName class_name = as_name(p_class_name);
	CHECK_FAIL_MSG(!self->extension_classes.has(class_name), vformat("Attempt to register extension constant '%s' for unexisting class '%s'.", as_name(p_constant_name), class_name));
	// The library's boolean is a one-byte integer; comparing it with zero turns any nonzero value
	// into true.
	ClassDB::bind_integer_constant(class_name, as_name(p_enum_name), as_name(p_constant_name), p_constant_value, p_is_bitfield != 0);
}

void QZExtension::_register_extension_class_property(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionPropertyInfo *p_info, QZExtensionConstStringNamePtr p_setter, QZExtensionConstStringNamePtr p_getter) {
	// A plain property is an indexed one with index -1, so both kinds share the same checks and
	// conversion.
	_register_extension_class_property_indexed(p_library, p_class_name, p_info, p_setter, p_getter, -1);
}

void QZExtension::_register_extension_class_property_indexed(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, const QZExtensionPropertyInfo *p_info, QZExtensionConstStringNamePtr p_setter, QZExtensionConstStringNamePtr p_getter, QZExtensionInt p_index) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	CHECK_NULL(p_info);
	const StringName class_name = as_name(p_class_name);
	// Converted before the class check because the error message there needs the property's name.
	const PropertyInfo info = qzextension_property_info_to_engine(*p_info);
	CHECK_FAIL_MSG(!self->extension_classes.has(class_name), vformat("Attempt to register extension class property '%s' for unexisting class '%s'.", info.name, class_name));
	// The index is narrowed to 32 bits, so it has to fit that range. A missing setter or getter
	// arrives as an empty name through as_name.
	ClassDB::add_property(class_name, info, as_name(p_setter), as_name(p_getter), int32_t(p_index));
}

void QZExtension::_register_extension_class_property_group(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringPtr p_group_name, QZExtensionConstStringPtr p_prefix) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	const StringName class_name = as_name(p_class_name);
	const String group_name = as_string(p_group_name);
	CHECK_FAIL_MSG(!self->extension_classes.has(class_name), vformat("Attempt to register extension class property group '%s' for unexisting class '%s'.", group_name, class_name));
	// A null prefix is passed on as an empty string by way of as_string.
	ClassDB::add_property_group(class_name, group_name, as_string(p_prefix), 0);
}

void QZExtension::_register_extension_class_property_subgroup(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringPtr p_subgroup_name, QZExtensionConstStringPtr p_prefix) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	const StringName class_name = as_name(p_class_name);
	const String subgroup_name = as_string(p_subgroup_name);
	CHECK_FAIL_MSG(!self->extension_classes.has(class_name), vformat("Attempt to register extension class property subgroup '%s' for unexisting class '%s'.", subgroup_name, class_name));
	// Takes the same route as a group but is stored through a separate ClassDB call, so the two
	// levels stay distinct.
	ClassDB::add_property_subgroup(class_name, subgroup_name, as_string(p_prefix), 0);
}

void QZExtension::_register_extension_class_signal(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstStringNamePtr p_signal_name, const QZExtensionPropertyInfo *p_argument_info, QZExtensionInt p_argument_count) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	const StringName class_name = as_name(p_class_name);
	const StringName signal_name = as_name(p_signal_name);
	CHECK_FAIL_MSG(!self->extension_classes.has(class_name), vformat("Attempt to register extension class signal '%s' for unexisting class '%s'.", signal_name, class_name));
	// A null array is accepted when the count is 0, since the loop below then never reads it. A
	// negative count, or a positive one without an array, is refused.
	CHECK_FAIL(p_argument_count < 0 || (p_argument_count > 0 && !p_argument_info));
	MethodInfo info;
	info.name = String(signal_name);
	for (QZExtensionInt i = 0; i < p_argument_count; i++) {
		// Arguments are appended in array order, so their positions in the signal match those the
		// library gave.
		info.arguments.push_back(qzextension_property_info_to_engine(p_argument_info[i]));
	}
	ClassDB::add_signal(class_name, info);
}

void QZExtension::_unregister_extension_class(QZExtensionClassLibraryPtr p_library, QZExtensionConstStringNamePtr p_class_name) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	const StringName class_name = as_name(p_class_name);
	Extension *ext = self->extension_classes.getptr(class_name);
	CHECK_NULL_MSG(ext, vformat("Attempt to unregister unexisting extension class '%s'.", class_name));
	// Classes must go in reverse order of inheritance. If B derives from A, unregistering A first
	// is refused; once B has gone and left A's child list, A is accepted.
	CHECK_FAIL_MSG(ext->qzextension.children.size(), vformat("Attempt to unregister class '%s' while other extension classes inherit from it.", class_name));
	// ClassDB has the address of this record, so it lets go of the class first, while the entry
	// still exists.
	ClassDB::unregister_extension_class(class_name, true);
	if (ext->qzextension.parent) {
		// Removes the record from its parent's list before the record is destroyed. Otherwise the
		// parent would hold a dangling pointer, and its non-empty list would keep it from being
		// unregistered.
		List<ObjectQZExtension *>::Element *link = ext->qzextension.parent->children.find(&ext->qzextension);
		if (link) {
			ext->qzextension.parent->children.erase(link);
		}
	}
	// Destroys the record, so ext and pointers obtained from get_extension_class for this class
	// are invalid from here on.
	self->extension_classes.erase(class_name);
}

// ---- The library's own interface functions.

void QZExtension::_get_library_path(QZExtensionClassLibraryPtr p_library, QZExtensionUninitializedStringPtr r_path) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	// The output address is the one hard requirement. With a null library the function still goes
	// on and delivers an empty path.
	CHECK_NULL(r_path);
	String path;
	if (self) {
		// The path is available when the loader converts to a QZExtensionLibraryLoader; otherwise
		// the reference is null and the path stays empty.
		Ref<QZExtensionLibraryLoader> library_loader = self->loader;
		if (library_loader.is_valid()) {
			path = library_loader->get_library_path();
		}
	}
	// The caller passes raw memory, so a String is constructed in place; plain assignment would
	// first treat the garbage there as an existing string. The caller then owns that String and
	// has to destroy it.
	memnew_placement(r_path, String(path));
}

void QZExtension::_register_get_classes_used_callback(QZExtensionClassLibraryPtr p_library, void *p_callback) {
	// The editor asks which classes a scene uses; this run-time has no editor.
	(void)p_library;
	(void)p_callback;
}

void QZExtension::_register_main_loop_callbacks(QZExtensionClassLibraryPtr p_library, const QZExtensionMainLoopCallbacks *p_callbacks) {
	QZExtension *self = static_cast<QZExtension *>(p_library);
	CHECK_NULL(self);
	CHECK_NULL(p_callbacks);
	// The pointers are copied out, so the library's record need not outlive the call. One set is
	// kept per library: a second registration replaces all three, and a null member clears the
	// callback set earlier.
	self->startup_callback = p_callbacks->startup_func;
	self->shutdown_callback = p_callbacks->shutdown_func;
	self->frame_callback = p_callbacks->frame_func;
}
