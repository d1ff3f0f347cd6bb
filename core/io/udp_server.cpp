// UDPServer: the shared socket, the routing of datagrams to per-sender peers, and the pending
// and active peer lists.
#include "core/io/udp_server.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

UDPServer::UDPServer() :
		_sock(NetSocket::create()) {
}

// Peers were handed a pointer to this server in poll, so they are disconnected before it goes
// away.
UDPServer::~UDPServer() {
	stop();
}

// Drains the socket until recvfrom fails. ERR_BUSY means nothing is left to read and counts as
// success; another error gives FAILED, though datagrams read before it have already been
// delivered.
Error UDPServer::poll() {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	if (!_sock->is_open()) {
		return ERR_UNCONFIGURED;
	}
	Error err;
	int read = 0;
	IPAddress ip;
	uint16_t port = 0;
	while (true) {
		err = _sock->recvfrom(recv_scratch, int(sizeof(recv_scratch)), read, ip, port);
		if (err != OK) {
			break;
		}
		// A probe holding just the address and port: Peer's equality ignores the pointer, so find
		// matches on the sender alone.
		Peer p;
		p.ip = ip;
		p.port = port;
		List<Peer>::Element *E = active_peers.find(p);
		if (!E) {
			E = pending_peers.find(p);
		}
		if (E) {
			E->get().peer->store_packet(ip, port, recv_scratch, read);
			continue;
		}
		// The limit applies to unknown senders only; known ones were served above, even when the
		// pending list is full.
		if (pending_peers.size() >= max_pending_connections) {
			continue; // No room for another new sender: dropped.
		}
		Ref<PacketPeerUDP> peer;
		peer.instantiate();
		peer->connect_shared_socket(_sock, ip, port, this);
		peer->store_packet(ip, port, recv_scratch, read);
		// The list stores a plain pointer and the local Ref ends with this iteration, so without
		// the extra reference the peer would be freed while still listed.
		p.peer = peer.ptr();
		p.peer->reference(); // The server's own reference, given up in take_connection or stop.
		pending_peers.push_back(p);
	}
	return err == ERR_BUSY ? OK : FAILED;
}

Error UDPServer::listen(uint16_t p_port, const IPAddress &p_bind_address) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	CHECK_FAIL_V(!p_bind_address.is_valid() && !p_bind_address.is_wildcard(), ERR_INVALID_PARAMETER);
	IP::Type ip_type = p_bind_address.is_wildcard() ? IP::TYPE_ANY : (p_bind_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6);
	Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_UDP, ip_type);
	if (err != OK) {
		return ERR_CANT_CREATE;
	}
	// poll reads until the socket reports busy; on a blocking socket that loop would hang waiting
	// for the next datagram.
	_sock->set_blocking_enabled(false);
	_sock->set_reuse_address_enabled(true);
	err = _sock->bind(NetSocket::Endpoint::inet(p_bind_address, p_port));
	if (err != OK) {
		// Closes the socket again, so that a later listen is not refused with ERR_ALREADY_IN_USE.
		stop();
		return err;
	}
	return OK;
}

int UDPServer::get_local_port() const {
	NetSocket::Endpoint local;
	if (_sock.is_null() || _sock->get_socket_address(&local) != OK) {
		return 0;
	}
	return local.port;
}

bool UDPServer::is_listening() const {
	CHECK_FAIL_V(_sock.is_null(), false);
	return _sock->is_open();
}

// Looks only at peers already queued and reads nothing from the socket, so poll has to run first
// for new senders to show up.
bool UDPServer::is_connection_available() const {
	CHECK_FAIL_V(_sock.is_null(), false);
	if (!_sock->is_open()) {
		return false;
	}
	return pending_peers.size() > 0;
}

// Lowering the limit drops the newest pending peers first: with 5 waiting and a limit of 3, the
// last two go. Peers already taken are not affected.
void UDPServer::set_max_pending_connections(int p_max) {
	CHECK_FAIL_MSG(p_max < 0, "Max pending connections value must be a positive number (0 means refuse new connections).");
	max_pending_connections = p_max;
	while (pending_peers.size() > p_max) {
		PacketPeerUDP *peer = pending_peers.back()->get().peer;
		pending_peers.pop_back();
		peer->disconnect_shared_socket();
		if (peer->unreference()) {
			memdelete(peer);
		}
	}
}

// Hands out the oldest pending peer and moves its entry to the active list, so poll keeps routing
// that sender's datagrams to it.
Ref<PacketPeerUDP> UDPServer::take_connection() {
	Ref<PacketPeerUDP> conn;
	if (!is_connection_available()) {
		return conn;
	}
	Peer peer = pending_peers.front()->get();
	pending_peers.pop_front();
	active_peers.push_back(peer);
	// The Ref is made before the server's reference is dropped; the other way round the count
	// would reach zero in between.
	conn = Ref<PacketPeerUDP>(peer.peer);
	// The caller's reference now stands in for the server's.
	peer.peer->unreference();
	return conn;
}

// Active entries carry no reference, so erasing one releases nothing. An unknown address is
// ignored, as happens when stop has already emptied the list.
void UDPServer::remove_peer(const IPAddress &p_ip, int p_port) {
	Peer peer;
	peer.ip = p_ip;
	peer.port = uint16_t(p_port);
	List<Peer>::Element *E = active_peers.find(peer);
	if (E) {
		active_peers.erase(E);
	}
}

void UDPServer::stop() {
	if (_sock.is_valid()) {
		_sock->close();
	}
	// Work on copies: disconnecting a peer may call back into remove_peer.
	List<Peer> active = active_peers;
	active_peers.clear();
	// Callers own these peers, so they are disconnected but not unreferenced, unlike the pending
	// ones below.
	for (Peer &E : active) {
		E.peer->disconnect_shared_socket();
	}
	List<Peer> pending = pending_peers;
	pending_peers.clear();
	for (Peer &E : pending) {
		E.peer->disconnect_shared_socket();
		if (E.peer->unreference()) {
			memdelete(E.peer);
		}
	}
}

void UDPServer::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("listen", &UDPServer::_listen, String("*"));
	ClassDB::bind_method("poll", &UDPServer::poll);
	ClassDB::bind_method("is_connection_available", &UDPServer::is_connection_available);
	ClassDB::bind_method("get_local_port", &UDPServer::get_local_port);
	ClassDB::bind_method("is_listening", &UDPServer::is_listening);
	ClassDB::bind_method("take_connection", &UDPServer::take_connection);
	ClassDB::bind_method("stop", &UDPServer::stop);
	ClassDB::bind_method("set_max_pending_connections", &UDPServer::set_max_pending_connections);
	ClassDB::bind_method("get_max_pending_connections", &UDPServer::get_max_pending_connections);
	// The 0 to 256 range is a property hint only; the setter itself rejects just negative values.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "max_pending_connections", PROPERTY_HINT_RANGE, "0,256,1"), "set_max_pending_connections", "get_max_pending_connections");
}
