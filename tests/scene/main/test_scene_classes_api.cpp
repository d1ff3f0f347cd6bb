// The script interfaces of SceneTree, SceneTreeTimer, PackedScene and SceneState as the class
// database holds them, checked against tests/data/scene/scene_tree_api.txt and
// packed_scene_api.txt (transcriptions of their written tables), and calls by name that fill the
// defaults and reach the operations.

#include "tests/scene/main/scene_main_test_environment.h"

#include "scene/animation/tween.h"
#include "scene/main/scene_tree_timer.h"
#include "scene/main/window.h"
#include "scene/resources/packed_scene.h"
#include "tests/scene/main/class_api_check.h"

namespace {

TEST(SceneClassesApi, TheTreeAndItsTimerMatchTheTranscribedTables) {
	std::map<std::string, class_api_check::ClassEntries> entries = class_api_check::check_file(ZUNAR_TEST_DATA_DIR "/scene/scene_tree_api.txt");
	// Indexing the map with a class it lacks creates an empty entry, so a class missing from the
	// result shows up as a count of 0 here, not as a crash.
	EXPECT_EQ(entries["SceneTree"].methods.size(), 47u);
	EXPECT_EQ(entries["SceneTree"].properties.size(), 11u);
	EXPECT_EQ(entries["SceneTree"].signals.size(), 9u);
	EXPECT_EQ(entries["SceneTree"].constants.size(), 4u);
	EXPECT_EQ(entries["SceneTreeTimer"].methods.size(), 2u);
}

TEST(SceneClassesApi, PackedScenesAndStatesMatchTheTranscribedTables) {
	std::map<std::string, class_api_check::ClassEntries> entries = class_api_check::check_file(ZUNAR_TEST_DATA_DIR "/scene/packed_scene_api.txt");
	EXPECT_EQ(entries["PackedScene"].methods.size(), 6u);
	// This count also gives weight to the two emptiness checks below, which would pass by
	// themselves if SceneState were missing altogether.
	EXPECT_EQ(entries["SceneState"].methods.size(), 23u);
	EXPECT_TRUE(entries["SceneState"].properties.empty());
	EXPECT_TRUE(entries["SceneState"].signals.empty());
}

// Calls a bound method by name, the way a script does, so that missing arguments are filled from
// the bound defaults and not by the C++ compiler. The pointers refer to the elements of p_args,
// which stay in place until the call returns.
Variant scene_api_call(Object *p_object, const char *p_method, const std::vector<Variant> &p_args, Callable::CallError &r_error) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	// With no arguments the call gets a null pointer and a count of 0.
	return p_object->callp(p_method, pointers.empty() ? nullptr : pointers.data(), int(pointers.size()), r_error);
}

class SceneClassesCallTest : public SceneTreeTestBase {};

