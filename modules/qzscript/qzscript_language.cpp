#include "modules/qzscript/qzscript_language.h"

#include "core/errors/error_macros.h"

QZScriptLanguage *QZScriptLanguage::singleton = nullptr;

QZScriptLanguage::QZScriptLanguage() {
	CHECK_FAIL_MSG(singleton != nullptr, "QZScriptLanguage is a singleton: only one may exist.");
	singleton = this;
}

QZScriptLanguage::~QZScriptLanguage() {
	if (singleton == this) {
		singleton = nullptr;
	}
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
