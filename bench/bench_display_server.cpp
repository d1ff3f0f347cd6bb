// Cost of reaching the headless display server: window_get_size by name (Object::callp, the window
// argument filled from its default), through the bind's validated call, and as a direct virtual
// call; input events through Input's buffer and process_events into the main window's callable,
// against calling that callable directly. The peer is SDL2 with its dummy video driver: the
// window size query (SDL_GetWindowSize) and as many events through SDL_PushEvent/SDL_PollEvent.
// Results: bench_display_server.results.md.

#include "bench/bench_support.h"
#include "bench/sdl_event_peer.h"
#include "core/input/input.h"
#include "core/object/class_db.h"
#include "servers/display/display_server_headless.h"
#include "servers/rendering/renderer_compositor.h"

#include <SDL2/SDL.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Counts the events it receives: the main window's input-event callable.
class CountingCallable : public CallableCustom {
	// Equality is identity: two counters match only when they are the same object, and less orders
	// them by address.
	static bool same(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

public:
	// Mutable because call is const and still has to count.
	mutable uint64_t received = 0;
	// One hash for every counter fits any equality, since equal callables must hash alike; unequal
	// ones merely collide.
	uint32_t hash() const override { return 1; }
	String get_text() const override { return "counting_callable"; }
	CompareEqualFunc get_equal_function() const override { return same; }
	CompareLessFunc get_less_function() const override { return less; }
	bool is_valid() const override { return true; }
	// The counter acts for no object, so the id is a default one and is_valid answers true by
	// itself.
	ObjectID get_object_id() const override { return ObjectID(); }
	// Ignores the arguments and does one increment, so a benchmark going through it measures the
	// delivery rather than the handler. It still sets an empty result and CALL_OK, which tells the
	// caller that the call succeeded.
	void call(const Variant **, int, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		received++;
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_OK;
	}
};

// The state shared by the benchmarks. It is a global, so its members start empty and are filled by
// start only once the object runtime is up. counter is a plain pointer to the object that callback
// was built from; finish resets callback and does not delete counter itself.
struct BenchSetup {
	Input *input = nullptr;
	DisplayServer *ds = nullptr;
	CountingCallable *counter = nullptr;
	Callable callback;
	MethodBind *get_size = nullptr;
	SDL_Window *window = nullptr;

	// The order matters: the runtime and the Variant tables come before any object is made, and
	// DisplayServer is registered before its method is looked up below.
	void start() {
		start_object_runtime();
		Variant::register_builtin_tables();
		ClassDB::register_class<Object>();
		ClassDB::register_abstract_class<DisplayServer>();
		input = memnew(Input);
		Error error = FAILED;
		ds = DisplayServerHeadless::create_func("dummy", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0, nullptr,
				Vector2i(640, 480), 0, 0, 0, error);
		RendererCompositor::set_create_function(nullptr);
		counter = memnew(CountingCallable);
		callback = Callable(counter);
		ds->window_set_input_event_callback(callback);
		// Looked up once here, so BM_WindowGetSizeValidated times the call without the search by
		// name.
		get_size = ClassDB::get_method("DisplayServer", "window_get_size");

		// Must come before SDL_Init, which picks the video driver. The last argument 1 replaces a
		// value already in the environment.
		setenv("SDL_VIDEODRIVER", "dummy", 1);
		// SDL_Init returns 0 on success. On failure window stays null, and BM_SDLGetWindowSize
		// checks for that.
		if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
			window = SDL_CreateWindow("bench", 0, 0, 640, 480, 0);
		}
	}
	void finish() {
		if (window) {
			SDL_DestroyWindow(window);
		}
		SDL_Quit();
		// Let go of the callable while the runtime still exists; as a member of a global it would
		// otherwise be released after main, past finish_object_runtime.
		callback = Callable();
		memdelete(ds);
		memdelete(input);
		Variant::unregister_builtin_tables();
		finish_object_runtime();
	}
};

BenchSetup setup;

