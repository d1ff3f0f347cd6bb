// TLS stream peer over Mbed TLS. A failed handshake ends in STATUS_ERROR_HOSTNAME_MISMATCH only
// when certificate verification failed on the name, wherever the failing step ran (the first
// step in connect_to_stream or a later one in poll); every other failure is STATUS_ERROR.
#include "modules/mbedtls/stream_peer_mbedtls.h"

#include "core/errors/error_macros.h"
#include "core/io/stream_peer_tcp.h"
#include "core/object/class_db.h"
#include "core/variant/variant.h"

// Runs a TLS session over a base stream, with the bio callbacks moving encrypted bytes and the get
// and put methods moving plain ones. connect_to_stream and accept_stream prepare the context,
// attach the callbacks and take the first handshake step, and poll carries the session on.
// Want-read and want-write mean "try again later" throughout, so they never end a session. Other
// failures pass through disconnect_from_stream, which clears the context and releases the base.
// The callbacks hold a raw pointer to this object and use its base, so both must outlive the
// session.
int StreamPeerMbedTLS::bio_send(void *p_ctx, const unsigned char *p_buf, size_t p_len) {
	if (p_buf == nullptr || p_len == 0) {
		return 0;
	}
	StreamPeerMbedTLS *sp = static_cast<StreamPeerMbedTLS *>(p_ctx);
	CHECK_NULL_V(sp, 0);
	int sent = 0;
	// The base stream counts in int, so a request of 3000000000 bytes is cut to 2147483647.
	// Returning the smaller count is enough, as the library offers the rest again.
	const int len = p_len > size_t(INT32_MAX) ? INT32_MAX : int(p_len);
	const Error err = sp->base->put_partial_data(p_buf, len, sent);
	if (err != OK) {
		return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
	}
	if (sent == 0) {
		return MBEDTLS_ERR_SSL_WANT_WRITE;
	}
	return sent;
}

int StreamPeerMbedTLS::bio_recv(void *p_ctx, unsigned char *p_buf, size_t p_len) {
	if (p_buf == nullptr || p_len == 0) {
		return 0;
	}
	StreamPeerMbedTLS *sp = static_cast<StreamPeerMbedTLS *>(p_ctx);
	CHECK_NULL_V(sp, 0);
	int got = 0;
	const int len = p_len > size_t(INT32_MAX) ? INT32_MAX : int(p_len);
	const Error err = sp->base->get_partial_data(p_buf, len, got);
	if (err != OK) {
		return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
	}
	// Mbed TLS takes a 0 from this callback as the end of the connection, so a stream that merely
	// has nothing yet must answer want-read.
	if (got == 0) {
		return MBEDTLS_ERR_SSL_WANT_READ;
	}
	return got;
}

StreamPeerTLS::Status StreamPeerMbedTLS::_failure_status(int p_ret) const {
	if (p_ret != MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
		return STATUS_ERROR;
	}
	mbedtls_ssl_context *ctx = tls_context->get_context();
	if (!ctx) {
		return STATUS_ERROR;
	}
	// Tests one bit of a flag set, so a wrong name is reported even when the certificate has other
	// faults too, such as having expired.
	return (mbedtls_ssl_get_verify_result(ctx) & MBEDTLS_X509_BADCERT_CN_MISMATCH) ? STATUS_ERROR_HOSTNAME_MISMATCH : STATUS_ERROR;
}

// Callers set STATUS_HANDSHAKING first, since disconnect_from_stream ignores a session that is
// neither connecting nor connected. OK covers both a finished handshake and one waiting for the
// peer.
Error StreamPeerMbedTLS::_do_handshake() {
	const int ret = mbedtls_ssl_handshake(tls_context->get_context());
	if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
		return OK;
	}
	if (ret == 0) {
		status = STATUS_CONNECTED;
		return OK;
	}
	// Read before the session goes with the disconnect.
	const Status failure = _failure_status(ret);
	TLSContextMbedTLS::report_library_error(ret);
	disconnect_from_stream();
	// Set after the disconnect, which would otherwise overwrite it with STATUS_DISCONNECTED.
	status = failure;
	FAIL_V_MSG(FAILED, "TLS handshake error: " + itos(ret));
}

