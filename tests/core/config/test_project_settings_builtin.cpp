// The core settings a fresh ProjectSettings defines: their built-in orders follow the definition
// order, and a sample across the whole set has the right default, property info and flags. The
// compression settings take their defaults from the compression service at construction.

#include "core/config/project_settings.h"
#include "core/io/compression.h"
#include "core/math/vector2i.h"
#include "core/object/property_info.h"
#include "core/variant/dictionary.h"

#include "tests/core/config/project_settings_test_support.h"
#include "tests/error_capture.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each value is a separate bit, so one case can combine settings flags with `|`, and 0 means that
// none of the three is set.
enum : uint32_t {
	BASIC = 1,
	RESTART = 2,
	INTERNAL = 4,
};

// The store as start-up makes it (see ProjectSettingsFixture); `reconstruct` replaces it with a new
// one, built while every error report is watched.
class BuiltinSettingsTest : public ProjectSettingsFixture {
protected:
	// The old store is destroyed before the new one is built, so any pointer obtained earlier from
	// `find` or from the property info map must not be used after this call. What remains
	// afterwards is a store holding what the constructor defined, without anything a test added to
	// the previous one.
	void reconstruct() {
		memdelete(settings);
		settings = nullptr;
		// The capture starts after the deletion, so reports made while the old store is torn down
		// are not counted; only construction is watched.
		ErrorCapture capture;
		settings = memnew(ProjectSettings);
		// Every definition finds its setting: no report of any kind.
		for (const CapturedError &e : capture.errors) {
			// ADD_FAILURE does not return, so each report is listed and the caller still goes on
			// with a usable store.
			ADD_FAILURE() << "Unexpected report while defining: " << e.error << " " << e.message;
		}
	}

	// Looks up the exact key and applies no feature override: "x" and "x.editor" are different
	// entries. Returns null for a missing key. The pointer goes into the store's own map, so it
	// lasts only as long as that entry and that store.
	const ProjectSettings::VariantContainer *find(const char *p_key) const {
		const RBMap<StringName, ProjectSettings::VariantContainer>::Element *E = settings->get_props().find(StringName(p_key));
		return E ? &E->value() : nullptr;
	}

	// Returns -1 for a missing setting. Expected orders start at 0, so a missing key shows up as
	// an ordinary mismatch, not a null dereference.
	int order_of(const char *p_key) const {
		const ProjectSettings::VariantContainer *setting = find(p_key);
		return setting ? setting->order : -1;
	}

	// Counts the input actions in the current store. The slash in the prefix matters:
	// "input_devices/pointing/android/rotary_input_scroll_axis" does not begin with "input/" and
	// must stay out of the count, or each expected order after the actions would be too high.
	int input_action_count() const {
		int count = 0;
		for (const KeyValue<StringName, ProjectSettings::VariantContainer> &entry : settings->get_props()) {
			count += String(entry.key).begins_with("input/") ? 1 : 0;
		}
		return count;
	}
};

} // namespace

