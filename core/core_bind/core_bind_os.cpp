// CoreBind::OS, its frame: the singleton pointer, the script-logger bridge (LoggerBind) and its
// registration, the frame-pacing properties, and the class's methods, properties and constants
// in their fixed order. The method families are in core_bind_os_methods.cpp.

#include "core/core_bind/core_bind_os.h"

#include "core/object/class_db.h"
#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"
#include "core/os/memory.h"
#include "core/templates/local_vector.h"
#include "core/os/os.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/typed_array.h"

#include <cstdio>

namespace CoreBind {

// Puts the engine's OS interface in front of scripts and carries log output back to script
// loggers. The first add_logger call creates one LoggerBind and hands it to the global ::OS; from
// then on logv and log_error pass each text to the registered loggers. The logger list is shared
// between threads and guarded by a lock, which is released before a logger is called or a removed
// one is freed. The frame pacing properties keep no state here and go straight to ::OS.
// Registration lists the methods first, then the properties and constants that scripts see.
OS *OS::singleton = nullptr;

// ---- LoggerBind

Vector<Ref<CoreBind::Logger>> OS::LoggerBind::get_loggers() const {
	// The list is returned by value, so callers can walk it after the lock is gone, and its
	// references keep the loggers alive meanwhile.
	MutexLock guard(lock);
	return loggers;
}

bool OS::LoggerBind::has_logger(const Ref<CoreBind::Logger> &p_logger) const {
	MutexLock guard(lock);
	return loggers.find(p_logger) != -1;
}

bool OS::LoggerBind::add(const Ref<CoreBind::Logger> &p_logger) {
	// The search and the append share one lock; otherwise two threads adding the same logger could
	// both find it absent and register it twice.
	MutexLock guard(lock);
	if (loggers.find(p_logger) != -1) {
		return false;
	}
	loggers.push_back(p_logger);
	return true;
}

bool OS::LoggerBind::remove(const Ref<CoreBind::Logger> &p_logger) {
	Ref<CoreBind::Logger> keep; // released after the lock: freeing may run script code
	// Locals are destroyed in reverse order, so declaring the guard after keep releases the lock
	// before the reference goes. Swapping the two lines would run a logger's cleanup under the
	// lock.
	MutexLock guard(lock);
	const int64_t at = loggers.find(p_logger);
	if (at == -1) {
		return false;
	}
	// Taken before the removal, so that erasing the list entry cannot drop the last reference
	// while the lock is held.
	keep = loggers[at];
	loggers.remove_at(at);
	return true;
}

// Works in two passes, because removing entries while walking the list would upset the iteration.
// The references gathered in dropped also postpone any freeing until the lock is released.
void OS::LoggerBind::remove_of_language(const ScriptLanguage *p_language) {
	Vector<Ref<CoreBind::Logger>> dropped; // released after the lock
	MutexLock guard(lock);
	for (const Ref<CoreBind::Logger> &logger : loggers) {
		ScriptInstance *instance = logger->get_script_instance();
		// A logger without a script instance belongs to no script language and stays registered.
		if (instance && instance->get_language() == p_language) {
			dropped.push_back(logger);
		}
	}
	for (const Ref<CoreBind::Logger> &logger : dropped) {
		// Each search succeeds: the lock has been held since the entries were gathered, and add
		// never stores a logger twice. The index is looked up anew because every removal shifts
		// the later entries.
		loggers.remove_at(loggers.find(logger));
	}
}

void OS::LoggerBind::clear() {
	Vector<Ref<CoreBind::Logger>> dropped;
	// Declared after dropped so that the lock ends first and the loggers are freed outside it.
	MutexLock guard(lock);
	// Shares the references before the list is emptied, so clearing it frees no logger yet.
	dropped = loggers;
	loggers.clear();
}

void OS::LoggerBind::logv(const char *p_format, va_list p_list, bool p_err) {
	// The cheap tests come first: filtered output, or a bind with no loggers, returns before any
	// formatting is done.
	if (!should_log(p_err)) {
		return;
	}
	// A snapshot, so no lock is held while script code runs and a logger may add or remove loggers
	// from inside its callback. Such a change takes effect with the next message; a logger removed
	// midway can still receive this one.
	const Vector<Ref<CoreBind::Logger>> targets = get_loggers();
	if (targets.is_empty()) {
		return;
	}
	// Short texts are formatted on the stack; a longer one once more into a buffer of its size.
	constexpr int STACK_SIZE = 1024;
	// Zero filled so that the buffer still holds a terminated string if formatting fails early.
	char stack_buffer[STACK_SIZE] = {};
	va_list first;
	// Formatting consumes a va_list, so each pass works on its own copy and p_list stays usable
	// for the second one.
	va_copy(first, p_list);
	// The return value is the full length without the terminator, even when the text was cut to
	// fit, or a negative number on error.
	const int length = vsnprintf(stack_buffer, STACK_SIZE, p_format, first);
	va_end(first);
	char *text = stack_buffer;
	LocalVector<char> heap_buffer;
	// A length of 1023 fits with its terminator. A length of 1024 does not, and takes a heap
	// buffer of 1025 bytes. A negative length skips this branch and keeps the stack text.
	if (length >= STACK_SIZE) {
		heap_buffer.resize(uint32_t(length) + 1);
		text = heap_buffer.ptr();
		va_list second;
		va_copy(second, p_list);
		vsnprintf(text, size_t(length) + 1, p_format, second);
		va_end(second);
	}
	String message;
	// A formatting error leaves what was written up to the first zero byte.
	message.append_utf8(text, length < 0 ? -1 : length);
	// The text is converted once and handed to the loggers in the order they were added.
	for (const Ref<CoreBind::Logger> &logger : targets) {
		logger->log_message(message, p_err);
	}
}

void OS::LoggerBind::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code,
		const char *p_rationale, bool p_editor_notify, int p_type, const Vector<Ref<ScriptBacktrace>> &p_script_backtraces) {
	// Error reports are filtered as error stream output, whatever their type, so a warning passes
	// the same test as an error.
	if (!should_log(true)) {
		return;
	}
	const Vector<Ref<CoreBind::Logger>> targets = get_loggers();
	if (targets.is_empty()) {
		return;
	}
	// The engine's plain vector is repacked into the typed array that Logger::log_error takes.
	// This happens once for all loggers, and not at all when there are none.
	TypedArray<ScriptBacktrace> backtraces;
	backtraces.resize(p_script_backtraces.size());
	for (int i = 0; i < p_script_backtraces.size(); i++) {
		backtraces[i] = p_script_backtraces[i];
	}
	for (const Ref<CoreBind::Logger> &logger : targets) {
		logger->log_error(p_function, p_file, p_line, p_code, p_rationale, p_editor_notify, p_type, backtraces);
	}
}

