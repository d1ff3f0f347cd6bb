// RendererCanvasCull, the recording calls: every canvas_item_add_ operation appends draw command
// records to its item. Lines, polylines, rectangles and ellipses are tessellated here, once, with
// a geometric antialiasing fringe that fades to transparent over a feather width.
#include "servers/rendering/renderer_canvas_cull.h"

#include <utility>

#include "core/math/geometry_2d.h"
#include "core/math/math_funcs.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/storage/mesh_storage.h"
#include "servers/rendering/storage/particles_storage.h"

using CanvasCommand = RendererCanvasRender::Item;

namespace {

// Feather width in the item's own units, since it is applied to points before any transform. The
// line, polyline, rectangle and ellipse calls share it, so changing it moves the edge of all four.
constexpr float FEATHER_SIZE = 1.25f;

// The band width to draw an antialiased line with: the fringe adds up to one feather width.
float line_width_for_antialiasing(float p_width) {
	// Three ranges that join without a jump. With a feather of 1.25, widths up to 2.5 are halved
	// (2 gives 1), widths above 5 lose 0.625 (10 gives 9.375), and the range between blends the
	// two: 3.75 gives 2.5. At 5 the blend and the last formula both give 4.375.
	const double w = p_width;
	const double f = FEATHER_SIZE;
	// Written as a negated test so that NaN is returned unchanged along with zero and negative
	// widths. Negative widths have to survive because the callers use the sign to choose thin line
	// drawing.
	if (!(w > 0.0)) {
		return p_width;
	}
	if (w <= 2.0 * f + 0.00001) {
		return float(w * 0.5);
	}
	if (w <= 4.0 * f + 0.00001) {
		return float(((w - f * 0.5) - w * 0.5) * ((w - 2.0 * f) / (4.0 * f - 2.0 * f)) + w * 0.5);
	}
	return float(w - f * 0.5);
}

// Unit direction from point p_index to the next one, or p_fallback at the last point or for a
// degenerate segment.
Vector2 polyline_segment_direction(const Vector<Point2> &p_points, int p_index, const Vector2 &p_fallback) {
	if (p_index == p_points.size() - 1) {
		return p_fallback;
	}
	// Normalizing a zero-length segment yields a zero vector, so coincident points take the
	// fallback. The polyline loop passes the previous direction, which lets repeated points
	// continue the line straight.
	const Vector2 dir = (p_points[p_index + 1] - p_points[p_index]).normalized();
	return dir.is_zero_approx() ? p_fallback : dir;
}

// The offset direction at a polyline vertex, lengthened so that the two offset edges meet (at
// most three times).
Vector2 polyline_join_vector(const Vector2 &p_next, const Vector2 &p_prev) {
	// For unit directions this is the normalized difference of the two, which lies on the bisector
	// of the corner. Dividing it by the sine of its angle to the segment gives the mitre. Going
	// (1, 0) then (0, 1), the join is (0.707, -0.707), the sine 0.707 and the result (1, -1).
	Vector2 join = (p_next.length() * p_prev - p_prev.length() * p_next).normalized();
	const float s = Math::sin(join.angle_to(p_prev));
	float factor;
	// The sine vanishes for a straight continuation and for a full reversal, where the bisector is
	// undefined or parallel to the line. The plain perpendicular is used instead, which also keeps
	// the division below away from zero.
	if (Math::abs(s) < 0.00001f || p_next.is_equal_approx(p_prev)) {
		join = Vector2(p_next.y, -p_next.x);
		factor = 1.0f;
	} else {
		// The sign of the sine matters: it turns the join to the same side for left and right
		// turns. Going (1, 0) then (0, -1) gives a sine of -0.707 and the result (-1, -1), still
		// on the side of (0, -1). The limit of 3 stops sharp corners from shooting out into long
		// spikes.
		factor = CLAMP(1.0f / s, -3.0f, 3.0f);
	}
	if (join.is_zero_approx()) {
		join = Vector2(p_next.y, -p_next.x);
	}
	return join * factor;
}

Color canvas_transparent(const Color &p_color) {
	// Keeps red, green and blue so that interpolation across the fringe changes the alpha alone
	// and does not drift towards black.
	return Color(p_color.r, p_color.g, p_color.b, 0.0f);
}

// Fills a four-point primitive: points in perimeter order and their colours.
void canvas_set_quad(CanvasCommand::CommandPrimitive *p_primitive, const Vector2 &p_a, const Vector2 &p_b, const Vector2 &p_c, const Vector2 &p_d, const Color &p_ca, const Color &p_cb, const Color &p_cc, const Color &p_cd) {
	p_primitive->point_count = 4;
	p_primitive->points[0] = p_a;
	p_primitive->points[1] = p_b;
	p_primitive->points[2] = p_c;
	p_primitive->points[3] = p_d;
	p_primitive->colors[0] = p_ca;
	p_primitive->colors[1] = p_cb;
	p_primitive->colors[2] = p_cc;
	p_primitive->colors[3] = p_cd;
}

// One piece of a fringe: four points and whether its last two points are on the outer edge (a
// border) or only its first one is inside (a corner).
struct FringePiece {
	// Used for the error message when the piece cannot be appended; it has no effect on the
	// geometry.
	const char *name;
	Vector2 points[4];
	bool corner;
};

// Appends the eight fringe pieces of a line or rectangle, in order; false when an append failed
// (reported with the piece's name).
bool canvas_append_fringe(CanvasCommand *p_item, const FringePiece (&p_pieces)[8], const Color &p_color) {
	const Color c = p_color;
	const Color c0 = canvas_transparent(p_color);
	for (const FringePiece &piece : p_pieces) {
		CanvasCommand::CommandPrimitive *primitive = p_item->alloc_command<CanvasCommand::CommandPrimitive>();
		// Stops at the first failure. Pieces appended before it stay in the item.
		if (!primitive) {
			ERROR_MSG(vformat("Parameter \"%s\" is null.", piece.name));
			return false;
		}
		// Point 0 touches the body and is opaque, points 1 and 2 are on the outer edge and
		// transparent. Point 3 is back on the body for a border, but on the outer edge for a
		// corner, so a corner fades away from its single inner point.
		canvas_set_quad(primitive, piece.points[0], piece.points[1], piece.points[2], piece.points[3], c, c0, c0, piece.corner ? c0 : c);
	}
	return true;
}

RendererMeshStorage *canvas_commands_mesh_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	// Null when there is no compositor; both callers test for it and skip their mesh instance
	// work.
	return compositor ? compositor->get_mesh_storage() : nullptr;
}

} // namespace

