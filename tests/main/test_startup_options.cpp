// The command-line walk without start-up: argument preparation, values taken whatever they look
// like, refusals with their messages, the user-argument separators and the faults refused here.

#include "main/startup_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixed registries make the refusal messages independent of the machine. The order of insertion
// matters: the "Valid options are" texts expected below list the names in this order.
StartupRegistries walk_registries() {
	StartupRegistries registries;
	registries.audio_drivers.push_back("ALSA");
	registries.audio_drivers.push_back("PulseAudio");
	registries.audio_drivers.push_back("Dummy");
	StartupDisplayBackend x11{ "x11", Vector<String>() };
	x11.rendering_drivers.push_back("vulkan");
	x11.rendering_drivers.push_back("opengl3");
	StartupDisplayBackend headless{ "headless", Vector<String>() };
	headless.rendering_drivers.push_back("dummy");
	registries.display_backends.push_back(x11);
	registries.display_backends.push_back(headless);
	return registries;
}

// Runs the two steps in sequence: every argument is decoded from UTF-8 and prepared, then the
// whole list is parsed. Tests therefore see the effect of the preparation as well, for instance
// "a%20b" arriving as "a b".
StartupOptions walk(const std::vector<const char *> &p_args) {
	Vector<String> args;
	for (const char *arg : p_args) {
		args.push_back(StartupOptions::prepare_argument(String::parse_utf8(arg)));
	}
	return StartupOptions::parse(args, walk_registries());
}

// The buffer made by utf8() is a temporary; building the std::string copies the bytes before it is
// destroyed.
std::string text(const String &p_string) {
	return p_string.utf8().get_data();
}

// Copies the list into a vector so that one EXPECT_EQ checks length, order and content together.
std::vector<std::string> texts(const List<String> &p_list) {
	std::vector<std::string> out;
	for (const String &s : p_list) {
		out.push_back(text(s));
	}
	return out;
}

// A refusal reaches the user by one of two routes, printed text or an error report. Each row of
// the table fills in one and leaves the other empty, so a message sent by the wrong route fails.
struct RefusalCase {
	std::vector<const char *> args;
	const char *output; // what the walk prints
	const char *report; // the error report's first line, or "" when none
};

} // namespace

