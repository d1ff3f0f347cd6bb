// Array sorting, searching and random picks, slicing, the functional operations with callables,
// duplication, and the deep operations over arrays that contain themselves. Sort and binary
// search results are checked against a reference table made with Python's sorted() and bisect.
#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"
#include "core/string/string_name.h"
#include "core/templates/hashfuncs.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A callable running a C++ function; counts its calls. The function sets the return value, and
// may set an error instead.
class FunctionCallable : public CallableCustom {
public:
	using Function = std::function<void(const Variant **, int, Variant &, Callable::CallError &)>;
	// Receives the arguments, their count, the return value and the error, exactly as call gets
	// them.
	Function function;
	// Optional counter that belongs to the test and must outlive the callable.
	int *calls = nullptr;

	FunctionCallable(Function p_function, int *p_calls) :
			function(std::move(p_function)), calls(p_calls) {}

	// Two of these are equal only when they are the same object, since wrapped functions cannot be
	// compared.
	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

	// A constant is a valid hash here: equal objects must hash alike, and different ones are
	// allowed to collide.
	uint32_t hash() const override { return 11; }
	String get_text() const override { return "function"; }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	// An empty id, as the function is not a method of an engine object.
	ObjectID get_object_id() const override { return ObjectID(); }
	bool is_valid() const override { return true; }
	// The counter rises before the function runs, so a function that reads the same counter sees
	// the number of the current call, starting at 1. failing_at relies on this. The error starts
	// as CALL_OK, which the function may then replace.
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		if (calls) {
			(*calls)++;
		}
		r_call_error.error = Callable::CallError::CALL_OK;
		function(p_arguments, p_argcount, r_return_value, r_call_error);
	}
};

// The new object is handed straight to the Callable; no test deletes it.
Callable make_callable(FunctionCallable::Function p_function, int *p_calls = nullptr) {
	return Callable(memnew(FunctionCallable(std::move(p_function), p_calls)));
}

// A one-argument callable answering p_answer(element).
Callable unary(std::function<Variant(const Variant &)> p_answer, int *p_calls = nullptr) {
	// Reads the first argument without looking at the count, so this suits operations that pass at
	// least one. Comparators and reduce need two and use make_callable directly. The answer
	// function is captured by value because the callable outlives this call.
	return make_callable([p_answer](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) { r_ret = p_answer(*p_args[0]); }, p_calls);
}

// A callable whose p_fail_at-th call (1-based) fails with "method not found"; others answer true.
Callable failing_at(int p_fail_at, int *p_calls) {
	// p_calls must not be null and must be the counter that FunctionCallable raises: with
	// p_fail_at 3, the third call finds 3 and fails. To use the callable again from the start, the
	// caller sets the counter back to 0.
	return make_callable([p_fail_at, p_calls](const Variant **, int, Variant &r_ret, Callable::CallError &r_error) {
		if (*p_calls == p_fail_at) {
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return;
		}
		r_ret = true;
	},
			p_calls);
}

// The reports made by p_function. A failed call through a custom callable also gives the
// callable's own report when the error text asks it for a method name.
std::vector<CapturedError> reports_from(const ErrorCapture &p_capture, const std::string &p_function) {
	// Keeps the matching reports in the order they were made.
	std::vector<CapturedError> out;
	for (const CapturedError &e : p_capture.errors) {
		if (e.function == p_function) {
			out.push_back(e);
		}
	}
	return out;
}

// ---- Reference table.

struct TableCase {
	// Either "sort" or "bsearch"; each test skips the rows of the other kind.
	std::string kind;
	// "str" makes the tokens strings; with any other type they are parsed as numbers.
	std::string type;
	// The columns after kind and type. A sort row has the input and the expected order; a bsearch
	// row has the array, the value, and the expected positions before and after equal elements.
	std::vector<std::string> fields;
};

Variant table_value(const std::string &p_type, const std::string &p_token) {
	if (p_type == "str") {
		return String::parse_utf8(p_token.c_str());
	}
	// The dot decides the type: "3.0" becomes a FLOAT and "3" an INT, so one row can mix them. A
	// float in the table must therefore be written with a dot.
	if (p_token.find('.') != std::string::npos) {
		return std::stod(p_token);
	}
	return int64_t(std::stoll(p_token));
}

Array table_array(const std::string &p_type, const std::string &p_field) {
	Array array;
	// A lone dash stands for the empty array, so an array holding just that text cannot be written
	// in the table.
	if (p_field == "-") {
		return array;
	}
	for (const std::string &token : split_fields(p_field, ',')) {
		array.push_back(table_value(p_type, token));
	}
	return array;
}

std::vector<TableCase> read_table() {
	std::vector<TableCase> cases;
	// If the file cannot be opened, the loop does not run and the result is empty. The minimum row
	// counts checked by the two table tests turn that into a failure.
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/variant/array_sort_search_cases.tsv");
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty()) {
			continue;
		}
		std::vector<std::string> fields = split_fields(line, '\t');
		TableCase c;
		// A row needs at least the kind and type columns, because these reads and the iterator
		// offset below do not check the count.
		c.kind = fields[0];
		c.type = fields[1];
		c.fields.assign(fields.begin() + 2, fields.end());
		cases.push_back(c);
	}
	return cases;
}

// Same values and same types, element by element.
void expect_identical(const Array &p_actual, const Array &p_expected, const std::string &p_context) {
	// Fatal, so the loop does not index past the shorter array. It ends just this helper, and the
	// calling test goes on.
	ASSERT_EQ(p_actual.size(), p_expected.size()) << p_context;
	for (int i = 0; i < p_actual.size(); i++) {
		// Checked apart from the value, so that an INT 1 in place of a FLOAT 1.0 is noticed.
		EXPECT_EQ(p_actual[i].get_type(), p_expected[i].get_type()) << p_context << " at " << i;
		EXPECT_TRUE(p_actual[i].hash_compare(p_expected[i])) << p_context << " at " << i;
	}
}

} // namespace

// ---- Sorting.

