// ContainerTypeValidate: the element-type declaration of a typed Array or of one side of a typed
// Dictionary, and the check every value entering (or searched in) such a container passes. The
// check may convert the value to the declared type; what it refuses it reports in one fixed set of
// messages, and the caller then makes its own report.
#pragma once

#include "core/object/script_language.h"
#include "core/string/string_name.h"
#include "core/variant/variant.h"

// A declared element type as containers hand it in and out: a built-in type, and for OBJECT
// optionally a class (empty accepts any) and a script (null accepts any).
struct ContainerElementType {
	Variant::Type type = Variant::NIL;
	StringName class_name;
	Ref<Script> script;

	ContainerElementType() {}
	ContainerElementType(Variant::Type p_type, const StringName &p_class_name = StringName(), const Ref<Script> &p_script = Ref<Script>()) :
			type(p_type), class_name(p_class_name), script(p_script) {}
};

// Kept by the containers' typing operations, not by the validator: class_name is non-empty only
// for OBJECT, script is set only together with a class_name, and a validator is typed once.
// Copying takes new references on the name and the script and keeps the container_name pointer.
struct ContainerTypeValidate {
	Variant::Type type = Variant::NIL;
	StringName class_name;
	Ref<Script> script;
	// The word naming the container in messages: "TypedArray", "TypedDictionary.Key", ….
	const char *container_name = "container";

	// The check of every insertion and search: true when the value is acceptable, possibly after
	// it was replaced by its conversion to the declared type. False after an error report, with
	// the value unchanged. An untyped validator costs one comparison, a same-type plain value two.
	ZN_INLINE bool validate(Variant &p_variant, const char *p_operation = "use") const {
		if (type == Variant::NIL) {
			return true;
		}
		if (p_variant.get_type() == type && type != Variant::OBJECT) {
			return true;
		}
		return _internal_validate(p_variant, p_operation);
	}

	// The object part of the check alone, for a value known to be an OBJECT.
	ZN_INLINE bool validate_object(const Variant &p_variant, const char *p_operation = "use") const {
		return _internal_validate_object(p_variant, p_operation);
	}

	// Whether every value p_other admits is admitted here without conversion, so elements can be
	// shared between the two containers without checking each.
	bool accepts_all_of(const ContainerTypeValidate &p_other) const;

	// Same type, same interned class name, same script object; container_name is not compared.
	ZN_INLINE bool operator==(const ContainerTypeValidate &p_other) const {
		return type == p_other.type && class_name == p_other.class_name && script == p_other.script;
	}
	ZN_INLINE bool operator!=(const ContainerTypeValidate &p_other) const { return !(*this == p_other); }

	// The declaration as a plain record (copies of the three fields).
	ContainerElementType get_element_type() const { return ContainerElementType(type, class_name, script); }

	// The value a new slot of a container of this type receives: nil for an untyped validator and
	// for OBJECT (a null object is stored as nil), otherwise the type's zero or default value (a
	// fresh container for ARRAY, DICTIONARY and the packed arrays).
	Variant default_value() const;

	bool _internal_validate(Variant &p_variant, const char *p_operation) const;
	bool _internal_validate_object(const Variant &p_variant, const char *p_operation) const;
};

// A value made of p_type from a value of another type by the one-argument construction of p_type
// (Variant::construct, which needs the constructor registry filled at start-up): used by the
// validators and by the whole-container assignments. False, with r_result unchanged, when the
// strict conversion table has no way from the value's type to p_type or the construction fails.
bool container_convert_value(const Variant &p_value, Variant::Type p_type, Variant &r_result);
