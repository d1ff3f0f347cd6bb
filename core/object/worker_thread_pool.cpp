// WorkerThreadPool: queues, the worker loop, waits that run queued work, yields for pump tasks,
// the low-priority budget, the shut-down run levels, the unlock-allowance zones and the script
// interface. One mutex (task_mutex) guards the pool; no lock of the pool is held while work runs.

#include "core/object/worker_thread_pool.h"

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/script_language.h"
#include "core/os/os.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/string/print_string.h"

#include <thread>

WorkerThreadPool *WorkerThreadPool::singleton = nullptr;

namespace {

// The address value that marks a thread as yielding rather than waiting for a task; no task
// record can live at it.
constexpr uintptr_t YIELD_MARKER_ADDRESS = 1;

// One lock the calling thread allows the pool to release while the thread blocks in the pool.
struct AllowedLock {
	const void *lock = nullptr; // Null: the slot is empty.
	void (*unlock)(const void *) = nullptr;
	void (*relock)(const void *) = nullptr;
	uint32_t count = 0; // Nesting of zones entered with this lock.
};
constexpr uint32_t ALLOWED_LOCK_SLOTS = 2;
thread_local AllowedLock allowed_locks[ALLOWED_LOCK_SLOTS];

// The pool thread record of the calling thread, when it is a pool thread. Set once at the start
// of the worker loop; spares the locked id look-up on every task.
thread_local const void *caller_pool = nullptr;
thread_local void *caller_thread_data = nullptr;

int default_thread_count() {
	if (OS::get_singleton()) {
		return OS::get_singleton()->get_default_thread_pool_size();
	}
	const unsigned int count = std::thread::hardware_concurrency();
	return count > 0 ? int(count) : 1;
}

} // namespace

// ---- Intrusive queues.

void WorkerThreadPool::TaskQueue::push_back(Task *p_task) {
	p_task->queue_link.list = this;
	p_task->queue_link.prev = last;
	p_task->queue_link.next = nullptr;
	if (last) {
		last->queue_link.next = p_task;
	} else {
		first = p_task;
	}
	last = p_task;
}

void WorkerThreadPool::TaskQueue::remove(Task *p_task) {
	if (p_task->queue_link.list != this) {
		return;
	}
	if (p_task->queue_link.prev) {
		p_task->queue_link.prev->queue_link.next = p_task->queue_link.next;
	} else {
		first = p_task->queue_link.next;
	}
	if (p_task->queue_link.next) {
		p_task->queue_link.next->queue_link.prev = p_task->queue_link.prev;
	} else {
		last = p_task->queue_link.prev;
	}
	p_task->queue_link.list = nullptr;
	p_task->queue_link.prev = nullptr;
	p_task->queue_link.next = nullptr;
}

WorkerThreadPool::Task *WorkerThreadPool::TaskQueue::pop_front() {
	Task *task = first;
	if (task) {
		remove(task);
	}
	return task;
}

// ---- Records.

WorkerThreadPool::ThreadData *WorkerThreadPool::_get_caller_thread_data() const {
	if (caller_pool == this) {
		return static_cast<ThreadData *>(caller_thread_data);
	}
	return nullptr;
}

void WorkerThreadPool::_free_task(Task *p_task) {
	if (p_task->queue_link.list) {
		p_task->queue_link.list->remove(p_task);
	}
	if (p_task->template_userdata) {
		memdelete(p_task->template_userdata);
		p_task->template_userdata = nullptr;
	}
	task_pool.free(p_task);
}

bool WorkerThreadPool::_release_group_user(Group *p_group) {
	// The group's tasks and its one waiter each count once; the last of them frees the record.
	// The user count is read first: once this user has counted itself, another may be the last
	// and free the record (its storage may even hold a new group by then).
	const uint32_t tasks_used = p_group->tasks_used;
	return p_group->finished_users.fetch_add(1, std::memory_order_acq_rel) == tasks_used;
}

void WorkerThreadPool::_free_group(Group *p_group) {
	if (p_group->template_userdata) {
		// Only a group that never completed still holds its work item.
		memdelete(p_group->template_userdata);
		p_group->template_userdata = nullptr;
	}
	group_pool.free(p_group);
}

// ---- Threads and run levels.

void WorkerThreadPool::_thread_function(void *p_user) {
	ThreadData *thread = static_cast<ThreadData *>(p_user);
	caller_pool = thread->pool;
	caller_thread_data = thread;
	thread->pool->_worker_main(thread);
	caller_pool = nullptr;
	caller_thread_data = nullptr;
}

