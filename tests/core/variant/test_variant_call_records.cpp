// Every registered built-in method against the fixture of method records (position, name,
// argument types, number of defaults, return type, flags), type by type. The types listed in the
// fixture are complete: each record is registered, in fixture order, and nothing else.

#include "core/variant/variant.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_call.h"
#include "core/variant/variant_internal.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// GoogleTest runs SetUp once before the first test and TearDown once after the last, so the
// registered tables are there for every lookup and call the tests make. Without them the method
// lists and the function pointers fetched below would have nothing behind them.
class RecordTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// Namespace-scope initialisation runs this call before main, early enough for RUN_ALL_TESTS to see
// the environment. GoogleTest takes ownership of the object and deletes it; the pointer is kept
// only so that the call has somewhere to stand.
const testing::Environment *const record_tables = testing::AddGlobalTestEnvironment(new RecordTables);

// One fixture line without its first field, which becomes the map key in load_records. Types stay
// as text until type_named resolves them, because return_type may also hold "none", which is not a
// type.
struct Record {
	int position = 0;
	std::string name;
	std::vector<std::string> argument_types;
	int default_count = 0;
	std::string return_type;
	std::string flags;
};

// Groups the fixture lines by type name. Records of a type keep their order in the file, and the
// position check depends on that order. A file that cannot be opened gives an empty map and no
// failure here, so each caller has to notice that by itself.
std::map<std::string, std::vector<Record>> load_records() {
	std::map<std::string, std::vector<Record>> records;
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/builtin_methods.txt");
	std::string line;
	while (std::getline(file, line)) {
		// The empty test must come first, since the next one reads the first character.
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const std::vector<std::string> fields = split_fields(line, '|');
		// A line is type|position|name|arguments|defaults|return|flags. For example
		// "T|0|m|A,B|1|none|const" gives key T, position 0, arguments A and B, one default, no
		// return value and the const flag. A line with another field count fails the test but is
		// skipped, so the remaining lines are still loaded.
		if (fields.size() != 7) {
			ADD_FAILURE() << "Bad fixture line: " << line;
			continue;
		}
		Record record;
		// std::stoi throws when the field does not begin with a number, so a bad number ends the
		// whole load, unlike a bad field count.
		record.position = std::stoi(fields[1]);
		record.name = fields[2];
		// An empty field means no arguments. The list is left empty here so that it cannot pick up
		// one nameless argument from splitting an empty string.
		if (!fields[3].empty()) {
			record.argument_types = split_fields(fields[3], ',');
		}
		record.default_count = std::stoi(fields[4]);
		record.return_type = fields[5];
		record.flags = fields[6];
		records[fields[0]].push_back(record);
	}
	return records;
}

// Script type names; Variant is any value.
Variant::Type type_named(const std::string &p_name) {
	// NIL doubles as the marker for "any type" in argument and return types, so the callers must
	// treat it as a whole Variant and not as a null value.
	if (p_name == "Variant") {
		return Variant::NIL;
	}
	return Variant::get_type_by_name(String(p_name.c_str()));
}

} // namespace

