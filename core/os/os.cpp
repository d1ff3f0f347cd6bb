// The OS base: printing through the loggers, feature tags, the user data folder and safe folder
// names, frame pacing, MIDI input through the MIDI driver, and the defaults a platform may replace.

#include "core/os/os.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/io/dir_access.h"
#include "core/io/logger.h"
#include "core/math/rect2.h"
#include "core/math/vector2.h"
#include "core/object/script_backtrace.h"
#include "core/os/main_loop.h"
#include "core/os/midi_driver.h"
#include "core/string/print_string.h"
#include "core/templates/vector.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

// Holds the process-wide OS object and the platform-neutral half of its services. The constructor
// publishes the singleton and installs a composite logger, through which the print functions write
// until the destructor removes it. Command line, exit code and pacing values are plain state that
// the run loop and platform layer set and read back. Paths, child processes, fonts, stdin and
// dynamic libraries get stand-alone fallbacks such as ".", an empty result or ERR_UNAVAILABLE.
// Folder names and most feature answers are derived from project settings, so they can change once
// settings are loaded.
OS *OS::singleton = nullptr;

// A project setting's value, or p_default when there are no settings or no such setting.
static Variant project_setting_or(const char *p_name, const Variant &p_default) {
	// Both tests come before GLOBAL_GET so that callers can run while no settings object exists
	// and still get their default.
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting(p_name)) {
		return p_default;
	}
	return GLOBAL_GET(p_name);
}

// ---- Output

void OS::print(const char *p_format, ...) {
	// Output is dropped silently without a logger, which is the state after set_logger(nullptr) or
	// during late shutdown.
	if (!stdout_enabled || !logger) {
		return;
	}
	va_list list;
	va_start(list, p_format);
	logger->logv(p_format, list, false);
	va_end(list);
}

void OS::printerr(const char *p_format, ...) {
	if (!stderr_enabled || !logger) {
		return;
	}
	va_list list;
	va_start(list, p_format);
	// The true flag marks the text as error output; apart from the switch tested above, this is
	// what separates printerr from print.
	logger->logv(p_format, list, true);
	va_end(list);
}

void OS::print_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
		const char *p_rationale, bool p_editor_notify, ErrorType p_type,
		const Vector<Ref<ScriptBacktrace>> &p_script_backtraces) {
	if (!stderr_enabled || !logger) {
		return;
	}
	logger->log_error(p_function, p_file, p_line, p_code, p_rationale, p_editor_notify, p_type, p_script_backtraces);
}

// Null is ignored. With no composite installed, one is created around p_logger, so adding a logger
// also brings printing back after set_logger(nullptr).
void OS::add_logger(Logger *p_logger) {
	if (!p_logger) {
		return;
	}
	if (!logger) {
		Vector<Logger *> loggers;
		loggers.push_back(p_logger);
		logger = memnew(CompositeLogger(loggers));
	} else {
		logger->add_logger(p_logger);
	}
}

// Takes ownership: the previous composite is deleted here and the last one in the destructor.
// p_logger must therefore come from memnew and must not be deleted by the caller. Null is accepted
// and silences printing.
void OS::set_logger(CompositeLogger *p_logger) {
	// Installing the composite already in place must not delete it.
	if (p_logger == logger) {
		return;
	}
	if (logger) {
		memdelete(logger);
	}
	logger = p_logger;
}

bool OS::is_stdout_verbose() const {
	// Relaxed order is enough because the flag stands alone: no other data is published through
	// it, and the atomic only makes access from several threads well defined.
	return verbose_printing_enabled.load(std::memory_order_relaxed);
}

void OS::set_stdout_verbose(bool p_enabled) {
	verbose_printing_enabled.store(p_enabled, std::memory_order_relaxed);
}

// ---- Command line and exit

void OS::set_cmdline(const char *p_execpath, const List<String> &p_args, const List<String> &p_user_args) {
	// A null path becomes an empty string. create_instance launches whatever is stored here, so
	// this has to be set before it can start a second copy of the program.
	exec_path = p_execpath ? String::parse_utf8(p_execpath) : String();
	cmdline_args = p_args;
	user_args = p_user_args;
}

