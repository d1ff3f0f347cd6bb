// Interface functions on Variant values: creation, calls, member and key access, iteration,
// hashing and conversion, plus the lookups that hand libraries the engine's own typed pointer
// functions (constructors, operators, accessors, built-in methods, utility functions).
#include "core/extension/qzextension_interface_functions.h"

#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/projection.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include <atomic>
#include <cstddef>

// The value layout libraries rely on: 24 bytes, the type code first, the payload at byte 8, an
// object's id at byte 8 and its pointer at byte 16.
static_assert(sizeof(Variant) == 24);
// Type codes cross the interface as QZExtensionVariantType and are cast to the engine's enum, so
// both must have the same width.
static_assert(sizeof(Variant::Type) == sizeof(QZExtensionVariantType));
static_assert(sizeof(Variant::Operator) == sizeof(QZExtensionVariantOperator));
// Libraries set aside one pointer's width for a String or a StringName, and the functions here
// construct right into that space.
static_assert(sizeof(String) == sizeof(void *) && sizeof(StringName) == sizeof(void *));
// store_call_error copies field by field, but the two records are still held to the same size, so
// a change to the engine's record shows up at build time.
static_assert(sizeof(Callable::CallError) == sizeof(QZExtensionCallError));
static_assert(sizeof(ObjectID) == sizeof(QZExtensionObjectID));

