// Interface functions on objects, method binds, references, script instances, custom callables and
// the class database: each adapts the interface's conventions (raw pointers, one-byte booleans,
// 64-bit counts, uninitialised results) onto the object model's own operations.
#include "core/extension/qzextension_interface_functions.h"

#include "core/config/engine.h"
#include "core/extension/callable_custom_extension.h"
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_objects.h"
#include "core/extension/script_instance_extension.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#if __has_include("core/extension/qzextension_special_compat_hashes.h")
#include "core/extension/qzextension_special_compat_hashes.h"
// Set only when the build has the header of the hash table, so this file compiles with or without
// it; find_compatibility_hash tests the macro.
#define QZEXTENSION_OBJECTS_HAVE_COMPAT_HASHES 1
#endif

namespace qzextension_objects_detail {

// Reads the library's opaque pointer as an engine StringName in place. There is no null test, so
// the pointer must lead to a live name. The interface functions below copy the result into a local
// before they use it.
const StringName &name_of(QZExtensionConstStringNamePtr p_name) {
	return *static_cast<const StringName *>(p_name);
}

// Takes the const off because object_cast_to receives a const object pointer but hands back a
// mutable one. A static_cast from void* adjusts nothing, so the address must be that of the Object
// base itself.
Object *object_of(QZExtensionConstObjectPtr p_object) {
	return static_cast<Object *>(const_cast<void *>(p_object));
}

// Copies an engine call-error record out, as every function that takes one does.
void copy_call_error(const Callable::CallError &p_error, QZExtensionCallError *r_error) {
	// A null r_error means the caller does not want the outcome; the result value is still
	// delivered.
	if (r_error) {
		// The enum is narrowed to the 32-bit field of the C record. All three fields are written
		// after a successful call too, so whatever the record held before is replaced.
		r_error->error = int32_t(p_error.error);
		r_error->argument = p_error.argument;
		r_error->expected = p_error.expected;
	}
}

// The current hash the fixed compatibility table gives for a legacy one; false when it has no row
// (or, on a build without the table, always).
bool find_compatibility_hash(const StringName &p_class, const StringName &p_method, uint32_t p_legacy_hash, uint32_t &r_current_hash) {
#ifdef QZEXTENSION_OBJECTS_HAVE_COMPAT_HASHES
	// The table writes the current hash through the address, and the caller reads it only when the
	// answer is true.
	return QZExtensionSpecialCompatHashes::find_current_hash(p_class, p_method, p_legacy_hash, &r_current_hash);
#else
	(void)p_class;
	(void)p_method;
	(void)p_legacy_hash;
	(void)r_current_hash;
	// With false here, classdb_get_method_bind goes straight to its error when a known method is
	// asked for under a hash that does not match.
	return false;
#endif
}

} // namespace qzextension_objects_detail

// ---- Objects and method binds.

static void qzextension_object_method_bind_call(QZExtensionMethodBindPtr p_method_bind, QZExtensionObjectPtr p_instance, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_ret, QZExtensionCallError *r_error) {
	const MethodBind *mb = static_cast<const MethodBind *>(p_method_bind);
	Callable::CallError error;
	// The array of argument pointers is reinterpreted, not copied, since a library's Variant
	// pointer is the address of an engine Variant. The count is narrowed from 64 bits and so has
	// to fit in an int. The result goes into a local first because r_ret holds no live value that
	// could be assigned to.
	Variant ret = mb->call(static_cast<Object *>(p_instance), reinterpret_cast<const Variant **>(const_cast<QZExtensionConstVariantPtr *>(p_args)), int(p_argument_count), error);
	// Constructs the result in the caller's raw storage. This runs whether the call succeeded or
	// not, so the caller owns a live Variant in both cases and has to destroy it.
	memnew_placement(r_ret, Variant(std::move(ret)));
	qzextension_objects_detail::copy_call_error(error, r_error);
}

