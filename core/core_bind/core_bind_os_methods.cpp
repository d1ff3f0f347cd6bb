// CoreBind::OS, its method families: processes, command line and standard streams; system
// information, environment, folders and features; delays, key names, threads, permissions, MIDI,
// alert and crash. Mostly conversions around the OS interface.

#include "core/core_bind/core_bind_os.h"

#include "core/input/keyboard.h"
#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace CoreBind {

namespace {

// Copies the strings one by one, in order, because the OS interface takes argument lists as a
// linked List while scripts hand over a packed Vector. An empty vector gives an empty list, and
// empty strings keep their place, so {"-a", "", "b"} stays three arguments.
List<String> os_argument_list(const Vector<String> &p_array) {
	List<String> list;
	for (const String &text : p_array) {
		list.push_back(text);
	}
	return list;
}

// The opposite conversion, for answers on their way to scripts. Each call builds a new array, so a
// script that edits the result does not change the list it was copied from.
Vector<String> os_packed_strings(const List<String> &p_list) {
	Vector<String> array;
	for (const String &text : p_list) {
		array.push_back(text);
	}
	return array;
}

} // namespace

// ---- Processes

int OS::execute(const String &p_path, const Vector<String> &p_arguments, Array r_output, bool p_read_stderr, bool p_open_console) {
	// Runs a program through the OS interface and reports two things separately: the exit code as
	// the return value, the captured text through r_output.
	const List<String> arguments = os_argument_list(p_arguments);
	String output;
	int exit_code = 0;
	// The output is collected in a local string whether or not the caller passed an array; which
	// of the two applies is decided only afterwards.
	const Error err = ::OS::get_singleton()->execute(p_path, arguments, &output, &exit_code, p_read_stderr, nullptr, p_open_console);
	// Even a failed start gives the caller's array its (empty) output; the shared default
	// array is never written.
	if (!ClassDB::is_default_array_value(r_output)) {
		// The whole output goes in as a single element, not one per line, and is appended: an
		// array that already held two entries has three afterwards, with the new text last.
		r_output.push_back(output);
	}
	// exit_code starts at 0, which would read as success, so it is returned only when the call
	// itself gave OK; any error becomes -1.
	return err != OK ? -1 : exit_code;
}

Dictionary OS::execute_with_pipe(const String &p_path, const Vector<String> &p_arguments, bool p_blocking) {
	// Only the arguments need converting here; the dictionary goes back to the script just as the
	// OS interface built it.
	return ::OS::get_singleton()->execute_with_pipe(p_path, os_argument_list(p_arguments), p_blocking);
}

// Returns the new process's id, which is the value that kill, is_process_running and
// get_process_exit_code take as p_pid.
int OS::create_process(const String &p_path, const Vector<String> &p_arguments, bool p_open_console) {
	::OS::ProcessID pid = 0;
	const Error err = ::OS::get_singleton()->create_process(p_path, os_argument_list(p_arguments), &pid, p_open_console);
	// The particular error code is dropped: a script sees -1 for every failure and must test for
	// it before using the result as an id. The id is narrowed to int to match the script-facing
	// signatures.
	return err != OK ? -1 : int(pid);
}

int OS::create_instance(const Vector<String> &p_arguments) {
	::OS::ProcessID pid = 0;
	const Error err = ::OS::get_singleton()->create_instance(os_argument_list(p_arguments), &pid);
	// Follows the same convention as create_process: an id narrowed to int on success, -1 on any
	// error.
	return err != OK ? -1 : int(pid);
}

Error OS::open_with_program(const String &p_program_path, const Vector<String> &p_paths) {
	return ::OS::get_singleton()->open_with_program(p_program_path, os_argument_list(p_paths));
}

Error OS::kill(int p_pid) {
	// The leading :: is essential here and in the other forwarding methods. Inside this class a
	// plain OS names the script class itself, so OS::get_singleton()->kill(p_pid) would call this
	// very method again without end.
	return ::OS::get_singleton()->kill(p_pid);
}

