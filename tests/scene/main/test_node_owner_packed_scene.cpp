// Packing an owned node tree into a scene state and instantiating it back: records, the scene
// dictionary's layout and its refusals, node references, groups and persistent connections, and
// bad states that must fail without crashing, leaking or recursing.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/io/resource_loader.h"
#include "scene/resources/packed_scene.h"
#include "tests/temp_folder.h"

#include <fstream>

namespace {

// A node with one plain stored property and one node reference.
class PackedProbeNode : public Node {
	ZCLASS(PackedProbeNode, Node);

	int score = 0;
	// A plain pointer that owns nothing: the referenced node belongs to its parent in the tree.
	Node *buddy = nullptr;

protected:
	// The accessors are bound before the properties, because add_property refers to them by name.
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_score", &PackedProbeNode::set_score);
		ClassDB::bind_method("get_score", &PackedProbeNode::get_score);
		ClassDB::bind_method("set_buddy", &PackedProbeNode::set_buddy);
		ClassDB::bind_method("get_buddy", &PackedProbeNode::get_buddy);
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "score"), "set_score", "get_score");
		// The node type hint marks this object property as a node reference, so packing can store
		// it as a path and instantiating can point it at the matching new node.
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "buddy", PROPERTY_HINT_NODE_TYPE, "Node"), "set_buddy", "get_buddy");
	}

public:
	void set_score(int p_score) { score = p_score; }
	int get_score() const { return score; }
	void set_buddy(Node *p_buddy) { buddy = p_buddy; }
	Node *get_buddy() const { return buddy; }
};

class PackedSceneOwnerTest : public testing::Test {
protected:
	// Instantiating creates nodes from the stored type name, so the class database must know
	// "PackedProbeNode" before any test builds a scene.
	void SetUp() override { ClassDB::register_class<PackedProbeNode>(); }

	// Root owns A (score 7, group, buddy B) and B; C under B has no owner and is left out.
	static Node *make_scene() {
		// The caller owns the returned root, and deleting it deletes the whole tree, C included.
		Node *root = memnew(Node);
		root->set_name("Root");
		PackedProbeNode *a = memnew(PackedProbeNode);
		a->set_name("A");
		Node *b = memnew(Node);
		b->set_name("B");
		Node *c = memnew(Node);
		c->set_name("C");
		root->add_child(a);
		root->add_child(b);
		b->add_child(c);
		// Owners are set after the nodes are added, since an owner has to be an ancestor of the
		// node.
		a->set_owner(root);
		b->set_owner(root);
		a->set_score(7);
		a->set_buddy(b);
		// The second argument makes a group persistent. Only such groups are packed, so "enemies"
		// is stored and "transient" is lost.
		a->add_to_group("enemies", true);
		a->add_to_group("transient", false);
		// Two connections, but only this one carries the persist flag, so the packed state counts
		// one.
		a->connect("renamed", Callable(b, "queue_free"), Object::CONNECT_PERSIST);
		a->connect("ready", Callable(b, "queue_free"));
		return root;
	}
};

