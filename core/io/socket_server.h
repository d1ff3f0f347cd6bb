// SocketServer: the base of the listening servers (TCP, local). It owns the listening socket,
// tells whether a connection is pending, stops, and hands out accepted connections as stream
// peers; the listen backlog is 8.
#pragma once

#include "core/io/net_socket.h"
#include "core/io/stream_peer_socket.h"

class SocketServer : public RefCounted {
	ZCLASS(SocketServer, RefCounted);

protected:
	static const int MAX_PENDING_CONNECTIONS = 8;
	Ref<NetSocket> _sock;

	// Non-blocking, bind (ERR_ALREADY_IN_USE on failure), listen; the socket is closed on failure.
	Error _listen(const NetSocket::Endpoint &p_endpoint);
	static void _bind_methods();

public:
	virtual Ref<StreamPeerSocket> take_socket_connection() = 0;

	bool is_listening() const;
	bool is_connection_available() const;
	void stop();

	SocketServer();
	~SocketServer() override;
};
