// TPPLPoly storage and orientation, and the TPPLPartition algorithms: hole bridging, ear
// clipping, the convex partition that merges ear-clipped triangles, and the dynamic-programming
// triangulation of minimum diagonal length.
//
// The predicates form their products in single precision and test signs after widening to
// double, so results match bit for bit across platforms with IEEE floats.

#include "core/math/polygon_partition.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"

#include <cmath>
#include <cstring>
#include <new>

// ---- TPPLPoly.

void TPPLPoly::clear() {
	if (points) {
		Memory::free_static(points);
	}
	// Clearing the pointer and count together keeps a repeated call harmless; init(), move
	// assignment and the destructor all release the array through here.
	points = nullptr;
	point_count = 0;
	hole = false;
}

void TPPLPoly::init(int32_t p_count) {
	// The old points are freed and the hole flag is reset before the count is looked at, so
	// pointers from get_points() die here and callers must set the hole flag afterwards.
	clear();
	if (p_count <= 0) {
		return;
	}
	// A 32-bit count times a small element size cannot wrap a 64-bit size.
	points = static_cast<Vector2 *>(Memory::alloc_static(sizeof(Vector2) * size_t(p_count)));
	CHECK_NULL_MSG(points, "Out of memory for polygon points.");
	for (int32_t i = 0; i < p_count; i++) {
		new (&points[i]) Vector2();
	}
	// The count is raised only once each point has been constructed. Nothing is returned on
	// failure; callers compare the point count with the size they asked for.
	point_count = p_count;
}

void TPPLPoly::make_triangle(const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c) {
	// The arguments must not refer to this polygon's own points, because init() frees those before
	// they are copied in.
	init(3);
	if (point_count != 3) {
		return;
	}
	points[0] = p_a;
	points[1] = p_b;
	points[2] = p_c;
}

const Vector2 &TPPLPoly::get_point(int32_t p_index) const {
	FATAL_INDEX(p_index, point_count);
	return points[p_index];
}

void TPPLPoly::set_point(int32_t p_index, const Vector2 &p_point) {
	CHECK_INDEX(p_index, point_count);
	points[p_index] = p_point;
}

Vector2 &TPPLPoly::operator[](int32_t p_index) {
	FATAL_INDEX(p_index, point_count);
	return points[p_index];
}

TPPLOrientation TPPLPoly::get_orientation() const {
	// Shoelace sum, equal to twice the signed area. For (0,0), (1,0), (0,1) the terms are 0, 1 and
	// 0, so the sum is 1 and the result is POLY_CCW. A sum of exactly zero, as for an empty
	// polygon, gives POLY_NONE.
	double area = 0;
	for (int32_t i1 = 0; i1 < point_count; i1++) {
		const int32_t i2 = (i1 + 1 == point_count) ? 0 : i1 + 1;
		const real_t term = points[i1].x * points[i2].y - points[i2].x * points[i1].y;
		area += term;
	}
	if (area > 0) {
		return POLY_CCW;
	}
	if (area < 0) {
		return POLY_CW;
	}
	return POLY_NONE;
}

void TPPLPoly::set_orientation(TPPLOrientation p_orientation) {
	const TPPLOrientation current = get_orientation();
	// A polygon with zero area has no orientation to correct and keeps its point order.
	if (current != POLY_NONE && current != p_orientation) {
		invert();
	}
}

void TPPLPoly::invert() {
	// Reverses in place: the last point becomes the first, and the middle one of an odd count
	// stays put. An empty polygon starts with j = -1, so the loop does not run.
	for (int32_t i = 0, j = point_count - 1; i < j; i++, j--) {
		const Vector2 swap = points[i];
		points[i] = points[j];
		points[j] = swap;
	}
}

// Assignment begins by clearing the target, so the members must already hold empty defaults here;
// an indeterminate pointer would be freed.
TPPLPoly::TPPLPoly(const TPPLPoly &p_other) {
	*this = p_other;
}

TPPLPoly::TPPLPoly(TPPLPoly &&p_other) {
	*this = static_cast<TPPLPoly &&>(p_other);
}