Error OS::shell_open(const String &p_uri) {
	if (p_uri.begins_with("res://")) {
		WARN_MSG("Attempting to open an URL with the \"res://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_open()`.");
	} else if (p_uri.begins_with("user://")) {
		WARN_MSG("Attempting to open an URL with the \"user://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_open()`.");
	}
	return ::OS::get_singleton()->shell_open(p_uri);
}

Error OS::shell_show_in_file_manager(const String &p_path, bool p_open_folder) {
	// As in shell_open, an engine path is reported but neither converted nor refused; the call
	// below runs with the path as given.
	if (p_path.begins_with("res://")) {
		WARN_MSG("Attempting to explore file path with the \"res://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_show_in_file_manager()`.");
	} else if (p_path.begins_with("user://")) {
		WARN_MSG("Attempting to explore file path with the \"user://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_show_in_file_manager()`.");
	}
	return ::OS::get_singleton()->shell_show_in_file_manager(p_path, p_open_folder);
}

bool OS::is_process_running(int p_pid) const {
	return ::OS::get_singleton()->is_process_running(p_pid);
}

int OS::get_process_exit_code(int p_pid) const {
	return ::OS::get_singleton()->get_process_exit_code(p_pid);
}

int OS::get_process_id() const {
	return ::OS::get_singleton()->get_process_id();
}

String OS::get_executable_path() const {
	return ::OS::get_singleton()->get_executable_path();
}

Vector<String> OS::get_cmdline_args() {
	// Converted anew on each call rather than kept, so the answer follows the OS interface's
	// current list.
	return os_packed_strings(::OS::get_singleton()->get_cmdline_args());
}

Vector<String> OS::get_cmdline_user_args() {
	return os_packed_strings(::OS::get_singleton()->get_cmdline_user_args());
}

void OS::set_restart_on_exit(bool p_restart, const Vector<String> &p_restart_arguments) {
	::OS::get_singleton()->set_restart_on_exit(p_restart, os_argument_list(p_restart_arguments));
}

bool OS::is_restart_on_exit_set() const {
	return ::OS::get_singleton()->is_restart_on_exit_set();
}

Vector<String> OS::get_restart_on_exit_arguments() const {
	return os_packed_strings(::OS::get_singleton()->get_restart_on_exit_arguments());
}

// ---- Standard streams

String OS::read_string_from_stdin(int64_t p_buffer_size) {
	return ::OS::get_singleton()->read_string_from_stdin(p_buffer_size);
}

Vector<uint8_t> OS::read_buffer_from_stdin(int64_t p_buffer_size) {
	return ::OS::get_singleton()->read_buffer_from_stdin(p_buffer_size);
}

OS::StdHandleType OS::get_stdin_type() const {
	return ::OS::get_singleton()->get_stdin_type();
}

OS::StdHandleType OS::get_stdout_type() const {
	return ::OS::get_singleton()->get_stdout_type();
}

OS::StdHandleType OS::get_stderr_type() const {
	return ::OS::get_singleton()->get_stderr_type();
}

// ---- System information

Vector<uint8_t> OS::get_entropy(int p_bytes) {
	// The buffer must have its full size before ptrw() is handed out, since the OS interface
	// writes p_bytes bytes straight into it and cannot grow it.
	Vector<uint8_t> bytes;
	bytes.resize(p_bytes);
	const Error err = ::OS::get_singleton()->get_entropy(bytes.ptrw(), p_bytes);
	// On failure the buffer is discarded and an empty array returned, so a script never receives
	// bytes that were not properly filled. Callers can detect failure by comparing the size with
	// what they asked for.
	CHECK_FAIL_V(err != OK, PackedByteArray());
	return bytes;
}

String OS::get_system_ca_certificates() {
	return ::OS::get_singleton()->get_system_ca_certificates();
}

int OS::get_processor_count() const {
	return ::OS::get_singleton()->get_processor_count();
}

String OS::get_processor_name() const {
	return ::OS::get_singleton()->get_processor_name();
}

Vector<String> OS::get_system_fonts() const {
	return ::OS::get_singleton()->get_system_fonts();
}

