// Which properties packing stores and how: containers typed as nodes are stored as paths marked
// as node references and come back as nodes; pinned properties are stored at their defaults,
// pins that name no stored property are dropped, and instantiated nodes carry no pins.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/object/class_db.h"
#include "core/variant/dictionary.h"
#include "scene/main/timer.h"
#include "scene/resources/packed_scene.h"

namespace {

// A node with an array and a dictionary typed to hold nodes, as the property hints say.
class PropertyRulesCrew : public Node {
	ZCLASS(PropertyRulesCrew, Node);

	// The setters below store the container as handed over and do not type it again. A caller
	// therefore starts from the getter's container, which the constructor typed, instead of a new
	// untyped one.
	Array crew;
	Dictionary roster;

protected:
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_crew", &PropertyRulesCrew::set_crew);
		ClassDB::bind_method("get_crew", &PropertyRulesCrew::get_crew);
		ClassDB::bind_method("set_roster", &PropertyRulesCrew::set_roster);
		ClassDB::bind_method("get_roster", &PropertyRulesCrew::get_roster);
		// Describes one element: variant type, slash, hint number, colon, class name. The array
		// uses it for its elements and the dictionary for its values, so both are announced as
		// holding nodes.
		const String node_type = itos(Variant::OBJECT) + "/" + itos(PROPERTY_HINT_NODE_TYPE) + ":Node";
		ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "crew", PROPERTY_HINT_TYPE_STRING, node_type), "set_crew", "get_crew");
		// The part before the semicolon describes the keys, plain strings with no further hint,
		// and the part after it describes the values.
		ClassDB::add_property(cls, PropertyInfo(Variant::DICTIONARY, "roster", PROPERTY_HINT_TYPE_STRING, itos(Variant::STRING) + ":;" + node_type), "set_roster", "get_roster");
	}

public:
	void set_crew(const Array &p_crew) { crew = p_crew; }
	Array get_crew() const { return crew; }
	void set_roster(const Dictionary &p_roster) { roster = p_roster; }
	Dictionary get_roster() const { return roster; }

	PropertyRulesCrew() {
		// The typing here has to agree with the hint strings given in _bind_methods. An empty
		// container typed this way is also the default value of the property, which is why a node
		// that never fills it stores nothing.
		crew.set_typed(Variant::OBJECT, "Node", Variant());
		roster.set_typed(Variant::STRING, StringName(), Variant(), Variant::OBJECT, "Node", Variant());
	}
};

class PackedScenePropertyRulesTest : public testing::Test {
protected:
	// Registration runs _bind_methods, which is what makes crew and roster known as properties. It
	// happens before each test, also the one that uses only timers.
	void SetUp() override { ClassDB::register_class<PropertyRulesCrew>(); }

	// The owner is set after add_child because an owner must be an ancestor of the node. Owned
	// nodes are the ones packing stores. A parent without an owner is taken as the scene root, so
	// children of Root get Root itself, and deeper nodes would get the same root through their
	// parent.
	static Node *child(Node *p_parent, Node *p_child, const char *p_name) {
		p_child->set_name(p_name);
		p_parent->add_child(p_child);
		p_child->set_owner(p_parent->get_owner() ? p_parent->get_owner() : p_parent);
		return p_child;
	}
	// Gives -1 when the node stores no property of that name, so a test can tell "not stored" from
	// "stored with the default value".
	static int property_index(const Ref<SceneState> &p_state, int p_node, const char *p_name) {
		for (int i = 0; i < p_state->get_node_property_count(p_node); i++) {
			if (p_state->get_node_property_name(p_node, i) == StringName(p_name)) {
				return i;
			}
		}
		return -1;
	}
};

