// Tests of the exact 3D convex hull and its mesh conversion: the degenerate inputs, boxes with
// points on their faces and edges, structural invariants on random clouds, the raw half-edge
// lists, and agreement with qhull's qconvex on grid-aligned clouds (tests/data/math/hull_cases.txt).

#include "core/math/convex_hull.h"

#include "tests/core/math/math_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Mesh = Geometry3D::MeshData;
using Coord = std::array<float, 3>;

// Arrays compare lexicographically with an exact per-component less-than, so a point can be a key
// in std::set and two point sets compare whatever the order of their vertices. Zero and negative
// zero count as the same key, which lets a normal with a -0 component match an expected 0.
Coord coord(const Vector3 &p_v) {
	return { p_v.x, p_v.y, p_v.z };
}

using math_test::to_vector;

// True when a and b follow each other (in that order) in the cyclic polygon.
bool has_directed_side(const LocalVector<int> &p_indices, int p_a, int p_b) {
	// The modulo closes the loop from the last index to the first: in {4, 7, 9} the side 9 to 4 is
	// found, while 4 to 9 is not, because direction matters. An empty list skips the loop and
	// gives false.
	const uint32_t n = p_indices.size();
	for (uint32_t i = 0; i < n; i++) {
		if (p_indices[i] == p_a && p_indices[(i + 1) % n] == p_b) {
			return true;
		}
	}
	return false;
}

// The invariants every hull of a full-dimensional cloud keeps. p_tolerance bounds how far an
// input point may lie outside a face (grid snapping moves vertices slightly).
void check_closed_hull(const Mesh &p_mesh, const std::vector<Vector3> &p_points, float p_tolerance) {
	// The ASSERT macros below return from this helper only, so the caller carries on after a fatal
	// failure unless it wraps the call in ASSERT_NO_FATAL_FAILURE. The tetrahedron is the smallest
	// solid accepted, with 4 vertices and 4 faces; flat or collinear results have fewer faces and
	// need their own checks.
	const int vertex_count = int(p_mesh.vertices.size());
	const int face_count = int(p_mesh.faces.size());
	ASSERT_GE(vertex_count, 4);
	ASSERT_GE(face_count, 4);
	// V - E + F is 2 for a closed convex surface: a cube gives 8 - 12 + 6. A lost or doubled edge
	// breaks the sum even when each face looks right by itself.
	EXPECT_EQ(vertex_count - int(p_mesh.edges.size()) + face_count, 2) << "Euler characteristic of a closed convex surface";

	for (const Mesh::Face &face : p_mesh.faces) {
		ASSERT_GE(face.indices.size(), 3u);
		EXPECT_NEAR(face.plane.normal.length(), 1.0f, 1e-4f);
		for (int index : face.indices) {
			// The index is range-checked with ASSERT before it is used to read the vertex list on
			// the next lines and in the winding sum further down.
			ASSERT_GE(index, 0);
			ASSERT_LT(index, vertex_count);
			EXPECT_NEAR(face.plane.distance_to(p_mesh.vertices[index]), 0.0f, p_tolerance);
		}
		// Every vertex and every input point lies on the inner side of the face.
		for (const Vector3 &v : p_mesh.vertices) {
			EXPECT_LE(face.plane.distance_to(v), p_tolerance);
		}
		for (const Vector3 &p : p_points) {
			EXPECT_LE(face.plane.distance_to(p), p_tolerance);
		}
		// The polygon runs clockwise seen from outside (the plane's normal is (p0 - p2) x (p0 - p1)).
		Vector3 newell;
		// Summing a x b over the sides of a closed polygon gives twice its area as a vector,
		// whatever the origin, and that vector opposes the viewer when the polygon runs clockwise.
		// For (0,0,0), (0,1,0), (1,0,0) the sum is (0,0,-1), while the plane rule gives the normal
		// (0,0,1), so the dot product is -1.
		const uint32_t n = face.indices.size();
		for (uint32_t i = 0; i < n; i++) {
			const Vector3 &a = p_mesh.vertices[face.indices[i]];
			const Vector3 &b = p_mesh.vertices[face.indices[(i + 1) % n]];
			newell += a.cross(b);
		}
		EXPECT_LT(newell.dot(face.plane.normal), 0.0f);
	}

	std::set<std::pair<int, int>> seen;
	for (const Mesh::Edge &edge : p_mesh.edges) {
		// Storing the smaller vertex first gives each undirected edge one key. The set therefore
		// catches repeats here and also serves the reverse lookup at the end of the helper.
		EXPECT_LT(edge.vertex_a, edge.vertex_b);
		EXPECT_TRUE(seen.insert({ edge.vertex_a, edge.vertex_b }).second) << "edge listed twice";
		ASSERT_GE(edge.face_a, 0);
		ASSERT_GE(edge.face_b, 0);
		ASSERT_LT(edge.face_a, face_count);
		ASSERT_LT(edge.face_b, face_count);
		EXPECT_NE(edge.face_a, edge.face_b);
		// The two faces hold the edge in opposite directions.
		const LocalVector<int> &fa = p_mesh.faces[edge.face_a].indices;
		const LocalVector<int> &fb = p_mesh.faces[edge.face_b].indices;
		// Two neighbouring polygons with the same winding run along their common side in opposite
		// directions. Either face may hold the a-to-b direction here; FaceIndicesFollowTheRecords
		// pins down which one is face_a.
		EXPECT_TRUE((has_directed_side(fa, edge.vertex_a, edge.vertex_b) && has_directed_side(fb, edge.vertex_b, edge.vertex_a)) ||
				(has_directed_side(fa, edge.vertex_b, edge.vertex_a) && has_directed_side(fb, edge.vertex_a, edge.vertex_b)));
	}
	// Every side of every polygon is an edge of the list.
	for (const Mesh::Face &face : p_mesh.faces) {
		// The loop above shows that each listed edge is a side of two faces; this one shows the
		// converse, that no polygon side is missing from the list. The side is reordered with min
		// and max to match the keys in seen.
		const uint32_t n = face.indices.size();
		for (uint32_t i = 0; i < n; i++) {
			const int a = face.indices[i];
			const int b = face.indices[(i + 1) % n];
			EXPECT_EQ(seen.count({ std::min(a, b), std::max(a, b) }), 1u);
		}
	}
}

} // namespace

