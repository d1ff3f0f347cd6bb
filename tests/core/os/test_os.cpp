// The OS base: printing through the loggers, feature tags, safe folder names, the user data
// folder with and without a custom folder, frame pacing, the locale language, the boot image
// rectangle, the file manager path and MIDI input with and without a driver.

#include "core/os/os.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/io/logger.h"
#include "core/math/rect2.h"
#include "core/math/vector2.h"
#include "core/object/message_queue.h"
#include "core/os/midi_driver.h"
#include "core/string/print_string.h"
#include "core/variant/dictionary.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"

#include "tests/core/io/logger_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The Linux OS with a fake clock and sleep, a fixed name and locale, and a recognisable per-user
// folder, so the base's own rules can be observed.
class TestOS : public OS_Linux {
public:
	String name = "TestOS";
	String locale = "en_US";
	mutable uint64_t ticks = 5000000;
	mutable std::vector<uint32_t> sleeps;
	// Microseconds the clock moves on top of each sleep (the time a frame's work takes).
	uint64_t extra_per_sleep = 0;
	std::vector<std::string> opened;

	String get_name() const override { return name; }
	String get_locale() const override { return locale; }
	bool check_platform_feature(const String &p_feature) override { return p_feature == "internal_tag"; }
	uint64_t get_ticks_usec() const override { return ticks; }
	void delay_usec(uint32_t p_usec) const override {
		sleeps.push_back(p_usec);
		ticks += p_usec + extra_per_sleep;
	}
	String get_user_data_dir_for(const String &p_user_dir) const override { return "/home/player/.local/share/" + p_user_dir; }
	Error shell_open(const String &p_uri) override {
		opened.push_back(std_string(p_uri));
		return OK;
	}

	// The OS interface's own pacing (the Linux layer paces through the shared frame pacer).
	void add_frame_delay(bool p_can_draw, bool p_wake_for_events) override { OS::add_frame_delay(p_can_draw, p_wake_for_events); }
	uint64_t pacing_target() const { return frame_pacing_target_usec; }
	void set_pacing_target(uint64_t p_usec) { frame_pacing_target_usec = p_usec; }
};

bool server_feature(const String &p_feature) {
	return p_feature == "server_tag" || p_feature == "nothreads";
}

class OSTest : public ObjectLeakCheckTest {
protected:
	TestOS *os = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		os = memnew(TestOS);
	}
	void TearDown() override {
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}
};

} // namespace

// ---- Life cycle and printing

TEST(OSBase, IsTheSingletonWhileAliveWithOneCompositeLogger) {
	EXPECT_EQ(OS::get_singleton(), nullptr);
	{
		TestOS os;
		EXPECT_EQ(OS::get_singleton(), &os);
		ASSERT_NE(os.get_logger(), nullptr);
		EXPECT_EQ(os.get_logger()->get_logger_count(), 1);
	}
	EXPECT_EQ(OS::get_singleton(), nullptr);
}

