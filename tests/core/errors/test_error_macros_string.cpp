// The String forms of the report functions: texts reach the handlers as UTF-8, unchanged
// otherwise, with the other arguments passed through.

#include "core/errors/error_macros.h"
#include "core/string/ustring.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

// Outside the anonymous namespace so that the reported function name is the plain one.
static int checked_with_string_message(int p_value) {
	// The message is a String built at run time with a character outside ASCII, so the test sees
	// both the conversion to UTF-8 and the macro's acceptance of a String.
	CHECK_FAIL_V_MSG(p_value < 0, -1, String("negative: ") + String(U"\u00E9"));
	return p_value;
}

namespace {

TEST(ErrorMacrosString, StringErrorAndMessageArriveAsUtf8) {
	ErrorCapture capture;
	const String error(U"Condition \"\u00E9\" is true.");
	// In UTF-8 the accented letter takes two bytes and the emoji, which lies beyond U+FFFF, takes
	// four, so both lengths are compared below.
	const String message(U"caf\u00E9 \U0001F600");
	err_print_error("fn_a", "file.cpp", 1, error);
	// Mixes a plain C text for the error with a String for the message. The call after it passes
	// both as String.
	err_print_error("fn_b", "file.cpp", 2, "plain error", message, true, ERROR_TYPE_WARNING);
	err_print_error("fn_c", "file.cpp", 3, error, message, false, ERROR_TYPE_SCRIPT);
	ASSERT_EQ(capture.errors.size(), 3u);

	EXPECT_EQ(capture.errors[0].function, "fn_a");
	EXPECT_EQ(capture.errors[0].error, "Condition \"\xC3\xA9\" is true.");
	// No message was passed, so the handler's record holds an empty one.
	EXPECT_EQ(capture.errors[0].message, "");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_ERROR);

	EXPECT_EQ(capture.errors[1].error, "plain error");
	EXPECT_EQ(capture.errors[1].message, "caf\xC3\xA9 \xF0\x9F\x98\x80");
	EXPECT_TRUE(capture.errors[1].editor_notify);
	EXPECT_EQ(capture.errors[1].type, ERROR_TYPE_WARNING);

	EXPECT_EQ(capture.errors[2].error, "Condition \"\xC3\xA9\" is true.");
	EXPECT_EQ(capture.errors[2].message, "caf\xC3\xA9 \xF0\x9F\x98\x80");
	EXPECT_EQ(capture.errors[2].type, ERROR_TYPE_SCRIPT);
}

TEST(ErrorMacrosString, IndexErrorWithStringMessage) {
	ErrorCapture capture;
	err_print_index_error("fn_i", "file.cpp", 4, 7, 3, "p_index", "size()", String(U"\u00FCber"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Index p_index = 7 is out of bounds (size() = 3).");
	// The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
	// "b" and "e" would become part of the escape.
	EXPECT_EQ(capture.errors[0].message, "\xC3\xBC" "ber");
}

TEST(ErrorMacrosString, CheckMacrosAcceptStringMessages) {
	ErrorCapture capture;
	EXPECT_EQ(checked_with_string_message(-5), -1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "checked_with_string_message");
	// The quoted return value is the macro's -1, not the -5 that was passed in.
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_value < 0\" is true. Returning: -1");
	EXPECT_EQ(capture.errors[0].message, "negative: \xC3\xA9");
}

} // namespace
