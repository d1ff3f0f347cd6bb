// The QZScript resource: function ownership, lambda pointers that follow recompiles, the class
// tree and its lookup, instantiation, static data, static calls, clearing, and the rebuilding of
// live instances' members when a recompile changes the layout.
#include "modules/qzscript/qzscript.h"

#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_opcodes.h"

#include "core/object/class_db.h"
#include "core/string/print_string.h"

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
	notification_handler_memo.store(0, std::memory_order_release);
}

QZScriptFunction *QZScript::find_function(const StringName &p_name) const {
	for (const QZScript *script = this; script; script = script->base.ptr()) {
		if (QZScriptFunction *const *function = script->member_functions.getptr(p_name)) {
			return *function;
		}
	}
	return nullptr;
}

namespace {
// One allocation holds a new instance and, right after it, its first member storage.
constexpr size_t SHARED_BLOCK_STORAGE_OFFSET = (sizeof(QZScriptInstance) + alignof(QZScriptInstance::MemberStorage) - 1) & ~(alignof(QZScriptInstance::MemberStorage) - 1);
constexpr size_t SHARED_BLOCK_SIZE = SHARED_BLOCK_STORAGE_OFFSET + sizeof(QZScriptInstance::MemberStorage);

QZScriptInstance::MemberStorage *shared_block_storage(void *p_block) {
	return reinterpret_cast<QZScriptInstance::MemberStorage *>(static_cast<uint8_t *>(p_block) + SHARED_BLOCK_STORAGE_OFFSET);
}

// Called once when the instance was destroyed and once when the storage's values were: the
// second call ends the storage and gives the allocation back.
void release_shared_block(void *p_block) {
	QZScriptInstance::MemberStorage *storage = shared_block_storage(p_block);
	// A holder that finds itself the only one left needs no read-modify-write: the other one has
	// released its hold and never comes back.
	if (storage->block_holders.load(std::memory_order_acquire) == 1 || storage->block_holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		storage->~MemberStorage();
		Memory::free_static(p_block, false);
	}
}
} // namespace

QZScriptInstance *QZScript::create_instance(Object *p_owner) {
	CHECK_NULL_V(p_owner, nullptr);
	void *block = Memory::alloc_static(SHARED_BLOCK_SIZE, false);
	CHECK_NULL_V(block, nullptr);
	QZScriptInstance *instance = memnew_placement(block, QZScriptInstance);
	instance->shares_block = true;
	QZScriptInstance::MemberStorage *storage = memnew_placement(shared_block_storage(block), QZScriptInstance::MemberStorage);
	storage->block_holders.store(2, std::memory_order_relaxed);
	instance->members = storage;
	instance->owner = p_owner;
	instance->owner_id = p_owner->get_instance_id();
	instance->script = QZScriptInstanceScript(this);
	{
		// Borrowed: listed in the same step, so the script sees the instance before it could
		// let the layout go.
		MutexLock lock(instances_lock);
		instance->member_layout = _current_member_layout_locked();
		instance->layout_borrowed = true;
		if (instances.is_empty()) {
			// The first listed instance: the script keeps itself for all of them.
			listed_hold = Ref<QZScript>(this);
		}
		instances.add(instance);
	}
	// The layout holds every slot's starting value: plain values are copied, containers built.
	const QZScriptMemberLayout *layout = instance->member_layout;
	storage->values = layout->defaults;
	for (const int slot : layout->fresh_slots) {
		const MemberInfo *member = nullptr;
		for (const KeyValue<StringName, MemberInfo> &entry : member_indices) {
			if (entry.value.index == slot) {
				member = &entry.value;
				break;
			}
		}
		if (member) {
			instance->members->values[slot] = QZScriptFunction::_get_default_variant_for_data_type(member->data_type);
		}
	}
	p_owner->set_script_instance(instance);
	return instance;
}

Object *QZScriptInstanceList::Iterator::operator*() const {
	return current->owner;
}

QZScriptInstanceList::Iterator &QZScriptInstanceList::Iterator::operator++() {
	current = current->next_listed;
	return *this;
}

bool QZScriptInstanceList::has(const QZScriptInstance *p_instance) const {
	return p_instance->previous_listed != nullptr || first == p_instance;
}

