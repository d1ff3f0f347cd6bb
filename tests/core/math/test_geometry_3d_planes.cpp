// Tests of the convex-volume helpers of Geometry3D: box, cylinder and capsule plane sets, the
// corner points and the polygon mesh of a plane set, and the closest points of two segments.

#include "core/math/geometry_3d.h"

#include "tests/core/math/math_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using math_test::near;

// Every vertex of the mesh lies inside (or on) every plane, and every edge has two faces.
void check_closed_mesh(const Geometry3D::MeshData &p_mesh, const Vector<Plane> &p_planes) {
	// distance_to is positive on the side the normal points to, so inside means a distance of at
	// most zero. The 1e-3 slack absorbs the float error of corners computed from plane
	// intersections.
	for (const Vector3 &v : p_mesh.vertices) {
		for (const Plane &p : p_planes) {
			EXPECT_LE(p.distance_to(v), 1e-3f);
		}
	}
	for (const Geometry3D::MeshData::Edge &e : p_mesh.edges) {
		// Both face indices must be real and different. An edge bordered by one face only, or by
		// the same face twice, would mean a hole or a seam in the surface.
		EXPECT_GE(e.face_a, 0);
		EXPECT_GE(e.face_b, 0);
		EXPECT_NE(e.face_a, e.face_b);
	}
	// Euler's formula for a closed convex solid: vertices - edges + faces = 2. A box gives 8 - 12
	// + 6 and an eight-sided cylinder 16 - 24 + 10. The casts make the arithmetic signed, so the
	// partial result 8 - 12 is -4.
	EXPECT_EQ(int(p_mesh.vertices.size()) - int(p_mesh.edges.size()) + int(p_mesh.faces.size()), 2);
}

} // namespace

TEST(Geometry3DPlanes, BoxPlanes) {
	// The argument holds half extents: 1, 2, 3 become the plane distances directly, so the box is
	// 2 by 4 by 6 around the origin. The planes come in pairs, positive side first, in x, y, z
	// order.
	const Vector<Plane> planes = Geometry3D::build_box_planes(Vector3(1, 2, 3));
	ASSERT_EQ(planes.size(), 6);
	EXPECT_EQ(planes[0], Plane(1, 0, 0, 1));
	EXPECT_EQ(planes[1], Plane(-1, 0, 0, 1));
	EXPECT_EQ(planes[2], Plane(0, 1, 0, 2));
	EXPECT_EQ(planes[3], Plane(0, -1, 0, 2));
	EXPECT_EQ(planes[4], Plane(0, 0, 1, 3));
	EXPECT_EQ(planes[5], Plane(0, 0, -1, 3));

	// Zero and negative extents pass through unchanged.
	const Vector<Plane> odd = Geometry3D::build_box_planes(Vector3(0, -2, 0.5f));
	ASSERT_EQ(odd.size(), 6);
	// An extent of -2 gives d = -2 on both y planes, that is y <= -2 and y >= 2 together, which no
	// point satisfies. The builder hands such a set on without an error or an absolute value.
	const float expected_d[6] = { 0, 0, -2, -2, 0.5f, 0.5f };
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(odd[i].d, expected_d[i]);
		EXPECT_EQ(odd[i].normal, planes[i].normal);
	}
}

TEST(Geometry3DPlanes, CylinderPlanes) {
	// The arguments are radius, height, side count and axis. Four sides plus two caps make six
	// planes, with the sides first.
	const Vector<Plane> planes = Geometry3D::build_cylinder_planes(0.5f, 2, 4, Vector3::AXIS_Y);
	ASSERT_EQ(planes.size(), 6);
	// Side i points at the angle i * 360 / sides. Around y the cosine goes to z and the sine to x,
	// so the ring starts at +z and reaches +x a quarter turn later.
	const Vector3 sides[4] = { Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(-1, 0, 0) };
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		// The normals need a tolerance because the float cosine of a quarter turn is not exactly
		// zero. The distance is the radius itself, so the next check is exact.
		EXPECT_TRUE(near(planes[i].normal, sides[i], 1e-6f));
		EXPECT_EQ(planes[i].d, 0.5f);
	}
	EXPECT_EQ(planes[4], Plane(0, 1, 0, 1));
	EXPECT_EQ(planes[5], Plane(0, -1, 0, 1));

	// Along x the ring lies in y (cos) and z (sin); along z in x and y.
	const Vector<Plane> along_x = Geometry3D::build_cylinder_planes(1, 4, 8, Vector3::AXIS_X);
	ASSERT_EQ(along_x.size(), 10);
	// With eight sides each step is 45 degrees: plane 2 is at 90 degrees, all sine, and plane 1 at
	// 45 degrees has equal y and z parts of sqrt(0.5).
	EXPECT_TRUE(near(along_x[2].normal, Vector3(0, 0, 1), 1e-6f));
	EXPECT_TRUE(near(along_x[1].normal, Vector3(0, std::sqrt(0.5f), std::sqrt(0.5f)), 1e-6f));
	// The caps follow the eight sides, so index 8 is the positive cap, at half the height: 4 / 2 =
	// 2.
	EXPECT_EQ(along_x[8], Plane(1, 0, 0, 2));
	const Vector<Plane> along_z = Geometry3D::build_cylinder_planes(1, 4, 4, Vector3::AXIS_Z);
	EXPECT_TRUE(near(along_z[0].normal, Vector3(1, 0, 0), 1e-6f));
	EXPECT_TRUE(near(along_z[1].normal, Vector3(0, 1, 0), 1e-6f));

	// No sides: only the two cap planes.
	const Vector<Plane> caps = Geometry3D::build_cylinder_planes(1, 3, 0, Vector3::AXIS_Z);
	ASSERT_EQ(caps.size(), 2);
	EXPECT_EQ(caps[0], Plane(0, 0, 1, 1.5f));
	EXPECT_EQ(caps[1], Plane(0, 0, -1, 1.5f));
}

