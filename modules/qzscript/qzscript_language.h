// The QZScript language singleton. For now it holds the interned names the front end compares
// with (the constructor and the static constructor); the runtime makes it the full script
// language.
#pragma once

#include "core/os/mutex.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class QZScriptLanguage {
	static QZScriptLanguage *singleton;

public:
	struct Strings {
		StringName _init = StringName("_init");
		StringName _static_init = StringName("_static_init");
	} strings;

	// Guards the pending lists of suspended calls (scripts, instances, function states).
	Mutex mutex;
	// Settings the generator and the interpreter read: line instructions and call levels, and
	// scope records of local variables.
	bool track_call_stacks = false;
	bool track_local_variables = false;
	// Global constants by index (the engine classes among them) and the named globals (autoload
	// singletons) compiled code loads.
	HashMap<StringName, int> globals;
	Vector<Variant> global_array;
	HashMap<StringName, Variant> named_globals;

	// Adds (or replaces) a global constant; returns its index in global_array.
	int add_global(const StringName &p_name, const Variant &p_value);
	// A break of the running script into the debugger. The language joins the debugger once it is a
	// full script language; until then there is nothing to break into and it answers false.
	bool debug_break(const String &p_error, bool p_allow_continue);

	// Null before the module is initialised and after it is shut down.
	static QZScriptLanguage *get_singleton() { return singleton; }

	QZScriptLanguage();
	~QZScriptLanguage();
	QZScriptLanguage(const QZScriptLanguage &) = delete;
	QZScriptLanguage &operator=(const QZScriptLanguage &) = delete;
};
