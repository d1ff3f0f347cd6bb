// RefCounted's counters and observer calls, and WeakRef's look-up.
// The fast path (a count that stays at two or more) is one atomic read-modify-write with no
// calls; observers are told only when the count crosses between one and two and at zero.

#include "core/object/ref_counted.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/templates/safe_refcount.h"

#include <thread>

RefCounted::RefCounted() :
		Object(true) {
	// The reference-counted form of the Object constructor already set the bit before
	// registration; set it again here like every class of the ancestor table does.
	_set_ancestor_flag(ANCESTOR_REF_COUNTED);
}

RefCounted::~RefCounted() {
	// Leave ObjectDB before this part of the object is gone: a WeakRef look-up on another thread
	// reads the reference count of any registered reference-counted object under the table lock,
	// so the count must stay valid for as long as the object can be found there.
	remove_from_object_db();
}

// Inline: asked on every crossing between one and two references.
inline bool RefCounted::_has_reference_listeners() const {
	return _script_listens_to_references() || _get_extension() || _has_instance_bindings();
}

void RefCounted::_notify_second_reference() {
	ScriptInstance *instance = get_script_instance();
	if (instance && instance->listens_to_references()) {
		instance->refcount_incremented();
	}
	ObjectQZExtension *ext = _get_extension();
	if (ext && ext->reference_hook) {
		ext->reference_hook(_get_extension_instance());
	}
	if (_has_instance_bindings()) {
		_instance_binding_reference(true); // Answers do not matter when a reference is gained.
	}
}

bool RefCounted::reference() {
	const uint32_t count = atomic_conditional_increment(&refcount);
	if (count == 0) {
		return false; // Already being released (or the count wrapped around).
	}
	if (count == 2 && _has_reference_listeners()) {
		_notify_second_reference();
	}
	return true;
}

bool RefCounted::unreference() {
	if (!_has_reference_listeners()) {
		// Nobody to tell or ask (the common case): the decrement alone decides, one atomic
		// subtraction whatever the count. This thread touches the object again only when it took
		// the count to zero, after the threads that did find a listener (one attached meanwhile)
		// have left their calls.
		if (atomic_decrement(&refcount) != 0) {
			return false;
		}
		while (pending_unreferences.load(std::memory_order_acquire) != 0) {
			std::this_thread::yield();
		}
		return true;
	}
	// With listeners, a count of three or more drops to two or more, which nobody observes and
	// which cannot race with a deletion (the caller's reference keeps the object alive until the
	// exchange succeeds): one compare-and-swap, no bookkeeping of pending calls.
	uint32_t current = refcount.load(std::memory_order_relaxed);
	while (current >= 3) {
		if (refcount.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
			return false;
		}
	}
	pending_unreferences.fetch_add(1, std::memory_order_acq_rel);
	const uint32_t count = atomic_decrement(&refcount);
	bool die = count == 0;
	if (count >= 2) {
		pending_unreferences.fetch_sub(1, std::memory_order_acq_rel);
		return false;
	}
	// Down to one or zero: every observer is asked, and each may keep the object.
	ScriptInstance *instance = get_script_instance();
	if (instance && instance->listens_to_references()) {
		const bool script_agrees = instance->refcount_decremented();
		die = die && script_agrees;
	}
	ObjectQZExtension *ext = _get_extension();
	if (ext && ext->unreference_hook) {
		ext->unreference_hook(_get_extension_instance());
	}
	// Most objects have no binding: skip the call and its lock then.
	const bool bindings_agree = !_has_instance_bindings() || _instance_binding_reference(false);
	if (die && bindings_agree) {
		pending_unreferences.fetch_sub(1, std::memory_order_acq_rel);
		// Other threads may still be inside unreference for this object (each saw a count it
		// had to act on); the object must outlive them.
		while (pending_unreferences.load(std::memory_order_acquire) != 0) {
			std::this_thread::yield();
		}
		return true;
	}
	pending_unreferences.fetch_sub(1, std::memory_order_acq_rel);
	return false;
}

void RefCounted::_adopt_initial_reference() {
	// Only the caller that brings the flag from 1 to 0 hands the constructor's count over.
	uint32_t expected = 1;
	if (refcount_init.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
		unreference(); // 2 -> 1: cannot reach zero, the caller's new reference is still held.
	}
}