void BM_WindowGetSizeCallp(benchmark::State &p_state) {
	// Built outside the loop, so making the name is not part of the measured cost.
	const StringName method("window_get_size");
	Callable::CallError error;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(setup.ds->callp(method, nullptr, 0, error));
	}
}
BENCHMARK(BM_WindowGetSizeCallp);

void BM_WindowGetSizeValidated(benchmark::State &p_state) {
	// The validated call takes neither an argument count nor an error slot, so nothing is filled
	// in: the array must already hold the window as an integer Variant.
	const Variant window = 0;
	const Variant *arguments[1] = { &window };
	Variant result;
	for (auto _ : p_state) {
		setup.get_size->validated_call(setup.ds, arguments, &result);
		benchmark::DoNotOptimize(result);
	}
}
BENCHMARK(BM_WindowGetSizeValidated);

void BM_WindowGetSizeDirect(benchmark::State &p_state) {
	DisplayServer *ds = setup.ds;
	// Hides where the pointer came from, so the compiler can't work out the concrete class and
	// turn the virtual call into a direct or inlined one.
	benchmark::DoNotOptimize(ds);
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(ds->window_get_size(DisplayServerEnums::MAIN_WINDOW_ID));
	}
}
BENCHMARK(BM_WindowGetSizeDirect);

void BM_SDLGetWindowSize(benchmark::State &p_state) {
	if (!setup.window) {
		p_state.SkipWithError("SDL dummy video driver unavailable");
		return;
	}
	int width = 0;
	int height = 0;
	for (auto _ : p_state) {
		SDL_GetWindowSize(setup.window, &width, &height);
		benchmark::DoNotOptimize(width);
		benchmark::DoNotOptimize(height);
	}
}
BENCHMARK(BM_SDLGetWindowSize);

// One batch of events per iteration: posted, then delivered by one process_events.
constexpr int EVENTS_PER_BATCH = 64;

void BM_EventsThroughInput(benchmark::State &p_state) {
	Ref<InputEventKey> events[EVENTS_PER_BATCH];
	// The events are made once and posted again in every batch, so their allocation is not timed.
	// The characters run from 'a' (i = 0) to 'z' (i = 25) and start over at i = 26.
	for (int i = 0; i < EVENTS_PER_BATCH; i++) {
		events[i].instantiate();
		events[i]->set_unicode(char32_t('a' + i % 26));
	}
	// The counter is never reset, and the library may run this function several times with
	// different iteration counts, so the check below uses the increase: 10 iterations must add
	// 640.
	const uint64_t before = setup.counter->received;
	for (auto _ : p_state) {
		for (const Ref<InputEventKey> &event : events) {
			setup.input->parse_input_event(event);
		}
		setup.ds->process_events();
	}
	if (setup.counter->received - before != uint64_t(p_state.iterations()) * EVENTS_PER_BATCH) {
		p_state.SkipWithError("events lost");
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * EVENTS_PER_BATCH);
}
BENCHMARK(BM_EventsThroughInput);

void BM_EventsDirectCallable(benchmark::State &p_state) {
	Ref<InputEventKey> events[EVENTS_PER_BATCH];
	Variant values[EVENTS_PER_BATCH];
	for (int i = 0; i < EVENTS_PER_BATCH; i++) {
		events[i].instantiate();
		events[i]->set_unicode(char32_t('a' + i % 26));
		// The events are wrapped in Variants before the loop, which leaves only the callable's own
		// call to be timed.
		values[i] = events[i];
	}
	Variant result;
	Callable::CallError error;
	for (auto _ : p_state) {
		for (const Variant &value : values) {
			const Variant *arguments[1] = { &value };
			setup.callback.callp(arguments, 1, result, error);
		}
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * EVENTS_PER_BATCH);
}
BENCHMARK(BM_EventsDirectCallable);

void BM_SDLPushPollEvents(benchmark::State &p_state) {
	run_sdl_push_poll_peer(p_state, setup.window, EVENTS_PER_BATCH);
}
BENCHMARK(BM_SDLPushPollEvents);

} // namespace

int main(int argc, char **argv) {
	// The lambdas need no capture because setup is a global.
	return run_benchmarks(argc, argv, [] { setup.start(); }, [] { setup.finish(); });
}
