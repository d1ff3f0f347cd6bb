// Tests of the triangle mesh: build errors, vertex merging, the shape of the hierarchy, ray and
// segment hits against a brute-force scan over every face (random closed boxes and triangle
// soups), tie and edge cases, and inside/outside classification on a closed mesh.

#include "core/math/triangle_mesh.h"

#include "tests/core/math/math_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using math_test::to_vector;

float snap(float p_value) {
	const double step = double(0.0001f);
	return float(std::floor(double(p_value) / step + 0.5) * step);
}

Vector3 snap(const Vector3 &p_v) {
	return Vector3(snap(p_v.x), snap(p_v.y), snap(p_v.z));
}

struct BruteHit {
	bool hit = false;
	float rank = 0;
	Vector3 point;
};

// The nearest hit over all faces, ranked by the projection on the direction, as the mesh ranks.
BruteHit brute_force(const Vector<Face3> &p_faces, const Vector3 &p_from, const Vector3 &p_to_or_dir, bool p_segment) {
	BruteHit best;
	const Vector3 rank_dir = p_segment ? (p_to_or_dir - p_from).normalized() : p_to_or_dir;
	for (int64_t i = 0; i < p_faces.size(); i++) {
		Vector3 point;
		const bool hit = p_segment ? p_faces[i].intersects_segment(p_from, p_to_or_dir, &point) : p_faces[i].intersects_ray(p_from, p_to_or_dir, &point);
		if (hit && (!best.hit || rank_dir.dot(point) < best.rank)) {
			best.hit = true;
			best.rank = rank_dir.dot(point);
			best.point = point;
		}
	}
	return best;
}

// An axis-aligned box from p_min to p_max, each side cut into p_cuts x p_cuts quads, every
// triangle wound so its clockwise normal points outwards.
std::vector<Vector3> make_box(const Vector3 &p_min, const Vector3 &p_max, int p_cuts) {
	std::vector<Vector3> corners;
	const Vector3 center = (p_min + p_max) * 0.5f;
	for (int axis = 0; axis < 3; axis++) {
		const int u_axis = (axis + 1) % 3;
		const int v_axis = (axis + 2) % 3;
		for (int side = 0; side < 2; side++) {
			for (int a = 0; a < p_cuts; a++) {
				for (int b = 0; b < p_cuts; b++) {
					Vector3 q[4];
					for (int k = 0; k < 4; k++) {
						const int du = (k == 1 || k == 2) ? 1 : 0;
						const int dv = (k >= 2) ? 1 : 0;
						q[k][axis] = side ? p_max[axis] : p_min[axis];
						q[k][u_axis] = p_min[u_axis] + (p_max[u_axis] - p_min[u_axis]) * float(a + du) / float(p_cuts);
						q[k][v_axis] = p_min[v_axis] + (p_max[v_axis] - p_min[v_axis]) * float(b + dv) / float(p_cuts);
					}
					const Vector3 tris[2][3] = { { q[0], q[1], q[2] }, { q[0], q[2], q[3] } };
					for (const auto &t : tris) {
						Face3 face(t[0], t[1], t[2]);
						if (face.get_plane(CLOCKWISE).normal.dot(face.get_median_point() - center) < 0) {
							std::swap(face.vertex[1], face.vertex[2]);
						}
						corners.push_back(face.vertex[0]);
						corners.push_back(face.vertex[1]);
						corners.push_back(face.vertex[2]);
					}
				}
			}
		}
	}
	return corners;
}

std::vector<Vector3> make_soup(std::mt19937 &p_rng, int p_count, float p_extent, float p_max_edge) {
	std::uniform_real_distribution<float> pos(-p_extent, p_extent);
	std::uniform_real_distribution<float> offset(-p_max_edge, p_max_edge);
	std::vector<Vector3> corners;
	for (int i = 0; i < p_count; i++) {
		const Vector3 base(pos(p_rng), pos(p_rng), pos(p_rng));
		corners.push_back(base);
		corners.push_back(base + Vector3(offset(p_rng), offset(p_rng), offset(p_rng)));
		corners.push_back(base + Vector3(offset(p_rng), offset(p_rng), offset(p_rng)));
	}
	return corners;
}