namespace {

// Plain casts from handle to Variant, in a writable and a const form. They check nothing: the
// pointer must address a constructed Variant, so raw return slots go through memnew_placement
// instead.
ZN_INLINE Variant *vptr(QZExtensionVariantPtr p_ptr) {
	return static_cast<Variant *>(p_ptr);
}

ZN_INLINE const Variant *vptr(QZExtensionConstVariantPtr p_ptr) {
	return static_cast<const Variant *>(p_ptr);
}

// Gives a reference to the library's own StringName. The functions below copy it into a local
// before calling the engine, so the name stays valid even if the library's one is released during
// the call.
ZN_INLINE const StringName &vname(QZExtensionConstStringNamePtr p_ptr) {
	return *static_cast<const StringName *>(p_ptr);
}

// Convention 7: the engine's record starts at success; the caller's copy is written only when given.
ZN_INLINE void store_call_error(const Callable::CallError &p_error, QZExtensionCallError *r_error) {
	// r_error is optional, unlike the flag pointers, which store_flag writes without a test.
	if (r_error) {
		r_error->error = int32_t(p_error.error);
		r_error->argument = p_error.argument;
		r_error->expected = p_error.expected;
	}
}

// Byte flags written out are 0 or 1.
ZN_INLINE void store_flag(QZExtensionBool *r_flag, bool p_value) {
	*r_flag = p_value ? 1 : 0;
}

// ---- From-type converters: build a Variant from a native value of the type.

template <typename T>
void variant_from_type(QZExtensionUninitializedVariantPtr r_dest, QZExtensionTypePtr p_src) {
	// Copy-constructs the value into a new Variant. The destination is raw storage, so nothing is
	// destroyed there, and the source stays with the library.
	memnew_placement(r_dest, Variant(*static_cast<const T *>(p_src)));
}

// A bool crosses the interface as one byte. It is read as uint8_t and compared with 0, so a byte
// of 2 also counts as true, whereas reading it as a C++ bool would be undefined.
template <>
void variant_from_type<bool>(QZExtensionUninitializedVariantPtr r_dest, QZExtensionTypePtr p_src) {
	memnew_placement(r_dest, Variant(*static_cast<const uint8_t *>(p_src) != 0));
}

// p_src is the address of a slot holding the object pointer, not the address of the object, hence
// the extra level of indirection.
template <>
void variant_from_type<Object *>(QZExtensionUninitializedVariantPtr r_dest, QZExtensionTypePtr p_src) {
	memnew_placement(r_dest, Variant(*static_cast<Object *const *>(p_src)));
}

// ---- To-type converters: the Variant's conversion into uninitialized native storage.

template <typename T>
void type_from_variant(QZExtensionUninitializedTypePtr r_dest, QZExtensionVariantPtr p_src) {
	// The cast runs Variant's own conversion to T, so a value of another type is converted rather
	// than refused here. The result is constructed in raw storage, and the library has to destroy
	// it later.
	memnew_placement(r_dest, T(static_cast<T>(*vptr(p_src))));
}

// Uses the truth test instead of a cast, so a Variant of another type gives its truth value, and
// the byte written is exactly 0 or 1.
template <>
void type_from_variant<bool>(QZExtensionUninitializedTypePtr r_dest, QZExtensionVariantPtr p_src) {
	*static_cast<uint8_t *>(r_dest) = vptr(p_src)->booleanize() ? 1 : 0;
}

template <>
void type_from_variant<Object *>(QZExtensionUninitializedTypePtr r_dest, QZExtensionVariantPtr p_src) {
	// The stored pointer as it is: liveness is the library's concern (it has the id for that).
	*static_cast<Object **>(r_dest) = static_cast<Object *>(*vptr(p_src));
}

// ---- Internal getters: where a Variant of the type keeps its value.

void *internal_payload(QZExtensionVariantPtr p_self) {
	// The payload's address is all that matters, so uint8_t serves as a neutral type and one
	// function covers every type stored inline.
	return VariantInternalAccess::get_inline<uint8_t>(vptr(p_self));
}

// For types too large for the Variant itself. Of its 24 bytes, 16 remain after the payload offset
// of 8: a Color of four floats fits, but an AABB made of two 12-byte vectors needs 24, so its
// value lives elsewhere and its address is fetched through VariantPayload.
template <typename T>
void *internal_pooled(QZExtensionVariantPtr p_self) {
	return VariantPayload<T>::ptrw(vptr(p_self));
}

// Returns the address of the pointer slot inside the Variant, so the library dereferences once to
// get the object. This matches the slot convention of the Object converters above.
void *internal_object(QZExtensionVariantPtr p_self) {
	return &VariantInternalAccess::get_obj_data(vptr(p_self))->obj;
}

// T is the element type here, while the two converters of the same row work on Vector<T>.
template <typename T>
void *internal_packed(QZExtensionVariantPtr p_self) {
	return VariantInternalAccess::get_packed<T>(vptr(p_self));
}

// One row per type: how to make a Variant from the native value, how to get the native value back,
// and how to find it in place. Each column is handed out by its own lookup function further down.
struct VariantTypeFunctions {
	QZExtensionVariantFromTypeConstructorFunc from_type;
	QZExtensionTypeFromVariantConstructorFunc to_type;
	QZExtensionVariantGetInternalPtrFunc internal;
};

// Row builder for values held directly in the Variant. The three builders differ in the internal
// getter, so a type listed under the wrong one would send libraries to the wrong address.
template <typename T>
constexpr VariantTypeFunctions inline_type() {
	return { &variant_from_type<T>, &type_from_variant<T>, &internal_payload };
}

// Row builder for types whose value lives outside the Variant; the converters are the same
// templates as for inline types.
template <typename T>
constexpr VariantTypeFunctions pooled_type() {
	return { &variant_from_type<T>, &type_from_variant<T>, &internal_pooled<T> };
}

// Takes the element type and wraps it in Vector for the converters, so the row for bytes is
// written packed_type<uint8_t>().
template <typename T>
constexpr VariantTypeFunctions packed_type() {
	return { &variant_from_type<Vector<T>>, &type_from_variant<Vector<T>>, &internal_packed<T> };
}

// Indexed by type code; row 0 (nil) has no functions.
const VariantTypeFunctions variant_type_functions[Variant::VARIANT_MAX] = {
	{ nullptr, nullptr, nullptr },
	inline_type<bool>(),
	inline_type<int64_t>(),
	inline_type<double>(),
	inline_type<String>(),
	inline_type<Vector2>(),
	inline_type<Vector2i>(),
	inline_type<Rect2>(),
	inline_type<Rect2i>(),
	inline_type<Vector3>(),
	inline_type<Vector3i>(),
	pooled_type<Transform2D>(),
	inline_type<Vector4>(),
	inline_type<Vector4i>(),
	inline_type<Plane>(),
	inline_type<Quaternion>(),
	pooled_type<AABB>(),
	pooled_type<Basis>(),
	pooled_type<Transform3D>(),
	pooled_type<Projection>(),
	inline_type<Color>(),
	inline_type<StringName>(),
	inline_type<NodePath>(),
	inline_type<RID>(),
	{ &variant_from_type<Object *>, &type_from_variant<Object *>, &internal_object },
	inline_type<Callable>(),
	inline_type<Signal>(),
	inline_type<Dictionary>(),
	inline_type<Array>(),
	packed_type<uint8_t>(),
	packed_type<int32_t>(),
	packed_type<int64_t>(),
	packed_type<float>(),
	packed_type<double>(),
	packed_type<String>(),
	packed_type<Vector2>(),
	packed_type<Vector3>(),
	packed_type<Color>(),
	packed_type<Vector4>(),
};

// Guards the table index. Code 0 is refused because its row holds nulls, and VARIANT_MAX because
// it is one past the last row; code 11, for example, reaches the Transform2D row.
ZN_INLINE bool has_type_functions(QZExtensionVariantType p_type) {
	return p_type > Variant::NIL && p_type < Variant::VARIANT_MAX;
}

// The utility-function hash mismatch is reported once in the life of the process.
std::atomic<bool> utility_mismatch_reported{ false };

} // namespace

