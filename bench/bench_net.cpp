// Network primitives against their raw peers: StreamPeerBuffer typed writes and reads against
// memcpy into a byte vector; loopback TCP through StreamPeerTCP and through PacketPeerStream
// against raw POSIX sockets; UDP datagrams through PacketPeerUDP against raw sendto/recv; a
// 256 MiB HTTP download from a loopback server through HTTPClient against libcurl.
// Results are kept in bench_net.results.md.

#include "bench/bench_support.h"
#include "core/io/http_client.h"
#include "core/io/http_client_tcp.h"
#include "core/io/packet_peer_stream.h"
#include "core/io/packet_peer_udp.h"
#include "core/io/stream_peer.h"
#include "core/io/stream_peer_tcp.h"
#include "core/io/tcp_server.h"
#include "drivers/unix/net_socket_unix.h"

#include <arpa/inet.h>
#include <atomic>
#include <curl/curl.h>
#include <string>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Each benchmark builds its own buffers, sockets or server, moves a fixed number of bytes per
// iteration and reports throughput, so a wrapper and its raw peer can be compared directly. The
// TCP and UDP loops drive both ends from one thread, which is why they alternate sending with
// receiving and keep the receiving end from blocking. The HTTP pair instead downloads from a
// server thread that lives as long as the benchmark. main registers the Unix sockets first, since
// the wrapper classes need an implementation behind them.
constexpr int VALUES = 1 << 16;

void BM_StreamPeerBufferPutGet32(benchmark::State &p_state) {
	Ref<StreamPeerBuffer> spb;
	spb.instantiate();
	// One pass adds 0 to 65535, which is 2147450880 and just fits 32 bits; a second pass would
	// not, so the sum is 64 bits wide.
	int64_t sum = 0;
	for (auto _ : p_state) {
		spb->clear();
		for (int i = 0; i < VALUES; i++) {
			spb->put_32(i);
		}
		// Writing leaves the position after the last value, so it goes back to the start before
		// the values are read.
		spb->seek(0);
		for (int i = 0; i < VALUES; i++) {
			sum += spb->get_32();
		}
	}
	benchmark::DoNotOptimize(sum);
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * VALUES * 4);
}
BENCHMARK(BM_StreamPeerBufferPutGet32);

void BM_MemcpyPutGet32(benchmark::State &p_state) {
	std::vector<uint8_t> bytes;
	int64_t sum = 0;
	for (auto _ : p_state) {
		bytes.clear();
		for (int i = 0; i < VALUES; i++) {
			const int32_t v = i;
			const size_t at = bytes.size();
			// The vector grows by four bytes per value, as a stream would. clear() keeps the
			// capacity, so reallocation happens only in the first iteration.
			bytes.resize(at + 4);
			memcpy(bytes.data() + at, &v, 4);
		}
		for (int i = 0; i < VALUES; i++) {
			int32_t v;
			memcpy(&v, bytes.data() + size_t(i) * 4, 4);
			sum += v;
		}
	}
	benchmark::DoNotOptimize(sum);
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * VALUES * 4);
}
BENCHMARK(BM_MemcpyPutGet32);

// ---- TCP: 1 MiB per iteration, written in 16 KiB pieces and read back on the other end.
constexpr int TCP_TOTAL = 1 << 20;
// 16 KiB pieces divide the 1 MiB total into 64 full writes.
constexpr int TCP_PIECE = 16 << 10;

void BM_StreamPeerTCPLoopback(benchmark::State &p_state) {
	Ref<TCPServer> server;
	server.instantiate();
	// Port 0 lets the system choose a free port, which the client then reads back through
	// get_local_port().
	server->listen(0, IPAddress("127.0.0.1"));
	Ref<StreamPeerTCP> client;
	client.instantiate();
	client->connect_to_host(IPAddress("127.0.0.1"), server->get_local_port());
	Ref<StreamPeerTCP> accepted;
	// Setup is finished only when both ends are ready: the client needs polling to reach the
	// connected state, and take_connection() gives null until a connection is waiting.
	while (accepted.is_null() || client->get_status() != StreamPeerSocket::STATUS_CONNECTED) {
		client->poll();
		if (accepted.is_null()) {
			accepted = server->take_connection();
		}
	}
	std::vector<uint8_t> out(TCP_PIECE, 7), in(TCP_PIECE);
	for (auto _ : p_state) {
		int sent = 0, got = 0;
		// Received bytes end the loop, not sent ones. Sending and receiving take turns because
		// nothing else would empty the socket buffers; sending the whole total first could stall
		// once they were full. A transfer that moves nothing adds 0 and is tried again.
		while (got < TCP_TOTAL) {
			if (sent < TCP_TOTAL) {
				int n = 0;
				client->put_partial_data(out.data(), TCP_PIECE, n);
				sent += n;
			}
			int r = 0;
			accepted->get_partial_data(in.data(), TCP_PIECE, r);
			got += r;
		}
	}
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * TCP_TOTAL);
}
BENCHMARK(BM_StreamPeerTCPLoopback);