Vector3 random_unit(std::mt19937 &p_rng) {
	std::normal_distribution<float> n(0.0f, 1.0f);
	while (true) {
		const Vector3 v(n(p_rng), n(p_rng), n(p_rng));
		if (v.length() > 0.01f) {
			return v.normalized();
		}
	}
}

// Among faces hit at exactly p_rank, the one a left-first walk of the hierarchy reaches first.
int first_in_walk(const TriangleMesh &p_mesh, int32_t p_node, const std::vector<int> &p_candidates) {
	const TriangleMesh::BVH &node = p_mesh.get_bvh()[p_node];
	if (node.face_index >= 0) {
		for (int c : p_candidates) {
			if (c == node.face_index) {
				return c;
			}
		}
		return -1;
	}
	const int left = first_in_walk(p_mesh, node.left, p_candidates);
	return left >= 0 ? left : first_in_walk(p_mesh, node.right, p_candidates);
}

// Checks the shape of a built hierarchy: leaves first in triangle order, internal nodes after
// their children, boxes enclosing their children, median splits and the recorded depth.
int check_subtree(const TriangleMesh &p_mesh, int32_t p_node, int p_depth, int &r_deepest, int &r_leaves) {
	const Vector<TriangleMesh::BVH> &bvh = p_mesh.get_bvh();
	const TriangleMesh::BVH &node = bvh[p_node];
	EXPECT_TRUE(node.center.is_equal_approx(node.aabb.position + node.aabb.size * 0.5f));
	r_deepest = std::max(r_deepest, p_depth);
	const int64_t n = p_mesh.get_triangles().size();
	if (p_node < n) {
		EXPECT_EQ(node.face_index, p_node);
		EXPECT_EQ(node.left, -1);
		EXPECT_EQ(node.right, -1);
		r_leaves++;
		return 1;
	}
	EXPECT_EQ(node.face_index, -1);
	EXPECT_LT(node.left, p_node);
	EXPECT_LT(node.right, p_node);
	// Position + size rounds, so the merged box may miss a child's end by an ulp.
	const AABB loose = node.aabb.grow(1e-5f * (1.0f + node.aabb.size.length()));
	EXPECT_TRUE(loose.encloses(bvh[node.left].aabb));
	EXPECT_TRUE(loose.encloses(bvh[node.right].aabb));
	const int left_count = check_subtree(p_mesh, node.left, p_depth + 1, r_deepest, r_leaves);
	const int right_count = check_subtree(p_mesh, node.right, p_depth + 1, r_deepest, r_leaves);
	const int total = left_count + right_count;
	EXPECT_EQ(left_count, total / 2);
	return total;
}

} // namespace

