// Keys, certificates, Crypto operations and HMAC over Mbed TLS 2.28. Files are written only after
// the whole text is encoded, so a failed encoding never touches an existing file; buffers that
// held private key text are wiped.
#include "modules/mbedtls/crypto_mbedtls.h"

#include "core/crypto/crypto_core.h"
#include "core/errors/error_macros.h"
#include "core/io/compression.h"
#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/variant/variant.h"

#include <mbedtls/bignum.h>
#include <mbedtls/pem.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/rsa.h>

#include "modules/mbedtls/certs_compressed.gen.h"

#include <cstring>

namespace {

constexpr int KEY_BUFFER_SIZE = 16000;
// Room for one certificate, not a chain: the certificate _write_pem() refills this buffer for each
// link.
constexpr int CERT_BUFFER_SIZE = 4096;
constexpr char PEM_BEGIN_CRT[] = "-----BEGIN CERTIFICATE-----\n";
constexpr char PEM_END_CRT[] = "-----END CERTIFICATE-----\n";

// The bytes of p_buf up to its first zero byte.
Vector<uint8_t> bytes_to_zero(const unsigned char *p_buf, int p_cap) {
	// The capacity is tested before the byte is read, so a buffer without a zero byte yields p_cap
	// bytes and no read past its end.
	int len = 0;
	while (len < p_cap && p_buf[len]) {
		len++;
	}
	Vector<uint8_t> out;
	out.resize(len);
	if (len) {
		memcpy(out.ptrw(), p_buf, size_t(len));
	}
	return out;
}

// Writes p_data as the whole content of p_path (through the file layer's safe save).
bool store_file(const String &p_path, const Vector<uint8_t> &p_data) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::WRITE);
	if (f.is_null()) {
		return false;
	}
	f->store_buffer(p_data.ptr(), uint64_t(p_data.size()));
	return true;
}

} // namespace

// Sets up an entropy pool with the platform's hardware poll as a strong source. The 32 is its
// threshold: the pool gives out nothing until this source has delivered that many bytes. The
// caller releases the context with mbedtls_entropy_free().
void zunar_mbedtls_entropy_init(mbedtls_entropy_context *p_entropy) {
	mbedtls_entropy_init(p_entropy);
	mbedtls_entropy_add_source(p_entropy, mbedtls_hardware_poll, nullptr, 32, MBEDTLS_ENTROPY_SOURCE_STRONG);
}

// ---- CryptoKeyMbedTLS

CryptoKeyMbedTLS::CryptoKeyMbedTLS() {
	// The destructor frees the context whether or not a key was ever loaded, so it has to be in
	// its initialized state from the start.
	mbedtls_pk_init(&key_ctx);
}

CryptoKeyMbedTLS::~CryptoKeyMbedTLS() {
	mbedtls_pk_free(&key_ctx);
}

// ClassDB makes an object of this very class and the result is handed out as the base type, so
// callers in this module such as generate_rsa() can cast it back down.
CryptoKey *CryptoKeyMbedTLS::create(bool p_notify_postinitialize) {
	return static_cast<CryptoKey *>(ClassDB::creator<CryptoKeyMbedTLS>(p_notify_postinitialize));
}

// Returns 0 or a negative Mbed TLS code. No password is passed, so an encrypted private key is
// refused. For PEM text p_size must count the terminating zero.
int CryptoKeyMbedTLS::_parse_key(const uint8_t *p_buf, int p_size) {
	// Mbed TLS 2.28 parses private keys without a random generator.
	return mbedtls_pk_parse_key(&key_ctx, p_buf, size_t(p_size), nullptr, 0);
}

// Both load methods end here. The flag public_only changes only after a successful parse; sign()
// and decrypt() later consult it to refuse keys without a private part.
Error CryptoKeyMbedTLS::_parse(const uint8_t *p_buf, int p_size, bool p_public_only) {
	int ret;
	if (p_public_only) {
		ret = mbedtls_pk_parse_public_key(&key_ctx, p_buf, size_t(p_size));
	} else {
		ret = _parse_key(p_buf, p_size);
	}
	CHECK_FAIL_V_MSG(ret, FAILED, "Error parsing key '" + itos(ret) + "'.");
	public_only = p_public_only;
	return OK;
}

