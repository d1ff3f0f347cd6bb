// The script-facing Geometry3D: its bound interface, the plane builders (with their plane counts
// bounded), convex points and segment tests, closest points and barycentric weights, polygon
// clipping (any vertex count), and tetrahedralization against scipy.spatial.

#include "core/core_bind/core_bind_geometry.h"
#include "core/object/class_db.h"
#include "core/object/method_bind.h"

#include "tests/error_capture.h"
#include "tests/core/core_bind/core_bind_wrapper_test.h"
#include "tests/core/core_bind/geometry_tables.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace geometry_tables;

// Fixture for the 3D tests. The plane builders are checked first against written-out planes, and
// their boxes then serve as input for the convex point and segment tests. Most coordinates are
// chosen to be exact in 32-bit floats, which is why plain equality is used in many checks.
class CoreBindGeometry3DTest : public CoreBindWrapperTest<CoreBind::Geometry3D> {
protected:
	CoreBind::Geometry3D *&geometry = wrapper;
};

// Compares order, count and values exactly. The element type is checked first, so an untyped array
// holding the right planes still fails. Exact equality treats 0 and -0 as the same, so the sign of
// a zero in the expected normals does not matter.
void expect_planes(const TypedArray<Plane> &p_actual, const std::vector<Plane> &p_expected) {
	EXPECT_EQ(p_actual.get_typed_builtin(), uint32_t(Variant::PLANE));
	// Stops this helper when the counts differ, because the loop indexes the expected planes by
	// the actual size.
	ASSERT_EQ(size_t(p_actual.size()), p_expected.size());
	for (int i = 0; i < p_actual.size(); i++) {
		const Plane p = p_actual[i];
		EXPECT_EQ(p.normal, p_expected[i].normal) << i;
		EXPECT_EQ(p.d, p_expected[i].d) << i;
	}
}

