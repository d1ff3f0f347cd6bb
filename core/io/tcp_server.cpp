// TCPServer: a dual-stack listener for the wildcard, a single-family one for a given address;
// address reuse is on so a restarted server can take its port back at once.
#include "core/io/tcp_server.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

Error TCPServer::listen(uint16_t p_port, const IPAddress &p_bind_address) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	CHECK_FAIL_V(!p_bind_address.is_valid() && !p_bind_address.is_wildcard(), ERR_INVALID_PARAMETER);
	IP::Type ip_type = p_bind_address.is_wildcard() ? IP::TYPE_ANY : (p_bind_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6);
	const Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_TCP, ip_type);
	CHECK_FAIL_V(err != OK, ERR_CANT_CREATE);
	// Reuse must be set before the address is bound; a bind already made would not see it.
	_sock->set_reuse_address_enabled(true);
	return _listen(NetSocket::Endpoint::inet(p_bind_address, p_port));
}

// Asks the socket instead of remembering listen's argument, because port 0 is replaced by the
// system's choice. A result of 0 means not listening or a failed query.
int TCPServer::get_local_port() const {
	if (_sock.is_null()) {
		return 0;
	}
	NetSocket::Endpoint local;
	if (!_sock->is_open() || _sock->get_socket_address(&local) != OK) {
		return 0;
	}
	return local.port;
}

Ref<StreamPeerTCP> TCPServer::take_connection() {
	if (!is_connection_available()) {
		return Ref<StreamPeerTCP>();
	}
	NetSocket::Endpoint endpoint;
	Ref<NetSocket> ns = _sock->accept(endpoint);
	// A waiting client can be gone before it is accepted, so null is returned quietly as "nothing
	// pending".
	if (ns.is_null()) {
		return Ref<StreamPeerTCP>();
	}
	Ref<StreamPeerTCP> conn;
	conn.instantiate();
	conn->accept_socket(ns, endpoint);
	return conn;
}

void TCPServer::_bind_methods() {
	ClassDB::bind_method("listen", &TCPServer::_listen_bind, String("*"));
	ClassDB::bind_method("get_local_port", &TCPServer::get_local_port);
	ClassDB::bind_method("take_connection", &TCPServer::take_connection);
}
