// Tests of DirAccess over the POSIX directory access, in a fresh temporary folder: opening and
// changing directories, the filtered listing, recursive creation and emptying, copy, rename,
// remove, links, the static helpers and self-removing temporary directories.
#include "core/io/dir_access.h"

#include "core/config/project_settings.h"
#include "core/io/file_access.h"
#include "core/os/time.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asks the system directly, so results of DirAccess are checked against something independent of
// it. stat follows links, and a missing path gives false.
bool is_dir(const std::string &p_path) {
	struct stat st;
	return stat(p_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the order of the list, since several tests compare it with a sorted expectation.
std::vector<std::string> names(const Vector<String> &p_list) {
	std::vector<std::string> result;
	for (const String &name : p_list) {
		result.push_back(name.utf8().get_data());
	}
	return result;
}

// Gives each test a fresh folder, with its path held twice: dir for the raw system calls and root
// for the engine's String parameters. The file access classes are registered before any test body
// runs.
class DirAccessTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	std::string dir;
	String root;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		// A fatal failure in SetUp makes the framework skip the test body, so no test goes on to
		// build paths from an empty folder name.
		ASSERT_FALSE(folder.get().empty());
		dir = folder.get();
		root = to_string(dir);
	}
	std::string path(const char *p_name) const { return dir + "/" + p_name; }
};

