// StringBuilder: pieces come out in the order appended, C strings read as Latin-1, empty pieces
// and repeated joins, and the builder holding references rather than copies.
#include "core/string/string_builder.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringBuilder, EmptyBuilders) {
	StringBuilder none;
	EXPECT_TRUE(none.as_string().is_empty());
	EXPECT_EQ(none.as_string().size(), 0); // No block at all.

	StringBuilder empties;
	empties.append(String()).append("").append(String("")).append("");
	EXPECT_EQ(empties.get_string_length(), 0u);
	EXPECT_TRUE(empties.as_string().is_empty());
}

TEST(StringBuilder, PiecesInOrder) {
	const String world = String::parse_utf8("w\xC3\xB6rld"); // "wörld"
	StringBuilder sb;
	sb.append("Hello, ").append(world).append("").append("!").append(String(U" \U0001F600")).append(" end");
	EXPECT_EQ(sb.get_string_length(), 7u + 5u + 1u + 2u + 4u);
	const String joined = sb.as_string();
	EXPECT_EQ(joined.length(), 19);
	EXPECT_EQ(to_std(joined), "Hello, w\xC3\xB6rld! \xF0\x9F\x98\x80 end");
	EXPECT_EQ(joined[joined.length()], U'\0');

	StringBuilder ops;
	ops += "a";
	ops += String("b");
	ops += "c";
	EXPECT_EQ(to_std(ops.as_string()), "abc");
}

TEST(StringBuilder, CStringBytesAreLatin1) {
	StringBuilder sb;
	sb.append("caf\xE9").append(" \xFF\x80");
	const String s = sb.as_string();
	ASSERT_EQ(s.length(), 7);
	EXPECT_EQ(s[3], char32_t(0xE9));
	EXPECT_EQ(s[5], char32_t(0xFF));
	EXPECT_EQ(s[6], char32_t(0x80));
}

TEST(StringBuilder, JoinTwiceAndKeepAppending) {
	StringBuilder sb;
	sb.append("x").append(String("y"));
	const String first = sb.as_string();
	const String second = sb.as_string();
	EXPECT_EQ(first, second);
	EXPECT_EQ(to_std(first), "xy");
	EXPECT_NE(first.ptr(), second.ptr()); // Each join is its own text.
	sb.append("z");
	EXPECT_EQ(to_std(sb.as_string()), "xyz");
	EXPECT_EQ(to_std(first), "xy");
}

TEST(StringBuilder, HoldsReferencesToItsPieces) {
	// A String piece shares the caller's text; changing the caller's copy afterwards does not
	// change what was appended (copy on write).
	String piece("abc");
	StringBuilder sb;
	sb.append(piece);
	piece += "def";
	EXPECT_EQ(to_std(sb.as_string()), "abc");

	// A C string is read when joining: it must stay valid and unchanged until then.
	char buffer[] = "one";
	StringBuilder c;
	c.append(buffer);
	buffer[0] = 'O';
	EXPECT_EQ(to_std(c.as_string()), "One");
}

TEST(StringBuilder, ManyPieces) {
	StringBuilder sb;
	std::string expected;
	for (int i = 0; i < 5000; i++) {
		const std::string n = std::to_string(i);
		if (i % 2) {
			sb.append(String(n.c_str()));
		} else {
			sb.append(i % 3 ? "," : ";");
		}
		expected += i % 2 ? n : (i % 3 ? "," : ";");
	}
	EXPECT_EQ(to_std(sb.as_string()), expected);
	EXPECT_EQ(sb.get_string_length(), expected.size());
}

TEST(StringBuilder, NullCStringIsRefused) {
	ErrorCapture capture;
	StringBuilder sb;
	sb.append("a").append(static_cast<const char *>(nullptr)).append("b");
	EXPECT_EQ(to_std(sb.as_string()), "ab");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_cstring\" is null.");
	EXPECT_EQ(capture.errors[0].function, "StringBuilder::append");
}

TEST(StringBuilder, RefusesAPieceBeyondTheLongestString) {
	// 127 shared references to one text of 2^24 characters fit; the 128th would pass the
	// length a String can hold and is left out with a report instead of wrapping the count.
	String big;
	ASSERT_EQ(big.resize(int64_t(1) << 24 | 1), OK);
	big.ptrw()[0] = U'a';
	const uint32_t len = uint32_t(big.length());
	StringBuilder sb;
	for (int i = 0; i < 127; i++) {
		sb.append(big);
	}
	ErrorCapture capture;
	sb.append(big);
	EXPECT_EQ(sb.get_string_length(), 127u * len);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "StringBuilder::append");
	EXPECT_EQ(capture.errors[0].message, "The joined text would be longer than a String can hold; the piece is left out.");
}

} // namespace