TEST_F(CoreBindGeometry3DTest, BindsTheFifteenMethodsInOrderWithTheirDescriptions) {
	const char *order[] = { "compute_convex_mesh_points", "build_box_planes", "build_cylinder_planes", "build_capsule_planes",
		"get_closest_points_between_segments", "get_closest_point_to_segment", "get_closest_point_to_segment_uncapped",
		"get_triangle_barycentric_coords", "ray_intersects_triangle", "segment_intersects_triangle", "segment_intersects_sphere",
		"segment_intersects_cylinder", "segment_intersects_convex", "clip_polygon", "tetrahedralize_delaunay" };
	List<MethodInfo> methods;
	ClassDB::get_method_list("Geometry3D", &methods, true);
	std::vector<std::string> listed;
	for (const MethodInfo &m : methods) {
		listed.push_back(std_string(m.name));
	}
	// The listing has to match in order as well as in content, so a new or moved binding needs a
	// change to the table above.
	EXPECT_EQ(listed, std::vector<std::string>(std::begin(order), std::end(order)));
	for (const char *name : order) {
		MethodBind *bind = ClassDB::get_method("Geometry3D", name);
		ASSERT_NE(bind, nullptr);
		EXPECT_TRUE(bind->has_return()) << name;
		EXPECT_FALSE(bind->is_const()) << name;
		// The axis is the last argument of both builders and the only one in this class with a
		// default.
		const bool has_axis = std::string(name) == "build_cylinder_planes" || std::string(name) == "build_capsule_planes";
		EXPECT_EQ(bind->get_default_argument_count(), has_axis ? 1 : 0) << name;
	}
	// An argument of -1 stands for the result. The axis row is the one that carries an enum class
	// name, and the ray query's result is typed NIL because it is either a point or null.
	const struct {
		const char *method;
		int argument;
		Variant::Type type;
		PropertyHint hint;
		const char *hint_string;
		const char *class_name;
		uint32_t usage;
	} descriptions[] = {
		{ "compute_convex_mesh_points", 0, Variant::ARRAY, PROPERTY_HINT_ARRAY_TYPE, "Plane", "", 6 },
		{ "compute_convex_mesh_points", -1, Variant::PACKED_VECTOR3_ARRAY, PROPERTY_HINT_NONE, "", "", 6 },
		{ "build_box_planes", -1, Variant::ARRAY, PROPERTY_HINT_ARRAY_TYPE, "Plane", "", 6 },
		{ "build_cylinder_planes", 2, Variant::INT, PROPERTY_HINT_NONE, "", "", 6 },
		{ "build_cylinder_planes", 3, Variant::INT, PROPERTY_HINT_NONE, "", "Vector3.Axis", 65542 },
		{ "ray_intersects_triangle", -1, Variant::NIL, PROPERTY_HINT_NONE, "", "", 131078 },
		{ "clip_polygon", 1, Variant::PLANE, PROPERTY_HINT_NONE, "", "", 6 },
		{ "tetrahedralize_delaunay", -1, Variant::PACKED_INT32_ARRAY, PROPERTY_HINT_NONE, "", "", 6 },
	};
	for (const auto &d : descriptions) {
		SCOPED_TRACE(std::string(d.method) + " " + std::to_string(d.argument));
		MethodBind *bind = ClassDB::get_method("Geometry3D", d.method);
		const PropertyInfo info = d.argument < 0 ? bind->get_return_info() : bind->get_argument_info(d.argument);
		EXPECT_EQ(info.type, d.type);
		EXPECT_EQ(info.hint, d.hint);
		EXPECT_EQ(std_string(info.hint_string), d.hint_string);
		EXPECT_EQ(std_string(String(info.class_name)), d.class_name);
		EXPECT_EQ(info.usage, d.usage);
	}
	// Three arguments: the default axis Z; extra arguments are ignored.
	const Array planes = call("build_cylinder_planes", { 1.0, 2.0, 4 });
	// With four sides, indices 0 to 3 are the side planes and 4 is the first cap. It faces +Z at
	// distance 1, half of the height 2.
	EXPECT_EQ(Plane(planes[4]), Plane(Vector3(0, 0, 1), 1));
	EXPECT_EQ(Array(call("build_cylinder_planes", { 1.0, 2.0, 4, 2, "ignored" })).size(), 6);
	Callable::CallError error;
	call("build_cylinder_planes", { 1.0, 2.0 }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
}

TEST_F(CoreBindGeometry3DTest, PlaneBuilders) {
	// The argument gives half sizes: 1, 2 and 3 come back unchanged as the distances of the faces
	// from the centre. Each axis contributes its positive face and then its negative one.
	expect_planes(geometry->build_box_planes(Vector3(1, 2, 3)),
			{ Plane(Vector3(1, 0, 0), 1), Plane(Vector3(-1, 0, 0), 1), Plane(Vector3(0, 1, 0), 2), Plane(Vector3(0, -1, 0), 2),
					Plane(Vector3(0, 0, 1), 3), Plane(Vector3(0, 0, -1), 3) });
	// Side normals are taken at steps of 90 degrees, and the tiny components are what the sine and
	// cosine leave where the exact value would be 0. They are written out because the comparison
	// is exact. The two caps follow the sides.
	expect_planes(geometry->build_cylinder_planes(1, 2, 4),
			{ Plane(Vector3(1, 0, 0), 1), Plane(Vector3(6.123234e-17f, 1, 0), 1), Plane(Vector3(-1, 1.2246469e-16f, 0), 1),
					Plane(Vector3(-1.8369701e-16f, -1, 0), 1), Plane(Vector3(0, 0, 1), 1), Plane(Vector3(-0.0f, -0.0f, -1), 1) });
	// No sides is accepted and leaves just the two caps.
	expect_planes(geometry->build_cylinder_planes(1, 2, 0), { Plane(Vector3(0, 0, 1), 1), Plane(Vector3(0, 0, -1), 1) });
	{
		ErrorCapture capture;
		// 3 is just past the last axis. It goes through call(), which accepts a plain integer for
		// the enum, and the result is an empty array with one error.
		EXPECT_EQ(call("build_cylinder_planes", { 1.0, 2.0, 4, 3 }).operator Array().size(), 0);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "");
		EXPECT_NE(capture.errors[0].error.find("p_axis"), std::string::npos);
	}

	const TypedArray<Plane> capsule = geometry->build_capsule_planes(1, 2, 4, 1);
	// Each side gives one side plane and, for each latitude, one plane towards either tip: 4 * (1
	// + 2 * 1) = 12.
	ASSERT_EQ(capsule.size(), 12);
	EXPECT_EQ(Plane(capsule[0]), Plane(Vector3(1, 0, 0), 1));
	// With a single latitude the normal already points along the axis. The distance is half the
	// height plus the radius, 1 + 1 = 2.
	EXPECT_EQ(Plane(capsule[1]), Plane(Vector3(0, 0, 1), 2));
	EXPECT_EQ(Plane(capsule[2]), Plane(Vector3(0, 0, -1), 2));
	for (int side = 1; side < 4; side++) { // Every side repeats the tip planes.
		EXPECT_EQ(Plane(capsule[3 * side + 1]), Plane(Vector3(0, 0, 1), 2)) << side;
		EXPECT_EQ(Plane(capsule[3 * side + 2]), Plane(Vector3(0, 0, -1), 2)) << side;
	}
	// With two latitudes the first is tilted by 45 degrees, so its normal has 0.7071 along both x
	// and z. The cap's centre is at z = 1, which adds 0.7071 to the radius of 1 and gives the
	// distance 1.7071.
	const Plane latitude = Plane(geometry->build_capsule_planes(1, 2, 4, 2)[1]);
	EXPECT_FLOAT_EQ(latitude.normal.x, 0.70710677f);
	EXPECT_FLOAT_EQ(latitude.normal.z, 0.70710677f);
	EXPECT_FLOAT_EQ(latitude.d, 1.7071068f);
	// Without latitudes only the side planes remain, and without sides nothing is built, whatever
	// the latitude count.
	EXPECT_EQ(geometry->build_capsule_planes(1, 2, 4, 0).size(), 4);
	EXPECT_EQ(geometry->build_capsule_planes(1, 2, 0, 3).size(), 0);
}

