// HTTPClient: query strings against Python's urllib, header checks, the request text, the
// response header parser and the three body forms over a canned stream, refused line breaks
// and oversized or negative framing, and whole fetches from loopback servers (our TCPServer in
// the same thread, and Python's http.server) compared byte for byte.
#include "core/io/http_client.h"
#include "core/io/http_client_tcp.h"
#include "core/io/ip.h"
#include "core/io/stream_peer_tls.h"
#include "core/io/tcp_server.h"

#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/core/io/http_test_support.h"
#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <fstream>

namespace {

class HTTPTest : public NetTest {
protected:
	Ref<HTTPClient> client;
	Ref<CannedPeer> peer;

	void SetUp() override {
		NetTest::SetUp();
		// The TCP client is made the default before create() is called, because create() names no
		// implementation itself.
		HTTPClientTCP::make_default();
		client = Ref<HTTPClient>(HTTPClient::create());
		peer.instantiate();
	}
	void TearDown() override {
		// The client goes first, as it may still hold the peer as its connection; both are gone
		// before the base fixture is torn down.
		client.unref();
		peer.unref();
		NetTest::TearDown();
	}

	// Sends a GET over the canned stream and polls until the header is parsed.
	void get_with_response(const std::string &p_response, const char *p_url = "/x", HTTPClient::Method p_method = HTTPClient::METHOD_GET) {
		// The whole answer is in place before the request goes out, so polling alone carries the
		// client through the header.
		peer->incoming = p_response;
		client->set_connection(peer);
		// A failed ASSERT leaves only this helper, not the calling test, which then goes on with
		// its own checks.
		ASSERT_EQ(client->request(p_method, p_url, Vector<String>(), nullptr, 0), OK);
		// The limit of 100 polls keeps a parser that never finishes from hanging the run. The
		// status would then still be STATUS_REQUESTING, and the caller's check would fail.
		for (int i = 0; i < 100 && client->get_status() == HTTPClient::STATUS_REQUESTING; i++) {
			client->poll();
		}
	}
	std::string read_body() {
		std::string body;
		// The status ends the loop, not an empty piece: with data arriving in small parts a read
		// may yield nothing while the body is still open. The count only guards against a hang.
		for (int i = 0; i < 10000 && client->get_status() == HTTPClient::STATUS_BODY; i++) {
			const PackedByteArray piece = client->read_response_body_chunk();
			body.append(reinterpret_cast<const char *>(piece.ptr()), size_t(piece.size()));
		}
		return body;
	}
};

String text(const char *p_utf8) {
	// The literals are UTF-8 bytes, so they are decoded explicitly: C3 A4 has to become one
	// character, not two.
	return String::parse_utf8(p_utf8);
}

} // namespace

TEST_F(HTTPTest, QueryStringsEncodeAsUrllibDoes) {
	// Expected values: urllib.parse.urlencode(..., doseq=True, quote_via=urllib.parse.quote).
	Dictionary d;
	d["a"] = 1;
	d["b"] = Variant();
	Array c;
	c.push_back(2);
	c.push_back("x y");
	d["c"] = c;
	// A null value leaves the bare key without an equals sign, an array repeats its key for each
	// element, and a space becomes %20, not a plus sign.
	EXPECT_EQ(client->query_string_from_dict(d), String("a=1&b&c=2&c=x%20y"));
	Dictionary e;
	e[text("\xC3\xA4")] = "&/=?";
	e["k~._-"] = text("\xE2\x82\xAC");
	// Keys are encoded as well as values. Escapes are made per UTF-8 byte, so the three bytes E2
	// 82 AC give three of them, while ~ . _ and - pass through unchanged.
	EXPECT_EQ(client->query_string_from_dict(e), String("%C3%A4=%26%2F%3D%3F&k~._-=%E2%82%AC"));
	EXPECT_EQ(client->query_string_from_dict(Dictionary()), String());
}

TEST_F(HTTPTest, HeaderLinesAreChecked) {
	ErrorCapture capture;
	Vector<String> headers;
	headers.push_back("Accept: */*");
	// A line of blanks counts as empty. It sits second to show that the index in the message
	// starts at zero.
	headers.push_back("   ");
	EXPECT_EQ(client->verify_headers(headers), ERR_INVALID_PARAMETER);
	EXPECT_EQ(said(capture.errors.back()), "Invalid HTTP header at index 1: empty.");
	headers.clear();
	// A colon is present, but with no name in front of it the line is still not a pair.
	headers.push_back(":x");
	EXPECT_EQ(client->verify_headers(headers), ERR_INVALID_PARAMETER);
	EXPECT_EQ(said(capture.errors.back()), "Invalid HTTP header at index 0: String must contain header-value pair, delimited by ':', but was: ':x'.");
	headers.clear();
	// The reverse case is accepted: a header may have a name and no value.
	headers.push_back("X-A:");
	EXPECT_EQ(client->verify_headers(headers), OK);
}