// Builds the line as a quad around its centre and, when antialiased, surrounds it with eight
// fringe quads. The body command is appended first, so it precedes its fringe in the item's
// command list.
void RendererCanvasCull::canvas_item_add_line(RID p_item, const Point2 &p_from, const Point2 &p_to, const Color &p_color, float p_width, bool p_antialiased) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandPrimitive *line = canvas_item->alloc_command<CanvasCommand::CommandPrimitive>();
	CHECK_NULL(line);

	// Unit perpendicular of the line. From (0, 0) to (10, 0) it is (0, 1), so a plain width of 2
	// gives the corners (0, 1), (0, -1), (10, -1) and (10, 1). A zero-length line gives a zero
	// vector and a quad without area.
	const Vector2 t = Vector2(p_from.y - p_to.y, p_to.x - p_from.x).normalized();
	if (p_antialiased) {
		// Has to run before the half width is taken, as the body is narrowed to make room for the
		// fringe. A requested width of 2 leaves a body of 1.
		p_width = line_width_for_antialiasing(p_width);
	}
	const Vector2 h = (t * p_width) * 0.5f;
	Vector2 p0, p1, p2, p3;
	if (p_width >= 0.0f) {
		p0 = p_from + h;
		p1 = p_from - h;
		p2 = p_to - h;
		p3 = p_to + h;
		line->point_count = 4;
		line->points[0] = p0;
		line->points[1] = p1;
		line->points[2] = p2;
		line->points[3] = p3;
	} else {
		// A negative width records a two-point primitive. The four corners are still set, in pairs
		// on the centre line, because the fringe below is built from them.
		p0 = p_from;
		p1 = p_from;
		p2 = p_to;
		p3 = p_to;
		line->point_count = 2;
		line->points[0] = p_from;
		line->points[1] = p_to;
	}
	for (uint32_t i = 0; i < line->point_count; i++) {
		line->colors[i] = p_color;
	}
	if (!p_antialiased) {
		return;
	}

	// Bodies thinner than one unit get a proportionally thinner fringe, so that hairlines do not
	// look wider than they should. A narrowed width of 0.4 gives a feather of 0.5.
	const float feather = (p_width >= 0.0f && p_width < 1.0f) ? FEATHER_SIZE * p_width : FEATHER_SIZE;
	// Points backwards, out of the start of the line. The start pieces therefore add uf and the
	// end pieces subtract it.
	const Vector2 u = (p_from - p_to).normalized();
	const Vector2 tf = t * feather;
	const Vector2 uf = u * feather;
	// The first two borders run along the sides p0 to p3 and p1 to p2, the next two close the
	// start and the end. Each corner piece fills the square between two neighbouring borders.
	const FringePiece pieces[8] = {
		{ "left_border", { p0, p0 + tf, p3 + tf, p3 }, false },
		{ "right_border", { p1, p1 - tf, p2 - tf, p2 }, false },
		{ "top_border", { p0, p0 + uf, p1 + uf, p1 }, false },
		{ "bottom_border", { p3, p3 - uf, p2 - uf, p2 }, false },
		{ "top_left_corner", { p0, p0 + uf, p0 + tf + uf, p0 + tf }, true },
		{ "top_right_corner", { p1, p1 + uf, p1 - tf + uf, p1 - tf }, true },
		{ "bottom_left_corner", { p3, p3 - uf, p3 + tf - uf, p3 + tf }, true },
		{ "bottom_right_corner", { p2, p2 - uf, p2 - tf - uf, p2 - tf }, true },
	};
	canvas_append_fringe(canvas_item, pieces, p_color);
}

