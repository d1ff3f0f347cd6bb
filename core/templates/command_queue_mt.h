// CommandQueueMT: lets one thread run method calls that other threads ask for. A caller records
// the target, the method and copies of the arguments as one command in a byte buffer and goes on
// (asynchronous) or waits until the command has run (synchronous, with or without a result). The
// thread that runs the queue executes the commands one by one in the order they were queued.
#pragma once

#include "core/os/condition_variable.h"
#include "core/os/mutex.h"
#include "core/templates/local_vector.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

class String;
class StringName;
class NodePath;
class Variant;
class Callable;
class Signal;
class Array;
class Dictionary;
template <typename T>
class Vector;
template <typename T>
class Ref;
template <typename T>
class TypedArray;
namespace RenderingServerTypes {
struct SurfaceData;
}

// Whether a value stays valid when its bytes are copied to another address and the old bytes
// are abandoned: commands are moved that way. True for trivially copyable types and for the
// engine types below, which hold no pointer into themselves; a type that needs it elsewhere
// specialises this beside its own declaration.
template <typename T>
struct ByteMovable : std::bool_constant<std::is_trivially_copyable_v<T>> {};
template <>
struct ByteMovable<String> : std::true_type {};
template <>
struct ByteMovable<StringName> : std::true_type {};
template <>
struct ByteMovable<NodePath> : std::true_type {};
template <>
struct ByteMovable<Variant> : std::true_type {};
template <>
struct ByteMovable<Callable> : std::true_type {};
template <>
struct ByteMovable<Signal> : std::true_type {};
template <>
struct ByteMovable<Array> : std::true_type {};
template <>
struct ByteMovable<Dictionary> : std::true_type {};
template <typename T>
struct ByteMovable<Vector<T>> : std::true_type {};
template <typename T>
struct ByteMovable<Ref<T>> : std::true_type {};
template <typename T>
struct ByteMovable<TypedArray<T>> : std::true_type {};
template <typename T, typename U, bool F, bool G>
struct ByteMovable<LocalVector<T, U, F, G>> : std::true_type {};
// A mesh surface: plain values and copy-on-write arrays.
template <>
struct ByteMovable<RenderingServerTypes::SurfaceData> : std::true_type {};

// The class, result and plain parameter types of a member-function pointer.
template <typename M>
struct CommandMethodTraits;
template <typename C, typename R, typename... P>
struct CommandMethodTraits<R (C::*)(P...)> {
	using Class = C;
	using Result = R;
	using Held = std::tuple<std::remove_cvref_t<P>...>;
};
template <typename C, typename R, typename... P>
struct CommandMethodTraits<R (C::*)(P...) const> {
	using Class = const C;
	using Result = R;
	using Held = std::tuple<std::remove_cvref_t<P>...>;
};
template <typename C, typename R, typename... P>
struct CommandMethodTraits<R (C::*)(P...) noexcept> : CommandMethodTraits<R (C::*)(P...)> {};
template <typename C, typename R, typename... P>
struct CommandMethodTraits<R (C::*)(P...) const noexcept> : CommandMethodTraits<R (C::*)(P...) const> {};

class CommandQueueMT {
public:
	static constexpr uint32_t INITIAL_COMMAND_BUFFER_SIZE = 65536;
	// The largest command object: the run area on the running thread's stack.
	static constexpr uint32_t COMMAND_RUN_AREA_SIZE = 1024;

	struct CommandBase {
		// True when a thread waits for this command.
		bool is_sync = false;
		virtual void call() = 0;
		virtual ~CommandBase() = default;
	};

	// A call of `method` on `instance` with copies of the arguments.
	template <typename M, typename Held>
	struct Command : CommandBase {
		using Class = typename CommandMethodTraits<M>::Class;
		Class *instance;
		M method;
		Held arguments;

		template <typename... A>
		Command(bool p_sync, Class *p_instance, M p_method, A &&...p_args) :
				instance(p_instance), method(p_method), arguments(std::forward<A>(p_args)...) {
			is_sync = p_sync;
		}
		void call() override {
			std::apply([this](auto &...p_held) { (instance->*method)(p_held...); }, arguments);
		}
	};

	// The same, and the method's return value assigned to the caller's variable.
	template <typename M, typename Held, typename R>
	struct CommandRet : CommandBase {
		using Class = typename CommandMethodTraits<M>::Class;
		Class *instance;
		M method;
		R *result;
		Held arguments;

