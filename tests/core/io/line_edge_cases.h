// Line ends at the edges, shared by the tests of every file access that reads lines: each case is a
// file's bytes and, after each get_line, the line, the position and the end-of-file state. The
// cases cover a CR as the last byte, a CR before a CR LF, zero bytes, line ends on either side of
// a read block's edge, lines longer than any read block and UTF-8 (valid, cut by a block's edge,
// and invalid) in the lines. A second check reads, seeks and reads lines again after lines.
#pragma once

#include "core/io/file_access.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LineEdgeStep {
	std::string line;
	uint64_t position;
	bool eof;
};

struct LineEdgeCase {
	std::string content;
	std::vector<LineEdgeStep> steps;
};

inline std::vector<LineEdgeCase> line_edge_cases() {
	const std::string long_line(70000, 'x');
	// Line ends at the edges of the first read block (128 bytes) and of a compressed block (4,096).
	const std::string first_block(127, 'b');
	const std::string compressed_block(4095, 'c');
	std::vector<LineEdgeCase> cases = {
		{ "x\r", { { "x", 2, false }, { "", 2, true } } },
		{ "ab\r\r\ncd", { { "ab", 3, false }, { "", 5, false }, { "cd", 7, true } } },
		{ std::string("\0\0a", 3), { { "", 1, false }, { "", 2, false }, { "a", 3, true } } },
		{ std::string("p\0q\rr\n", 6), { { "p", 2, false }, { "q", 4, false }, { "r", 6, false }, { "", 6, true } } },
		{ "a\n\nb\n", { { "a", 2, false }, { "", 3, false }, { "b", 5, false }, { "", 5, true } } },
		{ long_line + "\ry\r\n", { { long_line, 70001, false }, { "y", 70004, false }, { "", 70004, true } } },
		{ "", { { "", 0, true } } },
		{ first_block + "\r\nz", { { first_block, 129, false }, { "z", 130, true } } },
		{ first_block + "\rz\n", { { first_block, 128, false }, { "z", 130, false }, { "", 130, true } } },
		{ first_block + "b\n", { { first_block + "b", 129, false }, { "", 129, true } } },
		{ first_block + "b", { { first_block + "b", 128, true } } },
		{ first_block + "\r", { { first_block, 128, false }, { "", 128, true } } },
		{ compressed_block + "\r\n", { { compressed_block, 4097, false }, { "", 4097, true } } },
		{ compressed_block + "\rd", { { compressed_block, 4096, false }, { "d", 4097, true } } },
		{ compressed_block + "cd", { { compressed_block + "cd", 4097, true } } },
		// UTF-8: two- and three-byte sequences, one cut by the first read block's edge and one by
		// the 4,096-byte block's edge; an invalid byte becomes U+FFFD (as Python's "replace").
		{ "h\xC3\xA9\n\xE2\x82\xAC\r\n", { { "h\xC3\xA9", 4, false }, { "\xE2\x82\xAC", 9, false }, { "", 9, true } } },
		{ first_block + "\xE2\x82\xAC\n", { { first_block + "\xE2\x82\xAC", 131, false }, { "", 131, true } } },
		{ compressed_block + "\xC3\xA9\nz", { { compressed_block + "\xC3\xA9", 4098, false }, { "z", 4099, true } } },
		{ "a\xFF" "b\nc", { { "a\xEF\xBF\xBD" "b", 4, false }, { "c", 5, true } } },
	};
	// A lone CR or a zero byte at every place of the first three sixteen-byte scan windows.
	for (uint64_t n = 0; n <= 40; n++) {
		for (char end : { '\r', '\0' }) {
			const std::string head(n, 'k');
			cases.push_back({ head + end + "m\n", { { head, n + 1, false }, { "m", n + 3, false }, { "", n + 3, true } } });
		}
	}
	return cases;
}

// Bytes and lines read in turn, seeks back and forth between lines: each read starts at the logical
// position the one before left, whatever the access read ahead.
inline void check_reads_after_lines(const std::function<void(const std::string &)> &p_write, const std::function<Ref<FileAccess>()> &p_open) {
	SCOPED_TRACE("reads and seeks after lines");
	p_write("first\nsecond\r\nthird\rfourth\n");
	Ref<FileAccess> f = p_open();
	ASSERT_TRUE(f.is_valid());
	EXPECT_EQ(f->get_line(), String("first"));
	EXPECT_EQ(f->get_position(), 6u);
	EXPECT_EQ(f->get_8(), uint8_t('s'));
	EXPECT_EQ(f->get_line(), String("econd"));
	EXPECT_EQ(f->get_position(), 14u);
	f->seek(6);
	EXPECT_EQ(f->get_line(), String("second"));
	uint8_t three[3] = {};
	EXPECT_EQ(f->get_buffer(three, 3), 3u);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(three), 3), "thi");
	EXPECT_EQ(f->get_line(), String("rd")); // a lone CR: the byte after it stays unread
	EXPECT_EQ(f->get_position(), 20u);
	EXPECT_EQ(f->get_8(), uint8_t('f'));
	EXPECT_EQ(f->get_line(), String("ourth"));
	EXPECT_EQ(f->get_position(), 27u);
	f->seek(0);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_line(), String("first"));
	f->seek(15);
	EXPECT_EQ(f->get_line(), String("hird"));
	EXPECT_EQ(f->get_line(), String("fourth"));
}

// Writes each case's bytes with p_write, opens them with p_open and checks every step; then the
// reads after lines.
inline void check_line_edge_cases(const std::function<void(const std::string &)> &p_write, const std::function<Ref<FileAccess>()> &p_open) {
	// The invalid byte's decoding report is expected; it is kept out of the output.
	ErrorCapture capture;
	for (const LineEdgeCase &c : line_edge_cases()) {
		SCOPED_TRACE("over \"" + c.content.substr(0, 16) + "\" (" + std::to_string(c.content.size()) + " bytes)");
		p_write(c.content);
		Ref<FileAccess> f = p_open();
		ASSERT_TRUE(f.is_valid());
		for (const LineEdgeStep &step : c.steps) {
			EXPECT_EQ(std::string(f->get_line().utf8().get_data()), step.line);
			EXPECT_EQ(f->get_position(), step.position);
			EXPECT_EQ(f->eof_reached(), step.eof);
		}
	}
	check_reads_after_lines(p_write, p_open);
}