void WorkerThreadPool::_start_thread(uint32_t p_index) {
	// Called with task_mutex held: the new thread waits for it before it looks at anything.
	ThreadData *thread = memnew(ThreadData);
	thread->index = p_index;
	thread->pool = this;
	threads.push_back(thread);
	Thread::Settings settings;
	settings.priority = Thread::PRIORITY_NORMAL;
	const Thread::ID id = thread->thread.start(&WorkerThreadPool::_thread_function, thread, settings);
	thread_ids.insert(id, int(p_index));
}

void WorkerThreadPool::_worker_main(ThreadData *p_thread) {
	Thread::set_name(vformat("WorkerThread %d", int(p_thread->index)));
	task_mutex.lock();
	while (true) {
		if (_handle_run_level(p_thread)) {
			break;
		}
		p_thread->signaled = false;
		if (task_queue.is_empty()) {
			p_thread->wake.wait(task_mutex);
			continue;
		}
		Task *task = task_queue.pop_front();
		task_mutex.unlock();
		_run_task(task);
		task_mutex.lock();
	}
	task_mutex.unlock();
}

bool WorkerThreadPool::_handle_run_level(ThreadData *p_thread) {
	switch (run_level) {
		case RUN_LEVEL_NORMAL:
			return false;
		case RUN_LEVEL_DRAIN:
			if (!p_thread->drained && task_queue.is_empty() && low_priority_queue.is_empty()) {
				p_thread->drained = true;
				run_level_count++;
				// Threads that looked while only held-back work was left went to sleep uncounted;
				// the queues are empty now, so they can count themselves.
				for (ThreadData *other : threads) {
					if (!other->drained && other != p_thread) {
						other->signaled = true;
						other->wake.notify_one();
					}
				}
				control_cond.notify_all();
			}
			return false;
		case RUN_LEVEL_LEAVE_LANGUAGES:
			if (!p_thread->left_languages) {
				task_mutex.unlock();
				ScriptServer::thread_exit();
				task_mutex.lock();
				p_thread->left_languages = true;
				run_level_count++;
				control_cond.notify_all();
			}
			return false;
		case RUN_LEVEL_EXIT:
			return true;
	}
	return false;
}

void WorkerThreadPool::_set_run_level(RunLevel p_level) {
	run_level = p_level;
	run_level_count = 0;
	for (ThreadData *thread : threads) {
		thread->signaled = true;
		thread->wake.notify_one();
	}
	control_cond.notify_all();
}

// ---- Start and stop.

void WorkerThreadPool::init(int p_thread_count, float p_low_priority_task_ratio) {
	int thread_count = 0;
	int max_low_priority = 0;
	{
		MutexLock lock(task_mutex);
		CHECK_FAIL(threads.size() > 0);
		run_level = RUN_LEVEL_NORMAL;
		run_level_count = 0;

		thread_count = p_thread_count < 0 ? default_thread_count() : p_thread_count;

		// At least one low-priority task may always run (a budget of 0 would hold every
		// low-priority task back forever), and with two threads or more one thread stays free
		// for other work.
		const float share = float(thread_count) * p_low_priority_task_ratio;
		if (!(share >= 1.0f)) {
			max_low_priority_threads = 1;
		} else {
			const float bounded = MIN(float(thread_count - 1), share);
			max_low_priority_threads = MAX(1u, uint32_t(bounded));
		}
		low_priority_threads_used = 0;
		max_low_priority = int(max_low_priority_threads);

		threads.reserve(uint32_t(MAX(5, thread_count)));
		for (int i = 0; i < thread_count; i++) {
			_start_thread(uint32_t(i));
		}
	}

	// Printed after the pool's lock is released: printing takes the engine-wide mutex.
	if (is_print_verbose_enabled()) {
		print_line(vformat("WorkerThreadPool: %d threads, %d max low-priority.", thread_count, max_low_priority));
	}
}

void WorkerThreadPool::release_script_languages() {
	task_mutex.lock();
	// A second call would wait for threads that have already been counted, for ever.
	if (threads.is_empty() || run_level != RUN_LEVEL_NORMAL) {
		task_mutex.unlock();
		return;
	}
	_set_run_level(RUN_LEVEL_DRAIN);
	while (run_level_count != threads.size()) {
		control_cond.wait(task_mutex);
	}
	_set_run_level(RUN_LEVEL_LEAVE_LANGUAGES);
	while (run_level_count != threads.size()) {
		control_cond.wait(task_mutex);
	}
	task_mutex.unlock();
}

