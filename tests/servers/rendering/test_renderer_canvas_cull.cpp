// Tests of the canvas culler: item records and their command storage, the setters and tree
// structure, the cull into one draw list (z layers, draw order, behind, visibility, alpha, clip,
// y-sort, canvas groups), lights, occluders, interpolation, notifiers and freeing.
#include "servers/rendering/renderer_canvas_cull.h"

#include "core/math/random_pcg.h"
#include "tests/error_capture.h"
#include "tests/servers/rendering/canvas_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace canvas_cull_test {

using Item = RendererCanvasCull::Item;
using RItem = RendererCanvasRender::Item;
namespace RSE = RenderingServerEnums;

// Each test gets a newly constructed fixture, so items, canvases and recorded polygons never carry
// over from one test to the next. Tests act through cull and read the resulting records back
// through state.
class RendererCanvasCullTest : public ::testing::Test {
protected:
	CanvasCullFixtureState state;
	// A reference into state, so it must stay declared after it: members are initialised in
	// declaration order, and both names reach the same culler.
	RendererCanvasCull &cull = state.cull;
};

// Searches for the text as a substring of both the error and the message field, because a failed
// condition and a custom message such as "Invalid parent." need not be stored in the same one. An
// empty capture gives false. It does not count matches, so tests that need exactly one error check
// the size themselves.
bool has_error(const ErrorCapture &p_capture, const std::string &p_text) {
	for (const CapturedError &e : p_capture.errors) {
		if (e.error.find(p_text) != std::string::npos || e.message.find(p_text) != std::string::npos) {
			return true;
		}
	}
	return false;
}

} // namespace canvas_cull_test

using namespace canvas_cull_test;

// ---- Records and command storage.

TEST_F(RendererCanvasCullTest, NewItemAndCanvasHoldTheirDefaults) {
	const RID canvas = state.make_canvas();
	const RID rid = state.make_item(RID());
	Item *item = state.item(rid);
	ASSERT_NE(item, nullptr);
	EXPECT_EQ(item->self, rid);
	EXPECT_TRUE(item->visible);
	EXPECT_TRUE(item->interpolated);
	EXPECT_TRUE(item->z_relative);
	EXPECT_EQ(item->z_index, 0);
	EXPECT_EQ(item->light_mask, 1);
	// -1 marks the count of y-sorted descendants as not worked out yet. A cull fills it in, and
	// structural changes put it back to -1.
	EXPECT_EQ(item->ysort_children_count, -1);
	EXPECT_EQ(item->visibility_layer, 0xFFFFFFFFu);
	EXPECT_EQ(item->instance_uniforms_location, -1);
	EXPECT_TRUE(item->rect_dirty);
	RendererCanvasCull::Canvas *record = state.canvas(canvas);
	EXPECT_TRUE(record->children_order_dirty);
	EXPECT_EQ(record->modulate, Color(1, 1, 1, 1));
	EXPECT_EQ(record->parent_scale, 1.0f);
}

// Follows the storage of 200 commands through a clear and a refill. The linked list must keep its
// length whatever block a command lands in, and the blocks must outlive the clear so that they can
// be reused.
TEST_F(RendererCanvasCullTest, CommandsFillBlocksAndClearKeepsThem) {
	const RID rid = state.make_item(RID());
	Item *item = state.item(rid);
	// The first command lives on its own; later ones in 4096-byte blocks.
	for (int i = 0; i < 200; i++) {
		// Unit squares side by side from x = 0 to x = 199, so their union is exactly 200 wide and
		// 1 high, which the rectangle check below relies on.
		cull.canvas_item_add_rect(rid, Rect2(i, 0, 1, 1), Color(1, 1, 1, 1));
	}
	int count = 0;
	for (RItem::Command *c = item->commands; c; c = c->next) {
		count++;
	}
	EXPECT_EQ(count, 200);
	// The record size rounded up to a multiple of 8, matching how commands are packed. Adding 7
	// and clearing the low three bits turns 61 into 64 and leaves 64 as it is.
	const uint32_t record = (uint32_t(sizeof(RItem::CommandRect)) + 7u) & ~7u;
	const uint32_t per_block = 4096 / record;
	// Division rounded up over 199 commands rather than 200, since the first one takes no block
	// space. With 40 records to a block, for example, (199 + 39) / 40 gives 5 blocks.
	const int expected_blocks = int((199 + per_block - 1) / per_block);
	EXPECT_EQ(item->blocks.size(), expected_blocks);
	EXPECT_EQ(item->get_rect(), Rect2(0, 0, 200, 1));

	// Clip is switched on first so that the check after the clear proves the clear resets it.
	cull.canvas_item_set_clip(rid, true);
	cull.canvas_item_clear(rid);
	EXPECT_EQ(item->commands, nullptr);
	EXPECT_FALSE(item->clip);
	// Clearing drops the commands but keeps the block memory; just the usage counters go back to
	// zero, so the next frame's commands can fill the same blocks.
	EXPECT_EQ(item->blocks.size(), expected_blocks);
	for (int i = 0; i < item->blocks.size(); i++) {
		EXPECT_EQ(item->blocks[i].usage, 0u);
	}
	cull.canvas_item_add_rect(rid, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	cull.canvas_item_add_rect(rid, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	// Two commands were added but one record is in use: after a clear the first command again
	// lives outside the blocks, so the second is the first to enter block 0.
	EXPECT_EQ(item->blocks[0].usage, record);
}

// Steps the cached rectangle through its cases in order: no drawing commands, drawing commands
// under a changing transform, then a custom rectangle. Each step builds on the commands left by
// the one before.
TEST_F(RendererCanvasCullTest, RectangleFollowsTransformCommandsAndCustomRect) {
	const RID rid = state.make_item(RID());
	Item *item = state.item(rid);
	// Only transform-like commands: the rectangle keeps its old value.
	cull.canvas_item_add_set_transform(rid, Transform2D());
	cull.canvas_item_add_clip_ignore(rid, true);
	EXPECT_EQ(item->get_rect(), Rect2());
	// Computing the rectangle clears the dirty flag even though no command contributed an area.
	EXPECT_FALSE(item->rect_dirty);

	cull.canvas_item_add_rect(rid, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));
	cull.canvas_item_add_set_transform(rid, Transform2D(0, Vector2(100, 0)));
	cull.canvas_item_add_rect(rid, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));
	// The first square covers x from 0 to 10. The second is recorded after a transform that shifts
	// by 100, so it covers 100 to 110, and the union is 110 wide and 10 high.
	EXPECT_EQ(item->get_rect(), Rect2(0, 0, 110, 10));
	EXPECT_EQ(cull._debug_canvas_item_get_rect(rid), Rect2(0, 0, 110, 10));

	cull.canvas_item_set_custom_rect(rid, true, Rect2(1, 2, 3, 4));
	cull.canvas_item_add_rect(rid, Rect2(-50, -50, 1, 1), Color(1, 1, 1, 1));
	// A custom rectangle wins over the commands: the square at -50 does not extend it.
	EXPECT_EQ(item->get_rect(), Rect2(1, 2, 3, 4));

	ErrorCapture capture;
	EXPECT_EQ(cull._debug_canvas_item_get_rect(RID()), Rect2());
	EXPECT_TRUE(has_error(capture, "Parameter \"canvas_item\" is null."));
}

// ---- Recording calls.

struct TextureRectCase {
	Rect2 rect;
	bool tile;
	bool transpose;
	// The rectangle expected in the command: negative sizes become positive with the position
	// unchanged, and transposing then swaps width and height. So -20 by 30 at (10, 10) becomes 30
	// by 20 at (10, 10).
	Rect2 stored;
	// Empty unless the texture is tiled. When tiled it spans the positive size before the
	// transpose swap, which is why the second case expects 20 by 30 here but 30 by 20 as the
	// stored rectangle.
	Rect2 source;
	// The expected flag bits. The cases build on each other: a negative width with transpose gives
	// 20, tiling the same rectangle adds 3, a negative height alone gives 8, and a plain rectangle
	// gives 0.
	int flags;
};

