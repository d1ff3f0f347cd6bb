// PackedByteArray's own methods called by name: fixed-width numbers against Python's struct, text
// against Python's codecs, decompression of what zlib, gzip, zstd and brotli wrote, our compressed
// output read back by zlib and zstd themselves, byte swaps, reinterpretation, encoded values, and
// the refusals of offsets and sizes that scripts choose (far offsets never read or write outside).

#include "core/io/compression.h"
#include "core/io/marshalls.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_call.h"

#include "tests/core/io/marshalls_test_support.h"
#include "tests/core/string/unicode_error_capture.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include <zstd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// Brackets the whole run, not each test: googletest calls SetUp before the first test and TearDown
// after the last, so the tests share one registration of the builtin tables.
class ByteMethodTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// Initialising this namespace-scope constant is what registers the environment, before the tests
// are run. googletest takes ownership of the object and deletes it, so nothing here may delete it.
const testing::Environment *const byte_method_tables = testing::AddGlobalTestEnvironment(new ByteMethodTables);

PackedByteArray bytes(const std::vector<uint8_t> &p_items) {
	PackedByteArray array;
	for (uint8_t item : p_items) {
		array.push_back(item);
	}
	return array;
}

// Each pair of hex digits becomes one byte, so "0aFF" gives 10, 255. The bound i + 1 < size drops
// an unpaired last digit, and empty text gives an empty array.
PackedByteArray packed_from_hex(const std::string &p_hex) {
	PackedByteArray array;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		array.push_back(uint8_t(std::stoul(p_hex.substr(i, 2), nullptr, 16)));
	}
	return array;
}

// A fixture number: a decimal integer, or "f" and the hex of a little-endian double.
bool is_float_text(const std::string &p_text) {
	return !p_text.empty() && p_text[0] == 'f';
}

// Skips the leading "f" and copies the decoded bytes straight into a double, so
// "f000000000000f03f" gives 1.0 on a little-endian machine. The text must hold 16 hex digits after
// the "f", because the copy takes 8 bytes whatever the array's length.
double float_from_text(const std::string &p_text) {
	const PackedByteArray raw = packed_from_hex(p_text.substr(1));
	double value;
	memcpy(&value, raw.ptr(), 8);
	return value;
}

// Comparing bits rather than values tells -0.0 from 0.0, which == treats as equal.
uint64_t bits_of(double p_value) {
	uint64_t bits;
	memcpy(&bits, &p_value, 8);
	return bits;
}

// Builds the expected text from hexadecimal code points joined by dots: "48.69" gives "Hi". The
// fixture can thus hold control characters and its own separators without escaping.
String from_points(const std::string &p_points) {
	String text;
	// A lone "-" stands for empty text. It has to be caught before the loop, where std::stoul
	// would throw on it.
	if (p_points == "-") {
		return text;
	}
	for (const std::string &point : split(p_points, '.')) {
		const char32_t c = char32_t(std::stoul(point, nullptr, 16));
		text += String(&c, 1);
	}
	return text;
}

// Reads the fixture file afresh on each call and keeps the rows whose first field is the kind.
// That field stays in the row, so a test's own data starts at index 1.
std::vector<std::vector<std::string>> fixture_rows(const char *p_kind) {
	std::vector<std::vector<std::string>> rows;
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/packed_byte_cases.txt");
	// The checks here are EXPECT_, not ASSERT_, because a googletest ASSERT_ returns without a
	// value and so cannot be used in a function that returns one.
	EXPECT_TRUE(file.good());
	std::string line;
	while (std::getline(file, line)) {
		std::vector<std::string> fields = split(line, '|');
		if (fields[0] == p_kind) {
			rows.push_back(fields);
		}
	}
	// A test that loops over no rows would pass without checking anything, so a misspelled kind or
	// an empty fixture has to fail here.
	EXPECT_FALSE(rows.empty()) << p_kind;
	return rows;
}

} // namespace

// Row fields after the kind: method, input bytes in hex, offset, expected number.
TEST(VariantCallByteMethods, DecodersMatchPythonStruct) {
	for (const std::vector<std::string> &row : fixture_rows("decode")) {
		Variant array = packed_from_hex(row[2]);
		const Variant result = call_method(array, row[1].c_str(), { int64_t(std::stoll(row[3])) });
		if (is_float_text(row[4])) {
			ASSERT_EQ(result.get_type(), Variant::FLOAT) << row[1];
			const double expected = float_from_text(row[4]);
			// A NaN is equal to nothing, itself included, so any NaN is accepted here and its
			// payload bits are not compared. Other floats must match bit for bit.
			if (std::isnan(expected)) {
				EXPECT_TRUE(std::isnan(double(result))) << row[1] << " " << row[2];
			} else {
				EXPECT_EQ(bits_of(double(result)), bits_of(expected)) << row[1] << " " << row[2] << " at " << row[3];
			}
		} else {
			// The expected integer goes through a signed 64-bit parse, so an unsigned 64-bit
			// result above the signed maximum has to be written as its negative twin: eight 0xFF
			// bytes are -1, not 18446744073709551615.
			EXPECT_EQ(result, Variant(int64_t(std::stoll(row[4])))) << row[1] << " " << row[2] << " at " << row[3];
		}
	}
}