Error CryptoKeyMbedTLS::load(const String &p_path, bool p_public_only) {
	// Parsing rewrites key_ctx, so it is refused while locks says that somebody is still using the
	// key.
	CHECK_FAIL_V_MSG(locks, ERR_ALREADY_IN_USE, "Key is in use");
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	CHECK_FAIL_V_MSG(f.is_null(), ERR_INVALID_PARAMETER, "Cannot open CryptoKeyMbedTLS file '" + p_path + "'.");
	const uint64_t flen = f->get_length();
	// The limit leaves room for the added zero byte: the largest accepted length, INT32_MAX - 1,
	// becomes INT32_MAX and still fits the int that _parse() takes.
	CHECK_FAIL_V_MSG(flen > uint64_t(INT32_MAX - 1), ERR_INVALID_PARAMETER, "Cannot open CryptoKeyMbedTLS file '" + p_path + "'.");
	Vector<uint8_t> out;
	out.resize(int64_t(flen) + 1);
	uint8_t *w = out.ptrw();
	f->get_buffer(w, flen);
	w[flen] = 0;
	const Error err = _parse(w, int(out.size()), p_public_only);
	// The key text goes from memory whatever the parse made of it.
	mbedtls_platform_zeroize(w, size_t(out.size()));
	return err;
}

Error CryptoKeyMbedTLS::load_from_string(const String &p_string_key, bool p_public_only) {
	CHECK_FAIL_V_MSG(locks, ERR_ALREADY_IN_USE, "Key is in use");
	const CharString cs = p_string_key.utf8();
	// The terminating zero is part of what PEM parsing expects; an empty text is an empty buffer.
	const int size = cs.length() ? cs.length() + 1 : 0;
	return _parse(reinterpret_cast<const uint8_t *>(cs.get_data()), size, p_public_only);
}

// Encodes the key into a heap buffer and returns the text without its terminating zero. The Mbed
// TLS code goes out through r_ret, and a code other than 0 comes with an empty result. The buffer
// may hold private key text, so it is wiped before it is freed, after a failed encoding as well.
Vector<uint8_t> CryptoKeyMbedTLS::_write_pem(bool p_public_only, int &r_ret) {
	unsigned char *buf = static_cast<unsigned char *>(Memory::alloc_static(KEY_BUFFER_SIZE));
	CHECK_NULL_V(buf, Vector<uint8_t>());
	memset(buf, 0, KEY_BUFFER_SIZE);
	if (p_public_only) {
		r_ret = mbedtls_pk_write_pubkey_pem(&key_ctx, buf, KEY_BUFFER_SIZE);
	} else {
		r_ret = mbedtls_pk_write_key_pem(&key_ctx, buf, KEY_BUFFER_SIZE);
	}
	Vector<uint8_t> out;
	if (r_ret == 0) {
		out = bytes_to_zero(buf, KEY_BUFFER_SIZE);
	}
	mbedtls_platform_zeroize(buf, KEY_BUFFER_SIZE);
	Memory::free_static(buf);
	return out;
}

Error CryptoKeyMbedTLS::save(const String &p_path, bool p_public_only) {
	// Encoded first: a key that cannot be written leaves any existing file as it was.
	int ret = 0;
	Vector<uint8_t> pem = _write_pem(p_public_only, ret);
	CHECK_FAIL_V_MSG(ret != 0, FAILED, "Error writing key '" + itos(ret) + "'.");
	// The outcome is kept in a variable so that the wipe below runs before the check can return;
	// testing store_file() directly would leave the key text in memory when the file cannot be
	// opened.
	const bool stored = store_file(p_path, pem);
	mbedtls_platform_zeroize(pem.ptrw(), size_t(pem.size()));
	CHECK_FAIL_V_MSG(!stored, ERR_INVALID_PARAMETER, "Cannot save CryptoKeyMbedTLS file '" + p_path + "'.");
	return OK;
}

String CryptoKeyMbedTLS::save_to_string(bool p_public_only) {
	int ret = 0;
	Vector<uint8_t> pem = _write_pem(p_public_only, ret);
	CHECK_FAIL_V_MSG(ret != 0, String(), "Error saving key '" + itos(ret) + "'.");
	// The String is built before the bytes are wiped. It carries its own text of the key on to the
	// caller, and the wipe does not reach that.
	const String s = String::parse_utf8(reinterpret_cast<const char *>(pem.ptr()), int(pem.size()));
	mbedtls_platform_zeroize(pem.ptrw(), size_t(pem.size()));
	return s;
}

