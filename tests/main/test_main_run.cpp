// The second start-up stage, the game start, one frame and shutdown, each run in a child process
// on a staged project (start-up runs once per process) with recording servers swapped in: the
// order tables of the stages, of one iteration and of shutdown, both failure paths of the second
// stage, the game start's refusals, the autoload order and the splash hold.

#include "main/main.h"

#include "core/config/engine.h"
#include "core/extension/zunar_instance.h"
#include "core/input/input.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "main/main_state.h"
#include "platform/linux/os_linux.h"
#include "scene/main/scene_tree.h"
#include "scene/main/window.h"
#include "scene/property_list_helper.h"
#include "servers/audio/audio_server.h"
#include "servers/display/display_server.h"
#include "servers/navigation_2d/navigation_server_2d.h"
#include "servers/navigation_3d/navigation_server_3d.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_3d/physics_server_3d_dummy.h"
#include "servers/physics_3d/physics_server_3d_manager.h"
#include "servers/text/text_server.h"
#include "servers/text/text_server_manager.h"
#include "tests/servers/rendering/recording_rendering_server.h"
#include "tests/main/main_test_output.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the child noted, in order; written to a file for the parent.
std::vector<std::string> run_notes;

// Notes stay in the child's memory until run_in_child writes them out after the body has returned,
// so a child that dies on a signal leaves the parent an empty list. The vector has no lock: two
// threads must not note at once.
void run_note(const std::string &p_text) {
	run_notes.push_back(p_text);
}

// The UTF-8 temporary lives until the end of the return expression, so its bytes are copied into
// the std::string before the buffer goes away.
std::string run_str(const String &p_text) {
	return p_text.utf8().get_data();
}

// The OS of a staged run: the staged executable, the benchmark scopes noted, and (when asked) the
// main thread's sleeps added up instead of slept.
class RunRecordingOS : public OS_Linux {
	// RunStage puts project.zunar in the same folder as this path but creates no file at the path
	// itself.
	String exe;

public:
	// Set by the main thread while the audio thread already sleeps through this OS.
	std::atomic<bool> fake_sleep{ false };
	// Both counters are mutable because delay_usec is const. Only the main thread reaches the code
	// that changes them, so they need no atomics, unlike the flag above.
	mutable uint64_t slept_usec = 0;
	mutable uint32_t longest_sleep_usec = 0;

	explicit RunRecordingOS(const String &p_exe) :
			exe(p_exe) {}
	String get_executable_path() const override { return exe; }
	// The scopes are noted and not passed on to the base class. Context and label are joined by a
	// slash, so the context "Startup" with the label "Servers" gives "begin Startup/Servers", the
	// form the expected tables are written in.
	void begin_benchmark_scope(const String &p_context, const String &p_label) override { run_note("begin " + run_str(p_context) + "/" + run_str(p_label)); }
	void end_benchmark_scope(const String &p_context, const String &p_label) override { run_note("end " + run_str(p_context) + "/" + run_str(p_label)); }
	// A faked sleep returns at once and does not move the clock forward, so get_ticks_usec shows
	// nothing of it afterwards. Tests read what was asked for from the counters.
	void delay_usec(uint32_t p_usec) const override {
		// Other threads (the audio mixer) go on sleeping for real.
		if (!fake_sleep || !Thread::is_main_thread()) {
			OS_Linux::delay_usec(p_usec);
			return;
		}
		// The sum is kept in 64 bits because the splash test asks for nearly 5,000,000,000
		// microseconds, more than the 4,294,967,295 that p_usec's type can hold.
		slept_usec += p_usec;
		longest_sleep_usec = std::max(longest_sleep_usec, p_usec);
	}
};

// The overrides note the call and do not forward to the dummy. The "physics3d" prefix sets these
// notes apart from the 2D server's, which is how the tables can pin 3D before 2D.
class RunRecordingPhysics3D : public PhysicsServer3DDummy {
public:
	void sync() override { run_note("physics3d sync"); }
	void flush_queries() override { run_note("physics3d flush_queries"); }
	void end_sync() override { run_note("physics3d end_sync"); }
	// std::to_string prints six decimals, so a step of 1/60 is noted as "0.016667" whether real_t
	// is float or double. The physics_tick table spells it the same way.
	void step(real_t p_step) override { run_note("physics3d step " + std::to_string(p_step)); }
	// Finishing and deletion are noted separately, so the shutdown table can require that a server
	// is finished first and deleted next.
	void finish() override { run_note("physics3d finish"); }
	~RunRecordingPhysics3D() override { run_note("physics3d deleted"); }
};

class RunRecordingPhysics2D : public PhysicsServer2DDummy {
public:
	void sync() override { run_note("physics2d sync"); }
	void flush_queries() override { run_note("physics2d flush_queries"); }
	void end_sync() override { run_note("physics2d end_sync"); }
	void step(real_t p_step) override { run_note("physics2d step " + std::to_string(p_step)); }
	void finish() override { run_note("physics2d finish"); }
	~RunRecordingPhysics2D() override { run_note("physics2d deleted"); }
};

