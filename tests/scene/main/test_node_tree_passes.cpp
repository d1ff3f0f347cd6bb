// The life cycle of nodes in a tree: the order of enter, ready and exit events (notifications,
// script virtuals and signals) over shaped trees, re-entry, request_ready, deletion order, and a
// tree driven frame by frame through processing, groups, timers, queued deletion and quitting.

#include "core/object/callable_method_pointer.h"
#include "scene/main/scene_tree_timer.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/script_language_test_support.h"

namespace {

using Names = std::vector<std::string>;

// Gives each test one log that all of its LoggedNode objects write to. Events from different nodes
// land in a single sequence, so the tests can compare order across nodes as well as within one
// node.
class NodeTreePassesTest : public SceneTreeTestBase {
protected:
	SceneEventLog log;

	// P with children A (children A1, A2) and B, added in that order.
	LoggedNode *make_shaped_tree() {
		// The shape has two levels and uneven branches on purpose: a depth-first order gives A1,
		// A2, A, B, P, while a level-by-level walk would give a different list. Nothing is in the
		// scene tree yet, so the caller decides when events start.
		LoggedNode *p = LoggedNode::make("P", &log);
		LoggedNode *a = LoggedNode::make("A", &log);
		a->add_child(LoggedNode::make("A1", &log));
		a->add_child(LoggedNode::make("A2", &log));
		p->add_child(a);
		p->add_child(LoggedNode::make("B", &log));
		return p;
	}
};

TEST_F(NodeTreePassesTest, AddingASubtreeEntersParentsFirstAndReadiesLeavesFirst) {
	LoggedNode *p = make_shaped_tree();
	EXPECT_TRUE(log.events.empty()) << "nothing enters while the parent is outside the tree";
	tree->get_root()->add_child(p);

	EXPECT_EQ(log.only("ENTER_TREE"), (Names{ "P", "A", "A1", "A2", "B" }));
	EXPECT_EQ(log.only("tree_entered"), (Names{ "P", "A", "A1", "A2", "B" }));
	EXPECT_EQ(log.only("POST_ENTER_TREE"), (Names{ "A1", "A2", "A", "B", "P" }));
	EXPECT_EQ(log.only("READY"), (Names{ "A1", "A2", "A", "B", "P" }));
	EXPECT_EQ(log.only("ready"), (Names{ "A1", "A2", "A", "B", "P" }));
	// Per node: enter notification before its signal; post-enter, ready, then the signal.
	const Names p_events = [&] {
		Names out;
		for (const std::string &e : log.events) {
			// A zero result from rfind with start position 0 means the entry begins with "P:", so
			// only P's own events are kept, in their logged order.
			if (e.rfind("P:", 0) == 0) {
				out.push_back(e);
			}
		}
		return out;
	}();
	EXPECT_EQ(p_events, (Names{ "P:ENTER_TREE", "P:tree_entered", "P:POST_ENTER_TREE", "P:READY", "P:ready" }));
	// Depth counts the tree's root as 1, so a direct child of it has 2. The node count below is
	// the root plus the five shaped nodes.
	EXPECT_EQ(p->get_depth(), 2);
	EXPECT_EQ(tree->get_root()->get_depth(), 1);
	EXPECT_EQ(tree->get_node_count(), 6);
}

TEST_F(NodeTreePassesTest, RemovingExitsLastAddedFirstAndAfterExitFollows) {
	LoggedNode *p = make_shaped_tree();
	tree->get_root()->add_child(p);
	// Dropping the events from entering lets the indices used below count from the first exit
	// event.
	log.events.clear();
	tree->get_root()->remove_child(p);

	EXPECT_EQ(log.only("tree_exiting"), (Names{ "B", "A2", "A1", "A", "P" }));
	EXPECT_EQ(log.only("EXIT_TREE"), (Names{ "B", "A2", "A1", "A", "P" }));
	EXPECT_EQ(log.only("tree_exited"), (Names{ "B", "A2", "A1", "A", "P" }));
	// Every tree_exited comes after the last EXIT_TREE.
	EXPECT_EQ(log.events[9], "P:EXIT_TREE");
	// Five nodes each log tree_exiting and EXIT_TREE, which fills indices 0 to 9. Index 10 is
	// therefore the first event of the separate tree_exited pass, which starts with the last added
	// node B.
	EXPECT_EQ(log.events[10], "B:tree_exited");
	EXPECT_FALSE(p->is_inside_tree());
	EXPECT_EQ(p->get_depth(), -1);
	EXPECT_EQ(tree->get_node_count(), 1);

	log.events.clear();
	tree->get_root()->add_child(p);
	EXPECT_EQ(log.only("ENTER_TREE").size(), 5u) << "entering again";
	EXPECT_EQ(log.only("POST_ENTER_TREE").size(), 5u);
	EXPECT_TRUE(log.only("READY").empty()) << "ready only once per life";

	tree->get_root()->remove_child(p);
	// Arms ready again for A alone. Its children A1 and A2 enter once more below but stay silent,
	// because the request does not spread downwards.
	p->get_node(NodePath("A"))->request_ready();
	log.events.clear();
	tree->get_root()->add_child(p);
	EXPECT_EQ(log.only("READY"), (Names{ "A" }));
	tree->get_root()->remove_child(p);
	// Once removed, the subtree has no parent that would free it, so the test has to.
	memdelete(p);
}

TEST_F(NodeTreePassesTest, ChildAddedInEnterTreeIsReadyBeforeItsParent) {
	LoggedNode *p = LoggedNode::make("P", &log);
	LoggedNode *late = LoggedNode::make("Late", &log);
	ScriptedInstance *script = memnew(ScriptedInstance);
	// The callback runs while P is still entering the tree, so Late gets its parent in the middle
	// of the enter pass. Late must still be entered and readied before P's own ready.
	script->define("_enter_tree", 0, [p, late](const Variant **) {
		p->add_child(late);
		return Variant();
	});
	p->set_script_instance(script);
	tree->get_root()->add_child(p);
	EXPECT_EQ(log.only("ENTER_TREE"), (Names{ "P", "Late" }));
	EXPECT_EQ(log.only("READY"), (Names{ "Late", "P" }));
	EXPECT_EQ(late->get_parent(), p);
}

TEST_F(NodeTreePassesTest, DeletingAParentDeletesItsChildrenLastAddedFirst) {
	LoggedNode *p = make_shaped_tree();
	tree->get_root()->add_child(p);
	log.events.clear();
	memdelete(p);
	// The notice of deletion goes parent first and then down through the children from last to
	// first, while the exit events in the next check end with P.
	EXPECT_EQ(log.only("PREDELETE"), (Names{ "P", "B", "A", "A2", "A1" }));
	EXPECT_EQ(log.only("EXIT_TREE"), (Names{ "B", "A2", "A1", "A", "P" })) << "it leaves its parent first";
	EXPECT_EQ(tree->get_root()->get_child_count(), 0);
}

TEST_F(NodeTreePassesTest, ScriptVirtualsRunInTheirPasses) {
	Node *node = memnew(Node);
	node->set_name("Scripted");
	ScriptedInstance *script = memnew(ScriptedInstance);
	std::vector<std::string> order;
	// The callbacks hold a reference to order, so node has to be deleted before order goes out of
	// scope.
	script->define("_enter_tree", 0, [&](const Variant **) { order.push_back("_enter_tree"); return Variant(); });
	script->define("_ready", 0, [&](const Variant **) { order.push_back("_ready"); return Variant(); });
	script->define("_exit_tree", 0, [&](const Variant **) { order.push_back("_exit_tree"); return Variant(); });
	// The body does nothing because no frame is run here. Defining the method is enough to turn
	// processing on when the node enters the tree.
	script->define("_process", 1, [&](const Variant **) { return Variant(); });
	node->set_script_instance(script);

	tree->get_root()->add_child(node);
	EXPECT_TRUE(node->is_processing()) << "a script that defines _process processes";
	EXPECT_FALSE(node->is_physics_processing());
	tree->get_root()->remove_child(node);
	EXPECT_EQ(order, (std::vector<std::string>{ "_enter_tree", "_ready", "_exit_tree" }));
	memdelete(node);
}

TEST_F(NodeTreePassesTest, PropagateCallVisitsChildrenBeforeParentsByDefault) {
	LoggedNode *p = make_shaped_tree();
	std::vector<std::string> visited;
	for (const char *path : { ".", "A", "A/A1", "B" }) {
		Node *n = p->get_node(NodePath(path));
		ScriptedInstance *script = memnew(ScriptedInstance);
		const std::string name = String(n->get_name()).utf8().get_data();
		// The name is captured by value because it lives for one loop round, while visited is
		// shared by reference to collect the calls of all nodes. Appending the argument shows that
		// it reached the method, as in "A1!".
		script->define("visit", 1, [&visited, name](const Variant **p_args) {
			visited.push_back(name + String(*p_args[0]).utf8().get_data());
			return Variant();
		});
		n->set_script_instance(script);
	}
	Array args;
	args.push_back("!");
	// P was never added to the scene tree, so this also shows that the call spreads through a
	// detached subtree.
	p->propagate_call("visit", args);
	EXPECT_EQ(visited, (Names{ "A1!", "A!", "B!", "P!" })) << "A2 has no such method and is skipped";
	visited.clear();
	// The third argument turns the order round: each parent is called before its children.
	p->propagate_call("visit", args, true);
	EXPECT_EQ(visited, (Names{ "P!", "A!", "A1!", "B!" }));
	memdelete(p);
}

} // namespace
