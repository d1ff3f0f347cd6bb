// CanvasItem drawing commands. Each one tests that the item is redrawing, works out the few
// shapes it builds itself (dashes, rectangle and ellipse outlines, arcs, atlas texture
// coordinates) and appends one command to the item's canvas item, or hands the call to the
// texture, font or style box, which draws itself into it.

#include "scene/main/canvas_item.h"

#include "scene/resources/atlas_texture.h"
#include "scene/resources/font.h"
#include "scene/resources/mesh.h"
#include "scene/resources/style_box.h"
#include "servers/rendering/rendering_server.h"

#include <cmath>

namespace {

// Turns drawing calls on a CanvasItem into commands recorded under its canvas_item handle. A call
// passes the drawing guard, then any checks of its arguments, and only then reaches the server
// singleton or the object that draws itself; the mesh commands have no guard, and
// draw_colored_polygon meets it inside draw_polygon. A failed check reports and returns, so
// nothing is recorded. Circles and circular arcs are handled as ellipses with two equal radii, and
// outlines become polylines unless they are so wide that a filled shape replaces them. The methods
// share only the handle and the drawing flag, and they change neither.
constexpr double CANVAS_TAU = 6.283185307179586;
// Each segment spans 360 / 64 = 5.625 degrees whatever the radius, so the straight pieces of an
// outline get longer as the ellipse grows.
constexpr int ELLIPSE_SEGMENTS = 64;

// The server's polyline, multiline and polygon commands take an array of colors. A single entry
// serves the whole shape, so it does not have to match the number of points.
Vector<Color> one_color(const Color &p_color) {
	Vector<Color> colors;
	colors.push_back(p_color);
	return colors;
}

// A null texture is allowed where this is used: it becomes an empty RID, which stands for no
// texture, instead of a null dereference.
RID texture_rid(const Ref<Texture2D> &p_texture) {
	return p_texture.is_valid() ? p_texture->get_rid() : RID();
}

// Reports a null required object under its "rp_" name (the checked argument's script name).
#define DRAW_CHECK_REQUIRED(m_param, m_name)                                                                      \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                            \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_" m_name "\" is null.");       \
		return;                                                                                                   \
	} else                                                                                                        \
		((void)0)

// The drawing guard, reported under the calling command's name.
#define DRAW_GUARD()                                                                                                                                    \
	if (ZN_ERR_UNLIKELY(!drawing)) {                                                                                                                    \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!drawing\" is true.",                                                         \
				"Drawing is only allowed inside this node's `_draw()`, functions connected to its `draw` signal, or when it receives NOTIFICATION_DRAW."); \
		return;                                                                                                                                         \
	} else                                                                                                                                              \
		((void)0)

} // namespace

// ---- Lines.

void CanvasItem::draw_line(const Vector2 &p_from, const Vector2 &p_to, const Color &p_color, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_line(canvas_item, p_from, p_to, p_color, p_width, p_antialiased);
}

