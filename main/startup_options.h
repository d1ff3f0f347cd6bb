// The command line of the engine: the start-up state its options set, and the walk that fills it.
// The walk is a pure function (arguments and the registered driver names in, state out), so that
// start-up, tests and the fuzzer run the same code without bringing anything up.
#pragma once

#include "core/errors/error_list.h"
#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/string/ustring.h"
#include "core/templates/list.h"
#include "core/templates/vector.h"

// A display backend as the walk sees it: its name and the rendering drivers it offers.
struct StartupDisplayBackend {
	String name;
	Vector<String> rendering_drivers;
};

// What the command line may be checked against: the registries in registration order.
struct StartupRegistries {
	Vector<String> audio_drivers;
	Vector<StartupDisplayBackend> display_backends;
};

// The values the options set, with the initial values start-up holds when no option is given.
struct StartupOptions {
	// ---- Outcome of the walk
	Error error = OK; // OK, ERR_HELP (--help, --version) or ERR_INVALID_PARAMETER
	String output; // text printed through the OS print operation, in order (messages, --version)
	String error_report; // the refusal reported as an error of start-up (empty when none)

	// ---- Arguments that pass through
	List<String> main_args; // not options of the walk: the game's and Main::start's
	List<String> user_args; // after the first "--" or "++"

	// ---- Start-up state
	bool show_help = false;
	bool show_version = false; // start-up prints the version line
	String display_driver, text_driver, tablet_driver, accessibility_driver, locale, log_file;
	int accessibility_mode = 0;
	bool accessibility_mode_given = false;
	bool start_fullscreen = false, start_maximized = false, start_windowed = false, start_always_on_top = false;
	int window_mode = 0;
	uint32_t window_flags = 0; // bit n set: display-server window flag n
	int window_orientation = 0;
	int vsync_mode = 1;
	int audio_driver_index = -1;
	Vector2i window_size = Vector2i(1152, 648);
	bool resolution_forced = false;
	int start_screen = -2;
	bool screen_given = false;
	Vector2 start_position;
	bool position_given = false;
	int64_t embed_parent_window = 0;
	bool single_window = false;
	int audio_output_latency = 0;
	int max_fps = -1;
	int frame_delay = 0;
	int fixed_fps = -1;
	int64_t quit_after = 0;
	bool print_fps = false, profile_gpu = false, disable_vsync = false, disable_render_loop = false, script_profiling = false;
	int64_t editor_process_id = 0;

	// ---- Values for singletons, applied by start-up after the walk
	bool verbose = false;
	bool quiet_output = false;
	bool no_header = false;
	bool debug_output = false;
	bool time_scale_given = false;
	double time_scale = 1.0;
	bool gpu_index_given = false;
	int gpu_index = -1;
	bool gpu_validation = false, generate_spirv_debug_info = false;
	int delta_smoothing = -1; // -1 not given, 0 disable, 1 enable
	String write_movie_path;
	bool disable_crash_handler = false;
	int xr_mode = -1; // -1 not given, else 0 default, 1 off, 2 on
	bool use_benchmark = false;
	String benchmark_file;
	bool embedded_in_editor = false;

	// ---- Setup-local values
	String audio_driver, rendering_method, rendering_driver;
	int rendering_driver_source = 0; // 2 once --rendering-driver gave it
	String debugger_uri;
	Vector<String> breakpoints;
	bool skip_breakpoints = false, ignore_error_breaks = false;
	int render_thread_choice = -1;

	// Trims each argument (codes 32 and below at both ends) and turns every "%20" into a space.
	static String prepare_argument(const String &p_arg);
	// Walks p_args (already prepared) in order, as start-up does.
	static StartupOptions parse(const Vector<String> &p_args, const StartupRegistries &p_registries);
	// The "'a', 'b' and 'c'" list of the "Valid options are " messages, with ".\n" after it.
	static String format_valid_options(const Vector<String> &p_names);
};
