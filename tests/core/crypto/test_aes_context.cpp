// AESContext against the NIST SP 800-38A ECB and CBC vectors (AES-128 and AES-256, confirmed
// with `openssl enc`), against `openssl enc -nopad` on a longer message fed in pieces, and its
// refusals and state rules.
#include "core/crypto/aes_context.h"

#include "tests/core/crypto/crypto_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Copies p_len bytes starting at p_from, with no clamping, so the caller must keep p_from + p_len
// within the source. slice(one, 16, 16), for instance, gives bytes 16 to 31, the second AES block
// of a 32-byte message.
Vector<uint8_t> slice(const Vector<uint8_t> &p_src, int64_t p_from, int64_t p_len) {
	Vector<uint8_t> out;
	for (int64_t i = p_from; i < p_from + p_len; i++) {
		out.push_back(p_src[i]);
	}
	return out;
}

// 128 digits, so 64 bytes or four AES blocks. It stays lowercase because the tests compare it
// directly with the output of hex().
const char *const PLAIN = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char *const IV = "000102030405060708090a0b0c0d0e0f";

class AESContextTest : public ObjectLeakCheckTest {};

TEST_F(AESContextTest, MatchesTheNistVectors) {
	const struct {
		const char *name;
		const char *key;
		AESContext::Mode mode;
		const char *cipher;
	} cases[] = {
		{ "ECB-AES128", "2b7e151628aed2a6abf7158809cf4f3c", AESContext::MODE_ECB_ENCRYPT, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4" },
		{ "CBC-AES128", "2b7e151628aed2a6abf7158809cf4f3c", AESContext::MODE_CBC_ENCRYPT, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7" },
		{ "ECB-AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", AESContext::MODE_ECB_ENCRYPT, "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7" },
		{ "CBC-AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", AESContext::MODE_CBC_ENCRYPT, "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b" },
	};
	// Each row runs one context object through start, update and finish twice, encrypting and then
	// decrypting. The IV is handed over for the ECB rows as well, where it has no effect.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<AESContext> aes;
		aes.instantiate();
		ASSERT_EQ(aes->start(c.mode, unhex(c.key), unhex(IV)), OK);
		EXPECT_EQ(hex(aes->update(unhex(PLAIN))), c.cipher);
		aes->finish();
		// And back.
		const AESContext::Mode back = c.mode == AESContext::MODE_ECB_ENCRYPT ? AESContext::MODE_ECB_DECRYPT : AESContext::MODE_CBC_DECRYPT;
		// This start succeeds only because finish was called before it; a context that is still
		// started answers ERR_ALREADY_IN_USE. The initial IV goes in again because CBC needs it to
		// recover the first block.
		ASSERT_EQ(aes->start(back, unhex(c.key), unhex(IV)), OK);
		EXPECT_EQ(hex(aes->update(unhex(c.cipher))), PLAIN);
		aes->finish();
	}
}

TEST_F(AESContextTest, CbcChainsAcrossUpdatesAndShowsItsState) {
	const Vector<uint8_t> key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
	const Vector<uint8_t> plain = unhex(PLAIN);
	Ref<AESContext> whole;
	whole.instantiate();
	ASSERT_EQ(whole->start(AESContext::MODE_CBC_ENCRYPT, key, unhex(IV)), OK);
	// Two blocks are the shortest message in which one block depends on another.
	const Vector<uint8_t> one = whole->update(slice(plain, 0, 32));
	// CBC mixes each ciphertext block into the next plaintext block, so after 32 bytes the state
	// must be ciphertext bytes 16 to 31.
	EXPECT_EQ(hex(whole->get_iv_state()), hex(slice(one, 16, 16)));

	Ref<AESContext> pieces;
	pieces.instantiate();
	ASSERT_EQ(pieces->start(AESContext::MODE_CBC_ENCRYPT, key, unhex(IV)), OK);
	Vector<uint8_t> two = pieces->update(slice(plain, 0, 16));
	// The second update has to continue from the ciphertext block left by the first. If it began
	// again from the initial IV, bytes 16 to 31 would differ from those of the single call.
	two.append_array(pieces->update(slice(plain, 16, 16)));
	EXPECT_EQ(hex(two), hex(one));
	EXPECT_EQ(hex(pieces->get_iv_state()), hex(slice(one, 16, 16)));

	// The state is a copy: changing it changes nothing inside.
	Vector<uint8_t> state = pieces->get_iv_state();
	// XOR with 0xff flips all eight bits, so the byte is certain to change whatever its value was.
	state.set(0, uint8_t(state[0] ^ 0xff));
	EXPECT_EQ(hex(pieces->get_iv_state()), hex(slice(one, 16, 16)));

	// Decrypting keeps the last input block as its state.
	Ref<AESContext> dec;
	dec.instantiate();
	ASSERT_EQ(dec->start(AESContext::MODE_CBC_DECRYPT, key, unhex(IV)), OK);
	EXPECT_EQ(hex(dec->update(one)), hex(slice(plain, 0, 32)));
	// The comparison is with the ciphertext in one, not with the plaintext just produced: CBC
	// decryption XORs the next deciphered block with the ciphertext block before it.
	EXPECT_EQ(hex(dec->get_iv_state()), hex(slice(one, 16, 16)));
	dec->finish();
	ErrorCapture errors;
	// finish ends the CBC session, so the state that was readable three lines earlier now comes
	// back empty with a report.
	EXPECT_TRUE(dec->get_iv_state().is_empty());
	EXPECT_EQ(errors.errors.back().message, "Calling 'get_iv_state' only makes sense when the context is started in CBC mode.");
}

TEST_F(AESContextTest, MatchesOpensslOnALongMessage) {
	TempFolder tmp;
	std::string plain;
	// 31 is odd, so the low byte runs through all 256 values before repeating: 7, 38, 69 and so
	// on. 4096 bytes are exactly 256 AES blocks, which -nopad requires.
	for (int i = 0; i < 4096; i++) {
		plain.push_back(char((i * 31 + 7) & 0xff));
	}
	{
		// The inner scope destroys the stream and so flushes the file before openssl opens it.
		// Without that, openssl could read a short or empty file.
		std::ofstream out(tmp.join("plain.bin"), std::ios::binary);
		out << plain;
	}
	// 64 digits make a 32-byte key. The same text goes to openssl after -K and through unhex to
	// the context, so both sides use one key.
	const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
	const std::string iv = "f0e0d0c0b0a090807060504030201000";
	const struct {
		const char *cipher;
		AESContext::Mode mode;
	} cases[] = { { "aes-256-cbc", AESContext::MODE_CBC_ENCRYPT }, { "aes-256-ecb", AESContext::MODE_ECB_ENCRYPT } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.cipher);
		// Without -nopad openssl would append a 16-byte padding block and the lengths would
		// differ. The IV is passed for CBC only. od -v prints repeated lines in full instead of
		// folding them into an asterisk, and tr joins the output into one run of digits like that
		// of hex().
		const std::string cmd = std::string("openssl enc -") + c.cipher + " -nopad -K " + key + (c.mode == AESContext::MODE_CBC_ENCRYPT ? " -iv " + iv : std::string()) + " -in " + tmp.join("plain.bin") + " | od -An -tx1 -v | tr -d ' \\n'";
		std::string expected;
		FILE *pipe = popen(cmd.c_str(), "r");
		ASSERT_NE(pipe, nullptr);
		char buf[4096];
		size_t got;
		// The expected text is 8192 characters, twice the buffer, so it is collected until fread
		// returns 0.
		while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0) {
			expected.append(buf, got);
		}
		pclose(pipe);
		// If openssl is absent or fails, the text comes out short; this stops the test here
		// instead of comparing against an incomplete expectation.
		ASSERT_EQ(expected.size(), plain.size() * 2);

		Ref<AESContext> aes;
		aes.instantiate();
		ASSERT_EQ(aes->start(c.mode, unhex(key), unhex(iv)), OK);
		std::string ours;
		// Four updates of 1024 bytes, 64 blocks each. For CBC the joined output matches only if
		// the state carries over between updates. The message size must stay a multiple of 1024,
		// since the inner loop reads a full part each time.
		for (size_t i = 0; i < plain.size(); i += 1024) {
			Vector<uint8_t> part;
			for (size_t j = i; j < i + 1024; j++) {
				part.push_back(uint8_t(plain[j]));
			}
			ours += hex(aes->update(part));
		}
		EXPECT_EQ(ours, expected);
	}
}