// Row fields after the kind: method, buffer size, offset, value, and the whole buffer expected
// afterwards. As the whole buffer is compared, a byte written beside the number fails too.
TEST(VariantCallByteMethods, EncodersMatchPythonStruct) {
	for (const std::vector<std::string> &row : fixture_rows("encode")) {
		PackedByteArray zeros;
		zeros.resize(std::stoll(row[2]));
		Variant array = zeros;
		const Variant value = is_float_text(row[4]) ? Variant(float_from_text(row[4])) : Variant(int64_t(std::stoll(row[4])));
		call_method(array, row[1].c_str(), { int64_t(std::stoll(row[3])), value });
		EXPECT_EQ(array, Variant(packed_from_hex(row[5]))) << row[1] << " " << row[4];
	}
	// The byte buffer shared before the write keeps its bytes.
	PackedByteArray shared = bytes({ 0, 0, 0, 0 });
	Variant array = shared;
	call_method(array, "encode_u32", { 0, 0x01020304 });
	EXPECT_EQ(shared, bytes({ 0, 0, 0, 0 }));
	// The lowest byte goes first: 0x01020304 is stored as 4, 3, 2, 1.
	EXPECT_EQ(array, Variant(bytes({ 4, 3, 2, 1 })));
}

// encode_half rounds to a single first and then truncates: the half of largest magnitude not above
// it (found by Python over every half), +0 below the smallest normal half, infinity from 65536.
TEST(VariantCallByteMethods, EncodeHalfTruncates) {
	for (const std::vector<std::string> &row : fixture_rows("half")) {
		// The filler differs from every expected result, zero included, so a half of 0x0000 shows
		// that both bytes were really written.
		Variant array = bytes({ 0xAA, 0xAA });
		call_method(array, "encode_half", { 0, float_from_text(row[1]) });
		EXPECT_EQ(array, Variant(packed_from_hex(row[2]))) << float_from_text(row[1]);
	}
	struct Case {
		double value;
		// In array order: the low byte of the half comes first, so 1.0, which is 0x3C00, is listed
		// as 0x00, 0x3C.
		uint8_t low, high;
	};
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// 65519 and 65535 both truncate to 0x7BFF, which is 65504, the largest finite half; 70000 is
	// past 65536 and becomes infinity, 0x7C00. 1e-6 lies below the smallest normal half, 2^-14,
	// and gives zero. Negative zero loses its sign, while NaN keeps it: 0x7FFF and 0xFFFF.
	const Case cases[] = {
		{ 1.0, 0x00, 0x3C }, { -2.0, 0x00, 0xC0 }, { -0.0, 0x00, 0x00 }, { 1e-6, 0x00, 0x00 }, { 70000.0, 0x00, 0x7C },
		{ -70000.0, 0x00, 0xFC }, { 65535.0, 0xFF, 0x7B }, { 65519.0, 0xFF, 0x7B }, { nan, 0xFF, 0x7F }, { -nan, 0xFF, 0xFF },
	};
	for (const Case &c : cases) {
		Variant array = bytes({ 0xAA, 0xAA });
		call_method(array, "encode_half", { 0, c.value });
		EXPECT_EQ(array, Variant(bytes({ c.low, c.high }))) << c.value;
	}
}

// Row fields after the kind: method, input bytes in hex, and the expected text in the form
// from_points reads.
TEST(VariantCallByteMethods, TextDecodersMatchPythonCodecs) {
	for (const std::vector<std::string> &row : fixture_rows("text")) {
		Variant array = packed_from_hex(row[2]);
		EXPECT_EQ(call_method(array, row[1].c_str()), Variant(from_points(row[3]))) << row[1] << " " << row[2];
	}
}

