// Error reporting: the texts of each check, handler delivery, the fallback and re-entry paths.

#include "core/errors/error_list.h"
#include "core/errors/error_macros.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Exercises the check macros and the report functions behind them: result values, control flow,
// wording, delivery to handlers, the lines on stderr and the holding of reports. Small helpers
// wrap single macros, and the tests call them and compare what an ErrorCapture recorded with exact
// strings. The spelling of helper names, parameters and conditions is therefore part of the
// expected results, and renaming one means changing the text that quotes it. State such as
// printing_ready, the handler list and open holds lies outside the tests, so the order of setting,
// reporting and putting back matters.
int checked_index(int p_index, int p_size) {
	CHECK_INDEX_V(p_index, p_size, -1);
	return p_index;
}

Error checked_size(int p_size) {
	// The report quotes the condition and the returned expression as they are spelled here: -5
	// gives "p_size < 0" and "ERR_INVALID_PARAMETER", not their values.
	CHECK_FAIL_V(p_size < 0, ERR_INVALID_PARAMETER);
	return OK;
}

void checked_null(const int *p_ptr) {
	// The function returns nothing, so the expected text has no "Returning:" part.
	CHECK_NULL(p_ptr);
}

int loop_with_continue() {
	int seen = 0;
	for (int i = 0; i < 4; i++) {
		// Skips i = 1 and i = 3, so only 0 and 2 are counted and the result is 2. Both skipped
		// passes meet the failing condition.
		CHECK_CONTINUE(i % 2 == 1);
		seen++;
	}
	return seen;
}

int loop_with_break() {
	int seen = 0;
	for (int i = 0; i < 4; i++) {
		// Stops after i = 0 and i = 1 were counted, giving 2. Merely skipping i = 2 would also
		// count i = 3 and give 3, so the result tells a break from a continue.
		CHECK_BREAK(i == 2);
		seen++;
	}
	return seen;
}

void failing_with_message() {
	FAIL_MSG("Something specific went wrong.");
}

struct Widget {
	int value = 0;
	bool set_value(int p_value) {
		// The check stands before the assignment, so a refused value leaves the old one in place.
		// 10 is still accepted; 11 is the first value refused.
		CHECK_FAIL_V_MSG(p_value > 10, false, "Too large.");
		value = p_value;
		return true;
	}
	template <typename T>
	T templated(T p_v) {
		// The report names the expression p_v, not the 4 passed in by the test, and the expected
		// function name carries no template argument.
		FAIL_V(p_v);
	}
};

void warn_twice() {
	for (int i = 0; i < 2; i++) {
		// One macro site is reached twice per call. The test calls the function twice, so four
		// passes must yield a single report.
		WARN_ONCE_MSG("Only once.");
	}
}

} // namespace

TEST(ErrorMacros, CheckTextsAndResults) {
	ErrorCapture capture;

	EXPECT_EQ(checked_index(7, 3), -1);
	EXPECT_EQ(capture.last_error(), "Index p_index = 7 is out of bounds (p_size = 3).");
	EXPECT_EQ(capture.errors.back().function, "{anonymous}::checked_index");
	// The fallback value equals the index passed in, so the result alone would not show that the
	// check fired; the text compared next does.
	EXPECT_EQ(checked_index(-1, 3), -1);
	EXPECT_EQ(capture.last_error(), "Index p_index = -1 is out of bounds (p_size = 3).");
	// 2 is the last valid index for size 3, and it comes back itself instead of the fallback -1.
	EXPECT_EQ(checked_index(2, 3), 2);

	EXPECT_EQ(checked_size(-5), ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.last_error(), "Condition \"p_size < 0\" is true. Returning: ERR_INVALID_PARAMETER");

	checked_null(nullptr);
	EXPECT_EQ(capture.last_error(), "Parameter \"p_ptr\" is null.");

	EXPECT_EQ(loop_with_continue(), 2);
	EXPECT_EQ(capture.last_error(), "Condition \"i % 2 == 1\" is true. Continuing.");
	EXPECT_EQ(loop_with_break(), 2);
	EXPECT_EQ(capture.last_error(), "Condition \"i == 2\" is true. Breaking.");

	failing_with_message();
	// A custom message does not replace the generic error text in the record. The two arrive in
	// separate fields, which is why both are compared.
	EXPECT_EQ(capture.last_error(), "Method/function failed.");
	EXPECT_EQ(capture.errors.back().message, "Something specific went wrong.");

	Widget w;
	EXPECT_FALSE(w.set_value(11));
	EXPECT_EQ(capture.errors.back().function, "{anonymous}::Widget::set_value");
	EXPECT_EQ(capture.errors.back().message, "Too large.");
	EXPECT_EQ(w.templated<int>(4), 4);
	EXPECT_EQ(capture.last_error(), "Method/function failed. Returning: p_v");
	EXPECT_EQ(capture.errors.back().function, "{anonymous}::Widget::templated");
	EXPECT_EQ(capture.errors.back().type, ERROR_TYPE_ERROR);
}

