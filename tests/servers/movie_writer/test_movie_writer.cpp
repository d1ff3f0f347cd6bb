// The movie writers: the list of writers, the recording settings, a 120-frame recording driven as
// the main loop drives it (frames decoded with Pillow, the sound track read with Python's wave
// module, tools/movie_writer_check.py), the frame-rate and mix-rate cases, a writer written in a
// script that implements one method, and the faults of the PNG-and-WAV writer.

#include "servers/movie_writer/movie_writer_pngwav.h"

#include "core/object/class_db.h"
#include "core/string/print_string.h"
#include "drivers/png/resource_saver_png.h"
#include "drivers/unix/file_access_unix.h"
#include "servers/display/display_server_headless.h"

#include "tests/error_capture.h"
#include "tests/script_language_test_support.h"
#include "tests/servers/audio/audio_test_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A rendering server whose main window shows a copy of `frame` (none while it is null).
class MovieFrameServer : public RecordingRenderingServer {
public:
	// Null by default, which leaves the main window without a viewport; a test sets it to choose
	// the picture that gets recorded.
	Ref<Image> frame;
	// Only window 0 has a picture. The number in the RID is never looked up, because
	// texture_2d_get ignores its argument; the RID just has to be valid.
	RID viewport_find_from_screen_attachment(int p_window) const override {
		return (frame.is_valid() && p_window == 0) ? RID::from_uint64(77) : RID();
	}
	Ref<Image> texture_2d_get(RID) const override {
		if (frame.is_null()) {
			return Ref<Image>();
		}
		// A new image for each call, so whatever the caller does to the result, `frame` serves the
		// next movie frame unchanged.
		return Image::create_from_data(frame->get_width(), frame->get_height(), false, frame->get_format(), frame->get_data());
	}
};

// A writer whose answers are fixed in C++.
class FixedMovieWriter : public MovieWriter {
public:
	// Can be changed after the writer was added, which lets a test make one writer in the list
	// answer to another kind of file.
	String extension = "png";
	bool handles_file(const String &p_path) const override { return p_path.get_extension() == extension; }
	uint32_t get_audio_mix_rate() const override { return 48000; }
	AudioServer::SpeakerMode get_audio_speaker_mode() const override { return AudioServer::SPEAKER_MODE_STEREO; }
	Error write_begin(const Size2i &, uint32_t, const String &) override { return OK; }
	Error write_frame(const Ref<Image> &, const int32_t *) override { return OK; }
	void write_end() override {}
	void get_supported_extensions(List<String> *) const override {}
};

// The headless display server with an object attached to its main window, as the scene layer
// attaches its root window on servers that keep the attachment.
class AttachingHeadless : public DisplayServerHeadless {
public:
	ObjectID attached;
	// The window id is ignored, so one attachment stands for all windows. It is kept as an
	// ObjectID, not as a pointer.
	void window_attach_instance_id(ObjectID p_instance, int32_t) override { attached = p_instance; }
	ObjectID window_get_attached_instance_id(int32_t) const override { return attached; }
};

// Stands for the root window: an object with a script-visible title.
class TitledWindowStandIn : public Object {
	ZCLASS(TitledWindowStandIn, Object);

public:
	String title;
	void set_title(const String &p_title) { title = p_title; }
	String get_title() const { return title; }

protected:
	// Makes "title" reachable by name on a plain Object. The two methods are bound first because
	// the property refers to them by name.
	static void _bind_methods() {
		ClassDB::bind_method("set_title", &TitledWindowStandIn::set_title);
		ClassDB::bind_method("get_title", &TitledWindowStandIn::get_title);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "title"), "set_title", "get_title");
	}
};

// An object made with memnew for the scope of a test.
template <typename T>
struct MovieOwned {
	// Made by the member initializer and deleted by the destructor. Don't copy a MovieOwned: both
	// copies would delete the same object.
	T *object = memnew(T);
	~MovieOwned() { memdelete(object); }
	T *operator->() const { return object; }
};

