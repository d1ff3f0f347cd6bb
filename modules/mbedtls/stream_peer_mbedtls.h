// StreamPeerMbedTLS: TLS over any stream peer, driven without blocking by poll. The session
// moves bytes through non-blocking callbacks over the base stream.
#pragma once

#include "core/io/stream_peer_tls.h"
#include "modules/mbedtls/tls_context_mbedtls.h"

class StreamPeerMbedTLS : public StreamPeerTLS {
	Status status = STATUS_DISCONNECTED;
	Ref<StreamPeer> base;
	Ref<TLSContextMbedTLS> tls_context;

	static int bio_send(void *p_ctx, const unsigned char *p_buf, size_t p_len);
	static int bio_recv(void *p_ctx, unsigned char *p_buf, size_t p_len);

	Error _do_handshake();
	// The handshake failed: a name the certificate does not carry, or any other failure.
	Status _failure_status(int p_ret) const;
	bool _base_tcp_connected() const;
	bool _base_is_tcp() const;

public:
	static StreamPeerTLS *create(bool p_notify_postinitialize = true);
	static void initialize_tls();
	static void finalize_tls();

	void poll() override;
	Error accept_stream(Ref<StreamPeer> p_base, const Ref<TLSOptions> &p_options) override;
	Error connect_to_stream(Ref<StreamPeer> p_base, const String &p_common_name, const Ref<TLSOptions> &p_options) override;
	Status get_status() const override { return status; }
	Ref<StreamPeer> get_stream() const override { return base; }
	void disconnect_from_stream() override;

	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;
	int get_available_bytes() const override;

	StreamPeerMbedTLS();
	~StreamPeerMbedTLS() override;
};
