// Variant functions of the extension interface, called through the table as a library does: values
// built into raw storage, calls with and without an error record, member/key/index access flags,
// iteration, hashing, the conversion and internal-getter tables, and the pointer-function lookups
// with their hash checks.
#include "core/math/transform_2d.h"
#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"

#include "tests/core/extension/qzextension_interface_test_support.h"
#include "tests/error_capture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using VariantSlot = ExtensionSlot<Variant>;

// Storage filled with garbage: a function that read or released it before constructing would fail.
VariantSlot garbage_slot() {
	// The slot has raw bytes and no live value, so a test has to call destroy() itself once a
	// function has built something owning in it. Assigning a fresh garbage_slot() over a live
	// value would drop the reference it holds.
	VariantSlot slot;
	// Read as a 32-bit type code the fill is 0xabababab, a negative number, so leftover bytes
	// cannot pass for nil or for another real type.
	memset(slot.bytes, 0xab, sizeof(slot.bytes));
	return slot;
}

// Elements are stored as Variants, so an Array passed as an element stays shared with its other
// handles. The duplicate test relies on this for its nested array.
Array make_array(std::initializer_list<Variant> p_values) {
	Array array;
	for (const Variant &value : p_values) {
		array.push_back(value);
	}
	return array;
}

// The fixture adds nothing of its own. It only gives these tests a separate suite name on top of
// the base fixture.
class ExtensionVariantTest : public ExtensionInterfaceTest {};

} // namespace

TEST_F(ExtensionVariantTest, LayoutIsTypeCodeThenPayloadAtByteEight) {
	// The type code is read as four bytes at offset 0 and the integer as eight bytes at offset 8.
	// Bytes 4 to 7 are left unchecked.
	Variant number = int64_t(0x1122334455667788);
	EXPECT_EQ(*reinterpret_cast<int32_t *>(&number), int32_t(Variant::INT));
	EXPECT_EQ(*reinterpret_cast<int64_t *>(reinterpret_cast<uint8_t *>(&number) + 8), 0x1122334455667788);

	Object *object = memnew(Object);
	Variant holder = object;
	// An object takes two payload words: the instance id at byte 8 and the pointer at byte 16.
	// Keeping the id beside the pointer is what lets a value be tested for liveness after the
	// object is gone.
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(reinterpret_cast<uint8_t *>(&holder) + 8), uint64_t(object->get_instance_id()));
	EXPECT_EQ(*reinterpret_cast<Object **>(reinterpret_cast<uint8_t *>(&holder) + 16), object);
	// A Variant does not own a plain Object, so the object is deleted by hand. From here holder
	// has a dangling pointer, which must not be followed.
	memdelete(object);
}

TEST_F(ExtensionVariantTest, NewCopyNilAndDestroy) {
	// shared, source and copy end up as three handles on one array. It starts with two elements,
	// and the push through copy brings the size seen through shared to 3.
	Array shared = make_array({ 1, 2 });
	const Variant source = shared;
	VariantSlot copy = garbage_slot();
	fn<QZExtensionInterfaceVariantNewCopy>("variant_new_copy")(copy.ptr(), &source);
	// The copy shares the payload: a change through it shows in the original.
	Array(copy.get()).push_back(3);
	EXPECT_EQ(shared.size(), 3);
	// This ends the value's life inside the slot, so copy must not be read or destroyed again
	// afterwards.
	fn<QZExtensionInterfaceVariantDestroy>("variant_destroy")(copy.ptr());

	VariantSlot nil = garbage_slot();
	fn<QZExtensionInterfaceVariantNewNil>("variant_new_nil")(nil.ptr());
	EXPECT_EQ(nil.get().get_type(), Variant::NIL);
	// Both payload words must be cleared from 0xabababab to zero, not just the type code. The nil
	// value owns nothing, so the slot needs no destroy.
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(nil.bytes + 8), 0u);
	EXPECT_EQ(*reinterpret_cast<uint64_t *>(nil.bytes + 16), 0u);
}

TEST_F(ExtensionVariantTest, CallWritesResultAndOptionalErrorRecord) {
	auto call = fn<QZExtensionInterfaceVariantCall>("variant_call");
	Variant text = String("hello");
	const StringName length("length");
	// Each field starts at 99, so the zeros expected after a successful call can only come from
	// the function writing all three.
	QZExtensionCallError error = { 99, 99, 99 };
	VariantSlot result = garbage_slot();
	call(&text, &length, nullptr, 0, result.ptr(), &error);
	EXPECT_EQ(int64_t(result.get()), 5);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_OK);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, 0);
	result.destroy();

	// A method the type lacks: nil and a non-zero code; a null record is simply not written.
	const StringName missing("no_such_method");
	// The order is destroy, refill, call. Refilling puts garbage back, so the nil below has to be
	// built by this call and cannot be left over from the last one.
	result = garbage_slot();
	call(&text, &missing, nullptr, 0, result.ptr(), &error);
	EXPECT_EQ(result.get().get_type(), Variant::NIL);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_ERROR_INVALID_METHOD);
	result.destroy();
	result = garbage_slot();
	call(&text, &missing, nullptr, 0, result.ptr(), nullptr);
	EXPECT_EQ(result.get().get_type(), Variant::NIL);
	result.destroy();

	// Arguments pass as an array of value pointers.
	Variant array = make_array({ 1 });
	const Variant value = 7;
	const QZExtensionConstVariantPtr args[] = { &value };
	const StringName push_back("push_back");
	result = garbage_slot();
	// The receiver is changed in place: the array goes from one element to two, with 7 at index 1.
	// Array(array) below is another handle on the same storage, so it sees the change.
	call(&array, &push_back, args, 1, result.ptr(), &error);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_OK);
	EXPECT_EQ(Array(array).size(), 2);
	EXPECT_EQ(int64_t(Array(array)[1]), 7);
	// The result is destroyed even though its content is not checked, because the call always
	// builds some value in the slot.
	result.destroy();
}

