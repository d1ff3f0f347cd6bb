// CanvasItem transforms and settings: the cached global transform and its dirty walk, transform
// notifications, top-level items, canvas coordinates, z index and its relativity, draw order after
// reordering, visibility-layer bits, texture filter inheritance and the settings' server traffic.

#include "tests/scene/2d/canvas_2d_test_support.h"

#include "core/input/input_event.h"

namespace {

// The fixture adds no state of its own; the tree helpers and the recorder come from
// CanvasTestBase. calls_for() narrows the record to one operation and one RID, and that RID is
// argument 0, so the values a test checks start at index 1. Tests that count calls clear the
// record after their setup, so that only the step under test is counted.
class CanvasItemTransformTest : public CanvasTestBase {};

// The rotation makes the order of the product matter. Parent times child puts the child's origin
// at about (108.8, 4.8), because (10, 0) is turned by 0.5 before (100, 0) is added; the reverse
// order would give (110, 0).
TEST_F(CanvasItemTransformTest, GlobalTransformsComposeDownTheItemTree) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	Node *plain = add<Node>(parent, "Plain");
	LoggedCanvasNode *child = add<LoggedCanvasNode>(parent, "Child");
	LoggedCanvasNode *under_plain = add<LoggedCanvasNode>(plain, "UnderPlain");
	parent->set_position(Vector2(100, 0));
	parent->set_rotation(0.5f);
	child->set_position(Vector2(10, 0));
	under_plain->set_position(Vector2(3, 4));

	const Transform2D expected = parent->get_transform() * child->get_transform();
	EXPECT_TRUE(canvas_transforms_near(child->get_global_transform(), expected));
	// Reading the global transform on the line before is what cleared the flag. Without that read,
	// the dirty check after the next move could pass on a flag left over from setup.
	EXPECT_FALSE(child->is_global_transform_dirty());
	EXPECT_EQ(under_plain->get_global_transform(), under_plain->get_transform()) << "a plain node parent starts a new chain";

	// Moving the parent marks the cached child dirty; a later read sees the new product.
	parent->set_position(Vector2(0, 50));
	// The flag has to be checked before the transform is read, since the read recomputes the cache
	// and clears it.
	EXPECT_TRUE(child->is_global_transform_dirty());
	EXPECT_TRUE(canvas_transforms_near(child->get_global_transform(), parent->get_transform() * child->get_transform()));

	// Top level cuts the child out of the parent's chain: its global transform becomes its own
	// (10, 0), whatever the parent's position and rotation. The read that follows also leaves the
	// cache clean, which the last check of this test relies on.
	child->set_as_top_level(true);
	EXPECT_EQ(child->get_global_transform(), child->get_transform());
	EXPECT_EQ(child->get_parent_item(), nullptr);
	EXPECT_EQ(RID(calls_for("canvas_item_set_parent", child->get_canvas_item()).back()[1]), world_canvas()) << "a top-level item draws as a root of the canvas";
	parent->set_position(Vector2(7, 7));
	EXPECT_FALSE(child->is_global_transform_dirty()) << "top-level items take no part in their ancestors' walks";
}

