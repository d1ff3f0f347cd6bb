// The script-facing Geometry2D: its bound interface (methods in order, argument and result
// descriptions, defaults, constants), the three call paths, the point and segment queries, the
// polygon operations against GEOS, Delaunay triangulation and hulls against scipy.spatial, atlas
// packing and line rasterisation (with the 64-bit line length).

#include "core/core_bind/core_bind_geometry.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/core/core_bind/core_bind_wrapper_test.h"
#include "tests/core/core_bind/geometry_tables.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace geometry_tables;

// Fixture for the tests below, which reach the bound class in two ways: directly through geometry,
// and through call(), which goes by method name and Variant arguments as a script does. The
// helpers after it build input paths and reduce results to one area, so most polygon checks
// compare areas and do not depend on which vertex a result path starts from.
class CoreBindGeometry2DTest : public CoreBindWrapperTest<CoreBind::Geometry2D> {
protected:
	// A reference to the base's pointer, not a copy of it, so it shows whatever the base stores
	// there, even when that is stored after this member is initialised.
	CoreBind::Geometry2D *&geometry = wrapper;
};

PackedVector2Array points(std::initializer_list<Vector2> p_points) {
	PackedVector2Array result;
	for (const Vector2 &p : p_points) {
		result.push_back(p);
	}
	return result;
}

// The corners run (x, y), (x + size, y), (x + size, y + size), (x, y + size), an order that
// signed_area counts as positive. Offsets and holes cut from these squares can therefore be worked
// out by hand.
PackedVector2Array square(real_t p_x, real_t p_y, real_t p_size) {
	return points({ Vector2(p_x, p_y), Vector2(p_x + p_size, p_y), Vector2(p_x + p_size, p_y + p_size), Vector2(p_x, p_y + p_size) });
}

// The shoelace sum: the cross products of neighbouring vertices, halved. For square(0, 0, 2) the
// four terms are 0, 4, 4 and 0, which gives 4. The reverse vertex order gives -4, so the sign
// carries the winding. An empty path gives 0, as the loop body with its modulo never runs.
double signed_area(const PackedVector2Array &p_path) {
	double area = 0;
	for (int i = 0; i < p_path.size(); i++) {
		const Vector2 &a = p_path[i];
		// The modulo joins the last vertex back to the first, so paths are passed without a
		// repeated closing point.
		const Vector2 &b = p_path[(i + 1) % p_path.size()];
		// Widened to double before multiplying, so the products do not lose digits to 32-bit
		// rounding before they are subtracted.
		area += double(a.x) * b.y - double(b.x) * a.y;
	}
	return area / 2;
}

// Outer boundaries count positive and holes (wound the other way) negative.
double total_area(const Array &p_paths) {
	double area = 0;
	for (int i = 0; i < p_paths.size(); i++) {
		area += signed_area(p_paths[i]);
	}
	// The absolute value is taken once, after summing. Taking it per path would add holes instead
	// of subtracting them: a 10 x 10 square with a 2 x 2 hole must give 100 - 4 = 96, not 104. It
	// also makes the result independent of which winding the outer boundaries use.
	return std::fabs(area);
}

