// Joypad motion sensors: the tracker against a single-precision reference model on a sample
// stream, the feature report that creates the motion record, sample intake with its millisecond
// time step, the readers' unit conversions, the calibration flags and their failures, and the
// handheld vibration request.
#include "core/input/input.h"

#include "core/input/joypad_motion_tracker.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/object/message_queue.h"
#include "platform/linux/os_linux.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Standard gravity in m/s². Input takes and returns accelerations in this unit, while the tracker
// works in multiples of g, so a resting pad reads a length of 1 there.
constexpr float GRAVITY = 9.80665f;

// The Linux OS with a clock the test moves, recording handheld vibration requests.
class MotionTestOS : public OS_Linux {
public:
	// Microseconds, starting at 1000 ms. Time stands still unless a test calls advance_msec(), so
	// two samples in a row without it have a time step of zero.
	mutable uint64_t ticks = 1000000;
	std::vector<std::pair<int, float>> vibrations;
	uint64_t get_ticks_usec() const override { return ticks; }
	void vibrate_handheld(int p_duration_ms, float p_amplitude) override { vibrations.emplace_back(p_duration_ms, p_amplitude); }
	void advance_msec(uint64_t p_msec) { ticks += p_msec * 1000; }
};

// Stands in for the driver's side of a joypad. Input asks it once per feature report whether
// motion sensors exist, and passes enable requests on to it.
class FakeFeatures : public Input::JoypadFeatures {
public:
	bool motion = true;
	bool vibration = false;
	// One entry per request that reached the driver, in call order, so a request that was dropped
	// leaves no entry.
	std::vector<bool> switched;
	bool has_joy_vibration() const override { return vibration; }
	bool has_joy_motion_sensors() const override { return motion; }
	void set_joy_motion_sensors_enabled(bool p_enable) override { switched.push_back(p_enable); }
};

class InputMotionTest : public ObjectLeakCheckTest {
protected:
	MotionTestOS *os = nullptr;
	MessageQueue *queue = nullptr;
	Input *input = nullptr;
	// Input keeps a pointer to this object, so it must outlive input. As a fixture member it does:
	// TearDown deletes input first. Devices connected in one test share it, so changing a flag
	// affects later reports of each of them.
	FakeFeatures features;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = memnew(MotionTestOS);
		queue = memnew(MessageQueue(1));
		input = memnew(Input);
	}
	void TearDown() override {
		memdelete(input);
		queue->clear();
		memdelete(queue);
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}
	void connect(int p_device) {
		// The order matters: the connection creates the joypad record, and the feature report then
		// adds the motion record to it.
		input->joy_connection_changed(p_device, true, "Pad", "0300000000000000000000000000000f", Dictionary());
		input->set_joy_features(p_device, &features);
	}
	// One driver sample: the controller held still, gravity along -y, accelerometer negated by the driver.
	void still_sample(int p_device, const Vector3 &p_gyro = Vector3()) {
		input->joy_motion_sensors(p_device, Vector3(0, -GRAVITY, 0), p_gyro);
	}
};

void expect_near3(const Vector3 &p_actual, const Vector3 &p_expected, float p_tolerance, const std::string &p_what) {
	EXPECT_NEAR(p_actual.x, p_expected.x, p_tolerance) << p_what;
	EXPECT_NEAR(p_actual.y, p_expected.y, p_tolerance) << p_what;
	EXPECT_NEAR(p_actual.z, p_expected.z, p_tolerance) << p_what;
}

} // namespace

