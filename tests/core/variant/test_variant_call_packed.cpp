// The methods every packed array offers, called by name: element narrowing, bounds that never wrap,
// the searches' start rules and exact equality, sort and binary search against Python's sorted()
// and bisect, copy-on-write sharing, the bytes of the elements, the older signatures kept by hash,
// and the Array and Dictionary entry points that take script-chosen indices and counts.

#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_call.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tables must be registered before the first call by name or by hash and stay until the last
// one; googletest guarantees both by running SetUp and TearDown around the whole run.
class PackedMethodTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// Added during static initialization, ahead of the test run; googletest owns the object and
// deletes it.
const testing::Environment *const packed_method_tables = testing::AddGlobalTestEnvironment(new PackedMethodTables);

// A packed array of the type holding the values, converted the way the array's constructor
// from an Array converts them.
Variant packed(Variant::Type p_type, const std::vector<Variant> &p_values) {
	Array array;
	for (const Variant &value : p_values) {
		array.push_back(value);
	}
	const Variant source = array;
	// construct takes an array of argument pointers, so the address of this single pointer serves
	// as an array of length one.
	const Variant *arg = &source;
	Variant result;
	Callable::CallError error;
	Variant::construct(p_type, result, &arg, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	return result;
}

// Ten types. The tests that need no element values loop over this list; those that do use
// element_table.
const Variant::Type PACKED_TYPES[] = {
	Variant::PACKED_BYTE_ARRAY,
	Variant::PACKED_INT32_ARRAY,
	Variant::PACKED_INT64_ARRAY,
	Variant::PACKED_FLOAT32_ARRAY,
	Variant::PACKED_FLOAT64_ARRAY,
	Variant::PACKED_STRING_ARRAY,
	Variant::PACKED_VECTOR2_ARRAY,
	Variant::PACKED_VECTOR3_ARRAY,
	Variant::PACKED_COLOR_ARRAY,
	Variant::PACKED_VECTOR4_ARRAY,
};

// Three distinct elements of each type, and the value `get` gives outside the array.
struct Elements {
	Variant::Type type;
	Variant a, b, c;
	// For most types this is the element with zero bytes, but for colours it is opaque black, so
	// it cannot stand in for the elements that resize adds.
	Variant zero;
};

// The values survive the round trip through their element type unchanged or narrowed alike on both
// sides of a comparison. They are listed unsorted in several rows, so a sort has something to
// move.
std::vector<Elements> element_table() {
	return {
		{ Variant::PACKED_BYTE_ARRAY, 10, 20, 30, 0 },
		{ Variant::PACKED_INT32_ARRAY, -5, 7, 1 << 30, 0 },
		{ Variant::PACKED_INT64_ARRAY, int64_t(1) << 40, -3, 9, 0 },
		{ Variant::PACKED_FLOAT32_ARRAY, 0.5, -1.25, 8.0, 0.0 },
		{ Variant::PACKED_FLOAT64_ARRAY, 0.1, -2.5, 1e300, 0.0 },
		{ Variant::PACKED_STRING_ARRAY, "x", "", "yz", "" },
		{ Variant::PACKED_VECTOR2_ARRAY, Vector2(1, 2), Vector2(-1, 0), Vector2(3, 3), Vector2() },
		{ Variant::PACKED_VECTOR3_ARRAY, Vector3(1, 2, 3), Vector3(0, 0, -1), Vector3(4, 4, 4), Vector3() },
		{ Variant::PACKED_COLOR_ARRAY, Color(1, 0, 0, 1), Color(0, 0.5f, 0, 0.5f), Color(0, 0, 1, 0), Color(0, 0, 0, 1) },
		{ Variant::PACKED_VECTOR4_ARRAY, Vector4(1, 2, 3, 4), Vector4(0, 0, 0, -1), Vector4(5, 5, 5, 5), Vector4() },
	};
}

} // namespace

