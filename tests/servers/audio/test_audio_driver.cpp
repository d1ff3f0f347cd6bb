// The driver base, the driver registry with its fall-back to the dummy, and the dummy driver in
// both modes, including a speaker mode changed after init.

#include "tests/servers/audio/audio_test_support.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A driver that records its calls and fails init when asked to.
class AudioRegistryTestDriver : public AudioDriver {
	Mutex mutex;

public:
	// Owned by the driver because get_name() returns its c_str(), a pointer that is valid only
	// while this string lives unchanged.
	std::string name;
	bool fail_init = false;
	int init_calls = 0;
	int finish_calls = 0;

	explicit AudioRegistryTestDriver(const std::string &p_name, bool p_fail = false) :
			name(p_name), fail_init(p_fail) {}
	const char *get_name() const override { return name.c_str(); }
	// The call is counted before the outcome is chosen, so a failed attempt also shows in
	// init_calls. The fall-back rows of the selection table rely on that.
	Error init() override {
		init_calls++;
		return fail_init ? ERR_CANT_OPEN : OK;
	}
	void start() override {}
	int get_mix_rate() const override { return 48000; }
	AudioServer::SpeakerMode get_speaker_mode() const override { return AudioServer::SPEAKER_MODE_STEREO; }
	void lock() override { mutex.lock(); }
	void unlock() override { mutex.unlock(); }
	void finish() override { finish_calls++; }

	// These forwarders give the tests a way to call base-class helpers directly, without a server
	// or a real device.
	int configured_mix_rate() { return _get_configured_mix_rate(); }
	void write_input(int32_t p_sample) { input_buffer_write(p_sample); }
	void size_input(int p_frames) { init_input_buffer(p_frames); }
	void process(int p_frames, int32_t *p_buffer, bool p_update) { server_process(p_frames, p_buffer, p_update); }
};

