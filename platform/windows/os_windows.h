// OS_Windows: the engine's OS interface on Windows. It prepares the process (console, code pages,
// COM, timer period), keeps the table of child processes, and answers the system questions
// (folders, environment, libraries, shell, system information, standard streams) through Win32.
#pragma once

#include "core/os/mutex.h"
#include "core/os/os.h"
#include "core/templates/hash_map.h"
#include "drivers/winmidi/midi_driver_winmidi.h"
#include "main/frame_pacer.h"

#include <cstdint>

class AudioDriverWASAPI;
struct IDWriteFactory;
struct IDWriteFactory2;
struct IDWriteFontCollection;
struct IDWriteFontFallback;

class OS_Windows : public OS {
public:
	// One child process the object started; the own process is entered at initialisation.
	struct ProcessInfo {
		void *process_handle = nullptr;
		void *thread_handle = nullptr;
		uint32_t process_id = 0;
		bool is_running = true;
		uint32_t exit_code = 0xffffffff; // reads as -1 until the code is known
	};

private:
	// Registered with the audio driver registry as "WASAPI" when the OS object is made, taken out
	// of it when the OS object goes (held by pointer so that this header stays lean).
	AudioDriverWASAPI *wasapi_driver = nullptr;
	// Constructed with the OS object, so it is the MIDI driver singleton from the start; closed by
	// finalize.
	MIDIDriverWinMidi winmidi_driver;
	int64_t ticks_start = 0;
	int64_t ticks_per_second = 0;
	// The frame pacing of every platform, with the Windows timer period as its sleep resolution
	// (1000 µs until initialize reads the real period).
	FramePacer frame_pacer;
	uint32_t timer_period_msec = 0;
	void *instance_handle = nullptr;
	void *main_window = nullptr;

	IDWriteFactory *directwrite_factory = nullptr;
	IDWriteFactory2 *directwrite_factory2 = nullptr;
	IDWriteFontCollection *system_font_collection = nullptr;
	IDWriteFontFallback *font_fallback = nullptr;
	bool system_fonts_ready = false;
	bool font_fallback_ready = false;

	// Library handle -> path of the hidden copy loaded instead of the library itself.
	HashMap<void *, String> temp_libraries;
	// Encoding name (upper case) -> code page, filled once at construction.
	HashMap<String, int32_t> encodings;

	// Created by initialize, freed by finalize_core; every access holds process_map_mutex.
	HashMap<ProcessID, ProcessInfo> *process_map = nullptr;
	mutable Mutex process_map_mutex;

	void remove_temp_library(void *p_library_handle);
	// Enters a child just started (its process and thread handles, now owned by the table) in the
	// process table, under process_map_mutex, for kill and the exit-code queries.
	void record_child_process(void *p_process_handle, void *p_thread_handle, uint32_t p_process_id);
	// The exit code of a recorded process once it has ended: true and the code, else false.
	static bool poll_process_exit(ProcessInfo &p_info);

public:
	// ---- Life cycle
	void initialize() override;
	void finalize() override;
	void finalize_core() override;
	// The run loop: display events and one main-loop iteration per turn until the game quits.
	void run();
	// Frame pacing with the Windows timer period; with a Windows display server and accessibility
	// on, the frame ends in a wait for input messages instead.
	void add_frame_delay(bool p_can_draw, bool p_wake_for_events) override;
	void initialize_debugging() override;
	void alert(const String &p_alert, const String &p_title = "ALERT!") override;

	// ---- System information and clock
	String get_name() const override;
	String get_version() const override;
	String get_version_alias() const override;
	String get_distribution_name() const override;
	String get_model_name() const override;
	String get_processor_name() const override;
	Dictionary get_memory_info() const override;
	String get_locale() const override;
	String get_unique_id() const override;
	Error get_entropy(uint8_t *r_buffer, int p_bytes) override;
	String get_system_ca_certificates() override;
	bool check_platform_feature(const String &p_feature) override;
	uint64_t get_ticks_usec() const override;
	// Whole milliseconds, at least one.
	void delay_usec(uint32_t p_usec) const override;
	SystemDateTime get_system_datetime(bool p_utc = false) const override;
	SystemTimeZone get_system_time_zone() const override;
	double get_unix_time() const override;
	Vector<String> get_video_adapter_driver_info() const override;
	// [provider, driver version] of the display-adapter instance described as p_name in the
	// registry's display-adapter class; empty when none with a version is found.
	static Vector<String> find_adapter_driver_in_registry(const String &p_name);
	// The same from WMI's signed-driver records ("Unknown" for a property it cannot read): empty
	// when WMI cannot be reached, else always two entries. COM must be initialised on the thread.
	static Vector<String> find_adapter_driver_in_wmi(const String &p_name);
	// Whether the user chose the power-saving adapter for this program in the graphics settings.
	bool get_user_prefers_integrated_gpu() const;

