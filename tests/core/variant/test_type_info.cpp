// Native type descriptions (GetTypeInfo, make_property_info, the argument-description walk),
// PropertyInfo and MethodInfo construction, enumeration script names and the method signature hash.

#include "core/object/property_info.h"
#include "core/object/ref_counted.h"
#include "core/templates/hashfuncs.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/type_info.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

// Gives the object descriptions a class name to report. A pointer to it puts that name in
// class_name and leaves the hint empty.
class DescribedObject : public Object {
	ZCLASS(DescribedObject, Object);
};

// Derives from RefCounted so that a Ref can hold it. Described through a Ref, its name is expected
// in both the hint string and class_name.
class DescribedCounted : public RefCounted {
	ZCLASS(DescribedCounted, RefCounted);
};

// The enclosing unnamed namespace must leave no trace in the type name: the native name is
// expected to be exactly "Performance::Monitor".
struct Performance {
	enum Monitor {
		TIME_FPS,
	};
};

namespace outer {
// Sits one namespace deeper than Performance, so its enumerations have a qualifier that the script
// name has to drop. It offers one scoped enumeration and one plain set of flags.
struct TypeInfoHolder {
	enum class Mode : int {
		A,
	};
	enum Flag {
		// The values are separate bits, as the enumeration is described through BitField below.
		FLAG_ONE = 1,
		FLAG_TWO = 2,
	};
};
} // namespace outer

// Compares every field that a description made from a type fills in. The name must be empty,
// because a type alone gives no argument or property name. The checks don't stop at the first
// mismatch, so one call can report several fields; a failure names the line in here, not the
// caller's.
void expect_info(const PropertyInfo &p_info, Variant::Type p_type, PropertyHint p_hint, const char *p_hint_string, uint32_t p_usage, const char *p_class_name) {
	EXPECT_EQ(p_info.type, p_type);
	EXPECT_EQ(p_info.name, String());
	EXPECT_EQ(p_info.hint, p_hint);
	EXPECT_EQ(p_info.hint_string, String(p_hint_string));
	EXPECT_EQ(p_info.usage, p_usage);
	EXPECT_EQ(String(p_info.class_name), String(p_class_name));
}

TEST(TypeInfo, PlainValueTypesDescribeByTheirVariantType) {
	// Usage 6 is the default usage, the same number a default PropertyInfo carries. The richer
	// descriptions in the next tests add one more bit to it.
	expect_info(make_property_info<bool>(), Variant::BOOL, PROPERTY_HINT_NONE, "", 6, "");
	// Width and sign are lost at this level: int8_t and uint64_t both become INT. The metadata
	// tested further down keeps the difference.
	expect_info(make_property_info<int8_t>(), Variant::INT, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<uint64_t>(), Variant::INT, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<float>(), Variant::FLOAT, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<double>(), Variant::FLOAT, PROPERTY_HINT_NONE, "", 6, "");
	// Const and reference are stripped first, so a parameter type is described like the plain
	// value type.
	expect_info(make_property_info<const String &>(), Variant::STRING, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<StringName>(), Variant::STRING_NAME, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<NodePath>(), Variant::NODE_PATH, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<RID>(), Variant::RID, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<Callable>(), Variant::CALLABLE, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<const Transform3D &>(), Variant::TRANSFORM3D, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<AABB>(), Variant::AABB, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<Color>(), Variant::COLOR, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<Dictionary>(), Variant::DICTIONARY, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<Array>(), Variant::ARRAY, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<PackedByteArray>(), Variant::PACKED_BYTE_ARRAY, PROPERTY_HINT_NONE, "", 6, "");
	expect_info(make_property_info<PackedVector4Array>(), Variant::PACKED_VECTOR4_ARRAY, PROPERTY_HINT_NONE, "", 6, "");
}

