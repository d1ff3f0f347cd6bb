// Exact 3D convex hull: points are snapped to an integer grid, sorted, and hulled by divide and
// conquer, each merge wrapping a band of new edges around two neighbouring sub-hulls. All
// predicates run in 32/64-bit integers and quotients compare by 128-bit cross multiplication.

#include "core/math/convex_hull.h"

#include "core/errors/error_macros.h"
#include "core/templates/a_hash_map.h"
#include "core/templates/paged_allocator.h"
#include "core/templates/sort_array.h"

#include <cmath>

namespace {

// Grid coordinates lie in 0..GRID_EXTENT (or its negation), so differences fit 16 bits, products
// of differences 32 bits and their cross and dot products 64 bits.
constexpr real_t GRID_EXTENT = 10216;

// Holds the state of one hull run: build() sorts the points, build_range() recurses over them and
// merge_hulls() joins the halves. The resulting vertices and half-edges live in the two pools, so
// pointers reached through vertex_list are valid only as long as this object.
class ConvexHullInternal {
public:
	// Carries cross products. With differences up to 10216 a component stays below about 2.1e8,
	// and the dot of two such vectors below about 1.4e17, well inside int64_t.
	struct Point64 {
		int64_t x = 0;
		int64_t y = 0;
		int64_t z = 0;

		Point64() = default;
		Point64(int64_t p_x, int64_t p_y, int64_t p_z) :
				x(p_x), y(p_y), z(p_z) {}
		int64_t dot(const Point64 &p_b) const { return x * p_b.x + y * p_b.y + z * p_b.z; }
	};

	struct Point32 {
		int32_t x = 0;
		int32_t y = 0;
		int32_t z = 0;
		int32_t index = -1; // Position of the point in the caller's array.

		Point32() = default;
		Point32(int32_t p_x, int32_t p_y, int32_t p_z) :
				x(p_x), y(p_y), z(p_z) {}

		// Equality looks at the coordinates only.
		bool operator==(const Point32 &p_b) const { return x == p_b.x && y == p_b.y && z == p_b.z; }
		bool operator!=(const Point32 &p_b) const { return !(*this == p_b); }
		Point32 operator-(const Point32 &p_b) const { return Point32(x - p_b.x, y - p_b.y, z - p_b.z); }

		Point64 cross(const Point32 &p_b) const {
			// The casts come before the multiplications so that the products are formed in 64
			// bits.
			return Point64(int64_t(y) * p_b.z - int64_t(z) * p_b.y, int64_t(z) * p_b.x - int64_t(x) * p_b.z, int64_t(x) * p_b.y - int64_t(y) * p_b.x);
		}
		Point64 cross(const Point64 &p_b) const {
			return Point64(y * p_b.z - z * p_b.y, z * p_b.x - x * p_b.z, x * p_b.y - y * p_b.x);
		}
		int64_t dot(const Point32 &p_b) const { return int64_t(x) * p_b.x + int64_t(y) * p_b.y + int64_t(z) * p_b.z; }
		int64_t dot(const Point64 &p_b) const { return x * p_b.x + y * p_b.y + z * p_b.z; }
	};

	// An exact quotient of two 64-bit integers: sign and magnitudes. 0/0 is not a number; a
	// negative value over 0 is negative infinity.
	struct Rational64 {
		uint64_t numerator = 0;
		uint64_t denominator = 0;
		int sign = 0;

		Rational64() = default;
		// Folds both signs into one: -3 / -4 becomes sign 1 with magnitudes 3 and 4. A zero
		// numerator keeps sign 0 whatever the denominator is.
		Rational64(int64_t p_numerator, int64_t p_denominator) {
			if (p_numerator > 0) {
				sign = 1;
				numerator = uint64_t(p_numerator);
			} else if (p_numerator < 0) {
				sign = -1;
				// Subtracting in unsigned arithmetic also gives the right magnitude for the
				// smallest int64_t, whose negation would overflow.
				numerator = 0 - uint64_t(p_numerator);
			}
			if (p_denominator >= 0) {
				denominator = uint64_t(p_denominator);
			} else {
				sign = -sign;
				denominator = 0 - uint64_t(p_denominator);
			}
		}

		bool is_nan() const { return sign == 0 && denominator == 0; }
		bool is_negative_infinity() const { return sign < 0 && denominator == 0; }

		// The full 128-bit product of two 64-bit values, as high and low halves.
		static void multiply(uint64_t p_a, uint64_t p_b, uint64_t &r_high, uint64_t &r_low) {
			const uint64_t a_lo = p_a & 0xFFFFFFFFu;
			const uint64_t a_hi = p_a >> 32;
			const uint64_t b_lo = p_b & 0xFFFFFFFFu;
			const uint64_t b_hi = p_b >> 32;
			const uint64_t lo_lo = a_lo * b_lo;
			const uint64_t hi_lo = a_hi * b_lo;
			const uint64_t lo_hi = a_lo * b_hi;
			const uint64_t hi_hi = a_hi * b_hi;
			// Sums three values below 2^32, so it cannot overflow. Its low half becomes the upper
			// half of r_low and its high half is the carry into r_high. With both inputs 2^32,
			// only hi_hi is nonzero and the result is high 1, low 0.
			const uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + (lo_hi & 0xFFFFFFFFu);
			r_low = (lo_lo & 0xFFFFFFFFu) | (middle << 32);
			r_high = hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (middle >> 32);
		}

		// Only the sign of the result matters: positive when this is greater than p_b.
		int compare(const Rational64 &p_b) const {
			// Differing signs settle the order without multiplying. This also puts an infinity of
			// either sign on the right side of values with another sign.
			if (sign != p_b.sign) {
				return sign - p_b.sign;
			}
			if (sign == 0) {
				return 0;
			}
			uint64_t left_high, left_low, right_high, right_low;
			// Compares a/b with c/d as a*d against b*c. For 1/2 and 2/3 that is 3 against 4, so
			// the result is -1; for -1/2 and -2/3 the sign turns it into 1. A zero denominator
			// makes one product 0, so an infinity has the larger magnitude.
			multiply(numerator, p_b.denominator, left_high, left_low);
			multiply(denominator, p_b.numerator, right_high, right_low);
			if (left_high != right_high) {
				return left_high > right_high ? sign : -sign;
			}
			if (left_low != right_low) {
				return left_low > right_low ? sign : -sign;
			}
			return 0;
		}
	};

