// DebuggerMarshalls: the value-array layouts in which the remote debugger sends a script
// backtrace, one stack variable and one printed error. A client reads the arrays position by
// position, so the layouts never change; the deserializers check every position and count.
#pragma once

#include "core/object/script_language.h"
#include "core/variant/array.h"

namespace DebuggerMarshalls {

// A backtrace: [3 × n, then file, line, function of each frame].
struct ScriptStackDump {
	List<ScriptLanguage::StackInfo> frames;

	Array serialize() const;
	// False (and reported) when the array does not have this layout.
	bool deserialize(const Array &p_arr);
};

// One variable: [name, scope, type code, value or nil, type name]. Scope 0 local, 1 member,
// 2 global, 3 an evaluation result.
struct ScriptStackVariable {
	String name;
	Variant value;
	int scope = -1;
	String type_name;

	// A value whose encoding is longer than p_max_size bytes (or a freed object) goes as nil,
	// with the stored type code kept; a negative size means no limit.
	Array serialize(int p_max_size = 1 << 20) const;
	bool deserialize(const Array &p_arr);
	// The type code the array carried (position 2) after deserialize.
	int received_type = 0;
};

// One printed error: [h, m, s, ms, file, function, line, error, description, warning, 3 × n,
// then file, function, line of each frame].
struct OutputError {
	int hour = -1;
	int minute = -1;
	int second = -1;
	int millisecond = -1;
	String source_file;
	String source_function;
	int source_line = -1;
	String error;
	String error_description;
	bool is_warning = false;
	Vector<ScriptLanguage::StackInfo> callstack;

	Array serialize() const;
	bool deserialize(const Array &p_arr);
};

// The name shown for a variable's type: the global class name of an object's script, else the
// object's class; empty for other values and freed objects.
String stack_variable_type_name(const Variant &p_value);

} // namespace DebuggerMarshalls
