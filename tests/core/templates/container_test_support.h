// Shared helpers of the container tests: the keys of a map in order, hashers that make collisions
// on purpose or count their calls, an echo of error reports to stderr for death tests, and a way to
// run code in a child process whose address space is capped, so that large allocations really fail.
#pragma once

#include "core/errors/error_macros.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

// The keys of a map in iteration order, as ints.
template <typename M>
std::vector<int> keys_of(const M &p_map) {
	std::vector<int> keys;
	for (const auto &E : p_map) {
		keys.push_back(int(E.key));
	}
	return keys;
}

// Every key hashes to 0 (stored as 1): every key collides with every other.
struct ZeroHasher {
	template <typename T>
	static uint32_t hash(const T &) { return 0; }
};

// A weak hash that makes many keys share home slots.
struct ModuloHasher {
	static uint32_t hash(int p_key) { return uint32_t(p_key) % 7; }
};

// Homes at the last two slots and the first slot of a 23-slot table, with equal hashes for
// different keys, so that clusters run across the end of the arrays and back to slot 0.
struct TableEndHasher {
	static uint32_t hash(int p_key) { return 21 + uint32_t(p_key) % 3; }
};

// Counts the keys it hashes (the identity otherwise).
struct CountingHasher {
	static inline int calls = 0;
	static uint32_t hash(int p_key) {
		calls++;
		return uint32_t(p_key);
	}
};

// While alive, prints "function :: error :: [message]" of every report to stderr, so that a death
// test can match the condition text and the message of a fatal check together.
class ErrorEcho {
	ErrorHandlerRecord record;

	static void handler(void *, const char *p_function, const char *, int, const char *p_error,
			const char *p_message, bool, ErrorType) {
		fprintf(stderr, "%s :: %s :: [%s]\n", p_function, p_error, p_message);
		fflush(stderr);
	}

public:
	ErrorEcho() {
		printing_ready = true;
		record.callback = handler;
		add_error_handler(&record);
	}
	~ErrorEcho() {
		remove_error_handler(&record);
	}
};

#if defined(__SANITIZE_ADDRESS__)
#define ZN_TEST_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZN_TEST_HAS_ASAN 1
#endif
#endif

// The child side of expect_under_memory_cap: caps the address space a little above its current
// size, runs the body and exits 0 when it returns true.
[[noreturn]] inline void run_under_memory_cap(const std::function<bool()> &p_body, size_t p_headroom) {
	long pages = 0;
	FILE *statm = fopen("/proc/self/statm", "r");
	if (!statm || fscanf(statm, "%ld", &pages) != 1) {
		_exit(2);
	}
	fclose(statm);
	const rlim_t current = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
	rlimit limit;
	limit.rlim_cur = current + p_headroom;
	limit.rlim_max = current + p_headroom;
	if (setrlimit(RLIMIT_AS, &limit) != 0) {
		_exit(3);
	}
	_exit(p_body() ? 0 : 1);
}

// Runs p_body in a child process whose address space may grow by only p_headroom bytes, and
// expects the child to report success (p_body returns true) after the engine allocator reported
// a failed allocation. AddressSanitizer reserves huge address ranges up front, so under it the
// test is skipped.
inline void expect_under_memory_cap(const std::function<bool()> &p_body, size_t p_headroom = size_t(256) << 20) {
#ifdef ZN_TEST_HAS_ASAN
	(void)p_body;
	(void)p_headroom;
	GTEST_SKIP() << "Address-space caps do not work under AddressSanitizer.";
#else
	EXPECT_EXIT(run_under_memory_cap(p_body, p_headroom), ::testing::ExitedWithCode(0), "Parameter \"mem\" is null\\.");
#endif
}
