// Frame pacing: how close to the target frame time the engine's pacing ends each frame, and how
// much processor time the wait costs, at 60 and 144 frames per second with 2 ms of work per frame.
// Engine: the shared FramePacer (sleep whole milliseconds, then spin) on the Linux OS clock.
// Peer: the textbook loop, clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME) to the next deadline.
// Counters per frame: mean and worst absolute error of the frame's length against the target (us)
// and the processor time the thread used (us).

#include "bench/bench_support.h"
#include "main/frame_pacer.h"
#include "platform/linux/os_linux.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint64_t WORK_USEC = 2000;

uint64_t monotonic_usec() {
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

uint64_t thread_cpu_usec() {
	rusage usage;
	getrusage(RUSAGE_THREAD, &usage);
	return uint64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + uint64_t(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void busy_work() {
	const uint64_t end = monotonic_usec() + WORK_USEC;
	while (monotonic_usec() < end) {
	}
}

// Runs the frames and reports the counters; p_wait ends one frame.
template <typename Wait>
void run_frames(benchmark::State &state, uint64_t p_frame_usec, Wait &&p_wait) {
	std::vector<double> errors;
	const uint64_t cpu_start = thread_cpu_usec();
	uint64_t previous = monotonic_usec();
	for (auto _ : state) {
		busy_work();
		p_wait();
		const uint64_t now = monotonic_usec();
		errors.push_back(std::fabs(double(now - previous) - double(p_frame_usec)));
		previous = now;
	}
	const uint64_t cpu = thread_cpu_usec() - cpu_start;
	// The first frame anchors the pacing: it is not counted.
	errors.erase(errors.begin());
	double sum = 0;
	for (double error : errors) {
		sum += error;
	}
	state.counters["mean_error_us"] = errors.empty() ? 0 : sum / double(errors.size());
	state.counters["worst_error_us"] = errors.empty() ? 0 : *std::max_element(errors.begin(), errors.end());
	state.counters["cpu_us_per_frame"] = double(cpu) / double(state.iterations());
}

void BM_EnginePacer(benchmark::State &state) {
	const uint64_t frame_usec = 1000000 / uint64_t(state.range(0));
	OS_Linux *os = static_cast<OS_Linux *>(OS::get_singleton());
	FramePacer pacer;
	FramePacingInputs inputs;
	inputs.pacing_delay_usec = frame_usec;
	inputs.frame_delay_usec = frame_usec;
	run_frames(state, frame_usec, [&]() { pacer.add_frame_delay(*os, inputs); });
}

void BM_AbsoluteSleepLoop(benchmark::State &state) {
	const uint64_t frame_usec = 1000000 / uint64_t(state.range(0));
	timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	run_frames(state, frame_usec, [&]() {
		deadline.tv_nsec += long(frame_usec * 1000);
		while (deadline.tv_nsec >= 1000000000) {
			deadline.tv_nsec -= 1000000000;
			deadline.tv_sec++;
		}
		clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
	});
}

BENCHMARK(BM_EnginePacer)->Arg(60)->Arg(144)->Iterations(240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsoluteSleepLoop)->Arg(60)->Arg(144)->Iterations(240)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	OS_Linux os;
	return run_benchmarks(argc, argv, []() { start_object_runtime(); }, []() { finish_object_runtime(); });
}
