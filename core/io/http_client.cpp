// HTTPClient: the factory, the operations shared by every implementation and the bindings.
#include "core/io/http_client.h"

#include "core/crypto/tls_options.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

// Carries the work that does not depend on a transport: it turns script-level bodies, dictionaries
// and header lists into the forms used by the pure virtual methods, and registers the class with
// ClassDB. The body wrappers end in the implementation's request, and the header wrappers start
// from its get_response_headers. Instances are made through a static function pointer, so this
// code need not know the class it creates. The table here is indexed by Method and its order must
// match the enum: METHOD_POST is 2 and picks "POST".
const char *HTTPClient::_methods[METHOD_MAX] = {
	"GET",
	"HEAD",
	"POST",
	"PUT",
	"DELETE",
	"OPTIONS",
	"TRACE",
	"CONNECT",
	"PATCH",
};

// Stays null until an implementation calls set_create_function, as HTTPClientTCP::make_default
// does.
HTTPClient *(*HTTPClient::_create)(bool p_notify_postinitialize) = nullptr;

HTTPClient *HTTPClient::create(bool p_notify_postinitialize) {
	if (_create) {
		return _create(p_notify_postinitialize);
	}
	// With no implementation installed the caller gets null and has to test for it.
	return nullptr;
}

// Default for an implementation without proxy support: it warns and stores nothing. HTTPClientTCP
// overrides this and the HTTPS variant.
void HTTPClient::set_http_proxy(const String &, int) {
	WARN_MSG("HTTP proxy feature is not available");
}

void HTTPClient::set_https_proxy(const String &, int) {
	WARN_MSG("HTTPS proxy feature is not available");
}

// An empty body is passed as null and 0, so implementations see one form of "no body". The pointer
// belongs to p_body; an implementation that sends after this call returns needs its own copy,
// which HTTPClientTCP keeps in request_buffer.
Error HTTPClient::_request_raw(Method p_method, const String &p_url, const Vector<String> &p_headers, const Vector<uint8_t> &p_body) {
	if (p_body.is_empty()) {
		return request(p_method, p_url, p_headers, nullptr, 0);
	}
	return request(p_method, p_url, p_headers, p_body.ptr(), int(p_body.size()));
}

Error HTTPClient::_request(Method p_method, const String &p_url, const Vector<String> &p_headers, const String &p_body) {
	if (p_body.is_empty()) {
		return request(p_method, p_url, p_headers, nullptr, 0);
	}
	// The local owns the UTF-8 bytes while request runs. The size passed on is the byte count
	// after encoding, not the character count: "é" is one character but two bytes, and
	// Content-Length is written from this number.
	const CharString body = p_body.utf8();
	return request(p_method, p_url, p_headers, reinterpret_cast<const uint8_t *>(body.get_data()), int(body.length()));
}

// Each pair is appended with a leading '&' and the first one is cut off at the end, so no step has
// to know whether it comes first. Keys and values are encoded separately, which keeps a '&' or '='
// inside them from reading as a separator. {"a": 1, "b": [2, 3], "c": null} builds
// "&a=1&b=2&b=3&c" and returns "a=1&b=2&b=3&c".
String HTTPClient::query_string_from_dict(const Dictionary &p_dict) {
	String query;
	Array keys = p_dict.keys();
	for (int i = 0; i < keys.size(); ++i) {
		const String encoded_key = String(keys[i]).uri_encode();
		const Variant &value = p_dict[keys[i]];
		switch (value.get_type()) {
			case Variant::ARRAY: {
				// Repeats the key with every value.
				const Array values = value;
				// An empty array runs no iteration, so its key is left out altogether, while a
				// null value still leaves the bare key.
				for (int j = 0; j < values.size(); ++j) {
					query += "&" + encoded_key + "=" + String(values[j]).uri_encode();
				}
				break;
			}
			case Variant::NIL: {
				// Only the key, without a value.
				query += "&" + encoded_key;
				break;
			}
			default: {
				query += "&" + encoded_key + "=" + String(value).uri_encode();
			}
		}
	}
	return query.substr(1);
}

// Checks the form only and stops at the first bad line. The stripped copy serves the tests; the
// caller's lines are not changed.
Error HTTPClient::verify_headers(const Vector<String> &p_headers) {
	for (int i = 0; i < p_headers.size(); i++) {
		const String sanitized = p_headers[i].strip_edges();
		CHECK_FAIL_V_MSG(sanitized.is_empty(), ERR_INVALID_PARAMETER, vformat("Invalid HTTP header at index %d: empty.", i));
		// find_char gives -1 for a line without a colon and 0 for one without a name, such as
		// ":value", so "< 1" refuses both. "A:" has its colon at 1 and passes, since an empty
		// value is allowed.
		CHECK_FAIL_V_MSG(sanitized.find_char(':') < 1, ERR_INVALID_PARAMETER,
				vformat("Invalid HTTP header at index %d: String must contain header-value pair, delimited by ':', but was: '%s'.", i, p_headers[i]));
	}
	return OK;
}

