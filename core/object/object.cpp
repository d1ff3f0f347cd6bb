// Object's life cycle (construction, completion, notifications, predelete, destruction), its class
// identity queries, instance bindings and extension data. The property, call and signal operations
// live in their own files beside this one.

#include "core/object/object.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/string/print_string.h"

// ---- Construction and completion.

void Object::_construct_object(bool p_ref_counted) {
	ancestor_flags = 0;
	if (p_ref_counted) {
		ancestor_flags |= ANCESTOR_REF_COUNTED;
	}
	signals_blocked = false;
	can_translate = true;
	emitting = false;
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

void Object::_initialize() {
	_initialize_stub();
	_postinitialize();
}

void Object::_initialize_stub() {
	// The most derived constructor has run: this is the record of the object's own engine class.
	cached_qztype = _get_qztypev();
	_initialize_classv();
}

void Object::_postinitialize() {
	if (needs_signal_mutex()) {
		signal_mutex = memnew(Mutex);
	}
	_notification_forward(NOTIFICATION_POSTINITIALIZE);
}

// ---- Notifications.

void Object::notification(int p_notification, bool p_reversed) {
	if (p_reversed) {
		_notification_backward(p_notification);
	} else {
		_notification_forward(p_notification);
	}
}

void Object::_notification_forward(int p_notification) {
	_notification_forwardv(p_notification);
	if (extension) {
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
	deletion_allowed = true;
	_notification_backward(NOTIFICATION_PREDELETE);
	if (!deletion_allowed) {
		return false; // A receiver called cancel_free(): the object stays fully alive.
	}
	// From here on the object reports its engine class, not an extension class.
	cached_qztype = nullptr;
	_notification_backward(NOTIFICATION_PREDELETE_LATE);

	if (script_instance) {
		memdelete(script_instance);
		script_instance = nullptr;
	}
	if (extension) {
		if (extension->free_instance_callback) {
			extension->free_instance_callback(extension->class_userdata, extension_instance);
		}
		extension = nullptr;
		extension_instance = nullptr;
	}
	return true;
}

namespace {

// Locks the signal mutexes of two objects, lower address first, one lock when they share it.
class DoubleSignalLock {
	Mutex *first = nullptr;
	Mutex *second = nullptr;

public:
	DoubleSignalLock(Mutex *p_a, Mutex *p_b) {
		if (p_a == p_b) {
			p_b = nullptr;
		}
		if (p_a && p_b && p_b < p_a) {
			Mutex *tmp = p_a;
			p_a = p_b;
			p_b = tmp;
		}
		first = p_a ? p_a : p_b;
		second = p_a ? p_b : nullptr;
		if (first) {
			first->lock();
		}
		if (second) {
			second->lock();
		}
	}
	~DoubleSignalLock() {
		if (second) {
			second->unlock();
		}
		if (first) {
			first->unlock();
		}
	}
	DoubleSignalLock(const DoubleSignalLock &) = delete;
	DoubleSignalLock &operator=(const DoubleSignalLock &) = delete;
};

} // namespace

bool Object::_remove_connection_forced(const StringName &p_signal, const Callable &p_callable) {
	Object *target = p_callable.get_object();
	DoubleSignalLock lock(signal_mutex, target ? target->signal_mutex : nullptr);
	SignalData *data = signal_map.getptr(p_signal);
	if (!data) {
		return false;
	}
	SignalData::Slot *slot = data->slot_map.getptr(p_callable);
	if (!slot) {
		return false;
	}
	if (target && slot->incoming_entry) {
		target->incoming_connections.erase(slot->incoming_entry);
	}
	data->slot_map.erase(p_callable);
	// A class signal's entry lives only while it has connections; user signals keep theirs.
	if (data->slot_map.is_empty() && data->user_info.name.is_empty()) {
		signal_map.erase(p_signal);
	}
	return true;
}

void Object::_teardown_signals() {
	// Outgoing connections: drop their mirrors in the targets.
	while (!signal_map.is_empty()) {
		SignalData &data = signal_map.begin()->value;
		for (KeyValue<Callable, SignalData::Slot> &slot : data.slot_map) {
			Object *target = slot.value.connection.callable.get_object();
			if (target && slot.value.incoming_entry) {
				DoubleSignalLock lock(signal_mutex, target->signal_mutex);
				target->incoming_connections.erase(slot.value.incoming_entry);
			}
		}
		const StringName name = signal_map.begin()->key;
		signal_map.erase(name);
	}

	// Incoming connections: each emitter drops its slot (which erases our record); a record the
	// emitter no longer knows is erased here, so the loop always progresses.
	while (incoming_connections.size() > 0) {
		const Connection connection = incoming_connections.front()->get();
		Object *emitter = connection.signal.get_object();
		if (!emitter || !emitter->_remove_connection_forced(connection.signal.get_name(), connection.callable)) {
			incoming_connections.pop_front();
		}
	}
}

Object::~Object() {
	// Virtual calls resolve to Object's own forms here, so the text names the class "Object".
	if (emitting) {
		ERROR_MSG("Object '" + _to_string() + "' was freed or unreferenced while a signal is being emitted from it. Try connecting to the signal using 'CONNECT_DEFERRED' flag, or use queue_free() to free the object (if this object is a Node) to avoid this error and potential crashes.");
	}
	_teardown_signals();

	if (instance_id.is_valid()) {
		ObjectDB::remove_instance(instance_id);
		instance_id = ObjectID();
	}
	deletion_allowed = true;

	if (_instance_bindings) {
		for (uint32_t i = 0; i < binding_count; i++) {
			if (_instance_bindings[i].free_callback) {
				_instance_bindings[i].free_callback(_instance_bindings[i].token, this, _instance_bindings[i].binding);
			}
		}
		Memory::free_static(_instance_bindings, false);
		_instance_bindings = nullptr;
	}

	if (signal_mutex) {
		memdelete(signal_mutex);
		signal_mutex = nullptr;
	}
	// The remaining members (translation domain, metadata maps, connection storage) are released by
	// their own destructors.
}

void Object::remove_from_object_db() {
	if (instance_id.is_valid()) {
		ObjectDB::remove_instance(instance_id);
		instance_id = ObjectID();
	}
}

// ---- Class identity.

void Object::initialize_class() {
	static QZType::InitSlot init_slot;
	if (ZN_LIKELY(init_slot.initialized.load(std::memory_order_acquire))) {
		return;
	}
	std::lock_guard<std::mutex> init_lock(init_slot.lock);
	if (init_slot.initialized.load(std::memory_order_relaxed)) {
		return;
	}
	_register_class_with_db(get_qztype_static(), nullptr);
	get_qztype_static()->initialize();
	_bind_methods();
	_bind_compatibility_methods();
	init_slot.initialized.store(true, std::memory_order_release);
}

const StringName &Object::get_parent_class_static() {
	static const StringName empty;
	return empty;
}

void Object::_register_class_with_db(QZType *p_type, QZType *p_parent_type) {
	ClassDB::_add_class(p_type, p_parent_type);
}

void Object::_list_class_properties(const Object *p_object, const QZType *p_type, const char *p_class_name, List<PropertyInfo> *p_list) {
	const String class_name = p_type->get_name();
	p_list->push_back(PropertyInfo(Variant::NIL, class_name, PROPERTY_HINT_NONE, class_name, PROPERTY_USAGE_CATEGORY));
	ClassDB::get_property_list(StringName(p_class_name), p_list, true, p_object);
}

void Object::_bind_methods() {
	// The script-facing methods, signals and constants of Object are bound with the rest of its
	// script interface.
}

void Object::_bind_compatibility_methods() {
	// The older is_class(String), kept for extensions built against it.
	ClassDB::bind_compatibility_method("is_class", &Object::_is_class_text);
}

bool Object::is_class(const StringName &p_class) const {
	for (const StringName &name : get_qztype()->get_name_hierarchy()) {
		if (name == p_class) {
			return true;
		}
	}
	return false;
}

bool Object::_is_class_text(const String &p_class) const {
	for (const StringName &name : get_qztype()->get_name_hierarchy()) {
		if (String(name) == p_class) {
			return true;
		}
	}
	return false;
}

StringName Object::get_class_name_for_library(const void *p_library) const {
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
	cached_qztype = extension ? extension->qztype : _get_qztypev();
}

void Object::_set_extension(ObjectQZExtension *p_extension, void *p_instance) {
	extension = p_extension;
	extension_instance = p_instance;
	refresh_type_record();
}

String Object::_to_string() {
	return "<" + String(get_class()) + "#" + itos(int64_t(instance_id)) + ">";
}

// ---- Instance bindings.

void *Object::get_instance_binding(void *p_token, const BindingCallbacks *p_callbacks) {
	MutexLock lock(binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		if (_instance_bindings[i].token == p_token) {
			if (_instance_bindings[i].binding) {
				return _instance_bindings[i].binding;
			}
			break; // A matching entry with a null binding counts as no match.
		}
	}
	if (!p_callbacks) {
		return nullptr;
	}
	// The array always holds a power of two of entries.
	uint32_t capacity = 0;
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
		CHECK_NULL_V(grown, nullptr);
		_instance_bindings = grown;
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
		_instance_bindings = static_cast<BindingEntry *>(Memory::alloc_static(sizeof(BindingEntry), false));
		CHECK_NULL(_instance_bindings);
		_instance_bindings[0] = BindingEntry();
		binding_count = 1;
	} else {
		CHECK_FAIL(_instance_bindings != nullptr && _instance_bindings[0].binding != nullptr);
	}
	_instance_bindings[0].binding = p_binding;
	_instance_bindings[0].free_callback = p_callbacks ? p_callbacks->free_callback : nullptr;
	_instance_bindings[0].reference_callback = p_callbacks ? p_callbacks->reference_callback : nullptr;
	_instance_bindings[0].token = p_token;
}

void Object::free_instance_binding(void *p_token) {
	MutexLock lock(binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		if (_instance_bindings[i].token != p_token) {
			continue;
		}
		if (_instance_bindings[i].free_callback) {
			_instance_bindings[i].free_callback(p_token, this, _instance_bindings[i].binding);
		}
		for (uint32_t j = i; j + 1 < binding_count; j++) {
			_instance_bindings[j] = _instance_bindings[j + 1];
		}
		_instance_bindings[binding_count - 1] = BindingEntry();
		binding_count--;
		return;
	}
}

bool Object::has_instance_binding(void *p_token) {
	MutexLock lock(binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		if (_instance_bindings[i].token == p_token) {
			return true;
		}
	}
	return false;
}

bool Object::_instance_binding_reference(bool p_reference) {
	bool can_die = true;
	MutexLock lock(binding_mutex);
	for (uint32_t i = 0; i < binding_count; i++) {
		const BindingEntry &entry = _instance_bindings[i];
		if (entry.reference_callback && !entry.reference_callback(entry.token, entry.binding, p_reference)) {
			can_die = false;
		}
	}
	return can_die;
}

// ---- Extension class records.

void ObjectQZExtension::create_qztype() {
	CHECK_FAIL(qztype);
	QZType *parent_type = ClassDB::get_qztype(parent_class_name);
	StringName name = class_name;
	qztype = memnew(QZType(parent_type, std::move(name)));
	qztype->initialize();
}

ObjectQZExtension::~ObjectQZExtension() {
	if (qztype) {
		memdelete(qztype);
		qztype = nullptr;
	}
}
