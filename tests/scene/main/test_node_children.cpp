// Children and names of nodes: the readable and generated naming schemes, the three sections of
// the tree order and moving within them, indices, renaming, unique names in the owner, and the
// refusals (cycles, busy parents, foreign children).

#include "core/config/project_settings.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

// One row: the names already present, joined by "|", the separator setting, the wanted name (which
// may be empty) and the name the child should end up with.
struct NodeSerialNameCase {
	const char *siblings;
	int separator;
	const char *name;
	const char *expected;
};

// The rows are pasted in as initializers, so each has to list its values in the order of the
// struct's fields.
const NodeSerialNameCase node_serial_name_cases[] = {
#include "tests/scene/main/node_serial_names_table.inc"
};

// An empty text leaves the node unnamed instead of setting an empty name, so add_child() has to
// make a name up.
Node *node_children_make(const char *p_name) {
	Node *node = memnew(Node);
	if (p_name[0]) {
		node->set_name(p_name);
	}
	return node;
}

// Joins the names in child order with single spaces, so one text such as "E1 E2 E3" checks count,
// names and order together. Internal children are left out unless asked for.
std::string node_children_names(const Node *p_parent, bool p_internal = false) {
	std::string out;
	for (int i = 0; i < p_parent->get_child_count(p_internal); i++) {
		out += (out.empty() ? "" : " ") + std::string(String(p_parent->get_child(i, p_internal)->get_name()).utf8().get_data());
	}
	return out;
}

TEST(NodeChildrenNames, ReadableNamesFollowTheGeneratedTable) {
	for (const NodeSerialNameCase &c : node_serial_name_cases) {
		// Set before any child is added, because the separator is used while a name is being made.
		ProjectSettings::get_singleton()->set_setting("editor/naming/node_name_num_separator", c.separator);
		Node *parent = memnew(Node);
		// The siblings go in from left to right without the readable flag, so a row is expected to
		// give them distinct names.
		for (const String &sibling : String(c.siblings).split("|")) {
			parent->add_child(node_children_make(sibling.utf8().get_data()));
		}
		Node *child = node_children_make(c.name);
		// The true asks for a readable name; the sibling names stay as given and only this child's
		// name is adjusted.
		parent->add_child(child, true);
		EXPECT_EQ(String(child->get_name()), String(c.expected)) << c.siblings << " / " << c.name << " / separator " << c.separator;
		memdelete(parent);
	}
	// The setting is shared by the whole process, so it goes back to 0 for later tests.
	ProjectSettings::get_singleton()->set_setting("editor/naming/node_name_num_separator", 0);
}

TEST(NodeChildrenNames, FastNamesAreGeneratedWithARisingCounter) {
	Node *parent = memnew(Node);
	Node *a = node_children_make("A");
	Node *b = node_children_make("A");
	Node *c = node_children_make("A");
	parent->add_child(a);
	parent->add_child(b);
	parent->add_child(c);
	// The first A meets no clash and keeps its name. The other two clash, and without the readable
	// flag they get a wholly generated name, not "A2".
	EXPECT_EQ(String(a->get_name()), "A");
	const String b_name = b->get_name();
	const String c_name = c->get_name();
	ASSERT_TRUE(b_name.begins_with("@Node@")) << b_name.utf8().get_data();
	ASSERT_TRUE(c_name.begins_with("@Node@"));
	// Skips the six characters of "@Node@" and reads the counter, so "@Node@12" gives 12. Only the
	// rise is checked, since the exact numbers depend on how many names were generated before.
	EXPECT_LT(b_name.substr(6).to_int(), c_name.substr(6).to_int());
	EXPECT_GE(b_name.substr(6).to_int(), 2) << "the first generated name uses 2";
	memdelete(parent);
}