TEST(ConvexHull, EmptyInputFails) {
	ErrorCapture capture;
	Mesh mesh;
	// The mesh starts with stale contents so that the emptiness checks prove that the failing call
	// clears its output. The failure is told by the return value alone, with no error reported.
	mesh.vertices.push_back(Vector3(1, 2, 3));
	mesh.faces.resize(2);
	mesh.edges.resize(3);
	EXPECT_EQ(ConvexHullComputer::convex_hull(Vector<Vector3>(), mesh), FAILED);
	EXPECT_TRUE(mesh.vertices.is_empty());
	EXPECT_TRUE(mesh.faces.is_empty());
	EXPECT_TRUE(mesh.edges.is_empty());
	EXPECT_TRUE(capture.errors.empty());

	ConvexHullComputer computer;
	computer.compute(nullptr, 0);
	EXPECT_TRUE(computer.vertices.is_empty());
	EXPECT_TRUE(computer.edges.is_empty());
	EXPECT_TRUE(computer.faces.is_empty());
}

TEST(ConvexHull, SinglePointAndDuplicates) {
	// One distinct point, however often it is repeated, yields a lone vertex with no edges and no
	// faces. The vertex must equal the input exactly, and unlike the collinear case no warning is
	// raised.
	for (int copies : { 1, 2, 3, 17 }) {
		SCOPED_TRACE(copies);
		ErrorCapture capture;
		std::vector<Vector3> points(copies, Vector3(1.5f, -2, 7));
		Mesh mesh;
		EXPECT_EQ(ConvexHullComputer::convex_hull(to_vector(points), mesh), OK);
		ASSERT_EQ(mesh.vertices.size(), 1u);
		EXPECT_EQ(mesh.vertices[0], Vector3(1.5f, -2, 7));
		EXPECT_TRUE(mesh.edges.is_empty());
		EXPECT_TRUE(mesh.faces.is_empty());
		EXPECT_TRUE(capture.errors.empty());
	}
}

