// The global constants scripts use without a class prefix (OK, KEY_ESCAPE, TYPE_INT...): a fixed
// table registered once at start-up, read by index, by name and by enumeration.
#pragma once

#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/vector.h"

#include <cstdint>

// One constant: its enumeration's script name (empty for a plain constant), its name as static
// text (never copied or freed) and its value.
struct _CoreConstant {
	StringName enum_name;
	const char *name = nullptr;
	int64_t value = 0;

	_CoreConstant() = default;
	_CoreConstant(const StringName &p_enum_name, const char *p_name, int64_t p_value) :
			enum_name(p_enum_name), name(p_name), value(p_value) {}
};

// The registry's storage, built with the other start-up globals (StaticGlobals) so that it is torn
// down before the name table it holds names of.
struct CoreConstantRegistry {
	Vector<_CoreConstant> constants;
	HashMap<StringName, int> constants_map;
	HashMap<StringName, Vector<_CoreConstant>> enums;
};

class CoreConstants {
public:
	static int get_global_constant_count();
	// Index queries take 0 .. count - 1; anything else is a fatal index error.
	static const char *get_global_constant_name(int p_index);
	static int64_t get_global_constant_value(int p_index);
	static StringName get_global_constant_enum(int p_index);
	// -1 with a report for a name that is not registered.
	static int get_global_constant_index(const StringName &p_name);
	static bool is_global_constant(const StringName &p_name);
	static bool is_global_enum(const StringName &p_enum);
	// Sets p_values[name] = value for every constant of the enumeration, keeping other entries.
	static void get_enum_values(const StringName &p_enum, HashMap<StringName, int64_t> *p_values);
};

void register_global_constants();
void unregister_global_constants();