TEST_F(HTTPTest, RequestTextHasTheAutomaticLines) {
	client->set_connection(peer);
	Vector<String> headers;
	headers.push_back("Content-Type: text/plain");
	const uint8_t body[3] = { 'a', 'b', 'c' };
	ASSERT_EQ(client->request(HTTPClient::METHOD_POST, "/form", headers, body, 3), OK);
	// The text is looked at after a poll because request() only prepares it; polling is what
	// writes to the stream.
	client->poll();
	// This is a reference, so it follows the peer: clearing peer->sent further down empties it as
	// well.
	const std::string &sent = peer->sent;
	EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "POST /form HTTP/1.1");
	EXPECT_NE(sent.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);
	EXPECT_NE(sent.find("\r\nContent-Length: 3\r\n"), std::string::npos);
	EXPECT_NE(sent.find("\r\nUser-Agent: ZunarEngine/"), std::string::npos);
	// One search covers three things: Accept is the last header line, one blank line ends the
	// header, and the body follows at once.
	EXPECT_NE(sent.find("\r\nAccept: */*\r\n\r\nabc"), std::string::npos);

	// A caller's host line (any case) replaces the automatic one; X-Host does not.
	peer->sent.clear();
	// A 204 has no body, so a single poll finishes the first exchange and returns the client to
	// STATUS_CONNECTED, from which the next request can be made.
	peer->incoming = "HTTP/1.1 204 No Content\r\n\r\n";
	client->poll();
	ASSERT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);
	headers.clear();
	headers.push_back("host: example");
	ASSERT_EQ(client->request(HTTPClient::METHOD_GET, "/", headers, nullptr, 0), OK);
	client->poll();
	// The search is case-sensitive, so the caller's own "host:" does not match it. Finding nothing
	// means the automatic line was left out.
	EXPECT_EQ(peer->sent.find("\r\nHost:"), std::string::npos);
	EXPECT_EQ(peer->sent.find("Content-Length"), std::string::npos);
}

TEST_F(HTTPTest, UrlChecksAndLineBreaksAreRefused) {
	client->set_connection(peer);
	ErrorCapture capture;
	// CONNECT needs a host and a port around the colon, OPTIONS may take a bare asterisk, and a
	// GET target has to begin with a slash. A line break, even a lone \n, is refused because it
	// would end the request line early and let the rest pass as headers or as a second request.
	struct Case {
		HTTPClient::Method method;
		const char *url;
		Error expected;
	} cases[] = {
		{ HTTPClient::METHOD_CONNECT, "h:443", OK },
		{ HTTPClient::METHOD_CONNECT, "h:", ERR_INVALID_PARAMETER },
		{ HTTPClient::METHOD_CONNECT, ":443", ERR_INVALID_PARAMETER },
		{ HTTPClient::METHOD_OPTIONS, "*", OK },
		{ HTTPClient::METHOD_GET, "index.html", ERR_INVALID_PARAMETER },
		{ HTTPClient::METHOD_GET, "/a HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET /b", ERR_INVALID_PARAMETER },
		{ HTTPClient::METHOD_GET, "/a\nb", ERR_INVALID_PARAMETER },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.url);
		// The connection is given again in each round because close() drops it, and an accepted
		// request would leave the client busy for the next case.
		client->set_connection(peer);
		EXPECT_EQ(client->request(c.method, c.url, Vector<String>(), nullptr, 0), c.expected);
		client->close();
	}
	client->set_connection(peer);
	Vector<String> headers;
	headers.push_back("X-A: 1\r\nX-Injected: 2");
	EXPECT_EQ(client->request(HTTPClient::METHOD_GET, "/", headers, nullptr, 0), ERR_INVALID_PARAMETER);
	// The refusal happens before the client changes state, so the connection can still be used for
	// a correct request.
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);
	// All the cases above shared this peer, so an empty record also shows that the accepted
	// requests wrote nothing before a poll.
	EXPECT_TRUE(peer->sent.empty());
	EXPECT_EQ(client->connect_to_host("host.test\r\nX-Injected: 1", 80), ERR_INVALID_PARAMETER);
	// Refused for its length: three characters are too few for a host.
	EXPECT_EQ(client->connect_to_host("a.b", 80), ERR_INVALID_PARAMETER);
}

