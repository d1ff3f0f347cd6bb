// DTLSServer: the interface that turns UDP peers accepted by a UDP server into DTLS peers.
// Objects come only from the creation hook a backend installs.
#pragma once

#include "core/io/packet_peer_dtls.h"
#include "core/object/ref_counted.h"

class DTLSServer : public RefCounted {
	ZCLASS(DTLSServer, RefCounted);

protected:
	static DTLSServer *(*_create)(bool p_notify_postinitialize);
	static bool available;
	static void _bind_methods();

public:
	// Null options or options that are not a server's give ERR_INVALID_PARAMETER.
	virtual Error setup(Ref<TLSOptions> p_options) = 0;
	// Engine-only: stops issuing cookies; setup may follow again.
	virtual void stop() = 0;
	// A DTLS peer that has begun the server side of the handshake over the UDP peer.
	virtual Ref<PacketPeerDTLS> take_connection(Ref<PacketPeerUDP> p_peer) = 0;

	static DTLSServer *create(bool p_notify_postinitialize = true);
	static bool is_available() { return available; }
};
