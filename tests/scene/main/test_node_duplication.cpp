// Owners, editable-instance marks, duplication with each flag, replacement of a node by another
// and reparenting: what moves, what is copied, what keeps pointing where, and the refusals.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "scene/main/instance_placeholder.h"
#include "scene/main/window.h"
#include "scene/resources/packed_scene.h"
#include "tests/temp_folder.h"

#include <fstream>

namespace {

// A node with a stored number, a stored node reference, an unstored number, a resource that is
// always duplicated and a typed array of nodes.
class DupProbeNode : public Node {
	ZCLASS(DupProbeNode, Node);

	int score = 0;
	int transient = 0;
	// Kept as an id and not as a pointer, so a buddy that has been deleted reads back as null
	// instead of dangling.
	ObjectID buddy;
	Ref<Resource> gear;
	TypedArray<Node> friends;

protected:
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_score", &DupProbeNode::set_score);
		ClassDB::bind_method("get_score", &DupProbeNode::get_score);
		ClassDB::bind_method("set_transient", &DupProbeNode::set_transient);
		ClassDB::bind_method("get_transient", &DupProbeNode::get_transient);
		ClassDB::bind_method("set_buddy", &DupProbeNode::set_buddy);
		ClassDB::bind_method("get_buddy", &DupProbeNode::get_buddy);
		ClassDB::bind_method("set_gear", &DupProbeNode::set_gear);
		ClassDB::bind_method("get_gear", &DupProbeNode::get_gear);
		ClassDB::bind_method("set_friends", &DupProbeNode::set_friends);
		ClassDB::bind_method("get_friends", &DupProbeNode::get_friends);
		// Bound so that a signal can reach it through a Callable made from the object and the name
		// "ping".
		ClassDB::bind_method("ping", &DupProbeNode::ping);
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "score"), "set_score", "get_score");
		// Shown in the editor but not stored, so an ordinary copy leaves it at 0. It is there to
		// tell stored properties from the rest of a node's state.
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "transient", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR), "set_transient", "get_transient");
		// The node type hint marks the value as a reference to a node; this is what a copy has to
		// redirect when the target was copied along with it.
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "buddy", PROPERTY_HINT_NODE_TYPE, "Node"), "set_buddy", "get_buddy");
		// The extra usage flag asks for a new resource in each copy, where a copy would otherwise
		// share the one the source holds.
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "gear", PROPERTY_HINT_RESOURCE_TYPE, "Resource", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_ALWAYS_DUPLICATE), "set_gear", "get_gear");
		// The typed array covers references that sit inside a container and not directly in a
		// property.
		ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "friends", PROPERTY_HINT_ARRAY_TYPE, "Node"), "set_friends", "get_friends");
	}

public:
	// Counts the signals received, so a test can tell which of two nodes a connection reaches.
	int pings = 0;
	void set_score(int p_score) { score = p_score; }
	int get_score() const { return score; }
	void set_transient(int p_value) { transient = p_value; }
	int get_transient() const { return transient; }
	// Null clears the reference by storing an empty id, which get_buddy() turns back into null.
	void set_buddy(Node *p_buddy) { buddy = p_buddy ? p_buddy->get_instance_id() : ObjectID(); }
	Node *get_buddy() const { return ObjectDB::get_instance<Node>(buddy); }
	void set_gear(const Ref<Resource> &p_gear) { gear = p_gear; }
	Ref<Resource> get_gear() const { return gear; }
	void set_friends(const TypedArray<Node> &p_friends) { friends = p_friends; }
	TypedArray<Node> get_friends() const { return friends; }
	void ping() { pings++; }
};

// A script that only says which script an object has.
class DupScript : public Script {
	ZCLASS(DupScript, Script);

public:
	bool can_instantiate() const override { return true; }
	// Defined further down, as it needs the complete instance class.
	ScriptInstance *instance_create(Object *p_this) override;
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
};

