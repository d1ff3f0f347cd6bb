// The numpy reference tables of the 2D node tests (tools/canvas_2d_reference.py): Node2D
// composition and decomposition, global values under a parent, and Camera2D step sequences.
#pragma once

#include "core/math/transform_2d.h"

struct Node2DTransformRow {
	Vector2 position;
	real_t rotation;
	Vector2 scale;
	real_t skew;
	Transform2D transform;
	real_t decomposed_rotation;
	Vector2 decomposed_scale;
	real_t decomposed_skew;
};

struct Node2DGlobalRow {
	Transform2D parent;
	Transform2D child;
	Transform2D global;
	Vector2 global_position;
	real_t global_rotation;
	Vector2 global_scale;
	real_t global_skew;
};

// A camera's settings, its node at entry, and its steps in camera_2d_steps.
struct Camera2DCase {
	const char *label;
	Vector2 screen;
	Vector2 zoom;
	int anchor;
	bool drag_h;
	bool drag_v;
	real_t drag_h_offset;
	real_t drag_v_offset;
	real_t margins[4];
	int limits[4];
	bool limit_enabled;
	bool limit_smoothing;
	bool position_smoothing;
	real_t speed;
	bool ignore_rotation;
	bool rotation_smoothing;
	real_t rotation_speed;
	Vector2 offset;
	Vector2 entry_position;
	real_t entry_rotation;
	int first_step;
	int step_count;
};

// The node's position and rotation before a frame of the given delta, and the viewport's canvas
// transform and the camera's screen centre after it.
struct Camera2DStep {
	Vector2 position;
	real_t rotation;
	double delta;
	Transform2D canvas_transform;
	Vector2 screen_center;
};

#include "tests/scene/2d/canvas_2d_reference_tables.inc"
