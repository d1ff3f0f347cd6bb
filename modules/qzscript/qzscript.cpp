// The least QZScript resource and instance: function ownership, the base chain, lambda pointers
// that follow the script's lifetime, member storage and the abandonment of suspended calls.
#include "modules/qzscript/qzscript.h"

#include "modules/qzscript/qzscript_language.h"

QZScript::UpdatableFuncPtr::UpdatableFuncPtr(QZScriptFunction *p_function) {
	if (!p_function) {
		return;
	}
	ptr = p_function;
	script = p_function->script;
	if (!script) {
		return;
	}
	MutexLock lock(script->updatable_pointers_lock);
	next = script->updatable_pointers;
	if (next) {
		next->prev = this;
	}
	script->updatable_pointers = this;
}

void QZScript::UpdatableFuncPtr::release() {
	// A script that went away first has already unlinked this pointer and cleared `script`.
	if (script) {
		MutexLock lock(script->updatable_pointers_lock);
		if (prev) {
			prev->next = next;
		} else {
			script->updatable_pointers = next;
		}
		if (next) {
			next->prev = prev;
		}
	}
	script = nullptr;
	ptr = nullptr;
	prev = nullptr;
	next = nullptr;
}

QZScript::UpdatableFuncPtr::~UpdatableFuncPtr() {
	release();
}

void QZScript::add_member_function(QZScriptFunction *p_function) {
	CHECK_NULL(p_function);
	p_function->script = this;
	if (QZScriptFunction **old = member_functions.getptr(p_function->name)) {
		QZScriptFunction *replaced = *old;
		member_functions.erase(p_function->name);
		memdelete(replaced);
	}
	member_functions.insert(p_function->name, p_function);
}

QZScriptFunction *QZScript::find_function(const StringName &p_name) const {
	for (const QZScript *script = this; script; script = script->base.ptr()) {
		if (QZScriptFunction *const *function = script->member_functions.getptr(p_name)) {
			return *function;
		}
	}
	return nullptr;
}

QZScriptInstance *QZScript::create_instance(Object *p_owner) {
	CHECK_NULL_V(p_owner, nullptr);
	QZScriptInstance *instance = memnew(QZScriptInstance);
	instance->owner = p_owner;
	instance->owner_id = p_owner->get_instance_id();
	instance->script = Ref<QZScript>(this);
	instance->members = memnew(QZScriptInstance::MemberStorage);
	instance->members->refcount.init();
	instance->members->values.resize(member_count);
	p_owner->set_script_instance(instance);
	return instance;
}

ScriptInstance *QZScript::instance_create(Object *p_this) {
	return create_instance(p_this);
}

QZScript::QZScript() {}

QZScript::~QZScript() {
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		MutexLock lock(language->mutex);
		pending_states.abandon_all();
	}
	{
		MutexLock lock(updatable_pointers_lock);
		for (UpdatableFuncPtr *pointer = updatable_pointers; pointer;) {
			UpdatableFuncPtr *next = pointer->next;
			pointer->ptr = nullptr;
			pointer->script = nullptr;
			pointer->prev = nullptr;
			pointer->next = nullptr;
			pointer = next;
		}
		updatable_pointers = nullptr;
	}
	// The functions unregister themselves by name; take them out first so none looks back in.
	LocalVector<QZScriptFunction *> functions;
	for (const KeyValue<StringName, QZScriptFunction *> &entry : member_functions) {
		functions.push_back(entry.value);
	}
	member_functions.clear();
	for (QZScriptFunction *function : functions) {
		memdelete(function);
	}
}

QZScriptInstance::MemberStorage *QZScriptInstance::reference_members() {
	members->refcount.ref();
	return members;
}

void QZScriptInstance::release_members(MemberStorage *p_members) {
	if (p_members && p_members->refcount.unref()) {
		memdelete(p_members);
	}
}

bool QZScriptInstance::set(const StringName &, const Variant &) {
	return false;
}

bool QZScriptInstance::get(const StringName &, Variant &) const {
	return false;
}

Variant::Type QZScriptInstance::get_property_type(const StringName &, bool *r_is_valid) const {
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return Variant::NIL;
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

QZScriptInstance::~QZScriptInstance() {
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		MutexLock lock(language->mutex);
		pending_states.abandon_all();
	}
	release_members(members);
	members = nullptr;
}