// ---- X509CertificateMbedTLS

X509CertificateMbedTLS::X509CertificateMbedTLS() {
	mbedtls_x509_crt_init(&chain);
}

X509CertificateMbedTLS::~X509CertificateMbedTLS() {
	mbedtls_x509_crt_free(&chain);
}

X509Certificate *X509CertificateMbedTLS::create(bool p_notify_postinitialize) {
	return static_cast<X509Certificate *>(ClassDB::creator<X509CertificateMbedTLS>(p_notify_postinitialize));
}

// The first certificate lives inside the object and further ones hang from its next pointer. An
// initialized but unfilled head has no raw data, so an empty object counts 0 rather than 1.
int X509CertificateMbedTLS::get_count() const {
	int count = 0;
	for (const mbedtls_x509_crt *c = &chain; c && c->raw.p; c = c->next) {
		count++;
	}
	return count;
}

// Reads the whole file and parses it into the chain. Mbed TLS appends what it parses, so a second
// load adds certificates to those already held instead of replacing them.
Error X509CertificateMbedTLS::load(const String &p_path) {
	CHECK_FAIL_V_MSG(locks, ERR_ALREADY_IN_USE, "Certificate is already in use.");
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	CHECK_FAIL_V_MSG(f.is_null(), ERR_INVALID_PARAMETER, vformat("Cannot open X509CertificateMbedTLS file '%s'.", p_path));
	const uint64_t flen = f->get_length();
	CHECK_FAIL_V_MSG(flen > uint64_t(INT32_MAX - 1), ERR_INVALID_PARAMETER, vformat("Cannot open X509CertificateMbedTLS file '%s'.", p_path));
	Vector<uint8_t> out;
	out.resize(int64_t(flen) + 1);
	uint8_t *w = out.ptrw();
	f->get_buffer(w, flen);
	w[flen] = 0;
	const int ret = mbedtls_x509_crt_parse(&chain, w, size_t(out.size()));
	// A negative result means that nothing usable was parsed. A positive one is the number of
	// certificates skipped while at least one was accepted, so it still counts as success and is
	// only mentioned in verbose mode.
	CHECK_FAIL_V_MSG(ret < 0, FAILED, vformat("Error parsing X509 certificates from file '%s': %d.", p_path, ret));
	if (ret > 0 && OS::get_singleton() && OS::get_singleton()->is_stdout_verbose()) {
		print_line(vformat("MbedTLS: Some X509 certificates could not be parsed from file '%s' (%d certificates skipped).", p_path, ret));
	}
	return OK;
}

Error X509CertificateMbedTLS::load_from_memory(const uint8_t *p_buffer, int p_len) {
	CHECK_FAIL_V_MSG(locks, ERR_ALREADY_IN_USE, "Certificate is already in use.");
	// Checked before the conversion to size_t, which would turn -1 into an enormous length.
	CHECK_FAIL_V(p_len < 0, ERR_INVALID_PARAMETER);
	const int ret = mbedtls_x509_crt_parse(&chain, p_buffer, size_t(p_len));
	CHECK_FAIL_V_MSG(ret < 0, FAILED, vformat("Error parsing X509 certificates: %d.", ret));
	if (ret > 0 && OS::get_singleton() && OS::get_singleton()->is_stdout_verbose()) {
		print_line(vformat("MbedTLS: Some X509 certificates could not be parsed (%d certificates skipped).", ret));
	}
	return OK;
}

Error X509CertificateMbedTLS::load_from_string(const String &p_string_cert) {
	CHECK_FAIL_V_MSG(locks, ERR_ALREADY_IN_USE, "Certificate is already in use.");
	const CharString cs = p_string_cert.utf8();
	// The extra byte passes the terminating zero along. Mbed TLS looks for it at the end of the
	// buffer to recognize PEM text; without it the text would be taken for binary DER.
	return load_from_memory(reinterpret_cast<const uint8_t *>(cs.get_data()), cs.length() + 1);
}

