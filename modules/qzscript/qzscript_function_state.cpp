// The function state of a suspended call: resumption from the awaited signal, the liveness tests,
// and the unlinking from its script and instance, which may abandon it at any time.
#include "modules/qzscript/qzscript_function_state.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_opcodes.h"

#include "core/object/class_db.h"
#include "core/variant/array.h"

namespace {
// The lock of every pending list. Tests and tools that run functions without the module keep a
// language alive; without one there is nothing to guard against.
Mutex *pending_lock() {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	return language ? &language->mutex : nullptr;
}

// The mutex is looked up once and kept, so the unlock reaches the same mutex that was locked. With
// no language the guard does nothing.
struct PendingGuard {
	Mutex *mutex;
	PendingGuard() :
			mutex(pending_lock()) {
		if (mutex) {
			mutex->lock();
		}
	}
	~PendingGuard() {
		if (mutex) {
			mutex->unlock();
		}
	}
};
} // namespace

// Does nothing for a link that is in no list, so callers may repeat it. It takes no lock itself.
void QZScriptPendingLink::remove() {
	if (!list) {
		return;
	}
	if (prev) {
		prev->next = next;
	} else {
		list->first = next;
	}
	if (next) {
		next->prev = prev;
	}
	prev = nullptr;
	next = nullptr;
	list = nullptr;
}

void QZScriptPendingList::add_front(QZScriptPendingLink *p_link) {
	// Unlinking first keeps a link in at most one list at a time.
	p_link->remove();
	p_link->list = this;
	p_link->prev = nullptr;
	p_link->next = first;
	if (first) {
		first->prev = p_link;
	}
	first = p_link;
}

void QZScriptPendingList::abandon_all() {
	// The head is read afresh on each pass, because cutting connections can free states and so
	// change the list. Removing the link first ensures progress.
	while (first) {
		QZScriptPendingLink *link = first;
		QZScriptFunctionState *state = link->state;
		link->remove();
		// Taken while the state is certainly alive; afterwards the id can be looked up without
		// touching a pointer that may dangle.
		const ObjectID id = state->get_instance_id();
		// Cutting the connection may drop the last reference and free the state.
		state->clear_connections();
		if (ObjectDB::get_instance(id)) {
			state->clear_stack();
		}
	}
}

const StringName &QZScriptFunctionState::completed_name() {
	static const StringName name("completed");
	return name;
}

void QZScriptFunctionState::_bind_methods() {
	ClassDB::bind_method("resume", &QZScriptFunctionState::resume, Variant());
	ClassDB::bind_method("is_valid", &QZScriptFunctionState::is_valid, false);
	ClassDB::bind_vararg_method<QZScriptFunctionState>("_signal_callback", &QZScriptFunctionState::_signal_callback, MethodInfo("_signal_callback"));
	MethodInfo completed("completed", PropertyInfo(Variant::NIL, "result", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT));
	ClassDB::add_signal(get_class_static(), completed);
}

Variant QZScriptFunctionState::_signal_callback(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	r_error.error = Callable::CallError::CALL_OK;
	if (p_argcount == 0) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return Variant();
	}
	Variant arg;
	// The last argument is the bound state, the rest come from the signal. A count of 1 resumes
	// with nil, 2 with the single value, and 4 with an Array of three.
	if (p_argcount == 2) {
		arg = *p_args[0];
	} else if (p_argcount > 2) {
		Array extra;
		for (int i = 0; i < p_argcount - 1; i++) {
			extra.push_back(*p_args[i]);
		}
		arg = extra;
	}
	QZScriptFunctionState *bound = Object::down_cast<QZScriptFunctionState>(p_args[p_argcount - 1]->get_validated_object());
	// The extra reference keeps the state alive while the resumed code runs and may release
	// others. If it turns out to be the last, the state is deleted below, after which only the
	// local result is used.
	if (!bound || !bound->reference()) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = p_argcount - 1;
		r_error.expected = Variant::OBJECT;
		return Variant();
	}
	const Variant result = resume(arg);
	if (bound->unreference()) {
		memdelete(bound);
	}
	return result;
}

Variant QZScriptFunctionState::resume(const Variant &p_arg) {
	CHECK_NULL_V(function, Variant());
	{
		PendingGuard guard;
		// Checking and unlinking under one lock lets a suspended call resume at most once: a
		// second attempt, or one after abandonment, finds a link missing and returns nil. The lock
		// is released before the function runs.
		if (!script_pending_link.in_list() || (call_state.instance && !instance_pending_link.in_list())) {
			return Variant();
		}
		script_pending_link.remove();
		instance_pending_link.remove();
	}
	call_state.result = p_arg;
	Callable::CallError error;
	const Variant result = function->call(nullptr, nullptr, 0, error, &call_state);
	// Marks the state as finished, so is_valid turns false; clearing the result then stops the
	// state from keeping the awaited value alive.
	function = nullptr;
	call_state.result = Variant();
	return result;
}

// The short check still says true for an abandoned state or one whose call is running; the
// extended check sees that its links are gone.
bool QZScriptFunctionState::is_valid(bool p_extended_check) const {
	if (!function) {
		return false;
	}
	if (!p_extended_check) {
		return true;
	}
	PendingGuard guard;
	return script_pending_link.in_list() && (!call_state.instance || instance_pending_link.in_list());
}

void QZScriptFunctionState::clear_connections() {
	// The connections are copied first, so disconnecting does not disturb the loop. The last
	// disconnect may free this object, hence no member is used after it.
	List<Object::Connection> connections;
	get_incoming_connections(&connections);
	for (const Object::Connection &connection : connections) {
		Signal signal = connection.signal;
		signal.disconnect(connection.callable);
	}
}

void QZScriptFunctionState::clear_stack() {
	if (call_state.stack_size == 0) {
		return;
	}
	Variant *slots = reinterpret_cast<Variant *>(call_state.stack.ptrw());
	// The stack is a byte buffer, which frees its memory without running Variant destructors, so
	// they are run here. The fixed slots below FIXED_ADDRESSES_MAX are left alone.
	for (int i = FIXED_ADDRESSES_MAX; i < call_state.stack_size; i++) {
		slots[i].~Variant();
	}
	// A size of zero turns later calls, such as the destructor's, into no-ops instead of
	// destroying the slots twice.
	call_state.stack_size = 0;
}

QZScriptFunctionState::QZScriptFunctionState() {
	script_pending_link.state = this;
	instance_pending_link.state = this;
}

QZScriptFunctionState::~QZScriptFunctionState() {
	PendingGuard guard;
	// Both links are members of this object, so they must leave their lists before its memory
	// goes, or their neighbours would point into it.
	script_pending_link.remove();
	instance_pending_link.remove();
	clear_stack();
}
