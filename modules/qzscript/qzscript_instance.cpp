// The instance of a QZScript an object carries: its member values, property access through the
// script's accessors and `_get`/`_set`, calls along the base chain and notifications.
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_rpc_callable.h"

#include "core/object/class_db.h"

namespace {
// Serves an object's script instance: property reads and writes, method calls, notifications, text
// conversion and the shared layout of member slots. Lookups begin at the most derived script and
// follow the base pointers. Calls go through callp, which runs the first match in the chain, or
// through instance_call_own, which asks one script only and lets its callers do the walking.
// Layouts are reference counted and shared between a script and its instances; the functions
// ending in _locked rely on the caller holding instances_lock.
const StringName &instance_get_name() {
	static const StringName name("_get");
	return name;
}
const StringName &instance_set_name() {
	static const StringName name("_set");
	return name;
}
const StringName &instance_property_list_name() {
	static const StringName name("_get_property_list");
	return name;
}
const StringName &instance_notification_name() {
	static const StringName name("_notification");
	return name;
}
} // namespace

void QZScriptMemberLayout::release(QZScriptMemberLayout *p_layout) {
	if (p_layout && p_layout->refcount.unref()) {
		memdelete(p_layout);
	}
}

// Detaches the script from its current layout. Borrowing instances hold no reference, so each is
// made a counted owner before the script's own reference goes, which could be the last. With two
// borrowers and no other owner the count goes from 1 to 3 and then to 2.
void QZScript::_retire_member_layout_locked() {
	if (!instance_layout) {
		return;
	}
	for (QZScriptInstance *instance = instances.get_first(); instance; instance = instance->next_listed) {
		if (instance->layout_borrowed && instance->member_layout == instance_layout) {
			instance_layout->refcount.ref();
			instance->layout_borrowed = false;
		}
	}
	QZScriptMemberLayout::release(instance_layout);
	instance_layout = nullptr;
}

// Builds the layout on first use or when the epoch has moved on. The returned pointer carries no
// reference of its own; the script keeps the layout until the next retirement.
QZScriptMemberLayout *QZScript::_current_member_layout_locked() {
	const uint32_t epoch = qzscript_member_layout_epoch();
	if (!instance_layout || instance_layout->epoch != epoch) {
		_retire_member_layout_locked();
		instance_layout = memnew(QZScriptMemberLayout);
		instance_layout->refcount.init();
		instance_layout->epoch = epoch;
		// The larger count sizes the table: a member_count of 4 with 6 indexed names gives 6
		// slots.
		const int value_count = MAX(member_count, int(member_indices.size()));
		instance_layout->defaults.resize(value_count);
		for (const KeyValue<StringName, QZScript::MemberInfo> &entry : member_indices) {
			instance_layout->slots.insert(entry.key, entry.value.index);
			const int slot = entry.value.index;
			if (slot < 0 || slot >= value_count) {
				continue;
			}
			const QZScriptDataType &type = entry.value.data_type;
			// A container value copied into two instances would be one container shared by both.
			const bool container = type.kind == QZScriptDataType::BUILTIN && (type.builtin_type == Variant::ARRAY || type.builtin_type == Variant::DICTIONARY || type.builtin_type >= Variant::PACKED_BYTE_ARRAY);
			if (container) {
				instance_layout->fresh_slots.push_back(slot);
			} else {
				instance_layout->defaults[slot] = QZScriptFunction::_get_default_variant_for_data_type(type);
			}
		}
	}
	return instance_layout;
}

// Adds a reference for the caller, who has to release it.
QZScriptMemberLayout *QZScript::_acquire_member_layout_locked() {
	QZScriptMemberLayout *layout = _current_member_layout_locked();
	layout->refcount.ref();
	return layout;
}

void QZScriptInstance::record_layout() {
	QZScriptMemberLayout *previous = nullptr;
	{
		MutexLock lock(script->instances_lock);
		QZScriptMemberLayout *layout = script->_acquire_member_layout_locked();
		// Read only after the acquire, which may retire the old layout and turn this instance from
		// borrower into owner. Testing layout_borrowed earlier would miss the reference added
		// there and leak it.
		previous = layout_borrowed ? nullptr : member_layout;
		layout_borrowed = false;
		member_layout = layout;
	}
	// Done after the lock is dropped, since the last release deletes the layout with its default
	// values.
	QZScriptMemberLayout::release(previous);
}

namespace {
// Calls p_method of p_script with the instance when the script is valid and has it.
bool instance_call_own(const QZScript *p_script, const StringName &p_method, QZScriptInstance *p_instance, const Variant **p_args, int p_argcount, Variant &r_result) {
	if (!p_script->valid) {
		return false;
	}
	QZScriptFunction *const *function = p_script->member_functions.getptr(p_method);
	if (!function) {
		return false;
	}
	Callable::CallError ce;
	r_result = (*function)->call(p_instance, p_args, p_argcount, ce);
	return ce.error == Callable::CallError::CALL_OK;
}
} // namespace

