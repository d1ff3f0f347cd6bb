// TLSContextMbedTLS: one library TLS/DTLS session with its configuration, random generator and
// the key and chain it uses (their lock counts raised while held). CookieContextMbedTLS: the
// secret state a DTLS server issues and checks stateless cookies with.
#pragma once

#include "core/crypto/tls_options.h"
#include "modules/mbedtls/crypto_mbedtls.h"

#include <mbedtls/ssl.h>
#include <mbedtls/ssl_cookie.h>

class CookieContextMbedTLS : public RefCounted {
public:
	bool inited = false;
	mbedtls_entropy_context entropy;
	mbedtls_ctr_drbg_context ctr_drbg;
	mbedtls_ssl_cookie_ctx cookie_ctx;

	Error setup();
	void teardown();

	CookieContextMbedTLS() {}
	~CookieContextMbedTLS() override;
};

class TLSContextMbedTLS : public RefCounted {
	bool inited = false;
	mbedtls_entropy_context entropy;
	mbedtls_ctr_drbg_context ctr_drbg;
	mbedtls_ssl_context tls;
	mbedtls_ssl_config conf;
	// Interface references, narrowed with the backend's class test (another backend's objects
	// count as missing).
	Ref<X509Certificate> certs;
	Ref<CryptoKey> pkey;
	Ref<CookieContextMbedTLS> cookies;

	Error _setup(int p_endpoint, int p_transport, int p_authmode);
	void _apply_version_cap();

public:
	static void report_library_error(int p_ret);

	Error init_client(int p_transport, const String &p_hostname, Ref<TLSOptions> p_options);
	Error init_server(int p_transport, Ref<TLSOptions> p_options, Ref<CookieContextMbedTLS> p_cookies = Ref<CookieContextMbedTLS>());
	void teardown();
	mbedtls_ssl_context *get_context();

	TLSContextMbedTLS() {}
	~TLSContextMbedTLS() override;
};