TEST(VariantBuiltinRecords, EveryRecordMatchesTheFixture) {
	const std::map<std::string, std::vector<Record>> records = load_records();
	// With no records the loop below would pass without checking anything.
	ASSERT_FALSE(records.empty());
	for (const auto &[type_name, type_records] : records) {
		SCOPED_TRACE(type_name);
		const Variant::Type type = type_named(type_name);
		ASSERT_NE(type, Variant::VARIANT_MAX);
		List<StringName> names;
		Variant::get_builtin_method_list(type, &names);
		// This has to stop the test: the loop indexes type_records by method position, and a type
		// with more methods than records would read past the end of the vector.
		ASSERT_EQ(size_t(names.size()), type_records.size());
		int position = 0;
		for (const StringName &name : names) {
			// The method's place in the registered list picks the record, so a swapped pair shows
			// up as two name mismatches. The position number written in the fixture is checked
			// separately.
			const Record &record = type_records[position];
			SCOPED_TRACE(record.name);
			EXPECT_EQ(record.position, position);
			EXPECT_EQ(String(name), String(record.name.c_str()));
			position++;

			EXPECT_EQ(Variant::get_builtin_method_argument_count(type, name), int(record.argument_types.size()));
			// Bounded by both counts, so that after a count mismatch, already reported above, no
			// argument index is asked for that the method does not have.
			for (size_t i = 0; i < record.argument_types.size() && i < size_t(Variant::get_builtin_method_argument_count(type, name)); i++) {
				EXPECT_EQ(Variant::get_builtin_method_argument_type(type, name, int(i)), type_named(record.argument_types[i])) << "argument " << i;
			}
			EXPECT_EQ(Variant::get_builtin_method_default_arguments(type, name).size(), record.default_count);
			// "none" is handled before type_named sees it. A NIL return type alone would not tell
			// the two cases apart: a method returning any Variant also reports NIL, but has a
			// return value.
			if (record.return_type == "none") {
				EXPECT_FALSE(Variant::has_builtin_method_return_value(type, name));
			} else {
				EXPECT_TRUE(Variant::has_builtin_method_return_value(type, name));
				EXPECT_EQ(Variant::get_builtin_method_return_type(type, name), type_named(record.return_type));
			}
			// Flags are found as substrings, so their order and separator do not matter. Each
			// comparison works both ways: a flag missing from the record requires the method to
			// report false.
			EXPECT_EQ(Variant::is_builtin_method_const(type, name), record.flags.find("const") != std::string::npos);
			EXPECT_EQ(Variant::is_builtin_method_static(type, name), record.flags.find("static") != std::string::npos);
			EXPECT_EQ(Variant::is_builtin_method_vararg(type, name), record.flags.find("vararg") != std::string::npos);
		}
	}
}

