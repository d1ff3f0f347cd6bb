// Input delivery through a viewport's input groups: members last in tree order first, stopping
// once the input is handled, skipping nodes that cannot process, shortcut contexts of controls,
// and engine-internal events that reach only the class hooks.

#include "core/input/input_event.h"
#include "scene/gui/control.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/script_language_test_support.h"

namespace {

// A node whose class hooks log the pass and may mark the input handled.
class InputProbe : public Control {
	ZCLASS(InputProbe, Control);

public:
	// Must be set before any event arrives, as record() uses it without a null check.
	std::vector<std::string> *log = nullptr;
	bool handle = false;

	// Logs first and marks the input handled second, so the node that stops the delivery still
	// appears in the log.
	void record(const char *p_pass) {
		log->push_back(std::string(String(get_name()).utf8().get_data()) + ":" + p_pass);
		if (handle) {
			get_viewport()->set_input_as_handled();
		}
	}
	void on_input(const Ref<InputEvent> &) override { record("input"); }
	void on_shortcut_input(const Ref<InputEvent> &) override { record("shortcut"); }
	void on_unhandled_input(const Ref<InputEvent> &) override { record("unhandled"); }
};

// Calls the tree's group dispatch directly, so each test picks exactly one input pass. probe()
// builds nodes that write to the shared log, the test switches on the processing it needs, and
// dispatch() sends the one shared key event to the root viewport's group.
class SceneTreeInputTest : public testing::Test {
protected:
	std::vector<std::string> log;
	SceneTree *tree = nullptr;
	Ref<InputEventKey> event;