// Builds the dashes as separate point pairs and records them as one multiline. Unaligned, whole
// dashes are laid from p_from and the rest of the line stays blank: length 10 with dash 3 gives
// 0-3 and 6-9. Aligned, the pattern is centered and the two end dashes are stretched or cut to
// touch both end points: the same line gives 0-3.5 and 6.5-10.
void CanvasItem::draw_dashed_line(const Vector2 &p_from, const Vector2 &p_to, const Color &p_color, real_t p_width, real_t p_dash, bool p_aligned, bool p_antialiased) {
	DRAW_GUARD();
	// Stops zero and negative dashes before the division below. A NaN dash passes this comparison
	// and is caught by the finite test on the count.
	CHECK_FAIL(double(p_dash) <= 0.0);
	RenderingServer *rs = RenderingServer::get_singleton();
	const real_t length = (p_to - p_from).length();
	const Vector2 n = (p_to - p_from).normalized();
	const Vector2 step = n * p_dash;
	// A line shorter than one dash is drawn solid, which also covers p_from equal to p_to, since
	// length 0 is below any positive dash. A step that compares equal to zero goes the same way,
	// because off would never advance along the line.
	if (p_dash > length || step == Vector2()) {
		rs->canvas_item_add_line(canvas_item, p_from, p_to, p_color, p_width, p_antialiased);
		return;
	}
	// The count comes from script values: a quotient that is not finite or beyond the point limit
	// is refused before anything is sized from it.
	const real_t quotient = length / p_dash;
	// Counts dashes and gaps together. Rounding down keeps every unaligned dash inside the line;
	// rounding up lets the aligned pattern reach past the ends, where the first and last points
	// are then replaced by the line's own.
	const real_t rounded = p_aligned ? std::ceil(quotient) : std::floor(quotient);
	CHECK_FAIL_MSG(!std::isfinite(rounded) || rounded > real_t(MAX_DRAW_POINTS),
			vformat("Dashed line needs too many dashes (length %s, dash %s).", String::num(length), String::num(p_dash)));
	// The conversion cannot overflow: the dash is no longer than the line here, so the value is at
	// least 1, and the check above caps it at MAX_DRAW_POINTS.
	int k = int(rounded);
	// The pattern must start and end with a dash, so dashes plus gaps must be odd: 4 becomes 3,
	// that is dash, gap, dash. The smallest even count is 2, so the result never drops below 1.
	if (k % 2 == 0) {
		k--;
	}
	// Centers the k parts on the line. With length 10, dash 3 and k = 3 the shift is (10 - 9) / 2
	// = 0.5. With length 13, k is 5 and the shift is (13 - 15) / 2 = -1, so the pattern starts
	// before p_from.
	Vector2 off = p_aligned ? p_from + n * (length - k * p_dash) / 2.0 : p_from;

	Vector<Vector2> points;
	// An odd k makes k + 1 even, which gives each dash its two points; the gaps are not stored.
	points.resize(k + 1);
	Vector2 *w = points.ptrw();
	for (int i = 0; i < k; i += 2) {
		// The first dash starts exactly at p_from even when the centered pattern starts before or
		// after it. For length 13 and dash 3 the first dash is 0-2 instead of -1-2.
		w[i] = i == 0 ? p_from : off;
		// In aligned mode the last dash ends exactly at p_to, cutting or stretching it like the
		// first. With k = 1 this same pass sets both points, and the result is one solid line.
		w[i + 1] = (p_aligned && i == k - 1) ? p_to : off + step;
		// Skips the dash just written and the gap after it.
		off += step * 2;
	}
	rs->canvas_item_add_multiline(canvas_item, points, one_color(p_color), p_width, p_antialiased);
}

// The points form one connected line, each joined to the next, unlike draw_multiline, which takes
// them in pairs as separate segments.
void CanvasItem::draw_polyline(const Vector<Vector2> &p_points, const Color &p_color, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_polyline(canvas_item, p_points, one_color(p_color), p_width, p_antialiased);
}

void CanvasItem::draw_polyline_colors(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_polyline(canvas_item, p_points, p_colors, p_width, p_antialiased);
}

// Points are read two at a time, so 4 points give two unconnected segments. draw_dashed_line
// relies on the same layout.
void CanvasItem::draw_multiline(const Vector<Vector2> &p_points, const Color &p_color, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_multiline(canvas_item, p_points, one_color(p_color), p_width, p_antialiased);
}

void CanvasItem::draw_multiline_colors(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_multiline(canvas_item, p_points, p_colors, p_width, p_antialiased);
}

// ---- Arcs.

void CanvasItem::draw_arc(const Vector2 &p_center, real_t p_radius, real_t p_start_angle, real_t p_end_angle, int p_point_count, const Color &p_color, real_t p_width, bool p_antialiased) {
	// Tested here as well as in draw_ellipse_arc so that a call outside drawing is reported under
	// this method's name; returning at once also avoids a second report.
	DRAW_GUARD();
	draw_ellipse_arc(p_center, p_radius, p_radius, p_start_angle, p_end_angle, p_point_count, p_color, p_width, p_antialiased);
}