// Exercises the registry with just the OS and the project settings in place, no audio server. The
// manager and the dummy instance are shared by the whole process, so set-up and tear-down both
// bring them to a known state.
class AudioDriverRegistry : public ObjectLeakCheckTest {
protected:
	OS_Linux *os = nullptr;
	ProjectSettings *settings = nullptr;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = new OS_Linux;
		settings = memnew(ProjectSettings);
		AudioDriverManager::reset();
		// Manual mode, so that no thread mixes behind the tests' backs when initialize() ends on
		// the dummy.
		AudioDriverDummy::get_dummy_instance()->set_use_threads(false);
	}
	void TearDown() override {
		// finish() has to run before the reset, since the loop reaches the drivers through the
		// registry. It also means that a driver still listed here must be alive, so tests that
		// register their own drivers reset before those are destroyed.
		for (int i = 0; i < AudioDriverManager::get_driver_count(); i++) {
			AudioDriverManager::get_driver(i)->finish();
		}
		AudioDriverManager::reset();
		// The dummy outlives this test, so the mode and the rate are put back for whatever runs
		// next in the process.
		AudioDriverDummy::get_dummy_instance()->set_use_threads(true);
		AudioDriverDummy::get_dummy_instance()->set_mix_rate(-1);
		memdelete(settings);
		delete os;
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(AudioDriverRegistry, SelectionAndFallBackTable) {
	// With the platform driver at index 0 and the dummy at 1, index picks one of the two. 7 and -1
	// lie outside the registry and count as no preference.
	const struct {
		const char *label;
		int index;
		bool platform_fails;
		const char *current;
		int platform_inits;
		bool warned;
	} cases[] = {
		{ "platform chosen and working", 0, false, "Platform", 1, false },
		{ "platform failing falls back with a warning", 0, true, "Dummy", 1, true },
		{ "dummy chosen: platform never asked", 1, false, "Dummy", 0, false },
		{ "no preference tries the platform first", 7, false, "Platform", 1, false },
		{ "no preference, platform failing", -1, true, "Dummy", 1, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		// Back to the dummy alone, so that the platform driver takes index 0 and moves the dummy
		// to 1 in every row.
		AudioDriverManager::reset();
		AudioRegistryTestDriver platform("Platform", c.platform_fails);
		AudioDriverManager::add_driver(&platform);
		ASSERT_EQ(AudioDriverManager::get_driver_count(), 2);
		EXPECT_EQ(std::string(AudioDriverManager::get_driver(1)->get_name()), "Dummy");
		ErrorCapture capture;
		AudioDriverManager::initialize(c.index);
		ASSERT_NE(AudioDriver::get_singleton(), nullptr);
		EXPECT_EQ(std::string(AudioDriver::get_singleton()->get_name()), c.current);
		EXPECT_EQ(platform.init_calls, c.platform_inits);
		// An assertion rather than an expectation, because errors[0] is read next and must exist.
		ASSERT_EQ(capture.errors.size(), c.warned ? 1u : 0u);
		if (c.warned) {
			EXPECT_EQ(capture.errors[0].error, "All audio drivers failed, falling back to the dummy driver.");
		}
		AudioDriverDummy::get_dummy_instance()->finish();
		// The platform driver lives on this iteration's stack. Without the reset the registry
		// would keep a dangling pointer, and the next initialize() or TearDown() would call
		// through it.
		AudioDriverManager::reset();
	}
	// The dummy alone: no warning.
	ErrorCapture capture;
	// With nothing else registered, landing on the dummy is the normal outcome and not a failure.
	AudioDriverManager::initialize(-1);
	EXPECT_EQ(std::string(AudioDriver::get_singleton()->get_name()), "Dummy");
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(AudioDriverRegistry, TheTableHoldsNineDriversBeforeTheDummy) {
	std::vector<AudioRegistryTestDriver *> drivers;
	for (int i = 0; i < 10; i++) {
		// Allocated one by one because the manager is handed raw pointers. Objects stored directly
		// in the vector would move when it grows.
		drivers.push_back(new AudioRegistryTestDriver("Driver " + std::to_string(i)));
	}
	ErrorCapture capture;
	// The dummy already takes one of the ten slots. Drivers 0 to 8 fill the rest and push it to
	// index 9, and the tenth add is refused with the count at 10.
	for (AudioRegistryTestDriver *driver : drivers) {
		AudioDriverManager::add_driver(driver);
	}
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"driver_count >= MAX_DRIVERS\" is true.");
	EXPECT_EQ(AudioDriverManager::get_driver_count(), 10);
	EXPECT_EQ(std::string(AudioDriverManager::get_driver(8)->get_name()), "Driver 8");
	EXPECT_EQ(std::string(AudioDriverManager::get_driver(9)->get_name()), "Dummy");
	// One past the end gives null and logs an error, which becomes the last one recorded, after
	// the refused add.
	EXPECT_EQ(AudioDriverManager::get_driver(10), nullptr);
	EXPECT_EQ(capture.last_error(), "Index p_driver = 10 is out of bounds (driver_count = 10).");
	// Must come before the deletes, because TearDown() calls finish() on whatever the registry
	// still lists.
	AudioDriverManager::reset();
	for (AudioRegistryTestDriver *driver : drivers) {
		delete driver;
	}
}

TEST_F(AudioDriverRegistry, BaseDefaultsMixRateAndTiming) {
	AudioRegistryTestDriver driver("Base");
	EXPECT_EQ(driver.get_output_device_list().size(), 1);
	EXPECT_EQ(driver.get_output_device_list()[0], "Default");
	EXPECT_EQ(driver.get_input_device_list()[0], "Default");
	EXPECT_EQ(driver.get_input_device(), "Default");
	EXPECT_EQ(driver.input_start(), FAILED);
	EXPECT_EQ(driver.input_stop(), FAILED);
	EXPECT_EQ(driver.get_latency(), 0.0f);
	// Matches the test driver's own get_mix_rate(), not the 44100 of the project setting.
	EXPECT_EQ(driver.get_input_mix_rate(), 48000);

	AudioDriverManager::initialize(-1); // Defines the settings.
	EXPECT_EQ(driver.configured_mix_rate(), 44100);
	// Zero and negative rates are replaced by 44100 with a warning. Positive ones pass through as
	// they are, here from 8000 to 96000.
	const struct {
		int64_t value;
		int expected;
		bool warned;
	} rates[] = { { 0, 44100, true }, { -1, 44100, true }, { 8000, 8000, false }, { 96000, 96000, false } };
	for (const auto &r : rates) {
		settings->set_setting("audio/driver/mix_rate", r.value);
		ErrorCapture capture;
		EXPECT_EQ(driver.configured_mix_rate(), r.expected);
		ASSERT_EQ(capture.errors.size(), r.warned ? 1u : 0u);
		if (r.warned) {
			EXPECT_EQ(capture.errors[0].error, "Invalid mix rate of " + std::to_string(r.value) + ", consider reassigning setting 'audio/driver/mix_rate'. \nDefaulting mix rate to value 44100.");
		}
	}

	// Before any mix the time since the last one is the uptime.
	const double uptime = double(OS::get_singleton()->get_ticks_usec()) / 1000000.0;
	// The clock moves on between the two readings, hence the tolerance of 50 ms. The time to the
	// next mix is the length of the last block minus the time since it. With no block yet that is
	// 0 minus the uptime, a negative number.
	EXPECT_NEAR(driver.get_time_since_last_mix(), uptime, 0.05);
	EXPECT_NEAR(driver.get_time_to_next_mix(), -uptime, 0.05);
	int32_t buffer[8] = {};
	// With the last argument false the call leaves the timing alone, so the frame count stays at
	// 0.
	driver.process(2, buffer, false);
	EXPECT_EQ(driver.get_last_mix_frames(), 0u);
	driver.process(4410, nullptr, true); // No server: the buffer is not touched.
	EXPECT_EQ(driver.get_last_mix_frames(), 4410u);
	// 4410 frames at 48000 Hz last about 0.092 s, less the few microseconds since the call.
	EXPECT_NEAR(driver.get_time_to_next_mix(), 4410.0 / 48000.0, 0.05);
}

TEST_F(AudioDriverRegistry, TheCaptureRingWrapsAndWarnsWhenEmpty) {
	AudioRegistryTestDriver driver("Capture");
	{
		ErrorCapture capture;
		// Nothing has sized the ring yet, so position 0 is already outside it. The write is
		// reported and dropped.
		driver.write_input(5);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "input_buffer_write: Invalid input_position=0 input_buffer.size()=0");
	}
	driver.size_input(1); // 8 samples.
	// Samples 1 to 8 fill slots 0 to 7, then 9 and 10 wrap round to slots 0 and 1. The position
	// ends at 2, where the old 3 is still waiting to be overwritten, and the size stays at the
	// capacity of 8.
	for (int i = 1; i <= 10; i++) {
		driver.write_input(i);
	}
	EXPECT_EQ(driver.get_input_position(), 2u);
	EXPECT_EQ(driver.get_input_size(), 8u);
	const Vector<int32_t> ring = driver.get_input_buffer();
	EXPECT_EQ(ring[0], 9);
	EXPECT_EQ(ring[1], 10);
	EXPECT_EQ(ring[2], 3);
}

// The dummy stays in manual mode here, so blocks are mixed only when a test asks for them.
class AudioDummyDriverManual : public AudioServerTest {};

TEST_F(AudioDummyDriverManual, MixAudioFillsChunksContiguouslyAndRefusesWhenThreaded) {
	EXPECT_EQ(dummy->get_channels(), 2u);
	// 10000 stereo frames take 20000 samples, and 4 more stand guard behind them. The fill is not
	// zero, since silence would otherwise be indistinguishable from untouched memory.
	std::vector<int32_t> out(20000 + 4, 0x12345678);
	dummy->mix_audio(10000, out.data());
	EXPECT_EQ(server->get_driver_request_count(), 3u) << "chunks of 4096, 4096 and 1808 frames";
	// Holds the size of the last chunk, not of the whole request: 10000 - 2 * 4096 = 1808.
	EXPECT_EQ(dummy->get_last_mix_frames(), 1808u);
	EXPECT_EQ(out[19999], 0);
	EXPECT_EQ(out[20000], 0x12345678) << "nothing past the request";
	dummy->mix_audio(0, out.data());
	EXPECT_EQ(server->get_driver_request_count(), 3u);

	// The flag alone decides the refusal. It is put back right after the call so that the fixture
	// is torn down in manual mode.
	dummy->set_use_threads(true);
	ErrorCapture capture;
	dummy->mix_audio(10, out.data());
	dummy->set_use_threads(false);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"use_threads == true\" is true.");
}

