// HTTPRequest: starting a request (URL, header lines, connection), the steps that drive it by the
// client's status (request, response head, redirects, body, decoding, download file), completion,
// cancellation, the timeout and the worker thread.
#include "scene/main/http_request.h"

#include "core/crypto/tls_options.h"
#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/io/stream_peer_gzip.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "scene/main/timer.h"

namespace {
// Header lines that describe a body (or the connection, or who asks) and so do not belong to the
// body-less GET that a redirect may turn a request into.
const char *const body_header_prefixes[] = { "content-type:", "content-length:", "content-location:", "content-encoding:", "transfer-encoding:", "connection:", "authorization:" };
// Credentials that must not follow a redirect to another host, port or scheme.
const char *const credential_header_prefixes[] = { "authorization:", "cookie:" };

// The line is lower-cased but the prefixes are not, so table entries must be written in lower
// case. Their closing colon makes the name match as a whole: "content-type:" matches
// "Content-Type: text/plain" but not "Content-Type-Extra: 1".
template <size_t N>
bool header_line_has_prefix(const String &p_line, const char *const (&p_prefixes)[N]) {
	const String lower = p_line.to_lower();
	for (const char *prefix : p_prefixes) {
		if (lower.begins_with(prefix)) {
			return true;
		}
	}
	return false;
}

// Keeps the order and spelling of the remaining lines and leaves the input untouched, so a caller
// may assign the result back to the vector it passed in, as _handle_redirect does.
template <size_t N>
Vector<String> header_lines_without(const Vector<String> &p_lines, const char *const (&p_prefixes)[N]) {
	Vector<String> kept;
	for (const String &line : p_lines) {
		if (!header_line_has_prefix(line, p_prefixes)) {
			kept.push_back(line);
		}
	}
	return kept;
}
} // namespace

// ---- Configuration

HTTPRequest::HTTPRequest() {
	// One client serves all requests and redirects of this node; it is closed and reconnected, not
	// replaced. The chunk size and proxies set on it therefore need no copy here.
	client = Ref<HTTPClient>(HTTPClient::create());
	tls_options = TLSOptions::client();
	timeout_timer = memnew(Timer);
	timeout_timer->set_one_shot(true);
	// The timeout counts real seconds, so slowing down or speeding up the game does not stretch or
	// shorten it.
	timeout_timer->set_ignore_time_scale(true);
	timeout_timer->connect("timeout", callable_mp(this, &HTTPRequest::_on_timeout));
	add_child(timeout_timer);
}

HTTPRequest::~HTTPRequest() {
	// A request runs only inside the tree and leaving it cancels; a worker is never left behind.
	if (worker_thread.is_started()) {
		// The flag has to be set before the wait: the worker's loop checks it between steps and
		// would otherwise run until the request ends by itself.
		stop_requested = true;
		worker_thread.wait_to_finish();
	}
}

// Returns true when the setter must give up. The worker reads these settings without a lock, so
// they stay fixed while it may be running; a request driven from the main thread is not held back
// here.
bool HTTPRequest::_refuse_change_while_threaded() const {
	CHECK_FAIL_V_MSG(requesting && use_threads.load(), true, "Can't change the request's settings while it runs on its worker thread.");
	return false;
}

HTTPClient::Status HTTPRequest::get_http_client_status() const {
	return client.is_valid() ? client->get_status() : HTTPClient::STATUS_DISCONNECTED;
}

void HTTPRequest::set_tls_options(const Ref<TLSOptions> &p_options) {
	// A null or server-side options object is refused and the previous options stay. The stored
	// ones are read by _start_connection, also when a redirect reconnects.
	CHECK_FAIL(p_options.is_null() || p_options->is_server());
	if (_refuse_change_while_threaded()) {
		return;
	}
	tls_options = p_options;
}

void HTTPRequest::set_use_threads(bool p_use) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	// cancel_request uses this flag to choose between joining the worker and stopping the internal
	// processing, so it must not flip while a connection is open.
	CHECK_FAIL(get_http_client_status() != HTTPClient::STATUS_DISCONNECTED);
	use_threads = p_use;
}