TEST_F(ExtensionVariantTest, StaticCallAndConstruct) {
	const Variant angle = 0.0;
	const QZExtensionConstVariantPtr args[] = { &angle };
	const StringName from_angle("from_angle");
	QZExtensionCallError error = { 9, 9, 9 };
	VariantSlot result = garbage_slot();
	// A static method has no receiver, so a type code takes the place of the value pointer. An
	// angle of 0 gives (cos 0, sin 0) = (1, 0), which is exact, so plain equality works.
	fn<QZExtensionInterfaceVariantCallStatic>("variant_call_static")(Variant::VECTOR2, &from_angle, args, 1, result.ptr(), &error);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_OK);
	EXPECT_EQ(Vector2(result.get()), Vector2(1, 0));
	result.destroy();

	auto construct = fn<QZExtensionInterfaceVariantConstruct>("variant_construct");
	// 1.5 and -2.0 are exact in both single and double precision, so the comparison does not
	// depend on the width of a Vector2 component.
	const Variant x = 1.5;
	const Variant y = -2.0;
	const QZExtensionConstVariantPtr xy[] = { &x, &y };
	result = garbage_slot();
	// Here the result pointer comes before the arguments, while variant_call and
	// variant_call_static take it after the argument count.
	construct(Variant::VECTOR2, result.ptr(), xy, 2, &error);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_OK);
	EXPECT_EQ(Vector2(result.get()), Vector2(1.5, -2));
	result.destroy();

	// No Vector2 constructor takes three values: nil and the engine's error.
	const QZExtensionConstVariantPtr three[] = { &x, &y, &x };
	result = garbage_slot();
	// The record still says OK from the previous call, so the error code checked below proves that
	// a failure overwrites it.
	construct(Variant::VECTOR2, result.ptr(), three, 3, &error);
	EXPECT_EQ(result.get().get_type(), Variant::NIL);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_ERROR_INVALID_METHOD);
	result.destroy();
}

TEST_F(ExtensionVariantTest, EvaluateWritesValidAndNilOnFailure) {
	auto evaluate = fn<QZExtensionInterfaceVariantEvaluate>("variant_evaluate");
	const Variant a = 2;
	const Variant b = 3;
	// 7 is neither 0 nor 1, so the check passes only if the function writes exactly 1.
	QZExtensionBool valid = 7;
	VariantSlot result = garbage_slot();
	evaluate(Variant::OP_ADD, &a, &b, result.ptr(), &valid);
	EXPECT_EQ(valid, 1);
	EXPECT_EQ(int64_t(result.get()), 5);
	result.destroy();

	const Variant text = String("x");
	result = garbage_slot();
	// There is no String times String operator. valid is 1 from the addition, so reading 0 shows
	// that failure writes the flag too, and the nil result is a real value that can be destroyed.
	evaluate(Variant::OP_MULTIPLY, &text, &text, result.ptr(), &valid);
	EXPECT_EQ(valid, 0);
	EXPECT_EQ(result.get().get_type(), Variant::NIL);
	result.destroy();
}

