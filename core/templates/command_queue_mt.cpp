// CommandQueueMT's buffer handling, run loop and synchronous waits; the command classes and the
// push templates are in the header.
#include "core/templates/command_queue_mt.h"

#include "core/object/worker_thread_pool.h"
#include "core/errors/error_macros.h"
#include "core/os/thread.h"

#include <cstring>

namespace {

// Where a command runs (or is destroyed unrun): it is copied here by plain bytes first, so that
// pushes made meanwhile may move the buffer.
struct alignas(8) CommandRunArea {
	unsigned char bytes[CommandQueueMT::COMMAND_RUN_AREA_SIZE];
};

} // namespace

CommandQueueMT::CommandQueueMT() {
	command_buffer.reserve(INITIAL_COMMAND_BUFFER_SIZE);
}

CommandQueueMT::~CommandQueueMT() {
	// Commands left in the buffer hold argument copies (strings, references, variants) that
	// would leak if the bytes were only freed.
	CommandRunArea area;
	uint64_t offset = read_offset;
	while (offset < command_buffer.size()) {
		uint64_t size = 0;
		memcpy(&size, command_buffer.ptr() + offset, sizeof(size));
		offset += sizeof(size);
		memcpy(area.bytes, command_buffer.ptr() + offset, size);
		std::launder(reinterpret_cast<CommandBase *>(area.bytes))->~CommandBase();
		offset += size;
	}
}

void *CommandQueueMT::_begin_push(uint32_t p_size) {
	queue_mutex.lock();
	const uint32_t offset = command_buffer.size();
	// The buffer's size is 32-bit: a queue that grows past it would wrap onto queued commands.
	FATAL_IF_MSG(uint64_t(offset) + sizeof(uint64_t) + p_size > UINT32_MAX, "The command queue holds more than 4 GiB of commands.");
	command_buffer.resize(offset + sizeof(uint64_t) + p_size);
	const uint64_t size = p_size;
	memcpy(command_buffer.ptr() + offset, &size, sizeof(size));
	return command_buffer.ptr() + offset + sizeof(uint64_t);
}

void CommandQueueMT::_end_push(bool p_sync) {
	commands_pending.exchange(true, std::memory_order_acq_rel);
	if (pump_task_id != -1) {
		WorkerThreadPool::get_singleton()->notify_yield_over(pump_task_id);
	}
	if (p_sync) {
		// Tickets follow record order, because both are taken in this one hold of the mutex.
		const uint64_t ticket = ++sync_issued;
		sync_waiters++;
		while (sync_done < ticket) {
			sync_condition.wait(queue_mutex);
		}
		sync_waiters--;
		if (sync_waiters == 0 && sync_done == sync_issued) {
			sync_done = 0;
			sync_issued = 0;
		}
	}
	queue_mutex.unlock();
}

void CommandQueueMT::execute_pending() {
	const uint64_t me = Thread::get_caller_id();
	if (executing_thread.load(std::memory_order_relaxed) == me) {
		return; // Called from one of this queue's own commands.
	}
	queue_mutex.lock();
	if (read_offset != 0) {
		// Another thread is running this queue: wait until it has run everything queued so far.
		queue_mutex.unlock();
		wait_for_queued();
		return;
	}
	executing_thread.store(me, std::memory_order_relaxed);

	CommandRunArea area;
	// The size is read again on each pass: commands queued during the run join it.
	while (read_offset < command_buffer.size()) {
		uint64_t size = 0;
		memcpy(&size, command_buffer.ptr() + read_offset, sizeof(size));
		read_offset += sizeof(size);
		memcpy(area.bytes, command_buffer.ptr() + read_offset, size);
		CommandBase *command = std::launder(reinterpret_cast<CommandBase *>(area.bytes));

		queue_mutex.unlock();
		command->call();
		queue_mutex.lock();

		if (command->is_sync) {
			sync_done++;
			queue_mutex.unlock();
			sync_condition.notify_all();
			queue_mutex.lock();
		}
		command->~CommandBase();
		read_offset += size;
	}

	command_buffer.resize(0);
	commands_pending.exchange(false, std::memory_order_acq_rel);
	read_offset = 0;
	if (sync_waiters == 0 && sync_issued == sync_done) {
		sync_issued = 0;
		sync_done = 0;
	}
	executing_thread.store(0, std::memory_order_relaxed);
	queue_mutex.unlock();
}

void CommandQueueMT::wait_for_queued() {
	enqueue_command_and_wait(this, &CommandQueueMT::no_operation);
}

void CommandQueueMT::attach_pump_task(int64_t p_task_id) {
	MutexLock lock(queue_mutex);
	pump_task_id = p_task_id;
}

uint32_t CommandQueueMT::get_buffer_capacity() const {
	MutexLock lock(queue_mutex);
	return command_buffer.get_capacity();
}

void CommandQueueMT::get_sync_state(uint64_t &r_issued, uint64_t &r_done, uint32_t &r_waiters) const {
	MutexLock lock(queue_mutex);
	r_issued = sync_issued;
	r_done = sync_done;
	r_waiters = sync_waiters;
}
