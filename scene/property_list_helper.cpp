// PropertyListHelper: parsing indexed names, the list with values at their defaults left unsaved,
// reads and writes through the owner's bound methods, and the release of the base helpers.
#include "scene/property_list_helper.h"

#include "core/object/object.h"

// Turns a full property name such as "popup/item_3/text" into an item index and a per-item record,
// then calls the owner's bound methods with that index. Class set-up fills a base helper and
// registers it; each instance then copies the description through init_for_object before any query
// reaches it. Reads, writes and reverts pass through _find_indexed_property, which parses the name
// and checks the index against a fresh item count. Copies share the method binds of their base
// helper, so only release_base_helpers frees them, and no instance may use its binds after that.
HashMap<StringName, Vector<PropertyListHelper *>> PropertyListHelper::base_helpers_by_class;

namespace {
// Takes the pointer by reference so that the field itself becomes null, which makes a second call
// on it harmless.
void free_method_bind(MethodBind *&r_bind) {
	if (r_bind) {
		memdelete(r_bind);
		r_bind = nullptr;
	}
}
} // namespace

void PropertyListHelper::_add_indexed_property(const PropertyInfo &p_info, const Variant &p_default, MethodBind *p_setter, MethodBind *p_getter) {
	const String name = p_info.name;
	if (Property *existing = properties.getptr(name)) {
		// Replaced in place: the position stays, the old binds go.
		free_method_bind(existing->setter);
		free_method_bind(existing->getter);
		*existing = Property{ p_info, p_default, p_setter, p_getter };
		return;
	}
	properties.insert(name, Property{ p_info, p_default, p_setter, p_getter });
}

void PropertyListHelper::register_base_helper(const StringName &p_class, PropertyListHelper *p_helper) {
	Vector<PropertyListHelper *> *helpers = base_helpers_by_class.getptr(p_class);
	if (helpers == nullptr) {
		helpers = &base_helpers_by_class.insert(p_class, Vector<PropertyListHelper *>())->value;
	}
	// Only the pointer is kept, so the helper must stay alive until release_base_helpers has run.
	helpers->push_back(p_helper);
}

void PropertyListHelper::init_for_object(const PropertyListHelper *p_base, Object *p_object) {
	prefix = p_base->prefix;
	count_getter = p_base->count_getter;
	property_filter = p_base->property_filter;
	// The records are copied with their bind pointers, not with new binds. A helper initialised
	// from itself already has them.
	if (p_base != this) {
		properties = p_base->properties;
	}
	object = p_object;
}

int PropertyListHelper::_current_count() const {
	if (count_getter == nullptr || object == nullptr) {
		return 0; // A helper without properties, or a base helper.
	}
	Callable::CallError error;
	return int32_t(count_getter->call(object, nullptr, 0, error).operator int64_t());
}

Variant PropertyListHelper::_read_indexed_value(const Property &p_property, int p_index) const {
	if (p_property.getter) {
		const Variant index = p_index;
		const Variant *args[] = { &index };
		Callable::CallError error;
		return p_property.getter->call(object, args, 1, error);
	}
	// Without a getter the value comes from the owner's property of the full name: prefix
	// "popup/item_", index 3 and base name "text" give "popup/item_3/text".
	return object->get(StringName(prefix + itos(p_index) + "/" + String(p_property.info.name)));
}

const PropertyListHelper::Property *PropertyListHelper::_find_indexed_property(const String &p_name, int &r_index, bool p_waive_upper_bound) const {
	int index = 0;
	if (!is_property_valid(p_name, &index)) {
		return nullptr;
	}
	// A negative number can still parse as an integer, so it is refused here even when the upper
	// bound is waived. With 2 items, index 2 passes only with the waiver.
	if (index < 0 || (!p_waive_upper_bound && index >= _current_count())) {
		return nullptr;
	}
	r_index = index;
	return properties.getptr(p_name.substr(p_name.rfind_char('/') + 1));
}

