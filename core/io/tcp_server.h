// TCPServer: listens on a TCP port and turns each accepted connection into a StreamPeerTCP.
#pragma once

#include "core/io/socket_server.h"
#include "core/io/stream_peer_tcp.h"

class TCPServer : public SocketServer {
	ZCLASS(TCPServer, SocketServer);

	Error _listen_bind(int p_port, const String &p_bind_address) { return listen(uint16_t(p_port), IPAddress(p_bind_address)); }

protected:
	static void _bind_methods();

public:
	// Port 0 lets the system choose (get_local_port tells which); "*" binds every address.
	Error listen(uint16_t p_port, const IPAddress &p_bind_address = IPAddress("*"));
	int get_local_port() const;
	// Null when nothing is pending; never blocks.
	Ref<StreamPeerTCP> take_connection();
	Ref<StreamPeerSocket> take_socket_connection() override { return take_connection(); }
};