OS::LoggerBind::~LoggerBind() {
	// Goes through clear so that the remaining loggers are released outside the lock here as well.
	clear();
}

// ---- Script loggers

void OS::add_logger(const Ref<CoreBind::Logger> &p_logger) {
	// Refused before the bind is created, so a null argument leaves nothing behind.
	if (p_logger.is_null()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_logger\" is null.");
		return;
	}
	// The bind is created by the first logger added and reused for later ones. Removing the last
	// logger does not remove it; it stays attached with an empty list.
	if (!logger_bind) {
		::OS *os = ::OS::get_singleton();
		// Returns before anything is allocated, so logger_bind stays null and a later call can try
		// again.
		CHECK_NULL_MSG(os, "Can't add a logger before the OS interface exists.");
		logger_bind = memnew(LoggerBind);
		// Ownership passes to the OS interface here. The pointer kept in logger_bind is for
		// reaching the list, not for deleting the bind.
		os->add_logger(logger_bind);
	}
	// A duplicate is reported and leaves the list as it was, so the logger still receives each
	// message once.
	if (!logger_bind->add(p_logger)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"logger_bind->loggers.find(p_logger) != -1\" is true.", "Could not add logger, as it has already been added.");
	}
}

void OS::remove_logger(const Ref<CoreBind::Logger> &p_logger) {
	if (p_logger.is_null()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_logger\" is null.");
		return;
	}
	// No bind means no logger was ever added, which is reported the same way as a logger missing
	// from the list. The test order matters, since the second half uses the pointer.
	if (!logger_bind || !logger_bind->remove(p_logger)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!logger_bind || logger_bind->loggers.find(p_logger) == -1\" is true.", "Could not remove logger, as it hasn't been added.");
	}
}

void OS::drop_loggers_of_language(const ScriptLanguage *p_language) {
	// Having no bind is normal here and raises no error, unlike in remove_logger: a language may
	// go away without any script having registered a logger.
	if (logger_bind) {
		logger_bind->remove_of_language(p_language);
	}
}

// ---- Frame pacing properties

void OS::set_low_processor_usage_mode(bool p_enabled) {
	::OS::get_singleton()->set_low_processor_usage_mode(p_enabled);
}

bool OS::is_in_low_processor_usage_mode() const {
	// The leading colons are needed: inside this class a plain OS names CoreBind::OS, and its
	// get_singleton would return this wrapper instead of the engine's interface.
	return ::OS::get_singleton()->is_in_low_processor_usage_mode();
}

