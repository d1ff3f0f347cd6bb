// The current entry's name of a zip reader: short and long names on both sides of the stack
// buffer, UTF-8 decoding with the decoder's own handling of bad bytes, and failing queries.
#include "core/io/zip_io.h"
#include "core/string/ustring.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A zip archive in the temporary folder holding one small entry per name, removed afterwards.
class ZipFixture {
public:
	std::string path;
	std::vector<std::string> written;

	explicit ZipFixture(const std::vector<std::string> &p_names) {
		path = (std::filesystem::temp_directory_path() / ("zunar_zip_io_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".zip")).string();
		written = p_names;
		zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
		EXPECT_NE(zip, nullptr);
		for (const std::string &name : p_names) {
			EXPECT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0), ZIP_OK);
			EXPECT_EQ(zipWriteInFileInZip(zip, "data", 4), ZIP_OK);
			EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
		}
		EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
	}
	~ZipFixture() {
		std::error_code ignored;
		std::filesystem::remove(path, ignored);
	}

	// The names read back through zip_get_current_file_name, entry by entry.
	std::vector<String> read_names() const {
		std::vector<String> names;
		unzFile unz = unzOpen64(path.c_str());
		EXPECT_NE(unz, nullptr);
		for (int status = unzGoToFirstFile(unz); status == UNZ_OK; status = unzGoToNextFile(unz)) {
			unz_file_info64 info;
			String name;
			EXPECT_EQ(zip_get_current_file_name(unz, &info, name), UNZ_OK);
			if (names.size() < written.size()) {
				EXPECT_EQ(info.size_filename, uLong(written[names.size()].size()));
			}
			names.push_back(name);
		}
		unzClose(unz);
		return names;
	}
};

} // namespace

TEST(ZipIO, NamesShortAndLongAreReadWhole) {
	// 16384 bytes fit the stack buffer exactly; 16385 and the zip maximum take the second read.
	const std::string at_limit = "a/" + std::string(16384 - 2, 'x');
	const std::string over_limit = "b/" + std::string(16385 - 2, 'y');
	const std::string longest = std::string(65535 - 1, 'z') + "!";
	const ZipFixture zip({ "dir/file.txt", at_limit, over_limit, longest, "" });
	const std::vector<String> names = zip.read_names();
	ASSERT_EQ(names.size(), 5u);
	EXPECT_EQ(names[0], String("dir/file.txt"));
	EXPECT_EQ(names[1].length(), 16384);
	EXPECT_EQ(names[1], String(at_limit.c_str()));
	EXPECT_EQ(names[2].length(), 16385);
	EXPECT_EQ(names[2], String(over_limit.c_str()));
	EXPECT_EQ(names[3].length(), 65535);
	EXPECT_EQ(names[3], String(longest.c_str()));
	EXPECT_TRUE(names[4].is_empty());
}

TEST(ZipIO, NamesAreDecodedFromUtf8) {
	const std::string accented = "dossier/\xC3\xA9t\xC3\xA9.txt"; // "dossier/été.txt"
	const std::string long_accented = std::string(16383, 'q') + "\xE2\x82\xAC"; // Euro sign across the stack limit.
	const std::string broken = "bad\xFFname";
	const ZipFixture zip({ accented, long_accented, broken });

	ErrorCapture capture;
	const std::vector<String> names = zip.read_names();
	ASSERT_EQ(names.size(), 3u);
	EXPECT_EQ(names[0], String::parse_utf8("dossier/\xC3\xA9t\xC3\xA9.txt"));
	EXPECT_EQ(names[0][8], char32_t(0xE9));
	EXPECT_EQ(names[0].length(), 15);
	EXPECT_EQ(names[1].length(), 16384);
	EXPECT_EQ(names[1][16383], char32_t(0x20AC));
	// Bad bytes get exactly what the UTF-8 decoder does with them, reports included.
	const size_t reports_while_reading = capture.errors.size();
	const String direct = String::parse_utf8(broken.c_str(), int(broken.size()));
	EXPECT_EQ(names[2], direct);
	EXPECT_EQ(capture.errors.size(), 2 * reports_while_reading);
}

TEST(ZipIO, FailedQueryLeavesTheNameAlone) {
	// Break the signature of the only central directory record: the reader opens, but has no
	// current entry to describe.
	const ZipFixture zip({ "only.txt" });
	{
		std::fstream file(zip.path, std::ios::in | std::ios::out | std::ios::binary);
		const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		const size_t record = bytes.find(std::string("PK\x01\x02", 4));
		ASSERT_NE(record, std::string::npos);
		file.seekp(std::streamoff(record));
		file.put('X');
	}
	unzFile unz = unzOpen64(zip.path.c_str());
	ASSERT_NE(unz, nullptr);
	EXPECT_EQ(unzGoToFirstFile(unz), UNZ_BADZIPFILE);

	unz_file_info64 info;
	info.size_filename = 60000; // Stale: a failed query must not size anything from it.
	String name = "unchanged";
	EXPECT_EQ(zip_get_current_file_name(unz, &info, name), UNZ_BADZIPFILE); // Minizip's own status, unchanged.
	EXPECT_EQ(name, String("unchanged"));
	unzClose(unz);

	// No reader at all.
	EXPECT_EQ(zip_get_current_file_name(nullptr, &info, name), UNZ_PARAMERROR);
	EXPECT_EQ(name, String("unchanged"));
}
