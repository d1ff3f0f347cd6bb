// WinSock sockets and name resolution against the real API (under wine in CI, where sockets are
// the host's): "localhost" through the resolver, loopback TCP with a non-blocking connect, accept
// and transfer, UDP datagrams, polling with and without a time-out, and argument refusals.
// On other hosts the suite reports itself skipped.
#ifdef _WIN32

#include "drivers/windows/ip_windows.h"
#include "drivers/windows/net_socket_winsock.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Fixture that brings WinSock up before each test and takes it down afterwards. Sockets are locals
// of the test body, so their references are gone before TearDown runs the WinSock cleanup.
class NetSocketWinSockTest : public ObjectLeakCheckTest {
protected:
	// Owned by the fixture: created in SetUp and deleted in TearDown, so a test may use it but
	// must not free it.
	IP *ip = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// Registered before the resolver is created and before a test body can call make_socket().
		register_windows_sockets();
		ip = IP::create();
	}
	void TearDown() override {
		// SetUp is undone in reverse: the resolver goes while WinSock is still up, and the base
		// class runs last, when the fixture's own objects are gone.
		memdelete(ip);
		NetSocketWinSock::cleanup();
		ObjectLeakCheckTest::TearDown();
	}
	static Ref<NetSocket> make_socket() {
		return Ref<NetSocket>(NetSocket::create());
	}
	// Waits up to a second for p_socket to be ready the given way.
	static Error wait_for(const Ref<NetSocket> &p_socket, NetSocket::PollType p_type) {
		return p_socket->poll(p_type, 1000);
	}
};

} // namespace

TEST_F(NetSocketWinSockTest, LocalhostResolves) {
	List<IPAddress> addresses;
	ip->lookup_hostname(addresses, "localhost", IP::TYPE_IPV4);
	ASSERT_FALSE(addresses.is_empty());
	EXPECT_EQ(String(addresses.front()->get()), "127.0.0.1");
	// The top-level domain "invalid" is reserved and has no hosts, so a failed lookup must leave
	// the list empty.
	List<IPAddress> none;
	ip->lookup_hostname(none, "no-such-host.invalid", IP::TYPE_ANY);
	EXPECT_TRUE(none.is_empty());
}

TEST_F(NetSocketWinSockTest, TcpLoopback) {
	Ref<NetSocket> server = make_socket();
	IP::Type type = IP::TYPE_IPV4;
	ASSERT_EQ(server->open(NetSocket::INET, NetSocket::TYPE_TCP, type), OK);
	// Port 0 lets the system choose a free port, so parallel runs do not collide. The chosen port
	// is read back below and given to the client.
	ASSERT_EQ(server->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0)), OK);
	ASSERT_EQ(server->listen(4), OK);
	NetSocket::Endpoint local;
	ASSERT_EQ(server->get_socket_address(&local), OK);
	ASSERT_NE(local.port, 0);
	EXPECT_EQ(server->poll(NetSocket::POLL_TYPE_IN, 0), ERR_BUSY) << "nobody is connecting yet";

	Ref<NetSocket> client = make_socket();
	ASSERT_EQ(client->open(NetSocket::INET, NetSocket::TYPE_TCP, type), OK);
	client->set_blocking_enabled(false);
	const Error connecting = client->connect_to_host(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), local.port));
	// A non-blocking connect may finish at once or still be under way. Both are correct, so the
	// test accepts either and waits for the outcome below.
	EXPECT_TRUE(connecting == OK || connecting == ERR_BUSY);
	// A listening socket counts as readable once a connection waits in its queue, so accept()
	// below has something to take.
	ASSERT_EQ(wait_for(server, NetSocket::POLL_TYPE_IN), OK);
	NetSocket::Endpoint peer;
	Ref<NetSocket> accepted = server->accept(peer);
	ASSERT_TRUE(accepted.is_valid());
	EXPECT_EQ(String(peer.ip()), "127.0.0.1");
	// Writable means the connect has completed. Calling connect_to_host again is then how the
	// caller learns the result, and it must give OK.
	ASSERT_EQ(wait_for(client, NetSocket::POLL_TYPE_OUT), OK);
	EXPECT_EQ(client->connect_to_host(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), local.port)), OK) << "already connected";

	const uint8_t message[] = { 'p', 'i', 'n', 'g' };
	int sent = 0;
	ASSERT_EQ(client->send(message, 4, sent), OK);
	EXPECT_EQ(sent, 4);
	ASSERT_EQ(wait_for(accepted, NetSocket::POLL_TYPE_IN), OK);
	EXPECT_EQ(accepted->get_available_bytes(), 4);
	// The buffer is larger than the message, so a read of 4 shows what arrived and not merely how
	// much fitted.
	uint8_t received[8] = {};
	int read = 0;
	ASSERT_EQ(accepted->recv(received, 8, read), OK);
	EXPECT_EQ(read, 4);
	EXPECT_EQ(memcmp(received, message, 4), 0);
	// The accepted socket is not switched to non-blocking here, so this also shows that it starts
	// that way. With nothing read, the count is -1 and not 0.
	EXPECT_EQ(accepted->recv(received, 8, read), ERR_BUSY) << "non-blocking with nothing waiting";
	EXPECT_EQ(read, -1);

	ErrorCapture capture;
	EXPECT_EQ(accepted->recv(received, -1, read), ERR_INVALID_PARAMETER);
	client->set_tcp_no_delay_enabled(true);
}