TEST(ArraySort, MatchesReferenceTable) {
	const std::vector<TableCase> cases = read_table();
	int sorts = 0;
	for (const TableCase &c : cases) {
		if (c.kind != "sort") {
			continue;
		}
		// Counts the rows really used, for the check at the end that the table was read.
		sorts++;
		Array array = table_array(c.type, c.fields[0]);
		// Long rows are cut to 60 characters to keep failure messages readable.
		const std::string context = c.type + " " + c.fields[0].substr(0, 60);
		{
			ErrorCapture capture;
			array.sort();
			EXPECT_TRUE(capture.errors.empty()) << context;
		}
		expect_identical(array, table_array(c.type, c.fields[1]), context);

		// The same order through a script comparator (the validating sort).
		Array custom = table_array(c.type, c.fields[0]);
		// Applies the engine's own less-than, so both sorts must give the same order although this
		// one calls back for each comparison.
		custom.sort_custom(make_callable([](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) {
			r_ret = Variant::evaluate(Variant::OP_LESS, *p_args[0], *p_args[1]);
		}));
		expect_identical(custom, table_array(c.type, c.fields[1]), "custom " + context);
	}
	// Without this the test would pass on an empty or unreadable table.
	EXPECT_GT(sorts, 50);
}

TEST(ArraySort, UnrelatedTypesCompareFalseWithoutReports) {
	// A number and a string are not ordered: less-than is false both ways. No particular order can
	// be expected from that, so the test asks just for silence and an unchanged set of elements.
	Array array = { Variant(3), Variant("b"), Variant(1), Variant("a"), Variant(2) };
	ErrorCapture capture;
	array.sort();
	EXPECT_TRUE(capture.errors.empty());
	// Every element is still there once.
	EXPECT_EQ(array.size(), 5);
	for (const Variant &v : { Variant(1), Variant(2), Variant(3), Variant("a"), Variant("b") }) {
		// Five distinct values found once each in an array of size 5 prove that nothing was lost
		// or doubled.
		EXPECT_EQ(array.count(v), 1);
	}
}

TEST(ArraySort, CustomDescendingAndSharedBuffers) {
	Array array = ints({ 5, 1, 4, 2, 3 });
	Array copy = array.duplicate();
	array.sort_custom(make_callable([](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) {
		// Answering greater-than in place of less-than gives the descending order.
		r_ret = int64_t(*p_args[0]) > int64_t(*p_args[1]);
	}));
	EXPECT_EQ(contents(array), (std::vector<int64_t>{ 5, 4, 3, 2, 1 }));
	// The shallow duplicate shared the buffer before the sort and keeps the old order.
	EXPECT_EQ(contents(copy), (std::vector<int64_t>{ 5, 1, 4, 2, 3 }));
}

TEST(ArraySort, BrokenComparatorIsReportedAndKeepsEveryElement) {
	// Up to 16 elements only the insertion sort runs, whose first test moves such an element to the
	// front of the range without any scan; longer ranges are partitioned and need the guards.
	for (int n : { 5, 16, 17, 40, 300 }) {
		Array array;
		for (int i = 0; i < n; i++) {
			// 37 shares no factor with the sizes used, so this yields each number from 0 to n - 1
			// once, in mixed order. For n = 5 the sequence is 0, 2, 4, 1, 3.
			array.push_back((i * 37) % n);
		}
		ErrorCapture capture;
		// Answers that any element is below any other, itself included, which no valid ordering
		// can do.
		array.sort_custom(make_callable([](const Variant **, int, Variant &r_ret, Callable::CallError &) { r_ret = true; }));
		EXPECT_EQ(capture.errors.empty(), n <= 16) << n;
		for (const CapturedError &e : capture.errors) {
			EXPECT_EQ(e.error, "bad comparison function; sorting will be broken");
		}
		std::vector<int64_t> values = contents(array);
		// Sorted with a sound comparison, the values must read 0 to n - 1 again; a lost or doubled
		// element would leave a gap.
		std::sort(values.begin(), values.end());
		for (int i = 0; i < n; i++) {
			EXPECT_EQ(values[i], i) << n;
		}
	}
}

TEST(ArraySort, FailingComparatorIsReportedPerCall) {
	Array array = ints({ 3, 1, 2 });
	int calls = 0;
	ErrorCapture capture;
	// Sets an error and no answer, so the sort has to go on without a usable result.
	array.sort_custom(make_callable([](const Variant **, int, Variant &, Callable::CallError &r_error) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	},
			&calls));
	ASSERT_GT(calls, 0);
	const std::vector<CapturedError> reports = reports_from(capture, "CallableComparator::operator()");
	// The counter counts attempts, so equality means one report for each failed comparison, none
	// swallowed or merged.
	ASSERT_EQ(int(reports.size()), calls);
	// The quotes are empty because the callable has no method name to show.
	EXPECT_EQ(reports[0].message, "Error calling compare method: '': Method not found");
	EXPECT_EQ(array.size(), 3);
}

TEST(ArraySort, ReadOnlyRefusesSortAndShuffle) {
	Array array = ints({ 2, 1 });
	array.make_read_only();
	ErrorCapture capture;
	array.sort();
	// The empty callable is not reported: the read-only check comes first, so this too gives just
	// the read-only report.
	array.sort_custom(Callable());
	array.shuffle();
	ASSERT_EQ(capture.errors.size(), 3u);
	const char *functions[] = { "Array::sort", "Array::sort_custom", "Array::shuffle" };
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(capture.errors[i].function, functions[i]);
		EXPECT_EQ(capture.errors[i].error, "Condition \"_p->read_only\" is true.");
		EXPECT_EQ(capture.errors[i].message, "Array is in read-only state.");
	}
	EXPECT_EQ(contents(array), (std::vector<int64_t>{ 2, 1 }));
}

// ---- Binary search.

TEST(ArrayBsearch, MatchesReferenceTable) {
	int queries = 0;
	for (const TableCase &c : read_table()) {
		if (c.kind != "bsearch") {
			continue;
		}
		queries++;
		const Array array = table_array(c.type, c.fields[0]);
		const Variant value = table_value(c.type, c.fields[1]);
		// The first position where the value can be inserted in order, ahead of equal elements;
		// asked for with the second argument true.
		const int left = std::stoi(c.fields[2]);
		// The position after the last equal element; asked for with false. For a value that is not
		// in the array both positions are the same.
		const int right = std::stoi(c.fields[3]);
		const std::string context = c.type + " [" + c.fields[0] + "] " + c.fields[1];
		EXPECT_EQ(array.bsearch(value, true), left) << context;
		EXPECT_EQ(array.bsearch(value, false), right) << context;
		// Calling the engine's less-than through a callable must lead to the same two positions.
		const Callable less = make_callable([](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) {
			r_ret = Variant::evaluate(Variant::OP_LESS, *p_args[0], *p_args[1]);
		});
		EXPECT_EQ(array.bsearch_custom(value, less, true), left) << context;
		EXPECT_EQ(array.bsearch_custom(value, less, false), right) << context;
	}
	// Guards against a missing table, as in the sorting test.
	EXPECT_GT(queries, 100);
}

