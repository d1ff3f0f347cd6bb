// The two peer queues of the command-queue benchmarks: calls carried as std::function<void()> to
// one consumer thread, through a mutex-guarded std::deque or moodycamel's ConcurrentQueue
// (libconcurrentqueue-dev). Both push and pop without waiting; the consumer polls.
#pragma once

#include <concurrentqueue/concurrentqueue.h>

#include <deque>
#include <functional>
#include <mutex>

struct MutexDequePeer {
	std::mutex mutex;
	std::deque<std::function<void()>> items;
	void push(std::function<void()> p_function) {
		std::lock_guard<std::mutex> lock(mutex);
		items.push_back(std::move(p_function));
	}
	bool pop(std::function<void()> &r_function) {
		std::lock_guard<std::mutex> lock(mutex);
		if (items.empty()) {
			return false;
		}
		r_function = std::move(items.front());
		items.pop_front();
		return true;
	}
};

struct MoodycamelPeer {
	moodycamel::ConcurrentQueue<std::function<void()>> items;
	void push(std::function<void()> p_function) { items.enqueue(std::move(p_function)); }
	bool pop(std::function<void()> &r_function) { return items.try_dequeue(r_function); }
};
