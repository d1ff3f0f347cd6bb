// Object's signals: connecting callables to signals, emitting them (immediately or through a
// message queue), user signals, the queries over connections, and the teardown on destruction.
// An object's signal lock guards its signal_map and incoming_connections; operations on two
// objects lock both, lower address first, so opposite connects on two threads cannot deadlock.
// Both tables and the lock live in the object's extras, made by the first connect or user
// signal: a query on an object without extras reads empty tables and takes no lock.

#include "core/object/object.h"

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/templates/local_vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace {

// Locks one signal mutex when there is one (scene nodes carry none).
class SignalLock {
	Mutex *mutex;

public:
	explicit SignalLock(Mutex *p_mutex) :
			mutex(p_mutex) {
		if (mutex) {
			mutex->lock();
		}
	}
	~SignalLock() {
		if (mutex) {
			mutex->unlock();
		}
	}
	SignalLock(const SignalLock &) = delete;
	SignalLock &operator=(const SignalLock &) = delete;
};

// Locks the signal mutexes of two objects, lower address first, one lock when they share it;
// a missing mutex is skipped. Unlocks in reverse order.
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

// The snapshot an emission works on: the callables and flags of every connection, copied under
// the lock. Up to STACK_SLOTS live on the stack; larger ones take one pair of allocations.
class EmissionSnapshot {
public:
	static constexpr uint32_t STACK_SLOTS = 5;

private:
	Callable stack_callables[STACK_SLOTS];
	uint32_t stack_flags[STACK_SLOTS] = {};
	Callable *heap_callables = nullptr;
	uint32_t *heap_flags = nullptr;

public:
	Callable *callables = stack_callables;
	uint32_t *flags = stack_flags;
	uint32_t count = 0;

	// False when the storage could not be had (the snapshot is then empty).
	bool reserve(uint32_t p_count) {
		if (p_count > STACK_SLOTS) {
			heap_callables = memnew_arr(Callable, p_count);
			heap_flags = memnew_arr(uint32_t, p_count);
			if (!heap_callables || !heap_flags) {
				return false;
			}
			callables = heap_callables;
			flags = heap_flags;
		}
		return true;
	}

	EmissionSnapshot() {}
	~EmissionSnapshot() {
		if (heap_callables) {
			memdelete_arr(heap_callables);
		}
		if (heap_flags) {
			memdelete_arr(heap_flags);
		}
	}
	EmissionSnapshot(const EmissionSnapshot &) = delete;
	EmissionSnapshot &operator=(const EmissionSnapshot &) = delete;
};

} // namespace

// ---- Connection records.

bool Object::Connection::operator<(const Connection &p_connection) const {
	if (signal == p_connection.signal) {
		return callable < p_connection.callable;
	}
	return signal < p_connection.signal;
}

Object::Connection::operator Variant() const {
	Dictionary d;
	d["signal"] = signal;
	d["callable"] = callable;
	d["flags"] = flags;
	return d;
}

// ---- Helpers.

const Object::Extras &Object::_empty_extras() {
	static const Extras empty;
	return empty;
}

// Whether p_signal is declared by the class (own or inherited) or by the attached script.
static bool is_class_or_script_signal(const Object *p_object, const StringName &p_signal) {
	if (p_object->get_qztype()->get_signal_map(false).has(p_signal)) {
		return true;
	}
	ScriptInstance *instance = p_object->get_script_instance();
	if (instance) {
		Ref<Script> script = instance->get_script();
		if (script.is_valid() && script->has_script_signal(p_signal)) {
			return true;
		}
	}
	return false;
}

// ---- Connecting and disconnecting.

