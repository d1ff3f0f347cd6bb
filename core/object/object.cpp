// Object's life cycle (construction, completion, notifications, predelete, destruction), its class
// identity queries, instance bindings and extension data. The property, call and signal operations
// live in their own files beside this one.

#include "core/object/object.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"

// ---- Construction and completion.

void Object::_construct_object(bool p_ref_counted) {
	ancestor_flags = 0;
	// Set before add_instance, which is handed only the pointer: is_ref_counted() reads this bit,
	// and ids of reference-counted objects carry a mark of their own in bit 63.
	if (p_ref_counted) {
		ancestor_flags |= ANCESTOR_REF_COUNTED;
	}
	signals_blocked = false;
	// can_translate, deletion_allowed and queued_for_deletion are bit-fields without a default in
	// the header, so this function is what gives them a defined value.
	can_translate = true;
	emitting = 0;
	deletion_allowed = false;
	queued_for_deletion = false;
	// Last: registered before any derived constructor runs.
	instance_id = ObjectDB::add_instance(this);
}

Object::Object() {
	_construct_object(false);
}

Object::Object(bool p_ref_counted) {
	_construct_object(p_ref_counted);
}

// Reached through zn_post_initialize_handler once every constructor has returned, so the virtual
// calls below land in the most derived class. The stub goes first: POSTINITIALIZE handlers then
// find the type record cached and the class registered.
void Object::_initialize() {
	_initialize_stub();
	_postinitialize();
}

void Object::_initialize_stub() {
	// The most derived constructor has run: this is the record of the object's own engine class.
	cached_qztype = _get_qztypev();
	// ZCLASS's override sets up the parent class before its own, so the first object of a class
	// registers the whole chain from Object down. Later objects pay for one atomic load.
	_initialize_classv();
}

void Object::_postinitialize() {
	// The lock itself is made with the extras, by the first operation that needs it.
	signal_lock_wanted = needs_signal_mutex();
	// Sent after signal_lock_wanted is known, because a handler may already connect signals, and
	// _signal_mutex() answers null while that flag is false.
	_notification_forward(NOTIFICATION_POSTINITIALIZE);
}

