// Services around the tree: the main loop's notifications, idle callbacks and their limit, the
// root window's close and go-back requests, the leak report's node path and a local-to-scene
// resource's scene root, both reached by name as the engine reaches them.

#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "scene/main/window.h"
#include "scene/resources/material.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

// A global, because an idle callback is a plain function without an argument to carry state. The
// test using it resets it first.
int scene_tree_services_idle_calls = 0;
void scene_tree_services_idle() {
	scene_tree_services_idle_calls++;
}

class SceneTreeServicesTest : public SceneTreeTestBase {};

TEST_F(SceneTreeServicesTest, ApplicationNotificationsReachNodesButTheTextServerOneDoesNot) {
	struct FocusProbe : public Node {
		ZCLASS(FocusProbe, Node);

	public:
		// Null until the test sets it, so notifications sent while the node is being constructed
		// are ignored.
		std::vector<int> *seen = nullptr;
		void _notification(int p_what) {
			// Both ends are included: 2009 and 2020 are recorded, 2008 and 2021 are not. This
			// keeps other notifications out of the exact comparison at the end.
			if (p_what >= 2009 && p_what <= 2020 && seen) {
				seen->push_back(p_what);
			}
		}
	};
	std::vector<int> seen;
	FocusProbe *probe = memnew(FocusProbe);
	probe->seen = &seen;
	tree->get_root()->add_child(probe);
	seen.clear(); // Entering sends the node its translation notification.
	tree->notification(MainLoop::NOTIFICATION_APPLICATION_FOCUS_OUT);
	tree->notification(MainLoop::NOTIFICATION_TEXT_SERVER_CHANGED);
	tree->notification(MainLoop::NOTIFICATION_WM_ABOUT);
	tree->notification(1999);
	// Comparing whole vectors checks the order and the absence of repeats as well as which
	// notifications arrived.
	EXPECT_EQ(seen, (std::vector<int>{ MainLoop::NOTIFICATION_APPLICATION_FOCUS_OUT, MainLoop::NOTIFICATION_WM_ABOUT }));
}

TEST_F(SceneTreeServicesTest, CloseAndGoBackRequestsQuitUnlessTurnedOff) {
	tree->set_auto_accept_quit(false);
	tree->get_root()->emit_signal("close_requested");
	// process() returns true when the main loop should end. With auto-accept off, the close
	// request must leave it false.
	EXPECT_FALSE(tree->process(0.1));
	tree->set_quit_on_go_back(true);
	tree->get_root()->emit_signal("go_back_requested");
	// Shows that the two switches are independent: going back still quits while auto-accept for
	// closing is off.
	EXPECT_TRUE(tree->process(0.1));
}

// Runs without the fixture and so goes through the tree's whole life itself: create, initialize,
// step, finalize, delete.
TEST(SceneTreeServicesIdle, IdleCallbacksRunEveryStepAndTheLimitHolds) {
	SceneTree *tree = memnew(SceneTree);
	tree->initialize();
	scene_tree_services_idle_calls = 0;
	ErrorCapture capture;
	// One registration more than fits. The first MAX_IDLE_CALLBACKS succeed and the last is
	// refused, which accounts for the single error expected below.
	for (int i = 0; i < SceneTree::MAX_IDLE_CALLBACKS + 1; i++) {
		SceneTree::add_idle_callback(&scene_tree_services_idle);
	}
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"idle_callback_count >= MAX_IDLE_CALLBACKS\" is true.");
	tree->physics_process(0.1);
	tree->process(0.1);
	// Physics and process steps each run every registered callback once, hence twice the limit.
	// The refused registration adds nothing; had it been stored, the total would be higher by two.
	EXPECT_EQ(scene_tree_services_idle_calls, 2 * SceneTree::MAX_IDLE_CALLBACKS);
	tree->finalize();
	memdelete(tree);
}

TEST_F(SceneTreeServicesTest, TheLeakReportAndLocalScenesFindTheirNodesByName) {
	Node *node = memnew(Node);
	node->set_name("Lost");
	tree->get_root()->add_child(node);
	// Looked up by class and method name, as a caller without access to the Node type would do it.
	// Renaming the bound method would break such callers without a compile error, and this test
	// catches that.
	MethodBind *get_path = ClassDB::get_method("Node", "get_path");
	ASSERT_NE(get_path, nullptr);
	Callable::CallError error;
	EXPECT_EQ(String(get_path->call(node, nullptr, 0, error)), "/root/Lost");

	Ref<Resource> resource;
	resource.instantiate();
	resource->set_local_to_scene(true);
	Resource::DuplicateRemap remap;
	// Ties the resource to the node as its local scene, which is what get_local_scene has to
	// return below. The resource is marked local to scene beforehand.
	resource->adopt_local_scene(node, remap);
	const Variant scene_root = resource->callp("get_local_scene", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// The result arrives as a Variant, so the object is taken out and cast before the pointers are
	// compared.
	EXPECT_EQ(Object::down_cast<Node>(scene_root.get_validated_object()), node);
}

TEST_F(SceneTreeServicesTest, ASecondTreeLeavesTheSingletonAlone) {
	// Checked once while both trees exist and once after the second is deleted: neither its
	// constructor nor its destructor may touch the singleton.
	SceneTree *second = memnew(SceneTree);
	EXPECT_EQ(SceneTree::get_singleton(), tree);
	memdelete(second);
	EXPECT_EQ(SceneTree::get_singleton(), tree);
}

} // namespace

