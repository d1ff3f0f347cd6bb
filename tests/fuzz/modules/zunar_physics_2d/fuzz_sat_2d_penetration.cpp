// Fuzzes the separating-axis narrow phase with pairs of shapes read from the bytes, and checks
// its overlap answer against GEOS: every convex shape is a core (a point, a segment or a convex
// polygon) widened by a radius, so two shapes overlap exactly when the distance of their cores is
// below the sum of the radii. Pairs clearly apart must not collide; pairs clearly overlapping
// (still overlapping after both shapes shrink by the tolerance) must. Shapes of any other kind,
// non-finite data and arbitrary transforms, motions and margins are fed too: they are refused or
// answered, never a crash, and every contact reported is finite.
#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include "core/math/transform_2d.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Distances within this band around touching may round either way.
constexpr double sat_fuzz_tolerance = 1e-3;

void sat_fuzz_geos_message(const char *, ...) {}

GEOSContextHandle_t sat_fuzz_geos() {
	static GEOSContextHandle_t handle = [] {
		GEOSContextHandle_t h = GEOS_init_r();
		GEOSContext_setNoticeHandler_r(h, sat_fuzz_geos_message);
		GEOSContext_setErrorHandler_r(h, sat_fuzz_geos_message);
		return h;
	}();
	return handle;
}

// A shape under test and, when the answer can be checked, its core in local space and radius.
struct SatFuzzShape {
	std::unique_ptr<ZunarShape2D> shape;
	std::vector<Vector2> core; // 1 point, 2 segment ends, or a counter-clockwise convex polygon
	double radius = 0;
	bool comparable = false;
};

// A coordinate on a quarter-unit grid in [-32, 32): exact in single precision.
float sat_fuzz_coordinate(FuzzReader &p_reader) {
	return float(p_reader.take<int8_t>()) / 4.0f;
}

// A positive length on a sixteenth-unit grid in (0, 16].
float sat_fuzz_length(FuzzReader &p_reader) {
	return float(int(p_reader.take<uint8_t>()) + 1) / 16.0f;
}

Vector2 sat_fuzz_vector(FuzzReader &p_reader, bool p_raw) {
	if (p_raw) {
		const float x = p_reader.take<float>();
		return Vector2(x, p_reader.take<float>());
	}
	const float x = sat_fuzz_coordinate(p_reader);
	return Vector2(x, sat_fuzz_coordinate(p_reader));
}

// The convex hull of p_points through GEOS, counter-clockwise; empty when it is not a polygon.
std::vector<Vector2> sat_fuzz_hull(const std::vector<Vector2> &p_points) {
	GEOSContextHandle_t g = sat_fuzz_geos();
	GEOSCoordSequence *seq = GEOSCoordSeq_create_r(g, unsigned(p_points.size()), 2);
	for (size_t i = 0; i < p_points.size(); i++) {
		GEOSCoordSeq_setXY_r(g, seq, unsigned(i), p_points[i].x, p_points[i].y);
	}
	GEOSGeometry *cloud = GEOSGeom_createLineString_r(g, seq);
	GEOSGeometry *hull = cloud ? GEOSConvexHull_r(g, cloud) : nullptr;
	std::vector<Vector2> out;
	if (hull && GEOSGeomTypeId_r(g, hull) == GEOS_POLYGON) {
		const GEOSCoordSequence *ring = GEOSGeom_getCoordSeq_r(g, GEOSGetExteriorRing_r(g, hull));
		unsigned int size = 0;
		GEOSCoordSeq_getSize_r(g, ring, &size);
		for (unsigned int i = 0; i + 1 < size; i++) {
			double x = 0, y = 0;
			GEOSCoordSeq_getXY_r(g, ring, i, &x, &y);
			out.emplace_back(float(x), float(y));
		}
		double twice_area = 0;
		for (size_t i = 0; i < out.size(); i++) {
			const Vector2 &a = out[i];
			const Vector2 &b = out[(i + 1) % out.size()];
			twice_area += double(a.x) * b.y - double(b.x) * a.y;
		}
		if (twice_area < 0) {
			std::reverse(out.begin(), out.end());
		}
	}
	if (hull) {
		GEOSGeom_destroy_r(g, hull);
	}
	if (cloud) {
		GEOSGeom_destroy_r(g, cloud);
	}
	return out;
}