void WorkerThreadPool::finish() {
	task_mutex.lock();
	if (threads.is_empty()) {
		task_mutex.unlock();
		_free_leftover_records();
		return;
	}
	LocalVector<String> never_reclaimed;
	for (Task *task = low_priority_queue.first; task; task = task->queue_link.next) {
		never_reclaimed.push_back(task->description);
	}
	_set_run_level(RUN_LEVEL_EXIT);
	task_mutex.unlock();

	// Printed after the pool's lock is released: printing takes the engine-wide mutex.
	for (const String &description : never_reclaimed) {
		print_error("Task waiting was never re-claimed: " + description);
	}

	// The records stay in place while the threads end: a thread still reads its own.
	for (ThreadData *thread : threads) {
		thread->thread.wait_to_finish();
	}

	task_mutex.lock();
	for (ThreadData *thread : threads) {
		memdelete(thread);
	}
	threads.clear();
	thread_ids.clear();
	task_mutex.unlock();

	_free_leftover_records();
}

void WorkerThreadPool::_free_leftover_records() {
	// No pool thread runs any more: what is left never runs and is freed here.
	MutexLock lock(task_mutex);
	TaskQueue *queues[2] = { &task_queue, &low_priority_queue };
	for (TaskQueue *queue : queues) {
		Task *task = queue->first;
		while (task) {
			Task *next = task->queue_link.next;
			if (task->group) {
				Group *group = task->group;
				_free_task(task);
				if (_release_group_user(group)) {
					_free_group(group);
				}
			} else {
				queue->remove(task); // Single tasks are freed with the task map below.
			}
			task = next;
		}
	}
	for (KeyValue<TaskID, Task *> &entry : tasks) {
		_free_task(entry.value);
	}
	tasks.clear();
	for (KeyValue<GroupID, Group *> &entry : groups) {
		if (!entry.value->waiter_claimed && _release_group_user(entry.value)) {
			_free_group(entry.value);
		}
	}
	groups.clear();
	low_priority_threads_used = 0;
}

// ---- Adding work.

WorkerThreadPool::TaskID WorkerThreadPool::_add_task(const Callable &p_callable, NativeFunc p_func, void *p_userdata, BaseTemplateUserdata *p_template_userdata, bool p_high_priority, const String &p_description, bool p_pump_task) {
	task_mutex.lock();
	Task *task = task_pool.alloc();
	if (!task) {
		task_mutex.unlock();
		if (p_template_userdata) {
			memdelete(p_template_userdata);
		}
		FAIL_V_MSG(INVALID_TASK_ID, "Out of memory for a worker task.");
	}
	const TaskID id = next_id++;
	task->id = id;
	task->callable = p_callable;
	task->native_func = p_func;
	task->userdata = p_userdata;
	task->description = p_description;
	task->template_userdata = p_template_userdata;
	task->pump_task = p_pump_task;
	tasks.insert(id, task);

	LocalVector<String> grown_notes;
	if (p_pump_task) {
		pump_task_count++;
		// Pump tasks keep their thread for good: the pool grows so that at least one thread is
		// always left for the rest of the work (also when it started with none). Records never
		// move, so the list may grow while threads run.
		while (pump_task_count >= threads.size()) {
			const uint32_t thread_count = threads.size();
			if (is_print_verbose_enabled()) {
				grown_notes.push_back(vformat("A greater number of dedicated threads were requested (%d) than threads available (%d). Please increase the number of available worker task threads. Recovering this session by spawning more worker task threads.", int(pump_task_count + 1), int(thread_count)));
			}
			_start_thread(thread_count);
		}
	}

	_enqueue_tasks(&task, 1, p_high_priority, p_pump_task);
	task_mutex.unlock();
	// Printed after the pool's lock is released: printing takes the engine-wide mutex.
	for (const String &note : grown_notes) {
		print_line(note);
	}
	return id;
}

