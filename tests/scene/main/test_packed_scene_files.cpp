// Scene files written and read back: the exact text of a saved scene (nodes, node references,
// groups, an instanced sub-scene, a placeholder, connections with binds and flags), saves that
// repeat byte for byte through load, instantiate and pack, and the scene-only rules of the saver.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/config/project_settings.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/object/class_db.h"
#include "scene/main/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"
#include "tests/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A node with a stored number and a node reference, and a method to connect to.
class ScnProbe : public Node {
	ZCLASS(ScnProbe, Node);

	int score = 0;
	// The id is kept instead of a pointer, so get_buddy() looks the node up on each call and does
	// not hold on to its address.
	ObjectID buddy;

protected:
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_score", &ScnProbe::set_score);
		ClassDB::bind_method("get_score", &ScnProbe::get_score);
		ClassDB::bind_method("set_buddy", &ScnProbe::set_buddy);
		ClassDB::bind_method("get_buddy", &ScnProbe::get_buddy);
		ClassDB::bind_method("ping", &ScnProbe::ping);
		ClassDB::bind_method("set_gear", &ScnProbe::set_gear);
		ClassDB::bind_method("get_gear", &ScnProbe::get_gear);
		ClassDB::bind_method("set_kit", &ScnProbe::set_kit);
		ClassDB::bind_method("get_kit", &ScnProbe::get_kit);
		// Properties name their setter and getter by string, so these names must match the methods
		// bound above.
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "score"), "set_score", "get_score");
		// The node type hint is what makes this object property a node reference. In the saved
		// text it becomes a NodePath and the property is listed under node_paths, unlike gear,
		// which is hinted as a resource.
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "buddy", PROPERTY_HINT_NODE_TYPE, "Node"), "set_buddy", "get_buddy");
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "gear", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_gear", "get_gear");
		ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "kit"), "set_kit", "get_kit");
	}

public:
	int pings = 0;
	Variant last_ping;
	Ref<Resource> gear;
	Array kit;
	void set_gear(const Ref<Resource> &p_gear) { gear = p_gear; }
	Ref<Resource> get_gear() const { return gear; }
	void set_kit(const Array &p_kit) { kit = p_kit; }
	Array get_kit() const { return kit; }
	void set_score(int p_score) { score = p_score; }
	int get_score() const { return score; }
	// Passing null clears the reference by storing an empty id.
	void set_buddy(Node *p_buddy) { buddy = p_buddy ? p_buddy->get_instance_id() : ObjectID(); }
	Node *get_buddy() const { return ObjectDB::get_instance<Node>(buddy); }
	void ping(const Variant &p_value) {
		pings++;
		last_ping = p_value;
	}
};

