// ObjectDB: the process-wide table of live objects. Slots are reused last in, first out through a
// free-slot stack kept in the entries above slot_count; each registration stamps a fresh 39-bit
// validator so a stale ObjectID never reaches a newer object in the same slot.

#include "core/object/object.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/object/ref_counted.h"

#include "core/string/print_string.h"

// Keeps registered objects in a growable array and hands out ids that pack a slot index, a
// validator and a reference-counted flag. Registration takes the next free slot and stamps it,
// removal gives the slot back, and visits use the validator to tell a live entry from a free or
// reused one. The methods share the array, its two counts and the last validator, and hold
// slot_lock while touching them. Cleanup reports what is still registered, then releases the
// array.
SpinLock ObjectDB::slot_lock;
ObjectDB::ObjectSlot *ObjectDB::object_slots = nullptr;
std::atomic<uint32_t> ObjectDB::slot_count{ 0 };
std::atomic<uint32_t> ObjectDB::slot_max{ 0 };
uint64_t ObjectDB::last_validator = 0;

ObjectID ObjectDB::add_instance(Object *p_object) {
	slot_lock.lock();
	const uint32_t slot_count = ObjectDB::slot_count.load(std::memory_order_relaxed);
	const uint32_t slot_max = ObjectDB::slot_max.load(std::memory_order_relaxed);
	if (ZN_UNLIKELY(slot_count == slot_max)) {
		// A slot index has 24 bits in the id, so a table of 16777216 full entries cannot double
		// again.
		FATAL_IF(slot_count == (1 << 24));
		const uint32_t new_slot_max = slot_max > 0 ? slot_max * 2 : 1;
		ObjectSlot *grown = static_cast<ObjectSlot *>(Memory::realloc_static(object_slots, sizeof(ObjectSlot) * new_slot_max, false));
		if (ZN_UNLIKELY(grown == nullptr)) {
			// The allocator reported the failure; the object stays unregistered.
			slot_lock.unlock();
			return ObjectID();
		}
		// Replaced only after the reallocation succeeded, so a failure leaves the old table in
		// use.
		object_slots = grown;
		for (uint32_t i = slot_max; i < new_slot_max; i++) {
			object_slots[i].object = nullptr;
			object_slots[i].validator = 0;
			object_slots[i].ref_counted = 0;
			// Growth happens only when no slot is free, so each new entry can simply offer its own
			// index.
			object_slots[i].free_slot = i;
		}
		ObjectDB::slot_max.store(new_slot_max, std::memory_order_relaxed);
	}

	// The entry at slot_count is the top of the free stack. With slots 0 to 2 live, removing slot
	// 0 drops the count to 2 and writes 0 into entry 2; the next registration reads that 0 and
	// reuses the slot.
	const uint32_t slot = object_slots[slot_count].free_slot;
	if (ZN_UNLIKELY(object_slots[slot].object != nullptr)) {
		// A corrupted free-slot stack: refuse the registration, change nothing.
		slot_lock.unlock();
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"object_slots[slot].object != nullptr\" is true. Returning: ObjectID()");
		return ObjectID();
	}

	object_slots[slot].object = p_object;
	object_slots[slot].ref_counted = p_object->is_ref_counted();
	last_validator = (last_validator + 1) & ObjectID::VALIDATOR_MASK;
	if (ZN_UNLIKELY(last_validator == 0)) {
		last_validator = 1; // 0 would make the id look free.
	}
	object_slots[slot].validator = last_validator;

	// Validator 5 in slot 3 gives 5 * 16777216 + 3 = 83886083, before the reference-counted bit is
	// added.
	uint64_t id = (last_validator << ObjectID::SLOT_BITS) | slot;
	if (p_object->is_ref_counted()) {
		id |= ObjectID::REF_COUNTED_BIT;
	}
	ObjectDB::slot_count.store(slot_count + 1, std::memory_order_relaxed);
	slot_lock.unlock();
	return ObjectID(id);
}

// The id must be registered at the time of the call: only its slot is used, and the validator is
// not compared.
void ObjectDB::remove_instance(ObjectID p_id) {
	const uint32_t slot = p_id.get_slot();
	slot_lock.lock();
	// The freed index goes on top of the free-slot stack.
	const uint32_t slot_count = ObjectDB::slot_count.load(std::memory_order_relaxed) - 1;
	ObjectDB::slot_count.store(slot_count, std::memory_order_relaxed);
	object_slots[slot_count].free_slot = slot;
	object_slots[slot].validator = 0;
	object_slots[slot].ref_counted = 0;
	object_slots[slot].object = nullptr;
	slot_lock.unlock();
}