TEST(ConvexHull, TwoPointsAndCollinearPoints) {
	struct Case {
		const char *name;
		std::vector<Vector3> points;
		Vector3 end_a, end_b;
	};
	const Case cases[] = {
		{ "two points", { Vector3(0, 0, 0), Vector3(1, 2, 3) }, Vector3(0, 0, 0), Vector3(1, 2, 3) },
		{ "two points along z only", { Vector3(5, 5, 1), Vector3(5, 5, -1) }, Vector3(5, 5, -1), Vector3(5, 5, 1) },
		{ "collinear with repeats", { Vector3(2, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(4, 0, 0), Vector3(3, 0, 0), Vector3(1, 0, 0) }, Vector3(0, 0, 0), Vector3(4, 0, 0) },
		{ "collinear diagonal", { Vector3(-1, -1, -1), Vector3(0, 0, 0), Vector3(2, 2, 2), Vector3(1, 1, 1) }, Vector3(-1, -1, -1), Vector3(2, 2, 2) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ErrorCapture capture;
		Mesh mesh;
		EXPECT_EQ(ConvexHullComputer::convex_hull(to_vector(c.points), mesh), OK);
		ASSERT_EQ(mesh.vertices.size(), 2u);
		// The ends are compared as a set, because the order of the two output vertices is not part
		// of what is tested. Inner points and repeats must vanish: the six points from x = 0 to x
		// = 4 leave just 0 and 4.
		std::set<Coord> ends = { coord(mesh.vertices[0]), coord(mesh.vertices[1]) };
		EXPECT_EQ(ends, (std::set<Coord>{ coord(c.end_a), coord(c.end_b) }));
		ASSERT_EQ(mesh.edges.size(), 1u);
		EXPECT_EQ(mesh.edges[0].vertex_a, 0);
		EXPECT_EQ(mesh.edges[0].vertex_b, 1);
		// A segment has a single face of two indices, which borders its only edge on both sides,
		// so face_a and face_b are both 0. Two points span no plane, so the face keeps the default
		// Plane.
		EXPECT_EQ(mesh.edges[0].face_a, 0);
		EXPECT_EQ(mesh.edges[0].face_b, 0);
		ASSERT_EQ(mesh.faces.size(), 1u);
		EXPECT_EQ(mesh.faces[0].indices.size(), 2u);
		EXPECT_EQ(mesh.faces[0].plane, Plane());
		// The missing plane is reported once and as a warning, while the call still returns OK.
		// The message and function name are compared literally, so rewording the report means
		// changing this test.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Too few vertices per face.");
		EXPECT_EQ(capture.errors[0].function, "ConvexHullComputer::convex_hull");
		EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	}
}

TEST(ConvexHull, CoplanarPointsGiveTwoOppositeFaces) {
	// A square in the plane z = 2 with points inside and on its sides.
	const std::vector<Vector3> points = {
		Vector3(0, 0, 2), Vector3(4, 0, 2), Vector3(4, 4, 2), Vector3(0, 4, 2),
		Vector3(2, 2, 2), Vector3(1, 3, 2), Vector3(2, 0, 2), Vector3(4, 1, 2), Vector3(0, 2, 2)
	};
	ErrorCapture capture;
	Mesh mesh;
	ASSERT_EQ(ConvexHullComputer::convex_hull(to_vector(points), mesh), OK);
	EXPECT_TRUE(capture.errors.empty());
	// Nine points shrink to the four corners; the points on the sides and inside must go. The flat
	// hull is a front and a back face sharing four edges, and with two faces it would not pass
	// check_closed_hull, hence the separate checks below.
	ASSERT_EQ(mesh.vertices.size(), 4u);
	std::set<Coord> corners;
	for (const Vector3 &v : mesh.vertices) {
		corners.insert(coord(v));
	}
	EXPECT_EQ(corners, (std::set<Coord>{ { 0, 0, 2 }, { 4, 0, 2 }, { 4, 4, 2 }, { 0, 4, 2 } }));
	ASSERT_EQ(mesh.faces.size(), 2u);
	for (const Mesh::Face &face : mesh.faces) {
		EXPECT_EQ(face.indices.size(), 4u);
		EXPECT_NEAR(std::fabs(face.plane.normal.z), 1.0f, 1e-6f);
		// A plane holds the points with normal.dot(p) == d. With z = 2 that makes d = 2 for the
		// face looking up and d = -2 for the one looking down, and both equal 2 * normal.z.
		EXPECT_NEAR(face.plane.d, 2.0f * face.plane.normal.z, 1e-5f);
	}
	EXPECT_NEAR(mesh.faces[0].plane.normal.z, -mesh.faces[1].plane.normal.z, 1e-6f);
	ASSERT_EQ(mesh.edges.size(), 4u);
	for (const Mesh::Edge &edge : mesh.edges) {
		EXPECT_EQ(std::set<int>({ edge.face_a, edge.face_b }), std::set<int>({ 0, 1 }));
	}
}

TEST(ConvexHull, BoxWithPointsOnFacesEdgesAndInside) {
	std::vector<Vector3> points;
	for (int i = 0; i < 8; i++) {
		// The bits of i pick the low or high value per axis: i = 5 is binary 101 and gives (3, 0,
		// 5). These eight corners must stay at the front of the list, because the expected set is
		// built from points[0] to points[7].
		points.push_back(Vector3((i & 1) ? 3.0f : -1.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 5.0f : 1.0f));
	}
	// Centres of faces and edges, interior points and repeated corners.
	points.push_back(Vector3(1, 1, 1));
	points.push_back(Vector3(1, 1, 5));
	points.push_back(Vector3(3, 1, 3));
	points.push_back(Vector3(-1, 0, 3));
	points.push_back(Vector3(1, 2, 5));
	points.push_back(Vector3(3, 2, 2));
	points.push_back(Vector3(1, 1, 3));
	points.push_back(Vector3(0.5f, 0.5f, 2));
	points.push_back(Vector3(3, 2, 5));
	points.push_back(Vector3(-1, 0, 1));

	Mesh mesh;
	ASSERT_EQ(ConvexHullComputer::convex_hull(to_vector(points), mesh), OK);
	ASSERT_EQ(mesh.vertices.size(), 8u);
	std::set<Coord> corners;
	for (const Vector3 &v : mesh.vertices) {
		corners.insert(coord(v));
	}
	std::set<Coord> expected;
	for (int i = 0; i < 8; i++) {
		expected.insert(coord(points[i]));
	}
	EXPECT_EQ(corners, expected);
	// These counts hold only when coplanar triangles are merged into quads. A box left
	// triangulated would have 18 edges and 12 faces.
	EXPECT_EQ(mesh.edges.size(), 12u);
	ASSERT_EQ(mesh.faces.size(), 6u);
	std::set<Coord> normals;
	for (const Mesh::Face &face : mesh.faces) {
		EXPECT_EQ(face.indices.size(), 4u);
		normals.insert(coord(face.plane.normal));
	}
	// The normals are compared exactly, without a tolerance, so each must come out as a clean unit
	// axis vector.
	EXPECT_EQ(normals, (std::set<Coord>{ { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } }));
	check_closed_hull(mesh, points, 1e-5f);
}

TEST(ConvexHull, RandomCloudsKeepTheInvariants) {
	// One generator with a fixed seed runs through all shapes and rounds, so adding, removing or
	// reordering a shape changes the clouds that come after it.
	std::mt19937 rng(7);
	struct Shape {
		const char *name;
		int count;
		Vector3 extent;
		bool sphere;
		bool lattice;
	};
	const Shape shapes[] = {
		{ "cube cloud", 50, Vector3(1, 1, 1), false, false },
		{ "long thin box", 200, Vector3(100, 0.5f, 3), false, false },
		{ "sphere surface", 300, Vector3(10, 10, 10), true, false },
		{ "flattened sphere", 150, Vector3(5, 20, 0.25f), true, false },
		{ "coarse lattice", 400, Vector3(4, 4, 4), false, true },
		{ "few points", 5, Vector3(1, 2, 3), false, false },
		{ "big cloud", 3000, Vector3(1000, 1000, 1000), false, false },
	};
	for (const Shape &shape : shapes) {
		for (int round = 0; round < 4; round++) {
			SCOPED_TRACE(testing::Message() << shape.name << ", round " << round);
			std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
			std::vector<Vector3> points;
			while (int(points.size()) < shape.count) {
				Vector3 p(unit(rng), unit(rng), unit(rng));
				if (shape.sphere) {
					// Very short vectors are drawn again, since normalising one close to zero is
					// ill-defined. The loop counts accepted points, so a rejected draw does not
					// shrink the cloud.
					if (p.length() < 0.1f) {
						continue;
					}
					p = p.normalized();
				}
				if (shape.lattice) {
					// Rounding at double scale leaves the five values -1, -0.5, 0, 0.5 and 1 per
					// axis; 0.3 becomes round(0.6) * 0.5 = 0.5. That is 125 positions for 400
					// points, so duplicates and coplanar groups are certain.
					p = Vector3(std::round(p.x * 2), std::round(p.y * 2), std::round(p.z * 2)) * 0.5f;
				}
				points.push_back(Vector3(p.x * shape.extent.x, p.y * shape.extent.y, p.z * shape.extent.z) + Vector3(3, -7, 11));
			}
			Mesh mesh;
			ErrorCapture capture;
			ASSERT_EQ(ConvexHullComputer::convex_hull(to_vector(points), mesh), OK);
			EXPECT_TRUE(capture.errors.empty()) << capture.last_error();
			// Coordinates span plus and minus the extent, so the full width is twice the extent.
			// The tolerance grows with the widest axis: the long thin box has width 200 and may be
			// off by 0.08.
			const float max_extent = 2.0f * std::max({ shape.extent.x, shape.extent.y, shape.extent.z });
			check_closed_hull(mesh, points, max_extent * 4e-4f);
			// Hull vertices are grid positions of input points: each lies near one of them.
			for (const Vector3 &v : mesh.vertices) {
				// The distance to an input point is the largest per-axis offset, each divided by
				// the cloud's full width on that axis. A thin axis is thus held to the same
				// relative precision as a wide one: for the cube cloud of width 2 the limit is
				// about 0.0003.
				float nearest = 1e30f;
				for (const Vector3 &p : points) {
					nearest = std::min(nearest, std::max({ std::fabs(p.x - v.x) / (2 * shape.extent.x), std::fabs(p.y - v.y) / (2 * shape.extent.y), std::fabs(p.z - v.z) / (2 * shape.extent.z) }));
				}
				EXPECT_LE(nearest, 1.5f / 10216.0f);
			}
		}
	}
}

TEST(ConvexHull, RawHalfEdgeLists) {
	// A tetrahedron with an extra point inside and one in the middle of an edge.
	const Vector3 points[] = { Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 4, 0), Vector3(0, 0, 4), Vector3(0.5f, 0.5f, 0.5f), Vector3(2, 0, 0) };
	ConvexHullComputer computer;
	computer.compute(points, 6);
	// The point in the middle of an edge and the one inside must disappear, leaving 4 corners. The
	// 6 edges of a tetrahedron are each stored as two opposite records, which makes 12.
	ASSERT_EQ(computer.vertices.size(), 4u);
	ASSERT_EQ(computer.edges.size(), 12u);
	ASSERT_EQ(computer.faces.size(), 4u);
	for (uint32_t i = 0; i < computer.edges.size(); i++) {
		// The record is taken by reference on purpose. Its links are offsets from its own position
		// in the list, as &e + get_next_relative() below shows, so a copy would point to unrelated
		// memory.
		const ConvexHullComputer::Edge &e = computer.edges[i];
		const ConvexHullComputer::Edge *reverse = e.get_reverse_edge();
		EXPECT_EQ(reverse - &e, (i % 2 == 0) ? 1 : -1) << "pairs sit side by side, the first at an even position";
		EXPECT_EQ(e.reverse, (i % 2 == 0) ? 1 : -1) << "the public offset to the twin";
		EXPECT_EQ(e.target_vertex, e.get_target_vertex());
		EXPECT_EQ(reverse->get_reverse_edge(), &e);
		EXPECT_EQ(reverse->get_target_vertex(), e.get_source_vertex());
		EXPECT_NE(e.get_source_vertex(), e.get_target_vertex());
		// Following next stays among the edges leaving the same vertex.
		const ConvexHullComputer::Edge *n = &e + e.get_next_relative();
		EXPECT_EQ(n->get_source_vertex(), e.get_source_vertex());
	}
	// Every face of a tetrahedron is a triangle, and the face walks cover each record once.
	std::set<const ConvexHullComputer::Edge *> covered;
	// Each entry of faces is the index of one record on that face, and get_next_edge_of_face leads
	// around until the start comes back. The bound of 20 steps ends the loop if the links never
	// return, and the set insertion fails if two faces claim the same record.
	for (int32_t start : computer.faces) {
		const ConvexHullComputer::Edge *e = &computer.edges[start];
		int steps = 0;
		do {
			EXPECT_TRUE(covered.insert(e).second);
			const ConvexHullComputer::Edge *next = e->get_next_edge_of_face();
			EXPECT_EQ(next->get_source_vertex(), e->get_target_vertex());
			e = next;
			steps++;
		} while (e != &computer.edges[start] && steps < 20);
		EXPECT_EQ(steps, 3);
	}
	EXPECT_EQ(covered.size(), 12u);

	// A second compute replaces the lists.
	computer.compute(points, 1);
	EXPECT_EQ(computer.vertices.size(), 1u);
	EXPECT_TRUE(computer.edges.is_empty());
	EXPECT_TRUE(computer.faces.is_empty());
}

TEST(ConvexHull, FaceIndicesFollowTheRecords) {
	const Vector3 points[] = { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0), Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(0, 1, 1), Vector3(1, 1, 1) };
	ConvexHullComputer computer;
	computer.compute(points, 8);
	Mesh mesh;
	// The same points go through both entry points, and the comparison below relies on compute and
	// convex_hull producing vertices, records and faces in the same order.
	ASSERT_EQ(ConvexHullComputer::convex_hull(to_vector(std::vector<Vector3>(std::begin(points), std::end(points))), mesh), OK);
	ASSERT_EQ(mesh.faces.size(), computer.faces.size());
	for (uint32_t f = 0; f < computer.faces.size(); f++) {
		// The first index is the starting record's target; the rest run against the face walk.
		std::vector<int> walk;
		const ConvexHullComputer::Edge *start = &computer.edges[computer.faces[f]];
		const ConvexHullComputer::Edge *e = start;
		do {
			walk.push_back(e->get_target_vertex());
			e = e->get_next_edge_of_face();
		} while (e != start);
		std::vector<int> expected = { walk[0] };
		// A walk of {a, b, c, d} must become {a, d, c, b}: the start stays and the winding flips.
		// The unsigned k stops at 1, so it does not wrap below zero, and the do-while above
		// guarantees that walk has at least one entry.
		for (size_t k = walk.size() - 1; k >= 1; k--) {
			expected.push_back(walk[k]);
		}
		std::vector<int> actual(mesh.faces[f].indices.begin(), mesh.faces[f].indices.end());
		EXPECT_EQ(actual, expected);
	}
	// face_a is the face that holds the side from vertex_a to vertex_b.
	for (const Mesh::Edge &edge : mesh.edges) {
		// Each mesh edge is traced back to the record running from vertex_a to vertex_b. The face
		// whose walk meets that record must be face_a, and the face whose walk meets its twin must
		// be face_b.
		bool found = false;
		for (uint32_t r = 0; r < computer.edges.size(); r++) {
			const ConvexHullComputer::Edge &record = computer.edges[r];
			if (record.get_source_vertex() == edge.vertex_a && record.get_target_vertex() == edge.vertex_b) {
				found = true;
				// Find the face of this record.
				for (uint32_t f = 0; f < computer.faces.size(); f++) {
					const ConvexHullComputer::Edge *start = &computer.edges[computer.faces[f]];
					const ConvexHullComputer::Edge *e = start;
					do {
						if (e == &record) {
							EXPECT_EQ(edge.face_a, int(f));
						}
						if (e == record.get_reverse_edge()) {
							EXPECT_EQ(edge.face_b, int(f));
						}
						e = e->get_next_edge_of_face();
					} while (e != start);
				}
			}
		}
		EXPECT_TRUE(found);
	}
}

