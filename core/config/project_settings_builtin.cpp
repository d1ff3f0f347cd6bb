// The core project settings the ProjectSettings constructor defines before any project file is read,
// in their fixed order (each definition takes the next built-in order, the first one 0), with their
// defaults, editor hints and flags; subsystems that start later define their own settings themselves.
#include "core/config/project_settings.h"
#include "core/input/input_map.h"

#include "core/io/compression.h"
#include "core/math/vector2i.h"
#include "core/object/property_info.h"
#include "core/variant/dictionary.h"

namespace {

// Flags of a definition.
enum SettingFlag : uint32_t {
	// Each flag is a separate bit, so one definition can join several with |. The helpers below
	// test the bits one at a time.
	SETTING_BASIC = 1, // Shown in the basic settings view.
	SETTING_RESTART = 2, // Changing it requires a restart.
	SETTING_INTERNAL = 4, // Stored and saved, never shown in the editor view.
};

// The accessibility-tree driver of the platform layer, chosen by this name; "dummy" turns it off.
constexpr const char *ACCESSIBILITY_DRIVER_NAME = "native";

// Where users report engine bugs (the editor variant of the crash message points there).
constexpr const char *ISSUE_TRACKER_URL = "https://zunar.invalid/issues";

// Splits the flag word into the separate arguments of define_global. A masked flag gives its own
// bit, not 1 (SETTING_RESTART gives 2), so only zero or nonzero counts. define_hinted unpacks the
// same bits by itself, so a new flag has to be added in both places.
Variant define_plain(const char *p_name, const Variant &p_default, uint32_t p_flags = 0) {
	return ProjectSettings::define_global(p_name, p_default, p_flags & SETTING_RESTART, false, p_flags & SETTING_BASIC, p_flags & SETTING_INTERNAL);
}

// A definition that also records the setting's editor hint (usage storage and editor).
Variant define_hinted(const char *p_name, const Variant &p_default, PropertyHint p_hint, const char *p_hint_string, uint32_t p_flags = 0) {
	// The recorded type comes from the default, so the C++ type of the default decides how the
	// setting is described: int64_t(60) gives an integer, 0.5 a float and String() a string. A
	// default of the wrong type would silently record the wrong one.
	const PropertyInfo info(p_default.get_type(), p_name, p_hint, p_hint_string);
	return ProjectSettings::define_global_with_info(info, p_default, p_flags & SETTING_RESTART, false, p_flags & SETTING_BASIC, p_flags & SETTING_INTERNAL);
}

// The range text is minimum, maximum and step, optionally followed by words such as "or_greater",
// which lets the editor go past the maximum. It travels only as a hint: this function does not
// compare the default with it, so whoever edits a line has to keep the default inside the range.
Variant define_range(const char *p_name, const Variant &p_default, const char *p_range, uint32_t p_flags = 0) {
	return define_hinted(p_name, p_default, PROPERTY_HINT_RANGE, p_range, p_flags);
}

// With an integer default the stored value is the position of the option, counted from 0 unless
// the option carries its own number: in "Low,Medium,High" a 2 is High. With a string default the
// stored value is the option text. Reordering an integer list therefore changes the meaning of
// values already saved in projects, while renaming an option breaks a string list.
Variant define_enum(const char *p_name, const Variant &p_default, const char *p_options, uint32_t p_flags = 0) {
	return define_hinted(p_name, p_default, PROPERTY_HINT_ENUM, p_options, p_flags);
}

} // namespace

