// HTTPRequest: a node that performs one HTTP or HTTPS request at a time over an HTTPClient it
// owns: it follows redirects, can ask for and decode gzip or deflate bodies, can write the body to
// a file, limits the body size, can give up after a timeout, and reports every request exactly
// once through "request_completed". The transfer runs one step per frame in the node's internal
// process callback, or on a worker thread of its own.
#pragma once

#include "core/io/http_client.h"
#include "core/os/thread.h"
#include "scene/main/node.h"

#include <atomic>

class FileAccess;
class StreamPeerGZIP;
class TLSOptions;
class Timer;

class HTTPRequest : public Node {
	ZCLASS(HTTPRequest, Node);

public:
	enum Result {
		RESULT_SUCCESS,
		RESULT_CHUNKED_BODY_SIZE_MISMATCH,
		RESULT_CANT_CONNECT,
		RESULT_CANT_RESOLVE,
		RESULT_CONNECTION_ERROR,
		RESULT_TLS_HANDSHAKE_ERROR,
		RESULT_NO_RESPONSE,
		RESULT_BODY_SIZE_LIMIT_EXCEEDED,
		RESULT_BODY_DECOMPRESS_FAILED,
		RESULT_REQUEST_FAILED, // For scripts; the node never reports it.
		RESULT_DOWNLOAD_FILE_CANT_OPEN,
		RESULT_DOWNLOAD_FILE_WRITE_ERROR,
		RESULT_REDIRECT_LIMIT_REACHED,
		RESULT_TIMEOUT,
	};

	// Where a URL points: the parse result, applied to the node only when the whole URL is good.
	struct Target {
		String host;
		int port = 80;
		String path;
		bool tls = false;
	};

private:
	bool requesting = false;
	// The body arrived completely, so cancelling keeps the download file.
	bool download_complete = false;
	String request_path;
	String host;
	int port = 80;
	Vector<String> request_headers;
	bool tls_enabled = false;
	Ref<TLSOptions> tls_options;
	HTTPClient::Method method = HTTPClient::METHOD_GET;
	Vector<uint8_t> request_body;
	bool request_dispatched = false;
	Ref<HTTPClient> client;
	PackedByteArray body_buffer;
	std::atomic<bool> use_threads{ false };
	bool accept_gzip = true;
	bool head_received = false;
	int response_code = 0;
	Vector<String> response_header_lines;
	String download_file;
	Ref<StreamPeerGZIP> body_decompressor;
	Ref<FileAccess> download_file_handle;
	// Lengths and counters are 64-bit: bodies of 2 GiB and more are counted, not wrapped.
	int64_t body_size = -1; // -1: no length announced.
	std::atomic<int64_t> downloaded_bytes{ 0 }; // Read from the connection, before decoding.
	std::atomic<int64_t> delivered_body_size{ 0 }; // After decoding.
	int64_t body_size_limit = -1;
	int redirect_count = 0;
	int max_redirects = 8;
	double timeout = 0;
	std::atomic<bool> stop_requested{ false };
	Thread worker_thread;
	Timer *timeout_timer = nullptr;

	// Settings the worker reads while a threaded request runs are refused then.
	bool _refuse_change_while_threaded() const;
	// Resets what one response leaves behind (before a request and after a followed redirect).
	void _reset_response_state();
	Error _parse_url(const String &p_url);
	Error _start_connection();
	Vector<String> _strip_body_headers() const;
	// The redirect step of the response head; true when it finished or followed the request.
	bool _handle_redirect(bool &r_finished);
	bool _process_response_head(bool &r_finished);
	bool _update_connection();
	// Reads and decodes one piece of the body; true when the request finished.
	bool _read_body_piece();
	void _finish_deferred(int p_result, int p_code, const Vector<String> &p_headers, const PackedByteArray &p_body);
	void _complete_request(int p_result, int p_code, const PackedStringArray &p_headers, const PackedByteArray &p_body);
	void _on_timeout();
	static void _worker_main(void *p_userdata);

	Error _request_bind(const String &p_url, const Vector<String> &p_headers, HTTPClient::Method p_method, const String &p_body);

protected:
	void _notification(int p_what);
	static void _bind_methods();

public:
	// Parses an http or https URL (scheme in any case; default ports 80 and 443; path "/" when
	// none; the fragment dropped).
	static Error parse_url_target(const String &p_url, Target &r_target);
	static bool headers_contain(const Vector<String> &p_headers, const String &p_name);
	static String find_header_value(const Vector<String> &p_headers, const String &p_name);

	Error request(const String &p_url, const Vector<String> &p_headers = Vector<String>(), HTTPClient::Method p_method = HTTPClient::METHOD_GET, const String &p_body = String());
	Error request_raw(const String &p_url, const Vector<String> &p_headers = Vector<String>(), HTTPClient::Method p_method = HTTPClient::METHOD_GET, const Vector<uint8_t> &p_body = Vector<uint8_t>());
	void cancel_request();

	void set_tls_options(const Ref<TLSOptions> &p_options);
	HTTPClient::Status get_http_client_status() const;
	void set_use_threads(bool p_use);
	bool is_using_threads() const { return use_threads.load(); }
	void set_accept_gzip(bool p_gzip);
	bool is_accepting_gzip() const { return accept_gzip; }
	void set_body_size_limit(int64_t p_bytes);
	int64_t get_body_size_limit() const { return body_size_limit; }
	void set_max_redirects(int p_max);
	int get_max_redirects() const { return max_redirects; }
	void set_download_file(const String &p_file);
	String get_download_file() const { return download_file; }
	int64_t get_downloaded_bytes() const { return downloaded_bytes.load(); }
	int64_t get_body_size() const { return body_size; }
	void set_timeout(double p_timeout);
	double get_timeout() { return timeout; }
	void set_download_chunk_size(int p_chunk_size);
	int get_download_chunk_size() const;
	void set_http_proxy(const String &p_host, int p_port);
	void set_https_proxy(const String &p_host, int p_port);

	// The request's current target and lines, for tests and tools.
	const String &get_request_host() const { return host; }
	int get_request_port() const { return port; }
	const String &get_request_path() const { return request_path; }
	bool is_tls_enabled() const { return tls_enabled; }
	const Vector<String> &get_request_headers() const { return request_headers; }

	HTTPRequest();
	~HTTPRequest() override;
};