// Encodes the chain link by link, each from its raw DER bytes, and joins the PEM blocks in chain
// order. One failing link discards the whole text. An empty chain is no error: it gives r_ret 0
// and no bytes.
Vector<uint8_t> X509CertificateMbedTLS::_write_pem(int &r_ret) {
	Vector<uint8_t> out;
	unsigned char buf[CERT_BUFFER_SIZE];
	for (const mbedtls_x509_crt *c = &chain; c && c->raw.p; c = c->next) {
		size_t wrote = 0;
		r_ret = mbedtls_pem_write_buffer(PEM_BEGIN_CRT, PEM_END_CRT, c->raw.p, c->raw.len, buf, sizeof(buf), &wrote);
		if (r_ret != 0 || wrote == 0) {
			// A write that reports success but no bytes is turned into an error, as wrote - 1
			// below would wrap around.
			if (r_ret == 0) {
				r_ret = -1;
			}
			return Vector<uint8_t>();
		}
		// wrote counts the terminating zero. With 1000 bytes already held and wrote at 1201, the
		// text grows to 2200 and the new block is copied to offset 1000.
		const int64_t at = out.size();
		out.resize(at + int64_t(wrote) - 1); // without the terminating zero
		memcpy(out.ptrw() + at, buf, wrote - 1);
	}
	r_ret = 0;
	return out;
}

Error X509CertificateMbedTLS::save(const String &p_path) {
	// Encoded whole before the file is opened: a failure leaves no partial file.
	int ret = 0;
	const Vector<uint8_t> pem = _write_pem(ret);
	CHECK_FAIL_V_MSG(ret != 0, FAILED, "Error writing certificate '" + itos(ret) + "'.");
	CHECK_FAIL_V_MSG(!store_file(p_path, pem), ERR_INVALID_PARAMETER, vformat("Cannot save X509CertificateMbedTLS file '%s'.", p_path));
	return OK;
}

String X509CertificateMbedTLS::save_to_string() {
	int ret = 0;
	const Vector<uint8_t> pem = _write_pem(ret);
	CHECK_FAIL_V_MSG(ret != 0, String(), "Error saving the certificate.");
	// Nothing beyond the two markers means nothing was held.
	if (pem.size() <= int64_t(sizeof(PEM_BEGIN_CRT) - 1 + sizeof(PEM_END_CRT) - 1)) {
		// Without their terminating zeros the markers take 28 and 26 bytes, so a text of up to 54
		// bytes gives an empty string.
		return String();
	}
	return String::parse_utf8(reinterpret_cast<const char *>(pem.ptr()), int(pem.size()));
}

// ---- HMACContextMbedTLS

HMACContext *HMACContextMbedTLS::create(bool p_notify_postinitialize) {
	return static_cast<HMACContext *>(ClassDB::creator<HMACContextMbedTLS>(p_notify_postinitialize));
}

// Begins a computation that update() feeds and finish() ends. A non-null ctx marks one as running,
// and a second start() is refused until finish() has cleared it. MD5 is known to the hash type
// table but not accepted here.
Error HMACContextMbedTLS::start(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_key) {
	CHECK_FAIL_V_MSG(ctx != nullptr, ERR_FILE_ALREADY_IN_USE, "HMACContext already started.");
	CHECK_FAIL_V_MSG(p_key.is_empty(), ERR_INVALID_PARAMETER, "Key must not be empty.");
	hash_type = p_hash_type;
	const mbedtls_md_type_t ht = CryptoMbedTLS::md_type_from_hashtype(p_hash_type, hash_len);
	const bool allowed = ht == MBEDTLS_MD_SHA1 || ht == MBEDTLS_MD_SHA256;
	if (!allowed) {
		hash_len = 0;
	}
	CHECK_FAIL_V_MSG(!allowed, ERR_INVALID_PARAMETER, "Unsupported hash type.");
	ctx = memnew(mbedtls_md_context_t);
	mbedtls_md_init(ctx);
	// The final 1 asks for the extra key blocks that HMAC needs; with 0 only plain hashing would
	// work and the HMAC calls would fail.
	mbedtls_md_setup(ctx, mbedtls_md_info_from_type(ht), 1);
	const int ret = mbedtls_md_hmac_starts(ctx, p_key.ptr(), size_t(p_key.size()));
	return ret ? FAILED : OK;
}

