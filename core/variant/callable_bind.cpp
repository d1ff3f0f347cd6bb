// Bound and unbound callables, and the Callable members that make them. Every query composes
// through the chain of wrappers: a bind over an unbind loses the bound values the unbind drops,
// an unbind over a bind drops caller arguments first, so counts are worked out level by level.
#include "core/variant/callable_bind.h"

#include "core/templates/local_vector.h"
#include "core/variant/array.h"

namespace {

// Merged argument lists up to this length are built on the stack; longer ones (rare: the caller's
// and the bound arguments together) go to the heap.
constexpr int BOUND_STACK_ARGUMENTS = 32;

// Calls p_function with the caller's argument pointers followed by pointers to the bound values.
// The values themselves are not copied.
template <typename F>
auto with_merged_arguments(const Variant **p_arguments, int p_argcount, const Vector<Variant> &p_bound, F p_function) {
	// A negative count is treated as zero, so only the bound values are passed on.
	const int caller_count = MAX(p_argcount, 0);
	const int bound_count = int(p_bound.size());
	const int total = caller_count + bound_count;
	// Left uninitialised on purpose: only the first `total` entries get written, and the callee is
	// told that count.
	const Variant *stack_pointers[BOUND_STACK_ARGUMENTS];
	LocalVector<const Variant *> heap_pointers;
	const Variant **pointers = stack_pointers;
	// With 30 caller arguments and 2 bound ones the total is 32 and stays on the stack; one more
	// moves the list to the heap.
	if (total > BOUND_STACK_ARGUMENTS) {
		heap_pointers.resize(uint32_t(total));
		pointers = heap_pointers.ptr();
	}
	for (int i = 0; i < caller_count; i++) {
		pointers[i] = p_arguments[i];
	}
	const Variant *bound = p_bound.ptr();
	for (int i = 0; i < bound_count; i++) {
		pointers[caller_count + i] = &bound[i];
	}
	// The pointer list lives in this frame, so p_function must finish with it before returning; a
	// pointer kept for later would dangle.
	return p_function(pointers, total);
}

// The expected number is the unbind's own drop count, which leaves out whatever the wrapped
// callable needs on top.
void set_too_few_arguments(Callable::CallError &r_call_error, int p_expected) {
	r_call_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
	r_call_error.expected = p_expected;
}

} // namespace

// ---- CallableCustomBind.

CallableCustomBind::CallableCustomBind(const Callable &p_callable, const Vector<Variant> &p_bound_arguments) :
		callable(p_callable),
		bound_arguments(p_bound_arguments) {
}

CallableCustomBind::~CallableCustomBind() {
}

// The casts are unchecked, so both sides must really be binds. With the same target f, f.bind(1)
// equals f.bind(2) but not f.bind(1, 2).
bool CallableCustomBind::_equal(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomBind *a = static_cast<const CallableCustomBind *>(p_a);
	const CallableCustomBind *b = static_cast<const CallableCustomBind *>(p_b);
	return a->callable == b->callable && a->bound_arguments.size() == b->bound_arguments.size();
}

// Orders by wrapped callable first and by number of bound values second, the same two keys _equal
// tests. A key added to one must be added to the other, or ordered and hashed look-ups would
// disagree.
bool CallableCustomBind::_less(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomBind *a = static_cast<const CallableCustomBind *>(p_a);
	const CallableCustomBind *b = static_cast<const CallableCustomBind *>(p_b);
	if (a->callable < b->callable) {
		return true;
	}
	if (b->callable < a->callable) {
		return false;
	}
	return a->bound_arguments.size() < b->bound_arguments.size();
}

// The number of bound values is left out, so f.bind(1) and f.bind(1, 2) collide; that is allowed,
// since equal binds still hash alike.
uint32_t CallableCustomBind::hash() const {
	return callable.hash();
}

String CallableCustomBind::get_text() const {
	return String(callable);
}

CallableCustom::CompareEqualFunc CallableCustomBind::get_equal_function() const {
	return _equal;
}

CallableCustom::CompareLessFunc CallableCustomBind::get_less_function() const {
	return _less;
}

bool CallableCustomBind::is_valid() const {
	return callable.is_valid();
}

StringName CallableCustomBind::get_method() const {
	return callable.get_method();
}

ObjectID CallableCustomBind::get_object_id() const {
	return callable.get_object_id();
}