TPPLPoly &TPPLPoly::operator=(const TPPLPoly &p_other) {
	// Without this test init() would free the very points that are about to be copied.
	if (this == &p_other) {
		return *this;
	}
	init(p_other.point_count);
	if (point_count == p_other.point_count && point_count > 0) {
		memcpy(points, p_other.points, sizeof(Vector2) * size_t(point_count));
	}
	// Set after init(), which resets the flag.
	hole = p_other.hole;
	return *this;
}

TPPLPoly &TPPLPoly::operator=(TPPLPoly &&p_other) {
	if (this == &p_other) {
		return *this;
	}
	clear();
	// Ownership of the array passes over without a copy. The source is then emptied so that its
	// destructor does not free the same array.
	points = p_other.points;
	point_count = p_other.point_count;
	hole = p_other.hole;
	p_other.points = nullptr;
	p_other.point_count = 0;
	p_other.hole = false;
	return *this;
}

TPPLPoly::~TPPLPoly() {
	clear();
}

// ---- Predicates.

bool TPPLPartition::is_convex(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3) {
	// Cross product of p2 - p1 and p3 - p1, positive when the path turns left at p2. For (0,0),
	// (1,0), (1,1) it is 1 * 1 - 1 * 0 = 1, so the corner is convex. This reading presumes
	// counter-clockwise outlines; three collinear points give 0 and are neither convex nor reflex.
	const double tmp = (p3.y - p1.y) * (p2.x - p1.x) - (p3.x - p1.x) * (p2.y - p1.y);
	return tmp > 0;
}

bool TPPLPartition::is_reflex(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3) {
	const double tmp = (p3.y - p1.y) * (p2.x - p1.x) - (p3.x - p1.x) * (p2.y - p1.y);
	return tmp < 0;
}

bool TPPLPartition::is_inside(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, const Vector2 &p) {
	// For a counter-clockwise triangle each term asks that p is not strictly to the right of one
	// side, so points on the border count as inside.
	return !is_convex(p1, p, p2) && !is_convex(p2, p, p3) && !is_convex(p3, p, p1);
}

bool TPPLPartition::in_cone(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, const Vector2 &p) {
	// Tells whether p lies in the interior angle at p2. A convex corner needs p to the left of
	// both edges, while a reflex or straight one needs it to the left of either. The tests are
	// strict, so a point in line with an edge does not pass that edge's test.
	if (is_convex(p1, p2, p3)) {
		return is_convex(p1, p2, p) && is_convex(p2, p3, p);
	}
	return is_convex(p1, p2, p) || is_convex(p2, p3, p);
}

bool TPPLPartition::segments_intersect(const Vector2 &p11, const Vector2 &p12, const Vector2 &p21, const Vector2 &p22) {
	// Segments that share an endpoint do not count as crossing; otherwise the polygon edges
	// meeting at the ends of a bridge or diagonal would always block it.
	if (p11 == p21 || p11 == p22 || p12 == p21 || p12 == p22) {
		return false;
	}
	// Each segment's ends are projected on the other's perpendicular. Two ends with the same sign
	// lie on one side, which rules out a crossing. A zero does not, so an end that touches the
	// other segment counts as an intersection.
	const Vector2 v1ort(p12.y - p11.y, p11.x - p12.x);
	const Vector2 v2ort(p22.y - p21.y, p21.x - p22.x);

	const double dot21 = (p21 - p11).dot(v1ort);
	const double dot22 = (p22 - p11).dot(v1ort);
	const double dot11 = (p11 - p21).dot(v2ort);
	const double dot12 = (p12 - p21).dot(v2ort);
	if (dot11 * dot12 > 0) {
		return false;
	}
	if (dot21 * dot22 > 0) {
		return false;
	}
	return true;
}

Vector2 TPPLPartition::normalize(const Vector2 &p) {
	const real_t length = std::sqrt(p.x * p.x + p.y * p.y);
	// Coinciding points give the zero vector instead of a division by zero.
	if (length != 0) {
		return Vector2(p.x / length, p.y / length);
	}
	return Vector2();
}