TEST_F(ExtensionVariantTest, MemberKeyAndIndexAccessAlwaysWriteTheirFlags) {
	// This vector is changed in two steps: the named set turns (1, 2) into (4, 2), and the generic
	// set further down makes it (4, 4), which is checked only after both.
	Variant vector = Vector2(1, 2);
	const StringName x("x");
	const StringName nope("nope");
	const Variant four = 4.0;
	QZExtensionBool valid = 7;
	QZExtensionBool oob = 7;

	fn<QZExtensionInterfaceVariantSetNamed>("variant_set_named")(&vector, &x, &four, &valid);
	EXPECT_EQ(valid, 1);
	VariantSlot result = garbage_slot();
	fn<QZExtensionInterfaceVariantGetNamed>("variant_get_named")(&vector, &x, result.ptr(), &valid);
	EXPECT_EQ(valid, 1);
	EXPECT_EQ(double(result.get()), 4.0);
	result.destroy();
	result = garbage_slot();
	// valid was 1 after the successful read, so 0 here has to be written by the failed lookup. The
	// result is destroyed as usual, since a failed get still builds a value.
	fn<QZExtensionInterfaceVariantGetNamed>("variant_get_named")(&vector, &nope, result.ptr(), &valid);
	EXPECT_EQ(valid, 0);
	result.destroy();

	Variant dictionary = Dictionary();
	const Variant key = String("k");
	const Variant value = 11;
	fn<QZExtensionInterfaceVariantSetKeyed>("variant_set_keyed")(&dictionary, &key, &value, &valid);
	EXPECT_EQ(valid, 1);
	result = garbage_slot();
	fn<QZExtensionInterfaceVariantGetKeyed>("variant_get_keyed")(&dictionary, &key, result.ptr(), &valid);
	EXPECT_EQ(valid, 1);
	EXPECT_EQ(int64_t(result.get()), 11);
	result.destroy();
	// Two answers come back: the return value says whether the key is there, and valid says
	// whether the question makes sense for this type. An absent key therefore gives 0 without
	// being a misuse.
	EXPECT_EQ(fn<QZExtensionInterfaceVariantHasKey>("variant_has_key")(&dictionary, &key, &valid), 1);
	EXPECT_EQ(valid, 1);
	const Variant other = String("other");
	EXPECT_EQ(fn<QZExtensionInterfaceVariantHasKey>("variant_has_key")(&dictionary, &other, &valid), 0);

	// The generic forms pick keyed or named access by the value and key.
	const Variant key_y = String("y");
	// The key is a Variant holding a String, not a StringName as in variant_set_named, yet it
	// still reaches the member y of the vector.
	fn<QZExtensionInterfaceVariantSet>("variant_set")(&vector, &key_y, &four, &valid);
	EXPECT_EQ(valid, 1);
	result = garbage_slot();
	fn<QZExtensionInterfaceVariantGet>("variant_get")(&dictionary, &key, result.ptr(), &valid);
	EXPECT_EQ(valid, 1);
	EXPECT_EQ(int64_t(result.get()), 11);
	result.destroy();
	EXPECT_EQ(Vector2(vector), Vector2(4, 4));

	Variant array = make_array({ 10, 20, 30 });
	// Index 1 is replaced by 11, so the array becomes 10, 11, 30 and keeps its size of three.
	fn<QZExtensionInterfaceVariantSetIndexed>("variant_set_indexed")(&array, 1, &value, &valid, &oob);
	EXPECT_EQ(valid, 1);
	EXPECT_EQ(oob, 0);
	result = garbage_slot();
	fn<QZExtensionInterfaceVariantGetIndexed>("variant_get_indexed")(&array, 1, result.ptr(), &valid, &oob);
	EXPECT_EQ(int64_t(result.get()), 11);
	result.destroy();
	// Past the end of an Array: not valid, out of bounds.
	result = garbage_slot();
	// Index 3 equals the size, the first position outside the array, which makes this the tightest
	// test of the upper bound.
	fn<QZExtensionInterfaceVariantGetIndexed>("variant_get_indexed")(&array, 3, result.ptr(), &valid, &oob);
	EXPECT_EQ(valid, 0);
	EXPECT_EQ(oob, 1);
	result.destroy();
	// A type without indexed access: both flags false and nil.
	Variant number = 5;
	// Both flags are reset because the previous call already left valid at 0. Without this, a
	// function that never wrote valid would still pass.
	valid = 7;
	oob = 7;
	result = garbage_slot();
	fn<QZExtensionInterfaceVariantGetIndexed>("variant_get_indexed")(&number, 0, result.ptr(), &valid, &oob);
	EXPECT_EQ(valid, 0);
	EXPECT_EQ(oob, 0);
	EXPECT_EQ(result.get().get_type(), Variant::NIL);
	result.destroy();
}

TEST_F(ExtensionVariantTest, IterationWalksEveryElement) {
	// The protocol has three steps: init builds the iterator in raw storage, get reads the current
	// element, and next advances the same iterator in place. The return value of init and next,
	// not valid, decides whether an element is there.
	auto init = fn<QZExtensionInterfaceVariantIterInit>("variant_iter_init");
	auto next = fn<QZExtensionInterfaceVariantIterNext>("variant_iter_next");
	auto get = fn<QZExtensionInterfaceVariantIterGet>("variant_iter_get");
	const Variant array = make_array({ 3, 4, 5 });
	VariantSlot iter = garbage_slot();
	QZExtensionBool valid = 0;
	int64_t sum = 0;
	int count = 0;
	for (QZExtensionBool more = init(&array, iter.ptr(), &valid); more; more = next(&array, iter.ptr(), &valid)) {
		EXPECT_EQ(valid, 1);
		// get constructs a new value on every pass, so each element needs its own raw slot and its
		// own destroy. The iterator lives across the loop and is destroyed once after it.
		VariantSlot element = garbage_slot();
		get(&array, iter.ptr(), element.ptr(), &valid);
		sum += int64_t(element.get());
		element.destroy();
		count++;
	}
	iter.destroy();
	EXPECT_EQ(count, 3);
	// 3 + 4 + 5 = 12. Together with the count, this shows that no element was skipped or visited
	// twice.
	EXPECT_EQ(sum, 12);

	const Variant empty = Array();
	iter = garbage_slot();
	// For an empty array init returns 0 at once, so get and next must not be called. The iterator
	// was still constructed and has to be destroyed.
	EXPECT_EQ(init(&empty, iter.ptr(), &valid), 0);
	iter.destroy();
}

