// ResourceUID: the base-34 text both ways against a Python table, path-derived UIDs and scene ids
// against a PCG32 reference (tools/gen_resource_uid_tables.py), the table operations and their
// errors, and the reading of "uid_cache.bin" fixtures, including damaged ones.

#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include "core/io/resource.h"
#include "core/io/resource_uid.h"
#include "drivers/unix/file_access_unix.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds the path of a fixture in the resource_uid folder below the test data folder, which is
// fixed when the tests are compiled.
std::string data_path(const std::string &p_name) {
	return std::string(ZUNAR_TEST_DATA_DIR) + "/resource_uid/" + p_name;
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<uint8_t> read_bytes(const std::string &p_name) {
	std::ifstream f(data_path(p_name), std::ios::binary);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Splits a text table at white space, one vector per line, and drops blank lines. A field can
// therefore hold no spaces, and a file that cannot be opened gives no rows.
std::vector<std::vector<std::string>> read_table(const std::string &p_name) {
	std::ifstream f(data_path(p_name));
	std::vector<std::vector<std::string>> rows;
	std::string line;
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::vector<std::string> row;
		std::string field;
		while (in >> field) {
			row.push_back(field);
		}
		if (!row.empty()) {
			rows.push_back(row);
		}
	}
	return rows;
}

// Gives every test a fresh table, which is also the singleton that static calls such as
// ensure_path() work on. It is deleted before the base class tears down, in the reverse order of
// SetUp.
class ResourceUIDTest : public ObjectLeakCheckTest {
protected:
	ResourceUID *uid = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		free_class_db_at_exit();
		register_unix_file_access();
		uid = memnew(ResourceUID);
	}
	void TearDown() override {
		memdelete(uid);
		ObjectLeakCheckTest::TearDown();
	}

	// Feeds a fixture to the same parser through memory, so no project folder or cache file is
	// needed. With p_reset the table is emptied first; without it the entries are merged in.
	Error load_fixture(const std::string &p_name, bool p_reset = true) {
		const std::vector<uint8_t> bytes = read_bytes(p_name);
		return uid->load_from_buffer(bytes.data(), bytes.size(), p_reset);
	}
};

TEST_F(ResourceUIDTest, TextFormMatchesReferenceTableBothWays) {
	const auto rows = read_table("id_text.txt");
	// The loop below would pass on an empty table, so this makes sure the reference file was
	// really read.
	ASSERT_GT(rows.size(), 60u);
	for (const auto &row : rows) {
		const int64_t id = std::stoll(row[0]);
		EXPECT_EQ(uid->id_to_text(id), String(row[1].c_str())) << id;
		EXPECT_EQ(uid->text_to_id(String(row[1].c_str())), id) << row[1];
	}
}

TEST_F(ResourceUIDTest, TextEdgeCases) {
	EXPECT_EQ(uid->id_to_text(0), "uid://a");
	// The digits run from 'a' as 0 and 'b' as 1, so "ba" is 1 * 34 + 0 = 34.
	EXPECT_EQ(uid->id_to_text(34), "uid://ba");
	EXPECT_EQ(uid->id_to_text(-1), "uid://<invalid>");
	EXPECT_EQ(uid->text_to_id("uid://ba"), 34);
	// No digits at all add up to 0, which is a usable id and not INVALID_ID.
	EXPECT_EQ(uid->text_to_id("uid://"), 0);
	EXPECT_EQ(uid->text_to_id("uid://<invalid>"), ResourceUID::INVALID_ID);
	EXPECT_EQ(uid->text_to_id("res://ba"), ResourceUID::INVALID_ID);
	// Upper case letters are not digits, so one of them makes the whole text invalid.
	EXPECT_EQ(uid->text_to_id("uid://bA"), ResourceUID::INVALID_ID);
	// 'z' counts like '0' and '9' counts 34: only hand-written texts hold them.
	EXPECT_EQ(uid->text_to_id("uid://z"), 25);
	EXPECT_EQ(uid->text_to_id("uid://9"), 34);
	// Fourteen digits wrap silently and lose the top bit.
	const uint64_t wrapped = [] {
		uint64_t v = 0;
		for (int i = 0; i < 14; i++) {
			v = v * 34 + 33;
		}
		return v & 0x7FFFFFFFFFFFFFFFULL;
	}();
	EXPECT_EQ(uid->text_to_id("uid://88888888888888"), int64_t(wrapped));
}