WorkerThreadPool::GroupID WorkerThreadPool::_add_group_task(const Callable &p_callable, NativeGroupFunc p_func, void *p_userdata, BaseTemplateUserdata *p_template_userdata, int p_elements, int p_tasks, bool p_high_priority, const String &p_description) {
	if (p_elements < 0) {
		if (p_template_userdata) {
			memdelete(p_template_userdata);
		}
		CHECK_FAIL_V(p_elements < 0, INVALID_TASK_ID);
	}

	task_mutex.lock();
	if (p_tasks < 0) {
		p_tasks = MAX(1, int(threads.size()));
	}
	// A task count of 0 would leave the elements with no task to run them; more tasks than
	// elements would only create tasks that find nothing to do.
	const uint32_t task_count = uint32_t(CLAMP(p_tasks, 1, MAX(p_elements, 1)));

	Group *group = group_pool.alloc();
	if (!group) {
		task_mutex.unlock();
		if (p_template_userdata) {
			memdelete(p_template_userdata);
		}
		FAIL_V_MSG(INVALID_TASK_ID, "Out of memory for a worker group.");
	}
	const GroupID id = next_id++;
	group->id = id;
	group->element_count = uint32_t(p_elements);
	group->callable = p_callable;
	group->native_group_func = p_func;
	group->userdata = p_userdata;

	if (p_elements == 0) {
		group->completed.store(true, std::memory_order_release);
		group->done_semaphore.post();
		group->tasks_used = 0;
		if (p_template_userdata) {
			memdelete(p_template_userdata);
		}
		groups.insert(id, group);
		task_mutex.unlock();
		return id;
	}

	group->template_userdata = p_template_userdata;
	group->tasks_used = task_count;
	LocalVector<Task *> created;
	created.reserve(task_count);
	for (uint32_t i = 0; i < task_count; i++) {
		Task *task = task_pool.alloc();
		if (!task) {
			// Fewer tasks than asked still run every element; with none the caller runs nothing.
			group->tasks_used = created.size();
			break;
		}
		task->group = group;
		task->description = p_description;
		created.push_back(task);
	}
	if (created.is_empty()) {
		group->template_userdata = nullptr;
		group_pool.free(group);
		task_mutex.unlock();
		if (p_template_userdata) {
			memdelete(p_template_userdata);
		}
		FAIL_V_MSG(INVALID_TASK_ID, "Out of memory for a worker group.");
	}
	groups.insert(id, group);
	_enqueue_tasks(created.ptr(), created.size(), p_high_priority, false);
	task_mutex.unlock();
	return id;
}

WorkerThreadPool::TaskID WorkerThreadPool::add_native_task(NativeFunc p_func, void *p_userdata, bool p_high_priority, const String &p_description) {
	return _add_task(Callable(), p_func, p_userdata, nullptr, p_high_priority, p_description, false);
}

WorkerThreadPool::TaskID WorkerThreadPool::add_task(const Callable &p_action, bool p_high_priority, const String &p_description, bool p_pump_task) {
	return _add_task(p_action, nullptr, nullptr, nullptr, p_high_priority, p_description, p_pump_task);
}

WorkerThreadPool::GroupID WorkerThreadPool::add_native_group_task(NativeGroupFunc p_func, void *p_userdata, int p_elements, int p_tasks, bool p_high_priority, const String &p_description) {
	return _add_group_task(Callable(), p_func, p_userdata, nullptr, p_elements, p_tasks, p_high_priority, p_description);
}

WorkerThreadPool::GroupID WorkerThreadPool::add_group_task(const Callable &p_action, int p_elements, int p_tasks, bool p_high_priority, const String &p_description) {
	return _add_group_task(p_action, nullptr, nullptr, nullptr, p_elements, p_tasks, p_high_priority, p_description);
}

void WorkerThreadPool::_enqueue_tasks(Task **p_tasks, uint32_t p_count, bool p_high_priority, bool p_pump_task) {
	// Called with task_mutex held.
	if (threads.is_empty() && !p_pump_task) {
		// No threads: the work runs here and now, on the adding thread.
		task_mutex.unlock();
		for (uint32_t i = 0; i < p_count; i++) {
			p_tasks[i]->low_priority = !p_high_priority;
			_run_task(p_tasks[i]);
		}
		task_mutex.lock();
		return;
	}

	while (run_level == RUN_LEVEL_LEAVE_LANGUAGES) {
		control_cond.wait(task_mutex);
	}

	ThreadData *caller = _get_caller_thread_data();
	uint32_t to_process = 0;
	uint32_t to_promote = 0;
	for (uint32_t i = 0; i < p_count; i++) {
		Task *task = p_tasks[i];
		task->low_priority = !p_high_priority;
		if (p_high_priority || low_priority_threads_used < max_low_priority_threads) {
			task_queue.push_back(task);
			if (!p_high_priority) {
				low_priority_threads_used++;
			}
			to_process++;
		} else {
			low_priority_queue.push_back(task);
			to_promote++;
		}
	}
	_wake_threads(caller, to_process, to_promote);
}