void OS::set_low_processor_usage_mode_sleep_usec(int p_usec) {
	::OS::get_singleton()->set_low_processor_usage_mode_sleep_usec(p_usec);
}

int OS::get_low_processor_usage_mode_sleep_usec() const {
	return ::OS::get_singleton()->get_low_processor_usage_mode_sleep_usec();
}

void OS::set_delta_smoothing(bool p_enabled) {
	::OS::get_singleton()->set_delta_smoothing(p_enabled);
}

bool OS::is_delta_smoothing_enabled() const {
	return ::OS::get_singleton()->is_delta_smoothing_enabled();
}

// ---- Compatibility bodies

String OS::_read_string_from_stdin_sized(int64_t p_buffer_size) {
	// Forwards to the current method. The separate function exists to give the compatibility
	// registration a signature of its own to bind.
	return read_string_from_stdin(p_buffer_size);
}

Vector<uint8_t> OS::_read_buffer_from_stdin_sized(int64_t p_buffer_size) {
	return read_buffer_from_stdin(p_buffer_size);
}

String OS::_read_string_from_stdin_unsized() {
	// Uses the same 1024 bytes that the current registration gives as its default, so both ways of
	// omitting the size read alike.
	return read_string_from_stdin(1024);
}

Dictionary OS::_execute_with_pipe_blocking(const String &p_path, const Vector<String> &p_arguments) {
	// Passes true for the argument this older form lacks, matching the default registered for
	// execute_with_pipe.
	return execute_with_pipe(p_path, p_arguments, true);
}

// ---- Registration