TEST(Geometry3DPlanes, CapsulePlanes) {
	const float radius = 0.5f;
	const float height = 3.0f;
	const int sides = 6;
	const int lats = 3;
	// The height is the length of the straight part, between the centres of the two cap spheres.
	// The whole capsule is therefore 3 + 2 * 0.5 = 4 long.
	const Vector<Plane> planes = Geometry3D::build_capsule_planes(radius, height, sides, lats, Vector3::AXIS_Y);
	// Each side yields its own side plane and an upper and a lower plane per latitude: 6 * (1 + 2
	// * 3) = 42.
	ASSERT_EQ(planes.size(), sides * (1 + 2 * lats));
	const Vector<Plane> ring = Geometry3D::build_cylinder_planes(radius, height, sides, Vector3::AXIS_Y);
	for (int i = 0; i < sides; i++) {
		SCOPED_TRACE(i);
		// The planes are grouped by side with a stride of 7. Side 2 starts at 14, its upper planes
		// are 15, 17 and 19, and its lower ones 16, 18 and 20.
		const int base = i * (1 + 2 * lats);
		EXPECT_EQ(planes[base], ring[i]) << "the side plane comes first";
		for (int j = 1; j <= lats; j++) {
			const Plane &upper = planes[base + 2 * j - 1];
			const Plane &lower = planes[base + 2 * j];
			EXPECT_TRUE(upper.normal.is_normalized());
			// Strictly above zero: a latitude of zero would only repeat the side plane.
			EXPECT_GT(upper.normal.y, 0.0f);
			// The mirror flips the axis component of the normal and keeps the distance.
			EXPECT_TRUE(near(lower.normal, Vector3(upper.normal.x, -upper.normal.y, upper.normal.z), 1e-6f));
			EXPECT_NEAR(lower.d, upper.d, 1e-5f);
			// The plane touches the cap sphere: its distance from the sphere centre is the radius.
			EXPECT_NEAR(upper.distance_to(Vector3(0, height * 0.5f, 0)), -radius, 1e-5f);
		}
		// The last latitude is the cap plane straight up the axis.
		EXPECT_TRUE(near(planes[base + 2 * lats - 1].normal, Vector3(0, 1, 0), 1e-6f));
		// The top is at 3 * 0.5 + 0.5 = 2. Each side ends on this same plane, so the set holds six
		// coincident planes at either pole, and users of the set have to cope with duplicates.
		EXPECT_NEAR(planes[base + 2 * lats - 1].d, height * 0.5f + radius, 1e-5f);
	}

	// Without latitudes there are no end planes at all, not even flat ones, so the volume is open
	// along the axis. The cylinder with the same sides has seven planes, of which the first five
	// must match exactly.
	const Vector<Plane> no_caps = Geometry3D::build_capsule_planes(1, 2, 5, 0, Vector3::AXIS_Z);
	const Vector<Plane> ring5 = Geometry3D::build_cylinder_planes(1, 2, 5, Vector3::AXIS_Z);
	ASSERT_EQ(no_caps.size(), 5);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(no_caps[i], ring5[i]);
	}
}

