// CanvasItem drawing commands: the command each one sends through the rendering server, the shapes
// worked out here (dashes, arcs and outlines against the numpy reference), the refusals of
// oversized or non-finite counts from scripts, and the hand-over to fonts, style boxes and meshes.

#include "tests/scene/2d/canvas_2d_test_support.h"
#include "tests/scene/main/canvas_draw_reference.h"

#include "core/object/class_db.h"
#include "scene/resources/atlas_texture.h"
#include "scene/resources/font.h"
#include "scene/resources/mesh.h"
#include "scene/resources/style_box.h"

namespace {

// A font that records what it was asked to draw.
class CanvasDrawTestFont : public Font {
	ZCLASS(CanvasDrawTestFont, Font);

public:
	// Mutable because the overridden draw methods are const. Each entry names the method that was
	// reached, in call order.
	mutable std::vector<std::string> calls;
	// Holds the arguments of the latest draw_string() in parameter order, from the canvas item at
	// index 0 to the oversampling at index 10. The checks read it by index, so the order in
	// draw_string() must not change.
	mutable Array last;

	void draw_string(RID p_canvas_item, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, const Color &p_modulate, JustificationFlags p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const override {
		calls.push_back("draw_string");
		last = Array();
		// Enums and flags are turned into integers first so that they can be stored as Variants
		// and compared as plain numbers.
		for (const Variant &v : { Variant(p_canvas_item), Variant(p_pos), Variant(p_text), Variant(int(p_alignment)), Variant(p_width), Variant(p_font_size), Variant(p_modulate), Variant(int64_t(p_jst_flags)), Variant(int(p_direction)), Variant(int(p_orientation)), Variant(p_oversampling) }) {
			last.push_back(v);
		}
	}
	// The remaining text methods note only their name; their arguments are not kept.
	void draw_multiline_string(RID, const Vector2 &, const String &, HorizontalAlignment, float, int, int, const Color &, LineBreakFlags, JustificationFlags, TextServer::Direction, TextServer::Orientation, float) const override { calls.push_back("draw_multiline_string"); }
	void draw_string_outline(RID, const Vector2 &, const String &, HorizontalAlignment, float, int, int, const Color &, JustificationFlags, TextServer::Direction, TextServer::Orientation, float) const override { calls.push_back("draw_string_outline"); }
	void draw_multiline_string_outline(RID, const Vector2 &, const String &, HorizontalAlignment, float, int, int, int, const Color &, LineBreakFlags, JustificationFlags, TextServer::Direction, TextServer::Orientation, float) const override { calls.push_back("draw_multiline_string_outline"); }
	real_t draw_char(RID, const Vector2 &, char32_t p_char, int, const Color &, float) const override {
		// The code point is written as a number, so a test can see which character arrived and not
		// only that one did.
		calls.push_back("draw_char " + std::to_string(uint32_t(p_char)));
		return 1;
	}
	real_t draw_char_outline(RID, const Vector2 &, char32_t p_char, int, int, const Color &, float) const override {
		calls.push_back("draw_char_outline " + std::to_string(uint32_t(p_char)));
		return 1;
	}
};

// A box that draws one rectangle where it is asked to.
class CanvasDrawTestStyleBox : public StyleBox {
	ZCLASS(CanvasDrawTestStyleBox, StyleBox);

public:
	void draw(RID p_canvas_item, const Rect2 &p_rect) const override {
		// Goes straight to the server with the item it was given, so the rectangle appears among
		// that item's recorded commands.
		RenderingServer::get_singleton()->canvas_item_add_rect(p_canvas_item, p_rect, Color(0, 0, 1), false);
	}
};

// A texture with a fixed RID and a size of 256 by 128. The differing width and height make a
// mix-up of the axes visible when atlas coordinates are worked out.
class CanvasDrawTestTexture : public Texture2D {
	ZCLASS(CanvasDrawTestTexture, Texture2D);

public:
	// An arbitrary id that the tests only compare; no texture is created on the server for it.
	RID get_rid() const override { return RID::from_uint64(4242); }
	int get_width() const override { return 256; }
	int get_height() const override { return 128; }
};

// Turns drawing calls into a list of server commands that a test can check. SetUp() puts one item
// into the tree and settles it; draw() then installs a callback, forces a redraw pass and returns
// the add commands which that pass recorded for the item. The callback is needed because most
// drawing methods are refused outside a pass.
class CanvasDrawTest : public CanvasTestBase {
protected:
	LoggedCanvasNode *item = nullptr;