double TPPLPartition::distance(const Vector2 &p1, const Vector2 &p2) {
	const double dx = p2.x - p1.x;
	const double dy = p2.y - p1.y;
	return std::sqrt(dx * dx + dy * dy);
}

// ---- Holes.

int TPPLPartition::remove_holes(const List<TPPLPoly> &p_in_polys, List<TPPLPoly> &r_out_polys) {
	bool has_holes = false;
	for (const TPPLPoly &poly : p_in_polys) {
		if (poly.is_hole()) {
			has_holes = true;
			break;
		}
	}
	if (!has_holes) {
		for (const TPPLPoly &poly : p_in_polys) {
			r_out_polys.push_back(poly);
		}
		return 1;
	}

	// Work happens on a copy. Each pass replaces one hole and one outer polygon by their union, so
	// the loop ends after as many passes as there are holes.
	List<TPPLPoly> polys = p_in_polys;
	while (true) {
		// The hole point furthest along +x: a bridge towards +x from it cannot hit its own hole.
		List<TPPLPoly>::Element *hole_iter = nullptr;
		int32_t hole_point = 0;
		for (List<TPPLPoly>::Element *e = polys.front(); e; e = e->get_next()) {
			const TPPLPoly &poly = e->get();
			if (!poly.is_hole()) {
				continue;
			}
			if (!hole_iter) {
				hole_iter = e;
				hole_point = 0;
			}
			for (int32_t i = 0; i < poly.get_point_count(); i++) {
				if (poly.get_points()[i].x > hole_iter->get().get_points()[hole_point].x) {
					hole_iter = e;
					hole_point = i;
				}
			}
		}
		if (!hole_iter) {
			break;
		}
		const TPPLPoly &hole = hole_iter->get();
		if (hole.get_point_count() == 0) {
			return 0;
		}
		const Vector2 hole_p = hole.get_points()[hole_point];

		// The visible outer point towards +x that makes the smallest angle with the x axis.
		bool point_found = false;
		List<TPPLPoly>::Element *poly_iter = nullptr;
		int32_t poly_point = 0;
		Vector2 best;
		for (List<TPPLPoly>::Element *e = polys.front(); e; e = e->get_next()) {
			const TPPLPoly &poly = e->get();
			if (poly.is_hole()) {
				continue;
			}
			const int32_t n = poly.get_point_count();
			const Vector2 *pts = poly.get_points();
			for (int32_t i = 0; i < n; i++) {
				if (pts[i].x <= hole_p.x) {
					continue;
				}
				// The bridge must enter the polygon's interior at this corner. After an earlier
				// bridge the same position can occur twice with different neighbours, and this
				// test tells those occurrences apart.
				if (!in_cone(pts[(i + n - 1) % n], pts[i], pts[(i + 1) % n], hole_p)) {
					continue;
				}
				const Vector2 candidate = pts[i];
				if (point_found) {
					// The x of a unit vector is the cosine of its angle with the x axis. From a
					// hole point at the origin, (4,3) gives 0.8 and beats (1,1) with about 0.71.
					// Candidates worse than the best are dropped before the costlier visibility
					// scan.
					const Vector2 v1 = normalize(candidate - hole_p);
					const Vector2 v2 = normalize(best - hole_p);
					if (v2.x > v1.x) {
						continue;
					}
				}
				bool visible = true;
				for (const TPPLPoly &other : polys) {
					// Other holes need no test: the hole point has the largest x of all hole
					// points, and the bridge runs strictly to the right of it.
					if (other.is_hole()) {
						continue;
					}
					const int32_t m = other.get_point_count();
					const Vector2 *opts = other.get_points();
					for (int32_t k = 0; k < m; k++) {
						if (segments_intersect(hole_p, candidate, opts[k], opts[(k + 1) % m])) {
							visible = false;
							break;
						}
					}
					if (!visible) {
						break;
					}
				}
				if (visible) {
					point_found = true;
					best = candidate;
					poly_iter = e;
					poly_point = i;
				}
			}
		}
		if (!point_found) {
			return 0;
		}

		const TPPLPoly &outer = poly_iter->get();
		// Both ends of the bridge appear twice, hence the 2. A square with a triangular hole gives
		// 4 + 3 + 2 = 9 points.
		const int64_t total = int64_t(hole.get_point_count()) + outer.get_point_count() + 2;
		if (total > INT32_MAX) {
			return 0;
		}
		TPPLPoly joined;
		joined.init(int32_t(total));
		if (joined.get_point_count() != total) {
			return 0;
		}
		// The joined outline follows the outer polygon up to the bridge point, goes once round the
		// hole back to its starting point, then resumes at the bridge point again. The hole must
		// be wound opposite to the outer polygon for the result to have one consistent
		// orientation.
		Vector2 *out = joined.get_points();
		int32_t k = 0;
		for (int32_t i = 0; i <= poly_point; i++) {
			out[k++] = outer.get_points()[i];
		}
		for (int32_t i = 0; i <= hole.get_point_count(); i++) {
			out[k++] = hole.get_points()[(i + hole_point) % hole.get_point_count()];
		}
		for (int32_t i = poly_point; i < outer.get_point_count(); i++) {
			out[k++] = outer.get_points()[i];
		}
		// The references to the hole and the outer polygon end with these erasures, so the joined
		// outline has to be complete by now. It is pushed back as an ordinary outer polygon, to
		// which later holes can be bridged.
		polys.erase(hole_iter);
		polys.erase(poly_iter);
		polys.push_back(static_cast<TPPLPoly &&>(joined));
	}

	for (const TPPLPoly &poly : polys) {
		r_out_polys.push_back(poly);
	}
	return 1;
}

