// PropertyListHelper: exposes the items of an array that a class owns as indexed properties named
// prefix + index + "/" + base name ("popup/item_3/text"), so that they are listed, read, written,
// reverted and saved like any other property. A class describes the per-item properties once, on
// a base helper of its own; each instance copies that description into its own helper, bound to
// the instance. A registry of base helpers lets shutdown free the method binds they own.
#pragma once

#include "core/object/method_bind.h"
#include "core/object/property_info.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class Object;

class PropertyListHelper {
public:
	struct Property {
		PropertyInfo info;
		Variant default_value;
		MethodBind *setter = nullptr; // (int index, value); both or neither.
		MethodBind *getter = nullptr; // (int index) → value.
	};

private:
	// Base helpers by class name, in registration order.
	static HashMap<StringName, Vector<PropertyListHelper *>> base_helpers_by_class;

	String prefix;
	MethodBind *count_getter = nullptr; // () → item count, asked afresh each time.
	MethodBind *property_filter = nullptr; // (String base name, int index) → bool; list only.
	HashMap<String, Property> properties; // By base name, in registration order.
	Object *object = nullptr; // Null in a base helper.
	bool allow_set_beyond_count = false;

	int _current_count() const;
	Variant _read_indexed_value(const Property &p_property, int p_index) const;
	// The record a full name addresses, with its index; null when the name is not one of ours.
	const Property *_find_indexed_property(const String &p_name, int &r_index, bool p_waive_upper_bound) const;
	void _add_indexed_property(const PropertyInfo &p_info, const Variant &p_default, MethodBind *p_setter, MethodBind *p_getter);

public:
	// ---- Class set-up, once per class, on the class's base helper.
	void set_prefix(const String &p_prefix) { prefix = p_prefix; }
	template <typename G>
	void set_count_getter(G p_getter) { count_getter = make_method_bind(p_getter); }
	template <typename F>
	void set_property_filter(F p_filter) { property_filter = make_method_bind(p_filter); }
	template <typename S, typename G>
	void add_indexed_property(const PropertyInfo &p_info, const Variant &p_default, S p_setter, G p_getter) {
		_add_indexed_property(p_info, p_default, make_method_bind(p_setter), make_method_bind(p_getter));
	}
	// A property read through the owner's own property of the full name and never written here.
	void add_indexed_property(const PropertyInfo &p_info, const Variant &p_default) { _add_indexed_property(p_info, p_default, nullptr, nullptr); }
	static void register_base_helper(const StringName &p_class, PropertyListHelper *p_helper);
	bool has_properties() const { return !properties.is_empty(); }

	// ---- Instance set-up, in every constructor of the owning class.
	void init_for_object(const PropertyListHelper *p_base, Object *p_object);
	void set_allow_set_beyond_count(bool p_allow) { allow_set_beyond_count = p_allow; }

	// ---- Queries the owning class forwards; each answers false for a name that is not its own.
	void get_property_list(List<PropertyInfo> *p_list) const;
	bool property_get_value(const String &p_name, Variant &r_value) const;
	bool property_set_value(const String &p_name, const Variant &p_value) const;
	bool property_can_revert(const String &p_name) const;
	bool property_get_revert(const String &p_name, Variant &r_value) const;
	// The name's form alone, without the index range: r_index receives the parsed index.
	bool is_property_valid(const String &p_name, int *r_index = nullptr) const;

	// ---- Shutdown: frees the method binds of every registered base helper.
	static void release_base_helpers();
};
