// NetSocketUnix: NetSocket over POSIX sockets: IPv4, IPv6 (dual-stack where asked), TCP and UDP,
// and local stream sockets named by a path. Every socket is close-on-exec and starts
// non-blocking; sends never raise SIGPIPE, so a closed peer shows as an error.
#pragma once

#include "core/io/net_socket.h"

class NetSocketUnix : public NetSocket {
	ZCLASS(NetSocketUnix, NetSocket);

	int sock = -1;
	Family family = FAMILY_NONE;
	IP::Type ip_type = IP::TYPE_NONE;
	bool is_stream = false;
	// The socket file a local bind created, named and identified (device and inode), so that
	// closing removes that file and never one that has since replaced it.
	CharString bound_path;
	uint64_t bound_device = 0;
	uint64_t bound_inode = 0;

	static NetSocket *_create_func();
	// Whether an address can be used by this socket's address family.
	bool _can_use_ip(const IPAddress &p_ip, bool p_for_bind) const;
	Error _set_addr_option(int p_level, int p_option, bool p_enabled, const char *p_what);
	Error _change_multicast_group(const IPAddress &p_multi_address, const String &p_if_name, bool p_add);

public:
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
	bool is_open() const override { return sock >= 0; }
	int get_available_bytes() const override;
	Error get_socket_address(Endpoint *r_endpoint) const override;
	Error set_broadcasting_enabled(bool p_enabled) override;
	void set_blocking_enabled(bool p_enabled) override;
	void set_ipv6_only_enabled(bool p_enabled) override;
	void set_tcp_no_delay_enabled(bool p_enabled) override;
	void set_reuse_address_enabled(bool p_enabled) override;
	Error join_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) override;
	Error leave_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) override;

	// Installs the creator into NetSocket (once; a second installation is reported).
	static void make_default();
	static void cleanup();

	NetSocketUnix() {}
	~NetSocketUnix() override;
};

// Installs the socket and resolver creators of this layer.
void register_unix_sockets();