// Calls with pointers to raw typed values: no argument count, no Variants and no error record.
// Nothing here can notice a mismatch, so the number and types of the arguments must be exactly
// those of the bound method. The hash given to classdb_get_method_bind is what ties a library's
// idea of the signature to the engine's.
static void qzextension_object_method_bind_ptrcall(QZExtensionMethodBindPtr p_method_bind, QZExtensionObjectPtr p_instance, const QZExtensionConstTypePtr *p_args, QZExtensionTypePtr r_ret) {
	const MethodBind *mb = static_cast<const MethodBind *>(p_method_bind);
	mb->ptrcall(static_cast<Object *>(p_instance), const_cast<const void **>(p_args), r_ret);
}

// Nothing is returned, so a library cannot tell from this call whether the deletion was refused.
static void qzextension_object_destroy(QZExtensionObjectPtr p_object) {
	// memdelete asks the pre-delete step first and stops when it refuses.
	memdelete(static_cast<Object *>(p_object));
}

// Hands out the singleton as a raw pointer and adds no reference for the caller. The answer is
// null as long as there is no Engine.
static QZExtensionObjectPtr qzextension_global_get_singleton(QZExtensionConstStringNamePtr p_name) {
	const Engine *engine = Engine::get_singleton();
	CHECK_NULL_V(engine, nullptr);
	const StringName name = qzextension_objects_detail::name_of(p_name);
	return engine->get_singleton_object(name);
}

// The library's binding callbacks take and give one-byte booleans where the object model's take
// bool: the same register convention on this platform (a library answers 0 or 1), so they are
// stored as they come. The casts go through the generic function type on purpose.
static_assert(sizeof(QZExtensionInstanceBindingCallbacks) == sizeof(Object::BindingCallbacks));
// Fills the engine's record field by field, so the two structures need not agree in field order.
// The size assertion above helps to catch a field added on one side only: three pointers make 24
// bytes on a 64-bit build. p_callbacks must not be null; both callers deal with that case first.
static Object::BindingCallbacks qzextension_objects_binding_callbacks(const QZExtensionInstanceBindingCallbacks *p_callbacks) {
	Object::BindingCallbacks callbacks;
	callbacks.create_callback = reinterpret_cast<Object::BindingCreateCallback>(p_callbacks->create_callback);
	callbacks.free_callback = reinterpret_cast<Object::BindingFreeCallback>(p_callbacks->free_callback);
	// This is the one callback with one-byte booleans in its signature, as its answer and as
	// p_reference, so it alone takes the extra step through the generic type.
	callbacks.reference_callback = reinterpret_cast<Object::BindingReferenceCallback>(reinterpret_cast<QZExtensionInterfaceFunctionPtr>(p_callbacks->reference_callback));
	return callbacks;
}

static void *qzextension_object_get_instance_binding(QZExtensionObjectPtr p_object, void *p_token, const QZExtensionInstanceBindingCallbacks *p_callbacks) {
	Object *object = static_cast<Object *>(p_object);
	CHECK_NULL_V(object, nullptr);
	// A null record is passed on as null, because the converter would read through it.
	if (!p_callbacks) {
		return object->get_instance_binding(p_token, nullptr);
	}
	// The converted record lives in this stack frame and its address is good only during the call,
	// so the object must copy whatever it wants to keep.
	const Object::BindingCallbacks callbacks = qzextension_objects_binding_callbacks(p_callbacks);
	return object->get_instance_binding(p_token, &callbacks);
}

// Files a binding the library has already made under its token, where object_get_instance_binding
// looks for it. The null record and the short-lived converted record are handled as they are
// there.
static void qzextension_object_set_instance_binding(QZExtensionObjectPtr p_object, void *p_token, void *p_binding, const QZExtensionInstanceBindingCallbacks *p_callbacks) {
	Object *object = static_cast<Object *>(p_object);
	CHECK_NULL(object);
	if (!p_callbacks) {
		object->set_instance_binding(p_token, p_binding, nullptr);
		return;
	}
	const Object::BindingCallbacks callbacks = qzextension_objects_binding_callbacks(p_callbacks);
	object->set_instance_binding(p_token, p_binding, &callbacks);
}