// The callback runs with slot_lock held, so it must not register or remove objects. The walk stops
// once slot_count live entries were seen.
void ObjectDB::debug_objects(void (*p_func)(Object *, void *), void *p_userdata) {
	slot_lock.lock();
	const uint32_t slot_count = ObjectDB::slot_count.load(std::memory_order_relaxed);
	const uint32_t slot_max = ObjectDB::slot_max.load(std::memory_order_relaxed);
	for (uint32_t i = 0, seen = 0; i < slot_max && seen < slot_count; i++) {
		if (object_slots[i].validator) {
			p_func(object_slots[i].object, p_userdata);
			seen++;
		}
	}
	slot_lock.unlock();
}

bool ObjectDB::visit_instance_locked(ObjectID p_id, void (*p_visit)(Object *, void *), void *p_userdata) {
	const uint32_t slot = p_id.get_slot();
	slot_lock.lock();
	// Also covers the table before the first registration and after cleanup, when slot_max is 0
	// and the array is null.
	if (slot >= slot_max.load(std::memory_order_relaxed)) {
		slot_lock.unlock();
		return false;
	}
	// The null id has slot 0 and validator 0, which equals the validator of a free slot 0; the
	// object test is what rejects it.
	const bool live = object_slots[slot].validator == p_id.get_validator() && object_slots[slot].object != nullptr;
	if (live) {
		// Removal needs the same lock, so the entry cannot be unregistered by another thread
		// during the visit.
		p_visit(object_slots[slot].object, p_userdata);
	}
	slot_lock.unlock();
	return live;
}

// The next registration stamps the following value: passing VALIDATOR_MASK makes it wrap to 0 and
// then use 1.
void ObjectDB::_set_last_validator_for_test(uint64_t p_validator) {
	slot_lock.lock();
	last_validator = p_validator & ObjectID::VALIDATOR_MASK;
	slot_lock.unlock();
}

// Leaked objects are only reported, not destroyed. last_validator keeps its value, so later
// registrations continue the sequence.
void ObjectDB::cleanup() {
	slot_lock.lock();
	const uint32_t slot_count = ObjectDB::slot_count.load(std::memory_order_relaxed);
	const uint32_t slot_max = ObjectDB::slot_max.load(std::memory_order_relaxed);
	if (slot_count > 0) {
		WARN_MSG(itos(slot_count) + " ObjectDB " + (slot_count == 1 ? "instance was" : "instances were") + " leaked at exit (run with `--verbose` for details).");
		if (is_print_verbose_enabled()) {
			MethodBind *node_get_path = ClassDB::get_method(StringName("Node"), StringName("get_path"));
			MethodBind *resource_get_path = ClassDB::get_method(StringName("Resource"), StringName("get_path"));
			(void)resource_get_path; // Looked up with the node's; only nodes show a path in the listing.
			const StringName node_name("Node");
			for (uint32_t i = 0, seen = 0; i < slot_max && seen < slot_count; i++) {
				if (object_slots[i].validator == 0) {
					continue;
				}
				seen++;
				Object *object = object_slots[i].object;
				String extra;
				if (node_get_path && object->is_class(node_name)) {
					Callable::CallError call_error;
					extra = " - Node path: " + String(node_get_path->call(object, nullptr, 0, call_error));
				}
				// Replaces any node path text set above, since this assigns rather than appends.
				if (const RefCounted *counted = Object::down_cast<RefCounted>(object)) {
					extra = " - Reference count: " + itos(counted->get_reference_count());
				}
				// Rebuilds the same number add_instance returned, so the listing can be matched
				// with ids printed earlier.
				uint64_t id = (uint64_t(object_slots[i].validator) << ObjectID::SLOT_BITS) | i;
				if (object_slots[i].ref_counted) {
					id |= ObjectID::REF_COUNTED_BIT;
				}
				print_line("Leaked instance: " + String(object->get_type_name()) + ":" + uitos(id) + extra);
			}
			print_line("Hint: Leaked instances typically happen when nodes are removed from the scene tree (with `remove_child()`) but not freed (with `free()` or `queue_free()`).");
		}
	}
	if (object_slots) {
		Memory::free_static(object_slots, false);
		object_slots = nullptr;
	}
	// Look-ups after this find an empty table instead of freed memory.
	ObjectDB::slot_count.store(0, std::memory_order_relaxed);
	ObjectDB::slot_max.store(0, std::memory_order_relaxed);
	slot_lock.unlock();
}