TEST(ErrorMacros, WarnOnceReportsOnlyTheFirstTime) {
	ErrorCapture capture;
	warn_twice();
	warn_twice();
	// An assertion that ends the test is used because the next lines index the first element.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Only once.");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
}

TEST(ErrorMacros, MessageReplacesConditionInPrintedLine) {
	ErrorCapture capture;
	testing::internal::CaptureStderr();
	// With a message given, the printed line shows the message and drops the condition. The call
	// after it has no message, so there the condition is printed.
	err_print_error("f", "file.cpp", 12, "Condition \"x\" is true.", "Custom message.");
	err_print_error("g", "file.cpp", 13, "Condition \"y\" is true.");
	const std::string out = testing::internal::GetCapturedStderr();
	EXPECT_NE(out.find("ERROR: Custom message.\n   at: f (file.cpp:12)\n"), std::string::npos) << out;
	EXPECT_NE(out.find("ERROR: Condition \"y\" is true.\n   at: g (file.cpp:13)\n"), std::string::npos) << out;
	// Handlers receive both texts untouched.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"x\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Custom message.");
}

TEST(ErrorMacros, BeforePrintingReadyOnlyStandardError) {
	ErrorCapture capture;
	// While this flag is off, reports go to stderr alone, and the capture registered above must
	// stay empty.
	printing_ready = false;
	testing::internal::CaptureStderr();
	err_print_error("early", "boot.cpp", 1, "Too early.", "", false, ERROR_TYPE_WARNING);
	// With neither function nor file, the output has no "at:" line. The exact comparison below
	// would show a stray one.
	err_print_error(nullptr, nullptr, 0, "No location.");
	const std::string out = testing::internal::GetCapturedStderr();
	// Later tests expect their handlers to be called, so the flag is set back before the output is
	// judged.
	printing_ready = true;
	EXPECT_EQ(out, "WARNING: Too early.\n   at: early (boot.cpp:1)\nERROR: No location.\n");
	EXPECT_TRUE(capture.errors.empty());
}

TEST(ErrorMacros, TypeNames) {
	// The values 0 to 3 have names of their own. 7 and -1 lie above and below them and must both
	// give the fallback name instead of reading outside a table.
	const struct {
		int type;
		const char *name;
	} cases[] = { { 0, "ERROR" }, { 1, "WARNING" }, { 2, "SCRIPT ERROR" }, { 3, "SHADER ERROR" }, { 7, "UNKNOWN ERROR" }, { -1, "UNKNOWN ERROR" } };
	for (const auto &c : cases) {
		EXPECT_STREQ(error_type_name(c.type), c.name);
	}
	testing::internal::CaptureStderr();
	printing_ready = false;
	err_print_error("f", "a.cpp", 1, "Odd.", "", false, (ErrorType)7);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "UNKNOWN ERROR: Odd.\n   at: f (a.cpp:1)\n");
}

static int reentry_calls = 0;
// Reports an error from inside a handler. If that report were handed to the handlers again, this
// function would call itself without end; the test expects exactly one call.
static void reporting_handler(void *, const char *, const char *, int, const char *, const char *, bool, ErrorType) {
	reentry_calls++;
	err_print_error("inner", "inner.cpp", 5, "Inner error.");
}

TEST(ErrorMacros, ErrorInsideHandlerTakesTheReentryPath) {
	ErrorCapture capture;
	ErrorHandlerRecord reporting;
	reporting.callback = reporting_handler;
	add_error_handler(&reporting);
	testing::internal::CaptureStderr();
	err_print_error("outer", "outer.cpp", 4, "Outer error.");
	const std::string out = testing::internal::GetCapturedStderr();
	// The record is a local registered by its address, so it has to leave the list before the test
	// returns.
	remove_error_handler(&reporting);
	EXPECT_EQ(reentry_calls, 1);
	EXPECT_NE(out.find("While attempting to print an error, another error was printed:\nERROR: Inner error.\n   at: inner (inner.cpp:5)\n"), std::string::npos) << out;
	// Only the outer report reached the capturing handler.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Outer error.");
}

