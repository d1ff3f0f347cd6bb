// Accessor tables of the built-in types: named members (Vector2.x, Rect2.end, Color.r8), the
// indexed access of each indexable type, and the keyed access of dictionaries and objects. Each
// entry carries a checked form, a validated form (types known) and a pointer form (raw values).
#pragma once

#include "core/templates/local_vector.h"
#include "core/variant/variant.h"

struct VariantSetterGetterInfo {
	void (*setter)(Variant *p_base, const Variant *p_value, bool &r_valid) = nullptr;
	void (*getter)(const Variant *p_base, Variant &r_value) = nullptr;
	Variant::ValidatedSetter validated_setter = nullptr;
	Variant::ValidatedGetter validated_getter = nullptr;
	Variant::PTRSetter ptr_setter = nullptr;
	Variant::PTRGetter ptr_getter = nullptr;
	Variant::Type member_type = Variant::NIL;
};

struct VariantIndexedSetterGetterInfo {
	void (*setter)(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_valid, bool *r_oob) = nullptr;
	void (*getter)(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob) = nullptr;
	Variant::ValidatedIndexedSetter validated_setter = nullptr;
	Variant::ValidatedIndexedGetter validated_getter = nullptr;
	Variant::PTRIndexedSetter ptr_setter = nullptr;
	Variant::PTRIndexedGetter ptr_getter = nullptr;
	uint64_t (*get_size)(const Variant *p_base) = nullptr;
	// NIL: any value.
	Variant::Type element_type = Variant::NIL;
	uint32_t element_usage = 0;
	bool valid = false;
};

struct VariantKeyedSetterGetterInfo {
	Variant::ValidatedKeyedSetter validated_setter = nullptr;
	Variant::ValidatedKeyedGetter validated_getter = nullptr;
	Variant::ValidatedKeyedChecker validated_checker = nullptr;
	Variant::PTRKeyedSetter ptr_setter = nullptr;
	Variant::PTRKeyedGetter ptr_getter = nullptr;
	Variant::PTRKeyedChecker ptr_checker = nullptr;
	bool valid = false;
};

extern LocalVector<VariantSetterGetterInfo> member_accessor_table[Variant::VARIANT_MAX];
extern LocalVector<StringName> member_name_table[Variant::VARIANT_MAX];
extern VariantIndexedSetterGetterInfo indexed_accessor_table[Variant::VARIANT_MAX];
extern VariantKeyedSetterGetterInfo keyed_accessor_table[Variant::VARIANT_MAX];

void register_member_accessors();
void register_indexed_accessors();
