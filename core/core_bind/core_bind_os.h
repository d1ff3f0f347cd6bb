// CoreBind::OS, the script class and singleton "OS": the operating-system interface as scripts see
// it. Each method checks and converts its arguments, calls ::OS and converts the answer. It also
// carries the bridge (LoggerBind) through which scripts' Logger objects receive the engine's output.
#pragma once

#include "core/core_bind/core_bind_logger.h"
#include "core/input/input_enums.h"
#include "core/io/logger.h"
#include "core/object/object.h"
#include "core/os/mutex.h"
#include "core/os/os.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class ScriptLanguage;

namespace CoreBind {

class OS : public Object {
	ZCLASS(OS, Object);

public:
	// Installed once into the OS interface's composite logger, which owns it from then on; it
	// forwards every message and error report to the registered script loggers.
	class LoggerBind : public ::Logger {
		// Registration order; each entry holds a reference. Changed only under `lock`; forwarding
		// takes a snapshot (a copy of the shared array, no allocation) under it and calls the
		// loggers outside it, so a logger may add or remove loggers, and other threads may
		// register, while messages are delivered.
		Vector<Ref<CoreBind::Logger>> loggers;
		mutable BinaryMutex lock;

	public:
		Vector<Ref<CoreBind::Logger>> get_loggers() const;
		bool has_logger(const Ref<CoreBind::Logger> &p_logger) const;
		// False when it was there already.
		bool add(const Ref<CoreBind::Logger> &p_logger);
		// False when it was not there.
		bool remove(const Ref<CoreBind::Logger> &p_logger);
		// Removes every logger whose script belongs to p_language, keeping the others' order.
		void remove_of_language(const ScriptLanguage *p_language);
		void clear();

		void logv(const char *p_format, va_list p_list, bool p_err) override ZN_PRINTF_LIKE(2, 0);
		void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
				const char *p_rationale, bool p_editor_notify = false, int p_type = ERROR_TYPE_ERROR,
				const Vector<Ref<ScriptBacktrace>> &p_script_backtraces = {}) override;
		~LoggerBind() override;
	};

	enum RenderingDriver {
		RENDERING_DRIVER_VULKAN,
		RENDERING_DRIVER_OPENGL3,
		RENDERING_DRIVER_D3D12,
		RENDERING_DRIVER_METAL,
	};

	// The folder kinds and standard-stream kinds are those of the OS interface itself.
	using SystemDir = ::OS::SystemDir;
	using StdHandleType = ::OS::StdHandleType;

private:
	// Answers of has_feature, kept for good. Any thread may ask, so the map is guarded.
	mutable HashMap<String, bool> feature_results;
	mutable Mutex feature_lock;
	// Created by the first successful add_logger; owned by the OS interface's composite logger.
	LoggerBind *logger_bind = nullptr;

	static OS *singleton;

	// The older signatures kept for scripts written against them.
	String _read_string_from_stdin_sized(int64_t p_buffer_size);
	Vector<uint8_t> _read_buffer_from_stdin_sized(int64_t p_buffer_size);
	String _read_string_from_stdin_unsized();
	Dictionary _execute_with_pipe_blocking(const String &p_path, const Vector<String> &p_arguments);

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

public:
	static OS *get_singleton() { return singleton; }
	LoggerBind *get_logger_bind() const { return logger_bind; }

	// ---- Frame: loggers and the frame-pacing properties
	void add_logger(const Ref<CoreBind::Logger> &p_logger);
	void remove_logger(const Ref<CoreBind::Logger> &p_logger);
	// Called by the script server right before p_language finishes.
	void drop_loggers_of_language(const ScriptLanguage *p_language);

	void set_low_processor_usage_mode(bool p_enabled);
	bool is_in_low_processor_usage_mode() const;
	void set_low_processor_usage_mode_sleep_usec(int p_usec);
	int get_low_processor_usage_mode_sleep_usec() const;
	void set_delta_smoothing(bool p_enabled);
	bool is_delta_smoothing_enabled() const;