// There is no finish note here: swap_in_recorders deletes the navigation servers without finishing
// them, and the shutdown table expects only their deletion.
class RunRecordingNavigation2D : public NavigationServer2D {
public:
	void physics_process(double) override { run_note("navigation2d physics_process"); }
	void process(double) override { run_note("navigation2d process"); }
	~RunRecordingNavigation2D() override { run_note("navigation2d deleted"); }
};

class RunRecordingNavigation3D : public NavigationServer3D {
public:
	void physics_process(double) override { run_note("navigation3d physics_process"); }
	void process(double) override { run_note("navigation3d process"); }
	~RunRecordingNavigation3D() override { run_note("navigation3d deleted"); }
};

class RunRecordingRendering : public RecordingRenderingServer {
public:
	void sync() override { run_note("rendering sync"); }
	// A draw that does not present gets a different text, so it cannot pass for the "rendering
	// draw" that the frame tables expect.
	void draw(bool p_present, double) override { run_note(p_present ? "rendering draw" : "rendering draw without present"); }
	void finish() override { run_note("rendering finish"); }
	~RunRecordingRendering() override { run_note("rendering deleted"); }
};

// Each physics tick defers one call, and so does each frame: the notes show where the queue is
// flushed. The physics callback asks to quit at the tick numbered quit_at_tick (counted from 1).
class RunRecordingLoop : public MainLoop {
public:
	int ticks = 0;
	// The default of 0 means no quit, because ticks is raised before the comparison and so starts
	// at 1.
	int quit_at_tick = 0;
	void deferred_note() { run_note("deferred"); }
	void iteration_prepare() override { run_note("iteration_prepare"); }
	// The deferred call is pushed before the quit result is returned. A tick that quits therefore
	// still leaves one call in the queue, which the second frame of the iteration test relies on.
	bool physics_process(double) override {
		run_note("physics_process");
		MessageQueue::get_singleton()->push_callable(callable_mp(this, &RunRecordingLoop::deferred_note));
		// With ticks at 0 and quit_at_tick at 2, the first call compares 1 with 2 and goes on, and
		// the second compares 2 with 2 and asks to quit.
		return ++ticks == quit_at_tick;
	}
	void iteration_end() override { run_note("iteration_end"); }
	bool process(double) override {
		run_note("process");
		MessageQueue::get_singleton()->push_callable(callable_mp(this, &RunRecordingLoop::deferred_note));
		return false;
	}
	~RunRecordingLoop() override { run_note("main loop deleted"); }
};

RenderingServer *create_recording_rendering(bool) {
	// Ownership passes to start-up: Main::cleanup finishes and deletes this server, as the
	// teardown table checks.
	return memnew(RunRecordingRendering);
}

// The text server stage finds no text server: the servers stage must come down whole.
RenderingServer *create_rendering_without_text_servers(bool) {
	// The factory serves as a hook in the middle of start-up. The rendering scope comes before the
	// text server scope, so emptying the manager here leaves the later stage with nothing to
	// choose.
	TextServerManager *manager = TextServerManager::get_singleton();
	while (manager->get_interface_count() > 0) {
		// Index 0 is taken each time because the list shrinks with every removal; an index that
		// counted up would skip entries.
		manager->remove_interface(manager->get_interface(0));
	}
	return memnew(RunRecordingRendering);
}

// Swaps the recording servers and main loop in for what start-up made.
void swap_in_recorders(RunRecordingLoop *p_loop) {
	using namespace main_state;
	// Call this after Main::start, when there is a main loop to replace. The OS takes over p_loop,
	// and the tests never delete it themselves: its "main loop deleted" note comes from
	// Main::cleanup.
	OS::get_singleton()->delete_main_loop();
	OS::get_singleton()->set_main_loop(p_loop);
	// Each old server is gone before its replacement is made, so two of a kind never exist
	// together. The replacements are stored in main_state::second, the place they were taken from,
	// so that iterations and shutdown reach the recorders.
	second.physics_server_3d->finish();
	delete_if(second.physics_server_3d);
	second.physics_server_3d = memnew(RunRecordingPhysics3D);
	second.physics_server_2d->finish();
	delete_if(second.physics_server_2d);
	second.physics_server_2d = memnew(RunRecordingPhysics2D);
	// The navigation servers are deleted without a finish call, unlike the physics servers above.
	delete_if(second.navigation_server_2d);
	second.navigation_server_2d = memnew(RunRecordingNavigation2D);
	delete_if(second.navigation_server_3d);
	second.navigation_server_3d = memnew(RunRecordingNavigation3D);
}

// A class with indexed rows, described on its base helper as classes do when they are bound.
class MainRunIndexedRows : public Object {
	ZCLASS(MainRunIndexedRows, Object);

public:
	// Being static, the helper outlives Main::cleanup, so the test can still ask it afterwards
	// whether it holds properties.
	static inline PropertyListHelper base_helper;

	int get_row_count() const { return 1; }
	void set_row_size(int, int) {}
	int get_row_size(int) const { return 0; }

	// The test calls this by hand after start-up. The accessors are stubs: the test is about the
	// method binds made for them, not about the values of the rows.
	static void describe() {
		base_helper.set_prefix("row_");
		base_helper.set_count_getter(&MainRunIndexedRows::get_row_count);
		base_helper.add_indexed_property(PropertyInfo(Variant::INT, "size"), 0, &MainRunIndexedRows::set_row_size, &MainRunIndexedRows::get_row_size);
		// Registration makes the helper known beyond this class, so that shutdown can empty it
		// without naming MainRunIndexedRows.
		PropertyListHelper::register_base_helper(get_class_static(), &base_helper);
	}
};

