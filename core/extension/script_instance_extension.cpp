// ScriptInstanceExtension: table conversion from the older generations, and each ScriptInstance
// operation as a call through the library's table with the records converted both ways.
#include "core/extension/script_instance_extension.h"

#include "core/object/script_language_extension.h"

#include <cstddef>

// The layouts libraries build against.
static_assert(sizeof(QZExtensionPropertyInfo) == 48 && offsetof(QZExtensionPropertyInfo, name) == 8 && offsetof(QZExtensionPropertyInfo, class_name) == 16 &&
		offsetof(QZExtensionPropertyInfo, hint) == 24 && offsetof(QZExtensionPropertyInfo, hint_string) == 32 && offsetof(QZExtensionPropertyInfo, usage) == 40);
// Libraries fill this record by byte position, so a moved field must stop the build. The numbers
// add up from the 48-byte property record: return_value starts at 8 and ends at 56, where flags
// sits, then id at 60 and argument_count at 64. The 4 bytes up to 72 are padding, because the
// arguments pointer needs 8-byte alignment.
static_assert(sizeof(QZExtensionMethodRecord) == 96 && offsetof(QZExtensionMethodRecord, return_value) == 8 && offsetof(QZExtensionMethodRecord, flags) == 56 &&
		offsetof(QZExtensionMethodRecord, id) == 60 && offsetof(QZExtensionMethodRecord, argument_count) == 64 && offsetof(QZExtensionMethodRecord, arguments) == 72 &&
		offsetof(QZExtensionMethodRecord, default_argument_count) == 80 && offsetof(QZExtensionMethodRecord, default_arguments) == 88);
// The tables are runs of pointer-sized slots that a library fills by position. These sizes catch
// an added or removed entry but not two swapped ones, so the order of entries needs care of its
// own.
static_assert(sizeof(QZExtensionScriptInstanceCallbacks) == 23 * sizeof(void *));
static_assert(sizeof(QZExtensionScriptInstanceCallbacks2) == 25 * sizeof(void *));
static_assert(sizeof(QZExtensionScriptInstanceCallbacks3) == 26 * sizeof(void *));

namespace script_instance_extension_detail {

// Names cross the interface as untyped pointers to the engine's own StringName. The cast borrows
// the object and takes no ownership.
const StringName *as_string_name(const void *p_name) {
	return static_cast<const StringName *>(p_name);
}

// Builds a MethodInfo that holds its own copies, so get_method_list can hand the library's array
// back for release as soon as the loop ends.
MethodInfo method_from_record(const QZExtensionMethodRecord &p_record) {
	MethodInfo info;
	// A null name is accepted and leaves the MethodInfo's name empty.
	if (p_record.name) {
		info.name = String(*as_string_name(p_record.name));
	}
	info.return_val = qzextension_property_info_to_engine(p_record.return_value);
	info.flags = p_record.flags;
	info.id = p_record.id;
	// The pointer decides, not the count: with a null array the count is ignored, and the same
	// holds for the defaults below.
	if (p_record.arguments) {
		for (uint32_t i = 0; i < p_record.argument_count; i++) {
			info.arguments.push_back(qzextension_property_info_to_engine(p_record.arguments[i]));
		}
	}
	if (p_record.default_arguments) {
		// The defaults are Variants laid end to end, so indexing steps by sizeof(Variant). This
		// differs from callp, where the arguments travel as an array of pointers.
		const Variant *defaults = static_cast<const Variant *>(p_record.default_arguments);
		for (uint32_t i = 0; i < p_record.default_argument_count; i++) {
			info.default_arguments.push_back(defaults[i]);
		}
	}
	return info;
}

// The add function handed to the library's property-state entry: appends copies of the pair to
// the engine list passed as user data.
void add_property_state_pair(QZExtensionConstStringNamePtr p_name, QZExtensionConstVariantPtr p_value, void *p_userdata) {
	// The cast trusts p_userdata to be the very list type that get_property_state passes along.
	// Changing the type in one place means changing it in the other.
	List<Pair<StringName, Variant>> *state = static_cast<List<Pair<StringName, Variant>> *>(p_userdata);
	state->push_back(Pair<StringName, Variant>(*as_string_name(p_name), *static_cast<const Variant *>(p_value)));
}

} // namespace script_instance_extension_detail

// ---- Creation.