	struct Edge;

	struct Vertex {
		// Neighbours in the circular list that bounds the hull's projection onto the x-y plane.
		Vertex *next = nullptr;
		Vertex *prev = nullptr;
		// Null for a vertex without edges, such as a hull of one point.
		Edge *edges = nullptr; // One outgoing edge of this vertex's ring.
		Point32 point;
		int32_t mark = -1; // Output index once copied out.

		void link(Vertex *p_next) {
			next = p_next;
			p_next->prev = this;
		}
	};

	// One direction of a hull edge. The vertex it leaves is not stored; it is reverse->target, so
	// a half must not outlive its partner.
	struct Edge {
		// Neighbours in the ring of edges leaving the same vertex.
		Edge *next = nullptr;
		Edge *prev = nullptr;
		Edge *reverse = nullptr;
		Vertex *target = nullptr;
		// The stamp of the merge that created the edge (always below -1); later the output record,
		// and -1 once the edge belongs to an output face.
		int32_t mark = 0;

		void link(Edge *p_next) {
			next = p_next;
			p_next->prev = this;
		}
	};

	// Tells how two edges of one ring are adjacent: counter-clockwise when the second is the first
	// one's next, clockwise when it is its prev, none when they are not neighbours.
	enum Orientation {
		ORIENTATION_NONE,
		ORIENTATION_CLOCKWISE,
		ORIENTATION_COUNTER_CLOCKWISE,
	};

	// Extreme vertices of a hull's x-y projection, the places where join_projections() starts its
	// searches. A null max_xy marks an empty hull.
	struct PartialHull {
		// The xy pair orders by x and breaks ties by y; the yx pair orders by y and breaks ties by
		// x.
		Vertex *min_xy = nullptr;
		Vertex *max_xy = nullptr;
		Vertex *min_yx = nullptr;
		Vertex *max_yx = nullptr;
	};

	// Sorting by y first makes every split of the array a split along y, with the upper half never
	// below the lower one. Equal points end up next to each other, which build_range() needs to
	// drop duplicates.
	struct PointCompareYXZ {
		bool operator()(const Point32 &p_a, const Point32 &p_b) const {
			return (p_a.y < p_b.y) || ((p_a.y == p_b.y) && ((p_a.x < p_b.x) || ((p_a.x == p_b.x) && (p_a.z < p_b.z))));
		}
	};

	// World size of one grid step on each world axis. It is negative when build() mirrors the grid
	// and 0 on an axis where the input has no extent.
	Vector3 scaling;
	// World position of grid point (0, 0, 0), which is the minimum corner of the input's bounding
	// box.
	Vector3 center;
	PagedAllocator<Vertex> vertex_pool;
	PagedAllocator<Edge> edge_pool;
	LocalVector<Vertex *> sorted_vertices;
	// Decreases by one with each real merge, so an edge's mark tells whether it predates the merge
	// in progress.
	int32_t merge_stamp = 0;
	// World axes of the smallest, middle and largest extent. They map to grid z, x and y in that
	// order.
	int min_axis = 0;
	int med_axis = 0;
	int max_axis = 0;
	Vertex *vertex_list = nullptr;

	ConvexHullInternal() = default;
	~ConvexHullInternal() {
		// Hull objects are plain data; dropping the pages releases them all at once.
		vertex_pool.reset(true);
		edge_pool.reset(true);
	}
	ConvexHullInternal(const ConvexHullInternal &) = delete;
	ConvexHullInternal &operator=(const ConvexHullInternal &) = delete;

	// Stamps count downwards, so older edges have larger marks. During the first merge the stamp
	// is -4: edges made for point pairs carry -3 and are old, while those of the new band carry -4
	// and are not.
	bool is_old(const Edge *p_edge) const { return p_edge->mark > merge_stamp; }

	// Grid coordinate of a scaled value: truncated toward zero, kept inside the grid range (and
	// 0 for a value that is not a number) so that non-finite input cannot break the integer
	// bounds the predicates rely on.
	static int32_t to_grid(real_t p_value) {
		if (!(p_value == p_value)) {
			return 0;
		}
		if (p_value > GRID_EXTENT) {
			return int32_t(GRID_EXTENT);
		}
		if (p_value < -GRID_EXTENT) {
			return -int32_t(GRID_EXTENT);
		}
		return int32_t(p_value);
	}

	// Undoes the axis permutation and scaling of build(). The result is the snapped position,
	// which can differ from the input point by up to about one grid step per axis.
	Vector3 vertex_position(const Vertex *p_vertex) const {
		Vector3 p;
		p[med_axis] = real_t(p_vertex->point.x);
		p[max_axis] = real_t(p_vertex->point.y);
		p[min_axis] = real_t(p_vertex->point.z);
		return Vector3(p.x * scaling.x, p.y * scaling.y, p.z * scaling.z) + center;
	}

	// Returns the half leaving p_from. Both halves come back with null ring links, so the caller
	// has to splice each into its vertex's ring and, where that ring was empty, set the vertex's
	// edges pointer.
	Edge *create_edge_pair(Vertex *p_from, Vertex *p_to) {
		Edge *e = edge_pool.alloc();
		Edge *r = edge_pool.alloc();
		e->reverse = r;
		r->reverse = e;
		e->mark = merge_stamp;
		r->mark = merge_stamp;
		e->target = p_to;
		r->target = p_from;
		e->next = e->prev = nullptr;
		r->next = r->prev = nullptr;
		return e;
	}

	// Takes both halves out of their rings and frees them. The passed pointer is dead afterwards,
	// so a caller walking a ring must fetch the neighbour first.
	void delete_edge_pair(Edge *p_edge) {
		Edge *halves[2] = { p_edge, p_edge->reverse };
		for (Edge *half : halves) {
			Vertex *source = half->reverse->target;
			if (half->next == half) {
				source->edges = nullptr;
			} else {
				half->prev->link(half->next);
				// The edges pointer may refer to the half being removed, so it is moved to a
				// survivor.
				source->edges = half->next;
			}
		}
		// Freeing waits until both halves are unlinked, because the second pass still reads the
		// first half's target to find its source.
		edge_pool.free(halves[0]);
		edge_pool.free(halves[1]);
	}

