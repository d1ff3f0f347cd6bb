// HTTPS through the engine's HTTP client over our TLS stream peer: a page from a Python `ssl`
// server on loopback, verified against the server's certificate with its name given as an
// override, directly and through a CONNECT proxy (a small Python relay), and a refused
// certificate.
#include "core/io/http_client.h"
#include "core/io/http_client_tcp.h"
#include "modules/mbedtls/crypto_mbedtls.h"

#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"
#include "tests/modules/mbedtls/openssl_fixtures.h"

using namespace mbedtls_test;

namespace {

// Fetches a page over TLS from a Python server in a child process, driving the engine's HTTP
// client by polling. Each test starts a new server from server_script, because one handles a
// single request; it takes the port from the first line printed, chooses which certificate to
// trust and calls get. The body and status that get returns tell a verified page from a refused
// handshake. In the proxy test a second Python process relays the encrypted bytes.
class HTTPSTest : public MbedTLSTest {
protected:
	const OpensslFixtures &fx = OpensslFixtures::get();

	// The base SetUp goes first because it creates the OS object and starts the TLS module;
	// sockets and the default HTTP client come on top of that.
	void SetUp() override {
		MbedTLSTest::SetUp();
		register_unix_sockets();
		HTTPClientTCP::make_default();
	}

	// A Python HTTPS server answering one GET with a fixed body, then exiting.
	std::string server_script() const {
		// Binding to port 0 lets the system pick a free port. It is printed only once the socket
		// is listening and wrapped in TLS, so a client that has read the line can connect at once.
		// The flush is needed because output to a pipe is otherwise held back.
		return "import http.server,ssl\n"
			   "class H(http.server.BaseHTTPRequestHandler):\n"
			   "  def do_GET(self):\n"
			   "    b=(\"secure page for \"+self.path).encode()\n"
			   "    self.send_response(200); self.send_header(\"Content-Length\",str(len(b))); self.end_headers(); self.wfile.write(b)\n"
			   "  def log_message(self,*a): pass\n"
			   "s=http.server.HTTPServer((\"127.0.0.1\",0),H); s.timeout=5\n"
			   "c=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(\"" +
				fx.path("cert.crt") + "\",\"" + fx.path("rsa.key") + "\")\n"
															   "s.socket=c.wrap_socket(s.socket,server_side=True)\n"
															   "print(s.server_address[1],flush=True)\n"
															   "s.handle_request()\n";
	}

