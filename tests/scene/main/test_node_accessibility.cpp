// Node accessibility and tree printing: elements created on demand and named after their nodes,
// children listed under them, the tree's periodic update and its interval (with a rate of 0 from
// a project clamped to one update per second), and the text dumps of a subtree.

#include "scene/main/window.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server_headless.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/script_language_test_support.h"

namespace {

// An accessibility server that records what it is asked and updates window 0 when asked to.
class RecordingAccessibilityServer : public AccessibilityServerDummy {
	ZCLASS(RecordingAccessibilityServer, AccessibilityServerDummy);

public:
	// Ids count up from 100, one step per created element, so within one server no two elements
	// share an id and a recorded "free" or "child" line points at exactly one of them.
	uint64_t next_id = 100;
	std::vector<std::string> calls;
	int updates = 0;

	// Window and role are recorded as plain numbers, so a line such as "create 0 5" is window 0
	// and the role whose enum value is 5. The returned RID is only a number with nothing allocated
	// behind it, which is why free_element() has nothing to release.
	RID create_element(int p_window, AccessibilityRole p_role) override {
		calls.push_back("create " + std::to_string(p_window) + " " + std::to_string(int(p_role)));
		return RID::from_uint64(next_id++);
	}
	void free_element(const RID &p_id) override { calls.push_back("free " + std::to_string(p_id.get_id())); }
	void update_set_name(const RID &p_id, const String &p_name) override { calls.push_back("name " + std::to_string(p_id.get_id()) + " " + p_name.utf8().get_data()); }
	void update_add_child(const RID &p_id, const RID &p_child) override { calls.push_back("child " + std::to_string(p_id.get_id()) + " " + std::to_string(p_child.get_id())); }
	void update_set_focus(const RID &p_id) override { calls.push_back("focus " + std::to_string(p_id.get_id())); }
	// Runs the callable at once, inside the call, with window 0 as its only argument, so whatever
	// it builds is there when tree->process() returns. The counter rises before the callable runs,
	// so it counts requests whatever the callable then finds or reports in error.
	void update_if_active(const Callable &p_callable) override {
		updates++;
		const Variant window = 0;
		const Variant *args[] = { &window };
		Variant result;
		Callable::CallError error;
		p_callable.callp(args, 1, result, error);
	}
};

// A headless display server that offers a running screen reader and knows the root window.
class ScreenReaderDisplay : public DisplayServerHeadless {
	ZCLASS(ScreenReaderDisplay, DisplayServerHeadless);

public:
	// Stays an empty id until the fixture fills it in, since the root window exists only once the
	// tree has been built.
	ObjectID root_window;
	bool has_feature(Feature p_feature) const override { return p_feature == FEATURE_ACCESSIBILITY_SCREEN_READER; }
	int accessibility_screen_reader_active() const override { return 1; }
	ObjectID window_get_attached_instance_id(int32_t p_window) const override { return p_window == 0 ? root_window : ObjectID(); }
};

TEST(NodeTreeStrings, PathsAndDrawnTree) {
	Node *top = memnew(Node);
	top->set_name("Top");
	Node *a = memnew(Node);
	a->set_name("A");
	Node *b = memnew(Node);
	b->set_name("B");
	Node *c = memnew(Node);
	c->set_name("C");
	top->add_child(a);
	top->add_child(b);
	a->add_child(c);
	// Paths are relative to the printed node, which is "." itself, and go depth first: A/C comes
	// before B although B is a direct child.
	EXPECT_EQ(top->get_tree_string(), ".\nA\nA/C\nB\n");
	// Each line: the prefix (three spaces below a last child, " ┃ " otherwise), then the connector,
	// which itself starts with a space, then the name.
	EXPECT_EQ(std::string(top->get_tree_string_pretty().utf8().get_data()), std::string(String(U" \u2516\u2574Top\n" U"   " U" \u2520\u2574A\n" U"   " U" \u2503 " U" \u2516\u2574C\n" U"   " U" \u2516\u2574B\n").utf8().get_data()));
	memdelete(top);
}

TEST(NodeTreeStrings, WarningsComeFromTheScript) {
	Node *node = memnew(Node);
	EXPECT_TRUE(node->collect_configuration_warnings().is_empty());
	ScriptedInstance *script = memnew(ScriptedInstance);
	PackedStringArray warnings;
	warnings.push_back("Needs a child.");
	script->answer("_get_configuration_warnings", warnings);
	node->set_script_instance(script);
	EXPECT_EQ(node->collect_configuration_warnings(), warnings);
	EXPECT_EQ(node->collect_configuration_warnings(), warnings) << "each time it is asked";
	// The script answers only the configuration method, so this list stays empty: the two kinds of
	// warnings are asked for separately.
	EXPECT_TRUE(node->collect_accessibility_warnings().is_empty());
	memdelete(node);
}

class NodeAccessibilityTest : public testing::Test {
protected:
	RecordingAccessibilityServer *server = nullptr;
	ScreenReaderDisplay *display = nullptr;
	SceneTree *tree = nullptr;

