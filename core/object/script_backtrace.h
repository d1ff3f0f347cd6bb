// ScriptBacktrace: a snapshot of one script language's call stack, taken when an error is reported
// or a script asks for it: each frame's function, file and line, and optionally the names and values
// of its locals and members and of the language's globals. Never changes after construction.
#pragma once

#include "core/object/ref_counted.h"
#include "core/templates/local_vector.h"

class ScriptLanguage;

class ScriptBacktrace : public RefCounted {
	ZCLASS(ScriptBacktrace, RefCounted);

public:
	struct StackVariable {
		String name;
		Variant value;
	};

	struct StackFrame {
		LocalVector<StackVariable> local_variables;
		LocalVector<StackVariable> member_variables;
		String function;
		String file;
		int line = 0;
	};

private:
	// Most recent call first.
	LocalVector<StackFrame> stack_frames;
	LocalVector<StackVariable> global_variables;
	String language_name;

	static void _store_variables(const List<String> &p_names, const List<Variant> &p_values, LocalVector<StackVariable> &r_variables);
	static String _get_variable_name(const LocalVector<StackVariable> &p_variables, int p_variable_index);
	static Variant _get_variable_value(const LocalVector<StackVariable> &p_variables, int p_variable_index);

protected:
	static void _bind_methods();

public:
	String get_language_name() const { return language_name; }

	bool is_empty() const { return stack_frames.is_empty(); }
	int get_frame_count() const { return int(stack_frames.size()); }
	String get_frame_function(int p_index) const;
	String get_frame_file(int p_index) const;
	int get_frame_line(int p_index) const;

	int get_global_variable_count() const { return int(global_variables.size()); }
	String get_global_variable_name(int p_variable_index) const;
	Variant get_global_variable_value(int p_variable_index) const;

	int get_local_variable_count(int p_frame_index) const;
	String get_local_variable_name(int p_frame_index, int p_variable_index) const;
	Variant get_local_variable_value(int p_frame_index, int p_variable_index) const;

	int get_member_variable_count(int p_frame_index) const;
	String get_member_variable_name(int p_frame_index, int p_variable_index) const;
	Variant get_member_variable_value(int p_frame_index, int p_variable_index) const;

	// The heading line, then one line per frame ("[i] function (file:line)"); empty without
	// frames. Indents are counts of spaces.
	String format(int p_indent_all = 0, int p_indent_frames = 4) const;

	String _to_string() override { return format(0, 4); }

	ScriptBacktrace() {}
	// Snapshot of p_language's current stack, with variables when asked.
	ScriptBacktrace(ScriptLanguage *p_language, bool p_include_variables = false);
};