TEST_F(CanvasItemTransformTest, TransformNotificationsAreListedAndDeliveredOnce) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	LoggedCanvasNode *child = add<LoggedCanvasNode>(parent, "Child");
	// Adding nodes can queue work of its own, so it is drained before the counters are zeroed.
	// Both counters then start from a settled tree.
	flush();
	parent->transform_notifications = 0;
	child->transform_notifications = 0;

	// Without the switch nothing is delivered.
	parent->set_position(Vector2(1, 1));
	flush();
	EXPECT_EQ(child->transform_notifications, 0);

	// With it, the next change of an ancestor lists the item once, however often it moves.
	child->set_notify_transform(true);
	parent->set_position(Vector2(2, 2));
	parent->set_position(Vector2(3, 3));
	// Both moves fall before this flush, so one delivery covers them and the count goes from 0 to
	// 1. A flush between the moves would split them into two deliveries.
	flush();
	EXPECT_EQ(child->transform_notifications, 1);

	// force_update_transform delivers at once, and only for a listed item.
	parent->set_position(Vector2(4, 4));
	// The parent's move has just listed the child. Forcing the update delivers that notification
	// and takes the child off the list, so the second force and the later flush find nothing and
	// the count stays at 2.
	child->force_update_transform();
	EXPECT_EQ(child->transform_notifications, 2);
	child->force_update_transform();
	EXPECT_EQ(child->transform_notifications, 2);
	flush();
	EXPECT_EQ(child->transform_notifications, 2);

	// Local-transform notifications come at once, for the item's own changes only.
	child->set_notify_local_transform(true);
	child->set_position(Vector2(5, 5));
	child->set_rotation(0.1f);
	// The position and the rotation are two separate changes, and each one notifies without
	// waiting for a flush. The parent's next move changes the child's global transform but not its
	// local one, so the count stays at 2.
	EXPECT_EQ(child->local_transform_notifications, 2);
	parent->set_position(Vector2(6, 6));
	EXPECT_EQ(child->local_transform_notifications, 2);

	ErrorCapture capture;
	// This node never enters the tree, so no parent owns it and the test has to delete it itself.
	LoggedCanvasNode *outside = memnew(LoggedCanvasNode);
	outside->force_update_transform();
	EXPECT_EQ(capture.last_error(), "Condition \"!is_inside_tree()\" is true.");
	// The switch is turned on first, so a count of zero after the move comes from being outside
	// the tree and not from a switch that was off.
	outside->set_notify_local_transform(true);
	outside->set_position(Vector2(1, 0));
	EXPECT_EQ(outside->local_transform_notifications, 0) << "outside the tree no local notification";
	memdelete(outside);
}

TEST_F(CanvasItemTransformTest, CoordinatesGoThroughTheCanvasAndLayerTransforms) {
	LoggedCanvasNode *item = add<LoggedCanvasNode>(root(), "Item");
	item->set_position(Vector2(10, 20));
	root()->set_canvas_transform(Transform2D(0.0f, Vector2(100, 0)));
	// The item's (10, 20) is shifted by the canvas's (100, 0) to (110, 20). The next check runs
	// the same path backwards: taking off the canvas shift gives (10, 20), and taking off the
	// item's own position gives (0, 0).
	EXPECT_TRUE(canvas_transforms_near(item->get_global_transform_with_canvas(), Transform2D(0.0f, Vector2(110, 20))));
	EXPECT_TRUE(canvas_vectors_near(item->make_canvas_position_local(Vector2(110, 20)), Vector2(0, 0)));

	CanvasLayer *layer = add<CanvasLayer>(root(), "Layer");
	layer->set_offset(Vector2(0, 5));
	LoggedCanvasNode *in_layer = add<LoggedCanvasNode>(layer, "InLayer");
	LoggedCanvasNode *top = add<LoggedCanvasNode>(in_layer, "Top");
	top->set_as_top_level(true);
	EXPECT_EQ(in_layer->get_canvas_transform(), layer->get_final_transform());
	EXPECT_EQ(top->get_canvas_transform(), in_layer->get_canvas_transform()) << "a top-level child takes its parent's canvas transform";
	// The item sits at the layer's origin, so only the layer's offset (0, 5) shows. The (100, 0)
	// set on the viewport's canvas transform is absent because a layer that does not follow the
	// viewport uses its own transform alone.
	EXPECT_TRUE(canvas_transforms_near(in_layer->get_global_transform_with_canvas(), Transform2D(0.0f, Vector2(0, 5))));

	ErrorCapture capture;
	LoggedCanvasNode *outside = memnew(LoggedCanvasNode);
	// Each row pairs one call made outside the tree with the exact error it must print. The
	// fallback value is checked inside the lambda, so a row covers both the message and the
	// result. make_canvas_position_local() falls back to the point it was given, (3, 4), and not
	// to zero.
	struct Case {
		std::function<void()> call;
		const char *error;
	};
	const Case cases[] = {
		{ [&] { EXPECT_EQ(outside->get_canvas_transform(), Transform2D()); }, "Condition \"!is_inside_tree()\" is true. Returning: Transform2D()" },
		{ [&] { EXPECT_EQ(outside->get_screen_transform(), Transform2D()); }, "Condition \"!is_inside_tree()\" is true. Returning: Transform2D()" },
		{ [&] { EXPECT_EQ(outside->get_canvas(), RID()); }, "Condition \"!is_inside_tree()\" is true. Returning: RID()" },
		{ [&] { EXPECT_EQ(outside->get_viewport_rect(), Rect2()); }, "Condition \"!is_inside_tree()\" is true. Returning: Rect2()" },
		{ [&] { EXPECT_TRUE(outside->get_world_2d().is_null()); }, "Condition \"!is_inside_tree()\" is true. Returning: Ref<World2D>()" },
		{ [&] { EXPECT_EQ(outside->get_global_mouse_position(), Vector2()); }, "Parameter \"get_viewport()\" is null." },
		{ [&] { EXPECT_EQ(outside->make_canvas_position_local(Vector2(3, 4)), Vector2(3, 4)); }, "Condition \"!is_inside_tree()\" is true. Returning: screen_point" },
		{ [&] { EXPECT_TRUE(outside->make_input_local(Ref<InputEvent>()).is_null()); }, "Required object \"rp_event\" is null." },
	};
	for (const Case &c : cases) {
		// Clearing before each row keeps last_error() from returning the message of the row
		// before.
		capture.errors.clear();
		c.call();
		EXPECT_EQ(capture.last_error(), c.error);
	}
	memdelete(outside);
	// The counterpart inside the tree: the item's world is the one its viewport finds.
	EXPECT_EQ(item->get_world_2d(), root()->find_world_2d());
}

