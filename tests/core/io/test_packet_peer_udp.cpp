// UDP over loopback: PacketPeerUDP pairs on 127.0.0.1 and ::1 and with Python senders, the
// connect filter, the ring bounds, the refused arguments, and UDPServer's per-sender peers.
#include "core/io/packet_peer_udp.h"
#include "core/io/udp_server.h"

#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"

namespace {

// Tests that send real datagrams between PacketPeerUDP objects on the loopback interface and check
// what arrives, who sent it and which calls are refused. Sockets are bound to port 0, so the
// system picks a free port, and senders look it up with get_local_port before sending. Datagrams
// arrive asynchronously: a test waits with wait_packets for those it expects, but uses a fixed
// usleep before checking that nothing more came. Reading a packet also sets the sender address and
// port that the peer reports, so these are checked after the read.
class UDPTest : public NetTest {
protected:
	// The bind result is checked without stopping the test, so a peer comes back even when the
	// bind failed. Port 0 keeps tests from clashing over a fixed port.
	Ref<PacketPeerUDP> bound(const char *p_address, int p_buffer = 65536) {
		Ref<PacketPeerUDP> peer;
		peer.instantiate();
		EXPECT_EQ(peer->bind(0, IPAddress(p_address), p_buffer), OK);
		return peer;
	}
};

// Waits for at least p_count packets, so a surplus also passes; tests that need an exact number
// check the count again afterwards.
bool wait_packets(const Ref<PacketPeerUDP> &p_peer, int p_count) {
	return poll_until([&]() { return p_peer->get_available_packet_count() >= p_count; });
}

// Takes one packet off the queue. The text is built from the size, not a terminator, so an empty
// datagram gives an empty string while a failed read gives the marker text.
std::string packet_text(const Ref<PacketPeerUDP> &p_peer) {
	const uint8_t *data = nullptr;
	int size = 0;
	if (p_peer->get_packet(&data, size) != OK) {
		return "<none>";
	}
	return std::string(reinterpret_cast<const char *>(data), size);
}

} // namespace

TEST_F(UDPTest, PeersExchangeDatagramsAndKnowTheSender) {
	for (const char *address : { "127.0.0.1", "::1" }) {
		SCOPED_TRACE(address);
		if (String(address) == "::1" && !ipv6_loopback_available()) {
			continue;
		}
		Ref<PacketPeerUDP> a = bound(address);
		Ref<PacketPeerUDP> b = bound(address);
		ASSERT_NE(a->get_local_port(), 0);
		ASSERT_EQ(a->set_dest_address(address, b->get_local_port()), OK);
		ASSERT_EQ(a->put_packet(reinterpret_cast<const uint8_t *>("one"), 3), OK);
		ASSERT_EQ(a->put_packet(reinterpret_cast<const uint8_t *>("two!"), 4), OK);
		// Both datagrams must be queued before the reads, since the test checks their order and
		// then that the queue is empty.
		ASSERT_TRUE(wait_packets(b, 2));
		EXPECT_EQ(packet_text(b), "one");
		EXPECT_TRUE(IPAddress(b->get_packet_ip()) == IPAddress(address));
		EXPECT_EQ(b->get_packet_port(), a->get_local_port());
		EXPECT_EQ(packet_text(b), "two!");
		EXPECT_EQ(b->get_available_packet_count(), 0);
		EXPECT_EQ(packet_text(b), "<none>");
	}
}

TEST_F(UDPTest, DualStackSeesIPv4SendersInDottedForm) {
	Ref<PacketPeerUDP> any = bound("*");
	// Python sends one datagram from an IPv4 socket to the dual-stack peer's port.
	const std::string cmd = "/usr/bin/python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.sendto(b\"from python\",(\"127.0.0.1\",int(sys.argv[1])))' " + std::to_string(any->get_local_port());
	// system returns once the script has exited, so the datagram has been sent by the time the
	// wait starts.
	ASSERT_EQ(system(cmd.c_str()), 0);
	ASSERT_TRUE(wait_packets(any, 1));
	EXPECT_EQ(packet_text(any), "from python");
	EXPECT_EQ(any->get_packet_ip(), String("127.0.0.1"));
}

