// Per-joypad motion tracking: removes the gyroscope bias found by a manual calibration and keeps an
// estimate of the gravity vector in the controller's own frame.
#pragma once

#include "core/math/vector3.h"

#include <cstdint>

class JoypadMotionTracker {
	// Units: degrees per second for the gyroscope, g (standard gravity) for the accelerometer.
	float gyro_sum[3] = { 0.0f, 0.0f, 0.0f };
	float accel_magnitude_sum = 0.0f;
	int32_t sample_count = 0;
	bool calibrating = false;

	Vector3 gyro;
	Vector3 gravity;
	Vector3 linear_acceleration;
	Vector3 smoothed_accel;
	float shakiness = 0.0f;
	float shakiness_smoothing_time = 0.25f;

public:
	static constexpr float SHAKINESS_LOW = 0.01f;
	static constexpr float SHAKINESS_HIGH = 0.4f;
	static constexpr float STILL_CORRECTION_SPEED = 1.0f;
	static constexpr float SHAKY_CORRECTION_SPEED = 0.1f;
	static constexpr float GYRO_CORRECTION_FACTOR = 0.1f;
	static constexpr float MIN_CORRECTION_SPEED = 0.01f;
	static constexpr float GAP_LOW = 0.05f;
	static constexpr float GAP_HIGH = 0.25f;
	static constexpr float PI = 3.1415927f;

	// One sample: gyroscope in deg/s, accelerometer in g, time step in seconds.
	void process_sample(float p_gyro_x, float p_gyro_y, float p_gyro_z, float p_accel_x, float p_accel_y, float p_accel_z, float p_dt);
	void update_gravity(const Vector3 &p_gyro, const Vector3 &p_accel, float p_gravity_length, float p_dt);
	// Empties the sums and the gravity state; the calibrating flag stays.
	void reset();

	void clear_calibration_sums();
	void set_calibrating(bool p_calibrating) { calibrating = p_calibrating; }
	bool is_calibrating() const { return calibrating; }
	// The mean of the calibration samples in deg/s, zero without samples.
	Vector3 get_gyro_offset() const;
	// Stores an offset (deg/s) as a one-sample calibration; the gravity length becomes the mean
	// magnitude of the samples when there were more than one, 1 g otherwise.
	void set_gyro_offset(const Vector3 &p_offset);
	float get_gravity_length() const;
	int32_t get_sample_count() const { return sample_count; }

	Vector3 get_gyro() const { return gyro; }
	Vector3 get_gravity() const { return gravity; }
	Vector3 get_linear_acceleration() const { return linear_acceleration; }
	Vector3 get_smoothed_accel() const { return smoothed_accel; }
	float get_shakiness() const { return shakiness; }
};