TEST_F(PackedSceneOwnerTest, PacksOwnedNodesWithChangedPropertiesGroupsAndPersistentConnections) {
	Node *root = make_scene();
	Ref<SceneState> state;
	state.instantiate();
	ASSERT_EQ(state->pack(root), OK);
	// The original is deleted before any check, so everything read below must come from the state
	// itself.
	memdelete(root);

	// Root, A and B give three records with the root at index 0. C has no owner and gets none.
	ASSERT_EQ(state->get_node_count(), 2 + 1);
	EXPECT_EQ(state->get_node_type(0), StringName("Node"));
	EXPECT_EQ(state->get_node_name(1), StringName("A"));
	EXPECT_EQ(state->get_node_type(1), StringName("PackedProbeNode"));
	EXPECT_EQ(state->get_node_name(2), StringName("B"));
	const Vector<StringName> groups = state->get_node_groups(1);
	ASSERT_EQ(groups.size(), 1);
	EXPECT_EQ(groups[0], StringName("enemies"));
	ASSERT_EQ(state->get_connection_count(), 1);
	EXPECT_EQ(state->get_connection_signal(0), StringName("renamed"));
	EXPECT_EQ(state->get_connection_method(0), StringName("queue_free"));
	EXPECT_EQ(state->get_node_ids().size(), 3);

	// The dictionary round trip gives equal tables.
	const Dictionary bundled = state->get_bundled_scene();
	EXPECT_EQ(int(bundled["version"]), 3);
	EXPECT_FALSE(bundled.has("base_scene"));
	Ref<SceneState> again;
	again.instantiate();
	again->set_bundled_scene(bundled);
	// Wrapping both sides in Variant compares the dictionaries by content, not by identity.
	EXPECT_EQ(Variant(again->get_bundled_scene()), Variant(bundled));

	Ref<PackedScene> scene;
	scene.instantiate();
	// The scene is given the state read back from the dictionary, so the checks below also cover
	// the round trip.
	scene->replace_state(again);
	Node *copy = scene->instantiate();
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->get_child_count(), 2);
	PackedProbeNode *a = Object::down_cast<PackedProbeNode>(copy->get_node_or_null(NodePath("A")));
	Node *b = copy->get_node_or_null(NodePath("B"));
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->get_child_count(), 0);
	EXPECT_EQ(a->get_score(), 7);
	// The reference must lead to the new B, since the B that was packed has been deleted.
	EXPECT_EQ(a->get_buddy(), b);
	EXPECT_EQ(a->get_owner(), copy);
	EXPECT_TRUE(a->is_in_group("enemies"));
	EXPECT_FALSE(a->is_in_group("transient"));
	List<Object::Connection> conns;
	a->get_signal_connection_list("renamed", &conns);
	ASSERT_EQ(conns.size(), 1);
	// The restored connection has the packed persist flag plus one extra bit, 32.
	EXPECT_EQ(conns.front()->get().flags, uint32_t(Object::CONNECT_PERSIST | 32));
	memdelete(copy);
}

TEST_F(PackedSceneOwnerTest, NameWordKeepsIndicesBelow16383Only) {
	Ref<SceneState> state;
	state.instantiate();
	const int name = state->add_name("N");
	const int type = state->add_name("Node");
	state->add_node(-1, -1, type, name, -1, -1, 1);
	state->add_node(0, 0, type, name, -1, 16382, 2);
	// 16382 is the largest index that survives the dictionary. 16383 reads back as -1, the same as
	// a node stored without an index.
	state->add_node(0, 0, type, name, -1, 16383, 3);
	Ref<SceneState> back;
	back.instantiate();
	back->set_bundled_scene(state->get_bundled_scene());
	EXPECT_EQ(back->get_node_index(0), -1);
	EXPECT_EQ(back->get_node_index(1), 16382);
	EXPECT_EQ(back->get_node_index(2), -1);
	// The first path sits at table index 0 and comes back with bit 30 set, so it differs from the
	// plain node index 0.
	EXPECT_EQ(state->add_node_path(NodePath("x")), 0x40000000);
}

TEST_F(PackedSceneOwnerTest, RefusedDictionariesLeaveTheStateUnchanged) {
	Node *root = make_scene();
	Ref<SceneState> state;
	state.instantiate();
	ASSERT_EQ(state->pack(root), OK);
	memdelete(root);
	const Dictionary good = state->get_bundled_scene();

	// Each case overwrites one key of a good dictionary, so the refusal can be traced to that key.
	struct Case {
		const char *what;
		const char *key;
		Variant value;
	};
	// Resizing this array does not touch the one inside the good dictionary. With the last word
	// gone, the final node record ends too early.
	PackedInt32Array cut = good["nodes"];
	cut.resize(cut.size() - 1);
	const Case cases[] = {
		{ "version too new", "version", 4 },
		{ "fewer words than records", "node_count", 1000 },
		{ "cut record", "nodes", cut },
		{ "negative count", "conn_count", -1 },
	};
	for (const Case &c : cases) {
		// Plain assignment would share the contents, and the change would then spoil the good
		// dictionary used for comparison.
		Dictionary bad = good.duplicate();
		bad[c.key] = c.value;
		ErrorCapture capture;
		state->set_bundled_scene(bad);
		EXPECT_FALSE(capture.errors.empty()) << c.what;
		// A refusal must be complete: no table may be replaced before the whole dictionary has
		// been accepted.
		EXPECT_EQ(Variant(state->get_bundled_scene()), Variant(good)) << c.what;
	}
	// A missing key needs its own steps, since the cases above can only replace values. The error
	// has to name the absent key.
	Dictionary missing = good.duplicate();
	missing.erase("conns");
	ErrorCapture capture;
	state->set_bundled_scene(missing);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE(capture.errors[0].error.find("!p_dictionary.has(\"conns\")"), std::string::npos);
}

