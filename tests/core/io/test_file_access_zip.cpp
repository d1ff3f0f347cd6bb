// Zip archives mounted as packs (fixtures from tools/make_zip_fixtures.py, listings from
// `unzip -Z1`): registration, reads of stored, deflated and zip64 entries, seeks forward and back,
// shadowing between archives, unsafe names, damaged archives, and the zip reader support.
#include "core/io/file_access_zip.h"

#include "core/io/dir_access.h"
#include "core/io/zip_io.h"
#include "tests/core/io/pack_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Builds the text the fixtures were deflated from: 400 lines of exactly 30 bytes, since %04d pads
// 0 to 399 to four digits, so 12000 bytes in all. Reads are compared with it byte for byte, so a
// change here needs new fixtures.
std::string deflated_text() {
	std::string text;
	char line[64];
	for (int i = 0; i < 400; i++) {
		snprintf(line, sizeof(line), "line %04d of a deflated entry\n", i);
		text += line;
	}
	return text;
}

class FileAccessZipTest : public PackFixture {};

TEST_F(FileAccessZipTest, MountRegistersEveryEntryOfTheListing) {
	ASSERT_EQ(packs->mount_pack(data_path("zip/mixed.zip")), OK);
	std::istringstream listing(read_raw(std::string(ZUNAR_TEST_DATA_DIR) + "/zip/mixed.zip.list"));
	int checked = 0;
	for (std::string name; std::getline(listing, name);) {
		SCOPED_TRACE(name);
		// The listing marks a directory by its trailing slash. back() needs at least one
		// character, so the listing must not hold blank lines.
		if (name.back() == '/') {
			EXPECT_TRUE(packs->contains_directory("res://" + to_string(name)));
		} else {
			EXPECT_TRUE(packs->contains_file("res://" + to_string(name)));
			// The registry and the zip source are asked separately, so an entry known to just one
			// of them fails here.
			EXPECT_TRUE(ZipArchive::get_singleton()->file_exists("res://" + to_string(name)));
		}
		checked++;
	}
	// Without this count a listing that could not be read would pass, because the loop would have
	// nothing to check. It has to follow the fixture when entries are added.
	EXPECT_EQ(checked, 6);
	// A directory entry makes a directory, never a file of the same name.
	EXPECT_FALSE(packs->get_root()->files.has("dir"));
	EXPECT_FALSE(packs->contains_file("res://dir"));
}