Error Object::connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags) {
	CHECK_FAIL_V_MSG(p_callable.is_null(), ERR_INVALID_PARAMETER, vformat("Cannot connect to '%s': the provided callable is null.", p_signal));

	Object *target_object = p_callable.get_object();
	Extras &extras = _extras();
	if (target_object) {
		target_object->_extras(); // Holds the mirror of the connection.
	}
	DoubleSignalLock lock(_signal_mutex(), target_object ? target_object->_signal_mutex() : nullptr);
	HashMap<StringName, SignalData> &signal_map = extras.signal_map;

	if (p_callable.is_standard()) {
		// A method callable must name a live object; whether it has the method is not tested.
		CHECK_NULL_V_MSG(target_object, ERR_INVALID_PARAMETER, vformat("Cannot connect to '%s' to callable '%s': the callable object is null.", p_signal, p_callable));
	} else {
		CHECK_FAIL_V_MSG(!p_callable.is_valid(), ERR_INVALID_PARAMETER, vformat("Cannot connect to '%s': the provided callable is not valid: '%s'.", p_signal, p_callable));
	}

	SignalData *s = signal_map.getptr(p_signal);
	if (!s) {
		const bool signal_is_valid = is_class_or_script_signal(this, p_signal);
		CHECK_FAIL_V_MSG(!signal_is_valid, ERR_INVALID_PARAMETER, vformat("In Object of type '%s': Attempt to connect nonexistent signal '%s' to callable '%s'.", get_class(), p_signal, p_callable));
		s = &signal_map.insert(p_signal, SignalData())->value;
	}

	const Callable &key = *p_callable.get_base_comparator();
	SignalData::Slot *existing = s->slot_map.getptr(key);
	if (existing) {
		if (p_flags & CONNECT_REFERENCE_COUNTED) {
			// The count never wraps: a connection can outlive at most INT32_MAX connects.
			CHECK_FAIL_V_MSG(existing->reference_count == INT32_MAX, ERR_INVALID_PARAMETER, vformat("Signal '%s' has reached the maximum reference count of connections to callable '%s'.", p_signal, p_callable));
			existing->reference_count++;
			return OK;
		}
		FAIL_V_MSG(ERR_INVALID_PARAMETER, vformat("Signal '%s' is already connected to given callable '%s' in that object.", p_signal, p_callable));
	}

	SignalData::Slot slot;
	slot.connection.signal = ::Signal(this, p_signal);
	slot.connection.callable = p_callable;
	slot.connection.flags = p_flags;
	if (target_object) {
		slot.incoming_entry = target_object->_get_extras()->incoming_connections.push_back(slot.connection);
	}
	slot.reference_count = (p_flags & CONNECT_REFERENCE_COUNTED) ? 1 : 0;
	s->slot_map.insert(key, slot);
	return OK;
}

void Object::disconnect(const StringName &p_signal, const Callable &p_callable) {
	_disconnect(p_signal, p_callable, false);
}

bool Object::_disconnect(const StringName &p_signal, const Callable &p_callable, bool p_force) {
	CHECK_FAIL_V_MSG(p_callable.is_null(), false, vformat("Cannot disconnect from '%s': the provided callable is null.", p_signal));

	Object *target_object = p_callable.get_object();
	Extras *extras = _get_extras();
	DoubleSignalLock lock(_signal_mutex(), target_object ? target_object->_signal_mutex() : nullptr);

	SignalData *s = extras ? extras->signal_map.getptr(p_signal) : nullptr;
	if (!s) {
		const bool signal_is_valid = is_class_or_script_signal(this, p_signal);
		CHECK_FAIL_V_MSG(signal_is_valid, false, vformat("Attempt to disconnect a nonexistent connection from '%s'. Signal: '%s', callable: '%s'.", to_string(), p_signal, p_callable));
	}
	CHECK_NULL_V_MSG(s, false, vformat("Disconnecting nonexistent signal '%s' in '%s'.", p_signal, to_string()));
	CHECK_FAIL_V_MSG(!s->slot_map.has(*p_callable.get_base_comparator()), false, vformat("Attempt to disconnect a nonexistent connection from '%s'. Signal: '%s', callable: '%s'.", to_string(), p_signal, p_callable));

	const Callable &key = *p_callable.get_base_comparator();
	SignalData::Slot *slot = s->slot_map.getptr(key);
	if (!p_force) {
		slot->reference_count--;
		if (slot->reference_count > 0) {
			return false;
		}
	}
	if (target_object && slot->incoming_entry) {
		// The entry was made in the target's extras, which exist as long as the target does.
		target_object->_get_extras()->incoming_connections.erase(slot->incoming_entry);
	}
	s->slot_map.erase(key);
	// A class signal's entry lives only while it has connections; script and user signals keep it.
	// An entry that is none of the three (its script went away) goes like a class signal's.
	if (s->slot_map.is_empty() && s->user_info.name.is_empty()) {
		if (get_qztype()->get_signal_map(false).has(p_signal) || !is_class_or_script_signal(this, p_signal)) {
			extras->signal_map.erase(p_signal);
		}
	}
	return true;
}