TEST(TypeInfo, SpecialTypesCarryTheirHintsAndUsage) {
	// Any value: nil that stands for every type (usage 131078).
	expect_info(make_property_info<Variant>(), Variant::NIL, PROPERTY_HINT_NONE, "", 131078, "");
	// 131078 is 6 + 131072, the default usage plus bit 17. That bit tells "any value" apart from a
	// plain nil, which has the same type and would otherwise look identical.
	expect_info(make_property_info<const Variant &>(), Variant::NIL, PROPERTY_HINT_NONE, "", 131078, "");
	// An enumeration adds bit 16 to the usage: 6 + 65536 = 65542. Error has no enclosing type, so
	// its name stays a single part.
	expect_info(make_property_info<Error>(), Variant::INT, PROPERTY_HINT_NONE, "", 65542, "Error");
	// The hint, not the usage or a class name, sets an object id apart from an ordinary integer.
	expect_info(make_property_info<ObjectID>(), Variant::INT, PROPERTY_HINT_INT_IS_OBJECTID, "", 6, "");
}

TEST(TypeInfo, EnumerationsAreIntegersNamedForScripts) {
	expect_info(make_property_info<Performance::Monitor>(), Variant::INT, PROPERTY_HINT_NONE, "", 65542, "Performance.Monitor");
	// A namespace in front is dropped: only the last two parts stay.
	expect_info(make_property_info<outer::TypeInfoHolder::Mode>(), Variant::INT, PROPERTY_HINT_NONE, "", 65542, "TypeInfoHolder.Mode");
	// A bit field is marked with bit 9 in place of the enumeration bit: 6 + 512 = 518. The name
	// comes from the enumeration inside BitField, not from the wrapper.
	expect_info(make_property_info<BitField<outer::TypeInfoHolder::Flag>>(), Variant::INT, PROPERTY_HINT_NONE, "", 518, "TypeInfoHolder.Flag");
	// The native name keeps its "::"; the dot appears when it is turned into the script name.
	EXPECT_EQ(native_type_name<Performance::Monitor>(), String("Performance::Monitor"));
}

TEST(TypeInfo, ObjectsAndReferencesNameTheirClass) {
	expect_info(make_property_info<DescribedObject *>(), Variant::OBJECT, PROPERTY_HINT_NONE, "", 6, "DescribedObject");
	// Const on the pointed-to class changes nothing in the description.
	expect_info(make_property_info<const DescribedObject *>(), Variant::OBJECT, PROPERTY_HINT_NONE, "", 6, "DescribedObject");
	// Unlike a raw pointer, a Ref also sets the resource hint and repeats the class name as the
	// hint string.
	expect_info(make_property_info<Ref<DescribedCounted>>(), Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "DescribedCounted", 6, "DescribedCounted");
	expect_info(make_property_info<const Ref<DescribedCounted> &>(), Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "DescribedCounted", 6, "DescribedCounted");
}

TEST(TypeInfo, MetadataTellsTheNativeWidth) {
	// Pairs the metadata computed for a native type with the expected value, so one loop can check
	// types that have no common base.
	struct Case {
		TypeMetadata actual;
		TypeMetadata expected;
	};
	// The metadata restores what the INT and FLOAT variant types hide. long long is listed beside
	// int64_t because some platforms define int64_t as long, which makes the two distinct types
	// that need the same answer. ObjectID counts as uint64, and the last row shows that const and
	// reference are stripped here too.
	const Case cases[] = {
		{ GetTypeInfo<bool>::METADATA, TYPE_METADATA_NONE },
		{ GetTypeInfo<int8_t>::METADATA, TYPE_METADATA_INT_IS_INT8 },
		{ GetTypeInfo<int16_t>::METADATA, TYPE_METADATA_INT_IS_INT16 },
		{ GetTypeInfo<int32_t>::METADATA, TYPE_METADATA_INT_IS_INT32 },
		{ GetTypeInfo<int64_t>::METADATA, TYPE_METADATA_INT_IS_INT64 },
		{ GetTypeInfo<uint8_t>::METADATA, TYPE_METADATA_INT_IS_UINT8 },
		{ GetTypeInfo<uint16_t>::METADATA, TYPE_METADATA_INT_IS_UINT16 },
		{ GetTypeInfo<uint32_t>::METADATA, TYPE_METADATA_INT_IS_UINT32 },
		{ GetTypeInfo<uint64_t>::METADATA, TYPE_METADATA_INT_IS_UINT64 },
		{ GetTypeInfo<long long>::METADATA, TYPE_METADATA_INT_IS_INT64 },
		{ GetTypeInfo<float>::METADATA, TYPE_METADATA_REAL_IS_FLOAT },
		{ GetTypeInfo<double>::METADATA, TYPE_METADATA_REAL_IS_DOUBLE },
		{ GetTypeInfo<char16_t>::METADATA, TYPE_METADATA_INT_IS_CHAR16 },
		{ GetTypeInfo<char32_t>::METADATA, TYPE_METADATA_INT_IS_CHAR32 },
		{ GetTypeInfo<ObjectID>::METADATA, TYPE_METADATA_INT_IS_UINT64 },
		{ GetTypeInfo<String>::METADATA, TYPE_METADATA_NONE },
		{ GetTypeInfo<const int32_t &>::METADATA, TYPE_METADATA_INT_IS_INT32 },
	};
	// The index is printed because two metadata values alone would not tell which row failed.
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
	}
	// A character type is still an integer to a Variant; just the metadata marks it as a
	// character.
	EXPECT_EQ(GetTypeInfo<char32_t>::VARIANT_TYPE, Variant::INT);
}

