// The scene registration: the classes in their order and kinds, the old class names, the scene
// settings with the 200 layer names, the scene name table, and what unregistration takes down.

#include "core/config/project_settings.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/object/class_db.h"
#include "scene/register_scene_types.h"
#include "scene/scene_string_names.h"
#include "tests/scene/main/scene_main_test_environment.h"

#include <map>
#include <set>
#include <string>

namespace {

// Compares the state left by scene registration with reference lists kept beside the tests. The
// tests read shared global state (ClassDB, ProjectSettings, SceneStringNames, ResourceLoader) and
// start without registering anything themselves, so registration must have run before the first of
// them. Most tests work in two directions: each expected item must be present, and a count or a
// reverse search catches items nobody expected. The last test takes the scene layer down and must
// bring it up again, because the state is shared with other tests.
struct ReferenceSceneClass {
	const char *name;
	const char *kind;
};

// The full class list in its fixed order; the registration enters the classes that exist so far.
const ReferenceSceneClass reference_scene_classes[] = {
#include "tests/data/scene/registered_scene_classes.inc"
};

// Gives the kind the same spelling as the reference list, so that the two compare as text and a
// mismatch prints readable words.
const char *kind_word(SceneClassKind p_kind) {
	switch (p_kind) {
		case SceneClassKind::CLASS:
			return "class";
		case SceneClassKind::VIRTUAL:
			return "virtual";
		case SceneClassKind::ABSTRACT:
			return "abstract";
	}
	// Reached only by a value outside the three cases; without it the function could end without
	// returning a value.
	return "";
}

TEST(RegisterSceneTypes, ClassesFollowTheFixedOrderWithTheirKinds) {
	ASSERT_EQ(std::size(reference_scene_classes), 464u);
	std::map<std::string, std::pair<int, std::string>> reference;
	for (int i = 0; i < int(std::size(reference_scene_classes)); i++) {
		// Keeps the list position together with the kind, since the walk below needs both. A name
		// listed twice would keep only its later position.
		reference[reference_scene_classes[i].name] = { i, reference_scene_classes[i].kind };
	}

	int count = 0;
	const SceneRegistrationEntry *table = get_scene_registration_table(count);
	// Starts below the first valid position, so an entry at position 0 passes the strict
	// comparison.
	int last_position = -1;
	std::set<std::string> registered;
	for (int i = 0; i < count; i++) {
		const SceneRegistrationEntry &entry = table[i];
		// Entries that carry a step are not treated as classes: they are left out of the order
		// check and of the registered set.
		if (entry.step) {
			continue;
		}
		const auto found = reference.find(entry.name);
		// Has to be fatal, because the next lines dereference the iterator and the end iterator
		// must not be dereferenced.
		ASSERT_NE(found, reference.end()) << entry.name << " is not a scene class";
		// Positions must rise but may leave gaps, as listed classes can be absent from the table.
		// Positions 3, 7, 12 pass; 3, 7, 7 fails, so a class entered twice is caught here as well.
		EXPECT_GT(found->second.first, last_position) << entry.name << " is out of order";
		last_position = found->second.first;
		EXPECT_EQ(std::string(kind_word(entry.kind)), found->second.second) << entry.name;
		registered.insert(entry.name);

		const StringName name(entry.name);
		ASSERT_TRUE(ClassDB::class_exists(name)) << entry.name;
		EXPECT_TRUE(ClassDB::is_class_exposed(name)) << entry.name;
		EXPECT_EQ(ClassDB::get_api_type(name), ClassDB::API_CORE) << entry.name;
		const bool abstract = entry.kind == SceneClassKind::ABSTRACT;
		// Only the abstract kind blocks creation. A virtual class is expected to report
		// can_instantiate as true and is told apart by is_virtual alone.
		EXPECT_EQ(ClassDB::can_instantiate(name), !abstract) << entry.name;
		EXPECT_EQ(ClassDB::is_abstract(name), abstract) << entry.name;
		EXPECT_EQ(ClassDB::is_virtual(name), entry.kind == SceneClassKind::VIRTUAL) << entry.name;
	}
	// Two classes are named outright because the loop above would pass without checking anything
	// if the table were empty.
	EXPECT_TRUE(registered.count("Timer"));
	EXPECT_TRUE(registered.count("Node"));

	// Every class of the list that the class database knows has been registered here.
	for (const ReferenceSceneClass &reference_class : reference_scene_classes) {
		// Searches the other way from the loop above, from the list to the database. Listed
		// classes that the database does not know are skipped, so the list may run ahead of the
		// code.
		if (ClassDB::class_exists(StringName(reference_class.name))) {
			EXPECT_TRUE(registered.count(reference_class.name)) << reference_class.name << " exists but is not in the registration table";
		}
	}
}

TEST(RegisterSceneTypes, ResourceClassesRecordTheirBaseExtensions) {
	const struct {
		const char *extension;
		const char *class_name;
	} extensions[] = { { "res", "Resource" }, { "scn", "PackedScene" }, { "material", "Material" }, { "tex", "ImageTexture" } };
	for (const auto &e : extensions) {
		EXPECT_TRUE(ClassDB::has_resource_extension(e.extension)) << e.extension;
		EXPECT_EQ(ClassDB::resource_extension_classes[StringName(e.extension)], StringName(e.class_name)) << e.extension;
	}
	// A class that declares none records its nearest ancestor's; the first class keeps it.
	List<String> of_standard_material;
	ClassDB::get_resource_extensions_for_class("StandardMaterial3D", &of_standard_material);
	EXPECT_NE(of_standard_material.find("material"), nullptr);
	// The extension "scn" is recorded for PackedScene, which is not an ancestor of the material,
	// so it must not leak into this answer.
	EXPECT_EQ(of_standard_material.find("scn"), nullptr);
}

TEST(RegisterSceneTypes, AbstractClassesRefuseInstantiationByName) {
	// Must exist before the failing call so that the error is captured.
	ErrorCapture capture;
	EXPECT_EQ(ClassDB::instantiate("SceneTreeTimer"), nullptr);
	// Fatal because calling back() on an empty container is undefined.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Class 'SceneTreeTimer' or its base class cannot be instantiated.");

	Object *timer = ClassDB::instantiate("Timer");
	ASSERT_NE(timer, nullptr);
	EXPECT_EQ(timer->get_class(), "Timer");
	// The timer comes back as a plain object pointer with no reference count, so the test has to
	// free it.
	memdelete(timer);
}

TEST(RegisterSceneTypes, OldClassNamesResolveToTheirCurrentClasses) {
	int count = 0;
	const char *const(*aliases)[2] = get_scene_class_aliases(count);
	ASSERT_EQ(count, 171);
	std::set<std::string> old_names;
	std::set<std::string> current_names;
	for (int i = 0; i < count; i++) {
		old_names.insert(aliases[i][0]);
		current_names.insert(aliases[i][1]);
		const StringName *entered = ClassDB::class_aliases.getptr(StringName(aliases[i][0]));
		// Stops the test before the pointer is dereferenced when an old name has no entry.
		ASSERT_NE(entered, nullptr) << aliases[i][0];
		EXPECT_EQ(*entered, StringName(aliases[i][1]));
	}
	EXPECT_EQ(old_names.size(), 171u) << "no old name occurs twice";
	// With 171 old names and 148 current ones, 23 aliases lead to a class that another alias
	// already leads to. Shared targets are therefore allowed, while shared old names are not.
	EXPECT_EQ(current_names.size(), 148u);

	// Examples from the list: first, last and a few between.
	const char *const examples[][2] = {
		{ "AnimationTreePlayer", "AnimationTree" },
		{ "Spatial", "Node3D" },
		{ "KinematicBody2D", "CharacterBody2D" },
		{ "Viewport", "SubViewport" },
		{ "Light2D", "PointLight2D" },
		{ "VisualShaderNodeFloatUniform", "VisualShaderNodeFloatParameter" },
	};
	for (const auto &example : examples) {
		EXPECT_EQ(ClassDB::class_aliases[StringName(example[0])], StringName(example[1])) << example[0];
	}
	// Instantiation by an old name gives the current class where that class exists here.
	for (const auto &made_as : { std::make_pair("ShortCut", "Shortcut"), std::make_pair("OccluderShapeSphere", "Resource") }) {
		Object *made = ClassDB::instantiate(made_as.first);
		ASSERT_NE(made, nullptr) << made_as.first;
		EXPECT_EQ(made->get_class(), made_as.second);
		// These two are reference counted: the Ref takes the object over and frees it at the end
		// of the loop body, so memdelete must not be used here.
		Ref<RefCounted> release(Object::down_cast<RefCounted>(made));
	}
	{
		// "Viewport" is itself an abstract class; by name it makes its stand-in, SubViewport.
		Object *made = ClassDB::instantiate("Viewport");
		ASSERT_NE(made, nullptr);
		EXPECT_EQ(made->get_class(), "SubViewport");
		// Unlike the objects above, this one is not held by a Ref and is freed by hand.
		memdelete(made);
	}
	EXPECT_STREQ(aliases[0][0], "AnimationTreePlayer");
	// Index 170 is the last of the 171 entries, so both ends of the table are pinned.
	EXPECT_STREQ(aliases[170][0], "VisualShaderNodeFloatUniform");
}

TEST(RegisterSceneTypes, TwoHundredLayerNameSettingsInTheirOrder) {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	std::vector<std::string> expected;
	for (int n = 1; n <= 20; n++) {
		// The family loop is the inner one, so families alternate within a layer number:
		// 2d_render/layer_1, 3d_render/layer_1, 2d_render/layer_2. Swapping the loops would give
		// the same names in an order the check below rejects.
		for (const char *family : { "2d_render", "3d_render" }) {
			expected.push_back("layer_names/" + std::string(family) + "/layer_" + std::to_string(n));
		}
	}
	for (int n = 1; n <= 32; n++) {
		for (const char *family : { "2d_physics", "2d_navigation", "3d_physics", "3d_navigation" }) {
			expected.push_back("layer_names/" + std::string(family) + "/layer_" + std::to_string(n));
		}
	}
	for (int n = 1; n <= 32; n++) {
		expected.push_back("layer_names/avoidance/layer_" + std::to_string(n));
	}
	// The three blocks add up to 20 * 2 + 32 * 4 + 32 = 200 names.
	ASSERT_EQ(expected.size(), 200u);

	int previous_order = -1;
	for (const std::string &name : expected) {
		const String setting = String(name.c_str());
		ASSERT_TRUE(settings->has_setting(setting)) << name;
		EXPECT_EQ(settings->get_setting(setting), Variant(String())) << name;
		const int order = settings->get_order(setting);
		// Only a rising order is asked for, so unrelated settings may lie between two layer names.
		EXPECT_GT(order, previous_order) << name << " is defined out of order";
		previous_order = order;
	}
	// The loop above cannot see a layer setting missing from its own list. Counting every key with
	// the prefix finds such extras.
	int layer_settings = 0;
	for (const KeyValue<StringName, ProjectSettings::VariantContainer> &entry : settings->get_props()) {
		if (String(entry.key).begins_with("layer_names/")) {
			layer_settings++;
			EXPECT_TRUE(entry.value.basic) << String(entry.key).utf8().get_data();
			EXPECT_FALSE(entry.value.internal);
		}
	}
	EXPECT_EQ(layer_settings, 200);
	// The limits are checked from both sides: render layers end at 20 and avoidance layers at 32.
	EXPECT_TRUE(settings->has_setting("layer_names/2d_render/layer_20"));
	EXPECT_FALSE(settings->has_setting("layer_names/2d_render/layer_21"));
	EXPECT_TRUE(settings->has_setting("layer_names/avoidance/layer_32"));
	EXPECT_FALSE(settings->has_setting("layer_names/avoidance/layer_33"));
}

TEST(RegisterSceneTypes, DialogButtonOrderSetting) {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	ASSERT_TRUE(settings->has_setting("gui/common/swap_cancel_ok"));
	// The value is an index into the enum hint checked below, so 0 selects "Auto".
	EXPECT_EQ(int(settings->get_setting("gui/common/swap_cancel_ok")), 0);
	const PropertyInfo *info = settings->get_custom_property_info().getptr("gui/common/swap_cancel_ok");
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->type, Variant::INT);
	EXPECT_EQ(info->hint, PROPERTY_HINT_ENUM);
	EXPECT_EQ(info->hint_string, "Auto,Cancel First,OK First");
}

