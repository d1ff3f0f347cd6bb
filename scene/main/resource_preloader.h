// ResourcePreloader: a node that keeps named resources inside a scene, so they load with it and
// can be fetched by name at run time. Saved as two parallel arrays (names sorted by code point,
// resources in the same order); loading the scene writes them back.
#pragma once

#include "core/io/resource.h"
#include "core/templates/hash_map.h"
#include "scene/main/node.h"

class ResourcePreloader : public Node {
	ZCLASS(ResourcePreloader, Node);

	// Insertion-ordered; no name twice, no null resource.
	HashMap<StringName, Ref<Resource>> resources;

protected:
	static void _bind_methods();

public:
	// The saved form: [names (PackedStringArray, sorted), resources (Array, same order)].
	void _set_resources(const Array &p_data);
	Array _get_resources() const;

	// A name in use gets " 2", " 3" ... appended to the name passed in.
	void add_resource(const StringName &p_name, const Ref<Resource> &p_resource);
	void remove_resource(const StringName &p_name);
	// Erases the old entry, then adds under the new name by add_resource's rule (at the end).
	void rename_resource(const StringName &p_from_name, const StringName &p_to_name);
	bool has_resource(const StringName &p_name) const { return resources.has(p_name); }
	Ref<Resource> get_resource(const StringName &p_name) const;
	// The names in insertion order.
	Vector<String> get_resource_list() const;

	ResourcePreloader() {}
};
