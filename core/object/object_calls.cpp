// Object method calls, scripts and translation: dynamic calls by name (script instance first, then
// the class database, plus the built-in "free"), method queries, the virtual look-up of extension
// classes, attaching a script, the object's text form and message translation.

#include "core/object/object.h"

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/method_bind.h"
#include "core/object/script_language.h"
#include "core/string/translation_domain.h"
#include "core/string/translation_server.h"
#include "core/templates/local_vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace {

const StringName &_free_name() {
	static const StringName name("free", true);
	return name;
}

// Whether a script instance's answer ends the call: it either ran the method or found it and
// refused the arguments. Only "no such method" and "no instance" let the class database try.
bool _script_call_settled(Callable::CallError::Error p_error, bool p_const_call) {
	switch (p_error) {
		case Callable::CallError::CALL_OK:
		case Callable::CallError::CALL_ERROR_INVALID_ARGUMENT:
		case Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS:
		case Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS:
			return true;
		case Callable::CallError::CALL_ERROR_METHOD_NOT_CONST:
			return !p_const_call;
		default:
			return false;
	}
}

} // namespace

// ---- Dynamic calls.

// callp and call_const set only the code of the caller's call-error record: the argument index
// and the expected value stay as the caller left them unless the called method fills them.
Variant Object::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	r_error.error = Callable::CallError::CALL_OK;

	if (p_method == _free_name()) {
		if (is_ref_counted()) {
			// A reference-counted object belongs to its references; freeing it by hand would leave
			// them dangling. The call is refused like an unknown method, and nothing is printed.
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		// A receiver of the predelete notification may cancel; the object then stays alive.
		memdelete(this);
		return Variant();
	}

	if (script_instance) {
		Variant ret = script_instance->callp(p_method, p_args, p_argcount, r_error);
		if (_script_call_settled(r_error.error, false)) {
			return ret;
		}
	}

	MethodBind *method = ClassDB::get_method(get_type_name(), p_method);
	if (method) {
		r_error.error = Callable::CallError::CALL_OK;
		return method->call(this, p_args, p_argcount, r_error);
	}

	r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	return Variant();
}

Variant Object::call_const(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	r_error.error = Callable::CallError::CALL_OK;

	if (p_method == _free_name()) {
		r_error.error = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
		return Variant();
	}

	if (script_instance) {
		Variant ret = script_instance->call_const(p_method, p_args, p_argcount, r_error);
		if (_script_call_settled(r_error.error, true)) {
			return ret;
		}
	}

	MethodBind *method = ClassDB::get_method(get_type_name(), p_method);
	r_error.error = Callable::CallError::CALL_OK;
	if (!method) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	if (!method->is_const()) {
		r_error.error = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
		return Variant();
	}
	return method->call(this, p_args, p_argcount, r_error);
}

Variant Object::_call_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (p_argcount < 1) {
		r_error = Callable::CallError();
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return Variant();
	}
	const Variant::Type name_type = p_args[0]->get_type();
	if (name_type != Variant::STRING && name_type != Variant::STRING_NAME) {
		r_error = Callable::CallError();
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING_NAME;
		return Variant();
	}
	const StringName method = *p_args[0];
	return callp(method, p_args + 1, p_argcount - 1, r_error);
}

Variant Object::callv(const StringName &p_method, const Array &p_args) {
	// Pointers to the array's own elements: the arguments are not copied.
	const int argcount = p_args.size();
	LocalVector<const Variant *> argptrs;
	argptrs.resize(uint32_t(argcount));
	for (int i = 0; i < argcount; i++) {
		argptrs[uint32_t(i)] = &p_args[i];
	}

	Callable::CallError call_error;
	const Variant **args = argcount > 0 ? argptrs.ptr() : nullptr;
	Variant ret = callp(p_method, args, argcount, call_error);
	if (call_error.error != Callable::CallError::CALL_OK) {
		FAIL_V_MSG(Variant(), vformat("Error calling method from 'callv': %s.", Variant::get_call_error_text(this, p_method, args, argcount, call_error)));
	}
	return ret;
}

