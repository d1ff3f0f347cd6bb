// CanvasItem's node state: where the server item is parented on entering (parent item, layer
// canvas, world canvas) and the root-canvas group, the unordered child slots, visibility and its
// propagation with notifications and signals, and the deferred redraw with its drawing guard.

#include "tests/scene/2d/canvas_2d_test_support.h"

#include "scene/resources/dpi_texture.h"

namespace {

// Adds nothing to the base fixture. A test builds nodes below root(), runs the deferred work with
// flush() where the result depends on it, and then compares the node's own state with the last
// server call recorded for its canvas item. Calling clear_calls() first limits the record to the
// step under test. A node taken out with remove_child() belongs to the test again, which deletes
// it.
class CanvasItemCycleTest : public CanvasTestBase {};

TEST_F(CanvasItemCycleTest, ItemsParentTheirServerItemsAndRootsJoinTheCanvasGroup) {
	LoggedCanvasNode *root_item = add<LoggedCanvasNode>(root(), "RootItem");
	LoggedCanvasNode *child = add<LoggedCanvasNode>(root_item, "Child");
	CanvasLayer *layer = add<CanvasLayer>(root(), "Layer");
	LoggedCanvasNode *in_layer = add<LoggedCanvasNode>(layer, "InLayer");
	Node *plain = add<Node>(in_layer, "Plain");
	LoggedCanvasNode *below_plain = add<LoggedCanvasNode>(plain, "BelowPlain");

	const RID world = world_canvas();
	// An invalid canvas would equal the empty RID that is sent on leaving, and the parent checks
	// below could then no longer tell entering from leaving.
	ASSERT_TRUE(world.is_valid());
	// back() is the latest parenting of the item, and index 1 is the new parent, after the item
	// itself at index 0.
	EXPECT_EQ(RID(calls_for("canvas_item_set_parent", root_item->get_canvas_item()).back()[1]), world);
	EXPECT_EQ(RID(calls_for("canvas_item_set_parent", child->get_canvas_item()).back()[1]), root_item->get_canvas_item());
	EXPECT_EQ(RID(calls_for("canvas_item_set_parent", in_layer->get_canvas_item()).back()[1]), layer->get_canvas());
	// A plain node between two items makes the lower one a root of the layer's canvas.
	EXPECT_EQ(RID(calls_for("canvas_item_set_parent", below_plain->get_canvas_item()).back()[1]), layer->get_canvas());

	// The group name carries the id of the canvas, so each canvas has a group of its own. Only
	// items parented directly to a canvas join it; Child hangs on another item and stays out.
	EXPECT_TRUE(root_item->is_in_group(StringName("_root_canvas" + itos(world.get_id()))));
	EXPECT_FALSE(child->is_in_group(StringName("_root_canvas" + itos(world.get_id()))));
	EXPECT_TRUE(below_plain->is_in_group(StringName("_root_canvas" + itos(layer->get_canvas().get_id()))));
	EXPECT_EQ(child->get_canvas_layer_node(), nullptr);
	EXPECT_EQ(in_layer->get_canvas_layer_node(), layer);
	EXPECT_EQ(below_plain->get_canvas_layer_node(), layer);
	// The layer number was not set here, so 1 is the default of a new CanvasLayer.
	EXPECT_EQ(in_layer->get_canvas_layer_number(), 1);
	EXPECT_EQ(in_layer->get_canvas(), layer->get_canvas());
	EXPECT_EQ(child->get_canvas(), world);

	// Leaving detaches on the server and leaves the group.
	root()->remove_child(root_item);
	EXPECT_EQ(RID(calls_for("canvas_item_set_parent", root_item->get_canvas_item()).back()[1]), RID());
	EXPECT_FALSE(root_item->is_in_group(StringName("_root_canvas" + itos(world.get_id()))));
	EXPECT_FALSE(root_item->is_visible_in_tree());
	memdelete(root_item);
}

TEST_F(CanvasItemCycleTest, RemovingAChildMovesTheLastIntoItsSlot) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	LoggedCanvasNode *a = add<LoggedCanvasNode>(parent, "A");
	LoggedCanvasNode *b = add<LoggedCanvasNode>(parent, "B");
	LoggedCanvasNode *c = add<LoggedCanvasNode>(parent, "C");
	add<Node>(parent, "NotAnItem");
	// The parent has four child nodes but three slots: NotAnItem is a plain node and takes none.
	ASSERT_EQ(parent->_get_child_items().size(), 3u);
	EXPECT_EQ(b->_get_index_in_parent(), 1u);