// Checks the orders in three ways: an unbroken run at the start, spot checks further on, and
// finally the whole set for gaps and repeats. It needs a newly built store, because an extra
// setting added by other code would upset the total.
TEST_F(BuiltinSettingsTest, OrdersFollowTheDefinitionOrder) {
	reconstruct();

	// Settings defined before the input actions take 0, 1, 2 …; the ones after continue right
	// after the last input action.
	const std::vector<const char *> leading = {
		"application/config/name",
		"application/config/name_localized",
		"application/config/description",
		"application/config/version",
		"application/config/tags",
		"application/run/main_scene",
	};
	for (size_t i = 0; i < leading.size(); i++) {
		// The position in the list is the expected order, so "application/run/main_scene" at index
		// 5 must have order 5.
		EXPECT_EQ(order_of(leading[i]), int(i)) << leading[i];
	}
	struct Row {
		const char *key;
		int order;
	};
	// The number of actions is taken from the store, not written down, so adding or removing a
	// default action needs no change to the table below.
	const int after_input = input_action_count();
	// Orders up to 51 come before the input actions, which fill the next `after_input` places.
	// With 3 actions they would take 52 to 54, and "display/window/subwindows/embed_subwindows"
	// would get 52 + 3 = 55. Adding a built-in setting moves each later one up by one, so the rows
	// after it and the total of 118 below must change together.
	const Row rows[] = {
		{ "application/config/use_hidden_project_data_directory", 10 },
		{ "application/config/quit_on_go_back", 17 },
		{ "display/window/size/viewport_width", 21 },
		{ "display/window/size/viewport_height", 22 },
		{ "display/window/energy_saving/keep_screen_on", 39 },
		{ "audio/general/ios/mix_with_others", 51 },
		{ "display/window/subwindows/embed_subwindows", 52 + after_input },
		{ "display/window/frame_pacing/android/swappy_mode", 54 + after_input },
		{ "physics/2d/run_on_separate_thread", 55 + after_input },
		{ "compression/formats/zstd/long_distance_matching", 63 + after_input },
		{ "compression/formats/gzip/compression_level", 67 + after_input },
		{ "debug/settings/crash_handler/message.editor", 69 + after_input },
		{ "rendering/rendering_device/d3d12/max_resource_descriptors", 90 + after_input },
		{ "application/config/features", 101 + after_input },
		{ "navigation/3d/warnings/navmesh_cell_size_mismatch", 117 + after_input },
	};
	for (const Row &row : rows) {
		EXPECT_EQ(order_of(row.key), row.order) << row.key;
	}

	// Every setting the constructor made is built-in, and the orders have no gaps or repeats.
	std::vector<int> seen;
	for (const KeyValue<StringName, ProjectSettings::VariantContainer> &entry : settings->get_props()) {
		seen.push_back(entry.value.order);
	}
	// The map is not walked in definition order, so the orders are sorted before they are compared
	// with their positions.
	std::sort(seen.begin(), seen.end());
	// The highest order outside the actions is 117 + `after_input`, and counting from 0 gives 118
	// + `after_input` entries.
	ASSERT_EQ(seen.size(), size_t(118 + after_input));
	for (size_t i = 0; i < seen.size(); i++) {
		// A repeat or a gap breaks the match between value and index: sorted orders 0, 1, 1 fail
		// at index 2, and 0, 2 fail at index 1.
		EXPECT_EQ(seen[i], int(i));
	}
}

// One expected setting. When `has_info` is false, the test requires that no property info is
// recorded, and `hint` and `hint_string` are not read.
struct SettingCase {
	const char *key;
	Variant value; // Default; its type is the setting's type.
	uint32_t flags;
	bool has_info;
	PropertyHint hint;
	const char *hint_string;
};