TEST_F(OSTest, PrintingGoesThroughTheLoggersUnlessItsStreamIsOff) {
	PrintSwitchGuard guard;
	print_line_enabled = true;
	print_error_enabled = true;
	std::vector<LoggedMessage> journal;
	Vector<Logger *> loggers;
	loggers.push_back(memnew(RecordingLogger(&journal)));
	os->set_logger(memnew(CompositeLogger(loggers)));
	// Installing the same composite again keeps it alive.
	os->set_logger(os->get_logger());
	os->add_logger(memnew(RecordingLogger(&journal)));
	EXPECT_EQ(os->get_logger()->get_logger_count(), 2);

	os->print("%s %d\n", "frame", 3);
	os->printerr("%s\n", "bad");
	os->print_error("load", "io.cpp", 9, "Condition \"f\" is true.", "", false, ERROR_TYPE_WARNING, {});
	ASSERT_EQ(journal.size(), 8u);
	EXPECT_EQ(journal[0].text, "frame 3\n");
	EXPECT_FALSE(journal[0].error);
	EXPECT_EQ(journal[2].text, "bad\n");
	EXPECT_TRUE(journal[2].error);
	EXPECT_EQ(journal[4].text, "WARNING: Condition \"f\" is true.\n");
	// Each logger prints the whole report before the next one starts.
	EXPECT_EQ(journal[5].text, "   at: load (io.cpp:9)\n");
	EXPECT_EQ(journal[6].text, journal[4].text);

	journal.clear();
	os->set_stdout_enabled(false);
	os->set_stderr_enabled(false);
	os->print("%s", "a");
	os->printerr("%s", "b");
	os->print_error("f", "g", 1, "c", "", false, ERROR_TYPE_ERROR, {});
	EXPECT_TRUE(journal.empty());

	// Without a composite, add_logger makes one; without any, output is dropped.
	os->set_logger(nullptr);
	os->set_stdout_enabled(true);
	os->print("%s", "nowhere");
	os->add_logger(memnew(RecordingLogger(&journal)));
	os->print("%s", "somewhere");
	ASSERT_EQ(journal.size(), 1u);
	EXPECT_EQ(journal[0].text, "somewhere");
}

TEST_F(OSTest, VerboseFlagIsTheEngineWideSwitch) {
	const bool before = verbose_printing_enabled.load();
	os->set_stdout_verbose(true);
	EXPECT_TRUE(is_print_verbose_enabled());
	EXPECT_TRUE(os->is_stdout_verbose());
	verbose_printing_enabled = false;
	EXPECT_FALSE(os->is_stdout_verbose());
	verbose_printing_enabled = before;
}

// ---- Feature tags