Error StreamPeerMbedTLS::connect_to_stream(Ref<StreamPeer> p_base, const String &p_common_name, const Ref<TLSOptions> &p_options) {
	CHECK_FAIL_V(p_base.is_null(), ERR_INVALID_PARAMETER);
	const Error err = tls_context->init_client(MBEDTLS_SSL_TRANSPORT_STREAM, p_common_name, p_options.is_valid() ? p_options : TLSOptions::client());
	CHECK_FAIL_V(err != OK, err);
	base = p_base;
	mbedtls_ssl_set_bio(tls_context->get_context(), this, bio_send, bio_recv, nullptr);
	status = STATUS_HANDSHAKING;
	// A failing first step leaves the status the failure chose.
	return _do_handshake();
}

// Server options are required here, while the client side can fall back to a default. When the
// first step fails, the session is already closed and status holds the reason.
Error StreamPeerMbedTLS::accept_stream(Ref<StreamPeer> p_base, const Ref<TLSOptions> &p_options) {
	CHECK_FAIL_V(p_base.is_null(), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_options.is_null() || !p_options->is_server(), ERR_INVALID_PARAMETER);
	const Error err = tls_context->init_server(MBEDTLS_SSL_TRANSPORT_STREAM, p_options);
	CHECK_FAIL_V(err != OK, err);
	base = p_base;
	mbedtls_ssl_set_bio(tls_context->get_context(), this, bio_send, bio_recv, nullptr);
	status = STATUS_HANDSHAKING;
	const Error hs = _do_handshake();
	if (hs != OK) {
		return FAILED;
	}
	// The rest of the handshake runs inside the first reads, writes and polls.
	status = STATUS_CONNECTED;
	return OK;
}

bool StreamPeerMbedTLS::_base_is_tcp() const {
	return Object::down_cast<StreamPeerTCP>(base.ptr()) != nullptr;
}

bool StreamPeerMbedTLS::_base_tcp_connected() const {
	const StreamPeerTCP *tcp = Object::down_cast<StreamPeerTCP>(base.ptr());
	return tcp && tcp->get_status() == StreamPeerTCP::STATUS_CONNECTED;
}

// Valid only while connecting or connected; in other states it reports an error and changes
// nothing. A call that advances the handshake reads no application data, which waits for the next
// poll.
void StreamPeerMbedTLS::poll() {
	CHECK_FAIL(status != STATUS_CONNECTED && status != STATUS_HANDSHAKING);
	CHECK_FAIL(base.is_null());
	if (status == STATUS_HANDSHAKING) {
		_do_handshake();
		return;
	}
	// Asks for no bytes, so the library processes an incoming record and keeps its contents for
	// get_available_bytes and the get methods.
	const int ret = mbedtls_ssl_read(tls_context->get_context(), nullptr, 0);
	if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
		disconnect_from_stream();
		return;
	}
	if (ret < 0 && ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE) {
		TLSContextMbedTLS::report_library_error(ret);
		disconnect_from_stream();
		return;
	}
	// The loss of a TCP connection is noticed here even when the read reported no error. Other
	// kinds of base stream have no such check and rely on the read's result.
	if (_base_is_tcp() && !_base_tcp_connected()) {
		disconnect_from_stream();
	}
}

// Sends what the base accepts now and reports the count in r_sent, which may be less than p_bytes
// even with OK. To go on, call again from p_data + r_sent with the remaining length, because Mbed
// TLS expects an interrupted write to be repeated with the same arguments.
Error StreamPeerMbedTLS::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	CHECK_FAIL_V(status != STATUS_CONNECTED, ERR_UNCONFIGURED);
	r_sent = 0;
	if (p_bytes == 0) {
		return OK;
	}
	while (r_sent < p_bytes) {
		// One call takes at most one record. With a 16384-byte limit, 40000 bytes go as 16384,
		// 16384 and 7232.
		const int ret = mbedtls_ssl_write(tls_context->get_context(), p_data + r_sent, size_t(p_bytes - r_sent));
		if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
			break;
		}
		if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
			disconnect_from_stream();
			return ERR_FILE_EOF;
		}
		if (ret <= 0) {
			TLSContextMbedTLS::report_library_error(ret);
			disconnect_from_stream();
			return ERR_CONNECTION_ERROR;
		}
		r_sent += ret;
	}
	return OK;
}