// Samples the arc at evenly spaced angles, both ends included, and passes the points on to
// draw_polyline. The angles are the ellipse's parameter, not the direction seen from the center:
// with radii 20 and 10, an angle of 45 degrees gives the point (14.1, 7.1), which lies at about
// 26.6 degrees.
void CanvasItem::draw_ellipse_arc(const Vector2 &p_center, real_t p_major, real_t p_minor, real_t p_start_angle, real_t p_end_angle, int p_point_count, const Color &p_color, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	// The count sizes the array: a script's huge count is refused, not allocated.
	CHECK_FAIL_MSG(p_point_count > MAX_DRAW_POINTS, vformat("Arc point count %d is above the limit of %d.", p_point_count, MAX_DRAW_POINTS));
	Vector<Vector2> points;
	points.resize(p_point_count);
	// Limits the arc to one full turn in either direction: from 0 to three turns is drawn as a
	// single turn. The sign is kept, so an end angle below the start angle runs the arc backward.
	const real_t sweep = real_t(CLAMP(double(p_end_angle - p_start_angle), -CANVAS_TAU, CANVAS_TAU));
	Vector2 *w = points.ptrw();
	// Bounded by the array's own size and not by the requested count, so the writes stay within
	// what resize really provided.
	for (int i = 0; i < points.size(); i++) {
		// Dividing by the count minus one puts the last point on the end of the sweep. Five points
		// over a half turn lie at 0, 45, 90, 135 and 180 degrees from the start angle.
		const real_t theta = (real_t(i) / (real_t(p_point_count) - 1.0f)) * sweep + p_start_angle;
		w[i] = p_center + Vector2(std::cos(theta) * p_major, std::sin(theta) * p_minor);
	}
	draw_polyline(points, p_color, p_width, p_antialiased);
}

// ---- Rectangles, circles and ellipses.

void CanvasItem::draw_rect(const Rect2 &p_rect, const Color &p_color, bool p_filled, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	RenderingServer *rs = RenderingServer::get_singleton();
	// Turns a negative size into a positive one over the same area: position (10, 10) with size
	// (-4, 6) becomes position (6, 10) with size (4, 6). The width test below depends on sizes
	// that are not negative.
	Rect2 rect = p_rect.abs();
	if (p_filled) {
		// A width of -1 means that none was given; another value is only warned about and the
		// filled rectangle is still drawn.
		if (double(p_width) != -1.0) {
			WARN_MSG("The draw_rect() \"width\" argument has no effect when \"filled\" is \"true\".");
		}
		rs->canvas_item_add_rect(canvas_item, rect, p_color, p_antialiased);
		return;
	}
	// One side no longer than the width is enough. A 10 by 4 rectangle with width 4 becomes a
	// filled one of 14 by 8, moved by (-2, -2). A negative width, -1 included, never passes here
	// because the sizes are not negative, and goes on to the polyline.
	if (p_width >= rect.size.x || p_width >= rect.size.y) {
		// The outline would cover the whole inside: a filled rectangle grown by half the width.
		const real_t half = p_width * 0.5f;
		rs->canvas_item_add_rect(canvas_item, Rect2(rect.position - Vector2(half, half), rect.size + Vector2(half, half) * 2), p_color, p_antialiased);
		return;
	}
	Vector<Vector2> points;
	points.resize(5);
	Vector2 *w = points.ptrw();
	w[0] = rect.position;
	w[1] = rect.position + Vector2(rect.size.x, 0);
	w[2] = rect.position + rect.size;
	w[3] = rect.position + Vector2(0, rect.size.y);
	// A polyline does not close itself, so the first corner is repeated to draw the fourth side.
	w[4] = rect.position;
	rs->canvas_item_add_polyline(canvas_item, points, one_color(p_color), p_width, p_antialiased);
}

void CanvasItem::draw_circle(const Vector2 &p_pos, real_t p_radius, const Color &p_color, bool p_filled, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	draw_ellipse(p_pos, p_radius, p_radius, p_color, p_filled, p_width, p_antialiased);
}