void WorkerThreadPool::_wake_threads(ThreadData *p_current, uint32_t p_to_process, uint32_t p_to_promote) {
	// Called with task_mutex held. Wakes only as many threads as there is work, idle ones first;
	// the scan starts where the previous one stopped.
	const uint32_t count = threads.size();
	if (count == 0) {
		return;
	}
	auto wake = [p_current](ThreadData *p_thread) {
		p_thread->signaled = true;
		if (p_thread != p_current) {
			p_thread->wake.notify_one();
		}
	};
	for (uint32_t i = 0; i < count && (p_to_process > 0 || p_to_promote > 0); i++) {
		ThreadData *thread = threads[next_wake_index % count];
		next_wake_index = (next_wake_index + 1) % count;
		if (thread->signaled) {
			continue;
		}
		if (thread->current_task) {
			// A thread blocked with low-priority tasks on its stack lends a place to a held-back one.
			if (p_to_promote > 0 && thread->awaited_task && thread->low_priority_tasks > 0) {
				wake(thread);
				p_to_promote--;
			}
		} else if (p_to_process > 0) {
			wake(thread);
			p_to_process--;
		}
	}
	for (uint32_t i = 0; i < count && p_to_process > 0; i++) {
		ThreadData *thread = threads[next_wake_index % count];
		next_wake_index = (next_wake_index + 1) % count;
		if (!thread->signaled && thread->awaited_task) {
			wake(thread);
			p_to_process--;
		}
	}
}

bool WorkerThreadPool::_wake_idle_thread(ThreadData *p_current) {
	const uint32_t count = threads.size();
	for (uint32_t i = 0; i < count; i++) {
		ThreadData *thread = threads[next_wake_index % count];
		next_wake_index = (next_wake_index + 1) % count;
		if (thread != p_current && !thread->signaled && !thread->current_task) {
			thread->signaled = true;
			thread->wake.notify_one();
			return true;
		}
	}
	return false;
}

void WorkerThreadPool::_promote_low_priority_task(ThreadData *p_current) {
	Task *task = low_priority_queue.pop_front();
	task_queue.push_back(task);
	low_priority_threads_used++;
	_wake_threads(p_current, 1, 0);
}

// ---- Running work.

bool WorkerThreadPool::_run_group_elements(Group *p_group) {
	// Elements are handed out by one atomic increment each, so every element runs exactly once.
	// Each caller adds at most (elements it ran + 1) to next_element, and there are at most as
	// many callers as elements plus one waiter, so the counter cannot wrap.
	bool finished_group = false;
	uint32_t index = p_group->next_element.fetch_add(1, std::memory_order_acq_rel);
	while (index < p_group->element_count) {
		if (p_group->native_group_func) {
			p_group->native_group_func(p_group->userdata, index);
		} else if (p_group->template_userdata) {
			p_group->template_userdata->run_element(index);
		} else if (p_group->callable.is_valid()) {
			const Variant argument = int64_t(index);
			const Variant *arguments[1] = { &argument };
			Variant result;
			Callable::CallError error;
			p_group->callable.callp(arguments, 1, result, error);
		}
		const uint32_t done = p_group->done_elements.fetch_add(1, std::memory_order_acq_rel) + 1;
		if (done == p_group->element_count) {
			finished_group = true;
		}
		index = p_group->next_element.fetch_add(1, std::memory_order_acq_rel);
	}
	if (finished_group) {
		if (p_group->template_userdata) {
			memdelete(p_group->template_userdata);
			p_group->template_userdata = nullptr;
		}
		p_group->done_semaphore.post();
		p_group->completed.store(true, std::memory_order_release);
	}
	return finished_group;
}

