// InstancePlaceholder: the node that stands in a scene for a sub-scene marked to be instanced only
// on request. It keeps the sub-scene's path and every property value written to it, and on
// create_instance loads the sub-scene and replays those values onto the new node.
#pragma once

#include "scene/main/node.h"

class PackedScene;

class InstancePlaceholder : public Node {
	ZCLASS(InstancePlaceholder, Node);

public:
	// One recorded property write.
	struct PropSet {
		StringName name;
		Variant value;
	};

private:
	String path;
	// The recorded writes in order; a name written twice is kept twice. Made on the first write.
	List<PropSet> *stored_values = nullptr;

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	static void _bind_methods();

public:
	void set_instance_path(const String &p_path) { path = p_path; }
	String get_instance_path() const { return path; }
	Dictionary get_stored_values(bool p_with_order = false);
	Node *create_instance(bool p_replace = false, const Ref<PackedScene> &p_custom_scene = Ref<PackedScene>());
	// Applies one recorded write to a freshly instanced node, resolving stored node paths.
	static void set_value_on_instance(InstancePlaceholder *p_placeholder, Node *p_instance, const PropSet &p_set);

	InstancePlaceholder() {}
	~InstancePlaceholder() override;
};
