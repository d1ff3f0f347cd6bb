// The small crypto core: one-shot message digests over a byte buffer.
// A thin layer over Mbed TLS so that the rest of the engine never includes its headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errors/error_list.h"

class CryptoCore {
public:
	static constexpr int MD5_SIZE = 16;
	static constexpr int SHA1_SIZE = 20;
	static constexpr int SHA256_SIZE = 32;

	// Each writes its digest of p_src_len bytes at p_src into r_hash (MD5_SIZE, SHA1_SIZE or
	// SHA256_SIZE bytes); FAILED when the digest routine reports an error.
	static Error md5(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[MD5_SIZE]);
	static Error sha1(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA1_SIZE]);
	static Error sha256(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA256_SIZE]);
};