// ---- Ear clipping.

void TPPLPartition::update_vertex(EarVertex *p_vertices, int32_t p_index, int32_t p_count) {
	// The neighbours come from the links, so after a clip this may run only once the links have
	// been rejoined.
	EarVertex &v = p_vertices[p_index];
	const Vector2 a = p_vertices[v.previous].point;
	const Vector2 c = p_vertices[v.next].point;
	v.convex = is_convex(a, v.point, c);
	const Vector2 vec1 = normalize(a - v.point);
	const Vector2 vec3 = normalize(c - v.point);
	// The cosine of the corner's angle: 0 for a right angle, 0.5 for 60 degrees. A larger value
	// therefore means a sharper corner.
	v.angle = vec1.x * vec3.x + vec1.y * vec3.y;
	v.ear = v.convex;
	if (!v.convex) {
		return;
	}
	for (int32_t i = 0; i < p_count; i++) {
		const Vector2 &p = p_vertices[i].point;
		// Compared by position, not by index, because bridged outlines repeat points. A twin of a
		// corner would otherwise count as inside and block the ear.
		if (p == v.point || p == a || p == c) {
			continue;
		}
		if (is_inside(a, v.point, c, p)) {
			v.ear = false;
			return;
		}
	}
}

int TPPLPartition::triangulate_ear_clipping(const TPPLPoly &p_poly, List<TPPLPoly> &r_triangles) {
	const int32_t n = p_poly.get_point_count();
	if (n < 3) {
		return 0;
	}
	if (n == 3) {
		r_triangles.push_back(p_poly);
		return 1;
	}

	EarVertex *vertices = static_cast<EarVertex *>(Memory::alloc_static(sizeof(EarVertex) * size_t(n)));
	CHECK_NULL_V_MSG(vertices, 0, "Out of memory for ear clipping.");
	for (int32_t i = 0; i < n; i++) {
		// The array is later released without running destructors, so EarVertex must not own
		// anything.
		EarVertex *v = new (&vertices[i]) EarVertex();
		v->active = true;
		v->point = p_poly.get_points()[i];
		v->next = (i == n - 1) ? 0 : i + 1;
		v->previous = (i == 0) ? n - 1 : i - 1;
	}
	// A separate pass, since each update reads the points of all vertices.
	for (int32_t i = 0; i < n; i++) {
		update_vertex(vertices, i, n);
	}

	// Triangles are gathered here first, so a failure part-way adds nothing to the caller's list.
	List<TPPLPoly> local;
	for (int32_t i = 0; i < n - 3; i++) {
		// The sharpest ear first: it leaves the best-shaped triangles.
		int32_t ear = -1;
		for (int32_t j = 0; j < n; j++) {
			if (!vertices[j].active || !vertices[j].ear) {
				continue;
			}
			if (ear == -1 || vertices[j].angle > vertices[ear].angle) {
				ear = j;
			}
		}
		// No ear is left to clip, as happens with a convex outline given clockwise, where no
		// corner counts as convex.
		if (ear == -1) {
			Memory::free_static(vertices);
			return 0;
		}
		EarVertex &e = vertices[ear];
		TPPLPoly triangle;
		triangle.make_triangle(vertices[e.previous].point, e.point, vertices[e.next].point);
		local.push_back(static_cast<TPPLPoly &&>(triangle));
		e.active = false;
		vertices[e.previous].next = e.next;
		vertices[e.next].previous = e.previous;
		// That was the last ear and three vertices remain, so their flags are no longer needed.
		// With n = 5 this happens at i = 1, after two ears; the remaining triangle makes three, or
		// n - 2.
		if (i == n - 4) {
			break;
		}
		// Only these two corners have changed. The other flags stay valid because update_vertex()
		// tests against clipped vertices too, so their result would be the same.
		update_vertex(vertices, e.previous, n);
		update_vertex(vertices, e.next, n);
	}
	for (int32_t i = 0; i < n; i++) {
		if (vertices[i].active) {
			TPPLPoly triangle;
			triangle.make_triangle(vertices[vertices[i].previous].point, vertices[i].point, vertices[vertices[i].next].point);
			local.push_back(static_cast<TPPLPoly &&>(triangle));
			break;
		}
	}
	Memory::free_static(vertices);

	for (TPPLPoly &triangle : local) {
		r_triangles.push_back(static_cast<TPPLPoly &&>(triangle));
	}
	return 1;
}

