// FileAccessEncrypted and the FileAccess openers and digests built on it: layout, a file made by
// `openssl enc`, key and IV checks, password keys, corrupt and truncated files, and digests of
// files against md5sum/sha256sum values.
#include "core/io/file_access_encrypted.h"

#include "core/io/file_access_memory.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"
#include "tests/core/io/codec_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Makes keys and IVs with known bytes: counting(32) is 00 to 1f, and counting(16, 100) is 64 to 73
// in hex.
Vector<uint8_t> counting(int p_count, int p_start = 0) {
	Vector<uint8_t> v;
	for (int i = 0; i < p_count; i++) {
		v.push_back(uint8_t(p_start + i));
	}
	return v;
}

// Reads at most 1,000 bytes per call.
class ShortReadAccess : public FileAccessUnix {
public:
	// A short count here does not mean end of file, so a caller must go on until it has
	// everything: 100,000 bytes take at least 100 calls. The using declaration below brings back
	// the base overloads that this override would hide.
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override {
		return FileAccessUnix::get_buffer(p_dst, p_length < 1000 ? p_length : 1000);
	}
	using FileAccessUnix::get_buffer;
};

// Looks through the whole capture because one failed open can report several errors, and the
// wanted one need not be the last. It compares the error text exactly, not the message.
bool reported(const ErrorCapture &p_capture, const std::string &p_error) {
	for (const CapturedError &error : p_capture.errors) {
		if (error.error == p_error) {
			return true;
		}
	}
	return false;
}

class FileAccessEncryptedTest : public ObjectLeakCheckTest {
protected:
	OS_Linux os;
	TempFolder folder;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
	}
	// Undoes the setup in reverse: the static cleanup of FileAccessEncrypted runs before the base
	// class finishes the test.
	void TearDown() override {
		FileAccessEncrypted::deinitialize();
		ObjectLeakCheckTest::TearDown();
	}
	String path(const char *p_name) const { return to_string(folder.join(p_name)); }

	// With p_iv left empty a random IV is used, so two calls with the same data give different
	// files. Pass 16 bytes when the output must be repeatable.
	void write_encrypted(const String &p_path, const std::vector<uint8_t> &p_data, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_iv = Vector<uint8_t>()) {
		Ref<FileAccess> f = FileAccess::open_encrypted(p_path, FileAccess::WRITE, p_key, p_iv);
		ASSERT_TRUE(f.is_valid());
		ASSERT_TRUE(f->store_buffer(p_data.data(), p_data.size()));
		f->close();
	}
	// A refused open returns an empty vector, which looks the same as an empty file. It therefore
	// suits comparisons with non-empty data; tests of refusals call open_encrypted themselves and
	// check the error.
	std::vector<uint8_t> read_encrypted(const String &p_path, const Vector<uint8_t> &p_key) {
		Ref<FileAccess> f = FileAccess::open_encrypted(p_path, FileAccess::READ, p_key);
		if (f.is_null()) {
			return {};
		}
		std::vector<uint8_t> out(f->get_length());
		EXPECT_EQ(f->get_buffer(out.data(), out.size()), out.size());
		return out;
	}
};

TEST_F(FileAccessEncryptedTest, ReadsAFileMadeByOpenssl) {
	const std::vector<uint8_t> plain = codec_test::read_fixture("compression/plain.bin");
	std::vector<uint8_t> file = codec_test::read_fixture("compression/short.qzec");
	Ref<FileAccessMemory> mem;
	mem.instantiate();
	// The access reads straight from file, so the vector must outlive it.
	mem->open_buffer(file.data(), file.size());
	Ref<FileAccessEncrypted> f;
	f.instantiate();
	ASSERT_EQ(f->open_and_parse(mem, counting(32), FileAccessEncrypted::MODE_READ), OK);
	ASSERT_EQ(f->get_length(), 1000u);
	std::vector<uint8_t> out(1000);
	EXPECT_EQ(f->get_buffer(out.data(), 1000), 1000u);
	// The encrypted fixture holds the first 1000 bytes of plain, so the comparison runs over the
	// length of out and not of plain.
	EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
}