TEST(TriangleMesh, BuildErrorsReportAndLeaveTheMeshInvalid) {
	struct Case {
		int corners;
		int surfaces;
		const char *error;
	};
	const Case cases[] = {
		{ 0, 0, "Condition \"!fc || ((fc % 3) != 0)\" is true." },
		{ 4, 0, "Condition \"!fc || ((fc % 3) != 0)\" is true." },
		{ 5, 5, "Condition \"!fc || ((fc % 3) != 0)\" is true." },
		{ 6, 2, "Condition \"p_surface_indices.size() && p_surface_indices.size() != p_faces.size()\" is true." },
		{ 6, 7, "Condition \"p_surface_indices.size() && p_surface_indices.size() != p_faces.size()\" is true." },
		{ 0, 3, "Condition \"p_surface_indices.size() && p_surface_indices.size() != p_faces.size()\" is true." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.corners << " corners, " << c.surfaces << " surface indices");
		TriangleMesh mesh;
		// A valid build first: a failing rebuild must invalidate it.
		ASSERT_TRUE(mesh.create_from_faces(to_vector({ Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0) })));

		Vector<Vector3> corners;
		for (int i = 0; i < c.corners; i++) {
			corners.push_back(Vector3(float(i), float(i % 2), 0));
		}
		Vector<int32_t> surfaces;
		for (int i = 0; i < c.surfaces; i++) {
			surfaces.push_back(i);
		}
		ErrorCapture capture;
		mesh.create(corners, surfaces);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, "");
		EXPECT_EQ(capture.errors[0].function, "TriangleMesh::create");
		EXPECT_FALSE(mesh.is_valid());

		Vector3 point(7, 7, 7), normal(7, 7, 7);
		int32_t face = 99;
		EXPECT_FALSE(mesh.intersect_ray(Vector3(0.2f, 0.2f, 1), Vector3(0, 0, -1), point, normal, nullptr, &face));
		EXPECT_FALSE(mesh.intersect_segment(Vector3(0.2f, 0.2f, 1), Vector3(0.2f, 0.2f, -1), point, normal, nullptr, &face));
		EXPECT_TRUE(point == Vector3(7, 7, 7));
		EXPECT_EQ(face, 99);
		EXPECT_TRUE(mesh.get_faces().is_empty());
		EXPECT_TRUE(mesh.get_faces_as_vertices().is_empty());
	}
}

TEST(TriangleMesh, CreateFromFacesReportsZeroAndFourCorners) {
	for (int count : { 0, 4 }) {
		TriangleMesh mesh;
		Vector<Vector3> corners;
		for (int i = 0; i < count; i++) {
			corners.push_back(Vector3(float(i), 0, 0));
		}
		ErrorCapture capture;
		EXPECT_FALSE(mesh.create_from_faces(corners));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"!fc || ((fc % 3) != 0)\" is true.");
		EXPECT_EQ(capture.errors[0].function, "TriangleMesh::create");
	}
}

TEST(TriangleMesh, NewMeshIsInvalidAndAnswersNothing) {
	TriangleMesh mesh;
	Vector3 point, normal;
	EXPECT_FALSE(mesh.is_valid());
	EXPECT_FALSE(mesh.intersect_ray(Vector3(), Vector3(0, 0, 1), point, normal));
	EXPECT_FALSE(mesh.intersect_segment(Vector3(), Vector3(0, 0, 1), point, normal));
	EXPECT_TRUE(mesh.get_faces().is_empty());
}

TEST(TriangleMesh, OneTriangleIsASingleLeaf) {
	TriangleMesh mesh;
	const Vector3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
	ASSERT_TRUE(mesh.create_from_faces(to_vector({ a, b, c })));
	ASSERT_EQ(mesh.get_bvh().size(), 1);
	EXPECT_EQ(mesh.get_max_depth(), 1);
	const TriangleMesh::BVH &leaf = mesh.get_bvh()[0];
	EXPECT_EQ(leaf.face_index, 0);
	EXPECT_EQ(leaf.left, -1);
	EXPECT_EQ(leaf.right, -1);
	EXPECT_TRUE(leaf.aabb == AABB(Vector3(0, 0, 0), Vector3(2, 2, 0)));
	EXPECT_TRUE(leaf.center == Vector3(1, 1, 0));

	const TriangleMesh::Triangle &tri = mesh.get_triangles()[0];
	EXPECT_TRUE(tri.normal.is_equal_approx(Vector3(0, 0, -1)));
	EXPECT_EQ(tri.surface_index, 0);
	EXPECT_EQ(tri.indices[0], 0);
	EXPECT_EQ(tri.indices[1], 1);
	EXPECT_EQ(tri.indices[2], 2);

	const Vector<Face3> faces = mesh.get_faces();
	ASSERT_EQ(faces.size(), 1);
	EXPECT_TRUE(faces[0] == Face3(a, b, c));
	const Vector<Vector3> flat = mesh.get_faces_as_vertices();
	ASSERT_EQ(flat.size(), 3);
	EXPECT_TRUE(flat[0] == a && flat[1] == b && flat[2] == c);
}

