// Object properties and metadata: reads and writes by name through the property sources in their
// fixed order (script instance, extension, class database, "script", metadata, class-chain hooks),
// property paths, the property list with its extra entries, reverts, and the metadata operations.

#include "core/object/object.h"

#include "core/extension/qzextension_interface.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/templates/local_vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace {

// Names compared on every property access: interned once, so each test is a pointer comparison.
const StringName &_script_name() {
	static const StringName name("script", true);
	return name;
}

const StringName &_script_class_name() {
	static const StringName name("Script", true);
	return name;
}

const char *const METADATA_PREFIX = "metadata/";
constexpr int METADATA_PREFIX_LENGTH = 9;

// The property names of a node path: its names followed by its sub-names.
Vector<StringName> _property_path_names(const NodePath &p_path) {
	Vector<StringName> names = p_path.get_names();
	names.append_array(p_path.get_subnames());
	return names;
}

} // namespace

// ---- Reads and writes by name.

void Object::set(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}

	if (script_instance && script_instance->set(p_name, p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	if (extension && extension->set_callback && extension->set_callback(extension_instance, &p_name, &p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	// The class database answers for every property some class in the chain registered; the flag
	// then tells whether its setter took the value.
	if (ClassDB::set_property(this, p_name, p_value, r_valid)) {
		return;
	}

	if (p_name == _script_name()) {
		set_script(p_value);
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	Extras *extras = _get_extras();
	Variant **meta_value = extras ? extras->metadata_by_property.getptr(p_name) : nullptr;
	if (meta_value) {
		**meta_value = p_value;
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	// Only a metadata property that does not exist yet is examined as text.
	const String text = p_name;
	if (text.begins_with(METADATA_PREFIX)) {
		set_meta(StringName(text.substr(METADATA_PREFIX_LENGTH)), p_value);
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	const bool accepted = _setv(p_name, p_value);
	if (r_valid) {
		*r_valid = accepted;
	}
}

Variant Object::get(const StringName &p_name, bool *r_valid) const {
	Variant ret;

	if (script_instance && script_instance->get(p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	if (extension && extension->get_callback && extension->get_callback(extension_instance, &p_name, &ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	if (ClassDB::get_property(const_cast<Object *>(this), p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	if (p_name == _script_name()) {
		if (r_valid) {
			*r_valid = true;
		}
		return get_script();
	}

	Variant *const *meta_value = _extras_or_empty().metadata_by_property.getptr(p_name);
	if (meta_value) {
		if (r_valid) {
			*r_valid = true;
		}
		return **meta_value;
	}

	// The sources above may have written into ret before declining; the hooks start afresh.
	ret = Variant();
	if (_getv(p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

// ---- Property paths.

void Object::set_indexed(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid) {
	if (p_names.is_empty()) {
		if (r_valid) {
			*r_valid = false;
		}
		return;
	}
	if (p_names.size() == 1) {
		set(p_names[0], p_value, r_valid);
		return;
	}

	bool local_valid = false;
	bool &valid = r_valid ? *r_valid : local_valid;

	// The values read on the way down, outermost first; each is written back into the one below it.
	LocalVector<Variant> value_stack;

	value_stack.push_back(get(p_names[0], &valid));
	if (!valid) {
		return;
	}

	for (int i = 1; i < p_names.size() - 1; i++) {
		Variant member = value_stack[value_stack.size() - 1].get_named(p_names[i], valid);
		if (!valid) {
			return;
		}
		value_stack.push_back(member);
	}

	value_stack.push_back(p_value);

	for (int i = p_names.size() - 1; i >= 1; i--) {
		const uint32_t top = value_stack.size() - 1;
		value_stack[top - 1].set_named(p_names[i], value_stack[top], valid);
		value_stack.resize(top);
		if (!valid) {
			return;
		}
	}

	set(p_names[0], value_stack[value_stack.size() - 1], r_valid);
	value_stack.resize(value_stack.size() - 1);

	CHECK_FAIL(!value_stack.is_empty());
}

Variant Object::get_indexed(const Vector<StringName> &p_names, bool *r_valid) const {
	if (p_names.is_empty()) {
		if (r_valid) {
			*r_valid = false;
		}
		return Variant();
	}

	bool valid = false;
	Variant current = get(p_names[0], &valid);
	for (int i = 1; i < p_names.size() && valid; i++) {
		current = current.get_named(p_names[i], valid);
	}

	if (r_valid) {
		*r_valid = valid;
	}
	return current;
}

// ---- Property list, validation and revert.

void Object::get_property_list(List<PropertyInfo> *p_list, bool p_reversed) const {
	if (p_reversed && script_instance) {
		script_instance->get_property_list(p_list);
	}

	for (const ObjectQZExtension *current = extension; current; current = current->parent) {
		const String class_text = current->class_name;
		PropertyInfo category;
		category.type = Variant::NIL;
		category.name = class_text;
		category.hint = PROPERTY_HINT_NONE;
		category.hint_string = class_text;
		category.usage = PROPERTY_USAGE_CATEGORY;
		p_list->push_back(category);

		ClassDB::get_property_list(current->class_name, p_list, true, this);

		if (current->property_list_callback) {
			uint32_t count = 0;
			const QZExtensionPropertyInfo *list = current->property_list_callback(extension_instance, &count);
			for (uint32_t i = 0; list && i < count; i++) {
				p_list->push_back(qzextension_property_info_to_engine(list[i]));
			}
			if (current->property_list_release) {
				current->property_list_release(extension_instance, list, count);
			} else if (current->property_list_release_alt) {
				current->property_list_release_alt(extension_instance, list);
			}
		}
	}

	_get_property_listv(p_list, p_reversed);

	// A script is never an editable property of another script.
	bool is_script = false;
	for (const StringName &name : get_qztype()->get_name_hierarchy()) {
		if (name == _script_class_name()) {
			is_script = true;
			break;
		}
	}
	PropertyInfo script_entry;
	script_entry.type = Variant::OBJECT;
	script_entry.name = "script";
	script_entry.class_name = _script_class_name();
	script_entry.hint = PROPERTY_HINT_RESOURCE_TYPE;
	script_entry.hint_string = "Script";
	script_entry.usage = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL | PROPERTY_USAGE_NEVER_DUPLICATE;
	if (!is_script) {
		script_entry.usage |= PROPERTY_USAGE_EDITOR;
	}
	p_list->push_back(script_entry);

	if (!p_reversed && script_instance) {
		script_instance->get_property_list(p_list);
	}

	for (const KeyValue<StringName, Variant> &E : _extras_or_empty().metadata) {
		PropertyInfo entry;
		entry.type = E.value.get_type();
		entry.name = String(METADATA_PREFIX) + String(E.key);
		entry.hint = PROPERTY_HINT_NONE;
		entry.usage = PROPERTY_USAGE_DEFAULT;
		if (entry.type == Variant::OBJECT) {
			entry.hint = PROPERTY_HINT_RESOURCE_TYPE;
			// The value may hold an object freed since it was stored: only a live one is asked.
			const Object *value_object = E.value.get_validated_object();
			if (value_object && value_object->has_ancestor(ANCESTOR_SCRIPT)) {
				entry.hint_string = "Script";
				entry.usage |= PROPERTY_USAGE_NEVER_DUPLICATE;
			} else {
				entry.hint_string = "Resource";
			}
		}
		p_list->push_back(entry);
	}
}

void Object::validate_property(PropertyInfo &r_property) const {
	_validate_propertyv(r_property);

	if (extension && extension->validate_callback) {
		qzextension_validate_property(r_property, extension->validate_callback, extension_instance);
	}

	// Last, so that a script may adjust what the class and the extension decided.
	if (script_instance) {
		script_instance->validate_property(r_property);
	}
}

bool Object::property_can_revert(const StringName &p_name) const {
	if (script_instance && script_instance->property_can_revert(p_name)) {
		return true;
	}
	if (extension && extension->can_revert_callback && extension->can_revert_callback(extension_instance, &p_name)) {
		return true;
	}
	return _property_can_revertv(p_name);
}

Variant Object::property_get_revert(const StringName &p_name) const {
	Variant ret;
	if (script_instance && script_instance->property_get_revert(p_name, ret)) {
		return ret;
	}
	if (extension && extension->get_revert_callback) {
		Variant value;
		if (extension->get_revert_callback(extension_instance, &p_name, &value)) {
			return value;
		}
	}
	Variant value;
	if (_property_get_revertv(p_name, value)) {
		return value;
	}
	return Variant();
}

void Object::_set_indexed_bind(const NodePath &p_path, const Variant &p_value) {
	set_indexed(_property_path_names(p_path), p_value);
}

Variant Object::_get_indexed_bind(const NodePath &p_path) const {
	return get_indexed(_property_path_names(p_path));
}

Array Object::_get_property_list_bind() const {
	List<PropertyInfo> properties;
	get_property_list(&properties);
	Vector<PropertyInfo> descriptions;
	descriptions.resize(int(properties.size()));
	int i = 0;
	for (const PropertyInfo &property : properties) {
		descriptions.write[i++] = property;
	}
	return property_list_to_array(descriptions);
}

// ---- Keyed access: only texts name properties.

Variant Object::get_keyed(const Variant &p_key, bool *r_valid) const {
	if (r_valid) {
		*r_valid = false;
	}
	const Variant::Type type = p_key.get_type();
	if (type == Variant::STRING || type == Variant::STRING_NAME) {
		return get(StringName(p_key), r_valid);
	}
	return Variant();
}

void Object::set_keyed(const Variant &p_key, const Variant &p_value, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
	const Variant::Type type = p_key.get_type();
	if (type == Variant::STRING || type == Variant::STRING_NAME) {
		set(StringName(p_key), p_value, r_valid);
	}
}

// ---- Metadata.

void Object::set_meta(const StringName &p_name, const Variant &p_value) {
	if (p_value.get_type() == Variant::NIL) {
		// Storing nil removes the entry; a value is never nil.
		Extras *extras = _get_extras();
		if (!extras || !extras->metadata.has(p_name)) {
			return;
		}
		HashMap<StringName, Variant> &metadata = extras->metadata;
		HashMap<StringName, Variant *> &metadata_by_property = extras->metadata_by_property;
		metadata.erase(p_name);
		metadata_by_property.erase(StringName(String(METADATA_PREFIX) + String(p_name)));
	} else {
		HashMap<StringName, Variant> &metadata = _extras().metadata;
		HashMap<StringName, Variant *> &metadata_by_property = _extras().metadata_by_property;
		Variant *existing = metadata.getptr(p_name);
		if (existing) {
			*existing = p_value;
			return;
		}
		CHECK_FAIL_MSG(!p_name.operator String().is_valid_ascii_identifier(), vformat("Invalid metadata identifier: '%s'.", p_name));
		// HashMap elements never move, so the stored address stays valid while the entry exists.
		Variant *stored = &metadata.insert(p_name, p_value)->value;
		metadata_by_property[StringName(String(METADATA_PREFIX) + String(p_name))] = stored;
	}

	if (!String(p_name).begins_with("_")) {
		notify_property_list_changed();
	}
}

Variant Object::get_meta(const StringName &p_name, const Variant &p_default) const {
	const Variant *found = _extras_or_empty().metadata.getptr(p_name);
	if (found) {
		return *found;
	}
	if (p_default != Variant()) {
		return p_default;
	}
	FAIL_V_MSG(Variant(), vformat("The object does not have any 'meta' values with the key '%s'.", p_name));
}

bool Object::has_meta(const StringName &p_name) const {
	return _extras_or_empty().metadata.has(p_name);
}

void Object::remove_meta(const StringName &p_name) {
	set_meta(p_name, Variant());
}

void Object::get_meta_list(List<StringName> *p_list) const {
	for (const KeyValue<StringName, Variant> &E : _extras_or_empty().metadata) {
		p_list->push_back(E.key);
	}
}

void Object::merge_metadata_from(const Object *p_object) {
	CHECK_NULL(p_object);
	// The names are taken first: the source may be this object.
	List<StringName> names;
	p_object->get_meta_list(&names);
	for (const StringName &name : names) {
		set_meta(name, p_object->get_meta(name));
	}
}

Array Object::_get_meta_list_bind() const {
	Array ret;
	for (const KeyValue<StringName, Variant> &E : _extras_or_empty().metadata) {
		ret.push_back(E.key);
	}
	return ret;
}

// ---- Change announcements.

// The announcement is the signal "property_list_changed" without arguments; every change that
// must be announced (metadata added or removed, script replaced) comes through here.
void Object::notify_property_list_changed() {
	static const StringName signal_name("property_list_changed", true);
	emit_signalp(signal_name, nullptr, 0);
}
