// The instance placeholder: recorded writes (repeats kept), their listing and dictionary form, and
// making the real instance, in place of the placeholder or beside it, with the recorded values
// replayed, node paths resolved and the value kinds that cannot be written reported.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "scene/main/instance_placeholder.h"
#include "scene/main/window.h"
#include "scene/resources/packed_scene.h"
#include "tests/temp_folder.h"

#include <fstream>

namespace {

// The node the placeholder stands for: a number, a node reference, an array typed to nodes and
// one typed to paths.
class PlacedProbe : public Node {
	ZCLASS(PlacedProbe, Node);

	// Zero here but 1 in the scene file the fixture writes, so a score of 1 shows that the scene
	// was really instantiated and that no recorded value replaced it.
	int score = 0;
	// Held as an id and not as a pointer, so if the node is freed get_buddy() gives null instead
	// of a dangling pointer.
	ObjectID buddy;
	TypedArray<Node> crew;
	TypedArray<NodePath> routes;

protected:
	static void _bind_methods() {
		// The hints matter to the conversion tests: buddy and crew are declared as nodes, so
		// recorded paths have to be resolved for them, while routes is declared as NodePath and
		// keeps them as paths.
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_score", &PlacedProbe::set_score);
		ClassDB::bind_method("get_score", &PlacedProbe::get_score);
		ClassDB::bind_method("set_buddy", &PlacedProbe::set_buddy);
		ClassDB::bind_method("get_buddy", &PlacedProbe::get_buddy);
		ClassDB::bind_method("set_crew", &PlacedProbe::set_crew);
		ClassDB::bind_method("get_crew", &PlacedProbe::get_crew);
		ClassDB::bind_method("set_routes", &PlacedProbe::set_routes);
		ClassDB::bind_method("get_routes", &PlacedProbe::get_routes);
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "score"), "set_score", "get_score");
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "buddy", PROPERTY_HINT_NODE_TYPE, "Node"), "set_buddy", "get_buddy");
		ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "crew", PROPERTY_HINT_ARRAY_TYPE, "Node"), "set_crew", "get_crew");
		ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "routes", PROPERTY_HINT_ARRAY_TYPE, "NodePath"), "set_routes", "get_routes");
	}

public:
	void set_score(int p_score) { score = p_score; }
	int get_score() const { return score; }
	void set_buddy(Node *p_buddy) { buddy = p_buddy ? p_buddy->get_instance_id() : ObjectID(); }
	Node *get_buddy() const { return ObjectDB::get_instance<Node>(buddy); }
	void set_crew(const TypedArray<Node> &p_crew) { crew = p_crew; }
	TypedArray<Node> get_crew() const { return crew; }
	void set_routes(const TypedArray<NodePath> &p_routes) { routes = p_routes; }
	TypedArray<NodePath> get_routes() const { return routes; }
};

class InstancePlaceholderTest : public SceneTreeTestBase {
protected:
	TempFolder dir;
	String scene_path;

	void SetUp() override {
		SceneTreeTestBase::SetUp();
		// The class must be registered before the scene is instantiated, because the file names
		// PlacedProbe as a plain type string that is looked up in ClassDB.
		ClassDB::register_class<PlacedProbe>();
		const std::string path = dir.get() + "/placed.zscn";
		std::ofstream out(path, std::ios::binary);
		out << "[qz_scene format=3]\n\n[node name=\"Placed\" type=\"PlacedProbe\"]\nscore = 1\n\n[node name=\"Part\" type=\"Node\" parent=\".\"]\n";
		// Closing writes out the buffered text, so the loader does not meet a half-written file.
		out.close();
		scene_path = String::parse_utf8(path.c_str());
	}

	// A placeholder under a Holder in the tree, between two siblings.
	InstancePlaceholder *place(Node **r_holder) {
		Node *holder = memnew(Node);
		holder->set_name("Holder");
		tree->get_root()->add_child(holder);
		Node *first = memnew(Node);
		first->set_name("First");
		holder->add_child(first);
		InstancePlaceholder *placeholder = memnew(InstancePlaceholder);
		placeholder->set_name("Spot");
		placeholder->set_instance_path(scene_path);
		// The placeholder enters the tree here, which create_instance() requires. The scene path
		// is already set by then, but the scene is loaded only when the instance is made.
		holder->add_child(placeholder);
		Node *last = memnew(Node);
		last->set_name("Last");
		holder->add_child(last);
		*r_holder = holder;
		return placeholder;
	}
};

