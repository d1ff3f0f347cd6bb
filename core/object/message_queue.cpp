// CallQueue and MessageQueue: pushing messages into pages, flushing them in order, clearing, and
// the statistics printed when a queue runs out of pages.
// Messages lie back to back in a page; the space of finished messages is reused only after a
// whole flush, so messages queued during a flush run in that same flush.

#include "core/object/message_queue.h"

#include "core/config/project_settings.h"
#include "core/object/property_info.h"

#include "core/object/object.h"
#include "core/string/print_string.h"
#include "core/templates/hash_map.h"

#include <new>

// The calling thread's own queue; reached without locking (only its thread uses it this way).
static thread_local CallQueue *thread_own_queue = nullptr;

// Queues calls, property sets and notifications in fixed-size pages and runs them later in the
// order they were pushed. Each push takes the lock, finds room at the end of the last page in use,
// builds a Message there with its Variant arguments right behind it, and commits the room. A flush
// walks the pages by message size, releasing the lock while each message runs, and then rewinds to
// the first page but keeps the pages for reuse. MessageQueue adds the main instance and its
// configured size limit, while a thread may install a queue of its own.
uint32_t CallQueue::Message::get_size() const {
	const uint32_t kind = uint32_t(type & KIND_MASK);
	if (kind == MESSAGE_NOTIFICATION) {
		return uint32_t(sizeof(Message));
	}
	return uint32_t(sizeof(Message) + sizeof(Variant) * uint32_t(arg_count));
}

// The thread that owns the queue skips the mutex. _lock and _unlock test the same thread pointer,
// so it must not change between the two calls.
void CallQueue::_lock() {
	if (thread_own_queue != this) {
		mutex.lock();
	}
}

void CallQueue::_unlock() {
	if (thread_own_queue != this) {
		mutex.unlock();
	}
}

// Returns the address where a message of p_room bytes can be built, or null. The caller must hold
// the lock and commit the room afterwards, because page_fill is not advanced here. A message is
// never split: if it does not fit in the rest of the page, that rest stays unused.
uint8_t *CallQueue::_make_room(uint32_t p_room) {
	if (pages.is_empty()) {
		Page *page = allocator->alloc();
		CHECK_NULL_V_MSG(page, nullptr, "Out of memory for a message queue page.");
		pages.push_back(page);
		page_fill.push_back(0);
		allocated_pages.store(pages.size(), std::memory_order_relaxed);
		pages_in_use = 1;
	}
	if (page_fill[pages_in_use - 1] + p_room > PAGE_SIZE_BYTES) {
		if (pages_in_use >= max_pages) {
			return nullptr; // Full: the caller prints its failure line.
		}
		// Pages past pages_in_use are left over from earlier, larger loads. With three pages
		// allocated and one in use, the next two overflows reuse pages 1 and 2, and only the third
		// allocates.
		if (pages_in_use == page_fill.size()) {
			Page *page = allocator->alloc();
			CHECK_NULL_V_MSG(page, nullptr, "Out of memory for a message queue page.");
			pages.push_back(page);
			page_fill.push_back(0);
			allocated_pages.store(pages.size(), std::memory_order_relaxed);
		}
		// A reused page still has the fill level of its last use, which would otherwise count as
		// live messages.
		page_fill[pages_in_use] = 0;
		pages_in_use++;
	}
	return pages[pages_in_use - 1]->data + page_fill[pages_in_use - 1];
}

// Runs the destructors only; the bytes stay part of the page. A notification has no Variants
// behind it and keeps its code in arg_count, so that field must not be used as a count for it.
void CallQueue::_destroy_message(Message *p_message) {
	if ((p_message->type & KIND_MASK) != MESSAGE_NOTIFICATION) {
		Variant *args = p_message->get_args();
		for (int i = 0; i < p_message->arg_count; i++) {
			args[i].~Variant();
		}
	}
	p_message->~Message();
}

