// Test helpers shared by the String tests: UTF-8 and escaped copies of engine strings for
// assertions and failure messages, a code-point comparison, strings built from raw code points,
// the code points of a String, and the StringName table kept up for a run.
#pragma once

#include "core/string/string_name.h"
#include "core/string/ustring.h"

#include <gtest/gtest.h>

#include <string>

// The UTF-8 form of p_string, for comparing with literals and for failure output.
inline std::string to_std(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// A String for failure messages, written without the code under test: printable ASCII as it is,
// a line feed as \n, any other code point as \u{decimal value}.
inline std::string display_text(const String &p_string) {
	std::string out;
	for (int i = 0; i < p_string.length(); i++) {
		const uint32_t c = uint32_t(p_string[i]);
		if (c == '\n') {
			out += "\\n";
		} else if (c >= 0x20 && c < 0x7f) {
			out += char(c);
		} else {
			out += "\\u{" + std::to_string(c) + "}";
		}
	}
	return out;
}

// Equal code point by code point, independent of the String comparison operators.
inline testing::AssertionResult same_text(const String &p_actual, const char32_t *p_expected) {
	const String expected(p_expected);
	bool same = p_actual.length() == expected.length();
	for (int i = 0; same && i < p_actual.length(); i++) {
		same = p_actual[i] == expected[i];
	}
	if (same) {
		return testing::AssertionSuccess();
	}
	return testing::AssertionFailure() << "got \"" << display_text(p_actual) << "\", expected \"" << display_text(expected) << "\"";
}

// The code points of p_str, NUL and unpaired surrogates included, for comparing with U"" literals.
inline std::u32string code_points(const String &p_str) {
	return std::u32string(p_str.get_data(), size_t(p_str.length()));
}

// A String holding exactly these code points: NUL, surrogates and out-of-range values included.
inline String make_string(const std::u32string &p_text) {
	String result;
	result.append_utf32_unchecked(p_text.data(), int64_t(p_text.size()));
	return result;
}

// Keeps the StringName table up for the whole test run, as between the engine's start-up and
// shutdown. A test program registers it once:
//   testing::AddGlobalTestEnvironment(new StringNameTableEnvironment);
// Tests that take the table down bring it back before they end.
class StringNameTableEnvironment : public testing::Environment {
public:
	void SetUp() override { StringName::setup(); }
	void TearDown() override { StringName::cleanup(); }
};
