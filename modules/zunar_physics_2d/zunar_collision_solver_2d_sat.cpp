// Separating-axis tests of every pair of convex shapes. One routine template serves all pairs: it
// probes the cached axis, the motion axes, the face axes of B and then of A, and the axes between
// the round features (circle and capsule end centres) of one shape and the features of the other.
// Each pair exists in eight variants chosen by three compile-time flags (cast A, cast B, margin).

#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"

#include "core/errors/error_macros.h"
#include "core/math/transform_2d.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include <algorithm>
#include <cmath>

namespace {

// Contact generators by support counts.

void contacts_point_point(const Vector2 *p_a, const Vector2 *p_b, ContactCollector2D *p_collector) {
	// The flag is toggled each time the two shapes trade places, so the arguments go back into the
	// order the caller asked for.
	if (p_collector->swapped) {
		p_collector->callback(p_b[0], p_a[0], p_collector->user_data);
	} else {
		p_collector->callback(p_a[0], p_b[0], p_collector->user_data);
	}
}

void contacts_point_segment(const Vector2 *p_a, const Vector2 *p_b, ContactCollector2D *p_collector) {
	// Closest point on the straight line through B's two points, not clamped to the segment.
	const Vector2 d = p_b[1] - p_b[0];
	const real_t l2 = d.length_squared();
	Vector2 closest = p_b[0];
	// Coinciding points give no direction and a division by nearly zero, so the first point stands
	// in. Otherwise a point (3, 2) over a segment from (0, 0) to (4, 0) gives 12 / 16 = 0.75 and
	// lands on (3, 0), while (6, 2) lands on (6, 0), past the end.
	if (l2 >= 1e-20f) {
		closest = p_b[0] + d * ((p_a[0] - p_b[0]).dot(d) / l2);
	}
	contacts_point_point(p_a, &closest, p_collector);
}

void contacts_segment_segment(const Vector2 *p_a, const Vector2 *p_b, ContactCollector2D *p_collector) {
	const Vector2 n = p_collector->normal;
	const Vector2 t(n.y, -n.x);
	struct Entry {
		real_t along;
		Vector2 point;
		bool of_a;
	};
	Entry e[4] = { { t.dot(p_a[0]), p_a[0], true }, { t.dot(p_a[1]), p_a[1], true }, { t.dot(p_b[0]), p_b[0], false }, { t.dot(p_b[1]), p_b[1], false } };
	// When the edges overlap along the tangent, the middle two of the four sorted end points bound
	// the shared stretch. With normal (0, 1), A from (0, -0.1) to (2, -0.1) and B from (1, 0) to
	// (3, 0), they lie at x = 1 and x = 2.
	std::stable_sort(e, e + 4, [](const Entry &l, const Entry &r) { return l.along < r.along; });
	for (int i = 1; i <= 2; i++) {
		const Vector2 p = e[i].point;
		// Project onto the other list's supporting line (through its first point, across the normal).
		const Vector2 other = e[i].of_a ? p_b[0] : p_a[0];
		const Vector2 proj = p - n * (p - other).dot(n);
		const Vector2 a = e[i].of_a ? p : proj;
		const Vector2 b = e[i].of_a ? proj : p;
		// The normal points from B to A, so a penetrating point of A lies lower along it than its
		// partner on B. Pairs less than about 1e-5 deep are dropped; an edge of A at -0.1 against
		// one of B at 0 passes.
		if (double(n.dot(a)) <= double(n.dot(b)) - 1e-5) {
			contacts_point_point(&a, &b, p_collector);
		}
	}
}

} // namespace