// Tests append more settings to this text, even a second [application] section, so it has to end
// with a newline. The header is turned off because some tests require the output to be empty once
// warnings are removed.
const char *const run_project = "[application]\n\nconfig/name=\"Run\"\nrun/main_scene=\"res://main.zscn\"\nrun/print_header=false\n\n"
								"[audio]\n\ndriver/driver=\"Dummy\"\n\n[physics]\n\n2d/physics_engine=\"Dummy\"\n3d/physics_engine=\"Dummy\"\n";

struct RunStage {
	TempFolder root;
	std::string exe;
	// Paths in p_files are relative to the project folder, and no subfolders are made for them.
	// Each stream is a temporary that closes at the end of its statement, so the files are
	// complete before a child is forked.
	explicit RunStage(const std::string &p_project, const std::vector<std::pair<std::string, std::string>> &p_files = {}) {
		exe = root.join("game");
		std::ofstream(root.join("project.zunar")) << p_project;
		std::ofstream(root.join("main.zscn")) << "[qz_scene format=4]\n\n[node name=\"Main\" type=\"Node\"]\n";
		mkdir(root.join(".zunar").c_str(), 0755);
		std::ofstream(root.join(".zunar/global_script_class_cache.cfg")) << "list=[]\n";
		for (const auto &file : p_files) {
			std::ofstream(root.join(file.first)) << file.second;
		}
	}
};

struct RunResult {
	// Stays -1 when the child was ended by a signal; no test expects that value, so a crash fails
	// the exit code check.
	int exit_code = -1;
	std::string output;
	std::vector<std::string> notes;
};