Error CallQueue::push_callablep(const Callable &p_callable, const Variant **p_args, int p_argcount, bool p_report_errors) {
	// Must come before the size calculation, where a negative count would turn into a huge
	// unsigned number.
	CHECK_FAIL_V(p_argcount < 0, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_argcount > 0 && p_args == nullptr, ERR_INVALID_PARAMETER);
	// 64-bit so that no argument count can wrap the size.
	const uint64_t room_needed = uint64_t(sizeof(Message)) + uint64_t(sizeof(Variant)) * uint64_t(p_argcount);
	// This limit also keeps p_argcount within the 16 bits of arg_count.
	CHECK_FAIL_V_MSG(room_needed > uint32_t(PAGE_SIZE_BYTES), ERR_INVALID_PARAMETER, "Message is too large to fit on a page (" + itos(PAGE_SIZE_BYTES) + " bytes), consider passing less arguments.");
	const uint32_t room = uint32_t(room_needed);

	// Held until the room is committed, so that no other thread can be given the same place.
	QueueLock lock(*this);
	uint8_t *place = _make_room(room);
	if (!place) {
		print_error(vformat("Failed method: %s. Message queue out of memory. %s", String(p_callable), out_of_memory_text));
		print_statistics();
		return ERR_OUT_OF_MEMORY;
	}

	Message *message = memnew_placement(place, Message);
	message->callable = p_callable;
	message->arg_count = int16_t(p_argcount);
	int16_t type = MESSAGE_CALL;
	if (p_report_errors) {
		type |= FLAG_REPORT_ERRORS;
	}
	// A valid callable without a target object (a static method, say) runs without one.
	if (p_callable.get_object_id().is_null() && p_callable.is_valid()) {
		// Without this flag, flush takes a missing target to mean that the object was deleted and
		// drops the call.
		type |= FLAG_NO_TARGET_OK;
	}
	message->type = type;

	Variant *args = message->get_args();
	for (int i = 0; i < p_argcount; i++) {
		// The page is raw memory, so each Variant has to be constructed in place; plain assignment
		// would act on an object that does not exist yet.
		memnew_placement(&args[i], Variant(*p_args[i]));
	}
	_commit_room(room);
	return OK;
}

// The callable holds the object's ID and not a pointer, so an object deleted before the flush is
// noticed then and its call is skipped.
Error CallQueue::push_call(ObjectID p_id, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_report_errors) {
	return push_callablep(Callable(p_id, p_method), p_args, p_argcount, p_report_errors);
}

Error CallQueue::push_call(const Object *p_object, const StringName &p_method, const Variant **p_args, int p_argcount, bool p_report_errors) {
	CHECK_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_call(p_object->get_instance_id(), p_method, p_args, p_argcount, p_report_errors);
}

// The property name travels in the callable's method slot, where flush reads it back with
// get_method. One Variant follows the message.
Error CallQueue::push_set(ObjectID p_id, const StringName &p_property, const Variant &p_value) {
	const uint32_t room = uint32_t(sizeof(Message) + sizeof(Variant));

	QueueLock lock(*this);
	uint8_t *place = _make_room(room);
	if (!place) {
		// Looked up only to name the class in the error line; the class name stays empty if the
		// object is already gone.
		const Object *target = ObjectDB::get_instance(p_id);
		const String class_name = target ? String(target->get_class()) : String();
		print_error(vformat("Failed set: %s: %s target ID: %s. Message queue out of memory. %s", class_name, String(p_property), uitos(uint64_t(p_id)), out_of_memory_text));
		print_statistics();
		return ERR_OUT_OF_MEMORY;
	}

	Message *message = memnew_placement(place, Message);
	message->callable = Callable(p_id, p_property);
	message->arg_count = 1;
	message->type = MESSAGE_SET;
	memnew_placement(message->get_args(), Variant(p_value));
	_commit_room(room);
	return OK;
}

Error CallQueue::push_set(const Object *p_object, const StringName &p_property, const Variant &p_value) {
	CHECK_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_set(p_object->get_instance_id(), p_property, p_value);
}