void QZScriptInstanceList::add(QZScriptInstance *p_instance) {
	CHECK_FAIL(has(p_instance));
	p_instance->previous_listed = nullptr;
	p_instance->next_listed = first;
	if (first) {
		first->previous_listed = p_instance;
	}
	first = p_instance;
	count++;
}

void QZScriptInstanceList::remove(QZScriptInstance *p_instance) {
	if (!has(p_instance)) {
		return;
	}
	if (p_instance->previous_listed) {
		p_instance->previous_listed->next_listed = p_instance->next_listed;
	} else {
		first = p_instance->next_listed;
	}
	if (p_instance->next_listed) {
		p_instance->next_listed->previous_listed = p_instance->previous_listed;
	}
	p_instance->previous_listed = nullptr;
	p_instance->next_listed = nullptr;
	count--;
}

bool QZScript::_remember_notification_handler(uint64_t p_epoch) const {
	static const StringName notification_name("_notification");
	const bool has = member_functions.has(notification_name);
	notification_handler_memo.store((p_epoch << 2) | 2 | (has ? 1 : 0), std::memory_order_release);
	return has;
}

QZScript::QZScript() {
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		MutexLock lock(language->mutex);
		language->script_list.insert(this);
	}
	// A script made without a file still has a path of its own, unique while it lives, for its
	// messages and its cache entry; loading or set_path replaces it.
	source_path = vformat("qzscript://%d.qz", int64_t(get_instance_id()));
}

QZScript::~QZScript() {
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		MutexLock lock(language->mutex);
		pending_states.abandon_all();
		language->script_list.erase(this);
	}
	{
		MutexLock lock(instances_lock);
		_retire_member_layout_locked();
	}
	{
		MutexLock lock(updatable_pointers_lock);
		if (is_print_verbose_enabled() && updatable_pointers) {
			int count = 0;
			for (UpdatableFuncPtr *pointer = updatable_pointers; pointer; pointer = pointer->next) {
				count++;
			}
			print_line(vformat("QZScript: %d orphaned lambdas becoming invalid at destruction of script '%s'.", count, fully_qualified_name));
		}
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
	for (QZScriptFunction *function : take_functions()) {
		memdelete(function);
	}
	// Inner classes that outlive this script must not point back at it.
	_save_orphaned_subclasses();
}

LocalVector<QZScriptFunction *> QZScript::take_functions() {
	LocalVector<QZScriptFunction *> functions;
	for (QZScriptFunction **special : { &initializer, &implicit_initializer, &implicit_ready, &static_initializer }) {
		// The initializer is a member function too; each function is taken once.
		if (*special && !member_functions.has((*special)->name)) {
			functions.push_back(*special);
		}
		*special = nullptr;
	}
	for (const KeyValue<StringName, QZScriptFunction *> &entry : member_functions) {
		functions.push_back(entry.value);
	}
	member_functions.clear();
	notification_handler_memo.store(0, std::memory_order_release);
	for (QZScriptFunction *function : retired_functions) {
		functions.push_back(function);
	}
	retired_functions.clear();
	return functions;
}

void QZScriptInstance::free_members(MemberStorage *p_members) {
	if (p_members->block_holders.load(std::memory_order_acquire) == 0) {
		memdelete(p_members);
		return;
	}
	// The storage of a shared allocation: its values go now, the rest with the allocation.
	p_members->values.reset();
	release_shared_block(reinterpret_cast<uint8_t *>(p_members) - SHARED_BLOCK_STORAGE_OFFSET);
}

void QZScriptInstance::dispose() {
	if (!shares_block) {
		memdelete(this);
		return;
	}
	void *block = this;
	this->~QZScriptInstance();
	release_shared_block(block);
}