// A file that does not exist reads as an empty string, so a child that died early shows up as
// empty notes and not as an error here.
std::string run_read(const std::string &p_path) {
	std::ifstream in(p_path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// Runs p_body in a child process with the staged OS; its result is the child's exit code.
RunResult run_in_child(const RunStage &p_stage, const std::function<int(RunRecordingOS &)> &p_body) {
	TempFolder io;
	const std::string out_path = io.join("out");
	const std::string notes_path = io.join("notes");
	const pid_t child = fork();
	if (child == 0) {
		// Both descriptors share one open file and so one write position. Standard output and
		// standard error land in a single text in the order they were written, which is what
		// RunResult::output holds.
		const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(fd, 1);
		dup2(fd, 2);
		// Set after the fork, so the parent's environment and the later tests are untouched.
		setenv("XDG_DATA_HOME", io.join("xdg").c_str(), 1);
		// The bodies return 0 when done and 2 when start-up or start failed where it should not. A
		// few return the code of Main::start itself, so a refusal's 1 can be told from a broken
		// set-up.
		int code;
		{
			// The inner scope destroys the OS before the notes are written, so anything noted
			// during its destruction is still recorded.
			RunRecordingOS os(String::parse_utf8(p_stage.exe.c_str()));
			code = p_body(os);
		}
		std::ofstream notes(notes_path);
		for (const std::string &note : run_notes) {
			notes << note << "\n";
		}
		notes.close();
		// _exit does not flush the stdio buffers, so without this the last lines the engine
		// printed could be lost from the output file.
		fflush(nullptr);
		// Leaving by _exit keeps the child from returning into the test runner and from destroying
		// its copies of the parent's objects, among them the temporary folders that the parent
		// still has to read.
		_exit(code);
	}
	int status = 0;
	waitpid(child, &status, 0);
	RunResult result;
	result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	result.output = run_read(out_path);
	std::istringstream lines(run_read(notes_path));
	// Notes are split at line ends, so a note with a line break in it would come back as two.
	for (std::string line; std::getline(lines, line);) {
		result.notes.push_back(line);
	}
	return result;
}

// The notes from the first p_from to the first p_to after it, both included.
std::vector<std::string> notes_between(const std::vector<std::string> &p_notes, const std::string &p_from, const std::string &p_to) {
	// Without p_from the result is empty. Without p_to it runs to the last note, so a failed
	// comparison shows how far the run got. From a, b, c, d with "b" and "c" the result is b, c.
	std::vector<std::string> slice;
	auto begin = std::find(p_notes.begin(), p_notes.end(), p_from);
	if (begin == p_notes.end()) {
		return slice;
	}
	// The search starts at p_from itself, so equal markers give a slice of one note.
	auto end = std::find(begin, p_notes.end(), p_to);
	slice.assign(begin, end == p_notes.end() ? end : end + 1);
	return slice;
}

// Order and repeats are kept. Filtering by the expected list itself thus still catches a stage
// that ran twice, out of order or not at all, while notes outside the list are ignored.
std::vector<std::string> notes_only(const std::vector<std::string> &p_notes, const std::vector<std::string> &p_kept) {
	std::vector<std::string> kept;
	for (const std::string &note : p_notes) {
		if (std::find(p_kept.begin(), p_kept.end(), note) != p_kept.end()) {
			kept.push_back(note);
		}
	}
	return kept;
}

// The arguments are taken by value because argv points into the strings' own storage, and this
// copy lives until Main::setup returns. "--headless" goes in before the pointers are collected,
// since inserting may move the strings.
int run_start_up(const RunStage &p_stage, std::vector<std::string> p_args) {
	p_args.insert(p_args.begin(), "--headless");
	std::vector<char *> argv;
	for (std::string &arg : p_args) {
		argv.push_back(arg.data());
	}
	// The executable is passed on its own, so argv starts with the first real argument and holds
	// no program name.
	return Main::setup(p_stage.exe.c_str(), int(argv.size()), argv.data());
}

// One whole tick at 60 ticks per second, 14 notes. The iteration test also uses the first six, up
// to "physics_process", as the start of a tick that quits; entries added before that point need
// the 6 there changed.
const std::vector<std::string> physics_tick = {
	"iteration_prepare",
	"physics3d sync",
	"physics3d flush_queries",
	"physics2d sync",
	"physics2d flush_queries",
	"physics_process",
	"navigation2d physics_process",
	"navigation3d physics_process",
	"deferred",
	"physics3d end_sync",
	"physics3d step 0.016667",
	"physics2d end_sync",
	"physics2d step 0.016667",
	"iteration_end",
};

// What follows the ticks in a drawn frame. The iteration test leaves out the first entry by
// position when it puts an extra "deferred" after "process", so "process" has to stay first.
const std::vector<std::string> frame_tail = {
	"process",
	"deferred",
	"navigation2d process",
	"navigation3d process",
	"rendering sync",
	"rendering draw",
};

} // namespace

TEST(MainRun, SecondStageRunsItsStagesInOrder) {
	RunStage stage(run_project);
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		// The factory has to be in place before Main::setup, which makes the rendering server. It
		// is set in the child, so other tests do not see it.
		Main::set_rendering_server_factory(create_recording_rendering);
		if (run_start_up(stage, {}) != OK) {
			return 2;
		}
		run_note(std::string("start_success ") + (main_state::start_success ? "1" : "0"));
		// All four are looked up before Main::cleanup, while the servers are still up.
		run_note(std::string("servers ") + (DisplayServer::get_singleton() && RenderingServer::get_singleton() && AudioServer::get_singleton() && TextServerManager::get_singleton()->get_primary_interface().is_valid() ? "1" : "0"));
		Main::cleanup();
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	const std::vector<std::string> expected = {
		"begin Startup/Main::Setup2",
		"begin Startup/Servers",
		"begin Servers/Modules and Extensions",
		"end Servers/Modules and Extensions",
		"begin Servers/Input",
		"end Servers/Input",
		"begin Servers/Display",
		"end Servers/Display",
		"begin Servers/Tablet Driver",
		"end Servers/Tablet Driver",
		"begin Servers/Rendering",
		"end Servers/Rendering",
		"begin Servers/Audio",
		"end Servers/Audio",
		"begin Servers/XR",
		"end Servers/XR",
		"end Startup/Servers",
		"begin Startup/Setup Window and Boot",
		"end Startup/Setup Window and Boot",
		"begin Startup/Translations and Remaps",
		"end Startup/Translations and Remaps",
		"begin Startup/Text Server",
		"end Startup/Text Server",
		"begin Startup/Scene",
		"begin Scene/Modules and Extensions",
		"end Scene/Modules and Extensions",
		"end Startup/Scene",
		"begin Startup/Platforms",
		"end Startup/Platforms",
		"begin Startup/Finalize Setup",
		"end Startup/Finalize Setup",
		"end Startup/Main::Setup2",
	};
	// The expected list is also the filter, so scopes nested deeper may be added to start-up
	// without breaking this test. A new scope at this level goes unnoticed until it is listed.
	EXPECT_EQ(notes_only(notes_between(run.notes, "begin Startup/Main::Setup2", "end Startup/Main::Setup2"), expected), expected);
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "start_success 1"), run.notes.end());
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "servers 1"), run.notes.end());
	EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
}