Error CallQueue::push_notification(ObjectID p_id, int p_notification) {
	CHECK_FAIL_V(p_notification < 0, ERR_INVALID_PARAMETER);
	const uint32_t room = uint32_t(sizeof(Message));

	QueueLock lock(*this);
	uint8_t *place = _make_room(room);
	if (!place) {
		print_error(vformat("Failed notification: %d target ID: %s. Message queue out of memory. %s", p_notification, uitos(uint64_t(p_id)), out_of_memory_text));
		print_statistics();
		return ERR_OUT_OF_MEMORY;
	}

	static const StringName notification_name("notification", true);
	Message *message = memnew_placement(place, Message);
	// The method name only completes the callable: flush passes the code from arg_count to the
	// target's notification directly.
	message->callable = Callable(p_id, notification_name);
	message->type = MESSAGE_NOTIFICATION;
	// Kept in 16 bits; a larger code arrives as its low half read as a signed number.
	message->arg_count = int16_t(uint16_t(uint32_t(p_notification) & 0xFFFF));
	_commit_room(room);
	return OK;
}

Error CallQueue::push_notification(const Object *p_object, int p_notification) {
	CHECK_NULL_V(p_object, ERR_INVALID_PARAMETER);
	return push_notification(p_object->get_instance_id(), p_notification);
}

// Builds the pointer array that callp expects from the Variants lying side by side, makes the call
// and discards its result. A failure is reported only if the message asked for it.
void CallQueue::_call_function(const Callable &p_callable, const Variant *p_args, int p_argcount, bool p_report_errors) {
	// A message never holds more arguments than a page has room for, so the pointer array fits
	// on the stack; a larger count (a direct caller) takes the heap.
	constexpr int STACK_ARGS = int(PAGE_SIZE_BYTES / sizeof(Variant));
	const Variant *stack_argptrs[STACK_ARGS];
	LocalVector<const Variant *> heap_argptrs;
	const Variant **argptrs = nullptr;
	if (p_argcount > 0) {
		if (p_argcount <= STACK_ARGS) {
			argptrs = stack_argptrs;
		} else {
			heap_argptrs.resize(uint32_t(p_argcount));
			argptrs = heap_argptrs.ptr();
		}
		for (int i = 0; i < p_argcount; i++) {
			argptrs[i] = &p_args[i];
		}
	}
	Callable::CallError call_error;
	Variant result;
	p_callable.callp(argptrs, p_argcount, result, call_error);
	if (p_report_errors && call_error.error != Callable::CallError::CALL_OK) {
		ERROR_MSG("Error calling deferred method: " + Variant::get_callable_error_text(p_callable, argptrs, p_argcount, call_error) + ".");
	}
}

// Runs the messages in push order, including those pushed while it runs. It returns ERR_BUSY when
// a flush is already under way, for instance when a flushed message calls flush itself.
Error CallQueue::flush() {
	_lock();
	if (pages.is_empty()) {
		_unlock();
		return OK;
	}
	if (flushing) {
		_unlock();
		return ERR_BUSY;
	}
	flushing = true;

	uint32_t page_index = 0;
	uint32_t offset = 0;
	while (page_index < pages_in_use && offset < page_fill[page_index]) {
		Message *message = reinterpret_cast<Message *>(pages[page_index]->data + offset);
		// Read now because the message is destroyed before the offset moves on.
		const uint32_t length = message->get_size();
		Object *target = message->callable.get_object();
		// Records the running message so that print_statistics can start its walk there.
		flush_page = page_index;
		flush_offset = offset;

		// Released so that the message may push further messages or call other queue methods. The
		// message stays where it is, because new ones are only added behind it and pages are not
		// reused before the flush ends.
		_unlock();

		const int kind = message->type & KIND_MASK;
		switch (kind) {
			case MESSAGE_CALL: {
				// A null target is accepted only for callables that had none when they were
				// pushed.
				if (target || (message->type & FLAG_NO_TARGET_OK)) {
					_call_function(message->callable, message->get_args(), message->arg_count, (message->type & FLAG_REPORT_ERRORS) != 0);
				}
			} break;
			case MESSAGE_NOTIFICATION: {
				if (target) {
					target->notification(int(message->arg_count), false);
				}
			} break;
			case MESSAGE_SET: {
				if (target) {
					target->set(message->callable.get_method(), *message->get_args());
				}
			} break;
			default:
				break;
		}
		_destroy_message(message);

		_lock();
		// The fill level is read again under the lock because the message may have pushed others
		// onto this page. Only when nothing follows does the walk go to the next page; if there is
		// none, the loop ends before the lock is released.
		if (offset + length == page_fill[page_index]) {
			page_index++;
			offset = 0;
		} else {
			offset += length;
		}
	}

	// Resetting the first page is enough, since _make_room zeroes each later page as it enters it.
	page_fill[0] = 0;
	pages_in_use = 1;
	flushing = false;
	_unlock();
	return OK;
}

