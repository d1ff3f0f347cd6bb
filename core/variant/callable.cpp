// Callable, CallableCustom, CallableComparator and Signal. Both values hold an object id, never
// the object: every use looks the target up in ObjectDB, so a freed target fails softly. Custom
// callables are shared by an atomic count that is raised only from a non-zero value.
#include "core/variant/callable.h"

#include "core/object/message_queue.h"
#include "core/object/object.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/local_vector.h"
#include "core/templates/safe_refcount.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

namespace {

// Id 0 names no object; it is answered without asking ObjectDB (which would report a slot past
// the end of an empty table).
Object *lookup_object(ObjectID p_id) {
	if (p_id.is_null()) {
		return nullptr;
	}
	return ObjectDB::get_instance(p_id);
}

// Writes all three fields, not just the code, so a CallError reused from an earlier call doesn't
// keep an old argument index or expected count.
void set_instance_is_null(Callable::CallError &r_call_error) {
	r_call_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
	r_call_error.argument = 0;
	r_call_error.expected = 0;
}

// A call whose target is missing: "instance is null" and a nil result.
__attribute__((noinline)) void refuse_call(Variant &r_return_value, Callable::CallError &r_call_error) {
	set_instance_is_null(r_call_error);
	r_return_value = Variant();
}

// The call of a standard callable: p_method of the object with id p_object, if it still exists.
__attribute__((noinline)) void call_object_method(ObjectID p_object, const StringName &p_method, const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) {
	Object *obj = lookup_object(p_object);
	if (obj == nullptr) {
		refuse_call(r_return_value, r_call_error);
		return;
	}
	r_return_value = obj->callp(p_method, p_arguments, p_argcount, r_call_error);
}

// Argument lists up to this length are built on the stack.
constexpr int STACK_ARGUMENTS = 16;

} // namespace

// ---- Reference counting of custom callables.

bool Callable::_take_custom_reference(CallableCustom *p_custom) {
	// A result of 0 means the count was not raised. Both callers then leave their Callable null
	// instead of storing the pointer.
	return atomic_conditional_increment(&p_custom->refcount) != 0;
}

void Callable::_release_custom_reference(CallableCustom *p_custom) {
	// fetch_sub returns the count from before the subtraction, so 1 means this was the last
	// holder. The acquire-release order makes writes that other threads made before dropping their
	// references visible to the thread that runs the destructor.
	if (p_custom->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		memdelete(p_custom);
	}
}

// ---- Construction.

Callable::Callable(const Object *p_object, const StringName &p_method) {
	// An empty name must never be stored beside a non-zero id: is_custom() would then read the id
	// as a CallableCustom pointer. Each refusal here happens before any assignment, so the
	// Callable stays null.
	if (p_method == StringName()) {
		FAIL_MSG("Method argument to Callable constructor must be a non-empty string.");
	}
	if (p_object == nullptr) {
		FAIL_MSG("Object argument to Callable constructor must be non-null.");
	}
	object = uint64_t(p_object->get_instance_id());
	method = p_method;
}

// Only the name is checked. The id may be 0 or belong to an object that is already gone; that
// shows up later, when is_valid() or a call looks it up.
Callable::Callable(ObjectID p_object, const StringName &p_method) {
	if (p_method == StringName()) {
		FAIL_MSG("Method argument to Callable constructor must be a non-empty string.");
	}
	object = uint64_t(p_object);
	method = p_method;
}

Callable::Callable(CallableCustom *p_custom) {
	if (p_custom == nullptr) {
		return;
	}
	// The custom object starts with a count of 1, and this constructor adopts that reference
	// without raising it. A second adoption would leave two Callables sharing one count, and the
	// object would be destroyed while one of them still pointed to it.
	if (p_custom->referenced) {
		FAIL_MSG("Callable custom is already referenced.");
	}
	p_custom->referenced = true;
	// The method name stays empty, which is what makes the union read as a pointer from here on.
	custom = p_custom;
}

Callable::Callable(const Callable &p_callable) {
	if (p_callable.is_custom()) {
		// When the reference can't be taken, both words keep their zero defaults and the copy is a
		// null callable.
		if (_take_custom_reference(p_callable.custom)) {
			custom = p_callable.custom;
		}
	} else {
		method = p_callable.method;
		object = p_callable.object;
	}
}