	// The slots are A 0, B 1, C 2. Removing A moves the last entry, C, into slot 0 and leaves B at
	// 1, so slot order is not tree order afterwards. The moved item's stored index must change
	// from 2 to 0 with it, or it would no longer name its own slot.
	parent->remove_child(a);
	ASSERT_EQ(parent->_get_child_items().size(), 2u);
	EXPECT_EQ(parent->_get_child_items()[0], c);
	EXPECT_EQ(parent->_get_child_items()[1], b);
	EXPECT_EQ(c->_get_index_in_parent(), 0u);
	EXPECT_EQ(a->_get_index_in_parent(), CanvasItem::INDEX_UNSET);
	memdelete(a);
}

TEST_F(CanvasItemCycleTest, EnteringSendsVisibilityAndEnterCanvasInOrder) {
	std::vector<std::string> log;
	LoggedCanvasNode *item = memnew(LoggedCanvasNode);
	item->set_name("Item");
	// The log has to be attached before the node enters the tree, which is why this test creates
	// and names the node by hand instead of using add().
	item->log = &log;
	root()->add_child(item);
	// No flush() comes before this check, so both notifications must arrive during add_child()
	// itself.
	EXPECT_EQ(log, (std::vector<std::string>{ "Item:ENTER_CANVAS", "Item:VISIBILITY_CHANGED" }));
	EXPECT_EQ(item->visibility_signals, 1);
	EXPECT_TRUE(calls_for("canvas_item_set_visible", item->get_canvas_item()).back()[1].operator bool());

	log.clear();
	root()->remove_child(item);
	// Leaving sends no VISIBILITY_CHANGED, although the item stops being visible in the tree.
	EXPECT_EQ(log, (std::vector<std::string>{ "Item:EXIT_CANVAS" }));
	memdelete(item);
}

TEST_F(CanvasItemCycleTest, VisibilityPropagatesToVisibleChildrenOnly) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	LoggedCanvasNode *shown = add<LoggedCanvasNode>(parent, "Shown");
	LoggedCanvasNode *hidden_child = add<LoggedCanvasNode>(parent, "HiddenChild");
	LoggedCanvasNode *grandchild = add<LoggedCanvasNode>(hidden_child, "Grandchild");
	// Hidden while the parent is still visible. The flush and the clear_calls() below keep the
	// effects of this step out of the record that parent->hide() is checked against.
	hidden_child->hide();
	flush();
	EXPECT_FALSE(grandchild->is_visible_in_tree());
	// Entering the tree already raises this counter, so the later check compares with the value
	// reached here and not with zero.
	const int grandchild_signals = grandchild->visibility_signals;
	clear_calls();

	parent->hide();
	EXPECT_FALSE(shown->is_visible_in_tree());
	EXPECT_EQ(parent->hidden_signals, 1);
	EXPECT_EQ(shown->hidden_signals, 1);
	EXPECT_FALSE(calls_for("canvas_item_set_visible", shown->get_canvas_item()).back()[1].operator bool());
	EXPECT_TRUE(calls_for("canvas_item_set_visible", hidden_child->get_canvas_item()).empty()) << "a hidden child is not visited";
	EXPECT_EQ(grandchild->visibility_signals, grandchild_signals);

	// Hiding under an invisible parent: the notification only, no "hidden" and no server call.
	clear_calls();
	shown->hide();
	EXPECT_EQ(shown->hidden_signals, 1);
	EXPECT_TRUE(calls_for("canvas_item_set_visible", shown->get_canvas_item()).empty());
	// Restores the item's own flag while the parent is still hidden. Without this, showing the
	// parent would leave the item invisible and the check after parent->show() would fail.
	shown->show();

	parent->show();
	EXPECT_TRUE(shown->is_visible_in_tree());
	EXPECT_FALSE(hidden_child->is_visible()) << "a hidden child keeps its own flag";
	EXPECT_FALSE(grandchild->is_visible_in_tree());
}