	void SetUp() override {
		CanvasTestBase::SetUp();
		// The fixture is built anew for each test, but class registration lasts for the whole
		// process, so a static flag keeps it to one time.
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<CanvasDrawTestFont>();
			ClassDB::register_class<CanvasDrawTestStyleBox>();
			ClassDB::register_class<CanvasDrawTestTexture>();
		}
		item = add<LoggedCanvasNode>(root(), "Item");
		// Finishes the item's first draw pass here, so that its commands do not end up in the
		// first result of a test.
		flush();
		clear_calls();
	}

	// Redraws the item with p_draw and returns the add calls it recorded (name, arguments).
	std::vector<RecordingRenderingServer::Call> draw(const std::function<void(CanvasItem *)> &p_draw) {
		// The callback holds its own copy of p_draw, since the pass runs later, from flush().
		item->on_draw = [p_draw](LoggedCanvasNode *p_self) { p_draw(p_self); };
		clear_calls();
		item->queue_redraw();
		flush();
		// The passed function often refers to local variables of the test. Dropping it here keeps
		// a later redraw from running it after those are gone.
		item->on_draw = nullptr;
		std::vector<RecordingRenderingServer::Call> found;
		for (const RecordingRenderingServer::Call &call : rs->calls) {
			// Keeps only the commands that add something. The clear at the start of a pass and
			// calls for other items are left out, so the result can be indexed by the order of the
			// draw calls.
			if (String(call.name).begins_with("canvas_item_add_") && RID(call.args[0]) == item->get_canvas_item()) {
				found.push_back(call);
			}
		}
		return found;
	}
};

testing::AssertionResult canvas_points_near(const Vector<Vector2> &p_points, const std::vector<Vector2> &p_expected) {
	// The sizes are compared first, which keeps the index below inside both arrays and reports a
	// missing point as a count.
	if (size_t(p_points.size()) != p_expected.size()) {
		return testing::AssertionFailure() << p_points.size() << " points, expected " << p_expected.size();
	}
	for (size_t i = 0; i < p_expected.size(); i++) {
		if (!canvas_vectors_near(p_points[i], p_expected[i], 1e-5f)) {
			return testing::AssertionFailure() << "point " << i << ": " << canvas_test_text(p_points[i]) << " vs " << canvas_test_text(p_expected[i]);
		}
	}
	return testing::AssertionSuccess();
}

TEST_F(CanvasDrawTest, LinesAndPolylinesSendOneCommandEach) {
	const Vector<Vector2> points = { Vector2(0, 0), Vector2(1, 1), Vector2(2, 0) };
	const auto calls = draw([&](CanvasItem *ci) {
		ci->draw_line(Vector2(1, 2), Vector2(3, 4), Color(1, 0, 0), 2.0f, true);
		ci->draw_polyline(points, Color(0, 1, 0));
		ci->draw_polyline_colors(points, { Color(1, 1, 1), Color(0, 0, 0), Color(1, 0, 1) }, 3.0f);
		ci->draw_multiline({ Vector2(), Vector2(1, 0) }, Color(0, 0, 1));
	});
	// A fatal check, because the lines below index into the result. The arguments count from the
	// item at 0, so a line has its end point at 2, its width at 4 and antialiasing at 5.
	ASSERT_EQ(calls.size(), 4u);
	EXPECT_EQ(calls[0].name, StringName("canvas_item_add_line"));
	EXPECT_EQ(Vector2(calls[0].args[2]), Vector2(3, 4));
	EXPECT_EQ(float(calls[0].args[4]), 2.0f);
	EXPECT_TRUE(bool(calls[0].args[5]));
	EXPECT_EQ(calls[1].name, StringName("canvas_item_add_polyline"));
	EXPECT_EQ(PackedColorArray(calls[1].args[2]).size(), 1) << "one colour goes as a one-element array";
	// The default width of -1 is passed on unchanged.
	EXPECT_EQ(float(calls[1].args[3]), -1.0f);
	EXPECT_EQ(PackedColorArray(calls[2].args[2]).size(), 3);
	EXPECT_EQ(calls[3].name, StringName("canvas_item_add_multiline"));
}

TEST_F(CanvasDrawTest, DashedLinesMatchTheReferencePoints) {
	for (const CanvasDashCase &c : canvas_dash_cases) {
		// Each dash is a pair of points in one multiline command, so the whole line costs a single
		// server call however many dashes it has.
		const auto calls = draw([&](CanvasItem *ci) { ci->draw_dashed_line(c.from, c.to, Color(1, 1, 1), -1.0f, c.dash, c.aligned); });
		ASSERT_EQ(calls.size(), 1u);
		ASSERT_EQ(calls[0].name, StringName("canvas_item_add_multiline"));
		EXPECT_TRUE(canvas_points_near(PackedVector2Array(calls[0].args[1]), c.points)) << canvas_test_text(c.to) << " dash " << c.dash;
	}
	// A dash as long as the line: one segment covering it; longer, or a zero-length line: a plain line.
	auto calls = draw([](CanvasItem *ci) { ci->draw_dashed_line(Vector2(), Vector2(5, 0), Color(), -1.0f, 5.0f); });
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(PackedVector2Array(calls[0].args[1]), PackedVector2Array({ Vector2(0, 0), Vector2(5, 0) }));
	calls = draw([](CanvasItem *ci) {
		// The dash of 6 is longer than the line of 5, so there is no gap to draw.
		ci->draw_dashed_line(Vector2(), Vector2(5, 0), Color(), -1.0f, 6.0f);
		ci->draw_dashed_line(Vector2(2, 2), Vector2(2, 2), Color());
	});
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].name, StringName("canvas_item_add_line"));
	EXPECT_EQ(calls[1].name, StringName("canvas_item_add_line"));
}

