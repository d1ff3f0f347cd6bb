// StreamPeerTCP: binding, connecting (to an address, or to a host name through the IP
// singleton's blocking lookup) and taking over accepted connections.
#include "core/io/stream_peer_tcp.h"

#include "core/errors/error_macros.h"
#include "core/io/ip.h"
#include "core/object/class_db.h"

namespace {
// In whole seconds; multiplied by 1,000 where the deadline is computed, with 30 used when it is
// not set.
const char *TCP_TIMEOUT_SETTING = "network/limits/tcp/connect_timeout_seconds";
}

// Port 0 lets the system choose a port, which get_local_port then reports. The status stays
// STATUS_NONE, so connect_to_host still accepts this peer and uses the socket opened here.
Error StreamPeerTCP::bind(int p_port, const IPAddress &p_host) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	CHECK_FAIL_V_MSG(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER, "The local port number must be between 0 and 65535 (inclusive).");
	// A wildcard address commits to no family; a concrete one opens a socket of its own family.
	IP::Type ip_type = p_host.is_wildcard() ? IP::TYPE_ANY : (p_host.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6);
	const Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_TCP, ip_type);
	if (err != OK) {
		return err;
	}
	_sock->set_blocking_enabled(false);
	return _sock->bind(NetSocket::Endpoint::inet(p_host, uint16_t(p_port)));
}

// Tests the status rather than the open socket, so that a bound peer can connect. After
// STATUS_ERROR, disconnect_from_host must be called first.
Error StreamPeerTCP::connect_to_host(const IPAddress &p_host, int p_port) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(status != STATUS_NONE, ERR_ALREADY_IN_USE);
	CHECK_FAIL_V(!p_host.is_valid(), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V_MSG(p_port < 1 || p_port > 65535, ERR_INVALID_PARAMETER, "The remote port number must be between 1 and 65535 (inclusive).");

	if (!_sock->is_open()) {
		IP::Type ip_type = p_host.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
		const Error err = _sock->open(NetSocket::INET, NetSocket::TYPE_TCP, ip_type);
		if (err != OK) {
			return err;
		}
		// Without this the connect below could block instead of returning ERR_BUSY, which is what
		// hands the attempt to poll.
		_sock->set_blocking_enabled(false);
	}
	// For example, a start at tick 5,000 with 30 seconds gives a deadline of 35,000.
	timeout = _ticks_msec() + uint64_t(_setting_int(TCP_TIMEOUT_SETTING, 30)) * 1000;
	const NetSocket::Endpoint endpoint = NetSocket::Endpoint::inet(p_host, uint16_t(p_port));
	const Error err = _sock->connect_to_host(endpoint);
	if (err == OK) {
		status = STATUS_CONNECTED;
	} else if (err == ERR_BUSY) {
		status = STATUS_CONNECTING;
	} else {
		ERROR_MSG("Connection to remote host failed!");
		disconnect_from_host();
		return FAILED;
	}
	// Stored for poll, which repeats the connect with this endpoint while the status is
	// STATUS_CONNECTING.
	peer_address = endpoint;
	return OK;
}

// Literal addresses skip the lookup; a host name holds the caller until the lookup returns.
Error StreamPeerTCP::_connect(const String &p_address, int p_port) {
	IPAddress ip;
	if (p_address.is_valid_ip_address()) {
		ip = IPAddress(p_address);
	} else if (IP::get_singleton()) {
		ip = IP::get_singleton()->resolve_hostname(p_address);
	}
	// Reports a failed lookup as ERR_CANT_RESOLVE, before connect_to_host would reject the address
	// as ERR_INVALID_PARAMETER.
	if (!ip.is_valid()) {
		return ERR_CANT_RESOLVE;
	}
	return connect_to_host(ip, p_port);
}

Error StreamPeerTCP::_bind(int p_port, const String &p_host) {
	return bind(p_port, IPAddress(p_host));
}

// p_sock must not be null and should already be connected: the status goes straight to
// STATUS_CONNECTED without a check. It replaces the socket made by the constructor.
void StreamPeerTCP::accept_socket(Ref<NetSocket> p_sock, const NetSocket::Endpoint &p_addr) {
	_sock = p_sock;
	_sock->set_blocking_enabled(false);
	timeout = _ticks_msec() + uint64_t(_setting_int(TCP_TIMEOUT_SETTING, 30)) * 1000;
	status = STATUS_CONNECTED;
	peer_address = p_addr;
}

// Returns 0 when there is no socket or its address cannot be read.
int StreamPeerTCP::get_local_port() const {
	if (_sock.is_null()) {
		return 0;
	}
	NetSocket::Endpoint local;
	if (_sock->get_socket_address(&local) != OK) {
		return 0;
	}
	return local.port;
}

// Turns off the delay that gathers small writes into larger packets. It applies to the open socket
// only, so it must follow bind or connect_to_host and be set again after a reconnect.
void StreamPeerTCP::set_no_delay(bool p_enabled) {
	CHECK_FAIL(_sock.is_null() || !_sock->is_open());
	_sock->set_tcp_no_delay_enabled(p_enabled);
}

void StreamPeerTCP::_bind_methods() {
	ClassDB::bind_method("bind", &StreamPeerTCP::_bind, String("*"));
	ClassDB::bind_method("connect_to_host", &StreamPeerTCP::_connect);
	ClassDB::bind_method("get_connected_host", &StreamPeerTCP::_get_connected_host);
	ClassDB::bind_method("get_connected_port", &StreamPeerTCP::get_connected_port);
	ClassDB::bind_method("get_local_port", &StreamPeerTCP::get_local_port);
	ClassDB::bind_method("set_no_delay", &StreamPeerTCP::set_no_delay);
}
