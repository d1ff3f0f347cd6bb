// WorkerThreadPool: the engine's one shared pool of worker threads. It runs single tasks (one call)
// and group tasks (one call per element index, shared out over several pool tasks), hosts
// long-lived pump tasks for servers with threads of their own, and lets a thread that waits inside
// the pool run queued work meanwhile. Also home of the per-thread unlock-allowance zone.
#pragma once

#include "core/object/object.h"
#include "core/os/condition_variable.h"
#include "core/os/memory.h"
#include "core/os/mutex.h"
#include "core/os/semaphore.h"
#include "core/os/thread.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"
#include "core/templates/paged_allocator.h"
#include "core/variant/callable.h"

#include <atomic>
#include <cstdint>

class WorkerThreadPool : public Object {
	ZCLASS(WorkerThreadPool, Object);

public:
	typedef int64_t TaskID;
	typedef int64_t GroupID;
	// Also the invalid group id. Ids proper start at 1.
	static constexpr int64_t INVALID_TASK_ID = -1;

	// A work item made of an object, a method and a user value. The pool owns an item once it has
	// been added, and destroys it when the work is done.
	struct BaseTemplateUserdata {
		virtual void run() {}
		virtual void run_element(uint32_t p_index) { (void)p_index; }
		virtual ~BaseTemplateUserdata() {}
	};

	template <typename C, typename M, typename U>
	struct TaskUserData : public BaseTemplateUserdata {
		C instance;
		M method;
		U userdata;
		TaskUserData(C p_instance, M p_method, U p_userdata) :
				instance(p_instance), method(p_method), userdata(p_userdata) {}
		void run() override { (instance->*method)(userdata); }
	};

	template <typename C, typename M, typename U>
	struct GroupUserData : public BaseTemplateUserdata {
		C instance;
		M method;
		U userdata;
		GroupUserData(C p_instance, M p_method, U p_userdata) :
				instance(p_instance), method(p_method), userdata(p_userdata) {}
		void run_element(uint32_t p_index) override { (instance->*method)(p_index, userdata); }
	};

	typedef void (*NativeFunc)(void *p_userdata);
	typedef void (*NativeGroupFunc)(void *p_userdata, uint32_t p_index);

private:
	struct Group;
	struct ThreadData;

	struct TaskQueue;

	struct Task {
		TaskID id = INVALID_TASK_ID; // -1 for the tasks of a group.
		// The body of a single task (a group's tasks run the body their group holds): the native
		// function, else the template work item, else the callable.
		Callable callable;
		NativeFunc native_func = nullptr;
		void *userdata = nullptr;
		String description;
		Semaphore done_semaphore; // Posted for waiters that are not pool threads.
		bool completed = false;
		bool pending_yield_over = false; // A yield-over arrived before the task started.
		bool pump_task = false;
		Group *group = nullptr;
		// Intrusive link of the one queue the task is in (list null: in none).
		struct QueueLink {
			TaskQueue *list = nullptr;
			Task *next = nullptr;
			Task *prev = nullptr;
		} queue_link;
		uint32_t pool_waiters = 0;
		uint32_t user_waiters = 0;
		bool low_priority = false;
		BaseTemplateUserdata *template_userdata = nullptr;
		int32_t thread_index = -1; // Pool thread running it; -1 when not running.
	};

	// FIFO of tasks through their intrusive links; appending and removing never allocate.
	struct TaskQueue {
		Task *first = nullptr;
		Task *last = nullptr;
		bool is_empty() const { return first == nullptr; }
		void push_back(Task *p_task);
		void remove(Task *p_task);
		Task *pop_front();
	};

	struct Group {
		GroupID id = INVALID_TASK_ID;
		std::atomic<uint32_t> next_element{ 0 };
		std::atomic<uint32_t> done_elements{ 0 };
		uint32_t element_count = 0;
		Semaphore done_semaphore; // Posted once, when the last element has finished.
		std::atomic<bool> completed{ false };
		// Users done with the record: the group's pool tasks and its one waiter. The last one frees it.
		std::atomic<uint32_t> finished_users{ 0 };
		uint32_t tasks_used = 0;
		// The element body, shared by the group's tasks and by a pool thread that waits for it.
		Callable callable;
		NativeGroupFunc native_group_func = nullptr;
		void *userdata = nullptr;
		BaseTemplateUserdata *template_userdata = nullptr; // Freed when the group completes.
		bool waiter_claimed = false; // The one waiter has come.
	};

