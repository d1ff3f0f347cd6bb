// The first start-up stage: from the command line to a loaded project with its settings applied.
// Every step that creates or registers something marks it in `SetupProgress`, so the error path
// (and cleanup) undo exactly what ran, in the reverse dependency order, and nothing else.

#include "main/main.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/debugger/engine_debugger.h"
#include "core/extension/zunar_instance.h"
#include "core/errors/error_macros.h"
#include "core/input/input_map.h"
#include "core/io/file_access.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/logger.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/os/time.h"
#include "core/string/print_string.h"
#include "core/string/translation_server.h"
#include "drivers/register_core_driver_types.h"
#include "main/performance.h"
#include "main/main_state.h"
#include "main/startup_options.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/display/display_server.h"
#include "servers/xr/xr_server.h"

#include "core/config/engine_revision.gen.h"
#include "main/module_list.gen.h"

namespace main_state {

// Parsing fills this first; setup then completes the values the command line left open from the
// project settings. On failure it is reset, so later readers see defaults apart from show_help.
StartupOptions startup;
Engine *engine = nullptr;
InputMap *input_map = nullptr;
ProjectSettings *globals = nullptr;
TranslationServer *translation_server = nullptr;
Performance *performance = nullptr;
// Stays null when a PackedData already existed before setup, so undo_setup deletes only an
// instance that setup itself created.
PackedData *packed_data = nullptr;
MessageQueue *message_queue = nullptr;
// Holds marks for steps that leave no pointer behind, such as type registration. For the objects
// above, a non-null pointer is itself the mark that undo_setup tests.
FirstStageProgress progress;
SecondStageObjects second;
bool start_success = false;
RunState run;
FrameTimingSync frame_timing;

const ModuleEntry module_list[] = {
	ZN_MODULE_LIST_ENTRIES
};
const int module_count = int(sizeof(module_list) / sizeof(module_list[0]));

// Every module is called at every level, so an entry has to decide by p_level whether it has
// anything to do.
void initialize_modules(ModuleInitializationLevel p_level) {
	for (const ModuleEntry &entry : module_list) {
		entry.initialize(p_level);
	}
}

void uninitialize_modules(ModuleInitializationLevel p_level) {
	for (const ModuleEntry &entry : module_list) {
		entry.uninitialize(p_level);
	}
}

// Registers the setting and returns its value, which is why callers can define and read in one
// expression. The two fixed false arguments are not open to callers of this helper.
Variant define(const char *p_name, const Variant &p_default, bool p_restart, bool p_basic) {
	return ProjectSettings::define_global(p_name, p_default, p_restart, false, p_basic, false);
}

Variant define_info(Variant::Type p_type, const char *p_name, PropertyHint p_hint, const char *p_hint_text, const Variant &p_default, bool p_restart, bool p_basic, bool p_ignore_in_docs) {
	return ProjectSettings::define_global_with_info(PropertyInfo(p_type, p_name, p_hint, p_hint_text), p_default, p_restart, p_ignore_in_docs, p_basic, false);
}

// The benchmark scope lasts as long as this object, so each way out of the enclosing block closes
// it. The OS singleton must exist at both ends.
StageScope::StageScope(const char *p_context, const char *p_name) :
		context(p_context), name(p_name) {
	OS::get_singleton()->begin_benchmark_scope(context, name);
}

StageScope::~StageScope() {
	OS::get_singleton()->end_benchmark_scope(context, name);
}

} // namespace main_state

using namespace main_state;

namespace {

// Set only when setup had to create the ZipArchive. It is handed to PackedData as a source and is
// not deleted through this pointer.
ZipArchive *zip_pack_source = nullptr;

// The OS owns its loggers until it is destroyed, after the class database is gone; the file
// logger holds engine objects, so start-up adds it through this shell and deletes it when the
// first stage is undone. The shell then forwards to nothing.
class DetachableLogger : public Logger {
	// Owned by the shell; null once detached, after which both logging methods drop their
	// messages.
	Logger *inner;

public:
	void logv(const char *p_format, va_list p_list, bool p_err) override ZN_PRINTF_LIKE(2, 0) {
		if (inner) {
			inner->logv(p_format, p_list, p_err);
		}
	}
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
			const char *p_rationale, bool p_editor_notify, int p_type,
			const Vector<Ref<ScriptBacktrace>> &p_script_backtraces) override {
		if (inner) {
			inner->log_error(p_function, p_file, p_line, p_code, p_rationale, p_editor_notify, p_type, p_script_backtraces);
		}
	}
	// Clearing the pointer makes a second call harmless, which matters because the destructor
	// calls this again after an explicit detach.
	void detach() {
		if (inner) {
			memdelete(inner);
			inner = nullptr;
		}
	}
	explicit DetachableLogger(Logger *p_inner) :
			inner(p_inner) {}
	~DetachableLogger() override { detach(); }
};
// A borrowed pointer to the shell that the OS holds. Only the inner logger is deleted from here;
// deleting the shell would leave the OS with a dangling logger.
DetachableLogger *file_logger = nullptr;

// Takes a snapshot of the audio and display drivers registered so far, against which the command
// line is parsed. A driver registered after this call is unknown to the parser.
StartupRegistries current_registries() {
	StartupRegistries registries;
	for (int i = 0; i < AudioDriverManager::get_driver_count(); i++) {
		registries.audio_drivers.push_back(AudioDriverManager::get_driver(i)->get_name());
	}
	for (int i = 0; i < DisplayServer::get_create_function_count(); i++) {
		registries.display_backends.push_back({ String(DisplayServer::get_create_function_name(i)), DisplayServer::get_create_function_rendering_drivers(i) });
	}
	return registries;
}

// An integer setting in [p_min, p_max]: a value of another type or out of range takes the default.
int64_t define_int_range(const char *p_name, const char *p_hint_text, int64_t p_default, int64_t p_min, int64_t p_max, bool p_restart = false, bool p_basic = false) {
	const Variant value = define_info(Variant::INT, p_name, PROPERTY_HINT_RANGE, p_hint_text, p_default, p_restart, p_basic);
	// The type is tested before the conversion, so text is refused rather than read as a number. A
	// float is accepted and truncated: 60.9 counts as 60. For the physics tick rate, limited to 1
	// to 1000, a stored 0 warns and yields 60.
	if ((value.get_type() != Variant::INT && value.get_type() != Variant::FLOAT) || int64_t(value) < p_min || int64_t(value) > p_max) {
		WARN_MSG(vformat("The project setting \"%s\" is out of range or of the wrong type; using %d.", String(p_name), p_default));
		// Only the returned value is corrected; the stored setting keeps what the project wrote.
		// Callers must therefore use this result and not read the setting again.
		return p_default;
	}
	return int64_t(value);
}

