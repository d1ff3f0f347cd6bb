// The first start-up stage on staged project folders, each run in a child process (start-up runs
// once per process): what it refuses and prints, the settings it applies with their feature
// overrides and the command line's precedence, and what its error path leaves behind.

#include "main/main.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/debugger/engine_debugger.h"
#include "core/io/stream_peer_tls.h"
#include "core/os/os.h"
#include "main/startup_options.h"
#include "platform/linux/os_linux.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The OS layer of a staged run: the executable is the staged path, not the test program.
class SetupStagedOS : public OS_Linux {
	// Set once in the constructor and returned for each request, so the path stays the same for
	// the whole run.
	String exe;

public:
	explicit SetupStagedOS(const String &p_exe) :
			exe(p_exe) {}
	// Start-up code that asks the OS layer for the executable gets the staged path. Without this
	// override it would get the answer of the Linux layer, not the staged game folder.
	String get_executable_path() const override { return exe; }
};

// What the parent process learns about one child run. Nothing else crosses the process boundary:
// the error travels as the exit status, the other two members through files.
struct SetupRun {
	// The exit status of the child, so only values from 0 to 255 arrive intact. It is -1 if the
	// child was killed by a signal and 99 if it couldn't enter its working folder.
	int error = -1;
	std::string output; // standard output and error of the run
	// Keys that describe the running engine exist only after a successful setup; the "after_" keys
	// exist on both paths. at() throws on a missing key, so tests assert success before they read
	// the first kind.
	std::map<std::string, std::string> values; // observed after start-up (and after undoing it)
};