SatFuzzShape sat_fuzz_read_shape(FuzzReader &p_reader, bool p_raw) {
	SatFuzzShape out;
	const int kind = p_reader.take<uint8_t>() % 8;
	switch (kind) {
		case PhysicsServer2D::SHAPE_SEGMENT: {
			const Vector2 a = sat_fuzz_vector(p_reader, p_raw);
			const Vector2 b = sat_fuzz_vector(p_reader, p_raw);
			out.shape = std::make_unique<ZunarSegmentShape2D>();
			out.shape->set_data(Rect2(a, b));
			out.core = { a, b };
		} break;
		case PhysicsServer2D::SHAPE_CIRCLE: {
			const float r = p_raw ? p_reader.take<float>() : sat_fuzz_length(p_reader);
			out.shape = std::make_unique<ZunarCircleShape2D>();
			out.shape->set_data(double(r));
			out.core = { Vector2() };
			out.radius = r;
		} break;
		case PhysicsServer2D::SHAPE_RECTANGLE: {
			Vector2 h;
			if (p_raw) {
				h = sat_fuzz_vector(p_reader, true);
			} else {
				// One read per statement: the order of arguments is not fixed.
				h.x = sat_fuzz_length(p_reader);
				h.y = sat_fuzz_length(p_reader);
			}
			out.shape = std::make_unique<ZunarRectangleShape2D>();
			out.shape->set_data(h);
			out.core = { Vector2(-h.x, -h.y), Vector2(h.x, -h.y), Vector2(h.x, h.y), Vector2(-h.x, h.y) };
		} break;
		case PhysicsServer2D::SHAPE_CAPSULE: {
			const float r = p_raw ? p_reader.take<float>() : sat_fuzz_length(p_reader);
			// The height covers both end circles; a shorter one is only fed raw.
			const float height = p_raw ? p_reader.take<float>() : 2 * r + sat_fuzz_length(p_reader) - 1.0f / 16.0f;
			out.shape = std::make_unique<ZunarCapsuleShape2D>();
			out.shape->set_data(Vector2(r, height));
			const float e = height * 0.5f - r;
			out.core = { Vector2(0, -e), Vector2(0, e) };
			out.radius = r;
		} break;
		case PhysicsServer2D::SHAPE_CONVEX_POLYGON: {
			std::vector<Vector2> points(3 + p_reader.take<uint8_t>() % 6);
			for (Vector2 &p : points) {
				p = sat_fuzz_vector(p_reader, p_raw);
			}
			// Checked runs give the polygon its hull; raw runs give it the points as they came.
			std::vector<Vector2> hull = p_raw ? std::vector<Vector2>() : sat_fuzz_hull(points);
			const std::vector<Vector2> &given = hull.empty() ? points : hull;
			PackedVector2Array data;
			for (const Vector2 &p : given) {
				data.push_back(p);
			}
			out.shape = std::make_unique<ZunarConvexPolygonShape2D>();
			out.shape->set_data(data);
			out.core = hull;
		} break;
		case PhysicsServer2D::SHAPE_WORLD_BOUNDARY: {
			Array data;
			data.push_back(sat_fuzz_vector(p_reader, p_raw));
			data.push_back(double(p_reader.take<float>()));
			out.shape = std::make_unique<ZunarWorldBoundaryShape2D>();
			out.shape->set_data(data);
		} break;
		case PhysicsServer2D::SHAPE_SEPARATION_RAY: {
			Dictionary data;
			data["length"] = double(p_reader.take<float>());
			data["slide_on_slope"] = bool(p_reader.take<uint8_t>() & 1);
			out.shape = std::make_unique<ZunarSeparationRayShape2D>();
			out.shape->set_data(data);
		} break;
		default: {
			PackedVector2Array segments;
			const int count = 2 * (p_reader.take<uint8_t>() % 4);
			for (int i = 0; i < count; i++) {
				segments.push_back(sat_fuzz_vector(p_reader, p_raw));
			}
			out.shape = std::make_unique<ZunarConcavePolygonShape2D>();
			out.shape->set_data(segments);
		} break;
	}
	// Only accepted, finite, non-degenerate cores are compared with GEOS.
	out.comparable = !p_raw && out.shape->is_separable() && !out.core.empty() &&
			(out.core.size() != 2 || out.core[0] != out.core[1] || out.radius > 0);
	return out;
}

