// Start-up and shut-down of the Mbed TLS module: the TLS 1.3 setting, the library's crypto core,
// and the creation hooks of every crypto and secure-transport interface, undone in a fixed
// order. The engine mutex callbacks (mbedtls_threading.h) are not handed over here: Debian's
// library is built with its own pthread layer rather than the alternative one.
#include "modules/mbedtls/register_types.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "modules/mbedtls/crypto_mbedtls.h"
#include "modules/mbedtls/dtls_server_mbedtls.h"
#include "modules/mbedtls/packet_peer_mbed_dtls.h"
#include "modules/mbedtls/stream_peer_mbedtls.h"

#include <psa/crypto.h>

namespace {
bool module_crypto_ready = false;
} // namespace

void initialize_mbedtls_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_CORE) {
		return;
	}
	if (ProjectSettings::get_singleton()) {
		ProjectSettings::define_global("network/tls/enable_tls_v1.3", true, false, false, false, false);
	}
	const psa_status_t status = psa_crypto_init();
	CHECK_FAIL_MSG(status != PSA_SUCCESS, "Failed to initialize psa crypto. The mbedTLS modules will not work.");
	module_crypto_ready = true;

	Crypto::set_create_hook(CryptoMbedTLS::create);
	Crypto::set_default_certificates_hook(CryptoMbedTLS::load_default_certificates);
	X509Certificate::set_create_hook(X509CertificateMbedTLS::create);
	CryptoKey::set_create_hook(CryptoKeyMbedTLS::create);
	HMACContext::set_create_hook(HMACContextMbedTLS::create);
	StreamPeerMbedTLS::initialize_tls();
	PacketPeerMbedDTLS::initialize_dtls();
	DTLSServerMbedTLS::initialize_dtls_server();
}

void uninitialize_mbedtls_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_CORE || !module_crypto_ready) {
		return;
	}
	mbedtls_psa_crypto_free();
	DTLSServerMbedTLS::finalize_dtls_server();
	PacketPeerMbedDTLS::finalize_dtls();
	StreamPeerMbedTLS::finalize_tls();
	Crypto::set_create_hook(nullptr);
	Crypto::set_default_certificates_hook(nullptr);
	CryptoMbedTLS::release_default_certificates();
	X509Certificate::set_create_hook(nullptr);
	CryptoKey::set_create_hook(nullptr);
	HMACContext::set_create_hook(nullptr);
	module_crypto_ready = false;
}
