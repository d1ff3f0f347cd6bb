// HTTPClientTCP: the connect and request state machine, the request text, the response header
// parser and the body reader. Texts that go on the wire (url, header lines, host) are refused
// when they hold CR or LF, so that no caller value can add header lines or a second request.
#include "core/io/http_client_tcp.h"

#include "core/config/engine.h"
#include "core/crypto/tls_options.h"
#include "core/errors/error_macros.h"
#include "core/io/ip.h"
#include "core/io/stream_peer_tls.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/string/char_utils.h"
#include "core/variant/dictionary.h"

namespace {

// Runs one HTTP exchange at a time over a socket, without waiting unless blocking_mode is set.
// connect_to_host picks the target and the address to dial, and poll moves the status through
// lookup, connection, an optional proxy tunnel and the TLS handshake. request only fills
// request_buffer; later polls send it and collect the header. _parse_response_header then decides
// how the body ends, and read_response_body_chunk reads up to that end, which frees the connection
// for another request. Code that calls close sets its own status afterwards, because close resets
// it to STATUS_DISCONNECTED.
bool has_line_break(const String &p_text) {
	return p_text.find_char('\r') != -1 || p_text.find_char('\n') != -1;
}

// "ZunarEngine/<major.minor.patch.status.build> (<OS name>)".
String user_agent() {
	// Used only when there is no Engine singleton to ask.
	String version = "4.7.2.stable.custom_build";
	if (Engine::get_singleton()) {
		const Dictionary info = Engine::get_singleton()->get_version_info();
		version = vformat("%d.%d.%d.%s.%s", int(info["major"]), int(info["minor"]), int(info["patch"]), String(info["status"]), String(info["build"]));
	}
	const String os_name = OS::get_singleton() ? OS::get_singleton()->get_name() : String("Unknown");
	return "ZunarEngine/" + version + " (" + os_name + ")";
}

} // namespace

HTTPClient *HTTPClientTCP::_create_func(bool p_notify_postinitialize) {
	return static_cast<HTTPClient *>(ClassDB::creator<HTTPClientTCP>(p_notify_postinitialize));
}

// Has to run before HTTPClient::create, which returns null until a creation function is installed.
void HTTPClientTCP::make_default() {
	set_create_function(_create_func);
}

// close uses both objects without a null check, so they are made here and reused for every
// connection. The separate member connection refers to whichever stream carries the HTTP data:
// tcp_connection, a TLS peer on top of it, or a stream given to set_connection.
HTTPClientTCP::HTTPClientTCP() {
	tcp_connection.instantiate();
	request_buffer.instantiate();
}

String HTTPClientTCP::_host_for_authority(const String &p_host) {
	// An IPv6 literal would be ambiguous next to ":port" without its brackets.
	if (p_host.find_char(':') != -1 && !p_host.begins_with("[")) {
		return "[" + p_host + "]";
	}
	return p_host;
}