TEST_F(BuiltinSettingsTest, SampleSettingsHaveTheirDefaultsHintsAndFlags) {
	// The literal types count as much as the values: 1.0 expects a float setting and int64_t(1) an
	// integer one. For enum hints an integer default selects a choice, by position or by the
	// number after a colon. So 2 in "Low,Medium,High" is High, while 1 for the initial position
	// type is "Center of Primary Screen:1".
	const SettingCase cases[] = {
		{ "application/config/name", String(), BASIC, false, PROPERTY_HINT_NONE, "" },
		{ "application/config/name_localized", Dictionary(), 0, true, PROPERTY_HINT_LOCALIZABLE_STRING, "" },
		{ "application/config/description", String(), BASIC, true, PROPERTY_HINT_MULTILINE_TEXT, "" },
		{ "application/config/tags", PackedStringArray(), INTERNAL, true, PROPERTY_HINT_NONE, "" },
		{ "application/run/main_scene", String(), BASIC, true, PROPERTY_HINT_FILE, "*.zscn,*.scn,*.res" },
		{ "application/run/print_header", true, 0, false, PROPERTY_HINT_NONE, "" },
		{ "application/config/use_hidden_project_data_directory", true, RESTART, false, PROPERTY_HINT_NONE, "" },
		{ "application/run/main_loop_type", String("SceneTree"), 0, false, PROPERTY_HINT_NONE, "" },
		{ "accessibility/general/accessibility_support", int64_t(0), BASIC, true, PROPERTY_HINT_ENUM, "Auto (When Screen Reader is Running),Always Active,Disabled" },
		{ "accessibility/general/updates_per_second", int64_t(60), BASIC, true, PROPERTY_HINT_RANGE, "1,100,1" },
		{ "display/window/size/viewport_width", int64_t(1152), BASIC, true, PROPERTY_HINT_RANGE, "1,7680,1,or_greater" },
		{ "display/window/size/viewport_height", int64_t(648), BASIC, true, PROPERTY_HINT_RANGE, "1,4320,1,or_greater" },
		{ "display/window/size/initial_position_type", int64_t(1), BASIC, true, PROPERTY_HINT_ENUM, "Absolute:0,Center of Primary Screen:1,Center of Other Screen:3,Center of Screen With Mouse Pointer:4,Center of Screen With Keyboard Focus:5" },
		{ "display/window/size/initial_position", Vector2i(0, 0), BASIC, true, PROPERTY_HINT_NONE, "" },
		{ "display/window/size/always_on_top", false, 0, false, PROPERTY_HINT_NONE, "" },
		{ "animation/compatibility/default_parent_skeleton_in_mesh_instance_3d", false, RESTART, false, PROPERTY_HINT_NONE, "" },
		{ "audio/buses/default_bus_layout", String("res://default_bus_layout.zres"), BASIC, true, PROPERTY_HINT_FILE, "*.zres" },
		{ "audio/general/default_playback_type.web", int64_t(1), 0, true, PROPERTY_HINT_ENUM, "Stream,Sample" },
		{ "audio/general/2d_panning_strength", 0.5, RESTART, true, PROPERTY_HINT_RANGE, "0,2,0.01" },
		{ "display/window/frame_pacing/android/swappy_mode", int64_t(2), 0, true, PROPERTY_HINT_ENUM, "pipeline_forced_on,auto_fps_pipeline_forced_on,auto_fps_auto_pipeline" },
		{ "display/window/stretch/aspect", String("keep"), BASIC, true, PROPERTY_HINT_ENUM, "ignore,keep,keep_width,keep_height,expand" },
		{ "display/window/stretch/scale", 1.0, BASIC, true, PROPERTY_HINT_RANGE, "0.5,8.0,0.01" },
		{ "debug/settings/profiler/max_timestamp_query_elements", int64_t(256), RESTART, true, PROPERTY_HINT_RANGE, "256,65535,1" },
		{ "debug/settings/crash_handler/message", String("Please include this when reporting the bug to the project developer."), 0, false, PROPERTY_HINT_NONE, "" },
		{ "rendering/occlusion_culling/bvh_build_quality", int64_t(2), RESTART, true, PROPERTY_HINT_ENUM, "Low,Medium,High" },
		{ "internationalization/rendering/root_node_auto_translate", true, BASIC, false, PROPERTY_HINT_NONE, "" },
		{ "gui/timers/tooltip_delay_sec", 0.5, 0, true, PROPERTY_HINT_RANGE, "0,5,0.01,or_greater" },
		{ "gui/common/drag_threshold", int64_t(10), 0, false, PROPERTY_HINT_NONE, "" },
		{ "rendering/rendering_device/pipeline_cache/enable", true, RESTART, true, PROPERTY_HINT_NONE, "" },
		{ "rendering/rendering_device/pipeline_cache/save_chunk_size_mb", 3.0, 0, true, PROPERTY_HINT_RANGE, "0.000001,64.0,0.001,or_greater" },
		{ "rendering/rendering_device/d3d12/max_resource_descriptors", int64_t(65536), RESTART, true, PROPERTY_HINT_RANGE, "512,1000000" },
		{ "rendering/rendering_device/d3d12/max_sampler_descriptors", int64_t(1024), RESTART, true, PROPERTY_HINT_RANGE, "256,2048" },
		{ "rendering/rendering_device/d3d12/agility_sdk_version", int64_t(618), RESTART, true, PROPERTY_HINT_RANGE, "0,10000,1,or_greater,hide_control" },
		{ "rendering/textures/canvas_textures/default_texture_repeat", int64_t(0), BASIC, true, PROPERTY_HINT_ENUM, "Disable,Enable,Mirror" },
		{ "input_devices/pointing/android/rotary_input_scroll_axis", int64_t(1), BASIC, true, PROPERTY_HINT_ENUM, "Horizontal,Vertical" },
		{ "application/config/features", PackedStringArray(), INTERNAL, false, PROPERTY_HINT_NONE, "" },
		{ "internationalization/locale/translation_add_builtin_strings_to_pot", false, INTERNAL, false, PROPERTY_HINT_NONE, "" },
		{ "navigation/pathfinding/max_threads", int64_t(4), 0, false, PROPERTY_HINT_NONE, "" },
	};

	for (const SettingCase &c : cases) {
		SCOPED_TRACE(c.key);
		const ProjectSettings::VariantContainer *setting = find(c.key);
		// A fatal check, because the pointer is dereferenced next. It ends the whole test, so
		// cases after a missing key are not examined in that run.
		ASSERT_NE(setting, nullptr);
		EXPECT_EQ(setting->value.get_type(), c.value.get_type());
		EXPECT_TRUE(setting->value == c.value) << std_string(setting->value.stringify());
		// The current value and the recorded initial value are separate fields, so one could be
		// right while the other is not.
		EXPECT_TRUE(setting->initial_value == c.value);
		// The masked result is turned into a bool before comparing. For INTERNAL the mask yields
		// 4, which would not equal a true flag, since true compares as 1.
		EXPECT_EQ(setting->basic, bool(c.flags & BASIC));
		EXPECT_EQ(setting->restart_if_changed, bool(c.flags & RESTART));
		EXPECT_EQ(setting->internal, bool(c.flags & INTERNAL));

		const PropertyInfo *info = settings->get_custom_property_info().getptr(StringName(c.key));
		// Works in both directions: info that is missing and info that should not exist both fail.
		// Past this point `info` is non-null exactly when `has_info` is true.
		ASSERT_EQ(info != nullptr, c.has_info);
		if (info) {
			EXPECT_EQ(info->type, c.value.get_type());
			EXPECT_EQ(std_string(info->name), c.key);
			EXPECT_EQ(info->hint, c.hint);
			EXPECT_EQ(std_string(info->hint_string), c.hint_string);
			// The restart and internal flags live on the setting, not in the recorded info.
			// "rendering/occlusion_culling/bvh_build_quality" needs a restart, yet its info still
			// has the plain default usage.
			EXPECT_EQ(info->usage, uint32_t(PROPERTY_USAGE_DEFAULT));
		}
	}
}