// Turns the points into one triangle strip with mitred joins, plus a left and a right fringe strip
// when antialiased. A path whose first and last points coincide is treated as closed and gets no
// caps.
void RendererCanvasCull::canvas_item_add_polyline(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, float p_width, bool p_antialiased) {
	CHECK_FAIL(p_points.size() < 2);
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	// Allocated ahead of the fringe commands to come first in the item's list, although its
	// polygon is filled in at the very end.
	CanvasCommand::CommandPolygon *pline = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
	CHECK_NULL(pline);

	if (p_antialiased) {
		p_width = line_width_for_antialiasing(p_width);
	}
	const int point_count = p_points.size();

	// Negative widths are recorded as a line strip through the points themselves, without any
	// tessellation.
	if (p_width < 0) {
		if (p_antialiased) {
			WARN_MSG("Antialiasing is not supported for thin polylines drawn using line strips (`p_width < 0`).");
		}
		pline->primitive = RenderingServerEnums::PRIMITIVE_LINE_STRIP;
		if (p_colors.size() == 1 || p_colors.size() == point_count) {
			pline->polygon.create(Vector<int>(), p_points, p_colors);
		} else {
			// Other colour counts are brought to one per point. Three colours for five points
			// become A, B, C, C, C, surplus colours are dropped, and no colours at all means
			// white. The empty case must be handled first because the fill reads the last colour.
			Vector<Color> colors;
			if (p_colors.is_empty()) {
				colors.push_back(Color(1, 1, 1, 1));
			} else {
				colors.resize(point_count);
				Color *w = colors.ptrw();
				const Color *r = p_colors.ptr();
				const int color_count = p_colors.size();
				for (int i = 0; i < point_count; i++) {
					w[i] = i < color_count ? r[i] : r[color_count - 1];
				}
			}
			pline->polygon.create(Vector<int>(), p_points, colors);
		}
		return;
	}

	const Point2 *points = p_points.ptr();
	// The caller closes a path by repeating its first point at the end; nothing here adds a
	// closing segment.
	const bool is_closed = points[0].is_equal_approx(points[point_count - 1]);

	// Direction of the first segment with a length, skipping repeated points at the start. The
	// next loop does the same from the end. If all points coincide, both stay zero.
	Vector2 first_dir;
	for (int i = 1; i < point_count; i++) {
		first_dir = (points[i] - points[i - 1]).normalized();
		if (!first_dir.is_zero_approx()) {
			break;
		}
	}
	Vector2 last_dir;
	for (int i = point_count - 1; i >= 1; i--) {
		last_dir = (points[i] - points[i - 1]).normalized();
		if (!last_dir.is_zero_approx()) {
			break;
		}
	}

	// Open antialiased lines need room for caps: two transparent vertices before and two after the
	// body strip. In the fringes it is two before and three after. With three points that makes 10
	// body vertices and 11 per fringe, and the regular vertices start at index 2.
	const bool with_caps = p_antialiased && !is_closed;
	const int strip_size = point_count * 2 + (with_caps ? 4 : 0);
	const int offset = with_caps ? 2 : 0;
	const int fringe_size = point_count * 2 + (is_closed ? 0 : 5);

	Vector<Point2> strip_points;
	Vector<Color> strip_colors;
	strip_points.resize(strip_size);
	strip_colors.resize(strip_size);
	// Raw pointers are taken after the final resize. The vectors must not be resized or copied
	// until the loop has filled them, since that could move the storage or share it between
	// copies.
	Point2 *sp = strip_points.ptrw();
	Color *sc = strip_colors.ptrw();

	Vector<Point2> left_points, right_points;
	Vector<Color> left_colors, right_colors;
	Point2 *lp = nullptr, *rp = nullptr;
	Color *lc = nullptr, *rc = nullptr;
	CanvasCommand::CommandPolygon *pline_left = nullptr;
	CanvasCommand::CommandPolygon *pline_right = nullptr;
	float feather = 0.0f;
	if (p_antialiased) {
		left_points.resize(fringe_size);
		left_colors.resize(fringe_size);
		right_points.resize(fringe_size);
		right_colors.resize(fringe_size);
		lp = left_points.ptrw();
		lc = left_colors.ptrw();
		rp = right_points.ptrw();
		rc = right_colors.ptrw();
		// Same rule as for single lines: a body narrower than one unit shrinks its feather in
		// proportion.
		feather = p_width < 1.0f ? FEATHER_SIZE * p_width : FEATHER_SIZE;
		pline_left = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
		CHECK_NULL(pline_left);
		pline_right = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
		CHECK_NULL(pline_right);
	}

	const float half_width = p_width * 0.5f;
	// White until the first colour is read. Once the colours run out, the last one read stays in
	// effect for the remaining points.
	Color color(1, 1, 1, 1);
	Color color0(1, 1, 1, 0);
	Vector2 prev_dir;
	const int color_count = p_colors.size();
	for (int i = 0; i < point_count; i++) {
		const Point2 p = points[i];
		// Must be computed before prev_dir is replaced for closed paths: at the last point it
		// falls back to prev_dir, which then still holds the direction of the final segment.
		const Vector2 next_dir = polyline_segment_direction(p_points, i, prev_dir);
		// The first and last vertices of a closed path are the same corner, seen once as (last,
		// first) and once as (first, last). The join vector comes out the same for an ordinary
		// corner in either order, so the two ends of the strip meet without a gap.
		if (is_closed) {
			if (i == 0) {
				prev_dir = last_dir;
			} else if (i == point_count - 1) {
				prev_dir = first_dir;
			}
		}
		Vector2 join;
		// Open ends are cut square, using the perpendicular on the same side that the join vector
		// produces. For the direction (1, 0) that is (0, -1).
		if (!is_closed && i == 0) {
			join = Vector2(first_dir.y, -first_dir.x);
		} else if (!is_closed && i == point_count - 1) {
			join = Vector2(last_dir.y, -last_dir.x);
		} else {
			join = polyline_join_vector(next_dir, prev_dir);
		}
		if (i < color_count) {
			color = p_colors[i];
			color0 = canvas_transparent(color);
		}
		// The plus side feeds the even strip vertices and the left fringe, the minus side the odd
		// ones and the right fringe. Keeping this alternation is what makes the triangle strip
		// valid.
		const Vector2 side = join * half_width;
		sp[offset + i * 2] = p + side;
		sp[offset + i * 2 + 1] = p - side;
		sc[offset + i * 2] = color;
		sc[offset + i * 2 + 1] = color;

		if (p_antialiased) {
			// Scaled by the join as well, so the fringe is mitred like the body and keeps its
			// width around corners.
			const Vector2 edge = join * feather;
			lp[offset + i * 2] = p + side;
			lc[offset + i * 2] = color;
			lp[offset + i * 2 + 1] = p + side + edge;
			lc[offset + i * 2 + 1] = color0;
			rp[offset + i * 2] = p - side;
			rc[offset + i * 2] = color;
			rp[offset + i * 2 + 1] = p - side - edge;
			rc[offset + i * 2 + 1] = color0;

			if (!is_closed && i == 0) {
				// Start cap: the slots reserved by offset receive the body and fringe edges pushed
				// back by one feather. All of them are transparent, so the strip fades in towards
				// the first point.
				const Vector2 cap = -next_dir * feather;
				sp[0] = p + side + cap;
				sp[1] = p - side + cap;
				sc[0] = color0;
				sc[1] = color0;
				lp[0] = p + side + cap;
				lp[1] = p + side + edge + cap;
				lc[0] = color0;
				lc[1] = color0;
				rp[0] = p - side + cap;
				rp[1] = p - side - edge + cap;
				rc[0] = color0;
				rc[1] = color0;
			}
			if (!is_closed && i == point_count - 1) {
				const Vector2 cap = next_dir * feather;
				const int n2 = point_count * 2;
				sp[n2 + 2] = p + side + cap;
				sp[n2 + 3] = p - side + cap;
				sc[n2 + 2] = color0;
				sc[n2 + 3] = color0;
				// The inner point is repeated here so that both triangles of the end corner share
				// its opaque colour. The triangle formed with the preceding pair has no area, and
				// the next two fan out from this point to the outer corner and then to the cap.
				lp[n2 + 2] = p + side;
				lc[n2 + 2] = color;
				lp[n2 + 3] = p + side + edge + cap;
				lc[n2 + 3] = color0;
				lp[n2 + 4] = p + side + cap;
				lc[n2 + 4] = color0;
				rp[n2 + 2] = p - side;
				rc[n2 + 2] = color;
				rp[n2 + 3] = p - side - edge + cap;
				rc[n2 + 3] = color0;
				rp[n2 + 4] = p - side + cap;
				rc[n2 + 4] = color0;
			}
		}
		// Because next_dir falls back to the previous direction, this carries the last usable
		// direction across repeated points.
		prev_dir = next_dir;
	}

	// The polygons are created after the loop, when the arrays are complete.
	if (p_antialiased) {
		pline_left->primitive = RenderingServerEnums::PRIMITIVE_TRIANGLE_STRIP;
		pline_left->polygon.create(Vector<int>(), left_points, left_colors);
		pline_right->primitive = RenderingServerEnums::PRIMITIVE_TRIANGLE_STRIP;
		pline_right->polygon.create(Vector<int>(), right_points, right_colors);
	}
	pline->primitive = RenderingServerEnums::PRIMITIVE_TRIANGLE_STRIP;
	pline->polygon.create(Vector<int>(), strip_points, strip_colors);
}