TEST_F(UDPTest, ConnectedPeerHearsOnlyItsPeer) {
	Ref<PacketPeerUDP> receiver = bound("127.0.0.1");
	Ref<PacketPeerUDP> friend_peer = bound("127.0.0.1");
	Ref<PacketPeerUDP> stranger = bound("127.0.0.1");
	// A datagram queued before the connect is dropped by it.
	ASSERT_EQ(stranger->set_dest_address("127.0.0.1", receiver->get_local_port()), OK);
	ASSERT_EQ(stranger->put_packet(reinterpret_cast<const uint8_t *>("early"), 5), OK);
	// Without this wait the early datagram might arrive after the connect, and the empty queue
	// below would prove nothing about dropping queued packets.
	ASSERT_TRUE(wait_packets(receiver, 1));
	ASSERT_EQ(receiver->connect_to_host(IPAddress("127.0.0.1"), friend_peer->get_local_port()), OK);
	EXPECT_TRUE(receiver->is_socket_connected());
	EXPECT_EQ(receiver->get_available_packet_count(), 0);

	// Sent ahead of the friend's datagram, so if the filter let it through it would most likely be
	// read first, in place of "yes".
	ASSERT_EQ(stranger->put_packet(reinterpret_cast<const uint8_t *>("no"), 2), OK);
	ASSERT_EQ(friend_peer->set_dest_address("127.0.0.1", receiver->get_local_port()), OK);
	ASSERT_EQ(friend_peer->put_packet(reinterpret_cast<const uint8_t *>("yes"), 3), OK);
	ASSERT_TRUE(wait_packets(receiver, 1));
	EXPECT_EQ(packet_text(receiver), "yes");
	usleep(2000);
	EXPECT_EQ(receiver->get_available_packet_count(), 0);

	// The connected peer answers without a destination of its own.
	ASSERT_EQ(receiver->put_packet(reinterpret_cast<const uint8_t *>("back"), 4), OK);
	ASSERT_TRUE(wait_packets(friend_peer, 1));
	EXPECT_EQ(packet_text(friend_peer), "back");
	ErrorCapture capture;
	// The call returns OK even though the address is refused, so the reported error is what shows
	// the refusal.
	EXPECT_EQ(receiver->set_dest_address("127.0.0.1", 9), OK);
	EXPECT_EQ(said(capture.errors.back()), "Destination address cannot be set for connected sockets");
}

