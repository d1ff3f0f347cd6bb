// The SDL2 event-queue peer shared by the benchmarks that route input: batches of key events
// pushed with SDL_PushEvent and drained with SDL_PollEvent (SDL's dummy video driver; nobody
// receives them). Each iteration is one batch.
#pragma once

#include <SDL2/SDL.h>

#include <benchmark/benchmark.h>

#include <cstdint>

inline void run_sdl_push_poll_peer(benchmark::State &p_state, SDL_Window *p_window, int p_events_per_batch) {
	if (!p_window) {
		p_state.SkipWithError("SDL dummy video driver unavailable");
		return;
	}
	SDL_Event pushed = {};
	pushed.type = SDL_KEYDOWN;
	pushed.key.keysym.sym = SDLK_a;
	uint64_t received = 0;
	for (auto _ : p_state) {
		for (int i = 0; i < p_events_per_batch; i++) {
			SDL_PushEvent(&pushed);
		}
		SDL_Event event;
		while (SDL_PollEvent(&event)) {
			received += event.type == SDL_KEYDOWN ? 1 : 0;
		}
	}
	benchmark::DoNotOptimize(received);
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * p_events_per_batch);
}