// Non-negative widths become a separate line per pair of points; negative widths are batched into
// one polygon command of unconnected segments.
void RendererCanvasCull::canvas_item_add_multiline(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, float p_width, bool p_antialiased) {
	CHECK_FAIL(p_points.is_empty() || p_points.size() % 2 != 0);
	// Either one colour for all segments or one per segment, so six points take one or three
	// colours.
	CHECK_FAIL(p_colors.size() != 1 && p_colors.size() * 2 != p_points.size());

	if (p_width >= 0) {
		for (int i = 0; i < p_points.size() >> 1; i++) {
			// With one colour per segment, points 4 and 5 form segment 2 and use colour 2.
			const Color &color = p_colors.size() == 1 ? p_colors[0] : p_colors[i];
			canvas_item_add_line(p_item, p_points[i << 1], p_points[(i << 1) + 1], color, p_width, p_antialiased);
		}
		return;
	}
	if (p_antialiased) {
		WARN_MSG("Antialiasing is not supported for thin multilines drawn using line strips (`p_width < 0`).");
	}
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	Vector<Color> colors;
	if (p_colors.size() == 1) {
		colors = p_colors;
	} else {
		// The polygon wants colours per vertex, so each segment colour is written twice: colour 1
		// goes to vertices 2 and 3.
		colors.resize(p_points.size());
		Color *w = colors.ptrw();
		for (int i = 0; i < p_colors.size(); i++) {
			w[i * 2] = p_colors[i];
			w[i * 2 + 1] = p_colors[i];
		}
	}
	CanvasCommand::CommandPolygon *pline = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
	CHECK_NULL(pline);
	// Separate lines rather than a strip, otherwise the end of one segment would be joined to the
	// start of the next.
	pline->primitive = RenderingServerEnums::PRIMITIVE_LINES;
	pline->polygon.create(Vector<int>(), p_points, colors);
}

