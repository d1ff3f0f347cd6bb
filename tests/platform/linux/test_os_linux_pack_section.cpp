// The executable's pack section: a pack added to an ELF file with `objcopy --add-section pck=`
// is found through the section headers and mounted from the executable itself; damaged ELF
// headers give no section instead of reads outside the file.
#include "platform/linux/os_linux.h"

#include "core/io/file_access.h"
#include "core/io/file_access_pack.h"
#include "core/io/pck_packer.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Replaces the path of the running program, so that the OS object looks for a pack in whichever
// file a test names. The path starts out empty, so a test sets it before asking for the offset.
class ExecutableOS : public OS_Linux {
public:
	String executable;
	String get_executable_path() const override { return executable; }
};

class PackSectionTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	ExecutableOS *os = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = memnew(ExecutableOS);
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
	}
	void TearDown() override {
		// The OS object is freed before the base class's teardown, the reverse of the order in
		// SetUp.
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}

	// A copy of /bin/true with the pack file added as the section "pck".
	std::string embed(const std::string &p_pack) {
		// The paths enter the shell command unquoted, so neither may contain blanks. objcopy
		// writes its result to a new file and leaves /bin/true unchanged.
		const std::string exe = folder.join("game");
		const std::string cmd = "objcopy --add-section pck=" + p_pack + " /bin/true " + exe;
		EXPECT_EQ(std::system(cmd.c_str()), 0);
		return exe;
	}
};

TEST_F(PackSectionTest, EmbeddedPackIsFoundAndMounted) {
	const std::string pack = folder.join("data.pck");
	{
		// The enclosing block drops this reference to the packer before objcopy reads the finished
		// pack.
		Ref<PCKPacker> packer;
		packer.instantiate();
		ASSERT_EQ(packer->pck_start(to_string(pack)), OK);
		Vector<uint8_t> data;
		data.resize(5);
		memcpy(data.ptrw(), "inner", 5);
		ASSERT_EQ(packer->add_file_from_buffer("embedded.txt", data), OK);
		ASSERT_EQ(packer->flush(), OK);
	}
	const std::string exe = embed(pack);
	const int64_t offset = OS_Linux::find_elf_section_offset(to_string(exe), "pck");
	// An ELF file has its header at offset 0, so 0 can stand for "no section" and a real find is
	// greater.
	ASSERT_GT(offset, 0);
	// The section's bytes are the pack's bytes.
	const std::string bytes = read_raw(exe);
	EXPECT_EQ(bytes.substr(size_t(offset), 4), "QZPC");
	// "pc" is a prefix of "pck", so this fails if names are compared only in part.
	EXPECT_EQ(OS_Linux::find_elf_section_offset(to_string(exe), "pc"), 0);
	EXPECT_EQ(OS_Linux::find_elf_section_offset(to_string(exe), "missing"), 0);

	os->executable = to_string(exe);
	EXPECT_EQ(os->get_pack_section_offset(), offset);
	PackedData packs;
	// Only the executable's path is passed, so the pack inside it has to be located without help
	// from the test.
	ASSERT_EQ(packs.mount_pack(to_string(exe)), OK);
	Ref<FileAccess> f = FileAccess::open("res://embedded.txt", FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	EXPECT_EQ(f->get_as_utf8_string(), "inner");
}

TEST_F(PackSectionTest, DamagedHeadersGiveNoSection) {
	write_raw(folder.join("small"), "QZPC");
	const std::string exe = embed(folder.join("small"));
	const std::string good = read_raw(exe);
	// The furthest patch ends at byte 0x3E + 2 = 64, the size of a 64-bit ELF header, so every
	// patch lands inside the file.
	ASSERT_GT(good.size(), 64u);
	auto patched = [&](size_t p_at, const std::string &p_bytes) {
		std::string copy = good;
		copy.replace(p_at, p_bytes.size(), p_bytes);
		return copy;
	};
	// In the 64-bit ELF header, byte 4 is the class (1 means 32-bit), 0x28 holds the eight-byte
	// offset of the section table and 0x3E the two-byte index of the name table. The explicit
	// lengths fix the byte count: without the 8, the string would stop at the first zero byte.
	const struct {
		const char *name;
		std::string bytes;
	} cases[] = {
		{ "empty", "" },
		{ "cut header", good.substr(0, 40) },
		{ "not elf", patched(0, "MZ") },
		{ "32-bit class", patched(4, "\x01") },
		{ "section table past the end", patched(0x28, std::string("\xff\xff\xff\xff\xff\xff\x00\x00", 8)) },
		{ "name table index out of range", patched(0x3E, std::string("\xff\xff", 2)) },
		{ "cut section table", good.substr(0, good.size() - 100) },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		write_raw(folder.join("broken"), c.bytes);
		EXPECT_EQ(OS_Linux::find_elf_section_offset(to_string(folder.join("broken")), "pck"), 0);
	}
}

} // namespace