// The token alone selects the binding, so a library has to pass the same token it used to get or
// set it.
static void qzextension_object_free_instance_binding(QZExtensionObjectPtr p_object, void *p_token) {
	Object *object = static_cast<Object *>(p_object);
	CHECK_NULL(object);
	object->free_instance_binding(p_token);
}

// Links the library's instance data to an engine object that already exists. The class name tells
// ClassDB which class the data belongs to; p_instance is only passed through and not read here.
static void qzextension_object_set_instance(QZExtensionObjectPtr p_object, QZExtensionConstStringNamePtr p_classname, void *p_instance) {
	const StringName classname = qzextension_objects_detail::name_of(p_classname);
	ClassDB::set_object_extension_instance(static_cast<Object *>(p_object), classname, p_instance);
}

static QZExtensionBool qzextension_object_get_class_name(QZExtensionConstObjectPtr p_object, QZExtensionClassLibraryPtr p_library, QZExtensionUninitializedStringNamePtr r_class_name) {
	// On this path r_class_name stays unconstructed, so a caller that gets 0 must neither read nor
	// destroy it.
	if (!p_object) {
		return 0;
	}
	const Object *object = static_cast<const Object *>(p_object);
	// The answer may depend on who asks, which is why the library pointer goes along. The name is
	// constructed in place because the storage is raw, and the caller must destroy it after an
	// answer of 1.
	memnew_placement(r_class_name, StringName(object->get_class_name_for_library(p_library)));
	return 1;
}

// Tests an object against a tag such as classdb_get_class_tag returns. The tag is first tried as
// the identity of an engine class, then as an extension record. A match gives back the same
// address, and no match gives null, so the result doubles as the test.
static QZExtensionObjectPtr qzextension_object_cast_to(QZExtensionConstObjectPtr p_object, void *p_class_tag) {
	if (!p_object) {
		return nullptr;
	}
	Object *object = qzextension_objects_detail::object_of(p_object);
	if (object->is_class_ptr(p_class_tag)) {
		return object;
	}
	// An extension class's tag is its extension record: look along the object's extension chain.
	for (const ObjectQZExtension *extension = object->_get_extension(); extension; extension = extension->parent) {
		// Records are compared by address. For an object of extension class B with parent A, the
		// loop tries B, then A, then stops at the null parent; a tag for a class derived from B
		// therefore does not match.
		if (extension == p_class_tag) {
			return object;
		}
	}
	return nullptr;
}

// Turns an id from object_get_instance_id back into an object pointer. The id passes through
// uint64_t in both directions, so all 64 bits survive the trip.
static QZExtensionObjectPtr qzextension_object_get_instance_from_id(QZExtensionObjectID p_instance_id) {
	return ObjectDB::get_instance(ObjectID(uint64_t(p_instance_id)));
}

// The object is read at once, so unlike object_get_class_name and object_cast_to this needs a
// non-null pointer.
static QZExtensionObjectID qzextension_object_get_instance_id(QZExtensionConstObjectPtr p_object) {
	return QZExtensionObjectID(uint64_t(static_cast<const Object *>(p_object)->get_instance_id()));
}

static QZExtensionBool qzextension_object_has_script_method(QZExtensionConstObjectPtr p_object, QZExtensionConstStringNamePtr p_method) {
	const Object *object = static_cast<const Object *>(p_object);
	ScriptInstance *script_instance = object->get_script_instance();
	// An object without a script answers 0, even if its class has a native method of that name:
	// only the script instance is asked.
	if (!script_instance) {
		return 0;
	}
	const StringName method = qzextension_objects_detail::name_of(p_method);
	return script_instance->has_method(method) ? 1 : 0;
}

