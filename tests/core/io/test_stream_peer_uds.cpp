// Local (Unix-domain) stream sockets in a temporary folder: UDSServer and StreamPeerUDS against
// each other and against a Python client, paths read back as given, and the refused calls.
#include "core/io/stream_peer_uds.h"
#include "core/io/uds_server.h"

#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <filesystem>
#include <fstream>

namespace {
class UDSTest : public NetTest {};
} // namespace

TEST_F(UDSTest, ServerAndPeerExchangeBytes) {
	TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	const String path = String::parse_utf8(folder.join("s\xC3\xA9ock").c_str());
	Ref<UDSServer> server;
	server.instantiate();
	ASSERT_EQ(server->listen(path), OK);
	EXPECT_TRUE(server->is_listening());
	EXPECT_EQ(server->listen(path), ERR_ALREADY_IN_USE);
	EXPECT_TRUE(server->take_connection().is_null());

	Ref<StreamPeerUDS> client;
	client.instantiate();
	ASSERT_EQ(client->connect_to_host(path), OK);
	EXPECT_EQ(client->get_connected_path(), path);
	Ref<StreamPeerUDS> accepted;
	ASSERT_TRUE(poll_until([&]() {
		client->poll();
		if (accepted.is_null()) {
			accepted = server->take_connection();
		}
		return accepted.is_valid() && client->get_status() == StreamPeerSocket::STATUS_CONNECTED;
	}));
	EXPECT_EQ(accepted->get_status(), StreamPeerSocket::STATUS_CONNECTED);
	EXPECT_TRUE(accepted->get_connected_path().is_empty());

	client->put_u64(0x1122334455667788ull);
	EXPECT_EQ(accepted->get_u64(), 0x1122334455667788ull);
	accepted->put_utf8_string("pong");
	EXPECT_EQ(client->get_utf8_string(), String("pong"));

	// The connect is refused while the socket is open, accepted again after a disconnect.
	{
		ErrorCapture capture;
		EXPECT_EQ(client->connect_to_host(path), ERR_ALREADY_IN_USE);
	}
	accepted->disconnect_from_host();
	uint8_t b;
	EXPECT_EQ(client->get_data(&b, 1), ERR_FILE_EOF);
	EXPECT_EQ(client->get_status(), StreamPeerSocket::STATUS_NONE);
	EXPECT_EQ(client->connect_to_host(path), OK);
}

TEST_F(UDSTest, TalksToAPythonClient) {
	TempFolder folder;
	const std::string path = folder.join("py.sock");
	Ref<UDSServer> server;
	server.instantiate();
	ASSERT_EQ(server->listen(String::parse_utf8(path.c_str())), OK);
	const std::string cmd = "/usr/bin/python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.settimeout(5); s.connect(sys.argv[1]); s.sendall(b\"\\x05\\x00\\x00\\x00hello\"); print(s.recv(16).decode())' " + path;
	FILE *pipe = popen(cmd.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	Ref<StreamPeerUDS> accepted;
	ASSERT_TRUE(poll_until([&]() {
		accepted = server->take_connection();
		return accepted.is_valid();
	}));
	EXPECT_EQ(accepted->get_utf8_string(), String("hello"));
	const uint8_t answer[3] = { 'o', 'k', '\n' };
	ASSERT_EQ(accepted->put_data(answer, 3), OK);
	char line[32] = {};
	ASSERT_NE(fgets(line, sizeof(line), pipe), nullptr);
	EXPECT_STREQ(line, "ok\n");
	pclose(pipe);
}

TEST_F(UDSTest, RefusedCalls) {
	Ref<StreamPeerUDS> peer;
	peer.instantiate();
	Ref<UDSServer> server;
	server.instantiate();
	ErrorCapture capture;
	EXPECT_EQ(peer->connect_to_host(""), ERR_INVALID_PARAMETER);
	EXPECT_EQ(server->listen(""), ERR_INVALID_PARAMETER);
	// Nobody listens there: the connect fails and the peer stays idle.
	TempFolder folder;
	EXPECT_EQ(peer->connect_to_host(String::parse_utf8(folder.join("nobody").c_str())), FAILED);
	EXPECT_EQ(peer->get_status(), StreamPeerSocket::STATUS_NONE);
	// An empty path reaches the socket layer, which refuses it.
	EXPECT_NE(peer->bind(""), OK);
}

// A server removes the socket file it made when it stops or goes away, and only that file: a file
// that replaced it, or one that was there before a refused listen, stays.
TEST_F(UDSTest, StoppingRemovesOnlyTheSocketFileItMade) {
	TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	const std::string socket_file = folder.join("sock");
	const String path = String::parse_utf8(socket_file.c_str());
	Ref<UDSServer> server;
	server.instantiate();
	ASSERT_EQ(server->listen(path), OK);
	EXPECT_TRUE(std::filesystem::is_socket(socket_file));

	// A connection coming and going leaves the file to the server.
	Ref<StreamPeerUDS> client;
	client.instantiate();
	ASSERT_EQ(client->connect_to_host(path), OK);
	client->disconnect_from_host();
	EXPECT_TRUE(std::filesystem::is_socket(socket_file));

	server->stop();
	EXPECT_FALSE(server->is_listening());
	EXPECT_FALSE(std::filesystem::exists(socket_file));

	// Listening again works on the freed name; dropping the server removes the file as well.
	ASSERT_EQ(server->listen(path), OK);
	server.unref();
	EXPECT_FALSE(std::filesystem::exists(socket_file));

	// A file put in the socket's place after the listen is not the server's to remove.
	server.instantiate();
	ASSERT_EQ(server->listen(path), OK);
	std::filesystem::remove(socket_file);
	{
		std::ofstream(socket_file) << "someone else's";
	}
	server->stop();
	EXPECT_TRUE(std::filesystem::is_regular_file(socket_file));

	// A listen refused because the name is taken leaves the file that was there.
	EXPECT_EQ(server->listen(path), ERR_ALREADY_IN_USE);
	server->stop();
	EXPECT_TRUE(std::filesystem::is_regular_file(socket_file));
}