TEST_F(CanvasItemTransformTest, ZIndexIsRangeCheckedAndRelativeToTheParent) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	LoggedCanvasNode *child = add<LoggedCanvasNode>(parent, "Child");
	parent->set_z_index(3);
	child->set_z_index(2);
	// A relative index adds the parent's: 3 + 2 = 5. Top level drops the parent's share and leaves
	// 2.
	EXPECT_EQ(child->get_absolute_z_index(), 5);
	child->set_as_top_level(true);
	EXPECT_EQ(child->get_absolute_z_index(), 2);
	// Top level is switched off again first, so that the 2 checked below can only come from the
	// index no longer being relative.
	child->set_as_top_level(false);
	child->set_z_as_relative(false);
	EXPECT_EQ(child->get_absolute_z_index(), 2);

	// Both limits are themselves valid. The order of the list matters: -4096 is set last and is
	// the value that every refused call below must leave in place.
	for (int z : { 4096, -4096 }) {
		child->set_z_index(z);
		EXPECT_EQ(child->get_z_index(), z);
	}
	// One step beyond each limit is refused. The capture lives inside the loop, so each value must
	// produce exactly one error of its own.
	for (int z : { 4097, -4097 }) {
		ErrorCapture capture;
		child->set_z_index(z);
		ASSERT_EQ(capture.errors.size(), 1u);
		// The message quotes the source text of the condition, so rewriting that check in the
		// setter fails this test even when the accepted range stays the same.
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_z < RenderingServerEnums::CANVAS_ITEM_Z_MIN || p_z > RenderingServerEnums::CANVAS_ITEM_Z_MAX\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Tried to set Z index to an invalid value: " + std::to_string(z) + ". Z index must be between -4096 and 4096.");
		EXPECT_EQ(child->get_z_index(), -4096);
	}
	// The property path refuses the same way.
	ErrorCapture capture;
	child->set("z_index", 5000);
	EXPECT_EQ(child->get_z_index(), -4096);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(CanvasItemTransformTest, ReorderingResendsTheDrawIndexInOneDeferredPass) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	LoggedCanvasNode *a = add<LoggedCanvasNode>(parent, "A");
	LoggedCanvasNode *b = add<LoggedCanvasNode>(parent, "B");
	LoggedCanvasNode *c = add<LoggedCanvasNode>(parent, "C");
	// The pass queued by adding the nodes runs before the record is cleared; otherwise its draw
	// indices would be counted with those of the move.
	flush();
	clear_calls();

	parent->move_child(c, 0);
	EXPECT_TRUE(calls_for("canvas_item_set_draw_index", c->get_canvas_item()).empty()) << "deferred to the viewport's pass";
	flush();
	// The new order is C, A, B, so the indices are 0, 1 and 2. A and B are sent again although
	// only C was moved, because its move shifted both of them.
	EXPECT_EQ(int(calls_for("canvas_item_set_draw_index", c->get_canvas_item()).back()[1]), 0);
	EXPECT_EQ(int(calls_for("canvas_item_set_draw_index", a->get_canvas_item()).back()[1]), 1);
	EXPECT_EQ(int(calls_for("canvas_item_set_draw_index", b->get_canvas_item()).back()[1]), 2);
	EXPECT_EQ(calls_for("canvas_item_set_draw_index", c->get_canvas_item()).size(), 1u);

	// Root items of a canvas take a running index in the group's order.
	LoggedCanvasNode *second_root = add<LoggedCanvasNode>(root(), "SecondRoot");
	flush();
	clear_calls();
	second_root->move_to_front();
	// Both moves happen before one flush, so only the final order matters, and SecondRoot ends up
	// ahead of Parent.
	root()->move_child(second_root, 0);
	flush();
	const int second_index = int(calls_for("canvas_item_set_draw_index", second_root->get_canvas_item()).back()[1]);
	const int parent_index = int(calls_for("canvas_item_set_draw_index", parent->get_canvas_item()).back()[1]);
	// Only the order is compared, because root items take their numbers from a running counter
	// that need not start at zero here.
	EXPECT_LT(second_index, parent_index);
}

