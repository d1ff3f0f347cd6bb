// The public-key crypto interfaces: Crypto (random bytes, RSA, self-signed certificates, sign,
// verify, encrypt, decrypt), CryptoKey, X509Certificate and HMACContext. Objects come only from
// creation hooks that a backend module installs; without one, creation fails in a defined way.
#pragma once

#include "core/crypto/hashing_context.h"
#include "core/io/resource.h"
#include "core/object/ref_counted.h"
#include "core/templates/vector.h"

// Declares abstract crypto objects whose real classes are supplied at run time. Each class keeps a
// static function pointer that set_create_hook() stores and create() calls, so a backend has to
// install its hooks before anything is created. Callers then work through the virtual methods,
// with keys and certificates passed to and from Crypto as Ref objects. Crypto also has two
// operations with shared code, one of which builds on HMACContext.
class CryptoKey : public Resource {
	ZCLASS(CryptoKey, Resource);

protected:
	static void _bind_methods();
	static CryptoKey *(*_create)(bool p_notify_postinitialize);

public:
	// Can return null, because the hook may not be installed.
	static CryptoKey *create(bool p_notify_postinitialize = true);
	// The last hook set wins, and setting null makes create() return null again.
	static void set_create_hook(CryptoKey *(*p_hook)(bool)) { _create = p_hook; }

	// A default argument follows the static type of the call, so calls through CryptoKey use false
	// whatever default an override declares.
	virtual Error load(const String &p_path, bool p_public_only = false) = 0;
	virtual Error save(const String &p_path, bool p_public_only = false) = 0;
	virtual String save_to_string(bool p_public_only = false) = 0;
	virtual Error load_from_string(const String &p_string_key, bool p_public_only = false) = 0;
	virtual bool is_public_only() const = 0;
};

// Has its own creation hook, separate from those of the other classes, so a backend must install
// each one.
class X509Certificate : public Resource {
	ZCLASS(X509Certificate, Resource);

protected:
	static void _bind_methods();
	static X509Certificate *(*_create)(bool p_notify_postinitialize);

public:
	static X509Certificate *create(bool p_notify_postinitialize = true);
	static void set_create_hook(X509Certificate *(*p_hook)(bool)) { _create = p_hook; }

	virtual Error load(const String &p_path) = 0;
	// Engine-only: one DER certificate or any number of PEM ones from memory.
	virtual Error load_from_memory(const uint8_t *p_buffer, int p_len) = 0;
	virtual Error save(const String &p_path) = 0;
	virtual String save_to_string() = 0;
	virtual Error load_from_string(const String &p_string_cert) = 0;
};

// Keyed digest in steps: start() sets hash and key, update() feeds data, finish() gives the
// result. Crypto::hmac_digest relies on exactly this order.
class HMACContext : public RefCounted {
	ZCLASS(HMACContext, RefCounted);

protected:
	static void _bind_methods();
	static HMACContext *(*_create)(bool p_notify_postinitialize);

public:
	static HMACContext *create(bool p_notify_postinitialize = true);
	static void set_create_hook(HMACContext *(*p_hook)(bool)) { _create = p_hook; }

	virtual Error start(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_key) = 0;
	virtual Error update(const Vector<uint8_t> &p_data) = 0;
	// Returns the bytes with no Error beside them, and hmac_digest passes them on unchecked.
	virtual Vector<uint8_t> finish() = 0;
};

class Crypto : public RefCounted {
	ZCLASS(Crypto, RefCounted);

protected:
	static void _bind_methods();
	static Crypto *(*_create)(bool p_notify_postinitialize);
	// Separate from _create because it acts on a path and produces no object; either hook can be
	// installed without the other.
	static void (*_load_default_certificates)(const String &p_path);

public:
	static Crypto *create(bool p_notify_postinitialize = true);
	static void load_default_certificates(const String &p_path);
	static void set_create_hook(Crypto *(*p_hook)(bool)) { _create = p_hook; }
	static void set_default_certificates_hook(void (*p_hook)(const String &)) { _load_default_certificates = p_hook; }

	virtual Vector<uint8_t> generate_random_bytes(int p_bytes) = 0;
	virtual Ref<CryptoKey> generate_rsa(int p_bits) = 0;
	// These defaults are repeated in Crypto::_bind_methods for scripts, so an edit here needs the
	// same edit there.
	virtual Ref<X509Certificate> generate_self_signed_certificate(Ref<CryptoKey> p_key, const String &p_issuer_name = "CN=myserver,O=myorganisation,C=IT", const String &p_not_before = "20140101000000", const String &p_not_after = "20340101000000") = 0;
	virtual Vector<uint8_t> sign(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_hash, Ref<CryptoKey> p_key) = 0;
	// The bool has no room for an Error, so a caller cannot tell from the result why a signature
	// was not accepted.
	virtual bool verify(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_hash, const Vector<uint8_t> &p_signature, Ref<CryptoKey> p_key) = 0;
	virtual Vector<uint8_t> encrypt(Ref<CryptoKey> p_key, const Vector<uint8_t> &p_plaintext) = 0;
	virtual Vector<uint8_t> decrypt(Ref<CryptoKey> p_key, const Vector<uint8_t> &p_ciphertext) = 0;

	// Not virtual: the steps are the same for each backend, and only the HMACContext underneath
	// differs. An empty array means failure.
	Vector<uint8_t> hmac_digest(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_msg);
	// Equality whose running time depends only on the lengths, never on where the bytes differ.
	bool constant_time_compare(const Vector<uint8_t> &p_trusted, const Vector<uint8_t> &p_received);
};