// Destroys the pending messages without running them and rewinds as flush does. The caller must
// hold the lock.
void CallQueue::_clear_locked() {
	if (pages.is_empty()) {
		return;
	}
	uint32_t page_index = 0;
	uint32_t offset = 0;
	while (page_index < pages_in_use && offset < page_fill[page_index]) {
		Message *message = reinterpret_cast<Message *>(pages[page_index]->data + offset);
		const uint32_t length = message->get_size();
		_destroy_message(message);
		if (offset + length == page_fill[page_index]) {
			page_index++;
			offset = 0;
		} else {
			offset += length;
		}
	}
	page_fill[0] = 0;
	pages_in_use = 1;
}

void CallQueue::clear() {
	QueueLock lock(*this);
	// The running flush still walks the pending messages (one of them is running now); destroying
	// them under it would destroy them twice.
	CHECK_FAIL_MSG(flushing, "Cannot clear a call queue while it is being flushed.");
	_clear_locked();
}

// pages_in_use is 0 only until the first push, when page_fill has no element to read. During a
// flush the result stays true until the end, because the fill levels are reset only then.
bool CallQueue::has_messages() const {
	if (pages_in_use == 0) {
		return false;
	}
	if (pages_in_use == 1 && page_fill[0] == 0) {
		return false;
	}
	return true;
}

// Pages are given back only in the destructor, so this is the peak use so far: three pages of 4096
// bytes give 12288.
int64_t CallQueue::get_max_buffer_usage() const {
	return int64_t(allocated_pages.load(std::memory_order_relaxed)) * int64_t(PAGE_SIZE_BYTES);
}

// Groups the pending messages by property, callable and notification code and prints the totals.
// The push methods call it while they hold the lock, so the mutex has to allow nested locking by
// one thread.
void CallQueue::print_statistics() {
	QueueLock lock(*this);

	HashMap<Callable, int> call_count;
	HashMap<int, int> notify_count;
	HashMap<StringName, int> set_count;
	int null_count = 0;

	// During a flush (a push from a flushed message ran out of room) the messages before the
	// running one are already destroyed: the walk starts at the running one.
	uint32_t page_index = flushing ? flush_page : 0;
	uint32_t offset = flushing ? flush_offset : 0;
	while (!pages.is_empty() && page_index < pages_in_use && offset < page_fill[page_index]) {
		Message *message = reinterpret_cast<Message *>(pages[page_index]->data + offset);
		const uint32_t length = message->get_size();
		const Object *target = message->callable.get_object();

		bool counted = false;
		switch (message->type & KIND_MASK) {
			case MESSAGE_CALL: {
				if (target || (message->type & FLAG_NO_TARGET_OK)) {
					int *count = call_count.getptr(message->callable);
					if (count) {
						(*count)++;
					} else {
						call_count.insert(message->callable, 1);
					}
					counted = true;
				}
			} break;
			case MESSAGE_NOTIFICATION: {
				if (target) {
					const int code = int(message->arg_count);
					int *count = notify_count.getptr(code);
					if (count) {
						(*count)++;
					} else {
						notify_count.insert(code, 1);
					}
					counted = true;
				}
			} break;
			case MESSAGE_SET: {
				if (target) {
					const StringName property = message->callable.get_method();
					int *count = set_count.getptr(property);
					if (count) {
						(*count)++;
					} else {
						set_count.insert(property, 1);
					}
					counted = true;
				}
			} break;
			default:
				break;
		}
		// Reached when the target is gone, and also for a message of unknown kind.
		if (!counted) {
			print_line("Object was deleted while awaiting a callback.");
			null_count++;
		}

		if (offset + length == page_fill[page_index]) {
			page_index++;
			offset = 0;
		} else {
			offset += length;
		}
	}

	// Counts the pages in use now, not those kept allocated for reuse.
	print_line(vformat("TOTAL PAGES: %d (%d bytes).", int64_t(pages_in_use), int64_t(pages_in_use) * int64_t(PAGE_SIZE_BYTES)));
	print_line(vformat("NULL count: %d.", null_count));
	for (const KeyValue<StringName, int> &E : set_count) {
		print_line(vformat("SET %s: %d.", String(E.key), E.value));
	}
	for (const KeyValue<Callable, int> &E : call_count) {
		print_line(vformat("CALL %s: %d.", String(E.key), E.value));
	}
	for (const KeyValue<int, int> &E : notify_count) {
		print_line(vformat("NOTIFY %d: %d.", E.key, E.value));
	}
}