// Answers every query with nothing: no properties, no methods, no notifications. Only its script
// and its owner carry information, so a node using it counts as scripted but gains no behaviour.
class DupScriptInstance : public ScriptInstance {
public:
	Ref<Script> script;
	Object *owner = nullptr;
	bool set(const StringName &, const Variant &) override { return false; }
	bool get(const StringName &, Variant &) const override { return false; }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant::Type get_property_type(const StringName &, bool *r_is_valid) const override {
		// The flag is optional for the caller, so it is written only when a pointer was passed.
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return Variant::NIL;
	}
	void validate_property(PropertyInfo &) const override {}
	bool property_can_revert(const StringName &) const override { return false; }
	bool property_get_revert(const StringName &, Variant &) const override { return false; }
	void get_method_list(List<MethodInfo> *) const override {}
	// Always no, which is what makes a node with this script refuse a connection to "ping" when it
	// replaces another node.
	bool has_method(const StringName &) const override { return false; }
	Variant callp(const StringName &, const Variant **, int, Callable::CallError &r_error) override {
		// The error has to be set, or a caller would take the Nil returned for a successful
		// result.
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	void notification(int, bool) override {}
	Object *get_owner() override { return owner; }
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
};

ScriptInstance *DupScript::instance_create(Object *p_this) {
	DupScriptInstance *instance = memnew(DupScriptInstance);
	// The instance holds a counted reference to its script, so the script lives at least as long
	// as the node uses it.
	instance->script = Ref<Script>(this);
	// A plain pointer back to the object that holds this instance; it does not keep the object
	// alive.
	instance->owner = p_this;
	return instance;
}

// The parent is set before the owner because set_owner() accepts only an ancestor. Without a
// parent the node belongs to the caller, who has to add or delete it.
Node *dup_named(const char *p_name, Node *p_parent = nullptr, Node *p_owner = nullptr) {
	Node *node = memnew(Node);
	node->set_name(p_name);
	if (p_parent) {
		p_parent->add_child(node);
	}
	if (p_owner) {
		node->set_owner(p_owner);
	}
	return node;
}

class NodeDuplicationTest : public SceneTreeTestBase {
protected:
	void SetUp() override {
		SceneTreeTestBase::SetUp();
		// Copying a node and loading a scene both create nodes from a class name, so the test
		// classes have to be registered first. This runs again before each test of the fixture.
		ClassDB::register_class<DupProbeNode>();
		ClassDB::register_class<DupScript>();
	}

	// Gives false for a group the node is not in as well as for one that is not persistent, so
	// tests check membership separately before relying on a false.
	static bool persistent_in(const Node *p_node, const char *p_group) {
		List<Node::GroupInfo> groups;
		p_node->list_groups(&groups);
		for (const Node::GroupInfo &g : groups) {
			if (g.name == StringName(p_group)) {
				return g.persistent;
			}
		}
		return false;
	}
	static bool connected(Node *p_from, const char *p_signal, Object *p_to) {
		// Callables are equal when object and method match, so one built anew here finds the
		// connection made elsewhere.
		return p_from->is_connected(p_signal, Callable(p_to, "ping"));
	}
};

// ---- Owners and editable instances.

TEST_F(NodeDuplicationTest, OwnerRulesRefuseAndDropTheOldOwnerFirst) {
	Node *root = dup_named("Root");
	Node *a = dup_named("A", root, root);
	Node *b = dup_named("B", a, root);
	Node *outside = dup_named("Outside");
	// Registers B's name with its owner Root, which makes "%B" a probe for whether that owner link
	// is still in force.
	b->set_unique_name_in_owner(true);
	ASSERT_EQ(root->get_node_or_null(NodePath("%B")), b);
	{
		ErrorCapture capture;
		// The old owner is dropped before the new one is checked. A refused call therefore does
		// not leave things as they were: B ends without an owner and without its entry among
		// Root's unique names.
		b->set_owner(outside);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"!owner_valid\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Invalid owner. Owner must be an ancestor in the tree.");
		EXPECT_EQ(b->get_owner(), nullptr) << "the valid owner it had is gone too";
		EXPECT_EQ(root->get_node_or_null(NodePath("%B")), nullptr);
	}
	{
		ErrorCapture capture;
		a->set_owner(a);
		EXPECT_EQ(capture.last_error(), "Condition \"p_owner == this\" is true.");
		EXPECT_EQ(a->get_owner(), nullptr);
	}
	// The unique mark itself survived the loss of the owner, so setting the owner again is enough
	// to make "%B" work.
	b->set_owner(root);
	EXPECT_EQ(root->get_node_or_null(NodePath("%B")), b);
	{
		ErrorCapture capture;
		// Null is the regular way to clear an owner, so unlike the refusals above it reports
		// nothing.
		b->set_owner(nullptr);
		EXPECT_TRUE(capture.errors.empty());
		EXPECT_EQ(b->get_owner(), nullptr);
		EXPECT_EQ(root->get_node_or_null(NodePath("%B")), nullptr);
	}
	memdelete(outside);
	memdelete(root);
}