void _generate_contacts_from_supports(const Vector2 *p_points_a, int p_point_count_a, const Vector2 *p_points_b, int p_point_count_b, ContactCollector2D *p_collector) {
	// The side with fewer points goes first, so a segment against a point uses the same generator
	// as a point against a segment. The normal is negated with the exchange so that it still
	// points from the second side to the first, as the segment generator expects.
	if (p_point_count_a > p_point_count_b) {
		std::swap(p_points_a, p_points_b);
		std::swap(p_point_count_a, p_point_count_b);
		p_collector->swapped = !p_collector->swapped;
		p_collector->normal = -p_collector->normal;
	}
	const int ca = std::min(p_point_count_a, 2);
	const int cb = std::min(p_point_count_b, 2);
	if (ca == 1 && cb == 1) {
		contacts_point_point(p_points_a, p_points_b, p_collector);
	} else if (ca == 1 && cb == 2) {
		contacts_point_segment(p_points_a, p_points_b, p_collector);
	} else if (ca == 2 && cb == 2) {
		contacts_segment_segment(p_points_a, p_points_b, p_collector);
	} else {
		FAIL_MSG("Parameter \"contacts_func\" is null.");
	}
}

namespace {

// Holds the running result of one pair test. Each probe either finds a gap, which ends the test,
// or offers its overlap as the smallest so far; emit_contacts may run only when no probe found a
// gap. least_axis is kept pointing from B to A. Shapes and transforms are held by pointer and must
// outlive the object.
template <typename SA, typename SB, bool cast_a, bool cast_b, bool with_margin>
class AxisSeparationTest2D {
	const SA *shape_a;
	const SB *shape_b;
	const Transform2D *transform_a;
	const Transform2D *transform_b;
	real_t least_depth = 1e15f;
	Vector2 least_axis;
	Vector2 motion_a, motion_b;
	real_t margin_a, margin_b;
	ContactCollector2D *collector;

	template <typename S, bool cast>
	static void range(const S *p_shape, const Vector2 &p_axis, const Transform2D &p_transform, const Vector2 &p_motion, real_t &r_min, real_t &r_max) {
		if constexpr (cast) {
			zunar_shape_cast_range(*p_shape, p_motion, p_axis, p_transform, r_min, r_max);
		} else {
			p_shape->project_rangev(p_axis, p_transform, r_min, r_max);
		}
	}

	template <bool cast>
	static void supports(const ZunarShape2D *p_shape, const Vector2 &p_normal, const Transform2D &p_transform, const Vector2 &p_motion, Vector2 *r_points, int &r_amount) {
		if constexpr (cast) {
			p_shape->cast_supports(p_motion, p_normal, p_transform, r_points, r_amount);
		} else {
			p_shape->get_supports(p_transform.basis_xform_inv(p_normal).normalized(), r_points, r_amount);
			for (int i = 0; i < r_amount; i++) {
				r_points[i] = p_transform.xform(r_points[i]);
			}
		}
	}

public:
	AxisSeparationTest2D(const SA *p_a, const Transform2D &p_ta, const SB *p_b, const Transform2D &p_tb, ContactCollector2D *p_collector,
			const Vector2 &p_motion_a, const Vector2 &p_motion_b, real_t p_margin_a, real_t p_margin_b) :
			shape_a(p_a), shape_b(p_b), transform_a(&p_ta), transform_b(&p_tb), motion_a(p_motion_a), motion_b(p_motion_b), margin_a(p_margin_a), margin_b(p_margin_b), collector(p_collector) {}

