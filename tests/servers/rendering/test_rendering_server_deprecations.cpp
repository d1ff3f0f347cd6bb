// The two removed interpolation methods warn once per run, also when their first calls come from
// several threads at the same moment: each warning's flag is taken atomically. A file of its own,
// so that the flags are still clear when it starts.

#include "core/os/thread.h"
#include "tests/servers/rendering/recording_server_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the warnings of each text, from any thread.
struct DeprecationCounter {
	std::atomic<int> set_interpolated{ 0 };
	std::atomic<int> reset_interpolation{ 0 };
	std::atomic<int> other{ 0 };

	static void handler(void *p_userdata, const char *, const char *, int, const char *p_error, const char *, bool, ErrorType p_type) {
		DeprecationCounter *self = static_cast<DeprecationCounter *>(p_userdata);
		const std::string text = p_error ? p_error : "";
		if (p_type == ERROR_TYPE_WARNING && text == "instance_set_interpolated() is deprecated.") {
			self->set_interpolated++;
		} else if (p_type == ERROR_TYPE_WARNING && text == "instance_reset_physics_interpolation() is deprecated.") {
			self->reset_interpolation++;
		} else {
			self->other++;
		}
	}
};

class RenderingServerDeprecations : public RecordingServerTest {};

TEST_F(RenderingServerDeprecations, ConcurrentFirstCallsWarnExactlyOnce) {
	const HashMap<StringName, LocalVector<MethodBind *>> &compat = ClassDB::classes.getptr("RenderingServer")->compatibility_methods;
	MethodBind *set_interpolated = (*compat.getptr("instance_set_interpolated"))[0];
	MethodBind *reset_interpolation = (*compat.getptr("instance_reset_physics_interpolation"))[0];

	DeprecationCounter counter;
	ErrorHandlerRecord record;
	record.callback = &DeprecationCounter::handler;
	record.userdata = &counter;
	const bool was_ready = printing_ready.exchange(true);
	add_error_handler(&record);

	constexpr int thread_count = 8;
	std::atomic<int> waiting{ thread_count };
	std::vector<std::thread> threads;
	for (int t = 0; t < thread_count; t++) {
		threads.emplace_back([&, t]() {
			const Variant rid = RID::from_uint64(uint64_t(t + 1));
			const Variant flag = true;
			const Variant *args[] = { &rid, &flag };
			// All threads start calling together.
			waiting--;
			while (waiting.load() > 0) {
			}
			for (int i = 0; i < 100; i++) {
				Callable::CallError error;
				set_interpolated->call(server, args, 2, error);
				reset_interpolation->call(server, args, 1, error);
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}

	remove_error_handler(&record);
	printing_ready = was_ready;
	EXPECT_EQ(counter.set_interpolated.load(), 1);
	EXPECT_EQ(counter.reset_interpolation.load(), 1);
	EXPECT_EQ(counter.other.load(), 0);
	EXPECT_TRUE(server->calls.is_empty()) << "the removed methods reach no operation";
}

} // namespace