Callable::~Callable() {
	if (is_custom()) {
		_release_custom_reference(custom);
	}
}

void Callable::operator=(const Callable &p_callable) {
	CallableCustom *cleanup = nullptr;
	if (is_custom()) {
		// Both sides already hold the same custom object, so the count needs no change. This also
		// covers self-assignment of a custom callable.
		if (p_callable.is_custom() && p_callable.custom == custom) {
			return;
		}
		cleanup = custom;
		// Clears the shared word so that, if no new reference is taken below, this callable ends
		// up null and doesn't keep a pointer it is about to release.
		object = 0;
	}

	if (p_callable.is_custom()) {
		// The name has to be emptied before the pointer goes in. With an old method name left in
		// place, the pointer would be treated as an object id and its reference would never be
		// released.
		method = StringName();
		object = 0;
		if (_take_custom_reference(p_callable.custom)) {
			custom = p_callable.custom;
		}
	} else {
		method = p_callable.method;
		object = p_callable.object;
	}

	// Released last: the new reference is already taken, and p_callable may live inside it.
	if (cleanup) {
		_release_custom_reference(cleanup);
	}
}

// ---- Queries.

Object *Callable::get_object() const {
	if (is_null()) {
		return nullptr;
	}
	if (is_custom()) {
		return lookup_object(custom->get_object_id());
	}
	return lookup_object(ObjectID(object));
}

// The id is returned without a look-up, so it can name an object that no longer exists. A null
// callable gives id 0.
ObjectID Callable::get_object_id() const {
	if (is_custom()) {
		return custom->get_object_id();
	}
	return ObjectID(object);
}

StringName Callable::get_method() const {
	if (is_custom()) {
		return get_custom()->get_method();
	}
	return method;
}

CallableCustom *Callable::get_custom() const {
	CHECK_FAIL_V_MSG(!is_custom(), nullptr, String("Can't get custom on non-CallableCustom \"") + String(*this) + "\".");
	return custom;
}

bool Callable::is_valid() const {
	if (is_custom()) {
		return custom->is_valid();
	}
	// A standard callable needs both a living object and a method of that name on it. A null
	// callable fails the first test, since get_object() returns null for it.
	Object *obj = get_object();
	return obj != nullptr && obj->has_method(method);
}