// Runs each case on an item of its own, so the head of the command list is the command just
// recorded.
TEST_F(RendererCanvasCullTest, TextureRectFlipsTilesAndTransposes) {
	const TextureRectCase cases[] = {
		{ Rect2(10, 10, -20, 30), false, true, Rect2(10, 10, 30, 20), Rect2(), 20 },
		{ Rect2(10, 10, -20, 30), true, true, Rect2(10, 10, 30, 20), Rect2(0, 0, 20, 30), 23 },
		{ Rect2(0, 0, 5, -6), false, false, Rect2(0, 0, 5, 6), Rect2(), 8 },
		{ Rect2(0, 0, 5, 6), false, false, Rect2(0, 0, 5, 6), Rect2(), 0 },
	};
	for (const TextureRectCase &c : cases) {
		const RID rid = state.make_item(RID());
		cull.canvas_item_add_texture_rect(rid, c.rect, RID(), c.tile, Color(1, 1, 1, 1), c.transpose);
		// The list holds base Command pointers. The cast is valid because this item received a
		// single call, and that call records a rectangle.
		const RItem::CommandRect *rect = static_cast<RItem::CommandRect *>(state.item(rid)->commands);
		EXPECT_EQ(rect->rect, c.stored);
		EXPECT_EQ(rect->source, c.source);
		EXPECT_EQ(rect->flags, c.flags);
		cull.free(rid);
	}
}

// Records four rectangles on one item and then walks the next pointers in the same order, so
// adding or moving a call here means adjusting the chain of casts below.
TEST_F(RendererCanvasCullTest, RegionRectsNormaliseFlipsAndSetTheirBits) {
	const RID rid = state.make_item(RID());
	cull.canvas_item_add_texture_rect_region(rid, Rect2(0, 0, -10, 5), RID(), Rect2(0, 0, -4, 4));
	// The trailing 8, 1.0 and 2.0 must come out as an outline of 1.0 in the command. The call
	// after it leaves them out and must give an outline of 0 and a pixel range of 1.
	cull.canvas_item_add_msdf_texture_rect_region(rid, Rect2(0, 0, 1, 1), RID(), Rect2(0, 0, 1, 1), Color(1, 1, 1, 1), 8, 1.0f, 2.0f);
	cull.canvas_item_add_msdf_texture_rect_region(rid, Rect2(0, 0, 1, 1), RID(), Rect2(0, 0, 1, 1));
	cull.canvas_item_add_lcd_texture_rect_region(rid, Rect2(0, 0, 1, -1), RID(), Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	const RItem::CommandRect *region = static_cast<RItem::CommandRect *>(state.item(rid)->commands);
	EXPECT_EQ(region->rect.size, Vector2(10, 5));
	EXPECT_EQ(region->source.size, Vector2(4, 4));
	EXPECT_EQ(region->flags, 1 | 32); // Both widths negative: the horizontal flips cancel.
	const RItem::CommandRect *msdf = static_cast<RItem::CommandRect *>(region->next);
	EXPECT_EQ(msdf->flags, 129);
	EXPECT_FLOAT_EQ(msdf->outline, 1.0f);
	const RItem::CommandRect *msdf_default = static_cast<RItem::CommandRect *>(msdf->next);
	EXPECT_FLOAT_EQ(msdf_default->outline, 0.0f);
	EXPECT_FLOAT_EQ(msdf_default->pixel_range, 1.0f);
	const RItem::CommandRect *lcd = static_cast<RItem::CommandRect *>(msdf_default->next);
	// The destination height is negative and the source height is not, so the vertical flip stays:
	// the same bit 8 that a negative height sets on a plain texture rectangle.
	EXPECT_EQ(lcd->flags, 257 | 8);
}

// A primitive has three points here but receives one colour and two texture coordinates, then
// neither. The missing entries must be filled in, not read past the end of the input.
TEST_F(RendererCanvasCullTest, PrimitiveColoursAndPointChecks) {
	const RID rid = state.make_item(RID());
	Vector<Point2> three;
	three.push_back(Point2(0, 0));
	three.push_back(Point2(1, 0));
	three.push_back(Point2(0, 1));
	Vector<Color> one;
	one.push_back(Color(1, 0, 0, 1));
	Vector<Point2> two_uvs;
	two_uvs.push_back(Point2(0.5, 0.5));
	two_uvs.push_back(Point2(1, 1));
	cull.canvas_item_add_primitive(rid, three, one, two_uvs, RID());
	cull.canvas_item_add_primitive(rid, three, Vector<Color>(), Vector<Point2>(), RID());
	const RItem::CommandPrimitive *first = static_cast<RItem::CommandPrimitive *>(state.item(rid)->commands);
	EXPECT_EQ(first->point_count, 3u);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(first->colors[i], Color(1, 0, 0, 1));
	}
	// Just two coordinates were given for three points, so the third stays at zero.
	EXPECT_EQ(first->uvs[2], Vector2());
	const RItem::CommandPrimitive *second = static_cast<RItem::CommandPrimitive *>(first->next);
	EXPECT_EQ(second->colors[2], Color(1, 1, 1, 1));

	ErrorCapture capture;
	// Both the item and the point list are unusable, yet exactly one error is expected and it is
	// about the count. This fixes the order of the checks: the points come before the item lookup.
	cull.canvas_item_add_primitive(RID(), Vector<Point2>(), Vector<Color>(), Vector<Point2>(), RID());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"pc == 0 || pc > 4\" is true.");
}

// One accepted call sets the baseline of one polygon in the renderer. The refused calls that
// follow must report an error and leave that number unchanged, so bad data does not get as far as
// the renderer.
TEST_F(RendererCanvasCullTest, TriangleArrayChecksCountsColoursAndIndices) {
	const RID rid = state.make_item(RID());
	Vector<Point2> points;
	points.push_back(Point2(5, 5));
	points.push_back(Point2(1, 9));
	points.push_back(Point2(3, -2));
	Vector<int> six;
	for (int i = 0; i < 6; i++) {
		six.push_back(i % 3);
	}
	// A count of 2 means two triangles, so 2 × 3 = 6 indices are used, just as many as are
	// supplied.
	cull.canvas_item_add_triangle_array(rid, six, points, Vector<Color>(), Vector<Point2>(), Vector<int>(), Vector<float>(), RID(), 2);
	ASSERT_EQ(state.render.polygons.size(), 1u);
	EXPECT_EQ(state.render.polygons[0].count, 6);
	const RItem::CommandPolygon *polygon = static_cast<RItem::CommandPolygon *>(state.item(rid)->commands);
	// The points span x from 1 to 5 and y from -2 to 9, giving position (1, -2) and size (4, 11).
	EXPECT_EQ(polygon->polygon.bounds, Rect2(1, -2, 4, 11));
	EXPECT_EQ(polygon->primitive, uint32_t(RSE::PRIMITIVE_TRIANGLES));

	{
		ErrorCapture capture;
		cull.canvas_item_add_triangle_array(rid, six, points, Vector<Color>(), Vector<Point2>(), Vector<int>(), Vector<float>(), RID(), 3);
		EXPECT_TRUE(has_error(capture, "Condition \"count > p_indices.size()\" is true."));
	}
	{
		// Count × 3 past 32 bits must not wrap below the index count.
		ErrorCapture capture;
		// 0x55555556 × 3 is 0x100000002. Cut to 32 bits that is 2, which would pass a comparison
		// with 6 indices, so the product has to be formed in a wider type or checked beforehand.
		cull.canvas_item_add_triangle_array(rid, six, points, Vector<Color>(), Vector<Point2>(), Vector<int>(), Vector<float>(), RID(), 0x55555556);
		EXPECT_TRUE(has_error(capture, "Condition \"count > p_indices.size()\" is true."));
	}
	EXPECT_EQ(state.render.polygons.size(), 1u);
	{
		Vector<Color> two_colors;
		// Two colours for three points match none of the accepted amounts: none at all, one for
		// the whole polygon, or one per point.
		two_colors.push_back(Color());
		two_colors.push_back(Color());
		ErrorCapture capture;
		cull.canvas_item_add_triangle_array(rid, six, points, two_colors);
		EXPECT_TRUE(has_error(capture, "Condition \"!p_colors.is_empty() && p_colors.size() != vertex_count && p_colors.size() != 1\" is true."));
	}
	{
		// An index beyond the points would reach the renderer: refused.
		Vector<int> bad = six;
		// There are three points, so valid indices run from 0 to 2 and 3 is the first one past the
		// end.
		bad.write[4] = 3;
		ErrorCapture capture;
		const int before = int(state.render.polygons.size());
		cull.canvas_item_add_triangle_array(rid, bad, points, Vector<Color>());
		EXPECT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(int(state.render.polygons.size()), before);
		bad.write[4] = -1;
		cull.canvas_item_add_triangle_array(rid, bad, points, Vector<Color>());
		// The same capture is still active, so the negative index raises the total from one to
		// two.
		EXPECT_EQ(capture.errors.size(), 2u);
	}
}