// Fits a value to a member's declared type. The value is kept as it is if the type accepts it or
// is untyped; otherwise the builtin type's constructor converts it. If a float member does not
// accept the int 3 directly, the constructor yields 3.0.
bool QZScriptInstance::fit_member_value(const QZScriptDataType &p_type, const Variant &p_value, Variant &r_value) {
	r_value = p_value;
	if (p_type.is_type(r_value)) {
		return true;
	}
	if (p_type.kind == QZScriptDataType::VARIANT) {
		return true;
	}
	Callable::CallError ce;
	const Variant *argument = &p_value;
	Variant::construct(p_type.builtin_type, r_value, &argument, 1, ce);
	return ce.error == Callable::CallError::CALL_OK && p_type.is_type(r_value);
}

// The member table comes first, then each script from the most derived up is asked for a static
// variable and after that for its `_set`. A `_set` in a derived script thus sees a name before a
// static variable of its base does. False means the value was refused or nobody took the name.
bool QZScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	if (script.is_null()) {
		return false;
	}
	if (const QZScript::MemberInfo *member = script->member_indices.getptr(p_name)) {
		Variant value;
		if (!QZScriptInstance::fit_member_value(member->data_type, p_value, value)) {
			return false;
		}
		// With a setter the slot is not written here; the setter gets the fitted value and decides
		// what to store. An invalid script skips its setter and the slot is written directly.
		if (script->valid && !member->setter.is_empty()) {
			const Variant *argument = &value;
			Callable::CallError ce;
			callp(member->setter, &argument, 1, ce);
			return ce.error == Callable::CallError::CALL_OK;
		}
		if (member->index < 0 || member->index >= int(members->values.size())) {
			return false;
		}
		members->values[member->index] = value;
		return true;
	}
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (const QZScript::MemberInfo *variable = current->static_variable_indices.getptr(p_name)) {
			Variant value;
			if (!QZScriptInstance::fit_member_value(variable->data_type, p_value, value)) {
				return false;
			}
			if (current->valid && !variable->setter.is_empty()) {
				const Variant *argument = &value;
				Callable::CallError ce;
				callp(variable->setter, &argument, 1, ce);
				return ce.error == Callable::CallError::CALL_OK;
			}
			current->static_variables.write[variable->index] = value;
			return true;
		}
		// `_set` gets the value as the caller passed it, without type fitting. Only a bool true
		// counts as handled; anything else lets the search go on to the base.
		Variant name = p_name;
		const Variant *arguments[2] = { &name, &p_value };
		Variant handled;
		if (instance_call_own(current, instance_set_name(), this, arguments, 2, handled) && handled.get_type() == Variant::BOOL && handled.operator bool()) {
			return true;
		}
	}
	return false;
}

// Tries the member table, then per script the constants, static variables, signals, methods, inner
// classes and finally `_get`, where nil counts as no answer. The first hit wins, so a constant in
// a derived script hides a signal of the same name in its base.
bool QZScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	if (script.is_null()) {
		return false;
	}
	QZScriptInstance *self = const_cast<QZScriptInstance *>(this);
	if (const QZScript::MemberInfo *member = script->member_indices.getptr(p_name)) {
		if (script->valid && !member->getter.is_empty()) {
			Callable::CallError ce;
			Variant value = self->callp(member->getter, nullptr, 0, ce);
			// A failing getter reads as nil, and the property still counts as found.
			r_ret = ce.error == Callable::CallError::CALL_OK ? value : Variant();
		} else {
			r_ret = (member->index >= 0 && member->index < int(members->values.size())) ? members->values[member->index] : Variant();
		}
		return true;
	}
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (const Variant *constant = current->constants.getptr(p_name)) {
			r_ret = *constant;
			return true;
		}
		if (const QZScript::MemberInfo *variable = current->static_variable_indices.getptr(p_name)) {
			if (current->valid && !variable->getter.is_empty()) {
				Callable::CallError ce;
				Variant value = current->callp(variable->getter, nullptr, 0, ce);
				r_ret = ce.error == Callable::CallError::CALL_OK ? value : Variant();
			} else {
				r_ret = current->static_variables[variable->index];
			}
			return true;
		}
		if (current->signals.has(p_name)) {
			r_ret = Signal(owner, p_name);
			return true;
		}
		if (current->valid && current->member_functions.has(p_name)) {
			// A method the remote-call configuration names is read as a remote-callable value.
			if (script->rpc_config.has(p_name)) {
				r_ret = Callable(memnew(QZScriptRPCCallable(owner, p_name)));
			} else {
				r_ret = Callable(owner, p_name);
			}
			return true;
		}
		if (const Ref<QZScript> *inner = current->subclasses.getptr(p_name)) {
			r_ret = *inner;
			return true;
		}
		Variant name = p_name;
		const Variant *arguments[1] = { &name };
		Variant value;
		if (instance_call_own(current, instance_get_name(), self, arguments, 1, value) && value.get_type() != Variant::NIL) {
			r_ret = value;
			return true;
		}
	}
	return false;
}

