// Shared numeric conventions of the math value types: the real type, the tolerances every
// approximate comparison uses, and the small enumerations (axes, sides, corners, clock direction,
// Euler order) that several types and their callers share.
#pragma once

#include <cstdint>

// Every float math value type stores 32-bit floats.
typedef float real_t;

// Tolerance of approximate equality and of "approximately zero" (1e-5 as a float).
constexpr real_t APPROX_EPSILON = real_t(0.00001);
// 1e-5 squared, formed in double then narrowed: the diagonalisation limit of bases.
constexpr real_t APPROX_EPSILON_SQUARED = real_t(0.00001 * 0.00001);
// How far a squared length may stray from 1 for a vector to count as normalised.
constexpr real_t UNIT_LENGTH_EPSILON = real_t(0.001);

// The enumerations that scripts pass as integers have a fixed underlying type: any integer is a
// representable value (refused by the operations), never undefined behaviour.

// The sides of a rectangle, in the order scripts number them.
enum Side : int {
	SIDE_LEFT,
	SIDE_TOP,
	SIDE_RIGHT,
	SIDE_BOTTOM,
};

// The corners of a rectangle, clockwise from the top left.
enum Corner : int {
	CORNER_TOP_LEFT,
	CORNER_TOP_RIGHT,
	CORNER_BOTTOM_RIGHT,
	CORNER_BOTTOM_LEFT,
};

// Layout direction of containers, sliders and scroll bars.
enum Orientation : int {
	HORIZONTAL,
	VERTICAL,
};

enum HorizontalAlignment : int {
	HORIZONTAL_ALIGNMENT_LEFT,
	HORIZONTAL_ALIGNMENT_CENTER,
	HORIZONTAL_ALIGNMENT_RIGHT,
	HORIZONTAL_ALIGNMENT_FILL,
};

enum VerticalAlignment {
	VERTICAL_ALIGNMENT_TOP,
	VERTICAL_ALIGNMENT_CENTER,
	VERTICAL_ALIGNMENT_BOTTOM,
	VERTICAL_ALIGNMENT_FILL,
};

// Two 2-bit fields: the low two bits place the inline object (an image) on the line, the next
// two say which line position it is aligned to; the named combinations pair one of each.
enum InlineAlignment : int {
	INLINE_ALIGNMENT_TOP_TO = 0b0000,
	INLINE_ALIGNMENT_CENTER_TO = 0b0001,
	INLINE_ALIGNMENT_BASELINE_TO = 0b0011,
	INLINE_ALIGNMENT_BOTTOM_TO = 0b0010,
	INLINE_ALIGNMENT_TO_TOP = 0b0000,
	INLINE_ALIGNMENT_TO_CENTER = 0b0100,
	INLINE_ALIGNMENT_TO_BASELINE = 0b1000,
	INLINE_ALIGNMENT_TO_BOTTOM = 0b1100,
	INLINE_ALIGNMENT_TOP = INLINE_ALIGNMENT_TOP_TO | INLINE_ALIGNMENT_TO_TOP,
	INLINE_ALIGNMENT_CENTER = INLINE_ALIGNMENT_CENTER_TO | INLINE_ALIGNMENT_TO_CENTER,
	INLINE_ALIGNMENT_BOTTOM = INLINE_ALIGNMENT_BOTTOM_TO | INLINE_ALIGNMENT_TO_BOTTOM,
	INLINE_ALIGNMENT_IMAGE_MASK = 0b0011,
	INLINE_ALIGNMENT_TEXT_MASK = 0b1100,
};

// Winding of three points when a plane is built through them.
enum ClockDirection : int {
	CLOCKWISE,
	COUNTERCLOCKWISE,
};

// Order in which the three Euler rotations are applied; scripts default to EULER_ORDER_YXZ.
enum EulerOrder : int {
	EULER_ORDER_XYZ,
	EULER_ORDER_XZY,
	EULER_ORDER_YXZ,
	EULER_ORDER_YZX,
	EULER_ORDER_ZXY,
	EULER_ORDER_ZYX,
};