// Filled ellipses go to the server as a single command, while outlines are sampled here into a
// closed polyline. draw_circle comes through here too, with the same radius twice.
void CanvasItem::draw_ellipse(const Vector2 &p_pos, real_t p_major, real_t p_minor, const Color &p_color, bool p_filled, real_t p_width, bool p_antialiased) {
	DRAW_GUARD();
	RenderingServer *rs = RenderingServer::get_singleton();
	if (p_filled) {
		if (double(p_width) != -1.0) {
			WARN_MSG("The \"width\" argument has no effect when \"filled\" is \"true\".");
		}
		rs->canvas_item_add_ellipse(canvas_item, p_pos, p_major, p_minor, p_color, p_antialiased);
		return;
	}
	// The width must reach the larger diameter, so a long thin ellipse keeps its polyline even
	// when the stroke covers its shorter axis. A circle of radius 5 with width 10 passes and is
	// filled with radius 5 + 10 * 0.5 = 10, the outer edge of the stroke.
	if (double(p_width) >= 2.0 * double(MAX(p_major, p_minor))) {
		rs->canvas_item_add_ellipse(canvas_item, p_pos, real_t(double(p_major) + double(p_width) * 0.5), real_t(double(p_minor) + double(p_width) * 0.5), p_color, p_antialiased);
		return;
	}
	const real_t angle_step = real_t(CANVAS_TAU / double(ELLIPSE_SEGMENTS));
	Vector<Vector2> points;
	// One more than the number of segments, for the point that closes the ring.
	points.resize(ELLIPSE_SEGMENTS + 1);
	Vector2 *w = points.ptrw();
	for (int i = 0; i < ELLIPSE_SEGMENTS; i++) {
		const real_t angle = real_t(i) * angle_step;
		w[i] = p_pos + Vector2(std::cos(angle) * p_major, std::sin(angle) * p_minor);
	}
	// Copied instead of computed from the full-turn angle, where rounding could leave the end
	// slightly off the start.
	w[ELLIPSE_SEGMENTS] = w[0];
	rs->canvas_item_add_polyline(canvas_item, points, one_color(p_color), p_width, p_antialiased);
}

// ---- Polygons and primitives.

void CanvasItem::draw_polygon(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, const Vector<Vector2> &p_uvs, const Ref<Texture2D> &p_texture) {
	DRAW_GUARD();
	RenderingServer *rs = RenderingServer::get_singleton();
	// Null for other kinds of texture. An AtlasTexture that has no atlas set also skips the block
	// below and is drawn through its own RID.
	const AtlasTexture *atlas = Object::down_cast<AtlasTexture>(p_texture.ptr());
	if (atlas && atlas->get_atlas().is_valid()) {
		// The coordinates address the region inside the atlas texture.
		const Vector2 atlas_size = atlas->get_atlas()->get_size();
		const Rect2 region = atlas->get_region();
		const Vector2 low = region.position / atlas_size;
		const Vector2 high = (region.position + region.size) / atlas_size;
		// The remapping works on a local array, as p_uvs is const. An empty array stays empty and
		// the loop does nothing.
		Vector<Vector2> uvs = p_uvs;
		for (Vector2 &uv : uvs) {
			// Maps the range 0 to 1 onto low to high. For a 256 by 128 atlas and a region at (64,
			// 32) of size (64, 32), low is (0.25, 0.25) and high is (0.5, 0.5), so a coordinate of
			// (0.5, 0.5) becomes (0.375, 0.375).
			uv = (uv - Vector2(0, 0)) / (Vector2(1, 1) - Vector2(0, 0)) * (high - low) + low;
		}
		// The RID must be the atlas's own, since the coordinates now refer to the whole atlas and
		// not to the region.
		rs->canvas_item_add_polygon(canvas_item, p_points, p_colors, uvs, atlas->get_atlas()->get_rid());
		return;
	}
	rs->canvas_item_add_polygon(canvas_item, p_points, p_colors, p_uvs, texture_rid(p_texture));
}

