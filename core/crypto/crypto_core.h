// The small crypto core: digests (one-shot and incremental), base64, AES block modes and a
// strong random generator. A thin layer over Mbed TLS so that the rest of the engine never
// includes its headers; each context owns its library objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errors/error_list.h"
#include "core/string/ustring.h"

class CryptoCore {
public:
	static constexpr int MD5_SIZE = 16;
	static constexpr int SHA1_SIZE = 20;
	static constexpr int SHA256_SIZE = 32;

	class MD5Context {
		void *ctx = nullptr;

	public:
		Error start();
		Error update(const uint8_t *p_src, size_t p_len);
		Error finish(unsigned char r_hash[MD5_SIZE]);
		MD5Context();
		~MD5Context();
		MD5Context(const MD5Context &) = delete;
		MD5Context &operator=(const MD5Context &) = delete;
	};

	class SHA1Context {
		void *ctx = nullptr;

	public:
		Error start();
		Error update(const uint8_t *p_src, size_t p_len);
		Error finish(unsigned char r_hash[SHA1_SIZE]);
		SHA1Context();
		~SHA1Context();
		SHA1Context(const SHA1Context &) = delete;
		SHA1Context &operator=(const SHA1Context &) = delete;
	};

	class SHA256Context {
		void *ctx = nullptr;

	public:
		Error start(); // always SHA-256, never SHA-224
		Error update(const uint8_t *p_src, size_t p_len);
		Error finish(unsigned char r_hash[SHA256_SIZE]);
		SHA256Context();
		~SHA256Context();
		SHA256Context(const SHA256Context &) = delete;
		SHA256Context &operator=(const SHA256Context &) = delete;
	};

	// AES with 128-, 192- or 256-bit keys. The IV buffers of CBC and CFB are updated in place.
	// CFB calls always start at the beginning of a feedback block, so only calls whose lengths
	// are multiples of 16 chain.
	class AESContext {
		void *ctx = nullptr;

	public:
		Error set_encode_key(const uint8_t *p_key, int p_bits);
		Error set_decode_key(const uint8_t *p_key, int p_bits);
		Error encrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]);
		Error decrypt_ecb(const uint8_t p_src[16], uint8_t r_dst[16]);
		Error encrypt_cbc(size_t p_length, uint8_t r_iv[16], const uint8_t *p_src, uint8_t *r_dst);
		Error decrypt_cbc(size_t p_length, uint8_t r_iv[16], const uint8_t *p_src, uint8_t *r_dst);
		Error encrypt_cfb(size_t p_length, uint8_t p_iv[16], const uint8_t *p_src, uint8_t *r_dst);
		Error decrypt_cfb(size_t p_length, uint8_t p_iv[16], const uint8_t *p_src, uint8_t *r_dst);
		AESContext();
		~AESContext();
		AESContext(const AESContext &) = delete;
		AESContext &operator=(const AESContext &) = delete;
	};

	// CTR-DRBG seeded from the operating system's entropy. init must succeed before the first
	// request; one request gives at most 1,024 bytes. Safe to share between threads.
	class RandomGenerator {
		void *entropy = nullptr;
		void *ctx = nullptr;

	public:
		Error init();
		Error get_random_bytes(uint8_t *r_buffer, size_t p_bytes);
		RandomGenerator();
		~RandomGenerator();
		RandomGenerator(const RandomGenerator &) = delete;
		RandomGenerator &operator=(const RandomGenerator &) = delete;
	};

	// Standard base64 (RFC 4648, "=" padding, no line breaks). Empty on failure.
	static String b64_encode_str(const uint8_t *p_src, size_t p_src_len);
	// Decodes into p_dst of capacity p_dst_len; FAILED on bad input or a buffer too small.
	static Error b64_decode(uint8_t *p_dst, size_t p_dst_len, size_t *r_len, const uint8_t *p_src, size_t p_src_len);

	// Each writes its digest of p_src_len bytes at p_src into r_hash (MD5_SIZE, SHA1_SIZE or
	// SHA256_SIZE bytes); FAILED when the digest routine reports an error.
	static Error md5(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[MD5_SIZE]);
	static Error sha1(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA1_SIZE]);
	static Error sha256(const uint8_t *p_src, size_t p_src_len, unsigned char r_hash[SHA256_SIZE]);
};

// Entropy callback of the random generators: fills p_output from OS::get_entropy. Returns 0, or
// -0x3C (a failed entropy source) when the OS cannot give entropy.
extern "C" int mbedtls_hardware_poll(void *p_data, unsigned char *p_output, size_t p_len, size_t *r_olen);