TEST_F(CanvasItemCycleTest, ALayerTogglesItsItemChildren) {
	CanvasLayer *layer = add<CanvasLayer>(root(), "Layer");
	LoggedCanvasNode *item = add<LoggedCanvasNode>(layer, "Item");
	LoggedCanvasNode *below = add<LoggedCanvasNode>(item, "Below");
	Node *plain = add<Node>(layer, "Plain");
	LoggedCanvasNode *under_plain = add<LoggedCanvasNode>(plain, "UnderPlain");
	// Serves as a signal receiver only and never enters the tree, so its own visibility signals
	// cannot mix with those counted for the layer.
	LoggedCanvasNode *counter = memnew(LoggedCanvasNode);
	layer->connect("visibility_changed", callable_mp(counter, &LoggedCanvasNode::count_visibility));
	clear_calls();

	layer->hide();
	layer->hide();
	EXPECT_EQ(counter->visibility_signals, 1) << "an unchanged value emits nothing";
	memdelete(counter);
	EXPECT_FALSE(item->is_visible_in_tree());
	EXPECT_FALSE(below->is_visible_in_tree());
	// front() is the first call after clear_calls(), so it is the one caused by hiding the layer.
	EXPECT_FALSE(calls_for("canvas_item_set_visible", item->get_canvas_item()).front()[1].operator bool());
	EXPECT_TRUE(under_plain->is_visible_in_tree()) << "items below a plain node are not touched by the layer";

	// An item entering under a hidden layer starts hidden.
	LoggedCanvasNode *late = add<LoggedCanvasNode>(layer, "Late");
	EXPECT_FALSE(late->is_visible_in_tree());
	// Showing the layer must reach the item that was added while it was hidden as well as the
	// child one level further down.
	layer->show();
	EXPECT_TRUE(late->is_visible_in_tree());
	EXPECT_TRUE(below->is_visible_in_tree());
}

TEST_F(CanvasItemCycleTest, RootItemsFollowTheirWindowAndNotAPlainViewport) {
	Window *window = add<Window>(root(), "Window");
	LoggedCanvasNode *under_window = add<LoggedCanvasNode>(window, "UnderWindow");
	SubViewport *view = add<SubViewport>(root(), "View");
	LoggedCanvasNode *under_view = add<LoggedCanvasNode>(view, "UnderView");
	EXPECT_TRUE(under_view->is_visible_in_tree()) << "a plain viewport counts its parent chain as visible";
	// Compares with the window's actual state instead of assuming true, because the item takes
	// over whatever visibility its window has on entering.
	ASSERT_EQ(under_window->is_visible_in_tree(), window->is_visible());

	window->set_visible(false);
	EXPECT_FALSE(under_window->is_visible_in_tree());
	EXPECT_EQ(under_window->hidden_signals, 1);
	window->set_visible(true);
	EXPECT_TRUE(under_window->is_visible_in_tree());

	// After leaving, the window no longer reaches the item.
	window->remove_child(under_window);
	window->set_visible(false);
	// Still the 1 from the first hide, so the second one was not delivered.
	EXPECT_EQ(under_window->hidden_signals, 1);
	memdelete(under_window);
}

TEST_F(CanvasItemCycleTest, RedrawRequestsCoalesceIntoOneDrawPass) {
	LoggedCanvasNode *item = add<LoggedCanvasNode>(root(), "Item");
	// Runs the draw pass left over from entering, so that the counters and the call record start
	// from a settled item.
	flush();
	item->draws = 0;
	item->draw_signals = 0;
	clear_calls();

	item->queue_redraw();
	item->queue_redraw();
	item->queue_redraw();
	flush();
	// Three requests before the flush end in a single pass, with one draw notification and one
	// signal.
	EXPECT_EQ(item->draws, 1);
	EXPECT_EQ(item->draw_signals, 1);
	EXPECT_EQ(commands_for(item->get_canvas_item()), std::vector<std::string>{ "canvas_item_clear" }) << "the last pass's commands are cleared first";

	// Outside the tree nothing is queued, and nothing happens later.
	root()->remove_child(item);
	item->queue_redraw();
	flush();
	EXPECT_EQ(item->draws, 1);
	memdelete(item);
}

