// One-shot MD5, SHA-1 and SHA-256 through Mbed TLS 2.28 (the "_ret" entry points, which report
// failures instead of ignoring them).
#include "core/crypto/crypto_core.h"

#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

Error CryptoCore::md5(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[MD5_SIZE]) {
	return mbedtls_md5_ret(p_src, p_src_len, r_hash) == 0 ? OK : FAILED;
}

Error CryptoCore::sha1(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA1_SIZE]) {
	return mbedtls_sha1_ret(p_src, p_src_len, r_hash) == 0 ? OK : FAILED;
}

Error CryptoCore::sha256(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA256_SIZE]) {
	// The last argument selects SHA-224 when non-zero.
	return mbedtls_sha256_ret(p_src, p_src_len, r_hash, 0) == 0 ? OK : FAILED;
}