TEST_F(InstancePlaceholderTest, RepeatedWritesAreKeptInOrder) {
	InstancePlaceholder *placeholder = memnew(InstancePlaceholder);
	EXPECT_TRUE(placeholder->get_stored_values().is_empty());
	// Asking for the order adds a ".order" entry even when nothing was recorded, so a caller can
	// read that key without checking for it first.
	const Dictionary only_order = placeholder->get_stored_values(true);
	ASSERT_EQ(only_order.size(), 1);
	EXPECT_EQ(PackedStringArray(only_order[String(".order")]).size(), 0);

	placeholder->set("score", 4);
	placeholder->set("label", "x");
	placeholder->set("score", 5);
	// Two readings of the same record: get() returns the first write, 4, while the dictionary
	// below holds the last one, 5. Replaying all writes in order therefore ends at 5.
	EXPECT_EQ(int(placeholder->get("score")), 4) << "the first value is read";
	int listed = 0;
	List<PropertyInfo> properties;
	placeholder->get_property_list(&properties);
	for (const PropertyInfo &E : properties) {
		if (E.name == StringName("score")) {
			listed++;
			EXPECT_EQ(E.usage, uint32_t(PROPERTY_USAGE_STORAGE));
			EXPECT_EQ(E.type, Variant::INT);
		}
	}
	// The property list has one entry for each write and not for each name, so score appears
	// twice. That is how a repeated write survives a pass over the properties.
	EXPECT_EQ(listed, 2);
	const Dictionary values = placeholder->get_stored_values();
	EXPECT_EQ(int(values[StringName("score")]), 5);
	EXPECT_EQ(values.keys()[0], Variant(StringName("score"))) << "the key keeps its first place";
	const Dictionary ordered = placeholder->get_stored_values(true);
	PackedStringArray order = ordered[String(".order")];
	ASSERT_EQ(order.size(), 3);
	EXPECT_EQ(order[0], "score");
	EXPECT_EQ(order[1], "label");
	EXPECT_EQ(order[2], "score");
	// ".order" comes after the recorded names, so the values keep the places they were first
	// written in.
	EXPECT_EQ(ordered.keys()[ordered.size() - 1], Variant(String(".order")));
	memdelete(placeholder);
}

TEST_F(InstancePlaceholderTest, CreatingOutsideTheTreeGivesNothing) {
	InstancePlaceholder *placeholder = memnew(InstancePlaceholder);
	placeholder->set_instance_path(scene_path);
	{
		ErrorCapture capture;
		EXPECT_EQ(placeholder->create_instance(), nullptr);
		EXPECT_EQ(capture.last_error(), "Condition \"!is_inside_tree()\" is true. Returning: nullptr");
	}
	// The placeholder was never given a parent, so no tree frees it and the test has to.
	memdelete(placeholder);
}

TEST_F(InstancePlaceholderTest, ReplacingPutsTheInstanceInThePlaceholdersPlace) {
	Node *holder = nullptr;
	InstancePlaceholder *placeholder = place(&holder);
	// The authority is set on the placeholder only. It must reach the instance and also Part below
	// it, so copying it to the instance's root alone would not be enough.
	placeholder->set_multiplayer_authority(7);
	placeholder->set("score", 4);
	placeholder->set("score", 6);
	// The id is taken beforehand because the pointer may not be used once the frame has freed the
	// node. Looking the id up tells whether the object still exists.
	const ObjectID placeholder_id = placeholder->get_instance_id();
	Node *made = placeholder->create_instance(true);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->get_name(), StringName("Spot"));
	EXPECT_EQ(made->get_index(), 1);
	EXPECT_EQ(Object::down_cast<PlacedProbe>(made)->get_score(), 6) << "both writes replayed in order";
	EXPECT_EQ(made->get_multiplayer_authority(), 7);
	EXPECT_EQ(made->get_node(NodePath("Part"))->get_multiplayer_authority(), 7);
	// The placeholder leaves its parent at once but is freed only during the next frame, so
	// reading it here is still valid. After tree->process() it is not.
	EXPECT_EQ(placeholder->get_parent(), nullptr);
	tree->process(0.1);
	EXPECT_EQ(ObjectDB::get_instance(placeholder_id), nullptr) << "gone at the end of the frame";
}

