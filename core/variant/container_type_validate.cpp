// The out-of-line part of the container element check: conversion to the declared type, the class
// and script tests of object elements with their three refusal messages, the acceptance test
// between two declarations, and the default value of a new slot.
#include "core/variant/container_type_validate.h"

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/variant/variant_internal.h"

bool container_convert_value(const Variant &p_value, Variant::Type p_type, Variant &r_result) {
	if (!Variant::can_convert_strict(p_value.get_type(), p_type)) {
		return false;
	}
	const Variant *args[1] = { &p_value };
	Callable::CallError ce;
	Variant converted;
	Variant::construct(p_type, converted, args, 1, ce);
	if (ce.error != Callable::CallError::CALL_OK) {
		// The partly built result is discarded; r_result stays as it was.
		return false;
	}
	r_result = std::move(converted);
	return true;
}

Variant ContainerTypeValidate::default_value() const {
	Variant value;
	if (type != Variant::NIL && type != Variant::OBJECT && uint32_t(type) < uint32_t(Variant::VARIANT_MAX)) {
		VariantInternalAccess::initialize(&value, type);
	}
	return value;
}

bool ContainerTypeValidate::_internal_validate(Variant &p_variant, const char *p_operation) const {
	if (type == Variant::NIL) {
		return true;
	}
	if (p_variant.get_type() != type) {
		if (p_variant.get_type() == Variant::NIL && type == Variant::OBJECT) {
			// A null object.
			return true;
		}
		Variant converted;
		if (container_convert_value(p_variant, type, converted)) {
			p_variant = std::move(converted);
			return true;
		}
		FAIL_V_MSG(false, vformat("Attempted to %s a variable of type '%s' into a %s of type '%s'.", String(p_operation), Variant::get_type_name(p_variant.get_type()), container_name, Variant::get_type_name(type)));
	}
	if (type != Variant::OBJECT) {
		return true;
	}
	return _internal_validate_object(p_variant, p_operation);
}

bool ContainerTypeValidate::_internal_validate_object(const Variant &p_variant, const char *p_operation) const {
	CHECK_FAIL_V(p_variant.get_type() != Variant::OBJECT, false);

	// The held object is read through the object database, so an object freed behind the value's
	// back counts as a null object and is never touched.
	Object *object = p_variant.get_validated_object();
	if (object == nullptr) {
		return true;
	}
	if (class_name == StringName()) {
		return true;
	}
	const StringName &object_class = object->get_type_name();
	if (object_class != class_name && !ClassDB::is_parent_class(object_class, class_name)) {
		FAIL_V_MSG(false, vformat("Attempted to %s an object of type '%s' into a %s, which does not inherit from '%s'.", String(p_operation), object_class, container_name, class_name));
	}
	if (script.is_null()) {
		return true;
	}
	const Ref<Script> attached = object->get_script();
	if (attached.is_null() || !attached->inherits_script(script)) {
		FAIL_V_MSG(false, vformat("Attempted to %s an object into a %s, that does not inherit from '%s'.", String(p_operation), container_name, script->get_type_name()));
	}
	return true;
}

bool ContainerTypeValidate::accepts_all_of(const ContainerTypeValidate &p_other) const {
	if (type != p_other.type) {
		return false;
	}
	if (type != Variant::OBJECT) {
		return true;
	}
	if (class_name == StringName()) {
		return true;
	}
	if (p_other.class_name == StringName()) {
		return false;
	}
	if (class_name != p_other.class_name && !ClassDB::is_parent_class(p_other.class_name, class_name)) {
		return false;
	}
	if (script.is_null()) {
		return true;
	}
	if (p_other.script.is_null()) {
		return false;
	}
	if (script != p_other.script && !p_other.script->inherits_script(script)) {
		return false;
	}
	return true;
}