// Indices of get, set, insert and remove_at never count from the end, on every type; `get`
// outside gives the type's zero value (opaque black for colours) with the index report.
TEST(VariantCallPackedMethods, AccessOutsideTheArrayIsRefusedOnEveryType) {
	for (const Elements &row : element_table()) {
		SCOPED_TRACE(Variant::get_type_name(row.type).utf8().get_data());
		Variant array = packed(row.type, { row.a, row.b, row.c });
		// Built separately instead of copied from array, so it cannot share storage with the value
		// under test.
		const Variant before = packed(row.type, { row.a, row.b, row.c });
		// One before the start, one past the end, the smallest value, and 2^32, whose low 32 bits
		// are 0: cut to 32 bits it would reach the first element.
		for (int64_t index : { int64_t(-1), int64_t(3), int64_t(1) << 32, std::numeric_limits<int64_t>::min() }) {
			ErrorCapture capture;
			EXPECT_EQ(call_method(array, "get", { index }), row.zero) << index;
			// ASSERT, because errors[0] is read next.
			ASSERT_EQ(capture.errors.size(), 1u);
			// The report must name both the index and the size, which ties it to the bounds check
			// and not to some other failure.
			EXPECT_NE(capture.errors[0].error.find("p_index"), std::string::npos);
			EXPECT_NE(capture.errors[0].error.find("p_instance->size()"), std::string::npos);
			// set and remove_at return nothing to check, so their refusal shows in the report
			// count and in the unchanged array below.
			call_method(array, "set", { index, row.a });
			call_method(array, "remove_at", { index });
			// Index 3 is the size, where insert is allowed to append, so the first position out of
			// range for it is 4.
			EXPECT_EQ(call_method(array, "insert", { index == 3 ? int64_t(4) : index, row.a }), Variant(int64_t(ERR_INVALID_PARAMETER)));
			// One report each from get, set, remove_at and insert.
			EXPECT_EQ(capture.errors.size(), 4u);
		}
		EXPECT_EQ(array, before);
		EXPECT_EQ(call_method(array, "get", { 2 }), row.c);
		call_method(array, "set", { 0, row.b });
		EXPECT_EQ(call_method(array, "get", { 0 }), row.b);
		// insert at the size appends; remove_at closes the gap.
		EXPECT_EQ(call_method(array, "insert", { 3, row.a }), Variant(0));
		EXPECT_EQ(call_method(array, "size"), Variant(4));
		call_method(array, "remove_at", { 0 });
		// The array went from a, b, c to b, b, c by the set, to b, b, c, a by the insert, and to
		// b, c, a by the removal.
		EXPECT_EQ(array, packed(row.type, { row.b, row.c, row.a }));
		// The result is false on success: it tells whether the append failed.
		EXPECT_EQ(call_method(array, "push_back", { row.b }), Variant(false));
		EXPECT_EQ(call_method(array, "append", { row.c }), Variant(false));
		EXPECT_EQ(array, packed(row.type, { row.b, row.c, row.a, row.b, row.c }));
	}
}

// A script value is stored as the element would hold it and given back widened.
TEST(VariantCallPackedMethods, ElementsAreNarrowedOnTheWayIn) {
	struct Case {
		Variant::Type type;
		Variant stored;
		Variant read_back;
	};
	// Integers keep their low bits: 300 - 256 = 44, -1 becomes 255 in a byte, and 2^31 becomes
	// -2^31 in 32 bits. For floats, 0.1 reads back as the nearest 32-bit value widened to double,
	// and 1e300 is beyond the 32-bit range and becomes infinity.
	const Case cases[] = {
		{ Variant::PACKED_BYTE_ARRAY, 300, 44 },
		{ Variant::PACKED_BYTE_ARRAY, -1, 255 },
		{ Variant::PACKED_BYTE_ARRAY, 256, 0 },
		{ Variant::PACKED_INT32_ARRAY, int64_t(2147483648), int64_t(-2147483648) },
		{ Variant::PACKED_INT32_ARRAY, int64_t(4294967295), -1 },
		{ Variant::PACKED_INT64_ARRAY, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() },
		{ Variant::PACKED_FLOAT32_ARRAY, 0.1, 0.10000000149011612 },
		{ Variant::PACKED_FLOAT32_ARRAY, 1e300, std::numeric_limits<double>::infinity() },
		{ Variant::PACKED_FLOAT64_ARRAY, 0.1, 0.1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.stored.stringify().utf8().get_data());
		Variant array = packed(c.type, {});
		call_method(array, "push_back", { c.stored });
		EXPECT_EQ(call_method(array, "get", { 0 }), c.read_back);
		// Overwriting with 0 first makes the next set prove itself; otherwise the value left by
		// push_back could pass for it.
		call_method(array, "set", { 0, 0 });
		call_method(array, "set", { 0, c.stored });
		EXPECT_EQ(call_method(array, "get", { 0 }), c.read_back);
		call_method(array, "fill", { c.stored });
		EXPECT_EQ(call_method(array, "get", { 0 }), c.read_back);
		// The searches narrow their value the same way, so the stored element is found.
		EXPECT_EQ(call_method(array, "has", { c.stored }), Variant(true));
		EXPECT_EQ(call_method(array, "find", { c.stored }), Variant(0));
		EXPECT_EQ(call_method(array, "count", { c.stored }), Variant(1));
		// The array holds this one element, so a successful erase leaves it empty.
		EXPECT_EQ(call_method(array, "erase", { c.stored }), Variant(true));
		EXPECT_EQ(call_method(array, "size"), Variant(0));
	}
}