	// p_s and p_t matter only for a ring of two edges, where each edge is both next and prev of
	// the other and the links cannot tell the direction.
	static Orientation edge_orientation(const Edge *p_prev, const Edge *p_next, const Point32 &p_s, const Point32 &p_t) {
		if (p_prev->next == p_next) {
			if (p_prev->prev == p_next) {
				// The ring holds just these two edges: decide by the turn they make.
				const Point64 n = p_t.cross(p_s);
				const Point32 &o = p_next->reverse->target->point;
				const Point64 m = (p_prev->target->point - o).cross(p_next->target->point - o);
				return n.dot(m) > 0 ? ORIENTATION_COUNTER_CLOCKWISE : ORIENTATION_CLOCKWISE;
			}
			return ORIENTATION_COUNTER_CLOCKWISE;
		} else if (p_prev->prev == p_next) {
			return ORIENTATION_CLOCKWISE;
		}
		return ORIENTATION_NONE;
	}

	// The old edge of p_start's ring that the wrapping plane meets first, with the cotangent of
	// its angle.
	Edge *find_wrap_edge(bool p_counter_clockwise, Vertex *p_start, const Point32 &p_s, const Point64 &p_rxs, const Point64 &p_sxrxs, Rational64 &r_min_cot) {
		Edge *min_edge = nullptr;
		Edge *e = p_start->edges;
		if (e) {
			do {
				// Edges of the band being built are skipped; only edges that belonged to a
				// sub-hull before this merge can lead the wrap onwards.
				if (is_old(e)) {
					const Point32 t = e->target->point - p_start->point;
					// Both dot products vanish when the edge runs parallel to the seam. The
					// quotient is then not a number, and such an edge cannot span a plane with the
					// seam.
					const Rational64 cot(t.dot(p_sxrxs), t.dot(p_rxs));
					if (!cot.is_nan()) {
						if (!min_edge) {
							min_edge = e;
							r_min_cot = cot;
						} else {
							const int cmp = cot.compare(r_min_cot);
							if (cmp < 0) {
								min_edge = e;
								r_min_cot = cot;
							} else if (cmp == 0 && p_counter_clockwise == (edge_orientation(min_edge, e, p_s, t) == ORIENTATION_COUNTER_CLOCKWISE)) {
								// Equal cotangents mean coplanar candidates. The ring order picks
								// one end of that group, and r_min_cot already has the right
								// value.
								min_edge = e;
							}
						}
					}
				}
				e = e->next;
			} while (e != p_start->edges);
		}
		// Null when no old edge qualifies. r_min_cot is then left untouched, so callers must test
		// the pointer before using it.
		return min_edge;
	}

	// Moves the wrap start across faces coplanar with the seam so that the new band starts at
	// the outermost coplanar edges.
	void advance_coplanar_edges(Vertex *p_c0, Vertex *p_c1, Edge *&r_e0, Edge *&r_e1) {
		// The starting edges are remembered because stepping back over one of them must yield
		// null. At least one of them has to be non-null, since the plane below is built from it.
		Edge *start0 = r_e0;
		Edge *start1 = r_e1;
		Point32 et0 = start0 ? start0->target->point : p_c0->point;
		Point32 et1 = start1 ? start1->target->point : p_c1->point;
		const Point32 s = p_c1->point - p_c0->point;
		// The plane contains the seam and a starting edge; dist is its offset. perp lies in that
		// plane at right angles to the seam and measures how far out a vertex is.
		const Point64 normal = ((start0 ? start0 : start1)->target->point - p_c0->point).cross(s);
		const int64_t dist = p_c0->point.dot(normal);
		const Point64 perp = s.cross(normal);

		// Walks r_edge around its face (backward on side 0, forward on side 1) while the next
		// target stays on the plane, is from an older merge and lies further along perp.
		const auto walk_to_outermost = [&](Edge *&r_edge, bool p_forward, Point32 &r_target) {
			int64_t max_dot = r_target.dot(perp);
			while (r_edge) {
				Edge *f = p_forward ? r_edge->reverse->next : r_edge->reverse->prev;
				// A smaller dot product means the target has left the plane, and an edge with the
				// current stamp belongs to the new band. Either one ends the walk.
				if (f->target->point.dot(normal) < dist || f->mark == merge_stamp) {
					break;
				}
				const int64_t dot = f->target->point.dot(perp);
				if (dot <= max_dot) {
					break;
				}
				max_dot = dot;
				r_edge = f;
				r_target = f->target->point;
			}
			return max_dot;
		};
		const int64_t max_dot0 = walk_to_outermost(r_e0, false, et0);
		const int64_t max_dot1 = walk_to_outermost(r_e1, true, et1);

		// dx and dy describe the bridge between the two targets, along perp and along the seam.
		// Where one side reaches further out, the loops below slide both ends until the bridge is
		// tangent to both coplanar outlines. With dx 0 both ends stay where they are.
		int64_t dx = max_dot1 - max_dot0;
		if (dx > 0) {
			while (true) {
				const int64_t dy = (et1 - et0).dot(s);
				if (r_e0 && is_old(r_e0->next->reverse)) {
					Edge *f0 = r_e0->next->reverse;
					const Point32 d0 = f0->target->point - et0;
					const int64_t dx0 = d0.dot(perp);
					const int64_t dy0 = d0.dot(s);
					// Steps side 0 back when its edge is at least as steep as the bridge. With a
					// bridge of dx 4, dy 8 and an edge of dx0 -2, dy0 -5, 5/2 is not below 8/4, so
					// et0 moves and the bridge becomes dx 6, dy 13.
					if (dx0 == 0 ? dy0 < 0 : (dx0 < 0 && Rational64(dy0, dx0).compare(Rational64(dy, dx)) >= 0)) {
						et0 = f0->target->point;
						dx = (et1 - et0).dot(perp);
						// Stepping back over the starting edge returns to the original vertex.
						// Null tells merge_hulls() not to move this side.
						r_e0 = (r_e0 == start0) ? nullptr : f0;
						continue;
					}
				}
				if (!r_e1) {
					break;
				}
				Edge *f1 = r_e1->reverse->next;
				if (!is_old(f1)) {
					break;
				}
				const Point32 d1 = f1->target->point - et1;
				if (d1.dot(normal) != 0) {
					break;
				}
				const int64_t dx1 = d1.dot(perp);
				const int64_t dy1 = d1.dot(s);
				const int64_t dxn = (f1->target->point - et0).dot(perp);
				if (dxn > 0 && (dx1 == 0 ? dy1 < 0 : (dx1 < 0 && Rational64(dy1, dx1).compare(Rational64(dy, dx)) > 0))) {
					r_e1 = f1;
					et1 = f1->target->point;
					dx = dxn;
					continue;
				}
				break;
			}
		} else if (dx < 0) {
			// Mirror image of the branch above: side 1 steps back while side 0 advances, and dx
			// stays negative.
			while (true) {
				const int64_t dy = (et1 - et0).dot(s);
				if (r_e1 && is_old(r_e1->prev->reverse)) {
					Edge *f1 = r_e1->prev->reverse;
					const Point32 d1 = f1->target->point - et1;
					const int64_t dx1 = d1.dot(perp);
					const int64_t dy1 = d1.dot(s);
					if (dx1 == 0 ? dy1 > 0 : (dx1 < 0 && Rational64(dy1, dx1).compare(Rational64(dy, dx)) <= 0)) {
						et1 = f1->target->point;
						dx = (et1 - et0).dot(perp);
						r_e1 = (r_e1 == start1) ? nullptr : f1;
						continue;
					}
				}
				if (!r_e0) {
					break;
				}
				Edge *f0 = r_e0->reverse->prev;
				if (!is_old(f0)) {
					break;
				}
				const Point32 d0 = f0->target->point - et0;
				if (d0.dot(normal) != 0) {
					break;
				}
				const int64_t dx0 = d0.dot(perp);
				const int64_t dy0 = d0.dot(s);
				const int64_t dxn = (et1 - f0->target->point).dot(perp);
				if (dxn < 0 && (dx0 == 0 ? dy0 > 0 : (dx0 < 0 && Rational64(dy0, dx0).compare(Rational64(dy, dx)) < 0))) {
					r_e0 = f0;
					et0 = f0->target->point;
					dx = dxn;
					continue;
				}
				break;
			}
		}
	}