TEST_F(CanvasDrawTest, DashCountsFromScriptsAreRefusedWhenOutOfRange) {
	// The line runs from the origin to "to". The label only identifies the row in a failure
	// message, and "error" is the first error expected.
	struct Case {
		const char *label;
		Vector2 to;
		real_t dash;
		const char *error;
	};
	// The two size rows give counts of about 1e25 and 1e7, the second of which fits 32 bits but is
	// still over the point limit. NAN is not caught by the "<= 0" check, because comparisons with
	// it are false, and is stopped by the finite check instead.
	const Case cases[] = {
		{ "zero dash", Vector2(10, 0), 0.0f, "Condition \"double(p_dash) <= 0.0\" is true." },
		{ "negative dash", Vector2(10, 0), -1.0f, "Condition \"double(p_dash) <= 0.0\" is true." },
		{ "count beyond 32 bits", Vector2(1e15f, 0), 1e-10f, "Condition \"!std::isfinite(rounded) || rounded > real_t(MAX_DRAW_POINTS)\" is true." },
		{ "count beyond the point limit", Vector2(1e7f, 0), 1.0f, "Condition \"!std::isfinite(rounded) || rounded > real_t(MAX_DRAW_POINTS)\" is true." },
		{ "not a number", Vector2(10, 0), NAN, "Condition \"!std::isfinite(rounded) || rounded > real_t(MAX_DRAW_POINTS)\" is true." },
	};
	for (const Case &c : cases) {
		// A new capture for each row, so that index 0 is the first error of this row.
		ErrorCapture capture;
		const auto calls = draw([&](CanvasItem *ci) { ci->draw_dashed_line(Vector2(), c.to, Color(), -1.0f, c.dash); });
		EXPECT_TRUE(calls.empty()) << c.label;
		ASSERT_FALSE(capture.errors.empty()) << c.label;
		EXPECT_EQ(capture.errors[0].error, c.error) << c.label;
	}
	// An infinite line has no direction to step along: it is sent as one plain line.
	ErrorCapture capture;
	const auto calls = draw([](CanvasItem *ci) { ci->draw_dashed_line(Vector2(), Vector2(INFINITY, 0), Color(), -1.0f, 1.0f); });
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].name, StringName("canvas_item_add_line"));
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(CanvasDrawTest, ArcsMatchTheReferenceAndRefuseOversizedCounts) {
	for (const CanvasArcCase &c : canvas_arc_cases) {
		const auto calls = draw([&](CanvasItem *ci) { ci->draw_ellipse_arc(c.center, c.major, c.minor, c.start_angle, c.end_angle, c.point_count, Color(1, 1, 1)); });
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(calls[0].name, StringName("canvas_item_add_polyline"));
		EXPECT_TRUE(canvas_points_near(PackedVector2Array(calls[0].args[1]), c.points)) << c.point_count << " points from " << c.start_angle;
	}
	// The sweep is cut to one turn: three points at 0, pi and 2pi.
	const auto calls = draw([](CanvasItem *ci) { ci->draw_arc(Vector2(), 10, 0, 10, 3, Color()); });
	const PackedVector2Array arc = calls[0].args[1];
	// The sweep of 10 radians is cut to 2pi, about 6.28, which puts the middle point at pi.
	// Without the cut it would lie at 5 radians, near (2.84, -9.59).
	EXPECT_TRUE(canvas_vectors_near(arc[1], Vector2(-10, 0), 1e-5f));
	EXPECT_TRUE(canvas_vectors_near(arc[2], Vector2(10, 0), 1e-5f));

	ErrorCapture capture;
	// One above the limit is the smallest count refused; the limit itself still passes this
	// condition.
	auto refused = draw([](CanvasItem *ci) { ci->draw_arc(Vector2(), 10, 0, 1, CanvasItem::MAX_DRAW_POINTS + 1, Color()); });
	EXPECT_TRUE(refused.empty());
	EXPECT_EQ(capture.last_error(), "Condition \"p_point_count > MAX_DRAW_POINTS\" is true.");
	// Empties the record so that index 0 below belongs to the negative count.
	capture.errors.clear();
	// A count of -5 is under the upper limit and passes that check. The error comes from sizing
	// the point array.
	refused = draw([](CanvasItem *ci) { ci->draw_arc(Vector2(), 10, 0, 1, -5, Color()); });
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_size < 0\" is true. Returning: ERR_INVALID_PARAMETER");
	ASSERT_EQ(refused.size(), 1u) << "an empty polyline goes on to the server, which refuses it";
	EXPECT_EQ(PackedVector2Array(refused[0].args[1]).size(), 0);
}

