// UDSServer: the shared listen step over a local socket; address reuse does not apply here.
#include "core/io/uds_server.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

// Opens the socket and leaves the rest to the shared _listen. An empty path is refused before
// anything is opened.
Error UDSServer::listen(const String &p_path) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	CHECK_FAIL_V(p_path.is_empty(), ERR_INVALID_PARAMETER);
	// A local socket has no IP family, hence TYPE_NONE.
	IP::Type ip_type = IP::TYPE_NONE;
	const Error err = _sock->open(NetSocket::UNIX, NetSocket::TYPE_NONE, ip_type);
	CHECK_FAIL_V(err != OK, ERR_CANT_CREATE);
	// The endpoint takes the path as UTF-8 bytes.
	return _listen(NetSocket::Endpoint::local(p_path.utf8()));
}

Ref<StreamPeerUDS> UDSServer::take_connection() {
	if (!is_connection_available()) {
		return Ref<StreamPeerUDS>();
	}
	NetSocket::Endpoint endpoint;
	Ref<NetSocket> ns = _sock->accept(endpoint);
	// Accepting can fail even after a connection was reported; the caller then gets null, as when
	// none is waiting.
	if (ns.is_null()) {
		return Ref<StreamPeerUDS>();
	}
	Ref<StreamPeerUDS> conn;
	conn.instantiate();
	conn->accept_socket(ns, endpoint);
	return conn;
}

void UDSServer::_bind_methods() {
	ClassDB::bind_method("listen", &UDSServer::listen);
	ClassDB::bind_method("take_connection", &UDSServer::take_connection);
}