// Each row holds a path followed by the ids expected for it, in the order they are tried. The
// working folder belongs to the whole process and is put back at the end. The checks in the loop
// are EXPECTs, so a mismatch still reaches that step.
TEST_F(ResourceUIDTest, PathDerivedIdsFollowTheReferenceCandidates) {
	// The paths are relative to the tests folder, where the sample file lives.
	char previous[4096];
	ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
	ASSERT_EQ(chdir((std::string(ZUNAR_TEST_DATA_DIR) + "/..").c_str()), 0);
	for (const auto &row : read_table("path_ids.txt")) {
		const String path(row[0].c_str());
		for (size_t i = 1; i < row.size(); i++) {
			const ResourceUID::ID id = uid->create_id_for_path(path);
			EXPECT_EQ(id, std::stoll(row[i])) << row[0] << " candidate " << i;
			// Taking the candidate makes the next call move on to the following one.
			uid->add_id(id, path);
		}
	}
	ASSERT_EQ(chdir(previous), 0);
}

// Every id is added to the table before the next one is drawn, so the check for a free id has
// something to run into. Negative values are ruled out because -1 is the invalid id.
TEST_F(ResourceUIDTest, CreatedIdsAreNonNegativeAndFree) {
	for (int i = 0; i < 200; i++) {
		const ResourceUID::ID id = uid->create_id();
		ASSERT_GE(id, 0);
		ASSERT_FALSE(uid->has_id(id));
		uid->add_id(id, vformat("res://f%d.res", i));
	}
}

TEST_F(ResourceUIDTest, TableOperationsAndReverseIndex) {
	ErrorCapture errors;
	uid->add_id(5, "res://a.res");
	// The id is taken, so the call is refused with an error and the first path stays.
	uid->add_id(5, "res://other.res");
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"unique_ids.has(p_id)\" is true.");
	EXPECT_EQ(uid->get_id_path(5), "res://a.res");

	uid->set_id(5, "res://b.res");
	EXPECT_EQ(uid->get_id_path(5), "res://b.res");
	// set_id adds the new path to the reverse index without dropping the old one, so both paths
	// lead to 5 here.
	EXPECT_EQ(uid->get_path_id("res://a.res"), 5);
	EXPECT_EQ(uid->get_path_id("res://b.res"), 5);

	// Id 6 was not added. Both set_id and remove_id report that instead of creating it, which
	// brings the count to three.
	uid->set_id(6, "res://c.res");
	uid->remove_id(6);
	ASSERT_EQ(errors.errors.size(), 3u);
	EXPECT_EQ(errors.errors[1].error, "Condition \"!unique_ids.has(p_id)\" is true.");
	EXPECT_EQ(errors.errors[2].error, "Condition \"!unique_ids.has(p_id)\" is true.");

	uid->remove_id(5);
	EXPECT_FALSE(uid->has_id(5));
	EXPECT_EQ(uid->get_path_id("res://b.res"), ResourceUID::INVALID_ID);

	EXPECT_EQ(ResourceUID::ensure_path("res://plain.png"), "res://plain.png");
	uid->add_id(34, "res://icon.png");
	EXPECT_EQ(ResourceUID::ensure_path("uid://ba"), "res://icon.png");
}

// An unknown id is passed over quietly until a cache has been loaded. INVALID_ID is reported even
// before that. Loading an empty but well-formed cache is enough to switch the reports on.
TEST_F(ResourceUIDTest, UnknownIdIsReportedOnlyOnceThePopulated) {
	ErrorCapture errors;
	EXPECT_EQ(uid->get_id_path(77), "");
	EXPECT_TRUE(errors.errors.empty());
	EXPECT_EQ(uid->get_id_path(ResourceUID::INVALID_ID), "");
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].message, "Invalid UID.");
	ASSERT_EQ(load_fixture("empty.bin"), OK);
	EXPECT_EQ(uid->get_id_path(77), "");
	ASSERT_EQ(errors.errors.size(), 2u);
	// 77 is 2 * 34 + 9, which gives the digits 'c' and 'j'.
	EXPECT_EQ(errors.errors[1].error, "Unrecognized UID: \"uid://cj\".");
}