TEST_F(CoreBindGeometry2DTest, BindsTheTwentyFourMethodsInOrderWithTheirDescriptions) {
	const char *order[] = { "is_point_in_circle", "segment_intersects_circle", "segment_intersects_segment", "line_intersects_line",
		"get_closest_points_between_segments", "get_closest_point_to_segment", "get_closest_point_to_segment_uncapped",
		"point_is_inside_triangle", "is_polygon_clockwise", "is_point_in_polygon", "triangulate_polygon", "triangulate_delaunay",
		"convex_hull", "decompose_polygon_in_convex", "merge_polygons", "clip_polygons", "intersect_polygons", "exclude_polygons",
		"clip_polyline_with_polygon", "intersect_polyline_with_polygon", "offset_polygon", "offset_polyline", "make_atlas", "bresenham_line" };
	List<MethodInfo> methods;
	// The last argument restricts the list to methods of the class itself. With the inherited ones
	// included, the exact comparison below could not hold.
	ClassDB::get_method_list("Geometry2D", &methods, true);
	std::vector<std::string> listed;
	for (const MethodInfo &m : methods) {
		listed.push_back(std_string(m.name));
	}
	// Compared as whole sequences, so a method that is added, dropped or moved in the binding
	// order fails here, and the table above has to change with it.
	EXPECT_EQ(listed, std::vector<std::string>(std::begin(order), std::end(order)));

	for (const char *name : order) {
		MethodBind *bind = ClassDB::get_method("Geometry2D", name);
		// An assertion rather than an expectation, because the pointer is dereferenced in the
		// lines that follow.
		ASSERT_NE(bind, nullptr) << name;
		EXPECT_TRUE(bind->has_return()) << name;
		EXPECT_EQ(bind->is_const(), std::string(name) == "point_is_inside_triangle") << name;
		EXPECT_FALSE(bind->is_vararg());
		// The defaults sit at the end of the argument list: offset_polygon can be called without
		// its join type, offset_polyline without its join and end types, and the other methods
		// need all their arguments.
		const int defaults = std::string(name) == "offset_polygon" ? 1 : (std::string(name) == "offset_polyline" ? 2 : 0);
		EXPECT_EQ(bind->get_default_argument_count(), defaults) << name;
	}

	// Each row is one argument or result as scripts and tools see it. The rows whose usage differs
	// from 6 are the enum arguments, which also carry a class name, and the result typed NIL,
	// which can hold either a Vector2 or null. Typed arrays are told apart by the hint string,
	// since their type is only ARRAY.
	const struct {
		const char *method;
		int argument; // -1: the result.
		Variant::Type type;
		PropertyHint hint;
		const char *hint_string;
		const char *class_name;
		uint32_t usage;
	} descriptions[] = {
		{ "is_point_in_circle", 2, Variant::FLOAT, PROPERTY_HINT_NONE, "", "", 6 },
		{ "is_point_in_circle", -1, Variant::BOOL, PROPERTY_HINT_NONE, "", "", 6 },
		{ "segment_intersects_segment", -1, Variant::NIL, PROPERTY_HINT_NONE, "", "", 131078 },
		{ "get_closest_points_between_segments", -1, Variant::PACKED_VECTOR2_ARRAY, PROPERTY_HINT_NONE, "", "", 6 },
		{ "triangulate_delaunay", -1, Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_NONE, "", "", 6 },
		{ "merge_polygons", 1, Variant::PACKED_VECTOR2_ARRAY, PROPERTY_HINT_NONE, "", "", 6 },
		{ "merge_polygons", -1, Variant::ARRAY, PROPERTY_HINT_ARRAY_TYPE, "PackedVector2Array", "", 6 },
		{ "offset_polygon", 2, Variant::INT, PROPERTY_HINT_NONE, "", "Geometry2D.PolyJoinType", 65542 },
		{ "offset_polyline", 3, Variant::INT, PROPERTY_HINT_NONE, "", "Geometry2D.PolyEndType", 65542 },
		{ "make_atlas", -1, Variant::DICTIONARY, PROPERTY_HINT_NONE, "", "", 6 },
		{ "bresenham_line", 0, Variant::VECTOR2I, PROPERTY_HINT_NONE, "", "", 6 },
		{ "bresenham_line", -1, Variant::ARRAY, PROPERTY_HINT_ARRAY_TYPE, "Vector2i", "", 6 },
	};
	for (const auto &d : descriptions) {
		// Names the method and argument in each failure below, which the bare comparisons would
		// not show.
		SCOPED_TRACE(std::string(d.method) + " " + std::to_string(d.argument));
		MethodBind *bind = ClassDB::get_method("Geometry2D", d.method);
		// The return description has its own getter, so -1 has to be sorted out here.
		// get_argument_type further down takes -1 for the result itself.
		const PropertyInfo info = d.argument < 0 ? bind->get_return_info() : bind->get_argument_info(d.argument);
		EXPECT_EQ(info.type, d.type);
		EXPECT_EQ(info.hint, d.hint);
		EXPECT_EQ(std_string(info.hint_string), d.hint_string);
		EXPECT_EQ(std_string(String(info.class_name)), d.class_name);
		EXPECT_EQ(info.usage, d.usage);
		EXPECT_EQ(bind->get_argument_type(d.argument), d.type);
	}

	// Scripts pass these values as plain integers, as the calls with 0 and 3 further down do, so a
	// changed number would alter the meaning of existing calls even if the names stayed.
	const struct {
		const char *enumeration;
		const char *name;
		int64_t value;
	} constants[] = {
		{ "PolyBooleanOperation", "OPERATION_UNION", 0 }, { "PolyBooleanOperation", "OPERATION_DIFFERENCE", 1 },
		{ "PolyBooleanOperation", "OPERATION_INTERSECTION", 2 }, { "PolyBooleanOperation", "OPERATION_XOR", 3 },
		{ "PolyJoinType", "JOIN_SQUARE", 0 }, { "PolyJoinType", "JOIN_ROUND", 1 }, { "PolyJoinType", "JOIN_MITER", 2 },
		{ "PolyEndType", "END_POLYGON", 0 }, { "PolyEndType", "END_JOINED", 1 }, { "PolyEndType", "END_BUTT", 2 },
		{ "PolyEndType", "END_SQUARE", 3 }, { "PolyEndType", "END_ROUND", 4 },
	};
	for (const auto &c : constants) {
		EXPECT_EQ(ClassDB::get_integer_constant("Geometry2D", c.name), c.value) << c.name;
		EXPECT_EQ(ClassDB::get_integer_constant_enum("Geometry2D", c.name), StringName(c.enumeration)) << c.name;
	}
}

