// Objects shared across threads: eight threads create reference-counted objects, pass them
// around through shared slots, Variant values and weak references, and drop them, so that the
// last reference of an object often goes on one thread while another looks it up through a
// WeakRef. Plain objects are created and freed alongside. Afterwards no object may be left and
// every object created must have been destroyed exactly once. Meant to run under ThreadSanitizer.

#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/os/thread.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int64_t> created_count{ 0 };
std::atomic<int64_t> destroyed_count{ 0 };

class SharedItem : public RefCounted {
	ZCLASS(SharedItem, RefCounted);

public:
	std::atomic<int64_t> touches{ 0 };
	SharedItem() { created_count.fetch_add(1); }
	~SharedItem() override { destroyed_count.fetch_add(1); }
};

class PlainItem : public Object {
	ZCLASS(PlainItem, Object);
};

constexpr int THREAD_COUNT = 8;
constexpr int SLOT_COUNT = 16;
constexpr int ITERATIONS = 4000;

// A slot holds a strong handle and a weak reference to the same object; each is swapped in and
// copied out under the slot's lock, and used outside it.
struct Slot {
	BinaryMutex lock;
	Ref<SharedItem> item;
	Ref<WeakRef> weak;
};

// What the threads share: the slots they pass objects through, and the weak-reference outcomes.
struct SharedSlots {
	Slot slots[SLOT_COUNT];
	std::atomic<int64_t> weak_hits{ 0 };
	std::atomic<int64_t> weak_misses{ 0 };
};

// A small per-thread generator; the exact sequence does not matter.
uint32_t next_random(uint32_t &r_state) {
	r_state ^= r_state << 13;
	r_state ^= r_state >> 17;
	r_state ^= r_state << 5;
	return r_state;
}

struct WorkerData {
	SharedSlots *shared;
	uint32_t seed;
};

void worker(void *p_userdata) {
	WorkerData *data = static_cast<WorkerData *>(p_userdata);
	SharedSlots *shared = data->shared;
	uint32_t random = data->seed;
	for (int i = 0; i < ITERATIONS; i++) {
		Slot &slot = shared->slots[next_random(random) % SLOT_COUNT];
		switch (next_random(random) % 5) {
			case 0: {
				// Publish a fresh object; the previous one is released outside the lock, which
				// often drops its last reference while others look it up.
				Ref<SharedItem> fresh;
				fresh.instantiate();
				Ref<WeakRef> weak;
				weak.instantiate();
				weak->set_target_reference(fresh);
				Ref<SharedItem> old_item;
				Ref<WeakRef> old_weak;
				{
					MutexLock lock(slot.lock);
					old_item = std::move(slot.item);
					old_weak = std::move(slot.weak);
					slot.item = fresh;
					slot.weak = weak;
				}
			} break;
			case 1: {
				// Copy the strong handle out and pass it through values.
				Ref<SharedItem> copy;
				{
					MutexLock lock(slot.lock);
					copy = slot.item;
				}
				if (copy.is_valid()) {
					Variant value = copy;
					Variant second = value;
					Ref<SharedItem> back = second;
					if (back.is_valid()) {
						back->touches.fetch_add(1, std::memory_order_relaxed);
					}
				}
			} break;
			case 2: {
				// Look the object up only through the weak reference.
				Ref<WeakRef> weak;
				{
					MutexLock lock(slot.lock);
					weak = slot.weak;
				}
				if (weak.is_valid()) {
					const Variant got = weak->get_ref();
					Ref<SharedItem> item = got;
					if (item.is_valid()) {
						item->touches.fetch_add(1, std::memory_order_relaxed);
						shared->weak_hits.fetch_add(1, std::memory_order_relaxed);
					} else {
						shared->weak_misses.fetch_add(1, std::memory_order_relaxed);
					}
				}
			} break;
			case 3: {
				// Drop the slot's strong handle; the weak reference stays and goes stale.
				Ref<SharedItem> old_item;
				{
					MutexLock lock(slot.lock);
					old_item = std::move(slot.item);
				}
			} break;
			case 4: {
				// Plain objects: created, looked up by id and freed on this thread.
				PlainItem *plain = memnew(PlainItem);
				Ref<WeakRef> weak;
				weak.instantiate();
				weak->set_target_object(plain);
				const Variant got = weak->get_ref();
				if (got.get_validated_object() != plain) {
					shared->weak_misses.fetch_add(1000000, std::memory_order_relaxed); // Never expected.
				}
				memdelete(plain);
			} break;
		}
	}
}

// An emitter with one class signal and a receiver that counts its calls. A fresh object has none of
// the signal tables yet: the first connections made to it on several threads at once must all
// land in one set of them.
class HubEmitter : public Object {
	ZCLASS(HubEmitter, Object);

protected:
	static void _bind_methods() {
		ClassDB::add_signal(get_class_static(), MethodInfo("fired"));
	}
};

