// Changing the current scene: the two-phase replacement (old scene out at once, new scene in at
// the next process frame), repeated requests within a frame, scenes freed while pending, loading
// and reloading from a scene file, unloading, and the refusals with their texts.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/input/input_event.h"
#include "core/io/resource_loader.h"
#include "scene/main/window.h"
#include "scene/resources/packed_scene.h"
#include "tests/temp_folder.h"

#include <fstream>
#include <functional>
#include <thread>

namespace {

// Counts the tree's "scene_changed" signals.
class SceneChangeCounter : public Object {
	ZCLASS(SceneChangeCounter, Object);

public:
	int count = 0;
	void on_changed() { count++; }
};

class SceneChangeTest : public SceneTreeTestBase {
protected:
	// Built in SetUp and deleted in TearDown, so the count starts at zero for each test and every
	// expected number covers one test only.
	SceneChangeCounter *counter = nullptr;
	int changed_count() const { return counter->count; }

	// The base SetUp has to come first, because the connection is made on the tree it provides.
	void SetUp() override {
		SceneTreeTestBase::SetUp();
		counter = memnew(SceneChangeCounter);
		tree->connect("scene_changed", callable_mp(counter, &SceneChangeCounter::on_changed));
	}
	// The counter is the target of the tree's signal connection, so it is deleted only after the
	// base teardown has finished with the tree.
	void TearDown() override {
		SceneTreeTestBase::TearDown();
		memdelete(counter);
	}

