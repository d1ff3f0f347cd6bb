// FileAccessMemory: reads, in-place writes, positioning limits, lines and the named-buffer registry.
#include "core/io/file_access_memory.h"

#include "tests/core/io/line_edge_cases.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Needs no folder and no registered file access, because the data lives in arrays and strings
// owned by the tests.
class FileAccessMemoryTest : public ObjectLeakCheckTest {};

TEST_F(FileAccessMemoryTest, ReadsAndOverwritesTheCallersBlock) {
	uint8_t block[10] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	Ref<FileAccessMemory> f;
	f.instantiate();
	EXPECT_FALSE(f->is_open());
	ASSERT_EQ(f->open_buffer(block, sizeof(block)), OK);
	EXPECT_TRUE(f->is_open());
	EXPECT_EQ(f->get_length(), 10u);
	// Bytes 00 01 read in little-endian order give 0x0100.
	EXPECT_EQ(f->get_16(), 0x0100);
	EXPECT_EQ(f->get_error(), OK);
	f->seek(8);
	EXPECT_TRUE(f->store_8(0xAA));
	// The write lands in the caller's own array, which shows that open_buffer does not copy it.
	// The array must therefore outlive the access.
	EXPECT_EQ(block[8], 0xAA);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_TRUE(f->store_8(0xBB));
	// At the end: get_error says end of file before any read falls short.
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
	EXPECT_TRUE(f->eof_reached());

	ErrorCapture capture;
	f->seek(6);
	uint8_t out[10];
	// Four bytes remain from position 6 in a block of 10. The short read returns that count and
	// raises a warning, not an error.
	EXPECT_EQ(f->get_buffer(out, 10), 4u);
	EXPECT_EQ(capture.errors.back().error, "Reading less data than requested");
	EXPECT_EQ(capture.errors.back().type, ERROR_TYPE_WARNING);
	EXPECT_EQ(f->get_position(), 10u);

	// A short write keeps the bytes that fit and reports.
	f->seek(6);
	const uint8_t src[10] = { 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 };
	// Bytes 6 to 9 are overwritten and the other six are dropped, so the call returns false
	// although part of the data was stored.
	EXPECT_FALSE(f->store_buffer(src, 10));
	EXPECT_EQ(block[9], 9);
	EXPECT_EQ(f->get_position(), 10u);
	EXPECT_EQ(capture.errors.back().message, "Writing less data than requested.");
	// The block has a fixed size set by the caller, so it cannot grow.
	EXPECT_EQ(f->resize(20), ERR_UNAVAILABLE);
}

TEST_F(FileAccessMemoryTest, PositioningStaysInsideTheBlock) {
	uint8_t block[4] = {};
	Ref<FileAccessMemory> f;
	f.instantiate();
	f->open_buffer(block, 4);
	ErrorCapture capture;
	// The position just after the last byte is allowed; one further is refused and leaves the
	// position alone.
	f->seek(4);
	EXPECT_EQ(f->get_position(), 4u);
	f->seek(5);
	EXPECT_EQ(f->get_position(), 4u);
	EXPECT_EQ(capture.last_error(), "Condition \"p_position > length\" is true.");
	f->seek_end(-4);
	EXPECT_EQ(f->get_position(), 0u);
	f->seek(2);
	// 4 - 5 = -1 falls before the start, so the seek is refused and the position stays at 2.
	f->seek_end(-5);
	EXPECT_EQ(f->get_position(), 2u);
	EXPECT_EQ(capture.last_error(), "Condition \"(int64_t)length + p_position < 0\" is true.");
	f->seek_end(0);
	EXPECT_EQ(f->get_position(), 4u);
	f->seek(1);
	// 4 + 1 = 5 lies past the end and is refused too, leaving 1.
	f->seek_end(1);
	EXPECT_EQ(f->get_position(), 1u);
}