TEST(ConvexHull, FlatAxesMapToTheBoxMinimum) {
	// Zero extent along z: every vertex comes back with the exact z of the input.
	const std::vector<Vector3> points = { Vector3(0, 0, -3.25f), Vector3(2, 0, -3.25f), Vector3(0, 2, -3.25f), Vector3(0.5f, 0.5f, -3.25f) };
	Mesh mesh;
	ASSERT_EQ(ConvexHullComputer::convex_hull(to_vector(points), mesh), OK);
	// The fourth point lies inside the triangle, as 0.5 + 0.5 is less than 2, so three corners
	// remain. The z comparison is exact: an axis without extent must not pick up rounding on the
	// way back.
	ASSERT_EQ(mesh.vertices.size(), 3u);
	for (const Vector3 &v : mesh.vertices) {
		EXPECT_EQ(v.z, -3.25f);
	}
	EXPECT_EQ(mesh.faces.size(), 2u);
	EXPECT_EQ(mesh.edges.size(), 3u);
}

TEST(ConvexHull, NonFiniteInputDoesNotBreakTheBuild) {
	// Garbage in, garbage out, but a finished structure and no undefined behaviour.
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const std::vector<Vector3> clouds[] = {
		{ Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, inf), Vector3(nan, 2, 2) },
		{ Vector3(nan, nan, nan), Vector3(nan, nan, nan) },
		{ Vector3(-inf, 0, 0), Vector3(inf, 1, 0), Vector3(3e38f, -3e38f, 3e38f), Vector3(-3e38f, 1, 2) },
	};
	for (const std::vector<Vector3> &cloud : clouds) {
		Mesh mesh;
		ErrorCapture capture;
		EXPECT_EQ(ConvexHullComputer::convex_hull(to_vector(cloud), mesh), OK);
		EXPECT_GE(mesh.vertices.size(), 1u);
		for (const Mesh::Face &face : mesh.faces) {
			for (int index : face.indices) {
				EXPECT_GE(index, 0);
				EXPECT_LT(index, int(mesh.vertices.size()));
			}
		}
	}
}

