// UDSServer: listens on a local (Unix-domain) socket path and turns each accepted connection
// into a StreamPeerUDS.
#pragma once

#include "core/io/socket_server.h"
#include "core/io/stream_peer_uds.h"

class UDSServer : public SocketServer {
	ZCLASS(UDSServer, SocketServer);

protected:
	static void _bind_methods();

public:
	Error listen(const String &p_path);
	Ref<StreamPeerUDS> take_connection();
	Ref<StreamPeerSocket> take_socket_connection() override { return take_connection(); }
};
