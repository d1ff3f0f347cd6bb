// StreamPeerSocket: the byte-stream peer over one connection-oriented socket, base of the TCP
// and local (Unix-domain) peers. It keeps the connection status, finishes a non-blocking
// connect within a deadline, and moves bytes in blocking and non-blocking forms; the socket
// itself is always non-blocking, and blocking is done by waiting for readiness, never spinning.
#pragma once

#include "core/io/net_socket.h"
#include "core/io/stream_peer.h"

// The connection status as callers built against the older interface name it: it belonged to
// the TCP peer then. Same values as StreamPeerSocket::Status; only its registered name differs.
namespace compat::StreamPeerTCP {
enum Status {
	STATUS_NONE,
	STATUS_CONNECTING,
	STATUS_CONNECTED,
	STATUS_ERROR,
};
} // namespace compat::StreamPeerTCP

class StreamPeerSocket : public StreamPeer {
	ZCLASS(StreamPeerSocket, StreamPeer);

public:
	enum Status {
		STATUS_NONE,
		STATUS_CONNECTING,
		STATUS_CONNECTED,
		STATUS_ERROR,
	};

protected:
	Ref<NetSocket> _sock;
	uint64_t timeout = 0; // Connect deadline on the millisecond tick clock; 0 when none.
	Status status = STATUS_NONE;
	NetSocket::Endpoint peer_address;

	Error write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block);
	static void _bind_methods();
	static void _bind_compatibility_methods();
	compat::StreamPeerTCP::Status _get_status_compat() const { return compat::StreamPeerTCP::Status(status); }

	// The millisecond tick clock of the OS (a steady clock before the OS exists).
	static uint64_t _ticks_msec();
	// An integer project setting, or p_default while no settings exist.
	static int64_t _setting_int(const char *p_name, int64_t p_default);

public:
	virtual void accept_socket(Ref<NetSocket> p_sock, const NetSocket::Endpoint &p_addr) = 0;

	Error poll();
	Status get_status() const { return status; }
	void disconnect_from_host();
	// Waits for readability (0), writability (1) or either (2); p_timeout ms, negative: no limit.
	Error wait(NetSocket::PollType p_type, int p_timeout = 0);

	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;
	int get_available_bytes() const override;

	StreamPeerSocket();
	~StreamPeerSocket() override;
};