// An instance over an owned newest-form table holding the entries both older forms share, with
// their list releases (which lack the count) held aside; the notification goes to one place or the
// other by the form's kind.
template <typename OlderForm>
ScriptInstanceExtension *ScriptInstanceExtension::_create_from_older_form(const OlderForm *p_info, QZExtensionScriptInstanceDataPtr p_instance_data, QZExtensionScriptInstanceNotification p_notification, QZExtensionScriptInstanceNotificationLegacy p_legacy_notification) {
	// On the heap because the instance keeps pointing at it until its destructor, long after
	// p_info may have gone.
	QZExtensionScriptInstanceCallbacks3 *table = memnew(QZExtensionScriptInstanceCallbacks3);
	*table = QZExtensionScriptInstanceCallbacks3{}; // Entries the form lacks stay null.
	// Copied entry by entry, since the forms place the same function in different slots and a
	// block copy would misalign them. validate_property_func, get_method_argument_count_func and
	// the two counted list releases are not copied, so the operations that test them take their
	// fallback path.
	table->set_func = p_info->set_func;
	table->get_func = p_info->get_func;
	table->get_property_list_func = p_info->get_property_list_func;
	table->property_can_revert_func = p_info->property_can_revert_func;
	table->property_get_revert_func = p_info->property_get_revert_func;
	table->get_owner_func = p_info->get_owner_func;
	table->get_property_state_func = p_info->get_property_state_func;
	table->get_method_list_func = p_info->get_method_list_func;
	table->get_property_type_func = p_info->get_property_type_func;
	table->has_method_func = p_info->has_method_func;
	table->call_func = p_info->call_func;
	// Null for the first form. notification() then finds the function in the legacy record
	// instead.
	table->notification_func = p_notification;
	table->to_string_func = p_info->to_string_func;
	table->refcount_incremented_func = p_info->refcount_incremented_func;
	table->refcount_decremented_func = p_info->refcount_decremented_func;
	table->get_script_func = p_info->get_script_func;
	table->is_placeholder_func = p_info->is_placeholder_func;
	table->set_fallback_func = p_info->set_fallback_func;
	table->get_fallback_func = p_info->get_fallback_func;
	table->get_language_func = p_info->get_language_func;
	table->free_func = p_info->free_func;

	ScriptInstanceExtension *instance = memnew(ScriptInstanceExtension);
	instance->callbacks = table;
	// Tells the destructor to delete the table. It must stay false for a table that belongs to the
	// library.
	instance->owns_callbacks = true;
	instance->instance_data = p_instance_data;
	// Made for both older forms even if its entries end up null, so users of the record test the
	// pointer and then the entry.
	instance->legacy_callbacks = memnew(LegacyCallbacks);
	instance->legacy_callbacks->notification_func = p_legacy_notification;
	instance->legacy_callbacks->free_property_list_func = p_info->free_property_list_func;
	instance->legacy_callbacks->free_method_list_func = p_info->free_method_list_func;
	return instance;
}

// Yields null for a null table, in which case no instance exists and p_instance_data is left to
// the caller, as in the other two creation functions.
ScriptInstanceExtension *ScriptInstanceExtension::create_from_first_form(const QZExtensionScriptInstanceCallbacks *p_info, QZExtensionScriptInstanceDataPtr p_instance_data) {
	CHECK_NULL_V(p_info, nullptr);
	// This form's notification has no reversed flag.
	return _create_from_older_form(p_info, p_instance_data, nullptr, p_info->notification_func);
}

ScriptInstanceExtension *ScriptInstanceExtension::create_from_second_form(const QZExtensionScriptInstanceCallbacks2 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data) {
	CHECK_NULL_V(p_info, nullptr);
	// Entries 5 and 13 of this form are never read.
	return _create_from_older_form(p_info, p_instance_data, p_info->notification_func, nullptr);
}

ScriptInstanceExtension *ScriptInstanceExtension::create_from_third_form(const QZExtensionScriptInstanceCallbacks3 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data) {
	CHECK_NULL_V(p_info, nullptr);
	ScriptInstanceExtension *instance = memnew(ScriptInstanceExtension);
	// Only the address is kept, so a change the library makes to its table afterwards is seen by
	// the next operation.
	instance->callbacks = p_info;
	instance->owns_callbacks = false;
	instance->instance_data = p_instance_data;
	return instance;
}

ScriptInstanceExtension::ScriptInstanceExtension() {
	// Made by the engine: a language may hand it back by address.
	ScriptInstanceAddresses::add(this, false);
}

ScriptInstanceExtension::~ScriptInstanceExtension() {
	// Taken off the address list before the library's free runs, so a lookup made during that call
	// no longer finds a half-destroyed instance.
	ScriptInstanceAddresses::remove(this);
	// Needs both the table and instance_data, so it has to come before the table is deleted below.
	if (callbacks && callbacks->free_func) {
		callbacks->free_func(instance_data);
	}
	if (owns_callbacks) {
		// Casting const away is sound here because owns_callbacks is set only where the table was
		// allocated by memnew as a non-const object.
		memdelete(const_cast<QZExtensionScriptInstanceCallbacks3 *>(callbacks));
	}
	callbacks = nullptr;
	if (legacy_callbacks) {
		memdelete(legacy_callbacks);
		legacy_callbacks = nullptr;
	}
}