// Read at two points: request_raw adds the Accept-Encoding line by it, and _process_response_head
// decides by it whether to decode the body.
void HTTPRequest::set_accept_gzip(bool p_gzip) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	accept_gzip = p_gzip;
}

// A negative limit turns the check off. The limit applies to the decoded size as well as to the
// announced one.
void HTTPRequest::set_body_size_limit(int64_t p_bytes) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	CHECK_FAIL(get_http_client_status() != HTTPClient::STATUS_DISCONNECTED);
	body_size_limit = p_bytes;
}

// A negative number allows any number of redirects, and 0 ends the request at the first one. It is
// read when a redirect arrives.
void HTTPRequest::set_max_redirects(int p_max) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	max_redirects = p_max;
}

void HTTPRequest::set_download_file(const String &p_file) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	// cancel_request deletes an unfinished download by this path, so it has to remain the path
	// that was opened.
	CHECK_FAIL(get_http_client_status() != HTTPClient::STATUS_DISCONNECTED);
	download_file = p_file;
}

// 0 means no timeout. The value is read when a request starts, so a timer already running keeps
// its length.
void HTTPRequest::set_timeout(double p_timeout) {
	CHECK_FAIL(p_timeout < 0);
	if (_refuse_change_while_threaded()) {
		return;
	}
	timeout = p_timeout;
}

void HTTPRequest::set_download_chunk_size(int p_chunk_size) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	CHECK_FAIL(get_http_client_status() != HTTPClient::STATUS_DISCONNECTED);
	// The client holds this value. _process_response_head also passes it to the decompressor as
	// its buffer size.
	client->set_read_chunk_size(p_chunk_size);
}

int HTTPRequest::get_download_chunk_size() const {
	return client->get_read_chunk_size();
}

void HTTPRequest::set_http_proxy(const String &p_host, int p_port) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	client->set_http_proxy(p_host, p_port);
}

void HTTPRequest::set_https_proxy(const String &p_host, int p_port) {
	if (_refuse_change_while_threaded()) {
		return;
	}
	client->set_https_proxy(p_host, p_port);
}

// ---- Starting a request

bool HTTPRequest::headers_contain(const Vector<String> &p_headers, const String &p_name) {
	const String name = p_name.to_lower();
	for (const String &line : p_headers) {
		// A prefix test without the colon, so p_name also matches a longer header name that begins
		// with it.
		if (line.strip_edges().to_lower().begins_with(name)) {
			return true;
		}
	}
	return false;
}

String HTTPRequest::find_header_value(const Vector<String> &p_headers, const String &p_name) {
	const String name = p_name.to_lower();
	for (const String &line : p_headers) {
		// Skips lines without a colon and lines that start with one, which have no name.
		if (line.find(":") <= 0) {
			continue;
		}
		const Vector<String> parts = line.split(":", false, 1);
		if (parts.size() == 2 && parts[0].strip_edges().to_lower() == name) {
			return parts[1].strip_edges();
		}
	}
	return String();
}

// Fills a local Target and assigns r_target at the very end, so a failed parse leaves the caller's
// value as it was. _handle_redirect relies on an error here to drop an unusable location.
Error HTTPRequest::parse_url_target(const String &p_url, Target &r_target) {
	String scheme;
	String fragment;
	Target target;
	const Error err = p_url.parse_url(scheme, target.host, target.port, target.path, fragment);
	CHECK_FAIL_V_MSG(err != OK, err, vformat("Error parsing URL: '%s'.", p_url));
	if (scheme == "https://") {
		target.tls = true;
	} else if (scheme != "http://") {
		FAIL_V_MSG(ERR_INVALID_PARAMETER, vformat("Invalid URL scheme: '%s'.", scheme));
	}
	// Port 0 stands for a URL that names none: https gets 443, http gets 80.
	if (target.port == 0) {
		target.port = target.tls ? 443 : 80;
	}
	if (target.path.is_empty()) {
		target.path = "/";
	}
	r_target = target;
	return OK;
}