// ---- Values

static void qzextension_variant_new_copy(QZExtensionUninitializedVariantPtr r_dest, QZExtensionConstVariantPtr p_src) {
	// Whatever r_dest held before is not destroyed, so it must be raw storage or a slot already
	// passed to variant_destroy.
	memnew_placement(r_dest, Variant(*vptr(p_src)));
}

static void qzextension_variant_new_nil(QZExtensionUninitializedVariantPtr r_dest) {
	memnew_placement(r_dest, Variant);
}

static void qzextension_variant_destroy(QZExtensionVariantPtr p_self) {
	// Runs the destructor and frees no memory for the Variant itself. The slot stays with the
	// library and counts as uninitialized again, ready for another variant_new call.
	vptr(p_self)->~Variant();
}

// ---- Calls

static void qzextension_variant_call(QZExtensionVariantPtr p_self, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_return, QZExtensionCallError *r_error) {
	// The return slot becomes a nil Variant before the call. It therefore holds a live value even
	// when the call fails, and the library must destroy it in both cases.
	Variant *ret = memnew_placement(r_return, Variant);
	const StringName method = vname(p_method);
	Callable::CallError error;
	// The argument handles already are pointers to Variants, so the array is reinterpreted and not
	// copied. The const is cast away just to match the parameter type of callp.
	vptr(p_self)->callp(method, reinterpret_cast<const Variant **>(const_cast<QZExtensionConstVariantPtr *>(p_args)), int(p_argument_count), *ret, error);
	store_call_error(error, r_error);
}

static void qzextension_variant_call_static(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionUninitializedVariantPtr r_return, QZExtensionCallError *r_error) {
	Variant *ret = memnew_placement(r_return, Variant);
	const StringName method = vname(p_method);
	Callable::CallError error;
	// Works like variant_call, but the method is looked up on a type code and no instance is
	// involved.
	Variant::call_static(Variant::Type(p_type), method, reinterpret_cast<const Variant **>(const_cast<QZExtensionConstVariantPtr *>(p_args)), int(p_argument_count), *ret, error);
	store_call_error(error, r_error);
}

static void qzextension_variant_evaluate(QZExtensionVariantOperator p_op, QZExtensionConstVariantPtr p_a, QZExtensionConstVariantPtr p_b, QZExtensionUninitializedVariantPtr r_return, QZExtensionBool *r_valid) {
	Variant *ret = memnew_placement(r_return, Variant);
	// Both operands are dereferenced below, so an operator that uses one value still needs a valid
	// Variant in p_b.
	bool valid = false;
	Variant::evaluate(Variant::Operator(p_op), *vptr(p_a), *vptr(p_b), *ret, valid);
	store_flag(r_valid, valid);
}

