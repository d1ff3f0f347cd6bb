// Worlds, cameras, listeners and textures of viewports: the 2D world's canvas, space and viewport
// set, the 3D world's scenario and private copies, the worlds in effect through nested viewports,
// 3D cameras (through a stand-in that registers as the 3D camera does), the default texture
// filter handed down nested viewports, and viewport textures bound across a scene's ready.

#include "tests/scene/main/viewport_test_support.h"

#include "core/object/callable_method_pointer.h"
#include "scene/resources/world_2d.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"

namespace {

// A 2D physics server that hands out one space and notes the parameters set on it.
class WorldsPhysicsServer2D : public PhysicsServer2DNeutral {
public:
	// Counts creations, because space_create() returns the same id each time and equal RIDs alone
	// could not show that a space was reused.
	int spaces_made = 0;
	// Kept in call order, since the test checks by index that gravity comes first and angular
	// damping fourth. The area's RID is not kept.
	std::vector<std::pair<int, Variant>> area_params;
	std::vector<RID> freed;

	RID space_create() override {
		spaces_made++;
		return RID::from_uint64(777);
	}
	void area_set_param(RID, PhysicsServer2D::AreaParameter p_param, const Variant &p_value) override { area_params.push_back({ int(p_param), p_value }); }
	void free_rid(RID p_rid) override { freed.push_back(p_rid); }
};

// A 3D camera stand-in: registers with its viewport as the 3D camera does when it enters and leaves
// its world, answers its server camera and becomes current on request.
class WorldsCameraStandIn : public Node {
	ZCLASS(WorldsCameraStandIn, Node);

	// Not owned. It is set on entering the tree and cleared on leaving, so the exit branch talks
	// to the viewport the camera registered with.
	Viewport *vp = nullptr;
	// Remembers a request made outside the tree, so that entering it claims the viewport even if
	// another camera was added earlier.
	bool current = false;

protected:
	// Binding both methods lets code that holds this camera as a plain Node or Object call them by
	// name.
	static void _bind_methods() {
		ClassDB::bind_method("make_current", &WorldsCameraStandIn::make_current);
		ClassDB::bind_method("get_camera_rid", &WorldsCameraStandIn::get_camera_rid);
	}

public:
	// An arbitrary id that marks this camera in recorded server calls. The hand-over test gives
	// its second camera 6000 so the two can be told apart.
	RID camera = RID::from_uint64(5000);
	std::vector<int> notes;

	void _notification(int p_what) {
		switch (p_what) {
			case NOTIFICATION_ENTER_TREE:
				vp = get_viewport();
				// The add call stands on the left of the || so that it runs even when current is
				// set. Swapped, a camera asked to be current early would skip its registration.
				if (vp->_camera_3d_add(this) || current) {
					vp->_camera_3d_set(this);
				}
				break;
			case NOTIFICATION_EXIT_TREE:
				// Order matters: the current camera is cleared first, then the viewport picks a
				// successor while this camera is still registered, which is why it passes itself
				// along. Removal from the set comes last.
				if (vp->get_camera_3d() == this) {
					vp->_camera_3d_set(nullptr);
					vp->_camera_3d_make_next_current(this);
				}
				vp->_camera_3d_remove(this);
				vp = nullptr;
				break;
			case Viewport::NOTIFICATION_CAMERA_BECAME_CURRENT:
			case Viewport::NOTIFICATION_CAMERA_LOST_CURRENT:
				notes.push_back(p_what);
				break;
			default:
				break;
		}
	}
	// Outside the tree there is no viewport to tell, so only the flag is set and
	// NOTIFICATION_ENTER_TREE does the rest.
	void make_current() {
		current = true;
		if (is_inside_tree()) {
			get_viewport()->_camera_3d_set(this);
		}
	}
	RID get_camera_rid() const { return camera; }
};

class ViewportWorldsTest : public ViewportTestBase {
protected:
	// This static function hides the base's one of the same name, so the base must be called
	// explicitly or RenderingServer would stay unregistered.
	static void SetUpTestSuite() {
		ViewportTestBase::SetUpTestSuite();
		// Registrations outlast a suite, so another suite in the same process may already have
		// made them.
		if (!ClassDB::class_exists("WorldsCameraStandIn")) {
			ClassDB::register_class<WorldsCameraStandIn>();
		}
		if (!ClassDB::class_exists("PhysicsServer2D")) {
			ClassDB::register_abstract_class<PhysicsServer2D>();
		}
	}
};

} // namespace