void WorkerThreadPool::_run_task(Task *p_task) {
	// Every task starts from the thread defaults, whatever the previous one left.
	const bool saved_safe_for_nodes = is_thread_safe_for_nodes();
	CallQueue *const queue = MessageQueue::get_singleton();
	CallQueue *const saved_queue = (queue != MessageQueue::get_main_singleton()) ? queue : nullptr;
	set_thread_safe_for_nodes(false);
	MessageQueue::set_thread_queue(nullptr);

	ScriptServer::thread_enter();

	ThreadData *thread = _get_caller_thread_data(); // Null when the pool has no threads.
	Task *previous = nullptr;
	task_mutex.lock();
	if (thread) {
		p_task->thread_index = int32_t(thread->index);
		previous = thread->current_task;
		thread->current_task = p_task;
		if (p_task->low_priority) {
			thread->low_priority_tasks++;
		}
		thread->runs_pump_task = p_task->pump_task;
		if (p_task->pending_yield_over) {
			thread->yield_over = true;
			p_task->pending_yield_over = false;
		}
	}
	task_mutex.unlock();
	const bool low_priority = p_task->low_priority;

	if (p_task->group) {
		Group *group = p_task->group;
		_run_group_elements(group);
		if (_release_group_user(group)) {
			MutexLock lock(task_mutex);
			_free_group(group);
		}
		task_mutex.lock();
		_free_task(p_task);
	} else {
		if (p_task->native_func) {
			p_task->native_func(p_task->userdata);
		} else if (p_task->template_userdata) {
			p_task->template_userdata->run();
			memdelete(p_task->template_userdata);
			p_task->template_userdata = nullptr;
		} else if (p_task->callable.is_valid()) {
			Variant result;
			Callable::CallError error;
			p_task->callable.callp(nullptr, 0, result, error);
		}
		task_mutex.lock();
		p_task->completed = true;
		p_task->thread_index = -1;
		if (p_task->user_waiters > 0) {
			p_task->done_semaphore.post(p_task->user_waiters);
		}
		for (ThreadData *other : threads) {
			if (other->awaited_task == p_task) {
				other->signaled = true;
				other->wake.notify_one();
			}
		}
	}

	if (thread) {
		thread->current_task = previous;
		if (low_priority) {
			thread->low_priority_tasks--;
		}
		if (previous) {
			thread->runs_pump_task = previous->pump_task;
		} else {
			// A yield-over that reached the thread but not a yield belongs to the task that ended.
			thread->yield_over = false;
		}
		if (low_priority) {
			low_priority_threads_used--;
			if (!low_priority_queue.is_empty()) {
				task_queue.push_back(low_priority_queue.pop_front());
				low_priority_threads_used++;
				if (previous) {
					// This thread goes back to its outer task, not to the queue.
					_wake_threads(thread, 1, 0);
				}
			}
		}
	}
	task_mutex.unlock();

	set_thread_safe_for_nodes(saved_safe_for_nodes);
	MessageQueue::set_thread_queue(saved_queue);
}

void WorkerThreadPool::_help_while_waiting(ThreadData *p_caller, Task *p_awaited) {
	Task *const yield_marker = reinterpret_cast<Task *>(YIELD_MARKER_ADDRESS);
	const bool yielding = p_awaited == yield_marker;
	task_mutex.lock();
	while (true) {
		const bool was_signaled = p_caller->signaled;
		p_caller->signaled = false;

		if (_handle_run_level(p_caller)) {
			break;
		}

		bool done;
		if (yielding) {
			done = p_caller->yield_over;
			p_caller->yield_over = false;
		} else {
			done = p_awaited->completed;
		}
		// The place of every low-priority task on this thread's stack is lent while the thread
		// waits, not only the innermost task's: one blocked below a high-priority task that waits
		// for held-back work would otherwise keep that work from ever running.
		const bool holds_low_priority_place = p_caller->low_priority_tasks > 0;
		if (done) {
			if (was_signaled) {
				// This thread was woken for work it will not look at: pass it on.
				const uint32_t to_process = task_queue.is_empty() ? 0 : 1;
				const uint32_t to_promote = (holds_low_priority_place && !low_priority_queue.is_empty()) ? 1 : 0;
				if (to_process > 0 || to_promote > 0) {
					p_caller->signaled = true;
					_wake_threads(p_caller, to_process, to_promote);
				}
			}
			break;
		}

		if (holds_low_priority_place && !low_priority_queue.is_empty()) {
			_promote_low_priority_task(p_caller);
		}

		Task *to_run = nullptr;
		if (!task_queue.is_empty()) {
			if (yielding || p_caller->runs_pump_task) {
				// A pump task never nests on a thread that yields or runs a pump task. Other work
				// queued behind a pump task is still taken, and an idle thread takes the pump task.
				Task *candidate = task_queue.first;
				while (candidate && candidate->pump_task) {
					candidate = candidate->queue_link.next;
				}
				if (task_queue.first->pump_task) {
					_wake_idle_thread(p_caller);
				}
				if (candidate) {
					task_queue.remove(candidate);
					to_run = candidate;
				}
			} else {
				to_run = task_queue.pop_front();
			}
		}

		// The thread's allowed locks are released while it sleeps here and also while it runs
		// other work here: that work may need them, and this thread holding them would block it.
		_release_allowed_locks();
		if (!to_run) {
			p_caller->awaited_task = p_awaited;
			p_caller->wake.wait(task_mutex);
			p_caller->awaited_task = nullptr;
		}
		task_mutex.unlock();
		if (to_run) {
			_run_task(to_run);
		}
		_reacquire_allowed_locks();
		task_mutex.lock();
	}
	task_mutex.unlock();
}

// ---- Queries and waits.