TEST_F(CoreBindGeometry2DTest, CallPathsNarrowFloatsFillDefaultsAndRefuseTooFewArguments) {
	// 0.1 is narrowed to 32 bits on entry, and the fraction widened from 32 bits on exit.
	const Variant fraction = call("segment_intersects_circle", { Vector2(0, 0), Vector2(10, 0), Vector2(5, 0), 1.0 });
	EXPECT_EQ(fraction.get_type(), Variant::FLOAT);
	// The circle spans x = 4 to 6, so the segment from 0 to 10 enters it after 4 / 10 of its
	// length. The comparison is exact on purpose: double(0.4f) differs from 0.4, so a result
	// computed in 64 bits would fail.
	EXPECT_EQ(double(fraction), double(0.4f));
	// 0.1f is slightly larger than the double 0.1. If the radius stayed in 64 bits the point would
	// lie just outside; narrowed, both are equal and a point on the circle counts as inside.
	EXPECT_TRUE(bool(call("is_point_in_circle", { Vector2(0.1f, 0), Vector2(0, 0), 0.1 })));

	Callable::CallError error;
	call("bresenham_line", { Vector2i(0, 0) }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	// Two of the four arguments have defaults, so the polyline and the delta are the least that
	// can be passed, and one argument is too few.
	call("offset_polyline", { square(0, 0, 1) }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);

	// Only the polyline and the delta: JOIN_SQUARE and END_SQUARE.
	const Array defaulted = call("offset_polyline", { points({ Vector2(0, 0), Vector2(10, 0) }), 1.0 });
	// 0 and 3 are JOIN_SQUARE and END_SQUARE in the constants table above, so this spells out the
	// defaults.
	const Array explicit_ends = call("offset_polyline", { points({ Vector2(0, 0), Vector2(10, 0) }), 1.0, 0, 3 });
	ASSERT_EQ(defaulted.size(), 1);
	// The line is 10 long. With one delta added at each end it becomes 12, and with one delta on
	// both sides it is 2 wide, so the area is 24.
	EXPECT_NEAR(total_area(defaulted), 12 * 2, 1e-3); // Square ends reach one delta past each end.
	EXPECT_NEAR(total_area(explicit_ends), total_area(defaulted), 1e-9);
	// Extra arguments are ignored.
	EXPECT_TRUE(bool(call("is_point_in_circle", { Vector2(), Vector2(), 1.0, 99 })));

	// Validated and pointer calls read the payloads directly.
	MethodBind *bind = ClassDB::get_method("Geometry2D", "get_closest_point_to_segment_uncapped");
	const Variant p = Vector2(20, 5), a = Vector2(0, 0), b = Vector2(10, 0);
	const Variant *args[3] = { &p, &a, &b };
	// Starts out as a Vector2 so that it already has the type that the validated call writes into
	// it.
	Variant result = Vector2();
	bind->validated_call(geometry, args, &result);
	// The projection of (20, 5) lies past the end at x = 10. The uncapped query keeps it at (20,
	// 0), where the capped one would stop at (10, 0).
	EXPECT_EQ(Vector2(result), Vector2(20, 0));
	const Vector2 pp(3, 7), pa(0, 0), pb(0, 10);
	// Pointer calls take the addresses of the bare values, with no Variant around them, so each
	// type must match the bound signature exactly.
	const void *pointer_args[3] = { &pp, &pa, &pb };
	Vector2 pointer_result;
	bind->ptrcall(geometry, pointer_args, &pointer_result);
	EXPECT_EQ(pointer_result, Vector2(0, 7));
}

TEST_F(CoreBindGeometry2DTest, PointSegmentAndTriangleQueries) {
	EXPECT_TRUE(geometry->is_point_in_circle(Vector2(1, 0), Vector2(), 1)); // On the circle.
	EXPECT_TRUE(geometry->is_point_in_circle(Vector2(1.5f, 0), Vector2(), -2)); // As radius 2.
	EXPECT_FALSE(geometry->is_point_in_circle(Vector2(2.5f, 0), Vector2(), -2));

	// The expected value is the fraction of the way from one end to the other at which the circle,
	// centred on (5, 0) with radius 1, is crossed, or -1 for no crossing. From x = 5 to 10 the
	// exit is at x = 6, one fifth of the way, hence 0.2.
	const struct {
		Vector2 from, to;
		real_t expected;
	} circle_cases[] = {
		{ Vector2(0, 0), Vector2(10, 0), 0.4f },
		{ Vector2(5, 0), Vector2(10, 0), 0.2f }, // Starts inside: the exit.
		{ Vector2(4.5f, 0), Vector2(5.5f, 0), -1 }, // Wholly inside.
		{ Vector2(0, 3), Vector2(10, 3), -1 }, // Misses.
		{ Vector2(2, 2), Vector2(2, 2), -1 }, // Zero length.
	};
	for (const auto &c : circle_cases) {
		EXPECT_FLOAT_EQ(geometry->segment_intersects_circle(c.from, c.to, Vector2(5, 0), 1), c.expected) << c.from.x;
	}

	EXPECT_EQ(Vector2(geometry->segment_intersects_segment(Vector2(0, 0), Vector2(1, 1), Vector2(0, 1), Vector2(1, 0))), Vector2(0.5f, 0.5f));
	// The segments overlap from x = 1 to 2, but they are collinear, so there is no single crossing
	// point and the result is null.
	EXPECT_EQ(geometry->segment_intersects_segment(Vector2(0, 0), Vector2(2, 0), Vector2(1, 0), Vector2(3, 0)).get_type(), Variant::NIL);
	// The carrying lines do cross, at (2, 0), but that lies past the first segment's end at x = 1.
	EXPECT_EQ(geometry->segment_intersects_segment(Vector2(0, 0), Vector2(1, 0), Vector2(2, -1), Vector2(2, 1)).get_type(), Variant::NIL);

	// The arguments are a point and a direction for each line, not two points. Here (1, 1) and (2,
	// 2) are parallel directions, so the result is null.
	EXPECT_EQ(geometry->line_intersects_line(Vector2(0, 0), Vector2(1, 1), Vector2(0, 1), Vector2(2, 2)).get_type(), Variant::NIL);
	// A cross product of 0.00002 is not parallel.
	const Variant near_parallel = geometry->line_intersects_line(Vector2(0, 0), Vector2(1, 0), Vector2(0, 1), Vector2(1, 0.00002f));
	EXPECT_EQ(near_parallel.get_type(), Variant::VECTOR2);
	// From (3, 5) along (0, -1) the second line meets the x axis at (3, 0), five direction lengths
	// away. Lines have no ends, so the distance does not matter.
	EXPECT_EQ(Vector2(geometry->line_intersects_line(Vector2(0, 0), Vector2(1, 0), Vector2(3, 5), Vector2(0, -1))), Vector2(3, 0));

	PackedVector2Array closest = geometry->get_closest_points_between_segments(Vector2(0, 0), Vector2(2, 2), Vector2(0, 2), Vector2(2, 0));
	ASSERT_EQ(closest.size(), 2);
	EXPECT_EQ(closest[0], Vector2(1, 1));
	EXPECT_EQ(closest[1], Vector2(1, 1));
	// Both segments have zero length, so each one's only point is its closest.
	closest = geometry->get_closest_points_between_segments(Vector2(1, 1), Vector2(1, 1), Vector2(4, 5), Vector2(4, 5));
	EXPECT_EQ(closest[0], Vector2(1, 1));
	EXPECT_EQ(closest[1], Vector2(4, 5));
	closest = geometry->get_closest_points_between_segments(Vector2(0, 0), Vector2(10, 0), Vector2(3, 2), Vector2(3, 5));
	EXPECT_EQ(closest[0], Vector2(3, 0));
	EXPECT_EQ(closest[1], Vector2(3, 2));

	// The projection falls at -0.5 of the segment here and at 1.5 in the next check. Both are
	// clamped to the nearer end, while 0.4 in the third lies within the segment and is kept.
	EXPECT_EQ(geometry->get_closest_point_to_segment(Vector2(-5, 3), Vector2(0, 0), Vector2(10, 0)), Vector2(0, 0));
	EXPECT_EQ(geometry->get_closest_point_to_segment(Vector2(15, 3), Vector2(0, 0), Vector2(10, 0)), Vector2(10, 0));
	EXPECT_EQ(geometry->get_closest_point_to_segment(Vector2(4, 3), Vector2(0, 0), Vector2(10, 0)), Vector2(4, 0));
	EXPECT_EQ(geometry->get_closest_point_to_segment_uncapped(Vector2(20, 5), Vector2(0, 0), Vector2(10, 0)), Vector2(20, 0));
	// With both ends equal there is no direction to project on, and the shared end is the answer.
	EXPECT_EQ(geometry->get_closest_point_to_segment_uncapped(Vector2(20, 5), Vector2(2, 2), Vector2(2, 2)), Vector2(2, 2));

	const Vector2 a(0, 0), b(1, 0), c(0, 1);
	// Swapping b and c reverses the triangle's winding, which must not change the answer for
	// points inside or outside.
	for (const Vector2 &p : { Vector2(0.2f, 0.2f), Vector2(2, 2), Vector2(-0.1f, 0.5f) }) {
		EXPECT_EQ(geometry->point_is_inside_triangle(p, a, b, c), geometry->point_is_inside_triangle(p, a, c, b)) << p.x;
	}
	EXPECT_TRUE(geometry->point_is_inside_triangle(Vector2(0.2f, 0.2f), a, b, c));
	EXPECT_FALSE(geometry->point_is_inside_triangle(Vector2(2, 2), a, b, c));
	EXPECT_FALSE(geometry->point_is_inside_triangle(Vector2(0.5f, 0), a, b, c)); // On an edge.

	// This order gives a signed area of -1 under the helper above, so clockwise here means a
	// negative shoelace sum. The next check walks the square the other way, and two points enclose
	// nothing and are not clockwise.
	const PackedVector2Array clockwise = points({ Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0) });
	EXPECT_TRUE(geometry->is_polygon_clockwise(clockwise));
	EXPECT_FALSE(geometry->is_polygon_clockwise(points({ Vector2(1, 0), Vector2(1, 1), Vector2(0, 1), Vector2(0, 0) })));
	EXPECT_FALSE(geometry->is_polygon_clockwise(points({ Vector2(0, 0), Vector2(0, 1) })));

	const PackedVector2Array l_shape = points({ Vector2(0, 0), Vector2(4, 0), Vector2(4, 1), Vector2(1, 1), Vector2(1, 4), Vector2(0, 4) });
	EXPECT_TRUE(geometry->is_point_in_polygon(Vector2(0.5f, 3), l_shape));
	// (3, 3) lies within the bounding box of the L but in its notch, so a test against the box
	// alone would get it wrong.
	EXPECT_FALSE(geometry->is_point_in_polygon(Vector2(3, 3), l_shape));
	EXPECT_TRUE(geometry->is_point_in_polygon(Vector2(4, 0.5f), l_shape)); // On the boundary.
	// Fewer than three points make no polygon, so the answer is false even for a point that equals
	// one of them.
	EXPECT_FALSE(geometry->is_point_in_polygon(Vector2(0, 0), points({ Vector2(0, 0), Vector2(1, 1) })));
}

