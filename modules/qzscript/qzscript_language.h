// The QZScript language singleton. For now it holds the interned names the front end compares
// with (the constructor and the static constructor); the runtime makes it the full script
// language.
#pragma once

#include "core/string/string_name.h"

class QZScriptLanguage {
	static QZScriptLanguage *singleton;

public:
	struct Strings {
		StringName _init = StringName("_init");
		StringName _static_init = StringName("_static_init");
	} strings;

	// Null before the module is initialised and after it is shut down.
	static QZScriptLanguage *get_singleton() { return singleton; }

	QZScriptLanguage();
	~QZScriptLanguage();
	QZScriptLanguage(const QZScriptLanguage &) = delete;
	QZScriptLanguage &operator=(const QZScriptLanguage &) = delete;
};