// Only destroys the loop. MainLoop's own destructor is empty, so finalize, which detaches the
// script, has to have run before this. A second call finds null and does nothing.
void OS::delete_main_loop() {
	if (main_loop) {
		memdelete(main_loop);
	}
	main_loop = nullptr;
}

String OS::get_executable_path() const {
	return exec_path;
}

int OS::get_exit_code() const {
	return exit_code;
}

void OS::set_exit_code(int p_code) {
	exit_code = p_code;
}

void OS::set_restart_on_exit(bool p_restart, const List<String> &p_restart_arguments) {
	restart_on_exit = p_restart;
	restart_commandline = p_restart_arguments;
}

// ---- Frame pacing

void OS::set_low_processor_usage_mode(bool p_enabled) {
	low_processor_usage_mode = p_enabled;
}

bool OS::is_in_low_processor_usage_mode() const {
	return low_processor_usage_mode;
}

void OS::set_low_processor_usage_mode_sleep_usec(int p_usec) {
	low_processor_usage_mode_sleep_usec = p_usec;
}

int OS::get_low_processor_usage_mode_sleep_usec() const {
	return low_processor_usage_mode_sleep_usec;
}

// Computes, in microseconds, the longer of the low-usage sleep and the frame period of the FPS
// cap. Zero means no pacing. It does not sleep and does not subtract time already spent in the
// frame.
uint64_t OS::get_dynamic_frame_delay_usec(bool p_can_draw) const {
	uint64_t delay = 0;
	// A negative sleep time is stored as given but sleeps nothing: as an unsigned count it
	// would turn into a sleep of centuries.
	if ((low_processor_usage_mode || !p_can_draw) && low_processor_usage_mode_sleep_usec > 0) {
		delay = uint64_t(low_processor_usage_mode_sleep_usec);
	}
	const Engine *engine = Engine::get_singleton();
	const int32_t max_fps = engine ? engine->get_max_fps() : 0;
	if (max_fps > 0) {
		const uint64_t frame_usec = 1000000 / uint64_t(max_fps);
		// The larger wait wins rather than the sum. With a sleep of 6900, a cap of 60 FPS gives
		// 1000000 / 60 = 16666 and replaces it, while a cap of 200 FPS gives 5000 and leaves 6900.
		if (frame_usec > delay) {
			delay = frame_usec;
		}
	}
	return delay;
}

// The nominal total for one frame, in microseconds: a fixed delay of 10 ms with a 60 FPS cap gives
// 10000 + 16666 = 26666. add_frame_delay may sleep less, since it credits time already spent
// against the second part.
uint64_t OS::get_frame_delay(bool p_can_draw) const {
	const Engine *engine = Engine::get_singleton();
	const uint64_t frame_delay_msec = engine ? engine->get_frame_delay() : 0;
	return frame_delay_msec * 1000 + get_dynamic_frame_delay_usec(p_can_draw);
}

// Sleeps in two stages: first the engine's fixed frame delay in full, then only what is left until
// the pacing target. Time spent in the fixed delay counts towards the target because the clock is
// read afterwards.
void OS::add_frame_delay(bool p_can_draw, bool p_wake_for_events) {
	(void)p_wake_for_events;
	const Engine *engine = Engine::get_singleton();
	const uint64_t frame_delay_msec = engine ? engine->get_frame_delay() : 0;
	if (frame_delay_msec) {
		// In whole seconds at most, so a large frame delay cannot wrap the sleep's 32-bit count.
		uint64_t remaining = frame_delay_msec * 1000;
		while (remaining > 0) {
			// A delay of 2500 ms is slept as 1000000, 1000000 and 500000 microseconds.
			const uint32_t step = remaining > 1000000 ? 1000000 : uint32_t(remaining);
			delay_usec(step);
			remaining -= step;
		}
	}

	const uint64_t delay = get_dynamic_frame_delay_usec(p_can_draw);
	if (delay == 0) {
		// The target stays where it was while pacing is off. When pacing resumes, the lower bound
		// below pulls the old value up to the present.
		return;
	}
	// The target advances by whole periods instead of restarting from the current time, so
	// oversleeping in one frame shortens the next sleep. With a target of 100000 and a delay of
	// 16666 it becomes 116666; at clock 110000 the sleep is 6666.
	frame_pacing_target_usec += delay;
	uint64_t now = get_ticks_usec();
	if (now < frame_pacing_target_usec) {
		// The target is never more than two delays ahead of the clock (see the clamp below).
		delay_usec(uint32_t(frame_pacing_target_usec - now));
	}
	// Read again because a sleep can overshoot, and the bounds must be relative to the time after
	// it.
	now = get_ticks_usec();
	// Keep the target within one delay of the clock, so a long stall is not made up with a
	// burst of unpaced frames and a fast run does not bank sleep. Early in the run the clock may
	// still be below one delay: the lower bound then stops at zero instead of wrapping.
	const uint64_t lowest = now > delay ? now - delay : 0;
	const uint64_t highest = now + delay;
	if (frame_pacing_target_usec < lowest) {
		// After a stall, with the clock at 200000, a delay of 16666 and a target of 116666, the
		// target is raised to 183334. The next frame then aims at 200000.
		frame_pacing_target_usec = lowest;
	} else if (frame_pacing_target_usec > highest) {
		frame_pacing_target_usec = highest;
	}
}

