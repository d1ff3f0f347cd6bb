// The crypto core's contexts: incremental digests against one-shot ones and sha256sum, AES
// against the NIST SP 800-38A AES-256 vectors (confirmed with `openssl enc`), base64 against
// coreutils, and the random generator's limits and entropy source.
#include "core/crypto/crypto_core.h"

#include "platform/linux/os_linux.h"
#include "tests/core/crypto/crypto_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes of hexadecimal text as a std::vector, the form CryptoCore's raw-pointer calls take.
std::vector<uint8_t> unhex_std(const std::string &p_hex) {
	std::vector<uint8_t> out;
	// Writing the bound as i + 1 keeps empty text from wrapping the unsigned size, as size() - 1
	// would. A trailing odd digit is dropped: "abc" gives the single byte ab.
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		out.push_back(uint8_t(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return out;
}

const std::string NIST_KEY = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const std::string NIST_IV = "000102030405060708090a0b0c0d0e0f";
const std::string NIST_PLAIN = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// The 64 bytes of ciphertext expected for NIST_PLAIN under NIST_KEY and NIST_IV in CFB with full
// 128-bit feedback.
const std::string NIST_CFB = "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407bdf10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471";

TEST(CryptoCoreAES, CFB128MatchesNistVectorsAndChainsOnWholeBlocks) {
	const std::vector<uint8_t> key = unhex_std(NIST_KEY);
	const std::vector<uint8_t> plain = unhex_std(NIST_PLAIN);
	CryptoCore::AESContext ctx;
	// Key lengths are given in bits, while the data lengths of the encrypt and decrypt calls are
	// in bytes.
	ASSERT_EQ(ctx.set_encode_key(key.data(), 256), OK);
	// A mutable copy, because the calls write the chaining value back into it. Every separate run
	// therefore has to reload NIST_IV first.
	std::vector<uint8_t> iv = unhex_std(NIST_IV);
	std::vector<uint8_t> out(64);
	ASSERT_EQ(ctx.encrypt_cfb(64, iv.data(), plain.data(), out.data()), OK);
	EXPECT_EQ(hex(out.data(), 64), NIST_CFB);

	// Two 16-byte calls chain like one 32-byte call; two 8-byte calls do not.
	iv = unhex_std(NIST_IV);
	ctx.encrypt_cfb(16, iv.data(), plain.data(), out.data());
	// Carries on from the ciphertext block that the previous call left in iv, so iv is
	// deliberately not reloaded between the two.
	ctx.encrypt_cfb(16, iv.data(), plain.data() + 16, out.data() + 16);
	EXPECT_EQ(hex(out.data(), 32), NIST_CFB.substr(0, 64));
	iv = unhex_std(NIST_IV);
	ctx.encrypt_cfb(8, iv.data(), plain.data(), out.data());
	// After 8 bytes half of the keystream block is still unused, but the call has no parameter for
	// that offset, so this one does not resume at byte 8. Callers that split a message must
	// therefore cut it at multiples of 16 bytes.
	ctx.encrypt_cfb(8, iv.data(), plain.data() + 8, out.data() + 8);
	EXPECT_NE(hex(out.data(), 16), NIST_CFB.substr(0, 32));

	// Decryption in CFB uses the encryption key schedule.
	iv = unhex_std(NIST_IV);
	const std::vector<uint8_t> cipher = unhex_std(NIST_CFB);
	// ctx still holds the key set by set_encode_key. CFB only ever encrypts the feedback block, in
	// both directions, and XORs the result with the data.
	ASSERT_EQ(ctx.decrypt_cfb(64, iv.data(), cipher.data(), out.data()), OK);
	EXPECT_EQ(out, plain);
}

TEST(CryptoCoreAES, EcbAndCbcMatchOpenssl) {
	const std::vector<uint8_t> key = unhex_std(NIST_KEY);
	const std::vector<uint8_t> plain = unhex_std(NIST_PLAIN);
	CryptoCore::AESContext enc;
	ASSERT_EQ(enc.set_encode_key(key.data(), 256), OK);
	uint8_t block[16];
	ASSERT_EQ(enc.encrypt_ecb(plain.data(), block), OK);
	EXPECT_EQ(hex(block, 16), "f3eed1bdb5d2a03c064b5a7e3db181f8");
	std::vector<uint8_t> iv = unhex_std(NIST_IV);
	std::vector<uint8_t> out(32);
	ASSERT_EQ(enc.encrypt_cbc(32, iv.data(), plain.data(), out.data()), OK);
	EXPECT_EQ(hex(out.data(), 32), "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
	// CBC works on whole 16-byte blocks, so a length of 15 is refused.
	EXPECT_EQ(enc.encrypt_cbc(15, iv.data(), plain.data(), out.data()), FAILED);

	CryptoCore::AESContext dec;
	// Unlike CFB, CBC and ECB decryption run the inverse cipher and need the decode key schedule,
	// hence a second context.
	ASSERT_EQ(dec.set_decode_key(key.data(), 256), OK);
	// The encryption above moved iv on to the last ciphertext block; decrypting with that value
	// would garble the first 16 bytes.
	iv = unhex_std(NIST_IV);
	const std::vector<uint8_t> cipher = unhex_std("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
	ASSERT_EQ(dec.decrypt_cbc(32, iv.data(), cipher.data(), out.data()), OK);
	EXPECT_EQ(hex(out.data(), 32), NIST_PLAIN.substr(0, 64));
	uint8_t back[16];
	ASSERT_EQ(dec.decrypt_ecb(unhex_std("f3eed1bdb5d2a03c064b5a7e3db181f8").data(), back), OK);
	EXPECT_EQ(hex(back, 16), NIST_PLAIN.substr(0, 32));

	// 100 bits is not an AES key size.
	EXPECT_EQ(enc.set_encode_key(key.data(), 100), FAILED);
}

TEST(CryptoCoreDigestContexts, IncrementalDigestsMatchSha256sum) {
	// sha256sum of 100,000 bytes of 'q'.
	const std::string text(100000, 'q');
	CryptoCore::SHA256Context sha;
	ASSERT_EQ(sha.start(), OK);
	// 777 is not a multiple of SHA-256's 64-byte block, so the pieces straddle block borders and
	// the context has to buffer the remainders. There are 129 updates: 128 full ones cover 99,456
	// bytes and the last takes the remaining 544.
	for (size_t i = 0; i < text.size(); i += 777) {
		sha.update(reinterpret_cast<const uint8_t *>(text.data()) + i, std::min<size_t>(777, text.size() - i));
	}
	uint8_t digest[32];
	ASSERT_EQ(sha.finish(digest), OK);
	EXPECT_EQ(hex(digest, 32), "7572f8be61469d7d661f13f715581800783290dd80d64a9a96932218fb32b3dc");
	// Restarting begins a new digest: the empty message, SHA-256 not SHA-224.
	sha.start();
	sha.finish(digest);
	EXPECT_EQ(hex(digest, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

	CryptoCore::MD5Context md5;
	md5.start();
	md5.update(reinterpret_cast<const uint8_t *>("ab"), 2);
	// The split "ab" then "c" must give the ordinary MD5 of "abc".
	md5.update(reinterpret_cast<const uint8_t *>("c"), 1);
	uint8_t m[16];
	md5.finish(m);
	EXPECT_EQ(hex(m, 16), "900150983cd24fb0d6963f7d28e17f72");

	CryptoCore::SHA1Context sha1;
	sha1.start();
	sha1.update(reinterpret_cast<const uint8_t *>("abc"), 3);
	uint8_t s1[20];
	sha1.finish(s1);
	EXPECT_EQ(hex(s1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(CryptoCoreBase64, MatchesCoreutils) {
	EXPECT_EQ(CryptoCore::b64_encode_str(reinterpret_cast<const uint8_t *>("abc"), 3), String("YWJj"));
	// One input byte fills two characters and two '=' complete the group of four; the three bytes
	// above need no padding.
	EXPECT_EQ(CryptoCore::b64_encode_str(reinterpret_cast<const uint8_t *>("a"), 1), String("YQ=="));
	EXPECT_EQ(CryptoCore::b64_encode_str(nullptr, 0), String());
	uint8_t out[8];
	size_t len = 0;
	ASSERT_EQ(CryptoCore::b64_decode(out, sizeof(out), &len, reinterpret_cast<const uint8_t *>("YQ=="), 4), OK);
	EXPECT_EQ(len, 1u);
	EXPECT_EQ(out[0], 'a');
	// '$' is outside the base64 alphabet.
	EXPECT_EQ(CryptoCore::b64_decode(out, sizeof(out), &len, reinterpret_cast<const uint8_t *>("Y$=="), 4), FAILED);
	// The text decodes to six bytes. The array has room for eight, so the refusal depends on the
	// capacity argument of 2.
	EXPECT_EQ(CryptoCore::b64_decode(out, 2, &len, reinterpret_cast<const uint8_t *>("YWJjZGVm"), 8), FAILED);
}

TEST(CryptoCoreRandomGenerator, DrawsUpTo1024BytesPerRequest) {
	// The generator's entropy comes through the OS object, so one must exist before init. It is
	// local to this test because the next one requires that there is none.
	OS_Linux os;
	CryptoCore::RandomGenerator rng;
	ASSERT_EQ(rng.init(), OK);
	EXPECT_EQ(rng.get_random_bytes(nullptr, 0), OK);
	std::vector<uint8_t> a(1024), b(1024);
	EXPECT_EQ(rng.get_random_bytes(a.data(), a.size()), OK);
	EXPECT_EQ(rng.get_random_bytes(b.data(), b.size()), OK);
	// Two independent 1024-byte draws being equal is too unlikely to matter, so equality would
	// mean that the generator repeats itself.
	EXPECT_NE(a, b);
	ErrorCapture capture;
	// One byte over the limit. The request is refused whole, so larger amounts have to be drawn in
	// several calls.
	std::vector<uint8_t> c(1025);
	EXPECT_EQ(rng.get_random_bytes(c.data(), c.size()), FAILED);
}

TEST(CryptoCoreRandomGenerator, WithoutEntropySeedingFails) {
	// No OS object: the entropy source fails, and so does seeding, with the library's message.
	ASSERT_EQ(OS::get_singleton(), nullptr);
	ErrorCapture capture;
	CryptoCore::RandomGenerator rng;
	EXPECT_EQ(rng.init(), FAILED);
	bool seen = false;
	for (const CapturedError &e : capture.errors) {
		// find(...) == 0 means that the message starts with this text; what follows it is not
		// compared. All captured reports are searched because the failing entropy source may add
		// its own.
		seen = seen || e.message.find(" failed\n  ! mbedtls_ctr_drbg_seed returned an error") == 0;
	}
	EXPECT_TRUE(seen);
}

} // namespace
