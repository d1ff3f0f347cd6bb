#!/usr/bin/python3
"""Writes tests/data/input/joy_motion_tracker.txt: a joypad motion sample stream and, after each
sample, the tracker state computed by an independent single-precision model (numpy float32).

The stream imitates a controller's IMU: a still phase with a constant gyroscope bias and sensor
noise (calibrated), then a still phase, then a turn about a tilted axis, then shaking, then a
sample with a zero accelerometer. Values are rounded to float32 and written with 9 significant
digits, which reads back exactly.

Run: /usr/bin/python3 tools/gen_joy_motion_cases.py  (needs python3-numpy)
"""
import math
import os
import random

import numpy as np

f = np.float32
PI = f(3.1415927)

SHAKINESS_LOW = f(0.01)
SHAKINESS_HIGH = f(0.4)
STILL = f(1.0)
SHAKY = f(0.1)
GYRO_FACTOR = f(0.1)
MIN_SPEED = f(0.01)
GAP_LOW = f(0.05)
GAP_HIGH = f(0.25)
SMOOTHING = f(0.25)


def v(x, y, z):
    return np.array([x, y, z], dtype=np.float32)


def norm(a):
    return np.sqrt(f(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]))


def qmul(a, b):
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return (aw * bw - ax * bx - ay * by - az * bz,
            aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw)


def counter_rotate(r, vec):
    conj = (r[0], -r[1], -r[2], -r[3])
    q = qmul(qmul(conj, (f(0), vec[0], vec[1], vec[2])), r)
    return v(q[1], q[2], q[3])


def clamp01(x):
    if x > f(1):
        return f(1)
    if x < f(0):
        return f(0)
    return x


class Tracker:
    def __init__(self):
        self.gyro_sum = v(0, 0, 0)
        self.accel_sum = f(0)
        self.count = 0
        self.calibrating = False
        self.gyro = v(0, 0, 0)
        self.gravity = v(0, 0, 0)
        self.linear = v(0, 0, 0)
        self.smoothed = v(0, 0, 0)
        self.shakiness = f(0)

    def process(self, w, a, dt):
        if not np.any(w) and not np.any(a):
            return
        m = norm(a)
        if self.calibrating:
            self.gyro_sum = self.gyro_sum + w
            self.accel_sum = f(self.accel_sum + m)
            self.count += 1
        if self.count > 0:
            inv = f(f(1) / f(self.count))
            offset = self.gyro_sum * inv
            length = f(self.accel_sum * inv)
        else:
            offset = v(0, 0, 0)
            length = f(1)
        wc = w - offset
        self.update_gravity(wc, a, length, dt)
        self.gyro = wc

    def update_gravity(self, w, a, length, dt):
        wl = norm(w)
        s = f(f(wl * PI) / f(180))
        theta = f(s * dt)
        n = w if wl == f(0) else w / wl
        half = f(theta * f(0.5))
        hs = np.sin(half)
        r = (np.cos(half), f(n[0] * hs), f(n[1] * hs), f(n[2] * hs))
        al = norm(a)
        if al > f(0):
            ahat = a / al
            self.smoothed = counter_rotate(r, self.smoothed)
            decay = np.exp2(f(-dt / SMOOTHING))
            self.shakiness = max(norm(a - self.smoothed), f(self.shakiness * decay))
            self.smoothed = a + (self.smoothed - a) * decay
            self.gravity = counter_rotate(r, self.gravity)
            measured = ahat * f(-length)
            gap = measured - self.gravity
            d = norm(gap)
            u = gap if d == f(0) else gap / d
            t = clamp01(f((self.shakiness - SHAKINESS_LOW) / f(SHAKINESS_HIGH - SHAKINESS_LOW)))
            c = f(STILL + f(SHAKY - STILL) * t)
            limit = max(MIN_SPEED, f(s * GYRO_FACTOR))
            if c > limit:
                e = clamp01(f((d - GAP_LOW) / f(GAP_HIGH - GAP_LOW)))
                c = f(limit + f(c - limit) * e)
            step = (u * c) * f(dt)
            if f(d * d) > f(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]):
                self.gravity = self.gravity + step
            else:
                self.gravity = measured
            self.linear = a + self.gravity
        else:
            self.gravity = counter_rotate(r, self.gravity)
            self.linear = self.gravity.copy()


