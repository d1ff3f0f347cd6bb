// The operating-system interface: one instance, of the platform's subclass, lives from program
// start to exit. The base holds the command line, the print switches and loggers, frame pacing,
// feature tags and the user data folder; everything the system itself must answer is pure here.
#pragma once

#include "core/errors/error_list.h"
#include "core/errors/error_macros.h"
#include "core/typedefs.h"
#include "core/io/remote_filesystem_client.h"
#include "core/os/mutex.h"
#include "core/string/ustring.h"
#include "core/templates/list.h"

#include <cstdint>

template <typename T>
class Vector;
template <typename T>
class Ref;
class CompositeLogger;
class Dictionary;
class Logger;
class ScriptBacktrace;
class MainLoop;
struct Rect2;
struct Vector2;

class OS {
	static OS *singleton;

public:
	typedef bool (*HasServerFeatureCallback)(const String &p_feature);

	// The system clock's reading, local or UTC.
	struct SystemDateTime {
		int64_t year = 1970;
		uint8_t month = 1; // 1 to 12
		uint8_t day = 1; // 1 to 31
		uint8_t weekday = 4; // 0 is Sunday
		uint8_t hour = 0;
		uint8_t minute = 0;
		uint8_t second = 0;
		bool dst = false; // daylight saving in effect; always false for UTC
	};

	// The user's standard folders, as get_system_dir names them.
	enum SystemDir : int {
		SYSTEM_DIR_DESKTOP,
		SYSTEM_DIR_DCIM,
		SYSTEM_DIR_DOCUMENTS,
		SYSTEM_DIR_DOWNLOADS,
		SYSTEM_DIR_MOVIES,
		SYSTEM_DIR_MUSIC,
		SYSTEM_DIR_PICTURES,
		SYSTEM_DIR_RINGTONES,
	};

	struct SystemTimeZone {
		int32_t bias = 0; // minutes to add to UTC to get local time
		String name;
	};

	// What a standard stream of the process is connected to.
	enum StdHandleType {
		STD_HANDLE_INVALID, // closed or not a usable stream
		STD_HANDLE_CONSOLE, // a terminal
		STD_HANDLE_FILE, // a regular file (or a device that is not a terminal)
		STD_HANDLE_PIPE, // a pipe or a socket
		STD_HANDLE_UNKNOWN, // the system could not tell
	};

	// A child process's id, as the process operations hand it out.
	typedef int64_t ProcessID;

	// The texture-compression family the platform's GPUs prefer.
	enum PreferredTextureFormat {
		PREFERRED_TEXTURE_FORMAT_S3TC_BPTC,
		PREFERRED_TEXTURE_FORMAT_ETC2_ASTC,
	};

protected:
	// Mirrors a project from a remote file server; nothing in start-up runs it.
	RemoteFilesystemClient remote_fs;

	String exec_path;
	List<String> cmdline_args;
	List<String> user_args;
	bool low_processor_usage_mode = false;
	MainLoop *main_loop = nullptr; // not owned
	int32_t low_processor_usage_mode_sleep_usec = 10000;
	bool delta_smoothing_enabled = false;
	int32_t exit_code = 0;
	bool allow_hidpi = false;
	bool allow_layered = false;
	bool stdout_enabled = true;
	bool stderr_enabled = true;
	bool writing_movie = false;
	bool in_editor = false;
	bool embedded_in_editor = false;
	CompositeLogger *logger = nullptr;
	bool restart_on_exit = false;
	List<String> restart_commandline;
	HasServerFeatureCallback has_server_feature_callback = nullptr;
	String current_rendering_driver_name;
	String current_rendering_method;
	bool separate_thread_render = false;
	int current_rendering_driver_source = 0;
	bool current_rendering_method_from_project = false;
	bool debug_output = false;
	bool use_benchmark = false;
	String benchmark_file;
	bool crash_handler_disabled = false;
	// When the current frame should end, kept across frames by add_frame_delay; only the main
	// loop's thread touches it.
	uint64_t frame_pacing_target_usec = 0;