// ---- Features

String OS::get_identifier() const {
	return get_name().to_lower();
}

// Tags are compared exactly and case-sensitively, in a fixed order: identifier, fixed answers,
// platform, server callback, project tags. The first match wins.
bool OS::has_feature(const String &p_feature) {
	if (p_feature == get_identifier()) {
		return true;
	}
	if (p_feature == "movie") {
		// Returns either way, so a custom project tag named "movie" has no effect.
		return writing_movie;
	}
	// What this build is: a release template for 64-bit x86, with threads.
	static const char *const build_features[] = {
		"template", "template_release", "release", "single", "64", "x86_64", "x86", "threads"
	};
	for (const char *feature : build_features) {
		if (p_feature == feature) {
			return true;
		}
	}
	if (p_feature == "nothreads") {
		// Answered before the hooks below, so neither the platform, the callback nor a project tag
		// can contradict the "threads" entry above.
		return false;
	}
	if (check_platform_feature(p_feature)) {
		return true;
	}
	if (has_server_feature_callback && has_server_feature_callback(p_feature)) {
		return true;
	}
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	return settings && settings->has_custom_feature_tag(p_feature);
}

// ---- Folders and paths

String OS::get_safe_dir_name(const String &p_name, bool p_allow_paths) {
	String safe = p_name;
	// Splitting at the spaces gives seven one-character strings, each replaced by "-" below: "My:
	// Game?" becomes "My- Game-".
	Vector<String> invalid = String(": * ? \" < > |").split(" ");
	if (p_allow_paths) {
		invalid.push_back("..");
		// Separators are unified before the replacements run, so "a\b/../c" turns into "a/b/../c"
		// and finally "a/b/-/c".
		safe = safe.replace("\\", "/").replace("//", "/").strip_edges();
	} else {
		invalid.push_back("/");
		invalid.push_back("\\");
		safe = safe.strip_edges();
		if (safe == ".") {
			// The final rstrip would erase a name made only of dots, so these two get words
			// instead of ending up empty.
			safe = "dot";
		} else if (safe == "..") {
			safe = "twodots";
		}
	}
	for (const String &bad : invalid) {
		safe = safe.replace(bad, "-");
	}
	// Trailing dots go last: "v1.0." gives "v1.0", and "..." gives an empty string, which callers
	// have to handle.
	return safe.rstrip(".");
}

String OS::get_engine_dir_name() const {
	return "zunar";
}

String OS::get_user_data_dir() const {
	// Emptiness is tested after cleaning, so a project called "..." counts as unnamed. That test
	// also precedes the custom folder setting, which therefore has no effect on an unnamed
	// project.
	const String app = get_safe_dir_name(String(project_setting_or("application/config/name", String())));
	if (app.is_empty()) {
		return get_user_data_dir_for(get_engine_dir_name().path_join("app_userdata").path_join("[unnamed project]"));
	}
	if (bool(project_setting_or("application/config/use_custom_user_dir", false))) {
		String custom = get_safe_dir_name(String(project_setting_or("application/config/custom_user_dir_name", String())), true);
		if (custom.is_empty()) {
			// An enabled but empty custom name falls back to the project name directly, without
			// the engine folder and "app_userdata" in front.
			custom = app;
		}
		return get_user_data_dir_for(custom);
	}
	// A project named "My Game?" asks for "zunar/app_userdata/My Game-".
	return get_user_data_dir_for(get_engine_dir_name().path_join("app_userdata").path_join(app));
}