void print_startup_output(const String &p_text) {
	// The text goes through a "%s" format, so a percent sign in an echoed argument is not taken
	// for a format specifier.
	if (!p_text.is_empty()) {
		OS::get_singleton()->print("%s", p_text.utf8().get_data());
	}
}

// Reports on the console and through the platform's alert, so the reason is also seen when the
// program was started without a terminal.
void show_fatal(const String &p_message) {
	OS::get_singleton()->print("%s", p_message.utf8().get_data());
	OS::get_singleton()->alert(p_message);
}

// The message when the project's data is not beside the executable.
String missing_project_message(const String &p_exec_path, const String &p_shown_path, const String &p_launch_dir) {
	String message = "Error: Couldn't load project data at path \"" + p_shown_path + "\". Is the .pck file missing?\n\n";
	// The extension is replaced, not appended: an executable named "game.exe" leads to "game.pck".
	const String pack = p_exec_path.get_file().get_basename() + ".pck";
	const auto found = [&](const String &p_name) {
		return vformat("\"%s\" was found in the current working directory. To load a project from the current working directory, use a build made with `disable_path_overrides=no`.\n", p_name);
	};
	// Looks in the directory the program was launched from, which setup recorded before it changed
	// to the executable's folder. A pack found there is only mentioned in the message, not loaded.
	if (FileAccess::exists(p_launch_dir.path_join(pack))) {
		message += found(pack);
	} else if (FileAccess::exists(p_launch_dir.path_join("project.zunar"))) {
		message += found("project.zunar");
	} else {
		message += "If you've renamed the executable, the associated .pck file should also be renamed to match the executable's name (without the extension).\n";
	}
	return message;
}

// Undoes what ran of the first stage; shared by the error path and cleanup.
void undo_setup() {
	// Each mark or pointer is cleared as soon as its step is undone, so a part that never ran, or
	// was already undone, is skipped. New start-up steps need their own mark and a place in this
	// order.
	if (progress.debugger) {
		EngineDebugger::deinitialize();
		progress.debugger = false;
	}
	// Worker tasks read the settings: the pool ends before they go.
	if (progress.worker_pool && WorkerThreadPool::get_singleton()) {
		WorkerThreadPool::get_singleton()->finish();
		progress.worker_pool = false;
	}
	// Extensions were registered after the core modules, so they go first. Both go while the
	// settings, the engine and the core types still exist.
	if (progress.core_extensions) {
		unregister_core_extensions();
		progress.core_extensions = false;
	}
	if (progress.core_modules) {
		uninitialize_modules(MODULE_INITIALIZATION_LEVEL_CORE);
		progress.core_modules = false;
	}
	// From here on messages no longer reach the log file, though the OS keeps its shell and its
	// other loggers.
	detach_file_logger();
	if (message_queue) {
		memdelete(message_queue);
		message_queue = nullptr;
	}
	if (performance) {
		memdelete(performance);
		performance = nullptr;
	}
	if (input_map) {
		memdelete(input_map);
		input_map = nullptr;
	}
	if (translation_server) {
		memdelete(translation_server);
		translation_server = nullptr;
	}
	if (globals) {
		memdelete(globals);
		globals = nullptr;
	}
	if (packed_data) {
		memdelete(packed_data);
		packed_data = nullptr;
		zip_pack_source = nullptr; // the pack sources belong to PackedData
	}
	if (progress.core_drivers) {
		unregister_core_driver_types();
		progress.core_drivers = false;
	}
	// This pair is not a mirror of setup, which creates Engine before registering the core types:
	// here Engine is deleted first, while those types are still registered.
	if (engine) {
		memdelete(engine);
		engine = nullptr;
	}
	if (progress.core_types) {
		unregister_core_types();
		progress.core_types = false;
	}
	// These steps carry no mark and run on every call, since the OS and the main thread are set up
	// before setup can first fail.
	OS::get_singleton()->clear_cmdline();
	OS::get_singleton()->finalize_core();
	Thread::release_main_thread();
}

// The common exit for failures in setup while its benchmark scope is open. It prints help if
// asked, closes the scope, undoes what ran and returns p_error, so a caller can write a single
// return statement.
Error setup_error(const char *p_execpath, Error p_error) {
	if (startup.show_help) {
		// "--no-header" before "--help" removes the header line from the help.
		Engine::get_singleton()->set_print_header(!startup.no_header);
		// Help must be printed before undo_setup, which deletes the Engine whose header switch was
		// just set.
		Main::print_help(p_execpath);
	}
	// The help request outlives the reset, so a caller reading get_startup_options can still tell
	// a request for help from a real failure.
	const bool show_help = startup.show_help;
	startup = StartupOptions();
	startup.show_help = show_help;
	OS::get_singleton()->end_benchmark_scope("Startup", "Main::Setup");
	undo_setup();
	return p_error;
}