// These two defaults have parts that the test does not fix as literals, so it checks their form
// and how they relate to other values.
TEST_F(BuiltinSettingsTest, EditorCrashMessageAndAccessibilityDriverAreFilledIn) {
	const String editor_message = settings->get_setting("debug/settings/crash_handler/message.editor");
	EXPECT_TRUE(editor_message.begins_with("Please include this when reporting the bug on: ")) << std_string(editor_message);
	// Something must follow the prefix, whatever its text is; a message made of the prefix alone
	// would pass the check above but fail here.
	EXPECT_GT(editor_message.length(), String("Please include this when reporting the bug on: ").length());

	// The driver's default is the first entry of its choices, and "dummy" is the other.
	const String driver = settings->get_setting("accessibility/general/accessibility_driver");
	// Without this check an empty driver would still match a hint of ",dummy" below.
	EXPECT_FALSE(driver.is_empty());
	const PropertyInfo *info = settings->get_custom_property_info().getptr(StringName("accessibility/general/accessibility_driver"));
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->hint, PROPERTY_HINT_ENUM);
	// The expected hint is built from the default just read, so the check holds whichever driver
	// is the default.
	EXPECT_EQ(info->hint_string, driver + ",dummy");
}

// Property info and settings are held separately, so a key can have a type and hint while the
// store has no value for it. Each case requires both halves: no setting, but recorded info.
TEST_F(BuiltinSettingsTest, InfoWithoutSettingIsRecordedForStartUpSettings) {
	struct InfoCase {
		const char *key;
		const char *hint_string;
	};
	const InfoCase cases[] = {
		{ "display/window/handheld/orientation", "Landscape,Portrait,Reverse Landscape,Reverse Portrait,Sensor Landscape,Sensor Portrait,Sensor" },
		{ "display/window/vsync/vsync_mode", "Disabled,Enabled,Adaptive,Mailbox" },
		{ "rendering/driver/threads/thread_model", "Unsafe (deprecated),Safe,Separate" },
	};
	for (const InfoCase &c : cases) {
		SCOPED_TRACE(c.key);
		EXPECT_FALSE(settings->has_setting(c.key));
		const PropertyInfo *info = settings->get_custom_property_info().getptr(StringName(c.key));
		ASSERT_NE(info, nullptr);
		// The choice is held as an integer position, so in "Disabled,Enabled,Adaptive,Mailbox" the
		// value 1 means Enabled.
		EXPECT_EQ(info->type, Variant::INT);
		EXPECT_EQ(info->hint, PROPERTY_HINT_ENUM);
		EXPECT_EQ(std_string(info->hint_string), c.hint_string);
	}
}

TEST_F(BuiltinSettingsTest, WebVariantOverridesThePlaybackTypeOnlyWithTheWebFeature) {
	// This call takes no feature list, so the expected 0 relies on the test program itself running
	// without the "web" feature.
	EXPECT_EQ(settings->get_setting_with_override("audio/general/default_playback_type"), Variant(int64_t(0)));
	EXPECT_EQ(settings->get_setting_with_override_and_custom_features("audio/general/default_playback_type", { "web" }), Variant(int64_t(1)));
	// A feature with no matching variant of the key falls back to the base value, 0, where "web"
	// picks the ".web" entry, 1.
	EXPECT_EQ(settings->get_setting_with_override_and_custom_features("audio/general/default_playback_type", { "linux" }), Variant(int64_t(0)));
}