TEST_F(HTTPTest, ResponseHeaderForms) {
	// A length of -1 means that none is known. What follows then depends on the connection: with
	// keep-alive the client is ready again at once, while with close the body runs until the peer
	// hangs up. A first line that is not HTTP counts as a header line, and the code reads 200.
	struct Case {
		const char *name;
		std::string response;
		HTTPClient::Status status;
		int code;
		int64_t length;
		bool chunked;
		bool has_headers;
	} cases[] = {
		{ "204", "HTTP/1.1 204 No Content\r\n\r\n", HTTPClient::STATUS_CONNECTED, 204, -1, false, false },
		{ "LF only", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", HTTPClient::STATUS_BODY, 200, 2, false, true },
		{ "keep-alive, no length", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n", HTTPClient::STATUS_CONNECTED, 200, -1, false, true },
		{ "close, no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", HTTPClient::STATUS_BODY, 200, -1, false, true },
		{ "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", HTTPClient::STATUS_BODY, 200, -1, true, true },
		{ "Chunked is not chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n", HTTPClient::STATUS_CONNECTED, 200, -1, false, true },
		{ "not HTTP first line", "garbage\r\n\r\n", HTTPClient::STATUS_CONNECTED, 200, -1, false, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new peer for each case, so that unread bytes and the read position of the last one do
		// not carry over.
		peer.instantiate();
		get_with_response(c.response);
		EXPECT_EQ(client->get_status(), c.status);
		EXPECT_EQ(client->get_response_code(), c.code);
		EXPECT_EQ(client->get_response_body_length(), c.length);
		EXPECT_EQ(client->is_response_chunked(), c.chunked);
		EXPECT_EQ(client->has_response(), c.has_headers);
		client->close();
	}
}

TEST_F(HTTPTest, HeadersAsListAndDictionary) {
	get_with_response("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Type: text/plain\r\nSet-Cookie: b=2\r\nContent-Length: 0\r\n\r\n");
	Callable::CallError ce;
	// Called by name, the way a script reaches it. This call also takes the header lines out of
	// the client, which the second read below relies on.
	const Dictionary d = client->callp("get_response_headers_as_dictionary", nullptr, 0, ce);
	// Four header lines give three keys: Set-Cookie appears twice, and the later value replaces
	// the earlier one.
	EXPECT_EQ(d.size(), 3);
	EXPECT_EQ(String(d["Set-Cookie"]), String("b=2"));
	EXPECT_EQ(String(d["Content-Type"]), String("text/plain"));
	// The lines were taken: a second read finds none.
	List<String> lines;
	EXPECT_EQ(client->get_response_headers(&lines), ERR_INVALID_PARAMETER);
	EXPECT_TRUE(lines.is_empty());
	// A zero-length body ends at the first read.
	EXPECT_TRUE(client->read_response_body_chunk().is_empty());
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);
}

TEST_F(HTTPTest, ChunkedBodies) {
	peer->piece = 3; // Framing and data arrive in small pieces.
	// The size 1A is hexadecimal for the 26 letters that follow. The chunk of size 0 ends the
	// data, and the trailer line after it must be consumed without reaching the body. With three
	// bytes per read, sizes and line ends get split between reads.
	get_with_response("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n");
	ASSERT_EQ(client->get_status(), HTTPClient::STATUS_BODY);
	EXPECT_EQ(read_body(), "helloabcdefghijklmnopqrstuvwxyz");
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);

	// Each body breaks one rule of the framing. Forty zeros and a 5 still mean 5, so it is the
	// length of the size line that is limited there, not its value. 1000001 in hexadecimal is
	// 16777217, one byte above 16 MiB.
	struct Bad {
		const char *name;
		std::string body;
		const char *message;
	} bad[] = {
		{ "extension", "5;x=1\r\nhello\r\n", "HTTP Chunk len not in hex!!" },
		{ "long size line", std::string(40, '0') + "5\r\n", "HTTP Invalid chunk hex len" },
		{ "too big", "1000001\r\n", "HTTP Chunk too big!! >16mb" },
		{ "bad terminator", "5\r\nhelloXX", "HTTP Invalid chunk terminator (not \\r\\n)" },
		{ "empty line for size", "\r\n5\r\nhello\r\n", "HTTP Chunk len not in hex!!" },
	};
	for (const Bad &b : bad) {
		SCOPED_TRACE(b.name);
		client->close();
		peer.instantiate();
		get_with_response("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + b.body);
		// Capturing starts after the header has been parsed, so the first error recorded belongs
		// to the body.
		ErrorCapture capture;
		// Even the chunk with the wrong terminator gives nothing: its five good bytes are withheld
		// because the two bytes after them are not a line end.
		EXPECT_EQ(read_body(), "");
		EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTION_ERROR);
		ASSERT_FALSE(capture.errors.empty());
		// The first error names the cause, so it is the one compared; others may follow as the
		// connection is dropped.
		EXPECT_EQ(said(capture.errors[0]), b.message);
	}
}

TEST_F(HTTPTest, SizedAndCloseDelimitedBodies) {
	std::string body(100000, 'q');
	// The repeating alphabet makes lost or shifted bytes visible in the comparison further down,
	// which a body of one letter would hide.
	for (size_t i = 0; i < body.size(); i++) {
		body[i] = char('a' + i % 26);
	}
	get_with_response("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body);
	const PackedByteArray first = client->read_response_body_chunk();
	// One read returns at most the chunk size, 65536 by default, even though the whole body is
	// already waiting. The second read gets the other 34464 bytes.
	EXPECT_EQ(first.size(), 65536);
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_BODY);
	// The reported length stays the full size of the body; it does not shrink as parts are read.
	EXPECT_EQ(client->get_response_body_length(), 100000);
	const PackedByteArray second = client->read_response_body_chunk();
	EXPECT_EQ(second.size(), 100000 - 65536);
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);

	// Until close: ends disconnected, never connected.
	client->close();
	peer.instantiate();
	// Lets the canned stream end like a closed connection. Without a length or chunks that is the
	// only sign that the body is complete.
	peer->eof_at_end = true;
	get_with_response("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body.substr(0, 1000));
	EXPECT_EQ(read_body(), body.substr(0, 1000));
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_DISCONNECTED);

	// A HEAD response has no body whatever its length line says.
	client->close();
	peer.instantiate();
	get_with_response("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "/", HTTPClient::METHOD_HEAD);
	// The client still enters the body state for HEAD, with length zero, and needs one empty read
	// to become ready again.
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_BODY);
	EXPECT_EQ(client->get_response_body_length(), 0);
	EXPECT_TRUE(client->read_response_body_chunk().is_empty());
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);

	// Read chunk size limits.
	ErrorCapture capture;
	// Both values lie just outside the accepted range and must leave the default in place; 256 is
	// the smallest size accepted.
	client->set_read_chunk_size(255);
	client->set_read_chunk_size(16777217);
	EXPECT_EQ(client->get_read_chunk_size(), 65536);
	client->set_read_chunk_size(256);
	EXPECT_EQ(client->get_read_chunk_size(), 256);
}

