// Start-up and shutdown of the whole executable: `zunar --headless --quit` on an empty project (one
// plain node as main scene) and on the demo game (examples/courier, to its first frame), beside
// the start-up of the two interpreters a tool might be compared with: `lua5.4 -e ''` and
// `python3 -c ''`. Each iteration times one whole process run (wall time).

#include "bench/bench_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string stage_root;

// A project folder with the executable beside it, in a scratch folder.
std::string stage_project(const std::string &p_name, const std::string &p_source_folder) {
	const std::string folder = stage_root + "/" + p_name;
	std::filesystem::create_directories(folder + "/.zunar");
	if (!p_source_folder.empty()) {
		std::filesystem::copy(p_source_folder, folder, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
	} else {
		std::ofstream(folder + "/project.zunar") << "[application]\n\nconfig/name=\"Empty\"\nrun/main_scene=\"res://main.zscn\"\nrun/print_header=false\n\n"
													 "[audio]\n\ndriver/driver=\"Dummy\"\n\n[physics]\n\n2d/physics_engine=\"Dummy\"\n3d/physics_engine=\"Dummy\"\n";
		std::ofstream(folder + "/main.zscn") << "[qz_scene format=4]\n\n[node name=\"Main\" type=\"Node\"]\n";
		std::ofstream(folder + "/.zunar/global_script_class_cache.cfg") << "list=[]\n";
	}
	std::filesystem::copy_file(ZUNAR_BINARY, folder + "/zunar", std::filesystem::copy_options::overwrite_existing);
	return "XDG_DATA_HOME='" + stage_root + "/data' '" + folder + "/zunar' --headless --quit >/dev/null 2>&1";
}

void BM_EngineEmptyProject(benchmark::State &state) {
	run_peer_command(state, stage_project("empty", ""));
}

void BM_EngineDemo(benchmark::State &state) {
	// The demo quits with its own exit code only at its end; --quit ends it after the first frame.
	const std::string command = stage_project("demo", std::string(ZUNAR_SOURCE_DIR) + "/examples/courier");
	for (auto _ : state) {
		const auto start = std::chrono::steady_clock::now();
		if (std::system(command.c_str()) == -1) {
			state.SkipWithError("the engine did not run");
			return;
		}
		state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
}

void BM_Lua(benchmark::State &state) {
	run_peer_command(state, "lua5.4 -e '' >/dev/null 2>&1");
}

void BM_Python(benchmark::State &state) {
	run_peer_command(state, "python3 -c '' >/dev/null 2>&1");
}

BENCHMARK(BM_EngineEmptyProject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EngineDemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Lua)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Python)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) {
	char pattern[] = "/tmp/zunar-bench-startup-XXXXXX";
	stage_root = mkdtemp(pattern) ? pattern : "/tmp";
	const int result = run_benchmarks(argc, argv, []() {}, []() {});
	std::error_code ignored;
	std::filesystem::remove_all(stage_root, ignored);
	return result;
}