// find and rfind: a negative start counts from the end once, never clamped into the array.
TEST(VariantCallPackedMethods, SearchStartsFollowTheirRules) {
	// A negative from has the size 3 added once. For find, -2 becomes 1 and the next 7 is at 2; -4
	// becomes -1, still outside, so the answer is -1 and not a search from 0. For rfind, -2 also
	// becomes 1, where the 8 is passed over on the way down to 0, and a start of 3 is refused
	// instead of being pulled back to 2.
	struct Case {
		const char *method;
		int64_t from;
		int64_t expected;
	};
	// The array holds 7, 8, 7.
	const Case cases[] = {
		{ "find", 0, 0 }, { "find", 1, 2 }, { "find", -1, 2 }, { "find", -2, 2 }, { "find", -3, 0 },
		{ "find", -4, -1 }, { "find", 3, -1 }, { "find", std::numeric_limits<int64_t>::min(), -1 },
		{ "rfind", -1, 2 }, { "rfind", 1, 0 }, { "rfind", 0, 0 }, { "rfind", -2, 0 }, { "rfind", 3, -1 },
		{ "rfind", 8, -1 }, { "rfind", -4, -1 }, { "rfind", std::numeric_limits<int64_t>::max(), -1 },
	};
	for (Variant::Type type : { Variant::PACKED_BYTE_ARRAY, Variant::PACKED_INT32_ARRAY, Variant::PACKED_FLOAT64_ARRAY }) {
		Variant array = packed(type, { 7, 8, 7 });
		for (const Case &c : cases) {
			EXPECT_EQ(call_method(array, c.method, { 7, c.from }), Variant(c.expected)) << c.method << " " << c.from;
		}
		// Without a start, find begins at the first element and rfind at the last.
		EXPECT_EQ(call_method(array, "find", { 7 }), Variant(0));
		EXPECT_EQ(call_method(array, "rfind", { 7 }), Variant(2));
		Variant empty = packed(type, {});
		// In an empty array no start is inside, not even 0 or -1.
		for (int64_t from : { int64_t(-1), int64_t(0), int64_t(1) }) {
			EXPECT_EQ(call_method(empty, "find", { 7, from }), Variant(-1));
			EXPECT_EQ(call_method(empty, "rfind", { 7, from }), Variant(-1));
		}
	}
}

// Equality is exact: NaN equals nothing, -0.0 equals 0.0, vectors compare every component.
TEST(VariantCallPackedMethods, EqualityIsExact) {
	const double nan = std::numeric_limits<double>::quiet_NaN();
	for (Variant::Type type : { Variant::PACKED_FLOAT32_ARRAY, Variant::PACKED_FLOAT64_ARRAY }) {
		Variant array = packed(type, { nan, 0.0, 1.0 });
		EXPECT_EQ(call_method(array, "has", { nan }), Variant(false));
		EXPECT_EQ(call_method(array, "find", { nan }), Variant(-1));
		EXPECT_EQ(call_method(array, "count", { nan }), Variant(0));
		// erase looks its value up with the same comparison, so a NaN cannot be removed by value.
		EXPECT_EQ(call_method(array, "erase", { nan }), Variant(false));
		EXPECT_EQ(call_method(array, "has", { -0.0 }), Variant(true));
		EXPECT_EQ(call_method(array, "erase", { -0.0 }), Variant(true));
		// The 0.0 was removed by erasing -0.0, and the NaN and the 1.0 remain.
		EXPECT_EQ(call_method(array, "size"), Variant(2));
	}
	Variant vectors = packed(Variant::PACKED_VECTOR2_ARRAY, { Vector2(1, 2), Vector2(1, float(nan)) });
	// 2.000001f is a different float from 2 but close enough for an approximate comparison, so a
	// match here would mean that tolerance had crept in.
	EXPECT_EQ(call_method(vectors, "has", { Vector2(1, 2.000001f) }), Variant(false));
	// One NaN component is enough to keep a vector from matching its own copy.
	EXPECT_EQ(call_method(vectors, "has", { Vector2(1, float(nan)) }), Variant(false));
	EXPECT_EQ(call_method(vectors, "find", { Vector2(1, 2) }), Variant(0));
	Variant strings = packed(Variant::PACKED_STRING_ARRAY, { "a", "ab", "a" });
	EXPECT_EQ(call_method(strings, "count", { "a" }), Variant(2));
	EXPECT_EQ(call_method(strings, "erase", { "a" }), Variant(true));
	// erase removes the first match and leaves the later "a" in place.
	EXPECT_EQ(strings, packed(Variant::PACKED_STRING_ARRAY, { "ab", "a" }));
	EXPECT_EQ(call_method(strings, "erase", { "b" }), Variant(false));
}