TEST_F(HTTPTest, MalformedFramingEndsTheConnection) {
	ErrorCapture capture;
	// A negative length other than "none" cannot be read.
	get_with_response("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n");
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTION_ERROR);
	// A header that never ends is cut off at the cap instead of growing without bound.
	client->close();
	peer.instantiate();
	get_with_response("HTTP/1.1 200 OK\r\nX-Long: " + std::string(200000, 'a'));
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTION_ERROR);
	// Shows that reading itself stopped near the cap: of more than 200000 bytes offered, fewer
	// than 70000 were taken from the peer.
	EXPECT_LT(peer->pos, size_t(70000));
	// The peer closes in the middle of the header.
	client->close();
	peer.instantiate();
	peer->eof_at_end = true;
	get_with_response("HTTP/1.1 200 OK\r\nContent-");
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTION_ERROR);
	// The error lasts: polling again reports it anew until the client is closed or connected
	// afresh.
	EXPECT_EQ(client->poll(), ERR_CONNECTION_ERROR);
}

namespace {

// Serves one canned response per request on a loopback TCPServer, in the test's own thread.
struct LoopbackServer {
	Ref<TCPServer> server;
	Ref<StreamPeerTCP> conn;
	std::string request;
	std::vector<std::string> responses;
	// Index of the next response to send; once it reaches the end of the list, further requests
	// get no answer.
	size_t served = 0;

