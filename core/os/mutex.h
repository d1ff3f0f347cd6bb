// Mutual exclusion: `Mutex` (recursive), `BinaryMutex` (plain) and the scoped `MutexLock`.
// Thin wrappers over the C++ standard library so the rest of the engine does not depend on it.
#pragma once

#include <mutex>

template <typename StdMutexT>
class MutexImpl {
	mutable StdMutexT mutex;

	template <typename>
	friend class MutexLock;

public:
	void lock() const { mutex.lock(); }
	void unlock() const { mutex.unlock(); }
	bool try_lock() const { return mutex.try_lock(); }
};

// Recursive: the owning thread may lock it again.
using Mutex = MutexImpl<std::recursive_mutex>;
// Not recursive; cheaper.
using BinaryMutex = MutexImpl<std::mutex>;

template <typename MutexT>
class MutexLock {
	const MutexT &mutex;

public:
	explicit MutexLock(const MutexT &p_mutex) :
			mutex(p_mutex) { mutex.lock(); }
	~MutexLock() { mutex.unlock(); }

	MutexLock(const MutexLock &) = delete;
	MutexLock &operator=(const MutexLock &) = delete;
};