void BM_PacketPeerStreamTCPLoopback(benchmark::State &p_state) {
	Ref<TCPServer> server;
	server.instantiate();
	server->listen(0, IPAddress("127.0.0.1"));
	Ref<StreamPeerTCP> client;
	client.instantiate();
	client->connect_to_host(IPAddress("127.0.0.1"), server->get_local_port());
	Ref<StreamPeerTCP> accepted;
	while (accepted.is_null() || client->get_status() != StreamPeerSocket::STATUS_CONNECTED) {
		client->poll();
		if (accepted.is_null()) {
			accepted = server->take_connection();
		}
	}
	Ref<PacketPeerStream> tx, rx;
	tx.instantiate();
	rx.instantiate();
	tx->set_stream_peer(client);
	rx->set_stream_peer(accepted);
	std::vector<uint8_t> packet(1024, 3);
	// 1 MiB in packets of 1024 bytes makes 1024 packets. The reported throughput counts this
	// payload only, not any framing around it.
	const int packets = TCP_TOTAL / 1024;
	for (auto _ : p_state) {
		int received = 0;
		for (int i = 0; i < packets; i++) {
			tx->put_packet(packet.data(), int(packet.size()));
			// Packets that have arrived are drained after each put, so the stream does not back up
			// while this thread is still sending.
			while (rx->get_available_packet_count() > 0) {
				const uint8_t *data;
				int size;
				rx->get_packet(&data, size);
				received++;
			}
		}
		// Collects what was still in flight after the last put, so no packet is left over for the
		// next iteration.
		while (received < packets) {
			if (rx->get_available_packet_count() > 0) {
				const uint8_t *data;
				int size;
				rx->get_packet(&data, size);
				received++;
			}
		}
	}
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * TCP_TOTAL);
}
BENCHMARK(BM_PacketPeerStreamTCPLoopback);

// Connected raw loopback TCP sockets (non-blocking, no delay), moved the same way.
void raw_tcp_pair(int &r_client, int &r_accepted) {
	const int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	socklen_t len = sizeof(addr);
	// The address was bound with port 0; this writes the chosen port back into addr, where
	// connect() below takes it from.
	getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
	listen(listener, 1);
	r_client = socket(AF_INET, SOCK_STREAM, 0);
	// The sockets still block here. The kernel completes the connection through the listen
	// backlog, so one thread can connect first and accept afterwards. Non-blocking mode is set
	// only once both ends exist.
	connect(r_client, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	r_accepted = accept(listener, nullptr, nullptr);
	close(listener);
	for (int fd : { r_client, r_accepted }) {
		const int one = 1;
		// Turns off Nagle's algorithm, which could otherwise hold back small writes while earlier
		// data is unacknowledged.
		setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	}
}

void BM_RawTCPLoopback(benchmark::State &p_state) {
	int client, accepted;
	raw_tcp_pair(client, accepted);
	std::vector<uint8_t> out(TCP_PIECE, 7), in(TCP_PIECE);
	for (auto _ : p_state) {
		int sent = 0, got = 0;
		while (got < TCP_TOTAL) {
			if (sent < TCP_TOTAL) {
				const ssize_t n = send(client, out.data(), TCP_PIECE, MSG_NOSIGNAL);
				// A full send buffer makes send() return -1 on this non-blocking socket. Counting
				// that as 0 lets the loop go on to recv(), which makes room.
				sent += n > 0 ? int(n) : 0;
			}
			const ssize_t r = recv(accepted, in.data(), TCP_PIECE, 0);
			got += r > 0 ? int(r) : 0;
		}
	}
	close(client);
	close(accepted);
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * TCP_TOTAL);
}
BENCHMARK(BM_RawTCPLoopback);