bool WorkerThreadPool::is_task_completed(TaskID p_task_id) const {
	task_mutex.lock();
	Task *const *task = tasks.getptr(p_task_id);
	if (!task) {
		task_mutex.unlock();
		FAIL_V_MSG(false, "Invalid Task ID");
	}
	const bool completed = (*task)->completed;
	task_mutex.unlock();
	return completed;
}

Error WorkerThreadPool::wait_for_task_completion(TaskID p_task_id) {
	task_mutex.lock();
	Task **found = tasks.getptr(p_task_id);
	if (!found) {
		task_mutex.unlock();
		FAIL_V_MSG(ERR_INVALID_PARAMETER, "Invalid Task ID");
	}
	Task *task = *found;
	auto reclaim_if_unused = [this, task, p_task_id]() {
		// A task left incomplete by the exit run level may still run: finish frees it.
		if (task->completed && task->pool_waiters == 0 && task->user_waiters == 0) {
			tasks.erase(p_task_id);
			_free_task(task);
		}
	};
	if (task->completed) {
		reclaim_if_unused();
		task_mutex.unlock();
		return OK;
	}

	ThreadData *caller = _get_caller_thread_data();
	if (caller) {
		// A pool thread may wait only for work created after the task it runs: older work may be
		// waiting for this very thread.
		const TaskID current_id = caller->current_task ? caller->current_task->id : INVALID_TASK_ID;
		if (p_task_id <= current_id) {
			task_mutex.unlock();
			return ERR_BUSY;
		}
		task->pool_waiters++;
		task_mutex.unlock();
		_help_while_waiting(caller, task);
		task_mutex.lock();
		task->pool_waiters--;
		reclaim_if_unused();
		task_mutex.unlock();
		return OK;
	}

	task->user_waiters++;
	task_mutex.unlock();
	task->done_semaphore.wait();
	task_mutex.lock();
	task->user_waiters--;
	reclaim_if_unused();
	task_mutex.unlock();
	return OK;
}

void WorkerThreadPool::yield() {
	ThreadData *caller = _get_caller_thread_data();
	const int th_index = caller ? int(caller->index) : -1;
	CHECK_FAIL_MSG(th_index == -1, "This function can only be called from a worker thread.");
	_help_while_waiting(caller, reinterpret_cast<Task *>(YIELD_MARKER_ADDRESS));
	task_mutex.lock();
	const bool enter_languages = run_level < RUN_LEVEL_LEAVE_LANGUAGES;
	task_mutex.unlock();
	if (enter_languages) {
		// A long-lived task started before the languages were ready gets them now.
		ScriptServer::thread_enter();
	}
}

void WorkerThreadPool::notify_yield_over(TaskID p_task_id) {
	task_mutex.lock();
	Task **found = tasks.getptr(p_task_id);
	if (!found) {
		task_mutex.unlock();
		FAIL_MSG("Invalid Task ID.");
	}
	Task *task = *found;
	if (task->thread_index == -1) {
		if (!task->completed) {
			task->pending_yield_over = true;
		}
	} else {
		ThreadData *thread = threads[uint32_t(task->thread_index)];
		thread->yield_over = true;
		thread->signaled = true;
		thread->wake.notify_one();
	}
	task_mutex.unlock();
}

bool WorkerThreadPool::is_group_task_completed(GroupID p_group) const {
	task_mutex.lock();
	Group *const *group = groups.getptr(p_group);
	if (!group) {
		task_mutex.unlock();
		FAIL_V_MSG(false, "Invalid Group ID");
	}
	const bool completed = (*group)->completed.load(std::memory_order_acquire);
	task_mutex.unlock();
	return completed;
}

uint32_t WorkerThreadPool::get_group_processed_element_count(GroupID p_group) const {
	task_mutex.lock();
	Group *const *group = groups.getptr(p_group);
	if (!group) {
		task_mutex.unlock();
		FAIL_V_MSG(0, "Invalid Group ID");
	}
	const uint32_t done = (*group)->done_elements.load(std::memory_order_acquire);
	task_mutex.unlock();
	return done;
}

void WorkerThreadPool::wait_for_group_task_completion(GroupID p_group) {
	task_mutex.lock();
	Group **found = groups.getptr(p_group);
	if (!found || (*found)->waiter_claimed) {
		// A second waiter would wait for a post that is only made once.
		task_mutex.unlock();
		FAIL_MSG("Invalid Group ID.");
	}
	Group *group = *found;
	group->waiter_claimed = true;
	task_mutex.unlock();

	_release_allowed_locks();
	if (_get_caller_thread_data()) {
		// A pool thread runs the elements no task has taken yet instead of blocking on them: the
		// group's tasks may be queued behind the very task that waits.
		_run_group_elements(group);
	}
	group->done_semaphore.wait();
	_reacquire_allowed_locks();

	const bool last_user = _release_group_user(group);
	MutexLock lock(task_mutex);
	if (last_user) {
		_free_group(group);
	}
	groups.erase(p_group);
}

