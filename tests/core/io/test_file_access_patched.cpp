// Delta-patched pack entries: one and two patches applied in registry order, a broken second
// patch naming itself, a patch for a name no pack holds, and the lazy, sticky failure state.
#include "core/io/file_access_patched.h"

#include "tests/core/io/pack_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace {

std::string fixture_text(const char *p_name) {
	return read_raw(std::string(ZUNAR_TEST_DATA_DIR) + "/packs/" + p_name);
}

class FileAccessPatchedTest : public PackFixture {};

TEST_F(FileAccessPatchedTest, PatchesApplyInRegistrationOrder) {
	// A null patch_pack is the base alone, so the first row also shows that an unpatched file is
	// not wrapped in FileAccessPatched.
	const struct {
		const char *patch_pack;
		const char *expected;
	} cases[] = { { nullptr, "delta_v1.txt" }, { "packs/delta_patch_one.pck", "delta_v2.txt" }, { "packs/delta_patch_two.pck", "delta_v3.txt" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.expected);
		memdelete(packs);
		packs = memnew(PackedData);
		ASSERT_EQ(packs->mount_pack(data_path("packs/delta_base.pck")), OK);
		if (c.patch_pack) {
			ASSERT_EQ(packs->mount_pack(data_path(c.patch_pack)), OK);
		}
		Ref<FileAccess> f = FileAccess::open("res://d.txt", FileAccess::READ);
		ASSERT_TRUE(f.is_valid());
		EXPECT_EQ(f->is_class("FileAccessPatched"), c.patch_pack != nullptr);
		// The length must be that of the patched text, not that of the base entry.
		EXPECT_EQ(f->get_length(), fixture_text(c.expected).size());
		EXPECT_EQ(read_all("res://d.txt"), fixture_text(c.expected));
	}
}

TEST_F(FileAccessPatchedTest, ReplacingTheFileDropsEarlierPatches) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/delta_base.pck")), OK);
	ASSERT_EQ(packs->mount_pack(data_path("packs/delta_patch_one.pck")), OK);
	ASSERT_TRUE(packs->has_delta_list("res://d.txt"));
	// The patches were made for the earlier content, so a replacement of the file has to discard
	// them. Otherwise they would be applied to the new bytes.
	ASSERT_EQ(packs->mount_pack(data_path("packs/delta_base.pck"), true), OK);
	EXPECT_FALSE(packs->has_delta_list("res://d.txt"));
	EXPECT_EQ(read_all("res://d.txt"), fixture_text("delta_v1.txt"));
}

TEST_F(FileAccessPatchedTest, ABrokenSecondPatchFailsTheWholeFile) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/delta_base.pck")), OK);
	ASSERT_EQ(packs->mount_pack(data_path("packs/delta_patch_bad_second.pck")), OK);
	Ref<FileAccess> f = FileAccess::open("res://d.txt", FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	// Opening applies nothing yet, so there is no error to see. The get_length call below triggers
	// the patches and with them the failure.
	EXPECT_EQ(f->get_error(), OK);
	ErrorCapture capture;
	EXPECT_EQ(f->get_length(), 0u);
	bool named = false;
	for (const CapturedError &e : capture.errors) {
		named = named || e.message == "Failed to apply delta patch (2 of 2) to \"res://d.txt\".";
	}
	EXPECT_TRUE(named);
	// The count is taken after the first failure and compared at the end: later calls return the
	// stored error without trying, or reporting, again.
	const size_t reports = capture.errors.size();
	EXPECT_EQ(f->get_error(), ERR_FILE_UNRECOGNIZED);
	EXPECT_TRUE(f->eof_reached());
	uint8_t b[4];
	EXPECT_EQ(f->get_buffer(b, 4), 0u);
	EXPECT_EQ(f->get_position(), 0u);
	EXPECT_EQ(capture.errors.size(), reports);
}

TEST_F(FileAccessPatchedTest, APatchForANameNoPackHoldsOnlyListsIt) {
	ASSERT_EQ(packs->mount_pack(data_path("packs/delta_only_new_name.pck")), OK);
	EXPECT_FALSE(packs->contains_file("res://n.txt"));
	// The name is present in the directory tree but has no base entry, so it is listed and still
	// cannot be opened.
	EXPECT_TRUE(packs->get_root()->files.has("n.txt"));
	EXPECT_EQ(read_all("res://n.txt"), "<null>");
}

TEST_F(FileAccessPatchedTest, StatesOfAPatchedFile) {
	Ref<FileAccessPatched> patched;
	patched.instantiate();
	// A null base file is refused and the error is remembered, but the object stays usable: the
	// open further down succeeds on it.
	EXPECT_EQ(patched->open_old_file(Ref<FileAccess>()), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(patched->get_error(), ERR_FILE_CANT_OPEN);
	EXPECT_FALSE(patched->is_open());

	ASSERT_EQ(packs->mount_pack(data_path("packs/delta_base.pck")), OK);
	Ref<FileAccess> old = FileAccess::open("res://d.txt", FileAccess::READ);
	ASSERT_EQ(patched->open_old_file(old), OK);
	EXPECT_TRUE(patched->is_open());
	EXPECT_EQ(patched->get_error(), OK);
	EXPECT_EQ(patched->get_length(), fixture_text("delta_v1.txt").size());
	// Writes change only the bytes in memory.
	EXPECT_TRUE(patched->store_8('Z'));
	patched->seek(0);
	EXPECT_EQ(patched->get_8(), 'Z');
	EXPECT_EQ(read_all("res://d.txt"), fixture_text("delta_v1.txt"));
	EXPECT_EQ(patched->resize(3), ERR_UNAVAILABLE);

	patched->close();
	EXPECT_FALSE(patched->is_open());
	// close also resets the error. The get_length call on the closed object then sets FAILED,
	// which shows that the two states are distinct.
	EXPECT_EQ(patched->get_error(), OK);
	ErrorCapture capture;
	EXPECT_EQ(patched->get_length(), 0u);
	EXPECT_EQ(capture.last_error(), "Condition \"!is_open()\" is true. Returning: FAILED");
	EXPECT_EQ(patched->get_error(), FAILED);
}

} // namespace