TEST_F(CanvasItemTransformTest, RootItemsOfTheViewportCanvasRestartItsSortIndex) {
	LoggedCanvasNode *first = add<LoggedCanvasNode>(root(), "First");
	flush();
	// Every read hands out the current index and moves the counter on, so these checks use up
	// indices too. The value is above zero here because the pass already took one for First.
	EXPECT_GT(root()->_gui_next_canvas_sort_index(), 0) << "the renumbering pass took indices";
	add<LoggedCanvasNode>(first, "Child"); // Attaches under its parent item: no reset.
	EXPECT_GT(root()->_gui_next_canvas_sort_index(), 0);
	add<LoggedCanvasNode>(root(), "Second");
	EXPECT_EQ(root()->_gui_next_canvas_sort_index(), 0) << "a root item attaching resets the index";
	// The read just before returned 0 and advanced the counter, so this one gets 1.
	EXPECT_EQ(root()->_gui_next_canvas_sort_index(), 1);
}

// A 2D node that, like the subclasses that draw in global coordinates, asks for the identity
// server transform.
class IdentityTransformNode : public LoggedCanvasNode {
public:
	using CanvasItem::set_identity_server_transform;
};

TEST_F(CanvasItemTransformTest, AnIdentityServerTransformReplacesTheItemsOwn) {
	IdentityTransformNode *item = add<IdentityTransformNode>(root(), "Item");
	item->set_position(Vector2(7, 3));
	const RID rid = item->get_canvas_item();
	// The position was sent when it was set, so the record is cleared to leave only what the
	// switch itself sends: the flag and an identity transform.
	clear_calls();
	item->set_identity_server_transform(true);
	ASSERT_EQ(calls_for("canvas_item_set_use_identity_transform", rid).size(), 1u);
	EXPECT_TRUE(bool(calls_for("canvas_item_set_use_identity_transform", rid)[0][1]));
	EXPECT_EQ(Transform2D(calls_for("canvas_item_set_transform", rid).back()[1]), Transform2D());
	EXPECT_TRUE(item->_is_using_identity_transform());

	// While it is on, a transform set whole is kept on the node but not sent.
	clear_calls();
	item->set_transform(Transform2D(0.0f, Vector2(9, 9)));
	EXPECT_TRUE(calls_for("canvas_item_set_transform", rid).empty());
	EXPECT_EQ(item->get_transform().get_origin(), Vector2(9, 9));

	item->set_identity_server_transform(false);
	EXPECT_FALSE(bool(calls_for("canvas_item_set_use_identity_transform", rid).back()[1]));
	// Switching back sends the transform the node holds now. That is the (9, 9) set while the
	// switch was on, not the (7, 3) from before, so nothing changed in the meantime is lost.
	EXPECT_EQ(Transform2D(calls_for("canvas_item_set_transform", rid).back()[1]), Transform2D(0.0f, Vector2(9, 9)));

	// Outside the tree only the flag goes to the server.
	IdentityTransformNode *loose = memnew(IdentityTransformNode);
	// The record is cleared after the node is created, so that calls made by its construction do
	// not count.
	clear_calls();
	loose->set_identity_server_transform(true);
	EXPECT_EQ(calls_for("canvas_item_set_use_identity_transform", loose->get_canvas_item()).size(), 1u);
	EXPECT_TRUE(calls_for("canvas_item_set_transform", loose->get_canvas_item()).empty());
	memdelete(loose);
}

