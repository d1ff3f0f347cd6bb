// The crypto core over Mbed TLS 2.28 (the "_ret" entry points, which report failures instead of
// ignoring them). Debian's Mbed TLS is built without the hardware-poll option, so each random
// generator adds the OS entropy callback to its collector itself, as a strong source.
#include "core/crypto/crypto_core.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "core/variant/variant.h"

#include <mbedtls/aes.h>
#include <mbedtls/base64.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include <vector>

// Wraps Mbed TLS digests, AES, random numbers and Base64 in small classes and functions that
// answer with Error codes. Each context class owns one heap-allocated library structure, set up in
// the constructor and released in the destructor. Digests run start, update, finish; AES needs a
// key before data; the random generator needs init() before it gives bytes. The callback below
// links the two sides of random generation: the library's entropy collector calls it, and it fills
// the buffer from the OS singleton or reports that the source failed.
extern "C" int mbedtls_hardware_poll(void *, unsigned char *p_output, size_t p_len, size_t *r_olen) {
	*r_olen = 0;
	OS *os = OS::get_singleton();
	// The length is checked before the cast because 0x80000000 and above would not fit an int. A
	// missing OS object counts as a failure too, and the reported length then stays 0.
	const Error err = (os && p_len <= 0x7fffffff) ? os->get_entropy(p_output, int(p_len)) : ERR_UNAVAILABLE;
	CHECK_FAIL_V(err != OK, MBEDTLS_ERR_ENTROPY_SOURCE_FAILED);
	*r_olen = p_len;
	return 0;
}

// Library calls return 0 on success; every other code becomes FAILED, so the exact cause is lost
// to callers.
#define CRYPTO_RESULT(m_call) ((m_call) == 0 ? OK : FAILED)

// ---- Digest contexts

CryptoCore::MD5Context::MD5Context() {
	// ctx is held untyped, hence the cast in each method. The structure must be initialised before
	// any other library call, including the free in the destructor.
	ctx = memnew(mbedtls_md5_context);
	mbedtls_md5_init(static_cast<mbedtls_md5_context *>(ctx));
}
CryptoCore::MD5Context::~MD5Context() {
	// The library clears its state first, while the memory is still valid; memdelete then needs
	// the cast to know the type it destroys.
	mbedtls_md5_free(static_cast<mbedtls_md5_context *>(ctx));
	memdelete(static_cast<mbedtls_md5_context *>(ctx));
}
// Resets the running state, so one object can hash several messages in turn, each with its own
// start().
Error CryptoCore::MD5Context::start() {
	return CRYPTO_RESULT(mbedtls_md5_starts_ret(static_cast<mbedtls_md5_context *>(ctx)));
}
Error CryptoCore::MD5Context::update(const uint8_t *p_src, size_t p_len) {
	return CRYPTO_RESULT(mbedtls_md5_update_ret(static_cast<mbedtls_md5_context *>(ctx), p_src, p_len));
}
// The array size in the parameter is not enforced by C++: the caller must supply at least MD5_SIZE
// writable bytes.
Error CryptoCore::MD5Context::finish(unsigned char r_hash[MD5_SIZE]) {
	return CRYPTO_RESULT(mbedtls_md5_finish_ret(static_cast<mbedtls_md5_context *>(ctx), r_hash));
}

CryptoCore::SHA1Context::SHA1Context() {
	ctx = memnew(mbedtls_sha1_context);
	mbedtls_sha1_init(static_cast<mbedtls_sha1_context *>(ctx));
}
CryptoCore::SHA1Context::~SHA1Context() {
	mbedtls_sha1_free(static_cast<mbedtls_sha1_context *>(ctx));
	memdelete(static_cast<mbedtls_sha1_context *>(ctx));
}
Error CryptoCore::SHA1Context::start() {
	return CRYPTO_RESULT(mbedtls_sha1_starts_ret(static_cast<mbedtls_sha1_context *>(ctx)));
}
Error CryptoCore::SHA1Context::update(const uint8_t *p_src, size_t p_len) {
	return CRYPTO_RESULT(mbedtls_sha1_update_ret(static_cast<mbedtls_sha1_context *>(ctx), p_src, p_len));
}
Error CryptoCore::SHA1Context::finish(unsigned char r_hash[SHA1_SIZE]) {
	return CRYPTO_RESULT(mbedtls_sha1_finish_ret(static_cast<mbedtls_sha1_context *>(ctx), r_hash));
}

