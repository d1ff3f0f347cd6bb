// StreamPeerSocket: the connection state machine and the byte transfers over NetSocket. Every
// socket failure inside a transfer closes the connection, so the peer can connect again.
#include "core/io/stream_peer_socket.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/os/os.h"

#include <chrono>

// Derived classes open the socket, set the deadline and status, and store the peer address; the
// code here takes over from there. While connecting, poll must be called repeatedly, since it
// alone completes the attempt or notices the deadline. Transfers work only in STATUS_CONNECTED,
// and both put forms share write. Closing goes through disconnect_from_host, which resets the
// status to STATUS_NONE; poll then sets STATUS_ERROR for failures, while a failed transfer leaves
// STATUS_NONE.
uint64_t StreamPeerSocket::_ticks_msec() {
	if (OS::get_singleton()) {
		return OS::get_singleton()->get_ticks_msec();
	}
	return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// A setting missing from existing project settings also yields p_default.
int64_t StreamPeerSocket::_setting_int(const char *p_name, int64_t p_default) {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting(p_name)) {
		return p_default;
	}
	return int64_t(settings->get_setting_with_override(StringName(p_name)));
}

StreamPeerSocket::StreamPeerSocket() :
		_sock(NetSocket::create()) {
}

StreamPeerSocket::~StreamPeerSocket() {
	disconnect_from_host();
}

// Never waits: both readiness checks use a zero timeout. A result of OK does not mean connected,
// so callers must read get_status as well.
Error StreamPeerSocket::poll() {
	if (status == STATUS_CONNECTED) {
		Error err = _sock->poll(NetSocket::POLL_TYPE_IN, 0);
		if (err == OK) {
			// Readable with nothing to read: the peer closed the stream.
			if (_sock->get_available_bytes() == 0) {
				// An orderly close by the peer is not an error: the result is OK and the status
				// becomes STATUS_NONE.
				disconnect_from_host();
				return OK;
			}
		}
		err = _sock->poll(NetSocket::POLL_TYPE_IN_OUT, 0);
		// ERR_BUSY only means that the socket is not ready at this moment, so the connection
		// stands.
		if (err == OK || err == ERR_BUSY) {
			return OK;
		}
		disconnect_from_host();
		// Must follow the disconnect, which would overwrite it with STATUS_NONE.
		status = STATUS_ERROR;
		return err;
	}
	if (status != STATUS_CONNECTING) {
		return OK;
	}
	// Repeating the connect asks how the pending attempt stands, so peer_address must still hold
	// the endpoint first used.
	const Error err = _sock->connect_to_host(peer_address);
	if (err == OK) {
		status = STATUS_CONNECTED;
		return OK;
	}
	if (err == ERR_BUSY) {
		// With a deadline of 35,000, a poll at tick 35,000 still waits and one at 35,001 gives up.
		if (_ticks_msec() > timeout) {
			disconnect_from_host();
			status = STATUS_ERROR;
			return ERR_CONNECTION_ERROR;
		}
		return OK; // Still connecting.
	}
	disconnect_from_host();
	status = STATUS_ERROR;
	return ERR_CONNECTION_ERROR;
}

// Also closes a socket that was only bound, and may be called repeatedly. The socket object is
// kept for a later open. After STATUS_ERROR, this call is what brings the status back to
// STATUS_NONE.
void StreamPeerSocket::disconnect_from_host() {
	if (_sock.is_valid() && _sock->is_open()) {
		_sock->close();
	}
	timeout = 0;
	status = STATUS_NONE;
	peer_address = NetSocket::Endpoint();
}

Error StreamPeerSocket::wait(NetSocket::PollType p_type, int p_timeout) {
	CHECK_FAIL_V(_sock.is_null() || !_sock->is_open(), ERR_UNAVAILABLE);
	return _sock->poll(p_type, p_timeout);
}

