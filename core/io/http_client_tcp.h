// HTTPClientTCP: HTTP/1.1 over one TCP connection, optionally wrapped in TLS, optionally through
// an HTTP proxy (absolute-form requests) or an HTTPS proxy (a CONNECT tunnel). Everything is
// non-blocking and advanced by poll: resolving, connecting with fall-back over the resolved
// addresses, the tunnel, the TLS handshake, sending the request and reading the response header;
// the body is read piece by piece (length, chunked, or until the server closes).
#pragma once

#include "core/io/http_client.h"
#include "core/io/stream_peer.h"
#include "core/io/stream_peer_tcp.h"
#include "core/variant/array.h"

// No class record of its own: scripts see its objects as HTTPClient, made through the factory.
class HTTPClientTCP : public HTTPClient {

	static constexpr int HOST_MIN_LEN = 4;
	// A response header longer than this ends the connection: it cannot be a sane one.
	static constexpr int MAX_RESPONSE_HEADER_SIZE = 64 * 1024;
	enum {
		PORT_HTTP = 80,
		PORT_HTTPS = 443,
	};

	Status status = STATUS_DISCONNECTED;
	int resolving = -1; // IP resolver query id; -1 when none.
	Array candidate_addresses;
	int conn_port = -1;
	String conn_host;
	int dial_port = -1;
	String dial_host;
	int http_proxy_port = -1;
	String http_proxy_host;
	int https_proxy_port = -1;
	String https_proxy_host;
	bool blocking_mode = false;
	bool handshake_started = false;
	bool is_head_request = false;
	Ref<TLSOptions> tls_options;

	Vector<uint8_t> header_bytes;
	bool response_chunked = false;
	Vector<uint8_t> chunk_buffer;
	int chunk_remaining = 0;
	bool in_trailer = false;
	int64_t body_length = -1;
	int64_t body_remaining = 0;
	bool body_until_close = false;

	Ref<StreamPeerBuffer> request_buffer;
	Ref<StreamPeerTCP> tcp_connection;
	Ref<StreamPeer> connection;
	Ref<HTTPClientTCP> proxy_client; // The tunnel client of an HTTPS proxy.

	int response_code = 0;
	Vector<String> response_headers;
	int read_chunk_size = 65536;

	Error _get_http_data(uint8_t *p_buffer, int p_bytes, int &r_received);
	Error _parse_response_header();
	Error _start_connect(const IPAddress &p_address);
	static bool _check_request_url(Method p_method, const String &p_url);
	// The host as it stands in a Host line or a CONNECT target: IPv6 literals in brackets.
	static String _host_for_authority(const String &p_host);

	static HTTPClient *_create_func(bool p_notify_postinitialize);

public:
	Error request(Method p_method, const String &p_url, const Vector<String> &p_headers, const uint8_t *p_body, int p_body_size) override;
	Error connect_to_host(const String &p_host, int p_port = -1, const Ref<TLSOptions> &p_tls_options = Ref<TLSOptions>()) override;
	void set_connection(const Ref<StreamPeer> &p_connection) override;
	Ref<StreamPeer> get_connection() const override { return connection; }
	void close() override;
	Status get_status() const override { return status; }
	bool has_response() const override { return !response_headers.is_empty(); }
	bool is_response_chunked() const override { return response_chunked; }
	int get_response_code() const override { return response_code; }
	Error get_response_headers(List<String> *r_response) override;
	int64_t get_response_body_length() const override { return body_length; }
	PackedByteArray read_response_body_chunk() override;
	void set_blocking_mode(bool p_enable) override { blocking_mode = p_enable; }
	bool is_blocking_mode_enabled() const override { return blocking_mode; }
	void set_read_chunk_size(int p_size) override;
	int get_read_chunk_size() const override { return read_chunk_size; }
	Error poll() override;
	void set_http_proxy(const String &p_host, int p_port) override;
	void set_https_proxy(const String &p_host, int p_port) override;

	// Installs the creation function of this class as HTTPClient's factory.
	static void make_default();

	HTTPClientTCP();
};