// A custom allocator stays the caller's and must outlive the queue, which returns its pages to it
// on destruction. Without one, the queue creates and later deletes its own. No page is allocated
// until the first push.
CallQueue::CallQueue(Allocator *p_custom_allocator, uint32_t p_max_pages, const String &p_error_text) {
	if (p_custom_allocator) {
		allocator = p_custom_allocator;
		owns_allocator = false;
	} else {
		allocator = memnew(Allocator(ALLOCATOR_PAGES_PER_BLOCK));
		owns_allocator = true;
	}
	max_pages = p_max_pages;
	out_of_memory_text = p_error_text;
}

CallQueue::~CallQueue() {
	{
		QueueLock lock(*this);
		// The messages must go before the pages: freeing a page does not run the destructors of
		// the callables and Variants in it.
		_clear_locked();
	}
	for (uint32_t i = 0; i < pages.size(); i++) {
		allocator->free(pages[i]);
	}
	// Comes last because the loop above still returns pages to the allocator.
	if (owns_allocator) {
		memdelete(allocator);
	}
}

// ---- MessageQueue

CallQueue *MessageQueue::main_singleton = nullptr;

// Prefers the calling thread's own queue and falls back to the main one; the result is null when
// neither exists.
CallQueue *MessageQueue::get_singleton() {
	CallQueue *own = thread_own_queue;
	return own ? own : main_singleton;
}

// Passing null sends the calling thread back to the main queue. Other threads are not affected, as
// the pointer is thread-local.
void MessageQueue::set_thread_queue(CallQueue *p_queue) {
	thread_own_queue = p_queue;
}

uint32_t MessageQueue::_read_max_size_mb() {
	// Without a settings store (tools, tests) the default applies.
	if (!ProjectSettings::get_singleton()) {
		return 32;
	}
	const int64_t megabytes = ProjectSettings::define_global_with_info(
			PropertyInfo(Variant::INT, "memory/limits/message_queue/max_size_mb", PROPERTY_HINT_RANGE, "1,512,1,or_greater"),
			32, true, false, false, false);
	// A value below one megabyte would leave no room for a single call.
	return uint32_t(CLAMP(megabytes, int64_t(1), int64_t(UINT32_MAX)));
}

// Megabytes of 4096-byte pages, kept within 32 bits.
uint32_t MessageQueue::_pages_for_megabytes(uint32_t p_megabytes) {
	// One megabyte is 256 pages, so the default of 32 gives 8192. The product is taken in 64 bits
	// because 16777216 megabytes already make 4294967296 pages, one more than 32 bits hold, and
	// are cut to UINT32_MAX.
	const uint64_t pages = uint64_t(p_megabytes) * (1024 * 1024 / PAGE_SIZE_BYTES);
	return pages > UINT32_MAX ? UINT32_MAX : uint32_t(pages);
}

MessageQueue::MessageQueue() :
		MessageQueue(_read_max_size_mb()) {
}

MessageQueue::MessageQueue(uint32_t p_max_size_mb) :
		CallQueue(nullptr, _pages_for_megabytes(p_max_size_mb), "Message queue out of memory. Try increasing 'memory/limits/message_queue/max_size_mb' in project settings.") {
	// A second instance is built as a queue but does not replace the first as the singleton.
	CHECK_FAIL_MSG(main_singleton != nullptr, "A MessageQueue singleton already exists.");
	main_singleton = this;
}

MessageQueue::~MessageQueue() {
	// The test keeps the destruction of such a second instance from clearing the pointer to the
	// first.
	if (main_singleton == this) {
		main_singleton = nullptr;
	}
}