		template <typename... A>
		CommandRet(Class *p_instance, M p_method, R *p_result, A &&...p_args) :
				instance(p_instance), method(p_method), result(p_result), arguments(std::forward<A>(p_args)...) {
			is_sync = true;
		}
		void call() override {
			*result = std::apply([this](auto &...p_held) { return (instance->*method)(p_held...); }, arguments);
		}
	};

private:
	BinaryMutex queue_mutex;
	LocalVector<uint8_t> command_buffer;
	ConditionVariable sync_condition;
	// Tickets of synchronous pushes and how many of them have run. 64-bit: they cannot wrap while
	// a thread waits, which would release a waiter before its command has run.
	uint64_t sync_done = 0;
	uint64_t sync_issued = 0;
	uint32_t sync_waiters = 0;
	int64_t pump_task_id = -1;
	// During a run, the offset of the command being run (past its size word); 0 otherwise.
	uint64_t read_offset = 0;
	std::atomic<bool> commands_pending{ false };
	// The thread inside execute_pending of this queue (0 when none). One per queue: a command
	// of one queue may run another queue, but never re-enter its own.
	std::atomic<uint64_t> executing_thread{ 0 };

	// Locks the queue, appends a record of p_size bytes and returns where its command goes.
	void *_begin_push(uint32_t p_size);
	// Marks commands pending, wakes the pump task, waits when p_sync, and unlocks.
	void _end_push(bool p_sync);

	template <typename Held>
	struct HeldByteMovable;
	template <typename... H>
	struct HeldByteMovable<std::tuple<H...>> : std::bool_constant<(ByteMovable<H>::value && ...)> {};

	template <typename Cmd, typename Held, typename... A>
	void _push(bool p_sync, A &&...p_args) {
		static_assert(sizeof(Cmd) <= COMMAND_RUN_AREA_SIZE, "A queued command is limited to COMMAND_RUN_AREA_SIZE bytes.");
		static_assert(alignof(Cmd) <= 8, "A queued command may need no alignment above 8 bytes.");
		static_assert(HeldByteMovable<Held>::value, "Every argument of a queued command must stay valid when moved by a byte copy (see ByteMovable).");
		void *mem = _begin_push(uint32_t((sizeof(Cmd) + 7) & ~size_t(7)));
		new (mem) Cmd(std::forward<A>(p_args)...);
		_end_push(p_sync);
	}

public:
	// Whether calls of methods of type M may be queued: the command fits the run area, needs no
	// alignment above 8 bytes, and every argument survives a byte copy. The pushes refuse to
	// compile otherwise.
	template <typename M>
	static constexpr bool accepts_method() {
		using Held = typename CommandMethodTraits<M>::Held;
		using R = std::remove_cvref_t<typename CommandMethodTraits<M>::Result>;
		using Cmd = std::conditional_t<std::is_void_v<R>, Command<M, Held>, CommandRet<M, Held, std::conditional_t<std::is_void_v<R>, int, R>>>;
		return sizeof(Cmd) <= COMMAND_RUN_AREA_SIZE && alignof(Cmd) <= 8 && HeldByteMovable<Held>::value;
	}

	// Queues the call and returns at once.
	template <typename T, typename M, typename... Args>
	void enqueue_command(T *p_instance, M p_method, Args &&...p_args) {
		using Held = typename CommandMethodTraits<M>::Held;
		_push<Command<M, Held>, Held>(false, false, p_instance, p_method, std::forward<Args>(p_args)...);
	}

	// Queues the call and returns once it has run.
	template <typename T, typename M, typename... Args>
	void enqueue_command_and_wait(T *p_instance, M p_method, Args &&...p_args) {
		using Held = typename CommandMethodTraits<M>::Held;
		_push<Command<M, Held>, Held>(true, true, p_instance, p_method, std::forward<Args>(p_args)...);
	}

	// Queues the call and returns once it has run, with its return value in *p_result.
	template <typename T, typename M, typename R, typename... Args>
	void enqueue_command_with_result(T *p_instance, M p_method, R *p_result, Args &&...p_args) {
		using Held = typename CommandMethodTraits<M>::Held;
		_push<CommandRet<M, Held, R>, Held>(true, p_instance, p_method, p_result, std::forward<Args>(p_args)...);
	}

	// Runs every queued command on the calling thread, those queued meanwhile included. A
	// nested call on a thread already running this queue returns at once; a thread that finds
	// another one running waits until everything queued before its call has run.
	void execute_pending();
	void execute_if_pending() {
		if (commands_pending.load(std::memory_order_acquire)) {
			execute_pending();
		}
	}
	// Returns once every command queued before the call has run.
	void wait_for_queued();
	void no_operation() {}

	// From now on every push wakes the worker-pool task p_task_id.
	void attach_pump_task(int64_t p_task_id);

	bool has_pending() const { return commands_pending.load(std::memory_order_acquire); }
	// The byte buffer's capacity: it keeps its peak while the queue lives.
	uint32_t get_buffer_capacity() const;
	// The synchronous tickets issued, served and waited for now.
	void get_sync_state(uint64_t &r_issued, uint64_t &r_done, uint32_t &r_waiters) const;

	CommandQueueMT();
	CommandQueueMT(const CommandQueueMT &) = delete;
	CommandQueueMT &operator=(const CommandQueueMT &) = delete;
	// Commands still queued are destroyed without running, so their argument copies are released.
	~CommandQueueMT();
};
