// CoreBind::Logger: the two entries that reach a script's or extension's "_log_error" and
// "_log_message", the signatures an extension's implementations are matched by, and the
// ErrorType constants.

#include "core/core_bind/core_bind_logger.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/object/script_backtrace.h"

// The backtraces cross as an array of ScriptBacktrace objects: described with that class as the
// element type, and handed to scripts and extensions as the Array itself.
template <>
struct OverridableType<TypedArray<ScriptBacktrace>> {
	using ExtArg = Array;
	using ExtRet = Array;
	static PropertyInfo info() { return PropertyInfo(Variant::ARRAY, String(), PROPERTY_HINT_ARRAY_TYPE, "ScriptBacktrace"); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(const TypedArray<ScriptBacktrace> &p_value) { return Variant(static_cast<const Array &>(p_value)); }
	static ExtArg to_ext(const TypedArray<ScriptBacktrace> &p_value) { return p_value; }
};

namespace CoreBind {

ZN_OVERRIDABLE_DEFINE(Logger, log_error, "core/core_bind/core_bind_logger.h", METHOD_FLAG_VIRTUAL, void, String, String, int, String, String, bool, int, TypedArray<ScriptBacktrace>)
ZN_OVERRIDABLE_DEFINE(Logger, log_message, "core/core_bind/core_bind_logger.h", METHOD_FLAG_VIRTUAL, void, String, bool)

static String logger_text_or_empty(const char *p_text) {
	return p_text ? String::parse_utf8(p_text) : String();
}

void Logger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, bool p_editor_notify, int p_error_type, const TypedArray<ScriptBacktrace> &p_script_backtraces) {
	const String function = logger_text_or_empty(p_function);
	const String file = logger_text_or_empty(p_file);
	const String code = logger_text_or_empty(p_code);
	const String rationale = logger_text_or_empty(p_rationale);
	ZN_OVERRIDABLE_CALL_VOID(log_error, function, file, p_line, code, rationale, p_editor_notify, p_error_type, p_script_backtraces);
}

void Logger::log_message(const String &p_message, bool p_error) {
	ZN_OVERRIDABLE_CALL_VOID(log_message, p_message, p_error);
}

void Logger::_bind_methods() {
	const StringName cls = get_class_static();
	const StringName error_type("ErrorType");
	ClassDB::bind_integer_constant(cls, error_type, "ERROR_TYPE_ERROR", ERROR_TYPE_ERROR);
	ClassDB::bind_integer_constant(cls, error_type, "ERROR_TYPE_WARNING", ERROR_TYPE_WARNING);
	ClassDB::bind_integer_constant(cls, error_type, "ERROR_TYPE_SCRIPT", ERROR_TYPE_SCRIPT);
	ClassDB::bind_integer_constant(cls, error_type, "ERROR_TYPE_SHADER", ERROR_TYPE_SHADER);
}

} // namespace CoreBind
