// The pack writer: packs it writes read back through the pack reader (plain, encrypted entries,
// encrypted directory, removals), the byte layout of header, alignment and path fill, key and
// alignment checks, calls out of order, and a write failure that flush must report.
#include "core/io/pck_packer.h"

#include "core/io/file_access_encrypted.h"

#include "tests/core/io/pack_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PCKPackerTest : public PackFixture {};

TEST_F(PCKPackerTest, RoundTripsThroughTheReader) {
	const struct {
		bool encrypt_entries;
		bool encrypt_directory;
	} cases[] = { { false, false }, { true, false }, { false, true }, { true, true } };
	write_raw(folder.join("source.bin"), std::string(5000, 'q') + "end");
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "entries " << c.encrypt_entries << " directory " << c.encrypt_directory);
		const String pack_path = to_string(folder.join("out.pck"));
		{
			Ref<PCKPacker> packer;
			packer.instantiate();
			ASSERT_EQ(packer->pck_start(pack_path, 32, PCKPacker::DEFAULT_KEY, c.encrypt_directory), OK);
			// The ./ step must be gone from the stored path, as the read below asks for a/b.png.
			ASSERT_EQ(packer->add_file_from_buffer("res://a/./b.png", bytes_of("png bytes"), c.encrypt_entries), OK);
			ASSERT_EQ(packer->add_file("big/source.bin", to_string(folder.join("source.bin")), c.encrypt_entries), OK);
			ASSERT_EQ(packer->add_file_from_buffer("empty.txt", Vector<uint8_t>(), c.encrypt_entries), OK);
			ASSERT_EQ(packer->flush(), OK);
		}
		// Each case writes to the same path, so a new PackedData keeps records from the previous
		// case from answering the reads.
		memdelete(packs);
		packs = memnew(PackedData);
		ASSERT_EQ(packs->mount_pack(pack_path), OK);
		EXPECT_EQ(read_all("res://a/b.png"), "png bytes");
		EXPECT_EQ(read_all("res://big/source.bin"), std::string(5000, 'q') + "end");
		EXPECT_EQ(read_all("res://empty.txt"), "");
		EXPECT_EQ(FileAccess::get_size("res://big/source.bin"), 5003);
		// The recorded digest is the plain data's.
		const PackedData::PackedFile *record = packs->get_file_record("a/b.png");
		ASSERT_NE(record, nullptr);
		// The same digest is expected with encryption on, so it must be computed over the data
		// before encryption.
		EXPECT_EQ(String::hex_encode_buffer(record->md5, 16), String("png bytes").md5_text());
		EXPECT_EQ(record->encrypted, c.encrypt_entries);
	}
}

