// The real executable: exit codes and messages of refusals, --help and --version, the user
// arguments, the header line against git and Python's datetime, and a symlinked executable.

#include "tests/main/main_test_output.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct BinaryRun {
	int exit_code = -1;
	std::string out; // standard output
	std::string err; // standard error
};

std::string binary_read(const std::string &p_path) {
	std::ifstream in(p_path);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command line with XDG_DATA_HOME in a temporary folder.
BinaryRun binary_run(const std::string &p_command) {
	TempFolder io;
	const std::string command = "XDG_DATA_HOME='" + io.join("xdg") + "' " + p_command + " >'" + io.join("out") + "' 2>'" + io.join("err") + "'";
	const int status = std::system(command.c_str());
	BinaryRun run;
	run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	run.out = binary_read(io.join("out"));
	run.err = binary_read(io.join("err"));
	return run;
}

std::string binary_capture(const std::string &p_command) {
	std::string text;
	FILE *pipe = popen(p_command.c_str(), "r");
	if (!pipe) {
		return text;
	}
	std::array<char, 256> buffer;
	size_t n;
	while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
		text.append(buffer.data(), n);
	}
	pclose(pipe);
	while (!text.empty() && text.back() == '\n') {
		text.pop_back();
	}
	return text;
}

const std::string binary_path = ZUNAR_BINARY;

// A folder with a copy of the executable and a project beside it.
struct BinaryStage {
	TempFolder root;
	std::string exe;
	explicit BinaryStage(const char *p_project) {
		exe = root.join("demo");
		std::system(("cp '" + binary_path + "' '" + exe + "'").c_str());
		if (p_project) {
			std::ofstream(root.join("project.zunar")) << p_project;
			// The main scene, and the (empty) list of global script classes an imported project has.
			std::ofstream(root.join("main.zscn")) << "[qz_scene format=4]\n\n[node name=\"Main\" type=\"Node\"]\n";
			mkdir(root.join(".zunar").c_str(), 0755);
			std::ofstream(root.join(".zunar/global_script_class_cache.cfg")) << "list=[]\n";
		}
	}
};

// Quiet on a successful run: no header, and the dummy audio driver and physics servers asked for
// by name (this machine has no sound card).
const char *const binary_project = "[application]\n\nconfig/name=\"Demo\"\nrun/main_scene=\"res://main.zscn\"\nrun/print_header=false\n\n"
								   "[audio]\n\ndriver/driver=\"Dummy\"\n\n[physics]\n\n2d/physics_engine=\"Dummy\"\n3d/physics_engine=\"Dummy\"\n";

} // namespace

TEST(MainBinary, ExitCodesAndMessages) {
	BinaryStage stage(binary_project);
	struct Case {
		const char *args;
		int exit_code;
		const char *out; // expected on standard output ("" none)
		const char *err_contains; // a part of standard error ("" none expected)
	};
	const Case cases[] = {
		// The game runs its main scene, a plain node, until --quit ends it after the first frame.
		{ "--quit", 0, "", "" },
		{ "--audio-driver", 1, "Missing audio driver argument, aborting.\n", "" },
		{ "--audio-driver --verbose", 1, "Unknown audio driver '--verbose', aborting.\nValid options are 'ALSA' and 'Dummy'.\n", "" },
		{ "--display-driver x11", 1, "Unknown display driver 'x11', aborting.\nValid options are 'headless'.\n", "" },
		{ "--resolution 0x720", 1, "Invalid resolution '0x720', width and height must be above 0.\n", "" },
		{ "--fixed-fps 0", 1, "Invalid fixed-fps '0', it must be above 0 (or -1 for none).\n", "" },
		{ "--frame-delay -1", 1, "Invalid frame delay '-1', it must be 0 or above.\n", "" },
		{ "--path .", 1, "", "ERROR: `--path` was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting.\n" },
		{ "--main-pack x.pck", 1, "", "`--main-pack` was specified" },
		{ "project.zunar", 1, "", "`project.zunar` path was specified" },
		{ "--remote-debug tcp://x", 1, "", "compiled without debug. Aborting." },
		{ "--test", 1, "", "`--test` was specified on the command line, but this Zunar binary was compiled without support for unit tests. Aborting." },
		{ "--quit --testing", 0, "", "" },
		{ "--quit -- --test", 0, "", "" },
		{ "--quit ++ --path", 0, "", "" },
		{ "--quit -- --help", 0, "", "" },
		{ "--wid 0 --help", 1, "<window_id> argument for --wid <window_id> must be different then 0.\n", "" },
		{ "--headless --quit --xr-mode ON --render-thread separate", 0, "", "WARNING: The separate rendering thread feature is experimental." },
		{ "--embedded", 1, "--embedded is only supported on macOS, aborting.\n", "" },
		{ "'a%20b' '  --fixed-fps  ' 0", 1, "Invalid fixed-fps '0', it must be above 0 (or -1 for none).\n", "" },
		{ "--rendering-driver opengl3_angle", 1, "Unknown rendering driver 'opengl3_angle', aborting.\nValid options are 'dummy'.\n", "" },
	};
	for (const Case &c : cases) {
		const BinaryRun run = binary_run("'" + stage.exe + "' " + c.args);
		SCOPED_TRACE(c.args);
		EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
		EXPECT_EQ(run.out, c.out);
		if (c.err_contains[0]) {
			EXPECT_NE(run.err.find(c.err_contains), std::string::npos) << run.err;
		} else {
			EXPECT_EQ(main_output_without_warnings(run.err), "");
		}
	}
}