	// Joins the x-y projection lists of two hulls (h1 lies above h0 in y). Returns false when the
	// projections touch only in one point; c0 and c1 are where the wrap starts.
	bool join_projections(PartialHull &p_h0, PartialHull &p_h1, Vertex *&r_c0, Vertex *&r_c1) {
		Vertex *u0 = p_h0.max_yx;
		Vertex *u1 = p_h1.min_yx;
		// The input was split in y, x, z order, so only the last vertex of h0 and the first of h1
		// can project to the same x-y point.
		if (u0->point.x == u1->point.x && u0->point.y == u1->point.y) {
			if (u1->prev == u1) {
				r_c0 = u0;
				// All of h1 projects to this one point, so h0's list is already complete. The wrap
				// starts from the far end of h1's edge when there is one.
				r_c1 = u1->edges ? u1->edges->target : u1;
				return false;
			}
			// h0 already represents this projected point, so h1's copy leaves the list. It stays
			// part of h1 through its edges, but any x extreme that named it has to pass to a
			// neighbour.
			u1->prev->link(u1->next);
			Vertex *n = u1->next;
			Vertex *p = u1->prev;
			if (u1 == p_h1.min_xy) {
				p_h1.min_xy = (n->point.x < p->point.x || (n->point.x == p->point.x && n->point.y < p->point.y)) ? n : p;
			}
			if (u1 == p_h1.max_xy) {
				p_h1.max_xy = (n->point.x > p->point.x || (n->point.x == p->point.x && n->point.y > p->point.y)) ? n : p;
			}
		}

		Vertex *u00 = nullptr;
		Vertex *u10 = nullptr;
		// Side 0 finds the common tangent at the large-x end and side 1 the one at the small-x
		// end. Multiplying x differences by sign lets both share the same comparisons.
		for (int side = 0; side <= 1; side++) {
			const int32_t sign = side ? -1 : 1;
			u0 = side ? p_h0.min_xy : p_h0.max_xy;
			u1 = side ? p_h1.min_xy : p_h1.max_xy;
			int32_t dx = (u1->point.x - u0->point.x) * sign;
			if (dx > 0) {
				while (true) {
					const int32_t dy = u1->point.y - u0->point.y;
					Vertex *w0 = side ? u0->next : u0->prev;
					if (w0 != u0) {
						const int32_t dx0 = (w0->point.x - u0->point.x) * sign;
						const int32_t dy0 = w0->point.y - u0->point.y;
						// Cross-multiplied slope test. With dx 4, dy 2 and a neighbour at dx0 -2,
						// dy0 -3, -12 <= -4 holds, so u0 moves down and the tangent becomes dx 6,
						// dy 5. Products stay near 1.04e8 and fit 32 bits.
						if (dy0 <= 0 && (dx0 == 0 || (dx0 < 0 && dy0 * dx <= dy * dx0))) {
							u0 = w0;
							dx = (u1->point.x - u0->point.x) * sign;
							continue;
						}
					}
					Vertex *w1 = side ? u1->next : u1->prev;
					if (w1 != u1) {
						const int32_t dx1 = (w1->point.x - u1->point.x) * sign;
						const int32_t dy1 = w1->point.y - u1->point.y;
						const int32_t dxn = (w1->point.x - u0->point.x) * sign;
						// This test is strict while the one for h0 accepts equality. Vertices
						// collinear with the tangent therefore fall between its ends and drop out
						// of the list.
						if (dxn > 0 && dy1 < 0 && (dx1 == 0 || (dx1 < 0 && dy1 * dx < dy * dx1))) {
							u1 = w1;
							dx = dxn;
							continue;
						}
					}
					break;
				}
			} else if (dx < 0) {
				// The same search with the roles swapped: h0 reaches further in x, so both ends
				// climb in y instead of descending.
				while (true) {
					const int32_t dy = u1->point.y - u0->point.y;
					Vertex *w1 = side ? u1->prev : u1->next;
					if (w1 != u1) {
						const int32_t dx1 = (w1->point.x - u1->point.x) * sign;
						const int32_t dy1 = w1->point.y - u1->point.y;
						if (dy1 >= 0 && (dx1 == 0 || (dx1 < 0 && dy1 * dx <= dy * dx1))) {
							u1 = w1;
							dx = (u1->point.x - u0->point.x) * sign;
							continue;
						}
					}
					Vertex *w0 = side ? u0->prev : u0->next;
					if (w0 != u0) {
						const int32_t dx0 = (w0->point.x - u0->point.x) * sign;
						const int32_t dy0 = w0->point.y - u0->point.y;
						const int32_t dxn = (u1->point.x - w0->point.x) * sign;
						if (dxn < 0 && dy0 > 0 && (dx0 == 0 || (dx0 < 0 && dy0 * dx < dy * dx0))) {
							u0 = w0;
							dx = dxn;
							continue;
						}
					}
					break;
				}
			} else {
				// Same x: take the lowest vertex of that column on h0 and the highest on h1.
				const int32_t x = u0->point.x;
				int32_t y = u0->point.y;
				Vertex *v0 = u0;
				while (true) {
					Vertex *t = side ? v0->next : v0->prev;
					if (t == u0 || t->point.x != x || t->point.y > y) {
						break;
					}
					v0 = t;
					y = t->point.y;
				}
				u0 = v0;

				y = u1->point.y;
				Vertex *v1 = u1;
				while (true) {
					Vertex *t = side ? v1->prev : v1->next;
					if (t == u1 || t->point.x != x || t->point.y < y) {
						break;
					}
					v1 = t;
					y = t->point.y;
				}
				u1 = v1;
			}

			// The first tangent is only remembered here. Relinking now would damage the lists that
			// the second pass still walks.
			if (side == 0) {
				u00 = u0;
				u10 = u1;
			}
		}

		// Closes the joined list along both tangents. The runs of vertices between them become
		// unreachable by next and prev.
		u0->prev = u1;
		u1->next = u0;
		u00->next = u10;
		u10->prev = u00;

		// On equal x, h0 keeps the minimum because its y is lower; the maximum below uses >= so
		// that h1 takes it with the higher y. min_yx needs no update, since h0 comes first in y.
		if (p_h1.min_xy->point.x < p_h0.min_xy->point.x) {
			p_h0.min_xy = p_h1.min_xy;
		}
		if (p_h1.max_xy->point.x >= p_h0.max_xy->point.x) {
			p_h0.max_xy = p_h1.max_xy;
		}
		p_h0.max_yx = p_h1.max_yx;

		r_c0 = u00;
		r_c1 = u10;
		return true;
	}