CryptoCore::SHA256Context::SHA256Context() {
	ctx = memnew(mbedtls_sha256_context);
	mbedtls_sha256_init(static_cast<mbedtls_sha256_context *>(ctx));
}
CryptoCore::SHA256Context::~SHA256Context() {
	mbedtls_sha256_free(static_cast<mbedtls_sha256_context *>(ctx));
	memdelete(static_cast<mbedtls_sha256_context *>(ctx));
}
Error CryptoCore::SHA256Context::start() {
	// The 0 selects SHA-256 and must match the flag in the one-shot sha256() so that both give the
	// same digest.
	return CRYPTO_RESULT(mbedtls_sha256_starts_ret(static_cast<mbedtls_sha256_context *>(ctx), 0));
}
Error CryptoCore::SHA256Context::update(const uint8_t *p_src, size_t p_len) {
	return CRYPTO_RESULT(mbedtls_sha256_update_ret(static_cast<mbedtls_sha256_context *>(ctx), p_src, p_len));
}
Error CryptoCore::SHA256Context::finish(unsigned char r_hash[SHA256_SIZE]) {
	return CRYPTO_RESULT(mbedtls_sha256_finish_ret(static_cast<mbedtls_sha256_context *>(ctx), r_hash));
}

// ---- AES

CryptoCore::AESContext::AESContext() {
	// One structure holds one key schedule, so setting an encode or decode key replaces whichever
	// was set before.
	ctx = memnew(mbedtls_aes_context);
	mbedtls_aes_init(static_cast<mbedtls_aes_context *>(ctx));
}
CryptoCore::AESContext::~AESContext() {
	mbedtls_aes_free(static_cast<mbedtls_aes_context *>(ctx));
	memdelete(static_cast<mbedtls_aes_context *>(ctx));
}
Error CryptoCore::AESContext::set_encode_key(const uint8_t *p_key, int p_bits) {
	// Refused before the cast, since a negative count would turn into a huge unsigned one. The
	// library rejects other unsupported sizes.
	CHECK_FAIL_V(p_bits <= 0, FAILED);
	return CRYPTO_RESULT(mbedtls_aes_setkey_enc(static_cast<mbedtls_aes_context *>(ctx), p_key, unsigned(p_bits)));
}
// ECB and CBC decryption need this schedule; it is not interchangeable with the one from
// set_encode_key.
Error CryptoCore::AESContext::set_decode_key(const uint8_t *p_key, int p_bits) {
	CHECK_FAIL_V(p_bits <= 0, FAILED);
	return CRYPTO_RESULT(mbedtls_aes_setkey_dec(static_cast<mbedtls_aes_context *>(ctx), p_key, unsigned(p_bits)));
}
Error CryptoCore::AESContext::encrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]) {
	// Handles exactly one 16-byte block; longer data has to be looped over by the caller, as the
	// script-facing AESContext does.
	return CRYPTO_RESULT(mbedtls_aes_crypt_ecb(static_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_ENCRYPT, p_src, r_dst));
}
Error CryptoCore::AESContext::decrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]) {
	return CRYPTO_RESULT(mbedtls_aes_crypt_ecb(static_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_DECRYPT, p_src, r_dst));
}
Error CryptoCore::AESContext::encrypt_cbc(size_t p_length, uint8_t r_iv[16], const uint8_t *p_src, uint8_t *r_dst) {
	// The library overwrites r_iv with the last ciphertext block, so passing the same buffer again
	// continues the chain. A length that is not a multiple of 16 fails.
	return CRYPTO_RESULT(mbedtls_aes_crypt_cbc(static_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_ENCRYPT, p_length, r_iv, p_src, r_dst));
}
Error CryptoCore::AESContext::decrypt_cbc(size_t p_length, uint8_t r_iv[16], const uint8_t *p_src, uint8_t *r_dst) {
	return CRYPTO_RESULT(mbedtls_aes_crypt_cbc(static_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_DECRYPT, p_length, r_iv, p_src, r_dst));
}
Error CryptoCore::AESContext::encrypt_cfb(size_t p_length, uint8_t p_iv[16], const uint8_t *p_src, uint8_t *r_dst) {
	// The offset within a block starts at 0 and is not kept. After 32 bytes a further call with
	// the same p_iv continues the stream; after 20 bytes the offset of 4 is dropped and it would
	// not.
	size_t offset = 0;
	return CRYPTO_RESULT(mbedtls_aes_crypt_cfb128(static_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_ENCRYPT, p_length, &offset, p_iv, p_src, r_dst));
}
Error CryptoCore::AESContext::decrypt_cfb(size_t p_length, uint8_t p_iv[16], const uint8_t *p_src, uint8_t *r_dst) {
	size_t offset = 0;
	// CFB runs the block cipher forwards in both directions, so decryption also needs the key from
	// set_encode_key, not set_decode_key.
	return CRYPTO_RESULT(mbedtls_aes_crypt_cfb128(static_cast<mbedtls_aes_context *>(ctx), MBEDTLS_AES_DECRYPT, p_length, &offset, p_iv, p_src, r_dst));
}

// ---- Random generator