// A square needs two triangles and so six indices. Two points enclose no area, so triangulation
// fails and the renderer must not receive a second polygon.
TEST_F(RendererCanvasCullTest, PolygonIsTriangulatedOrRefused) {
	const RID rid = state.make_item(RID());
	Vector<Point2> square;
	square.push_back(Point2(0, 0));
	square.push_back(Point2(10, 0));
	square.push_back(Point2(10, 10));
	square.push_back(Point2(0, 10));
	cull.canvas_item_add_polygon(rid, square, Vector<Color>());
	ASSERT_EQ(state.render.polygons.size(), 1u);
	EXPECT_EQ(state.render.polygons[0].indices.size(), 6);

	Vector<Point2> line;
	line.push_back(Point2(0, 0));
	line.push_back(Point2(1, 0));
	ErrorCapture capture;
	cull.canvas_item_add_polygon(rid, line, Vector<Color>());
	EXPECT_TRUE(has_error(capture, "Invalid polygon data, triangulation failed."));
	EXPECT_EQ(state.render.polygons.size(), 1u);
}

// Records a wide line, a negative-width line and an antialiased line on one item, then follows the
// next pointers through all of them. The coordinates are for a line along the x axis, so half the
// width appears directly as a y offset.
TEST_F(RendererCanvasCullTest, LineBodiesAndFringes) {
	const RID rid = state.make_item(RID());
	const Color c(0.5, 0.25, 1, 1);
	cull.canvas_item_add_line(rid, Point2(0, 0), Point2(10, 0), c, 2);
	cull.canvas_item_add_line(rid, Point2(0, 0), Point2(10, 0), c, -1);
	cull.canvas_item_add_line(rid, Point2(0, 0), Point2(10, 0), c, 2, true);
	const RItem::CommandPrimitive *wide = static_cast<RItem::CommandPrimitive *>(state.item(rid)->commands);
	// Width 2 puts the corners 1 unit to either side of the line, and the corner order goes round
	// the quad.
	const Vector2 wide_points[4] = { Vector2(0, 1), Vector2(0, -1), Vector2(10, -1), Vector2(10, 1) };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(wide->points[i], wide_points[i]);
		EXPECT_EQ(wide->colors[i], c);
	}
	const RItem::CommandPrimitive *thin = static_cast<RItem::CommandPrimitive *>(wide->next);
	// A negative width asks for a thin line, stored as its two end points rather than as a quad.
	EXPECT_EQ(thin->point_count, 2u);
	EXPECT_EQ(thin->points[1], Vector2(10, 0));
	const RItem::CommandPrimitive *body = static_cast<RItem::CommandPrimitive *>(thin->next);
	// With antialiasing the solid body is narrower than asked: half-width 0.5 instead of 1. The
	// fringe then makes up the difference while fading out.
	EXPECT_EQ(body->points[0], Vector2(0, 0.5));
	EXPECT_EQ(body->points[2], Vector2(10, -0.5));
	const RItem::CommandPrimitive *left = static_cast<RItem::CommandPrimitive *>(body->next);
	// The fringe is 1.25 wide, starting at the body's edge at 0.5 and ending at 1.75. Sharing that
	// edge exactly avoids a gap between body and fringe.
	const Vector2 left_points[4] = { Vector2(0, 0.5), Vector2(0, 1.75), Vector2(10, 1.75), Vector2(10, 0.5) };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(left->points[i], left_points[i]);
	}
	// Points 1 and 2 lie on the outer edge. The colour there keeps its red, green and blue and
	// drops to zero alpha, so the edge fades without changing hue.
	EXPECT_EQ(left->colors[1], Color(0.5, 0.25, 1, 0));
	EXPECT_EQ(left->colors[3], c);
	// Two steps on from the first side piece comes the one at the start of the line, which reaches
	// 1.25 back beyond x = 0.
	const RItem::CommandPrimitive *top = static_cast<RItem::CommandPrimitive *>(left->next->next);
	const Vector2 top_points[4] = { Vector2(0, 0.5), Vector2(-1.25, 0.5), Vector2(-1.25, -0.5), Vector2(0, -0.5) };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(top->points[i], top_points[i]);
	}
	int count = 0;
	for (RItem::Command *cmd = state.item(rid)->commands; cmd; cmd = cmd->next) {
		count++;
	}
	// The first two lines take one command each; the antialiased one takes nine, its body and
	// eight fringe pieces.
	EXPECT_EQ(count, 2 + 9);
}

// The solid part is inset by 0.3125 on each side, a quarter of the 1.25 wide fringe, so 10 by 20
// becomes 9.375 by 19.375.
TEST_F(RendererCanvasCullTest, AntialiasedRectangleFringe) {
	const RID rid = state.make_item(RID());
	cull.canvas_item_add_rect(rid, Rect2(0, 0, 10, 20), Color(1, 1, 1, 1), true);
	const RItem::CommandRect *body = static_cast<RItem::CommandRect *>(state.item(rid)->commands);
	EXPECT_EQ(body->rect, Rect2(0.3125, 0.3125, 9.375, 19.375));
	const RItem::CommandPrimitive *left = static_cast<RItem::CommandPrimitive *>(body->next);
	// This fringe piece runs along the edge at y = 0.3125 and reaches outwards to 0.3125 - 1.25 =
	// -0.9375, spanning the body's width from 0.3125 to 9.6875.
	const Vector2 expected[4] = { Vector2(0.3125, 0.3125), Vector2(0.3125, -0.9375), Vector2(9.6875, -0.9375), Vector2(9.6875, 0.3125) };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(left->points[i], expected[i]);
	}
}

