// Test helpers shared by the script-extension tests: the dictionaries and arrays an extension
// hands back, written inline.
#pragma once

#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <initializer_list>
#include <utility>

// A Dictionary of the given entries, keyed by their names.
inline Dictionary dict(std::initializer_list<std::pair<const char *, Variant>> p_entries) {
	Dictionary d;
	for (const auto &entry : p_entries) {
		d[entry.first] = entry.second;
	}
	return d;
}

inline Array array(std::initializer_list<Variant> p_values) {
	return Array(p_values);
}