// ---- Polygon operations against GEOS.

void geos_message(const char *, ...) {}

// Writes the polygon as WKT for the GEOS parser. Nine significant digits are enough to read a
// 32-bit float back unchanged, so both libraries work on the same coordinates. The polygon must
// not be empty, because the vertex index is taken modulo its size.
std::string to_wkt(const PackedVector2Array &p_polygon) {
	std::string wkt = "POLYGON((";
	char buffer[64];
	// Runs one step past the last vertex, and the modulo turns that step into vertex 0. WKT rings
	// have to end on the point they started from.
	for (int i = 0; i <= p_polygon.size(); i++) {
		const Vector2 &p = p_polygon[i % p_polygon.size()];
		std::snprintf(buffer, sizeof(buffer), "%s%.9g %.9g", i ? ", " : "", double(p.x), double(p.y));
		wkt += buffer;
	}
	return wkt + "))";
}

// A star-shaped (so simple) polygon on a grid of 1/64, exact in 32-bit floats.
PackedVector2Array star(uint32_t &r_seed, real_t p_cx, real_t p_cy) {
	// A small generator whose state is the caller's seed, so successive calls give different
	// polygons while a fixed start gives the same series on each run. The multiplication wraps
	// modulo 2^32, which is well defined for unsigned values.
	auto next = [&r_seed]() {
		r_seed = r_seed * 1664525u + 1013904223u;
		// Keeps the upper 24 bits, which a 32-bit float holds exactly. The largest is 2^24 - 1, so
		// the quotient stays below 1.
		return (r_seed >> 8) / real_t(1 << 24);
	};
	// The product truncates to 0 through 9, so a polygon has 3 to 12 vertices.
	const int count = 3 + int(next() * 10);
	PackedVector2Array polygon;
	for (int i = 0; i < count; i++) {
		// Angles rise in equal steps around the centre and each radius is at least 1, which keeps
		// the outline from crossing itself however the radii vary.
		const double angle = 2.0 * M_PI * i / count;
		const double r = 1.0 + 5.0 * next();
		polygon.push_back(Vector2(std::round((p_cx + r * std::cos(angle)) * 64) / 64, std::round((p_cy + r * std::sin(angle)) * 64) / 64));
	}
	return polygon;
}