TEST(ArrayBsearch, SmallCases) {
	const Array array = ints({ 1, 2, 2, 3 });
	// The two 2s sit at indices 1 and 2, so the position before them is 1 and the position after
	// them is 3.
	EXPECT_EQ(array.bsearch(2, true), 1);
	EXPECT_EQ(array.bsearch(2, false), 3);
	EXPECT_EQ(Array().bsearch(5, true), 0);
	EXPECT_EQ(Array().bsearch(5, false), 0);
	// A descending array searched with the matching comparator.
	const Array down = ints({ 9, 7, 7, 1 });
	// The comparator must describe the order the array already has. With greater-than, 9, 7, 7, 1
	// counts as sorted, the 7s span positions 1 to 3, and 100 belongs in front of the 9.
	const Callable greater = make_callable([](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) {
		r_ret = int64_t(*p_args[0]) > int64_t(*p_args[1]);
	});
	EXPECT_EQ(down.bsearch_custom(7, greater, true), 1);
	EXPECT_EQ(down.bsearch_custom(7, greater, false), 3);
	EXPECT_EQ(down.bsearch_custom(100, greater, true), 0);
}

// ---- Linear searches.

TEST(ArrayFind, ForwardAndBackwardStarts) {
	const Array array = ints({ 7, 8, 7, 9 });
	struct Case {
		int64_t value;
		// Start index for both searches; find goes up from it and rfind goes down.
		int from;
		int find;
		// rfind adds the size to a negative start: -3 becomes 1, and going down from there reaches
		// the 7 at index 0. -2 becomes 2, which is a 7 itself.
		int rfind;
	};
	const Case cases[] = {
		{ 7, 0, 0, 0 },
		{ 7, 1, 2, 0 },
		{ 7, 3, -1, 2 },
		{ 7, -1, -1, 2 }, // find: a negative start finds nothing; rfind: the last element.
		{ 7, -2, -1, 2 },
		{ 7, -3, -1, 0 },
		{ 7, -100, -1, 2 }, // rfind: still out of range after adding the size: the last element.
		{ 7, 100, -1, 2 },
		{ 9, 2, 3, -1 },
		{ 9, 0, 3, -1 },
		{ 5, 0, -1, -1 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(array.find(c.value, c.from), c.find) << c.value << " from " << c.from;
		EXPECT_EQ(array.rfind(c.value, c.from), c.rfind) << c.value << " from " << c.from;
	}
	EXPECT_EQ(Array().find(1), -1);
	EXPECT_EQ(Array().rfind(1), -1);
}

TEST(ArrayFind, StringsMatchNamesOfTheSameText) {
	const Array array = { Variant(1), Variant(StringName("key")), Variant("other"), Variant(StringName("key")) };
	// A String query matches a StringName element with the same text, and the query for "other"
	// further down shows the reverse. rfind then meets the later of the two names, at index 3.
	EXPECT_EQ(array.find(String("key")), 1);
	EXPECT_EQ(array.rfind(String("key")), 3);
	EXPECT_TRUE(array.has(String("key")));
	EXPECT_EQ(array.count(String("key")), 2);
	EXPECT_EQ(array.find(StringName("other")), 2);
	EXPECT_FALSE(array.has("missing"));
	EXPECT_EQ(array.count(1), 1);
	// Numbers keep their types apart: 1.0 is not the element 1.
	EXPECT_EQ(array.count(1.0), 0);
}

TEST(ArrayFind, TypedRefusalsAndSilentEmptySearches) {
	Array typed;
	typed.set_typed(Variant::INT, StringName(), Variant());
	{
		// On an empty array find and rfind answer before checking the type of the value, so a text
		// searched in an INT array causes no report.
		ErrorCapture capture;
		EXPECT_EQ(typed.find("text"), -1);
		EXPECT_EQ(typed.rfind("text"), -1);
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		// count checks the type first, even when the array is empty.
		EXPECT_EQ(typed.count("text"), 0);
		// The first report comes from the type check itself, the second from the function that
		// gave up because of it. The tests below look at the second one in the same way.
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[1].function, "Array::count");
		EXPECT_EQ(capture.errors[1].error, "Condition \"!_p->typed.validate(value, \"count\")\" is true. Returning: 0");
	}
	// With one element present, the searches below get past the empty case and have to check the
	// type.
	typed.push_back(3);
	struct Case {
		std::function<void()> run;
		const char *function;
		// Includes the wording that each function passes to the type check, which differs from
		// function to function.
		const char *error;
	};
	const Case cases[] = {
		{ [&] { EXPECT_EQ(typed.find("x"), -1); }, "Array::find", "Condition \"!_p->typed.validate(value, \"find\")\" is true. Returning: -1" },
		{ [&] { EXPECT_EQ(typed.rfind("x"), -1); }, "Array::rfind", "Condition \"!_p->typed.validate(value, \"rfind\")\" is true. Returning: -1" },
		{ [&] { EXPECT_FALSE(typed.has("x")); }, "Array::has", "Condition \"!_p->typed.validate(value, \"use 'has'\")\" is true. Returning: false" },
		{ [&] { EXPECT_EQ(typed.bsearch("x"), -1); }, "Array::bsearch", "Condition \"!_p->typed.validate(value, \"binary search\")\" is true. Returning: -1" },
		{ [&] { EXPECT_EQ(typed.bsearch_custom("x", Callable()), -1); }, "Array::bsearch_custom", "Condition \"!_p->typed.validate(value, \"custom binary search\")\" is true. Returning: -1" },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		c.run();
		ASSERT_EQ(capture.errors.size(), 2u) << c.function;
		EXPECT_EQ(capture.errors[1].function, c.function);
		EXPECT_EQ(capture.errors[1].error, c.error);
	}
	// A value of the right type is still found after the refusals.
	EXPECT_EQ(typed.find(3), 0);
}

TEST(ArrayFind, CustomPredicates) {
	const Array array = ints({ 4, 7, 10, 7 });
	const Callable is_seven = unary([](const Variant &v) { return Variant(int64_t(v) == 7); });
	EXPECT_EQ(array.find_custom(is_seven), 1);
	// Starting at 2 passes over the 7 at index 1 and finds the one at index 3.
	EXPECT_EQ(array.find_custom(is_seven, 2), 3);
	EXPECT_EQ(array.find_custom(is_seven, -1), -1);
	EXPECT_EQ(array.rfind_custom(is_seven), 3);
	// Going down from index 2 skips the 10 and finds index 1. -2 means the same start, as -2 + 4 =
	// 2.
	EXPECT_EQ(array.rfind_custom(is_seven, 2), 1);
	EXPECT_EQ(array.rfind_custom(is_seven, -2), 1);
	// Still out of range after adding the size, so the search starts at the last element, which is
	// a 7.
	EXPECT_EQ(array.rfind_custom(is_seven, -100), 3);
	EXPECT_EQ(Array().find_custom(is_seven), -1);
	EXPECT_EQ(Array().rfind_custom(is_seven), -1);

	// Stops at the first match.
	int calls = 0;
	const Callable counted = unary([](const Variant &v) { return Variant(int64_t(v) == 7); }, &calls);
	array.find_custom(counted);
	// The elements 4 and 7 were tested, and the match on the second ended the search.
	EXPECT_EQ(calls, 2);
}