namespace {

// A sample value of every type the records use: not the zero value where that would make most
// methods trivial.
Variant sample_of(Variant::Type p_type) {
	// The packed array cases call this function again for their element type. Types without a case
	// of their own fall through to the default-constructed value at the end.
	switch (p_type) {
		case Variant::NIL:
			return 3;
		case Variant::BOOL:
			return true;
		case Variant::INT:
			return 2;
		case Variant::FLOAT:
			return 0.5;
		case Variant::STRING:
			return "ab";
		case Variant::VECTOR2:
			// Unit length, as 0.36 + 0.64 = 1, so methods that need a normalized vector accept it.
			// The Vector3, Vector4 and Quaternion samples are chosen the same way; for Vector4 the
			// sum is 4 * 0.25 = 1.
			return Vector2(0.6f, 0.8f);
		case Variant::VECTOR2I:
			return Vector2i(2, 3);
		case Variant::RECT2:
			return Rect2(0, 0, 2, 2);
		case Variant::RECT2I:
			return Rect2i(0, 0, 2, 2);
		case Variant::VECTOR3:
			return Vector3(0.6f, 0, 0.8f);
		case Variant::VECTOR3I:
			return Vector3i(1, 2, 3);
		case Variant::VECTOR4:
			return Vector4(0.5f, 0.5f, 0.5f, 0.5f);
		case Variant::VECTOR4I:
			return Vector4i(1, 2, 3, 4);
		case Variant::PLANE:
			return Plane(Vector3(0, 1, 0), 1);
		case Variant::QUATERNION:
			return Quaternion(0, 0, 0.6f, 0.8f);
		case Variant::AABB:
			return ::AABB(Vector3(0, 0, 0), Vector3(1, 2, 3));
		case Variant::BASIS:
			// A quarter turn: orthonormal with determinant 1, so it can be inverted and read as a
			// rotation. The 2D and 3D transforms use the same turn plus an offset.
			return ::Basis(0, -1, 0, 1, 0, 0, 0, 0, 1);
		case Variant::TRANSFORM2D:
			return ::Transform2D(Vector2(0, 1), Vector2(-1, 0), Vector2(3, 4));
		case Variant::TRANSFORM3D:
			return ::Transform3D(::Basis(0, -1, 0, 1, 0, 0, 0, 0, 1), Vector3(1, 2, 3));
		case Variant::PROJECTION:
			// Invertible: the determinant is 2 * 2 * (-1 * 0 - (-1) * (-0.2)) = -0.8.
			return ::Projection(Vector4(2, 0, 0, 0), Vector4(0, 2, 0, 0), Vector4(0, 0, -1, -1), Vector4(0, 0, -0.2f, 0));
		case Variant::COLOR:
			return Color(0.2f, 0.4f, 0.6f, 0.8f);
		case Variant::STRING_NAME:
			return StringName("ab");
		case Variant::NODE_PATH:
			return NodePath("a/b:c");
		case Variant::ARRAY: {
			// Out of order on purpose, so that sorting and searching methods have something to
			// change or find.
			Array array;
			array.push_back(1);
			array.push_back(3);
			array.push_back(2);
			return array;
		}
		case Variant::DICTIONARY: {
			Dictionary dict;
			dict[Variant(1)] = 2;
			return dict;
		}
		case Variant::PACKED_BYTE_ARRAY: {
			// Sixteen bytes: whole elements for every reinterpretation but Vector3's.
			PackedByteArray bytes;
			for (int i = 0; i < 16; i++) {
				// The cast keeps the low eight bits: i = 6 gives 225, while i = 7 gives 262,
				// stored as 6. The sixteen values are all different and not sorted.
				bytes.push_back(uint8_t(i * 37 + 3));
			}
			return bytes;
		}
		case Variant::PACKED_INT32_ARRAY:
		case Variant::PACKED_INT64_ARRAY:
		case Variant::PACKED_FLOAT32_ARRAY:
		case Variant::PACKED_FLOAT64_ARRAY:
		case Variant::PACKED_STRING_ARRAY:
		case Variant::PACKED_VECTOR2_ARRAY:
		case Variant::PACKED_VECTOR3_ARRAY:
		case Variant::PACKED_COLOR_ARRAY:
		case Variant::PACKED_VECTOR4_ARRAY: {
			// Three unsorted elements: the element type's sample, its zero value, the sample again.
			static const Variant::Type element_types[] = { Variant::INT, Variant::INT, Variant::FLOAT, Variant::FLOAT, Variant::STRING,
				Variant::VECTOR2, Variant::VECTOR3, Variant::COLOR, Variant::VECTOR4 };
			// The table is indexed by distance from PACKED_INT32_ARRAY, so its entries must follow
			// the order of the enum. PACKED_STRING_ARRAY, four places further on, picks the fifth
			// entry, STRING.
			const Variant::Type element_type = element_types[p_type - Variant::PACKED_INT32_ARRAY];
			const Variant element = sample_of(element_type);
			Variant zero;
			Callable::CallError error;
			// Constructing with no arguments yields the zero value of the element type.
			Variant::construct(element_type, zero, nullptr, 0, error);
			Array items;
			items.push_back(element);
			items.push_back(zero);
			items.push_back(element);
			Variant value;
			// construct takes an array of Variant pointers, so the generic Array is first wrapped
			// in a Variant. It is then the single argument from which the packed array is built.
			const Variant source = items;
			const Variant *arg = &source;
			Variant::construct(p_type, value, &arg, 1, error);
			return value;
		}
		default: {
			Variant value;
			Callable::CallError error;
			Variant::construct(p_type, value, nullptr, 0, error);
			return value;
		}
	}
}

// The raw value inside a Variant, as pointer calls take it.
void *raw_of(Variant &p_value) {
	// The returned pointer leads into p_value, so it is good only while that Variant lives and
	// keeps its type. Writing through it changes the payload but not the type, which is why a
	// result Variant must hold the right type beforehand.
	switch (p_value.get_type()) {
		case Variant::NIL:
			return &p_value;
		case Variant::BOOL:
			return VariantInternalAccess::get_bool(&p_value);
		case Variant::INT:
			return VariantInternalAccess::get_int(&p_value);
		case Variant::FLOAT:
			return VariantInternalAccess::get_float(&p_value);
		case Variant::OBJECT:
			// The address of the stored object pointer, not the object itself: a pointer call
			// reads or writes an Object * there.
			return &VariantInternalAccess::get_obj_data(&p_value)->obj;
		case Variant::TRANSFORM2D:
			return VariantInternalAccess::get_transform2d(&p_value);
		case Variant::AABB:
			return VariantInternalAccess::get_aabb(&p_value);
		case Variant::BASIS:
			return VariantInternalAccess::get_basis(&p_value);
		case Variant::TRANSFORM3D:
			return VariantInternalAccess::get_transform3d(&p_value);
		case Variant::PROJECTION:
			return VariantInternalAccess::get_projection(&p_value);
		// Packed arrays: the Vector inside the holder of the array's own element type.
		case Variant::PACKED_BYTE_ARRAY:
			return VariantPayload<Vector<uint8_t>>::ptrw(&p_value);
		case Variant::PACKED_INT32_ARRAY:
			return VariantPayload<Vector<int32_t>>::ptrw(&p_value);
		case Variant::PACKED_INT64_ARRAY:
			return VariantPayload<Vector<int64_t>>::ptrw(&p_value);
		case Variant::PACKED_FLOAT32_ARRAY:
			return VariantPayload<Vector<float>>::ptrw(&p_value);
		case Variant::PACKED_FLOAT64_ARRAY:
			return VariantPayload<Vector<double>>::ptrw(&p_value);
		case Variant::PACKED_STRING_ARRAY:
			return VariantPayload<Vector<String>>::ptrw(&p_value);
		case Variant::PACKED_VECTOR2_ARRAY:
			return VariantPayload<Vector<Vector2>>::ptrw(&p_value);
		case Variant::PACKED_VECTOR3_ARRAY:
			return VariantPayload<Vector<Vector3>>::ptrw(&p_value);
		case Variant::PACKED_COLOR_ARRAY:
			return VariantPayload<Vector<Color>>::ptrw(&p_value);
		case Variant::PACKED_VECTOR4_ARRAY:
			return VariantPayload<Vector<Vector4>>::ptrw(&p_value);
		default:
			// The remaining types lie inside the Variant itself. uint8_t only serves to get the
			// address; nothing is read as bytes.
			return VariantInternalAccess::get_inline<uint8_t>(&p_value);
	}
}

// Methods whose results depend on chance or on state outside the value.
bool skipped(Variant::Type p_type, const std::string &p_name) {
	// Two random draws need not match, so comparing the three forms would fail by chance. The
	// first two names are skipped for any type, create only for Callable.
	return p_name == "pick_random" || p_name == "shuffle" || (p_type == Variant::CALLABLE && p_name == "create");
}

} // namespace