	bool probe_axis(const Vector2 &p_axis) {
		Vector2 axis = p_axis;
		// Coinciding centres leave no direction to probe, so the vertical axis is used. Two
		// circles of radius 1 on one spot then overlap by 2 along it.
		if (std::abs(axis.x) < 1e-5f && std::abs(axis.y) < 1e-5f) {
			axis = Vector2(0, 1);
		}
		real_t min_a, max_a, min_b, max_b;
		range<SA, cast_a>(shape_a, axis, *transform_a, motion_a, min_a, max_a);
		range<SB, cast_b>(shape_b, axis, *transform_b, motion_b, min_b, max_b);
		if constexpr (with_margin) {
			min_a -= margin_a;
			max_a += margin_a;
			min_b -= margin_b;
			max_b += margin_b;
		}
		// B's range relative to A's: the net values are min_b - max_a and max_b - min_a.
		min_b = real_t(min_b - (max_a - min_a) * 0.5);
		max_b = real_t(max_b + (max_a - min_a) * 0.5);
		min_b = real_t(min_b - (min_a + max_a) * 0.5);
		max_b = real_t(max_b - (min_a + max_a) * 0.5);
		if (double(min_b) > 0.0 || double(max_b) < 0.0) {
			// The separating axis is remembered so that the next test of this pair can be settled
			// by a single probe. Ranges that merely touch give 0 and do not count as separated.
			if (collector && collector->axis_cache) {
				*collector->axis_cache = axis;
			}
			return false;
		}
		// The two values are how far B would have to slide one way or the other. With A at 0..2
		// and B at 1.5..3.5, min_b is -0.5 and max_b is 3.5, so the depth is 0.5 and the axis is
		// negated, because B lies on its positive side. Equal depths keep the axis probed first.
		const real_t dmin = std::abs(min_b);
		if (max_b < dmin) {
			if (max_b < least_depth) {
				least_depth = max_b;
				least_axis = axis;
			}
		} else if (dmin < least_depth) {
			least_depth = dmin;
			least_axis = -axis;
		}
		return true;
	}

	bool test_cached_axis() {
		// A zero vector means that nothing is cached. A cached axis that no longer separates the
		// shapes still competes for the smallest depth.
		if (collector && collector->axis_cache && !(collector->axis_cache->x == 0 && collector->axis_cache->y == 0)) {
			return probe_axis(*collector->axis_cache);
		}
		return true;
	}

	bool test_motion_axes() {
		if constexpr (cast_a) {
			// A swept shape gains sides along its path, so the direction of motion and its
			// perpendicular join the axes to probe.
			const Vector2 n = motion_a.normalized();
			if (!probe_axis(n) || !probe_axis(Vector2(n.y, -n.x))) {
				return false;
			}
		}
		if constexpr (cast_b) {
			const Vector2 n = motion_b.normalized();
			if (!probe_axis(n) || !probe_axis(Vector2(n.y, -n.x))) {
				return false;
			}
		}
		return true;
	}

	// A moving feature is taken at both its start and its end, so one cast gives two axes and two
	// casts give four.
	bool probe_point_pair(const Vector2 &p_a, const Vector2 &p_b) {
		if (!probe_axis((p_a - p_b).normalized())) {
			return false;
		}
		if constexpr (cast_a) {
			if (!probe_axis(((p_a + motion_a) - p_b).normalized())) {
				return false;
			}
		}
		if constexpr (cast_b) {
			if (!probe_axis((p_a - (p_b + motion_b)).normalized())) {
				return false;
			}
		}
		if constexpr (cast_a && cast_b) {
			if (!probe_axis(((p_a + motion_a) - (p_b + motion_b)).normalized())) {
				return false;
			}
		}
		return true;
	}