TEST(TriangleMesh, SharedCornersMergeOnTheGrid) {
	TriangleMesh mesh;
	ASSERT_TRUE(mesh.create_from_faces(to_vector({ Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
			Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0) })));
	EXPECT_EQ(mesh.get_vertices().size(), 4);
	EXPECT_EQ(mesh.get_triangles()[1].indices[0], 1);
	EXPECT_EQ(mesh.get_triangles()[1].indices[1], 3);
	EXPECT_EQ(mesh.get_triangles()[1].indices[2], 2);

	// 0.00004 and 0.00006 lie 0.00002 apart but on both sides of the rounding boundary at 0.00005:
	// they stay separate. 0.00006 and 0.00008 round to the same grid point and merge.
	ASSERT_TRUE(mesh.create_from_faces(to_vector({ Vector3(0.00004f, 0, 0), Vector3(0.00006f, 0, 0), Vector3(0.00008f, 0, 0) })));
	EXPECT_EQ(mesh.get_vertices().size(), 2);
	EXPECT_EQ(mesh.get_triangles()[0].indices[0], 0);
	EXPECT_EQ(mesh.get_triangles()[0].indices[1], 1);
	EXPECT_EQ(mesh.get_triangles()[0].indices[2], 1);
	EXPECT_TRUE(mesh.get_vertices()[0] == snap(Vector3(0.00004f, 0, 0)));
	EXPECT_TRUE(mesh.get_vertices()[1] == snap(Vector3(0.0001f, 0, 0)));

	// The stored normal comes from the corners as supplied, before snapping.
	const Vector3 p0(0, 0, 0), p1(0.00003f, 0, 0), p2(0, 0.00003f, 0.00001f);
	ASSERT_TRUE(mesh.create_from_faces(to_vector({ p0, p1, p2 })));
	EXPECT_EQ(mesh.get_vertices().size(), 1);
	EXPECT_TRUE(mesh.get_triangles()[0].normal.is_equal_approx(Plane(p0, p1, p2, CLOCKWISE).normal));
}

TEST(TriangleMesh, SurfaceIndicesAndFaceIndicesAreReported) {
	TriangleMesh mesh;
	// Three parallel squares-worth of triangles at z = 0, 1, 2; corner list with one surface entry
	// per corner, triangle i taking entry i.
	std::vector<Vector3> corners;
	for (int k = 0; k < 3; k++) {
		corners.push_back(Vector3(-1, -1, float(k)));
		corners.push_back(Vector3(3, -1, float(k)));
		corners.push_back(Vector3(-1, 3, float(k)));
	}
	Vector<int32_t> surfaces;
	for (int i = 0; i < 9; i++) {
		surfaces.push_back(100 + i);
	}
	mesh.create(to_vector(corners), surfaces);
	ASSERT_TRUE(mesh.is_valid());
	EXPECT_EQ(mesh.get_triangles()[2].surface_index, 102);

	Vector3 point, normal;
	int32_t surface = -1, face = -1;
	ASSERT_TRUE(mesh.intersect_ray(Vector3(0, 0, 5), Vector3(0, 0, -1), point, normal, &surface, &face));
	EXPECT_EQ(face, 2);
	EXPECT_EQ(surface, 102);
	EXPECT_TRUE(point.is_equal_approx(Vector3(0, 0, 2)));
	EXPECT_TRUE(normal.is_equal_approx(Vector3(0, 0, 1)));

	ASSERT_TRUE(mesh.intersect_segment(Vector3(0, 0, -3), Vector3(0, 0, 0.5f), point, normal, &surface, &face));
	EXPECT_EQ(face, 0);
	EXPECT_EQ(surface, 100);
	EXPECT_TRUE(normal.is_equal_approx(Vector3(0, 0, -1)));

	// A ray starting between the layers finds the one in front, not the one behind.
	ASSERT_TRUE(mesh.intersect_ray(Vector3(0, 0, 1.5f), Vector3(0, 0, 1), point, normal, nullptr, &face));
	EXPECT_EQ(face, 2);
	ASSERT_TRUE(mesh.intersect_ray(Vector3(0, 0, 1.5f), Vector3(0, 0, -1), point, normal, nullptr, &face));
	EXPECT_EQ(face, 1);
	// Starting beyond every layer and pointing away: nothing.
	EXPECT_FALSE(mesh.intersect_ray(Vector3(0, 0, 2.5f), Vector3(0, 0, 1), point, normal));
}

