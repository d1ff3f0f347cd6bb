// A watchdog for tests that could deadlock. A test that hangs can neither finish nor be torn
// down (its threads hold locks for good), so when the guarded scope is still running after its
// time limit, the watchdog names the test, says what it was waiting for and ends the program
// with a failure exit status. CTest runs every test in a process of its own, so only the hung
// test fails.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

class DeadlockWatchdog {
	std::mutex mutex;
	std::condition_variable finished_cond;
	bool finished = false;
	std::thread thread;

public:
	DeadlockWatchdog(std::chrono::milliseconds p_limit, const char *p_waiting_for) {
		const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string test_name = info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("(outside a test)");
		std::string waiting_for = p_waiting_for ? p_waiting_for : "";
		thread = std::thread([this, p_limit, test_name, waiting_for]() {
			std::unique_lock<std::mutex> lock(mutex);
			if (finished_cond.wait_for(lock, p_limit, [this]() { return finished; })) {
				return;
			}
			// On both streams: the test may have redirected the error stream to capture it.
			for (FILE *stream : { stdout, stderr }) {
				fprintf(stream, "%s: deadlock: still waiting for %s after %lld ms.\n", test_name.c_str(), waiting_for.c_str(), (long long)p_limit.count());
				fflush(stream);
			}
			std::_Exit(EXIT_FAILURE);
		});
	}
	~DeadlockWatchdog() {
		{
			std::lock_guard<std::mutex> lock(mutex);
			finished = true;
		}
		finished_cond.notify_all();
		thread.join();
	}
	DeadlockWatchdog(const DeadlockWatchdog &) = delete;
	DeadlockWatchdog &operator=(const DeadlockWatchdog &) = delete;
};
