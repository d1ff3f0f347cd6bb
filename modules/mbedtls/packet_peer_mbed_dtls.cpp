// DTLS packet peer over Mbed TLS. Datagrams pass one per callback; one larger than the space the
// library offers is dropped (answered as want-read), never copied past that space. A failed
// handshake ends in STATUS_ERROR_HOSTNAME_MISMATCH only when verification failed on the name.
#include "modules/mbedtls/packet_peer_mbed_dtls.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/variant/variant.h"

#include <cstring>

// Carries a DTLS session whose encrypted records travel in the datagrams of a UDP peer.
// connect_to_peer and accept_peer prepare the shared context, install the bio callbacks and timer,
// and take the first handshake step; poll takes the later ones. Once connected, poll makes the
// library decrypt a waiting record, get_packet copies it out and put_packet encrypts one. The
// callbacks reach the UDP peer through a raw pointer to this object, so base must stay set while
// the session lives. Sessions end through _drop_session, which leaves the peer disconnected until
// a caller sets an error status.
int PacketPeerMbedDTLS::bio_send(void *p_ctx, const unsigned char *p_buf, size_t p_len) {
	if (p_buf == nullptr || p_len == 0) {
		return 0;
	}
	PacketPeerMbedDTLS *sp = static_cast<PacketPeerMbedDTLS *>(p_ctx);
	CHECK_NULL_V(sp, 0);
	const Error err = sp->base->put_packet(p_buf, int(p_len));
	if (err == OK) {
		return int(p_len);
	}
	if (err == ERR_BUSY) {
		return MBEDTLS_ERR_SSL_WANT_WRITE;
	}
	FAIL_V(MBEDTLS_ERR_SSL_INTERNAL_ERROR);
}

// Hands the library one whole datagram for each call. An empty queue becomes want-read, so the
// handshake or read that asked returns to its caller instead of waiting.
int PacketPeerMbedDTLS::bio_recv(void *p_ctx, unsigned char *p_buf, size_t p_len) {
	if (p_buf == nullptr || p_len == 0) {
		return 0;
	}
	PacketPeerMbedDTLS *sp = static_cast<PacketPeerMbedDTLS *>(p_ctx);
	CHECK_NULL_V(sp, 0);
	const int pc = sp->base->get_available_packet_count();
	if (pc == 0) {
		return MBEDTLS_ERR_SSL_WANT_READ;
	}
	CHECK_FAIL_V(pc < 0, MBEDTLS_ERR_SSL_INTERNAL_ERROR);
	const uint8_t *buffer = nullptr;
	int buffer_size = 0;
	const Error err = sp->base->get_packet(&buffer, buffer_size);
	if (err != OK) {
		return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
	}
	// For example, a 1500-byte datagram offered to a 1200-byte space is discarded, since copying
	// only its start would give a record that cannot be authenticated.
	if (buffer_size < 0 || size_t(buffer_size) > p_len) {
		// Larger than the library can take: dropped whole, as the network might have.
		return MBEDTLS_ERR_SSL_WANT_READ;
	}
	memcpy(p_buf, buffer, size_t(buffer_size));
	return buffer_size;
}

// The context goes first because its callbacks use base. Status becomes STATUS_DISCONNECTED here,
// so a caller that wants to show an error must set it afterwards.
void PacketPeerMbedDTLS::_drop_session() {
	tls_context->teardown();
	base.unref();
	status = STATUS_DISCONNECTED;
}

PacketPeerDTLS::Status PacketPeerMbedDTLS::_failure_status(int p_ret) {
	if (p_ret != MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
		return STATUS_ERROR;
	}
	mbedtls_ssl_context *ctx = tls_context->get_context();
	if (!ctx) {
		return STATUS_ERROR;
	}
	// The verify result is a set of flags and one bit is tested, so a certificate that is both
	// expired and issued for another name still gives the mismatch status.
	return (mbedtls_ssl_get_verify_result(ctx) & MBEDTLS_X509_BADCERT_CN_MISMATCH) ? STATUS_ERROR_HOSTNAME_MISMATCH : STATUS_ERROR;
}

