// The QZScript language singleton. For now it holds the interned names the front end compares
// with (the constructor and the static constructor) and the global values compiled code and the
// analyzer read (engine constants, math constants, named globals); the runtime makes it the full
// script language.
#pragma once

#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"
#include "core/variant/variant.h"

class QZScriptLanguage {
	static QZScriptLanguage *singleton;

	// Global values by index (compiled code addresses them so) and their names.
	LocalVector<Variant> global_array;
	Variant *global_array_ptr = nullptr;
	HashMap<StringName, int> globals;
	// Named global constants (autoload singletons), addressed by name.
	HashMap<StringName, Variant> named_globals;

	// The engine's global constants, then the math constants PI, TAU, INF and NAN.
	void register_global_values();

public:
	struct Strings {
		StringName _init = StringName("_init");
		StringName _static_init = StringName("_static_init");
	} strings;

	// Null before the module is initialised and after it is shut down.
	static QZScriptLanguage *get_singleton() { return singleton; }

	// Registers or replaces a global value.
	void add_global(const StringName &p_name, const Variant &p_value);
	void add_named_global_constant(const StringName &p_name, const Variant &p_value);
	void remove_named_global_constant(const StringName &p_name);
	// The named global, else the indexed global, else null with an error.
	Variant get_any_global_constant(const StringName &p_name);
	bool has_any_global_constant(const StringName &p_name) const { return named_globals.has(p_name) || globals.has(p_name); }
	const HashMap<StringName, int> &get_global_map() const { return globals; }
	const Variant *get_global_array() const { return global_array_ptr; }

	QZScriptLanguage();
	~QZScriptLanguage();
	QZScriptLanguage(const QZScriptLanguage &) = delete;
	QZScriptLanguage &operator=(const QZScriptLanguage &) = delete;
};