TEST_F(CanvasItemCycleTest, AHiddenItemLosesItsCommandsAndDrawsAgainWhenShown) {
	LoggedCanvasNode *item = add<LoggedCanvasNode>(root(), "Item");
	item->on_draw = [](LoggedCanvasNode *p_self) { p_self->draw_line(Vector2(0, 0), Vector2(1, 1), Color(1, 0, 0)); };
	item->queue_redraw();
	// This pass gives the server item a line command, so there is something for the hidden redraw
	// below to clear.
	flush();
	clear_calls();

	item->hide();
	EXPECT_TRUE(commands_for(item->get_canvas_item()).empty()) << "hiding only hides the server item";
	const int draws = item->draws;
	// A redraw requested while hidden still runs far enough to drop the old commands, but the draw
	// step is skipped and the counter stays where it was.
	item->queue_redraw();
	flush();
	EXPECT_EQ(commands_for(item->get_canvas_item()), std::vector<std::string>{ "canvas_item_clear" });
	EXPECT_EQ(item->draws, draws);

	clear_calls();
	// No queue_redraw() follows: show() has to request the redraw by itself.
	item->show();
	flush();
	EXPECT_EQ(item->draws, draws + 1);
	EXPECT_EQ(commands_for(item->get_canvas_item()), std::vector<std::string>{ "canvas_item_add_line" }) << "nothing to clear after a cleared pass";
}

TEST_F(CanvasItemCycleTest, DrawingOutsideTheRedrawIsRefused) {
	LoggedCanvasNode *item = add<LoggedCanvasNode>(root(), "Item");
	flush();
	clear_calls();
	ErrorCapture capture;
	item->draw_line(Vector2(), Vector2(1, 1), Color());
	item->draw_colored_polygon({ Vector2(), Vector2(1, 0), Vector2(0, 1) }, Color());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].function, "CanvasItem::draw_line");
	EXPECT_EQ(capture.errors[0].error, "Condition \"!drawing\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Drawing is only allowed inside this node's `_draw()`, functions connected to its `draw` signal, or when it receives NOTIFICATION_DRAW.");
	EXPECT_EQ(capture.errors[1].function, "CanvasItem::draw_polygon") << "the coloured polygon has no guard of its own";
	EXPECT_TRUE(commands_for(item->get_canvas_item()).empty());
	// Outside a pass there is no current item, so code asking for it gets null.
	EXPECT_EQ(CanvasItem::get_current_item_drawn(), nullptr);

	// Starts as null and is set only inside the callback. If the pass never ran, the comparison
	// after the flush would fail, so the is_drawing() check cannot be skipped unnoticed.
	CanvasItem *seen = nullptr;
	item->on_draw = [&seen](LoggedCanvasNode *p_self) {
		seen = CanvasItem::get_current_item_drawn();
		EXPECT_TRUE(p_self->is_drawing());
	};
	item->queue_redraw();
	flush();
	EXPECT_EQ(seen, item);
	EXPECT_FALSE(item->is_drawing());
}

TEST_F(CanvasItemCycleTest, OversamplingWithScaleHoldsALevelWhileInTheTree) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	LoggedCanvasNode *child = add<LoggedCanvasNode>(parent, "Child");
	parent->set_scale(Vector2(2, 3));
	flush();
	// Other users may already hold this level, so the test checks the growth from here and not an
	// absolute count.
	const uint32_t before = DPITexture::get_oversampling_level_users(3.0);
	// The scale is (2, 3), and the larger axis picks level 3.0. The child has no setting of its
	// own and inherits both the mode and the scale, which makes two users.
	parent->set_oversampling_with_scale(CanvasItem::OVERSAMPLING_WITH_SCALE_ENABLED);
	flush();
	EXPECT_EQ(DPITexture::get_oversampling_level_users(3.0), before + 2) << "the larger global scale, for the item and its inheriting child";

	// A later scale change moves both to the new level.
	parent->set_scale(Vector2(4, 1));
	flush();
	EXPECT_EQ(DPITexture::get_oversampling_level_users(3.0), before);
	// With the scale (4, 1) the larger axis is now x, so both items move from level 3.0 to 4.0.
	EXPECT_EQ(DPITexture::get_oversampling_level_users(4.0), 2u);

	child->set_oversampling_with_scale(CanvasItem::OVERSAMPLING_WITH_SCALE_DISABLED);
	// No flush follows, so leaving the tree has to release the levels directly instead of waiting
	// for deferred work.
	root()->remove_child(parent);
	EXPECT_EQ(DPITexture::get_oversampling_level_users(4.0), 0u) << "levels are released when the items leave";
	memdelete(parent);
}

} // namespace
