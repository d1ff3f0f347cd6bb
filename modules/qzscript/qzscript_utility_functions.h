// The built-in functions QZScript has beside the engine's utility functions (conversions, range,
// load, Color8...): one table keyed by name with each function, its signature and whether a call
// with constant arguments may be evaluated while a script is analysed.
#pragma once

#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/variant/variant.h"

class QZScriptUtilityFunctions {
public:
	typedef void (*UtilityFunction)(Variant *r_ret, const Variant **p_args, int p_arg_count, Callable::CallError &r_error);

	struct UtilityFunctionEntry {
		UtilityFunction function = nullptr;
		MethodInfo method_info;
		bool constant = false;
	};

	static UtilityFunction get_function(const StringName &p_function);
	static bool function_exists(const StringName &p_function);
	static MethodInfo get_function_info(const StringName &p_function);
	static int get_function_argument_count(const StringName &p_function);
	static bool is_function_constant(const StringName &p_function);
	static void get_function_names(List<StringName> *r_functions);

	// Fills the table (once, when the module starts) and empties it (when it stops).
	static void register_functions();
	static void unregister_functions();

private:
	static HashMap<StringName, UtilityFunctionEntry> utility_function_table;
	static List<StringName> utility_function_names;
	static void _register_function(const StringName &p_name, const MethodInfo &p_method_info, UtilityFunction p_function, bool p_is_const);
};