TEST(MainRun, OneIterationRunsPhysicsTicksThenTheFrame) {
	RunStage stage(run_project);
	// Only the child's copy is ever assigned; in the parent this stays null.
	Object *output_holder = nullptr;
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		Main::set_rendering_server_factory(create_recording_rendering);
		if (run_start_up(stage, { "--fixed-fps", "30" }) != OK || Main::start() != 0) {
			return 2;
		}
		RunRecordingLoop *loop = memnew(RunRecordingLoop);
		// The swap comes after Main::start has succeeded, so start itself runs on the real main
		// loop and the dummy servers.
		swap_in_recorders(loop);
		// An additional output makes the headless display want a picture.
		output_holder = memnew(Object);
		DisplayServer::get_singleton()->register_additional_output(output_holder);
		// The first frames are run and their notes thrown away, so that whatever start-up does to
		// the frame timing is not part of the comparison.
		for (int i = 0; i < 20; i++) {
			Main::iteration();
		}
		run_notes.clear();
		// The iteration runs while the argument is being built, so its own notes come first and
		// "go on" or "quit" closes the frame.
		run_note(Main::iteration() ? "quit" : "go on");
		// The warm-up frames have raised the count far past 2. Without this reset the quit tick
		// would never be matched.
		loop->ticks = 0;
		loop->quit_at_tick = 2;
		run_note("second frame");
		run_note(Main::iteration() ? "quit" : "go on");
		run_note("cleanup");
		// The output is taken off the display server before it is freed, so the server is never
		// left with a dangling pointer.
		DisplayServer::get_singleton()->unregister_additional_output(output_holder);
		memdelete(output_holder);
		Main::cleanup();
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	// A forced 30 frames per second at 60 ticks: two ticks per frame, then the frame.
	std::vector<std::string> expected = physics_tick;
	// Frame time 1/30 s over tick time 1/60 s gives two ticks, so the table for one tick goes in
	// twice: 28 notes, then the six of the frame, then "go on".
	expected.insert(expected.end(), physics_tick.begin(), physics_tick.end());
	expected.insert(expected.end(), frame_tail.begin(), frame_tail.end());
	expected.push_back("go on");
	// The second frame's physics callback quits at its second tick: both servers end their sync
	// but do not step, nothing more of that tick runs, and the frame still runs.
	expected.push_back("second frame");
	expected.insert(expected.end(), physics_tick.begin(), physics_tick.end());
	// The quitting tick stops after its sixth note. Navigation, the flush, both steps and
	// iteration_end are absent from it, and only the two end_sync calls follow.
	expected.insert(expected.end(), physics_tick.begin(), physics_tick.begin() + 6);
	expected.push_back("physics3d end_sync");
	expected.push_back("physics2d end_sync");
	// The call that quitting tick deferred runs at the frame's flush, before the frame's own.
	expected.push_back("process");
	expected.push_back("deferred");
	expected.insert(expected.end(), frame_tail.begin() + 1, frame_tail.end());
	expected.push_back("quit");
	// Since the notes were cleared before the first measured frame, the first one left is where
	// that frame begins. The check for an empty list is needed because front() on an empty vector
	// is undefined.
	const std::vector<std::string> frames = notes_between(run.notes, run.notes.empty() ? "" : run.notes.front(), "quit");
	// The failure message leaves out the first 28 notes, which are the two full ticks of the first
	// frame, and so starts at its "process". The minimum guards against a list shorter than that.
	EXPECT_EQ(frames, expected) << testing::PrintToString(std::vector<std::string>(frames.begin() + std::min<size_t>(frames.size(), 28), frames.end()));

	// Shutdown: the main loop first, navigation before physics (3D before 2D), the rendering
	// server after them.
	const std::vector<std::string> teardown = {
		"begin Shutdown/Main::Cleanup",
		"main loop deleted",
		"rendering sync",
		"navigation2d deleted",
		"navigation3d deleted",
		"physics3d finish",
		"physics3d deleted",
		"physics2d finish",
		"physics2d deleted",
		"rendering finish",
		"rendering deleted",
		"end Shutdown/Main::Cleanup",
	};
	// The slice starts at the test's own "cleanup" note, so the "rendering sync" notes of the
	// frames before it are not mistaken for the one during shutdown.
	EXPECT_EQ(notes_only(notes_between(run.notes, "cleanup", "end Shutdown/Main::Cleanup"), teardown), teardown);
	EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
}

TEST(MainRun, QuitAfterEndsTheIterationThatReachesTheCount) {
	RunStage stage(run_project);
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		if (run_start_up(stage, { "--fixed-fps", "60", "--quit-after", "10" }) != OK || Main::start() != 0) {
			return 2;
		}
		// The loop does not stop at a quit. A quit that came too early would show as "9 quit" and
		// fail the check on the ninth note.
		for (int i = 1; i <= 10; i++) {
			run_note(std::to_string(i) + (Main::iteration() ? " quit" : " go on"));
		}
		Main::cleanup();
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	std::vector<std::string> frames;
	for (const std::string &note : run.notes) {
		// The leading space ties the match to the numbered notes, as in "3 go on".
		if (note.find(" quit") != std::string::npos || note.find(" go on") != std::string::npos) {
			frames.push_back(note);
		}
	}
	ASSERT_EQ(frames.size(), 10u);
	// Index 8 is the ninth call. With a count of 10, nine iterations go on and the tenth reports
	// the quit after running, so exactly ten frames run.
	EXPECT_EQ(frames[8], "9 go on");
	EXPECT_EQ(frames[9], "10 quit");
}