std::string scn_read(const std::string &p_path) {
	// Binary mode keeps line endings as they are on disk, so the comparisons see the exact bytes.
	// A file that cannot be opened reads as an empty string.
	std::ifstream in(p_path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void scn_write(const std::string &p_path, const std::string &p_text) {
	// The stream closes when the function returns, so the whole text is on disk before a loader
	// opens the path.
	std::ofstream out(p_path, std::ios::binary);
	out << p_text;
}

String scn_engine(const std::string &p_path) {
	return String::parse_utf8(p_path.c_str());
}

// Each test gets a folder with two small scene files, one to be instanced and one to stand behind
// a placeholder. make_scene() builds a tree that uses both, and expected_text() is the file that
// this tree must produce, so the two have to be changed together.
class PackedSceneFileTest : public testing::Test {
protected:
	TempFolder dir;
	std::string sub_path;
	std::string later_path;

	void SetUp() override {
		// The scene files name ScnProbe as a node type, so the class must be registered before any
		// of them is instantiated.
		ClassDB::register_class<ScnProbe>();
		sub_path = dir.get() + "/sub.zscn";
		later_path = dir.get() + "/later.zscn";
		// The stored score of 3 matters: make_scene() sets 9 on its instance, and it is this
		// difference that puts the score into the outer file.
		scn_write(sub_path, "[qz_scene format=3]\n\n[node name=\"Sub\" type=\"ScnProbe\"]\nscore = 3\n\n[node name=\"Inner\" type=\"Node\" parent=\".\"]\n");
		scn_write(later_path, "[qz_scene format=3]\n\n[node name=\"Later\" type=\"ScnProbe\"]\n\n[node name=\"Deep\" type=\"Node\" parent=\".\"]\n");
	}

	static Node *own(Node *p_parent, Node *p_child, const char *p_name, Node *p_owner, int p_unique_id) {
		p_child->set_name(p_name);
		p_parent->add_child(p_child);
		// The owner is set after add_child() because an owner has to be an ancestor of the node.
		// It also marks the node as part of that scene, which is what packing goes by.
		p_child->set_owner(p_owner);
		// Fixed ids keep the saved text predictable, since packing replaces an id of 0 with a new
		// one.
		p_child->set_unique_id(p_unique_id);
		return p_child;
	}

	// Root has A (score 7, buddy B, two groups), B (a probe too) with C, an instance of sub.zscn (score 9) and a
	// placeholder of later.zscn (score 3). A's "renamed" reaches B's ping with one bound value;
	// B's "ready" reaches Root's queue_free, deferred.
	Node *make_scene() {
		Node *root = memnew(Node);
		root->set_name("Root");
		root->set_unique_id(1);
		ScnProbe *a = Object::down_cast<ScnProbe>(own(root, memnew(ScnProbe), "A", root, 2));
		Node *b = own(root, memnew(ScnProbe), "B", root, 3);
		own(b, memnew(Node), "C", root, 4);
		// Loading by path gives the sub-scene the path that the saver writes as an external
		// resource.
		Ref<PackedScene> sub = ResourceLoader::load(scn_engine(sub_path));
		EXPECT_TRUE(sub.is_valid());
		Node *instance = own(root, sub->instantiate(), "Sub", root, 5);
		Object::down_cast<ScnProbe>(instance)->set_score(9);
		InstancePlaceholder *placeholder = memnew(InstancePlaceholder);
		placeholder->set_instance_path(scn_engine(later_path));
		placeholder->set_scene_file_path(scn_engine(later_path));
		placeholder->set_scene_instance_load_placeholder(true);
		// The placeholder has no score property of its own. It keeps the value for the node it
		// stands for, and the saver writes it under the placeholder's entry.
		placeholder->set("score", 3);
		own(root, placeholder, "Later", root, 6);

		a->set_score(7);
		// A and B are siblings, so the reference is saved as seen from A: "../B".
		a->set_buddy(b);
		// The groups are added in reverse alphabetical order, while the file lists them sorted.
		// The third group is not persistent and so must not show up in the file.
		a->add_to_group("zeta", true);
		a->add_to_group("alpha", true);
		a->add_to_group("passing", false);
		Array binds;
		binds.push_back(4);
		// The persist flag makes the connection part of the saved scene. Here it is the sole flag,
		// and the expected line carries no flags field.
		a->connect("renamed", Callable(b, "ping").bindv(binds), Object::CONNECT_PERSIST);
		// Deferred is 1 and persist is 2, which together give the flags=3 of the expected text.
		b->connect("ready", Callable(root, "queue_free"), Object::CONNECT_PERSIST | Object::CONNECT_DEFERRED);
		return root;
	}

	std::string expected_text() const {
		// The paths are filled in when the test runs because the folder changes from run to run. B
		// has no score line since 0 is the class default, and Sub and Later have no type because
		// that comes from the scene they refer to. Sub's node Inner is missing as well: it belongs
		// to the sub-scene and is unchanged.
		return "[qz_scene format=3]\n\n"
			   "[ext_resource type=\"PackedScene\" path=\"" + sub_path + "\" id=\"1\"]\n\n"
			   "[node name=\"Root\" type=\"Node\" unique_id=1]\n\n"
			   "[node name=\"A\" type=\"ScnProbe\" parent=\".\" unique_id=2 node_paths=PackedStringArray(\"buddy\") groups=[\"alpha\", \"zeta\"]]\n"
			   "score = 7\n"
			   "buddy = NodePath(\"../B\")\n\n"
			   "[node name=\"B\" type=\"ScnProbe\" parent=\".\" unique_id=3]\n\n"
			   "[node name=\"C\" type=\"Node\" parent=\"B\" unique_id=4]\n\n"
			   "[node name=\"Sub\" parent=\".\" unique_id=5 instance=ExtResource(\"1\")]\n"
			   "score = 9\n\n"
			   "[node name=\"Later\" parent=\".\" unique_id=6 instance_placeholder=\"" + later_path + "\"]\n"
			   "score = 3\n\n"
			   "[connection signal=\"renamed\" from=\"A\" to=\"B\" method=\"ping\" binds= [4]]\n"
			   "[connection signal=\"ready\" from=\"B\" to=\".\" method=\"queue_free\" flags=3]\n";
	}
};

TEST_F(PackedSceneFileTest, ASavedSceneHasTheFormatsText) {
	Node *root = make_scene();
	Ref<PackedScene> scene;
	scene.instantiate();
	ASSERT_EQ(scene->pack(root), OK);
	const std::string path = dir.get() + "/main.zscn";
	ASSERT_EQ(ResourceSaver::save(scene, scn_engine(path)), OK);
	EXPECT_EQ(scn_read(path), expected_text());
	memdelete(root);
}

TEST_F(PackedSceneFileTest, LoadSaveAndInstantiatePackSaveRepeatTheBytes) {
	const std::string first = dir.get() + "/first.zscn";
	scn_write(first, expected_text());
	// Ignoring the cache forces a real parse of the file instead of handing back a resource loaded
	// earlier.
	Ref<PackedScene> loaded = ResourceLoader::load(scn_engine(first), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(loaded.is_valid());
	const std::string second = dir.get() + "/second.zscn";
	// The first leg goes from loaded state straight to file, with no nodes made in between.
	ASSERT_EQ(ResourceSaver::save(loaded, scn_engine(second)), OK);
	EXPECT_EQ(scn_read(second), expected_text());

	// The second leg goes through real nodes: what instantiate() builds must pack into the same
	// tables, or the third file would differ.
	Node *root = loaded->instantiate();
	ASSERT_NE(root, nullptr);
	ScnProbe *a = Object::down_cast<ScnProbe>(root->get_node_or_null(NodePath("A")));
	ASSERT_NE(a, nullptr);
	// The stored NodePath "../B" has been turned back into the node of this new tree.
	EXPECT_EQ(a->get_buddy(), root->get_node_or_null(NodePath("B")));
	EXPECT_EQ(a->get_unique_id(), 2);
	InstancePlaceholder *later = Object::down_cast<InstancePlaceholder>(root->get_node_or_null(NodePath("Later")));
	ASSERT_NE(later, nullptr);
	EXPECT_EQ(later->get_instance_path(), scn_engine(later_path));
	EXPECT_TRUE(later->get_scene_instance_load_placeholder());
	EXPECT_EQ(int(later->get("score")), 3);

	Ref<PackedScene> repacked;
	repacked.instantiate();
	ASSERT_EQ(repacked->pack(root), OK);
	const std::string third = dir.get() + "/third.zscn";
	ASSERT_EQ(ResourceSaver::save(repacked, scn_engine(third)), OK);
	EXPECT_EQ(scn_read(third), expected_text());

	// The bound value came through.
	List<Object::Connection> connections;
	a->get_signal_connection_list("renamed", &connections);
	ASSERT_EQ(connections.size(), 1);
	EXPECT_EQ(connections.front()->get().callable.get_object(), root->get_node_or_null(NodePath("B")));
	// The tree is not inside a SceneTree, so the signal is emitted by hand. The signal brings no
	// arguments, so the bound 4 is the one value ping receives, and it arrives at once because the
	// connection is not deferred.
	a->emit_signal("renamed");
	EXPECT_EQ(Object::down_cast<ScnProbe>(root->get_node_or_null(NodePath("B")))->last_ping, Variant(4));
	Array expected_binds;
	expected_binds.push_back(4);
	EXPECT_EQ(connections.front()->get().callable.get_bound_arguments(), expected_binds);
	memdelete(root);
}

TEST_F(PackedSceneFileTest, TheBundledTablesSurviveAFreshState) {
	Node *root = make_scene();
	// Packing works on a SceneState alone. A PackedScene is needed further down just to
	// instantiate it.
	Ref<SceneState> state;
	state.instantiate();
	ASSERT_EQ(state->pack(root), OK);
	const Dictionary bundled = state->get_bundled_scene();
	Ref<SceneState> fresh;
	fresh.instantiate();
	// The dictionary is the sole input of the fresh state, so whatever it failed to carry would be
	// missing from the copy.
	fresh->set_bundled_scene(bundled);
	Ref<PackedScene> holder;
	holder.instantiate();
	// The holder drops its own empty state and uses the refilled one, which makes instantiate()
	// work from the dictionary's data.
	holder->replace_state(fresh);
	Node *copy = holder->instantiate();
	ASSERT_NE(copy, nullptr);
	Ref<SceneState> again;
	again.instantiate();
	ASSERT_EQ(again->pack(copy), OK);
	// Comparing whole dictionaries covers names, values, groups, connections and ids in one step.
	EXPECT_EQ(again->get_bundled_scene(), bundled);
	memdelete(copy);
	memdelete(root);
}

TEST_F(PackedSceneFileTest, OnlyScenesGoToSceneFilesAndScenesInResourceFilesAreResources) {
	Ref<Resource> plain;
	plain.instantiate();
	const std::string bad = dir.get() + "/plain.zscn";
	EXPECT_EQ(ResourceSaver::save(plain, scn_engine(bad)), ERR_FILE_UNRECOGNIZED);
	// The refusal has to come before the file is opened, so that no empty file stays behind.
	EXPECT_FALSE(std::filesystem::exists(bad));

	Node *root = memnew(Node);
	root->set_name("Lone");
	root->set_unique_id(11);
	Ref<PackedScene> scene;
	scene.instantiate();
	ASSERT_EQ(scene->pack(root), OK);
	const std::string as_resource = dir.get() + "/lone.zres";
	// The front end offers only ".zscn" for scenes; the text saver itself takes any path.
	ASSERT_NE(ResourceFormatSaverText::singleton, nullptr);
	ASSERT_EQ(ResourceFormatSaverText::singleton->save(scene, scn_engine(as_resource)), OK);
	const std::string text = scn_read(as_resource);
	// A find that starts at position 0 and returns 0 is a prefix check. The header and the start
	// of the dictionary are fixed here, and the rest of the dictionary is left to the round trip
	// below.
	EXPECT_EQ(text.rfind("[qz_resource type=\"PackedScene\" format=3]\n\n[resource]\n_bundled = {", 0), 0u) << text;
	Ref<PackedScene> back = ResourceLoader::load(scn_engine(as_resource), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(back.is_valid());
	Node *copy = back->instantiate();
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->get_name(), StringName("Lone"));
	memdelete(copy);
	memdelete(root);
}

TEST_F(PackedSceneFileTest, PackingGivesEveryNodeAnIdOfItsOwn) {
	Node *root = memnew(Node);
	root->set_name("Root");
	// The three ids cover the cases in turn: 0 stands for no id yet, B's 7 is the first use, and
	// C's 7 is a duplicate.
	Node *a = own(root, memnew(Node), "A", root, 0);
	Node *b = own(root, memnew(Node), "B", root, 7);
	Node *c = own(root, memnew(Node), "C", root, 7);
	Ref<SceneState> state;
	state.instantiate();
	ASSERT_EQ(state->pack(root), OK);
	const Vector<int> &ids = state->get_node_ids();
	ASSERT_EQ(ids.size(), 4);
	HashSet<int> seen;
	for (int id : ids) {
		EXPECT_NE(id, 0);
		// The mask covers the bits above the lower 31, so a zero result means that the sign bit is
		// clear and the id is positive.
		EXPECT_EQ(id & ~0x7FFFFFFF, 0);
		seen.insert(id);
	}
	EXPECT_EQ(seen.size(), 4u);
	EXPECT_EQ(b->get_unique_id(), 7) << "the first holder keeps its id";
	EXPECT_NE(c->get_unique_id(), 7);
	// The ids follow the order of the packed nodes, with Root at 0 and A at 1. Storing the new id
	// in the node as well keeps later packs of the same tree stable.
	EXPECT_EQ(a->get_unique_id(), ids[1]) << "the new id is stored back into the node";
	memdelete(root);
}

TEST_F(PackedSceneFileTest, TheBinaryFormatCarriesTheSceneDictionaryByteForByte) {
	Node *root = make_scene();
	Ref<PackedScene> scene;
	scene.instantiate();
	ASSERT_EQ(scene->pack(root), OK);
	// The nodes can go before the save, because after packing the scene holds all it needs.
	memdelete(root);
	const std::string first = dir.get() + "/first.res";
	// The .res extension selects the binary saver, where .zscn selects the text one.
	ASSERT_EQ(ResourceSaver::save(scene, scn_engine(first)), OK);
	Ref<PackedScene> loaded = ResourceLoader::load(scn_engine(first), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(loaded.is_valid());
	EXPECT_EQ(loaded->get_state()->get_bundled_scene(), scene->get_state()->get_bundled_scene());
	// A loaded scene saved again repeats its bytes. (The first save of a scene made in memory names
	// the main resource by a local id instead of its path, so it is the loaded one that repeats.)
	ASSERT_EQ(ResourceSaver::save(loaded, scn_engine(first)), OK);
	const std::string loaded_bytes = scn_read(first);
	// With the cache in use, this load could return the resource that is already in memory, and
	// the bytes just written would go unread.
	Ref<PackedScene> loaded_again = ResourceLoader::load(scn_engine(first), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(loaded_again.is_valid());
	ASSERT_EQ(ResourceSaver::save(loaded_again, scn_engine(first)), OK);
	// Comparing inside EXPECT_TRUE keeps a failure from printing two binary files.
	EXPECT_TRUE(scn_read(first) == loaded_bytes) << "the second save differs";

	// Instantiated and packed again, the scene saves as text exactly as the original.
	Node *copy = loaded->instantiate();
	ASSERT_NE(copy, nullptr);
	Ref<PackedScene> repacked;
	repacked.instantiate();
	ASSERT_EQ(repacked->pack(copy), OK);
	memdelete(copy);
	const std::string text = dir.get() + "/from_binary.zscn";
	ASSERT_EQ(ResourceSaver::save(repacked, scn_engine(text)), OK);
	EXPECT_EQ(scn_read(text), expected_text());
}

TEST_F(PackedSceneFileTest, InstancesShareResourcesButCopyLocalOnesAndContainers) {
	Node *root = memnew(Node);
	root->set_name("Root");
	ScnProbe *a = Object::down_cast<ScnProbe>(own(root, memnew(ScnProbe), "A", root, 2));
	ScnProbe *b = Object::down_cast<ScnProbe>(own(root, memnew(ScnProbe), "B", root, 3));
	Ref<Resource> shared;
	shared.instantiate();
	Ref<Resource> local;
	local.instantiate();
	// This flag is the one difference between the two resources, so it alone decides whether an
	// instance shares or copies.
	local->set_local_to_scene(true);
	a->set_gear(shared);
	b->set_gear(local);
	Array kit;
	// The same local resource sits in A's array and in B's gear, so the test can check that both
	// places end up with one common copy.
	kit.push_back(local);
	kit.push_back(5);
	a->set_kit(kit);
	Ref<PackedScene> scene;
	scene.instantiate();
	ASSERT_EQ(scene->pack(root), OK);
	memdelete(root);

	Node *first = scene->instantiate();
	Node *second = scene->instantiate();
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	ScnProbe *first_a = Object::down_cast<ScnProbe>(first->get_node(NodePath("A")));
	ScnProbe *first_b = Object::down_cast<ScnProbe>(first->get_node(NodePath("B")));
	ScnProbe *second_b = Object::down_cast<ScnProbe>(second->get_node(NodePath("B")));
	EXPECT_EQ(first_a->get_gear(), shared) << "a resource that is not local to the scene is shared";
	EXPECT_NE(first_b->get_gear(), local) << "a local resource is copied for the instance";
	EXPECT_NE(first_b->get_gear(), second_b->get_gear()) << "each instance has its own copy";
	// The copy knows the root of the instance it was made for.
	EXPECT_EQ(first_b->get_gear()->get_local_scene(), first);
	EXPECT_EQ(first_a->get_kit()[0], Variant(first_b->get_gear())) << "one copy per scene serves every property";
	// The instance's array is its own: changing it leaves the stored value and other instances alone.
	Array first_kit = first_a->get_kit();
	// An Array variable shares its contents with the one it was copied from, so this push changes
	// the kit of the first instance itself. If instances shared their arrays, the second one would
	// now hold 3 items instead of 2.
	first_kit.push_back(6);
	ScnProbe *second_a = Object::down_cast<ScnProbe>(second->get_node(NodePath("A")));
	EXPECT_EQ(second_a->get_kit().size(), 2);
	memdelete(first);
	memdelete(second);
}

TEST_F(PackedSceneFileTest, ReloadingRefillsTheSameStateFromTheFile) {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	ASSERT_NE(settings, nullptr);
	// The resource path is a setting of the whole process, so it is remembered here and put back
	// at the end for the tests that follow.
	const String previous_root = settings->get_resource_path();
	settings->set_resource_path(scn_engine(dir.get()));
	scn_write(dir.get() + "/level.zscn", "[qz_scene format=3]\n\n[node name=\"Level\" type=\"Node\"]\n");
	Ref<PackedScene> scene = ResourceLoader::load("res://level.zscn", "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(scene.is_valid());
	// reload_from_path() goes by the path stored in the scene, so the test sets it explicitly
	// after a load that left the cache out.
	scene->set_path_cache("res://level.zscn");
	// Holding the state from before the reload lets the test tell a state that was refilled in
	// place from one that was swapped for a new object.
	const Ref<SceneState> state = scene->get_state();
	ASSERT_EQ(state->get_node_count(), 1);

	scn_write(dir.get() + "/level.zscn", "[qz_scene format=3]\n\n[node name=\"Level\" type=\"Node\"]\n\n[node name=\"Added\" type=\"Node\" parent=\".\" unique_id=9]\n");
	scene->reload_from_path();
	EXPECT_EQ(scene->get_state(), state) << "the same state object";
	ASSERT_EQ(state->get_node_count(), 2);
	EXPECT_EQ(state->get_node_name(1), StringName("Added"));
	EXPECT_EQ(state->get_node_unique_id(1), 9) << "ids come along with the reload";
	EXPECT_EQ(state->get_path(), "res://level.zscn");

	// Paths that are no files of the project are not reloaded.
	for (const char *path : { "", "res://level.zscn::1", "/tmp/elsewhere.zscn" }) {
		scene->set_path_cache(path);
		scene->reload_from_path();
		EXPECT_EQ(state->get_node_count(), 2) << path;
	}
	// Resetting also works in place: holders of the state see it become empty, and a scene with no
	// nodes cannot be instantiated.
	scene->reset_state();
	EXPECT_EQ(scene->get_state(), state);
	EXPECT_EQ(state->get_node_count(), 0);
	EXPECT_FALSE(scene->can_instantiate());
	settings->set_resource_path(previous_root);
}

TEST_F(PackedSceneFileTest, CopyingAStateKeepsItsNodeIdsAndANullSourceChangesNothing) {
	Node *root = make_scene();
	Ref<SceneState> source;
	source.instantiate();
	ASSERT_EQ(source->pack(root), OK);
	memdelete(root);
	Ref<SceneState> copy;
	copy.instantiate();
	ASSERT_EQ(copy->copy_from(source), OK);
	// The ids are compared on their own as well, so a loss of ids is reported separately from a
	// difference in the tables.
	EXPECT_EQ(copy->get_node_ids(), source->get_node_ids()) << "a reload must not lose the ids";
	EXPECT_EQ(copy->get_bundled_scene(), source->get_bundled_scene());
	ErrorCapture capture;
	EXPECT_EQ(copy->copy_from(Ref<SceneState>()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.last_error(), "Condition \"p_scene_state.is_null()\" is true. Returning: ERR_INVALID_PARAMETER");
	// The null check has to come before anything is cleared, so the earlier contents survive the
	// failed call.
	EXPECT_EQ(copy->get_node_count(), source->get_node_count());
}

} // namespace