// Every registered method of the fixture's types gives the same result by name, validated and
// through its pointer call, and leaves its base the same way in each.
TEST(VariantBuiltinRecords, ThreeFormsAgreeForEveryMethod) {
	const std::map<std::string, std::vector<Record>> records = load_records();
	int checked = 0;
	for (const auto &[type_name, type_records] : records) {
		const Variant::Type type = type_named(type_name);
		for (const Record &record : type_records) {
			const StringName name(record.name.c_str());
			// A vararg method takes more than its record lists, so the record is not enough to
			// build a call for it.
			if (Variant::is_builtin_method_vararg(type, name) || skipped(type, record.name)) {
				continue;
			}
			SCOPED_TRACE(type_name + "." + record.name);
			const bool is_static = Variant::is_builtin_method_static(type, name);
			std::vector<Variant> args;
			for (const std::string &arg_type : record.argument_types) {
				args.push_back(sample_of(type_named(arg_type)));
			}
			// Collected in a second pass, because growing args could move its elements and leave
			// earlier pointers dangling.
			std::vector<const Variant *> argptrs;
			for (const Variant &arg : args) {
				argptrs.push_back(&arg);
			}

			// By name.
			Variant base_a = sample_of(type).duplicate(true);
			Variant by_name;
			Callable::CallError error;
			// A static method has no base value. base_a then stays an untouched sample, and the
			// base comparisons at the end still hold.
			if (is_static) {
				Variant::call_static(type, name, argptrs.data(), int(argptrs.size()), by_name, error);
			} else {
				base_a.callp(name, argptrs.data(), int(argptrs.size()), by_name, error);
			}
			// Only the call by name reports an error. The other two forms have no such output, so
			// the test stops here before using them with arguments that were refused.
			ASSERT_EQ(error.error, Callable::CallError::CALL_OK);

			// Validated: the result starts as the return type's value.
			const Variant::Type return_type = Variant::get_builtin_method_return_type(type, name);
			const bool has_return = Variant::has_builtin_method_return_value(type, name);
			// Each form gets its own deep copy. A method that changes its base would otherwise
			// hand the next form a different starting value.
			Variant base_b = sample_of(type).duplicate(true);
			// Starting from a sample also helps to expose a method that never writes its result,
			// since the leftover sample would normally differ from the value by name.
			Variant validated = has_return && return_type != Variant::NIL ? sample_of(return_type) : Variant();
			Variant::get_validated_builtin_method(type, name)(is_static ? nullptr : &base_b, argptrs.data(), int(argptrs.size()), &validated);

			// Pointer: raw arguments and result.
			std::vector<Variant> raw_args = args;
			// raw_of needs a Variant it may write to, so the pointers lead into a copy and the
			// original arguments stay as they were.
			std::vector<const void *> raw_ptrs;
			for (size_t i = 0; i < raw_args.size(); i++) {
				// A parameter of any type travels as the Variant itself.
				raw_ptrs.push_back(type_named(record.argument_types[i]) == Variant::NIL ? &raw_args[i] : raw_of(raw_args[i]));
			}
			Variant base_c = sample_of(type).duplicate(true);
			// The pointer call writes raw data only, so the type has to be set in advance. For a
			// method returning any Variant the raw result is the Variant itself, and an empty one
			// will do.
			Variant pointer_result = has_return ? (return_type == Variant::NIL ? Variant() : sample_of(return_type)) : Variant();
			void *raw_result = has_return ? raw_of(pointer_result) : nullptr;
			Variant::get_ptr_builtin_method(type, name)(is_static ? nullptr : raw_of(base_c), raw_ptrs.data(), raw_result, int(raw_ptrs.size()));

			if (has_return) {
				EXPECT_TRUE(validated.hash_compare(by_name)) << validated.stringify().utf8().get_data() << " vs " << by_name.stringify().utf8().get_data();
				EXPECT_TRUE(pointer_result.hash_compare(by_name)) << pointer_result.stringify().utf8().get_data() << " vs " << by_name.stringify().utf8().get_data();
			} else {
				EXPECT_EQ(by_name.get_type(), Variant::NIL);
			}
			// Checked for const methods as well, where all three bases must still equal the
			// sample.
			EXPECT_TRUE(base_b.hash_compare(base_a));
			EXPECT_TRUE(base_c.hash_compare(base_a));
			checked++;
		}
	}
	// Guards against a fixture that did not load or skip rules that grew too wide: either would
	// leave the loop with little to compare and no failure.
	EXPECT_GT(checked, 400);
}
