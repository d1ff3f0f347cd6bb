// Array: shared bodies, the read-only state, element operations with their reports, and the
// whole-array comparison and hash.
#include "core/string/string_name.h"
#include "core/templates/hashfuncs.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

} // namespace

// Copying an Array copies a handle and not the elements. The pushes through b and a land in one
// body in call order, so both handles read 1, 2.
TEST(Array, CopiesShareOneBody) {
	Array a;
	Array b = a;
	b.push_back(1);
	a.push_back(2);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1, 2 }));
	EXPECT_EQ(contents(b), (std::vector<int64_t>{ 1, 2 }));
	EXPECT_TRUE(a.shares_storage_with(b));

	// A new Array starts with a body of its own; the assignment gives that up and joins the body
	// of a.
	Array c;
	EXPECT_FALSE(c.shares_storage_with(a));
	c = a;
	EXPECT_TRUE(c.shares_storage_with(a));

	// Assigning an array to itself through a reference must leave the body and its two elements as
	// they were.
	Array &self = a;
	a = self;
	EXPECT_EQ(a.size(), 2);

	// Dropping handles leaves the others working.
	{
		// The push through d stays visible in a after d is gone, since the destructor gives up
		// only the share held by d.
		Array d = a;
		d.push_back(3);
	}
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1, 2, 3 }));
}

// Each literal becomes the matching Variant type, so one array holds an INT, a STRING and a FLOAT
// in the order written.
TEST(Array, InitializerListKeepsOrder) {
	Array a = { 1, "two", 3.5 };
	ASSERT_EQ(a.size(), 3);
	EXPECT_EQ(a[0].get_type(), Variant::INT);
	EXPECT_EQ(a[1].get_type(), Variant::STRING);
	EXPECT_EQ(a[2].get_type(), Variant::FLOAT);
	EXPECT_EQ(a.front(), Variant(1));
	EXPECT_EQ(a.back(), Variant(3.5));
}

// A negative position has the size added once. With three elements -1 becomes 2, so the 9 goes
// before the last element, and -3 becomes 0. -4 becomes -1 and is refused. A position equal to the
// size appends.
TEST(Array, InsertPositions) {
	struct Case {
		int pos;
		Error result;
		std::vector<int64_t> after;
		// Expected report text, or nullptr where the insertion must succeed silently.
		const char *message;
	};
	const Case cases[] = {
		{ 3, OK, { 0, 1, 2, 9 }, nullptr },
		{ 0, OK, { 9, 0, 1, 2 }, nullptr },
		{ -1, OK, { 0, 1, 9, 2 }, nullptr },
		{ -3, OK, { 9, 0, 1, 2 }, nullptr },
		{ -4, ERR_INVALID_PARAMETER, { 0, 1, 2 }, "The calculated index -1 is out of bounds (the array has 3 elements). Leaving the array untouched." },
		{ 4, ERR_INVALID_PARAMETER, { 0, 1, 2 }, "The calculated index 4 is out of bounds (the array has 3 elements). Leaving the array untouched." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.pos);
		// A fresh array for each case, as a successful insert changes it.
		Array a = ints({ 0, 1, 2 });
		ErrorCapture capture;
		EXPECT_EQ(a.insert(c.pos, 9), c.result);
		EXPECT_EQ(contents(a), c.after);
		if (c.message) {
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].function, "Array::insert");
			EXPECT_EQ(capture.errors[0].message, c.message);
			EXPECT_NE(capture.errors[0].error.find("Index p_pos = "), std::string::npos);
			// The bound in the report is the size plus one, 3 + 1 = 4, because inserting at the
			// end is allowed.
			EXPECT_NE(capture.errors[0].error.find("(_p->array.size() + 1 = 4)"), std::string::npos);
		} else {
			EXPECT_TRUE(capture.errors.empty());
		}
	}
}

