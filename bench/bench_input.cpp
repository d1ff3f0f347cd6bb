// Input handling cost per event with the built-in UI actions loaded (key presses and releases,
// bursts of mouse motions merged by accumulation), and parsing the built-in controller mappings
// against SDL's own parser on the same strings.
#include "bench/bench_support.h"

#include "core/input/input.h"
#include "core/input/input_map.h"
#include "core/input/keyboard.h"

#include <SDL2/SDL.h>

#include <vector>

namespace {

InputMap *bench_map = nullptr;
Input *bench_input = nullptr;

void ignore_event(const Ref<InputEvent> &) {}

void start() {
	start_object_runtime();
	bench_map = memnew(InputMap);
	bench_map->load_builtin_actions();
	bench_input = memnew(Input);
	bench_input->set_event_dispatch_function(&ignore_event);
}

void finish() {
	memdelete(bench_input);
	memdelete(bench_map);
	finish_object_runtime();
}

// One key press and its release, handled at once (no buffering), against the 72 built-in actions.
void BM_KeyPressRelease(benchmark::State &state) {
	bench_input->set_use_accumulated_input(false);
	Ref<InputEventKey> press = InputEventKey::create_reference(Key::ENTER);
	press->set_pressed(true);
	Ref<InputEventKey> release = InputEventKey::create_reference(Key::ENTER);
	for (auto _ : state) {
		bench_input->parse_input_event(press);
		bench_input->parse_input_event(release);
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeyPressRelease);

// A burst of 64 mouse motions merged into one buffered event, then flushed.
void BM_MouseMotionBurst(benchmark::State &state) {
	bench_input->set_use_accumulated_input(true);
	std::vector<Ref<InputEventMouseMotion>> burst;
	for (int i = 0; i < 64; i++) {
		Ref<InputEventMouseMotion> motion;
		motion.instantiate();
		motion->set_relative(Vector2(1, 0));
		burst.push_back(motion);
	}
	for (auto _ : state) {
		Ref<InputEventMouseMotion> first;
		first.instantiate();
		bench_input->parse_input_event(first);
		for (const Ref<InputEventMouseMotion> &motion : burst) {
			bench_input->parse_input_event(motion);
		}
		bench_input->flush_buffered_events();
	}
	state.SetItemsProcessed(state.iterations() * 65);
}
BENCHMARK(BM_MouseMotionBurst);

// Parsing the built-in mapping rows into a database.
void BM_ParseMappings(benchmark::State &state) {
	int rows = 0;
	for (auto _ : state) {
		state.PauseTiming();
		Input *input = memnew(Input);
		for (rows = 0; Input::builtin_mapping_list()[rows]; rows++) {
		}
		for (int i = 0; i < rows; i++) {
			input->remove_joy_mapping(input->get_mapping_database()[0].guid);
		}
		state.ResumeTiming();
		for (int i = 0; i < rows; i++) {
			input->parse_mapping(Input::builtin_mapping_list()[i]);
		}
		state.PauseTiming();
		memdelete(input);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ParseMappings);

// The same strings through SDL_GameControllerAddMapping (each time into a fresh SDL state).
void BM_ParseMappingsSDL(benchmark::State &state) {
	int rows = 0;
	for (rows = 0; Input::builtin_mapping_list()[rows]; rows++) {
	}
	for (auto _ : state) {
		state.PauseTiming();
		SDL_Init(SDL_INIT_GAMECONTROLLER);
		state.ResumeTiming();
		for (int i = 0; i < rows; i++) {
			benchmark::DoNotOptimize(SDL_GameControllerAddMapping(Input::builtin_mapping_list()[i]));
		}
		state.PauseTiming();
		SDL_Quit();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ParseMappingsSDL);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, &start, &finish);
}
