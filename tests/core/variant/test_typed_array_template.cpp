// TypedArray<T>: the element type it fixes for value types and engine classes, conversion from
// untyped arrays and values (with refusals), assignment that keeps the type, and binding as the
// argument and result of a bound method in plain, validated and pointer calls.

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/variant/dictionary.h"
#include "core/variant/typed_array.h"

#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TaHolder : public Object {
	ZCLASS(TaHolder, Object);

public:
	// The cells (i, 2i) for i below p_count.
	TypedArray<Vector2i> cells(int64_t p_count) const {
		TypedArray<Vector2i> out;
		for (int64_t i = 0; i < p_count; i++) {
			out.push_back(Vector2i(int32_t(i), int32_t(2 * i)));
		}
		return out;
	}
	int64_t sum(const TypedArray<int64_t> &p_values) const {
		EXPECT_EQ(p_values.get_typed_builtin(), uint32_t(Variant::INT));
		int64_t total = 0;
		for (int i = 0; i < p_values.size(); i++) {
			total += int64_t(p_values[i]);
		}
		return total;
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_method("cells", &TaHolder::cells);
		ClassDB::bind_method("sum", &TaHolder::sum);
	}
};

class TypedArrayTemplateTest : public ObjectLeakCheckTest {
protected:
	static void SetUpTestSuite() {
		free_class_db_at_exit();
		// Conversions into typed arrays go through the constructor registry.
		Variant::register_constructors();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		ClassDB::register_class<TaHolder>();
	}
};

std::string text(const StringName &p_name) {
	return std::string(String(p_name).utf8().get_data());
}

TEST_F(TypedArrayTemplateTest, ElementTypeFollowsTheTemplateArgument) {
	const struct {
		const char *label;
		Array array;
		Variant::Type type;
		const char *class_name;
	} cases[] = {
		{ "Vector2i", TypedArray<Vector2i>(), Variant::VECTOR2I, "" },
		{ "Dictionary", TypedArray<Dictionary>(), Variant::DICTIONARY, "" },
		{ "int64_t", TypedArray<int64_t>(), Variant::INT, "" },
		{ "int32_t", TypedArray<int32_t>(), Variant::INT, "" },
		{ "double", TypedArray<double>(), Variant::FLOAT, "" },
		{ "String", TypedArray<String>(), Variant::STRING, "" },
		{ "RefCounted", TypedArray<RefCounted>(), Variant::OBJECT, "RefCounted" },
		{ "TaHolder", TypedArray<TaHolder>(), Variant::OBJECT, "TaHolder" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		EXPECT_TRUE(c.array.is_typed());
		EXPECT_EQ(c.array.get_typed_builtin(), uint32_t(c.type));
		EXPECT_EQ(text(c.array.get_typed_class_name()), c.class_name);
		EXPECT_TRUE(c.array.is_empty());
	}
	// Variant stands for any value: no element type.
	EXPECT_FALSE(TypedArray<Variant>().is_typed());
}

TEST_F(TypedArrayTemplateTest, ElementsAreValidatedAndConverted) {
	TypedArray<Vector2i> cells;
	cells.push_back(Vector2i(1, 2));
	// A Vector2 converts to the element type.
	cells.push_back(Vector2(3.7f, 4.2f));
	ASSERT_EQ(cells.size(), 2);
	EXPECT_EQ(cells[1].get_type(), Variant::VECTOR2I);
	EXPECT_EQ(Vector2i(cells[1]), Vector2i(3, 4));

	ErrorCapture capture;
	cells.push_back(String("nope"));
	EXPECT_EQ(cells.size(), 2);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors[0].message, "Attempted to push_back a variable of type 'String' into a TypedArray of type 'Vector2i'.");

	TypedArray<RefCounted> objects;
	Ref<RefCounted> counted;
	counted.instantiate();
	objects.push_back(counted);
	TaHolder *holder = memnew(TaHolder);
	const size_t errors_before = capture.errors.size();
	objects.push_back(holder);
	EXPECT_EQ(objects.size(), 1) << "an object of another class is refused";
	EXPECT_GT(capture.errors.size(), errors_before);
	memdelete(holder);
}

