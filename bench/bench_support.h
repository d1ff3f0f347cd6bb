// Shared frame of the benchmark programs: the main function's run between engine set-up and
// tear-down, and the object runtime (name table, main thread, object and class databases) that
// most benchmarks stand on.
#pragma once

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Runs the benchmarks registered in this program between p_start and p_finish, which bring up
// and take down the engine state they need. Returns the program's exit code.
template <typename Start, typename Finish>
int run_benchmarks(int p_argc, char **p_argv, Start &&p_start, Finish &&p_finish) {
	p_start();
	benchmark::Initialize(&p_argc, p_argv);
	int result = 1;
	if (!benchmark::ReportUnrecognizedArguments(p_argc, p_argv)) {
		benchmark::RunSpecifiedBenchmarks();
		result = 0;
	}
	benchmark::Shutdown();
	p_finish();
	return result;
}

// The name table and the main thread: what objects need before the first one is made.
inline void start_object_runtime() {
	StringName::setup();
	Thread::make_main_thread();
}

// Frees what is left of the object and class databases, then the name table, in that order:
// names held by either must go before the table does.
inline void finish_object_runtime() {
	ObjectDB::cleanup();
	ClassDB::cleanup();
	StringName::cleanup();
}

// An outside peer run as a command (luac, a converter, ...): each iteration times one whole run.
inline void run_peer_command(benchmark::State &state, const std::string &p_command) {
	for (auto _ : state) {
		const auto start = std::chrono::steady_clock::now();
		if (std::system(p_command.c_str()) != 0) {
			state.SkipWithError("the peer failed");
			return;
		}
		state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
}

// A peer that times itself (python3 printing its own perf_counter difference): each iteration runs
// the command and takes the seconds it prints, so the interpreter's start-up is not counted.
inline void run_self_timed_peer(benchmark::State &state, const std::string &p_command) {
	for (auto _ : state) {
		FILE *pipe = popen(p_command.c_str(), "r");
		double seconds = -1.0;
		if (pipe == nullptr || fscanf(pipe, "%lf", &seconds) != 1) {
			if (pipe) {
				pclose(pipe);
			}
			state.SkipWithError("the peer failed");
			return;
		}
		pclose(pipe);
		state.SetIterationTime(seconds);
	}
}