TEST(MainRun, NoDisplayServerTakesTheServersStageDown) {
	RunStage stage(run_project);
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		// The driver is registered in the child only. It fails on purpose, with an error code that
		// the test later expects back from Main::setup.
		DisplayServer::register_create_function(
				"broken", [](const String &, DisplayServer::WindowMode, DisplayServer::VSyncMode, uint32_t, const Vector2i *, const Vector2i &, int, int, int64_t, Error &r_error) -> DisplayServer * {
					r_error = ERR_UNAVAILABLE;
					return nullptr;
				},
				[]() { return Vector<String>({ "dummy" }); });
		// The arguments are built here and not by run_start_up, which would put "--headless" in
		// front and so ask for a display that works.
		std::vector<std::string> args = { "--display-driver", "broken" };
		std::vector<char *> argv;
		for (std::string &arg : args) {
			argv.push_back(arg.data());
		}
		const Error err = Main::setup(stage.exe.c_str(), int(argv.size()), argv.data());
		run_note("error " + std::to_string(int(err)));
		// There is no Main::cleanup in this test: a failed set-up has to take down what it had
		// made, and one singleton left behind turns the note into "something".
		run_note(std::string("left ") + (Engine::get_singleton() || DisplayServer::get_singleton() || Input::get_singleton() || TextServerManager::get_singleton() || PhysicsServer3DManager::get_singleton() ? "something" : "nothing"));
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "error " + std::to_string(int(ERR_UNAVAILABLE))), run.notes.end());
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "left nothing"), run.notes.end());
	EXPECT_NE(run.output.find("Unable to create DisplayServer, all display drivers failed.\nUse \"--headless\" command line argument"), std::string::npos) << run.output;
	// The only other backend is the headless one, which is never a fall-back.
	EXPECT_EQ(run.output.find("falling back to"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
}

TEST(MainRun, NoTextServerTakesTheServersStageDownWithItsThreads) {
	RunStage stage(run_project);
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		Main::set_rendering_server_factory(create_rendering_without_text_servers);
		const Error err = Error(run_start_up(stage, {}));
		run_note("error " + std::to_string(int(err)));
		run_note(std::string("left ") + (Engine::get_singleton() || DisplayServer::get_singleton() || RenderingServer::get_singleton() || AudioServer::get_singleton() || TextServerManager::get_singleton() ? "something" : "nothing"));
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "error " + std::to_string(int(ERR_CANT_CREATE))), run.notes.end());
	// The rendering server already existed when the text server stage failed, so the way down has
	// to finish it and delete it just as a normal shutdown does.
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "rendering finish"), run.notes.end());
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "rendering deleted"), run.notes.end());
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "left nothing"), run.notes.end());
	EXPECT_NE(run.output.find("TextServer: Unable to create TextServer interface."), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
}

TEST(MainRun, GameStartRefusals) {
	struct Case {
		const char *what;
		std::string project;
		std::vector<std::string> args;
		const char *message;
	};
	// The main_scene line goes between base and quiet, because quiet opens the [audio] section and
	// a key placed after it would no longer belong to [application].
	const std::string base = "[application]\n\nconfig/name=\"Run\"\nrun/print_header=false\n";
	const std::string quiet = "\n[audio]\n\ndriver/driver=\"Dummy\"\n\n[physics]\n\n2d/physics_engine=\"Dummy\"\n3d/physics_engine=\"Dummy\"\n";
	const Case cases[] = {
		{ "missing main scene file", base + "run/main_scene=\"res://missing.zscn\"\n" + quiet, {}, "Failed loading scene: res://missing.zscn" },
		{ "main scene that is not a scene", base + "run/main_scene=\"res://project.zunar\"\n" + quiet, {}, "Failed loading scene: res://project.zunar" },
		{ "unregistered uid without a cache", base + "run/main_scene=\"uid://bcd1234efg\"\n" + quiet, {}, "Main scene's path could not be resolved from UID. Make sure the project is imported first. Aborting." },
		{ "main loop type that is no class", base + "run/main_scene=\"res://main.zscn\"\nrun/main_loop_type=\"Nope\"\n" + quiet, {}, "Error: MainLoop type doesn't exist: Nope" },
		{ "main loop type that is no main loop", base + "run/main_scene=\"res://main.zscn\"\nrun/main_loop_type=\"Node\"\n" + quiet, {}, "Invalid MainLoop type." },
		{ "scene path argument", base + "run/main_scene=\"res://main.zscn\"\n" + quiet, { "level.zscn" }, "Scene path was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting." },
		{ "--scene", base + "run/main_scene=\"res://main.zscn\"\n" + quiet, { "--scene", "x" }, "`--scene` was specified on the command line" },
		{ "export without a preset", base + "run/main_scene=\"res://main.zscn\"\n" + quiet, { "--export-release" }, "Missing export preset name, aborting." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RunStage stage(c.project);
		const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
			// Set-up has to succeed in every row: the refusals belong to Main::start. A 2 here
			// fails the check for exit code 1.
			if (run_start_up(stage, c.args) != OK) {
				return 2;
			}
			const int code = Main::start();
			// Cleanup runs after a refused start as well, and the leak check below covers what
			// start had made before it gave up.
			Main::cleanup();
			return code;
		});
		EXPECT_EQ(run.exit_code, 1) << run.output;
		EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
		EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
	}
	// A plain argument that names no scene is ignored.
	RunStage stage(base + "run/main_scene=\"res://main.zscn\"\n" + quiet);
	const RunResult ignored = run_in_child(stage, [&](RunRecordingOS &) {
		// The name "Nope" refuses the start when it comes from run/main_loop_type in the table
		// above, but given through --main-loop it does not stop the game.
		if (run_start_up(stage, { "notes.txt", "--main-loop", "Nope" }) != OK) {
			return 2;
		}
		const int code = Main::start();
		Main::cleanup();
		return code;
	});
	EXPECT_EQ(ignored.exit_code, 0) << ignored.output;
}

