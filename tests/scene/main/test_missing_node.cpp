// MissingNode: recording the stored values of a node whose class is gone, answering and listing
// them, the warnings that say what it replaces, and a scene with such a node that instantiates and
// saves back unchanged while the loader's switch for stand-ins is on (and a substitute when off).

#include "tests/scene/main/viewport_test_support.h"

#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/io/resource_saver.h"
#include "scene/gui/control.h"
#include "scene/main/missing_node.h"
#include "scene/resources/packed_scene.h"
#include "tests/temp_folder.h"

#include <fstream>
#include <iterator>

namespace {

// Reads in binary mode so no newline translation can hide a difference when the saved scene is
// compared byte for byte. A path that can't be opened gives an empty string rather than an error,
// so a mistake there shows up in the caller's comparison.
std::string missing_node_read(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The joined path is handed over as UTF-8, so a data directory with non-ASCII characters in its
// path still resolves.
String missing_node_fixture(const char *p_name) {
	return String::parse_utf8((std::string(ZUNAR_TEST_DATA_DIR) + "/scene/packed/" + p_name).c_str());
}

// The dynamic entries of the property list: those between the class's four registered ones and
// the object's "script" entry.
std::vector<PropertyInfo> missing_node_dynamic_properties(const MissingNode *p_node) {
	List<PropertyInfo> list;
	p_node->get_property_list(&list);
	std::vector<PropertyInfo> dynamic;
	bool after_registered = false;
	for (const PropertyInfo &p : list) {
		// Stopping at "script" closes the window: whatever the object lists from there on doesn't
		// belong to the recorded values.
		if (p.name == StringName("script")) {
			break;
		}
		// The flag is tested before it is updated, so "recording_signals" opens the window without
		// landing in the result. A list ending in recording_signals, speed, nothing, script gives
		// {speed, nothing}.
		if (after_registered) {
			dynamic.push_back(p);
		}
		after_registered = after_registered || p.name == StringName("recording_signals");
	}
	// Without this check, a renamed or reordered registered property would give an empty result,
	// and the tests that expect no entries would pass for the wrong reason.
	EXPECT_TRUE(after_registered) << "the registered properties are listed";
	return dynamic;
}

// Converts the warnings to std::string so that whole lists, order included, can be compared with
// one EXPECT_EQ.
std::vector<std::string> missing_node_warnings(const MissingNode *p_node) {
	std::vector<std::string> out;
	for (const String &w : p_node->collect_configuration_warnings()) {
		out.push_back(w.utf8().get_data());
	}
	return out;
}

TEST(MissingNode, AFreshNodeListsNothingAndReportsAnUnrecognizedNode) {
	MissingNode *node = memnew(MissingNode);
	EXPECT_TRUE(missing_node_dynamic_properties(node).empty());
	// With neither an original class nor an original scene set, the node has nothing to name and
	// falls back to this one generic line.
	EXPECT_EQ(missing_node_warnings(node), std::vector<std::string>{ "Unrecognized missing node. Check scene dependency errors for details." });
	EXPECT_FALSE(node->is_recording_properties());
	EXPECT_FALSE(node->is_recording_signals());
	memdelete(node);
}

TEST(MissingNode, RecordingKeepsEveryNameOnceInFirstOrderAndAfterwardsOnlyRecordedNames) {
	MissingNode *node = memnew(MissingNode);
	node->set("speed", 1);
	EXPECT_EQ(node->get("speed"), Variant()) << "not recording: the name is not taken";
	EXPECT_TRUE(missing_node_dynamic_properties(node).empty());

	node->set_recording_properties(true);
	node->set("speed", 1);
	// A null value still makes an entry: the name is listed with type NIL. Being recorded
	// therefore depends on the name having been set, not on the value being non-null.
	node->set("nothing", Variant());
	// The second write to "speed" replaces the value but keeps the entry's place, so the list
	// stays speed, nothing and the value read back is 5.
	node->set("speed", 5);
	node->set("name", "Renamed"); // A registered property of Node is set there, not recorded.
	node->set_recording_properties(false);
	EXPECT_EQ(node->get_name(), StringName("Renamed"));

	const std::vector<PropertyInfo> props = missing_node_dynamic_properties(node);
	ASSERT_EQ(props.size(), 2u);
	EXPECT_EQ(props[0].name, StringName("speed"));
	EXPECT_EQ(props[0].type, Variant::INT);
	EXPECT_EQ(props[1].name, StringName("nothing"));
	EXPECT_EQ(props[1].type, Variant::NIL);
	for (const PropertyInfo &p : props) {
		EXPECT_EQ(p.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
		EXPECT_EQ(p.hint, PROPERTY_HINT_NONE);
	}
	EXPECT_EQ(node->get("speed"), Variant(5));

	// Recording off: a recorded name still takes edits, a new one is left alone.
	node->set("speed", 8);
	EXPECT_EQ(node->get("speed"), Variant(8));
	// Starts as true so that the false expected below must have been written by the refused set.
	bool valid = true;
	node->set("fresh", 2, &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(missing_node_dynamic_properties(node).size(), 2u);
	memdelete(node);
}

TEST(MissingNode, TheWarningsNameTheSceneBeforeTheClass) {
	MissingNode *node = memnew(MissingNode);
	node->set("original_class", "Gizmo"); // The registered properties reach the fields.
	EXPECT_EQ(node->get_original_class(), "Gizmo");
	EXPECT_EQ(missing_node_warnings(node), (std::vector<std::string>{
		"This node was saved as class type 'Gizmo', which was no longer available when this scene was loaded.",
		"Data from the original node is kept as a placeholder until this type of node is available again. It can hence be safely re-saved without risk of data loss.",
	}));
	// The original class is still "Gizmo" here, yet the text changes completely: a scene path,
	// once set, takes precedence. The two cases promise opposite things, since a missing class
	// keeps its data on re-saving and a missing instance loses it.
	node->set_original_scene("res://gone.zscn");
	EXPECT_EQ(missing_node_warnings(node), (std::vector<std::string>{
		"This node was an instance of scene 'res://gone.zscn', which was no longer available when this scene was loaded.",
		"Saving current scene will discard instance and all its properties, including editable children edits (if existing).",
	}));
	memdelete(node);
}

TEST(MissingNode, ItsFourPropertiesAreNeitherSavedNorShown) {
	struct Expected {
		const char *name;
		Variant::Type type;
		const char *setter;
		const char *getter;
	};
	const Expected expected[] = {
		{ "original_class", Variant::STRING, "set_original_class", "get_original_class" },
		{ "original_scene", Variant::STRING, "set_original_scene", "get_original_scene" },
		{ "recording_properties", Variant::BOOL, "set_recording_properties", "is_recording_properties" },
		{ "recording_signals", Variant::BOOL, "set_recording_signals", "is_recording_signals" },
	};
	List<PropertyInfo> list;
	// The last argument leaves inherited properties out, so Node's own entries such as "name"
	// don't count against the table's four rows.
	ClassDB::get_property_list("MissingNode", &list, true);
	// Has to stop the test on a mismatch, because the loop below indexes the table by list
	// position and a longer list would read past its end. Matching by position also fixes the
	// order of registration.
	ASSERT_EQ(list.size(), int(std::size(expected)));
	int i = 0;
	for (const PropertyInfo &p : list) {
		const Expected &e = expected[i++];
		EXPECT_EQ(p.name, StringName(e.name));
		EXPECT_EQ(p.type, e.type) << e.name;
		EXPECT_EQ(p.usage, uint32_t(PROPERTY_USAGE_NONE)) << e.name;
		EXPECT_EQ(ClassDB::get_property_setter("MissingNode", e.name), StringName(e.setter));
		EXPECT_EQ(ClassDB::get_property_getter("MissingNode", e.name), StringName(e.getter));
		EXPECT_TRUE(ClassDB::has_method("MissingNode", e.setter, true)) << e.setter;
		EXPECT_TRUE(ClassDB::has_method("MissingNode", e.getter, true)) << e.getter;
	}
	EXPECT_TRUE(ClassDB::can_instantiate("MissingNode"));
}

// Scenes with canvas items need the rendering server of the viewport tests.
class MissingNodeSceneTest : public ViewportTestBase {
protected:
	TempFolder dir;
	void TearDown() override {
		ResourceLoader::create_missing_resources = false;
		ViewportTestBase::TearDown();
	}
};

TEST_F(MissingNodeSceneTest, AnUnknownClassBecomesAStandInThatSavesBackUnchanged) {
	ResourceLoader::create_missing_resources = true;
	Ref<PackedScene> scene = ResourceLoader::load(missing_node_fixture("missing_class.zscn"), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(scene.is_valid());
	Node *root = scene->instantiate();
	ASSERT_NE(root, nullptr);
	// The cast gives null for a node of another class, so the assert below also catches a
	// substitute of an ordinary type under the right name.
	MissingNode *gadget = Object::down_cast<MissingNode>(root->get_node_or_null(NodePath("Gadget")));
	ASSERT_NE(gadget, nullptr);
	EXPECT_EQ(gadget->get_original_class(), "Gizmo");
	EXPECT_FALSE(gadget->is_recording_properties()) << "recording ends once the values are in";
	EXPECT_EQ(gadget->get("speed"), Variant(4));
	EXPECT_EQ(gadget->get("label"), Variant("hi"));
	EXPECT_TRUE(gadget->is_in_group("tools"));
	ASSERT_NE(root->get_node_or_null(NodePath("Gadget/Child")), nullptr);

	gadget->set("speed", 6); // An edit of a recorded value is saved with the rest.
	Ref<PackedScene> repacked;
	repacked.instantiate();
	ASSERT_EQ(repacked->pack(root), OK);
	// Off again before saving: the repacked scene already holds what the writer needs, so the text
	// must come out right without the switch.
	ResourceLoader::create_missing_resources = false;
	const std::string out = dir.get() + "/out.zscn";
	ASSERT_EQ(ResourceSaver::save(repacked, String::parse_utf8(out.c_str())), OK);
	std::string expected = missing_node_read(missing_node_fixture("missing_class.zscn").utf8().get_data());
	// The 9 is the length of "speed = 4". The fixture must contain that text, because replace
	// throws when find returns npos. With this one edit applied, the rest of the file must match
	// exactly, order and spacing included.
	expected.replace(expected.find("speed = 4"), 9, "speed = 6");
	EXPECT_EQ(missing_node_read(out), expected);
	memdelete(root);
}

TEST_F(MissingNodeSceneTest, WithoutTheSwitchAnUnknownClassGetsASubstituteOfItsParentsKind) {
	const std::string sub = dir.get() + "/sub.zscn";
	// The stream is a temporary, so it is flushed and closed at the end of the statement and the
	// file is complete before the loader reads it.
	std::ofstream(sub, std::ios::binary) << "[qz_scene format=3]\n\n[node name=\"Sub\" type=\"Node2D\"]\n\n[node name=\"Inner\" type=\"Node2D\" parent=\".\"]\n";
	const std::string path = dir.get() + "/substitute.zscn";
	// Three nodes share the unknown type but differ in parent: Gadget under the root Control, Flat
	// under the instanced Sub, and Plain under Inner, which exists only inside the sub-scene file.
	std::ofstream(path, std::ios::binary) << "[qz_scene format=3]\n\n[ext_resource type=\"PackedScene\" path=\"" << sub << "\" id=\"1\"]\n\n"
											 "[node name=\"Root\" type=\"Control\"]\n\n"
											 "[node name=\"Gadget\" type=\"Gizmo\" parent=\".\"]\nvisible = false\n\n"
											 "[node name=\"Sub\" parent=\".\" instance=ExtResource(\"1\")]\n\n"
											 "[node name=\"Flat\" type=\"Gizmo\" parent=\"Sub\"]\n\n"
											 "[node name=\"Plain\" type=\"Gizmo\" parent=\"Sub/Inner\"]\n";
	Ref<PackedScene> scene = ResourceLoader::load(String::parse_utf8(path.c_str()), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(scene.is_valid());
	Node *root = nullptr;
	{
		ErrorCapture capture;
		root = scene->instantiate();
		// One error for each unknown node: Gadget, Flat and Plain. The inner scope limits the
		// capture to what instantiate reports.
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].error, "Node Gadget of type Gizmo cannot be created. A placeholder will be created instead.");
	}
	ASSERT_NE(root, nullptr);
	// Plain shows the limit of the choice. Its parent Inner is a Node2D, but this scene refers to
	// it by path and has no record of its type, so the substitute is a bare Node.
	const std::pair<const char *, const char *> expected[] = {
		{ "Gadget", "Control" }, // under a Control
		{ "Sub/Flat", "Node2D" }, // under a Node2D record
		{ "Sub/Inner/Plain", "Node" }, // a parent named by a stored path
	};
	for (const auto &[node_path, class_name] : expected) {
		Node *node = root->get_node_or_null(NodePath(node_path));
		ASSERT_NE(node, nullptr) << node_path;
		EXPECT_EQ(String(node->get_class()), class_name) << node_path;
	}
	// Controls are visible by default, so false can only have come from the value stored for
	// Gadget.
	EXPECT_FALSE(bool(root->get_node_or_null(NodePath("Gadget"))->get("visible"))) << "the substitute takes the stored values";
	memdelete(root);
}

} // namespace