TEST(TypeInfo, ArgumentWalkFillsOnlyTheAskedPosition) {
	// Counts the arguments visited so far and is shared by the calls below. Each call compares it
	// with the wanted position, fills info on a match, and then advances it whether or not it
	// matched.
	int32_t counter = 0;
	PropertyInfo info;
	get_argument_property_info<bool>(1, counter, info);
	EXPECT_EQ(counter, 1);
	// Position 0 was visited but 1 was asked for, so info is still the default.
	EXPECT_EQ(info.type, Variant::NIL);
	get_argument_property_info<const String &>(1, counter, info);
	EXPECT_EQ(counter, 2);
	EXPECT_EQ(info.type, Variant::STRING);
	get_argument_property_info<float>(1, counter, info);
	EXPECT_EQ(counter, 3);
	// The counter was 2 when float was visited, so the STRING found at position 1 must not be
	// overwritten.
	EXPECT_EQ(info.type, Variant::STRING);

	// The extra parentheses keep the macro from splitting its argument at the commas of the
	// template list. Positions count from 0, so 2 is Vector3.
	EXPECT_EQ((describe_argument<bool, int, Vector3, Variant>(2).type), Variant::VECTOR3);
	EXPECT_EQ((describe_argument<bool, int, Vector3, Variant>(3).usage), 131078u);
	// Beyond the last argument: the default description (nil, usage 6).
	const PropertyInfo beyond = describe_argument<bool, int>(2);
	EXPECT_EQ(beyond.type, Variant::NIL);
	EXPECT_EQ(beyond.usage, 6u);
	EXPECT_EQ((argument_variant_type<bool, PackedVector2Array>(1)), Variant::PACKED_VECTOR2_ARRAY);
	// A position past the end gives nil here too, in line with the default description above.
	EXPECT_EQ((argument_variant_type<bool>(5)), Variant::NIL);
	// Position 1 is the int32_t; the double at position 0 must not leak into the answer.
	EXPECT_EQ((argument_metadata<double, int32_t>(1)), TYPE_METADATA_INT_IS_INT32);
}

TEST(PropertyInfo, DefaultsAndConstruction) {
	const PropertyInfo empty;
	EXPECT_EQ(empty.type, Variant::NIL);
	EXPECT_TRUE(empty.name.is_empty());
	EXPECT_TRUE(String(empty.class_name).is_empty());
	EXPECT_EQ(empty.hint, PROPERTY_HINT_NONE);
	EXPECT_TRUE(empty.hint_string.is_empty());
	// The field is a plain uint32_t, so the enumeration value is cast to compare like with like.
	EXPECT_EQ(empty.usage, uint32_t(PROPERTY_USAGE_DEFAULT));

	// Every field gets a value other than its default, so an argument that is ignored or stored in
	// the wrong field shows up.
	const PropertyInfo full(Variant::INT, "speed", PROPERTY_HINT_RANGE, "0,10", PROPERTY_USAGE_STORAGE, "TypeInfoHolder");
	EXPECT_EQ(full.type, Variant::INT);
	EXPECT_EQ(full.name, String("speed"));
	EXPECT_EQ(full.hint, PROPERTY_HINT_RANGE);
	EXPECT_EQ(full.hint_string, String("0,10"));
	EXPECT_EQ(full.usage, uint32_t(PROPERTY_USAGE_STORAGE));
	EXPECT_EQ(String(full.class_name), String("TypeInfoHolder"));
}

