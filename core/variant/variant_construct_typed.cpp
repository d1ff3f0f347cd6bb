// The typed-container constructors: a new Array or Dictionary typed from its arguments and filled
// from a base container, which is neither shared nor changed.

#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_construct.h"

// ---- Array (base, type, class_name, script).

void VariantConstructTypedArray::construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
	// The checks run in argument order and return at the first mismatch, before r_base is written,
	// so a failed call reports one argument and leaves the target as it was.
	if (p_args[0]->get_type() != Variant::ARRAY) {
		variant_construct_invalid_argument(r_error, 0, Variant::ARRAY);
		return;
	}
	if (p_args[1]->get_type() != Variant::INT) {
		variant_construct_invalid_argument(r_error, 1, Variant::INT);
		return;
	}
	// Both string types are accepted here, though the reported expectation is STRING_NAME.
	const Variant::Type class_name_type = p_args[2]->get_type();
	if (class_name_type != Variant::STRING && class_name_type != Variant::STRING_NAME) {
		variant_construct_invalid_argument(r_error, 2, Variant::STRING_NAME);
		return;
	}
	// The class name goes through the conversion operator, not a payload read, because it may
	// still be a STRING. The script is passed on without a check, whatever it holds.
	const Array typed(VariantPayload<Array>::get(p_args[0]), uint32_t(*VariantInternalAccess::get_int(p_args[1])), p_args[2]->operator StringName(), *p_args[3]);
	variant_construct_store<Array>(&r_base, typed);
}

// Nothing is checked: the caller must pass ARRAY, INT and STRING_NAME in that order. A STRING
// class name, fine for construct(), must not arrive here because the payload is read directly as a
// StringName.
void VariantConstructTypedArray::validated_construct(Variant *r_base, const Variant **p_args) {
	const Array typed(VariantPayload<Array>::get(p_args[0]), uint32_t(*VariantInternalAccess::get_int(p_args[1])), VariantPayload<StringName>::get(p_args[2]), *p_args[3]);
	variant_construct_store<Array>(r_base, typed);
}

// The arguments point at native values, not Variants, except the script; the type number arrives
// as an int64_t and is cut to 32 bits.
void VariantConstructTypedArray::ptr_construct(void *r_base, const void **p_args) {
	const Array &base = *static_cast<const Array *>(p_args[0]);
	const uint32_t type = uint32_t(*static_cast<const int64_t *>(p_args[1]));
	const StringName &class_name = *static_cast<const StringName *>(p_args[2]);
	const Variant &script = *static_cast<const Variant *>(p_args[3]);
	// Placement construction destroys nothing first, so r_base must be raw storage, not a live
	// Array.
	memnew_placement(r_base, Array(base, type, class_name, script));
}

Variant::Type VariantConstructTypedArray::get_argument_type(int p_arg) {
	// NIL stands for the script, which construct() leaves unchecked.
	static constexpr Variant::Type types[] = { Variant::ARRAY, Variant::INT, Variant::STRING_NAME, Variant::NIL };
	CHECK_INDEX_V(p_arg, 4, Variant::VARIANT_MAX);
	return types[p_arg];
}

// ---- Dictionary (base, key_type, key_class_name, key_script, value_type, value_class_name,
// value_script).

void VariantConstructTypedDictionary::construct(Variant &r_base, const Variant **p_args, Callable::CallError &r_error) {
	// Checked in argument order; the scripts (3 and 6) may hold anything.
	static constexpr int checked[] = { 0, 1, 2, 4, 5 };
	for (int arg : checked) {
		const Variant::Type expected = get_argument_type(arg);
		if (p_args[arg]->get_type() != expected) {
			variant_construct_invalid_argument(r_error, arg, expected);
			return;
		}
	}
	// Each payload that validated_construct() reads without a check has now been proven to have
	// its type, the class names being strictly STRING_NAME.
	validated_construct(&r_base, p_args);
}

void VariantConstructTypedDictionary::validated_construct(Variant *r_base, const Variant **p_args) {
	// Arguments 1 to 3 describe the keys and 4 to 6 the values, in the same order: type, class
	// name, script.
	const Dictionary typed(VariantPayload<Dictionary>::get(p_args[0]),
			uint32_t(*VariantInternalAccess::get_int(p_args[1])), VariantPayload<StringName>::get(p_args[2]), *p_args[3],
			uint32_t(*VariantInternalAccess::get_int(p_args[4])), VariantPayload<StringName>::get(p_args[5]), *p_args[6]);
	variant_construct_store<Dictionary>(r_base, typed);
}

void VariantConstructTypedDictionary::ptr_construct(void *r_base, const void **p_args) {
	const Dictionary &base = *static_cast<const Dictionary *>(p_args[0]);
	const uint32_t key_type = uint32_t(*static_cast<const int64_t *>(p_args[1]));
	const StringName &key_class_name = *static_cast<const StringName *>(p_args[2]);
	const Variant &key_script = *static_cast<const Variant *>(p_args[3]);
	const uint32_t value_type = uint32_t(*static_cast<const int64_t *>(p_args[4]));
	const StringName &value_class_name = *static_cast<const StringName *>(p_args[5]);
	const Variant &value_script = *static_cast<const Variant *>(p_args[6]);
	// As with the array, r_base must be uninitialised storage.
	memnew_placement(r_base, Dictionary(base, key_type, key_class_name, key_script, value_type, value_class_name, value_script));
}

Variant::Type VariantConstructTypedDictionary::get_argument_type(int p_arg) {
	// construct() takes its expected types from this table, so its order must match the argument
	// order.
	static constexpr Variant::Type types[] = { Variant::DICTIONARY, Variant::INT, Variant::STRING_NAME, Variant::NIL, Variant::INT, Variant::STRING_NAME, Variant::NIL };
	CHECK_INDEX_V(p_arg, 7, Variant::VARIANT_MAX);
	return types[p_arg];
}
