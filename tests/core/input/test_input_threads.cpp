// Input from several threads: parse_input_event from four threads while the main thread flushes
// and queries; every event is handled exactly once, on the flushing thread. Run under TSan to
// check the locking.
#include "core/input/input.h"

#include "core/input/input_map.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because count_event runs on whichever thread dispatches, so a dispatch from a worker is
// still counted without a data race.
std::atomic<int> handled_count{ 0 };
// Written once before the workers start and only read afterwards, so it needs no atomic.
std::thread::id flushing_thread;
std::atomic<bool> handled_elsewhere{ false };

void count_event(const Ref<InputEvent> &) {
	handled_count++;
	if (std::this_thread::get_id() != flushing_thread) {
		handled_elsewhere = true;
	}
}

class InputThreadsTest : public ObjectLeakCheckTest {};

} // namespace

TEST_F(InputThreadsTest, ParseFromFourThreadsWhileFlushing) {
	InputMap *map = memnew(InputMap);
	map->add_action("any");
	map->action_add_event("any", InputEventKey::create_reference(Key::A));
	Input *input = memnew(Input);
	input->set_event_dispatch_function(&count_event);
	flushing_thread = std::this_thread::get_id();
	handled_count = 0;

	constexpr int THREADS = 4;
	constexpr int EVENTS = 400;
	std::atomic<int> finished{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; t++) {
		threads.emplace_back([input, t, &finished] {
			for (int i = 0; i < EVENTS; i++) {
				Ref<InputEventKey> event;
				event.instantiate();
				// Each thread cycles through the keys A to D from its own offset: with t = 3, i =
				// 2 gives (2 + 3) % 4 = 1, the key B.
				event->set_keycode(Key(int(Key::A) + (i + t) % 4));
				event->set_pressed(i % 2 == 0);
				input->parse_input_event(event);
			}
			finished++;
		});
	}
	// A worker raises finished after its last parse, which may land after this loop's last flush.
	// The flush after the joins picks up what remains, so the total can reach 4 * 400 = 1600.
	while (finished.load() < THREADS) {
		input->flush_buffered_events();
		(void)input->is_key_pressed(Key::A);
		(void)input->is_action_pressed("any");
		(void)input->is_anything_pressed();
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	input->flush_buffered_events();
	EXPECT_EQ(handled_count.load(), THREADS * EVENTS);
	EXPECT_FALSE(handled_elsewhere.load());

	memdelete(input);
	memdelete(map);
}