// ---- Member, key and index access

static void qzextension_variant_set(QZExtensionVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid) {
	// The engine reports into a real bool, and store_flag then writes the library's byte. r_valid
	// must not be null in any of the access functions.
	bool valid = false;
	vptr(p_self)->set(*vptr(p_key), *vptr(p_value), &valid);
	store_flag(r_valid, valid);
}

static void qzextension_variant_set_named(QZExtensionVariantPtr p_self, QZExtensionConstStringNamePtr p_key, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid) {
	bool valid = false;
	// The local copy keeps the member name alive while the assignment runs, since setting a member
	// can run code that releases the library's name.
	const StringName key = vname(p_key);
	vptr(p_self)->set_named(key, *vptr(p_value), valid);
	store_flag(r_valid, valid);
}

static void qzextension_variant_set_keyed(QZExtensionVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid) {
	bool valid = false;
	vptr(p_self)->set_keyed(*vptr(p_key), *vptr(p_value), valid);
	store_flag(r_valid, valid);
}

// Two separate answers come back: whether the access was valid and whether the index was out of
// bounds. Both are written on every call, so both pointers are required.
static void qzextension_variant_set_indexed(QZExtensionVariantPtr p_self, QZExtensionInt p_index, QZExtensionConstVariantPtr p_value, QZExtensionBool *r_valid, QZExtensionBool *r_oob) {
	bool valid = false;
	bool oob = false;
	vptr(p_self)->set_indexed(p_index, *vptr(p_value), valid, oob);
	store_flag(r_valid, valid);
	store_flag(r_oob, oob);
}

static void qzextension_variant_get(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid) {
	bool valid = false;
	// The value is fetched and constructed in one step, and the flag is stored afterwards because
	// the fetch is what sets it. r_ret holds a live Variant even when the flag says 0, so it must
	// be destroyed either way.
	memnew_placement(r_ret, Variant(vptr(p_self)->get(*vptr(p_key), &valid)));
	store_flag(r_valid, valid);
}

static void qzextension_variant_get_named(QZExtensionConstVariantPtr p_self, QZExtensionConstStringNamePtr p_key, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid) {
	bool valid = false;
	const StringName key = vname(p_key);
	// As in set_named, the copy guards the name against code run by the lookup.
	memnew_placement(r_ret, Variant(vptr(p_self)->get_named(key, valid)));
	store_flag(r_valid, valid);
}

static void qzextension_variant_get_keyed(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid) {
	bool valid = false;
	memnew_placement(r_ret, Variant(vptr(p_self)->get_keyed(*vptr(p_key), valid)));
	store_flag(r_valid, valid);
}

static void qzextension_variant_get_indexed(QZExtensionConstVariantPtr p_self, QZExtensionInt p_index, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid, QZExtensionBool *r_oob) {
	bool valid = false;
	bool oob = false;
	// Even an out-of-bounds read constructs a Variant in r_ret; the library goes by the two flags,
	// not by the value, to detect it.
	memnew_placement(r_ret, Variant(vptr(p_self)->get_indexed(p_index, valid, oob)));
	store_flag(r_valid, valid);
	store_flag(r_oob, oob);
}

// ---- Iteration

static QZExtensionBool qzextension_variant_iter_init(QZExtensionConstVariantPtr p_self, QZExtensionUninitializedVariantPtr r_iter, QZExtensionBool *r_valid) {
	// The loop state lives in this Variant. It is constructed here and must be handed, still
	// alive, to iter_next and iter_get; the library destroys it when the loop ends, including when
	// there was nothing to visit.
	Variant *iter = memnew_placement(r_iter, Variant);
	bool valid = false;
	// The return value says whether there is an element to visit, while r_valid reports separately
	// whether the operation itself was valid. A loop runs iter_init, then iter_get and iter_next
	// in turn for as long as 1 comes back.
	const bool more = vptr(p_self)->iter_init(*iter, valid);
	store_flag(r_valid, valid);
	return more ? 1 : 0;
}