// Lines printed while it lives.
struct PrintedLines {
	std::vector<std::string> lines;
	// The handler is registered by the address of this member, so a PrintedLines has to stay where
	// it was built.
	PrintHandlerRecord record;
	PrintedLines() {
		// Captures nothing so that it can serve as a plain callback; the object reaches it through
		// userdata instead.
		record.callback = [](void *p_self, const String &p_text, bool, bool) {
			static_cast<PrintedLines *>(p_self)->lines.push_back(p_text.utf8().get_data());
		};
		record.userdata = this;
		// Registered last, when the callback and userdata are both in place.
		add_print_handler(&record);
	}
	// Runs before the members are destroyed, so no print can reach a `lines` that is gone.
	~PrintedLines() { remove_print_handler(&record); }
	// Looks for the text anywhere in a line, so a test can give just the part it cares about.
	bool has(const std::string &p_text) const {
		for (const std::string &line : lines) {
			if (line.find(p_text) != std::string::npos) {
				return true;
			}
		}
		return false;
	}
};

// Gives each test an empty directory, a rendering server with a picture of the test's choice and
// an empty writer list. A typical test sets rendering->frame, calls record and then has
// expect_recording read the files back.
class MovieWriterTest : public AudioServerTest {
protected:
	MovieFrameServer *rendering = nullptr;
	ResourceSaverPNG *png_saver = nullptr;
	std::filesystem::path directory;

	static void SetUpTestSuite() {
		AudioServerTest::SetUpTestSuite();
		ClassDB::register_abstract_class<RenderingServer>();
		ClassDB::register_class<Image>();
		// The test that calls add_writer as a script would looks the method up by class name,
		// which needs this registration.
		ClassDB::register_class<MovieWriter>(true);
		ClassDB::register_class<TitledWindowStandIn>();
	}

	void SetUp() override {
		// The base goes up first here and comes down last in TearDown, around everything this
		// class makes.
		AudioServerTest::SetUp();
		Variant::register_builtin_tables();
		register_unix_file_access();
		png_saver = memnew(ResourceSaverPNG);
		rendering = memnew(MovieFrameServer);
		// The process id and the test name keep tests that run at the same time out of each
		// other's files.
		directory = std::filesystem::temp_directory_path() / ("zunar_movie_" + std::to_string(getpid()) + "_" +
																	 ::testing::UnitTest::GetInstance()->current_test_info()->name());
		// Process ids come round again, so a directory left by an earlier run could bring old
		// frames into this one.
		std::filesystem::remove_all(directory);
		std::filesystem::create_directories(directory);
	}

	void TearDown() override {
		// The list is static and holds pointers to writers that the test body has already deleted
		// by now. Without this, the next search would ask a deleted writer whether it handles a
		// file.
		MovieWriter::clear_writers();
		memdelete(rendering);
		memdelete(png_saver);
		// These hooks are static and would outlast the saver deleted above.
		Image::_png_save_func = nullptr;
		Image::_png_buffer_save_func = nullptr;
		std::filesystem::remove_all(directory);
		AudioServerTest::TearDown();
	}

	String path_of(const char *p_name) const {
		// The temporary string lives until the end of the whole expression, so its c_str is valid
		// while parse_utf8 reads it.
		return String::parse_utf8((directory / p_name).string().c_str());
	}

	// Runs the outside check of a recording; its report goes into the failure message.
	void expect_recording(const char *p_base, int p_frames, int p_width, int p_height, uint32_t p_rate, uint32_t p_channels, uint64_t p_sample_frames,
			const char *p_colour = "") {
		// Inside the test's directory, so TearDown removes it with the rest.
		const std::string report = (directory / "check.txt").string();
		// The colour comes last because an empty one then just leaves out that argument. Error
		// output goes to the same file, so a crash of the script shows in the failure message too.
		const std::string command = "/usr/bin/python3 " ZUNAR_TEST_DATA_DIR "/../../tools/movie_writer_check.py " + (directory / p_base).string() + " " +
				std::to_string(p_frames) + " " + std::to_string(p_width) + " " + std::to_string(p_height) + " " + std::to_string(p_rate) + " " +
				std::to_string(p_channels) + " " + std::to_string(p_sample_frames) + " " + p_colour + " > " + report + " 2>&1";
		// Zero means that the script ran and accepted the recording. A missing interpreter gives
		// another status and fails the test as well.
		const int status = std::system(command.c_str());
		std::string text;
		if (FILE *file = fopen(report.c_str(), "r")) {
			char buffer[512];
			// A line longer than the buffer arrives in pieces, which the appending joins again.
			while (fgets(buffer, sizeof(buffer), file)) {
				text += buffer;
			}
			fclose(file);
		}
		EXPECT_EQ(status, 0) << text;
	}

