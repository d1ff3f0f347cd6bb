// CallQueue: deferred calls, property sets and notifications written back to back into fixed
// 4096-byte pages and run in order by `flush`; no allocation per message once the pages exist.
// MessageQueue is the engine's main queue; any thread may also be given a queue of its own.
#pragma once

#include "core/object/object_id.h"
#include "core/os/mutex.h"
#include "core/string/ustring.h"
#include "core/templates/local_vector.h"
#include "core/templates/paged_allocator.h"
#include "core/typedefs.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"

#include <atomic>
#include <cstdint>

class Object;

class CallQueue {
public:
	static constexpr uint32_t PAGE_SIZE_BYTES = 4096;
	// Pages a queue may use when its creator gives no limit (32 MiB).
	static constexpr uint32_t DEFAULT_MAX_PAGES = 8192;
	// Pages a queue's own allocator obtains from the system at a time.
	static constexpr uint32_t ALLOCATOR_PAGES_PER_BLOCK = 16;

	// One page; aligned so that the Variants written into it are.
	struct Page {
		alignas(16) uint8_t data[PAGE_SIZE_BYTES];
	};
	// Shared by queues that pass it to their constructor; has its own lock.
	typedef PagedAllocator<Page, true, ALLOCATOR_PAGES_PER_BLOCK> Allocator;

private:
	enum {
		KIND_MASK = 0x1FFF,
		FLAG_NO_TARGET_OK = 0x2000,
		FLAG_REPORT_ERRORS = 0x4000,
	};
	enum MessageKind {
		MESSAGE_CALL = 0,
		MESSAGE_NOTIFICATION = 1,
		MESSAGE_SET = 2,
	};

	// Header of one queued item; `arg_count` Variants follow it directly (none for a
	// notification, whose code is kept in the same field).
	struct Message {
		Callable callable;
		int16_t type = 0;
		int16_t arg_count = 0;

		Variant *get_args() { return reinterpret_cast<Variant *>(reinterpret_cast<uint8_t *>(this) + sizeof(Message)); }
		uint32_t get_size() const;
	};
	static_assert(sizeof(Message) % alignof(Variant) == 0, "The arguments following a header must be aligned.");

	// Guards every field below; recursive because the out-of-memory report prints the statistics
	// while the push holds it.
	Mutex mutex;
	Allocator *allocator = nullptr;
	bool owns_allocator = false;
	// Every page obtained, in order; only grows until destruction.
	LocalVector<Page *> pages;
	// Bytes used in each page of `pages`.
	LocalVector<uint32_t> page_fill;
	uint32_t max_pages = 0;
	// Pages 0 to pages_in_use - 1 hold the pending messages.
	uint32_t pages_in_use = 0;
	// pages.size(), published for readers on other threads (the performance monitor).
	std::atomic<uint32_t> allocated_pages = 0;
	bool flushing = false;
	// While flushing: where the message being run lies. The messages before it are already
	// destroyed, so walks over the pending messages during a flush start here.
	uint32_t flush_page = 0;
	uint32_t flush_offset = 0;
	String out_of_memory_text;

	// No lock when this is the calling thread's own queue (only that thread reaches it).
	void _lock();
	void _unlock();
	struct QueueLock {
		CallQueue &queue;
		explicit QueueLock(CallQueue &p_queue) :
				queue(p_queue) { queue._lock(); }
		~QueueLock() { queue._unlock(); }
	};

	// Makes sure p_room bytes fit on the last page in use (taking a page into use when needed)
	// and returns where the message goes, or null when the queue is full or a page cannot be had.
	// Called with the lock held.
	uint8_t *_make_room(uint32_t p_room);
	void _commit_room(uint32_t p_room) { page_fill[pages_in_use - 1] += p_room; }
	// Destroys the message's argument values and its callable.
	static void _destroy_message(Message *p_message);
	// Walks the pending messages destroying each, then empties the queue. Lock held.
	void _clear_locked();

public:
	// Performs one queued call (the arguments are the message's own values).
	static void _call_function(const Callable &p_callable, const Variant *p_args, int p_argcount, bool p_report_errors);