// ---- Deferred calls and sets (queues).

Error Object::call_deferredp(const StringName &p_method, const Variant **p_args, int p_argcount) {
	CallQueue *queue = MessageQueue::get_singleton();
	CHECK_NULL_V_MSG(queue, ERR_UNCONFIGURED, "No message queue exists to defer the call to.");
	return queue->push_call(get_instance_id(), p_method, p_args, p_argcount, false);
}

void Object::set_deferred(const StringName &p_property, const Variant &p_value) {
	CallQueue *queue = MessageQueue::get_singleton();
	CHECK_NULL_MSG(queue, "No message queue exists to defer the property write to.");
	queue->push_set(get_instance_id(), p_property, p_value);
}

Variant Object::_call_deferred_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	r_error = Callable::CallError();
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return Variant();
	}
	const Variant::Type name_type = p_args[0]->get_type();
	if (name_type != Variant::STRING && name_type != Variant::STRING_NAME) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING_NAME;
		return Variant();
	}
	const StringName method = *p_args[0];
	CallQueue *queue = MessageQueue::get_singleton();
	CHECK_NULL_V_MSG(queue, Variant(), "No message queue exists to defer the call to.");
	queue->push_call(get_instance_id(), method, p_args + 1, p_argcount - 1, true);
	return Variant();
}

// ---- Method queries.

bool Object::has_method(const StringName &p_method) const {
	if (p_method == _free_name()) {
		return true;
	}
	if (script_instance && script_instance->has_method(p_method)) {
		return true;
	}
	if (ClassDB::get_method(get_type_name(), p_method)) {
		return true;
	}
	if (has_ancestor(ANCESTOR_SCRIPT)) {
		return static_cast<const Script *>(this)->has_static_method(p_method);
	}
	return false;
}

int Object::get_method_argument_count(const StringName &p_method, bool *r_valid) const {
	if (p_method == _free_name()) {
		if (r_valid) {
			*r_valid = true;
		}
		return 0;
	}

	if (script_instance) {
		bool valid = false;
		const int count = script_instance->get_method_argument_count(p_method, &valid);
		if (valid) {
			if (r_valid) {
				*r_valid = true;
			}
			return count;
		}
	}

	{
		bool valid = false;
		const int count = ClassDB::get_method_argument_count(get_type_name(), p_method, &valid);
		if (valid) {
			if (r_valid) {
				*r_valid = true;
			}
			return count;
		}
	}

	if (has_ancestor(ANCESTOR_SCRIPT)) {
		// The script itself, then the scripts it extends, up to the root.
		Ref<Script> script(const_cast<Script *>(static_cast<const Script *>(this)));
		while (script.is_valid()) {
			bool valid = false;
			const int count = script->get_script_method_argument_count(p_method, &valid);
			if (valid) {
				if (r_valid) {
					*r_valid = true;
				}
				return count;
			}
			script = script->get_base_script();
		}
	}

	if (r_valid) {
		*r_valid = false;
	}
	return 0;
}

void Object::get_method_list(List<MethodInfo> *p_list) const {
	ClassDB::get_method_list(get_type_name(), p_list, false);
	if (script_instance) {
		script_instance->get_method_list(p_list);
	}
}

Array Object::_get_method_list_bind() const {
	List<MethodInfo> methods;
	get_method_list(&methods);
	Array ret;
	for (const MethodInfo &method : methods) {
		ret.push_back(Dictionary(method));
	}
	return ret;
}