// GEOS serves as an independent reference: both libraries get the same polygons and only the areas
// are compared, since vertex order and path splitting may differ between them. The allowed error
// is 1e-3 times the area, but never below 1e-3, so small or empty results are not held to a
// vanishing tolerance.
TEST_F(CoreBindGeometry2DTest, BooleanOperationsAndOffsetsMatchGeosAreas) {
	GEOSContextHandle_t geos = GEOS_init_r();
	// The handlers discard GEOS messages. Failures show up through null geometries and return
	// values instead.
	GEOSContext_setNoticeHandler_r(geos, geos_message);
	GEOSContext_setErrorHandler_r(geos, geos_message);
	uint32_t seed = 20261217;
	for (int round = 0; round < 40; round++) {
		const PackedVector2Array a = star(seed, 0, 0);
		// The centre moves over x from -2 to 2 and y from -1 to 1. The cycles of 5 and 3 have no
		// common factor, so 15 different offsets occur before they repeat.
		const PackedVector2Array b = star(seed, real_t(round % 5) - 2, real_t(round % 3) - 1);
		GEOSGeometry *ga = GEOSGeomFromWKT_r(geos, to_wkt(a).c_str());
		GEOSGeometry *gb = GEOSGeomFromWKT_r(geos, to_wkt(b).c_str());
		ASSERT_NE(ga, nullptr);
		ASSERT_NE(gb, nullptr);
		// All four references are computed when the table is built, and each belongs to this test
		// until it is destroyed at the end of its turn in the loop.
		const struct {
			const char *method;
			GEOSGeometry *reference;
		} operations[] = {
			{ "merge_polygons", GEOSUnion_r(geos, ga, gb) },
			{ "clip_polygons", GEOSDifference_r(geos, ga, gb) },
			{ "intersect_polygons", GEOSIntersection_r(geos, ga, gb) },
			{ "exclude_polygons", GEOSSymDifference_r(geos, ga, gb) },
		};
		for (const auto &op : operations) {
			double expected = 0;
			ASSERT_EQ(GEOSArea_r(geos, op.reference, &expected), 1);
			const Array result = call(op.method, { a, b });
			// The element type is checked even when the result has no paths, so an empty answer
			// must still be a typed array.
			EXPECT_EQ(result.get_typed_builtin(), uint32_t(Variant::PACKED_VECTOR2_ARRAY));
			// Crossing points land on the 1/131072 grid.
			EXPECT_NEAR(total_area(result), expected, 1e-3 * std::max(1.0, expected)) << op.method << "\nA " << to_wkt(a) << "\nB " << to_wkt(b);
			GEOSGeom_destroy_r(geos, op.reference);
		}
		// Round growth against a finely arced GEOS buffer.
		GEOSGeometry *buffer = GEOSBuffer_r(geos, ga, 0.75, 256);
		double expected = 0;
		ASSERT_EQ(GEOSArea_r(geos, buffer, &expected), 1);
		// Both outlines replace arcs by short chords, but not the same ones, so the tolerance of
		// 0.2 percent is wider than for the boolean operations.
		EXPECT_NEAR(total_area(geometry->offset_polygon(a, 0.75f, CoreBind::Geometry2D::JOIN_ROUND)), expected, 2e-3 * expected) << to_wkt(a);
		GEOSGeom_destroy_r(geos, buffer);
		GEOSGeom_destroy_r(geos, ga);
		GEOSGeom_destroy_r(geos, gb);
	}
	// Released last, since the geometries above were created and destroyed through this context.
	GEOS_finish_r(geos);
}