	// Queues a call with copies of the arguments. `p_report_errors` reports a failed call when
	// it runs (calls that scripts or signals asked for); engine-internal deferrals pass false.
	Error push_callablep(const Callable &p_callable, const Variant **p_args, int p_argcount, bool p_report_errors = false);
	template <typename... VarArgs>
	Error push_callable(const Callable &p_callable, VarArgs... p_args) {
		const Variant args[sizeof...(p_args) + 1] = { p_args..., Variant() }; // +1 keeps the array non-empty.
		const Variant *argptrs[sizeof...(p_args) + 1];
		for (uint32_t i = 0; i < sizeof...(p_args); i++) {
			argptrs[i] = &args[i];
		}
		return push_callablep(p_callable, sizeof...(p_args) == 0 ? nullptr : argptrs, sizeof...(p_args));
	}

	// A method callable of the target and the name, queued as push_callablep does.
	Error push_call(ObjectID p_id, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_report_errors = false);
	Error push_call(const Object *p_object, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_report_errors = false);
	// The same with the arguments given by value (report_errors off).
	template <typename... VarArgs>
	Error push_call_with(ObjectID p_id, const StringName &p_method, VarArgs... p_args) {
		const Variant args[sizeof...(p_args) + 1] = { p_args..., Variant() };
		const Variant *argptrs[sizeof...(p_args) + 1];
		for (uint32_t i = 0; i < sizeof...(p_args); i++) {
			argptrs[i] = &args[i];
		}
		return push_call(p_id, p_method, sizeof...(p_args) == 0 ? nullptr : argptrs, int(sizeof...(p_args)), false);
	}

	// Queues `Object::set` of the property on the target.
	Error push_set(ObjectID p_id, const StringName &p_property, const Variant &p_value);
	Error push_set(const Object *p_object, const StringName &p_property, const Variant &p_value);
	// Queues a notification (sent in forward order). The code travels in 16 bits: larger codes
	// arrive as their low 16 bits read as a signed number; negative codes are refused.
	Error push_notification(ObjectID p_id, int p_notification);
	Error push_notification(const Object *p_object, int p_notification);

	// Runs every pending message, also those queued while it runs, then empties the queue.
	// ERR_BUSY (and nothing done) when a flush of this queue is already running.
	Error flush();
	// Destroys every pending message without running it.
	void clear();

	// Snapshots, read without locking.
	bool has_messages() const;
	// Pages ever obtained × 4096 (the queue's high-water mark); safe from any thread.
	int64_t get_max_buffer_usage() const;
	uint32_t get_max_pages() const { return max_pages; }

	// Prints the counts of the pending messages by kind; leaves them queued.
	void print_statistics();

	CallQueue(Allocator *p_custom_allocator = nullptr, uint32_t p_max_pages = DEFAULT_MAX_PAGES, const String &p_error_text = String());
	virtual ~CallQueue();

	CallQueue(const CallQueue &) = delete;
	CallQueue &operator=(const CallQueue &) = delete;
};

// The main queue (flushed by the main loop) and the per-thread queue pointer.
class MessageQueue : public CallQueue {
	static CallQueue *main_singleton;

	static uint32_t _read_max_size_mb();
	static uint32_t _pages_for_megabytes(uint32_t p_megabytes);

public:
	// The calling thread's own queue when one is set, else the main queue (null before the main
	// queue exists).
	static CallQueue *get_singleton();
	static CallQueue *get_main_singleton() { return main_singleton; }
	// Sets the calling thread's own queue; null makes the thread use the main queue again. The
	// pointer is not owned: its creator sets it back before destroying the queue.
	static void set_thread_queue(CallQueue *p_queue);

	// The page limit comes from "memory/limits/message_queue/max_size_mb".
	MessageQueue();
	// The same with an explicit limit in megabytes (tests and embedders).
	explicit MessageQueue(uint32_t p_max_size_mb);
	~MessageQueue() override;
};