TEST(NodeChildrenNames, AGeneratedNameNeverReplacesASiblingWithThatText) {
	Node *parent = memnew(Node);
	// Learn the next counter value, then plant a sibling whose stored name is that text.
	Node *probe = memnew(Node);
	parent->add_child(probe);
	// With a probe named "@Node@41", last is 41 and the planted sibling is stored as "@Node@42",
	// the very name the next unnamed node would be given.
	const int64_t last = String(probe->get_name()).substr(6).to_int();
	Node *planted = memnew(Node);
	// _store_name() puts the text in as it is. set_name() would turn each "@" into "_", and there
	// would be no clash to test.
	planted->_store_name("@Node@" + itos(last + 1));
	parent->add_child(planted);
	Node *fresh = memnew(Node);
	parent->add_child(fresh);
	EXPECT_NE(fresh->get_name(), planted->get_name());
	EXPECT_EQ(parent->get_child_count(), 3);
	// Looking both up by path checks the parent's table of names, not just the names the nodes
	// hold: had the new node taken over the entry, this path would lead to it.
	EXPECT_EQ(parent->get_node(NodePath(String(planted->get_name()))), planted) << "the planted sibling keeps its entry";
	EXPECT_EQ(parent->get_node(NodePath(String(fresh->get_name()))), fresh);
	memdelete(parent);
}

TEST(NodeChildrenNames, SetNameValidatesRenamesInPlaceAndMakesClashesReadable) {
	Node *parent = memnew(Node);
	Node *a = node_children_make("A");
	Node *b = node_children_make("B");
	Node *c = node_children_make("C");
	parent->add_child(a);
	parent->add_child(b);
	parent->add_child(c);
	// Each of the six characters / . : @ " % becomes one underscore, so the length of the name
	// stays the same.
	b->set_name("x/y.z:w@v\"u%t");
	EXPECT_EQ(String(b->get_name()), "x_y_z_w_v_u_t");
	// Renaming takes no readable flag, yet a clash with the sibling A gives "A2" here and not a
	// generated name as in add_child().
	c->set_name("A");
	EXPECT_EQ(String(c->get_name()), "A2");
	EXPECT_EQ(node_children_names(parent), "A x_y_z_w_v_u_t A2") << "a rename keeps the child's place";
	memdelete(parent);
}

TEST(NodeChildrenNames, UniqueNamesAreRegisteredInTheOwnerOnce) {
	Node *owner = node_children_make("Owner");
	Node *first = node_children_make("Player");
	Node *holder = node_children_make("Holder");
	Node *second = node_children_make("Player");
	owner->add_child(first);
	owner->add_child(holder);
	holder->add_child(second);
	// Owners are set once the nodes hang below Owner, as an owner must be an ancestor. The two
	// Players have different parents, so their names clash only in the owner's table of unique
	// names.
	first->set_owner(owner);
	holder->set_owner(owner);
	second->set_owner(owner);
	first->set_unique_name_in_owner(true);
	ErrorCapture capture;
	// The first claim stands. The second is reported as a warning, and its mark is taken back, so
	// the node does not go on believing that its name is registered.
	second->set_unique_name_in_owner(true);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Setting node name 'Player' to be unique within scene for 'Holder/Player', but it's already claimed by 'Player'.\n'Holder/Player' is no longer set as having a unique name.");
	EXPECT_FALSE(second->is_unique_name_in_owner());
	EXPECT_EQ(holder->get_node(NodePath("%Player")), first) << "from an owned node";
	EXPECT_EQ(owner->get_node(NodePath("%Player")), first) << "from the owner itself";
	memdelete(owner);
}