// ---- Emission.

Error Object::emit_signalp(const StringName &p_signal, const Variant **p_args, int p_argcount) {
	if (signals_blocked.load(std::memory_order_acquire)) {
		return ERR_CANT_ACQUIRE_RESOURCE;
	}

	EmissionSnapshot snapshot;
	bool needs_source = false;
	{
		const Extras *extras = _get_extras();
		if (!extras) {
			return ERR_UNAVAILABLE; // Never connected.
		}
		SignalLock lock(_signal_mutex());
		const SignalData *s = extras->signal_map.getptr(p_signal);
		if (!s) {
			return ERR_UNAVAILABLE; // Also a class signal that has no connection now.
		}
		const uint32_t count = s->slot_map.size();
		CHECK_FAIL_V(!snapshot.reserve(count), ERR_OUT_OF_MEMORY);
		for (const KeyValue<Callable, SignalData::Slot> &E : s->slot_map) {
			snapshot.callables[snapshot.count] = E.value.connection.callable;
			snapshot.flags[snapshot.count] = E.value.connection.flags;
			needs_source = needs_source || (E.value.connection.flags & CONNECT_APPEND_SOURCE_OBJECT);
			snapshot.count++;
		}
	}

	// One-shot connections go before any call, so a target sees itself disconnected.
	for (uint32_t i = 0; i < snapshot.count; i++) {
		if (snapshot.flags[i] & CONNECT_ONE_SHOT) {
			_disconnect(p_signal, snapshot.callables[i]);
		}
	}

	// A reference-counted emitter stays alive to the end of its emission. Any other emitter may be
	// freed by one of its callees: after each call the emitter is looked up again by id, and once
	// it is gone nothing below touches it (the remaining calls of the snapshot are still made).
	RefCounted *self_reference = nullptr;
	if (is_ref_counted() && static_cast<RefCounted *>(this)->reference()) {
		self_reference = static_cast<RefCounted *>(this);
	}
	const ObjectID self_id = instance_id;
	bool emitter_alive = true;
	Variant source;
	if (needs_source) {
		source = Variant(this);
	}
	LocalVector<const Variant *> appended_args;

	Error result = OK;
	for (uint32_t i = 0; i < snapshot.count; i++) {
		const Callable &callable = snapshot.callables[i];
		const uint32_t flags = snapshot.flags[i];
		// Covers targets freed by earlier calls of this emission.
		if (!callable.is_valid()) {
			continue;
		}

		const Variant **args = p_args;
		int argc = p_argcount;
		if (flags & CONNECT_APPEND_SOURCE_OBJECT) {
			// The emitter goes after the arguments the callable keeps, before the ones it drops.
			const int kept = p_argcount - callable.get_unbound_arguments_count();
			if (kept >= 0) {
				appended_args.resize(uint32_t(p_argcount) + 1);
				for (int j = 0; j < kept; j++) {
					appended_args[j] = p_args[j];
				}
				appended_args[kept] = &source;
				for (int j = kept; j < p_argcount; j++) {
					appended_args[j + 1] = p_args[j];
				}
				args = appended_args.ptr();
				argc = p_argcount + 1;
			}
		}

		if (flags & CONNECT_DEFERRED) {
			// The queue copies the arguments and reports its own failures; neither changes the result.
			CallQueue *queue = MessageQueue::get_singleton();
			if (queue) {
				queue->push_callablep(callable, args, argc, true);
			} else {
				ERROR_MSG(vformat("Deferred call from signal '%s' dropped: no message queue exists.", p_signal));
			}
			continue;
		}

		if (emitter_alive) {
			emitting.fetch_add(1, std::memory_order_acq_rel);
		}
		Callable::CallError ce;
		Variant ret;
		callable.callp(args, argc, ret, ce);
		if (emitter_alive) {
			emitter_alive = self_reference || ObjectDB::get_instance(self_id) == this;
			if (emitter_alive) {
				emitting.fetch_sub(1, std::memory_order_acq_rel);
			}
		}

		if (ce.error != Callable::CallError::CALL_OK) {
			if (ce.error == Callable::CallError::CALL_ERROR_INVALID_METHOD) {
				// A call into a class that is not registered (yet or any more) is not an error here.
				Object *target = callable.get_object();
				if (target && !ClassDB::class_exists(target->get_qztype()->get_name())) {
					continue;
				}
			}
			ERROR_MSG(vformat("Error calling from signal '%s' to callable: %s.", p_signal, Variant::get_callable_error_text(callable, args, argc, ce)));
			result = ERR_METHOD_NOT_FOUND;
		}
	}

	source = Variant();
	if (self_reference && self_reference->unreference()) {
		memdelete(self_reference);
	}
	return result;
}