// A file that can't be opened reads as empty text, so a child that died before writing its values
// yields an empty map rather than a failure here.
std::string read_file(const std::string &p_path) {
	std::ifstream in(p_path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next step. The child relies on this because _exit runs no destructors of its remaining
// locals.
void write_file(const std::string &p_path, const std::string &p_text) {
	std::ofstream(p_path) << p_text;
}

std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

// Runs Main::setup for an executable at p_exe with p_args from p_cwd, in a child process.
SetupRun run_setup(const std::string &p_exe, const std::vector<std::string> &p_args, const std::string &p_cwd, const std::string &p_xdg) {
	// Made before the fork so that both processes know the same paths. The child leaves through
	// _exit, so only the parent's copy of this object is ever destroyed, after the files have been
	// read.
	TempFolder io;
	const std::string out_path = io.join("out.txt");
	const std::string values_path = io.join("values.txt");
	const pid_t child = fork();
	if (child == 0) {
		const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		// Both streams share one open file and therefore one write position: errors and normal
		// output follow each other instead of overwriting each other.
		dup2(fd, 1);
		dup2(fd, 2);
		// Changes the child's environment only. Each run can have its own user data folder while
		// the test program's setting stays as it was.
		setenv("XDG_DATA_HOME", p_xdg.c_str(), 1);
		// Leaves before any values are written; the parent then sees error 99 and an empty map.
		if (chdir(p_cwd.c_str()) != 0) {
			_exit(99);
		}
		// The pointers refer to the strings in p_args, which are not copied and must stay
		// unchanged during setup. The executable path is passed separately, so the first entry is
		// already an argument, not a program name.
		std::vector<char *> argv;
		for (const std::string &arg : p_args) {
			argv.push_back(const_cast<char *>(arg.c_str()));
		}
		// The closing null is not counted: for { "--", "u" } the array has three entries and setup
		// is told 2.
		argv.push_back(nullptr);
		std::ostringstream values;
		// Declared outside the block because the exit needs it after the OS object is gone. The
		// block keeps that object alive through setup, cleanup and the checks that follow them.
		int error;
		{
			SetupStagedOS os(String::parse_utf8(p_exe.c_str()));
			error = Main::setup(p_exe.c_str(), int(p_args.size()), argv.data(), false);
			// Only a successful start-up has singletons and options to read, and they have to be
			// read before the cleanup below. After a failure this part is skipped, and the
			// "after_" lines show what setup itself left behind.
			if (error == OK) {
				const StartupOptions &s = Main::get_startup_options();
				Engine *engine = Engine::get_singleton();
				// One "key=value" pair per line, which the parent splits again. Booleans are
				// written as 0 or 1, so the expected texts in the tests are numbers.
				values << "max_fps=" << engine->get_max_fps() << "\n"
					   << "ticks=" << engine->get_physics_ticks_per_second() << "\n"
					   << "frame_delay=" << engine->get_frame_delay() << "\n"
					   << "latency=" << engine->get_audio_output_latency() << "\n"
					   << "window=" << s.window_size.x << "x" << s.window_size.y << "\n"
					   << "window_flags=" << s.window_flags << "\n"
					   << "window_mode=" << s.window_mode << "\n"
					   << "vsync=" << s.vsync_mode << "\n"
					   << "screen=" << s.start_screen << "\n"
					   << "position=" << s.start_position.x << "," << s.start_position.y << "\n"
					   << "driver=" << str(os.get_current_rendering_driver_name()) << "\n"
					   << "driver_source=" << os.get_current_rendering_driver_source() << "\n"
					   << "method=" << str(os.get_current_rendering_method()) << "\n"
					   << "method_from_project=" << os.is_current_rendering_method_from_project() << "\n"
					   << "verbose=" << os.is_stdout_verbose() << "\n"
					   << "separate_render=" << os.is_separate_thread_render_enabled() << "\n"
					   << "audio_index=" << s.audio_driver_index << "\n"
					   << "display_driver=" << str(s.display_driver) << "\n"
					   << "local_debugger=" << EngineDebugger::is_active() << "\n"
					   << "tls=" << StreamPeerTLS::is_available() << "\n"
					   << "cwd=" << str(os.get_current_dir()) << "\n";
				const Array angle = ProjectSettings::get_singleton()->get_setting("rendering/gl_compatibility/force_angle_on_devices");
				values << "angle_count=" << angle.size() << "\n";
				// Guards the fixed index 53, the last of 54 entries. With another count the
				// "angle_last" key is missing, and the recorded count shows why.
				if (angle.size() == 54) {
					const Dictionary last = angle[53];
					values << "angle_last=" << str(last["vendor"]) << "/" << str(last["name"]) << "\n";
				}
				// Records the type of the setting, not its value, as a number the test compares
				// with Variant::STRING.
				values << "openxr_form_factor_type=" << int(ProjectSettings::get_singleton()->get_setting("xr/openxr/form_factor").get_type()) << "\n";
				// Numbers the remaining arguments from arg0. If none remain there is no such key,
				// which a test checks by counting it.
				int index = 0;
				for (const String &arg : os.get_cmdline_args()) {
					values << "arg" << index++ << "=" << str(arg) << "\n";
				}
				Main::cleanup(true);
			}
			// What the error path or cleanup left: nothing of the first stage.
			values << "after_engine=" << (Engine::get_singleton() != nullptr) << "\n"
				   << "after_settings=" << (ProjectSettings::get_singleton() != nullptr) << "\n"
				   << "after_tls=" << StreamPeerTLS::is_available() << "\n"
				   << "after_debugger=" << EngineDebugger::is_active() << "\n";
		}
		// Kept in a file of its own so that engine messages can't mix with the observed values.
		write_file(values_path, values.str());
		// _exit doesn't flush stdio buffers, and output redirected to a file is normally buffered
		// in full. Without this line the messages the tests search for could be lost.
		fflush(nullptr);
		// A plain exit would run the exit handlers and static destructors inherited from the test
		// program a second time, in the child.
		_exit(error);
	}
	int status = 0;
	// Blocks until the child has ended, so both files are complete when they are read below.
	waitpid(child, &status, 0);
	SetupRun run;
	run.error = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	run.output = read_file(out_path);
	std::istringstream lines(read_file(values_path));
	for (std::string line; std::getline(lines, line);) {
		// Splits at the first equals sign, so a later one stays in the value: "arg0=a=b" gives the
		// key arg0 and the value a=b. If a key comes twice, the last line wins.
		const size_t eq = line.find('=');
		run.values[line.substr(0, eq)] = line.substr(eq + 1);
	}
	return run;
}

// A staged game folder: the executable's place and its project file.
struct SetupStage {
	// The other members are paths inside this folder, so a stage has to stay alive for as long as
	// runs use it.
	TempFolder root;
	std::string game;
	std::string exe;
	std::string xdg;

	explicit SetupStage(const std::string &p_project) {
		game = root.join("game");
		exe = game + "/demo";
		xdg = root.join("xdg");
		mkdir(game.c_str(), 0755);
		mkdir(xdg.c_str(), 0755);
		// Only the path matters: the child is a fork of the test program and never executes this
		// file.
		write_file(exe, "");
		// An empty text leaves the game folder without a project file, the situation the missing
		// project test needs.
		if (!p_project.empty()) {
			write_file(game + "/project.zunar", p_project);
		}
	}
};

// Names a main scene, so runs without arguments pass the main scene check. The name "Demo" also
// decides the user data folder in which the first test looks for the log.
const char *const setup_minimal_project = "[application]\n\nconfig/name=\"Demo\"\nrun/main_scene=\"res://main.zscn\"\n";

} // namespace

TEST(MainSetupStaged, LoadsTheProjectBesideTheExecutable) {
	SetupStage stage(setup_minimal_project);
	// Started from another folder: start-up moves to the executable's folder first.
	const SetupRun run = run_setup(stage.exe, { "--", "u" }, stage.root.get(), stage.xdg);
	// Stops the test on failure, because the keys read below would be missing and at() would
	// throw.
	ASSERT_EQ(run.error, OK) << run.output;
	EXPECT_EQ(run.values.at("cwd"), stage.game);
	EXPECT_EQ(run.values.at("max_fps"), "0");
	EXPECT_EQ(run.values.at("ticks"), "60");
	EXPECT_EQ(run.values.at("frame_delay"), "0");
	EXPECT_EQ(run.values.at("latency"), "15");
	EXPECT_EQ(run.values.at("window"), "1152x648");
	EXPECT_EQ(run.values.at("vsync"), "1");
	EXPECT_EQ(run.values.at("driver"), "vulkan");
	// The source number is 1 here, with no rendering options given. The precedence cases expect 0
	// after --rendering-method and 2 after --rendering-driver.
	EXPECT_EQ(run.values.at("driver_source"), "1");
	EXPECT_EQ(run.values.at("method"), "forward_plus");
	EXPECT_EQ(run.values.at("method_from_project"), "1");
	EXPECT_EQ(run.values.at("local_debugger"), "0");
	EXPECT_EQ(run.values.at("tls"), "1"); // the core level of the modules ran
	EXPECT_EQ(run.values.at("angle_count"), "54");
	EXPECT_EQ(run.values.at("angle_last"), "Intel/Intel(R) Iris Pro Graphics P580");
	EXPECT_EQ(run.values.at("openxr_form_factor_type"), std::to_string(int(Variant::STRING))); // a text default
	// Neither the "--" nor the "u" after it shows up among the engine's own arguments.
	EXPECT_EQ(run.values.count("arg0"), 0u);
	// The user data folder exists below XDG_DATA_HOME, with the log of the default file logging.
	EXPECT_TRUE(std::ifstream(stage.xdg + "/zunar/app_userdata/Demo/logs/zunar.log").good());
	// Everything the stage made is gone after cleanup.
	EXPECT_EQ(run.values.at("after_engine"), "0");
	EXPECT_EQ(run.values.at("after_settings"), "0");
	EXPECT_EQ(run.values.at("after_tls"), "0");
	EXPECT_EQ(run.values.at("after_debugger"), "0");
}

TEST(MainSetupStaged, MissingProjectMessages) {
	struct Case {
		const char *launch_file; // a file in the folder start-up was launched from
		const char *tail; // how the message ends
	};
	// The start of the message is the same for all three; only the ending depends on what lies in
	// the launch folder. "demo.pck" matches the name of the staged executable.
	const Case cases[] = {
		{ nullptr, "If you've renamed the executable, the associated .pck file should also be renamed to match the executable's name (without the extension).\n" },
		{ "demo.pck", "\"demo.pck\" was found in the current working directory. To load a project from the current working directory, use a build made with `disable_path_overrides=no`.\n" },
		{ "project.zunar", "\"project.zunar\" was found in the current working directory. To load a project from the current working directory, use a build made with `disable_path_overrides=no`.\n" },
	};
	for (const Case &c : cases) {
		SetupStage stage("");
		const std::string launch = stage.root.join("launch");
		mkdir(launch.c_str(), 0755);
		if (c.launch_file) {
			write_file(launch + "/" + c.launch_file, setup_minimal_project);
		}
		const SetupRun run = run_setup(stage.exe, {}, launch, stage.xdg);
		EXPECT_EQ(run.error, ERR_INVALID_PARAMETER);
		// The path named is the executable's folder, not the launch folder, even when the launch
		// folder holds a project.
		const std::string head = "Error: Couldn't load project data at path \"" + stage.game + "\". Is the .pck file missing?\n\n";
		EXPECT_NE(run.output.find(head + c.tail), std::string::npos) << run.output;
		EXPECT_EQ(run.values.at("after_engine"), "0");
		EXPECT_EQ(run.values.at("after_settings"), "0");
	}
}

TEST(MainSetupStaged, MainSceneRefusalUndoesTheCoreLevel) {
	SetupStage stage("[application]\n\nconfig/name=\"Demo\"\n");
	const SetupRun run = run_setup(stage.exe, { "-d" }, stage.root.get(), stage.xdg);
	EXPECT_EQ(run.error, ERR_INVALID_PARAMETER);
	EXPECT_NE(run.output.find("Error: Can't run project: no main scene defined in the project.\n"), std::string::npos) << run.output;
	// The modules' core level, the debugger and the core objects ran before the check: all undone.
	EXPECT_EQ(run.values.at("after_tls"), "0");
	EXPECT_EQ(run.values.at("after_debugger"), "0");
	EXPECT_EQ(run.values.at("after_engine"), "0");
	EXPECT_EQ(run.values.at("after_settings"), "0");
	// Any argument left for the game skips the check.
	const SetupRun with_arg = run_setup(stage.exe, { "scene.zscn", "-d" }, stage.root.get(), stage.xdg);
	ASSERT_EQ(with_arg.error, OK) << with_arg.output;
	EXPECT_EQ(with_arg.values.at("arg0"), "scene.zscn");
	EXPECT_EQ(with_arg.values.at("local_debugger"), "1"); // --debug reaches the local debugger
}

TEST(MainSetupStaged, SettingsOverridesAndCommandLinePrecedence) {
	struct Case {
		// Appended to the minimal project, so a section such as [application] can occur twice in
		// the file. The main scene from the first one must survive, or runs without arguments
		// would be refused.
		const char *settings; // lines added to the project file, by section
		std::vector<std::string> args;
		// Lists only the keys a case is about; the other observed values go unchecked.
		std::map<std::string, std::string> expected;
	};
	// Two cases show the order: with max_fps 30 and a linux override of 45 the result is 45, while
	// --max-fps 0 beats 30, so a zero on the command line still counts as given. The flags value
	// 259 is 256 + 2 + 1: three bits set after the three window settings.
	const Case cases[] = {
		{ "[application]\nrun/max_fps=30\nrun/max_fps.linux=45\n", {}, { { "max_fps", "45" } } },
		{ "[application]\nrun/max_fps=30\n", { "--max-fps", "0" }, { { "max_fps", "0" } } },
		{ "[physics]\ncommon/physics_ticks_per_second=120\n", {}, { { "ticks", "120" } } },
		// A setting of the wrong range or type takes its default.
		{ "[physics]\ncommon/physics_ticks_per_second=0\n", {}, { { "ticks", "60" } } },
		{ "[physics]\ncommon/physics_ticks_per_second=\"fast\"\n", {}, { { "ticks", "60" } } },
		// A negative frame delay counts as none; the command line's wins.
		{ "[application]\nrun/frame_delay_msec=-5\n", {}, { { "frame_delay", "0" } } },
		{ "[application]\nrun/frame_delay_msec=7\n", {}, { { "frame_delay", "7" } } },
		{ "[application]\nrun/frame_delay_msec=7\n", { "--frame-delay", "3" }, { { "frame_delay", "3" } } },
		{ "[audio]\ndriver/output_latency=30\n", {}, { { "latency", "30" } } },
		{ "[audio]\ndriver/output_latency=30\n", { "--audio-output-latency", "20" }, { { "latency", "20" } } },
		{ "[display]\nwindow/size/viewport_width=800\nwindow/size/viewport_height=600\n", {}, { { "window", "800x600" } } },
		// The overrides are settings of the project settings object, so both always exist: an
		// override of 0 keeps the viewport's value; --resolution wins over all.
		{ "[display]\nwindow/size/window_width_override=1000\n", {}, { { "window", "1000x648" } } },
		{ "[display]\nwindow/size/window_width_override=1000\nwindow/size/window_height_override=0\n", {}, { { "window", "1000x648" } } },
		{ "[display]\nwindow/size/window_width_override=1000\nwindow/size/window_height_override=700\n", { "--resolution", "800x600" }, { { "window", "800x600" } } },
		{ "[display]\nwindow/size/resizable=false\nwindow/size/borderless=true\nwindow/size/sharp_corners=true\n", {}, { { "window_flags", "259" } } },
		{ "[display]\nwindow/size/mode=0\n", { "-f" }, { { "window_mode", "0" } } },
		{ "[display]\nwindow/size/initial_position_type=4\n", {}, { { "screen", "-4" } } },
		{ "[display]\nwindow/size/initial_position_type=1\n", { "--position", "10,10" }, { { "screen", "-2" }, { "position", "10,10" } } },
		{ "[display]\nwindow/vsync/vsync_mode=2\n", {}, { { "vsync", "2" } } },
		{ "[display]\nwindow/vsync/vsync_mode=2\n", { "--disable-vsync" }, { { "vsync", "0" } } },
		{ "[rendering]\nrenderer/rendering_method=\"gl_compatibility\"\n", {}, { { "method", "gl_compatibility" }, { "driver", "opengl3" } } },
		{ "[rendering]\ngl_compatibility/driver.pc=\"opengl3_es\"\nrenderer/rendering_method=\"gl_compatibility\"\n", {}, { { "driver", "opengl3_es" } } },
		{ "", { "--rendering-method", "dummy" }, { { "driver", "dummy" }, { "driver_source", "0" }, { "method_from_project", "0" } } },
		{ "", { "--rendering-driver", "dummy" }, { { "method", "dummy" }, { "driver_source", "2" } } },
		{ "[rendering]\ndriver/threads/thread_model=2\n", {}, { { "separate_render", "1" } } },
		{ "[rendering]\ndriver/threads/thread_model=2\n", { "--render-thread", "safe" }, { { "separate_render", "0" } } },
		{ "[debug]\nsettings/stdout/verbose_stdout=true\n", {}, { { "verbose", "1" } } },
		{ "[audio]\ndriver/driver=\"Nothing\"\n", {}, { { "audio_index", "0" } } },
		{ "", { "--headless" }, { { "display_driver", "headless" } } },
	};
	for (const Case &c : cases) {
		SetupStage stage(std::string(setup_minimal_project) + "\n" + c.settings);
		const SetupRun run = run_setup(stage.exe, c.args, stage.root.get(), stage.xdg);
		// Adds the settings to each failure reported below. The arguments are not shown, so cases
		// with equal settings have to be told apart by the failing key and value.
		SCOPED_TRACE(c.settings);
		// A failed start-up ends the whole test here, and the cases after it don't run.
		ASSERT_EQ(run.error, OK) << run.output;
		for (const auto &[key, value] : c.expected) {
			EXPECT_EQ(run.values.at(key), value) << key;
		}
	}
}

TEST(MainSetupStaged, RenderingRefusals) {
	struct Case {
		std::vector<std::string> args;
		const char *message;
	};
	// The third case joins two options that are each accepted alone in the precedence test, so it
	// is the pairing that is refused. The texts are matched character for character, including the
	// separator after the last driver name.
	const Case cases[] = {
		{ { "--rendering-method", "fancy" }, "Unknown rendering method 'fancy', aborting.\nValid options are 'forward_plus', 'mobile', 'gl_compatibility' and 'dummy'.\n" },
		{ { "--rendering-driver", "d3d12" }, "Unknown rendering driver 'd3d12', aborting.\nValid options are 'dummy'.\n" },
		{ { "--rendering-method", "gl_compatibility", "--rendering-driver", "dummy" }, "Invalid renderer/driver combination 'gl_compatibility' and 'dummy', aborting. gl_compatibility only supports the following drivers 'opengl3', 'opengl3_angle', 'opengl3_es', .\n" },
	};
	for (const Case &c : cases) {
		SetupStage stage(setup_minimal_project);
		const SetupRun run = run_setup(stage.exe, c.args, stage.root.get(), stage.xdg);
		EXPECT_EQ(run.error, ERR_INVALID_PARAMETER);
		EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
		// These keys are written after a failed setup too, so they show that the refusal itself
		// undid the earlier steps; the child calls cleanup only after success.
		EXPECT_EQ(run.values.at("after_tls"), "0");
		EXPECT_EQ(run.values.at("after_engine"), "0");
	}
}
