// Input: joypad motion sensors (bias-corrected gyroscope, accelerometer, gravity estimate and the
// manual gyroscope calibration), the driver's feature report, and the handheld vibration request.
#include "core/input/input.h"

#include "core/errors/error_macros.h"
#include "core/os/os.h"

#include <cmath>

namespace {

// Connects the joypad driver, one motion tracker per device and the public getters. A driver's
// feature report creates the tracker in joy_motion; later samples are converted from radians and
// m/s² to degrees and g, fed to the tracker, and converted back when read. The same entry holds
// the enabled, calibrating and calibrated flags, and calls for a device without an entry do
// nothing or return an empty value. The public joypad methods lock the shared mutex, while
// _update_joy_features() and _erase_joy_motion() do not lock it themselves.
constexpr float STANDARD_GRAVITY = 9.80665f;
constexpr float PI_F = 3.1415927f;

// Without an OS object every time is 0, so time steps come out as 0 as well.
uint64_t motion_ticks_msec() {
	const OS *os = OS::get_singleton();
	return os ? os->get_ticks_msec() : 0;
}

Vector3 deg_to_rad3(const Vector3 &p_v) {
	return Vector3(p_v.x * PI_F / 180.0f, p_v.y * PI_F / 180.0f, p_v.z * PI_F / 180.0f);
}

Vector3 rad_to_deg3(const Vector3 &p_v) {
	return Vector3(p_v.x * 180.0f / PI_F, p_v.y * 180.0f / PI_F, p_v.z * 180.0f / PI_F);
}

} // namespace

// Stores the driver's pointer, not a copy, so the object must outlive its use by this joypad
// entry. An unknown device is ignored.
void Input::set_joy_features(int p_device, JoypadFeatures *p_features) {
	MutexLock lock(mutex);
	Joypad *joypad = joy_names.getptr(p_device);
	if (!joypad) {
		return;
	}
	joypad->features = p_features;
	_update_joy_features(p_device);
}

void Input::_update_joy_features(int p_device) {
	Joypad *joypad = joy_names.getptr(p_device);
	if (!joypad || !joypad->features) {
		return;
	}
	if (joypad->features->has_joy_vibration()) {
		joypad->has_vibration = true;
	}
	if (joypad->features->has_joy_light()) {
		joypad->has_light = true;
	}
	if (!joypad->features->has_joy_motion_sensors()) {
		return;
	}
	// The index operator creates the entry, and its mere existence is what
	// has_joy_motion_sensors() reports, so this must stay behind the sensor check above.
	MotionInfo &motion = joy_motion[p_device];
	if (motion.tracker) {
		// A repeated report restarts the existing tracker, so no second one is allocated over the
		// pointer.
		motion.tracker->reset();
	} else {
		motion.tracker = memnew(JoypadMotionTracker);
	}
	// The time step of the first sample counts from this moment.
	motion.last_sample_msec = motion_ticks_msec();
}

void Input::_erase_joy_motion(int p_device) {
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (!motion) {
		return;
	}
	// The entry holds a raw pointer, so the tracker must be deleted before the entry that leads to
	// it is erased.
	if (motion->tracker) {
		memdelete(motion->tracker);
	}
	joy_motion.erase(p_device);
}

bool Input::has_joy_motion_sensors(int p_device) const {
	MutexLock lock(mutex);
	return joy_motion.has(p_device);
}

bool Input::is_joy_motion_sensors_enabled(int p_device) const {
	MutexLock lock(mutex);
	const MotionInfo *motion = joy_motion.getptr(p_device);
	return motion && motion->sensors_enabled;
}

// The flag is a condition for starting and stopping a calibration; joy_motion_sensors() processes
// samples without looking at it.
void Input::set_joy_motion_sensors_enabled(int p_device, bool p_enable) {
	MutexLock lock(mutex);
	Joypad *joypad = joy_names.getptr(p_device);
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (!joypad || !joypad->features || !motion) {
		return;
	}
	joypad->features->set_joy_motion_sensors_enabled(p_enable);
	motion->sensors_enabled = p_enable;
}

