// Dictionary forms of property and method descriptions: the fixed keys in their order, the
// conversions back with defaults for missing keys and ordinary value conversions, lists of
// descriptions as arrays, and what a round trip keeps and drops.

#include "core/object/property_info.h"
#include "core/templates/list.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Converts property and method descriptions to dictionaries and back, checking each direction
// alone and then the round trip. Reading back starts from a default description and replaces what
// the dictionary provides, with type codes outside the enumeration read as NIL. A method nests its
// arguments and its return value as property dictionaries, so the same property rules apply inside
// it. The key lists are compared as ordered vectors, because looking keys up by name would not
// reveal a changed order.
std::vector<std::string> keys_of(const Dictionary &p_dict) {
	std::vector<std::string> keys;
	const Array array = p_dict.keys();
	for (int i = 0; i < array.size(); i++) {
		keys.push_back(std_string(array.get(i).operator String()));
	}
	return keys;
}

PropertyInfo sample_property() {
	PropertyInfo pi(Variant::OBJECT, "target", PROPERTY_HINT_NONE, "hint text", PROPERTY_USAGE_STORAGE, "Node");
	pi.hint = PROPERTY_HINT_NODE_TYPE;
	return pi;
}

TEST(PropertyInfoDictionary, PropertyKeysValuesAndOrder) {
	const Dictionary d = Dictionary(sample_property());
	EXPECT_EQ(keys_of(d), std::vector<std::string>({ "name", "class_name", "type", "hint", "hint_string", "usage" }));
	// The stored types are checked before any conversion. The name is kept as a String but the
	// class name as a StringName, a difference that reading both as text would hide.
	EXPECT_EQ(d["name"].get_type(), Variant::STRING);
	EXPECT_EQ(d["class_name"].get_type(), Variant::STRING_NAME);
	EXPECT_EQ(d["type"].get_type(), Variant::INT);
	EXPECT_EQ(int(d["type"]), int(Variant::OBJECT));
	EXPECT_EQ(int(d["hint"]), int(PROPERTY_HINT_NODE_TYPE));
	EXPECT_EQ(std_string(d["hint_string"].operator String()), "hint text");
	EXPECT_EQ(int(d["usage"]), int(PROPERTY_USAGE_STORAGE));

	EXPECT_EQ(PropertyInfo::from_dict(d), sample_property());
}

TEST(PropertyInfoDictionary, MissingKeysKeepTheDefaults) {
	const PropertyInfo empty = PropertyInfo::from_dict(Dictionary());
	EXPECT_EQ(empty.type, Variant::NIL);
	EXPECT_TRUE(empty.name.is_empty());
	EXPECT_TRUE(empty.class_name.is_empty());
	EXPECT_EQ(empty.hint, PROPERTY_HINT_NONE);
	EXPECT_TRUE(empty.hint_string.is_empty());
	EXPECT_EQ(empty.usage, uint32_t(PROPERTY_USAGE_DEFAULT));

	Dictionary partial;
	partial["name"] = "speed";
	// A key that no field uses has to be ignored without disturbing the others.
	partial["unrelated"] = 5;
	const PropertyInfo named = PropertyInfo::from_dict(partial);
	EXPECT_EQ(std_string(named.name), "speed");
	EXPECT_EQ(named.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
}

TEST(PropertyInfoDictionary, ValuesGoThroughTheOrdinaryConversions) {
	Dictionary d;
	d["usage"] = "131072";
	d["type"] = 2.0;
	d["hint"] = true;
	d["name"] = 12;
	d["class_name"] = "Resource";
	const PropertyInfo pi = PropertyInfo::from_dict(d);
	EXPECT_EQ(pi.usage, 131072u);
	EXPECT_EQ(pi.type, Variant::INT);
	EXPECT_EQ(int(pi.hint), 1);
	EXPECT_EQ(std_string(pi.name), "12");
	EXPECT_EQ(std_string(String(pi.class_name)), "Resource");
}

TEST(PropertyInfoDictionary, UnknownTypeCodesReadAsNoType) {
	// Tables indexed by type code trust it; a code outside the enumeration must not get through.
	for (int64_t code : { int64_t(-1), int64_t(Variant::VARIANT_MAX), int64_t(999), int64_t(1) << 40 }) {
		SCOPED_TRACE(code);
		Dictionary d;
		d["type"] = code;
		EXPECT_EQ(PropertyInfo::from_dict(d).type, Variant::NIL);
	}
	// The highest valid code has to come through unchanged. Together with VARIANT_MAX above, which
	// is refused, it pins the upper limit exactly.
	Dictionary last;
	last["type"] = int64_t(Variant::VARIANT_MAX - 1);
	EXPECT_EQ(PropertyInfo::from_dict(last).type, Variant::Type(Variant::VARIANT_MAX - 1));
}

MethodInfo sample_method() {
	// The return description comes first, then the name, then the arguments: blend takes an int
	// and a Node and returns a float.
	MethodInfo mi(PropertyInfo(Variant::FLOAT, ""), "blend", PropertyInfo(Variant::INT, "from"), PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT, "Node"));
	mi.flags = METHOD_FLAG_NORMAL | METHOD_FLAG_CONST;
	// The id here and the metadata below are non-zero so that losing them in a round trip shows up
	// as a 0.
	mi.id = 7;
	mi.default_arguments.push_back(Variant());
	mi.return_val_metadata = 9;
	return mi;
}

