// DTLS over loopback UDP: our client against our server through a UDP server (the first hello
// answered with a cookie request, the retried hello connecting), packets both ways, close
// notices, a datagram too large for the library dropped, set-up refusals, and our client
// completing a verified handshake with `openssl s_server -dtls1_2`.
#include "modules/mbedtls/dtls_server_mbedtls.h"
#include "modules/mbedtls/packet_peer_mbed_dtls.h"

#include "core/io/udp_server.h"
#include "drivers/unix/net_socket_unix.h"
#include "tests/error_capture.h"
#include "tests/modules/mbedtls/openssl_fixtures.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace mbedtls_test;

namespace {

// One key and one certificate serve both sides: the server presents the certificate, and the
// client is given the same one as its trusted chain.
class DTLSTest : public MbedTLSTest {
protected:
	const OpensslFixtures &fx = OpensslFixtures::get();
	Ref<CryptoKey> key;
	Ref<X509Certificate> cert;

	void SetUp() override {
		MbedTLSTest::SetUp();
		// The socket implementation has to be installed before a test opens its first UDP peer or
		// server.
		NetSocketUnix::make_default();
		key = Ref<CryptoKey>(CryptoKey::create());
		cert = Ref<X509Certificate>(X509Certificate::create());
		// Without the fixtures both objects stay empty, and the tests then stop at their own fx.ok
		// check.
		if (fx.ok) {
			key->load_from_string(String::parse_utf8(fx.rsa_key.c_str()));
			cert->load_from_string(String::parse_utf8(fx.cert.c_str()));
		}
	}
	void TearDown() override {
		// The key and certificate are backend objects, so they are released before the base class
		// tears its part down.
		key.unref();
		cert.unref();
		MbedTLSTest::TearDown();
	}
};

// A UDP server with a DTLS server over it, and the peers it has handed out.
struct LoopbackServer {
	Ref<UDPServer> udp;
	Ref<DTLSServer> dtls;
	Vector<Ref<PacketPeerDTLS>> peers;
	// Holds the status that the first eight connections had right after being taken. taken keeps
	// counting beyond eight, so it, and not the array size, tells how many there were.
	int first_statuses[8] = {};
	int taken = 0;