class HubReceiver : public Object {
	ZCLASS(HubReceiver, Object);

public:
	std::atomic<int> calls{ 0 };
	void on_fired() { calls.fetch_add(1, std::memory_order_relaxed); }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("on_fired", &HubReceiver::on_fired);
	}
};

constexpr int HUB_ROUNDS = 200;

struct HubShared {
	HubEmitter *emitters[HUB_ROUNDS] = {};
	std::atomic<int> round_ready[HUB_ROUNDS] = {};
	std::atomic<int> failures{ 0 };
};

struct HubWorker {
	HubShared *shared;
	HubReceiver *receiver;
};

void hub_worker(void *p_userdata) {
	HubWorker *data = static_cast<HubWorker *>(p_userdata);
	for (int round = 0; round < HUB_ROUNDS; round++) {
		// Every thread waits for the round's emitter, then all connect to it at nearly one moment.
		while (data->shared->round_ready[round].load(std::memory_order_acquire) == 0) {
		}
		if (data->shared->emitters[round]->connect("fired", Callable(data->receiver, "on_fired")) != OK) {
			data->shared->failures.fetch_add(1, std::memory_order_relaxed);
		}
	}
}

} // namespace

TEST(ObjectThreads, FirstConnectionsOfAFreshObjectFromManyThreadsAllLand) {
	HubEmitter::initialize_class();
	HubReceiver::initialize_class();
	const uint32_t objects_at_start = ObjectDB::get_object_count();
	HubShared shared;
	for (HubEmitter *&emitter : shared.emitters) {
		emitter = memnew(HubEmitter);
	}
	HubReceiver *receivers[THREAD_COUNT];
	HubWorker data[THREAD_COUNT];
	Thread threads[THREAD_COUNT];
	for (int t = 0; t < THREAD_COUNT; t++) {
		receivers[t] = memnew(HubReceiver);
		data[t].shared = &shared;
		data[t].receiver = receivers[t];
		threads[t].start(hub_worker, &data[t]);
	}
	for (std::atomic<int> &ready : shared.round_ready) {
		ready.store(1, std::memory_order_release);
	}
	for (Thread &thread : threads) {
		thread.wait_to_finish();
	}
	EXPECT_EQ(shared.failures.load(), 0);
	for (HubEmitter *emitter : shared.emitters) {
		List<Object::Connection> connections;
		emitter->get_signal_connection_list("fired", &connections);
		EXPECT_EQ(connections.size(), THREAD_COUNT);
		EXPECT_EQ(emitter->emit_signal("fired"), OK);
	}
	for (HubReceiver *receiver : receivers) {
		// One call per round, and one incoming connection per emitter.
		EXPECT_EQ(receiver->calls.load(), HUB_ROUNDS);
		List<Object::Connection> incoming;
		receiver->get_incoming_connections(&incoming);
		EXPECT_EQ(incoming.size(), HUB_ROUNDS);
	}
	// Freeing the emitters drops every mirror in the receivers.
	for (HubEmitter *emitter : shared.emitters) {
		memdelete(emitter);
	}
	for (HubReceiver *receiver : receivers) {
		List<Object::Connection> incoming;
		receiver->get_incoming_connections(&incoming);
		EXPECT_EQ(incoming.size(), 0);
		memdelete(receiver);
	}
	EXPECT_EQ(ObjectDB::get_object_count(), objects_at_start);
}

TEST(ObjectThreads, SharedReferencesLeaveNoLiveObjects) {
	// Classes are set up on the main thread, as engine start-up does, before any worker makes one.
	SharedItem::initialize_class();
	PlainItem::initialize_class();
	const uint32_t objects_at_start = ObjectDB::get_object_count();
	{
		SharedSlots shared;
		WorkerData data[THREAD_COUNT];
		Thread threads[THREAD_COUNT];
		for (int t = 0; t < THREAD_COUNT; t++) {
			data[t].shared = &shared;
			data[t].seed = 0x9E3779B9u * uint32_t(t + 1);
			threads[t].start(worker, &data[t]);
		}
		for (Thread &thread : threads) {
			thread.wait_to_finish();
		}
		EXPECT_LT(shared.weak_misses.load(), 1000000) << "a live plain object was not found through its WeakRef";
		EXPECT_GT(shared.weak_hits.load(), 0);
		for (Slot &slot : shared.slots) {
			if (slot.item.is_valid()) {
				EXPECT_EQ(slot.item->get_reference_count(), 1);
			}
		}
	}
	EXPECT_GT(created_count.load(), 0);
	EXPECT_EQ(destroyed_count.load(), created_count.load());
	EXPECT_EQ(ObjectDB::get_object_count(), objects_at_start);
}