TEST(TriangleMesh, HierarchyShapeOnRandomSoups) {
	std::mt19937 rng(1234);
	for (int n : { 1, 2, 3, 5, 8, 17, 100, 1000 }) {
		SCOPED_TRACE(testing::Message() << n << " triangles");
		TriangleMesh mesh;
		ASSERT_TRUE(mesh.create_from_faces(to_vector(make_soup(rng, n, 10.0f, 2.0f))));
		const Vector<TriangleMesh::BVH> &bvh = mesh.get_bvh();
		ASSERT_EQ(bvh.size(), 2 * n - 1);
		int deepest = 0, leaves = 0;
		EXPECT_EQ(check_subtree(mesh, int32_t(bvh.size() - 1), 1, deepest, leaves), n);
		EXPECT_EQ(leaves, n);
		EXPECT_EQ(mesh.get_max_depth(), deepest);
		EXPECT_EQ(mesh.get_max_depth(), 1 + int(std::ceil(std::log2(double(n)))));
		// Each leaf box is the box of its snapped corners.
		const Vector<Vector3> corners = mesh.get_faces_as_vertices();
		for (int i = 0; i < n; i++) {
			AABB box(corners[i * 3], Vector3());
			box.expand_to(corners[i * 3 + 1]);
			box.expand_to(corners[i * 3 + 2]);
			EXPECT_TRUE(bvh[i].aabb == box);
		}
	}
}

TEST(TriangleMesh, MedianSplitUsesTheLongestAxis) {
	// Eight tiny triangles spread along z only: the root splits on z, so its left half holds
	// the four lowest ones.
	std::vector<Vector3> corners;
	const float zs[8] = { 5, 1, 7, 3, 0, 6, 2, 4 };
	for (float z : zs) {
		corners.push_back(Vector3(0, 0, z));
		corners.push_back(Vector3(0.1f, 0, z));
		corners.push_back(Vector3(0, 0.1f, z));
	}
	TriangleMesh mesh;
	ASSERT_TRUE(mesh.create_from_faces(to_vector(corners)));
	const Vector<TriangleMesh::BVH> &bvh = mesh.get_bvh();
	const TriangleMesh::BVH &root = bvh[bvh.size() - 1];
	EXPECT_FLOAT_EQ(bvh[root.left].aabb.position.z, 0.0f);
	EXPECT_FLOAT_EQ(bvh[root.left].aabb.get_end().z, 3.0f);
	EXPECT_FLOAT_EQ(bvh[root.right].aabb.position.z, 4.0f);
	EXPECT_FLOAT_EQ(bvh[root.right].aabb.get_end().z, 7.0f);
}