TEST_F(ViewportWorldsTest, World2DMakesItsCanvasAtOnceAndItsSpaceOnFirstRequest) {
	// The fixture's scene tree has already made server calls. Clearing them leaves the canvas of
	// this one world to be counted.
	rs->calls.clear();
	Ref<World2D> world;
	world.instantiate();
	ASSERT_EQ(calls_of("canvas_create").size(), 1u);
	EXPECT_TRUE(world->get_canvas().is_valid());

	// Made after the world, so the space cannot come from the world's constructor. Nothing hands
	// the server to the world; its existence is enough for the world to find it.
	WorldsPhysicsServer2D *physics = new WorldsPhysicsServer2D;
	EXPECT_EQ(world->get_space(), RID::from_uint64(777));
	// Reading through the property reaches the same space: spaces_made is still 1 after both
	// queries.
	EXPECT_EQ(world->get(StringName("space")).operator ::RID(), RID::from_uint64(777));
	EXPECT_EQ(physics->spaces_made, 1);
	ASSERT_EQ(physics->area_params.size(), 4u);
	EXPECT_EQ(physics->area_params[0].first, int(PhysicsServer2D::AREA_PARAM_GRAVITY));
	EXPECT_EQ(physics->area_params[3].first, int(PhysicsServer2D::AREA_PARAM_ANGULAR_DAMP));
	const RID canvas = world->get_canvas();
	// This was the last reference, so the world dies here and frees its space and then its canvas.
	// The canvas RID had to be copied first, and the physics server must outlive this line.
	world.unref();
	EXPECT_EQ(physics->freed, (std::vector<RID>{ RID::from_uint64(777) }));
	EXPECT_EQ(Array(calls_of("free_rid").back())[0].operator ::RID(), canvas);
	delete physics;
}

// The fixture makes no physics or navigation server, so each query has to return an empty value
// instead of using a null server. Just the first report's text is pinned; the total is checked as
// a minimum.
TEST_F(ViewportWorldsTest, World2DWithoutAServerReportsAndHandsOutNoSpaceOrMap) {
	Ref<World2D> world;
	world.instantiate();
	ErrorCapture capture;
	EXPECT_FALSE(world->get_space().is_valid());
	EXPECT_FALSE(world->get_navigation_map().is_valid());
	EXPECT_EQ(world->get_direct_space_state(), nullptr);
	ASSERT_GE(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"physics\" is null.");
}

TEST_F(ViewportWorldsTest, ViewportsShareAndLeaveTheirWorlds) {
	SubViewport *a = memnew(SubViewport);
	SubViewport *b = memnew(SubViewport);
	// This extra reference keeps the world alive after both viewports are deleted, so its viewport
	// set can still be read at the end.
	Ref<World2D> shared = a->get_world_2d();
	b->set_world_2d(shared);
	EXPECT_EQ(shared->get_viewports().size(), 2u);
	b->set_world_2d(Ref<World2D>(memnew(World2D)));
	EXPECT_EQ(shared->get_viewports().size(), 1u);
	{
		ErrorCapture capture;
		// Holding the old world keeps its address in use, so the inequality below proves that a
		// null world is answered with a newly made one.
		const Ref<World2D> before = b->get_world_2d();
		b->set_world_2d(Ref<World2D>());
		EXPECT_EQ(capture.last_error(), "Invalid world_2d");
		EXPECT_TRUE(b->get_world_2d().is_valid());
		EXPECT_NE(b->get_world_2d(), before);
	}
	memdelete(b);
	memdelete(a);
	// The set went from 2 to 1 when b moved to its own world, and the deletion of a takes out the
	// last entry.
	EXPECT_EQ(shared->get_viewports().size(), 0u);
}

TEST_F(ViewportWorldsTest, NestedViewportsFindTheWorldAboveAndOwnCopies) {
	Window *root = tree->get_root();
	SubViewport *inner = memnew(SubViewport);
	root->add_child(inner);
	// find_world_3d() searches the viewports above, while get_world_3d() answers just what was set
	// on this viewport, here nothing.
	EXPECT_EQ(inner->find_world_3d(), root->get_world_3d());
	EXPECT_TRUE(inner->get_world_3d().is_null());
	EXPECT_EQ(Array(calls_of("viewport_set_scenario").back())[1].operator ::RID(), root->get_world_3d()->get_scenario());

	inner->set_world_3d(root->get_world_3d());
	// With a private copy the viewport keeps the look of the world set on it but gets a scenario
	// of its own.
	inner->set_use_own_world_3d(true);
	const Ref<World3D> copy = inner->find_world_3d();
	EXPECT_NE(copy, root->get_world_3d());
	EXPECT_NE(copy->get_scenario(), root->get_world_3d()->get_scenario());
	// A change in the source world makes the private copy stale, so the viewport replaces it. The
	// reference held in copy keeps the comparison below from meeting a reused address.
	root->get_world_3d()->emit_changed();
	EXPECT_NE(inner->find_world_3d(), copy);
	inner->set_use_own_world_3d(false);
	EXPECT_EQ(inner->find_world_3d(), root->get_world_3d());
	memdelete(inner);
}