TEST_F(CoreBindGeometry3DTest, PlaneCountsThatLeaveAnArrayAreRefused) {
	// sides + 2 and sides * (1 + 2 * lats) are counted in 64 bits; counts beyond an Array's index
	// range are refused before any plane is built.
	const struct {
		bool capsule;
		int sides;
		int lats;
	} refused[] = {
		{ false, INT32_MAX, 0 },
		{ true, 65536, 65536 },
		{ true, INT32_MAX, INT32_MAX },
	};
	// The second row shows why 64 bits are needed: 65536 * 131073 is 2^33 + 65536, which 32 bits
	// would wrap to a harmless-looking 65536. The third product stays just below 2^63, so it still
	// fits a signed 64-bit count.
	for (const auto &r : refused) {
		ErrorCapture capture;
		// The cylinder has no latitude argument, so lats is unused for the first row.
		const TypedArray<Plane> planes = r.capsule ? geometry->build_capsule_planes(1, 2, r.sides, r.lats) : geometry->build_cylinder_planes(1, 2, r.sides);
		EXPECT_EQ(planes.size(), 0);
		ASSERT_EQ(capture.errors.size(), 1u) << r.sides;
		EXPECT_NE(capture.errors[0].message.find("too many planes"), std::string::npos);
	}
}