// The 88 scene names in their order.
const char *const reference_scene_names[] = {
	"resized", "draw", "hidden", "visibility_changed", "input_event", "gui_input", "window_input", "nonclient_window_input",
	"tree_entered", "tree_exiting", "tree_exited", "ready", "_ready", "item_rect_changed", "size_flags_changed",
	"maximum_size_changed", "minimum_size_changed", "sleeping_state_changed", "node_configuration_warning_changed", "update",
	"updated", "line_separation", "paragraph_separation", "font", "font_size", "font_color", "mouse_entered", "mouse_exited",
	"mouse_shape_entered", "mouse_shape_exited", "focus_entered", "focus_exited", "pre_sort_children", "sort_children",
	"finished", "animation_finished", "animation_changed", "animation_started", "RESET", "pose_updated", "skeleton_updated",
	"bone_enabled_changed", "show_rest_only_changed", "body_shape_entered", "body_entered", "body_shape_exited", "body_exited",
	"area_shape_entered", "area_shape_exited", "screen_entered", "screen_exited", "_spatial_editor_group", "_request_gizmo",
	"offset", "rotation_mode", "rotate", "h_offset", "v_offset", "area_entered", "area_exited", "frame_changed",
	"texture_changed", "autoplay", "blend_times", "speed", "default", "output", "Master", "theme_changed", "shader",
	"_shader_overrides_group_", "_shader_overrides_group_active_", "_custom_type_script", "pressed", "id_pressed", "toggled",
	"hover", "panel", "item_selected", "confirmed", "text_changed", "text_submitted", "value_changed", "Start", "End",
	"state_started", "state_finished", "FlatButton"
};

