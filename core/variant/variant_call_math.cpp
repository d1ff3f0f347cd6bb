// Built-in methods of the vector, rectangle, plane, quaternion, matrix and colour types. Most
// bind the type's own method; a few results are computed here.
#include "core/variant/variant_call.h"

#include <cmath>

namespace {

// ---- AABB: comparisons are false where a NaN is involved, so the first component stays.
double aabb_get_longest_axis_size(const ::AABB *p_self) {
	// Holds the largest value so far, so z is tested against the winner of x and y rather than
	// against x alone. For a size of (2, 5, 3), m goes from 2 to 5 and stays there; for (2, NaN,
	// 3) the y test is false and z then gives 3.
	float m = p_self->size.x;
	if (p_self->size.y > m) {
		m = p_self->size.y;
	}
	// The test is strict, so equal sizes leave m as it is; the result is the same number either
	// way.
	if (p_self->size.z > m) {
		m = p_self->size.z;
	}
	// The search runs in float and the value is widened to double only on return, which adds no
	// digits.
	return m;
}

// Mirror image of the longest-axis search. Signed values are compared without taking their
// absolute value, so a box of size (-4, 1, 2) gives -4, not 1; call abs on the box first if its
// size may be negative.
double aabb_get_shortest_axis_size(const ::AABB *p_self) {
	float m = p_self->size.x;
	if (p_self->size.y < m) {
		m = p_self->size.y;
	}
	if (p_self->size.z < m) {
		m = p_self->size.z;
	}
	return m;
}

// One positive dimension is enough: a flat box (3, 2, 0) and even a line (3, 0, 0) give true,
// while (0, 0, 0) gives false. Negative and NaN dimensions do not count as positive. Compare
// aabb_has_volume, which joins the same three tests with "and".
bool aabb_has_surface(const ::AABB *p_self) {
	return p_self->size.x > 0 || p_self->size.y > 0 || p_self->size.z > 0;
}

// A single zero, negative or NaN dimension makes this false, so (3, 2, 0) has a surface but no
// volume. Because the signs are tested one by one, a box of size (-2, -3, 4) is refused although
// the product of its sizes is positive.
bool aabb_has_volume(const ::AABB *p_self) {
	return p_self->size.x > 0 && p_self->size.y > 0 && p_self->size.z > 0;
}

// The type's own result passes through unchanged except for the conversion to double on return. No
// sign test is made here; aabb_has_volume is the place to ask whether the box encloses space.
double aabb_get_volume(const ::AABB *p_self) {
	return p_self->get_volume();
}

// ---- Basis: element (i, j) is row i, column j.
double basis_determinant(const ::Basis *p_self) {
	// Expands along the first column: each element of column 0 is multiplied by the 2x2
	// determinant left after removing its row and column, and the signs alternate plus, minus,
	// plus. For a diagonal of 2, 3, 4 only t1 is non-zero: (3 * 4 - 0) * 2 = 24.
	const ::Basis &m = *p_self;
	const float t1 = (m.rows[1][1] * m.rows[2][2] - m.rows[1][2] * m.rows[2][1]) * m.rows[0][0];
	// This is the term with the negative sign, applied in the return below rather than here. For
	// the matrix that swaps x and y, with rows (0,1,0), (1,0,0), (0,0,1), t2 is 1 and the others
	// are 0, so the result is -1, the mark of a mirroring.
	const float t2 = (m.rows[0][1] * m.rows[2][2] - m.rows[0][2] * m.rows[2][1]) * m.rows[1][0];
	const float t3 = (m.rows[0][1] * m.rows[1][2] - m.rows[0][2] * m.rows[1][1]) * m.rows[2][0];
	// The three terms are stored as float before they are summed, so each has already been
	// rounded. Regrouping the sum or keeping the terms in double can change the last digits of the
	// result.
	return (t1 - t2) + t3;
}

// ---- Color.
double color_get_luminance(const Color *p_self) {
	// Weights of the Rec. 709 primaries, which sum to 1: white gives about 1 and pure green
	// 0.7152. They are meant for linear components, and nothing is converted here, so an sRGB
	// colour should go through srgb_to_linear first. Alpha plays no part.
	return (0.7152f * p_self->g + 0.2126f * p_self->r) + 0.0722f * p_self->b;
}

// ---- Plane and AABB intersections: the point as a Vector3 value, or nil when there is none.
Variant plane_intersect_3(const ::Plane *p_self, const ::Plane &p_b, const ::Plane &p_c) {
	// Receives the result through a pointer. It is read only in the branch where intersect_3
	// returned true, so its content after a failure does not matter.
	Vector3 point;
	// Both arms are written as Variant because the conditional operator needs one common type. The
	// nil arm lets a caller tell "no common point" from a real hit at (0, 0, 0).
	return p_self->intersect_3(p_b, p_c, &point) ? Variant(point) : Variant();
}

// Solves normal.dot(point) = d along the ray. The parameter t has the opposite sign to the usual
// one, so hits ahead of the start have a negative t. With normal (0, 1, 0), d = 0, start (0, 5, 0)
// and direction (0, -1, 0), den is -1, t is -5 and the point is (0, 0, 0).
Variant plane_intersects_ray(const ::Plane *p_self, const Vector3 &p_from, const Vector3 &p_dir) {
	const real_t den = p_self->normal.dot(p_dir);
	// Also keeps the division below away from a zero divisor. The dot product grows with the
	// length of p_dir, which is not normalised here, so a very short direction counts as parallel
	// whatever its angle. A ray lying in the plane ends here too and gives nil.
	if (std::abs(den) < real_t(0.00001)) {
		return Variant(); // Parallel to the plane.
	}
	const real_t t = (p_self->normal.dot(p_from) - p_self->d) / den;
	// With the sign of t reversed, a positive value means the plane is behind: the same start (0,
	// 5, 0) pointing up gives den = 1 and t = 5. The small tolerance still accepts a start that
	// rounding has put just past the plane. It is measured in lengths of p_dir.
	if (t > real_t(0.00001)) {
		return Variant(); // The plane lies behind the start point.
	}
	// The minus undoes the reversed sign of t. Changing it to a plus would require swapping the
	// operands in t and turning the test above round as well.
	return p_from - p_dir * t;
}

// Works like the ray version, but t is bounded at both ends: it is 0 at p_begin and 1 at p_end.
// With normal (0, 1, 0), d = 2, begin (0, 6, 0) and end (0, -2, 0), den is 8, t is (6 - 2) / 8 =
// 0.5 and the point is (0, 2, 0).
Variant plane_intersects_segment(const ::Plane *p_self, const Vector3 &p_begin, const Vector3 &p_end) {
	// Points from the end back to the beginning. This direction is what makes t positive inside
	// the segment and calls for the subtraction in the last line.
	const Vector3 segment = p_begin - p_end;
	const real_t den = p_self->normal.dot(segment);
	// Covers a parallel segment, one lying wholly in the plane, and one whose two ends coincide.
	// These give nil, even where the points are on the plane.
	if (std::abs(den) < real_t(0.00001)) {
		return Variant();
	}
	const real_t t = (p_self->normal.dot(p_begin) - p_self->d) / den;
	// The margin on both sides keeps an end that touches the plane from being lost to rounding.
	// The point is not clamped afterwards, so it may lie outside the segment by about a
	// hundred-thousandth of its length.
	if (t < real_t(-0.00001) || t > real_t(1.00001)) {
		return Variant();
	}
	return p_begin - segment * t;
}

// Turns the native pair of a bool and an output pointer into one value: the Vector3 on a hit, nil
// otherwise. The point is read only after a true result.
Variant aabb_intersects_segment(const ::AABB *p_self, const Vector3 &p_from, const Vector3 &p_to) {
	Vector3 point;
	return p_self->intersects_segment(p_from, p_to, &point) ? Variant(point) : Variant();
}

// Asks for two results besides the hit itself: the entry point, and whether the ray starts within
// the box.
Variant aabb_intersects_ray(const ::AABB *p_self, const Vector3 &p_from, const Vector3 &p_dir) {
	Vector3 point;
	// Passed by reference and read only after a hit; the starting value selects the computed point
	// unless the call reports otherwise.
	bool inside = false;
	if (!p_self->find_intersects_ray(p_from, p_dir, inside, &point)) {
		return Variant();
	}
	// A ray starting inside has already met the box, so its own start is the answer and point is
	// ignored. Both arms are Vector3, and the chosen one becomes a Variant on return.
	return inside ? p_from : point;
}

} // namespace

