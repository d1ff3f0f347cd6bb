// Reads that cannot happen give -1 (all bits set) from every file access, so a failure never
// reads as "0 bytes": a writer, a file not attached to anything, a null destination.
#include "core/io/file_access_compressed.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/file_access_memory.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// 32 bytes, 0 to 31, the key length that FileAccessEncrypted requires.
Vector<uint8_t> failed_read_key() {
	Vector<uint8_t> key;
	for (int i = 0; i < 32; i++) {
		key.push_back(uint8_t(i));
	}
	return key;
}

// A fixed 16-byte IV, passed when writing so that no random one has to be made.
Vector<uint8_t> failed_read_iv() {
	Vector<uint8_t> iv;
	iv.resize(16);
	iv.fill(7);
	return iv;
}

// The helpers build readers by first writing a small real file and closing it, so a refused read
// cannot be blamed on a broken or empty file.
class FileAccessFailedReads : public ObjectLeakCheckTest {
protected:
	TempFolder folder;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
	}
	// Static cleanup of the encrypted access comes before the base teardown, the reverse of the
	// order in SetUp.
	void TearDown() override {
		FileAccessEncrypted::deinitialize();
		ObjectLeakCheckTest::TearDown();
	}
	String path(const char *p_name) const { return to_string(folder.join(p_name)); }

	// A compressed or encrypted file holding three bytes, opened for reading.
	Ref<FileAccess> compressed_reader() {
		Ref<FileAccess> writer = FileAccess::open_compressed(path("c.bin"), FileAccess::WRITE);
		EXPECT_TRUE(writer.is_valid() && writer->store_buffer((const uint8_t *)"abc", 3));
		// The same path is opened for reading next, so the writer has to be finished first.
		writer->close();
		return FileAccess::open_compressed(path("c.bin"), FileAccess::READ);
	}
	// Opens the base file to match p_mode and wraps it. The IV is passed for writing alone, since
	// a reader takes it from the header.
	Ref<FileAccess> encrypted(const char *p_name, FileAccessEncrypted::Mode p_mode) {
		Ref<FileAccess> base = FileAccess::open(path(p_name), p_mode == FileAccessEncrypted::MODE_READ ? FileAccess::READ : FileAccess::WRITE);
		Ref<FileAccessEncrypted> f;
		f.instantiate();
		EXPECT_EQ(f->open_and_parse(base, failed_read_key(), p_mode, true, p_mode == FileAccessEncrypted::MODE_READ ? Vector<uint8_t>() : failed_read_iv()), OK);
		return f;
	}
	Ref<FileAccess> encrypted_reader() {
		Ref<FileAccess> writer = encrypted("e.bin", FileAccessEncrypted::MODE_WRITE_AES256);
		EXPECT_TRUE(writer->store_buffer((const uint8_t *)"abc", 3));
		writer->close();
		return encrypted("e.bin", FileAccessEncrypted::MODE_READ);
	}
};

TEST_F(FileAccessFailedReads, ReadsThatCannotHappenGiveAllBitsSet) {
	// Declared outside the table because one of the factories opens a memory access directly on
	// it.
	uint8_t block[4] = { 1, 2, 3, 4 };
	const struct {
		const char *name;
		// A factory rather than a ready object, so that files are created and opened one case at a
		// time, inside the loop.
		std::function<Ref<FileAccess>()> make;
		// Selects which pointer is passed: null, or a valid byte when the access itself is the
		// reason for the failure.
		bool null_destination;
		const char *error;
	} cases[] = {
		{ "compressed, not open", [] { return Ref<FileAccess>(memnew(FileAccessCompressed)); }, false,
				"Condition \"f.is_null()\" is true. Returning: -1" },
		{ "compressed, writer", [this] { return FileAccess::open_compressed(path("w.bin"), FileAccess::WRITE); }, false,
				"Condition \"writing\" is true. Returning: -1" },
		{ "compressed, null destination", [this] { return compressed_reader(); }, true, "Parameter \"p_dst\" is null." },
		{ "encrypted, writer", [this] { return encrypted("x.bin", FileAccessEncrypted::MODE_WRITE_AES256); }, false,
				"Condition \"writing\" is true. Returning: -1" },
		{ "encrypted, null destination", [this] { return encrypted_reader(); }, true, "Parameter \"p_dst\" is null." },
		{ "memory, not attached", [] { return Ref<FileAccess>(memnew(FileAccessMemory)); }, false, "Parameter \"data\" is null." },
		{ "memory, null destination", [&block] {
			 Ref<FileAccessMemory> f;
			 f.instantiate();
			 f->open_buffer(block, sizeof(block));
			 return Ref<FileAccess>(f);
		 },
				true, "Parameter \"p_dst\" is null." },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<FileAccess> f = c.make();
		ASSERT_TRUE(f.is_valid());
		uint8_t byte = 0;
		// Starts after the access is built, so the count below covers the read alone.
		ErrorCapture capture;
		// UINT64_MAX is -1 in the unsigned return type. The length is 1 because a read of zero
		// bytes may succeed even with a null pointer.
		EXPECT_EQ(f->get_buffer(c.null_destination ? nullptr : &byte, 1), UINT64_MAX);
		// One failure must give exactly one report. ASSERT stops the test here, since errors[0]
		// does not exist when nothing was captured.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
	}
}

} // namespace