TEST(NodeChildrenOrder, SectionsOrderChildrenAndBoundMoves) {
	Node *parent = memnew(Node);
	Node *front = node_children_make("Front");
	Node *back = node_children_make("Back");
	// Added in a mixed order on purpose, Back first and Front third, so that the section and not
	// the time of adding decides the place.
	parent->add_child(back, false, Node::INTERNAL_MODE_BACK);
	parent->add_child(node_children_make("E1"));
	parent->add_child(front, false, Node::INTERNAL_MODE_FRONT);
	parent->add_child(node_children_make("E2"));
	parent->add_child(node_children_make("E3"));
	EXPECT_EQ(node_children_names(parent, true), "Front E1 E2 E3 Back");
	EXPECT_EQ(node_children_names(parent), "E1 E2 E3");
	EXPECT_EQ(parent->get_child_count(true), 5);

	Node *e1 = parent->get_child(0);
	// A negative index counts from the end of the child's own section, so -1 puts E1 after E3 but
	// still before Back.
	parent->move_child(e1, -1);
	EXPECT_EQ(node_children_names(parent), "E2 E3 E1");
	// Index 0 brings E1 back to the front, so that the next move has something to do. With three
	// ordinary children, 3 is still accepted and 4 is the first index refused.
	parent->move_child(e1, 0);
	parent->move_child(e1, 3);
	EXPECT_EQ(node_children_names(parent), "E2 E3 E1") << "one past the end means last";
	{
		ErrorCapture capture;
		parent->move_child(e1, 4);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Invalid new child index: 4.");
	}
	{
		ErrorCapture capture;
		// An internal child gets no such allowance: Front is alone in its section, so 1, one past
		// the end, is already refused.
		parent->move_child(front, 1);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Invalid new child index: 1. Child is internal.");
	}
	// With internal children counted the index runs over all three sections: Front 0, the ordinary
	// ones 1 to 3, Back 4.
	EXPECT_EQ(front->get_index(true), 0);
	EXPECT_EQ(back->get_index(true), 4);
	{
		ErrorCapture capture;
		// Left out of the count, an internal child has no position to give, so the answer is -1
		// along with an error.
		EXPECT_EQ(back->get_index(), -1);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Node is internal. Can't get index with 'include_internal' being false.");
	}
	Node *sibling = node_children_make("AfterBack");
	// The sibling takes over the section of the node it follows; placed after Back as an ordinary
	// child it would break the order of the sections.
	back->add_sibling(sibling);
	EXPECT_EQ(node_children_names(parent, true), "Front E2 E3 E1 Back AfterBack");
	EXPECT_EQ(sibling->get_internal_mode(), Node::INTERNAL_MODE_BACK);

	parent->remove_child(e1);
	// remove_child() gives the node back to the caller, who then has to delete it.
	memdelete(e1);
	Node *e4 = node_children_make("E4");
	parent->add_child(e4);
	EXPECT_EQ(node_children_names(parent), "E2 E3 E4") << "a new child is last in its section";
	// Removing E1 left E2 at 0 and E3 at 1, so the new child gets 2, ahead of Back and AfterBack.
	EXPECT_EQ(e4->get_index(), 2);
	memdelete(parent);
}

TEST(NodeChildrenOrder, RefusesCyclesSelfAndForeignChildren) {
	Node *top = node_children_make("Top");
	Node *middle = node_children_make("Middle");
	Node *leaf = node_children_make("Leaf");
	top->add_child(middle);
	middle->add_child(leaf);
	{
		ErrorCapture capture;
		// Top is above Leaf by way of Middle, so accepting this would close a ring of parents. The
		// refusal comes before anything changes, as the next two checks show.
		leaf->add_child(top);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Can't add child 'Top' to 'Leaf', as it is an ancestor of it.");
		EXPECT_EQ(top->get_parent(), nullptr);
		EXPECT_EQ(leaf->get_child_count(), 0);
	}
	{
		ErrorCapture capture;
		leaf->add_child(leaf);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Can't add child 'Leaf' to itself.");
	}
	{
		ErrorCapture capture;
		// A node is not moved silently: it has to leave Middle before Top can take it, even though
		// Top is already its ancestor.
		top->add_child(leaf);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Can't add child 'Leaf' to 'Top', already has a parent 'Middle'.");
	}
	{
		ErrorCapture capture;
		// Only the direct parent may remove a child; being a grandparent is not enough.
		top->remove_child(leaf);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_child->data.parent != this\" is true.");
	}
	{
		ErrorCapture capture;
		top->add_child(nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Required object \"rp_child\" is null.");
	}
	// One deletion is enough because the refused calls left Top, Middle and Leaf linked as they
	// were built.
	memdelete(top);
}