	// As the main loop records: begin, then per iteration a drawn frame and add_frame, then end.
	void record(MovieWriter *p_writer, const Size2i &p_size, uint32_t p_fps, const String &p_path, int p_frames) {
		// The result isn't looked at: the loop runs even after a refused begin, which is how the
		// zero frame rate test shows that add_frame and end then stay quiet.
		p_writer->begin(p_size, p_fps, p_path);
		for (int i = 0; i < p_frames; i++) {
			// Counts the frame before it is added, so the first add_frame sees the old counter
			// plus one.
			engine->increment_frames_drawn();
			p_writer->add_frame();
		}
		p_writer->end();
	}
};

TEST_F(MovieWriterTest, SettingsAreDefinedWithTheirDescriptions) {
	MovieWriter::define_settings();
	// A null hint_string means that the row makes no claim about the property's hint.
	struct Row {
		const char *key;
		Variant value;
		const char *hint_string;
		bool basic;
	};
	const Row rows[] = {
		{ "editor/movie_writer/mix_rate", int64_t(48000), "8000,192000,1,suffix:Hz", false },
		{ "editor/movie_writer/speaker_mode", int64_t(0), "Stereo,3.1,5.1,7.1", false },
		{ "editor/movie_writer/video_quality", 0.75, "0.0,1.0,0.01", false },
		{ "editor/movie_writer/audio_bit_depth", int64_t(16), "16:16,32:32", false },
		{ "editor/movie_writer/ogv/audio_quality", 0.5, "-0.1,1.0,0.01", false },
		{ "editor/movie_writer/ogv/encoding_speed", int64_t(4), "Fastest (Lowest Efficiency):4,Fast (Low Efficiency):3,Slow (High Efficiency):2,Slowest (Highest Efficiency):1", false },
		{ "editor/movie_writer/ogv/keyframe_interval", int64_t(64), "1,1024,1", false },
		{ "editor/movie_writer/movie_file", String(), nullptr, true },
		{ "editor/movie_writer/disable_vsync", false, nullptr, true },
		{ "editor/movie_writer/fps", int64_t(60), "1,300,1,suffix:FPS", true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.key);
		const ProjectSettings::VariantContainer *setting = &settings->get_props().find(StringName(row.key))->value();
		// The type is checked on its own, so a whole number stored as a float fails even if the
		// two compare equal.
		EXPECT_EQ(setting->value.get_type(), row.value.get_type());
		EXPECT_TRUE(setting->value == row.value) << std::string(setting->value.stringify().utf8().get_data());
		EXPECT_EQ(setting->basic, row.basic);
		const auto info = settings->get_custom_property_info().find(StringName(row.key));
		if (row.hint_string) {
			ASSERT_TRUE(info != settings->get_custom_property_info().end());
			EXPECT_EQ(std::string(info->value.hint_string.utf8().get_data()), row.hint_string);
		}
	}
}

TEST_F(MovieWriterTest, TheListHoldsEightWritersAndIsSearchedFromTheLast) {
	// One more than the list can hold; the ninth is there to be refused.
	MovieOwned<FixedMovieWriter> writers[9];
	for (int i = 0; i < 8; i++) {
		MovieWriter::add_writer(writers[i].object);
	}
	// Changed after it was added, so the search has to ask each writer anew and can't rely on an
	// answer from registration time.
	writers[3]->extension = "avi";
	ErrorCapture capture;
	MovieWriter::add_writer(writers[8].object);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"writer_count == MAX_WRITERS\" is true.");
	EXPECT_EQ(MovieWriter::get_writer_count(), 8u);
	// Writers 0 to 7 except 3 accept this file, and the last added wins. The ninth would accept it
	// too, so this result also shows that it stayed out.
	EXPECT_EQ(MovieWriter::find_writer_for_file("take.png"), writers[7].object);
	EXPECT_EQ(MovieWriter::find_writer_for_file("take.avi"), writers[3].object);
	EXPECT_EQ(MovieWriter::find_writer_for_file("take.mkv"), nullptr);
}