TEST(RegisterSceneTypes, SceneNameTableHoldsTheNamesInOrder) {
	ASSERT_EQ(std::size(reference_scene_names), 88u);
	const SceneStringNames *names = SceneStringNames::get_singleton();
	ASSERT_NE(names, nullptr);
	// The cast below treats the object as an array of names. This holds only while the class has
	// no other data and no virtual methods, so an added member stops the build until the reference
	// list and the count follow.
	static_assert(sizeof(SceneStringNames) == 88 * sizeof(StringName), "the table is exactly its 88 names");
	const StringName *members = reinterpret_cast<const StringName *>(names);
	for (int i = 0; i < 88; i++) {
		// Members lie in memory in the order of their declaration, so index i meets the member
		// declared at that place. Two swapped members fail here even though the set of names is
		// unchanged.
		EXPECT_EQ(members[i], StringName(reference_scene_names[i])) << i;
	}
	EXPECT_NE(names->ready, names->_ready);
	EXPECT_NE(names->update, names->updated);
	// The member ends in an underscore because "default" is a C++ keyword; the stored name has
	// none.
	EXPECT_EQ(SceneStringName(default_), StringName("default"));
}

TEST(RegisterSceneTypes, UnregistrationTakesDownTheNameTableAndTheTextFormat) {
	// Taken as a starting value because other loaders may be registered too; the checks below look
	// only at the difference of one.
	const int loaders_before = ResourceLoader::get_loader_count();
	ASSERT_NE(SceneStringNames::get_singleton(), nullptr);

	// From here until the second registration the scene layer is down. The checks in between are
	// non-fatal on purpose of order: a fatal one would leave the test early and skip the
	// registration that later tests need.
	unregister_scene_types();
	EXPECT_EQ(SceneStringNames::get_singleton(), nullptr);
	EXPECT_EQ(ResourceLoader::get_loader_count(), loaders_before - 1);
	// Classes, aliases and settings stay until their owners go.
	EXPECT_TRUE(ClassDB::can_instantiate("Timer"));
	EXPECT_TRUE(ClassDB::class_aliases.has("Spatial"));
	EXPECT_TRUE(ProjectSettings::get_singleton()->has_setting("layer_names/3d_physics/layer_32"));

	// A second registration restores the scene layer (the rest of the program relies on it).
	register_scene_types();
	EXPECT_NE(SceneStringNames::get_singleton(), nullptr);
	// Equality shows that the loader came back exactly once, neither lost nor added twice.
	EXPECT_EQ(ResourceLoader::get_loader_count(), loaders_before);
}

} // namespace