TEST_F(FileAccessZipTest, EntriesReadDecompressed) {
	ASSERT_EQ(packs->mount_pack(data_path("zip/mixed.zip")), OK);
	ASSERT_EQ(packs->mount_pack(data_path("zip/zip64.pcz")), OK);
	ASSERT_EQ(packs->mount_pack(data_path("zip/forced64.zip")), OK);
	std::string stored;
	// Eight rounds of the 256 byte values make 2048 bytes. Zeros, line ends and bytes above 127
	// are all among them, so a read that treats the data as text would show.
	for (int r = 0; r < 8; r++) {
		for (int i = 0; i < 256; i++) {
			stored.push_back(char(i));
		}
	}
	// The first three paths spell one entry in three ways: with the prefix, without it, and with a
	// doubled slash. All must lead to the same 12000 bytes.
	const struct {
		const char *path;
		std::string expected;
	} cases[] = {
		{ "res://dir/x.txt", deflated_text() },
		{ "dir/x.txt", deflated_text() },
		{ "res://dir//x.txt", deflated_text() },
		{ "res://stored.bin", stored },
		{ "res://empty.txt", "" },
		{ "res://Readme.TXT", "read me" },
		{ "res://big/z.txt", deflated_text() },
		{ "res://f64.txt", "zip64 entry" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(read_all(c.path), c.expected);
		// The size is asked for once by path and once from the opened file below, as the two
		// answers can come apart.
		EXPECT_EQ(FileAccess::get_size(c.path), int64_t(c.expected.size()));
		Ref<FileAccess> f = FileAccess::open(c.path, FileAccess::READ);
		ASSERT_TRUE(f.is_valid());
		// Checks that the zip reader served the path, not another kind of file access that
		// happened to have the same content.
		EXPECT_TRUE(f->is_class("FileAccessZip"));
		EXPECT_EQ(f->get_length(), c.expected.size());
	}
}

TEST_F(FileAccessZipTest, ReadingToTheEndAndSeeking) {
	ASSERT_EQ(packs->mount_pack(data_path("zip/mixed.zip")), OK);
	const std::string text = deflated_text();
	for (const char *path : { "res://dir/x.txt", "res://stored.bin" }) {
		SCOPED_TRACE(path);
		Ref<FileAccess> f = FileAccess::open(path, FileAccess::READ);
		ASSERT_TRUE(f.is_valid());
		const uint64_t length = f->get_length();
		// Asks for ten bytes more than there are: the buffer must come back cut to the real
		// length, with the end flag set.
		Vector<uint8_t> all = f->get_buffer(int64_t(length + 10));
		EXPECT_EQ(uint64_t(all.size()), length);
		EXPECT_TRUE(f->eof_reached());
		uint8_t b[8];
		EXPECT_EQ(f->get_buffer(b, 8), 0u);
		EXPECT_EQ(f->get_error(), ERR_FILE_EOF);

		// Going back to the start after a failed read must make the file readable again, whatever
		// end state that read left behind.
		f->seek(0);
		EXPECT_EQ(f->get_position(), 0u);
		ASSERT_EQ(f->get_buffer(b, 4), 4u);
		EXPECT_EQ(memcmp(b, all.ptr(), 4), 0);

		// A forward jump, from position 4 to 6000 in the deflated entry and to 1024 in the stored
		// one.
		f->seek(length / 2);
		EXPECT_EQ(f->get_position(), length / 2);
		ASSERT_EQ(f->get_buffer(b, 8), 8u);
		EXPECT_EQ(memcmp(b, all.ptr() + length / 2, 8), 0);

		// A backward jump. Deflated data cannot be decoded from an arbitrary middle point, so this
		// is a harder case than the forward one.
		f->seek(10);
		ASSERT_EQ(f->get_buffer(b, 8), 8u);
		EXPECT_EQ(memcmp(b, all.ptr() + 10, 8), 0);

		f->seek_end(0);
		EXPECT_EQ(f->get_position(), length);
	}
	Ref<FileAccess> empty = FileAccess::open("res://empty.txt", FileAccess::READ);
	ASSERT_TRUE(empty.is_valid());
	uint8_t b;
	// An entry of no bytes opens normally; its end is checked only after a read has been tried.
	EXPECT_EQ(empty->get_buffer(&b, 1), 0u);
	EXPECT_TRUE(empty->eof_reached());
}

TEST_F(FileAccessZipTest, ExtensionDecidesWhichArchivesAreTaken) {
	EXPECT_EQ(packs->mount_pack(data_path("zip/second.ZIP")), OK);
	EXPECT_EQ(packs->mount_pack(data_path("zip/zip64.pcz")), OK);
	EXPECT_EQ(packs->mount_pack(data_path("zip/mixed.zip.list")), ERR_FILE_UNRECOGNIZED);
	ErrorCapture capture;
	// The last argument is the offset in the file. The same archive mounts at offset zero in other
	// tests, so the offset alone causes this refusal.
	EXPECT_EQ(packs->mount_pack(data_path("zip/mixed.zip"), false, 4), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(capture.errors.back().message, "Invalid PCK data. Note that loading files with a non-zero offset isn't supported with ZIP archives.");
}

TEST_F(FileAccessZipTest, SecondArchiveShadowsByTheReplaceFlag) {
	const struct {
		bool replace;
		std::string expected;
	} cases[] = { { false, deflated_text() }, { true, "from the second archive" } };
	for (const auto &c : cases) {
		// Each case starts from a new registry with the zip source added again. Otherwise the
		// record left by the first case would still be there when the second mounts its archives.
		memdelete(packs);
		packs = memnew(PackedData);
		packs->add_source(ZipArchive::get_singleton());
		ASSERT_EQ(packs->mount_pack(data_path("zip/mixed.zip")), OK);
		ASSERT_EQ(packs->mount_pack(data_path("zip/second.ZIP"), c.replace), OK);
		// The registry's record decides, and the source reads the archive that record names.
		const PackedData::PackedFile *record = packs->get_file_record("res://dir/x.txt");
		ASSERT_NE(record, nullptr);
		// The two versions differ in size, 12000 bytes against 23, so the size alone tells which
		// archive the record came from.
		EXPECT_EQ(record->size, c.expected.size());
		EXPECT_EQ(read_all("res://dir/x.txt"), c.expected);
	}
}

TEST_F(FileAccessZipTest, UnsafeNamesAreRefused) {
	ErrorCapture capture;
	// Refused names do not fail the mount: the call returns OK and the acceptable entry beside
	// them stays readable.
	ASSERT_EQ(packs->mount_pack(data_path("zip/unsafe.zip")), OK);
	EXPECT_EQ(read_all("res://safe.txt"), "safe");
	EXPECT_FALSE(packs->get_root()->subdirs.has(".."));
	EXPECT_FALSE(packs->contains_file("res://abs.txt"));
	EXPECT_FALSE(packs->contains_file("res://up.txt"));
	EXPECT_FALSE(packs->contains_file("res://../escape.txt"));
}

TEST_F(FileAccessZipTest, DamagedArchivesMountNothing) {
	for (const char *file : { "zip/not_a_zip.zip", "zip/truncated.zip", "zip/missing.zip" }) {
		SCOPED_TRACE(file);
		ErrorCapture capture;
		EXPECT_EQ(packs->mount_pack(data_path(file)), ERR_FILE_UNRECOGNIZED);
		// A refused archive must leave nothing behind, even when its damage shows only after the
		// file has been opened.
		EXPECT_TRUE(registry_empty());
	}
}

TEST_F(FileAccessZipTest, EntryAccessRefusesWritesAndMissingEntries) {
	ASSERT_EQ(packs->mount_pack(data_path("zip/mixed.zip")), OK);
	Ref<FileAccess> f = FileAccess::open("res://dir/x.txt", FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	ErrorCapture capture;
	EXPECT_FALSE(f->store_8(1));
	// The failed reopen also closes the file, so the object that could read a moment ago now
	// reports that it is not configured.
	EXPECT_EQ(f->reopen("res://dir/x.txt", FileAccess::WRITE), FAILED);
	EXPECT_FALSE(f->is_open());
	EXPECT_EQ(f->get_error(), ERR_UNCONFIGURED);
	EXPECT_EQ(ZipArchive::get_singleton()->get_file_handle("res://nope.txt"), nullptr);
	EXPECT_EQ(capture.errors.back().message, "File 'res://nope.txt' doesn't exist.");
}

TEST_F(FileAccessZipTest, LocateEntryByName) {
	// The callbacks keep the archive's open file in slot, so slot has to outlive the zip handle.
	// It is filled by the open and emptied by unzClose.
	Ref<FileAccess> slot;
	zlib_filefunc64_def io = zipio_create_io(&slot);
	unzFile zip = unzOpen2_64(data_path("zip/mixed.zip").utf8().get_data(), &io);
	ASSERT_NE(zip, nullptr);
	EXPECT_TRUE(slot.is_valid());
	// The last argument asks for matching case. Without it "readme.txt" finds "Readme.TXT" and
	// makes it the current entry, which the name query below then reads in its stored spelling.
	EXPECT_EQ(zipio_locate_entry(zip, "readme.txt", false), UNZ_OK);
	unz_file_info64 info;
	String name;
	ASSERT_EQ(zip_get_current_file_name(zip, &info, name), UNZ_OK);
	EXPECT_EQ(name, "Readme.TXT");
	EXPECT_EQ(zipio_locate_entry(zip, "readme.txt", true), UNZ_END_OF_LIST_OF_FILE);
	EXPECT_EQ(zipio_locate_entry(zip, "stored.bin", true), UNZ_OK);
	unzClose(zip);
	EXPECT_TRUE(slot.is_null());
}

} // namespace