TEST(MainRun, AutoloadsAreAllCreatedThenAddedInOrderSkippingFailures) {
	// Four entries: a scene, a file that does not exist, a file that is no scene, and a scene
	// without the leading star. The two that cannot be made stand between the two good ones, so
	// the test shows that a failure does not end the list.
	const std::string project = std::string(run_project) + "\n[autoload]\n\nFirst=\"*res://first.zscn\"\nBroken=\"*res://missing.zscn\"\nText=\"res://project.zunar\"\nLast=\"res://last.zscn\"\n";
	RunStage stage(project, { { "first.zscn", "[qz_scene format=4]\n\n[node name=\"F\" type=\"Node\"]\n" }, { "last.zscn", "[qz_scene format=4]\n\n[node name=\"L\" type=\"Node\"]\n" } });
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		if (run_start_up(stage, {}) != OK || Main::start() != 0) {
			return 2;
		}
		SceneTree *tree = SceneTree::get_singleton();
		std::string children;
		for (int i = 0; i < tree->get_root()->get_child_count(); i++) {
			children += run_str(tree->get_root()->get_child(i)->get_name()) + " ";
		}
		run_note("children " + children);
		Main::cleanup();
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	// The nodes carry the autoload keys "First" and "Last", not the names "F" and "L" from their
	// scene files, and the main scene comes after them. The loop puts a space after each name,
	// hence the one at the end.
	EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), "children First Last Main "), run.notes.end()) << run.output;
	EXPECT_NE(run.output.find("Failed to instantiate an autoload, can't load from path: res://missing.zscn."), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
}

TEST(MainRun, SplashHoldLongerThanOneSleepIsSleptInChunks) {
	// 5,000,000 ms is more than a 32-bit count of microseconds holds (about 71 minutes).
	RunStage stage(std::string(run_project) + "\n[application]\n\nboot_splash/minimum_display_time=5000000\n");
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &os) {
		if (run_start_up(stage, {}) != OK) {
			return 2;
		}
		// Faking starts after set-up, so the counters hold only what Main::start asks for.
		os.fake_sleep = true;
		const uint64_t before = os.get_ticks_usec();
		const int code = Main::start();
		// The hold is counted from the zero of the clock. If start begins at 300,000 us and
		// reaches the hold at 400,000 us, it sleeps 4,999,600,000 us, and adding 300,000 gives
		// 4,999,900,000: the whole hold less the 100,000 us that start took.
		run_note("slept " + std::to_string(os.slept_usec + before));
		run_note("longest " + std::to_string(os.longest_sleep_usec));
		Main::cleanup();
		return code;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	// What was slept plus the clock when start began is the whole hold, within the time start took.
	uint64_t slept = 0;
	uint64_t longest = 0;
	for (const std::string &note : run.notes) {
		if (note.rfind("slept ", 0) == 0) {
			slept = std::stoull(note.substr(6));
		} else if (note.rfind("longest ", 0) == 0) {
			longest = std::stoull(note.substr(8));
		}
	}
	// The cast comes first because 5,000,000 times 1000 does not fit a 32-bit int.
	EXPECT_LE(slept, uint64_t(5000000) * 1000);
	// Start may take up to five seconds of real time before this fails, which leaves room for a
	// slow machine.
	EXPECT_GT(slept, uint64_t(5000000) * 1000 - 5000000);
	// No single sleep may be longer than one second.
	EXPECT_LE(longest, 1000000u);
}

TEST(MainRun, BadSplashCursorAndIconLeaveTheBuiltInOnes) {
	struct Case {
		const char *what;
		const char *settings;
		const char *message; // "" when the run must print nothing
	};
	const Case cases[] = {
		{ "missing PNG splash", "boot_splash/image=\"res://missing.png\"\n", "Non-existing or invalid boot splash at 'res://missing.png'.  Loading default splash." },
		{ "missing JPEG splash", "boot_splash/image=\"res://missing.jpg\"\n", "Non-existing or invalid boot splash at 'res://missing.jpg'. The only supported format is PNG. Loading default splash." },
		{ "capital PNG suffix", "boot_splash/image=\"res://missing.PNG\"\n", "at 'res://missing.PNG'. The only supported format is PNG. Loading default splash." },
		{ "splash hidden: the path is not read", "boot_splash/show_image=false\nboot_splash/image=\"res://missing.png\"\n", "" },
		{ "unknown uid splash", "boot_splash/image=\"uid://bcd1234efg\"\n", "" },
		{ "missing icon", "config/icon=\"res://missing.png\"\n", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RunStage stage(std::string(run_project) + "\n[application]\n\n" + c.settings);
		const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
			if (run_start_up(stage, { "--quit" }) != OK || Main::start() != 0) {
				return 2;
			}
			// With --quit the loop ends by itself, so the rows also cover a run of the game and
			// not only its start.
			Main::run_main_loop();
			Main::cleanup();
			return 0;
		});
		EXPECT_EQ(run.exit_code, 0) << run.output;
		if (c.message[0]) {
			EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
		} else {
			// A row with no message demands silence, not just the absence of the splash message:
			// other output than warnings fails it.
			EXPECT_EQ(main_output_without_warnings(run.output), "");
		}
	}
	// A cursor setting that names a scene is ignored without a message of its own.
	RunStage stage(std::string(run_project) + "\n[display]\n\nmouse_cursor/custom_image=\"res://main.zscn\"\n");
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		if (run_start_up(stage, { "--quit" }) != OK || Main::start() != 0) {
			return 2;
		}
		Main::cleanup();
		return 0;
	});
	EXPECT_EQ(run.exit_code, 0) << run.output;
	EXPECT_EQ(main_output_without_warnings(run.output), "");
}