TEST(StartupOptionsWalk, RefusalsPrintOneMessageAndAbort) {
	// Some rows pin more than a message. An option takes the next argument as its value whatever
	// it looks like, so "--audio-driver --verbose" complains about a driver named '--verbose'. The
	// XR mode is put in lower case before it is reported: "Maybe" becomes "maybe". Options this
	// build does not support, such as "--main-pack", are refused as such even when their value is
	// missing.
	const RefusalCase cases[] = {
		{ { "--audio-driver" }, "Missing audio driver argument, aborting.\n", "" },
		{ { "--audio-driver", "--verbose" }, "Unknown audio driver '--verbose', aborting.\nValid options are 'ALSA', 'PulseAudio' and 'Dummy'.\n", "" },
		{ { "--display-driver", "wayland" }, "Unknown display driver 'wayland', aborting.\nValid options are 'x11' and 'headless'.\n", "" },
		{ { "--display-driver" }, "Missing display driver argument, aborting.\n", "" },
		{ { "--audio-output-latency" }, "Missing audio output latency argument, aborting.\n", "" },
		{ { "--text-driver" }, "Missing text driver argument, aborting.\n", "" },
		{ { "--rendering-method" }, "Missing renderer name argument, aborting.\n", "" },
		{ { "--rendering-driver" }, "Missing rendering driver argument, aborting.\n", "" },
		{ { "--gpu-index" }, "Missing GPU index argument, aborting.\n", "" },
		{ { "--tablet-driver" }, "Missing tablet driver argument, aborting.\n", "" },
		{ { "--delta-smoothing" }, "Missing delta-smoothing argument, aborting.\n", "" },
		{ { "--delta-smoothing", "on" }, "Delta-smoothing argument not recognized, aborting.\n", "" },
		{ { "--accessibility" }, "Missing accessibility mode argument, aborting.\n", "" },
		{ { "--accessibility", "never" }, "Accessibility mode argument not recognized, aborting.\n", "" },
		{ { "--accessibility-driver" }, "Missing accessibility driver argument, aborting.\n", "" },
		{ { "--resolution" }, "Missing resolution argument, aborting.\n", "" },
		{ { "--resolution", "abc" }, "Invalid resolution 'abc', it should be e.g. '1280x720'.\n", "" },
		{ { "--resolution", "0x720" }, "Invalid resolution '0x720', width and height must be above 0.\n", "" },
		{ { "--screen" }, "Missing screen argument, aborting.\n", "" },
		{ { "--position" }, "Missing position argument, aborting.\n", "" },
		{ { "--position", "10;20" }, "Invalid position '10;20', it should be e.g. '80,128'.\n", "" },
		{ { "--embedded" }, "--embedded is only supported on macOS, aborting.\n", "" },
		{ { "--log-file" }, "Missing log file path argument, aborting.\n", "" },
		{ { "-l" }, "Missing language argument, aborting.\n", "" },
		{ { "--language" }, "Missing language argument, aborting.\n", "" },
		{ { "--render-thread" }, "Missing render thread mode argument, aborting.\n", "" },
		{ { "--render-thread", "fast" }, "Unknown render thread mode, aborting.\nValid options are 'unsafe', 'safe' and 'separate'.\n", "" },
		{ { "--quit-after" }, "Missing number of iterations, aborting.\n", "" },
		{ { "-b" }, "Missing list of breakpoints, aborting.\n", "" },
		{ { "--max-fps" }, "Missing maximum FPS argument, aborting.\n", "" },
		{ { "--frame-delay" }, "Missing frame delay argument, aborting.\n", "" },
		{ { "--time-scale" }, "Missing time scale argument, aborting.\n", "" },
		{ { "--editor-pid" }, "Missing editor PID argument, aborting.\n", "" },
		{ { "--fixed-fps" }, "Missing fixed-fps argument, aborting.\n", "" },
		{ { "--write-movie" }, "Missing write-movie argument, aborting.\n", "" },
		{ { "--xr-mode" }, "Missing --xr-mode argument, aborting.\n", "" },
		{ { "--xr-mode", "Maybe" }, "Unknown --xr-mode argument \"maybe\", aborting.\n", "" },
		{ { "--benchmark-file" }, "Missing <path> argument for --benchmark-file <path>.\n", "" },
		{ { "--wid" }, "Missing <window_id> argument for --wid <window_id>.\n", "" },
		{ { "--wid", "0" }, "<window_id> argument for --wid <window_id> must be different then 0.\n", "" },
		{ { "--path", "x" }, "", "`--path` was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting." },
		{ { "--main-pack" }, "", "`--main-pack` was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting." },
		{ { "game/project.zunar" }, "", "`project.zunar` path was specified on the command line, but this Zunar binary was compiled without support for path overrides. Aborting." },
		{ { "--remote-debug" }, "", "`--remote-debug` was specified on the command line, but this Zunar binary was compiled without debug. Aborting." },
		{ { "--remote-fs" }, "", "`--remote-fs` was specified on the command line, but this Zunar binary was compiled without debug. Aborting." },
		{ { "--remote-fs-password" }, "", "`--remote-fs-password` was specified on the command line, but this Zunar binary was compiled without debug. Aborting." },
		// An invalid option before --help aborts first.
		{ { "--wid", "0", "--help" }, "<window_id> argument for --wid <window_id> must be different then 0.\n", "" },
	};
	for (const RefusalCase &c : cases) {
		const StartupOptions options = walk(c.args);
		// Names the option in a failure message; rows that share an option are told apart by the
		// texts compared.
		SCOPED_TRACE(c.args[0]);
		EXPECT_EQ(options.error, ERR_INVALID_PARAMETER);
		EXPECT_EQ(text(options.output), c.output);
		const std::string report = text(options.error_report);
		// Cuts the report at its first line break. Without one, find gives npos and substr keeps
		// the whole text, so an empty report stays "". The later lines are covered by the next
		// test.
		EXPECT_EQ(report.substr(0, report.find('\n')), c.report);
		// Matters for the last row, where --help stands after the refused option and must not be
		// reached.
		EXPECT_FALSE(options.show_help);
	}
}

// Looks for the build option anywhere in the report, since the table above compares nothing beyond
// the first line.
TEST(StartupOptionsWalk, RefusalReportsNameTheBuildOption) {
	EXPECT_NE(text(walk({ "--path", "x" }).error_report).find("disable_path_overrides=no"), std::string::npos);
	EXPECT_NE(text(walk({ "--remote-debug", "x" }).error_report).find("target=template_debug"), std::string::npos);
}