TEST(TriangleMesh, RayAndSegmentMatchBruteForceOnSoups) {
	std::mt19937 rng(99);
	std::uniform_real_distribution<float> pos(-15.0f, 15.0f);
	std::uniform_real_distribution<float> len(0.0f, 30.0f);
	for (int n : { 1, 7, 64, 500 }) {
		for (float max_edge : { 0.5f, 4.0f }) {
			SCOPED_TRACE(testing::Message() << n << " triangles, edge " << max_edge);
			TriangleMesh mesh;
			ASSERT_TRUE(mesh.create_from_faces(to_vector(make_soup(rng, n, 10.0f, max_edge))));
			const Vector<Face3> faces = mesh.get_faces();
			int ray_hits = 0, segment_hits = 0;
			for (int q = 0; q < 400; q++) {
				const Vector3 from(pos(rng), pos(rng), pos(rng));
				// Aim at a random face half of the time so there are many hits.
				Vector3 dir = random_unit(rng);
				if (q % 2 == 0) {
					dir = (faces[q % faces.size()].get_median_point() - from).normalized();
				}
				const Vector3 scaled_dir = dir * (0.5f + float(q % 3)); // Not normalised.
				const Vector3 to = from + dir * len(rng);

				Vector3 point, normal;
				int32_t face = -1;
				const BruteHit ray = brute_force(faces, from, scaled_dir, false);
				const bool ray_hit = mesh.intersect_ray(from, scaled_dir, point, normal, nullptr, &face);
				ASSERT_EQ(ray_hit, ray.hit) << "ray query " << q;
				if (ray_hit) {
					ray_hits++;
					EXPECT_NEAR(scaled_dir.dot(point), ray.rank, 1e-3f * (1.0f + std::fabs(ray.rank)));
					EXPECT_LE(scaled_dir.dot(normal), 0.0f);
					EXPECT_NEAR(normal.length(), 1.0f, 1e-4f);
					EXPECT_NEAR(std::fabs(normal.dot(faces[face].get_plane(CLOCKWISE).normal)), 1.0f, 1e-4f);
					Vector3 on_face;
					EXPECT_TRUE(faces[face].intersects_ray(from, scaled_dir, &on_face));
					EXPECT_TRUE(on_face.is_equal_approx(point));
				}

				const BruteHit seg = brute_force(faces, from, to, true);
				const bool seg_hit = mesh.intersect_segment(from, to, point, normal, nullptr, &face);
				ASSERT_EQ(seg_hit, seg.hit) << "segment query " << q;
				if (seg_hit) {
					segment_hits++;
					EXPECT_TRUE(point.is_equal_approx(seg.point) || std::fabs(dir.dot(point) - seg.rank) < 1e-4f);
					EXPECT_LE((to - from).dot(normal), 0.0f);
					EXPECT_TRUE(faces[face].intersects_segment(from, to));
				}
			}
			// The queries must actually exercise hits.
			EXPECT_GT(ray_hits, 100);
			EXPECT_GT(segment_hits, 20);
		}
	}
}

TEST(TriangleMesh, ClosedBoxHitsAndInsideOutside) {
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> coord(-5.0f, 5.0f);
	std::uniform_real_distribution<float> extent(0.5f, 4.0f);
	for (int round = 0; round < 6; round++) {
		const Vector3 min(coord(rng), coord(rng), coord(rng));
		const Vector3 max = min + Vector3(extent(rng), extent(rng), extent(rng));
		const int cuts = 1 + round;
		TriangleMesh mesh;
		ASSERT_TRUE(mesh.create_from_faces(to_vector(make_box(min, max, cuts))));
		EXPECT_EQ(mesh.get_triangles().size(), int64_t(6 * 2 * cuts * cuts));
		// Shared corners merged: (cuts + 1)^3 - (cuts - 1)^3 grid points on the surface.
		EXPECT_EQ(mesh.get_vertices().size(), int64_t((cuts + 1) * (cuts + 1) * (cuts + 1) - (cuts - 1) * (cuts - 1) * (cuts - 1)));
		const Vector<Face3> faces = mesh.get_faces();
		const AABB box(snap(min), snap(max) - snap(min));

		std::uniform_real_distribution<float> near_box(-1.0f, 1.0f);
		int inside_count = 0, outside_count = 0;
		for (int q = 0; q < 300; q++) {
			const Vector3 p = box.position + box.size * Vector3((near_box(rng) + 1) * 0.75f - 0.25f, (near_box(rng) + 1) * 0.75f - 0.25f, (near_box(rng) + 1) * 0.75f - 0.25f);
			// Skip points too close to the surface to classify robustly.
			const Vector3 lo = p - box.position;
			const Vector3 hi = box.get_end() - p;
			const float margin = std::min({ std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z) });
			if (margin < 1e-3f) {
				continue;
			}
			const bool inside = box.has_point(p);
			const Vector3 dir = random_unit(rng);

			Vector3 point, normal;
			int32_t face = -1;
			const bool hit = mesh.intersect_ray(p, dir, point, normal, nullptr, &face);
			const BruteHit brute = brute_force(faces, p, dir, false);
			ASSERT_EQ(hit, brute.hit);
			if (inside) {
				inside_count++;
				// From inside a closed mesh every ray leaves through a face whose outward normal
				// points along the ray; the reported normal is turned against the ray.
				ASSERT_TRUE(hit);
				EXPECT_GT(mesh.get_triangles()[face].normal.dot(dir), 0.0f);
				EXPECT_LE(normal.dot(dir), 0.0f);
				EXPECT_TRUE(box.grow(1e-3f).has_point(point));
			} else {
				outside_count++;
				// From outside, the first face reached (if any) is entered against its normal.
				if (hit) {
					EXPECT_LT(mesh.get_triangles()[face].normal.dot(dir), 0.0f);
				}
			}
			if (hit) {
				EXPECT_NEAR(dir.dot(point), brute.rank, 1e-3f);
			}
		}
		EXPECT_GT(inside_count, 30);
		EXPECT_GT(outside_count, 30);

		// A ray from outside aimed at the centre always enters through a face.
		Vector3 point, normal;
		const Vector3 outside = box.get_center() + Vector3(0.1f, 0.2f, 0.3f) + box.size * 2.0f;
		const Vector3 aim = box.get_center() - outside;
		ASSERT_TRUE(mesh.intersect_ray(outside, aim, point, normal));
		EXPECT_LE(aim.dot(normal), 0.0f);
		// Pointing away from the box: nothing.
		EXPECT_FALSE(mesh.intersect_ray(outside, -aim, point, normal));
	}
}