void RendererCanvasCull::canvas_item_add_rect(RID p_item, const Rect2 &p_rect, const Color &p_color, bool p_antialiased) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	// The body gives up a quarter feather, 0.3125, on each side. A 10 by 4 rectangle has a body of
	// 9.375 by 3.375, and the fringe of 1.25 then reaches 0.9375 beyond the requested edge.
	const float inset = FEATHER_SIZE * 0.25f;
	Rect2 body = p_rect;
	if (p_antialiased) {
		body = Rect2(p_rect.position.x + inset, p_rect.position.y + inset, p_rect.size.x - inset * 2.0f, p_rect.size.y - inset * 2.0f);
	}
	CanvasCommand::CommandRect *rect = canvas_item->alloc_command<CanvasCommand::CommandRect>();
	CHECK_NULL(rect);
	rect->modulate = p_color;
	rect->rect = body;
	if (!p_antialiased) {
		return;
	}
	const float smallest = MIN(body.size.x, body.size.y);
	// The thinner side decides the feather for all four edges. A 1 by 8 rectangle has a body 0.375
	// wide and gets a feather of about 0.47.
	const float f = (smallest >= 0.0f && smallest < 1.0f) ? FEATHER_SIZE * smallest : FEATHER_SIZE;
	const float l = body.position.x;
	const float t = body.position.y;
	const float r = body.position.x + body.size.x;
	const float b = body.position.y + body.size.y;
	// The borders follow the edges y = t, y = b, x = l and x = r in that order. The corners follow
	// as (l, t), (l, b), (r, t) and (r, b), each touching the body with its first point.
	const FringePiece pieces[8] = {
		{ "left_border", { Vector2(l, t), Vector2(l, t - f), Vector2(r, t - f), Vector2(r, t) }, false },
		{ "right_border", { Vector2(l, b), Vector2(l, b + f), Vector2(r, b + f), Vector2(r, b) }, false },
		{ "top_border", { Vector2(l, t), Vector2(l - f, t), Vector2(l - f, b), Vector2(l, b) }, false },
		{ "bottom_border", { Vector2(r, t), Vector2(r + f, t), Vector2(r + f, b), Vector2(r, b) }, false },
		{ "top_left_corner", { Vector2(l, t), Vector2(l - f, t), Vector2(l - f, t - f), Vector2(l, t - f) }, true },
		{ "top_right_corner", { Vector2(l, b), Vector2(l - f, b), Vector2(l - f, b + f), Vector2(l, b + f) }, true },
		{ "bottom_left_corner", { Vector2(r, t), Vector2(r + f, t), Vector2(r + f, t - f), Vector2(r, t - f) }, true },
		{ "bottom_right_corner", { Vector2(r, b), Vector2(r + f, b), Vector2(r + f, b + f), Vector2(r, b + f) }, true },
	};
	canvas_append_fringe(canvas_item, pieces, p_color);
}

// Records a filled fan of 64 triangles and, when antialiased, a ring around it that fades
// outwards. The segment count is fixed and does not grow with the radii.
void RendererCanvasCull::canvas_item_add_ellipse(RID p_item, const Point2 &p_pos, float p_major, float p_minor, const Color &p_color, bool p_antialiased) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	constexpr int segments = 64;
	const float step = float(Math::TAU / double(segments));
	float rx = p_major;
	float ry = p_minor;
	if (p_antialiased) {
		// Shrinks the radii by 0.3125 to make room for the ring, stopping at zero so that a tiny
		// ellipse does not turn inside out.
		rx = MAX(0.0f, rx - FEATHER_SIZE * 0.25f);
		ry = MAX(0.0f, ry - FEATHER_SIZE * 0.25f);
	}

	CanvasCommand::CommandPolygon *ellipse = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
	CHECK_NULL(ellipse);
	ellipse->primitive = RenderingServerEnums::PRIMITIVE_TRIANGLES;

	Vector<Point2> points;
	// Points 0 to 64 are the rim and 65 is the centre. Point 64 repeats the angle of point 0, so
	// the last triangle can use k + 1 without wrapping around.
	points.resize(segments + 2);
	Point2 *pw = points.ptrw();
	for (int k = 0; k <= segments; k++) {
		const float angle = float(k) * step;
		pw[k] = Vector2(Math::cos(angle) * rx + p_pos.x, Math::sin(angle) * ry + p_pos.y);
	}
	pw[segments + 1] = p_pos;
	Vector<int> indices;
	indices.resize(segments * 3);
	int *iw = indices.ptrw();
	for (int k = 0; k < segments; k++) {
		// Triangle 0 is 65, 0, 1 and triangle 63 is 65, 63, 64.
		iw[k * 3] = segments + 1;
		iw[k * 3 + 1] = k;
		iw[k * 3 + 2] = k + 1;
	}
	Vector<Color> colors;
	// A single colour stands for the whole polygon.
	colors.push_back(p_color);
	ellipse->polygon.create(indices, points, colors);
	if (!p_antialiased) {
		return;
	}

	const float diameter = 2.0f * MAX(rx, ry);
	// Below a diameter of one unit the feather is scaled by the radius: a diameter of 0.8 gives
	// 1.25 * 0.4 = 0.5.
	const float f = (diameter >= 0.0f && diameter < 1.0f) ? FEATHER_SIZE * (diameter * 0.5f) : FEATHER_SIZE;
	CanvasCommand::CommandPolygon *feather = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
	CHECK_NULL(feather);
	feather->primitive = RenderingServerEnums::PRIMITIVE_TRIANGLE_STRIP;
	Vector<Point2> ring;
	Vector<Color> ring_colors;
	// 65 pairs, 130 vertices: even ones lie on the rim of the body, odd ones on the outer edge.
	// The last pair repeats the first angle to close the ring.
	ring.resize((segments + 1) * 2);
	ring_colors.resize((segments + 1) * 2);
	Point2 *rw = ring.ptrw();
	Color *cw = ring_colors.ptrw();
	const Color transparent = canvas_transparent(p_color);
	for (int k = 0; k <= segments; k++) {
		const float angle = float(k) * step;
		const float c = Math::cos(angle);
		const float s = Math::sin(angle);
		rw[k * 2] = Vector2(c * rx + p_pos.x, s * ry + p_pos.y);
		cw[k * 2] = p_color;
		rw[k * 2 + 1] = Vector2(c * (rx + f) + p_pos.x, s * (ry + f) + p_pos.y);
		cw[k * 2 + 1] = transparent;
	}
	feather->polygon.create(Vector<int>(), ring, ring_colors);
}

