// Tests of FileAccess over the POSIX file access: typed values in both byte orders, half floats,
// lines, tokens, CSV records, strings, open errors, path mapping of "res://" and "user://",
// the static per-path utilities, temporary files and safe saving.
#include "core/io/file_access.h"

#include "core/config/project_settings.h"
#include "core/io/dir_access.h"
#include "core/os/time.h"
#include "drivers/unix/file_access_unix.h"
#include "drivers/unix/file_access_unix_pipe.h"
#include "platform/linux/os_linux.h"
#include "tests/core/io/line_edge_cases.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// Fixture that gives each test its own temporary folder and an access to files in it. Raw paths
// are std::string for the helpers that bypass FileAccess and are turned into String with to_string
// where the engine takes over. Most tests pair the two sides: write through FileAccess and check
// the raw bytes, or write raw bytes and check what FileAccess reads.
class FileAccessTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	std::string dir;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// The creators must be registered before any test opens a path. The pipe kind gets none
		// here, and CreateRejectsUnknownAndUnregisteredKinds depends on that.
		register_unix_file_access();
		// With an empty folder name, path("x") would give "/x", and the tests would work in the
		// root directory.
		ASSERT_FALSE(folder.get().empty());
		dir = folder.get();
	}

	std::string path(const char *p_name) const { return dir + "/" + p_name; }

	// The mode is a plain int so that flag combinations can be passed. The returned reference
	// keeps the file open, so a test that checks the bytes on disk first lets it go out of scope,
	// or calls flush() or close().
	Ref<FileAccess> open_path(const char *p_name, int p_mode, Error *r_error = nullptr) const {
		return FileAccess::open(to_string(path(p_name)), p_mode, r_error);
	}
};

TEST_F(FileAccessTest, TypedValuesRoundTripInBothByteOrders) {
	for (bool big_endian : { false, true }) {
		SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
		{
			// The braces drop the last reference at the end of the writes, which closes the file
			// before its size is read and before it is opened again.
			Ref<FileAccess> f = open_path("typed.bin", FileAccess::WRITE);
			ASSERT_TRUE(f.is_valid());
			f->set_big_endian(big_endian);
			EXPECT_TRUE(f->store_8(0xAB));
			EXPECT_TRUE(f->store_16(0xBEEF));
			EXPECT_TRUE(f->store_32(0xDEADBEEF));
			EXPECT_TRUE(f->store_64(0x0123456789ABCDEFull));
			EXPECT_TRUE(f->store_float(-1.5f));
			EXPECT_TRUE(f->store_double(3.141592653589793));
			EXPECT_TRUE(f->store_real(2.25f));
			EXPECT_TRUE(f->store_half(0.333251953125f)); // exactly representable as a half
		}
		// The values lie back to back with no tags or padding: 1 + 2 + 4 + 8 + 4 + 8 + 4 + 2 = 33
		// bytes. The getters below must therefore run in the order of the stores.
		EXPECT_EQ(read_raw(path("typed.bin")).size(), 1u + 2 + 4 + 8 + 4 + 8 + 4 + 2);
		Ref<FileAccess> f = open_path("typed.bin", FileAccess::READ);
		ASSERT_TRUE(f.is_valid());
		// The byte order is a setting of the access and is not recorded in the file, so the reader
		// has to be given the same one as the writer.
		f->set_big_endian(big_endian);
		EXPECT_EQ(f->get_8(), 0xAB);
		EXPECT_EQ(f->get_16(), 0xBEEF);
		EXPECT_EQ(f->get_32(), 0xDEADBEEFu);
		EXPECT_EQ(f->get_64(), 0x0123456789ABCDEFull);
		EXPECT_EQ(f->get_float(), -1.5f);
		EXPECT_EQ(f->get_double(), 3.141592653589793);
		EXPECT_EQ(f->get_real(), 2.25f);
		EXPECT_EQ(f->get_half(), 0.333251953125f);
		// Exactly 33 bytes have been read, yet the flag is still down: reaching the end does not
		// raise it, only a read that asks for more does.
		EXPECT_FALSE(f->eof_reached());
		// Reads past the end give zero and raise the end-of-file flag.
		EXPECT_EQ(f->get_32(), 0u);
		EXPECT_TRUE(f->eof_reached());
		EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
	}
}

TEST_F(FileAccessTest, ByteLayoutFollowsTheEndianFlag) {
	const struct {
		bool big_endian;
		const char *bytes;
	} cases[] = { { true, "\x01\x02\x03\x04" }, { false, "\x04\x03\x02\x01" } };
	for (const auto &c : cases) {
		{
			Ref<FileAccess> f = open_path("order.bin", FileAccess::WRITE);
			f->set_big_endian(c.big_endian);
			EXPECT_TRUE(f->is_big_endian() == c.big_endian);
			// Four different byte values, so that any wrong order of bytes shows up in the
			// comparison.
			f->store_32(0x01020304);
		}
		EXPECT_EQ(read_raw(path("order.bin")), std::string(c.bytes, 4));
	}
}

