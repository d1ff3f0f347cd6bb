// PacketPeerUDP: the packet peer for UDP datagrams. It binds a local port and receives from
// anyone (remembering each sender), or is connected to one remote address; it sends to a
// destination address and port. Datagrams are drained from the non-blocking socket into a ring
// of records whenever packets are asked for. A UDPServer's per-sender peers are of this class
// too: they share the server's socket and are fed by it.
#pragma once

#include "core/io/byte_ring_buffer.h"
#include "core/io/ip.h"
#include "core/io/net_socket.h"
#include "core/io/packet_peer.h"

class UDPServer;

class PacketPeerUDP : public PacketPeer {
	ZCLASS(PacketPeerUDP, PacketPeer);

	enum {
		PACKET_BUFFER_SIZE = 65536,
		// Address (16 bytes), port and length (4 bytes each) ahead of each payload in the ring.
		RECORD_HEADER_SIZE = 24,
	};

	ByteRingBuffer packet_ring;
	uint8_t recv_scratch[PACKET_BUFFER_SIZE];
	uint8_t last_packet[PACKET_BUFFER_SIZE];
	IPAddress last_packet_ip;
	int last_packet_port = 0;
	int queued_count = 0;

	IPAddress peer_addr;
	int peer_port = 0;
	bool connected = false;
	bool blocking = true;
	bool broadcast = false;
	UDPServer *udp_server = nullptr;
	Ref<NetSocket> _sock;

	Error _poll();
	void _store_record(const IPAddress &p_ip, uint32_t p_port, const uint8_t *p_buf, int p_len);

	Error _bind(int p_port, const String &p_bind_address, int p_recv_buffer_size) { return bind(p_port, IPAddress(p_bind_address), p_recv_buffer_size); }
	Error _connect_to_host(const String &p_host, int p_port) { return connect_to_host(IPAddress(p_host), p_port); }
	Error _join_multicast_group(const String &p_group, const String &p_if_name) { return join_multicast_group(IPAddress(p_group), p_if_name); }
	Error _leave_multicast_group(const String &p_group, const String &p_if_name) { return leave_multicast_group(IPAddress(p_group), p_if_name); }

protected:
	static void _bind_methods();

public:
	// The ring takes the smallest power of two above p_recv_buffer_size (0 to 2^30) bytes.
	Error bind(int p_port, const IPAddress &p_bind_address = IPAddress("*"), int p_recv_buffer_size = 65536);
	void close();
	// Blocks until a datagram is waiting.
	Error wait();
	bool is_bound() const;
	Error connect_to_host(const IPAddress &p_host, int p_port);
	bool is_socket_connected() const { return connected; }
	String get_packet_ip() const { return String(last_packet_ip); }
	IPAddress get_packet_address() const { return last_packet_ip; }
	int get_packet_port() const { return last_packet_port; }
	int get_local_port() const;
	Error set_dest_address(const String &p_address, int p_port);
	void set_broadcast_enabled(bool p_enabled);
	void set_blocking_mode(bool p_enable) { blocking = p_enable; }
	Error join_multicast_group(const IPAddress &p_multi_address, const String &p_if_name);
	Error leave_multicast_group(const IPAddress &p_multi_address, const String &p_if_name);

	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_max_packet_size() const override { return 512; }

	// Used by UDPServer only.
	void connect_shared_socket(Ref<NetSocket> p_sock, const IPAddress &p_ip, uint16_t p_port, UDPServer *p_server);
	void disconnect_shared_socket();
	Error store_packet(const IPAddress &p_ip, uint32_t p_port, const uint8_t *p_buf, int p_buf_size);

	PacketPeerUDP();
	~PacketPeerUDP() override;
};