TEST(ErrorMacros, HandlerListAddTwiceRemoveAbsent) {
	ErrorCapture capture;
	ErrorHandlerRecord extra;
	int extra_calls = 0;
	// The handler is a plain function pointer, so its lambda cannot capture anything. The counter
	// reaches it through the user data pointer instead.
	extra.userdata = &extra_calls;
	extra.callback = [](void *p_ud, const char *, const char *, int, const char *, const char *, bool, ErrorType) { (*static_cast<int *>(p_ud))++; };
	add_error_handler(&extra);
	// Adding the same record again must have no effect: the one report that follows raises the
	// counter to 1, where a doubled entry would make it 2.
	add_error_handler(&extra);
	testing::internal::CaptureStderr();
	err_print_error("f", "a.cpp", 1, "Once.");
	// One removal is enough even after two additions. "Twice." no longer reaches this handler,
	// while the capture still receives both reports.
	remove_error_handler(&extra);
	remove_error_handler(&extra); // Absent: ignored.
	err_print_error("f", "a.cpp", 1, "Twice.");
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(extra_calls, 1);
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST(ErrorMacros, IndexErrorText) {
	ErrorCapture capture;
	testing::internal::CaptureStderr();
	// The last argument marks the report as fatal, which here only adds the "FATAL: " prefix; the
	// call returns and the test goes on. The size expression is passed as text beside its value 0,
	// and both appear in the result.
	err_print_index_error("f", "a.cpp", 1, -1, 0, "p_index", "size()", "", false, true);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(capture.last_error(), "FATAL: Index p_index = -1 is out of bounds (size() = 0).");
}

TEST(ErrorMacros, ErrorNames) {
	EXPECT_STREQ(error_name(OK), "OK");
	EXPECT_STREQ(error_name(ERR_OUT_OF_MEMORY), "Out of memory");
	EXPECT_STREQ(error_name(ERR_PARSE_ERROR), "Parse error");
	EXPECT_STREQ(error_name(ERR_PRINTER_ON_FIRE), "Printer on fire");
	// A number without a name gives a fixed text, so the result can be printed without a null
	// check.
	EXPECT_STREQ(error_name(49), "(invalid error code)");
	// Pins the numeric values, since a code inserted earlier in the enumeration would shift those
	// after it.
	EXPECT_EQ((int)ERR_INVALID_DATA, 30);
	EXPECT_EQ((int)ERR_HELP, 46);
}

static void fatal_condition(int p_v) {
	FATAL_IF(p_v > 1);
}

static void fatal_index(int p_index) {
	// The size is a literal, so its spelling and its value are the same and the expected text
	// reads "(3 = 3)".
	FATAL_INDEX(p_index, 3);
}

TEST(ErrorMacrosDeathTest, FatalChecksPrintAndStop) {
	// In this style GoogleTest starts the test program afresh for the dying child instead of
	// continuing from a bare fork, which is more dependable when other threads exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The expected text is a regular expression matched against the child's stderr, hence the
	// escaped dots and parentheses.
	EXPECT_DEATH(fatal_condition(2), "FATAL: Condition \"p_v > 1\" is true\\.");
	EXPECT_DEATH(fatal_index(7), "FATAL: Index p_index = 7 is out of bounds \\(3 = 3\\)\\.");
	fatal_condition(0); // Passing checks do nothing.
	fatal_index(2);
}

// ---- Held reports.

namespace {
struct HeldSite {
	void fails() { FAIL_MSG("Made under the lock."); }
};
} // namespace

TEST(ErrorMacros, HeldReportsWaitForTheOutermostHoldAndKeepTheirTexts) {
	ErrorCapture capture;
	testing::internal::CaptureStderr();
	err_hold_reports_begin();
	HeldSite().fails();
	{
		// A temporary message and a function name from the per-thread ring: both must survive
		// until the report is made.
		std::string temporary = "Second, ";
		temporary += "from a temporary.";
		err_print_error(err_function_name("void Outer<int>::inner(int)"), "held.cpp", 7, "Second error.", temporary.c_str(), true, ERROR_TYPE_WARNING);
	}
	// Asks for further names so that the one used above is overwritten in the ring. The second
	// report keeps its function name only if the text was copied when the report was held.
	for (int i = 0; i < 8; i++) {
		err_function_name("void overwrite_the_ring()");
	}
	// Opens a second level. Its end brings the depth from two back to one, so all three reports
	// must still be waiting.
	err_hold_reports_begin();
	err_print_error(nullptr, nullptr, 0, "Third, without a site.");
	err_hold_reports_end();
	EXPECT_EQ(err_held_report_count(), 3u);
	EXPECT_TRUE(capture.errors.empty()) << "A report was made while the hold was open.";
	// Closes the outermost hold, which makes the waiting reports in the order they were raised.
	err_hold_reports_end();
	const std::string out = testing::internal::GetCapturedStderr();
	EXPECT_EQ(err_held_report_count(), 0u);

	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].function, "{anonymous}::HeldSite::fails");
	EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
	EXPECT_EQ(capture.errors[0].message, "Made under the lock.");
	EXPECT_EQ(capture.errors[1].function, "Outer<int>::inner");
	EXPECT_EQ(capture.errors[1].error, "Second error.");
	EXPECT_EQ(capture.errors[1].message, "Second, from a temporary.");
	EXPECT_TRUE(capture.errors[1].editor_notify);
	EXPECT_EQ(capture.errors[1].type, ERROR_TYPE_WARNING);
	// The report had a null function name, which shows up in the record as an empty text.
	EXPECT_EQ(capture.errors[2].function, "");
	EXPECT_EQ(capture.errors[2].error, "Third, without a site.");
	EXPECT_NE(out.find("WARNING: Second, from a temporary.\n   at: Outer<int>::inner (held.cpp:7)\n"), std::string::npos) << out;
	EXPECT_NE(out.find("ERROR: Third, without a site.\n"), std::string::npos) << out;
	// Here the search must fail: a report without a site prints no location line after its text.
	EXPECT_EQ(out.find("ERROR: Third, without a site.\n   at:"), std::string::npos) << out;

	// An end without a begin changes nothing; reports go out at once again.
	err_hold_reports_end();
	testing::internal::CaptureStderr();
	err_print_error("f", "a.cpp", 1, "Straight away.");
	testing::internal::GetCapturedStderr();
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[3].error, "Straight away.");
}

