// Code-page conversion of the POSIX OS layer, and String's use of it.

#include "core/string/ustring.h"
#include "core/templates/vector.h"
#include "platform/linux/os_linux.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies into a std::vector, whose equality checks the length as well as each byte, so a lost or
// doubled trailing NUL fails a comparison.
std::vector<uint8_t> bytes_of(const Vector<uint8_t> &p_v) {
	return std::vector<uint8_t>(p_v.ptr(), p_v.ptr() + p_v.size());
}

// A 0x00 in the list stays an ordinary element, so tests can place bytes after a NUL.
Vector<uint8_t> vector_of(std::initializer_list<uint8_t> p_bytes) {
	Vector<uint8_t> v;
	for (uint8_t b : p_bytes) {
		v.push_back(b);
	}
	return v;
}

} // namespace

TEST(OSUnixMultibyte, EncodesWithTheTerminatingNulAndDecodesBack) {
	// Must outlive the String call at the end of the test, which reaches the conversion through
	// the OS layer.
	OS_Linux os;
	ErrorCapture capture;
	// Each row is checked in both directions. The euro sign U+20AC becomes 0x80 in Windows-1252;
	// its literal is split before "1" because a hex escape would swallow that digit too.
	const struct {
		const char *encoding;
		String text;
		std::vector<uint8_t> bytes;
	} cases[] = {
		{ "WINDOWS-1252", "abc", { 0x61, 0x62, 0x63, 0x00 } },
		{ "windows-1252", String::parse_utf8("\xE2\x82\xAC" "1"), { 0x80, 0x31, 0x00 } }, // The euro sign.
		{ "utf-8", String::parse_utf8("\xC3\xA9"), { 0xC3, 0xA9, 0x00 } },
		{ "Utf-8", "x", { 0x78, 0x00 } },
		{ "", "plain", { 'p', 'l', 'a', 'i', 'n', 0x00 } }, // The system code page.
		{ "CP_ACP", "a", { 'a', 0x00 } },
		{ "KOI8-R", String::parse_utf8("\xD0\x96"), { 0xF6, 0x00 } },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(bytes_of(os.string_to_multibyte(c.encoding, c.text)), c.bytes) << c.encoding;
		// The terminating NUL is passed in as well, so equality with the text shows that decoding
		// drops it.
		Vector<uint8_t> encoded;
		for (uint8_t b : c.bytes) {
			encoded.push_back(b);
		}
		EXPECT_EQ(os.multibyte_to_string(c.encoding, encoded), c.text) << c.encoding;
	}
	EXPECT_TRUE(capture.errors.empty());

	// String hands the conversion to the OS layer.
	EXPECT_EQ(bytes_of(String("abc").to_multibyte_char_buffer("WINDOWS-1252")), (std::vector<uint8_t>{ 0x61, 0x62, 0x63, 0x00 }));
}

TEST(OSUnixMultibyte, DecodingStopsAtNulAndDropsByteOrderMark) {
	OS_Linux os;
	// The three leading bytes are the UTF-8 byte order mark, and 'x' lies behind the NUL, so just
	// "hi" is left.
	EXPECT_EQ(os.multibyte_to_string("UTF-8", vector_of({ 0xEF, 0xBB, 0xBF, 'h', 'i', 0x00, 'x' })), "hi");
}

TEST(OSUnixMultibyte, StatefulCodePageIsClosed) {
	OS_Linux os;
	// ISO-2022-JP must shift back to ASCII before its NUL; a round trip proves the sequence is whole.
	const String text = String::parse_utf8("\xE6\x97\xA5" "a");
	const Vector<uint8_t> encoded = os.string_to_multibyte("ISO-2022-JP", text);
	// Stops the test before size() - 1 would index an empty buffer.
	ASSERT_FALSE(encoded.is_empty());
	EXPECT_EQ(encoded[encoded.size() - 1], 0);
	EXPECT_EQ(os.multibyte_to_string("ISO-2022-JP", encoded), text);
}

TEST(OSUnixMultibyte, ErrorsGiveEmptyResults) {
	OS_Linux os;
	ErrorCapture capture;
	EXPECT_TRUE(os.string_to_multibyte("NO-SUCH-CODEPAGE", "abc").is_empty());
	// Asserted, not expected, because the lines below index errors[0].
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Conversion failed: Unknown encoding");
	EXPECT_EQ(capture.errors[0].error, "Parameter \"encoding\" is null.");
	EXPECT_EQ(capture.errors[0].function, "OS_Unix::string_to_multibyte");

	EXPECT_TRUE(os.multibyte_to_string("NO-SUCH-CODEPAGE", vector_of({ 'a' })).is_empty());
	EXPECT_EQ(capture.errors.back().message, "Conversion failed: Unknown encoding");

	// Empty input is a conversion error, as the platform converters report it.
	EXPECT_TRUE(os.string_to_multibyte("UTF-8", String()).is_empty());
	// rfind from position 0 matches only at the start, so the converter's own wording after the
	// prefix stays open.
	EXPECT_EQ(capture.errors.back().message.rfind("Conversion failed: ", 0), 0u);
	EXPECT_EQ(capture.errors.back().error, "Method/function failed. Returning: Vector<uint8_t>()");
	EXPECT_TRUE(os.multibyte_to_string("UTF-8", Vector<uint8_t>()).is_empty());
	EXPECT_EQ(capture.errors.back().error, "Method/function failed. Returning: String()");

	// Bytes the code page cannot hold become U+FFFD, not an error.
	const size_t before = capture.errors.size();
	// 0xFF never occurs in valid UTF-8; its neighbours 'a' and 'b' must survive the replacement.
	EXPECT_EQ(os.multibyte_to_string("UTF-8", vector_of({ 'a', 0xFF, 'b' })), String::parse_utf8("a\xEF\xBF\xBD" "b"));
	// The capture already holds the earlier failures, so the count is compared instead of testing
	// for empty.
	EXPECT_EQ(capture.errors.size(), before);
}

// Depends on no OS object being alive; the other tests keep theirs as locals, which are gone once
// they return.
TEST(OSUnixMultibyte, WithoutOSLayerStringReports) {
	ErrorCapture capture;
	EXPECT_TRUE(String("abc").to_multibyte_char_buffer("UTF-8").is_empty());
	EXPECT_EQ(capture.errors.back().message, "Conversion failed: no operating-system layer.");
}