	// Port 0 lets the system pick a free port, so parallel runs do not collide. Zero is returned
	// when listening fails, and callers can test for it.
	int start() {
		server.instantiate();
		return server->listen(0, IPAddress("127.0.0.1")) == OK ? server->get_local_port() : 0;
	}
	// Does one short step and returns, because client and server share a thread: waiting here
	// would keep the client from ever sending. The first successful step only accepts the
	// connection; later ones read what has arrived and may answer. Call it in turn with
	// client->poll().
	void step() {
		if (conn.is_null()) {
			conn = server->take_connection();
			return;
		}
		uint8_t buf[4096];
		int got = 0;
		conn->get_partial_data(buf, sizeof(buf), got);
		request.append(reinterpret_cast<char *>(buf), size_t(got));
		// A request counts as complete at its blank line, so this suits requests without a body.
		// The text is cleared before answering, so that the same request is not answered twice.
		if (request.find("\r\n\r\n") != std::string::npos && served < responses.size()) {
			request.clear();
			const std::string &r = responses[served++];
			conn->put_data(reinterpret_cast<const uint8_t *>(r.data()), int(r.size()));
		}
	}
};

} // namespace

TEST_F(HTTPTest, FetchesFromALoopbackServerAndReusesTheConnection) {
	LoopbackServer srv;
	const int port = srv.start();
	ASSERT_NE(port, 0);
	srv.responses.push_back("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n");
	srv.responses.push_back("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
	ASSERT_EQ(client->connect_to_host("127.0.0.1", port), OK);
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		srv.step();
		return client->get_status() == HTTPClient::STATUS_CONNECTED;
	}));
	ASSERT_EQ(client->request(HTTPClient::METHOD_GET, "/start", Vector<String>(), nullptr, 0), OK);
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		srv.step();
		return client->get_status() != HTTPClient::STATUS_REQUESTING;
	}));
	EXPECT_EQ(client->get_response_code(), 302);
	Callable::CallError ce;
	const Dictionary headers = client->callp("get_response_headers_as_dictionary", nullptr, 0, ce);
	EXPECT_EQ(String(headers["Location"]), String("/next"));
	// Even an empty body has to be read once: that read moves the client out of the body state, so
	// that it can take the next request.
	client->read_response_body_chunk();
	ASSERT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);

	// The redirect is followed on the same connection.
	ASSERT_EQ(client->request(HTTPClient::METHOD_GET, "/next", Vector<String>(), nullptr, 0), OK);
	std::string body;
	// step() keeps the one connection it accepted, so a client that opened a second one would get
	// no answer and this wait would run out.
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		srv.step();
		if (client->get_status() == HTTPClient::STATUS_BODY) {
			const PackedByteArray piece = client->read_response_body_chunk();
			body.append(reinterpret_cast<const char *>(piece.ptr()), size_t(piece.size()));
		}
		return client->get_status() == HTTPClient::STATUS_CONNECTED;
	}));
	EXPECT_EQ(client->get_response_code(), 200);
	EXPECT_EQ(body, "abc");
}