TEST_F(CoreBindGeometry2DTest, PolygonOperationShapes) {
	// Two overlapping squares merge into one polygon, two disjoint ones stay two.
	EXPECT_EQ(geometry->merge_polygons(square(0, 0, 2), square(1, 1, 2)).size(), 1);
	EXPECT_EQ(geometry->merge_polygons(square(0, 0, 1), square(5, 5, 1)).size(), 2);
	// A hole: the outer boundary and the hole, wound opposite ways.
	const TypedArray<PackedVector2Array> holed = geometry->clip_polygons(square(0, 0, 10), square(3, 3, 2));
	// The checks below index both paths, so the count is asserted first.
	ASSERT_EQ(holed.size(), 2);
	EXPECT_NE(geometry->is_polygon_clockwise(holed[0]), geometry->is_polygon_clockwise(holed[1]));
	EXPECT_NEAR(total_area(holed), 96, 1e-4);

	// A polyline across a square: one piece inside, two outside.
	const PackedVector2Array line = points({ Vector2(-5, 1), Vector2(5, 1) });
	const TypedArray<PackedVector2Array> inside = geometry->intersect_polyline_with_polygon(line, square(0, 0, 2));
	ASSERT_EQ(inside.size(), 1);
	const PackedVector2Array piece = inside[0];
	ASSERT_EQ(piece.size(), 2);
	// The absolute difference is used because the piece may run in either direction. The part
	// within x = 0 to 2 is 2 long.
	EXPECT_NEAR(std::fabs(piece[1].x - piece[0].x), 2, 1e-4);
	// What remains is x = -5 to 0 and x = 2 to 5, two separate polylines.
	EXPECT_EQ(geometry->clip_polyline_with_polygon(line, square(0, 0, 2)).size(), 2);

	// Shrinking a 10 x 10 square by 6 leaves nothing.
	EXPECT_EQ(geometry->offset_polygon(square(0, 0, 10), -6).size(), 0);
	// Square joins: a square grows into a square.
	EXPECT_NEAR(total_area(geometry->offset_polygon(square(0, 0, 10), 1, CoreBind::Geometry2D::JOIN_MITER)), 144, 1e-3);
	{
		// The block ends the capture's lifetime before the next calls are made.
		ErrorCapture capture;
		EXPECT_EQ(geometry->offset_polyline(line, 1, CoreBind::Geometry2D::JOIN_SQUARE, CoreBind::Geometry2D::END_POLYGON).size(), 0);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Attempt to offset a polyline like a polygon (use offset_polygon instead).");
		// This is the text of the condition as written in the implementation, so renaming the
		// parameter or changing the return expression there means changing this string too.
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_end_type == END_POLYGON\" is true. Returning: Vector<Vector<Point2>>()");
		EXPECT_EQ(capture.errors[0].function, "Geometry2D::offset_polyline");
	}
	// An end type beyond the enumeration is offset like a closed polygon; a join beyond it is square.
	const PackedVector2Array open_l = points({ Vector2(0, 0), Vector2(10, 0), Vector2(10, 10) });
	// The open path of three points is closed into a triangle on both sides of the comparison, so
	// its missing edge from (10, 10) to (0, 0) is offset as well.
	EXPECT_NEAR(total_area(call("offset_polyline", { open_l, 1.0, 0, 9 })), total_area(geometry->offset_polygon(open_l, 1)), 1e-6);
	EXPECT_NEAR(total_area(call("offset_polygon", { square(0, 0, 4), 1.0, 7 })), total_area(geometry->offset_polygon(square(0, 0, 4), 1)), 1e-6);

	// Triangulation and convex pieces of the L shape.
	const PackedVector2Array l_shape = points({ Vector2(0, 0), Vector2(4, 0), Vector2(4, 1), Vector2(1, 1), Vector2(1, 4), Vector2(0, 4) });
	const PackedInt32Array triangles = geometry->triangulate_polygon(l_shape);
	// A simple polygon of n vertices splits into n - 2 triangles: 6 vertices give 4 triangles and
	// 12 indices.
	ASSERT_EQ(triangles.size(), 12);
	double covered = 0;
	for (int i = 0; i < triangles.size(); i += 3) {
		// The absolute value per triangle stops opposite windings from cancelling. The L is a 4 x
		// 1 bar plus a 1 x 3 bar, so the areas must add up to 7.
		covered += std::fabs(signed_area(points({ l_shape[triangles[i]], l_shape[triangles[i + 1]], l_shape[triangles[i + 2]] })));
	}
	EXPECT_NEAR(covered, 7, 1e-5);
	EXPECT_EQ(geometry->triangulate_polygon(points({ Vector2(), Vector2(1, 0) })).size(), 0);
	const TypedArray<PackedVector2Array> convex = geometry->decompose_polygon_in_convex(l_shape);
	// The L has a reflex corner at (1, 1), so one convex piece cannot cover it. The exact number
	// of pieces is left open.
	ASSERT_GE(convex.size(), 2);
	// total_area adds signed areas, so this also requires the pieces to be wound the same way.
	EXPECT_NEAR(total_area(convex), 7, 1e-5);
	{
		ErrorCapture capture;
		EXPECT_EQ(geometry->decompose_polygon_in_convex(points({ Vector2(), Vector2(1, 0) })).size(), 0);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].error, "Convex decomposing failed!");
	}
}

