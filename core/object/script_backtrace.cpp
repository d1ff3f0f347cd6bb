// ScriptBacktrace: taking the snapshot from a language's debugger queries, the indexed accessors
// with their range reports, and the text form printed by loggers.

#include "core/object/script_backtrace.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"

// Copies a language's call stack, and on request its variables, into the object's own vectors. All
// querying of the language happens in the constructor; the accessors and format then read only
// those copies, so they describe the moment of construction even after the program has moved on.
// Globals are held once for the whole snapshot, while locals and members sit inside their frame,
// so reaching them takes a frame index and then a variable index. A bad index is reported and
// answered with a neutral value.
void ScriptBacktrace::_store_variables(const List<String> &p_names, const List<Variant> &p_values, LocalVector<StackVariable> &r_variables) {
	// The i-th name goes with the i-th value; when a language gives lists of different lengths,
	// the names without a value are dropped.
	const List<String>::Element *name = p_names.front();
	const List<Variant>::Element *value = p_values.front();
	// The smaller size is exactly the number of pairs the loop stores: three names with two values
	// reserve and fill two entries.
	r_variables.reserve(uint32_t(MIN(p_names.size(), p_values.size())));
	while (name && value) {
		r_variables.push_back(StackVariable{ name->get(), value->get() });
		name = name->get_next();
		value = value->get_next();
	}
}

ScriptBacktrace::ScriptBacktrace(ScriptLanguage *p_language, bool p_include_variables) {
	// A null language leaves the backtrace without a name or frames, so format gives an empty
	// string.
	CHECK_NULL(p_language);
	language_name = p_language->get_name();

	// Read once, before any variables: the positions in this list are used below as the levels
	// passed back to the language, so both must refer to the same stack.
	const Vector<ScriptLanguage::StackInfo> stack = p_language->debug_get_current_stack_info();
	stack_frames.reserve(uint32_t(stack.size()));

	// Globals belong to no frame, so they are asked for once, and are kept even when the stack
	// turns out empty.
	if (p_include_variables) {
		List<String> names;
		List<Variant> values;
		p_language->debug_get_globals(&names, &values, -1, -1);
		_store_variables(names, values, global_variables);
	}

	for (int i = 0; i < stack.size(); i++) {
		StackFrame frame;
		frame.function = stack[i].func;
		frame.file = stack[i].file;
		frame.line = stack[i].line;
		// Without variables the frame's two vectors stay empty: its counts are 0 and every
		// variable index is out of range.
		if (p_include_variables) {
			// New lists for each frame, so no pair from the previous frame can end up in this one.
			List<String> local_names;
			List<Variant> local_values;
			p_language->debug_get_stack_level_locals(i, &local_names, &local_values, -1, -1);
			_store_variables(local_names, local_values, frame.local_variables);

			List<String> member_names;
			List<Variant> member_values;
			p_language->debug_get_stack_level_members(i, &member_names, &member_values, -1, -1);
			_store_variables(member_names, member_values, frame.member_variables);
		}
		// The frame is built anew on each pass, so its strings and vectors can be moved out
		// instead of copied.
		stack_frames.push_back(std::move(frame));
	}
}

String ScriptBacktrace::get_frame_function(int p_index) const {
	// Both sides are compared as int, so a negative index is rejected here and the conversion to
	// uint32_t below keeps its value.
	CHECK_INDEX_V(p_index, (int)stack_frames.size(), String());
	return stack_frames[uint32_t(p_index)].function;
}

String ScriptBacktrace::get_frame_file(int p_index) const {
	CHECK_INDEX_V(p_index, (int)stack_frames.size(), String());
	return stack_frames[uint32_t(p_index)].file;
}

// The neutral answer is -1 here, since a line has no empty string to return.
int ScriptBacktrace::get_frame_line(int p_index) const {
	CHECK_INDEX_V(p_index, (int)stack_frames.size(), -1);
	return stack_frames[uint32_t(p_index)].line;
}

// Shared by the frame-level accessors that have already checked the frame index; only the variable
// index is checked here.
String ScriptBacktrace::_get_variable_name(const LocalVector<StackVariable> &variables, int p_variable_index) {
	CHECK_INDEX_V(p_variable_index, (int)variables.size(), String());
	return variables[uint32_t(p_variable_index)].name;
}

Variant ScriptBacktrace::_get_variable_value(const LocalVector<StackVariable> &variables, int p_variable_index) {
	// Out of range gives an empty string value, not nil.
	CHECK_INDEX_V(p_variable_index, (int)variables.size(), String());
	return variables[uint32_t(p_variable_index)].value;
}

String ScriptBacktrace::get_global_variable_name(int p_variable_index) const {
	CHECK_INDEX_V(p_variable_index, (int)global_variables.size(), String());
	return global_variables[uint32_t(p_variable_index)].name;
}

// A bad index and a variable holding an empty string give the same answer; compare with the count
// first to tell them apart.
Variant ScriptBacktrace::get_global_variable_value(int p_variable_index) const {
	CHECK_INDEX_V(p_variable_index, (int)global_variables.size(), String());
	return global_variables[uint32_t(p_variable_index)].value;
}