	struct ThreadData {
		uint32_t index = 0;
		Thread thread;
		bool signaled = false; // Woken, and has not looked at the queues since.
		bool yield_over = false;
		bool drained = false;
		bool left_languages = false;
		bool runs_pump_task = false;
		Task *current_task = nullptr; // Innermost task being run.
		// Low-priority tasks on this thread's stack of nested tasks, the innermost included. Each
		// holds a place of the low-priority budget until it ends, also while it is blocked below
		// a task that waits, so a thread that waits with any of them lends a place.
		uint32_t low_priority_tasks = 0;
		Task *awaited_task = nullptr; // Task blocked on, the yield marker, or null.
		ConditionVariable wake;
		WorkerThreadPool *pool = nullptr;
	};

	enum RunLevel {
		RUN_LEVEL_NORMAL,
		RUN_LEVEL_DRAIN,
		RUN_LEVEL_LEAVE_LANGUAGES,
		RUN_LEVEL_EXIT,
	};

	static WorkerThreadPool *singleton;

	PagedAllocator<Task, false, 1024> task_pool;
	PagedAllocator<Group, false, 256> group_pool;

	TaskQueue task_queue;
	TaskQueue low_priority_queue; // Held back by the low-priority budget.

	BinaryMutex task_mutex; // Guards the pool and the non-atomic fields of every record.

	// Each record lives at a fixed address of its own (threads keep a pointer to theirs), so the
	// list may grow while threads run.
	LocalVector<ThreadData *> threads;
	RunLevel run_level = RUN_LEVEL_NORMAL;
	uint32_t run_level_count = 0;
	ConditionVariable control_cond;

	HashMap<Thread::ID, int> thread_ids;
	HashMap<TaskID, Task *, HashMapHasherDefault, HashMapComparatorDefault<TaskID>, PagedAllocator<HashMapElement<TaskID, Task *>, false, 1024>> tasks;
	HashMap<GroupID, Group *, HashMapHasherDefault, HashMapComparatorDefault<GroupID>, PagedAllocator<HashMapElement<GroupID, Group *>, false, 256>> groups;

	uint32_t max_low_priority_threads = 0;
	uint32_t low_priority_threads_used = 0;
	uint32_t next_wake_index = 0;
	TaskID next_id = 1;
	uint32_t pump_task_count = 0;

	static void _thread_function(void *p_user);
	void _worker_main(ThreadData *p_thread);
	void _start_thread(uint32_t p_index);
	void _run_task(Task *p_task);
	void _complete_single_task(Task *p_task);
	void _enqueue_tasks(Task **p_tasks, uint32_t p_count, bool p_high_priority, bool p_pump_task);
	void _wake_threads(ThreadData *p_current, uint32_t p_to_process, uint32_t p_to_promote);
	bool _wake_idle_thread(ThreadData *p_current);
	void _promote_low_priority_task(ThreadData *p_current);
	bool _handle_run_level(ThreadData *p_thread);
	void _set_run_level(RunLevel p_level);
	void _help_while_waiting(ThreadData *p_caller, Task *p_awaited);
	void _free_task(Task *p_task);
	bool _release_group_user(Group *p_group);
	void _free_group(Group *p_group);
	bool _run_group_elements(Group *p_group);
	void _free_leftover_records();
	ThreadData *_get_caller_thread_data() const;

	TaskID _add_task(const Callable &p_callable, NativeFunc p_func, void *p_userdata, BaseTemplateUserdata *p_template_userdata, bool p_high_priority, const String &p_description, bool p_pump_task);
	GroupID _add_group_task(const Callable &p_callable, NativeGroupFunc p_func, void *p_userdata, BaseTemplateUserdata *p_template_userdata, int p_elements, int p_tasks, bool p_high_priority, const String &p_description);