TEST_F(FileAccessMemoryTest, UnattachedAndEmptyBlocks) {
	Ref<FileAccessMemory> f;
	f.instantiate();
	ErrorCapture capture;
	// A request for zero bytes succeeds before the block or the pointer matters.
	EXPECT_EQ(f->get_buffer(nullptr, 0), 0u);
	uint8_t b;
	EXPECT_EQ(f->get_buffer(&b, 1), UINT64_MAX) << "No block: -1, not an empty read.";
	EXPECT_EQ(capture.last_error(), "Parameter \"data\" is null.");
	EXPECT_EQ(f->get_length(), 0u);
	EXPECT_TRUE(f->eof_reached());
	EXPECT_FALSE(f->store_8(1));

	// C++ has no arrays of size zero, so one element is declared and a length of 0 is passed. An
	// attached empty block reads as 0 bytes, unlike the unattached case above.
	uint8_t none[1];
	f->open_buffer(none, 0);
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
	EXPECT_EQ(f->get_buffer(&b, 1), 0u);
	f->seek(0);
	f->seek(1);
	EXPECT_EQ(f->get_position(), 0u);
}

// The end of a memory file is reached as soon as its last byte is read, yet a last line without
// a line end keeps every character.
TEST_F(FileAccessMemoryTest, LinesKeepTheirLastCharacterAtTheEnd) {
	struct LineCase {
		const char *content;
		std::vector<std::string> lines;
	};
	const LineCase cases[] = {
		{ "ab\ncd", { "ab", "cd" } },
		{ "last", { "last" } },
		{ "x\r\ny", { "x", "y" } },
		{ "one\rtwo\n", { "one", "two" } },
		{ "z", { "z" } },
	};
	for (const LineCase &c : cases) {
		SCOPED_TRACE(c.content);
		// open_buffer needs writable memory, so the literal is copied into a string that stays
		// alive for the whole loop.
		std::string content = c.content;
		Ref<FileAccessMemory> f;
		f.instantiate();
		ASSERT_EQ(f->open_buffer(reinterpret_cast<uint8_t *>(content.data()), content.size()), OK);
		std::vector<std::string> lines;
		// End of file is set once the last byte is consumed, so a closing line end adds no empty
		// line: "one\rtwo\n" gives two lines, not three.
		while (!f->eof_reached()) {
			lines.push_back(f->get_line().utf8().get_data());
		}
		EXPECT_EQ(lines, c.lines);
		EXPECT_EQ(f->get_position(), content.size());
	}
}

// Lines come straight from the block: reads, seeks and lines after lines start where the line
// before ended.
TEST_F(FileAccessMemoryTest, ReadsAfterLinesStartWhereTheLineEnded) {
	// Shared by both lambdas: the first fills it and the second opens an access directly on its
	// bytes, so it has to outlive every access made.
	std::string content;
	check_reads_after_lines([&](const std::string &p_content) { content = p_content; }, [&]() {
		Ref<FileAccessMemory> f;
		f.instantiate();
		f->open_buffer(reinterpret_cast<uint8_t *>(content.data()), content.size());
		return Ref<FileAccess>(f);
	});
}

TEST_F(FileAccessMemoryTest, NamedBuffersOpenThroughTheRegistry) {
	Ref<FileAccessMemory> f;
	f.instantiate();
	ErrorCapture capture;
	// The registry is static and shared between tests, so it is emptied here and again at the end.
	FileAccessMemory::clear_registered_files();
	EXPECT_FALSE(f->file_exists("a.bin"));

	Vector<uint8_t> shared;
	shared.push_back(1);
	shared.push_back(2);
	// Registered with a backslash and found with a forward slash: both spellings lead to the same
	// entry.
	FileAccessMemory::register_file("dir\\a.bin", shared);
	EXPECT_TRUE(f->file_exists("dir/a.bin"));
	EXPECT_FALSE(f->file_exists("b.bin"));
	Ref<FileAccess> base = f;
	EXPECT_EQ(f->reopen("dir/a.bin", FileAccess::READ), OK);
	EXPECT_EQ(f->get_length(), 2u);
	// Writes to the opened buffer, then checks the array that was registered.
	EXPECT_TRUE(f->store_8(7));
	// Copy on write: the caller's array is untouched.
	EXPECT_EQ(shared[0], 1);
	EXPECT_EQ(f->reopen("missing", FileAccess::READ), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(capture.errors.back().message, "Can't find file 'missing'.");
	FileAccessMemory::clear_registered_files();
}

} // namespace
