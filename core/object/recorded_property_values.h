// RecordedPropertyValues: the property values that a stand-in object (a missing resource or a
// missing node) keeps for a class that could not be created. While recording, every name given is
// kept, in first-set order; afterwards only the recorded names take new values.
#pragma once

#include "core/object/property_info.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/variant/variant.h"

struct RecordedPropertyValues {
	HashMap<StringName, Variant> values;
	bool recording = false;

	// Whether the name was taken (kept or updated).
	bool set(const StringName &p_name, const Variant &p_value) {
		if (Variant *existing = values.getptr(p_name)) {
			*existing = p_value;
			return true;
		}
		if (recording) {
			values.insert(p_name, p_value);
			return true;
		}
		return false;
	}
	bool get(const StringName &p_name, Variant &r_ret) const {
		const Variant *existing = values.getptr(p_name);
		if (existing) {
			r_ret = *existing;
		}
		return existing != nullptr;
	}
	// One entry per recorded name, in recording order, typed by its value.
	void list(List<PropertyInfo> *p_list, uint32_t p_usage = PROPERTY_USAGE_DEFAULT) const {
		for (const KeyValue<StringName, Variant> &E : values) {
			p_list->push_back(PropertyInfo(E.value.get_type(), E.key, PROPERTY_HINT_NONE, "", p_usage));
		}
	}
};