TEST_F(CanvasDrawTest, RectanglesAreNormalisedOutlinedOrGrown) {
	ErrorCapture capture;
	const auto calls = draw([](CanvasItem *ci) {
		ci->draw_rect(Rect2(10, 10, -4, -6), Color(1, 0, 0));
		ci->draw_rect(Rect2(0, 0, 5, 50), Color(), false, 10.0f);
		ci->draw_rect(Rect2(0, 0, 5, 50), Color(), false, 4.0f);
		ci->draw_rect(Rect2(0, 0, 5, 5), Color(), true, 0.0f);
	});
	ASSERT_EQ(calls.size(), 4u);
	// The negative size is folded back: x is 10 - 4 = 6 and y is 10 - 6 = 4, with a size of 4 by
	// 6.
	EXPECT_EQ(Rect2(calls[0].args[1]), Rect2(6, 4, 4, 6));
	EXPECT_EQ(calls[1].name, StringName("canvas_item_add_rect"));
	// A border of 10 is wider than the short side of 5 and leaves no hole, so one filled rectangle
	// is sent. It grows by half the width on each side: the position becomes -5 and the size 5 +
	// 10 by 50 + 10.
	EXPECT_EQ(Rect2(calls[1].args[1]), Rect2(-5, -5, 15, 60));
	EXPECT_EQ(calls[2].name, StringName("canvas_item_add_polyline"));
	// A width of 4 still leaves a hole, so the outline is a polyline. The first corner is repeated
	// at the end to close it.
	EXPECT_EQ(PackedVector2Array(calls[2].args[1]), PackedVector2Array({ Vector2(0, 0), Vector2(5, 0), Vector2(5, 50), Vector2(0, 50), Vector2(0, 0) }));
	EXPECT_EQ(float(calls[2].args[3]), 4.0f);
	// The filled rectangle is still drawn, as the four commands show. A width of 0 counts as
	// given, since it differs from the default that the first rectangle uses without a warning.
	ASSERT_EQ(capture.errors.size(), 1u) << "only the filled rectangle with a width warns";
	EXPECT_EQ(capture.errors[0].error, "The draw_rect() \"width\" argument has no effect when \"filled\" is \"true\".");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
}

