// DebuggerMarshalls: the three array layouts position by position, reading them back, the value
// replaced by nil when too large or freed, and the type name shown for objects.

#include "core/debugger/debugger_marshalls.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how stack dumps, stack variables and error reports turn into flat arrays and back.
// describe() renders an array as "type:text" strings, so one comparison covers both the type and
// the value at each position, and frame() builds the stack entries. Round trips are compared by
// serializing the result again. The remaining tests feed malformed arrays to deserialize() and
// values that cannot be sent to serialize().
class MarshallsTest : public ObjectLeakCheckTest {};

ScriptLanguage::StackInfo frame(const char *p_file, const char *p_func, int p_line) {
	ScriptLanguage::StackInfo info;
	info.file = p_file;
	info.func = p_func;
	info.line = p_line;
	return info;
}

// Each element's type and value, compared as text.
std::vector<std::string> describe(const Array &p_arr) {
	std::vector<std::string> out;
	for (int i = 0; i < p_arr.size(); i++) {
		out.push_back(std::string(Variant::get_type_name(p_arr[i].get_type()).utf8().get_data()) + ":" + std::string(String(p_arr[i]).utf8().get_data()));
	}
	return out;
}

// The two stack-carrying layouts order a frame differently: the dump writes file, line, function,
// the error writes file, function, line. The number before the frames counts array elements, three
// per frame, so two frames give 6.
TEST_F(MarshallsTest, ThreeLayouts) {
	DebuggerMarshalls::ScriptStackDump dump;
	dump.frames.push_back(frame("res://a.qz", "_ready", 3));
	dump.frames.push_back(frame("res://b.qz", "go", 40));

	DebuggerMarshalls::ScriptStackVariable var;
	var.name = "speed";
	var.value = 2.5;
	var.scope = 1;
	var.type_name = "";

	DebuggerMarshalls::OutputError err;
	err.hour = 1;
	err.minute = 2;
	err.second = 3;
	err.millisecond = 4;
	err.source_file = "core/x.cpp";
	err.source_function = "f";
	err.source_line = 77;
	err.error = "E";
	err.error_description = "D";
	err.is_warning = true;
	err.callstack.push_back(frame("res://c.qz", "h", 9));

	const struct {
		const char *name;
		Array arr;
		std::vector<std::string> expected;
	} cases[] = {
		{ "stack dump: file, line, function per frame", dump.serialize(),
				{ "int:6", "String:res://a.qz", "int:3", "String:_ready", "String:res://b.qz", "int:40", "String:go" } },
		{ "stack variable", var.serialize(1 << 20),
				{ "String:speed", "int:1", "int:" + std::to_string(int(Variant::FLOAT)), "float:2.5", "String:" } },
		{ "output error: file, function, line per frame", err.serialize(),
				{ "int:1", "int:2", "int:3", "int:4", "String:core/x.cpp", "String:f", "int:77", "String:E", "String:D", "bool:true", "int:3",
						"String:res://c.qz", "String:h", "int:9" } },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(describe(c.arr), c.expected) << c.name;
	}
}

TEST_F(MarshallsTest, EmptyStacks) {
	DebuggerMarshalls::OutputError err;
	const Array arr = err.serialize();
	// Ten fixed fields (four time parts, file, function, line, error, description, warning flag)
	// plus the element count make 11, which puts the count at index 10.
	ASSERT_EQ(arr.size(), 11);
	EXPECT_EQ(int64_t(arr[10]), 0);
	DebuggerMarshalls::ScriptStackDump dump;
	EXPECT_EQ(describe(dump.serialize()), (std::vector<std::string>{ "int:0" }));
}

TEST_F(MarshallsTest, RoundTrips) {
	DebuggerMarshalls::ScriptStackDump dump;
	dump.frames.push_back(frame("res://a.qz", "f", 1));
	// A non-ASCII path and a negative line number have to survive the trip unchanged.
	dump.frames.push_back(frame("res://ü.qz", "g", -5));
	DebuggerMarshalls::ScriptStackDump dump2;
	ASSERT_TRUE(dump2.deserialize(dump.serialize()));
	EXPECT_EQ(describe(dump2.serialize()), describe(dump.serialize()));

	DebuggerMarshalls::OutputError err;
	err.hour = 10;
	err.source_line = 5;
	err.error = "boom";
	err.callstack.push_back(frame("x", "y", 2));
	DebuggerMarshalls::OutputError err2;
	ASSERT_TRUE(err2.deserialize(err.serialize()));
	EXPECT_EQ(describe(err2.serialize()), describe(err.serialize()));

	DebuggerMarshalls::ScriptStackVariable var;
	var.name = "v";
	var.scope = 2;
	Array inner;
	inner.push_back("x");
	var.value = inner;
	DebuggerMarshalls::ScriptStackVariable var2;
	ASSERT_TRUE(var2.deserialize(var.serialize()));
	EXPECT_EQ(describe(var2.serialize()), describe(var.serialize()));
	// The type tag read from the array is kept apart from the value, so a reader still knows the
	// type when the value itself was replaced by nil.
	EXPECT_EQ(var2.received_type, int(Variant::ARRAY));
}