TEST(NodePaths, ResolveRelativeAbsoluteAndParentSteps) {
	SceneTree *tree = memnew(SceneTree);
	tree->initialize();
	Node *main = node_children_make("Main");
	Node *a = node_children_make("A");
	Node *b = node_children_make("B");
	Node *c = node_children_make("C");
	tree->get_root()->add_child(main);
	main->add_child(a);
	main->add_child(b);
	b->add_child(c);

	EXPECT_EQ(c->get_node(NodePath("/root/Main")), main);
	// The first name of an absolute path must be that of the root window, so Main cannot stand
	// there.
	EXPECT_EQ(c->get_node_or_null(NodePath("/Main")), nullptr);
	// Read step by step from Main: stay, down to A, back up to Main, down to B.
	EXPECT_EQ(main->get_node(NodePath("./A/../B")), b);
	EXPECT_EQ(main->get_node(NodePath("B/C:position")), c) << "sub-names are ignored";
	EXPECT_EQ(tree->get_root()->get_node_or_null(NodePath("..")), nullptr);
	EXPECT_EQ(main->get_node_or_null(NodePath()), nullptr);
	EXPECT_EQ(String(c->get_path()), "/root/Main/B/C");
	// The path climbs to the nearest shared ancestor, here Main after one step, and then goes
	// down.
	EXPECT_EQ(String(a->get_path_to(b)), "../B");
	EXPECT_EQ(String(main->get_path_to(c)), "B/C");
	EXPECT_EQ(String(c->get_path_to(c)), ".");
	// The path was asked for a few lines above, so a cached copy left in place would still end in
	// C.
	c->set_name("D");
	EXPECT_EQ(String(c->get_path()), "/root/Main/B/D") << "the cached path is dropped on rename";

	// The order is that of the tree listing, Main, A, B, C, so C comes after A although it lies
	// deeper.
	EXPECT_TRUE(c->is_greater_than(a));
	EXPECT_FALSE(a->is_greater_than(c));
	EXPECT_TRUE(c->is_greater_than(b)) << "a node comes after its ancestors";
	EXPECT_FALSE(a->is_greater_than(a));

	{
		ErrorCapture capture;
		EXPECT_EQ(a->get_node(NodePath("Missing")), nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Node not found: \"Missing\" (relative to \"/root/Main/A\").");
	}
	Node *outside = node_children_make("Outside");
	{
		ErrorCapture capture;
		// The _or_null form reports this case as well: an absolute path needs a tree to start
		// from, and Outside is in none.
		EXPECT_EQ(outside->get_node_or_null(NodePath("/root")), nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Can't use get_node() with absolute paths from outside the active scene tree.");
	}
	{
		ErrorCapture capture;
		// An empty path is returned with the error. The node outside the tree has no path to show,
		// so the message gives its name instead.
		EXPECT_TRUE(a->get_path_to(outside).is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "No path can be resolved between the nodes /root/Main/A and Outside (not inside tree) as they share no common ancestor.");
	}
	// Outside was never added to anything, so it is deleted on its own.
	memdelete(outside);
	tree->finalize();
	memdelete(tree);
}

TEST(NodePaths, UniquePathsStartAtTheUniquelyNamedNode) {
	Node *owner = node_children_make("Scene");
	Node *u = node_children_make("U");
	Node *below = node_children_make("Below");
	Node *other = node_children_make("Other");
	owner->add_child(u);
	u->add_child(below);
	owner->add_child(other);
	// The owners come before the unique mark, since the name is registered with the owner.
	for (Node *n : { u, below, other }) {
		n->set_owner(owner);
	}
	u->set_unique_name_in_owner(true);
	// U is the target's nearest uniquely named ancestor, so the path starts there and only goes
	// down; without the flag it would be "../U/Below".
	EXPECT_EQ(String(other->get_path_to(below, true)), "%U/Below");
	// This one also jumps to U and then climbs one step to Scene, where the plain path below
	// climbs two from Below.
	EXPECT_EQ(String(below->get_path_to(other, true)), "%U/../Other");
	EXPECT_EQ(String(below->get_path_to(other)), "../../Other");
	EXPECT_EQ(owner->find_child("Bel*"), below);
	// The search is recursive and leaves out its starting node, so the three are U, Below and
	// Other.
	EXPECT_EQ(owner->find_children("*", "Node").size(), 3);
	EXPECT_EQ(below->find_parent("Sc?ne"), owner);
	memdelete(owner);
}

} // namespace