TEST_F(CanvasItemTransformTest, VisibilityLayerBitsAndSettingsTraffic) {
	LoggedCanvasNode *item = add<LoggedCanvasNode>(root(), "Item");
	// All bits are cleared first, so bit 31 alone gives 0x80000000, the top bit of the 32-bit
	// mask.
	item->set_visibility_layer(0);
	item->set_visibility_layer_bit(31, true);
	EXPECT_EQ(item->get_visibility_layer(), 0x80000000u);
	EXPECT_TRUE(item->get_visibility_layer_bit(31));
	{
		ErrorCapture capture;
		item->set_visibility_layer_bit(32, true);
		EXPECT_FALSE(item->get_visibility_layer_bit(32));
		// Valid bits run from 0 to 31. The setter and the getter each report index 32, which makes
		// two errors; the getter answers false and the mask is left as it was.
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Index p_visibility_layer = 32 is out of bounds (32 = 32).");
		EXPECT_EQ(item->get_visibility_layer(), 0x80000000u);
	}

	clear_calls();
	// Compared setters send once; always-sending ones send every time.
	item->set_modulate(Color(1, 0, 0));
	item->set_modulate(Color(1, 0, 0));
	item->set_light_mask(3);
	item->set_light_mask(3);
	item->set_y_sort_enabled(true);
	item->set_y_sort_enabled(true);
	item->set_z_index(0);
	item->set_z_index(0);
	const RID ci = item->get_canvas_item();
	EXPECT_EQ(calls_for("canvas_item_set_modulate", ci).size(), 1u);
	EXPECT_EQ(calls_for("canvas_item_set_light_mask", ci).size(), 1u);
	EXPECT_EQ(calls_for("canvas_item_set_sort_children_by_y", ci).size(), 2u);
	EXPECT_EQ(calls_for("canvas_item_set_z_index", ci).size(), 2u);
	Color nan_color(NAN, 0, 0);
	item->set_self_modulate(nan_color);
	item->set_self_modulate(nan_color);
	// The setter compares the new colour with the stored one. NaN is unequal even to itself, so
	// the second identical call is sent as well.
	EXPECT_EQ(calls_for("canvas_item_set_self_modulate", ci).size(), 2u) << "a NaN component always counts as a change";

	ErrorCapture capture;
	// The MAX enumerator is one past the last real mode, so it is the smallest value the check has
	// to refuse.
	item->set_clip_children_mode(CanvasItem::CLIP_CHILDREN_MAX);
	EXPECT_EQ(capture.last_error(), "Condition \"p_clip_mode >= CLIP_CHILDREN_MAX\" is true.");
	item->set_clip_children_mode(CanvasItem::CLIP_CHILDREN_ONLY);
	const Array group = calls_for("canvas_item_set_canvas_group_mode", ci).back();
	EXPECT_EQ(int(group[1]), 1);
	EXPECT_DOUBLE_EQ(double(group[2]), 5.0);
	EXPECT_FALSE(bool(group[3]));
}

