// MissingNode: the node that stands in a scene for one that could not be made, because its class
// is not registered or the scene it instanced no longer loads. It keeps the original class or
// scene and every property value stored for the node, so the scene saves back unchanged.
#pragma once

#include "core/object/recorded_property_values.h"
#include "scene/main/node.h"

class MissingNode : public Node {
	ZCLASS(MissingNode, Node);

	// The stored properties of the replaced node, in the order they were first recorded.
	RecordedPropertyValues property_values;
	String original_class;
	String original_scene;
	bool recording_signals = false;

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	static void _bind_methods();

public:
	void set_original_class(const String &p_class) { original_class = p_class; }
	String get_original_class() const { return original_class; }
	void set_original_scene(const String &p_scene) { original_scene = p_scene; }
	String get_original_scene() const { return original_scene; }
	void set_recording_properties(bool p_enable) { property_values.recording = p_enable; }
	bool is_recording_properties() const { return property_values.recording; }
	void set_recording_signals(bool p_enable) { recording_signals = p_enable; }
	bool is_recording_signals() const { return recording_signals; }

	PackedStringArray collect_configuration_warnings() const override;

	MissingNode() {}
};