TEST_F(AudioDummyDriverManual, ASpeakerModeSetAfterInitResizesTheBlockBuffer) {
	Ref<AudioTestPlayback> playback;
	playback.instantiate();
	server->start_playback_stream(playback, "Master", audio_test_volumes(0.5f, 0.5f));
	mix(4096);
	// As the movie writer does after init: 7.1 output, 8 samples per frame.
	dummy->set_speaker_mode(AudioServer::SPEAKER_SURROUND_71);
	EXPECT_EQ(dummy->get_channels(), 8u);
	// Room for one full block at 8 samples per frame, plus 8 guard samples.
	std::vector<int32_t> out(4096 * 8 + 8, 0x0badf00d);
	dummy->mix_audio(4096, out.data());
	// Channels are kept as stereo pairs, so 8 output channels make 4 per bus.
	EXPECT_EQ(server->get_bus_channels(0), 4);
	EXPECT_EQ(out[4096 * 8], 0x0badf00d);
	// This is the first sample of the last frame, 4095 * 8 = 32760. It proves that the whole block
	// was written at the new width.
	EXPECT_NE(out[4096 * 8 - 8], 0x0badf00d);
	server->stop_playback_stream(playback);
	// The stop takes effect as a fade in the next block, and update() then lets the server drop
	// the playback.
	mix(512);
	server->update();
}

