// The geometry the canvas culler records for lines, polylines, multilines, antialiased rectangles
// and ellipses, and the canvas transforms a viewport composes (with and without pixel snapping),
// against a table computed independently with numpy in single precision
// (tools/gen_canvas_tessellation_cases.py).
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_viewport.h"

#include "tests/error_capture.h"
#include "tests/servers/rendering/canvas_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace canvas_geometry_test {

using RItem = RendererCanvasRender::Item;

// Selects which canvas_item_add call the shape test makes, and so how a case's inputs are read.
// LINE, RECT and ELLIPSE read only colors[0], while POLYLINE and MULTILINE pass the whole point
// and colour lists.
enum class TessellationKind {
	LINE,
	POLYLINE,
	MULTILINE,
	RECT,
	ELLIPSE,
};

// One recorded command flattened into parallel arrays, so colors[i] belongs to points[i].
// recorded_shapes fills the same type that the reference table holds, which lets the test compare
// the two entry by entry.
struct TessellationShape {
	std::vector<Vector2> points;
	std::vector<Color> colors;
};

// The arguments of one add call together with the records it must leave on a fresh item.
struct TessellationCase {
	const char *name;
	TessellationKind kind;
	bool antialiased;
	std::vector<Vector2> points;
	std::vector<Color> colors;
	// The width; the rectangle; or the two radii.
	std::vector<float> params;
	// Expected records in append order. Their number is checked as well, so splitting one record
	// into two fails even if the vertices stay the same.
	std::vector<TessellationShape> shapes;
};

// One composition of a viewport's global transform with a canvas's own transform. parent and
// parent_scale are read only when has_parent is set.
struct CanvasTransformCase {
	Size2i size;
	bool snap;
	Transform2D global;
	bool has_parent;
	Transform2D parent;
	float parent_scale;
	Transform2D own;
	Transform2D expected;
};

#include "tests/servers/rendering/canvas_tessellation_cases.inc"

// Single-precision agreement: a few units in the last place of the larger magnitude.
void expect_close(float p_value, float p_expected, const std::string &p_what) {
	// The tolerance is absolute up to magnitude 1 and relative above it: an expected 0.5 allows
	// 0.00002, an expected 300 allows 0.006. Without the max, an expected 0 would demand an exact
	// match.
	EXPECT_NEAR(p_value, p_expected, 2e-5f * std::max(1.0f, std::fabs(p_expected))) << p_what;
}

// Every record the item holds, in append order, as points and colours; a polygon's come from the
// recording renderer, a rectangle gives its position and size.
std::vector<TessellationShape> recorded_shapes(CanvasCullFixtureState &p_state, RID p_item, size_t p_polygons_before, uint64_t p_first_id) {
	// The caller must read p_polygons_before and p_first_id before adding anything to the item,
	// because they are the base from which polygon ids are turned into indexes below.
	std::vector<TessellationShape> shapes;
	for (const RItem::Command *cmd = p_state.item(p_item)->commands; cmd; cmd = cmd->next) {
		TessellationShape shape;
		switch (cmd->type) {
			case RItem::Command::TYPE_PRIMITIVE: {
				const auto *primitive = static_cast<const RItem::CommandPrimitive *>(cmd);
				for (uint32_t i = 0; i < primitive->point_count; i++) {
					shape.points.push_back(primitive->points[i]);
					shape.colors.push_back(primitive->colors[i]);
				}
			} break;
			case RItem::Command::TYPE_POLYGON: {
				const auto *polygon = static_cast<const RItem::CommandPolygon *>(cmd);
				// Polygon ids are taken to be consecutive from p_first_id. With 2 polygons already
				// recorded and a first id of 10, a record with id 11 maps to index 2 + (11 - 10) =
				// 3.
				const size_t index = p_polygons_before + size_t(polygon->polygon.polygon_id - p_first_id);
				if (index >= p_state.render.polygons.size()) {
					ADD_FAILURE() << "a polygon record without a created polygon";
					// Leaves only the switch, so an empty shape is still appended and later
					// records keep their positions in the list.
					break;
				}
				const RecordingCanvasRender::PolygonRequest &request = p_state.render.polygons[index];
				for (int i = 0; i < request.points.size(); i++) {
					shape.points.push_back(request.points[i]);
					// One colour stands for every point.
					shape.colors.push_back(request.colors.size() == 1 ? request.colors[0] : request.colors[i]);
				}
			} break;
			case RItem::Command::TYPE_RECT: {
				const auto *rect = static_cast<const RItem::CommandRect *>(cmd);
				// These two entries are not corners: a rectangle at (10, 20) sized 30 by 40 gives
				// (10, 20) and (30, 40). The colour is repeated to keep both arrays the same
				// length.
				shape.points = { rect->rect.position, rect->rect.size };
				shape.colors = { rect->modulate, rect->modulate };
			} break;
			default:
				ADD_FAILURE() << "unexpected record type " << int(cmd->type);
		}
		shapes.push_back(shape);
	}
	return shapes;
}

// The table stores std::vector while the canvas calls take the engine's Vector. Elements are
// copied in order, and an empty input gives an empty result.
template <typename T>
Vector<T> to_engine_vector(const std::vector<T> &p_values) {
	Vector<T> out;
	for (const T &value : p_values) {
		out.push_back(value);
	}
	return out;
}

} // namespace canvas_geometry_test