// Only the member table is consulted; static variables, constants and names served by `_get` give
// NIL with r_is_valid false.
Variant::Type QZScriptInstance::get_property_type(const StringName &p_name, bool *r_is_valid) const {
	if (script.is_valid()) {
		if (const QZScript::MemberInfo *member = script->member_indices.getptr(p_name)) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return member->property_info.type;
		}
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return Variant::NIL;
}

// Builds one block per script, most derived first: its members, then what its `_get_property_list`
// returns. Each entry passes through validate_property before it is appended.
void QZScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	QZScriptInstance *self = const_cast<QZScriptInstance *>(this);
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		List<PropertyInfo> block;
		// The script's own members in slot order come first.
		LocalVector<Pair<int, StringName>> own;
		for (const KeyValue<StringName, QZScript::MemberInfo> &entry : current->member_indices) {
			// The index table can also carry inherited names; the test against members leaves
			// those to the base script's own block.
			if (current->members.has(entry.key)) {
				own.push_back(Pair<int, StringName>(entry.value.index, entry.key));
			}
		}
		struct ByIndex {
			bool operator()(const Pair<int, StringName> &a, const Pair<int, StringName> &b) const { return a.first < b.first; }
		};
		own.sort_custom<ByIndex>();
		for (const Pair<int, StringName> &entry : own) {
			block.push_back(current->member_indices[entry.second].property_info);
		}
		Variant listed;
		if (instance_call_own(current, instance_property_list_name(), self, nullptr, 0, listed)) {
			if (listed.get_type() != Variant::ARRAY) {
				CHECK_FAIL_MSG(true, "Wrong type for \"_get_property_list()\", must be an array of dictionaries.");
			}
			const Array list = listed;
			for (int i = 0; i < list.size(); i++) {
				const Dictionary entry = list[i];
				CHECK_CONTINUE(!entry.has("name"));
				CHECK_CONTINUE(!entry.has("type"));
				PropertyInfo info;
				info.name = entry["name"].operator String();
				info.type = Variant::Type(entry["type"].operator int64_t());
				if (entry.has("hint")) {
					info.hint = PropertyHint(entry["hint"].operator int64_t());
				}
				if (entry.has("hint_string")) {
					info.hint_string = entry["hint_string"];
				}
				if (entry.has("usage")) {
					info.usage = uint32_t(entry["usage"].operator int64_t());
				}
				if (entry.has("class_name")) {
					info.class_name = entry["class_name"];
				}
				// An empty name is accepted only without the storage flag, since a stored property
				// needs a name to be found again.
				CHECK_CONTINUE(info.name.is_empty() && (info.usage & PROPERTY_USAGE_STORAGE));
				CHECK_CONTINUE(int(info.type) < 0 || info.type >= Variant::VARIANT_MAX);
				block.push_back(info);
			}
		}
		for (PropertyInfo &info : block) {
			validate_property(info);
			p_properties->push_back(info);
		}
	}
}

// Offers the property to the nearest valid script with `_validate_property`. The script edits the
// dictionary in place, dictionaries being shared by reference, and the result is read back. The
// first successful call ends the walk; after a failed one the base is tried.
void QZScriptInstance::validate_property(PropertyInfo &r_property) const {
	QZScriptInstance *self = const_cast<QZScriptInstance *>(this);
	static const StringName validate_name("_validate_property");
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (!current->valid || !current->member_functions.has(validate_name)) {
			continue;
		}
		Variant property = r_property.operator Dictionary();
		const Variant *arguments[1] = { &property };
		Variant ignored;
		if (instance_call_own(current, validate_name, self, arguments, 1, ignored)) {
			r_property = PropertyInfo::from_dict(property);
			return;
		}
	}
}

// One script answering true is enough; false, a non-bool or a failed call passes the question to
// the base.
bool QZScriptInstance::property_can_revert(const StringName &p_name) const {
	QZScriptInstance *self = const_cast<QZScriptInstance *>(this);
	static const StringName can_revert_name("_property_can_revert");
	Variant name = p_name;
	const Variant *arguments[1] = { &name };
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		Variant result;
		if (instance_call_own(current, can_revert_name, self, arguments, 1, result) && result.get_type() == Variant::BOOL && result.operator bool()) {
			return true;
		}
	}
	return false;
}