TEST_F(HTTPTest, ScriptMadeClientFetchesFromPythonHttpServer) {
	// Makes the class known by name, which the instantiate call below needs.
	ClassDB::register_custom_instance_class<HTTPClient>();
	TempFolder folder;
	// At 70000 bytes the content is larger than one default read of 65536, so it has to be put
	// together from several pieces.
	std::string content(70000, 'x');
	for (size_t i = 0; i < content.size(); i++) {
		// The pattern repeats every 251 bytes, which does not divide any power-of-two buffer size,
		// so a block that is lost or out of place changes the comparison.
		content[i] = char(i * 31 % 251);
	}
	{
		// The inner scope closes the file, and so flushes it, before the server process is
		// started.
		std::ofstream f(folder.join("data.bin"), std::ios::binary);
		f.write(content.data(), std::streamsize(content.size()));
	}
	// http.server answers one GET (HTTP/1.0: a length, then it closes) and exits.
	PythonPeer py(
			"import http.server,functools,os,sys\n"
			"h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=\"" + folder.get() + "\")\n"
			"http.server.SimpleHTTPRequestHandler.log_message=lambda *a: None\n"
			"s=http.server.HTTPServer((\"127.0.0.1\",0),h); s.timeout=5\n"
			"print(s.server_address[1], flush=True)\n"
			"s.handle_request()\n");
	// The first line the process prints is its port. An empty line means the server did not come
	// up, and stoi below would throw on it.
	ASSERT_FALSE(py.first_line.empty());
	Object *made = ClassDB::instantiate("HTTPClient");
	ASSERT_NE(made, nullptr);
	// This reference keeps the object alive; the raw pointer beside it is used for calls by name
	// and is valid only as long as the reference is held.
	Ref<HTTPClient> script_client(Object::down_cast<HTTPClient>(made));
	EXPECT_EQ(String(made->get_class()), String("HTTPClient"));
	EXPECT_TRUE(made->is_class("HTTPClient"));
	Callable::CallError ce;
	const Variant host = "127.0.0.1";
	const Variant port = std::stoi(py.first_line);
	// The array holds pointers to the variants, so these must outlive the call.
	const Variant *args[2] = { &host, &port };
	ASSERT_EQ(int(made->callp("connect_to_host", args, 2, ce)), int(OK));
	ASSERT_TRUE(poll_until([&]() {
		made->callp("poll", nullptr, 0, ce);
		return int(made->callp("get_status", nullptr, 0, ce)) == HTTPClient::STATUS_CONNECTED;
	}));
	const Variant method = int(HTTPClient::METHOD_GET);
	const Variant url = "/data.bin";
	const Variant headers = PackedStringArray();
	const Variant *rargs[3] = { &method, &url, &headers };
	ASSERT_EQ(int(made->callp("request", rargs, 3, ce)), int(OK));
	std::string body;
	ASSERT_TRUE(poll_until([&]() {
		made->callp("poll", nullptr, 0, ce);
		const int st = int(made->callp("get_status", nullptr, 0, ce));
		if (st == HTTPClient::STATUS_BODY) {
			const PackedByteArray piece = made->callp("read_response_body_chunk", nullptr, 0, ce);
			body.append(reinterpret_cast<const char *>(piece.ptr()), size_t(piece.size()));
		}
		// The server closes after its answer, so the loop does not insist on a particular final
		// state; it only waits until the client is neither requesting nor reading a body.
		return st != HTTPClient::STATUS_BODY && st != HTTPClient::STATUS_REQUESTING;
	}));
	EXPECT_EQ(script_client->get_response_code(), 200);
	EXPECT_EQ(body.size(), content.size());
	// Compared as a plain condition so that a failure does not print 70000 binary bytes; the size
	// check above gives the readable hint.
	EXPECT_TRUE(body == content);
}

TEST_F(HTTPTest, IPv6HostsAreBracketedInTheHostLine) {
	if (!ipv6_loopback_available()) {
		GTEST_SKIP() << "::1 cannot be bound here";
	}
	Ref<TCPServer> server;
	server.instantiate();
	ASSERT_EQ(server->listen(0, IPAddress("::1")), OK);
	const int port = server->get_local_port();
	ASSERT_EQ(client->connect_to_host("::1", port), ERR_INVALID_PARAMETER); // Three characters: too short.
	// Brackets set the address apart, since its own colons could otherwise be taken for the one
	// before a port.
	ASSERT_EQ(client->connect_to_host("http://[0:0:0:0:0:0:0:1]", port), OK);
	Ref<StreamPeerTCP> conn;
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		if (conn.is_null()) {
			conn = server->take_connection();
		}
		return conn.is_valid() && client->get_status() == HTTPClient::STATUS_CONNECTED;
	}));
	ASSERT_EQ(client->request(HTTPClient::METHOD_GET, "/", Vector<String>(), nullptr, 0), OK);
	// The client is polled here for the last time: the loop below only reads on the server side,
	// so the request has to leave with this call.
	client->poll();
	std::string request;
	ASSERT_TRUE(poll_until([&]() {
		uint8_t buf[1024];
		int got = 0;
		conn->get_partial_data(buf, sizeof(buf), got);
		request.append(reinterpret_cast<char *>(buf), size_t(got));
		return request.find("\r\n\r\n") != std::string::npos;
	}));
	// The port is not the default for HTTP, so it has to appear, after the closing bracket.
	EXPECT_NE(request.find("\r\nHost: [0:0:0:0:0:0:0:1]:" + std::to_string(port) + "\r\n"), std::string::npos) << request;
}

TEST_F(HTTPTest, PlainRequestsThroughAnHttpProxyUseTheAbsoluteForm) {
	LoopbackServer proxy;
	const int port = proxy.start();
	ASSERT_NE(port, 0);
	proxy.responses.push_back("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
	client->set_http_proxy("127.0.0.1", port);
	// The target is only text in the request: the connection goes to the loopback proxy.
	ASSERT_EQ(client->connect_to_host("10.1.2.3", 8080), OK);
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		proxy.step();
		return client->get_status() == HTTPClient::STATUS_CONNECTED;
	}));
	ASSERT_EQ(client->request(HTTPClient::METHOD_GET, "/form", Vector<String>(), nullptr, 0), OK);
	std::string seen;
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		// step() is used only to accept the connection. After that the test reads the bytes
		// itself, because step() would clear the request text as soon as it was complete.
		if (proxy.conn.is_valid()) {
			uint8_t buf[4096];
			int got = 0;
			proxy.conn->get_partial_data(buf, sizeof(buf), got);
			seen.append(reinterpret_cast<char *>(buf), size_t(got));
		} else {
			proxy.step();
		}
		return seen.find("\r\n\r\n") != std::string::npos;
	}));
	// A proxy has to learn the target from the request line, so the full address stands there, and
	// the Host line names the target as well, not the proxy.
	EXPECT_EQ(seen.substr(0, seen.find("\r\n")), "GET http://10.1.2.3:8080/form HTTP/1.1");
	EXPECT_NE(seen.find("\r\nHost: 10.1.2.3:8080\r\n"), std::string::npos);
}