// ---- Delaunay and hulls against scipy.spatial.

template <size_t N>
PackedVector2Array table_points(const float (&p_points)[N][2]) {
	// The table is taken as a reference to an array, so its length is deduced and the loop covers
	// each row.
	PackedVector2Array result;
	for (const auto &p : p_points) {
		result.push_back(Vector2(p[0], p[1]));
	}
	return result;
}

// Compares triangulations as sets of index triples, so neither the order of the triangles nor the
// order of the corners within one matters, only which points are joined.
template <size_t N, size_t M>
void expect_delaunay_2d(CoreBind::Geometry2D *p_geometry, const float (&p_points)[N][2], const int (&p_triangles)[M][3]) {
	const PackedInt32Array indices = p_geometry->triangulate_delaunay(table_points(p_points));
	// Guards the loop below, which reads three indices at a time.
	ASSERT_EQ(indices.size() % 3, 0);
	std::set<std::vector<int>> actual;
	for (int i = 0; i < indices.size(); i += 3) {
		std::vector<int> t = { indices[i], indices[i + 1], indices[i + 2] };
		std::sort(t.begin(), t.end());
		actual.insert(t);
	}
	std::set<std::vector<int>> expected;
	for (const auto &t : p_triangles) {
		// Expected rows are inserted as they stand, while the actual ones are sorted, so the
		// indices in each table row have to be in ascending order.
		expected.insert({ t[0], t[1], t[2] });
	}
	EXPECT_EQ(actual, expected);
}

TEST_F(CoreBindGeometry2DTest, DelaunayTriangulationMatchesScipy) {
	expect_delaunay_2d(geometry, delaunay_2d_a_points, delaunay_2d_a_triangles);
	expect_delaunay_2d(geometry, delaunay_2d_b_points, delaunay_2d_b_triangles);
	EXPECT_EQ(geometry->triangulate_delaunay(points({ Vector2(0, 0), Vector2(1, 0), Vector2(0, 1) })).size(), 3);
	EXPECT_EQ(geometry->triangulate_delaunay(points({ Vector2(0, 0), Vector2(1, 0) })).size(), 0);
	// Points on one line span no area, so no triangle can be formed even though there are three of
	// them.
	EXPECT_EQ(geometry->triangulate_delaunay(points({ Vector2(0, 0), Vector2(1, 1), Vector2(2, 2) })).size(), 0); // Collinear.
}

// The outline table holds indices into the points. Unlike the triangle comparison this one is
// ordered: the hull has to start at the same point, run in the same direction and include the
// closing repeat of its first point, which convex_hull returns as well.
template <size_t N, size_t M>
void expect_hull(CoreBind::Geometry2D *p_geometry, const float (&p_points)[N][2], const int (&p_outline)[M]) {
	const PackedVector2Array input = table_points(p_points);
	const PackedVector2Array hull = p_geometry->convex_hull(input);
	ASSERT_EQ(size_t(hull.size()), M);
	for (size_t i = 0; i < M; i++) {
		// Exact equality is right here, because a hull is made of input points and no coordinate
		// is computed.
		EXPECT_EQ(hull[int(i)], input[p_outline[i]]) << i;
	}
}

TEST_F(CoreBindGeometry2DTest, ConvexHullMatchesScipy) {
	expect_hull(geometry, hull_a_points, hull_a_outline);
	expect_hull(geometry, hull_b_points, hull_b_outline);
	EXPECT_EQ(geometry->convex_hull(PackedVector2Array()).size(), 0);
	const PackedVector2Array one = geometry->convex_hull(points({ Vector2(3, 4) }));
	// A single point is returned once, without the closing repeat that larger hulls have.
	ASSERT_EQ(one.size(), 1);
	EXPECT_EQ(one[0], Vector2(3, 4));
	const PackedVector2Array two = geometry->convex_hull(points({ Vector2(5, 1), Vector2(1, 2) }));
	ASSERT_EQ(two.size(), 3);
	// The output starts from (1, 2), which has the smaller x although it was given second, then
	// goes to (5, 1) and back to close the outline.
	EXPECT_EQ(two[0], Vector2(1, 2));
	EXPECT_EQ(two[1], Vector2(5, 1));
	EXPECT_EQ(two[2], Vector2(1, 2));
	// A point on a hull edge is left out.
	EXPECT_EQ(geometry->convex_hull(points({ Vector2(0, 0), Vector2(1, 0), Vector2(2, 0), Vector2(1, 1) })).size(), 4);
}

