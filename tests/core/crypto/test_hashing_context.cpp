// HashingContext against the published MD5, SHA-1 and SHA-256 digests of "abc" and of the empty
// input, against Python's hashlib on a long input fed in pieces, and its state rules.
#include "core/crypto/hashing_context.h"

#include "tests/core/crypto/crypto_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Drives a HashingContext through start, update and finish and compares the hex digests with fixed
// strings or with what a python3 child process prints. bytes() turns text into the byte vectors
// that update() takes. The two digest tests loop over the same table and reuse one context for
// several digests, while the last test makes calls out of order and checks that a refusal leaves
// the state as it was.
Vector<uint8_t> bytes(const std::string &p_text) {
	Vector<uint8_t> out;
	for (char c : p_text) {
		out.push_back(uint8_t(c));
	}
	return out;
}

class HashingContextTest : public ObjectLeakCheckTest {};

// Row order matters, because StateRules takes DIGESTS[2] as the SHA-256 row. python_name is pasted
// into a hashlib call, so it has to be a constructor name there.
const struct {
	HashingContext::HashType type;
	const char *python_name;
	const char *abc;
	const char *empty;
} DIGESTS[] = {
	{ HashingContext::HASH_MD5, "md5", "900150983cd24fb0d6963f7d28e17f72", "d41d8cd98f00b204e9800998ecf8427e" },
	{ HashingContext::HASH_SHA1, "sha1", "a9993e364706816aba3e25717850c26c9cd0d89d", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
	{ HashingContext::HASH_SHA256, "sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
};

TEST_F(HashingContextTest, MatchesPublishedDigestsInOneOrManyChunks) {
	Ref<HashingContext> ctx;
	ctx.instantiate();
	for (const auto &d : DIGESTS) {
		SCOPED_TRACE(d.python_name);
		ASSERT_EQ(ctx->start(d.type), OK);
		ASSERT_EQ(ctx->update(bytes("abc")), OK);
		EXPECT_EQ(hex(ctx->finish()), d.abc);
		ASSERT_EQ(ctx->start(d.type), OK);
		ASSERT_EQ(ctx->update(bytes("a")), OK);
		ASSERT_EQ(ctx->update(bytes("bc")), OK);
		EXPECT_EQ(hex(ctx->finish()), d.abc);
		// The empty-input digest comes from start() and finish() alone, since update() refuses an
		// empty vector.
		ASSERT_EQ(ctx->start(d.type), OK);
		EXPECT_EQ(hex(ctx->finish()), d.empty);
	}
}

TEST_F(HashingContextTest, MatchesHashlibOnALongInput) {
	std::string data;
	for (int i = 0; i < 100000; i++) {
		// Must stay equal to the Python expression below: for i = 100 both give 13100 + 14 =
		// 13114, and the low byte is 58.
		data.push_back(char((i * 131 + i / 7) & 0xff));
	}
	for (const auto &d : DIGESTS) {
		SCOPED_TRACE(d.python_name);
		const std::string cmd = std::string("python3 -c \"import hashlib; print(hashlib.") + d.python_name + "(bytes(((i * 131 + i // 7) & 255) for i in range(100000))).hexdigest())\"";
		std::string expected;
		FILE *pipe = popen(cmd.c_str(), "r");
		ASSERT_NE(pipe, nullptr);
		char buf[256];
		size_t got;
		while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0) {
			expected.append(buf, got);
		}
		pclose(pipe);
		Ref<HashingContext> ctx;
		ctx.instantiate();
		ASSERT_EQ(ctx->start(d.type), OK);
		// Ten full pieces cover 99730 bytes and substr() clips the last to 270. As 9973 is no
		// multiple of the 64-byte block of these hashes, pieces end inside blocks.
		for (size_t i = 0; i < data.size(); i += 9973) {
			ASSERT_EQ(ctx->update(bytes(data.substr(i, 9973))), OK);
		}
		// print() ends its line with a newline, so one is added here.
		EXPECT_EQ(hex(ctx->finish()) + "\n", expected);
	}
}

TEST_F(HashingContextTest, StateRules) {
	Ref<HashingContext> ctx;
	ctx.instantiate();
	ErrorCapture errors;
	EXPECT_EQ(ctx->update(bytes("x")), ERR_UNCONFIGURED);
	EXPECT_EQ(errors.last_error(), "Parameter \"ctx\" is null.");
	EXPECT_TRUE(ctx->finish().is_empty());
	EXPECT_EQ(ctx->start(HashingContext::HashType(3)), ERR_UNAVAILABLE);
	EXPECT_EQ(errors.last_error(), "Parameter \"ctx\" is null.");
	EXPECT_EQ(ctx->update(bytes("x")), ERR_UNCONFIGURED); // still idle

	ASSERT_EQ(ctx->start(HashingContext::HASH_SHA256), OK);
	EXPECT_EQ(ctx->start(HashingContext::HASH_MD5), ERR_ALREADY_IN_USE);
	EXPECT_EQ(ctx->update(Vector<uint8_t>()), FAILED);
	EXPECT_EQ(ctx->update(bytes("abc")), OK); // still running after the refusals
	EXPECT_EQ(hex(ctx->finish()), DIGESTS[2].abc);
	ASSERT_EQ(ctx->start(HashingContext::HASH_MD5), OK);
	// A running digest is freed with its object (the fixture's leak check covers the object).
}

} // namespace