// One array goes through the whole sequence, so each step starts from what the step before left:
// a, b is resized to four, reversed, filled with c, duplicated, cleared and filled again while
// empty.
TEST(VariantCallPackedMethods, ResizeFillReverseAndClear) {
	for (const Elements &row : element_table()) {
		SCOPED_TRACE(Variant::get_type_name(row.type).utf8().get_data());
		Variant array = packed(row.type, { row.a, row.b });
		EXPECT_EQ(call_method(array, "resize", { 4 }), Variant(0));
		// New elements are zero in every byte: a colour gets (0, 0, 0, 0), not the opaque black
		// that `get` gives outside the array.
		const Variant fresh = row.type == Variant::PACKED_COLOR_ARRAY ? Variant(Color(0, 0, 0, 0)) : row.zero;
		EXPECT_EQ(array, packed(row.type, { row.a, row.b, fresh, fresh }));
		{
			ErrorCapture capture;
			// A negative size is refused with an error code and a report, and the size check after
			// the block shows that the four elements are still there.
			EXPECT_EQ(call_method(array, "resize", { -1 }), Variant(int64_t(ERR_INVALID_PARAMETER)));
			EXPECT_EQ(capture.last_error(), "Condition \"p_size < 0\" is true. Returning: ERR_INVALID_PARAMETER");
		}
		EXPECT_EQ(call_method(array, "size"), Variant(4));
		call_method(array, "reverse");
		EXPECT_EQ(array, packed(row.type, { fresh, fresh, row.b, row.a }));
		call_method(array, "fill", { row.c });
		EXPECT_EQ(array, packed(row.type, { row.c, row.c, row.c, row.c }));
		Variant copy = call_method(array, "duplicate");
		call_method(array, "clear");
		EXPECT_EQ(call_method(array, "is_empty"), Variant(true));
		// The duplicate was taken before the clear and must keep its four elements.
		EXPECT_EQ(call_method(copy, "size"), Variant(4));
		EXPECT_EQ(call_method(array, "resize", { 0 }), Variant(0));
		// Filling an empty array does nothing and must not add an element.
		call_method(array, "fill", { row.c });
		EXPECT_EQ(call_method(array, "size"), Variant(0));
	}
}

// The methods without a result leave the caller's result slot null, whatever it held.
TEST(VariantCallPackedMethods, MethodsWithoutResultGiveNull) {
	for (Variant::Type type : PACKED_TYPES) {
		for (const char *method : { "clear", "reverse", "sort" }) {
			SCOPED_TRACE(std::string(Variant::get_type_name(type).utf8().get_data()) + "." + method);
			Variant array = packed(type, {});
			// The slot starts with a string and the error with a failure code, so the checks pass
			// only if callp writes both. callp is called directly here because the test has to
			// supply its own result slot.
			Variant result = "left over";
			Callable::CallError error;
			error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			array.callp(StringName(method), nullptr, 0, result, error);
			EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
			EXPECT_EQ(result.get_type(), Variant::NIL);
		}
	}
}

TEST(VariantCallPackedMethods, SliceBoundsCountFromTheEnd) {
	struct Case {
		int64_t begin;
		int64_t end;
		std::vector<Variant> expected;
		// True where begin still lies after end once both are resolved; such a slice gives an
		// empty array and a report.
		bool reports;
	};
	// Negative bounds have the size 5 added, then both are clamped to 0 to 5. So (1, -1) means 1
	// up to but not including 4, and -100 becomes 0. A begin of 7 becomes 5, equal to the end,
	// which is empty without a report; (4, -100) becomes 4 to 0, which is reported.
	const Case cases[] = {
		{ 1, INT32_MAX, { 1, 2, 3, 4 }, false },
		{ -2, INT32_MAX, { 3, 4 }, false },
		{ 1, -1, { 1, 2, 3 }, false },
		{ -100, 100, { 0, 1, 2, 3, 4 }, false },
		{ -10, 2, { 0, 1 }, false },
		{ 2, 2, {}, false },
		{ 7, INT32_MAX, {}, false },
		{ std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), { 0, 1, 2, 3, 4 }, false },
		{ 3, 1, {}, true },
		{ 4, -100, {}, true },
	};
	for (Variant::Type type : PACKED_TYPES) {
		// The integers 0 to 4 have no sensible form as strings, vectors or colours. The >= relies
		// on the vector and colour types coming at or after PACKED_VECTOR2_ARRAY in Variant::Type.
		if (type == Variant::PACKED_STRING_ARRAY || type >= Variant::PACKED_VECTOR2_ARRAY) {
			continue;
		}
		Variant array = packed(type, { 0, 1, 2, 3, 4 });
		for (const Case &c : cases) {
			ErrorCapture capture;
			EXPECT_EQ(call_method(array, "slice", { c.begin, c.end }), packed(type, c.expected)) << c.begin << " " << c.end;
			EXPECT_EQ(capture.errors.size(), c.reports ? 1u : 0u);
			if (c.reports) {
				EXPECT_EQ(capture.last_error(), "Condition \"begin > end\" is true. Returning: result");
			}
		}
		EXPECT_EQ(call_method(array, "slice", { 3 }), packed(type, { 3, 4 }));
	}
}