TEST(JoypadMotionTrackerReference, MatchesFloat32ModelOnSampleStream) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/input/joy_motion_tracker.txt");
	ASSERT_TRUE(file.is_open());
	// One tracker runs through the whole file. Each expected row depends on the state left by the
	// rows before it, so rows can't be reordered or dropped.
	JoypadMotionTracker tracker;
	std::string line;
	int rows = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream in(line);
		int calibrating = 0;
		// Column layout: 0-2 gyroscope, 3-5 accelerometer, 6 time step in seconds, then the
		// expected results: 7-9 gyroscope, 10-12 gravity, 13-15 linear acceleration, 16-18
		// smoothed acceleration, 19 shakiness.
		float v[20];
		in >> calibrating;
		for (float &value : v) {
			in >> value;
		}
		// Catches a row with too few or unreadable columns before its values are used.
		ASSERT_FALSE(in.fail()) << line;
		tracker.set_calibrating(calibrating != 0);
		tracker.process_sample(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
		const std::string where = "row " + std::to_string(rows);
		expect_near3(tracker.get_gyro(), Vector3(v[7], v[8], v[9]), 2e-3f, where + " gyro");
		expect_near3(tracker.get_gravity(), Vector3(v[10], v[11], v[12]), 2e-4f, where + " gravity");
		expect_near3(tracker.get_linear_acceleration(), Vector3(v[13], v[14], v[15]), 2e-4f, where + " linear");
		expect_near3(tracker.get_smoothed_accel(), Vector3(v[16], v[17], v[18]), 2e-4f, where + " smoothed");
		EXPECT_NEAR(tracker.get_shakiness(), v[19], 2e-4f) << where;
		rows++;
	}
	// Keeps an empty or cut-off file from passing without having compared anything.
	EXPECT_GT(rows, 300);
}

TEST(JoypadMotionTrackerReference, AllZeroSampleLeavesNoTrace) {
	JoypadMotionTracker tracker;
	tracker.set_calibrating(true);
	// With gyroscope and accelerometer all zero the sample is skipped entirely, even though half a
	// second passed and calibration is on: nothing is added to the mean.
	tracker.process_sample(0, 0, 0, 0, 0, 0, 0.5f);
	EXPECT_EQ(tracker.get_sample_count(), 0);
	EXPECT_EQ(tracker.get_gravity(), Vector3());
	// A zero time step is no reason to skip: a sample with real readings still counts towards the
	// calibration mean.
	tracker.process_sample(10, 0, 0, 0, 1, 0, 0.0f);
	EXPECT_EQ(tracker.get_sample_count(), 1);
	// The running mean includes the sample itself, so it reads zero rotation.
	EXPECT_EQ(tracker.get_gyro(), Vector3());
}

TEST(JoypadMotionTrackerReference, ResetKeepsCalibratingFlag) {
	JoypadMotionTracker tracker;
	tracker.set_calibrating(true);
	tracker.process_sample(1, 2, 3, 0, 1, 0, 0.01f);
	tracker.reset();
	EXPECT_TRUE(tracker.is_calibrating());
	EXPECT_EQ(tracker.get_sample_count(), 0);
	EXPECT_EQ(tracker.get_gravity(), Vector3());
	EXPECT_EQ(tracker.get_smoothed_accel(), Vector3());
	EXPECT_EQ(tracker.get_shakiness(), 0.0f);
}

// Storing an offset replaces the running mean by a single sample with that offset. The mean
// accelerometer magnitude gathered so far survives only if it came from at least two samples; with
// none or one, the gravity length becomes 1. The samples here have magnitude 2, so the expected
// lengths are 1, 1, 2, 2.
TEST(JoypadMotionTrackerReference, StoredOffsetKeepsMeanMagnitudeOfSeveralSamples) {
	struct Case {
		int samples;
		float expected_length;
	};
	for (const Case &test : { Case{ 0, 1.0f }, Case{ 1, 1.0f }, Case{ 2, 2.0f }, Case{ 3, 2.0f } }) {
		JoypadMotionTracker tracker;
		tracker.set_calibrating(true);
		for (int i = 0; i < test.samples; i++) {
			tracker.process_sample(0.5f, 0, 0, 0, 2.0f, 0, 0.0f);
		}
		// Calibration ends first, so that the sample processed further down is corrected by the
		// stored offset and not added to the mean.
		tracker.set_calibrating(false);
		tracker.set_gyro_offset(Vector3(0.5f, 0, 0));
		EXPECT_EQ(tracker.get_sample_count(), 1);
		EXPECT_EQ(tracker.get_gravity_length(), test.expected_length) << test.samples;
		EXPECT_EQ(tracker.get_gyro_offset(), Vector3(0.5f, 0, 0));
		// A long still step closes the gap at once: the estimate takes the gravity length.
		tracker.process_sample(0.5f, 0, 0, 0, 1.0f, 0, 100.0f);
		// The accelerometer reads +1 on y, so gravity points to -y. Its length comes from the
		// stored value and not from this sample: after two samples the result is (0, -2, 0). The
		// gyroscope reads 0.5 - 0.5 = 0.
		EXPECT_EQ(tracker.get_gravity(), Vector3(0, -test.expected_length, 0)) << test.samples;
		EXPECT_EQ(tracker.get_gyro(), Vector3());
	}
}