TEST_F(TypedArrayTemplateTest, ConstructionFromArraysAndValues) {
	// An untyped array: its elements are converted into a new typed array; the source stays as
	// it was.
	const Array plain = { Variant(int64_t(1)), Variant(2.0), Variant(int64_t(3)) };
	const TypedArray<int64_t> ints(plain);
	ASSERT_EQ(ints.size(), 3);
	EXPECT_EQ(ints[1].get_type(), Variant::INT);
	EXPECT_EQ(int64_t(ints[2]), 3);
	EXPECT_EQ(ints.get_typed_builtin(), uint32_t(Variant::INT));
	EXPECT_FALSE(plain.is_typed());
	EXPECT_EQ(plain[1].get_type(), Variant::FLOAT);

	// Elements of another type are converted where the conversion is lossless.
	const Array names = { Variant(StringName("a")), Variant(String("b")) };
	const TypedArray<String> strings(names);
	ASSERT_EQ(strings.size(), 2);
	EXPECT_EQ(strings[0].get_type(), Variant::STRING);
	EXPECT_EQ(names[0].get_type(), Variant::STRING_NAME);

	// Copies share one body, as Array copies do.
	TypedArray<int64_t> copy = ints;
	EXPECT_TRUE(copy.shares_storage_with(ints));

	// From a value holding an array or a packed array; any other value gives an empty array.
	Vector<int64_t> packed;
	packed.push_back(7);
	packed.push_back(8);
	const Variant held = packed;
	const TypedArray<int64_t> from_packed(held);
	ASSERT_EQ(from_packed.size(), 2);
	EXPECT_EQ(int64_t(from_packed[1]), 8);
	const Variant not_an_array = Vector2(1, 2);
	const TypedArray<int64_t> from_vector(not_an_array);
	EXPECT_TRUE(from_vector.is_empty());
	EXPECT_TRUE(from_vector.is_typed());

	// Elements that cannot become the type are refused; the result stays empty and typed.
	ErrorCapture capture;
	const Array mixed = { Variant(int64_t(1)), Variant(String("x")) };
	const TypedArray<int64_t> refused(mixed);
	EXPECT_TRUE(refused.is_empty());
	EXPECT_EQ(refused.get_typed_builtin(), uint32_t(Variant::INT));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Unable to convert array index 1 from \"String\" to \"int\".");
}

TEST_F(TypedArrayTemplateTest, AssignmentKeepsTheElementType) {
	TypedArray<double> values;
	values = Array{ Variant(int64_t(2)), Variant(5.0) };
	EXPECT_EQ(values.get_typed_builtin(), uint32_t(Variant::FLOAT));
	ASSERT_EQ(values.size(), 2);
	EXPECT_EQ(values[0].get_type(), Variant::FLOAT);
	EXPECT_EQ(double(values[0]), 2.0);

	// A refused assignment leaves the array as it was.
	{
		ErrorCapture capture;
		values = Array{ Variant(String("x")) };
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	EXPECT_EQ(values.size(), 2);
	EXPECT_EQ(values.get_typed_builtin(), uint32_t(Variant::FLOAT));

	TypedArray<double> other;
	other.push_back(1.5);
	values = other;
	EXPECT_TRUE(values.shares_storage_with(other));
}

TEST_F(TypedArrayTemplateTest, BindsAsResultAndArgument) {
	MethodBind *cells = ClassDB::get_method("TaHolder", "cells");
	MethodBind *sum = ClassDB::get_method("TaHolder", "sum");
	ASSERT_NE(cells, nullptr);
	ASSERT_NE(sum, nullptr);

	const PropertyInfo result = cells->get_return_info();
	EXPECT_EQ(result.type, Variant::ARRAY);
	EXPECT_EQ(result.hint, PROPERTY_HINT_ARRAY_TYPE);
	EXPECT_EQ(std::string(result.hint_string.utf8().get_data()), "Vector2i");
	EXPECT_EQ(cells->get_argument_type(-1), Variant::ARRAY);
	const PropertyInfo argument = sum->get_argument_info(0);
	EXPECT_EQ(argument.hint, PROPERTY_HINT_ARRAY_TYPE);
	EXPECT_EQ(std::string(argument.hint_string.utf8().get_data()), "int");

	TaHolder *holder = memnew(TaHolder);
	const Variant three = int64_t(3);

	// Plain call: the result comes back typed.
	{
		const Variant *args[1] = { &three };
		Callable::CallError ce;
		const Variant ret = cells->call(holder, args, 1, ce);
		ASSERT_EQ(ce.error, Callable::CallError::CALL_OK);
		ASSERT_EQ(ret.get_type(), Variant::ARRAY);
		const Array array = ret;
		EXPECT_EQ(array.get_typed_builtin(), uint32_t(Variant::VECTOR2I));
		ASSERT_EQ(array.size(), 3);
		EXPECT_EQ(Vector2i(array[2]), Vector2i(2, 4));
	}
	// Validated call.
	{
		const Variant *args[1] = { &three };
		Variant ret = Array();
		cells->validated_call(holder, args, &ret);
		EXPECT_EQ(Array(ret).get_typed_builtin(), uint32_t(Variant::VECTOR2I));
		EXPECT_EQ(Array(ret).size(), 3);
	}
	// Pointer call: the raw result is an Array.
	{
		const int64_t count = 2;
		const void *args[1] = { &count };
		Array ret;
		cells->ptrcall(holder, args, &ret);
		EXPECT_EQ(ret.get_typed_builtin(), uint32_t(Variant::VECTOR2I));
		EXPECT_EQ(ret.size(), 2);
	}

	// An untyped argument is converted into the parameter's type on every path.
	const Variant values = Array{ Variant(int64_t(1)), Variant(2.0), Variant(int64_t(4)) };
	{
		const Variant *args[1] = { &values };
		Callable::CallError ce;
		EXPECT_EQ(int64_t(sum->call(holder, args, 1, ce)), 7);
		EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
		Variant ret = int64_t(0);
		sum->validated_call(holder, args, &ret);
		EXPECT_EQ(int64_t(ret), 7);
	}
	{
		const Array raw = values;
		const void *args[1] = { &raw };
		int64_t ret = 0;
		sum->ptrcall(holder, args, &ret);
		EXPECT_EQ(ret, 7);
	}
	memdelete(holder);
}

} // namespace