TEST_F(CoreBindGeometry3DTest, ConvexPointsAndSegmentTests) {
	const PackedVector3Array corners = geometry->compute_convex_mesh_points(geometry->build_box_planes(Vector3(1, 1, 1)));
	// The corners come with x changing fastest, then y, then z: index 5 is (1, -1, 1). The test
	// fixes this order as well as the positions.
	const Vector3 expected[] = { Vector3(-1, -1, -1), Vector3(1, -1, -1), Vector3(-1, 1, -1), Vector3(1, 1, -1),
		Vector3(-1, -1, 1), Vector3(1, -1, 1), Vector3(-1, 1, 1), Vector3(1, 1, 1) };
	ASSERT_EQ(corners.size(), 8);
	for (int i = 0; i < 8; i++) {
		EXPECT_EQ(corners[i], expected[i]) << i;
	}
	// A plain call converts an untyped array element by element; one that cannot become a Plane
	// makes the conversion fail, which gives no points rather than a crash.
	const Array typed_box = geometry->build_box_planes(Vector3(1, 1, 1));
	// Copied element by element, because assigning the typed array would keep its element type and
	// the conversion would not be exercised.
	Array untyped;
	for (int i = 0; i < typed_box.size(); i++) {
		untyped.push_back(typed_box[i]);
	}
	EXPECT_EQ(PackedVector3Array(call("compute_convex_mesh_points", { untyped })).size(), 8);
	untyped.push_back("not a plane");
	{
		// Keeps the conversion's error reports within this block. Their number and text are not
		// checked, only that the result is empty.
		ErrorCapture capture;
		EXPECT_EQ(PackedVector3Array(call("compute_convex_mesh_points", { untyped })).size(), 0);
	}

	const TypedArray<Plane> box = geometry->build_box_planes(Vector3(1, 1, 1));
	PackedVector3Array hit = geometry->segment_intersects_convex(Vector3(-3, 0, 0), Vector3(3, 0, 0), box);
	// The result is a pair: the point of entry and then the surface normal there. Both are (-1, 0,
	// 0) here, because the box face at x = -1 also faces that way. The sphere and the cylinder
	// return the same kind of pair.
	ASSERT_EQ(hit.size(), 2);
	EXPECT_EQ(hit[0], Vector3(-1, 0, 0));
	EXPECT_EQ(hit[1], Vector3(-1, 0, 0));
	EXPECT_EQ(geometry->segment_intersects_convex(Vector3(0, 0, 0), Vector3(3, 0, 0), box).size(), 0); // Starts inside.
	// No planes bound no solid, so the result is empty and not a hit at the start of the segment.
	EXPECT_EQ(geometry->segment_intersects_convex(Vector3(-3, 0, 0), Vector3(3, 0, 0), TypedArray<Plane>()).size(), 0);
	EXPECT_EQ(geometry->segment_intersects_convex(Vector3(-3, 5, 0), Vector3(3, 5, 0), box).size(), 0); // Parallel, outside.

	hit = geometry->segment_intersects_sphere(Vector3(-3, 0, 0), Vector3(3, 0, 0), Vector3(), 1);
	ASSERT_EQ(hit.size(), 2);
	EXPECT_EQ(hit[0], Vector3(-1, 0, 0));
	EXPECT_EQ(hit[1], Vector3(-1, 0, 0));
	EXPECT_EQ(geometry->segment_intersects_sphere(Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(), 1).size(), 0);
	// Both ends are equal, so the segment has no direction to follow and there is no hit.
	EXPECT_EQ(geometry->segment_intersects_sphere(Vector3(2, 0, 0), Vector3(2, 0, 0), Vector3(), 1).size(), 0);

	// The arguments after the ends are the height and then the radius, with the cylinder along Z
	// and centred on the origin. Coming down the axis the segment meets the cap at z = 1, half the
	// height, while the second segment meets the curved side at x = -1.
	hit = geometry->segment_intersects_cylinder(Vector3(0, 0, 5), Vector3(0, 0, -5), 2, 1);
	ASSERT_EQ(hit.size(), 2);
	EXPECT_EQ(hit[0], Vector3(0, 0, 1));
	EXPECT_EQ(hit[1], Vector3(0, 0, 1));
	hit = geometry->segment_intersects_cylinder(Vector3(-3, 0, 0), Vector3(3, 0, 0), 2, 1);
	ASSERT_EQ(hit.size(), 2);
	EXPECT_EQ(hit[0], Vector3(-1, 0, 0));
	EXPECT_EQ(hit[1], Vector3(-1, 0, 0));

	const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	// The direction need not have unit length: (0, 0, -2) reaches the plane z = 0 after half a
	// step.
	EXPECT_EQ(Vector3(geometry->ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -2), a, b, c)), Vector3(0.25f, 0.25f, 0));
	EXPECT_EQ(geometry->ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(1, 0, 0), a, b, c).get_type(), Variant::NIL); // Parallel.
	EXPECT_EQ(geometry->ray_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, 1), a, b, c).get_type(), Variant::NIL); // Behind.
	EXPECT_EQ(Vector3(geometry->segment_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 0), a, b, c)), Vector3(0.25f, 0.25f, 0)); // t exactly 1.
	EXPECT_EQ(geometry->segment_intersects_triangle(Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 0.5f), a, b, c).get_type(), Variant::NIL); // Ends before.
}