TEST_F(InputMotionTest, FeatureReportCreatesRecordAndDisconnectionRemovesIt) {
	EXPECT_FALSE(input->has_joy_motion_sensors(0));
	// Without a motion record the rate has nowhere to go: the call is dropped and the reader
	// returns 0.
	input->set_joy_motion_sensors_rate(0, 200.0f);
	EXPECT_EQ(input->get_joy_motion_sensors_rate(0), 0.0f);
	connect(0);
	EXPECT_TRUE(input->has_joy_motion_sensors(0));
	EXPECT_FALSE(input->is_joy_motion_sensors_enabled(0)) << "present but switched off";
	input->set_joy_motion_sensors_rate(0, 200.0f);
	EXPECT_EQ(input->get_joy_motion_sensors_rate(0), 200.0f);

	// Device 1 has a joypad record but its driver reports no motion sensors, so no motion record
	// is created.
	features.motion = false;
	input->joy_connection_changed(1, true, "Plain", "", Dictionary());
	input->set_joy_features(1, &features);
	EXPECT_FALSE(input->has_joy_motion_sensors(1));

	input->joy_connection_changed(0, false, "", "", Dictionary());
	EXPECT_FALSE(input->has_joy_motion_sensors(0));
	// The rate of 200 set above went away with the record.
	EXPECT_EQ(input->get_joy_motion_sensors_rate(0), 0.0f);
}

TEST_F(InputMotionTest, EnablingSwitchesTheDriverSensors) {
	input->set_joy_motion_sensors_enabled(0, true);
	EXPECT_TRUE(features.switched.empty()) << "no joypad record";
	connect(0);
	input->set_joy_motion_sensors_enabled(0, true);
	EXPECT_TRUE(input->is_joy_motion_sensors_enabled(0));
	input->set_joy_motion_sensors_enabled(0, false);
	EXPECT_FALSE(input->is_joy_motion_sensors_enabled(0));
	// Just the two calls made after connecting reached the driver; the one without a joypad record
	// did not.
	EXPECT_EQ(features.switched, (std::vector<bool>{ true, false }));
}

TEST_F(InputMotionTest, ReadersConvertUnits) {
	connect(0);
	EXPECT_EQ(input->get_joy_gravity(0), Vector3()) << "before the first sample";
	EXPECT_EQ(input->get_joy_accelerometer(0), Vector3());
	// Needed for the gravity checks: with a time step of zero the estimate would stay at the zero
	// vector.
	os->advance_msec(10);
	const Vector3 accel(1.0f, -9.0f, 2.0f);
	const Vector3 gyro(0.5f, -0.25f, 1.0f);
	input->joy_motion_sensors(0, accel, gyro);
	expect_near3(input->get_joy_accelerometer(0), accel, 1e-4f, "accelerometer round trip");
	expect_near3(input->get_joy_gyroscope(0), gyro, 1e-6f, "gyroscope passes unchanged without calibration");
	const Vector3 gravity = input->get_joy_gravity(0);
	// The reading itself is shorter, sqrt(1 + 81 + 4) = 9.27, so the estimate's length is that of
	// standard gravity and not the sample's.
	EXPECT_NEAR(gravity.length(), GRAVITY, 1e-4f);
	// The driver negates the reading, so the estimate moves toward the reading's own direction.
	EXPECT_GT(gravity.dot(accel), 0.0f);
	EXPECT_EQ(input->get_joy_gyroscope(7), Vector3()) << "unknown device";
}