namespace {
// Points at a vector local to the test. It has to be set before the handler is registered and may
// be cleared only after the handler is removed, because the handler uses it unchecked.
std::vector<std::string> *reports_seen_by_reporting_handler = nullptr;
void handler_that_reports_and_holds(void *, const char *, const char *, int, const char *p_error, const char *, bool, ErrorType) {
	reports_seen_by_reporting_handler->push_back(p_error);
	// A handler may open a hold of its own while held reports are being made.
	err_hold_reports_begin();
	// This end closes a hold opened during delivery. It must neither start the delivery over nor
	// drop the reports still to come.
	err_hold_reports_end();
}
} // namespace

TEST(ErrorMacros, HeldReportsReachHandlersThatHoldAgain) {
	std::vector<std::string> seen;
	reports_seen_by_reporting_handler = &seen;
	ErrorHandlerRecord record;
	record.callback = handler_that_reports_and_holds;
	// Turns handler delivery on and keeps the former value, which is put back at the end of the
	// test.
	const bool was_ready = printing_ready.exchange(true);
	add_error_handler(&record);
	testing::internal::CaptureStderr();
	err_hold_reports_begin();
	err_print_error("f", "a.cpp", 1, "One.");
	err_print_error("f", "a.cpp", 2, "Two.");
	err_hold_reports_end();
	testing::internal::GetCapturedStderr();
	remove_error_handler(&record);
	printing_ready = was_ready;
	reports_seen_by_reporting_handler = nullptr;
	// Both texts must appear once and in order. A nested end that delivered the list again would
	// show up as a repeated or misplaced entry.
	EXPECT_EQ(seen, std::vector<std::string>({ "One.", "Two." }));
	EXPECT_EQ(err_held_report_count(), 0u);
}

TEST(ErrorMacrosDeathTest, FatalReportsAreNeverHeld) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The program stops right after a fatal report: what was held is written out first.
	EXPECT_DEATH(
			{
				const bool was_ready = printing_ready.exchange(true);
				(void)was_ready;
				err_hold_reports_begin();
				err_print_error("f", "a.cpp", 1, "Held before the end.");
				fatal_condition(5);
			},
			"ERROR: Held before the end\\.\n   at: f \\(a\\.cpp:1\\)\nERROR: FATAL: Condition \"p_v > 1\" is true\\.");
}

TEST(ErrorMacros, FunctionNameExtraction) {
	// The rows cover what makes the name hard to find: pointer return types, a trailing "[with
	// ...]" list, a constructor without a return type, operator names that contain a space,
	// parentheses or "<", and a function returning a function pointer, whose name sits inside the
	// first parentheses.
	const struct {
		const char *pretty;
		const char *name;
	} cases[] = {
		{ "static void* Memory::alloc_static(size_t, bool)", "Memory::alloc_static" },
		{ "Error CowData<T>::_alloc_exact(Size) [with T = int; Size = long int]", "CowData<T>::_alloc_exact" },
		{ "int main(int, char**)", "main" },
		{ "Foo::Foo()", "Foo::Foo" },
		{ "void operator delete(void*, ZnAllocTag)", "operator delete" },
		{ "bool Foo::operator()(int) const", "Foo::operator()" },
		{ "bool Foo::operator<(const Foo&) const", "Foo::operator<" },
		{ "const Vector<T>& Bar<T>::get(int) [with T = Vector<int>]", "Bar<T>::get" },
		{ "static void (* Variant::get_evaluator(Variant::Operator, int))(const Variant*, Variant*)", "Variant::get_evaluator" },
	};
	for (const auto &c : cases) {
		EXPECT_STREQ(err_function_name(c.pretty), c.name) << c.pretty;
	}
}
