// StreamPeerUDS: the stream peer over a local (Unix-domain) socket named by a path.
#pragma once

#include "core/io/stream_peer_socket.h"

class StreamPeerUDS : public StreamPeerSocket {
	ZCLASS(StreamPeerUDS, StreamPeerSocket);

protected:
	static void _bind_methods();

public:
	Error bind(const String &p_path);
	Error connect_to_host(const String &p_path);
	void accept_socket(Ref<NetSocket> p_sock, const NetSocket::Endpoint &p_addr) override;
	// The path given to connect_to_host; empty for accepted peers and when not connected.
	String get_connected_path() const;
};