TEST_F(NetSocketWinSockTest, UdpDatagrams) {
	IP::Type type = IP::TYPE_IPV4;
	Ref<NetSocket> a = make_socket();
	Ref<NetSocket> b = make_socket();
	ASSERT_EQ(a->open(NetSocket::INET, NetSocket::TYPE_UDP, type), OK);
	ASSERT_EQ(b->open(NetSocket::INET, NetSocket::TYPE_UDP, type), OK);
	// Without this the last receive of the test, with the queue empty, would wait and not return
	// ERR_BUSY.
	a->set_blocking_enabled(false);
	ASSERT_EQ(a->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0)), OK);
	NetSocket::Endpoint where;
	ASSERT_EQ(a->get_socket_address(&where), OK);

	// A send to a port nobody listens on must not break later receives.
	int sent = 0;
	const uint8_t data[] = { 1, 2, 3 };
	b->sendto(data, 3, sent, IPAddress("127.0.0.1"), 9);
	// The sender is not bound explicitly. The system gives it a port on its first send, which is
	// why the receiver later expects a port other than 0.
	ASSERT_EQ(b->sendto(data, 3, sent, IPAddress("127.0.0.1"), where.port), OK);
	ASSERT_EQ(wait_for(a, NetSocket::POLL_TYPE_IN), OK);
	uint8_t got[8] = {};
	int read = 0;
	IPAddress from;
	uint16_t port = 0;
	// Peeking leaves the datagram queued, so the plain receive that follows must still find the
	// same three bytes.
	ASSERT_EQ(a->recvfrom(got, 8, read, from, port, true), OK) << "peek";
	ASSERT_EQ(a->recvfrom(got, 8, read, from, port), OK);
	EXPECT_EQ(read, 3);
	EXPECT_EQ(String(from), "127.0.0.1");
	EXPECT_NE(port, 0);
	EXPECT_EQ(a->recvfrom(got, 8, read, from, port), ERR_BUSY);
}

TEST_F(NetSocketWinSockTest, Refusals) {
	ErrorCapture capture;
	Ref<NetSocket> s = make_socket();
	IP::Type type = IP::TYPE_IPV4;
	int count = 0;
	uint8_t buffer[4];
	EXPECT_EQ(s->recv(buffer, 4, count), ERR_UNCONFIGURED);
	EXPECT_EQ(s->open(NetSocket::UNIX, NetSocket::TYPE_TCP, type), ERR_UNAVAILABLE);
	ASSERT_EQ(s->open(NetSocket::INET, NetSocket::TYPE_UDP, type), OK);
	EXPECT_EQ(s->open(NetSocket::INET, NetSocket::TYPE_UDP, type), ERR_ALREADY_IN_USE);
	// The socket was opened for IPv4, so an IPv6 address must be turned down as a bad argument.
	EXPECT_EQ(s->bind(NetSocket::Endpoint::inet(IPAddress("::1"), 0)), ERR_INVALID_PARAMETER);
	s->set_tcp_no_delay_enabled(true); // a UDP socket: reported, nothing changes
	EXPECT_FALSE(capture.errors.empty());
	EXPECT_EQ(s->join_multicast_group(IPAddress("239.1.2.3"), "no-such-adapter"), ERR_INVALID_PARAMETER);
}

#else

#include <gtest/gtest.h>

TEST(NetSocketWinSockTest, RunsOnWindowsOnly) {
	GTEST_SKIP() << "WinSock sockets are tested in the Windows build";
}

#endif
