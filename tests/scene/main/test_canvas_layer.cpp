// CanvasLayer: its canvas attached to its viewport with transform and stacking, the component
// cache, the final transform when following the viewport, custom viewports moved or freed while
// attached, and the reference-counted connection to the parent's reordering.

#include "tests/scene/2d/canvas_2d_test_support.h"

namespace {

// This fixture adds nothing either. In the viewport calls recorded here, argument 0 is the
// viewport, argument 1 the canvas, and the transform or layer number follows.
class CanvasLayerTest : public CanvasTestBase {};

TEST_F(CanvasLayerTest, ANewLayerHasItsDefaultsAndACanvas) {
	// The layer never enters the tree in this test, so each value comes from construction alone.
	// The canvas already exists at that point, and the test has to delete the layer itself.
	CanvasLayer *layer = memnew(CanvasLayer);
	EXPECT_EQ(layer->get_layer(), 1);
	EXPECT_TRUE(layer->is_visible());
	EXPECT_EQ(layer->get_offset(), Vector2());
	EXPECT_EQ(layer->get_rotation(), 0);
	EXPECT_EQ(layer->get_scale(), Vector2(1, 1));
	EXPECT_EQ(layer->get_transform(), Transform2D());
	EXPECT_FALSE(layer->is_following_viewport());
	EXPECT_EQ(layer->get_follow_viewport_scale(), 1.0f);
	EXPECT_EQ(layer->get_custom_viewport(), nullptr);
	EXPECT_TRUE(layer->get_canvas().is_valid());
	EXPECT_EQ(layer->get_viewport_size(), Vector2(1, 1)) << "outside the tree, without a message";
	memdelete(layer);
}

TEST_F(CanvasLayerTest, EnteringAttachesAndTheStackingComesInTheDeferredPass) {
	CanvasLayer *layer = memnew(CanvasLayer);
	// The layer number and the offset are set before entering, so the node has to hold them and
	// send them once it has a viewport.
	layer->set_layer(5);
	layer->set_offset(Vector2(3, 4));
	clear_calls();
	root()->add_child(layer);
	const RID viewport = root()->get_viewport_rid();
	const std::vector<Array> attached = calls_for("viewport_attach_canvas", viewport);
	ASSERT_EQ(attached.size(), 1u);
	EXPECT_EQ(RID(attached[0][1]), layer->get_canvas());
	EXPECT_EQ(Transform2D(calls_for("viewport_set_canvas_transform", viewport).back()[2]), Transform2D(0.0f, Vector2(3, 4)));
	EXPECT_TRUE(calls_for("viewport_set_canvas_stacking", viewport).empty()) << "not sent while entering";
	flush();
	// Stacking carries the canvas, the layer number and a sub-index that orders layers with the
	// same number. The sub-index is the layer's position among its parent's children, internal
	// ones included.
	const Array stacking = calls_for("viewport_set_canvas_stacking", viewport).back();
	EXPECT_EQ(RID(stacking[1]), layer->get_canvas());
	EXPECT_EQ(int(stacking[2]), 5);
	EXPECT_EQ(int(stacking[3]), layer->get_index(true));

	// Two layers of one parent get their sub-indices resent in one pass after a move.
	CanvasLayer *second = add<CanvasLayer>(root(), "Second");
	flush();
	clear_calls();
	root()->move_child(second, 0);
	flush();
	// Moving Second to the front shifts the other layer too, so each of the two gets its sub-index
	// again, once.
	EXPECT_EQ(calls_for("viewport_set_canvas_stacking", viewport).size(), 2u);
	// This connection is what starts the resend: when root's children change order, the viewport
	// is told which parent to renumber, and that parent is the bound argument.
	EXPECT_TRUE(root()->is_connected("child_order_changed", callable_mp(static_cast<Viewport *>(root()), &Viewport::canvas_parent_mark_dirty).bindv(Array({ Variant(root()) }))));

	clear_calls();
	// Removing the layer hands it back to the test, which is why it is deleted at the end.
	root()->remove_child(layer);
	EXPECT_EQ(RID(calls_for("viewport_remove_canvas", viewport).back()[1]), layer->get_canvas());
	EXPECT_FALSE(layer->get_viewport_rid().is_valid());
	layer->set_layer(2);
	EXPECT_TRUE(calls_for("viewport_set_canvas_stacking", viewport).empty()) << "a detached layer sends nothing";
	memdelete(layer);
}

TEST_F(CanvasLayerTest, ComponentsAndTheMatrixStayInStep) {
	CanvasLayer *layer = add<CanvasLayer>(root(), "Layer");
	layer->set_rotation(1.0f);
	const Transform2D rotated = layer->get_transform();
	// The first two entries of a Transform2D are its x and y axes, so a rotation of 1 gives (cos
	// 1, sin 1) and (-sin 1, cos 1).
	EXPECT_TRUE(canvas_vectors_near(rotated[0], Vector2(std::cos(1.0f), std::sin(1.0f))));
	EXPECT_TRUE(canvas_vectors_near(rotated[1], Vector2(-std::sin(1.0f), std::cos(1.0f))));
	layer->set_scale(Vector2(0, 0));
	EXPECT_EQ(layer->get_scale(), Vector2(0, 0)) << "no zero guard on a layer";

	const Transform2D skewed(Vector2(2, 0), Vector2(1, 1), Vector2(7, 8));
	layer->set_transform(skewed);
	EXPECT_EQ(Transform2D(calls_for("viewport_set_canvas_transform", root()->get_viewport_rid()).back()[2]), skewed);
	// The components are taken back out of the matrix. The x axis (2, 0) gives rotation 0 and x
	// scale 2, and the y axis (1, 1) gives y scale √2, its length. The matrix itself was sent with
	// its skew intact.
	EXPECT_TRUE(canvas_near(layer->get_rotation(), 0.0f));
	EXPECT_TRUE(canvas_vectors_near(layer->get_scale(), Vector2(2, std::sqrt(2.0f))));
	layer->set_offset(Vector2(1, 1));
	// Setting one component rebuilds the whole matrix from offset, rotation and scale. None of
	// these can hold a skew, so the y axis turns from (1, 1) into (0, √2).
	EXPECT_TRUE(canvas_transforms_near(layer->get_transform(), Transform2D(Vector2(2, 0), Vector2(0, std::sqrt(2.0f)), Vector2(1, 1)))) << "the skew is not kept";
}

TEST_F(CanvasLayerTest, TheFinalTransformFollowsTheViewportWhenAsked) {
	CanvasLayer *layer = add<CanvasLayer>(root(), "Layer");
	layer->set_offset(Vector2(5, 1));
	EXPECT_EQ(layer->get_final_transform(), layer->get_transform());
	root()->set_canvas_transform(Transform2D(0.0f, Vector2(10, 0)));
	layer->set_follow_viewport(true);
	layer->set_follow_viewport_scale(2.0f);
	// The layer's offset is scaled before the canvas transform moves it: (5, 1) * 2 + (10, 0) =
	// (20, 2), with both axes scaled by 2.
	EXPECT_TRUE(canvas_transforms_near(layer->get_final_transform(), Transform2D(Vector2(2, 0), Vector2(0, 2), Vector2(10, 0) + Vector2(5, 1) * 2)));
}

TEST_F(CanvasLayerTest, FollowingMakesTheCanvasAChildOfTheWorldCanvas) {
	CanvasLayer *layer = memnew(CanvasLayer);
	clear_calls();
	layer->set_follow_viewport(true);
	layer->set_follow_viewport_scale(3.0f);
	EXPECT_EQ(rs->count_calls("canvas_set_parent"), 0) << "outside the tree nothing is sent";

	// Entering applies the setting; each change of a follow setting applies it again.
	root()->add_child(layer);
	const RID canvas = layer->get_canvas();
	struct Case {
		const char *step;
		std::function<void()> change;
		bool parented;
		float scale;
	};
	// The rows run in order, each starting from the state the row before left. Entering has an
	// empty step because add_child() has already sent its call. Switching off sends a null parent
	// with scale 1, but the node keeps 0.5 and sends it again when switched on. Setting the same
	// scale again still sends.
	const Case cases[] = {
		{ "entering", [] {}, true, 3.0f },
		{ "new scale", [layer] { layer->set_follow_viewport_scale(0.5f); }, true, 0.5f },
		{ "same scale again", [layer] { layer->set_follow_viewport_scale(0.5f); }, true, 0.5f },
		{ "off", [layer] { layer->set_follow_viewport(false); }, false, 1.0f },
		{ "on", [layer] { layer->set_follow_viewport(true); }, true, 0.5f },
	};
	for (const Case &c : cases) {
		c.change();
		const std::vector<Array> sent = calls_for("canvas_set_parent", canvas);
		ASSERT_FALSE(sent.empty()) << c.step;
		EXPECT_EQ(RID(sent.back()[1]), c.parented ? world_canvas() : RID()) << c.step;
		EXPECT_EQ(float(sent.back()[2]), c.scale) << c.step;
		// The record is cleared at the end of each row and not at the start; otherwise the call
		// made by add_child() would be gone before the first row could check it.
		clear_calls();
	}
	layer->set_follow_viewport(true);
	EXPECT_EQ(rs->count_calls("canvas_set_parent"), 0) << "an unchanged switch sends nothing";

	// Leaving applies the current setting once more, while the layer still counts as inside.
	root()->remove_child(layer);
	ASSERT_EQ(calls_for("canvas_set_parent", canvas).size(), 1u);
	// The parent sent on leaving is still the world canvas and not a null RID, since the follow
	// setting itself is on.
	EXPECT_EQ(RID(calls_for("canvas_set_parent", canvas).back()[1]), world_canvas());
	memdelete(layer);
}

TEST_F(CanvasLayerTest, ANewLayerNumberMarksTheGuiRootsForSorting) {
	CanvasLayer *layer = memnew(CanvasLayer);
	// The layer has no viewport yet, so the number is stored without marking any. This has to be
	// checked before the layer is added.
	layer->set_layer(3);
	EXPECT_FALSE(root()->_gui_is_roots_order_dirty()) << "a detached layer marks nothing";
	root()->add_child(layer);
	layer->set_layer(3);
	EXPECT_TRUE(root()->_gui_is_roots_order_dirty());
}

TEST_F(CanvasLayerTest, ACustomViewportTakesTheCanvasAndMayBeFreedWhileAttached) {
	SubViewport *custom = add<SubViewport>(root(), "Custom");
	CanvasLayer *layer = add<CanvasLayer>(root(), "Layer");
	clear_calls();
	layer->set_custom_viewport(custom);
	EXPECT_EQ(RID(calls_for("viewport_remove_canvas", root()->get_viewport_rid()).back()[1]), layer->get_canvas());
	EXPECT_EQ(RID(calls_for("viewport_attach_canvas", custom->get_viewport_rid()).back()[1]), layer->get_canvas());
	// Unlike entering the tree, changing the viewport sends the stacking at once, without a flush.
	EXPECT_EQ(calls_for("viewport_set_canvas_stacking", custom->get_viewport_rid()).size(), 1u);
	EXPECT_EQ(layer->get_custom_viewport(), custom);
	EXPECT_EQ(layer->get_attached_viewport(), custom);

	ErrorCapture capture;
	// Null is refused and does not clear the setting, so the layer stays on its custom viewport.
	// Clearing goes through a node that is not a viewport, as at the end of this test.
	layer->set_custom_viewport(nullptr);
	EXPECT_EQ(capture.last_error(), "Parameter \"p_viewport\" is null.");
	EXPECT_EQ(capture.errors.back().message, "Cannot set viewport to nullptr.");
	EXPECT_EQ(layer->get_custom_viewport(), custom);

	// The custom viewport goes away while the layer is attached to it: nothing of it is touched.
	root()->remove_child(custom);
	memdelete(custom);
	// Errors and calls are cleared after the viewport is gone, so the checks that follow cover
	// only what the layer does without it.
	capture.errors.clear();
	clear_calls();
	// Both getters answer null once the viewport is freed, so callers get no dangling pointer.
	EXPECT_EQ(layer->get_custom_viewport(), nullptr);
	EXPECT_EQ(layer->get_attached_viewport(), nullptr);
	// Changes made meanwhile address no dead server viewport: the layer counts as detached.
	layer->set_offset(Vector2(2, 2));
	layer->set_layer(4);
	EXPECT_EQ(rs->count_calls("viewport_set_canvas_transform"), 0);
	EXPECT_EQ(rs->count_calls("viewport_set_canvas_stacking"), 0);
	EXPECT_FALSE(layer->get_viewport_rid().is_valid());
	// Leaving must not try to take the canvas off the freed viewport; the empty error list below
	// checks this.
	root()->remove_child(layer);
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_FALSE(layer->get_viewport_rid().is_valid());
	root()->add_child(layer);
	EXPECT_EQ(layer->get_attached_viewport(), root()) << "entering again falls back to its own viewport";
	EXPECT_EQ(RID(calls_for("viewport_attach_canvas", root()->get_viewport_rid()).back()[1]), layer->get_canvas());

	// A node that is not a viewport clears the custom viewport.
	Node *plain = add<Node>(root(), "Plain");
	layer->set_custom_viewport(plain);
	EXPECT_EQ(layer->get_custom_viewport(), nullptr);
	// With the custom viewport cleared, the layer goes back to the viewport it sits under.
	EXPECT_EQ(layer->get_attached_viewport(), root());
}

TEST_F(CanvasLayerTest, ItemsOfTheLayerTakeItsRunningSortIndex) {
	CanvasLayer *layer = add<CanvasLayer>(root(), "Layer");
	LoggedCanvasNode *a = add<LoggedCanvasNode>(layer, "A");
	LoggedCanvasNode *b = add<LoggedCanvasNode>(layer, "B");
	flush();
	clear_calls();
	layer->move_child(b, 0);
	flush();
	// The running index goes on from the earlier pass (it restarts only when a root item
	// attaches); what counts is the order it hands out, the group's tree order.
	const int b_index = int(calls_for("canvas_item_set_draw_index", b->get_canvas_item()).back()[1]);
	const int a_index = int(calls_for("canvas_item_set_draw_index", a->get_canvas_item()).back()[1]);
	// B now comes first, so A gets the very next number. Comparing the two keeps the test
	// independent of where the counter stood.
	EXPECT_EQ(a_index, b_index + 1);
}

} // namespace