TEST_F(CanvasItemTransformTest, TextureFilterIsInheritedThroughInheritingItemsOnly) {
	LoggedCanvasNode *parent = add<LoggedCanvasNode>(root(), "Parent");
	LoggedCanvasNode *inheriting = add<LoggedCanvasNode>(parent, "Inheriting");
	LoggedCanvasNode *grandchild = add<LoggedCanvasNode>(inheriting, "Grandchild");
	LoggedCanvasNode *own = add<LoggedCanvasNode>(parent, "Own");
	LoggedCanvasNode *below_own = add<LoggedCanvasNode>(own, "BelowOwn");
	own->set_texture_filter(CanvasItem::TEXTURE_FILTER_LINEAR);
	// An effective filter of 0 means that no item up the chain has chosen one. Own's filter
	// applies below Own and does not reach up to its parent.
	EXPECT_EQ(parent->get_effective_texture_filter(), 0) << "a root item inherits the viewport's default";

	parent->set_texture_filter(CanvasItem::TEXTURE_FILTER_NEAREST);
	EXPECT_EQ(inheriting->get_effective_texture_filter(), 1);
	EXPECT_EQ(grandchild->get_effective_texture_filter(), 1);
	// The inherited value is also sent to the server for the grandchild, two levels down, so a
	// change on Parent has to travel through each inheriting item and not just be worked out on
	// demand.
	EXPECT_EQ(int(calls_for("canvas_item_set_default_texture_filter", grandchild->get_canvas_item()).back()[1]), 1);
	// Own has its own filter, so the value coming down from Parent stops there. BelowOwn inherits
	// LINEAR (2) from Own, not NEAREST (1) from Parent.
	EXPECT_EQ(own->get_effective_texture_filter(), 2);
	EXPECT_EQ(below_own->get_effective_texture_filter(), 2);

	grandchild->set_as_top_level(true);
	EXPECT_EQ(grandchild->get_effective_texture_filter(), 0) << "a top-level item falls back to the viewport's default";

	ErrorCapture capture;
	// Both casts build the first value past the enum's end, 7 for the filter and 4 for the repeat.
	// The refused filter leaves NEAREST in place.
	parent->set_texture_filter(CanvasItem::TextureFilter(7));
	EXPECT_EQ(capture.last_error(), "Index p_texture_filter = 7 is out of bounds (TEXTURE_FILTER_MAX = 7).");
	parent->set_texture_repeat(CanvasItem::TextureRepeat(4));
	EXPECT_EQ(capture.last_error(), "Index p_texture_repeat = 4 is out of bounds (TEXTURE_REPEAT_MAX = 4).");
	EXPECT_EQ(parent->get_texture_filter(), CanvasItem::TEXTURE_FILTER_NEAREST);
}

TEST_F(CanvasItemTransformTest, ClippingUnderAClippingAncestorIsWarnedOnce) {
	LoggedCanvasNode *outer = add<LoggedCanvasNode>(root(), "Outer");
	Node *plain = add<Node>(outer, "Plain");
	LoggedCanvasNode *middle = add<LoggedCanvasNode>(plain, "Middle");
	LoggedCanvasNode *inner = add<LoggedCanvasNode>(middle, "Inner");
	EXPECT_TRUE(inner->collect_configuration_warnings().is_empty());
	// Two ancestors now clip, yet Inner gets no warning until it asks to clip as well. The warning
	// needs both halves: an item that clips and an ancestor that clips above it.
	outer->set_clip_children_mode(CanvasItem::CLIP_CHILDREN_AND_DRAW);
	middle->set_clip_children_mode(CanvasItem::CLIP_CHILDREN_ONLY);
	EXPECT_TRUE(inner->collect_configuration_warnings().is_empty()) << "an item that does not clip is not warned";
	inner->set_clip_children_mode(CanvasItem::CLIP_CHILDREN_ONLY);
	const PackedStringArray warnings = inner->collect_configuration_warnings();
	ASSERT_EQ(warnings.size(), 1) << "the nearest clipping ancestor only";
	// The search goes upwards from Inner and ends at Middle, so Outer is not named although it
	// clips too.
	EXPECT_EQ(warnings[0], "Ancestor \"Middle\" clips its children, so this node will not be able to clip its children.");
}

} // namespace