def stream():
    rng = random.Random(20261217)
    bias = (1.5, -0.75, 0.4)  # deg/s
    out = []

    def noise(scale):
        return rng.gauss(0.0, scale)

    # Held still face up (the accelerometer reads +1 g upwards, so gravity points to -y), calibrating.
    for _ in range(40):
        out.append((1, [bias[0] + noise(0.05), bias[1] + noise(0.05), bias[2] + noise(0.05)],
                    [noise(0.003), 1.0 + noise(0.003), noise(0.003)], 0.004))
    # Still after calibration, with a missed report (longer step) in the middle.
    for i in range(60):
        out.append((0, [bias[0] + noise(0.05), bias[1] + noise(0.05), bias[2] + noise(0.05)],
                    [noise(0.003), 1.0 + noise(0.003), noise(0.003)], 0.016 if i == 30 else 0.004))
    # A turn of 90 deg/s about a tilted axis for one second; the accelerometer follows the rotation.
    axis = (0.6, 0.0, 0.8)
    angle = 0.0
    for _ in range(125):
        angle += math.radians(90.0) * 0.008
        # Gravity (up vector (0, 1, 0)) seen from a frame turned by +angle about the axis.
        c, s = math.cos(-angle), math.sin(-angle)
        ux, uy, uz = axis
        vx, vy, vz = 0.0, 1.0, 0.0
        dot = ux * vx + uy * vy + uz * vz
        cx, cy, cz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
        rx = vx * c + cx * s + ux * dot * (1 - c)
        ry = vy * c + cy * s + uy * dot * (1 - c)
        rz = vz * c + cz * s + uz * dot * (1 - c)
        out.append((0, [bias[0] + 90.0 * ux + noise(0.3), bias[1] + 90.0 * uy + noise(0.3), bias[2] + 90.0 * uz + noise(0.3)],
                    [rx + noise(0.01), ry + noise(0.01), rz + noise(0.01)], 0.008))
    # Shaking: large random accelerations, small random turns.
    for _ in range(80):
        out.append((0, [bias[0] + noise(20.0), bias[1] + noise(20.0), bias[2] + noise(20.0)],
                    [noise(1.5), 1.0 + noise(1.5), noise(1.5)], 0.005))
    # Still again, then one report with no accelerometer and one with nothing at all.
    for _ in range(50):
        out.append((0, [bias[0] + noise(0.05), bias[1] + noise(0.05), bias[2] + noise(0.05)],
                    [noise(0.003), 1.0 + noise(0.003), noise(0.003)], 0.01))
    out.append((0, [30.0, 0.0, 0.0], [0.0, 0.0, 0.0], 0.01))
    out.append((0, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0], 0.01))
    out.append((0, [bias[0], bias[1], bias[2]], [0.0, 1.0, 0.0], 0.0))
    return out


def g(x):
    return "%.9g" % float(x)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "tests", "data", "input", "joy_motion_tracker.txt")
    tracker = Tracker()
    lines = [
        "# Generated by tools/gen_joy_motion_cases.py (float32 numpy model); do not edit.",
        "# calibrating gx gy gz ax ay az dt | gyro(3) gravity(3) linear_acceleration(3) smoothed_accel(3) shakiness",
    ]
    for calibrating, w, a, dt in stream():
        w = v(*w)
        a = v(*a)
        dt = f(dt)
        tracker.calibrating = bool(calibrating)
        tracker.process(w, a, dt)
        fields = [str(calibrating)] + [g(x) for x in w] + [g(x) for x in a] + [g(dt)]
        fields += [g(x) for x in tracker.gyro] + [g(x) for x in tracker.gravity] + [g(x) for x in tracker.linear]
        fields += [g(x) for x in tracker.smoothed] + [g(tracker.shakiness)]
        lines.append(" ".join(fields))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