TEST(Geometry3DPlanes, BadAxisIsReported) {
	ErrorCapture capture;
	// The valid axes are 0 to 2, so 3 is the first value out of range. The builder reports one
	// error and returns an empty set.
	EXPECT_TRUE(Geometry3D::build_cylinder_planes(1, 2, 8, Vector3::Axis(3)).is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Geometry3D::build_cylinder_planes");
	EXPECT_EQ(capture.errors[0].error, "Index p_axis = 3 is out of bounds (3 = 3).");

	EXPECT_TRUE(Geometry3D::build_capsule_planes(1, 2, 8, 2, Vector3::Axis(3)).is_empty());
	// The same capture is still active and keeps the first error, so the capsule's report is the
	// second entry.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].function, "Geometry3D::build_capsule_planes");
	EXPECT_EQ(capture.errors[1].error, "Index p_axis = 3 is out of bounds (3 = 3).");
}

// Counts a script can ask for but no memory holds are refused before anything is allocated; the
// largest allowed count is still built.
TEST(Geometry3DPlanes, PlaneCountsBeyondTheLimitAreRefused) {
	// The rows probe integer overflow as well as the limit. INT_MAX sides plus two caps is
	// 2147483649, which a 32-bit sum cannot hold, and 2^20 sides with 1024 latitudes need 2^20 *
	// 2049 planes, also beyond 32 bits. The third row is just one plane over the limit.
	const struct {
		int sides;
		int lats; // -1: a cylinder
		const char *message;
	} refused[] = {
		{ INT_MAX - 2, -1, "A cylinder of 2147483645 sides needs 2147483647 planes, more than the limit of 16777216." },
		{ INT_MAX, -1, "A cylinder of 2147483647 sides needs 2147483649 planes, more than the limit of 16777216." },
		{ int(Geometry3D::MAX_PLANE_COUNT) - 1, -1, "A cylinder of 16777215 sides needs 16777217 planes, more than the limit of 16777216." },
		{ 1 << 20, 1 << 10, "A capsule of 1048576 sides and 1024 latitudes needs more planes than the limit of 16777216." },
		{ 3, INT_MAX, "A capsule of 3 sides and 2147483647 latitudes needs more planes than the limit of 16777216." },
		{ INT_MAX, INT_MAX, "A capsule of 2147483647 sides and 2147483647 latitudes needs more planes than the limit of 16777216." },
	};
	for (const auto &c : refused) {
		SCOPED_TRACE(c.message);
		// A new capture per row keeps the count at one, so a second report from the same call
		// would show up.
		ErrorCapture capture;
		const Vector<Plane> planes = c.lats < 0 ? Geometry3D::build_cylinder_planes(1, 2, c.sides, Vector3::AXIS_Y) : Geometry3D::build_capsule_planes(1, 2, c.sides, c.lats, Vector3::AXIS_Y);
		EXPECT_TRUE(planes.is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
	// At the limit exactly: built.
	EXPECT_EQ(Geometry3D::build_cylinder_planes(1, 2, int(Geometry3D::MAX_PLANE_COUNT) - 2, Vector3::AXIS_Y).size(), Geometry3D::MAX_PLANE_COUNT);
	// 2^14 sides with 511 latitudes give 16384 * 1023 = 16760832 planes, under the limit of
	// 16777216. One more latitude would need 16384 * 1025 = 16793600 and be refused.
	EXPECT_EQ(Geometry3D::build_capsule_planes(1, 2, 1 << 14, 511, Vector3::AXIS_Y).size(), (int64_t(1) << 14) * 1023);
}

TEST(Geometry3DPlanes, ConvexMeshPointsOfABox) {
	const Vector<Plane> planes = Geometry3D::build_box_planes(Vector3(1, 2, 3));
	const Vector<Vector3> points = Geometry3D::compute_convex_mesh_points(planes.ptr(), planes.size());
	// The order is part of what is checked: x changes fastest, then y, then z. The first corner is
	// where planes 5, 3 and 1 meet, the second where 5, 3 and 0 do.
	const Vector3 expected[8] = {
		Vector3(-1, -2, -3), Vector3(1, -2, -3), Vector3(-1, 2, -3), Vector3(1, 2, -3),
		Vector3(-1, -2, 3), Vector3(1, -2, 3), Vector3(-1, 2, 3), Vector3(1, 2, 3)
	};
	ASSERT_EQ(points.size(), 8);
	for (int i = 0; i < 8; i++) {
		EXPECT_TRUE(near(points[i], expected[i])) << i;
	}
	// Fewer than three planes cannot meet in a single point, so the result is empty.
	EXPECT_TRUE(Geometry3D::compute_convex_mesh_points(planes.ptr(), 2).is_empty());
	EXPECT_TRUE(Geometry3D::compute_convex_mesh_points(nullptr, 0).is_empty());
}

TEST(Geometry3DPlanes, ConvexMeshPointsAreNotMerged) {
	// A square pyramid: four planes meet at the apex, so it comes once per triple (four times).
	Vector<Plane> planes;
	// The base faces down and keeps y >= 0.
	planes.push_back(Plane(0, -1, 0, 0));
	const float s = std::sqrt(0.5f);
	// Each slope leans 45 degrees and passes through the apex (0, 1, 0); this one is x + y <= 1.
	// The factor s makes the normal unit length, as distances rely on.
	planes.push_back(Plane(Vector3(s, s, 0), Vector3(0, 1, 0)));
	planes.push_back(Plane(Vector3(-s, s, 0), Vector3(0, 1, 0)));
	planes.push_back(Plane(Vector3(0, s, s), Vector3(0, 1, 0)));
	planes.push_back(Plane(Vector3(0, s, -s), Vector3(0, 1, 0)));
	const Vector<Vector3> points = Geometry3D::compute_convex_mesh_points(planes.ptr(), planes.size());
	int apex = 0;
	int base = 0;
	for (const Vector3 &p : points) {
		if (near(p, Vector3(0, 1, 0), 1e-5f)) {
			apex++;
		} else {
			EXPECT_NEAR(p.y, 0.0f, 1e-5f);
			base++;
		}
	}
	// Four slopes give four different triples through the apex. The base adds one corner for each
	// pair of neighbouring slopes, while opposite slopes meet in a horizontal line above the base
	// and add none.
	EXPECT_EQ(apex, 4);
	EXPECT_EQ(base, 4);
}

TEST(Geometry3DPlanes, ConvexMeshOfABox) {
	const Vector<Plane> planes = Geometry3D::build_box_planes(Vector3(0.5f, 0.5f, 0.5f));
	const Geometry3D::MeshData mesh = Geometry3D::build_convex_mesh(planes);
	ASSERT_EQ(mesh.vertices.size(), 8u);
	ASSERT_EQ(mesh.faces.size(), 6u);
	// Each edge is stored once although two faces share it: 6 * 4 / 2 = 12.
	EXPECT_EQ(mesh.edges.size(), 12u);
	for (uint32_t i = 0; i < mesh.faces.size(); i++) {
		EXPECT_EQ(mesh.faces[i].indices.size(), 4u);
		// Faces keep the order of the input planes here, which lets planes[i] be used for the
		// distance check below.
		EXPECT_EQ(mesh.faces[i].plane, planes[i]);
		for (int index : mesh.faces[i].indices) {
			EXPECT_NEAR(planes[i].distance_to(mesh.vertices[index]), 0.0f, 1e-4f);
		}
	}
	// The checks on single coordinates would also pass for repeated corners. Reducing each vertex
	// to its signs and counting the distinct triples proves that all eight corners are present.
	std::set<std::array<float, 3>> corners;
	for (const Vector3 &v : mesh.vertices) {
		EXPECT_NEAR(std::fabs(v.x), 0.5f, 1e-4f);
		EXPECT_NEAR(std::fabs(v.y), 0.5f, 1e-4f);
		EXPECT_NEAR(std::fabs(v.z), 0.5f, 1e-4f);
		corners.insert({ v.x > 0 ? 1.0f : -1.0f, v.y > 0 ? 1.0f : -1.0f, v.z > 0 ? 1.0f : -1.0f });
	}
	EXPECT_EQ(corners.size(), 8u);
	check_closed_mesh(mesh, planes);
}

TEST(Geometry3DPlanes, ConvexMeshOfCylinderAndCapsule) {
	const Vector<Plane> cylinder = Geometry3D::build_cylinder_planes(1, 2, 8, Vector3::AXIS_Y);
	const Geometry3D::MeshData mesh = Geometry3D::build_convex_mesh(cylinder);
	// Eight sides and two caps give 10 faces, two rings of eight give 16 vertices, and two rings
	// plus eight uprights give 24 edges.
	EXPECT_EQ(mesh.faces.size(), 10u);
	EXPECT_EQ(mesh.vertices.size(), 16u);
	EXPECT_EQ(mesh.edges.size(), 24u);
	check_closed_mesh(mesh, cylinder);

	// A plane that cuts nothing away gives no face; an empty set gives an empty mesh.
	Vector<Plane> with_far = cylinder;
	// The normal is normalized so that 50 is a true distance. The cylinder reaches only about 1.5
	// in that direction, so the plane misses it.
	with_far.push_back(Plane(Vector3(1, 1, 0).normalized(), 50.0f));
	const Geometry3D::MeshData far_mesh = Geometry3D::build_convex_mesh(with_far);
	EXPECT_EQ(far_mesh.faces.size(), 10u);
	EXPECT_TRUE(Geometry3D::build_convex_mesh(Vector<Plane>()).faces.is_empty());

	// Forty planes go in, but eight coincide at each pole, so the face count is not the plane
	// count. The test asks only for more faces than the eight sides.
	const Vector<Plane> capsule = Geometry3D::build_capsule_planes(0.5f, 2, 8, 2, Vector3::AXIS_Z);
	const Geometry3D::MeshData capsule_mesh = Geometry3D::build_convex_mesh(capsule);
	EXPECT_GT(capsule_mesh.faces.size(), 8u);
	for (const Geometry3D::MeshData::Face &face : capsule_mesh.faces) {
		// A face with fewer than three corners has no area.
		EXPECT_GE(face.indices.size(), 3u);
	}
	for (const Vector3 &v : capsule_mesh.vertices) {
		for (const Plane &p : capsule) {
			EXPECT_LE(p.distance_to(v), 1e-3f);
		}
	}
}

TEST(Geometry3DPlanes, ClosestPointsBetweenSegments) {
	struct Case {
		const char *name;
		Vector3 p0, p1, q0, q1;
		Vector3 ps, qt;
	};
	// The rows cover the clamped and the degenerate branches. For parallel overlapping segments
	// every x from 1 to 3 is equally close, and the expected answer is the one at x = 1. A segment
	// of zero length has no direction to divide by and must act as a point.
	const Case cases[] = {
		{ "crossing", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), Vector3(0, 0, 0), Vector3(0, 0, 0) },
		{ "skew, feet inside", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0.5f, -1, 2), Vector3(0.5f, 1, 2), Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 2) },
		{ "end to middle", Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(-1, 2, 3), Vector3(1, 2, 3), Vector3(0, 0, 1), Vector3(0, 2, 3) },
		{ "end to end", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 1, 0), Vector3(3, 5, 0), Vector3(1, 0, 0), Vector3(2, 1, 0) },
		{ "parallel overlapping", Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 1, 0), Vector3(3, 1, 0), Vector3(1, 0, 0), Vector3(1, 1, 0) },
		{ "parallel apart", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, 1, 0), Vector3(5, 1, 0), Vector3(1, 0, 0), Vector3(3, 1, 0) },
		{ "point against segment", Vector3(2, 3, 0), Vector3(2, 3, 0), Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(2, 3, 0), Vector3(2, 0, 0) },
		{ "two points", Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(2, 2, 2), Vector3(2, 2, 2), Vector3(1, 1, 1), Vector3(2, 2, 2) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Vector3 ps, qt;
		Geometry3D::get_closest_points_between_segments(c.p0, c.p1, c.q0, c.q1, ps, qt);
		EXPECT_TRUE(near(ps, c.ps));
		EXPECT_TRUE(near(qt, c.qt));
	}
}

