// ConditionVariable: lets a thread sleep until another thread tells it that shared state changed.
// Used together with a BinaryMutex the caller holds; a thin wrapper over the standard library so
// the rest of the engine does not depend on it.
#pragma once

#include "core/os/mutex.h"

#include <condition_variable>

class ConditionVariable {
	// The "any" form, because the engine's mutex keeps its native handle private; it only needs
	// the lock and unlock calls BinaryMutex has.
	mutable std::condition_variable_any condition;

public:
	// Releases p_mutex (held by the caller), sleeps until notified (or woken spuriously: callers
	// re-test their condition in a loop) and takes p_mutex again before returning.
	void wait(const BinaryMutex &p_mutex) const { condition.wait(p_mutex); }
	void notify_one() const { condition.notify_one(); }
	void notify_all() const { condition.notify_all(); }
};