TEST_F(MovieWriterTest, AMissingWriterIsRefused) {
	ErrorCapture capture;
	MovieWriter::add_writer(nullptr);
	// From a script: an object of another class arrives as no writer.
	Object *other = memnew(Object);
	Callable::CallError error;
	const Variant argument(other);
	const Variant *arguments[1] = { &argument };
	// The method is static, so the call takes null in place of an object.
	ClassDB::get_method(MovieWriter::get_class_static(), "add_writer")->call(nullptr, arguments, 1, error);
	memdelete(other);
	EXPECT_EQ(MovieWriter::get_writer_count(), 0u);
	// One for the null pointer and one for the object of the wrong class.
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST_F(MovieWriterTest, PngWavHandlesPngPaths) {
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	// The extension is matched without regard to case.
	EXPECT_TRUE(writer.handles_file("movie.PNG"));
	EXPECT_TRUE(writer.handles_file("dir/clip.png"));
	EXPECT_FALSE(writer.handles_file("movie.avi"));
	EXPECT_FALSE(writer.handles_file("movie"));
	List<String> extensions;
	// An entry already in the list shows that the writer appends its own and keeps what others put
	// there.
	extensions.push_back("avi");
	writer.get_supported_extensions(&extensions);
	ASSERT_EQ(extensions.size(), 2);
	EXPECT_EQ(extensions.back()->get(), "png");
	EXPECT_EQ(MovieWriterPNGWAV::channels_of(AudioServer::SPEAKER_SURROUND_51), 6u);
	// A mode outside the known ones falls back to two channels, as for stereo.
	EXPECT_EQ(MovieWriterPNGWAV::channels_of(AudioServer::SpeakerMode(9)), 2u);
}

TEST_F(MovieWriterTest, OneHundredTwentyFramesAsTheMainLoopDrivesThem) {
	// The window shows a 320x180 picture of one colour; the movie is 160x90.
	rendering->frame = Image::create_empty(320, 180, false, Image::FORMAT_RGB8);
	// One flat colour survives scaling exactly, so the check can compare it. 320x180 and 160x90
	// have the same shape, so nothing is cropped.
	rendering->frame->fill(Color::from_rgba8(10, 200, 30));
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	MovieWriter::add_writer(&writer);
	MovieWriter *chosen = MovieWriter::find_writer_for_file(path_of("take.png"));
	ASSERT_EQ(chosen, &writer);
	// Must exist before the recording starts, because the first expected line is printed by begin
	// and the second by end.
	PrintedLines printed;
	ErrorCapture capture;
	record(chosen, Size2i(160, 90), 60, path_of("take.png"), 120);
	// 48000 / 60 = 800 sample frames for each picture.
	EXPECT_EQ(writer.get_audio_frames_per_video_frame(), 800u);
	EXPECT_EQ(writer.get_audio_channels(), 2u);
	for (const CapturedError &e : capture.errors) {
		// Only the disk-space warning may come (the test machine's disk may be small).
		EXPECT_NE(e.message.find("available space"), std::string::npos) << e.error << " " << e.message;
	}
	// The escape takes exactly four hex digits, so the 90 after it is still the movie's height.
	EXPECT_TRUE(printed.has("Movie Maker mode enabled, recording movie in 160\u00D790 @ 60 FPS..."));
	EXPECT_TRUE(printed.has("120 frames at 60 FPS (movie length: 00:00:02:00)"));
	// 120 * 800 = 96000 sample frames, which is two seconds at 48000 Hz, the same length as the
	// picture.
	expect_recording("take", 120, 160, 90, 48000, 2, 120 * 800, "10,200,30");
}

TEST_F(MovieWriterTest, TheMainWindowsTitleShowsTheProgress) {
	ProjectSettings::get_singleton()->set_setting("application/config/name", "Courier");
	MovieOwned<AttachingHeadless> display;
	MovieOwned<TitledWindowStandIn> window;
	MovieOwned<FixedMovieWriter> writer;
	// Nothing attached: frames are written, no title is touched.
	writer.object->begin(Size2i(16, 9), 30, path_of("quiet.png"));
	engine->increment_frames_drawn();
	writer.object->add_frame();
	writer.object->end();
	EXPECT_EQ(window.object->title, "");

	// From here on the main window has an object, so the next recording writes into its title.
	display.object->window_attach_instance_id(window.object->get_instance_id(), 0);
	// record counts a frame before it adds it, hence the + 1. With the counter at 1, the 61 frames
	// are numbered 2 to 62, and `last` is 2 + 60 = 62.
	const uint64_t first = engine->get_frames_drawn() + 1;
	record(writer.object, Size2i(16, 9), 30, path_of("titled.png"), 61);
	const uint64_t last = first + 60;
	EXPECT_EQ(window.object->title, vformat("MovieWriter: Frame %d (time: %s) - Courier", int64_t(last), MovieWriter::format_movie_time(last, 30)));
	ProjectSettings::get_singleton()->set_setting("application/config/name", Variant());
}

TEST_F(MovieWriterTest, SevenFramesPerSecondDropTheRemainderAndNoPictureGivesBlackFrames) {
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	ErrorCapture capture;
	// No viewport on the main window: black frames of the movie size, sound in step.
	record(&writer, Size2i(64, 32), 7, path_of("slow.png"), 7);
	bool warned = false;
	for (const CapturedError &e : capture.errors) {
		// Other warnings may come as well, such as the one about disk space, so the list is
		// searched instead of compared as a whole.
		warned = warned || e.error == "MovieWriter's audio mix rate (48000) can not be divided by the recording FPS (7). Audio may go out of sync over time.";
	}
	EXPECT_TRUE(warned);
	// 7 * 6857 = 47999, so one sample frame of each second is dropped: the drift that the warning
	// is about.
	EXPECT_EQ(writer.get_audio_frames_per_video_frame(), 6857u);
	expect_recording("slow", 7, 64, 32, 48000, 2, 7 * 6857, "0,0,0");
}

TEST_F(MovieWriterTest, FramesOfAnotherShapeAreCroppedToTheMovieAspect) {
	// A 100x50 picture whose left and right quarters are red: the square movie keeps the middle.
	rendering->frame = Image::create_empty(100, 50, false, Image::FORMAT_RGB8);
	rendering->frame->fill(Color::from_rgba8(255, 0, 0));
	// Blue covers x from 25 to 74. A square cut from the middle of a 100x50 picture is 50 wide and
	// starts at 25, so it holds no red.
	rendering->frame->fill_rect(Rect2i(25, 0, 50, 50), Color::from_rgba8(0, 0, 255));
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	record(&writer, Size2i(40, 40), 60, path_of("square.png"), 2);
	expect_recording("square", 2, 40, 40, 48000, 2, 2 * 800, "0,0,255");
}

TEST_F(MovieWriterTest, ZeroFramesPrintZeroAveragesAndAZeroFrameRateIsRefused) {
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	{
		// The inner block ends this capture before the refused recording, whose single error is
		// counted on its own.
		PrintedLines printed;
		ErrorCapture capture;
		writer.begin(Size2i(8, 8), 30, path_of("empty.png"));
		writer.end();
		EXPECT_TRUE(printed.has("0 frames at 30 FPS (movie length: 00:00:00:00)"));
		EXPECT_TRUE(printed.has("CPU render time: 0.00 seconds (average: 0.00 ms/frame)"));
		EXPECT_TRUE(printed.has("ms/frame)"));
		// An average over zero frames would print as one of these words if it were divided anyway.
		for (const std::string &line : printed.lines) {
			EXPECT_EQ(line.find("nan"), std::string::npos) << line;
			EXPECT_EQ(line.find("inf"), std::string::npos) << line;
		}
		expect_recording("empty", 0, 8, 8, 48000, 2, 0);
	}
	ErrorCapture capture;
	record(&writer, Size2i(8, 8), 0, path_of("none.png"), 3);
	// The three add_frame calls and the end that follow the refused begin report nothing further.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "The movie frame rate must be at least 1 frame per second.");
	// The refusal comes before the sound file is opened, so nothing is left on disk.
	EXPECT_FALSE(std::filesystem::exists(directory / "none.wav"));
}

TEST_F(MovieWriterTest, MovieTimeIsHoursMinutesSecondsAndFrames) {
	// 150 = 2 * 60 + 30, so two seconds and 30 frames; the last field counts frames, not
	// hundredths.
	EXPECT_EQ(MovieWriter::format_movie_time(150, 60), "00:00:02:30");
	// 216000 = 60 * 3600, exactly one hour.
	EXPECT_EQ(MovieWriter::format_movie_time(216000, 60), "01:00:00:00");
}

TEST_F(MovieWriterTest, PngWavFramesWithoutPictureOrFileStillCarryTheirSound) {
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	// One block at 60 FPS: 800 sample frames of two channels make 1600 values.
	std::vector<int32_t> audio(1600, 7);
	ErrorCapture capture;
	// Before write_begin the writer has no recording to add to, so this block doesn't count
	// towards the file size checked below.
	EXPECT_EQ(writer.write_frame(Image::create_empty(4, 4, false, Image::FORMAT_RGB8), audio.data()), ERR_UNCONFIGURED);
	ASSERT_EQ(writer.write_begin(Size2i(4, 4), 60, path_of("faults.png")), OK);
	// Frame 0: no image. Frame 1: its file name is taken by a directory.
	std::filesystem::create_directory(directory / "faults00000001.png");
	EXPECT_EQ(writer.write_frame(Ref<Image>(), audio.data()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(writer.write_frame(Image::create_empty(4, 4, false, Image::FORMAT_RGB8), audio.data()), ERR_CANT_OPEN);
	EXPECT_EQ(writer.write_frame(Image::create_empty(4, 4, false, Image::FORMAT_RGB8), audio.data()), OK);
	writer.write_end();
	// One each for the call before write_begin, the missing image and the file that can't be
	// opened.
	EXPECT_EQ(capture.errors.size(), 3u);
	EXPECT_FALSE(std::filesystem::exists(directory / "faults00000000.png"));
	// The good frame is number 2, not 0: a failed picture still uses up its number, which keeps
	// the numbering in step with the sound.
	EXPECT_TRUE(std::filesystem::exists(directory / "faults00000002.png"));
	// A header of 44 bytes and three blocks of 1600 values at 4 bytes each: 44 + 3 * 6400 = 19244.
	// Both failed frames have their sound in it.
	EXPECT_EQ(std::filesystem::file_size(directory / "faults.wav"), 44u + 3 * 6400);
	// A frame rate of 0 would divide by zero in the block size.
	EXPECT_EQ(writer.write_begin(Size2i(4, 4), 0, path_of("faults.png")), ERR_INVALID_PARAMETER);
}

TEST_F(MovieWriterTest, PngWavRemovesTheFramesOfAnEarlierRecording) {
	for (int i = 0; i < 5; i++) {
		// Empty files are enough, since only their names matter for the removal.
		FILE *file = fopen((directory / ("old0000000" + std::to_string(i) + ".png")).string().c_str(), "w");
		fclose(file);
	}
	FILE *file = fopen((directory / "old00000009.png").string().c_str(), "w");
	fclose(file);
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	ASSERT_EQ(writer.write_begin(Size2i(4, 4), 60, path_of("old.png")), OK);
	// The frames are removed counting up from 0 until a number is missing. Here that is 5, so 4 is
	// the last to go.
	EXPECT_FALSE(std::filesystem::exists(directory / "old00000004.png"));
	EXPECT_TRUE(std::filesystem::exists(directory / "old00000009.png")); // After the first gap.
	ErrorCapture capture;
	EXPECT_EQ(writer.write_begin(Size2i(4, 4), 60, path_of("missing/take.png")), FAILED);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(MovieWriterTest, RelativePathsAreUnderTheProjectAndTheExtensionIsDropped) {
	// Makes the test's directory the project directory, so the relative path below ends up inside
	// it.
	settings->set_resource_path(String::parse_utf8(directory.string().c_str()));
	// Has to exist beforehand, because write_begin fails on a directory that isn't there.
	std::filesystem::create_directory(directory / "clips");
	MovieOwned<MovieWriterPNGWAV> owned;
	MovieWriterPNGWAV &writer = *owned.object;
	record(&writer, Size2i(4, 4), 60, "clips/take.png", 2);
	EXPECT_TRUE(std::filesystem::exists(directory / "clips" / "take.wav"));
	expect_recording("clips/take", 2, 4, 4, 48000, 2, 2 * 800, "0,0,0");
}

TEST_F(MovieWriterTest, AMissingDirectorySkipsTheDiskCheckWithAWarning) {
	MovieOwned<MovieWriterPNGWAV> owned;
	ErrorCapture capture;
	owned->begin(Size2i(4, 4), 60, path_of("absent/take.png"));
	// Stops here on another count, since both entries are read by index below.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_NE(capture.errors[0].error.find("the available disk space is not checked"), std::string::npos) << capture.errors[0].error;
	// The writer itself then fails to open the directory, and says so.
	EXPECT_EQ(capture.errors[1].error, "Condition \"d.is_null()\" is true. Returning: FAILED");
}

TEST_F(MovieWriterTest, WavSizesStopAtTheirLimit) {
	uint32_t riff = 0;
	uint32_t data = 0;
	EXPECT_TRUE(MovieWriterPNGWAV::wav_sizes(6400 * 120, riff, data));
	// The RIFF size leaves out its own first 8 bytes, so of the 44 header bytes 36 are added to
	// the data: 768000 + 36 = 768036.
	EXPECT_EQ(riff, 6400u * 120 + 36);
	EXPECT_EQ(data, 6400u * 120);
	ErrorCapture capture;
	// Widened to 64 bits before the addition; in 32 bits the sum would wrap round to 6399 and look
	// like a small file.
	EXPECT_FALSE(MovieWriterPNGWAV::wav_sizes(uint64_t(UINT32_MAX) + 6400, riff, data));
	EXPECT_EQ(riff, UINT32_MAX);
	// Held 36 below the limit, so that the RIFF size, which is the data plus 36, still fits in 32
	// bits.
	EXPECT_EQ(data, UINT32_MAX - 36);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(MovieWriterTest, AScriptWriterWithOneMethodReportsEachMissingMethodOnce) {
	MovieWriter *writer = memnew(MovieWriter);
	ScriptedInstance *script = memnew(ScriptedInstance);
	// The script knows just this method, with one argument; every other call on the writer meets a
	// missing one.
	script->define("_handles_file", 1, [](const Variant **p_args) { return Variant(String(*p_args[0]).ends_with(".mov")); });
	// The script instance now belongs to the writer, so the test deletes only the writer.
	writer->set_script_instance(script);
	MovieWriter::add_writer(writer);
	EXPECT_EQ(MovieWriter::find_writer_for_file("clip.mov"), writer);
	EXPECT_EQ(MovieWriter::find_writer_for_file("clip.png"), nullptr);

	ErrorCapture capture;
	writer->begin(Size2i(8, 8), 60, path_of("clip.mov"));
	std::vector<std::string> missing;
	for (const CapturedError &e : capture.errors) {
		// Searching backwards from position 0 can match only at the start, so this is a prefix
		// test. The text is looked for in both fields, and unrelated warnings are passed over.
		if (e.error.rfind("Required virtual method", 0) == 0 || e.message.rfind("Required virtual method", 0) == 0) {
			missing.push_back(e.error + e.message);
		}
	}
	ASSERT_EQ(missing.size(), 3u);
	// The entries stand in the order in which begin calls the methods: mix rate, speaker mode,
	// then _write_begin.
	EXPECT_NE(missing[0].find("Required virtual method MovieWriter::_get_audio_mix_rate must be overridden before calling."), std::string::npos);
	EXPECT_NE(missing[1].find("MovieWriter::_get_audio_speaker_mode"), std::string::npos);
	EXPECT_NE(missing[2].find("MovieWriter::_write_begin"), std::string::npos);
	// With no answer from the script the defaults apply: 48000 Hz and stereo, hence two channels.
	EXPECT_EQ(writer->get_mix_rate(), 48000u);
	EXPECT_EQ(writer->get_audio_channels(), 2u);

	// A second writer of the same kind misses the same methods silently.
	MovieWriter *second = memnew(MovieWriter);
	// Compared with the count at the end: a missing method is reported once for the class, not
	// once for each writer.
	const size_t reports = capture.errors.size();
	EXPECT_EQ(second->get_audio_mix_rate(), 48000u);
	// The answer for a missing _write_begin is an error, not OK, so a recording can't go ahead
	// without it.
	EXPECT_EQ(second->write_begin(Size2i(1, 1), 1, String()), ERR_UNCONFIGURED);
	EXPECT_EQ(capture.errors.size(), reports);
	memdelete(second);
	// The list still holds this writer until TearDown clears it, so no search may follow here.
	memdelete(writer);
}

} // namespace