	void emit_contacts() {
		if (least_axis.x == 0 && least_axis.y == 0) {
			return;
		}
		if (!collector) {
			return;
		}
		// Set before the callback is looked at, so a caller that passes none still learns of the
		// collision.
		collector->collided = true;
		if (!collector->callback) {
			return;
		}
		Vector2 sa[2], sb[2];
		int na = 0, nb = 0;
		supports<cast_a>(shape_a, -least_axis, *transform_a, motion_a, sa, na);
		supports<cast_b>(shape_b, least_axis, *transform_b, motion_b, sb, nb);
		if constexpr (with_margin) {
			for (int i = 0; i < na; i++) {
				// The probes widened the ranges by the margins, so the supports move toward the
				// other shape by the same amount; otherwise the contacts would be shallower than
				// the measured depth.
				sa[i] += -least_axis * margin_a;
			}
			for (int i = 0; i < nb; i++) {
				sb[i] += least_axis * margin_b;
			}
		}
		collector->normal = least_axis;
		// A shape without support points (a polygon without vertices) collides without contacts.
		if (na > 0 && nb > 0) {
			_generate_contacts_from_supports(sa, na, sb, nb, collector);
		}
		// The shapes overlap, so the remembered separating axis no longer holds and goes back to
		// the empty value. Without a callback the method has already returned and the cache keeps
		// its axis.
		if (collector->axis_cache && !(collector->axis_cache->x == 0 && collector->axis_cache->y == 0)) {
			*collector->axis_cache = Vector2();
		}
	}
};

// World-space features of each shape type: face axes, sharp vertices and round centres.

template <typename F>
void for_each_face_axis(const ZunarSegmentShape2D &p_s, const Transform2D &p_t, F &&p_f) {
	const Vector2 d = (p_t.xform(p_s.get_b()) - p_t.xform(p_s.get_a())).normalized();
	p_f(Vector2(d.y, -d.x));
}
template <typename F>
void for_each_face_axis(const ZunarCircleShape2D &, const Transform2D &, F &&) {}
template <typename F>
void for_each_face_axis(const ZunarRectangleShape2D &, const Transform2D &p_t, F &&p_f) {
	p_f(p_t.columns[0].normalized()) && p_f(p_t.columns[1].normalized());
}
template <typename F>
void for_each_face_axis(const ZunarCapsuleShape2D &, const Transform2D &p_t, F &&p_f) {
	// The straight sides run along column 1, so column 0 gives their normal. The round ends are
	// covered by the feature points.
	p_f(p_t.columns[0].normalized());
}
template <typename F>
void for_each_face_axis(const ZunarConvexPolygonShape2D &p_s, const Transform2D &p_t, F &&p_f) {
	const int n = p_s.get_point_count();
	for (int i = 0; i < n; i++) {
		// The modulo closes the outline with the edge from the last point to the first.
		// Transforming the points before taking the perpendicular keeps it normal to the world
		// edge even under uneven scaling.
		const Vector2 d = (p_t.xform(p_s.get_point((i + 1) % n)) - p_t.xform(p_s.get_point(i))).normalized();
		if (!p_f(Vector2(d.y, -d.x))) {
			return;
		}
	}
}

// Only round shapes need axes between feature points: the shortest gap at a curved side lines up
// with a centre, a direction that no face axis has to match.
template <typename S>
constexpr bool is_round = std::is_same_v<S, ZunarCircleShape2D> || std::is_same_v<S, ZunarCapsuleShape2D>;

// Round shapes give their circle centres; the others their vertices.
template <typename F>
void for_each_feature_point(const ZunarSegmentShape2D &p_s, const Transform2D &p_t, F &&p_f) {
	p_f(p_t.xform(p_s.get_a())) && p_f(p_t.xform(p_s.get_b()));
}
template <typename F>
void for_each_feature_point(const ZunarCircleShape2D &, const Transform2D &p_t, F &&p_f) {
	p_f(p_t.get_origin());
}
template <typename F>
void for_each_feature_point(const ZunarRectangleShape2D &p_s, const Transform2D &p_t, F &&p_f) {
	const Vector2 h = p_s.get_half_extents();
	p_f(p_t.xform(Vector2(-h.x, -h.y))) && p_f(p_t.xform(Vector2(h.x, -h.y))) && p_f(p_t.xform(Vector2(-h.x, h.y))) && p_f(p_t.xform(Vector2(h.x, h.y)));
}
template <typename F>
void for_each_feature_point(const ZunarCapsuleShape2D &p_s, const Transform2D &p_t, F &&p_f) {
	const real_t e = p_s.get_half_length();
	p_f(p_t.get_origin() + p_t.columns[1] * e) && p_f(p_t.get_origin() + p_t.columns[1] * (e * real_t(-1.0)));
}
template <typename F>
void for_each_feature_point(const ZunarConvexPolygonShape2D &p_s, const Transform2D &p_t, F &&p_f) {
	for (int i = 0; i < p_s.get_point_count(); i++) {
		if (!p_f(p_t.xform(p_s.get_point(i)))) {
			return;
		}
	}
}

// Runs the probes in order and leaves at the first gap, without contacts. The casts are unchecked,
// so the shapes' real types must match the template arguments.
template <typename SA, typename SB, bool cast_a, bool cast_b, bool with_margin>
void sat_pair(const ZunarShape2D *p_a, const Transform2D &p_ta, const ZunarShape2D *p_b, const Transform2D &p_tb, ContactCollector2D *p_collector,
		const Vector2 &p_motion_a, const Vector2 &p_motion_b, real_t p_margin_a, real_t p_margin_b) {
	const SA &a = *static_cast<const SA *>(p_a);
	const SB &b = *static_cast<const SB *>(p_b);
	AxisSeparationTest2D<SA, SB, cast_a, cast_b, with_margin> test(&a, p_ta, &b, p_tb, p_collector, p_motion_a, p_motion_b, p_margin_a, p_margin_b);
	if (!test.test_cached_axis() || !test.test_motion_axes()) {
		return;
	}
	bool apart = false;
	// Returning false stops the feature walk at the first gap, so apart still holds the result
	// that ended it when the helper returns.
	auto probe = [&](const Vector2 &p_axis) {
		apart = !test.probe_axis(p_axis);
		return !apart;
	};
	for_each_face_axis(b, p_tb, probe);
	if (apart) {
		return;
	}
	for_each_face_axis(a, p_ta, probe);
	if (apart) {
		return;
	}
	if constexpr (is_round<SA> || is_round<SB>) {
		for_each_feature_point(a, p_ta, [&](const Vector2 &p_pa) {
			for_each_feature_point(b, p_tb, [&](const Vector2 &p_pb) {
				apart = !test.probe_point_pair(p_pa, p_pb);
				return !apart;
			});
			return !apart;
		});
		if (apart) {
			return;
		}
	}
	test.emit_contacts();
}

using PairFunc = void (*)(const ZunarShape2D *, const Transform2D &, const ZunarShape2D *, const Transform2D &, ContactCollector2D *,
		const Vector2 &, const Vector2 &, real_t, real_t);

// Row and column: segment, circle, rectangle, capsule, convex polygon; only the upper triangle.
template <bool ca, bool cb, bool m>
struct PairTable {
	// Slots below the diagonal stay null, since the caller puts the lower type first; a polygon
	// against a circle becomes row 1, column 4.
	static constexpr PairFunc table[5][5] = {
		{ sat_pair<ZunarSegmentShape2D, ZunarSegmentShape2D, ca, cb, m>, sat_pair<ZunarSegmentShape2D, ZunarCircleShape2D, ca, cb, m>,
				sat_pair<ZunarSegmentShape2D, ZunarRectangleShape2D, ca, cb, m>, sat_pair<ZunarSegmentShape2D, ZunarCapsuleShape2D, ca, cb, m>,
				sat_pair<ZunarSegmentShape2D, ZunarConvexPolygonShape2D, ca, cb, m> },
		{ nullptr, sat_pair<ZunarCircleShape2D, ZunarCircleShape2D, ca, cb, m>, sat_pair<ZunarCircleShape2D, ZunarRectangleShape2D, ca, cb, m>,
				sat_pair<ZunarCircleShape2D, ZunarCapsuleShape2D, ca, cb, m>, sat_pair<ZunarCircleShape2D, ZunarConvexPolygonShape2D, ca, cb, m> },
		{ nullptr, nullptr, sat_pair<ZunarRectangleShape2D, ZunarRectangleShape2D, ca, cb, m>, sat_pair<ZunarRectangleShape2D, ZunarCapsuleShape2D, ca, cb, m>,
				sat_pair<ZunarRectangleShape2D, ZunarConvexPolygonShape2D, ca, cb, m> },
		{ nullptr, nullptr, nullptr, sat_pair<ZunarCapsuleShape2D, ZunarCapsuleShape2D, ca, cb, m>, sat_pair<ZunarCapsuleShape2D, ZunarConvexPolygonShape2D, ca, cb, m> },
		{ nullptr, nullptr, nullptr, nullptr, sat_pair<ZunarConvexPolygonShape2D, ZunarConvexPolygonShape2D, ca, cb, m> },
	};
};

// The index is cast A + 2 * cast B + 4 * margin, so the order of the entries is fixed. A moving A
// with a margin gives 1 + 4 = 5, the entry <true, false, true>.
const PairFunc (*const variant_tables[8])[5] = {
	PairTable<false, false, false>::table,
	PairTable<true, false, false>::table,
	PairTable<false, true, false>::table,
	PairTable<true, true, false>::table,
	PairTable<false, false, true>::table,
	PairTable<true, false, true>::table,
	PairTable<false, true, true>::table,
	PairTable<true, true, true>::table,
};

} // namespace