static void qzextension_object_call_script_method(QZExtensionObjectPtr p_object, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_return, QZExtensionCallError *r_error) {
	Object *object = static_cast<Object *>(p_object);
	const StringName method = qzextension_objects_detail::name_of(p_method);
	// A null Variant is constructed first so that the assignment below has a live value to
	// replace. Assigning straight into raw storage would make Variant release whatever bytes lie
	// there.
	Variant *ret = memnew_placement(r_return, Variant);
	Callable::CallError error;
	*ret = object->callp(method, reinterpret_cast<const Variant **>(const_cast<QZExtensionConstVariantPtr *>(p_args)), int(p_argument_count), error);
	// The outcome is copied last, when callp has filled in the local record. By then r_return is a
	// live Variant whatever the error says.
	qzextension_objects_detail::copy_call_error(error, r_error);
}

// ---- References.

static QZExtensionObjectPtr qzextension_ref_get_object(QZExtensionConstRefPtr p_ref) {
	const Ref<RefCounted> *ref = static_cast<const Ref<RefCounted> *>(p_ref);
	// A null handle address and a handle that holds nothing both end in null. The pointer is
	// borrowed: the reference count does not change, so it is good only as long as some reference
	// keeps the object.
	if (!ref) {
		return nullptr;
	}
	return ref->ptr();
}

// p_ref must be a live handle, since its old content is dropped rather than overwritten as raw
// memory.
static void qzextension_ref_set_object(QZExtensionRefPtr p_ref, QZExtensionObjectPtr p_object) {
	Ref<RefCounted> *ref = static_cast<Ref<RefCounted> *>(p_ref);
	CHECK_NULL(ref);
	// An object that is not reference-counted counts as null. The handle takes the new object with
	// its first reference (or an ordinary one), and drops the old one, deleting it on its last.
	RefCounted *object = Object::down_cast<RefCounted>(static_cast<Object *>(p_object));
	ref->reference_ptr(object);
}

// ---- Script instances.

static QZExtensionScriptInstancePtr qzextension_script_instance_create(const QZExtensionScriptInstanceCallbacks *p_info, QZExtensionScriptInstanceDataPtr p_instance_data) {
	// The cast to ScriptInstance comes before the pointer turns into void*. Other functions here
	// cast the void* back to ScriptInstance, so both directions must name the same base class for
	// the address to be right.
	return static_cast<ScriptInstance *>(ScriptInstanceExtension::create_from_first_form(p_info, p_instance_data));
}

static QZExtensionScriptInstancePtr qzextension_script_instance_create2(const QZExtensionScriptInstanceCallbacks2 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data) {
	return static_cast<ScriptInstance *>(ScriptInstanceExtension::create_from_second_form(p_info, p_instance_data));
}

// The third form's table is used in place, so p_info has to outlive the instance returned here.
static QZExtensionScriptInstancePtr qzextension_script_instance_create3(const QZExtensionScriptInstanceCallbacks3 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data) {
	return static_cast<ScriptInstance *>(ScriptInstanceExtension::create_from_third_form(p_info, p_instance_data));
}

static QZExtensionScriptInstancePtr qzextension_placeholder_script_instance_create(QZExtensionObjectPtr p_language, QZExtensionObjectPtr p_script, QZExtensionObjectPtr p_owner) {
	// An object of another type comes out of this cast as null, and the constructor receives it
	// that way.
	ScriptLanguage *language = Object::down_cast<ScriptLanguage>(static_cast<Object *>(p_language));
	// A temporary reference for the constructor; the placeholder keeps its own.
	Ref<Script> script = Ref<Script>(Object::down_cast<Script>(static_cast<Object *>(p_script)));
	PlaceHolderScriptInstance *placeholder = memnew(PlaceHolderScriptInstance(language, script, static_cast<Object *>(p_owner)));
	return static_cast<ScriptInstance *>(placeholder);
}

