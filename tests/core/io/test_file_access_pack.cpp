// The pack registry and the pack-file reader: packs of every format version and layout written by
// tools/make_pack_fixtures.py, hand-damaged packs that must mount nothing, the path keys, the
// shadowing and removal rules, entry reads and seeks, the directory walk and sparse packs.
#include "tests/core/io/pack_test_support.h"

#include "core/io/dir_access.h"
#include "core/io/pck_packer.h"
#include "core/io/resource_uid.h"
#include "tests/core/io/line_edge_cases.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string FILE_AB = "hello from a/b\n";
const std::string FILE_ROOT = "root file";

// Three runs of the byte values 0 to 255, 768 bytes in all. Zero bytes and values above 127 would
// expose a reader that treated the entry as text.
std::string file_e() {
	std::string e;
	for (int r = 0; r < 3; r++) {
		for (int i = 0; i < 256; i++) {
			e.push_back(char(i));
		}
	}
	return e;
}

class PackedDataTest : public PackFixture {};

// The offset goes to mount_pack unchanged. It is 0 except for the version 2 packs, which need 8,
// and offset.bin, which needs 10.
struct GoodPack {
	const char *file;
	uint64_t offset;
};

TEST_F(PackedDataTest, EveryLayoutMountsAndServesItsFiles) {
	const GoodPack cases[] = {
		{ "packs/v4.pck", 0 },
		{ "packs/v3.pck", 0 },
		{ "packs/v2_absolute.pck", 8 },
		{ "packs/v2_relative.pck", 8 },
		{ "packs/engine_4_7_99.pck", 0 },
		{ "packs/engine_3_9.pck", 0 },
		{ "packs/enc_entries.pck", 0 },
		{ "packs/enc_dir.pck", 0 },
		{ "packs/appended.bin", 0 },
		{ "packs/offset.bin", 10 },
	};
	for (const GoodPack &c : cases) {
		SCOPED_TRACE(c.file);
		// A new registry for each layout, so a file served here cannot come from the pack mounted
		// before it.
		memdelete(packs);
		packs = memnew(PackedData);
		ASSERT_EQ(packs->mount_pack(data_path(c.file), false, c.offset), OK);
		EXPECT_EQ(read_all("res://a/b.txt"), FILE_AB);
		EXPECT_EQ(read_all("res://root.txt"), FILE_ROOT);
		EXPECT_EQ(read_all("res://c/d/e.bin"), file_e());
		EXPECT_TRUE(FileAccess::exists("res://c/d/e.bin"));
		EXPECT_EQ(FileAccess::get_size("res://c/d/e.bin"), 768);
		// A directory in the pack has no size and gives -1, while the file below it gives 3 * 256
		// = 768.
		EXPECT_EQ(FileAccess::get_size("res://c/d"), -1);
		Ref<FileAccess> f = FileAccess::open("res://a/b.txt", FileAccess::READ);
		ASSERT_TRUE(f.is_valid());
		// The class name proves that the pack reader was opened and not a file on the disk.
		EXPECT_TRUE(f->is_class("FileAccessPack"));
		EXPECT_EQ(f->get_length(), FILE_AB.size());
		EXPECT_EQ(f->get_path(), "res://a/b.txt");
	}
}

// Each file must be refused as a whole: besides the error code, no path from it may be left
// behind. The registry is kept across the loop, so the emptiness check also covers the files tried
// earlier.
TEST_F(PackedDataTest, DamagedOrForeignPacksMountNothing) {
	const char *cases[] = {
		"packs/version_1.pck", "packs/version_5.pck", "packs/engine_4_8.pck", "packs/engine_5_0.pck",
		"packs/bad_magic.pck", "packs/truncated_header.pck", "packs/truncated_directory.pck",
		"packs/huge_count.pck", "packs/count_past_end.pck", "packs/bad_data_offset.pck",
		"packs/huge_path_length.pck", "packs/dir_offset_past_end.pck", "packs/appended_bad_length.bin",
		"packs/delta_v1.txt", "packs/does_not_exist.pck",
	};
	for (const char *file : cases) {
		SCOPED_TRACE(file);
		ErrorCapture capture;
		EXPECT_EQ(packs->mount_pack(data_path(file)), ERR_FILE_UNRECOGNIZED);
		EXPECT_TRUE(registry_empty());
		EXPECT_FALSE(packs->contains_file("res://a/b.txt"));
		EXPECT_FALSE(packs->contains_file("res://ok.txt"));
	}
}