// Agreement with qhull: the same vertex set and the same faces (as vertex sets, coplanar facets
// merged) on clouds whose coordinates the hull's grid holds exactly.
TEST(ConvexHull, MatchesQhullReference) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/math/hull_cases.txt");
	ASSERT_TRUE(file.is_open());
	std::string line;
	int cases = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream head(line);
		std::string word, name;
		head >> word >> name;
		ASSERT_EQ(word, "case");
		SCOPED_TRACE(name);

		// Both readers share file and line with the surrounding loop, so they must be called in
		// the order of the sections in the data file. A header without a number leaves the count
		// at -1, and the loops that use it then read nothing.
		auto read_count = [&](const char *p_word) {
			std::getline(file, line);
			std::istringstream in(line);
			std::string w;
			int n = -1;
			in >> w >> n;
			EXPECT_EQ(w, p_word);
			return n;
		};
		auto read_coords = [&](int p_count) {
			std::vector<Vector3> out;
			for (int i = 0; i < p_count; i++) {
				std::getline(file, line);
				std::istringstream in(line);
				float x, y, z;
				in >> x >> y >> z;
				out.push_back(Vector3(x, y, z));
			}
			return out;
		};
		const std::vector<Vector3> points = read_coords(read_count("points"));
		const std::vector<Vector3> expected_vertices = read_coords(read_count("vertices"));
		const int face_count = read_count("faces");
		// Faces are held as sets of corner positions, so vertex numbering and the starting corner
		// do not matter. The outer multiset keeps repeats, so a face produced twice is noticed.
		// The indices in the file refer to the expected vertices, not to the input points.
		std::multiset<std::set<Coord>> expected_faces;
		for (int i = 0; i < face_count; i++) {
			std::getline(file, line);
			std::istringstream in(line);
			int k;
			in >> k;
			std::set<Coord> face;
			for (int j = 0; j < k; j++) {
				int index;
				in >> index;
				face.insert(coord(expected_vertices[index]));
			}
			expected_faces.insert(face);
		}
		std::getline(file, line);
		// The closing word shows that the counts matched the lines read. Without it a wrong count
		// would shift the reader into the next case.
		ASSERT_EQ(line, "end");
		cases++;

		Mesh mesh;
		ErrorCapture capture;
		ASSERT_EQ(ConvexHullComputer::convex_hull(to_vector(points), mesh), OK);
		EXPECT_TRUE(capture.errors.empty()) << capture.last_error();

		std::set<Coord> vertices, expected_set;
		for (const Vector3 &v : mesh.vertices) {
			vertices.insert(coord(v));
		}
		for (const Vector3 &v : expected_vertices) {
			expected_set.insert(coord(v));
		}
		EXPECT_EQ(vertices.size(), mesh.vertices.size()) << "a vertex appears twice";
		EXPECT_EQ(vertices, expected_set);

		std::multiset<std::set<Coord>> faces;
		for (const Mesh::Face &face : mesh.faces) {
			std::set<Coord> f;
			for (int index : face.indices) {
				f.insert(coord(mesh.vertices[index]));
			}
			faces.insert(f);
		}
		EXPECT_EQ(faces.size(), expected_faces.size());
		EXPECT_TRUE(faces == expected_faces);
		// The set comparison says nothing about winding, planes or the edge list, so the general
		// invariants are checked here as well.
		check_closed_hull(mesh, points, 0.05f);
	}
	// A truncated data file would run few or no cases and otherwise pass.
	EXPECT_GE(cases, 15);
}

