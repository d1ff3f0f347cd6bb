// The POSIX socket layer: the factory's report without a platform, dual-stack fall-back and
// family checks, broadcast as an option only (no datagram is sent), non-blocking receives,
// oversized datagrams, and close-on-exec sockets.
#include "drivers/unix/net_socket_unix.h"

#include "tests/core/io/net_test_support.h"

#include <fcntl.h>

namespace {
class NetSocketUnixTest : public NetTest {};
} // namespace

TEST_F(NetSocketUnixTest, FactoryWithoutPlatformReportsAndGivesNull) {
	NetSocketUnix::cleanup();
	{
		ErrorCapture capture;
		EXPECT_TRUE(NetSocket::create().is_null());
		EXPECT_EQ(said(capture.errors.back()), "Unable to create network socket, platform not supported");
	}
	register_unix_sockets();
	EXPECT_TRUE(NetSocket::create().is_valid());
}

TEST_F(NetSocketUnixTest, OpenChecksAndOptions) {
	Ref<NetSocket> s = NetSocket::create();
	IP::Type type = IP::TYPE_IPV4;
	ErrorCapture capture;
	int none = 0;
	EXPECT_EQ(s->recv(nullptr, 0, none), ERR_UNCONFIGURED);
	EXPECT_EQ(s->open(NetSocket::FAMILY_NONE, NetSocket::TYPE_UDP, type), ERR_UNAVAILABLE);
	IP::Type bad = IP::Type(7);
	EXPECT_EQ(s->open(NetSocket::INET, NetSocket::TYPE_UDP, bad), ERR_INVALID_PARAMETER);
	ASSERT_EQ(s->open(NetSocket::INET, NetSocket::TYPE_UDP, type), OK);
	EXPECT_EQ(s->open(NetSocket::INET, NetSocket::TYPE_UDP, type), ERR_ALREADY_IN_USE);
	// Broadcast is an IPv4 option: switched on and off, nothing is sent.
	EXPECT_EQ(s->set_broadcasting_enabled(true), OK);
	EXPECT_EQ(s->set_broadcasting_enabled(false), OK);
	// An IPv6 address on an IPv4 socket is refused.
	EXPECT_EQ(s->bind(NetSocket::Endpoint::inet(IPAddress("::1"), 0)), ERR_INVALID_PARAMETER);
	ASSERT_EQ(s->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0)), OK);
	uint8_t buf[8];
	int read = -1;
	IPAddress from;
	uint16_t port = 0;
	EXPECT_EQ(s->recvfrom(buf, 8, read, from, port), ERR_BUSY); // Non-blocking from the start.
	EXPECT_EQ(s->poll(NetSocket::POLL_TYPE_IN, 0), ERR_BUSY);
	s->close();
	EXPECT_FALSE(s->is_open());

	if (ipv6_loopback_available()) {
		IP::Type v6 = IP::TYPE_IPV6;
		ASSERT_EQ(s->open(NetSocket::INET, NetSocket::TYPE_UDP, v6), OK);
		EXPECT_EQ(s->set_broadcasting_enabled(true), ERR_UNAVAILABLE);
		s->close();
		IP::Type any = IP::TYPE_ANY;
		ASSERT_EQ(s->open(NetSocket::INET, NetSocket::TYPE_TCP, any), OK);
		EXPECT_EQ(any, IP::TYPE_ANY); // IPv6 is there: no fall-back.
	}
}

TEST_F(NetSocketUnixTest, OversizedDatagramAndCloseOnExec) {
	Ref<NetSocket> rx = NetSocket::create();
	Ref<NetSocket> tx = NetSocket::create();
	IP::Type type = IP::TYPE_IPV4;
	ASSERT_EQ(rx->open(NetSocket::INET, NetSocket::TYPE_UDP, type), OK);
	ASSERT_EQ(rx->bind(NetSocket::Endpoint::inet(IPAddress("127.0.0.1"), 0)), OK);
	NetSocket::Endpoint local;
	ASSERT_EQ(rx->get_socket_address(&local), OK);
	EXPECT_TRUE(local.is_inet());
	EXPECT_NE(local.port, 0);
	type = IP::TYPE_IPV4;
	ASSERT_EQ(tx->open(NetSocket::INET, NetSocket::TYPE_UDP, type), OK);
	const uint8_t big[100] = {};
	int sent = 0;
	ASSERT_EQ(tx->sendto(big, 100, sent, IPAddress("127.0.0.1"), local.port), OK);
	ASSERT_EQ(rx->poll(NetSocket::POLL_TYPE_IN, 2000), OK);
	uint8_t small[10];
	int read = 0;
	IPAddress from;
	uint16_t port = 0;
	// A datagram that does not fit is reported, not handed out cut short.
	EXPECT_EQ(rx->recvfrom(small, 10, read, from, port), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(read, 0);

	// Sockets do not leak into programs the engine starts.
	Ref<NetSocketUnix> unix_socket = Ref<NetSocketUnix>(Object::down_cast<NetSocketUnix>(rx.ptr()));
	ASSERT_TRUE(unix_socket.is_valid());
	bool all_cloexec = true;
	for (int fd = 3; fd < 256; fd++) {
		const int flags = fcntl(fd, F_GETFD);
		if (flags >= 0) {
			char path[64];
			char target[256] = {};
			snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
			const ssize_t n = readlink(path, target, sizeof(target) - 1);
			if (n > 0 && std::string(target, size_t(n)).rfind("socket:", 0) == 0 && !(flags & FD_CLOEXEC)) {
				all_cloexec = false;
			}
		}
	}
	EXPECT_TRUE(all_cloexec);
}