TEST_F(PackedDataTest, RefusalsNameTheirReason) {
	struct Case {
		const char *file;
		uint64_t offset;
		const char *message;
	};
	const Case cases[] = {
		{ "packs/version_5.pck", 0, "Pack version unsupported: 5." },
		{ "packs/engine_4_8.pck", 0, "Pack created with a newer version of the engine: 4.8.0." },
		{ "packs/engine_5_0.pck", 0, "Pack created with a newer version of the engine: 5.0.0." },
		{ "packs/appended.bin", 3, "Loading self-contained executable with offset not supported." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		ErrorCapture capture;
		EXPECT_EQ(packs->mount_pack(data_path(c.file), false, c.offset), ERR_FILE_UNRECOGNIZED);
		bool reported = false;
		// The whole list is searched, since the expected message need not be the only report or
		// the last one.
		for (const CapturedError &e : capture.errors) {
			reported = reported || e.message == c.message;
		}
		EXPECT_TRUE(reported);
	}
}

// A pack without entries is valid: the result is OK, unlike a damaged pack, although the registry
// is just as empty afterwards.
TEST_F(PackedDataTest, EmptyDirectoryMountsWithNothingInIt) {
	EXPECT_EQ(packs->mount_pack(data_path("packs/empty.pck")), OK);
	EXPECT_TRUE(registry_empty());
}

TEST_F(PackedDataTest, PathSpellingsShareOneKeyAndCaseMatters) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	for (const char *path : { "res://a/b.txt", "a/b.txt", "res://a/./c/../b.txt", "res://a//b.txt" }) {
		SCOPED_TRACE(path);
		EXPECT_TRUE(packs->contains_file(path));
		EXPECT_EQ(read_all(path), FILE_AB);
	}
	EXPECT_FALSE(packs->contains_file("res://A/b.txt"));
	EXPECT_EQ(read_all("res://A/b.txt"), "<null>");
}

TEST_F(PackedDataTest, StoredPathWithOrWithoutFillRegistersTheSamePath) {
	for (const char *file : { "packs/path_unfilled.pck", "packs/path_filled.pck" }) {
		SCOPED_TRACE(file);
		memdelete(packs);
		packs = memnew(PackedData);
		ASSERT_EQ(packs->mount_pack(data_path(file)), OK);
		EXPECT_EQ(read_all("res://ab.png"), "XY");
	}
}

TEST_F(PackedDataTest, RemovalEntriesUnregisterInDirectoryOrder) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/removal.pck")), OK);
	EXPECT_EQ(read_all("res://x.txt"), "first");

	// v4.pck registers root.txt first, so that the removal pack mounted after it has an entry of
	// an earlier pack to take away.
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	ASSERT_TRUE(packs->contains_file("res://root.txt"));
	ASSERT_EQ(packs->mount_pack(data_path("packs/removal_only.pck")), OK);
	EXPECT_FALSE(packs->contains_file("res://root.txt"));
	// The name must leave the directory tree as well as the path lookup, or a directory walk would
	// still list a file that no longer opens.
	EXPECT_FALSE(packs->get_root()->files.has("root.txt"));
	EXPECT_TRUE(packs->contains_directory("res://a"));
}