TEST_F(ExtensionVariantTest, HashTruthCopiesAndText) {
	const Variant text = String("key");
	EXPECT_EQ(fn<QZExtensionInterfaceVariantHash>("variant_hash")(&text), QZExtensionInt(text.hash()));
	// Zero-extended: a hash with the top bit set stays positive.
	const Variant values[] = { 1, 2.5, String("a"), Vector2(1, 2), make_array({ 1, 2 }) };
	for (const Variant &value : values) {
		const QZExtensionInt hash = fn<QZExtensionInterfaceVariantHash>("variant_hash")(&value);
		// If the 32-bit hash were sign-extended, 0x80000000 would become -2147483648 and fail
		// here.
		EXPECT_GE(hash, 0);
		EXPECT_EQ(uint64_t(hash), uint64_t(value.hash()));
		// The second argument is the recursion depth reached so far, so a call from outside starts
		// at 0.
		EXPECT_EQ(fn<QZExtensionInterfaceVariantRecursiveHash>("variant_recursive_hash")(&value, 0), QZExtensionInt(value.recursive_hash(0)));
	}

	const Variant nan_a = std::numeric_limits<double>::quiet_NaN();
	const Variant nan_b = std::numeric_limits<double>::quiet_NaN();
	// NaN is not equal to itself under ordinary comparison, but hash comparison treats two NaNs as
	// the same, which is what lets a NaN key be found again in a hash table.
	EXPECT_EQ(fn<QZExtensionInterfaceVariantHashCompare>("variant_hash_compare")(&nan_a, &nan_b), 1);
	EXPECT_EQ(fn<QZExtensionInterfaceVariantHashCompare>("variant_hash_compare")(&text, &nan_b), 0);

	auto booleanize = fn<QZExtensionInterfaceVariantBooleanize>("variant_booleanize");
	const Variant zero = 0;
	const Variant five = 5;
	const Variant nil;
	EXPECT_EQ(booleanize(&five), 1);
	EXPECT_EQ(booleanize(&zero), 0);
	// Nil counts as false, just like the integer zero.
	EXPECT_EQ(booleanize(&nil), 0);

	const Variant nested = make_array({ make_array({ 1 }) });
	VariantSlot shallow = garbage_slot();
	VariantSlot deep = garbage_slot();
	// The last argument selects a deep copy. Both copies are taken while the inner array has one
	// element, and only then is the original changed.
	fn<QZExtensionInterfaceVariantDuplicate>("variant_duplicate")(&nested, shallow.ptr(), 0);
	fn<QZExtensionInterfaceVariantDuplicate>("variant_duplicate")(&nested, deep.ptr(), 1);
	// The push goes through a temporary handle into the original inner array. The shallow copy
	// shares that inner array and sees two elements, while the deep one has its own and stays at
	// one.
	Array(Array(nested)[0]).push_back(2);
	EXPECT_EQ(Array(Array(shallow.get())[0]).size(), 2);
	EXPECT_EQ(Array(Array(deep.get())[0]).size(), 1);
	shallow.destroy();
	deep.destroy();

	ExtensionSlot<String> string = {};
	// The String slot is filled with garbage as well, because variant_stringify constructs its
	// result and must not release what was there before.
	memset(string.bytes, 0xab, sizeof(string.bytes));
	const Variant vector = Vector2(1, 2);
	fn<QZExtensionInterfaceVariantStringify>("variant_stringify")(&vector, string.ptr());
	EXPECT_EQ(string.get(), vector.stringify());
	string.destroy();
}