// A circle is sent as a triangle fan of 64 segments: 65 rim points followed by the centre at index
// 65, hence 66 points and 64 × 3 = 192 indices.
TEST_F(RendererCanvasCullTest, CircleFanAndFeatherRing) {
	const RID rid = state.make_item(RID());
	cull.canvas_item_add_circle(rid, Point2(0, 0), 10, Color(1, 1, 1, 1));
	ASSERT_EQ(state.render.polygons.size(), 1u);
	const RecordingCanvasRender::PolygonRequest &fan = state.render.polygons[0];
	ASSERT_EQ(fan.points.size(), 66);
	EXPECT_EQ(fan.points[0], Vector2(10, 0));
	// Point 16 of 64 steps is a quarter turn, so it sits at (0, 10). It is compared with a
	// tolerance because its coordinates come from trigonometry.
	EXPECT_NEAR(fan.points[16].x, 0, 1e-5);
	EXPECT_NEAR(fan.points[16].y, 10, 1e-5);
	EXPECT_EQ(fan.points[65], Vector2(0, 0));
	ASSERT_EQ(fan.indices.size(), 192);
	EXPECT_EQ(fan.indices[0], 65);
	EXPECT_EQ(fan.indices[1], 0);
	EXPECT_EQ(fan.indices[2], 1);
	EXPECT_EQ(fan.colors.size(), 1);

	cull.canvas_item_add_circle(rid, Point2(0, 0), 10, Color(1, 1, 1, 1), true);
	// The antialiased circle adds two polygons to the one already recorded: the smaller solid fan
	// and the feather ring around it.
	ASSERT_EQ(state.render.polygons.size(), 3u);
	EXPECT_FLOAT_EQ(state.render.polygons[1].points[0].x, 9.6875f);
	// The ring has an inner and an outer point for each of the 65 rim positions, so 130 in all.
	// Point 1 is an outer one at 9.6875 + 1.25 = 10.9375.
	ASSERT_EQ(state.render.polygons[2].points.size(), 130);
	EXPECT_FLOAT_EQ(state.render.polygons[2].points[1].x, 10.9375f);
}

// The strip holds two vertices per input point, one on each side. Half the width is 1, so the
// right-angle bend at (10, 0) is mitred to (11, -1) on the outside and (9, 1) on the inside.
TEST_F(RendererCanvasCullTest, PolylineStripAndColours) {
	const RID rid = state.make_item(RID());
	Vector<Point2> points;
	points.push_back(Point2(0, 0));
	points.push_back(Point2(10, 0));
	points.push_back(Point2(10, 10));
	Vector<Color> colors;
	colors.push_back(Color(1, 0, 0, 1));
	colors.push_back(Color(0, 1, 0, 1));
	cull.canvas_item_add_polyline(rid, points, colors, 2);
	ASSERT_EQ(state.render.polygons.size(), 1u);
	const Vector<Point2> &strip = state.render.polygons[0].points;
	const Vector2 expected[6] = { Vector2(0, -1), Vector2(0, 1), Vector2(11, -1), Vector2(9, 1), Vector2(11, 10), Vector2(9, 10) };
	ASSERT_EQ(strip.size(), 6);
	for (int i = 0; i < 6; i++) {
		EXPECT_NEAR(strip[i].x, expected[i].x, 1e-5) << i;
		EXPECT_NEAR(strip[i].y, expected[i].y, 1e-5) << i;
	}
	EXPECT_EQ(state.render.polygons[0].colors[0], Color(1, 0, 0, 1));
	// Two colours were given for three points, so the last colour carries on to the remaining
	// point.
	EXPECT_EQ(state.render.polygons[0].colors[5], Color(0, 1, 0, 1));

	// Open and antialiased: caps make the strip 2n + 4 and the fringes 2n + 5.
	cull.canvas_item_add_polyline(rid, points, colors, 2, true);
	// The antialiased polyline adds three polygons to the first. With n = 3 the two fringes have
	// 11 points and the strip has 10, and the sizes below show that the fringes are requested
	// before the strip.
	ASSERT_EQ(state.render.polygons.size(), 4u);
	EXPECT_EQ(state.render.polygons[1].points.size(), 11);
	EXPECT_EQ(state.render.polygons[2].points.size(), 11);
	EXPECT_EQ(state.render.polygons[3].points.size(), 10);

	ErrorCapture capture;
	Vector<Point2> one;
	one.push_back(Point2());
	cull.canvas_item_add_polyline(RID(), one, colors);
	EXPECT_TRUE(has_error(capture, "Condition \"p_points.size() < 2\" is true."));
}

// Colours in a multiline belong to segments, not points: four points make two lines, and each of
// the two colours is repeated for both ends of its line.
TEST_F(RendererCanvasCullTest, MultilineColourChecksAndThinLines) {
	const RID rid = state.make_item(RID());
	Vector<Point2> points;
	for (int i = 0; i < 4; i++) {
		points.push_back(Point2(i, 0));
	}
	Vector<Color> two;
	two.push_back(Color(1, 0, 0, 1));
	two.push_back(Color(0, 0, 1, 1));
	cull.canvas_item_add_multiline(rid, points, two);
	ASSERT_EQ(state.render.polygons.size(), 1u);
	const Vector<Color> &colors = state.render.polygons[0].colors;
	ASSERT_EQ(colors.size(), 4);
	EXPECT_EQ(colors[1], Color(1, 0, 0, 1));
	EXPECT_EQ(colors[2], Color(0, 0, 1, 1));

	ErrorCapture capture;
	Vector<Color> three = two;
	three.push_back(Color());
	// Three colours are neither one shared colour nor one per line, since 3 × 2 is not 4.
	cull.canvas_item_add_multiline(rid, points, three);
	EXPECT_TRUE(has_error(capture, "Condition \"p_colors.size() != 1 && p_colors.size() * 2 != p_points.size()\" is true."));
}

// ---- Properties and tree structure.

TEST_F(RendererCanvasCullTest, ZIndexRangeIsCheckedFirst) {
	const RID rid = state.make_item(RID());
	cull.canvas_item_set_z_index(rid, -4096);
	EXPECT_EQ(state.item(rid)->z_index, -4096);
	cull.canvas_item_set_z_index(rid, 4096);
	ErrorCapture capture;
	cull.canvas_item_set_z_index(RID(), 4097);
	// Exactly one error, about the range, although the item is null as well: the range is tested
	// before the item is looked up. Both limits themselves, -4096 and 4096, are accepted.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_z < RenderingServerEnums::CANVAS_ITEM_Z_MIN || p_z > RenderingServerEnums::CANVAS_ITEM_Z_MAX\" is true.");
	EXPECT_EQ(state.item(rid)->z_index, 4096);
}

// Builds canvas, outer, middle and inner as a chain in which outer and middle sort by y and inner
// does not. Moving an item must update the lists of the old and the new parent, and invalidate the
// cached counts just as far as y-sorting reaches.
TEST_F(RendererCanvasCullTest, ReparentingKeepsBothSidesAndDirtiesYSortCounts) {
	const RID canvas = state.make_canvas();
	const RID outer = state.make_item(canvas);
	const RID middle = state.make_item(outer);
	const RID inner = state.make_item(middle);
	cull.canvas_item_set_sort_children_by_y(outer, true);
	cull.canvas_item_set_sort_children_by_y(middle, true);
	const RID item = state.make_item(canvas);
	// The flags and counts are put into a known state by hand, so any change seen afterwards comes
	// from the reparenting under test.
	state.canvas(canvas)->children_order_dirty = false;
	state.item(outer)->ysort_children_count = 5;
	state.item(middle)->ysort_children_count = 5;

	cull.canvas_item_set_parent(item, inner);
	// Taking a child away leaves the remaining children in order, so the old parent needs no new
	// sort; the new parent does.
	EXPECT_FALSE(state.canvas(canvas)->children_order_dirty);
	EXPECT_EQ(state.canvas(canvas)->find_item(state.item(item)), -1);
	EXPECT_EQ(state.item(inner)->child_items[0], state.item(item));
	EXPECT_TRUE(state.item(inner)->children_order_dirty);
	// inner does not sort by y: the counts above it stay.
	EXPECT_EQ(state.item(middle)->ysort_children_count, 5);
	cull.canvas_item_set_parent(item, middle);
	// middle sorts by y, so its count is now stale, and so is the count of outer, whose own sort
	// takes in the children of middle. The invalidation has to climb the whole run of y-sorted
	// parents.
	EXPECT_EQ(state.item(middle)->ysort_children_count, -1);
	EXPECT_EQ(state.item(outer)->ysort_children_count, -1);

	ErrorCapture capture;
	cull.canvas_item_set_parent(item, RID::from_uint64(12345));
	EXPECT_TRUE(has_error(capture, "Invalid parent."));
	// An invalid parent does not leave the item where it was: it is already detached from middle
	// when the error is raised.
	EXPECT_TRUE(state.item(item)->parent.is_null());
	EXPECT_TRUE(state.item(middle)->child_items.find(state.item(item)) == -1);
}