TEST_F(PCKPackerTest, HeaderAlignmentAndPathFill) {
	// The header takes 104 bytes and the data area starts at the next multiple of the alignment:
	// 104 becomes 128 for 32, stays 104 for 8 and 1, and becomes 200 for 100.
	const struct {
		int alignment;
		uint64_t file_base;
	} cases[] = { { 32, 128 }, { 8, 104 }, { 1, 104 }, { 100, 200 } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.alignment);
		const std::string path = folder.join("layout.pck");
		Ref<PCKPacker> packer;
		packer.instantiate();
		ASSERT_EQ(packer->pck_start(to_string(path), c.alignment), OK);
		ASSERT_EQ(packer->add_file_from_buffer("abcde", bytes_of("123"), false), OK);
		ASSERT_EQ(packer->add_file_from_buffer("res://abcdefgh", bytes_of("4"), false), OK);
		ASSERT_EQ(packer->add_file_removal("gone.txt"), OK);
		ASSERT_EQ(packer->flush(), OK);
		const std::string pack = read_raw(path);
		ASSERT_GE(pack.size(), 104u);
		EXPECT_EQ(pack.substr(0, 4), "QZPC");
		EXPECT_EQ(le32(pack, 4), 4u);
		EXPECT_EQ(le32(pack, 8), 4u);
		EXPECT_EQ(le32(pack, 12), 7u);
		EXPECT_EQ(le32(pack, 16), 2u);
		EXPECT_EQ(le32(pack, 20), 2u);
		EXPECT_EQ(le64(pack, 24), c.file_base);
		EXPECT_EQ(pack.substr(40, 64), std::string(64, '\0'));
		EXPECT_EQ(pack.substr(c.file_base, 3), "123");

		// Bytes 32 to 39 hold the directory's offset from the start of the file, while the offsets
		// in its entries count from the data area.
		const uint64_t dir = le64(pack, 32);
		EXPECT_EQ(dir % uint64_t(c.alignment), 0u);
		EXPECT_EQ(le32(pack, dir), 3u);
		// Skips the 4-byte entry count. Each entry here takes 48 bytes: 4 for the path length, 8
		// for the filled path, 8 each for offset and size, 16 for the digest and 4 for flags.
		size_t at = size_t(dir) + 4;
		// "abcde": length 8 with three zero bytes; offset 0 from the data area; size 3; flags 0.
		EXPECT_EQ(le32(pack, at), 8u);
		EXPECT_EQ(pack.substr(at + 4, 8), std::string("abcde\0\0\0", 8));
		EXPECT_EQ(le64(pack, at + 12), 0u);
		EXPECT_EQ(le64(pack, at + 20), 3u);
		EXPECT_EQ(le32(pack, at + 44), 0u);
		at += 48;
		// "abcdefgh" (prefix dropped): length 8 and no fill.
		EXPECT_EQ(le32(pack, at), 8u);
		EXPECT_EQ(pack.substr(at + 4, 8), "abcdefgh");
		at += 48;
		// The removal: flags 2, size 0, zero digest.
		EXPECT_EQ(le32(pack, at), 8u);
		EXPECT_EQ(le64(pack, at + 20), 0u);
		EXPECT_EQ(pack.substr(at + 28, 16), std::string(16, '\0'));
		EXPECT_EQ(le32(pack, at + 44), 2u);
		EXPECT_EQ(pack.size(), at + 48);
	}
}