TEST(PropertyInfo, ResourceHintAlwaysNamesTheClass) {
	// With the resource hint the hint string wins over the class argument: "Something" is replaced
	// by "Texture2D".
	const PropertyInfo info(Variant::OBJECT, "texture", PROPERTY_HINT_RESOURCE_TYPE, "Texture2D", PROPERTY_USAGE_DEFAULT, "Something");
	EXPECT_EQ(String(info.class_name), String("Texture2D"));
	// The same rule fills in the class name when no class argument is given.
	const PropertyInfo unnamed(Variant::OBJECT, "texture", PROPERTY_HINT_RESOURCE_TYPE, "Image");
	EXPECT_EQ(String(unnamed.class_name), String("Image"));
}

TEST(PropertyInfo, MoveAssignmentEmptiesTheSource) {
	// None of the fields holds its default value, so a field forgotten by the move assignment
	// would be caught in the target.
	PropertyInfo source(Variant::OBJECT, "target", PROPERTY_HINT_NODE_TYPE, "Node", PROPERTY_USAGE_EDITOR, "Node");
	PropertyInfo target;
	target = std::move(source);
	EXPECT_EQ(target.type, Variant::OBJECT);
	EXPECT_EQ(target.name, String("target"));
	EXPECT_EQ(target.hint, PROPERTY_HINT_NODE_TYPE);
	EXPECT_EQ(target.hint_string, String("Node"));
	EXPECT_EQ(target.usage, uint32_t(PROPERTY_USAGE_EDITOR));
	EXPECT_EQ(String(target.class_name), String("Node"));
	EXPECT_TRUE(source.name.is_empty()); // NOLINT(bugprone-use-after-move): the emptied source is the behaviour under test.
	EXPECT_TRUE(source.hint_string.is_empty());
	EXPECT_TRUE(String(source.class_name).is_empty());
}

TEST(MethodInfo, DefaultsAndSingleArgument) {
	MethodInfo info("_process_value");
	EXPECT_EQ(info.name, String("_process_value"));
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAGS_DEFAULT));
	EXPECT_EQ(info.id, 0);
	EXPECT_EQ(info.return_val.type, Variant::NIL);
	// Metadata is kept as a plain integer here, and 0 stands for none.
	EXPECT_EQ(info.return_val_metadata, 0);
	EXPECT_TRUE(info.arguments.is_empty());
	EXPECT_TRUE(info.default_arguments.is_empty());
	EXPECT_TRUE(info.arguments_metadata.is_empty());

	struct Case {
		// A pointer to member lets each instantiation of the template be a value in the table,
		// although the type argument is fixed at compile time.
		void (MethodInfo::*set)();
		Variant::Type type;
		int32_t metadata;
	};
	// The metadata is written as a number: 3 for int32_t, and 0 for types whose variant type
	// already says everything.
	const Case cases[] = {
		{ &MethodInfo::set_single_argument<int32_t>, Variant::INT, 3 },
		{ &MethodInfo::set_single_argument<RID>, Variant::RID, 0 },
		{ &MethodInfo::set_single_argument<bool>, Variant::BOOL, 0 },
		{ &MethodInfo::set_single_argument<String>, Variant::STRING, 0 },
	};
	// The same info is used for every row, so a call has to replace the previous argument. If it
	// appended, the size would reach 2 on the second row.
	for (const Case &c : cases) {
		(info.*c.set)();
		// Stops the test on a wrong size, as the checks below index element 0.
		ASSERT_EQ(info.arguments.size(), 1);
		ASSERT_EQ(info.arguments_metadata.size(), 1);
		EXPECT_EQ(info.arguments[0].type, c.type);
		EXPECT_EQ(info.arguments_metadata[0], c.metadata);
	}
}