bool PropertyListHelper::is_property_valid(const String &p_name, int *r_index) const {
	// Split at the last "/": the prefix may hold "/", the base name may not.
	const int slash = p_name.rfind_char('/');
	if (slash == -1) {
		return false;
	}
	const String head = p_name.left(slash);
	if (!head.begins_with(prefix)) {
		return false;
	}
	// For "popup/item_3/text" the head is "popup/item_3"; dropping the 11 characters of the prefix
	// "popup/item_" leaves "3".
	const String index_text = head.substr(prefix.length());
	if (!index_text.is_valid_int()) {
		return false;
	}
	// Written before the base name is looked up, so r_index can change even when the answer is
	// false.
	if (r_index) {
		*r_index = int32_t(index_text.to_int());
	}
	return properties.has(p_name.substr(slash + 1));
}

void PropertyListHelper::get_property_list(List<PropertyInfo> *p_list) const {
	const int count = _current_count();
	// Items form the outer loop, so the properties of item 0 are all listed before those of item
	// 1.
	for (int i = 0; i < count; i++) {
		for (const KeyValue<String, Property> &entry : properties) {
			const Property &property = entry.value;
			if (property_filter) {
				const Variant name = entry.key;
				const Variant index = i;
				const Variant *args[] = { &name, &index };
				Callable::CallError error;
				if (!property_filter->call(object, args, 2, error).booleanize()) {
					continue;
				}
			}
			// A copy, because the usage and name are changed below for this item alone while the
			// record serves every index.
			PropertyInfo info = property.info;
			// A value at its default (same type, same value) is not saved.
			if (!(info.usage & PROPERTY_USAGE_STORE_IF_NULL)) {
				const Variant value = _read_indexed_value(property, i);
				if (value.get_type() == property.default_value.get_type() && value.hash_compare(property.default_value)) {
					info.usage &= ~PROPERTY_USAGE_STORAGE;
				}
			}
			info.name = vformat("%s%d/%s", prefix, i, entry.key);
			p_list->push_back(info);
		}
	}
}

bool PropertyListHelper::property_get_value(const String &p_name, Variant &r_value) const {
	int index = 0;
	const Property *property = _find_indexed_property(p_name, index, false);
	if (property == nullptr) {
		return false;
	}
	r_value = _read_indexed_value(*property, index);
	return true;
}

bool PropertyListHelper::property_set_value(const String &p_name, const Variant &p_value) const {
	int index = 0;
	// With allow_set_beyond_count, an index past the current count still reaches the setter, which
	// then decides what to do with it.
	const Property *property = _find_indexed_property(p_name, index, allow_set_beyond_count);
	// A property without a setter is written by its class, not through here.
	if (property == nullptr || property->setter == nullptr) {
		return false;
	}
	const Variant index_value = index;
	const Variant *args[] = { &index_value, &p_value };
	Callable::CallError error;
	property->setter->call(object, args, 2, error);
	return true;
}

bool PropertyListHelper::property_can_revert(const String &p_name) const {
	return is_property_valid(p_name);
}

bool PropertyListHelper::property_get_revert(const String &p_name, Variant &r_value) const {
	int index = 0;
	const Property *property = _find_indexed_property(p_name, index, false);
	if (property == nullptr) {
		return false;
	}
	// The default is the same for every item; the index only has to be in range.
	r_value = property->default_value;
	return true;
}

void PropertyListHelper::release_base_helpers() {
	for (KeyValue<StringName, Vector<PropertyListHelper *>> &entry : base_helpers_by_class) {
		for (PropertyListHelper *helper : entry.value) {
			// A helper registered twice has been emptied by its first visit and is passed over on
			// the second.
			if (!helper->has_properties()) {
				continue;
			}
			free_method_bind(helper->count_getter);
			free_method_bind(helper->property_filter);
			for (KeyValue<String, Property> &property : helper->properties) {
				// Setter and getter are set together or not at all, so testing one covers both.
				if (property.value.setter) {
					free_method_bind(property.value.setter);
					free_method_bind(property.value.getter);
				}
			}
			helper->properties.clear();
		}
	}
	base_helpers_by_class.clear();
}