QZScriptInstance::~QZScriptInstance() {
	// Most instances never suspend a call: they skip the process-wide lock.
	if (pending_states.was_ever_added()) {
		if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
			MutexLock lock(language->mutex);
			pending_states.abandon_all();
		}
	}
	bool layout_counted = !layout_borrowed;
	// The script's hold on itself when this was its last instance, released last of all: it may
	// free the script.
	Ref<QZScript> listed_hold;
	if (script.is_valid()) {
		MutexLock lock(script->instances_lock);
		script->instances.remove(this);
		if (script->instances.is_empty()) {
			listed_hold = std::move(script->listed_hold);
		}
		// Read once unlisted: from here on the script no longer hands this instance a reference.
		layout_counted = !layout_borrowed;
	}
	script = QZScriptInstanceScript();
	MemberStorage *own = members;
	members = nullptr;
	if (shares_block && own == shared_block_storage(this) && own->refcount.load(std::memory_order_acquire) == 1) {
		// No running call holds the first storage (a call takes its reference through this
		// instance): its values go now without touching the counters, and the allocation is left
		// to the instance alone.
		own->values.reset();
		own->block_holders.store(1, std::memory_order_relaxed);
	} else {
		release_members(own);
	}
	if (layout_counted) {
		QZScriptMemberLayout::release(member_layout);
	}
	member_layout = nullptr;
}

// ---- Instantiation and static data

void QZScript::_super_implicit_constructor(QZScript *p_script, QZScriptInstance *p_instance, Callable::CallError &r_error) {
	if (p_script->base.is_valid()) {
		_super_implicit_constructor(p_script->base.ptr(), p_instance, r_error);
		if (r_error.error != Callable::CallError::CALL_OK) {
			return;
		}
	}
	CHECK_NULL(p_script->implicit_initializer);
	if (!p_script->valid) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return;
	}
	// A class whose members all start at nil compiles to an initializer that ends at its first
	// word: the call would only report success, which is all that is done here.
	const LocalVector<int32_t> &code = p_script->implicit_initializer->code;
	if (code.size() > 0 && code[0] == OPCODE_END) {
		r_error.error = Callable::CallError::CALL_OK;
		return;
	}
	p_script->implicit_initializer->call(p_instance, nullptr, 0, r_error);
}

QZScriptFunction *QZScript::find_constructor(const QZScript *p_script) {
	for (const QZScript *script = p_script; script; script = script->base.ptr()) {
		if (script->valid && script->initializer) {
			return script->initializer;
		}
	}
	return nullptr;
}

QZScriptInstance *QZScript::_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, Callable::CallError &r_error, bool p_owner_held, uint32_t p_handed_over) {
	r_error.error = Callable::CallError::CALL_OK;
	QZScriptInstance *instance = create_instance(p_owner);
	CHECK_NULL_V(instance, nullptr);
	auto abandon = [&](const String &p_method, const Variant **p_call_args, int p_call_count) {
		const String text = Variant::get_call_error_text(p_owner, p_method, p_call_args, p_call_count, r_error);
		// The owner drops the half-made instance, which deletes it.
		p_owner->set_script_instance(nullptr);
		FAIL_V_MSG(nullptr, "Error constructing a QZScriptInstance: " + text);
	};
	_super_implicit_constructor(this, instance, r_error);
	if (r_error.error != Callable::CallError::CALL_OK) {
		return abandon("@implicit_new", nullptr, 0);
	}
	if (p_argcount < 0) {
		return instance;
	}
	if (QZScriptFunction *constructor = find_constructor(this)) {
		if (p_owner_held) {
			constructor->call_with_held_owner(instance, p_args, p_argcount, r_error, p_handed_over);
		} else {
			constructor->call(instance, p_args, p_argcount, r_error);
		}
		if (r_error.error != Callable::CallError::CALL_OK) {
			return abandon("_init", p_args, p_argcount);
		}
	}
	return instance;
}

Variant QZScript::_new(const Variant **p_args, int p_argcount, Callable::CallError &r_error, uint32_t p_handed_over) {
	r_error.error = Callable::CallError::CALL_OK;
	if (!valid) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	const QZScript *root = this;
	while (root->base.is_valid()) {
		root = root->base.ptr();
	}
	CHECK_FAIL_V(root->native.is_null(), Variant());
	Object *owner = ClassDB::instantiate(root->native->get_name());
	CHECK_NULL_V_MSG(owner, Variant(), "Can't inherit from a virtual class.");
	if (owner->is_ref_counted()) {
		// Held from the start by the value handed back, which takes its first reference: no second
		// holder whose release would cross the count down to one again. A failed construction
		// drops that reference, which frees the object.
		Variant result(owner);
		if (!_create_instance(p_args, p_argcount, owner, r_error, true, p_handed_over)) {
			return Variant();
		}
		return result;
	}
	if (!_create_instance(p_args, p_argcount, owner, r_error)) {
		memdelete(owner);
		return Variant();
	}
	return Variant(owner);
}