// Starts a connection and returns; OK means that lookup or connecting has begun, and poll has to
// finish it. The previous connection is closed first, so it is lost even when the new arguments
// are refused.
Error HTTPClientTCP::connect_to_host(const String &p_host, int p_port, const Ref<TLSOptions> &p_options) {
	close();

	conn_port = p_port;
	conn_host = p_host;
	tls_options = p_options;
	candidate_addresses.clear();

	const String host_lower = conn_host.to_lower();
	if (host_lower.begins_with("http://")) {
		conn_host = conn_host.substr(7, conn_host.length() - 7);
		tls_options.unref();
	} else if (host_lower.begins_with("https://")) {
		if (tls_options.is_null()) {
			tls_options = TLSOptions::client();
		}
		conn_host = conn_host.substr(8, conn_host.length() - 8);
	}
	// A host in brackets is an IPv6 literal; it is kept and resolved without them.
	if (conn_host.begins_with("[") && conn_host.ends_with("]")) {
		conn_host = conn_host.substr(1, conn_host.length() - 2);
	}

	// This end is always the TLS client, so options made for a server are refused.
	CHECK_FAIL_V(tls_options.is_valid() && tls_options->is_server(), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V_MSG(tls_options.is_valid() && !StreamPeerTLS::is_available(), ERR_UNAVAILABLE, "HTTPS is not available in this build.");
	CHECK_FAIL_V(conn_host.length() < HOST_MIN_LEN, ERR_INVALID_PARAMETER);
	// The host goes into the Host line: a line break there would start a header line of its own.
	CHECK_FAIL_V_MSG(has_line_break(conn_host), ERR_INVALID_PARAMETER, "The host must not contain line breaks.");

	if (conn_port < 0) {
		conn_port = tls_options.is_valid() ? PORT_HTTPS : PORT_HTTP;
	}

	// HTTP data goes over the bare socket until the TLS handshake in poll replaces this with the
	// TLS peer.
	connection = tcp_connection;

	// The two proxy kinds work differently. For TLS a helper client first asks the proxy for a
	// tunnel with CONNECT, and the handshake then runs through it to the target. For plain HTTP
	// the proxy itself gets the request, with an absolute URI built in request. In both cases
	// dial_host and dial_port name the proxy, while conn_host and conn_port keep naming the
	// target.
	if (tls_options.is_valid() && https_proxy_port != -1) {
		proxy_client.instantiate(); // Needs proxy negotiation.
		// The helper never calls connect_to_host; its request method needs these two for the Host
		// line.
		proxy_client->conn_host = conn_host;
		proxy_client->conn_port = conn_port;
		dial_host = https_proxy_host;
		dial_port = https_proxy_port;
	} else if (tls_options.is_null() && http_proxy_port != -1) {
		dial_host = http_proxy_host;
		dial_port = http_proxy_port;
	} else {
		dial_host = conn_host;
		dial_port = conn_port;
	}

	// An address literal skips the lookup. It leaves candidate_addresses empty, so a failed
	// attempt has no other address to fall back on.
	if (dial_host.is_valid_ip_address()) {
		const Error err = tcp_connection->connect_to_host(IPAddress(dial_host), dial_port);
		if (err) {
			status = STATUS_CANT_CONNECT;
			return err;
		}
		status = STATUS_CONNECTING;
	} else {
		// The lookup runs in the resolver's queue under this id. The id has to be given back with
		// erase_resolve_item, which poll does when the lookup ends and close does when it is
		// abandoned.
		resolving = IP::get_singleton() ? IP::get_singleton()->resolve_hostname_queue_item(dial_host, IP::TYPE_ANY) : int(IP::RESOLVER_INVALID_ID);
		if (resolving == IP::RESOLVER_INVALID_ID) {
			status = STATUS_CANT_RESOLVE;
			return ERR_CANT_RESOLVE;
		}
		status = STATUS_RESOLVING;
	}
	return OK;
}

// Adopts a stream that is already connected, so the status goes straight to STATUS_CONNECTED. With
// TLS options set, the stream must be a TLS peer, because poll casts it to one.
void HTTPClientTCP::set_connection(const Ref<StreamPeer> &p_connection) {
	CHECK_FAIL_MSG(p_connection.is_null(), "Connection is not a reference to a valid StreamPeer object.");
	if (tls_options.is_valid()) {
		CHECK_NULL_MSG(Object::down_cast<StreamPeerTLS>(p_connection.ptr()), "Connection is not a reference to a valid StreamPeerTLS object.");
	}
	// Must come before close, which would reset the state of the stream already in use.
	if (connection == p_connection) {
		return;
	}
	close();
	connection = p_connection;
	status = STATUS_CONNECTED;
}

// Checks the request target against the method. "example.com:443" is valid for CONNECT only, "*"
// for OPTIONS only, and the other methods need a path or an absolute URL.
bool HTTPClientTCP::_check_request_url(Method p_method, const String &p_url) {
	switch (p_method) {
		case METHOD_CONNECT: {
			// An authority: something before and after the first colon.
			const int pos = p_url.find_char(':');
			return pos > 0 && pos < p_url.length() - 1;
		}
		case METHOD_OPTIONS: {
			if (p_url == "*") {
				return true;
			}
			[[fallthrough]];
		}
		default:
			return p_url.begins_with("/") || p_url.begins_with("http://") || p_url.begins_with("https://");
	}
}

// Builds the whole message in request_buffer without sending a byte. It requires STATUS_CONNECTED,
// so the body of the previous response must have been read to its end first.
Error HTTPClientTCP::request(Method p_method, const String &p_url, const Vector<String> &p_headers, const uint8_t *p_body, int p_body_size) {
	// Keeps the later lookup _methods[p_method] inside the table; METHOD_MAX itself is refused
	// too.
	CHECK_INDEX_V(p_method, METHOD_MAX, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(!_check_request_url(p_method, p_url), ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(status != STATUS_CONNECTED, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(connection.is_null(), ERR_INVALID_DATA);
	// Line breaks in the url or a header line would inject header lines or a second request.
	CHECK_FAIL_V_MSG(has_line_break(p_url), ERR_INVALID_PARAMETER, "The request URL must not contain line breaks.");
	for (int i = 0; i < p_headers.size(); i++) {
		CHECK_FAIL_V_MSG(has_line_break(p_headers[i]), ERR_INVALID_PARAMETER, vformat("Invalid HTTP header at index %d: it must not contain line breaks.", i));
	}
	// Covers only the "name:value" form; it does not look for line breaks, hence the separate loop
	// before it.
	const Error err = verify_headers(p_headers);
	if (err) {
		return err;
	}

	String uri = p_url;
	if (tls_options.is_null() && http_proxy_port != -1 && p_url.begins_with("/")) {
		uri = vformat("http://%s:%d%s", _host_for_authority(conn_host), conn_port, p_url);
	}

	String request_text = String(_methods[p_method]) + " " + uri + " HTTP/1.1\r\n";
	bool add_host = true;
	bool add_clen = p_body_size > 0;
	bool add_uagent = true;
	bool add_accept = true;
	for (int i = 0; i < p_headers.size(); i++) {
		request_text += p_headers[i] + "\r\n";
		// A default header is added only when the caller gave none. findn ignores case and must
		// match at position 0, so "host: a" counts as a Host header but "X-Host: a" does not.
		if (add_host && p_headers[i].findn("Host:") == 0) {
			add_host = false;
		}
		if (add_clen && p_headers[i].findn("Content-Length:") == 0) {
			add_clen = false;
		}
		if (add_uagent && p_headers[i].findn("User-Agent:") == 0) {
			add_uagent = false;
		}
		if (add_accept && p_headers[i].findn("Accept:") == 0) {
			add_accept = false;
		}
	}
	if (add_host) {
		// The port is left out when it is the default of the scheme in use, and written otherwise:
		// HTTP on port 8080 gives "Host: example.com:8080".
		if ((tls_options.is_valid() && conn_port == PORT_HTTPS) || (tls_options.is_null() && conn_port == PORT_HTTP)) {
			request_text += "Host: " + _host_for_authority(conn_host) + "\r\n";
		} else {
			request_text += "Host: " + _host_for_authority(conn_host) + ":" + itos(conn_port) + "\r\n";
		}
	}
	if (add_clen) {
		request_text += "Content-Length: " + itos(p_body_size) + "\r\n";
	}
	if (add_uagent) {
		request_text += "User-Agent: " + user_agent() + "\r\n";
	}
	if (add_accept) {
		request_text += "Accept: */*\r\n";
	}
	// The empty line ends the header; what follows in the buffer is the body.
	request_text += "\r\n";
	const CharString cs = request_text.utf8();

	request_buffer->clear();
	request_buffer->put_data(reinterpret_cast<const uint8_t *>(cs.get_data()), int(cs.length()));
	if (p_body_size > 0) {
		request_buffer->put_data(p_body, p_body_size);
	}
	// put_data left the cursor at the end. poll sends from the cursor onwards, so it has to go
	// back to the start.
	request_buffer->seek(0);

	status = STATUS_REQUESTING;
	// Remembered for _parse_response_header, since the response to HEAD can announce a length for
	// a body that never comes.
	is_head_request = p_method == METHOD_HEAD;
	return OK;
}

// Hands the headers over and forgets them, so a second call for the same response returns
// ERR_INVALID_PARAMETER.
Error HTTPClientTCP::get_response_headers(List<String> *r_response) {
	if (response_headers.is_empty()) {
		return ERR_INVALID_PARAMETER;
	}
	for (int i = 0; i < response_headers.size(); i++) {
		r_response->push_back(response_headers[i]);
	}
	response_headers.clear();
	return OK;
}

// Ends the connection and clears the state of the exchange, including response_code and the
// headers, so fetch those before a read can reach the end of the stream. Host, port, TLS options
// and proxy settings survive. Only the client's own socket is disconnected; a stream from
// set_connection is merely released, which lets the proxy helper go away without cutting the
// tunnel.
void HTTPClientTCP::close() {
	if (tcp_connection->get_status() != StreamPeerSocket::STATUS_NONE) {
		tcp_connection->disconnect_from_host();
	}
	connection.unref();
	proxy_client.unref();
	status = STATUS_DISCONNECTED;
	is_head_request = false;
	if (resolving != IP::RESOLVER_INVALID_ID) {
		if (IP::get_singleton()) {
			IP::get_singleton()->erase_resolve_item(resolving);
		}
		resolving = IP::RESOLVER_INVALID_ID;
	}
	candidate_addresses.clear();
	response_headers.clear();
	header_bytes.clear();
	chunk_buffer.clear();
	request_buffer->clear();
	body_length = -1;
	body_remaining = 0;
	chunk_remaining = 0;
	in_trailer = false;
	body_until_close = false;
	response_code = 0;
	handshake_started = false;
}

// Uses dial_port, which is the proxy's port when a proxy is in use.
Error HTTPClientTCP::_start_connect(const IPAddress &p_address) {
	return tcp_connection->connect_to_host(p_address, dial_port);
}

// Advances the state machine by what can be done now. In non-blocking mode OK often means "call
// again", so callers follow the status rather than the return value.
Error HTTPClientTCP::poll() {
	if (tcp_connection.is_valid()) {
		// Refreshes the socket first, because the states below decide by its status.
		tcp_connection->poll();
	}
	switch (status) {
		case STATUS_RESOLVING: {
			CHECK_FAIL_V(resolving == IP::RESOLVER_INVALID_ID, ERR_BUG);
			IP *ip = IP::get_singleton();
			const IP::ResolverStatus rstatus = ip ? ip->get_resolve_item_status(resolving) : IP::RESOLVER_STATUS_NONE;
			switch (rstatus) {
				case IP::RESOLVER_STATUS_WAITING:
					return OK; // Still resolving.
				case IP::RESOLVER_STATUS_DONE: {
					// The addresses are copied before the resolver item is erased. Those not tried
					// here stay in the list, and STATUS_CONNECTING falls back on them if the first
					// one fails later.
					candidate_addresses.clear();
					for (const IPAddress &address : ip->get_resolve_item_address_list(resolving)) {
						candidate_addresses.push_back(String(address));
					}
					ip->erase_resolve_item(resolving);
					resolving = IP::RESOLVER_INVALID_ID;
					// Returned as it stands when the lookup succeeded but gave no addresses.
					Error err = ERR_BUG;
					while (candidate_addresses.size() > 0) {
						const IPAddress address = IPAddress(String(candidate_addresses.pop_front()));
						err = _start_connect(address);
						if (err == OK) {
							status = STATUS_CONNECTING;
							return OK;
						}
					}
					status = STATUS_CANT_CONNECT;
					return err;
				}
				case IP::RESOLVER_STATUS_NONE:
				case IP::RESOLVER_STATUS_ERROR: {
					if (ip) {
						ip->erase_resolve_item(resolving);
					}
					resolving = IP::RESOLVER_INVALID_ID;
					close();
					status = STATUS_CANT_RESOLVE;
					return ERR_CANT_RESOLVE;
				}
			}
		} break;
		case STATUS_CONNECTING: {
			switch (tcp_connection->get_status()) {
				case StreamPeerSocket::STATUS_CONNECTING:
					return OK;
				case StreamPeerSocket::STATUS_CONNECTED: {
					// Tunnel phase: while proxy_client exists, the TLS handshake has to wait.
					// Releasing the helper is what lets a later poll go on to the handshake.
					if (tls_options.is_valid() && proxy_client.is_valid()) {
						const Error err = proxy_client->poll();
						// The helper reports this while it is still disconnected, which is the
						// first pass. It then borrows the open socket and queues, for example,
						// "CONNECT example.com:443"; later polls send that and read the answer.
						if (err == ERR_UNCONFIGURED) {
							proxy_client->set_connection(tcp_connection);
							const Vector<String> headers;
							const Error req = proxy_client->request(METHOD_CONNECT, vformat("%s:%d", _host_for_authority(conn_host), conn_port), headers, nullptr, 0);
							if (req != OK) {
								status = STATUS_CANT_CONNECT;
								return req;
							}
						} else if (err != OK) {
							status = STATUS_CANT_CONNECT;
							return err;
						}
						switch (proxy_client->get_status()) {
							case STATUS_REQUESTING:
								return OK;
							case STATUS_BODY:
								// Reads and drops the body of the proxy's answer, so that the
								// helper can get to STATUS_CONNECTED, where the response code is
								// judged.
								proxy_client->read_response_body_chunk();
								return OK;
							case STATUS_CONNECTED: {
								if (proxy_client->get_response_code() != RESPONSE_OK) {
									status = STATUS_CANT_CONNECT;
									return ERR_CANT_CONNECT;
								}
								proxy_client.unref();
								// The tunnel is open but not yet encrypted, so the status stays
								// STATUS_CONNECTING and the next poll starts TLS.
								return OK;
							}
							case STATUS_DISCONNECTED:
							case STATUS_RESOLVING:
							case STATUS_CONNECTING: {
								status = STATUS_CANT_CONNECT;
								FAIL_V(ERR_BUG);
							}
							default: {
								status = STATUS_CANT_CONNECT;
								return ERR_CANT_CONNECT;
							}
						}
					} else if (tls_options.is_valid()) {
						Ref<StreamPeerTLS> tls_conn;
						// The handshake takes several polls. The flag separates the pass that
						// creates the TLS peer from later ones, which get it back from connection.
						if (!handshake_started) {
							handshake_started = true;
							tls_conn = Ref<StreamPeerTLS>(StreamPeerTLS::create());
							// The peer gets conn_host, the target's name, even when the socket
							// leads to a proxy.
							if (tls_conn.is_null() || tls_conn->connect_to_stream(tcp_connection, conn_host, tls_options) != OK) {
								close();
								status = STATUS_TLS_HANDSHAKE_ERROR;
								return ERR_CANT_CONNECT;
							}
							connection = tls_conn;
						} else {
							tls_conn = Ref<StreamPeerTLS>(Object::down_cast<StreamPeerTLS>(connection.ptr()));
							if (tls_conn.is_null()) {
								close();
								status = STATUS_TLS_HANDSHAKE_ERROR;
								return ERR_CANT_CONNECT;
							}
							tls_conn->poll();
						}
						switch (tls_conn->get_status()) {
							case StreamPeerTLS::STATUS_CONNECTED:
								handshake_started = false;
								candidate_addresses.clear();
								status = STATUS_CONNECTED;
								return OK;
							case StreamPeerTLS::STATUS_HANDSHAKING:
								return OK;
							default:
								close();
								status = STATUS_TLS_HANDSHAKE_ERROR;
								return ERR_CANT_CONNECT;
						}
					}
					// Plain connection: done.
					candidate_addresses.clear();
					status = STATUS_CONNECTED;
					return OK;
				}
				case StreamPeerSocket::STATUS_ERROR:
				case StreamPeerSocket::STATUS_NONE: {
					Error err = ERR_CANT_CONNECT;
					// This address failed, so the remaining ones are tried in turn. The socket is
					// disconnected before each new attempt, and the status stays STATUS_CONNECTING
					// when one gets under way.
					while (candidate_addresses.size() > 0) {
						tcp_connection->disconnect_from_host();
						const IPAddress address = IPAddress(String(candidate_addresses.pop_front()));
						err = _start_connect(address);
						if (err == OK) {
							return OK;
						}
					}
					close();
					status = STATUS_CANT_CONNECT;
					return err;
				}
			}
		} break;
		case STATUS_BODY:
		case STATUS_CONNECTED: {
			// Only checks that the connection is alive; body bytes are left for the reader.
			if (tls_options.is_valid()) {
				Ref<StreamPeerTLS> tls_conn = Ref<StreamPeerTLS>(Object::down_cast<StreamPeerTLS>(connection.ptr()));
				if (tls_conn.is_null()) {
					status = STATUS_CONNECTION_ERROR;
					return ERR_CONNECTION_ERROR;
				}
				tls_conn->poll();
				if (tls_conn->get_status() != StreamPeerTLS::STATUS_CONNECTED) {
					status = STATUS_CONNECTION_ERROR;
					return ERR_CONNECTION_ERROR;
				}
			} else if (connection == tcp_connection && tcp_connection->get_status() != StreamPeerSocket::STATUS_CONNECTED) {
				status = STATUS_CONNECTION_ERROR;
				return ERR_CONNECTION_ERROR;
			}
			return OK;
		}
		case STATUS_REQUESTING: {
			// Sending phase. The cursor marks how much has gone out: if 200 of 500 bytes were
			// written, it moves to 200 and the next poll sends the other 300. Once the buffer is
			// cleared, later polls go directly to reading.
			if (request_buffer->get_available_bytes()) {
				const int avail = request_buffer->get_available_bytes();
				const int pos = request_buffer->get_position();
				const Vector<uint8_t> data = request_buffer->get_data_array();
				int wrote = 0;
				Error err;
				if (blocking_mode) {
					err = connection->put_data(&data.ptr()[pos], avail);
					wrote = avail;
				} else {
					err = connection->put_partial_data(&data.ptr()[pos], avail, wrote);
				}
				if (err != OK) {
					close();
					status = STATUS_CONNECTION_ERROR;
					return ERR_CONNECTION_ERROR;
				}
				request_buffer->seek(pos + wrote);
				if (avail - wrote > 0) {
					return OK;
				}
				request_buffer->clear();
			}
			// Reads one byte at a time so that it stops exactly at the end of the header; a larger
			// read could swallow the first bytes of the body. Bytes received so far stay in
			// header_bytes between polls.
			while (true) {
				uint8_t byte;
				int rec = 0;
				const Error err = _get_http_data(&byte, 1, rec);
				if (err != OK) {
					close();
					status = STATUS_CONNECTION_ERROR;
					return ERR_CONNECTION_ERROR;
				}
				if (rec == 0) {
					return OK; // Still requesting, keep trying!
				}
				if (header_bytes.size() >= MAX_RESPONSE_HEADER_SIZE) {
					// A header this long is no header: stop before it eats the memory.
					close();
					status = STATUS_CONNECTION_ERROR;
					FAIL_V_MSG(ERR_CONNECTION_ERROR, vformat("The response header is longer than %d bytes.", MAX_RESPONSE_HEADER_SIZE));
				}
				header_bytes.push_back(byte);
				const int rs = int(header_bytes.size());
				const uint8_t *r = header_bytes.ptr();
				// The header ends at an empty line, written either as two bare LF or as CR LF CR
				// LF.
				if ((rs >= 2 && r[rs - 2] == '\n' && r[rs - 1] == '\n') || (rs >= 4 && r[rs - 4] == '\r' && r[rs - 3] == '\n' && r[rs - 2] == '\r' && r[rs - 1] == '\n')) {
					return _parse_response_header();
				}
			}
		} break;
		case STATUS_DISCONNECTED: {
			return ERR_UNCONFIGURED;
		}
		case STATUS_CONNECTION_ERROR:
		case STATUS_TLS_HANDSHAKE_ERROR: {
			return ERR_CONNECTION_ERROR;
		}
		case STATUS_CANT_CONNECT: {
			return ERR_CANT_CONNECT;
		}
		case STATUS_CANT_RESOLVE: {
			return ERR_CANT_RESOLVE;
		}
	}
	return OK;
}

// Splits the collected header, resets the body state left by the previous response and chooses how
// the body ends: by length, by chunks, at the close of the connection, or at once.
Error HTTPClientTCP::_parse_response_header() {
	// The terminator makes the bytes a valid C string, and the size passed on leaves it out.
	header_bytes.push_back(0);
	const String response = String::parse_utf8(reinterpret_cast<const char *>(header_bytes.ptr()), int(header_bytes.size()) - 1);
	const Vector<String> responses = response.split("\n");
	body_length = -1;
	response_chunked = false;
	body_remaining = 0;
	chunk_remaining = 0;
	in_trailer = false;
	body_until_close = false;
	header_bytes.clear();
	response_headers.clear();
	// Stays in force when the first line does not start with "HTTP"; that line is then kept as a
	// header.
	response_code = RESPONSE_OK;
	bool keep_alive = true;

	for (int i = 0; i < responses.size(); i++) {
		const String header = responses[i].strip_edges();
		const String s = header.to_lower();
		if (s.is_empty()) {
			continue;
		}
		if (s.begins_with("content-length:")) {
			body_length = s.substr(s.find_char(':') + 1).strip_edges().to_int();
			body_remaining = body_length;
		} else if (s.begins_with("transfer-encoding:")) {
			const String encoding = header.substr(header.find_char(':') + 1).strip_edges();
			if (encoding == "chunked") {
				response_chunked = true;
			}
		} else if (s.begins_with("connection: close")) {
			keep_alive = false;
		}
		if (i == 0 && responses[i].begins_with("HTTP")) {
			// "HTTP/1.1 404 Not Found" gives "404" as the second part, hence 404.
			const String num = responses[i].get_slicec(' ', 1);
			response_code = num.to_int();
		} else {
			response_headers.push_back(header);
		}
	}

	// A response to HEAD never has a body.
	if (is_head_request) {
		body_length = 0;
		body_remaining = 0;
		response_chunked = false;
	}

	// A negative length other than "none" cannot be read: the response is malformed.
	if (body_length < -1) {
		close();
		status = STATUS_CONNECTION_ERROR;
		FAIL_V_MSG(ERR_CONNECTION_ERROR, "HTTP response has a negative Content-Length.");
	}

	// A length of 0 also leads to STATUS_BODY, and so does every HEAD response. One call of
	// read_response_body_chunk then returns an empty array and moves on to STATUS_CONNECTED.
	if (body_length != -1 || response_chunked) {
		status = STATUS_BODY;
	} else if (!keep_alive) {
		body_until_close = true;
		status = STATUS_BODY;
	} else {
		status = STATUS_CONNECTED;
	}
	return OK;
}

// Blocking mode loops until p_bytes have arrived; otherwise it takes what is there, possibly 0
// bytes with OK. r_received can be above 0 together with ERR_FILE_EOF, so callers use the bytes
// before they act on the error.
Error HTTPClientTCP::_get_http_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	if (blocking_mode) {
		// We can't use StreamPeer.get_data, since when reaching EOF we will get an error without
		// knowing how many bytes we received.
		Error err = ERR_FILE_EOF;
		int read = 0;
		int left = p_bytes;
		r_received = 0;
		while (left > 0) {
			err = connection->get_partial_data(p_buffer + r_received, left, read);
			if (err == OK) {
				r_received += read;
			} else if (err == ERR_FILE_EOF) {
				r_received += read;
				return err;
			} else {
				return err;
			}
			left -= read;
		}
		return err;
	}
	return connection->get_partial_data(p_buffer, p_bytes, r_received);
}

// Returns at most one chunk, or up to read_chunk_size bytes of an unchunked body. Partial progress
// is kept in members, so a call that runs out of data returns an empty or shorter array and the
// next one resumes.
PackedByteArray HTTPClientTCP::read_response_body_chunk() {
	CHECK_FAIL_V(status != STATUS_BODY, PackedByteArray());

	PackedByteArray ret;
	Error err = OK;

	if (response_chunked) {
		while (true) {
			// Three phases share chunk_buffer: the size line, the chunk's data with its CR LF, and
			// the trailer after the last chunk.
			if (in_trailer) {
				uint8_t b;
				int rec = 0;
				err = _get_http_data(&b, 1, rec);
				if (rec == 0) {
					break;
				}
				chunk_buffer.push_back(b);
				const int cs = int(chunk_buffer.size());
				if (cs >= 2 && chunk_buffer[cs - 2] == '\r' && chunk_buffer[cs - 1] == '\n') {
					if (cs == 2) {
						// The empty line after the last chunk: the body is complete.
						in_trailer = false;
						status = STATUS_CONNECTED;
						chunk_buffer.clear();
						break;
					}
					// A trailer line: dropped.
					chunk_buffer.clear();
				}
			} else if (chunk_remaining == 0) {
				// Reading the size line.
				uint8_t b;
				int rec = 0;
				err = _get_http_data(&b, 1, rec);
				if (rec == 0) {
					break;
				}
				chunk_buffer.push_back(b);
				// Bounds the size line, which would otherwise grow for as long as no CR LF
				// arrives.
				if (chunk_buffer.size() > 32) {
					ERROR_MSG("HTTP Invalid chunk hex len");
					status = STATUS_CONNECTION_ERROR;
					break;
				}
				const int cs = int(chunk_buffer.size());
				if (cs > 2 && chunk_buffer[cs - 2] == '\r' && chunk_buffer[cs - 1] == '\n') {
					int64_t len = 0;
					bool bad = false;
					for (int i = 0; i < cs - 2; i++) {
						const char32_t c = chunk_buffer[i];
						int v = 0;
						if (is_ascii_digit(c)) {
							v = int(c - '0');
						} else if (c >= 'a' && c <= 'f') {
							v = int(c - 'a' + 10);
						} else if (c >= 'A' && c <= 'F') {
							v = int(c - 'A' + 10);
						} else {
							ERROR_MSG("HTTP Chunk len not in hex!!");
							status = STATUS_CONNECTION_ERROR;
							bad = true;
							break;
						}
						// Each hex digit shifts the value by four bits: "1A" gives 1, then 16 + 10
						// = 26.
						len <<= 4;
						len |= v;
						// Tested after every digit, so len cannot overflow. "1000000" is exactly 1
						// << 24 and passes; "1000001" is refused.
						if (len > (1 << 24)) {
							ERROR_MSG("HTTP Chunk too big!! >16mb");
							status = STATUS_CONNECTION_ERROR;
							bad = true;
							break;
						}
					}
					if (bad) {
						break;
					}
					if (len == 0) {
						// The last chunk; the trailer follows.
						in_trailer = true;
						chunk_buffer.clear();
						break;
					}
					// The two extra bytes are the CR LF after the data: a chunk of 26 bytes waits
					// for 28. The buffer that held the size line is reused and overwritten from
					// its start.
					chunk_remaining = int(len) + 2;
					chunk_buffer.resize(chunk_remaining);
				}
			} else {
				int rec = 0;
				// Size minus remaining is the position of the first missing byte: with 10 of 28
				// received, 18 remain and reading goes on at 10.
				err = _get_http_data(&chunk_buffer.ptrw()[chunk_buffer.size() - chunk_remaining], chunk_remaining, rec);
				if (rec <= 0) {
					break;
				}
				chunk_remaining -= rec;
				if (chunk_remaining == 0) {
					const int cs = int(chunk_buffer.size());
					if (chunk_buffer[cs - 2] != '\r' || chunk_buffer[cs - 1] != '\n') {
						ERROR_MSG("HTTP Invalid chunk terminator (not \\r\\n)");
						status = STATUS_CONNECTION_ERROR;
						break;
					}
					// Only a complete chunk is handed out, without its CR LF.
					ret.resize(cs - 2);
					memcpy(ret.ptrw(), chunk_buffer.ptr(), size_t(cs - 2));
					chunk_buffer.clear();
				}
				break;
			}
		}
	} else {
		// The minimum is taken in 64 bits, so a long body is not truncated by the cast to int.
		// With 100 bytes left and a read size of 65536, to_read is 100.
		int to_read = body_until_close ? read_chunk_size : int(MIN(body_remaining, int64_t(read_chunk_size)));
		ret.resize(to_read);
		int offset = 0;
		while (to_read > 0) {
			int rec = 0;
			err = _get_http_data(ret.ptrw() + offset, to_read, rec);
			if (rec <= 0) { // Ended up reading nothing, or got an error.
				// Cuts off the part of the array that was sized in advance but never filled.
				ret.resize(offset);
				break;
			}
			offset += rec;
			to_read -= rec;
			if (!body_until_close) {
				body_remaining -= rec;
			}
			if (err != OK) {
				ret.resize(offset);
				break;
			}
		}
	}

	// The bytes already in ret are still returned. For a body that runs until the connection
	// closes, ERR_FILE_EOF is the normal end, and the caller sees it as STATUS_DISCONNECTED.
	if (err != OK) {
		close();
		if (err == ERR_FILE_EOF) {
			status = STATUS_DISCONNECTED; // Server disconnected. Close connection.
		} else {
			status = STATUS_CONNECTION_ERROR;
		}
	} else if (body_remaining == 0 && !response_chunked && !body_until_close) {
		status = STATUS_CONNECTED;
	}
	return ret;
}

void HTTPClientTCP::set_read_chunk_size(int p_size) {
	// A value out of range is refused and the previous size stays.
	CHECK_FAIL(p_size < 256 || p_size > (1 << 24));
	read_chunk_size = p_size;
}

// An empty host or port -1 turns the proxy off. Both are stored as a pair because other methods
// test only the port against -1. Set it before connect_to_host: request reads http_proxy_port
// again to choose the form of the URI.
void HTTPClientTCP::set_http_proxy(const String &p_host, int p_port) {
	if (p_host.is_empty() || p_port == -1) {
		http_proxy_host = "";
		http_proxy_port = -1;
	} else {
		http_proxy_host = p_host;
		http_proxy_port = p_port;
	}
}

// Follows the same rule for "off", but serves TLS connections only. connect_to_host reads it, so a
// change takes effect with the next connection.
void HTTPClientTCP::set_https_proxy(const String &p_host, int p_port) {
	if (p_host.is_empty() || p_port == -1) {
		https_proxy_host = "";
		https_proxy_port = -1;
	} else {
		https_proxy_host = p_host;
		https_proxy_port = p_port;
	}
}