namespace {

TEST(SceneTreeServicesSettings, TheRootTakesTheProjectSettings) {
	// The settings are written before the tree is created because its constructor reads them.
	// Nothing below calls initialize(), so all the values checked come from construction alone.
	ProjectSettings *settings = ProjectSettings::get_singleton();
	settings->set_setting("display/window/hdr/request_hdr_output", true);
	settings->set_setting("rendering/vrs/mode", 1);
	settings->set_setting("rendering/vrs/texture", "  res://missing_vrs.png ");
	settings->set_setting("rendering/environment/defaults/default_environment", "res://missing_environment.zres");
	// Only quadrant 3 is changed. The checks below expect 6 there and 2 in quadrant 0, which shows
	// that each quadrant reads its own setting.
	settings->set_setting("rendering/lights_and_shadows/positional_shadow/atlas_quadrant_3_subdiv", 6);
	SceneTree *tree = nullptr;
	{
		ErrorCapture capture;
		tree = memnew(SceneTree);
		std::vector<std::string> texts;
		for (const CapturedError &e : capture.errors) {
			texts.push_back(e.error);
		}
		// Looks for a whole text anywhere in the list, so neither the order of the messages nor
		// additional ones matter.
		auto has = [&](const std::string &p_text) { return std::find(texts.begin(), texts.end(), p_text) != texts.end(); };
		EXPECT_TRUE(has("HDR 2D was automatically enabled because HDR output was requested in project settings. To avoid this warning, enable rendering/viewport/hdr_2d in the Project Settings."));
		EXPECT_TRUE(has("Non-existing or invalid VRS texture at 'res://missing_vrs.png'.")) << "the path is stripped";
		EXPECT_TRUE(has("Default Environment as specified in the project setting \"rendering/environment/defaults/default_environment\" could not be loaded."));
	}
	Window *root = tree->get_root();
	EXPECT_EQ(String(root->get_name()), "root");
	EXPECT_EQ(root->get_min_size(), Size2i(64, 64));
	EXPECT_EQ(root->get_process_mode(), Node::PROCESS_MODE_PAUSABLE);
	// Nothing here sets HDR 2D itself. It is on because HDR output was requested, as the first
	// message above says.
	EXPECT_TRUE(root->is_using_hdr_2d());
	EXPECT_EQ(root->get_positional_shadow_atlas_size(), 4096);
	EXPECT_EQ(root->get_positional_shadow_atlas_quadrant_subdiv(0), 2);
	EXPECT_EQ(root->get_positional_shadow_atlas_quadrant_subdiv(3), 6);
	EXPECT_TRUE(root->get_physics_object_picking());
	EXPECT_TRUE(root->get_world_3d().is_valid());
	EXPECT_TRUE(root->is_audio_listener_2d());
	EXPECT_TRUE(root->is_audio_listener_3d());
	EXPECT_EQ(tree->get_debug_collisions_color(), Color(0.0, 0.6, 0.7, 0.42));
	EXPECT_EQ(tree->get_debug_paths_color(), Color(0.1, 1.0, 0.7, 0.4));
	EXPECT_FLOAT_EQ(tree->get_debug_paths_width(), 2.0f);
	EXPECT_EQ(tree->get_collision_debug_contacts(), 10000);

	Ref<StandardMaterial3D> material = tree->get_debug_collision_material();
	ASSERT_TRUE(material.is_valid());
	EXPECT_EQ(material, tree->get_debug_collision_material()) << "one material for every caller";
	EXPECT_EQ(material->get_shading_mode(), BaseMaterial3D::SHADING_MODE_UNSHADED);
	EXPECT_EQ(material->get_transparency(), BaseMaterial3D::TRANSPARENCY_ALPHA);
	EXPECT_EQ(material->get_render_priority(), -127);
	EXPECT_TRUE(material->get_flag(BaseMaterial3D::FLAG_SRGB_VERTEX_COLOR));
	EXPECT_TRUE(material->get_flag(BaseMaterial3D::FLAG_ALBEDO_FROM_VERTEX_COLOR));
	EXPECT_TRUE(material->get_flag(BaseMaterial3D::FLAG_DISABLE_FOG));
	// Drops the test's own reference first, so that it does not keep the material alive beyond the
	// tree.
	material.unref();
	memdelete(tree);

	// The settings object outlives this test. Left as they were, the values would make every tree
	// built later in the same run look for the missing texture and environment.
	settings->set_setting("display/window/hdr/request_hdr_output", false);
	settings->set_setting("rendering/vrs/mode", 0);
	settings->set_setting("rendering/vrs/texture", "");
	settings->set_setting("rendering/environment/defaults/default_environment", "");
	settings->set_setting("rendering/lights_and_shadows/positional_shadow/atlas_quadrant_3_subdiv", 4);
}

} // namespace