TEST_F(NodeDuplicationTest, LeavingTheTreeDropsAnOwnerThatIsNoLongerAnAncestor) {
	// Run once with Root in the tree and once without, because the owner is checked again only
	// when nodes leave the tree.
	for (bool in_tree : { true, false }) {
		Node *root = dup_named("Root");
		Node *a = dup_named("A", root, root);
		Node *b = dup_named("B", a, root);
		if (in_tree) {
			tree->get_root()->add_child(root);
		}
		root->remove_child(a);
		// B still hangs below A, but Root is no longer above either of them. Leaving the tree
		// clears the owner in the first pass; in the second nothing is left, so B keeps pointing
		// to Root.
		EXPECT_EQ(b->get_owner(), in_tree ? nullptr : root) << in_tree;
		// A goes first, so that B, which in the second pass still names Root as its owner, is gone
		// before Root is.
		memdelete(a);
		memdelete(root);
	}
}

TEST_F(NodeDuplicationTest, EditableInstanceMarksBelongToDescendantsOnly) {
	Node *root = dup_named("Root");
	Node *sub = dup_named("Sub", root, root);
	Node *outside = dup_named("Outside");
	// The mark is kept by the ancestor on behalf of the descendant: the same node is asked about
	// it and has to be used to take it back.
	root->set_editable_instance(sub, true);
	EXPECT_TRUE(root->is_editable_instance(sub));
	root->set_editable_instance(sub, false);
	EXPECT_FALSE(root->is_editable_instance(sub));

	ErrorCapture capture;
	EXPECT_FALSE(root->is_editable_instance(nullptr));
	EXPECT_TRUE(capture.errors.empty()) << "a null node is simply not editable";
	// Setting is stricter than asking: null passes silently in the query above but is an error
	// here.
	root->set_editable_instance(nullptr, true);
	EXPECT_EQ(capture.last_error(), "Required object \"rp_node\" is null.");
	root->set_editable_instance(outside, true);
	EXPECT_EQ(capture.last_error(), "Condition \"!is_ancestor_of(p_node)\" is true.");
	// A node that is no descendant is an error even when only asked about, though the answer is
	// still false.
	EXPECT_FALSE(root->is_editable_instance(outside));
	EXPECT_EQ(capture.last_error(), "Condition \"!is_ancestor_of(p_node)\" is true. Returning: false");
	memdelete(outside);
	memdelete(root);
}

// ---- Duplication.

// Holder has Root and Outside. Root (score 5, transient 9, script, groups) has A (score 2, buddy
// B, friends [B, Outside], gear) and B, which has C; B and C have no owner. Root's buddy is
// Outside. A's "renamed" reaches Root (persistent), its "ready" reaches Outside (persistent), and
// its "tree_entered" reaches Root (not persistent).
struct DupScene {
	Node *holder = nullptr;
	DupProbeNode *root = nullptr;
	DupProbeNode *a = nullptr;
	Node *b = nullptr;
	DupProbeNode *outside = nullptr;
	// Held here so that the tests can compare the script of a copy with this very object.
	Ref<DupScript> script;
	Ref<Resource> gear;