ScriptInstance *QZScript::instance_create(Object *p_this) {
	CHECK_NULL_V(p_this, nullptr);
	CHECK_FAIL_V_MSG(!valid, nullptr, "Script is invalid!");
	const QZScript *root = this;
	while (root->base.is_valid()) {
		root = root->base.ptr();
	}
	if (root->native.is_valid() && p_this->get_type_name() != root->native->get_name() && !ClassDB::is_parent_class(p_this->get_type_name(), root->native->get_name())) {
		const String native_name = root->native->get_name();
		const String object_name = p_this->get_type_name();
		// An attached debugger stops on the script first, as it does on a script that fails to parse.
		if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
			language->debug_enter_parse_break(get_debug_path(), 1, "Script inherits from native type '" + native_name + "', so it can't be assigned to an object of type: '" + object_name + "'");
		}
		FAIL_V_MSG(nullptr, "Script inherits from native type '" + native_name + "', so it can't be assigned to an object of type '" + object_name + "'.");
	}
	Callable::CallError error;
	return _create_instance(nullptr, 0, p_this, error);
}

void QZScript::reset_static_variables() {
	for (const KeyValue<StringName, MemberInfo> &entry : static_variable_indices) {
		if (entry.value.data_type.kind == QZScriptDataType::BUILTIN && entry.value.index >= 0 && entry.value.index < static_variables.size()) {
			static_variables.write[entry.value.index] = QZScriptFunction::_get_default_variant_for_data_type(entry.value.data_type);
		}
	}
}