TEST(Array, RemoveAtAndPops) {
	Array a = ints({ 0, 1, 2, 3 });
	// -1 means index 3 here and drops the last element; the following call then drops the first,
	// leaving 1, 2.
	a.remove_at(-1);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 0, 1, 2 }));
	a.remove_at(0);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1, 2 }));

	// The array is now 1 and grows to 1, 5, 6. Taking the front and then index -1 leaves only the
	// 5.
	EXPECT_EQ(a.pop_back(), Variant(2));
	a.push_back(5);
	a.push_back(6);
	EXPECT_EQ(a.pop_front(), Variant(1));
	EXPECT_EQ(a.pop_at(-1), Variant(6));
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 5 }));

	{
		ErrorCapture capture;
		Array three = ints({ 7, 8, 9 });
		EXPECT_EQ(three.pop_at(5).get_type(), Variant::NIL);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Array::pop_at");
		EXPECT_EQ(capture.errors[0].message, "The calculated index 5 is out of bounds (the array has 3 elements). Leaving the array untouched and returning `null`.");
		EXPECT_EQ(three.size(), 3);
	}
	{
		// Empty arrays: pops answer nil silently, remove_at reports.
		ErrorCapture capture;
		Array empty;
		EXPECT_EQ(empty.pop_back().get_type(), Variant::NIL);
		EXPECT_EQ(empty.pop_front().get_type(), Variant::NIL);
		EXPECT_EQ(empty.pop_at(0).get_type(), Variant::NIL);
		EXPECT_TRUE(capture.errors.empty());
		empty.remove_at(0);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Array::remove_at");
		EXPECT_EQ(capture.errors[0].message, "The calculated index 0 is out of bounds (the array has 0 elements). Leaving the array untouched.");
	}
}

// Unlike the pops, front and back report on an empty array. The reports arrive in call order, so
// entry 0 belongs to front and entry 1 to back.
TEST(Array, FrontAndBackOfEmptyReport) {
	Array empty;
	ErrorCapture capture;
	EXPECT_EQ(empty.front().get_type(), Variant::NIL);
	EXPECT_EQ(empty.back().get_type(), Variant::NIL);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].function, "Array::front");
	EXPECT_EQ(capture.errors[0].error, "Condition \"_p->array.is_empty()\" is true. Returning: Variant()");
	EXPECT_EQ(capture.errors[0].message, "Can't take value from empty array.");
	EXPECT_EQ(capture.errors[1].function, "Array::back");
}

TEST(Array, ReadOnlyRefusesEveryChange) {
	Array a = ints({ 1, 2, 3 });
	// The read-only flag belongs to the shared body: it is set through a and must hold for other
	// as well.
	Array other = a;
	a.make_read_only();
	EXPECT_TRUE(other.is_read_only());

	ErrorCapture capture;
	// Pairs the function name expected in the report with a call that must be refused. The lambdas
	// refer to the locals of this test.
	struct Refusal {
		const char *function;
		std::function<void()> run;
	};
	// A separate writable array, so the refusal of append_array comes from its target and not from
	// its source.
	Array source = ints({ 4 });
	const Refusal refusals[] = {
		{ "Array::push_back", [&] { other.push_back(4); } },
		{ "Array::push_front", [&] { other.push_front(4); } },
		{ "Array::append_array", [&] { other.append_array(source); } },
		{ "Array::set", [&] { other.set(0, 4); } },
		{ "Array::fill", [&] { other.fill(4); } },
		{ "Array::erase", [&] { other.erase(1); } },
		{ "Array::remove_at", [&] { other.remove_at(0); } },
		{ "Array::clear", [&] { other.clear(); } },
		{ "Array::reverse", [&] { other.reverse(); } },
		{ "Array::insert", [&] { EXPECT_EQ(other.insert(0, 4), ERR_LOCKED); } },
		{ "Array::resize", [&] { EXPECT_EQ(other.resize(10), ERR_LOCKED); } },
		{ "Array::reserve", [&] { EXPECT_EQ(other.reserve(10), ERR_LOCKED); } },
		{ "Array::pop_back", [&] { EXPECT_EQ(other.pop_back().get_type(), Variant::NIL); } },
		{ "Array::pop_front", [&] { EXPECT_EQ(other.pop_front().get_type(), Variant::NIL); } },
		{ "Array::pop_at", [&] { EXPECT_EQ(other.pop_at(0).get_type(), Variant::NIL); } },
	};
	for (const Refusal &r : refusals) {
		SCOPED_TRACE(r.function);
		// Starting empty lets each row demand exactly one report.
		capture.errors.clear();
		r.run();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, r.function);
		// rfind with position 0 tests for a prefix. The rest of the text varies with what the
		// function returns.
		EXPECT_EQ(capture.errors[0].error.rfind("Condition \"_p->read_only\" is true.", 0), 0u);
		EXPECT_EQ(capture.errors[0].message, "Array is in read-only state.");
		EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1, 2, 3 }));
	}
	capture.errors.clear();

	// Writable access hands out the scratch value: writes do not reach the elements.
	other[1] = 42;
	EXPECT_EQ(a[1], Variant(2));
	// A second access must show the real element again and not the 42 left by the earlier write,
	// so the scratch value has to be refilled on access.
	EXPECT_EQ(other[1], Variant(2));
	Variant &scratch = other[0];
	scratch = 99;
	EXPECT_EQ(a[0], Variant(1));
	// A writable loop also gets at scratch values, so assigning 7 to each element changes nothing.
	for (Variant &element : other) {
		element = 7;
	}
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1, 2, 3 }));
	EXPECT_TRUE(capture.errors.empty());

	Array constant = Array::empty_read_only();
	EXPECT_TRUE(constant.is_read_only());
	EXPECT_TRUE(constant.is_empty());
}