TEST_F(BuiltinSettingsTest, InputSettingsAreStoredButNotListedForTheEditor) {
	settings->set_setting("input/my_action", Dictionary());
	// Serves as the contrast: an ordinary key added in the same way must be offered to the editor,
	// so the missing editor flag is tied to the "input/" key.
	settings->set_setting("custom/visible", 1);

	List<PropertyInfo> list;
	settings->get_property_list(&list);
	// Zero stands for "not found in the list". An absent input entry would satisfy the check for
	// no editor flag, but the storage check fails it.
	uint32_t input_usage = 0;
	uint32_t custom_usage = 0;
	for (const PropertyInfo &info : list) {
		if (info.name == "input/my_action") {
			input_usage = info.usage;
		} else if (info.name == "custom/visible") {
			custom_usage = info.usage;
		}
	}
	EXPECT_TRUE(input_usage & PROPERTY_USAGE_STORAGE);
	EXPECT_FALSE(input_usage & PROPERTY_USAGE_EDITOR);
	EXPECT_TRUE(custom_usage & PROPERTY_USAGE_EDITOR);
}

// Builds the store twice, with different service values each time, to show that the defaults are
// read during construction and are not fixed constants. The service values are shared by the whole
// program, so the test must put them back.
TEST_F(BuiltinSettingsTest, CompressionDefaultsAreTheServiceValuesAtConstruction) {
	// `start_value` is the expected value in both tables below, including the one for the changed
	// values.
	struct Row {
		const char *key;
		Variant start_value;
	};
	// The service's values at program start.
	const Row start_rows[] = {
		{ "compression/formats/zstd/long_distance_matching", false },
		{ "compression/formats/zstd/compression_level", int64_t(3) },
		{ "compression/formats/zstd/window_log_size", int64_t(27) },
		{ "compression/formats/zlib/compression_level", int64_t(-1) },
		{ "compression/formats/gzip/compression_level", int64_t(-1) },
	};
	// Expects the service to still hold its start values, so code that runs earlier and changes
	// them must restore them.
	reconstruct();
	for (const Row &row : start_rows) {
		SCOPED_TRACE(row.key);
		EXPECT_TRUE(settings->get_setting(row.key) == row.start_value);
		EXPECT_EQ(settings->get_setting(row.key).get_type(), row.start_value.get_type());
	}
	// Changed service values become the defaults of a store constructed afterwards.
	const int old_zstd = Compression::zstd_level, old_window = Compression::zstd_window_log_size;
	const int old_zlib = Compression::zlib_level, old_gzip = Compression::gzip_level;
	const bool old_long = Compression::zstd_long_distance_matching;
	// Each new value differs from its start value, and the zlib and gzip levels differ from each
	// other, so a setting wired to the wrong one of the two would be noticed.
	Compression::zstd_level = 19;
	Compression::zstd_window_log_size = 30;
	Compression::zlib_level = 9;
	Compression::gzip_level = 1;
	Compression::zstd_long_distance_matching = true;
	reconstruct();
	// Restored straight after construction and before the checks, because a failing ASSERT returns
	// from the test and would otherwise leave the changed values for later tests. It also means
	// the store must have kept its own copies: 19 is expected below although the service is back
	// at its old level.
	Compression::zstd_level = old_zstd;
	Compression::zstd_window_log_size = old_window;
	Compression::zlib_level = old_zlib;
	Compression::gzip_level = old_gzip;
	Compression::zstd_long_distance_matching = old_long;

	const Row changed_rows[] = {
		{ "compression/formats/zstd/long_distance_matching", true },
		{ "compression/formats/zstd/compression_level", int64_t(19) },
		{ "compression/formats/zstd/window_log_size", int64_t(30) },
		{ "compression/formats/zlib/compression_level", int64_t(9) },
		{ "compression/formats/gzip/compression_level", int64_t(1) },
	};
	for (const Row &row : changed_rows) {
		SCOPED_TRACE(row.key);
		EXPECT_TRUE(settings->get_setting(row.key) == row.start_value);
		const ProjectSettings::VariantContainer *setting = find(row.key);
		ASSERT_NE(setting, nullptr);
		// The changed service value must also be the recorded initial value, not just the current
		// one.
		EXPECT_TRUE(setting->initial_value == row.start_value);
	}
	const PropertyInfo *level_info = settings->get_custom_property_info().getptr(StringName("compression/formats/zstd/compression_level"));
	ASSERT_NE(level_info, nullptr);
	EXPECT_EQ(level_info->hint, PROPERTY_HINT_RANGE);
	// The range stays the same whatever the service holds; both defaults used here, 3 and 19, lie
	// within 1 to 22.
	EXPECT_EQ(std_string(level_info->hint_string), "1,22,1");
}