// ---- Operations.

bool ScriptInstanceExtension::set(const StringName &p_name, const Variant &p_value) {
	// The table pointer itself is not tested, here or in the operations below, because each
	// creation function sets it before handing the instance out. Only the single entry may be
	// null.
	if (callbacks->set_func) {
		return callbacks->set_func(instance_data, &p_name, &p_value) != 0;
	}
	return false;
}

// The library writes straight into r_ret. Without the entry r_ret keeps its value and the answer
// is false.
bool ScriptInstanceExtension::get(const StringName &p_name, Variant &r_ret) const {
	if (callbacks->get_func) {
		return callbacks->get_func(instance_data, &p_name, &r_ret) != 0;
	}
	return false;
}

// Borrows the library's array, copies each record into engine form, then gives the array back. The
// copying has to finish before the release, after which the records may be gone.
void ScriptInstanceExtension::get_property_list(List<PropertyInfo> *p_properties) const {
	if (!callbacks->get_property_list_func) {
		return;
	}
	// Starts at zero, so a library that leaves the count unwritten yields no entries.
	uint32_t count = 0;
	const QZExtensionPropertyInfo *list = callbacks->get_property_list_func(instance_data, &count);
	if (list && p_properties) {
		for (uint32_t i = 0; i < count; i++) {
			p_properties->push_back(qzextension_property_info_to_engine(list[i]));
		}
	}
	// Runs even if the list is null or the caller gave no output list, so a release function must
	// cope with a null list. The counted form wins; the legacy one, without a count, serves
	// instances converted from an older table.
	if (callbacks->free_property_list_func) {
		callbacks->free_property_list_func(instance_data, list, count);
	} else if (legacy_callbacks && legacy_callbacks->free_property_list_func) {
		legacy_callbacks->free_property_list_func(instance_data, list);
	}
}

// The valid flag is written only if the library has this entry. A caller that passes one should
// preset it.
Variant::Type ScriptInstanceExtension::get_property_type(const StringName &p_name, bool *r_is_valid) const {
	if (!callbacks->get_property_type_func) {
		return Variant::NIL;
	}
	QZExtensionBool valid = 0;
	const QZExtensionVariantType type = callbacks->get_property_type_func(instance_data, &p_name, &valid);
	if (r_is_valid) {
		*r_is_valid = valid != 0;
	}
	return Variant::Type(type);
}

// Without the entry r_property stays exactly as the caller filled it, which is the case for
// instances made from the older forms.
void ScriptInstanceExtension::validate_property(PropertyInfo &r_property) const {
	if (!callbacks->validate_property_func) {
		return;
	}
	qzextension_validate_property(r_property, callbacks->validate_property_func, instance_data);
}

bool ScriptInstanceExtension::property_can_revert(const StringName &p_name) const {
	if (callbacks->property_can_revert_func) {
		return callbacks->property_can_revert_func(instance_data, &p_name) != 0;
	}
	return false;
}

bool ScriptInstanceExtension::property_get_revert(const StringName &p_name, Variant &r_ret) const {
	if (callbacks->property_get_revert_func) {
		return callbacks->property_get_revert_func(instance_data, &p_name, &r_ret) != 0;
	}
	return false;
}

Object *ScriptInstanceExtension::get_owner() {
	if (callbacks->get_owner_func) {
		return static_cast<Object *>(callbacks->get_owner_func(instance_data));
	}
	return nullptr;
}

void ScriptInstanceExtension::get_property_state(List<Pair<StringName, Variant>> &r_state) {
	if (callbacks->get_property_state_func) {
		// The list travels as user data: the library calls add_property_state_pair once for each
		// pair, and each call appends to r_state.
		callbacks->get_property_state_func(instance_data, &script_instance_extension_detail::add_property_state_pair, &r_state);
		return;
	}
	// The base class gathers the state itself when the library offers no entry for it.
	ScriptInstance::get_property_state(r_state);
}

// Follows the same borrow, copy and release steps as get_property_list, with method records.
void ScriptInstanceExtension::get_method_list(List<MethodInfo> *p_list) const {
	if (!callbacks->get_method_list_func) {
		return;
	}
	uint32_t count = 0;
	const QZExtensionMethodRecord *list = callbacks->get_method_list_func(instance_data, &count);
	if (list && p_list) {
		for (uint32_t i = 0; i < count; i++) {
			p_list->push_back(script_instance_extension_detail::method_from_record(list[i]));
		}
	}
	if (callbacks->free_method_list_func) {
		callbacks->free_method_list_func(instance_data, list, count);
	} else if (legacy_callbacks && legacy_callbacks->free_method_list_func) {
		legacy_callbacks->free_method_list_func(instance_data, list);
	}
}