	// Deletes edge pairs along a ring from p_from (following next, or prev when p_backward) up to
	// but not including p_stop.
	void delete_ring_run(Edge *p_from, Edge *p_stop, bool p_backward) {
		Edge *e = p_from;
		while (e != p_stop) {
			// The neighbour is read first because deleting the pair frees e. When p_from equals
			// p_stop nothing is deleted.
			Edge *n = p_backward ? e->prev : e->next;
			delete_edge_pair(e);
			e = n;
		}
	}

	// Merges h1 (the upper half) into h0.
	void merge_hulls(PartialHull &p_h0, PartialHull &p_h1) {
		if (!p_h1.max_xy) {
			return;
		}
		if (!p_h0.max_xy) {
			p_h0 = p_h1;
			return;
		}

		// Must precede the first new edge, so that everything already in the two hulls counts as
		// old.
		merge_stamp--;

		Vertex *c0 = nullptr;
		Vertex *c1 = nullptr;
		Point32 prev_point;
		if (join_projections(p_h0, p_h1, c0, c1)) {
			const Point32 s = c1->point - c0->point;
			// Horizontal and at right angles to the seam, so a zero dot product means an edge lies
			// in the vertical plane through it.
			const Point64 normal(s.y, -int64_t(s.x), 0);
			// Equals s cross normal, so it lies in that vertical plane across the seam. For s =
			// (3, 4, 0), normal is (4, -3, 0) and t is (0, 0, -25): a positive d.dot(t) selects
			// edges towards lower z.
			const Point64 t(int64_t(s.z) * s.x, int64_t(s.z) * s.y, -int64_t(s.x) * s.x - int64_t(s.y) * s.y);
			const Point32 down(0, 0, -1);

			// The edge of c's ring that lies in the vertical plane through the seam and points
			// upward, the outermost one (by p_replace_when) when there are several.
			const auto find_vertical_edge = [&](Vertex *p_c, Orientation p_replace_when) {
				Edge *found = nullptr;
				Edge *e = p_c->edges;
				if (e) {
					do {
						const Point32 d = e->target->point - p_c->point;
						if (d.dot(normal) == 0 && d.dot(t) > 0) {
							if (!found || edge_orientation(found, e, s, down) == p_replace_when) {
								found = e;
							}
						}
						e = e->next;
					} while (e != p_c->edges);
				}
				return found;
			};
			Edge *start0 = find_vertical_edge(c0, ORIENTATION_CLOCKWISE);
			Edge *start1 = find_vertical_edge(c1, ORIENTATION_COUNTER_CLOCKWISE);

			if (start0 || start1) {
				advance_coplanar_edges(c0, c1, start0, start1);
				if (start0) {
					c0 = start0->target;
				}
				if (start1) {
					c1 = start1->target;
				}
			}
			// The first wrapping plane needs a third point off the seam. One step up in z makes it
			// the vertical plane that supports both projections.
			prev_point = c1->point;
			prev_point.z++;
		} else {
			// Here the seam itself is vertical, so the extra point is shifted in x; a shift in z
			// would stay on the seam's line.
			prev_point = c1->point;
			prev_point.x++;
		}

		Vertex *first0 = c0;
		Vertex *first1 = c1;
		bool first_run = true;
		// New edges at the current c0 and c1 wait in these chains until the wrap leaves the
		// vertex. On side 0 next leads from the newest edge to the oldest; on side 1 it leads from
		// the oldest to the newest.
		Edge *head0 = nullptr;
		Edge *tail0 = nullptr;
		Edge *head1 = nullptr;
		Edge *tail1 = nullptr;
		// Edges from the current vertices back to the ones the wrap came from. They are null while
		// a side has not moved yet.
		Edge *to_prev0 = nullptr;
		Edge *to_prev1 = nullptr;
		// Mark where splicing began in the starting vertices' rings, so that the rings can be
		// finished once the wrap comes round.
		Edge *first_new0 = nullptr;
		Edge *first_new1 = nullptr;

		while (true) {
			const Point32 s = c1->point - c0->point;
			const Point32 r = prev_point - c0->point;
			// rxs is normal to the plane through the seam and prev_point, and sxrxs lies in that
			// plane across the seam. Together they are the axes against which candidate edges are
			// measured.
			const Point64 rxs = r.cross(s);
			const Point64 sxrxs = s.cross(rxs);

			Rational64 cot0;
			Rational64 cot1;
			Edge *min0 = find_wrap_edge(false, c0, s, rxs, sxrxs, cot0);
			Edge *min1 = find_wrap_edge(true, c1, s, rxs, sxrxs, cot1);
			if (!min0 && !min1) {
				// Nothing to wrap around: the two hulls are joined by a single edge.
				Edge *e = create_edge_pair(c0, c1);
				e->link(e);
				c0->edges = e;
				e = e->reverse;
				e->link(e);
				c1->edges = e;
				return;
			}

			// The smaller cotangent wins: positive moves side 1, negative moves side 0, and zero
			// moves both because the two candidates are coplanar. A missing candidate loses to the
			// other one.
			const int cmp = !min0 ? 1 : (!min1 ? -1 : cot0.compare(cot1));
			// A winner at negative infinity lies in the plane of the previous face, on the far
			// side of the seam. An edge here would only split a flat face, so none is made except
			// in the first round.
			if (first_run || (cmp >= 0 ? !cot1.is_negative_infinity() : !cot0.is_negative_infinity())) {
				Edge *e = create_edge_pair(c0, c1);
				if (tail0) {
					tail0->prev = e;
				} else {
					head0 = e;
				}
				e->next = tail0;
				tail0 = e;

				e = e->reverse;
				if (tail1) {
					tail1->next = e;
				} else {
					head1 = e;
				}
				e->prev = tail1;
				tail1 = e;
			}

			// The copies may be moved over coplanar edges or cleared, while min0 and min1 must
			// keep naming the places in the current rings where new edges are spliced.
			Edge *e0 = min0;
			Edge *e1 = min1;
			if (cmp == 0) {
				advance_coplanar_edges(c0, c1, e0, e1);
			}

			if (cmp >= 0 && e1) {
				if (to_prev1) {
					// Old edges between the arrival edge and min1 now lie inside the merged hull.
					delete_ring_run(to_prev1->next, min1, false);
				}
				if (tail1) {
					if (to_prev1) {
						// The pending chain goes between the arrival edge and min1. At the
						// starting vertex there is no arrival edge yet, so it goes in front of
						// min1 and its head is kept for the final splice.
						to_prev1->link(head1);
					} else {
						min1->prev->link(head1);
						first_new1 = head1;
					}
					tail1->link(min1);
					head1 = nullptr;
					tail1 = nullptr;
				} else if (!to_prev1) {
					first_new1 = min1;
				}
				// The vertex being left becomes the third point of the next wrapping plane.
				prev_point = c1->point;
				c1 = e1->target;
				to_prev1 = e1->reverse;
			}

			if (cmp <= 0 && e0) {
				if (to_prev0) {
					// Side 0 mirrors side 1: its ring is traversed by prev, and the chain is
					// linked in the opposite order.
					delete_ring_run(to_prev0->prev, min0, true);
				}
				if (tail0) {
					if (to_prev0) {
						head0->link(to_prev0);
					} else {
						head0->link(min0->next);
						first_new0 = head0;
					}
					min0->link(tail0);
					head0 = nullptr;
					tail0 = nullptr;
				} else if (!to_prev0) {
					first_new0 = min0;
				}
				prev_point = c0->point;
				c0 = e0->target;
				to_prev0 = e0->reverse;
			}

			// The band is closed when both ends are back at their starting vertices; it is tested
			// after moving so that the first round cannot end it by itself.
			if (c0 == first0 && c1 == first1) {
				break;
			}
			first_run = false;
		}

		// Side 0 never left its vertex, so the pending chain is simply closed into that vertex's
		// ring. Otherwise the starting ring still holds hidden edges and perhaps a pending chain,
		// both handled in the other branch.
		if (!to_prev0) {
			if (head0) {
				head0->link(tail0);
				c0->edges = tail0;
			}
		} else {
			delete_ring_run(to_prev0->prev, first_new0, true);
			if (tail0) {
				head0->link(to_prev0);
				first_new0->link(tail0);
			}
		}

		if (!to_prev1) {
			if (head1) {
				tail1->link(head1);
				c1->edges = tail1;
			}
		} else {
			delete_ring_run(to_prev1->next, first_new1, false);
			if (tail1) {
				to_prev1->link(head1);
				tail1->link(first_new1);
			}
		}
	}

