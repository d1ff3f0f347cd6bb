// The crypto interfaces' creation through backend hooks, their script bindings, and the two
// operations the core does itself: an HMAC in one call and a constant-time comparison.
#include "core/crypto/crypto.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

// ---- Hooks: null until a backend module installs them.

Crypto *(*Crypto::_create)(bool) = nullptr;
void (*Crypto::_load_default_certificates)(const String &) = nullptr;
CryptoKey *(*CryptoKey::_create)(bool) = nullptr;
X509Certificate *(*X509Certificate::_create)(bool) = nullptr;
HMACContext *(*HMACContext::_create)(bool) = nullptr;

// The flag goes to the hook unchanged. Without a hook the caller gets an error message and null,
// so the result has to be checked before use.
Crypto *Crypto::create(bool p_notify_postinitialize) {
	if (_create) {
		return _create(p_notify_postinitialize);
	}
	FAIL_V_MSG(nullptr, "Crypto is not available when the mbedtls module is disabled.");
}

// Without a hook this does nothing and reports nothing, so a caller cannot tell whether
// certificates were loaded.
void Crypto::load_default_certificates(const String &p_path) {
	if (_load_default_certificates) {
		_load_default_certificates(p_path);
	}
}

// Unlike Crypto::create, a missing hook gives null here with no message; reporting it is left to
// the caller.
CryptoKey *CryptoKey::create(bool p_notify_postinitialize) {
	return _create ? _create(p_notify_postinitialize) : nullptr;
}

X509Certificate *X509Certificate::create(bool p_notify_postinitialize) {
	return _create ? _create(p_notify_postinitialize) : nullptr;
}

HMACContext *HMACContext::create(bool p_notify_postinitialize) {
	if (_create) {
		return _create(p_notify_postinitialize);
	}
	FAIL_V_MSG(nullptr, "HMACContext is not available when the mbedtls module is disabled.");
}

// ---- Core operations

Vector<uint8_t> Crypto::hmac_digest(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_msg) {
	// Drives a temporary HMACContext through start, one update with the whole message, and finish.
	// The context comes from HMACContext's own hook, so installing the Crypto hook alone is not
	// enough. The Ref releases it on whichever return is taken, and each failed step gives an
	// empty array instead of a digest.
	Ref<HMACContext> ctx = Ref<HMACContext>(HMACContext::create(true));
	CHECK_FAIL_V_MSG(ctx.is_null(), Vector<uint8_t>(), "HMAC is not available without mbedtls module.");
	Error err = ctx->start(p_hash_type, p_key);
	CHECK_FAIL_V(err != OK, Vector<uint8_t>());
	err = ctx->update(p_msg);
	CHECK_FAIL_V(err != OK, Vector<uint8_t>());
	return ctx->finish();
}

bool Crypto::constant_time_compare(const Vector<uint8_t> &p_trusted, const Vector<uint8_t> &p_received) {
	const int64_t size = p_trusted.size();
	// Unequal lengths are answered at once, so the length itself is not hidden; only the position
	// of a difference is.
	if (size != p_received.size()) {
		return false;
	}
	// Two empty arrays count as equal, decided before either data pointer is taken.
	if (size == 0) {
		return true;
	}
	const uint8_t *a = p_trusted.ptr();
	const uint8_t *b = p_received.ptr();
	// Every byte pair is visited; differences only accumulate, with no branch on their value.
	uint8_t acc = 0;
	for (int64_t i = 0; i < size; i++) {
		// Equal bytes XOR to 0 and leave acc alone; 0x41 against 0x43 gives 0x02, and OR can never
		// clear that bit again. Stopping at the first difference would make the running time
		// reveal how many leading bytes match.
		acc |= uint8_t(a[i] ^ b[i]);
	}
	return acc == 0;
}

// ---- Script bindings

void CryptoKey::_bind_methods() {
	// The false values stand for p_public_only and repeat the defaults in the class declaration;
	// change both together, or scripts and C++ callers will differ.
	ClassDB::bind_method("save", &CryptoKey::save, false);
	ClassDB::bind_method("load", &CryptoKey::load, false);
	ClassDB::bind_method("is_public_only", &CryptoKey::is_public_only);
	ClassDB::bind_method("save_to_string", &CryptoKey::save_to_string, false);
	ClassDB::bind_method("load_from_string", &CryptoKey::load_from_string, false);
}

// load_from_memory is left out because it takes a raw pointer and is meant for engine code.
void X509Certificate::_bind_methods() {
	ClassDB::bind_method("save", &X509Certificate::save);
	ClassDB::bind_method("load", &X509Certificate::load);
	ClassDB::bind_method("save_to_string", &X509Certificate::save_to_string);
	ClassDB::bind_method("load_from_string", &X509Certificate::load_from_string);
}

void HMACContext::_bind_methods() {
	ClassDB::bind_method("start", &HMACContext::start);
	ClassDB::bind_method("update", &HMACContext::update);
	ClassDB::bind_method("finish", &HMACContext::finish);
}

// Most of these are pure virtual, so a call through the bound pointer reaches the backend's
// override. The creation and certificate hooks are not bound.
void Crypto::_bind_methods() {
	ClassDB::bind_method("generate_random_bytes", &Crypto::generate_random_bytes);
	ClassDB::bind_method("generate_rsa", &Crypto::generate_rsa);
	// The three strings fill the last three parameters, leaving only the key required, and must
	// stay equal to the defaults in the header.
	ClassDB::bind_method("generate_self_signed_certificate", &Crypto::generate_self_signed_certificate, String("CN=myserver,O=myorganisation,C=IT"), String("20140101000000"), String("20340101000000"));
	ClassDB::bind_method("sign", &Crypto::sign);
	ClassDB::bind_method("verify", &Crypto::verify);
	ClassDB::bind_method("encrypt", &Crypto::encrypt);
	ClassDB::bind_method("decrypt", &Crypto::decrypt);
	ClassDB::bind_method("hmac_digest", &Crypto::hmac_digest);
	ClassDB::bind_method("constant_time_compare", &Crypto::constant_time_compare);
}