TEST(ArrayFind, CustomPredicateErrors) {
	const Array array = ints({ 1, 2 });
	// An INT is refused even though 1 counts as true elsewhere: these searches demand a real BOOL,
	// while filter accepts any truth value.
	const Callable answers_int = unary([](const Variant &) { return Variant(1); });
	{
		ErrorCapture capture;
		EXPECT_EQ(array.find_custom(answers_int), -1);
		EXPECT_EQ(array.rfind_custom(answers_int), -1);
		ASSERT_EQ(capture.errors.size(), 2u);
		EXPECT_EQ(capture.errors[0].function, "Array::find_custom");
		// The report quotes the return expression from the source, so find_custom shows "ret"
		// where rfind_custom shows "-1".
		EXPECT_EQ(capture.errors[0].error, "Condition \"res.get_type() != Variant::Type::BOOL\" is true. Returning: ret");
		EXPECT_EQ(capture.errors[0].message, "Error on method from 'find_custom': Return type of callable must be boolean.");
		EXPECT_EQ(capture.errors[1].function, "Array::rfind_custom");
		EXPECT_EQ(capture.errors[1].error, "Condition \"res.get_type() != Variant::Type::BOOL\" is true. Returning: -1");
		EXPECT_EQ(capture.errors[1].message, "Error on method from 'rfind_custom': Return type of callable must be boolean.");
	}
	{
		int calls = 0;
		const Callable fails = failing_at(1, &calls);
		ErrorCapture capture;
		EXPECT_EQ(array.find_custom(fails), -1);
		// Set back so that the first call of the second search fails too.
		calls = 0;
		EXPECT_EQ(array.rfind_custom(fails), -1);
		const std::vector<CapturedError> forward = reports_from(capture, "Array::find_custom");
		const std::vector<CapturedError> backward = reports_from(capture, "Array::rfind_custom");
		ASSERT_EQ(forward.size(), 1u);
		ASSERT_EQ(backward.size(), 1u);
		EXPECT_EQ(forward[0].error, "Method/function failed. Returning: ret");
		EXPECT_EQ(forward[0].message, "Error calling method from 'find_custom': '': Method not found.");
		EXPECT_EQ(backward[0].error, "Method/function failed. Returning: -1");
		EXPECT_EQ(backward[0].message, "Error calling method from 'rfind_custom': '': Method not found.");
	}
}

// ---- Smallest, largest, random picks.

TEST(ArrayMinMax, Cases) {
	const Array maxes = { Variant(1), Variant(3.0), Variant(3) };
	// Ties keep the earliest: the float 3.0 comes first.
	EXPECT_EQ(maxes.max().get_type(), Variant::FLOAT);
	EXPECT_EQ(ints({ 5, -2, 9, -2 }).min(), Variant(-2));
	EXPECT_EQ(ints({ 5, -2, 9, -2 }).max(), Variant(9));
	// Strings are ordered by text, so "apple" comes before "pear".
	EXPECT_EQ(Array({ Variant("pear"), Variant("apple") }).min(), Variant("apple"));
	ErrorCapture capture;
	EXPECT_EQ(Array().min().get_type(), Variant::NIL);
	EXPECT_EQ(Array().max().get_type(), Variant::NIL);
	// A number and a string cannot be ordered, so there is no largest element; the answer is nil,
	// without a report.
	EXPECT_EQ(Array({ Variant(1), Variant("a") }).max().get_type(), Variant::NIL);
	EXPECT_EQ(Array({ Variant(1), Variant("a") }).min().get_type(), Variant::NIL);
	EXPECT_TRUE(capture.errors.empty());
}

TEST(ArrayRandom, PickRandomFollowsTheGlobalGenerator) {
	const Array array = ints({ 10, 20, 30, 40, 50 });
	Math::seed(1234);
	// A copy taken right after seeding. It gives the same numbers as the global generator without
	// advancing it, so the two run in step.
	RandomPCG reference = Math::default_rand;
	for (int i = 0; i < 50; i++) {
		const uint32_t r = reference.rand();
		// One draw per pick, reduced by the size 5. An extra draw inside pick_random would put the
		// two sequences out of step and fail the later rounds.
		EXPECT_EQ(array.pick_random(), array[int(r % 5)]);
	}
	const Array one = ints({ 77 });
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(one.pick_random(), Variant(77));
	}
	ErrorCapture capture;
	// With no element to choose there is nothing to return, so an empty array gives nil and one
	// report.
	EXPECT_EQ(Array().pick_random().get_type(), Variant::NIL);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Array::pick_random");
	EXPECT_EQ(capture.errors[0].error, "Condition \"_p->array.is_empty()\" is true. Returning: Variant()");
	EXPECT_EQ(capture.errors[0].message, "Can't take value from empty array.");
}

TEST(ArrayRandom, ShuffleIsTheSeededFisherYatesPermutation) {
	Array array;
	std::vector<int64_t> expected;
	for (int i = 0; i < 20; i++) {
		array.push_back(i);
		expected.push_back(i);
	}
	Math::seed(99);
	// Copied before the shuffle, so the expected order is worked out from the same numbers that
	// shuffle is about to draw.
	RandomPCG reference = Math::default_rand;
	// Works down from the last index and swaps with a place from 0 to i, the element itself
	// included. Index 0 has no partner left, so 20 elements take 19 draws. The direction and the
	// modulus must match shuffle, or the orders differ.
	for (int i = 19; i >= 1; i--) {
		std::swap(expected[i], expected[reference.rand() % uint32_t(i + 1)]);
	}
	array.shuffle();
	EXPECT_EQ(contents(array), expected);

	// Seeding again repeats the permutation.
	Array again;
	for (int i = 0; i < 20; i++) {
		again.push_back(i);
	}
	// Restores the generator to the state it had before the first shuffle.
	Math::seed(99);
	again.shuffle();
	EXPECT_EQ(contents(again), expected);
}

