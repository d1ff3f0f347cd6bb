// TLS context set-up from TLSOptions: verification mode, trusted chain (the caller's or the
// process-wide default), host name, own key and chain, DTLS cookies and the protocol ceiling.
// Set-up failures tear the context down again, releasing the locks it took.
#include "modules/mbedtls/tls_context_mbedtls.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/variant/variant.h"

#include <cstdio>

namespace {

// Matches the mbedtls debug callback signature; the ignored int is the message level. The text
// goes to stdout, and p_ctx is the stream registered in _setup(), also stdout, so the flush covers
// what was just printed.
void debug_print(void *p_ctx, int, const char *p_file, int p_line, const char *p_str) {
	std::printf("%s:%04d: %s", p_file, p_line, p_str);
	std::fflush(static_cast<FILE *>(p_ctx));
}

// Falls back to true when the settings singleton or the key is missing, so only an explicit false
// makes _apply_version_cap() lower the ceiling.
bool tls13_enabled() {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (!ps || !ps->has_setting("network/tls/enable_tls_v1.3")) {
		return true;
	}
	return bool(ps->get_setting("network/tls/enable_tls_v1.3"));
}

} // namespace

// ---- CookieContextMbedTLS

Error CookieContextMbedTLS::setup() {
	// The CHECK_FAIL macros return when their condition is true, so a context in use is left
	// untouched here.
	CHECK_FAIL_V_MSG(inited, ERR_ALREADY_IN_USE, "This cookie context is already in use");
	mbedtls_ctr_drbg_init(&ctr_drbg);
	zunar_mbedtls_entropy_init(&entropy);
	mbedtls_ssl_cookie_init(&cookie_ctx);
	// Set before seeding, because teardown() returns early while this is false and the failure
	// paths below rely on it to free the three contexts.
	inited = true;
	int ret = mbedtls_ctr_drbg_seed(&ctr_drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
	if (ret != 0) {
		teardown();
		FAIL_V_MSG(FAILED, "mbedtls_ctr_drbg_seed returned an error " + itos(ret));
	}
	ret = mbedtls_ssl_cookie_setup(&cookie_ctx, mbedtls_ctr_drbg_random, &ctr_drbg);
	if (ret != 0) {
		teardown();
		FAIL_V_MSG(FAILED, "mbedtls_ssl_cookie_setup returned an error " + itos(ret));
	}
	return OK;
}

// Can be called repeatedly: the flag makes a second call do nothing, and setup() may run again
// afterwards.
void CookieContextMbedTLS::teardown() {
	if (!inited) {
		return;
	}
	mbedtls_ctr_drbg_free(&ctr_drbg);
	mbedtls_entropy_free(&entropy);
	mbedtls_ssl_cookie_free(&cookie_ctx);
	inited = false;
}

CookieContextMbedTLS::~CookieContextMbedTLS() {
	teardown();
}

// ---- TLSContextMbedTLS

void TLSContextMbedTLS::report_library_error(int p_ret) {
	// Expects a negative library code and prints its magnitude in hex: -29184 comes out as
	// -0x7200.
	std::printf("mbedtls error: returned -0x%x\n\n", unsigned(-p_ret));
	std::fflush(stdout);
}

// Shared first half of init_client() and init_server(). On a library failure it has already torn
// the context down, so callers just pass the error on.
Error TLSContextMbedTLS::_setup(int p_endpoint, int p_transport, int p_authmode) {
	CHECK_FAIL_V_MSG(inited, ERR_ALREADY_IN_USE, "This SSL context is already active");
	mbedtls_ssl_init(&tls);
	mbedtls_ssl_config_init(&conf);
	mbedtls_ctr_drbg_init(&ctr_drbg);
	zunar_mbedtls_entropy_init(&entropy);
	inited = true;
	int ret = mbedtls_ctr_drbg_seed(&ctr_drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
	if (ret != 0) {
		teardown();
		FAIL_V_MSG(FAILED, "mbedtls_ctr_drbg_seed returned an error " + itos(ret));
	}
	ret = mbedtls_ssl_config_defaults(&conf, p_endpoint, p_transport, MBEDTLS_SSL_PRESET_DEFAULT);
	if (ret != 0) {
		teardown();
		FAIL_V_MSG(FAILED, "mbedtls_ssl_config_defaults returned an error" + itos(ret));
	}
	mbedtls_ssl_conf_authmode(&conf, p_authmode);
	// conf keeps a pointer to ctr_drbg, which in turn draws from entropy, so both must live as
	// long as the configuration does.
	mbedtls_ssl_conf_rng(&conf, mbedtls_ctr_drbg_random, &ctr_drbg);
	mbedtls_ssl_conf_dbg(&conf, debug_print, stdout);
	return OK;
}

void TLSContextMbedTLS::_apply_version_cap() {
	// This library has no TLS 1.3, so its ceiling is already 1.2; the cap is kept so the setting
	// works the same with a library that has it.
	if (!tls13_enabled()) {
		// Major 3, minor 3 is the protocol's numbering for TLS 1.2.
		mbedtls_ssl_conf_max_version(&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
	}
}

Error TLSContextMbedTLS::init_client(int p_transport, const String &p_hostname, Ref<TLSOptions> p_options) {
	CHECK_FAIL_V(p_options.is_null() || p_options->is_server(), ERR_INVALID_PARAMETER);
	int authmode = MBEDTLS_SSL_VERIFY_REQUIRED;
	// Verification is dropped only for an unsafe client without a chain of its own. An unsafe
	// client that supplies one still has the peer checked against it, though not by host name.
	if (p_options->is_unsafe_client() && p_options->get_trusted_ca_chain().is_null()) {
		authmode = MBEDTLS_SSL_VERIFY_NONE;
	}
	Error err = _setup(MBEDTLS_SSL_IS_CLIENT, p_transport, authmode);
	CHECK_FAIL_V(err != OK, err);

	if (p_options->is_unsafe_client()) {
		mbedtls_ssl_set_hostname(&tls, nullptr);
	} else {
		// The override, when set, replaces the host name both in the name sent to the server and
		// in the certificate check.
		const String cn = p_options->get_common_name_override().is_empty() ? p_hostname : p_options->get_common_name_override();
		mbedtls_ssl_set_hostname(&tls, cn.utf8().get_data());
	}

	X509CertificateMbedTLS *cas = X509CertificateMbedTLS::from(p_options->get_trusted_ca_chain());
	if (cas) {
		// The reference and the lock count go together: teardown() finds the chain through certs
		// and lowers the count once.
		certs = p_options->get_trusted_ca_chain();
		cas->locks++;
	} else {
		// The process-wide chain is not locked: it is never loaded into again.
		cas = CryptoMbedTLS::get_default_chain().ptr();
	}
	if (!cas) {
		teardown();
		FAIL_V_MSG(ERR_UNCONFIGURED, "SSL module failed to initialize!");
	}
	_apply_version_cap();
	mbedtls_ssl_conf_ca_chain(&conf, cas->get_chain(), nullptr);
	// tls refers to conf from here on rather than copying it, so the configuration is completed
	// first.
	const int ret = mbedtls_ssl_setup(&tls, &conf);
	if (ret != 0) {
		teardown();
		FAIL_V_MSG(FAILED, "mbedtls_ssl_setup returned an error " + itos(ret));
	}
	return OK;
}

Error TLSContextMbedTLS::init_server(int p_transport, Ref<TLSOptions> p_options, Ref<CookieContextMbedTLS> p_cookies) {
	CHECK_FAIL_V(p_options.is_null() || !p_options->is_server(), ERR_INVALID_PARAMETER);
	CryptoKeyMbedTLS *key = CryptoKeyMbedTLS::from(p_options->get_private_key());
	X509CertificateMbedTLS *own = X509CertificateMbedTLS::from(p_options->get_own_certificate());
	// Checked before _setup(), so a missing key or certificate leaves nothing to release.
	CHECK_FAIL_V(key == nullptr || own == nullptr, ERR_INVALID_PARAMETER);

	// With VERIFY_NONE a server does not ask clients for a certificate.
	Error err = _setup(MBEDTLS_SSL_IS_SERVER, p_transport, MBEDTLS_SSL_VERIFY_NONE);
	CHECK_FAIL_V(err != OK, err);

	// Both references and both locks are taken before the next step that can fail, so teardown()
	// always lowers exactly what was raised.
	pkey = p_options->get_private_key();
	certs = p_options->get_own_certificate();
	key->locks++;
	own->locks++;

	int ret = mbedtls_ssl_conf_own_cert(&conf, own->get_chain(), key->get_context());
	if (ret != 0) {
		teardown();
		FAIL_V_MSG(ERR_INVALID_PARAMETER, "Invalid cert/key combination " + itos(ret));
	}
	// The rest of the chain is sent along with the first certificate.
	if (own->get_chain()->next) {
		mbedtls_ssl_conf_ca_chain(&conf, own->get_chain()->next, nullptr);
	}
	if (p_transport == MBEDTLS_SSL_TRANSPORT_DATAGRAM) {
		if (p_cookies.is_null() || !p_cookies->inited) {
			teardown();
			FAIL_V(ERR_BUG);
		}
		// conf stores a bare pointer into the cookie context; this reference keeps it alive until
		// teardown().
		cookies = p_cookies;
		mbedtls_ssl_conf_dtls_cookies(&conf, mbedtls_ssl_cookie_write, mbedtls_ssl_cookie_check, &cookies->cookie_ctx);
	}
	_apply_version_cap();
	ret = mbedtls_ssl_setup(&tls, &conf);
	if (ret != 0) {
		teardown();
		FAIL_V_MSG(FAILED, "mbedtls_ssl_setup returned an error " + itos(ret));
	}
	return OK;
}

void TLSContextMbedTLS::teardown() {
	if (!inited) {
		return;
	}
	// The session goes before the configuration it points to, and the key, chain and cookies are
	// let go only after both.
	mbedtls_ssl_free(&tls);
	mbedtls_ssl_config_free(&conf);
	mbedtls_ctr_drbg_free(&ctr_drbg);
	mbedtls_entropy_free(&entropy);
	if (X509CertificateMbedTLS *c = X509CertificateMbedTLS::from(certs)) {
		c->locks--;
	}
	certs.unref();
	if (CryptoKeyMbedTLS *k = CryptoKeyMbedTLS::from(pkey)) {
		k->locks--;
	}
	pkey.unref();
	cookies.unref();
	inited = false;
}

mbedtls_ssl_context *TLSContextMbedTLS::get_context() {
	CHECK_FAIL_V(!inited, nullptr);
	return &tls;
}

TLSContextMbedTLS::~TLSContextMbedTLS() {
	teardown();
}
