// The POSIX file access when the last buffered bytes cannot be written: closing must report it
// through get_error, and a safe save whose data did not reach the disk keeps the old target.
#include "drivers/unix/file_access_unix.h"

#include "core/io/dir_access.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

namespace {

class FileAccessUnixClose : public ObjectLeakCheckTest {
protected:
	TempFolder folder;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
	}
};

// Lowers the file-size limit for its lifetime, with the signal that would end the process ignored,
// so that writes past the limit fail with an error instead.
class FileSizeLimit {
	struct rlimit old_limit = {};
	void (*old_handler)(int) = nullptr;

public:
	explicit FileSizeLimit(rlim_t p_bytes) {
		getrlimit(RLIMIT_FSIZE, &old_limit);
		old_handler = std::signal(SIGXFSZ, SIG_IGN);
		struct rlimit small = old_limit;
		small.rlim_cur = p_bytes;
		setrlimit(RLIMIT_FSIZE, &small);
	}
	~FileSizeLimit() {
		setrlimit(RLIMIT_FSIZE, &old_limit);
		std::signal(SIGXFSZ, old_handler);
	}
};

TEST_F(FileAccessUnixClose, AFailedFinalFlushReachesGetError) {
	// /dev/full takes the buffered bytes into the stream and refuses them when they are flushed.
	Ref<FileAccess> f = FileAccess::open("/dev/full", FileAccess::WRITE);
	ASSERT_TRUE(f.is_valid());
	EXPECT_TRUE(f->store_string("a few buffered bytes"));
	EXPECT_EQ(f->get_error(), OK);
	f->close();
	EXPECT_EQ(f->get_error(), ERR_FILE_CANT_WRITE);

	// A close that writes everything leaves no error behind.
	const std::string good = folder.join("good.txt");
	f = FileAccess::open(to_string(good), FileAccess::WRITE);
	ASSERT_TRUE(f.is_valid());
	EXPECT_TRUE(f->store_string("fits"));
	f->close();
	EXPECT_EQ(f->get_error(), OK);
	EXPECT_EQ(read_raw(good), "fits");
}

TEST_F(FileAccessUnixClose, ASafeSaveThatCannotBeWrittenKeepsTheOldFile) {
	const std::string target = folder.join("save.txt");
	write_raw(target, "old");
	const std::string text(200, 'x');
	FileAccess::set_save_and_swap_enabled(true);
	Ref<FileAccess> f = FileAccess::open(to_string(target), FileAccess::WRITE);
	FileAccess::set_save_and_swap_enabled(false);
	ASSERT_TRUE(f.is_valid());
	{
		// The stream buffers the bytes; the limit refuses them only when close flushes them.
		FileSizeLimit limit(64);
		EXPECT_TRUE(f->store_string(String(text.c_str())));
		ErrorCapture capture;
		f->close();
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	EXPECT_EQ(f->get_error(), ERR_FILE_CANT_WRITE);
	EXPECT_EQ(read_raw(target), "old");
	// The incomplete temporary file is gone.
	EXPECT_EQ(DirAccess::get_files_at(to_string(folder.get())).size(), 1);
}

} // namespace