// May be called repeatedly: the pieces count as one message in call order, so "ab" then "c" gives
// the same code as "abc".
Error HMACContextMbedTLS::update(const Vector<uint8_t> &p_data) {
	CHECK_NULL_V_MSG(ctx, ERR_INVALID_DATA, "Start must be called before update.");
	CHECK_FAIL_V_MSG(p_data.is_empty(), ERR_INVALID_PARAMETER, "Src must not be empty.");
	const int ret = mbedtls_md_hmac_update(ctx, p_data.ptr(), size_t(p_data.size()));
	return ret ? FAILED : OK;
}

Vector<uint8_t> HMACContextMbedTLS::finish() {
	CHECK_NULL_V_MSG(ctx, Vector<uint8_t>(), "Start must be called before finish.");
	CHECK_FAIL_V_MSG(hash_len == 0, Vector<uint8_t>(), "Unsupported hash type.");
	Vector<uint8_t> out;
	// Mbed TLS writes the full digest without being told a size, so the output must already have
	// hash_len bytes: 20 for SHA-1, 32 for SHA-256.
	out.resize(hash_len);
	const int ret = mbedtls_md_hmac_finish(ctx, out.ptrw());
	// The state is released before ret is looked at, so the object can be started again even after
	// a failed finish.
	mbedtls_md_free(ctx);
	memdelete(ctx);
	ctx = nullptr;
	hash_len = 0;
	CHECK_FAIL_V_MSG(ret, Vector<uint8_t>(), "Error received while finishing HMAC");
	return out;
}

HMACContextMbedTLS::~HMACContextMbedTLS() {
	// Covers a computation that was started but never finished; finish() leaves ctx null, so
	// nothing is freed twice.
	if (ctx) {
		mbedtls_md_free(ctx);
		memdelete(ctx);
	}
}

// ---- CryptoMbedTLS

Ref<X509CertificateMbedTLS> CryptoMbedTLS::default_certs;