// With a above b above c, putting a under c would close a loop, and putting b under itself is the
// shortest loop. Either would keep a tree walk from ending.
TEST_F(RendererCanvasCullTest, ParentingIntoOwnSubtreeIsRefused) {
	const RID canvas = state.make_canvas();
	const RID a = state.make_item(canvas);
	const RID b = state.make_item(a);
	const RID c = state.make_item(b);
	ErrorCapture capture;
	// Refusing the new parent still removes the old one, so after these two calls neither a nor b
	// has a parent.
	cull.canvas_item_set_parent(a, c);
	cull.canvas_item_set_parent(b, b);
	EXPECT_EQ(capture.errors.size(), 2u);
	EXPECT_TRUE(state.item(a)->parent.is_null());
	// The cull ends: nothing loops.
	cull.canvas_item_add_rect(c, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	cull.canvas_item_set_parent(a, canvas);
	EXPECT_EQ(state.draw(canvas).size(), 0u); // b was detached, so c is off the tree.
}

// A draw index decides the order among siblings, so changing it must mark the parent's list for
// sorting. An item without a parent has no list to mark and simply stores the value.
TEST_F(RendererCanvasCullTest, DrawIndexDirtiesTheParentList) {
	const RID canvas = state.make_canvas();
	const RID item = state.make_item(canvas);
	state.canvas(canvas)->children_order_dirty = false;
	cull.canvas_item_set_draw_index(item, 3);
	EXPECT_TRUE(state.canvas(canvas)->children_order_dirty);
	const RID loose = state.make_item(RID());
	cull.canvas_item_set_draw_index(loose, 7);
	EXPECT_EQ(state.item(loose)->index, 7);
}

// The optional records for back-buffer copies and canvas groups exist just while they are switched
// on. Switching one off twice, or before it was ever on, must leave a null pointer and do no harm.
TEST_F(RendererCanvasCullTest, SubRecordsComeAndGo) {
	const RID rid = state.make_item(RID());
	Item *item = state.item(rid);
	cull.canvas_item_set_copy_to_backbuffer(rid, true, Rect2());
	ASSERT_NE(item->copy_back_buffer, nullptr);
	EXPECT_TRUE(item->copy_back_buffer->full);
	// NaN compares unequal to everything, itself included, so this rectangle does not equal the
	// empty one and must not be taken as a request for the full screen.
	cull.canvas_item_set_copy_to_backbuffer(rid, true, Rect2(NAN, 0, 0, 0));
	EXPECT_FALSE(item->copy_back_buffer->full);
	cull.canvas_item_set_copy_to_backbuffer(rid, false, Rect2());
	cull.canvas_item_set_copy_to_backbuffer(rid, false, Rect2());
	EXPECT_EQ(item->copy_back_buffer, nullptr);
	cull.canvas_item_set_canvas_group_mode(rid, RSE::CANVAS_GROUP_MODE_DISABLED);
	EXPECT_EQ(item->canvas_group, nullptr);
	cull.canvas_item_set_canvas_group_mode(rid, RSE::CANVAS_GROUP_MODE_CLIP_AND_DRAW, 3, true, 2, true);
	ASSERT_NE(item->canvas_group, nullptr);
	EXPECT_EQ(item->canvas_group->clear_margin, 3);
	EXPECT_TRUE(item->canvas_group->fit_empty);
	cull.canvas_item_set_material(rid, RID());
	cull.canvas_item_set_material(rid, RID());
	int queued = 0;
	// Setting the material twice must queue the item once, so the list is counted by walking it. A
	// flush then leaves it empty.
	for (SelfList<Item> *e = cull.dirty_item_list.first(); e; e = e->next()) {
		queued++;
	}
	EXPECT_EQ(queued, 1);
	cull.flush_dirty_items();
	EXPECT_TRUE(cull.dirty_item_list.is_empty());
}

// Each item has a flag saying whether it is already on the current list, which keeps repeated
// transforms within one tick from adding it again. A tick copies current to previous, clears that
// flag and swaps the two lists.
TEST_F(RendererCanvasCullTest, InterpolationListsAppendOncePerTick) {
	cull.interpolation_enabled = true;
	const RID rid = state.make_item(RID());
	cull.canvas_item_set_transform(rid, Transform2D(0, Vector2(1, 0)));
	cull.canvas_item_set_transform(rid, Transform2D(0, Vector2(2, 0)));
	EXPECT_EQ(cull.interpolation_data.item_transform_list_current->size(), 1u);
	cull.interpolation_tick();
	EXPECT_EQ(state.item(rid)->xform_prev.get_origin(), Vector2(2, 0));
	EXPECT_FALSE(state.item(rid)->on_interpolate_transform_list);
	EXPECT_EQ(cull.interpolation_data.item_transform_list_previous->size(), 1u);
	EXPECT_EQ(cull.interpolation_data.item_transform_list_current->size(), 0u);

	// Applies the shift to the previous and the current transform alike: 2 + 5 = 7 in both. The
	// item therefore jumps, with nothing left to interpolate between.
	cull.canvas_item_transform_physics_interpolation(rid, Transform2D(0, Vector2(5, 0)));
	EXPECT_EQ(state.item(rid)->xform_prev.get_origin(), Vector2(7, 0));
	EXPECT_EQ(state.item(rid)->xform_curr.get_origin(), Vector2(7, 0));

	const RID occluder = cull.canvas_light_occluder_allocate();
	cull.canvas_light_occluder_initialize(occluder);
	// Not interpolated yet, so this transform does not put the occluder on the list. The same call
	// does so once interpolation is on for it.
	cull.canvas_light_occluder_set_transform(occluder, Transform2D());
	EXPECT_EQ(cull.interpolation_data.occluder_transform_list_current->size(), 0u);
	cull.canvas_light_occluder_set_interpolated(occluder, true);
	cull.canvas_light_occluder_set_transform(occluder, Transform2D());
	EXPECT_EQ(cull.interpolation_data.occluder_transform_list_current->size(), 1u);
	cull.interpolation_enabled = false;
	// With interpolation off a tick does nothing, so the entry from before stays on the current
	// list.
	cull.interpolation_tick();
	EXPECT_EQ(cull.interpolation_data.occluder_transform_list_current->size(), 1u);
}

// ---- The cull.

TEST_F(RendererCanvasCullTest, ZLayersThenTreeOrderWithBehindChildren) {
	const RID canvas = state.make_canvas();
	const RID parent = state.make_item(canvas);
	const RID front = state.make_item(parent);
	const RID back = state.make_item(parent);
	const RID high = state.make_item(parent);
	const RID top = state.make_item(canvas);
	for (const RID &rid : { parent, front, back, high, top }) {
		cull.canvas_item_add_rect(rid, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));
	}
	cull.canvas_item_set_draw_behind_parent(back, true);
	cull.canvas_item_set_draw_behind_parent(high, true);
	cull.canvas_item_set_z_index(high, 1);
	cull.canvas_item_set_draw_index(top, -1);
	// Worked through: top has draw index -1 and goes before its sibling parent; back is drawn
	// before parent and front after it. high is behind its parent too, but its z of 1 puts it in a
	// later layer, and layers outrank tree order.
	const std::vector<RItem *> list = state.draw(canvas);
	const std::vector<RItem *> expected = { state.item(top), state.item(back), state.item(parent), state.item(front), state.item(high) };
	EXPECT_EQ(list, expected);
	EXPECT_EQ(state.item(high)->z_final, 1);
}

