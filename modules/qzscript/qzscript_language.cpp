#include "modules/qzscript/qzscript_language.h"

#include "core/core_constants.h"
#include "core/errors/error_macros.h"
#include "core/string/ustring.h"

#include <cstring>
#include <limits>

QZScriptLanguage *QZScriptLanguage::singleton = nullptr;

namespace {
// Per-thread call levels and error text.
thread_local uint32_t call_stack_size = 0;
thread_local QZScriptLanguage::CallLevel *call_stack_top = nullptr;
thread_local String debug_error;
} // namespace

bool QZScriptLanguage::enter_function(CallLevel *p_level, QZScriptInstance *p_instance, QZScriptFunction *p_function, Variant *p_stack, int *p_ip, int *p_line) {
	if (!track_call_stacks) {
		return false;
	}
	if (call_stack_size >= uint32_t(max_call_stack)) {
		debug_error = vformat("Stack overflow (stack size: %s). Check for infinite recursion in your script.", max_call_stack);
		return false;
	}
	p_level->stack = p_stack;
	p_level->function = p_function;
	p_level->instance = p_instance;
	p_level->ip = p_ip;
	p_level->line = p_line;
	p_level->prev = call_stack_top;
	call_stack_top = p_level;
	call_stack_size++;
	return true;
}

void QZScriptLanguage::exit_function() {
	if (!track_call_stacks) {
		return;
	}
	CHECK_FAIL_MSG(call_stack_size == 0, "Stack underflow! (Engine Bug)");
	call_stack_size--;
	call_stack_top = call_stack_top->prev;
}

QZScriptLanguage::CallLevel *QZScriptLanguage::_get_stack_level(int p_level) const {
	CallLevel *level = call_stack_top;
	for (int i = 0; level && i < p_level; i++) {
		level = level->prev;
	}
	return p_level < 0 ? nullptr : level;
}

uint32_t QZScriptLanguage::get_call_stack_size() const {
	return call_stack_size;
}

String QZScriptLanguage::get_debug_error() const {
	return debug_error;
}

void QZScriptLanguage::set_debug_error(const String &p_error) {
	debug_error = p_error;
}

QZScriptLanguage::QZScriptLanguage() {
	CHECK_FAIL_MSG(singleton != nullptr, "QZScriptLanguage is a singleton: only one may exist.");
	singleton = this;
	register_global_values();
}

QZScriptLanguage::~QZScriptLanguage() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void QZScriptLanguage::register_global_values() {
	for (int i = 0; i < CoreConstants::get_global_constant_count(); i++) {
		add_global(StringName(CoreConstants::get_global_constant_name(i)), CoreConstants::get_global_constant_value(i));
	}
	add_global(StringName("PI"), 3.141592653589793);
	add_global(StringName("TAU"), 6.283185307179586);
	add_global(StringName("INF"), std::numeric_limits<double>::infinity());
	// The positive quiet NaN whose only set mantissa bit is the highest one.
	const uint64_t nan_bits = 0x7FF8000000000000ULL;
	double nan_value;
	memcpy(&nan_value, &nan_bits, sizeof(nan_value));
	add_global(StringName("NAN"), nan_value);
}

int QZScriptLanguage::add_global(const StringName &p_name, const Variant &p_value) {
	if (const int *index = globals.getptr(p_name)) {
		global_array.write[*index] = p_value;
		return *index;
	}
	const int index = global_array.size();
	globals[p_name] = index;
	global_array.push_back(p_value);
	return index;
}

bool QZScriptLanguage::debug_break(const String &, bool) {
	return false;
}

void QZScriptLanguage::add_named_global_constant(const StringName &p_name, const Variant &p_value) {
	named_globals[p_name] = p_value;
}

void QZScriptLanguage::remove_named_global_constant(const StringName &p_name) {
	CHECK_FAIL(!named_globals.has(p_name));
	named_globals.erase(p_name);
}

Variant QZScriptLanguage::get_any_global_constant(const StringName &p_name) {
	if (const Variant *value = named_globals.getptr(p_name)) {
		return *value;
	}
	if (const int *index = globals.getptr(p_name)) {
		return global_array[*index];
	}
	FAIL_V_MSG(Variant(), vformat("Could not find any global constant with name: %s.", p_name));
}