TEST_F(SceneClassesCallTest, TreeCallsFillTheirDefaults) {
	Callable::CallError error;
	// Only the duration is given. The three checks below read back what the other parameters were
	// filled with: true, false, false.
	const Ref<SceneTreeTimer> timer = scene_api_call(tree, "create_timer", { Variant(1.5) }, error);
	ASSERT_TRUE(timer.is_valid());
	EXPECT_TRUE(timer->is_process_always());
	EXPECT_FALSE(timer->is_process_in_physics());
	EXPECT_FALSE(timer->is_ignoring_time_scale());

	const Array none = scene_api_call(tree, "get_processed_tweens", {}, error);
	EXPECT_TRUE(none.is_empty());
	// The element class is set even on an empty result, so a caller can rely on the typing without
	// looking at the size.
	EXPECT_EQ(none.get_typed_class_name(), StringName("Tween"));
	const Ref<Tween> first = tree->create_tween();
	const Ref<Tween> second = tree->create_tween();
	const Array tweens = scene_api_call(tree, "get_processed_tweens", {}, error);
	ASSERT_EQ(tweens.size(), 2);
	// Tweens are listed in the order they were created.
	EXPECT_EQ(tweens[0].get_validated_object(), first.ptr());
	EXPECT_EQ(tweens[1].get_validated_object(), second.ptr());
	first->discard();
	second->discard();

	// The scene change reaches the tree through its bound methods.
	Node *scene = memnew(Node);
	scene->set_name("Bound");
	EXPECT_EQ(int(scene_api_call(tree, "change_scene_to_node", { Variant(scene) }, error)), int(OK));
	// The call above only reports that the change was accepted. One frame is run before
	// current_scene is read, and the test does not delete the node itself once the tree has it.
	tree->process(0.1);
	EXPECT_EQ(tree->get("current_scene").get_validated_object(), scene);
	EXPECT_EQ(tree->get("root").get_validated_object(), tree->get_root());

	ErrorCapture capture;
	// This method takes a variable number of arguments and needs at least flags, group and method
	// name. Two are given, so the check 2 < 3 reports the error and the result is nil.
	const Variant result = scene_api_call(tree, "call_group_flags", { Variant(0), Variant("g") }, error);
	EXPECT_EQ(result.get_type(), Variant::NIL);
	// Searching backwards from position 0 can match only at the start, so this tests for a prefix
	// and leaves any text after it open.
	EXPECT_EQ(capture.last_error().rfind("Condition \"p_argcount < 3\" is true.", 0), 0u) << capture.last_error();
}

TEST_F(SceneClassesCallTest, PackedSceneCallsReachTheHeldState) {
	Node *root = memnew(Node);
	root->set_name("Root");
	Node *child = memnew(Node);
	child->set_name("Child");
	root->add_child(child);
	child->set_owner(root);
	// The groups are persistent, as the second argument says, and so are stored by packing. They
	// are added against alphabetical order to show below that the stored order is that of adding.
	child->add_to_group("second", true);
	child->add_to_group("first", true);
	Ref<PackedScene> scene;
	scene.instantiate();
	Callable::CallError error;
	EXPECT_EQ(int(scene_api_call(scene.ptr(), "pack", { Variant(root) }, error)), int(OK));
	// The source nodes are gone before anything is instantiated, so what is made below comes from
	// the stored state alone.
	memdelete(root);

	Node *made = Object::down_cast<Node>(scene_api_call(scene.ptr(), "instantiate", {}, error).get_validated_object());
	ASSERT_NE(made, nullptr) << "without an argument the edit state is disabled";
	memdelete(made);
	const Ref<SceneState> state = scene_api_call(scene.ptr(), "get_state", {}, error);
	EXPECT_EQ(state, scene->get_state()) << "the held state, not a copy";
	EXPECT_EQ(Dictionary(scene->get("_bundled")), scene->get_state()->get_bundled_scene());

	const PackedStringArray groups = scene_api_call(state.ptr(), "get_node_groups", { Variant(1) }, error);
	ASSERT_EQ(groups.size(), 2);
	EXPECT_EQ(groups[0], "second");
	EXPECT_EQ(groups[1], "first");
	// Node 0 is the root and node 1 its child. The path starts at the root as "./Child"; with the
	// second argument true it is the path of the parent, ".".
	EXPECT_EQ(NodePath(scene_api_call(state.ptr(), "get_node_path", { Variant(1) }, error)), NodePath("./Child"));
	EXPECT_EQ(NodePath(scene_api_call(state.ptr(), "get_node_path", { Variant(1), Variant(true) }, error)), NodePath("."));

	ErrorCapture capture;
	// An edit state other than disabled is refused with a null result, so there is no node to
	// delete here.
	EXPECT_EQ(scene_api_call(scene.ptr(), "instantiate", { Variant(7) }, error).get_validated_object(), nullptr);
	EXPECT_EQ(capture.errors.back().message, "Edit state is only for editors, does not work without tools compiled.");
}

} // namespace