WorkerThreadPool::TaskID WorkerThreadPool::get_caller_task_id() const {
	const ThreadData *thread = _get_caller_thread_data();
	if (!thread) {
		return INVALID_TASK_ID;
	}
	MutexLock lock(task_mutex);
	return thread->current_task ? thread->current_task->id : INVALID_TASK_ID;
}

WorkerThreadPool::GroupID WorkerThreadPool::get_caller_group_id() const {
	const ThreadData *thread = _get_caller_thread_data();
	if (!thread) {
		return INVALID_TASK_ID;
	}
	MutexLock lock(task_mutex);
	return (thread->current_task && thread->current_task->group) ? thread->current_task->group->id : INVALID_TASK_ID;
}

int WorkerThreadPool::get_caller_thread_index() const {
	const Thread::ID id = Thread::get_caller_id();
	MutexLock lock(task_mutex);
	const int *index = thread_ids.getptr(id);
	return index ? *index : -1;
}

int WorkerThreadPool::get_thread_count() const {
	MutexLock lock(task_mutex);
	return int(threads.size());
}

uint32_t WorkerThreadPool::get_max_low_priority_threads() const {
	MutexLock lock(task_mutex);
	return max_low_priority_threads;
}

// ---- Unlock-allowance zones (per thread; no pool lock).

uint32_t WorkerThreadPool::_thread_enter_unlock_allowance_zone(const void *p_lock, void (*p_unlock)(const void *), void (*p_relock)(const void *)) {
	// A lock already in a slot is found before an empty slot is taken, so a lock never sits in two
	// slots (it would be released twice).
	for (uint32_t i = 0; i < ALLOWED_LOCK_SLOTS; i++) {
		if (allowed_locks[i].lock == p_lock) {
			allowed_locks[i].count++;
			return i;
		}
	}
	for (uint32_t i = 0; i < ALLOWED_LOCK_SLOTS; i++) {
		if (!allowed_locks[i].lock) {
			allowed_locks[i].lock = p_lock;
			allowed_locks[i].unlock = p_unlock;
			allowed_locks[i].relock = p_relock;
			allowed_locks[i].count = 1;
			return i;
		}
	}
	FAIL_V_MSG(UINT32_MAX, "No more unlockable lock slots available. Engine bug.");
}

void WorkerThreadPool::_thread_exit_unlock_allowance_zone(uint32_t p_zone_id) {
	if (p_zone_id >= ALLOWED_LOCK_SLOTS || allowed_locks[p_zone_id].count == 0) {
		return;
	}
	AllowedLock &slot = allowed_locks[p_zone_id];
	slot.count--;
	if (slot.count == 0) {
		slot = AllowedLock();
	}
}

void WorkerThreadPool::_release_allowed_locks() {
	for (AllowedLock &slot : allowed_locks) {
		if (slot.lock) {
			slot.unlock(slot.lock);
		}
	}
}

void WorkerThreadPool::_reacquire_allowed_locks() {
	for (AllowedLock &slot : allowed_locks) {
		if (slot.lock) {
			slot.relock(slot.lock);
		}
	}
}

// ---- Script interface and life.

void WorkerThreadPool::_bind_methods() {
	ClassDB::bind_method("add_task", &WorkerThreadPool::_add_task_bind, false, String());
	ClassDB::bind_method("is_task_completed", &WorkerThreadPool::is_task_completed);
	ClassDB::bind_method("wait_for_task_completion", &WorkerThreadPool::wait_for_task_completion);
	ClassDB::bind_method("get_caller_task_id", &WorkerThreadPool::get_caller_task_id);
	ClassDB::bind_method("add_group_task", &WorkerThreadPool::add_group_task, -1, false, String());
	ClassDB::bind_method("is_group_task_completed", &WorkerThreadPool::is_group_task_completed);
	ClassDB::bind_method("get_group_processed_element_count", &WorkerThreadPool::get_group_processed_element_count);
	ClassDB::bind_method("wait_for_group_task_completion", &WorkerThreadPool::wait_for_group_task_completion);
	ClassDB::bind_method("get_caller_group_id", &WorkerThreadPool::get_caller_group_id);
}

WorkerThreadPool::WorkerThreadPool() {
	singleton = this;
}

WorkerThreadPool::~WorkerThreadPool() {
	finish();
	if (singleton == this) {
		singleton = nullptr;
	}
}
