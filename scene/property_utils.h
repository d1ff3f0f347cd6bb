// PropertyUtils: the value a property has when a file does not store it. The savers leave out
// every property equal to it. Scene-state defaults join once packed scenes exist; today the
// answer comes from the object's class.
#pragma once

#include "core/object/object.h"

class PropertyUtils {
public:
	// The default of p_property on p_object, or nil. r_is_valid tells whether a default exists;
	// r_is_class_default whether the class database was asked.
	static Variant get_property_default_value(const Object *p_object, const StringName &p_property, bool *r_is_valid = nullptr, bool *r_is_class_default = nullptr);
};