TEST_F(InputMotionTest, TimeStepIsMeasuredInMillisecondsFromTheRecord) {
	connect(0);
	// Within the same millisecond as the record's creation: no rotation and no correction.
	still_sample(0);
	EXPECT_EQ(input->get_joy_gravity(0), Vector3());
	// 100 ms later the estimate moves; a shaky first sample corrects at 0.1 g per second.
	os->advance_msec(100);
	still_sample(0);
	const Vector3 gravity = input->get_joy_gravity(0);
	// At 0.1 g per second, 0.1 s corrects by just 0.01 g, yet the reader returns the full 9.80665.
	// Starting from zero, even a small correction settles the direction.
	expect_near3(gravity, Vector3(0, -GRAVITY, 0), 1e-4f, "direction");
	EXPECT_NEAR(input->get_joy_accelerometer(0).y, -GRAVITY, 1e-4f);
}

TEST_F(InputMotionTest, IgnoredJoypadsDropSamplesAndKeepTheirTime) {
	connect(0);
	// Samples are dropped only when this option is on and the application is unfocused, so the
	// test needs both calls.
	input->set_ignore_joypad_on_unfocused_application(true);
	input->set_application_focused(false);
	os->advance_msec(50);
	still_sample(0);
	EXPECT_EQ(input->get_joy_accelerometer(0), Vector3());
	input->set_application_focused(true);
	EXPECT_EQ(input->get_joy_gravity(0), Vector3()) << "the dropped sample left no trace";
	// The first sample after focus returns spans the whole unfocused time (dt > 0 moves the estimate).
	still_sample(0);
	// The clock has not moved since the dropped sample. Had that sample stored its time, the step
	// here would be 0 and gravity would still read zero.
	EXPECT_NEAR(input->get_joy_gravity(0).y, -GRAVITY, 1e-4f);
}

TEST_F(InputMotionTest, CalibrationRemovesTheGyroscopeBias) {
	connect(0);
	// Calibration can be started only while the sensors are enabled.
	input->set_joy_motion_sensors_enabled(0, true);
	input->start_joy_motion_sensors_calibration(0);
	EXPECT_TRUE(input->is_joy_motion_sensors_calibrating(0));
	EXPECT_FALSE(input->is_joy_motion_sensors_calibrated(0));
	EXPECT_TRUE(input->get_joy_motion_sensors_calibration(0).is_empty());
	const Vector3 bias(0.02f, -0.01f, 0.005f);
	for (int i = 0; i < 10; i++) {
		os->advance_msec(5);
		still_sample(0, bias);
		// Each sample carries the same bias, so the mean equals the bias from the first sample on
		// and the corrected reading is zero throughout.
		expect_near3(input->get_joy_gyroscope(0), Vector3(), 1e-6f, "running mean removed");
	}
	// Stopping freezes the mean as the offset and marks the device calibrated. Until then the
	// calibration dictionary is empty.
	input->stop_joy_motion_sensors_calibration(0);
	EXPECT_FALSE(input->is_joy_motion_sensors_calibrating(0));
	EXPECT_TRUE(input->is_joy_motion_sensors_calibrated(0));
	const Dictionary calibration = input->get_joy_motion_sensors_calibration(0);
	ASSERT_EQ(calibration.size(), 1);
	expect_near3(calibration["gyroscope_offset"], bias, 1e-6f, "offset");

	os->advance_msec(5);
	// The raw x reading is 1.02. Taking off the offset 0.02 leaves the real rotation of 1, and the
	// y and z bias cancels too.
	still_sample(0, bias + Vector3(1.0f, 0, 0));
	expect_near3(input->get_joy_gyroscope(0), Vector3(1.0f, 0, 0), 1e-5f, "bias removed after calibration");

	input->clear_joy_motion_sensors_calibration(0);
	// Clearing sets the offset to zero but does not take back the calibrated state, so the
	// dictionary still has its entry.
	EXPECT_TRUE(input->is_joy_motion_sensors_calibrated(0));
	EXPECT_EQ(Vector3(input->get_joy_motion_sensors_calibration(0)["gyroscope_offset"]), Vector3());
}