TEST(VariantCallByteMethods, TextEdgeCases) {
	struct Case {
		const char *method;
		std::vector<uint8_t> input;
		// Held as code points with an explicit count, so a value such as 0xE9 is compared as
		// U+00E9 and does not depend on how the source file is encoded.
		std::vector<char32_t> expected;
	};
	// The rules these rows fix: a zero byte ends ASCII and UTF-8 text; a byte order mark is
	// dropped and, in UTF-16, picks the byte order, with little-endian used when there is none; an
	// odd last byte of UTF-16 is ignored, so 41 00 42 gives just "A". The wchar row treats its
	// four bytes as two 16-bit units, a big-endian mark and "A".
	const Case cases[] = {
		{ "get_string_from_ascii", { 0x41, 0x00, 0x42 }, { 'A' } },
		{ "get_string_from_ascii", { 72, 105, 0, 33 }, { 'H', 'i' } },
		{ "get_string_from_ascii", { 0xE9 }, { 0xE9 } },
		{ "get_string_from_utf8", { 0xEF, 0xBB, 0xBF, 0x41 }, { 'A' } },
		{ "get_string_from_utf8", { 0x41, 0x00, 0x42 }, { 'A' } },
		{ "get_string_from_utf16", { 0x41, 0x00, 0x42 }, { 'A' } },
		{ "get_string_from_utf16", { 0x41, 0x00, 0x42, 0x00, 0x43 }, { 'A', 'B' } },
		{ "get_string_from_utf16", { 0xFE, 0xFF, 0x00, 0x41 }, { 'A' } },
		{ "get_string_from_utf16", { 0xFF, 0xFE, 0x41, 0x00 }, { 'A' } },
		{ "get_string_from_wchar", { 0xFE, 0xFF, 0x00, 0x41 }, { 'A' } },
		{ "hex_encode", { 0x00, 0xAB, 0xFF }, { '0', '0', 'a', 'b', 'f', 'f' } },
		{ "hex_encode", { 0x00, 0xAB, 0x10 }, { '0', '0', 'a', 'b', '1', '0' } },
	};
	for (const Case &c : cases) {
		Variant array = bytes(c.input);
		EXPECT_EQ(call_method(array, c.method), Variant(String(c.expected.data(), int(c.expected.size())))) << c.method;
	}
	// A 0 code point does not end UTF-32 text: it is replaced and reported.
	{
		// Twelve bytes are three little-endian 32-bit units: 0x41, 0 and 0x42. The result keeps
		// three characters, with U+FFFD in the middle.
		Variant array = bytes({ 0x41, 0, 0, 0, 0, 0, 0, 0, 0x42, 0, 0, 0 });
		PrintedErrorCapture capture;
		const char32_t expected[] = { 'A', 0xFFFD, 'B' };
		EXPECT_EQ(call_method(array, "get_string_from_utf32"), Variant(String(expected, 3)));
		// This has to stop the test when nothing was printed, because the next line indexes the
		// first captured line.
		ASSERT_FALSE(capture.lines.empty());
		EXPECT_NE(capture.lines[0].find("Unexpected NUL character"), std::string::npos);
	}
	// Every text method on an empty array gives an empty string and reports nothing.
	for (const char *method : { "get_string_from_ascii", "get_string_from_utf8", "get_string_from_utf16", "get_string_from_utf32",
				 "get_string_from_wchar", "get_string_from_multibyte_char", "hex_encode" }) {
		Variant empty = PackedByteArray();
		ErrorCapture capture;
		EXPECT_EQ(call_method(empty, method), Variant(String())) << method;
		EXPECT_TRUE(capture.errors.empty()) << method;
	}
}

// What the outside tools compressed comes back whole, by size and dynamically.
TEST(VariantCallByteMethods, DecompressWhatOutsideToolsWrote) {
	for (const std::vector<std::string> &row : fixture_rows("packed")) {
		const int64_t mode = std::stoll(row[1]);
		const PackedByteArray original = packed_from_hex(row[2]);
		Variant compressed = packed_from_hex(row[3]);
		SCOPED_TRACE("mode " + row[1] + " size " + std::to_string(original.size()));
		EXPECT_EQ(call_method(compressed, "decompress", { int64_t(original.size()), mode }), Variant(original));
		if (mode != Compression::MODE_ZSTD) {
			// A limit of -1 sets no cap on the output, so the caller need not know the original
			// size.
			EXPECT_EQ(call_method(compressed, "decompress_dynamic", { -1, mode }), Variant(original));
			// The limit is inclusive: a cap equal to the original size still succeeds, while one
			// byte less, below, fails as a whole and gives an empty array instead of a shortened
			// result.
			EXPECT_EQ(call_method(compressed, "decompress_dynamic", { int64_t(original.size()), mode }), Variant(original));
			ErrorCapture capture;
			EXPECT_EQ(call_method(compressed, "decompress_dynamic", { int64_t(original.size()) - 1, mode }), Variant(PackedByteArray()));
			ASSERT_FALSE(capture.errors.empty());
			EXPECT_EQ(capture.errors.back().message, "Decompression failed.");
		}
	}
}