TEST(MainRun, DrawingDecision) {
	RunStage stage(run_project);
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &os) {
		Main::set_rendering_server_factory(create_recording_rendering);
		if (run_start_up(stage, { "--fixed-fps", "30" }) != OK || Main::start() != 0) {
			return 2;
		}
		Object *output = memnew(Object);
		// The heading is noted before the iteration, so a draw shows up under the case that caused
		// it.
		const auto frame = [](const char *p_what) {
			run_note(p_what);
			Main::iteration();
		};
		// The headless window never draws: without an additional output nothing is drawn.
		frame("no output");
		DisplayServer::get_singleton()->register_additional_output(output);
		frame("an output");
		// Low-processor mode draws only what changed (nothing has, on the recording server)...
		os.set_low_processor_usage_mode(true);
		frame("low processor, unchanged");
		// ...unless a redraw is asked for, which the drawn frame then clears.
		Main::request_redraw();
		frame("low processor, redraw asked");
		frame("low processor, asked before");
		os.set_low_processor_usage_mode(false);
		// With the render loop off nothing is drawn, even with an output.
		RenderingServer::get_singleton()->set_render_loop_enabled(false);
		// The output is still registered and low-processor mode is off again, so the render loop
		// switch alone can be what stops this draw.
		frame("render loop off");
		run_note("end");
		DisplayServer::get_singleton()->unregister_additional_output(output);
		memdelete(output);
		Main::cleanup();
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	const std::vector<std::string> expected = {
		"no output",
		"an output",
		"rendering draw",
		"low processor, unchanged",
		"low processor, redraw asked",
		"rendering draw",
		"low processor, asked before",
		"render loop off",
		"end",
	};
	// The draw without present is in the filter though not in the expected list, so such a draw
	// fails the test and does not vanish unseen.
	EXPECT_EQ(notes_only(notes_between(run.notes, "no output", "end"), { "no output", "an output", "rendering draw", "rendering draw without present", "low processor, unchanged", "low processor, redraw asked", "low processor, asked before", "render loop off", "end" }), expected);
}

TEST(MainRun, EmbeddingObjectRunsTheLaterStages) {
	RunStage stage(run_project);
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		std::vector<std::string> args = { "--headless", "--fixed-fps", "60", "--quit-after", "3" };
		std::vector<char *> argv;
		for (std::string &arg : args) {
			argv.push_back(arg.data());
		}
		// The last argument keeps set-up from going on to the second stage, which the "no display"
		// note below confirms. The embedding object's start then does the rest.
		if (Main::setup(stage.exe.c_str(), int(argv.size()), argv.data(), false) != OK) {
			return 2;
		}
		run_note(std::string("before start ") + (DisplayServer::get_singleton() ? "display" : "no display"));
		ZunarInstance *instance = memnew(ZunarInstance);
		run_note(std::string("started ") + (instance->start() ? "1" : "0"));
		run_note(std::string("after start ") + (SceneTree::get_singleton() ? "tree" : "no tree"));
		int frames = 0;
		// An iteration that quits is not counted in the loop. With a count of 3 the first two
		// calls raise frames to 2, the third ends the loop, and the note adds one to give 3. The
		// limit of 10 keeps a game that never quits from hanging the test.
		while (!instance->iteration() && frames < 10) {
			frames++;
		}
		run_note("frames " + std::to_string(frames + 1));
		// The embedding object goes before Main::cleanup, while the engine it was made in is still
		// up.
		memdelete(instance);
		Main::cleanup();
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	for (const char *note : { "before start no display", "started 1", "after start tree", "frames 3" }) {
		EXPECT_NE(std::find(run.notes.begin(), run.notes.end(), note), run.notes.end()) << note;
	}
	EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
}

TEST(MainRun, ShutdownReleasesTheBaseHelpersOfIndexedProperties) {
	// The base helpers own the method binds made for them; shutdown frees them and empties the
	// helpers, so the leak checker at exit finds none.
	RunStage stage(run_project);
	const RunResult run = run_in_child(stage, [&](RunRecordingOS &) {
		Main::set_rendering_server_factory(create_recording_rendering);
		if (run_start_up(stage, {}) != OK) {
			return 2;
		}
		MainRunIndexedRows::describe();
		// This first note shows that the helper really held properties; without it, an empty
		// helper after cleanup would prove nothing.
		run_note(std::string("described ") + (MainRunIndexedRows::base_helper.has_properties() ? "1" : "0"));
		Main::cleanup();
		run_note(std::string("after cleanup ") + (MainRunIndexedRows::base_helper.has_properties() ? "1" : "0"));
		return 0;
	});
	ASSERT_EQ(run.exit_code, 0) << run.output;
	const std::vector<std::string> expected = { "described 1", "after cleanup 0" };
	EXPECT_EQ(notes_only(run.notes, expected), expected);
}