TEST_F(InstancePlaceholderTest, WithoutReplacingTheInstanceComesBeforeThePlaceholder) {
	Node *holder = nullptr;
	InstancePlaceholder *placeholder = place(&holder);
	Node *made = placeholder->create_instance(false);
	ASSERT_NE(made, nullptr);
	// The instance takes index 1 and pushes the placeholder from 1 to 2. Both are now children of
	// Holder, so they cannot share the name Spot.
	EXPECT_EQ(made->get_index(), 1);
	EXPECT_EQ(placeholder->get_index(), 2);
	EXPECT_NE(made->get_name(), placeholder->get_name());
	// Nothing was recorded on this placeholder, so the score is the 1 from the scene file.
	EXPECT_EQ(Object::down_cast<PlacedProbe>(made)->get_score(), 1);
}

TEST_F(InstancePlaceholderTest, AGivenSceneIsUsedAndThePathNotLoaded) {
	Node *holder = nullptr;
	InstancePlaceholder *placeholder = place(&holder);
	// A path that cannot be loaded would leave an error in the capture, so an empty capture shows
	// that the given scene was used without touching the path.
	placeholder->set_instance_path("res://does/not/exist.zscn");
	Node *given_root = memnew(Node);
	given_root->set_name("Given");
	Ref<PackedScene> given;
	given.instantiate();
	ASSERT_EQ(given->pack(given_root), OK);
	// pack() has already stored what the scene needs, so the source node can go before the scene
	// is instantiated.
	memdelete(given_root);
	ErrorCapture capture;
	Node *made = placeholder->create_instance(true, given);
	ASSERT_NE(made, nullptr);
	EXPECT_TRUE(capture.errors.empty()) << "nothing was loaded";
	EXPECT_EQ(made->get_class(), "Node");
}

TEST_F(InstancePlaceholderTest, RecordedValuesAreConvertedToTheInstancesProperties) {
	Node *holder = nullptr;
	InstancePlaceholder *placeholder = place(&holder);
	Node *first = holder->get_node(NodePath("First"));
	Array paths;
	// The three paths cover the possible outcomes: Part is found inside the instance, ../First is
	// a sibling of the placeholder, and Nowhere is found from neither.
	paths.push_back(NodePath("Part"));
	paths.push_back(NodePath("../First"));
	paths.push_back(NodePath("Nowhere"));
	placeholder->set("buddy", NodePath("../First"));
	placeholder->set("crew", paths);
	placeholder->set("routes", paths);
	placeholder->set("unknown_key", 12);
	placeholder->set("score", "text");
	ErrorCapture capture;
	PlacedProbe *made = Object::down_cast<PlacedProbe>(placeholder->create_instance(true));
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->get_buddy(), first) << "resolved from the placeholder when the instance has no such node";
	const TypedArray<Node> crew = made->get_crew();
	// A path that leads nowhere becomes a null entry instead of being skipped, so the others keep
	// their indexes: Part at 0, First at 1, null at 2.
	ASSERT_EQ(crew.size(), 3);
	EXPECT_EQ(crew[0].get_validated_object(), made->get_node(NodePath("Part")));
	EXPECT_EQ(crew[1].get_validated_object(), first);
	EXPECT_EQ(crew[2].get_validated_object(), nullptr);
	// The same array was recorded for crew and routes. Here the elements stay paths, so the type
	// declared by the property decides and not the recorded value.
	const TypedArray<NodePath> routes = made->get_routes();
	ASSERT_EQ(routes.size(), 3);
	EXPECT_EQ(NodePath(routes[1]), NodePath("../First"));
	// The recorded text is refused, which leaves the 1 from the scene file in place and gives the
	// warning searched for below.
	EXPECT_EQ(made->get_score(), 1) << "a text for a number is not written";
	bool warned = false;
	for (const CapturedError &e : capture.errors) {
		warned = warned || (e.type == ERROR_TYPE_WARNING && e.error == "Property 'score' with type 'int' could not be set when creating instance of 'Spot'.");
	}
	EXPECT_TRUE(warned);
	for (const CapturedError &e : capture.errors) {
		EXPECT_EQ(e.error.find("unknown_key"), std::string::npos) << "a property the instance lacks is set without a word";
	}
}