// Ties script-visible names to native functions, type by type. A member pointer carries its class,
// and a helper shows it in its p_self parameter, so neither needs a type argument; static
// functions do. A name string is what scripts look up, so altering one breaks the scripts that use
// it, whatever the C++ function is called.
void register_builtin_methods_math() {
	// Vector2
	register_builtin_method<&::Vector2::angle>("angle");
	register_builtin_method<&::Vector2::angle_to>("angle_to");
	register_builtin_method<&::Vector2::angle_to_point>("angle_to_point");
	register_builtin_method<&::Vector2::direction_to>("direction_to");
	register_builtin_method<&::Vector2::distance_to>("distance_to");
	register_builtin_method<&::Vector2::distance_squared_to>("distance_squared_to");
	register_builtin_method<&::Vector2::length>("length");
	register_builtin_method<&::Vector2::length_squared>("length_squared");
	// The default stands in for an omitted length, so limit_length() caps the vector at 1: (3, 4),
	// of length 5, becomes (0.6, 0.8). Vectors already shorter keep their length. Vector3 has the
	// same default, and the two should stay alike.
	register_builtin_method<&::Vector2::limit_length>("limit_length", builtin_defaults(double(1.0)));
	register_builtin_method<&::Vector2::normalized>("normalized");
	register_builtin_method<&::Vector2::is_normalized>("is_normalized");
	register_builtin_method<&::Vector2::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Vector2::is_zero_approx>("is_zero_approx");
	register_builtin_method<&::Vector2::is_finite>("is_finite");
	// The result takes the sign of the divisor, unlike the C++ remainder: (-1, 5) with divisor 3
	// gives (2, 2). The entry with the v suffix takes a vector and so has one divisor per
	// component.
	register_builtin_method<&::Vector2::posmod>("posmod");
	register_builtin_method<&::Vector2::posmodv>("posmodv");
	register_builtin_method<&::Vector2::project>("project");
	register_builtin_method<&::Vector2::lerp>("lerp");
	register_builtin_method<&::Vector2::slerp>("slerp");
	register_builtin_method<&::Vector2::cubic_interpolate>("cubic_interpolate");
	register_builtin_method<&::Vector2::cubic_interpolate_in_time>("cubic_interpolate_in_time");
	register_builtin_method<&::Vector2::bezier_interpolate>("bezier_interpolate");
	register_builtin_method<&::Vector2::bezier_derivative>("bezier_derivative");
	register_builtin_method<&::Vector2::max_axis_index>("max_axis_index");
	register_builtin_method<&::Vector2::min_axis_index>("min_axis_index");
	register_builtin_method<&::Vector2::move_toward>("move_toward");
	register_builtin_method<&::Vector2::rotated>("rotated");
	register_builtin_method<&::Vector2::orthogonal>("orthogonal");
	register_builtin_method<&::Vector2::floor>("floor");
	register_builtin_method<&::Vector2::ceil>("ceil");
	register_builtin_method<&::Vector2::round>("round");
	register_builtin_method<&::Vector2::aspect>("aspect");
	register_builtin_method<&::Vector2::dot>("dot");
	register_builtin_method<&::Vector2::slide>("slide");
	// Needs a normalised argument, as do slide and reflect. Bounce is the negative of reflect: for
	// (3, -4) and the normal (0, 1), reflect gives (-3, -4) and bounce gives (3, 4).
	register_builtin_method<&::Vector2::bounce>("bounce");
	register_builtin_method<&::Vector2::reflect>("reflect");
	// In two dimensions the cross product is a single number, x1 * y2 - y1 * x2, so (1, 0) with
	// (0, 1) gives 1. The Vector3 entry of the same name returns a vector.
	register_builtin_method<&::Vector2::cross>("cross");
	register_builtin_method<&::Vector2::abs>("abs");
	register_builtin_method<&::Vector2::sign>("sign");
	register_builtin_method<&::Vector2::clamp>("clamp");
	// The f suffix marks the form taking plain numbers that apply to both components, where the
	// name without it takes vectors. They need separate names because a name stands for one
	// function within a type.
	register_builtin_method<&::Vector2::clampf>("clampf");
	register_builtin_method<&::Vector2::snapped>("snapped");
	register_builtin_method<&::Vector2::snappedf>("snappedf");
	register_builtin_method<&::Vector2::min>("min");
	register_builtin_method<&::Vector2::minf>("minf");
	register_builtin_method<&::Vector2::max>("max");
	register_builtin_method<&::Vector2::maxf>("maxf");
	// A static function has no receiver, and its pointer has an ordinary function type without a
	// class, so the owning type is given explicitly.
	register_builtin_static_method<&::Vector2::from_angle>(Variant::VECTOR2, "from_angle");

	// Vector2i
	register_builtin_method<&::Vector2i::aspect>("aspect");
	register_builtin_method<&::Vector2i::max_axis_index>("max_axis_index");
	register_builtin_method<&::Vector2i::min_axis_index>("min_axis_index");
	register_builtin_method<&::Vector2i::distance_to>("distance_to");
	// Leaves out the square root, so for integer vectors the result stays an exact integer;
	// distance_to has to return a floating-point number. To compare distances, the squared form is
	// enough.
	register_builtin_method<&::Vector2i::distance_squared_to>("distance_squared_to");
	register_builtin_method<&::Vector2i::length>("length");
	register_builtin_method<&::Vector2i::length_squared>("length_squared");
	register_builtin_method<&::Vector2i::sign>("sign");
	register_builtin_method<&::Vector2i::abs>("abs");
	register_builtin_method<&::Vector2i::clamp>("clamp");
	// The i suffix plays the part that f has in Vector2: whole-number scalars in place of vectors,
	// here and in snappedi, mini and maxi.
	register_builtin_method<&::Vector2i::clampi>("clampi");
	register_builtin_method<&::Vector2i::snapped>("snapped");
	register_builtin_method<&::Vector2i::snappedi>("snappedi");
	register_builtin_method<&::Vector2i::min>("min");
	register_builtin_method<&::Vector2i::mini>("mini");
	register_builtin_method<&::Vector2i::max>("max");
	register_builtin_method<&::Vector2i::maxi>("maxi");

	// Rect2
	register_builtin_method<&::Rect2::get_center>("get_center");
	register_builtin_method<&::Rect2::get_area>("get_area");
	register_builtin_method<&::Rect2::has_area>("has_area");
	// The left and top edges belong to the rectangle, the right and bottom ones do not: one at (0,
	// 0) with size (10, 10) has the point (0, 0) but not (10, 10). Adjoining rectangles therefore
	// do not both claim a point on their shared edge.
	register_builtin_method<&::Rect2::has_point>("has_point");
	register_builtin_method<&::Rect2::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Rect2::is_finite>("is_finite");
	// The default leaves borders out, so two rectangles that merely share an edge do not intersect
	// unless the caller passes true.
	register_builtin_method<&::Rect2::intersects>("intersects", builtin_defaults(false));
	register_builtin_method<&::Rect2::encloses>("encloses");
	register_builtin_method<&::Rect2::intersection>("intersection");
	register_builtin_method<&::Rect2::merge>("merge");
	register_builtin_method<&::Rect2::expand>("expand");
	register_builtin_method<&::Rect2::get_support>("get_support");
	register_builtin_method<&::Rect2::grow>("grow");
	register_builtin_method<&::Rect2::grow_side>("grow_side");
	register_builtin_method<&::Rect2::grow_individual>("grow_individual");
	// Moves the position so that the size becomes non-negative while the covered region stays the
	// same: position (5, 5) with size (-3, -3) becomes (2, 2) with (3, 3). Use it before the tests
	// above when a size may be negative.
	register_builtin_method<&::Rect2::abs>("abs");

	// Rect2i
	register_builtin_method<&::Rect2i::get_center>("get_center");
	register_builtin_method<&::Rect2i::get_area>("get_area");
	register_builtin_method<&::Rect2i::has_area>("has_area");
	register_builtin_method<&::Rect2i::has_point>("has_point");
	// Takes just the other rectangle. There is no border switch as in Rect2, hence no default.
	register_builtin_method<&::Rect2i::intersects>("intersects");
	register_builtin_method<&::Rect2i::encloses>("encloses");
	register_builtin_method<&::Rect2i::intersection>("intersection");
	register_builtin_method<&::Rect2i::merge>("merge");
	register_builtin_method<&::Rect2i::expand>("expand");
	register_builtin_method<&::Rect2i::grow>("grow");
	register_builtin_method<&::Rect2i::grow_side>("grow_side");
	register_builtin_method<&::Rect2i::grow_individual>("grow_individual");
	register_builtin_method<&::Rect2i::abs>("abs");

	// Vector3
	register_builtin_method<&::Vector3::min_axis_index>("min_axis_index");
	register_builtin_method<&::Vector3::max_axis_index>("max_axis_index");
	register_builtin_method<&::Vector3::angle_to>("angle_to");
	// The extra axis settles the sign of the angle; angle_to has no such reference and gives a
	// non-negative result.
	register_builtin_method<&::Vector3::signed_angle_to>("signed_angle_to");
	register_builtin_method<&::Vector3::direction_to>("direction_to");
	register_builtin_method<&::Vector3::distance_to>("distance_to");
	register_builtin_method<&::Vector3::distance_squared_to>("distance_squared_to");
	register_builtin_method<&::Vector3::length>("length");
	register_builtin_method<&::Vector3::length_squared>("length_squared");
	register_builtin_method<&::Vector3::limit_length>("limit_length", builtin_defaults(double(1.0)));
	register_builtin_method<&::Vector3::normalized>("normalized");
	register_builtin_method<&::Vector3::is_normalized>("is_normalized");
	register_builtin_method<&::Vector3::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Vector3::is_zero_approx>("is_zero_approx");
	register_builtin_method<&::Vector3::is_finite>("is_finite");
	// Component-wise reciprocal, not negation: (2, 4, 0.5) becomes (0.5, 0.25, 2). A zero
	// component becomes infinite under IEEE division.
	register_builtin_method<&::Vector3::inverse>("inverse");
	register_builtin_method<&::Vector3::clamp>("clamp");
	register_builtin_method<&::Vector3::clampf>("clampf");
	register_builtin_method<&::Vector3::snapped>("snapped");
	register_builtin_method<&::Vector3::snappedf>("snappedf");
	// The axis has to be normalised.
	register_builtin_method<&::Vector3::rotated>("rotated");
	register_builtin_method<&::Vector3::lerp>("lerp");
	register_builtin_method<&::Vector3::slerp>("slerp");
	register_builtin_method<&::Vector3::cubic_interpolate>("cubic_interpolate");
	register_builtin_method<&::Vector3::cubic_interpolate_in_time>("cubic_interpolate_in_time");
	register_builtin_method<&::Vector3::bezier_interpolate>("bezier_interpolate");
	register_builtin_method<&::Vector3::bezier_derivative>("bezier_derivative");
	register_builtin_method<&::Vector3::move_toward>("move_toward");
	register_builtin_method<&::Vector3::dot>("dot");
	register_builtin_method<&::Vector3::cross>("cross");
	register_builtin_method<&::Vector3::outer>("outer");
	register_builtin_method<&::Vector3::abs>("abs");
	register_builtin_method<&::Vector3::floor>("floor");
	register_builtin_method<&::Vector3::ceil>("ceil");
	register_builtin_method<&::Vector3::round>("round");
	register_builtin_method<&::Vector3::posmod>("posmod");
	register_builtin_method<&::Vector3::posmodv>("posmodv");
	register_builtin_method<&::Vector3::project>("project");
	register_builtin_method<&::Vector3::slide>("slide");
	register_builtin_method<&::Vector3::bounce>("bounce");
	register_builtin_method<&::Vector3::reflect>("reflect");
	register_builtin_method<&::Vector3::sign>("sign");
	register_builtin_method<&::Vector3::octahedron_encode>("octahedron_encode");
	register_builtin_method<&::Vector3::min>("min");
	register_builtin_method<&::Vector3::minf>("minf");
	register_builtin_method<&::Vector3::max>("max");
	register_builtin_method<&::Vector3::maxf>("maxf");
	// The argument is a Vector2 and only the result is a Vector3, so the explicit type also places
	// the name beside octahedron_encode, its counterpart.
	register_builtin_static_method<&::Vector3::octahedron_decode>(Variant::VECTOR3, "octahedron_decode");

	// Vector3i
	register_builtin_method<&::Vector3i::min_axis_index>("min_axis_index");
	register_builtin_method<&::Vector3i::max_axis_index>("max_axis_index");
	register_builtin_method<&::Vector3i::distance_to>("distance_to");
	register_builtin_method<&::Vector3i::distance_squared_to>("distance_squared_to");
	register_builtin_method<&::Vector3i::length>("length");
	register_builtin_method<&::Vector3i::length_squared>("length_squared");
	register_builtin_method<&::Vector3i::sign>("sign");
	register_builtin_method<&::Vector3i::abs>("abs");
	register_builtin_method<&::Vector3i::clamp>("clamp");
	register_builtin_method<&::Vector3i::clampi>("clampi");
	register_builtin_method<&::Vector3i::snapped>("snapped");
	register_builtin_method<&::Vector3i::snappedi>("snappedi");
	register_builtin_method<&::Vector3i::min>("min");
	register_builtin_method<&::Vector3i::mini>("mini");
	register_builtin_method<&::Vector3i::max>("max");
	register_builtin_method<&::Vector3i::maxi>("maxi");

	// Vector4
	register_builtin_method<&::Vector4::min_axis_index>("min_axis_index");
	register_builtin_method<&::Vector4::max_axis_index>("max_axis_index");
	register_builtin_method<&::Vector4::length>("length");
	register_builtin_method<&::Vector4::length_squared>("length_squared");
	register_builtin_method<&::Vector4::abs>("abs");
	register_builtin_method<&::Vector4::sign>("sign");
	register_builtin_method<&::Vector4::floor>("floor");
	register_builtin_method<&::Vector4::ceil>("ceil");
	register_builtin_method<&::Vector4::round>("round");
	register_builtin_method<&::Vector4::lerp>("lerp");
	register_builtin_method<&::Vector4::cubic_interpolate>("cubic_interpolate");
	register_builtin_method<&::Vector4::cubic_interpolate_in_time>("cubic_interpolate_in_time");
	register_builtin_method<&::Vector4::posmod>("posmod");
	register_builtin_method<&::Vector4::posmodv>("posmodv");
	register_builtin_method<&::Vector4::snapped>("snapped");
	register_builtin_method<&::Vector4::snappedf>("snappedf");
	register_builtin_method<&::Vector4::clamp>("clamp");
	register_builtin_method<&::Vector4::clampf>("clampf");
	register_builtin_method<&::Vector4::normalized>("normalized");
	register_builtin_method<&::Vector4::is_normalized>("is_normalized");
	register_builtin_method<&::Vector4::direction_to>("direction_to");
	register_builtin_method<&::Vector4::distance_to>("distance_to");
	register_builtin_method<&::Vector4::distance_squared_to>("distance_squared_to");
	register_builtin_method<&::Vector4::dot>("dot");
	// Reciprocals again, as for Vector3.
	register_builtin_method<&::Vector4::inverse>("inverse");
	register_builtin_method<&::Vector4::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Vector4::is_zero_approx>("is_zero_approx");
	register_builtin_method<&::Vector4::is_finite>("is_finite");
	register_builtin_method<&::Vector4::min>("min");
	register_builtin_method<&::Vector4::minf>("minf");
	register_builtin_method<&::Vector4::max>("max");
	register_builtin_method<&::Vector4::maxf>("maxf");

	// Vector4i
	register_builtin_method<&::Vector4i::min_axis_index>("min_axis_index");
	register_builtin_method<&::Vector4i::max_axis_index>("max_axis_index");
	register_builtin_method<&::Vector4i::length>("length");
	register_builtin_method<&::Vector4i::length_squared>("length_squared");
	register_builtin_method<&::Vector4i::sign>("sign");
	register_builtin_method<&::Vector4i::abs>("abs");
	register_builtin_method<&::Vector4i::clamp>("clamp");
	register_builtin_method<&::Vector4i::clampi>("clampi");
	register_builtin_method<&::Vector4i::snapped>("snapped");
	register_builtin_method<&::Vector4i::snappedi>("snappedi");
	register_builtin_method<&::Vector4i::min>("min");
	register_builtin_method<&::Vector4i::mini>("mini");
	register_builtin_method<&::Vector4i::max>("max");
	register_builtin_method<&::Vector4i::maxi>("maxi");
	register_builtin_method<&::Vector4i::distance_to>("distance_to");
	register_builtin_method<&::Vector4i::distance_squared_to>("distance_squared_to");

	// Plane
	register_builtin_method<&::Plane::normalized>("normalized");
	register_builtin_method<&::Plane::get_center>("get_center");
	register_builtin_method<&::Plane::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Plane::is_finite>("is_finite");
	// Strict test: a point exactly on the plane is not over it. Use has_point for that case.
	register_builtin_method<&::Plane::is_point_over>("is_point_over");
	register_builtin_method<&::Plane::distance_to>("distance_to");
	// Largest distance from the plane at which a point still counts as on it. It is the same size
	// as the tolerances in the plane helpers above, but here it is a distance, whereas there it
	// bounds a dot product or a ray parameter.
	register_builtin_method<&::Plane::has_point>("has_point", builtin_defaults(double(0.00001)));
	register_builtin_method<&::Plane::project>("project");
	// The three intersection entries go through helpers so that scripts receive a point or nil
	// instead of a bool and an output pointer.
	register_builtin_helper_method<&plane_intersect_3>("intersect_3");
	register_builtin_helper_method<&plane_intersects_ray>("intersects_ray");
	register_builtin_helper_method<&plane_intersects_segment>("intersects_segment");

	// Quaternion
	register_builtin_method<&::Quaternion::length>("length");
	register_builtin_method<&::Quaternion::length_squared>("length_squared");
	register_builtin_method<&::Quaternion::normalized>("normalized");
	register_builtin_method<&::Quaternion::is_normalized>("is_normalized");
	register_builtin_method<&::Quaternion::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Quaternion::is_finite>("is_finite");
	register_builtin_method<&::Quaternion::inverse>("inverse");
	register_builtin_method<&::Quaternion::log>("log");
	register_builtin_method<&::Quaternion::exp>("exp");
	register_builtin_method<&::Quaternion::angle_to>("angle_to");
	register_builtin_method<&::Quaternion::dot>("dot");
	register_builtin_method<&::Quaternion::slerp>("slerp");
	// Unlike slerp, does not turn to the shorter of the two arcs, so q and -q, which are the same
	// rotation, lead to different paths.
	register_builtin_method<&::Quaternion::slerpni>("slerpni");
	register_builtin_method<&::Quaternion::spherical_cubic_interpolate>("spherical_cubic_interpolate");
	register_builtin_method<&::Quaternion::spherical_cubic_interpolate_in_time>("spherical_cubic_interpolate_in_time");
	// The same default order value is used by get_euler and from_euler of Basis below. Change them
	// together, or a conversion there and back without an explicit order no longer returns the
	// same rotation.
	register_builtin_method<&::Quaternion::get_euler>("get_euler", builtin_defaults(int64_t(2)));
	// No defaults are given, so the caller has to pass the angles and cannot choose an order here.
	register_builtin_static_method<&::Quaternion::from_euler>(Variant::QUATERNION, "from_euler");
	register_builtin_method<&::Quaternion::get_axis>("get_axis");
	register_builtin_method<&::Quaternion::get_angle>("get_angle");

	// Color
	register_builtin_method<&Color::to_argb32>("to_argb32");
	register_builtin_method<&Color::to_abgr32>("to_abgr32");
	register_builtin_method<&Color::to_rgba32>("to_rgba32");
	register_builtin_method<&Color::to_argb64>("to_argb64");
	register_builtin_method<&Color::to_abgr64>("to_abgr64");
	register_builtin_method<&Color::to_rgba64>("to_rgba64");
	// The default includes alpha, so opaque red gives "ff0000ff"; with false it gives "ff0000".
	register_builtin_method<&::Color::to_html>("to_html", builtin_defaults(true));
	// The lower bound comes first, then the upper. With both omitted, the four channels are
	// limited to the range 0 to 1: (1.5, -0.2, 0.5, 1) becomes (1, 0, 0.5, 1).
	register_builtin_method<&::Color::clamp>("clamp", builtin_defaults(Color(0, 0, 0, 0), Color(1, 1, 1, 1)));
	register_builtin_method<&::Color::inverted>("inverted");
	register_builtin_method<&::Color::lerp>("lerp");
	register_builtin_method<&::Color::lightened>("lightened");
	register_builtin_method<&::Color::darkened>("darkened");
	register_builtin_method<&::Color::blend>("blend");
	register_builtin_helper_method<&color_get_luminance>("get_luminance");
	register_builtin_method<&::Color::srgb_to_linear>("srgb_to_linear");
	register_builtin_method<&::Color::linear_to_srgb>("linear_to_srgb");
	register_builtin_method<&::Color::is_equal_approx>("is_equal_approx");
	register_builtin_static_method<&::Color::hex>(Variant::COLOR, "hex");
	register_builtin_static_method<&::Color::hex64>(Variant::COLOR, "hex64");
	register_builtin_static_method<&::Color::html>(Variant::COLOR, "html");
	// Returns a bool, not a colour. The type argument states where the name is found, not what the
	// function returns.
	register_builtin_static_method<&::Color::html_is_valid>(Variant::COLOR, "html_is_valid");
	register_builtin_static_method<&::Color::from_string>(Variant::COLOR, "from_string");
	// One default for four parameters: it fills the last, alpha, so hue, saturation and value must
	// still be given.
	register_builtin_static_method<&::Color::from_hsv>(Variant::COLOR, "from_hsv", builtin_defaults(double(1.0)));
	register_builtin_static_method<&::Color::from_ok_hsl>(Variant::COLOR, "from_ok_hsl", builtin_defaults(double(1.0)));
	register_builtin_static_method<&::Color::from_rgbe9995>(Variant::COLOR, "from_rgbe9995");
	// Alpha again, but on the 0 to 255 scale of this function, so 255 means opaque just as 1.0
	// does above.
	register_builtin_static_method<&::Color::from_rgba8>(Variant::COLOR, "from_rgba8", builtin_defaults(int64_t(255)));

	// Transform2D
	register_builtin_method<&::Transform2D::inverse>("inverse");
	// The plain inverse assumes a basis without scale or skew and merely transposes it. For a
	// uniform scale of 2 that leaves 2 instead of 0.5, so a scaled transform needs this entry.
	// Transform3D makes the same distinction.
	register_builtin_method<&::Transform2D::affine_inverse>("affine_inverse");
	register_builtin_method<&::Transform2D::get_rotation>("get_rotation");
	register_builtin_method<&::Transform2D::get_origin>("get_origin");
	register_builtin_method<&::Transform2D::get_scale>("get_scale");
	register_builtin_method<&::Transform2D::get_skew>("get_skew");
	register_builtin_method<&::Transform2D::orthonormalized>("orthonormalized");
	register_builtin_method<&::Transform2D::rotated>("rotated");
	register_builtin_method<&::Transform2D::rotated_local>("rotated_local");
	register_builtin_method<&::Transform2D::scaled>("scaled");
	register_builtin_method<&::Transform2D::scaled_local>("scaled_local");
	register_builtin_method<&::Transform2D::translated>("translated");
	// The local forms work in the transform's own axes, the others in the parent's. With a basis
	// scaled by 2, an offset of (1, 0) moves the origin by 1 through translated and by 2 through
	// translated_local.
	register_builtin_method<&::Transform2D::translated_local>("translated_local");
	register_builtin_method<&::Transform2D::determinant>("determinant");
	// Applies the two axes only and leaves the origin out, which suits directions; a position
	// needs the whole transform.
	register_builtin_method<&::Transform2D::basis_xform>("basis_xform");
	register_builtin_method<&::Transform2D::basis_xform_inv>("basis_xform_inv");
	register_builtin_method<&::Transform2D::interpolate_with>("interpolate_with");
	register_builtin_method<&::Transform2D::is_conformal>("is_conformal");
	register_builtin_method<&::Transform2D::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Transform2D::is_finite>("is_finite");
	register_builtin_method<&::Transform2D::looking_at>("looking_at", builtin_defaults(Vector2(0, 0)));

	// Basis
	register_builtin_method<&::Basis::inverse>("inverse");
	register_builtin_method<&::Basis::transposed>("transposed");
	register_builtin_method<&::Basis::orthonormalized>("orthonormalized");
	// Bound to the helper above, which fixes the order of the float arithmetic and returns a
	// double.
	register_builtin_helper_method<&basis_determinant>("determinant");
	register_builtin_method<&::Basis::rotated>("rotated");
	register_builtin_method<&::Basis::scaled>("scaled");
	register_builtin_method<&::Basis::scaled_local>("scaled_local");
	register_builtin_method<&::Basis::get_scale>("get_scale");
	register_builtin_method<&::Basis::get_euler>("get_euler", builtin_defaults(int64_t(2)));
	// Dot product with a column of the matrix, here column 0, which is the same as multiplying by
	// a row of the transposed matrix.
	register_builtin_method<&::Basis::tdotx>("tdotx");
	register_builtin_method<&::Basis::tdoty>("tdoty");
	register_builtin_method<&::Basis::tdotz>("tdotz");
	register_builtin_method<&::Basis::slerp>("slerp");
	register_builtin_method<&::Basis::is_conformal>("is_conformal");
	register_builtin_method<&::Basis::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Basis::is_finite>("is_finite");
	register_builtin_method<&::Basis::is_orthonormal>("is_orthonormal");
	// Works on an orthonormalised copy and removes mirroring, since a quaternion can hold neither
	// scale nor reflection.
	register_builtin_method<&::Basis::get_rotation_quaternion>("get_rotation_quaternion");
	// Static here because the basis is built from the direction alone. The defaults are the up
	// vector (0, 1, 0) and false for the model-front switch. The direction must not be zero or
	// parallel to the up vector, or no sideways axis can be derived.
	register_builtin_static_method<&::Basis::looking_at>(Variant::BASIS, "looking_at", builtin_defaults(Vector3(0, 1, 0), false));
	register_builtin_static_method<&::Basis::from_scale>(Variant::BASIS, "from_scale");
	register_builtin_static_method<&::Basis::from_euler>(Variant::BASIS, "from_euler", builtin_defaults(int64_t(2)));

	// AABB
	register_builtin_method<&::AABB::abs>("abs");
	register_builtin_method<&::AABB::get_center>("get_center");
	// The volume and surface entries use the helpers above, so their exact rules for zero and
	// negative sizes are found there.
	register_builtin_helper_method<&aabb_get_volume>("get_volume");
	register_builtin_helper_method<&aabb_has_volume>("has_volume");
	register_builtin_helper_method<&aabb_has_surface>("has_surface");
	register_builtin_method<&::AABB::has_point>("has_point");
	register_builtin_method<&::AABB::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::AABB::is_finite>("is_finite");
	register_builtin_method<&::AABB::intersects>("intersects");
	register_builtin_method<&::AABB::encloses>("encloses");
	register_builtin_method<&::AABB::intersects_plane>("intersects_plane");
	register_builtin_method<&::AABB::intersection>("intersection");
	register_builtin_method<&::AABB::merge>("merge");
	register_builtin_method<&::AABB::expand>("expand");
	register_builtin_method<&::AABB::grow>("grow");
	register_builtin_method<&::AABB::get_support>("get_support");
	register_builtin_method<&::AABB::get_longest_axis>("get_longest_axis");
	register_builtin_method<&::AABB::get_longest_axis_index>("get_longest_axis_index");
	// Gives the length itself; the two entries before it identify the axis, as a vector and as an
	// index.
	register_builtin_helper_method<&aabb_get_longest_axis_size>("get_longest_axis_size");
	register_builtin_method<&::AABB::get_shortest_axis>("get_shortest_axis");
	register_builtin_method<&::AABB::get_shortest_axis_index>("get_shortest_axis_index");
	register_builtin_helper_method<&aabb_get_shortest_axis_size>("get_shortest_axis_size");
	register_builtin_method<&::AABB::get_endpoint>("get_endpoint");
	// Same name and the same convention as for Plane: a point, or nil for a miss.
	register_builtin_helper_method<&aabb_intersects_segment>("intersects_segment");
	register_builtin_helper_method<&aabb_intersects_ray>("intersects_ray");

	// Transform3D
	register_builtin_method<&::Transform3D::inverse>("inverse");
	register_builtin_method<&::Transform3D::affine_inverse>("affine_inverse");
	register_builtin_method<&::Transform3D::orthonormalized>("orthonormalized");
	register_builtin_method<&::Transform3D::rotated>("rotated");
	register_builtin_method<&::Transform3D::rotated_local>("rotated_local");
	register_builtin_method<&::Transform3D::scaled>("scaled");
	register_builtin_method<&::Transform3D::scaled_local>("scaled_local");
	register_builtin_method<&::Transform3D::translated>("translated");
	register_builtin_method<&::Transform3D::translated_local>("translated_local");
	// An ordinary method, unlike the static one of Basis, because the transform's own origin is
	// the point looked from. The target is therefore a position, not a direction.
	register_builtin_method<&::Transform3D::looking_at>("looking_at", builtin_defaults(Vector3(0, 1, 0), false));
	register_builtin_method<&::Transform3D::interpolate_with>("interpolate_with");
	register_builtin_method<&::Transform3D::is_equal_approx>("is_equal_approx");
	register_builtin_method<&::Transform3D::is_finite>("is_finite");

	// Projection
	register_builtin_static_method<&::Projection::create_depth_correction>(Variant::PROJECTION, "create_depth_correction");
	register_builtin_static_method<&::Projection::create_light_atlas_rect>(Variant::PROJECTION, "create_light_atlas_rect");
	// The default fills the last parameter, which switches the field of view from vertical to
	// horizontal. The orthogonal and frustum forms with an aspect have the same switch for their
	// size.
	register_builtin_static_method<&::Projection::create_perspective>(Variant::PROJECTION, "create_perspective", builtin_defaults(false));
	register_builtin_static_method<&::Projection::create_perspective_hmd>(Variant::PROJECTION, "create_perspective_hmd");
	register_builtin_static_method<&::Projection::create_for_hmd>(Variant::PROJECTION, "create_for_hmd");
	register_builtin_static_method<&::Projection::create_orthogonal>(Variant::PROJECTION, "create_orthogonal");
	register_builtin_static_method<&::Projection::create_orthogonal_aspect>(Variant::PROJECTION, "create_orthogonal_aspect", builtin_defaults(false));
	register_builtin_static_method<&::Projection::create_frustum>(Variant::PROJECTION, "create_frustum");
	register_builtin_static_method<&::Projection::create_frustum_aspect>(Variant::PROJECTION, "create_frustum_aspect", builtin_defaults(false));
	register_builtin_static_method<&::Projection::create_fit_aabb>(Variant::PROJECTION, "create_fit_aabb");
	register_builtin_method<&::Projection::determinant>("determinant");
	register_builtin_method<&::Projection::perspective_znear_adjusted>("perspective_znear_adjusted");
	register_builtin_method<&::Projection::get_projection_plane>("get_projection_plane");
	register_builtin_method<&::Projection::flipped_y>("flipped_y");
	register_builtin_method<&::Projection::jitter_offseted>("jitter_offseted");
	// Static although its name reads like a getter: it converts a horizontal angle and an aspect
	// into the other angle without looking at a matrix. The entry get_fov, in contrast, reads the
	// projection it is called on.
	register_builtin_static_method<&::Projection::get_fovy>(Variant::PROJECTION, "get_fovy");
	register_builtin_method<&::Projection::get_z_far>("get_z_far");
	register_builtin_method<&::Projection::get_z_near>("get_z_near");
	register_builtin_method<&::Projection::get_aspect>("get_aspect");
	register_builtin_method<&::Projection::get_fov>("get_fov");
	register_builtin_method<&::Projection::is_orthogonal>("is_orthogonal");
	register_builtin_method<&::Projection::get_viewport_half_extents>("get_viewport_half_extents");
	register_builtin_method<&::Projection::get_far_plane_half_extents>("get_far_plane_half_extents");
	register_builtin_method<&::Projection::inverse>("inverse");
	register_builtin_method<&::Projection::get_pixels_per_meter>("get_pixels_per_meter");
	register_builtin_method<&::Projection::get_lod_multiplier>("get_lod_multiplier");
}
