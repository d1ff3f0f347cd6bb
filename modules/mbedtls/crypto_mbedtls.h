// The Mbed TLS backend of the crypto interfaces: keys and certificate chains (PEM and DER, with
// a lock count held by TLS contexts), the Crypto operations, the process-wide default
// certificate chain, and streaming HMAC.
#pragma once

#include "core/crypto/crypto.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

// Sets up an entropy collector whose strong source is the OS entropy of the crypto core.
void zunar_mbedtls_entropy_init(mbedtls_entropy_context *p_entropy);

class CryptoKeyMbedTLS : public CryptoKey {
	mbedtls_pk_context key_ctx;
	bool public_only = true;

	int _parse_key(const uint8_t *p_buf, int p_size);
	Error _parse(const uint8_t *p_buf, int p_size, bool p_public_only);
	// The key as PEM text, or an empty array with r_ret set to the library's code.
	Vector<uint8_t> _write_pem(bool p_public_only, int &r_ret);

public:
	// TLS contexts that use this key; loads are refused while it is not 0.
	int locks = 0;

	static CryptoKeyMbedTLS *from(const Ref<CryptoKey> &p_key) { return dynamic_cast<CryptoKeyMbedTLS *>(p_key.ptr()); }
	static CryptoKey *create(bool p_notify_postinitialize = true);

	Error load(const String &p_path, bool p_public_only = false) override;
	Error save(const String &p_path, bool p_public_only = false) override;
	String save_to_string(bool p_public_only = false) override;
	Error load_from_string(const String &p_string_key, bool p_public_only = false) override;
	bool is_public_only() const override { return public_only; }

	mbedtls_pk_context *get_context() { return &key_ctx; }
	void set_public_only(bool p_public_only) { public_only = p_public_only; }

	CryptoKeyMbedTLS();
	~CryptoKeyMbedTLS() override;
};

class X509CertificateMbedTLS : public X509Certificate {
	mbedtls_x509_crt chain;

	// The whole chain as PEM text, or an empty array with r_ret set when a certificate fails.
	Vector<uint8_t> _write_pem(int &r_ret);

public:
	// TLS contexts that use this chain; loads are refused while it is not 0.
	int locks = 0;

	static X509CertificateMbedTLS *from(const Ref<X509Certificate> &p_cert) { return dynamic_cast<X509CertificateMbedTLS *>(p_cert.ptr()); }
	static X509Certificate *create(bool p_notify_postinitialize = true);

	Error load(const String &p_path) override;
	Error load_from_memory(const uint8_t *p_buffer, int p_len) override;
	Error save(const String &p_path) override;
	String save_to_string() override;
	Error load_from_string(const String &p_string_cert) override;

	mbedtls_x509_crt *get_chain() { return &chain; }
	// Number of certificates held.
	int get_count() const;

	X509CertificateMbedTLS();
	~X509CertificateMbedTLS() override;
};

class HMACContextMbedTLS : public HMACContext {
	HashingContext::HashType hash_type = HashingContext::HASH_SHA256;
	int hash_len = 0;
	mbedtls_md_context_t *ctx = nullptr; // started exactly while not null

public:
	static HMACContext *create(bool p_notify_postinitialize = true);

	Error start(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_key) override;
	Error update(const Vector<uint8_t> &p_data) override;
	Vector<uint8_t> finish() override;

	HMACContextMbedTLS() {}
	~HMACContextMbedTLS() override;
};

class CryptoMbedTLS : public Crypto {
	mbedtls_entropy_context entropy;
	mbedtls_ctr_drbg_context ctr_drbg;
	static Ref<X509CertificateMbedTLS> default_certs;

public:
	static Crypto *create(bool p_notify_postinitialize = true);
	static void load_default_certificates(const String &p_path);
	static void release_default_certificates() { default_certs.unref(); }
	static Ref<X509CertificateMbedTLS> get_default_chain() { return default_certs; }
	static mbedtls_md_type_t md_type_from_hashtype(HashingContext::HashType p_type, int &r_size);

	Vector<uint8_t> generate_random_bytes(int p_bytes) override;
	Ref<CryptoKey> generate_rsa(int p_bits) override;
	Ref<X509Certificate> generate_self_signed_certificate(Ref<CryptoKey> p_key, const String &p_issuer_name = "CN=myserver,O=myorganisation,C=IT", const String &p_not_before = "20140101000000", const String &p_not_after = "20340101000000") override;
	Vector<uint8_t> sign(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_hash, Ref<CryptoKey> p_key) override;
	bool verify(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_hash, const Vector<uint8_t> &p_signature, Ref<CryptoKey> p_key) override;
	Vector<uint8_t> encrypt(Ref<CryptoKey> p_key, const Vector<uint8_t> &p_plaintext) override;
	Vector<uint8_t> decrypt(Ref<CryptoKey> p_key, const Vector<uint8_t> &p_ciphertext) override;

	CryptoMbedTLS();
	~CryptoMbedTLS() override;
};