void CallableCustomBind::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	with_merged_arguments(p_arguments, p_argcount, bound_arguments, [&](const Variant **p_merged, int p_count) {
		callable.callp(p_merged, p_count, r_return_value, r_call_error);
		// A dummy value: the real outcome travels through r_return_value and r_call_error.
		return 0;
	});
}

Error CallableCustomBind::rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const {
	return with_merged_arguments(p_arguments, p_argcount, bound_arguments, [&](const Variant **p_merged, int p_count) {
		return callable.rpcp(p_peer_id, p_merged, p_count, r_call_error);
	});
}

const Callable *CallableCustomBind::get_comparison_base() const {
	return callable.get_comparison_base();
}

int CallableCustomBind::get_argument_count(bool &r_is_valid) const {
	bool valid = false;
	const int count = callable.get_argument_count(&valid);
	r_is_valid = valid;
	if (!valid) {
		return 0;
	}
	// A target taking 3 arguments with 1 bound leaves 2 for the caller; a target taking 1 with 2
	// bound gives -1.
	return count - int(bound_arguments.size());
}

// For f.bind(x).unbind(1).bind(a, b), the inner chain holds 1 bound value and drops 1 argument, so
// one of our two survives and the result is 1 + 1 = 2.
int CallableCustomBind::get_bound_arguments_count() const {
	const int dropped_by_inner = callable.get_unbound_arguments_count();
	return callable.get_bound_arguments_count() + MAX(0, int(bound_arguments.size()) - dropped_by_inner);
}

// Follows the order a call produces. For f.bind(x).unbind(1).bind(a, b) called with nothing, (a,
// b) loses b and then gains x, so f receives (a, x) and this returns [a, x].
void CallableCustomBind::get_bound_arguments(Vector<Variant> &r_arguments) const {
	Vector<Variant> inner_bound;
	callable.collect_bound_arguments(inner_bound);
	const int dropped_by_inner = callable.get_unbound_arguments_count();

	// Nothing below adds or drops values, so our vector is the answer and no merged one has to be
	// built.
	if (inner_bound.is_empty() && dropped_by_inner == 0) {
		r_arguments = bound_arguments;
		return;
	}
	// The inner unbind drops the last `dropped_by_inner` of our values; the ones left come before
	// the inner bound values.
	const int kept = MAX(0, int(bound_arguments.size()) - dropped_by_inner);
	// The inner unbind swallows all of our values, or we had none, which leaves just the inner
	// ones.
	if (kept == 0) {
		r_arguments = inner_bound;
		return;
	}
	Vector<Variant> merged;
	// When the allocation fails the caller gets an empty list, not a partial one.
	if (merged.resize(kept + inner_bound.size()) != OK) {
		r_arguments.clear();
		return;
	}
	Variant *write = merged.ptrw();
	const Variant *ours = bound_arguments.ptr();
	for (int i = 0; i < kept; i++) {
		write[i] = ours[i];
	}
	const Variant *theirs = inner_bound.ptr();
	for (int64_t i = 0; i < inner_bound.size(); i++) {
		write[kept + i] = theirs[i];
	}
	r_arguments = merged;
}

// Our values sit last, so an inner unbind uses them up before it reaches the caller's arguments:
// f.unbind(3).bind(a) drops a and 2 caller arguments, giving 2. With more bound values than drops
// the result stops at 0.
int CallableCustomBind::get_unbound_arguments_count() const {
	return MAX(0, callable.get_unbound_arguments_count() - int(bound_arguments.size()));
}

// ---- CallableCustomUnbind.

CallableCustomUnbind::CallableCustomUnbind(const Callable &p_callable, int p_unbound_count) :
		callable(p_callable),
		unbound_count(p_unbound_count) {
}

CallableCustomUnbind::~CallableCustomUnbind() {
}

bool CallableCustomUnbind::_equal(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomUnbind *a = static_cast<const CallableCustomUnbind *>(p_a);
	const CallableCustomUnbind *b = static_cast<const CallableCustomUnbind *>(p_b);
	return a->callable == b->callable && a->unbound_count == b->unbound_count;
}

// Must use the same keys as _equal: the wrapped callable, then the drop count.
bool CallableCustomUnbind::_less(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomUnbind *a = static_cast<const CallableCustomUnbind *>(p_a);
	const CallableCustomUnbind *b = static_cast<const CallableCustomUnbind *>(p_b);
	if (a->callable < b->callable) {
		return true;
	}
	if (b->callable < a->callable) {
		return false;
	}
	return a->unbound_count < b->unbound_count;
}