bool QZScriptInstance::property_get_revert(const StringName &p_name, Variant &r_ret) const {
	QZScriptInstance *self = const_cast<QZScriptInstance *>(this);
	static const StringName get_revert_name("_property_get_revert");
	Variant name = p_name;
	const Variant *arguments[1] = { &name };
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		Variant result;
		if (instance_call_own(current, get_revert_name, self, arguments, 1, result) && result.get_type() != Variant::NIL) {
			r_ret = result;
			return true;
		}
	}
	return false;
}

void QZScriptInstance::get_method_list(List<MethodInfo> *p_list) const {
	if (script.is_valid()) {
		script->get_script_method_list(p_list);
	}
}

bool QZScriptInstance::has_method(const StringName &p_method) const {
	return script.is_valid() && script->find_function(p_method) != nullptr;
}

int QZScriptInstance::get_method_argument_count(const StringName &p_method, bool *r_is_valid) const {
	QZScriptFunction *function = script.is_valid() ? script->find_function(p_method) : nullptr;
	if (r_is_valid) {
		*r_is_valid = function != nullptr;
	}
	// Zero is also the answer for a missing method; r_is_valid tells that apart from a method
	// without parameters.
	return function ? function->argument_count : 0;
}

// Runs the nearest valid script's version of the method, so a derived method hides the one in its
// base. Every call of `_ready` through here first runs the implicit ready functions, even if no
// script defines `_ready` itself.
Variant QZScriptInstance::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	static const StringName ready_name("_ready");
	if (p_method == ready_name) {
		run_implicit_ready();
	}
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (!current->valid) {
			continue;
		}
		if (QZScriptFunction *const *function = current->member_functions.getptr(p_method)) {
			return (*function)->call(this, p_args, p_argcount, r_error);
		}
	}
	r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	return Variant();
}

namespace {
// Calls `_notification` of every script of the chain that has it. Out of line: every object is told
// of its creation and deletion, and the test before the call should stay a few loads.
__attribute__((noinline)) void instance_notify_chain(QZScriptInstance *p_instance, int p_notification, bool p_reversed) {
	LocalVector<QZScript *> chain;
	for (QZScript *current = p_instance->script.ptr(); current; current = current->base.ptr()) {
		chain.push_back(current);
	}
	Variant what = p_notification;
	const Variant *arguments[1] = { &what };
	// For a chain of three, i = 0 picks index 3 - 1 - 0 = 2, the top base, and i = 2 picks index
	// 0; reversed, the index is i itself.
	for (uint32_t i = 0; i < chain.size(); i++) {
		// The chain runs from the most derived script: the top base comes first unless reversed.
		QZScript *current = chain[p_reversed ? i : chain.size() - 1 - i];
		Variant ignored;
		instance_call_own(current, instance_notification_name(), p_instance, arguments, 1, ignored);
	}
}
} // namespace

void QZScriptInstance::notification(int p_notification, bool p_reversed) {
	if (script.is_null() || !script->valid) {
		return;
	}
	// Most classes have no notification handler: one remembered answer per script, no chain built.
	const uint64_t epoch = qzscript_member_layout_epoch();
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (current->has_own_notification_handler(epoch)) {
			instance_notify_chain(this, p_notification, p_reversed);
			return;
		}
	}
}

// r_valid turns true only after a successful call that returned a String, so an empty result with
// r_valid false means the script supplied no text.
String QZScriptInstance::to_string(bool *r_valid) {
	static const StringName to_string_name("_to_string");
	if (r_valid) {
		*r_valid = false;
	}
	if (!has_method(to_string_name)) {
		return String();
	}
	Callable::CallError ce;
	Variant result = callp(to_string_name, nullptr, 0, ce);
	if (ce.error != Callable::CallError::CALL_OK) {
		return String();
	}
	if (result.get_type() != Variant::STRING) {
		FAIL_V_MSG(String(), "Wrong type for " + String(to_string_name) + ", must be a String.");
	}
	if (r_valid) {
		*r_valid = true;
	}
	return result;
}

// Runs the implicit ready functions from the top base down to the most derived script, so that a
// derived one can rely on what its bases set up. A failed call does not stop the next.
void QZScriptInstance::run_implicit_ready() {
	LocalVector<QZScript *> chain;
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		chain.push_back(current);
	}
	// The index is signed on purpose: an unsigned one would satisfy i >= 0 forever.
	for (int i = int(chain.size()) - 1; i >= 0; i--) {
		if (chain[i]->valid && chain[i]->implicit_ready) {
			Callable::CallError ce;
			chain[i]->implicit_ready->call(this, nullptr, 0, ce);
		}
	}
}