// Has no guard of its own: the test runs in draw_polygon, so a call outside drawing is reported
// under that name.
void CanvasItem::draw_colored_polygon(const Vector<Vector2> &p_points, const Color &p_color, const Vector<Vector2> &p_uvs, const Ref<Texture2D> &p_texture) {
	draw_polygon(p_points, one_color(p_color), p_uvs, p_texture);
}

// The coordinates go to the server as given; the atlas remapping of draw_polygon is not applied
// here.
void CanvasItem::draw_primitive(const Vector<Vector2> &p_points, const Vector<Color> &p_colors, const Vector<Vector2> &p_uvs, const Ref<Texture2D> &p_texture) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_primitive(canvas_item, p_points, p_colors, p_uvs, texture_rid(p_texture));
}

// ---- Textures and style boxes.

void CanvasItem::draw_texture(Texture2D *p_texture, const Vector2 &p_pos, const Color &p_modulate) {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_texture, "texture");
	p_texture->draw(canvas_item, p_pos, p_modulate, false);
}

void CanvasItem::draw_texture_rect(Texture2D *p_texture, const Rect2 &p_rect, bool p_tile, const Color &p_modulate, bool p_transpose) {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_texture, "texture");
	p_texture->draw_rect(canvas_item, p_rect, p_tile, p_modulate, p_transpose);
}

void CanvasItem::draw_texture_rect_region(Texture2D *p_texture, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate, bool p_transpose, bool p_clip_uv) {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_texture, "texture");
	p_texture->draw_rect_region(canvas_item, p_rect, p_src_rect, p_modulate, p_transpose, p_clip_uv);
}

// The outline arrives as a double but the server takes an int: 2.9 becomes 2, -2.9 becomes -2, and
// 1e12 becomes the largest int. NaN and both infinities become 0, since casting them, or any
// double outside the int range, is undefined in C++.
void CanvasItem::draw_msdf_texture_rect_region(Texture2D *p_texture, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate, double p_outline, double p_pixel_range, double p_scale) {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_texture, "texture");
	// Truncated toward zero; a value outside the integer range is clamped to it first.
	const int outline = std::isfinite(p_outline) ? int(CLAMP(p_outline, double(INT32_MIN), double(INT32_MAX))) : 0;
	RenderingServer::get_singleton()->canvas_item_add_msdf_texture_rect_region(canvas_item, p_rect, p_texture->get_rid(), p_src_rect, p_modulate, outline, float(p_pixel_range), float(p_scale));
}

void CanvasItem::draw_lcd_texture_rect_region(Texture2D *p_texture, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate) {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_texture, "texture");
	RenderingServer::get_singleton()->canvas_item_add_lcd_texture_rect_region(canvas_item, p_rect, p_texture->get_rid(), p_src_rect, p_modulate);
}

void CanvasItem::draw_style_box(StyleBox *p_style_box, const Rect2 &p_rect) {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_style_box, "style_box");
	p_style_box->draw(canvas_item, p_rect);
}

// ---- Text.

void CanvasItem::draw_string(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, const Color &p_modulate, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_font, "font");
	p_font->draw_string(canvas_item, p_pos, p_text, p_alignment, p_width, p_font_size, p_modulate, p_jst_flags, p_direction, p_orientation, p_oversampling);
}

void CanvasItem::draw_multiline_string(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, const Color &p_modulate, BitField<TextServer::LineBreakFlag> p_brk_flags, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_font, "font");
	p_font->draw_multiline_string(canvas_item, p_pos, p_text, p_alignment, p_width, p_font_size, p_max_lines, p_modulate, p_brk_flags, p_jst_flags, p_direction, p_orientation, p_oversampling);
}

void CanvasItem::draw_string_outline(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_size, const Color &p_modulate, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_font, "font");
	p_font->draw_string_outline(canvas_item, p_pos, p_text, p_alignment, p_width, p_font_size, p_size, p_modulate, p_jst_flags, p_direction, p_orientation, p_oversampling);
}