TEST_F(ExtensionVariantTest, TypeQueries) {
	const Variant number = 5;
	const Variant text = String("abc");
	EXPECT_EQ(fn<QZExtensionInterfaceVariantGetType>("variant_get_type")(&text), int32_t(Variant::STRING));

	auto has_method = fn<QZExtensionInterfaceVariantHasMethod>("variant_has_method");
	const StringName length("length");
	EXPECT_EQ(has_method(&text, &length), 1);
	EXPECT_EQ(has_method(&number, &length), 0);

	auto has_member = fn<QZExtensionInterfaceVariantHasMember>("variant_has_member");
	const StringName x("x");
	EXPECT_EQ(has_member(Variant::VECTOR2, &x), 1);
	EXPECT_EQ(has_member(Variant::STRING, &x), 0);

	auto type_by_name = fn<QZExtensionInterfaceVariantGetTypeByName>("variant_get_type_by_name");
	const String vector2("Vector2");
	const String unknown("Vector9");
	EXPECT_EQ(type_by_name(&vector2), int32_t(Variant::VECTOR2));
	// An unknown name gives 39, a code that the other lookups in these tests reject as a type, so
	// callers have to compare against it before using the result.
	EXPECT_EQ(type_by_name(&unknown), 39);

	auto type_name = fn<QZExtensionInterfaceVariantGetTypeName>("variant_get_type_name");
	// The last two rows lie just outside the valid codes at either end. They give an empty string,
	// which is still a constructed String and is destroyed like the others.
	const struct {
		int32_t type;
		const char *name;
	} names[] = { { 0, "Nil" }, { 1, "bool" }, { 2, "int" }, { 3, "float" }, { 4, "String" }, { 39, "" }, { -1, "" } };
	for (const auto &row : names) {
		ExtensionSlot<String> name;
		memset(name.bytes, 0xab, sizeof(name.bytes));
		type_name(row.type, name.ptr());
		EXPECT_EQ(name.get(), String(row.name)) << row.type;
		name.destroy();
	}

	auto can_convert = fn<QZExtensionInterfaceVariantCanConvert>("variant_can_convert");
	auto can_convert_strict = fn<QZExtensionInterfaceVariantCanConvertStrict>("variant_can_convert_strict");
	// Every pair of types is compared with the engine's own answer, nil included, so a wrong
	// argument order would show up wherever conversion works in one direction only.
	for (int from = 0; from < Variant::VARIANT_MAX; from++) {
		for (int to = 0; to < Variant::VARIANT_MAX; to++) {
			EXPECT_EQ(can_convert(from, to), Variant::can_convert(Variant::Type(from), Variant::Type(to)) ? 1 : 0);
			EXPECT_EQ(can_convert_strict(from, to), Variant::can_convert_strict(Variant::Type(from), Variant::Type(to)) ? 1 : 0);
		}
	}
	// The loop only proves agreement with the engine. These two fixed expectations also pin the
	// result itself: nil converts to an object but not to an int.
	EXPECT_EQ(can_convert(Variant::NIL, Variant::OBJECT), 1);
	EXPECT_EQ(can_convert(Variant::NIL, Variant::INT), 0);
}

TEST_F(ExtensionVariantTest, ObjectIdsAndLiveness) {
	auto instance_id = fn<QZExtensionInterfaceVariantGetObjectInstanceId>("variant_get_object_instance_id");
	const Variant number = 12345;
	// An integer keeps its value at byte 8, where an object keeps its id. The function must check
	// the type first, or it would return 12345 here.
	EXPECT_EQ(instance_id(&number), 0u);

	Object *object = memnew(Object);
	const ObjectID id = object->get_instance_id();
	const Variant holder = object;
	EXPECT_EQ(instance_id(&holder), uint64_t(id));

	auto to_object = fn<QZExtensionInterfaceGetVariantToTypeConstructor>("get_variant_to_type_constructor")(Variant::OBJECT);
	Object *out = nullptr;
	// The native form of an object is a plain pointer, so out receives the address and no
	// reference is taken. The cast is needed because the converter takes a mutable Variant even
	// though it is used here only to read.
	to_object(&out, const_cast<Variant *>(&holder));
	EXPECT_EQ(out, object);

	const StringName method("get_instance_id");
	// While the object is alive, the query has to match what the object itself answers for that
	// method.
	EXPECT_EQ(fn<QZExtensionInterfaceVariantHasMethod>("variant_has_method")(&holder, &method), object->has_method(method) ? 1 : 0);
	memdelete(object);
	// Freed: the stored id and pointer stay readable; the method query says no.
	EXPECT_EQ(instance_id(&holder), uint64_t(id));
	// out is cleared so that the match below comes from the second conversion. After the delete
	// the pointer is only compared, and following it would be a use after free.
	out = nullptr;
	to_object(&out, const_cast<Variant *>(&holder));
	EXPECT_EQ(out, object);
	// The answer has to be reached without following the stored pointer, whose object no longer
	// exists.
	EXPECT_EQ(fn<QZExtensionInterfaceVariantHasMethod>("variant_has_method")(&holder, &method), 0);
}

TEST_F(ExtensionVariantTest, ConversionTablesCoverEveryTypeButNilAndTheEnd) {
	auto from_lookup = fn<QZExtensionInterfaceGetVariantFromTypeConstructor>("get_variant_from_type_constructor");
	auto to_lookup = fn<QZExtensionInterfaceGetVariantToTypeConstructor>("get_variant_to_type_constructor");
	auto internal_lookup = fn<QZExtensionInterfaceVariantGetPtrInternalGetter>("variant_get_ptr_internal_getter");
	// The loop starts at 1 because nil, type 0, has no native form to convert and is expected to
	// fail below.
	for (int type = 1; type < Variant::VARIANT_MAX; type++) {
		EXPECT_NE(from_lookup(type), nullptr) << type;
		EXPECT_NE(to_lookup(type), nullptr) << type;
		EXPECT_NE(internal_lookup(type), nullptr) << type;
	}
	for (int type : { 0, 39, -1, 1000 }) {
		// A new capture for each type keeps the count at three, one error per lookup, and the
		// index in errors follows the order of the calls.
		ErrorCapture capture;
		EXPECT_EQ(from_lookup(type), nullptr);
		EXPECT_EQ(to_lookup(type), nullptr);
		EXPECT_EQ(internal_lookup(type), nullptr);
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: nullptr");
		EXPECT_EQ(capture.errors[0].message, "Getting Variant conversion function with invalid type");
		EXPECT_EQ(capture.errors[1].message, "Getting Variant conversion function with invalid type");
		// The texts are matched exactly: this one ends with a full stop and the two conversion
		// messages do not.
		EXPECT_EQ(capture.errors[2].message, "Getting Variant get internal pointer function with invalid type.");
	}
}

