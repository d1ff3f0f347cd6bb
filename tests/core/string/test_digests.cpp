// String digests (MD5, SHA-1, SHA-256) of the UTF-8 form, as bytes and as lower-case hex text.
// Expected values were produced with coreutils md5sum, sha1sum and sha256sum over the same bytes.

#include "core/string/ustring.h"

#include "core/templates/vector.h"

#include "tests/core/string/string_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DigestCase {
	const char32_t *text;
	const char *md5;
	const char *sha1;
	const char *sha256;
};

// printf '%s' TEXT | md5sum / sha1sum / sha256sum, with TEXT in UTF-8.
const DigestCase DIGEST_CASES[] = {
	{ U"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
			"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
	{ U"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
			"ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb" },
	{ U"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
			"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
	{ U"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
			"2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592" },
	// One code point, two UTF-8 bytes C3 A9: the digest covers the UTF-8 form.
	{ U"\u00E9", "66ddcd97cfdeabb2f6fb8a999b4bc76f", "bf15be717ac1b080b4f1c456692825891ff5073d",
			"4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c" },
	{ U"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8 \U0001F3AE", "ea09851a8f07db3e6f9245e22e1e049d",
			"6a59d92435b3afb4dcd1afcf8dcc5fb53235ffb9", "a1516fc057bcc35c83b5a4fc119c214b2f2be6d04d4e4e7eab88714e4d846d73" },
};

std::string hex_of(const Vector<uint8_t> &p_bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (int64_t i = 0; i < p_bytes.size(); i++) {
		out.push_back(digits[p_bytes[i] >> 4]);
		out.push_back(digits[p_bytes[i] & 0xf]);
	}
	return out;
}

TEST(StringDigests, TextFormsMatchCoreutils) {
	for (const DigestCase &c : DIGEST_CASES) {
		const String s(c.text);
		SCOPED_TRACE(to_std(s));
		EXPECT_EQ(to_std(s.md5_text()), c.md5);
		EXPECT_EQ(to_std(s.sha1_text()), c.sha1);
		EXPECT_EQ(to_std(s.sha256_text()), c.sha256);
	}
}

TEST(StringDigests, BufferFormsHoldTheSameBytes) {
	for (const DigestCase &c : DIGEST_CASES) {
		const String s(c.text);
		SCOPED_TRACE(to_std(s));
		const Vector<uint8_t> md5 = s.md5_buffer();
		const Vector<uint8_t> sha1 = s.sha1_buffer();
		const Vector<uint8_t> sha256 = s.sha256_buffer();
		EXPECT_EQ(md5.size(), 16);
		EXPECT_EQ(sha1.size(), 20);
		EXPECT_EQ(sha256.size(), 32);
		EXPECT_EQ(hex_of(md5), c.md5);
		EXPECT_EQ(hex_of(sha1), c.sha1);
		EXPECT_EQ(hex_of(sha256), c.sha256);
		EXPECT_EQ(to_std(String::md5(md5.ptr())), c.md5);
	}
}

TEST(StringDigests, LongInput) {
	// 1000 times "a": head -c 1000 /dev/zero | tr '\0' a | md5sum (sha1sum, sha256sum).
	String s;
	for (int i = 0; i < 1000; i++) {
		s += U'a';
	}
	EXPECT_EQ(to_std(s.md5_text()), "cabe45dcc9ae5b66ba86600cca6b8ba8");
	EXPECT_EQ(to_std(s.sha1_text()), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
	EXPECT_EQ(to_std(s.sha256_text()), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(StringDigests, Md5OfRawBytesIsLowerCaseHex) {
	const uint8_t bytes[16] = { 0x00, 0x01, 0x0a, 0x10, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xf0, 0xff, 0x12, 0x34, 0x56, 0x78, 0x9a };
	EXPECT_EQ(to_std(String::md5(bytes)), "00010a107f80abcdeff0ff123456789a");
}

} // namespace
