// PacketPeerDTLS: the interface of a DTLS session over a connected UDP peer. Objects come only
// from the creation hook a backend installs; the availability flag tells callers whether DTLS
// exists in the running build before they try it.
#pragma once

#include "core/io/packet_peer.h"

class PacketPeerUDP;
class TLSOptions;

class PacketPeerDTLS : public PacketPeer {
	ZCLASS(PacketPeerDTLS, PacketPeer);

protected:
	static PacketPeerDTLS *(*_create)(bool p_notify_postinitialize);
	static bool available;
	static void _bind_methods();

public:
	enum Status {
		STATUS_DISCONNECTED,
		STATUS_HANDSHAKING,
		STATUS_CONNECTED,
		STATUS_ERROR,
		STATUS_ERROR_HOSTNAME_MISMATCH,
	};

	// Advances the handshake, or processes incoming records while connected.
	virtual void poll() = 0;
	// The client side over a UDP peer already connected to its host (null options: defaults).
	virtual Error connect_to_peer(Ref<PacketPeerUDP> p_base, const String &p_hostname, Ref<TLSOptions> p_options = Ref<TLSOptions>()) = 0;
	virtual void disconnect_from_peer() = 0;
	virtual Status get_status() const = 0;

	static PacketPeerDTLS *create(bool p_notify_postinitialize = true);
	static bool is_available() { return available; }
};