	// Builds the hull of the sorted vertices in the half-open range from p_start to p_end. Ranges
	// of one or two points are solved directly; longer ones are halved and merged.
	PartialHull build_range(int32_t p_start, int32_t p_end) {
		PartialHull result;
		const int32_t n = p_end - p_start;
		if (n == 0) {
			return result;
		}

		Vertex *v = sorted_vertices[p_start];
		if (n == 2) {
			Vertex *w = sorted_vertices[p_start + 1];
			if (v->point != w->point) {
				const int32_t dx = v->point.x - w->point.x;
				const int32_t dy = v->point.y - w->point.y;
				if (dx == 0 && dy == 0) {
					// One above the other: only the lower one joins the projection list.
					if (v->point.z > w->point.z) {
						Vertex *swap = w;
						w = v;
						v = swap;
					}
					v->next = v;
					v->prev = v;
					result.min_xy = v;
					result.max_xy = v;
					result.min_yx = v;
					result.max_yx = v;
				} else {
					v->next = w;
					v->prev = w;
					w->next = v;
					w->prev = v;
					if (dx < 0 || (dx == 0 && dy < 0)) {
						result.min_xy = v;
						result.max_xy = w;
					} else {
						result.min_xy = w;
						result.max_xy = v;
					}
					if (dy < 0 || (dy == 0 && dx < 0)) {
						result.min_yx = v;
						result.max_yx = w;
					} else {
						result.min_yx = w;
						result.max_yx = v;
					}
				}

				// A lone edge forms a ring of one at both of its ends.
				Edge *e = create_edge_pair(v, w);
				e->link(e);
				v->edges = e;
				e = e->reverse;
				e->link(e);
				w->edges = e;
				return result;
			}
		}

		if (n == 1 || n == 2) {
			// A single point (a second, equal one is dropped).
			v->edges = nullptr;
			v->next = v;
			v->prev = v;
			result.min_xy = v;
			result.max_xy = v;
			result.min_yx = v;
			result.max_yx = v;
			return result;
		}

		const int32_t split = p_start + n / 2;
		const Point32 p = sorted_vertices[split - 1]->point;
		int32_t split_end = split;
		// Copies of the lower half's last point are skipped so that no point is in both halves.
		// For A B B B C the split is at 2 and split_end moves to 4, giving ranges 0..2 and 4..5.
		// If all the rest are copies, the upper hull is empty and the merge does nothing.
		while (split_end < p_end && sorted_vertices[split_end]->point == p) {
			split_end++;
		}
		result = build_range(p_start, split);
		PartialHull upper = build_range(split_end, p_end);
		merge_hulls(result, upper);
		return result;
	}