int TPPLPartition::triangulate_ear_clipping(const List<TPPLPoly> &p_in_polys, List<TPPLPoly> &r_triangles) {
	List<TPPLPoly> outpolys;
	if (!remove_holes(p_in_polys, outpolys)) {
		return 0;
	}
	for (const TPPLPoly &poly : outpolys) {
		// Each polygon adds its triangles as it succeeds, so after a failure the output still
		// holds those of the earlier polygons.
		if (!triangulate_ear_clipping(poly, r_triangles)) {
			return 0;
		}
	}
	return 1;
}

// ---- Convex partition.

int TPPLPartition::convex_partition(const TPPLPoly &p_poly, List<TPPLPoly> &r_parts) {
	const int32_t n = p_poly.get_point_count();
	if (n < 3) {
		return 0;
	}
	const Vector2 *pts = p_poly.get_points();
	bool has_reflex = false;
	for (int32_t i = 0; i < n; i++) {
		const int32_t prev = (i == 0) ? n - 1 : i - 1;
		const int32_t next = (i == n - 1) ? 0 : i + 1;
		if (is_reflex(pts[prev], pts[i], pts[next])) {
			has_reflex = true;
			break;
		}
	}
	if (!has_reflex) {
		r_parts.push_back(p_poly);
		return 1;
	}

	List<TPPLPoly> triangles;
	if (!triangulate_ear_clipping(p_poly, triangles)) {
		return 0;
	}

	// Each piece absorbs later ones for as long as it can. Only later elements are erased, so e1
	// stays valid throughout.
	for (List<TPPLPoly>::Element *e1 = triangles.front(); e1; e1 = e1->get_next()) {
		for (int32_t i11 = 0; i11 < e1->get().get_point_count(); i11++) {
			const TPPLPoly &poly1 = e1->get();
			const int32_t m1 = poly1.get_point_count();
			const Vector2 *p1 = poly1.get_points();
			const int32_t i12 = (i11 + 1) % m1;
			const Vector2 d1 = p1[i11];
			const Vector2 d2 = p1[i12];

			// The first later piece sharing this edge (run the other way).
			List<TPPLPoly>::Element *e2 = nullptr;
			int32_t i21 = 0;
			int32_t i22 = 0;
			for (List<TPPLPoly>::Element *e = e1->get_next(); e && !e2; e = e->get_next()) {
				const TPPLPoly &poly2 = e->get();
				const int32_t m2 = poly2.get_point_count();
				for (int32_t j = 0; j < m2; j++) {
					const int32_t k = (j + 1) % m2;
					// Pieces with the same winding run along a shared edge in opposite directions.
					// Exact comparison works because the corners are unchanged copies of the input
					// points.
					if (poly2.get_points()[j] == d2 && poly2.get_points()[k] == d1) {
						e2 = e;
						i21 = j;
						i22 = k;
						break;
					}
				}
			}
			if (!e2) {
				continue;
			}
			const TPPLPoly &poly2 = e2->get();
			const int32_t m2 = poly2.get_point_count();
			const Vector2 *p2 = poly2.get_points();

			// Both corners at the ends of the shared edge must stay strictly convex.
			int32_t i13 = (i11 == 0) ? m1 - 1 : i11 - 1;
			int32_t i23 = (i22 == m2 - 1) ? 0 : i22 + 1;
			// At d1 the merged outline goes from the corner before it in the first piece to the
			// corner after it in the second. The check below does the same for d2. A corner that
			// would become straight also prevents the merge.
			if (!is_convex(p1[i13], p1[i11], p2[i23])) {
				continue;
			}
			i13 = (i12 == m1 - 1) ? 0 : i12 + 1;
			i23 = (i21 == 0) ? m2 - 1 : i21 - 1;
			if (!is_convex(p2[i23], p1[i12], p1[i13])) {
				continue;
			}

			TPPLPoly merged;
			merged.init(m1 + m2 - 2);
			if (merged.get_point_count() != m1 + m2 - 2) {
				return 0;
			}
			Vector2 *out = merged.get_points();
			int32_t k = 0;
			// Each loop leaves out its piece's end point of the shared edge, which the other loop
			// supplies, so d1 and d2 appear once each. Two triangles give 2 + 2 = 4 points.
			for (int32_t j = i12; j != i11; j = (j + 1) % m1) {
				out[k++] = p1[j];
			}
			for (int32_t j = i22; j != i21; j = (j + 1) % m2) {
				out[k++] = p2[j];
			}
			// The point pointers and references into both pieces become invalid from here on, so
			// the merged outline must already be filled.
			triangles.erase(e2);
			e1->get() = static_cast<TPPLPoly &&>(merged);
			i11 = -1; // Rescan the merged piece from its first edge.
		}
	}

	for (TPPLPoly &part : triangles) {
		r_parts.push_back(static_cast<TPPLPoly &&>(part));
	}
	return 1;
}