float Input::get_joy_motion_sensors_rate(int p_device) const {
	MutexLock lock(mutex);
	const MotionInfo *motion = joy_motion.getptr(p_device);
	return motion ? motion->rate : 0.0f;
}

// The rate is only recorded here. The tracker's time step comes from the clock, not from this
// value.
void Input::set_joy_motion_sensors_rate(int p_device, float p_rate) {
	MutexLock lock(mutex);
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (motion) {
		motion->rate = p_rate;
	}
}

void Input::joy_motion_sensors(int p_device, const Vector3 &p_accelerometer, const Vector3 &p_gyroscope) {
	MutexLock lock(mutex);
	// A rejected sample leaves last_sample_msec alone, so the next accepted one gets a time step
	// that spans the whole gap.
	if (!is_joypad_input_accepted()) {
		return;
	}
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (!motion || !motion->tracker) {
		return;
	}
	const Vector3 gyro = rad_to_deg3(p_gyroscope);
	// The sign is flipped along with the unit: 9.80665 on an axis becomes -1 g.
	// get_joy_accelerometer() flips it back.
	const Vector3 accel(-p_accelerometer.x / STANDARD_GRAVITY, -p_accelerometer.y / STANDARD_GRAVITY, -p_accelerometer.z / STANDARD_GRAVITY);
	const uint64_t now = motion_ticks_msec();
	// Samples 16 ms apart give 0.016 s; two within the same millisecond give 0.
	const float dt = float(now - motion->last_sample_msec) / 1000.0f;
	motion->last_sample_msec = now;
	motion->tracker->process_sample(gyro.x, gyro.y, gyro.z, accel.x, accel.y, accel.z, dt);
}

Vector3 Input::get_joy_accelerometer(int p_device) const {
	MutexLock lock(mutex);
	const MotionInfo *motion = joy_motion.getptr(p_device);
	if (!is_joypad_input_accepted() || !motion || !motion->tracker) {
		return Vector3();
	}
	// The tracker stores linear acceleration as sample plus gravity, so this difference is the
	// negated sample in g. A sample of -1 g comes back as 9.80665, whatever the gravity estimate
	// is.
	return (motion->tracker->get_gravity() - motion->tracker->get_linear_acceleration()) * STANDARD_GRAVITY;
}

Vector3 Input::get_joy_gravity(int p_device) const {
	MutexLock lock(mutex);
	const MotionInfo *motion = joy_motion.getptr(p_device);
	if (!is_joypad_input_accepted() || !motion || !motion->tracker) {
		return Vector3();
	}
	const Vector3 gravity = motion->tracker->get_gravity();
	const float length_squared = gravity.x * gravity.x + gravity.y * gravity.y + gravity.z * gravity.z;
	// Gravity is zero until a sample has been processed, and dividing by its length would then
	// give NaN.
	if (!std::isfinite(gravity.x) || !std::isfinite(gravity.y) || !std::isfinite(gravity.z) || length_squared == 0.0f || !std::isfinite(length_squared)) {
		return Vector3();
	}
	const float length = std::sqrt(length_squared);
	// Only the direction of the estimate counts: (0, -0.5, 0) is returned as (0, -9.80665, 0).
	return Vector3(gravity.x / length, gravity.y / length, gravity.z / length) * STANDARD_GRAVITY;
}

Vector3 Input::get_joy_gyroscope(int p_device) const {
	MutexLock lock(mutex);
	const MotionInfo *motion = joy_motion.getptr(p_device);
	if (!is_joypad_input_accepted() || !motion || !motion->tracker) {
		return Vector3();
	}
	// The offset was subtracted when the sample arrived, so a changed calibration shows from the
	// next sample on.
	return deg_to_rad3(motion->tracker->get_gyro());
}