TEST(Array, EraseRemovesFirstEqualOnly) {
	Array a = ints({ 1, 2, 1, 3 });
	a.erase(1);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 2, 1, 3 }));
	// Erasing a value that is not there changes nothing.
	a.erase(5);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 2, 1, 3 }));

	Array names;
	names.push_back(StringName("key"));
	// erase keeps String and StringName apart, so the name survives this call. find in
	// ArrayFind.StringsMatchNamesOfTheSameText treats the same pair as equal.
	names.erase(String("key"));
	EXPECT_EQ(names.size(), 1);
	names.erase(StringName("key"));
	EXPECT_TRUE(names.is_empty());
}

TEST(Array, AppendArray) {
	Array a = ints({ 1, 2 });
	// Source and target are one body. Just the two elements present at the start may be appended;
	// following the growing end would never finish.
	a.append_array(a);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1, 2, 1, 2 }));

	Array b = ints({ 3 });
	a.append_array(b);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1, 2, 1, 2, 3 }));
	a.append_array(Array());
	EXPECT_EQ(a.size(), 5);
	EXPECT_EQ(contents(b), (std::vector<int64_t>{ 3 }));
}

TEST(Array, ResizeReserveAndBulkChanges) {
	Array a;
	{
		ErrorCapture capture;
		EXPECT_EQ(a.reserve(-1), ERR_INVALID_PARAMETER);
		EXPECT_EQ(a.resize(-1), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.errors.size(), 2u);
	}
	EXPECT_EQ(a.size(), 0);
	// reserve affects capacity and leaves the size at 0, whereas resize below adds elements, which
	// start as nil.
	EXPECT_EQ(a.reserve(8), OK);
	EXPECT_EQ(a.size(), 0);
	EXPECT_EQ(a.resize(3), OK);
	ASSERT_EQ(a.size(), 3);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(a[i].get_type(), Variant::NIL);
	}
	a.fill(5);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 5, 5, 5 }));
	// After the two calls the array is 5, 6, 7, an asymmetric content that shows the reversal.
	a.set(1, 6);
	a.set(2, 7);
	a.reverse();
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 7, 6, 5 }));
	a.clear();
	EXPECT_TRUE(a.is_empty());
}

TEST(Array, OutOfRangeAccessReportsAndStaysSafe) {
	Array a = ints({ 1 });
	ErrorCapture capture;
	EXPECT_EQ(a.get(1).get_type(), Variant::NIL);
	// The cast selects the const operator. Index -1 is out of range here; operator[] does not
	// count from the end as insert and pop_at do.
	EXPECT_EQ(static_cast<const Array &>(a)[-1].get_type(), Variant::NIL);
	a[5] = 10;
	a.set(3, 10);
	EXPECT_EQ(contents(a), (std::vector<int64_t>{ 1 }));
	// One report for each of the four accesses above: get, the const read, the indexed write and
	// set.
	EXPECT_EQ(capture.errors.size(), 4u);
	// The 10 written through a[5] must not come back from a later out-of-range read.
	EXPECT_EQ(a[7].get_type(), Variant::NIL);
}

