// TCP over loopback: TCPServer and StreamPeerTCP against each other on 127.0.0.1 and ::1 and
// against a Python socket peer; the connection states, the refused arguments, end of stream,
// listening on a taken port, and the connect deadline through a socket that stays busy.
#include "core/io/stream_peer_tcp.h"
#include "core/io/tcp_server.h"

#include "tests/core/config/project_settings_test_support.h"
#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"

#include <vector>

namespace {

// A connected pair over loopback: the client and the server's side of it.
struct TcpPair {
	Ref<TCPServer> server;
	Ref<StreamPeerTCP> client;
	Ref<StreamPeerTCP> accepted;

	bool open(const char *p_address) {
		server.instantiate();
		client.instantiate();
		if (server->listen(0, IPAddress(p_address)) != OK) {
			return false;
		}
		if (client->connect_to_host(IPAddress(p_address), server->get_local_port()) != OK) {
			return false;
		}
		const bool ok = poll_until([&]() {
			client->poll();
			if (accepted.is_null()) {
				accepted = server->take_connection();
			}
			return client->get_status() == StreamPeerSocket::STATUS_CONNECTED && accepted.is_valid();
		});
		return ok;
	}
};

void exchange_both_ways(TcpPair &p_pair) {
	std::vector<uint8_t> big(300000);
	for (size_t i = 0; i < big.size(); i++) {
		big[i] = uint8_t(i * 7);
	}
	// The server reads while the client writes, so a full socket buffer never stalls the test.
	std::vector<uint8_t> got(big.size());
	int sent_total = 0;
	int read_total = 0;
	ASSERT_TRUE(poll_until([&]() {
		if (sent_total < int(big.size())) {
			int sent = 0;
			EXPECT_EQ(p_pair.client->put_partial_data(big.data() + sent_total, int(big.size()) - sent_total, sent), OK);
			sent_total += sent;
		}
		int read = 0;
		EXPECT_EQ(p_pair.accepted->get_partial_data(got.data() + read_total, int(got.size()) - read_total, read), OK);
		read_total += read;
		return read_total == int(big.size());
	}));
	EXPECT_EQ(got, big);

	p_pair.accepted->put_32(-77);
	p_pair.accepted->put_utf8_string("back");
	EXPECT_EQ(p_pair.client->get_32(), -77);
	EXPECT_EQ(p_pair.client->get_utf8_string(), String("back"));
}

class TCPTest : public NetTest {};

} // namespace

TEST_F(TCPTest, LoopbackIPv4TransfersAndSeesTheEnd) {
	TcpPair pair;
	ASSERT_TRUE(pair.open("127.0.0.1"));
	EXPECT_NE(pair.server->get_local_port(), 0);
	EXPECT_EQ(pair.accepted->get_status(), StreamPeerSocket::STATUS_CONNECTED);
	EXPECT_EQ(String(pair.accepted->get_connected_host()), String("127.0.0.1"));
	EXPECT_EQ(pair.accepted->get_connected_port(), pair.client->get_local_port());
	EXPECT_EQ(pair.client->get_connected_port(), pair.server->get_local_port());
	exchange_both_ways(pair);

	// Zero-byte transfers succeed without touching the socket.
	EXPECT_EQ(pair.client->put_data(nullptr, 0), OK);
	EXPECT_EQ(pair.client->get_data(nullptr, 0), OK);
	int received = -1;
	uint8_t b;
	EXPECT_EQ(pair.client->get_partial_data(&b, 0, received), OK);
	EXPECT_EQ(received, 0);

	// The server side closes: poll sees it on one peer, a read on the other.
	pair.accepted->disconnect_from_host();
	EXPECT_EQ(pair.accepted->get_status(), StreamPeerSocket::STATUS_NONE);
	EXPECT_FALSE(pair.accepted->get_connected_host().is_valid());
	EXPECT_EQ(pair.accepted->get_connected_port(), 0);
	TcpPair second;
	ASSERT_TRUE(second.open("127.0.0.1"));
	second.accepted->disconnect_from_host();
	EXPECT_TRUE(poll_until([&]() {
		pair.client->poll();
		return pair.client->get_status() == StreamPeerSocket::STATUS_NONE;
	}));
	uint8_t buf[4];
	EXPECT_EQ(second.client->get_data(buf, 4), ERR_FILE_EOF);
	EXPECT_EQ(second.client->get_status(), StreamPeerSocket::STATUS_NONE);
	// Not connected: byte operations fail silently.
	EXPECT_EQ(second.client->put_data(buf, 4), FAILED);
}

