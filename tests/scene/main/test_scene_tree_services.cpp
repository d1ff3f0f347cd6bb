// Services around the tree: the main loop's notifications, idle callbacks and their limit, the
// root window's close and go-back requests, the leak report's node path and a local-to-scene
// resource's scene root, both reached by name as the engine reaches them.

#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

int scene_tree_services_idle_calls = 0;
void scene_tree_services_idle() {
	scene_tree_services_idle_calls++;
}

class SceneTreeServicesTest : public testing::Test {
protected:
	SceneEventLog log;
	SceneTree *tree = nullptr;
	void SetUp() override {
		tree = memnew(SceneTree);
		tree->initialize();
	}
	void TearDown() override {
		tree->finalize();
		memdelete(tree);
	}
};

TEST_F(SceneTreeServicesTest, ApplicationNotificationsReachNodesButTheTextServerOneDoesNot) {
	struct FocusProbe : public Node {
		ZCLASS(FocusProbe, Node);

	public:
		std::vector<int> *seen = nullptr;
		void _notification(int p_what) {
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
	EXPECT_EQ(seen, (std::vector<int>{ MainLoop::NOTIFICATION_APPLICATION_FOCUS_OUT, MainLoop::NOTIFICATION_WM_ABOUT }));
}

TEST_F(SceneTreeServicesTest, CloseAndGoBackRequestsQuitUnlessTurnedOff) {
	tree->set_auto_accept_quit(false);
	tree->get_root()->emit_signal("close_requested");
	EXPECT_FALSE(tree->process(0.1));
	tree->set_quit_on_go_back(true);
	tree->get_root()->emit_signal("go_back_requested");
	EXPECT_TRUE(tree->process(0.1));
}

TEST(SceneTreeServicesIdle, IdleCallbacksRunEveryStepAndTheLimitHolds) {
	SceneTree *tree = memnew(SceneTree);
	tree->initialize();
	scene_tree_services_idle_calls = 0;
	ErrorCapture capture;
	for (int i = 0; i < SceneTree::MAX_IDLE_CALLBACKS + 1; i++) {
		SceneTree::add_idle_callback(&scene_tree_services_idle);
	}
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"idle_callback_count >= MAX_IDLE_CALLBACKS\" is true.");
	tree->physics_process(0.1);
	tree->process(0.1);
	EXPECT_EQ(scene_tree_services_idle_calls, 2 * SceneTree::MAX_IDLE_CALLBACKS);
	tree->finalize();
	memdelete(tree);
}

TEST_F(SceneTreeServicesTest, TheLeakReportAndLocalScenesFindTheirNodesByName) {
	Node *node = memnew(Node);
	node->set_name("Lost");
	tree->get_root()->add_child(node);
	MethodBind *get_path = ClassDB::get_method("Node", "get_path");
	ASSERT_NE(get_path, nullptr);
	Callable::CallError error;
	EXPECT_EQ(String(get_path->call(node, nullptr, 0, error)), "/root/Lost");

	Ref<Resource> resource;
	resource.instantiate();
	resource->set_local_to_scene(true);
	Resource::DuplicateRemap remap;
	resource->adopt_local_scene(node, remap);
	const Variant scene_root = resource->callp("get_local_scene", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(Object::down_cast<Node>(scene_root.get_validated_object()), node);
}

TEST_F(SceneTreeServicesTest, ASecondTreeLeavesTheSingletonAlone) {
	SceneTree *second = memnew(SceneTree);
	EXPECT_EQ(SceneTree::get_singleton(), tree);
	memdelete(second);
	EXPECT_EQ(SceneTree::get_singleton(), tree);
}

} // namespace