Error Object::_emit_signal(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = 0;
		r_error.expected = 1;
		FAIL_V(Error::ERR_INVALID_PARAMETER);
	}
	if (p_args[0]->get_type() != Variant::STRING_NAME && p_args[0]->get_type() != Variant::STRING) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING_NAME;
		FAIL_V(Error::ERR_INVALID_PARAMETER);
	}
	r_error.error = Callable::CallError::CALL_OK;
	const StringName signal = *p_args[0];
	return emit_signalp(signal, p_argcount > 1 ? p_args + 1 : nullptr, p_argcount - 1);
}

// ---- Queries.

bool Object::is_connected(const StringName &p_signal, const Callable &p_callable) const {
	CHECK_FAIL_V_MSG(p_callable.is_null(), false, vformat("Cannot determine if connected to '%s': the provided callable is null.", p_signal));
	const Extras *extras = _get_extras();
	SignalLock lock(extras ? _signal_mutex() : nullptr);
	const SignalData *s = (extras ? *extras : _empty_extras()).signal_map.getptr(p_signal);
	if (!s) {
		if (is_class_or_script_signal(this, p_signal)) {
			return false;
		}
		FAIL_V_MSG(false, vformat("Nonexistent signal: '%s'.", p_signal));
	}
	return s->slot_map.has(*p_callable.get_base_comparator());
}

bool Object::has_connections(const StringName &p_signal) const {
	const Extras *extras = _get_extras();
	SignalLock lock(extras ? _signal_mutex() : nullptr);
	const SignalData *s = (extras ? *extras : _empty_extras()).signal_map.getptr(p_signal);
	if (!s) {
		if (is_class_or_script_signal(this, p_signal)) {
			return false;
		}
		FAIL_V_MSG(false, vformat("Nonexistent signal: '%s'.", p_signal));
	}
	return !s->slot_map.is_empty();
}

bool Object::has_signal(const StringName &p_signal) const {
	if (script_instance) {
		Ref<Script> script = script_instance->get_script();
		if (script.is_valid() && script->has_script_signal(p_signal)) {
			return true;
		}
	}
	if (get_qztype()->get_signal_map(false).has(p_signal)) {
		return true;
	}
	return has_user_signal(p_signal);
}