	// The order lets a datagram go the whole way in one round: the UDP server sorts what arrived
	// by sender, new senders become DTLS peers, and then the kept peers are polled, including one
	// added a moment ago.
	void poll() {
		udp->poll();
		while (udp->is_connection_available()) {
			Ref<PacketPeerDTLS> peer = dtls->take_connection(udp->take_connection());
			if (taken < 8) {
				first_statuses[taken] = peer->get_status();
			}
			taken++;
			// A peer that answered with a cookie request is already in STATUS_ERROR and is not
			// kept. Dropping it also releases its UDP peer, which lets the retried hello from the
			// same address show up as a new connection.
			if (peer->get_status() == PacketPeerDTLS::STATUS_HANDSHAKING) {
				peers.push_back(peer);
			}
		}
		for (int64_t i = 0; i < peers.size(); i++) {
			peers.write[i]->poll();
		}
	}
};

TEST_F(DTLSTest, ClientAndServerConnectThroughTheCookieExchange) {
	ASSERT_TRUE(fx.ok);
	EXPECT_TRUE(PacketPeerDTLS::is_available());
	EXPECT_TRUE(DTLSServer::is_available());
	LoopbackServer server;
	server.udp.instantiate();
	// Port 0 lets the system choose a free port, which the client reads back through
	// get_local_port().
	ASSERT_EQ(server.udp->listen(0, IPAddress(127, 0, 0, 1)), OK);
	server.dtls = Ref<DTLSServer>(DTLSServer::create());
	ASSERT_EQ(server.dtls->setup(TLSOptions::server(key, cert)), OK);

	Ref<PacketPeerUDP> udp;
	udp.instantiate();
	ASSERT_EQ(udp->connect_to_host(IPAddress(127, 0, 0, 1), server.udp->get_local_port()), OK);
	Ref<PacketPeerDTLS> client = Ref<PacketPeerDTLS>(PacketPeerDTLS::create());
	EXPECT_EQ(client->get_status(), PacketPeerDTLS::STATUS_DISCONNECTED);
	EXPECT_EQ(client->get_max_packet_size(), 488);
	ErrorCapture errors;
	ASSERT_EQ(client->connect_to_peer(udp, "zunar.test", TLSOptions::client(cert)), OK);
	// Both ends run on this thread and advance only when polled, so the loop alternates them. It
	// needs both to be connected, because one side finishes before the other. The size test guards
	// peers[0] while no peer has been kept. With 500 microseconds a round, the limit is at least
	// one second.
	for (int i = 0; i < 2000 && !(client->get_status() == PacketPeerDTLS::STATUS_CONNECTED && server.peers.size() && server.peers[0]->get_status() == PacketPeerDTLS::STATUS_CONNECTED); i++) {
		client->poll();
		server.poll();
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	ASSERT_EQ(client->get_status(), PacketPeerDTLS::STATUS_CONNECTED);
	// Two or more connections were taken but one was kept: the hello without a cookie counts in
	// taken and leaves nothing in peers.
	ASSERT_EQ(server.peers.size(), 1);
	Ref<PacketPeerDTLS> peer = server.peers[0];
	ASSERT_EQ(peer->get_status(), PacketPeerDTLS::STATUS_CONNECTED);
	// The first hello had no cookie: that server-side peer ended in an error, silently.
	EXPECT_GE(server.taken, 2);
	EXPECT_EQ(server.first_statuses[0], PacketPeerDTLS::STATUS_ERROR);
	// The streamed text is evaluated only when the expectation fails, so front() is not called on
	// an empty list.
	EXPECT_TRUE(errors.errors.empty()) << errors.errors.front().message;

	// Packets both ways, one record each.
	const std::string a = "first packet", b = "second packet";
	ASSERT_EQ(client->put_packet(reinterpret_cast<const uint8_t *>(a.data()), int(a.size())), OK);
	ASSERT_EQ(client->put_packet(reinterpret_cast<const uint8_t *>(b.data()), int(b.size())), OK);
	// A null pointer is accepted together with size 0, and the call succeeds.
	EXPECT_EQ(client->put_packet(nullptr, 0), OK);
	std::vector<std::string> got;
	for (int i = 0; i < 1000 && got.size() < 2; i++) {
		// Both polls are needed: the UDP server owns the socket and hands datagrams to its peers,
		// and the DTLS peer then decrypts what it was handed.
		server.udp->poll();
		peer->poll();
		while (peer->get_available_packet_count() > 0) {
			// The count is 1 even though two packets were sent, since the peer offers one
			// decrypted record at a time. A caller has to go on polling to reach the next one.
			EXPECT_EQ(peer->get_available_packet_count(), 1);
			const uint8_t *buf = nullptr;
			int size = 0;
			ASSERT_EQ(peer->get_packet(&buf, size), OK);
			// The pointer comes from the peer and not from a buffer of ours, so the bytes are
			// copied out before the peer is asked for anything else.
			got.emplace_back(reinterpret_cast<const char *>(buf), size_t(size));
		}
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	ASSERT_EQ(got.size(), 2u);
	EXPECT_EQ(got[0], a);
	EXPECT_EQ(got[1], b);

	const std::string reply = "reply";
	ASSERT_EQ(peer->put_packet(reinterpret_cast<const uint8_t *>(reply.data()), int(reply.size())), OK);
	std::string back;
	// The status is part of the condition so that a lost connection ends the wait at once instead
	// of using up the rounds.
	for (int i = 0; i < 1000 && back.empty() && client->get_status() == PacketPeerDTLS::STATUS_CONNECTED; i++) {
		client->poll();
		if (client->get_available_packet_count() > 0) {
			const uint8_t *buf = nullptr;
			int size = 0;
			ASSERT_EQ(client->get_packet(&buf, size), OK);
			back.assign(reinterpret_cast<const char *>(buf), size_t(size));
		}
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	EXPECT_EQ(back, reply);

	// The client closes: the server side sees the notice and disconnects.
	client->disconnect_from_peer();
	EXPECT_EQ(client->get_status(), PacketPeerDTLS::STATUS_DISCONNECTED);
	// The client is disconnected immediately, but its notice travels as a datagram, so the server
	// side learns of it through polling.
	for (int i = 0; i < 1000 && peer->get_status() == PacketPeerDTLS::STATUS_CONNECTED; i++) {
		server.udp->poll();
		peer->poll();
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	// An orderly close ends in STATUS_DISCONNECTED. STATUS_ERROR here would mean the notice was
	// taken for a failure.
	EXPECT_EQ(peer->get_status(), PacketPeerDTLS::STATUS_DISCONNECTED);
}

TEST_F(DTLSTest, OversizedDatagramIsDroppedNotCopied) {
	ASSERT_TRUE(fx.ok);
	// A client whose UDP peer receives one 30000-byte datagram before the server's answer: the
	// datagram goes, the handshake with the answer that follows still works.
	LoopbackServer server;
	server.udp.instantiate();
	ASSERT_EQ(server.udp->listen(0, IPAddress(127, 0, 0, 1)), OK);
	server.dtls = Ref<DTLSServer>(DTLSServer::create());
	ASSERT_EQ(server.dtls->setup(TLSOptions::server(key, cert)), OK);
	Ref<PacketPeerUDP> udp;
	udp.instantiate();
	ASSERT_EQ(udp->connect_to_host(IPAddress(127, 0, 0, 1), server.udp->get_local_port()), OK);
	Ref<PacketPeerDTLS> client = Ref<PacketPeerDTLS>(PacketPeerDTLS::create());
	ErrorCapture quiet;
	ASSERT_EQ(client->connect_to_peer(udp, "zunar.test", TLSOptions::client(cert)), OK);
	// The server's first UDP peer answers the hello's address with a huge datagram first.
	for (int i = 0; i < 100 && !server.udp->is_connection_available(); i++) {
		// Only the UDP layer is polled, because server.poll() would pass the connection to the
		// DTLS server before the huge datagram could be sent. The client is not polled either:
		// connect_to_peer() has already sent the first hello.
		server.udp->poll();
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	ASSERT_TRUE(server.udp->is_connection_available());
	Ref<PacketPeerUDP> first = server.udp->take_connection();
	std::vector<uint8_t> huge(30000, 0x16);
	// Sent before the DTLS server sees this peer, so the huge datagram is queued at the client
	// ahead of the cookie request.
	ASSERT_EQ(first->put_packet(huge.data(), int(huge.size())), OK);
	Ref<PacketPeerDTLS> first_dtls = server.dtls->take_connection(first);
	EXPECT_EQ(first_dtls->get_status(), PacketPeerDTLS::STATUS_ERROR); // the cookie request
	// Released, so the retried hello arrives as a new connection.
	first_dtls.unref();
	// The test's own reference has to go as well as the DTLS peer's. While either remains, the UDP
	// peer stays alive and would receive the retried hello itself.
	first.unref();
	for (int i = 0; i < 2000 && client->get_status() == PacketPeerDTLS::STATUS_HANDSHAKING; i++) {
		// The client meets the huge datagram first, then the cookie request behind it. If the drop
		// ended the handshake, the loop would stop with a status other than connected.
		client->poll();
		server.poll();
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	}
	EXPECT_EQ(client->get_status(), PacketPeerDTLS::STATUS_CONNECTED);
}

TEST_F(DTLSTest, SetUpRefusals) {
	ASSERT_TRUE(fx.ok);
	ErrorCapture errors;
	Ref<DTLSServer> server = Ref<DTLSServer>(DTLSServer::create());
	Ref<PacketPeerUDP> udp;
	udp.instantiate();
	// This UDP peer is not connected either, yet the message names the missing options: they are
	// checked first.
	EXPECT_TRUE(server->take_connection(udp).is_null());
	EXPECT_EQ(errors.last_error(), "Condition \"tls_options.is_null()\" is true. Returning: Ref<PacketPeerDTLS>()");
	EXPECT_EQ(server->setup(TLSOptions::client()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(server->setup(Ref<TLSOptions>()), ERR_INVALID_PARAMETER);
	// Succeeds after two refused attempts, so a refusal leaves nothing half set up.
	ASSERT_EQ(server->setup(TLSOptions::server(key, cert)), OK);
	EXPECT_EQ(server->setup(TLSOptions::server(key, cert)), ERR_ALREADY_IN_USE);
	// The message is searched for among everything captured, so the test does not depend on which
	// layer reports last.
	bool cookie_message = false;
	for (const CapturedError &e : errors.errors) {
		cookie_message = cookie_message || e.message == "This cookie context is already in use";
	}
	EXPECT_TRUE(cookie_message);
	// The server is set up by now, so this refusal is due to the null UDP peer.
	EXPECT_TRUE(server->take_connection(Ref<PacketPeerUDP>()).is_null());
	// stop() gives up the options and the cookie context, which is what allows another setup() on
	// the same object.
	server->stop();
	EXPECT_EQ(server->setup(TLSOptions::server(key, cert)), OK);

	// A UDP peer that is bound but not connected to a host.
	ASSERT_EQ(udp->bind(0, IPAddress(127, 0, 0, 1)), OK);
	Ref<PacketPeerDTLS> client = Ref<PacketPeerDTLS>(PacketPeerDTLS::create());
	EXPECT_EQ(client->connect_to_peer(udp, "zunar.test"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(client->get_status(), PacketPeerDTLS::STATUS_DISCONNECTED);
	// Packet operations need a connection.
	const uint8_t *buf = nullptr;
	int size = 0;
	EXPECT_EQ(client->get_packet(&buf, size), ERR_UNCONFIGURED);
	EXPECT_EQ(client->put_packet(reinterpret_cast<const uint8_t *>("x"), 1), ERR_UNCONFIGURED);
	// The count answers 0 instead of an error code, so loops can test it without looking at the
	// status first.
	EXPECT_EQ(client->get_available_packet_count(), 0);

	// Without the module nothing is available.
	uninitialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
	EXPECT_FALSE(PacketPeerDTLS::is_available());
	EXPECT_FALSE(DTLSServer::is_available());
	EXPECT_EQ(PacketPeerDTLS::create(), nullptr);
	EXPECT_EQ(DTLSServer::create(), nullptr);
	initialize_mbedtls_module(MODULE_INITIALIZATION_LEVEL_CORE);
}

TEST_F(DTLSTest, ClientAgainstOpensslDtlsServer) {
	ASSERT_TRUE(fx.ok);
	// A free UDP port for the server.
	Ref<PacketPeerUDP> probe;
	probe.instantiate();
	ASSERT_EQ(probe->bind(0, IPAddress(127, 0, 0, 1)), OK);
	const int port = probe->get_local_port();
	// The probe only finds a free port number. It must be closed before openssl starts, or openssl
	// could not bind the port.
	probe->close();
	const pid_t pid = fork();
	if (pid == 0) {
		// Puts the child in a process group of its own, so that the kill at the end can reach it
		// and whatever it starts without touching the test process.
		setpgid(0, 0);
		// The shell's exec replaces the shell with openssl, so pid is the server itself and not a
		// shell waiting for it.
		const std::string cmd = "exec openssl s_server -dtls1_2 -quiet -accept 127.0.0.1:" + std::to_string(port) + " -cert " + fx.path("cert.crt") + " -key " + fx.path("rsa.key") + " > /dev/null 2>&1";
		execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
		// Reached only if execl fails. _exit leaves at once, so the child does not run the
		// parent's exit handlers or carry on with the tests.
		_exit(127);
	}
	// UDP gives no sign that the server is listening, so the test waits before the first hello,
	// which would be lost if sent too early.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	Ref<PacketPeerUDP> udp;
	udp.instantiate();
	ASSERT_EQ(udp->connect_to_host(IPAddress(127, 0, 0, 1), port), OK);
	Ref<PacketPeerDTLS> client = Ref<PacketPeerDTLS>(PacketPeerDTLS::create());
	{
		ErrorCapture quiet;
		ASSERT_EQ(client->connect_to_peer(udp, "zunar.test", TLSOptions::client(cert)), OK);
		// Only the client is polled, as openssl runs in its own process. Connected, failed and
		// disconnected all end the loop, and the status is judged below.
		for (int i = 0; i < 3000 && client->get_status() == PacketPeerDTLS::STATUS_HANDSHAKING; i++) {
			client->poll();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}
	// openssl's certificate verified against the trusted chain and the name.
	EXPECT_EQ(client->get_status(), PacketPeerDTLS::STATUS_CONNECTED);
	const std::string msg = "hello over dtls\n";
	EXPECT_EQ(client->put_packet(reinterpret_cast<const uint8_t *>(msg.data()), int(msg.size())), OK);
	client->disconnect_from_peer();
	EXPECT_EQ(client->get_status(), PacketPeerDTLS::STATUS_DISCONNECTED);
	// A negative pid addresses the whole group. The second call names the child directly, in case
	// the group was not formed.
	kill(-pid, SIGKILL);
	kill(pid, SIGKILL);
	// Collects the killed child so that it does not stay behind as a zombie.
	waitpid(pid, nullptr, 0);
}

} // namespace