void Input::start_joy_motion_sensors_calibration(int p_device) {
	MutexLock lock(mutex);
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (!motion || !motion->tracker) {
		return;
	}
	CHECK_FAIL_MSG(!motion->sensors_enabled, "Motion sensors are not enabled on the joypad.");
	CHECK_FAIL_MSG(motion->calibrating, "Calibration already in progress.");
	// Old sums must go first, or the new mean would mix in samples of an earlier calibration.
	motion->tracker->clear_calibration_sums();
	motion->tracker->set_calibrating(true);
	motion->calibrating = true;
	// Until the calibration is stopped, get_joy_motion_sensors_calibration() returns an empty
	// dictionary.
	motion->calibrated = false;
}

void Input::stop_joy_motion_sensors_calibration(int p_device) {
	MutexLock lock(mutex);
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (!motion || !motion->tracker) {
		return;
	}
	CHECK_FAIL_MSG(!motion->sensors_enabled, "Motion sensors are not enabled on the joypad.");
	CHECK_FAIL_MSG(!motion->calibrating, "Calibration hasn't been started.");
	// The sums stay in the tracker, which derives the offset from them on demand, so no result has
	// to be computed here.
	motion->tracker->set_calibrating(false);
	motion->calibrating = false;
	motion->calibrated = true;
}

void Input::clear_joy_motion_sensors_calibration(int p_device) {
	MutexLock lock(mutex);
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (!motion || !motion->tracker) {
		return;
	}
	// The offset falls back to zero. A calibration in progress goes on and collects afresh from
	// the next sample.
	motion->tracker->clear_calibration_sums();
}

Dictionary Input::get_joy_motion_sensors_calibration(int p_device) const {
	MutexLock lock(mutex);
	Dictionary calibration;
	const MotionInfo *motion = joy_motion.getptr(p_device);
	if (!motion || !motion->tracker || !motion->calibrated) {
		return calibration;
	}
	// Key and unit, radians per second, match what set_joy_motion_sensors_calibration() reads, so
	// the dictionary can be stored and applied again.
	calibration["gyroscope_offset"] = deg_to_rad3(motion->tracker->get_gyro_offset());
	return calibration;
}

void Input::set_joy_motion_sensors_calibration(int p_device, const Dictionary &p_calibration) {
	MutexLock lock(mutex);
	MotionInfo *motion = joy_motion.getptr(p_device);
	if (!motion || !motion->tracker) {
		return;
	}
	CHECK_FAIL_MSG(motion->calibrating, "Calibration is currently in progress.");
	const Vector3 offset = p_calibration.get("gyroscope_offset", Variant());
	// A non-finite offset would poison the smoothing state of the tracker for good.
	CHECK_FAIL_MSG(!offset.is_finite(), "The gyroscope offset must be finite.");
	motion->tracker->set_gyro_offset(rad_to_deg3(offset));
	motion->calibrating = false;
	motion->calibrated = true;
}

bool Input::is_joy_motion_sensors_calibrated(int p_device) const {
	MutexLock lock(mutex);
	const MotionInfo *motion = joy_motion.getptr(p_device);
	return motion && motion->calibrated;
}

bool Input::is_joy_motion_sensors_calibrating(int p_device) const {
	MutexLock lock(mutex);
	const MotionInfo *motion = joy_motion.getptr(p_device);
	return motion && motion->calibrating;
}

// Touches no joypad state and therefore takes no lock; without an OS object the request is
// dropped.
void Input::vibrate_handheld(int p_duration_ms, float p_amplitude) {
	if (OS *os = OS::get_singleton()) {
		os->vibrate_handheld(p_duration_ms, p_amplitude);
	}
}

void Input::_vibrate_handheld_compat(int p_duration_ms) {
	vibrate_handheld(p_duration_ms, -1.0f);
}