TEST(ArrayRandom, ShuffleOfOneDrawsNothing) {
	Math::seed(5);
	RandomPCG reference = Math::default_rand;
	Array one = ints({ 1 });
	one.shuffle();
	Array().shuffle();
	EXPECT_EQ(contents(one), (std::vector<int64_t>{ 1 }));
	// The next global number must be the first one after seeding. A draw made by either shuffle
	// above would have moved the generator on.
	EXPECT_EQ(Math::rand(), reference.rand());
}

// ---- Slices.

TEST(ArraySlice, Bounds) {
	const Array array = ints({ 0, 1, 2, 3, 4 });
	struct Case {
		// Negative bounds have the size 5 added and are then limited to the array; end is
		// exclusive. For -1, -6, -1 the range runs from 4 down to a place before index 0, so 0 is
		// included. For 100, -100, -2 it is the same range in steps of two: 4, 2, 0.
		int begin, end, step;
		std::vector<int64_t> expected;
	};
	const Case cases[] = {
		{ 1, 3, 1, { 1, 2 } },
		{ 0, 100, 1, { 0, 1, 2, 3, 4 } },
		{ -1, -6, -1, { 4, 3, 2, 1, 0 } },
		{ 5, 6, 1, {} },
		{ 0, 5, 2, { 0, 2, 4 } },
		{ 0, 4, 2, { 0, 2 } },
		{ 4, 0, -3, { 4, 1 } },
		{ -100, 100, 1, { 0, 1, 2, 3, 4 } },
		{ -100, 0, -1, {} },
		{ 100, -100, -2, { 4, 2, 0 } },
		{ 2, 2, 1, {} },
		{ 0, INT32_MAX, INT32_MAX, { 0 } },
		{ INT32_MIN, INT32_MAX, 1, { 0, 1, 2, 3, 4 } },
		{ -1, INT32_MIN, INT32_MIN, { 4 } },
	};
	// The rows with INT32_MIN and INT32_MAX also show that bounds and steps at the limits of int
	// end the walk properly: a step of INT32_MAX from 0 gives one element.
	for (const Case &c : cases) {
		ErrorCapture capture;
		EXPECT_EQ(contents(array.slice(c.begin, c.end, c.step)), c.expected) << c.begin << " " << c.end << " " << c.step;
		// An empty result is a normal answer here. Ranges that contain nothing, such as 2 to 2,
		// must not be reported.
		EXPECT_TRUE(capture.errors.empty()) << c.begin << " " << c.end << " " << c.step;
	}
	// Without an end and a step the slice runs to the end of the array, one element at a time.
	EXPECT_EQ(contents(array.slice(2)), (std::vector<int64_t>{ 2, 3, 4 }));
	EXPECT_EQ(Array().slice(0, 10).size(), 0);
}