TEST_F(PackedDataTest, ReplaceFlagDecidesWhichPackServesAPath) {
	const std::string first_pack = folder.join("first.pck");
	const std::string second_pack = folder.join("second.pck");
	// Two hand-made packs: same path, different bytes (written through the writer's format).
	auto make = [](const std::string &p_path, const std::string &p_content) {
		std::string pack = "QZPC";
		// Both helpers append the number in the host's own byte order.
		auto u32 = [&](uint32_t v) { pack.append(reinterpret_cast<const char *>(&v), 4); };
		auto u64 = [&](uint64_t v) { pack.append(reinterpret_cast<const char *>(&v), 8); };
		// The header takes 4 + 5 * 4 + 2 * 8 + 64 = 104 bytes, so the content starts at 104. The
		// directory follows it, at 109 for "first" and at 111 for "second!".
		u32(4), u32(4), u32(7), u32(2), u32(2), u64(104), u64(104 + p_content.size());
		pack.append(64, '\0');
		pack += p_content;
		u32(1), u32(8);
		// The explicit length 8 keeps the three zero bytes; built from a plain C string, the name
		// would stop after "x.png" and no longer match the length 8 written before it.
		pack += std::string("x.png\0\0\0", 8);
		// The entry's position is 0 although the content lies at byte 104, because it counts from
		// the 104 given in the header.
		u64(0), u64(p_content.size());
		pack.append(16, '\0');
		u32(0);
		write_raw(p_path, pack);
	};
	make(first_pack, "first");
	make(second_pack, "second!");
	// Without the flag the pack mounted first keeps the path; with it the later pack takes over.
	const struct {
		bool replace;
		const char *expected;
	} cases[] = { { false, "first" }, { true, "second!" } };
	for (const auto &c : cases) {
		memdelete(packs);
		packs = memnew(PackedData);
		ASSERT_EQ(packs->mount_pack(to_string(first_pack)), OK);
		ASSERT_EQ(packs->mount_pack(to_string(second_pack), c.replace), OK);
		EXPECT_EQ(read_all("res://x.png"), c.expected);
		// The contents differ in length, 5 and 7 bytes, so the size also shows which pack
		// answered.
		EXPECT_EQ(FileAccess::get_size("res://x.png"), int64_t(std::string(c.expected).size()));
	}
}

TEST_F(PackedDataTest, EntryReadsAndSeeksStayInsideTheEntry) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	Ref<FileAccess> f = FileAccess::open("res://root.txt", FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	const uint64_t size = f->get_length();
	ASSERT_EQ(size, FILE_ROOT.size());

	uint8_t buffer[100];
	// "root file" has 9 bytes, so this seeks to 5, where "file" begins. Asking for 100 bytes must
	// give 4 and stop at the entry's end, whatever else the pack file holds after it.
	f->seek(size - 4);
	EXPECT_EQ(f->get_buffer(buffer, 100), 4u);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "file");
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_position(), size);
	EXPECT_EQ(f->get_buffer(buffer, 1), 0u);

	// Seeking past the end is allowed: the position becomes 19 and is reported as such, but the
	// end-of-file state is set at once, before any read.
	f->seek(size + 10);
	EXPECT_TRUE(f->eof_reached());
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
	EXPECT_EQ(f->get_position(), size + 10);
	EXPECT_EQ(f->get_buffer(buffer, 1), 0u);

	// Seeking back inside the entry clears both the end-of-file state and the error, so the same
	// object can be read again.
	f->seek(0);
	EXPECT_FALSE(f->eof_reached());
	EXPECT_EQ(f->get_error(), OK);
	EXPECT_EQ(f->get_buffer(buffer, 4), 4u);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "root");
	// A null buffer is accepted when the length is zero.
	EXPECT_EQ(f->get_buffer(nullptr, 0), 0u);

	// The offset counts from the end, so -4 gives position 5 again.
	f->seek_end(-4);
	EXPECT_EQ(f->get_position(), size - 4);
	ASSERT_EQ(f->get_buffer(buffer, 4), 4u);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "file");

	// Entries are read-only and cannot be reopened through the same object; the capture collects
	// the reports these two calls make.
	ErrorCapture capture;
	EXPECT_FALSE(f->store_8(1));
	EXPECT_EQ(f->reopen("res://root.txt", FileAccess::READ), ERR_UNAVAILABLE);
	EXPECT_EQ(capture.errors.back().message, "Can't open pack-referenced file.");
}