	DupScene() {
		// Holder puts Outside next to Root and not below it, so Outside is never part of a copy of
		// Root, while one deletion still releases the whole scene.
		holder = dup_named("Holder");
		root = memnew(DupProbeNode);
		root->set_name("Root");
		holder->add_child(root);
		outside = memnew(DupProbeNode);
		outside->set_name("Outside");
		holder->add_child(outside);
		a = memnew(DupProbeNode);
		a->set_name("A");
		root->add_child(a);
		// A is given an owner and B and C are not, so a copy that goes by ownership would lose
		// half of the tree.
		a->set_owner(root);
		b = dup_named("B", root);
		dup_named("C", b);

		root->set_score(5);
		root->set_transient(9);
		// This reference leaves the copied subtree, while A's buddy B lies inside it; the two have
		// to be treated differently.
		root->set_buddy(outside);
		root->add_to_group("kept", true);
		root->add_to_group("passing", false);
		script.instantiate();
		root->set_script(Variant(script.ptr()));
		a->set_score(2);
		a->set_buddy(b);
		TypedArray<Node> friends;
		friends.push_back(b);
		// The array mixes a node inside the subtree with one outside, so each element has to be
		// judged on its own.
		friends.push_back(outside);
		a->set_friends(friends);
		gear.instantiate();
		a->set_gear(gear);
		a->connect("renamed", Callable(root, "ping"), Object::CONNECT_PERSIST);
		a->connect("ready", Callable(outside, "ping"), Object::CONNECT_PERSIST);
		// Connected without the persist flag, as the counterpart to the two connections above.
		a->connect("tree_entered", Callable(root, "ping"));
	}
	// Copies are not below Holder, so each test deletes its own.
	~DupScene() { memdelete(holder); }
};

TEST_F(NodeDuplicationTest, EachFlagCopiesItsPartAndNothingElse) {
	// The flags to copy with, and which parts are then expected in the copy.
	struct Case {
		int flags;
		bool signals, groups, scripts, internal;
	};
	// Nothing, each flag alone, then the default. The default covers signals, groups and scripts
	// but not the internal state, so the unstored number must still be 0 there.
	const Case cases[] = {
		{ 0, false, false, false, false },
		{ Node::DUPLICATE_SIGNALS, true, false, false, false },
		{ Node::DUPLICATE_GROUPS, false, true, false, false },
		{ Node::DUPLICATE_SCRIPTS, false, false, true, false },
		{ Node::DUPLICATE_INTERNAL_STATE, false, false, false, true },
		{ Node::DUPLICATE_DEFAULT, true, true, true, false },
	};
	for (const Case &c : cases) {
		// A new scene for each row: copies connect to Outside as well, and leftovers from an
		// earlier row could blur the next result.
		DupScene scene;
		Node *copy = scene.root->duplicate(c.flags);
		ASSERT_NE(copy, nullptr) << c.flags;
		// The source has a parent, but the copy is handed over loose for the caller to place.
		EXPECT_EQ(copy->get_parent(), nullptr);
		EXPECT_FALSE(copy->is_inside_tree());
		EXPECT_EQ(copy->get_name(), StringName("Root"));
		DupProbeNode *copy_a = Object::down_cast<DupProbeNode>(copy->get_node_or_null(NodePath("A")));
		Node *copy_b = copy->get_node_or_null(NodePath("B"));
		ASSERT_NE(copy_a, nullptr) << c.flags;
		ASSERT_NE(copy_b, nullptr) << "a child without owner is copied too";
		EXPECT_NE(copy->get_node_or_null(NodePath("B/C")), nullptr);

		// Stored values are copied whatever the flags say, even with 0.
		EXPECT_EQ(Object::down_cast<DupProbeNode>(copy)->get_score(), 5);
		EXPECT_EQ(copy_a->get_score(), 2);
		// The source holds 9 here; only the internal state flag brings it along, and any other
		// copy keeps the initial 0.
		EXPECT_EQ(Object::down_cast<DupProbeNode>(copy)->get_transient(), c.internal ? 9 : 0) << c.flags;

		// The source connects A to Root, so within the copy the target has to be the copied root
		// and not the original one.
		EXPECT_EQ(connected(copy_a, "renamed", copy), c.signals) << c.flags;
		EXPECT_EQ(connected(copy_a, "ready", scene.outside), c.signals) << "an outside target keeps receiving";
		EXPECT_FALSE(connected(copy_a, "tree_entered", copy)) << "only persistent connections are copied";

		EXPECT_EQ(copy->is_in_group("kept"), c.groups) << c.flags;
		EXPECT_EQ(copy->is_in_group("passing"), c.groups) << c.flags;
		if (c.groups) {
			EXPECT_TRUE(persistent_in(copy, "kept"));
			EXPECT_FALSE(persistent_in(copy, "passing"));
		}
		// Compared by identity: the copy gets an instance of the same script object, not a copy of
		// the script.
		EXPECT_EQ(copy->get_script() == Variant(scene.script.ptr()), c.scripts) << c.flags;
		memdelete(copy);
	}
}