String OS::get_user_data_dir_for(const String &p_user_dir) const {
	(void)p_user_dir;
	return ".";
}

void OS::ensure_user_data_dir() {
	const String dir = get_user_data_dir();
	// An existing folder that can be entered ends the work here. Later failures are reported but
	// not returned, so callers cannot tell from this call whether the folder exists.
	if (DirAccess::can_enter(dir)) {
		return;
	}
	Ref<DirAccess> da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	CHECK_FAIL_MSG(da.is_null(), "No file-system directory access to create the data dir: " + dir + ".");
	const Error err = da->make_dir_recursive(dir);
	CHECK_FAIL_MSG(err != OK, "Error attempting to create data dir: " + dir + ".");
}

void OS::remove_lock_file() {
	// The folder is worked out afresh, so the project name and custom folder settings must be the
	// same as when the lock file was written. The result of the removal is ignored.
	DirAccess::remove_absolute(get_user_data_dir().path_join(".recovery_mode_lock"));
}

String OS::get_resource_dir() const {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	return settings ? settings->get_resource_path() : String();
}

String OS::get_current_dir() const {
	return ".";
}

String OS::get_data_dir() const {
	return ".";
}

String OS::get_config_dir() const {
	return ".";
}

String OS::get_cache_dir() const {
	return ".";
}

String OS::get_temp_dir() const {
	return ".";
}

String OS::get_system_dir(SystemDir p_dir, bool p_shared_storage) const {
	(void)p_dir;
	(void)p_shared_storage;
	return ".";
}

String OS::expand_home_path(const String &p_path) const {
	return p_path;
}

Error OS::shell_show_in_file_manager(const String &p_path, bool p_open_folder) {
	(void)p_open_folder;
	String path = p_path;
	if (path.begins_with("file://")) {
		path = path.substr(7);
	}
	if (!DirAccess::dir_exists_absolute(path)) {
		path = path.get_base_dir();
	}
	return shell_open("file://" + path);
}

// p_function is the caller's name, so the report points at the operation that was given the bad
// name. "=" is refused because it separates name from value in an environment entry.
bool OS::check_environment_name(const String &p_var, const char *p_function) {
	if (!p_var.is_empty() && p_var.find_char('=') == -1) {
		return true;
	}
	err_print_error(p_function, __FILE__, __LINE__, "Condition \"p_var.is_empty() || p_var.contains_char('=')\" is true.",
			vformat("Invalid environment variable name '%s', cannot be empty or include '='.", p_var));
	return false;
}

String OS::get_platform_string(int p_id) const {
	switch (p_id) {
		case 0:
			return "Open in File Manager";
		case 1:
			return "Show in File Manager";
		default:
			ERROR_MSG(vformat("Couldn't find a string for platform string: %d.", p_id));
			return String();
	}
}

// ---- System information

String OS::get_version_alias() const {
	return get_version();
}

String OS::get_model_name() const {
	return "GenericDevice";
}

String OS::get_locale() const {
	return "en";
}

String OS::get_locale_language() const {
	// Three characters cover both two- and three-letter codes: "pt_BR" gives "pt_" and then "pt",
	// while "fil_PH" gives "fil".
	return get_locale().left(3).remove_char('_');
}

int OS::get_processor_count() const {
	// The standard allows a result of 0 when the count is unknown; returning 1 keeps callers able
	// to divide by it or size a thread pool from it.
	const unsigned count = std::thread::hardware_concurrency();
	return count > 0 ? int(count) : 1;
}

uint64_t OS::get_static_memory_usage() const {
	return 0;
}

uint64_t OS::get_static_memory_peak_usage() const {
	return 0;
}

Dictionary OS::get_memory_info() const {
	Dictionary info;
	// -1 stands for unknown. All four keys are filled in so that a reader can index them without
	// checking.
	info["physical"] = -1;
	info["free"] = -1;
	info["available"] = -1;
	info["stack"] = -1;
	return info;
}

// ---- Child processes: none without a platform layer.

