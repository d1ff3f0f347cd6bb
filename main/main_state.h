// The process-wide state of the Main module, shared by its start-up, game-start, iteration and
// shutdown files: the start-up options, the objects each stage created (null when that stage did
// not run), the frame statistics and the module list. Main thread only.
#pragma once

#include "core/object/property_info.h"
#include "core/os/memory.h"
#include "core/variant/variant.h"
#include "main/frame_timing_sync.h"
#include "main/startup_options.h"
#include "modules/register_module_types.h"

class AccessibilityServer;
class AudioServer;
class CameraServer;
class DisplayServer;
class Engine;
class Input;
class InputMap;
class MessageQueue;
class MovieWriter;
class PackedData;
class Performance;
class PhysicsServer2D;
class PhysicsServer2DManager;
class PhysicsServer3D;
class PhysicsServer3DManager;
class ProjectSettings;
class RenderingServer;
class TextServerManager;
class ThemeDB;
class TranslationServer;
class XRServer;
class NavigationServer2D;
class NavigationServer2DManager;
class NavigationServer3D;
class NavigationServer3DManager;

namespace main_state {

extern StartupOptions startup;

// Created by the first stage.
extern Engine *engine;
extern InputMap *input_map;
extern ProjectSettings *globals;
extern TranslationServer *translation_server;
extern Performance *performance;
extern PackedData *packed_data;
extern MessageQueue *message_queue;

// What of the first stage has run, so that undoing touches only that.
struct FirstStageProgress {
	bool core_types = false;
	bool core_drivers = false;
	bool worker_pool = false;
	bool core_modules = false;
	bool core_extensions = false;
	bool debugger = false;
};
extern FirstStageProgress progress;

// Created by the second stage, in creation order.
struct SecondStageObjects {
	TextServerManager *text_server_manager = nullptr;
	PhysicsServer3DManager *physics_server_3d_manager = nullptr;
	PhysicsServer2DManager *physics_server_2d_manager = nullptr;
	NavigationServer2DManager *navigation_server_2d_manager = nullptr;
	NavigationServer3DManager *navigation_server_3d_manager = nullptr;
	bool server_types = false;
	bool server_modules = false;
	bool server_extensions = false;
	Input *input = nullptr;
	AccessibilityServer *accessibility_server = nullptr;
	DisplayServer *display_server = nullptr;
	RenderingServer *rendering_server = nullptr;
	AudioServer *audio_server = nullptr;
	XRServer *xr_server = nullptr;
	ThemeDB *theme_db = nullptr;
	NavigationServer3D *navigation_server_3d = nullptr;
	NavigationServer2D *navigation_server_2d = nullptr;
	bool scene_types = false;
	bool scene_modules = false;
	bool scene_extensions = false;
	MovieWriter *movie_writer = nullptr;
	CameraServer *camera_server = nullptr;
	PhysicsServer3D *physics_server_3d = nullptr;
	PhysicsServer2D *physics_server_2d = nullptr;
	int32_t text_driver_index = -1;
};
extern SecondStageObjects second;
extern bool start_success;

// The run: frame statistics and the deferred focus of the first window.
struct RunState {
	int32_t iteration_depth = 0;
	uint32_t stats_frames = 0;
	uint32_t stats_time_usec = 0;
	uint64_t previous_frame_ticks = 0;
	int32_t fps_lines_to_skip = 3;
	bool redraw_forced = false;
	uint64_t process_max_usec = 0;
	uint64_t physics_step_max_usec = 0;
	uint64_t navigation_step_max_usec = 0;
	bool show_without_focus_pending = false;
	int32_t show_without_focus_frames = 0;
};
extern RunState run;
extern FrameTimingSync frame_timing;

// The modules of this build, in the module list's order; both directions walk it forwards.
struct ModuleEntry {
	const char *name;
	void (*initialize)(ModuleInitializationLevel);
	void (*uninitialize)(ModuleInitializationLevel);
};
extern const ModuleEntry module_list[];
extern const int module_count;
void initialize_modules(ModuleInitializationLevel p_level);
void uninitialize_modules(ModuleInitializationLevel p_level);

// Project settings defined where start-up first needs them, read back with the platform's feature
// override.
Variant define(const char *p_name, const Variant &p_default, bool p_restart = false, bool p_basic = false);
Variant define_info(Variant::Type p_type, const char *p_name, PropertyHint p_hint, const char *p_hint_text, const Variant &p_default, bool p_restart = false, bool p_basic = false, bool p_ignore_in_docs = false);

// Brackets one named start-up or shutdown stage in the OS's benchmark scopes.
struct StageScope {
	const char *context;
	const char *name;
	StageScope(const char *p_context, const char *p_name);
	~StageScope();
};

// Deletes the object when there is one and forgets it.
template <typename T>
void delete_if(T *&r_object) {
	if (r_object) {
		memdelete(r_object);
		r_object = nullptr;
	}
}

// The servers level of extensions, modules and server classes, what of it is up (shutdown and the
// servers stage's failure path).
void take_down_servers_level();

// The line printed once per statistics second with --print-fps.
String frames_per_second_line(uint32_t p_frames);

// The file logger holds engine objects: it stops before the core types go.
void detach_file_logger();

// Undoes the first stage (what of it is still there), ending with the OS's core finalisation.
void undo_first_stage();

} // namespace main_state
