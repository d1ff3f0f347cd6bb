// InstancePlaceholder: recording the property writes a scene makes on the stand-in, listing and
// reading them back, and making the real instance from the recorded path (or a given scene).

#include "scene/main/instance_placeholder.h"

#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/variant/dictionary.h"
#include "scene/resources/packed_scene.h"

// The list is a raw pointer owned by this node and made on the first write, so it is null for a
// placeholder that was never written to.
InstancePlaceholder::~InstancePlaceholder() {
	if (stored_values) {
		memdelete(stored_values);
	}
}

// Takes every name that reaches it and appends without looking for an earlier entry, so writing a
// name twice leaves two records to be replayed in order.
bool InstancePlaceholder::_set(const StringName &p_name, const Variant &p_value) {
	if (!stored_values) {
		stored_values = memnew(List<PropSet>);
	}
	stored_values->push_back({ p_name, p_value });
	return true;
}

// Answers false both before the first write and for a name never recorded, and leaves r_ret
// untouched then.
bool InstancePlaceholder::_get(const StringName &p_name, Variant &r_ret) const {
	if (!stored_values) {
		return false;
	}
	for (const PropSet &E : *stored_values) {
		if (E.name == p_name) {
			r_ret = E.value;
			return true;
		}
	}
	return false;
}

void InstancePlaceholder::_get_property_list(List<PropertyInfo> *p_list) const {
	if (!stored_values) {
		return;
	}
	for (const PropSet &E : *stored_values) {
		// The type comes from the recorded value itself, since the real class is not loaded here;
		// storage usage makes the value save with the scene.
		p_list->push_back(PropertyInfo(E.value.get_type(), E.name, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE));
	}
}

// Later writes replace earlier ones under the same key, while ".order" keeps every write. Writing
// a=1, b=2, a=3 gives a=3, b=2 and the order a, b, a. With p_with_order the ".order" entry is
// present even when nothing was recorded.
Dictionary InstancePlaceholder::get_stored_values(bool p_with_order) {
	Dictionary ret;
	PackedStringArray order;
	if (stored_values) {
		for (const PropSet &E : *stored_values) {
			ret[E.name] = E.value;
			if (p_with_order) {
				order.push_back(String(E.name));
			}
		}
	}
	if (p_with_order) {
		ret[String(".order")] = order;
	}
	return ret;
}

// Each early return comes before the tree is changed, so a null result leaves the placeholder
// where it was.
Node *InstancePlaceholder::create_instance(bool p_replace, const Ref<PackedScene> &p_custom_scene) {
	CHECK_FAIL_V(!is_inside_tree(), nullptr);
	Node *base = get_parent();
	if (!base) {
		return nullptr;
	}
	Ref<PackedScene> scene = p_custom_scene;
	if (scene.is_null()) {
		scene = ResourceLoader::load(path, "PackedScene", ResourceLoader::CACHE_MODE_REUSE);
	}
	if (scene.is_null()) {
		return nullptr;
	}
	Node *instance = scene->instantiate(PackedScene::GEN_EDIT_STATE_DISABLED);
	if (!instance) {
		return nullptr;
	}
	instance->set_name(get_name());
	instance->set_multiplayer_authority(get_multiplayer_authority(), true);
	// Must be read before the placeholder is removed from its parent, because the index is lost
	// with the removal.
	const int position = get_index(true);

	// Replayed while the placeholder is still under its parent, because path lookups fall back to
	// it, and before the instance is added, so the instance enters the tree with its values set.
	if (stored_values) {
		for (const PropSet &E : *stored_values) {
			set_value_on_instance(this, instance, E);
		}
	}

	if (p_replace) {
		// Deletion is deferred because this method is still running on the object. Removing the
		// placeholder at once frees its name among the siblings for the instance, and base stays
		// usable as a local.
		queue_free();
		base->remove_child(this);
	}
	base->add_child(instance);
	// add_child puts the instance last, so it is moved to the recorded index: with a placeholder
	// at 2 among five children, it goes from the end back to 2.
	base->move_child(instance, position);
	return instance;
}

namespace {
// The node a stored value names: its path looked up from the instance, then from the placeholder.
Node *placeholder_lookup(const Variant &p_value, Node *p_instance, InstancePlaceholder *p_placeholder) {
	NodePath path;
	if (p_value.get_type() == Variant::NODE_PATH) {
		path = p_value;
	} else if (p_value.get_type() == Variant::STRING) {
		path = NodePath(String(p_value));
	}
	Node *found = p_instance->get_node_or_null(path);
	// The instance has no parent yet when create_instance replays values, so a path such as
	// "../Other" can only be found from the placeholder.
	if (!found) {
		found = p_placeholder->get_node_or_null(path);
	}
	return found;
}
} // namespace