TEST_F(PackedSceneOwnerTest, BadStatesFailWithoutLeaksOrEndlessRecursion) {
	Ref<PackedScene> scene;
	scene.instantiate();
	{
		ErrorCapture capture;
		EXPECT_EQ(scene->instantiate(), nullptr);
		EXPECT_FALSE(capture.errors.empty());
	}
	// This is the scene's own state, so records added here are what the next instantiate call
	// reads.
	Ref<SceneState> state = scene->get_state();
	const int type = state->add_name("Node");
	const int name = state->add_name("R");
	// A parent and owner of -1 mark the root. This record is valid, so the failure comes from the
	// second one: the name table has two entries and 99 lies outside it.
	state->add_node(-1, -1, type, name, -1, -1, 0);
	state->add_node(0, 0, type, 99, -1, -1, 0); // name index out of range
	{
		ErrorCapture capture;
		EXPECT_EQ(scene->instantiate(), nullptr);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].message, "Invalid scene: index out of range (name).");
	}
	// A scene whose child instances the scene itself.
	scene->clear();
	// The state is fetched again after the clear. The two names then get indices 0 and 1, which
	// the add_node calls below use as literals.
	state = scene->get_state();
	state->add_name("Node");
	state->add_name("R");
	// The value table now holds a reference to the scene that owns it, a cycle that reference
	// counting alone cannot free.
	const int self = state->add_value(scene);
	state->add_node(-1, -1, 0, 1, -1, -1, 0);
	// The child has no type of its own and is instanced from the value at index self. Expanding it
	// would add the same child again without end, so it must be detected.
	state->add_node(0, 0, SceneState::TYPE_INSTANTIATED, 1, self, -1, 0);
	{
		ErrorCapture capture;
		EXPECT_EQ(scene->instantiate(), nullptr);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].message, "Invalid scene: it contains itself.");
	}
	scene->clear(); // breaks the reference cycle through the value table
	{
		ErrorCapture capture;
		// The scene is empty again, yet the first error concerns the edit state, so that check
		// runs ahead of the one for an empty scene.
		EXPECT_EQ(scene->instantiate(PackedScene::GEN_EDIT_STATE_MAIN), nullptr);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].message, "Edit state is only for editors, does not work without tools compiled.");
	}
}

// Binary mode keeps the line ends as written on every platform. Opening replaces earlier content,
// and the stream closes on return, so the text is on disk before a loader reads it.
void write_packed_scene_fixture(const std::string &p_path, const std::string &p_text) {
	std::ofstream out(p_path, std::ios::binary);
	out << p_text;
}