// ---- UDP: 256 datagrams of 512 bytes per iteration, each read back before the next goes out.
constexpr int DATAGRAMS = 256;
constexpr int DATAGRAM_SIZE = 512;

void BM_PacketPeerUDPLoopback(benchmark::State &p_state) {
	Ref<PacketPeerUDP> a, b;
	a.instantiate();
	b.instantiate();
	a->bind(0, IPAddress("127.0.0.1"));
	b->bind(0, IPAddress("127.0.0.1"));
	// Datagrams travel one way, from a to b, so only a needs a destination.
	a->set_dest_address("127.0.0.1", b->get_local_port());
	std::vector<uint8_t> out(DATAGRAM_SIZE, 5);
	for (auto _ : p_state) {
		for (int i = 0; i < DATAGRAMS; i++) {
			a->put_packet(out.data(), DATAGRAM_SIZE);
			// Spins until the datagram has arrived. With at most one in flight, the receive queue
			// cannot overflow and drop any.
			while (b->get_available_packet_count() == 0) {
			}
			const uint8_t *data;
			int size;
			b->get_packet(&data, size);
		}
	}
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * DATAGRAMS * DATAGRAM_SIZE);
}
BENCHMARK(BM_PacketPeerUDPLoopback);

void BM_RawUDPLoopback(benchmark::State &p_state) {
	const int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(a, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	socklen_t len = sizeof(addr);
	// Both binds passed port 0 and got ports of their own. From here addr holds the address of b
	// and serves as the destination of every sendto().
	getsockname(b, reinterpret_cast<sockaddr *>(&addr), &len);
	fcntl(b, F_SETFL, fcntl(b, F_GETFL) | O_NONBLOCK);
	std::vector<uint8_t> out(DATAGRAM_SIZE, 5), in(65536);
	for (auto _ : p_state) {
		for (int i = 0; i < DATAGRAMS; i++) {
			sendto(a, out.data(), DATAGRAM_SIZE, 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
			sockaddr_storage from;
			socklen_t from_len = sizeof(from);
			while (recvfrom(b, in.data(), in.size(), 0, reinterpret_cast<sockaddr *>(&from), &from_len) < 0) {
				// recvfrom() takes the length as both input and output, so it is set back to the
				// full size before another try.
				from_len = sizeof(from);
			}
		}
	}
	close(a);
	close(b);
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * DATAGRAMS * DATAGRAM_SIZE);
}
BENCHMARK(BM_RawUDPLoopback);

// ---- HTTP: one 256 MiB body per iteration, each over a new connection, from a server thread
// that answers every request with a fixed-length body and closes.
constexpr int64_t HTTP_BODY = int64_t(256) << 20;

// A server for one benchmark that handles one connection at a time on its worker thread. The port
// is valid only after start() has returned true, and stop() must follow a successful start,
// because destroying a std::thread that is still joinable ends the program.
struct LoopbackHTTPServer {
	int listener = -1;
	int port = 0;
	std::atomic<bool> stopping{ false };
	std::thread worker;

	bool start() {
		listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in addr{};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof(addr);
		// The conditions run left to right and stop at the first failure, so the socket is bound
		// before it listens, and its port is read last.
		if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(listener, 8) != 0 ||
				getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
			return false;
		}
		port = ntohs(addr.sin_port);
		// The thread starts only after listener and port are set, so it never sees them half
		// prepared.
		worker = std::thread([this]() { serve(); });
		return true;
	}

	void serve() {
		std::vector<char> piece(1 << 20, 'z');
		const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
				std::to_string(HTTP_BODY) + "\r\nConnection: close\r\n\r\n";
		while (!stopping) {
			const int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
			// A failed accept goes back to the stopping test; this is also how the worker leaves
			// after stop() has shut the listener down.
			if (conn < 0) {
				continue;
			}
			std::string request;
			char buf[4096];
			// A request may arrive in several pieces, so the blank line is looked for in all the
			// text so far. This also finds it when one recv() ends in the middle of the marker.
			while (request.find("\r\n\r\n") == std::string::npos) {
				const ssize_t n = recv(conn, buf, sizeof(buf), 0);
				if (n <= 0) {
					break;
				}
				request.append(buf, size_t(n));
			}
			bool ok = request.find("\r\n\r\n") != std::string::npos && send(conn, header.data(), header.size(), MSG_NOSIGNAL) == ssize_t(header.size());
			for (int64_t sent = 0; ok && sent < HTTP_BODY;) {
				// MSG_NOSIGNAL turns a write to a closed connection into an error result instead
				// of a SIGPIPE that would end the process. The failure clears ok, which ends this
				// body but not the server.
				const ssize_t n = send(conn, piece.data(), piece.size(), MSG_NOSIGNAL);
				ok = n > 0;
				sent += n;
			}
			close(conn);
		}
	}

	void stop() {
		// The order matters: the flag is set first, then the shutdown wakes a worker blocked in
		// accept4(), and the listener is closed only after the join, so the worker cannot use a
		// descriptor number that has been given to something else.
		stopping = true;
		shutdown(listener, SHUT_RDWR);
		if (worker.joinable()) {
			worker.join();
		}
		close(listener);
	}
};