// Many small clouds on a 3 x 3 x 3 lattice (spacing 5108, which the grid holds exactly) are full
// of coplanar and collinear points and duplicates. Checked in exact integer arithmetic: the
// hull contains every point, its faces are strictly convex polygons, no two neighbouring faces
// are coplanar, and its vertices are input points; together these make it the minimal hull.
TEST(ConvexHull, SmallLatticeCloudsGiveExactMinimalHulls) {
	using I3 = std::array<int64_t, 3>;
	// The products need 64 bits. Coordinate differences reach 10216, a cross product component
	// about 2.1e8, a volume about 6.4e12, and the cross product of two face normals about 8.7e16,
	// which still fits in int64_t.
	auto sub = [](const I3 &a, const I3 &b) { return I3{ a[0] - b[0], a[1] - b[1], a[2] - b[2] }; };
	auto cross = [](const I3 &a, const I3 &b) { return I3{ a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] }; };
	auto dot = [](const I3 &a, const I3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
	auto to_i3 = [](const Vector3 &v) { return I3{ int64_t(v.x), int64_t(v.y), int64_t(v.z) }; };

	std::mt19937 rng(3);
	std::uniform_int_distribution<int> cell(0, 2);
	std::uniform_int_distribution<int> size(4, 14);
	int full = 0;
	for (int round = 0; round < 1500; round++) {
		std::vector<Vector3> points;
		std::set<I3> input;
		const int n = size(rng);
		for (int i = 0; i < n; i++) {
			const Vector3 p(float(cell(rng) * 5108), float(cell(rng) * 5108), float(cell(rng) * 5108));
			points.push_back(p);
			input.insert(to_i3(p));
		}
		// Full-dimensional when some four points span a volume.
		bool volume = false;
		const std::vector<I3> pts(input.begin(), input.end());
		// Fixing pts[0] as one of the four points loses nothing: if the vectors from it to the
		// others lie in one plane, so does the whole cloud. Duplicates are already gone through
		// the set, and with fewer than four distinct points no triple is formed and the round is
		// skipped.
		for (size_t a = 1; a < pts.size() && !volume; a++) {
			for (size_t b = a + 1; b < pts.size() && !volume; b++) {
				for (size_t c = b + 1; c < pts.size() && !volume; c++) {
					volume = dot(cross(sub(pts[a], pts[0]), sub(pts[b], pts[0])), sub(pts[c], pts[0])) != 0;
				}
			}
		}
		if (!volume) {
			continue;
		}
		full++;
		SCOPED_TRACE(testing::Message() << "round " << round);
		Mesh mesh;
		ASSERT_EQ(ConvexHullComputer::convex_hull(to_vector(points), mesh), OK);
		// A fatal failure inside the helper must end this test too, because the code below indexes
		// verts with face indices that the helper has range-checked.
		ASSERT_NO_FATAL_FAILURE(check_closed_hull(mesh, points, 1e-2f));

		std::vector<I3> verts;
		for (const Vector3 &v : mesh.vertices) {
			verts.push_back(to_i3(v));
			// to_i3 drops the fraction, so converting back and comparing reveals a vertex that is
			// slightly off: 5107.9 would become 5107 and no longer match.
			EXPECT_EQ(Vector3(float(verts.back()[0]), float(verts.back()[1]), float(verts.back()[2])), v) << "vertex off the input lattice";
			EXPECT_EQ(input.count(verts.back()), 1u);
		}
		std::vector<I3> normals;
		for (const Mesh::Face &face : mesh.faces) {
			const uint32_t k = face.indices.size();
			// Outward exact normal (the face winds clockwise seen from outside).
			const I3 normal = cross(sub(verts[face.indices[2]], verts[face.indices[0]]), sub(verts[face.indices[1]], verts[face.indices[0]]));
			// Normals are stored in face order so that the edge loop can look them up by face_a
			// and face_b.
			normals.push_back(normal);
			for (uint32_t i = 0; i < k; i++) {
				const I3 &a = verts[face.indices[i]];
				const I3 &b = verts[face.indices[(i + 1) % k]];
				const I3 &c = verts[face.indices[(i + 2) % k]];
				EXPECT_EQ(dot(normal, sub(a, verts[face.indices[0]])), 0) << "face not planar";
				// Every corner turns the same way (clockwise seen from outside), never straight on.
				EXPECT_LT(dot(cross(sub(b, a), sub(c, b)), normal), 0) << "corner not strictly convex";
			}
			for (const I3 &p : input) {
				EXPECT_LE(dot(normal, sub(p, verts[face.indices[0]])), 0) << "point outside the hull";
			}
		}
		for (const Mesh::Edge &edge : mesh.edges) {
			// Parallel normals have a zero cross product. Two neighbours share an edge, so
			// parallel normals would put them in one plane, and they should have been merged.
			EXPECT_NE(cross(normals[edge.face_a], normals[edge.face_b]), (I3{ 0, 0, 0 })) << "neighbouring faces are coplanar";
		}
	}
	// Flat clouds are skipped above, so this makes sure that more than a third of the 1500 rounds
	// were really tested.
	EXPECT_GT(full, 500);
}
