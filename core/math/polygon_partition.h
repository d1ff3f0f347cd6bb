// TPPLPartition: cuts 2D polygons, possibly with holes, into triangles (ear clipping, or minimum
// total diagonal length) or convex pieces (ear clipping, then dropping every diagonal whose
// removal keeps both corners convex). TPPLPoly is the point-list polygon it works on.
#pragma once

#include "core/math/vector2.h"
#include "core/templates/list.h"

#include <cstdint>

enum TPPLOrientation {
	POLY_CW = -1,
	POLY_NONE = 0,
	POLY_CCW = 1,
};

// A polygon as an owned array of points; outer polygons are expected counter-clockwise and holes
// clockwise. Copying copies the points.
class TPPLPoly {
	int32_t point_count = 0;

public:
	// The owned point array (point_count entries) and the hole flag, open to the partition code
	// and its callers as plain fields; init() and clear() keep the array and the count together.
	Vector2 *points = nullptr;
	bool hole = false;

	// Releases the points, clears the hole flag and holds p_count points at (0, 0). A count that
	// is not positive, or that cannot be allocated, leaves the polygon empty.
	void init(int32_t p_count);
	void clear();
	void make_triangle(const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c);

	int32_t get_point_count() const { return point_count; }
	const Vector2 *get_points() const { return points; }
	Vector2 *get_points() { return points; }
	const Vector2 &get_point(int32_t p_index) const;
	void set_point(int32_t p_index, const Vector2 &p_point);
	Vector2 &operator[](int32_t p_index);
	const Vector2 &operator[](int32_t p_index) const { return get_point(p_index); }

	bool is_hole() const { return hole; }
	void set_hole(bool p_hole) { hole = p_hole; }
	bool is_valid() const { return point_count >= 3; }

	// The sign of the summed edge cross products: POLY_CCW when positive (y-up frame).
	TPPLOrientation get_orientation() const;
	// Reverses the points when the polygon has a winding other than p_orientation.
	void set_orientation(TPPLOrientation p_orientation);
	void invert();

	TPPLPoly() = default;
	TPPLPoly(const TPPLPoly &p_other);
	TPPLPoly(TPPLPoly &&p_other);
	TPPLPoly &operator=(const TPPLPoly &p_other);
	TPPLPoly &operator=(TPPLPoly &&p_other);
	~TPPLPoly();
};

// All operations return 1 on success and 0 on failure and append their pieces at the end of the
// output list. Failures are silent; a single-polygon form leaves its output untouched on failure,
// a list form keeps the pieces of the polygons handled before the failing one.
class TPPLPartition {
public:
	struct Diagonal {
		int32_t from_index = 0;
		int32_t to_index = 0;
	};

private:
	struct EarVertex {
		bool active = false;
		bool convex = false;
		bool ear = false;
		Vector2 point;
		double angle = 0;
		int32_t previous = 0;
		int32_t next = 0;
	};

	struct DiagonalState {
		bool visible = false;
		double weight = 0;
		int32_t best_vertex = -1;
	};

	static bool is_convex(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3);
	static bool is_reflex(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3);
	static bool is_inside(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, const Vector2 &p);
	static bool in_cone(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, const Vector2 &p);
	static bool segments_intersect(const Vector2 &p11, const Vector2 &p12, const Vector2 &p21, const Vector2 &p22);
	static Vector2 normalize(const Vector2 &p);
	static double distance(const Vector2 &p1, const Vector2 &p2);
	static void update_vertex(EarVertex *p_vertices, int32_t p_index, int32_t p_count);

public:
	int remove_holes(const List<TPPLPoly> &p_in_polys, List<TPPLPoly> &r_out_polys);
	int triangulate_ear_clipping(const TPPLPoly &p_poly, List<TPPLPoly> &r_triangles);
	int triangulate_ear_clipping(const List<TPPLPoly> &p_in_polys, List<TPPLPoly> &r_triangles);
	int triangulate_optimal(const TPPLPoly &p_poly, List<TPPLPoly> &r_triangles);
	int convex_partition(const TPPLPoly &p_poly, List<TPPLPoly> &r_parts);
	int convex_partition(const List<TPPLPoly> &p_in_polys, List<TPPLPoly> &r_parts);
};
