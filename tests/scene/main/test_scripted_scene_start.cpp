// A game's start, end to end: a text scene that inherits a base scene and instances a sub-scene,
// with QZScript scripts on its nodes, loads, instantiates and enters the tree as the current
// scene; the scripts' _ready calls run children first; the scene saves back as ".zscn"; and a
// script switches to another scene file.

#include "tests/scene/main/scene_main_test_environment.h"

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/object/script_language.h"
#include "modules/qzscript/register_types.h"
#include "scene/main/window.h"
#include "scene/resources/packed_scene.h"
#include "tests/temp_folder.h"

#include <fstream>
#include <iterator>

namespace {

class ScriptedSceneStartTest : public SceneTreeTestBase {
protected:
	// A member, so each test gets its own folder and the files stay in place for the whole test
	// body.
	TempFolder dir;

	// The module is set up before the languages are initialized, and the teardown undoes the two
	// steps in reverse. Both run once for the suite, not for each test.
	static void SetUpTestSuite() {
		initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
		ScriptServer::init_languages();
	}
	static void TearDownTestSuite() {
		ScriptServer::finish_languages();
		uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	}

	// Returns the full path as the engine's String, ready for the loader. The stream is closed by
	// the time the caller gets the path, so the file can be loaded at once.
	String write(const char *p_name, const std::string &p_text) {
		std::ofstream out(dir.join(p_name), std::ios::binary);
		out << p_text;
		return String::parse_utf8(dir.join(p_name).c_str());
	}
	// The same path as a std::string, for splicing into the text of scenes and scripts.
	std::string path(const char *p_name) const { return dir.join(p_name); }
	std::string read(const char *p_name) const {
		std::ifstream in(dir.join(p_name), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// The names the scripts wrote into the root window's "log" metadata, in order.
	std::vector<std::string> ready_log() const {
		std::vector<std::string> names;
		// The default is an empty array, so the list is simply empty when no script has written to
		// the log.
		const Array log = tree->get_root()->get_meta("log", Array());
		for (int i = 0; i < log.size(); i++) {
			names.push_back(String(log[i]).utf8().get_data());
		}
		return names;
	}
};

TEST_F(ScriptedSceneStartTest, AnInheritedSceneWithAnInstanceStartsRunsItsScriptsAndSavesBack) {
	// The script stores the array back after appending, because on the first call get_meta()
	// returns the default, which is not yet part of the root's metadata. Each node thus adds its
	// own name once.
	write("logger.qz", "extends Node\n\nfunc _ready():\n\tvar root = get_tree().root\n\tvar log = root.get_meta(\"log\", [])\n\tlog.append(str(name))\n\troot.set_meta(\"log\", log)\n");
	// Shared by the base scene and the sub-scene, so both refer to the script by the id "s". The
	// main scene declares the same file under its own id "3".
	const std::string logger = "[ext_resource type=\"Script\" path=\"" + path("logger.qz") + "\" id=\"s\"]\n\n";
	write("base.zscn", "[qz_scene format=3]\n\n" + logger +
							   "[node name=\"Base\" type=\"Node\"]\nscript = ExtResource(\"s\")\n\n"
							   "[node name=\"BaseChild\" type=\"Node\" parent=\".\"]\nscript = ExtResource(\"s\")\n");
	write("sub.zscn", "[qz_scene format=3]\n\n" + logger + "[node name=\"Sub\" type=\"Node\"]\nscript = ExtResource(\"s\")\n");
	// "Main" has an instance but no parent, which makes it the root and the scene an inherited
	// one. "Sub" has both and is an instanced child, while "Own" has a type and belongs to this
	// scene itself.
	const String main_path = write("main.zscn", "[qz_scene format=3]\n\n"
												"[ext_resource type=\"PackedScene\" path=\"" + path("base.zscn") + "\" id=\"1\"]\n"
												"[ext_resource type=\"PackedScene\" path=\"" + path("sub.zscn") + "\" id=\"2\"]\n"
												"[ext_resource type=\"Script\" path=\"" + path("logger.qz") + "\" id=\"3\"]\n\n"
												"[node name=\"Main\" instance=ExtResource(\"1\")]\n\n"
												"[node name=\"Sub\" parent=\".\" instance=ExtResource(\"2\")]\n\n"
												"[node name=\"Own\" type=\"Node\" parent=\".\"]\nscript = ExtResource(\"3\")\n");

	Ref<PackedScene> main_scene = ResourceLoader::load(main_path);
	ASSERT_TRUE(main_scene.is_valid());
	Node *scene = main_scene->instantiate();
	ASSERT_NE(scene, nullptr);
	// The main file gives its root no script, so an instance here can only come from base.zscn.
	ASSERT_NE(scene->get_script_instance(), nullptr) << "the base scene's script came with the inherited root";
	EXPECT_EQ(Ref<Script>(scene->get_script()), Ref<Script>(ResourceLoader::load(String::parse_utf8(path("logger.qz").c_str())))) << "scripts are shared, not copied";
	tree->add_current_scene(scene);
	EXPECT_EQ(tree->get_current_scene(), scene);
	// Every node logs after its children, and siblings log in child order. The inherited
	// "BaseChild" precedes the two children added by the main scene, and the root comes last.
	EXPECT_EQ(ready_log(), (std::vector<std::string>{ "BaseChild", "Sub", "Own", "Main" }));

	// Packed again and saved, the scene keeps its instance and its own scripted node.
	Ref<PackedScene> repacked;
	repacked.instantiate();
	ASSERT_EQ(repacked->pack(scene), OK);
	ASSERT_EQ(ResourceSaver::save(repacked, String::parse_utf8(path("saved.zscn").c_str())), OK);
	const std::string saved = read("saved.zscn");
	// rfind() with position 0 can match only at the very start, so this is a starts-with test.
	EXPECT_EQ(saved.rfind("[qz_scene format=3]\n\n", 0), 0u) << saved;
	EXPECT_NE(saved.find("[node name=\"Sub\" parent=\".\""), std::string::npos) << saved;
	EXPECT_NE(saved.find("[node name=\"Own\" type=\"Node\" parent=\".\""), std::string::npos) << saved;
	// Bypasses the resource cache, so the scene is really read from the saved file and not handed
	// back from memory.
	Ref<PackedScene> reloaded = ResourceLoader::load(String::parse_utf8(path("saved.zscn").c_str()), "", ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(reloaded.is_valid());
	Node *again = reloaded->instantiate();
	ASSERT_NE(again, nullptr);
	// "BaseChild" is defined only in base.zscn, so finding it shows that the link to the base
	// scene survived the saving.
	EXPECT_NE(again->get_node_or_null(NodePath("BaseChild")), nullptr);
	EXPECT_NE(again->get_node_or_null(NodePath("Sub")), nullptr);
	EXPECT_NE(again->get_node_or_null(NodePath("Own")), nullptr);
	// This copy never enters the tree, so the test has to delete it. The first instance belongs to
	// the tree.
	memdelete(again);
}

TEST_F(ScriptedSceneStartTest, AScriptSwitchesToAnotherSceneFile) {
	const String next_path = write("next.zscn", "[qz_scene format=3]\n\n[node name=\"Next\" type=\"Node\"]\n");
	// The request is made from _ready, so it arrives while add_current_scene() is still bringing
	// the first scene in.
	write("switch.qz", "extends Node\n\nfunc _ready():\n\tget_tree().change_scene_to_file(\"" + path("next.zscn") + "\")\n");
	const String first_path = write("first.zscn", "[qz_scene format=3]\n\n[ext_resource type=\"Script\" path=\"" + path("switch.qz") + "\" id=\"1\"]\n\n"
																			 "[node name=\"First\" type=\"Node\"]\nscript = ExtResource(\"1\")\n");
	Ref<PackedScene> first = ResourceLoader::load(first_path);
	ASSERT_TRUE(first.is_valid());
	Node *scene = first->instantiate();
	ASSERT_NE(scene, nullptr);
	// Taken before the scene enters the tree, because from then on its own script decides how long
	// it lives.
	const ObjectID first_id = scene->get_instance_id();
	tree->add_current_scene(scene);
	EXPECT_EQ(tree->get_current_scene(), nullptr) << "the change took the first scene out at once";
	// One frame completes the change: "Next" becomes current and the first scene, script included,
	// is deleted.
	tree->process(0.016);
	ASSERT_NE(tree->get_current_scene(), nullptr);
	EXPECT_EQ(tree->get_current_scene()->get_name(), StringName("Next"));
	EXPECT_EQ(tree->get_current_scene()->get_scene_file_path(), next_path);
	EXPECT_EQ(ObjectDB::get_instance(first_id), nullptr);
}

} // namespace
