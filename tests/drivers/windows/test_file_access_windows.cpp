// The Windows file, directory and pipe drivers against the real Win32 API (under wine in CI):
// reserved names, modes, bare drives, directories, missing files, the long native path, the safe
// save and its recorded failure, read-write switching, sizes and times, directory listings with
// "." and "..", case-only renames, change_dir that never moves the process, and named pipes.
// On other hosts the suite reports itself skipped.
#ifdef _WIN32

#include "drivers/windows/dir_access_windows.h"
#include "drivers/windows/file_access_windows.h"
#include "drivers/windows/file_access_windows_pipe.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class WindowsTempFolder {
	std::filesystem::path path;

public:
	WindowsTempFolder() {
		std::error_code ignored;
		// The process id keeps runs that overlap in time apart. The error_code overloads report
		// failure without throwing.
		path = std::filesystem::temp_directory_path(ignored) / ("zunar-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
		std::filesystem::create_directories(path, ignored);
	}
	~WindowsTempFolder() {
		std::error_code ignored;
		// The error_code overload keeps a failed removal from throwing out of the destructor.
		std::filesystem::remove_all(path, ignored);
	}
	// The path with '/' separators, as the engine writes file-system paths.
	String join(const std::string &p_name) const {
		// generic_u8string gives UTF-8 with '/' separators, but in char8_t, hence the cast below.
		// An empty name yields the folder itself with a trailing separator, which the tests use as
		// a directory path.
		const std::u8string text = (path / p_name).generic_u8string();
		return String::parse_utf8(reinterpret_cast<const char *>(text.c_str()));
	}
	// For checks through the standard library, which see the disk independently of the drivers
	// under test.
	std::filesystem::path native(const std::string &p_name) const { return path / p_name; }
};

// Binary mode keeps line endings as stored. A file that cannot be opened reads as an empty string,
// so a missing file and an empty one look alike.
std::string file_text(const std::filesystem::path &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FileAccessWindowsTest : public ObjectLeakCheckTest {
protected:
	// Constructed before SetUp and destroyed after TearDown, so the folder outlasts the driver's
	// startup and shutdown.
	WindowsTempFolder folder;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_windows_file_access();
		FileAccessWindows::startup();
	}
	void TearDown() override {
		// The switch is static state; cleared here, it cannot leak into the next test even if an
		// assertion ended this one early.
		FileAccess::set_save_and_swap_enabled(false);
		FileAccessWindows::shutdown();
		ObjectLeakCheckTest::TearDown();
	}
	// Gives a new, unopened object, so one check's handle or error cannot influence the next.
	static Ref<FileAccessWindows> file() {
		Ref<FileAccessWindows> f;
		f.instantiate();
		return f;
	}
};

} // namespace

