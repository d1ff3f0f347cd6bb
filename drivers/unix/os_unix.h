// The part of the OS layer shared by POSIX hosts: clocks, sleeping, environment, folders (XDG
// base directories), system information from /proc and /etc, shell opening through xdg-open and
// code-page conversion. The host-specific subclass (OS_Linux) adds the name and feature tags.
#pragma once

#include "core/os/mutex.h"
#include "core/os/os.h"
#include "core/templates/hash_map.h"

#include <cstdint>

class OS_Unix : public OS {
	// CLOCK_MONOTONIC at construction, in microseconds: get_ticks_usec counts from here.
	uint64_t ticks_start_usec = 0;

	// The process environment is one shared table; our own readers and writers take this lock
	// so a variable is never read while another thread of the engine rewrites it.
	mutable Mutex environment_mutex;

	// Cache and temporary folders are looked up once per OS object, as the user expects them
	// not to move while the program runs.
	mutable Mutex folder_cache_mutex;
	mutable String cache_dir;
	mutable String temp_dir;

	// The children started by create_process and execute_with_pipe, by id. An entry stays
	// (reaped, with its exit code) until kill removes it, so its code can still be asked for.
	struct ChildProcess {
		bool running = true;
		int exit_code = -1;
	};
	mutable Mutex process_mutex;
	mutable HashMap<ProcessID, ChildProcess> processes;

	// Reaps p_pid when it has ended and records its exit code; p_child must be its entry and
	// process_mutex held.
	void _poll_child(ProcessID p_pid, ChildProcess &p_child) const;

	// An XDG base-directory variable when it holds an absolute path (relative values are
	// invalid by the XDG rules and ignored); otherwise $HOME joined with p_home_fallback, or
	// "" without a home folder.
	String xdg_base_dir(const char *p_variable, const char *p_home_fallback) const;

public:
	// Installs the POSIX thread hooks and the POSIX file and directory access, starts the clock
	// and replaces the base's logger by one holding the terminal logger.
	OS_Unix();
	~OS_Unix() override;

	String get_version() const override;
	String get_distribution_name() const override;

	// A line of the process's standard input (the C stream), its line end removed.
	String get_stdin_string(int64_t p_buffer_size = 1024) override;
	bool is_stdin_at_end() const override;
	int get_process_id() const override;

	// Children are started with posix_spawn from the argument vector (never through a shell);
	// a bare program name is searched in PATH. "Open a console" has no meaning here and is
	// ignored. A child ended by a signal reports the exit code 128 + the signal number.
	Error execute(const String &p_path, const List<String> &p_arguments, String *r_pipe = nullptr, int *r_exitcode = nullptr, bool p_read_stderr = false, Mutex *p_pipe_mutex = nullptr, bool p_open_console = false) override;
	Dictionary execute_with_pipe(const String &p_path, const List<String> &p_arguments, bool p_blocking = true) override;
	Error create_process(const String &p_path, const List<String> &p_arguments, ProcessID *r_child_id = nullptr, bool p_open_console = false) override;
	// SIGKILL; a tracked child is also reaped and forgotten. Ids of 0 and below (which would
	// signal whole process groups) are refused.
	Error kill(const ProcessID &p_pid) override;
	bool is_process_running(const ProcessID &p_pid) const override;
	int get_process_exit_code(const ProcessID &p_pid) const override;

	String read_string_from_stdin(int64_t p_buffer_size = 1024) override;
	Vector<uint8_t> read_buffer_from_stdin(int64_t p_buffer_size = 1024) override;
	// From fstat and isatty: a terminal, a regular file or other device, a pipe or socket.
	StdHandleType get_stdin_type() const override;
	StdHandleType get_stdout_type() const override;
	StdHandleType get_stderr_type() const override;
	// A standard stream's kind by descriptor.
	static StdHandleType get_std_handle_type(int p_fd);

	uint64_t get_ticks_usec() const override;
	// Sleeps at least p_usec microseconds, resuming after interruptions by signals.
	void delay_usec(uint32_t p_usec) const override;

	SystemDateTime get_system_datetime(bool p_utc = false) const override;
	SystemTimeZone get_system_time_zone() const override;
	double get_unix_time() const override;

	// Hands p_uri as one argument to xdg-open (never through a shell) and waits for its result.
	Error shell_open(const String &p_uri) override;

	// Variable names may not be empty or contain '='; such names are reported and ignored.
	bool has_environment(const String &p_var) const override;
	String get_environment(const String &p_var) const override;
	void set_environment(const String &p_var, const String &p_value) const override;
	void unset_environment(const String &p_var) const override;

	String get_executable_path() const override;
	String get_current_dir() const override;
	Error set_cwd(const String &p_path) override;
	String get_data_dir() const override;
	String get_config_dir() const override;
	String get_cache_dir() const override;
	String get_temp_dir() const override;
	String get_user_data_dir_for(const String &p_user_dir) const override;
	// The XDG user folder of that kind, from user-dirs.dirs in the configuration folder when it
	// names one, else the usual folder under $HOME. DCIM shares the pictures folder and
	// ringtones the music folder. The file is read, never run by a shell.
	String get_system_dir(SystemDir p_dir, bool p_shared_storage = true) const override;
	String expand_home_path(const String &p_path) const override;

	String get_model_name() const override;
	String get_processor_name() const override;
	Dictionary get_memory_info() const override;
	String get_locale() const override;
	String get_unique_id() const override;
	Error get_entropy(uint8_t *r_buffer, int p_bytes) override;
	String get_system_ca_certificates() override;

	// Through iconv; the empty name and the "CP_" pseudo names mean the system code page, UTF-8.
	String multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const override;
	Vector<uint8_t> string_to_multibyte(const String &p_encoding, const String &p_string) const override;
};
