// Scenes that inherit another: instantiating one records its base scene's state on the root, and
// packing the tree again stores the base reference and only what differs from the base (changed
// values, added groups and nodes, new connections), so the file saves back as it was read.
// Also the defaults a node takes from its scene states, and the comparison against them.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "scene/main/timer.h"
#include "scene/property_utils.h"
#include "scene/resources/packed_scene.h"
#include "tests/temp_folder.h"

#include <fstream>
#include <iterator>

namespace {

std::string inheritance_read(const std::string &p_path) {
	// Opened as binary so that the saved files are compared byte by byte.
	std::ifstream in(p_path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

String inheritance_engine_path(const std::string &p_path) {
	return String::parse_utf8(p_path.c_str());
}

// The inheriting scene as the saver writes it: the base as an instance of the root, the changed
// root value, a group added to a base node (which keeps its id), a node added under a base node
// (both parented by path, with the id path of that parent), a changed base node, and a new
// connection. The base's own connection and group are not repeated.
std::string inheritance_derived_text(const std::string &p_base) {
	// Kept has no entry of its own because nothing on it changed. It shows up merely as a parent
	// path, together with its id 2. Added is the one node with a type, since the others are made
	// by the base scene. The index gives the place among siblings: Deep is 0 and Added is 1 under
	// Kept, and Changed is 1 under the root.
	return "[qz_scene format=3]\n\n"
		   "[ext_resource type=\"PackedScene\" path=\"" + p_base + "\" id=\"1\"]\n\n"
		   "[node name=\"Derived\" unique_id=1 instance=ExtResource(\"1\")]\n"
		   "autostart = true\n\n"
		   "[node name=\"Deep\" parent=\"Kept\" parent_id_path=PackedInt32Array(2) index=\"0\" unique_id=4 groups=[\"deep\"]]\n\n"
		   "[node name=\"Added\" type=\"Node\" parent=\"Kept\" parent_id_path=PackedInt32Array(2) index=\"1\" unique_id=9]\n\n"
		   "[node name=\"Changed\" parent=\".\" index=\"1\" unique_id=3]\n"
		   "wait_time = 5.0\n\n"
		   "[connection signal=\"timeout\" from=\"Changed\" to=\"Kept/Added\" method=\"queue_free\"]\n";
}

// Works with a pair of files: the base scene, written fresh for each test, and a scene that
// inherits it. The expected text of the second serves both as input for loading and as the result
// that packing must give, so a change to the base text usually needs a matching change there.
class PackedSceneInheritanceTest : public testing::Test {
protected:
	TempFolder dir;
	std::string base_path;
	std::string derived_path;

	void write(const std::string &p_path, const std::string &p_text) {
		// The unnamed stream closes at the end of this statement, so the file is complete before
		// the next line loads it.
		std::ofstream(p_path, std::ios::binary) << p_text;
	}
	void SetUp() override {
		base_path = dir.get() + "/base.zscn";
		derived_path = dir.get() + "/derived.zscn";
		// The stored values are chosen for later comparisons. The root's wait_time of 2.0 and
		// Kept's one_shot differ from Timer's defaults, while Changed stores nothing, so its
		// wait_time is the class default of 1.0. Kept's connection to the root must not be
		// repeated by scenes that inherit this one.
		write(base_path, "[qz_scene format=3]\n\n"
						 "[node name=\"Base\" type=\"Timer\" unique_id=1 groups=[\"bases\"]]\n"
						 "wait_time = 2.0\n\n"
						 "[node name=\"Kept\" type=\"Timer\" parent=\".\" unique_id=2]\n"
						 "one_shot = true\n\n"
						 "[node name=\"Changed\" type=\"Timer\" parent=\".\" unique_id=3]\n\n"
						 "[node name=\"Deep\" type=\"Node\" parent=\"Kept\" unique_id=4]\n\n"
						 "[connection signal=\"timeout\" from=\"Kept\" to=\".\" method=\"stop\"]\n");
	}
	// This load uses the cache, so it returns the same state object that an inheriting scene
	// refers to while that scene is alive. The tests rely on this when they compare states by
	// identity.
	Ref<SceneState> base_state() { return Ref<PackedScene>(ResourceLoader::load(inheritance_engine_path(base_path)))->get_state(); }
	// The inheriting scene, written from its text and loaded.
	Ref<PackedScene> load_derived() {
		write(derived_path, inheritance_derived_text(base_path));
		// The result is null if the load fails, which is why callers check it before they
		// instantiate.
		return ResourceLoader::load(inheritance_engine_path(derived_path), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	}
};

TEST_F(PackedSceneInheritanceTest, AnInheritedTreePacksAsTheBaseReferenceAndItsDifferences) {
	Ref<PackedScene> base = ResourceLoader::load(inheritance_engine_path(base_path));
	ASSERT_TRUE(base.is_valid());
	Node *tree = base->instantiate();
	ASSERT_NE(tree, nullptr);
	// A tree becomes an inheriting scene once its root names the base scene's state.
	tree->set_base_scene_state(base->get_state());
	tree->set_name("Derived");
	Object::down_cast<Timer>(tree)->set_autostart(true);
	// The base stores no wait_time for Changed, so 5.0 differs from the class default and has to
	// be saved.
	Object::down_cast<Timer>(tree->get_node(NodePath("Changed")))->set_wait_time(5.0);
	Object::down_cast<Timer>(tree->get_node(NodePath("Kept")))->set_one_shot(true); // As the base has it.
	tree->get_node(NodePath("Kept/Deep"))->add_to_group("deep", true);
	tree->add_to_group("bases", true); // Already in the base.
	Node *added = memnew(Node);
	added->set_name("Added");
	tree->get_node(NodePath("Kept"))->add_child(added);
	// Without this owner the new node would not count as part of the scene, and packing would
	// leave it out.
	added->set_owner(tree);
	added->set_unique_id(9);
	// The persist flag makes this connection eligible for saving. The base does not have it, so it
	// becomes the one connection line of the derived file.
	tree->get_node(NodePath("Changed"))->connect("timeout", Callable(added, "queue_free"), Object::CONNECT_PERSIST);

	Ref<PackedScene> derived;
	derived.instantiate();
	ASSERT_EQ(derived->pack(tree), OK);
	// The number is a position in the state's table of values, not a node index.
	EXPECT_EQ(derived->get_state()->get_base_scene_idx(), 0) << "the base scene is the first value";
	ASSERT_EQ(ResourceSaver::save(derived, inheritance_engine_path(derived_path)), OK);
	EXPECT_EQ(inheritance_read(derived_path), inheritance_derived_text(base_path));
	memdelete(tree);
}

TEST_F(PackedSceneInheritanceTest, AnInheritedSceneInstantiatesAndSavesBackUnchanged) {
	const Ref<PackedScene> derived = load_derived();
	// A failed load gives a null root here, so the assertion below reports it instead of the test
	// crashing.
	Node *root = derived.is_valid() ? derived->instantiate() : nullptr;
	ASSERT_NE(root, nullptr);
	Timer *timer = Object::down_cast<Timer>(root);
	ASSERT_NE(timer, nullptr);
	EXPECT_EQ(root->get_name(), StringName("Derived"));
	EXPECT_TRUE(timer->has_autostart());
	EXPECT_EQ(timer->get_wait_time(), 2.0) << "from the base";
	EXPECT_TRUE(root->is_in_group("bases"));
	EXPECT_EQ(Object::down_cast<Timer>(root->get_node(NodePath("Changed")))->get_wait_time(), 5.0);
	EXPECT_TRUE(root->get_node(NodePath("Kept/Deep"))->is_in_group("deep"));
	ASSERT_NE(root->get_node_or_null(NodePath("Kept/Added")), nullptr);
	// A node added by the inheriting scene is owned by the root like the rest, so the next pack
	// includes it again.
	EXPECT_EQ(root->get_node(NodePath("Kept/Added"))->get_owner(), root);
	// The root remembers the state of the scene it inherits from, not that of the scene it was
	// made from. That lets a later pack compare against the base and write the same differences
	// again.
	EXPECT_EQ(root->get_base_scene_state(), Ref<PackedScene>(derived->get_state()->get_node_instance(0))->get_state());

	// Saved again from the tree: the same bytes.
	Ref<PackedScene> repacked;
	repacked.instantiate();
	// This pack needs no set_base_scene_state() call, because instantiating the inherited scene
	// has already recorded the base on the root.
	ASSERT_EQ(repacked->pack(root), OK);
	const std::string again = dir.get() + "/again.zscn";
	ASSERT_EQ(ResourceSaver::save(repacked, inheritance_engine_path(again)), OK);
	EXPECT_EQ(inheritance_read(again), inheritance_derived_text(base_path));

	// And through the scene dictionary into a fresh state: instantiating that and packing again
	// gives the same tables.
	const Dictionary bundled = repacked->get_state()->get_bundled_scene();
	Ref<PackedScene> fresh;
	fresh.instantiate();
	// Filling the state from the dictionary alone shows that the reference to the base scene
	// travels in it too.
	fresh->get_state()->set_bundled_scene(bundled);
	Node *copy = fresh->instantiate();
	ASSERT_NE(copy, nullptr);
	Ref<SceneState> third;
	third.instantiate();
	ASSERT_EQ(third->pack(copy), OK);
	// Equal dictionaries mean that the base reference, the values and the order of the tables all
	// survived the extra round.
	EXPECT_EQ(third->get_bundled_scene(), bundled);
	memdelete(copy);
	memdelete(root);
}

TEST_F(PackedSceneInheritanceTest, AnInstanceStoresOnlyWhatDiffersFromItsScene) {
	Ref<PackedScene> base = ResourceLoader::load(inheritance_engine_path(base_path));
	ASSERT_TRUE(base.is_valid());
	Node *root = memnew(Node);
	root->set_name("Outer");
	// Two instances of one scene are made: the first stays as it is apart from its name, and the
	// second gets one changed value. What is stored for them can then be compared side by side.
	Node *same = base->instantiate();
	same->set_name("Same");
	root->add_child(same);
	same->set_owner(root);
	Node *changed = base->instantiate();
	changed->set_name("Other");
	root->add_child(changed);
	changed->set_owner(root);
	Object::down_cast<Timer>(changed)->set_wait_time(3.0);
	Ref<SceneState> state;
	state.instantiate();
	ASSERT_EQ(state->pack(root), OK);
	// The records are Outer at 0, Same at 1 and Other at 2. The inner nodes Kept, Changed and Deep
	// of both instances get no records, because they come from the sub-scene.
	ASSERT_EQ(state->get_node_count(), 3);
	EXPECT_EQ(state->get_node_property_count(1), 0) << "wait_time 2 is what the sub-scene stores";
	// The root of the sub-scene stores 2.0, so the 3.0 set on this instance is its single
	// difference.
	ASSERT_EQ(state->get_node_property_count(2), 1);
	EXPECT_EQ(state->get_node_property_name(2, 0), StringName("wait_time"));
	EXPECT_EQ(state->get_node_property_value(2, 0), Variant(3.0));
	EXPECT_TRUE(state->get_node_groups(1).is_empty()) << "the sub-scene's own group is not repeated";
	EXPECT_EQ(state->get_connection_count(), 0) << "nor its own connection";
	memdelete(root);
}

TEST_F(PackedSceneInheritanceTest, AnEditableInstanceStoresItsChangedInnerNodes) {
	Ref<PackedScene> base = ResourceLoader::load(inheritance_engine_path(base_path));
	ASSERT_TRUE(base.is_valid());
	Node *root = memnew(Node);
	root->set_name("Outer");
	Node *instance = base->instantiate();
	instance->set_name("Inst");
	root->add_child(instance);
	instance->set_owner(root);
	// Without this mark the instance is treated as closed, and changes to the nodes inside it are
	// not stored.
	root->set_editable_instance(instance, true);
	// Kept gets a changed value and Deep just a new group, so each kind of difference is tested as
	// a reason to record an inner node.
	Object::down_cast<Timer>(instance->get_node(NodePath("Kept")))->set_wait_time(7.0);
	instance->get_node(NodePath("Kept/Deep"))->add_to_group("marked", true);

	Ref<PackedScene> outer;
	outer.instantiate();
	ASSERT_EQ(outer->pack(root), OK);
	const Ref<SceneState> state = outer->get_state();
	ASSERT_EQ(state->get_editable_instance_paths().size(), 1);
	EXPECT_EQ(state->get_editable_instance_paths()[0], NodePath("Inst"));
	// Root, the instance, and the two inner nodes with changes; Changed is as its scene has it.
	ASSERT_EQ(state->get_node_count(), 4);
	EXPECT_EQ(state->get_node_name(2), StringName("Kept"));
	EXPECT_EQ(state->get_node_type(2), StringName()) << "a node of the instanced part";
	// Paths in a state start from its own root, written as ".", so the instance's name comes
	// before the inner node.
	EXPECT_EQ(state->get_node_path(2), NodePath("./Inst/Kept"));
	ASSERT_EQ(state->get_node_property_count(2), 1);
	EXPECT_EQ(state->get_node_property_value(2, 0), Variant(7.0));
	EXPECT_EQ(state->get_node_name(3), StringName("Deep"));
	// Deep is recorded for its group alone, so it has a record with no properties.
	EXPECT_EQ(state->get_node_property_count(3), 0);
	EXPECT_EQ(state->get_node_groups(3), Vector<StringName>{ StringName("marked") });

	const std::string outer_path = dir.get() + "/outer.zscn";
	ASSERT_EQ(ResourceSaver::save(outer, inheritance_engine_path(outer_path)), OK);
	// Reading the file back checks that the saved form is complete: the value, the group and the
	// editable mark must all reach the new tree.
	Ref<PackedScene> loaded = ResourceLoader::load(inheritance_engine_path(outer_path), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(loaded.is_valid());
	Node *copy = loaded->instantiate();
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(Object::down_cast<Timer>(copy->get_node(NodePath("Inst/Kept")))->get_wait_time(), 7.0);
	EXPECT_TRUE(copy->get_node(NodePath("Inst/Kept/Deep"))->is_in_group("marked"));
	EXPECT_TRUE(copy->is_editable_instance(copy->get_node(NodePath("Inst"))));
	memdelete(copy);
	memdelete(root);
}

TEST_F(PackedSceneInheritanceTest, DefaultsComeFromTheScenesANodeWasMadeFrom) {
	const Ref<PackedScene> derived = load_derived();
	Node *root = derived.is_valid() ? derived->instantiate() : nullptr;
	ASSERT_NE(root, nullptr);
	Node *changed = root->get_node(NodePath("Changed"));
	Node *kept = root->get_node(NodePath("Kept"));

	// Relative to the scene's own root only the base scene counts; with no owner given, every
	// scene up the chain does, outer scene first.
	bool by_owner = true;
	// Changed exists in two states, the derived one and the base one. With root given as the
	// owner, the derived scene's own record is left out, since its values are the ones being
	// compared and not the defaults.
	const Vector<SceneState::PackState> own = PropertyUtils::build_node_states_stack(changed, root, &by_owner);
	EXPECT_FALSE(by_owner) << "the base scene has the node";
	ASSERT_EQ(own.size(), 1);
	EXPECT_EQ(own[0].state, base_state());
	EXPECT_EQ(own[0].state->get_node_name(own[0].node), StringName("Changed"));
	const Vector<SceneState::PackState> all = PropertyUtils::build_node_states_stack(changed);
	// The order matters: a look-up takes the value from the first state that has one, so the outer
	// scene's 5.0 hides what the base says.
	ASSERT_EQ(all.size(), 2);
	EXPECT_EQ(all[0].state, derived->get_state());
	EXPECT_EQ(all[1].state, base_state());

	bool valid = false;
	// The base scene has a record for Changed but stores no wait_time in it, so the search falls
	// through to Timer's own default of 1.0.
	EXPECT_EQ(PropertyUtils::get_property_default_value(changed, "wait_time", &valid, nullptr, false, root), Variant(1.0)) << "the class default";
	EXPECT_TRUE(valid);
	EXPECT_EQ(PropertyUtils::get_property_default_value(changed, "wait_time", &valid), Variant(5.0)) << "the outer scene's value";
	EXPECT_EQ(PropertyUtils::get_property_default_value(kept, "one_shot", &valid, nullptr, false, root), Variant(true)) << "the base scene's value";
	// A stack given by the caller is used as it is.
	const Vector<SceneState::PackState> kept_stack = PropertyUtils::build_node_states_stack(kept, root);
	bool class_default = true;
	// The flag starts as true and must come back false, because the value was found in a scene
	// state and not in the class.
	EXPECT_EQ(PropertyUtils::get_property_default_value(kept, "one_shot", &valid, &kept_stack, false, nullptr, &class_default), Variant(true));
	EXPECT_FALSE(class_default);
	// This pairs Kept with the stack built for Changed. The record for Changed has no one_shot, so
	// the answer is the class default, which shows that the given stack is used in place of one
	// built from the node.
	EXPECT_EQ(PropertyUtils::get_property_default_value(kept, "one_shot", &valid, &own, false, nullptr, &class_default), Variant(false)) << "Changed's stack: the class default";
	EXPECT_TRUE(class_default);

	bool instantiated_by_owner = false;
	Node *added = root->get_node(NodePath("Kept/Added"));
	// Added exists in no scene below the derived one, so relative to root nothing can supply
	// defaults. The flag tells this apart from a node for which no states were found for other
	// reasons.
	EXPECT_TRUE(PropertyUtils::build_node_states_stack(added, root, &instantiated_by_owner).is_empty());
	EXPECT_TRUE(instantiated_by_owner) << "a node of the scene's own";
	memdelete(root);
}

TEST_F(PackedSceneInheritanceTest, QueriesLookThroughToTheBaseScene) {
	// A state never instantiated has no node cache: path look-ups refuse.
	Ref<PackedScene> unread = ResourceLoader::load(inheritance_engine_path(base_path), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(unread.is_valid());
	{
		ErrorCapture capture;
		EXPECT_EQ(unread->get_state()->find_node_by_path(NodePath("Kept")), -1);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"node_path_cache.is_empty()\" is true. Returning: -1");
		EXPECT_EQ(capture.errors[0].message, "This operation requires the node cache to have been built.");
	}

	const Ref<PackedScene> derived = load_derived();
	// Instantiating builds the node path cache that the look-ups below need.
	Node *root = derived.is_valid() ? derived->instantiate() : nullptr;
	ASSERT_NE(root, nullptr);
	const Ref<SceneState> state = derived->get_state();
	const int records = state->get_node_count();
	ASSERT_EQ(records, 4); // Derived, Deep, Added, Changed.
	// Nodes that only the base has get virtual indices past the records, stable on later calls;
	// the next one counts the mapped records too (the root maps to the base's root).
	const int kept = state->find_node_by_path(NodePath("Kept"));
	EXPECT_EQ(kept, records);
	EXPECT_EQ(state->find_node_by_path(NodePath("Kept")), records);
	EXPECT_EQ(state->find_node_by_path(NodePath(".")), 0);
	EXPECT_EQ(state->find_node_by_path(NodePath("Kept/Added")), 2);
	EXPECT_EQ(state->find_node_by_path(NodePath("Nowhere")), -1);
	EXPECT_EQ(state->find_node_by_path(NodePath("Kept/Deep")), 1) << "a record of its own";
	EXPECT_EQ(state->find_node_by_path(NodePath("Changed")), 3);

	bool found = false;
	// The two flags start with the opposite of the values expected below, so the checks prove that
	// the call set both.
	bool deferred = true;
	EXPECT_EQ(state->get_property_value(kept, "one_shot", found, deferred), Variant(true)) << "the base's value";
	EXPECT_TRUE(found);
	EXPECT_FALSE(deferred);
	EXPECT_EQ(state->get_property_value(0, "autostart", found, deferred), Variant(true)) << "the record's own";
	// Record 0 stores autostart but no wait_time, so the value 2.0 is fetched from the matching
	// node in the base scene.
	EXPECT_EQ(state->get_property_value(0, "wait_time", found, deferred), Variant(2.0)) << "the root through the base";
	// The returned value is ignored because found is what counts. Neither scene stores autostart
	// for Kept, and a class default is not reported as found.
	state->get_property_value(kept, "autostart", found, deferred);
	EXPECT_FALSE(found);

	EXPECT_TRUE(state->is_node_in_group(0, "bases"));
	EXPECT_TRUE(state->is_node_in_group(state->find_node_by_path(NodePath("Kept/Deep")), "deep"));
	EXPECT_FALSE(state->is_node_in_group(kept, "deep"));
	// A virtual index and a real one can be mixed: Kept is known to the base alone, and the root
	// has a record of its own.
	EXPECT_TRUE(state->is_connection(kept, "timeout", 0, "stop")) << "the base's connection";
	// Here 3 is Changed and 2 is Added, and the connection is stored in the derived scene itself.
	EXPECT_TRUE(state->is_connection(3, "timeout", 2, "queue_free"));
	EXPECT_FALSE(state->is_connection(3, "timeout", 2, "stop"));
	EXPECT_TRUE(state->_has_stored_connection(NodePath("Kept"), "timeout", NodePath("."), "stop"));
	// The last argument limits the search to the connections this state stores itself, so the one
	// that belongs to the base is not found.
	EXPECT_FALSE(state->_has_stored_connection(NodePath("Kept"), "timeout", NodePath("."), "stop", true)) << "without the base";
	{
		ErrorCapture capture;
		EXPECT_FALSE(state->is_node_in_group(-1, "bases"));
		// The source index 0 is valid here, so the error must name the target.
		EXPECT_FALSE(state->is_connection(0, "timeout", -1, "stop"));
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_node < 0\" is true. Returning: false");
		EXPECT_EQ(capture.errors[1].error, "Condition \"p_to_node < 0\" is true. Returning: false");
	}
	memdelete(root);
}

TEST_F(PackedSceneInheritanceTest, AChainOfInheritedScenesPacksAgainstTheNearestBase) {
	// middle.zscn inherits base.zscn; the tree of middle inherited once more and changed.
	write(derived_path, inheritance_derived_text(base_path));
	const std::string top_path = dir.get() + "/top.zscn";
	Ref<PackedScene> middle = ResourceLoader::load(inheritance_engine_path(derived_path));
	ASSERT_TRUE(middle.is_valid());
	Node *tree = middle->instantiate();
	ASSERT_NE(tree, nullptr);
	EXPECT_EQ(tree->get_base_scene_state(), Ref<PackedScene>(middle->get_state()->get_node_instance(0))->get_state()) << "the nearest base";
	// Instantiating left the state of base.zscn on the root. Naming the middle scene's state
	// instead adds one more level, and packing then compares against middle.zscn.
	tree->set_base_scene_state(middle->get_state());
	Object::down_cast<Timer>(tree->get_node(NodePath("Changed")))->set_wait_time(5.0); // As the middle scene has it.
	// The middle scene has no record for Kept, so the comparison has to look through to the base,
	// where no wait_time is stored either. The value 8.0 is thus a real difference.
	Object::down_cast<Timer>(tree->get_node(NodePath("Kept")))->set_wait_time(8.0);
	Ref<PackedScene> top;
	top.instantiate();
	ASSERT_EQ(top->pack(tree), OK);
	ASSERT_EQ(ResourceSaver::save(top, inheritance_engine_path(top_path)), OK);
	// One changed node remains. The wait_time of Changed, the root's autostart, the node Added and
	// all connections are already in the middle scene and are not written again.
	EXPECT_EQ(inheritance_read(top_path), "[qz_scene format=3]\n\n"
										  "[ext_resource type=\"PackedScene\" path=\"" + derived_path + "\" id=\"1\"]\n\n"
										  "[node name=\"Derived\" unique_id=1 instance=ExtResource(\"1\")]\n\n"
										  "[node name=\"Kept\" parent=\".\" index=\"0\" unique_id=2]\n"
										  "wait_time = 8.0\n");
	memdelete(tree);

	Ref<PackedScene> loaded = ResourceLoader::load(inheritance_engine_path(top_path), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(loaded.is_valid());
	Node *copy = loaded->instantiate();
	ASSERT_NE(copy, nullptr);
	// The three levels come together here: 8.0 is from the top scene, while 5.0, autostart and
	// Added are from the middle one and the nodes themselves from the base.
	EXPECT_EQ(Object::down_cast<Timer>(copy->get_node(NodePath("Kept")))->get_wait_time(), 8.0);
	EXPECT_EQ(Object::down_cast<Timer>(copy->get_node(NodePath("Changed")))->get_wait_time(), 5.0);
	EXPECT_TRUE(Object::down_cast<Timer>(copy)->has_autostart());
	ASSERT_NE(copy->get_node_or_null(NodePath("Kept/Added")), nullptr);
	memdelete(copy);
}

TEST_F(PackedSceneInheritanceTest, BaseNodesRenamedSinceTheSaveAreFoundByTheirIds) {
	// The entries cover three cases. OldKept has a name that the base does not know, but its id 2
	// belongs to Kept. OldDeep, with id 4, also gives the wrong parent, as Deep sits under Kept.
	// Changed has the right name but an id, 99, that the base does not use.
	write(derived_path, "[qz_scene format=3]\n\n"
						"[ext_resource type=\"PackedScene\" path=\"" + base_path + "\" id=\"1\"]\n\n"
						"[node name=\"Derived\" unique_id=1 instance=ExtResource(\"1\")]\n\n"
						"[node name=\"OldKept\" parent=\".\" unique_id=2]\n"
						"wait_time = 9.0\n\n"
						"[node name=\"OldDeep\" parent=\".\" unique_id=4]\n"
						"process_priority = 3\n\n"
						"[node name=\"Changed\" parent=\".\" unique_id=99]\n"
						"wait_time = 5.0\n");
	Ref<PackedScene> derived = ResourceLoader::load(inheritance_engine_path(derived_path), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(derived.is_valid());
	Node *root = nullptr;
	{
		// The capture is limited to the instantiate call, so the count of one covers the recovery
		// of both renamed nodes and nothing else.
		ErrorCapture capture;
		root = derived->instantiate();
		ASSERT_EQ(capture.errors.size(), 1u) << "one warning however many nodes are recovered";
		EXPECT_EQ(capture.errors[0].error, std::string((derived->get_path() + ": ").utf8().get_data()) + "A node in the scene this one inherits from has been removed or moved, so a recovery process needs to take place. Please re-save this scene to avoid the cost of this process next time.");
		EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	}
	ASSERT_NE(root, nullptr);
	EXPECT_EQ(Object::down_cast<Timer>(root->get_node(NodePath("Kept")))->get_wait_time(), 9.0);
	// The stored priority reached Deep although its entry named the scene's root as the parent, so
	// the id was searched for in the whole subtree and not just among direct children.
	EXPECT_EQ(root->get_node(NodePath("Kept/Deep"))->get_process_priority(), 3) << "found below the scene's root";
	EXPECT_EQ(root->get_node(NodePath("Kept"))->get_parent(), root) << "found again, not moved";
	// A node found by name whose id changed in the base keeps its id, and the state learns it.
	Node *changed = root->get_node(NodePath("Changed"));
	EXPECT_EQ(changed->get_unique_id(), 3);
	// The argument 3 is the record's position, after Derived, OldKept and OldDeep, and the
	// expected 3 is the id from the base. It replaces the 99 read from the file, so the next save
	// will carry the right id.
	EXPECT_EQ(derived->get_state()->get_node_unique_id(3), 3);
	EXPECT_EQ(Object::down_cast<Timer>(changed)->get_wait_time(), 5.0);
	memdelete(root);
}

TEST(PropertyUtilsDefaults, NumberedNamesDefaultToNilAndOthersHaveNoDefault) {
	Node *node = memnew(Node);
	// What counts is the part after the last slash: it has to be there and consist of digits. So
	// "a/b/12" passes, while "item/" has nothing after the slash and "item/x3" has a letter.
	const std::pair<const char *, bool> cases[] = {
		{ "item/3", true },
		{ "a/b/12", true },
		{ "item/", false },
		{ "item/x3", false },
		{ "item", false },
	};
	for (const auto &[name, expected] : cases) {
		// Starting from the opposite of the expected result means that a call which leaves the
		// flag alone fails the test. The flag is needed because the returned value is nil in all
		// five cases.
		bool valid = !expected;
		EXPECT_EQ(PropertyUtils::get_property_default_value(node, name, &valid), Variant()) << name;
		EXPECT_EQ(valid, expected) << name;
	}
	memdelete(node);
}

TEST(PropertyUtilsDefaults, AnInvalidCustomTypeScriptUidIsRemoved) {
	Node *node = memnew(Node);
	// The uid leads to no script, so the entry is of no use as a default.
	node->set_meta("_custom_type_script", "uid://nothing_here");
	bool valid = false;
	Variant value;
	{
		ErrorCapture capture;
		value = PropertyUtils::get_property_default_value(node, "script", &valid);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Invalid custom type script UID: uid://nothing_here. Removing.");
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: Ref<Script>()");
	}
	// The default is still valid after the failure: it is an empty script. The bad entry is
	// removed, so the same error does not come back on the next query.
	EXPECT_TRUE(valid);
	EXPECT_EQ(value.get_validated_object(), nullptr);
	EXPECT_FALSE(node->has_meta("_custom_type_script"));
	memdelete(node);
}

TEST(PropertyUtilsDefaults, ValuesDifferWithAFloatToleranceAndByTheNodesPathsName) {
	Node *root = memnew(Node);
	Node *child = memnew(Node);
	child->set_name("Child");
	root->add_child(child);
	Node *other = memnew(Node);
	other->set_name("Other");
	root->add_child(other);
	Object *gone = memnew(Object);
	// The variant is filled while the object is alive and keeps referring to it after the
	// deletion, which gives a value whose object no longer exists.
	const Variant gone_value = gone;
	memdelete(gone);

	// Arrays are compared element by element: a path matches the node it leads to from the given
	// root, so "Child" matches child and not other.
	Array paths;
	paths.push_back(NodePath("Child"));
	Array nodes;
	nodes.push_back(child);
	Array wrong_nodes;
	wrong_nodes.push_back(other);
	struct Case {
		Variant a;
		Variant b;
		bool differ;
	};
	// The rows around zero sit on either side of the 1e-5 floor: 0.00002 is above it and counts as
	// different, and 0.000001 is below it and does not. The numeric tolerance does not extend
	// across types, as the row with 1 and 1.0 shows.
	const Case cases[] = {
		{ 1.0, 1.000001, false }, // relative tolerance
		{ 0.0, 0.00002, true }, // absolute floor 1e-5
		{ 0.0, 0.000001, false },
		{ 2.5, 2.5, false },
		{ NodePath("Child"), child, false },
		{ NodePath("Child"), other, true },
		{ paths, nodes, false },
		{ paths, wrong_nodes, true },
		{ Variant(), gone_value, false }, // a freed object compares as nil
		{ 1, 1.0, true }, // an int and a float are different values
		{ "a", "a", false },
	};
	for (const Case &c : cases) {
		// The node passed first is the starting point for resolving paths, so "Child" is looked up
		// below root.
		EXPECT_EQ(PropertyUtils::values_differ(root, c.a, c.b), c.differ) << String(c.a).utf8().get_data() << " / " << String(c.b).utf8().get_data();
	}
	// Both children were added to root and are deleted along with it.
	memdelete(root);
}

} // namespace
