// Dictionary forms of property and method descriptions: what scripts and extensions see from the
// reflection lists ("name", "class_name", "type", "hint", "hint_string", "usage"; "name",
// "args", "default_args", "flags", "id", "return"), and the conversions back.

#include "core/object/property_info.h"

#include "core/templates/list.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

// Converts descriptions to dictionaries and back in two layers: a method's dictionary nests
// property dictionaries for its arguments and return value, and MethodInfo::from_dict passes each
// of them to PropertyInfo::from_dict. Reading tolerates gaps, as an absent key leaves the field at
// its struct default. Key spellings must therefore agree in both directions, or a value is dropped
// without an error.
PropertyInfo::operator Dictionary() const {
	Dictionary d;
	d["name"] = name;
	d["class_name"] = class_name;
	d["type"] = int32_t(type);
	d["hint"] = int32_t(hint);
	d["hint_string"] = hint_string;
	d["usage"] = usage;
	return d;
}

PropertyInfo PropertyInfo::from_dict(const Dictionary &p_dict) {
	PropertyInfo pi;
	if (p_dict.has("type")) {
		// Kept as a plain integer until the range check, so -1 or VARIANT_MAX becomes NIL.
		const int32_t type = int32_t(p_dict["type"]);
		// Every table indexed by type trusts the code: an unknown one reads as "no type".
		pi.type = (type >= 0 && type < Variant::VARIANT_MAX) ? Variant::Type(type) : Variant::NIL;
	}
	if (p_dict.has("name")) {
		pi.name = p_dict["name"].operator String();
	}
	if (p_dict.has("class_name")) {
		pi.class_name = p_dict["class_name"].operator StringName();
	}
	if (p_dict.has("hint")) {
		pi.hint = PropertyHint(int32_t(p_dict["hint"]));
	}
	if (p_dict.has("hint_string")) {
		pi.hint_string = p_dict["hint_string"].operator String();
	}
	if (p_dict.has("usage")) {
		pi.usage = uint32_t(p_dict["usage"]);
	}
	return pi;
}

MethodInfo::operator Dictionary() const {
	Dictionary d;
	d["name"] = name;
	d["args"] = property_list_to_array(arguments);
	// Left untyped, unlike the argument list, because default values may be of different types.
	Array defaults;
	for (int64_t i = 0; i < default_arguments.size(); i++) {
		defaults.push_back(default_arguments[i]);
	}
	d["default_args"] = defaults;
	d["flags"] = flags;
	d["id"] = id;
	// Written even when the method returns nothing; its type is then NIL.
	d["return"] = Dictionary(return_val);
	return d;
}

MethodInfo MethodInfo::from_dict(const Dictionary &p_dict) {
	MethodInfo mi;
	if (p_dict.has("name")) {
		mi.name = p_dict["name"].operator String();
	}
	if (p_dict.has("args")) {
		const Array args = p_dict["args"];
		for (int i = 0; i < args.size(); i++) {
			const Dictionary arg = args.get(i);
			mi.arguments.push_back(PropertyInfo::from_dict(arg));
		}
	}
	if (p_dict.has("default_args")) {
		const Array defaults = p_dict["default_args"];
		for (int i = 0; i < defaults.size(); i++) {
			// Order must be kept, since defaults align with the end of the argument list: with
			// three arguments and two defaults, they belong to the second and third.
			mi.default_arguments.push_back(defaults.get(i));
		}
	}
	if (p_dict.has("return")) {
		mi.return_val = PropertyInfo::from_dict(p_dict["return"].operator Dictionary());
	}
	// Without this key the flags remain METHOD_FLAGS_DEFAULT, which is 1.
	if (p_dict.has("flags")) {
		mi.flags = uint32_t(p_dict["flags"]);
	}
	return mi;
}

Array property_list_to_array(const Vector<PropertyInfo> &p_list) {
	Array array;
	// The type is set before the first push, so an empty list also yields an array typed to
	// Dictionary.
	array.set_typed(Variant::DICTIONARY, StringName(), Variant());
	for (int64_t i = 0; i < p_list.size(); i++) {
		array.push_back(Dictionary(p_list[i]));
	}
	return array;
}

// Gives the same array as the Vector overload for the same elements, so a change to one belongs in
// both.
Array property_list_to_array(const List<PropertyInfo> &p_list) {
	Array array;
	array.set_typed(Variant::DICTIONARY, StringName(), Variant());
	for (const PropertyInfo &pi : p_list) {
		array.push_back(Dictionary(pi));
	}
	return array;
}