// Picks the way to write from the type the property holds now: arrays go element by element when
// needed, equal types go straight in, and a stored path becomes a node where the property holds an
// object.
void InstancePlaceholder::set_value_on_instance(InstancePlaceholder *p_placeholder, Node *p_instance, const PropSet &p_set) {
	bool exists = false;
	const Variant current = p_instance->get(p_set.name, &exists);
	if (!exists) {
		p_instance->set(p_set.name, p_set.value);
		return;
	}

	if (current.get_type() == Variant::ARRAY) {
		const Array current_array = current;
		const Array stored_array = p_set.value;
		if (current_array.is_same_typed(stored_array)) {
			bool taken = false;
			p_instance->set(p_set.name, p_set.value, &taken);
			if (taken) {
				return;
			}
			WARN_MSG(vformat("Array Property '%s' with type '%s' could not be set when creating instance of '%s'.", p_set.name, Variant::get_type_name(Variant::Type(current_array.get_typed_builtin())), p_placeholder->get_name()));
		}
		// Starts from a copy of the property's own array, so the result follows its typing and the
		// instance's current array is not edited in place. Stored paths "A" and "B" give two slots
		// holding the nodes found there, or null for one not found.
		Array converted = current_array.duplicate();
		converted.resize(stored_array.size());
		const bool of_paths = current_array.get_typed_builtin() == Variant::NODE_PATH;
		for (int i = 0; i < stored_array.size(); i++) {
			if (of_paths) {
				converted.set(i, stored_array[i]);
			} else {
				converted.set(i, placeholder_lookup(stored_array[i], p_instance, p_placeholder));
			}
		}
		bool taken = false;
		p_instance->set(p_set.name, converted, &taken);
		if (!taken) {
			WARN_MSG(vformat("Property '%s' with type '%s' could not be set when creating instance of '%s'.", p_set.name, "Array", p_placeholder->get_name()));
		}
		return;
	}

	// A property that itself holds a node path lands here and receives the path, not the node it
	// names.
	if (current.get_type() == p_set.value.get_type()) {
		bool taken = false;
		p_instance->set(p_set.name, p_set.value, &taken);
		if (!taken) {
			WARN_MSG(vformat("Property '%s' with type '%s' could not be set when creating instance of '%s'.", p_set.name, Variant::get_type_name(current.get_type()), p_placeholder->get_name()));
		}
		return;
	}

	if (current.get_type() != Variant::NIL) {
		if (current.get_type() != Variant::OBJECT) {
			WARN_MSG(vformat("Property '%s' with type '%s' could not be set when creating instance of '%s'.", p_set.name, Variant::get_type_name(current.get_type()), p_placeholder->get_name()));
		} else if (p_set.value.get_type() == Variant::NODE_PATH) {
			p_instance->set(p_set.name, placeholder_lookup(p_set.value, p_instance, p_placeholder));
		}
		return;
	}

	// A null value does not tell the property's declared type, so the stored value is offered as
	// it is first. An untyped property can keep a path; one that refuses it gets the node the path
	// leads to.
	const bool is_resource = Object::down_cast<Resource>(p_set.value.get_validated_object()) != nullptr;
	if (p_set.value.get_type() == Variant::NODE_PATH || is_resource) {
		bool taken = false;
		p_instance->set(p_set.name, p_set.value, &taken);
		if (!taken) {
			p_instance->set(p_set.name, placeholder_lookup(p_set.value, p_instance, p_placeholder));
		}
	}
}

void InstancePlaceholder::_bind_methods() {
	// The class has no creator, so the class database cannot read defaults off an instance; its
	// own properties are Node's (and the object's script), whose defaults it shares. Without them
	// every saved placeholder would store all of Node's properties.
	const StringName cls = get_class_static();
	List<PropertyInfo> node_properties;
	ClassDB::get_property_list(Node::get_class_static(), &node_properties, true);
	for (const PropertyInfo &E : node_properties) {
		bool valid = false;
		const Variant value = ClassDB::get_property_default_value(Node::get_class_static(), E.name, &valid);
		if (valid) {
			ClassDB::set_default_value(cls, E.name, value);
		}
	}
	// Set by hand because the loop covers only the properties listed for Node.
	ClassDB::set_default_value(cls, "script", Variant());

	// The trailing arguments are the script-side defaults and repeat those in the header, so
	// change both together.
	ClassDB::bind_method("get_stored_values", &InstancePlaceholder::get_stored_values, false);
	ClassDB::bind_method("create_instance", &InstancePlaceholder::create_instance, false, Ref<PackedScene>());
	ClassDB::bind_method("get_instance_path", &InstancePlaceholder::get_instance_path);
}