TEST_F(FileAccessEncryptedTest, WritesTheLayoutOpensslReadsBack) {
	const std::vector<uint8_t> data = codec_test::sample_data(17);
	// 17 is one more than the 16-byte cipher block, so the ciphertext is padded to 32 bytes while
	// the stored length stays 17.
	write_encrypted(path("e.bin"), data, counting(32), counting(16, 100));
	const std::string raw = read_raw(folder.join("e.bin"));
	// Magic, digest, length 17, IV, 32 bytes of ciphertext.
	ASSERT_EQ(raw.size(), 4u + 16 + 8 + 16 + 32);
	EXPECT_EQ(raw.substr(0, 4), "QZEC");
	// The length field follows the 4-byte magic and the 16-byte digest, at offset 20. It is
	// little-endian, so 17 fits in its first byte.
	EXPECT_EQ(uint8_t(raw[20]), 17);
	TempFolder tmp;
	const std::string cipher_path = tmp.join("cipher");
	// 4 + 16 + 8 + 16 = 44 bytes of header come before the ciphertext.
	std::vector<uint8_t> cipher(raw.begin() + 44, raw.end());
	// The hex key and IV spell out counting(32) and counting(16, 100) from above. -nopad keeps
	// openssl from treating the zero padding as its own, so 32 bytes come back. The openssl
	// program must be installed where the test runs.
	const std::vector<uint8_t> decrypted = codec_test::run_program(
			"openssl enc -d -aes-256-cfb -nopad -K 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f -iv 6465666768696a6b6c6d6e6f70717273 -in " + cipher_path,
			cipher_path, cipher);
	ASSERT_EQ(decrypted.size(), 32u);
	EXPECT_TRUE(std::equal(data.begin(), data.end(), decrypted.begin()));
	EXPECT_EQ(decrypted[17], 0); // zero padding
	// No IV is passed for reading, because it is taken from the file header.
	EXPECT_EQ(read_encrypted(path("e.bin"), counting(32)), data);
}

TEST_F(FileAccessEncryptedTest, RoundTripsAndRefusals) {
	ErrorCapture capture;
	const std::vector<uint8_t> data = codec_test::sample_data(5000);
	write_encrypted(path("a.bin"), data, counting(32));
	write_encrypted(path("b.bin"), data, counting(32));
	// Random IVs: the same data gives different files.
	EXPECT_NE(read_raw(folder.join("a.bin")), read_raw(folder.join("b.bin")));
	EXPECT_EQ(read_encrypted(path("a.bin"), counting(32)), data);
	// A given IV gives the same file each time.
	write_encrypted(path("c.bin"), data, counting(32), counting(16));
	write_encrypted(path("d.bin"), data, counting(32), counting(16));
	EXPECT_EQ(read_raw(folder.join("c.bin")), read_raw(folder.join("d.bin")));

	// Wrong key: the digest check fails.
	EXPECT_TRUE(FileAccess::open_encrypted(path("a.bin"), FileAccess::READ, counting(32, 1)).is_null());
	EXPECT_EQ(FileAccess::get_open_error(), ERR_FILE_CORRUPT);
	EXPECT_NE(capture.errors.back().message.find("The MD5 sum of the decrypted file does not match"), std::string::npos);
	// Keys of 31 and 33 bytes, an IV of 15: refused, nothing written.
	EXPECT_TRUE(FileAccess::open_encrypted(path("a.bin"), FileAccess::READ, counting(31)).is_null());
	EXPECT_EQ(FileAccess::get_open_error(), ERR_INVALID_PARAMETER);
	EXPECT_TRUE(FileAccess::open_encrypted(path("a.bin"), FileAccess::READ, counting(33)).is_null());
	EXPECT_TRUE(FileAccess::open_encrypted(path("n.bin"), FileAccess::WRITE, counting(32), counting(15)).is_null());
	EXPECT_EQ(FileAccess::get_open_error(), ERR_INVALID_PARAMETER);
	// Parameters are checked before the header is written, so the refused open leaves no content
	// behind.
	EXPECT_EQ(read_raw(folder.join("n.bin")), "");
}

