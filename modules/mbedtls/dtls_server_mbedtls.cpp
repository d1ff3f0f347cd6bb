// DTLS server over Mbed TLS: one cookie context for every connection; each UDP peer taken
// becomes a server-side DTLS peer that starts its handshake at once.
#include "modules/mbedtls/dtls_server_mbedtls.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "modules/mbedtls/packet_peer_mbed_dtls.h"

DTLSServer *DTLSServerMbedTLS::create(bool p_notify_postinitialize) {
	return static_cast<DTLSServer *>(ClassDB::creator<DTLSServerMbedTLS>(p_notify_postinitialize));
}

void DTLSServerMbedTLS::initialize_dtls_server() {
	_create = create;
	available = true;
}

void DTLSServerMbedTLS::finalize_dtls_server() {
	_create = nullptr;
	available = false;
}

DTLSServerMbedTLS::DTLSServerMbedTLS() {
	cookies.instantiate();
}

DTLSServerMbedTLS::~DTLSServerMbedTLS() {
	cookies->teardown();
	cookies.unref();
	tls_options.unref();
}

Error DTLSServerMbedTLS::setup(Ref<TLSOptions> p_options) {
	CHECK_FAIL_V(p_options.is_null() || !p_options->is_server(), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(cookies->setup() != OK, ERR_ALREADY_IN_USE);
	tls_options = p_options;
	return OK;
}

void DTLSServerMbedTLS::stop() {
	cookies->teardown();
}

Ref<PacketPeerDTLS> DTLSServerMbedTLS::take_connection(Ref<PacketPeerUDP> p_udp_peer) {
	CHECK_FAIL_V(tls_options.is_null(), Ref<PacketPeerDTLS>());
	CHECK_FAIL_V(p_udp_peer.is_null(), Ref<PacketPeerDTLS>());
	Ref<PacketPeerMbedDTLS> out = Ref<PacketPeerMbedDTLS>(static_cast<PacketPeerMbedDTLS *>(PacketPeerMbedDTLS::create(true)));
	// The caller reads the result from the peer's status.
	out->accept_peer(p_udp_peer, tls_options, cookies);
	return out;
}