// A half has 1 sign bit, 5 exponent bits and 10 mantissa bits. The two directions are not mirror
// images: storing turns values below 2^-14 into +0 and loses the sign of -0, while loading decodes
// subnormals and keeps the sign of a zero.
TEST_F(FileAccessTest, HalfPrecisionConversions) {
	const float nan_value = std::nanf("");
	// Expected bits for storing. The last entry is 1 + 2^-10 + 2^-11 + 2^-21, a little over one
	// and a half mantissa steps above 1: rounding to nearest would give 0x3C02, cutting off gives
	// 0x3C01. Both NaN entries come out with all mantissa bits set and only the sign kept.
	const struct {
		float value;
		uint16_t bits;
	} stored[] = {
		{ 1e-5f, 0x0000 }, // below 2^-14: written as +0
		{ -0.0f, 0x0000 },
		{ 70000.0f, 0x7C00 }, // too large: infinity
		{ -70000.0f, 0xFC00 },
		{ INFINITY, 0x7C00 },
		{ nan_value, 0x7FFF },
		{ -nan_value, 0xFFFF },
		{ 1.0f, 0x3C00 },
		{ -2.0f, 0xC000 },
		{ 1.0009765625f * 1.00048828125f, 0x3C01 }, // low mantissa bits are dropped, not rounded
	};
	for (const auto &c : stored) {
		{
			Ref<FileAccess> f = open_path("half.bin", FileAccess::WRITE);
			f->store_half(c.value);
		}
		const std::string raw = read_raw(path("half.bin"));
		ASSERT_EQ(raw.size(), 2u);
		// The access was left in its default order, so the low byte comes first. The uint8_t casts
		// are needed where char is signed: a byte such as 0xFF would otherwise widen to a negative
		// int and spoil the upper bits.
		EXPECT_EQ(uint16_t(uint8_t(raw[0]) | (uint8_t(raw[1]) << 8)), c.bits) << c.value;
	}

	// Expected values for loading. With a zero exponent field the value is the mantissa times
	// 2^-24, so 0x03FF gives 1023 * 2^-24, and 0x0400 is the first normal value, 2^-14. The
	// largest finite half, 0x7BFF, is 2047 * 32 = 65504.
	const struct {
		uint16_t bits;
		float value;
	} loaded[] = {
		{ 0x0001, std::ldexp(1.0f, -24) }, // smallest subnormal
		{ 0x03FF, std::ldexp(1023.0f, -24) }, // largest subnormal
		{ 0x0400, std::ldexp(1.0f, -14) },
		{ 0x7BFF, 65504.0f },
		{ 0x7C00, INFINITY },
		{ 0xFC00, -INFINITY },
		{ 0x3555, 0.333251953125f },
	};
	for (const auto &c : loaded) {
		// The bytes are written by hand, low byte first, so that this half of the test does not
		// depend on store_half.
		write_raw(path("half.bin"), std::string(1, char(c.bits & 0xFF)) + std::string(1, char(c.bits >> 8)));
		Ref<FileAccess> f = open_path("half.bin", FileAccess::READ);
		EXPECT_EQ(f->get_half(), c.value) << std::hex << c.bits;
	}
	// The bits are 0x8000, negative zero. The explicit length matters: the first byte is zero, and
	// a plain C string would end there and leave the file empty.
	write_raw(path("half.bin"), std::string("\x00\x80", 2));
	Ref<FileAccess> f = open_path("half.bin", FileAccess::READ);
	const float negative_zero = f->get_half();
	EXPECT_EQ(negative_zero, 0.0f);
	// The comparison above also holds for +0, since both zeros compare equal. Only the sign bit
	// tells them apart.
	EXPECT_TRUE(std::signbit(negative_zero));
	write_raw(path("half.bin"), std::string("\x01\x7E", 2));
	f = open_path("half.bin", FileAccess::READ);
	const float nan_loaded = f->get_half();
	uint32_t nan_bits;
	// A NaN is unequal even to itself, so its bits are copied out and compared as an integer. For
	// 0x7E01 the mantissa 0x201 shifted left by 13 is 0x402000, which together with the exponent
	// bits 0x7F800000 gives 0x7FC02000.
	memcpy(&nan_bits, &nan_loaded, 4);
	EXPECT_TRUE(std::isnan(nan_loaded));
	EXPECT_EQ(nan_bits, 0x7FC02000u); // payload moved up 13 bits
}

TEST_F(FileAccessTest, RealWidthAffectsReadingOnly) {
	{
		Ref<FileAccess> f = open_path("real.bin", FileAccess::WRITE);
		// The flag has no effect on store_real, which still writes 4 bytes. With the 8 bytes of
		// the double that makes the 12 checked below.
		f->real_is_double = true;
		f->store_real(1.5f);
		f->store_double(-6.5);
	}
	EXPECT_EQ(read_raw(path("real.bin")).size(), 12u);
	Ref<FileAccess> f = open_path("real.bin", FileAccess::READ);
	EXPECT_EQ(f->get_real(), 1.5f);
	// The flag may change in the middle of a file. The first real took bytes 0 to 3 as a float,
	// and from here get_real takes 8 bytes, 4 to 11, which is where the double was stored.
	f->real_is_double = true;
	EXPECT_EQ(f->get_real(), -6.5f);
	EXPECT_EQ(f->get_position(), 12u);
}

TEST_F(FileAccessTest, LinesEndAtLfCrLfLoneCrAndZero) {
	// The length of 16 is given because the text holds a zero byte, at which a C string would
	// stop. A CR directly followed by LF counts as one line end, so no empty line appears between
	// "a" and "b".
	write_raw(path("lines.txt"), std::string("a\r\nb\rc\n\nd\0e\nlast", 16));
	Ref<FileAccess> f = open_path("lines.txt", FileAccess::READ);
	const char *expected[] = { "a", "b", "c", "", "d", "e", "last" };
	for (const char *line : expected) {
		EXPECT_EQ(f->get_line(), String(line));
	}
	// "last" has no terminator, so the search for its end ran into the end of the file and raised
	// the flag. A further call gives an empty string.
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_line(), String());
}