TEST_F(DirAccessTest, OpenAndChangeDir) {
	// Starts as a failure so that OK afterwards proves open wrote the result.
	Error err = FAILED;
	Ref<DirAccess> da = DirAccess::open(root, &err);
	ASSERT_TRUE(da.is_valid());
	EXPECT_EQ(err, OK);
	EXPECT_EQ(da->get_current_dir(), root);

	ASSERT_EQ(da->make_dir("sub"), OK);
	EXPECT_EQ(da->change_dir("sub"), OK);
	EXPECT_EQ(da->get_current_dir(), to_string(path("sub")));
	EXPECT_EQ(da->change_dir(".."), OK);
	EXPECT_EQ(da->get_current_dir(), root);
	// A missing directory fails and leaves the object where it was.
	EXPECT_EQ(da->change_dir("missing"), ERR_INVALID_PARAMETER);
	// An existing path that is a plain file is refused with the same error as a missing one.
	write_raw(path("file.txt"), "x");
	EXPECT_EQ(da->change_dir("file.txt"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(da->get_current_dir(), root);

	// Objects keep their own directories; the process's working directory never moves.
	char before[4096];
	ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
	Ref<DirAccess> other = DirAccess::open(to_string(path("sub")));
	EXPECT_EQ(da->get_current_dir(), root);
	char after[4096];
	ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
	EXPECT_STREQ(before, after);

	// Reset to OK, so the error seen below must come from the failed open.
	err = OK;
	EXPECT_TRUE(DirAccess::open(to_string(path("missing")), &err).is_null());
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
}

TEST_F(DirAccessTest, ResourceObjectsStayInsideTheirRoot) {
	OS_Linux os;
	ProjectSettings *settings = memnew(ProjectSettings);
	settings->set_resource_path(root);
	ASSERT_EQ(DirAccess::make_dir_absolute(to_string(path("levels"))), OK);
	{
		Ref<DirAccess> da = DirAccess::create(DirAccess::ACCESS_RESOURCES);
		ASSERT_TRUE(da.is_valid());
		EXPECT_EQ(da->get_current_dir(), String("res://"));
		EXPECT_EQ(da->change_dir(".."), ERR_INVALID_PARAMETER);
		EXPECT_EQ(da->change_dir("levels"), OK);
		EXPECT_EQ(da->get_current_dir(), String("res://levels"));
		EXPECT_EQ(da->change_dir("../.."), ERR_INVALID_PARAMETER);
		EXPECT_EQ(da->change_dir("res://"), OK);
		EXPECT_EQ(da->get_current_dir(), String("res://"));
		EXPECT_TRUE(da->dir_exists("res://levels"));
		EXPECT_EQ(da->root_prefix(), String("res://"));
		EXPECT_EQ(da->root_directory(), root);
		// Mapping replaces only the first "res:/".
		EXPECT_EQ(da->fix_path("res://a/res://b"), root + "/a/res://b");
	}
	EXPECT_TRUE(DirAccess::dir_exists_absolute("res://levels"));
	memdelete(settings);
}

// The folder holds names that differ only in case, "b.txt" and "B.txt", so the expected lists need
// a case-sensitive file system.
TEST_F(DirAccessTest, FilteredListingAndSortedContents) {
	for (const char *file : { "b.txt", "B.txt", "a.txt", ".hidden" }) {
		write_raw(path(file), "");
	}
	mkdir(path("zdir").c_str(), 0755);
	mkdir(path("Adir").c_str(), 0755);
	mkdir(path(".hdir").c_str(), 0755);

	Ref<DirAccess> da = DirAccess::open(root);
	ASSERT_TRUE(da.is_valid());
	// Code-point order: upper case before lower case.
	EXPECT_EQ(names(da->get_files()), (std::vector<std::string>{ "B.txt", "a.txt", "b.txt" }));
	EXPECT_EQ(names(da->get_directories()), (std::vector<std::string>{ "Adir", "zdir" }));

	// The two flags are independent: "." and ".." depend on the navigational flag alone, and other
	// names with a leading dot on the hidden flag alone. The second and third rows show each one
	// by itself.
	const struct {
		bool navigational;
		bool hidden;
		std::vector<std::string> expected;
	} cases[] = {
		{ false, false, { "Adir", "B.txt", "a.txt", "b.txt", "zdir" } },
		{ true, false, { ".", "..", "Adir", "B.txt", "a.txt", "b.txt", "zdir" } },
		{ false, true, { ".hdir", ".hidden", "Adir", "B.txt", "a.txt", "b.txt", "zdir" } },
		{ true, true, { ".", "..", ".hdir", ".hidden", "Adir", "B.txt", "a.txt", "b.txt", "zdir" } },
	};
	for (const auto &c : cases) {
		da->set_include_navigational(c.navigational);
		da->set_include_hidden(c.hidden);
		EXPECT_EQ(da->get_include_navigational(), c.navigational);
		EXPECT_EQ(da->get_include_hidden(), c.hidden);
		ASSERT_EQ(da->list_dir_begin(), OK);
		std::vector<std::string> seen;
		// An empty string marks the end of the listing. current_is_dir describes the entry just
		// returned, so it is asked before the next get_next.
		for (String entry = da->get_next(); !entry.is_empty(); entry = da->get_next()) {
			const std::string name = entry.utf8().get_data();
			seen.push_back(name);
			EXPECT_EQ(da->current_is_dir(), is_dir(path(name.c_str()))) << name;
		}
		// The system returns entries in no fixed order, so they are sorted before the comparison.
		// Byte order puts names with a leading dot first, then upper case, then lower case.
		std::sort(seen.begin(), seen.end());
		EXPECT_EQ(seen, c.expected);
		// The listing closed itself at the end.
		EXPECT_EQ(da->next_entry(), String());
	}
	EXPECT_TRUE(da->get_next().is_empty()); // no listing open

	// A second object moves into the new directory, which leaves da at root. The added "empty"
	// directory does not disturb the file list checked at root below.
	Ref<DirAccess> empty = DirAccess::open(root);
	ASSERT_EQ(empty->make_dir("empty"), OK);
	ASSERT_EQ(empty->change_dir("empty"), OK);
	EXPECT_TRUE(empty->get_files().is_empty());
	EXPECT_TRUE(empty->get_directories().is_empty());
	EXPECT_EQ(names(DirAccess::get_files_at(root)), (std::vector<std::string>{ "B.txt", "a.txt", "b.txt" }));

	// Created just before the failing call, so the count of one belongs to that call. The helper
	// reports the missing directory and returns an empty list.
	ErrorCapture capture;
	EXPECT_TRUE(DirAccess::get_directories_at(to_string(path("missing"))).is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Couldn't open directory at path \"" + path("missing") + "\".");
	EXPECT_EQ(capture.errors[0].error, "Condition \"da.is_null()\" is true. Returning: PackedStringArray()");
}

TEST_F(DirAccessTest, MakeDirRecursive) {
	Ref<DirAccess> da = DirAccess::open(root);
	// An empty path has no levels to create and counts as success.
	EXPECT_EQ(da->make_dir_recursive(""), OK);
	EXPECT_EQ(da->make_dir_recursive(to_string(path("a/b/c"))), OK);
	EXPECT_TRUE(is_dir(path("a/b/c")));
	// Existing levels are passed over; a relative path starts at the current directory.
	EXPECT_EQ(da->make_dir_recursive(to_string(path("a/b/d"))), OK);
	// The absolute paths used before did not move the current directory, so this one lands under
	// root.
	EXPECT_EQ(da->make_dir_recursive("x/y"), OK);
	EXPECT_TRUE(is_dir(path("x/y")));
	EXPECT_EQ(da->make_dir_recursive("x\\z\\..\\w"), OK); // back-slashes and ".." are normalised
	EXPECT_TRUE(is_dir(path("x/w")));
	// "x\z\..\w" reduces to "x/w" before any level is created, so z never appears on the disk.
	EXPECT_FALSE(is_dir(path("x/z")));
	EXPECT_EQ(DirAccess::make_dir_recursive_absolute(to_string(path("p/q"))), OK);
	EXPECT_TRUE(is_dir(path("p/q")));

	// A plain file stands where a directory level is needed. The single error names the level
	// below it, the first one that cannot be made.
	write_raw(path("blocker"), "");
	{
		ErrorCapture capture;
		EXPECT_EQ(da->make_dir_recursive(to_string(path("blocker/inner"))), ERR_CANT_CREATE);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Could not create directory: '" + path("blocker/inner") + "'.");
	}
	{
		ErrorCapture capture;
		// After the two leading slashes no further slash follows the name, so the position in the
		// reported condition is negative and the path is refused.
		EXPECT_EQ(da->make_dir_recursive("//server"), ERR_INVALID_PARAMETER);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"pos < 0\" is true. Returning: ERR_INVALID_PARAMETER");
	}
}

// make_dir creates a single level: an existing name and a missing parent are told apart by their
// errors, where make_dir_recursive accepts both. remove takes files and empty directories alike.
TEST_F(DirAccessTest, MakeDirAndRemove) {
	Ref<DirAccess> da = DirAccess::open(root);
	EXPECT_EQ(da->make_dir("one"), OK);
	EXPECT_EQ(da->make_dir("one"), ERR_ALREADY_EXISTS);
	EXPECT_EQ(da->make_dir("missing/two"), ERR_CANT_CREATE);
	// Each query answers for its own kind only: a directory is not a file that exists, and the
	// file below is not a directory.
	EXPECT_TRUE(da->dir_exists("one"));
	EXPECT_FALSE(da->file_exists("one"));
	write_raw(path("one/f.txt"), "data");
	EXPECT_TRUE(da->file_exists("one/f.txt"));
	EXPECT_FALSE(da->dir_exists("one/f.txt"));
	EXPECT_EQ(da->remove("one"), FAILED); // not empty
	EXPECT_EQ(da->remove("nothing"), FAILED);
	// The file has to go first, because a directory can be removed only once it is empty.
	EXPECT_EQ(da->remove("one/f.txt"), OK);
	EXPECT_EQ(da->remove("one"), OK);
	EXPECT_FALSE(da->dir_exists("one"));
	write_raw(path("abs.txt"), "");
	EXPECT_EQ(DirAccess::remove_absolute(to_string(path("abs.txt"))), OK);
	EXPECT_FALSE(FileAccess::exists(to_string(path("abs.txt"))));
	// Both values depend on the machine, so the test asks only for something plausible.
	EXPECT_GT(da->get_space_left(), 0u);
	EXPECT_FALSE(da->get_filesystem_type().is_empty());
}

TEST_F(DirAccessTest, RenameFilesAndDirectories) {
	Ref<DirAccess> da = DirAccess::open(root);
	write_raw(path("Readme.txt"), "one");
	// Only the case changes. The old name must be gone afterwards, which again needs a file system
	// that tells the two names apart.
	EXPECT_EQ(da->rename("Readme.txt", "README.txt"), OK);
	EXPECT_EQ(read_raw(path("README.txt")), "one");
	EXPECT_FALSE(da->file_exists("Readme.txt"));
	// Onto an existing file: replaced. Onto an existing directory: refused.
	write_raw(path("other.txt"), "two");
	EXPECT_EQ(da->rename("other.txt", "README.txt"), OK);
	EXPECT_EQ(read_raw(path("README.txt")), "two");
	ASSERT_EQ(da->make_dir("target"), OK);
	// The target directory is empty and the rename still fails, because a file cannot take the
	// place of a directory.
	EXPECT_EQ(da->rename("README.txt", "target"), FAILED);
	EXPECT_EQ(da->rename("missing", "elsewhere"), FAILED);
	ASSERT_EQ(da->make_dir("from_dir"), OK);
	EXPECT_EQ(DirAccess::rename_absolute(to_string(path("from_dir")), to_string(path("to_dir"))), OK);
	EXPECT_TRUE(is_dir(path("to_dir")));
}

TEST_F(DirAccessTest, CopyFiles) {
	Ref<DirAccess> da = DirAccess::open(root);
	std::string big;
	// The text repeats every 26 bytes, which divides no power of two, so a misplaced block of such
	// a size shows up. Blocks of 65536 bytes, for example, start 16 letters apart: the first at
	// 'a', the second at 'q'.
	for (int i = 0; i < 200000; i++) {
		big += char('a' + i % 26);
	}
	write_raw(path("big.bin"), big);
	EXPECT_EQ(da->copy(to_string(path("big.bin")), to_string(path("copy.bin"))), OK);
	EXPECT_EQ(read_raw(path("copy.bin")), big);

	// With no bytes to write, the copy must still create its destination, so existence is checked
	// as well as size.
	write_raw(path("empty.bin"), "");
	EXPECT_EQ(da->copy(to_string(path("empty.bin")), to_string(path("empty_copy.bin"))), OK);
	EXPECT_TRUE(FileAccess::exists(to_string(path("empty_copy.bin"))));
	EXPECT_EQ(FileAccess::get_size(to_string(path("empty_copy.bin"))), 0);

	// Permission flags are applied when given; -1 leaves the system's choice.
	EXPECT_EQ(DirAccess::copy_absolute(to_string(path("big.bin")), to_string(path("private.bin")), 0600), OK);
	// The value is octal: read and write for the owner, nothing for others.
	EXPECT_EQ(FileAccess::get_unix_permissions(to_string(path("private.bin"))), 0600u);

	{
		ErrorCapture capture;
		// As the condition below shows, the two path texts are compared, so the copy is refused
		// before the file could be overwritten by itself.
		EXPECT_EQ(da->copy(to_string(path("big.bin")), to_string(path("big.bin"))), ERR_INVALID_PARAMETER);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Source and destination path are equal.");
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_from == p_to\" is true. Returning: ERR_INVALID_PARAMETER");
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(da->copy(to_string(path("missing")), to_string(path("out"))), ERR_FILE_NOT_FOUND);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Failed to open '" + path("missing") + "'.");
		// A missing source leaves no empty destination behind.
		EXPECT_FALSE(FileAccess::exists(to_string(path("out"))));
	}
}

TEST_F(DirAccessTest, RemoveAllContentsRemovesLinksWithoutFollowingThem) {
	// Lies beside the temporary folder, not in it, so the folder's own removal does not cover it
	// and the test deletes it at the end.
	const std::string outside = dir + "-outside";
	ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
	write_raw(outside + "/keep.txt", "keep");

	Ref<DirAccess> da = DirAccess::open(root);
	ASSERT_EQ(da->make_dir_recursive("tree/deep/deeper"), OK);
	write_raw(path("tree/deep/deeper/f.txt"), "x");
	write_raw(path("tree/.hidden"), "x");
	// The first argument is what the link points at, the second is the link to create.
	ASSERT_EQ(da->create_link(to_string(outside), to_string(path("tree/link"))), OK);
	EXPECT_TRUE(da->is_link("tree/link"));
	// With a trailing slash the system would resolve the link to its directory, so the slash must
	// not reach the link query.
	EXPECT_TRUE(da->is_link("tree/link/"));
	EXPECT_FALSE(da->is_link("tree"));
	EXPECT_EQ(da->read_link("tree/link"), to_string(outside));

	// remove_all_contents empties the current directory, so the object must stand in "tree" first;
	// from root it would clear the whole test folder.
	ASSERT_EQ(da->change_dir("tree"), OK);
	EXPECT_EQ(da->remove_all_contents(), OK);
	// The emptied directory itself remains, and the object still stands in it.
	EXPECT_EQ(da->get_current_dir(), to_string(path("tree")));
	EXPECT_TRUE(DirAccess::get_files_at(to_string(path("tree"))).is_empty());
	EXPECT_TRUE(DirAccess::get_directories_at(to_string(path("tree"))).is_empty());
	// Only the link was deleted. Had the removal descended through it, this file would be gone.
	EXPECT_EQ(read_raw(outside + "/keep.txt"), "keep");

	// rmdir works only on an empty directory, so the file goes first.
	unlink((outside + "/keep.txt").c_str());
	rmdir(outside.c_str());
}

TEST_F(DirAccessTest, EquivalenceAndDrives) {
	Ref<DirAccess> da = DirAccess::open(root);
	write_raw(path("f.txt"), "x");
	// A hard link gives one file two names, so equal identity on the disk is tested here, not
	// equal text.
	ASSERT_EQ(link(path("f.txt").c_str(), path("hard.txt").c_str()), 0);
	EXPECT_TRUE(da->is_equivalent("f.txt", "hard.txt"));
	EXPECT_TRUE(da->is_equivalent("f.txt", to_string(path("f.txt"))));
	EXPECT_FALSE(da->is_equivalent("f.txt", "."));
	// Paths that do not exist compare as text.
	EXPECT_FALSE(da->is_equivalent("a/b", "a//b"));
	EXPECT_TRUE(da->is_equivalent("nope", "nope"));
	// There are no drives to list on this system, so the count is zero and a name asked for at
	// index 0 is empty, not an error.
	EXPECT_EQ(DirAccess::get_drive_count(), 0);
	EXPECT_EQ(DirAccess::get_drive_name(0), String());
	EXPECT_EQ(da->get_current_drive(), 0);
}

TEST_F(DirAccessTest, CreateWithoutACreatorGivesNull) {
	// Creators are stored per access type in static state shared by the whole process, so the old
	// one is kept here and put back below for later tests.
	DirAccess::CreateFunc saved = DirAccess::get_create_func(DirAccess::ACCESS_USERDATA);
	DirAccess::set_create_func(DirAccess::ACCESS_USERDATA, nullptr);
	EXPECT_TRUE(DirAccess::create(DirAccess::ACCESS_USERDATA).is_null());
	{
		ErrorCapture capture;
		Error err = ERR_BUG;
		EXPECT_TRUE(DirAccess::open("user://x", &err).is_null());
		EXPECT_EQ(err, ERR_BUG); // not written when no object can be made
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Cannot create DirAccess for path 'user://x'.");
	}
	DirAccess::set_create_func(DirAccess::ACCESS_USERDATA, saved);
	EXPECT_FALSE(DirAccess::can_enter(to_string(path("missing"))));
	EXPECT_TRUE(DirAccess::can_enter(root));
}

TEST_F(DirAccessTest, TemporaryDirectories) {
	// Pins every part of a temporary name: the date and time give 20240704153045 and the tick
	// value adds 123. The fourth date field is the weekday, which does not appear in the name.
	struct FixedClockOS : OS_Linux {
		String temp_dir;
		String get_temp_dir() const override { return temp_dir; }
		SystemDateTime get_system_datetime(bool) const override { return { 2024, 7, 4, 4, 15, 30, 45, false }; }
		uint64_t get_ticks_usec() const override { return 123; }
	} os;
	// Set before any directory is created, so the temporary ones land in the test folder.
	os.temp_dir = root;
	Time *time = memnew(Time);
	{
		ErrorCapture capture;
		Error err = OK;
		// A slash in the prefix would make the name a nested path, so it is refused.
		EXPECT_TRUE(DirAccess::create_temp("a/b", false, &err).is_null());
		EXPECT_EQ(err, ERR_FILE_BAD_PATH);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Error while creating temporary directory: \"a/b\" is not a valid prefix.");
	}
	// With a fixed clock the first names are known; a taken name moves on to the counter.
	ASSERT_EQ(mkdir(path("job-20240704153045123").c_str(), 0755), 0);
	{
		// The plain name was taken above, so the counter 1 is appended: ...045123 becomes
		// ...0451231. Leaving this scope drops both objects, which triggers the removal checked
		// below.
		Error err = FAILED;
		Ref<DirAccess> temp = DirAccess::create_temp("job", false, &err);
		ASSERT_TRUE(temp.is_valid());
		EXPECT_EQ(err, OK);
		EXPECT_EQ(temp->get_current_dir(), to_string(path("job-202407041530451231")));
		// A file and a subdirectory make the directory non-empty, so its removal has to clear the
		// contents first.
		write_raw(path("job-202407041530451231/inside.txt"), "x");
		ASSERT_EQ(temp->make_dir("nested"), OK);

		// An empty prefix also drops the dash. That name is still free, so no counter is added.
		Ref<DirAccess> kept = DirAccess::create_temp("", true, &err);
		ASSERT_TRUE(kept.is_valid());
		EXPECT_EQ(kept->get_current_dir(), to_string(path("20240704153045123")));
	}
	// The unkept directory went with its contents; the kept one stays.
	EXPECT_FALSE(is_dir(path("job-202407041530451231")));
	EXPECT_TRUE(is_dir(path("20240704153045123")));
	// The directory that held the first name was not created by create_temp and is left alone.
	EXPECT_TRUE(is_dir(path("job-20240704153045123")));
	memdelete(time);
}

} // namespace