// The error from get_response_headers is ignored: with HTTPClientTCP the list then stays empty and
// so does the result. That class hands the headers out once per response, so use either this form
// or the array form, not both.
Dictionary HTTPClient::_get_response_headers_as_dictionary() {
	List<String> rh;
	get_response_headers(&rh);
	Dictionary ret;
	for (const String &s : rh) {
		const int sp = s.find_char(':');
		if (sp == -1) {
			continue;
		}
		const String key = s.substr(0, sp).strip_edges();
		const String value = s.substr(sp + 1).strip_edges();
		// A repeated header overwrites the earlier one, so of two Set-Cookie lines only the last
		// remains; the array form keeps both. Keys retain the letter case the server sent.
		ret[key] = value;
	}
	return ret;
}

PackedStringArray HTTPClient::_get_response_headers() {
	List<String> rh;
	get_response_headers(&rh);
	PackedStringArray ret;
	for (const String &s : rh) {
		ret.push_back(s);
	}
	return ret;
}

void HTTPClient::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("connect_to_host", &HTTPClient::connect_to_host, -1, Variant());
	ClassDB::bind_method("set_connection", &HTTPClient::set_connection);
	ClassDB::bind_method("get_connection", &HTTPClient::get_connection);
	// Scripts reach the wrappers under the public names, because the virtual request takes a raw
	// pointer and a size.
	ClassDB::bind_method("request_raw", &HTTPClient::_request_raw);
	ClassDB::bind_method("request", &HTTPClient::_request, String());
	ClassDB::bind_method("close", &HTTPClient::close);
	ClassDB::bind_method("has_response", &HTTPClient::has_response);
	ClassDB::bind_method("is_response_chunked", &HTTPClient::is_response_chunked);
	ClassDB::bind_method("get_response_code", &HTTPClient::get_response_code);
	ClassDB::bind_method("get_response_headers", &HTTPClient::_get_response_headers);
	ClassDB::bind_method("get_response_headers_as_dictionary", &HTTPClient::_get_response_headers_as_dictionary);
	ClassDB::bind_method("get_response_body_length", &HTTPClient::get_response_body_length);
	ClassDB::bind_method("read_response_body_chunk", &HTTPClient::read_response_body_chunk);
	ClassDB::bind_method("set_read_chunk_size", &HTTPClient::set_read_chunk_size);
	ClassDB::bind_method("get_read_chunk_size", &HTTPClient::get_read_chunk_size);
	ClassDB::bind_method("set_blocking_mode", &HTTPClient::set_blocking_mode);
	ClassDB::bind_method("is_blocking_mode_enabled", &HTTPClient::is_blocking_mode_enabled);
	ClassDB::bind_method("get_status", &HTTPClient::get_status);
	ClassDB::bind_method("poll", &HTTPClient::poll);
	ClassDB::bind_method("set_http_proxy", &HTTPClient::set_http_proxy);
	ClassDB::bind_method("set_https_proxy", &HTTPClient::set_https_proxy);
	ClassDB::bind_method("query_string_from_dict", &HTTPClient::query_string_from_dict);

	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "blocking_mode_enabled"), "set_blocking_mode", "is_blocking_mode_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "connection", PROPERTY_HINT_RESOURCE_TYPE, "StreamPeer", PROPERTY_USAGE_NONE), "set_connection", "get_connection");
	// The range repeats the limits that HTTPClientTCP::set_read_chunk_size enforces (1 << 24 is
	// 16777216); change them together.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "read_chunk_size", PROPERTY_HINT_RANGE, "256,16777216"), "set_read_chunk_size", "get_read_chunk_size");

	static const char *method_names[METHOD_MAX + 1] = { "METHOD_GET", "METHOD_HEAD", "METHOD_POST", "METHOD_PUT", "METHOD_DELETE", "METHOD_OPTIONS", "METHOD_TRACE", "METHOD_CONNECT", "METHOD_PATCH", "METHOD_MAX" };
	// The "<=" also binds METHOD_MAX itself, which is why the array has one slot more than there
	// are methods.
	for (int i = 0; i <= METHOD_MAX; i++) {
		ClassDB::bind_integer_constant(cls, "Method", method_names[i], i);
	}
	// Names are paired with values by position, so the order must follow the Status enum. The loop
	// ends at STATUS_TLS_HANDSHAKE_ERROR: a status added after it needs a name here and a new loop
	// bound.
	static const char *status_names[] = { "STATUS_DISCONNECTED", "STATUS_RESOLVING", "STATUS_CANT_RESOLVE", "STATUS_CONNECTING", "STATUS_CANT_CONNECT", "STATUS_CONNECTED", "STATUS_REQUESTING", "STATUS_BODY", "STATUS_CONNECTION_ERROR", "STATUS_TLS_HANDSHAKE_ERROR" };
	for (int i = 0; i <= STATUS_TLS_HANDSHAKE_ERROR; i++) {
		ClassDB::bind_integer_constant(cls, "Status", status_names[i], i);
	}
	// Response codes have gaps (208 is followed by 226), so each name carries its number instead
	// of relying on its position. The table repeats the ResponseCode enum, and a new code has to
	// be added to both before scripts can see it.
	static const struct {
		const char *name;
		int value;
	} codes[] = {
		{ "RESPONSE_CONTINUE", 100 }, { "RESPONSE_SWITCHING_PROTOCOLS", 101 }, { "RESPONSE_PROCESSING", 102 },
		{ "RESPONSE_OK", 200 }, { "RESPONSE_CREATED", 201 }, { "RESPONSE_ACCEPTED", 202 }, { "RESPONSE_NON_AUTHORITATIVE_INFORMATION", 203 },
		{ "RESPONSE_NO_CONTENT", 204 }, { "RESPONSE_RESET_CONTENT", 205 }, { "RESPONSE_PARTIAL_CONTENT", 206 }, { "RESPONSE_MULTI_STATUS", 207 },
		{ "RESPONSE_ALREADY_REPORTED", 208 }, { "RESPONSE_IM_USED", 226 },
		{ "RESPONSE_MULTIPLE_CHOICES", 300 }, { "RESPONSE_MOVED_PERMANENTLY", 301 }, { "RESPONSE_FOUND", 302 }, { "RESPONSE_SEE_OTHER", 303 },
		{ "RESPONSE_NOT_MODIFIED", 304 }, { "RESPONSE_USE_PROXY", 305 }, { "RESPONSE_SWITCH_PROXY", 306 }, { "RESPONSE_TEMPORARY_REDIRECT", 307 },
		{ "RESPONSE_PERMANENT_REDIRECT", 308 },
		{ "RESPONSE_BAD_REQUEST", 400 }, { "RESPONSE_UNAUTHORIZED", 401 }, { "RESPONSE_PAYMENT_REQUIRED", 402 }, { "RESPONSE_FORBIDDEN", 403 },
		{ "RESPONSE_NOT_FOUND", 404 }, { "RESPONSE_METHOD_NOT_ALLOWED", 405 }, { "RESPONSE_NOT_ACCEPTABLE", 406 },
		{ "RESPONSE_PROXY_AUTHENTICATION_REQUIRED", 407 }, { "RESPONSE_REQUEST_TIMEOUT", 408 }, { "RESPONSE_CONFLICT", 409 }, { "RESPONSE_GONE", 410 },
		{ "RESPONSE_LENGTH_REQUIRED", 411 }, { "RESPONSE_PRECONDITION_FAILED", 412 }, { "RESPONSE_REQUEST_ENTITY_TOO_LARGE", 413 },
		{ "RESPONSE_REQUEST_URI_TOO_LONG", 414 }, { "RESPONSE_UNSUPPORTED_MEDIA_TYPE", 415 }, { "RESPONSE_REQUESTED_RANGE_NOT_SATISFIABLE", 416 },
		{ "RESPONSE_EXPECTATION_FAILED", 417 }, { "RESPONSE_IM_A_TEAPOT", 418 }, { "RESPONSE_MISDIRECTED_REQUEST", 421 },
		{ "RESPONSE_UNPROCESSABLE_ENTITY", 422 }, { "RESPONSE_LOCKED", 423 }, { "RESPONSE_FAILED_DEPENDENCY", 424 }, { "RESPONSE_UPGRADE_REQUIRED", 426 },
		{ "RESPONSE_PRECONDITION_REQUIRED", 428 }, { "RESPONSE_TOO_MANY_REQUESTS", 429 }, { "RESPONSE_REQUEST_HEADER_FIELDS_TOO_LARGE", 431 },
		{ "RESPONSE_UNAVAILABLE_FOR_LEGAL_REASONS", 451 },
		{ "RESPONSE_INTERNAL_SERVER_ERROR", 500 }, { "RESPONSE_NOT_IMPLEMENTED", 501 }, { "RESPONSE_BAD_GATEWAY", 502 }, { "RESPONSE_SERVICE_UNAVAILABLE", 503 },
		{ "RESPONSE_GATEWAY_TIMEOUT", 504 }, { "RESPONSE_HTTP_VERSION_NOT_SUPPORTED", 505 }, { "RESPONSE_VARIANT_ALSO_NEGOTIATES", 506 },
		{ "RESPONSE_INSUFFICIENT_STORAGE", 507 }, { "RESPONSE_LOOP_DETECTED", 508 }, { "RESPONSE_NOT_EXTENDED", 510 }, { "RESPONSE_NETWORK_AUTH_REQUIRED", 511 },
	};
	for (const auto &c : codes) {
		ClassDB::bind_integer_constant(cls, "ResponseCode", c.name, c.value);
	}
}