TEST(VariantCallPackedMethods, AppendArrayOfItselfDoublesIt) {
	Variant array = packed(Variant::PACKED_INT32_ARRAY, { 1, 2 });
	// Holds the same elements as array, so the append reads from the value it is growing. It has
	// to stop after the original two elements and not chase its own end.
	const Variant same = array;
	call_method(array, "append_array", { same });
	EXPECT_EQ(array, packed(Variant::PACKED_INT32_ARRAY, { 1, 2, 1, 2 }));
	call_method(array, "append_array", { packed(Variant::PACKED_INT32_ARRAY, {}) });
	EXPECT_EQ(call_method(array, "size"), Variant(4));
}

// duplicate shares the block until a write: sorting or setting either side leaves the other.
TEST(VariantCallPackedMethods, DuplicateIsASeparateValue) {
	for (const Elements &row : element_table()) {
		// Starting with c makes a sort or a set visible in the order, whichever side it is made
		// on.
		Variant a = packed(row.type, { row.c, row.a, row.b });
		Variant b = call_method(a, "duplicate");
		EXPECT_EQ(b, a);
		call_method(a, "sort");
		// a was sorted after the duplicate was taken; b keeps the original order.
		EXPECT_EQ(b, packed(row.type, { row.c, row.a, row.b }));
		call_method(b, "set", { 0, row.b });
		// b now holds row.b twice, while a must still hold it once.
		EXPECT_EQ(call_method(a, "count", { row.b }), Variant(1));
	}
}

// The elements' bytes exactly as stored; strings as UTF-8 each followed by a 0 byte.
TEST(VariantCallPackedMethods, ToByteArrayGivesTheStoredBytes) {
	struct Case {
		Variant::Type type;
		std::vector<Variant> elements;
		std::vector<uint8_t> bytes;
	};
	// The numbers are little-endian, lowest byte first: -2 is 0xFFFFFFFE, so 254 comes first; 1.0
	// as a 32-bit float is 0x3F800000, giving 0, 0, 128, 63; -2.0 is 0xC0000000, ending in 192. An
	// empty string still adds its own 0 byte, so "a" and "" begin 97, 0, 0, and the accented
	// letter takes two bytes, 195 and 169.
	const Case cases[] = {
		{ Variant::PACKED_INT32_ARRAY, { 1, -2 }, { 1, 0, 0, 0, 254, 255, 255, 255 } },
		{ Variant::PACKED_INT64_ARRAY, { -1 }, { 255, 255, 255, 255, 255, 255, 255, 255 } },
		{ Variant::PACKED_FLOAT32_ARRAY, { 1.0 }, { 0, 0, 128, 63 } },
		{ Variant::PACKED_FLOAT64_ARRAY, { 1.0 }, { 0, 0, 0, 0, 0, 0, 240, 63 } },
		{ Variant::PACKED_VECTOR2_ARRAY, { Vector2(1, 2) }, { 0, 0, 128, 63, 0, 0, 0, 64 } },
		{ Variant::PACKED_VECTOR3_ARRAY, { Vector3(1, 2, 3) }, { 0, 0, 128, 63, 0, 0, 0, 64, 0, 0, 64, 64 } },
		{ Variant::PACKED_COLOR_ARRAY, { Color(1, 0, 0, 1) }, { 0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63 } },
		{ Variant::PACKED_VECTOR4_ARRAY, { Vector4(0, 0, 0, -2) }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192 } },
		{ Variant::PACKED_STRING_ARRAY, { "a", "", String::parse_utf8("\xc3\xa9") }, { 97, 0, 0, 195, 169, 0 } },
		{ Variant::PACKED_STRING_ARRAY, { "ab", "" }, { 0x61, 0x62, 0, 0 } },
		{ Variant::PACKED_INT32_ARRAY, {}, {} },
		{ Variant::PACKED_STRING_ARRAY, {}, {} },
	};
	for (const Case &c : cases) {
		Variant array = packed(c.type, c.elements);
		PackedByteArray expected;
		for (uint8_t byte : c.bytes) {
			expected.push_back(byte);
		}
		EXPECT_EQ(call_method(array, "to_byte_array"), Variant(expected)) << Variant::get_type_name(c.type).utf8().get_data();
	}
}