TEST_F(FileAccessEncryptedTest, TruncatedAndShiftedFilesAreCorrupt) {
	ErrorCapture capture;
	const std::vector<uint8_t> data = codec_test::sample_data(17);
	write_encrypted(path("e.bin"), data, counting(32));
	std::string raw = read_raw(folder.join("e.bin"));
	// Keeps the 44-byte header and 17 of the 32 ciphertext bytes.
	write_raw(folder.join("t.bin"), raw.substr(0, 44 + 17));
	EXPECT_TRUE(FileAccess::open_encrypted(path("t.bin"), FileAccess::READ, counting(32)).is_null());
	EXPECT_EQ(FileAccess::get_open_error(), ERR_FILE_CORRUPT);
	// The stored 17 bytes fit, the 32 of their padded ciphertext do not.
	EXPECT_TRUE(reported(capture, "Condition \"blen != ds\" is true. Returning: ERR_FILE_CORRUPT"));
	// A huge stored length must not wrap around the bounds check.
	std::string huge = raw;
	// Sets the 8-byte length field to 2^64 - 1. Added to the 44 header bytes in 64 bits it would
	// wrap to 43, which would pass a plain comparison with the file length.
	for (int i = 20; i < 28; i++) {
		huge[size_t(i)] = char(0xFF);
	}
	write_raw(folder.join("h.bin"), huge);
	EXPECT_TRUE(FileAccess::open_encrypted(path("h.bin"), FileAccess::READ, counting(32)).is_null());
	EXPECT_EQ(FileAccess::get_open_error(), ERR_FILE_CORRUPT);
	EXPECT_TRUE(reported(capture, "Condition \"p_base->get_length() < base + length\" is true. Returning: ERR_FILE_CORRUPT"));

	// Read without the magic: every field shifts and the checks fail.
	Ref<FileAccess> base = FileAccess::open(path("e.bin"), FileAccess::READ);
	Ref<FileAccessEncrypted> f;
	f.instantiate();
	// Without the magic the parser starts 4 bytes early: QZEC is taken as the start of the digest,
	// and the length comes from bytes 16 to 23 instead of 20 to 27.
	EXPECT_EQ(f->open_and_parse(base, counting(32), FileAccessEncrypted::MODE_READ, false), ERR_FILE_CORRUPT);
	// A failed parse leaves the object closed, which lets the same f be used for the next open.
	EXPECT_FALSE(f->is_open());
	// Asking for the magic on a file written without it.
	Ref<FileAccess> out = FileAccess::open(path("nomagic.bin"), FileAccess::WRITE);
	ASSERT_EQ(f->open_and_parse(out, counting(32), FileAccessEncrypted::MODE_WRITE_AES256, false), OK);
	f->store_8(1);
	f->close();
	// Drops the test's own reference to the base file before its bytes are read raw.
	out.unref();
	// 16 + 8 + 16 = 40 bytes of header without the magic, then one stored byte padded to 16.
	EXPECT_EQ(read_raw(folder.join("nomagic.bin")).size(), 40u + 16);
	base = FileAccess::open(path("nomagic.bin"), FileAccess::READ);
	// The first four bytes are now part of the digest, so they fail the comparison with QZEC,
	// which read as a little-endian number is 0x43455A51.
	EXPECT_EQ(f->open_and_parse(base, counting(32), FileAccessEncrypted::MODE_READ, true), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(capture.last_error(), "Condition \"magic != 0x43455A51\" is true. Returning: ERR_FILE_UNRECOGNIZED");
}

TEST_F(FileAccessEncryptedTest, EmptyFilesSeekingAndOverwrites) {
	write_encrypted(path("empty.bin"), {}, counting(32));
	// Zero bytes need no padding, so the file is just the 44-byte header.
	EXPECT_EQ(read_raw(folder.join("empty.bin")).size(), 44u);
	Ref<FileAccess> f = FileAccess::open_encrypted(path("empty.bin"), FileAccess::READ, counting(32));
	ASSERT_TRUE(f.is_valid());
	uint8_t b;
	// Here one read of one byte sets end of file at once, while an empty compressed file needs a
	// two-byte read for that.
	EXPECT_EQ(f->get_buffer(&b, 1), 0u);
	EXPECT_TRUE(f->eof_reached());

	Ref<FileAccess> w = FileAccess::open_encrypted(path("w.bin"), FileAccess::WRITE, counting(32));
	w->store_32(0x11223344);
	// The stored bytes are 44 33 22 11. Replacing the one at position 1 gives 44 AA 22 11, which
	// reads back as 0x1122AA44.
	w->seek(1);
	w->store_8(0xAA);
	w->close();
	Ref<FileAccess> r = FileAccess::open_encrypted(path("w.bin"), FileAccess::READ, counting(32));
	ASSERT_TRUE(r.is_valid());
	EXPECT_EQ(r->get_32(), 0x1122AA44u);
	// A seek past the end is clamped to the length, 4, rather than refused, and does not by itself
	// set end of file.
	r->seek(100);
	EXPECT_EQ(r->get_position(), 4u);
	EXPECT_FALSE(r->eof_reached());
}

TEST_F(FileAccessEncryptedTest, PasswordFilesAndWriteReadMode) {
	const std::vector<uint8_t> data = codec_test::sample_data(300);
	// Covers an empty password, plain ASCII, and one with two-byte UTF-8 characters, which must be
	// parsed as UTF-8 to reach the digest unchanged.
	for (const char *password : { "", "secret", "\xC3\xA9t\xC3\xA9" }) {
		const String pass = String::parse_utf8(password);
		Ref<FileAccess> w = FileAccess::open_encrypted_with_pass(path("p.bin"), FileAccess::WRITE, pass);
		ASSERT_TRUE(w.is_valid());
		w->store_buffer(data.data(), data.size());
		w->close();
		Ref<FileAccess> r = FileAccess::open_encrypted_with_pass(path("p.bin"), FileAccess::READ, pass);
		ASSERT_TRUE(r.is_valid()) << password;
		std::vector<uint8_t> out(data.size());
		EXPECT_EQ(r->get_buffer(out.data(), out.size()), data.size());
		EXPECT_EQ(out, data);
		// The key is the MD5 text of the password: the same file opens with that key.
		const CharString md5 = pass.md5_text().utf8();
		// The key is the 32 hex characters taken as bytes, not the 16 raw digest bytes, which is
		// how it reaches the required 32.
		Vector<uint8_t> key;
		for (int i = 0; i < 32; i++) {
			key.push_back(uint8_t(md5.get_data()[i]));
		}
		EXPECT_EQ(read_encrypted(path("p.bin"), key), data);
	}
	// WRITE_READ starts a new encrypted file instead of parsing the file it just truncated.
	Ref<FileAccess> wr = FileAccess::open_encrypted(path("wr.bin"), FileAccess::WRITE_READ, counting(32));
	ASSERT_TRUE(wr.is_valid());
	wr->store_8(42);
	wr->close();
	EXPECT_EQ(read_encrypted(path("wr.bin"), counting(32)), std::vector<uint8_t>{ 42 });
}

TEST_F(FileAccessEncryptedTest, DigestsCoverEveryChunk) {
	// 100,000 bytes of 'q': sha256sum gives the value below.
	write_raw(folder.join("q.txt"), std::string(100000, 'q'));
	EXPECT_EQ(FileAccess::get_sha256(path("q.txt")), String("7572f8be61469d7d661f13f715581800783290dd80d64a9a96932218fb32b3dc"));
	write_raw(folder.join("empty.txt"), "");
	EXPECT_EQ(FileAccess::get_md5(path("empty.txt")), String("d41d8cd98f00b204e9800998ecf8427e"));
	ErrorCapture capture;
	// A missing file gives an empty string, so it cannot be confused with the digest of an empty
	// file checked above.
	EXPECT_EQ(FileAccess::get_md5(path("missing.txt")), String());

	// An access that delivers short chunks (as packs and pipes may): the digest still covers
	// every byte, not only the first chunk.
	FileAccess::make_default<ShortReadAccess>(FileAccess::ACCESS_FILESYSTEM);
	const String short_read_digest = FileAccess::get_sha256(path("q.txt"));
	// Puts the normal access back as soon as the digest is taken, so that later opens do not get
	// the short-reading one.
	register_unix_file_access();
	EXPECT_EQ(short_read_digest, String("7572f8be61469d7d661f13f715581800783290dd80d64a9a96932218fb32b3dc"));
}

} // namespace
