// LocalDebugger: the terminal debugger. A thread that breaks prints where it stopped and reads
// commands from standard input until one lets it go on; the "scripts" profiler prints each
// script function's share of the time once a second while it is on.
#pragma once

#include "core/debugger/engine_debugger.h"
#include "core/object/script_language.h"
#include "core/templates/hash_map.h"

class LocalDebugger : public EngineDebugger {
public:
	class ScriptsProfiler;

private:
	ScriptsProfiler *scripts_profiler = nullptr;
	String target_function; // set by "finish" until a break happens in that function
	HashMap<String, String> options;

	void print_variables(const List<String> &p_names, const List<Variant> &p_values, const String &p_variable_prefix);
	// Field 2 of a "br"/"delete" line as a source and a line; an empty source after a report.
	Pair<String, int> to_breakpoint(const String &p_line);
	void print_frame(ScriptLanguage *p_lang, int p_level, bool p_backtrace_mark, bool p_selected);
	void print_break_info(ScriptLanguage *p_lang, int p_level);

public:
	void debug(bool p_can_continue = true, bool p_is_error_breakpoint = false) override;
	void send_message(const String &, const Array &) override {}
	void send_error(const String &p_func, const String &p_file, int p_line, const String &p_err, const String &p_descr, bool p_editor_notify, ErrorType p_type) override;

	LocalDebugger();
	~LocalDebugger() override;
};
