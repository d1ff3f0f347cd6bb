// The Windows drivers' path rules on this host: reserved device names, native paths against
// Python's ntpath (tools/gen_windows_path_cases.py), bare drives, file times, the walk over a
// file's stream information (including blocks that lie about their sizes), and dropped names.
#include "drivers/windows/windows_path_rules.h"

#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

String path_text(const std::string &p_utf8) {
	return String::parse_utf8(p_utf8.c_str());
}

// One stream-information entry: next offset, name length, sizes, UTF-16 name (ASCII here).
void put_stream_entry(std::vector<uint8_t> &r_block, uint32_t p_next, const std::string &p_name, uint32_t p_claimed_length = UINT32_MAX) {
	const uint32_t length = p_claimed_length == UINT32_MAX ? uint32_t(p_name.size() * 2) : p_claimed_length;
	const size_t start = r_block.size();
	r_block.resize(start + 24);
	memcpy(&r_block[start], &p_next, 4);
	memcpy(&r_block[start + 4], &length, 4);
	for (char c : p_name) {
		r_block.push_back(uint8_t(c));
		r_block.push_back(0);
	}
}

// Runs the walk over the block and returns the names in the order found, as std::string so that
// whole lists can be compared.
std::vector<std::string> stream_names_of(const std::vector<uint8_t> &p_block) {
	std::vector<std::string> out;
	for (const String &name : windows_named_data_streams(p_block.data(), p_block.size())) {
		out.push_back(std_string(name));
	}
	return out;
}

} // namespace

TEST(WindowsPathRules, ReservedNames) {
	const char *reserved[] = { "aux", "Aux.txt", "com1.tar.gz", "res://aux.txt", "user://Com1.log", "data/lpt\u00b3", "notes.", "name ", "C:\\x\\NUL", "prn.a.b", "con" };
	for (const char *path : reserved) {
		EXPECT_TRUE(windows_is_reserved_name(String::parse_utf8(path))) << path;
	}
	// Near misses: more text after the device name, two digits, or no digit at all.
	// "a/aux/file.txt" passes because the last component decides.
	const char *allowed[] = { "auxiliary.txt", "com10", "lpt", "data/lpt4x", "console.log", "a/aux/file.txt", "com\u00b9\u00b9" };
	for (const char *path : allowed) {
		EXPECT_FALSE(windows_is_reserved_name(String::parse_utf8(path))) << path;
	}
}

TEST(WindowsPathRules, NativePathsAgreeWithNtpath) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/drivers/windows/native_paths.txt");
	ASSERT_TRUE(file.is_open());
	std::string line;
	int rows = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		// A row holds the working directory, the path and the expected native path, separated by
		// tabs.
		const size_t tab1 = line.find('\t');
		const size_t tab2 = line.find('\t', tab1 + 1);
		const std::string cwd = line.substr(0, tab1);
		const std::string path = line.substr(tab1 + 1, tab2 - tab1 - 1);
		const std::string expected = line.substr(tab2 + 1);
		EXPECT_EQ(std_string(windows_native_path(path_text(path), path_text(cwd))), expected) << cwd << " + " << path;
		rows++;
	}
	// Guards against a data file that is cut short or empty, with which the loop above would pass
	// without testing anything.
	EXPECT_EQ(rows, 45);
	// The way back drops the "\\?\" prefix and turns backslashes into forward slashes. A network
	// share keeps its two leading separators.
	EXPECT_EQ(std_string(windows_path_from_native("\\\\?\\C:\\Games\\a.txt")), "C:/Games/a.txt");
	EXPECT_EQ(std_string(windows_path_from_native("\\\\server\\share")), "//server/share");
}

TEST(WindowsPathRules, BareDrivesAndTimes) {
	EXPECT_TRUE(windows_is_bare_drive(windows_native_path("C:/", "D:\\")));
	EXPECT_TRUE(windows_is_bare_drive(windows_native_path("C:", "D:\\")) || windows_is_bare_drive("\\\\?\\C:"));
	EXPECT_FALSE(windows_is_bare_drive(windows_native_path("C:/a", "D:\\")));

	// The Unix epoch as a file time, in units of 100 ns. Earlier times give 0, since the result is
	// unsigned.
	const uint64_t epoch = 116444736000000000ull;
	EXPECT_EQ(windows_file_time_to_unix(0), 0u);
	EXPECT_EQ(windows_file_time_to_unix(epoch - 1), 0u);
	EXPECT_EQ(windows_file_time_to_unix(epoch), 0u);
	// A second has 10000000 units, so 19999999 is just short of two seconds and is cut down to 1,
	// not rounded.
	EXPECT_EQ(windows_file_time_to_unix(epoch + 19999999), 1u);
	// 2026-12-18 00:00:00 UTC.
	EXPECT_EQ(windows_file_time_to_unix(epoch + 1797552000ull * 10000000ull), 1797552000u);
}

