// ResourcePreloader: the named map, its unique-name rule and its saved form.
#include "scene/main/resource_preloader.h"

#include "core/object/class_db.h"
#include "core/templates/rb_set.h"

// Stores resources by name in a map that add_resource, rename_resource and _set_resources fill.
// add_resource refuses null and settles clashes by numbering: with "icon" and "icon 2" present,
// adding "icon" stores "icon 3". Scene saving and loading go through _get_resources and
// _set_resources, which exchange two parallel arrays.
void ResourcePreloader::add_resource(const StringName &p_name, const Ref<Resource> &p_resource) {
	CHECK_FAIL(p_resource.is_null());
	if (!resources.has(p_name)) {
		resources.insert(p_name, p_resource);
		return;
	}
	for (int n = 2;; n++) {
		const StringName candidate = String(p_name) + " " + itos(n);
		if (!resources.has(candidate)) {
			resources.insert(candidate, p_resource);
			return;
		}
	}
}

void ResourcePreloader::remove_resource(const StringName &p_name) {
	CHECK_FAIL(!resources.has(p_name));
	resources.erase(p_name);
}

void ResourcePreloader::rename_resource(const StringName &p_from_name, const StringName &p_to_name) {
	CHECK_FAIL(!resources.has(p_from_name));
	// This reference keeps the resource alive between the erase and the add. Erasing first also
	// means that renaming an entry to its own name doesn't collide with itself and gain a number.
	const Ref<Resource> resource = resources[p_from_name];
	resources.erase(p_from_name);
	add_resource(p_to_name, resource);
}

// An unknown name reports an error and returns a null reference.
Ref<Resource> ResourcePreloader::get_resource(const StringName &p_name) const {
	CHECK_FAIL_V(!resources.has(p_name), Ref<Resource>());
	return resources[p_name];
}

Vector<String> ResourcePreloader::get_resource_list() const {
	Vector<String> names;
	names.resize(resources.size());
	int i = 0;
	for (const KeyValue<StringName, Ref<Resource>> &entry : resources) {
		names.write[i++] = entry.key;
	}
	return names;
}

// Both arrays are filled with the same index, so names[i] belongs to array[i]. Entries inserted as
// "b", "a" are saved as "a", "b", and equal contents give the same order.
Array ResourcePreloader::_get_resources() const {
	Array array;
	Vector<String> names;
	array.resize(resources.size());
	names.resize(resources.size());
	// Sorted by code point, whatever the order of insertion.
	RBSet<String> sorted;
	for (const KeyValue<StringName, Ref<Resource>> &entry : resources) {
		sorted.insert(entry.key);
	}
	int i = 0;
	for (const String &name : sorted) {
		names.write[i] = name;
		array[i] = resources[name];
		i++;
	}
	Array data;
	data.push_back(names);
	data.push_back(array);
	return data;
}

void ResourcePreloader::_set_resources(const Array &p_data) {
	// Cleared before the checks, so malformed data leaves the map empty instead of keeping old
	// entries.
	resources.clear();
	CHECK_FAIL(p_data.size() != 2);
	const Vector<String> names = p_data[0];
	const Array resdata = p_data[1];
	CHECK_FAIL(names.size() != resdata.size());
	for (int i = 0; i < resdata.size(); i++) {
		const Ref<Resource> resource(Object::down_cast<Resource>(resdata[i].get_validated_object()));
		// An entry that isn't a resource is skipped with its name, and the rest still load.
		CHECK_CONTINUE(resource.is_null());
		// Of two equal names the later resource wins, in place.
		resources.insert(names[i], resource);
	}
}

void ResourcePreloader::_bind_methods() {
	ClassDB::bind_method("_set_resources", &ResourcePreloader::_set_resources);
	ClassDB::bind_method("_get_resources", &ResourcePreloader::_get_resources);
	ClassDB::bind_method("add_resource", &ResourcePreloader::add_resource);
	ClassDB::bind_method("remove_resource", &ResourcePreloader::remove_resource);
	ClassDB::bind_method("rename_resource", &ResourcePreloader::rename_resource);
	ClassDB::bind_method("has_resource", &ResourcePreloader::has_resource);
	ClassDB::bind_method("get_resource", &ResourcePreloader::get_resource);
	ClassDB::bind_method("get_resource_list", &ResourcePreloader::get_resource_list);
	// Stored with the scene but marked internal. The accessor strings must match the names bound
	// above.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::ARRAY, "resources", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL), "_set_resources", "_get_resources");
}