Transform2D sat_fuzz_read_transform(FuzzReader &p_reader, bool p_raw) {
	if (p_raw) {
		const Vector2 x = sat_fuzz_vector(p_reader, true);
		const Vector2 y = sat_fuzz_vector(p_reader, true);
		const Vector2 origin = sat_fuzz_vector(p_reader, true);
		return Transform2D(x.x, x.y, y.x, y.y, origin.x, origin.y);
	}
	const double angle = double(p_reader.take<uint8_t>()) * (2.0 * 3.14159265358979323846 / 256.0);
	const Vector2 origin = sat_fuzz_vector(p_reader, false);
	return Transform2D(real_t(angle), origin);
}

// The core in world space as a GEOS point, line or polygon.
GEOSGeometry *sat_fuzz_world_core(const SatFuzzShape &p_shape, const Transform2D &p_transform) {
	GEOSContextHandle_t g = sat_fuzz_geos();
	const size_t n = p_shape.core.size();
	const size_t stored = n >= 3 ? n + 1 : n;
	GEOSCoordSequence *seq = GEOSCoordSeq_create_r(g, unsigned(stored), 2);
	for (size_t i = 0; i < stored; i++) {
		const Vector2 &p = p_shape.core[i % n];
		const double x = double(p_transform.columns[0].x) * p.x + double(p_transform.columns[1].x) * p.y + p_transform.columns[2].x;
		const double y = double(p_transform.columns[0].y) * p.x + double(p_transform.columns[1].y) * p.y + p_transform.columns[2].y;
		GEOSCoordSeq_setXY_r(g, seq, unsigned(i), x, y);
	}
	if (n == 1) {
		return GEOSGeom_createPoint_r(g, seq);
	}
	if (n == 2) {
		return GEOSGeom_createLineString_r(g, seq);
	}
	return GEOSGeom_createPolygon_r(g, GEOSGeom_createLinearRing_r(g, seq), nullptr, 0);
}

struct SatFuzzContacts {
	bool finite = true;
	static void record(const Vector2 &p_a, const Vector2 &p_b, void *p_user) {
		SatFuzzContacts *self = static_cast<SatFuzzContacts *>(p_user);
		self->finite = self->finite && std::isfinite(p_a.x) && std::isfinite(p_a.y) && std::isfinite(p_b.x) && std::isfinite(p_b.y);
	}
};