TEST_F(CanvasDrawTest, CirclesAndEllipsesAreFilledRingsOrOutlines) {
	for (const CanvasEllipseCase &c : canvas_ellipse_cases) {
		const auto calls = draw([&](CanvasItem *ci) { ci->draw_ellipse(c.position, c.major, c.minor, Color(), false); });
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_TRUE(canvas_points_near(PackedVector2Array(calls[0].args[1]), c.points));
	}
	ErrorCapture capture;
	const auto calls = draw([](CanvasItem *ci) {
		ci->draw_circle(Vector2(1, 1), 5, Color());
		ci->draw_ellipse(Vector2(), 10, 4, Color(), false, 20.0f);
		ci->draw_circle(Vector2(), 3, Color(), true, -2.0f);
	});
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[0].name, StringName("canvas_item_add_ellipse"));
	// A circle is sent as an ellipse with two equal radii.
	EXPECT_EQ(float(calls[0].args[2]), 5.0f);
	EXPECT_EQ(float(calls[0].args[3]), 5.0f);
	// The width of 20 covers the whole inside, so a filled ellipse is sent instead of an outline.
	// Half the width is added to each radius: 10 + 10 = 20 and 4 + 10 = 14.
	EXPECT_EQ(float(calls[1].args[2]), 20.0f);
	EXPECT_EQ(float(calls[1].args[3]), 14.0f);
	// Only the filled circle with an explicit width warns, and it is still drawn as the third
	// command.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "The \"width\" argument has no effect when \"filled\" is \"true\".");
}

TEST_F(CanvasDrawTest, TransformsSlicesAndPolygons) {
	const auto calls = draw([](CanvasItem *ci) {
		ci->draw_set_transform(Vector2(10, 0), 0.0f, Vector2(2, 2));
		ci->draw_set_transform_matrix(Transform2D(0.5f, Vector2(1, 1)));
		ci->draw_animation_slice(2.0, 0.0, 1.0);
		ci->draw_end_animation();
		ci->draw_colored_polygon({ Vector2(), Vector2(1, 0), Vector2(0, 1) }, Color(0, 1, 0));
		ci->draw_primitive({ Vector2() }, { Color() }, {});
	});
	ASSERT_EQ(calls.size(), 6u);
	// The matrix is given by its columns: the x axis scaled to (2, 0), the y axis to (0, 2), then
	// the origin. The negative zero compares equal to zero.
	EXPECT_EQ(Transform2D(calls[0].args[1]), Transform2D(Vector2(2, 0), Vector2(-0.0f, 2), Vector2(10, 0)));
	EXPECT_EQ(Transform2D(calls[1].args[1]), Transform2D(0.5f, Vector2(1, 1)));
	EXPECT_EQ(Array(calls[2].args), Array(calls[2].args));
	EXPECT_DOUBLE_EQ(double(calls[2].args[1]), 2.0);
	// The offset was not passed, so this is its default.
	EXPECT_DOUBLE_EQ(double(calls[2].args[4]), 0.0);
	// Ending an animation sends another slice, of length 1 and running from 0 to 2. The window
	// reaches past its own length, so the commands after it are not limited in time.
	EXPECT_DOUBLE_EQ(double(calls[3].args[1]), 1.0);
	EXPECT_DOUBLE_EQ(double(calls[3].args[2]), 0.0);
	EXPECT_DOUBLE_EQ(double(calls[3].args[3]), 2.0);
	EXPECT_EQ(calls[4].name, StringName("canvas_item_add_polygon"));
	EXPECT_EQ(PackedColorArray(calls[4].args[2]).size(), 1);
	// Without a texture the polygon is sent with an empty RID.
	EXPECT_EQ(RID(calls[4].args[4]), RID());
	EXPECT_EQ(calls[5].name, StringName("canvas_item_add_primitive"));
}

TEST_F(CanvasDrawTest, PolygonsWithAnAtlasTextureAddressItsRegion) {
	Ref<CanvasDrawTestTexture> atlas_source;
	atlas_source.instantiate();
	Ref<AtlasTexture> atlas;
	atlas.instantiate();
	atlas->set_atlas(atlas_source);
	atlas->set_region(Rect2(64, 0, 64, 64));
	const Vector<Vector2> uvs = { Vector2(0, 0), Vector2(1, 1), Vector2(0, 1) };
	const auto calls = draw([&](CanvasItem *ci) { ci->draw_polygon({ Vector2(), Vector2(1, 1), Vector2(0, 1) }, { Color() }, uvs, atlas); });
	ASSERT_EQ(calls.size(), 1u);
	// The region starts at x 64 and is 64 wide in a texture of 256, so u runs from 0.25 to 0.5. It
	// is 64 high out of 128, so v runs from 0 to 0.5. The corner (1, 1) therefore becomes (0.5,
	// 0.5).
	EXPECT_EQ(PackedVector2Array(calls[0].args[3]), PackedVector2Array({ Vector2(0.25f, 0), Vector2(0.5f, 0.5f), Vector2(0.25f, 0.5f) }));
	EXPECT_EQ(RID(calls[0].args[4]), atlas_source->get_rid()) << "drawn with the atlas texture's RID";
	EXPECT_EQ(uvs[1], Vector2(1, 1)) << "the caller's array is unchanged";
}