TEST_F(PackedScenePropertyRulesTest, NodeContainersAreStoredAsPathsAndComeBackAsNodes) {
	Node *root = memnew(Node);
	root->set_name("Root");
	// Creation order fixes the node indices used below: Root 0, Ship 1, Idle 2, Pilot 3, Cook 4.
	// Ship comes before the nodes it refers to, so its stored paths name nodes that stand later in
	// the table.
	PropertyRulesCrew *ship = Object::down_cast<PropertyRulesCrew>(child(root, memnew(PropertyRulesCrew), "Ship"));
	PropertyRulesCrew *idle = Object::down_cast<PropertyRulesCrew>(child(root, memnew(PropertyRulesCrew), "Idle"));
	Node *pilot = child(root, memnew(Node), "Pilot");
	Node *cook = child(root, memnew(Node), "Cook");
	Array crew = ship->get_crew();
	crew.push_back(pilot);
	crew.push_back(cook);
	ship->set_crew(crew);
	Dictionary roster = ship->get_roster();
	roster["flying"] = pilot;
	ship->set_roster(roster);
	(void)idle;

	Ref<PackedScene> scene;
	scene.instantiate();
	ASSERT_EQ(scene->pack(root), OK);
	const Ref<SceneState> state = scene->get_state();
	ASSERT_EQ(state->get_node_name(1), StringName("Ship"));
	const int crew_at = property_index(state, 1, "crew");
	ASSERT_GE(crew_at, 0);
	Array expected_paths;
	// Paths are relative to the node holding the property, not to the root: from Ship one step up
	// to Root, then down to Pilot.
	expected_paths.push_back(NodePath("../Pilot"));
	expected_paths.push_back(NodePath("../Cook"));
	EXPECT_EQ(state->get_node_property_value(1, crew_at), Variant(expected_paths));
	const int roster_at = property_index(state, 1, "roster");
	ASSERT_GE(roster_at, 0);
	Dictionary expected_roster;
	// Only the value turns into a path; the string key stays as it was.
	expected_roster["flying"] = NodePath("../Pilot");
	EXPECT_EQ(state->get_node_property_value(1, roster_at), Variant(expected_roster));
	// A stored path looks the same whether the property held a NodePath or a node. These marks
	// tell the two apart, and both containers must be listed for instantiation to turn their paths
	// into nodes.
	const Vector<String> marked = state->get_node_deferred_nodepath_properties(1);
	EXPECT_EQ(marked, (Vector<String>{ "crew", "roster" }));
	EXPECT_EQ(state->get_node_property_count(2), 0) << "empty containers are at their defaults";

	Node *copy = scene->instantiate();
	ASSERT_NE(copy, nullptr);
	PropertyRulesCrew *ship_copy = Object::down_cast<PropertyRulesCrew>(copy->get_node(NodePath("Ship")));
	ASSERT_NE(ship_copy, nullptr);
	const Array crew_copy = ship_copy->get_crew();
	ASSERT_EQ(crew_copy.size(), 2);
	// The original tree is still alive here, so an element still pointing at the original Pilot
	// would differ from the copy's own and fail.
	EXPECT_EQ(crew_copy[0].get_validated_object(), copy->get_node(NodePath("Pilot")));
	EXPECT_EQ(crew_copy[1].get_validated_object(), copy->get_node(NodePath("Cook")));
	EXPECT_EQ(crew_copy.get_typed_builtin(), uint32_t(Variant::OBJECT)) << "the property keeps its typing";
	const Dictionary roster_copy = ship_copy->get_roster();
	ASSERT_EQ(roster_copy.size(), 1);
	EXPECT_EQ(roster_copy["flying"].get_validated_object(), copy->get_node(NodePath("Pilot")));

	// Packing the copy again gives the same tables.
	Ref<SceneState> again;
	again.instantiate();
	ASSERT_EQ(again->pack(copy), OK);
	// Comparing the whole bundled form also catches differences in names, owners or marks that the
	// single checks above do not look at.
	EXPECT_EQ(again->get_bundled_scene(), state->get_bundled_scene());
	memdelete(copy);
	memdelete(root);
}

TEST_F(PackedScenePropertyRulesTest, PinnedPropertiesAreStoredAtTheirDefaultsAndStalePinsLeave) {
	Node *root = memnew(Node);
	root->set_name("Root");
	Timer *pinned = Object::down_cast<Timer>(child(root, memnew(Timer), "Pinned"));
	Timer *stale = Object::down_cast<Timer>(child(root, memnew(Timer), "Stale"));
	Array pins;
	// One real name and one unknown name in the same list show that entries are filtered one by
	// one, not that the list is kept or dropped whole.
	pins.push_back("wait_time");
	pins.push_back("no_such_property");
	pinned->set_meta("_edit_pinned_properties_", pins);
	Array stale_pins;
	stale_pins.push_back("no_such_property");
	stale->set_meta("_edit_pinned_properties_", stale_pins);

	Ref<SceneState> state;
	state.instantiate();
	ASSERT_EQ(state->pack(root), OK);
	const int wait_at = property_index(state, 1, "wait_time");
	ASSERT_GE(wait_at, 0) << "pinned at its default, stored all the same";
	EXPECT_EQ(state->get_node_property_value(1, wait_at), Variant(1.0));
	Array kept_pins;
	kept_pins.push_back("wait_time");
	// Packing changes the node being packed: its own list shrinks from two names to one, and an
	// emptied list is removed as metadata.
	EXPECT_EQ(pinned->get_meta("_edit_pinned_properties_"), Variant(kept_pins));
	EXPECT_FALSE(stale->has_meta("_edit_pinned_properties_")) << "a list left empty goes";
	// Stale is node 2 and has the same untouched wait_time as Pinned. It stores nothing, so the
	// entry found on node 1 is there because of the pin alone.
	EXPECT_LT(property_index(state, 2, "wait_time"), 0);

	// Instantiation drops the pins again.
	Ref<PackedScene> holder;
	holder.instantiate();
	// The state was packed on its own, and the scene only takes it over so that instantiate can be
	// called on it.
	holder->replace_state(state);
	Node *copy = holder->instantiate();
	ASSERT_NE(copy, nullptr);
	EXPECT_FALSE(copy->get_node(NodePath("Pinned"))->has_meta("_edit_pinned_properties_"));
	memdelete(copy);
	memdelete(root);
}

} // namespace