TEST(MethodInfo, ArgumentConstructors) {
	// The leading arguments choose the constructor: a name first means no result, a type first
	// gives the result's type, and a PropertyInfo first gives the full result description.
	const MethodInfo sig("changed", PropertyInfo(Variant::INT, "a"), PropertyInfo(Variant::STRING, "b"));
	ASSERT_EQ(sig.arguments.size(), 2);
	EXPECT_EQ(sig.arguments[1].name, String("b"));
	const MethodInfo typed(Variant::BOOL, "is_ready", PropertyInfo(Variant::INT, "x"));
	EXPECT_EQ(typed.return_val.type, Variant::BOOL);
	ASSERT_EQ(typed.arguments.size(), 1);
	// A PropertyInfo built from just a class name describes an object of that class, so the result
	// type becomes OBJECT without being stated.
	const MethodInfo object_result(PropertyInfo(StringName("Node")), "get_node");
	EXPECT_EQ(object_result.return_val.type, Variant::OBJECT);
	EXPECT_EQ(String(object_result.return_val.class_name), String("Node"));
}

TEST(EnumScriptName, JoinsTheLastTwoParts) {
	struct Case {
		const char *native;
		const char *script;
	};
	// "A::B::C" loses its first part and becomes "B.C". In "A::::B" the empty part between the
	// separators does not count, which gives "A.B". A single part or an empty name comes back
	// unchanged.
	const Case cases[] = {
		{ "Performance::Monitor", "Performance.Monitor" },
		{ "Error", "Error" },
		{ "A::B::C", "B.C" },
		{ "A::::B", "A.B" },
		{ "", "" },
		{ "ns::Object::ConnectFlags", "Object.ConnectFlags" },
	};
	for (const Case &c : cases) {
		// Both the character pointer and the String forms are checked, as they have to agree.
		EXPECT_EQ(enum_script_name(c.native), String(c.script)) << c.native;
		EXPECT_EQ(enum_script_name(String(c.native)), String(c.script)) << c.native;
	}
}

// Mixes the steps by hand, as a reference for the hash.
uint32_t mix_steps(std::initializer_list<uint32_t> p_steps) {
	// The start value must match the one the real hash begins with; the single-step checks below
	// pass the same number explicitly.
	uint32_t h = 0x07F07C65;
	for (uint32_t k : p_steps) {
		// Unsigned multiplication wraps at 32 bits, and the hash depends on that.
		k *= 0xCC9E2D51;
		// Rotates left by 15: the 15 bits shifted out at the top return at the bottom, since 15 +
		// 17 = 32.
		k = (k << 15) | (k >> 17);
		k *= 0x1B873593;
		h ^= k;
		h = (h << 13) | (h >> 19);
		// The added constant makes a zero word change the state too, so leaving out a zero from
		// the list gives a different hash.
		h = h * 5 + 0xE6546B64;
	}
	// Final mixing, done once after the last word. The usual form of this hash also mixes in the
	// input length at this point; here the length is left out, and adding it would break the
	// match.
	h ^= h >> 16;
	h *= 0x85EBCA6B;
	h ^= h >> 13;
	h *= 0xC2B2AE35;
	h ^= h >> 16;
	return h;
}

TEST(MethodInfoHash, FollowsTheMixingSteps) {
	// The first step alone, before finalisation.
	EXPECT_EQ(hash_murmur3_one_32(1, 0x07F07C65), 0x5637E648u);
	// With a zero word k stays 0, so this result comes from the rotation, the multiplication and
	// the constant alone.
	EXPECT_EQ(hash_murmur3_one_32(0, 0x07F07C65), 0x3413905Au);

	const MethodInfo bare("anything");
	// Five zero words: no result, no arguments, no default values, not const, not vararg. A
	// missing result contributes its flag but no type word, and the name contributes nothing.
	EXPECT_EQ(bare.get_compatibility_hash(), mix_steps({ 0, 0, 0, 0, 0 }));

	// The object argument adds two words, its type and the hash of its class name; the float
	// argument adds its type alone.
	MethodInfo full(Variant::INT, "compute", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_NONE, "", 6, "Node"), PropertyInfo(Variant::FLOAT, "weight"));
	full.default_arguments.push_back(Variant(2.5));
	full.flags = METHOD_FLAG_NORMAL | METHOD_FLAG_CONST;
	// The words in order are: has a result, argument count, result type, then each argument's type
	// with its class hash where it has one, default count, each default's hash, const flag, vararg
	// flag. The order matters, since every step depends on the state left by the one before.
	EXPECT_EQ(full.get_compatibility_hash(), mix_steps({ 1, 2, uint32_t(Variant::INT), uint32_t(Variant::OBJECT), StringName("Node").hash(), uint32_t(Variant::FLOAT), 1, Variant(2.5).hash(), 1, 0 }));

	// Nil with the any-value bit counts as a result; its type (0) is mixed.
	MethodInfo any_result("get_value");
	// The bit turns a nil result from "returns nothing" into "returns anything". The list grows
	// from five words to six: the first becomes 1 and the type word 0 is added after the argument
	// count.
	any_result.return_val.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
	EXPECT_EQ(any_result.get_compatibility_hash(), mix_steps({ 1, 0, 0, 0, 0, 0 }));
}