TEST_F(ViewportWorldsTest, TheFirstCameraBecomesCurrentAndHandsOver) {
	Window *root = tree->get_root();
	WorldsCameraStandIn *first = memnew(WorldsCameraStandIn);
	WorldsCameraStandIn *second = memnew(WorldsCameraStandIn);
	second->camera = RID::from_uint64(6000);
	root->add_child(first);
	root->add_child(second);
	// The second camera neither asked to be current nor was first to register, so adding it
	// changes nothing.
	EXPECT_EQ(root->get_camera_3d(), first);
	EXPECT_EQ(Array(calls_of("viewport_attach_camera").back())[1].operator ::RID(), first->camera);
	EXPECT_EQ(first->notes, (std::vector<int>{ Viewport::NOTIFICATION_CAMERA_BECAME_CURRENT }));

	rs->calls.clear();
	root->_camera_3d_set(first); // Already current: nothing happens.
	EXPECT_TRUE(rs->calls.is_empty());

	root->remove_child(first);
	EXPECT_EQ(root->get_camera_3d(), second);
	EXPECT_EQ(Array(calls_of("viewport_attach_camera").back())[1].operator ::RID(), second->camera);
	memdelete(first);
	// The second camera is still in the tree, so deleting it goes through the exit branch too,
	// this time with no successor.
	memdelete(second);
	EXPECT_EQ(root->get_camera_3d(), nullptr);
}

TEST_F(ViewportWorldsTest, DefaultTextureFilterIsHandedDownNestedViewports) {
	Window *root = tree->get_root();
	SubViewport *outer = memnew(SubViewport);
	SubViewport *inner = memnew(SubViewport);
	SubViewport *own = memnew(SubViewport);
	outer->set_default_canvas_item_texture_filter(Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_NEAREST);
	inner->set_default_canvas_item_texture_filter(Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_PARENT_NODE);
	outer->add_child(inner);
	outer->add_child(own);
	root->add_child(outer);
	// The inner viewport resolves to 1 for its parent's nearest filter, and to 2 once the outer
	// one switches to linear below.
	EXPECT_EQ(inner->_get_resolved_texture_filter(), 1);

	rs->calls.clear();
	outer->set_default_canvas_item_texture_filter(Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_FILTER_LINEAR);
	EXPECT_EQ(inner->_get_resolved_texture_filter(), 2);
	int inner_calls = 0;
	// Argument 0 is the viewport and argument 1 the resolved filter. The inner viewport must be
	// told exactly once, and the one with a setting of its own not at all.
	for (const Array &call : calls_of("viewport_set_default_canvas_item_texture_filter")) {
		if (call[0].operator ::RID() == inner->get_viewport_rid()) {
			inner_calls++;
			EXPECT_EQ(int(call[1]), 2);
		}
		EXPECT_NE(call[0].operator ::RID(), own->get_viewport_rid());
	}
	EXPECT_EQ(inner_calls, 1);

	// Repeat: the same rule with its own numbering.
	inner->set_default_canvas_item_texture_repeat(Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_PARENT_NODE);
	outer->set_default_canvas_item_texture_repeat(Viewport::DEFAULT_CANVAS_ITEM_TEXTURE_REPEAT_MIRROR);
	EXPECT_EQ(inner->_get_resolved_texture_repeat(), 3);
	memdelete(outer);
}