// Replaces the placeholder's property list and values with ones converted from an engine Array and
// Dictionary.
static void qzextension_placeholder_script_instance_update(QZExtensionScriptInstancePtr p_placeholder, QZExtensionConstTypePtr p_properties, QZExtensionConstTypePtr p_values) {
	// The void* is first read as ScriptInstance, the type it was handed out as, and only then
	// tested for its real type. An instance made by one of the script_instance_create functions
	// fails the test and is left alone.
	PlaceHolderScriptInstance *placeholder = dynamic_cast<PlaceHolderScriptInstance *>(static_cast<ScriptInstance *>(p_placeholder));
	CHECK_NULL_MSG(placeholder, "Unable to update placeholder, expected a PlaceHolderScriptInstance but received an invalid type.");

	// Both pointers are dereferenced without a test, so the caller must pass a live Array and a
	// live Dictionary even when it has nothing to show.
	const Array &properties = *static_cast<const Array *>(p_properties);
	const Dictionary &values = *static_cast<const Dictionary *>(p_values);

	List<PropertyInfo> property_list;
	for (int64_t i = 0; i < properties.size(); i++) {
		// Each element is taken as a property dictionary, and the list keeps the order of the
		// array.
		property_list.push_back(PropertyInfo::from_dict(Dictionary(properties[i])));
	}

	HashMap<StringName, Variant> values_map;
	const Array keys = values.keys();
	for (int64_t i = 0; i < keys.size(); i++) {
		const Variant &key = keys[i];
		// The value is looked up with the original key, while the map is indexed by the key
		// converted to a StringName, the form in which property names are held.
		values_map.insert(StringName(key), values[key]);
	}

	placeholder->update(property_list, values_map);
}

// Despite its name this returns the library's instance data, not the ScriptInstance pointer that
// object_set_script_instance takes.
static QZExtensionScriptInstanceDataPtr qzextension_object_get_script_instance(QZExtensionConstObjectPtr p_object, QZExtensionObjectPtr p_language) {
	if (!p_object || !p_language) {
		return nullptr;
	}
	const Object *object = static_cast<const Object *>(p_object);
	ScriptInstance *script_instance = object->get_script_instance();
	if (!script_instance) {
		return nullptr;
	}
	ScriptLanguage *language = Object::down_cast<ScriptLanguage>(static_cast<Object *>(p_language));
	// The data is an opaque pointer that makes sense only to the library that created it, so it is
	// given out only when the caller names the very language object the instance reports.
	if (!language || script_instance->get_language() != language) {
		return nullptr;
	}
	// The language's placeholders answer the same language but hold no library data.
	ScriptInstanceExtension *extension_instance = dynamic_cast<ScriptInstanceExtension *>(script_instance);
	if (!extension_instance) {
		return nullptr;
	}
	return extension_instance->instance_data;
}

// Takes the pointer from one of the create functions, placeholder included. A null instance is
// passed on to the object as it is.
static void qzextension_object_set_script_instance(QZExtensionObjectPtr p_obj, QZExtensionScriptInstancePtr p_script_instance) {
	Object *p_object = static_cast<Object *>(p_obj);
	CHECK_NULL(p_object);
	p_object->set_script_instance(static_cast<ScriptInstance *>(p_script_instance));
}

// ---- Custom callables.

// Without a record the result is a null Callable, so the caller still holds a live value.
static void qzextension_callable_custom_create(QZExtensionUninitializedTypePtr r_callable, QZExtensionCallableCustomInfo *p_callable_custom_info) {
	Callable *callable = memnew_placement(r_callable, Callable);
	CHECK_NULL(p_callable_custom_info);
	*callable = Callable(memnew(CallableCustomExtension(p_callable_custom_info)));
}