TEST_F(ResourceUIDTest, CacheFileFixtures) {
	ErrorCapture errors;
	// No project: the cache file cannot be opened, silently, and nothing changes.
	EXPECT_EQ(uid->load_from_cache(true), ERR_CANT_OPEN);
	EXPECT_FALSE(uid->is_populated());
	ASSERT_EQ(load_fixture("valid.bin"), OK);
	EXPECT_TRUE(uid->is_populated());
	EXPECT_EQ(uid->get_id_path(34), "res://a.png");
	EXPECT_EQ(uid->get_id_path(123456789012345), "res://dir/b.zscn");
	// The largest 64-bit id and a path outside ASCII must both survive the binary form.
	EXPECT_EQ(uid->get_id_path(INT64_MAX), String::parse_utf8("res://ünïcødé/ç.zres"));
	EXPECT_EQ(uid->get_path_id("res://dir/b.zscn"), 123456789012345);
	EXPECT_TRUE(errors.errors.empty());

	// Without reset the file's entries merge over the table; with reset it starts empty.
	uid->add_id(1000, "res://kept.res");
	ASSERT_EQ(load_fixture("valid.bin", false), OK);
	EXPECT_TRUE(uid->has_id(1000));
	// The cache has no entries, so after the reset both the entry added by hand and those of
	// valid.bin are gone.
	ASSERT_EQ(load_fixture("empty.bin"), OK);
	EXPECT_FALSE(uid->has_id(1000));
	EXPECT_FALSE(uid->has_id(34));
}

TEST_F(ResourceUIDTest, DamagedCacheFilesKeepEarlierEntries) {
	struct Case {
		const char *file;
		std::vector<ResourceUID::ID> kept;
	};
	// Entries read before the damage stay in the table. For example, cut_short.bin still yields 34
	// and 123456789012345, and the two files that break after one entry still yield 7.
	const Case cases[] = {
		{ "cut_short.bin", { 34, 123456789012345 } },
		{ "absurd_count.bin", {} },
		{ "absurd_count_after_one.bin", { 7 } },
		{ "absurd_length.bin", { 7 } },
		{ "no_count.bin", {} },
	};
	for (const Case &c : cases) {
		// Empties the table between files, so an id found below must come from the current one.
		uid->clear();
		ErrorCapture errors;
		EXPECT_EQ(load_fixture(c.file), ERR_FILE_CORRUPT) << c.file;
		EXPECT_FALSE(errors.errors.empty()) << c.file;
		for (ResourceUID::ID id : c.kept) {
			EXPECT_TRUE(uid->has_id(id)) << c.file << " " << id;
		}
		// Populated keeps its value after a damaged file.
		EXPECT_FALSE(uid->is_populated()) << c.file;
	}
}

// The second object is created, but it does not take over as the singleton, and the attempt is
// reported.
TEST_F(ResourceUIDTest, SecondInstanceIsRefused) {
	ErrorCapture errors;
	ResourceUID *second = memnew(ResourceUID);
	EXPECT_EQ(ResourceUID::get_singleton(), uid);
	EXPECT_EQ(errors.last_error(), "Condition \"singleton != nullptr\" is true.");
	// Deleting the refused object must not clear the singleton, which still points to the first
	// one.
	memdelete(second);
	EXPECT_EQ(ResourceUID::get_singleton(), uid);
}

// Each row holds a seed and the ids that follow from it. Seeding restarts the sequence, so the ids
// must be drawn in the order of the row with nothing else drawing in between.
TEST(ResourceSceneUniqueId, SeededIdsFollowTheReference) {
	for (const auto &row : read_table("scene_ids.txt")) {
		Resource::seed_scene_unique_id(uint32_t(std::stoul(row[0])));
		for (size_t i = 1; i < row.size(); i++) {
			EXPECT_EQ(Resource::generate_scene_unique_id(), String(row[i].c_str())) << row[0];
		}
	}
}

} // namespace