bool Object::has_user_signal(const StringName &p_signal) const {
	const Extras *extras = _get_extras();
	SignalLock lock(extras ? _signal_mutex() : nullptr);
	const SignalData *s = (extras ? *extras : _empty_extras()).signal_map.getptr(p_signal);
	return s && !s->user_info.name.is_empty();
}

void Object::get_signal_list(List<MethodInfo> *p_signals) const {
	if (script_instance) {
		Ref<Script> script = script_instance->get_script();
		if (script.is_valid()) {
			script->get_script_signal_list(p_signals);
		}
	}
	ClassDB::get_signal_list(get_type_name(), p_signals);

	const Extras *extras = _get_extras();
	SignalLock lock(extras ? _signal_mutex() : nullptr);
	for (const KeyValue<StringName, SignalData> &E : (extras ? *extras : _empty_extras()).signal_map) {
		if (!E.value.user_info.name.is_empty()) {
			p_signals->push_back(E.value.user_info);
		}
	}
}

void Object::get_signal_connection_list(const StringName &p_signal, List<Connection> *p_connections) const {
	const Extras *extras = _get_extras();
	SignalLock lock(extras ? _signal_mutex() : nullptr);
	const SignalData *s = (extras ? *extras : _empty_extras()).signal_map.getptr(p_signal);
	if (!s) {
		return;
	}
	for (const KeyValue<Callable, SignalData::Slot> &E : s->slot_map) {
		p_connections->push_back(E.value.connection);
	}
}

void Object::get_all_signal_connections(List<Connection> *p_connections) const {
	const Extras *extras = _get_extras();
	SignalLock lock(extras ? _signal_mutex() : nullptr);
	for (const KeyValue<StringName, SignalData> &E : (extras ? *extras : _empty_extras()).signal_map) {
		for (const KeyValue<Callable, SignalData::Slot> &slot : E.value.slot_map) {
			p_connections->push_back(slot.value.connection);
		}
	}
}

void Object::get_incoming_connections(List<Connection> *p_connections) const {
	const Extras *extras = _get_extras();
	SignalLock lock(extras ? _signal_mutex() : nullptr);
	for (const Connection &connection : (extras ? *extras : _empty_extras()).incoming_connections) {
		p_connections->push_back(connection);
	}
}

Array Object::_get_signal_list() const {
	List<MethodInfo> signals;
	get_signal_list(&signals);
	Array result;
	for (const MethodInfo &info : signals) {
		result.push_back(Dictionary(info));
	}
	return result;
}

Array Object::_get_signal_connection_list(const StringName &p_signal) const {
	List<Connection> connections;
	get_all_signal_connections(&connections);
	Array result;
	for (const Connection &connection : connections) {
		if (connection.signal.get_name() == p_signal) {
			result.push_back(Variant(connection));
		}
	}
	return result;
}

Array Object::_get_incoming_connections() const {
	List<Connection> connections;
	get_incoming_connections(&connections);
	Array result;
	for (const Connection &connection : connections) {
		result.push_back(Variant(connection));
	}
	return result;
}

// ---- User signals.

void Object::add_user_signal(const MethodInfo &p_signal) {
	CHECK_FAIL_MSG(p_signal.name.is_empty(), "Signal name cannot be empty.");
	{
		// Lets the reported condition read as the type record's own accessor chain.
		auto get_qztype = [this]() -> const QZType & { return *this->get_qztype(); };
		CHECK_FAIL_MSG(get_qztype().get_signal_map(false).has(p_signal.name), vformat("User signal's name conflicts with a built-in signal of '%s'.", get_class()));
	}

	HashMap<StringName, SignalData> &signal_map = _extras().signal_map;
	SignalLock lock(_signal_mutex());
	CHECK_FAIL_MSG(signal_map.has(p_signal.name), vformat("Trying to add already existing signal '%s'.", p_signal.name));
	SignalData s;
	s.user_info = p_signal;
	signal_map.insert(p_signal.name, s);
}