Error OS::execute(const String &p_path, const List<String> &p_arguments, String *r_pipe, int *r_exitcode, bool p_read_stderr, Mutex *p_pipe_mutex, bool p_open_console) {
	(void)p_arguments;
	(void)r_pipe;
	(void)r_exitcode;
	(void)p_read_stderr;
	(void)p_pipe_mutex;
	(void)p_open_console;
	// r_pipe and r_exitcode are left untouched, so callers must look at the returned Error before
	// reading them.
	FAIL_V_MSG(ERR_UNAVAILABLE, vformat("Can't run \"%s\": %s has no child processes.", p_path, get_name()));
}

Dictionary OS::execute_with_pipe(const String &p_path, const List<String> &p_arguments, bool p_blocking) {
	(void)p_arguments;
	(void)p_blocking;
	FAIL_V_MSG(Dictionary(), vformat("Can't run \"%s\": %s has no child processes.", p_path, get_name()));
}

Error OS::create_process(const String &p_path, const List<String> &p_arguments, ProcessID *r_child_id, bool p_open_console) {
	(void)p_arguments;
	(void)r_child_id;
	(void)p_open_console;
	FAIL_V_MSG(ERR_UNAVAILABLE, vformat("Can't run \"%s\": %s has no child processes.", p_path, get_name()));
}

Error OS::create_instance(const List<String> &p_arguments, ProcessID *r_child_id) {
	// Passes only p_arguments; the stored command line of the running program is not added.
	return create_process(get_executable_path(), p_arguments, r_child_id, false);
}

Error OS::open_with_program(const String &p_program_path, const List<String> &p_paths) {
	return create_process(p_program_path, p_paths, nullptr, false);
}

Error OS::kill(const ProcessID &p_pid) {
	(void)p_pid;
	return ERR_UNAVAILABLE;
}

bool OS::is_process_running(const ProcessID &p_pid) const {
	(void)p_pid;
	return false;
}

int OS::get_process_exit_code(const ProcessID &p_pid) const {
	(void)p_pid;
	return -1;
}

// ---- Standard streams

String OS::read_string_from_stdin(int64_t p_buffer_size) {
	(void)p_buffer_size;
	return String();
}

Vector<uint8_t> OS::read_buffer_from_stdin(int64_t p_buffer_size) {
	(void)p_buffer_size;
	return Vector<uint8_t>();
}

// ---- Fonts: no font service without a platform layer.

Vector<String> OS::get_system_fonts() const {
	return Vector<String>();
}

String OS::get_system_font_path(const String &p_font_name, int p_weight, int p_stretch, bool p_italic) const {
	(void)p_font_name;
	(void)p_weight;
	(void)p_stretch;
	(void)p_italic;
	return String();
}

Vector<String> OS::get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale, const String &p_script, int p_weight, int p_stretch, bool p_italic) const {
	(void)p_font_name;
	(void)p_text;
	(void)p_locale;
	(void)p_script;
	(void)p_weight;
	(void)p_stretch;
	(void)p_italic;
	return Vector<String>();
}

// ---- Desktop services

Error OS::move_to_trash(const String &p_path) {
	(void)p_path;
	return FAILED;
}

Vector<String> OS::get_video_adapter_driver_info() const {
	return Vector<String>();
}

bool OS::request_permission(const String &p_name) {
	(void)p_name;
	// Nothing is asked and MainLoop's on_request_permissions_result signal is not emitted here, so
	// callers must use the return value instead of waiting for it.
	return true;
}

bool OS::request_permissions() {
	return true;
}

Vector<String> OS::get_granted_permissions() const {
	return Vector<String>();
}

uint64_t OS::get_ticks_msec() const {
	// Derived from the microsecond clock so the two agree; the division truncates, so 1999
	// microseconds read as 1.
	return get_ticks_usec() / 1000;
}

double OS::get_unix_time() const {
	return 0;
}

// ---- MIDI input

Vector<String> OS::get_connected_midi_inputs() {
	// The driver is fetched on each call, not cached, because the singleton is null before a
	// driver is constructed and again after it is deleted.
	if (MIDIDriver *driver = MIDIDriver::get_singleton()) {
		return driver->get_connected_inputs();
	}
	Vector<String> list;
	FAIL_V_MSG(list, vformat("MIDI input isn't supported on %s.", get_name()));
}

void OS::open_midi_inputs() {
	if (MIDIDriver *driver = MIDIDriver::get_singleton()) {
		driver->open();
		return;
	}
	FAIL_MSG(vformat("MIDI input isn't supported on %s.", get_name()));
}