// The quiet read: an index counted from the end once, and nothing (no report) outside.
TEST(Array, WrappedReadWithoutReport) {
	const Array a = ints({ 10, 20, 30 });
	struct Case {
		// 64 bits wide on purpose. 1 << 40 has zeros in its low 32 bits, so narrowing it to a
		// 32-bit int would give index 0 and wrongly find 10. INT64_MIN stays negative after adding
		// the size.
		int64_t index;
		int64_t expected; // -1: no element.
	};
	const Case cases[] = {
		{ 0, 10 }, { 2, 30 }, { -1, 30 }, { -3, 10 }, { 3, -1 }, { -4, -1 },
		{ int64_t(1) << 40, -1 }, { -(int64_t(1) << 40), -1 }, { INT64_MIN, -1 },
	};
	ErrorCapture capture;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.index);
		const Variant *element = a.get_wrapped_or_null(c.index);
		if (c.expected < 0) {
			EXPECT_EQ(element, nullptr);
		} else {
			ASSERT_NE(element, nullptr);
			EXPECT_EQ(int64_t(*element), c.expected);
		}
	}
	// The pointers are only compared with null, as the temporary arrays end with the statement.
	EXPECT_EQ(Array().get_wrapped_or_null(0), nullptr);
	EXPECT_EQ(Array().get_wrapped_or_null(-1), nullptr);
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Array, EqualityOrderingAndHash) {
	Array a = ints({ 1, 2 });
	Array b = ints({ 1, 2 });
	EXPECT_TRUE(a == b);
	EXPECT_FALSE(a != b);
	EXPECT_EQ(a.hash(), b.hash());

	Array with_nan_1;
	with_nan_1.push_back(1);
	with_nan_1.push_back(NAN);
	Array with_nan_2;
	with_nan_2.push_back(1);
	with_nan_2.push_back(NAN);
	// NaN differs from itself, so the two bodies compare unequal. Comparing an array with itself
	// is still true, because one shared body is equal without looking at the elements.
	EXPECT_FALSE(with_nan_1 == with_nan_2);
	EXPECT_TRUE(with_nan_1 == with_nan_1);

	// Ordering is lexicographic: a proper prefix is smaller, and otherwise the first difference
	// decides, so 2 is not below 1, 5 in the next check.
	EXPECT_TRUE(ints({ 1, 2 }) < ints({ 1, 2, 0 }));
	EXPECT_FALSE(ints({ 2 }) < ints({ 1, 5 }));
	EXPECT_TRUE(ints({ 1, 2 }) <= ints({ 1, 2 }));
	EXPECT_FALSE(ints({ 1, 2 }) > ints({ 1, 2 }));
	EXPECT_TRUE(ints({ 1, 3 }) > ints({ 1, 2 }));
	EXPECT_TRUE(ints({ 1, 2 }) >= ints({ 1, 2 }));

	// Pins the starting value of an array hash. An empty array adds no elements, so its hash is
	// this value after the final mix.
	EXPECT_EQ(hash_murmur3_one_32(uint32_t(Variant::ARRAY)), 1159132174u);
	EXPECT_EQ(Array().hash(), hash_fmix32(1159132174u));
	EXPECT_NE(ints({ 1, 2 }).hash(), ints({ 2, 1 }).hash());
}

TEST(Array, SelfContainingArrayStopsAtTheRecursionLimit) {
	Array a;
	// The body now holds a handle to itself, so its count cannot drop to zero by leaving the
	// scope; the clear at the end is needed.
	a.push_back(a);
	ErrorCapture capture;
	(void)a.hash();
	int limit_reports = 0;
	for (const CapturedError &e : capture.errors) {
		if (e.error == "Max recursion reached") {
			limit_reports++;
			EXPECT_EQ(e.function, "Array::recursive_hash");
		}
	}
	EXPECT_EQ(limit_reports, 1);
	capture.errors.clear();
	// Both sides are the same body, which is answered at once without descending, hence no report.
	EXPECT_TRUE(a.recursive_equal(a, 0));
	EXPECT_TRUE(capture.errors.empty());
	// Break the cycle so the body can be freed.
	a.clear();
}

TEST(Array, HandlesCopiedAcrossThreadsKeepOneCount) {
	Array shared = ints({ 1, 2, 3 });
	std::vector<std::thread> threads;
	// Four threads each take and drop two handles 2000 times, all counting on the same body. A
	// lost update of the count could free the body too early.
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&shared] {
			for (int i = 0; i < 2000; i++) {
				Array copy = shared;
				Array second;
				second = copy;
				EXPECT_EQ(second.size(), 3);
			}
		});
	}
	for (std::thread &t : threads) {
		t.join();
	}
	// Taken after the joins: the body must still be alive with its elements unchanged.
	Array last = shared;
	EXPECT_EQ(contents(last), (std::vector<int64_t>{ 1, 2, 3 }));
}
