// MissingResource: stands in for a stored resource whose class this program lacks. It keeps the
// class name and every property value given to it, so the data can be read and saved again under
// the original class name.
#pragma once

#include "core/io/resource.h"
#include "core/object/recorded_property_values.h"

class MissingResource : public Resource {
	ZCLASS(MissingResource, Resource);

	RecordedPropertyValues properties;
	String original_class;

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	static void _bind_methods();

public:
	void set_original_class(const String &p_class) { original_class = p_class; }
	String get_original_class() const { return original_class; }
	void set_recording_properties(bool p_enable) { properties.recording = p_enable; }
	bool is_recording_properties() const { return properties.recording; }

	// The class name savers write: the class this placeholder stands for.
	String get_class_for_saving() const override { return original_class; }

	MissingResource() = default;
};
