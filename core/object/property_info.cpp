// PropertyInfo and MethodInfo construction, the method signature hash, and the helpers that turn
// native type and enumeration names into the names scripts see.

#include "core/object/property_info.h"

#include "core/extension/qzextension_interface.h"

#include "core/templates/hashfuncs.h"
#include "core/variant/array.h"
#include "core/variant/type_info.h"

#include <cstring>

// Builds descriptions, hashes method signatures and carries names and records between native and
// engine forms. The extension half is a round trip: qzextension_validate_property lends a property
// out as a C record, and qzextension_property_info_to_engine rebuilds it once the callback
// accepts. The two name helpers for enumerations and signatures work on text alone and share no
// state with the rest.
PropertyInfo::PropertyInfo(Variant::Type p_type, const String &p_name, PropertyHint p_hint, const String &p_hint_string, uint32_t p_usage, const StringName &p_class_name) :
		type(p_type),
		name(p_name),
		hint(p_hint),
		hint_string(p_hint_string),
		usage(p_usage) {
	if (hint == PROPERTY_HINT_RESOURCE_TYPE) {
		class_name = StringName(hint_string);
	} else {
		class_name = p_class_name;
	}
}

PropertyInfo::PropertyInfo(const StringName &p_class_name) :
		type(Variant::OBJECT),
		class_name(p_class_name) {}

PropertyInfo &PropertyInfo::operator=(PropertyInfo &&p_from) {
	// Without this check a self-move would reach the clearing steps below and wipe the object's
	// own name, class name and hint string.
	if (this == &p_from) {
		return *this;
	}
	type = p_from.type;
	name = std::move(p_from.name);
	class_name = std::move(p_from.class_name);
	hint = p_from.hint;
	hint_string = std::move(p_from.hint_string);
	usage = p_from.usage;
	// The source keeps no text whatever the string types' own move leaves behind.
	p_from.name = String();
	p_from.class_name = StringName();
	p_from.hint_string = String();
	return *this;
}

uint32_t MethodInfo::get_compatibility_hash() const {
	// A NIL return type alone means no result. With PROPERTY_USAGE_NIL_IS_VARIANT it means a
	// result of any type, so the two cases hash differently.
	const bool has_return = return_val.type != Variant::NIL || (return_val.usage & PROPERTY_USAGE_NIL_IS_VARIANT);

	uint32_t hash = hash_murmur3_one_32(has_return ? 1 : 0);
	// Each step feeds the previous hash into the next, so order counts. Moving, adding or dropping
	// a step changes the results, and hashes that extensions already hold stop matching.
	hash = hash_murmur3_one_32(uint32_t(arguments.size()), hash);

	if (has_return) {
		hash = hash_murmur3_one_32(uint32_t(return_val.type), hash);
		if (return_val.class_name != StringName()) {
			hash = hash_murmur3_one_32(return_val.class_name.hash(), hash);
		}
	}

	for (const PropertyInfo &arg : arguments) {
		hash = hash_murmur3_one_32(uint32_t(arg.type), hash);
		// An empty class name adds no step: a plain integer argument mixes one word, an object
		// argument with a class mixes two.
		if (arg.class_name != StringName()) {
			hash = hash_murmur3_one_32(arg.class_name.hash(), hash);
		}
	}

	hash = hash_murmur3_one_32(uint32_t(default_arguments.size()), hash);
	for (const Variant &value : default_arguments) {
		hash = hash_murmur3_one_32(value.hash(), hash);
	}

	// Other flag bits stay out: flags 1 (normal) and 9 (normal and virtual) both mix 0 here and 0
	// for vararg.
	hash = hash_murmur3_one_32((flags & METHOD_FLAG_CONST) ? 1 : 0, hash);
	hash = hash_murmur3_one_32((flags & METHOD_FLAG_VARARG) ? 1 : 0, hash);

	return hash_fmix32(hash);
}

String enum_script_name(const String &p_native_name) {
	// With false, split drops empty parts, so "::Error" yields the single part "Error" and comes
	// back unqualified.
	const Vector<String> parts = p_native_name.split("::", false);
	if (parts.size() > 2) {
		return parts[parts.size() - 2] + "." + parts[parts.size() - 1];
	}
	return String(".").join(parts);
}

String enum_script_name(const char *p_native_name) {
	return enum_script_name(String(p_native_name));
}

String native_type_name_from_signature(const char *p_signature) {
	// g++ writes "... [with T = Name]" (other template parameters follow after "; "), clang
	// "... [T = Name]".
	if (!p_signature) {
		return String();
	}
	const char *start = std::strstr(p_signature, "T = ");
	if (!start) {
		return String();
	}
	start += 4;
	const char *end = start;
	// Counts open brackets so that only a ']' or ';' outside them ends the name. In "[T =
	// Foo<int[2]>]" the inner ']' is met at depth 2 and passed over, the last one at depth 0,
	// giving "Foo<int[2]>".
	int depth = 0;
	while (*end) {
		const char c = *end;
		if (c == '<' || c == '(' || c == '[') {
			depth++;
		} else if (c == '>' || c == ')') {
			depth--;
		} else if (c == ']' || c == ';') {
			if (depth == 0) {
				break;
			}
			if (c == ']') {
				depth--;
			}
		}
		end++;
	}
	// Anonymous namespaces are no part of a name scripts could use.
	static const char *const anonymous_prefixes[] = { "{anonymous}::", "(anonymous namespace)::" };
	for (const char *prefix : anonymous_prefixes) {
		const size_t length = std::strlen(prefix);
		// Loops to strip repeated prefixes: "{anonymous}::{anonymous}::Mode" becomes "Mode". Only
		// leading ones go, and the strict comparison leaves at least one character.
		while (size_t(end - start) > length && std::strncmp(start, prefix, length) == 0) {
			start += length;
		}
	}
	return String::parse_utf8(start, int(end - start));
}

Array variant_vector_to_array(const Vector<Variant> &p_vector) {
	Array array;
	for (const Variant &value : p_vector) {
		array.push_back(value);
	}
	return array;
}

// ---- Extension property records.

PropertyInfo qzextension_property_info_to_engine(const QZExtensionPropertyInfo &p_info) {
	PropertyInfo info;
	info.type = Variant::Type(p_info.type);
	if (p_info.name) {
		info.name = String(*static_cast<const StringName *>(p_info.name));
	}
	if (p_info.class_name) {
		info.class_name = *static_cast<const StringName *>(p_info.class_name);
	}
	info.hint = PropertyHint(p_info.hint);
	if (p_info.hint_string) {
		info.hint_string = *static_cast<const String *>(p_info.hint_string);
	}
	info.usage = p_info.usage;
	return info;
}

void qzextension_validate_property(PropertyInfo &r_property, uint8_t (*p_validate)(void *p_instance, QZExtensionPropertyInfo *r_record), void *p_instance) {
	// The record carries names as StringName while the property stores a String. This local must
	// outlive the callback and the read-back, since record.name points to it.
	StringName name(r_property.name);
	QZExtensionPropertyInfo record;
	record.type = QZExtensionVariantType(r_property.type);
	record.name = &name;
	record.class_name = &r_property.class_name;
	record.hint = uint32_t(r_property.hint);
	record.hint_string = &r_property.hint_string;
	record.usage = r_property.usage;
	// On zero the property's type, hint and usage stay as they were, because the record held only
	// copies of them.
	if (p_validate(p_instance, &record) == 0) {
		return;
	}
	// Read every field before writing any: the record may still point into the property.
	const PropertyInfo updated = qzextension_property_info_to_engine(record);
	r_property = updated;
}
