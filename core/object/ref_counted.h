// RefCounted, the base of objects freed when their last reference goes; Ref<T>, the handle that
// owns one reference; and WeakRef, which names an object by id without keeping it alive.
// Counts change atomically; observers (script instance, extension, bindings) hear only the
// crossings between one and two references and the final drop, and may veto the deletion.
#pragma once

#include "core/object/object.h"

#include <atomic>
#include <cstdint>
#include <utility>

class RefCounted : public Object {
	ZCLASS(RefCounted, Object);

	// Number of references. A new object starts at 1: the one reference nobody has taken yet.
	std::atomic<uint32_t> refcount{ 1 };
	// 1 while that first reference has not been taken through init_ref, 0 afterwards.
	std::atomic<uint32_t> refcount_init{ 1 };
	// Threads currently inside unreference for this object; the deleting thread waits for 0.
	std::atomic<uint32_t> pending_unreferences{ 0 };

	// Hands the constructor's count over as the first reference, once (init_ref and WeakRef).
	void _adopt_initial_reference();
	// Tells the script instance, the extension and the bindings that a second reference exists.
	void _notify_second_reference();
	// Whether a script instance, an extension or a binding hears this object's reference changes
	// (inline in ref_counted.cpp, the only user).
	bool _has_reference_listeners() const;

	friend class WeakRef;

protected:
	static void _bind_methods();

public:
	// 1 while the constructor's count is unowned (0 once init_ref adopted it; bump_init_count raises it).
	uint32_t get_init_count() const { return refcount_init.load(std::memory_order_acquire); }

	// Takes the first reference of a new object (the constructor's count becomes it); on an object
	// that already had it, the same as reference(). False only when the object is being released.
	bool init_ref();
	// Takes one more reference; false when the count already reached zero.
	bool reference();
	// Drops one reference. True when the count reached zero and every observer agreed: the caller
	// must then delete the object (memdelete, which runs the predelete step first).
	bool unreference();
	int get_reference_count() const { return int(refcount.load(std::memory_order_acquire)); }
	// Marks the initial reference as not taken again (objects an extension made through the class
	// database): the next init_ref adopts the constructor's count once more.
	void bump_init_count();

	RefCounted();
	~RefCounted() override;
};

// Owns one reference of a T (RefCounted or derived), or holds null.
template <typename T>
class Ref {
	T *reference = nullptr;

	// Drops the held reference; deletes the object when it was the last one.
	static void _release(T *p_object) {
		if (p_object && p_object->unreference()) {
			memdelete(static_cast<Object *>(p_object));
		}
	}

	// Points at p_object with a new reference (null when it cannot be taken), then releases the
	// previous object. Nothing happens when both are the same.
	void _reference_ptr(T *p_object) {
		if (p_object == reference) {
			return;
		}
		T *old = reference;
		reference = (p_object && p_object->reference()) ? p_object : nullptr;
		_release(old);
	}

	// As _reference_ptr, for an object whose first reference may not have been taken yet.
	void _init_ptr(T *p_object) {
		if (p_object == reference) {
			return;
		}
		T *old = reference;
		reference = (p_object && p_object->init_ref()) ? p_object : nullptr;
		_release(old);
	}

	template <typename U>
	friend class Ref;

public:
	ZN_INLINE T *ptr() const { return reference; }
	ZN_INLINE T *operator->() const { return reference; }
	ZN_INLINE T &operator*() const { return *reference; }
	ZN_INLINE bool is_valid() const { return reference != nullptr; }
	ZN_INLINE bool is_null() const { return reference == nullptr; }
	explicit operator bool() const { return reference != nullptr; }

	bool operator==(const T *p_ptr) const { return reference == p_ptr; }
	bool operator!=(const T *p_ptr) const { return reference != p_ptr; }
	template <typename U>
	bool operator==(const Ref<U> &p_other) const { return static_cast<const Object *>(reference) == static_cast<const Object *>(p_other.reference); }
	template <typename U>
	bool operator!=(const Ref<U> &p_other) const { return !(*this == p_other); }
	bool operator<(const Ref &p_other) const { return reference < p_other.reference; }

	// Releases the object (deleting it when this was its last reference) and becomes null.
	void unref() {
		T *old = reference;
		reference = nullptr;
		_release(old);
	}

	// Holds a fresh T made with the given constructor arguments.
	template <typename... Args>
	void instantiate(Args &&...p_args) {
		_init_ptr(memnew(T(std::forward<Args>(p_args)...)));
	}

	// ---- Construction and assignment.
	Ref() = default;
	// From a pointer: takes the first reference of a freshly created object (init_ref).
	Ref(T *p_object) { _init_ptr(p_object); }
	Ref(const Ref &p_from) { _reference_ptr(p_from.reference); }
	Ref(Ref &&p_from) :
			reference(p_from.reference) { p_from.reference = nullptr; }
	// From a handle of another class: null unless the object is a T.
	template <typename U>
	Ref(const Ref<U> &p_from) { _reference_ptr(Object::down_cast<T>(static_cast<Object *>(p_from.reference))); }
	// From a value: the value's object when it is still alive and is a T, otherwise null.
	Ref(const Variant &p_variant) { _reference_ptr(Object::down_cast<T>(p_variant.get_validated_object())); }

	Ref &operator=(const Ref &p_from) {
		_reference_ptr(p_from.reference);
		return *this;
	}
	// Takes over the other handle's reference; the counters do not change.
	Ref &operator=(Ref &&p_from) {
		if (reference != p_from.reference) {
			T *old = reference;
			reference = p_from.reference;
			p_from.reference = nullptr;
			_release(old);
		}
		return *this;
	}
	template <typename U>
	Ref &operator=(const Ref<U> &p_from) {
		_reference_ptr(Object::down_cast<T>(static_cast<Object *>(p_from.reference)));
		return *this;
	}
	Ref &operator=(const Variant &p_variant) {
		_reference_ptr(Object::down_cast<T>(p_variant.get_validated_object()));
		return *this;
	}
	// Same as the pointer constructor, for an existing handle.
	void reference_ptr(T *p_object) { _init_ptr(p_object); }

	// A value of type OBJECT holding this object (with its own reference), or holding null.
	operator Variant() const { return Variant(static_cast<const Object *>(reference)); }

	~Ref() { unref(); }
};

// Names an object by its id without keeping it alive.
class WeakRef : public RefCounted {
	ZCLASS(WeakRef, RefCounted);

	ObjectID target_id;

protected:
	static void _bind_methods();

public:
	// The target as a value while it lives (taking a reference for a reference-counted target);
	// nil once it is gone; an OBJECT value holding null while a reference-counted target is dying.
	Variant get_ref() const;
	// What get_ref answers for an object id: the look-up and the reference happen under the
	// ObjectDB lock.
	static Variant get_ref_by_id(ObjectID p_id);
	void set_target_object(const Object *p_object);
	void set_target_reference(const Ref<RefCounted> &p_reference);
	ObjectID get_target_id() const { return target_id; }

	WeakRef() = default;
};
