// PacketPeerUDP: binding, connecting, the drain of the socket into the ring of records, and the
// hooks through which a UDPServer shares its socket with the peer.
#include "core/io/packet_peer_udp.h"

#include "core/errors/error_macros.h"
#include "core/io/udp_server.h"
#include "core/object/class_db.h"

PacketPeerUDP::PacketPeerUDP() :
		_sock(NetSocket::create()) {
	// The argument is an exponent, so the ring starts with 2^16 = 65536 bytes. close goes back to
	// this size.
	packet_ring.resize(16);
}

PacketPeerUDP::~PacketPeerUDP() {
	close();
}

void PacketPeerUDP::set_broadcast_enabled(bool p_enabled) {
	// A peer fed by a server uses the server's socket, so an option set here would change it for
	// the server and its other peers too.
	CHECK_FAIL(udp_server);
	broadcast = p_enabled;
	// The flag is kept while the socket is closed; bind, put_packet and join_multicast_group apply
	// it after opening one.
	if (_sock.is_valid() && _sock->is_open()) {
		_sock->set_broadcasting_enabled(p_enabled);
	}
}

Error PacketPeerUDP::join_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) {
	CHECK_FAIL_V(udp_server, ERR_LOCKED);
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(!p_multi_address.is_valid(), ERR_INVALID_PARAMETER);
	// Joining works without a bind: the socket is opened here in the address family of the group.
	if (!_sock->is_open()) {
		IP::Type ip_type = p_multi_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
		const Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_UDP, ip_type);
		CHECK_FAIL_V(err != OK, err);
		_sock->set_blocking_enabled(false);
		_sock->set_broadcasting_enabled(broadcast);
	}
	return _sock->join_multicast_group(p_multi_address, p_if_name);
}

Error PacketPeerUDP::leave_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) {
	CHECK_FAIL_V(udp_server, ERR_LOCKED);
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(!_sock->is_open(), ERR_UNCONFIGURED);
	return _sock->leave_multicast_group(p_multi_address, p_if_name);
}

int PacketPeerUDP::get_available_packet_count() const {
	// Draining fills the ring; the peer is logically unchanged by it.
	const Error err = const_cast<PacketPeerUDP *>(this)->_poll();
	if (err != OK) {
		// -1 marks a failed drain, as distinct from 0 for an empty queue.
		return -1;
	}
	return queued_count;
}

// Drains the socket, then takes the oldest record off the ring. The returned pointer is the peer's
// own last_packet buffer, so the bytes hold only until the next successful call. If the drain
// fails, records already queued stay for a later call.
Error PacketPeerUDP::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	const Error err = _poll();
	if (err != OK) {
		return err;
	}
	if (queued_count == 0) {
		return ERR_UNAVAILABLE;
	}
	uint8_t ipv6[16];
	uint32_t port = 0;
	uint32_t size = 0;
	// The reads must mirror _store_record field by field: address, port, size, payload. One wrong
	// length would shift every later record. The size fits last_packet because _poll and
	// store_packet never store more than 65536 bytes.
	packet_ring.read(ipv6, 16);
	packet_ring.read(reinterpret_cast<uint8_t *>(&port), 4);
	packet_ring.read(reinterpret_cast<uint8_t *>(&size), 4);
	packet_ring.read(last_packet, int(size));
	--queued_count;
	last_packet_ip.set_ipv6(ipv6);
	last_packet_port = int(port);
	*r_buffer = last_packet;
	r_buffer_size = int(size);
	return OK;
}

Error PacketPeerUDP::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(!peer_addr.is_valid(), ERR_UNCONFIGURED);
	// A peer that was never bound gets its socket on the first send, in the family of the
	// destination.
	if (!_sock->is_open()) {
		IP::Type ip_type = peer_addr.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
		const Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_UDP, ip_type);
		CHECK_FAIL_V(err != OK, err);
		_sock->set_blocking_enabled(false);
		_sock->set_broadcasting_enabled(broadcast);
	}
	while (true) {
		int sent = 0;
		Error err;
		// A server's peer is marked connected as well, but it sends through the shared socket, so
		// each datagram has to name its destination.
		if (connected && !udp_server) {
			err = _sock->send(p_buffer, p_buffer_size, sent);
		} else {
			err = _sock->sendto(p_buffer, p_buffer_size, sent, peer_addr, uint16_t(peer_port));
		}
		if (err == OK) {
			return OK;
		}
		if (err != ERR_BUSY) {
			return FAILED;
		}
		// The socket itself is non-blocking in either mode; this flag only decides whether a full
		// socket is reported to the caller or waited for here.
		if (!blocking) {
			return ERR_BUSY;
		}
		// Blocking mode: wait until the socket can take more instead of spinning on it.
		const Error wait_err = _sock->poll(NetSocket::POLL_TYPE_OUT, -1);
		if (wait_err != OK && wait_err != ERR_BUSY) {
			return FAILED;
		}
	}
}