// r_iter must already be constructed by iter_init, because it is updated in place and not built
// again.
static QZExtensionBool qzextension_variant_iter_next(QZExtensionConstVariantPtr p_self, QZExtensionVariantPtr r_iter, QZExtensionBool *r_valid) {
	bool valid = false;
	const bool more = vptr(p_self)->iter_next(*vptr(r_iter), valid);
	store_flag(r_valid, valid);
	return more ? 1 : 0;
}

// Reads the element at the current state and builds it in r_ret. That is a new Variant on each
// round, so the library has to destroy it before reusing the slot.
static void qzextension_variant_iter_get(QZExtensionConstVariantPtr p_self, QZExtensionVariantPtr r_iter, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool *r_valid) {
	bool valid = false;
	memnew_placement(r_ret, Variant(vptr(p_self)->iter_get(*vptr(r_iter), valid)));
	store_flag(r_valid, valid);
}

// ---- Hashing, truth, copies and text

static QZExtensionInt qzextension_variant_hash(QZExtensionConstVariantPtr p_self) {
	return QZExtensionInt(vptr(p_self)->hash());
}

static QZExtensionInt qzextension_variant_recursive_hash(QZExtensionConstVariantPtr p_self, QZExtensionInt p_recursion_count) {
	// The interface's integer is wider than the engine's counter, so the recursion count is cut to
	// 32 bits before the call.
	return QZExtensionInt(vptr(p_self)->recursive_hash(int(int32_t(p_recursion_count))));
}

static QZExtensionBool qzextension_variant_hash_compare(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_other) {
	// The two trailing arguments are fixed here, so libraries get a single form of comparison and
	// cannot choose another.
	return vptr(p_self)->hash_compare(*vptr(p_other), 0, true) ? 1 : 0;
}

static QZExtensionBool qzextension_variant_booleanize(QZExtensionConstVariantPtr p_self) {
	return vptr(p_self)->booleanize() ? 1 : 0;
}

static void qzextension_variant_duplicate(QZExtensionConstVariantPtr p_self, QZExtensionUninitializedVariantPtr r_ret, QZExtensionBool p_deep) {
	memnew_placement(r_ret, Variant(vptr(p_self)->duplicate(p_deep != 0)));
}

// The destination is storage for a String, not for a Variant, and has to be destroyed as one.
static void qzextension_variant_stringify(QZExtensionConstVariantPtr p_self, QZExtensionUninitializedStringPtr r_ret) {
	memnew_placement(r_ret, String(vptr(p_self)->stringify()));
}

// ---- Type queries

static QZExtensionVariantType qzextension_variant_get_type(QZExtensionConstVariantPtr p_self) {
	return QZExtensionVariantType(vptr(p_self)->get_type());
}

static QZExtensionBool qzextension_variant_has_method(QZExtensionConstVariantPtr p_self, QZExtensionConstStringNamePtr p_method) {
	const StringName method = vname(p_method);
	return vptr(p_self)->has_method(method) ? 1 : 0;
}

// Asks about a type, so it takes a type code and no value; variant_has_method, in contrast, needs
// a live Variant.
static QZExtensionBool qzextension_variant_has_member(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_member) {
	const StringName member = vname(p_member);
	return Variant::has_member(Variant::Type(p_type), member) ? 1 : 0;
}

static QZExtensionBool qzextension_variant_has_key(QZExtensionConstVariantPtr p_self, QZExtensionConstVariantPtr p_key, QZExtensionBool *r_valid) {
	bool valid = false;
	// The two results have to be read together: a returned 0 means "key absent" just when r_valid
	// is 1.
	const bool has = vptr(p_self)->has_key(*vptr(p_key), valid);
	store_flag(r_valid, valid);
	return has ? 1 : 0;
}