TEST(Geometry3DPlanes, ClosestPointsMatchASampledSearch) {
	// The fixed seed makes a failing round repeatable with the same build.
	std::mt19937 rng(11);
	std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
	for (int round = 0; round < 200; round++) {
		const Vector3 p0(coord(rng), coord(rng), coord(rng)), p1(coord(rng), coord(rng), coord(rng));
		const Vector3 q0(coord(rng), coord(rng), coord(rng)), q1(coord(rng), coord(rng), coord(rng));
		Vector3 ps, qt;
		Geometry3D::get_closest_points_between_segments(p0, p1, q0, q1, ps, qt);
		// The points lie on their segments.
		EXPECT_NEAR((ps - p0).length() + (p1 - ps).length(), (p1 - p0).length(), 1e-4f);
		// By the triangle inequality, the two partial lengths add up to the full length only if
		// the point lies on the segment.
		EXPECT_NEAR((qt - q0).length() + (q1 - qt).length(), (q1 - q0).length(), 1e-4f);
		// No sampled pair of points is closer.
		float best = 1e30f;
		// Both loops include the last step, so the end points are sampled too: 101 * 101 pairs per
		// round.
		const int steps = 100;
		for (int i = 0; i <= steps; i++) {
			const Vector3 a = p0.lerp(p1, float(i) / steps);
			for (int j = 0; j <= steps; j++) {
				best = std::min(best, a.distance_to(q0.lerp(q1, float(j) / steps)));
			}
		}
		// Sampling can only overestimate the true minimum, so the check is one-sided: the computed
		// distance may be smaller than the best sample, but larger only by rounding.
		EXPECT_LE(ps.distance_to(qt), best + 1e-4f) << "round " << round;
	}
}
