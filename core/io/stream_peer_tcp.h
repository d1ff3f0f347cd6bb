// StreamPeerTCP: a TCP connection. It starts a non-blocking connect to an address and port
// (optionally after binding a local port) or wraps a connection a TCPServer accepted; status,
// polling and transfers come from StreamPeerSocket.
#pragma once

#include "core/io/stream_peer_socket.h"

class StreamPeerTCP : public StreamPeerSocket {
	ZCLASS(StreamPeerTCP, StreamPeerSocket);

	Error _connect(const String &p_address, int p_port);
	Error _bind(int p_port, const String &p_host);
	String _get_connected_host() const { return String(get_connected_host()); }

protected:
	static void _bind_methods();

public:
	// Opens the socket and binds a local address before a connect; "*" is any address.
	Error bind(int p_port, const IPAddress &p_host);
	Error connect_to_host(const IPAddress &p_host, int p_port);
	void accept_socket(Ref<NetSocket> p_sock, const NetSocket::Endpoint &p_addr) override;

	IPAddress get_connected_host() const { return peer_address.addr; }
	int get_connected_port() const { return peer_address.port; }
	int get_local_port() const;
	void set_no_delay(bool p_enabled);
};