static void qzextension_callable_custom_create2(QZExtensionUninitializedTypePtr r_callable, QZExtensionCallableCustomInfo2 *p_callable_custom_info) {
	Callable *callable = memnew_placement(r_callable, Callable);
	// Passing the record by reference selects the constructor for the second form;
	// callable_custom_create passes the pointer and gets the one for the first.
	CHECK_NULL(p_callable_custom_info);
	*callable = Callable(memnew(CallableCustomExtension(*p_callable_custom_info)));
}

static void *qzextension_callable_custom_get_userdata(QZExtensionConstTypePtr p_callable, void *p_token) {
	const Callable &callable = *static_cast<const Callable *>(p_callable);
	// Two filters come before the data is read: an ordinary callable has no custom part at all,
	// and a custom one may be of an engine type that carries no library data.
	if (!callable.is_custom()) {
		return nullptr;
	}
	const CallableCustomExtension *custom = dynamic_cast<const CallableCustomExtension *>(callable.get_custom());
	if (!custom) {
		return nullptr;
	}
	// The token goes along so that the callable can tell which library is asking; its record
	// received one when it was created.
	return custom->get_userdata(p_token);
}

// ---- Class database.

static QZExtensionObjectPtr qzextension_classdb_construct_object(QZExtensionConstStringNamePtr p_classname) {
	const StringName classname = qzextension_objects_detail::name_of(p_classname);
	return ClassDB::instantiate(classname);
}

static QZExtensionObjectPtr qzextension_classdb_construct_object2(QZExtensionConstStringNamePtr p_classname) {
	const StringName classname = qzextension_objects_detail::name_of(p_classname);
	return ClassDB::instantiate_without_notification(classname);
}

static QZExtensionObjectPtr qzextension_classdb_construct_object3(QZExtensionConstStringNamePtr p_classname) {
	const StringName classname = qzextension_objects_detail::name_of(p_classname);
	return ClassDB::instantiate_without_notification_referenced(classname);
}

// Finds a method by name and hash, trying the hash as given and then, for a known name, its
// replacement from the compatibility table. The hash stands for the signature a library was built
// against, so a mismatch must end in null rather than in a method with other arguments.
static QZExtensionMethodBindPtr qzextension_classdb_get_method_bind(QZExtensionConstStringNamePtr p_classname, QZExtensionConstStringNamePtr p_methodname, QZExtensionInt p_hash) {
	const StringName classname = qzextension_objects_detail::name_of(p_classname);
	const StringName methodname = qzextension_objects_detail::name_of(p_methodname);
	bool exists = false;
	MethodBind *mb = ClassDB::find_method_by_hash(classname, methodname, uint64_t(p_hash), &exists);
	if (!mb && exists) {
		// Known by name under another hash: an older library may ask with a legacy one.
		uint32_t current_hash = 0;
		// The range test comes before the narrowing. Without it 0x100000005 would shrink to 5 and
		// might hit an unrelated row. A negative p_hash such as -1 becomes the largest 64-bit
		// value and is turned away as well.
		if (uint64_t(p_hash) <= UINT32_MAX && qzextension_objects_detail::find_compatibility_hash(classname, methodname, uint32_t(uint64_t(p_hash)), current_hash)) {
			mb = ClassDB::find_method_by_hash(classname, methodname, current_hash);
		}
		// Reached when the name is known but neither hash led to a method, so the message can say
		// that the method has changed.
		CHECK_NULL_V_MSG(mb, nullptr, vformat("Method '%s.%s' has changed and no compatibility fallback has been provided. Please open an issue.", String(classname), String(methodname)));
	}
	// What is left here is a class or method that is not known by name, which gets the plain null
	// error.
	CHECK_NULL_V(mb, nullptr);
	return mb;
}

