// The remote debugger's costs: framing (encode and decode) of Arrays holding 1 KB to 1 MB, one
// request and answer through the TCP transport against a raw loopback echo of the same bytes,
// and printing lines with forwarding to a debugger on and off.
// Results: bench_debugger.results.md.

#include "bench/bench_support.h"
#include "core/config/project_settings.h"
#include "core/debugger/engine_debugger.h"
#include "core/debugger/remote_debugger.h"
#include "core/debugger/remote_debugger_frame.h"
#include "core/debugger/remote_debugger_peer.h"
#include "core/io/logger.h"
#include "core/io/stream_peer_tcp.h"
#include "core/string/print_string.h"
#include "platform/linux/os_linux.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An OS whose output goes nowhere, so printing costs what the engine adds, not the terminal.
class QuietOS : public OS_Linux {
	class Drop : public CompositeLogger {
	public:
		Drop() :
				CompositeLogger(Vector<Logger *>()) {}
		void logv(const char *, va_list, bool) override {}
	};

public:
	QuietOS() { set_logger(memnew(Drop)); }
};

QuietOS *os = nullptr;

Array message_of(int64_t p_bytes) {
	PackedByteArray bytes;
	bytes.resize(p_bytes);
	for (int64_t i = 0; i < p_bytes; i++) {
		bytes.write[i] = uint8_t(i * 31);
	}
	Array data;
	data.push_back(bytes);
	Array msg;
	msg.push_back("bench:data");
	msg.push_back(1);
	msg.push_back(data);
	return msg;
}

void BM_FrameEncode(benchmark::State &state) {
	const Array msg = message_of(state.range(0));
	std::vector<uint8_t> buffer(RemoteDebuggerFrame::OUT_BUFFER_SIZE);
	for (auto _ : state) {
		int size = 0;
		RemoteDebuggerFrame::encode(msg, buffer.data(), int(buffer.size()), size);
		benchmark::DoNotOptimize(size);
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameEncode)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

void BM_FrameDecode(benchmark::State &state) {
	const Array msg = message_of(state.range(0));
	std::vector<uint8_t> buffer(RemoteDebuggerFrame::OUT_BUFFER_SIZE);
	int size = 0;
	RemoteDebuggerFrame::encode(msg, buffer.data(), int(buffer.size()), size);
	RemoteDebuggerFrameReader reader;
	for (auto _ : state) {
		int used = 0;
		Array out;
		reader.push(buffer.data(), size, used, out);
		benchmark::DoNotOptimize(out);
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameDecode)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

// A localhost listener that echoes every byte back on the one connection it accepts.
struct EchoServer {
	int listen_fd = -1;
	int port = 0;
	std::thread thread;

	void start() {
		listen_fd = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
		listen(listen_fd, 1);
		socklen_t len = sizeof(addr);
		getsockname(listen_fd, reinterpret_cast<sockaddr *>(&addr), &len);
		port = ntohs(addr.sin_port);
		thread = std::thread([this]() {
			const int fd = accept(listen_fd, nullptr, nullptr);
			int one = 1;
			setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
			std::vector<char> buf(1 << 16);
			while (true) {
				const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
				if (n <= 0) {
					break;
				}
				send(fd, buf.data(), size_t(n), MSG_NOSIGNAL);
			}
			close(fd);
		});
	}
	void stop() {
		thread.join();
		close(listen_fd);
	}
};

// One message out through the transport's queue and I/O thread, echoed, and back in its queue.
void BM_RequestAnswerTransport(benchmark::State &state) {
	EchoServer server;
	server.start();
	Ref<RemoteDebuggerPeer> peer = RemoteDebuggerPeerTCP::create_tcp("tcp://127.0.0.1:" + itos(server.port));
	const Array msg = message_of(state.range(0));
	for (auto _ : state) {
		peer->put_message(msg);
		while (!peer->has_message()) {
			std::this_thread::yield();
		}
		benchmark::DoNotOptimize(peer->get_message());
	}
	peer->close();
	peer.unref();
	server.stop();
}
BENCHMARK(BM_RequestAnswerTransport)->Arg(64)->Arg(1 << 16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer: the same frame bytes written and read back on a blocking socket with no framing work.
void BM_RequestAnswerRawEcho(benchmark::State &state) {
	EchoServer server;
	server.start();
	const int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons(uint16_t(server.port));
	connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
	int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
	std::vector<uint8_t> frame(RemoteDebuggerFrame::OUT_BUFFER_SIZE);
	int size = 0;
	RemoteDebuggerFrame::encode(message_of(state.range(0)), frame.data(), int(frame.size()), size);
	std::vector<uint8_t> in(static_cast<size_t>(size));
	for (auto _ : state) {
		send(fd, frame.data(), size_t(size), MSG_NOSIGNAL);
		size_t got = 0;
		while (got < size_t(size)) {
			const ssize_t n = recv(fd, in.data() + got, size_t(size) - got, 0);
			if (n <= 0) {
				break;
			}
			got += size_t(n);
		}
	}
	close(fd);
	server.stop();
}
BENCHMARK(BM_RequestAnswerRawEcho)->Arg(64)->Arg(1 << 16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A transport that keeps nothing: forwarding costs the handler, the queue and the flush.
class NullPeer : public RemoteDebuggerPeer {
	ZCLASS(NullPeer, RemoteDebuggerPeer);

public:
	bool is_peer_connected() override { return true; }
	int get_max_message_size() const override { return RemoteDebuggerFrame::OUT_BUFFER_SIZE; }
	bool has_message() override { return false; }
	Error put_message(const Array &) override { return OK; }
	Array get_message() override { return Array(); }
	void close() override {}
	void poll() override {}
};

// 10^5 printed lines per iteration, flushed every 100 lines as a frame would. With forwarding
// on, the character limit is raised so that every line is queued, batched and sent.
void print_lines(benchmark::State &state, bool p_forwarding) {
	RemoteDebugger *debugger = nullptr;
	ProjectSettings *settings = nullptr;
	if (p_forwarding) {
		settings = memnew(ProjectSettings);
		settings->set_setting("network/limits/debugger/max_chars_per_second", 1 << 30);
		debugger = memnew(RemoteDebugger(Ref<RemoteDebuggerPeer>(memnew(NullPeer))));
	}
	const String line = "a printed line of ordinary length, about fifty chars";
	for (auto _ : state) {
		for (int i = 0; i < 100000; i++) {
			print_line(line);
			if (debugger && i % 100 == 99) {
				debugger->poll_events(true);
			}
		}
	}
	if (debugger) {
		EngineDebugger::deinitialize();
		memdelete(settings);
	}
}
void BM_Print100kForwardingOff(benchmark::State &state) {
	print_lines(state, false);
}
void BM_Print100kForwardingOn(benchmark::State &state) {
	print_lines(state, true);
}
BENCHMARK(BM_Print100kForwardingOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print100kForwardingOn)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[]() {
				start_object_runtime();
				Variant::register_builtin_tables();
				os = new QuietOS;
				printing_ready = true;
			},
			[]() {
				printing_ready = false;
				delete os;
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