static QZExtensionObjectID qzextension_variant_get_object_instance_id(QZExtensionConstVariantPtr p_self) {
	const Variant *self = vptr(p_self);
	// The type is tested before the object data is read, because for other types the same bytes
	// hold a different payload. Those types answer 0.
	if (self->get_type() != Variant::OBJECT) {
		return 0;
	}
	// The stored id, even when the object was freed since.
	return uint64_t(VariantInternalAccess::get_obj_data(self)->id);
}

static void qzextension_variant_get_type_name(QZExtensionVariantType p_type, QZExtensionUninitializedStringPtr r_name) {
	memnew_placement(r_name, String(Variant::get_type_name(Variant::Type(p_type))));
}

static QZExtensionVariantType qzextension_variant_get_type_by_name(QZExtensionConstStringPtr p_name) {
	// A null name is answered with VARIANT_MAX, a code that has_type_functions refuses, so it
	// cannot be mistaken for a real type.
	CHECK_NULL_V(p_name, QZExtensionVariantType(Variant::VARIANT_MAX));
	return QZExtensionVariantType(Variant::get_type_by_name(*static_cast<const String *>(p_name)));
}

static QZExtensionBool qzextension_variant_can_convert(QZExtensionVariantType p_from, QZExtensionVariantType p_to) {
	return Variant::can_convert(Variant::Type(p_from), Variant::Type(p_to)) ? 1 : 0;
}

static QZExtensionBool qzextension_variant_can_convert_strict(QZExtensionVariantType p_from, QZExtensionVariantType p_to) {
	return Variant::can_convert_strict(Variant::Type(p_from), Variant::Type(p_to)) ? 1 : 0;
}

// ---- Conversion tables

static QZExtensionVariantFromTypeConstructorFunc qzextension_get_variant_from_type_constructor(QZExtensionVariantType p_type) {
	// The check must come before the table is indexed: a code beyond the last row would read past
	// the array, and nil would hand out a null function without any report.
	if (!has_type_functions(p_type)) {
		FAIL_V_MSG(nullptr, "Getting Variant conversion function with invalid type");
	}
	return variant_type_functions[p_type].from_type;
}

static QZExtensionTypeFromVariantConstructorFunc qzextension_get_variant_to_type_constructor(QZExtensionVariantType p_type) {
	if (!has_type_functions(p_type)) {
		FAIL_V_MSG(nullptr, "Getting Variant conversion function with invalid type");
	}
	return variant_type_functions[p_type].to_type;
}

// The function returned does not look at the Variant's type. Libraries must apply it just to
// Variants that already hold p_type, or the address will not lead to a value of that type.
static QZExtensionVariantGetInternalPtrFunc qzextension_variant_get_ptr_internal_getter(QZExtensionVariantType p_type) {
	if (!has_type_functions(p_type)) {
		FAIL_V_MSG(nullptr, "Getting Variant get internal pointer function with invalid type.");
	}
	return variant_type_functions[p_type].internal;
}

// ---- The engine's typed pointer functions

static QZExtensionPtrOperatorEvaluator qzextension_variant_get_ptr_operator_evaluator(QZExtensionVariantOperator p_operator, QZExtensionVariantType p_type_a, QZExtensionVariantType p_type_b) {
	// The cast changes the function's type and nothing else, so the engine's signature must stay
	// call-compatible with the interface's. A null from the engine is passed on as null without a
	// report.
	return reinterpret_cast<QZExtensionPtrOperatorEvaluator>(Variant::get_ptr_operator_evaluator(Variant::Operator(p_operator), Variant::Type(p_type_a), Variant::Type(p_type_b)));
}

static QZExtensionPtrBuiltInMethod qzextension_variant_get_ptr_builtin_method(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_method, QZExtensionInt p_hash) {
	const StringName method = vname(p_method);
	// The hash ties the library to the method signature it was built against. It is narrowed to 32
	// bits for this lookup.
	const Variant::PTRBuiltInMethod function = Variant::get_ptr_builtin_method_with_compatibility(Variant::Type(p_type), method, uint32_t(p_hash));
	// A missing method and a hash that does not fit both end here with the same message. It is
	// printed on each failed lookup, unlike the one for utility functions.
	if (!function) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Error getting method " + String(method) + ", missing or hash mismatch.");
		return nullptr;
	}
	return reinterpret_cast<QZExtensionPtrBuiltInMethod>(function);
}