TEST_F(MarshallsTest, MalformedArraysAreRefused) {
	ErrorCapture errors;
	auto arr = [](std::initializer_list<Variant> p_items) {
		Array a;
		for (const Variant &v : p_items) {
			a.push_back(v);
		}
		return a;
	};
	DebuggerMarshalls::ScriptStackDump dump;
	EXPECT_FALSE(dump.deserialize(Array()));
	EXPECT_FALSE(dump.deserialize(arr({ 3 }))) << "Count says one frame, none follow.";
	// The count fits here, but the line position holds text.
	EXPECT_FALSE(dump.deserialize(arr({ 3, "f", "not a line", "g" })));
	EXPECT_FALSE(dump.deserialize(arr({ -3 })));
	DebuggerMarshalls::ScriptStackVariable var;
	// One element short: a variable takes five, and the type name is absent.
	EXPECT_FALSE(var.deserialize(arr({ "n", 0, 0, Variant() })));
	// The right length, but the name is an integer.
	EXPECT_FALSE(var.deserialize(arr({ 1, 0, 0, Variant(), "" })));
	DebuggerMarshalls::OutputError err;
	// Ten elements, so the callstack count is missing.
	EXPECT_FALSE(err.deserialize(arr({ 0, 0, 0, 0, "", "", 0, "", "", false })));
	EXPECT_FALSE(err.deserialize(arr({ 0, 0, 0, 0, "", "", 0, "", "", 1, 0 }))) << "Warning flag must be a bool.";
	// A count of 6 promises two frames and only one follows.
	EXPECT_FALSE(err.deserialize(arr({ 0, 0, 0, 0, "", "", 0, "", "", false, 6, "a", "b", 1 })));
	// Four refused dumps, two variables and three errors: each refusal must report exactly once.
	EXPECT_EQ(errors.errors.size(), 9u);
}

TEST_F(MarshallsTest, OversizedAndFreedValuesGoAsNil) {
	PackedByteArray big;
	big.resize(2 * 1024 * 1024);
	DebuggerMarshalls::ScriptStackVariable var;
	var.name = "blob";
	var.value = big;
	var.scope = 0;
	Array arr = var.serialize(1048576);
	// The type tag still names the original type although the value in the next slot has become
	// nil.
	EXPECT_EQ(int64_t(arr[2]), int64_t(Variant::PACKED_BYTE_ARRAY));
	EXPECT_EQ(arr[3].get_type(), Variant::NIL);
	EXPECT_EQ(String(arr[0]), "blob");
	EXPECT_EQ(arr.size(), 5);

	// Exactly at the limit it is kept: a byte array of n bytes encodes into 8 + n rounded to 4.
	PackedByteArray fits;
	// 8 + 1048568 is exactly 1048576, so the limit is inclusive.
	fits.resize(1048576 - 8);
	var.value = fits;
	EXPECT_EQ(var.serialize(1048576)[3].get_type(), Variant::PACKED_BYTE_ARRAY);
	// One byte more: 1048569 rounds up to 1048572, and with the 8 in front that makes 1048580,
	// over the limit.
	fits.resize(1048576 - 7);
	var.value = fits;
	EXPECT_EQ(var.serialize(1048576)[3].get_type(), Variant::NIL);

	Object *obj = memnew(Object);
	// The Variant outlives the object it refers to. After memdelete its type is still OBJECT, but
	// the value is sent as nil and the type name becomes empty.
	const Variant held = obj;
	EXPECT_EQ(DebuggerMarshalls::stack_variable_type_name(held), "Object");
	memdelete(obj);
	var.value = held;
	arr = var.serialize(1048576);
	EXPECT_EQ(int64_t(arr[2]), int64_t(Variant::OBJECT));
	EXPECT_EQ(arr[3].get_type(), Variant::NIL);
	EXPECT_EQ(DebuggerMarshalls::stack_variable_type_name(held), "");
	EXPECT_EQ(DebuggerMarshalls::stack_variable_type_name(Variant(5)), "");
}

} // namespace