int TPPLPartition::convex_partition(const List<TPPLPoly> &p_in_polys, List<TPPLPoly> &r_parts) {
	List<TPPLPoly> outpolys;
	if (!remove_holes(p_in_polys, outpolys)) {
		return 0;
	}
	for (const TPPLPoly &poly : outpolys) {
		if (!convex_partition(poly, r_parts)) {
			return 0;
		}
	}
	return 1;
}

// ---- Minimum-weight triangulation.

int TPPLPartition::triangulate_optimal(const TPPLPoly &p_poly, List<TPPLPoly> &r_triangles) {
	const int32_t n = p_poly.get_point_count();
	if (n < 3) {
		return 0;
	}
	const Vector2 *pts = p_poly.get_points();

	// One state per pair i < j: row j (1 .. n - 1) holds j entries.
	const size_t state_count = size_t(n) * size_t(n - 1) / 2;
	size_t bytes = 0;
	if (__builtin_mul_overflow(state_count, sizeof(DiagonalState), &bytes)) {
		return 0;
	}
	DiagonalState *states = static_cast<DiagonalState *>(Memory::alloc_static(bytes));
	if (!states) {
		return 0; // Too large a polygon for the cubic method: a plain failure.
	}
	// Valid only for p_i < p_j. With n = 5 there are 10 states, and the pair (1, 4) is at 4 * 3 /
	// 2 + 1 = 7.
	auto state = [states](int32_t p_i, int32_t p_j) -> DiagonalState & {
		return states[size_t(p_j) * size_t(p_j - 1) / 2 + size_t(p_i)];
	};

	for (int32_t j = 1; j < n; j++) {
		for (int32_t i = 0; i < j; i++) {
			DiagonalState &s = *new (&state(i, j)) DiagonalState();
			s.visible = true;
			// Neighbouring vertices form a polygon edge, which is usable without a test.
			if (j == i + 1) {
				continue;
			}
			const Vector2 &a = pts[i];
			const Vector2 &b = pts[j];
			// The diagonal must run into the interior at both of its ends; the crossing test alone
			// would also accept diagonals lying outside the polygon.
			if (!in_cone(pts[(i + n - 1) % n], a, pts[(i + 1) % n], b) || !in_cone(pts[j - 1], b, pts[(j + 1) % n], a)) {
				s.visible = false;
				continue;
			}
			for (int32_t k = 0; k < n; k++) {
				if (segments_intersect(a, b, pts[k], pts[(k + 1) % n])) {
					s.visible = false;
					break;
				}
			}
		}
	}
	// The pair (0, n - 1) is the closing edge, but its indices are not adjacent, so the loop
	// treats it as a diagonal and the cone test rejects it. It has to be usable, as the whole
	// polygon is solved as the range under this edge.
	state(0, n - 1).visible = true;
	state(0, n - 1).weight = 0;

	// Ranges are solved from short to long, because the split at k reads the finished weights of
	// (i, k) and (k, j), both of which span a smaller gap.
	for (int32_t gap = 2; gap < n; gap++) {
		for (int32_t i = 0; i < n - gap; i++) {
			const int32_t j = i + gap;
			DiagonalState &s = state(i, j);
			if (!s.visible) {
				continue;
			}
			int32_t best = -1;
			double min_weight = 0;
			for (int32_t k = i + 1; k < j; k++) {
				const DiagonalState &s1 = state(i, k);
				const DiagonalState &s2 = state(k, j);
				if (!s1.visible || !s2.visible) {
					continue;
				}
				// Polygon edges cost nothing, so only inner diagonals add up. In a quadrilateral
				// the range (0, 3) compares the length of 1-3 for k = 1 with that of 0-2 for k =
				// 2. On a tie the smaller k stays.
				const double d1 = (k > i + 1) ? distance(pts[i], pts[k]) : 0;
				const double d2 = (j > k + 1) ? distance(pts[k], pts[j]) : 0;
				const double weight = s1.weight + s2.weight + d1 + d2;
				if (best == -1 || weight < min_weight) {
					best = k;
					min_weight = weight;
				}
			}
			// A single visible diagonal whose range cannot be split fails the whole polygon, with
			// the output list untouched.
			if (best == -1) {
				Memory::free_static(states);
				return 0;
			}
			s.best_vertex = best;
			s.weight = min_weight;
		}
	}

	List<TPPLPoly> local;
	List<Diagonal> diagonals;
	// Starting from the closing edge, each range yields the triangle on its best vertex and hands
	// on the ranges to either side, which gives n - 2 triangles in all. Their corners are in
	// ascending index order and so keep the polygon's winding.
	diagonals.push_back(Diagonal{ 0, n - 1 });
	while (!diagonals.is_empty()) {
		const Diagonal d = diagonals.front()->get();
		diagonals.pop_front();
		const int32_t k = state(d.from_index, d.to_index).best_vertex;
		if (k == -1) {
			Memory::free_static(states);
			return 0;
		}
		TPPLPoly triangle;
		triangle.make_triangle(pts[d.from_index], pts[k], pts[d.to_index]);
		local.push_back(static_cast<TPPLPoly &&>(triangle));
		// A side whose ends are neighbours is a polygon edge with nothing left to divide.
		if (k > d.from_index + 1) {
			diagonals.push_back(Diagonal{ d.from_index, k });
		}
		if (d.to_index > k + 1) {
			diagonals.push_back(Diagonal{ k, d.to_index });
		}
	}
	Memory::free_static(states);

	for (TPPLPoly &triangle : local) {
		r_triangles.push_back(static_cast<TPPLPoly &&>(triangle));
	}
	return 1;
}
