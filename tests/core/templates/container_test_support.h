// Shared helpers of the container tests: the keys of a map in order, hashers that make collisions
// on purpose or count their calls, a random workload checked against a reference set, an echo of
// error reports to stderr for death tests, and a way to run code in a child process whose address
// space is capped, so that large allocations really fail.
#pragma once

#include "core/errors/error_macros.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <unordered_set>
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

// Fills a hashed container with random keys below 4000 up to the most each of its first seven
// capacities holds (17 keys in 23 slots ... 1157 in 1543), erases about a third of them and fills
// again, and after each step looks up every key below 4000: exactly the keys of a reference set
// must be found. Full tables have the longest clusters, across the end of the arrays too, so
// failed searches end at empty slots and at the Robin Hood early stop at every distance.
template <typename C, typename Insert>
void expect_lookups_match_reference(C &r_container, unsigned p_seed, Insert &&p_insert) {
	const int key_range = 4000;
	std::mt19937 rng(p_seed);
	std::unordered_set<int> reference;
	const auto expect_same_keys = [&](const char *p_step, int p_limit) {
		for (int key = 0; key < key_range; key++) {
			ASSERT_EQ(r_container.has(key), reference.count(key) == 1) << "key " << key << " " << p_step << " at " << p_limit;
		}
	};
	for (int limit : { 17, 35, 72, 144, 291, 576, 1157 }) {
		while (int(reference.size()) < limit) {
			const int key = int(rng() % key_range);
			p_insert(r_container, key);
			reference.insert(key);
		}
		expect_same_keys("after filling", limit);
		for (int key = 0; key < key_range; key++) {
			if (reference.count(key) == 1 && rng() % 3 == 0) {
				ASSERT_TRUE(r_container.erase(key)) << key;
				reference.erase(key);
			}
		}
		expect_same_keys("after erasing", limit);
	}
}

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