// p_constructor selects among the constructors of the type; it is forwarded as given, with no
// range check at this level.
static QZExtensionPtrConstructor qzextension_variant_get_ptr_constructor(QZExtensionVariantType p_type, int32_t p_constructor) {
	return reinterpret_cast<QZExtensionPtrConstructor>(Variant::get_ptr_constructor(Variant::Type(p_type), p_constructor));
}

static QZExtensionPtrDestructor qzextension_variant_get_ptr_destructor(QZExtensionVariantType p_type) {
	return reinterpret_cast<QZExtensionPtrDestructor>(Variant::get_ptr_destructor(Variant::Type(p_type)));
}

static void qzextension_variant_construct(QZExtensionVariantType p_type, QZExtensionUninitializedVariantPtr r_base, const QZExtensionConstVariantPtr *p_args, int32_t p_argument_count, QZExtensionCallError *r_error) {
	// The target starts as nil, so it is a live Variant even if construction fails and r_error
	// reports why. The library destroys it in both cases.
	Variant *base = memnew_placement(r_base, Variant);
	Callable::CallError error;
	Variant::construct(Variant::Type(p_type), *base, reinterpret_cast<const Variant **>(const_cast<QZExtensionConstVariantPtr *>(p_args)), p_argument_count, error);
	store_call_error(error, r_error);
}

// Members are found by name within a type, and the library can keep the resulting function and
// skip the name lookup on later accesses.
static QZExtensionPtrSetter qzextension_variant_get_ptr_setter(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_member) {
	const StringName member = vname(p_member);
	return reinterpret_cast<QZExtensionPtrSetter>(Variant::get_member_ptr_setter(Variant::Type(p_type), member));
}

static QZExtensionPtrGetter qzextension_variant_get_ptr_getter(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_member) {
	const StringName member = vname(p_member);
	return reinterpret_cast<QZExtensionPtrGetter>(Variant::get_member_ptr_getter(Variant::Type(p_type), member));
}

// Indexed and keyed accessors belong to the type as a whole, so a type code is enough and no name
// is needed.
static QZExtensionPtrIndexedSetter qzextension_variant_get_ptr_indexed_setter(QZExtensionVariantType p_type) {
	return reinterpret_cast<QZExtensionPtrIndexedSetter>(Variant::get_member_ptr_indexed_setter(Variant::Type(p_type)));
}

static QZExtensionPtrIndexedGetter qzextension_variant_get_ptr_indexed_getter(QZExtensionVariantType p_type) {
	return reinterpret_cast<QZExtensionPtrIndexedGetter>(Variant::get_member_ptr_indexed_getter(Variant::Type(p_type)));
}

static QZExtensionPtrKeyedSetter qzextension_variant_get_ptr_keyed_setter(QZExtensionVariantType p_type) {
	return reinterpret_cast<QZExtensionPtrKeyedSetter>(Variant::get_member_ptr_keyed_setter(Variant::Type(p_type)));
}

static QZExtensionPtrKeyedGetter qzextension_variant_get_ptr_keyed_getter(QZExtensionVariantType p_type) {
	return reinterpret_cast<QZExtensionPtrKeyedGetter>(Variant::get_member_ptr_keyed_getter(Variant::Type(p_type)));
}

static QZExtensionPtrKeyedChecker qzextension_variant_get_ptr_keyed_checker(QZExtensionVariantType p_type) {
	return reinterpret_cast<QZExtensionPtrKeyedChecker>(Variant::get_member_ptr_keyed_checker(Variant::Type(p_type)));
}

static void qzextension_variant_get_constant_value(QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_constant, QZExtensionUninitializedVariantPtr r_ret) {
	const StringName constant = vname(p_constant);
	// The constant is copied into a new Variant in r_ret. There is no validity flag, so the
	// library has to know that the type has this constant.
	memnew_placement(r_ret, Variant(Variant::get_constant_value(Variant::Type(p_type), constant)));
}