TEST(ArraySlice, Reports) {
	Array typed;
	// Gives the source an element type, to see whether it reaches the results, the refused ones
	// included.
	typed.set_typed(Variant::INT, StringName(), Variant());
	typed.push_back(1);
	typed.push_back(2);
	struct Case {
		int begin, end, step;
		const char *error;
		const char *message;
	};
	const Case cases[] = {
		{ 0, 2, 0, "Condition \"p_step == 0\" is true. Returning: result", "Slice step cannot be zero." },
		{ 1, 0, 1, "Condition \"p_step > 0 && begin > end\" is true. Returning: result", "Slice step is positive, but bounds are decreasing." },
		{ 0, 1, -1, "Condition \"p_step < 0 && begin < end\" is true. Returning: result", "Slice step is negative, but bounds are increasing." },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		const Array result = typed.slice(c.begin, c.end, c.step);
		EXPECT_EQ(result.size(), 0);
		// Even the empty array returned on an error carries the element type of its source, so a
		// caller can go on using it as an INT array.
		EXPECT_EQ(result.get_typed_builtin(), uint32_t(Variant::INT));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Array::slice");
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
	EXPECT_EQ(typed.slice(0, 2).get_typed_builtin(), uint32_t(Variant::INT));
}

TEST(ArraySlice, DeepCopiesNestedContainersShallowSharesThem) {
	Array inner = ints({ 1 });
	Array array;
	array.push_back(inner);
	array.push_back(2);
	const Array shallow = array.slice(0, 2, 1, false);
	const Array deep = array.slice(0, 2, 1, true);
	// Wrapping the element in an Array makes another handle to the nested body, which shows whose
	// body it is.
	EXPECT_TRUE(Array(shallow[0]).shares_storage_with(inner));
	EXPECT_FALSE(Array(deep[0]).shares_storage_with(inner));
	// Changed after slicing: the shallow slice sees two elements through the shared body, while
	// the deep copy keeps its one.
	inner.push_back(5);
	EXPECT_EQ(Array(shallow[0]).size(), 2);
	EXPECT_EQ(Array(deep[0]).size(), 1);
	EXPECT_FALSE(shallow.is_read_only());
}

// ---- Functional operations.

TEST(ArrayFunctional, MapFilterAnyAll) {
	const Array array = ints({ 1, 2, 3, 4 });
	const Array doubled = array.map(unary([](const Variant &v) { return Variant(int64_t(v) * 2); }));
	EXPECT_EQ(contents(doubled), (std::vector<int64_t>{ 2, 4, 6, 8 }));
	// map may return values of any type, so its result has no element type.
	EXPECT_FALSE(doubled.is_typed());

	const Callable even = unary([](const Variant &v) { return Variant(int64_t(v) % 2 == 0); });
	EXPECT_EQ(contents(array.filter(even)), (std::vector<int64_t>{ 2, 4 }));
	// Any value with a true truth value keeps the element.
	EXPECT_EQ(contents(array.filter(unary([](const Variant &v) { return Variant(int64_t(v) - 3); }))), (std::vector<int64_t>{ 1, 2, 4 }));

	EXPECT_TRUE(array.any(even));
	// The very first element, 1, is odd and settles the answer.
	EXPECT_FALSE(array.all(even));
	EXPECT_TRUE(array.all(unary([](const Variant &v) { return Variant(int64_t(v) > 0); })));
	EXPECT_FALSE(array.any(unary([](const Variant &v) { return Variant(int64_t(v) > 9); })));

	int calls = 0;
	const Callable counted = unary([](const Variant &) { return Variant(true); }, &calls);
	// On an empty array any is false and all is true, the usual reading for no elements, and the
	// callable is not called by any of the four.
	EXPECT_FALSE(Array().any(counted));
	EXPECT_TRUE(Array().all(counted));
	EXPECT_EQ(Array().map(counted).size(), 0);
	EXPECT_EQ(Array().filter(counted).size(), 0);
	EXPECT_EQ(calls, 0);
	EXPECT_TRUE(array.any(counted));
	// The first true answer settles any, so the other three elements are not visited.
	EXPECT_EQ(calls, 1);

	// The source is never changed.
	EXPECT_EQ(contents(array), (std::vector<int64_t>{ 1, 2, 3, 4 }));
}

TEST(ArrayFunctional, FilterKeepsTheElementType) {
	Array typed;
	typed.set_typed(Variant::INT, StringName(), Variant());
	typed.push_back(1);
	typed.push_back(2);
	const Array filtered = typed.filter(unary([](const Variant &v) { return Variant(int64_t(v) > 1); }));
	// filter only picks existing elements, so they still fit the type of the source and the result
	// can keep it.
	EXPECT_EQ(filtered.get_typed_builtin(), uint32_t(Variant::INT));
	EXPECT_EQ(contents(filtered), (std::vector<int64_t>{ 2 }));
	// Returning the elements unchanged makes no difference: map drops the type regardless of the
	// values it gets.
	EXPECT_FALSE(typed.map(unary([](const Variant &v) { return v; })).is_typed());
}

TEST(ArrayFunctional, Reduce) {
	const Array array = ints({ 1, 2, 3 });
	int calls = 0;
	const Callable sum = make_callable([](const Variant **p_args, int p_count, Variant &r_ret, Callable::CallError &) {
		EXPECT_EQ(p_count, 2);
		r_ret = int64_t(*p_args[0]) + int64_t(*p_args[1]);
	},
			&calls);
	// A nil start value means that the first element starts the sum: 1 + 2, then 3 + 3, two calls
	// for three elements.
	EXPECT_EQ(array.reduce(sum, Variant()), Variant(6));
	EXPECT_EQ(calls, 2);
	calls = 0;
	// With a start value each element needs a call: 10 + 1, 11 + 2, 13 + 3 makes 16 after three.
	EXPECT_EQ(array.reduce(sum, 10), Variant(16));
	EXPECT_EQ(calls, 3);
	calls = 0;
	// Without elements the start value comes back as it is, nil or 4, and the callable is not
	// used.
	EXPECT_EQ(Array().reduce(sum, Variant()).get_type(), Variant::NIL);
	EXPECT_EQ(Array().reduce(sum, 4), Variant(4));
	EXPECT_EQ(calls, 0);
	// The accumulator goes first.
	const Callable concat = make_callable([](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) {
		r_ret = String(*p_args[0]) + String(*p_args[1]);
	});
	// Joining text depends on the order of the arguments, so "xabc" proves both the left-to-right
	// walk and the place of the accumulator. A sum could not show this.
	EXPECT_EQ(Array({ Variant("a"), Variant("b"), Variant("c") }).reduce(concat, "x"), Variant("xabc"));
}

TEST(ArrayFunctional, FailedCallsStopTheWalk) {
	const Array array = ints({ 1, 2, 3, 4, 5 });
	struct Case {
		const char *name;
		// Runs the operation and checks its fallback answer: an empty array, nil or false.
		std::function<void(const Callable &)> run;
		const char *error;
	};
	const Case cases[] = {
		{ "map", [&](const Callable &c) { const Array r = array.map(c); EXPECT_EQ(r.size(), 0); EXPECT_FALSE(r.is_typed()); }, "Method/function failed. Returning: Array()" },
		{ "filter", [&](const Callable &c) { EXPECT_EQ(array.filter(c).size(), 0); }, "Method/function failed. Returning: Array()" },
		{ "reduce", [&](const Callable &c) { EXPECT_EQ(array.reduce(c, 0).get_type(), Variant::NIL); }, "Method/function failed. Returning: Variant()" },
		{ "any", [&](const Callable &c) { EXPECT_FALSE(array.any(c)); }, "Method/function failed. Returning: false" },
		{ "all", [&](const Callable &c) { EXPECT_FALSE(array.all(c)); }, "Method/function failed. Returning: false" },
	};
	for (const Case &c : cases) {
		int calls = 0;
		// "any" would stop at the first true answer: its callable answers false until it fails.
		const Callable callable = std::string(c.name) == "any"
				? make_callable([&calls](const Variant **, int, Variant &r_ret, Callable::CallError &r_error) {
					  // The counter was already raised for this call, so 3 means the third. The
					  // false set below does not matter on that call, because the error is looked
					  // at first.
					  if (calls == 3) {
						  r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
					  }
					  r_ret = false;
				  },
						  &calls)
				: failing_at(3, &calls);
		ErrorCapture capture;
		c.run(callable);
		// The walk ended at the failure: elements 4 and 5 were not visited.
		EXPECT_EQ(calls, 3) << c.name;
		// The name column serves three purposes: the choice of callable, the function to look for
		// in the reports and the text of the message.
		const std::vector<CapturedError> reports = reports_from(capture, std::string("Array::") + c.name);
		ASSERT_EQ(reports.size(), 1u) << c.name;
		EXPECT_EQ(reports[0].error, c.error);
		EXPECT_EQ(reports[0].message, std::string("Error calling method from '") + c.name + "': '': Method not found.");
	}
}

// A callable that stops being valid once it has been called p_valid_calls times (its target went
// away during the walk): the next call is refused by Callable before it reaches the target.
namespace {
class ArrayExpiringCallable : public CallableCustom {
public:
	// Number of calls after which is_valid turns false.
	int valid_calls = 0;
	// Required, unlike the counter of FunctionCallable: is_valid and call read it without a null
	// check. It belongs to the test and must outlive the callable.
	int *calls = nullptr;

	ArrayExpiringCallable(int p_valid_calls, int *p_calls) :
			valid_calls(p_valid_calls), calls(p_calls) {}

	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

	uint32_t hash() const override { return 12; }
	String get_text() const override { return "expiring"; }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// Depends on the shared counter, so the answer changes during a walk. With a limit of 2 it is
	// true before the first and second call and false before the third.
	bool is_valid() const override { return *calls < valid_calls; }
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		(*calls)++;
		r_call_error.error = Callable::CallError::CALL_OK;
		// Two arguments mean reduce, which gets the sum. For the other operations the element is
		// returned as it is, so map copies, and the elements 1 to 5 count as true for filter and
		// all.
		r_return_value = p_argcount == 2 ? Variant(int64_t(*p_arguments[0]) + int64_t(*p_arguments[1])) : *p_arguments[0];
	}
};
} // namespace

