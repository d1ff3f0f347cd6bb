// Gyroscope bias removal and gravity estimation for one joypad.
#include "core/input/joypad_motion_tracker.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns raw samples into a corrected turn rate, a gravity vector and a linear acceleration.
// process_sample() subtracts the mean of the calibration sums from the gyroscope and passes the
// result to update_gravity(). There the previous estimate is turned against the controller's
// rotation and then pulled toward the accelerometer reading, more slowly when that reading is
// shaky. The calibration sums also supply the expected length of gravity, so clearing or replacing
// them affects both outputs.
float clamp01(float p_value) {
	if (p_value > 1.0f) {
		return 1.0f;
	}
	if (p_value < 0.0f) {
		return 0.0f;
	}
	return p_value;
}

float length_of(const Vector3 &p_v) {
	return std::sqrt(p_v.x * p_v.x + p_v.y * p_v.y + p_v.z * p_v.z);
}

// Quaternion product in (w, x, y, z) order.
struct Quat {
	float w, x, y, z;
};

// The product is not commutative, so the argument order in counter_rotate() decides the direction
// of the turn.
Quat mul(const Quat &a, const Quat &b) {
	return Quat{
		a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
		a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
		a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
		a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
	};
}

// v <- conj(r) * v * r: the vector turned backwards by r, keeping it in the turning frame.
Vector3 counter_rotate(const Quat &r, const Vector3 &v) {
	// The conjugate is the inverse only for a unit quaternion, so r must have length 1.
	const Quat conj{ r.w, -r.x, -r.y, -r.z };
	const Quat result = mul(mul(conj, Quat{ 0.0f, v.x, v.y, v.z }), r);
	return Vector3(result.x, result.y, result.z);
}

} // namespace

void JoypadMotionTracker::process_sample(float p_gyro_x, float p_gyro_y, float p_gyro_z, float p_accel_x, float p_accel_y, float p_accel_z, float p_dt) {
	// An all-zero sample counts as no data: it changes neither the estimate nor the calibration
	// mean.
	if (p_gyro_x == 0.0f && p_gyro_y == 0.0f && p_gyro_z == 0.0f && p_accel_x == 0.0f && p_accel_y == 0.0f && p_accel_z == 0.0f) {
		return;
	}
	const Vector3 accel(p_accel_x, p_accel_y, p_accel_z);
	const float magnitude = length_of(accel);
	if (calibrating) {
		gyro_sum[0] += p_gyro_x;
		gyro_sum[1] += p_gyro_y;
		gyro_sum[2] += p_gyro_z;
		accel_magnitude_sum += magnitude;
		sample_count++;
	}
	// Read after the sums were updated, so the current sample counts: a first calibration sample
	// of 2 deg/s gives offset 2 and a corrected rate of 0.
	const Vector3 offset = get_gyro_offset();
	const float gravity_length = get_gravity_length();
	const Vector3 corrected(p_gyro_x - offset.x, p_gyro_y - offset.y, p_gyro_z - offset.z);
	update_gravity(corrected, accel, gravity_length, p_dt);
	gyro = corrected;
}