// Clears what belongs to a single response. It runs for a new request and again for each redirect
// followed, and leaves redirect_count alone because that spans the whole chain.
void HTTPRequest::_reset_response_state() {
	request_dispatched = false;
	head_received = false;
	// Negative means the length is not known; _update_connection and _read_body_piece test for
	// that sign.
	body_size = -1;
	body_buffer.clear();
	downloaded_bytes = 0;
	delivered_body_size = 0;
}

Error HTTPRequest::_parse_url(const String &p_url) {
	// Cleared before parsing, so a bad URL does not leave the previous request's target or
	// counters behind.
	tls_enabled = false;
	request_path = String();
	port = 80;
	_reset_response_state();
	redirect_count = 0;

	Target target;
	const Error err = parse_url_target(p_url, target);
	if (err != OK) {
		return err;
	}
	host = target.host;
	port = target.port;
	request_path = target.path;
	tls_enabled = target.tls;
	return OK;
}

// An empty options reference asks for a plain connection. Shared by the main-thread start, the
// worker and redirects, so host, port and tls_enabled must be set beforehand.
Error HTTPRequest::_start_connection() {
	return client->connect_to_host(host, port, tls_enabled ? tls_options : Ref<TLSOptions>());
}

// The table includes authorization, so a request turned into a GET loses it even on the same host,
// whereas a cookie line survives there.
Vector<String> HTTPRequest::_strip_body_headers() const {
	return header_lines_without(request_headers, body_header_prefixes);
}

// Registered under the name "request" in _bind_methods, with defaults for everything but the URL.
Error HTTPRequest::_request_bind(const String &p_url, const Vector<String> &p_headers, HTTPClient::Method p_method, const String &p_body) {
	return request(p_url, p_headers, p_method, p_body);
}

Error HTTPRequest::request(const String &p_url, const Vector<String> &p_headers, HTTPClient::Method p_method, const String &p_body) {
	// UTF-8 without a terminating zero.
	const CharString utf8 = p_body.utf8();
	Vector<uint8_t> bytes;
	// length() counts encoded bytes, not characters: "hé" gives 3.
	bytes.resize(utf8.length());
	if (utf8.length() > 0) {
		memcpy(bytes.ptrw(), utf8.get_data(), size_t(utf8.length()));
	}
	return request_raw(p_url, p_headers, p_method, bytes);
}

Error HTTPRequest::request_raw(const String &p_url, const Vector<String> &p_headers, HTTPClient::Method p_method, const Vector<uint8_t> &p_body) {
	// Outside the tree neither the timeout timer nor the internal processing would run, so nothing
	// could drive or end the request.
	CHECK_FAIL_V(!is_inside_tree(), ERR_UNCONFIGURED);
	CHECK_FAIL_V_MSG(requesting, ERR_BUSY, "HTTPRequest is processing a request. Wait for completion or cancel it before attempting a new one.");

	method = p_method;
	const Error err = _parse_url(p_url);
	if (err != OK) {
		return err;
	}
	if (timeout > 0) {
		// Started before the connection, so the limit covers connecting, redirects and the body
		// together.
		timeout_timer->stop();
		timeout_timer->start(timeout);
	}
	request_headers = p_headers;
	// A caller's own Accept-Encoding line wins over the default one.
	if (accept_gzip && !headers_contain(request_headers, "Accept-Encoding")) {
		request_headers.push_back("Accept-Encoding: gzip, deflate");
	}
	request_body = p_body;
	requesting = true;

	if (use_threads.load()) {
		// Reset before the thread starts, since a cancelled earlier request leaves the flag set
		// and the worker would quit at once.
		stop_requested = false;
		// On its own thread the client may wait for the network; on the main thread, below, it
		// must return at once. OK is returned here before any connection is tried, so a failure to
		// connect shows up in the signal alone.
		client->set_blocking_mode(true);
		worker_thread.start(&HTTPRequest::_worker_main, this);
		return OK;
	}
	client->set_blocking_mode(false);
	if (_start_connection() != OK) {
		// The caller gets both the error and a request_completed signal. requesting stays true
		// until the deferred completion runs, so a new request made before that returns ERR_BUSY.
		_finish_deferred(RESULT_CANT_CONNECT, 0, Vector<String>(), PackedByteArray());
		return ERR_CANT_CONNECT;
	}
	set_process_internal(true);
	return OK;
}