TEST(ArrayFunctional, CallableThatDiesDuringTheWalkStopsIt) {
	const Array array = ints({ 1, 2, 3, 4, 5 });
	struct Case {
		const char *name;
		std::function<void(const Callable &)> run;
	};
	// any is not in the list: the callable answers with the element itself, and the first one, 1,
	// would end that walk as a match before the callable expires.
	const Case cases[] = {
		{ "map", [&](const Callable &c) { EXPECT_EQ(array.map(c).size(), 0); } },
		{ "filter", [&](const Callable &c) { EXPECT_EQ(array.filter(c).size(), 0); } },
		{ "reduce", [&](const Callable &c) { EXPECT_EQ(array.reduce(c, 0).get_type(), Variant::NIL); } },
		{ "all", [&](const Callable &c) { EXPECT_FALSE(array.all(c)); } },
	};
	for (const Case &c : cases) {
		int calls = 0;
		const Callable callable(memnew(ArrayExpiringCallable(2, &calls)));
		ErrorCapture capture;
		c.run(callable);
		// Two calls ran; the third was refused as "instance is null" and ended the walk.
		EXPECT_EQ(calls, 2) << c.name;
		const std::vector<CapturedError> reports = reports_from(capture, std::string("Array::") + c.name);
		ASSERT_EQ(reports.size(), 1u) << c.name;
		// Looked for as a fragment, with the start of the message checked separately, because the
		// text between the two describes the callable and is not fixed here.
		EXPECT_NE(reports[0].message.find("Instance is null"), std::string::npos) << reports[0].message;
		EXPECT_EQ(reports[0].message.rfind(std::string("Error calling method from '") + c.name + "': ", 0), 0u) << reports[0].message;
	}
	// The same callable while it is still valid walks to the end.
	int calls = 0;
	const Callable lasting(memnew(ArrayExpiringCallable(100, &calls)));
	EXPECT_EQ(contents(array.map(lasting)), (std::vector<int64_t>{ 1, 2, 3, 4, 5 }));
	// 10 plus 1 to 5 is 25. The counter was not set back after map, so the total below is five
	// calls for each of the two walks.
	EXPECT_EQ(array.reduce(lasting, 10), Variant(25));
	EXPECT_EQ(calls, 10);
}

// ---- Duplication.

TEST(ArrayDuplicate, ShallowSharesUntilChangedDeepCopiesNested) {
	Array inner = ints({ 1, 2 });
	Array array;
	array.push_back(inner);
	array.push_back("s");

	Array shallow = array.duplicate();
	// The duplicate is an array of its own, even though its nested element is still the same body
	// as inner.
	EXPECT_FALSE(shallow.shares_storage_with(array));
	EXPECT_TRUE(Array(shallow[0]).shares_storage_with(inner));
	// Adding to the duplicate must not lengthen the original.
	shallow.push_back(3);
	EXPECT_EQ(array.size(), 2);

	Array deep = array.duplicate(true);
	EXPECT_FALSE(Array(deep[0]).shares_storage_with(inner));
	// Equality goes by content, so a deep copy equals its source until the nested array changes
	// below.
	EXPECT_EQ(deep, array);
	inner.push_back(3);
	// The push to inner reached the original through the shared body but not the deep copy, so
	// from here on the two differ.
	EXPECT_EQ(Array(deep[0]).size(), 2);
	EXPECT_NE(deep, array);

	Array deep_all = array.duplicate_deep(2);
	EXPECT_FALSE(Array(deep_all[0]).shares_storage_with(inner));
	// This copy was made after the push, so its nested array has the three elements of that
	// moment.
	EXPECT_EQ(Array(deep_all[0]).size(), 3);

	// Read-only arrays duplicate into writable ones.
	Array frozen = ints({ 1 });
	frozen.make_read_only();
	Array thawed = frozen.duplicate();
	EXPECT_FALSE(thawed.is_read_only());
	thawed.push_back(2);
	EXPECT_EQ(frozen.size(), 1);
}

TEST(ArrayDuplicate, KeepsTheElementTypeAndPackedArraysGetTheirOwnHolder) {
	Array typed;
	typed.set_typed(Variant::PACKED_INT32_ARRAY, StringName(), Variant());
	PackedInt32Array packed;
	packed.push_back(5);
	typed.push_back(packed);
	// The element type has to survive both ways of duplicating, and the packed element has to
	// compare equal in both copies.
	for (bool deep : { false, true }) {
		const Array copy = typed.duplicate(deep);
		EXPECT_EQ(copy.get_typed_builtin(), uint32_t(Variant::PACKED_INT32_ARRAY));
		EXPECT_TRUE(copy.is_same_typed(typed));
		EXPECT_EQ(copy, typed);
	}
	const Variant original = packed;
	const Variant copy = original.duplicate(true);
	EXPECT_EQ(copy.get_type(), Variant::PACKED_INT32_ARRAY);
	// The packed array must come back with the same content and still as a packed array, not as a
	// general Array.
	EXPECT_TRUE(copy.hash_compare(original));
	// A plain value has nothing nested to copy and comes back equal.
	EXPECT_EQ(Variant(7).duplicate(), Variant(7));
}

TEST(ArrayRecursion, SelfContainingArrayStopsAtTheLimit) {
	Array self;
	self.push_back(1);
	// The second element is the array itself, so any full descent would go on without end, and the
	// count of the body cannot reach zero until the clear at the end.
	self.push_back(self);

	{
		ErrorCapture capture;
		const uint32_t h = self.hash();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Array::recursive_hash");
		EXPECT_EQ(capture.errors[0].error, "Max recursion reached");
		// Although the walk is cut off, the hash is repeatable: it depends on the structure down
		// to the limit and not on the call.
		EXPECT_EQ(h, self.hash());
	}
	{
		ErrorCapture capture;
		// Same body on both sides, so the answer comes without descending and without a report.
		EXPECT_TRUE(self.recursive_equal(self, 0));
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		Array copy = self.duplicate(true);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Array::recursive_duplicate");
		EXPECT_EQ(capture.errors[0].error, "Max recursion reached");
		// 101 nested copies below the outermost, the innermost left empty.
		int depth = 0;
		Array level = copy;
		// A full level has the 1 and the next level. The innermost copy was cut off and is empty,
		// which ends the loop.
		while (level.size() == 2) {
			EXPECT_EQ(level[0], Variant(1));
			// No level leads back to the source, so the copy is a finite chain that frees itself
			// without being cleared.
			EXPECT_FALSE(level.shares_storage_with(self));
			level = Array(level[1]);
			depth++;
		}
		EXPECT_EQ(level.size(), 0);
		EXPECT_EQ(depth, 101);
	}
	{
		// Two distinct self-containing arrays: equality descends until the limit, then answers true.
		Array other;
		other.push_back(1);
		other.push_back(other);
		ErrorCapture capture;
		EXPECT_TRUE(self == other);
		EXPECT_FALSE(capture.errors.empty());
		for (const CapturedError &e : capture.errors) {
			EXPECT_EQ(e.error, "Max recursion reached");
		}
		// other contains itself too, so it needs its own break before its scope ends.
		other.clear();
	}
	// Break the cycle so both bodies are freed.
	self.clear();
}