Error PacketPeerUDP::bind(int p_port, const IPAddress &p_bind_address, int p_recv_buffer_size) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	// The wildcard is tested separately, so it is accepted whatever is_valid says of it.
	CHECK_FAIL_V(!p_bind_address.is_valid() && !p_bind_address.is_wildcard(), ERR_INVALID_PARAMETER);
	// Port 0 is allowed and lets the system pick a free port, which get_local_port then tells.
	CHECK_FAIL_V_MSG(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER, "The local port number must be between 0 and 65535 (inclusive).");
	// The ring's positions are 32-bit: a negative or huge size would overflow them.
	CHECK_FAIL_V_MSG(p_recv_buffer_size < 0 || p_recv_buffer_size > (1 << 30), ERR_INVALID_PARAMETER, "The receive buffer size must be between 0 and 1073741824 (inclusive).");

	IP::Type ip_type = p_bind_address.is_wildcard() ? IP::TYPE_ANY : (p_bind_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6);
	Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_UDP, ip_type);
	if (err != OK) {
		return ERR_CANT_CREATE;
	}
	_sock->set_blocking_enabled(false);
	_sock->set_broadcasting_enabled(broadcast);
	err = _sock->bind(NetSocket::Endpoint::inet(p_bind_address, uint16_t(p_port)));
	if (err != OK) {
		// Closing again keeps is_bound false and lets a later bind try anew instead of getting
		// ERR_ALREADY_IN_USE.
		_sock->close();
		return err;
	}
	// The smallest power of two above the size.
	int bits = 0;
	// Counts the shifts until nothing is left: 1000 gives 10 (1024 bytes), while 65536 gives 17
	// (131072 bytes), as the result is strictly above the size. 0 gives 0, a ring too small for
	// even a record header.
	while (bits < 31 && (uint32_t(p_recv_buffer_size) >> bits) != 0) {
		bits++;
	}
	packet_ring.resize(bits);
	return OK;
}

Error PacketPeerUDP::connect_to_host(const IPAddress &p_host, int p_port) {
	CHECK_FAIL_V(udp_server, ERR_LOCKED);
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(!p_host.is_valid(), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V_MSG(p_port < 1 || p_port > 65535, ERR_INVALID_PARAMETER, "The remote port number must be between 1 and 65535 (inclusive).");
	// A socket that is already open, for example after bind, is kept along with its local port.
	if (!_sock->is_open()) {
		IP::Type ip_type = p_host.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
		const Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_UDP, ip_type);
		CHECK_FAIL_V(err != OK, ERR_CANT_OPEN);
		_sock->set_blocking_enabled(false);
	}
	const Error err = _sock->connect_to_host(NetSocket::Endpoint::inet(p_host, uint16_t(p_port)));
	if (err != OK) {
		close();
		FAIL_V_MSG(FAILED, "Unable to connect");
	}
	// From here put_packet uses send, _poll uses recv, and set_dest_address no longer changes the
	// destination.
	connected = true;
	peer_addr = p_host;
	peer_port = p_port;
	// Packets from before the connect may come from anyone: drop them.
	packet_ring.clear();
	// The count has to fall with the ring, or get_packet would read a record that is no longer
	// there.
	queued_count = 0;
	return OK;
}

bool PacketPeerUDP::is_bound() const {
	// True for any open socket, including one opened by sending, connecting or joining a group.
	return _sock.is_valid() && _sock->is_open();
}

void PacketPeerUDP::close() {
	// The server knows this peer by address and port, so it is told before the pointer is dropped.
	// The shared socket is replaced and not closed, since closing it would cut off the server. The
	// destination address and port survive close in either branch.
	if (udp_server) {
		udp_server->remove_peer(peer_addr, uint16_t(peer_port));
		udp_server = nullptr;
		_sock = NetSocket::create();
	} else if (_sock.is_valid()) {
		_sock->close();
	}
	packet_ring.clear();
	packet_ring.resize(16);
	queued_count = 0;
	connected = false;
}

Error PacketPeerUDP::wait() {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	// Has no time limit and takes nothing off the socket; the next get_packet or
	// get_available_packet_count drains it.
	return _sock->poll(NetSocket::POLL_TYPE_IN, -1);
}

// The caller must have checked that the payload and its 24 header bytes fit, because the writes
// are not checked here. Port and size are in host byte order, which is enough for data that
// get_packet reads back in the same process.
void PacketPeerUDP::_store_record(const IPAddress &p_ip, uint32_t p_port, const uint8_t *p_buf, int p_len) {
	const uint32_t size = uint32_t(p_len);
	packet_ring.write(p_ip.get_ipv6(), 16);
	packet_ring.write(reinterpret_cast<const uint8_t *>(&p_port), 4);
	packet_ring.write(reinterpret_cast<const uint8_t *>(&size), 4);
	packet_ring.write(p_buf, p_len);
	queued_count++;
}

