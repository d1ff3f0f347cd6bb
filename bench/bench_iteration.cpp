// One main-loop iteration with nothing to do: the engine's Main::iteration on an empty scene under
// --fixed-fps (no pacing), beside a bare loop calling the same scene tree's process step alone, and
// beside LOVE 11.4 (Debian's love) with an empty love.update, window and graphics off, whose loop
// runs the default frame's events, timer step and update without its 1 ms sleep and reports its
// own time per frame.

#include "bench/bench_support.h"
#include "core/os/main_loop.h"
#include "main/main.h"
#include "platform/linux/os_linux.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Stages a throwaway project on disk, boots the engine on it, and only then hands control to the
// benchmark library, so the first two benchmarks share one live engine and its main loop. main
// fills stage_root before anything else, and BM_Love writes its own small game under the same
// folder. The order in main matters: Main::setup, Main::start and the loop's initialize come
// before the benchmarks, finalize and Main::cleanup after them.
std::string stage_root;

// Reports a path inside the staged game folder, next to project.zunar, as the executable's. main
// passes no project path among the engine's arguments, and no file is created at this path.
class BenchStagedOS : public OS_Linux {
	String exe;

public:
	explicit BenchStagedOS(const String &p_exe) :
			exe(p_exe) {}
	String get_executable_path() const override { return exe; }
};

void BM_EngineIteration(benchmark::State &state) {
	for (auto _ : state) {
		benchmark::DoNotOptimize(Main::iteration());
	}
}

void BM_BareProcessLoop(benchmark::State &state) {
	MainLoop *loop = OS::get_singleton()->get_main_loop();
	for (auto _ : state) {
		// The same step as --fixed-fps 60 in main, about 0.0167 s.
		benchmark::DoNotOptimize(loop->process(1.0 / 60));
	}
}

void BM_Love(benchmark::State &state) {
	const std::string folder = stage_root + "/love";
	std::filesystem::create_directories(folder);
	std::ofstream(folder + "/conf.lua") << "function love.conf(t)\n\tt.window = false\n\tt.modules.graphics = false\n\tt.modules.window = false\n"
										   "\tt.modules.audio = false\n\tt.modules.sound = false\n\tt.modules.joystick = false\n\tt.modules.physics = false\nend\n";
	// love.run returns a function that LOVE calls until it gives a value; here one call runs the
	// 200000 frames and then returns 0 to quit. The timer step before it keeps startup time out of
	// the first dt. The printed figure is the mean in seconds: 0.2 s in total prints
	// 0.000001000000.
	std::ofstream(folder + "/main.lua") << "local frames = 200000\nfunction love.update(dt) end\nfunction love.run()\n\tlove.timer.step()\n\treturn function()\n"
										   "\t\tlocal start = love.timer.getTime()\n\t\tfor _ = 1, frames do\n\t\t\tlove.event.pump()\n"
										   "\t\t\tfor name in love.event.poll() do if name == \"quit\" then return 0 end end\n"
										   "\t\t\tlove.update(love.timer.step())\n\t\tend\n"
										   "\t\tio.write(string.format(\"%.12f\\n\", (love.timer.getTime() - start) / frames))\n\t\treturn 0\n\tend\nend\n";
	run_self_timed_peer(state, "cd '" + folder + "' && SDL_VIDEODRIVER=dummy love . 2>/dev/null");
}

BENCHMARK(BM_EngineIteration);
BENCHMARK(BM_BareProcessLoop);
BENCHMARK(BM_Love)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv) {
	char pattern[] = "/tmp/zunar-bench-iteration-XXXXXX";
	stage_root = mkdtemp(pattern) ? pattern : "/tmp";
	const std::string game = stage_root + "/game";
	std::filesystem::create_directories(game + "/.zunar");
	std::ofstream(game + "/project.zunar") << "[application]\n\nconfig/name=\"Empty\"\nrun/main_scene=\"res://main.zscn\"\nrun/print_header=false\n\n"
											  "[audio]\n\ndriver/driver=\"Dummy\"\n\n[physics]\n\n2d/physics_engine=\"Dummy\"\n3d/physics_engine=\"Dummy\"\n";
	std::ofstream(game + "/main.zscn") << "[qz_scene format=4]\n\n[node name=\"Main\" type=\"Node\"]\n";
	std::ofstream(game + "/.zunar/global_script_class_cache.cfg") << "list=[]\n";
	// Set before Main::setup, so that the engine sees the staged data folder from its first
	// lookup.
	setenv("XDG_DATA_HOME", (stage_root + "/data").c_str(), 1);
	// Stays 1 if setup, start or the benchmark arguments fail.
	int result = 1;
	{
		const std::string exe = game + "/game";
		// The enclosing block keeps os alive through Main::cleanup and destroys it before the
		// staged files go.
		BenchStagedOS os(String::parse_utf8(exe.c_str()));
		std::vector<std::string> args = { "--headless", "--fixed-fps", "60" };
		std::vector<char *> argv_engine;
		for (std::string &arg : args) {
			// These pointers reach into args, which must not change or go away while the engine
			// may read them.
			argv_engine.push_back(arg.data());
		}
		if (Main::setup(exe.c_str(), int(argv_engine.size()), argv_engine.data()) == OK) {
			if (Main::start() == 0) {
				OS::get_singleton()->get_main_loop()->initialize();
				benchmark::Initialize(&argc, argv);
				if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
					benchmark::RunSpecifiedBenchmarks();
					result = 0;
				}
				benchmark::Shutdown();
				OS::get_singleton()->get_main_loop()->finalize();
			}
			Main::cleanup();
		}
	}
	std::error_code ignored;
	std::filesystem::remove_all(stage_root, ignored);
	return result;
}