	// Runs one GET and returns the body ("" and the status on failure).
	std::string get(Ref<HTTPClient> p_client, const std::string &p_host, int p_port, const Ref<TLSOptions> &p_options, int &r_status) {
		// Stays -1 if the connection cannot even be started, which sets that apart from a status
		// reported by the client.
		r_status = -1;
		if (p_client->connect_to_host(String::parse_utf8(p_host.c_str()), p_port, p_options) != OK) {
			return "";
		}
		// The client moves on only when polled. The wait ends at any state other than resolving or
		// connecting, so failures end it as well and the check after it sorts them out.
		poll_until([&]() {
			p_client->poll();
			const HTTPClient::Status st = p_client->get_status();
			return st != HTTPClient::STATUS_RESOLVING && st != HTTPClient::STATUS_CONNECTING;
		});
		r_status = p_client->get_status();
		if (p_client->get_status() != HTTPClient::STATUS_CONNECTED) {
			return "";
		}
		// If this fails, the body is empty and r_status still holds STATUS_CONNECTED.
		if (p_client->request(HTTPClient::METHOD_GET, "/page", Vector<String>(), nullptr, 0) != OK) {
			return "";
		}
		std::string body;
		poll_until([&]() {
			p_client->poll();
			const HTTPClient::Status st = p_client->get_status();
			// The body arrives in pieces over several polls; an empty piece adds nothing. The loop
			// goes on while the request is under way or body data is still due.
			if (st == HTTPClient::STATUS_BODY) {
				const PackedByteArray piece = p_client->read_response_body_chunk();
				body.append(reinterpret_cast<const char *>(piece.ptr()), size_t(piece.size()));
			}
			return st != HTTPClient::STATUS_BODY && st != HTTPClient::STATUS_REQUESTING;
		});
		// From here r_status is the HTTP response code, such as 200, and no longer a client state.
		// Callers tell them apart by the outcome they expect.
		r_status = p_client->get_response_code();
		return body;
	}
};

TEST_F(HTTPSTest, PageFromAPythonTlsServer) {
	ASSERT_TRUE(fx.ok);
	PythonPeer py(server_script());
	ASSERT_FALSE(py.first_line.empty());
	Ref<X509Certificate> trusted = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(trusted->load(String::parse_utf8(fx.path("cert.crt").c_str())), OK);
	Ref<HTTPClient> client = Ref<HTTPClient>(HTTPClient::create());
	int status = 0;
	const std::string body = get(client, "https://127.0.0.1", std::stoi(py.first_line), TLSOptions::client(trusted, "zunar.test"), status);
	EXPECT_EQ(status, 200);
	EXPECT_EQ(body, "secure page for /page");
	client->close();
}

TEST_F(HTTPSTest, UntrustedServerIsRefused) {
	ASSERT_TRUE(fx.ok);
	PythonPeer py(server_script());
	ASSERT_FALSE(py.first_line.empty());
	Ref<X509Certificate> other = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(other->load(String::parse_utf8(fx.path("other.crt").c_str())), OK);
	Ref<HTTPClient> client = Ref<HTTPClient>(HTTPClient::create());
	int status = 0;
	ErrorCapture quiet;
	// The name override is the right one, so the unrelated certificate is the only reason for the
	// refusal.
	const std::string body = get(client, "https://127.0.0.1", std::stoi(py.first_line), TLSOptions::client(other, "zunar.test"), status);
	EXPECT_EQ(body, "");
	EXPECT_EQ(status, HTTPClient::STATUS_TLS_HANDSHAKE_ERROR);
	client->close();
}

TEST_F(HTTPSTest, PageThroughAConnectProxy) {
	ASSERT_TRUE(fx.ok);
	PythonPeer py(server_script());
	ASSERT_FALSE(py.first_line.empty());
	// A relay that answers one CONNECT and then copies bytes both ways until either side closes.
	PythonPeer proxy(
			"import socket,select\n"
			"l=socket.socket(); l.bind((\"127.0.0.1\",0)); l.listen(1)\n"
			"print(l.getsockname()[1],flush=True)\n"
			"l.settimeout(5); c,_=l.accept(); c.settimeout(5)\n"
			"h=b\"\"\n"
			"while b\"\\r\\n\\r\\n\" not in h: h+=c.recv(1)\n"
			"line=h.split(b\"\\r\\n\")[0].split()\n"
			"host,port=line[1].rsplit(b\":\",1)\n"
			"u=socket.create_connection((host.decode(),int(port)),5)\n"
			"c.sendall(b\"HTTP/1.1 200 Connection established\\r\\n\\r\\n\")\n"
			"print(line[0].decode()+\" \"+line[1].decode(),flush=True)\n"
			"s=[c,u]\n"
			"while True:\n"
			"  r,_,_=select.select(s,[],[],5)\n"
			"  if not r: break\n"
			"  done=False\n"
			"  for x in r:\n"
			"    d=x.recv(65536)\n"
			"    if not d: done=True; break\n"
			"    (u if x is c else c).sendall(d)\n"
			"  if done: break\n");
	ASSERT_FALSE(proxy.first_line.empty());
	Ref<X509Certificate> trusted = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(trusted->load(String::parse_utf8(fx.path("cert.crt").c_str())), OK);
	Ref<HTTPClient> client = Ref<HTTPClient>(HTTPClient::create());
	// Set before get, as the proxy has to be known when the connection starts.
	client->set_https_proxy("127.0.0.1", std::stoi(proxy.first_line));
	int status = 0;
	// Host and port are still those of the page's server. The relay has no certificate and only
	// copies bytes, so the certificate verified is the one at the far end.
	const std::string body = get(client, "https://127.0.0.1", std::stoi(py.first_line), TLSOptions::client(trusted, "zunar.test"), status);
	EXPECT_EQ(status, 200);
	EXPECT_EQ(body, "secure page for /page");
	// Closing first gives the relay an end of stream, which lets it leave its copy loop before its
	// output is collected below.
	client->close();
	// The relay prints the request it received, which proves that the page came through it and not
	// by a direct connection.
	EXPECT_EQ(proxy.finish(), "CONNECT 127.0.0.1:" + py.first_line + "\n");
}

} // namespace