void OS::close_midi_inputs() {
	if (MIDIDriver *driver = MIDIDriver::get_singleton()) {
		driver->close();
		return;
	}
	FAIL_MSG(vformat("MIDI input isn't supported on %s.", get_name()));
}

// ---- Windowing support

Rect2 OS::get_boot_image_rect(const Vector2 &p_window_size, const Vector2 &p_imgrect_size) const {
	// 32-bit arithmetic throughout, as the boot screen lays it out.
	const float window_w = float(p_window_size.x);
	const float window_h = float(p_window_size.y);
	const float image_w = float(p_imgrect_size.x);
	const float image_h = float(p_imgrect_size.y);
	// An image without area cannot be scaled to fit: it is shown nowhere rather than as NaNs.
	if (!(image_w > 0) || !(image_h > 0)) {
		// The negated comparisons also catch negative sizes and NaN, for which "greater than zero"
		// is false.
		return Rect2();
	}
	float x = 0, y = 0, w = 0, h = 0;
	if (window_w > window_h) {
		// A landscape window fixes the height and centres horizontally: a 256x256 image in
		// 1920x1080 becomes 1080x1080 at x = 420. Portrait and square windows take the other
		// branch, which fixes the width.
		h = window_h;
		w = window_h * image_w / image_h;
		x = (window_w - w) / 2;
	} else {
		w = window_w;
		h = window_w * image_h / image_w;
		y = (window_h - h) / 2;
	}
	return Rect2(x, y, w, h);
}

void OS::alert(const String &p_alert, const String &p_title) {
	// Writes straight to stderr, past the loggers and the stderr_enabled switch. The temporary
	// UTF-8 buffers live until the end of the full expression, so get_data must stay inside this
	// call.
	fprintf(stderr, "%s: %s\n", p_title.utf8().get_data(), p_alert.utf8().get_data());
}

// ---- Code pages: without a platform converter no code page is known.

String OS::multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const {
	(void)p_encoding;
	(void)p_array;
	FAIL_V_MSG(String(), "Conversion failed: Unknown encoding");
}

Vector<uint8_t> OS::string_to_multibyte(const String &p_encoding, const String &p_string) const {
	(void)p_encoding;
	(void)p_string;
	FAIL_V_MSG(Vector<uint8_t>(), "Conversion failed: Unknown encoding");
}

// ---- Life cycle

OS::OS() {
	singleton = this;
	Vector<Logger *> loggers;
	loggers.push_back(memnew(StdLogger));
	// Installed through set_logger so the composite falls under the same ownership as any later
	// replacement.
	set_logger(memnew(CompositeLogger(loggers)));
}

OS::~OS() {
	if (logger) {
		memdelete(logger);
		// Nulled before the singleton is cleared, so a print arriving in between finds no logger
		// and returns. The main loop is not deleted here; that is left to delete_main_loop.
		logger = nullptr;
	}
	// A newer OS object may have taken over the singleton, and destroying an older one must leave
	// it in place.
	if (singleton == this) {
		singleton = nullptr;
	}
}

Error OS::setup_remote_filesystem(const String &p_server_host, int p_port, const String &p_password, String &r_project_path) {
	return remote_fs.synchronize_with_server(p_server_host, p_port, p_password, r_project_path);
}

String OS::get_stdin_string(int64_t) {
	return String();
}

// ---- Dynamic libraries: a platform without a loader opens nothing.

Error OS::open_dynamic_library(const String &p_path, void *&r_library_handle, DynamicLibraryOptions *p_options) {
	(void)p_path;
	(void)p_options;
	// Cleared even on failure, so a caller never goes on with a stale handle.
	r_library_handle = nullptr;
	return ERR_UNAVAILABLE;
}

Error OS::close_dynamic_library(void *p_library_handle) {
	(void)p_library_handle;
	return ERR_UNAVAILABLE;
}

Error OS::get_dynamic_library_symbol_handle(void *p_library_handle, const String &p_name, void *&r_symbol_handle, bool p_optional) {
	(void)p_library_handle;
	(void)p_name;
	(void)p_optional;
	r_symbol_handle = nullptr;
	return ERR_UNAVAILABLE;
}
