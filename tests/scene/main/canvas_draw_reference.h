// The numpy reference point lists of the drawing tests (tools/canvas_2d_reference.py): dashed
// lines, arcs and unfilled ellipse outlines.
#pragma once

#include "core/math/vector2.h"

#include <vector>

struct CanvasDashCase {
	Vector2 from;
	Vector2 to;
	real_t dash;
	bool aligned;
	std::vector<Vector2> points;
};

struct CanvasArcCase {
	Vector2 center;
	real_t major;
	real_t minor;
	real_t start_angle;
	real_t end_angle;
	int point_count;
	std::vector<Vector2> points;
};

struct CanvasEllipseCase {
	Vector2 position;
	real_t major;
	real_t minor;
	std::vector<Vector2> points;
};

#include "tests/scene/main/canvas_draw_reference_tables.inc"