// Repeats the partial write until everything is accepted, so it holds the caller while the base is
// full. Advancing by exactly the sent count repeats an interrupted write unchanged.
Error StreamPeerMbedTLS::put_data(const uint8_t *p_data, int p_bytes) {
	CHECK_FAIL_V(status != STATUS_CONNECTED, ERR_UNCONFIGURED);
	while (p_bytes > 0) {
		int sent = 0;
		const Error err = put_partial_data(p_data, p_bytes, sent);
		if (err != OK) {
			return err;
		}
		p_data += sent;
		p_bytes -= sent;
	}
	return OK;
}

// Collects what can be read now. If 100 bytes are asked for and 60 are ready, the second read
// answers want-read and the result is OK with r_received at 60. If a close notice follows those 60
// instead, the result is ERR_FILE_EOF, with the 60 bytes still in the buffer and counted.
Error StreamPeerMbedTLS::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	CHECK_FAIL_V(status != STATUS_CONNECTED, ERR_UNCONFIGURED);
	r_received = 0;
	// The test comes last so that a zero-byte request still performs one read and lets the library
	// process incoming records.
	do {
		const int ret = mbedtls_ssl_read(tls_context->get_context(), p_buffer + r_received, size_t(p_bytes - r_received));
		if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
			break;
		}
		if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
			disconnect_from_stream();
			return ERR_FILE_EOF;
		}
		if (ret <= 0) {
			// A zero-byte request may read zero bytes; only a non-empty request failing is an error.
			if (ret == 0 && p_bytes == 0) {
				break;
			}
			TLSContextMbedTLS::report_library_error(ret);
			disconnect_from_stream();
			return ERR_CONNECTION_ERROR;
		}
		r_received += ret;
	} while (r_received < p_bytes);
	return OK;
}

// Loops without pausing until all p_bytes have arrived or the session fails; callers that must not
// wait use get_partial_data.
Error StreamPeerMbedTLS::get_data(uint8_t *p_buffer, int p_bytes) {
	CHECK_FAIL_V(status != STATUS_CONNECTED, ERR_UNCONFIGURED);
	while (p_bytes > 0) {
		int got = 0;
		const Error err = get_partial_data(p_buffer, p_bytes, got);
		if (err != OK) {
			return err;
		}
		p_buffer += got;
		p_bytes -= got;
	}
	return OK;
}

// Counts decrypted bytes left from the current record. Data still in the base stream is not
// included until a poll or read processes it.
int StreamPeerMbedTLS::get_available_bytes() const {
	CHECK_FAIL_V(status != STATUS_CONNECTED, 0);
	return int(mbedtls_ssl_get_bytes_avail(const_cast<TLSContextMbedTLS *>(tls_context.ptr())->get_context()));
}

// Does nothing when no session is live, so repeated calls and the destructor are harmless. The
// close notice goes out only over a connected TCP base, and before the teardown, because it needs
// both the context and the base.
void StreamPeerMbedTLS::disconnect_from_stream() {
	if (status != STATUS_CONNECTED && status != STATUS_HANDSHAKING) {
		return;
	}
	if (_base_tcp_connected()) {
		// One close notice; whatever it returns, the session ends here.
		mbedtls_ssl_close_notify(tls_context->get_context());
	}
	tls_context->teardown();
	base.unref();
	status = STATUS_DISCONNECTED;
}

StreamPeerTLS *StreamPeerMbedTLS::create(bool p_notify_postinitialize) {
	return static_cast<StreamPeerTLS *>(ClassDB::creator<StreamPeerMbedTLS>(p_notify_postinitialize));
}

void StreamPeerMbedTLS::initialize_tls() {
	_create = create;
}

void StreamPeerMbedTLS::finalize_tls() {
	_create = nullptr;
}

StreamPeerMbedTLS::StreamPeerMbedTLS() {
	// One context object serves the peer for its whole life: the init calls fill it for a session
	// and teardown empties it.
	tls_context.instantiate();
}

StreamPeerMbedTLS::~StreamPeerMbedTLS() {
	disconnect_from_stream();
}