Object::Extras &Object::_extras() const {
	Extras *existing = extras.load(std::memory_order_acquire);
	if (ZN_LIKELY(existing)) {
		return *existing;
	}
	// Several threads may get this far and each build a set, but only the one whose exchange
	// succeeds publishes it.
	Extras *made = memnew(Extras);
	// On failure the exchange writes the winner's pointer into existing, which is what gets
	// returned below. The acquire order on that path makes the winner's constructed contents
	// visible to this thread.
	if (extras.compare_exchange_strong(existing, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
		return *made;
	}
	memdelete(made); // Another thread made them first.
	return *existing;
}

StringName Object::get_translation_domain() const {
	const Extras *e = _get_extras();
	return e ? e->translation_domain : StringName();
}

void Object::set_translation_domain(const StringName &p_domain) {
	// Avoids making extras only to store an empty name. Once extras exist, an empty name falls
	// through and overwrites the previous domain.
	if (!p_domain && !_get_extras()) {
		return; // Already the main domain.
	}
	_extras().translation_domain = p_domain;
}

// ---- Notifications.

void Object::notification(int p_notification, bool p_reversed) {
	if (p_reversed) {
		_notification_backward(p_notification);
	} else {
		_notification_forward(p_notification);
	}
}

// Goes from base to derived: ZCLASS's _notification_forwardv calls the parent before the class's
// own hook, then come the extension and the script. With B deriving from A, the order is A, B,
// extension, script, so each layer can rely on those beneath it having reacted.
void Object::_notification_forward(int p_notification) {
	_notification_forwardv(p_notification);
	if (extension) {
		// Just one of the two callbacks runs, so an extension that fills in both isn't told twice.
		// The older one has no parameter for the direction.
		if (extension->notification_reversible_callback) {
			extension->notification_reversible_callback(extension_instance, p_notification, false);
		} else if (extension->notification_callback) {
			extension->notification_callback(extension_instance, p_notification);
		}
	}
	if (script_instance) {
		script_instance->notification(p_notification, false);
	}
}

// The exact mirror of _notification_forward: script, extension, then the engine classes from
// derived to base. In teardown the outer layers therefore react while the layers they build on are
// still intact.
void Object::_notification_backward(int p_notification) {
	if (script_instance) {
		script_instance->notification(p_notification, true);
	}
	if (extension) {
		if (extension->notification_reversible_callback) {
			extension->notification_reversible_callback(extension_instance, p_notification, true);
		} else if (extension->notification_callback) {
			extension->notification_callback(extension_instance, p_notification);
		}
	}
	_notification_backwardv(p_notification);
}

// ---- Deletion.

bool Object::_predelete() {
	// Reset on each attempt, since an earlier cancel_free() leaves the flag false. It follows that
	// cancel_free() counts only when called during the PREDELETE notification below; a call made
	// beforehand is overwritten here.
	deletion_allowed = true;
	_notification_backward(NOTIFICATION_PREDELETE);
	if (!deletion_allowed) {
		return false; // A receiver called cancel_free(): the object stays fully alive.
	}
	// From here on the object reports its engine class, not an extension class.
	cached_qztype = nullptr;
	// Script and extension are still attached, so they receive this too. The flag isn't read
	// again, so cancel_free() has no effect from this point.
	_notification_backward(NOTIFICATION_PREDELETE_LATE);

	if (script_instance) {
		// Disposal has to come before the pointer is cleared, because _store_script_instance
		// leaves the previous instance to its caller.
		script_instance->dispose();
		_store_script_instance(nullptr);
	}
	if (extension) {
		if (extension->free_instance_callback) {
			// Frees the extension's own instance, not the class record, which is shared by the
			// objects of that class. For this object only the two pointers are dropped.
			extension->free_instance_callback(extension->class_userdata, extension_instance);
		}
		extension = nullptr;
		extension_instance = nullptr;
	}
	return true;
}

// The signal teardown (_teardown_signals) lives with the rest of the signal code.

Object::~Object() {
	// Virtual calls resolve to Object's own forms here, so the text names the class "Object".
	if (emitting) {
		ERROR_MSG("Object '" + _to_string() + "' was freed or unreferenced while a signal is being emitted from it. Try connecting to the signal using 'CONNECT_DEFERRED' flag, or use queue_free() to free the object (if this object is a Node) to avoid this error and potential crashes.");
	}
	// Has to run while the extras exist, since the connection tables and the signal lock live in
	// them.
	_teardown_signals();

	// The id may already be cleared by remove_from_object_db(); the test keeps the same
	// registration from being removed twice.
	if (instance_id.is_valid()) {
		ObjectDB::remove_instance(instance_id);
		instance_id = ObjectID();
	}
	deletion_allowed = true;

	if (_instance_bindings) {
		for (uint32_t i = 0; i < binding_count; i++) {
			if (_instance_bindings[i].free_callback) {
				// The derived destructors have finished by now, so the callback may use the
				// pointer only as a plain Object.
				_instance_bindings[i].free_callback(_instance_bindings[i].token, this, _instance_bindings[i].binding);
			}
		}
		Memory::free_static(_instance_bindings, false);
		_instance_bindings = nullptr;
	}

	// The translation domain, the metadata, the connection storage and the signal lock go with the
	// extras, in that order. Taken out first: a value released here finds none on this object.
	if (Extras *e = extras.exchange(nullptr, std::memory_order_acq_rel)) {
		memdelete(e);
	}
}

// Takes the object out of the table ahead of its destruction. Clearing the id is what tells the
// destructor that this is done.
void Object::remove_from_object_db() {
	if (instance_id.is_valid()) {
		ObjectDB::remove_instance(instance_id);
		instance_id = ObjectID();
	}
}

// ---- Class identity.

void Object::initialize_class() {
	static QZType::InitSlot init_slot;
	// The acquire pairs with the release store at the end: a thread that reads true also sees the
	// finished registration.
	if (ZN_LIKELY(init_slot.initialized.load(std::memory_order_acquire))) {
		return;
	}
	std::lock_guard<std::mutex> init_lock(init_slot.lock);
	// A thread that waited for the lock finds the work done here. Relaxed order is enough because
	// the mutex already orders the two threads.
	if (init_slot.initialized.load(std::memory_order_relaxed)) {
		return;
	}
	// The null parent marks the root and ends the upward recursion that ZCLASS's initialize_class
	// starts.
	_register_class_with_db(get_qztype_static(), nullptr);
	get_qztype_static()->initialize();
	// Runs with init_slot.lock held, and std::mutex is not recursive. Nothing called from the
	// binding functions may set up Object again or complete a new object, as either would come
	// back to this lock.
	_bind_methods();
	_bind_compatibility_methods();
	// Raised last, because an earlier store would let other threads take the fast path while
	// methods are still being bound.
	init_slot.initialized.store(true, std::memory_order_release);
}

// Returned by reference, so the empty name needs static storage.
const StringName &Object::get_parent_class_static() {
	static const StringName empty;
	return empty;
}

// object.h only forward-declares ClassDB, so the code ZCLASS generates in other headers reaches
// the database through this function.
void Object::_register_class_with_db(QZType *p_type, QZType *p_parent_type) {
	ClassDB::_add_class(p_type, p_parent_type);
}

void Object::_list_class_properties(const Object *p_object, const QZType *p_type, const char *p_class_name, List<PropertyInfo> *p_list) {
	const String class_name = p_type->get_name();
	// The category entry goes in ahead of the class's properties, so what follows it in the list
	// belongs to this class. ZCLASS calls this once for each class level.
	p_list->push_back(PropertyInfo(Variant::NIL, class_name, PROPERTY_HINT_NONE, class_name, PROPERTY_USAGE_CATEGORY));
	ClassDB::get_property_list(StringName(p_class_name), p_list, true, p_object);
}

// The vocabulary every object answers to from scripts and extensions: methods, the two signals,
// the declared callbacks and the constants. Runs once, from Object's class set-up.
void Object::_bind_methods() {
	ClassDB::bind_method("get_class", &Object::get_class);
	ClassDB::bind_method("is_class", &Object::is_class);
	ClassDB::bind_method("set", &Object::_set_bind);
	ClassDB::bind_method("get", &Object::_get_bind);
	ClassDB::bind_method("set_indexed", &Object::_set_indexed_bind);
	ClassDB::bind_method("get_indexed", &Object::_get_indexed_bind);
	ClassDB::bind_method("get_property_list", &Object::_get_property_list_bind);
	ClassDB::bind_method("get_method_list", &Object::_get_method_list_bind);
	ClassDB::bind_method("property_can_revert", &Object::property_can_revert);
	ClassDB::bind_method("property_get_revert", &Object::property_get_revert);
	// Trailing arguments are default values for the last parameters. A member function pointer
	// doesn't carry C++ defaults, so a default changed in the header must be changed here as well.
	ClassDB::bind_method("notification", &Object::notification, false);
	ClassDB::bind_method("to_string", &Object::to_string);
	ClassDB::bind_method("get_instance_id", &Object::get_instance_id);
	ClassDB::bind_method("set_script", &Object::set_script);
	ClassDB::bind_method("get_script", &Object::get_script);
	ClassDB::bind_method("set_meta", &Object::set_meta);
	ClassDB::bind_method("remove_meta", &Object::remove_meta);
	ClassDB::bind_method("get_meta", &Object::get_meta, Variant());
	ClassDB::bind_method("has_meta", &Object::has_meta);
	ClassDB::bind_method("get_meta_list", &Object::_get_meta_list_bind);
	ClassDB::bind_method("add_user_signal", &Object::_add_user_signal, Array());
	ClassDB::bind_method("has_user_signal", &Object::has_user_signal);
	ClassDB::bind_method("remove_user_signal", &Object::_remove_user_signal);
	ClassDB::bind_vararg_method<Object>("emit_signal", &Object::_emit_signal, MethodInfo("emit_signal", PropertyInfo(Variant::STRING_NAME, "signal")), Vector<Variant>(), false);
	ClassDB::bind_vararg_method<Object>("call", &Object::_call_bind, MethodInfo("call", PropertyInfo(Variant::STRING_NAME, "method")), Vector<Variant>(), true);
	ClassDB::bind_vararg_method<Object>("call_deferred", &Object::_call_deferred_bind, MethodInfo("call_deferred", PropertyInfo(Variant::STRING_NAME, "method")), Vector<Variant>(), false);
	ClassDB::bind_method("set_deferred", &Object::set_deferred);
	ClassDB::bind_method("callv", &Object::callv);
	ClassDB::bind_method("has_method", &Object::has_method);
	ClassDB::bind_method("get_method_argument_count", &Object::_get_method_argument_count_bind);
	ClassDB::bind_method("has_signal", &Object::has_signal);
	ClassDB::bind_method("get_signal_list", &Object::_get_signal_list);
	ClassDB::bind_method("get_signal_connection_list", &Object::_get_signal_connection_list);
	ClassDB::bind_method("get_incoming_connections", &Object::_get_incoming_connections);
	ClassDB::bind_method("connect", &Object::connect, uint32_t(0));
	ClassDB::bind_method("disconnect", &Object::disconnect);
	ClassDB::bind_method("is_connected", &Object::is_connected);
	ClassDB::bind_method("has_connections", &Object::has_connections);
	ClassDB::bind_method("set_block_signals", &Object::set_block_signals);
	ClassDB::bind_method("is_blocking_signals", &Object::is_blocking_signals);
	ClassDB::bind_method("notify_property_list_changed", &Object::notify_property_list_changed);
	ClassDB::bind_method("set_message_translation", &Object::set_message_translation);
	ClassDB::bind_method("can_translate_messages", &Object::can_translate_messages);
	ClassDB::bind_method("tr", &Object::tr, StringName());
	ClassDB::bind_method("tr_n", &Object::tr_n, StringName());
	ClassDB::bind_method("get_translation_domain", &Object::get_translation_domain);
	ClassDB::bind_method("set_translation_domain", &Object::set_translation_domain);
	ClassDB::bind_method("is_queued_for_deletion", &Object::is_queued_for_deletion);
	ClassDB::bind_method("cancel_free", &Object::cancel_free);

	// Freeing by this name is answered by the call path itself.
	ClassDB::add_virtual_method(get_class_static(), MethodInfo("free"), false);

	QZType *type = get_qztype_static();
	type->add_signal(MethodInfo("script_changed"));
	type->add_signal(MethodInfo("property_list_changed"));

	ClassDB::add_virtual_method(get_class_static(), MethodInfo("_init"), true);
	ClassDB::add_virtual_method(get_class_static(), MethodInfo(Variant::STRING, "_to_string"), true);
	{
		MethodInfo notification_info("_notification", PropertyInfo(Variant::INT, "what"));
		// Variant::INT alone says nothing about width; the metadata records that the argument is
		// 32 bits wide, like p_what in the extension callbacks.
		notification_info.arguments_metadata.push_back(TYPE_METADATA_INT_IS_INT32);
		ClassDB::add_virtual_method(get_class_static(), notification_info, true);
	}
	ClassDB::add_virtual_method(get_class_static(),
			MethodInfo(Variant::BOOL, "_set", PropertyInfo(Variant::STRING_NAME, "property"),
					PropertyInfo(Variant::NIL, "value", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT)),
			true);

	type->bind_integer_constant(StringName(), "NOTIFICATION_POSTINITIALIZE", NOTIFICATION_POSTINITIALIZE, false);
	type->bind_integer_constant(StringName(), "NOTIFICATION_PREDELETE", NOTIFICATION_PREDELETE, false);
	type->bind_integer_constant(StringName(), "NOTIFICATION_EXTENSION_RELOADED", NOTIFICATION_EXTENSION_RELOADED, false);

	// The flags are separate bits and can be combined: 5 is CONNECT_DEFERRED (1) plus
	// CONNECT_ONE_SHOT (4).
	const StringName connect_flags("ConnectFlags");
	type->bind_integer_constant(connect_flags, "CONNECT_DEFERRED", CONNECT_DEFERRED, true);
	type->bind_integer_constant(connect_flags, "CONNECT_PERSIST", CONNECT_PERSIST, true);
	type->bind_integer_constant(connect_flags, "CONNECT_ONE_SHOT", CONNECT_ONE_SHOT, true);
	type->bind_integer_constant(connect_flags, "CONNECT_REFERENCE_COUNTED", CONNECT_REFERENCE_COUNTED, true);
	type->bind_integer_constant(connect_flags, "CONNECT_APPEND_SOURCE_OBJECT", CONNECT_APPEND_SOURCE_OBJECT, true);
}

void Object::_bind_compatibility_methods() {
	// The older is_class(String), kept for extensions built against it.
	ClassDB::bind_compatibility_method("is_class", &Object::_is_class_text);
}

// Walks the names held by the current type record, so an object with an extension class also
// answers to its extension names until _predelete drops the cached record.
bool Object::is_class(const StringName &p_class) const {
	for (const StringName &name : get_qztype()->get_name_hierarchy()) {
		if (name == p_class) {
			return true;
		}
	}
	return false;
}

// Gives the same answer as is_class, but builds a String for each level it visits.
bool Object::_is_class_text(const String &p_class) const {
	for (const StringName &name : get_qztype()->get_name_hierarchy()) {
		if (String(name) == p_class) {
			return true;
		}
	}
	return false;
}

StringName Object::get_class_name_for_library(const void *p_library) const {
	// Only the defining library is told the extension class's own name. If library L defines an
	// unexposed Foo on top of an exposed Node, L gets "Foo" and any other library gets "Node".
	if (extension && extension->library == p_library) {
		return extension->class_name;
	}
	// The nearest class the library may see.
	for (StringName name = get_type_name(); name; name = ClassDB::_get_parent_class(name)) {
		if (ClassDB::is_class_exposed(name)) {
			return name;
		}
	}
	return StringName("Object");
}

void Object::refresh_type_record() {
	// An extension whose qztype is not yet created leaves the cache null, and get_qztype() then
	// falls back to the engine class.
	cached_qztype = extension ? extension->qztype : _get_qztypev();
}

// Must come after _initialize_stub, which stores the engine class's record unconditionally and
// would overwrite the one cached here. The fields are set first because refresh_type_record reads
// extension.
void Object::_set_extension(ObjectQZExtension *p_extension, void *p_instance) {
	extension = p_extension;
	extension_instance = p_instance;
	refresh_type_record();
}

String Object::_to_string() {
	// The cast to signed makes ids with bit 63 set, those of reference-counted objects, print as
	// negative numbers. Slot 0 with validator 1, for example, gives -9223372036837998592.
	return "<" + String(get_class()) + "#" + itos(int64_t(instance_id)) + ">";
}

// ---- Instance bindings.

void *Object::get_instance_binding(void *p_token, const BindingCallbacks *p_callbacks) {
	// Held across the look-up and create_callback, so two threads asking for the same token can't
	// both create a binding.
	MutexLock lock(_extras().binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		if (_instance_bindings[i].token == p_token) {
			if (_instance_bindings[i].binding) {
				return _instance_bindings[i].binding;
			}
			break; // A matching entry with a null binding counts as no match.
		}
	}
	// Without callbacks this is a pure look-up that adds nothing.
	if (!p_callbacks) {
		return nullptr;
	}
	// The array always holds a power of two of entries.
	uint32_t capacity = 0;
	// Capacity isn't stored but derived from the count. With 3 entries both capacity and needed
	// come to 4, so the fourth fits; with 4 entries capacity is 4 and needed is 8, so the array
	// grows. After removals the derived value can be below the real size, and the array is then
	// simply reallocated to needed.
	if (binding_count > 0) {
		capacity = 1;
		while (capacity < binding_count) {
			capacity <<= 1;
		}
	}
	uint32_t needed = 1;
	while (needed <= binding_count) {
		needed <<= 1;
	}
	if (capacity == 0 || needed > capacity) {
		BindingEntry *grown = static_cast<BindingEntry *>(Memory::realloc_static(_instance_bindings, sizeof(BindingEntry) * needed, false));
		// The field is assigned only after this check, so a failed allocation leaves the object
		// with its old array and count.
		CHECK_NULL_V(grown, nullptr);
		_instance_bindings = grown;
		// The added memory is raw, so each new slot is given empty values before anything reads
		// it.
		for (uint32_t i = binding_count; i < needed; i++) {
			_instance_bindings[i] = BindingEntry();
		}
	}
	BindingEntry &entry = _instance_bindings[binding_count];
	entry.free_callback = p_callbacks->free_callback;
	entry.reference_callback = p_callbacks->reference_callback;
	entry.token = p_token;
	entry.binding = p_callbacks->create_callback ? p_callbacks->create_callback(p_token, this) : nullptr;
	binding_count++;
	return entry.binding;
}

void Object::set_instance_binding(void *p_token, void *p_binding, const BindingCallbacks *p_callbacks) {
	// Meant for the code that creates the object, before anyone else can see it: no lock.
	if (_instance_bindings == nullptr) {
		// One entry with a count of one fits the power-of-two rule that get_instance_binding uses
		// to derive the capacity.
		_instance_bindings = static_cast<BindingEntry *>(Memory::alloc_static(sizeof(BindingEntry), false));
		CHECK_NULL(_instance_bindings);
		_instance_bindings[0] = BindingEntry();
		binding_count = 1;
	} else {
		// Slot 0 is written only while its binding is null; a binding already there is kept and
		// the call fails.
		CHECK_FAIL(_instance_bindings != nullptr && _instance_bindings[0].binding != nullptr);
	}
	_instance_bindings[0].binding = p_binding;
	_instance_bindings[0].free_callback = p_callbacks ? p_callbacks->free_callback : nullptr;
	_instance_bindings[0].reference_callback = p_callbacks ? p_callbacks->reference_callback : nullptr;
	_instance_bindings[0].token = p_token;
}

void Object::free_instance_binding(void *p_token) {
	MutexLock lock(_extras().binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		if (_instance_bindings[i].token != p_token) {
			continue;
		}
		if (_instance_bindings[i].free_callback) {
			_instance_bindings[i].free_callback(p_token, this, _instance_bindings[i].binding);
		}
		// Closes the gap, because every loop here expects the entries to fill 0 to binding_count -
		// 1. Removing entry 0 of 3 moves entries 1 and 2 down, blanks slot 2 and leaves a count of
		// 2.
		for (uint32_t j = i; j + 1 < binding_count; j++) {
			_instance_bindings[j] = _instance_bindings[j + 1];
		}
		_instance_bindings[binding_count - 1] = BindingEntry();
		binding_count--;
		return;
	}
}

bool Object::has_instance_binding(void *p_token) {
	MutexLock lock(_extras().binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		// Compares the token alone, so an entry whose binding is null counts as present here,
		// although get_instance_binding treats it as no match.
		if (_instance_bindings[i].token == p_token) {
			return true;
		}
	}
	return false;
}

bool Object::_instance_binding_reference(bool p_reference) {
	// Tested before the lock because _extras() would allocate the extras for an object that has no
	// bindings.
	if (!_has_instance_bindings()) {
		return true;
	}
	bool can_die = true;
	MutexLock lock(_extras().binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		const BindingEntry &entry = _instance_bindings[i];
		// The loop doesn't stop at the first refusal, since every binding has to hear of the
		// reference change. Answers of true, false and true give false after all three calls; an
		// entry without a callback has no say.
		if (entry.reference_callback && !entry.reference_callback(entry.token, entry.binding, p_reference)) {
			can_die = false;
		}
	}
	return can_die;
}

// ---- Extension class records.

void ObjectQZExtension::create_qztype() {
	// A second record would leak the first, and objects that cached the first would go on pointing
	// at it.
	CHECK_FAIL(qztype);
	QZType *parent_type = ClassDB::get_qztype(parent_class_name);
	// A copy is moved into the record so that class_name keeps its value.
	StringName name = class_name;
	qztype = memnew(QZType(parent_type, std::move(name)));
	qztype->initialize();
}

// Objects of this class keep a raw pointer to qztype in cached_qztype, so this record has to
// outlive them.
ObjectQZExtension::~ObjectQZExtension() {
	if (qztype) {
		memdelete(qztype);
		qztype = nullptr;
	}
}