	void SetUp() override {
		// The servers come first, so they are in place when the tree is built.
		server = memnew(RecordingAccessibilityServer);
		display = memnew(ScreenReaderDisplay);
		// The mode is static, not a member of one tree, so it is set before the tree's constructor
		// runs.
		SceneTree::set_accessibility_mode(0);
		tree = memnew(SceneTree);
		tree->get_root()->_set_window_id(0);
		// The display must know the root window before initialize(), because window number 0 is
		// turned back into an object through this id.
		display->root_window = tree->get_root()->get_instance_id();
		tree->initialize();
	}
	void TearDown() override {
		// Taken down in reverse order: the tree goes while both servers still exist, so its
		// shutdown can still reach them.
		tree->finalize();
		memdelete(tree);
		memdelete(display);
		memdelete(server);
	}
};

TEST_F(NodeAccessibilityTest, ChangedNodesGetElementsNamedAfterThem) {
	ASSERT_TRUE(tree->is_accessibility_supported());
	ASSERT_TRUE(tree->is_accessibility_enabled());
	Node *panel = memnew(Node);
	panel->set_name("Panel");
	Node *label = memnew(Node);
	label->set_name("Label");
	panel->add_child(label);
	tree->get_root()->add_child(panel);
	// Drops what adding the nodes may have recorded, so the checks below speak only of process().
	server->calls.clear();
	tree->process(0.016);
	EXPECT_EQ(server->updates, 1);
	// Panel is updated before Label (queue order); each creates its element on demand.
	const RID panel_element = panel->get_accessibility_element();
	const RID label_element = label->get_accessibility_element();
	ASSERT_TRUE(panel_element.is_valid());
	const std::string panel_id = std::to_string(panel_element.get_id());
	const std::string label_id = std::to_string(label_element.get_id());
	// Looks for one whole recorded line and ignores the order of calls. It captures by reference,
	// so after the second clear() it searches the new recording.
	auto has = [&](const std::string &p_call) { return std::find(server->calls.begin(), server->calls.end(), p_call) != server->calls.end(); };
	EXPECT_TRUE(has("create 0 5")) << "containers on window 0";
	EXPECT_TRUE(has("name " + panel_id + " Panel"));
	EXPECT_TRUE(has("name " + label_id + " Label"));
	EXPECT_TRUE(has("child " + panel_id + " " + label_id));

	server->calls.clear();
	tree->get_root()->remove_child(panel);
	// Only Panel is removed by name, yet Label leaves the tree along with it, so both elements
	// have to be released.
	EXPECT_TRUE(has("free " + panel_id));
	EXPECT_TRUE(has("free " + label_id));
	EXPECT_FALSE(panel->get_accessibility_element().is_valid()) << "no viewport outside the tree";
	// Once removed, Panel no longer belongs to the tree, so the test has to delete it.
	memdelete(panel);
}

TEST_F(NodeAccessibilityTest, UpdatesFollowTheRateAndARateOfZeroMeansOnePerSecond) {
	tree->process(0.016);
	const int after_first = server->updates;
	EXPECT_EQ(after_first, 1) << "the first update is forced";

	// Set before the second tree is constructed: the getter below already reports 0 ahead of
	// initialize(), so the rate is taken at construction.
	ProjectSettings::get_singleton()->set_setting("accessibility/general/updates_per_second", 0);
	SceneTree *zero_rate = memnew(SceneTree);
	// The getter keeps the raw 0; the clamp shows only in the timing of the updates.
	EXPECT_EQ(zero_rate->get_accessibility_update_rate(), 0);
	zero_rate->initialize();
	// Both trees report to the same server, so the count is compared with its value here and not
	// with a fixed number.
	const int before = server->updates;
	zero_rate->process(0.016);
	EXPECT_EQ(server->updates, before + 1) << "no division by zero; the forced update runs";
	// This step brings the elapsed time to 0.032 s at most, far short of the one second that a
	// clamped rate of 1 leaves between updates.
	zero_rate->process(0.016);
	EXPECT_EQ(server->updates, before + 1) << "then one per second";
	zero_rate->finalize();
	memdelete(zero_rate);
	// Project settings outlive the test, so the rate is put back for the tests after it.
	ProjectSettings::get_singleton()->set_setting("accessibility/general/updates_per_second", 60);
}

} // namespace
