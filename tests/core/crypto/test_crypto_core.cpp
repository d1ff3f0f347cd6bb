// The crypto core's one-shot digests over raw bytes, checked against coreutils
// (md5sum, sha1sum, sha256sum) and against the FIPS 180 two-block test message.

#include "core/crypto/crypto_core.h"

#include "tests/core/crypto/crypto_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One input with its digests as lowercase hexadecimal text. The input is a std::string, not a C
// string, so that it can hold zero bytes: the last case keeps all four of its bytes, where a C
// string would end after the 'a'.
struct DigestVectors {
	std::string input;
	const char *md5;
	const char *sha1;
	const char *sha256;
};

// The 56-byte case forces a second block: with the 0x80 marker and the 8-byte length it needs 65
// bytes, one more than a 64-byte block holds.
TEST(CryptoCore, DigestsMatchCoreutils) {
	// printf '%s' INPUT | md5sum, sha1sum, sha256sum; the last one: printf 'a\0b\xff' | …
	const DigestVectors cases[] = {
		{ "", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
				"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
		{ "abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
				"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
		{ "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
				"84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
		{ std::string("a\0b\xff", 4), "0dd4df5b5be53b9566c53387ec9a7bac", "63fcb4a9187af3e3e3319584f43e809426e0b000",
				"a37cc3026aae4d519e0b19c298fa913b4dccfdf0658cbccbb7deaa0226d5acdb" },
	};
	for (const DigestVectors &c : cases) {
		SCOPED_TRACE(c.input);
		const uint8_t *data = reinterpret_cast<const uint8_t *>(c.input.data());
		// The digest calls receive no output size, so each array must have the full length of its
		// digest.
		unsigned char md5[CryptoCore::MD5_SIZE];
		unsigned char sha1[CryptoCore::SHA1_SIZE];
		unsigned char sha256[CryptoCore::SHA256_SIZE];
		ASSERT_EQ(CryptoCore::md5(data, c.input.size(), md5), OK);
		ASSERT_EQ(CryptoCore::sha1(data, c.input.size(), sha1), OK);
		ASSERT_EQ(CryptoCore::sha256(data, c.input.size(), sha256), OK);
		EXPECT_EQ(hex(md5, CryptoCore::MD5_SIZE), c.md5);
		EXPECT_EQ(hex(sha1, CryptoCore::SHA1_SIZE), c.sha1);
		EXPECT_EQ(hex(sha256, CryptoCore::SHA256_SIZE), c.sha256);
	}
}

// With a length of zero the pointer may be null, and the result must equal that of the empty
// string in the table above.
TEST(CryptoCore, EmptyInputMayHaveNullPointer) {
	unsigned char md5[CryptoCore::MD5_SIZE];
	ASSERT_EQ(CryptoCore::md5(nullptr, 0, md5), OK);
	EXPECT_EQ(hex(md5, CryptoCore::MD5_SIZE), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
