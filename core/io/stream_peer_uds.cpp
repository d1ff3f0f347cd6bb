// StreamPeerUDS: binding and connecting by path; here the open socket, not the status, decides
// whether a connect is accepted.
#include "core/io/stream_peer_uds.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

namespace {
// Separate from the TCP limit, so the two timeouts can be tuned independently; also in seconds.
const char *UNIX_TIMEOUT_SETTING = "network/limits/unix/connect_timeout_seconds";
}

Error StreamPeerUDS::bind(const String &p_path) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	// A local socket has no IP family and no transport protocol to choose, hence TYPE_NONE for
	// both.
	IP::Type ip_type = IP::TYPE_NONE;
	const Error err = _sock->open(NetSocket::UNIX, NetSocket::TYPE_NONE, ip_type);
	if (err != OK) {
		return err;
	}
	_sock->set_blocking_enabled(false);
	return _sock->bind(NetSocket::Endpoint::local(p_path.utf8()));
}

// Since closing the socket is enough to allow a new connect, a peer left in STATUS_ERROR by poll
// can connect again directly, unlike the TCP peer.
Error StreamPeerUDS::connect_to_host(const String &p_path) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	// Checked before the open, so a rejected path leaves no socket to close.
	CHECK_FAIL_V(p_path.is_empty(), ERR_INVALID_PARAMETER);
	IP::Type ip_type = IP::TYPE_NONE;
	Error err = _sock->open(NetSocket::UNIX, NetSocket::TYPE_NONE, ip_type);
	if (err != OK) {
		return err;
	}
	_sock->set_blocking_enabled(false);
	timeout = _ticks_msec() + uint64_t(_setting_int(UNIX_TIMEOUT_SETTING, 30)) * 1000;
	const NetSocket::Endpoint endpoint = NetSocket::Endpoint::local(p_path.utf8());
	err = _sock->connect_to_host(endpoint);
	if (err == OK) {
		status = STATUS_CONNECTED;
	} else if (err == ERR_BUSY) {
		// From here poll finishes the attempt, using the deadline above and the endpoint stored
		// below.
		status = STATUS_CONNECTING;
	} else {
		ERROR_MSG("Connection to remote host failed!");
		disconnect_from_host();
		return FAILED;
	}
	peer_address = endpoint;
	return OK;
}

// p_sock must be non-null and already connected. On a new peer get_connected_path stays empty
// after this.
void StreamPeerUDS::accept_socket(Ref<NetSocket> p_sock, const NetSocket::Endpoint &p_addr) {
	(void)p_addr; // The accepted address is not kept: local clients are usually unnamed.
	_sock = p_sock;
	_sock->set_blocking_enabled(false);
	timeout = _ticks_msec() + uint64_t(_setting_int(UNIX_TIMEOUT_SETTING, 30)) * 1000;
	status = STATUS_CONNECTED;
}

// Decodes the UTF-8 bytes stored by connect_to_host, using their explicit length.
// disconnect_from_host resets the endpoint, so read the path before closing.
String StreamPeerUDS::get_connected_path() const {
	return String::parse_utf8(peer_address.path.get_data(), int(peer_address.path.length()));
}

void StreamPeerUDS::_bind_methods() {
	ClassDB::bind_method("bind", &StreamPeerUDS::bind);
	ClassDB::bind_method("connect_to_host", &StreamPeerUDS::connect_to_host);
	ClassDB::bind_method("get_connected_path", &StreamPeerUDS::get_connected_path);
}