// ---- Driving a request

void HTTPRequest::_finish_deferred(int p_result, int p_code, const Vector<String> &p_headers, const PackedByteArray &p_body) {
	const Variant result = p_result;
	const Variant code = p_code;
	const Variant headers = PackedStringArray(p_headers);
	const Variant body = p_body;
	const Variant *args[4] = { &result, &code, &headers, &body };
	// Deferred because this may run on the worker, while _complete_request joins that thread and a
	// thread cannot join itself. It also means that request_completed is not emitted from inside
	// request_raw.
	callable_mp(this, &HTTPRequest::_complete_request).call_deferredp(args, 4);
}

void HTTPRequest::_complete_request(int p_result, int p_code, const PackedStringArray &p_headers, const PackedByteArray &p_body) {
	// Cancelling first clears requesting, so a handler of the signal can start the next request
	// straight away. The results travel as arguments because cancel_request wipes response_code
	// and body_buffer.
	cancel_request();
	emit_signal("request_completed", p_result, p_code, p_headers, p_body);
}

// Returns true when the response has been dealt with here; r_finished then tells whether the
// request is over or goes on at a new target. False means the response should be delivered as it
// is.
bool HTTPRequest::_handle_redirect(bool &r_finished) {
	const bool any_method = response_code == 301 || response_code == 302 || response_code == 303 || response_code == 305;
	const bool safe_method = method == HTTPClient::METHOD_GET || method == HTTPClient::METHOD_HEAD || method == HTTPClient::METHOD_OPTIONS || method == HTTPClient::METHOD_TRACE;
	// 307 and 308 forbid changing the method, so they are followed for GET, HEAD, OPTIONS and
	// TRACE, while a POST gets the 307 response itself.
	const bool keeps_method = (response_code == 307 || response_code == 308) && safe_method;
	if (method == HTTPClient::METHOD_CONNECT || !(any_method || keeps_method)) {
		return false;
	}
	// With max_redirects at 2, counts 0 and 1 pass and the third redirect ends the request.
	if (max_redirects >= 0 && redirect_count >= max_redirects) {
		_finish_deferred(RESULT_REDIRECT_LIMIT_REACHED, response_code, response_header_lines, PackedByteArray());
		r_finished = true;
		return true;
	}

	String location;
	for (const String &line : response_header_lines) {
		if (line.to_lower().begins_with("location: ")) {
			// Position 9 is just past the colon, and strip_edges removes the space that follows.
			// If there are several such lines the last one counts.
			location = line.substr(9).strip_edges();
		}
	}
	if (location.is_empty()) {
		return false;
	}

	// A location that does not parse is no location: the request keeps its target and the
	// response is delivered as it is.
	Target target;
	// Starts from the current origin, so a location that is just a path keeps host, port and TLS.
	// A full URL overwrites all four fields.
	target.host = host;
	target.port = port;
	target.tls = tls_enabled;
	target.path = location;
	if (location.begins_with("http") && parse_url_target(location, target) != OK) {
		return false;
	}

	const int followed = redirect_count;
	// Has to be worked out before the members are overwritten below. Going from http to https on
	// one host counts as another origin, since port and TLS differ.
	const bool other_origin = target.host != host || target.port != port || target.tls != tls_enabled;
	client->close();
	host = target.host;
	port = target.port;
	request_path = target.path;
	tls_enabled = target.tls;
	if (_start_connection() != OK) {
		return false;
	}

	_reset_response_state();
	// The count goes up once the reconnection has started, so it holds the redirects followed so
	// far.
	redirect_count = followed + 1;
	// A 301, 302, 303 or 305 answer to a POST, for example, is followed by a GET without the body;
	// HEAD stays HEAD.
	if (!safe_method) {
		method = HTTPClient::METHOD_GET;
		request_body.clear();
		request_headers = _strip_body_headers();
	}
	// Credentials are for the origin they were given to, as HTTP clients treat them.
	if (other_origin) {
		request_headers = header_lines_without(request_headers, credential_header_prefixes);
	}
	r_finished = false;
	return true;
}