TEST_F(TCPTest, LoopbackIPv6) {
	if (!ipv6_loopback_available()) {
		GTEST_SKIP() << "::1 cannot be bound here";
	}
	TcpPair pair;
	ASSERT_TRUE(pair.open("::1"));
	EXPECT_TRUE(pair.accepted->get_connected_host() == IPAddress("::1"));
	exchange_both_ways(pair);
}

TEST_F(TCPTest, TalksToAPythonPeer) {
	// Python accepts one connection, reads a 4-byte big-endian length and that many bytes, and
	// answers with the bytes reversed.
	PythonPeer py(
			"import socket,struct\n"
			"s=socket.socket(); s.settimeout(5); s.bind((\"127.0.0.1\",0)); s.listen(1)\n"
			"print(s.getsockname()[1], flush=True)\n"
			"c,_=s.accept(); c.settimeout(5)\n"
			"n=struct.unpack(\">I\",c.recv(4))[0]; d=b\"\"\n"
			"while len(d)<n: d+=c.recv(n-len(d))\n"
			"c.sendall(d[::-1]); c.close()\n");
	ASSERT_FALSE(py.first_line.empty());
	Ref<StreamPeerTCP> client;
	client.instantiate();
	ASSERT_EQ(client->connect_to_host(IPAddress("127.0.0.1"), std::stoi(py.first_line)), OK);
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		return client->get_status() == StreamPeerSocket::STATUS_CONNECTED;
	}));
	client->set_big_endian(true);
	client->put_u32(5);
	const uint8_t word[5] = { 'h', 'e', 'l', 'l', 'o' };
	ASSERT_EQ(client->put_data(word, 5), OK);
	uint8_t back[5];
	ASSERT_EQ(client->get_data(back, 5), OK);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(back), 5), "olleh");
	EXPECT_EQ(client->get_data(back, 1), ERR_FILE_EOF);
}

TEST_F(TCPTest, RefusedArguments) {
	Ref<StreamPeerTCP> peer;
	peer.instantiate();
	ErrorCapture capture;
	struct Case {
		const char *host;
		int port;
		Error expected;
	} cases[] = {
		{ "127.0.0.1", 0, ERR_INVALID_PARAMETER },
		{ "127.0.0.1", 65536, ERR_INVALID_PARAMETER },
		{ "*", 80, ERR_INVALID_PARAMETER },
		{ "", 80, ERR_INVALID_PARAMETER },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.host);
		EXPECT_EQ(peer->connect_to_host(IPAddress(c.host), c.port), c.expected);
		EXPECT_EQ(peer->get_status(), StreamPeerSocket::STATUS_NONE);
	}
	EXPECT_EQ(said(capture.errors[0]), "The remote port number must be between 1 and 65535 (inclusive).");
	EXPECT_EQ(peer->bind(-1, IPAddress("*")), ERR_INVALID_PARAMETER);
	EXPECT_EQ(peer->bind(65536, IPAddress("*")), ERR_INVALID_PARAMETER);
	EXPECT_EQ(said(capture.errors.back()), "The local port number must be between 0 and 65535 (inclusive).");

	// A host name that does not resolve (no resolver here): ERR_CANT_RESOLVE, status unchanged.
	Callable::CallError ce;
	const Variant host = "no-such-host.invalid";
	const Variant port = 80;
	const Variant *args[2] = { &host, &port };
	EXPECT_EQ(int(peer->callp("connect_to_host", args, 2, ce)), int(ERR_CANT_RESOLVE));
	EXPECT_EQ(peer->get_status(), StreamPeerSocket::STATUS_NONE);

	// Without a socket: -1 bytes available, and wait refuses.
	peer->disconnect_from_host();
	EXPECT_EQ(peer->wait(NetSocket::POLL_TYPE_IN, 0), ERR_UNAVAILABLE);
}