	// Requires at least one point, since the first one seeds the bounding box.
	void build(const Vector3 *p_coords, int32_t p_count) {
		Vector3 position = p_coords[0];
		Vector3 size;
		for (int32_t i = 1; i < p_count; i++) {
			const Vector3 &p = p_coords[i];
			Vector3 end = position + size;
			Vector3 begin;
			for (int k = 0; k < 3; k++) {
				begin[k] = MIN(position[k], p[k]);
				end[k] = MAX(end[k], p[k]);
			}
			position = begin;
			size = end - begin;
		}

		// Extents (4, 1, 2) give max_axis 0, min_axis 1 and med_axis 2. Ties still yield distinct
		// axes: equal extents give 0, 2 and 1. The longest axis becomes grid y, the direction of
		// the splits.
		max_axis = (size.x < size.y) ? (size.y < size.z ? 2 : 1) : (size.x < size.z ? 2 : 0);
		min_axis = (size.x < size.y) ? (size.x < size.z ? 0 : 2) : (size.y < size.z ? 1 : 2);
		med_axis = 3 - max_axis - min_axis;

		// Each axis is scaled on its own, so even a thin point set uses the full grid range on
		// every axis with any extent.
		Vector3 s = size / GRID_EXTENT;
		if ((med_axis + 1) % 3 != max_axis) {
			// An odd axis permutation would turn the hull inside out; mirroring keeps it right.
			s = -s;
		}
		scaling = s;
		Vector3 inverse;
		for (int k = 0; k < 3; k++) {
			// On a flat axis the inverse is 0 instead of a division by zero. All points get grid
			// coordinate 0 there, and vertex_position() returns center for that axis.
			inverse[k] = s[k] != 0 ? real_t(1) / s[k] : real_t(0);
		}
		center = position;

		LocalVector<Point32> points;
		points.resize(uint32_t(p_count));
		for (int32_t i = 0; i < p_count; i++) {
			const Vector3 &p = p_coords[i];
			const Vector3 q((p.x - center.x) * inverse.x, (p.y - center.y) * inverse.y, (p.z - center.z) * inverse.z);
			Point32 &point = points[uint32_t(i)];
			point.x = to_grid(q[med_axis]);
			point.y = to_grid(q[max_axis]);
			point.z = to_grid(q[min_axis]);
			point.index = i;
		}
		SortArray<Point32, PointCompareYXZ> sorter;
		sorter.sort(points.ptr(), p_count);

		vertex_pool.reset(true);
		sorted_vertices.resize(uint32_t(p_count));
		for (int32_t i = 0; i < p_count; i++) {
			Vertex *v = vertex_pool.alloc();
			v->point = points[uint32_t(i)];
			sorted_vertices[uint32_t(i)] = v;
		}
		points.reset();

		edge_pool.reset(true);
		// Point pairs are marked -3 and merges -4 and below. All marks thus start below -1, and
		// compute() can use negative values to spot edges that have no record yet.
		merge_stamp = -3;

		const PartialHull hull = build_range(0, p_count);
		// The vertex with the smallest x is certain to lie on the hull, so it can serve as the
		// entry for walking the edges.
		vertex_list = hull.min_xy;
	}
};

} // namespace

// ---- Copying the hull out.

// The output index of a hull vertex, appending it to the output order when it is new.
static int32_t output_vertex_index(ConvexHullInternal::Vertex *p_vertex, LocalVector<ConvexHullInternal::Vertex *> &r_order) {
	// The mark doubles as a visited flag, so each vertex enters the order once however many edges
	// lead to it.
	if (p_vertex->mark < 0) {
		p_vertex->mark = int32_t(r_order.size());
		r_order.push_back(p_vertex);
	}
	return p_vertex->mark;
}

void ConvexHullComputer::compute(const Vector3 *p_coords, int32_t p_count) {
	vertices.clear();
	edges.clear();
	faces.clear();
	if (p_count < 1) {
		return;
	}
	CHECK_NULL(p_coords);

	ConvexHullInternal hull;
	hull.build(p_coords, p_count);

	LocalVector<ConvexHullInternal::Vertex *> order;
	output_vertex_index(hull.vertex_list, order);

	// The order is also a work queue: following edges appends new vertices, so its size has to be
	// read again on each pass. Positions are appended in the same order, which makes a vertex's
	// mark its index in vertices.
	for (uint32_t i = 0; i < order.size(); i++) {
		ConvexHullInternal::Vertex *v = order[i];
		vertices.push_back(hull.vertex_position(v));
		ConvexHullInternal::Edge *first = v->edges;
		if (!first) {
			continue;
		}
		int32_t first_record = -1;
		int32_t prev_record = -1;
		ConvexHullInternal::Edge *e = first;
		do {
			// A negative mark is still a merge stamp, so the pair has no records yet. Its two
			// halves get adjacent ones, s and s + 1, and their marks now hold these indices.
			if (e->mark < 0) {
				const int32_t s = int32_t(edges.size());
				edges.push_back(Edge());
				edges.push_back(Edge());
				e->mark = s;
				e->reverse->mark = s + 1;
				const int32_t target = output_vertex_index(e->target, order);
				edges[s].reverse = 1;
				edges[s].target_vertex = target;
				edges[s + 1].reverse = -1;
				edges[s + 1].target_vertex = int32_t(i);
			}
			// Each record's next offset leads to the record of its ring predecessor.
			if (prev_record >= 0) {
				// Offsets are relative to the record itself. A ring with records 0, 2, 4 stores -2
				// in record 2, -2 in record 4 and, once closed after the loop, +4 in record 0.
				edges[e->mark].next = prev_record - e->mark;
			} else {
				first_record = e->mark;
			}
			prev_record = e->mark;
			e = e->next;
		} while (e != first);
		edges[first_record].next = prev_record - first_record;
	}

	// Faces need a second pass because it relies on every edge already holding its record index.
	// One record is stored per face, and the others are reached from it.
	for (uint32_t i = 0; i < order.size(); i++) {
		ConvexHullInternal::Edge *first = order[i]->edges;
		if (!first) {
			continue;
		}
		ConvexHullInternal::Edge *e = first;
		do {
			if (e->mark >= 0) {
				faces.push_back(e->mark);
				ConvexHullInternal::Edge *f = e;
				do {
					// Each half-edge borders one face, so clearing its mark keeps that face from
					// being emitted again from another edge.
					f->mark = -1;
					f = f->reverse->prev;
				} while (f != e);
			}
			e = e->next;
		} while (e != first);
	}
}