void RendererCanvasCull::canvas_item_add_circle(RID p_item, const Point2 &p_pos, float p_radius, const Color &p_color, bool p_antialiased) {
	canvas_item_add_ellipse(p_item, p_pos, p_radius, p_radius, p_color, p_antialiased);
}

namespace {

// A negative size becomes a positive one and toggles the flip bit of its axis.
void canvas_normalize_flip(float &r_size, uint16_t &r_flags, uint16_t p_bit) {
	// Toggles rather than sets, so two negative sizes on the same axis cancel out.
	if (r_size < 0) {
		r_flags ^= p_bit;
		r_size = -r_size;
	}
}

// Combines the flips of the destination and the source. A width of -32 drawn from a source width
// of -16 ends as 32 and 16 with no horizontal flip. The flags need their starting value before
// this call.
void canvas_normalize_region_flips(CanvasCommand::CommandRect *p_rect) {
	canvas_normalize_flip(p_rect->rect.size.x, p_rect->flags, CanvasCommand::RECT_FLAG_FLIP_H);
	canvas_normalize_flip(p_rect->source.size.x, p_rect->flags, CanvasCommand::RECT_FLAG_FLIP_H);
	canvas_normalize_flip(p_rect->rect.size.y, p_rect->flags, CanvasCommand::RECT_FLAG_FLIP_V);
	canvas_normalize_flip(p_rect->source.size.y, p_rect->flags, CanvasCommand::RECT_FLAG_FLIP_V);
}

} // namespace

void RendererCanvasCull::canvas_item_add_texture_rect(RID p_item, const Rect2 &p_rect, RID p_texture, bool p_tile, const Color &p_modulate, bool p_transpose) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandRect *rect = canvas_item->alloc_command<CanvasCommand::CommandRect>();
	CHECK_NULL(rect);
	rect->modulate = p_modulate;
	rect->rect = p_rect;
	rect->flags = 0;
	if (p_tile) {
		rect->flags |= CanvasCommand::RECT_FLAG_TILE | CanvasCommand::RECT_FLAG_REGION;
		// The source takes the rectangle's size without its sign. A 64 by -32 rectangle gets a 64
		// by 32 source, and the flip is taken from the rectangle alone below.
		rect->source = Rect2(0, 0, Math::abs(p_rect.size.x), Math::abs(p_rect.size.y));
	}
	canvas_normalize_flip(rect->rect.size.x, rect->flags, CanvasCommand::RECT_FLAG_FLIP_H);
	canvas_normalize_flip(rect->rect.size.y, rect->flags, CanvasCommand::RECT_FLAG_FLIP_V);
	// Sizes are swapped after the flips have been read, so each flip bit belongs to the axis the
	// caller gave. A size of (-20, 10) sets the horizontal flip and is stored as 10 by 20.
	if (p_transpose) {
		rect->flags |= CanvasCommand::RECT_FLAG_TRANSPOSE;
		std::swap(rect->rect.size.x, rect->rect.size.y);
	}
	rect->texture = p_texture;
}

void RendererCanvasCull::canvas_item_add_texture_rect_region(RID p_item, const Rect2 &p_rect, RID p_texture, const Rect2 &p_src_rect, const Color &p_modulate, bool p_transpose, bool p_clip_uv) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandRect *rect = canvas_item->alloc_command<CanvasCommand::CommandRect>();
	CHECK_NULL(rect);
	rect->modulate = p_modulate;
	rect->rect = p_rect;
	rect->texture = p_texture;
	rect->source = p_src_rect;
	// An assignment, so it has to come before the normalization, whose toggled bits it would
	// otherwise erase.
	rect->flags = CanvasCommand::RECT_FLAG_REGION;
	canvas_normalize_region_flips(rect);
	if (p_transpose) {
		rect->flags |= CanvasCommand::RECT_FLAG_TRANSPOSE;
		// Just the destination size is swapped; the source region keeps the caller's orientation.
		std::swap(rect->rect.size.x, rect->rect.size.y);
	}
	if (p_clip_uv) {
		rect->flags |= CanvasCommand::RECT_FLAG_CLIP_UV;
	}
}