namespace {

// Reads two digits per byte, so "6162" gives 0x61 and 0x62. The bound i + 1 keeps substr on whole
// pairs; a single digit left at the end is not read. Empty text gives no bytes.
std::vector<uint8_t> from_hex(const std::string &p_hex) {
	std::vector<uint8_t> bytes;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		bytes.push_back(uint8_t(std::stoul(p_hex.substr(i, 2), nullptr, 16)));
	}
	return bytes;
}

// Turns one item of the data file into an element. Strings are written as hex, so a comma or a bar
// inside one cannot be taken for a separator.
Variant element_from_text(Variant::Type p_type, const std::string &p_text) {
	switch (p_type) {
		case Variant::PACKED_STRING_ARRAY: {
			// An empty string needs a mark of its own, because empty text already stands for an
			// array without elements.
			if (p_text == "_") {
				return String();
			}
			const std::vector<uint8_t> bytes = from_hex(p_text);
			return String::parse_utf8(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
		}
		case Variant::PACKED_FLOAT64_ARRAY:
			return std::strtod(p_text.c_str(), nullptr);
		default:
			// Integers are kept at 64 bits whatever the element type, which leaves the narrowing
			// to the method or constructor that receives them.
			return int64_t(std::stoll(p_text));
	}
}

Variant packed_from_text(Variant::Type p_type, const std::string &p_text) {
	std::vector<Variant> values;
	// Empty text has to give an array of no elements, so it is not passed to split.
	if (!p_text.empty()) {
		for (const std::string &item : split(p_text, ',')) {
			values.push_back(element_from_text(p_type, item));
		}
	}
	return packed(p_type, values);
}

} // namespace

// sort and bsearch by name against Python's sorted() and bisect: unsigned bytes, signed integers,
// doubles and strings by code point; the searched byte is narrowed to its low 8 bits first.
TEST(VariantCallPackedMethods, SortAndBsearchMatchPython) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/packed_byte_cases.txt");
	ASSERT_TRUE(file.good());
	std::string line;
	int sorts = 0;
	int searches = 0;
	while (std::getline(file, line)) {
		const std::vector<std::string> f = split(line, '|');
		// A sort record holds the type, the input and the sorted result, separated by bars. A
		// bsearch record holds the type, the array, the value, the before flag and the expected
		// index.
		if (f[0] == "sort") {
			const Variant::Type type = Variant::get_type_by_name(String(f[1].c_str()));
			Variant array = packed_from_text(type, f[2]);
			call_method(array, "sort");
			EXPECT_EQ(array, packed_from_text(type, f[3])) << line;
			sorts++;
		} else if (f[0] == "bsearch") {
			const Variant::Type type = Variant::get_type_by_name(String(f[1].c_str()));
			Variant array = packed_from_text(type, f[2]);
			const Variant value = element_from_text(type, f[3]);
			EXPECT_EQ(call_method(array, "bsearch", { value, f[4] == "1" }), Variant(int64_t(std::stoll(f[5])))) << line;
			// before defaults to true, so for these records the call with one argument must give
			// the same index.
			if (f[4] == "1") {
				EXPECT_EQ(call_method(array, "bsearch", { value }), Variant(int64_t(std::stoll(f[5])))) << line;
			}
			searches++;
		}
	}
	// Without these two checks a data file with no matching records would pass without testing
	// anything.
	EXPECT_GT(sorts, 0);
	EXPECT_GT(searches, 0);
}

TEST(VariantCallPackedMethods, OrderOfCompoundElements) {
	Variant vectors = packed(Variant::PACKED_VECTOR2_ARRAY, { Vector2(1, 2), Vector2(0, 5), Vector2(1, 1), Vector2(2, 0), Vector2(1, 5) });
	call_method(vectors, "sort");
	// The order is by x, and y decides between equal x: the three vectors with x = 1 end up as y =
	// 1, 2, 5.
	EXPECT_EQ(vectors, packed(Variant::PACKED_VECTOR2_ARRAY, { Vector2(0, 5), Vector2(1, 1), Vector2(1, 2), Vector2(1, 5), Vector2(2, 0) }));
	Variant two = packed(Variant::PACKED_VECTOR2_ARRAY, { Vector2(0, 5), Vector2(1, 0) });
	// (0, 9) comes after (0, 5) because of y and before (1, 0) because of x, so it belongs at
	// index 1.
	EXPECT_EQ(call_method(two, "bsearch", { Vector2(0, 9) }), Variant(1));
	Variant colors = packed(Variant::PACKED_COLOR_ARRAY, { Color(0, 1, 0, 0), Color(0, 0, 1, 1), Color(0, 0, 1, 0.5f) });
	call_method(colors, "sort");
	// Channels are compared in the order r, g, b, a: green puts (0, 1, 0, 0) last, and alpha
	// separates the two blues.
	EXPECT_EQ(colors, packed(Variant::PACKED_COLOR_ARRAY, { Color(0, 0, 1, 0.5f), Color(0, 0, 1, 1), Color(0, 1, 0, 0) }));
	const double nan = std::numeric_limits<double>::quiet_NaN();
	Variant floats = packed(Variant::PACKED_FLOAT32_ARRAY, { 1.0, 2.0 });
	// No element is less than NaN, so the search for the first position never moves up and ends at
	// 0. With before false it looks for an element greater than NaN, finds none, and ends at the
	// size, 2.
	EXPECT_EQ(call_method(floats, "bsearch", { nan, true }), Variant(0));
	EXPECT_EQ(call_method(floats, "bsearch", { nan, false }), Variant(2));
	Variant empty = packed(Variant::PACKED_INT32_ARRAY, {});
	EXPECT_EQ(call_method(empty, "bsearch", { 1, false }), Variant(0));
}