TEST_F(FileAccessWindowsTest, OpenRefusals) {
	ErrorCapture capture;
	// Device names are refused in any letter case, with one or more extensions, inside a subfolder
	// and with a superscript digit. "notes." is refused because Win32 drops a trailing dot and
	// would use "notes" instead.
	const char *reserved[] = { "aux", "Aux.txt", "com1.tar.gz", "data/lpt\u00b3", "notes." };
	for (const char *name : reserved) {
		EXPECT_EQ(file()->reopen(folder.join(name), FileAccess::WRITE), ERR_INVALID_PARAMETER) << name;
		EXPECT_FALSE(file()->file_exists(folder.join(name))) << name;
	}
	for (int mode : { 0, 4, 5, 6 }) {
		EXPECT_EQ(file()->reopen(folder.join("m.txt"), mode), ERR_INVALID_PARAMETER) << mode;
	}
	// A bare drive, a drive root and a directory exist but are no files, so they give a different
	// error from a missing file.
	EXPECT_EQ(file()->reopen("C:", FileAccess::READ), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(file()->reopen("C:/", FileAccess::READ), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(file()->reopen(folder.join(""), FileAccess::READ), ERR_FILE_CANT_OPEN) << "a directory";
	EXPECT_EQ(file()->reopen(folder.join("missing.txt"), FileAccess::READ), ERR_FILE_NOT_FOUND);
	// Writing creates a file but not its missing parent folders.
	EXPECT_EQ(file()->reopen(folder.join("no/such/dir/x.txt"), FileAccess::WRITE), ERR_FILE_CANT_OPEN);
}

TEST_F(FileAccessWindowsTest, WriteReadAndPaths) {
	Ref<FileAccessWindows> f = file();
	const String path = folder.join("data.bin");
	ASSERT_EQ(f->reopen(path, FileAccess::WRITE), OK);
	EXPECT_TRUE(f->store_string("hello windows"));
	EXPECT_EQ(f->get_path(), path);
	const String absolute = f->get_path_absolute();
	EXPECT_EQ(absolute.find_char('\\'), -1) << std_string(absolute);
	// The length test comes first so that index 1 exists when it is read.
	EXPECT_TRUE(absolute.length() > 2 && absolute[1] == ':') << std_string(absolute);
	f->close();
	EXPECT_EQ(file_text(folder.native("data.bin")), "hello windows");

	// This mode keeps the old content, as the length of 13 shows.
	ASSERT_EQ(f->reopen(path, FileAccess::READ_WRITE), OK);
	EXPECT_EQ(f->get_length(), 13u);
	uint8_t five[5];
	EXPECT_EQ(f->get_buffer(five, 5), 5u);
	// Five bytes were read, so the position is 5 and "!" overwrites the space there. No seek comes
	// between the read and the write, so the driver must handle the switch itself.
	EXPECT_TRUE(f->store_string("!"));
	f->seek(0);
	EXPECT_EQ(std_string(f->get_as_utf8_string()), "hello!windows");
	f->seek_end(0);
	uint8_t byte;
	// At the end of the file a read returns 0 bytes and records the end as an error.
	EXPECT_EQ(f->get_buffer(&byte, 1), 0u);
	EXPECT_EQ(f->get_error(), ERR_FILE_EOF);
	EXPECT_EQ(f->resize(4), OK);
	f->close();
	EXPECT_EQ(file_text(folder.native("data.bin")), "hell");

	EXPECT_TRUE(f->file_exists(path));
	EXPECT_EQ(FileAccess::get_size(path), 4);
	EXPECT_GT(FileAccess::get_modified_time(path), 1700000000u);
	{
		ErrorCapture capture;
		// -1 keeps a failure distinct from an empty file, whose size is 0.
		EXPECT_EQ(FileAccess::get_size(folder.join("")), -1) << "a directory";
		EXPECT_FALSE(capture.errors.empty());
	}
	// A relative path resolves against the working directory.
	const std::filesystem::path previous = std::filesystem::current_path();
	std::filesystem::current_path(folder.native(""));
	ASSERT_EQ(f->reopen("relative.txt", FileAccess::WRITE), OK);
	f->close();
	// The working directory belongs to the whole process, and Windows will not remove a folder
	// while it is in use as one, so it is restored before the fixture cleans up.
	std::filesystem::current_path(previous);
	EXPECT_TRUE(std::filesystem::exists(folder.native("relative.txt")));
}

TEST_F(FileAccessWindowsTest, SafeSaveReplacesOnClose) {
	// The stream is a temporary, so the file is written and closed by the end of this statement,
	// before the driver opens it.
	std::ofstream(folder.native("a.txt")) << "old";
	FileAccess::set_save_and_swap_enabled(true);
	Ref<FileAccessWindows> f = file();
	ASSERT_EQ(f->reopen(folder.join("a.txt"), FileAccess::WRITE), OK);
	EXPECT_TRUE(f->store_string("new"));
	// The data goes to "a.txt<digits>.tmp" beside the target, which is untouched until close.
	int temporaries = 0;
	for (const auto &entry : std::filesystem::directory_iterator(folder.native(""))) {
		const std::string name = entry.path().filename().string();
		// "a.txt" and ".tmp" take 9 characters together, so a size above 9 requires something
		// between them and excludes the target itself.
		if (name.rfind("a.txt", 0) == 0 && name.size() > 9 && name.substr(name.size() - 4) == ".tmp") {
			temporaries++;
		}
	}
	EXPECT_EQ(temporaries, 1);
	EXPECT_EQ(file_text(folder.native("a.txt")), "old");
	f->close();
	EXPECT_EQ(f->get_error(), OK);
	EXPECT_EQ(file_text(folder.native("a.txt")), "new");
	// A target that did not exist yet is made by renaming.
	ASSERT_EQ(f->reopen(folder.join("fresh.txt"), FileAccess::WRITE), OK);
	f->store_string("x");
	f->close();
	EXPECT_EQ(file_text(folder.native("fresh.txt")), "x");
}

TEST_F(FileAccessWindowsTest, FailedSafeSaveIsRecordedAsWriteError) {
	FileAccess::set_save_and_swap_enabled(true);
	Ref<FileAccessWindows> f = file();
	// The open creates only the temporary file, which leaves the target's name free for the
	// directory made below.
	ASSERT_EQ(f->reopen(folder.join("locked.txt"), FileAccess::WRITE), OK);
	f->store_string("data");
	// A directory now stands where the file should go: neither replacing nor moving can succeed.
	std::filesystem::create_directory(folder.native("locked.txt"));
	// Starts after the setup, so it collects just what close reports.
	ErrorCapture capture;
	f->close();
	EXPECT_EQ(f->get_error(), ERR_FILE_CANT_WRITE);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE(capture.errors.back().message.find("Safe save failed."), std::string::npos);
}

// The steps build on one another: "sub" and "README.txt" made early on are used by the later
// renames, the listing and the removals.
TEST_F(FileAccessWindowsTest, DirectoryOperations) {
	Ref<DirAccessWindows> dir;
	dir.instantiate();
	const std::filesystem::path process_dir = std::filesystem::current_path();
	// Only the object's own directory changes; the relative names below resolve against it.
	ASSERT_EQ(dir->change_dir(folder.join("")), OK);
	EXPECT_EQ(std::filesystem::current_path(), process_dir) << "the process keeps its directory";
	// The failed change leaves the object in the folder, where the next call creates "sub".
	EXPECT_EQ(dir->change_dir("missing"), ERR_INVALID_PARAMETER);

	EXPECT_EQ(dir->make_dir("sub"), OK);
	EXPECT_EQ(dir->make_dir("sub"), ERR_ALREADY_EXISTS);
	EXPECT_EQ(dir->make_dir("con"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(dir->make_dir("aux.txt"), ERR_INVALID_PARAMETER);
	// Only the last component is created, so a missing parent is an error.
	EXPECT_EQ(dir->make_dir("none/deeper"), ERR_CANT_CREATE);
	EXPECT_TRUE(dir->dir_exists("sub"));
	EXPECT_FALSE(dir->file_exists("sub"));

	std::ofstream(folder.native("Readme.txt")) << "r";
	// On a file system that ignores case, the target already "exists" and is the source itself, so
	// deleting it first would lose the data.
	EXPECT_EQ(dir->rename("Readme.txt", "README.txt"), OK);
	bool upper_found = false;
	for (const auto &entry : std::filesystem::directory_iterator(folder.native(""))) {
		// Compares the stored names, because an existence check would accept either spelling.
		upper_found |= entry.path().filename().string() == "README.txt";
	}
	EXPECT_TRUE(upper_found);
	EXPECT_EQ(file_text(folder.native("README.txt")), "r");
	std::ofstream(folder.native("other.txt")) << "o";
	EXPECT_EQ(dir->rename("other.txt", "README.txt"), OK) << "an existing file is replaced";
	EXPECT_EQ(file_text(folder.native("README.txt")), "o");
	EXPECT_EQ(dir->rename("README.txt", "sub"), FAILED) << "a directory is not replaced";

	ASSERT_EQ(dir->list_dir_begin(), OK);
	bool dot = false, dot_dot = false, sub_is_dir = false;
	for (String name = dir->next_entry(); !name.is_empty(); name = dir->next_entry()) {
		dot |= name == ".";
		dot_dot |= name == "..";
		if (name == "sub") {
			// Describes the entry that next_entry returned last, so it must be asked before the
			// loop advances.
			sub_is_dir = dir->current_is_dir();
		}
	}
	EXPECT_TRUE(dot && dot_dot && sub_is_dir);

	std::ofstream(folder.native("sub/f.txt")) << "f";
	// Removal is not recursive: the file has to go before its directory can.
	EXPECT_EQ(dir->remove("sub"), FAILED) << "not empty";
	EXPECT_EQ(dir->remove("missing"), FAILED);
	EXPECT_EQ(dir->remove("sub/f.txt"), OK);
	EXPECT_EQ(dir->remove("sub"), OK);

	const String current = dir->get_current_dir();
	EXPECT_EQ(current.find_char('\\'), -1);
	EXPECT_EQ(current[1], ':');
	// Without the drive, the first two characters are dropped: "C:/x" becomes "/x".
	EXPECT_EQ(dir->get_current_dir(false), current.substr(2));
	EXPECT_GT(dir->drive_count(), 0);
	// Valid indices end at drive_count() - 1; the one past them gives an empty name.
	EXPECT_TRUE(dir->drive_name(dir->drive_count()).is_empty());
	EXPECT_GT(dir->get_space_left(), 0u);
}

TEST_F(FileAccessWindowsTest, NamedPipeServerAndClient) {
	// The '/' inside the name becomes '_', so "tools/log" turns into the single component
	// "tools_log".
	EXPECT_EQ(std_string(FileAccessWindowsPipe::pipe_name_for("pipe://tools/log")), "\\\\.\\pipe\\LOCAL\\tools_log");
	// The process id keeps test runs on the same machine from meeting on one pipe.
	const String name = "pipe://zunar_test_" + itos(GetCurrentProcessId());
	Ref<FileAccessWindowsPipe> server;
	server.instantiate();
	// Must come before the client: the first open of the name creates the pipe and the second
	// connects to it.
	ASSERT_EQ(server->reopen(name, FileAccess::READ_WRITE), OK);
	Ref<FileAccessWindowsPipe> client;
	client.instantiate();
	ASSERT_EQ(client->reopen(name, FileAccess::READ_WRITE), OK);
	EXPECT_EQ(client->get_path_absolute(), name);

	EXPECT_EQ(server->get_length(), 0u);
	uint8_t byte = 0;
	// An empty pipe does not block the reader; it returns 0 bytes and records a read error.
	EXPECT_EQ(server->get_buffer(&byte, 1), 0u) << "nothing waiting";
	EXPECT_EQ(server->get_error(), ERR_FILE_CANT_READ);

	EXPECT_TRUE(client->store_string("line one\rline two\n"));
	// Waits until both lines, 9 bytes each with their terminators, have arrived, but gives up
	// after 100 short sleeps so that a failure cannot hang the suite.
	for (int i = 0; i < 100 && server->get_length() < 18; i++) {
		Sleep(1);
	}
	// A lone '\r' ends a line just as '\n' does, and neither is part of the result.
	EXPECT_EQ(std_string(server->get_line()), "line one");
	EXPECT_EQ(std_string(server->get_line()), "line two");
	// All 18 bytes are consumed, but the client is still connected, so this is not the end.
	EXPECT_FALSE(server->eof_reached());
	EXPECT_EQ(server->resize(0), ERR_UNAVAILABLE);

	Ref<FileAccessWindowsPipe> write_less;
	write_less.instantiate();
	HANDLE read_end = nullptr, write_end = nullptr;
	ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
	// Only a read handle is supplied, so the store below has nowhere to write and must fail with a
	// report.
	ASSERT_EQ(write_less->open_existing(read_end, nullptr, false), OK);
	ErrorCapture capture;
	EXPECT_FALSE(write_less->store_string("x"));
	EXPECT_FALSE(capture.errors.empty());
	write_less->close();
	// The test closes just the end it kept; the read end was handed to the object.
	CloseHandle(write_end);
}

#else

#include <gtest/gtest.h>

// A plain TEST can reuse the fixture's name because the preprocessor keeps only one branch;
// GoogleTest rejects TEST and TEST_F mixed in one suite.
TEST(FileAccessWindowsTest, RunsOnWindowsOnly) {
	GTEST_SKIP() << "the Win32 file, directory and pipe drivers are tested in the Windows build";
}

#endif