TEST_F(NodeDuplicationTest, NodeReferencesInsideTheCopyAreRemappedAndOthersKept) {
	DupScene scene;
	Node *copy = scene.root->duplicate();
	ASSERT_NE(copy, nullptr);
	DupProbeNode *copy_a = Object::down_cast<DupProbeNode>(copy->get_node_or_null(NodePath("A")));
	Node *copy_b = copy->get_node_or_null(NodePath("B"));
	ASSERT_NE(copy_a, nullptr);
	// A's buddy was copied too, so the reference moves on to the new B; Root's buddy is outside
	// and stays the same node.
	EXPECT_EQ(copy_a->get_buddy(), copy_b);
	EXPECT_EQ(Object::down_cast<DupProbeNode>(copy)->get_buddy(), scene.outside);
	const TypedArray<Node> friends = copy_a->get_friends();
	ASSERT_EQ(friends.size(), 2);
	EXPECT_EQ(Object::down_cast<Node>(friends[0].get_validated_object()), copy_b);
	EXPECT_EQ(Object::down_cast<Node>(friends[1].get_validated_object()), scene.outside);
	// Redirecting the elements has to happen in an array of the copy's own; done in a shared one
	// it would also change the source.
	EXPECT_EQ(scene.a->get_friends()[0].get_validated_object(), scene.b) << "the source's array is untouched";
	// A resource marked always-duplicate is copied.
	ASSERT_TRUE(copy_a->get_gear().is_valid());
	EXPECT_NE(copy_a->get_gear(), scene.gear);
	// The copied persistent connection reaches the copy.
	copy_a->emit_signal("renamed");
	// The count goes up on the copied root and stays 0 on the source, so the signal crossed no
	// border between the two trees.
	EXPECT_EQ(Object::down_cast<DupProbeNode>(copy)->pings, 1);
	EXPECT_EQ(scene.root->pings, 0);
	memdelete(copy);
}

void write_dup_fixture(const std::string &p_path, const std::string &p_text) {
	// Binary mode keeps the line ends as written on every platform.
	std::ofstream out(p_path, std::ios::binary);
	out << p_text;
}

TEST_F(NodeDuplicationTest, InstanceRootsAreInstantiatedAgainWithTheirHiddenNodes) {
	TempFolder dir;
	const std::string sub_path = dir.get() + "/part.zscn";
	// The file gives the instance a score of 3 and two children, Inner and Second. The checks
	// below depend on these values.
	write_dup_fixture(sub_path, "[qz_scene format=3]\n\n[node name=\"Part\" type=\"DupProbeNode\"]\nscore = 3\n\n"
								"[node name=\"Inner\" type=\"Node\" parent=\".\"]\n\n[node name=\"Second\" type=\"Node\" parent=\".\"]\n");
	// The parsed scene stays reachable by its path, which matters because copying an instance root
	// goes back to its scene file and does not copy the nodes one by one.
	Ref<PackedScene> part = ResourceLoader::load(String::parse_utf8(sub_path.c_str()), "", ResourceFormatLoader::CACHE_MODE_REUSE);
	ASSERT_TRUE(part.is_valid());
	Node *root = dup_named("Root");
	Node *instance = part->instantiate();
	ASSERT_NE(instance, nullptr);
	root->add_child(instance);
	// Owned by the outer scene, as an instance placed in another scene is, while its own children
	// belong to the instance.
	instance->set_owner(root);
	// Differs from the 3 in the file, so an 8 in the copy can only come from the source node.
	Object::down_cast<DupProbeNode>(instance)->set_score(8);
	// A node added below the instance's own child, owned by the outer scene: a hidden root.
	Node *inner = instance->get_node(NodePath("Inner"));
	Node *extra = dup_named("Extra", inner, root);
	// Before is added after Extra and then moved ahead of it, so the copy has to follow the order
	// of the children and not the order in which they were made.
	dup_named("Before", inner, root);
	inner->move_child(extra, 1);

	Node *copy = instance->duplicate();
	ASSERT_NE(copy, nullptr);
	// The copy is an instance of the same file again, not a loose set of nodes.
	EXPECT_EQ(copy->get_scene_file_path(), String::parse_utf8(sub_path.c_str()));
	EXPECT_EQ(Object::down_cast<DupProbeNode>(copy)->get_score(), 8) << "stored values override the instance's";
	// These are Inner and Second, made by instantiating the file; copying them from the source as
	// well would give four.
	EXPECT_EQ(copy->get_child_count(), 2) << "the instance's own children are not copied twice";
	Node *copy_inner = copy->get_node_or_null(NodePath("Inner"));
	ASSERT_NE(copy_inner, nullptr);
	// Neither child is in the scene file. They come from the source, found by their owner and
	// attached at the matching place in the new instance.
	ASSERT_EQ(copy_inner->get_child_count(), 2);
	EXPECT_EQ(copy_inner->get_child(0)->get_name(), StringName("Before"));
	EXPECT_EQ(copy_inner->get_child(1)->get_name(), StringName("Extra"));
	memdelete(copy);
	memdelete(root);
}