uint32_t CallableCustomUnbind::hash() const {
	return callable.hash();
}

String CallableCustomUnbind::get_text() const {
	return String(callable);
}

CallableCustom::CompareEqualFunc CallableCustomUnbind::get_equal_function() const {
	return _equal;
}

CallableCustom::CompareLessFunc CallableCustomUnbind::get_less_function() const {
	return _less;
}

bool CallableCustomUnbind::is_valid() const {
	return callable.is_valid();
}

StringName CallableCustomUnbind::get_method() const {
	return callable.get_method();
}

ObjectID CallableCustomUnbind::get_object_id() const {
	return callable.get_object_id();
}

void CallableCustomUnbind::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	if (p_argcount < unbound_count) {
		// Nothing is called and the result slot keeps what it held.
		set_too_few_arguments(r_call_error, unbound_count);
		return;
	}
	// Dropping is just passing a smaller count over the same pointer array. With unbind(1) and 3
	// arguments the first 2 go through; with exactly `unbound_count` arguments the wrapped
	// callable gets none.
	callable.callp(p_arguments, p_argcount - unbound_count, r_return_value, r_call_error);
}

Error CallableCustomUnbind::rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const {
	// The same guard as in call(): without it the count passed on would be negative. Here the
	// failure is reported twice, in r_call_error and in the returned code.
	if (p_argcount < unbound_count) {
		set_too_few_arguments(r_call_error, unbound_count);
		return ERR_UNCONFIGURED;
	}
	return callable.rpcp(p_peer_id, p_arguments, p_argcount - unbound_count, r_call_error);
}

const Callable *CallableCustomUnbind::get_comparison_base() const {
	return callable.get_comparison_base();
}

int CallableCustomUnbind::get_argument_count(bool &r_is_valid) const {
	bool valid = false;
	const int count = callable.get_argument_count(&valid);
	r_is_valid = valid;
	if (!valid) {
		return 0;
	}
	// The caller has to supply the dropped arguments too: a target taking 1 behind unbind(2)
	// reports 3.
	return count + unbound_count;
}

// Our drop happens before any inner bind appends its values, so it can never remove one of them
// and the inner count stands as it is.
int CallableCustomUnbind::get_bound_arguments_count() const {
	return callable.get_bound_arguments_count();
}

void CallableCustomUnbind::get_bound_arguments(Vector<Variant> &r_arguments) const {
	callable.collect_bound_arguments(r_arguments);
}

int CallableCustomUnbind::get_unbound_arguments_count() const {
	// Drops add up along the chain: f.unbind(1).unbind(2) discards 3 caller arguments.
	return callable.get_unbound_arguments_count() + unbound_count;
}

// ---- Callable members that make the wrappers.

Callable Callable::bindp(const Variant **p_arguments, int p_argcount) const {
	Vector<Variant> arguments;
	// With no arguments this still makes a wrapper around an empty list, whereas bindv() returns a
	// plain copy of the callable.
	if (p_argcount > 0) {
		// If the list cannot be allocated, the result is a copy of this callable with nothing
		// bound.
		if (arguments.resize(p_argcount) != OK) {
			return Callable(*this);
		}
		Variant *write = arguments.ptrw();
		for (int i = 0; i < p_argcount; i++) {
			// The values are copied out of the caller's pointers, which need not outlive this
			// call.
			write[i] = *p_arguments[i];
		}
	}
	return Callable(memnew(CallableCustomBind(*this, arguments)));
}

Callable Callable::bindv(const Array &p_arguments) const {
	const int count = p_arguments.size();
	if (count == 0) {
		return Callable(*this);
	}
	Vector<Variant> arguments;
	if (arguments.resize(count) != OK) {
		return Callable(*this);
	}
	// The elements are copied into a separate vector, so adding, removing or replacing entries in
	// the array later does not change what is bound.
	Variant *write = arguments.ptrw();
	for (int i = 0; i < count; i++) {
		write[i] = p_arguments[i];
	}
	return Callable(memnew(CallableCustomBind(*this, arguments)));
}

Callable Callable::unbind(int p_argcount) const {
	// Keeps `unbound_count` at 1 or more in wrappers made here. A negative count would pass the
	// guard in call() and make the subtraction raise the argument count, reading past the caller's
	// array.
	CHECK_FAIL_V_MSG(p_argcount <= 0, Callable(*this), "Amount of unbind() arguments must be 1 or greater.");
	return Callable(memnew(CallableCustomUnbind(*this, p_argcount)));
}