TEST(StartupOptionsWalk, HelpAndVersionStopTheWalk) {
	// Options before --help keep their effect, so verbose is set. The walk ends at --help, and
	// "--wid 0", which is refused on its own, goes unnoticed.
	const StartupOptions help = walk({ "-v", "--help", "--wid", "0" });
	EXPECT_EQ(help.error, ERR_HELP);
	EXPECT_TRUE(help.show_help);
	EXPECT_TRUE(help.verbose);
	EXPECT_TRUE(help.output.is_empty()); // the invalid option after it is not looked at
	for (const char *arg : { "-h", "/?" }) {
		EXPECT_TRUE(walk({ arg }).show_help) << arg;
	}
	const StartupOptions version = walk({ "--version" });
	// ERR_HELP is shared by help and version, so a caller has to look at show_help and
	// show_version to tell them apart.
	EXPECT_EQ(version.error, ERR_HELP);
	EXPECT_TRUE(version.show_version);
	EXPECT_FALSE(version.show_help);
	// After "--" the text is the game's.
	const StartupOptions user = walk({ "--", "--help" });
	// The separator itself is dropped: user_args holds "--help" alone.
	EXPECT_EQ(user.error, OK);
	EXPECT_EQ(texts(user.user_args), std::vector<std::string>{ "--help" });
}

TEST(StartupOptionsWalk, SeparatorsAndPreparation) {
	// One walk with several rules. Preparation trims blanks and tabs and decodes "%20". An unknown
	// option is no error and stays in main_args. "++" ends the engine's part, so the "--" behind
	// it is no second separator but the first user argument.
	const StartupOptions options = walk({ "  scene%20one.zscn\t", "--single-threaded-scene", "--unknown", "++", "--", "a%20b", " --verbose " });
	EXPECT_EQ(options.error, OK);
	EXPECT_EQ(texts(options.main_args), (std::vector<std::string>{ "scene one.zscn", "--single-threaded-scene", "--unknown" }));
	EXPECT_EQ(texts(options.user_args), (std::vector<std::string>{ "--", "a b", "--verbose" }));
	// " --verbose " was trimmed to a real option name, yet it stands after the separator and so
	// has no effect on the engine.
	EXPECT_FALSE(options.verbose);
	// "--test" after the separator is the game's too.
	EXPECT_EQ(texts(walk({ "--", "--test" }).user_args), std::vector<std::string>{ "--test" });
}

TEST(StartupOptionsWalk, ValuesAndTheirRules) {
	// Extra parts are ignored: "1280x720x5" gives 1280 by 720 and "10,20,30" gives (10, 20). "ON"
	// is accepted in upper case.
	StartupOptions o = walk({ "--resolution", "1280x720x5", "--position", "10,20,30", "--xr-mode", "ON", "--screen", "2" });
	ASSERT_EQ(o.error, OK);
	EXPECT_EQ(o.window_size, Vector2i(1280, 720));
	// The "forced" and "given" flags are separate from the values, so a value that equals its
	// default can still be recognised as set by the user.
	EXPECT_TRUE(o.resolution_forced);
	EXPECT_EQ(o.start_position, Vector2(10, 20));
	EXPECT_TRUE(o.position_given);
	EXPECT_EQ(o.xr_mode, 2);
	EXPECT_EQ(o.start_screen, 2);
	EXPECT_TRUE(o.screen_given);

	// --write-movie forces 60 unless a rate came first; a later rate replaces it.
	EXPECT_EQ(walk({ "--write-movie", "m.avi" }).fixed_fps, 60);
	// The 30 came first, so --write-movie leaves it alone; in the next line it comes second and
	// replaces the 60.
	EXPECT_EQ(walk({ "--fixed-fps", "30", "--write-movie", "m.avi" }).fixed_fps, 30);
	EXPECT_EQ(walk({ "--write-movie", "m.avi", "--fixed-fps", "30" }).fixed_fps, 30);
	EXPECT_EQ(walk({ "--write-movie", "m.avi" }).write_movie_path, String("m.avi"));

	// Whichever of --quit and --quit-after comes later decides.
	EXPECT_EQ(walk({ "--quit", "--quit-after", "5" }).quit_after, 5);
	// --quit is stored as a quit_after of 1, which is why it can replace the earlier 5.
	EXPECT_EQ(walk({ "--quit-after", "5", "--quit" }).quit_after, 1);

	// One option sets two drivers, for audio and for display.
	o = walk({ "--headless" });
	EXPECT_EQ(o.audio_driver, String("Dummy"));
	EXPECT_EQ(o.display_driver, String("headless"));

	o = walk({ "-d", "-b", "res://a.qz:3,,res://b.qz:9", "--rendering-driver", "opengl3", "-f" });
	EXPECT_EQ(o.debugger_uri, String("local://"));
	EXPECT_TRUE(o.debug_output);
	ASSERT_EQ(o.breakpoints.size(), 3);
	EXPECT_EQ(o.breakpoints[1], String());
	EXPECT_EQ(o.rendering_driver_source, 2);
	// -f sets both the window mode and the fullscreen flag; the two must agree.
	EXPECT_EQ(o.window_mode, 3);
	EXPECT_TRUE(o.start_fullscreen);

	// Printed output does not always mean refusal: this mode is accepted with a notice, and the
	// error stays OK. Callers should decide by the error, not by the text.
	o = walk({ "--render-thread", "unsafe" });
	EXPECT_EQ(o.error, OK);
	EXPECT_EQ(o.render_thread_choice, 0);
	EXPECT_EQ(text(o.output), "The --render-thread unsafe option is unsupported in Zunar 4 and will be removed.\n");
	EXPECT_EQ(walk({ "--render-thread", "separate" }).render_thread_choice, 1);
	// -1 means that no choice was made on the command line, distinct from 0, which "unsafe"
	// stores.
	EXPECT_EQ(walk({}).render_thread_choice, -1);

	// Two of these options switch on a flag besides storing their value: --wid marks the run as
	// embedded in the editor, and --benchmark-file turns benchmarking on.
	o = walk({ "--accessibility", "disabled", "--delta-smoothing", "disable", "--wid", "77", "--benchmark-file", "b.json" });
	EXPECT_EQ(o.accessibility_mode, 2);
	EXPECT_TRUE(o.accessibility_mode_given);
	EXPECT_EQ(o.delta_smoothing, 0);
	EXPECT_EQ(o.embed_parent_window, 77);
	EXPECT_TRUE(o.embedded_in_editor);
	EXPECT_TRUE(o.use_benchmark);
	EXPECT_EQ(o.benchmark_file, String("b.json"));
}