// Relative z adds up down the tree and is clamped at each step: 200 + 4000 = 4200 becomes 4096,
// and 4096 + 100 stays at 4096. Without the clamp an item would land outside the layer lists.
TEST_F(RendererCanvasCullTest, RelativeZIsClampedToTheLastLayer) {
	const RID canvas = state.make_canvas();
	const RID parent = state.make_item(canvas);
	const RID child = state.make_item(parent);
	const RID grandchild = state.make_item(child);
	cull.canvas_item_set_z_index(parent, 200);
	cull.canvas_item_set_z_index(child, 4000);
	cull.canvas_item_set_z_index(grandchild, 100);
	for (const RID &rid : { parent, child, grandchild }) {
		cull.canvas_item_add_rect(rid, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));
	}
	state.draw(canvas);
	EXPECT_EQ(state.item(child)->z_final, 4096);
	EXPECT_EQ(state.item(grandchild)->z_final, 4096);
}

// Three reasons to leave an item out, tested side by side: not visible, no layer in common with
// the cull mask, and too transparent. New items are on all layers, which is why kept passes any
// nonzero mask.
TEST_F(RendererCanvasCullTest, HiddenMaskedAndTransparentSubtreesAreSkipped) {
	const RID canvas = state.make_canvas();
	const RID hidden = state.make_item(canvas);
	const RID masked = state.make_item(canvas);
	const RID faint = state.make_item(canvas);
	const RID kept = state.make_item(canvas);
	const RID faint_child = state.make_item(faint);
	for (const RID &rid : { hidden, masked, faint, kept, faint_child }) {
		cull.canvas_item_add_rect(rid, Rect2(0, 0, 10, 10), Color(1, 1, 1, 1));
	}
	cull.canvas_item_set_visible(hidden, false);
	cull.canvas_item_set_visibility_layer(masked, 2);
	// An alpha of 0.006 already counts as invisible. Modulate applies to the whole subtree, so
	// faint_child is dropped too, even with a full self modulate.
	cull.canvas_item_set_modulate(faint, Color(1, 1, 1, 0.006));
	cull.canvas_item_set_self_modulate(faint_child, Color(1, 1, 1, 1));
	const std::vector<RItem *> list = state.draw(canvas, 1);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0], state.item(kept));
	// Mask 2 lets masked through next to kept; the hidden item and the faint subtree are still
	// left out.
	EXPECT_EQ(state.draw(canvas, 2).size(), 2u);
}

struct ClipCase {
	// The clip's width before rounding. 0.4 rounds to 0 and nothing is left to draw, 0.5 rounds up
	// to 1, and 2.5 rounds up to 3.
	float width;
	bool drawn;
	Rect2 clip;
};

// A clipping item passes its rounded rectangle on to its children. If that rectangle has no width
// the item and its child are both skipped, so the list holds either two items or none.
TEST_F(RendererCanvasCullTest, ClipRectanglesRoundAndDropThinSubtrees) {
	const ClipCase cases[] = {
		{ 0.4f, false, Rect2() },
		{ 0.5f, true, Rect2(10, 10, 1, 5) },
		{ 2.5f, true, Rect2(10, 10, 3, 5) },
	};
	for (const ClipCase &c : cases) {
		const RID canvas = state.make_canvas();
		const RID clipper = state.make_item(canvas);
		const RID child = state.make_item(clipper);
		cull.canvas_item_add_rect(clipper, Rect2(10, 10, c.width, 5), Color(1, 1, 1, 1));
		cull.canvas_item_add_rect(child, Rect2(0, 0, 100, 100), Color(1, 1, 1, 1));
		cull.canvas_item_set_clip(clipper, true);
		const std::vector<RItem *> list = state.draw(canvas);
		EXPECT_EQ(list.size(), c.drawn ? 2u : 0u) << c.width;
		if (c.drawn) {
			EXPECT_EQ(state.item(clipper)->final_clip_rect, c.clip);
			// The child records which item clips it, although the child itself has clipping off.
			EXPECT_EQ(state.item(child)->final_clip_owner, state.item(clipper));
		}
		cull.free(child);
		cull.free(clipper);
		cull.free(canvas);
	}
}