CryptoCore::RandomGenerator::RandomGenerator() {
	entropy = memnew(mbedtls_entropy_context);
	mbedtls_entropy_init(static_cast<mbedtls_entropy_context *>(entropy));
	// The library gathers from the OS through our callback, its one strong source here.
	mbedtls_entropy_add_source(static_cast<mbedtls_entropy_context *>(entropy), mbedtls_hardware_poll, nullptr, 32, MBEDTLS_ENTROPY_SOURCE_STRONG);
	// This only prepares the generator; it has no seed until init() succeeds.
	ctx = memnew(mbedtls_ctr_drbg_context);
	mbedtls_ctr_drbg_init(static_cast<mbedtls_ctr_drbg_context *>(ctx));
}

CryptoCore::RandomGenerator::~RandomGenerator() {
	// The generator goes first because, once seeded, it holds a pointer to the entropy context for
	// later reseeding.
	mbedtls_ctr_drbg_free(static_cast<mbedtls_ctr_drbg_context *>(ctx));
	memdelete(static_cast<mbedtls_ctr_drbg_context *>(ctx));
	mbedtls_entropy_free(static_cast<mbedtls_entropy_context *>(entropy));
	memdelete(static_cast<mbedtls_entropy_context *>(entropy));
}

Error CryptoCore::RandomGenerator::init() {
	// Seeding pulls from the entropy context, which calls mbedtls_hardware_poll and through it the
	// OS. The null and 0 mean that no personalisation data is mixed in.
	const int ret = mbedtls_ctr_drbg_seed(static_cast<mbedtls_ctr_drbg_context *>(ctx), mbedtls_entropy_func, entropy, nullptr, 0);
	CHECK_FAIL_V_MSG(ret, FAILED, vformat(" failed\n  ! mbedtls_ctr_drbg_seed returned an error %d.", ret));
	return OK;
}

Error CryptoCore::RandomGenerator::get_random_bytes(uint8_t *r_buffer, size_t p_bytes) {
	CHECK_NULL_V(ctx, ERR_UNCONFIGURED);
	// The library limits the size of one request, and a larger one fails instead of being split,
	// so callers must divide big buffers themselves.
	const int ret = mbedtls_ctr_drbg_random(ctx, r_buffer, p_bytes);
	CHECK_FAIL_V_MSG(ret, FAILED, vformat("mbedtls_ctr_drbg_random returned an error %d.", ret));
	return OK;
}

// ---- Base64 and one-shot digests

String CryptoCore::b64_encode_str(const uint8_t *p_src, size_t p_src_len) {
	// Room for the text and its terminator: each full group of 3 bytes takes 4 characters, and the
	// 5 covers a partial group plus the zero. For 4 bytes this is 4 + 5 = 9, exactly the 8
	// characters and the terminator.
	const size_t b64len = p_src_len / 3 * 4 + 5;
	std::vector<unsigned char> b64buff(b64len);
	size_t len = 0;
	const int ret = mbedtls_base64_encode(b64buff.data(), b64len, &len, p_src, p_src_len);
	// Failure gives an empty String, which is also the result for empty input.
	if (ret != 0) {
		return String();
	}
	// len leaves out the terminator, so this index is still inside the buffer.
	b64buff[len] = 0;
	return String(reinterpret_cast<const char *>(b64buff.data()), int64_t(len));
}

Error CryptoCore::b64_decode(uint8_t *p_dst, size_t p_dst_len, size_t *r_len, const uint8_t *p_src, size_t p_src_len) {
	// Mbed TLS decodes text that stops inside a 4-character group by dropping the partial group
	// and answering success; such text is refused here instead (the line breaks and spaces it
	// skips or rejects itself do not count).
	size_t significant = 0;
	// Padding counts as significant: "QUJD" followed by a line break and "RA==" gives 8 and
	// passes, while the same text ending in "RA" gives 6 and is refused.
	for (size_t i = 0; i < p_src_len; i++) {
		if (p_src[i] != ' ' && p_src[i] != '\r' && p_src[i] != '\n') {
			significant++;
		}
	}
	if (significant % 4 != 0) {
		if (r_len) {
			*r_len = 0;
		}
		return FAILED;
	}
	// Bad characters, misplaced padding and a destination that is too small are left to the
	// library, and each comes back as FAILED.
	return CRYPTO_RESULT(mbedtls_base64_decode(p_dst, p_dst_len, r_len, p_src, p_src_len));
}

// Gives the same digest as start, one update and finish on an MD5Context, without keeping an
// object; it suits data that is already whole in memory.
Error CryptoCore::md5(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[MD5_SIZE]) {
	return CRYPTO_RESULT(mbedtls_md5_ret(p_src, p_src_len, r_hash));
}

Error CryptoCore::sha1(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA1_SIZE]) {
	return CRYPTO_RESULT(mbedtls_sha1_ret(p_src, p_src_len, r_hash));
}

Error CryptoCore::sha256(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA256_SIZE]) {
	// The last argument selects SHA-224 when non-zero.
	return CRYPTO_RESULT(mbedtls_sha256_ret(p_src, p_src_len, r_hash, 0));
}