void BM_HTTPClientDownload(benchmark::State &p_state) {
	LoopbackHTTPServer server;
	if (!server.start()) {
		p_state.SkipWithError("no loopback server");
		return;
	}
	// Comes before create(), so that the client created is the TCP one.
	HTTPClientTCP::make_default();
	Ref<HTTPClient> client = Ref<HTTPClient>(HTTPClient::create());
	client->set_blocking_mode(true);
	client->set_read_chunk_size(1 << 16);
	for (auto _ : p_state) {
		int64_t received = 0;
		client->connect_to_host("127.0.0.1", server.port);
		// These loops wait for a state to pass, not for success. A failed connection or request
		// also leaves them, and then shows up as a short byte count below.
		while (client->get_status() == HTTPClient::STATUS_RESOLVING || client->get_status() == HTTPClient::STATUS_CONNECTING) {
			client->poll();
		}
		client->request(HTTPClient::METHOD_GET, "/big", Vector<String>(), nullptr, 0);
		while (client->get_status() == HTTPClient::STATUS_REQUESTING) {
			client->poll();
		}
		while (client->get_status() == HTTPClient::STATUS_BODY) {
			received += client->read_response_body_chunk().size();
		}
		client->close();
		if (received != HTTP_BODY) {
			p_state.SkipWithError("short body");
			break;
		}
	}
	client.unref();
	server.stop();
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * HTTP_BODY);
}
BENCHMARK(BM_HTTPClientDownload)->Unit(benchmark::kMillisecond);

size_t count_curl_bytes(char *, size_t p_size, size_t p_count, void *p_total) {
	*static_cast<int64_t *>(p_total) += int64_t(p_size * p_count);
	// libcurl treats a return value other than the number of bytes it offered as a write error and
	// aborts the transfer.
	return p_size * p_count;
}

void BM_CurlDownload(benchmark::State &p_state) {
	LoopbackHTTPServer server;
	if (!server.start()) {
		p_state.SkipWithError("no loopback server");
		return;
	}
	curl_global_init(CURL_GLOBAL_DEFAULT);
	CURL *curl = curl_easy_init();
	const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/big";
	int64_t received = 0;
	curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, count_curl_bytes);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
	// Together with the next option this forces a new connection per download, matching the
	// connect and close in the HTTPClient loop.
	curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
	curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
	for (auto _ : p_state) {
		// The callback adds to this counter through the pointer given above, so it starts from
		// zero for each transfer.
		received = 0;
		const CURLcode code = curl_easy_perform(curl);
		if (code != CURLE_OK || received != HTTP_BODY) {
			p_state.SkipWithError("curl download failed");
			break;
		}
	}
	curl_easy_cleanup(curl);
	curl_global_cleanup();
	server.stop();
	p_state.SetBytesProcessed(int64_t(p_state.iterations()) * HTTP_BODY);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, []() {
				start_object_runtime();
				register_unix_sockets();
			},
			[]() { finish_object_runtime(); });
}