bool RefCounted::init_ref() {
	// The first reference was taken long ago (the common case for a value made from a pointer):
	// an ordinary reference, without the hand-over's compare-and-swap that could only fail.
	if (refcount_init.load(std::memory_order_acquire) == 0) {
		return reference();
	}
	// Nobody listening (no listening script instance, extension or binding, as for an object just
	// made): the observers of the 1 -> 2 -> 1 round trip would hear nothing, so the constructor's
	// count is adopted directly, one compare-and-swap instead of four atomic updates.
	if (!_has_reference_listeners() && refcount.load(std::memory_order_acquire) != 0) {
		uint32_t expected = 1;
		if (refcount_init.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
			return true;
		}
	}
	if (!reference()) {
		return false;
	}
	_adopt_initial_reference();
	return true;
}

void RefCounted::bump_init_count() {
	uint32_t current = refcount_init.load(std::memory_order_acquire);
	if (current == 0) {
		refcount_init.store(1, std::memory_order_release);
		return;
	}
	while (true) {
		const uint32_t next = current + 1;
		if (current == 0 || next == 0) {
			// Cleared by another thread meanwhile, or the increment would wrap: back to "unowned".
			refcount_init.store(1, std::memory_order_release);
			return;
		}
		if (refcount_init.compare_exchange_weak(current, next, std::memory_order_acq_rel)) {
			return;
		}
	}
}

void RefCounted::_bind_methods() {
	ClassDB::bind_method("init_ref", &RefCounted::init_ref);
	ClassDB::bind_method("reference", &RefCounted::reference);
	ClassDB::bind_method("unreference", &RefCounted::unreference);
	ClassDB::bind_method("get_reference_count", &RefCounted::get_reference_count);
}

// ---- WeakRef

Variant WeakRef::get_ref() const {
	return get_ref_by_id(target_id);
}

Variant WeakRef::get_ref_by_id(ObjectID p_target) {
	if (p_target.is_null()) {
		return Variant();
	}
	// The look-up and the temporary reference happen together under the ObjectDB lock: an object
	// still registered there has not been freed (its destructor unregisters it first), so the
	// count can be read safely, and a count already at zero is never raised again. This closes
	// the window in which another thread could finish deleting the object between the two steps.
	// Everything needed about the object is read inside the visitor: once the lock is released,
	// an object this call holds no reference to may be freed at any moment.
	struct Lookup {
		Object *object = nullptr;
		bool ref_counted = false;
		uint32_t count = 0; // The count after the temporary reference; 0 when none was taken.
	} lookup;
	ObjectDB::visit_instance_locked(
			p_target, [](Object *p_object, void *p_userdata) {
				Lookup *l = static_cast<Lookup *>(p_userdata);
				l->object = p_object;
				l->ref_counted = p_object->is_ref_counted();
				if (l->ref_counted) {
					l->count = atomic_conditional_increment(&static_cast<RefCounted *>(p_object)->refcount);
				}
			},
			&lookup);
	if (!lookup.object) {
		return Variant();
	}
	if (!lookup.ref_counted) {
		// A plain object lives until its owner frees it; the value does not own it.
		return Variant(static_cast<const Object *>(lookup.object));
	}
	if (lookup.count == 0) {
		// Being released: an OBJECT value that holds no object.
		return Variant(static_cast<const Object *>(nullptr));
	}
	RefCounted *target = static_cast<RefCounted *>(lookup.object);
	if (lookup.count == 2) {
		target->_notify_second_reference(); // What reference() would have told the observers.
	}
	target->_adopt_initial_reference();
	Variant result(static_cast<const Object *>(target)); // Takes its own reference.
	// Dropping the temporary reference cannot reach zero while result holds one.
	target->unreference();
	return result;
}

void WeakRef::set_target_object(const Object *p_object) {
	target_id = p_object ? p_object->get_instance_id() : ObjectID();
}

void WeakRef::set_target_reference(const Ref<RefCounted> &p_reference) {
	target_id = p_reference.is_valid() ? p_reference->get_instance_id() : ObjectID();
}

void WeakRef::_bind_methods() {
	ClassDB::bind_method("get_ref", &WeakRef::get_ref);
}
