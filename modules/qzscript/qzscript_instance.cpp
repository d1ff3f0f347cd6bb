// The instance of a QZScript an object carries: its member values, property access through the
// script's accessors and `_get`/`_set`, calls along the base chain and notifications.
#include "modules/qzscript/qzscript.h"

#include "core/object/class_db.h"

namespace {
const StringName &get_name_of_get() {
	static const StringName name("_get");
	return name;
}
const StringName &get_name_of_set() {
	static const StringName name("_set");
	return name;
}
const StringName &get_name_of_property_list() {
	static const StringName name("_get_property_list");
	return name;
}
const StringName &get_name_of_notification() {
	static const StringName name("_notification");
	return name;
}
} // namespace

void QZScriptInstance::record_layout() {
	member_layout.clear();
	for (const KeyValue<StringName, QZScript::MemberInfo> &entry : script->member_indices) {
		member_layout.insert(entry.key, entry.value.index);
	}
}

bool QZScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	if (script.is_null()) {
		return false;
	}
	if (const QZScript::MemberInfo *member = script->member_indices.getptr(p_name)) {
		if (member->index < 0 || member->index >= int(members->values.size())) {
			return false;
		}
		Variant value = p_value;
		const QZScriptDataType &type = member->data_type;
		if (type.kind != QZScriptDataType::VARIANT && !type.is_type(value)) {
			// A built-in type takes what converts to it; anything else is refused.
			if (type.kind == QZScriptDataType::BUILTIN && Variant::can_convert_strict(value.get_type(), type.builtin_type)) {
				Callable::CallError ce;
				const Variant *argument = &p_value;
				Variant::construct(type.builtin_type, value, &argument, 1, ce);
				if (ce.error != Callable::CallError::CALL_OK) {
					return false;
				}
			} else {
				return false;
			}
		}
		if (!member->setter.is_empty()) {
			const Variant *argument = &value;
			Callable::CallError ce;
			callp(member->setter, &argument, 1, ce);
			return ce.error == Callable::CallError::CALL_OK;
		}
		members->values[member->index] = value;
		return true;
	}
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (const QZScript::MemberInfo *member = current->static_variable_indices.getptr(p_name)) {
			if (!member->setter.is_empty()) {
				const Variant *argument = &p_value;
				Callable::CallError ce;
				callp(member->setter, &argument, 1, ce);
				return ce.error == Callable::CallError::CALL_OK;
			}
			if (member->data_type.kind != QZScriptDataType::VARIANT && !member->data_type.is_type(p_value)) {
				return false;
			}
			current->static_variables.write[member->index] = p_value;
			return true;
		}
	}
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (QZScriptFunction *const *function = current->member_functions.getptr(get_name_of_set())) {
			Variant name = p_name;
			const Variant *arguments[2] = { &name, &p_value };
			Callable::CallError ce;
			Variant handled = (*function)->call(this, arguments, 2, ce);
			if (ce.error == Callable::CallError::CALL_OK && handled.get_type() == Variant::BOOL && handled.operator bool()) {
				return true;
			}
		}
	}
	return false;
}

bool QZScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	if (script.is_null()) {
		return false;
	}
	QZScriptInstance *self = const_cast<QZScriptInstance *>(this);
	if (const QZScript::MemberInfo *member = script->member_indices.getptr(p_name)) {
		if (!member->getter.is_empty()) {
			Callable::CallError ce;
			r_ret = self->callp(member->getter, nullptr, 0, ce);
			return ce.error == Callable::CallError::CALL_OK;
		}
		if (member->index < 0 || member->index >= int(members->values.size())) {
			return false;
		}
		r_ret = members->values[member->index];
		return true;
	}
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (const QZScript::MemberInfo *member = current->static_variable_indices.getptr(p_name)) {
			if (!member->getter.is_empty()) {
				Callable::CallError ce;
				r_ret = self->callp(member->getter, nullptr, 0, ce);
				return ce.error == Callable::CallError::CALL_OK;
			}
			r_ret = current->static_variables[member->index];
			return true;
		}
		if (const Variant *constant = current->constants.getptr(p_name)) {
			r_ret = *constant;
			return true;
		}
	}
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		if (QZScriptFunction *const *function = current->member_functions.getptr(get_name_of_get())) {
			Variant name = p_name;
			const Variant *arguments[1] = { &name };
			Callable::CallError ce;
			Variant value = (*function)->call(self, arguments, 1, ce);
			if (ce.error == Callable::CallError::CALL_OK && value.get_type() != Variant::NIL) {
				r_ret = value;
				return true;
			}
		}
	}
	return false;
}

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

void QZScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	if (script.is_null()) {
		return;
	}
	script->get_script_property_list(p_properties);
	// Each class of the chain may add properties of its own through `_get_property_list`.
	QZScriptInstance *self = const_cast<QZScriptInstance *>(this);
	for (const QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		QZScriptFunction *const *function = current->member_functions.getptr(get_name_of_property_list());
		if (!function) {
			continue;
		}
		Callable::CallError ce;
		Variant result = (*function)->call(self, nullptr, 0, ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			continue;
		}
		if (result.get_type() != Variant::ARRAY) {
			CHECK_CONTINUE_MSG(true, "Wrong type for _get_property_list, must be an array of dictionaries.");
		}
		const Array list = result;
		for (int i = 0; i < list.size(); i++) {
			if (list[i].get_type() != Variant::DICTIONARY) {
				continue;
			}
			p_properties->push_back(PropertyInfo::from_dict(list[i]));
		}
	}
}

void QZScriptInstance::get_method_list(List<MethodInfo> *p_list) const {
	if (script.is_valid()) {
		script->get_script_method_list(p_list);
	}
}

bool QZScriptInstance::has_method(const StringName &p_method) const {
	return script.is_valid() && script->find_function(p_method) != nullptr;
}

Variant QZScriptInstance::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	QZScriptFunction *function = script.is_valid() ? script->find_function(p_method) : nullptr;
	if (!function) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	return function->call(this, p_args, p_argcount, r_error);
}

void QZScriptInstance::notification(int p_notification, bool p_reversed) {
	if (script.is_null()) {
		return;
	}
	LocalVector<QZScript *> chain;
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		chain.push_back(current);
	}
	Variant what = p_notification;
	const Variant *arguments[1] = { &what };
	for (uint32_t i = 0; i < chain.size(); i++) {
		// Base first unless reversed: the chain was gathered from the most derived script.
		QZScript *current = chain[p_reversed ? i : chain.size() - 1 - i];
		QZScriptFunction *const *function = current->member_functions.getptr(get_name_of_notification());
		if (!function) {
			continue;
		}
		Callable::CallError ce;
		(*function)->call(this, arguments, 1, ce);
	}
}

void QZScriptInstance::run_implicit_ready() {
	LocalVector<QZScript *> chain;
	for (QZScript *current = script.ptr(); current; current = current->base.ptr()) {
		chain.push_back(current);
	}
	for (int i = int(chain.size()) - 1; i >= 0; i--) {
		if (chain[i]->implicit_ready) {
			Callable::CallError ce;
			chain[i]->implicit_ready->call(this, nullptr, 0, ce);
		}
	}
}