TEST(WindowsPathRules, NamedDataStreams) {
	std::vector<uint8_t> block;
	// Each next offset is the 24-byte header plus two bytes per character: "::$DATA" has 7
	// characters, so the next entry starts at 38. The entries are packed without padding, so the
	// walk must follow the offsets and not assume alignment.
	put_stream_entry(block, 24 + 14, "::$DATA"); // the main stream
	put_stream_entry(block, 24 + 16, ":a:$DATA");
	// A stream of another type is passed over without ending the walk, as "b" after it must still
	// be found.
	put_stream_entry(block, 24 + 24, ":meta:$OTHER");
	put_stream_entry(block, 0, ":b:$DATA");
	EXPECT_EQ(stream_names_of(block), (std::vector<std::string>{ "a", "b" }));

	// Cut anywhere, the walk keeps what fits and stops.
	for (size_t size = 0; size < block.size(); size++) {
		const std::vector<uint8_t> cut(block.begin(), block.begin() + size);
		// The whole block is 38 + 40 + 48 + 40 = 166 bytes. Each shorter cut damages the last
		// entry, so "b" is lost and at most "a" remains.
		EXPECT_LE(stream_names_of(cut).size(), 1u) << size;
	}
	// A name length beyond the block, or a next offset pointing past it, ends the walk.
	std::vector<uint8_t> lying;
	put_stream_entry(lying, 24 + 16, ":a:$DATA");
	// This entry claims a 4000-byte name where 16 bytes follow. It is dropped, and "a" before it
	// is kept.
	put_stream_entry(lying, 0, ":b:$DATA", 4000);
	EXPECT_EQ(stream_names_of(lying), (std::vector<std::string>{ "a" }));
	std::vector<uint8_t> far;
	put_stream_entry(far, 100000, ":a:$DATA");
	EXPECT_EQ(stream_names_of(far), (std::vector<std::string>{ "a" }));
	// A null block gives an empty list even when the size says otherwise.
	EXPECT_TRUE(windows_named_data_streams(nullptr, 100).is_empty());
}

TEST(WindowsPathRules, DroppedNamesStayInTheDropFolder) {
	// Dots matter only when a whole component is "..", so names that merely contain them are
	// accepted.
	const char *safe[] = { "photo.png", "folder\\inner\\file.txt", "a/b.txt", "..hidden", "x..y", "dots...txt" };
	for (const char *name : safe) {
		EXPECT_TRUE(windows_drop_name_is_safe(String(name))) << name;
	}
	// Both separators count, so "a/../b" is refused although it would end up inside the folder. A
	// colon is refused anywhere, which covers drives and stream names alike.
	const char *unsafe[] = { "", "..", "..\\evil.exe", "a\\..\\..\\b", "a/../b", "\\rooted.txt", "/rooted", "C:\\Windows\\x.dll", "C:x", "file.txt:stream", "\\\\server\\share\\f" };
	for (const char *name : unsafe) {
		EXPECT_FALSE(windows_drop_name_is_safe(String(name))) << name;
	}
	// A full target may hold the one colon of its leading drive, with or without the "\\?\"
	// prefix. A later colon or a ".." component is refused.
	EXPECT_TRUE(windows_drop_target_is_safe("\\\\?\\C:\\Temp\\drop\\photo.png"));
	EXPECT_TRUE(windows_drop_target_is_safe("C:\\Temp\\drop\\a\\b.txt"));
	EXPECT_FALSE(windows_drop_target_is_safe("C:\\Temp\\drop\\..\\..\\Windows\\x.dll"));
	EXPECT_FALSE(windows_drop_target_is_safe("\\\\?\\C:\\Temp\\drop\\file.txt:hidden"));
	EXPECT_FALSE(windows_drop_target_is_safe("C:\\Temp\\drop\\D:\\x"));

	// A folder that already ends in a separator does not get a second one, and the name's forward
	// slashes become backslashes.
	EXPECT_EQ(std_string(windows_join_drop_name("C:\\Temp\\drop\\", "a/b.txt")), "C:\\Temp\\drop\\a\\b.txt");
	EXPECT_EQ(std_string(windows_join_drop_name("C:\\Temp\\drop", "photo.png")), "C:\\Temp\\drop\\photo.png");
	// An unacceptable name gives an empty path, which callers must test for before using the
	// result.
	EXPECT_TRUE(windows_join_drop_name("C:\\Temp\\drop", "..\\..\\evil.exe").is_empty());
	EXPECT_TRUE(windows_join_drop_name("C:\\Temp\\drop", "x:stream").is_empty());
}