TEST(MainBinary, VersionAndHeaderAgainstGitAndPython) {
	const BinaryRun version = binary_run("'" + binary_path + "' --version");
	EXPECT_EQ(version.exit_code, 0);
	const std::string prefix = "4.7.2.stable.custom_build.";
	ASSERT_EQ(version.out.substr(0, prefix.size()), prefix) << version.out;
	const std::string hash = version.out.substr(prefix.size(), 9);
	ASSERT_EQ(version.out.size(), prefix.size() + 9 + 1);
	// The suffix is the first nine digits of a commit of this repository.
	const std::string source = ZUNAR_SOURCE_DIR;
	const std::string full = binary_capture("git -C '" + source + "' rev-parse --verify -q '" + hash + "^{commit}'");
	EXPECT_EQ(full.substr(0, 9), hash);
	// The header's date is that commit's time in UTC, formatted by Python.
	const std::string commit_time = binary_capture("git -C '" + source + "' log -1 --format=%ct " + full);
	const std::string date = binary_capture("python3 -c \"import datetime;print(datetime.datetime.fromtimestamp(" + commit_time +
			", datetime.timezone.utc).strftime('%Y-%m-%d %H:%M:%S'))\"");
	const BinaryRun help = binary_run("'" + binary_path + "' --help");
	EXPECT_EQ(help.exit_code, 0);
	const std::string header = "\033[38;5;39mZunar Engine\033[0m v" + prefix + hash + " (" + date + " UTC) - \033[4mhttps://zunar.invalid";
	EXPECT_EQ(help.out.substr(0, header.size()), header);
	// --no-header before --help removes the header; after it, it is never seen.
	EXPECT_EQ(binary_run("'" + binary_path + "' --no-header --help").out.find("\033[38;5;39m"), std::string::npos);
	EXPECT_EQ(binary_run("'" + binary_path + "' --help --no-header").out.substr(0, header.size()), header);
}

TEST(MainBinary, HelpLines) {
	const BinaryRun help = binary_run("'" + binary_path + "' --no-header --help");
	EXPECT_EQ(help.exit_code, 0);
	EXPECT_EQ(help.err, "");
	const std::string usage = "\n\033[1;93mUsage:\033[0m\n  " + binary_path + " \033[96m[options] [path to \"project.zunar\" file]\033[0m\n";
	const char *const lines[] = {
		"\n\033[1;93mOption legend (this build = release export template):\033[0m\n  \033[1;92mR\033[0m  Available in editor builds, debug export templates and release export templates.\n",
		"\n\033[1;93mGeneral options:\033[0m\n  \033[92m-h, --help                        \033[1;92mR\033[0m  Display this help message.\n",
		// The option column is padded to 32 characters before the colours go in.
		"  \033[92m--quit-after \033[95m<int>\033[0m                \033[1;92mR\033[0m  Quit after the given number of iterations. Set to 0 to disable.\n",
		"  \033[92m--render-thread \033[95m<mode>\033[0m            \033[1;92mR\033[0m  Render thread mode (\"unsafe\" [deprecated], \"safe\", \"separate\").\n",
		"  \033[92m                                   \033[0m  \033[90mLower values make sound playback more reactive but increase CPU usage, and may result in audio cracking if the CPU can't keep up.\n",
		"  \033[92m--audio-driver \033[95m<driver>\033[0m           \033[1;92mR\033[0m  Audio driver [\"ALSA\", \"Dummy\"].\n",
		"  \033[92m--display-driver \033[95m<driver>\033[0m         \033[1;92mR\033[0m  Display driver (and rendering driver) [\"headless\" (\"dummy\")].\n",
		"no spaces (use %%20 instead).\n",
		"  \033[92m--print-fps                       \033[1;92mR\033[0m  Print the frames per second to the stdout.\n\n",
	};
	EXPECT_NE(help.out.find(usage), std::string::npos) << help.out;
	for (const char *line : lines) {
		EXPECT_NE(help.out.find(line), std::string::npos) << line;
	}
}

TEST(MainBinary, MissingMainSceneEndsWithExitCodeOne) {
	BinaryStage stage(binary_project);
	std::remove(stage.root.join("main.zscn").c_str());
	const BinaryRun run = binary_run("'" + stage.exe + "' --headless");
	EXPECT_EQ(run.exit_code, 1);
	EXPECT_NE(run.err.find("Failed loading scene: res://main.zscn"), std::string::npos) << run.err;
	EXPECT_EQ(run.err.find("leaked"), std::string::npos) << run.err;
}

TEST(MainBinary, QuitAfterEndsTheGame) {
	BinaryStage stage(binary_project);
	const BinaryRun run = binary_run("'" + stage.exe + "' --headless --fixed-fps 30 --quit-after 10");
	EXPECT_EQ(run.exit_code, 0);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(main_output_without_warnings(run.err), "");
}

TEST(MainBinary, SymlinkFindsTheDataBesideItsTarget) {
	BinaryStage stage(binary_project);
	TempFolder elsewhere;
	const std::string link = elsewhere.join("launcher");
	ASSERT_EQ(symlink(stage.exe.c_str(), link.c_str()), 0);
	EXPECT_EQ(binary_run("cd '" + elsewhere.get() + "' && '" + link + "' --headless --quit").exit_code, 0);
	// Without a project beside it, the message names the executable's folder and exit code is 1.
	BinaryStage empty(nullptr);
	const BinaryRun missing = binary_run("cd / && '" + empty.exe + "'");
	EXPECT_EQ(missing.exit_code, 1);
	EXPECT_NE(missing.err.find("Error: Couldn't load project data at path \"" + empty.root.get() + "\""), std::string::npos) << missing.err;
}
