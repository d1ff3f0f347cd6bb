// ScriptDebugger: the breakpoints that script virtual machines test, their per-thread stepping
// counters, the language stopped in a break on each thread, and the stack that travels with an
// error report. Owned by the engine debugger; one per process.
#pragma once

#include "core/errors/error_macros.h"
#include "core/object/script_language.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/vector.h"

class ScriptDebugger {
	// Shared and unlocked: changed by the debugger's message handling and start-up, read by the
	// virtual machines.
	bool skip_breakpoints = false;
	bool ignore_error_breaks = false;
	// For each line, the sources with a breakpoint on it. Never holds an empty set.
	HashMap<int, HashSet<StringName>> breakpoints;

	// The stepping counters, the stopped language and the error stack are per thread (kept in
	// script_debugger.cpp), so a break or an error report on one thread does not disturb another.

public:
	void insert_breakpoint(int p_line, const StringName &p_source);
	void remove_breakpoint(int p_line, const StringName &p_source);
	bool is_breakpoint(int p_line, const StringName &p_source) const;
	// True when some source has a breakpoint on the line (the virtual machine's quick test).
	bool is_breakpoint_line(int p_line) const { return breakpoints.has(p_line); }
	void clear_breakpoints();
	const HashMap<int, HashSet<StringName>> &get_breakpoints() const { return breakpoints; }

	void set_skip_breakpoints(bool p_skip) { skip_breakpoints = p_skip; }
	bool is_skipping_breakpoints() const { return skip_breakpoints; }
	void set_ignore_error_breaks(bool p_ignore) { ignore_error_breaks = p_ignore; }
	bool is_ignoring_error_breaks() const { return ignore_error_breaks; }

	// This thread's stepping state: lines to run before stopping again (-1: not stepping) and the
	// call depth at which a step stops (-1: any).
	void set_lines_left(int p_left);
	int get_lines_left() const;
	void set_depth(int p_depth);
	int get_depth() const;

	// The language stopped in a break on this thread, or null.
	ScriptLanguage *get_break_language() const;
	void set_break_language(ScriptLanguage *p_language);

	// Enters the engine debugger's break loop for p_language; nested breaks on one thread see the
	// innermost language, and the outer one again afterwards.
	void debug(ScriptLanguage *p_language, bool p_can_continue = true, bool p_is_error_breakpoint = false);
	// Forwards an error report with its stack to the engine debugger, which may read the stack
	// back through get_error_stack_info while it handles the report.
	void send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool p_editor_notify, ErrorType p_type, const Vector<ScriptLanguage::StackInfo> &p_stack_info);
	Vector<ScriptLanguage::StackInfo> get_error_stack_info() const;
};