class AudioDummyDriverThreaded : public AudioServerTest {
protected:
	void configure_driver() override {
		dummy->set_use_threads(true);
		dummy->set_mix_rate(48000);
		dummy->set_speaker_mode(AudioServer::SPEAKER_MODE_STEREO);
	}
};

TEST_F(AudioDummyDriverThreaded, TheThreadMixesWhileActive) {
	EXPECT_EQ(server->get_mix_rate(), 48000.0f);
	const uint64_t start = OS::get_singleton()->get_ticks_usec();
	// A block of 4096 frames lasts about 85 ms at 48000 Hz, so two arrive well within the 3 s
	// limit. The limit only keeps a dead thread from hanging the test.
	while (server->get_driver_request_count() < 2 && OS::get_singleton()->get_ticks_usec() - start < 3000000) {
		OS::get_singleton()->delay_usec(1000);
	}
	EXPECT_GE(server->get_driver_request_count(), 2u);
	EXPECT_EQ(dummy->get_last_mix_frames(), 4096u);
	ErrorCapture capture;
	int32_t buffer[4];
	// While the thread drives the mix, a request by hand is refused.
	dummy->mix_audio(1, buffer);
	EXPECT_EQ(capture.last_error(), "Condition \"use_threads == true\" is true.");
}

TEST(AudioDummyDriverAlone, FinishWithoutInitDoesNothing) {
	AudioDriverDummy dummy;
	// Covers both a finish without an init and a repeated finish, on a local instance so that the
	// shared dummy is not touched.
	dummy.finish();
	dummy.finish();
	EXPECT_EQ(std::string(dummy.get_name()), "Dummy");
}

} // namespace