TEST(StartupOptionsWalk, InitialStateMatchesTheDefaults) {
	// An empty command line is valid. The values below are what later code sees for options that
	// were not given, so several are markers instead of usable figures, such as -1 for no fixed
	// rate.
	const StartupOptions o = walk({});
	EXPECT_EQ(o.error, OK);
	EXPECT_EQ(o.window_size, Vector2i(1152, 648));
	EXPECT_EQ(o.start_screen, -2);
	EXPECT_EQ(o.fixed_fps, -1);
	EXPECT_EQ(o.max_fps, -1);
	EXPECT_EQ(o.frame_delay, 0);
	EXPECT_EQ(o.quit_after, 0);
	EXPECT_TRUE(o.main_args.is_empty());
}

// A rate of 0 or below (other than -1, none) would make the process step infinite or negative;
// a negative frame delay would become a stall of days per frame.
TEST(StartupOptionsWalk, RefusesRatesAndDelaysThatBreakTiming) {
	// "99999999999" is above 2147483647, the largest 32-bit signed value, and gets the same
	// refusal instead of wrapping to another rate. The message repeats the text as typed.
	for (const char *rate : { "0", "-2", "-60", "99999999999" }) {
		const StartupOptions o = walk({ "--fixed-fps", rate });
		EXPECT_EQ(o.error, ERR_INVALID_PARAMETER) << rate;
		EXPECT_EQ(text(o.output), std::string("Invalid fixed-fps '") + rate + "', it must be above 0 (or -1 for none).\n");
	}
	// -1 is the one negative rate accepted, and it equals the default; 1 is the lowest real rate.
	EXPECT_EQ(walk({ "--fixed-fps", "-1" }).fixed_fps, -1);
	EXPECT_EQ(walk({ "--fixed-fps", "1" }).fixed_fps, 1);
	// The limit differs from that of the rate: a delay of 0 is allowed and is the default.
	const StartupOptions delay = walk({ "--frame-delay", "-5" });
	EXPECT_EQ(delay.error, ERR_INVALID_PARAMETER);
	EXPECT_EQ(text(delay.output), "Invalid frame delay '-5', it must be 0 or above.\n");
	EXPECT_EQ(walk({ "--frame-delay", "16" }).frame_delay, 16);
}

// The same list grows by one name at a time to pass through the forms of the sentence: nothing but
// the full stop, a single name, "and" between two, and from three on commas with none before
// "and".
TEST(StartupOptionsWalk, ValidOptionsList) {
	Vector<String> names;
	EXPECT_EQ(text(StartupOptions::format_valid_options(names)), ".\n");
	names.push_back("a");
	EXPECT_EQ(text(StartupOptions::format_valid_options(names)), "'a'.\n");
	names.push_back("b");
	EXPECT_EQ(text(StartupOptions::format_valid_options(names)), "'a' and 'b'.\n");
	names.push_back("c");
	EXPECT_EQ(text(StartupOptions::format_valid_options(names)), "'a', 'b' and 'c'.\n");
}