String OS::get_system_font_path(const String &p_font_name, int p_weight, int p_stretch, bool p_italic) const {
	return ::OS::get_singleton()->get_system_font_path(p_font_name, p_weight, p_stretch, p_italic);
}

Vector<String> OS::get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale, const String &p_script, int p_weight, int p_stretch, bool p_italic) const {
	return ::OS::get_singleton()->get_system_font_path_for_text(p_font_name, p_text, p_locale, p_script, p_weight, p_stretch, p_italic);
}

bool OS::has_environment(const String &p_var) const {
	return ::OS::get_singleton()->has_environment(p_var);
}

String OS::get_environment(const String &p_var) const {
	return ::OS::get_singleton()->get_environment(p_var);
}

// Const because no member of this object changes; the variable is set through the OS interface.
void OS::set_environment(const String &p_var, const String &p_value) const {
	::OS::get_singleton()->set_environment(p_var, p_value);
}

void OS::unset_environment(const String &p_var) const {
	::OS::get_singleton()->unset_environment(p_var);
}

String OS::get_name() const {
	return ::OS::get_singleton()->get_name();
}

String OS::get_distribution_name() const {
	return ::OS::get_singleton()->get_distribution_name();
}

String OS::get_version() const {
	return ::OS::get_singleton()->get_version();
}

String OS::get_version_alias() const {
	return ::OS::get_singleton()->get_version_alias();
}

Vector<String> OS::get_video_adapter_driver_info() const {
	return ::OS::get_singleton()->get_video_adapter_driver_info();
}

String OS::get_locale() const {
	return ::OS::get_singleton()->get_locale();
}

String OS::get_locale_language() const {
	return ::OS::get_singleton()->get_locale_language();
}

String OS::get_model_name() const {
	return ::OS::get_singleton()->get_model_name();
}

bool OS::is_userfs_persistent() const {
	return ::OS::get_singleton()->is_userfs_persistent();
}

bool OS::is_stdout_verbose() const {
	return ::OS::get_singleton()->is_stdout_verbose();
}

bool OS::is_debug_build() const {
	// This run-time is always a release build.
	return false;
}

uint64_t OS::get_static_memory_usage() const {
	return ::OS::get_singleton()->get_static_memory_usage();
}

uint64_t OS::get_static_memory_peak_usage() const {
	return ::OS::get_singleton()->get_static_memory_peak_usage();
}

Dictionary OS::get_memory_info() const {
	return ::OS::get_singleton()->get_memory_info();
}

Error OS::move_to_trash(const String &p_path) const {
	return ::OS::get_singleton()->move_to_trash(p_path);
}

String OS::get_user_data_dir() const {
	return ::OS::get_singleton()->get_user_data_dir();
}

String OS::get_system_dir(SystemDir p_dir, bool p_shared_storage) const {
	return ::OS::get_singleton()->get_system_dir(p_dir, p_shared_storage);
}

String OS::get_config_dir() const {
	return ::OS::get_singleton()->get_config_dir();
}

String OS::get_data_dir() const {
	return ::OS::get_singleton()->get_data_dir();
}

String OS::get_cache_dir() const {
	return ::OS::get_singleton()->get_cache_dir();
}

String OS::get_temp_dir() const {
	return ::OS::get_singleton()->get_temp_dir();
}

String OS::get_unique_id() const {
	return ::OS::get_singleton()->get_unique_id();
}

bool OS::has_feature(const String &p_feature) const {
	// Held while the OS interface answers, so each name is asked once even when several
	// threads ask at once (recursive: an answer that asks again on this thread does not block).
	MutexLock guard(feature_lock);
	// getptr gives null for a name not asked before, which keeps "unknown" apart from a stored
	// false. The pointer leads into the map, so its value is copied out while the lock is still
	// held.
	if (const bool *known = feature_results.getptr(p_feature)) {
		return *known;
	}
	// A nested question on this thread may add entries to the map during this call. That is
	// harmless because `known` is out of scope by now, so no pointer into the map outlives a
	// rehash.
	const bool answer = ::OS::get_singleton()->has_feature(p_feature);
	// False answers are stored too. Whatever was answered first stays in force for this object, so
	// a feature that appears later under an already asked name is not noticed.
	feature_results.insert(p_feature, answer);
	return answer;
}