// Checks both shapes, orders them by type and runs the variant that fits their motions and
// margins. Refused shapes also return false, so the result alone does not tell an error from a
// miss. With a null result callback it is a plain overlap test.
bool sat_2d_calculate_penetration(const ZunarShape2D *p_shape_A, const Transform2D &p_transform_A, const Vector2 &p_motion_A,
		const ZunarShape2D *p_shape_B, const Transform2D &p_transform_B, const Vector2 &p_motion_B,
		ZunarCollisionCallback2D p_result_callback, void *p_userdata, bool p_swap, Vector2 *r_sep_axis,
		real_t p_margin_A, real_t p_margin_B) {
	CHECK_NULL_V(p_shape_A, false);
	CHECK_NULL_V(p_shape_B, false);
	const PhysicsServer2D::ShapeType type_A = p_shape_A->get_type();
	CHECK_FAIL_V(type_A == PhysicsServer2D::SHAPE_WORLD_BOUNDARY, false);
	CHECK_FAIL_V(type_A == PhysicsServer2D::SHAPE_SEPARATION_RAY, false);
	CHECK_FAIL_V(p_shape_A->is_concave(), false);
	const PhysicsServer2D::ShapeType type_B = p_shape_B->get_type();
	CHECK_FAIL_V(type_B == PhysicsServer2D::SHAPE_WORLD_BOUNDARY, false);
	CHECK_FAIL_V(type_B == PhysicsServer2D::SHAPE_SEPARATION_RAY, false);
	CHECK_FAIL_V(p_shape_B->is_concave(), false);
	// Only the five convex kinds index the tables.
	CHECK_FAIL_V(type_A < PhysicsServer2D::SHAPE_SEGMENT || type_A > PhysicsServer2D::SHAPE_CONVEX_POLYGON, false);
	CHECK_FAIL_V(type_B < PhysicsServer2D::SHAPE_SEGMENT || type_B > PhysicsServer2D::SHAPE_CONVEX_POLYGON, false);

	ContactCollector2D collector;
	collector.callback = p_result_callback;
	collector.user_data = p_userdata;
	collector.swapped = p_swap;
	collector.axis_cache = r_sep_axis;

	const ZunarShape2D *A = p_shape_A, *B = p_shape_B;
	const Transform2D *tA = &p_transform_A, *tB = &p_transform_B;
	const Vector2 *mA = &p_motion_A, *mB = &p_motion_B;
	real_t marginA = p_margin_A, marginB = p_margin_B;
	// Shape, transform, motion and margin must trade places together, and the flag records the
	// exchange so that contacts still reach the callback in the requested order.
	if (type_A > type_B) {
		std::swap(A, B);
		std::swap(tA, tB);
		std::swap(mA, mB);
		std::swap(marginA, marginB);
		collector.swapped = !collector.swapped;
	}
	// A motion of exactly zero picks the plain variant, which skips the motion axes and the swept
	// projections.
	const bool cast_a = !(mA->x == 0 && mA->y == 0);
	const bool cast_b = !(mB->x == 0 && mB->y == 0);
	const bool with_margin = !(marginA == 0) || !(marginB == 0);
	const int k = int(cast_a) + 2 * int(cast_b) + 4 * int(with_margin);
	const PairFunc collision_func = variant_tables[k][A->get_type() - PhysicsServer2D::SHAPE_SEGMENT][B->get_type() - PhysicsServer2D::SHAPE_SEGMENT];
	CHECK_NULL_V(collision_func, false);
	collision_func(A, *tA, B, *tB, &collector, *mA, *mB, marginA, marginB);
	return collector.collided;
}
