// NetSocket: the engine's one socket interface. Every network class (TCP and local stream
// peers and servers, UDP peers and servers) talks to it; the platform layer registers the
// implementation through _create. Operations that would block on a non-blocking socket answer
// ERR_BUSY, which callers take as "try again later", never as a failure.
#pragma once

#include "core/io/ip.h"
#include "core/io/ip_address.h"
#include "core/object/ref_counted.h"
#include "core/string/ustring.h"

class NetSocket : public RefCounted {
	ZCLASS(NetSocket, RefCounted);

protected:
	static NetSocket *(*_create)();

public:
	enum Family {
		FAMILY_NONE = 0,
		INET = 1,
		// A local (Unix-domain) stream socket named by a file-system path.
		UNIX = 2,
	};

	enum Type {
		TYPE_NONE = 0,
		TYPE_TCP = 1,
		TYPE_UDP = 2,
	};

	enum PollType {
		POLL_TYPE_IN = 0,
		POLL_TYPE_OUT = 1,
		POLL_TYPE_IN_OUT = 2,
	};

	// Where a socket binds or connects: an IP address and port (INET), or a path (UNIX).
	struct Endpoint {
		Family family = FAMILY_NONE;
		CharString path; // UTF-8; only for UNIX.
		IPAddress addr;
		uint16_t port = 0;

		bool is_inet() const { return family == INET; }
		bool is_local() const { return family == UNIX; }
		const IPAddress &ip() const { return addr; }

		static Endpoint inet(const IPAddress &p_addr, uint16_t p_port) {
			Endpoint e;
			e.family = INET;
			e.addr = p_addr;
			e.port = p_port;
			return e;
		}
		static Endpoint local(const CharString &p_path) {
			Endpoint e;
			e.family = UNIX;
			e.path = p_path;
			return e;
		}
	};

	// A new socket of the registered implementation; null, with a report, when none is.
	static Ref<NetSocket> create();
	// For the platform layer: installs (or, with null, clears) the creator.
	static void set_create_function(NetSocket *(*p_create)()) { _create = p_create; }

	// TYPE_ANY gives a dual-stack IPv6 socket, falling back to IPv4 (r_ip_type is then changed
	// to TYPE_IPV4). A UDP socket starts with broadcasting off.
	virtual Error open(Family p_family, Type p_type, IP::Type &r_ip_type) = 0;
	virtual void close() = 0;
	// Port 0 lets the system choose. On a system failure the socket is closed.
	virtual Error bind(const Endpoint &p_endpoint) = 0;
	virtual Error listen(int p_max_pending) = 0;
	// ERR_BUSY while a stream connect is in progress; OK once connected. UDP: the default peer.
	virtual Error connect_to_host(const Endpoint &p_endpoint) = 0;
	// Waits up to p_timeout ms (negative: no limit): OK when ready, ERR_BUSY on timeout.
	virtual Error poll(PollType p_type, int p_timeout) const = 0;
	// r_read 0 with OK on a stream: the peer closed the connection.
	virtual Error recv(uint8_t *p_buffer, int p_len, int &r_read) = 0;
	virtual Error recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IPAddress &r_ip, uint16_t &r_port, bool p_peek = false) = 0;
	virtual Error send(const uint8_t *p_buffer, int p_len, int &r_sent) = 0;
	virtual Error sendto(const uint8_t *p_buffer, int p_len, int &r_sent, const IPAddress &p_ip, uint16_t p_port) = 0;
	// A new socket for a pending connection (null when none), and the peer's endpoint.
	virtual Ref<NetSocket> accept(Endpoint &r_endpoint) = 0;

	virtual bool is_open() const = 0;
	// -1 when not open or on error.
	virtual int get_available_bytes() const = 0;
	virtual Error get_socket_address(Endpoint *r_endpoint) const = 0;

	// ERR_UNAVAILABLE on an IPv6 socket: broadcast is IPv4 only.
	virtual Error set_broadcasting_enabled(bool p_enabled) = 0;
	virtual void set_blocking_enabled(bool p_enabled) = 0;
	virtual void set_ipv6_only_enabled(bool p_enabled) = 0;
	virtual void set_tcp_no_delay_enabled(bool p_enabled) = 0;
	virtual void set_reuse_address_enabled(bool p_enabled) = 0;
	// An empty interface name lets the system choose.
	virtual Error join_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) = 0;
	virtual Error leave_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) = 0;
};