	// The fixture keeps no pointer to the node. The caller must hand it to the tree or delete it.
	static Node *named(const char *p_name) {
		Node *node = memnew(Node);
		node->set_name(p_name);
		return node;
	}
	// Whether an id still names a live object.
	static bool alive(ObjectID p_id) { return ObjectDB::get_instance(p_id) != nullptr; }
};

TEST_F(SceneChangeTest, ANewSceneEntersAtTheNextFrameAndTheOldOneIsDeletedThen) {
	Node *first = named("First");
	tree->add_current_scene(first);
	ASSERT_EQ(tree->get_current_scene(), first);
	ASSERT_EQ(first->get_parent(), tree->get_root());

	Node *second = named("Second");
	// Taken while the node is still alive. After the frame the pointer dangles, and looking up the
	// id is the only valid way to ask whether the node is gone.
	const ObjectID first_id = first->get_instance_id();
	ASSERT_EQ(tree->change_scene_to_node(second), OK);
	// Until the flush: no current scene, the old one out of the tree but still alive.
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	// An ASSERT rather than an EXPECT, since the next line dereferences the old scene.
	ASSERT_TRUE(alive(first_id));
	EXPECT_FALSE(first->is_inside_tree());
	EXPECT_FALSE(second->is_inside_tree());
	EXPECT_EQ(changed_count(), 0);

	// This one frame does the whole second phase: the replaced scene is deleted, the new one is
	// parented to the root and made current, and the signal fires once.
	tree->process(0.1);
	EXPECT_FALSE(alive(first_id));
	EXPECT_EQ(tree->get_current_scene(), second);
	EXPECT_EQ(second->get_parent(), tree->get_root());
	EXPECT_EQ(changed_count(), 1);
}

TEST_F(SceneChangeTest, TheSceneIsCurrentBeforeItsEnterTreeAndReadyRun) {
	struct CurrentProbe : public Node {
		ZCLASS(CurrentProbe, Node);

	public:
		std::vector<bool> seen;
		void _notification(int p_what) {
			// Each of the two notifications adds one entry, so { true, true } shows both that each
			// arrived once and that the node was already current at both moments. A scene made
			// current only after being added would give false here.
			if (p_what == NOTIFICATION_ENTER_TREE || p_what == NOTIFICATION_READY) {
				seen.push_back(get_tree()->get_current_scene() == this);
			}
		}
	};
	CurrentProbe *probe = memnew(CurrentProbe);
	ASSERT_EQ(tree->change_scene_to_node(probe), OK);
	tree->process(0.1);
	EXPECT_EQ(probe->seen, (std::vector<bool>{ true, true }));
}

// A node that keeps the mouse motions its input hook receives.
class SceneChangeMotionProbe : public Node {
	ZCLASS(SceneChangeMotionProbe, Node);

public:
	std::vector<Ref<InputEventMouseMotion>> motions;
	void on_input(const Ref<InputEvent> &p_event) override {
		Ref<InputEventMouseMotion> motion = p_event;
		// The assignment leaves the reference invalid when the event is of another class, so keys,
		// buttons and the like are not counted.
		if (motion.is_valid()) {
			motions.push_back(motion);
		}
	}
};

TEST_F(SceneChangeTest, TheIncomingSceneReceivesOneSyntheticMotionAtThePointer) {
	SceneChangeMotionProbe *first = memnew(SceneChangeMotionProbe);
	// Input processing is turned on before the node enters the tree, so an empty list means that
	// no motion was sent, not that the node was not listening.
	first->set_process_input(true);
	tree->add_current_scene(first);
	EXPECT_TRUE(first->motions.empty()) << "installing a scene directly sends no motion";

	SceneChangeMotionProbe *second = memnew(SceneChangeMotionProbe);
	second->set_process_input(true);
	ASSERT_EQ(tree->change_scene_to_node(second), OK);
	EXPECT_TRUE(second->motions.empty()) << "nothing is sent before the flush";
	tree->process(0.1);
	ASSERT_EQ(second->motions.size(), 1u);
	EXPECT_EQ(second->motions[0]->get_device(), -2) << "the engine's own device id";
	EXPECT_EQ(second->motions[0]->get_position(), tree->get_root()->get_mouse_position());
	// Cleared so that the second frame is judged alone: any entry after it would be a motion that
	// frame sent.
	second->motions.clear();
	tree->process(0.1);
	EXPECT_TRUE(second->motions.empty()) << "only the frame of the change sends one";
}

TEST_F(SceneChangeTest, TwoRequestsInOneFrameKeepOnlyTheLast) {
	Node *old_scene = named("Old");
	tree->add_current_scene(old_scene);
	const ObjectID old_id = old_scene->get_instance_id();
	Node *a = named("A");
	Node *b = named("B");
	// The node is dropped by the second request and deleted in the frame, so only its id can be
	// checked afterwards.
	const ObjectID a_id = a->get_instance_id();
	ASSERT_EQ(tree->change_scene_to_node(a), OK);
	ASSERT_EQ(tree->change_scene_to_node(b), OK);
	EXPECT_TRUE(alive(a_id)) << "the first pending node waits in the deletion queue";
	EXPECT_TRUE(alive(old_id)) << "the first replaced scene stays recorded";
	tree->process(0.1);
	EXPECT_FALSE(alive(a_id));
	EXPECT_FALSE(alive(old_id));
	EXPECT_EQ(tree->get_current_scene(), b);
	// Two requests, one signal: the dropped node never became current, so it is not announced.
	EXPECT_EQ(changed_count(), 1);
}

TEST_F(SceneChangeTest, RefusalsReportTheirTextsAndChangeNothing) {
	Node *current = named("Current");
	tree->add_current_scene(current);
	// A direct child of the root, which makes it fit for set_current_scene() but unfit for
	// change_scene_to_node(), which refuses nodes already in the tree. The test uses it for both.
	Node *inside = named("Inside");
	tree->get_root()->add_child(inside);
	// A grandchild of the root: its parent is the current scene, so set_current_scene() must
	// refuse it.
	Node *stray = named("Stray");
	current->add_child(stray);

	// One refused call with its return value and texts. A null message means that only the error
	// text is compared, as for the empty packed scene.
	struct Case {
		const char *what;
		std::function<Error()> call;
		Error result;
		const char *error;
		const char *message;
	};
	// The lambdas capture by reference and run only in the loop below, so the nodes they name must
	// stay alive until then.
	const Case cases[] = {
		{ "node in tree", [&] { return tree->change_scene_to_node(inside); }, ERR_UNCONFIGURED,
				"Condition \"p_node->is_inside_tree()\" is true. Returning: ERR_UNCONFIGURED", "The new scene node can't already be inside scene tree." },
		{ "null node", [&] { return tree->change_scene_to_node(nullptr); }, ERR_INVALID_PARAMETER,
				"Required object \"rp_node\" is null.", "Can't change to a null node. Use unload_current_scene() if you wish to unload it." },
		{ "null scene", [&] { return tree->change_scene_to_packed(Ref<PackedScene>()); }, ERR_INVALID_PARAMETER,
				"Required object \"rp_scene\" is null.", "Can't change to a null scene. Use unload_current_scene() if you wish to unload it." },
		{ "empty packed scene", [&] { return tree->change_scene_to_packed(Ref<PackedScene>(memnew(PackedScene))); }, ERR_CANT_CREATE,
				"Parameter \"new_scene\" is null.", nullptr },
	};
	for (const Case &c : cases) {
		// A new capture for each case, so an error left by an earlier case cannot satisfy a later
		// one.
		ErrorCapture capture;
		EXPECT_EQ(c.call(), c.result) << c.what;
		bool found = false;
		for (const CapturedError &e : capture.errors) {
			// One match among the captured errors is enough, because a refused call may also set
			// off errors from the code it calls.
			found = found || (e.error == c.error && (!c.message || e.message == c.message));
		}
		EXPECT_TRUE(found) << c.what;
		EXPECT_EQ(tree->get_current_scene(), current) << c.what;
		EXPECT_TRUE(current->is_inside_tree()) << c.what;
	}

	ErrorCapture capture;
	tree->set_current_scene(stray);
	EXPECT_EQ(capture.last_error(), "Condition \"p_scene && p_scene->get_parent() != root\" is true.");
	EXPECT_EQ(tree->get_current_scene(), current);
	tree->set_current_scene(inside);
	EXPECT_EQ(tree->get_current_scene(), inside);
	EXPECT_TRUE(current->is_inside_tree()) << "setting the current scene moves nothing";
	tree->set_current_scene(nullptr);
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	// A refused request that had been queued by mistake would only show at the flush, so a frame
	// is run before the signal count is checked.
	tree->process(0.1);
	EXPECT_EQ(changed_count(), 0);
}

TEST_F(SceneChangeTest, RemovingTheCurrentSceneByOtherMeansClearsIt) {
	Node *current = named("Current");
	tree->add_current_scene(current);
	tree->get_root()->remove_child(current);
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	// Once removed from the root the node no longer goes with the tree, so the test has to delete
	// it.
	memdelete(current);
}

TEST_F(SceneChangeTest, UnloadingDeletesTheCurrentSceneAtOnceAndKeepsAPendingChange) {
	SceneEventLog log;
	// The nodes keep a pointer to the local log, so both must be gone before the test returns: the
	// unload deletes "Other" and the frame deletes "Current".
	LoggedNode *current = LoggedNode::make("Current", &log);
	tree->add_current_scene(current);
	Node *next = named("Next");
	ASSERT_EQ(tree->change_scene_to_node(next), OK);
	// The change took the current scene out; a second current scene is set in its place.
	LoggedNode *other = LoggedNode::make("Other", &log);
	// Parented first, because set_current_scene() accepts only a direct child of the root.
	tree->get_root()->add_child(other);
	tree->set_current_scene(other);
	// Drops the events of the setup, among them the exit of "Current" when the change was
	// requested. What remains to be logged comes from the unload.
	log.events.clear();
	const ObjectID other_id = other->get_instance_id();
	tree->unload_current_scene();
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	EXPECT_FALSE(alive(other_id));
	EXPECT_EQ(log.only("EXIT_TREE"), (std::vector<std::string>{ "Other" })) << "it leaves the tree while it is deleted";
	// The pending change does not depend on which scene is current, so it still goes through after
	// the unload.
	tree->process(0.1);
	EXPECT_EQ(tree->get_current_scene(), next);
	EXPECT_EQ(changed_count(), 1);
}

TEST_F(SceneChangeTest, APendingSceneFreedBeforeTheFlushLeavesNoCurrentScene) {
	Node *current = named("Current");
	tree->add_current_scene(current);
	Node *pending = named("Pending");
	ASSERT_EQ(tree->change_scene_to_node(pending), OK);
	// The pending node is not in the tree yet, so nothing in the root's child list tells of its
	// deletion. The tree has to find out at the flush.
	memdelete(pending);
	ErrorCapture capture;
	tree->process(0.1);
	EXPECT_EQ(capture.last_error(), "Scene instance has been freed before becoming the current scene. No current scene is set.");
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	// Zero children shows that the replaced scene was not put back when its successor turned out
	// to be gone.
	EXPECT_EQ(tree->get_root()->get_child_count(), 0);
	EXPECT_EQ(changed_count(), 0);
}

TEST_F(SceneChangeTest, ThePendingAndReplacedScenesAreFreedWithTheTree) {
	// The fixture's teardown reports leaks: both scenes must go with the tree.
	tree->add_current_scene(named("Current"));
	// No frame follows, so the test ends between the two phases: "Current" is already out of the
	// tree and "Pending" not yet in it. Neither is a child of the root, so deleting the root alone
	// would leak both.
	ASSERT_EQ(tree->change_scene_to_node(named("Pending")), OK);
}

// Binary mode keeps the line ends as written on every platform. The stream closes on return, so
// the file is complete before a loader opens it.
void write_scene_change_fixture(const std::string &p_path, const std::string &p_text) {
	std::ofstream out(p_path, std::ios::binary);
	out << p_text;
}

TEST_F(SceneChangeTest, ScenesLoadFromFilesAndReloadFromTheirPath) {
	TempFolder dir;
	const String path = String::parse_utf8((dir.get() + "/level.zscn").c_str());
	// The first node has no parent entry and becomes the root; parent="." places "Child" directly
	// under it.
	write_scene_change_fixture(dir.get() + "/level.zscn", "[qz_scene format=3]\n\n[node name=\"Level\" type=\"Node\"]\n\n[node name=\"Child\" type=\"Node\" parent=\".\"]\n");
	ASSERT_EQ(tree->change_scene_to_file(path), OK);
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	tree->process(0.1);
	Node *level = tree->get_current_scene();
	ASSERT_NE(level, nullptr);
	EXPECT_EQ(level->get_name(), StringName("Level"));
	EXPECT_EQ(level->get_scene_file_path(), path);
	EXPECT_NE(level->get_node_or_null(NodePath("Child")), nullptr);

	// The reload deletes this instance and builds another from the same file, so the id, not the
	// name or the path, tells the two apart.
	const ObjectID first_id = level->get_instance_id();
	// Reloading goes through the same two phases as a change, so the new instance is there only
	// after the next frame.
	ASSERT_EQ(tree->reload_current_scene(), OK);
	tree->process(0.1);
	EXPECT_FALSE(alive(first_id));
	ASSERT_NE(tree->get_current_scene(), nullptr);
	EXPECT_EQ(tree->get_current_scene()->get_scene_file_path(), path);
	// One signal for the first load and one for the reload.
	EXPECT_EQ(changed_count(), 2);
}

TEST_F(SceneChangeTest, FilesThatAreNotScenesAndScenesWithoutAFileCannotBeOpened) {
	TempFolder dir;
	const String missing = String::parse_utf8((dir.get() + "/missing.zscn").c_str());
	{
		ErrorCapture capture;
		EXPECT_EQ(tree->change_scene_to_file(missing), ERR_CANT_OPEN);
		// The loader may report the missing file in its own words. Only an error raised in a
		// function whose name contains "SceneTree" fails the test.
		for (const CapturedError &e : capture.errors) {
			EXPECT_EQ(e.function.find("SceneTree"), std::string::npos) << "the tree prints nothing of its own: " << e.error;
		}
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(tree->reload_current_scene(), ERR_UNCONFIGURED);
		EXPECT_EQ(capture.last_error(), "Parameter \"current_scene\" is null.");
	}
	// A node built in code came from no file, so there is a current scene but nothing to load
	// again. This gives ERR_CANT_OPEN, where having no scene at all gave ERR_UNCONFIGURED.
	tree->add_current_scene(named("Built"));
	ErrorCapture capture;
	EXPECT_EQ(tree->reload_current_scene(), ERR_CANT_OPEN);
	// The refusal comes before the first phase, so the current scene stays in place.
	EXPECT_NE(tree->get_current_scene(), nullptr);
}

TEST_F(SceneChangeTest, ChangesOffTheMainThreadAreRefused) {
	Node *current = named("Current");
	tree->add_current_scene(current);
	Error change = OK;
	Error reload = OK;
	std::vector<CapturedError> errors;
	{
		ErrorCapture capture;
		std::thread worker([&] {
			// The thread check comes before the path is looked at: the result is
			// ERR_INVALID_PARAMETER, not the ERR_CANT_OPEN that a missing file gives.
			change = tree->change_scene_to_file("res://x.zscn");
			reload = tree->reload_current_scene();
			tree->unload_current_scene();
			tree->set_current_scene(nullptr);
			tree->add_current_scene(nullptr);
		});
		// The join makes the worker's writes to the two results visible here, and the errors are
		// read only after it.
		worker.join();
		errors = capture.errors;
	}
	EXPECT_EQ(change, ERR_INVALID_PARAMETER);
	EXPECT_EQ(reload, ERR_INVALID_PARAMETER);
	const std::vector<std::pair<std::string, std::string>> expected = {
		{ "Condition \"!Thread::is_main_thread()\" is true. Returning: ERR_INVALID_PARAMETER", "Changing scene can only be done from the main thread." },
		{ "Condition \"!Thread::is_main_thread()\" is true. Returning: ERR_INVALID_PARAMETER", "Reloading scene can only be done from the main thread." },
		{ "Condition \"!Thread::is_main_thread()\" is true.", "Unloading the current scene can only be done from the main thread." },
		{ "Condition \"!Thread::is_main_thread()\" is true.", "Changing scene can only be done from the main thread." },
		{ "Condition \"!Thread::is_main_thread()\" is true.", "Adding a current scene can only be done from the main thread." },
	};
	// Five calls, five errors: a call that went on past its thread check and reported something
	// more would break the count. It also has to hold before the loop indexes both lists.
	ASSERT_EQ(errors.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(errors[i].error, expected[i].first);
		EXPECT_EQ(errors[i].message, expected[i].second);
	}
	EXPECT_EQ(tree->get_current_scene(), current);
}

} // namespace