void RendererCanvasCull::canvas_item_add_msdf_texture_rect_region(RID p_item, const Rect2 &p_rect, RID p_texture, const Rect2 &p_src_rect, const Color &p_modulate, int p_outline_size, float p_px_range, float p_scale) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandRect *rect = canvas_item->alloc_command<CanvasCommand::CommandRect>();
	CHECK_NULL(rect);
	rect->modulate = p_modulate;
	rect->rect = p_rect;
	rect->texture = p_texture;
	rect->source = p_src_rect;
	rect->flags = CanvasCommand::RECT_FLAG_REGION | CanvasCommand::RECT_FLAG_MSDF;
	canvas_normalize_region_flips(rect);
	// The outline is divided by the scale and then by four: a size of 8 at a scale of 2 is stored
	// as 1.
	rect->outline = float(double(float(p_outline_size) / p_scale) / 4.0);
	rect->pixel_range = p_px_range;
}

void RendererCanvasCull::canvas_item_add_lcd_texture_rect_region(RID p_item, const Rect2 &p_rect, RID p_texture, const Rect2 &p_src_rect, const Color &p_modulate) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandRect *rect = canvas_item->alloc_command<CanvasCommand::CommandRect>();
	CHECK_NULL(rect);
	rect->modulate = p_modulate;
	rect->rect = p_rect;
	rect->texture = p_texture;
	rect->source = p_src_rect;
	rect->flags = CanvasCommand::RECT_FLAG_REGION | CanvasCommand::RECT_FLAG_LCD;
	// Runs after the flags are assigned, as the flip bits are toggled into them.
	canvas_normalize_region_flips(rect);
}

void RendererCanvasCull::canvas_item_add_nine_patch(RID p_item, const Rect2 &p_rect, const Rect2 &p_source, RID p_texture, const Vector2 &p_topleft, const Vector2 &p_bottomright, RenderingServerEnums::NinePatchAxisMode p_x_axis_mode, RenderingServerEnums::NinePatchAxisMode p_y_axis_mode, bool p_draw_center, const Color &p_modulate) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandNinePatch *style = canvas_item->alloc_command<CanvasCommand::CommandNinePatch>();
	CHECK_NULL(style);
	style->texture = p_texture;
	style->rect = p_rect;
	style->source = p_source;
	style->draw_center = p_draw_center;
	style->color = p_modulate;
	// Margin order is left, top, right, bottom, taken from the two corner vectors.
	style->margins[0] = p_topleft.x;
	style->margins[1] = p_topleft.y;
	style->margins[2] = p_bottomright.x;
	style->margins[3] = p_bottomright.y;
	style->axis_x = p_x_axis_mode;
	style->axis_y = p_y_axis_mode;
}

void RendererCanvasCull::canvas_item_add_primitive(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs, RID p_texture) {
	const int64_t pc = p_points.size();
	// A primitive holds one to four points. Checking first keeps the loop below within its fixed
	// arrays.
	CHECK_FAIL(pc == 0 || pc > 4);
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandPrimitive *prim = canvas_item->alloc_command<CanvasCommand::CommandPrimitive>();
	CHECK_NULL(prim);
	for (int64_t i = 0; i < pc; i++) {
		prim->points[i] = p_points[i];
		if (i < p_uvs.size()) {
			prim->uvs[i] = p_uvs[i];
		}
		// Missing colours take the first one, unlike polylines, which repeat the last. Four points
		// with colours A and B become A, B, A, A; no colours means white.
		if (i < p_colors.size()) {
			prim->colors[i] = p_colors[i];
		} else if (!p_colors.is_empty()) {
			prim->colors[i] = p_colors[0];
		} else {
			prim->colors[i] = Color(1, 1, 1, 1);
		}
	}
	prim->point_count = uint32_t(pc);
	prim->texture = p_texture;
}

void RendererCanvasCull::canvas_item_add_polygon(RID p_item, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs, RID p_texture) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	// Triangulated before a command is allocated, so a polygon that fails leaves the item's
	// command list unchanged.
	const Vector<int> indices = Geometry2D::triangulate_polygon(p_points);
	CHECK_FAIL_MSG(indices.is_empty(), "Invalid polygon data, triangulation failed.");
	CanvasCommand::CommandPolygon *polygon = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
	CHECK_NULL(polygon);
	polygon->primitive = RenderingServerEnums::PRIMITIVE_TRIANGLES;
	polygon->texture = p_texture;
	polygon->polygon.create(indices, p_points, p_colors, p_uvs);
}

