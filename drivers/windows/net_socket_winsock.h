// NetSocketWinSock: NetSocket over WinSock 2: TCP and UDP over IPv4, IPv6 or dual stack. UDP
// sockets ignore the ICMP replies WinSock would otherwise report as receive errors.
// make_default starts WinSock and installs the creator; cleanup stops it.
#pragma once

#include "core/io/net_socket.h"

#include <cstdint>

class NetSocketWinSock : public NetSocket {
	ZCLASS(NetSocketWinSock, NetSocket);

	uintptr_t _sock = ~uintptr_t(0); // the WinSock SOCKET; all bits set while closed
	IP::Type _ip_type = IP::TYPE_NONE;
	bool _is_stream = false;

	static NetSocket *_create_func();
	bool _can_use_ip(const IPAddress &p_ip, bool p_for_bind) const;
	Error _change_multicast_group(const IPAddress &p_multi_address, const String &p_if_name, bool p_add);

public:
	// The kinds a failed WinSock call is sorted into.
	enum NetError {
		ERR_NET_WOULD_BLOCK,
		ERR_NET_IS_CONNECTED,
		ERR_NET_IN_PROGRESS,
		ERR_NET_ADDRESS_INVALID_OR_UNAVAILABLE,
		ERR_NET_UNAUTHORIZED,
		ERR_NET_BUFFER_TOO_SMALL,
		ERR_NET_OTHER,
	};

	Error open(Family p_family, Type p_type, IP::Type &r_ip_type) override;
	void close() override;
	Error bind(const Endpoint &p_endpoint) override;
	Error listen(int p_max_pending) override;
	Error connect_to_host(const Endpoint &p_endpoint) override;
	Error poll(PollType p_type, int p_timeout) const override;
	Error recv(uint8_t *p_buffer, int p_len, int &r_read) override;
	Error recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IPAddress &r_ip, uint16_t &r_port, bool p_peek = false) override;
	Error send(const uint8_t *p_buffer, int p_len, int &r_sent) override;
	Error sendto(const uint8_t *p_buffer, int p_len, int &r_sent, const IPAddress &p_ip, uint16_t p_port) override;
	Ref<NetSocket> accept(Endpoint &r_endpoint) override;
	bool is_open() const override { return _sock != ~uintptr_t(0); }
	int get_available_bytes() const override;
	Error get_socket_address(Endpoint *r_endpoint) const override;
	Error set_broadcasting_enabled(bool p_enabled) override;
	void set_blocking_enabled(bool p_enabled) override;
	void set_ipv6_only_enabled(bool p_enabled) override;
	void set_tcp_no_delay_enabled(bool p_enabled) override;
	void set_reuse_address_enabled(bool p_enabled) override;
	Error join_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) override;
	Error leave_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) override;

	static void make_default();
	static void cleanup();

	NetSocketWinSock() {}
	~NetSocketWinSock() override;
};

// Installs the socket and resolver creators of the Windows layer (starting WinSock).
void register_windows_sockets();