	// The dynamic part of the frame delay (low-processor sleep, frame-rate cap), in microseconds.
	uint64_t get_dynamic_frame_delay_usec(bool p_can_draw) const;
	// Whether p_var can name an environment variable (not empty, no '='); otherwise the refusal
	// is reported as coming from p_function and the caller changes nothing.
	static bool check_environment_name(const String &p_var, const char *p_function);

public:
	static OS *get_singleton() { return singleton; }
	// Named timing scopes around start-up steps; this platform records nothing.
	virtual void begin_benchmark_scope(const String &/*p_context*/, const String &/*p_label*/) {}
	virtual void end_benchmark_scope(const String &/*p_context*/, const String &/*p_label*/) {}

	// ---- Output. All of it goes through the composite logger; without one it is dropped.

	// Ordinary output, printf-style, when stdout is enabled.
	void print(const char *p_format, ...) ZN_PRINTF_LIKE(2, 3);
	// Error output, printf-style, when stderr is enabled.
	void printerr(const char *p_format, ...) ZN_PRINTF_LIKE(2, 3);
	// A structured error report (see Logger::log_error); the engine's error reporter ends here.
	void print_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
			const char *p_rationale, bool p_editor_notify, ErrorType p_type,
			const Vector<Ref<ScriptBacktrace>> &p_script_backtraces);

	// Hands p_logger to the composite, which owns it; creates a composite when there is none.
	void add_logger(Logger *p_logger);
	// Deletes the current composite with all its loggers and keeps p_logger (owned).
	void set_logger(CompositeLogger *p_logger);
	CompositeLogger *get_logger() const { return logger; }

	void set_stdout_enabled(bool p_enabled) { stdout_enabled = p_enabled; }
	bool is_stdout_enabled() const { return stdout_enabled; }
	void set_stderr_enabled(bool p_enabled) { stderr_enabled = p_enabled; }
	bool is_stderr_enabled() const { return stderr_enabled; }

	// Verbose output is one engine-wide state: the switch that `print_verbose` reads
	// (print_string.h), so that verbose prints work even before an OS exists. The OS reads and
	// writes that same switch instead of keeping a copy that could disagree with it.
	bool is_stdout_verbose() const;
	void set_stdout_verbose(bool p_enabled);

	// ---- Command line, exit and restart

	virtual void set_cmdline(const char *p_execpath, const List<String> &p_args, const List<String> &p_user_args);
	List<String> get_cmdline_args() const { return cmdline_args; }
	List<String> get_cmdline_user_args() const { return user_args; }
	virtual String get_executable_path() const;
	// File offset of the section of the executable that holds an embedded resource pack; 0 when
	// the executable has none.
	virtual int64_t get_pack_section_offset() const { return 0; }

	virtual int get_exit_code() const;
	virtual void set_exit_code(int p_code);
	void clear_cmdline() {
		cmdline_args.clear();
		user_args.clear();
	}
	// Arguments the platform adds after the command line's own (none on desktop systems).
	virtual List<String> get_cmdline_platform_args() const { return List<String>(); }

	// ---- Life cycle: start-up initialises the platform first and finalises its core part last.
	virtual void initialize() {}
	virtual void finalize() {}
	virtual void finalize_core() {}
	// Deletes the stored main loop (when there is one) and forgets it.
	virtual void delete_main_loop();
	// Loads the login shell's environment into the process (desktop systems that start without it).
	virtual void load_shell_environment() {}
	// Called once after the input singleton exists; platforms whose game controllers are not read
	// by the display server open them here.
	virtual void initialize_joypads() {}
	// Called by long start-up work between its groups of steps, so a platform can keep its event
	// handling alive; nothing to do on desktop systems.
	virtual void yield() {}

	// ---- Start-up flags set by the command line (read back by later stages and scripts)
	void set_debug_output(bool p_enabled) { debug_output = p_enabled; }
	bool is_debug_output() const { return debug_output; }
	void set_use_benchmark(bool p_enabled) { use_benchmark = p_enabled; }
	bool is_use_benchmark_set() const { return use_benchmark; }
	void set_benchmark_file(const String &p_file) { benchmark_file = p_file; }
	const String &get_benchmark_file() const { return benchmark_file; }
	void disable_crash_handler() { crash_handler_disabled = true; }
	bool is_disable_crash_handler() const { return crash_handler_disabled; }
	// Where the rendering driver name came from: 0 none, 1 the project settings, 2 the command line.
	void set_current_rendering_driver_source(int p_source) { current_rendering_driver_source = p_source; }
	int get_current_rendering_driver_source() const { return current_rendering_driver_source; }
	void set_current_rendering_method_from_project(bool p_from_project) { current_rendering_method_from_project = p_from_project; }
	bool is_current_rendering_method_from_project() const { return current_rendering_method_from_project; }


	void set_restart_on_exit(bool p_restart, const List<String> &p_restart_arguments);
	bool is_restart_on_exit_set() const { return restart_on_exit; }
	List<String> get_restart_on_exit_arguments() const { return restart_commandline; }

	// ---- Start-up flags

	void set_delta_smoothing(bool p_enabled) { delta_smoothing_enabled = p_enabled; }
	bool is_delta_smoothing_enabled() const { return delta_smoothing_enabled; }
	void set_allow_hidpi(bool p_allow) { allow_hidpi = p_allow; }
	bool is_hidpi_allowed() const { return allow_hidpi; }
	void set_allow_layered(bool p_allow) { allow_layered = p_allow; }
	bool is_layered_allowed() const { return allow_layered; }
	void set_writing_movie(bool p_writing) { writing_movie = p_writing; }
	bool is_writing_movie() const { return writing_movie; }
	void set_in_editor(bool p_in_editor) { in_editor = p_in_editor; }
	bool is_in_editor() const { return in_editor; }
	void set_embedded_in_editor(bool p_embedded) { embedded_in_editor = p_embedded; }
	bool is_embedded_in_editor() const { return embedded_in_editor; }
	void set_separate_thread_render(bool p_separate) { separate_thread_render = p_separate; }
	bool is_separate_thread_render_enabled() const { return separate_thread_render; }

	// ---- Frame pacing

	virtual void set_low_processor_usage_mode(bool p_enabled);
	virtual bool is_in_low_processor_usage_mode() const;
	virtual void set_low_processor_usage_mode_sleep_usec(int p_usec);
	virtual int get_low_processor_usage_mode_sleep_usec() const;

	// Sleeps out the rest of the frame: the fixed frame delay, then the dynamic delay measured
	// against a target that carries over between frames. p_wake_for_events is for platforms
	// that can wake early.
	virtual void add_frame_delay(bool p_can_draw, bool p_wake_for_events);
	// The delay add_frame_delay aims for, in microseconds.
	virtual uint64_t get_frame_delay(bool p_can_draw) const;

	// ---- Features

	// The platform's identifier, the lower-case system name.
	virtual String get_identifier() const;
	virtual PreferredTextureFormat get_preferred_texture_format() const { return PREFERRED_TEXTURE_FORMAT_S3TC_BPTC; }
	// Synchronises the project at r_project_path (in/out) with a remote file server; on OK the
	// path names the local mirror.
	virtual Error setup_remote_filesystem(const String &p_server_host, int p_port, const String &p_password, String &r_project_path);
	bool has_feature(const String &p_feature);
	void set_has_server_feature_callback(HasServerFeatureCallback p_callback) { has_server_feature_callback = p_callback; }
	// The servers' answer to feature names, asked last by has_feature (installed by the servers'
	// registration).
	void set_server_feature_callback(HasServerFeatureCallback p_callback) { has_server_feature_callback = p_callback; }

	// The rendering driver and rendering method chosen at start-up.
	void set_current_rendering_driver_name(const String &p_driver_name) { current_rendering_driver_name = p_driver_name; }
	const String &get_current_rendering_driver_name() const { return current_rendering_driver_name; }
	void set_current_rendering_method(const String &p_method) { current_rendering_method = p_method; }
	const String &get_current_rendering_method() const { return current_rendering_method; }

	// ---- Folders and paths

	// p_name made safe as a folder name: characters that file systems reject become "-",
	// surrounding blanks and trailing dots go. With p_allow_paths, "/" separators are kept.
	static String get_safe_dir_name(const String &p_name, bool p_allow_paths = false);
	virtual String get_engine_dir_name() const;
	virtual String get_user_data_dir() const;
	// The platform's per-user application data folder joined with p_user_dir.
	virtual String get_user_data_dir_for(const String &p_user_dir) const;
	// Creates the user data folder with all missing parents when it does not exist yet.
	void ensure_user_data_dir();
	// Removes the recovery-mode lock file from the user data folder.
	void remove_lock_file();
	virtual String get_resource_dir() const;
	virtual String get_current_dir() const;
	// The per-user data, configuration and cache folders and the temporary folder.
	virtual String get_data_dir() const;
	virtual String get_config_dir() const;
	virtual String get_cache_dir() const;
	virtual String get_temp_dir() const;
	virtual String get_system_dir(SystemDir p_dir, bool p_shared_storage = true) const;
	virtual String expand_home_path(const String &p_path) const;
	virtual bool is_userfs_persistent() const { return true; }

	// Opens the folder holding p_path (or p_path itself when it is a folder) with the system's
	// file manager.
	virtual Error shell_show_in_file_manager(const String &p_path, bool p_open_folder = true);
	// The wording of the two file-manager actions menus offer: 0 opens a folder, 1 shows an item
	// in its folder. Any other id is reported and gives "".
	virtual String get_platform_string(int p_id) const;

	// ---- System information

	virtual String get_version_alias() const;
	virtual String get_model_name() const;
	virtual String get_locale() const;
	// The language part of get_locale: "en_US" gives "en", "fil_PH" gives "fil".
	String get_locale_language() const;
	virtual int get_processor_count() const;
	int get_default_thread_pool_size() const { return get_processor_count(); }
	virtual uint64_t get_static_memory_usage() const;
	virtual uint64_t get_static_memory_peak_usage() const;
	// {"physical", "free", "available", "stack"}, -1 where unknown.
	virtual Dictionary get_memory_info() const;

	// ---- Debugging support: standard input for the terminal debugger, the process id the remote
	// debugger announces, and the main loop a debugger asks to quit.

	// One line of standard input without its line end, read with a buffer of p_buffer_size bytes;
	// "" at the end of input (and on a platform without one).
	virtual String get_stdin_string(int64_t p_buffer_size = 1024);
	// True once standard input has ended (a closed pipe or terminal).
	virtual bool is_stdin_at_end() const { return true; }
	// The process id, or -1 where the platform has none.
	virtual int get_process_id() const { return -1; }
	// Platform set-up for a terminal debugger (an interrupt handler where the console needs one).
	virtual void initialize_debugging() {}
	MainLoop *get_main_loop() const { return main_loop; }
	void set_main_loop(MainLoop *p_main_loop) { main_loop = p_main_loop; }

	// ---- Child processes. The base has none: every start reports ERR_UNAVAILABLE.

	// Runs p_path with p_arguments (each one argument of the program, never a shell text) and waits
	// for it. With r_pipe, the child's standard output (and standard error with p_read_stderr) is
	// appended to it, whole lines as they arrive, under p_pipe_mutex when given. OK or ERR_CANT_FORK.
	virtual Error execute(const String &p_path, const List<String> &p_arguments, String *r_pipe = nullptr, int *r_exitcode = nullptr, bool p_read_stderr = false, Mutex *p_pipe_mutex = nullptr, bool p_open_console = false);
	// Starts p_path with pipes on its standard streams and returns at once: {"stdio": a pipe file
	// that reads the child's output and writes its input, "stderr": one that reads its error
	// stream, "pid": its id}; an empty dictionary when it could not be started.
	virtual Dictionary execute_with_pipe(const String &p_path, const List<String> &p_arguments, bool p_blocking = true);
	// Starts p_path without waiting; the child is tracked for kill and the queries below.
	virtual Error create_process(const String &p_path, const List<String> &p_arguments, ProcessID *r_child_id = nullptr, bool p_open_console = false);
	// The running executable again, with p_arguments.
	virtual Error create_instance(const List<String> &p_arguments, ProcessID *r_child_id = nullptr);
	// p_program_path with p_paths as its arguments, not tracked by id.
	virtual Error open_with_program(const String &p_program_path, const List<String> &p_paths);
	virtual Error kill(const ProcessID &p_pid);
	// True only for a tracked child that has not ended.
	virtual bool is_process_running(const ProcessID &p_pid) const;
	// A tracked child's exit code once it has ended; -1 while it runs and for unknown ids.
	virtual int get_process_exit_code(const ProcessID &p_pid) const;

	// ---- Standard streams

	// One read of at most p_buffer_size bytes from standard input, as UTF-8 text with "\r\n" made
	// "\n" and trailing line feeds removed; "" when nothing could be read.
	virtual String read_string_from_stdin(int64_t p_buffer_size = 1024);
	// One read of at most p_buffer_size bytes from standard input; empty when nothing was read.
	virtual Vector<uint8_t> read_buffer_from_stdin(int64_t p_buffer_size = 1024);
	virtual StdHandleType get_stdin_type() const { return STD_HANDLE_UNKNOWN; }
	virtual StdHandleType get_stdout_type() const { return STD_HANDLE_UNKNOWN; }
	virtual StdHandleType get_stderr_type() const { return STD_HANDLE_UNKNOWN; }

	// ---- Installed fonts (families, and the files that match a request)

	virtual Vector<String> get_system_fonts() const;
	virtual String get_system_font_path(const String &p_font_name, int p_weight = 400, int p_stretch = 100, bool p_italic = false) const;
	virtual Vector<String> get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale = String(), const String &p_script = String(), int p_weight = 400, int p_stretch = 100, bool p_italic = false) const;

	// ---- Desktop services

	// Moves the file or folder at the absolute p_path to the user's trash.
	virtual Error move_to_trash(const String &p_path);
	// Name and version of the video adapter's driver; empty where unknown.
	virtual Vector<String> get_video_adapter_driver_info() const;
	virtual bool is_sandboxed() const { return false; }

	// Run-time permissions: platforms without them grant everything and keep no list.
	virtual bool request_permission(const String &p_name);
	virtual bool request_permissions();
	virtual Vector<String> get_granted_permissions() const;
	virtual void revoke_granted_permissions() {}

	// ---- Milliseconds since start; derived from the platform's microsecond counter.

	uint64_t get_ticks_msec() const;

	// ---- Time from the system clock (the Time singleton reads these)

	// Seconds since 1970-01-01 00:00:00 UTC, with fraction; 0 without a platform clock.
	virtual double get_unix_time() const;

	// ---- MIDI input through the MIDI driver

	virtual Vector<String> get_connected_midi_inputs();
	virtual void open_midi_inputs();
	virtual void close_midi_inputs();

	// ---- Windowing support

	// Where a boot image of p_imgrect_size goes in a window of p_window_size: scaled to fill the
	// window's shorter side, centred along the longer one.
	virtual Rect2 get_boot_image_rect(const Vector2 &p_window_size, const Vector2 &p_imgrect_size) const;
	// title ": " text to standard error; graphical platforms show a message box.
	virtual void alert(const String &p_alert, const String &p_title = "ALERT!");
	// Asks a handheld device to vibrate; platforms without a vibration motor ignore it.
	virtual void vibrate_handheld(int p_duration_ms = 500, float p_amplitude = -1.0f) {
		(void)p_duration_ms;
		(void)p_amplitude;
	}

	// ---- Code pages

	// Text in a named code page ("UTF-8", "WINDOWS-1252", …; the name is matched in upper case, the
	// empty name is the system's code page). The encoded form ends with the code page's NUL;
	// decoding stops at the first NUL. Unknown names and failed conversions report and return empty.
	virtual String multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const;
	virtual Vector<uint8_t> string_to_multibyte(const String &p_encoding, const String &p_string) const;

	// ---- Supplied by the platform layer

	// The system's name ("Linux", "Windows").
	virtual String get_name() const = 0;
	virtual String get_version() const = 0;
	// Monotonic microseconds since the OS object started.
	virtual uint64_t get_ticks_usec() const = 0;
	virtual void delay_usec(uint32_t p_usec) const = 0;
	// Opens a URL or path with the system's handler.
	virtual Error shell_open(const String &p_uri) = 0;
	// Feature tags the platform itself answers ("linux", "pc", …).
	virtual bool check_platform_feature(const String &p_feature) = 0;
	virtual bool has_environment(const String &p_var) const = 0;
	virtual String get_environment(const String &p_var) const = 0;
	virtual void set_environment(const String &p_var, const String &p_value) const = 0;
	virtual void unset_environment(const String &p_var) const = 0;
	virtual SystemDateTime get_system_datetime(bool p_utc = false) const = 0;
	virtual SystemTimeZone get_system_time_zone() const = 0;

	// ---- Platform services (linux-os)

	// Changes the working directory; ERR_CANT_OPEN when the system refuses.
	virtual Error set_cwd(const String &p_path) = 0;
	// The name of the system's distribution or edition ("Debian GNU/Linux", "Windows").
	virtual String get_distribution_name() const = 0;
	// The processor's brand text; "" with a report when the system does not say.
	virtual String get_processor_name() const = 0;
	// A stable identifier of this machine; "" with a report when there is none.
	virtual String get_unique_id() const = 0;
	// Fills p_bytes bytes from the system's cryptographic random source: OK or FAILED.
	virtual Error get_entropy(uint8_t *r_buffer, int p_bytes) = 0;
	// The trusted root certificates as concatenated PEM text; "" with a report when unreadable.
	virtual String get_system_ca_certificates() = 0;

	// ---- Dynamic libraries (native extensions)

	// What open_dynamic_library is asked to do beside opening the file.
	struct DynamicLibraryOptions {
		bool add_library_directory = false; // search the library's own folder for its dependencies
		String *resolved_path = nullptr; // receives the path actually opened; may be null
		bool use_temporary_copy = false; // open a hidden copy instead of the file itself
		const Vector<String> *dependency_paths = nullptr; // absolute paths of libraries it needs; may be null
	};
	// Opens the library at p_path (or a file of the same name in the executable's folder): OK with the
	// handle, ERR_FILE_NOT_FOUND when neither file exists, ERR_CANT_OPEN when the system refuses it.
	// The base has no loader and answers ERR_UNAVAILABLE.
	virtual Error open_dynamic_library(const String &p_path, void *&r_library_handle, DynamicLibraryOptions *p_options = nullptr);
	// OK, or FAILED when the system refuses.
	virtual Error close_dynamic_library(void *p_library_handle);
	// OK with the exported symbol's address, else ERR_CANT_RESOLVE (reported unless optional).
	virtual Error get_dynamic_library_symbol_handle(void *p_library_handle, const String &p_name, void *&r_symbol_handle, bool p_optional = false);
	// Loads the native extensions the platform itself brings; called after the extension list.
	virtual void load_platform_extensions() {}

	// ---- end of platform services

	OS();
	virtual ~OS();
};