// A count of 0 can mean "takes no arguments" or "not known"; only the flag tells them apart. The
// custom interface needs a reference for that flag, so a local stands in when the caller passes
// null.
int Callable::get_argument_count(bool *r_is_valid) const {
	if (is_custom()) {
		bool valid = false;
		return custom->get_argument_count(r_is_valid ? *r_is_valid : valid);
	}
	if (is_valid()) {
		return get_object()->get_method_argument_count(method, r_is_valid);
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return 0;
}

int Callable::get_bound_arguments_count() const {
	return is_custom() ? custom->get_bound_arguments_count() : 0;
}

int Callable::get_unbound_arguments_count() const {
	return is_custom() ? custom->get_unbound_arguments_count() : 0;
}

Array Callable::get_bound_arguments() const {
	Array result;
	if (!is_custom()) {
		return result;
	}
	// Custom callables fill a Vector, so the values are copied across into the Array that this
	// method returns. With nothing bound, or if the Array can't be resized, the copying is
	// skipped.
	Vector<Variant> arguments;
	custom->get_bound_arguments(arguments);
	const int count = int(arguments.size());
	if (count == 0 || result.resize(count) != OK) {
		return result;
	}
	for (int i = 0; i < count; i++) {
		result[i] = arguments[i];
	}
	return result;
}

// Clears the list for standard and null callables too, so a caller can reuse one Vector without
// seeing arguments from an earlier callable.
void Callable::collect_bound_arguments(Vector<Variant> &r_arguments) const {
	if (is_custom()) {
		custom->get_bound_arguments(r_arguments);
	} else {
		r_arguments.clear();
	}
}

// Goes one step only: the base that the custom object names is returned as it is, without asking
// for its own base. When the result is this callable itself, the pointer lasts only as long as
// this callable does.
const Callable *Callable::get_comparison_base() const {
	if (is_custom()) {
		const Callable *base = custom->get_comparison_base();
		if (base) {
			return base;
		}
	}
	return this;
}

// ---- Calls.

void Callable::callp(const Variant **p_arguments, int p_argcount, Variant &r_return_value, CallError &r_call_error) const {
	// Custom callables first: the kind that Array's functional methods and signals call most. The
	// refusal and the object-method path are out of line, so this one needs no frame of its own.
	if (is_custom()) {
		// is_valid() is virtual, so each custom kind decides what it needs in order to run. On
		// refusal, call() is never reached and the result is nil.
		if (ZN_UNLIKELY(!custom->is_valid())) {
			refuse_call(r_return_value, r_call_error);
			return;
		}
		custom->call(p_arguments, p_argcount, r_return_value, r_call_error);
		return;
	}
	// A null callable has no object id: the look-up finds nothing and the call is refused.
	call_object_method(ObjectID(object), method, p_arguments, p_argcount, r_return_value, r_call_error);
}

// Passes pointers to the Array's own elements rather than copies. Up to 16 arguments use the stack
// buffer; 17 or more use the heap one. The CallError stays local, so a refused call comes back
// simply as nil.
Variant Callable::callv(const Array &p_arguments) const {
	const int count = p_arguments.size();
	const Variant *stack_pointers[STACK_ARGUMENTS];
	LocalVector<const Variant *> heap_pointers;
	const Variant **pointers = stack_pointers;
	if (count > STACK_ARGUMENTS) {
		heap_pointers.resize(uint32_t(count));
		pointers = heap_pointers.ptr();
	}
	for (int i = 0; i < count; i++) {
		pointers[i] = &p_arguments[i];
	}
	CallError call_error;
	Variant result;
	callp(pointers, count, result, call_error);
	return result;
}

Variant Callable::call() const {
	CallError call_error;
	Variant result;
	callp(nullptr, 0, result, call_error);
	return result;
}

// ---- Deferred calls (queues)

void Callable::call_deferredp(const Variant **p_arguments, int p_argcount) const {
	// Nothing is called or validated at this point, and no result comes back to the caller.
	CallQueue *queue = MessageQueue::get_singleton();
	CHECK_NULL_MSG(queue, "No message queue exists to defer the call to.");
	queue->push_callablep(*this, p_arguments, p_argcount, true);
}

Error Callable::rpcp(int p_peer_id, const Variant **p_arguments, int p_argcount, CallError &r_call_error) const {
	if (is_null()) {
		set_instance_is_null(r_call_error);
		return ERR_UNCONFIGURED;
	}
	// Custom callables handle remote calls themselves; the base class version refuses with
	// CALL_ERROR_INVALID_METHOD.
	if (is_custom()) {
		return custom->rpc(p_peer_id, p_arguments, p_argcount, r_call_error);
	}
	Object *obj = lookup_object(ObjectID(object));
	if (obj == nullptr) {
		set_instance_is_null(r_call_error);
		return ERR_UNCONFIGURED;
	}
	// A function-local static is built once under the language's thread-safe initialisation.
	static const StringName rpc_id_name("rpc_id", true);

	// Two extra slots hold the peer id and the method name. With 3 arguments the count is 5; a
	// negative p_argcount is treated as 0 and gives 2. The stack buffer is larger by the same two
	// slots, so 16 caller arguments still fit and 17 go to the heap.
	const int count = MAX(p_argcount, 0) + 2;
	const Variant *stack_pointers[STACK_ARGUMENTS + 2];
	LocalVector<const Variant *> heap_pointers;
	const Variant **pointers = stack_pointers;
	if (count > STACK_ARGUMENTS + 2) {
		heap_pointers.resize(uint32_t(count));
		pointers = heap_pointers.ptr();
	}
	// These two Variants are named locals because the pointer list refers to them and they must
	// live until the call below returns.
	const Variant peer_id = p_peer_id;
	const Variant method_name = method;
	pointers[0] = &peer_id;
	pointers[1] = &method_name;
	for (int i = 0; i < p_argcount; i++) {
		pointers[i + 2] = p_arguments[i];
	}
	CallError inner_error;
	const Variant result = obj->callp(rpc_id_name, pointers, count, inner_error);
	r_call_error.error = CallError::CALL_OK;
	return Error(int(result));
}

// ---- Identity, order and text.

uint32_t Callable::hash() const {
	if (is_custom()) {
		return custom->hash();
	}
	// The empty name hashes as the empty text; the id goes in low half first.
	uint32_t h = method.hash();
	h = hash_murmur3_one_32(uint32_t(object & 0xFFFFFFFF), h);
	h = hash_murmur3_one_32(uint32_t(object >> 32), h);
	return hash_fmix32(h);
}

bool Callable::operator==(const Callable &p_callable) const {
	const bool custom_a = is_custom();
	const bool custom_b = p_callable.is_custom();
	// A null callable counts as non-custom here, so it can equal another null callable but never a
	// custom one.
	if (custom_a != custom_b) {
		return false;
	}
	if (custom_a) {
		if (custom == p_callable.custom) {
			return true;
		}
		const CallableCustom::CompareEqualFunc equal_a = custom->get_equal_function();
		const CallableCustom::CompareEqualFunc equal_b = p_callable.custom->get_equal_function();
		// Differing functions mean differing kinds of custom callable. Stopping here ensures that
		// an equality function is only given two objects that both named it.
		if (equal_a != equal_b) {
			return false;
		}
		return equal_a(custom, p_callable.custom);
	}
	return object == p_callable.object && method == p_callable.method;
}

bool Callable::operator!=(const Callable &p_callable) const {
	return !(*this == p_callable);
}

bool Callable::operator<(const Callable &p_callable) const {
	const bool custom_a = is_custom();
	const bool custom_b = p_callable.is_custom();
	if (custom_a != custom_b) {
		// Standard and null callables order before every custom one.
		return custom_b;
	}
	if (custom_a) {
		if (custom == p_callable.custom) {
			// An object is never less than itself, which a strict ordering needs for sorting and
			// ordered containers.
			return false;
		}
		const CallableCustom::CompareLessFunc less_a = custom->get_less_function();
		const CallableCustom::CompareLessFunc less_b = p_callable.custom->get_less_function();
		if (less_a != less_b) {
			// Callables of different kinds are grouped by the address of their ordering function.
			// That order is consistent while the program runs but has no meaning, and it may
			// differ in another run.
			return reinterpret_cast<uintptr_t>(less_a) < reinterpret_cast<uintptr_t>(less_b);
		}
		return less_a(custom, p_callable.custom);
	}
	// The id decides first and the name only breaks ties: id 5 comes before id 9 whatever their
	// methods are.
	if (object != p_callable.object) {
		return object < p_callable.object;
	}
	// By interned entry, not alphabetically.
	return method < p_callable.method;
}

// Gives "Type::method" for a living target, "null::method" once the target is gone and
// "null::null" for a null callable. The method is not checked for existence.
Callable::operator String() const {
	if (is_custom()) {
		return custom->get_text();
	}
	if (is_null()) {
		return "null::null";
	}
	Object *obj = lookup_object(ObjectID(object));
	if (obj == nullptr) {
		return String("null::") + String(method);
	}
	return String(obj->get_type_name()) + "::" + String(method);
}

// ---- CallableCustom defaults.

bool CallableCustom::is_valid() const {
	// Id 0 counts as not alive. A subclass that has no target object must override this, or
	// Callable::callp will refuse every call to it.
	return lookup_object(get_object_id()) != nullptr;
}

StringName CallableCustom::get_method() const {
	// The message calls get_text(), so a subclass that keeps this default must not call
	// get_method() from its get_text(); the two would recurse without end.
	FAIL_V_MSG(StringName(), String("Can't get method on CallableCustom \"") + get_text() + "\".");
}

Error CallableCustom::rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const {
	(void)p_peer_id;
	(void)p_arguments;
	(void)p_argcount;
	r_call_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	r_call_error.argument = 0;
	r_call_error.expected = 0;
	return ERR_UNCONFIGURED;
}

const Callable *CallableCustom::get_comparison_base() const {
	return nullptr;
}

int CallableCustom::get_argument_count(bool &r_is_valid) const {
	r_is_valid = false;
	return 0;
}

int CallableCustom::get_bound_arguments_count() const {
	return 0;
}

void CallableCustom::get_bound_arguments(Vector<Variant> &r_arguments) const {
	r_arguments.clear();
}

int CallableCustom::get_unbound_arguments_count() const {
	return 0;
}

// ---- Signal.

Signal::Signal(const Object *p_object, const StringName &p_name) {
	CHECK_NULL_MSG(p_object, "Object argument to Signal constructor must be non-null.");
	object = p_object->get_instance_id();
	name = p_name;
}

// The id is stored without a look-up, so a Signal can be built for an emitter that is already
// gone.
Signal::Signal(ObjectID p_object, const StringName &p_name) :
		name(p_name),
		object(p_object) {
}

Object *Signal::get_object() const {
	return lookup_object(object);
}

ObjectID Signal::get_object_id() const {
	return object;
}

StringName Signal::get_name() const {
	return name;
}

// Compares the stored id and name only, so two Signals of the same freed emitter are still equal,
// and so are two default ones.
bool Signal::operator==(const Signal &p_signal) const {
	return object == p_signal.object && name == p_signal.name;
}

bool Signal::operator!=(const Signal &p_signal) const {
	return !(*this == p_signal);
}

bool Signal::operator<(const Signal &p_signal) const {
	if (object != p_signal.object) {
		return uint64_t(object) < uint64_t(p_signal.object);
	}
	// By interned entry, not alphabetically.
	return name < p_signal.name;
}

Signal::operator String() const {
	Object *obj = get_object();
	if (obj == nullptr) {
		return String("null::[signal]") + String(name);
	}
	return String(obj->get_type_name()) + "::[signal]" + String(name);
}

// ---- CallableComparator.

bool CallableComparator::operator()(const Variant &p_l, const Variant &p_r) const {
	// Points at the operands themselves, so nothing is copied per comparison.
	const Variant *args[2] = { &p_l, &p_r };
	Callable::CallError err;
	Variant res;
	func.callp(args, 2, res, err);
	// Answering false means "not less". If the call fails in both directions, the sort sees the
	// two elements as equivalent.
	CHECK_FAIL_V_MSG(err.error != Callable::CallError::CALL_OK, false, "Error calling compare method: " + Variant::get_callable_error_text(func, args, 2, err));
	// The compare method may return any type; its truth value is what counts.
	return res.booleanize();
}

// ---- Signals: forwarded to the emitter, looked up anew on every call.

Error Signal::emit(const Variant **p_arguments, int p_argcount) const {
	Object *obj = get_object();
	// A missing emitter gives ERR_INVALID_DATA here, whereas connect() gives ERR_UNCONFIGURED for
	// the same condition.
	if (!obj) {
		return ERR_INVALID_DATA;
	}
	return obj->emit_signalp(name, p_arguments, p_argcount);
}

Error Signal::connect(const Callable &p_callable, uint32_t p_flags) {
	Object *obj = get_object();
	CHECK_NULL_V(obj, ERR_UNCONFIGURED);
	return obj->connect(name, p_callable, p_flags);
}

void Signal::disconnect(const Callable &p_callable) {
	Object *obj = get_object();
	CHECK_NULL(obj);
	obj->disconnect(name, p_callable);
}

bool Signal::is_connected(const Callable &p_callable) const {
	Object *obj = get_object();
	// False therefore means either that the callable isn't connected or that the emitter no longer
	// exists.
	CHECK_NULL_V(obj, false);
	return obj->is_connected(name, p_callable);
}

bool Signal::has_connections() const {
	Object *obj = get_object();
	CHECK_NULL_V(obj, false);
	return obj->has_connections(name);
}

Array Signal::get_connections() const {
	Object *obj = get_object();
	if (!obj) {
		return Array();
	}
	// The emitter fills a temporary list, which is then converted entry by entry. The returned
	// Array is a snapshot: connecting or disconnecting later doesn't change it.
	List<Object::Connection> connections;
	obj->get_signal_connection_list(name, &connections);
	Array result;
	for (const Object::Connection &connection : connections) {
		result.push_back(Variant(connection));
	}
	return result;
}