void CanvasItem::draw_multiline_string_outline(Font *p_font, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, int p_size, const Color &p_modulate, BitField<TextServer::LineBreakFlag> p_brk_flags, BitField<TextServer::JustificationFlag> p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const {
	DRAW_GUARD();
	DRAW_CHECK_REQUIRED(p_font, "font");
	p_font->draw_multiline_string_outline(canvas_item, p_pos, p_text, p_alignment, p_width, p_font_size, p_max_lines, p_size, p_modulate, p_brk_flags, p_jst_flags, p_direction, p_orientation, p_oversampling);
}

void CanvasItem::draw_char(Font *p_font, const Vector2 &p_pos, const String &p_char, int p_font_size, const Color &p_modulate, float p_oversampling) const {
	DRAW_GUARD();
	// Exactly one character is required, so the p_char[0] below exists and nothing after it is
	// silently dropped. This runs before the font check, so an empty string with a null font is
	// reported for its length.
	CHECK_FAIL(p_char.length() != 1);
	DRAW_CHECK_REQUIRED(p_font, "font");
	p_font->draw_char(canvas_item, p_pos, p_char[0], p_font_size, p_modulate, p_oversampling);
}

void CanvasItem::draw_char_outline(Font *p_font, const Vector2 &p_pos, const String &p_char, int p_font_size, int p_size, const Color &p_modulate, float p_oversampling) const {
	DRAW_GUARD();
	CHECK_FAIL(p_char.length() != 1);
	DRAW_CHECK_REQUIRED(p_font, "font");
	p_font->draw_char_outline(canvas_item, p_pos, p_char[0], p_font_size, p_size, p_modulate, p_oversampling);
}

// ---- Meshes, transforms and animation slices. The mesh commands record whenever called.

void CanvasItem::draw_mesh(Mesh *p_mesh, const Ref<Texture2D> &p_texture, const Transform2D &p_transform, const Color &p_modulate) {
	DRAW_CHECK_REQUIRED(p_mesh, "mesh");
	const RID texture = texture_rid(p_texture);
	RenderingServer::get_singleton()->canvas_item_add_mesh(canvas_item, p_mesh->get_rid(), p_transform, p_modulate, texture);
}

void CanvasItem::draw_multimesh(MultiMesh *p_multimesh, const Ref<Texture2D> &p_texture) {
	DRAW_CHECK_REQUIRED(p_multimesh, "multimesh");
	RenderingServer::get_singleton()->canvas_item_add_multimesh(canvas_item, p_multimesh->get_rid(), texture_rid(p_texture));
}

// Builds the matrix from the arguments alone, scaling first, then rotating, then moving; the
// transform of an earlier call is not folded in. A quarter turn with scale (2, 3) gives the x axis
// (0, 2) and the y axis (-3, 0).
void CanvasItem::draw_set_transform(const Vector2 &p_offset, real_t p_rot, const Vector2 &p_scale) {
	DRAW_GUARD();
	const Transform2D xform(Vector2(std::cos(p_rot) * p_scale.x, std::sin(p_rot) * p_scale.x), Vector2(-std::sin(p_rot) * p_scale.y, std::cos(p_rot) * p_scale.y), p_offset);
	RenderingServer::get_singleton()->canvas_item_add_set_transform(canvas_item, xform);
}

void CanvasItem::draw_set_transform_matrix(const Transform2D &p_matrix) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_set_transform(canvas_item, p_matrix);
}

void CanvasItem::draw_animation_slice(double p_animation_length, double p_slice_begin, double p_slice_end, double p_offset) {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_animation_slice(canvas_item, p_animation_length, p_slice_begin, p_slice_end, p_offset);
}

// Records a slice from 0 to 2 over a length of 1. It contains the whole loop, so it leaves no
// moment at which the commands after it are hidden.
void CanvasItem::draw_end_animation() {
	DRAW_GUARD();
	RenderingServer::get_singleton()->canvas_item_add_animation_slice(canvas_item, 1.0, 0.0, 2.0, 0.0);
}
