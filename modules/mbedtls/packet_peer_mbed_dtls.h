// PacketPeerMbedDTLS: a DTLS session in the datagrams of a connected UDP peer, one application
// packet per record, as a client or (made by the DTLS server) as the server side of one remote
// client. poll drives the handshake and incoming records without waiting.
#pragma once

#include "core/io/packet_peer_dtls.h"
#include "core/io/packet_peer_udp.h"
#include "modules/mbedtls/tls_context_mbedtls.h"

#include <mbedtls/timing.h>

class PacketPeerMbedDTLS : public PacketPeerDTLS {
	static constexpr int PACKET_BUFFER_SIZE = 65536;
	uint8_t packet_buffer[PACKET_BUFFER_SIZE];
	Status status = STATUS_DISCONNECTED;
	Ref<PacketPeerUDP> base;
	Ref<TLSContextMbedTLS> tls_context;
	mbedtls_timing_delay_context timer;

	static int bio_send(void *p_ctx, const unsigned char *p_buf, size_t p_len);
	static int bio_recv(void *p_ctx, unsigned char *p_buf, size_t p_len);
	Error _do_handshake();
	Status _failure_status(int p_ret);
	void _drop_session();

public:
	static PacketPeerDTLS *create(bool p_notify_postinitialize = true);
	static void initialize_dtls();
	static void finalize_dtls();

	void poll() override;
	Error accept_peer(Ref<PacketPeerUDP> p_base, Ref<TLSOptions> p_options, Ref<CookieContextMbedTLS> p_cookies = Ref<CookieContextMbedTLS>());
	Error connect_to_peer(Ref<PacketPeerUDP> p_base, const String &p_hostname, Ref<TLSOptions> p_options = Ref<TLSOptions>()) override;
	Status get_status() const override { return status; }
	void disconnect_from_peer() override;

	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_max_packet_size() const override { return 488; }

	PacketPeerMbedDTLS();
	~PacketPeerMbedDTLS() override;
};