bool OS::is_sandboxed() const {
	return ::OS::get_singleton()->is_sandboxed();
}

// ---- Delays

void OS::delay_usec(int p_usec) const {
	// The check must come before the cast: -1 turned into uint32_t would be 4294967295
	// microseconds, a sleep of more than 71 minutes. Zero is allowed and passed on.
	CHECK_FAIL_MSG(p_usec < 0, vformat("Can't sleep for %d microseconds. The delay provided must be greater than or equal to 0 microseconds.", p_usec));
	::OS::get_singleton()->delay_usec(uint32_t(p_usec));
}

void OS::delay_msec(int p_msec) const {
	// A negative value would become an enormous unsigned count in the conversion below, and the
	// loop would practically never finish.
	CHECK_FAIL_MSG(p_msec < 0, vformat("Can't sleep for %d milliseconds. The delay provided must be greater than or equal to 0 milliseconds.", p_msec));
	// In 64 bits: beyond 4294967 ms the microseconds do not fit the interface's 32-bit count,
	// so the sleep goes in steps of at most one second.
	uint64_t remaining = uint64_t(p_msec) * 1000;
	// The body runs at least once, so a delay of 0 still reaches the OS interface as one call with
	// 0. For 2500 ms the count is 2500000 and the steps are 1000000, 1000000 and 500000.
	do {
		// The cast loses nothing, as it is reached only when remaining is at most 1000000.
		const uint32_t step = remaining > 1000000 ? 1000000 : uint32_t(remaining);
		::OS::get_singleton()->delay_usec(step);
		// step is never larger than remaining, so the unsigned subtraction cannot wrap and the
		// count ends at exactly 0.
		remaining -= step;
	} while (remaining > 0);
}

// ---- Key names

String OS::get_keycode_string(Key p_code) const {
	return keycode_to_text(p_code);
}

bool OS::is_keycode_unicode(char32_t p_unicode) const {
	return keycode_is_unicode(Key(p_unicode));
}

Key OS::find_keycode_from_string(const String &p_code) const {
	return keycode_from_text(p_code);
}

// ---- Files and threads

void OS::set_use_file_access_save_and_swap(bool p_enable) {
	// A static setting of FileAccess, so it is not tied to this object or to one open file.
	FileAccess::set_save_and_swap_enabled(p_enable);
}

Error OS::set_thread_name(const String &p_name) {
	return ::Thread::set_name(p_name);
}

uint64_t OS::get_thread_caller_id() const {
	return ::Thread::get_caller_id();
}

uint64_t OS::get_main_thread_id() const {
	// Does not depend on the calling thread, unlike get_thread_caller_id; a script can compare the
	// two to learn whether it runs on the main thread.
	return ::Thread::MAIN_ID;
}

// ---- Permissions

bool OS::request_permission(const String &p_name) {
	return ::OS::get_singleton()->request_permission(p_name);
}

bool OS::request_permissions() {
	return ::OS::get_singleton()->request_permissions();
}

Vector<String> OS::get_granted_permissions() const {
	return ::OS::get_singleton()->get_granted_permissions();
}

void OS::revoke_granted_permissions() {
	::OS::get_singleton()->revoke_granted_permissions();
}

// ---- MIDI

Vector<String> OS::get_connected_midi_inputs() {
	return ::OS::get_singleton()->get_connected_midi_inputs();
}

void OS::open_midi_inputs() {
	::OS::get_singleton()->open_midi_inputs();
}

void OS::close_midi_inputs() {
	::OS::get_singleton()->close_midi_inputs();
}

// ---- Notices

void OS::alert(const String &p_alert, const String &p_title) {
	::OS::get_singleton()->alert(p_alert, p_title);
}

void OS::crash(const String &p_message) {
	// Unlike the CHECK_FAIL macros above, this one takes no condition, so every call triggers it
	// with the script's message.
	FATAL_FAIL_MSG(p_message);
}

} // namespace CoreBind