// Inserting or moving a definition shifts the order of every one after it. save_custom copies that
// order into its sort entries, so such a change can also move settings around in saved project
// files. New definitions disturb least at the end of the function.
void ProjectSettings::define_builtin_settings() {
	// A typed zero makes the default an integer beyond doubt. A bare 0 is also a null pointer
	// constant in C++, so it could fit more than one conversion to Variant.
	const int64_t zero = 0;

	// ---- Application.
	define_plain("application/config/name", String(), SETTING_BASIC);
	define_hinted("application/config/name_localized", Dictionary(), PROPERTY_HINT_LOCALIZABLE_STRING, "");
	define_hinted("application/config/description", String(), PROPERTY_HINT_MULTILINE_TEXT, "", SETTING_BASIC);
	define_plain("application/config/version", String(), SETTING_BASIC);
	// Goes through define_hinted although it has no hint to give, so that a PropertyInfo with the
	// array type is recorded along with the default.
	define_hinted("application/config/tags", PackedStringArray(), PROPERTY_HINT_NONE, "", SETTING_INTERNAL);
	define_hinted("application/run/main_scene", String(), PROPERTY_HINT_FILE, "*.zscn,*.scn,*.res", SETTING_BASIC);
	define_plain("application/run/disable_stdout", false);
	define_plain("application/run/disable_stderr", false);
	define_plain("application/run/print_header", true);
	define_plain("application/run/enable_alt_space_menu", false);
	define_plain("application/config/use_hidden_project_data_directory", true, SETTING_RESTART);
	define_plain("application/config/use_custom_user_dir", false);
	define_plain("application/config/custom_user_dir_name", String());
	define_plain("application/config/project_settings_override", String());
	define_plain("application/config/disable_project_settings_override", false);
	define_plain("application/run/main_loop_type", String("SceneTree"));
	define_plain("application/config/auto_accept_quit", true);
	define_plain("application/config/quit_on_go_back", true);

	// ---- Accessibility.
	define_enum("accessibility/general/accessibility_support", zero, "Auto (When Screen Reader is Running),Always Active,Disabled", SETTING_BASIC);
	// The default of 60 lies inside 1 to 100, and the bottom of 1 keeps the editor from offering
	// zero updates per second.
	define_range("accessibility/general/updates_per_second", int64_t(60), "1,100,1", SETTING_BASIC);
	// The list is built from the same constant as the default, giving "native,dummy", so the
	// default cannot drift away from the options. The text made by utf8() lives until the end of
	// this whole call; keeping the get_data() pointer in a variable for a later call would leave
	// it dangling.
	define_enum("accessibility/general/accessibility_driver", String(ACCESSIBILITY_DRIVER_NAME), (String(ACCESSIBILITY_DRIVER_NAME) + ",dummy").utf8().get_data());

	// ---- Window.
	define_range("display/window/size/viewport_width", int64_t(1152), "1,7680,1,or_greater", SETTING_BASIC);
	// The default size has a 16:9 shape, 1152 = 72 * 16 and 648 = 72 * 9, and so do the tops of
	// the two ranges, 7680 = 480 * 16 and 4320 = 480 * 9. Change width and height together to keep
	// that.
	define_range("display/window/size/viewport_height", int64_t(648), "1,4320,1,or_greater", SETTING_BASIC);
	define_enum("display/window/size/mode", zero, "Windowed,Minimized,Maximized,Fullscreen,Exclusive Fullscreen", SETTING_BASIC);
	// The options carry explicit numbers because 2 is not used: counted by position, "Center of
	// Other Screen" would be stored as 2 instead of 3, and the two after it would shift as well.
	// The default 1 is the center of the primary screen.
	define_enum("display/window/size/initial_position_type", int64_t(1), "Absolute:0,Center of Primary Screen:1,Center of Other Screen:3,Center of Screen With Mouse Pointer:4,Center of Screen With Keyboard Focus:5", SETTING_BASIC);
	define_hinted("display/window/size/initial_position", Vector2i(0, 0), PROPERTY_HINT_NONE, "", SETTING_BASIC);
	define_range("display/window/size/initial_screen", zero, "0,64,1,or_greater", SETTING_BASIC);
	define_plain("display/window/size/resizable", true, SETTING_BASIC);
	define_plain("display/window/size/borderless", false, SETTING_BASIC);
	define_plain("display/window/size/always_on_top", false);
	define_plain("display/window/size/transparent", false);
	define_plain("display/window/size/extend_to_title", false);
	define_plain("display/window/size/no_focus", false);
	define_plain("display/window/size/sharp_corners", false);
	define_plain("display/window/size/minimize_disabled", false);
	define_plain("display/window/size/maximize_disabled", false);
	// Both override ranges start at 0, where the viewport sizes start at 1, because their default
	// of 0 has to be a value the editor accepts.
	define_range("display/window/size/window_width_override", zero, "0,7680,1,or_greater");
	define_range("display/window/size/window_height_override", zero, "0,4320,1,or_greater");
	define_plain("display/window/hdr/request_hdr_output", false, SETTING_BASIC);
	define_plain("display/window/energy_saving/keep_screen_on", true);

	// ---- Animation.
	define_plain("animation/warnings/check_invalid_skeleton_modifier_node_paths", true);
	define_plain("animation/warnings/check_invalid_track_paths", true);
	define_plain("animation/warnings/check_angle_interpolation_type_conflicting", true);
	// Off for a project that says nothing about it. _load_settings_text_or_binary switches it on
	// after reading a text project whose features name a 4.x version below 4.6, so this name has
	// to stay the same in both places.
	define_plain("animation/compatibility/default_parent_skeleton_in_mesh_instance_3d", false, SETTING_RESTART);

	// ---- Audio.
	define_hinted("audio/buses/default_bus_layout", String("res://default_bus_layout.zres"), PROPERTY_HINT_FILE, "*.zres", SETTING_BASIC);
	define_enum("audio/general/default_playback_type", zero, "Stream,Sample");
	// The part after the dot makes this a variant for web, as ".editor" does for the crash message
	// further down. It is a definition of its own with its own default: 1 is Sample here, while
	// the plain setting above starts at 0, Stream.
	define_enum("audio/general/default_playback_type.web", int64_t(1), "Stream,Sample");
	define_plain("audio/general/text_to_speech", false, SETTING_RESTART);
	define_range("audio/general/2d_panning_strength", 0.5, "0,2,0.01", SETTING_RESTART);
	define_range("audio/general/3d_panning_strength", 0.5, "0,2,0.01", SETTING_RESTART);
	define_enum("audio/general/ios/session_category", zero, "Ambient,Multi Route,Play and Record,Playback,Record,Solo Ambient");
	define_plain("audio/general/ios/mix_with_others", false);

	// ---- Input actions: one setting per built-in action and variant, {deadzone, events}; only
	// when the input map exists (stored under "input/", hidden from the editor view, see the end).
	if (InputMap *input_map = InputMap::get_singleton()) {
		// The number of actions decides how many orders this loop uses up. Without an input map it
		// uses none, and the settings defined after it get correspondingly lower orders.
		for (const KeyValue<String, List<Ref<InputEvent>>> &entry : input_map->make_builtin_actions()) {
			// The array and the dictionary are made anew for each action, so no events carry over
			// from the action before.
			Array events;
			for (const Ref<InputEvent> &event : entry.value) {
				events.push_back(event);
			}
			Dictionary action;
			// Every built-in action starts with the same deadzone, halfway between 0 and 1.
			action["deadzone"] = 0.5;
			action["events"] = events;
			// The "input/" in front has to match the prefix hidden at the end of this function, or
			// the actions would show up in the editor view.
			define_plain(("input/" + entry.key).utf8().get_data(), action);
		}
	}

	// Described here, defined by start-up once the display and rendering choices are known.
	custom_property_info[StringName("display/window/handheld/orientation")] = PropertyInfo(Variant::INT, "display/window/handheld/orientation", PROPERTY_HINT_ENUM, "Landscape,Portrait,Reverse Landscape,Reverse Portrait,Sensor Landscape,Sensor Portrait,Sensor");

	define_plain("display/window/subwindows/embed_subwindows", true);
	// Again only a description and no value. The type is spelled out as INT because there is no
	// default here to take it from.
	custom_property_info[StringName("display/window/vsync/vsync_mode")] = PropertyInfo(Variant::INT, "display/window/vsync/vsync_mode", PROPERTY_HINT_ENUM, "Disabled,Enabled,Adaptive,Mailbox");
	define_plain("display/window/frame_pacing/android/enable_frame_pacing", true);
	// The default 2 is the last option, auto_fps_auto_pipeline.
	define_enum("display/window/frame_pacing/android/swappy_mode", int64_t(2), "pipeline_forced_on,auto_fps_pipeline_forced_on,auto_fps_auto_pipeline");
	custom_property_info[StringName("rendering/driver/threads/thread_model")] = PropertyInfo(Variant::INT, "rendering/driver/threads/thread_model", PROPERTY_HINT_ENUM, "Unsafe (deprecated),Safe,Separate");

	// ---- Physics threads and stretching.
	define_plain("physics/2d/run_on_separate_thread", false);
	define_plain("physics/3d/run_on_separate_thread", false);
	define_enum("display/window/stretch/mode", String("disabled"), "disabled,canvas_items,viewport", SETTING_BASIC);
	define_enum("display/window/stretch/aspect", String("keep"), "ignore,keep,keep_width,keep_height,expand", SETTING_BASIC);
	// Written as 1.0 and not 1, since an integer default would record an integer type for a scale
	// that moves in steps of 0.01.
	define_range("display/window/stretch/scale", 1.0, "0.5,8.0,0.01", SETTING_BASIC);
	define_enum("display/window/stretch/scale_mode", String("fractional"), "fractional,integer", SETTING_BASIC);

	// ---- Profiler.
	define_range("debug/settings/profiler/max_functions", int64_t(16384), "128,65535,1");
	// The default is also the bottom of the range, so the editor can only raise it.
	define_range("debug/settings/profiler/max_timestamp_query_elements", int64_t(256), "256,65535,1", SETTING_RESTART);

	// ---- Compression: the defaults are the compression service's values at this moment.
	define_hinted("compression/formats/zstd/long_distance_matching", Compression::zstd_long_distance_matching, PROPERTY_HINT_NONE, "");
	define_range("compression/formats/zstd/compression_level", int64_t(Compression::zstd_level), "1,22,1");
	// The value is a power of two: 10 stands for a window of 1024 bytes and 30 for one of 1 GiB,
	// so each step up doubles the window and the memory that goes with it.
	define_range("compression/formats/zstd/window_log_size", int64_t(Compression::zstd_window_log_size), "10,30,1");
	// For zlib, -1 asks for the library's own default level, 0 stores without compressing and 9
	// compresses hardest. That is why this range and the gzip one begin below zero.
	define_range("compression/formats/zlib/compression_level", int64_t(Compression::zlib_level), "-1,9,1");
	define_range("compression/formats/gzip/compression_level", int64_t(Compression::gzip_level), "-1,9,1");

	// ---- Crash handler.
	define_plain("debug/settings/crash_handler/message", String("Please include this when reporting the bug to the project developer."));
	define_plain("debug/settings/crash_handler/message.editor", String("Please include this when reporting the bug on: ") + ISSUE_TRACKER_URL);

	// ---- Occlusion culling and layout direction.
	define_enum("rendering/occlusion_culling/bvh_build_quality", int64_t(2), "Low,Medium,High", SETTING_RESTART);
	define_plain("rendering/occlusion_culling/jitter_projection", true, SETTING_RESTART);
	define_plain("internationalization/rendering/force_right_to_left_layout_direction", false, SETTING_RESTART);
	define_enum("internationalization/rendering/root_node_layout_direction", zero, "Based on Application Locale,Left-to-Right,Right-to-Left,Based on System Locale", SETTING_BASIC);
	define_plain("internationalization/rendering/root_node_auto_translate", true, SETTING_BASIC);

	// ---- GUI.
	define_range("gui/timers/incremental_search_max_interval_msec", int64_t(2000), "0,10000,1,or_greater");
	// Counted in seconds, while the search interval above is in milliseconds: 0.5 here is 500 ms,
	// and 2000 there is 2 s.
	define_range("gui/timers/tooltip_delay_sec", 0.5, "0,5,0.01,or_greater");
	define_plain("gui/common/drag_threshold", int64_t(10));
	define_plain("gui/common/snap_controls_to_pixels", true, SETTING_BASIC);
	define_enum("gui/common/show_focus_state_on_pointer_event", int64_t(1), "Never,Text Input Controls,Always");
	define_plain("gui/fonts/dynamic_fonts/use_oversampling", true, SETTING_BASIC);

	// ---- Rendering device.
	define_range("rendering/rendering_device/vsync/frame_queue_size", int64_t(2), "2,3,1", SETTING_RESTART);
	define_range("rendering/rendering_device/vsync/swapchain_image_count", int64_t(3), "2,4,1", SETTING_RESTART);
	// The block size is in KB and the maximum below in MB. With the defaults, 128 MB holds 512
	// blocks of 256 KB.
	define_range("rendering/rendering_device/staging_buffer/block_size_kb", int64_t(256), "4,2048,1,or_greater");
	define_range("rendering/rendering_device/staging_buffer/max_size_mb", int64_t(128), "1,1024,1,or_greater");
	define_range("rendering/rendering_device/staging_buffer/texture_upload_region_size_px", int64_t(64), "1,256,1,or_greater");
	define_range("rendering/rendering_device/staging_buffer/texture_download_region_size_px", int64_t(64), "1,256,1,or_greater");
	define_hinted("rendering/rendering_device/pipeline_cache/enable", true, PROPERTY_HINT_NONE, "", SETTING_RESTART);
	// The bottom of the range is just above zero, about one byte when counted in MB, so the range
	// itself excludes a chunk size of 0.
	define_range("rendering/rendering_device/pipeline_cache/save_chunk_size_mb", 3.0, "0.000001,64.0,0.001,or_greater");
	define_range("rendering/rendering_device/vulkan/max_descriptors_per_pool", int64_t(64), "1,256,1,or_greater");
	define_plain("rendering/rendering_device/d3d12/max_resource_descriptors", int64_t(65536), SETTING_RESTART);
	// Value and hint are given in two calls here, and the name alone ties them together, so it has
	// to be spelled the same in both. The type is repeated by hand too and has to match the
	// int64_t default.
	set_custom_property_info(PropertyInfo(Variant::INT, "rendering/rendering_device/d3d12/max_resource_descriptors", PROPERTY_HINT_RANGE, "512,1000000"));
	define_plain("rendering/rendering_device/d3d12/max_sampler_descriptors", int64_t(1024), SETTING_RESTART);
	set_custom_property_info(PropertyInfo(Variant::INT, "rendering/rendering_device/d3d12/max_sampler_descriptors", PROPERTY_HINT_RANGE, "256,2048"));
	define_range("rendering/rendering_device/d3d12/agility_sdk_version", int64_t(618), "0,10000,1,or_greater,hide_control", SETTING_RESTART);
	// The mipmap options do not follow the order of the plain ones: 1 is Linear and 2 is Linear
	// Mipmap, but 0 is Nearest and 3 is Nearest Mipmap.
	define_enum("rendering/textures/canvas_textures/default_texture_filter", int64_t(1), "Nearest,Linear,Linear Mipmap,Nearest Mipmap", SETTING_BASIC);
	define_enum("rendering/textures/canvas_textures/default_texture_repeat", zero, "Disable,Enable,Mirror", SETTING_BASIC);

	// ---- Import and pointing devices.
	define_plain("collada/use_ambient", false);
	define_plain("input_devices/pointing/android/enable_long_press_as_right_click", false, SETTING_BASIC);
	define_plain("input_devices/pointing/android/enable_pan_and_scale_gestures", false, SETTING_BASIC);
	define_enum("input_devices/pointing/android/rotary_input_scroll_axis", int64_t(1), "Horizontal,Vertical", SETTING_BASIC);
	define_plain("input_devices/pointing/android/override_volume_buttons", false);
	define_plain("input_devices/pointing/android/disable_scroll_deadzone", false, SETTING_BASIC);

	// ---- Features and translations (internal lists).
	define_plain("application/config/features", PackedStringArray(), SETTING_INTERNAL);
	// As long as one of these lists equals its initial value, a merging save_custom leaves it out
	// of the project file.
	define_plain("internationalization/locale/translation_remaps", PackedStringArray(), SETTING_INTERNAL);
	define_plain("internationalization/locale/translations", PackedStringArray(), SETTING_INTERNAL);
	define_plain("internationalization/locale/translations_pot_files", PackedStringArray(), SETTING_INTERNAL);
	define_plain("internationalization/locale/translation_add_builtin_strings_to_pot", false, SETTING_INTERNAL);

	// ---- Navigation.
	define_plain("navigation/world/map_use_async_iterations", true);
	define_plain("navigation/world/region_use_async_iterations", true);
	define_plain("navigation/avoidance/thread_model/avoidance_use_multiple_threads", true);
	define_plain("navigation/avoidance/thread_model/avoidance_use_high_priority_threads", true);
	// A plain definition without a range, so nothing here tells the editor about an upper or lower
	// bound.
	define_plain("navigation/pathfinding/max_threads", int64_t(4));
	define_plain("navigation/baking/use_crash_prevention_checks", true);
	define_plain("navigation/baking/thread_model/baking_use_multiple_threads", true);
	define_plain("navigation/baking/thread_model/baking_use_high_priority_threads", true);
	define_plain("navigation/2d/warnings/navmesh_edge_merge_errors", true);
	define_plain("navigation/2d/warnings/navmesh_cell_size_mismatch", true);
	define_plain("navigation/3d/warnings/navmesh_edge_merge_errors", true);
	define_plain("navigation/3d/warnings/navmesh_cell_size_mismatch", true);

	// Input actions are stored and saved, but not listed in the editor view.
	add_hidden_prefix("input/");
}