// Same return convention as _handle_redirect. False leaves the status, headers and decompressor
// ready for the caller to read the body or finish.
bool HTTPRequest::_process_response_head(bool &r_finished) {
	if (!client->has_response()) {
		_finish_deferred(RESULT_NO_RESPONSE, 0, Vector<String>(), PackedByteArray());
		r_finished = true;
		return true;
	}
	head_received = true;
	response_code = client->get_response_code();
	List<String> lines;
	client->get_response_headers(&lines);
	response_header_lines.clear();
	for (const String &line : lines) {
		response_header_lines.push_back(line);
	}
	downloaded_bytes = 0;
	delivered_body_size = 0;
	// Drops the decoder of an earlier response in the chain, so a body is decoded only if its own
	// headers ask for it.
	body_decompressor.unref();

	if (_handle_redirect(r_finished)) {
		return true;
	}

	if (accept_gzip) {
		const String encoding = find_header_value(response_header_lines, "Content-Encoding").to_lower();
		if (encoding == "gzip" || encoding == "deflate") {
			body_decompressor.instantiate();
			body_decompressor->start_decompression(encoding == "deflate", client->get_read_chunk_size());
		}
	}
	return false;
}

// Reads one chunk, decodes it if needed, then stores it in the file or in body_buffer. Returns
// true once a result has been queued, after which it must not be called again for this request.
bool HTTPRequest::_read_body_piece() {
	PackedByteArray chunk;
	if (body_decompressor.is_null()) {
		chunk = client->read_response_body_chunk();
		downloaded_bytes += chunk.size();
	} else {
		const PackedByteArray compressed = client->read_response_body_chunk();
		// Counts bytes as received, still compressed, because the announced length refers to
		// those. The decoded size goes into delivered_body_size.
		downloaded_bytes += compressed.size();
		int position = 0;
		int left = int(compressed.size());
		while (left > 0) {
			int taken = 0;
			Error err = body_decompressor->put_partial_data(compressed.ptr() + position, left, taken);
			int produced = 0;
			if (err == OK) {
				PackedByteArray decoded;
				produced = body_decompressor->get_available_bytes();
				decoded.resize(produced);
				err = body_decompressor->get_data(decoded.ptrw(), produced);
				chunk.append_array(decoded);
			}
			// A decoder that takes nothing and gives nothing would keep this loop going forever.
			if (err != OK || (taken == 0 && produced == 0)) {
				_finish_deferred(RESULT_BODY_DECOMPRESS_FAILED, response_code, response_header_lines, PackedByteArray());
				return true;
			}
			// Checked after every decoded part: a small piece may expand far beyond the limit.
			if (body_size_limit >= 0 && delivered_body_size.load() + chunk.size() > body_size_limit) {
				_finish_deferred(RESULT_BODY_SIZE_LIMIT_EXCEEDED, response_code, response_header_lines, PackedByteArray());
				return true;
			}
			// The decoder may take part of the input. If it takes 300 of 1000 bytes, the next pass
			// offers the 700 from position 300.
			position += taken;
			left -= taken;
		}
	}

	delivered_body_size += chunk.size();
	if (body_size_limit >= 0 && delivered_body_size.load() > body_size_limit) {
		_finish_deferred(RESULT_BODY_SIZE_LIMIT_EXCEEDED, response_code, response_header_lines, PackedByteArray());
		return true;
	}
	if (!chunk.is_empty()) {
		if (download_file_handle.is_valid()) {
			download_file_handle->store_buffer(chunk.ptr(), uint64_t(chunk.size()));
			// Checked after each write, so a full disk ends the request at once and not with a
			// truncated file reported as success.
			if (download_file_handle->get_error() != OK) {
				_finish_deferred(RESULT_DOWNLOAD_FILE_WRITE_ERROR, response_code, response_header_lines, PackedByteArray());
				return true;
			}
		} else {
			body_buffer.append_array(chunk);
		}
	}

	// With an announced length the count decides; without one the server's close ends the body.
	const bool complete = body_size >= 0 ? downloaded_bytes.load() == body_size : client->get_status() == HTTPClient::STATUS_DISCONNECTED;
	if (complete) {
		// Tells cancel_request to keep the file. With a download file body_buffer has stayed
		// empty, so the signal carries an empty body.
		download_complete = true;
		_finish_deferred(RESULT_SUCCESS, response_code, response_header_lines, body_buffer);
		return true;
	}
	return false;
}

