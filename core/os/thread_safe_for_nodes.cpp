// The per-thread node access flag: one byte of thread-local storage per thread, so neither a lock
// nor an atomic is needed; each thread reads and writes only its own copy.

#include "core/os/thread_safe_for_nodes.h"

static thread_local bool thread_safe_for_nodes = false;

void set_thread_safe_for_nodes(bool p_safe) {
	thread_safe_for_nodes = p_safe;
}

bool is_thread_safe_for_nodes() {
	return thread_safe_for_nodes;
}