TEST_F(InstancePlaceholderTest, ANonArrayForATypedArrayEmptiesItAndANumberForNilIsDropped) {
	Node *holder = nullptr;
	InstancePlaceholder *placeholder = place(&holder);
	// A number cannot become an array of nodes. The property ends up empty but still typed to
	// objects, and unlike the text for score this raises no warning.
	placeholder->set("crew", 5);
	ErrorCapture capture;
	PlacedProbe *made = Object::down_cast<PlacedProbe>(placeholder->create_instance(true));
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->get_crew().size(), 0);
	EXPECT_EQ(made->get_crew().get_typed_builtin(), uint32_t(Variant::OBJECT)) << "the typing stays";
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(InstancePlaceholderTest, ScenesMakePlaceholdersThatPackBackAsPlaceholders) {
	const std::string outer = dir.get() + "/outer.zscn";
	// The inner node names a scene through instance_placeholder and lists buddy in node_paths, so
	// the loader meets a node reference on a node whose real class is not there yet.
	std::ofstream out(outer, std::ios::binary);
	out << "[qz_scene format=3]\n\n[node name=\"Outer\" type=\"Node\"]\n\n"
		   "[node name=\"Later\" parent=\".\" instance_placeholder=\""
		<< scene_path.utf8().get_data() << "\" node_paths=PackedStringArray(\"buddy\")]\nscore = 8\nbuddy = NodePath(\"..\")\n";
	out.close();
	// Ignoring the cache makes the loader read the file just written and not reuse a scene already
	// held under that path.
	Ref<PackedScene> scene = ResourceLoader::load(String::parse_utf8(outer.c_str()), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(scene.is_valid());
	Node *root = scene->instantiate();
	ASSERT_NE(root, nullptr);
	InstancePlaceholder *later = Object::down_cast<InstancePlaceholder>(root->get_node_or_null(NodePath("Later")));
	ASSERT_NE(later, nullptr);
	EXPECT_EQ(later->get_instance_path(), scene_path);
	// The owner must be the scene root, since pack() below has to take this node along with it.
	EXPECT_EQ(later->get_owner(), root);
	// A node reference on a placeholder stays a path until the instance is made.
	EXPECT_EQ(later->get("buddy"), Variant(NodePath("..")));
	EXPECT_EQ(root->get_child_count(), 1) << "the scene was not loaded";

	Ref<SceneState> packed;
	packed.instantiate();
	ASSERT_EQ(packed->pack(root), OK);
	// Outer is node 0 and the placeholder node 1. The packed entry must keep the scene path
	// without holding an instance, otherwise saving would turn the placeholder into an ordinary
	// instanced scene.
	ASSERT_EQ(packed->get_node_count(), 2);
	EXPECT_TRUE(packed->is_node_instance_placeholder(1));
	EXPECT_EQ(packed->get_node_instance_placeholder(1), scene_path);
	EXPECT_TRUE(packed->get_node_instance(1).is_null());

	// The root joins the tree only now, as packing did not need it but create_instance() returns
	// null for a placeholder outside the tree.
	tree->get_root()->add_child(root);
	PlacedProbe *made = Object::down_cast<PlacedProbe>(later->create_instance(true));
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->get_score(), 8);
	// The instance took Later's place directly under Outer, so the recorded path \"..\" leads to
	// the outer root.
	EXPECT_EQ(made->get_buddy(), root);
}

} // namespace