// Takes the handshake as far as the waiting datagrams allow. OK means finished or still in
// progress, and status tells which; FAILED means that the session has been dropped.
Error PacketPeerMbedDTLS::_do_handshake() {
	const int ret = mbedtls_ssl_handshake(tls_context->get_context());
	if (ret == 0) {
		status = STATUS_CONNECTED;
		return OK;
	}
	if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
		return OK;
	}
	// Worked out before the drop, because the verify result lives in the context that teardown
	// clears.
	const Status failure = _failure_status(ret);
	_drop_session();
	status = failure;
	// A hello-verify request is the normal first answer to a client: nothing to report.
	if (ret != MBEDTLS_ERR_SSL_HELLO_VERIFY_REQUIRED) {
		TLSContextMbedTLS::report_library_error(ret);
		FAIL_V_MSG(FAILED, "TLS handshake error: " + itos(ret));
	}
	return FAILED;
}

Error PacketPeerMbedDTLS::connect_to_peer(Ref<PacketPeerUDP> p_base, const String &p_hostname, Ref<TLSOptions> p_options) {
	CHECK_FAIL_V(p_base.is_null() || !p_base->is_socket_connected(), ERR_INVALID_PARAMETER);
	// Missing options fall back to the default client options. A failure here returns before base
	// and status are touched.
	const Error err = tls_context->init_client(MBEDTLS_SSL_TRANSPORT_DATAGRAM, p_hostname, p_options.is_valid() ? p_options : TLSOptions::client());
	CHECK_FAIL_V(err != OK, err);
	base = p_base;
	mbedtls_ssl_set_bio(tls_context->get_context(), this, bio_send, bio_recv, nullptr);
	// DTLS must resend lost handshake messages itself, and Mbed TLS refuses a datagram handshake
	// without these timer callbacks.
	mbedtls_ssl_set_timer_cb(tls_context->get_context(), &timer, mbedtls_timing_set_delay, mbedtls_timing_get_delay);
	status = STATUS_HANDSHAKING;
	return _do_handshake();
}

// Starts the server side for one remote client. The cookie context comes from the caller, so a
// cookie issued during one attempt can be checked in a later one made with a new peer object.
Error PacketPeerMbedDTLS::accept_peer(Ref<PacketPeerUDP> p_base, Ref<TLSOptions> p_options, Ref<CookieContextMbedTLS> p_cookies) {
	CHECK_FAIL_V(p_base.is_null() || !p_base->is_socket_connected(), ERR_INVALID_PARAMETER);
	const Error err = tls_context->init_server(MBEDTLS_SSL_TRANSPORT_DATAGRAM, p_options, p_cookies);
	CHECK_FAIL_V(err != OK, err);
	base = p_base;
	base->set_blocking_mode(false);
	// Must come before the client id is set, because a session reset discards the id.
	mbedtls_ssl_session_reset(tls_context->get_context());

	// The cookie is bound to the client's address and port.
	uint8_t client_id[18];
	const IPAddress addr = base->get_packet_address();
	const uint16_t port = uint16_t(base->get_packet_port());
	memcpy(client_id, addr.get_ipv6(), 16);
	// Port 4433 is 0x1151, giving the bytes 0x51 and 0x11. The order matters only in being the
	// same on every attempt, since the cookie is checked against these 18 bytes.
	client_id[16] = uint8_t(port & 0xff);
	client_id[17] = uint8_t(port >> 8);
	if (mbedtls_ssl_set_client_transport_id(tls_context->get_context(), client_id, sizeof(client_id)) != 0) {
		_drop_session();
		FAIL_V_MSG(FAILED, "Error setting DTLS client cookie");
	}
	mbedtls_ssl_set_bio(tls_context->get_context(), this, bio_send, bio_recv, nullptr);
	mbedtls_ssl_set_timer_cb(tls_context->get_context(), &timer, mbedtls_timing_set_delay, mbedtls_timing_get_delay);
	status = STATUS_HANDSHAKING;
	return _do_handshake();
}