// The OpenXR settings other stages read; all basic. Defaults given as text are stored as text.
void define_openxr_settings() {
	struct XRSetting {
		const char *key;
		Variant::Type type;
		PropertyHint hint;
		const char *hint_text;
		Variant value;
		bool restart;
		bool basic;
	};
	// Sixteen choices in index order. The dictionary setting below defaults to "15", which is the
	// last one, "7x7 1000 IDs".
	const char *const aruco = "4x4 50 IDs,4x4 100 IDs,4x4 250 IDs,4x4 1000 IDs,5x5 50 IDs,5x5 100 IDs,5x5 250 IDs,5x5 1000 IDs,6x6 50 IDs,6x6 100 IDs,6x6 250 IDs,6x6 1000 IDs,7x7 50 IDs,7x7 100 IDs,7x7 250 IDs,7x7 1000 IDs";
	// For the enumerated settings the default is the index of a choice in the hint text:
	// view_configuration "1" is Stereo and april_tag_dict "3" is 6x6H11. For the flags setting
	// debug_message_types, "15" is 1 + 2 + 4 + 8, all four kinds of message.
	const XRSetting settings[] = {
		{ "xr/openxr/enabled", Variant::BOOL, PROPERTY_HINT_NONE, "", false, true, true },
		{ "xr/openxr/target_api_version", Variant::STRING, PROPERTY_HINT_NONE, "", String(), false, false },
		{ "xr/openxr/default_action_map", Variant::STRING, PROPERTY_HINT_FILE, "*.zres", String("res://openxr_action_map.zres"), false, true },
		{ "xr/openxr/form_factor", Variant::INT, PROPERTY_HINT_ENUM, "Head Mounted,Handheld", String("0"), false, true },
		{ "xr/openxr/view_configuration", Variant::INT, PROPERTY_HINT_ENUM, "Mono,Stereo", String("1"), false, true },
		{ "xr/openxr/reference_space", Variant::INT, PROPERTY_HINT_ENUM, "Local,Stage,Local Floor", String("1"), false, true },
		{ "xr/openxr/environment_blend_mode", Variant::INT, PROPERTY_HINT_ENUM, "Opaque,Additive,Alpha", String("0"), false, true },
		{ "xr/openxr/foveation_level", Variant::INT, PROPERTY_HINT_ENUM, "Off,Low,Medium,High", String("0"), false, true },
		{ "xr/openxr/foveation_dynamic", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/foveation_eye_tracked", Variant::BOOL, PROPERTY_HINT_NONE, "", true, false, true },
		{ "xr/openxr/foveation_with_subsampled_images", Variant::BOOL, PROPERTY_HINT_NONE, "", true, false, true },
		{ "xr/openxr/submit_depth_buffer", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/startup_alert", Variant::BOOL, PROPERTY_HINT_NONE, "", true, false, true },
		{ "xr/openxr/extensions/debug_utils", Variant::INT, PROPERTY_HINT_ENUM, "Disabled,Error,Warning,Info,Verbose", String("0"), false, true },
		{ "xr/openxr/extensions/debug_message_types", Variant::INT, PROPERTY_HINT_FLAGS, "General,Validation,Performance,Conformance", String("15"), false, true },
		{ "xr/openxr/extensions/frame_synthesis", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/hand_tracking", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/hand_tracking_unobstructed_data_source", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/hand_tracking_controller_data_source", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/hand_interaction_profile", Variant::BOOL, PROPERTY_HINT_NONE, "", false, true, true },
		{ "xr/openxr/extensions/spatial_entity/enabled", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/enable_spatial_anchors", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/enable_persistent_anchors", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/enable_builtin_anchor_detection", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/enable_plane_tracking", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/enable_builtin_plane_detection", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/enable_marker_tracking", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/enable_builtin_marker_tracking", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/spatial_entity/aruco_dict", Variant::INT, PROPERTY_HINT_ENUM, aruco, String("15"), false, true },
		{ "xr/openxr/extensions/spatial_entity/april_tag_dict", Variant::INT, PROPERTY_HINT_ENUM, "4x4H5,5x5H9,6x6H10,6x6H11", String("3"), false, true },
		{ "xr/openxr/extensions/eye_gaze_interaction", Variant::BOOL, PROPERTY_HINT_NONE, "", false, true, true },
		{ "xr/openxr/extensions/render_model", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/extensions/user_presence", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/binding_modifiers/analog_threshold", Variant::BOOL, PROPERTY_HINT_NONE, "", false, false, true },
		{ "xr/openxr/binding_modifiers/dpad_binding", Variant::BOOL, PROPERTY_HINT_NONE, "", false, true, true },
	};
	// The returned values are dropped on purpose of registration alone; the readers fetch the
	// settings later by key, so a key changed here must be changed there too.
	for (const XRSetting &setting : settings) {
		define_info(setting.type, setting.key, setting.hint, setting.hint_text, setting.value, setting.restart, setting.basic);
	}
}

// The names accepted from the command line. "dummy" is among them but is not offered in the
// project setting's list of choices.
const char *const rendering_methods[] = { "forward_plus", "mobile", "gl_compatibility", "dummy" };

// Steps 32 to 36: the rendering method and driver. False after the one refusal message.
bool choose_rendering(StartupOptions &r_state) {
	// Each row holds the key, the list of choices and the default. An empty list, as in the two
	// keys without a platform suffix, registers a plain string without an enumeration hint.
	const char *const device_keys[][3] = {
		{ "rendering/rendering_device/driver", "", "vulkan" },
		{ "rendering/rendering_device/driver.windows", "vulkan,d3d12", "vulkan" },
		{ "rendering/rendering_device/driver.linuxbsd", "vulkan", "vulkan" },
		{ "rendering/rendering_device/driver.android", "vulkan", "vulkan" },
		{ "rendering/rendering_device/driver.ios", "metal,vulkan", "metal" },
		{ "rendering/rendering_device/driver.visionos", "metal", "metal" },
		{ "rendering/rendering_device/driver.macos", "metal,vulkan", "metal" },
		{ "rendering/gl_compatibility/driver", "", "opengl3" },
		{ "rendering/gl_compatibility/driver.windows", "opengl3,opengl3_angle", "opengl3" },
		{ "rendering/gl_compatibility/driver.linuxbsd", "opengl3,opengl3_es", "opengl3" },
		{ "rendering/gl_compatibility/driver.web", "opengl3", "opengl3" },
		{ "rendering/gl_compatibility/driver.android", "opengl3", "opengl3" },
		{ "rendering/gl_compatibility/driver.ios", "opengl3", "opengl3" },
		{ "rendering/gl_compatibility/driver.macos", "opengl3,opengl3_angle", "opengl3" },
	};
	for (const auto &key : device_keys) {
		define_info(Variant::STRING, key[0], key[1][0] ? PROPERTY_HINT_ENUM : PROPERTY_HINT_NONE, key[1], String(key[2]), true);
	}
	for (const char *flag : { "rendering/rendering_device/fallback_to_vulkan", "rendering/rendering_device/fallback_to_d3d12", "rendering/rendering_device/fallback_to_opengl3",
				 "rendering/gl_compatibility/nvidia_disable_threaded_optimization", "rendering/gl_compatibility/fallback_to_angle",
				 "rendering/gl_compatibility/fallback_to_native", "rendering/gl_compatibility/fallback_to_gles" }) {
		define(flag, true, true);
	}

	// Devices whose OpenGL drivers are known bad: the compatibility renderer uses ANGLE on them.
	const char *const angle_devices[][2] = {
		{ "ATI", "Radeon 9" }, { "ATI", "Radeon X" }, { "ATI", "Radeon HD 2" }, { "ATI", "Radeon HD 3" }, { "ATI", "Radeon HD 4" },
		{ "ATI", "Radeon HD 5" }, { "ATI", "Radeon HD 6" }, { "ATI", "Radeon HD 7" }, { "ATI", "Radeon HD 8" },
		{ "ATI", "Radeon(TM) R2 Graphics" }, { "ATI", "Radeon(TM) R3 Graphics" }, { "ATI", "Radeon(TM) R4 Graphics" },
		{ "ATI", "Radeon(TM) R5 Graphics" }, { "ATI", "Radeon(TM) R6 Graphics" }, { "ATI", "Radeon(TM) R7 Graphics" },
		{ "AMD", "Radeon(TM) R7 Graphics" }, { "AMD", "Radeon(TM) R8 Graphics" }, { "ATI", "Radeon R5 Graphics" },
		{ "ATI", "Radeon R6 Graphics" }, { "ATI", "Radeon R7 Graphics" }, { "AMD", "Radeon R7 Graphics" }, { "AMD", "Radeon R8 Graphics" },
		{ "ATI", "Radeon R5 2" }, { "ATI", "Radeon R7 2" }, { "ATI", "Radeon R9 2" }, { "ATI", "Radeon R5 M2" }, { "ATI", "Radeon R7 M2" },
		{ "ATI", "Radeon R9 M2" }, { "ATI", "Radeon (TM) R9 Fury" }, { "ATI", "Radeon (TM) R5 3" }, { "AMD", "Radeon (TM) R5 3" },
		{ "ATI", "Radeon (TM) R7 3" }, { "AMD", "Radeon (TM) R7 3" }, { "ATI", "Radeon (TM) R9 3" }, { "AMD", "Radeon (TM) R9 3" },
		{ "ATI", "Radeon (TM) R5 M3" }, { "AMD", "Radeon (TM) R5 M3" }, { "ATI", "Radeon (TM) R7 M3" }, { "AMD", "Radeon (TM) R7 M3" },
		{ "ATI", "Radeon (TM) R9 M3" }, { "AMD", "Radeon (TM) R9 M3" }, { "Intel", "Intel(R) HD Graphics" }, { "Intel", "Intel HD Graphics" },
		{ "Intel", "Intel(R) Vallyview Graphics" }, { "Intel", "Intel(R) Iris(TM) Graphics 5100" }, { "Intel", "Intel(R) Iris(TM) Pro Graphics 5200" },
		{ "Intel", "Intel(R) Iris(TM) Graphics 6100" }, { "Intel", "Intel(R) Iris(TM) Pro Graphics 6200" }, { "Intel", "Intel(R) Iris(TM) Pro Graphics P6300" },
		{ "Intel", "Intel(R) Iris Graphics 540" }, { "Intel", "Intel(R) Iris Plus Graphics 640" }, { "Intel", "Intel(R) Iris Plus Graphics 650" },
		{ "Intel", "Intel(R) Iris Pro Graphics 580" }, { "Intel", "Intel(R) Iris Pro Graphics P580" },
	};
	Array force_angle_list;
	for (const auto &device : angle_devices) {
		Dictionary entry;
		entry["vendor"] = String(device[0]);
		entry["name"] = String(device[1]);
		force_angle_list.push_back(entry);
	}
	// The hint gives the array's element type and that type's own hint. The temporary strings live
	// until the end of the full expression, so the character pointer stays valid during the call
	// but must not be kept in a variable.
	define_info(Variant::ARRAY, "rendering/gl_compatibility/force_angle_on_devices", PROPERTY_HINT_ARRAY_TYPE,
			(itos(Variant::DICTIONARY) + "/" + itos(PROPERTY_HINT_NONE) + ":").utf8().get_data(), force_angle_list, true, false, true);

	const String method_hint = "forward_plus,mobile,gl_compatibility";
	// A method from the command line is checked before anything is derived from it. An unknown one
	// prints the choices, with "dummy" added to the list, and ends setup.
	if (!r_state.rendering_method.is_empty()) {
		bool known = false;
		for (const char *method : rendering_methods) {
			known = known || r_state.rendering_method == method;
		}
		if (!known) {
			Vector<String> names = method_hint.split(",");
			names.push_back("dummy");
			print_startup_output(vformat("Unknown rendering method '%s', aborting.\nValid options are ", r_state.rendering_method) + StartupOptions::format_valid_options(names));
			return false;
		}
	}
	if (!r_state.rendering_driver.is_empty()) {
		// Gathers the rendering drivers of all registered display backends. Several backends may
		// offer the same driver, so duplicates are skipped to keep the printed list short.
		Vector<String> drivers;
		for (int i = 0; i < DisplayServer::get_create_function_count(); i++) {
			for (const String &driver : DisplayServer::get_create_function_rendering_drivers(i)) {
				if (!drivers.has(driver)) {
					drivers.push_back(driver);
				}
			}
		}
		if (!drivers.has(r_state.rendering_driver)) {
			print_startup_output(vformat("Unknown rendering driver '%s', aborting.\nValid options are ", r_state.rendering_driver) + StartupOptions::format_valid_options(drivers));
			return false;
		}
		const String &driver = r_state.rendering_driver;
		if (r_state.rendering_method.is_empty()) {
			// A driver given alone decides the method: "vulkan" leads to forward_plus,
			// "opengl3_es" to gl_compatibility and "dummy" to dummy. A method given as well is
			// left alone and checked against the driver below.
			r_state.rendering_method = driver == "dummy" ? "dummy" : (driver.begins_with("opengl3") && (driver == "opengl3" || driver == "opengl3_angle" || driver == "opengl3_es") ? "gl_compatibility" : "forward_plus");
		}
		Vector<String> accepted;
		if (r_state.rendering_method == "forward_plus" || r_state.rendering_method == "mobile") {
			accepted.push_back("vulkan");
		} else if (r_state.rendering_method == "gl_compatibility") {
			accepted = String("opengl3,opengl3_angle,opengl3_es").split(",");
		} else if (r_state.rendering_method == "dummy") {
			accepted.push_back("dummy");
		}
		// Both names may be known and still not fit together: "mobile" with "opengl3" is refused
		// here, because mobile accepts only "vulkan".
		if (!accepted.has(driver)) {
			String message = vformat("Invalid renderer/driver combination '%s' and '%s', aborting. %s only supports the following drivers ", r_state.rendering_method, driver, r_state.rendering_method);
			for (const String &name : accepted) {
				message += "'" + name + "', ";
			}
			print_startup_output(message + ".\n");
			return false;
		}
	}
	define_info(Variant::STRING, "rendering/renderer/rendering_method", PROPERTY_HINT_ENUM, "forward_plus,mobile,gl_compatibility", String("forward_plus"), true, true);
	define("rendering/renderer/rendering_method.mobile", String("mobile"), true, true);
	define_info(Variant::STRING, "rendering/renderer/rendering_method.web", PROPERTY_HINT_ENUM, "gl_compatibility", String("gl_compatibility"), true, true);
	bool method_from_project = false;
	// Still empty only when the command line gave neither a method nor a driver, as a driver alone
	// has already set the method above. The setting can be read now because it was defined just
	// before.
	if (r_state.rendering_method.is_empty()) {
		r_state.rendering_method = GLOBAL_GET("rendering/renderer/rendering_method");
		method_from_project = true;
	}
	// The driver is looked up last because the method decides which setting holds it. The source
	// value 1 marks a driver read from the project settings; the dummy driver and a command-line
	// driver keep the earlier source.
	if (r_state.rendering_driver.is_empty()) {
		if (r_state.rendering_method == "dummy") {
			r_state.rendering_driver = "dummy";
		} else {
			r_state.rendering_driver = GLOBAL_GET(r_state.rendering_method == "gl_compatibility" ? "rendering/gl_compatibility/driver" : "rendering/rendering_device/driver");
			r_state.rendering_driver_source = 1;
		}
	}
	// The OS receives the final lower-case name together with the method, so later stages should
	// read both from there.
	r_state.rendering_driver = r_state.rendering_driver.to_lower();
	OS *os = OS::get_singleton();
	os->set_current_rendering_driver_name(r_state.rendering_driver);
	os->set_current_rendering_driver_source(r_state.rendering_driver_source);
	os->set_current_rendering_method(r_state.rendering_method);
	os->set_current_rendering_method_from_project(method_from_project);
	return true;
}

// Step 37: the first window's size, flags, mode and position.
void apply_window_settings(StartupOptions &r_state) {
	// A resolution forced on the command line skips the viewport size and the overrides alike.
	if (!r_state.resolution_forced) {
		r_state.window_size = Vector2i(int(GLOBAL_GET("display/window/size/viewport_width")), int(GLOBAL_GET("display/window/size/viewport_height")));
		ProjectSettings *settings = ProjectSettings::get_singleton();
		if (settings->has_setting("display/window/size/window_width_override") && settings->has_setting("display/window/size/window_height_override")) {
			const int w = GLOBAL_GET("display/window/size/window_width_override");
			const int h = GLOBAL_GET("display/window/size/window_height_override");
			// Both override keys must exist, but each value counts by itself: an override of 0 by
			// 720 keeps the viewport width and changes only the height.
			if (w > 0) {
				r_state.window_size.x = w;
			}
			if (h > 0) {
				r_state.window_size.y = h;
			}
		}
	}
	// set_when is the setting's value that turns the bit on. It is false only for "resizable",
	// whose bit therefore means that resizing is off. A borderless window that cannot be resized
	// gets 2 | 1 = 3.
	struct FlagSetting {
		const char *key;
		bool set_when;
		uint32_t bit;
	};
	const FlagSetting flags[] = {
		{ "display/window/size/resizable", false, 1 },
		{ "display/window/size/minimize_disabled", true, 2048 },
		{ "display/window/size/maximize_disabled", true, 4096 },
		{ "display/window/size/borderless", true, 2 },
		{ "display/window/size/always_on_top", true, 4 },
		{ "display/window/size/transparent", true, 8 },
		{ "display/window/size/extend_to_title", true, 64 },
		{ "display/window/size/no_focus", true, 16 },
		{ "display/window/size/sharp_corners", true, 256 },
	};
	// The flags are built from zero, so the project settings alone decide them and nothing left by
	// option parsing remains.
	r_state.window_flags = 0;
	for (const FlagSetting &flag : flags) {
		// The existence test comes first, so a setting that is not defined leaves its bit clear
		// whatever set_when is.
		if (ProjectSettings::get_singleton()->has_setting(flag.key) && bool(GLOBAL_GET(flag.key)) == flag.set_when) {
			r_state.window_flags |= flag.bit;
		}
	}
	if (ProjectSettings::get_singleton()->has_setting("display/window/size/mode")) {
		r_state.window_mode = GLOBAL_GET("display/window/size/mode");
	}
	// A missing setting counts as type 1, which selects a screen rather than a fixed position.
	const int position_type = ProjectSettings::get_singleton()->has_setting("display/window/size/initial_position_type") ? int(GLOBAL_GET("display/window/size/initial_position_type")) : 1;
	// A position given on the command line wins over type 0, just as a given screen wins over
	// types 1 to 5. Any other type changes nothing.
	if (position_type == 0 && !r_state.position_given) {
		const Vector2i position = GLOBAL_GET("display/window/size/initial_position");
		r_state.start_position = Vector2(float(position.x), float(position.y));
		r_state.position_given = true;
	} else if (position_type >= 1 && position_type <= 5 && !r_state.screen_given) {
		// Indexed by position type. The entries for 0 and 3 are placeholders that are not read:
		// type 0 took the branch above and type 3 uses the project's own screen number. Types 1
		// and 2 both give -2. The range test above keeps the index inside the table.
		const int screens[] = { 0, -2, -2, 0, -4, -3 };
		r_state.start_screen = position_type == 3 ? int(GLOBAL_GET("display/window/size/initial_screen")) : screens[position_type];
		r_state.screen_given = true;
	}
}

} // namespace

// Opens the file-local undo to the other start-up and cleanup code that shares main_state.
void main_state::undo_first_stage() {
	undo_setup();
}

// Deletes the file logger but leaves its shell registered with the OS. It may be called ahead of
// undo_setup, whose own call then finds a null pointer and does nothing.
void main_state::detach_file_logger() {
	if (file_logger) {
		file_logger->detach();
		file_logger = nullptr;
	}
}

// The reference is to the live options, which setup fills step by step and resets on failure; copy
// a value that must outlast that.
const StartupOptions &Main::get_startup_options() {
	return startup;
}

int Main::test_entrypoint(int p_argc, char *p_argv[], bool &r_test_requested) {
	for (int i = 0; i < p_argc; i++) {
		const char *arg = p_argv[i];
		// Arguments after a separator belong to the project, so a "--test" behind "--" or "++" is
		// left for it and does not stop the start.
		if (strcmp(arg, "--") == 0 || strcmp(arg, "++") == 0) {
			break;
		}
		// The request is reported as recognised together with exit code 1, so the caller can stop
		// instead of starting the project. In the normal case the flag is false and the code 0.
		if (strcmp(arg, "--test") == 0) {
			r_test_requested = true;
			ERROR_MSG("`--test` was specified on the command line, but this Zunar binary was compiled without support for unit tests. Aborting.\n"
					  "Unit tests are compiled in with the build option `tests=yes`.");
			return 1;
		}
	}
	r_test_requested = false;
	return 0;
}

// Runs the numbered steps in an order that later ones depend on: objects, command line, project,
// then everything that reads settings. A step that can fail before the benchmark scope is closed
// must leave through setup_error, or the objects made so far would remain.
Error Main::setup(const char *p_execpath, int p_argc, char *p_argv[], bool p_run_second_stage) {
	// Marks and options start fresh, so nothing left by an earlier run can steer this one or its
	// undo.
	progress = FirstStageProgress();
	startup = StartupOptions();

	// 1-5: the thread, the OS, printing, the working directory.
	Thread::make_main_thread();
	set_thread_safe_for_nodes(true);
	OS *os = OS::get_singleton();
	os->initialize();
	// Set only after the OS is initialised, since printing goes through it.
	printing_ready = true;
	// Must be read before the change of directory below; afterwards the launch directory could no
	// longer be found out for the missing-project message.
	const String launch_dir = os->get_current_dir();
	const String exec_dir = os->get_executable_path().get_base_dir();
	// The project is later opened as ".", so this change is what makes setup look beside the
	// executable. With an empty executable folder the launch directory stays current.
	if (!exec_dir.is_empty()) {
		os->set_cwd(exec_dir);
	}
	os->begin_benchmark_scope("Startup", "Main::Setup");

	// The embedding object drives the later stages through these.
	ZunarInstance::MainHooks hooks;
	hooks.setup2 = &Main::setup2;
	hooks.start = &Main::start;
	hooks.iteration = &Main::iteration;
	// No display server exists in this stage, so the hook has to tolerate a null singleton and
	// then does nothing.
	hooks.process_events = []() {
		if (DisplayServer::get_singleton()) {
			DisplayServer::get_singleton()->process_events();
		}
	};
	ZunarInstance::set_main_hooks(hooks);

	// 6-9: the core objects.
	engine = memnew(Engine);
	// Registered before the input map, settings and other objects below are created, and marked
	// right after, so that an undo matches what has run.
	register_core_types();
	progress.core_types = true;
	register_core_driver_types();
	progress.core_drivers = true;
	input_map = memnew(InputMap);
	globals = memnew(ProjectSettings);
	register_core_settings();
	translation_server = memnew(TranslationServer);
	performance = memnew(Performance);
	ClassDB::register_class<Performance>();
	engine->add_singleton(Engine::Singleton("Performance", performance));
	// Both keys are only defined here; the value is read much later, when the project's own
	// settings have been loaded.
	define("application/run/flush_stdout_on_print", false, true);
	define("application/run/flush_stdout_on_print.debug", true, true);

	// 10-13: the command line.
	Vector<String> args;
	for (int i = 0; i < p_argc; i++) {
		args.push_back(StartupOptions::prepare_argument(String::parse_utf8(p_argv[i])));
	}
	// Arguments supplied by the platform come after the user's and get the same preparation, so
	// the parser sees one list.
	for (const String &arg : os->get_cmdline_platform_args()) {
		args.push_back(StartupOptions::prepare_argument(arg));
	}
	// Existing singletons are reused. The pointer then stays null and the undo leaves the foreign
	// instance alone.
	packed_data = PackedData::get_singleton() ? nullptr : memnew(PackedData);
	if (!ZipArchive::get_singleton()) {
		zip_pack_source = memnew(ZipArchive);
		PackedData::get_singleton()->add_source(zip_pack_source);
	}
	startup = StartupOptions::parse(args, current_registries());
	// The parser does not print; it returns its output and errors as text. They are shown before
	// the error test so that the user sees the reason for a stop.
	print_startup_output(startup.output);
	if (!startup.error_report.is_empty()) {
		ERROR_MSG(startup.error_report);
	}
	// Printed before the error test, so the version appears even when parsing ends the start.
	if (startup.show_version) {
		os->print("%s\n", get_full_version_string().utf8().get_data());
	}
	if (startup.error != OK) {
		return setup_error(p_execpath, startup.error);
	}
	// Values the options hand to singletons.
	os->set_stdout_verbose(os->is_stdout_verbose() || startup.verbose);
	os->set_debug_output(startup.debug_output);
	engine->set_print_header(!startup.no_header);
	if (startup.time_scale_given) {
		engine->set_time_scale(startup.time_scale);
	}
	if (startup.gpu_index_given) {
		engine->set_gpu_index(startup.gpu_index);
	}
	engine->set_gpu_validation_enabled(startup.gpu_validation);
	engine->set_generate_spirv_debug_info_enabled(startup.generate_spirv_debug_info);
	// Three states: a negative value means not given, 1 is on and 0 is off. Only when it is not
	// given does the project setting decide further down.
	if (startup.delta_smoothing >= 0) {
		os->set_delta_smoothing(startup.delta_smoothing == 1);
	}
	if (!startup.write_movie_path.is_empty()) {
		engine->set_write_movie_path(startup.write_movie_path);
		os->set_writing_movie(true);
	}
	if (startup.disable_crash_handler) {
		os->disable_crash_handler();
	}
	if (startup.xr_mode >= 0) {
		XRServer::set_xr_mode(XRServer::XRMode(startup.xr_mode));
	}
	os->set_use_benchmark(os->is_use_benchmark_set() || startup.use_benchmark);
	if (!startup.benchmark_file.is_empty()) {
		os->set_benchmark_file(startup.benchmark_file);
	}
	if (startup.embedded_in_editor) {
		os->set_embedded_in_editor(true);
		engine->set_embedded_in_editor(true);
	}

	// 14-15: the project.
	os->set_in_editor(false);
	// Everything that should see the project's values must come after this call; settings read
	// earlier would hold only defaults.
	if (globals->setup(".", String(), false, false) != OK) {
		const String message = missing_project_message(String::parse_utf8(p_execpath), os->get_current_dir(), launch_dir);
		ERROR_MSG(message);
		os->alert(message);
		return setup_error(p_execpath, ERR_INVALID_PARAMETER);
	}

	// 17-18: worker threads and the command line for scripts.
	WorkerThreadPool::get_singleton()->init(int(GLOBAL_GET("threading/worker_pool/max_threads")), float(GLOBAL_GET("threading/worker_pool/low_priority_thread_ratio")));
	// Marked directly after the pool is started, so that an undo ends the workers before it
	// deletes the settings they read.
	progress.worker_pool = true;
	// Engine and user arguments are stored apart, which keeps those behind the separator
	// distinguishable for scripts.
	os->set_cmdline(p_execpath, startup.main_args, startup.user_args);

	// 19-23: timing, user data, processor use and output settings.
	engine->set_physics_ticks_per_second(int32_t(define_int_range("physics/common/physics_ticks_per_second", "1,1000,1", 60, 1, 1000, false, true)));
	engine->set_max_physics_steps_per_frame(int32_t(define_int_range("physics/common/max_physics_steps_per_frame", "1,100,1", 8, 1, 100, false, true)));
	engine->set_physics_jitter_fix(double(define_info(Variant::FLOAT, "physics/common/physics_jitter_fix", PROPERTY_HINT_RANGE, "0,2,0.001,or_greater", 0.5)));
	engine->set_max_fps(int32_t(define_int_range("application/run/max_fps", "0,1000,1", 0, 0, INT32_MAX)));
	// Any value from 0 up counts as given, so a 0 on the command line replaces a cap set by the
	// project.
	if (startup.max_fps >= 0) {
		engine->set_max_fps(startup.max_fps);
	}
	os->ensure_user_data_dir();
	os->set_low_processor_usage_mode(bool(define("application/run/low_processor_mode", false)));
	os->set_low_processor_usage_mode_sleep_usec(int(define_int_range("application/run/low_processor_mode_sleep_usec", "0,33200,1,or_greater", 6900, 0, INT32_MAX)));
	const bool delta_smoothing = define("application/run/delta_smoothing", true);
	if (startup.delta_smoothing < 0) {
		os->set_delta_smoothing(delta_smoothing);
	}
	define("debug/settings/stdout/print_fps", false);
	define("debug/settings/stdout/print_gpu_profile", false);
	const bool verbose_setting = define("debug/settings/stdout/verbose_stdout", false);
	define("debug/settings/physics_interpolation/enable_warnings", true);
	if (!os->is_stdout_verbose()) {
		os->set_stdout_verbose(verbose_setting);
	}

	// 24: the core level of modules and extensions.
	register_first_core_singletons();
	// Runs with the project loaded and before the extensions, which are taken down in the opposite
	// order.
	initialize_modules(MODULE_INITIALIZATION_LEVEL_CORE);
	progress.core_modules = true;
	register_core_extensions();
	progress.core_extensions = true;

	// 25-26: resource identifiers, dedicated servers.
	ResourceUID::get_singleton()->set_keep_path_index(true);
	ResourceUID::get_singleton()->load_from_cache(true);
	// Needs the identifier cache loaded by the line above, otherwise the autoload identifiers
	// could not be turned into paths.
	globals->resolve_autoload_uids();
	// The feature tag overrides even drivers named on the command line, because it is applied
	// after parsing and before either name is used.
	if (globals->has_custom_feature_tag("dedicated_server")) {
		startup.audio_driver = "Dummy";
		startup.display_driver = "headless";
	}

	// 27: the debugger.
	define_info(Variant::INT, "network/limits/debugger/max_chars_per_second", PROPERTY_HINT_RANGE, "256,4096,1,or_greater", 32768);
	define_info(Variant::INT, "network/limits/debugger/max_queued_messages", PROPERTY_HINT_RANGE, "128,8192,1,or_greater", 2048);
	define_info(Variant::INT, "network/limits/debugger/max_errors_per_second", PROPERTY_HINT_RANGE, "1,200,1,or_greater", 400);
	define_info(Variant::INT, "network/limits/debugger/max_warnings_per_second", PROPERTY_HINT_RANGE, "1,200,1,or_greater", 400);
	// Focus handing to the editor needs a display server; none exists in this stage.
	EngineDebugger::initialize(startup.debugger_uri, startup.skip_breakpoints, startup.ignore_error_breaks, startup.breakpoints, nullptr);
	progress.debugger = true;

	// 28: file logging.
	define("debug/file_logging/enable_file_logging", false);
	define("debug/file_logging/enable_file_logging.pc", true);
	const String log_path = define("debug/file_logging/log_path", String("user://logs/zunar.log"));
	const int max_log_files = int(define_int_range("debug/file_logging/max_log_files", "0,20,1,or_greater", 5, 0, INT32_MAX));
	// A file named on the command line is an ordinary path, while the default lies in the user
	// data folder. The check below tests the matching kind of access, and a named file is written
	// even if file logging is switched off in the project.
	const FileAccess::AccessType log_access = startup.log_file.is_empty() ? FileAccess::ACCESS_USERDATA : FileAccess::ACCESS_FILESYSTEM;
	if (FileAccess::create(log_access).is_valid() && (!startup.log_file.is_empty() || bool(GLOBAL_GET("debug/file_logging/enable_file_logging")))) {
		// With --log-file: one file, never rotated, so it keeps the given name.
		Logger *rotated = startup.log_file.is_empty() ? memnew(RotatedFileLogger(log_path, max_log_files)) : memnew(RotatedFileLogger(startup.log_file, 1));
		// The shell owns the rotated logger, and the OS gets the shell. The pointer is kept so
		// that the undo can remove the inner logger early.
		file_logger = memnew(DetachableLogger(rotated));
		os->add_logger(file_logger);
	}

	// 29: a project must name its main scene unless the command line says what to run.
	if (startup.main_args.is_empty() && String(GLOBAL_GET("application/run/main_scene")).is_empty()) {
		show_fatal("Error: Can't run project: no main scene defined in the project.\n");
		return setup_error(p_execpath, ERR_INVALID_PARAMETER);
	}

	// 30-31: input actions and output switches.
	input_map->load_from_project_settings();
	// The output switches take effect only here, so errors and messages from the earlier steps are
	// still shown.
	if (bool(GLOBAL_GET("application/run/disable_stderr"))) {
		print_error_enabled = false;
	}
	if (!bool(GLOBAL_GET("application/run/print_header"))) {
		engine->set_print_header(false);
	}
	if (bool(GLOBAL_GET("application/run/disable_stdout")) || startup.quiet_output) {
		print_line_enabled = false;
	}
	Logger::set_flush_stdout_on_print(bool(GLOBAL_GET("application/run/flush_stdout_on_print")));

	// 32-36: rendering.
	if (!choose_rendering(startup)) {
		return setup_error(p_execpath, ERR_INVALID_PARAMETER);
	}

	// 37-39: the window and the render thread.
	apply_window_settings(startup);
	os->set_allow_hidpi(define("display/window/dpi/allow_hidpi", true));
	os->set_allow_layered(define("display/window/per_pixel_transparency/allowed", false, true));
	if (bool(define("application/run/load_shell_environment", false))) {
		os->load_shell_environment();
	}
	// The value -1 means the command line made no choice. The project's thread model then decides,
	// and only model 2 gives a separate render thread; the default 1 does not.
	if (startup.render_thread_choice == -1) {
		os->set_separate_thread_render(int(define("rendering/driver/threads/thread_model", 1)) == 2);
	} else {
		os->set_separate_thread_render(startup.render_thread_choice == 1);
	}

	// 40-41: display and audio drivers.
	define("display/display_server/driver", String("default"), false);
	const char *const display_keys[][2] = {
		{ "display/display_server/driver.windows", "default,windows,headless" },
		{ "display/display_server/driver.linuxbsd", "default,x11,wayland,headless" },
		{ "display/display_server/driver.android", "default,android,headless" },
		{ "display/display_server/driver.ios", "default,iOS,headless" },
		{ "display/display_server/driver.visionos", "default,visionOS,headless" },
		{ "display/display_server/driver.macos", "default,macos,headless" },
	};
	for (const auto &key : display_keys) {
		define_info(Variant::STRING, key[0], PROPERTY_HINT_ENUM, key[1], String("default"), false, false, true);
	}
	// The first registered audio driver is the default. Without any driver the name is empty, and
	// no element is read.
	const String first_audio = AudioDriverManager::get_driver_count() > 0 ? AudioDriverManager::get_driver(0)->get_name() : String();
	const String audio_setting = ProjectSettings::define_global("audio/driver/driver", first_audio, true, true, false, false);
	if (startup.audio_driver.is_empty()) {
		startup.audio_driver = audio_setting;
	}
	// A negative lookup result becomes 0, so an unknown name falls back to the first driver
	// instead of stopping the start.
	startup.audio_driver_index = MAX(0, AudioDriverManager::find_driver(startup.audio_driver));
	// Movie writing overrides every earlier audio choice. It takes the last registered driver and
	// switches the dummy instance to run without threads, so the dummy driver must stay the last
	// one registered.
	if (!engine->get_write_movie_path().is_empty()) {
		startup.audio_driver_index = AudioDriverManager::get_driver_count() - 1;
		AudioDriverDummy::get_dummy_instance()->set_use_threads(false);
	}

	// 42-43: V-Sync, latency, frame delay.
	startup.window_orientation = int(define("display/window/handheld/orientation", 0, false, true));
	startup.vsync_mode = int(define("display/window/vsync/vsync_mode", 1, false, true));
	// Applied after the project's mode has been read, so the command-line switch always ends with
	// mode 0.
	if (startup.disable_vsync) {
		startup.vsync_mode = 0;
	}
	engine->set_audio_output_latency(int32_t(define_int_range("audio/driver/output_latency", "1,100,1", 15, 1, 100, true)));
	define("audio/driver/output_latency.web", 50, true);
	// Zero stands for not given, so a delay of 0 on the command line cannot switch off one set in
	// the project.
	if (startup.frame_delay == 0) {
		// A negative delay would become an unsigned stall of days per frame: it counts as none.
		startup.frame_delay = int(define_int_range("application/run/frame_delay_msec", "0,100,1,or_greater", 0, 0, INT32_MAX));
	}
	// A positive latency from the command line replaces the range-checked project value set above.
	if (startup.audio_output_latency > 0) {
		engine->set_audio_output_latency(startup.audio_output_latency);
	}

	// 44: platform and XR settings other stages read.
	for (const char *key : { "display/window/ios/allow_high_refresh_rate", "display/window/ios/hide_home_indicator", "display/window/ios/hide_status_bar", "display/window/ios/suppress_ui_gesture" }) {
		define(key, true);
	}
	define_openxr_settings();

	// 45: the hand-over.
	engine->set_frame_delay(uint32_t(startup.frame_delay));
	// Created last of the first stage's objects and deleted first among them in undo_setup.
	message_queue = memnew(MessageQueue);
	os->end_benchmark_scope("Startup", "Main::Setup");
	// The caller then drives the second stage itself through the setup2 hook, and what the first
	// stage made stays alive for it.
	if (!p_run_second_stage) {
		return OK;
	}
	const Error err = setup2(true);
	if (err != OK) {
		// The second stage took its own servers stage down; what the first made goes too, so
		// nothing is left for the exit to report.
		startup = StartupOptions();
		// Calls the undo directly rather than setup_error, which would close the benchmark scope a
		// second time.
		undo_setup();
	}
	return err;
}

String Main::get_full_version_string() {
	// The version comes from Engine, so before setup has created it, or after the undo, the result
	// is an empty string.
	CHECK_NULL_V(Engine::get_singleton(), String());
	const Dictionary info = Engine::get_singleton()->get_version_info();
	String version = vformat("%d.%d.%d.%s.%s", info["major"], info["minor"], info["patch"], info["status"], info["build"]);
	const String hash = String(ZUNAR_REVISION_HASH);
	if (!hash.is_empty()) {
		// Only the first nine characters of the revision hash are appended, giving a form such as
		// "1.2.3.stable.custom.0a1b2c3d4". A build without a hash ends after the build name.
		version += "." + hash.left(9);
	}
	return version;
}

String Main::get_header_text(bool p_rich) {
	const int64_t stamp = ZUNAR_REVISION_TIMESTAMP;
	// The Time singleton may not exist yet; the date is then left empty and the rest of the header
	// is still returned.
	const String date = Time::get_singleton() ? Time::get_singleton()->get_datetime_string_from_unix_time(stamp, true) : String();
	// The rich form adds terminal escape sequences for colour and underline, so it is unsuitable
	// for a log file or a plain console.
	if (p_rich) {
		return "\033[38;5;39mZunar Engine\033[0m v" + get_full_version_string() + " (" + date + " UTC) - \033[4mhttps://zunar.invalid";
	}
	return "Zunar Engine v" + get_full_version_string() + " (" + date + " UTC) - https://zunar.invalid";
}

void Main::print_header(bool p_rich) {
	if (!Engine::get_singleton()) {
		return;
	}
	// The text is composed here, and Engine does the printing through a separate method for each
	// form, so the flag must pick the matching pair.
	if (p_rich) {
		Engine::get_singleton()->print_header_rich(get_header_text(true));
	} else {
		Engine::get_singleton()->print_header(get_header_text(false));
	}
}