TEST_F(InputMotionTest, SetCalibrationRoundTrips) {
	connect(0);
	Dictionary calibration;
	calibration["gyroscope_offset"] = Vector3(0.1f, -0.2f, 0.3f);
	input->set_joy_motion_sensors_calibration(0, calibration);
	EXPECT_TRUE(input->is_joy_motion_sensors_calibrated(0)) << "sensors need not be enabled";
	expect_near3(input->get_joy_motion_sensors_calibration(0)["gyroscope_offset"], Vector3(0.1f, -0.2f, 0.3f), 1e-6f, "round trip");

	// A dictionary without "gyroscope_offset" counts as a zero offset, so this has the same effect
	// on the offset as clearing it.
	input->set_joy_motion_sensors_calibration(0, Dictionary());
	EXPECT_EQ(Vector3(input->get_joy_motion_sensors_calibration(0)["gyroscope_offset"]), Vector3());

	EXPECT_FALSE(input->is_joy_motion_sensors_calibrating(0));
}

TEST_F(InputMotionTest, NonFiniteCalibrationOffsetIsRefused) {
	connect(0);
	Dictionary good;
	good["gyroscope_offset"] = Vector3(0.1f, 0.0f, 0.0f);
	// A valid offset goes in first, so that the check after the loop can tell "refused and kept"
	// from "reset to zero".
	input->set_joy_motion_sensors_calibration(0, good);
	for (float bad : { NAN, INFINITY, -INFINITY }) {
		Dictionary calibration;
		// One bad component is enough for the whole vector to be refused.
		calibration["gyroscope_offset"] = Vector3(0.0f, bad, 0.0f);
		// Created anew in each round, so the count of one error applies to this value alone.
		ErrorCapture errors;
		input->set_joy_motion_sensors_calibration(0, calibration);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "The gyroscope offset must be finite.");
	}
	expect_near3(input->get_joy_motion_sensors_calibration(0)["gyroscope_offset"], Vector3(0.1f, 0.0f, 0.0f), 1e-6f, "kept");
	os->advance_msec(10);
	// The sample equals the kept offset, so 0.1 - 0.1 must read zero. A NaN that had reached the
	// tracker would show up in this reading or in the gravity length.
	still_sample(0, Vector3(0.1f, 0.0f, 0.0f));
	expect_near3(input->get_joy_gyroscope(0), Vector3(), 1e-6f, "tracker still sound");
	EXPECT_NEAR(input->get_joy_gravity(0).length(), GRAVITY, 1e-4f);
}

