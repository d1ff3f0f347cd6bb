// ScriptDebugger: breakpoint bookkeeping, and the break and error-report hand-offs to the engine
// debugger with the per-thread state they save and restore.

#include "core/debugger/script_debugger.h"

#include "core/debugger/engine_debugger.h"

// One copy per thread, set up when the thread first touches it.
struct ScriptDebuggerThreadState {
	int lines_left = -1;
	int depth = -1;
	ScriptLanguage *break_lang = nullptr;
	Vector<ScriptLanguage::StackInfo> error_stack_info;
};
// The accessors below therefore answer for the calling thread only; a thread that has set nothing
// reads -1, -1, null and an empty stack.
static thread_local ScriptDebuggerThreadState thread_state;

void ScriptDebugger::set_lines_left(int p_left) {
	thread_state.lines_left = p_left;
}

int ScriptDebugger::get_lines_left() const {
	return thread_state.lines_left;
}

void ScriptDebugger::set_depth(int p_depth) {
	thread_state.depth = p_depth;
}

int ScriptDebugger::get_depth() const {
	return thread_state.depth;
}

ScriptLanguage *ScriptDebugger::get_break_language() const {
	return thread_state.break_lang;
}

void ScriptDebugger::set_break_language(ScriptLanguage *p_language) {
	thread_state.break_lang = p_language;
}

// Returns by value, so the caller's result survives the clearing at the end of send_error.
Vector<ScriptLanguage::StackInfo> ScriptDebugger::get_error_stack_info() const {
	return thread_state.error_stack_info;
}

void ScriptDebugger::insert_breakpoint(int p_line, const StringName &p_source) {
	breakpoints[p_line].insert(p_source); // Creates the line's set when it has none.
}

void ScriptDebugger::remove_breakpoint(int p_line, const StringName &p_source) {
	HashSet<StringName> *sources = breakpoints.getptr(p_line);
	if (!sources) {
		return;
	}
	sources->erase(p_source);
	if (sources->is_empty()) {
		breakpoints.erase(p_line);
	}
}

bool ScriptDebugger::is_breakpoint(int p_line, const StringName &p_source) const {
	// getptr adds no entry for an unknown line, which the [] used for inserting would do.
	const HashSet<StringName> *sources = breakpoints.getptr(p_line);
	return sources && sources->has(p_source);
}

void ScriptDebugger::clear_breakpoints() {
	breakpoints.clear();
}

void ScriptDebugger::debug(ScriptLanguage *p_language, bool p_can_continue, bool p_is_error_breakpoint) {
	// Kept in a local, so nested calls unwind like a stack: language A, then B inside it, then A
	// again, then null.
	ScriptLanguage *previous = thread_state.break_lang;
	thread_state.break_lang = p_language;
	EngineDebugger *engine_debugger = EngineDebugger::get_singleton();
	if (engine_debugger) {
		engine_debugger->debug(p_can_continue, p_is_error_breakpoint);
	}
	thread_state.break_lang = previous;
}

void ScriptDebugger::send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool p_editor_notify, ErrorType p_type, const Vector<ScriptLanguage::StackInfo> &p_stack_info) {
	thread_state.error_stack_info.append_array(p_stack_info);
	EngineDebugger *engine_debugger = EngineDebugger::get_singleton();
	if (engine_debugger) {
		engine_debugger->send_error(p_func, p_file, p_line, p_err, p_descr, p_editor_notify, p_type);
	}
	// Cleared with or without an engine debugger; otherwise the next report on this thread would
	// append to this one's stack.
	thread_state.error_stack_info.clear();
}