TEST(MethodInfoHash, OnlyTheSignatureEntersIt) {
	const MethodInfo base(Variant::BOOL, "test", PropertyInfo(Variant::INT, "a"), PropertyInfo(Variant::OBJECT, "b", PROPERTY_HINT_NONE, "", 6, "Node"));
	const uint32_t hash = base.get_compatibility_hash();

	// Changes together everything that must stay out of the hash: names, hints, the id and flags
	// other than const and vararg. A single comparison then covers them all.
	MethodInfo renamed = base;
	renamed.name = "other";
	// Elements are changed through write, which leaves base as it was; the later cases start from
	// base again.
	renamed.arguments.write[0].name = "renamed";
	renamed.arguments.write[0].hint = PROPERTY_HINT_RANGE;
	renamed.id = 7;
	renamed.flags |= METHOD_FLAG_VIRTUAL | METHOD_FLAG_EDITOR | METHOD_FLAG_STATIC;
	EXPECT_EQ(renamed.get_compatibility_hash(), hash);

	MethodInfo other_class = base;
	// Type and count stay the same, so the class hash is the one word that differs.
	other_class.arguments.write[1].class_name = "Node2D";
	EXPECT_NE(other_class.get_compatibility_hash(), hash);

	MethodInfo other_type = base;
	other_type.arguments.write[0].type = Variant::FLOAT;
	EXPECT_NE(other_type.get_compatibility_hash(), hash);

	MethodInfo fewer = base;
	// Removing the object argument lowers the count word from 2 to 1 and takes away both its type
	// and its class words.
	fewer.arguments.remove_at(1);
	EXPECT_NE(fewer.get_compatibility_hash(), hash);

	MethodInfo with_default = base;
	// The default count goes from 0 to 1 and the value's hash follows it. The next case has the
	// same count, so there the value alone must make the difference.
	with_default.default_arguments.push_back(Variant(1));
	EXPECT_NE(with_default.get_compatibility_hash(), hash);
	MethodInfo other_default = base;
	other_default.default_arguments.push_back(Variant(2));
	EXPECT_NE(other_default.get_compatibility_hash(), with_default.get_compatibility_hash());

	MethodInfo constant = base;
	constant.flags |= METHOD_FLAG_CONST;
	EXPECT_NE(constant.get_compatibility_hash(), hash);
	MethodInfo vararg = base;
	vararg.flags |= METHOD_FLAG_VARARG;
	EXPECT_NE(vararg.get_compatibility_hash(), hash);
	// Const and vararg are separate words, 1, 0 against 0, 1, so one cannot stand in for the
	// other.
	EXPECT_NE(vararg.get_compatibility_hash(), constant.get_compatibility_hash());

	MethodInfo no_result = base;
	// Without the any-value bit a nil type means no result: the first word drops to 0 and the
	// result type word disappears.
	no_result.return_val.type = Variant::NIL;
	EXPECT_NE(no_result.get_compatibility_hash(), hash);
}

TEST(VariantVectorToArray, KeepsOrder) {
	Vector<Variant> values;
	values.push_back(Variant(1));
	values.push_back(Variant("two"));
	// A nil in the middle of the data is an element like the others and must not be skipped or end
	// the copy.
	values.push_back(Variant());
	const Array array = variant_vector_to_array(values);
	ASSERT_EQ(array.size(), 3);
	EXPECT_EQ(array[0], Variant(1));
	EXPECT_EQ(array[1], Variant("two"));
	EXPECT_EQ(array[2].get_type(), Variant::NIL);
	EXPECT_FALSE(array.is_typed());
	EXPECT_EQ(variant_vector_to_array(Vector<Variant>()).size(), 0);
}

} // namespace
