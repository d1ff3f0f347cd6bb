// MissingResource: records properties while recording is on; afterwards only recorded ones change.
#include "core/io/missing_resource.h"

#include "core/object/class_db.h"

bool MissingResource::_set(const StringName &p_name, const Variant &p_value) {
	return properties.set(p_name, p_value);
}

bool MissingResource::_get(const StringName &p_name, Variant &r_ret) const {
	return properties.get(p_name, r_ret);
}

void MissingResource::_get_property_list(List<PropertyInfo> *p_list) const {
	properties.list(p_list);
}

void MissingResource::_bind_methods() {
	ClassDB::bind_method("set_original_class", &MissingResource::set_original_class);
	ClassDB::bind_method("get_original_class", &MissingResource::get_original_class);
	ClassDB::bind_method("set_recording_properties", &MissingResource::set_recording_properties);
	ClassDB::bind_method("is_recording_properties", &MissingResource::is_recording_properties);
	// Usage 0: neither stored nor shown, so a re-save writes only the kept values.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "original_class", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_original_class", "get_original_class");
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::BOOL, "recording_properties", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_recording_properties", "is_recording_properties");
}