	// ---- Processes, command line and standard streams
	int execute(const String &p_path, const Vector<String> &p_arguments, Array r_output = Array(), bool p_read_stderr = false, bool p_open_console = false);
	Dictionary execute_with_pipe(const String &p_path, const Vector<String> &p_arguments, bool p_blocking = true);
	int create_process(const String &p_path, const Vector<String> &p_arguments, bool p_open_console = false);
	int create_instance(const Vector<String> &p_arguments);
	Error open_with_program(const String &p_program_path, const Vector<String> &p_paths);
	Error kill(int p_pid);
	Error shell_open(const String &p_uri);
	Error shell_show_in_file_manager(const String &p_path, bool p_open_folder = true);
	bool is_process_running(int p_pid) const;
	int get_process_exit_code(int p_pid) const;
	int get_process_id() const;
	String get_executable_path() const;
	Vector<String> get_cmdline_args();
	Vector<String> get_cmdline_user_args();
	void set_restart_on_exit(bool p_restart, const Vector<String> &p_restart_arguments = Vector<String>());
	bool is_restart_on_exit_set() const;
	Vector<String> get_restart_on_exit_arguments() const;
	String read_string_from_stdin(int64_t p_buffer_size = 1024);
	Vector<uint8_t> read_buffer_from_stdin(int64_t p_buffer_size = 1024);
	StdHandleType get_stdin_type() const;
	StdHandleType get_stdout_type() const;
	StdHandleType get_stderr_type() const;

	// ---- System information, environment, directories, features
	Vector<uint8_t> get_entropy(int p_bytes);
	String get_system_ca_certificates();
	int get_processor_count() const;
	String get_processor_name() const;
	Vector<String> get_system_fonts() const;
	String get_system_font_path(const String &p_font_name, int p_weight = 400, int p_stretch = 100, bool p_italic = false) const;
	Vector<String> get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale = String(), const String &p_script = String(), int p_weight = 400, int p_stretch = 100, bool p_italic = false) const;
	bool has_environment(const String &p_var) const;
	String get_environment(const String &p_var) const;
	void set_environment(const String &p_var, const String &p_value) const;
	void unset_environment(const String &p_var) const;
	String get_name() const;
	String get_distribution_name() const;
	String get_version() const;
	String get_version_alias() const;
	Vector<String> get_video_adapter_driver_info() const;
	String get_locale() const;
	String get_locale_language() const;
	String get_model_name() const;
	bool is_userfs_persistent() const;
	bool is_stdout_verbose() const;
	bool is_debug_build() const;
	uint64_t get_static_memory_usage() const;
	uint64_t get_static_memory_peak_usage() const;
	Dictionary get_memory_info() const;
	Error move_to_trash(const String &p_path) const;
	String get_user_data_dir() const;
	String get_system_dir(SystemDir p_dir, bool p_shared_storage = true) const;
	String get_config_dir() const;
	String get_data_dir() const;
	String get_cache_dir() const;
	String get_temp_dir() const;
	String get_unique_id() const;
	bool has_feature(const String &p_feature) const;
	bool is_sandboxed() const;

	// ---- Delays, key names, threads, permissions, MIDI, notices
	void delay_usec(int p_usec) const;
	void delay_msec(int p_msec) const;
	String get_keycode_string(Key p_code) const;
	bool is_keycode_unicode(char32_t p_unicode) const;
	Key find_keycode_from_string(const String &p_code) const;
	void set_use_file_access_save_and_swap(bool p_enable);
	Error set_thread_name(const String &p_name);
	uint64_t get_thread_caller_id() const;
	uint64_t get_main_thread_id() const;
	bool request_permission(const String &p_name);
	bool request_permissions();
	Vector<String> get_granted_permissions() const;
	void revoke_granted_permissions();
	virtual Vector<String> get_connected_midi_inputs();
	virtual void open_midi_inputs();
	virtual void close_midi_inputs();
	void alert(const String &p_alert, const String &p_title = "Alert!");
	void crash(const String &p_message);

	OS();
	~OS() override;
};

} // namespace CoreBind
