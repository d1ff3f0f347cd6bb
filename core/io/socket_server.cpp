// SocketServer: the listen step shared by the TCP and local servers, and the pending-connection
// test (a zero-time readability poll of the listening socket).
#include "core/io/socket_server.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

// Keeps one NetSocket from construction to destruction: _listen readies it for clients, the
// queries read its state and stop closes it, while accepting is left to the derived class's
// take_socket_connection.
SocketServer::SocketServer() :
		_sock(NetSocket::create()) {
}

SocketServer::~SocketServer() {
	stop();
}

Error SocketServer::_listen(const NetSocket::Endpoint &p_endpoint) {
	_sock->set_blocking_enabled(false);
	Error err = _sock->bind(p_endpoint);
	if (err != OK) {
		_sock->close();
		return ERR_ALREADY_IN_USE;
	}
	err = _sock->listen(MAX_PENDING_CONNECTIONS);
	if (err != OK) {
		_sock->close();
		return FAILED;
	}
	return OK;
}

bool SocketServer::is_listening() const {
	CHECK_FAIL_V(_sock.is_null(), false);
	return _sock->is_open();
}

bool SocketServer::is_connection_available() const {
	CHECK_FAIL_V(_sock.is_null(), false);
	// A closed socket answers false without being polled.
	if (!_sock->is_open()) {
		return false;
	}
	return _sock->poll(NetSocket::POLL_TYPE_IN, 0) == OK;
}

void SocketServer::stop() {
	// The destructor comes through here too, so a null socket is passed over silently instead of
	// being reported as in the queries.
	if (_sock.is_valid()) {
		_sock->close();
	}
}

void SocketServer::_bind_methods() {
	ClassDB::bind_method("is_connection_available", &SocketServer::is_connection_available);
	ClassDB::bind_method("is_listening", &SocketServer::is_listening);
	ClassDB::bind_method("stop", &SocketServer::stop);
	ClassDB::bind_method("take_socket_connection", &SocketServer::take_socket_connection);
}
