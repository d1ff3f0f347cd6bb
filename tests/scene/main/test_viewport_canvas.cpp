// The 2D side of viewports with the real canvas nodes: the successor of a 2D camera that leaves,
// the current 2D listener, the deferred draw-order refresh that coalesces marks, and a nested
// viewport taking its default texture filter from a canvas item parent.

#include "tests/scene/main/viewport_test_support.h"

#include "core/object/message_queue.h"
#include "scene/2d/audio_listener_2d.h"
#include "scene/2d/camera_2d.h"
#include "scene/2d/node_2d.h"
#include "scene/main/canvas_layer.h"

class ViewportCanvasTest : public ViewportTestBase {};

TEST_F(ViewportCanvasTest, TheFirstEnabledCameraTakesOverWhenTheCurrentOneLeaves) {
	Window *root = tree->get_root();
	Camera2D *first = memnew(Camera2D);
	Camera2D *disabled = memnew(Camera2D);
	Camera2D *last = memnew(Camera2D);
	root->add_child(first);
	root->add_child(disabled);
	root->add_child(last);
	// Disabled after all three are in the tree. It sits before `last`, so the choice of `last`
	// below shows that the search passes over disabled cameras and does not simply take the next
	// one.
	disabled->set_enabled(false);
	ASSERT_EQ(root->get_camera_2d(), first);
	root->remove_child(first);
	EXPECT_EQ(root->get_camera_2d(), last);
	// The disabled camera is still in the tree but cannot take over, so no camera is current and
	// the canvas transform falls back to the identity.
	root->remove_child(last);
	EXPECT_EQ(root->get_camera_2d(), nullptr);
	EXPECT_EQ(root->get_canvas_transform(), Transform2D());
	memdelete(first);
	memdelete(disabled);
	memdelete(last);
}

TEST_F(ViewportCanvasTest, OneTwoDListenerIsCurrentAtATime) {
	Window *root = tree->get_root();
	AudioListener2D *a = memnew(AudioListener2D);
	AudioListener2D *b = memnew(AudioListener2D);
	root->add_child(a);
	root->add_child(b);
	a->make_current();
	EXPECT_EQ(root->get_audio_listener_2d(), a);
	b->make_current();
	// Making one listener current takes the role from the other, so `a` never has to be told to
	// step down.
	EXPECT_EQ(root->get_audio_listener_2d(), b);
	EXPECT_FALSE(a->is_current());
	root->remove_child(b);
	// Unlike a camera, a leaving listener has no successor: `a` is still in the tree and is not
	// chosen.
	EXPECT_EQ(root->get_audio_listener_2d(), nullptr);
	memdelete(a);
	memdelete(b);
}

TEST_F(ViewportCanvasTest, DirtyCanvasParentsAreRefreshedInOneDeferredPass) {
	Window *root = tree->get_root();
	Node *holders[3];
	// The reference to the pointer is needed so that the new nodes are stored in the array.
	for (Node *&holder : holders) {
		holder = memnew(Node2D);
		root->add_child(holder);
		holder->add_child(memnew(Node2D));
		holder->add_child(memnew(Node2D));
	}
	// Adding the nodes has queued refreshes of its own. They are run and their calls dropped, so
	// only the three marks below are measured.
	MessageQueue::get_singleton()->flush();
	rs->calls.clear();
	for (Node *holder : holders) {
		root->canvas_parent_mark_dirty(holder);
	}
	// A mark sends nothing by itself; the work waits in the message queue.
	EXPECT_TRUE(calls_of("canvas_item_set_draw_index").empty());
	MessageQueue::get_singleton()->flush();
	const std::vector<Array> indices = calls_of("canvas_item_set_draw_index");
	// Three holders with two children each give six calls, one per child, so no child is refreshed
	// twice.
	ASSERT_EQ(indices.size(), 6u);
	// In the order of marking (here also the tree order): the first holder's children first.
	EXPECT_EQ(indices[0][0].operator ::RID(), Object::down_cast<CanvasItem>(holders[0]->get_child(0))->get_canvas_item());
	EXPECT_EQ(indices[5][0].operator ::RID(), Object::down_cast<CanvasItem>(holders[2]->get_child(1))->get_canvas_item());
	for (Node *holder : holders) {
		memdelete(holder);
	}
}

TEST_F(ViewportCanvasTest, NestedViewportTakesTheFilterOfItsCanvasItemParent) {
	Window *root = tree->get_root();
	Node2D *item = memnew(Node2D);
	// Set before either node enters the tree, so the viewport finds the parent's filter when it
	// resolves its own.
	item->set_texture_filter(CanvasItem::TEXTURE_FILTER_NEAREST);
	SubViewport *inner = memnew(SubViewport);
	inner->set_default_canvas_item_texture_filter(Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_PARENT_NODE);
	item->add_child(inner);
	root->add_child(item);
	EXPECT_EQ(inner->_get_resolved_texture_filter(), 1);
	// The viewport is not touched again: a change of the parent's filter reaches it through the
	// parent, and its resolved value goes from 1 to 2.
	item->set_texture_filter(CanvasItem::TEXTURE_FILTER_LINEAR);
	EXPECT_EQ(inner->_get_resolved_texture_filter(), 2);
	// Frees the nested viewport too, as it is a child of the item.
	memdelete(item);
}