TEST_F(NodeDuplicationTest, APlaceholderIsCopiedAsOneAndAnUnloadableInstanceFailsTheCopy) {
	InstancePlaceholder *placeholder = memnew(InstancePlaceholder);
	placeholder->set_instance_path("res://later.zscn");
	Node *copy = placeholder->duplicate();
	ASSERT_NE(copy, nullptr) << "a placeholder is copied as a placeholder though its class has no creator";
	ASSERT_NE(Object::down_cast<InstancePlaceholder>(copy), nullptr);
	EXPECT_EQ(Object::down_cast<InstancePlaceholder>(copy)->get_instance_path(), "res://later.zscn");
	memdelete(copy);

	// A child whose scene file cannot be loaded fails the whole copy.
	Node *holder = dup_named("Holder");
	InstancePlaceholder *inner = memnew(InstancePlaceholder);
	// Placed ahead of the bad child, so the copy is already under way when it fails; the caller
	// still gets null and not a partial tree.
	holder->add_child(inner);
	Node *bad = memnew(Node);
	// The path marks this node as the root of an instance, so copying it means loading the file,
	// and that cannot succeed.
	bad->set_scene_file_path("res://missing.zscn");
	holder->add_child(bad);
	ErrorCapture capture;
	EXPECT_EQ(holder->duplicate(), nullptr);
	ASSERT_FALSE(capture.errors.empty());
	// The last error is the one checked, since the failed load may report errors of its own before
	// it.
	EXPECT_EQ(capture.errors.back().error, "Parameter \"dupe\" is null.");
	EXPECT_EQ(capture.errors.back().message, "Failed to duplicate node.");
	memdelete(holder);
	memdelete(placeholder);
}

// ---- Replacement.

TEST_F(NodeDuplicationTest, ReplaceByMovesChildrenOwnedNodesAndPersistentConnections) {
	Node *root = dup_named("Root");
	tree->get_root()->add_child(root);
	Node *first = dup_named("First", root, root);
	DupProbeNode *old_node = memnew(DupProbeNode);
	old_node->set_name("Old");
	root->add_child(old_node);
	old_node->set_owner(root);
	dup_named("Last", root, root);
	Node *child = dup_named("Child", old_node, root);
	Node *grand = dup_named("Grand", child, root);
	Node *internal = memnew(Node);
	internal->set_name("Internal");
	// An internal child belongs to the inner make-up of its node, so it should not go over to the
	// replacement.
	old_node->add_child(internal, false, Node::INTERNAL_MODE_FRONT);
	old_node->add_to_group("persist", true);
	old_node->add_to_group("plain", false);
	first->connect("renamed", Callable(old_node, "ping"), Object::CONNECT_PERSIST);
	// Not persistent, so it is expected to be left behind, unlike the connection above.
	first->connect("ready", Callable(old_node, "ping"));

	DupProbeNode *new_node = memnew(DupProbeNode);
	new_node->set_name("New");
	// The second argument asks for the groups to be carried over; persistent and plain ones both
	// come along.
	old_node->replace_by(new_node, true);

	EXPECT_EQ(new_node->get_parent(), root);
	// Old stood between First and Last, so the new node gets index 1 and is not added at the end.
	EXPECT_EQ(new_node->get_index(), 1) << "the replaced node's place among its siblings";
	EXPECT_EQ(old_node->get_parent(), nullptr);
	EXPECT_EQ(new_node->get_owner(), root);
	EXPECT_EQ(child->get_parent(), new_node);
	// Child and Grand change their place in the tree, but Root is still above them afterwards, so
	// their owner holds.
	EXPECT_EQ(child->get_owner(), root);
	EXPECT_EQ(grand->get_owner(), root);
	EXPECT_EQ(internal->get_parent(), old_node) << "internal children stay";
	EXPECT_EQ(old_node->get_child_count(true), 1);
	EXPECT_TRUE(new_node->is_in_group("persist"));
	EXPECT_TRUE(new_node->is_in_group("plain"));
	EXPECT_TRUE(first->is_connected("renamed", Callable(new_node, "ping")));
	EXPECT_FALSE(first->is_connected("renamed", Callable(old_node, "ping")));
	EXPECT_FALSE(first->is_connected("ready", Callable(new_node, "ping")));
	// Old is out of the tree and still has its internal child, so it is left to the test to
	// delete.
	memdelete(old_node);
}

