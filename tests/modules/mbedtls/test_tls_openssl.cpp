// TLS over loopback TCP against the openssl program: our client (over the engine's TCP stream
// peer) fetches a page from `openssl s_server -www`, sees its close notice, and cannot reach a
// server that only speaks TLS 1.3; `openssl s_client` verifies our server's certificate chain
// and name and exchanges data with it. Every process and socket is local and bounded in time.
#include "modules/mbedtls/crypto_mbedtls.h"
#include "modules/mbedtls/stream_peer_mbedtls.h"

#include "core/io/stream_peer_tcp.h"
#include "drivers/unix/net_socket_unix.h"
#include "tests/error_capture.h"
#include "tests/modules/mbedtls/openssl_fixtures.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace mbedtls_test;

namespace {

// A free loopback port (bound then released).
int free_port() {
	const int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	// sin_port stays 0 from the zero initialisation, so bind makes the kernel pick an unused port.
	// getsockname then writes the chosen number back into addr, in network byte order, hence the
	// ntohs on return.
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	socklen_t len = sizeof(addr);
	getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
	close(fd);
	return ntohs(addr.sin_port);
}

// A shell command run in the background, killed (with its group) when this goes.
class Background {
	// The child's process id in the parent. It is -1 when fork failed, and the destructor's test
	// then skips the kills and the wait.
	pid_t pid = -1;

public:
	explicit Background(const std::string &p_command) {
		pid = fork();
		if (pid == 0) {
			// The child leads a new process group whose id equals its own pid. Killing that group
			// reaches the shell and what it started, such as both sides of a pipe, without
			// touching the test program's own group.
			setpgid(0, 0);
			execl("/bin/sh", "sh", "-c", p_command.c_str(), static_cast<char *>(nullptr));
			// Reached only when execl fails. _exit leaves without running the exit handlers or
			// flushing the stdio buffers the child inherited from the test program.
			_exit(127);
		}
	}
	~Background() {
		if (pid > 0) {
			// A negative id signals the whole group. The second kill covers a child that has not
			// yet run setpgid, when no such group exists, and waitpid then reaps the child so that
			// no zombie stays behind.
			kill(-pid, SIGKILL);
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	Background(const Background &) = delete;
	Background &operator=(const Background &) = delete;
};

// Waits until something listens on the port (bounded).
bool wait_listening(int p_port) {
	// 300 tries with 10 ms pauses give the server about 3 seconds to start. Each try opens a new
	// socket, as one whose connect failed cannot be relied on for another attempt. The successful
	// try is a real connection, which the server sees open and close without a handshake.
	for (int i = 0; i < 300; i++) {
		const int fd = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_port = htons(uint16_t(p_port));
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
		close(fd);
		if (ok) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

// A connected non-blocking socket as a stream peer (the server side of the s_client test).
class SocketStream : public StreamPeer {
public:
	// Owned by this object once set: the destructor closes it, so nobody else may. -1 means no
	// socket.
	int fd = -1;
	~SocketStream() override {
		if (fd >= 0) {
			close(fd);
		}
	}
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override {
		// MSG_NOSIGNAL turns a write to a closed connection into an ordinary error; without it
		// SIGPIPE would end the whole test program.
		const ssize_t n = send(fd, p_data, size_t(p_bytes), MSG_NOSIGNAL);
		if (n < 0) {
			r_sent = 0;
			// A full send buffer is not a failure: the caller gets OK with 0 bytes sent and can
			// try again later. Other errors mean the connection is lost.
			return (errno == EAGAIN || errno == EWOULDBLOCK) ? OK : ERR_CONNECTION_ERROR;
		}
		r_sent = int(n);
		return OK;
	}
	Error put_data(const uint8_t *p_data, int p_bytes) override {
		int sent = 0;
		return put_partial_data(p_data, p_bytes, sent);
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		const ssize_t n = recv(fd, p_buffer, size_t(p_bytes), 0);
		if (n < 0) {
			r_received = 0;
			return (errno == EAGAIN || errno == EWOULDBLOCK) ? OK : ERR_CONNECTION_ERROR;
		}
		// recv gives 0 when the other side has finished sending, but also when 0 bytes were asked
		// for, hence the size test. The end is reported as ERR_FILE_EOF because OK with 0 bytes
		// already means that nothing has arrived yet.
		if (n == 0 && p_bytes > 0) {
			r_received = 0;
			return ERR_FILE_EOF;
		}
		r_received = int(n);
		return OK;
	}
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		int got = 0;
		return get_partial_data(p_buffer, p_bytes, got);
	}
	int get_available_bytes() const override { return 0; }
};

class TLSOpensslTest : public MbedTLSTest {
protected:
	const OpensslFixtures &fx = OpensslFixtures::get();

	void SetUp() override {
		MbedTLSTest::SetUp();
		NetSocketUnix::make_default();
		// As at start-up: clients without a chain of their own trust the OS root store.
		Crypto::load_default_certificates("");
	}

	// Connects our TLS client to 127.0.0.1:p_port and polls until it leaves the handshake.
	Ref<StreamPeerTLS> connect_client(int p_port, const String &p_name, const Ref<TLSOptions> &p_options, Ref<StreamPeerTCP> &r_tcp) {
		r_tcp.instantiate();
		EXPECT_EQ(r_tcp->connect_to_host(IPAddress(127, 0, 0, 1), p_port), OK);
		// The connection may still be under way when connect_to_host returns, so it is polled up
		// to 500 times with 2 ms pauses, about 1 second.
		for (int i = 0; i < 500 && r_tcp->get_status() == StreamPeerTCP::STATUS_CONNECTING; i++) {
			r_tcp->poll();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		EXPECT_EQ(r_tcp->get_status(), StreamPeerTCP::STATUS_CONNECTED);
		Ref<StreamPeerTLS> tls = Ref<StreamPeerTLS>(StreamPeerTLS::create());
		// Lives until the function returns, so it covers both connect_to_stream and the polling,
		// where some tests expect the handshake to fail.
		ErrorCapture quiet;
		// The result is left unchecked on purpose of use: callers judge the outcome by get_status,
		// and for some of them a failure is the expected one.
		tls->connect_to_stream(r_tcp, p_name, p_options);
		// At most 1000 rounds of 2 ms, about 2 seconds. If time runs out the peer is returned
		// still in STATUS_HANDSHAKING, which fails the status checks of the callers.
		for (int i = 0; i < 1000 && tls->get_status() == StreamPeerTLS::STATUS_HANDSHAKING; i++) {
			tls->poll();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return tls;
	}
};

TEST_F(TLSOpensslTest, ClientFetchesAPageAndSeesTheCloseNotice) {
	ASSERT_TRUE(fx.ok);
	const int port = free_port();
	// exec replaces the shell with openssl, so the process that Background kills is the server
	// itself. With -www the server answers a GET with a status page.
	Background server("exec openssl s_server -quiet -accept 127.0.0.1:" + std::to_string(port) + " -cert " + fx.path("cert.crt") + " -key " + fx.path("rsa.key") + " -www >/dev/null 2>&1");
	ASSERT_TRUE(wait_listening(port));
	Ref<StreamPeerTCP> tcp;
	Ref<X509Certificate> trusted = Ref<X509Certificate>(X509Certificate::create());
	// The server's own certificate is loaded as the trusted one, so the chain verifies without any
	// outside authority.
	ASSERT_EQ(trusted->load(String::parse_utf8(fx.path("cert.crt").c_str())), OK);
	Ref<StreamPeerTLS> tls = connect_client(port, "zunar.test", TLSOptions::client(trusted), tcp);
	ASSERT_EQ(tls->get_status(), StreamPeerTLS::STATUS_CONNECTED);
	const std::string request = "GET / HTTP/1.0\r\n\r\n";
	ASSERT_EQ(tls->put_data(reinterpret_cast<const uint8_t *>(request.data()), int(request.size())), OK);
	std::string response;
	// The loop waits for the status to change, not for the end of the page, because the close
	// notice is part of what is tested. It gives up after 2000 rounds.
	for (int i = 0; i < 2000 && tls->get_status() == StreamPeerTLS::STATUS_CONNECTED; i++) {
		tls->poll();
		uint8_t buf[4096];
		int got = 0;
		// The status is checked again because the poll just above may already have ended the
		// session. A read may return OK with got at 0, which appends nothing.
		if (tls->get_status() == StreamPeerTLS::STATUS_CONNECTED && tls->get_partial_data(buf, sizeof(buf), got) == OK) {
			response.append(reinterpret_cast<const char *>(buf), size_t(got));
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	// rfind with position 0 can match only at index 0, so this tests that the response starts with
	// the status line.
	EXPECT_EQ(response.rfind("HTTP/1.0 200 ok", 0), 0u) << response.substr(0, 200);
	EXPECT_NE(response.find("TLSv1.2"), std::string::npos);
	// The server ended the session with a close notice: the peer is disconnected.
	EXPECT_EQ(tls->get_status(), StreamPeerTLS::STATUS_DISCONNECTED);
	EXPECT_TRUE(tls->get_stream().is_null());
}

TEST_F(TLSOpensslTest, NameMismatchAgainstARealServer) {
	ASSERT_TRUE(fx.ok);
	const int port = free_port();
	Background server("exec openssl s_server -quiet -accept 127.0.0.1:" + std::to_string(port) + " -cert " + fx.path("cert.crt") + " -key " + fx.path("rsa.key") + " -www >/dev/null 2>&1");
	ASSERT_TRUE(wait_listening(port));
	Ref<X509Certificate> trusted = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(trusted->load(String::parse_utf8(fx.path("cert.crt").c_str())), OK);
	Ref<StreamPeerTCP> tcp;
	// The certificate is trusted, so the name is the only thing wrong, and the status must say so
	// instead of giving a general error.
	Ref<StreamPeerTLS> tls = connect_client(port, "not-the-name.test", TLSOptions::client(trusted), tcp);
	EXPECT_EQ(tls->get_status(), StreamPeerTLS::STATUS_ERROR_HOSTNAME_MISMATCH);
	Ref<StreamPeerTCP> tcp2;
	// The same wrong name against the same server now connects, which shows that the client's
	// verification stopped the first attempt, not the server.
	Ref<StreamPeerTLS> unsafe = connect_client(port, "not-the-name.test", TLSOptions::client_unsafe(), tcp2);
	EXPECT_EQ(unsafe->get_status(), StreamPeerTLS::STATUS_CONNECTED);
	unsafe->disconnect_from_stream();
}

TEST_F(TLSOpensslTest, ATls13OnlyServerCannotBeReached) {
	ASSERT_TRUE(fx.ok);
	const int port = free_port();
	Background server("exec openssl s_server -quiet -tls1_3 -accept 127.0.0.1:" + std::to_string(port) + " -cert " + fx.path("cert.crt") + " -key " + fx.path("rsa.key") + " -www >/dev/null 2>&1");
	ASSERT_TRUE(wait_listening(port));
	Ref<StreamPeerTCP> tcp;
	// client_unsafe takes certificate and name checks out of the picture, leaving the protocol
	// version as the reason for the failure.
	Ref<StreamPeerTLS> tls = connect_client(port, "zunar.test", TLSOptions::client_unsafe(), tcp);
	EXPECT_EQ(tls->get_status(), StreamPeerTLS::STATUS_ERROR);
}

TEST_F(TLSOpensslTest, OpensslClientVerifiesOurServer) {
	ASSERT_TRUE(fx.ok);
	const int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 again lets the kernel choose, but this socket stays open. Since bind and listen come
	// before the client is started, its connection can queue until accept takes it.
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
	ASSERT_EQ(listen(listener, 1), 0);
	socklen_t len = sizeof(addr);
	getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
	const int port = ntohs(addr.sin_port);

	const std::string out_path = fx.path("s_client.out");
	// -verify_return_error makes s_client give up when verification fails, so data arriving from
	// it shows that the chain and the name were accepted. Error output goes to the same file, for
	// the failure message at the end.
	Background client("(printf 'hello from openssl\\n'; sleep 1) | exec openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -CAfile " + fx.path("cert.crt") + " -verify_hostname zunar.test -verify_return_error -quiet > " + out_path + " 2>&1");
	const int fd = accept(listener, nullptr, nullptr);
	close(listener);
	ASSERT_GE(fd, 0);
	// Adds O_NONBLOCK to the flags already set. On a blocking socket, recv in SocketStream would
	// wait for data and the round limit of the loop below would no longer bound the test.
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	Ref<SocketStream> sock;
	sock.instantiate();
	sock->fd = fd;

	Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKey::create());
	ASSERT_EQ(key->load(String::parse_utf8(fx.path("rsa.key").c_str())), OK);
	Ref<X509Certificate> cert = Ref<X509Certificate>(X509Certificate::create());
	ASSERT_EQ(cert->load(String::parse_utf8(fx.path("cert.crt").c_str())), OK);
	Ref<StreamPeerTLS> server = Ref<StreamPeerTLS>(StreamPeerTLS::create());
	ASSERT_EQ(server->accept_stream(sock, TLSOptions::server(key, cert)), OK);
	std::string received;
	// The text may arrive in several pieces, so reading goes on until the newline that ends it, a
	// lost connection or 2000 rounds.
	for (int i = 0; i < 2000 && received.find('\n') == std::string::npos && server->get_status() == StreamPeerTLS::STATUS_CONNECTED; i++) {
		server->poll();
		uint8_t buf[256];
		int got = 0;
		if (server->get_status() == StreamPeerTLS::STATUS_CONNECTED && server->get_partial_data(buf, sizeof(buf), got) == OK) {
			received.append(reinterpret_cast<const char *>(buf), size_t(got));
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_EQ(received, "hello from openssl\n");
	const std::string reply = "hello from zunar\n";
	ASSERT_EQ(server->put_data(reinterpret_cast<const uint8_t *>(reply.data()), int(reply.size())), OK);
	// The reply has to pass through another process into a file, so the file is read again every 5
	// ms, up to 300 times, about 1.5 seconds.
	for (int i = 0; i < 300 && read_file(out_path).find("hello from zunar") == std::string::npos; i++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	EXPECT_NE(read_file(out_path).find("hello from zunar"), std::string::npos) << read_file(out_path);
	server->disconnect_from_stream();
}

} // namespace