	// The script form of add_task: never a pump task.
	TaskID _add_task_bind(const Callable &p_action, bool p_high_priority, const String &p_description) {
		return add_task(p_action, p_high_priority, p_description, false);
	}

protected:
	static void _bind_methods();

public:
	static WorkerThreadPool *get_singleton() { return singleton; }

	// Starts the threads: a negative count means one per logical processor. Once only.
	void init(int p_thread_count = -1, float p_low_priority_task_ratio = 0.3f);
	// Shut-down, right before the script languages end: the threads finish the queued work and
	// leave the languages. No work may be added afterwards.
	void release_script_languages();
	// Stops and joins the threads; work still queued never runs. Also run by the destructor.
	void finish();

	TaskID add_native_task(NativeFunc p_func, void *p_userdata, bool p_high_priority = false, const String &p_description = String());
	TaskID add_task(const Callable &p_action, bool p_high_priority = false, const String &p_description = String(), bool p_pump_task = false);
	template <typename C, typename M, typename U>
	TaskID add_template_task(C p_instance, M p_method, U p_userdata, bool p_high_priority = false, const String &p_description = String()) {
		using Item = TaskUserData<C, M, U>;
		Item *item = memnew(Item(p_instance, p_method, p_userdata));
		return _add_task(Callable(), nullptr, nullptr, item, p_high_priority, p_description, false);
	}

	// A negative task count means one task per thread (at least one).
	GroupID add_native_group_task(NativeGroupFunc p_func, void *p_userdata, int p_elements, int p_tasks = -1, bool p_high_priority = false, const String &p_description = String());
	GroupID add_group_task(const Callable &p_action, int p_elements, int p_tasks = -1, bool p_high_priority = false, const String &p_description = String());
	template <typename C, typename M, typename U>
	GroupID add_template_group_task(C p_instance, M p_method, U p_userdata, int p_elements, int p_tasks = -1, bool p_high_priority = false, const String &p_description = String()) {
		using Item = GroupUserData<C, M, U>;
		Item *item = memnew(Item(p_instance, p_method, p_userdata));
		return _add_group_task(Callable(), nullptr, nullptr, item, p_elements, p_tasks, p_high_priority, p_description);
	}

	bool is_task_completed(TaskID p_task_id) const;
	// Waits for a single task and reclaims it. A pool thread may only wait for tasks created after
	// the one it runs (ERR_BUSY otherwise), and runs queued work while it waits.
	Error wait_for_task_completion(TaskID p_task_id);

	// From a pool task only: runs queued work until notify_yield_over is called for this task.
	void yield();
	void notify_yield_over(TaskID p_task_id);

	bool is_group_task_completed(GroupID p_group) const;
	uint32_t get_group_processed_element_count(GroupID p_group) const;
	// Waits for every element of the group; exactly one caller waits for each group.
	void wait_for_group_task_completion(GroupID p_group);

	TaskID get_caller_task_id() const;
	GroupID get_caller_group_id() const;
	int get_caller_thread_index() const;

	int get_thread_count() const;
	uint32_t get_max_low_priority_threads() const;

	// ---- Unlock-allowance zones: the calling thread lets the pool release up to two of its held
	// locks while it blocks inside the pool, and take them again afterwards. Returns the zone id
	// (0 or 1), or UINT32_MAX when both slots hold other locks.
	template <typename MutexT>
	static uint32_t thread_enter_unlock_allowance_zone(const MutexT &p_mutex) {
		return _thread_enter_unlock_allowance_zone(&p_mutex, &_unlock_mutex<MutexT>, &_lock_mutex<MutexT>);
	}
	static uint32_t _thread_enter_unlock_allowance_zone(const void *p_lock, void (*p_unlock)(const void *), void (*p_relock)(const void *));
	static void _thread_exit_unlock_allowance_zone(uint32_t p_zone_id);

private:
	template <typename MutexT>
	static void _unlock_mutex(const void *p_mutex) { static_cast<const MutexT *>(p_mutex)->unlock(); }
	template <typename MutexT>
	static void _lock_mutex(const void *p_mutex) { static_cast<const MutexT *>(p_mutex)->lock(); }
	static void _release_allowed_locks();
	static void _reacquire_allowed_locks();

public:
	WorkerThreadPool();
	~WorkerThreadPool() override;
};