TEST_F(NodeDuplicationTest, ReplaceByTakesOwnershipOfWhatTheReplacedNodeOwned) {
	Node *old_scene = dup_named("OldScene");
	// The inner call makes Mid below OldScene, and its result is the parent of Owned, so the owner
	// sits two levels above.
	Node *owned = dup_named("Owned", dup_named("Mid", old_scene, old_scene), old_scene);
	Node *new_scene = dup_named("NewScene");
	// Neither node has a parent, so there is no place to take over; only the children and their
	// ownership move.
	old_scene->replace_by(new_scene);
	// Here the owner is the replaced node itself. It is no longer an ancestor after the move, so
	// the role passes to the new node, whereas a third node as owner would simply stay.
	EXPECT_EQ(owned->get_owner(), new_scene);
	EXPECT_EQ(new_scene->get_node_or_null(NodePath("Mid/Owned")), owned);
	memdelete(old_scene);
	memdelete(new_scene);
}

TEST_F(NodeDuplicationTest, ReplaceByRefusesAParentedNodeAndTheNodeItself) {
	Node *root = dup_named("Root");
	Node *a = dup_named("A", root);
	Node *b = dup_named("B", root);
	Node *loner = dup_named("Loner");
	Node *kid = dup_named("Kid", loner);
	ErrorCapture capture;
	// B already sits below Root, and a replacement has to be free to take over the place.
	a->replace_by(b);
	EXPECT_EQ(capture.last_error(), "Condition \"p_node->data.parent\" is true.");
	a->replace_by(nullptr);
	EXPECT_EQ(capture.last_error(), "Required object \"rp_node\" is null.");
	// A parentless node replaced by itself would hand its children to itself for ever.
	loner->replace_by(loner);
	EXPECT_EQ(capture.last_error(), "Condition \"p_node == this\" is true.");
	// The refused calls changed nothing: Kid and A are where they were.
	EXPECT_EQ(kid->get_parent(), loner);
	EXPECT_EQ(a->get_parent(), root);
	memdelete(loner);
	memdelete(root);
}

