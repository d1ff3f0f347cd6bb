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