TEST(TriangleMesh, EqualRanksGoToTheFirstInTheWalk) {
	// A square of two triangles: a ray through the middle of the shared diagonal hits both at the
	// same rank (the edge counts for both), and the one reached first in the walk is reported.
	TriangleMesh mesh;
	ASSERT_TRUE(mesh.create_from_faces(to_vector({ Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
			Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0) })));
	const Vector<Face3> faces = mesh.get_faces();
	EXPECT_TRUE(faces[0].intersects_ray(Vector3(0.5f, 0.5f, 1), Vector3(0, 0, -1)));
	EXPECT_TRUE(faces[1].intersects_ray(Vector3(0.5f, 0.5f, 1), Vector3(0, 0, -1)));
	Vector3 point, normal;
	int32_t face = -1;
	ASSERT_TRUE(mesh.intersect_ray(Vector3(0.5f, 0.5f, 1), Vector3(0, 0, -1), point, normal, nullptr, &face));
	EXPECT_EQ(face, first_in_walk(mesh, int32_t(mesh.get_bvh().size() - 1), { 0, 1 }));
	EXPECT_TRUE(point == Vector3(0.5f, 0.5f, 0));
	EXPECT_TRUE(normal.is_equal_approx(Vector3(0, 0, 1)));

	// A stack of identical triangles: all hit at one rank.
	std::vector<Vector3> corners;
	for (int i = 0; i < 9; i++) {
		corners.push_back(Vector3(0, 0, 0));
		corners.push_back(Vector3(2, 0, 0));
		corners.push_back(Vector3(0, 2, 0));
	}
	ASSERT_TRUE(mesh.create_from_faces(to_vector(corners)));
	ASSERT_TRUE(mesh.intersect_segment(Vector3(0.3f, 0.3f, -1), Vector3(0.3f, 0.3f, 1), point, normal, nullptr, &face));
	EXPECT_EQ(face, first_in_walk(mesh, int32_t(mesh.get_bvh().size() - 1), { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
	EXPECT_TRUE(normal.is_equal_approx(Vector3(0, 0, -1)));
}

TEST(TriangleMesh, ParallelDegenerateAndShortQueries) {
	TriangleMesh mesh;
	// One proper triangle in z = 0 and two degenerate ones (a point and a line).
	ASSERT_TRUE(mesh.create_from_faces(to_vector({ Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0),
			Vector3(5, 5, 5), Vector3(5, 5, 5), Vector3(5, 5, 5),
			Vector3(-3, 0, 0), Vector3(-1, 0, 0), Vector3(-2, 0, 0) })));
	Vector3 point, normal;
	struct Case {
		const char *name;
		Vector3 from;
		Vector3 to_or_dir;
		bool segment;
		bool expected;
	};
	const Case cases[] = {
		{ "ray in the triangle's plane", Vector3(-1, 0.5f, 0), Vector3(1, 0, 0), false, false },
		{ "ray parallel above", Vector3(-1, 0.5f, 1), Vector3(1, 0, 0), false, false },
		{ "ray through the degenerate point", Vector3(5, 5, 0), Vector3(0, 0, 1), false, false },
		{ "ray along the degenerate line", Vector3(-4, 0, 0), Vector3(1, 0, 0), false, false },
		{ "ray through a corner", Vector3(0, 0, 1), Vector3(0, 0, -1), false, true },
		{ "ray through an edge", Vector3(1, 0, 1), Vector3(0, 0, -1), false, true },
		{ "ray just outside", Vector3(1.01f, 1.01f, 1), Vector3(0, 0, -1), false, false },
		{ "ray starting on the triangle", Vector3(0.5f, 0.5f, 0), Vector3(0, 0, -1), false, false },
		{ "ray from behind, pointing away", Vector3(0.5f, 0.5f, -1), Vector3(0, 0, -1), false, false },
		{ "segment ending short", Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, 0.01f), true, false },
		{ "segment ending on the triangle", Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, 0), true, true },
		{ "segment crossing", Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, -1), true, true },
		{ "segment of zero length on the triangle", Vector3(0.5f, 0.5f, 0), Vector3(0.5f, 0.5f, 0), true, false },
		{ "segment in the plane", Vector3(-1, 0.5f, 0), Vector3(3, 0.5f, 0), true, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const bool hit = c.segment ? mesh.intersect_segment(c.from, c.to_or_dir, point, normal) : mesh.intersect_ray(c.from, c.to_or_dir, point, normal);
		EXPECT_EQ(hit, c.expected);
		if (hit) {
			const Vector3 dir = c.segment ? c.to_or_dir - c.from : c.to_or_dir;
			EXPECT_LE(dir.dot(normal), 0.0f);
			EXPECT_NEAR(point.z, 0.0f, 1e-6f);
		}
	}
}