// Streams that cannot step back: the byte after a lone CR is kept for the next line, not lost.
// A pipe pair under its own access and a named pipe opened as a file, each fed the same bytes.
TEST_F(FileAccessTest, LinesFromStreamsThatCannotSeekKeepTheByteAfterALoneCr) {
	static const char content_bytes[] = "a\r\nb\rc\rxy\r\r\nd\0e\nlast";
	// The array's size less one leaves out the closing zero but keeps the one inside the text.
	const std::string content(content_bytes, sizeof(content_bytes) - 1);
	// In "xy\r\r\n" the first CR stands alone and ends "xy", and the following CR LF pair ends an
	// empty line. A reader that lost or misread the byte after a lone CR would fail on "c", "xy"
	// or this empty line.
	const char *expected[] = { "a", "b", "c", "xy", "", "d", "e", "last" };
	const std::string fifo = path("lines.fifo");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	for (const bool named : { false, true }) {
		SCOPED_TRACE(named ? "named pipe through the file access" : "pipe pair");
		Ref<FileAccess> f;
		std::thread writer;
		if (named) {
			// Opening a named pipe for reading blocks until someone opens it for writing, and the
			// other way round. Both opens must therefore run at the same time, which takes a
			// second thread.
			writer = std::thread([&]() {
				const int fd = ::open(fifo.c_str(), O_WRONLY);
				ASSERT_GE(fd, 0);
				EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
				::close(fd);
			});
			f = FileAccess::open(to_string(fifo), FileAccess::READ);
		} else {
			int fds[2];
			ASSERT_EQ(pipe(fds), 0);
			// Everything is written before anybody reads, which works without a thread because
			// these few bytes fit in the pipe's buffer. The write end is then closed, as otherwise
			// the reader would wait for more after "last" and not see the end.
			ASSERT_EQ(::write(fds[1], content.data(), content.size()), ssize_t(content.size()));
			::close(fds[1]);
			Ref<FileAccessUnixPipe> pipe_access;
			pipe_access.instantiate();
			ASSERT_EQ(pipe_access->open_existing(fds[0], -1, true), OK);
			f = pipe_access;
		}
		ASSERT_TRUE(f.is_valid());
		for (const char *line : expected) {
			EXPECT_EQ(std::string(f->get_line().utf8().get_data()), line);
		}
		// Only the named round starts a thread, and joining one that was never started would be an
		// error.
		if (writer.joinable()) {
			writer.join();
		}
	}
}

// Line ends at the edges, with the position and end-of-file state after each line (the table in
// line_edge_cases.h). The file access reads a line a block at a time and gives back what it read
// past the line's end; the compressed and encrypted accesses read ahead in their own blocks.
TEST_F(FileAccessTest, LineEndsAtTheEdgesKeepPositionAndEndState) {
	// The shared check receives a callable that writes the content and one that opens it for
	// reading, so plain, compressed and encrypted files all go through the same table.
	const auto write_plain = [&](const std::string &p_content) { write_raw(path("edge.txt"), p_content); };
	for (const int mode : { FileAccess::READ, FileAccess::READ_WRITE }) {
		SCOPED_TRACE(mode == FileAccess::READ ? "plain file, read" : "plain file, read-write");
		check_line_edge_cases(write_plain, [&]() { return open_path("edge.txt", mode); });
	}
	const String packed = to_string(path("edge.zcpf"));
	for (const FileAccess::CompressionMode mode : { FileAccess::COMPRESSION_FASTLZ, FileAccess::COMPRESSION_ZSTD }) {
		SCOPED_TRACE(testing::Message() << "compressed, mode " << int(mode));
		// The ASSERT macros can only be used in a function returning void, so the lambda returns
		// nothing. A failed one leaves this lambda, not the whole test.
		const auto write_compressed = [&](const std::string &p_content) {
			Ref<FileAccess> w = FileAccess::open_compressed(packed, FileAccess::WRITE, mode);
			ASSERT_TRUE(w.is_valid());
			ASSERT_TRUE(w->store_buffer(reinterpret_cast<const uint8_t *>(p_content.data()), p_content.size()));
			w->close();
		};
		check_line_edge_cases(write_compressed, [&]() { return FileAccess::open_compressed(packed, FileAccess::READ, mode); });
	}
	Vector<uint8_t> key;
	Vector<uint8_t> iv;
	// Fixed, repeatable bytes: 32 for the key, of which the largest is 31 * 7 = 217, and 16 for
	// the initialization vector, up to 15 * 5 + 1 = 76. All of them fit a byte without wrapping.
	for (int i = 0; i < 32; i++) {
		key.push_back(uint8_t(i * 7));
		if (i < 16) {
			iv.push_back(uint8_t(i * 5 + 1));
		}
	}
	const String sealed = to_string(path("edge.enc"));
	const auto write_encrypted = [&](const std::string &p_content) {
		// The initialization vector is passed for writing only. The reader below opens the file
		// with the key alone.
		Ref<FileAccess> w = FileAccess::open_encrypted(sealed, FileAccess::WRITE, key, iv);
		ASSERT_TRUE(w.is_valid());
		ASSERT_TRUE(w->store_buffer(reinterpret_cast<const uint8_t *>(p_content.data()), p_content.size()));
		w->close();
	};
	SCOPED_TRACE("encrypted");
	check_line_edge_cases(write_encrypted, [&]() { return FileAccess::open_encrypted(sealed, FileAccess::READ, key); });
}