// Floats with NaN compare false both ways, so no order is promised, but the sort keeps every
// element exactly once and never leaves the array (negative values would otherwise walk below it).
TEST(VariantCallPackedMethods, SortWithNanKeepsEveryElement) {
	// A fixed seed gives the same arrays on each run, so a failing round number can be reproduced.
	std::mt19937 rng(23);
	for (int round = 0; round < 3000; round++) {
		// Sizes run from 17 to 76.
		const int count = 17 + int(rng() % 60);
		PackedFloat32Array values;
		for (int i = 0; i < count; i++) {
			const uint32_t pick = rng() % 40;
			// About one value in forty is NaN; the others are whole numbers from -1 down to -1000,
			// so duplicates occur too.
			values.push_back(pick == 0 ? std::numeric_limits<float>::quiet_NaN() : -float(rng() % 1000) - 1.0f);
		}
		Variant array = values;
		call_method(array, "sort");
		// values is left unsorted by the sort of array and serves as the reference for what must
		// still be there.
		PackedFloat32Array sorted = array;
		ASSERT_EQ(sorted.size(), values.size());
		std::vector<float> before(values.ptr(), values.ptr() + values.size());
		std::vector<float> after(sorted.ptr(), sorted.ptr() + sorted.size());
		// NaNs are counted apart because a vector holding one would not compare equal even to
		// itself.
		const auto nan_count = [](const std::vector<float> &p_v) { return std::count_if(p_v.begin(), p_v.end(), [](float x) { return std::isnan(x); }); };
		EXPECT_EQ(nan_count(after), nan_count(before)) << round;
		std::erase_if(before, [](float x) { return std::isnan(x); });
		std::erase_if(after, [](float x) { return std::isnan(x); });
		// With the NaNs gone, std::sort has the consistent ordering it requires. Sorting both
		// sides removes the order from the comparison, so it checks the elements and how often
		// each occurs.
		std::sort(before.begin(), before.end());
		std::sort(after.begin(), after.end());
		ASSERT_EQ(after, before) << "round " << round;
	}
}