TEST_F(InputMotionTest, CalibrationFailuresAreReportedWithoutChange) {
	connect(0);
	{
		ErrorCapture errors;
		input->start_joy_motion_sensors_calibration(0);
		input->stop_joy_motion_sensors_calibration(0);
		ASSERT_EQ(errors.errors.size(), 2u);
		// The error text quotes the condition as written in the source, so renaming these fields
		// in Input changes the strings expected here.
		EXPECT_EQ(errors.errors[0].error, "Condition \"!motion->sensors_enabled\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Motion sensors are not enabled on the joypad.");
		EXPECT_EQ(errors.errors[1].message, "Motion sensors are not enabled on the joypad.");
		EXPECT_FALSE(input->is_joy_motion_sensors_calibrating(0));
	}
	input->set_joy_motion_sensors_enabled(0, true);
	{
		ErrorCapture errors;
		input->stop_joy_motion_sensors_calibration(0);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"!motion->calibrating\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Calibration hasn't been started.");
		// A stop without a start must not mark the device calibrated.
		EXPECT_FALSE(input->is_joy_motion_sensors_calibrated(0));
	}
	input->start_joy_motion_sensors_calibration(0);
	{
		ErrorCapture errors;
		input->start_joy_motion_sensors_calibration(0);
		// Setting an offset is refused while a calibration runs, so the device stays uncalibrated.
		input->set_joy_motion_sensors_calibration(0, Dictionary());
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"motion->calibrating\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Calibration already in progress.");
		EXPECT_EQ(errors.errors[1].message, "Calibration is currently in progress.");
		EXPECT_FALSE(input->is_joy_motion_sensors_calibrated(0));
	}
	// Switching off mid-calibration: stopping fails and the calibration keeps running.
	input->set_joy_motion_sensors_enabled(0, false);
	{
		ErrorCapture errors;
		input->stop_joy_motion_sensors_calibration(0);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Motion sensors are not enabled on the joypad.");
	}
	// To end this calibration the sensors have to be enabled again first; disabling them does not
	// cancel it.
	EXPECT_TRUE(input->is_joy_motion_sensors_calibrating(0));
	// Devices without a record are silent.
	ErrorCapture errors;
	input->start_joy_motion_sensors_calibration(5);
	input->stop_joy_motion_sensors_calibration(5);
	input->set_joy_motion_sensors_calibration(5, Dictionary());
	EXPECT_TRUE(errors.errors.empty());
	EXPECT_TRUE(input->get_joy_motion_sensors_calibration(5).is_empty());
}

TEST_F(InputMotionTest, LaterFeatureReportResetsTheTracker) {
	connect(0);
	os->advance_msec(100);
	still_sample(0);
	// Asserted so that the zero read after the second report proves a reset and not an estimate
	// that never moved.
	ASSERT_NE(input->get_joy_gravity(0), Vector3());
	input->set_joy_motion_sensors_enabled(0, true);
	input->set_joy_motion_sensors_rate(0, 250.0f);
	// A repeated report for a connected device clears the tracker's data but keeps the record with
	// its enabled flag and rate.
	input->set_joy_features(0, &features);
	EXPECT_EQ(input->get_joy_gravity(0), Vector3());
	EXPECT_TRUE(input->is_joy_motion_sensors_enabled(0)) << "flags stay";
	EXPECT_EQ(input->get_joy_motion_sensors_rate(0), 250.0f);
}