TEST_F(PackedDataTest, WritesAndSkipPackOpensGoToTheDisk) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	write_raw(folder.join("root.txt"), "disk copy");
	EXPECT_EQ(read_all("res://root.txt"), FILE_ROOT);
	Ref<FileAccess> f = FileAccess::open("res://root.txt", FileAccess::READ | FileAccess::SKIP_PACK);
	ASSERT_TRUE(f.is_valid());
	EXPECT_EQ(f->get_as_utf8_string(), "disk copy");
	f = FileAccess::open("res://root.txt", FileAccess::WRITE);
	ASSERT_TRUE(f.is_valid());
	EXPECT_FALSE(f->is_class("FileAccessPack"));
}

TEST_F(PackedDataTest, AnEntryWhosePackVanishedFailsToOpen) {
	const std::string copy = folder.join("copy.pck");
	// The test deletes the pack, so it works on a copy and leaves the shared test data in place.
	write_raw(copy, read_raw(std::string(ZUNAR_TEST_DATA_DIR) + "/packs/v4.pck"));
	ASSERT_EQ(packs->mount_pack(to_string(copy)), OK);
	// The registry entry outlives the file. The pack is needed again when an entry is opened, so
	// the loss shows up there and not at the mount.
	std::remove(copy.c_str());
	ErrorCapture capture;
	Error err = OK;
	Ref<FileAccess> f = FileAccess::open("res://root.txt", FileAccess::READ, &err);
	EXPECT_TRUE(f.is_null());
	EXPECT_EQ(err, ERR_FILE_CANT_OPEN);
}

// A refused entry does not fail the mount: the result is OK and the acceptable entry ok.txt is
// served. Neither the path lookup nor the directory tree may keep a trace of the refused ones, so
// both are checked.
TEST_F(PackedDataTest, UnsafeEntryPathsAreRefusedWithAWarning) {
	ErrorCapture capture;
	ASSERT_EQ(packs->mount_pack(data_path("packs/unsafe_paths.pck")), OK);
	EXPECT_EQ(read_all("res://ok.txt"), "ok");
	EXPECT_FALSE(packs->get_root()->subdirs.has(".."));
	EXPECT_FALSE(packs->contains_file("res://../escape.txt"));
	EXPECT_FALSE(packs->contains_file("res://abs.txt"));
	EXPECT_FALSE(packs->contains_file("res://up.txt"));
	// Only warnings are counted, so an error captured alongside them would not change the total.
	int warnings = 0;
	for (const CapturedError &e : capture.errors) {
		warnings += e.type == ERROR_TYPE_WARNING ? 1 : 0;
	}
	EXPECT_EQ(warnings, 4);
}

TEST_F(PackedDataTest, DirectoryWalkOverTheTree) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	Ref<DirAccess> da = packs->open_packed_directory("res://");
	ASSERT_TRUE(da.is_valid());
	EXPECT_EQ(da->get_current_dir(), "res://");
	EXPECT_EQ(da->get_filesystem_type(), "PCK");

	ASSERT_EQ(da->list_dir_begin(), OK);
	std::vector<std::pair<std::string, bool>> listed;
	// An empty name ends the listing. current_is_dir speaks of the entry next_entry has just
	// returned, so it is read before the next step.
	for (String name = da->next_entry(); !name.is_empty(); name = da->next_entry()) {
		listed.emplace_back(name.utf8().get_data(), da->current_is_dir());
	}
	// Directories come before files, and the order is part of the check.
	const std::vector<std::pair<std::string, bool>> expected = { { "a", true }, { "c", true }, { "root.txt", false } };
	EXPECT_EQ(listed, expected);

	EXPECT_EQ(da->change_dir(".."), ERR_INVALID_PARAMETER);
	EXPECT_EQ(da->change_dir("../.."), OK);
	EXPECT_EQ(da->get_current_dir(), "res://");
	EXPECT_EQ(da->change_dir("c/d"), OK);
	EXPECT_EQ(da->get_current_dir(), "res://c/d");
	EXPECT_TRUE(da->file_exists("e.bin"));
	EXPECT_TRUE(da->file_exists("res://a/b.txt"));
	EXPECT_FALSE(da->file_exists("res://a/nope.txt"));
	EXPECT_EQ(da->change_dir("nope"), ERR_INVALID_PARAMETER);
	// A failed change leaves the current directory as it was.
	EXPECT_EQ(da->get_current_dir(), "res://c/d");
	EXPECT_EQ(da->change_dir(".."), OK);
	EXPECT_EQ(da->get_current_dir(), "res://c");
	EXPECT_TRUE(da->dir_exists("res://a"));
	// The tree is read-only, so making and removing entries give ERR_UNAVAILABLE.
	EXPECT_EQ(da->make_dir("x"), ERR_UNAVAILABLE);
	EXPECT_EQ(da->remove("d"), ERR_UNAVAILABLE);
	EXPECT_TRUE(packs->contains_directory("c/d"));
	EXPECT_FALSE(packs->contains_directory("res://z"));
}