// Takes one step according to the client's status. True means that a result is queued and the
// caller must stop; false means call again, from the next internal process frame or the worker's
// loop.
bool HTTPRequest::_update_connection() {
	switch (client->get_status()) {
		case HTTPClient::STATUS_DISCONNECTED:
		case HTTPClient::STATUS_CANT_CONNECT:
			_finish_deferred(RESULT_CANT_CONNECT, 0, Vector<String>(), PackedByteArray());
			return true;
		case HTTPClient::STATUS_CANT_RESOLVE:
			_finish_deferred(RESULT_CANT_RESOLVE, 0, Vector<String>(), PackedByteArray());
			return true;
		case HTTPClient::STATUS_CONNECTION_ERROR:
			_finish_deferred(RESULT_CONNECTION_ERROR, 0, Vector<String>(), PackedByteArray());
			return true;
		case HTTPClient::STATUS_TLS_HANDSHAKE_ERROR:
			_finish_deferred(RESULT_TLS_HANDSHAKE_ERROR, 0, Vector<String>(), PackedByteArray());
			return true;
		case HTTPClient::STATUS_RESOLVING:
		case HTTPClient::STATUS_CONNECTING:
		case HTTPClient::STATUS_REQUESTING:
			client->poll();
			return false;
		case HTTPClient::STATUS_CONNECTED: {
			// The client is connected both before the request is sent and after a response has
			// ended. request_dispatched and head_received tell these visits apart.
			if (!request_dispatched) {
				const Error err = client->request(method, request_path, request_headers, request_body.is_empty() ? nullptr : request_body.ptr(), int(request_body.size()));
				if (err != OK) {
					_finish_deferred(RESULT_CONNECTION_ERROR, 0, Vector<String>(), PackedByteArray());
					return true;
				}
				request_dispatched = true;
				return false;
			}
			if (!head_received) {
				// The response came without a body.
				bool finished = false;
				if (_process_response_head(finished)) {
					// False after a followed redirect, so the driver goes on with the new
					// connection; true when the result is already queued.
					return finished;
				}
				_finish_deferred(RESULT_SUCCESS, response_code, response_header_lines, PackedByteArray());
				return true;
			}
			if (body_size < 0) {
				// A body without announced length, now complete.
				download_complete = true;
				_finish_deferred(RESULT_SUCCESS, response_code, response_header_lines, body_buffer);
				return true;
			}
			// Back to idle before the announced length was counted.
			_finish_deferred(RESULT_CHUNKED_BODY_SIZE_MISMATCH, response_code, response_header_lines, PackedByteArray());
			return true;
		}
		case HTTPClient::STATUS_BODY: {
			if (!head_received) {
				bool finished = false;
				if (_process_response_head(finished)) {
					return finished;
				}
				const int64_t announced = client->get_response_body_length();
				// Finishes before the download file is opened, so an announced empty body creates
				// no file.
				if (!client->is_response_chunked() && announced == 0) {
					_finish_deferred(RESULT_SUCCESS, response_code, response_header_lines, PackedByteArray());
					return true;
				}
				body_size = announced;
				// Refuses an oversized body before reading any of it. An unknown length is
				// negative and passes; _read_body_piece then counts the bytes as they come.
				if (body_size_limit >= 0 && body_size > body_size_limit) {
					_finish_deferred(RESULT_BODY_SIZE_LIMIT_EXCEEDED, response_code, response_header_lines, PackedByteArray());
					return true;
				}
				if (!download_file.is_empty()) {
					// Opened once per response, as head_received is set by now. Write mode empties
					// an existing file of that name.
					download_file_handle = FileAccess::open(download_file, FileAccess::WRITE);
					if (download_file_handle.is_null()) {
						_finish_deferred(RESULT_DOWNLOAD_FILE_CANT_OPEN, response_code, response_header_lines, PackedByteArray());
						return true;
					}
				}
			}
			client->poll();
			// The poll may have moved the client on; the switch handles the new status at the next
			// call.
			if (client->get_status() != HTTPClient::STATUS_BODY) {
				return false;
			}
			return _read_body_piece();
		}
	}
	// Every case above returns, so this is reached for a status that none of them names.
	FAIL_V(false);
}

