// The QZScript language singleton. For now it holds the interned names the front end compares
// with (the constructor and the static constructor); the runtime makes it the full script
// language.
#pragma once

#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class QZScriptLanguage {
	static QZScriptLanguage *singleton;

	// The engine's global constants, then the math constants PI, TAU, INF and NAN.
	void register_global_values();

public:
	struct Strings {
		StringName _init = StringName("_init");
		StringName _static_init = StringName("_static_init");
	} strings;

	// Global constants by index (the engine classes among them) and the named globals (autoload
	// singletons) compiled code loads.
	HashMap<StringName, int> globals;
	Vector<Variant> global_array;
	HashMap<StringName, Variant> named_globals;

	// Adds (or replaces) a global constant; returns its index in global_array.
	int add_global(const StringName &p_name, const Variant &p_value);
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