TEST_F(PackedSceneOwnerTest, TextSceneWithAnInstancedSubSceneLoadsAndInstantiates) {
	TempFolder dir;
	const std::string sub_path = dir.get() + "/sub.zscn";
	const std::string main_path = dir.get() + "/main.zscn";
	write_packed_scene_fixture(sub_path, "[qz_scene format=3]\n\n[node name=\"Sub\" type=\"PackedProbeNode\"]\nscore = 3\n\n[node name=\"Inner\" type=\"Node\" parent=\".\"]\n");
	// A refers to ../B/Sub, which is listed after it, so the reference can only be resolved once
	// the later nodes exist. The node_paths entry marks buddy as such a reference rather than a
	// plain path value.
	write_packed_scene_fixture(main_path, "[qz_scene format=3]\n\n"
										  "[ext_resource type=\"PackedScene\" path=\"" + sub_path + "\" id=\"1\"]\n\n"
										  "[node name=\"Main\" type=\"Node\"]\n\n"
										  "[node name=\"A\" type=\"PackedProbeNode\" parent=\".\" groups=[\"enemies\"] node_paths=PackedStringArray(\"buddy\")]\n"
										  "score = 5\nbuddy = NodePath(\"../B/Sub\")\n\n"
										  "[node name=\"B\" type=\"Node\" parent=\".\"]\n\n"
										  "[node name=\"Sub\" parent=\"B\" instance=ExtResource(\"1\")]\nscore = 9\n\n"
										  "[connection signal=\"renamed\" from=\"A\" to=\"B\" method=\"queue_free\" binds=[4]]\n");
	// Starts as a failure, so the OK checked below must have been written by the loader.
	Error err = FAILED;
	Ref<PackedScene> scene = ResourceLoader::load(String::parse_utf8(main_path.c_str()), "", ResourceFormatLoader::CACHE_MODE_IGNORE, &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(scene.is_valid());
	Node *root = scene->instantiate();
	ASSERT_NE(root, nullptr);
	PackedProbeNode *a = Object::down_cast<PackedProbeNode>(root->get_node_or_null(NodePath("A")));
	PackedProbeNode *sub = Object::down_cast<PackedProbeNode>(root->get_node_or_null(NodePath("B/Sub")));
	ASSERT_NE(a, nullptr);
	ASSERT_NE(sub, nullptr);
	EXPECT_EQ(a->get_score(), 5);
	EXPECT_EQ(sub->get_score(), 9); // the instance's own value over the sub-scene's 3
	EXPECT_EQ(a->get_buddy(), sub);
	EXPECT_TRUE(a->is_in_group("enemies"));
	// The instance's root is owned by the main scene, while Inner is owned by the instance.
	// Packing relies on this boundary to tell the two scenes apart.
	EXPECT_EQ(sub->get_owner(), root);
	EXPECT_EQ(sub->get_scene_file_path(), String::parse_utf8(sub_path.c_str()));
	Node *inner = sub->get_node_or_null(NodePath("Inner"));
	ASSERT_NE(inner, nullptr);
	EXPECT_EQ(inner->get_owner(), sub);
	List<Object::Connection> conns;
	a->get_signal_connection_list("renamed", &conns);
	ASSERT_EQ(conns.size(), 1);
	// The connection has a bound argument, yet its callable must still report B as the target.
	EXPECT_EQ(conns.front()->get().callable.get_object(), root->get_node_or_null(NodePath("B")));

	// Packing the instance back stores the sub-scene root as one instanced record.
	Ref<SceneState> repacked;
	repacked.instantiate();
	ASSERT_EQ(repacked->pack(root), OK);
	// Main, A, B and Sub make four records. Inner gets none, because it comes back with the
	// sub-scene that Sub refers to.
	ASSERT_EQ(repacked->get_node_count(), 4);
	EXPECT_EQ(repacked->get_node_name(3), StringName("Sub"));
	// The loaded state also has Sub at index 3, and both records must name the same scene
	// resource.
	EXPECT_EQ(repacked->get_node_instance(3), Ref<Resource>(scene->get_state()->get_node_instance(3)));
	memdelete(root);
}

TEST_F(PackedSceneOwnerTest, MalformedSceneBodiesFailWithTheirMessage) {
	TempFolder dir;
	struct Case {
		const char *body;
		const char *message;
	};
	const Case cases[] = {
		{ "[node name=\"R\" type=\"Node\"]\n[connection to=\".\" signal=\"s\" method=\"m\"]\n", "missing 'from' field from connection tag" },
		{ "[node name=\"R\" type=\"Node\"]\n[editable]\n", "Missing 'path' field from editable tag" },
		{ "[node name=\"R\" instance_placeholder=\"res://x.zscn\"]\n", "Instance Placeholder can't be used for inheritance" },
		{ "[node name=\"R\" type=\"Node\"]\n[other]\n", "Unknown tag 'other' in file" },
	};
	// All cases reuse one path, so loading has to bypass the cache, or a later case could get an
	// earlier result.
	const std::string path = dir.get() + "/bad.zscn";
	for (const Case &c : cases) {
		write_packed_scene_fixture(path, std::string("[qz_scene format=3]\n\n") + c.body);
		// Starts as OK, so the corrupt-file code must come from the load itself.
		Error err = OK;
		ErrorCapture capture;
		Ref<Resource> res = ResourceLoader::load(String::parse_utf8(path.c_str()), "", ResourceFormatLoader::CACHE_MODE_IGNORE, &err);
		EXPECT_TRUE(res.is_null()) << c.body;
		EXPECT_EQ(err, ERR_FILE_CORRUPT) << c.body;
		// Loading may report several errors, and the text may sit in either field, so one match
		// anywhere is enough.
		bool found = false;
		for (const CapturedError &e : capture.errors) {
			found = found || e.error.find(c.message) != std::string::npos || e.message.find(c.message) != std::string::npos;
		}
		EXPECT_TRUE(found) << c.message;
	}
}

} // namespace