bool ScriptInstanceExtension::has_method(const StringName &p_method) const {
	if (callbacks->has_method_func) {
		return callbacks->has_method_func(instance_data, &p_method) != 0;
	}
	return false;
}

// The base class answers when the entry is missing, as it is on tables converted from the older
// forms.
int ScriptInstanceExtension::get_method_argument_count(const StringName &p_method, bool *r_is_valid) const {
	if (!callbacks->get_method_argument_count_func) {
		return ScriptInstance::get_method_argument_count(p_method, r_is_valid);
	}
	QZExtensionBool valid = 0;
	const QZExtensionInt count = callbacks->get_method_argument_count_func(instance_data, &p_method, &valid);
	if (r_is_valid) {
		*r_is_valid = valid != 0;
	}
	return int(count);
}

Variant ScriptInstanceExtension::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	Variant ret;
	if (!callbacks->call_func) {
		return ret; // The caller's record stays as it was.
	}
	// Preset to success, so a library that writes no error reports a call that worked.
	QZExtensionCallError error = { QZEXTENSION_CALL_OK, 0, 0 };
	// The argument pointers are passed through as they are, without copying a Variant. ret is
	// already a constructed nil value, so the library assigns to it and need not construct it.
	callbacks->call_func(instance_data, &p_method, reinterpret_cast<const QZExtensionConstVariantPtr *>(p_args), QZExtensionInt(p_argcount), &ret, &error);
	// A plain cast by number, so the interface's error codes and Callable's must keep the same
	// values.
	r_error.error = Callable::CallError::Error(error.error);
	r_error.argument = error.argument;
	r_error.expected = error.expected;
	return ret;
}

// The legacy function has no place for p_reversed, so a first-form library receives the same call
// for either direction.
void ScriptInstanceExtension::notification(int p_notification, bool p_reversed) {
	if (callbacks->notification_func) {
		callbacks->notification_func(instance_data, int32_t(p_notification), p_reversed ? 1 : 0);
	} else if (legacy_callbacks && legacy_callbacks->notification_func) {
		legacy_callbacks->notification_func(instance_data, int32_t(p_notification));
	}
}

String ScriptInstanceExtension::to_string(bool *r_valid) {
	if (!callbacks->to_string_func) {
		return String(); // The caller's flag stays as it was.
	}
	// Preset, so a library that forgets to write the flag answers "not valid" rather than
	// whatever the stack held.
	QZExtensionBool valid = 0;
	// Constructed before the call, so the library assigns to a live String. The text is returned
	// even if the flag says it is not valid.
	String text;
	callbacks->to_string_func(instance_data, &valid, &text);
	if (r_valid) {
		*r_valid = valid != 0;
	}
	return text;
}

void ScriptInstanceExtension::refcount_incremented() {
	if (callbacks->refcount_incremented_func) {
		callbacks->refcount_incremented_func(instance_data);
	}
}

// Answers false when the library does not supply the entry.
bool ScriptInstanceExtension::refcount_decremented() {
	if (callbacks->refcount_decremented_func) {
		return callbacks->refcount_decremented_func(instance_data) != 0;
	}
	return false;
}

Ref<Script> ScriptInstanceExtension::get_script() const {
	if (!callbacks->get_script_func) {
		return Ref<Script>();
	}
	Object *script = static_cast<Object *>(callbacks->get_script_func(instance_data));
	// The library returns a plain Object, and the cast checks that it really is a Script before a
	// reference is taken.
	return Ref<Script>(Object::down_cast<Script>(script));
}

bool ScriptInstanceExtension::is_placeholder() const {
	if (callbacks->is_placeholder_func) {
		return callbacks->is_placeholder_func(instance_data) != 0;
	}
	return false;
}

// Without the entry the value is dropped and r_valid stays unwritten. The getter below differs: it
// passes the request on to the base class.
void ScriptInstanceExtension::property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (!callbacks->set_fallback_func) {
		return;
	}
	const bool handled = callbacks->set_fallback_func(instance_data, &p_name, &p_value) != 0;
	if (r_valid) {
		*r_valid = handled;
	}
}

Variant ScriptInstanceExtension::property_get_fallback(const StringName &p_name, bool *r_valid) {
	if (!callbacks->get_fallback_func) {
		return ScriptInstance::property_get_fallback(p_name, r_valid);
	}
	Variant ret;
	const bool handled = callbacks->get_fallback_func(instance_data, &p_name, &ret) != 0;
	if (r_valid) {
		*r_valid = handled;
	}
	return ret;
}

// Null means the library named no language or returned an object that is not a ScriptLanguage, so
// callers must test the result.
ScriptLanguage *ScriptInstanceExtension::get_language() {
	if (callbacks->get_language_func) {
		return Object::down_cast<ScriptLanguage>(static_cast<Object *>(callbacks->get_language_func(instance_data)));
	}
	return nullptr;
}