TEST_F(AESContextTest, RefusesBadStartsAndBadLengths) {
	Ref<AESContext> aes;
	aes.instantiate();
	const Vector<uint8_t> key16 = unhex("2b7e151628aed2a6abf7158809cf4f3c");
	// AES itself also defines 24-byte keys, but this context takes only 16 or 32 bytes, so that
	// length gets its own case: 16 bytes plus the 8 appended below.
	Vector<uint8_t> key24 = key16;
	key24.append_array(unhex("0001020304050607"));
	ErrorCapture errors;
	const struct {
		const char *name;
		// Held as int so that the table can contain -1, which no enumerator names; it is cast to
		// Mode at the call.
		int mode;
		Vector<uint8_t> key;
		Vector<uint8_t> iv;
		Error expected;
		const char *message;
	} cases[] = {
		{ "24-byte key", AESContext::MODE_ECB_ENCRYPT, key24, Vector<uint8_t>(), ERR_INVALID_PARAMETER, "AES key must be either 16 or 32 bytes" },
		{ "empty key", AESContext::MODE_ECB_ENCRYPT, Vector<uint8_t>(), Vector<uint8_t>(), ERR_INVALID_PARAMETER, "AES key must be either 16 or 32 bytes" },
		{ "CBC without IV", AESContext::MODE_CBC_DECRYPT, key16, Vector<uint8_t>(), ERR_INVALID_PARAMETER, "The initialization vector (IV) must be exactly 16 bytes." },
		{ "CBC with 15-byte IV", AESContext::MODE_CBC_ENCRYPT, key16, unhex("000102030405060708090a0b0c0d0e"), ERR_INVALID_PARAMETER, "The initialization vector (IV) must be exactly 16 bytes." },
		{ "mode MAX", AESContext::MODE_MAX, key16, Vector<uint8_t>(), ERR_INVALID_PARAMETER, "Invalid mode requested." },
		{ "negative mode", -1, key16, Vector<uint8_t>(), ERR_INVALID_PARAMETER, "Invalid mode requested." },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// All rows share one context, so each refusal must also leave it unstarted. Otherwise the
		// next row would get ERR_ALREADY_IN_USE instead of its own error.
		EXPECT_EQ(aes->start(AESContext::Mode(c.mode), c.key, c.iv), c.expected);
		EXPECT_EQ(errors.errors.back().message, c.message);
	}
	// Not started after all of those.
	EXPECT_TRUE(aes->update(unhex(IV)).is_empty());
	// The 16 bytes passed are a valid length, so only the missing start can cause this refusal.
	EXPECT_EQ(errors.errors.back().message, "AESContext not started. Call 'start' before calling 'update'.");

	// ECB ignores the IV whatever its length.
	ASSERT_EQ(aes->start(AESContext::MODE_ECB_ENCRYPT, key16, unhex("0102")), OK);
	// The refused CBC start must not disturb the running ECB session, which the state query and
	// the 16-byte update below confirm.
	EXPECT_EQ(aes->start(AESContext::MODE_CBC_ENCRYPT, key16, unhex(IV)), ERR_ALREADY_IN_USE);
	EXPECT_EQ(errors.errors.back().message, "AESContext already started. Call 'finish' before starting a new one.");
	EXPECT_TRUE(aes->get_iv_state().is_empty()); // still ECB
	// One byte either side of a block. Input is refused whole, not buffered until a block is full.
	for (int len : { 15, 17 }) {
		Vector<uint8_t> data;
		data.resize(len);
		EXPECT_TRUE(aes->update(data).is_empty());
		EXPECT_EQ(errors.errors.back().message, "The number of bytes to be encrypted must be multiple of 16. Add padding if needed");
	}
	// Earlier refusals have already filled the list, so later silence is checked by this count
	// staying the same.
	const size_t reports = errors.errors.size();
	EXPECT_TRUE(aes->update(Vector<uint8_t>()).is_empty());
	EXPECT_EQ(errors.errors.size(), reports); // empty input is no error
	EXPECT_EQ(aes->update(unhex(IV)).size(), 16); // still started
	aes->finish();
	aes->finish(); // finishing twice reports nothing
	EXPECT_EQ(errors.errors.size(), reports);
	// Leaves out the IV argument, which ECB does not need, and shows that a 32-byte key is
	// accepted and that the context can be reused after a double finish.
	EXPECT_EQ(aes->start(AESContext::MODE_ECB_DECRYPT, unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")), OK);
}

} // namespace