TEST_F(PackedDataTest, SparseEntriesReadTheirOwnFiles) {
	ASSERT_EQ(std::system(("mkdir -p " + folder.join("s")).c_str()), 0);
	// The content lies in the project folder and not in the pack. This pack only registers the
	// path, which must then lead to this file.
	write_raw(folder.join("s/plain.txt"), "sparse plain");
	ASSERT_EQ(packs->mount_pack(data_path("packs/sparse.pck")), OK);
	EXPECT_EQ(read_all("res://s/plain.txt"), "sparse plain");
	EXPECT_EQ(read_all("s/plain.txt"), "sparse plain");

	// The salted name comes from the registered form of the path, whatever the caller's spelling.
	const String salted = ("res://s/salted.txt" + String("0123456789abcdef0123456789abcdef")).sha256_text();
	// The file sits directly in the project folder under its 64-digit hash, not inside s, so it
	// can be found only by computing the same name.
	write_raw(folder.join(salted.utf8().get_data()), "sparse salted");
	ASSERT_EQ(packs->mount_pack(data_path("packs/sparse_salted.pck")), OK);
	EXPECT_EQ(read_all("res://s/salted.txt"), "sparse salted");
	EXPECT_EQ(read_all("s/salted.txt"), "sparse salted");
	EXPECT_EQ(read_all("res://s/./salted.txt"), "sparse salted");

	// A version 3 pack has no salt: its sparse entries are the plain paths.
	memdelete(packs);
	packs = memnew(PackedData);
	ASSERT_EQ(packs->mount_pack(data_path("packs/v3_sparse_encdir.pck")), OK);
	EXPECT_EQ(read_all("res://s/plain.txt"), "sparse plain");
}

TEST_F(PackedDataTest, DirectorySourceServesTheProjectFolder) {
	ASSERT_EQ(std::system(("mkdir -p " + folder.join("sub")).c_str()), 0);
	write_raw(folder.join("sub/f.txt"), "disk");
	// Names that start with a dot must be registered too.
	write_raw(folder.join(".hidden"), "h");
	// The mounts below name a folder instead of a pack file, so the directory source has to be
	// added before them.
	packs->add_source(memnew(PackedSourceDirectory));
	{
		ErrorCapture capture;
		EXPECT_EQ(packs->mount_pack("res://", false, 5), ERR_FILE_UNRECOGNIZED);
		EXPECT_EQ(capture.errors.back().message, "Invalid PCK data. Note that loading files with a non-zero offset isn't supported with directories.");
	}
	ASSERT_EQ(packs->mount_pack("res://"), OK);
	EXPECT_TRUE(packs->contains_file("res://sub/f.txt"));
	EXPECT_TRUE(packs->contains_file("res://.hidden"));
	EXPECT_EQ(read_all("res://sub/f.txt"), "disk");
	// Entries from a folder can be read, but the size query gives -1 for them, unlike entries of a
	// pack file.
	EXPECT_EQ(FileAccess::get_size("res://sub/f.txt"), -1);
	// A later pack overlays the folder only where it replaces.
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck"), true), OK);
	EXPECT_EQ(read_all("res://root.txt"), FILE_ROOT);
	EXPECT_EQ(read_all("res://sub/f.txt"), "disk");
}

