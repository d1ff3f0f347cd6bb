// Property defaults from the class database, with the rule for numbered properties ("item/3"),
// which count as defaulting to nil.
#include "scene/property_utils.h"

#include "core/object/class_db.h"

Variant PropertyUtils::get_property_default_value(const Object *p_object, const StringName &p_property, bool *r_is_valid, bool *r_is_class_default) {
	if (r_is_valid) {
		*r_is_valid = false;
	}
	if (r_is_class_default) {
		*r_is_class_default = false;
	}
	CHECK_NULL_V(p_object, Variant());
	if (r_is_class_default) {
		*r_is_class_default = true;
	}
	bool found = false;
	const Variant value = ClassDB::get_property_default_value(p_object->get_class(), p_property, &found);
	if (found) {
		if (r_is_valid) {
			*r_is_valid = true;
		}
		return value;
	}
	// A name ending in "/<digits>" is one entry of a numbered list: such entries default to nil.
	const String name = p_property;
	const int slash = name.rfind("/");
	if (r_is_valid && slash >= 0) {
		const String tail = name.substr(slash + 1);
		bool digits = !tail.is_empty();
		for (int i = 0; i < tail.length() && digits; i++) {
			digits = tail[i] >= '0' && tail[i] <= '9';
		}
		*r_is_valid = digits;
	}
	return Variant();
}