// Lines are taken from the stream's own buffer without reading them out of it: a write after lines
// lands just after the last line read, a line after a write starts just after the written bytes.
TEST_F(FileAccessTest, WritesBetweenLinesLandAtTheLinesEnd) {
	write_raw(path("mixed.txt"), "one\ntwo\nthree\nfour\n");
	{
		Ref<FileAccess> f = open_path("mixed.txt", FileAccess::READ_WRITE);
		ASSERT_TRUE(f.is_valid());
		EXPECT_EQ(f->get_line(), String("one"));
		// "one" and its LF take bytes 0 to 3, so the position is 4 and these two bytes replace
		// "tw". The next line starts at byte 6 and holds the remaining "o". Had the access kept
		// the position of its read-ahead, the bytes would land further on.
		EXPECT_TRUE(f->store_buffer(reinterpret_cast<const uint8_t *>("TW"), 2));
		EXPECT_EQ(f->get_line(), String("o"));
		EXPECT_EQ(f->get_line(), String("three"));
		// "three" starts at byte 8 and its LF is byte 13, so the next byte is 14, the "f" of
		// "four" that the following store overwrites.
		EXPECT_EQ(f->get_position(), 14u);
		EXPECT_TRUE(f->store_8('F'));
		EXPECT_EQ(f->get_line(), String("our"));
		// The LF of the last line was byte 18, the end of the 19-byte file. Nothing is left, and
		// only this call raises the end-of-file flag.
		EXPECT_EQ(f->get_line(), String());
		EXPECT_TRUE(f->eof_reached());
	}
	EXPECT_EQ(read_raw(path("mixed.txt")), "one\nTWo\nthree\nFour\n");
}

TEST_F(FileAccessTest, LongLinesAndUtf8Survive) {
	std::string long_line(5000, 'x');
	long_line += "\xC3\xA9"; // é
	write_raw(path("long.txt"), long_line + "\nnext\n");
	Ref<FileAccess> f = open_path("long.txt", FileAccess::READ);
	const String line = f->get_line();
	// The line has 5002 bytes but 5001 characters, since the last character takes two bytes in
	// UTF-8. The length and index count characters after decoding.
	EXPECT_EQ(line.length(), 5001);
	EXPECT_EQ(line[5000], U'\u00e9');
	EXPECT_EQ(f->get_line(), String("next"));
}

TEST_F(FileAccessTest, TokensSkipWhitespace) {
	write_raw(path("tokens.txt"), "  ab\tcd\n\n  ef");
	Ref<FileAccess> f = open_path("tokens.txt", FileAccess::READ);
	// Leading spaces and runs of separators yield no empty tokens, so the two line ends and two
	// spaces before "ef" count as one gap. "ef" itself is ended by the end of the file, and an
	// empty string then means that no token is left.
	EXPECT_EQ(f->get_token(), String("ab"));
	EXPECT_EQ(f->get_token(), String("cd"));
	EXPECT_EQ(f->get_token(), String("ef"));
	EXPECT_EQ(f->get_token(), String());
}