// Our compressed bytes are what zlib and zstd themselves read back; every mode round-trips.
TEST(VariantCallByteMethods, CompressedBytesReadByTheLibraries) {
	std::string text;
	for (int i = 0; i < 200; i++) {
		text += "line " + std::to_string(i * i) + " of the sample\n";
	}
	const PackedByteArray original = bytes(std::vector<uint8_t>(text.begin(), text.end()));
	Variant source = original;

	const PackedByteArray deflated = call_method(source, "compress", { int64_t(Compression::MODE_DEFLATE) });
	ASSERT_FALSE(deflated.is_empty());
	std::vector<uint8_t> inflated(original.size());
	// In and out: uncompress takes the buffer's capacity here and replaces it with the number of
	// bytes it produced, which is why the comparison below cuts the vector at this size.
	uLongf inflated_size = uLongf(inflated.size());
	// uncompress expects the zlib header and checksum around the data, so this also fixes that
	// deflate mode writes the wrapped form and not a raw deflate stream.
	ASSERT_EQ(uncompress(inflated.data(), &inflated_size, deflated.ptr(), uLong(deflated.size())), Z_OK);
	EXPECT_EQ(bytes(std::vector<uint8_t>(inflated.begin(), inflated.begin() + inflated_size)), original);

	const PackedByteArray zstd = call_method(source, "compress", { int64_t(Compression::MODE_ZSTD) });
	std::vector<uint8_t> unzstd(original.size());
	// On failure ZSTD_decompress returns an error code that, read as a size_t, is a huge number.
	// Comparing with the original size therefore covers both an error and a wrong length.
	EXPECT_EQ(ZSTD_decompress(unzstd.data(), unzstd.size(), zstd.ptr(), size_t(zstd.size())), size_t(original.size()));
	EXPECT_EQ(bytes(unzstd), original);

	const PackedByteArray gzipped = call_method(source, "compress", { int64_t(Compression::MODE_GZIP) });
	ASSERT_GE(gzipped.size(), 2);
	// 1F 8B is the signature that opens a gzip stream. The size assertion above has to come first,
	// since these lines index the first two bytes.
	EXPECT_EQ(gzipped[0], 0x1F);
	EXPECT_EQ(gzipped[1], 0x8B);

	// Mode 4, Brotli, is left out because compress refuses it, as CompressionRefusals checks.
	for (int64_t mode : { 0, 1, 2, 3 }) {
		Variant compressed = call_method(source, "compress", { mode });
		EXPECT_EQ(call_method(compressed, "decompress", { int64_t(original.size()), mode }), Variant(original)) << mode;
		// The size given to decompress is a capacity, not an exact length: with 100 bytes to spare
		// the result must still be cut to what was produced, or it would not equal the original.
		EXPECT_EQ(call_method(compressed, "decompress", { int64_t(original.size()) + 100, mode }), Variant(original)) << mode;
	}
	Variant short_source = bytes({ 1, 2, 3 });
	// Neither call names a mode here, so compress and decompress must share the same default for
	// the three bytes to return.
	Variant fast = call_method(short_source, "compress");
	EXPECT_EQ(call_method(fast, "decompress", { 3 }), Variant(bytes({ 1, 2, 3 })));
}

// Sizes and modes the compressors cannot serve end with an empty array and a report, before any
// byte is written: the bound of a mode without one, and a buffer size no memory can hold.
TEST(VariantCallByteMethods, CompressionRefusals) {
	Variant data = bytes({ 1, 2, 3, 4, 5, 6, 7, 8 });
	Variant empty = PackedByteArray();
	struct Case {
		// Points at data or empty above, so the rows share two arrays and a call that changed its
		// array would affect the rows after it.
		Variant *base;
		const char *method;
		std::vector<Variant> args;
		const char *message; // "" when only the operation below reports
	};
	// Arguments of decompress are buffer size, then mode; those of decompress_dynamic are output
	// limit, then mode. The buffer size is checked before the input: an empty array with size 0
	// gets the message about the buffer, and the one about compressed data appears once the size
	// is 16.
	Case cases[] = {
		{ &data, "compress", { int64_t(Compression::MODE_BROTLI) }, "" },
		{ &data, "compress", { 99 }, "" },
		{ &data, "decompress", { 0 }, "Decompression buffer size must be greater than zero." },
		{ &data, "decompress", { -5, 1 }, "Decompression buffer size must be greater than zero." },
		{ &empty, "decompress", { 0 }, "Decompression buffer size must be greater than zero." },
		{ &empty, "decompress", { 16 }, "Compressed buffer size must be greater than zero." },
		{ &data, "decompress", { int64_t(1) << 50, int64_t(Compression::MODE_ZSTD) }, "" },
		{ &data, "decompress", { std::numeric_limits<int64_t>::max(), 1 }, "" },
		{ &data, "decompress", { 64, 1 }, "" },
		{ &data, "decompress_dynamic", { -1, 0 }, "Decompression failed." },
		{ &data, "decompress_dynamic", { -1, 1 }, "Decompression failed." },
		{ &data, "decompress_dynamic", { -1, 4 }, "Decompression failed." },
		{ &empty, "decompress_dynamic", { -1, 3 }, "Decompression failed." },
		// Modes that name no compressor, whatever the value a script passes.
		{ &data, "compress", { -1 }, "" },
		{ &data, "compress", { int64_t(INT32_MIN) }, "" },
		{ &data, "decompress", { 64, 5 }, "" },
		{ &data, "decompress", { 64, -1 }, "" },
		{ &data, "decompress", { 64, int64_t(INT32_MAX) }, "" },
		{ &data, "decompress_dynamic", { -1, 5 }, "Decompression failed." },
		{ &data, "decompress_dynamic", { -1, int64_t(INT32_MIN) }, "Decompression failed." },
	};
	for (Case &c : cases) {
		ErrorCapture capture;
		// The failure text prints args[0], so every row needs at least one argument, even for a
		// method whose arguments are optional.
		EXPECT_EQ(call_method(*c.base, c.method, c.args), Variant(PackedByteArray())) << c.method << " " << c.args[0].stringify().utf8().get_data();
		ASSERT_FALSE(capture.errors.empty()) << c.method;
		if (c.message[0] != '\0') {
			// The last report is the one compared, since a failing operation may report on its own
			// before the method adds its message.
			EXPECT_EQ(capture.errors.back().message, c.message);
		}
	}
	ErrorCapture capture;
	// Compressing nothing is not an error: the result is empty and silent, unlike decompressing an
	// empty array above.
	EXPECT_EQ(call_method(empty, "compress"), Variant(PackedByteArray()));
	EXPECT_TRUE(capture.errors.empty());
}

