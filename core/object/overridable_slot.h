// The state of overridable virtuals that classes hold: the per-object slot that remembers a native
// extension's implementation, and the process-wide record of one virtual (its script-facing name,
// its signature and whether its missing implementation was reported). The call procedure itself is
// in overridable_call.h.
#pragma once

#include "core/object/property_info.h"
#include "core/string/string_name.h"

#include <atomic>
#include <mutex>
#include <new>

class Object;

// The per-object slot of one virtual: null until the extension was asked, all bits set when the
// extension supplies nothing, otherwise what it supplied. Never reset during the object's life.
// Relaxed atomics: two threads making the first call at once both store the same value.
class OverridableSlot {
	mutable std::atomic<void *> value{ nullptr };

public:
	void *load() const { return value.load(std::memory_order_relaxed); }
	void store(void *p_value) const { value.store(p_value, std::memory_order_relaxed); }
	static void *none() { return reinterpret_cast<void *>(~uintptr_t(0)); }

	OverridableSlot() {}
	// A copy is a new object: it asks its extension afresh.
	OverridableSlot(const OverridableSlot &) {}
	OverridableSlot &operator=(const OverridableSlot &) { return *this; }
};

// The process-wide identity of one overridable virtual.
class OverridableVirtual {
	const char *script_name_text;
	std::once_flag name_once;
	alignas(StringName) unsigned char name_storage[sizeof(StringName)];
	std::atomic<bool> reported{ false };

public:
	const char *function; // The wrapper name that the missing-implementation message names.
	const char *file; // The declaring class's source, for that message.
	int line;
	bool required;
	MethodInfo (*signature)();

	// The script-facing name, interned once on first use. It is never destroyed, so calls made
	// while static objects are being destroyed still find it.
	const StringName &get_name() {
		std::call_once(name_once, [this]() { new (name_storage) StringName(script_name_text, true); });
		return *std::launder(reinterpret_cast<const StringName *>(name_storage));
	}
	// Prints "Required virtual method <class>::<name> must be overridden before calling." the first
	// time only, for any object.
	void report_missing(const Object *p_object);
	bool was_reported() const { return reported.load(std::memory_order_relaxed); }

	OverridableVirtual(const char *p_script_name, const char *p_function, const char *p_file, int p_line, bool p_required, MethodInfo (*p_signature)()) :
			script_name_text(p_script_name), function(p_function), file(p_file), line(p_line), required(p_required), signature(p_signature) {}
};


// Declares, in a class, one overridable virtual: the per-object slot, the record and the signature
// builder _qzvirtual__<name>_method_info. Defined with ZN_OVERRIDABLE_DEFINE (overridable_call.h).
#define ZN_OVERRIDABLE(m_name)                                  \
	OverridableSlot _qzvirtual__##m_name##_slot;                \
	static OverridableVirtual &_qzvirtual__##m_name##_record(); \
	static MethodInfo _qzvirtual__##m_name##_method_info();