int ScriptBacktrace::get_local_variable_count(int p_frame_index) const {
	// With 0 for a bad frame, a caller looping up to the count does nothing.
	CHECK_INDEX_V(p_frame_index, (int)stack_frames.size(), 0);
	return int(stack_frames[uint32_t(p_frame_index)].local_variables.size());
}

String ScriptBacktrace::get_local_variable_name(int p_frame_index, int p_variable_index) const {
	// The frame must be checked first, because the bound for the variable index comes from that
	// frame's own vector.
	CHECK_INDEX_V(p_frame_index, (int)stack_frames.size(), String());
	const LocalVector<StackVariable> &local_variables = stack_frames[uint32_t(p_frame_index)].local_variables;
	CHECK_INDEX_V(p_variable_index, (int)local_variables.size(), String());
	return local_variables[uint32_t(p_variable_index)].name;
}

Variant ScriptBacktrace::get_local_variable_value(int p_frame_index, int p_variable_index) const {
	CHECK_INDEX_V(p_frame_index, (int)stack_frames.size(), String());
	const LocalVector<StackVariable> &local_variables = stack_frames[uint32_t(p_frame_index)].local_variables;
	CHECK_INDEX_V(p_variable_index, (int)local_variables.size(), String());
	return local_variables[uint32_t(p_variable_index)].value;
}

int ScriptBacktrace::get_member_variable_count(int p_frame_index) const {
	CHECK_INDEX_V(p_frame_index, (int)stack_frames.size(), 0);
	return int(stack_frames[uint32_t(p_frame_index)].member_variables.size());
}

String ScriptBacktrace::get_member_variable_name(int p_frame_index, int p_variable_index) const {
	CHECK_INDEX_V(p_frame_index, (int)stack_frames.size(), String());
	return _get_variable_name(stack_frames[uint32_t(p_frame_index)].member_variables, p_variable_index);
}

Variant ScriptBacktrace::get_member_variable_value(int p_frame_index, int p_variable_index) const {
	CHECK_INDEX_V(p_frame_index, (int)stack_frames.size(), String());
	return _get_variable_value(stack_frames[uint32_t(p_frame_index)].member_variables, p_variable_index);
}

String ScriptBacktrace::format(int p_indent_all, int p_indent_frames) const {
	// No frames means no header either, even when globals were stored.
	if (stack_frames.is_empty()) {
		return String();
	}
	static const String space = " ";
	const String indent_all = space.repeat(p_indent_all);
	const String indent_frames = space.repeat(p_indent_frames);

	String result = indent_all + language_name + " backtrace (most recent call first):";
	for (uint32_t i = 0; i < stack_frames.size(); i++) {
		const StackFrame &frame = stack_frames[i];
		// The line break comes before each frame, so the text has none at its end. The two indents
		// add up: 2 and 4 put six spaces before the bracket.
		result += "\n" + indent_all + indent_frames + "[" + itos(i) + "] " + frame.function;
		// Without a file the line number would say nothing, so the whole location is left out.
		if (!frame.file.is_empty()) {
			result += " (" + frame.file + ":" + itos(frame.line) + ")";
		}
	}
	return result;
}

void ScriptBacktrace::_bind_methods() {
	ClassDB::bind_method("get_language_name", &ScriptBacktrace::get_language_name);
	ClassDB::bind_method("is_empty", &ScriptBacktrace::is_empty);
	ClassDB::bind_method("get_frame_count", &ScriptBacktrace::get_frame_count);
	ClassDB::bind_method("get_frame_function", &ScriptBacktrace::get_frame_function);
	ClassDB::bind_method("get_frame_file", &ScriptBacktrace::get_frame_file);
	ClassDB::bind_method("get_frame_line", &ScriptBacktrace::get_frame_line);
	ClassDB::bind_method("get_global_variable_count", &ScriptBacktrace::get_global_variable_count);
	ClassDB::bind_method("get_global_variable_name", &ScriptBacktrace::get_global_variable_name);
	ClassDB::bind_method("get_global_variable_value", &ScriptBacktrace::get_global_variable_value);
	ClassDB::bind_method("get_local_variable_count", &ScriptBacktrace::get_local_variable_count);
	ClassDB::bind_method("get_local_variable_name", &ScriptBacktrace::get_local_variable_name);
	ClassDB::bind_method("get_local_variable_value", &ScriptBacktrace::get_local_variable_value);
	ClassDB::bind_method("get_member_variable_count", &ScriptBacktrace::get_member_variable_count);
	ClassDB::bind_method("get_member_variable_name", &ScriptBacktrace::get_member_variable_name);
	ClassDB::bind_method("get_member_variable_value", &ScriptBacktrace::get_member_variable_value);
	// The trailing 0 and 4 are the defaults for p_indent_all and p_indent_frames, in that order.
	ClassDB::bind_method("format", &ScriptBacktrace::format, 0, 4);
}
