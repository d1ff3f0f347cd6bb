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