// The older non-const signatures of bsearch and duplicate answer their hash on every packed type
// and do what the current ones do; every record's hash matches the reference.
TEST(VariantCallPackedMethods, SignatureHashesAndOlderSignatures) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/container_method_hashes.txt");
	ASSERT_TRUE(file.good());
	std::string line;
	int compat = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const std::vector<std::string> f = split(line, '|');
		// The fields are type, method, hash in hex, and whether the signature is current. ASSERT,
		// because all four are read below.
		ASSERT_EQ(f.size(), 4u) << line;
		const Variant::Type type = Variant::get_type_by_name(String(f[0].c_str()));
		const StringName name(f[1].c_str());
		const uint32_t hash = uint32_t(std::stoul(f[2], nullptr, 16));
		if (f[3] == "current") {
			EXPECT_EQ(Variant::get_builtin_method_hash(type, name), hash) << line;
			// For the current hash the compatibility lookup must end at the same function as the
			// plain lookup.
			EXPECT_EQ(Variant::get_ptr_builtin_method_with_compatibility(type, name, hash), Variant::get_ptr_builtin_method(type, name)) << line;
			continue;
		}
		compat++;
		// From here on the record is an older signature: its hash must differ from the current
		// one, be the only older hash of the method, and lead to a function of its own.
		EXPECT_NE(Variant::get_builtin_method_hash(type, name), hash) << line;
		const Vector<uint32_t> older = Variant::get_builtin_method_compatibility_hashes(type, name);
		ASSERT_EQ(older.size(), 1) << line;
		EXPECT_EQ(older[0], hash) << line;
		const Variant::PTRBuiltInMethod older_call = Variant::get_ptr_builtin_method_with_compatibility(type, name, hash);
		ASSERT_NE(older_call, nullptr) << line;
		EXPECT_NE(older_call, Variant::get_ptr_builtin_method(type, name)) << line;
	}
	// Two methods, bsearch and duplicate, on ten packed types. The exact count catches records
	// missing from the data file.
	EXPECT_EQ(compat, 20);

	// The older forms give what the current ones give (pointer calls on an Int32 array).
	PackedInt32Array array;
	// Three equal elements in the middle give before something to decide: the first 2 is at index
	// 1, and the position after the last 2 is 4.
	for (int32_t v : { 1, 2, 2, 2, 3 }) {
		array.push_back(v);
	}
	const StringName bsearch("bsearch");
	const uint32_t older_bsearch = Variant::get_builtin_method_compatibility_hashes(Variant::PACKED_INT32_ARRAY, bsearch)[0];
	const Variant::PTRBuiltInMethod older = Variant::get_ptr_builtin_method_with_compatibility(Variant::PACKED_INT32_ARRAY, bsearch, older_bsearch);
	const Variant::PTRBuiltInMethod current = Variant::get_ptr_builtin_method(Variant::PACKED_INT32_ARRAY, bsearch);
	for (bool before : { true, false }) {
		const int64_t value = 2;
		// A pointer call takes the raw addresses of the arguments, and the integer is passed as 64
		// bits although the array holds 32-bit elements.
		const void *args[2] = { &value, &before };
		// -7 is no possible index, so a call that fails to write its result is noticed.
		int64_t a = -7;
		int64_t b = -7;
		older(&array, args, &a, 2);
		current(&array, args, &b, 2);
		EXPECT_EQ(a, before ? 1 : 4);
		EXPECT_EQ(a, b);
	}
	const StringName duplicate("duplicate");
	const uint32_t older_duplicate = Variant::get_builtin_method_compatibility_hashes(Variant::PACKED_INT32_ARRAY, duplicate)[0];
	PackedInt32Array copy;
	Variant::get_ptr_builtin_method_with_compatibility(Variant::PACKED_INT32_ARRAY, duplicate, older_duplicate)(&array, nullptr, &copy, 0);
	EXPECT_EQ(copy, array);
	// Writing to the copy must not reach the original, so the older duplicate gives a separate
	// value as well.
	copy.set(0, 9);
	EXPECT_EQ(array[0], 1);
}

// Array's get and set check the index in 64 bits: a far index never wraps into the array.
TEST(VariantCallPackedMethods, ArrayIndexIsCheckedInSixtyFourBits) {
	Array items;
	items.push_back("first");
	items.push_back("second");
	Variant array = items;
	// 2^32 and 2^32 + 1 have low 32 bits of 0 and 1, so cut to 32 bits they would hit "first" and
	// "second". -1 is refused instead of meaning the last element, and 2 is the size.
	for (int64_t index : { int64_t(1) << 32, (int64_t(1) << 32) + 1, int64_t(-1), int64_t(2) }) {
		ErrorCapture capture;
		EXPECT_EQ(call_method(array, "get", { index }), Variant()) << index;
		call_method(array, "set", { index, "changed" });
		// One report from get and one from set.
		EXPECT_EQ(capture.errors.size(), 2u) << index;
	}
	EXPECT_EQ(call_method(array, "get", { 1 }), Variant("second"));
	EXPECT_EQ(items[0], Variant("first"));
}

// A negative recursion count from a script is taken as 0: two self-containing dictionaries stop at
// the depth limit instead of recursing until the stack runs out.
TEST(VariantCallPackedMethods, DictionaryRecursiveEqualKeepsItsDepthLimit) {
	Dictionary first;
	Dictionary second;
	// The stored value refers to the same dictionary, so following "self" never reaches an end,
	// and a comparison of the two can only be stopped by its depth limit.
	first["self"] = first;
	second["self"] = second;
	Variant base = first;
	for (int64_t count : { int64_t(-1), int64_t(-1000000), int64_t(INT32_MIN), int64_t(0) }) {
		ErrorCapture capture;
		// Stopping at the limit counts as equal, since no difference was found on the way; the
		// report checked next shows that the limit was reached.
		EXPECT_EQ(call_method(base, "recursive_equal", { second, count }), Variant(true)) << count;
		EXPECT_FALSE(capture.errors.empty()) << count;
	}
	Dictionary other;
	other["self"] = 1;
	// A real difference is still found with a negative count: "self" is a dictionary on one side
	// and the number 1 on the other.
	EXPECT_EQ(call_method(base, "recursive_equal", { other, -5 }), Variant(false));
	// Break the cycles so both dictionaries are freed.
	first.clear();
	second.clear();
}