void OS::_bind_methods() {
	// Scripts find these methods by the strings, so renaming one breaks its callers even when the
	// C++ name stays. Values after a method pointer are defaults for its last parameters.
	ClassDB::bind_method("get_entropy", &OS::get_entropy);
	ClassDB::bind_method("get_system_ca_certificates", &OS::get_system_ca_certificates);
	ClassDB::bind_method("get_connected_midi_inputs", &OS::get_connected_midi_inputs);
	ClassDB::bind_method("open_midi_inputs", &OS::open_midi_inputs);
	ClassDB::bind_method("close_midi_inputs", &OS::close_midi_inputs);
	ClassDB::bind_method("alert", &OS::alert, String("Alert!"));
	ClassDB::bind_method("crash", &OS::crash);
	ClassDB::bind_method("set_low_processor_usage_mode", &OS::set_low_processor_usage_mode);
	ClassDB::bind_method("is_in_low_processor_usage_mode", &OS::is_in_low_processor_usage_mode);
	ClassDB::bind_method("set_low_processor_usage_mode_sleep_usec", &OS::set_low_processor_usage_mode_sleep_usec);
	ClassDB::bind_method("get_low_processor_usage_mode_sleep_usec", &OS::get_low_processor_usage_mode_sleep_usec);
	ClassDB::bind_method("set_delta_smoothing", &OS::set_delta_smoothing);
	ClassDB::bind_method("is_delta_smoothing_enabled", &OS::is_delta_smoothing_enabled);
	ClassDB::bind_method("get_processor_count", &OS::get_processor_count);
	ClassDB::bind_method("get_processor_name", &OS::get_processor_name);
	ClassDB::bind_method("get_system_fonts", &OS::get_system_fonts);
	ClassDB::bind_method("get_system_font_path", &OS::get_system_font_path, 400, 100, false);
	// Five defaults cover the last five parameters: two empty strings, then the same 400, 100 and
	// false that get_system_font_path uses. The two lines should be kept in step.
	ClassDB::bind_method("get_system_font_path_for_text", &OS::get_system_font_path_for_text, String(), String(), 400, 100, false);
	ClassDB::bind_method("get_executable_path", &OS::get_executable_path);
	ClassDB::bind_method("read_string_from_stdin", &OS::read_string_from_stdin, int64_t(1024));
	ClassDB::bind_method("read_buffer_from_stdin", &OS::read_buffer_from_stdin, int64_t(1024));
	ClassDB::bind_method("get_stdin_type", &OS::get_stdin_type);
	ClassDB::bind_method("get_stdout_type", &OS::get_stdout_type);
	ClassDB::bind_method("get_stderr_type", &OS::get_stderr_type);
	// Three defaults, so the trailing parameters can be omitted: the first takes ClassDB's default
	// array value, and the other two are false.
	ClassDB::bind_method("execute", &OS::execute, ClassDB::get_default_array_value(), false, false);
	ClassDB::bind_method("execute_with_pipe", &OS::execute_with_pipe, true);
	ClassDB::bind_method("create_process", &OS::create_process, false);
	ClassDB::bind_method("create_instance", &OS::create_instance);
	ClassDB::bind_method("open_with_program", &OS::open_with_program);
	ClassDB::bind_method("kill", &OS::kill);
	ClassDB::bind_method("shell_open", &OS::shell_open);
	ClassDB::bind_method("shell_show_in_file_manager", &OS::shell_show_in_file_manager, true);
	ClassDB::bind_method("is_process_running", &OS::is_process_running);
	ClassDB::bind_method("get_process_exit_code", &OS::get_process_exit_code);
	ClassDB::bind_method("get_process_id", &OS::get_process_id);
	ClassDB::bind_method("has_environment", &OS::has_environment);
	ClassDB::bind_method("get_environment", &OS::get_environment);
	ClassDB::bind_method("set_environment", &OS::set_environment);
	ClassDB::bind_method("unset_environment", &OS::unset_environment);
	ClassDB::bind_method("get_name", &OS::get_name);
	ClassDB::bind_method("get_distribution_name", &OS::get_distribution_name);
	ClassDB::bind_method("get_version", &OS::get_version);
	ClassDB::bind_method("get_version_alias", &OS::get_version_alias);
	ClassDB::bind_method("get_cmdline_args", &OS::get_cmdline_args);
	ClassDB::bind_method("get_cmdline_user_args", &OS::get_cmdline_user_args);
	ClassDB::bind_method("get_video_adapter_driver_info", &OS::get_video_adapter_driver_info);
	ClassDB::bind_method("set_restart_on_exit", &OS::set_restart_on_exit, Vector<String>());
	ClassDB::bind_method("is_restart_on_exit_set", &OS::is_restart_on_exit_set);
	ClassDB::bind_method("get_restart_on_exit_arguments", &OS::get_restart_on_exit_arguments);
	ClassDB::bind_method("delay_usec", &OS::delay_usec);
	ClassDB::bind_method("delay_msec", &OS::delay_msec);
	ClassDB::bind_method("get_locale", &OS::get_locale);
	ClassDB::bind_method("get_locale_language", &OS::get_locale_language);
	ClassDB::bind_method("get_model_name", &OS::get_model_name);
	ClassDB::bind_method("is_userfs_persistent", &OS::is_userfs_persistent);
	ClassDB::bind_method("is_stdout_verbose", &OS::is_stdout_verbose);
	ClassDB::bind_method("is_debug_build", &OS::is_debug_build);
	ClassDB::bind_method("get_static_memory_usage", &OS::get_static_memory_usage);
	ClassDB::bind_method("get_static_memory_peak_usage", &OS::get_static_memory_peak_usage);
	ClassDB::bind_method("get_memory_info", &OS::get_memory_info);
	ClassDB::bind_method("move_to_trash", &OS::move_to_trash);
	ClassDB::bind_method("get_user_data_dir", &OS::get_user_data_dir);
	ClassDB::bind_method("get_system_dir", &OS::get_system_dir, true);
	ClassDB::bind_method("get_config_dir", &OS::get_config_dir);
	ClassDB::bind_method("get_data_dir", &OS::get_data_dir);
	ClassDB::bind_method("get_cache_dir", &OS::get_cache_dir);
	ClassDB::bind_method("get_temp_dir", &OS::get_temp_dir);
	ClassDB::bind_method("get_unique_id", &OS::get_unique_id);
	ClassDB::bind_method("get_keycode_string", &OS::get_keycode_string);
	ClassDB::bind_method("is_keycode_unicode", &OS::is_keycode_unicode);
	ClassDB::bind_method("find_keycode_from_string", &OS::find_keycode_from_string);
	ClassDB::bind_method("set_use_file_access_save_and_swap", &OS::set_use_file_access_save_and_swap);
	ClassDB::bind_method("set_thread_name", &OS::set_thread_name);
	ClassDB::bind_method("get_thread_caller_id", &OS::get_thread_caller_id);
	ClassDB::bind_method("get_main_thread_id", &OS::get_main_thread_id);
	ClassDB::bind_method("has_feature", &OS::has_feature);
	ClassDB::bind_method("is_sandboxed", &OS::is_sandboxed);
	ClassDB::bind_method("request_permission", &OS::request_permission);
	ClassDB::bind_method("request_permissions", &OS::request_permissions);
	ClassDB::bind_method("get_granted_permissions", &OS::get_granted_permissions);
	ClassDB::bind_method("revoke_granted_permissions", &OS::revoke_granted_permissions);
	ClassDB::bind_method("add_logger", &OS::add_logger);
	ClassDB::bind_method("remove_logger", &OS::remove_logger);

	const StringName cls = get_class_static();
	// Accessors are given by name, so these strings must match methods bound above. A property
	// added here needs its setter and getter in that list as well.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "low_processor_usage_mode"), "set_low_processor_usage_mode", "is_in_low_processor_usage_mode");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "low_processor_usage_mode_sleep_usec"), "set_low_processor_usage_mode_sleep_usec", "get_low_processor_usage_mode_sleep_usec");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "delta_smoothing"), "set_delta_smoothing", "is_delta_smoothing_enabled");
	ClassDB::set_default_value(cls, "low_processor_usage_mode", false);
	// The unit is microseconds, as the property name says, so this is 6.9 milliseconds of sleep.
	ClassDB::set_default_value(cls, "low_processor_usage_mode_sleep_usec", 6900);

	// This name groups the constants that follow into one enumeration for scripts. Its values come
	// from this class, while the directory and handle constants below take theirs from ::OS.
	const StringName driver("RenderingDriver");
	ClassDB::bind_integer_constant(cls, driver, "RENDERING_DRIVER_VULKAN", RENDERING_DRIVER_VULKAN);
	ClassDB::bind_integer_constant(cls, driver, "RENDERING_DRIVER_OPENGL3", RENDERING_DRIVER_OPENGL3);
	ClassDB::bind_integer_constant(cls, driver, "RENDERING_DRIVER_D3D12", RENDERING_DRIVER_D3D12);
	ClassDB::bind_integer_constant(cls, driver, "RENDERING_DRIVER_METAL", RENDERING_DRIVER_METAL);
	const StringName dir("SystemDir");
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_DESKTOP", ::OS::SYSTEM_DIR_DESKTOP);
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_DCIM", ::OS::SYSTEM_DIR_DCIM);
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_DOCUMENTS", ::OS::SYSTEM_DIR_DOCUMENTS);
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_DOWNLOADS", ::OS::SYSTEM_DIR_DOWNLOADS);
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_MOVIES", ::OS::SYSTEM_DIR_MOVIES);
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_MUSIC", ::OS::SYSTEM_DIR_MUSIC);
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_PICTURES", ::OS::SYSTEM_DIR_PICTURES);
	ClassDB::bind_integer_constant(cls, dir, "SYSTEM_DIR_RINGTONES", ::OS::SYSTEM_DIR_RINGTONES);
	const StringName handle("StdHandleType");
	ClassDB::bind_integer_constant(cls, handle, "STD_HANDLE_INVALID", ::OS::STD_HANDLE_INVALID);
	ClassDB::bind_integer_constant(cls, handle, "STD_HANDLE_CONSOLE", ::OS::STD_HANDLE_CONSOLE);
	ClassDB::bind_integer_constant(cls, handle, "STD_HANDLE_FILE", ::OS::STD_HANDLE_FILE);
	ClassDB::bind_integer_constant(cls, handle, "STD_HANDLE_PIPE", ::OS::STD_HANDLE_PIPE);
	ClassDB::bind_integer_constant(cls, handle, "STD_HANDLE_UNKNOWN", ::OS::STD_HANDLE_UNKNOWN);
}