TEST_F(TCPTest, BoundPeerConnectsFromItsPortAndSecondConnectIsRefused) {
	Ref<TCPServer> server;
	server.instantiate();
	ASSERT_EQ(server->listen(0, IPAddress("127.0.0.1")), OK);
	Ref<StreamPeerTCP> client;
	client.instantiate();
	ASSERT_EQ(client->bind(0, IPAddress("127.0.0.1")), OK);
	const int local = client->get_local_port();
	EXPECT_NE(local, 0);
	ASSERT_EQ(client->connect_to_host(IPAddress("127.0.0.1"), server->get_local_port()), OK);
	{
		ErrorCapture capture;
		EXPECT_EQ(client->connect_to_host(IPAddress("127.0.0.1"), server->get_local_port()), ERR_ALREADY_IN_USE);
	}
	Ref<StreamPeerTCP> accepted;
	ASSERT_TRUE(poll_until([&]() {
		accepted = server->take_connection();
		return accepted.is_valid();
	}));
	EXPECT_EQ(accepted->get_connected_port(), local);
}

TEST_F(TCPTest, ServerListeningRules) {
	Ref<TCPServer> first;
	first.instantiate();
	EXPECT_TRUE(first->take_connection().is_null()); // Not listening: nothing, no wait.
	ASSERT_EQ(first->listen(0, IPAddress("127.0.0.1")), OK);
	EXPECT_TRUE(first->is_listening());
	EXPECT_TRUE(first->take_connection().is_null());
	Ref<TCPServer> second;
	second.instantiate();
	EXPECT_EQ(second->listen(uint16_t(first->get_local_port()), IPAddress("127.0.0.1")), ERR_ALREADY_IN_USE);
	EXPECT_FALSE(second->is_listening());
	{
		ErrorCapture capture;
		EXPECT_EQ(first->listen(0, IPAddress("127.0.0.1")), ERR_ALREADY_IN_USE);
		EXPECT_EQ(second->listen(0, IPAddress("")), ERR_INVALID_PARAMETER);
	}
	first->stop();
	EXPECT_FALSE(first->is_listening());
	EXPECT_EQ(first->get_local_port(), 0);
	EXPECT_EQ(first->listen(0, IPAddress("127.0.0.1")), OK);
}

namespace {

// A socket whose connect never completes.
class BusySocket : public NetSocketUnix {
	ZCLASS(BusySocket, NetSocketUnix);

public:
	Error connect_to_host(const Endpoint &) override { return ERR_BUSY; }
	static NetSocket *make() { return memnew(BusySocket); }
};

class TCPDeadlineTest : public ProjectSettingsFixture {};

} // namespace