// Snapping rounds halves upwards, which matters for negative origins: -0.5 becomes 0, not -1, just
// as 10.5 becomes 11. 10.4 and 2.6 go to the nearest pixels, 10 and 3.
TEST_F(RendererCanvasCullTest, SnappingMovesOriginsToWholePixels) {
	const RID canvas = state.make_canvas();
	const RID a = state.make_item(canvas);
	const RID b = state.make_item(canvas);
	cull.canvas_item_set_transform(a, Transform2D(0, Vector2(10.5, -0.5)));
	cull.canvas_item_set_transform(b, Transform2D(0, Vector2(10.4, 2.6)));
	cull.canvas_item_add_rect(a, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	cull.canvas_item_add_rect(b, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	cull.draw_canvas(RID(), state.canvas(canvas), Transform2D(), nullptr, nullptr, Rect2(0, 0, 100, 100), RSE::CANVAS_ITEM_TEXTURE_FILTER_LINEAR, RSE::CANVAS_ITEM_TEXTURE_REPEAT_DISABLED, true, false, 0xFFFFFFFF);
	EXPECT_EQ(state.item(a)->final_transform.get_origin(), Vector2(11, 0));
	EXPECT_EQ(state.item(b)->final_transform.get_origin(), Vector2(10, 3));
}

// y-sorting gathers the children of root, sorts them by y and draws them after root itself. Values
// that differ by about a millionth count as equal and must keep the order in which they were
// collected.
TEST_F(RendererCanvasCullTest, YSortOrdersByYWithToleranceAndSkipsMaskedEntries) {
	const RID canvas = state.make_canvas();
	const RID root = state.make_item(canvas);
	cull.canvas_item_set_sort_children_by_y(root, true);
	cull.canvas_item_add_rect(root, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	// Listed from largest to smallest, so sorting has to reverse the clearly different values.
	// Near 10 a float has steps of roughly 0.000001, so the three middle values are distinct
	// numbers that exact comparison would reorder.
	const float ys[] = { 10.5f, 10.000002f, 10.000001f, 10.0f, 3.0f };
	std::vector<RID> children;
	for (float y : ys) {
		const RID child = state.make_item(root);
		cull.canvas_item_set_transform(child, Transform2D(0, Vector2(0, y)));
		cull.canvas_item_add_rect(child, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
		children.push_back(child);
	}
	const RID masked = state.make_item(root);
	cull.canvas_item_set_visibility_layer(masked, 2);
	cull.canvas_item_add_rect(masked, Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));

	const std::vector<RItem *> list = state.draw(canvas, 1);
	// 10.000002, 10.000001 and 10 are within tolerance of each other: collection order.
	const std::vector<RItem *> expected = { state.item(root), state.item(children[4]), state.item(children[1]), state.item(children[2]), state.item(children[3]), state.item(children[0]) };
	EXPECT_EQ(list, expected);
	// Five visible children and the masked one: the count covers entries that the cull mask later
	// leaves out.
	EXPECT_EQ(state.item(root)->ysort_children_count, 6);
	// The root's own modulate is multiplied in exactly once.
	cull.canvas_item_set_modulate(root, Color(0.5, 0.5, 0.5, 0.5));
	state.draw(canvas, 1);
	EXPECT_EQ(state.item(root)->final_modulate, Color(0.5, 0.5, 0.5, 0.5));
	// A child inherits 0.5 once. A value of 0.25 here would mean that root's modulate was applied
	// both while collecting the children and again while drawing them.
	EXPECT_EQ(state.item(children[0])->final_modulate, Color(0.5, 0.5, 0.5, 0.5));
}

// A canvas group is listed after its contents, the reverse of an ordinary parent and child,
// because it draws what the children have produced.
TEST_F(RendererCanvasCullTest, CanvasGroupFitsItsContents) {
	const RID canvas = state.make_canvas();
	const RID group = state.make_item(canvas);
	const RID child = state.make_item(group);
	cull.canvas_item_set_canvas_group_mode(group, RSE::CANVAS_GROUP_MODE_CLIP_AND_DRAW, 0, true, 2, false);
	cull.canvas_item_add_rect(child, Rect2(10, 20, 30, 40), Color(1, 1, 1, 1));
	const std::vector<RItem *> list = state.draw(canvas);
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0], state.item(child));
	EXPECT_EQ(list[1], state.item(group));
	EXPECT_EQ(state.item(child)->canvas_group_owner, state.item(group));
	const RItem::CommandRect *fit = static_cast<RItem::CommandRect *>(state.item(group)->commands);
	ASSERT_NE(fit, nullptr);
	EXPECT_EQ(fit->flags, 64);
	// The child's area of 30 by 40 at (10, 20) is grown by the fit margin of 2 on each side: the
	// position moves back by 2 and the size grows by 4.
	EXPECT_EQ(fit->rect, Rect2(8, 18, 34, 44));
	EXPECT_EQ(fit->next, nullptr);
	// Refitted every cull: still exactly one command.
	state.draw(canvas);
	EXPECT_EQ(state.item(group)->commands->next, nullptr);
}

// A reference draw order for trees without clips, y-sort or groups: every drawable item keyed by
// (z, position in a depth-first walk with behind children before their parent).
namespace canvas_cull_test {

// One item of the reference tree, with the same starting values as a new canvas item. Children are
// positions in the shared node vector. A node without commands is not listed itself but still
// passes its z on to its children.
struct ReferenceNode {
	int z = 0;
	bool relative = true;
	bool behind = false;
	bool visible = true;
	int index = 0;
	bool commands = true;
	std::vector<int> children;
};

// Appends a (z, node) pair for each drawable node below p_node, in tree order: behind children,
// the node, then the others. An invisible node ends its whole subtree. The pairs are not yet
// grouped by z; the caller does that with a stable sort.
void reference_walk(const std::vector<ReferenceNode> &p_nodes, int p_node, int p_parent_z, std::vector<std::pair<int, int>> &r_out, int &r_counter) {
	const ReferenceNode &n = p_nodes[p_node];
	if (!n.visible) {
		return;
	}
	// Relative z builds on the parent's already clamped value, while an absolute z ignores the
	// parent altogether.
	const int z = n.relative ? std::clamp(p_parent_z + n.z, -4096, 4096) : n.z;
	// Sorts a copy, as the node tree is const and both passes below need the same order.
	std::vector<int> ordered = n.children;
	std::stable_sort(ordered.begin(), ordered.end(), [&](int a, int b) { return p_nodes[a].index < p_nodes[b].index; });
	for (int c : ordered) {
		if (p_nodes[c].behind) {
			reference_walk(p_nodes, c, z, r_out, r_counter);
		}
	}
	if (n.commands) {
		r_out.push_back({ z, p_node });
	}
	(void)r_counter;
	for (int c : ordered) {
		if (!p_nodes[c].behind) {
			reference_walk(p_nodes, c, z, r_out, r_counter);
		}
	}
}

} // namespace canvas_cull_test

// Compares the cull with the simple recursive walk on 40 random trees of 1 to 40 items. The fixed
// seed makes a failing round repeat on the next run; the order of the rng calls is part of that,
// so a new call in the middle changes the later trees.
TEST_F(RendererCanvasCullTest, RandomTreesMatchTheReferenceOrder) {
	RandomPCG rng(57);
	for (int round = 0; round < 40; round++) {
		const RID canvas = state.make_canvas();
		const int count = 1 + int(rng.rand() % 40);
		std::vector<ReferenceNode> nodes(count + 1); // Node 0 stands for the canvas.
		std::vector<RID> rids(count + 1);
		for (int i = 1; i <= count; i++) {
			ReferenceNode &n = nodes[i];
			// The parent is drawn from 0 to i - 1, so it already exists when item i is made and no
			// loop can arise. 0 stands for the canvas.
			const int parent = int(rng.rand() % uint32_t(i));
			nodes[parent].children.push_back(i);
			// Distinct draw indices: the sort is not stable, so ties have no fixed order.
			n.index = int(i * 7919 % 101) + i * 101;
			// Flipping the sign keeps the indices distinct, because their sizes already differ:
			// item 1 gives 41 + 101 = 142 and item 2 gives 82 + 202 = 284.
			if (rng.rand() % 2) {
				n.index = -n.index;
			}
			n.z = int(rng.rand() % 7) - 3;
			n.relative = rng.rand() % 4 != 0;
			n.behind = rng.rand() % 3 == 0;
			n.visible = rng.rand() % 8 != 0;
			n.commands = rng.rand() % 5 != 0;
			rids[i] = state.make_item(parent == 0 ? canvas : rids[parent]);
			cull.canvas_item_set_draw_index(rids[i], n.index);
			cull.canvas_item_set_z_index(rids[i], n.z);
			cull.canvas_item_set_z_as_relative_to_parent(rids[i], n.relative);
			cull.canvas_item_set_draw_behind_parent(rids[i], n.behind);
			cull.canvas_item_set_visible(rids[i], n.visible);
			if (n.commands) {
				cull.canvas_item_add_rect(rids[i], Rect2(1, 1, 5, 5), Color(1, 1, 1, 1));
			}
		}
		std::vector<std::pair<int, int>> reference;
		int counter = 0;
		std::vector<int> roots = nodes[0].children;
		std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) { return nodes[a].index < nodes[b].index; });
		// The canvas is not an item and has no commands to be behind, so for root items the behind
		// flag plays no part and they are simply walked in index order.
		for (int r : roots) {
			reference_walk(nodes, r, 0, reference, counter);
		}
		// Compares z alone. The sort must be stable, because the order within a layer is the walk
		// order the pairs already have.
		std::stable_sort(reference.begin(), reference.end(), [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first < b.first; });
		std::vector<RItem *> expected;
		for (const std::pair<int, int> &e : reference) {
			expected.push_back(state.item(rids[e.second]));
		}
		EXPECT_EQ(state.draw(canvas), expected) << "round " << round;
		// A child has a higher number than its parent, so counting down frees children before the
		// items that hold them.
		for (int i = count; i >= 1; i--) {
			cull.free(rids[i]);
		}
		cull.free(canvas);
	}
}