void JoypadMotionTracker::update_gravity(const Vector3 &p_gyro, const Vector3 &p_accel, float p_gravity_length, float p_dt) {
	const float gyro_length = length_of(p_gyro);
	const float speed = gyro_length * PI / 180.0f;
	const float angle = speed * p_dt;
	// At rest the axis stays zero, which avoids a division by zero and makes the rotation the
	// identity.
	const Vector3 axis = gyro_length == 0.0f ? p_gyro : Vector3(p_gyro.x / gyro_length, p_gyro.y / gyro_length, p_gyro.z / gyro_length);
	const float half_sin = std::sin(angle * 0.5f);
	const Quat rotation{ std::cos(angle * 0.5f), axis.x * half_sin, axis.y * half_sin, axis.z * half_sin };

	const float accel_length = length_of(p_accel);
	if (accel_length > 0.0f) {
		const Vector3 direction(p_accel.x / accel_length, p_accel.y / accel_length, p_accel.z / accel_length);
		smoothed_accel = counter_rotate(rotation, smoothed_accel);
		// Halves once per smoothing time: a step of 0.25 s gives 0.5, a step of 0 gives 1.
		const float decay = std::exp2(-p_dt / shakiness_smoothing_time);
		// Jumps to a new peak at once but fades gradually. It must be taken before smoothed_accel
		// absorbs this sample.
		shakiness = std::max(length_of(p_accel - smoothed_accel), shakiness * decay);
		smoothed_accel = p_accel + (smoothed_accel - p_accel) * decay;
		gravity = counter_rotate(rotation, gravity);

		// Gravity is opposite to the reading: (0, 1, 0) with length 1 measures as (0, -1, 0),
		// leaving zero linear acceleration.
		const Vector3 measured = direction * -p_gravity_length;
		const Vector3 gap = measured - gravity;
		const float gap_length = length_of(gap);
		const Vector3 gap_direction = gap_length == 0.0f ? gap : Vector3(gap.x / gap_length, gap.y / gap_length, gap.z / gap_length);

		// Shakiness up to 0.01 gives speed 1.0, 0.4 and above gives 0.1, and 0.205 halfway gives
		// 0.55.
		const float t = clamp01((shakiness - SHAKINESS_LOW) / (SHAKINESS_HIGH - SHAKINESS_LOW));
		float correction = STILL_CORRECTION_SPEED + (SHAKY_CORRECTION_SPEED - STILL_CORRECTION_SPEED) * t;
		const float limit = std::max(MIN_CORRECTION_SPEED, speed * GYRO_CORRECTION_FACTOR);
		if (correction > limit) {
			// Small gaps are held to the limit so corrections stay slow; large ones get full
			// speed. With correction 1, limit 0.01 and gap 0.15, e is 0.5 and the result 0.505.
			const float e = clamp01((gap_length - GAP_LOW) / (GAP_HIGH - GAP_LOW));
			correction = limit + (correction - limit) * e;
		}
		const Vector3 step = gap_direction * correction * p_dt;
		const float step_length_squared = step.x * step.x + step.y * step.y + step.z * step.z;
		// Snaps to the measurement when the step would reach or pass it, so the estimate cannot
		// overshoot.
		if (gap_length * gap_length > step_length_squared) {
			gravity += step;
		} else {
			gravity = measured;
		}
		linear_acceleration = p_accel + gravity;
	} else {
		// Without a reading there is no direction to correct toward, so gravity only follows the
		// rotation.
		gravity = counter_rotate(rotation, gravity);
		linear_acceleration = gravity;
	}
}

void JoypadMotionTracker::clear_calibration_sums() {
	gyro_sum[0] = 0.0f;
	gyro_sum[1] = 0.0f;
	gyro_sum[2] = 0.0f;
	accel_magnitude_sum = 0.0f;
	sample_count = 0;
}

void JoypadMotionTracker::reset() {
	clear_calibration_sums();
	gyro = Vector3();
	gravity = Vector3();
	linear_acceleration = Vector3();
	smoothed_accel = Vector3();
	shakiness = 0.0f;
}

Vector3 JoypadMotionTracker::get_gyro_offset() const {
	if (sample_count <= 0) {
		return Vector3();
	}
	const float inverse = 1.0f / float(sample_count);
	return Vector3(gyro_sum[0] * inverse, gyro_sum[1] * inverse, gyro_sum[2] * inverse);
}

float JoypadMotionTracker::get_gravity_length() const {
	if (sample_count <= 0) {
		return 1.0f;
	}
	return accel_magnitude_sum * (1.0f / float(sample_count));
}

void JoypadMotionTracker::set_gyro_offset(const Vector3 &p_offset) {
	// Needs the old sample_count, so it runs before the count becomes 1: a sum of 202 over 200
	// samples is kept as 1.01.
	if (sample_count > 1) {
		accel_magnitude_sum = accel_magnitude_sum * (1.0f / float(sample_count));
	} else {
		accel_magnitude_sum = 1.0f;
	}
	gyro_sum[0] = p_offset.x;
	gyro_sum[1] = p_offset.y;
	gyro_sum[2] = p_offset.z;
	sample_count = 1;
}