TEST(TriangleMesh, NonFiniteCornersDoNotBreakTheBuildOrQueries) {
	const float nan = std::nanf("");
	const float inf = INFINITY;
	TriangleMesh mesh;
	ASSERT_TRUE(mesh.create_from_faces(to_vector({ Vector3(nan, 0, 0), Vector3(nan, 0, 0), Vector3(0, nan, 1),
			Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0),
			Vector3(inf, 0, 3), Vector3(0, -inf, 3), Vector3(1, 1, 3),
			Vector3(0, 0, 4), Vector3(2, 0, 4), Vector3(0, 2, 4) })));
	// NaN corners merge with each other (NaN keys are the same key).
	EXPECT_EQ(mesh.get_triangles()[0].indices[0], mesh.get_triangles()[0].indices[1]);
	EXPECT_EQ(mesh.get_bvh().size(), 7);
	Vector3 point, normal;
	int32_t face = -1;
	ASSERT_TRUE(mesh.intersect_segment(Vector3(0.5f, 0.5f, -1), Vector3(0.5f, 0.5f, 10), point, normal, nullptr, &face));
	EXPECT_TRUE(point.is_equal_approx(Vector3(0.5f, 0.5f, 0)));
	EXPECT_EQ(face, 1);
	// A non-finite query is answered without a crash.
	mesh.intersect_ray(Vector3(nan, 0, 0), Vector3(0, 0, 1), point, normal);
	mesh.intersect_segment(Vector3(0, 0, -inf), Vector3(0, 0, inf), point, normal);
}
