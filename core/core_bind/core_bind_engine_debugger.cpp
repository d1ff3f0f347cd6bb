// CoreBind::EngineDebugger: forwarding to the core engine debugger with the checks scripts need,
// the callable capture, and the method registrations in their fixed order.

#include "core/core_bind/core_bind_engine_debugger.h"

#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"

namespace CoreBind {

// Scripts reach the core debugger through this object, which keeps the profilers and callables
// they register in two maps. Registration checks the name both in these maps and in the core, and
// removal accepts just the names held here. A message for a registered capture comes back from the
// core through call_capture, which receives a pointer to the stored Callable and runs it. The core
// record must therefore go before the map entry, both on removal and in the destructor. The
// stepping and breakpoint methods need a script debugger and otherwise report an error and return
// 0, false or nothing.
EngineDebugger *EngineDebugger::singleton = nullptr;

bool EngineDebugger::is_active() {
	// The leading :: selects the core class. Inside this namespace the bare name means this class,
	// so without it the method would call itself forever.
	return ::EngineDebugger::is_active();
}

void EngineDebugger::register_profiler(const StringName &p_name, Ref<EngineProfiler> p_profiler) {
	CHECK_FAIL(p_profiler.is_null());
	// One profiler object serves one name at a time: while it is bound it is refused here, even
	// under a new name.
	CHECK_FAIL_MSG(p_profiler->is_bound(), "Profiler already registered.");
	// has_profiler asks the core, so a name taken there by other code is refused as well, not just
	// the names in this map.
	CHECK_FAIL_MSG(profilers.has(p_name) || has_profiler(p_name), "Profiler name already in use: '" + String(p_name) + "'.");
	const Error err = p_profiler->bind(p_name);
	CHECK_FAIL_MSG(err != OK, "Profiler failed to register with error: " + itos(err) + ".");
	// Stored after bind has succeeded, so a failed registration leaves no entry and the name can
	// be tried again.
	profilers.insert(p_name, p_profiler);
}

void EngineDebugger::unregister_profiler(const StringName &p_name) {
	CHECK_FAIL_MSG(!profilers.has(p_name), "Profiler not registered: '" + String(p_name) + "'.");
	// Unbind while the map still holds its reference: erasing first could drop the last one and
	// destroy the profiler.
	profilers[p_name]->unbind();
	profilers.erase(p_name);
}

bool EngineDebugger::is_profiling(const StringName &p_name) {
	return ::EngineDebugger::is_profiling(p_name);
}

bool EngineDebugger::has_profiler(const StringName &p_name) {
	return ::EngineDebugger::has_profiler(p_name);
}

void EngineDebugger::profiler_add_frame_data(const StringName &p_name, const Array &p_data) {
	::EngineDebugger::profiler_add_frame_data(p_name, p_data);
}

void EngineDebugger::profiler_enable(const StringName &p_name, bool p_enabled, const Array &p_opts) {
	// Without a debugger this does nothing and reports nothing, unlike send_message and line_poll,
	// which print an error.
	if (::EngineDebugger::get_singleton()) {
		::EngineDebugger::get_singleton()->profiler_enable(p_name, p_enabled, p_opts);
	}
}

void EngineDebugger::register_message_capture(const StringName &p_name, const Callable &p_callable) {
	CHECK_FAIL_MSG(captures.has(p_name) || has_capture(p_name), "Capture already registered: '" + String(p_name) + "'.");
	// The entry must exist before the core record is filled in, because getptr below returns the
	// address of this stored copy. The callable is not checked here; call_capture tests it on each
	// message.
	captures.insert(p_name, p_callable);
	::EngineDebugger::Capture capture;
	capture.capture = call_capture;
	// Comes back as p_user in call_capture. It must be the map's copy, since p_callable is the
	// caller's and may be gone by the time a message arrives.
	capture.data = captures.getptr(p_name);
	::EngineDebugger::register_message_capture(p_name, capture);
}

void EngineDebugger::unregister_message_capture(const StringName &p_name) {
	CHECK_FAIL_MSG(!captures.has(p_name), "Capture not registered: '" + String(p_name) + "'.");
	::EngineDebugger::unregister_message_capture(p_name);
	// Erased last: until the core has dropped its record, that record still points at this
	// Callable.
	captures.erase(p_name);
}

bool EngineDebugger::has_capture(const StringName &p_name) {
	return ::EngineDebugger::has_capture(p_name);
}

void EngineDebugger::line_poll() {
	CHECK_FAIL_MSG(!::EngineDebugger::is_active(), "Can't poll. No active debugger");
	::EngineDebugger::get_singleton()->line_poll();
}

void EngineDebugger::send_message(const String &p_msg, const Array &p_data) {
	CHECK_FAIL_MSG(!::EngineDebugger::is_active(), "Can't send message. No active debugger");
	::EngineDebugger::get_singleton()->send_message(p_msg, p_data);
}

void EngineDebugger::debug(bool p_can_continue, bool p_is_error_breakpoint) {
	CHECK_FAIL_MSG(!::EngineDebugger::is_active(), "Can't send debug. No active debugger");
	::EngineDebugger::get_singleton()->debug(p_can_continue, p_is_error_breakpoint);
}

void EngineDebugger::script_debug(ScriptLanguage *p_lang, bool p_can_continue, bool p_is_error_breakpoint) {
	// Tests the script debugger itself rather than is_active, because that is the pointer used on
	// the next line.
	CHECK_FAIL_MSG(!::EngineDebugger::get_script_debugger(), "Can't send debug. No active debugger");
	::EngineDebugger::get_script_debugger()->debug(p_lang, p_can_continue, p_is_error_breakpoint);
}

// Static, so it fits the core's plain function pointer; p_user stands in for the object. FAILED
// means that the callable could not give an answer. OK with r_captured false means that it ran and
// declined the message.
Error EngineDebugger::call_capture(void *p_user, const String &p_cmd, const Array &p_data, bool &r_captured) {
	const Callable &capture = *static_cast<Callable *>(p_user);
	if (!capture.is_valid()) {
		return FAILED;
	}
	const Variant cmd = p_cmd, data = p_data;
	// callp takes pointers to the arguments, so cmd and data must stay alive as named locals until
	// the error text has been built too.
	const Variant *args[2] = { &cmd, &data };
	Variant retval;
	Callable::CallError err;
	capture.callp(args, 2, retval, err);
	CHECK_FAIL_V_MSG(err.error != Callable::CallError::CALL_OK, FAILED, "Error calling 'capture' to callable: " + Variant::get_callable_error_text(capture, args, 2, err) + ".");
	// The type must be exactly bool: a callable that returns 1, or returns nothing, is an error
	// and r_captured stays untouched.
	CHECK_FAIL_V_MSG(retval.get_type() != Variant::BOOL, FAILED, "Error calling 'capture' to callable: '" + String(Variant(capture)) + "'. Return type is not bool.");
	r_captured = retval;
	return OK;
}

void EngineDebugger::set_lines_left(int p_lines) {
	CHECK_FAIL_MSG(!::EngineDebugger::get_script_debugger(), "Can't set lines left. No active debugger");
	::EngineDebugger::get_script_debugger()->set_lines_left(p_lines);
}

int EngineDebugger::get_lines_left() const {
	// The 0 returned here looks like a real count of 0; the printed error is what tells them
	// apart.
	CHECK_FAIL_V_MSG(!::EngineDebugger::get_script_debugger(), 0, "Can't get lines left. No active debugger");
	return ::EngineDebugger::get_script_debugger()->get_lines_left();
}

void EngineDebugger::set_depth(int p_depth) {
	CHECK_FAIL_MSG(!::EngineDebugger::get_script_debugger(), "Can't set depth. No active debugger");
	::EngineDebugger::get_script_debugger()->set_depth(p_depth);
}

int EngineDebugger::get_depth() const {
	CHECK_FAIL_V_MSG(!::EngineDebugger::get_script_debugger(), 0, "Can't get depth. No active debugger");
	return ::EngineDebugger::get_script_debugger()->get_depth();
}

bool EngineDebugger::is_breakpoint(int p_line, const StringName &p_source) const {
	CHECK_FAIL_V_MSG(!::EngineDebugger::get_script_debugger(), false, "Can't check breakpoint. No active debugger");
	return ::EngineDebugger::get_script_debugger()->is_breakpoint(p_line, p_source);
}

bool EngineDebugger::is_skipping_breakpoints() const {
	CHECK_FAIL_V_MSG(!::EngineDebugger::get_script_debugger(), false, "Can't check skipping breakpoint. No active debugger");
	return ::EngineDebugger::get_script_debugger()->is_skipping_breakpoints();
}

void EngineDebugger::insert_breakpoint(int p_line, const StringName &p_source) {
	CHECK_FAIL_MSG(!::EngineDebugger::get_script_debugger(), "Can't insert breakpoint. No active debugger");
	::EngineDebugger::get_script_debugger()->insert_breakpoint(p_line, p_source);
}

void EngineDebugger::remove_breakpoint(int p_line, const StringName &p_source) {
	CHECK_FAIL_MSG(!::EngineDebugger::get_script_debugger(), "Can't remove breakpoint. No active debugger");
	::EngineDebugger::get_script_debugger()->remove_breakpoint(p_line, p_source);
}

void EngineDebugger::clear_breakpoints() {
	CHECK_FAIL_MSG(!::EngineDebugger::get_script_debugger(), "Can't clear breakpoints. No active debugger");
	::EngineDebugger::get_script_debugger()->clear_breakpoints();
}

void EngineDebugger::_bind_methods() {
	ClassDB::bind_method("is_active", &EngineDebugger::is_active);
	ClassDB::bind_method("register_profiler", &EngineDebugger::register_profiler);
	ClassDB::bind_method("unregister_profiler", &EngineDebugger::unregister_profiler);
	ClassDB::bind_method("is_profiling", &EngineDebugger::is_profiling);
	ClassDB::bind_method("has_profiler", &EngineDebugger::has_profiler);
	ClassDB::bind_method("profiler_add_frame_data", &EngineDebugger::profiler_add_frame_data);
	// The trailing values are defaults for the last parameters. This one exists for scripts alone:
	// the C++ declaration of profiler_enable has no default for p_opts.
	ClassDB::bind_method("profiler_enable", &EngineDebugger::profiler_enable, Array());
	ClassDB::bind_method("register_message_capture", &EngineDebugger::register_message_capture);
	ClassDB::bind_method("unregister_message_capture", &EngineDebugger::unregister_message_capture);
	ClassDB::bind_method("has_capture", &EngineDebugger::has_capture);
	ClassDB::bind_method("line_poll", &EngineDebugger::line_poll);
	ClassDB::bind_method("send_message", &EngineDebugger::send_message);
	ClassDB::bind_method("debug", &EngineDebugger::debug, true, false);
	// The two defaults fill the last two parameters, so the language must still be passed.
	ClassDB::bind_method("script_debug", &EngineDebugger::script_debug, true, false);
	ClassDB::bind_method("set_lines_left", &EngineDebugger::set_lines_left);
	ClassDB::bind_method("get_lines_left", &EngineDebugger::get_lines_left);
	ClassDB::bind_method("set_depth", &EngineDebugger::set_depth);
	ClassDB::bind_method("get_depth", &EngineDebugger::get_depth);
	ClassDB::bind_method("is_breakpoint", &EngineDebugger::is_breakpoint);
	ClassDB::bind_method("is_skipping_breakpoints", &EngineDebugger::is_skipping_breakpoints);
	ClassDB::bind_method("insert_breakpoint", &EngineDebugger::insert_breakpoint);
	ClassDB::bind_method("remove_breakpoint", &EngineDebugger::remove_breakpoint);
	ClassDB::bind_method("clear_breakpoints", &EngineDebugger::clear_breakpoints);
}

EngineDebugger::EngineDebugger() {
	singleton = this;
}

EngineDebugger::~EngineDebugger() {
	// Calls the core directly, because this class's own unregister_message_capture would erase
	// from the map being walked. It runs before the clear so that no core record is left pointing
	// at a destroyed Callable.
	for (const KeyValue<StringName, Callable> &E : captures) {
		::EngineDebugger::unregister_message_capture(E.key);
	}
	captures.clear();
	profilers.clear();
	// If a newer instance has taken over the pointer, destroying this one must leave it alone.
	if (singleton == this) {
		singleton = nullptr;
	}
}

} // namespace CoreBind