// Ends a request from any stage and is also the clean-up step of normal completion. It emits
// nothing itself, and with no request running it just stops the timer.
void HTTPRequest::cancel_request() {
	timeout_timer->stop();
	if (!requesting) {
		return;
	}
	if (use_threads.load()) {
		stop_requested = true;
		if (worker_thread.is_started()) {
			// The worker uses the client, buffers and file handle, so it must have ended before
			// anything below touches them. The wait lasts until its current step returns.
			worker_thread.wait_to_finish();
		}
	} else {
		set_process_internal(false);
	}
	if (download_file_handle.is_valid()) {
		// The handle is released before the file is removed, since some systems refuse to delete
		// an open file.
		download_file_handle.unref();
		if (!download_complete) {
			DirAccess::remove_absolute(download_file);
		}
	}
	body_decompressor.unref();
	client->close();
	body_buffer.clear();
	head_received = false;
	response_code = -1;
	request_dispatched = false;
	requesting = false;
	download_complete = false;
}

void HTTPRequest::_on_timeout() {
	// Cancelling comes first, which joins the worker and removes a partial download; the timeout
	// result is queued after that.
	cancel_request();
	_finish_deferred(RESULT_TIMEOUT, 0, Vector<String>(), PackedByteArray());
}

void HTTPRequest::_worker_main(void *p_userdata) {
	HTTPRequest *self = static_cast<HTTPRequest *>(p_userdata);
	// Connecting happens here and not in request_raw, so that a blocking connect holds up this
	// thread alone.
	if (self->_start_connection() != OK) {
		self->_finish_deferred(RESULT_CANT_CONNECT, 0, Vector<String>(), PackedByteArray());
		return;
	}
	while (!self->stop_requested.load()) {
		if (self->_update_connection()) {
			return;
		}
		// A tiny pause between steps keeps the loop from spinning without a break while the client
		// has nothing new.
		OS::get_singleton()->delay_usec(1);
	}
}

void HTTPRequest::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_INTERNAL_PROCESS: {
			if (use_threads.load()) {
				return;
			}
			if (_update_connection()) {
				// Stops stepping at once: the completion is deferred, and another frame could
				// otherwise queue a second result before it runs.
				set_process_internal(false);
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			// Leaving the tree stops the timer and the frame steps, so the request is dropped here
			// without a completion signal.
			if (requesting) {
				cancel_request();
			}
		} break;
	}
}