TEST_F(CanvasDrawTest, TextStyleBoxesAndMeshesAreHandedToTheirResources) {
	Ref<CanvasDrawTestFont> font;
	font.instantiate();
	Ref<CanvasDrawTestStyleBox> box;
	box.instantiate();
	Ref<Mesh> mesh = Ref<Mesh>(memnew(Mesh));
	Ref<CanvasDrawTestTexture> texture;
	texture.instantiate();

	ErrorCapture capture;
	const auto calls = draw([&](CanvasItem *ci) {
		ci->draw_string(font.ptr(), Vector2(3, 4), "hi");
		// The character is U+00E9, which is 233. It lies outside ASCII, so passing on an encoded
		// byte instead of the code point would show up.
		ci->draw_char(font.ptr(), Vector2(), String(U"\u00e9"));
		ci->draw_char(font.ptr(), Vector2(), "");
		// Both the font and the text are wrong here. The report is about the length, which shows
		// that it is checked before the font; the null font is reported only for the next call,
		// whose text has one character.
		ci->draw_char(nullptr, Vector2(), "ab");
		ci->draw_char_outline(nullptr, Vector2(), "a");
		ci->draw_style_box(box.ptr(), Rect2(1, 2, 3, 4));
		ci->draw_style_box(nullptr, Rect2());
		ci->draw_texture(nullptr, Vector2());
		ci->draw_msdf_texture_rect_region(texture.ptr(), Rect2(), Rect2(), Color(1, 1, 1), 2.9);
		ci->draw_msdf_texture_rect_region(texture.ptr(), Rect2(), Rect2(), Color(1, 1, 1), -0.5);
	});
	// Two of the text calls reach the font: the string and the single valid character.
	ASSERT_EQ(font->calls.size(), 2u);
	EXPECT_EQ(font->last.size(), 11);
	EXPECT_EQ(Vector2(font->last[1]), Vector2(3, 4));
	// From here on these are the defaults of draw_string(), since the call passed only a font, a
	// position and a text.
	EXPECT_EQ(int(font->last[3]), 0);
	EXPECT_EQ(float(font->last[4]), -1.0f);
	EXPECT_EQ(int(font->last[5]), 16);
	EXPECT_EQ(Color(font->last[6]), Color(1, 1, 1, 1));
	EXPECT_EQ(int64_t(font->last[7]), 3);
	EXPECT_EQ(float(font->last[10]), 0.0f);
	EXPECT_EQ(font->calls[1], "draw_char 233") << "one code point, not the string";

	std::vector<std::string> reports;
	for (const CapturedError &e : capture.errors) {
		reports.push_back(e.error);
	}
	// Comparing the whole list fixes the order and the number of reports, so an extra or missing
	// error fails too.
	EXPECT_EQ(reports, (std::vector<std::string>{
							   "Condition \"p_char.length() != 1\" is true.",
							   "Condition \"p_char.length() != 1\" is true.",
							   "Required object \"rp_font\" is null.",
							   "Required object \"rp_style_box\" is null.",
							   "Required object \"rp_texture\" is null.",
					   }));
	// The style box and the two MSDF rectangles. Text leaves no server command because the test
	// font only records it.
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[0].name, StringName("canvas_item_add_rect")) << "the style box drew into the item";
	EXPECT_EQ(Rect2(calls[0].args[1]), Rect2(1, 2, 3, 4));
	EXPECT_EQ(int(calls[1].args[5]), 2) << "outline 2.9 is truncated";
	EXPECT_EQ(int(calls[2].args[5]), 0) << "outline -0.5 is truncated toward zero";

	// Meshes record whenever they are called, even outside a redraw.
	capture.errors.clear();
	clear_calls();
	item->draw_mesh(mesh.ptr(), Ref<Texture2D>(), Transform2D(0.0f, Vector2(1, 0)));
	// Refused for its null multimesh, so the mesh stays the only command recorded.
	item->draw_multimesh(nullptr, Ref<Texture2D>());
	EXPECT_EQ(commands_for(item->get_canvas_item()), std::vector<std::string>{ "canvas_item_add_mesh" });
	EXPECT_EQ(capture.last_error(), "Required object \"rp_multimesh\" is null.");
}

} // namespace