void Object::_get_extension_virtual(uint32_t p_hash, void *&r_slot, const StringName &p_name, bool p_compatibility) const {
	void *result = nullptr;
	const ObjectQZExtension *record = extension;
	if (record) {
		// The forms that answer call data are usable only with the callback that takes it.
		const bool with_data = record->call_virtual_with_data_callback != nullptr;
		if (record->virtual_data_by_hash && with_data) {
			result = record->virtual_data_by_hash(record->class_userdata, &p_name, p_hash);
		} else if (record->virtual_by_hash) {
			result = record->virtual_by_hash(record->class_userdata, &p_name, p_hash);
		} else if (p_compatibility || ClassDB::get_virtual_method_compatibility_hashes(get_type_name(), p_name).is_empty()) {
			// A look-up by name alone cannot tell signatures apart, so it is used only where there is
			// a single one (or the caller is the compatibility form itself).
			if (record->virtual_data_by_name && with_data) {
				result = record->virtual_data_by_name(record->class_userdata, &p_name);
			} else if (record->virtual_by_name) {
				result = record->virtual_by_name(record->class_userdata, &p_name);
			}
		}
	}
	// All bits set: the extension does not implement it, and callers do not ask again.
	r_slot = result ? result : reinterpret_cast<void *>(~uintptr_t(0));
}

// ---- Scripts.

void Object::set_script(const Variant &p_script) {
	const Variant current = script_instance ? Variant(script_instance->get_script()) : Variant();
	if (current == p_script) {
		return;
	}

	// Held for the rest of the call, so that the script outlives the replacement of its instance.
	Ref<Script> s;
	Object *candidate = p_script.get_validated_object();
	if (candidate && candidate->has_ancestor(ANCESTOR_SCRIPT)) {
		s = Ref<Script>(static_cast<Script *>(candidate));
	}

	if (p_script.get_type() == Variant::OBJECT && static_cast<Object *>(p_script) != nullptr) {
		CHECK_FAIL_MSG(s.is_null(), "Cannot set object script. Parameter should be null or a reference to a valid script.");
		CHECK_FAIL_MSG(s->is_abstract(), vformat("Cannot set object script. Script '%s' should not be abstract.", s->get_script_path()));
	}

	if (script_instance) {
		script_instance->dispose();
		_store_script_instance(nullptr);
	}

	if (s.is_valid() && s->can_instantiate()) {
		_store_script_instance(s->instance_create(this));
	}

	notify_property_list_changed();
	static const StringName script_changed_name("script_changed", true);
	emit_signalp(script_changed_name, nullptr, 0);
}

Variant Object::get_script() const {
	return script_instance ? Variant(script_instance->get_script()) : Variant();
}

void Object::set_script_instance(ScriptInstance *p_instance) {
	if (script_instance == p_instance) {
		return;
	}
	if (script_instance) {
		script_instance->dispose();
	}
	_store_script_instance(p_instance);
}

void Object::_store_script_instance(ScriptInstance *p_instance) {
	script_instance = p_instance;
	script_listens_to_references = p_instance && p_instance->listens_to_references();
}

// ---- Text form.

String Object::to_string() {
	if (script_instance) {
		bool valid = false;
		String text = script_instance->to_string(&valid);
		if (valid) {
			return text;
		}
	}
	if (extension && extension->to_string_callback) {
		bool valid = false;
		String text;
		extension->to_string_callback(extension_instance, &valid, &text);
		if (valid) {
			return text;
		}
	}
	return _to_string();
}

// ---- Translation.

String Object::tr(const StringName &p_message, const StringName &p_context) const {
	TranslationServer *server = TranslationServer::get_singleton();
	if (!can_translate || !server) {
		return p_message;
	}
	return server->get_or_add_domain(get_translation_domain())->translate(p_message, p_context);
}

String Object::tr_n(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context) const {
	TranslationServer *server = TranslationServer::get_singleton();
	if (!can_translate || !server) {
		return p_n == 1 ? String(p_message) : String(p_message_plural);
	}
	return server->get_or_add_domain(get_translation_domain())->translate_plural(p_message, p_message_plural, p_n, p_context);
}

String Object::get_effective_locale() const {
	TranslationServer *server = TranslationServer::get_singleton();
	if (!server) {
		// Nothing to shape for before the translation service exists.
		return String();
	}
	const StringName domain_name = get_translation_domain();
	if (server->has_domain(domain_name)) {
		const String locale_override = server->get_or_add_domain(domain_name)->get_locale_override();
		if (!locale_override.is_empty()) {
			return locale_override;
		}
	}
	return server->get_locale();
}