void HTTPRequest::_bind_methods() {
	const StringName cls = get_class_static();
	// The defaults fill the last parameters: no headers, GET and an empty body.
	ClassDB::bind_method("request", &HTTPRequest::_request_bind, PackedStringArray(), HTTPClient::METHOD_GET, String());
	ClassDB::bind_method("request_raw", &HTTPRequest::request_raw, PackedStringArray(), HTTPClient::METHOD_GET, PackedByteArray());
	ClassDB::bind_method("cancel_request", &HTTPRequest::cancel_request);
	ClassDB::bind_method("set_tls_options", &HTTPRequest::set_tls_options);
	ClassDB::bind_method("get_http_client_status", &HTTPRequest::get_http_client_status);
	ClassDB::bind_method("set_use_threads", &HTTPRequest::set_use_threads);
	ClassDB::bind_method("is_using_threads", &HTTPRequest::is_using_threads);
	ClassDB::bind_method("set_accept_gzip", &HTTPRequest::set_accept_gzip);
	ClassDB::bind_method("is_accepting_gzip", &HTTPRequest::is_accepting_gzip);
	ClassDB::bind_method("set_body_size_limit", &HTTPRequest::set_body_size_limit);
	ClassDB::bind_method("get_body_size_limit", &HTTPRequest::get_body_size_limit);
	ClassDB::bind_method("set_max_redirects", &HTTPRequest::set_max_redirects);
	ClassDB::bind_method("get_max_redirects", &HTTPRequest::get_max_redirects);
	ClassDB::bind_method("set_download_file", &HTTPRequest::set_download_file);
	ClassDB::bind_method("get_download_file", &HTTPRequest::get_download_file);
	ClassDB::bind_method("get_downloaded_bytes", &HTTPRequest::get_downloaded_bytes);
	ClassDB::bind_method("get_body_size", &HTTPRequest::get_body_size);
	ClassDB::bind_method("set_timeout", &HTTPRequest::set_timeout);
	ClassDB::bind_method("get_timeout", &HTTPRequest::get_timeout);
	ClassDB::bind_method("set_download_chunk_size", &HTTPRequest::set_download_chunk_size);
	ClassDB::bind_method("get_download_chunk_size", &HTTPRequest::get_download_chunk_size);
	ClassDB::bind_method("set_http_proxy", &HTTPRequest::set_http_proxy);
	ClassDB::bind_method("set_https_proxy", &HTTPRequest::set_https_proxy);

	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "download_file", PROPERTY_HINT_FILE_PATH), "set_download_file", "get_download_file");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "download_chunk_size", PROPERTY_HINT_RANGE, "256,16777216,suffix:B"), "set_download_chunk_size", "get_download_chunk_size");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "use_threads"), "set_use_threads", "is_using_threads");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "accept_gzip"), "set_accept_gzip", "is_accepting_gzip");
	// The ranges in these hints guide the editor; the setters do not clamp to them. -1 is the
	// entry for no limit, here and for max_redirects.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "body_size_limit", PROPERTY_HINT_RANGE, "-1,2000000000,suffix:B"), "set_body_size_limit", "get_body_size_limit");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "max_redirects", PROPERTY_HINT_RANGE, "-1,64"), "set_max_redirects", "get_max_redirects");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "timeout", PROPERTY_HINT_RANGE, "0,3600,0.1,or_greater,suffix:s"), "set_timeout", "get_timeout");

	ClassDB::add_signal(cls, MethodInfo("request_completed", PropertyInfo(Variant::INT, "result"), PropertyInfo(Variant::INT, "response_code"),
			PropertyInfo(Variant::PACKED_STRING_ARRAY, "headers"), PropertyInfo(Variant::PACKED_BYTE_ARRAY, "body")));

	const char *const result_names[] = { "RESULT_SUCCESS", "RESULT_CHUNKED_BODY_SIZE_MISMATCH", "RESULT_CANT_CONNECT", "RESULT_CANT_RESOLVE",
		"RESULT_CONNECTION_ERROR", "RESULT_TLS_HANDSHAKE_ERROR", "RESULT_NO_RESPONSE", "RESULT_BODY_SIZE_LIMIT_EXCEEDED", "RESULT_BODY_DECOMPRESS_FAILED",
		"RESULT_REQUEST_FAILED", "RESULT_DOWNLOAD_FILE_CANT_OPEN", "RESULT_DOWNLOAD_FILE_WRITE_ERROR", "RESULT_REDIRECT_LIMIT_REACHED", "RESULT_TIMEOUT" };
	// The position in the list is the constant's value, from RESULT_SUCCESS as 0 to RESULT_TIMEOUT
	// as 13. The names must keep the enum's order, or scripts would compare the signal's result
	// with the wrong number.
	for (int i = 0; i < int(std::size(result_names)); i++) {
		ClassDB::bind_integer_constant(cls, "Result", result_names[i], i);
	}
}