void Object::_add_user_signal(const String &p_name, const Array &p_arguments) {
	// Held throughout (the mutex is recursive), so the entry marked below is the one just checked.
	HashMap<StringName, SignalData> &signal_map = _extras().signal_map;
	SignalLock lock(_signal_mutex());

	MethodInfo info;
	info.name = p_name;
	for (int i = 0; i < p_arguments.size(); i++) {
		const Dictionary d = p_arguments[i];
		PropertyInfo argument;
		if (d.has("name")) {
			argument.name = String(d["name"]);
		}
		if (d.has("type")) {
			const int64_t type = d["type"];
			// An out-of-range type would index the type tables later: it reads as no type.
			argument.type = (type >= 0 && type < Variant::VARIANT_MAX) ? Variant::Type(type) : Variant::NIL;
		}
		info.arguments.push_back(argument);
	}
	add_user_signal(info);

	SignalData *s = signal_map.getptr(info.name);
	if (s) {
		s->removable = true;
	}
}

void Object::_remove_user_signal(const StringName &p_signal) {
	HashMap<Callable, SignalData::Slot> slots;
	{
		Extras *extras = _get_extras();
		SignalLock lock(extras ? _signal_mutex() : nullptr);
		SignalData *s = extras ? extras->signal_map.getptr(p_signal) : nullptr;
		CHECK_NULL_MSG(s, "Provided signal does not exist.");
		CHECK_FAIL_MSG(!s->removable, "Signal is not removable (not added with add_user_signal).");
		slots = s->slot_map;
		extras->signal_map.erase(p_signal);
	}
	// Each target's mirror goes under that target's lock alone.
	for (const KeyValue<Callable, SignalData::Slot> &E : slots) {
		Object *target = E.key.get_object();
		if (target && E.value.incoming_entry) {
			SignalLock lock(target->_signal_mutex());
			target->_get_extras()->incoming_connections.erase(E.value.incoming_entry);
		}
	}
}

// ---- Teardown on destruction (first work of ~Object).

void Object::_teardown_signals() {
	Extras *extras = _get_extras();
	if (!extras) {
		return; // Never connected in either direction.
	}
	HashMap<StringName, SignalData> &signal_map = extras->signal_map;
	List<Connection> &incoming_connections = extras->incoming_connections;
	Mutex *signal_mutex = _signal_mutex();
	// Outgoing connections: drop their mirrors in the targets. The emitter is this pointer, never
	// looked up again (a RefCounted has already left ObjectDB here).
	while (!signal_map.is_empty()) {
		SignalData &data = signal_map.begin()->value;
		for (KeyValue<Callable, SignalData::Slot> &slot : data.slot_map) {
			Object *target = slot.value.connection.callable.get_object();
			if (target == this) {
				// A connection to itself: its mirror is in our own list.
				if (slot.value.incoming_entry) {
					SignalLock lock(signal_mutex);
					incoming_connections.erase(slot.value.incoming_entry);
				}
			} else if (target && slot.value.incoming_entry) {
				DoubleSignalLock lock(signal_mutex, target->_signal_mutex());
				target->_get_extras()->incoming_connections.erase(slot.value.incoming_entry);
			}
		}
		const StringName name = signal_map.begin()->key;
		signal_map.erase(name);
	}

	// Incoming connections: each emitter drops its slot, which normally erases our record too. The
	// emitter cannot erase it when it no longer finds us through the callable (a RefCounted target
	// has left ObjectDB by now), nor when it no longer knows the connection: then the record is
	// erased here, so the loop always progresses.
	while (incoming_connections.size() > 0) {
		const List<Connection>::Element *front = incoming_connections.front();
		const Connection connection = front->get();
		Object *emitter = connection.signal.get_object();
		if (emitter && emitter != this) {
			emitter->_disconnect(connection.signal.get_name(), connection.callable, true);
		}
		if (incoming_connections.size() > 0 && incoming_connections.front() == front) {
			SignalLock lock(signal_mutex);
			incoming_connections.pop_front();
		}
	}
}
