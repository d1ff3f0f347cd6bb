// DTLSServerMbedTLS: holds the server options and one cookie context shared by all its
// connections, and turns each UDP peer a UDP server hands it into a DTLS peer.
#pragma once

#include "core/io/dtls_server.h"
#include "modules/mbedtls/tls_context_mbedtls.h"

class DTLSServerMbedTLS : public DTLSServer {
	Ref<TLSOptions> tls_options;
	Ref<CookieContextMbedTLS> cookies;

public:
	static DTLSServer *create(bool p_notify_postinitialize = true);
	static void initialize_dtls_server();
	static void finalize_dtls_server();

	Error setup(Ref<TLSOptions> p_options) override;
	void stop() override;
	Ref<PacketPeerDTLS> take_connection(Ref<PacketPeerUDP> p_peer) override;

	DTLSServerMbedTLS();
	~DTLSServerMbedTLS() override;
};