TEST_F(NodeDuplicationTest, ReplaceByDropsConnectionsToMissingMethods) {
	Node *root = dup_named("Root");
	DupProbeNode *old_node = memnew(DupProbeNode);
	old_node->set_name("Old");
	root->add_child(old_node);
	root->connect("renamed", Callable(old_node, "ping"), Object::CONNECT_PERSIST);
	Node *plain = dup_named("Plain");
	// A node without a script but without the method: still connected (a script may add it).
	old_node->replace_by(plain);
	// Neither the class Node nor a script offers "ping" here, yet the connection is made, because
	// without a script the method may still turn up later.
	EXPECT_TRUE(root->is_connected("renamed", Callable(plain, "ping")));
	memdelete(old_node);

	DupProbeNode *second = memnew(DupProbeNode);
	second->set_name("Second");
	Node *scripted = dup_named("Scripted");
	Ref<DupScript> script;
	script.instantiate();
	// Now there is a script, and its instance says no to every method, so "ping" is known to be
	// missing.
	scripted->set_script(Variant(script.ptr()));
	root->add_child(second);
	// Uses another signal than the first half, whose connection from Root to Plain is still in
	// place.
	root->connect("tree_exited", Callable(second, "ping"), Object::CONNECT_PERSIST);
	ErrorCapture capture;
	second->replace_by(scripted);
	ASSERT_FALSE(capture.errors.empty());
	// "Continuing" means that only this connection is skipped, and the replacement goes on with
	// the rest.
	EXPECT_EQ(capture.errors[0].error, "Condition \"!valid\" is true. Continuing.");
	// The message names the class of the replaced node, where the method does exist, and not that
	// of the scripted one.
	EXPECT_EQ(capture.errors[0].message, "Attempt to connect signal 'Node.tree_exited' to nonexistent method 'DupProbeNode.ping'.");
	EXPECT_FALSE(root->is_connected("tree_exited", Callable(scripted, "ping")));
	memdelete(second);
	memdelete(root);
}

// ---- Reparenting.

TEST_F(NodeDuplicationTest, ReparentKeepsOwnersUnderTheSameOwner) {
	Node *root = dup_named("Root");
	tree->get_root()->add_child(root);
	Node *left = dup_named("Left", root, root);
	Node *right = dup_named("Right", root, root);
	Node *moving = dup_named("Moving", left, root);
	Node *below = dup_named("Below", moving, root);
	// Has no owner to begin with, so it shows that reparenting restores owners but does not hand
	// out new ones.
	Node *free_child = dup_named("Free", moving);
	// Moving leaves its parent and joins another, and that would clear owners on the way. Root is
	// above both Left and Right, so it is put back for Moving and for Below.
	moving->reparent(right);
	EXPECT_EQ(moving->get_parent(), right);
	EXPECT_EQ(moving->get_owner(), root);
	EXPECT_EQ(below->get_owner(), root);
	EXPECT_EQ(free_child->get_owner(), nullptr);

	// To the current parent: nothing changes.
	Node *sibling = dup_named("Sibling", right, root);
	const int index = moving->get_index();
	// Really removing and adding it again would put Moving behind Sibling and swap the indices 0
	// and 1, so an unchanged index shows that nothing was moved.
	moving->reparent(right);
	EXPECT_EQ(moving->get_index(), index);
	EXPECT_EQ(sibling->get_index(), 1);

	// Out of the owner's scene, inside the tree: the owner goes.
	Node *elsewhere = dup_named("Elsewhere", tree->get_root());
	// Elsewhere hangs from the tree's root next to Root, so Root is an ancestor of neither Moving
	// nor Below any longer, and both lose it as owner.
	moving->reparent(elsewhere);
	EXPECT_EQ(moving->get_owner(), nullptr);
	EXPECT_EQ(below->get_owner(), nullptr);
}

TEST_F(NodeDuplicationTest, ReparentRefusals) {
	Node *root = dup_named("Root");
	Node *a = dup_named("A", root);
	Node *loner = dup_named("Loner");
	struct Case {
		Node *node;
		Node *parent;
		const char *error;
		const char *message;
	};
	// One row for each refusal: no target, no present parent, and the node as its own target. An
	// empty message means that the error text stands alone.
	const Case cases[] = {
		{ a, nullptr, "Required object \"rp_parent\" is null.", "" },
		{ loner, root, "Parameter \"data.parent\" is null.", "Node needs a parent to be reparented." },
		{ a, a, "Condition \"p_parent == this\" is true.", "Can't reparent 'A' to itself." },
	};
	for (const Case &c : cases) {
		// A new capture for each row, so the count of exactly one error belongs to that row.
		ErrorCapture capture;
		// Null for Loner, so the comparison below also proves that the refused call did not give
		// it a parent.
		Node *before = c.node->get_parent();
		c.node->reparent(c.parent);
		ASSERT_EQ(capture.errors.size(), 1u) << c.error;
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, c.message);
		EXPECT_EQ(c.node->get_parent(), before);
	}
	// Still without a parent after the refusal, so deleting Root would not reach it.
	memdelete(loner);
	memdelete(root);
}

} // namespace