TEST_F(ViewportWorldsTest, ViewportTextureBindsWhenItsSceneIsReady) {
	Node *scene = memnew(Node);
	scene->set_name("Scene");
	SubViewport *vp = memnew(SubViewport);
	vp->set_name("Target");
	scene->add_child(vp);
	vp->set_size(Size2i(40, 30));

	Ref<ViewportTexture> texture;
	texture.instantiate();
	texture->set_viewport_path_in_scene(NodePath("Target"));
	Resource::DuplicateRemap remap;
	Ref<ViewportTexture> local = texture->duplicate_local_to_scene(scene, remap);
	ASSERT_TRUE(local.is_valid());
	// The scene is still outside the tree and not ready, so the path is not resolved yet and the
	// texture stays pending.
	local->setup_local_to_scene();
	EXPECT_TRUE(local->_is_pending());
	// Users may take the RID before the viewport is bound. Binding must therefore keep this RID
	// and put the viewport's texture behind it, which is checked again after the scene is added.
	const RID placeholder_rid = local->get_rid();
	EXPECT_TRUE(placeholder_rid.is_valid());

	ErrorCapture capture;
	// Entering the tree makes the scene ready, and that completes the pending binding without a
	// report.
	tree->get_root()->add_child(scene);
	EXPECT_FALSE(local->_is_pending());
	EXPECT_EQ(local->_get_viewport(), vp);
	EXPECT_EQ(local->get_rid(), placeholder_rid);
	EXPECT_EQ(local->get_width(), 40);
	EXPECT_EQ(local->get_size(), Size2(40, 30));
	EXPECT_TRUE(capture.errors.empty());

	// An empty path unbinds; each query then warns.
	local->set_viewport_path_in_scene(NodePath());
	EXPECT_EQ(local->get_width(), 0);
	EXPECT_EQ(capture.last_error(), "Viewport Texture must be set to use it.");
	memdelete(scene);
}

TEST_F(ViewportWorldsTest, ViewportTexturePathToANonViewportIsReported) {
	Node *scene = memnew(Node);
	Node *plain = memnew(Node);
	plain->set_name("Plain");
	scene->add_child(plain);
	// The scene is ready before the path is set, so the path is resolved at once and the wrong
	// node type is reported by the setter itself.
	tree->get_root()->add_child(scene);
	Ref<ViewportTexture> texture;
	texture.instantiate();
	Resource::DuplicateRemap remap;
	Ref<ViewportTexture> local = texture->duplicate_local_to_scene(scene, remap);
	ErrorCapture capture;
	local->set_viewport_path_in_scene(NodePath("Plain"));
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors[0].message, "Path to node does not point to a viewport: 'Plain'.");
	capture.errors.clear();
	// The bad path was already reported when set, so a later query returns 0 silently, unlike the
	// query on an empty path, which warns.
	EXPECT_EQ(local->get_width(), 0);
	EXPECT_TRUE(capture.errors.empty());
	memdelete(scene);
}

TEST_F(ViewportWorldsTest, DeletedViewportLeavesItsTexturesUnbound) {
	SubViewport *vp = memnew(SubViewport);
	// The reference outlives the viewport on purpose: deleting the viewport must clear the
	// texture's pointer to it.
	Ref<ViewportTexture> texture = vp->get_texture();
	EXPECT_EQ(texture, vp->get_texture());
	EXPECT_EQ(vp->get_size(), Size2i(512, 512));
	memdelete(vp);
	EXPECT_EQ(texture->_get_viewport(), nullptr);
}

TEST_F(ViewportWorldsTest, NewWorld2DInTheTreeMovesTheServerViewportToItsCanvas) {
	SubViewport *vp = memnew(SubViewport);
	tree->get_root()->add_child(vp);
	// Taken before the switch, as the viewport no longer leads to its old world afterwards.
	const RID old_canvas = vp->get_world_2d()->get_canvas();
	Ref<World2D> world;
	world.instantiate();
	rs->calls.clear();
	vp->set_world_2d(world);
	ASSERT_EQ(calls_of("viewport_remove_canvas").size(), 1u);
	EXPECT_EQ(calls_of("viewport_remove_canvas")[0][1].operator ::RID(), old_canvas);
	ASSERT_EQ(calls_of("viewport_attach_canvas").size(), 1u);
	EXPECT_EQ(calls_of("viewport_attach_canvas")[0][1].operator ::RID(), world->get_canvas());
	// Leaving the tree detaches it and deactivates the server viewport.
	rs->calls.clear();
	tree->get_root()->remove_child(vp);
	// Leaving the tree must undo the whole attachment on the server: the canvas, the parent, reset
	// to an empty RID, and the active state.
	EXPECT_EQ(calls_of("viewport_remove_canvas")[0][1].operator ::RID(), world->get_canvas());
	EXPECT_EQ(calls_of("viewport_set_parent_viewport").back()[1].operator ::RID(), RID());
	EXPECT_FALSE(bool(calls_of("viewport_set_active").back()[1]));
	memdelete(vp);
}