TEST_F(ExtensionVariantTest, ConvertersUseTheNativeForms) {
	auto from_lookup = fn<QZExtensionInterfaceGetVariantFromTypeConstructor>("get_variant_from_type_constructor");
	auto to_lookup = fn<QZExtensionInterfaceGetVariantToTypeConstructor>("get_variant_to_type_constructor");

	// The value does not fit in 32 bits, so a converter that narrowed it would be caught.
	int64_t big = -1234567890123;
	VariantSlot slot = garbage_slot();
	// The destination comes first in both directions: from-type converters take the Variant slot
	// and then the native value, and to-type converters take the native storage and then the
	// Variant.
	from_lookup(Variant::INT)(slot.ptr(), &big);
	EXPECT_EQ(slot.get().get_type(), Variant::INT);
	EXPECT_EQ(int64_t(slot.get()), big);
	slot.destroy();

	uint8_t truth = 2; // any non-zero byte
	slot = garbage_slot();
	from_lookup(Variant::BOOL)(slot.ptr(), &truth);
	EXPECT_EQ(slot.get(), Variant(true));
	slot.destroy();

	// The bool to-type converter writes one byte: 1 for 5, 0 for 0 and for nil.
	auto to_bool = to_lookup(Variant::BOOL);
	const struct {
		Variant value;
		uint8_t expected;
	} truths[] = { { 5, 1 }, { 0, 0 }, { Variant(), 0 } };
	for (const auto &row : truths) {
		// The second byte is a guard. If the converter wrote a wider integer instead of one byte,
		// 0xee would be overwritten.
		uint8_t bytes[2] = { 0xee, 0xee };
		to_bool(bytes, const_cast<Variant *>(&row.value));
		EXPECT_EQ(bytes[0], row.expected);
		EXPECT_EQ(bytes[1], 0xee);
	}

	// Related types convert instead of failing: a Vector3 from a Vector2i, a float from an int.
	Variant vector2i = Vector2i(3, 4);
	// Vector3 is plain data with nothing to release, so this slot has no destroy. The same goes
	// for the Transform2D slot further down.
	ExtensionSlot<Vector3> vector3;
	to_lookup(Variant::VECTOR3)(vector3.ptr(), &vector2i);
	EXPECT_EQ(vector3.get(), Vector3(3, 4, 0));
	Variant seven = 7;
	double real = 0;
	to_lookup(Variant::FLOAT)(&real, &seven);
	EXPECT_EQ(real, 7.0);

	// Owning types round-trip through both converters.
	PackedInt32Array packed;
	packed.push_back(9);
	packed.push_back(8);
	slot = garbage_slot();
	from_lookup(Variant::PACKED_INT32_ARRAY)(slot.ptr(), &packed);
	ExtensionSlot<PackedInt32Array> back;
	// The converter constructs a new array in back, which holds its own reference to the data.
	// back and slot therefore each need a destroy.
	to_lookup(Variant::PACKED_INT32_ARRAY)(back.ptr(), slot.ptr());
	EXPECT_EQ(back.get(), packed);
	back.destroy();
	slot.destroy();

	Transform2D transform(0.5, Vector2(1, 2));
	slot = garbage_slot();
	from_lookup(Variant::TRANSFORM2D)(slot.ptr(), &transform);
	ExtensionSlot<Transform2D> transform_back;
	to_lookup(Variant::TRANSFORM2D)(transform_back.ptr(), slot.ptr());
	EXPECT_EQ(transform_back.get(), transform);
	slot.destroy();

	// A value that cannot convert gives the type's default.
	Variant text = String("not a dictionary");
	ExtensionSlot<Dictionary> dictionary;
	to_lookup(Variant::DICTIONARY)(dictionary.ptr(), &text);
	// Text cannot become a Dictionary, yet the converter still constructs an empty one, so the
	// caller may read it and must destroy it.
	EXPECT_TRUE(dictionary.get().is_empty());
	dictionary.destroy();
}