// Brotli cut short fails at once instead of waiting for input that cannot come.
TEST(VariantCallByteMethods, TruncatedBrotliFails) {
	for (const std::vector<std::string> &row : fixture_rows("packed")) {
		if (row[1] != "4") {
			continue;
		}
		PackedByteArray cut = packed_from_hex(row[3]);
		// Half of a valid stream lacks its end, so the decoder uses up the input while still
		// expecting more. That state has to count as failure.
		cut.resize(cut.size() / 2);
		Variant array = cut;
		ErrorCapture capture;
		EXPECT_EQ(call_method(array, "decompress_dynamic", { -1, 4 }), Variant(PackedByteArray()));
		EXPECT_FALSE(capture.errors.empty());
	}
}

TEST(VariantCallByteMethods, FixedWidthOffsetsAreChecked) {
	struct Case {
		const char *method;
		// The last valid offset is the size minus the width: over 4 bytes a 16-bit read may start
		// at 2 but not at 3, and a 64-bit read nowhere, since 4 - 8 is -4. The expected checks
		// subtract from a signed size instead of adding to the offset, which would overflow for
		// the 64-bit maximum.
		int64_t offset;
		// The full report, including the source text of the check, so rewording the condition in
		// the implementation means updating these rows, even when its logic is unchanged.
		const char *condition;
	};
	// Over 4 bytes.
	const Case cases[] = {
		{ "decode_u8", 4, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 1\" is true. Returning: 0" },
		{ "decode_s8", -1, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 1\" is true. Returning: 0" },
		{ "decode_u16", 3, "Condition \"p_offset < 0 || p_offset > (int64_t(size) - 2)\" is true. Returning: 0" },
		{ "decode_half", 3, "Condition \"p_offset < 0 || p_offset > (int64_t(size) - 2)\" is true. Returning: 0" },
		{ "decode_s32", 1, "Condition \"p_offset < 0 || p_offset > (int64_t(size) - 4)\" is true. Returning: 0" },
		{ "decode_float", std::numeric_limits<int64_t>::max(), "Condition \"p_offset < 0 || p_offset > (int64_t(size) - 4)\" is true. Returning: 0" },
		{ "decode_u64", 0, "Condition \"p_offset < 0 || p_offset > (int64_t(size) - 8)\" is true. Returning: 0" },
		{ "decode_double", std::numeric_limits<int64_t>::min(), "Condition \"p_offset < 0 || p_offset > (int64_t(size) - 8)\" is true. Returning: 0" },
	};
	for (const Case &c : cases) {
		Variant array = bytes({ 1, 2, 3, 4 });
		ErrorCapture capture;
		const Variant result = call_method(array, c.method, { c.offset });
		// Converting to double lets one comparison serve both the integer decoders and the
		// floating-point ones.
		EXPECT_EQ(double(result), 0.0) << c.method;
		EXPECT_EQ(capture.last_error(), c.condition) << c.method;
	}
	const Case writers[] = {
		{ "encode_u8", 4, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 1\" is true." },
		{ "encode_s16", 3, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 2\" is true." },
		{ "encode_half", -1, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 2\" is true." },
		{ "encode_u32", 1, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 4\" is true." },
		{ "encode_float", std::numeric_limits<int64_t>::max(), "Condition \"p_offset < 0 || p_offset > int64_t(size) - 4\" is true." },
		{ "encode_s64", 0, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 8\" is true." },
		{ "encode_double", std::numeric_limits<int64_t>::max() - 2, "Condition \"p_offset < 0 || p_offset > int64_t(size) - 8\" is true." },
	};
	for (const Case &c : writers) {
		Variant array = bytes({ 1, 2, 3, 4 });
		ErrorCapture capture;
		call_method(array, c.method, { c.offset, 7 });
		EXPECT_EQ(capture.last_error(), c.condition) << c.method;
		// A refused write must leave all four bytes alone, including those that a partly fitting
		// number would have covered.
		EXPECT_EQ(array, Variant(bytes({ 1, 2, 3, 4 }))) << c.method;
	}
	Variant empty = PackedByteArray();
	ErrorCapture capture;
	EXPECT_EQ(call_method(empty, "decode_u8", { 0 }), Variant(0));
	// Exactly one report is expected: the refusal must not go on to a second failing check.
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST(VariantCallByteMethods, ByteSwaps) {
	struct Case {
		const char *method;
		std::vector<uint8_t> input;
		// Offset, then count. Both may be left out, and a negative count such as -7 swaps every
		// whole group from the offset to the end.
		std::vector<Variant> args;
		std::vector<uint8_t> expected;
		const char *condition; // "" when nothing is reported
	};
	// Bytes that do not fill a group stay put: bswap32 from offset 1 over 6 bytes has 5 left,
	// which makes one group and leaves the last byte. Too large a count swaps nothing at all: 3
	// pairs over 4 bytes exceeds floor(4 / 2) = 2. A count of 0 or an empty array ends the call
	// before the offset is checked, so offsets 99 and -5 pass silently there.
	const Case cases[] = {
		{ "bswap16", { 1, 2, 3, 4, 5 }, {}, { 2, 1, 4, 3, 5 }, "" },
		{ "bswap16", { 1, 2, 3 }, {}, { 2, 1, 3 }, "" },
		{ "bswap32", { 0, 1, 2, 3, 4, 5 }, { 1 }, { 0, 4, 3, 2, 1, 5 }, "" },
		{ "bswap32", { 1, 2, 3, 4, 5, 6, 7, 8 }, { 4 }, { 1, 2, 3, 4, 8, 7, 6, 5 }, "" },
		{ "bswap64", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }, { 0, -7 }, { 8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9 }, "" },
		{ "bswap16", { 1, 2, 3, 4 }, { 0, 3 }, { 1, 2, 3, 4 }, "Condition \"p_count > floor((sz - p_offset) / 2)\" is true." },
		{ "bswap16", { 1, 2, 3 }, { 0, 2 }, { 1, 2, 3 }, "Condition \"p_count > floor((sz - p_offset) / 2)\" is true." },
		{ "bswap32", { 1, 2, 3, 4 }, { 3 }, { 1, 2, 3, 4 }, "Condition \"p_offset < 0 || p_offset > int64_t(sz) - 4\" is true." },
		{ "bswap64", { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, "Condition \"p_offset < 0 || p_offset > int64_t(sz) - 8\" is true." },
		{ "bswap64", { 1, 2, 3, 4, 5, 6, 7, 8 }, { std::numeric_limits<int64_t>::min(), 1 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, "Condition \"p_offset < 0 || p_offset > int64_t(sz) - 8\" is true." },
		{ "bswap32", { 1, 2, 3, 4 }, { 0, 0 }, { 1, 2, 3, 4 }, "" },
		{ "bswap32", { 1, 2, 3, 4 }, { 99, 0 }, { 1, 2, 3, 4 }, "" },
		{ "bswap16", {}, { -5, 3 }, {}, "" },
	};
	for (const Case &c : cases) {
		Variant array = bytes(c.input);
		ErrorCapture capture;
		call_method(array, c.method, c.args);
		EXPECT_EQ(array, Variant(bytes(c.expected))) << c.method;
		EXPECT_EQ(capture.last_error(), c.condition) << c.method;
	}
}

TEST(VariantCallByteMethods, Reinterpretation) {
	// As little-endian 32-bit integers these bytes are 1 and 0xFFFFFFFF, which is -1. Read as one
	// 64-bit integer, the second group becomes the high half.
	Variant eight = bytes({ 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF });
	PackedInt32Array ints;
	ints.push_back(1);
	ints.push_back(-1);
	EXPECT_EQ(call_method(eight, "to_int32_array"), Variant(ints));
	PackedInt64Array longs;
	longs.push_back(int64_t(0xFFFFFFFF00000001ull));
	EXPECT_EQ(call_method(eight, "to_int64_array"), Variant(longs));
	// The floats 1, 2, 3, 4 twice over: 0, 0, 128, 63 is 0x3F800000, or 1.0. These 32 bytes make 8
	// floats, 4 doubles or Vector2s, and 2 Colors or Vector4s.
	Variant floats = bytes({ 0, 0, 128, 63, 0, 0, 0, 64, 0, 0, 64, 64, 0, 0, 128, 64, 0, 0, 128, 63, 0, 0, 0, 64, 0, 0, 64, 64, 0, 0, 128, 64 });
	PackedColorArray colors;
	colors.push_back(Color(1, 2, 3, 4));
	colors.push_back(Color(1, 2, 3, 4));
	EXPECT_EQ(call_method(floats, "to_color_array"), Variant(colors));
	PackedVector2Array v2;
	for (int i = 0; i < 2; i++) {
		v2.push_back(Vector2(1, 2));
		v2.push_back(Vector2(3, 4));
	}
	EXPECT_EQ(call_method(floats, "to_vector2_array"), Variant(v2));
	EXPECT_EQ(call_method(floats, "to_float32_array").call("size"), Variant(8));
	EXPECT_EQ(call_method(floats, "to_float64_array").call("size"), Variant(4));
	EXPECT_EQ(call_method(floats, "to_vector4_array").call("size"), Variant(2));

	struct Case {
		const char *method;
		int size;
		const char *message;
	};
	// Most sizes fit some smaller element but not the one asked for: 12 bytes are three 32-bit
	// integers but not a whole number of 64-bit ones, and 16 bytes are a Vector4 but not a whole
	// number of 12-byte Vector3s.
	const Case refused[] = {
		{ "to_int32_array", 5, "PackedByteArray size must be a multiple of 4 (size of 32-bit integer) to convert to PackedInt32Array." },
		{ "to_int64_array", 12, "PackedByteArray size must be a multiple of 8 (size of 64-bit integer) to convert to PackedInt64Array." },
		{ "to_float32_array", 6, "PackedByteArray size must be a multiple of 4 (size of 32-bit float) to convert to PackedFloat32Array." },
		{ "to_float64_array", 4, "PackedByteArray size must be a multiple of 8 (size of 64-bit double) to convert to PackedFloat64Array." },
		{ "to_vector2_array", 4, "PackedByteArray size must be a multiple of 8 (size of Vector2) to convert to PackedVector2Array." },
		{ "to_vector3_array", 16, "PackedByteArray size must be a multiple of 12 (size of Vector3) to convert to PackedVector3Array." },
		{ "to_vector4_array", 12, "PackedByteArray size must be a multiple of 16 (size of Vector4) to convert to PackedVector4Array." },
		{ "to_color_array", 8, "PackedByteArray size must be a multiple of 16 (size of Color variant) to convert to PackedColorArray." },
	};
	for (const Case &c : refused) {
		PackedByteArray raw;
		raw.resize(c.size);
		Variant array = raw;
		ErrorCapture capture;
		Variant result = call_method(array, c.method);
		EXPECT_EQ(result.call("size"), Variant(0)) << c.method;
		ASSERT_EQ(capture.errors.size(), 1u) << c.method;
		EXPECT_EQ(capture.errors[0].message, c.message);
		Variant empty = PackedByteArray();
		// A second capture is needed because the first already holds the refusal. Zero bytes are a
		// multiple of any element size, so an empty array converts without a report.
		ErrorCapture silent;
		EXPECT_EQ(call_method(empty, c.method).call("size"), Variant(0));
		EXPECT_TRUE(silent.errors.empty());
	}
	PackedByteArray twenty_four;
	twenty_four.resize(24);
	Variant raw = twenty_four;
	EXPECT_EQ(call_method(raw, "to_vector3_array").call("size"), Variant(2));
}

// encode_var writes what decode_var reads back, sized as decode_var_size says; a value that does
// not fit gives -1 and leaves the bytes.
TEST(VariantCallByteMethods, EncodedValuesRoundTrip) {
	Dictionary dict;
	dict["k"] = Vector3(1, 2, 3);
	Array list;
	list.push_back(1);
	list.push_back("two");
	const Variant values[] = { Variant(), 7, int64_t(1) << 40, 2.5, "text", Vector2(1, 2), Color(1, 0, 0, 1), dict, list, PackedByteArray() };
	for (const Variant &value : values) {
		SCOPED_TRACE(value.stringify().utf8().get_data());
		PackedByteArray zeros;
		zeros.resize(64);
		Variant array = zeros;
		// Offset 3 is not aligned to the 4-byte units of the encoding, so writing and reading must
		// not depend on alignment.
		const Variant written = call_method(array, "encode_var", { 3, value });
		ASSERT_GT(int64_t(written), 0);
		EXPECT_EQ(call_method(array, "decode_var_size", { 3 }), written);
		EXPECT_EQ(call_method(array, "decode_var", { 3 }), value);
		EXPECT_EQ(call_method(array, "has_encoded_var", { 3 }), Variant(true));

		PackedByteArray small;
		// One byte too few: after offset 3, written + 2 bytes leave written - 1. A value that
		// takes 8 bytes gets an array of 10, of which 7 are usable.
		small.resize(int64_t(written) + 2);
		Variant tight = small;
		ErrorCapture capture;
		EXPECT_EQ(call_method(tight, "encode_var", { 3, value }), Variant(-1));
		// Not fitting is an ordinary answer, told by the -1 alone, unlike a negative offset, which
		// is reported.
		EXPECT_TRUE(capture.errors.empty());
		EXPECT_EQ(tight, Variant(small));
	}
}

// Offsets near either end of the 64-bit range: encode_var refuses without its fit test overflowing,
// and the decoders get a negative length for any offset past the end, never a wrapped one.
TEST(VariantCallByteMethods, FarOffsetsNeverReachOutsideTheArray) {
	PackedByteArray zeros;
	zeros.resize(32);
	Variant array = zeros;
	// (2^32 - 68) leaves 100 bytes once size - offset is cut to 32 bits, which must not happen.
	const int64_t far[] = { std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() - 3, (int64_t(1) << 32) + 40,
		(int64_t(1) << 32) + 32, (int64_t(1) << 32) - 68, (int64_t(1) << 33) - 100, int64_t(1) << 62, 33 };
	// With 32 bytes, offset 33 is the nearest one past the end and gives length -1. Offset 2^33 -
	// 100 would leave 132 if the difference were cut to 32 bits, and 2^32 + 32 would leave 0, so
	// the subtraction has to stay 64 bits wide.
	for (int64_t offset : far) {
		SCOPED_TRACE(offset);
		{
			ErrorCapture capture;
			EXPECT_EQ(call_method(array, "encode_var", { offset, 12345 }), Variant(-1));
			EXPECT_EQ(array, Variant(zeros));
		}
		// Opened after the block above has closed its own capture, so the count of three below
		// belongs to the three readers alone, one report each.
		ErrorCapture capture;
		EXPECT_EQ(call_method(array, "decode_var", { offset }), Variant());
		EXPECT_EQ(call_method(array, "decode_var_size", { offset }), Variant(0));
		EXPECT_EQ(call_method(array, "has_encoded_var", { offset }), Variant(false));
		ASSERT_EQ(capture.errors.size(), 3u);
		for (const CapturedError &error : capture.errors) {
			EXPECT_EQ(error.error, "Condition \"len < 4\" is true. Returning: ERR_INVALID_DATA");
		}
	}
	struct Case {
		const char *method;
		const char *condition;
		Variant result;
	};
	const Case negative[] = {
		{ "encode_var", "Condition \"p_offset < 0\" is true. Returning: -1", -1 },
		{ "decode_var", "Condition \"p_offset < 0\" is true. Returning: Variant()", Variant() },
		{ "decode_var_size", "Condition \"p_offset < 0\" is true. Returning: 0", 0 },
		{ "has_encoded_var", "Condition \"p_offset < 0\" is true. Returning: false", false },
	};
	for (const Case &c : negative) {
		ErrorCapture capture;
		// encode_var needs a value besides the offset; the three readers are called with the
		// offset alone.
		const Variant result = std::string(c.method) == "encode_var" ? call_method(array, c.method, { -1, 5 }) : call_method(array, c.method, { -1 });
		EXPECT_EQ(result, c.result) << c.method;
		EXPECT_EQ(capture.last_error(), c.condition);
	}
	// At the size exactly: nothing to read.
	ErrorCapture capture;
	// Offset 32 is not past the end, so the length is 0 rather than negative, but it falls under
	// the same check because a value needs at least 4 bytes.
	EXPECT_EQ(call_method(array, "has_encoded_var", { 32 }), Variant(false));
	EXPECT_EQ(capture.last_error(), "Condition \"len < 4\" is true. Returning: ERR_INVALID_DATA");
}

// Objects: by default an object is written as its id and read back as a placeholder; written in
// full, it is refused unless the reader allows objects.
TEST(VariantCallByteMethods, ObjectsNeedTheFlagBothWays) {
	register_marshalls_test_classes();
	Ref<MarshallsProbe> object;
	object.instantiate();
	// A value to recognise: it is compared on the decoded copy at the end, to show that the full
	// form carries the object's state.
	object->stored = 5;
	const uint64_t id = uint64_t(object->get_instance_id());
	PackedByteArray zeros;
	zeros.resize(256);
	Variant array = zeros;
	// The short form takes 12 bytes: a 4-byte type header and the 8-byte instance id.
	EXPECT_EQ(call_method(array, "encode_var", { 0, object }), Variant(12));
	// The flag makes no difference to the short form: even a reader that allows objects gets the
	// placeholder with the id, not the object.
	for (bool allow : { false, true }) {
		const Ref<EncodedObjectAsID> placeholder = call_method(array, "decode_var", { 0, allow });
		ASSERT_TRUE(placeholder.is_valid());
		EXPECT_EQ(uint64_t(placeholder->get_object_id()), id);
	}
	// Writes over the short form at the same offset, this time with the flag for full objects. The
	// result is more than 12 bytes and must fit in the 256, or encode_var would return -1.
	const int64_t full = call_method(array, "encode_var", { 0, object, true });
	ASSERT_GT(full, 12);
	{
		ErrorCapture capture;
		EXPECT_EQ(call_method(array, "decode_var", { 0 }), Variant());
		EXPECT_EQ(call_method(array, "has_encoded_var", { 0 }), Variant(false));
		EXPECT_EQ(call_method(array, "decode_var_size", { 0 }), Variant(0));
		// All three readers refuse without the flag, each with one report, so neither the size nor
		// the presence of a full object is given out by default.
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"!p_allow_objects\" is true. Returning: ERR_UNAUTHORIZED");
	}
	EXPECT_EQ(call_method(array, "decode_var_size", { 0, true }), Variant(full));
	const Ref<MarshallsProbe> copy = call_method(array, "decode_var", { 0, true });
	ASSERT_TRUE(copy.is_valid());
	// Decoding builds a new object instead of finding the live one by its id, so the pointers
	// differ while the stored value matches.
	EXPECT_NE(copy.ptr(), object.ptr());
	EXPECT_EQ(copy->stored, 5);
}