Error QZScript::run_static_initializers() {
	if (valid && static_initializer) {
		Callable::CallError error;
		static_initializer->call(nullptr, nullptr, 0, error);
		if (error.error != Callable::CallError::CALL_OK) {
			return ERR_CANT_CREATE;
		}
	}
	for (const KeyValue<StringName, Ref<QZScript>> &entry : subclasses) {
		const Error err = entry.value->run_static_initializers();
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

// ---- Calls on the script itself (static functions and `new`)

Variant QZScript::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	static const StringName new_name("new");
	if (p_method == new_name) {
		return _new(p_args, p_argcount, r_error);
	}
	if (QZScriptFunction *function = find_function(p_method)) {
		if (function->is_static) {
			return function->call(nullptr, p_args, p_argcount, r_error);
		}
		r_error.error = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
		FAIL_V_MSG(Variant(), vformat("Can't call non-static function '%s' in script.", String(p_method)));
	}
	return Script::callp(p_method, p_args, p_argcount, r_error);
}

bool QZScript::has_static_method(const StringName &p_method) const {
	QZScriptFunction *function = find_function(p_method);
	return function && function->is_static;
}

MethodInfo QZScript::get_method_info(const StringName &p_method) const {
	QZScriptFunction *function = find_function(p_method);
	return function ? function->method_info : MethodInfo();
}

StringName QZScript::get_instance_base_type() const {
	return native.is_valid() ? native->get_name() : StringName();
}

bool QZScript::has_script_signal(const StringName &p_signal) const {
	for (const QZScript *script = this; script; script = script->base.ptr()) {
		if (script->signals.has(p_signal)) {
			return true;
		}
	}
	return false;
}

void QZScript::get_script_signal_list(List<MethodInfo> *r_signals) const {
	for (const QZScript *script = this; script; script = script->base.ptr()) {
		for (const KeyValue<StringName, MethodInfo> &entry : script->signals) {
			r_signals->push_back(entry.value);
		}
	}
}

void QZScript::get_script_method_list(List<MethodInfo> *r_methods) const {
	for (const QZScript *script = this; script; script = script->base.ptr()) {
		for (const KeyValue<StringName, QZScriptFunction *> &entry : script->member_functions) {
			r_methods->push_back(entry.value->method_info);
		}
	}
}

void QZScript::get_script_property_list(List<PropertyInfo> *r_properties) const {
	// Base classes first, each class's members in slot order.
	LocalVector<const QZScript *> chain;
	for (const QZScript *script = this; script; script = script->base.ptr()) {
		chain.push_back(script);
	}
	for (int i = int(chain.size()) - 1; i >= 0; i--) {
		const QZScript *script = chain[i];
		LocalVector<const MemberInfo *> own;
		for (const KeyValue<StringName, MemberInfo> &entry : script->member_indices) {
			if (script->members.has(entry.key)) {
				own.push_back(&entry.value);
			}
		}
		struct ByIndex {
			bool operator()(const MemberInfo *a, const MemberInfo *b) const { return a->index < b->index; }
		};
		own.sort_custom<ByIndex>();
		for (const MemberInfo *member : own) {
			r_properties->push_back(member->property_info);
		}
	}
}

void QZScript::get_constants(HashMap<StringName, Variant> *r_constants) {
	for (const KeyValue<StringName, Variant> &entry : constants) {
		r_constants->insert(entry.key, entry.value);
	}
}

void QZScript::get_members(HashSet<StringName> *r_members) {
	for (const StringName &name : members) {
		r_members->insert(name);
	}
}

// ---- The class tree

QZScript *QZScript::get_root_script() {
	QZScript *script = this;
	while (script->_owner) {
		script = script->_owner;
	}
	return script;
}

bool QZScript::has_class(const QZScript *p_script) const {
	for (const QZScript *script = p_script; script; script = script->_owner) {
		if (script == this) {
			return true;
		}
	}
	return false;
}

QZScript *QZScript::find_class(const String &p_qualified_name) {
	String name = p_qualified_name;
	// A name that starts with the root's qualified name (its path, or its global class name) is
	// taken from the root; any other name is relative to this script.
	const int separator = name.find("::");
	QZScript *from = this;
	QZScript *root = get_root_script();
	if (separator >= 0) {
		const String prefix = name.substr(0, separator);
		if (prefix == root->fully_qualified_name.get_slice("::", 0) || prefix == root->source_path) {
			from = root;
			name = name.substr(separator + 2);
		} else if (prefix.contains("://")) {
			return nullptr;
		}
	} else if (name == root->fully_qualified_name || name == root->source_path) {
		return root;
	}
	if (name.is_empty()) {
		return from;
	}
	Vector<String> parts = name.split("::");
	QZScript *current = from;
	for (int i = 0; i < parts.size(); i++) {
		const Ref<QZScript> *inner = current->subclasses.getptr(StringName(parts[i]));
		if (!inner) {
			// The first part may name the outermost class itself.
			if (i == 0 && current->local_name == StringName(parts[i])) {
				continue;
			}
			return nullptr;
		}
		current = inner->ptr();
	}
	return current;
}

String QZScript::get_script_path() const {
	if (!source_path_set && !get_path().is_empty()) {
		return get_path();
	}
	return source_path;
}

String QZScript::get_debug_path() const {
	if (is_built_in() && !get_name().is_empty()) {
		return vformat("%s(%s)", get_name(), get_script_path());
	}
	return get_script_path();
}

void QZScript::set_path(const String &p_path, bool p_take_over) {
	if (!_owner) {
		Resource::set_path(p_path, p_take_over);
	}
	const String old_path = source_path;
	source_path = p_path;
	source_path_set = true;
	const String old_canonical = QZScriptCache::canonical_script_path(old_path);
	if (!old_canonical.is_empty() && fully_qualified_name.begins_with(old_canonical)) {
		fully_qualified_name = QZScriptCache::canonical_script_path(p_path) + fully_qualified_name.substr(old_canonical.length());
	}
	if (!_owner) {
		QZScriptCache::move_script(old_path, p_path);
	}
	for (const KeyValue<StringName, Ref<QZScript>> &entry : subclasses) {
		entry.value->set_path(p_path, p_take_over);
	}
}

void QZScript::set_path_cache(const String &p_path) {
	if (!_owner) {
		Resource::set_path_cache(p_path);
	}
	source_path = p_path;
	source_path_set = true;
	for (const KeyValue<StringName, Ref<QZScript>> &entry : subclasses) {
		entry.value->set_path_cache(p_path);
	}
}

void QZScript::cancel_pending_states(const String &, bool) {
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		MutexLock lock(language->mutex);
		pending_states.abandon_all();
	}
}