TEST_F(OSTest, FeatureTagsFollowTheRulesInOrder) {
	MessageQueue *queue = memnew(MessageQueue(1));
	ProjectSettings *settings = memnew(ProjectSettings);
	settings->set_setting("_custom_features", "custom_tag,nothreads");
	os->set_has_server_feature_callback(&server_feature);

	struct Case {
		const char *feature;
		bool expected;
	};
	const Case cases[] = {
		{ "testos", true }, // the identifier: the lower-case system name
		{ "TestOS", false },
		{ "template", true },
		{ "template_release", true },
		{ "release", true },
		{ "single", true },
		{ "64", true },
		{ "x86_64", true },
		{ "x86", true },
		{ "threads", true },
		// Never, whatever the server callback or the project's custom features say.
		{ "nothreads", false },
		{ "internal_tag", true },
		{ "server_tag", true },
		{ "custom_tag", true },
		{ "movie", false },
		{ "debug", false },
		{ "", false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(os->has_feature(c.feature), c.expected) << c.feature;
	}
	os->set_writing_movie(true);
	EXPECT_TRUE(os->has_feature("movie"));

	memdelete(settings);
	// Without project settings, custom features are simply absent.
	EXPECT_FALSE(os->has_feature("custom_tag"));
	EXPECT_TRUE(os->has_feature("server_tag"));
	queue->clear();
	memdelete(queue);
}

// ---- Safe folder names

TEST(OSSafeDirName, CleansNamesForTheFileSystem) {
	struct Case {
		const char *name;
		bool allow_paths;
		const char *expected;
	};
	const Case cases[] = {
		{ "  My:Game?  ", false, "My-Game-" },
		{ "..", false, "twodots" },
		{ ".", false, "dot" },
		{ " .. ", false, "twodots" },
		{ "save...", false, "save" },
		{ "a/b\\c", false, "a-b-c" },
		{ "<x>|\"y\"*", false, "-x---y--" },
		{ "...", false, "" },
		{ "Plain Name", false, "Plain Name" },
		{ "a\\b//c", true, "a/b/c" },
		{ "../up/..", true, "-/up/-" },
		{ "  dir/sub.  ", true, "dir/sub" },
		{ "x:y", true, "x-y" },
		{ "", true, "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(std_string(OS::get_safe_dir_name(c.name, c.allow_paths)), c.expected) << c.name << " paths " << c.allow_paths;
	}
}

// ---- The user data folder

TEST_F(OSTest, UserDataDirWithoutProjectSettingsIsTheUnnamedProject) {
	EXPECT_EQ(std_string(os->get_user_data_dir()), "/home/player/.local/share/zunar/app_userdata/[unnamed project]");
}

TEST_F(OSTest, UserDataDirComposition) {
	struct Case {
		const char *name;
		bool use_custom;
		const char *custom;
		const char *expected;
	};
	const Case cases[] = {
		{ "", false, "", "zunar/app_userdata/[unnamed project]" },
		{ "", true, "Studio/Game", "zunar/app_userdata/[unnamed project]" },
		{ "Space: Game?", false, "", "zunar/app_userdata/Space- Game-" },
		{ "Space Game", true, "Studio\\Space Game", "Studio/Space Game" },
		{ "Space Game", true, "", "Space Game" },
		// Cleaned to nothing: falls back to the project's name.
		{ "Space Game", true, " . ", "Space Game" },
		{ "Space Game", false, "Studio", "zunar/app_userdata/Space Game" },
	};
	MessageQueue *queue = memnew(MessageQueue(1));
	ProjectSettings *settings = memnew(ProjectSettings);
	for (const Case &c : cases) {
		settings->set_setting("application/config/name", c.name);
		settings->set_setting("application/config/use_custom_user_dir", c.use_custom);
		settings->set_setting("application/config/custom_user_dir_name", c.custom);
		EXPECT_EQ(std_string(os->get_user_data_dir()), std::string("/home/player/.local/share/") + c.expected) << c.name << " / " << c.custom;
	}
	memdelete(settings);
	queue->clear();
	memdelete(queue);
}

// ---- Frame pacing

TEST_F(OSTest, FrameDelayCombinesFixedDelayLowProcessorSleepAndCap) {
	Engine engine;
	struct Case {
		uint32_t frame_delay_msec;
		int32_t max_fps;
		bool low_processor;
		int sleep_usec;
		bool can_draw;
		uint64_t expected;
	};
	const Case cases[] = {
		{ 0, 0, false, 10000, true, 0 },
		{ 0, 60, false, 10000, true, 16666 },
		{ 5, 60, false, 10000, true, 21666 },
		{ 0, 0, true, 10000, true, 10000 },
		{ 0, 0, false, 10000, false, 10000 }, // a frame that cannot be drawn sleeps too
		{ 0, 200, true, 10000, true, 10000 }, // the cap only raises the sleep
		{ 0, 30, true, 10000, true, 33333 },
		{ 3, 0, false, 10000, true, 3000 },
		{ 0, 0, true, -50, true, 0 }, // a negative sleep sleeps nothing
	};
	for (const Case &c : cases) {
		engine.set_frame_delay(c.frame_delay_msec);
		engine.set_max_fps(c.max_fps);
		os->set_low_processor_usage_mode(c.low_processor);
		os->set_low_processor_usage_mode_sleep_usec(c.sleep_usec);
		EXPECT_EQ(os->get_frame_delay(c.can_draw), c.expected) << c.frame_delay_msec << " ms, " << c.max_fps << " fps";
	}
}

TEST_F(OSTest, AddFrameDelayWithoutAnyDelayNeitherSleepsNorMovesTheTarget) {
	Engine engine;
	os->set_pacing_target(777);
	os->add_frame_delay(true, false);
	EXPECT_TRUE(os->sleeps.empty());
	EXPECT_EQ(os->pacing_target(), 777u);
}

TEST_F(OSTest, AddFrameDelayPacesAgainstACarriedTarget) {
	Engine engine;
	engine.set_max_fps(100); // 10000 µs per frame
	os->ticks = 1000000;

	// First frame: the target starts at 0, far behind the clock, and is pulled up to one frame
	// behind it; no sleep.
	os->add_frame_delay(true, false);
	EXPECT_TRUE(os->sleeps.empty());
	EXPECT_EQ(os->pacing_target(), 1000000u - 10000u);

	// Frames whose work takes 4000 µs: each sleeps the rest of its 10000 µs.
	os->add_frame_delay(true, false); // target 1000000: reached, no sleep; clamp keeps it
	EXPECT_TRUE(os->sleeps.empty());
	EXPECT_EQ(os->pacing_target(), 1000000u);
	os->ticks += 4000;
	os->add_frame_delay(true, false); // target 1010000, clock 1004000
	ASSERT_EQ(os->sleeps.size(), 1u);
	EXPECT_EQ(os->sleeps[0], 6000u);
	EXPECT_EQ(os->pacing_target(), 1010000u);

	// A long stall does not bank sleep or cause a burst: the target follows the clock.
	os->ticks += 500000;
	os->sleeps.clear();
	os->add_frame_delay(true, false);
	EXPECT_TRUE(os->sleeps.empty());
	EXPECT_EQ(os->pacing_target(), os->ticks - 10000);
}

TEST_F(OSTest, AddFrameDelayEarlyInTheRunDoesNotWrap) {
	Engine engine;
	engine.set_max_fps(10); // 100000 µs, more than the clock has run
	os->ticks = 3000;
	os->add_frame_delay(true, false);
	// Target 100000, clock 3000: sleeps 97000, then the clock reads 100000.
	ASSERT_EQ(os->sleeps.size(), 1u);
	EXPECT_EQ(os->sleeps[0], 97000u);
	EXPECT_EQ(os->pacing_target(), 100000u);
	EXPECT_LE(os->pacing_target(), os->ticks + 100000);
}

TEST_F(OSTest, FixedFrameDelaySleepsFirst) {
	Engine engine;
	engine.set_frame_delay(7);
	os->add_frame_delay(true, false);
	ASSERT_EQ(os->sleeps.size(), 1u);
	EXPECT_EQ(os->sleeps[0], 7000u);
	EXPECT_EQ(os->get_ticks_msec(), (5000000u + 7000u) / 1000u);
}

// ---- Defaults, locale, boot image and file manager

TEST_F(OSTest, LocaleLanguageIsTheLanguagePart) {
	const char *const cases[][2] = {
		{ "pt_BR", "pt" }, { "en_US", "en" }, { "fil_PH", "fil" }, { "de", "de" }, { "", "" }, { "zh_Hant_TW", "zh" }
	};
	for (const auto &c : cases) {
		os->locale = c[0];
		EXPECT_EQ(std_string(os->get_locale_language()), c[1]) << c[0];
	}
}

TEST_F(OSTest, BootImageFillsTheShorterSideAndIsCentred) {
	struct Case {
		Vector2 window;
		Vector2 image;
		Rect2 expected;
	};
	const Case cases[] = {
		{ Vector2(1920, 1080), Vector2(400, 400), Rect2(420, 0, 1080, 1080) },
		{ Vector2(1080, 1920), Vector2(400, 200), Rect2(0, 690, 1080, 540) },
		{ Vector2(800, 800), Vector2(100, 50), Rect2(0, 200, 800, 400) },
		// An image without area is placed nowhere instead of producing NaNs.
		{ Vector2(800, 600), Vector2(0, 0), Rect2() },
		{ Vector2(600, 800), Vector2(100, 0), Rect2() },
	};
	for (const Case &c : cases) {
		const Rect2 r = os->get_boot_image_rect(c.window, c.image);
		EXPECT_EQ(r, c.expected) << c.window.x << "x" << c.window.y << " / " << c.image.x << "x" << c.image.y;
	}
}

TEST_F(OSTest, BaseDefaults) {
	EXPECT_EQ(std_string(os->get_identifier()), "testos");
	EXPECT_EQ(std_string(os->get_engine_dir_name()), "zunar");
	EXPECT_EQ(std_string(os->get_model_name()), "GenericDevice");
	EXPECT_EQ(std_string(os->get_version_alias()), std_string(os->get_version()));
	EXPECT_GE(os->get_processor_count(), 1);
	EXPECT_EQ(os->get_default_thread_pool_size(), os->get_processor_count());

	List<String> args;
	args.push_back("--verbose");
	List<String> user;
	user.push_back("level=3");
	os->set_cmdline("/opt/g\xc3\xa4me/run", args, user);
	EXPECT_EQ(std_string(os->OS::get_executable_path()), "/opt/g\xc3\xa4me/run");
	ASSERT_EQ(os->get_cmdline_args().size(), 1);
	EXPECT_EQ(std_string(os->get_cmdline_args().front()->get()), "--verbose");
	EXPECT_EQ(std_string(os->get_cmdline_user_args().front()->get()), "level=3");

	os->set_restart_on_exit(true, args);
	EXPECT_TRUE(os->is_restart_on_exit_set());
	EXPECT_EQ(os->get_restart_on_exit_arguments().size(), 1);
	os->set_exit_code(3);
	EXPECT_EQ(os->get_exit_code(), 3);
}

TEST_F(OSTest, PlatformStringsAreTheGenericFileManagerWording) {
	ErrorCapture capture;
	EXPECT_EQ(std_string(os->get_platform_string(0)), "Open in File Manager");
	EXPECT_EQ(std_string(os->get_platform_string(1)), "Show in File Manager");
	EXPECT_TRUE(capture.errors.empty());
	for (const int id : { 2, -1, 1000 }) {
		EXPECT_EQ(std_string(os->get_platform_string(id)), "") << id;
		ASSERT_FALSE(capture.errors.empty()) << id;
		EXPECT_EQ(capture.last_error(), "Couldn't find a string for platform string: " + std::to_string(id) + ".");
	}
	EXPECT_EQ(capture.errors.size(), 3u);
}

TEST_F(OSTest, ShowInFileManagerOpensTheContainingFolder) {
	register_unix_file_access();
	const TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	const std::string &dir = folder.get();
	EXPECT_EQ(os->shell_show_in_file_manager(String::parse_utf8(dir.c_str()), true), OK);
	EXPECT_EQ(os->shell_show_in_file_manager(String::parse_utf8(("file://" + dir).c_str()), false), OK);
	EXPECT_EQ(os->shell_show_in_file_manager(String::parse_utf8((dir + "/save.dat").c_str()), true), OK);
	ASSERT_EQ(os->opened.size(), 3u);
	EXPECT_EQ(os->opened[0], "file://" + dir);
	EXPECT_EQ(os->opened[1], "file://" + dir);
	EXPECT_EQ(os->opened[2], "file://" + dir);
}

// ---- MIDI

namespace {

class FakeMIDIDriver : public MIDIDriver {
public:
	int opens = 0;
	int closes = 0;
	Error open() override {
		opens++;
		connected_input_names.push_back("Keyboard A");
		return OK;
	}
	void close() override {
		closes++;
		connected_input_names.clear();
	}
};

} // namespace

TEST_F(OSTest, MIDIGoesThroughTheDriver) {
	FakeMIDIDriver driver;
	os->open_midi_inputs();
	EXPECT_EQ(driver.opens, 1);
	const Vector<String> inputs = os->get_connected_midi_inputs();
	ASSERT_EQ(inputs.size(), 1);
	EXPECT_EQ(std_string(inputs[0]), "Keyboard A");
	os->close_midi_inputs();
	EXPECT_EQ(driver.closes, 1);
	EXPECT_TRUE(os->get_connected_midi_inputs().is_empty());
}

TEST_F(OSTest, MIDIWithoutADriverIsReported) {
	// The last driver made is the one in use; once it is gone there is none.
	{
		FakeMIDIDriver gone;
	}
	ASSERT_EQ(MIDIDriver::get_singleton(), nullptr);
	ErrorCapture capture;
	EXPECT_TRUE(os->get_connected_midi_inputs().is_empty());
	os->open_midi_inputs();
	os->close_midi_inputs();
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: list");
	EXPECT_EQ(capture.errors[1].error, "Method/function failed.");
	for (const CapturedError &e : capture.errors) {
		EXPECT_EQ(e.message, "MIDI input isn't supported on TestOS.");
	}
}