// Both contexts must be initialized before seeding, which draws from the entropy pool. The
// generator keeps a pointer to that pool for later reseeding, so the two have to live equally
// long.
CryptoMbedTLS::CryptoMbedTLS() {
	mbedtls_ctr_drbg_init(&ctr_drbg);
	zunar_mbedtls_entropy_init(&entropy);
	const int ret = mbedtls_ctr_drbg_seed(&ctr_drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
	if (ret != 0) {
		FAIL_MSG(" failed\n  ! mbedtls_ctr_drbg_seed returned an error" + itos(ret));
	}
}

CryptoMbedTLS::~CryptoMbedTLS() {
	mbedtls_ctr_drbg_free(&ctr_drbg);
	mbedtls_entropy_free(&entropy);
}

Crypto *CryptoMbedTLS::create(bool p_notify_postinitialize) {
	return static_cast<Crypto *>(ClassDB::creator<CryptoMbedTLS>(p_notify_postinitialize));
}

// Maps a hash type to the Mbed TLS identifier and the digest length in bytes. sign() and verify()
// use the length to check the caller's hash, and HMAC uses it to size its output. An unknown type
// gives MBEDTLS_MD_NONE and length 0.
mbedtls_md_type_t CryptoMbedTLS::md_type_from_hashtype(HashingContext::HashType p_type, int &r_size) {
	switch (p_type) {
		case HashingContext::HASH_MD5:
			r_size = 16;
			return MBEDTLS_MD_MD5;
		case HashingContext::HASH_SHA1:
			r_size = 20;
			return MBEDTLS_MD_SHA1;
		case HashingContext::HASH_SHA256:
			r_size = 32;
			return MBEDTLS_MD_SHA256;
	}
	r_size = 0;
	FAIL_V_MSG(MBEDTLS_MD_NONE, "Invalid hash type.");
}

// Fills the shared default chain from a single source: the given path, else the system's
// certificates, else the built-in bundle. The sources are not merged, and a chosen source that
// fails to load does not lead to the next one. Once default_certs is set, further calls are
// refused.
void CryptoMbedTLS::load_default_certificates(const String &p_path) {
	CHECK_FAIL(default_certs.is_valid());
	default_certs = Ref<X509CertificateMbedTLS>(static_cast<X509CertificateMbedTLS *>(X509CertificateMbedTLS::create(true)));
	CHECK_FAIL(default_certs.is_null());
	if (!p_path.is_empty()) {
		// A bad path leaves an empty default chain; the certificate reports why.
		default_certs->load(p_path);
		return;
	}
	const String system_certs = OS::get_singleton() ? OS::get_singleton()->get_system_ca_certificates() : String();
	if (!system_certs.is_empty()) {
		const CharString cs = system_certs.utf8();
		default_certs->load_from_memory(reinterpret_cast<const uint8_t *>(cs.get_data()), cs.length() + 1);
		print_verbose("Loaded system CA certificates");
		return;
	}
	Vector<uint8_t> certs;
	// One byte more than the bundle, for the zero that PEM parsing needs. The decompressor is told
	// the size without it, so the result must match that size exactly.
	certs.resize(_certs_uncompressed_size + 1);
	const int decompressed_size = Compression::decompress(certs.ptrw(), _certs_uncompressed_size, _certs_compressed, _certs_compressed_size, Compression::MODE_DEFLATE);
	CHECK_FAIL_MSG(decompressed_size != _certs_uncompressed_size, "Error decompressing builtin CA certificates. Decompressed size did not match expected size.");
	certs.ptrw()[_certs_uncompressed_size] = 0;
	default_certs->load_from_memory(certs.ptr(), int(certs.size()));
	print_verbose("Loaded builtin CA certificates");
}

// Fills the result in pieces: 2500 bytes take requests of 1024, 1024 and 452. Zero bytes give an
// empty result without a request, and a failure midway discards what was already produced.
Vector<uint8_t> CryptoMbedTLS::generate_random_bytes(int p_bytes) {
	CHECK_FAIL_V(p_bytes < 0, Vector<uint8_t>());
	Vector<uint8_t> out;
	out.resize(p_bytes);
	int left = p_bytes;
	int pos = 0;
	// The generator gives at most 1024 bytes per request.
	while (left > 0) {
		const int to_read = left < 1024 ? left : 1024;
		const int ret = mbedtls_ctr_drbg_random(&ctr_drbg, out.ptrw() + pos, size_t(to_read));
		CHECK_FAIL_V_MSG(ret != 0, Vector<uint8_t>(), vformat("Failed to generate %d random bytes(s). Error: %d.", p_bytes, ret));
		left -= to_read;
		pos += to_read;
	}
	return out;
}

Ref<CryptoKey> CryptoMbedTLS::generate_rsa(int p_bits) {
	Ref<CryptoKeyMbedTLS> out = Ref<CryptoKeyMbedTLS>(static_cast<CryptoKeyMbedTLS *>(CryptoKeyMbedTLS::create(true)));
	CHECK_FAIL_V(out.is_null(), Ref<CryptoKey>());
	// The context must be set up as RSA first, because mbedtls_pk_rsa() below only reaches into an
	// RSA key that already exists.
	int ret = mbedtls_pk_setup(out->get_context(), mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
	CHECK_FAIL_V(ret != 0, Ref<CryptoKey>());
	// Zero or negative bit counts are passed as 0, which Mbed TLS rejects as too small. 65537 is
	// the usual public exponent.
	ret = mbedtls_rsa_gen_key(mbedtls_pk_rsa(*out->get_context()), mbedtls_ctr_drbg_random, &ctr_drbg, p_bits > 0 ? unsigned(p_bits) : 0u, 65537);
	out->set_public_only(false);
	CHECK_FAIL_V(ret != 0, Ref<CryptoKey>());
	return out;
}

// Subject and issuer get the same name and the same key, which is what makes the certificate
// self-signed. From the name on, the steps that can fail run only while ret is 0, so the first
// error is kept and every path reaches the same cleanup. The finished PEM is parsed again to fill
// the returned object.
Ref<X509Certificate> CryptoMbedTLS::generate_self_signed_certificate(Ref<CryptoKey> p_key, const String &p_issuer_name, const String &p_not_before, const String &p_not_after) {
	CryptoKeyMbedTLS *key = CryptoKeyMbedTLS::from(p_key);
	CHECK_NULL_V_MSG(key, Ref<X509Certificate>(), "Invalid private key argument.");
	mbedtls_x509write_cert crt;
	mbedtls_x509write_crt_init(&crt);

	// The writer stores pointers to the key context, not copies. p_key is held by value and so
	// keeps the key alive until the certificate is signed.
	mbedtls_x509write_crt_set_subject_key(&crt, key->get_context());
	mbedtls_x509write_crt_set_issuer_key(&crt, key->get_context());
	const CharString name = p_issuer_name.utf8();
	int ret = mbedtls_x509write_crt_set_subject_name(&crt, name.get_data());
	if (ret == 0) {
		ret = mbedtls_x509write_crt_set_issuer_name(&crt, name.get_data());
	}
	mbedtls_x509write_crt_set_version(&crt, MBEDTLS_X509_CRT_VERSION_3);
	mbedtls_x509write_crt_set_md_alg(&crt, MBEDTLS_MD_SHA256);

	// Twenty random bytes of serial. The top bit is cleared so the number stays positive and
	// its encoding within the twenty bytes that certificates allow.
	uint8_t rand_serial[20] = {};
	mbedtls_mpi serial;
	mbedtls_mpi_init(&serial);
	if (ret == 0) {
		ret = mbedtls_ctr_drbg_random(&ctr_drbg, rand_serial, sizeof(rand_serial));
	}
	// A first byte of 0xF3 becomes 0x73. Left as it was, DER would need a leading zero byte and
	// the serial would take 21 bytes.
	rand_serial[0] &= 0x7f;
	if (ret == 0) {
		ret = mbedtls_mpi_read_binary(&serial, rand_serial, sizeof(rand_serial));
	}
	if (ret == 0) {
		ret = mbedtls_x509write_crt_set_serial(&crt, &serial);
	}
	if (ret == 0) {
		// Both dates must have the 14-digit form YYYYMMDDhhmmss, such as 20300101000000; other
		// lengths are refused. The temporary UTF-8 strings last until the call returns, which is
		// enough because Mbed TLS copies them.
		ret = mbedtls_x509write_crt_set_validity(&crt, p_not_before.utf8().get_data(), p_not_after.utf8().get_data());
	}
	if (ret == 0) {
		// Marks the certificate as a CA with path length 0: it may sign end certificates but no
		// further CAs below it.
		ret = mbedtls_x509write_crt_set_basic_constraints(&crt, 1, 0);
	}
	unsigned char buf[4096];
	memset(buf, 0, sizeof(buf));
	if (ret == 0) {
		// The signature is made here, so the key must contain its private part.
		ret = mbedtls_x509write_crt_pem(&crt, buf, sizeof(buf), mbedtls_ctr_drbg_random, &ctr_drbg);
	}
	// Freed before ret is checked, so failure and success release the same things.
	mbedtls_mpi_free(&serial);
	mbedtls_x509write_crt_free(&crt);
	CHECK_FAIL_V_MSG(ret != 0, Ref<X509Certificate>(), "Failed to generate certificate: " + itos(ret));
	buf[4095] = 0;

	Ref<X509CertificateMbedTLS> out = Ref<X509CertificateMbedTLS>(static_cast<X509CertificateMbedTLS *>(X509CertificateMbedTLS::create(true)));
	CHECK_FAIL_V(out.is_null(), Ref<X509Certificate>());
	const Error err = out->load_from_memory(buf, int(strlen(reinterpret_cast<const char *>(buf))) + 1);
	CHECK_FAIL_V_MSG(err != OK, Ref<X509Certificate>(), "Generated certificate could not be loaded back.");
	return out;
}

// p_hash is the finished digest, not the message, and its length must match the hash type, for
// example 32 bytes for SHA-256. The result is cut to the length actually produced: a 2048-bit RSA
// key gives 256 bytes.
Vector<uint8_t> CryptoMbedTLS::sign(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_hash, Ref<CryptoKey> p_key) {
	int size = 0;
	const mbedtls_md_type_t type = md_type_from_hashtype(p_hash_type, size);
	CHECK_FAIL_V_MSG(type == MBEDTLS_MD_NONE, Vector<uint8_t>(), "Invalid hash type.");
	CHECK_FAIL_V_MSG(p_hash.size() != size, Vector<uint8_t>(), "Invalid hash provided. Size must be " + itos(size));
	CryptoKeyMbedTLS *key = CryptoKeyMbedTLS::from(p_key);
	CHECK_NULL_V_MSG(key, Vector<uint8_t>(), "Invalid key provided.");
	CHECK_FAIL_V_MSG(key->is_public_only(), Vector<uint8_t>(), "Invalid key provided. Cannot sign with public_only keys.");
	// Mbed TLS 2.28 takes no output size: the buffer holds the largest signature it makes.
	unsigned char buf[MBEDTLS_PK_SIGNATURE_MAX_SIZE];
	size_t sig_size = 0;
	const int ret = mbedtls_pk_sign(key->get_context(), type, p_hash.ptr(), size_t(size), buf, &sig_size, mbedtls_ctr_drbg_random, &ctr_drbg);
	CHECK_FAIL_V_MSG(ret, Vector<uint8_t>(), "Error while signing: " + itos(ret));
	Vector<uint8_t> out;
	out.resize(int64_t(sig_size));
	memcpy(out.ptrw(), buf, sig_size);
	return out;
}

// A wrong signature and any other Mbed TLS error both come back as false. A public-only key is
// enough, so unlike sign() there is no check for one.
bool CryptoMbedTLS::verify(HashingContext::HashType p_hash_type, const Vector<uint8_t> &p_hash, const Vector<uint8_t> &p_signature, Ref<CryptoKey> p_key) {
	int size = 0;
	const mbedtls_md_type_t type = md_type_from_hashtype(p_hash_type, size);
	CHECK_FAIL_V_MSG(type == MBEDTLS_MD_NONE, false, "Invalid hash type.");
	CHECK_FAIL_V_MSG(p_hash.size() != size, false, "Invalid hash provided. Size must be " + itos(size));
	CryptoKeyMbedTLS *key = CryptoKeyMbedTLS::from(p_key);
	CHECK_NULL_V_MSG(key, false, "Invalid key provided.");
	return mbedtls_pk_verify(key->get_context(), type, p_hash.ptr(), size_t(size), p_signature.ptr(), size_t(p_signature.size())) == 0;
}

// Encrypts one block directly with the key, so the key size limits the input: with RSA's default
// padding a 2048-bit key takes at most 256 - 11 = 245 bytes. The 1024-byte buffer fits the output
// of RSA keys up to 8192 bits.
Vector<uint8_t> CryptoMbedTLS::encrypt(Ref<CryptoKey> p_key, const Vector<uint8_t> &p_plaintext) {
	CryptoKeyMbedTLS *key = CryptoKeyMbedTLS::from(p_key);
	CHECK_NULL_V_MSG(key, Vector<uint8_t>(), "Invalid key provided.");
	uint8_t buf[1024];
	size_t size = 0;
	const int ret = mbedtls_pk_encrypt(key->get_context(), p_plaintext.ptr(), size_t(p_plaintext.size()), buf, &size, sizeof(buf), mbedtls_ctr_drbg_random, &ctr_drbg);
	CHECK_FAIL_V_MSG(ret, Vector<uint8_t>(), "Error while encrypting: " + itos(ret));
	Vector<uint8_t> out;
	out.resize(int64_t(size));
	memcpy(out.ptrw(), buf, size);
	return out;
}

// The ciphertext must be exactly as long as the RSA modulus, 256 bytes for a 2048-bit key, or Mbed
// TLS refuses it.
Vector<uint8_t> CryptoMbedTLS::decrypt(Ref<CryptoKey> p_key, const Vector<uint8_t> &p_ciphertext) {
	CryptoKeyMbedTLS *key = CryptoKeyMbedTLS::from(p_key);
	CHECK_NULL_V_MSG(key, Vector<uint8_t>(), "Invalid key provided.");
	CHECK_FAIL_V_MSG(key->is_public_only(), Vector<uint8_t>(), "Invalid key provided. Cannot decrypt using a public_only key.");
	uint8_t buf[2048];
	size_t size = 0;
	const int ret = mbedtls_pk_decrypt(key->get_context(), p_ciphertext.ptr(), size_t(p_ciphertext.size()), buf, &size, sizeof(buf), mbedtls_ctr_drbg_random, &ctr_drbg);
	CHECK_FAIL_V_MSG(ret, Vector<uint8_t>(), "Error while decrypting: " + itos(ret));
	Vector<uint8_t> out;
	out.resize(int64_t(size));
	memcpy(out.ptrw(), buf, size);
	// The stack copy of the plaintext is wiped once it has been copied out; the returned bytes are
	// the caller's to look after.
	mbedtls_platform_zeroize(buf, sizeof(buf));
	return out;
}
