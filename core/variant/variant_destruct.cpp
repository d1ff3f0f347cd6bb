// The table of pointer destructors indexed by Variant type, filled once at start-up on the main
// thread and read without locks afterwards. Entries stay null for types whose raw values own
// nothing (numbers, math values, RID, and Object, whose raw value is a bare pointer).
#include "core/variant/variant_destruct.h"

#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

namespace {

// Static storage: all null until register_destructors runs. Nothing clears it at shutdown; the
// functions it points to live as long as the program.
Variant::PTRDestructor destruct_pointers[Variant::VARIANT_MAX] = {};

template <typename T>
void add_destructor(Variant::Type p_type) {
	destruct_pointers[p_type] = &VariantDestruct<T>::ptr_destruct;
}

} // namespace

void Variant::register_destructors() {
	add_destructor<String>(STRING);
	add_destructor<StringName>(STRING_NAME);
	add_destructor<NodePath>(NODE_PATH);
	add_destructor<Callable>(CALLABLE);
	// A signal owns only its name; its object id needs no release.
	add_destructor<Signal>(SIGNAL);
	add_destructor<Dictionary>(DICTIONARY);
	add_destructor<Array>(ARRAY);
	add_destructor<PackedByteArray>(PACKED_BYTE_ARRAY);
	add_destructor<PackedInt32Array>(PACKED_INT32_ARRAY);
	add_destructor<PackedInt64Array>(PACKED_INT64_ARRAY);
	add_destructor<PackedFloat32Array>(PACKED_FLOAT32_ARRAY);
	add_destructor<PackedFloat64Array>(PACKED_FLOAT64_ARRAY);
	add_destructor<PackedStringArray>(PACKED_STRING_ARRAY);
	add_destructor<PackedVector2Array>(PACKED_VECTOR2_ARRAY);
	add_destructor<PackedVector3Array>(PACKED_VECTOR3_ARRAY);
	add_destructor<PackedColorArray>(PACKED_COLOR_ARRAY);
	add_destructor<PackedVector4Array>(PACKED_VECTOR4_ARRAY);
}

Variant::PTRDestructor Variant::get_ptr_destructor(Type p_type) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	return destruct_pointers[p_type];
}
