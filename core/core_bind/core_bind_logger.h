// CoreBind::Logger, the script class "Logger": what a script or native extension extends to receive
// the engine's printed messages ("_log_message") and error reports ("_log_error"), once registered
// with OS.add_logger. The class itself does nothing: its two entries only call the overrides.
#pragma once

#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"
#include "core/variant/typed_array.h"

class ScriptBacktrace;

namespace CoreBind {

class Logger : public RefCounted {
	ZCLASS(Logger, RefCounted);

	ZN_OVERRIDABLE(log_error)
	ZN_OVERRIDABLE(log_message)

protected:
	static void _bind_methods();

public:
	// The engine's own error kinds, value for value.
	enum ErrorType {
		ERROR_TYPE_ERROR,
		ERROR_TYPE_WARNING,
		ERROR_TYPE_SCRIPT,
		ERROR_TYPE_SHADER,
	};

	// The error entry: the texts arrive as NUL-terminated UTF-8 (null reads as ""); calls the
	// override "_log_error" of the script, else of the native extension, else nothing.
	virtual void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, bool p_editor_notify, int p_error_type, const TypedArray<ScriptBacktrace> &p_script_backtraces);
	// The message entry: p_error is true for text that went to the error stream.
	virtual void log_message(const String &p_message, bool p_error);

	// The descriptions by which a native extension's implementations are found.
	static MethodInfo log_error_signature() { return _qzvirtual__log_error_method_info(); }
	static MethodInfo log_message_signature() { return _qzvirtual__log_message_method_info(); }
};

} // namespace CoreBind