void OS::_bind_compatibility_methods() {
	// Compatibility entries are registered under the current method name and told apart by
	// signature. That is why read_string_from_stdin appears twice here, once with a size and once
	// without.
	ClassDB::bind_compatibility_method("read_string_from_stdin", &OS::_read_string_from_stdin_sized);
	ClassDB::bind_compatibility_method("read_buffer_from_stdin", &OS::_read_buffer_from_stdin_sized);
	ClassDB::bind_compatibility_method("read_string_from_stdin", &OS::_read_string_from_stdin_unsized);
	ClassDB::bind_compatibility_method("execute_with_pipe", &OS::_execute_with_pipe_blocking);
}

// ---- Life cycle

OS::OS() {
	// Makes the instance reachable through the static pointer; constructing another one would
	// replace it.
	singleton = this;
}

OS::~OS() {
	// The pointer is cleared only by the instance it refers to, so destroying an older one leaves
	// the current one reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
	// The bind stays with the OS interface's composite logger, which deletes it; from now on it
	// forwards nothing.
	if (logger_bind) {
		// Drops the script loggers now, without waiting for the bind to be deleted. With the list
		// empty, logv and log_error return before calling anything, so later engine output cannot
		// reach script code through it.
		logger_bind->clear();
	}
}

} // namespace CoreBind