TEST_F(TCPDeadlineTest, AConnectPendingPastTheDeadlineFails) {
	register_unix_sockets();
	NetSocketUnix::cleanup();
	NetSocket::set_create_function(&BusySocket::make);
	struct Restore {
		~Restore() {
			NetSocket::set_create_function(nullptr);
			register_unix_sockets();
		}
	} restore;

	// A long deadline: still connecting.
	settings->set("network/limits/tcp/connect_timeout_seconds", 30);
	Ref<StreamPeerTCP> peer;
	peer.instantiate();
	ASSERT_EQ(peer->connect_to_host(IPAddress("127.0.0.1"), 9), OK);
	EXPECT_EQ(peer->get_status(), StreamPeerSocket::STATUS_CONNECTING);
	EXPECT_EQ(peer->poll(), OK);
	EXPECT_EQ(peer->get_status(), StreamPeerSocket::STATUS_CONNECTING);
	peer->disconnect_from_host();

	// A deadline already passed: the first poll after it reports once, then the error stays.
	settings->set("network/limits/tcp/connect_timeout_seconds", 0);
	ASSERT_EQ(peer->connect_to_host(IPAddress("127.0.0.1"), 9), OK);
	usleep(2000);
	EXPECT_EQ(peer->poll(), ERR_CONNECTION_ERROR);
	EXPECT_EQ(peer->get_status(), StreamPeerSocket::STATUS_ERROR);
	EXPECT_EQ(peer->poll(), OK);
	EXPECT_EQ(peer->get_status(), StreamPeerSocket::STATUS_ERROR);
	ErrorCapture capture;
	EXPECT_EQ(peer->connect_to_host(IPAddress("127.0.0.1"), 9), ERR_ALREADY_IN_USE);
}

// Callers built against the older interface, where the status enumeration belonged to the TCP
// peer, find get_status by the signature they were built with and get the same values.
TEST_F(TCPTest, StatusGetterKeepsItsOlderBinding) {
	TcpPair pair;
	ASSERT_TRUE(pair.open("127.0.0.1"));

	auto signature = [](const char *p_enum) {
		MethodInfo info;
		info.return_val = PropertyInfo(Variant::INT, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, p_enum);
		info.flags |= METHOD_FLAG_CONST;
		return info.get_compatibility_hash();
	};
	const uint32_t current_hash = signature("StreamPeerSocket.Status");
	const uint32_t older_hash = signature("StreamPeerTCP.Status");
	ASSERT_NE(current_hash, older_hash);

	bool exists = false;
	bool deprecated = false;
	MethodBind *regular = ClassDB::find_method_by_hash("StreamPeerTCP", "get_status", current_hash, &exists, &deprecated);
	ASSERT_NE(regular, nullptr);
	EXPECT_FALSE(deprecated);
	EXPECT_EQ(regular, ClassDB::get_method("StreamPeerTCP", "get_status"));

	exists = false;
	MethodBind *older = ClassDB::find_method_by_hash("StreamPeerTCP", "get_status", older_hash, &exists, &deprecated);
	ASSERT_NE(older, nullptr);
	EXPECT_TRUE(exists);
	EXPECT_TRUE(deprecated);
	EXPECT_NE(older, regular);
	const PropertyInfo ret = older->get_return_info();
	EXPECT_EQ(ret.type, Variant::INT);
	EXPECT_EQ(ret.class_name, StringName("StreamPeerTCP.Status"));
	EXPECT_TRUE(ret.usage & PROPERTY_USAGE_CLASS_IS_ENUM);
	EXPECT_TRUE(older->is_const());

	// Both bindings answer the live status of the same peer.
	Callable::CallError error;
	Variant connected = older->call(pair.client.ptr(), nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int64_t(connected), int64_t(StreamPeerSocket::STATUS_CONNECTED));
	pair.client->disconnect_from_host();
	EXPECT_EQ(int64_t(older->call(pair.client.ptr(), nullptr, 0, error)), int64_t(StreamPeerSocket::STATUS_NONE));
	EXPECT_EQ(int64_t(regular->call(pair.client.ptr(), nullptr, 0, error)), int64_t(StreamPeerSocket::STATUS_NONE));

	// A signature neither binding has is not found, though the name exists.
	exists = false;
	EXPECT_EQ(ClassDB::find_method_by_hash("StreamPeerTCP", "get_status", signature("StreamPeerUDS.Status"), &exists), nullptr);
	EXPECT_TRUE(exists);
}