TEST_F(CoreBindGeometry2DTest, AtlasPackingTruncatesSizesAndReportsBadOnes) {
	const Dictionary atlas = geometry->make_atlas(points({ Vector2(10.9f, 4), Vector2(4, 4), Vector2(3, 8) }));
	ASSERT_EQ(atlas.size(), 2);
	EXPECT_EQ(std_string(String(atlas.keys()[0])), "points");
	EXPECT_EQ(std_string(String(atlas.keys()[1])), "size");
	const PackedVector2Array positions = atlas["points"];
	const Vector2i size = atlas["size"];
	ASSERT_EQ(positions.size(), 3);
	// The sizes after truncation, written by hand: 10.9 becomes 10. They must be kept in step with
	// the input above, as the layout checks rely on them.
	const Vector2i sizes[3] = { Vector2i(10, 4), Vector2i(4, 4), Vector2i(3, 8) };
	// Only the properties of a valid packing are checked, that each rectangle fits and none
	// overlap, so the packer is free to choose other positions.
	for (int i = 0; i < 3; i++) {
		EXPECT_LE(positions[i].x + sizes[i].x, size.x);
		EXPECT_LE(positions[i].y + sizes[i].y, size.y);
		for (int j = 0; j < i; j++) { // No two rectangles overlap.
			// Two rectangles are apart if one lies wholly to one side of the other on either axis.
			// Touching edges are allowed, hence >= and not >.
			const bool apart = positions[i].x >= positions[j].x + sizes[j].x || positions[j].x >= positions[i].x + sizes[i].x ||
					positions[i].y >= positions[j].y + sizes[j].y || positions[j].y >= positions[i].y + sizes[i].y;
			EXPECT_TRUE(apart) << i << " " << j;
		}
	}

	// Sizes are truncated before they are checked, so 0.9 and 0.5 both turn into 0 and are refused
	// although they are positive.
	const struct {
		PackedVector2Array sizes;
		const char *error;
	} refused[] = {
		{ points({ Vector2(10.9f, 0.9f) }), "Condition \"p_rects[i].height <= 0\" is true." },
		{ points({ Vector2(0.5f, 4) }), "Condition \"p_rects[i].width <= 0\" is true." },
		{ PackedVector2Array(), "Condition \"p_rects.is_empty()\" is true." },
	};
	for (const auto &r : refused) {
		// A new capture for each row, so that the count of one error belongs to that row alone.
		ErrorCapture capture;
		const Dictionary result = geometry->make_atlas(r.sizes);
		EXPECT_EQ(PackedVector2Array(result["points"]).size(), 0);
		EXPECT_EQ(Vector2i(result["size"]), Vector2i());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, r.error);
	}
}

TEST_F(CoreBindGeometry2DTest, BresenhamLinesIncludeBothEnds) {
	// A line has as many points as its longer axis distance plus one: (0, 0) to (3, 1) gives 4.
	// The short axis steps where its ideal value is nearer the next cell: 1/3 stays at y = 0 and
	// 2/3 moves to y = 1. The last row has y as the longer axis and runs in negative directions.
	const struct {
		Vector2i from, to;
		std::vector<Vector2i> expected;
	} cases[] = {
		{ Vector2i(0, 0), Vector2i(3, 1), { Vector2i(0, 0), Vector2i(1, 0), Vector2i(2, 1), Vector2i(3, 1) } },
		{ Vector2i(0, 0), Vector2i(2, 2), { Vector2i(0, 0), Vector2i(1, 1), Vector2i(2, 2) } },
		{ Vector2i(4, 4), Vector2i(4, 4), { Vector2i(4, 4) } },
		{ Vector2i(0, 0), Vector2i(-1, -3), { Vector2i(0, 0), Vector2i(0, -1), Vector2i(-1, -2), Vector2i(-1, -3) } },
	};
	for (const auto &c : cases) {
		const Array line = call("bresenham_line", { c.from, c.to });
		EXPECT_EQ(line.get_typed_builtin(), uint32_t(Variant::VECTOR2I));
		ASSERT_EQ(size_t(line.size()), c.expected.size());
		for (int i = 0; i < line.size(); i++) {
			EXPECT_EQ(Vector2i(line[i]), c.expected[i]) << i;
		}
	}
	// Ends a full 32-bit range apart: the distance is taken in 64 bits (not wrapped to a short
	// line), and a line of 2^32 points, too long for an Array, is refused before any allocation.
	{
		ErrorCapture capture;
		const TypedArray<Vector2i> refused = geometry->bresenham_line(Vector2i(INT32_MIN, 0), Vector2i(INT32_MAX, 0));
		EXPECT_EQ(refused.size(), 0);
		ASSERT_EQ(capture.errors.size(), 1u);
		// Only a part of the message is matched, so the rest of its wording can change without
		// breaking the test.
		EXPECT_NE(capture.errors[0].message.find("too many points"), std::string::npos);
	}
	// A long line still has its exact length.
	EXPECT_EQ(geometry->bresenham_line(Vector2i(-70000, 5), Vector2i(70000, -5)).size(), 140001);
}

} // namespace