Error ConvexHullComputer::convex_hull(const Vector<Vector3> &p_points, Geometry3D::MeshData &r_mesh) {
	// The output is emptied before the input is checked, so a failed call leaves an empty mesh.
	r_mesh.faces.reset();
	r_mesh.edges.reset();
	r_mesh.vertices.reset();
	if (p_points.is_empty()) {
		return FAILED;
	}

	ConvexHullComputer ch;
	ch.compute(p_points.ptr(), int32_t(p_points.size()));

	r_mesh.vertices = ch.vertices;

	const uint32_t record_count = ch.edges.size();
	// The face of each half-edge record.
	LocalVector<int32_t> edge_faces;
	edge_faces.resize(record_count);
	for (uint32_t i = 0; i < record_count; i++) {
		edge_faces[i] = -1;
	}
	for (uint32_t i = 0; i < ch.faces.size(); i++) {
		const Edge *start = &ch.edges[ch.faces[i]];
		const Edge *e = start;
		// The step count bounds the walk by the number of records, so it ends even if the links do
		// not lead back to the start.
		uint32_t steps = 0;
		do {
			edge_faces[uint32_t(e - ch.edges.ptr())] = int32_t(i);
			e = e->get_next_edge_of_face();
		} while (e != start && ++steps < record_count);
	}

	// Records come in pairs, one per direction, so the mesh has half as many edges.
	r_mesh.edges.resize(record_count / 2);
	for (Geometry3D::MeshData::Edge &edge : r_mesh.edges) {
		edge.vertex_a = -1;
		edge.vertex_b = -1;
		edge.face_a = -1;
		edge.face_b = -1;
	}
	// (smaller vertex, larger vertex) -> mesh edge; sized so that it never grows here.
	AHashMap<uint64_t, int32_t> edge_map(record_count * 4);
	uint32_t edges_copied = 0;
	for (uint32_t i = 0; i < record_count; i++) {
		CHECK_CONTINUE(edge_faces[i] == -1);
		const Edge &record = ch.edges[i];
		const uint32_t a = uint32_t(record.get_source_vertex());
		const uint32_t b = uint32_t(record.get_target_vertex());
		// compute() writes a pair when it reaches the lower-numbered vertex, so the record with a
		// < b comes right before its reverse. It creates the mesh edge; the reverse only adds the
		// second face.
		if (a < b) {
			CHECK_BREAK(edges_copied >= (uint32_t)r_mesh.edges.size());
			Geometry3D::MeshData::Edge &edge = r_mesh.edges[edges_copied];
			edge.vertex_a = int32_t(a);
			edge.vertex_b = int32_t(b);
			edge.face_a = edge_faces[i];
			edge.face_b = -1;
			edge_map.insert((uint64_t(a) << 32) | b, int32_t(edges_copied));
			edges_copied++;
		} else {
			// The ends are swapped to form the same key. An edge between vertices 2 and 5 is
			// stored as (2 << 32) | 5, and the record from 5 to 2 looks up exactly that.
			int32_t *found = edge_map.getptr((uint64_t(b) << 32) | a);
			if (!found) {
				ERROR_MSG("Invalid edge");
			} else {
				r_mesh.edges[uint32_t(*found)].face_b = edge_faces[i];
			}
		}
	}
	if (edges_copied != r_mesh.edges.size()) {
		ERROR_MSG("Invalid edge count.");
	}

	r_mesh.faces.resize(ch.faces.size());
	for (uint32_t i = 0; i < ch.faces.size(); i++) {
		Geometry3D::MeshData::Face &face = r_mesh.faces[i];
		const Edge *start = &ch.edges[ch.faces[i]];
		const Edge *e = start;
		uint32_t steps = 0;
		do {
			face.indices.push_back(e->get_target_vertex());
			e = e->get_next_edge_of_face();
		} while (e != start && ++steps < record_count);

		// Keep the first index and reverse the rest so the polygon runs the other way round.
		const int32_t n = int32_t(face.indices.size());
		if (n > 2) {
			// For five indices a b c d e the loop swaps positions 1 and 4, then 2 and 3, giving a
			// e d c b. With four, only positions 1 and 3 change places.
			for (int32_t c = 0; c < (n - 1) / 2; c++) {
				const int32_t swap = face.indices[c + 1];
				face.indices[c + 1] = face.indices[n - 1 - c];
				face.indices[n - 1 - c] = swap;
			}
		}
		if (n >= 3) {
			const Vector3 &p0 = r_mesh.vertices[face.indices[0]];
			const Vector3 &p1 = r_mesh.vertices[face.indices[1]];
			const Vector3 &p2 = r_mesh.vertices[face.indices[2]];
			// Uses the reversed order, so it must follow the swap. Corners (0,0,0), (1,0,0),
			// (0,1,0) give (0,0,-1): the normal points to the side from which the corners run
			// clockwise.
			face.plane.normal = (p0 - p2).cross(p0 - p1).normalized();
			face.plane.d = face.plane.normal.dot(p0);
		} else {
			// Reached for input that collapses to a segment, whose two half-edges form one face
			// with two indices. The face keeps its indices, but its plane is not set here.
			WARN_MSG("Too few vertices per face.");
		}
	}
	return OK;
}