TEST_F(ExtensionVariantTest, InternalGettersPointIntoTheValue) {
	auto getter = fn<QZExtensionInterfaceVariantGetPtrInternalGetter>("variant_get_ptr_internal_getter");
	// The value is taken by reference. A copy would have its own address, and the offsets below
	// would be measured from the wrong place.
	auto bytes_of = [](Variant &p_value) { return reinterpret_cast<uint8_t *>(&p_value); };

	Variant number = 42;
	// The returned pointer aims inside the Variant, so it is useful only while that Variant lives
	// and keeps its type. Each getter here is called on a value that already holds the matching
	// type.
	EXPECT_EQ(getter(Variant::INT)(&number), bytes_of(number) + 8);
	*static_cast<int64_t *>(getter(Variant::INT)(&number)) = 43;
	EXPECT_EQ(int64_t(number), 43);

	Variant text = String("abc");
	EXPECT_EQ(*static_cast<String *>(getter(Variant::STRING)(&text)), String("abc"));

	// Out-of-line types: the block pointer stored in the payload.
	Variant transform = Transform2D(0, Vector2(5, 6));
	// The getter returns the pointer stored at byte 8, not the address of byte 8 as it does for an
	// int.
	EXPECT_EQ(getter(Variant::TRANSFORM2D)(&transform), *reinterpret_cast<void **>(bytes_of(transform) + 8));
	EXPECT_EQ(static_cast<Transform2D *>(getter(Variant::TRANSFORM2D)(&transform))->get_origin(), Vector2(5, 6));

	Object *object = memnew(Object);
	Variant holder = object;
	// The object getter skips the id at byte 8 and returns the address of the pointer field, so
	// the caller gets an Object ** and needs one more dereference.
	EXPECT_EQ(getter(Variant::OBJECT)(&holder), bytes_of(holder) + 16);
	EXPECT_EQ(*static_cast<Object **>(getter(Variant::OBJECT)(&holder)), object);
	memdelete(object);

	// Packed arrays: 16 bytes into the shared block.
	PackedFloat64Array values;
	values.push_back(1.25);
	Variant packed = values;
	// The payload word is read directly to find the block, giving the check below a base address
	// that does not come from the getter.
	uint8_t *block = *reinterpret_cast<uint8_t **>(bytes_of(packed) + 8);
	EXPECT_EQ(getter(Variant::PACKED_FLOAT64_ARRAY)(&packed), block + 16);
	EXPECT_EQ(static_cast<PackedFloat64Array *>(getter(Variant::PACKED_FLOAT64_ARRAY)(&packed))->get(0), 1.25);
}

TEST_F(ExtensionVariantTest, BuiltinMethodLookupChecksTheHashEveryTime) {
	auto lookup = fn<QZExtensionInterfaceVariantGetPtrBuiltinMethod>("variant_get_ptr_builtin_method");
	const StringName length("length");
	// The expected hash is asked from the engine, so the test keeps working if the method's
	// signature, and with it the hash, changes.
	const uint32_t hash = Variant::get_builtin_method_hash(Variant::STRING, length);
	// Only the low 32 bits of the 64-bit hash count.
	QZExtensionPtrBuiltInMethod method = lookup(Variant::STRING, &length, QZExtensionInt(hash) | (QZExtensionInt(1) << 40));
	ASSERT_NE(method, nullptr);
	String text("hello");
	int64_t result = 0;
	// The method takes the String by address and writes its length as a 64-bit integer. With no
	// arguments, the array may be null and the count is 0.
	method(&text, nullptr, &result, 0);
	EXPECT_EQ(result, 5);

	ErrorCapture capture;
	// Flipping the lowest bit guarantees a different hash. The same failing call is made twice and
	// reported twice, unlike the utility lookup in the next test.
	EXPECT_EQ(lookup(Variant::STRING, &length, QZExtensionInt(hash ^ 1)), nullptr);
	EXPECT_EQ(lookup(Variant::STRING, &length, QZExtensionInt(hash ^ 1)), nullptr);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, "Error getting method length, missing or hash mismatch.");
	EXPECT_EQ(capture.errors[1].function, "qzextension_variant_get_ptr_builtin_method");
}