TEST_F(UDPTest, RingBoundsAndRefusedArguments) {
	// Receive buffer 0: a one-byte ring, every datagram dropped.
	Ref<PacketPeerUDP> tiny = bound("127.0.0.1", 0);
	Ref<PacketPeerUDP> sender;
	sender.instantiate();
	ASSERT_EQ(sender->set_dest_address("127.0.0.1", tiny->get_local_port()), OK);
	ASSERT_EQ(sender->put_packet(reinterpret_cast<const uint8_t *>("x"), 1), OK);
	EXPECT_TRUE(sender->is_bound()); // Sending opened a socket on a system-chosen port.
	usleep(2000);
	EXPECT_EQ(tiny->get_available_packet_count(), 0);

	Ref<PacketPeerUDP> peer;
	peer.instantiate();
	ErrorCapture capture;
	EXPECT_EQ(peer->bind(-1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(peer->bind(65536), ERR_INVALID_PARAMETER);
	EXPECT_EQ(said(capture.errors.back()), "The local port number must be between 0 and 65535 (inclusive).");
	// Receive-buffer sizes that would overflow the ring are refused.
	EXPECT_EQ(peer->bind(0, IPAddress("127.0.0.1"), -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(peer->bind(0, IPAddress("127.0.0.1"), INT32_MAX), ERR_INVALID_PARAMETER);
	// The refused binds left no socket behind, so the next calls test an unbound peer, which also
	// has no destination.
	EXPECT_FALSE(peer->is_bound());
	EXPECT_EQ(peer->put_packet(reinterpret_cast<const uint8_t *>("x"), 1), ERR_UNCONFIGURED);
	const uint8_t *data;
	int size;
	// -1 means no socket; a bound peer with nothing queued reports 0.
	EXPECT_EQ(peer->get_available_packet_count(), -1);
	EXPECT_EQ(peer->connect_to_host(IPAddress("127.0.0.1"), 0), ERR_INVALID_PARAMETER);
	EXPECT_EQ(said(capture.errors.back()), "The remote port number must be between 1 and 65535 (inclusive).");
	ASSERT_EQ(peer->bind(0, IPAddress("127.0.0.1")), OK);
	EXPECT_EQ(peer->bind(0, IPAddress("127.0.0.1")), ERR_ALREADY_IN_USE);
	EXPECT_EQ(peer->get_packet(&data, size), ERR_UNAVAILABLE);
	EXPECT_EQ(peer->get_max_packet_size(), 512);
}

TEST_F(UDPTest, FullRingDropsTheThirdLargeDatagram) {
	Ref<PacketPeerUDP> receiver = bound("127.0.0.1"); // 131072-byte ring.
	Ref<PacketPeerUDP> sender = bound("127.0.0.1");
	ASSERT_EQ(sender->set_dest_address("127.0.0.1", receiver->get_local_port()), OK);
	// Two datagrams take 130000 of the 131072 bytes, leaving 1072 for what is stored with them; a
	// third would bring the total to 195000.
	std::vector<uint8_t> big(65000, 3);
	for (int i = 0; i < 3; i++) {
		ASSERT_EQ(sender->put_packet(big.data(), int(big.size())), OK);
	}
	ASSERT_TRUE(wait_packets(receiver, 2));
	usleep(2000);
	EXPECT_EQ(receiver->get_available_packet_count(), 2);
	// close empties the ring; a new bind never sees the old packets.
	receiver->close();
	EXPECT_FALSE(receiver->is_bound());
	ASSERT_EQ(receiver->bind(0, IPAddress("127.0.0.1")), OK);
	EXPECT_EQ(receiver->get_available_packet_count(), 0);
}

// Records are read back into a one-datagram buffer: a stored packet larger than a datagram, or of
// negative size, is refused even when a large ring has room for it; the largest one comes back.
TEST_F(UDPTest, StoredPacketsLargerThanADatagramAreRefused) {
	Ref<PacketPeerUDP> peer;
	peer.instantiate();
	// The ring has at least 1048576 bytes, so the sizes refused below fail on the datagram limit
	// and not for lack of space.
	ASSERT_EQ(peer->bind(0, IPAddress("127.0.0.1"), 1 << 20), OK);
	std::vector<uint8_t> bytes(70000, 5);
	ErrorCapture capture;
	for (const int size : { 65537, 70000, -1, INT32_MIN }) {
		EXPECT_EQ(peer->store_packet(IPAddress("127.0.0.1"), 1, bytes.data(), size), ERR_INVALID_PARAMETER) << size;
	}
	EXPECT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(peer->get_available_packet_count(), 0);
	// Port 2 differs from the refused packets' port 1, so the port read back shows which record
	// was stored.
	ASSERT_EQ(peer->store_packet(IPAddress("127.0.0.1"), 2, bytes.data(), 65536), OK);
	const uint8_t *data = nullptr;
	int size = 0;
	ASSERT_EQ(peer->get_packet(&data, size), OK);
	EXPECT_EQ(size, 65536);
	EXPECT_EQ(peer->get_packet_port(), 2);
	EXPECT_EQ(std::vector<uint8_t>(data, data + size), std::vector<uint8_t>(65536, 5));
}

TEST_F(UDPTest, ServerHandsOutOnePeerPerSender) {
	Ref<UDPServer> server;
	server.instantiate();
	{
		ErrorCapture capture;
		EXPECT_EQ(server->poll(), ERR_UNCONFIGURED);
	}
	ASSERT_EQ(server->listen(0, IPAddress("127.0.0.1")), OK);
	EXPECT_EQ(server->listen(0, IPAddress("127.0.0.1")), ERR_ALREADY_IN_USE);
	const int port = server->get_local_port();
	EXPECT_TRUE(server->take_connection().is_null());

	Ref<PacketPeerUDP> c1 = bound("127.0.0.1");
	Ref<PacketPeerUDP> c2 = bound("127.0.0.1");
	c1->set_dest_address("127.0.0.1", port);
	c2->set_dest_address("127.0.0.1", port);
	c1->put_packet(reinterpret_cast<const uint8_t *>("a1"), 2);
	// The pause lets a1 arrive before b1, as peers are handed out in order of first arrival.
	usleep(1000);
	c2->put_packet(reinterpret_cast<const uint8_t *>("b1"), 2);
	c1->put_packet(reinterpret_cast<const uint8_t *>("a2"), 2);
	ASSERT_TRUE(poll_until([&]() {
		server->poll();
		return server->is_connection_available();
	}));
	// The loop above can end as soon as the first sender is seen, so one more poll picks up b1 and
	// a2.
	usleep(2000);
	server->poll();

	Ref<PacketPeerUDP> p1 = server->take_connection();
	ASSERT_TRUE(p1.is_valid());
	EXPECT_EQ(p1->get_packet_port(), c1->get_local_port()); // Oldest first.
	// a2 joined the peer made for a1 instead of starting another.
	EXPECT_EQ(p1->get_available_packet_count(), 2);
	EXPECT_EQ(packet_text(p1), "a1");
	EXPECT_EQ(packet_text(p1), "a2");
	Ref<PacketPeerUDP> p2 = server->take_connection();
	ASSERT_TRUE(p2.is_valid());
	EXPECT_EQ(packet_text(p2), "b1");

	// A server's peer answers through the shared socket and refuses what would disturb it.
	ASSERT_EQ(p1->put_packet(reinterpret_cast<const uint8_t *>("r"), 1), OK);
	ASSERT_TRUE(wait_packets(c1, 1));
	EXPECT_EQ(packet_text(c1), "r");
	{
		ErrorCapture capture;
		EXPECT_EQ(p1->connect_to_host(IPAddress("127.0.0.1"), 9), ERR_LOCKED);
		EXPECT_EQ(p1->join_multicast_group(IPAddress("224.0.0.1"), ""), ERR_LOCKED);
		// This call returns nothing, so its refusal shows only as the third captured error.
		p1->set_broadcast_enabled(true);
		EXPECT_EQ(capture.errors.size(), 3u);
	}
	// Closing a taken peer keeps the server's socket; a later datagram makes a new peer.
	p1->close();
	EXPECT_TRUE(server->is_listening());
	// The new peer is left untaken, so that stop below has a pending one to free.
	c1->put_packet(reinterpret_cast<const uint8_t *>("a3"), 2);
	ASSERT_TRUE(poll_until([&]() {
		server->poll();
		return server->is_connection_available();
	}));
	// Stopping detaches the taken peers and frees the pending ones.
	server->stop();
	EXPECT_FALSE(p2->is_bound());
	EXPECT_EQ(p2->get_available_packet_count(), -1);
	EXPECT_EQ(server->listen(0, IPAddress("127.0.0.1")), OK);
}

TEST_F(UDPTest, ServerPendingLimit) {
	Ref<UDPServer> server;
	server.instantiate();
	ASSERT_EQ(server->listen(0, IPAddress("127.0.0.1")), OK);
	server->set_max_pending_connections(3);
	std::vector<Ref<PacketPeerUDP>> clients;
	for (int i = 0; i < 5; i++) {
		clients.push_back(bound("127.0.0.1"));
		clients.back()->set_dest_address("127.0.0.1", server->get_local_port());
		clients.back()->put_packet(reinterpret_cast<const uint8_t *>("hi"), 2);
	}
	// Five senders with one datagram each meet a limit of three, so a single poll should keep
	// three peers and turn two away.
	usleep(3000);
	server->poll();
	int taken = 0;
	while (server->take_connection().is_valid()) {
		taken++;
	}
	EXPECT_EQ(taken, 3);
	{
		ErrorCapture capture;
		server->set_max_pending_connections(-1);
		EXPECT_EQ(said(capture.errors.back()), "Max pending connections value must be a positive number (0 means refuse new connections).");
	}
	EXPECT_EQ(server->get_max_pending_connections(), 3);
	// Limit 0: new senders get nothing.
	server->set_max_pending_connections(0);
	// clients[4] sent last, after three senders had filled the limit, so it still counts as new.
	clients[4]->put_packet(reinterpret_cast<const uint8_t *>("again"), 5);
	usleep(2000);
	server->poll();
	EXPECT_FALSE(server->is_connection_available());
}