using namespace canvas_geometry_test;

// Each case gets its own fixture and item, so records cannot leak from one case into the next. A
// failed ASSERT ends the whole test, including the cases not yet run.
TEST(RendererCanvasCullGeometryTest, RecordedShapesMatchTheReference) {
	for (const TessellationCase &c : tessellation_cases) {
		SCOPED_TRACE(c.name);
		CanvasCullFixtureState state;
		const RID item = state.make_item(RID());
		// Both values are read before the add call, since that call may create polygons and so
		// move them.
		const size_t polygons_before = state.render.polygons.size();
		const uint64_t first_id = state.render.next_id;
		{
			// Thin antialiased polylines warn and draw the hairline.
			ErrorCapture quiet;
			switch (c.kind) {
				case TessellationKind::LINE:
					state.cull.canvas_item_add_line(item, c.points[0], c.points[1], c.colors[0], c.params[0], c.antialiased);
					break;
				case TessellationKind::POLYLINE:
					state.cull.canvas_item_add_polyline(item, to_engine_vector(c.points), to_engine_vector(c.colors), c.params[0], c.antialiased);
					break;
				case TessellationKind::MULTILINE:
					state.cull.canvas_item_add_multiline(item, to_engine_vector(c.points), to_engine_vector(c.colors), c.params[0], c.antialiased);
					break;
				case TessellationKind::RECT:
					// For a rectangle, params holds x, y, width and height in that order.
					state.cull.canvas_item_add_rect(item, Rect2(c.params[0], c.params[1], c.params[2], c.params[3]), c.colors[0], c.antialiased);
					break;
				case TessellationKind::ELLIPSE:
					// points[0] is the centre, and params holds the horizontal and vertical radii.
					state.cull.canvas_item_add_ellipse(item, c.points[0], c.params[0], c.params[1], c.colors[0], c.antialiased);
					break;
			}
		}
		const std::vector<TessellationShape> shapes = recorded_shapes(state, item, polygons_before, first_id);
		// A fatal check, because the loop below uses one index for both lists. The size checks
		// inside the loop protect the vertex index in the same way.
		ASSERT_EQ(shapes.size(), c.shapes.size());
		for (size_t s = 0; s < shapes.size(); s++) {
			const TessellationShape &got = shapes[s];
			const TessellationShape &want = c.shapes[s];
			ASSERT_EQ(got.points.size(), want.points.size()) << "record " << s;
			ASSERT_EQ(got.colors.size(), want.colors.size()) << "record " << s;
			for (size_t i = 0; i < got.points.size(); i++) {
				const std::string where = "record " + std::to_string(s) + " vertex " + std::to_string(i);
				expect_close(got.points[i].x, want.points[i].x, where + " x");
				expect_close(got.points[i].y, want.points[i].y, where + " y");
				// Colours are compared with ==, without the tolerance positions get.
				EXPECT_EQ(got.colors[i], want.colors[i]) << where;
			}
		}
		// The item is released through the culler while the fixture that holds both is still
		// alive.
		state.cull.free(item);
	}
}

// Calls the composition step directly on the viewport's record instead of drawing, so a mismatch
// points at the transform arithmetic alone.
TEST(RendererCanvasCullGeometryTest, ComposedCanvasTransformsMatchTheReference) {
	for (const CanvasTransformCase &c : canvas_transform_cases) {
		// These cases carry no name, so the label is built from the inputs that tell them apart.
		SCOPED_TRACE(std::to_string(c.size.x) + "x" + std::to_string(c.size.y) + (c.snap ? " snapped" : "") + (c.has_parent ? " with parent" : ""));
		CanvasCullFixtureState state;
		RendererViewport viewports;
		const RID viewport = make_test_viewport(viewports, c.size.x, c.size.y);
		viewports.viewport_set_global_canvas_transform(viewport, c.global);
		viewports.viewport_set_snap_2d_transforms_to_pixel(viewport, c.snap);
		const RID canvas = state.make_canvas();
		// Attaching comes before setting the transform because the transform belongs to the pair
		// of viewport and canvas, kept in the canvas_map entry that is looked up for the
		// composition.
		viewports.viewport_attach_canvas(viewport, canvas);
		viewports.viewport_set_canvas_transform(viewport, canvas, c.own);
		// The parent is attached to the same viewport and given its own transform there before it
		// is linked. The scale belongs to the link between the two canvases, not to the viewport.
		if (c.has_parent) {
			const RID parent = state.make_canvas();
			viewports.viewport_attach_canvas(viewport, parent);
			viewports.viewport_set_canvas_transform(viewport, parent, c.parent);
			state.cull.canvas_set_parent(canvas, parent, c.parent_scale);
		}
		RendererViewport::Viewport *record = viewports.viewport_owner.get_or_null(viewport);
		const Transform2D got = viewports._compose_canvas_transform(record, state.canvas(canvas), record->canvas_map.getptr(canvas), Vector2(c.size));
		// A Transform2D has three columns of two values: the two basis axes, then the origin. All
		// six numbers are compared.
		for (int col = 0; col < 3; col++) {
			for (int axis = 0; axis < 2; axis++) {
				expect_close(got.columns[col][axis], c.expected.columns[col][axis], "column " + std::to_string(col) + " axis " + std::to_string(axis));
			}
		}
		viewports.free(viewport);
	}
}