// Two different self-containing arrays compare as at the top level for every negative count:
// the depth limit still ends the walk with one report and the answer true.
TEST(ArrayRecursion, NegativeCountsStartAtTheTop) {
	Array a;
	a.push_back(a);
	Array b;
	b.push_back(b);
	// -1 is the mildest case and INT_MIN the extreme one. If a negative count were used as it is,
	// counting up from INT_MIN would take over two billion levels to reach the limit and exhaust
	// the stack first.
	for (const int count : { -1, -2, -101, -100000, INT_MIN }) {
		SCOPED_TRACE(count);
		ErrorCapture capture;
		EXPECT_TRUE(a.recursive_equal(b, count));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Array::recursive_equal");
		EXPECT_EQ(capture.errors[0].error, "Max recursion reached");
	}
	// Both bodies hold a handle to themselves, and clearing removes it so that they can be freed.
	a.clear();
	b.clear();
}

TEST(ArrayRecursion, ShallowDuplicateOfASelfContainingArrayDoesNotDescend) {
	Array self;
	self.push_back(self);
	ErrorCapture capture;
	Array copy = self.duplicate(false);
	EXPECT_TRUE(capture.errors.empty());
	// Just the outer array is new; its single element is still a handle to the original body.
	EXPECT_TRUE(Array(copy[0]).shares_storage_with(self));
	copy.clear();
	// Breaks the cycle in the original. The copy is not part of it and merely pointed to it.
	self.clear();
}

TEST(ArrayRecursion, DeepDuplicateDescendsThroughDictionaries) {
	Array inner = ints({ 4 });
	Dictionary dict;
	// Puts the array one level further down, so a deep copy has to pass from Array to Dictionary
	// and back to Array.
	dict["list"] = inner;
	Array array;
	array.push_back(dict);

	const Array copy = array.duplicate(true);
	const Dictionary dict_copy = copy[0];
	EXPECT_EQ(Array(dict_copy["list"]), inner);
	EXPECT_FALSE(Array(dict_copy["list"]).shares_storage_with(inner));
	// The shallow copy leaves the dictionary as it is, so the list reached through it is still the
	// body of inner.
	EXPECT_TRUE(Array(Dictionary(array.duplicate(false)[0])["list"]).shares_storage_with(inner));

	// A cycle through a dictionary stops at the limit too, with one report.
	inner.push_back(dict);
	{
		ErrorCapture capture;
		const Array cyclic = array.duplicate(true);
		// The cycle runs from the dictionary to the list and back. One report shows that both
		// container types count towards the same limit.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Max recursion reached");
	}
	// Takes the dictionary out of the list again, so the two no longer keep each other alive.
	inner.clear();
}

// ---- Callables that change the array they are walking.

TEST(ArrayCallbacks, ChangingTheArrayDuringAWalkIsSafe) {
	Array array = ints({ 1, 2, 3 });
	// Lets the callables reach the array being walked while they are being called from that walk.
	Array *target = &array;
	// Empties the array and refills it with 100 other values, so its storage is replaced in the
	// middle of the walk. The answers must still be made from the original 1, 2, 3: the walk has
	// to hold on to the elements it started with.
	const Callable clears = unary([target](const Variant &v) {
		target->clear();
		for (int i = 0; i < 100; i++) {
			target->push_back(-1);
		}
		return Variant(int64_t(v) * 10);
	});
	EXPECT_EQ(contents(array.map(clears)), (std::vector<int64_t>{ 10, 20, 30 }));
	// Refilled before each operation, as the callable left 100 times -1 behind.
	array = ints({ 1, 2, 3 });
	// The answers 10, 20 and 30 all count as true, so three kept elements mean that the original
	// three were visited, not the replacements.
	EXPECT_EQ(array.filter(clears).size(), 3);
	array = ints({ 1, 2, 3 });
	EXPECT_TRUE(array.all(clears));
	array = ints({ 1, 2, 3 });
	EXPECT_EQ(array.reduce(make_callable([target](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) {
		// Clears without refilling. The sum of 6 shows that 2 and 3 were still reached after the
		// array had become empty.
		target->clear();
		r_ret = int64_t(*p_args[0]) + int64_t(*p_args[1]);
	}),
					  0),
			Variant(6));
	array = ints({ 1, 2, 3 });
	// The match is at index 2 of the original content, although the array was already empty after
	// the first call.
	EXPECT_EQ(array.find_custom(unary([target](const Variant &v) {
		target->clear();
		return Variant(int64_t(v) == 3);
	})),
			2);
}

TEST(ArrayCallbacks, ComparatorThatChangesTheArrayDuringASort) {
	Array array;
	// Forty elements in descending order: more than the 16 that the insertion sort handles alone,
	// so partitioning runs with this comparator as well.
	for (int i = 40; i > 0; i--) {
		array.push_back(i);
	}
	Array *target = &array;
	// -1 marks that the comparator has not run yet, as no size can be negative.
	int sizes_seen = -1;
	ErrorCapture capture;
	array.sort_custom(make_callable([target, &sizes_seen](const Variant **p_args, int, Variant &r_ret, Callable::CallError &) {
		// Just the first call records the size; by the second, the push below has already added an
		// element.
		if (sizes_seen < 0) {
			sizes_seen = target->size();
		}
		target->push_back(0);
		// Compares the values it was given and not the array, so the order stays valid whatever
		// happens to the array.
		r_ret = int64_t(*p_args[0]) < int64_t(*p_args[1]);
	}));
	// The comparator saw the array empty, and what it added is dropped with one report.
	EXPECT_EQ(sizes_seen, 0);
	const std::vector<CapturedError> reports = reports_from(capture, "Array::sort_custom");
	// Many elements were added, one per comparison, but they are reported once for the whole sort.
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_EQ(reports[0].error, "The comparison function added elements to the array being sorted; they are discarded.");
	std::vector<int64_t> expected;
	for (int i = 1; i <= 40; i++) {
		expected.push_back(i);
	}
	// The sorted elements 1 to 40 are back in place, with none of the added zeros among them.
	EXPECT_EQ(contents(array), expected);
}
