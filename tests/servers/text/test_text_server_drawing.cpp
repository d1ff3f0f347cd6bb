// Drawing through the text server's base bodies: hex code boxes as rectangles on the rendering
// server, and shaped text as one font_draw_glyph call per glyph copy, clipped and trimmed.
#include "servers/text/text_server_extension.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A text server that holds one fixed glyph array and records the glyphs it is asked to draw.
class DrawingTextServer : public TextServerExtension {
public:
	std::vector<TextServer::Glyph> glyphs;
	mutable std::vector<std::pair<Vector2, int64_t>> drawn;
	bool preserve_invalid = false;

	const Glyph *shaped_text_get_glyphs(const RID &) const override { return glyphs.data(); }
	int64_t shaped_text_get_glyph_count(const RID &) const override { return int64_t(glyphs.size()); }
	int64_t shaped_text_get_trim_pos(const RID &) const override { return -1; }
	int64_t shaped_text_get_ellipsis_pos(const RID &) const override { return -1; }
	bool shaped_text_get_preserve_invalid(const RID &) const override { return preserve_invalid; }
	void font_draw_glyph(const RID &, const RID &, int64_t, const Vector2 &p_pos, int64_t p_index, const Color &, float) const override {
		drawn.push_back({ p_pos, p_index });
	}
};

std::vector<Rect2> drawing_rects(const RecordingRenderingServer &p_rs) {
	std::vector<Rect2> rects;
	for (const RecordingRenderingServer::Call &call : p_rs.calls) {
		if (call.name == StringName("canvas_item_add_rect")) {
			rects.push_back(call.args[1]);
		}
	}
	return rects;
}

} // namespace

TEST(TextServerDrawing, HexCodeBoxOfOneByteIsAFrameAndTwoDigits) {
	RecordingRenderingServer *rs = memnew(RecordingRenderingServer);
	Ref<DrawingTextServer> ts;
	ts.instantiate();
	ts->draw_hex_code_box(RID(), 15, Vector2(), 0x41, Color(1, 1, 1, 1));
	const std::vector<Rect2> expected = {
		// The frame: left, right, top, bottom; the box is 7 wide and 15 high, 12 above the baseline.
		Rect2(0, -12, 1, 15), Rect2(6, -12, 1, 15), Rect2(0, -12, 7, 1), Rect2(0, 2, 7, 1),
		// Digit 4 (upper right, lower right, upper left, middle) and digit 1 (the right bars).
		Rect2(4, -10, 1, 3), Rect2(4, -8, 1, 3), Rect2(2, -10, 1, 3), Rect2(2, -8, 3, 1),
		Rect2(4, -4, 1, 3), Rect2(4, -2, 1, 3),
	};
	EXPECT_EQ(drawing_rects(*rs), expected);
	for (const RecordingRenderingServer::Call &call : rs->calls) {
		EXPECT_FALSE(bool(call.args[3])) << "no antialiasing";
	}

	// Scale 2: the middle bar of the digit 8 is (x, y + 4) of size (6, 2); character 0 draws nothing.
	rs->calls.clear();
	ts->draw_hex_code_box(RID(), 30, Vector2(), 0x88, Color(1, 1, 1, 1));
	const std::vector<Rect2> scaled = drawing_rects(*rs);
	ASSERT_EQ(scaled.size(), 4u + 7u + 7u);
	// The first digit's cell is at (2s, 2s) from the box corner (0, -int(30 * 0.85)).
	EXPECT_EQ(scaled[4 + 6], Rect2(4, -25 + 4 + 4, 6, 2));
	rs->calls.clear();
	ts->draw_hex_code_box(RID(), 30, Vector2(), 0, Color(1, 1, 1, 1));
	EXPECT_TRUE(rs->calls.is_empty());
	EXPECT_EQ(ts->get_hex_code_box_size(15, 0x10000), Vector2(16, 15));
	memdelete(rs);
}

TEST(TextServerDrawing, ShapedTextDrawsEachCopyAndStopsAtTheRightClip) {
	RecordingRenderingServer *rs = memnew(RecordingRenderingServer);
	Ref<DrawingTextServer> ts;
	ts.instantiate();
	for (int i = 0; i < 3; i++) {
		TextServer::Glyph g;
		g.start = i;
		g.end = i + 1;
		g.count = 1;
		g.advance = 10;
		g.index = 100 + i;
		g.font_rid = RID::from_uint64(7);
		g.repeat = i == 1 ? 2 : 1;
		ts->glyphs.push_back(g);
	}
	ts->shaped_text_draw(RID(), RID(), Vector2(5, 1), -1, -1, Color(1, 1, 1, 1), 0.0f);
	const std::vector<std::pair<Vector2, int64_t>> all = { { Vector2(5, 1), 100 }, { Vector2(15, 1), 101 }, { Vector2(25, 1), 101 }, { Vector2(35, 1), 102 } };
	EXPECT_EQ(ts->drawn, all);
	ts->drawn.clear();
	ts->shaped_text_draw(RID(), RID(), Vector2(5, 1), 5, 25, Color(1, 1, 1, 1), 0.0f);
	const std::vector<std::pair<Vector2, int64_t>> clipped = { { Vector2(15, 1), 101 } };
	EXPECT_EQ(ts->drawn, clipped);
	// A glyph without a font is a hex code box only where invalid characters are preserved.
	ts->glyphs[0].font_rid = RID();
	ts->drawn.clear();
	ts->shaped_text_draw(RID(), RID(), Vector2(), -1, -1, Color(1, 1, 1, 1), 0.0f);
	EXPECT_TRUE(rs->calls.is_empty());
	ts->preserve_invalid = true;
	ts->shaped_text_draw(RID(), RID(), Vector2(), -1, -1, Color(1, 1, 1, 1), 0.0f);
	EXPECT_FALSE(rs->calls.is_empty());
	memdelete(rs);
}