	void SetUp() override {
		tree = memnew(SceneTree);
		tree->initialize();
		event.instantiate();
	}
	void TearDown() override {
		event.unref();
		tree->finalize();
		memdelete(tree);
	}
	InputProbe *probe(const char *p_name, Node *p_parent = nullptr) {
		InputProbe *node = memnew(InputProbe);
		node->set_name(p_name);
		// Set before add_child, so the node never sits in the tree without a log.
		node->log = &log;
		(p_parent ? p_parent : tree->get_root())->add_child(node);
		return node;
	}
	// Input groups are per viewport: the name is the prefix followed by the root's instance ID, so
	// "_vp_input" with ID 42 gives "_vp_input42". This must match the name nodes use when they
	// join.
	StringName group(const char *p_prefix) const { return StringName(String(p_prefix) + itos(int64_t(uint64_t(tree->get_root()->get_instance_id())))); }
	void dispatch(const char *p_prefix, SceneTree::GroupInputKind p_kind) {
		// The handled mark stays on the viewport after a delivery. Left set by an earlier
		// dispatch, it would stop this one.
		tree->get_root()->_clear_input_handled();
		tree->_dispatch_group_input(group(p_prefix), p_kind, event, tree->get_root());
	}
};

TEST_F(SceneTreeInputTest, LaterNodesFirstUntilHandled) {
	InputProbe *a = probe("A");
	InputProbe *b = probe("B");
	a->set_process_input(true);
	b->set_process_input(true);
	dispatch("_vp_input", SceneTree::GROUP_INPUT);
	EXPECT_EQ(log, (std::vector<std::string>{ "B:input", "A:input" }));
	log.clear();
	b->handle = true;
	dispatch("_vp_input", SceneTree::GROUP_INPUT);
	EXPECT_EQ(log, (std::vector<std::string>{ "B:input" }));
	// Switching input off also takes the node out of the group, which leaves A alone.
	b->set_process_input(false);
	EXPECT_EQ(tree->get_node_count_in_group(group("_vp_input")), 1);
}

TEST_F(SceneTreeInputTest, PausedNodesGetNoInput) {
	InputProbe *pausable = probe("Pausable");
	InputProbe *when_paused = probe("WhenPaused");
	when_paused->set_process_mode(Node::PROCESS_MODE_WHEN_PAUSED);
	pausable->set_process_unhandled_input(true);
	when_paused->set_process_unhandled_input(true);
	dispatch("_vp_unhandled_input", SceneTree::GROUP_UNHANDLED_INPUT);
	EXPECT_EQ(log, (std::vector<std::string>{ "Pausable:unhandled" }));
	log.clear();
	tree->set_pause(true);
	dispatch("_vp_unhandled_input", SceneTree::GROUP_UNHANDLED_INPUT);
	EXPECT_EQ(log, (std::vector<std::string>{ "WhenPaused:unhandled" }));
	tree->set_pause(false);
}

TEST_F(SceneTreeInputTest, ShortcutContextsAndControlsWithoutOne) {
	InputProbe *panel = probe("Panel");
	InputProbe *focused = probe("Focused", panel);
	InputProbe *elsewhere = probe("Elsewhere");
	InputProbe *free_control = probe("Free");
	// A plain Node among the controls, with no input processing switched on.
	Node *plain = memnew(Node);
	plain->set_name("Plain");
	tree->get_root()->add_child(plain);
	focused->set_shortcut_context(panel);
	// Free is not an ancestor of Focused, so this context does not contain the focus.
	elsewhere->set_shortcut_context(free_control);
	for (InputProbe *p : { focused, elsewhere, free_control }) {
		p->set_process_shortcut_input(true);
	}
	tree->get_root()->_set_gui_focus_owner(focused);
	// Plain reverse tree order would be Free, Elsewhere, Focused. The context rules skip Elsewhere
	// and hold Free back until after Focused.
	dispatch("_vp_shortcut_input", SceneTree::GROUP_SHORTCUT_INPUT);
	// Elsewhere's context does not hold the focus owner; Free has no context and comes last.
	EXPECT_EQ(log, (std::vector<std::string>{ "Focused:shortcut", "Free:shortcut" }));
	log.clear();
	// Handling also cancels the later turn of controls without a context, so Free gets nothing.
	focused->handle = true;
	dispatch("_vp_shortcut_input", SceneTree::GROUP_SHORTCUT_INPUT);
	EXPECT_EQ(log, (std::vector<std::string>{ "Focused:shortcut" }));
}

TEST_F(SceneTreeInputTest, ScriptsSeeOnlyOutsideEventsAndCanStopTheClassHook) {
	// Built by hand instead of with probe(), because the script has to be attached before the node
	// enters the tree for _input to switch input processing on.
	InputProbe *node = memnew(InputProbe);
	node->set_name("Scripted");
	node->log = &log;
	ScriptedInstance *script = memnew(ScriptedInstance);
	bool handle_in_script = false;
	std::vector<std::string> *events = &log;
	// The flag is captured by reference, so the test can change the script's behaviour between
	// dispatches.
	script->define("_input", 1, [events, node, &handle_in_script](const Variant **) {
		events->push_back("Scripted:_input");
		if (handle_in_script) {
			node->get_viewport()->set_input_as_handled();
		}
		return Variant();
	});
	node->set_script_instance(script);
	tree->get_root()->add_child(node);
	EXPECT_TRUE(node->is_processing_input()) << "a script with _input processes input";

	dispatch("_vp_input", SceneTree::GROUP_INPUT);
	// The script runs ahead of the class hook, which is why it can stop the hook by marking the
	// input handled.
	EXPECT_EQ(log, (std::vector<std::string>{ "Scripted:_input", "Scripted:input" }));
	log.clear();
	event->set_device(-2);
	dispatch("_vp_input", SceneTree::GROUP_INPUT);
	EXPECT_EQ(log, (std::vector<std::string>{ "Scripted:input" })) << "engine-internal events skip the script";
	log.clear();
	event->set_device(0);
	handle_in_script = true;
	dispatch("_vp_input", SceneTree::GROUP_INPUT);
	EXPECT_EQ(log, (std::vector<std::string>{ "Scripted:_input" }));
}

TEST_F(SceneTreeInputTest, AScriptThatFreesItsNodeEndsThatNodesDelivery) {
	InputProbe *first = probe("First");
	first->set_process_input(true);
	InputProbe *doomed = memnew(InputProbe);
	doomed->set_name("Doomed");
	doomed->log = &log;
	ScriptedInstance *script = memnew(ScriptedInstance);
	std::vector<std::string> *events = &log;
	script->define("_input", 1, [events, doomed](const Variant **) {
		events->push_back("Doomed:_input");
		// The entry is logged before this, and nothing captured is used afterwards, because the
		// node is gone when the call returns.
		memdelete(doomed);
		return Variant();
	});
	doomed->set_script_instance(script);
	tree->get_root()->add_child(doomed);
	// Taken while the node is alive, since the pointer cannot be used after the dispatch.
	const ObjectID doomed_id = doomed->get_instance_id();

	dispatch("_vp_input", SceneTree::GROUP_INPUT);
	// The freed node's class hook never runs; the delivery goes on to the node before it.
	EXPECT_EQ(log, (std::vector<std::string>{ "Doomed:_input", "First:input" }));
	EXPECT_EQ(ObjectDB::get_instance(doomed_id), nullptr);
	// Freeing the node also removed it from the group, so only First remains.
	EXPECT_EQ(tree->get_node_count_in_group(group("_vp_input")), 1);
}

} // namespace