namespace {

// A TLS stream that passes bytes through unchanged and is connected at once: enough to drive
// the client's tunnel and handshake steps without a TLS library.
class PassThroughTLS : public StreamPeerTLS {
	ZCLASS(PassThroughTLS, StreamPeerTLS);

	Ref<StreamPeer> base;
	Status status = STATUS_DISCONNECTED;

public:
	// Static because the client makes its own instance through the factory, and the test never
	// gets hold of it.
	static String last_common_name;

	static StreamPeerTLS *make(bool) { return memnew(PassThroughTLS); }
	// Sets the factory that StreamPeerTLS makes its instances with. Null restores the state in
	// which no TLS is available.
	static void install(bool p_on) { _create = p_on ? &PassThroughTLS::make : nullptr; }

	void poll() override {}
	Error accept_stream(Ref<StreamPeer>, const Ref<TLSOptions> &) override { return ERR_UNAVAILABLE; }
	// Reports success at once and keeps the given stream, so no handshake bytes are exchanged. The
	// name it was given is stored for the test to check.
	Error connect_to_stream(Ref<StreamPeer> p_base, const String &p_common_name, const Ref<TLSOptions> &) override {
		base = p_base;
		last_common_name = p_common_name;
		status = STATUS_CONNECTED;
		return OK;
	}
	Status get_status() const override { return status; }
	Ref<StreamPeer> get_stream() const override { return base; }
	void disconnect_from_stream() override {
		base.unref();
		status = STATUS_DISCONNECTED;
	}
	// The data calls below use base without a check, so they may be made only between
	// connect_to_stream and disconnect_from_stream.
	Error put_data(const uint8_t *p_data, int p_bytes) override { return base->put_data(p_data, p_bytes); }
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override { return base->put_partial_data(p_data, p_bytes, r_sent); }
	Error get_data(uint8_t *p_buffer, int p_bytes) override { return base->get_data(p_buffer, p_bytes); }
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override { return base->get_partial_data(p_buffer, p_bytes, r_received); }
	int get_available_bytes() const override { return base->get_available_bytes(); }
};

String PassThroughTLS::last_common_name;

// Ties the factory to a scope, so it is removed even when a failed ASSERT leaves the test early;
// later tests would otherwise still find a TLS implementation.
struct TLSInstall {
	TLSInstall() { PassThroughTLS::install(true); }
	~TLSInstall() { PassThroughTLS::install(false); }
};

} // namespace