TEST_F(CoreBindGeometry3DTest, ClosestPointsAndBarycentricWeights) {
	// The projection lies at twice the segment's length. The capped query stops at the end (1, 0,
	// 0), and the uncapped one goes on to (2, 0, 0).
	EXPECT_EQ(geometry->get_closest_point_to_segment(Vector3(2, 1, 0), Vector3(), Vector3(1, 0, 0)), Vector3(1, 0, 0));
	EXPECT_EQ(geometry->get_closest_point_to_segment_uncapped(Vector3(2, 1, 0), Vector3(), Vector3(1, 0, 0)), Vector3(2, 0, 0));
	// A segment of zero length gives its single point, in both queries.
	EXPECT_EQ(geometry->get_closest_point_to_segment(Vector3(7, 7, 7), Vector3(1, 2, 3), Vector3(1, 2, 3)), Vector3(1, 2, 3));
	EXPECT_EQ(geometry->get_closest_point_to_segment_uncapped(Vector3(7, 7, 7), Vector3(1, 2, 3), Vector3(1, 2, 3)), Vector3(1, 2, 3));

	// The segments cross at right angles without touching, one unit apart along z, so the nearest
	// points lie directly above each other.
	const PackedVector3Array closest = geometry->get_closest_points_between_segments(Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 1), Vector3(0, 1, 1));
	ASSERT_EQ(closest.size(), 2);
	EXPECT_EQ(closest[0], Vector3(0, 0, 0));
	EXPECT_EQ(closest[1], Vector3(0, 0, 1));

	const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	// The weights are for a, b and c in that order and add up to 1: 0.5 * a + 0.25 * b + 0.25 * c
	// gives (0.25, 0.25, 0) back.
	EXPECT_EQ(geometry->get_triangle_barycentric_coords(Vector3(0.25f, 0.25f, 0), a, b, c), Vector3(0.5f, 0.25f, 0.25f));
	EXPECT_EQ(geometry->get_triangle_barycentric_coords(a, a, b, c), Vector3(1, 0, 0));
	// Corners on one line span no area to divide by, so the weights are all zero instead of adding
	// up to 1.
	EXPECT_EQ(geometry->get_triangle_barycentric_coords(Vector3(0.5f, 0.5f, 0), a, b, Vector3(2, 0, 0)), Vector3()); // Collinear.
}

PackedVector3Array square_polygon(int p_extra_per_edge) {
	// The square (-1, -1) … (1, 1) in the plane z = 0, with extra points along each edge.
	const Vector3 corners[4] = { Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(1, 1, 0), Vector3(-1, 1, 0) };
	PackedVector3Array polygon;
	for (int i = 0; i < 4; i++) {
		for (int k = 0; k <= p_extra_per_edge; k++) {
			// t starts at 0 and stays below 1, so each edge gives its first corner but not its
			// last, and no corner occurs twice. The polygon has 4 * (extra + 1) vertices.
			const real_t t = real_t(k) / real_t(p_extra_per_edge + 1);
			polygon.push_back(corners[i] + (corners[(i + 1) % 4] - corners[i]) * t);
		}
	}
	return polygon;
}