TEST(PropertyInfoDictionary, MethodKeysValuesAndOrder) {
	const Dictionary d = Dictionary(sample_method());
	// The return metadata has no key in this list, so it cannot survive the way back.
	EXPECT_EQ(keys_of(d), std::vector<std::string>({ "name", "args", "default_args", "flags", "id", "return" }));
	EXPECT_EQ(std_string(d["name"].operator String()), "blend");
	const Array args = d["args"];
	ASSERT_EQ(args.size(), 2);
	const Dictionary first = args.get(0);
	EXPECT_EQ(std_string(first["name"].operator String()), "from");
	EXPECT_EQ(int(first["type"]), int(Variant::INT));
	const Dictionary second = args.get(1);
	EXPECT_EQ(std_string(second["class_name"].operator String()), "Node");
	const Array defaults = d["default_args"];
	// The single default is a nil value. The size shows that it is still written as an entry, so a
	// nil default differs from having none.
	ASSERT_EQ(defaults.size(), 1);
	EXPECT_EQ(defaults.get(0).get_type(), Variant::NIL);
	EXPECT_EQ(int(d["flags"]), int(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	EXPECT_EQ(int(d["id"]), 7);
	const Dictionary ret = d["return"];
	EXPECT_EQ(int(ret["type"]), int(Variant::FLOAT));
}

TEST(PropertyInfoDictionary, MethodRoundTripDropsTheIdAndMetadata) {
	const MethodInfo original = sample_method();
	const MethodInfo back = MethodInfo::from_dict(Dictionary(original));
	EXPECT_EQ(std_string(back.name), "blend");
	// The dictionary does carry the id 7, but from_dict() does not take it over.
	EXPECT_EQ(back.id, 0);
	EXPECT_EQ(back.flags, original.flags);
	ASSERT_EQ(back.arguments.size(), 2);
	EXPECT_EQ(back.arguments[0], original.arguments[0]);
	EXPECT_EQ(back.arguments[1], original.arguments[1]);
	EXPECT_EQ(back.default_arguments.size(), 1);
	EXPECT_EQ(back.return_val, original.return_val);
	EXPECT_EQ(back.return_val_metadata, 0);
	// The hashes match although the id and the return metadata were lost, so neither takes part in
	// the hash.
	EXPECT_EQ(back.get_compatibility_hash(), original.get_compatibility_hash());
}

TEST(PropertyInfoDictionary, MethodFromPartialOrOddDictionaries) {
	const MethodInfo empty = MethodInfo::from_dict(Dictionary());
	EXPECT_TRUE(empty.name.is_empty());
	EXPECT_EQ(empty.flags, uint32_t(METHOD_FLAG_NORMAL));
	EXPECT_EQ(empty.id, 0);
	EXPECT_TRUE(empty.arguments.is_empty());

	Dictionary odd;
	Array args;
	args.push_back(5); // Not a dictionary: an empty description.
	Dictionary typed_arg;
	typed_arg["type"] = int(Variant::VECTOR2);
	args.push_back(typed_arg);
	odd["args"] = args;
	// The text converts to 4, which is METHOD_FLAG_CONST. It replaces the default
	// METHOD_FLAG_NORMAL and is not added to it.
	odd["flags"] = "4";
	odd["id"] = 99;
	const MethodInfo mi = MethodInfo::from_dict(odd);
	ASSERT_EQ(mi.arguments.size(), 2);
	EXPECT_EQ(mi.arguments[0], PropertyInfo());
	EXPECT_EQ(mi.arguments[1].type, Variant::VECTOR2);
	EXPECT_EQ(mi.flags, uint32_t(METHOD_FLAG_CONST));
	EXPECT_EQ(mi.id, 0);
}

TEST(PropertyInfoDictionary, ListsBecomeArraysOfDictionaries) {
	Vector<PropertyInfo> vector;
	List<PropertyInfo> list;
	// Both containers get the same three entries in the same order, so vector[i] can serve as the
	// expected value for both arrays.
	for (const char *name : { "a", "b", "c" }) {
		vector.push_back(PropertyInfo(Variant::INT, name));
		list.push_back(PropertyInfo(Variant::INT, name));
	}
	const Array from_vector = property_list_to_array(vector);
	const Array from_list = property_list_to_array(list);
	ASSERT_EQ(from_vector.size(), 3);
	ASSERT_EQ(from_list.size(), 3);
	for (const Array &array : { from_vector, from_list }) {
		// The arrays are typed, not merely filled with dictionaries. A built-in element type has
		// no class, so the class name stays empty.
		EXPECT_EQ(array.get_typed_builtin(), uint32_t(Variant::DICTIONARY));
		EXPECT_EQ(array.get_typed_class_name(), StringName());
	}
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(from_vector.get(i).get_type(), Variant::DICTIONARY);
		EXPECT_EQ(PropertyInfo::from_dict(from_vector.get(i)), vector[i]);
		EXPECT_EQ(PropertyInfo::from_dict(from_list.get(i)), vector[i]);
	}
	// An empty list still gives a Dictionary-typed array.
	const Array empty = property_list_to_array(Vector<PropertyInfo>());
	EXPECT_EQ(empty.size(), 0);
	// There is no element to take the type from, so it has to be set independently of filling the
	// array.
	EXPECT_EQ(empty.get_typed_builtin(), uint32_t(Variant::DICTIONARY));
}

} // namespace