static QZExtensionPtrUtilityFunction qzextension_variant_get_ptr_utility_function(QZExtensionConstStringNamePtr p_function, QZExtensionInt p_hash) {
	const StringName function = vname(p_function);
	const uint32_t hash = Variant::get_utility_function_hash(function);
	// The engine's 32-bit hash is widened for the comparison, so p_hash must match in full: the
	// right value plus 2^32 fails here, although the built-in method lookup would cut it down to a
	// match.
	if (QZExtensionInt(hash) != p_hash) {
		// exchange returns the previous value, so the first caller sees false and prints, and
		// later ones see true. Being atomic, it lets one thread print even if several fail at
		// once. The flag is shared by all utility functions, so a mismatch on a second function
		// gives null without a message.
		if (!utility_mismatch_reported.exchange(true)) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Error getting utility function " + String(function) + ", hash mismatch.");
		}
		return nullptr;
	}
	return reinterpret_cast<QZExtensionPtrUtilityFunction>(Variant::get_ptr_utility_function(function));
}

const QZExtensionInterfaceEntry qzextension_variant_interface[] = {
	QZEXTENSION_INTERFACE_ENTRY(variant_new_copy),
	QZEXTENSION_INTERFACE_ENTRY(variant_new_nil),
	QZEXTENSION_INTERFACE_ENTRY(variant_destroy),
	QZEXTENSION_INTERFACE_ENTRY(variant_call),
	QZEXTENSION_INTERFACE_ENTRY(variant_call_static),
	QZEXTENSION_INTERFACE_ENTRY(variant_evaluate),
	QZEXTENSION_INTERFACE_ENTRY(variant_set),
	QZEXTENSION_INTERFACE_ENTRY(variant_set_named),
	QZEXTENSION_INTERFACE_ENTRY(variant_set_keyed),
	QZEXTENSION_INTERFACE_ENTRY(variant_set_indexed),
	QZEXTENSION_INTERFACE_ENTRY(variant_get),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_named),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_keyed),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_indexed),
	QZEXTENSION_INTERFACE_ENTRY(variant_iter_init),
	QZEXTENSION_INTERFACE_ENTRY(variant_iter_next),
	QZEXTENSION_INTERFACE_ENTRY(variant_iter_get),
	QZEXTENSION_INTERFACE_ENTRY(variant_hash),
	QZEXTENSION_INTERFACE_ENTRY(variant_recursive_hash),
	QZEXTENSION_INTERFACE_ENTRY(variant_hash_compare),
	QZEXTENSION_INTERFACE_ENTRY(variant_booleanize),
	QZEXTENSION_INTERFACE_ENTRY(variant_duplicate),
	QZEXTENSION_INTERFACE_ENTRY(variant_stringify),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_type),
	QZEXTENSION_INTERFACE_ENTRY(variant_has_method),
	QZEXTENSION_INTERFACE_ENTRY(variant_has_member),
	QZEXTENSION_INTERFACE_ENTRY(variant_has_key),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_object_instance_id),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_type_name),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_type_by_name),
	QZEXTENSION_INTERFACE_ENTRY(variant_can_convert),
	QZEXTENSION_INTERFACE_ENTRY(variant_can_convert_strict),
	QZEXTENSION_INTERFACE_ENTRY(get_variant_from_type_constructor),
	QZEXTENSION_INTERFACE_ENTRY(get_variant_to_type_constructor),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_internal_getter),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_operator_evaluator),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_builtin_method),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_constructor),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_destructor),
	QZEXTENSION_INTERFACE_ENTRY(variant_construct),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_setter),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_getter),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_indexed_setter),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_indexed_getter),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_keyed_setter),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_keyed_getter),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_keyed_checker),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_constant_value),
	QZEXTENSION_INTERFACE_ENTRY(variant_get_ptr_utility_function),
};
// Computed from the table's own size, so adding a row above needs no second edit here.
const int qzextension_variant_interface_count = int(sizeof(qzextension_variant_interface) / sizeof(qzextension_variant_interface[0]));