TEST_F(CoreBindGeometry3DTest, ClipPolygonKeepsTheNegativeSide) {
	const Plane plane(Vector3(1, 0, 0), 0);
	PackedVector3Array clipped = geometry->clip_polygon(square_polygon(0), plane);
	// The right half is cut away. The edges at y = -1 and y = 1 each get a new point where they
	// cross x = 0, and the kept corners stay in their original order.
	const Vector3 expected[] = { Vector3(-1, -1, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), Vector3(-1, 1, 0) };
	ASSERT_EQ(clipped.size(), 4);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(clipped[i], expected[i]) << i;
	}
	EXPECT_EQ(geometry->clip_polygon(PackedVector3Array(), plane).size(), 0);
	const PackedVector3Array flat = square_polygon(0);
	// The plane lies 0.000001 above the polygon, which is within the tolerance, so each vertex
	// counts as lying on it and there is nothing to clip.
	const PackedVector3Array on_plane = geometry->clip_polygon(flat, Plane(Vector3(0, 0, 1), 0.000001f));
	EXPECT_EQ(on_plane.ptr(), flat.ptr()); // Returned itself, shared.
	// The distance is normal · point - d, here 0 - (-1) = 1 for each vertex, so the whole polygon
	// is on the positive side.
	EXPECT_EQ(geometry->clip_polygon(flat, Plane(Vector3(0, 0, -1), -1)).size(), 0); // Wholly beyond.

	// Vertex counts beyond any stack buffer: the classes live on the heap, the result is the same
	// shape (the half square, with every edge point on the kept side).
	for (int extra : { 100, 5000 }) {
		const PackedVector3Array big = square_polygon(extra);
		clipped = geometry->clip_polygon(big, plane);
		// Counts the input vertices with x at or below 0, all of which survive the clip.
		int kept = 0;
		for (int i = 0; i < big.size(); i++) {
			kept += big[i].x <= 0 ? 1 : 0;
		}
		// Both extras used are even. With 100 extra points an edge has 101 parts and no vertex at
		// x = 0, so the top and bottom edges each gain one crossing point: 202 kept vertices give
		// 204.
		EXPECT_EQ(clipped.size(), kept + (extra % 2 == 0 ? 1 : 0) + 1) << extra;
		for (int i = 0; i < clipped.size(); i++) {
			EXPECT_LE(clipped[i].x, 0.0f);
		}
	}
}

// Compares the tetrahedra as sets of sorted index groups, so their order and orientation do not
// matter. The table rows are not sorted here and must already be in ascending order.
template <size_t N, size_t M>
void expect_tetrahedra(CoreBind::Geometry3D *p_geometry, const float (&p_points)[N][3], const int (&p_tetrahedra)[M][4]) {
	PackedVector3Array input;
	for (const auto &p : p_points) {
		input.push_back(Vector3(p[0], p[1], p[2]));
	}
	const PackedInt32Array indices = p_geometry->tetrahedralize_delaunay(input);
	// The loop below reads four indices at a time and relies on this.
	ASSERT_EQ(indices.size() % 4, 0);
	std::set<std::vector<int>> actual;
	for (int i = 0; i < indices.size(); i += 4) {
		std::vector<int> t = { indices[i], indices[i + 1], indices[i + 2], indices[i + 3] };
		for (int k : t) {
			// Each index must refer to an input point.
			EXPECT_LT(k, input.size());
		}
		std::sort(t.begin(), t.end());
		actual.insert(t);
	}
	std::set<std::vector<int>> expected;
	for (const auto &t : p_tetrahedra) {
		expected.insert({ t[0], t[1], t[2], t[3] });
	}
	EXPECT_EQ(actual, expected);
}

TEST_F(CoreBindGeometry3DTest, TetrahedralizationMatchesScipy) {
	expect_tetrahedra(geometry, delaunay_3d_a_points, delaunay_3d_a_tetrahedra);
	expect_tetrahedra(geometry, delaunay_3d_b_points, delaunay_3d_b_tetrahedra);
	// Scaled and moved, the same points give the same tetrahedra (they are normalised first).
	PackedVector3Array moved;
	// Scaling by 8, a power of two, adds no rounding of its own, so only the shift can disturb the
	// coordinates.
	for (const auto &p : delaunay_3d_b_points) {
		moved.push_back(Vector3(p[0], p[1], p[2]) * 8 + Vector3(-3, 5, 1));
	}
	// Only the number of indices is compared for the moved points, four for each row of the table.
	EXPECT_EQ(geometry->tetrahedralize_delaunay(moved).size(), int(std::size(delaunay_3d_b_tetrahedra) * 4));
	PackedVector3Array three;
	three.push_back(Vector3());
	three.push_back(Vector3(1, 0, 0));
	three.push_back(Vector3(0, 1, 0));
	// A tetrahedron needs four corners, so three points give an empty result.
	EXPECT_EQ(geometry->tetrahedralize_delaunay(three).size(), 0);
	// Four points on one plane make only a flat tetrahedron, which is left out.
	three.push_back(Vector3(1, 1, 0));
	EXPECT_EQ(geometry->tetrahedralize_delaunay(three).size(), 0);
}

} // namespace