	// ---- Processes
	Error execute(const String &p_path, const List<String> &p_arguments, String *r_pipe = nullptr, int *r_exitcode = nullptr, bool p_read_stderr = false, Mutex *p_pipe_mutex = nullptr, bool p_open_console = false) override;
	// The child's standard input and output as the "stdio" pipe, its errors as "stderr", and its
	// "pid"; the child enters the process table. Empty on failure.
	Dictionary execute_with_pipe(const String &p_path, const List<String> &p_arguments, bool p_blocking = true) override;
	Error create_process(const String &p_path, const List<String> &p_arguments, ProcessID *r_child_id = nullptr, bool p_open_console = false) override;
	Error kill(const ProcessID &p_pid) override;
	bool is_process_running(const ProcessID &p_pid) const override;
	int get_process_exit_code(const ProcessID &p_pid) const override;
	int get_process_id() const override;

	// ---- Paths and folders
	String get_executable_path() const override;
	String get_current_dir() const override;
	Error set_cwd(const String &p_path) override;
	String get_config_dir() const override;
	String get_data_dir() const override;
	String get_cache_dir() const override;
	String get_temp_dir() const override;
	String get_engine_dir_name() const override;
	String get_user_data_dir_for(const String &p_user_dir) const override;
	String get_system_dir(SystemDir p_dir, bool p_shared_storage = true) const override;
	String expand_home_path(const String &p_path) const override;
	int64_t get_pack_section_offset() const override;

	// ---- Environment, libraries and shell
	bool has_environment(const String &p_var) const override;
	String get_environment(const String &p_var) const override;
	void set_environment(const String &p_var, const String &p_value) const override;
	void unset_environment(const String &p_var) const override;
	Error open_dynamic_library(const String &p_path, void *&r_library_handle, DynamicLibraryOptions *p_options = nullptr) override;
	Error close_dynamic_library(void *p_library_handle) override;
	Error get_dynamic_library_symbol_handle(void *p_library_handle, const String &p_name, void *&r_symbol_handle, bool p_optional = false) override;
	Error shell_open(const String &p_uri) override;
	Error shell_show_in_file_manager(const String &p_path, bool p_open_folder = true) override;
	Error move_to_trash(const String &p_path) override;
	// The file-manager actions in File Explorer's words; other ids get the base answer.
	String get_platform_string(int p_id) const override;

	// ---- Installed fonts (DirectWrite); empty answers when DirectWrite is unavailable
	Vector<String> get_system_fonts() const override;
	String get_system_font_path(const String &p_font_name, int p_weight = 400, int p_stretch = 100, bool p_italic = false) const override;
	// The files of the font the system falls back to for the beginning of p_text.
	Vector<String> get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale = String(), const String &p_script = String(), int p_weight = 400, int p_stretch = 100, bool p_italic = false) const override;

	// ---- Code pages and standard streams
	String multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const override;
	Vector<uint8_t> string_to_multibyte(const String &p_encoding, const String &p_string) const override;
	StdHandleType get_stdin_type() const override;
	StdHandleType get_stdout_type() const override;
	StdHandleType get_stderr_type() const override;
	String get_stdin_string(int64_t p_buffer_size = 1024) override;
	String read_string_from_stdin(int64_t p_buffer_size = 1024) override;
	Vector<uint8_t> read_buffer_from_stdin(int64_t p_buffer_size = 1024) override;
	// Whether standard input may count as a console: no console is attached, or the game's console
	// wrapper executable shares it.
	bool check_console_wrapper() const;

	void set_main_window(void *p_window) { main_window = p_window; }

	explicit OS_Windows(void *p_instance_handle);
	~OS_Windows() override;
};

// The path as the system takes it: absolute against the working directory, simplified, '\'
// separators, and the long-path prefix from 259 characters on (network shares excepted).
String make_native_path(const String &p_path);
// "Error <code>: <system message>" for a Windows error code.
String describe_system_error(uint32_t p_code);