TEST_F(PCKPackerTest, RefusedStartsAndCallsOutOfOrder) {
	Ref<PCKPacker> packer;
	packer.instantiate();
	const String path = to_string(folder.join("x.pck"));
	// Keys of the wrong length and keys with x or z in them get the same message; the text names
	// only the length.
	const struct {
		const char *key;
		int alignment;
		const char *message;
	} cases[] = {
		{ "", 32, "Invalid Encryption Key (must be 64 characters long)." },
		{ "0000000000000000000000000000000000000000000000000000000000000000"
		  "0",
				32, "Invalid Encryption Key (must be 64 characters long)." },
		{ "000000000000000000000000000000000000000000000000000000000000000", 32, "Invalid Encryption Key (must be 64 characters long)." },
		{ "0x00000000000000000000000000000000000000000000000000000000000000", 32, "Invalid Encryption Key (must be 64 characters long)." },
		{ "zz00000000000000000000000000000000000000000000000000000000000000", 32, "Invalid Encryption Key (must be 64 characters long)." },
		{ PCKPacker::DEFAULT_KEY, 0, "Invalid alignment, must be greater then 0." },
		{ PCKPacker::DEFAULT_KEY, -4, "Invalid alignment, must be greater then 0." },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		ErrorCapture capture;
		EXPECT_EQ(packer->pck_start(path, c.alignment, c.key), ERR_CANT_CREATE);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors.back().message, c.message);
	}
	ErrorCapture capture;
	// None of the refused starts left a pack open, so each add and the flush must fail.
	EXPECT_EQ(packer->add_file_from_buffer("a", bytes_of("x")), ERR_INVALID_PARAMETER);
	EXPECT_EQ(packer->add_file("a", "b"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(packer->add_file_removal("a"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(packer->flush(), ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.errors.back().message, "File must be opened before use.");
	EXPECT_EQ(packer->pck_start(to_string(folder.join("no/such/dir/x.pck"))), ERR_CANT_CREATE);

	ASSERT_EQ(packer->pck_start(path), OK);
	EXPECT_EQ(packer->add_file("a", to_string(folder.join("missing.bin"))), ERR_FILE_CANT_OPEN);
	// The failed add didn't close the pack, and a pack without entries can still be flushed.
	EXPECT_EQ(packer->flush(), OK);
}

TEST_F(PCKPackerTest, KeyTextInEitherCaseEncryptsWithTheSameKey) {
	const char *upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
	Vector<uint8_t> key;
	key.resize(32);
	for (int i = 0; i < 32; i++) {
		// Two hex digits make one byte, so 64 digits give 32 bytes: the first pair, AB, becomes
		// 171.
		key.ptrw()[i] = uint8_t(std::stoi(std::string(upper + i * 2, 2), nullptr, 16));
	}
	const String path = to_string(folder.join("k.pck"));
	Ref<PCKPacker> packer;
	packer.instantiate();
	ASSERT_EQ(packer->pck_start(path, 32, upper), OK);
	ASSERT_EQ(packer->add_file_from_buffer("a", bytes_of("secret"), true), OK);
	ASSERT_EQ(packer->flush(), OK);

	// The entry's stream decrypts with the key's bytes; this build's zero key cannot read it.
	Ref<FileAccess> f = FileAccess::open(path, FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	// With alignment 32 the data area starts at 128, and the first entry sits at its start.
	f->seek(128);
	Ref<FileAccessEncrypted> fae;
	fae.instantiate();
	ASSERT_EQ(fae->open_and_parse(f, key, FileAccessEncrypted::MODE_READ, false), OK);
	EXPECT_EQ(fae->get_as_utf8_string(), "secret");

	// Mounting succeeds because the directory itself is plain; the failure comes only when the
	// encrypted entry is read.
	ASSERT_EQ(packs->mount_pack(path), OK);
	ErrorCapture capture;
	EXPECT_EQ(read_all("res://a"), "<null>");
}

TEST_F(PCKPackerTest, ReleasingAnOpenPackerFlushesIt) {
	const String path = to_string(folder.join("auto.pck"));
	{
		Ref<PCKPacker> packer;
		packer.instantiate();
		ASSERT_EQ(packer->pck_start(path), OK);
		// No flush is called; leaving the block drops the last reference, and that must finish the
		// pack before it is mounted.
		ASSERT_EQ(packer->add_file_from_buffer("kept.txt", bytes_of("kept")), OK);
	}
	ASSERT_EQ(packs->mount_pack(path), OK);
	EXPECT_EQ(read_all("res://kept.txt"), "kept");
}

TEST_F(PCKPackerTest, ScriptCallsFillTheDefaults) {
	const String path = to_string(folder.join("script.pck"));
	Ref<PCKPacker> packer;
	packer.instantiate();
	Array start;
	start.push_back(path);
	EXPECT_EQ(packer->callv("pck_start", start), Variant(int64_t(OK)));
	// The encryption argument is left out; finding the plain text in the raw file below shows that
	// it defaults to off.
	Array add;
	add.push_back("from_script.txt");
	add.push_back(bytes_of("script bytes"));
	EXPECT_EQ(packer->callv("add_file_from_buffer", add), Variant(int64_t(OK)));
	EXPECT_EQ(packer->callv("flush", Array()), Variant(int64_t(OK)));
	ASSERT_EQ(packs->mount_pack(path), OK);
	EXPECT_EQ(read_all("res://from_script.txt"), "script bytes");
	// Default alignment 32: the data area starts at 128.
	EXPECT_EQ(read_raw(folder.join("script.pck")).substr(128, 6), "script");
}

TEST_F(PCKPackerTest, AFullDiskMakesFlushFail) {
	Ref<PCKPacker> packer;
	packer.instantiate();
	// On Linux /dev/full opens normally but fails each write with a no-space error, so the start
	// succeeds and the failure comes later.
	ASSERT_EQ(packer->pck_start("/dev/full"), OK);
	ErrorCapture capture;
	// The add still returns OK, so callers learn of the lost data only from flush.
	EXPECT_EQ(packer->add_file_from_buffer("a", bytes_of(std::string(100000, 'x'))), OK);
	EXPECT_EQ(packer->flush(), ERR_FILE_CANT_WRITE);
	// A pack small enough to stay in the write buffer fails when the buffer is flushed.
	ASSERT_EQ(packer->pck_start("/dev/full"), OK);
	EXPECT_EQ(packer->add_file_from_buffer("b", bytes_of("tiny")), OK);
	EXPECT_EQ(packer->flush(), ERR_FILE_CANT_WRITE);
}

} // namespace
