// Test helper: runs a body on a thread with a large native stack, for recursion through the
// interpreter down to its call-depth limit (2048 nested activations need more than the default).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <pthread.h>

namespace qzscript_big_stack {
inline void run_on_big_stack(const std::function<void()> &p_body) {
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setstacksize(&attributes, size_t(512) << 20);
	pthread_t thread;
	auto entry = [](void *p_body) -> void * {
		(*static_cast<const std::function<void()> *>(p_body))();
		return nullptr;
	};
	ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()> *>(&p_body)), 0);
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attributes);
}
} // namespace qzscript_big_stack
