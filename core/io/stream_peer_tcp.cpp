// StreamPeerTCP: connection state and blocking/partial transfers over NetSocket.
#include "core/io/stream_peer_tcp.h"

#include "core/errors/error_macros.h"

#include <chrono>

namespace {
uint64_t ticks_msec() {
	return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
} // namespace

StreamPeerTCP::StreamPeerTCP() :
		_sock(NetSocket::create()) {
}

StreamPeerTCP::~StreamPeerTCP() {
	disconnect_from_host();
}

Error StreamPeerTCP::connect_to_host(const IPAddress &p_host, int p_port) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(status != STATUS_NONE, ERR_ALREADY_IN_USE);
	CHECK_FAIL_V(!p_host.is_valid(), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V_MSG(p_port < 1 || p_port > 65535, ERR_INVALID_PARAMETER, "The remote port number must be between 1 and 65535 (inclusive).");

	Error err = _sock->open(NetSocket::TYPE_TCP, p_host);
	CHECK_FAIL_V(err != OK, FAILED);
	_sock->set_blocking_enabled(false);
	timeout_msec = ticks_msec() + connect_timeout_msec;
	err = _sock->connect_to_host(p_host, uint16_t(p_port));
	if (err == OK) {
		status = STATUS_CONNECTED;
	} else if (err == ERR_BUSY) {
		status = STATUS_CONNECTING;
	} else {
		disconnect_from_host();
		FAIL_V_MSG(FAILED, "Connection to remote host failed!");
	}
	peer_host = p_host;
	peer_port = uint16_t(p_port);
	return OK;
}

Error StreamPeerTCP::_poll_connection() {
	CHECK_FAIL_V(status != STATUS_CONNECTING || _sock.is_null() || !_sock->is_open(), FAILED);
	const Error err = _sock->connect_to_host(peer_host, peer_port);
	if (err == OK) {
		status = STATUS_CONNECTED;
		return OK;
	}
	if (err == ERR_BUSY) {
		if (ticks_msec() > timeout_msec) {
			disconnect_from_host();
			status = STATUS_ERROR;
			return ERR_CONNECTION_ERROR;
		}
		return OK;
	}
	disconnect_from_host();
	status = STATUS_ERROR;
	return ERR_CONNECTION_ERROR;
}

Error StreamPeerTCP::poll() {
	if (status == STATUS_CONNECTED) {
		if (_sock.is_null() || !_sock->is_open()) {
			status = STATUS_NONE;
			return OK;
		}
		// A readable socket with nothing to read: the peer closed the connection.
		if (_sock->poll(NetSocket::POLL_TYPE_IN, 0) == OK && _sock->get_available_bytes() == 0) {
			disconnect_from_host();
		}
		return OK;
	}
	if (status != STATUS_CONNECTING) {
		return OK;
	}
	return _poll_connection();
}

void StreamPeerTCP::disconnect_from_host() {
	if (_sock.is_valid() && _sock->is_open()) {
		_sock->close();
	}
	timeout_msec = 0;
	status = STATUS_NONE;
	peer_host = IPAddress();
	peer_port = 0;
}

Error StreamPeerTCP::wait(NetSocket::PollType p_type, int p_timeout) {
	CHECK_FAIL_V(_sock.is_null() || !_sock->is_open(), FAILED);
	return _sock->poll(p_type, p_timeout);
}

void StreamPeerTCP::set_no_delay(bool p_enabled) {
	CHECK_FAIL(_sock.is_null() || !_sock->is_open());
	_sock->set_tcp_no_delay_enabled(p_enabled);
}

Error StreamPeerTCP::write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	if (status != STATUS_CONNECTED) {
		return FAILED;
	}
	r_sent = 0;
	while (r_sent < p_bytes) {
		int sent = 0;
		const Error err = _sock->send(p_data + r_sent, p_bytes - r_sent, sent);
		if (err == ERR_BUSY) {
			if (!p_block) {
				return OK;
			}
			if (_sock->poll(NetSocket::POLL_TYPE_OUT, io_timeout_msec) != OK) {
				disconnect_from_host();
				return FAILED;
			}
			continue;
		}
		if (err != OK) {
			disconnect_from_host();
			return FAILED;
		}
		r_sent += sent;
		if (!p_block) {
			break;
		}
	}
	return OK;
}

Error StreamPeerTCP::read(uint8_t *p_buffer, int p_bytes, int &r_received, bool p_block) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	if (status != STATUS_CONNECTED) {
		return FAILED;
	}
	r_received = 0;
	while (r_received < p_bytes) {
		int got = 0;
		const Error err = _sock->recv(p_buffer + r_received, p_bytes - r_received, got);
		if (err == ERR_BUSY) {
			if (!p_block) {
				return OK;
			}
			if (_sock->poll(NetSocket::POLL_TYPE_IN, io_timeout_msec) != OK) {
				disconnect_from_host();
				return FAILED;
			}
			continue;
		}
		if (err != OK || got == 0) {
			// An error, or the peer closed the connection before everything arrived.
			disconnect_from_host();
			return err != OK ? FAILED : (p_block ? ERR_FILE_EOF : OK);
		}
		r_received += got;
		if (!p_block) {
			break;
		}
	}
	return OK;
}

Error StreamPeerTCP::put_data(const uint8_t *p_data, int p_bytes) {
	int sent = 0;
	return write(p_data, p_bytes, sent, true);
}

Error StreamPeerTCP::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	return write(p_data, p_bytes, r_sent, false);
}

Error StreamPeerTCP::get_data(uint8_t *p_buffer, int p_bytes) {
	int received = 0;
	return read(p_buffer, p_bytes, received, true);
}

Error StreamPeerTCP::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	return read(p_buffer, p_bytes, r_received, false);
}

int StreamPeerTCP::get_available_bytes() const {
	CHECK_FAIL_V(_sock.is_null(), -1);
	return _sock->get_available_bytes();
}