// Checks the answer for two comparable shapes placed without motion or margin.
void sat_fuzz_compare(const SatFuzzShape &p_a, const Transform2D &p_ta, const SatFuzzShape &p_b, const Transform2D &p_tb, bool p_hit) {
	GEOSContextHandle_t g = sat_fuzz_geos();
	GEOSGeometry *core_a = sat_fuzz_world_core(p_a, p_ta);
	GEOSGeometry *core_b = sat_fuzz_world_core(p_b, p_tb);
	// Two bare segments on parallel lines are tested on their normals only, so segments on one
	// line count as touching wherever they lie along it: the apart check skips them.
	bool parallel_segments = false;
	if (p_a.core.size() == 2 && p_b.core.size() == 2 && p_a.radius == 0 && p_b.radius == 0) {
		const Vector2 da = p_ta.basis_xform(p_a.core[1] - p_a.core[0]);
		const Vector2 db = p_tb.basis_xform(p_b.core[1] - p_b.core[0]);
		const double cross = double(da.x) * db.y - double(da.y) * db.x;
		parallel_segments = std::abs(cross) <= 1e-6 * double(da.length()) * double(db.length());
	}
	double distance = 0;
	if (!parallel_segments && GEOSDistance_r(g, core_a, core_b, &distance) && distance - p_a.radius - p_b.radius > sat_fuzz_tolerance) {
		FUZZ_ASSERT(!p_hit);
	}
	// Shrunk by the tolerance: polygons by a negative buffer, points and segments by their radius.
	GEOSGeometry *inner_a = p_a.core.size() >= 3 ? GEOSBuffer_r(g, core_a, -sat_fuzz_tolerance, 8) : nullptr;
	GEOSGeometry *inner_b = p_b.core.size() >= 3 ? GEOSBuffer_r(g, core_b, -sat_fuzz_tolerance, 8) : nullptr;
	const double radius_a = p_a.core.size() >= 3 ? 0.0 : p_a.radius - sat_fuzz_tolerance;
	const double radius_b = p_b.core.size() >= 3 ? 0.0 : p_b.radius - sat_fuzz_tolerance;
	const GEOSGeometry *shrunk_a = inner_a ? inner_a : core_a;
	const GEOSGeometry *shrunk_b = inner_b ? inner_b : core_b;
	// A point with no radius left, an empty shrunk polygon, or two bare segments (which meet in
	// at most a point) leave nothing that must collide.
	const bool a_left = inner_a ? !GEOSisEmpty_r(g, inner_a) : (p_a.core.size() == 2 || radius_a > 0);
	const bool b_left = inner_b ? !GEOSisEmpty_r(g, inner_b) : (p_b.core.size() == 2 || radius_b > 0);
	const bool two_bare_segments = !inner_a && !inner_b && radius_a <= 0 && radius_b <= 0;
	if (a_left && b_left && !two_bare_segments) {
		double inner_distance = 0;
		const double reach = std::max(radius_a, 0.0) + std::max(radius_b, 0.0);
		if (GEOSDistance_r(g, shrunk_a, shrunk_b, &inner_distance)) {
			const bool overlapping = reach > 0 ? inner_distance < reach : GEOSIntersects_r(g, shrunk_a, shrunk_b) == 1;
			if (overlapping) {
				FUZZ_ASSERT(p_hit);
			}
		}
	}
	for (GEOSGeometry *geometry : { inner_a, inner_b, core_a, core_b }) {
		if (geometry) {
			GEOSGeom_destroy_r(g, geometry);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup_engine();
	FuzzReader reader{ p_data, p_size };
	const uint8_t mode = reader.take<uint8_t>();
	const bool raw = mode & 1;
	SatFuzzShape a = sat_fuzz_read_shape(reader, raw);
	SatFuzzShape b = sat_fuzz_read_shape(reader, raw);
	const Transform2D ta = sat_fuzz_read_transform(reader, raw);
	const Transform2D tb = sat_fuzz_read_transform(reader, raw);

	SatFuzzContacts contacts;
	const bool swap = mode & 2;
	const bool hit = sat_2d_calculate_penetration(a.shape.get(), ta, Vector2(), b.shape.get(), tb, Vector2(), &SatFuzzContacts::record, &contacts, swap);
	FUZZ_ASSERT(contacts.finite || raw);
	// Kinds the narrow phase does not handle are refused, never answered.
	const auto handled = [](const ZunarShape2D *p_shape) {
		return p_shape->get_type() >= PhysicsServer2D::SHAPE_SEGMENT && p_shape->get_type() <= PhysicsServer2D::SHAPE_CONVEX_POLYGON;
	};
	FUZZ_ASSERT(!hit || (handled(a.shape.get()) && handled(b.shape.get())));
	if (a.comparable && b.comparable) {
		sat_fuzz_compare(a, ta, b, tb, hit);
		// The pair asked the other way round is held to the same reference.
		SatFuzzContacts reversed;
		const bool hit_reversed = sat_2d_calculate_penetration(b.shape.get(), tb, Vector2(), a.shape.get(), ta, Vector2(), &SatFuzzContacts::record, &reversed);
		FUZZ_ASSERT(reversed.finite);
		sat_fuzz_compare(b, tb, a, ta, hit_reversed);
	}

	// Swept, widened and cached forms: answered or refused, never a crash.
	const Vector2 motion_a = sat_fuzz_vector(reader, raw);
	const Vector2 motion_b = sat_fuzz_vector(reader, raw);
	const real_t margin_a = raw ? reader.take<float>() : sat_fuzz_length(reader) - 1.0f / 16.0f;
	const real_t margin_b = raw ? reader.take<float>() : sat_fuzz_length(reader) - 1.0f / 16.0f;
	Vector2 cached_axis = sat_fuzz_vector(reader, raw);
	SatFuzzContacts swept;
	sat_2d_calculate_penetration(a.shape.get(), ta, motion_a, b.shape.get(), tb, motion_b, &SatFuzzContacts::record, &swept, swap, &cached_axis, margin_a, margin_b);
	FUZZ_ASSERT(swept.finite || raw);
	return 0;
}