TEST_F(PackedDataTest, PerPathQueriesGivePackAnswers) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	// The disk file has a real modification time and real permissions, so the zeros below show
	// that the pack answered and not the disk.
	write_raw(folder.join("root.txt"), "disk");
	for (const char *path : { "res://root.txt", "res://c/d" }) {
		SCOPED_TRACE(path);
		EXPECT_EQ(FileAccess::get_modified_time(path), 0u);
		EXPECT_EQ(FileAccess::get_unix_permissions(path), 0u);
		EXPECT_EQ(FileAccess::set_unix_permissions(path, 0644), ERR_UNAVAILABLE);
		EXPECT_EQ(FileAccess::set_read_only_attribute(path, true), ERR_UNAVAILABLE);
		EXPECT_EQ(FileAccess::set_hidden_attribute(path, true), ERR_UNAVAILABLE);
		EXPECT_FALSE(FileAccess::get_read_only_attribute(path));
	}
	// Pack directories do not exist as files.
	EXPECT_FALSE(FileAccess::exists("res://c/d"));
	// The disk copy beside the pack was not touched.
	EXPECT_EQ(read_raw(folder.join("root.txt")), "disk");
}

TEST_F(PackedDataTest, UidPathsAreLookedUpByTheirResourcePath) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	ResourceUID *uids = memnew(ResourceUID);
	const ResourceUID::ID id = uids->create_id();
	uids->add_id(id, "res://a/b.txt");
	const String uid = uids->id_to_text(id);
	EXPECT_EQ(read_all(uid), FILE_AB);
	EXPECT_TRUE(FileAccess::exists(uid));
	EXPECT_EQ(FileAccess::get_size(uid), int64_t(FILE_AB.size()));
	// A UID of a file on the disk reads the disk file.
	write_raw(folder.join("disk.txt"), "on disk");
	const ResourceUID::ID disk_id = uids->create_id();
	uids->add_id(disk_id, "res://disk.txt");
	EXPECT_EQ(read_all(uids->id_to_text(disk_id)), "on disk");
	memdelete(uids);
}

TEST_F(PackedDataTest, DisabledRegistryIsNotConsulted) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/v4.pck")), OK);
	packs->set_disabled(true);
	// The folder holds no root.txt, so with the registry out of play the path leads nowhere. The
	// entries stay registered meanwhile: switching the registry back on needs no new mount.
	EXPECT_EQ(read_all("res://root.txt"), "<null>");
	EXPECT_FALSE(FileAccess::exists("res://root.txt"));
	packs->set_disabled(false);
	EXPECT_TRUE(FileAccess::exists("res://root.txt"));
}

} // namespace

// Lines from pack entries, plain and encrypted, end where the table in line_edge_cases.h says,
// with the same position and end-of-file state as lines from a plain file: entries read a block
// ahead and step back over the bytes past the line's end, never past the entry's own end.
TEST_F(PackedDataTest, LinesFromEntriesEndAtTheEdgesLikeFileLines) {
	const String pack_path = to_string(folder.join("lines.pck"));
	for (const bool encrypt : { false, true }) {
		SCOPED_TRACE(encrypt ? "encrypted entry" : "plain entry");
		// Builds and mounts a new pack around the given content. check_line_edge_cases uses it to
		// set up the content and the second callback to open it. A failed ASSERT in here leaves
		// only this lambda, not the test.
		const auto write_pack = [&](const std::string &p_content) {
			// The pack file is rewritten at the same path each time, so the registry that
			// describes the old one goes first.
			memdelete(packs);
			packs = memnew(PackedData);
			Ref<PCKPacker> packer;
			packer.instantiate();
			ASSERT_EQ(packer->pck_start(pack_path), OK);
			// Entries on both sides, so a read past the entry's end would find bytes to read.
			ASSERT_EQ(packer->add_file_from_buffer("before.txt", bytes_of("before\n"), encrypt), OK);
			ASSERT_EQ(packer->add_file_from_buffer("edge.txt", bytes_of(p_content), encrypt), OK);
			ASSERT_EQ(packer->add_file_from_buffer("after.txt", bytes_of("after\n"), encrypt), OK);
			ASSERT_EQ(packer->flush(), OK);
			ASSERT_EQ(packs->mount_pack(pack_path, false, 0), OK);
		};
		check_line_edge_cases(write_pack, []() { return FileAccess::open("res://edge.txt", FileAccess::READ); });
	}
}