TEST_F(HTTPTest, HttpsThroughAProxyTunnel) {
	{
		// Without a TLS implementation, HTTPS is refused.
		ErrorCapture capture;
		// This must come before the factory is installed. The refusal is immediate, without trying
		// to connect.
		EXPECT_EQ(client->connect_to_host("https://10.1.2.3"), ERR_UNAVAILABLE);
		EXPECT_EQ(said(capture.errors.back()), "HTTPS is not available in this build.");
	}
	// Stays in force for the rest of the test, so every case below finds a TLS implementation.
	TLSInstall tls;
	// The hosts carry no port, so the tunnel line shows the HTTPS default, 443. The third case
	// repeats the first host, but the proxy answers 407 instead of 200, and the client must give
	// up without reaching the target.
	struct Case {
		const char *host;
		const char *answer;
		const char *connect_line;
		HTTPClient::Status status;
	} cases[] = {
		{ "https://10.1.2.3", "HTTP/1.1 200 Connection established\r\n\r\n", "CONNECT 10.1.2.3:443 HTTP/1.1", HTTPClient::STATUS_CONNECTED },
		{ "https://[0:0:0:0:0:0:0:1]", "HTTP/1.1 200 OK\r\n\r\n", "CONNECT [0:0:0:0:0:0:0:1]:443 HTTP/1.1", HTTPClient::STATUS_CONNECTED },
		{ "https://10.1.2.3", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "CONNECT 10.1.2.3:443 HTTP/1.1", HTTPClient::STATUS_CANT_CONNECT },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.host);
		LoopbackServer proxy;
		const int port = proxy.start();
		proxy.responses.push_back(c.answer);
		std::string seen;
		client->set_https_proxy("127.0.0.1", port);
		ASSERT_EQ(client->connect_to_host(c.host), OK);
		ASSERT_TRUE(poll_until([&]() {
			client->poll();
			// Collects the tunnel request until its blank line and then answers once. The check on
			// seen stops further reads, so nothing sent after the tunnel opens gets mixed into the
			// text compared below.
			if (proxy.conn.is_valid() && seen.find("\r\n\r\n") == std::string::npos) {
				uint8_t buf[4096];
				int got = 0;
				proxy.conn->get_partial_data(buf, sizeof(buf), got);
				seen.append(reinterpret_cast<char *>(buf), size_t(got));
				if (seen.find("\r\n\r\n") != std::string::npos) {
					proxy.conn->put_data(reinterpret_cast<const uint8_t *>(c.answer), int(strlen(c.answer)));
				}
			} else if (proxy.conn.is_null()) {
				proxy.step();
			}
			const HTTPClient::Status st = client->get_status();
			return st != HTTPClient::STATUS_CONNECTING && st != HTTPClient::STATUS_RESOLVING;
		}));
		EXPECT_EQ(seen.substr(0, seen.find("\r\n")), c.connect_line);
		EXPECT_EQ(client->get_status(), c.status);
		if (c.status == HTTPClient::STATUS_CONNECTED) {
			// The certificate name is the target's, not the proxy's.
			EXPECT_TRUE(PassThroughTLS::last_common_name == "10.1.2.3" || PassThroughTLS::last_common_name == "0:0:0:0:0:0:0:1");
		} else {
			// The failed state lasts as well: another poll reports the same error instead of
			// trying again.
			EXPECT_EQ(client->poll(), ERR_CANT_CONNECT);
		}
		client->close();
		// An empty host and port -1 remove the proxy. Each round listens on a new port, and the
		// old server ends with the round.
		client->set_https_proxy("", -1);
	}
}

namespace {

// Resolves "two.test" to ::1 then 127.0.0.1, and nothing else.
class TwoAddressIP : public IP {
	ZCLASS(TwoAddressIP, IP);

public:
	void lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type) const override {
		// For other names the list is left empty, which the client has to treat as a failed
		// lookup.
		if (p_hostname == "two.test") {
			r_addresses.push_back(IPAddress("::1"));
			r_addresses.push_back(IPAddress("127.0.0.1"));
		}
	}
	void get_local_interfaces(HashMap<String, Interface_Info> *) const override {}
};

} // namespace

TEST_F(HTTPTest, ResolvesAndFallsBackOverTheAddresses) {
	// The resolver is never handed to the client: creating it is what puts it in use, so it has to
	// exist before connect_to_host.
	TwoAddressIP *ip = memnew(TwoAddressIP);
	LoopbackServer srv;
	const int port = srv.start(); // Listens on 127.0.0.1 only: ::1 refuses.
	ASSERT_NE(port, 0);
	ASSERT_EQ(client->connect_to_host("two.test", port), OK);
	// The call returns before the name is resolved; the addresses are taken up during later polls.
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_RESOLVING);
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		srv.step();
		const HTTPClient::Status st = client->get_status();
		// Both waiting states are covered, because after the refusal by ::1 the client has to go
		// on to the second address before it settles.
		return st != HTTPClient::STATUS_RESOLVING && st != HTTPClient::STATUS_CONNECTING;
	}));
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CONNECTED);
	// The system can complete a TCP connection before the server accepts it, so the client may be
	// connected while its counterpart is still queued. Either form counts.
	EXPECT_TRUE(srv.conn.is_valid() || srv.server->is_connection_available());

	// A name without addresses: cannot resolve, and stays so until the next connect.
	ASSERT_EQ(client->connect_to_host("none.test", port), OK);
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		return client->get_status() != HTTPClient::STATUS_RESOLVING;
	}));
	EXPECT_EQ(client->get_status(), HTTPClient::STATUS_CANT_RESOLVE);
	EXPECT_EQ(client->poll(), ERR_CANT_RESOLVE);
	client->close();
	// Deleted only after the client is closed, so that no lookup is still running on its behalf.
	memdelete(ip);
}