void QZScript::clear() {
	// Once cleared, a script stays so until the compiler fills it again.
	if (clearing) {
		return;
	}
	clearing = true;
	cancel_pending_states("Script was cleared.", false);
	// Inner classes first: their functions may hold this script as a constant, and inner classes
	// that extend each other would otherwise keep each other alive.
	for (const KeyValue<StringName, Ref<QZScript>> &entry : HashMap<StringName, Ref<QZScript>>(subclasses)) {
		entry.value->clear();
	}
	LocalVector<QZScriptFunction *> functions = take_functions();
	replace_function_pointers(HashMap<QZScriptFunction *, QZScriptFunction *>());
	// Values are released only after the tables are empty, so no destructor sees a half-cleared
	// script.
	Vector<Variant> old_statics = static_variables;
	static_variables.clear();
	static_variable_indices.clear();
	member_indices.clear();
	qzscript_member_layouts_changed();
	lambda_info.clear();
	base = Ref<QZScript>();
	valid = false;
	// Drops the inner classes and the constants (which name them too); the inner classes that
	// something else still holds are kept for the next compilation of this file to take back.
	_save_orphaned_subclasses();
	for (QZScriptFunction *function : functions) {
		memdelete(function);
	}
	old_statics.clear();
}

void QZScript::_save_orphaned_subclasses() {
	struct ClassRefWithName {
		ObjectID id;
		String qualified_name;
	};
	LocalVector<ClassRefWithName> detached;
	for (const KeyValue<StringName, Ref<QZScript>> &entry : subclasses) {
		entry.value->_owner = nullptr;
		detached.push_back({ entry.value->get_instance_id(), entry.value->fully_qualified_name });
	}
	HashMap<StringName, Ref<QZScript>> old_subclasses = std::move(subclasses);
	subclasses.clear();
	HashMap<StringName, Variant> old_constants = std::move(constants);
	constants.clear();
	// Dropping the references frees the inner classes nothing else holds.
	old_subclasses.clear();
	old_constants.clear();
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	if (!language || detached.is_empty()) {
		return;
	}
	MutexLock lock(language->mutex);
	for (const ClassRefWithName &inner : detached) {
		if (ObjectDB::get_instance(inner.id)) {
			language->orphan_subclasses[inner.qualified_name] = inner.id;
		}
	}
}

void QZScript::replace_function_pointers(const HashMap<QZScriptFunction *, QZScriptFunction *> &p_replacements) {
	MutexLock lock(updatable_pointers_lock);
	for (UpdatableFuncPtr *pointer = updatable_pointers; pointer; pointer = pointer->next) {
		QZScriptFunction *const *replacement = pointer->ptr ? p_replacements.getptr(pointer->ptr) : nullptr;
		pointer->ptr = replacement ? *replacement : nullptr;
	}
}

void QZScript::update_instance_layouts() {
	LocalVector<Object *> owners;
	{
		MutexLock lock(instances_lock);
		for (Object *owner : instances) {
			owners.push_back(owner);
		}
	}
	const int size = int(member_indices.size());
	for (Object *owner : owners) {
		QZScriptInstance *instance = static_cast<QZScriptInstance *>(owner->get_script_instance());
		if (!instance || instance->script.ptr() != this) {
			continue;
		}
		QZScriptInstance::MemberStorage *storage = memnew(QZScriptInstance::MemberStorage);
		storage->values.resize(size);
		static const HashMap<StringName, int> no_layout;
		const HashMap<StringName, int> &old_layout = instance->member_layout ? instance->member_layout->slots : no_layout;
		for (const KeyValue<StringName, MemberInfo> &entry : member_indices) {
			if (entry.value.index < 0 || entry.value.index >= size) {
				continue;
			}
			Variant value = QZScriptFunction::_get_default_variant_for_data_type(entry.value.data_type);
			const int *old_index = old_layout.getptr(entry.key);
			if (old_index && *old_index >= 0 && *old_index < int(instance->members->values.size())) {
				const Variant &old_value = instance->members->values[*old_index];
				if (entry.value.data_type.kind == QZScriptDataType::VARIANT || entry.value.data_type.is_type(old_value)) {
					value = old_value;
				}
			}
			storage->values[entry.value.index] = value;
		}
		QZScriptInstance::MemberStorage *old = instance->members;
		instance->members = storage;
		instance->record_layout();
		QZScriptInstance::release_members(old);
	}
}
