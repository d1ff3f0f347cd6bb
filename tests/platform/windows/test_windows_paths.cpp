// The Windows layer's path rules, checked on every host: native path composition with the
// long-path prefix, and the PE section walk that finds a pack stored in the executable (fixtures
// made with objcopy; the expected offset is the one objdump reports).
#include "platform/windows/native_path.h"
#include "platform/windows/pe_section_reader.h"

#include "core/io/file_access.h"
#include "core/io/file_access_memory.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(WindowsNativePath, AbsolutePathsAreSimplifiedWithBackslashes) {
	EXPECT_EQ(make_native_path_in("C:/Games/a/../b.exe", "D:\\ignored"), "C:\\Games\\b.exe");
	EXPECT_EQ(make_native_path_in("C:/Games/./x/y.dll", ""), "C:\\Games\\x\\y.dll");
}

TEST(WindowsNativePath, RelativePathsJoinTheWorkingDirectory) {
	EXPECT_EQ(make_native_path_in("x.dll", "C:\\Work\\dir"), "C:\\Work\\dir\\x.dll");
	// The working directory may carry the long-path prefix: it is not doubled into the middle.
	EXPECT_EQ(make_native_path_in("sub/../x.dll", "\\\\?\\C:\\Work"), "C:\\Work\\x.dll");
}

TEST(WindowsNativePath, LongPathsGetThePrefixOnce) {
	// "C:\" and a name: 258 characters stay as they are, 259 and more get the prefix.
	const String base = "C:/";
	const String at_258 = base + String("a").repeat(255);
	const String at_259 = base + String("a").repeat(256);
	ASSERT_EQ(at_258.length(), 258);
	EXPECT_EQ(make_native_path_in(at_258, ""), at_258.replace("/", "\\"));
	EXPECT_EQ(make_native_path_in(at_259, ""), "\\\\?\\" + at_259.replace("/", "\\"));
	const String long_path = "C:/" + String("d/").repeat(148) + "f.exe";
	EXPECT_TRUE(make_native_path_in(long_path, "").begins_with("\\\\?\\C:\\d\\"));
	// Network shares of any length get no prefix.
	const String share = "//server/share/" + String("s").repeat(300);
	EXPECT_FALSE(make_native_path_in(share, "").begins_with("\\\\?\\"));
	EXPECT_TRUE(make_native_path_in(share, "").begins_with("\\\\server\\share\\"));
}

TEST(WindowsNativePath, EnginePathsLoseThePrefix) {
	EXPECT_EQ(engine_path_from_native("\\\\?\\C:\\Long\\Dir"), "C:/Long/Dir");
	EXPECT_EQ(engine_path_from_native("C:\\Plain"), "C:/Plain");
}

namespace {

class WindowsPeSectionTest : public ObjectLeakCheckTest {
protected:
	static std::string fixture(const char *p_name) {
		return std::string(ZUNAR_TEST_DATA_DIR) + "/windows/" + p_name;
	}
	static uint64_t walk(const std::string &p_bytes, const char *p_section = "pck") {
		Ref<FileAccessMemory> file;
		file.instantiate();
		if (file->open_buffer((uint8_t *)p_bytes.data(), p_bytes.size()) != OK) {
			return ~uint64_t(0);
		}
		return find_pe_section_offset(file, p_section);
	}
};

} // namespace

TEST_F(WindowsPeSectionTest, FindsThePackSectionObjdumpReports) {
	std::ifstream offset_file(fixture("pe_with_pck.offset"));
	uint64_t expected = 0;
	offset_file >> expected;
	ASSERT_GT(expected, 0u);
	const std::string image = read_raw(fixture("pe_with_pck.exe"));
	ASSERT_FALSE(image.empty());
	EXPECT_EQ(walk(image), expected);
	EXPECT_EQ(image.substr(size_t(expected), 4), "PACK");
	// Other sections by name; a prefix of a name does not match.
	EXPECT_GT(walk(image, ".text"), 0u);
	EXPECT_EQ(walk(image, "pc"), 0u);
	EXPECT_EQ(walk(image, "missing"), 0u);
}

TEST_F(WindowsPeSectionTest, ALongerSectionNameDoesNotMatch) {
	const std::string image = read_raw(fixture("pe_with_pckx.exe"));
	ASSERT_FALSE(image.empty());
	EXPECT_EQ(walk(image), 0u);
	EXPECT_GT(walk(image, "pckx"), 0u);
}

TEST_F(WindowsPeSectionTest, DamagedImagesGiveZero) {
	const std::string image = read_raw(fixture("pe_with_pck.exe"));
	ASSERT_GT(image.size(), 0x200u);
	// Cut anywhere inside the headers and the section table.
	for (size_t length : { size_t(0), size_t(2), size_t(0x3c), size_t(0x40), size_t(0x80), size_t(0x100), size_t(0x180) }) {
		EXPECT_EQ(walk(image.substr(0, length)), 0u) << length;
	}
	// No PE signature.
	std::string no_signature = image;
	const uint32_t pe_offset = uint8_t(image[0x3c]) | (uint8_t(image[0x3d]) << 8);
	no_signature[pe_offset] = 'X';
	EXPECT_EQ(walk(no_signature), 0u);
	// The header offset points past the end of the file.
	std::string far_header = image;
	far_header[0x3c] = char(0xff);
	far_header[0x3d] = char(0xff);
	far_header[0x3e] = char(0xff);
	EXPECT_EQ(walk(far_header), 0u);
	// A section count far beyond the table the file holds.
	std::string many_sections = image;
	many_sections[pe_offset + 6] = char(0xff);
	many_sections[pe_offset + 7] = char(0xff);
	EXPECT_EQ(walk(many_sections, "missing"), 0u);
}
