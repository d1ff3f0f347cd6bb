// UDPServer: gives UDP the shape of a listening server. It binds one UDP socket; every new
// sender address and port becomes a PacketPeerUDP that shares the socket, taken like an
// accepted connection; poll reads the socket and routes each datagram to its sender's peer.
#pragma once

#include "core/io/net_socket.h"
#include "core/io/packet_peer_udp.h"
#include "core/templates/list.h"

class UDPServer : public RefCounted {
	ZCLASS(UDPServer, RefCounted);

	enum {
		PACKET_BUFFER_SIZE = 65536,
	};

	struct Peer {
		PacketPeerUDP *peer = nullptr;
		IPAddress ip;
		uint16_t port = 0;

		bool operator==(const Peer &p_other) const { return ip == p_other.ip && port == p_other.port; }
	};

	uint8_t recv_scratch[PACKET_BUFFER_SIZE];
	List<Peer> active_peers; // Taken by callers; plain pointers.
	List<Peer> pending_peers; // Not taken yet; the server holds each one's only reference.
	int max_pending_connections = 16;
	Ref<NetSocket> _sock;

	Error _listen(int p_port, const String &p_bind_address) { return listen(uint16_t(p_port), IPAddress(p_bind_address)); }

protected:
	static void _bind_methods();

public:
	// Called by a taken peer when it closes.
	void remove_peer(const IPAddress &p_ip, int p_port);
	Error listen(uint16_t p_port, const IPAddress &p_bind_address = IPAddress("*"));
	Error poll();
	int get_local_port() const;
	bool is_listening() const;
	bool is_connection_available() const;
	void set_max_pending_connections(int p_max);
	int get_max_pending_connections() const { return max_pending_connections; }
	Ref<PacketPeerUDP> take_connection();
	void stop();

	UDPServer();
	~UDPServer() override;
};