TEST_F(ExtensionVariantTest, UtilityLookupReportsTheFirstMismatchOnly) {
	auto lookup = fn<QZExtensionInterfaceVariantGetPtrUtilityFunction>("variant_get_ptr_utility_function");
	const StringName sin_name("sin");
	const uint32_t hash = Variant::get_utility_function_hash(sin_name);
	QZExtensionPtrUtilityFunction sine = lookup(&sin_name, QZExtensionInt(hash));
	ASSERT_NE(sine, nullptr);
	double argument = 0.5;
	double result = 0;
	// Arguments are pointers to native values, here a plain double, and the result is a double as
	// well, with no Variant in between.
	const QZExtensionConstTypePtr args[] = { &argument };
	sine(&result, args, 1);
	EXPECT_DOUBLE_EQ(result, std::sin(0.5));

	ErrorCapture capture;
	// The hash is widened before adding 1, so even 0xffffffff would give a different value and not
	// wrap to 0. Both calls return null but only the first is reported, so callers must check the
	// pointer and not wait for an error.
	EXPECT_EQ(lookup(&sin_name, QZExtensionInt(hash) + 1), nullptr);
	EXPECT_EQ(lookup(&sin_name, QZExtensionInt(hash) + 1), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Error getting utility function sin, hash mismatch.");
	// The hash is compared widened: the same low bits with a high bit set do not match.
	EXPECT_EQ(lookup(&sin_name, QZExtensionInt(hash) | (QZExtensionInt(1) << 40)), nullptr);
	// The count stays at one although this third call fails with another hash, so later failures
	// are silent even when the mismatch is a new one.
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(ExtensionVariantTest, PointerFunctionLookupsHandOutTheEnginesOwn) {
	const StringName x("x");
	// The table and the engine declare different function types for the same address, so both
	// sides are cast to void * before they are compared.
	EXPECT_EQ(reinterpret_cast<void *>(fn<QZExtensionInterfaceVariantGetPtrOperatorEvaluator>("variant_get_ptr_operator_evaluator")(Variant::OP_ADD, Variant::INT, Variant::INT)),
			reinterpret_cast<void *>(Variant::get_ptr_operator_evaluator(Variant::OP_ADD, Variant::INT, Variant::INT)));
	EXPECT_EQ(reinterpret_cast<void *>(fn<QZExtensionInterfaceVariantGetPtrConstructor>("variant_get_ptr_constructor")(Variant::VECTOR2, 0)),
			reinterpret_cast<void *>(Variant::get_ptr_constructor(Variant::VECTOR2, 0)));
	EXPECT_EQ(reinterpret_cast<void *>(fn<QZExtensionInterfaceVariantGetPtrDestructor>("variant_get_ptr_destructor")(Variant::STRING)),
			reinterpret_cast<void *>(Variant::get_ptr_destructor(Variant::STRING)));
	EXPECT_EQ(reinterpret_cast<void *>(fn<QZExtensionInterfaceVariantGetPtrSetter>("variant_get_ptr_setter")(Variant::VECTOR2, &x)),
			reinterpret_cast<void *>(Variant::get_member_ptr_setter(Variant::VECTOR2, x)));
	EXPECT_EQ(reinterpret_cast<void *>(fn<QZExtensionInterfaceVariantGetPtrIndexedGetter>("variant_get_ptr_indexed_getter")(Variant::ARRAY)),
			reinterpret_cast<void *>(Variant::get_member_ptr_indexed_getter(Variant::ARRAY)));
	EXPECT_EQ(reinterpret_cast<void *>(fn<QZExtensionInterfaceVariantGetPtrKeyedChecker>("variant_get_ptr_keyed_checker")(Variant::DICTIONARY)),
			reinterpret_cast<void *>(Variant::get_member_ptr_keyed_checker(Variant::DICTIONARY)));

	// The functions work on engine values by address, without Variant boxing.
	auto getter = fn<QZExtensionInterfaceVariantGetPtrGetter>("variant_get_ptr_getter")(Variant::VECTOR2, &x);
	ASSERT_NE(getter, nullptr);
	const Vector2 vector(3.5, 1);
	// The member is handed over as a double whatever width the vector stores, so the receiving
	// variable must be a double. 3.5 is exact either way.
	double component = 0;
	getter(&vector, &component);
	EXPECT_EQ(component, 3.5);

	auto constructor = fn<QZExtensionInterfaceVariantGetPtrConstructor>("variant_get_ptr_constructor")(Variant::VECTOR2, 0);
	ASSERT_NE(constructor, nullptr);
	// The vector starts at (7, 7), so the default value below proves that the constructor wrote to
	// it. Constructor 0 takes no arguments, which is why null can be passed for them.
	Vector2 built(7, 7);
	constructor(&built, nullptr);
	EXPECT_EQ(built, Vector2());

	auto keyed_set = fn<QZExtensionInterfaceVariantGetPtrKeyedSetter>("variant_get_ptr_keyed_setter")(Variant::DICTIONARY);
	auto keyed_get = fn<QZExtensionInterfaceVariantGetPtrKeyedGetter>("variant_get_ptr_keyed_getter")(Variant::DICTIONARY);
	ASSERT_NE(keyed_set, nullptr);
	ASSERT_NE(keyed_get, nullptr);
	Dictionary dictionary;
	const Variant key = 1;
	const Variant value = String("one");
	// The container is passed as a native Dictionary, but its keys and values are Variants, since
	// a dictionary can hold any type.
	keyed_set(&dictionary, &key, &value);
	Variant read;
	keyed_get(&dictionary, &key, &read);
	EXPECT_EQ(read, value);

	// Out of range: the engine's index report and null.
	ErrorCapture capture;
	// 39 is not a valid type, so this lookup both reports an error and returns null.
	EXPECT_EQ(fn<QZExtensionInterfaceVariantGetPtrConstructor>("variant_get_ptr_constructor")(39, 0), nullptr);
	EXPECT_FALSE(capture.errors.empty());
	// An int has no indexed access, so the result is null for a valid type too. Callers need a
	// null check even when the type code is in range.
	EXPECT_EQ(fn<QZExtensionInterfaceVariantGetPtrIndexedSetter>("variant_get_ptr_indexed_setter")(Variant::INT), nullptr);
}

TEST_F(ExtensionVariantTest, ConstantValueOfABuiltinType) {
	const StringName up("UP");
	VariantSlot value = garbage_slot();
	fn<QZExtensionInterfaceVariantGetConstantValue>("variant_get_constant_value")(Variant::VECTOR2, &up, value.ptr());
	// UP is (0, -1) because the y axis points down in 2D. The constant is built into raw storage
	// as a full value and released below.
	EXPECT_EQ(Vector2(value.get()), Vector2(0, -1));
	value.destroy();
}
