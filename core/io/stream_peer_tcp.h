// StreamPeerTCP: a TCP connection over the platform's NetSocket. connect_to_host starts a
// non-blocking connect; poll advances it. The full operations block until done or the
// connection fails; the partial ones take what is ready.
#pragma once

#include "core/io/ip_address.h"
#include "core/io/net_socket.h"
#include "core/io/stream_peer.h"

class StreamPeerTCP : public StreamPeer {
	ZCLASS(StreamPeerTCP, StreamPeer);

public:
	enum Status {
		STATUS_NONE,
		STATUS_CONNECTING,
		STATUS_CONNECTED,
		STATUS_ERROR,
	};

private:
	Ref<NetSocket> _sock;
	Status status = STATUS_NONE;
	IPAddress peer_host;
	uint16_t peer_port = 0;
	uint64_t timeout_msec = 0; // when a connect in progress gives up
	// How long a connect may stay in STATUS_CONNECTING.
	uint64_t connect_timeout_msec = 30000;
	// How long a blocking read or write waits for the socket before it gives up.
	int io_timeout_msec = 30000;

	Error _poll_connection();
	Error write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block);
	Error read(uint8_t *p_buffer, int p_bytes, int &r_received, bool p_block);

public:
	Error connect_to_host(const IPAddress &p_host, int p_port);
	Error poll();
	Status get_status() const { return status; }
	void disconnect_from_host();
	IPAddress get_connected_host() const { return peer_host; }
	int get_connected_port() const { return peer_port; }
	void set_no_delay(bool p_enabled);
	// Waits up to p_timeout milliseconds (0: only tests) until the socket is ready for p_type;
	// OK when it is, ERR_BUSY when the time ran out, FAILED without an open socket.
	Error wait(NetSocket::PollType p_type, int p_timeout = 0);
	void set_connect_timeout_msec(uint64_t p_msec) { connect_timeout_msec = p_msec; }
	void set_io_timeout_msec(int p_msec) { io_timeout_msec = p_msec; }

	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;
	int get_available_bytes() const override;

	StreamPeerTCP();
	~StreamPeerTCP() override;
};
