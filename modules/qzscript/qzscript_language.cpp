#include "modules/qzscript/qzscript_language.h"

#include "core/core_constants.h"
#include "core/errors/error_macros.h"

#include <cstring>
#include <limits>

QZScriptLanguage *QZScriptLanguage::singleton = nullptr;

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