static void *qzextension_classdb_get_class_tag(QZExtensionConstStringNamePtr p_classname) {
	const StringName classname = qzextension_objects_detail::name_of(p_classname);
	// The read lock is taken before the shared class map is touched and held until the function
	// returns, so the entry cannot change between the lookup and the reading of its identity.
	ClassDB::Locker::Lock lock(ClassDB::STATE_READ);
	const ClassDB::ClassInfo *class_info = ClassDB::classes.getptr(classname);
	// An unknown class gives null without an error. The tag is meant to be compared, as
	// object_cast_to does, not read through.
	return class_info ? class_info->class_identity : nullptr;
}

// ---- Registration, in the table's order: objects, references, script instances, custom
// callables, class database.

#define QZEXTENSION_OBJECTS_REGISTER(m_name) \
	QZExtension::register_interface_function(StringName(#m_name), reinterpret_cast<QZExtensionInterfaceFunctionPtr>(&qzextension_##m_name))

// The macro builds both the name and the address from one word: object_destroy registers
// "object_destroy" with the address of qzextension_object_destroy. Renaming a function here
// therefore changes the name libraries look up. The cast drops the signature, so the compiler
// cannot check a function against its type in the objects header; the two must be changed
// together.
void qzextension_register_object_interface() {
	QZEXTENSION_OBJECTS_REGISTER(object_method_bind_call);
	QZEXTENSION_OBJECTS_REGISTER(object_method_bind_ptrcall);
	QZEXTENSION_OBJECTS_REGISTER(object_destroy);
	QZEXTENSION_OBJECTS_REGISTER(global_get_singleton);
	QZEXTENSION_OBJECTS_REGISTER(object_get_instance_binding);
	QZEXTENSION_OBJECTS_REGISTER(object_set_instance_binding);
	QZEXTENSION_OBJECTS_REGISTER(object_free_instance_binding);
	QZEXTENSION_OBJECTS_REGISTER(object_set_instance);
	QZEXTENSION_OBJECTS_REGISTER(object_get_class_name);
	QZEXTENSION_OBJECTS_REGISTER(object_cast_to);
	QZEXTENSION_OBJECTS_REGISTER(object_get_instance_from_id);
	QZEXTENSION_OBJECTS_REGISTER(object_get_instance_id);
	QZEXTENSION_OBJECTS_REGISTER(object_has_script_method);
	QZEXTENSION_OBJECTS_REGISTER(object_call_script_method);

	QZEXTENSION_OBJECTS_REGISTER(ref_get_object);
	QZEXTENSION_OBJECTS_REGISTER(ref_set_object);

	QZEXTENSION_OBJECTS_REGISTER(script_instance_create);
	QZEXTENSION_OBJECTS_REGISTER(script_instance_create2);
	QZEXTENSION_OBJECTS_REGISTER(script_instance_create3);
	QZEXTENSION_OBJECTS_REGISTER(placeholder_script_instance_create);
	QZEXTENSION_OBJECTS_REGISTER(placeholder_script_instance_update);
	// These two sit with the script instances despite their object prefix; the position in the
	// order counts, not the name.
	QZEXTENSION_OBJECTS_REGISTER(object_get_script_instance);
	QZEXTENSION_OBJECTS_REGISTER(object_set_script_instance);

	QZEXTENSION_OBJECTS_REGISTER(callable_custom_create);
	QZEXTENSION_OBJECTS_REGISTER(callable_custom_create2);
	QZEXTENSION_OBJECTS_REGISTER(callable_custom_get_userdata);

	QZEXTENSION_OBJECTS_REGISTER(classdb_construct_object);
	QZEXTENSION_OBJECTS_REGISTER(classdb_construct_object2);
	QZEXTENSION_OBJECTS_REGISTER(classdb_construct_object3);
	QZEXTENSION_OBJECTS_REGISTER(classdb_get_method_bind);
	QZEXTENSION_OBJECTS_REGISTER(classdb_get_class_tag);
}

#undef QZEXTENSION_OBJECTS_REGISTER
