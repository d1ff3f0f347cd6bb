// NetSocketUnix: NetSocket over POSIX sockets (IPv4 and IPv6, TCP and UDP), and IPUnix: the
// host-name lookup through getaddrinfo. register_unix_sockets installs both creators.
#pragma once

#include "core/io/ip.h"
#include "core/io/net_socket.h"

class NetSocketUnix : public NetSocket {
	ZCLASS(NetSocketUnix, NetSocket);

	int sock = -1;
	bool ipv6 = false;

	static NetSocket *_create_func();

public:
	Error open(Type p_type, const IPAddress &p_for_address) override;
	void close() override;
	bool is_open() const override { return sock >= 0; }
	Error connect_to_host(const IPAddress &p_addr, uint16_t p_port) override;
	Error poll(PollType p_type, int p_timeout) const override;
	Error recv(uint8_t *p_buffer, int p_len, int &r_read) override;
	Error send(const uint8_t *p_buffer, int p_len, int &r_sent) override;
	int get_available_bytes() const override;
	void set_blocking_enabled(bool p_enabled) override;
	void set_tcp_no_delay_enabled(bool p_enabled) override;
	Error get_socket_address(IPAddress *r_ip, uint16_t *r_port) const override;

	static void make_default();

	NetSocketUnix() {}
	~NetSocketUnix() override;
};

class IPUnix : public IP {
	ZCLASS(IPUnix, IP);

	static IP *_create_func();

public:
	void lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type = TYPE_ANY) const override;
	static void make_default();
};

void register_unix_sockets();
