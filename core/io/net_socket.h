// NetSocket: the engine's one socket interface. Portable code (TCP peers, later UDP peers and
// servers) talks to it; the platform layer registers the implementation through _create.
// Operations that would block on a non-blocking socket answer ERR_BUSY.
#pragma once

#include "core/io/ip_address.h"
#include "core/object/ref_counted.h"

class NetSocket : public RefCounted {
	ZCLASS(NetSocket, RefCounted);

protected:
	static NetSocket *(*_create)();

public:
	enum PollType {
		POLL_TYPE_IN,
		POLL_TYPE_OUT,
		POLL_TYPE_IN_OUT,
	};

	enum Type {
		TYPE_NONE,
		TYPE_TCP,
		TYPE_UDP,
	};

	// Null when no platform implementation is registered.
	static Ref<NetSocket> create();

	// Opens a socket of p_type for the family of p_for_address (IPv4 or IPv6).
	virtual Error open(Type p_type, const IPAddress &p_for_address) = 0;
	virtual void close() = 0;
	virtual bool is_open() const = 0;
	// ERR_BUSY while a non-blocking connect is in progress; OK once connected.
	virtual Error connect_to_host(const IPAddress &p_addr, uint16_t p_port) = 0;
	// Waits up to p_timeout milliseconds (negative: no limit); OK when ready, ERR_BUSY on timeout.
	virtual Error poll(PollType p_type, int p_timeout) const = 0;
	// r_read 0 with OK: the peer closed the connection.
	virtual Error recv(uint8_t *p_buffer, int p_len, int &r_read) = 0;
	virtual Error send(const uint8_t *p_buffer, int p_len, int &r_sent) = 0;
	virtual int get_available_bytes() const = 0;
	virtual void set_blocking_enabled(bool p_enabled) = 0;
	virtual void set_tcp_no_delay_enabled(bool p_enabled) = 0;
	virtual Error get_socket_address(IPAddress *r_ip, uint16_t *r_port) const = 0;
};