void PacketPeerMbedDTLS::poll() {
	if (status == STATUS_HANDSHAKING) {
		_do_handshake();
		return;
	}
	if (status != STATUS_CONNECTED) {
		return;
	}
	CHECK_FAIL(base.is_null());
	// A zero-length read makes the library fetch and decrypt a record without handing out its
	// bytes, which stay in the context for get_available_packet_count and get_packet.
	const int ret = mbedtls_ssl_read(tls_context->get_context(), nullptr, 0);
	if (ret < 0 && ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE) {
		if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
			disconnect_from_peer();
		} else {
			_drop_session();
			status = STATUS_ERROR;
			TLSContextMbedTLS::report_library_error(ret);
		}
	}
}

// Answers 1 or 0, never a byte count or the length of the UDP queue: a decrypted record of 300
// bytes counts as 1. Datagrams not yet processed do not show until poll has run.
int PacketPeerMbedDTLS::get_available_packet_count() const {
	CHECK_FAIL_V(status != STATUS_CONNECTED, 0);
	return mbedtls_ssl_get_bytes_avail(const_cast<TLSContextMbedTLS *>(tls_context.ptr())->get_context()) > 0 ? 1 : 0;
}

// Returns a pointer into packet_buffer, which the next call overwrites. OK with a size of 0 means
// that nothing was ready, so callers must check the size as well as the result.
Error PacketPeerMbedDTLS::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	CHECK_FAIL_V(status != STATUS_CONNECTED, ERR_UNCONFIGURED);
	r_buffer_size = 0;
	const int ret = mbedtls_ssl_read(tls_context->get_context(), packet_buffer, PACKET_BUFFER_SIZE);
	if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
		*r_buffer = packet_buffer;
		return OK;
	}
	if (ret <= 0) {
		if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
			disconnect_from_peer();
		} else {
			_drop_session();
			status = STATUS_ERROR;
			TLSContextMbedTLS::report_library_error(ret);
		}
		return ERR_CONNECTION_ERROR;
	}
	*r_buffer = packet_buffer;
	r_buffer_size = ret;
	return OK;
}

Error PacketPeerMbedDTLS::put_packet(const uint8_t *p_buffer, int p_bytes) {
	CHECK_FAIL_V(status != STATUS_CONNECTED, ERR_UNCONFIGURED);
	if (p_bytes == 0) {
		return OK;
	}
	const int ret = mbedtls_ssl_write(tls_context->get_context(), p_buffer, size_t(p_bytes));
	if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
		// A packet that cannot go now is dropped, as datagrams may be.
		return OK;
	}
	if (ret <= 0) {
		TLSContextMbedTLS::report_library_error(ret);
		_drop_session();
		return ERR_CONNECTION_ERROR;
	}
	return OK;
}

// Does nothing in the error states, so a failure status survives a later disconnect or the
// destructor. A session still in its handshake is dropped without a close notice.
void PacketPeerMbedDTLS::disconnect_from_peer() {
	if (status != STATUS_CONNECTED && status != STATUS_HANDSHAKING) {
		return;
	}
	if (status == STATUS_CONNECTED) {
		int ret;
		// Bounded: a socket that stays busy does not hold the caller forever.
		int tries = 0;
		// Makes at most 1000 calls. It must run before the drop, as the notice is encrypted by the
		// context and sent through base.
		do {
			ret = mbedtls_ssl_close_notify(tls_context->get_context());
		} while (ret == MBEDTLS_ERR_SSL_WANT_WRITE && ++tries < 1000);
	}
	_drop_session();
}

PacketPeerDTLS *PacketPeerMbedDTLS::create(bool p_notify_postinitialize) {
	return static_cast<PacketPeerDTLS *>(ClassDB::creator<PacketPeerMbedDTLS>(p_notify_postinitialize));
}

void PacketPeerMbedDTLS::initialize_dtls() {
	_create = create;
	available = true;
}

void PacketPeerMbedDTLS::finalize_dtls() {
	_create = nullptr;
	available = false;
}

PacketPeerMbedDTLS::PacketPeerMbedDTLS() {
	// Clears the plain C timer record, which has no constructor of its own, before the library
	// first reads it.
	memset(&timer, 0, sizeof(timer));
	tls_context.instantiate();
}

PacketPeerMbedDTLS::~PacketPeerMbedDTLS() {
	disconnect_from_peer();
}