// r_sent is set only on success; after a failure the caller cannot tell how many bytes left.
Error StreamPeerSocket::write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block) {
	CHECK_FAIL_V(_sock.is_null(), ERR_UNAVAILABLE);
	if (status != STATUS_CONNECTED) {
		return FAILED;
	}
	int remaining = p_bytes;
	int offset = 0;
	int total = 0;
	while (remaining > 0) {
		int sent = 0;
		const Error err = _sock->send(p_data + offset, remaining, sent);
		if (err == OK) {
			// A send may take less than offered: if 4 of 10 bytes go, the next round offers 6 from
			// offset 4.
			remaining -= sent;
			offset += sent;
			total += sent;
			continue;
		}
		if (err != ERR_BUSY) {
			disconnect_from_host();
			return FAILED;
		}
		if (!p_block) {
			break;
		}
		// Waits without a time limit, so a peer that stops reading can hold the caller here.
		if (_sock->poll(NetSocket::POLL_TYPE_OUT, -1) != OK) {
			disconnect_from_host();
			return FAILED;
		}
	}
	r_sent = total;
	return OK;
}

Error StreamPeerSocket::put_data(const uint8_t *p_data, int p_bytes) {
	int sent = 0;
	return write(p_data, p_bytes, sent, true);
}

Error StreamPeerSocket::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	return write(p_data, p_bytes, r_sent, false);
}

// Blocks until all the bytes arrive. On failure p_buffer may already hold the first part, whose
// length is not reported.
Error StreamPeerSocket::get_data(uint8_t *p_buffer, int p_bytes) {
	if (status != STATUS_CONNECTED) {
		return FAILED;
	}
	int remaining = p_bytes;
	int total = 0;
	while (remaining > 0) {
		int read = 0;
		const Error err = _sock->recv(p_buffer + total, remaining, read);
		if (err == OK) {
			if (read == 0) {
				disconnect_from_host();
				return ERR_FILE_EOF;
			}
			remaining -= read;
			total += read;
			continue;
		}
		if (err != ERR_BUSY) {
			disconnect_from_host();
			return FAILED;
		}
		if (_sock->poll(NetSocket::POLL_TYPE_IN, -1) != OK) {
			disconnect_from_host();
			return FAILED;
		}
	}
	return OK;
}

Error StreamPeerSocket::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	if (status != STATUS_CONNECTED) {
		return FAILED;
	}
	r_received = 0;
	// A zero-length receive would return 0 bytes, which the code below takes for the end of the
	// stream and answers by closing.
	if (p_bytes <= 0) {
		return OK;
	}
	int read = 0;
	const Error err = _sock->recv(p_buffer, p_bytes, read);
	if (err == OK) {
		if (read == 0) {
			disconnect_from_host();
			return ERR_FILE_EOF;
		}
		r_received = read;
		return OK;
	}
	// Nothing has arrived yet: OK with r_received at 0, unlike the end of the stream, which is
	// ERR_FILE_EOF.
	if (err == ERR_BUSY) {
		return OK;
	}
	disconnect_from_host();
	return FAILED;
}

int StreamPeerSocket::get_available_bytes() const {
	CHECK_FAIL_V(_sock.is_null(), -1);
	return _sock->get_available_bytes();
}

void StreamPeerSocket::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("poll", &StreamPeerSocket::poll);
	ClassDB::bind_method("get_status", &StreamPeerSocket::get_status);
	ClassDB::bind_method("disconnect_from_host", &StreamPeerSocket::disconnect_from_host);
	const StringName status_enum("Status");
	ClassDB::bind_integer_constant(cls, status_enum, "STATUS_NONE", STATUS_NONE);
	ClassDB::bind_integer_constant(cls, status_enum, "STATUS_CONNECTING", STATUS_CONNECTING);
	ClassDB::bind_integer_constant(cls, status_enum, "STATUS_CONNECTED", STATUS_CONNECTED);
	ClassDB::bind_integer_constant(cls, status_enum, "STATUS_ERROR", STATUS_ERROR);
}

void StreamPeerSocket::_bind_compatibility_methods() {
	// The older interface declared the status as the TCP peer's enumeration.
	ClassDB::bind_compatibility_method("get_status", &StreamPeerSocket::_get_status_compat);
}

// _get_status_compat casts by number, so callers using the older enumeration depend on this match.
static_assert(int(compat::StreamPeerTCP::STATUS_NONE) == int(StreamPeerSocket::STATUS_NONE) && int(compat::StreamPeerTCP::STATUS_ERROR) == int(StreamPeerSocket::STATUS_ERROR),
		"The older status enumeration keeps the values of the current one.");