// A chain of 100000 nested items would need as many nested calls in a plain recursive walk. The
// test asks that the draw returns and that the outermost item is listed first; it makes no demand
// on the innermost one.
TEST_F(RendererCanvasCullTest, DeepChainsDoNotExhaustTheStack) {
	const RID canvas = state.make_canvas();
	RID parent = canvas;
	std::vector<RID> chain;
	for (int i = 0; i < 100000; i++) {
		parent = state.make_item(parent);
		chain.push_back(parent);
	}
	cull.canvas_item_add_rect(chain[0], Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	cull.canvas_item_add_rect(chain.back(), Rect2(0, 0, 1, 1), Color(1, 1, 1, 1));
	ErrorCapture capture;
	const std::vector<RItem *> list = state.draw(canvas);
	ASSERT_FALSE(list.empty());
	EXPECT_EQ(list[0], state.item(chain[0]));
}

// ---- Notifiers, lights, occluders and freeing.

TEST_F(RendererCanvasCullTest, NotifierCallbacksRunAfterTheWalk) {
	const RID canvas = state.make_canvas();
	const RID a = state.make_item(canvas);
	const RID b = state.make_item(canvas);
	std::vector<std::string> calls;
	// a's enter callback removes b's notifier; b's enter must still run, from the collected list.
	cull.canvas_item_set_visibility_notifier(a, true, Rect2(0, 0, 5, 5), CanvasTestFunctionCallable::make([&]() {
		// The lambda captures by reference, so calls and the culler must both outlive the
		// dispatch. It also changes the notifiers while they are being dispatched.
		calls.push_back("enter a");
		cull.canvas_item_set_visibility_notifier(b, false, Rect2(), Callable(), Callable());
	}),
			Callable());
	cull.canvas_item_set_visibility_notifier(b, true, Rect2(0, 0, 5, 5), CanvasTestFunctionCallable::make([&]() { calls.push_back("enter b"); }), Callable());
	// No commands: the notifier area alone makes the items seen, and nothing is drawn.
	EXPECT_TRUE(state.draw(canvas).empty());
	cull.dispatch_visibility_notifiers();
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0], "enter b"); // Notifiers join the list at the front.
	EXPECT_EQ(calls[1], "enter a");
	// Nothing was drawn since the last dispatch, so no enter callback may run a second time.
	cull.dispatch_visibility_notifiers();
	EXPECT_EQ(calls.size(), 2u);
}

// A canvas keeps directional and point lights in separate sets. Changing the mode of an attached
// light has to move it across, or it would be found in the wrong set or in both.
TEST_F(RendererCanvasCullTest, LightsMoveBetweenSetsAndCountVersions) {
	const RID canvas = state.make_canvas();
	const RID light = cull.canvas_light_allocate();
	cull.canvas_light_initialize(light);
	RendererCanvasRender::Light *record = cull.canvas_light_owner.get_or_null(light);
	EXPECT_EQ(record->z_min, -1024);
	EXPECT_EQ(record->shadow_buffer_size, 2048);
	EXPECT_TRUE(record->renderer_light.is_valid());
	cull.canvas_light_set_mode(light, RSE::CANVAS_LIGHT_MODE_DIRECTIONAL);
	cull.canvas_light_attach_to_canvas(light, canvas);
	EXPECT_TRUE(state.canvas(canvas)->directional_lights.has(record));
	cull.canvas_light_set_mode(light, RSE::CANVAS_LIGHT_MODE_POINT);
	EXPECT_TRUE(state.canvas(canvas)->lights.has(record));
	EXPECT_FALSE(state.canvas(canvas)->directional_lights.has(record));
	cull.canvas_light_set_texture(light, RID::from_uint64(5));
	cull.canvas_light_set_texture(light, RID::from_uint64(5));
	cull.canvas_light_set_texture(light, RID::from_uint64(6));
	cull.canvas_light_set_shadow_enabled(light, true);
	// Three changes are counted: texture 5, texture 6 and the shadow switch. Setting texture 5
	// again changes nothing, and neither the mode changes nor the attachment add to the count.
	EXPECT_EQ(record->version, 3u);
	// An unknown canvas detaches the light from its present one instead of leaving it there, the
	// same rule as for an item given an invalid parent.
	cull.canvas_light_attach_to_canvas(light, RID::from_uint64(999));
	EXPECT_TRUE(record->canvas.is_null());
	EXPECT_FALSE(state.canvas(canvas)->lights.has(record));
	EXPECT_TRUE(cull.free(light));
	// Freeing the light also hands its renderer-side light back, which is the one entry in the
	// freed list.
	EXPECT_EQ(state.render.freed.size(), 1u);
}

// An occluder keeps copies of its polygon's bounds and cull mode, so changes to the polygon must
// be passed on to the occluders using it. The polygon is attached while still without a shape to
// show that later changes arrive.
TEST_F(RendererCanvasCullTest, OccluderPolygonsReachTheirOwners) {
	const RID poly = cull.canvas_occluder_polygon_allocate();
	cull.canvas_occluder_polygon_initialize(poly);
	const RID occluder = cull.canvas_light_occluder_allocate();
	cull.canvas_light_occluder_initialize(occluder);
	cull.canvas_light_occluder_set_polygon(occluder, poly);
	Vector<Vector2> shape;
	shape.push_back(Vector2(1, 1));
	shape.push_back(Vector2(4, 3));
	shape.push_back(Vector2(2, -2));
	cull.canvas_occluder_polygon_set_shape(poly, shape, true);
	RendererCanvasRender::LightOccluderInstance *record = cull.canvas_light_occluder_owner.get_or_null(occluder);
	// The points span x from 1 to 4 and y from -2 to 3, giving position (1, -2) and size (3, 5).
	EXPECT_EQ(record->bounds, Rect2(1, -2, 3, 5));
	cull.canvas_occluder_polygon_set_cull_mode(poly, RSE::CANVAS_OCCLUDER_POLYGON_CULL_CLOCKWISE);
	EXPECT_EQ(record->cull_mode, RSE::CANVAS_OCCLUDER_POLYGON_CULL_CLOCKWISE);
	{
		ErrorCapture capture;
		Vector<Vector2> one;
		one.push_back(Vector2());
		cull.canvas_occluder_polygon_set_shape(poly, one, true);
		EXPECT_TRUE(has_error(capture, "Condition \"pc < 2\" is true."));
	}
	EXPECT_TRUE(cull.free(poly));
	// Freeing the polygon clears the occluder's handle, so the occluder does not keep a reference
	// to a record that is gone.
	EXPECT_TRUE(record->polygon.is_null());
}

// free answers true for a RID this culler owns and false for one it does not know. Freeing must
// also undo the links in both directions: a child leaves its parent's list, and a parent lets go
// of its children.
TEST_F(RendererCanvasCullTest, FreeingDetachesAndAnswersForItsOwnRids) {
	EXPECT_FALSE(cull.free(RID::from_uint64(777)));
	const RID canvas = state.make_canvas();
	const RID root = state.make_item(canvas);
	const RID child = state.make_item(root);
	cull.canvas_item_set_sort_children_by_y(root, true);
	// Set by hand as if a cull had counted the child, so that the reset to -1 on freeing can be
	// seen.
	state.item(root)->ysort_children_count = 1;
	EXPECT_TRUE(cull.free(child));
	EXPECT_EQ(state.item(root)->ysort_children_count, -1);
	EXPECT_TRUE(state.item(root)->child_items.is_empty());
	EXPECT_TRUE(cull.free(canvas));
	// Freeing the canvas does not free its items: root still has its record, now without a parent.
	EXPECT_TRUE(state.item(root)->parent.is_null());
}

// Leaks are reported with one error per kind, not per record, and the wording follows the number:
// two canvases give "RIDs" and "were", one polygon gives "RID" and "was".
TEST_F(RendererCanvasCullTest, FinalizeReportsLeakedRecordsByKind) {
	state.make_canvas();
	state.make_canvas();
	const RID poly = cull.canvas_occluder_polygon_allocate();
	cull.canvas_occluder_polygon_initialize(poly);
	ErrorCapture capture;
	cull.finalize();
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "2 RIDs of type \"Canvas\" were leaked.");
	EXPECT_EQ(capture.errors[1].error, "1 RID of type \"CanvasLightOccluderPolygon\" was leaked.");
	// finalize does more than report: the leaked canvases are freed as well, so none is left in
	// the owner.
	EXPECT_EQ(cull.canvas_owner.get_rid_count(), 0u);
}