Error PacketPeerUDP::_poll() {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	if (!_sock->is_open()) {
		return FAILED;
	}
	// Reading here would take datagrams that belong to the server's other peers.
	if (udp_server) {
		return OK; // The server stores packets into this peer.
	}
	while (true) {
		int read = 0;
		IPAddress ip;
		uint16_t port = 0;
		Error err;
		if (connected) {
			err = _sock->recv(recv_scratch, int(sizeof(recv_scratch)), read);
			// recv names no sender; on a connected socket it can only be the remote address.
			ip = peer_addr;
			port = uint16_t(peer_port);
		} else {
			err = _sock->recvfrom(recv_scratch, int(sizeof(recv_scratch)), read, ip, port);
		}
		if (err != OK) {
			// ERR_BUSY means the socket is empty, which is the normal end of the drain.
			return err == ERR_BUSY ? OK : FAILED;
		}
		// A 100-byte datagram needs 124 free bytes. The loop goes on after a drop, so a smaller
		// datagram behind it may still fit.
		if (packet_ring.space_left() < read + RECORD_HEADER_SIZE) {
			continue; // No room: the datagram is dropped.
		}
		_store_record(ip, port, recv_scratch, read);
	}
}

int PacketPeerUDP::get_local_port() const {
	NetSocket::Endpoint local;
	if (_sock.is_null() || _sock->get_socket_address(&local) != OK) {
		return 0;
	}
	return local.port;
}

Error PacketPeerUDP::set_dest_address(const String &p_address, int p_port) {
	IPAddress ip;
	// Address text needs no lookup. A host name without an IP singleton leaves the address invalid
	// and ends in ERR_CANT_RESOLVE.
	if (p_address.is_valid_ip_address()) {
		ip = IPAddress(p_address);
	} else if (IP::get_singleton()) {
		ip = IP::get_singleton()->resolve_hostname(p_address);
	}
	if (!ip.is_valid()) {
		return ERR_CANT_RESOLVE;
	}
	CHECK_FAIL_V_MSG(connected, OK, "Destination address cannot be set for connected sockets");
	peer_addr = ip;
	peer_port = p_port;
	return OK;
}

void PacketPeerUDP::connect_shared_socket(Ref<NetSocket> p_sock, const IPAddress &p_ip, uint16_t p_port, UDPServer *p_server) {
	udp_server = p_server;
	connected = true;
	_sock = p_sock;
	peer_addr = p_ip;
	peer_port = p_port;
	// Presetting the sender lets get_packet_ip and get_packet_port answer before the first packet
	// is read.
	last_packet_ip = p_ip;
	last_packet_port = p_port;
}

void PacketPeerUDP::disconnect_shared_socket() {
	// The pointer is cleared and the socket swapped before close, so close neither calls back into
	// the server nor closes the shared socket.
	udp_server = nullptr;
	_sock = NetSocket::create();
	close();
}

Error PacketPeerUDP::store_packet(const IPAddress &p_ip, uint32_t p_port, const uint8_t *p_buf, int p_buf_size) {
	// A record is read back into the one-datagram buffer: nothing larger (or negative) is taken,
	// whatever room a larger ring has.
	CHECK_FAIL_V(p_buf_size < 0 || p_buf_size > PACKET_BUFFER_SIZE, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_buf_size > 0 && !p_buf, ERR_INVALID_PARAMETER);
	if (packet_ring.space_left() < p_buf_size + RECORD_HEADER_SIZE) {
		// Unlike the silent drop in _poll, a full ring is reported to the caller here.
		return ERR_OUT_OF_MEMORY;
	}
	_store_record(p_ip, p_port, p_buf, p_buf_size);
	return OK;
}

void PacketPeerUDP::_bind_methods() {
	ClassDB::bind_method("bind", &PacketPeerUDP::_bind, String("*"), 65536);
	ClassDB::bind_method("close", &PacketPeerUDP::close);
	ClassDB::bind_method("wait", &PacketPeerUDP::wait);
	ClassDB::bind_method("is_bound", &PacketPeerUDP::is_bound);
	ClassDB::bind_method("connect_to_host", &PacketPeerUDP::_connect_to_host);
	ClassDB::bind_method("is_socket_connected", &PacketPeerUDP::is_socket_connected);
	ClassDB::bind_method("get_packet_ip", &PacketPeerUDP::get_packet_ip);
	ClassDB::bind_method("get_packet_port", &PacketPeerUDP::get_packet_port);
	ClassDB::bind_method("get_local_port", &PacketPeerUDP::get_local_port);
	ClassDB::bind_method("set_dest_address", &PacketPeerUDP::set_dest_address);
	ClassDB::bind_method("set_broadcast_enabled", &PacketPeerUDP::set_broadcast_enabled);
	ClassDB::bind_method("join_multicast_group", &PacketPeerUDP::_join_multicast_group);
	ClassDB::bind_method("leave_multicast_group", &PacketPeerUDP::_leave_multicast_group);
}
