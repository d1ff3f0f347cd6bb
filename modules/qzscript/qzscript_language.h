// The QZScript language singleton. For now it holds the interned names the front end compares
// with (the constructor and the static constructor); the runtime makes it the full script
// language.
#pragma once

#include "core/os/mutex.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class QZScriptFunction;
class QZScriptInstance;

class QZScriptLanguage {
	static QZScriptLanguage *singleton;

	// The engine's global constants, then the math constants PI, TAU, INF and NAN.
	void register_global_values();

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

	// One running script function on a thread that tracks call stacks. It lives in the interpreter's
	// frame of that call; the levels of a thread form a stack through `prev`.
	struct CallLevel {
		Variant *stack = nullptr;
		QZScriptFunction *function = nullptr;
		QZScriptInstance *instance = nullptr;
		int *ip = nullptr;
		int *line = nullptr;
		CallLevel *prev = nullptr;
	};

	// The most call levels one thread holds (the setting's default; at most one below the
	// interpreter's own nesting limit).
	int max_call_stack = 1024;

	// Pushes a call level for a starting function; false (and nothing pushed) when tracking is off
	// or the thread's levels are at max_call_stack, which leaves the overflow text in debug_error.
	bool enter_function(CallLevel *p_level, QZScriptInstance *p_instance, QZScriptFunction *p_function, Variant *p_stack, int *p_ip, int *p_line);
	// Pops the top call level of this thread (only after an enter_function that returned true).
	void exit_function();
	// The level p_level steps below the top of this thread's levels (0 is the top), or null.
	CallLevel *_get_stack_level(int p_level) const;
	uint32_t get_call_stack_size() const;
	// The last run-time error text of this thread.
	String get_debug_error() const;
	void set_debug_error(const String &p_error);

	// Adds (or replaces) a global constant; returns its index in global_array.
	int add_global(const StringName &p_name, const Variant &p_value);
	// A break of the running script into the debugger. The language joins the debugger once it is a
	// full script language; until then there is nothing to break into and it answers false.
	bool debug_break(const String &p_error, bool p_allow_continue);
	void add_named_global_constant(const StringName &p_name, const Variant &p_value);
	void remove_named_global_constant(const StringName &p_name);
	// The named global, else the indexed global, else null with an error.
	Variant get_any_global_constant(const StringName &p_name);
	// Whether the name is a named global or an indexed one (type and name resolution ask).
	bool has_any_global_constant(const StringName &p_name) const { return named_globals.has(p_name) || globals.has(p_name); }

	// Null before the module is initialised and after it is shut down.
	static QZScriptLanguage *get_singleton() { return singleton; }

	QZScriptLanguage();
	~QZScriptLanguage();
	QZScriptLanguage(const QZScriptLanguage &) = delete;
	QZScriptLanguage &operator=(const QZScriptLanguage &) = delete;
};