void RendererCanvasCull::canvas_item_add_triangle_array(RID p_item, const Vector<int> &p_indices, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs, const Vector<int> &p_bones, const Vector<float> &p_weights, RID p_texture, int p_count) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	// Sizes are compared in 64 bits: four times a script-given vertex count may not fit in 32.
	const int64_t vertex_count = p_points.size();
	CHECK_FAIL(vertex_count == 0);
	// Colours may be absent, single or one per point.
	CHECK_FAIL(!p_colors.is_empty() && p_colors.size() != vertex_count && p_colors.size() != 1);
	CHECK_FAIL(!p_uvs.is_empty() && p_uvs.size() != vertex_count);
	// Bones and weights come in fours: three points need twelve entries of each, or none.
	CHECK_FAIL(!p_bones.is_empty() && p_bones.size() != vertex_count * 4);
	CHECK_FAIL(!p_weights.is_empty() && p_weights.size() != vertex_count * 4);
	// Indices reach the renderer, which reads the points through them: each must name a point.
	{
		const int *indices = p_indices.ptr();
		for (int64_t i = 0; i < p_indices.size(); i++) {
			CHECK_FAIL_MSG(indices[i] < 0 || int64_t(indices[i]) >= vertex_count, "Triangle array index out of the range of the points.");
		}
	}
	// Allocated after all the checks, so rejected input adds nothing to the item.
	CanvasCommand::CommandPolygon *polygon = canvas_item->alloc_command<CanvasCommand::CommandPolygon>();
	CHECK_NULL(polygon);
	polygon->texture = p_texture;
	polygon->polygon.create(p_indices, p_points, p_colors, p_uvs, p_bones, p_weights, p_count);
	polygon->primitive = RenderingServerEnums::PRIMITIVE_TRIANGLES;
}

void RendererCanvasCull::canvas_item_add_mesh(RID p_item, RID p_mesh, const Transform2D &p_transform, const Color &p_modulate, RID p_texture) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CHECK_FAIL(!p_mesh.is_valid());
	CanvasCommand::CommandMesh *m = canvas_item->alloc_command<CanvasCommand::CommandMesh>();
	CHECK_NULL(m);
	m->mesh = p_mesh;
	// A mesh on an item with a skeleton needs an instance of its own to be deformed. Without a
	// skeleton mesh_instance is left alone, and canvas_item_attach_skeleton creates it if one is
	// attached later.
	if (canvas_item->skeleton.is_valid()) {
		if (RendererMeshStorage *storage = canvas_commands_mesh_storage()) {
			m->mesh_instance = storage->mesh_instance_create(p_mesh);
			storage->mesh_instance_set_skeleton(m->mesh_instance, canvas_item->skeleton);
		}
	}
	m->texture = p_texture;
	m->transform = p_transform;
	m->modulate = p_modulate;
}

void RendererCanvasCull::canvas_item_add_multimesh(RID p_item, RID p_mesh, RID p_texture) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandMultiMesh *mm = canvas_item->alloc_command<CanvasCommand::CommandMultiMesh>();
	CHECK_NULL(mm);
	mm->multimesh = p_mesh;
	mm->texture = p_texture;
}

void RendererCanvasCull::canvas_item_add_particles(RID p_item, RID p_particles, RID p_texture) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandParticles *part = canvas_item->alloc_command<CanvasCommand::CommandParticles>();
	CHECK_NULL(part);
	part->particles = p_particles;
	part->texture = p_texture;
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	if (compositor && compositor->get_particles_storage()) {
		// Recording the command also asks the storage to process these particles.
		compositor->get_particles_storage()->particles_request_process(p_particles);
	}
}

void RendererCanvasCull::canvas_item_add_set_transform(RID p_item, const Transform2D &p_transform) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandTransform *tr = canvas_item->alloc_command<CanvasCommand::CommandTransform>();
	CHECK_NULL(tr);
	// Goes into the command list in call order and leaves the item's own transform untouched.
	tr->transform = p_transform;
}

void RendererCanvasCull::canvas_item_add_clip_ignore(RID p_item, bool p_ignore) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandClipIgnore *ci = canvas_item->alloc_command<CanvasCommand::CommandClipIgnore>();
	CHECK_NULL(ci);
	ci->ignore = p_ignore;
}

void RendererCanvasCull::canvas_item_add_animation_slice(RID p_item, double p_animation_length, double p_slice_begin, double p_slice_end, double p_offset) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	CanvasCommand::CommandAnimationSlice *as = canvas_item->alloc_command<CanvasCommand::CommandAnimationSlice>();
	CHECK_NULL(as);
	as->animation_length = p_animation_length;
	as->slice_begin = p_slice_begin;
	as->slice_end = p_slice_end;
	as->offset = p_offset;
}

// Stores the skeleton and brings mesh commands recorded earlier into line with it, so meshes may
// be added before or after the skeleton.
void RendererCanvasCull::canvas_item_attach_skeleton(RID p_item, RID p_skeleton) {
	Item *canvas_item = canvas_item_owner.get_or_null(p_item);
	CHECK_NULL(canvas_item);
	if (canvas_item->skeleton == p_skeleton) {
		return;
	}
	canvas_item->skeleton = p_skeleton;
	RendererMeshStorage *storage = canvas_commands_mesh_storage();
	if (!storage) {
		return;
	}
	for (CanvasCommand::Command *c = canvas_item->commands; c; c = c->next) {
		if (c->type != CanvasCommand::Command::TYPE_MESH) {
			continue;
		}
		CanvasCommand::CommandMesh *cm = static_cast<CanvasCommand::CommandMesh *>(c);
		if (p_skeleton.is_valid()) {
			// An instance is created when the command has none; changing from one skeleton to
			// another reuses it.
			if (cm->mesh_instance.is_null()) {
				cm->mesh_instance = storage->mesh_instance_create(cm->mesh);
			}
			storage->mesh_instance_set_skeleton(cm->mesh_instance, p_skeleton);
		} else if (cm->mesh_instance.is_valid()) {
			storage->mesh_instance_free(cm->mesh_instance);
			// Cleared after freeing, so a later attach creates a new instance instead of using or
			// freeing the old one again.
			cm->mesh_instance = RID();
		}
	}
}