// Each case gives the file's text and the records expected from successive calls on one access. A
// record may span several lines when a quoted field contains a line end.
TEST_F(FileAccessTest, CsvRecordsAreParsed) {
	const struct {
		const char *file;
		std::vector<std::vector<const char *>> records;
	} cases[] = {
		{ "a,\"b,c\",d\n", { { "a", "b,c", "d" } } },
		{ "\"x\"\"y\"\n", { { "x\"y" } } },
		{ "\"one\r\ntwo\",3\n", { { "one\ntwo", "3" } } }, // a line end inside quotes is one LF
		{ "\n", { { "" } } },
		{ "ab\"c,d\"e,f\n", { { "abc,de", "f" } } }, // a quote mid-field starts quoting there
		{ "1;2\n3;4", { { "1;2" }, { "3;4" } } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		write_raw(path("data.csv"), c.file);
		Ref<FileAccess> f = open_path("data.csv", FileAccess::READ);
		for (const auto &record : c.records) {
			// Called without a delimiter it splits at commas only, which is why "1;2" stays one
			// field. Reading the second record also checks that the first call stopped right after
			// its own line end.
			const Vector<String> fields = f->get_csv_line();
			// A wrong count ends the test here, before the loop could index past the fields
			// returned.
			ASSERT_EQ(fields.size(), int64_t(record.size()));
			for (size_t i = 0; i < record.size(); i++) {
				EXPECT_EQ(fields[int64_t(i)], String::parse_utf8(record[i]));
			}
		}
	}
	// With another delimiter, and at the end of the file: one empty field.
	write_raw(path("data.csv"), "1;2\n");
	Ref<FileAccess> f = open_path("data.csv", FileAccess::READ);
	EXPECT_EQ(f->get_csv_line(";").size(), 2);
	// One empty field is also what an empty line gives, so the result alone does not show the end
	// of the file. A caller looping over records has to ask eof_reached().
	const Vector<String> at_end = f->get_csv_line();
	ASSERT_EQ(at_end.size(), 1);
	EXPECT_EQ(at_end[0], String());
}

TEST_F(FileAccessTest, CsvUnclosedQuoteWarnsButReturnsTheRecord) {
	write_raw(path("open.csv"), "a,\"b\nc");
	Ref<FileAccess> f = open_path("open.csv", FileAccess::READ);
	// Created after the file is opened, so that it holds only what get_csv_line reports.
	ErrorCapture capture;
	const Vector<String> fields = f->get_csv_line();
	ASSERT_EQ(fields.size(), 2);
	// The open quote makes the line end part of the field, so reading goes on to the end of the
	// file. The warning does not cost the caller any of the text collected so far.
	EXPECT_EQ(fields[1], String("b\nc"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Reached end of file before closing '\"' in CSV file '" + path("open.csv") + "'.");
}

TEST_F(FileAccessTest, CsvBadDelimitersReadNothing) {
	write_raw(path("d.csv"), "a,b\n");
	Ref<FileAccess> f = open_path("d.csv", FileAccess::READ);
	// The length is tested before the character, so the empty delimiter is refused by the first
	// check and its character 0 is never looked at.
	const struct {
		const char *delimiter;
		const char *message;
		const char *condition;
	} cases[] = {
		{ ",,", "Only single character delimiters are supported to parse CSV lines.", "Condition \"p_delim.length() != 1\" is true." },
		{ "", "Only single character delimiters are supported to parse CSV lines.", "Condition \"p_delim.length() != 1\" is true." },
		{ "\"", "The double quotation mark character (\") is not supported as a delimiter for CSV lines.", "Condition \"p_delim[0] == '\"'\" is true." },
	};
	for (const auto &c : cases) {
		ErrorCapture capture;
		EXPECT_TRUE(f->get_csv_line(c.delimiter).is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, c.message);
		// rfind from position 0 succeeds only at the very start, which makes this a starts-with
		// test. The rest of the text, naming the returned value, is left out of the comparison.
		EXPECT_EQ(capture.errors[0].error.rfind(c.condition, 0), 0u) << capture.errors[0].error;
	}
	// The delimiter is checked before anything is read, so a refused call leaves the position
	// where it was and the caller can try again.
	EXPECT_EQ(f->get_position(), 0u);
	Ref<FileAccess> w = open_path("w.csv", FileAccess::WRITE);
	ErrorCapture capture;
	Vector<String> values;
	values.push_back("a");
	EXPECT_FALSE(w->store_csv_line(values, ";;"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_delim.length() != 1\" is true. Returning: false");
}

TEST_F(FileAccessTest, CsvWritingQuotesWhereNeededAndReadsBack) {
	Vector<String> values;
	values.push_back("a");
	values.push_back("b,c");
	values.push_back("d\"e");
	values.push_back("line\nbreak");
	values.push_back("only\rcr");
	{
		Ref<FileAccess> f = open_path("out.csv", FileAccess::WRITE);
		EXPECT_TRUE(f->store_csv_line(values));
	}
	// Quotes are put only around values holding a comma, a quote or an LF, and an inner quote is
	// doubled, so d"e becomes "d""e". A CR alone does not cause quoting.
	EXPECT_EQ(read_raw(path("out.csv")), "a,\"b,c\",\"d\"\"e\",\"line\nbreak\",only\rcr\n");
	Ref<FileAccess> f = open_path("out.csv", FileAccess::READ);
	const Vector<String> back = f->get_csv_line();
	ASSERT_EQ(back.size(), 5);
	// The bound leaves out the fifth value: it was written unquoted, and a lone CR ends a line
	// when reading, so it does not come back whole.
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(back[i], values[i]);
	}
}

TEST_F(FileAccessTest, StringsAndPascalStrings) {
	{
		Ref<FileAccess> f = open_path("s.bin", FileAccess::WRITE);
		f->set_big_endian(true);
		// An empty string succeeds and writes nothing: the file below begins directly with the
		// length of the next string.
		EXPECT_TRUE(f->store_string(String()));
		// Written as a 32-bit length and then the UTF-8 bytes. The length counts bytes, not
		// characters: five characters give 6, because the accented one takes two.
		EXPECT_TRUE(f->store_pascal_string(String::parse_utf8("h\xC3\xA9llo")));
		EXPECT_TRUE(f->store_line("line"));
		EXPECT_TRUE(f->store_string("tail"));
	}
	EXPECT_EQ(read_raw(path("s.bin")), std::string("\x00\x00\x00\x06h\xC3\xA9llo", 10) + "line\ntail");
	Ref<FileAccess> f = open_path("s.bin", FileAccess::READ);
	// The length prefix follows the endian flag. Read in the other order, 00 00 00 06 would be
	// 0x06000000 instead of 6.
	f->set_big_endian(true);
	EXPECT_EQ(f->get_pascal_string(), String::parse_utf8("h\xC3\xA9llo"));
	EXPECT_EQ(f->get_line(), String("line"));
	// The whole text, whatever the position, and the position stays.
	EXPECT_EQ(f->get_as_text(), to_string(read_raw(path("s.bin"))));
	EXPECT_EQ(f->get_position(), 15u);
	{
		ErrorCapture capture;
		// This one does not go back to the start as get_as_text does. Only 4 bytes lie past
		// position 15, fewer than the file's length, so the call fails and returns an empty
		// string.
		EXPECT_EQ(f->get_as_utf8_string(), String());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"r != len\" is true. Returning: String()");
	}
}

// In the file's literal the string is split before "abc" because a hex escape takes in all hex
// digits that follow, and a, b and c are such digits.
TEST_F(FileAccessTest, DamagedPascalLengthReadsWhatIsThere) {
	// A length of about four gigabytes in front of three bytes: no huge buffer, the bytes come back.
	write_raw(path("p.bin"), std::string("\xFF\xFF\xFF\xF0" "abc", 7));
	Ref<FileAccess> f = open_path("p.bin", FileAccess::READ);
	EXPECT_EQ(f->get_pascal_string(), String("abc"));
	EXPECT_TRUE(f->eof_reached());
}

TEST_F(FileAccessTest, ByteArrays) {
	write_raw(path("b.bin"), "0123456789");
	Ref<FileAccess> f = open_path("b.bin", FileAccess::READ);
	// Zero is a valid length and gives an empty array, whereas a negative one is reported as an
	// error and gives an empty array too.
	EXPECT_TRUE(f->get_buffer(0).is_empty());
	{
		ErrorCapture capture;
		EXPECT_TRUE(f->get_buffer(-1).is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Length of buffer cannot be smaller than 0.");
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_length < 0\" is true. Returning: data");
	}
	const Vector<uint8_t> first = f->get_buffer(4);
	ASSERT_EQ(first.size(), 4);
	EXPECT_EQ(first[3], '3');
	// A short read shortens the array to what arrived.
	const Vector<uint8_t> rest = f->get_buffer(100);
	// The first call took 4 of the 10 bytes, so 6 remain. The size of the array is how the caller
	// learns how much was read.
	ASSERT_EQ(rest.size(), 6);
	EXPECT_EQ(rest[5], '9');

	Ref<FileAccess> w = open_path("w.bin", FileAccess::WRITE);
	EXPECT_TRUE(w->store_buffer(Vector<uint8_t>()));
	EXPECT_TRUE(w->store_buffer(first));
	// Closing explicitly puts the bytes on disk while the reference stays valid. The object can
	// still be asked whether it is open.
	w->close();
	EXPECT_FALSE(w->is_open());
	EXPECT_EQ(read_raw(path("w.bin")), "0123");
}

TEST_F(FileAccessTest, ReadWriteModesSwitchDirection) {
	{
		Ref<FileAccess> f = open_path("rw.txt", FileAccess::WRITE_READ);
		ASSERT_TRUE(f.is_valid());
		f->store_string("hello");
		// Writing left the position at the end, so without this the line read would be empty.
		f->seek(0);
		EXPECT_EQ(f->get_line(), String("hello"));
	}
	Ref<FileAccess> f = open_path("rw.txt", FileAccess::READ_WRITE);
	EXPECT_EQ(f->get_8(), 'h');
	EXPECT_EQ(f->get_8(), 'e');
	// A C stream needs a positioning call between reading and writing in either direction. The
	// test makes none, so the access has to handle the switch. The two bytes replace "ll" at 2 and
	// 3, and the next read gives the "o" at 4.
	EXPECT_TRUE(f->store_string("XY"));
	EXPECT_EQ(f->get_8(), 'o');
	// The file is still open and is read by another route below, which sees only what has left the
	// access's buffer.
	f->flush();
	EXPECT_EQ(read_raw(path("rw.txt")), "heXYo");
	EXPECT_EQ(f->get_length(), 5u);
	EXPECT_EQ(f->resize(2), OK);
	EXPECT_EQ(f->get_length(), 2u);
	// The position was 5, past the new end of 2. Counting back one from the end gives position 1,
	// the "e" of the remaining "he".
	f->seek_end(-1);
	EXPECT_EQ(f->get_8(), 'e');
}

TEST_F(FileAccessTest, OpenFailuresGiveTheirErrors) {
	const struct {
		std::string path;
		int mode;
		Error error;
	} cases[] = {
		{ path("missing.txt"), FileAccess::READ, ERR_FILE_NOT_FOUND },
		{ path("no/such/dir/file.txt"), FileAccess::WRITE, ERR_FILE_NOT_FOUND },
		{ dir, FileAccess::READ, ERR_FILE_CANT_OPEN }, // a directory
		{ path("x.txt"), 0, ERR_INVALID_PARAMETER },
		{ path("x.txt"), 4, ERR_INVALID_PARAMETER },
		{ path("x.txt"), 6, ERR_INVALID_PARAMETER },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
		// Starts as OK so that a call that never sets it fails the comparison. The case that
		// should succeed starts from FAILED for the same reason.
		Error err = OK;
		EXPECT_TRUE(FileAccess::open(to_string(c.path), c.mode, &err).is_null());
		EXPECT_EQ(err, c.error);
		// Reports the same failure by the second route: the error is not handed back but kept for
		// get_open_error().
		EXPECT_TRUE(FileAccess::open_recording_error(to_string(c.path), c.mode).is_null());
		EXPECT_EQ(FileAccess::get_open_error(), c.error);
	}
	// SKIP_PACK is cleared before the access sees the mode.
	Error err = FAILED;
	EXPECT_TRUE(FileAccess::open(to_string(path("new.txt")), FileAccess::WRITE | FileAccess::SKIP_PACK, &err).is_valid());
	EXPECT_EQ(err, OK);
	// The last open error belongs to the calling thread.
	FileAccess::open_recording_error(to_string(path("missing.txt")), FileAccess::READ);
	Error other_thread_error = FAILED;
	// A new thread has opened nothing, so it sees OK while this one keeps its own error. The join
	// has to come before the variable is read.
	std::thread([&]() { other_thread_error = FileAccess::get_open_error(); }).join();
	EXPECT_EQ(other_thread_error, OK);
	EXPECT_EQ(FileAccess::get_open_error(), ERR_FILE_NOT_FOUND);
}

TEST_F(FileAccessTest, CreateRejectsUnknownAndUnregisteredKinds) {
	{
		ErrorCapture capture;
		EXPECT_TRUE(FileAccess::create(FileAccess::AccessType(7)).is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Index p_access = 7 is out of bounds (ACCESS_MAX = 4).");
	}
	{
		ErrorCapture capture;
		// The kind is within range but has no registered creator, so this passes the index check
		// and fails at the next one. Registering a pipe creator in SetUp would break this case.
		EXPECT_TRUE(FileAccess::create(FileAccess::ACCESS_PIPE).is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Parameter \"create_func[p_access]\" is null.");
	}
	const struct {
		const char *path;
		FileAccess::AccessType kind;
	} kinds[] = {
		{ "res://a", FileAccess::ACCESS_RESOURCES },
		{ "uid://abc", FileAccess::ACCESS_RESOURCES },
		{ "user://a", FileAccess::ACCESS_USERDATA },
		{ "pipe://a", FileAccess::ACCESS_PIPE },
		{ "RES://a", FileAccess::ACCESS_FILESYSTEM },
		{ "/abs/res://", FileAccess::ACCESS_FILESYSTEM },
	};
	for (const auto &c : kinds) {
		EXPECT_EQ(FileAccess::get_access_type_for_path(c.path), c.kind) << c.path;
	}
}

TEST_F(FileAccessTest, PathMappingOfResourceAndUserPaths) {
	OS_Linux os;
	ProjectSettings *settings = memnew(ProjectSettings);
	const String user_dir = os.get_user_data_dir();
	ASSERT_FALSE(user_dir.is_empty());

	// The expected path is a String, not a literal, because some results contain the user folder,
	// known only at run time.
	struct MappingCase {
		FileAccess::AccessType kind;
		const char *resource_root;
		const char *path;
		String expected;
	};
	const MappingCase cases[] = {
		{ FileAccess::ACCESS_RESOURCES, "/proj", "res://a/b", "/proj/a/b" },
		{ FileAccess::ACCESS_RESOURCES, "", "res://a/b", "a/b" },
		{ FileAccess::ACCESS_RESOURCES, "/proj", "res:\\\\a\\b", "/proj/a/b" }, // back-slashes first
		{ FileAccess::ACCESS_RESOURCES, "/proj", "uid://a1b2", "" }, // no UID is registered
		{ FileAccess::ACCESS_RESOURCES, "/proj", "/other/file", "/other/file" },
		{ FileAccess::ACCESS_USERDATA, "/proj", "user://save/slot1", user_dir + "/save/slot1" },
		{ FileAccess::ACCESS_USERDATA, "/proj", "res://a", "res://a" }, // other prefixes unchanged
		{ FileAccess::ACCESS_FILESYSTEM, "/proj", "res://a", "res://a" },
		{ FileAccess::ACCESS_FILESYSTEM, "/proj", "C:\\x\\y", "C:/x/y" },
	};
	for (const MappingCase &c : cases) {
		SCOPED_TRACE(c.path);
		settings->set_resource_path(c.resource_root);
		Ref<FileAccess> fa = FileAccess::create(c.kind);
		ASSERT_TRUE(fa.is_valid());
		EXPECT_EQ(fa->fix_path(c.path), c.expected);
	}
	// Deleted before the last check, which needs a state with no project settings present.
	memdelete(settings);
	// Without project settings a resource path is left as it is.
	EXPECT_EQ(FileAccess::create(FileAccess::ACCESS_RESOURCES)->fix_path("res://a/b"), String("res://a/b"));
}

TEST_F(FileAccessTest, ResourcePathsOpenUnderTheResourceRoot) {
	OS_Linux os;
	ProjectSettings *settings = memnew(ProjectSettings);
	settings->set_resource_path(to_string(dir));
	{
		Ref<FileAccess> f = FileAccess::open("res://from_res.txt", FileAccess::WRITE);
		ASSERT_TRUE(f.is_valid());
		f->store_string("through res");
		// The access remembers both forms: the path as the caller gave it and the one it was
		// mapped to.
		EXPECT_EQ(f->get_path(), String("res://from_res.txt"));
		EXPECT_EQ(f->get_path_absolute(), to_string(path("from_res.txt")));
	}
	EXPECT_EQ(read_raw(path("from_res.txt")), "through res");
	EXPECT_TRUE(FileAccess::exists("res://from_res.txt"));
	EXPECT_EQ(FileAccess::get_file_as_string("res://from_res.txt"), String("through res"));
	memdelete(settings);
}

TEST_F(FileAccessTest, StaticPerPathUtilities) {
	write_raw(path("u.txt"), "\xEF\xBB\xBFunicode \xE2\x82\xAC");
	const String file = to_string(path("u.txt"));
	EXPECT_TRUE(FileAccess::exists(file));
	EXPECT_FALSE(FileAccess::exists(to_string(dir))); // a directory is not a file
	EXPECT_FALSE(FileAccess::exists(to_string(path("none"))));
	// The byte-order mark takes 3 bytes, "unicode " 8 and the euro sign 3. Size and raw bytes
	// include the mark, only the decoded string goes without it.
	EXPECT_EQ(FileAccess::get_size(file), 14);
	// The exact time depends on when the test runs, so only a lower bound is checked. A missing
	// file gives 0 instead of an error.
	EXPECT_GT(FileAccess::get_modified_time(file), 1600000000u);
	EXPECT_EQ(FileAccess::get_modified_time(to_string(path("none"))), 0u);
	EXPECT_EQ(FileAccess::get_file_as_bytes(file).size(), 14);
	// The byte-order mark is dropped when decoding.
	EXPECT_EQ(FileAccess::get_file_as_string(file), String::parse_utf8("unicode \xE2\x82\xAC"));

	EXPECT_EQ(FileAccess::set_unix_permissions(file, 0640), OK);
	EXPECT_EQ(FileAccess::get_unix_permissions(file), 0640u);
	EXPECT_EQ(FileAccess::set_read_only_attribute(file, true), OK);
	EXPECT_TRUE(FileAccess::get_read_only_attribute(file));
	EXPECT_EQ(FileAccess::set_read_only_attribute(file, false), OK);
	EXPECT_FALSE(FileAccess::get_read_only_attribute(file));
	EXPECT_FALSE(FileAccess::get_hidden_attribute(file));
	// No such file was created: the answer comes from the leading dot of the name alone.
	EXPECT_TRUE(FileAccess::get_hidden_attribute(to_string(path(".hidden"))));

	ErrorCapture capture;
	// A size of 0 is valid for an empty file, so failure is told by -1, along with a report.
	EXPECT_EQ(FileAccess::get_size(to_string(dir)), -1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Failed to get size for: " + dir);
}

// Whoever passes an error variable is expected to handle the failure, so nothing is reported.
// Without one, the report is the only sign that the file could not be read.
TEST_F(FileAccessTest, WholeFileReadsReportOnlyWithoutAnErrorOut) {
	const String missing = to_string(path("missing.txt"));
	{
		ErrorCapture capture;
		Error err = OK;
		EXPECT_EQ(FileAccess::get_file_as_string(missing, &err), String());
		EXPECT_EQ(err, ERR_FILE_NOT_FOUND);
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(FileAccess::get_file_as_string(missing), String());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Can't get file as string from path '" + path("missing.txt") + "'.");
		EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: String()");
	}
	{
		ErrorCapture capture;
		EXPECT_TRUE(FileAccess::get_file_as_bytes(missing).is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Can't open file from path '" + path("missing.txt") + "'.");
	}
	write_raw(path("empty.txt"), "");
	Error err = FAILED;
	// An empty file and a missing one both give an empty string. Only the error value tells them
	// apart.
	EXPECT_EQ(FileAccess::get_file_as_string(to_string(path("empty.txt")), &err), String());
	EXPECT_EQ(err, OK);
}

TEST_F(FileAccessTest, ExtendedAttributesStoreTextWithItsTerminator) {
	write_raw(path("x.txt"), "x");
	const String file = to_string(path("x.txt"));
	// Not every file system supports user attributes, so a trial write decides whether the test
	// can run at all.
	if (FileAccess::set_extended_attribute(file, "probe", Vector<uint8_t>()) != OK) {
		ErrorCapture quiet;
		GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
	}
	EXPECT_EQ(FileAccess::set_extended_attribute_string(file, "tag", "abc"), OK);
	const Vector<uint8_t> raw = FileAccess::get_extended_attribute(file, "tag");
	// Three letters and the terminating zero. The string getter below removes that zero again,
	// while the raw getter shows it.
	ASSERT_EQ(raw.size(), 4);
	EXPECT_EQ(raw[2], 'c');
	EXPECT_EQ(raw[3], 0);
	EXPECT_EQ(FileAccess::get_extended_attribute_string(file, "tag"), String("abc"));
	const Vector<String> names = FileAccess::get_extended_attributes_list(file);
	// The list is searched, not counted, because the "probe" attribute set above is there too.
	EXPECT_TRUE(names.has("tag"));
	EXPECT_EQ(FileAccess::remove_extended_attribute(file, "tag"), OK);
	EXPECT_TRUE(FileAccess::get_extended_attribute(file, "tag").is_empty());
}

TEST_F(FileAccessTest, SafeSaveReplacesTheTargetOnlyOnClose) {
	write_raw(path("save.txt"), "old");
	FileAccess::set_save_and_swap_enabled(true);
	Ref<FileAccess> f = open_path("save.txt", FileAccess::WRITE);
	// The setting is shared by all accesses and matters when a file is opened, so it is switched
	// off at once. Doing it before the assertion keeps a failed open from leaving it on for later
	// tests.
	FileAccess::set_save_and_swap_enabled(false);
	ASSERT_TRUE(f.is_valid());
	f->store_string("new contents");
	// Even flushed data goes to the temporary file, so the target still holds "old" below. It is
	// the close that puts the new file in its place.
	f->flush();
	// Has to be fetched while the file is open. It is needed after the close to check that the
	// temporary file is gone.
	const String temp_path = f->get_path_absolute();
	EXPECT_TRUE(temp_path.begins_with(to_string(path("save.txt"))));
	EXPECT_TRUE(temp_path.ends_with(".tmp"));
	EXPECT_EQ(read_raw(path("save.txt")), "old");
	f->close();
	EXPECT_EQ(read_raw(path("save.txt")), "new contents");
	EXPECT_FALSE(FileAccess::exists(temp_path));
	EXPECT_EQ(DirAccess::get_files_at(to_string(dir)).size(), 1);
}

TEST_F(FileAccessTest, TemporaryFiles) {
	// Redirects the system's temporary folder to the test's own, so that listing that folder shows
	// exactly what create_temp left behind.
	struct TempDirOS : OS_Linux {
		String temp_dir;
		String get_temp_dir() const override { return temp_dir; }
	} os;
	os.temp_dir = to_string(dir);
	// The generated names contain the date and time, so a Time object must exist while files are
	// created.
	Time *time = memnew(Time);
	{
		const struct {
			const char *prefix;
			const char *extension;
			const char *message;
		} bad[] = {
			{ "a/b", "", "Error while creating temporary file: \"a/b\" is not a valid prefix." },
			{ "log", "t:xt", "Error while creating temporary file: \"t:xt\" is not a valid extension." },
		};
		for (const auto &c : bad) {
			ErrorCapture capture;
			Error err = OK;
			EXPECT_TRUE(FileAccess::create_temp(FileAccess::WRITE_READ, c.prefix, c.extension, false, &err).is_null());
			EXPECT_EQ(err, ERR_FILE_BAD_PATH);
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].message, c.message);
		}
		// Bad names are refused before any file is created, so the folder is still empty.
		EXPECT_TRUE(DirAccess::get_files_at(to_string(dir)).is_empty());
	}
	// Declared outside the block because it is compared after both accesses are gone.
	String kept_path;
	{
		Error err = FAILED;
		Ref<FileAccess> temp = FileAccess::create_temp(FileAccess::WRITE_READ, "log", ".txt", false, &err);
		ASSERT_TRUE(temp.is_valid());
		EXPECT_EQ(err, OK);
		const String name = temp->get_path_absolute().get_file();
		// log-, fourteen digits of date and time, the microsecond ticks, then .txt.
		ASSERT_TRUE(name.begins_with("log-")) << name.utf8().get_data();
		ASSERT_TRUE(name.ends_with(".txt"));
		// Cuts off the 4 characters of "log-" in front and the 4 of ".txt" at the end, hence the
		// length less 8. More than 14 digits means that the ticks follow the date and time.
		const String digits = name.substr(4, name.length() - 8);
		EXPECT_GT(digits.length(), 14);
		EXPECT_TRUE(digits.is_valid_int());
		temp->store_string("scratch");
		EXPECT_TRUE(FileAccess::exists(temp->get_path_absolute()));
		// Empty prefix and extension are allowed. The true asks for the file to be kept when its
		// access goes away.
		Ref<FileAccess> kept = FileAccess::create_temp(FileAccess::WRITE, "", "", true, &err);
		ASSERT_TRUE(kept.is_valid());
		kept_path = kept->get_path_absolute();
	}
	// The unkept file went with its access; the kept one stays.
	const Vector<String> left = DirAccess::get_files_at(to_string(dir));
	ASSERT_EQ(left.size(), 1);
	EXPECT_EQ(left[0], kept_path.get_file());
	memdelete(time);
}

} // namespace