TEST_F(InputMotionTest, VibrateHandheldForwardsToTheOS) {
	input->vibrate_handheld(120, 0.5f);
	Callable::CallError error;
	// Called by name with no arguments, which brings in the bound defaults: 500 ms and an
	// amplitude of -1.
	input->callp("vibrate_handheld", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(os->vibrations.size(), 2u);
	EXPECT_EQ(os->vibrations[0], std::make_pair(120, 0.5f));
	EXPECT_EQ(os->vibrations[1], std::make_pair(500, -1.0f));
}

TEST_F(InputMotionTest, MotionMethodsAreBoundInScriptOrder) {
	List<MethodInfo> methods;
	// The last argument leaves out inherited methods, so the list holds those of Input itself.
	ClassDB::get_method_list("Input", &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &method : methods) {
		names.push_back(std::string(String(method.name).utf8().get_data()));
	}
	const std::vector<std::string> expected = { "stop_joy_vibration", "vibrate_handheld", "set_ignore_joypad_on_unfocused_application",
		"is_ignoring_joypad_on_unfocused_application", "get_gravity", "get_accelerometer", "get_magnetometer", "get_gyroscope",
		"get_joy_accelerometer", "get_joy_gravity", "get_joy_gyroscope", "get_joy_motion_sensors_rate", "is_joy_motion_sensors_enabled",
		"set_joy_motion_sensors_enabled", "has_joy_motion_sensors", "start_joy_motion_sensors_calibration", "stop_joy_motion_sensors_calibration",
		"clear_joy_motion_sensors_calibration", "get_joy_motion_sensors_calibration", "set_joy_motion_sensors_calibration",
		"is_joy_motion_sensors_calibrated", "is_joy_motion_sensors_calibrating", "set_gravity", "set_accelerometer", "set_magnetometer",
		"set_gyroscope", "set_joy_light" };
	// The expected names must form one unbroken run, but other methods may stand before or after
	// it. The size check below keeps the copied range inside the list.
	auto first = std::find(names.begin(), names.end(), expected[0]);
	ASSERT_NE(first, names.end());
	ASSERT_GE(size_t(names.end() - first), expected.size());
	EXPECT_EQ(std::vector<std::string>(first, first + expected.size()), expected);
}

TEST_F(InputMotionTest, OneArgumentCompatibilityVariantOfVibrateHandheld) {
	// The probe is never registered; it exists to work out the hash of the one-argument signature.
	// The default goes in before get_hash() because the hash covers default values too, and the
	// test must delete the probe itself.
	MethodBind *probe = make_method_bind(&Input::_vibrate_handheld_compat);
	Vector<Variant> defaults;
	defaults.push_back(500);
	probe->set_default_arguments(defaults);
	const uint32_t hash = probe->get_hash();
	memdelete(probe);

	bool exists = false;
	bool deprecated = false;
	MethodBind *compat = ClassDB::find_method_by_hash("Input", "vibrate_handheld", hash, &exists, &deprecated);
	ASSERT_NE(compat, nullptr);
	EXPECT_TRUE(deprecated);
	// The hash has to lead to the separate compatibility bind and not to the current two-argument
	// method of the same name.
	EXPECT_NE(compat, ClassDB::get_method("Input", "vibrate_handheld"));
	Callable::CallError error;
	compat->call(input, nullptr, 0, error);
	const Variant duration = 40;
	const Variant *args[] = { &duration };
	compat->call(input, args, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// The old form passes on its duration, 500 by default or the given 40, and supplies the
	// amplitude -1 itself.
	EXPECT_EQ(os->vibrations, (std::vector<std::pair<int, float>>{ { 500, -1.0f }, { 40, -1.0f } }));
}

// Runs sample intake on one thread against calibration and the readers on another. The clock is
// not advanced here, because ticks is a plain integer that the driver thread may be reading.
TEST_F(InputMotionTest, DriverSamplesFromAnotherThreadWhileScriptsCalibrate) {
	connect(0);
	input->set_joy_motion_sensors_enabled(0, true);
	std::thread driver([this]() {
		for (int i = 0; i < 2000; i++) {
			input->joy_motion_sensors(0, Vector3(0.1f, -GRAVITY, 0.2f), Vector3(0.01f, 0.02f, -0.01f));
		}
	});
	for (int i = 0; i < 200; i++) {
		input->start_joy_motion_sensors_calibration(0);
		(void)input->get_joy_gyroscope(0);
		(void)input->get_joy_gravity(0);
		// A start and stop may pass with no sample in between, so stopping has to cope with an
		// empty mean.
		input->stop_joy_motion_sensors_calibration(0);
		(void)input->get_joy_motion_sensors_calibration(0);
	}
	// Joined before the final checks, so they see a settled state, and before TearDown deletes the
	// input object the thread uses.
	driver.join();
	EXPECT_TRUE(input->is_joy_motion_sensors_calibrated(0));
	EXPECT_FALSE(input->is_joy_motion_sensors_calibrating(0));
	// Would fail if an empty or half-updated mean had put a NaN or infinity into the stored
	// offset.
	EXPECT_TRUE(input->get_joy_gyroscope(0).is_finite());
}
